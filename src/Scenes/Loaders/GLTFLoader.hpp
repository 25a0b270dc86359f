#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Scenes/Loaders/GLTFImages.hpp"
#include "Scenes/Loaders/GLTFMaterials.hpp"
#include "Scenes/Loaders/SceneData.hpp"

namespace Ovl::Animations
{
	class SkeletonResource;
	class AnimationClipResource;
}

namespace Ovl::Graphics::Renderable
{
	class Abstract;
}

namespace Ovl::Scenes::Loaders
{
	/**
	 * @brief Reads one glTF 2.0 file (".gltf" or ".glb") into the scene data: its images, textures, materials,
	 * geometries, meshes, skeletons and clips registered under "glTF:" + the file's path without extension + "/".
	 * @note One load per loader, on the calling thread (the main thread or a loading task); the resources it registers
	 * load later on the containers' loading tasks. Messages go under "GLTFLoader".
	 */
	class GLTFLoader final : public Interface
	{
		public:

			/** @param maxFileSize The largest file read (the scene manager passes "Core/Import/GLTFMaxFileSize"). */
			explicit GLTFLoader (Resources::Manager & resources, uint64_t maxFileSize = GLTF::DefaultMaxFileSize) noexcept : Interface{resources}, m_maxFileSize{maxFileSize} { }

			/**
			 * @brief The whole import.
			 * @return False after one error when the file cannot be read, is invalid, or a mesh fell back to the default
			 * (sceneData may then hold mesh descriptors but nothing else).
			 */
			bool load (const std::filesystem::path & filepath, SceneData & sceneData) override;

			/** @brief Exactly ".gltf" and ".glb", byte for byte. */
			[[nodiscard]]
			bool supportsExtension (std::string_view extension) const override;

			/** @brief 31: nothing in the engine reads these bits. */
			[[nodiscard]]
			uint32_t capabilities () const override { return 31; }

			/** @brief The prefix of every resource this loader names for a file. */
			[[nodiscard]]
			static std::string resourcePrefix (const std::filesystem::path & filepath);

		private:

			/** @brief Skeletons per skin (every skin keeps its index), skeletal and node clips, and the skins bound to meshes. */
			void loadAnimations (GLTF::Asset & asset);

			std::string m_resourcePrefix;
			GLTF::LoadedImages m_images;
			GLTF::LoadedMaterials m_materials;
			std::vector< std::shared_ptr< Graphics::Renderable::Abstract > > m_meshes;
			std::vector< std::shared_ptr< Animations::SkeletonResource > > m_skeletons;
			std::vector< std::shared_ptr< Animations::AnimationClipResource > > m_animationClips;
			std::vector< std::shared_ptr< Animations::AnimationClipResource > > m_nodeAnimations;
			uint64_t m_maxFileSize;
	};
}
