#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Base/Math/Space3D/Shapes.hpp"
#include "Base/Math/Vector.hpp"

namespace Ovl
{
	class Settings;

	namespace Resources
	{
		class Manager;
	}

	/** @brief The ambient intensity of the model viewer's scene ("Core/Viewers/AmbientIlluminance"). */
	inline constexpr float DefaultViewerAmbientIntensity{80.72F};
}

namespace Ovl::Scenes
{
	class Manager;
	class Scene;

	namespace Loaders
	{
		struct SceneData;
	}
}

namespace Ovl::Scenes::Viewers
{
	/**
	 * @brief Turns one model file into the quick-look scene "+ModelViewer": the file imported by a scene loader or, for
	 * plain mesh files, by the mesh reader; a background, an ambient light and two directional lights; the content
	 * framed once it has published its extents, and an orbit camera around it.
	 * @note Main thread. Messages go under "ModelViewer".
	 */
	class ModelViewer final
	{
		public:

			using Vector3 = Base::Math::Vector< 3, float >;
			using Box = Base::Math::Space3D::AACuboid< float >;

			static constexpr auto TracerTag{"ModelViewer"};
			static constexpr auto SceneName{"+ModelViewer"};

			static constexpr auto BackgroundKey{"Core/Viewers/Background"};
			static constexpr auto DefaultBackground{"GreenLandscape"};
			static constexpr auto EnvironmentCubemapKey{"Core/Viewers/EnvironmentCubemap"};
			static constexpr auto AmbientIlluminanceKey{"Core/Viewers/AmbientIlluminance"};

			/**
			 * @brief The framing polls the content this many times, this far apart (15 s: a large map's textures and programs
			 * on a loaded CPU device take seconds to be ready, and framing without them falls back).
			 */
			static constexpr uint32_t FramingChecks{1500};
			static constexpr std::chrono::milliseconds FramingStep{10};

			/** @brief The pitch a map is seen from, in radians (about 69°). */
			static constexpr float MapPitch{1.2F};

			/** @brief The framing of content that published no extents. */
			static constexpr float FallbackRadius{2.0F};

			/** @brief Where the framing puts the camera. */
			struct Framing
			{
				Vector3 centre{0.0F, 0.0F, 0.0F};
				float radius{FallbackRadius};
				/** @brief false: the content published no valid extents (the fallback framing). */
				bool fromContent{false};
				/** @brief The extents framed; empty for the fallback framing. */
				Box box{Box::empty()};
			};

			/** @brief How the camera shows the content. */
			enum class Presentation : uint8_t
			{
				/* A model under the viewer's lights, seen from slightly above, in HDR at a pinned exposure. */
				Lit,
				/* A WAD map: its unlit surfaces exposed so that a texel shows as its sector's light level says, seen from
				 * high above with its bounds filling the view. */
				MapOfLightLevels
			};

			/** @brief Keeps the references for its lifetime. */
			ModelViewer (Resources::Manager & resources, Manager & sceneManager, Settings & settings) noexcept;

			/**
			 * @brief Whether a scene loader reads the file (the loader is discarded at once) or its lower-cased extension
			 * is one of the mesh reader's. A file without extension is not handled. Main thread.
			 */
			[[nodiscard]]
			static bool handlesFile (const Manager & sceneManager, const std::filesystem::path & path);

			/**
			 * @brief Builds the scene "+ModelViewer" (a previous one is deleted first), registered and not enabled; the
			 * clip names found in the file are appended to animationNames(). Blocks up to about 5 s while the content loads.
			 * @return The scene, or null (traced) on failure: no "+ModelViewer" made by this call stays registered.
			 */
			std::shared_ptr< Scene > createScene (const std::filesystem::path & path);

			/** @brief The clip names of the imported file, unique, in order of first appearance. */
			[[nodiscard]]
			const std::vector< std::string > & animationNames () const noexcept { return m_animationNames; }

			/**
			 * @brief Selection 0 stops every skeletal animator and node animation of the scene (the rest pose); k ≥ 1 plays
			 * names[(k - 1) mod n] in a loop on every one of them that knows it. When the scene is the active one the walk
			 * runs under the manager's exclusive access (the logics thread ticks the same evaluators). Main thread.
			 */
			static void applyAnimation (const Manager & sceneManager, const std::shared_ptr< Scene > & scene, const std::vector< std::string > & names, uint64_t selection);

			/**
			 * @brief The extents published so far: the world boxes of what the static entities draw, then of the node
			 * "ModelRoot" and its descendants, from the renderables as they stand; only valid boxes are merged. Any
			 * thread while the scene is not active.
			 */
			[[nodiscard]]
			static Box publishedExtents (const Scene & scene);

			/**
			 * @brief The centre and radius of a box: the radius of the sphere around it (half its diagonal), at least
			 * the smallest normal float, so that every corner stays in view whatever the orbit.
			 */
			[[nodiscard]]
			static Framing frameBox (const Box & box) noexcept;

		private:

			/** @brief Creates the geometry, material and mesh of a mesh file and shows it on the static entity "Model". */
			bool importGeometry (const std::filesystem::path & path, Scene & scene);

			/** @brief Loads a file through a scene loader and builds its content; false (traced) on failure. */
			bool importScene (const std::filesystem::path & path, Scene & scene, Loaders::SceneData & sceneData);

			void installBackground (Scene & scene) const;

			void installEnvironmentCubemap (Scene & scene) const;

			void installLights (Scene & scene) const;

			/** @brief Polls the content until every imported renderable is ready and the extents are valid, at most FramingChecks times. */
			static Framing frameContent (const Scene & scene, const Loaders::SceneData & sceneData);

			/**
			 * @brief The orbit distance at which every corner of the box lies within the view of these half-angle
			 * tangents, seen from that yaw and pitch around the framing's centre.
			 */
			[[nodiscard]]
			static float fittingDistance (const Framing & framing, float yaw, float pitch, float tangentX, float tangentY) noexcept;

			/** @brief The camera node and component "ViewerCamera" and the orbit around the framing; false when they cannot be made. */
			bool installCamera (Scene & scene, const Framing & framing, Presentation presentation) const;

			/** @brief Deletes the scene of this call again and answers null. */
			std::shared_ptr< Scene > abandon (std::shared_ptr< Scene > & scene) const;

			static std::atomic_uint32_t s_creationCount;

			Resources::Manager & m_resources;
			Manager & m_sceneManager;
			Settings & m_settings;
			std::vector< std::string > m_animationNames;
	};
}
