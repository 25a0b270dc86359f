/*
 * Reads a background's photometry from JSON and supplies the sky geometries that backgrounds
 * share. parsePhotometry() takes the luminance, average colour and ambient illuminance first, then
 * hands each entry of "Stars" to parseStar(), which appends a body only once its required keys are
 * found. The luminance goes through setLuminance(), so derived classes are notified. Both geometry
 * getters go through sharedGeometry(), which generates a shape only when the container has no
 * resource of that name.
 */
#include "AbstractBackground.hpp"

#include <algorithm>
#include <functional>

#include "Base/FastJSON.hpp"
#include "Base/VertexFactory/ShapeGenerator.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Photometry.hpp"
#include "Resources/AbstractServiceProvider.hpp"
#include "Resources/Container.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics::Renderable
{
	namespace
	{
		constexpr auto TracerTag{AbstractBackground::TracerTag};

		/* The dome's subdivisions. */
		constexpr uint32_t DomeSlices{16};
		constexpr uint32_t DomeStacks{16};

		using Shape = Geometry::Interface::Shape;

		/* Takes, or makes once under the container's lock, a shared positions-only geometry of that name. */
		std::shared_ptr< Geometry::IndexedVertexResource >
		sharedGeometry (Resources::AbstractServiceProvider & serviceProvider, const char * name, const std::function< Shape () > & generate)
		{
			auto * geometries = serviceProvider.container< Geometry::IndexedVertexResource >();

			if ( geometries == nullptr )
			{
				TraceError{TracerTag} << "There is no geometry container to hold '" << name << "' !";

				return nullptr;
			}

			// The generator runs only inside this creation callback, so later calls for the same
			// name cost a look-up and build no vertices.
			auto geometry = geometries->getOrCreateResourceSync(name, [&generate] (Geometry::IndexedVertexResource & resource) {
				return resource.load(generate());
			}, 0);

			/* A shape that does not load leaves the container answering its default geometry. */
			if ( geometry == nullptr || geometry->name() != name || geometry->status() == Resources::Status::Failed )
			{
				TraceError{TracerTag} << "Unable to generate the shared background geometry '" << name << "' !";

				return nullptr;
			}

			return geometry;
		}
	}

	AbstractBackground::AbstractBackground (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: Abstract{serviceProvider, std::move(name), flags}
	{
	}

	float
	AbstractBackground::ambientIlluminance () const noexcept
	{
		// A negative stored value means "derive it", whereas 0 is a real value giving no ambient
		// light. With the defaults, -1 leads to 8000 × 3.14159274, about 25133 lux. A derived
		// value follows later luminance changes, a given one does not.
		return m_ambientIlluminance >= 0.0F ? m_ambientIlluminance : this->luminance() * m_hemisphereIlluminanceFactor;
	}

	std::shared_ptr< Geometry::IndexedVertexResource >
	AbstractBackground::getSkyBoxGeometry (Resources::AbstractServiceProvider & serviceProvider)
	{
		return sharedGeometry(serviceProvider, SkyBoxGeometryName, [] {
			// Twice the extent, 2 × 512 = 1024, because the generator takes full side lengths
			// while the dome below takes a radius.
			constexpr float Side{2.0F * SkyGeometryExtent};

			return Base::VertexFactory::ShapeGenerator::generateCuboid< float, uint32_t >(Side, Side, Side, {});
		});
	}

	std::shared_ptr< Geometry::IndexedVertexResource >
	AbstractBackground::getSkyDomeGeometry (Resources::AbstractServiceProvider & serviceProvider)
	{
		return sharedGeometry(serviceProvider, SkyDomeGeometryName, [] {
			return Base::VertexFactory::ShapeGenerator::generateSphere< float, uint32_t >(SkyGeometryExtent, DomeSlices, DomeStacks, {});
		});
	}

	void
	AbstractBackground::setLuminance (float luminance)
	{
		// Stored before the notification, so an override that calls luminance() already reads the
		// new value. Nothing is clamped here; parsePhotometry() does it for values from JSON.
		m_luminance.store(luminance, std::memory_order_release);

		this->onLuminanceChanged(luminance);
	}

	void
	AbstractBackground::appendUnknownStarKeys (const Json::Value & definition, std::string_view path, std::vector< Base::FastJSON::UnknownMember > & found)
	{
		const auto * stars = Base::FastJSON::findMember(definition, "Stars");

		// A missing or non-array "Stars" reports nothing, as the loop then never starts.
		for ( Json::ArrayIndex index = 0; stars != nullptr && stars->isArray() && index < stars->size(); ++index )
		{
			// The index becomes part of the pointer: the second star of a definition at "/Sky" is
			// reported under "/Sky/Stars/1".
			Base::FastJSON::appendUnknownMembers((*stars)[index], StarKeys, Base::FastJSON::pointerTo(Base::FastJSON::pointerTo(path, "Stars"), std::to_string(index)), found);
		}
	}

	bool
	AbstractBackground::parsePhotometry (const Json::Value & data)
	{
		using Base::FastJSON::getValue;

		// An absent key gives 8000 and a negative one gives 0. The call is made in both cases, so
		// the hook runs on every parse.
		this->setLuminance(std::max(getValue< float >(data, "Luminance").value_or(DefaultLuminance), 0.0F));

		if ( const auto color = getValue< Base::PixelFactory::Color< float > >(data, "AverageColor") )
		{
			m_averageColor = *color;
		}

		if ( const auto illuminance = getValue< float >(data, "AmbientIlluminance") )
		{
			// The clamp keeps a declared value out of the negative range that stands for
			// "derived": -5 becomes 0, hence no ambient light. Without the key the member is left
			// as it was.
			m_ambientIlluminance = std::max(*illuminance, 0.0F);
		}

		const auto * stars = Base::FastJSON::findMember(data, "Stars");

		if ( stars == nullptr )
		{
			return true;
		}

		if ( !stars->isArray() )
		{
			TraceError{TracerTag} << "The 'Stars' key must be an array in '" << this->name() << "' !";

			return false;
		}

		// Stars are appended to those already held, so parsing twice on one object accumulates
		// them. The first faulty entry ends the loop, with the values above already applied.
		for ( const auto & star : *stars )
		{
			if ( !this->parseStar(star) )
			{
				return false;
			}
		}

		return true;
	}

	bool
	AbstractBackground::parseStar (const Json::Value & star)
	{
		using Base::FastJSON::getValue;

		const auto direction = getValue< Base::Math::Vector< 3, float > >(star, "Direction");

		if ( !direction.has_value() )
		{
			TraceError{TracerTag} << "A star of '" << this->name() << "' has no 'Direction' key !";

			return false;
		}

		const auto illuminance = getValue< float >(star, "Illuminance");

		if ( !illuminance.has_value() )
		{
			TraceError{TracerTag} << "A star of '" << this->name() << "' has no 'Illuminance' key !";

			return false;
		}

		CelestialBody body;

		// Optional: without the key, or with a name other than these two, the body keeps its
		// default type.
		if ( const auto type = getValue< std::string >(star, "Type") )
		{
			if ( *type == "Moon" )
			{
				body.type = CelestialBody::Moon;
			}
			else if ( *type == "Star" )
			{
				body.type = CelestialBody::Star;
			}
		}

		/* A zero or non-finite declaration gives the zero vector; a huge one is rescaled before its length is taken. */
		body.direction = direction->normalized();
		// A negative illuminance is not an error, it becomes 0 and the star is still added.
		body.illuminance = std::max(*illuminance, 0.0F);

		if ( const auto temperature = getValue< float >(star, "Temperature") )
		{
			// Temperature takes precedence, and "Color" is read only without it. The colour is
			// computed from the clamped temperature, so the two stored values agree.
			body.temperature = std::clamp(*temperature, Photometry::MinimumTemperature, Photometry::MaximumTemperature);
			body.color = Photometry::colorFromTemperature(body.temperature);
		}
		else if ( const auto color = getValue< Base::PixelFactory::Color< float > >(star, "Color") )
		{
			body.color = *color;
		}

		if ( const auto diameter = getValue< float >(star, "AngularDiameter") )
		{
			body.angularDiameter = std::max(*diameter, 0.0F);
		}

		if ( const auto inTexture = getValue< bool >(star, "InTexture") )
		{
			body.inTexture = *inTexture;
		}

		// Reached only with both required keys present, so a rejected star leaves no partial body
		// in the list.
		this->addStar(body);

		return true;
	}
}
