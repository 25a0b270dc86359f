#include "Toolkit.hpp"

#include "Scenes/Component/CelestialClock.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Node.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		/** @brief The moons cast no shadow. */
		constexpr DirectionalShadowOptions MoonShadows{0, 0, 100.0F, 0.5F, 1.0F};

		/** @brief A light the clock drives: white, dark until the first sky, shining from its node's position towards the origin. */
		void
		celestialLightSetup (Component::DirectionalLight & light) noexcept
		{
			light.setColor(Base::PixelFactory::White);
			light.setIntensity(0.0F);
			light.setDirectionFromOrientation(false);
		}
	}

	std::pair< std::shared_ptr< Node >, std::shared_ptr< Component::CelestialClock > >
	Toolkit::generateCelestialClock (const std::string & name, const Component::CelestialClock::Options & options, const DirectionalShadowOptions & sunShadows) noexcept
	{
		/* Step: the pivot and the sun (the toolkit has reported a refused node). */
		const auto pivot = this->generateNode(name, GenPolicy::Simple, true);

		if ( pivot == nullptr )
		{
			return {};
		}

		const auto sun = sunShadows.build(*pivot, name, celestialLightSetup);

		if ( sun == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the directional light of the sun of the celestial clock '" << name << "' !";

			return {};
		}

		/* Step: the clock, configured and bound to the sun before it links. */
		const auto clock = pivot->componentBuilder< Component::CelestialClock >(name + "Clock")
			.setup([&options, &pivot, &sun] (Component::CelestialClock & component) {
				component.configure(options);
				component.bindSun(pivot, sun);
			})
			.build();

		if ( clock == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the celestial clock component '" << name << "' !";

			return {};
		}

		/* Step: one node and one light per moon; a failing moon is skipped. */
		for ( uint32_t index = 0; index < options.moons.size(); ++index )
		{
			const auto moonName = name + "Moon" + std::to_string(index);
			const auto node = this->generateNode(moonName, GenPolicy::Simple, true);

			if ( node == nullptr )
			{
				TraceError{TracerTag} << "Unable to create the node of the moon '" << moonName << "' !";

				continue;
			}

			const auto light = MoonShadows.build(*node, moonName, celestialLightSetup);

			if ( light == nullptr )
			{
				TraceError{TracerTag} << "Unable to create the directional light of the moon '" << moonName << "' !";

				continue;
			}

			static_cast< void >(clock->bindMoon(index, node, light));
		}

		if ( options.startRunning )
		{
			clock->setRunning(true);
		}

		const auto parent = pivot->parent();

		TraceInfo{TracerTag} << "Celestial clock '" << name << "': latitude " << options.latitude << "°, solar day " << clock->solarDay() << " s, "
			<< options.timeScale << "× real time, " << options.moons.size() << " moon(s), " << options.zenithIlluminance << " lx at the zenith"
			<< (sunShadows.resolution != 0 ? ", shadow-mapped sun" : ", no shadow map")
			<< ", pivot under '" << (parent != nullptr ? parent->name() : std::string{}) << "'.";

		return {pivot, clock};
	}
}
