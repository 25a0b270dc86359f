#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <volk.h>

#include "ReflectionPyramid.hpp"
#include "Graphics/GIDenoiser.hpp"
#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessEffect.hpp"
#include "Vulkan/TextureInterface.hpp"

namespace Ovl::Graphics::Effects::Lighting
{
	/**
	 * @brief Ray-traced reflections: one mirror ray per pixel of a (by default half-size) target, its hit shaded with the
	 * full material model or, on a miss, the prefiltered sky; a premultiplied colour with its confidence, and a hit-data
	 * map (glossy cone width, hit distance). A GI denoiser in reflection mode accumulates it, the shared denoise blurs it
	 * by roughness, a pyramid of the result serves rough reflections in the glossy combine. The ray-traced occupant of
	 * the Reflections slot. Both contributions are empty until a trace was recorded after create(), so a frame before it
	 * never blends a freshly cleared target into the frame.
	 * @note Rendering thread only. Failures are traced as errors under "RTREffect" and create() answers false.
	 */
	class RTR final : public IndirectPostProcessEffect
	{
		public:

			static constexpr auto TracerTag{"RTREffect"};

			static constexpr VkFormat TargetFormat{VK_FORMAT_R16G16B16A16_SFLOAT};

			/** @name Settings keys. */
			/** @{ */
			static constexpr auto PixelDoublingKey{"Core/Graphics/PostProcessing/Reflections/RayTracing/PixelDoubling"};
			static constexpr auto GlossyConeEnabledKey{"Core/Graphics/PostProcessing/Reflections/RayTracing/GlossyCone/Enabled"};
			static constexpr auto BlendStartKey{"Core/Graphics/PostProcessing/Reflections/RayTracing/GlossyCone/BlendStartTexels"};
			static constexpr auto BlendFullKey{"Core/Graphics/PostProcessing/Reflections/RayTracing/GlossyCone/BlendFullTexels"};
			static constexpr auto MaxLodKey{"Core/Graphics/PostProcessing/Reflections/RayTracing/GlossyCone/MaxLod"};
			static constexpr auto TemporalEnabledKey{"Core/Graphics/PostProcessing/Reflections/RayTracing/Temporal/Enabled"};
			static constexpr auto TemporalAlphaKey{"Core/Graphics/PostProcessing/Reflections/RayTracing/Temporal/Alpha"};
			static constexpr auto DepthToleranceKey{"Core/Graphics/PostProcessing/Reflections/RayTracing/Temporal/DepthTolerance"};
			static constexpr auto NormalThresholdKey{"Core/Graphics/PostProcessing/Reflections/RayTracing/Temporal/NormalThreshold"};
			static constexpr auto VarianceGammaKey{"Core/Graphics/PostProcessing/Reflections/RayTracing/Temporal/VarianceGamma"};
			static constexpr auto MaxAccumulationKey{"Core/Graphics/PostProcessing/Reflections/RayTracing/Temporal/MaxAccumulation"};
			/** @} */

			struct Parameters
			{
				/* Fixed. */
				float maxDistance{100.0F};
				float intensity{0.8F};
				float screenEdgeFade{0.15F};
				uint32_t blurRadius{12};
				float blurDepthSigma{0.5F};
				float blurNormalSigma{0.3F};
				/* Read by create(). */
				bool pixelDoubling{true};
				bool glossyCone{true};
				float blendStart{2.0F};
				float blendFull{6.0F};
				float maxLod{8.0F};
				bool temporalEnabled{true};
			};

			/** @brief The std140 block "RTR_Trace_Frame_UBO" (156 bytes). */
			struct TraceBlock
			{
				std::array< float, 16 > invRelativeViewProj{};
				std::array< float, 4 > invViewCol0{};
				std::array< float, 4 > invViewCol1{};
				std::array< float, 4 > invViewCol2{};
				float maxDistance{0.0F};
				float intensity{0.0F};
				float screenEdgeFade{0.0F};
				uint32_t lightCount{0};
				/** @brief rgb: the ambient light; w: the sky luminance. */
				std::array< float, 4 > ambient{};
				float coneScale{0.0F};
				float preExposure{1.0F};
				uint32_t iblGroup{0};
			};

			static_assert(sizeof(TraceBlock) == 156, "The trace block is 156 bytes.");

			/** @brief A 2D texture over an image, a view and a sampler the effect owns (references to its handles); it owns nothing. */
			class ImageTextureAdapter final : public Vulkan::TextureInterface
			{
				public:

					ImageTextureAdapter (const std::shared_ptr< Vulkan::Image > & image, const std::shared_ptr< Vulkan::ImageView > & view,
						const std::shared_ptr< Vulkan::Sampler > & sampler) noexcept
						: m_image{image}, m_view{view}, m_sampler{sampler}
					{

					}

					[[nodiscard]] bool isCreated () const noexcept override;
					[[nodiscard]] VkImageViewType type () const noexcept override { return VK_IMAGE_VIEW_TYPE_2D; }
					[[nodiscard]] uint32_t dimensions () const noexcept override { return 2; }
					[[nodiscard]] bool isCubemapTexture () const noexcept override { return false; }
					[[nodiscard]] std::shared_ptr< Vulkan::Image > image () const noexcept override { return m_image; }
					[[nodiscard]] std::shared_ptr< Vulkan::ImageView > imageView () const noexcept override { return m_view; }
					[[nodiscard]] std::shared_ptr< Vulkan::Sampler > sampler () const noexcept override { return m_sampler; }
					[[nodiscard]] bool request3DTextureCoordinates () const noexcept override { return false; }

				private:

					const std::shared_ptr< Vulkan::Image > & m_image;
					const std::shared_ptr< Vulkan::ImageView > & m_view;
					const std::shared_ptr< Vulkan::Sampler > & m_sampler;
			};

			/** @brief "RTR_Trace_FS". */
			[[nodiscard]]
			static std::string traceShaderSource ();

			/** @brief The shared denoise's "rtr" code: a roughness-scaled bilateral blur of the whole RGBA sample. */
			[[nodiscard]]
			static std::string denoiseCode ();

			/** @brief The shared combine's "rtr" code: the depth-aware upsample, the glossy cone gather from the pyramid, the blend by reflectivity. */
			[[nodiscard]]
			static std::string combineCode ();

			explicit RTR (Renderer & renderer) noexcept;

			~RTR () override;

			RTR (const RTR & copy) = delete;
			RTR (RTR && other) = delete;
			RTR & operator= (const RTR & copy) = delete;
			RTR & operator= (RTR && other) = delete;

			[[nodiscard]] const char * label () const noexcept override { return TracerTag; }

			[[nodiscard]] bool providesReflections () const noexcept override { return true; }
			[[nodiscard]] bool requiresDepth () const noexcept override { return true; }
			[[nodiscard]] bool requiresHDR () const noexcept override { return true; }
			[[nodiscard]] bool requiresNormals () const noexcept override { return true; }
			[[nodiscard]] bool requiresMaterialProperties () const noexcept override { return true; }
			[[nodiscard]] bool requiresAlbedo () const noexcept override { return true; }
			[[nodiscard]] bool requiresRayTracing () const noexcept override { return true; }

			/** @brief The temporal-enabled setting. */
			[[nodiscard]] bool requiresVelocity () const noexcept override { return m_parameters.temporalEnabled; }

			/** @brief Reads the settings (then clamps), makes the targets, the denoiser, the hit-data map, layouts, pipeline, sets, buffers and the pyramid. */
			bool create (uint32_t width, uint32_t height) override;

			void destroy () noexcept override;

			[[nodiscard]] EffectSlot slot () const noexcept override { return EffectSlot::Reflections; }

			[[nodiscard]] bool producesOverlay () const noexcept override { return true; }

			/** @brief "rtr": the glossy combine of the blurred reflection, the pyramid and the cone widths; empty before a trace was recorded after create(). */
			[[nodiscard]] CombineContribution combineContribution (const FrameContext & context) const override;

			[[nodiscard]] RadianceTargets radianceTargets () const noexcept override;

			[[nodiscard]] bool usesSharedDenoise () const noexcept override { return true; }

			/** @brief The trace, the denoiser's resolve, the pyramid. Records nothing when the block cannot be uploaded (traced). */
			void recordPreDenoisePasses (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context) override;

			/** @brief "rtr": the resolve (or the trace) through the two blur targets, depth- and normal-aware; empty before a trace was recorded after create(). */
			[[nodiscard]] DenoiseContribution denoiseContribution (const FrameContext & context) override;

			/** @brief The pyramid's base set of a frame built from @p source (ReflectionPyramid::baseSlot()). */
			uint32_t pyramidBaseSlot (const Vulkan::TextureInterface & source);

			[[nodiscard]] const Parameters & parameters () const noexcept { return m_parameters; }
			[[nodiscard]] const GIDenoiser & denoiser () const noexcept { return m_denoiser; }
			[[nodiscard]] const IntermediateRenderTarget & traceTarget () const noexcept { return m_trace; }
			[[nodiscard]] const ReflectionPyramid & pyramid () const noexcept { return m_pyramid; }

		private:

			void readSettings ();

			bool createHitData (uint32_t width, uint32_t height);

			Parameters m_parameters;
			GIDenoiser m_denoiser;
			IntermediateRenderTarget m_trace;
			IntermediateRenderTarget m_blurH;
			IntermediateRenderTarget m_blurV;
			std::shared_ptr< Vulkan::Image > m_hitData;
			std::shared_ptr< Vulkan::ImageView > m_hitDataView;
			std::shared_ptr< Vulkan::Sampler > m_hitDataSampler;
			ImageTextureAdapter m_hitDataAdapter{m_hitData, m_hitDataView, m_hitDataSampler};
			ReflectionPyramid m_pyramid;
			ImageTextureAdapter m_pyramidAdapter{m_pyramid.image(), m_pyramid.fullView(), m_pyramid.sampler()};
			std::shared_ptr< Vulkan::PipelineLayout > m_layout;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_pipeline;
			std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_sets;
			std::vector< std::unique_ptr< Vulkan::UniformBufferObject > > m_buffers;
			const Vulkan::TextureInterface * m_resolved{nullptr};
			/* Whether a trace was recorded since create(): the targets hold a term only then. */
			bool m_recorded{false};
	};
}
