#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Graphics/CascadedShadowGLSL.hpp"
#include "Graphics/Effects/Atmosphere/AtmospherePass.hpp"
#include "Graphics/Effects/Atmosphere/SunLight.hpp"
#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::RenderTarget
{
	class Abstract;
}

namespace Ovl::Graphics::Effects::Atmosphere
{
	/**
	 * @brief Single scattering of the sun's light through the scene's participating medium, marched along every pixel's
	 * view ray with the sun's cascaded shadow map deciding where the medium is lit: light shafts and shadowed fog. The
	 * chain colour is multiplied by the transmittance and receives the in-scattered light in the effect's one pass.
	 * @note Rendering thread only. The host constructs it and adds it to a scene's stack (the fog slot, with the
	 * closed-form AtmosphericFog). Failures of create() are traced as errors under "VolumetricScatteringEffect"; a scene
	 * without a medium, and one without a sun casting cascaded shadows, are each warned about once per effect.
	 */
	class VolumetricScattering final : public IndirectPostProcessEffect
	{
		public:

			/** @brief The trace tag, also the effect's label. */
			static constexpr auto TracerTag{"VolumetricScatteringEffect"};

			static constexpr auto NoMediumWarning{"The scene declares no participating medium: the volumetric scattering is a no-op. Set one with Scene::setParticipatingMedium()."};
			static constexpr auto NoCascadedSunWarning{"No cascaded-shadow-map directional light in the scene: the volumetric scattering is a no-op. Declare the sun with the CSM constructor, or use AtmosphericFog for an unshadowed medium."};

			/** @brief The 20 floats pushed to the pass, in the shader's order. */
			struct PushConstants
			{
				std::array< float, 3 > cameraForward{};
				float mediumDensity{0.0F};
				float mediumHeightFalloff{0.0F};
				float mediumBaseHeight{0.0F};
				float mediumMaxDistance{0.0F};
				std::array< float, 3 > scatteringAlbedo{};
				float phaseAnisotropy{0.0F};
				std::array< float, 3 > lightDirection{};
				std::array< float, 3 > lightIlluminance{};
				float sampleCount{0.0F};
				float cascadeCount{0.0F};
				float shadowBias{0.0F};
			};

			static_assert(sizeof(PushConstants) == 80, "The scattering pushes 80 bytes.");

			/** @brief An effect marching that many steps a ray (0 marches one); creates nothing. */
			explicit VolumetricScattering (Renderer & renderer, uint32_t sampleCount = 32) noexcept;

			/** @brief Releases what is held, as destroy(). */
			~VolumetricScattering () override;

			VolumetricScattering (const VolumetricScattering & copy) = delete;
			VolumetricScattering (VolumetricScattering && other) = delete;
			VolumetricScattering & operator= (const VolumetricScattering & copy) = delete;
			VolumetricScattering & operator= (VolumetricScattering && other) = delete;

			[[nodiscard]] const char * label () const noexcept override { return TracerTag; }
			[[nodiscard]] bool requiresDepth () const noexcept override { return true; }
			[[nodiscard]] bool requiresHDR () const noexcept override { return true; }
			[[nodiscard]] bool requiresMaterialProperties () const noexcept override { return true; }
			[[nodiscard]] bool requiresLightSet () const noexcept override { return true; }
			[[nodiscard]] EffectSlot slot () const noexcept override { return EffectSlot::Fog; }

			/**
			 * @brief Makes the output "VS_Output", the pipeline "VS_Scattering", the sets and the per-frame cascade buffers
			 * at that size. @return false at the first step that fails (an Error for the output and the stages).
			 */
			bool create (uint32_t width, uint32_t height) override;

			/** @brief Releases the cascade buffers, the sets, the pipeline and its layout, then the output. */
			void destroy () noexcept override;

			/**
			 * @brief Finds the scene's sun and its cascades, then records the march (recordScattering()).
			 * @return the output; the input itself (nothing recorded) without a view reconstruction, a medium (warned once),
			 * a live sun declared with cascaded shadow maps and holding its map (warned once), or while the map is not
			 * ready, the cascade buffer cannot be written or an input cannot be bound.
			 */
			const Vulkan::TextureInterface & execute (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context) override;

			/**
			 * @brief The march under a sun already found: its light, its cascaded shadow map (which writes itself into the
			 * set), the cascades' block and count, and its shadow bias, for the frame's medium and view reconstruction.
			 * @return the output, or the input when the frame lacks them, the effect is not created, or a write fails.
			 */
			const Vulkan::TextureInterface & recordScattering (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context,
				const SunLight & sun, const RenderTarget::Abstract & shadowMap, const CascadedShadowGLSL::CascadeBlock & cascades, uint32_t cascadeCount, float shadowBias);

			void setSampleCount (uint32_t count) noexcept { m_sampleCount = count; }

			[[nodiscard]] uint32_t sampleCount () const noexcept { return m_sampleCount; }

			/** @brief The frame after the medium, "VS_Output". */
			[[nodiscard]]
			const IntermediateRenderTarget & output () const noexcept { return m_pass.output(); }

		private:

			uint32_t m_sampleCount;
			AtmospherePass m_pass;
			std::vector< std::unique_ptr< Vulkan::UniformBufferObject > > m_cascadeBuffers;
			bool m_noMediumWarned{false};
			bool m_noCascadedSunWarned{false};
	};
}
