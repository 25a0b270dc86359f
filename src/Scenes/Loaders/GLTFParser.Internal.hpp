#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "GLTFParser.hpp"

/* What the steps of the glTF parser share between their files. */

namespace Ovl::Scenes::Loaders::GLTF::Internal
{
	/**
	 * @brief The values a JSON text may hold (a container counts twice): the parser's tape takes 8 to 16 bytes a value
	 * and its index 4 bytes a structural character, so that a text of small numbers would cost 13 times its size.
	 * 2^26 is some 1 GiB of tape, far beyond any glTF's JSON (its data lie in buffers).
	 */
	inline constexpr uint64_t MaxJSONValues{uint64_t{1} << 26};

	/**
	 * @brief Fills the document from its JSON text, every known member checked for its type; false with the reason.
	 * @param readable The bytes readable from the text's first: with ParsePaddingBytes past the text, it is parsed
	 * in place; else it is copied into a padded buffer first.
	 * @param maxValues The values the text may hold (see liftLargeStrings()): more are refused before the parse.
	 */
	bool readDocument (std::string_view json, size_t readable, Document & document, std::string & error, uint64_t maxValues = MaxJSONValues);

	/**
	 * @brief From this length on, a string value's raw text may be kept out of the JSON parse, whose copy of it would
	 * double its cost (a lifted value costs 32 bytes of bookkeeping).
	 */
	inline constexpr size_t LiftedStringBytes{256};

	/** @brief The text the parser reads once the large string values are lifted out of it, and those values. */
	struct LiftedText
	{
		/** @brief The text to parse, ParsePaddingBytes readable past it; empty when nothing was lifted (the document's own text is parsed). */
		std::string_view text;
		std::vector< char > storage;
		/** @brief The raw content (escapes as written) of each lifted value, where it lies in the document's text. */
		std::vector< std::string_view > strings;
		/** @brief A bound of the values the text holds: each ',' and each container twice, outside the strings (an open one ends the count). */
		uint64_t values{0};
	};

	/**
	 * @brief Finds the string values of at least LiftedStringBytes (and those that start with an escaped NUL) and, when
	 * copying the rest of the text costs less than the parser's copy of them, makes that text with each replaced by a
	 * placeholder ("\u0000" and its index). The views refer to json: it must outlive their use.
	 * @return False with the reason when a lifted value is not valid JSON text (the parser would have refused it), or
	 * when the text holds more than maxValues values.
	 */
	bool liftLargeStrings (std::string_view json, LiftedText & lifted, std::string & error, uint64_t maxValues = MaxJSONValues);

	/** @brief The index a parsed placeholder value names among count lifted strings; nothing for any other value. */
	[[nodiscard]]
	std::optional< size_t > liftedIndex (std::string_view value, size_t count) noexcept;

	/**
	 * @brief The value of a JSON string's raw content: UTF-8 text, no control character, its escapes decoded into out
	 * (not written when null). False when the content is not valid JSON text.
	 */
	bool decodeJSONString (std::string_view raw, std::string * out);

	/** @brief A column-major node matrix as translation, rotation and scale (a mirror goes to the X scale). */
	void decomposeMatrix (const std::array< double, 16 > & matrix, Node & node) noexcept;

	/** @brief The extensions this loader reads; a file requiring another one is refused naming it. */
	inline constexpr std::array< std::string_view, 17 > SupportedExtensions{
		"KHR_texture_transform", "KHR_texture_basisu", "KHR_mesh_quantization", "EXT_meshopt_compression", "KHR_meshopt_compression",
		"KHR_lights_punctual", "EXT_texture_webp", "KHR_materials_specular", "KHR_materials_ior", "KHR_materials_iridescence",
		"KHR_materials_volume", "KHR_materials_transmission", "KHR_materials_clearcoat", "KHR_materials_emissive_strength",
		"KHR_materials_sheen", "KHR_materials_anisotropy", "KHR_draco_mesh_compression"
	};
}
