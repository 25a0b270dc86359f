/*
 * Keeps a spot light's cone in degrees next to the record that holds its cosines, and derives the
 * shadow map's projection from the same angles. Setters change the state under the lock and
 * request a video memory update; rendering reads the record published for its slot instead.
 */
#include "SpotLight.hpp"

#include <algorithm>
#include <cmath>

#include "Graphics/RenderTarget/ShadowMap.hpp"
#include "Graphics/ViewMatrices2DUBO.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Scenes/Scene.hpp"

namespace Ovl::Scenes::Component
{
	SpotLight::SpotLight (const std::string & name, AbstractEntity & entity, uint32_t shadowMapResolution) noexcept
		: RecordedLightEmitter{name, entity, shadowMapResolution, 1.0F}
	{
		// The default cone of 0° and 45° gives cosines of 1 and about 0.707.
		m_record.innerCosAngle = std::cos(m_innerAngle * DegreesToRadians);
		m_record.outerCosAngle = std::cos(m_outerAngle * DegreesToRadians);

		this->takeEntityLocation();
	}

	float
	SpotLight::innerAngle () const noexcept
	{
		const auto lock = this->lockState();

		return m_innerAngle;
	}

	float
	SpotLight::outerAngle () const noexcept
	{
		const auto lock = this->lockState();

		return m_outerAngle;
	}

	void
	SpotLight::setConeAngles (float innerAngle, float outerAngle) noexcept
	{
		if ( !std::isfinite(innerAngle) || !std::isfinite(outerAngle) )
		{
			this->traceNonFiniteValue("setConeAngles");

			return;
		}

		{
			// Angles and cosines change under one lock so that they always match. The block ends
			// it before the projection update, as shadowProjection() takes the lock itself.
			const auto lock = this->lockState();

			// For example (40, 30) gives 30 inside and 40 outside, and (20, 0) gives 20 for both.
			if ( outerAngle > 0.0F )
			{
				m_innerAngle = std::min(innerAngle, outerAngle);
				m_outerAngle = std::max(innerAngle, outerAngle);
			}
			else
			{
				m_innerAngle = innerAngle;
				m_outerAngle = innerAngle;
			}

			m_record.innerCosAngle = std::cos(m_innerAngle * DegreesToRadians);
			m_record.outerCosAngle = std::cos(m_outerAngle * DegreesToRadians);

			this->requestVideoMemoryUpdateLocked();
		}

		/* The map's field of view is twice the outer angle. */
		this->updateShadowMapProjection();
	}

	float
	SpotLight::intensityFromLuminousPower (float lumens, float outerAngle) noexcept
	{
		// At 45° this is about 0.293 × 2π = 1.84 sr, so 1000 lm give about 543 cd. At 0° it is
		// zero, and the floor below prevents a division by zero.
		const float solidAngle = (1.0F - std::cos(outerAngle * DegreesToRadians)) * TwoPi;

		return lumens / std::max(MinimumSolidAngle, solidAngle);
	}

	Base::Math::Vector< 3, float >
	SpotLight::directionForRendering (uint32_t slot) const noexcept
	{
		const auto & direction = this->publishedRecord(slot).directionWorldSpace;

		return {direction[0], direction[1], direction[2]};
	}

	std::optional< AbstractLightEmitter::ShadowProjection >
	SpotLight::shadowProjection () const noexcept
	{
		const auto lock = this->lockState();

		// An outer angle of 45° gives a field of view of 90°.
		return ShadowProjection{2.0F * m_outerAngle, m_record.radius > 0.0F ? m_record.radius : UnboundedShadowDistance, false};
	}

	void
	SpotLight::onLocationChange (const Base::Math::CartesianFrame< float > & worldCoordinates) noexcept
	{
		const auto & position = worldCoordinates.position();
		const auto direction = worldCoordinates.forwardVector().normalized();

		// The fourth component is 1 for a position and 0 for a direction, which a translation must
		// not move.
		m_record.positionWorldSpace = {position[0], position[1], position[2], 1.0F};
		m_record.directionWorldSpace = {direction[0], direction[1], direction[2], 0.0F};
	}

	std::shared_ptr< Graphics::RenderTarget::Abstract >
	SpotLight::createShadowMap (Scene & scene, const std::string & name, uint32_t resolution) const noexcept
	{
		// Dereferenced unchecked because shadowProjection() above returns a value on every path.
		return scene.createRenderToShadowMap(name, resolution, this->shadowProjection()->distanceOrFar, false);
	}

	void
	SpotLight::writeShadowMatrices (const Graphics::RenderTarget::Abstract & shadowMap, uint32_t slot, std::span< std::byte > image) const noexcept
	{
		const auto lightSpace = shadowTextureMatrix(shadowMap, slot);

		writeRecordMatrix(image, offsetof(SpotLightRecord, viewProjectionMatrix), lightSpace.data());
	}
}
