/*
 * Dims the scene's background as the sun goes down. Each logic cycle checks which background the
 * scene shows, anchors on a new one, maps the clock's sun elevation to a factor and writes the
 * luminance only when that factor has moved enough. Binding, configuring and anchoring all reset
 * the factor to its unwritten mark, which forces the next usable factor to be written.
 */
#include "SkyFollowsSun.hpp"

#include <algorithm>
#include <utility>
#include <cmath>

#include "CelestialClock.hpp"
#include "Graphics/Renderable/AbstractBackground.hpp"
#include "Graphics/Renderable/DynamicSkyResource.hpp"
#include "Scenes/Scene.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes::Component
{
	SkyFollowsSun::SkyFollowsSun (std::string name, AbstractEntity & parentEntity, const std::shared_ptr< const CelestialClock > & clock) noexcept
		: Abstract{std::move(name), parentEntity},
		m_clock{clock}
	{
	}

	void
	SkyFollowsSun::bind (const std::shared_ptr< const CelestialClock > & clock) noexcept
	{
		m_clock = clock;
		m_factor.store(Unwritten, std::memory_order_release);
	}

	void
	SkyFollowsSun::configure (const Curve & curve) noexcept
	{
		if ( !std::isfinite(curve.duskElevation) || !std::isfinite(curve.dayElevation) || !std::isfinite(curve.nightFactor) )
		{
			this->traceNonFiniteValue("configure");

			return;
		}

		Curve accepted{curve.duskElevation, curve.dayElevation, std::clamp(curve.nightFactor, 0.0F, 1.0F)};

		// Equal elevations would make factorAt() divide by zero. The two elevations fall back
		// together, while the night factor asked for is kept.
		if ( !(accepted.dayElevation > accepted.duskElevation) )
		{
			const Curve defaults;

			TraceWarning{ClassId} << "The sky follower '" << this->name() << "' has its day elevation (" << accepted.dayElevation << "°) not above its dusk elevation (" << accepted.duskElevation << "°): it takes " << defaults.duskElevation << "° and " << defaults.dayElevation << "°.";

			accepted.duskElevation = defaults.duskElevation;
			accepted.dayElevation = defaults.dayElevation;
		}

		m_curve = accepted;
		m_factor.store(Unwritten, std::memory_order_release);
	}

	SkyFollowsSun::Curve
	SkyFollowsSun::curve () const noexcept
	{
		return m_curve;
	}

	float
	SkyFollowsSun::factorAt (const Curve & curve, float elevation) noexcept
	{
		// With the default curve, an elevation of 2° gives x = 8 / 16 = 0.5, smooth = 0.5 and a
		// factor of 0.01 + 0.99 × 0.5 = 0.505.
		const float x = std::clamp((elevation - curve.duskElevation) / (curve.dayElevation - curve.duskElevation), 0.0F, 1.0F);
		const float smooth = x * x * (3.0F - 2.0F * x);

		return curve.nightFactor + (1.0F - curve.nightFactor) * smooth;
	}

	std::optional< float >
	SkyFollowsSun::nextWrite (float last, float factor) noexcept
	{
		// A negative last value skips the threshold, so the first write goes through however small
		// the factor is.
		if ( !std::isfinite(factor) || (last >= 0.0F && std::abs(factor - last) < FactorThreshold) )
		{
			return std::nullopt;
		}

		// After 0.5, a factor of 0.5003 is held back, whereas 0.5006 is written as 513 / 1024,
		// about 0.50098.
		return std::round(factor / FactorStep) * FactorStep;
	}

	void
	SkyFollowsSun::anchor (const std::shared_ptr< Graphics::Renderable::AbstractBackground > & background) noexcept
	{
		m_anchor = background;
		m_anchored = background != nullptr;
		m_anchorIsDynamicSky = dynamic_cast< const Graphics::Renderable::DynamicSkyResource * >(background.get()) != nullptr;
		m_factor.store(Unwritten, std::memory_order_release);

		if ( background == nullptr )
		{
			return;
		}

		if ( m_anchorIsDynamicSky )
		{
			// The flag belongs to the follower, not to the sky: a second dynamic sky gives no
			// further warning.
			if ( !std::exchange(m_dynamicSkyWarned, true) )
			{
				TraceWarning{ClassId} << "The sky follower '" << this->name() << "' leaves the dynamic sky '" << background->name() << "' alone: a physical sky follows the sun by itself.";
			}

			return;
		}

		m_dayLuminance.store(background->luminance(), std::memory_order_release);
	}

	void
	SkyFollowsSun::processLogics (Scene & scene) noexcept
	{
		const auto & background = scene.background();

		if ( background != m_anchor.lock() || (background != nullptr && !m_anchored) )
		{
			this->anchor(background);
		}

		if ( background == nullptr || m_anchorIsDynamicSky )
		{
			return;
		}

		const auto clock = m_clock.lock();

		if ( clock == nullptr )
		{
			return;
		}

		const auto written = nextWrite(this->factor(), factorAt(m_curve, clock->sunElevation()));

		if ( !written.has_value() )
		{
			return;
		}

		// Scaled from the stored day luminance, not from the background's current one, so that
		// successive factors do not compound.
		background->setLuminance(this->dayLuminance() * *written);
		m_factor.store(*written, std::memory_order_release);

		/* The views light with the environment's luminance: they take the new one at once. */
		scene.refreshAmbientLightProperties();
	}
}
