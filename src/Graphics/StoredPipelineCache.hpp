#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "Base/Thread.hpp"

namespace Ovl
{
	class PrimaryServices;

	namespace Vulkan
	{
		class Device;
	}
}

namespace Ovl::Graphics
{
	/**
	 * @brief The driver's pipeline cache kept on disk between runs ("pipeline.cache" in the "pipeline-cache" cache
	 * folder): given back to the device at start-up on a thread of its own, written at the stop. The file is outside
	 * input: only handed to the driver once its header matches this device and driver and its payload is whole.
	 * @note Main thread (load, wait, save); the restore thread touches only its own copy of the payload and a shared
	 * state. The primary services must outlive the cache.
	 */
	class StoredPipelineCache final
	{
		public:

			/** @brief The trace tag (the renderer's). */
			static constexpr auto TracerTag{"RendererService"};

			/** @brief The setting that switches the stored cache on. */
			static constexpr auto EnableKey{"Core/Graphics/Shader/EnablePipelineCache"};

			explicit StoredPipelineCache (PrimaryServices & primaryServices) noexcept;

			StoredPipelineCache (const StoredPipelineCache & copy) = delete;
			StoredPipelineCache (StoredPipelineCache && other) = delete;
			StoredPipelineCache & operator= (const StoredPipelineCache & copy) = delete;
			StoredPipelineCache & operator= (StoredPipelineCache && other) = delete;

			/** @brief Waits for a restore that is still running. */
			~StoredPipelineCache ();

			/** @brief The folder of the stored cache ("pipeline-cache" in the cache directory). */
			[[nodiscard]]
			std::filesystem::path directory () const;

			/**
			 * @brief Gives the stored cache back to the device on a thread of its own (on this thread when none can start),
			 * or gives the device an empty live cache: when the setting is off nothing happens; without a cache folder,
			 * with "--clear-renderer-cache", after a crash during the last restore, or for a file that does not match, the
			 * device starts with an empty cache (traced). The stored files are read, marked and erased under a lock of the
			 * cache folder, held until the restore ends: a run beside another on one cache folder waits its turn (a few
			 * seconds at most, else it starts with an empty cache, traced) and never takes the other's marker for a crash.
			 */
			void load (const std::shared_ptr< Vulkan::Device > & device);

			/** @brief Waits for a restore that is still running; nothing when none was started. */
			void wait ();

			/** @brief Writes the device's pipeline cache beside the stored one, then renames it over; a failure keeps the previous file (traced). */
			void save (const Vulkan::Device * device) const;

			/** @brief How many starts restored the stored cache into the device. Any thread. */
			[[nodiscard]]
			uint32_t restores () const noexcept { return m_restoreState->restores.load(std::memory_order_acquire); }

		private:

			/** @brief What the restore thread shares with the cache (it may outlive neither, but owns its copy). */
			struct RestoreState
			{
				std::atomic_bool running{false};
				std::atomic_uint32_t restores{0};
			};

			PrimaryServices & m_primaryServices;
			Base::Thread m_restoreThread;
			std::shared_ptr< RestoreState > m_restoreState{std::make_shared< RestoreState >()};
	};
}
