#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "BatchPlan.hpp"
#include "Scenes/RenderBatch.hpp"

namespace Ovl::Vulkan
{
	class Buffer;
	class CommandBuffer;
	class DescriptorSet;
	class Device;
}

namespace Ovl::Graphics
{
	namespace RenderTarget
	{
		class Abstract;
	}

	namespace RenderableInstance
	{
		struct RenderStateTracker;
	}
}

namespace Ovl::Graphics::MDI
{
	/**
	 * @brief Draws the runs of compatible opaque entries of a scene pass with one indexed indirect draw each: per frame
	 * slot, a per-draw buffer of model matrices read through its device address and a buffer of indirect commands, both
	 * written through a mapping. Runs of one draw, and batchable entries past a slot's capacity, are drawn one by one;
	 * the kinds the multi-draw program does not draw (sprites, instances at infinity, adaptive or skinned geometries) are
	 * counted and left to the caller.
	 * @note Threads. buildBatches() and dispatch() run on the rendering thread, for the frame being recorded (whose fence
	 * was waited for, so the GPU no longer reads that slot); the counters and the ready flag are atomic, for the console.
	 * Traces go under "MDIBatchBuilder".
	 */
	class BatchBuilder final
	{
		public:

			static constexpr auto TracerTag{"MDIBatchBuilder"};
			static constexpr uint64_t PerDrawBufferBytes{MaxDrawsPerFrame * sizeof(PerDrawRecord)};
			static constexpr uint64_t IndirectBufferBytes{MaxDrawsPerFrame * sizeof(IndirectCommand)};

			BatchBuilder (std::shared_ptr< Vulkan::Device > device, uint32_t framesInFlight) noexcept;

			BatchBuilder (const BatchBuilder & copy) = delete;
			BatchBuilder (BatchBuilder && other) = delete;
			BatchBuilder & operator= (const BatchBuilder & copy) = delete;
			BatchBuilder & operator= (BatchBuilder && other) = delete;

			~BatchBuilder ();

			/** @brief Makes the two buffers of every frame slot; false (traced) when one cannot be made. */
			bool createResources ();

			/**
			 * @brief Plans the runs of the list and writes the slot's records and commands; the number of runs. 0 when not
			 * ready, for an empty list, a frame index past the slots or a mapping failure (traced).
			 */
			uint32_t buildBatches (const Scenes::RenderBatch::List & renderBatches, uint32_t frameIndex, uint32_t readStateIndex);

			/**
			 * @brief Records the runs of the last build inside the caller's render pass: one indirect draw per run of two or
			 * more, the others (and the overflow) through the instances' own draws of the simple pass.
			 * @param bindlessSet The renderer's bindless texture set; null without the table.
			 */
			void dispatch (const std::shared_ptr< const RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer, uint32_t frameIndex, uint32_t readStateIndex, const Vulkan::DescriptorSet * bindlessSet = nullptr) const;

			/** @brief The device address of a slot's per-draw buffer; 0 when not ready or past the slots. */
			[[nodiscard]]
			uint64_t perDrawSSBOAddress (uint32_t frameIndex) const noexcept;

			/** @brief The entries of the last build that the caller draws itself (skipped kinds), in list order. */
			[[nodiscard]]
			const std::vector< const Scenes::RenderBatch * > & skippedEntries () const noexcept { return m_skippedEntries; }

			/** @brief The frame slots the builder was made for. */
			[[nodiscard]] uint32_t framesInFlight () const noexcept { return m_framesInFlight; }
			[[nodiscard]] bool isReady () const noexcept { return m_ready.load(std::memory_order_acquire); }
			[[nodiscard]] uint32_t totalDrawsBatched () const noexcept { return m_totalDrawsBatched.load(std::memory_order_acquire); }
			[[nodiscard]] uint32_t totalFallbackDraws () const noexcept { return m_totalFallbackDraws.load(std::memory_order_acquire); }
			[[nodiscard]] uint32_t skippedCount () const noexcept { return m_skippedCount.load(std::memory_order_acquire); }
			/** @brief Batchable entries past the slot's capacity, drawn one by one by dispatch(). */
			[[nodiscard]] uint32_t overflowCount () const noexcept { return static_cast< uint32_t >(m_overflowEntries.size()); }
			[[nodiscard]] const Plan & plan () const noexcept { return m_plan; }

		private:

			/** @brief An entry drawn through its instance, sharing the pass's tracker. */
			static void drawIndividually (const Scenes::RenderBatch & entry, const std::shared_ptr< const RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer, uint32_t frameIndex, uint32_t readStateIndex, const Vulkan::DescriptorSet * bindlessSet, RenderableInstance::RenderStateTracker & tracker);

			/** @brief One run of two or more draws as an indirect draw; false when it must be drawn one by one. */
			bool dispatchRun (const Run & run, uint64_t base, const std::shared_ptr< const RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer, uint32_t frameIndex, uint32_t readStateIndex, const Vulkan::DescriptorSet * bindlessSet, RenderableInstance::RenderStateTracker & tracker) const;

			std::shared_ptr< Vulkan::Device > m_device;
			uint32_t m_framesInFlight;
			std::vector< std::unique_ptr< Vulkan::Buffer > > m_perDrawBuffers;
			std::vector< std::unique_ptr< Vulkan::Buffer > > m_indirectBuffers;
			Plan m_plan;
			std::vector< const Scenes::RenderBatch * > m_entries;
			std::vector< Candidate > m_candidates;
			std::vector< const Scenes::RenderBatch * > m_skippedEntries;
			std::vector< const Scenes::RenderBatch * > m_overflowEntries;
			uint32_t m_builtFrameIndex{0};
			std::atomic_uint32_t m_totalDrawsBatched{0};
			std::atomic_uint32_t m_totalFallbackDraws{0};
			std::atomic_uint32_t m_skippedCount{0};
			std::atomic_bool m_ready{false};
	};
}
