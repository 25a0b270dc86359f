/*
 * Turns the entity's position and a power in lumens into the light's uniform record: a move writes
 * the position, and lumens become candela before they reach the shared intensity setter. The
 * shadow projection also supplies the far distance of the cube map.
 */
#include "PointLight.hpp"

#include <cmath>

#include "Graphics/RenderTarget/ShadowMap.hpp"
#include "Graphics/ViewMatrices3DUBO.hpp"
#include "Scenes/Scene.hpp"

namespace Ovl::Scenes::Component
{
	PointLight::PointLight (const std::string & name, AbstractEntity & entity, uint32_t shadowMapResolution) noexcept
		: RecordedLightEmitter{name, entity, shadowMapResolution, 1.0F}
	{
		this->takeEntityLocation();
	}

	void
	PointLight::setLuminousPower (float lumens) noexcept
	{
		if ( !std::isfinite(lumens) )
		{
			this->traceNonFiniteValue("setLuminousPower");

			return;
		}

		// About 1256.6 lm over 4π gives 100 cd.
		this->setIntensity(intensityFromLuminousPower(lumens));
	}

	std::optional< AbstractLightEmitter::ShadowProjection >
	PointLight::shadowProjection () const noexcept
	{
		const auto reach = this->radius();

		// A reach of 0 stands for unbounded and cannot be a far distance, so the fixed one
		// replaces it.
		return ShadowProjection{90.0F, reach > 0.0F ? reach : UnboundedShadowDistance, false};
	}

	void
	PointLight::onLocationChange (const Base::Math::CartesianFrame< float > & worldCoordinates) noexcept
	{
		const auto & position = worldCoordinates.position();

		m_record.positionWorldSpace = {position[0], position[1], position[2], 1.0F};
	}

	std::shared_ptr< Graphics::RenderTarget::Abstract >
	PointLight::createShadowMap (Scene & scene, const std::string & name, uint32_t resolution) const noexcept
	{
		return scene.createRenderToCubicShadowMap(name, resolution, this->shadowProjection()->distanceOrFar);
	}
}
