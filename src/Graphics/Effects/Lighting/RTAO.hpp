#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <volk.h>

#include "Graphics/Effects/Lighting/DenoisedTerm.hpp"
#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Lighting
{
	/**
	 * @brief Ray-traced ambient occlusion: per pixel of a (by default half-size) target, the share of the hemisphere
	 * left open within a short distance, by ray queries against the scene, with the depth beside it; or, when the
	 * indirect diffuse light's occlusion lane is set, that lane's term without a ray. Blurred by the shared denoise,
	 * multiplied into the chain colour by the shared combine. The ray-traced occupant of the AmbientOcclusion slot. Both
	 * contributions are empty until a pass was recorded after create(), so a frame before it never darkens the frame by
	 * a freshly cleared target.
	 * @note Rendering thread only. Failures are traced as errors under "RTAOEffect" and create() answers false.
	 */
	class RTAO final : public IndirectPostProcessEffect
	{
		public:

			static constexpr auto TracerTag{"RTAOEffect"};

			/** @brief The format of the three targets: red the visibility, green the depth. */
			static constexpr VkFormat TargetFormat{VK_FORMAT_R16G16_SFLOAT};

			/** @name Settings keys (the pixel-doubling key also sizes the ray-traced contact shadows). */
			/** @{ */
			static constexpr auto SampleCountKey{"Core/Graphics/PostProcessing/AmbientOcclusion/RayTracing/SampleCount"};
			static constexpr auto IntensityKey{"Core/Graphics/PostProcessing/AmbientOcclusion/Intensity"};
			static constexpr auto BiasKey{"Core/Graphics/PostProcessing/AmbientOcclusion/RayTracing/Bias"};
			static constexpr auto MaxDistanceKey{"Core/Graphics/PostProcessing/AmbientOcclusion/RayTracing/MaxDistance"};
			static constexpr auto BlurRadiusKey{"Core/Graphics/PostProcessing/AmbientOcclusion/RayTracing/BlurRadius"};
			static constexpr auto NormalSigmaKey{"Core/Graphics/PostProcessing/AmbientOcclusion/RayTracing/NormalSigma"};
			static constexpr auto PixelDoublingKey{"Core/Graphics/PostProcessing/AmbientOcclusion/RayTracing/PixelDoubling"};
			/** @} */

			struct Parameters
			{
				float maxDistance{2.0F};
				float intensity{1.0F};
				float bias{0.005F};
				uint32_t sampleCount{8};
				uint32_t blurRadius{4};
				float normalSigma{0.5F};
				bool pixelDoubling{true};
			};

			/** @brief The push constants of both programs (128 bytes). */
			struct PushConstants
			{
				std::array< float, 16 > invRelativeViewProj{};
				/** @brief The inverse view rotation's columns, the camera position in w. */
				std::array< float, 4 > invViewCol0{};
				std::array< float, 4 > invViewCol1{};
				std::array< float, 4 > invViewCol2{};
				float maxDistance{0.0F};
				float intensity{0.0F};
				float bias{0.0F};
				uint32_t sampleCount{0};
			};

			static_assert(sizeof(PushConstants) == 128, "The occlusion passes push 128 bytes.");

			/** @brief "RTAO_Trace_FS": the rays. */
			[[nodiscard]]
			static std::string traceShaderSource ();

			/** @brief "RTAO_Derived_FS": the occlusion lane's alpha beside the depth, no ray. */
			[[nodiscard]]
			static std::string derivedShaderSource ();

			/** @brief The shared denoise's "rtao" code: a depth- and normal-aware 1D blur that stops at depth steps. */
			[[nodiscard]]
			static std::string denoiseCode ();

			/** @brief The shared combine's "rtao" code: the chain colour times the visibility, by the material's response. */
			[[nodiscard]]
			static std::string combineCode ();

			explicit RTAO (Renderer & renderer) noexcept : IndirectPostProcessEffect{renderer} { }

			~RTAO () override;

			RTAO (const RTAO & copy) = delete;
			RTAO (RTAO && other) = delete;
			RTAO & operator= (const RTAO & copy) = delete;
			RTAO & operator= (RTAO && other) = delete;

			[[nodiscard]] const char * label () const noexcept override { return TracerTag; }

			[[nodiscard]] bool requiresDepth () const noexcept override { return true; }
			[[nodiscard]] bool requiresNormals () const noexcept override { return true; }
			[[nodiscard]] bool requiresMaterialProperties () const noexcept override { return true; }
			[[nodiscard]] bool requiresRayTracing () const noexcept override { return true; }

			/** @brief Reads the settings, makes the targets, the layout, both pipelines and the per-frame sets. False, traced, at the first failure. */
			bool create (uint32_t width, uint32_t height) override;

			/** @brief Releases the sets, pipelines and layout, forgets the lane source, destroys the targets. */
			void destroy () noexcept override;

			[[nodiscard]] EffectSlot slot () const noexcept override { return EffectSlot::AmbientOcclusion; }

			[[nodiscard]] bool producesOverlay () const noexcept override { return true; }

			/** @brief The blurred visibility, multiplied into the chain colour; empty before a recorded pass. */
			[[nodiscard]] CombineContribution combineContribution (const FrameContext & context) const override;

			[[nodiscard]] bool consumesOcclusionLane () const noexcept override { return true; }

			/** @brief The max distance: the range the indirect diffuse light arms its lane with. */
			[[nodiscard]] float occlusionMaxDistance () const noexcept override { return m_parameters.maxDistance; }

			/** @brief The lane read instead of tracing, from the next recorded frame on; null traces again. */
			void setOcclusionLaneSource (const Vulkan::TextureInterface * texture) noexcept override { m_laneSource = texture; }

			[[nodiscard]] bool usesSharedDenoise () const noexcept override { return true; }

			/** @brief The trace (or the lane's copy) into "RTAO_Trace". */
			void recordPreDenoisePasses (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context) override;

			/** @brief The visibility through the two blur targets, normal-aware; empty before a recorded pass. */
			[[nodiscard]] DenoiseContribution denoiseContribution (const FrameContext & context) override;

			[[nodiscard]] const Parameters & parameters () const noexcept { return m_parameters; }

			[[nodiscard]] const IntermediateRenderTarget & traceTarget () const noexcept { return m_term.raw(); }

			[[nodiscard]] const Vulkan::TextureInterface * occlusionLaneSource () const noexcept { return m_laneSource; }

		private:

			void readSettings ();

			Parameters m_parameters;
			const Vulkan::TextureInterface * m_laneSource{nullptr};
			/* "RTAO_Trace", "RTAO_BlurH", "RTAO_BlurV". */
			DenoisedTerm m_term;
			std::shared_ptr< Vulkan::PipelineLayout > m_layout;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_tracePipeline;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_derivedPipeline;
			std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_sets;
	};
}
