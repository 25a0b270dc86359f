#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Base/ClassIdentity.hpp"
#include "Base/ExactKey.hpp"
#include "Base/ObservableTrait.hpp"
#include "Base/ObserverTrait.hpp"
#include "Base/Math/Vector.hpp"
#include "Base/StaticVector.hpp"
#include "Base/Time/Statistics.hpp"
#include "Console/ControllableTrait.hpp"
#include "Graphics/FrameCapture.hpp"
#include "Graphics/PostProcessRecords.hpp"
#include "Graphics/RendererFrameScope.hpp"
#include "ServiceInterface.hpp"
#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/SubmissionPoint.hpp"
#include "Vulkan/TransferManager.hpp"

namespace Json
{
	class Value;
}

namespace Ovl
{
	class PrimaryServices;
	class Settings;
	class Window;

	namespace Overlay
	{
		class Manager;
	}

	namespace Resources
	{
		class Manager;
	}

	namespace Scenes
	{
		class BindlessTextureSet;
		class Scene;
		struct SkyState;

		namespace Component
		{
			class Camera;
		}

		namespace Editor
		{
			class Manager;
		}
	}

	namespace Tessaline
	{
		class Program;
		class ShaderManager;
	}

	namespace Vulkan
	{
		class AccelerationStructureBuilder;
		class Buffer;
		class CommandBuffer;
		class DescriptorPool;
		class DescriptorSet;
		class DescriptorSetLayout;
		class Device;
		class Framebuffer;
		class GPUProfiler;
		class GraphicsPipeline;
		class Image;
		class Instance;
		class Queue;
		class RenderPass;
		class Sampler;
		class SwapChain;

		namespace Sync
		{
			class Semaphore;
		}
	}
}

namespace Ovl::Graphics
{
	namespace RenderTarget
	{
		class Abstract;
	}

	namespace Geometry
	{
		class Interface;
	}

	namespace MDI
	{
		class BatchBuilder;
	}

	class BindlessTextureManager;
	class ExternalInput;
	struct FrameDiagnostics;
	class IrradianceProbeVolume;
	class DeferredLightResolve;
	class DirectPostProcessEffect;
	class GrabPass;

	namespace Effects::Camera
	{
		class ToneMapping;
	}

	class PostProcessor;
	class PostProcessStack;
	class Recorder;
	class SceneRenderTarget;
	class SelectionOutline;
	class SharedUBOManager;
	class SkinnedGeometryProcessor;
	class TextureCache;
	class TextureCompressor;
	class VertexBufferFormatManager;
	class VideoMemoryUpdateQueues;
	class DummyColorProjectionTexture;
	class GraphicsPipelineCache;
	class ProgramCache;
	class SamplerCache;
	class StoredPipelineCache;
	class DummyShadowTexture;
	class IBLTexture;
	class LTCTexture;

	namespace Compute
	{
		class IBLBaker;
	}

	namespace MDI
	{
		class BatchBuilder;
	}

	namespace Material
	{
		class Interface;
		class SkyAtmosphereResource;
	}

	class SkyAtmosphere;
	class StarCatalogueResource;
	struct SkyStarField;

	namespace TextureResource
	{
		class TextureCubemap;
	}

	/**
	 * @brief The rendering service: owns the graphics device handle, the GPU-side services the engine draws with
	 * (transfer and layout managers, shader manager, shared uniform buffers, bindless textures, vertex formats), the
	 * descriptor pool, the swap chain, the per-image frame scopes and present semaphores, the program, pipeline and
	 * sampler caches, the pipeline cache stored between runs and the queues of video-memory updates.
	 * @note Built, started and stopped on the main thread before the rendering thread starts and after it stopped. The
	 * accessors are plain references for the objects that draw; what they give is valid while the renderer is usable.
	 * Its console object "RendererService" (attached under "Core") holds the capture, self-test, switch and diagnostics
	 * commands (Renderer.Console*.cpp); they run on the console's thread while the rendering thread goes on.
	 */
	class Renderer final : public ServiceInterface, public Console::ControllableTrait, public Base::ObservableTrait, public Base::ObserverTrait
	{
		public:

			/** @brief The class identifier, also the trace tag and the console object name. */
			OVL_DECLARE_CLASS_IDENTITY("RendererService");
			static constexpr auto TracerTag{ClassId};

			/** @brief The setting of the frame-rate limit (frames per second, 0 = none). */
			static constexpr auto FrameRateLimitKey{"Core/Video/FrameRateLimit"};

			/** @brief The setting that asks for multi-draw-indirect batching. */
			static constexpr auto MDIEnabledKey{"Core/Graphics/MDI/Enabled"};

			/** @brief How long the console's "screenshot" waits for its frame. */
			static constexpr std::chrono::milliseconds ScreenshotTimeout{5000};

			/** @brief The most frames "triggerRenderDocCapture" accepts. */
			static constexpr int32_t MaxRenderDocFrames{100};

			/** @brief The most allocation groups "getGPUMemory" lists, and the most textures and materials of "getTextureMemory". */
			static constexpr int32_t MaxGPUMemoryGroups{1000};
			static constexpr int32_t MaxTextureMemoryEntries{10000};

			/** @brief The highest "-N" suffix a report of the console takes before it gives up. */
			static constexpr uint32_t MaxReportSuffix{999};

			/** @brief The most swap-chain images (and frames in flight) the renderer handles. */
			static constexpr uint32_t MaxFrames{5};

			/**
			 * @brief The projection jitter's cycle, in pixels: the points 1 to 8 of the Halton sequence in bases 2 and 3, each
			 * minus 0.5. A jittered frame takes the next one, as a translation of 2 × offset / extent in device coordinates.
			 */
			static constexpr std::array< std::array< float, 2 >, 8 > HaltonJitterSequence{{
				{0.0F, -1.0F / 6.0F}, {-0.25F, 1.0F / 6.0F}, {0.25F, -7.0F / 18.0F}, {-0.375F, -1.0F / 18.0F},
				{0.125F, 5.0F / 18.0F}, {-0.125F, -5.0F / 18.0F}, {0.375F, 1.0F / 18.0F}, {-0.4375F, 7.0F / 18.0F}
			}};

			/** @brief The deferred destructor's frame count until the rendering system exists. */
			static constexpr uint32_t InitialFrameDelay{5};

			/** @brief Notification code: the rendering system was recreated (the window surface changed). Empty payload. */
			static constexpr int32_t RenderingSystemRecreated{0};

			/** @brief How long a frame slot's fence and an image acquisition may take before the frame is given up. */
			static constexpr uint64_t FrameTimeout{60'000'000'000ULL};

			/** @brief The failed recreations of a degraded swap chain after which the renderer gives up. */
			static constexpr uint32_t MaxSwapChainRetries{30};

			/** @brief The pause between two recreation attempts of a degraded swap chain. */
			static constexpr std::chrono::nanoseconds SwapChainRetryInterval{100'000'000};

			/** @brief An out-of-memory event this recent makes a final recreation failure an exhaustion of the video memory. */
			static constexpr std::chrono::nanoseconds RecentOutOfMemory{30'000'000'000LL};

			/** @brief The shortest interval between two evaluations of the video-memory budgets. */
			static constexpr std::chrono::nanoseconds MemoryBudgetInterval{2'000'000'000LL};

			/**
			 * @brief The part of the frame-rate limiter's wait spent yielding rather than sleeping: above the usual wake-up
			 * latency of an absolute sleep (the thread's timer slack and the scheduler), short enough to cost little CPU.
			 */
			static constexpr std::chrono::nanoseconds LimiterSpinTime{100'000};

			/** @brief What the frame-rate limiter does with the time a frame has left. */
			struct LimiterPlan
			{
				/** @brief How long to sleep first (0: no sleep). */
				std::chrono::nanoseconds sleep{0};
				/** @brief Whether to yield until the period is over after the sleep. */
				bool yield{false};
			};

			/**
			 * @brief Counts the failed recreations of a degraded swap chain and says when to report them and when to give up.
			 * @note Rendering thread; a plain value the tests drive with their own time.
			 */
			class SwapChainRetry final
			{
				public:

					/** @brief What a failed attempt leads to. */
					enum class Verdict : uint8_t
					{
						/** @brief Try again after the interval. */
						Retry,
						/** @brief The renderer gives up. */
						GiveUp,
						/** @brief The renderer gives up: the video memory is exhausted. */
						GiveUpOnVideoMemory
					};

					/** @brief Whether an attempt may run now: none failed yet, or the interval passed since the last failure. */
					[[nodiscard]]
					bool due (std::chrono::steady_clock::time_point now) const noexcept;

					/**
					 * @brief Counts a failed attempt; lastOutOfMemory is the device's last out-of-memory event (the epoch when none).
					 * Traces the Error of attempts 1, 10 and 20, and the Fatal of the last one.
					 */
					Verdict recordFailure (std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point lastOutOfMemory) noexcept;

					/** @brief A recreation gave a ready chain: traces how many attempts had failed (when any) and starts over. */
					void recordSuccess () noexcept;

					[[nodiscard]]
					uint32_t attempts () const noexcept { return m_attempts; }

					[[nodiscard]]
					bool recentOutOfMemory () const noexcept { return m_recentOutOfMemory; }

				private:

					std::chrono::steady_clock::time_point m_lastAttempt{};
					uint32_t m_attempts{0};
					bool m_recentOutOfMemory{false};
			};

			/**
			 * @brief Builds every owned service; creates no GPU object. The references must outlive the renderer.
			 * Main thread.
			 */
			Renderer (PrimaryServices & primaryServices, Resources::Manager & resourceManager, Vulkan::Instance & vulkanInstance, Window & window) noexcept;

			Renderer (const Renderer & copy) = delete;
			Renderer (Renderer && other) = delete;
			Renderer & operator= (const Renderer & copy) = delete;
			Renderer & operator= (Renderer && other) = delete;

			~Renderer () override;

			/** @brief The graphics device; null before the start-up obtained it and after the stop. */
			[[nodiscard]]
			const std::shared_ptr< Vulkan::Device > & device () const noexcept { return m_device; }

			/** @brief The queue frames are submitted to; null before the start-up. */
			[[nodiscard]]
			Vulkan::Queue * graphicsQueue () const noexcept { return m_graphicsQueue; }

			[[nodiscard]]
			PrimaryServices & primaryServices () const noexcept { return m_primaryServices; }

			[[nodiscard]]
			Resources::Manager & resourceManager () const noexcept { return m_resourceManager; }

			[[nodiscard]]
			Vulkan::Instance & vulkanInstance () const noexcept { return m_vulkanInstance; }

			[[nodiscard]]
			Window & window () const noexcept { return m_window; }

			[[nodiscard]]
			Vulkan::TransferManager & transferManager () noexcept { return m_transferManager; }

			[[nodiscard]]
			Vulkan::LayoutManager & layoutManager () noexcept { return m_layoutManager; }

			[[nodiscard]]
			Tessaline::ShaderManager & shaderManager () noexcept { return *m_shaderManager; }

			[[nodiscard]]
			SharedUBOManager & sharedUBOManager () noexcept { return *m_sharedUBOManager; }

			[[nodiscard]]
			VertexBufferFormatManager & vertexBufferFormatManager () noexcept { return *m_vertexBufferFormatManager; }

			/** @brief The block compressor of textures; check usable() before compressing (its start may have failed). */
			[[nodiscard]]
			const TextureCompressor & textureCompressor () const noexcept { return *m_textureCompressor; }

			/** @brief The disk cache of compressed chains (off when not started or switched off by the settings). */
			[[nodiscard]]
			const TextureCache & textureCache () const noexcept { return *m_textureCache; }

			/** @brief The camera input for a host; usable when the capture is enabled ("Core/Video/Capture/Enable"). Main thread. */
			[[nodiscard]]
			ExternalInput & externalInput () noexcept { return *m_externalInput; }

			/** @brief The video recorder; usable when video recording is enabled ("Core/Reelwright/EnableVideo"). */
			[[nodiscard]]
			Recorder & recorder () noexcept { return *m_recorder; }

			/** @brief The post-processing service (usable once started). Rendering thread, except its enabled switch. */
			[[nodiscard]]
			PostProcessor & postProcessor () noexcept { return *m_postProcessor; }

			[[nodiscard]]
			const PostProcessor & postProcessor () const noexcept { return *m_postProcessor; }

			/** @brief The renderer's own grab pass (colour with its mip chain and depth) for the transmissive materials; null until made. */
			[[nodiscard]]
			const std::shared_ptr< GrabPass > & grabPass () const noexcept { return m_grabPass; }

			/**
			 * @brief Makes the renderer's grab pass anew for the current colour source (the scene target when there is one,
			 * else the swap chain), the old one retired behind the frames in flight. @return false (traced) when it cannot be
			 * made; the transmissive materials then sample nothing behind them. Rendering thread, or the main thread at start-up.
			 */
			bool refreshGrabPass ();

			[[nodiscard]]
			Vulkan::DeferredDestructor & deferredDestructor () noexcept { return m_deferredDestructor; }

			/**
			 * @brief The completion point of the frames recorded so far (a frame being submitted included, waited for): once
			 * it is reached, the objects those frames used may go. A null queue or the value 0 when no frame was submitted.
			 * Any thread; the rendering thread only outside a frame's submission (it would wait for its own).
			 */
			[[nodiscard]]
			Vulkan::SubmissionPoint framesInFlightPoint () const;

			/**
			 * @brief Blocks until the point (of framesInFlightPoint()) is reached, holding no lock of the device's queues: other
			 * threads submit meanwhile. Returns at once for an empty point, without a device or once the device is lost. Any thread.
			 */
			void waitForFrames (const Vulkan::SubmissionPoint & point) const;

			/**
			 * @brief Blocks until every frame recorded so far was submitted and its GPU work is done: waitForFrames() of
			 * framesInFlightPoint(). The other work of the device may still run. Any thread; the rendering thread only
			 * outside a frame's submission (while it prepares one, it waits for those before).
			 */
			void waitForFramesInFlight () const;

			/**
			 * @brief Blocks until every frame recorded so far and every upload published so far are done, holding no lock of
			 * the device's queues (other threads submit meanwhile): what is waited for before freeing at once GPU objects
			 * that frames or their uploads may still use. Any thread; the rendering thread only outside a frame's submission.
			 */
			void waitForFramesAndUploads () const;

			/**
			 * @brief waitForFramesAndUploads(), then the idle of the rendering queue, which only the presentations of those
			 * frames still occupy (no timeline tells their end): before the swap chain and the frame slots are made again.
			 * Every submission waits only for that short idle. Any thread; the rendering thread only outside a frame's submission.
			 */
			void waitForRenderingIdle () const;

			/**
			 * @brief Blocks until the device is idle (every queue's work done), every submission held meanwhile: for the final
			 * stop only. Without a device, or once it is lost, it returns at once. Any thread but the rendering thread.
			 */
			void waitForDeviceIdle () const;

			/** @brief The general descriptor pool; null before the start-up. */
			[[nodiscard]]
			const std::shared_ptr< Vulkan::DescriptorPool > & descriptorPool () const noexcept { return m_descriptorPool; }

			/** @brief The swap chain; null before the start-up and after the stop. */
			[[nodiscard]]
			const std::shared_ptr< Vulkan::SwapChain > & swapChain () const noexcept { return m_swapChain; }

			/** @brief The target the frame is composed in (the swap chain); null when it does not exist. */
			[[nodiscard]]
			std::shared_ptr< RenderTarget::Abstract > mainRenderTarget () const noexcept;

			/** @brief The framebuffer of the pass that ends the frame (the swap chain's post-process pass of its current image), which the overlay draws in; null without a swap chain. */
			[[nodiscard]]
			const Vulkan::Framebuffer * overlayFramebuffer () const noexcept;

			/** @brief The colour image of the swap chain's current image; empty without a swap chain. */
			[[nodiscard]]
			std::shared_ptr< Vulkan::Image > currentSwapChainColorImage () const noexcept;

			/** @brief The depth-stencil image of the swap chain's current image; empty without a swap chain or depth. */
			[[nodiscard]]
			std::shared_ptr< Vulkan::Image > currentSwapChainDepthStencilImage () const noexcept;

			/** @brief The swap chain's colour format; undefined without a swap chain. */
			[[nodiscard]]
			VkFormat swapChainColorFormat () const noexcept;

			/** @brief The swap chain's depth-stencil format; undefined without a swap chain. */
			[[nodiscard]]
			VkFormat swapChainDepthStencilFormat () const noexcept;

			/** @brief The layout the frame leaves the swap-chain image in: colour-attachment-optimal window-less, else present-source. */
			[[nodiscard]]
			VkImageLayout swapChainFinalColorLayout () const noexcept;

			/**
			 * @brief Marks the swap chain Degraded so that the frame loop recreates it (a resize, a changed surface); nothing
			 * without a swap chain. Any thread between the start-up and the stop (the chain is made and dropped on the main thread).
			 */
			void setSwapChainDegraded () noexcept;

			/**
			 * @brief A one-shot switch: the main submission of the next rendered frame fails (traced), and the frame takes
			 * the failed-submission path (its image given back, the swap chain recreated). Any thread.
			 */
			void failNextMainSubmission () noexcept;

			/** @brief How many frames may be in flight: the swap-chain image count once the rendering system exists, else 1. Any thread. */
			[[nodiscard]]
			uint32_t framesInFlight () const noexcept { return m_framesInFlight.load(std::memory_order_acquire); }

			/** @brief The frame slot being recorded, 0 to framesInFlight() - 1. */
			[[nodiscard]]
			uint32_t currentFrameIndex () const noexcept { return m_currentFrameIndex.load(std::memory_order_acquire); }

			/** @brief Whether the run has no window ("-W" / "--window-less"): the swap chain is an offscreen ring. */
			[[nodiscard]]
			bool isWindowless () const noexcept { return m_windowless; }

			/** @brief The present-ready semaphore of a swap-chain image; null past the image count. Rendering thread. */
			[[nodiscard]]
			Vulkan::Sync::Semaphore * presentSemaphore (uint32_t imageIndex) const noexcept;

			/**
			 * @brief Sizes the rendering system for a swap chain of imageCount images: the deferred destructor's frame
			 * count and one present semaphore per image. A count of 0 or above MaxFrames is refused (traced). Main thread
			 * at start-up, rendering thread when the swap chain is recreated with another count.
			 */
			bool createRenderingSystem (uint32_t imageCount) noexcept;

			/* The scene render target of the internal path. */

			/** @brief What post-processing reads from the scene: the attachments the scene render target is made with (the post-processor's flags). */
			using PostProcessRequirements = Graphics::PostProcessRequirements;

			/** @brief The name of the scene render target. */
			static constexpr auto SceneRenderTargetName{"SceneRenderTarget"};

			/** @brief The setting of the scene render target's view distance. */
			static constexpr auto ViewDistanceKey{"Core/Graphics/ViewDistance"};

			static constexpr float DefaultViewDistance{10000.0F};

			/** @brief The requirements the next scene render target is made for. Rendering thread. */
			void setPostProcessRequirements (const PostProcessRequirements & requirements) noexcept;

			[[nodiscard]]
			const PostProcessRequirements & postProcessRequirements () const noexcept;

			/** @brief Whether the frame renders into the scene render target and post-processes it. Rendering thread. */
			void setInternalPathInUse (bool state) noexcept { m_internalPathInUse.store(state, std::memory_order_release); }

			[[nodiscard]]
			bool isInternalPathInUse () const noexcept { return m_internalPathInUse.load(std::memory_order_acquire); }

			/**
			 * @brief Retires the scene render target (destroyed once the frames that may use it retired), then, when the
			 * internal path is in use, makes a new one of the swap-chain size with the attachments the requirements ask for,
			 * sharing the swap chain's view matrices. @return false (traced) when the new target cannot be made; the frame
			 * then renders directly. Rendering thread.
			 */
			bool recreateSceneTarget ();

			/** @brief Hands the scene render target to the deferred destructor; nothing without one. Rendering thread. */
			void retireSceneTarget () noexcept;

			/** @brief The scene render target; null unless the internal path made one. */
			[[nodiscard]]
			const std::shared_ptr< SceneRenderTarget > & sceneRenderTarget () const noexcept { return m_sceneRenderTarget; }

			/** @brief The scene target's colour image, else the swap chain's current one; empty without both. */
			[[nodiscard]]
			std::shared_ptr< Vulkan::Image > currentSceneColorImage () const noexcept;

			/** @brief The scene target's depth image, else the swap chain's current depth-stencil image; empty without both. */
			[[nodiscard]]
			std::shared_ptr< Vulkan::Image > currentSceneDepthImage () const noexcept;

			/** @brief The scene target's attachments; empty without a scene target or without that attachment. */
			[[nodiscard]]
			std::shared_ptr< Vulkan::Image > currentSceneNormalsImage () const noexcept;

			[[nodiscard]]
			std::shared_ptr< Vulkan::Image > currentSceneMaterialPropertiesImage () const noexcept;

			[[nodiscard]]
			std::shared_ptr< Vulkan::Image > currentSceneAlbedoImage () const noexcept;

			[[nodiscard]]
			std::shared_ptr< Vulkan::Image > currentSceneVelocityImage () const noexcept;

			[[nodiscard]]
			std::shared_ptr< Vulkan::Image > currentSceneReactiveImage () const noexcept;

			/* Pre-exposure and temporal discontinuities. */

			/**
			 * @brief The automatic pre-exposure for a metered exposure: quantized (0 = none held) becomes the nearest power
			 * of two when none is held or the exposure drifted more than one stop from it, and is returned.
			 */
			static float quantizeAutoPreExposure (float exposure, float & quantized) noexcept;

			/**
			 * @brief Latches the frame's pre-exposure: with the active stack's camera tone mapper, the override when set, else
			 * its display exposure (in powers of two under automatic metering); without one, the exposure a camera pins, else 1.
			 * The stack is null when the frame is not post-processed. Rendering thread.
			 */
			void latchPreExposure (const Scenes::Scene * scene, const PostProcessStack * activeStack);

			/** @brief The pre-exposure with a camera tone mapper: the override when above 0, else its display exposure. */
			void latchToneMappedPreExposure (const Effects::Camera::ToneMapping & toneMapping, const Scenes::Component::Camera * camera);

			/** @brief Stores the frame's pre-exposure for the chain and the views; replacesSwapChainScale false gives the swap chain its own scale back. */
			void applyPreExposure (float exposure, bool replacesSwapChainScale);

			/** @brief The pre-exposure latched for the frame being recorded; 1 when nothing sets one. Any thread. */
			[[nodiscard]]
			float latchedPreExposure () const noexcept;

			/**
			 * @brief Flags the frames after a change of what temporal effects accumulate: a new scene or a new temporal
			 * epoch flags WindowFrames frames, the first included; a request (a new sky environment) restarts the window.
			 * @note latch() on the rendering thread; request() from any thread.
			 */
			class TemporalDiscontinuity final
			{
				public:

					/** @brief The frames one discontinuity flags. */
					static constexpr int32_t WindowFrames{25};

					/** @brief Asks the next latch to restart the window. */
					void request () noexcept { m_requested.store(true, std::memory_order_release); }

					/** @brief Whether the frame of this scene and epoch is flagged; without a scene nothing is, and the state resets. */
					bool latch (const std::shared_ptr< Scenes::Scene > & scene, uint64_t epoch) noexcept;

					/** @brief The last latch's answer. */
					[[nodiscard]]
					bool flagged () const noexcept { return m_flagged; }

				private:

					std::weak_ptr< Scenes::Scene > m_scene;
					uint64_t m_epoch{0};
					int32_t m_framesLeft{0};
					std::atomic_bool m_requested{false};
					bool m_flagged{false};
			};

			[[nodiscard]]
			TemporalDiscontinuity & temporalDiscontinuity () noexcept;

			/* The sky pass (Renderer.FrameSky.cpp). */

			/** @brief What the sky pass draws from: a dynamic sky's atmosphere, its material (the grading) and its star catalogue (each may be null). */
			struct SkyPassSource
			{
				std::shared_ptr< SkyAtmosphere > atmosphere;
				std::shared_ptr< const Material::SkyAtmosphereResource > material;
				std::shared_ptr< const StarCatalogueResource > catalogue;
			};

			/** @brief What the scene's sky calls for in the chain: a physical sky (a created atmosphere), and whether it draws a star catalogue. */
			struct SceneSky
			{
				bool physical{false};
				bool drawsStars{false};
			};

			/** @brief The scene's sky as its render-state slot read this frame shows it. Rendering thread. */
			[[nodiscard]]
			static SceneSky sceneSkyOf (const Scenes::Scene & scene) noexcept;

			/**
			 * @brief Records and submits the sky's passes of the scope's frame slot in a command buffer of their own (the
			 * sky view and frame texture, the aerial perspective, one stage of the environment lighting), before the
			 * frame's own submission on the same queue. Without a created atmosphere only the slot is cleared. A failure
			 * is traced and the frame goes on without its sky. Rendering thread.
			 * @param state The sky the scene's clock published for the frame (an invalid state keeps the default sky).
			 * @param readSlot The render-state slot of the frame's view matrices.
			 * @param textures The scene's bindless texture set, which adopts a large change of the sky at once; may be null.
			 */
			void renderSkyAtmosphere (RendererFrameScope & scope, const SkyPassSource & sky, const Scenes::SkyState & state, uint32_t readSlot, Scenes::BindlessTextureSet * textures);

			/** @brief The atmosphere whose passes were submitted for the current frame slot; null when none was. Rendering thread. */
			[[nodiscard]]
			std::shared_ptr< SkyAtmosphere > frameSkyAtmosphere () const noexcept;

			/** @brief The star field of the current frame slot; null when it has no catalogue. Rendering thread. */
			[[nodiscard]]
			const SkyStarField * frameStarField () const noexcept;

			/* Start-up switches, read from the settings at start-up. Any thread. */

			/** @brief Whether the pre-translucency part of the post-processing chain may run before the translucent objects. */
			[[nodiscard]]
			bool cutFrameAroundTranslucency () const noexcept { return m_cutFrameAroundTranslucency.load(std::memory_order_acquire); }

			/** @brief Whether the deferred punctual-light path of the scene pass is allowed. */
			[[nodiscard]]
			bool deferredPunctualLightsEnabled () const noexcept { return m_deferredPunctualLights.load(std::memory_order_acquire); }

			/** @brief Allows or forbids the deferred punctual-light path (console). */
			void enableDeferredPunctualLights (bool state) noexcept { m_deferredPunctualLights.store(state, std::memory_order_release); }

			/** @brief The fixed pre-exposure; 0 when the exposure is not overridden. */
			[[nodiscard]]
			float preExposureOverride () const noexcept { return m_preExposureOverride.load(std::memory_order_acquire); }

			/** @brief A pre-exposure override as stored: the value when finite and above 0, else 0 (no override). */
			[[nodiscard]]
			static float sanitizePreExposureOverride (float value) noexcept;

			[[nodiscard]]
			bool depthOfFieldEnabled () const noexcept { return m_depthOfField.load(std::memory_order_acquire); }

			[[nodiscard]]
			bool motionBlurEnabled () const noexcept { return m_motionBlur.load(std::memory_order_acquire); }

			[[nodiscard]]
			bool shadowMappingEnabled () const noexcept { return m_shadowMapping.load(std::memory_order_acquire); }

			/** @brief Whether multi-draw-indirect batching runs; switched off at start-up when it cannot. */
			[[nodiscard]]
			bool isMDIEnabled () const noexcept { return m_mdiEnabled.load(std::memory_order_acquire); }

			/**
			 * @brief The multi-draw-indirect batch builder; null unless "Core/Graphics/MDI/Enabled" is on and the device
			 * can run multi-draw programs (made at start-up with one slot per frame scope). Rendering thread.
			 */
			[[nodiscard]]
			Graphics::MDI::BatchBuilder * mdiBatchBuilder () const noexcept { return m_mdiBatchBuilder.get(); }

			/**
			 * @brief Switches the display of tangent spaces; switching on is refused (Warning, false, the switch unchanged)
			 * when the device does not enable the geometry shader stage. Main thread (console).
			 */
			bool enableTBNSpaceRendering (bool state) noexcept;

			/** @brief Whether tangent spaces are displayed. Any thread. */
			[[nodiscard]]
			bool isTBNSpaceRenderingEnabled () const noexcept { return m_tbnSpaceRendering.load(std::memory_order_acquire); }

			/** @brief Whether a device exists and enables the geometry shader stage the tangent-space display needs. */
			[[nodiscard]]
			bool isTBNSpaceRenderingAvailable () const noexcept;

			/** @brief The GPU profiler; null unless "Core/Graphics/GPUProfiler/Enabled" is set and it could be made. */
			[[nodiscard]]
			Vulkan::GPUProfiler * gpuProfiler () const noexcept { return m_gpuProfiler.get(); }

			/**
			 * @brief Whether the frame recorded last bound a built top-level structure of its scene into its frame slot's
			 * ray-tracing set: the ray-traced effects can run. False before the first frame and without ray tracing. Any thread.
			 */
			[[nodiscard]]
			bool isRayTracingReady () const noexcept { return m_rayTracingReady.load(std::memory_order_acquire); }

			/**
			 * @brief The number of lights the frame recorded last wrote into its scene's ray-tracing light buffer (what the
			 * frame slot's ray-tracing set binds); 0 when that frame was not ray-tracing ready. Any thread.
			 */
			[[nodiscard]]
			uint32_t rtLightCount () const noexcept { return m_rtLightCount.load(std::memory_order_acquire); }

			/** @brief The acceleration-structure builder; null without ray tracing or when the lighting lane does not ask for it. */
			[[nodiscard]]
			Vulkan::AccelerationStructureBuilder * accelerationStructureBuilder () const noexcept { return m_accelerationStructureBuilder.get(); }

			/**
			 * @brief The compute pass that poses skinned meshes for the ray-traced effects; null without ray tracing, when
			 * the lighting lane does not ask for it, or when it could not be made (traced at start-up).
			 */
			[[nodiscard]]
			SkinnedGeometryProcessor * skinnedGeometryProcessor () const noexcept { return m_skinnedGeometryProcessor.get(); }

			/** @brief The irradiance probe volume; null without ray tracing, when the lighting lane does not ask for it, or when it could not be made (warned at start-up). */
			[[nodiscard]]
			IrradianceProbeVolume * irradianceProbeVolume () const noexcept { return m_irradianceProbeVolume.get(); }

			/** @brief The ray-tracing descriptor set of a frame slot; null without ray tracing or past the frame-scope count. */
			[[nodiscard]]
			Vulkan::DescriptorSet * rtDescriptorSet (uint32_t frameIndex) const noexcept { return frameIndex < m_rtDescriptorSets.size() ? m_rtDescriptorSets[frameIndex].get() : nullptr; }

			/** @brief The layout of the ray-tracing descriptor sets; null without ray tracing. */
			[[nodiscard]]
			const std::shared_ptr< Vulkan::DescriptorSetLayout > & rtDescriptorSetLayout () const noexcept { return m_rtDescriptorSetLayout; }

			/**
			 * @brief Makes the default resources through the resource manager, once, after the start-up succeeded. What cannot
			 * be made is traced and left out; the renderer runs without it. Main thread.
			 */
			void createDefaultResources (Resources::Manager & resourceManager);

			/** @brief Releases the default resources. Main thread, the GPU idle. */
			void clearDefaultResources () noexcept;

			/** @brief "+DefaultTextureCubemap" (opaque black), or null before the default resources or when it failed. */
			[[nodiscard]]
			const std::shared_ptr< TextureResource::TextureCubemap > & defaultTextureCubemap () const noexcept { return m_defaultTextureCubemap; }

			/** @brief The 2D or cube shadow placeholder (depth 1.0, every test passes), or null. */
			[[nodiscard]]
			const std::shared_ptr< DummyShadowTexture > & dummyShadowTexture (bool cubemap) const noexcept { return cubemap ? m_dummyShadowTextureCube : m_dummyShadowTexture2D; }

			/** @brief The 2D or cube colour-projection placeholder (opaque white), or null. */
			[[nodiscard]]
			const std::shared_ptr< DummyColorProjectionTexture > & dummyColorProjectionTexture (bool cubemap) const noexcept { return cubemap ? m_dummyColorProjectionCube : m_dummyColorProjection2D; }

			/** @brief The image-based-lighting baker, or null before the default resources (or below Vulkan 1.2). */
			[[nodiscard]]
			Compute::IBLBaker * iblBaker () const noexcept { return m_iblBaker.get(); }

			/**
			 * @brief The baked split-sum BRDF lookup table (also in bindless 2D slot 3), or null when it could not be made.
			 * Without a bindless table it is baked at the first call (a compute dispatch waited on the graphics queue);
			 * a failed bake is not tried again. Rendering thread.
			 */
			[[nodiscard]]
			const std::shared_ptr< IBLTexture > & brdfLut ();

			/** @brief The line lights' LTC lookup tables, or null when they could not be made. */
			[[nodiscard]]
			const std::shared_ptr< LTCTexture > & ltcTexture () const noexcept { return m_ltcTexture; }

			/* Frame scopes. */

			/** @brief Releases the per-frame state: the frame scopes and the present semaphores. The GPU must be idle. */
			void destroyRenderingSystem () noexcept;

			/** @brief The frame scope of a frame slot; null past the frame-scope count. Rendering thread. */
			[[nodiscard]]
			RendererFrameScope * frameScope (uint32_t frameIndex) noexcept;

			/** @brief The number of frame scopes: the swap-chain image count once the rendering system exists, else 0. */
			[[nodiscard]]
			uint32_t frameScopeCount () const noexcept { return static_cast< uint32_t >(m_frameScopes.size()); }

			/* Program, pipeline and sampler caches. Any thread: each cache has its own lock. */

			/** @brief Fills a sampler description; receives the settings and a description holding the defaults. */
			using SamplerFiller = std::function< void (Settings & settings, VkSamplerCreateInfo & createInfo) >;

			/** @brief The program stored under the key; empty when absent. */
			[[nodiscard]]
			std::shared_ptr< Tessaline::Program > findCachedProgram (const Base::ExactKey & key) const;

			/** @brief Stores a program; false (silently) when the pointer is empty or the key is taken (the stored program stays). */
			bool cacheProgram (const Base::ExactKey & key, const std::shared_ptr< Tessaline::Program > & program);

			/**
			 * @brief Finalises a configured pipeline for the framebuffer's render pass and the program's layout, or replaces
			 * the caller's pointer by the pipeline of identical state already built for that render pass. Entries of a render
			 * pass that was destroyed (a resize) are evicted with the programs finalised for it, never handed out again.
			 * @return false, with an Error, when the framebuffer has no created render pass or the finalisation fails; nothing is cached then.
			 */
			bool finalizeGraphicsPipeline (const Vulkan::Framebuffer & framebuffer, const std::shared_ptr< Tessaline::Program > & program, std::shared_ptr< Vulkan::GraphicsPipeline > & pipeline);

			/** @brief The same on the render target's framebuffer; false, with an Error, when the target has none. */
			bool finalizeGraphicsPipeline (const RenderTarget::Abstract & renderTarget, const std::shared_ptr< Tessaline::Program > & program, std::shared_ptr< Vulkan::GraphicsPipeline > & pipeline);

			/**
			 * @brief A sampler of the description the filler makes from the defaults; requests with equal descriptions share
			 * one sampler whatever their names. A chained structure must outlive the call (static storage).
			 * @return An empty pointer, with an Error, for an empty filler, a chained structure the cache cannot compare,
			 * no device, or a creation failure.
			 */
			[[nodiscard]]
			std::shared_ptr< Vulkan::Sampler > getSampler (const std::string & name, const SamplerFiller & filler);

			/** @brief Drops the pipelines (retired through the deferred destructor) and the programs of destroyed render passes. */
			void releaseStaleCacheEntries ();

			/** @brief Counts a program found in a renderable's or the renderer's cache (program generators call it). */
			void countProgramCacheHit () noexcept;

			[[nodiscard]]
			uint32_t programsCached () const noexcept;

			[[nodiscard]]
			uint32_t programCacheHits () const noexcept;

			[[nodiscard]]
			uint32_t pipelinesBuilt () const noexcept;

			[[nodiscard]]
			uint32_t pipelineCacheHits () const noexcept;

			/** @brief The entries of the three caches: programs, pipelines, samplers. */
			[[nodiscard]]
			std::array< size_t, 3 > cacheSizes () const;

			/* On-disk pipeline cache. Main thread. */

			/** @brief The folder of the stored pipeline cache ("pipeline-cache" in the cache directory). */
			[[nodiscard]]
			std::filesystem::path pipelineCacheDirectory () const;

			/** @brief How many starts restored the stored pipeline cache into the device. */
			[[nodiscard]]
			uint32_t pipelineCacheRestores () const noexcept;

			/** @brief Waits for a pipeline-cache restore that is still running. */
			void waitPipelineCacheRestore ();

			/* Video-memory update queues. The requests come from any thread; the flushes run on the rendering thread. */

			/** @brief Queues a material for an upload of its changed properties at the next frame; an empty or expired pointer is ignored. */
			void requestMaterialVideoMemoryUpdate (const std::weak_ptr< Material::Interface > & material);

			/** @brief Queues a geometry for the publication of its staged vertex data at the next frame; an empty or expired pointer is ignored. */
			void requestGeometryVideoMemoryUpdate (const std::weak_ptr< Geometry::Interface > & geometry);

			/** @brief Adds a geometry whose synthesized surface is refreshed every frame it was drawn in the previous one, until it dies. */
			void registerSurfaceGeometry (const std::weak_ptr< Geometry::Interface > & geometry);

			/** @brief Updates the queued materials, in request order, and empties the queue. Rendering thread. */
			void flushMaterialVideoMemoryUpdates ();

			/** @brief Updates the queued geometries that are created, in request order, and empties the queue. Rendering thread. */
			void flushGeometryVideoMemoryUpdates ();

			/**
			 * @brief Prunes the dead surface geometries and refreshes those drawn in the previous frame, from the camera of
			 * the main render target's read slot; without a main render target it only prunes. Rendering thread.
			 */
			void updateSurfaceGeometries (uint32_t readStateIndex);

			/** @brief Prunes the dead surface geometries and refreshes those drawn in the previous frame, from a camera position. Rendering thread. */
			void refreshSurfaceGeometries (const Base::Math::Vector< 3, float > & cameraPosition);

			/** @brief The rendered frames, counted by the frame before its flushes. */
			[[nodiscard]]
			uint64_t frameCounter () const noexcept;

			/** @brief Counts one rendered frame. Rendering thread. */
			void countFrame () noexcept;

			/** @brief The queued requests: materials, geometries, registered surface geometries. */
			[[nodiscard]]
			std::array< size_t, 3 > pendingVideoMemoryUpdates () const;

			/* GPU memory and texture memory reports. Any thread; they only read snapshots. */

			/**
			 * @brief The live device-memory allocations grouped by heap, kind and usage, largest first, at most top groups:
			 * an array of objects "heap", "kind", "usage", "count", "MiB", "largestMiB". Empty without a device or allocator.
			 */
			[[nodiscard]]
			Json::Value gpuAllocationGroups (size_t top) const;

			/** @brief The device memory of the loaded textures and of the textures of the loaded standard materials. */
			[[nodiscard]]
			Json::Value textureMemoryReport (size_t top) const;

			/* Bindless texture table. */

			[[nodiscard]]
			BindlessTextureManager & bindlessTextureManager () noexcept { return *m_bindlessTextureManager; }

			/* Frames. Rendering thread unless said otherwise. */

			/**
			 * @brief The window's framebuffer-resized and content-scale-changed notifications degrade the swap chain; other
			 * window codes are ignored. False for any other observable (which detaches the renderer from it). Main thread.
			 */
			bool onNotification (const Base::ObservableTrait * observable, int32_t notificationCode, const Base::Any & data) override;

			/**
			 * @brief Waits until the current frame slot is free, retires it and acquires the next swap-chain image.
			 * @return true when an image was acquired; false when nothing can be drawn this turn (device lost, swap chain
			 * degraded or missing, fence time-out, acquisition without image).
			 */
			bool beginFrame ();

			/** @brief Gives back the image acquired by beginFrame() when it is not rendered; nothing when none is acquired. */
			void abandonFrame ();

			/**
			 * @brief Consumes the synchronisation of a frame that will not be presented (an empty submission that waits on the
			 * image-available and the declared semaphores, signalling the slot's fence when signalFence is true, for a caller
			 * that reset it) and marks the swap chain degraded.
			 */
			void discardAcquiredImage (RendererFrameScope & scope, bool signalFence) const;

			/**
			 * @brief Records, submits and presents the frame of the acquired image. The scene, the overlay and the editor may
			 * be null; without a scene only the overlay (and the editor) would be drawn over the cleared image. Without an
			 * acquired image it only retries the recreation of a degraded swap chain. Every failure gives the image back.
			 * Once the frame's commands are recorded, and before they are submitted, recorded() is called (at most once): the
			 * scene, the overlay and the editor are not read past it, so the caller may let them go there (the scene lock,
			 * its reference); what the commands use stays alive until waitForFramesInFlight() returns. Rendering thread.
			 */
			void renderFrame (const std::shared_ptr< Scenes::Scene > & scene, const Overlay::Manager * overlay, const Scenes::Editor::Manager * editor, const std::function< void () > & recorded = {});

			/** @brief Sleeps, then yields, until the frame period since the start of beginFrame() is over; nothing without a limit. */
			void applyFrameRateLimit () const;

			/**
			 * @brief Chooses the projection jitter of the frame: the next offset of HaltonJitterSequence while the scene's
			 * post-process stack wants one (an enabled temporal effect) and the last frame was post-processed; else off.
			 */
			void prepareFrameJitter (const Scenes::Scene * scene);

			/** @brief Watches the device-local heaps against their budgets (at most every 2 s); it only reports. */
			void checkMemoryBudget ();

			/**
			 * @brief Recreates a degraded swap chain, at most every 100 ms; after 30 consecutive failures the renderer gives
			 * up for good (and reports the video memory exhausted when an out-of-memory event was recent).
			 */
			void retryDegradedSwapChain ();

			/**
			 * @brief Rebuilds the swap chain (a new surface when full is true) and what depends on it: the rendering system
			 * when the image count changed, the cache entries of the old render passes; then notifies RenderingSystemRecreated.
			 * @return true, doing nothing, for a minimised window; false (traced) when the surface or the swap chain fails.
			 */
			bool recreateRenderingSubSystem (bool full);

			/**
			 * @brief Marks the shutdown and waits for the frames in flight; from then on the rendering loop abandons the frames
			 * it begins. Main thread, or the rendering thread between frames.
			 */
			void requestShutdown ();

			/** @brief Whether requestShutdown() was called. Any thread. */
			[[nodiscard]]
			bool isShutdownRequested () const noexcept;

			/** @brief Whether the recovery of the swap chain was given up (the engine must stop). Any thread. */
			[[nodiscard]]
			bool hasGivenUp () const noexcept;

			/** @brief Whether the recovery was given up for lack of video memory. Any thread. */
			[[nodiscard]]
			bool isVideoMemoryExhausted () const noexcept;

			/** @brief Whether the swap chain is Degraded; false without a swap chain. */
			[[nodiscard]]
			bool isSwapChainDegraded () const noexcept;

			/** @brief A swap chain exists, its recovery was not given up and it is Degraded. Any thread. */
			[[nodiscard]]
			bool owesSwapChainRecreation () const noexcept;

			/** @brief A windowed swap chain whose present mode blocks (FIFO, FIFO-relaxed). */
			[[nodiscard]]
			bool isPresentBlocking () const noexcept;

			/** @brief Whether an image acquired by beginFrame() waits to be rendered or abandoned. */
			[[nodiscard]]
			bool isImageAcquired () const noexcept;

			/** @brief The swap-chain image acquired last. */
			[[nodiscard]]
			uint32_t acquiredImageIndex () const noexcept;

			/** @brief The frame-rate limiter's period in nanoseconds ("Core/Video/FrameRateLimit"); 0 when it is off. */
			[[nodiscard]]
			int64_t framePeriod () const noexcept;

			/** @brief The frames presented. Any thread. */
			[[nodiscard]]
			uint64_t presentedFrames () const noexcept;

			/** @brief The frame durations (ms) and frames per second, sampled when each frame slot retires. Rendering thread. */
			[[nodiscard]]
			const Base::Time::Statistics::RealTime<> & frameStatistics () const noexcept;

			/** @brief The last and mean values of the frame statistics. */
			struct FrameStatisticsSnapshot
			{
				uint32_t framesPerSecond{0};
				uint64_t frameDuration{0};
				double averageFramesPerSecond{0.0};
				double averageFrameDuration{0.0};
			};

			/** @brief A copy of the frame statistics' last and mean values (milliseconds, frames per second). Any thread. */
			[[nodiscard]]
			FrameStatisticsSnapshot frameStatisticsSnapshot () const;

			/** @brief The recovery counter of the swap chain. Rendering thread. */
			[[nodiscard]]
			const SwapChainRetry & swapChainRetry () const noexcept;

			/** @brief The limiter's period for a "Core/Video/FrameRateLimit" value: 1 s / limit, 0 for no limit. */
			[[nodiscard]]
			static int64_t framePeriodFor (uint32_t frameRateLimit) noexcept;

			/** @brief What the limiter does when elapsed nanoseconds of a frame of that period passed. */
			[[nodiscard]]
			static LimiterPlan planFrameRateLimit (int64_t period, int64_t elapsed) noexcept;

			/* Offscreen passes of the frame: the decisions, as plain values. */

			/** @brief Render-to-texture targets are always drawn. */
			static constexpr bool RenderToTexturesEnabled{true};

			/** @brief The outline drawn around the highlighted entities of the frame's scene (made at its first use). Rendering thread. */
			[[nodiscard]]
			SelectionOutline & selectionOutline ();

			/** @brief The offscreen passes a frame submits before its own command buffer, each in buffers of its own. */
			enum class OffscreenPass : uint8_t
			{
				/** @brief The shadow maps of the scene's lights; their semaphores are consumed by the texture targets. */
				ShadowMaps,
				/** @brief The scene's render-to-texture targets (imposter bakes among them). */
				RenderToTextures
			};

			using OffscreenPassPlan = Base::StaticVector< OffscreenPass, 2 >;

			/** @brief The offscreen passes of a frame, in submission order: none without a scene, the shadow maps only while shadow mapping is on. */
			[[nodiscard]]
			static OffscreenPassPlan planOffscreenPasses (bool hasScene, bool shadowMappingEnabled, bool renderToTexturesEnabled) noexcept;

			/** @brief What the frame reads of an offscreen target to decide whether it renders it. */
			struct OffscreenTargetFlags
			{
				bool readyForRendering{false};
				bool refreshRequested{false};
				bool renderedEveryFrame{false};
				bool yieldsToReflectionProvider{false};
				bool renderedOnce{false};
			};

			/**
			 * @brief Whether the frame renders a target: ready, and asked for a refresh or rendered every frame, except a
			 * target that yields to an enabled reflection provider once it was rendered.
			 */
			[[nodiscard]]
			static bool isOffscreenTargetDue (const OffscreenTargetFlags & flags, bool reflectionProviderEnabled) noexcept;

			/** @brief What a target's submission leaves in its flags. */
			struct OffscreenOutcome
			{
				bool markRendered{false};
				bool clearRefreshRequest{false};

				bool operator== (const OffscreenOutcome & other) const noexcept = default;
			};

			/**
			 * @brief The flags after a target's submission: nothing on a failure; otherwise the target is rendered and its
			 * request cleared (unless it renders every frame), but only when every pass was recorded: a target that lost a
			 * pass keeps its request, so that the missing layer is drawn on a later frame.
			 */
			[[nodiscard]]
			static OffscreenOutcome planOffscreenOutcome (bool submitted, bool renderedEveryFrame, bool everyPassRecorded) noexcept;

			/* Frame diagnostics and frame capture. */

			/** @brief A copy of the record the last rendered frame published (the initial record before the first frame). Any thread. */
			[[nodiscard]]
			FrameDiagnostics frameDiagnostics () const;

			/**
			 * @brief Builds the frame's diagnostics record and stores it: the rendered-frames count and the projection layout
			 * of the swap chain; the scene's metering and pre-exposure join when scenes publish them. Rendering thread.
			 */
			void publishFrameDiagnostics (const Scenes::Scene * scene);

			/**
			 * @brief Records the copy of the acquired image into the armed frame capture, with the camera, jitter and exposure
			 * of the frame. The caller owes the capture confirmSubmit() when it answers true.
			 * @return false when the image index is out of range, the image is missing, or the capture took no copy.
			 * Rendering thread, while the frame's command buffer records.
			 */
			bool recordFrameCapture (const Scenes::Scene * scene, const Vulkan::CommandBuffer & commandBuffer, uint32_t imageIndex);

			/**
			 * @brief Captures count presented frames into the user-data "captures" directory (one "stem.png" file, or with
			 * temporal numbered files and a JSON sidecar) and waits for them while the rendering thread goes on; the action
			 * (may be empty) runs once triggerFrame frames have been copied.
			 * @return The files written, or success false with the reason: no swap chain, the directory not writable, a
			 * refused arming, a time-out, a failed copy or write. Never throws. Any thread but the rendering thread.
			 */
			[[nodiscard]]
			FrameCapture::Result captureFrames (uint32_t count, bool temporal, std::chrono::milliseconds timeout, uint32_t triggerFrame, const std::function< void () > & action);

			/** @brief The frame capture (armed state, drained copies). */
			[[nodiscard]]
			const FrameCapture & frameCapture () const noexcept { return m_frameCapture; }

			/**
			 * @brief Replaces the recreation of the swap chain for the recovery (a hook for tests and diagnostics tools that
			 * need a failing recreation); an empty function restores the real one. Rendering thread, or before it starts.
			 */
			void setSwapChainRecreationOverride (std::function< bool (bool full) > recreation);

			/**
			 * @brief Whether a rendering loop draws frames now: set by the thread that draws them (the core's rendering
			 * thread) from its start to its end; false at construction. Any thread.
			 */
			[[nodiscard]]
			bool isRenderingLoopActive () const noexcept { return m_renderingLoopActive.load(std::memory_order_acquire); }

			/** @brief Said by the thread that draws the frames: true when its loop starts, false when it ends. Any thread. */
			void setRenderingLoopActive (bool active) noexcept { m_renderingLoopActive.store(active, std::memory_order_release); }

			/** @brief Whether post-processing is allowed (the console's master switch; true at construction). Any thread. */
			[[nodiscard]]
			bool isPostProcessingAllowed () const noexcept { return m_postProcessingAllowed.load(std::memory_order_acquire); }

			/** @brief Whether the deferred resolve of punctual lights culls per tile (true at construction). Any thread. */
			[[nodiscard]]
			bool isDeferredLightTileCulling () const noexcept;

			/** @brief The deferred resolve of the unshadowed point and spot lights, built with the renderer. Rendering thread (see the class). */
			[[nodiscard]]
			DeferredLightResolve & deferredLightResolve () noexcept { return *m_deferredLightResolve; }

		private:

			/** @brief Binds the renderer's console commands (Renderer.Console.cpp, Renderer.ConsoleDiagnostics.cpp). Main thread, once. */
			void onRegisterToConsole () override;

			/** @brief The diagnostics and memory-report half of the console commands. */
			void bindDiagnosticsCommands ();

			/**
			 * @brief Writes a new file "stem.extension" in the captures directory, or "stem-1.extension"… when taken (created
			 * exclusively, never replacing one). attempted is the last path tried.
			 * @return The path written; empty when no name up to MaxReportSuffix is free or the write failed (nothing left).
			 */
			std::optional< std::filesystem::path > writeNewReport (const std::string & stem, const std::string & extension, std::string_view content, std::string & attempted) const;

			/** @brief What the frame code keeps between frames; defined in the part-file header Renderer.FrameState.hpp. */
			struct FrameState;

			/** @copydoc ServiceInterface::onInitialize */
			bool onInitialize () override;

			/** @copydoc ServiceInterface::onTerminate */
			bool onTerminate () override;

			/** @brief The start-up after the instance was checked: device, queue, sub-services, pool, swap chain, rendering system. */
			bool initializeRenderingStack ();

			/** @brief One recovery attempt: the recreation (or its test override); an injected lack of video memory fails it. */
			bool attemptSwapChainRecreation ();

			/** @brief Starts the owned GPU services in order; false when an essential one fails (traced as fatal). */
			bool initializeSubServices ();

			/** @brief Makes "+DefaultTextureCubemap" (opaque black, 16 texels per face) and publishes it in the bindless IBL slots. */
			void createDefaultCubemap (Resources::Manager & resourceManager);

			/** @brief Makes the IBL baker, bakes the BRDF lookup table and publishes it in bindless 2D slot 3; a failure drops the table (traced). */
			void createBRDFLut ();

			bool createDescriptorPool ();

			/** @brief Reads the frame-rate limit and the switches of the frame from the settings (defaults written back). */
			void readStartupSettings ();

			/** @brief The degraded-but-running part of the start-up: ray tracing, multi-draw indirect, the GPU profiler. */
			void initializeOptionalComponents ();

			/** @brief Builds the acceleration-structure builder when the device traces rays and the lighting lane asks for it. */
			void createRayTracingComponents ();

			/** @brief Checks that multi-draw indirect can run; switches it off (traced) when it cannot. */
			void configureMultiDrawIndirect ();

			/** @brief (Re)makes the batch builder with one slot per frame scope; false (warned) when its resources cannot be made. */
			bool createMDIBatchBuilder ();

			/** @brief The layout, the stand-in storage buffer and one set per frame slot; false (traced) with nothing kept. */
			bool createRTDescriptorSet ();

			/** @brief Releases the ray-tracing descriptor sets (last first), their layout and the stand-in buffer. */
			void releaseRTDescriptorSet () noexcept;

			/** @brief One attachment of the scene render target; empty without a target. */
			[[nodiscard]]
			std::shared_ptr< Vulkan::Image > currentSceneImage (uint32_t slot) const noexcept;

			/** @brief Destroys the swap chain on the device and drops it. */
			void releaseSwapChain () noexcept;

			/* Frames. */

			/**
			 * @brief The scene's part of a frame before its own recording: the skinning cursor, the jitter, the pending
			 * material and geometry uploads, the scene's video memory, then the offscreen passes the plan gives.
			 */
			void prepareSceneFrame (RendererFrameScope & scope, Scenes::Scene & scene);

			/** @brief What a frame decided about its post-processing: the scene's stack (null for none), the active camera, whether it runs. */
			struct FramePostProcessing
			{
				PostProcessStack * stack{nullptr};
				std::shared_ptr< Scenes::Component::Camera > camera;
				bool active{false};
			};

			/**
			 * @brief Records the direct path of the frame: the scene pass (opaque multi-pass, then translucent) into the
			 * swap chain, the selection depth, then the pass of the grab-pass translucency, the selection outline and the
			 * overlay, which leaves the image presentable. Without a scene, or one not ready, the scene pass only clears.
			 */
			void renderFrameDirect (const std::shared_ptr< Scenes::Scene > & scene, const FramePostProcessing & postProcessing, const Overlay::Manager * overlay, const Scenes::Editor::Manager * editor, RendererFrameScope & scope, const std::shared_ptr< Vulkan::CommandBuffer > & commandBuffer);

			/** @brief The scene's top-level build and the frame slot's ray-tracing set, before the passes; notes whether the ray-traced effects can run. */
			void recordSceneRayTracing (Scenes::Scene & scene, const RenderTarget::Abstract & target, const Vulkan::CommandBuffer & commandBuffer, uint32_t frameIndex);


			/** @brief The direct effects of a frame's final pass: the stack's, then the camera's lens effects. */
			using FinalPassEffects = std::vector< std::shared_ptr< DirectPostProcessEffect > >;

			/**
			 * @brief The frame's post-processing: the stack made when the camera asks for it, synchronised with the camera and
			 * the slots' occupants, the decision whether it runs, and the scene render target made for the stack's needs when
			 * it starts (the post-processor configured for it) or retired when it stops.
			 */
			FramePostProcessing preparePostProcessing (Scenes::Scene * scene);

			/** @brief Tells once a session that a frame asked to be multisampled takes the single-sampled internal path. */
			void tellSingleSampledSceneTarget ();

			/** @brief A frame that is not post-processed keeps no scene target: it is retired and the internal path left. */
			void retireUnusedSceneTarget ();

			/** @brief The stack's direct effects followed by the camera's lens effects; the camera's list itself without stack effects (null without either). */
			[[nodiscard]]
			static std::shared_ptr< const FinalPassEffects > composeFinalPassEffects (const PostProcessStack * stack, const Scenes::Component::Camera * camera);

			/** @brief What the chain reads of the scene: its lights, camera, background luminance, ambient light, medium (enabled and dense) and clouds (when it has some). */
			[[nodiscard]]
			static PostProcessSceneInputs chainSceneInputs (const Scenes::Scene & scene, const Scenes::Component::Camera * camera);

			/** @brief Draws the frame's direct effects inside the pass being recorded, the list kept until its frame slot retires. */
			void runFinalPassEffects (const FramePostProcessing & frame, const Vulkan::CommandBuffer & commandBuffer, uint32_t frameSlot);

			/**
			 * @brief Records the internal path of the frame: the scene into the scene render target, the chain (its
			 * contact-shadow and indirect-diffuse part before the translucent objects when the frame is cut around them), the
			 * final composite into the swap-chain image with the direct effects, then the outline, debug aids, editor and overlay.
			 */
			void renderFrameWithInternal (const std::shared_ptr< Scenes::Scene > & scene, const FramePostProcessing & frame, const Overlay::Manager * overlay,
				const Scenes::Editor::Manager * editor, RendererFrameScope & scope, const std::shared_ptr< Vulkan::CommandBuffer > & commandBuffer);

			/**
			 * @brief Records, inside the final pass on that framebuffer, what every path draws over the image: the selection
			 * outline (hidden parts faded against the depth copy when one is given), the scene's debug paths and aids, the
			 * editor and the overlay.
			 */
			void recordFrameOverlays (const std::shared_ptr< Scenes::Scene > & scene, const Overlay::Manager * overlay, const Scenes::Editor::Manager * editor,
				const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Framebuffer & framebuffer, bool selectionDrawn, const GrabPass * depthCopy, bool sceneReady);

			/** @brief The swap chain's clear values: its clear colour, depth 1 and stencil 0. */
			[[nodiscard]]
			std::array< VkClearValue, 2 > swapChainClearValues () const noexcept;

			/**
			 * @brief Records and submits, each in its own command buffer, the shadow maps of the scene that are due (every
			 * layer pass through the scene's shadow lists); each declares its semaphore in the scope as primary.
			 */
			void renderShadowMaps (RendererFrameScope & scope, Scenes::Scene & scene);

			/**
			 * @brief Records and submits the scene's render-to-texture targets that are due; the first submission consumes
			 * the scope's primary semaphores, each declares its own as secondary.
			 */
			void renderRenderToTextures (RendererFrameScope & scope, Scenes::Scene & scene);

			/** @brief The sky pass of a scene's frame: its dynamic sky background, with the sky state of its read slot. */
			void renderSkyAtmosphere (RendererFrameScope & scope, Scenes::Scene & scene);

			/** @brief Clears the frame slot's sky results (atmosphere and star field); false past the slots the pass keeps. */
			bool clearSkySlot (uint32_t slot) noexcept;

			/** @brief Ends and submits an offscreen target's command buffer, waiting on the waits given, signalling the target's semaphore; false (traced). */
			bool submitOffscreenTarget (const RenderTarget::Abstract & target, const Vulkan::CommandBuffer & commandBuffer, std::span< const VkSemaphore > waits) const;

			/** @brief Records the video recorder's copy of the acquired image when it takes this frame; true when it recorded one. */
			bool recordVideoFrameCopy (const Vulkan::CommandBuffer & commandBuffer, uint32_t imageIndex);

			/** @brief Submits the recorded frame and presents it; false when the submission failed (nothing presented). */
			bool submitAndPresent (RendererFrameScope & scope, const Vulkan::CommandBuffer & commandBuffer, uint32_t imageIndex);

			/** @brief The colour image of a swap-chain image; null past the image count or without a chain. */
			[[nodiscard]]
			const Vulkan::Image * swapChainColorImage (uint32_t imageIndex) const noexcept;

			/** @brief Publishes the swap chain's extent to the threads that ask for captures (0 without a chain). */
			void publishSwapChainExtent () noexcept;

			/** @brief Samples the duration of the frame whose slot just retired into the frame statistics. */
			void sampleRetiredFrame ();

			/** @brief Tells the frame capture of the other slots whose fences already signalled while it waits on them. */
			void retireCapturedSlotsEarly (uint32_t currentSlot);

			/* Caches. */

			/** @brief Reserves the caches at start-up. */
			void reserveCaches ();

			/** @brief Destroys every cached sampler and pipeline on the device and empties the three caches. */
			void clearCaches () noexcept;


			PrimaryServices & m_primaryServices;
			Resources::Manager & m_resourceManager;
			Vulkan::Instance & m_vulkanInstance;
			Window & m_window;
			std::shared_ptr< Vulkan::Device > m_device;
			Vulkan::Queue * m_graphicsQueue{nullptr};
			Vulkan::TransferManager m_transferManager;
			Vulkan::LayoutManager m_layoutManager;
			std::unique_ptr< Tessaline::ShaderManager > m_shaderManager;
			std::unique_ptr< SharedUBOManager > m_sharedUBOManager;
			std::unique_ptr< VertexBufferFormatManager > m_vertexBufferFormatManager;
			std::unique_ptr< TextureCompressor > m_textureCompressor;
			std::unique_ptr< TextureCache > m_textureCache;
			std::unique_ptr< ExternalInput > m_externalInput;
			std::unique_ptr< Recorder > m_recorder;
			std::unique_ptr< PostProcessor > m_postProcessor;
			std::unique_ptr< DeferredLightResolve > m_deferredLightResolve;
			std::shared_ptr< GrabPass > m_grabPass;
			std::vector< ServiceInterface * > m_subServices;
			std::shared_ptr< Vulkan::DescriptorPool > m_descriptorPool;
			std::shared_ptr< Vulkan::SwapChain > m_swapChain;
			Vulkan::DeferredDestructor m_deferredDestructor{InitialFrameDelay};
			std::unique_ptr< ProgramCache > m_programCache;
			std::unique_ptr< GraphicsPipelineCache > m_pipelineCache;
			std::unique_ptr< SamplerCache > m_samplerCache;
			std::unique_ptr< StoredPipelineCache > m_storedPipelineCache;
			Base::StaticVector< std::unique_ptr< Vulkan::Sync::Semaphore >, MaxFrames > m_presentSemaphores;
			std::atomic_uint32_t m_framesInFlight{1};
			std::atomic_uint32_t m_currentFrameIndex{0};
			bool m_windowless{false};
			/* Frame scopes, caches, pipeline-cache restore, update queues and the bindless table. */
			std::unique_ptr< BindlessTextureManager > m_bindlessTextureManager;
			/* Default resources (createDefaultResources()). */
			std::shared_ptr< TextureResource::TextureCubemap > m_defaultTextureCubemap;
			std::shared_ptr< DummyShadowTexture > m_dummyShadowTexture2D;
			std::shared_ptr< DummyShadowTexture > m_dummyShadowTextureCube;
			std::shared_ptr< DummyColorProjectionTexture > m_dummyColorProjection2D;
			std::shared_ptr< DummyColorProjectionTexture > m_dummyColorProjectionCube;
			std::unique_ptr< Compute::IBLBaker > m_iblBaker;
			std::shared_ptr< IBLTexture > m_brdfLut;
			bool m_brdfLutAttempted{false};
			std::shared_ptr< LTCTexture > m_ltcTexture;
			Base::StaticVector< RendererFrameScope, MaxFrames > m_frameScopes;
			std::unique_ptr< VideoMemoryUpdateQueues > m_videoMemoryUpdates;
			/* Frames (Renderer.FrameState.hpp) and frame capture. */
			std::unique_ptr< FrameState > m_frameState;
			FrameCapture m_frameCapture;
			/* Start-up switches and optional components. */
			std::atomic_bool m_cutFrameAroundTranslucency{true};
			std::atomic_bool m_deferredPunctualLights{true};
			std::atomic_bool m_depthOfField{false};
			std::atomic_bool m_motionBlur{false};
			std::atomic_bool m_shadowMapping{true};
			std::atomic_bool m_mdiEnabled{false};
			std::atomic_bool m_tbnSpaceRendering{false};
			std::atomic< float > m_preExposureOverride{0.0F};
			std::atomic_bool m_postProcessingAllowed{true};
			std::atomic_bool m_renderingLoopActive{false};
			std::atomic_bool m_rayTracingReady{false};
			std::atomic< uint32_t > m_rtLightCount{0};
			std::unique_ptr< Vulkan::GPUProfiler > m_gpuProfiler;
			std::unique_ptr< Vulkan::AccelerationStructureBuilder > m_accelerationStructureBuilder;
			std::unique_ptr< SkinnedGeometryProcessor > m_skinnedGeometryProcessor;
			std::unique_ptr< IrradianceProbeVolume > m_irradianceProbeVolume;
			std::unique_ptr< MDI::BatchBuilder > m_mdiBatchBuilder;
			std::shared_ptr< Vulkan::DescriptorSetLayout > m_rtDescriptorSetLayout;
			std::shared_ptr< Vulkan::Buffer > m_rtStandInBuffer;
			std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_rtDescriptorSets;
			std::shared_ptr< SceneRenderTarget > m_sceneRenderTarget;
			std::atomic_bool m_internalPathInUse{false};
	};
}
