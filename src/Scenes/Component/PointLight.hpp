#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Base/Math/Space3D/Shapes.hpp"
#include "Scenes/Component/RecordedLightEmitter.hpp"

namespace Ovl::Scenes::Component
{
	/**
	 * @brief A light that radiates evenly in every direction from its entity's position, of an intensity in candela,
	 * within a reach (0: unbounded). Its shadow map, when it has one, is a cube map that never follows the view.
	 * @note Threads as AbstractLightEmitter.
	 */
	class PointLight final : public RecordedLightEmitter< PointLightRecord >
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("PointLight", AbstractLightEmitter);

			/** @brief 4π in single precision: the solid angle of the full sphere. */
			static constexpr float FullSphereSolidAngle{12.566371F};

			/** @brief A white light of 1 cd, unbounded; a shadow-map resolution of 0 builds it without a shadow map. */
			PointLight (const std::string & name, AbstractEntity & entity, uint32_t shadowMapResolution = 0) noexcept;

			[[nodiscard]]
			const char * getComponentType () const noexcept override { return ClassId; }

			[[nodiscard]]
			Graphics::LightType lightType () const noexcept override { return Graphics::LightType::PointLight; }

			/** @brief The intensity in candela of a luminous power in lumens spread over the full sphere. */
			[[nodiscard]]
			static constexpr float intensityFromLuminousPower (float lumens) noexcept { return lumens / FullSphereSolidAngle; }

			/** @brief setIntensity() with lumens ÷ 4π; a NaN or infinite value is refused ("setLuminousPower"). */
			void setLuminousPower (float lumens) noexcept;

			/* The reach, the published position and reach and touch() are the record's; the record ("PointLight") is 64 bytes. */

			/** @brief A cube face: 90° in perspective, to the reach (5000 m when unbounded). */
			[[nodiscard]]
			std::optional< ShadowProjection > shadowProjection () const noexcept override;


		protected:

			/** @brief The six faces of the cubemap. */
			[[nodiscard]]
			uint32_t shadowMapLayerCount () const noexcept override { return 6; }

			/** @brief A depth cubemap to the reach (5000 m when unbounded). */
			[[nodiscard]]
			std::shared_ptr< Graphics::RenderTarget::Abstract > createShadowMap (Scene & scene, const std::string & name, uint32_t resolution) const noexcept override;

		private:

			void onLocationChange (const Base::Math::CartesianFrame< float > & worldCoordinates) noexcept override;
	};
}
