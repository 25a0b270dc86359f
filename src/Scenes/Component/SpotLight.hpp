#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Base/Math/Space3D/Shapes.hpp"
#include "Scenes/Component/RecordedLightEmitter.hpp"

namespace Ovl::Scenes::Component
{
	/**
	 * @brief A light that shines from its entity's position along its forward axis within a cone: full inside the
	 * inner angle, fading to none at the outer angle; an intensity in candela, a reach (0: unbounded).
	 * @note Threads as AbstractLightEmitter.
	 */
	class SpotLight final : public RecordedLightEmitter< SpotLightRecord >
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("SpotLight", AbstractLightEmitter);

			/** @brief π/180 in single precision. */
			static constexpr float DegreesToRadians{0.017453292F};
			static constexpr float DefaultInnerAngle{0.0F};
			static constexpr float DefaultOuterAngle{45.0F};
			/** @brief 2π in single precision: the solid angle of a cone is (1 − cos outer) × 2π. */
			static constexpr float TwoPi{6.2831855F};
			/** @brief The smallest solid angle a luminous power is spread over, in steradians. */
			static constexpr float MinimumSolidAngle{0.0001F};

			/** @brief A white light of 1 cd, unbounded, of cone 0°/45°; a shadow-map resolution of 0 builds it without a shadow map. */
			SpotLight (const std::string & name, AbstractEntity & entity, uint32_t shadowMapResolution = 0) noexcept;

			[[nodiscard]]
			const char * getComponentType () const noexcept override { return ClassId; }

			[[nodiscard]]
			Graphics::LightType lightType () const noexcept override { return Graphics::LightType::SpotLight; }

			/** @brief The angles in degrees, the inner one never above the outer one. */
			[[nodiscard]]
			float innerAngle () const noexcept;

			[[nodiscard]]
			float outerAngle () const noexcept;

			/**
			 * @brief Sets the cone in degrees: with an outer angle above 0 the smaller value becomes the inner angle and
			 * the larger the outer one; with an outer angle of 0 or less the inner angle is both. The record takes their
			 * cosines; no clamp to 90°. A NaN or infinite value is refused ("setConeAngles").
			 */
			void setConeAngles (float innerAngle, float outerAngle) noexcept;

			/**
			 * @brief The intensity in candela of a luminous power in lumens spread over a cone of that outer angle in
			 * degrees (its solid angle floored at MinimumSolidAngle), in single precision; infinite when it overflows.
			 */
			[[nodiscard]]
			static float intensityFromLuminousPower (float lumens, float outerAngle) noexcept;

			/* The reach, the published position and reach and touch() (the cone is not looked at) are the record's; the record ("SpotLight") is 144 bytes. */

			/** @brief The unit direction published for the slot: the entity's forward axis. Rendering thread. */
			[[nodiscard]]
			Base::Math::Vector< 3, float > directionForRendering (uint32_t slot) const noexcept;

			/** @brief Twice the outer angle in perspective, to the reach (5000 m when unbounded). */
			[[nodiscard]]
			std::optional< ShadowProjection > shadowProjection () const noexcept override;


		protected:

			/** @brief A 2D map in perspective to the reach (5000 m when unbounded). */
			[[nodiscard]]
			std::shared_ptr< Graphics::RenderTarget::Abstract > createShadowMap (Scene & scene, const std::string & name, uint32_t resolution) const noexcept override;

			/** @brief The map's projection times view, as the shadow pass draws with it, taken to the map's texture space (shadowTextureMatrix()). */
			void writeShadowMatrices (const Graphics::RenderTarget::Abstract & shadowMap, uint32_t slot, std::span< std::byte > image) const noexcept override;

		private:

			void onLocationChange (const Base::Math::CartesianFrame< float > & worldCoordinates) noexcept override;

			float m_innerAngle{DefaultInnerAngle};
			float m_outerAngle{DefaultOuterAngle};
	};
}
