#pragma once

#include <array>
#include <string>
#include <string_view>

#include "GLTFParser.hpp"

/* What the steps of the glTF parser share between their files. */

namespace Ovl::Scenes::Loaders::GLTF::Internal
{
	/**
	 * @brief Fills the document from its JSON text, every known member checked for its type; false with the reason.
	 * @param readable The bytes readable from the text's first: with ParsePaddingBytes past the text, it is parsed
	 * in place; else it is copied into a padded buffer first.
	 */
	bool readDocument (std::string_view json, size_t readable, Document & document, std::string & error);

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
