#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <volk.h>

#include "Graphics/Effects/Lighting/SSRPyramids.hpp"
#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Lighting
{
	/**
	 * @brief Screen-space reflections, the screen-space occupant of the reflections slot: per pixel the mirror ray is
	 * traced through a min-depth (Hi-Z) pyramid, the hit is resolved into a premultiplied reflection whose alpha is a
	 * confidence (cone-traced for rough surfaces from a pre-blurred colour pyramid, the scene's prefiltered environment
	 * on a miss), smoothed by the shared denoise pass along depth and normals and blended over the chain colour by the
	 * shared combine pass, as much as the material's reflectivity asks.
	 * @note Rendering thread only. Without the bindless texture table the resolve is built without the environment
	 * fallback, so that a miss reflects nothing (traced once per effect). Failures are traced as errors under
	 * "SSREffect" and create() answers false.
	 */
	class SSR final : public IndirectPostProcessEffect
	{
		public:

			/** @brief The trace tag, also the effect's label. */
			static constexpr auto TracerTag{"SSREffect"};

			/** @name Settings, read by every create(). */
			/** @{ */
			static constexpr auto PixelDoublingKey{"Core/Graphics/PostProcessing/Reflections/ScreenSpace/PixelDoubling"};
			static constexpr auto BlurRadiusKey{"Core/Graphics/PostProcessing/Reflections/ScreenSpace/BlurRadius"};
			static constexpr auto DepthSigmaKey{"Core/Graphics/PostProcessing/Reflections/ScreenSpace/DepthSigma"};
			static constexpr auto NormalSigmaKey{"Core/Graphics/PostProcessing/Reflections/ScreenSpace/NormalSigma"};
			static constexpr auto DebugNonFiniteKey{"Core/Graphics/PostProcessing/DebugNonFinite"};
			/** @} */

			/** @brief The warning of a device without the bindless table, once per effect. */
			static constexpr auto NoEnvironmentFallbackWarning{"The bindless texture table is unavailable: reflection rays that miss the screen reflect nothing (no environment fallback) !"};

			/** @brief The fixed parameters of the trace and the resolve. */
			struct Parameters
			{
				/** @brief View-space metres. */
				float maxDistance{50.0F};
				/** @brief Metres behind the depth surface that still count as a hit. */
				float thickness{0.2F};
				float intensity{0.8F};
				/** @brief Texture-coordinate units over which hits fade out at the screen's edges. */
				float screenEdgeFade{0.15F};
				float environmentFallbackIntensity{0.3F};
				uint32_t maxTraceSteps{128};
			};

			/** @brief The settings' values. */
			struct Options
			{
				bool pixelDoubling{false};
				uint32_t blurRadius{2};
				float depthSigma{0.5F};
				float normalSigma{0.3F};
				bool debugNonFinite{false};
			};

			/** @brief The size of the trace, the resolve and the Hi-Z pyramid for a frame: the frame's, or max(side / 2, 1) with pixel doubling. Pure. */
			[[nodiscard]]
			static VkExtent2D traceSize (uint32_t width, uint32_t height, bool pixelDoubling) noexcept;

			/** @brief The GLSL 450 source of "SSR_Trace_FS". Pure: any thread. */
			[[nodiscard]]
			static std::string traceShaderSource ();

			/**
			 * @brief The GLSL 450 source of "SSR_Resolve_FS": with the environment fallback it reads the bindless cube array
			 * as set 1; without it a miss writes 0. Pure: any thread.
			 */
			[[nodiscard]]
			static std::string resolveShaderSource (bool environmentFallback);

			/** @brief Creates nothing. */
			explicit SSR (Renderer & renderer) noexcept;

			/** @brief Releases what is held, as destroy(). */
			~SSR () override;

			SSR (const SSR & copy) = delete;
			SSR (SSR && other) = delete;
			SSR & operator= (const SSR & copy) = delete;
			SSR & operator= (SSR && other) = delete;

			[[nodiscard]] const char * label () const noexcept override { return TracerTag; }
			[[nodiscard]] bool providesReflections () const noexcept override { return true; }
			[[nodiscard]] bool requiresDepth () const noexcept override { return true; }
			[[nodiscard]] bool requiresHDR () const noexcept override { return true; }
			[[nodiscard]] bool requiresNormals () const noexcept override { return true; }
			[[nodiscard]] bool requiresMaterialProperties () const noexcept override { return true; }
			[[nodiscard]] bool requiresAlbedo () const noexcept override { return true; }
			[[nodiscard]] bool producesOverlay () const noexcept override { return true; }
			[[nodiscard]] bool readsChainColorUpstream (const FrameContext & /*context*/) const noexcept override { return true; }
			[[nodiscard]] bool usesSharedDenoise () const noexcept override { return true; }

			/**
			 * @brief Reads the settings, then makes the four targets, the trace and resolve pipelines, their per-frame sets
			 * and the two pyramids at that frame size.
			 * @return false at the first step that fails, with an Error for a target, a shader or a pyramid image (what was
			 * made stays until destroy()).
			 */
			bool create (uint32_t width, uint32_t height) override;

			/** @brief Releases the sets, the pyramids, the pipelines and layouts, then the targets. Safe on an effect that holds none. */
			void destroy () noexcept override;

			[[nodiscard]]
			EffectSlot slot () const noexcept override { return EffectSlot::Reflections; }

			/**
			 * @brief Records the pyramids' rebuild (the Hi-Z one only when the frame has depth), the trace into "SSR_Trace"
			 * and the resolve into "SSR_Resolve". Nothing without the frame's view reconstruction, before create() or
			 * when the frame slot has no sets.
			 */
			void recordPreDenoisePasses (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context) override;

			/** @brief "ssr": the resolve blurred along depth and normals into "SSR_BlurH", then "SSR_BlurV". */
			[[nodiscard]]
			DenoiseContribution denoiseContribution (const FrameContext & context) override;

			/** @brief "ssr": the blurred reflection blended over the chain colour by its confidence, the intensity and the reflectivity. */
			[[nodiscard]]
			CombineContribution combineContribution (const FrameContext & context) const override;

			[[nodiscard]] const Parameters & parameters () const noexcept { return m_parameters; }
			[[nodiscard]] const Options & options () const noexcept { return m_options; }

			/** @brief Whether the resolve falls back to the environment on a miss (the bindless table existed at create()). */
			[[nodiscard]] bool hasEnvironmentFallback () const noexcept { return m_environmentFallback; }

			/** @brief "SSR_Trace": rg the hit's texture coordinates, b the confidence; readable by a copy. */
			[[nodiscard]] const IntermediateRenderTarget & traceTarget () const noexcept { return m_trace; }

			/** @brief "SSR_Resolve": the premultiplied reflection, alpha the confidence; readable by a copy. */
			[[nodiscard]] const IntermediateRenderTarget & resolveTarget () const noexcept { return m_resolve; }

			[[nodiscard]] const SSRPyramids & pyramids () const noexcept { return m_pyramids; }

		private:

			using DescriptorSets = std::vector< std::unique_ptr< Vulkan::DescriptorSet > >;

			/** @brief The four targets at the trace size; false, with an Error, for one that cannot be made. */
			bool createTargets (VkExtent2D size);

			/** @brief The layouts, the shaders and both pipelines; false, with an Error for a shader. */
			bool createPipelines ();

			/** @brief The resolve's own layout "SSRResolveInputView", taken from the layout manager or declared there; null on failure. */
			[[nodiscard]]
			std::shared_ptr< Vulkan::DescriptorSetLayout > resolveInputLayout () const;

			Parameters m_parameters;
			Options m_options;
			IntermediateRenderTarget m_trace;
			IntermediateRenderTarget m_resolve;
			IntermediateRenderTarget m_blurH;
			IntermediateRenderTarget m_blurV;
			std::shared_ptr< Vulkan::PipelineLayout > m_traceLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_resolveLayout;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_tracePipeline;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_resolvePipeline;
			DescriptorSets m_traceSets;
			DescriptorSets m_resolveSets;
			SSRPyramids m_pyramids;
			bool m_environmentFallback{false};
			bool m_fallbackWarned{false};
	};
}
