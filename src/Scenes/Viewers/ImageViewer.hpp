#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>

namespace Ovl::Resources
{
	class Manager;
}

namespace Ovl::Scenes
{
	class Manager;
	class Scene;
}

namespace Ovl::Scenes::Viewers
{
	/**
	 * @brief Shows one picture file as a flat, unlit quad in the scene "+ImageViewer" (its width over its height wide,
	 * 1 high, both faces drawn), with an orbit camera that frames it.
	 * @note Main thread. Messages go under "ImageViewer".
	 */
	class ImageViewer final
	{
		public:

			static constexpr auto TracerTag{"ImageViewer"};
			static constexpr auto SceneName{"+ImageViewer"};

			/** @brief The margin around the larger side of the picture. */
			static constexpr float FramingMargin{1.15F};
			/**
			 * @brief The picture's quad is waited for until its load ends (a large picture's upload takes long on a busy
			 * machine), its state checked every LoadStep. LoadCeiling only guards against a load that never ends.
			 */
			static constexpr std::chrono::milliseconds LoadStep{10};
			static constexpr std::chrono::seconds LoadCeiling{300};

			/** @brief Keeps the references for its lifetime. */
			ImageViewer (Resources::Manager & resources, Manager & sceneManager) noexcept;

			/**
			 * @brief Builds the scene "+ImageViewer" (a previous one is deleted first), registered and not enabled. The
			 * picture is decoded on the calling thread, its texture made there too.
			 * @return The scene, or null (traced) on failure: no "+ImageViewer" made by this call stays registered.
			 */
			std::shared_ptr< Scene > createScene (const std::filesystem::path & path);

			/** @brief The opening's stop token, handed to the picture's reader: a read it cancels fails createScene() without an Error. */
			void setStopToken (std::stop_token stopToken) noexcept { m_stopToken = std::move(stopToken); }

			/** @brief The camera distance that frames a quad of that width (height 1) under that vertical field of view (radians). */
			[[nodiscard]]
			static float framingDistance (float quadWidth, float fieldOfView) noexcept;

		private:

			static std::atomic_uint32_t s_creationCount;

			Resources::Manager & m_resources;
			Manager & m_sceneManager;
			std::stop_token m_stopToken;
	};
}
