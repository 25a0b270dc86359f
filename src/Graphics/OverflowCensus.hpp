#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include <volk.h>

#include "Graphics/IrradianceProbes/IrradianceProbeVolume.hpp"
#include "Graphics/OverflowCensusRecords.hpp"
#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Vulkan
{
	class Buffer;
	class CommandBuffer;
	class ComputePipeline;
	class DescriptorPool;
	class DescriptorSet;
	class DescriptorSetLayout;
	class Device;
	class GPUProfiler;
	class Image;
	class ImageView;
	class PipelineLayout;
	class Sampler;
	class TextureInterface;
}

namespace Ovl::Graphics
{
	class Renderer;

	/**
	 * @brief Counts, on the GPU, the texels of the frame's high-dynamic-range images that are NaN, infinite or at the
	 * largest finite half float (the ceiling), and their largest finite magnitude (the peak): up to eight named images
	 * (channels) a frame, one compute dispatch each, the counters copied to a host-visible buffer of the frame slot and
	 * read when the slot is retired. It keeps the last counted frame's report, a statistics window and the verdict of a
	 * self-test over a known 16×16 image.
	 * @note prepareFrame(), noteRadianceTargets(), recordBatch(), harvest() and snapshot() run on the rendering thread;
	 * create() and destroy() on any one thread while the rendering thread does not hold the census (its owner hands it
	 * over once created, and takes it back before destroying it); resetWindow() and runSelfTest() on the main thread
	 * (console); armed is written by the owner from any thread. Messages go under "OverflowCensus".
	 */
	class OverflowCensus final
	{
		public:

			static constexpr auto TracerTag{"OverflowCensus"};

			/** @brief The side of the self-test image. */
			static constexpr uint32_t SelfTestSide{16};

			/** @brief The self-test channel index of a slot that recorded none. */
			static constexpr uint32_t NoSelfTestChannel{OverflowCensusChannelCount};

			/** @brief The counts of a sound census over the self-test image. */
			static constexpr uint32_t SelfTestTested{256};
			static constexpr uint32_t SelfTestNaN{21};
			static constexpr uint32_t SelfTestInf{12};
			static constexpr uint32_t SelfTestCeiling{8};
			/** @brief 65472.0 as float bits. */
			static constexpr uint32_t SelfTestPeakBits{0x477FC000};

			/** @brief The names of the two compute programs (also their cache keys). */
			static constexpr auto Program2DName{"OverflowCensus2D_CS"};
			static constexpr auto ProgramArrayName{"OverflowCensusArray_CS"};

			/** @brief The size of one counter region: the smallest multiple of the alignment (0 counts as 1) of at least 32 bytes. */
			[[nodiscard]]
			static constexpr uint64_t
			channelStride (uint64_t minimumStorageBufferOffsetAlignment) noexcept
			{
				const auto alignment = minimumStorageBufferOffsetAlignment == 0 ? 1 : minimumStorageBufferOffsetAlignment;

				return alignment - ((alignment + 31) % alignment) + 31;
			}

			/** @brief Whether a self-test entry holds exactly the counts of the self-test image. */
			[[nodiscard]]
			static bool selfTestPassed (const OverflowCensusChannel & entry) noexcept;

			/** @brief All zero: not created, not armed. */
			OverflowCensus () noexcept;

			OverflowCensus (const OverflowCensus & copy) = delete;
			OverflowCensus (OverflowCensus && other) = delete;
			OverflowCensus & operator= (const OverflowCensus & copy) = delete;
			OverflowCensus & operator= (OverflowCensus && other) = delete;

			/** @brief destroy(). */
			~OverflowCensus ();

			/**
			 * @brief Creates the pipelines, one slot per frame in flight of the renderer and the self-test image (once).
			 * @return true when created (also when it already was); false, with Errors and the "UNAVAILABLE" Warning, with
			 * everything released. Not while the rendering thread holds the census.
			 */
			bool create (Renderer & renderer);

			/** @brief Releases every GPU object and clears the created state; keeps the report, window and verdict. Not while the rendering thread holds the census. */
			void destroy () noexcept;

			/** @brief Whether create() succeeded and destroy() has not run since. Any thread. */
			[[nodiscard]]
			bool isCreated () const noexcept { return m_created.load(std::memory_order_acquire); }

			/**
			 * @brief Starts a frame (a repeated number is ignored): empties the noted targets and latches armed and the
			 * pending self-test request for it. Rendering thread.
			 */
			void prepareFrame (uint64_t frame) noexcept;

			/** @brief Whether the frame prepareFrame() started is counted: armed for it, or holding a self-test request. Rendering thread. */
			[[nodiscard]]
			bool countsThisFrame () const noexcept { return this->isCreated() && (m_armedThisFrame || m_frameSelfTestTicket != 0); }

			/** @brief Notes extra images to count this frame (at most 8; entries without a label or texture are ignored). Rendering thread. */
			void noteRadianceTargets (std::span< const IndirectPostProcessEffect::RadianceTarget > targets);

			/**
			 * @brief Records the counting of this frame into a frame slot: the scene colour, the tone-map input (either may
			 * be null), the noted targets, the probe atlas of the volume (may be null) and the pending self-test. Nothing
			 * when the census is not created, nothing is to count, or the slot is out of range. Rendering thread.
			 */
			void recordBatch (const Vulkan::CommandBuffer & commandBuffer, uint32_t frameIndex, const Vulkan::TextureInterface * sceneColour,
				const Vulkan::TextureInterface * toneMapInput, bool toneMapperRan, const IrradianceProbeVolume * probeVolume, Vulkan::GPUProfiler * profiler);

			/** @brief The same with the probe atlas as its census view (empty: no probe channel). Rendering thread. */
			void recordBatch (const Vulkan::CommandBuffer & commandBuffer, uint32_t frameIndex, const Vulkan::TextureInterface * sceneColour,
				const Vulkan::TextureInterface * toneMapInput, bool toneMapperRan, const std::optional< IrradianceProbeVolume::CensusView > & probeView, Vulkan::GPUProfiler * profiler);

			/**
			 * @brief Reads a retired slot back (its fence signalled) and updates the report, the window and the self-test
			 * verdict. Nothing for a slot out of range or without a pending batch. Rendering thread.
			 */
			void harvest (uint32_t frameIndex);

			/** @brief Folds a report's valid entries into the window, under the census's mutex. Any thread. */
			void accumulateWindow (const OverflowCensusReport & report);

			/** @brief Zeroes the window and opens it after the last prepared frame, which it returns. Any thread (the console). */
			uint64_t resetWindow ();

			/** @brief A consistent copy of the last report, the window and the self-test verdict. Any thread. */
			[[nodiscard]]
			OverflowCensusSnapshot snapshot () const;

			/**
			 * @brief Requests the self-test and waits for the verdict of the frame that counts it, for at most the time-out.
			 * @return the verdict; all zeros (ran false) when not created or when no frame counted it in time (the request
			 * is then withdrawn). Not on the rendering thread, which it waits for.
			 */
			OverflowCensusSelfTest runSelfTest (std::chrono::milliseconds timeout);

			/** @brief Counts from the next prepared frame on; the owner writes it (settings, console). */
			std::atomic_bool armed{false};

		private:

			/** @brief What a slot recorded of one channel. */
			struct RecordedChannel
			{
				OverflowCensusName name{};
				uint32_t expectedTexels{0};
			};

			/** @brief The per-frame-in-flight part: the counters, their read-back and what was recorded. */
			struct Slot
			{
				std::unique_ptr< Vulkan::Buffer > counterBuffer;
				std::unique_ptr< Vulkan::Buffer > readbackBuffer;
				const void * mappedReadback{nullptr};
				std::array< std::unique_ptr< Vulkan::DescriptorSet >, OverflowCensusChannelCount > descriptorSets;
				std::array< RecordedChannel, OverflowCensusChannelCount > channels{};
				uint64_t frame{0};
				uint64_t selfTestTicket{0};
				uint32_t channelCount{0};
				uint32_t selfTestIndex{NoSelfTestChannel};
				bool toneMapperRan{false};
				bool counted{false};
				bool pending{false};
			};

			/** @brief An image gathered for this frame's batch. */
			struct Candidate
			{
				OverflowCensusName name{};
				const Vulkan::TextureInterface * texture{nullptr};
				/* Without a texture: the view with the census sampler, in that layout. */
				const Vulkan::ImageView * view{nullptr};
				VkImageLayout layout{VK_IMAGE_LAYOUT_UNDEFINED};
				uint32_t width{0};
				uint32_t height{0};
				uint32_t layers{1};
				uint32_t tile{0};
				uint32_t border{0};
				uint32_t expectedTexels{0};
				bool array{false};
				bool selfTest{false};
			};

			using Candidates = Base::StaticVector< Candidate, OverflowCensusChannelCount >;

			/** @brief A noted radiance target. */
			struct NotedTarget
			{
				OverflowCensusName name{};
				const Vulkan::TextureInterface * texture{nullptr};
			};

			/** @brief The set layout, the pipeline layout, both programs and the sampler. */
			bool createPipelines (Renderer & renderer);

			/** @brief The pool and one slot per frame in flight, its buffers mapped and its sets pointing at their regions. */
			bool createSlots (uint32_t framesInFlight);

			/** @brief The self-test image uploaded (the device waited for), then its view. */
			bool createSelfTestImage (Renderer & renderer);

			/** @brief The images to count this frame, in channel order. */
			[[nodiscard]]
			Candidates gatherChannels (const Vulkan::TextureInterface * sceneColour, const Vulkan::TextureInterface * toneMapInput, const std::optional< IrradianceProbeVolume::CensusView > & probeView);

			/** @brief Adds a texture channel when it can be counted and fits; traces a rejection or a lost channel once. */
			void gatherTexture (Candidates & candidates, uint32_t capacity, const OverflowCensusName & name, const Vulkan::TextureInterface * texture);

			/** @brief Records the clear, the dispatches and the copy into the slot; the channel count recorded. */
			uint32_t recordChannels (const Vulkan::CommandBuffer & commandBuffer, Slot & slot, const Candidates & candidates);

			/** @brief Points the channel's set at its image; false, with the Error once, when it cannot. */
			bool bindChannel (const Vulkan::DescriptorSet & set, const Candidate & candidate);

			/** @brief Under the mutex: the report stored and folded, the verdict stored; then the waiters woken and the traces. */
			void publishHarvest (const Slot & slot, const OverflowCensusReport & report, const std::optional< OverflowCensusChannel > & selfTestEntry);

			/** @brief accumulateWindow() with the mutex held. */
			void accumulateWindowLocked (const OverflowCensusReport & report) noexcept;

			/** @brief Counts one lost read-back. */
			void countStaleSlot ();

			std::shared_ptr< Vulkan::Device > m_device;
			std::vector< Slot > m_slots;
			std::shared_ptr< Vulkan::DescriptorSetLayout > m_descriptorSetLayout;
			std::shared_ptr< Vulkan::DescriptorPool > m_descriptorPool;
			std::shared_ptr< Vulkan::PipelineLayout > m_pipelineLayout;
			std::unique_ptr< Vulkan::ComputePipeline > m_pipeline2D;
			std::unique_ptr< Vulkan::ComputePipeline > m_pipelineArray;
			std::shared_ptr< Vulkan::Sampler > m_sampler;
			std::shared_ptr< Vulkan::Image > m_selfTestImage;
			std::shared_ptr< Vulkan::ImageView > m_selfTestImageView;
			uint64_t m_channelStride{0};
			std::array< NotedTarget, OverflowCensusChannelCount > m_notedTargets{};
			uint32_t m_notedCount{0};
			uint64_t m_currentFrame{0};
			uint64_t m_frameSelfTestTicket{0};
			mutable std::mutex m_mutex;
			std::condition_variable m_selfTestDone;
			OverflowCensusReport m_lastReport{};
			OverflowCensusWindow m_window{};
			OverflowCensusSelfTest m_selfTest{};
			std::atomic_uint64_t m_lastPreparedFrame{0};
			std::atomic_uint64_t m_requestedTicket{0};
			std::atomic_uint64_t m_ticketCounter{0};
			/* Written under the mutex by the rendering thread, which alone reads it outside. */
			uint64_t m_completedTicket{0};
			std::atomic_bool m_created{false};
			bool m_armedThisFrame{false};
			bool m_capacityLatch{false};
			bool m_rejectionLatch{false};
			bool m_invalidLatch{false};
	};
}
