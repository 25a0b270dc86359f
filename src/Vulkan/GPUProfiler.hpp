#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <volk.h>

#include "Vulkan/AbstractDeviceDependentObject.hpp"
#include "Vulkan/GPUProfilerRecords.hpp"

namespace Ovl::Vulkan
{
	class CommandBuffer;

	/**
	 * @brief GPU time per named scope, measured with timestamp queries: one query pool of 128 timestamps per frame slot,
	 * nested scopes recorded into command buffers, and per-name running statistics folded in from finished slots.
	 * @note Recording (openFrame, beginFrame, scopes, endFrame) and harvest run on the rendering thread; snapshot and
	 * resetStatistics may run on any thread (a mutex guards the statistics). Every operation but creation and destruction
	 * does nothing while the profiler is not ready, and those taking a slot do nothing for a slot past the last one.
	 */
	class GPUProfiler final : public AbstractDeviceDependentObject
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanGPUProfiler"};

			using ScopeRecord = GPUProfiling::ScopeRecord;
			using Accumulated = GPUProfiling::Accumulated;
			using Timing = GPUProfiling::Timing;

			/** @param frameSlots One slot per frame in flight; nothing is created on the device yet. */
			GPUProfiler (std::shared_ptr< Device > device, uint32_t frameSlots) noexcept;

			/** @brief Destroys the query pools. */
			~GPUProfiler () override;

			GPUProfiler (const GPUProfiler & copy) = delete;
			GPUProfiler (GPUProfiler && other) = delete;
			GPUProfiler & operator= (const GPUProfiler & copy) = delete;
			GPUProfiler & operator= (GPUProfiler && other) = delete;

			/**
			 * @brief Creates one query pool per slot (reset from the host when the device allows it) and becomes ready.
			 * @return false (traced) without a device, without timestamp support on the graphics queue, or on a Vulkan
			 * failure; the profiler then stays disabled.
			 */
			bool createOnHardware () override;

			/** @brief Destroys the query pools and forgets every slot's scopes. @return whether there was a device. */
			bool destroyFromHardware () override;

			/** @brief Whether the profiler records. */
			[[nodiscard]]
			bool isReady () const noexcept { return m_ready; }

			/** @brief Whether queries are reset from the host (openFrame) rather than in the frame's command buffer. */
			[[nodiscard]]
			bool resetsQueriesFromHost () const noexcept { return m_hostQueryReset; }

			[[nodiscard]]
			uint32_t frameSlots () const noexcept { return static_cast< uint32_t >(m_frames.size()); }

			/**
			 * @brief Starts recording into a slot: its scopes are forgotten, no scope is open and, with host reset, its
			 * queries are reset at once. With host reset, call it before recording any command buffer of the frame.
			 */
			void openFrame (uint32_t slot);

			/** @brief Opens the frame (recording the query reset without host reset), then the scope "Frame". */
			void beginFrame (const CommandBuffer & commandBuffer, uint32_t slot);

			/** @brief Ends every scope still open, innermost first, and marks the slot pending when queries were written. */
			void endFrame (const CommandBuffer & commandBuffer);

			/** @brief Opens the scope "name" (or "name/detail"; detail may be null), writing its begin timestamp. */
			void beginScope (const CommandBuffer & commandBuffer, const char * name, const char * detail = nullptr);

			/**
			 * @brief Opens the scope "name/detail" in a command buffer submitted before the frame's own (an offscreen
			 * target's), after openFrame. Its queries are reset from the host only: without host reset the frame's reset
			 * is recorded in the frame's command buffer, after such a submission, so nothing is opened.
			 * @return Whether a scope was opened; only then does the caller close it with endScope.
			 */
			bool beginSubmissionScope (const CommandBuffer & commandBuffer, const char * name, const char * detail);

			/** @brief Closes the innermost scope, writing its end timestamp. */
			void endScope (const CommandBuffer & commandBuffer);

			/**
			 * @brief Reads a pending slot's timestamps, without waiting (harvest after the frame's fence signalled), and
			 * folds each scope into the statistics. A failed read (results not yet available included) is traced and loses
			 * that slot's samples only.
			 */
			void harvest (uint32_t slot);

			/** @brief Adds one sample; see GPUProfiling::Statistics::accumulate. @return The entry's index (0 when not ready). */
			uint64_t accumulate (const std::string & name, uint32_t depth, float milliseconds, uint64_t position);

			/** @brief A copy of the statistics, parents before their children. Any thread. */
			[[nodiscard]]
			std::vector< Timing > snapshot () const;

			/** @brief Forgets the statistics. Any thread. */
			void resetStatistics ();

		private:

			struct FrameData
			{
				VkQueryPool queryPool{VK_NULL_HANDLE};
				GPUProfiling::FrameScopes scopes;
			};

			/** @brief Resets a slot's queries from the host. */
			void resetFromHost (VkQueryPool queryPool) const;

			std::vector< FrameData > m_frames;
			GPUProfiling::ScopeStack m_scopeStack;
			GPUProfiling::Statistics m_statistics;
			float m_timestampPeriod{0.0F};
			uint64_t m_validBitsMask{~uint64_t{0}};
			uint32_t m_currentSlot{0};
			bool m_hostQueryReset{false};
			std::atomic_bool m_ready{false};
	};

	/** @brief A scope of the profiler around a step being recorded, when there is a profiler (null: nothing). Recording thread. */
	class GPUProfilerScope final
	{
		public:

			GPUProfilerScope (GPUProfiler * profiler, const CommandBuffer & commandBuffer, const char * name, const char * detail = nullptr)
				: m_profiler{profiler}, m_commandBuffer{commandBuffer}
			{
				if ( m_profiler != nullptr )
				{
					m_profiler->beginScope(m_commandBuffer, name, detail);
				}
			}

			GPUProfilerScope (const GPUProfilerScope &) = delete;
			GPUProfilerScope (GPUProfilerScope &&) = delete;
			GPUProfilerScope & operator= (const GPUProfilerScope &) = delete;
			GPUProfilerScope & operator= (GPUProfilerScope &&) = delete;

			~GPUProfilerScope ()
			{
				if ( m_profiler != nullptr )
				{
					m_profiler->endScope(m_commandBuffer);
				}
			}

		private:

			GPUProfiler * m_profiler;
			const CommandBuffer & m_commandBuffer;
	};
}
