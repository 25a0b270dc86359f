#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <volk.h>

#include "Graphics/Effects/Lighting/DenoisedTerm.hpp"
#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Lighting
{
	/**
	 * @brief Screen-space contact shadows of the scene's main directional light: from each surface a short ray is marched
	 * towards the light through the depth buffer, and the first on-screen occluder within the thickness shadows it, the
	 * darker the nearer. The raw term (red the shadow factor, green the contact distance over the maximum) is blurred by
	 * the shared denoise pass over a radius growing with the contact distance, and multiplies the chain colour in the
	 * shared combine pass, weighed by the surface's contact-shadow response.
	 * @note Rendering thread only. Failures are traced as errors under "SSContactShadowsEffect" and create() answers
	 * false. Until its first recorded pass after create() the effect hands empty contributions: a new target holds zeros,
	 * which would blacken the frame; afterwards a frame without the light combines the term the target last held.
	 */
	class SSContactShadows final : public IndirectPostProcessEffect
	{
		public:

			/** @brief The trace tag, also the effect's label. */
			static constexpr auto TracerTag{"SSContactShadowsEffect"};

			/** @name Settings, read by every create(); those without "ScreenSpace" are shared with the ray-traced occupant. */
			/** @{ */
			static constexpr auto MaxDistanceKey{"Core/Graphics/PostProcessing/ContactShadows/MaxDistance"};
			static constexpr auto NormalBiasKey{"Core/Graphics/PostProcessing/ContactShadows/NormalBias"};
			static constexpr auto IntensityKey{"Core/Graphics/PostProcessing/ContactShadows/Intensity"};
			static constexpr auto MaxBlurRadiusKey{"Core/Graphics/PostProcessing/ContactShadows/MaxBlurRadius"};
			static constexpr auto ThicknessKey{"Core/Graphics/PostProcessing/ContactShadows/ScreenSpace/Thickness"};
			static constexpr auto StepCountKey{"Core/Graphics/PostProcessing/ContactShadows/ScreenSpace/StepCount"};
			/** @} */

			/** @brief The format of the three full-size targets. */
			static constexpr VkFormat TargetFormat{VK_FORMAT_R16G16B16A16_SFLOAT};

			/** @brief The binding of the march parameters, after the depth and the normals. */
			static constexpr uint32_t MarchParametersBinding{2};

			/** @brief What the march works with. */
			struct Parameters
			{
				/** @brief View-space metres marched towards the light. */
				float maxDistance{2.0F};
				/** @brief Metres the ray starts off the surface, along its normal, at 1 m and facing the eye. */
				float normalBias{0.01F};
				/** @brief How far the combine takes the term (1: fully). */
				float intensity{0.8F};
				/** @brief Texels of blur at the full contact distance. */
				float maxBlurRadius{10.0F};
				/** @brief Metres behind the depth buffer within which a step counts as blocked. */
				float thickness{0.25F};
				uint32_t stepCount{16};
			};

			/** @brief The std140 block "MarchParams" (160 bytes), matrices column-major. */
			struct MarchParameters
			{
				std::array< float, 16 > inverseProjectionMatrix;
				std::array< float, 16 > projectionMatrix;
				/** @brief xyz the light's direction of travel in view space, w the maximum distance. */
				std::array< float, 4 > lightParameters;
				/** @brief The normal bias, the thickness, the step count and 0. */
				std::array< float, 4 > marchParameters;
			};

			/** @brief The GLSL 460 fragment stage "SSCS_Shadow_FS" of the march. Pure. */
			[[nodiscard]]
			static std::string fragmentShaderSource ();

			/** @brief The constructor's parameters; creates nothing. */
			explicit SSContactShadows (Renderer & renderer) noexcept;

			/** @brief Releases what is held, as destroy(). */
			~SSContactShadows () override;

			SSContactShadows (const SSContactShadows & copy) = delete;
			SSContactShadows (SSContactShadows && other) = delete;
			SSContactShadows & operator= (const SSContactShadows & copy) = delete;
			SSContactShadows & operator= (SSContactShadows && other) = delete;

			[[nodiscard]]
			const char * label () const noexcept override { return TracerTag; }

			[[nodiscard]] bool requiresDepth () const noexcept override { return true; }
			[[nodiscard]] bool requiresNormals () const noexcept override { return true; }
			[[nodiscard]] bool requiresMaterialProperties () const noexcept override { return true; }
			[[nodiscard]] bool requiresLightSet () const noexcept override { return true; }
			[[nodiscard]] bool producesOverlay () const noexcept override { return true; }
			[[nodiscard]] bool usesSharedDenoise () const noexcept override { return true; }

			/**
			 * @brief Reads the settings (out-of-range ones replaced by their defaults with the settings warning), then makes
			 * the three targets, the pipeline, the per-frame sets and march-parameter buffers.
			 * @return false at the first step that fails, with an Error for a target, a stage or the buffers (what was made stays until destroy()).
			 */
			bool create (uint32_t width, uint32_t height) override;

			/** @brief Releases the buffers, the sets, the pipeline and layouts, then the targets; the contributions are empty again. Safe on an effect that holds none. */
			void destroy () noexcept override;

			[[nodiscard]]
			EffectSlot slot () const noexcept override { return EffectSlot::ContactShadows; }

			/**
			 * @brief The march parameters of the frame: the main render target's view and projection of the frame's render
			 * state, the main directional light's direction turned into view space.
			 * @return nothing when the frame has no light set, no live main directional light, or the renderer no main target.
			 */
			[[nodiscard]]
			std::optional< MarchParameters > marchParameters (const FrameContext & context) const;

			/**
			 * @brief Records the march into "SSCS_Shadow". Records nothing without the march parameters, when the effect is
			 * not created or the frame slot has no set, or when the upload fails (traced).
			 */
			void recordPreDenoisePasses (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context) override;

			/** @brief "sscs": the term through "SSCS_BlurH" into "SSCS_BlurV"; empty before the first recorded pass. */
			[[nodiscard]]
			DenoiseContribution denoiseContribution (const FrameContext & context) override;

			/** @brief "sscs": the chain colour times the blurred shadow factor; empty before the first recorded pass. */
			[[nodiscard]]
			CombineContribution combineContribution (const FrameContext & context) const override;

			[[nodiscard]]
			const Parameters & parameters () const noexcept { return m_parameters; }

			/** @name The targets (readable by a copy): the raw term, the horizontal blur and the blurred term. */
			/** @{ */
			[[nodiscard]] const IntermediateRenderTarget & shadowTarget () const noexcept { return m_term.raw(); }
			[[nodiscard]] const IntermediateRenderTarget & blurHTarget () const noexcept { return m_term.blurH(); }
			[[nodiscard]] const IntermediateRenderTarget & blurVTarget () const noexcept { return m_term.blurV(); }
			/** @} */

		private:

			/** @brief The layouts, the two stages and the pipeline; false, with an Error when a stage fails. */
			bool createPipeline ();

			/** @brief The sets and buffers, buffer i bound into set i; false, with an Error for the buffers or a binding. */
			bool createFrameResources ();

			Parameters m_parameters;
			DenoisedTerm m_term;
			std::shared_ptr< Vulkan::DescriptorSetLayout > m_inputLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_pipelineLayout;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_pipeline;
			std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_descriptorSets;
			std::vector< std::unique_ptr< Vulkan::UniformBufferObject > > m_frameBuffers;
	};
}
