#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Scenes/Loaders/FBXParser.hpp"
#include "Scenes/Loaders/SceneData.hpp"

namespace Ovl::Scenes::Loaders
{
	/**
	 * @brief Reads one FBX file (through assimp, behind FBX::readScene()) into the scene data: its images, textures,
	 * standard materials, geometries, meshes, skeletons and 30 Hz clips registered under "FBX:" + the file's path
	 * without extension + "/".
	 * @note One load per loader, on the calling thread; the resources load later on the containers' loading tasks.
	 * Messages go under "FBXLoader".
	 */
	class FBXLoader final : public Interface
	{
		public:

			explicit FBXLoader (Resources::Manager & resources, uint64_t maxFileSize = FBX::DefaultMaxFileSize) noexcept : Interface{resources}, m_maxFileSize{maxFileSize} { }

			/**
			 * @brief The whole import.
			 * @return False after an error when the file is unreadable, above the size cap, does not parse, or a mesh fell
			 * back to the default (the mesh descriptors then stay in sceneData, nothing else is handed over).
			 */
			bool load (const std::filesystem::path & filepath, SceneData & sceneData) override;

			/** @brief Exactly ".fbx", byte for byte. */
			[[nodiscard]]
			bool supportsExtension (std::string_view extension) const override;

			/** @brief 7: nothing in the engine reads these bits. */
			[[nodiscard]]
			uint32_t capabilities () const override { return 7; }

			/**
			 * @brief Bakes the stacks of a file for the joints of a skeleton (by joint name) and appends the clips.
			 * @return True when at least one clip was appended.
			 */
			bool loadAnimationClipsOnly (const std::filesystem::path & filepath, const Animations::SkeletonResource & skeleton, std::vector< std::shared_ptr< Animations::AnimationClipResource > > & clips) override;

			/**
			 * @brief The embedded bytes of one texture of a file, read again (the reader of every embedded image's source).
			 * @return False after an error when the file cannot be read again; silently for an absent or not embedded
			 * texture. Any thread; keeps no state.
			 */
			static bool readEmbeddedTexture (const std::filesystem::path & filepath, uint32_t textureIndex, std::vector< std::byte > & bytes);

			/** @brief The prefix of every resource this loader names for a file. */
			[[nodiscard]]
			static std::string resourcePrefix (const std::filesystem::path & filepath);

		private:

			uint64_t m_maxFileSize;
	};
}
