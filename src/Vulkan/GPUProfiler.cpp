/*
 * Times named stretches of GPU work by writing timestamp queries around them and turning the tick
 * differences into per-name statistics. A slot goes round a cycle: harvest reads what its last
 * frame left, openFrame clears it, scopes write begin and end timestamps through the shared scope
 * stack, and endFrame marks the results pending. Harvest has to come before the slot is reopened,
 * since opening drops the records and the pending flag. With host query reset the caller opens the
 * frame; without it beginFrame does.
 */
#include "GPUProfiler.hpp"

#include <array>

#include "Tracer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/PhysicalDevice.hpp"

namespace Ovl::Vulkan
{
	using GPUProfiling::QueriesPerSlot;

	GPUProfiler::GPUProfiler (std::shared_ptr< Device > device, uint32_t frameSlots) noexcept
		: AbstractDeviceDependentObject{std::move(device)}, m_frames(frameSlots)
	{
	}

	GPUProfiler::~GPUProfiler ()
	{
		this->destroyFromHardware();
	}

	bool
	GPUProfiler::createOnHardware ()
	{
		if ( !this->hasDevice() )
		{
			TraceError{TracerTag} << "No device to create the query pools !";

			return false;
		}

		const auto device = this->device();
		const auto & physicalDevice = *device->physicalDevice();
		const auto period = physicalDevice.properties().properties.limits.timestampPeriod;

		if ( !(period > 0.0F) )
		{
			TraceWarning{TracerTag} << "The device does not support timestamp queries. The GPU profiler stays disabled.";

			return false;
		}

		// A device without a graphics family yields UINT32_MAX, which the bounds test below
		// rejects, so one check covers both cases.
		const auto familyIndex = device->graphicsFamilyIndex().value_or(UINT32_MAX);
		const auto & families = physicalDevice.queueFamilyProperties();

		if ( familyIndex >= families.size() )
		{
			TraceError{TracerTag} << "The graphics queue family index is out of bounds !";

			return false;
		}

		const auto validBits = families[familyIndex].queueFamilyProperties.timestampValidBits;

		if ( validBits == 0 )
		{
			TraceWarning{TracerTag} << "The graphics queue does not support timestamps. The GPU profiler stays disabled.";

			return false;
		}

		m_timestampPeriod = period;
		// Only the low validBits bits of a timestamp are meaningful: 36 bits give the mask 2^36 -
		// 1. 64 bits take the other branch because shifting a 64-bit value by 64 is undefined.
		m_validBitsMask = validBits < 64 ? (uint64_t{1} << validBits) - 1 : ~uint64_t{0};

		VkQueryPoolCreateInfo createInfo{};
		createInfo.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
		createInfo.queryType = VK_QUERY_TYPE_TIMESTAMP;
		createInfo.queryCount = QueriesPerSlot;

		for ( auto & frame : m_frames )
		{
			if ( vkCreateQueryPool(device->handle(), &createInfo, nullptr, &frame.queryPool) != VK_SUCCESS )
			{
				// Back to null, so that the clean-up below destroys the pools created before this
				// one and skips this slot.
				frame.queryPool = VK_NULL_HANDLE;

				TraceError{TracerTag} << "Unable to create a timestamp query pool !";

				this->destroyFromHardware();

				return false;
			}
		}

		m_hostQueryReset = device->hostQueryResetEnabled();

		if ( m_hostQueryReset )
		{
			// Vulkan requires a reset before a new query is used. Without host reset, the command
			// recorded by beginFrame does it instead.
			for ( const auto & frame : m_frames )
			{
				this->resetFromHost(frame.queryPool);
			}
		}

		// Set once the pools, the mask and the reset mode are final, because the recording,
		// harvest and statistics methods test it first.
		m_ready = true;

		this->setCreated();

		TraceSuccess{TracerTag} << "GPU profiler ready: " << m_frames.size() << " query pools of " << QueriesPerSlot << " timestamps, period " << m_timestampPeriod << " ns/tick, " << validBits << " valid bits, " << (m_hostQueryReset ? "shadow maps and render-to-textures included (host query reset)." : "main command buffer only (no hostQueryReset).");

		return true;
	}

	bool
	GPUProfiler::destroyFromHardware ()
	{
		// Cleared even without a device, so that later calls return early instead of using
		// destroyed pools.
		m_ready = false;

		if ( !this->hasDevice() )
		{
			return false;
		}

		for ( auto & frame : m_frames )
		{
			if ( frame.queryPool != VK_NULL_HANDLE )
			{
				vkDestroyQueryPool(this->device()->handle(), frame.queryPool, nullptr);
				frame.queryPool = VK_NULL_HANDLE;
			}

			frame.scopes.clear();
		}

		this->setDestroyed();

		return true;
	}

	void
	GPUProfiler::resetFromHost (VkQueryPool queryPool) const
	{
		const auto device = this->device();

		/* The core entry point from Vulkan 1.2, the extension's below it. */
		if ( device->apiVersion() >= VK_API_VERSION_1_2 )
		{
			vkResetQueryPool(device->handle(), queryPool, 0, QueriesPerSlot);
		}
		else
		{
			vkResetQueryPoolEXT(device->handle(), queryPool, 0, QueriesPerSlot);
		}
	}

	void
	GPUProfiler::openFrame (uint32_t slot)
	{
		if ( !m_ready || slot >= m_frames.size() )
		{
			return;
		}

		// beginScope and endScope take no slot: they write into the pool of the slot stored here.
		m_currentSlot = slot;

		auto & frame = m_frames[slot];

		// Clears the slot's records, so results not harvested by now are lost.
		m_scopeStack.open(frame.scopes);

		if ( m_hostQueryReset )
		{
			this->resetFromHost(frame.queryPool);
		}
	}

	void
	GPUProfiler::beginFrame (const CommandBuffer & commandBuffer, uint32_t slot)
	{
		if ( !m_ready || slot >= m_frames.size() )
		{
			return;
		}

		// With host reset the frame is already open and may hold scopes from beginSubmissionScope;
		// opening it again would drop their records.
		if ( !m_hostQueryReset )
		{
			this->openFrame(slot);

			// Must be recorded before the frame's first timestamp and outside a render pass.
			vkCmdResetQueryPool(commandBuffer.handle(), m_frames[slot].queryPool, 0, QueriesPerSlot);
		}

		this->beginScope(commandBuffer, "Frame", nullptr);
	}

	void
	GPUProfiler::endFrame (const CommandBuffer & commandBuffer)
	{
		if ( !m_ready )
		{
			return;
		}

		// Gives each scope left open its end timestamp, so that no query counted for the slot
		// stays unwritten. The scope "Frame" from beginFrame is closed here too.
		while ( m_scopeStack.openScopes() > 0 )
		{
			this->endScope(commandBuffer);
		}

		m_scopeStack.close();
	}

	void
	GPUProfiler::beginScope (const CommandBuffer & commandBuffer, const char * name, const char * detail)
	{
		if ( !m_ready )
		{
			return;
		}

		if ( const auto query = m_scopeStack.begin(name, detail); query.has_value() )
		{
			// Taken at the top of the pipe, while endScope writes at the bottom, once earlier
			// commands have finished. The difference can therefore include work that overlaps from
			// before the scope.
			vkCmdWriteTimestamp(commandBuffer.handle(), VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, m_frames[m_currentSlot].queryPool, *query);
		}
	}

	bool
	GPUProfiler::beginSubmissionScope (const CommandBuffer & commandBuffer, const char * name, const char * detail)
	{
		if ( !m_ready || !m_hostQueryReset )
		{
			return false;
		}

		this->beginScope(commandBuffer, name, detail);

		return true;
	}

	void
	GPUProfiler::endScope (const CommandBuffer & commandBuffer)
	{
		if ( !m_ready )
		{
			return;
		}

		if ( const auto query = m_scopeStack.end(); query.has_value() )
		{
			vkCmdWriteTimestamp(commandBuffer.handle(), VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, m_frames[m_currentSlot].queryPool, *query);
		}
	}

	void
	GPUProfiler::harvest (uint32_t slot)
	{
		if ( !m_ready || slot >= m_frames.size() )
		{
			return;
		}

		auto & frame = m_frames[slot];

		if ( !frame.scopes.resultsPending || frame.scopes.queryCount == 0 )
		{
			return;
		}

		std::array< uint64_t, QueriesPerSlot > timestamps{};
		const auto queryCount = frame.scopes.queryCount;

		// Three scopes read 6 values, 48 bytes. With neither the wait nor the partial flag,
		// unfinished queries give VK_NOT_READY, which takes the failure path below.
		const auto result = vkGetQueryPoolResults(this->device()->handle(), frame.queryPool, 0, queryCount, queryCount * sizeof(uint64_t), timestamps.data(), sizeof(uint64_t), VK_QUERY_RESULT_64_BIT);

		// Cleared before the result is checked, so a failed slot is not read a second time.
		frame.scopes.resultsPending = false;

		if ( result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "vkGetQueryPoolResults() failed (" << static_cast< int32_t >(result) << ") for the frame slot #" << slot << " !";

			return;
		}

		// Passes only the values read, which keeps the zeros in the rest of the array out of the
		// statistics.
		m_statistics.fold(frame.scopes.records, std::span< const uint64_t >{timestamps.data(), queryCount}, m_validBitsMask, m_timestampPeriod);
	}

	uint64_t
	GPUProfiler::accumulate (const std::string & name, uint32_t depth, float milliseconds, uint64_t position)
	{
		if ( !m_ready )
		{
			return 0;
		}

		return m_statistics.accumulate(name, depth, milliseconds, position);
	}

	std::vector< GPUProfiler::Timing >
	GPUProfiler::snapshot () const
	{
		if ( !m_ready )
		{
			return {};
		}

		return m_statistics.snapshot();
	}

	void
	GPUProfiler::resetStatistics ()
	{
		if ( !m_ready )
		{
			return;
		}

		m_statistics.reset();
	}
}
