#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <volk.h>

#include "Graphics/Effects/Lighting/DenoisedTerm.hpp"
#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Lighting
{
	/**
	 * @brief Ray-traced contact shadows of the main directional light: one ray query per pixel of a (by default
	 * half-size) target toward the light over a short distance, the shadow and the occluder's distance; the shared
	 * denoise blurs wider the farther the occluder, the shared combine multiplies the chain colour by the shadow. The
	 * ray-traced occupant of the ContactShadows slot; it follows the ray-traced occlusion's pixel doubling. Both
	 * contributions are empty until a shadow pass was recorded after create(): a frame that records none (the main light
	 * gone) never multiplies the frame by a freshly cleared target.
	 * @note Rendering thread only. Failures are traced as errors under "RTContactShadowsEffect" and create() answers false.
	 */
	class RTContactShadows final : public IndirectPostProcessEffect
	{
		public:

			static constexpr auto TracerTag{"RTContactShadowsEffect"};

			/** @brief The format of the three targets: red the shadow, green the occluder's distance over the max distance. */
			static constexpr VkFormat TargetFormat{VK_FORMAT_R16G16B16A16_SFLOAT};

			/** @name Settings keys. */
			/** @{ */
			static constexpr auto MaxDistanceKey{"Core/Graphics/PostProcessing/ContactShadows/MaxDistance"};
			static constexpr auto NormalBiasKey{"Core/Graphics/PostProcessing/ContactShadows/NormalBias"};
			static constexpr auto IntensityKey{"Core/Graphics/PostProcessing/ContactShadows/Intensity"};
			static constexpr auto MaxBlurRadiusKey{"Core/Graphics/PostProcessing/ContactShadows/MaxBlurRadius"};
			static constexpr auto PixelDoublingKey{"Core/Graphics/PostProcessing/AmbientOcclusion/RayTracing/PixelDoubling"};
			/** @} */

			struct Parameters
			{
				float maxDistance{2.0F};
				float normalBias{0.01F};
				float intensity{0.8F};
				float maxBlurRadius{10.0F};
				bool pixelDoubling{true};
			};

			/** @brief The std140 block "CS_RTShadow_Frame_UBO" (144 bytes). */
			struct ShadowBlock
			{
				std::array< float, 16 > invRelativeViewProj{};
				/** @brief The inverse view rotation's columns, the camera position in w. */
				std::array< float, 4 > invViewCol0{};
				std::array< float, 4 > invViewCol1{};
				std::array< float, 4 > invViewCol2{};
				/** @brief xyz: the light's emission direction in world space; w: the max distance. */
				std::array< float, 4 > light{};
				/** @brief x: the normal bias. */
				std::array< float, 4 > shadow{};
			};

			static_assert(sizeof(ShadowBlock) == 144, "The shadow block is 144 bytes.");

			/** @brief "CS_RTShadow_FS". */
			[[nodiscard]]
			static std::string traceShaderSource ();

			/** @brief The shared denoise's "cshdw" code: five taps spread over a radius that grows with the occluder's distance. */
			[[nodiscard]]
			static std::string denoiseCode ();

			/** @brief The shared combine's "cshdw" code. */
			[[nodiscard]]
			static std::string combineCode ();

			explicit RTContactShadows (Renderer & renderer) noexcept : IndirectPostProcessEffect{renderer} { }

			~RTContactShadows () override;

			RTContactShadows (const RTContactShadows & copy) = delete;
			RTContactShadows (RTContactShadows && other) = delete;
			RTContactShadows & operator= (const RTContactShadows & copy) = delete;
			RTContactShadows & operator= (RTContactShadows && other) = delete;

			[[nodiscard]] const char * label () const noexcept override { return TracerTag; }

			[[nodiscard]] bool requiresDepth () const noexcept override { return true; }
			[[nodiscard]] bool requiresNormals () const noexcept override { return true; }
			[[nodiscard]] bool requiresMaterialProperties () const noexcept override { return true; }
			[[nodiscard]] bool requiresRayTracing () const noexcept override { return true; }
			[[nodiscard]] bool requiresLightSet () const noexcept override { return true; }

			/** @brief Reads the settings, makes the targets, the layout, the pipeline, the sets and their buffers. False, traced, at the first failure. */
			bool create (uint32_t width, uint32_t height) override;

			/** @brief Releases the buffers, sets, pipeline and layout, then the targets. */
			void destroy () noexcept override;

			[[nodiscard]] EffectSlot slot () const noexcept override { return EffectSlot::ContactShadows; }

			[[nodiscard]] bool producesOverlay () const noexcept override { return true; }

			/** @brief The blurred shadow, multiplied into the chain colour; empty before a recorded shadow pass. */
			[[nodiscard]] CombineContribution combineContribution (const FrameContext & context) const override;

			[[nodiscard]] bool usesSharedDenoise () const noexcept override { return true; }

			/**
			 * @brief The shadow ray pass into "CS_RTShadow". Records nothing when the main light is gone by now (the logic
			 * thread may remove it after the chain chose the effect) or when the block cannot be uploaded (traced).
			 */
			void recordPreDenoisePasses (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context) override;

			/** @brief The shadow through the two blur targets; empty before a recorded shadow pass. */
			[[nodiscard]] DenoiseContribution denoiseContribution (const FrameContext & context) override;

			[[nodiscard]] const Parameters & parameters () const noexcept { return m_parameters; }

			[[nodiscard]] const IntermediateRenderTarget & traceTarget () const noexcept { return m_term.raw(); }

			/**
			 * @brief The frame's block for the main light of @p context, or no value when there is no light set or its main
			 * directional light is gone.
			 */
			[[nodiscard]]
			std::optional< ShadowBlock > shadowBlock (const FrameContext & context) const;

		private:

			void readSettings ();

			Parameters m_parameters;
			/* "CS_RTShadow", "CS_BlurH", "CS_BlurV". */
			DenoisedTerm m_term;
			std::shared_ptr< Vulkan::PipelineLayout > m_layout;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_pipeline;
			std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_sets;
			std::vector< std::unique_ptr< Vulkan::UniformBufferObject > > m_buffers;
	};
}
