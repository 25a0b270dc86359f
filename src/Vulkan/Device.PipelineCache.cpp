/*
 * Builds, restores and serialises the pipeline caches of a device. Three atomic handles carry the
 * state: the live cache, the restored cache, and the active one, which is an alias of whichever of
 * the two was stored last. A running flag admits one restore at a time and makes a request for the
 * cache bytes fail meanwhile. Reading the bytes back merges both caches into a temporary one when
 * both exist, and otherwise serialises the one that does.
 */
#include <chrono>

#include "Device.hpp"
#include "Diagnostics.hpp"
#include "Tracer.hpp"

/* The device's pipeline caches: the live one made at start, the restored one made from the saved bytes. */

namespace Ovl::Vulkan
{
	bool
	Device::createPipelineCache ()
	{
		// A second call is harmless: it keeps the existing cache and still reports success.
		if ( m_livePipelineCache.load(std::memory_order_acquire) != VK_NULL_HANDLE )
		{
			TraceWarning{TracerTag} << "The pipeline cache already exists !";

			return true;
		}

		VkPipelineCacheCreateInfo createInfo{};
		createInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;

		VkPipelineCache cache{VK_NULL_HANDLE};

		if ( const auto result = vkCreatePipelineCache(m_handle, &createInfo, nullptr, &cache); result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to create the pipeline cache : " << vkResultToCString(result) << " !";

			return false;
		}

		// The release stores pair with acquire loads, so a thread that sees the handle also sees
		// the finished cache.
		m_livePipelineCache.store(cache, std::memory_order_release);
		m_activePipelineCache.store(cache, std::memory_order_release);

		return true;
	}

	bool
	Device::restorePipelineCache (std::span< const std::byte > data)
	{
		if ( data.empty() )
		{
			TraceError{TracerTag} << "No pipeline cache data to restore !";

			return false;
		}

		// The exchange works as a try-lock: the caller that reads false owns the restore, and the
		// returns below must clear the flag again, or later restores and reads would be refused.
		if ( m_pipelineCacheRestoreRunning.exchange(true) )
		{
			TraceError{TracerTag} << "A pipeline cache restore is already running !";

			return false;
		}

		// One successful restore is final: the handle is not replaced, since other threads may
		// already be using it. A failed one leaves it null, so another attempt is allowed.
		if ( m_restoredPipelineCache.load(std::memory_order_acquire) != VK_NULL_HANDLE )
		{
			TraceWarning{TracerTag} << "The pipeline cache was already restored !";

			m_pipelineCacheRestoreRunning.store(false, std::memory_order_release);

			return false;
		}

		VkPipelineCacheCreateInfo createInfo{};
		createInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
		createInfo.initialDataSize = data.size();
		createInfo.pInitialData = data.data();

		VkPipelineCache cache{VK_NULL_HANDLE};
		const auto result = vkCreatePipelineCache(m_handle, &createInfo, nullptr, &cache);

		if ( result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to restore the pipeline cache : " << vkResultToCString(result) << " !";
		}
		else
		{
			// Pipelines created from now on can use the restored cache, while the live cache stays
			// alive for merging. On failure, the active handle is left as it was.
			m_restoredPipelineCache.store(cache, std::memory_order_release);
			m_activePipelineCache.store(cache, std::memory_order_release);
		}

		m_pipelineCacheRestoreRunning.store(false, std::memory_order_release);

		return result == VK_SUCCESS;
	}

	bool
	Device::readPipelineCache (VkPipelineCache cache, std::vector< std::byte > & data) const
	{
		size_t size = 0;

		if ( const auto result = vkGetPipelineCacheData(m_handle, cache, &size, nullptr); result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to query the pipeline cache size : " << vkResultToCString(result) << " !";

			return false;
		}

		if ( size == 0 )
		{
			return false;
		}

		data.assign(size, std::byte{0});

		// The cache may have grown since the size query. The call then returns VK_INCOMPLETE,
		// which counts as a failure here, so truncated data is never handed out.
		if ( const auto result = vkGetPipelineCacheData(m_handle, cache, &size, data.data()); result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to read the pipeline cache data : " << vkResultToCString(result) << " !";

			data.clear();

			return false;
		}

		// The second call rewrites the size with the bytes actually written, which may be fewer
		// than were reserved.
		data.resize(size);

		return true;
	}

	bool
	Device::getPipelineCacheData (std::vector< std::byte > & data) const
	{
		data.clear();

		if ( m_pipelineCacheRestoreRunning.load(std::memory_order_acquire) )
		{
			TraceError{TracerTag} << "The pipeline cache data cannot be read while a restore runs !";

			return false;
		}

		const auto restored = m_restoredPipelineCache.load(std::memory_order_acquire);
		const auto live = m_livePipelineCache.load(std::memory_order_acquire);

		if ( restored != VK_NULL_HANDLE && live != VK_NULL_HANDLE )
		{
			VkPipelineCacheCreateInfo createInfo{};
			createInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;

			VkPipelineCache merged{VK_NULL_HANDLE};

			if ( const auto result = vkCreatePipelineCache(m_handle, &createInfo, nullptr, &merged); result != VK_SUCCESS )
			{
				TraceError{TracerTag} << "Unable to create the pipeline cache to merge into : " << vkResultToCString(result) << " !";

				return false;
			}

			// Both sources are merged into a third, empty cache because the destination of a merge
			// is modified and may not be one of its sources.
			const std::array< VkPipelineCache, 2 > sources{restored, live};
			const auto start = std::chrono::steady_clock::now();
			const auto result = vkMergePipelineCaches(m_handle, merged, static_cast< uint32_t >(sources.size()), sources.data());
			bool success = false;

			if ( result != VK_SUCCESS )
			{
				TraceError{TracerTag} << "Unable to merge the pipeline caches : " << vkResultToCString(result) << " !";
			}
			else
			{
				const auto elapsed = std::chrono::duration_cast< std::chrono::milliseconds >(std::chrono::steady_clock::now() - start).count();

				TraceInfo{TracerTag} << "The restored and live pipeline caches merged in " << elapsed << " ms.";

				success = this->readPipelineCache(merged, data);
			}

			// The merged cache is only a vehicle for the bytes, so it goes whether or not the
			// merge and the read succeeded.
			vkDestroyPipelineCache(m_handle, merged, nullptr);

			return success;
		}

		if ( restored != VK_NULL_HANDLE )
		{
			return this->readPipelineCache(restored, data);
		}

		if ( live != VK_NULL_HANDLE )
		{
			return this->readPipelineCache(live, data);
		}

		return false;
	}
}
