#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

/**
 * @brief What crosses between the FBX importer process (OvalisFBXImporter, the only code that runs assimp's reader on a
 * file) and the library: the pieces of assimp's scene that the adapter reads, written by the importer and rebuilt by the
 * library as an aiScene of its own. The adapter then works on that scene exactly as on the importer's.
 * @note This unit is compiled into the library and into the importer program: it uses the standard library and assimp's
 * scene types only (no trace, no settings). Plain functions; any thread.
 *
 * The answer, in the machine's byte order (both ends are built from one tree): the magic "OVLFBX01", a kind byte
 * (AnswerScene or AnswerFailure), then for a failure assimp's error text, for a scene its metadata, embedded textures,
 * materials (every property as assimp stores it), meshes (name, material, positions, normals, first texture coordinate
 * set, faces, bones), the node tree from the root and the animations. A string is a 32-bit length then its bytes; a list
 * is a 32-bit count then its entries.
 */
namespace Ovl::Scenes::Loaders::FBX::Wire
{
	inline constexpr std::string_view Magic{"OVLFBX01"};
	inline constexpr uint8_t AnswerScene{0};
	inline constexpr uint8_t AnswerFailure{1};

	/** @brief The longest name (assimp's aiString holds at most 1023 bytes). */
	inline constexpr uint32_t MaxNameLength{1023};
	/** @brief The longest error text kept from assimp. */
	inline constexpr uint32_t MaxErrorLength{65536};
	/** @brief The deepest node tree an answer may hold (the adapter cuts its walk at 1024 levels). */
	inline constexpr uint32_t MaxNodeDepth{2048};
	/** @brief The most indices one face may hold (assimp's own polygon limit is far below). */
	inline constexpr uint32_t MaxFaceIndices{65536};

	/** @brief The importer's exit codes: the answer is written (a scene or assimp's failure) only with ExitAnswered. */
	inline constexpr int ExitAnswered{0};
	inline constexpr int ExitUsage{2};
	/** @brief The file could not be read, or is above the size given. */
	inline constexpr int ExitUnreadable{3};
	/** @brief An allocation failed under the memory limit given. */
	inline constexpr int ExitOutOfMemory{4};
	/** @brief The answer could not be written whole. */
	inline constexpr int ExitWriteFailed{5};

	/** @brief The parts of the scene the importer writes. */
	enum Parts : uint32_t
	{
		/** @brief Metadata, nodes and animations only. */
		Structure = 0,
		/** @brief Also the materials and the embedded textures. */
		Materials = 1U << 0U,
		/** @brief Also the meshes. */
		Meshes = 1U << 1U,
		Everything = Materials | Meshes
	};

	/**
	 * @brief Reads bytes already in memory through assimp: only the file of that name can be opened; no pivot nodes,
	 * no lights, no cameras. The scene belongs to the importer; null after an error (importer.GetErrorString()).
	 */
	const aiScene * importBytes (Assimp::Importer & importer, const std::string & name, std::shared_ptr< const std::vector< std::byte > > bytes, unsigned int flags);

	/** @brief The answer of a scene: the parts asked for (the others are written empty). */
	[[nodiscard]]
	std::string encodeScene (const aiScene & scene, uint32_t parts);

	/** @brief The answer of a failed import (the text cut at MaxErrorLength). */
	[[nodiscard]]
	std::string encodeFailure (std::string_view error);

	/** @brief An answer read back: a scene (owned, built by the library), or assimp's error text. */
	struct Decoded
	{
		std::unique_ptr< aiScene > scene;
		std::string error;
	};

	/**
	 * @brief Rebuilds an answer. Every count is checked against the bytes that remain before anything is allocated,
	 * every name against MaxNameLength, every material property against the layout assimp gives its type.
	 * @return False with the reason ("truncated in mesh 3", "a count of 4294967295 vertices for 120 bytes left", ...)
	 * for a damaged answer.
	 */
	bool decode (std::span< const std::byte > answer, Decoded & decoded, std::string & reason);
}
