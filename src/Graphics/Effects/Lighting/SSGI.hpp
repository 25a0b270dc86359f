#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <volk.h>

#include "Graphics/GIDenoiser.hpp"
#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessEffect.hpp"

namespace Ovl
{
	class Settings;
}

namespace Ovl::Graphics::Effects::Lighting
{
	/**
	 * @brief Screen-space indirect diffuse light: one bounce of diffuse light gathered from the lit chain colour by
	 * cosine-weighted rays marched through the depth buffer at half size, optionally with the sky's irradiance weighted
	 * by a horizon-based visibility (only with the bindless texture table), denoised by its own GI denoiser and added to
	 * the chain colour, times albedo, in the shared combine pass. The occupant of the IndirectDiffuse slot.
	 * @note Rendering thread only. Failures are traced as errors under "SSGIEffect" and create() answers false.
	 */
	class SSGI final : public IndirectPostProcessEffect
	{
		public:

			/** @brief The trace tag, also the label and the name of the embedded denoiser. */
			static constexpr auto TracerTag{"SSGIEffect"};

			/** @brief The format of both half-size targets. */
			static constexpr VkFormat TargetFormat{VK_FORMAT_R16G16B16A16_SFLOAT};

			/** @brief The warning of a sky term asked for without the bindless table. */
			static constexpr auto NoBindlessWarning{
				"The bindless texture table is not available: the screen-space lane runs WITHOUT its sky term, the raster keeps the unoccluded diffuse IBL leg !"};

			/** @name Settings keys. */
			/** @{ */
			static constexpr auto MaxDistanceKey{"Core/Graphics/PostProcessing/IndirectDiffuse/MaxDistance"};
			static constexpr auto IntensityKey{"Core/Graphics/PostProcessing/IndirectDiffuse/Intensity"};
			static constexpr auto ThicknessKey{"Core/Graphics/PostProcessing/IndirectDiffuse/ScreenSpace/Thickness"};
			static constexpr auto SampleCountKey{"Core/Graphics/PostProcessing/IndirectDiffuse/SampleCount"};
			static constexpr auto StepCountKey{"Core/Graphics/PostProcessing/IndirectDiffuse/ScreenSpace/StepCount"};
			static constexpr auto SkyVisibilityEnabledKey{"Core/Graphics/PostProcessing/IndirectDiffuse/ScreenSpace/SkyVisibilityEnabled"};
			static constexpr auto SkyVisibilityRadiusKey{"Core/Graphics/PostProcessing/IndirectDiffuse/ScreenSpace/SkyVisibilityRadius"};
			static constexpr auto SkyVisibilityFalloffKey{"Core/Graphics/PostProcessing/IndirectDiffuse/ScreenSpace/SkyVisibilityFalloffRange"};
			static constexpr auto SkyVisibilitySliceCountKey{"Core/Graphics/PostProcessing/IndirectDiffuse/ScreenSpace/SkyVisibilitySliceCount"};
			static constexpr auto SkyVisibilityStepCountKey{"Core/Graphics/PostProcessing/IndirectDiffuse/ScreenSpace/SkyVisibilityStepCount"};
			static constexpr auto DepthSigmaKey{"Core/Graphics/PostProcessing/IndirectDiffuse/DepthSigma"};
			static constexpr auto NormalSigmaKey{"Core/Graphics/PostProcessing/IndirectDiffuse/NormalSigma"};
			static constexpr auto LuminanceSigmaKey{"Core/Graphics/PostProcessing/IndirectDiffuse/Denoiser/LuminanceSigma"};
			static constexpr auto IterationsKey{"Core/Graphics/PostProcessing/IndirectDiffuse/Denoiser/Iterations"};
			static constexpr auto TemporalAlphaKey{"Core/Graphics/PostProcessing/IndirectDiffuse/Temporal/Alpha"};
			static constexpr auto DepthToleranceKey{"Core/Graphics/PostProcessing/IndirectDiffuse/Temporal/DepthTolerance"};
			static constexpr auto NormalThresholdKey{"Core/Graphics/PostProcessing/IndirectDiffuse/Temporal/NormalThreshold"};
			static constexpr auto VarianceGammaKey{"Core/Graphics/PostProcessing/IndirectDiffuse/Temporal/VarianceGamma"};
			static constexpr auto MaxAccumulationKey{"Core/Graphics/PostProcessing/IndirectDiffuse/Denoiser/MaxAccumulation"};
			static constexpr auto AntiLagKey{"Core/Graphics/PostProcessing/IndirectDiffuse/Denoiser/AntiLag"};
			static constexpr auto AntiLagFastFramesKey{"Core/Graphics/PostProcessing/IndirectDiffuse/Denoiser/AntiLagFastFrames"};
			static constexpr auto AntiLagSigmaKey{"Core/Graphics/PostProcessing/IndirectDiffuse/Denoiser/AntiLagSigma"};
			static constexpr auto AntiLagTemporalSigmaKey{"Core/Graphics/PostProcessing/IndirectDiffuse/Denoiser/AntiLagTemporalSigma"};
			static constexpr auto AntiLagResetRatioKey{"Core/Graphics/PostProcessing/IndirectDiffuse/Denoiser/AntiLagResetRatio"};
			static constexpr auto DebugViewKey{"Core/Graphics/PostProcessing/IndirectDiffuse/Denoiser/DebugView"};
			static constexpr auto AccumulationCounterKey{"Core/Graphics/PostProcessing/IndirectDiffuse/Denoiser/AccumulationCounter"};
			static constexpr auto TemporalEnabledKey{"Core/Graphics/PostProcessing/IndirectDiffuse/Temporal/Enabled"};
			static constexpr auto NeighborhoodClampKey{"Core/Graphics/PostProcessing/IndirectDiffuse/Temporal/NeighborhoodClamp"};
			static constexpr auto AnimatedNoiseKey{"Core/Graphics/PostProcessing/IndirectDiffuse/Temporal/AnimatedNoise"};
			/** @} */

			/** @brief What create() reads of the settings (the denoiser's own part goes to its configuration). */
			struct Parameters
			{
				float maxDistance{8.0F};
				float intensity{0.8F};
				float thickness{0.5F};
				uint32_t sampleCount{8};
				uint32_t stepCount{16};
				bool skyVisibilityEnabled{true};
				float skyVisibilityRadius{16.0F};
				float skyVisibilityFalloffRange{0.2F};
				uint32_t skyVisibilitySliceCount{3};
				uint32_t skyVisibilityStepCount{6};
				uint32_t debugView{0};
				bool temporalEnabled{true};
				bool animatedNoise{true};
			};

			/** @brief The push constants of the trace (36 bytes). */
			struct TracePushConstants
			{
				float texelSizeX{0.0F};
				float texelSizeY{0.0F};
				float maxDistance{0.0F};
				float thickness{0.0F};
				uint32_t sampleCount{0};
				uint32_t stepCount{0};
				/** @brief Negative: the noise pattern is frozen. */
				float noiseFrameIndex{-1.0F};
				/** @brief 0: no sky term. */
				float skyLuminance{0.0F};
				uint32_t iblSlotBase{0};
			};

			static_assert(sizeof(TracePushConstants) == 36, "The trace pushes 36 bytes.");

			/** @brief The push constants of the sky visibility (56 bytes). */
			struct SkyVisibilityPushConstants
			{
				/** @brief Inverse view rotation columns; w: search radius, falloff fraction, noise frame index. */
				std::array< float, 4 > invViewCol0{};
				std::array< float, 4 > invViewCol1{};
				std::array< float, 4 > invViewCol2{};
				uint32_t sliceCount{0};
				uint32_t stepCount{0};
			};

			static_assert(sizeof(SkyVisibilityPushConstants) == 56, "The sky visibility pushes 56 bytes.");

			/**
			 * @brief The denoiser's configuration from the slot's keys, which both occupants of the IndirectDiffuse slot
			 * share (reflection mode off); out-of-range counts fall back with the settings warning. Rendering thread.
			 */
			[[nodiscard]]
			static GIDenoiser::Configuration readDenoiserConfiguration (Settings & settings);

			/** @brief The trace's fragment source: with or without the sky term, in the matrix or the sparse form. */
			[[nodiscard]]
			static std::string traceShaderSource (bool skyTerm, bool sparse);

			/** @brief The sky visibility's fragment source in the matrix or the sparse form. */
			[[nodiscard]]
			static std::string skyVisibilityShaderSource (bool sparse);

			/** @brief Reads nothing yet; the denoiser is named after the effect. */
			explicit SSGI (Renderer & renderer) noexcept;

			/** @brief Releases what is held, as destroy(). */
			~SSGI () override;

			SSGI (const SSGI & copy) = delete;
			SSGI (SSGI && other) = delete;
			SSGI & operator= (const SSGI & copy) = delete;
			SSGI & operator= (SSGI && other) = delete;

			[[nodiscard]]
			const char * label () const noexcept override { return TracerTag; }

			/** @brief True only while the sky term runs and the effect is created: the raster then leaves its diffuse sky light to this effect. */
			[[nodiscard]]
			bool providesIndirectDiffuse () const noexcept override { return m_skyTerm && this->isCreated(); }

			[[nodiscard]] bool requiresDepth () const noexcept override { return true; }
			[[nodiscard]] bool requiresHDR () const noexcept override { return true; }
			[[nodiscard]] bool requiresNormals () const noexcept override { return true; }
			[[nodiscard]] bool requiresMaterialProperties () const noexcept override { return true; }
			[[nodiscard]] bool requiresAlbedo () const noexcept override { return true; }
			[[nodiscard]] bool requiresVelocity () const noexcept override { return true; }

			/**
			 * @brief Reads the settings, makes the half-size targets, configures and creates the denoiser, the layouts, the
			 * four (two without the sky term) pipelines and the per-frame sets. False, traced, at the first failure.
			 */
			bool create (uint32_t width, uint32_t height) override;

			/** @brief Releases the sets, pipelines and layouts, the denoiser, then the targets. Safe on an effect that holds none. */
			void destroy () noexcept override;

			[[nodiscard]]
			EffectSlot slot () const noexcept override { return EffectSlot::IndirectDiffuse; }

			[[nodiscard]] bool producesOverlay () const noexcept override { return true; }

			/** @brief The gathered light must see the overlays before it (the lit chain colour). */
			[[nodiscard]]
			bool readsChainColorUpstream (const FrameContext & /*context*/) const noexcept override { return true; }

			/** @brief The sky visibility (with the sky term), the trace and the denoiser; nothing without the view reconstruction. */
			void recordOverlayPasses (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context) override;

			/** @brief "ssgi": the denoised light times albedo and the diffuse weight, less the emissive part; or the denoiser's debug view. */
			[[nodiscard]]
			CombineContribution combineContribution (const FrameContext & context) const override;

			[[nodiscard]] const Parameters & parameters () const noexcept { return m_parameters; }

			/** @brief Whether the sky term runs (decided by create()). */
			[[nodiscard]] bool hasSkyTerm () const noexcept { return m_skyTerm; }

			[[nodiscard]] const GIDenoiser & denoiser () const noexcept { return m_denoiser; }

			/** @brief The raw one-bounce radiance, and the texture the combine reads (the denoiser's result of the last frame). */
			[[nodiscard]] const IntermediateRenderTarget & traceTarget () const noexcept { return m_trace; }
			[[nodiscard]] const IntermediateRenderTarget & skyVisibilityTarget () const noexcept { return m_skyVisibility; }
			[[nodiscard]] const Vulkan::TextureInterface * outputTexture () const noexcept { return m_output; }

		private:

			using DescriptorSets = std::vector< std::unique_ptr< Vulkan::DescriptorSet > >;

			/** @brief The settings into the parameters and the denoiser's configuration. */
			void readSettings ();

			bool createPipelines ();

			/** @brief The noise frame index of this frame: the denoiser's counter with its animated temporal chain, else −1. */
			[[nodiscard]] float noiseFrameIndex () const noexcept;

			/** @brief The sky-visibility pass of the form; false when it cannot be recorded. */
			bool recordSkyVisibility (const Vulkan::CommandBuffer & commandBuffer, const FrameContext & context, uint32_t frame, size_t form, float noise);

			Parameters m_parameters;
			GIDenoiser m_denoiser;
			bool m_skyTerm{false};
			IntermediateRenderTarget m_trace;
			IntermediateRenderTarget m_skyVisibility;
			std::shared_ptr< Vulkan::PipelineLayout > m_traceLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_skyLayout;
			std::array< std::shared_ptr< Vulkan::GraphicsPipeline >, 2 > m_tracePipelines;
			std::array< std::shared_ptr< Vulkan::GraphicsPipeline >, 2 > m_skyPipelines;
			DescriptorSets m_traceSets;
			DescriptorSets m_skySets;
			const Vulkan::TextureInterface * m_output{nullptr};
	};
}
