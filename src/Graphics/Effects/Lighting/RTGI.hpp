#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <volk.h>

#include "Graphics/GIDenoiser.hpp"
#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Lighting
{
	/**
	 * @brief Ray-traced indirect diffuse light: per pixel of a (by default half-size) target, cosine-distributed rays
	 * whose hits are lit by the scene's lights (shadow-tested), their emission and the irradiance probes (the further
	 * bounces); escaping rays bring the sky. The demodulated result is resolved by its own GI denoiser and added, times
	 * albedo, by the shared combine. The same rays give the occlusion lane in the trace's alpha when it is armed. The
	 * ray-traced occupant of the IndirectDiffuse slot.
	 * @note Rendering thread only. Failures are traced as errors under "RTGIEffect" and create() answers false.
	 */
	class RTGI final : public IndirectPostProcessEffect
	{
		public:

			static constexpr auto TracerTag{"RTGIEffect"};

			static constexpr VkFormat TargetFormat{VK_FORMAT_R16G16B16A16_SFLOAT};

			/** @name The keys of this occupant alone; the others are the slot's, shared with the screen-space occupant (SSGI's). */
			/** @{ */
			static constexpr auto PixelDoublingKey{"Core/Graphics/PostProcessing/IndirectDiffuse/RayTracing/PixelDoubling"};
			static constexpr auto BiasKey{"Core/Graphics/PostProcessing/IndirectDiffuse/RayTracing/Bias"};
			static constexpr auto MultiBounceStrengthKey{"Core/Graphics/PostProcessing/IndirectDiffuse/RayTracing/MultiBounce/Strength"};
			static constexpr auto MultiBounceEnabledKey{"Core/Graphics/PostProcessing/IndirectDiffuse/RayTracing/MultiBounce/Enabled"};
			/** @} */

			/** @brief The trace's own parameters (the denoiser's go to its configuration). */
			struct Parameters
			{
				bool pixelDoubling{true};
				float maxDistance{8.0F};
				float intensity{0.8F};
				float bias{0.02F};
				uint32_t sampleCount{8};
				float multiBounceStrength{1.0F};
				uint32_t debugView{0};
				bool temporalEnabled{true};
				bool multiBounceEnabled{true};
			};

			/** @brief "RTGI_Trace_FS". */
			[[nodiscard]]
			static std::string traceShaderSource ();

			/** @brief The shared combine's "rtgi" code: the resolved light times albedo and diffuse weight, less the emissive part. */
			[[nodiscard]]
			static std::string combineCode ();

			explicit RTGI (Renderer & renderer) noexcept;

			~RTGI () override;

			RTGI (const RTGI & copy) = delete;
			RTGI (RTGI && other) = delete;
			RTGI & operator= (const RTGI & copy) = delete;
			RTGI & operator= (RTGI && other) = delete;

			[[nodiscard]] const char * label () const noexcept override { return TracerTag; }

			/**
			 * @brief True only when the device has ray tracing, the renderer is ray-tracing ready and this effect is created:
			 * the raster then leaves its diffuse sky light to this effect, which must be there to give it.
			 */
			[[nodiscard]]
			bool providesIndirectDiffuse () const noexcept override;

			[[nodiscard]] bool requiresDepth () const noexcept override { return true; }
			[[nodiscard]] bool requiresNormals () const noexcept override { return true; }
			[[nodiscard]] bool requiresMaterialProperties () const noexcept override { return true; }
			[[nodiscard]] bool requiresAlbedo () const noexcept override { return true; }
			[[nodiscard]] bool requiresVelocity () const noexcept override { return true; }
			[[nodiscard]] bool requiresRayTracing () const noexcept override { return true; }

			/** @brief Reads the settings, makes the target and the denoiser, the layout, the pipeline and the sets. False, traced, at the first failure. */
			bool create (uint32_t width, uint32_t height) override;

			/** @brief Forgets the resolved texture, releases the sets, pipeline and layout, the denoiser and the target. */
			void destroy () noexcept override;

			[[nodiscard]] EffectSlot slot () const noexcept override { return EffectSlot::IndirectDiffuse; }

			[[nodiscard]] bool producesOverlay () const noexcept override { return true; }

			/** @brief The denoiser's frame block, the trace, the resolve. */
			void recordOverlayPasses (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context) override;

			/** @brief "rtgi", or the denoiser's debug view with the temporal chain; empty before a trace was recorded after create(). */
			[[nodiscard]] CombineContribution combineContribution (const FrameContext & context) const override;

			[[nodiscard]] bool providesOcclusionLane () const noexcept override { return true; }

			/** @brief Arms the lane at that range (enabled and above 0), else disarms it. */
			void setOcclusionLaneEnabled (bool state, float maxDistance) noexcept override { m_laneRange = state && maxDistance > 0.0F ? maxDistance : 0.0F; }

			/** @brief The raw trace (its alpha is the lane), null before create(). */
			[[nodiscard]] const Vulkan::TextureInterface * occlusionLaneTexture () const noexcept override;

			[[nodiscard]] RadianceTargets radianceTargets () const noexcept override;

			/** @brief The denoiser's frame inputs of this frame (the order the trace reads them). */
			[[nodiscard]] GIDenoiser::FrameInputs frameInputs (const FrameContext & context) const;

			[[nodiscard]] const Parameters & parameters () const noexcept { return m_parameters; }
			[[nodiscard]] const GIDenoiser & denoiser () const noexcept { return m_denoiser; }
			[[nodiscard]] const IntermediateRenderTarget & traceTarget () const noexcept { return m_trace; }
			[[nodiscard]] float occlusionLaneRange () const noexcept { return m_laneRange; }

		private:

			void readSettings ();

			Parameters m_parameters;
			GIDenoiser m_denoiser;
			IntermediateRenderTarget m_trace;
			std::shared_ptr< Vulkan::PipelineLayout > m_layout;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_pipeline;
			std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_sets;
			const Vulkan::TextureInterface * m_resolved{nullptr};
			/* Whether a trace was recorded since create(): the targets hold a term only then. */
			bool m_recorded{false};
			float m_laneRange{0.0F};
	};
}
