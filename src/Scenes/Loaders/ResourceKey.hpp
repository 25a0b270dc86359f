#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>

#include "Base/VertexFactory/Shape.hpp"

/** @brief The names of imported resources and the content key that lets a loader build identical geometry once. */
namespace Ovl::Scenes::Loaders
{
	/**
	 * @brief prefix + kind + (name + "-" when the name is not empty) + the decimal index, for example
	 * "FBX:robot/Material/Paint-3". Pure; any thread.
	 */
	[[nodiscard]]
	std::string buildResourceKey (const std::string & prefix, std::string_view kind, std::string_view name, size_t index);

	/**
	 * @brief The prefix of every resource a loader names for a file: format + ":" + the file's lexically normal path
	 * without its last extension + "/" (two files of the same name in different directories never share). Pure.
	 */
	[[nodiscard]]
	std::string fileResourcePrefix (std::string_view format, const std::filesystem::path & file);

	/** @brief The content key of a shape, for reusing one geometry between meshes of one import. */
	class GeometryDeduplicator final
	{
		public:

			/** @brief Ordered on (hash, vertexCount, triangleCount, flags). */
			struct Key
			{
				uint64_t hash{0};
				size_t vertexCount{0};
				size_t triangleCount{0};
				uint32_t flags{0};

				[[nodiscard]] bool operator== (const Key &) const noexcept = default;

				[[nodiscard]]
				bool
				operator< (const Key & other) const noexcept
				{
					return std::tie(hash, vertexCount, triangleCount, flags) < std::tie(other.hash, other.vertexCount, other.triangleCount, other.flags);
				}
			};

			/**
			 * @brief FNV-1a over 64-bit words of the positions, normals, texture coordinates, colours, triangles and
			 * groups, then the SplitMix64 finaliser; tangents, influences, weights and handedness are not hashed.
			 * Pure, allocates nothing; any thread.
			 */
			[[nodiscard]]
			static Key key (const Base::VertexFactory::Shape< float, uint32_t > & shape, uint32_t flags) noexcept;
	};
}
