#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include <volk.h>

#include "Base/Time/Statistics.hpp"
#include "Graphics/FrameDiagnostics.hpp"
#include "Graphics/PathDebugOverlay.hpp"
#include "Graphics/PostProcessStack.hpp"
#include "Graphics/SceneRenderTarget.hpp"
#include "Graphics/SelectionOutline.hpp"
#include "Graphics/SkyStarField.hpp"
#include "Graphics/Renderer.hpp"

/* Only the renderer's part files include this header: what the frame code keeps between two frames. */

namespace Ovl::Graphics
{
	/**
	 * @brief The state of the frame loop: the shutdown and give-up flags, the acquired image, the limiter and budget
	 * clocks, the frame statistics, the swap-chain recovery, the wait lists of the submission, the published diagnostics,
	 * the pre-exposure and the temporal discontinuities.
	 * @note Rendering thread, except the atomics and what a lock guards (read from any thread).
	 */
	struct Renderer::FrameState
	{
		/** @brief The frame slots whose sky results are kept. */
		static constexpr uint32_t SkyPassSlots{5};

		/* Frame loop. */
		std::atomic_bool shutdownRequested{false};
		std::atomic_bool gaveUp{false};
		std::atomic_bool videoMemoryExhausted{false};
		std::atomic_bool failNextMainSubmission{false};
		std::atomic_uint64_t presentedFrames{0};
		std::atomic_uint64_t frameCounter{0};
		/* Held by the rendering thread from the end of a frame's recording (the caller's scene lock still held) until its
		 * submission returned: waitForFramesInFlight() sees every recorded frame submitted. */
		mutable std::mutex submissionLock;
		/* The timeline value of the last frame's main submission on the graphics queue (0 before the first); written under
		 * the submission lock. The queue's timeline reaching it means every earlier frame is done too. */
		std::atomic_uint64_t lastFrameValue{0};
		std::chrono::steady_clock::time_point limiterFrameStart{};
		std::chrono::steady_clock::time_point lastBudgetCheck{};
		mutable std::mutex frameStatisticsLock;
		Base::Time::Statistics::RealTime<> frameStatistics{60};
		SwapChainRetry swapChainRetry;
		std::function< bool (bool full) > recreationOverride;
		std::vector< VkSemaphore > frameWaitSemaphores;
		std::vector< VkPipelineStageFlags > frameWaitStages;
		int64_t framePeriod{0};
		uint64_t overBudgetHeaps{0};
		uint32_t acquiredImageIndex{0};
		bool imageAcquired{false};
		bool frameStarted{false};
		/* The single-sampled scene target was told once (the frame was asked for multisampling). */
		bool singleSampledSceneTargetTold{false};
		/* Frame diagnostics, and the swap chain's width and height packed as the window packs them, read by captureFrames(). */
		mutable std::mutex diagnosticsLock;
		FrameDiagnostics frameDiagnostics;
		std::atomic_uint64_t swapChainExtent{0};
		/* Pre-exposure and temporal discontinuities. */
		TemporalDiscontinuity temporalDiscontinuity;
		std::atomic< float > latchedPreExposure{1.0F};
		float quantizedAutoPreExposure{0.0F};
		/** @brief The swap chain's pre-exposure before a camera that pins its exposure replaced it; NaN when none did. */
		float swapChainPreExposureBeforeCamera{std::numeric_limits< float >::quiet_NaN()};
		/* The scene in the frame: the skinning cursor it publishes, the selection outline (made at the first frame with
		 * a scene), the waits of the first texture target and the one-time notes about the passes this build lacks. */
		uint64_t skinningFrameCounter{0};
		/* The jittered frames so far: the next offset of the jitter's cycle. */
		uint64_t jitterCounter{0};
		std::unique_ptr< SelectionOutline > selectionOutline;
		/* Held while the rendering thread replaces the batch builder and while the console reads its counts. */
		mutable std::mutex mdiBatchBuilderLock;
		/* The scene's debug paths, drawn over the frame (made at the first frame with a scene). */
		std::unique_ptr< PathDebugOverlay > pathDebugOverlay;
		std::vector< VkSemaphore > offscreenWaitSemaphores;
		std::vector< VkPipelineStageFlags > offscreenWaitStages;
		/* The sky pass: per frame slot, its command buffer (made at first use), the atmosphere it submitted and the star
		 * field it used; the note about a device without bindless textures, given once. */
		std::array< std::shared_ptr< Vulkan::CommandBuffer >, SkyPassSlots > skyCommandBuffers{};
		std::array< std::shared_ptr< SkyAtmosphere >, SkyPassSlots > frameSkyAtmospheres{};
		std::array< SkyStarField, SkyPassSlots > frameStarFields{};
		bool skyAdoptionAbsenceTraced{false};
		/* The post-processed frame: the scene target's clear values, and per frame slot the direct-effect list its final
		 * pass draws, kept until the slot retires. */
		SceneRenderTarget::ClearPalette sceneClearPalette{defaultSceneClearPalette()};
		std::array< std::shared_ptr< const FinalPassEffects >, MaxFrames > finalPassEffects{};
		/* The frame that takes the internal path for the deferred resolve alone (more point and spot lights than the
		 * forward passes take, nothing post-processed) runs this stack, which never holds an effect; whether the scene
		 * target was made for such a frame (a frame of the other kind makes it again). */
		PostProcessStack lightResolveStack;
		bool sceneTargetForLightResolve{false};

		/** @brief Colour (0, 0, 0, 1), no normal, material properties (0, 1, 240/255, 1), nothing else, depth 1 and stencil 0. */
		[[nodiscard]]
		static SceneRenderTarget::ClearPalette
		defaultSceneClearPalette () noexcept
		{
			SceneRenderTarget::ClearPalette palette{};
			palette.color.color = {{0.0F, 0.0F, 0.0F, 1.0F}};
			palette.materialProperties.color = {{0.0F, 1.0F, 240.0F / 255.0F, 1.0F}};
			palette.depthStencil.depthStencil = {1.0F, 0};

			return palette;
		}
	};
}
