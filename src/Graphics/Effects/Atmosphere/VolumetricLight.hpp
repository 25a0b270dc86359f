#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Math/Matrix.hpp"
#include "Base/Math/Vector.hpp"
#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Atmosphere
{
	/**
	 * @brief Screen-space light shafts of the scene's main directional light: a half-size mask of where the sky shows
	 * (through the clouds' transmittance when they provide it), smoothed over time, blurred radially toward the light's
	 * screen position; the combine pass adds the result to the chain colour.
	 * @note Rendering thread only. The host builds it and files it on the stack. Failures are traced as errors under
	 * "VolumetricLightEffect"; create() answers false.
	 */
	class VolumetricLight final : public IndirectPostProcessEffect
	{
		public:

			/** @brief The trace tag, also the effect's label. */
			static constexpr auto TracerTag{"VolumetricLightEffect"};

			/** @brief The distance at which the light's direction is projected. */
			static constexpr float LightDistance{10000.0F};

			static constexpr auto DensityKey{"Core/Graphics/PostProcessing/VolumetricLight/Density"};
			static constexpr auto DecayKey{"Core/Graphics/PostProcessing/VolumetricLight/Decay"};
			static constexpr auto ExposureKey{"Core/Graphics/PostProcessing/VolumetricLight/Exposure"};
			static constexpr auto SampleCountKey{"Core/Graphics/PostProcessing/VolumetricLight/SampleCount"};
			static constexpr auto TemporalAlphaKey{"Core/Graphics/PostProcessing/VolumetricLight/TemporalAlpha"};

			/** @brief The host's values, which the settings read at create() fall back to. */
			struct Parameters
			{
				float density{1.0F};
				float decay{0.97F};
				float exposure{1.0F};
				/** @brief 1 to 256. */
				uint32_t sampleCount{64};
				/** @brief A mask texel is lit where the depth reaches it: 1.0 is the sky. */
				float depthThreshold{1.0F};
				float temporalAlpha{0.1F};
				bool colorOverride{false};
				/** @brief Normalised to unit luminance when it replaces the light's colour. */
				std::array< float, 3 > color{1.0F, 1.0F, 1.0F};
				bool intensityOverride{false};
				/** @brief In lux, when it replaces the light's illuminance. */
				float intensity{0.0F};
			};

			/** @brief The push constants of both passes (18 values, 72 bytes). */
			struct PushConstants
			{
				float lightScreenX{0.5F};
				float lightScreenY{0.5F};
				float texelSizeX{0.0F};
				float texelSizeY{0.0F};
				float lightColorR{0.0F};
				float lightColorG{0.0F};
				float lightColorB{0.0F};
				float lightIntensity{0.0F};
				float density{0.0F};
				float decay{0.0F};
				float exposure{0.0F};
				float depthThreshold{1.0F};
				uint32_t numSamples{1};
				float lightOnScreen{0.0F};
				float jitterUVX{0.0F};
				float jitterUVY{0.0F};
				float temporalAlpha{1.0F};
				float cloudTransmittanceEnabled{0.0F};
			};

			static_assert(sizeof(PushConstants) == 72, "Both passes push 72 bytes.");

			/** @brief What the passes need of the main directional light and of the view that draws the frame. */
			struct Light
			{
				Base::Math::Matrix< 4, float > view;
				Base::Math::Matrix< 4, float > projection;
				Base::Math::Vector< 3, float > cameraPosition;
				/** @brief The direction the light travels in (not necessarily unit, possibly broken). */
				Base::Math::Vector< 3, float > propagation;
				std::array< float, 3 > color{1.0F, 1.0F, 1.0F};
				/** @brief In lux. */
				float illuminance{0.0F};
				bool enabled{true};
			};

			/**
			 * @brief The push constants of a frame for half-size targets of that size: the light's screen position and how
			 * much it is on screen (0 behind the view, and for a zero or broken direction), its colour and illuminance
			 * (the overrides when set; 0 while the light is off) times the pre-exposure, the parameters, half the
			 * projection jitter, and the temporal alpha (1 without a history). Pure.
			 */
			[[nodiscard]]
			static PushConstants frameValues (const Parameters & parameters, const Light & light, uint32_t width, uint32_t height, const FrameContext & context, bool historyValid, bool cloudTransmittance) noexcept;

			/** @brief Stores the parameters; creates nothing. */
			VolumetricLight (Renderer & renderer, const Parameters & parameters) noexcept;

			/** @brief The same with the default parameters (density 1, decay 0.97, exposure 1, 64 samples, the sky, alpha 0.1, no overrides). */
			explicit VolumetricLight (Renderer & renderer) noexcept;

			/** @brief Releases what is held, as destroy(). */
			~VolumetricLight () override;

			VolumetricLight (const VolumetricLight & copy) = delete;
			VolumetricLight (VolumetricLight && other) = delete;
			VolumetricLight & operator= (const VolumetricLight & copy) = delete;
			VolumetricLight & operator= (VolumetricLight && other) = delete;

			[[nodiscard]]
			const char * label () const noexcept override { return TracerTag; }

			[[nodiscard]]
			bool requiresDepth () const noexcept override { return true; }

			[[nodiscard]]
			bool requiresHDR () const noexcept override { return true; }

			[[nodiscard]]
			bool requiresLightSet () const noexcept override { return true; }

			/**
			 * @brief Reads the settings (the parameters as fallbacks; a sample count outside 1 to 256 warned and refused),
			 * clears the history, makes the three half-size targets, the pipelines and the per-frame sets.
			 * @return false, with an Error where the step traces one.
			 */
			bool create (uint32_t width, uint32_t height) override;

			/** @brief Releases the sets, the pipelines and their layouts and the targets; clears the history. */
			void destroy () noexcept override;

			[[nodiscard]]
			EffectSlot slot () const noexcept override { return EffectSlot::VolumetricLight; }

			[[nodiscard]]
			bool producesOverlay () const noexcept override { return true; }

			/** @brief The mask pass into this frame's occlusion target, then the radial pass; nothing without depth or a main directional light. */
			void recordOverlayPasses (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context) override;

			/** @brief "vlight": the radial target added to the chain colour. */
			[[nodiscard]]
			CombineContribution combineContribution (const FrameContext & context) const override;

			[[nodiscard]]
			bool consumesCloudTransmittance () const noexcept override { return true; }

			void setCloudTransmittanceSource (const Vulkan::TextureInterface * texture) noexcept override { m_cloudTransmittance = texture; }

			[[nodiscard]]
			const Parameters & parameters () const noexcept { return m_parameters; }

			/** @brief The mask written last (the history the next frame reads). */
			[[nodiscard]]
			const IntermediateRenderTarget & lastMask () const noexcept { return m_occlusion[1 - m_historyIndex]; }

			[[nodiscard]]
			const IntermediateRenderTarget & radial () const noexcept { return m_radial; }

		private:

			using DescriptorSets = std::vector< std::unique_ptr< Vulkan::DescriptorSet > >;

			Parameters m_parameters;
			const Vulkan::TextureInterface * m_cloudTransmittance{nullptr};
			std::array< IntermediateRenderTarget, 2 > m_occlusion;
			IntermediateRenderTarget m_radial;
			std::shared_ptr< Vulkan::PipelineLayout > m_occlusionLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_radialLayout;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_occlusionPipeline;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_radialPipeline;
			DescriptorSets m_occlusionSets;
			DescriptorSets m_radialSets;
			uint32_t m_historyIndex{0};
			bool m_historyValid{false};
	};
}
