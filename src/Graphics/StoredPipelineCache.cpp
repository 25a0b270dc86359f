#include "StoredPipelineCache.hpp"

#include <array>
#include <chrono>
#include <cstring>

#include "Arguments.hpp"
#include "Base/FileLock.hpp"
#include "Base/IO.hpp"
#include "Base/NonCryptographicHash.hpp"
#include "FileSystem.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/PhysicalDevice.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		constexpr auto CacheFileName{"pipeline.cache"};
		constexpr auto MarkerFileName{"pipeline.cache.loading"};
		/* Held by the run that reads the stored files, writes the marker or erases them, through its restore: runs that
		 * share a cache folder (hosts started together on one home) take their turns, so that a marker seen under the
		 * lock is always one a crashed run left. The system gives the lock back when its holder ends. */
		constexpr auto LockFileName{"pipeline.cache.lock"};

		/** @brief How long a start waits for another run's turn with the stored files (its restore takes milliseconds). */
		constexpr std::chrono::milliseconds LockWait{3000};

		constexpr uint32_t Magic{0x4F56504C};
		constexpr uint32_t Version{1};
		constexpr uint32_t HeaderConstant{8};
		constexpr size_t HeaderSize{56};

		/** @brief A stored cache larger than this is not read (a driver cache of that size is not plausible). */
		constexpr uint64_t MaxFileSize{512ULL << 20U};

		/** @brief The header every driver puts in front of its pipeline cache data (VkPipelineCacheHeaderVersionOne). */
		constexpr size_t DriverHeaderSize{16 + VK_UUID_SIZE};

		constexpr auto MismatchMessage{"The stored pipeline cache does not match this device or driver, starting empty."};

		template< typename value_t >
		void
		put (std::vector< std::byte > & bytes, size_t offset, value_t value) noexcept
		{
			for ( size_t index = 0; index < sizeof(value_t); ++index )
			{
				bytes[offset + index] = static_cast< std::byte >((static_cast< uint64_t >(value) >> (index * 8)) & 0xFFU);
			}
		}

		template< typename value_t >
		value_t
		get (const std::vector< std::byte > & bytes, size_t offset) noexcept
		{
			uint64_t value = 0;

			for ( size_t index = 0; index < sizeof(value_t); ++index )
			{
				value |= static_cast< uint64_t >(bytes[offset + index]) << (index * 8);
			}

			return static_cast< value_t >(value);
		}

		/** @brief Erases a stored file that exists; a missing one is no fault. The caller holds the lock. */
		void
		eraseIfPresent (const std::filesystem::path & path) noexcept
		{
			if ( Base::IO::fileExists(path) )
			{
				Base::IO::eraseFile(path);
			}
		}

		/** @brief Whether the driver's own header at the start of the payload names this device. */
		bool
		driverHeaderMatches (const std::vector< std::byte > & file, const VkPhysicalDeviceProperties & properties) noexcept
		{
			if ( file.size() - HeaderSize < DriverHeaderSize )
			{
				return false;
			}

			const auto headerLength = get< uint32_t >(file, HeaderSize);
			const auto headerVersion = get< uint32_t >(file, HeaderSize + 4);

			return headerLength >= DriverHeaderSize && headerLength <= file.size() - HeaderSize &&
				headerVersion == VK_PIPELINE_CACHE_HEADER_VERSION_ONE &&
				get< uint32_t >(file, HeaderSize + 8) == properties.vendorID &&
				get< uint32_t >(file, HeaderSize + 12) == properties.deviceID &&
				std::memcmp(file.data() + HeaderSize + 16, properties.pipelineCacheUUID, VK_UUID_SIZE) == 0;
		}
	}

	StoredPipelineCache::StoredPipelineCache (PrimaryServices & primaryServices) noexcept
		: m_primaryServices{primaryServices}
	{

	}

	StoredPipelineCache::~StoredPipelineCache () = default;

	std::filesystem::path
	StoredPipelineCache::directory () const
	{
		return m_primaryServices.fileSystem().cacheDirectory("pipeline-cache");
	}

	void
	StoredPipelineCache::load (const std::shared_ptr< Vulkan::Device > & device)
	{
		if ( !m_primaryServices.settings().getOrSetDefault< bool >(EnableKey, true) || device == nullptr )
		{
			return;
		}

		const auto directory = this->directory();
		const auto cachePath = directory / CacheFileName;
		const auto markerPath = directory / MarkerFileName;

		const auto startEmpty = [&device] {
			device->createPipelineCache();
		};

		if ( m_primaryServices.fileSystem().cacheDirectory().empty() )
		{
			TraceWarning{TracerTag} << "No cache directory ! The pipeline cache will not persist.";

			startEmpty();

			return;
		}

		if ( !Base::IO::createDirectory(directory) )
		{
			TraceWarning{TracerTag} << "Unable to create '" << directory.string() << "' ! The pipeline cache will not persist.";

			startEmpty();

			return;
		}

		/* The stored files are this run's alone until the lock is given back (after the restore, when one runs). */
		std::error_code lockError;
		auto lock = Base::FileLock::acquire(directory / LockFileName, LockWait, lockError);

		if ( !lock.isHeld() )
		{
			if ( lockError == std::errc::resource_unavailable_try_again )
			{
				TraceInfo{TracerTag} << "Another run holds the pipeline cache in '" << directory.string() << "': this run starts with an empty cache.";
			}
			else
			{
				TraceWarning{TracerTag} << "Unable to lock the pipeline cache in '" << directory.string() << "' (" << lockError.message() << ") ! The stored cache is not restored.";
			}

			startEmpty();

			return;
		}

		if ( m_primaryServices.arguments().isSwitchPresent("--clear-renderer-cache") )
		{
			eraseIfPresent(cachePath);
			eraseIfPresent(markerPath);

			startEmpty();

			return;
		}

		if ( Base::IO::exists(markerPath) )
		{
			TraceWarning{TracerTag} << "The previous run crashed while loading the pipeline cache ! Discarding it.";

			eraseIfPresent(cachePath);
			eraseIfPresent(markerPath);

			startEmpty();

			return;
		}

		if ( !Base::IO::fileExists(cachePath) )
		{
			startEmpty();

			return;
		}

		std::vector< std::byte > file;

		/* Read beneath the cache directory, bounded, without waiting on whatever may have been put in its place. */
		if ( !Base::IO::confinedGetContents(directory, CacheFileName, file, MaxFileSize) || file.size() <= HeaderSize )
		{
			startEmpty();

			return;
		}

		const auto & properties = device->physicalDevice()->properties().properties;
		const auto payloadSize = file.size() - HeaderSize;

		const bool headerMatches = get< uint32_t >(file, 0) == Magic &&
			get< uint32_t >(file, 4) == Version &&
			get< uint64_t >(file, 8) == payloadSize &&
			get< uint32_t >(file, 24) == properties.vendorID &&
			get< uint32_t >(file, 28) == properties.deviceID &&
			get< uint32_t >(file, 32) == properties.driverVersion &&
			get< uint32_t >(file, 36) == HeaderConstant &&
			std::memcmp(file.data() + 40, properties.pipelineCacheUUID, VK_UUID_SIZE) == 0;

		if ( !headerMatches )
		{
			startEmpty();

			TraceInfo{TracerTag} << MismatchMessage;

			return;
		}

		const auto hash = Base::fnv1a64(file.data() + HeaderSize, payloadSize);

		startEmpty();

		if ( hash != get< uint64_t >(file, 16) || !driverHeaderMatches(file, properties) )
		{
			TraceInfo{TracerTag} << MismatchMessage;

			return;
		}

		/* The marker stays on disk while the driver reads the bytes: a crash there discards them at the next start. */
		if ( !Base::IO::filePutContents(markerPath, std::string_view{"1"}) )
		{
			TraceWarning{TracerTag} << "Unable to write the pipeline cache marker '" << markerPath.string() << "' ! The stored cache is not restored.";

			return;
		}

		auto payload = std::make_shared< const std::vector< std::byte > >(file.begin() + static_cast< std::ptrdiff_t >(HeaderSize), file.end());
		auto state = m_restoreState;
		auto held = std::make_shared< Base::FileLock >(std::move(lock));

		state->running.store(true, std::memory_order_release);

		auto job = [device, payload = std::move(payload), markerPath, state, held] () {
			const auto start = std::chrono::steady_clock::now();
			const bool restored = device->restorePipelineCache(*payload);
			const auto elapsed = std::chrono::duration_cast< std::chrono::milliseconds >(std::chrono::steady_clock::now() - start).count();

			Base::IO::eraseFile(markerPath);
			held->release();

			if ( restored )
			{
				TraceSuccess{TracerTag} << "Pipeline cache restored (" << payload->size() << " bytes) in " << elapsed << " ms.";

				state->restores.fetch_add(1, std::memory_order_acq_rel);
			}
			else
			{
				TraceWarning{TracerTag} << "The pipeline cache restore failed after " << elapsed << " ms: the live cache stays in use.";
			}

			state->running.store(false, std::memory_order_release);
		};

		if ( !m_restoreThread.start(job) )
		{
			TraceWarning{TracerTag} << "No thread for the pipeline cache restore: restoring it on this thread.";

			job();
		}
	}

	void
	StoredPipelineCache::wait ()
	{
		if ( !m_restoreThread.isRunning() )
		{
			return;
		}

		if ( m_restoreState->running.load(std::memory_order_acquire) )
		{
			TraceInfo{TracerTag} << "Waiting for the pipeline cache restore to finish (the driver cannot be interrupted)...";
		}

		m_restoreThread.join();
	}

	void
	StoredPipelineCache::save (const Vulkan::Device * device) const
	{
		if ( device == nullptr || !m_primaryServices.settings().get< bool >(EnableKey, true) || m_primaryServices.fileSystem().cacheDirectory().empty() )
		{
			return;
		}

		std::vector< std::byte > data;

		if ( !device->getPipelineCacheData(data) || data.empty() )
		{
			return;
		}

		const auto & properties = device->physicalDevice()->properties().properties;

		std::vector< std::byte > file(HeaderSize + data.size());
		put< uint32_t >(file, 0, Magic);
		put< uint32_t >(file, 4, Version);
		put< uint64_t >(file, 8, data.size());
		put< uint64_t >(file, 16, Base::fnv1a64(data.data(), data.size()));
		put< uint32_t >(file, 24, properties.vendorID);
		put< uint32_t >(file, 28, properties.deviceID);
		put< uint32_t >(file, 32, properties.driverVersion);
		put< uint32_t >(file, 36, HeaderConstant);
		std::memcpy(file.data() + 40, properties.pipelineCacheUUID, VK_UUID_SIZE);
		std::memcpy(file.data() + HeaderSize, data.data(), data.size());

		const auto cachePath = this->directory() / CacheFileName;

		/* Written beside the stored file and renamed over it: a failed save keeps the previous file whole. */
		if ( !Base::IO::filePutContentsAside(cachePath, file) )
		{
			TraceWarning{TracerTag} << "Unable to write the pipeline cache to '" << cachePath.string() << "' !";

			return;
		}

		TraceSuccess{TracerTag} << "Pipeline cache saved (" << data.size() << " bytes).";
	}
}
