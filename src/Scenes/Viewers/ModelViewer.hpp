#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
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

namespace Ovl::Graphics::Renderable
{
	class Abstract;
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
			/** @brief The engine's own sky box (Graphics::Renderable::SkyBoxResource::GreenLandscapeName): there on a fresh machine. */
			static constexpr auto DefaultBackground{"GreenLandscape"};
			static constexpr auto EnvironmentCubemapKey{"Core/Viewers/EnvironmentCubemap"};
			static constexpr auto AmbientIlluminanceKey{"Core/Viewers/AmbientIlluminance"};

			/**
			 * @brief How long createScene() waits for the content to be ready, polling it this often: a small model is framed
			 * before its first frame, and the caller (the console's openFiles) is never held longer.
			 */
			static constexpr std::chrono::milliseconds SynchronousFramingWait{250};
			static constexpr std::chrono::milliseconds FramingStep{10};

			/**
			 * @brief How long the content may take to be ready before the fallback framing is kept for good (a large map's
			 * textures and programs on a loaded CPU device take seconds); settleFraming() waits for it past createScene().
			 */
			static constexpr std::chrono::seconds FramingWait{15};

			/**
			 * @brief How long createScene() waits for the content to end its load, loaded or failed, so that content that
			 * cannot load (a mesh file the reader refuses) fails the call; content still loading past it is kept (traced)
			 * and framed when ready: the caller is not held by a large model's upload, nor by the previous scene's end.
			 */
			static constexpr std::chrono::seconds ContentWait{1};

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
				/* A WAD map: its unlit surfaces exposed from its own plan's metering (the light levels keep their ratios),
				 * seen from high above with its bounds filling the view. */
				MapOfLightLevels
			};

			/** @brief How the content is aimed at: its presentation and the frame's width over its height. */
			struct View
			{
				Presentation presentation{Presentation::Lit};
				float aspect{1.0F};
				/** @brief A map's metered luminance, in nits (WADLoader::planLuminance()); 0 when it has none. */
				float mapLuminance{0.0F};
			};

			/** @brief Where a map's metered luminance is placed: the key value of the automatic exposure (0.125 / 1.2). */
			static constexpr float MapKeyValue{0.125F / 1.2F};

			/**
			 * @brief The shutter time, in seconds at f/16 and 100 ISO, that exposes a map of that metered luminance (nits)
			 * at MapKeyValue; one over the surfaces' emission for a luminance that is not positive or not finite.
			 */
			[[nodiscard]]
			static float mapShutterTime (float planLuminance) noexcept;

			/**
			 * @brief The framing left to do once createScene() has returned: the scene, the renderables it waits for and
			 * until when. Empty (no scene) when the content was framed at once.
			 * @note It owns neither the scene nor its content: a renderable whose scene and container dropped it (the scene
			 * deleted, the stop) goes at once, with its GPU objects, and counts as nothing left to wait for.
			 */
			struct PendingFraming
			{
				std::weak_ptr< Scene > scene;
				std::vector< std::weak_ptr< Graphics::Renderable::Abstract > > awaited;
				std::chrono::steady_clock::time_point deadline;
				View view;

				/** @brief Whether a framing is left to do. */
				[[nodiscard]]
				bool pending () const noexcept { return !awaited.empty() && !scene.expired(); }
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
			 * clip names found in the file are appended to animationNames(). Waits up to SynchronousFramingWait for the
			 * content to be ready to frame it; content not ready by then is framed later (pendingFraming()).
			 * Waits up to ContentWait for the content to end its load: content that fails (a mesh file the reader refuses, a
			 * geometry without triangles) fails the call, traced "Unable to load the model '<path>': <reason>"; so does a
			 * file its loader reads into nothing to show (no mesh, no instance set).
			 * @return The scene, or null (traced) on failure: no "+ModelViewer" made by this call stays registered.
			 */
			std::shared_ptr< Scene > createScene (const std::filesystem::path & path);

			/** @brief The opening's stop token, handed to the scene loader: a reading it cancels fails createScene() without an Error. */
			void setStopToken (std::stop_token stopToken) noexcept { m_stopToken = std::move(stopToken); }

			/** @brief The framing createScene() left to do: hand it to settleFraming() once per main-loop cycle. */
			[[nodiscard]]
			PendingFraming takePendingFraming () noexcept { return std::move(m_pendingFraming); }

			/**
			 * @brief Frames the scene of a pending framing once every renderable it waits for is ready, or past its deadline
			 * with what stands (traced), inside an exclusive access when it is the active scene. Returns at once while the
			 * content is not ready; the pending framing is emptied when done, or when its scene is gone.
			 * Main thread.
			 */
			static void settleFraming (const Manager & sceneManager, PendingFraming & pending);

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

			struct GeometryOutcome;

			/** @brief Creates the geometry, material and mesh of a mesh file and shows it on the static entity "Model". */
			bool importGeometry (const std::filesystem::path & path, Scene & scene);

			/**
			 * @brief Waits up to ContentWait until every awaited renderable is loaded or one failed (and the mesh file's
			 * geometry, if any, told why). False (traced, naming the file and the reason) when one failed.
			 */
			bool awaitContentLoad (const std::filesystem::path & path) const;

			/** @brief Loads a file through a scene loader and builds its content; false (traced) on failure. */
			bool importScene (const std::filesystem::path & path, Scene & scene, Loaders::SceneData & sceneData);

			void installBackground (Scene & scene) const;

			void installEnvironmentCubemap (Scene & scene) const;

			void installLights (Scene & scene) const;

			/**
			 * @brief Polls the awaited renderables for up to SynchronousFramingWait, then frames the published extents once
			 * they are all ready (the fallback when the extents are not valid: the content is done, waiting longer would
			 * not change them); when they are not ready by then, the fallback framing and a pending framing.
			 */
			Framing frameContent (const std::shared_ptr< Scene > & scene, const View & view);

			/** @brief The framing of content whose awaited renderables are all ready: its extents, or the fallback (traced). */
			static Framing frameReadyContent (const Scene & scene);

			/**
			 * @brief The orbit distance at which every corner of the box lies within the view of these half-angle
			 * tangents, seen from that yaw and pitch around the framing's centre.
			 */
			[[nodiscard]]
			static float fittingDistance (const Framing & framing, float yaw, float pitch, float tangentX, float tangentY) noexcept;

			/** @brief The main render target's width over its height, 1 without one. */
			[[nodiscard]]
			float frameAspect () const noexcept;

			/** @brief The camera node and component "ViewerCamera" and the orbit around the framing; false when they cannot be made. */
			static bool installCamera (Scene & scene, const Framing & framing, const View & view);

			/** @brief Points the scene's active camera and its orbit at the framing, as the view presents the content. */
			static void aimCamera (Scene & scene, const Framing & framing, const View & view);

			/** @brief Deletes the scene of this call again and answers null. */
			std::shared_ptr< Scene > abandon (std::shared_ptr< Scene > & scene) const;

			static std::atomic_uint32_t s_creationCount;

			Resources::Manager & m_resources;
			Manager & m_sceneManager;
			Settings & m_settings;
			std::vector< std::string > m_animationNames;
			/* The renderables the framing waits for: the imported meshes, or the mesh made of a mesh file. */
			std::vector< std::shared_ptr< Graphics::Renderable::Abstract > > m_awaited;
			PendingFraming m_pendingFraming;
			/* The end of the load of a mesh file's geometry, told by its loading thread once its load returned. */
			std::shared_ptr< GeometryOutcome > m_geometryOutcome;
			std::stop_token m_stopToken;
	};
}
