#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "Graphics/Effects/Atmosphere/AtmospherePass.hpp"
#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Scenes::Component
{
	class DirectionalLight;
}

namespace Ovl::Graphics::Effects::Atmosphere
{
	/**
	 * @brief A closed-form exponential height fog in one fullscreen pass: every pixel blended toward a fog colour (the
	 * medium's albedo lit by the sun) by 1 − exp(−τ), τ the medium's density integrated along the view ray, the colour
	 * brightening toward the sun. Knows no shadows (VolumetricScattering is the shadowed form of the same slot).
	 * @note Rendering thread only. The host constructs it and adds it to a scene's stack. Failures of create() are traced
	 * as errors under "AtmosphericFogEffect"; a scene without a participating medium is warned about once per effect.
	 */
	class AtmosphericFog final : public IndirectPostProcessEffect
	{
		public:

			/** @brief The trace tag, also the effect's label. */
			static constexpr auto TracerTag{"AtmosphericFogEffect"};

			/** @brief The warning of a frame whose scene declares no medium, given once per effect. */
			static constexpr auto NoMediumWarning{"The scene declares no participating medium: the atmospheric fog is a no-op. Set one with Scene::setParticipatingMedium()."};

			/** @brief The 16 floats pushed to the pass, in the shader's order. */
			struct PushConstants
			{
				float fogDensity{0.0F};
				float fogHeightFalloff{0.0F};
				float fogBaseHeight{0.0F};
				float fogMaxDistance{0.0F};
				std::array< float, 3 > fogColor{};
				std::array< float, 3 > lightDirection{};
				float inscatterExponent{0.0F};
				std::array< float, 3 > inscatterColor{};
				float inscatterIntensity{0.0F};
				float skyFogEnabled{0.0F};
			};

			static_assert(sizeof(PushConstants) == 64, "The fog pushes 64 bytes.");

			/**
			 * @brief An effect of these parameters (a sun glow of exponent 8 at intensity 1, sky pixels fogged, the sun's own
			 * colour by default); creates nothing.
			 */
			explicit AtmosphericFog (Renderer & renderer, float inscatterExponent = 8.0F, float inscatterIntensity = 1.0F, bool skyFog = true,
				const std::optional< std::array< float, 3 > > & inscatterColorOverride = std::nullopt) noexcept;

			/** @brief Releases what is held, as destroy(). */
			~AtmosphericFog () override;

			AtmosphericFog (const AtmosphericFog & copy) = delete;
			AtmosphericFog (AtmosphericFog && other) = delete;
			AtmosphericFog & operator= (const AtmosphericFog & copy) = delete;
			AtmosphericFog & operator= (AtmosphericFog && other) = delete;

			[[nodiscard]] const char * label () const noexcept override { return TracerTag; }
			[[nodiscard]] bool requiresDepth () const noexcept override { return true; }
			[[nodiscard]] bool requiresHDR () const noexcept override { return true; }
			[[nodiscard]] bool requiresMaterialProperties () const noexcept override { return true; }
			[[nodiscard]] bool requiresLightSet () const noexcept override { return true; }
			[[nodiscard]] EffectSlot slot () const noexcept override { return EffectSlot::Fog; }

			/**
			 * @brief Makes the output "AF_Output", the pipeline "AF_Fog" and the sets at that size.
			 * @return false at the first step that fails (an Error for the target and the stages); what was made stays until destroy().
			 */
			bool create (uint32_t width, uint32_t height) override;

			/** @brief Releases the sets, the pipeline and its layout, then the output. Safe on an effect that holds none. */
			void destroy () noexcept override;

			/**
			 * @brief Records the fog pass into the output.
			 * @return the output; the input itself (nothing recorded) without a view reconstruction, a light set, a live
			 * main directional light or a participating medium (warned once), or when the effect is not created.
			 */
			const Vulkan::TextureInterface & execute (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context) override;

			/**
			 * @brief What execute() pushes for a medium and a sun (null: none), read in the render-state slot, at a pre-exposure.
			 * A zero or non-finite light direction pushes a zero direction. Pure.
			 */
			[[nodiscard]]
			PushConstants pushConstants (const Scenes::ParticipatingMedium & medium, const Scenes::Component::DirectionalLight * sun, uint32_t slot, float preExposure) const noexcept;

			/** @name The host's parameters, read at each execute(). */
			/** @{ */
			void setInscatterExponent (float exponent) noexcept { m_inscatterExponent = exponent; }
			[[nodiscard]] float inscatterExponent () const noexcept { return m_inscatterExponent; }
			void setInscatterIntensity (float intensity) noexcept { m_inscatterIntensity = intensity; }
			[[nodiscard]] float inscatterIntensity () const noexcept { return m_inscatterIntensity; }
			void enableSkyFog (bool state) noexcept { m_skyFog = state; }
			[[nodiscard]] bool isSkyFogEnabled () const noexcept { return m_skyFog; }
			/** @brief A colour that replaces the sun's (normalised to a unit luminance; black at or below 1e-6), or none for the sun's own. */
			void setInscatterColorOverride (const std::optional< std::array< float, 3 > > & color) noexcept { m_inscatterColorOverride = color; }
			[[nodiscard]] const std::optional< std::array< float, 3 > > & inscatterColorOverride () const noexcept { return m_inscatterColorOverride; }
			/** @} */

			/** @brief The fogged frame, "AF_Output". */
			[[nodiscard]]
			const IntermediateRenderTarget & output () const noexcept { return m_pass.output(); }

		private:

			float m_inscatterExponent;
			float m_inscatterIntensity;
			bool m_skyFog;
			std::optional< std::array< float, 3 > > m_inscatterColorOverride;
			AtmospherePass m_pass;
			bool m_noMediumWarned{false};
	};
}
