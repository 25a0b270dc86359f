#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics
{
	/**
	 * @brief The temporal and spatial denoiser of the indirect-lighting effects: a variance-guided filter over a noisy
	 * radiance at the owner's resolution. Each resolve runs an optional anti-lag detector, a temporal accumulation with
	 * reprojection and history validation, a moments pass (first and second luminance moments and the accumulation
	 * age), a copy of the world-space normals for the next frame, then a chain of edge-stopping à-trous iterations. In
	 * reflection mode the history follows the reflected image (the hit distance of a hit-data texture) instead of the
	 * surface. The owner configures it, creates it, and each frame calls updateFrameData() then recordResolve().
	 * @note Rendering thread only. Failures are traced as errors under "GIDenoiser"; create() then answers false and
	 * recordResolve() passes its input through.
	 */
	class GIDenoiser final : public IndirectPostProcessEffect
	{
		public:

			/** @brief The trace tag, also the label and the owner label of the pipelines. */
			static constexpr auto TracerTag{"GIDenoiser"};

			/** @brief The format of the ten targets. */
			static constexpr VkFormat TargetFormat{VK_FORMAT_R16G16B16A16_SFLOAT};

			/** @brief The noise frame counter runs from 0 to NoiseFramePeriod − 1. */
			static constexpr uint32_t NoiseFramePeriod{4096};

			/** @brief The bits of the flags sent in the frame block. */
			static constexpr uint32_t VarianceClipFlag{1};
			static constexpr uint32_t AnimatedNoiseFlag{2};
			static constexpr uint32_t AccumulationCounterFlag{4};
			static constexpr uint32_t ReflectionModeFlag{8};
			static constexpr uint32_t AntiLagFlag{16};

			/** @brief Set by the owner before create(). */
			struct Configuration
			{
				float depthSigma{1.0F};
				float normalSigma{0.5F};
				float luminanceSigma{4.0F};
				/** @brief 0 disables the spatial filter. */
				uint32_t atrousIterations{4};
				float temporalAlpha{0.1F};
				/** @brief Relative to the expected distance. */
				float depthTolerance{0.05F};
				/** @brief A cosine. */
				float normalThreshold{0.8F};
				float varianceClipGamma{1.0F};
				/** @brief In frames. */
				uint32_t maxAccumulation{64};
				uint32_t antiLagFastFrames{6};
				/** @brief In standard deviations. */
				float antiLagSigma{3.0F};
				float antiLagTemporalSigmaWeight{0.5F};
				float antiLagResetRatio{4.0F};
				bool reflectionMode{false};
				bool varianceClip{false};
				bool animatedNoise{true};
				bool accumulationCounter{true};
				bool antiLag{true};
			};

			/** @brief What the owner gives each frame; forwarded to its own trace passes through the frame block. */
			struct FrameInputs
			{
				float maxTraceDistance{0.0F};
				float bias{0.0F};
				float sampleCount{0.0F};
				float multiBounceStrength{0.0F};
				std::array< float, 3 > sky{};
				uint32_t skyInteger{0};
				std::array< float, 4 > skyStarMask{};
				float preExposure{1.0F};
				/** @brief The render-state slot whose view matrices the frame reads (the frame context's renderStateIndex). */
				uint32_t renderStateIndex{0};
			};

			/** @brief The std140 frame block "FrameData", one per frame in flight. */
			struct FrameData
			{
				std::array< float, 16 > invRelativeViewProj{};
				std::array< float, 16 > prevViewProj{};
				std::array< float, 4 > invViewCol0{};
				std::array< float, 4 > invViewCol1{};
				std::array< float, 4 > invViewCol2{};
				/** @brief w: the pre-exposure rescale of the history. */
				std::array< float, 4 > prevCamPos{};
				/** @brief Maximum distance, bias, sample count, noise frame counter. */
				std::array< float, 4 > traceParams{};
				/** @brief Alpha, depth tolerance, normal threshold, flags. */
				std::array< float, 4 > temporalParams{};
				/** @brief Multi-bounce strength, the input pre-exposure, variance-clip gamma, maximum accumulation. */
				std::array< float, 4 > bounceParams{};
				std::array< float, 4 > skyParams{};
				std::array< float, 4 > skyStarMask{};
				/** @brief Fast frames, sigma, temporal sigma weight, reset ratio. */
				std::array< float, 4 > antiLagParams{};
				/** @brief x: the frame's IBL group base in the bindless table. */
				std::array< uint32_t, 4 > iblParams{};
			};

			static_assert(sizeof(FrameData) == 304, "The frame block is 304 bytes.");

			/** @brief The push constants of an à-trous iteration (32 bytes). */
			struct AtrousPushConstants
			{
				float stepSize{1.0F};
				float depthSigma{1.0F};
				float normalSigma{0.5F};
				float luminanceSigma{4.0F};
				float firstIteration{0.0F};
				float preExposure{1.0F};
				float padding0{0.0F};
				float padding1{0.0F};
			};

			static_assert(sizeof(AtrousPushConstants) == 32, "An à-trous iteration pushes 32 bytes.");

			/** @brief The GLSL declaration of the frame block at that binding of that set (instance "ovGIFrame"), for the denoiser's and the owners' passes. */
			[[nodiscard]]
			static std::string frameBlockGLSL (uint32_t binding, uint32_t set = 0);

			/** @brief The fragment sources of the passes, by shader name (the anti-lag pair shares one body). */
			[[nodiscard]] static std::string temporalShaderSource ();
			[[nodiscard]] static std::string momentsShaderSource ();
			[[nodiscard]] static std::string normalCopyShaderSource ();
			[[nodiscard]] static std::string atrousShaderSource ();
			[[nodiscard]] static std::string antiLagShaderSource (bool pooled);

			/** @brief Default configuration, denoising on; creates nothing. The prefix (static text) names every target, pipeline and set. */
			GIDenoiser (Renderer & renderer, const char * namePrefix) noexcept;

			/** @brief Releases what is held, as destroy(). */
			~GIDenoiser () override;

			GIDenoiser (const GIDenoiser & copy) = delete;
			GIDenoiser (GIDenoiser && other) = delete;
			GIDenoiser & operator= (const GIDenoiser & copy) = delete;
			GIDenoiser & operator= (GIDenoiser && other) = delete;

			[[nodiscard]]
			const char * label () const noexcept override { return TracerTag; }

			[[nodiscard]]
			EffectSlot slot () const noexcept override { return EffectSlot::Internal; }

			/**
			 * @brief Makes the frame buffers and, with denoising on, the targets, pipelines and per-frame sets at that size;
			 * the history starts empty. False, traced, at the first failure (a missing layout or set answers false silently).
			 */
			bool create (uint32_t width, uint32_t height) override;

			/** @brief Releases everything; the history becomes empty, the slot and the counter 0. Safe on a denoiser that holds nothing. */
			void destroy () noexcept override;

			/** @brief Stored for the next create(). */
			void setConfiguration (const Configuration & configuration) noexcept { m_configuration = configuration; }

			[[nodiscard]] const Configuration & configuration () const noexcept { return m_configuration; }

			/** @brief With denoising off only the frame buffers are made and recordResolve() passes its input through; read by create(). */
			void setDenoising (bool state) noexcept { m_denoising = state; }

			[[nodiscard]] bool isDenoising () const noexcept { return m_denoising; }

			/** @brief Whether the temporal chain exists (denoising on and its pipeline made). */
			[[nodiscard]] bool hasTemporalChain () const noexcept { return m_denoising && m_temporalPipeline != nullptr; }

			/**
			 * @brief Fills and uploads the frame block of that frame slot from the main render target's view matrices and
			 * the inputs, then advances the noise frame counter. False, traced, when the upload fails or the slot has no buffer.
			 */
			bool updateFrameData (uint32_t frameIndex, const FrameInputs & inputs);

			/**
			 * @brief Records the chain over the raw radiance (hit data: the hit distance in green, reflection mode only; null
			 * for none) and returns the resolved texture: the last à-trous target, or the history without à-trous; the
			 * raw texture itself when the denoiser is off or not made, or the context lacks its depth, normals or velocity. Never fails.
			 */
			const Vulkan::TextureInterface & recordResolve (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & raw, const FrameContext & context,
				const Vulkan::TextureInterface * hitData = nullptr);

			/** @brief A contribution showing the variance (mode < 1.5) or the accumulation age of the last written moments, named so. */
			[[nodiscard]]
			CombineContribution debugCombineContribution (const char * name, uint32_t mode) const;

			/** @brief The frame block buffer of a frame slot, for the owner's trace passes; null past the slots. */
			[[nodiscard]]
			const Vulkan::UniformBufferObject * frameUniformBuffer (uint32_t frameIndex) const noexcept;

			/** @brief The block last uploaded by updateFrameData(). */
			[[nodiscard]] const FrameData & lastFrameData () const noexcept { return m_lastFrameData; }

			/** @brief The ping-pong slot the next resolve writes. */
			[[nodiscard]] uint32_t historyIndex () const noexcept { return m_historyIndex; }

			[[nodiscard]] uint32_t noiseFrameCounter () const noexcept { return m_noiseFrameCounter; }

			[[nodiscard]] bool isHistoryValid () const noexcept { return m_historyValid; }

			[[nodiscard]] float currentPreExposure () const noexcept { return m_currentPreExposure; }

			/** @brief The targets of a ping-pong slot (0 or 1); not created when their pass does not exist. */
			[[nodiscard]] const IntermediateRenderTarget & historyTarget (uint32_t index) const noexcept { return m_history[index & 1U]; }
			[[nodiscard]] const IntermediateRenderTarget & normalHistoryTarget (uint32_t index) const noexcept { return m_normalHistory[index & 1U]; }
			[[nodiscard]] const IntermediateRenderTarget & momentsTarget (uint32_t index) const noexcept { return m_moments[index & 1U]; }
			[[nodiscard]] const IntermediateRenderTarget & atrousTarget (uint32_t index) const noexcept { return m_atrous[index & 1U]; }
			[[nodiscard]] const IntermediateRenderTarget & antiLagTarget (uint32_t index) const noexcept { return m_antiLag[index & 1U]; }

		private:

			using DescriptorSets = std::vector< std::unique_ptr< Vulkan::DescriptorSet > >;

			/** @brief Anti-lag is configured and reflection mode is off: its targets and pipelines are made. */
			[[nodiscard]] bool wantsAntiLag () const noexcept { return m_configuration.antiLag && !m_configuration.reflectionMode; }

			/** @brief Anti-lag runs this frame: denoising on, configured, both pipelines made. */
			[[nodiscard]] bool runsAntiLag () const noexcept;

			bool createTargets (uint32_t width, uint32_t height);

			bool createPipelines ();

			bool createDescriptorSets ();

			/** @brief Writes the frame-context textures (all three present) at their bindings of a temporal-layout set (depth 1, normals 2, velocity 5). */
			static bool bindContextTextures (const Vulkan::DescriptorSet & set, const FrameContext & context);

			const char * m_namePrefix;
			Configuration m_configuration;
			std::array< IntermediateRenderTarget, 2 > m_history;
			std::array< IntermediateRenderTarget, 2 > m_normalHistory;
			std::array< IntermediateRenderTarget, 2 > m_moments;
			std::array< IntermediateRenderTarget, 2 > m_atrous;
			std::array< IntermediateRenderTarget, 2 > m_antiLag;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_temporalPipeline;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_momentsPipeline;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_normalCopyPipeline;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_atrousPipeline;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_antiLagPipeline;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_antiLagPooledPipeline;
			std::shared_ptr< Vulkan::PipelineLayout > m_temporalLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_momentsLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_normalCopyLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_atrousLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_antiLagLayout;
			DescriptorSets m_temporalSets;
			DescriptorSets m_momentsSets;
			DescriptorSets m_normalCopySets;
			DescriptorSets m_antiLagSets;
			std::array< DescriptorSets, 3 > m_atrousSets;
			std::vector< std::unique_ptr< Vulkan::UniformBufferObject > > m_frameBuffers;
			FrameData m_lastFrameData{};
			uint32_t m_historyIndex{0};
			uint32_t m_noiseFrameCounter{0};
			bool m_denoising{true};
			bool m_historyValid{false};
			float m_currentPreExposure{1.0F};
			float m_previousPreExposure{0.0F};
	};
}
