#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <volk.h>

#include "Base/Math/Matrix.hpp"
#include "Base/Math/Vector.hpp"
#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Camera
{
	/**
	 * @brief The ghosts and the halo that a lens's internal reflections make of very bright sources. The bright part of
	 * the frame, with an analytic disc at the projected position of the scene's main directional light, is gathered at
	 * half size, then mirrored through the frame centre into shrinking, chromatically split ghosts and a ring; the combine
	 * pass adds the result to the chain colour. Clouds hide the sun through the cloud effect's view transmittance.
	 * @note Rendering thread only. The host builds it (the engine never does) and files it on the stack. Failures are
	 * traced as errors under "LensFlareEffect" and create() answers false.
	 */
	class LensFlare final : public IndirectPostProcessEffect
	{
		public:

			/** @brief The trace tag, also the effect's label and the owner label of its pipelines and sets. */
			static constexpr auto TracerTag{"LensFlareEffect"};

			/** @brief The format of both targets. */
			static constexpr VkFormat TargetFormat{VK_FORMAT_R16G16B16A16_SFLOAT};

			/** @brief The sun's luminance ceiling: its brightest channel, before the passes' own 60000. */
			static constexpr float SunLuminanceCap{50000.0F};

			/** @brief The distance at which the sun's direction is projected. */
			static constexpr float SunDistance{10000.0F};

			/** @brief Every value is the host's: none has a default. */
			struct Parameters
			{
				/** @brief In display units (after exposure). */
				float threshold;
				float softKnee;
				int32_t ghostCount;
				float ghostDispersal;
				/** @brief In units of the frame height. */
				float haloWidth;
				float haloIntensity;
				/** @brief In UV units. */
				float chromaticDistortion;
				/** @brief The lens reflectance applied to the ghosts and the halo. */
				float intensity;
				/** @brief The disc's radius in UV units of the frame height; 0 draws no sun. */
				float sunRadius;
				/** @brief The occlusion probe's radius in UV units of the frame height. */
				float occlusionRadius;
			};

			/** @brief The push constants of the source pass (60 bytes). */
			struct SourcePushConstants
			{
				float texelSizeX{0.0F};
				float texelSizeY{0.0F};
				float threshold{0.0F};
				float softKnee{0.0F};
				float exposure{1.0F};
				float lightScreenX{0.5F};
				float lightScreenY{0.5F};
				float sunRadiusX{0.0F};
				float sunRadiusY{0.0F};
				float sunLuminanceR{0.0F};
				float sunLuminanceG{0.0F};
				float sunLuminanceB{0.0F};
				float occlusionRadiusX{0.0F};
				float occlusionRadiusY{0.0F};
				float cloudTransmittanceEnabled{0.0F};
			};

			static_assert(sizeof(SourcePushConstants) == 60, "The source pass pushes 60 bytes.");

			/** @brief The push constants of the ghost pass (32 bytes). */
			struct GhostPushConstants
			{
				float ghostDispersal{0.0F};
				float haloWidth{0.0F};
				float chromaticDistortion{0.0F};
				float intensity{0.0F};
				int32_t ghostCount{0};
				float aspect{1.0F};
				float inverseExposure{1.0F};
				float haloIntensity{0.0F};
			};

			static_assert(sizeof(GhostPushConstants) == 32, "The ghost pass pushes 32 bytes.");

			/** @brief What the source pass needs of the main directional light and of the view that draws the frame. */
			struct Sun
			{
				Base::Math::Matrix< 4, float > view;
				Base::Math::Matrix< 4, float > projection;
				Base::Math::Vector< 3, float > cameraPosition;
				/** @brief The direction the light travels in (not necessarily unit, possibly broken). */
				Base::Math::Vector< 3, float > propagation;
				std::array< float, 3 > color{1.0F, 1.0F, 1.0F};
				/** @brief In lux. */
				float illuminance{0.0F};
			};

			/**
			 * @brief The source pass's values for a half-size target of that size: the parameters with the frame's exposure
			 * (the context's when above 0, else 1) and, with a sun in front of the view and near enough to the frame, its
			 * disc: position, radius, and its luminance (illuminance over the disc's solid angle, exposed, pre-exposed,
			 * faded towards the edge, its brightest channel capped at SunLuminanceCap). Pure.
			 */
			[[nodiscard]]
			static SourcePushConstants sourceValues (const Parameters & parameters, uint32_t width, uint32_t height, const FrameContext & context, const std::optional< Sun > & sun, bool cloudTransmittance) noexcept;

			/** @brief The ghost pass's values for a half-size target of that size and the frame's exposure. Pure. */
			[[nodiscard]]
			static GhostPushConstants ghostValues (const Parameters & parameters, uint32_t width, uint32_t height, const FrameContext & context) noexcept;

			/** @brief Stores the parameters; creates nothing. */
			LensFlare (Renderer & renderer, const Parameters & parameters) noexcept;

			/** @brief Releases what is held, as destroy(). */
			~LensFlare () override;

			LensFlare (const LensFlare & copy) = delete;
			LensFlare (LensFlare && other) = delete;
			LensFlare & operator= (const LensFlare & copy) = delete;
			LensFlare & operator= (LensFlare && other) = delete;

			[[nodiscard]]
			const char * label () const noexcept override { return TracerTag; }

			/** @brief The sun is hidden where the depth is not the sky's. */
			[[nodiscard]]
			bool requiresDepth () const noexcept override { return true; }

			[[nodiscard]]
			bool requiresHDR () const noexcept override { return true; }

			/**
			 * @brief Makes the two half-size targets, their pipelines and per-frame sets, the ghost sets pointed at the source.
			 * @return false, with an Error where the step traces one (a missing set layout answers false silently); what was
			 * made stays until destroy().
			 */
			bool create (uint32_t width, uint32_t height) override;

			/** @brief Releases the sets, the pipelines and layouts, then the ghost and the source targets. Safe on an effect that holds none. */
			void destroy () noexcept override;

			[[nodiscard]]
			EffectSlot slot () const noexcept override { return EffectSlot::LensFlare; }

			[[nodiscard]]
			bool producesOverlay () const noexcept override { return true; }

			/** @brief The bright part of the frame includes the overlays before it (the atmosphere's light, for one). */
			[[nodiscard]]
			bool readsChainColorUpstream (const FrameContext & /*context*/) const noexcept override { return true; }

			/** @brief The source pass over the chain colour and the ghost pass over the source; nothing when not created or without depth. */
			void recordOverlayPasses (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context) override;

			/** @brief "lflare": the ghost target added to the chain colour. */
			[[nodiscard]]
			CombineContribution combineContribution (const FrameContext & context) const override;

			[[nodiscard]]
			bool consumesCloudTransmittance () const noexcept override { return true; }

			/** @brief The cloud effect's view transmittance (red), or null: then the sun is only hidden by depth. */
			void setCloudTransmittanceSource (const Vulkan::TextureInterface * texture) noexcept override { m_cloudTransmittance = texture; }

			/** @brief The half-size bright source with the sun, and the ghosts and halo (the effect's output). */
			[[nodiscard]]
			const IntermediateRenderTarget & source () const noexcept { return m_source; }

			[[nodiscard]]
			const IntermediateRenderTarget & ghosts () const noexcept { return m_ghost; }

			[[nodiscard]]
			const Parameters & parameters () const noexcept { return m_parameters; }

		private:

			/** @brief The main directional light and the view of the frame, when the light is alive and enabled. */
			[[nodiscard]]
			std::optional< Sun > frameSun (const FrameContext & context) const;

			/* One set per frame slot; the ghost sets are written once at creation. */
			using DescriptorSets = std::vector< std::unique_ptr< Vulkan::DescriptorSet > >;

			Parameters m_parameters;
			const Vulkan::TextureInterface * m_cloudTransmittance{nullptr};
			IntermediateRenderTarget m_source;
			IntermediateRenderTarget m_ghost;
			std::shared_ptr< Vulkan::PipelineLayout > m_sourceLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_ghostLayout;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_sourcePipeline;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_ghostPipeline;
			DescriptorSets m_sourceSets;
			DescriptorSets m_ghostSets;
	};
}
