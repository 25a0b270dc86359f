/*
 * Builds a physical sky from the sky box geometry and a material that holds an atmosphere,
 * starting from a planet preset. The JSON load corrects the preset through the table of overrides,
 * reads the photometry, then hands the parameters and the definition to build(); the other loads
 * reach build() without a definition. build() attaches the geometry, gathers grading, moons,
 * planet map and star catalogue, then makes or reuses the material named after the sky. Atmosphere
 * values of the wrong kind or range are warned about and replaced by the preset's, whereas an
 * unknown planet, surface or catalogue fails the load.
 */
#include "DynamicSkyResource.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <span>
#include <sstream>
#include <source_location>

#include "Base/FastJSON.hpp"
#include "Base/FastJSONMemberReader.hpp"
#include "Base/String.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Material/SkyAtmosphereResource.hpp"
#include "Graphics/SkyAtmosphere.hpp"
#include "Graphics/StarCatalogueResource.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Resources/AbstractServiceProvider.hpp"
#include "Resources/Container.hpp"
#include "Scenes/SkyState.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics::Renderable
{
	namespace
	{
		using Base::FastJSON::MemberReader;
		using Vector3 = AtmosphereParameters::Vector3;
		using Color = Base::PixelFactory::Color< float >;

		/* The range an override must lie in; every bound is exclusive or inclusive as named. */
		enum class Range : uint8_t
		{
			/* Radii and scale heights. */
			Positive,
			/* Coefficients and the width of the absorbing layer. */
			NonNegative,
			/* The ground albedo. */
			UnitInterval,
			/* The Mie phase asymmetry: ±1 would make the phase function infinite. */
			OpenSignedUnit
		};

		// Bounds matter here: 0 is refused as Positive but taken as NonNegative, and 1 is taken in
		// UnitInterval but refused in OpenSignedUnit. A NaN fails each of these comparisons, so it
		// is in no range.
		bool
		inRange (float value, Range range) noexcept
		{
			switch ( range )
			{
				case Range::Positive :
					return value > 0.0F;

				case Range::NonNegative :
					return value >= 0.0F;

				case Range::UnitInterval :
					return value >= 0.0F && value <= 1.0F;

				case Range::OpenSignedUnit :
					return value > -1.0F && value < 1.0F;
			}

			// The switch has no default case, so a Range added without a case of its own ends here
			// and refuses every value.
			return false;
		}

		// These words complete the "must be ..." of the override warning, so they have to change
		// together with the bounds in inRange(). The outward brackets in ]-1, 1[ mean that both
		// ends are excluded.
		const char *
		rangeText (Range range) noexcept
		{
			switch ( range )
			{
				case Range::Positive :
					return "finite and above 0";

				case Range::NonNegative :
					return "finite and at least 0";

				case Range::UnitInterval :
					return "finite and within [0, 1]";

				case Range::OpenSignedUnit :
					return "finite and within ]-1, 1[";
			}

			return "finite";
		}

		/* The outcome of reading one override. */
		enum class Read : uint8_t
		{
			// The key is not there: nothing is told and the target keeps its value.
			Absent,
			// The value is of the wrong kind. The reader has already told so, unless it was asked
			// to be quiet, and the target keeps its value.
			Skipped,
			// The kind is right but a number is out of range. The reader says nothing:
			// applyAtmosphereOverrides() writes the warning, as it knows the sky's name.
			Refused,
			// The only outcome for which the target has been written.
			Taken
		};

		/* What a skipped override leaves: the preset's value. */
		template< typename value_t >
		std::string
		presetValue (const value_t & value)
		{
			return "the preset's (" + MemberReader::shown(value) + ")";
		}

		/* A number of the right range; another type is skipped (told unless quiet), a number out of range (or beyond a float) refused. */
		Read
		readScalar (const MemberReader & overrides, const char * key, Range range, float & target, bool quiet = false)
		{
			const auto * member = Base::FastJSON::findMember(overrides.value(), key);

			if ( member == nullptr )
			{
				return Read::Absent;
			}

			if ( !member->isNumeric() )
			{
				if ( !quiet )
				{
					// The target has not been written at this point, so it still holds the value
					// that the message announces as kept.
					overrides.member(key).tell(MemberReader::kindOf< float >(), presetValue(target));
				}

				return Read::Skipped;
			}

			// A number too large for a float, such as 1e40, has no value here. It is refused like
			// one out of range, not skipped, because its kind is right.
			const auto value = Base::FastJSON::asFiniteFloat(*member);

			if ( !value.has_value() || !inRange(*value, range) )
			{
				return Read::Refused;
			}

			target = *value;

			return Read::Taken;
		}

		/* Three numbers of the right range; anything but an array of three numbers is skipped (told as that kind). */
		Read
		readTriple (const MemberReader & overrides, const char * key, Range range, Vector3 & target, std::string_view kind = MemberReader::kindOf< Vector3 >())
		{
			const auto * member = Base::FastJSON::findMember(overrides.value(), key);

			if ( member == nullptr )
			{
				return Read::Absent;
			}

			// The length is tested before the elements, so [0.1, 0.2] is skipped as the wrong
			// kind. One element that is not a number skips the whole array.
			if ( !member->isArray() || member->size() != 3 || !std::ranges::all_of(*member, [] (const Json::Value & element) { return element.isNumeric(); }) )
			{
				overrides.member(key).tell(kind, presetValue(target));

				return Read::Skipped;
			}

			// The numbers are gathered aside so that the target changes as a whole or not at all.
			// With NonNegative, [0.1, 0.2, -1] passes twice and is refused at the third number,
			// and the target still holds its three former values.
			Vector3 values;

			for ( Json::ArrayIndex index = 0; index < 3; ++index )
			{
				const auto value = Base::FastJSON::asFiniteFloat((*member)[index]);

				if ( !value.has_value() || !inRange(*value, range) )
				{
					return Read::Refused;
				}

				values[index] = *value;
			}

			target = values;

			return Read::Taken;
		}

		/* A number or a short array of numbers as the messages show it (six significant digits); "another value" else. */
		std::string
		givenNumbers (const Json::Value & value)
		{
			std::ostringstream out;
			out.precision(6);

			if ( value.isNumeric() )
			{
				// Written from a double, so a number that does not fit in a float is still shown
				// as it was given: 1e40 reads 1e+40.
				out << value.asDouble();

				return out.str();
			}

			// An empty array passes this test and is shown as [].
			if ( !value.isArray() || value.size() > 3 || !std::ranges::all_of(value, [] (const Json::Value & element) { return element.isNumeric(); }) )
			{
				return "another value";
			}

			out << '[';

			for ( Json::ArrayIndex index = 0; index < value.size(); ++index )
			{
				out << (index == 0 ? "" : ", ") << value[index].asDouble();
			}

			out << ']';

			return out.str();
		}

		/* One override: its key, its range and how it is read into the parameters. */
		struct Override
		{
			const char * key;
			Range range;
			std::function< Read (const MemberReader &, const char *, Range, AtmosphereParameters &) > read;
			/* The value the parameters hold, as the messages show it. */
			std::function< std::string (const AtmosphereParameters &) > shown;
		};

		// The field is a template argument, so each instance is an ordinary function of the
		// signature that Override::shown expects, for a scalar as for a triple.
		template< auto field_t >
		std::string
		shownField (const AtmosphereParameters & parameters)
		{
			return MemberReader::shown(parameters.*field_t);
		}

		// Binding the field at compile time gives scalar and triple readers one common signature.
		// The loop in applyAtmosphereOverrides() can then run through the table without knowing
		// the type of a field.
		template< float AtmosphereParameters::* field_t >
		Read
		scalarInto (const MemberReader & overrides, const char * key, Range range, AtmosphereParameters & parameters)
		{
			return readScalar(overrides, key, range, parameters.*field_t);
		}

		template< Vector3 AtmosphereParameters::* field_t >
		Read
		tripleInto (const MemberReader & overrides, const char * key, Range range, AtmosphereParameters & parameters)
		{
			return readTriple(overrides, key, range, parameters.*field_t);
		}

		/* "MiePhaseG": one number sets the three channels. */
		Read
		miePhaseInto (const MemberReader & overrides, const char * key, Range range, AtmosphereParameters & parameters)
		{
			// Starts as a placeholder that no message shows, because the scalar read below is
			// quiet. An array is a valid form of this key and must not be reported as a bad
			// number.
			float single{0.0F};

			// Only a value that is not a number goes on to the array form. 0.8 is taken and
			// becomes {0.8, 0.8, 0.8}; 1.0 is refused here at once; [0.8, 0.7, 0.6] is skipped
			// here and read as a triple below; an absent key returns directly.
			if ( const auto read = readScalar(overrides, key, range, single, true); read != Read::Skipped )
			{
				if ( read == Read::Taken )
				{
					parameters.miePhaseG = {single, single, single};
				}

				return read;
			}

			// The kind is given in words because the usual text for a triple would not mention
			// that a single number is accepted too.
			return readTriple(overrides, key, range, parameters.miePhaseG, "a finite number or an array of three finite numbers");
		}

		// The table is built at the first call and shared by later ones; its order is the order in
		// which overrides are read and warned about.
		const std::array< Override, 11 > &
		overrides ()
		{
			// The size must match the number of rows. A surplus row does not compile, but a
			// missing one leaves an entry with an empty reader, and calling that throws
			// std::bad_function_call.
			static const std::array< Override, 11 > table{{
				{"GroundRadius", Range::Positive, scalarInto< &AtmosphereParameters::groundRadius >, shownField< &AtmosphereParameters::groundRadius >},
				{"TopRadius", Range::Positive, scalarInto< &AtmosphereParameters::topRadius >, shownField< &AtmosphereParameters::topRadius >},
				{"RayleighScattering", Range::NonNegative, tripleInto< &AtmosphereParameters::rayleighScattering >, shownField< &AtmosphereParameters::rayleighScattering >},
				{"RayleighScaleHeight", Range::Positive, scalarInto< &AtmosphereParameters::rayleighScaleHeight >, shownField< &AtmosphereParameters::rayleighScaleHeight >},
				{"MieScattering", Range::NonNegative, tripleInto< &AtmosphereParameters::mieScattering >, shownField< &AtmosphereParameters::mieScattering >},
				{"MieAbsorption", Range::NonNegative, tripleInto< &AtmosphereParameters::mieAbsorption >, shownField< &AtmosphereParameters::mieAbsorption >},
				{"MieScaleHeight", Range::Positive, scalarInto< &AtmosphereParameters::mieScaleHeight >, shownField< &AtmosphereParameters::mieScaleHeight >},
				{"AbsorptionExtinction", Range::NonNegative, tripleInto< &AtmosphereParameters::absorptionExtinction >, shownField< &AtmosphereParameters::absorptionExtinction >},
				{"AbsorptionLayerWidth", Range::NonNegative, scalarInto< &AtmosphereParameters::absorptionLayerWidth >, shownField< &AtmosphereParameters::absorptionLayerWidth >},
				{"GroundAlbedo", Range::UnitInterval, tripleInto< &AtmosphereParameters::groundAlbedo >, shownField< &AtmosphereParameters::groundAlbedo >},
				{"MiePhaseG", Range::OpenSignedUnit, miePhaseInto, shownField< &AtmosphereParameters::miePhaseG >},
			}};

			return table;
		}

		/* Whether a store answered a name with its default resource (or nothing). */
		bool
		isStoreDefault (const std::shared_ptr< Resources::ResourceTrait > & resource) noexcept
		{
			// A store can answer an unknown name with its default resource, so a null test alone
			// would miss a misspelt name. It follows that asking for the default by its own name
			// also counts as not found.
			return resource == nullptr || resource->name() == Resources::Default;
		}
	}

	/* The grading of the material and the surfaces of its moons and of its one textured planet. */
	struct DynamicSkyResource::MaterialRequest
	{
		// An empty optional means that the definition gave no usable value. The defaults are
		// filled in by build(), which also serves loads that have no definition.
		std::optional< Base::PixelFactory::Color< float > > tint;
		std::optional< float > intensity;
		std::optional< float > saturation;
		std::optional< bool > starDisc;
		std::optional< float > limbDarkening;
		std::array< std::shared_ptr< TextureResource::Texture2D >, MaxMoons > moons;
		// Null when no planet map is asked for; planetIndex has a meaning only beside a surface.
		std::shared_ptr< TextureResource::Texture2D > planetSurface;
		uint32_t planetIndex{0};
	};

	DynamicSkyResource::~DynamicSkyResource ()
	{
		// Explicit resets fix the order of release, whatever the order in which the members are
		// declared: the star catalogue goes first and the geometry last.
		m_starCatalogue.reset();
		m_skyAtmosphere.reset();
		// After build(), this and m_material point to the same material, so the sky lets go of it
		// only when both have been reset.
		m_skyMaterial.reset();
		m_material.reset();
		m_geometry.reset();
	}

	bool
	DynamicSkyResource::setGeometry (const std::shared_ptr< Geometry::Interface > & geometry)
	{
		return this->attachResource(m_geometry, geometry, "Geometry", ClassId);
	}

	bool
	DynamicSkyResource::setMaterial (const std::shared_ptr< Material::Interface > & material)
	{
		return this->attachResource(m_material, material, "Material", ClassId);
	}

	// Only collects the names of members that the sky does not know and judges no value. Each
	// nested object is compared with its own list of keys and reported under its own path.
	void
	DynamicSkyResource::appendUnknownKeys (const Json::Value & definition, std::string_view path, std::vector< Base::FastJSON::UnknownMember > & found)
	{
		using Base::FastJSON::appendUnknownMembers;
		using Base::FastJSON::pointerTo;

		appendUnknownMembers(definition, DefinitionKeys, path, found);

		if ( const auto * atmosphere = Base::FastJSON::findMember(definition, "Atmosphere"); atmosphere != nullptr )
		{
			appendUnknownMembers(*atmosphere, AtmosphereKeys, pointerTo(path, "Atmosphere"), found);
		}

		const auto * moons = Base::FastJSON::findMember(definition, "Moons");

		// The loop condition carries the checks, pointer first, so absent moons or a value that is
		// not an array give no turn at all. The third moon is reported under the given path
		// followed by "Moons" and "2".
		for ( Json::ArrayIndex index = 0; moons != nullptr && moons->isArray() && index < moons->size(); ++index )
		{
			appendUnknownMembers((*moons)[index], MoonKeys, pointerTo(pointerTo(path, "Moons"), std::to_string(index)), found);
		}

		appendUnknownStarKeys(definition, path, found);
	}

	bool
	DynamicSkyResource::applyAtmosphereOverrides (const Base::FastJSON::MemberReader & data, AtmosphereParameters & parameters, const std::string & skyName)
	{
		/* A value out of its range is told with what it is and the preset's value kept: the sky is made all the same. */
		const auto preset = parameters;

		for ( const auto & entry : overrides() )
		{
			// Going back to this copy undoes a refused override whole, even if its reader had
			// written part of it. It is done before the warning, because entry.shown() prints the
			// parameters as they then stand.
			const auto before = parameters;

			if ( entry.read(data, entry.key, entry.range, parameters) == Read::Refused )
			{
				parameters = before;

				TraceWarning{ClassId} << "The atmosphere override '" << entry.key << "' of dynamic sky '" << skyName << "' must be " << rangeText(entry.range) << " ! The key '"
					<< data.member(entry.key).path() << "' holds " << givenNumbers(data.member(entry.key).value()) << ": using the preset's (" << entry.shown(parameters) << ").";
			}
		}

		// The pair can be judged only after the loop, as each radius may be in range alone. With
		// preset radii of 100 and 110, overriding the ground alone with 120 asks whether 120 <
		// 110, which is false, and both radii go back to the preset's. Equal radii fail as well.
		if ( !(parameters.groundRadius < parameters.topRadius) )
		{
			TraceWarning{ClassId} << "The atmosphere of dynamic sky '" << skyName << "' has its top under its ground ! Using the preset's ground and top radii ("
				<< preset.groundRadius << " and " << preset.topRadius << ") in place of " << parameters.groundRadius << " and " << parameters.topRadius << ".";

			parameters.groundRadius = preset.groundRadius;
			parameters.topRadius = preset.topRadius;
		}

		return true;
	}

	bool
	DynamicSkyResource::load ()
	{
		// Without a definition there is nothing to override, so the sky is the Earth preset with
		// the default grading and no surfaces.
		return this->load(AtmosphereParameters::earth());
	}

	bool
	DynamicSkyResource::load (const AtmosphereParameters & parameters)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		this->setLuminance(1.0F);

		// build() traces its own errors, so its result is enough to close the load.
		return this->setLoadSuccess(this->build(parameters, nullptr));
	}

	bool
	DynamicSkyResource::load (const Json::Value & data)
	{
		return this->load(data, "");
	}

	bool
	DynamicSkyResource::load (const Json::Value & data, std::string_view documentPath)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		/* A value of the wrong kind is skipped, told with its path in the document and what is used in its place. */
		const auto place = "of dynamic sky '" + this->name() + "'";
		const MemberReader::Teller teller = [] (std::string_view message, const std::source_location & location) {
			// Forwarding the location lets the trace name the place that reported the value
			// instead of this lambda.
			TraceWarning{ClassId, location} << message;
		};
		const MemberReader definition{data, std::string{documentPath}, place, teller};

		// An absent planet means Earth, and so does one that is not a string, with a warning. A
		// string that names no preset is an error below, since guessing another planet would
		// change the whole sky.
		const auto planet = definition.readOr< std::string >("Planet", "Earth");
		auto parameters = AtmosphereParameters::preset(planet);

		if ( !parameters.has_value() )
		{
			/* The presets are few: each is named, the one meant first when only the letter case differs. */
			const auto meant = Base::String::toLower(planet) == "earth" ? "Earth" : (Base::String::toLower(planet) == "mars" ? "Mars" : "");

			// The hint is added only when the lower-case forms agree: "mars" ends with the
			// question whether 'Mars' was meant, while "Venus" ends with a full stop.
			TraceError{ClassId} << "The planet '" << planet << "' of dynamic sky '" << this->name() << "' is not a known atmosphere preset ! The key '"
				<< definition.member("Planet").path() << "' names one of 'Earth' or 'Mars' (letter case counts)" << (meant[0] != '\0' ? std::string{": did you mean '"} + meant + "' ?" : std::string{"."});

			return this->setLoadSuccess(false);
		}

		if ( const auto atmosphere = definition.member("Atmosphere"); atmosphere.present() )
		{
			// A value that is not an object fails the load, unlike a bad value inside the object,
			// which only costs a warning.
			if ( !atmosphere.isObject() )
			{
				TraceError{ClassId} << "The 'Atmosphere' key of dynamic sky '" << this->name() << "' must be an object !";

				return this->setLoadSuccess(false);
			}

			if ( !applyAtmosphereOverrides(atmosphere, *parameters, this->name()) )
			{
				return this->setLoadSuccess(false);
			}
		}

		if ( !this->parsePhotometry(data) )
		{
			return this->setLoadSuccess(false);
		}

		if ( Base::FastJSON::findMember(data, "Luminance") != nullptr )
		{
			TraceWarning{ClassId} << "The dynamic sky '" << this->name() << "' ignores its 'Luminance': a physical sky is absolute radiance (luminance 1).";
		}

		// Set after parsePhotometry(), so that 1 replaces whatever luminance was read there.
		this->setLuminance(1.0F);

		// The reader lives in this function, so the pointer is good only during the call; build()
		// reads from it and does not keep it.
		return this->setLoadSuccess(this->build(*parameters, &definition));
	}

	// Null covers both a missing container and a name the store does not know. The callers turn it
	// into an error, so a misspelt surface does not end up drawn with the default texture.
	std::shared_ptr< TextureResource::Texture2D >
	DynamicSkyResource::storeSurface (const std::string & texture) const
	{
		auto * textures = this->serviceProvider().container< TextureResource::Texture2D >();

		if ( textures == nullptr )
		{
			return nullptr;
		}

		auto surface = TextureResource::getStoreTexture(*textures, texture, TextureResource::Usage{.sRGB = true}, true);

		return isStoreDefault(surface) ? nullptr : surface;
	}

	// Fills the request and attaches the star catalogue directly to the sky, since the catalogue
	// is not part of the material. False means that the reason has already been traced.
	bool
	DynamicSkyResource::readMaterialRequest (const MemberReader & definition, MaterialRequest & request)
	{
		const auto & data = definition.value();
		const auto defaultOf = [] (const auto & value) { return "the default (" + MemberReader::shown(value) + ")"; };

		// The second argument is only the text a warning uses to say what replaces a bad value.
		// The optional itself stays empty, and build() puts the default in.
		request.tint = definition.read< Color >("Tint", "white");
		request.intensity = definition.read< float >("Intensity", defaultOf(DefaultIntensity));
		request.saturation = definition.read< float >("Saturation", defaultOf(DefaultSaturation));
		request.starDisc = definition.read< bool >("StarDisc", defaultOf(true));
		request.limbDarkening = definition.read< float >("LimbDarkening", defaultOf(Material::SkyAtmosphereResource::DefaultLimbDarkening));

		if ( const auto * moons = Base::FastJSON::findMember(data, "Moons"); moons != nullptr )
		{
			if ( !moons->isArray() )
			{
				TraceError{ClassId} << "The 'Moons' key of dynamic sky '" << this->name() << "' must be an array !";

				return false;
			}

			if ( moons->size() > MaxMoons )
			{
				TraceWarning{ClassId} << "The dynamic sky '" << this->name() << "' declares " << moons->size() << " moons: the first 4 are drawn.";
			}

			// The cap keeps the index within request.moons, which has MaxMoons slots. Moons past
			// it are not examined, so a mistake in one of them does not fail the load.
			const auto count = std::min< Json::ArrayIndex >(moons->size(), MaxMoons);

			for ( Json::ArrayIndex index = 0; index < count; ++index )
			{
				const auto & moon = (*moons)[index];

				if ( !moon.isObject() )
				{
					TraceError{ClassId} << "The moon #" << index << " of dynamic sky '" << this->name() << "' must be an object !";

					return false;
				}

				// A moon without a surface keeps its place: in a list of two where only the second
				// names a texture, slot 0 stays null and slot 1 is filled.
				if ( !moon.isMember("Surface") )
				{
					continue;
				}

				const auto texture = Base::FastJSON::getValue< std::string >(moon, "Surface");

				if ( !texture.has_value() || texture->empty() )
				{
					TraceError{ClassId} << "The surface of moon #" << index << " of dynamic sky '" << this->name() << "' must be a texture name !";

					return false;
				}

				request.moons[index] = this->storeSurface(*texture);

				if ( request.moons[index] == nullptr )
				{
					TraceError{ClassId} << "The surface '" << *texture << "' of moon #" << index << " of dynamic sky '" << this->name() << "' is not a texture of the store !";

					return false;
				}
			}
		}

		if ( !this->setStarCatalogue(data) )
		{
			return false;
		}

		const auto * planets = Base::FastJSON::findMember(data, JKPlanetSurfaces);

		if ( planets == nullptr )
		{
			return true;
		}

		// The request has room for one planet map. The size test also guarantees that the list of
		// member names below is not empty when its first element is taken.
		if ( !planets->isObject() || planets->size() != 1 )
		{
			TraceError{ClassId} << "The '" << JKPlanetSurfaces << "' key of dynamic sky '" << this->name() << "' must be an object naming ONE planet and its map !";

			return false;
		}

		const auto planet = planets->getMemberNames().front();
		const auto & names = Scenes::SkyState::PlanetNames;
		const auto found = std::ranges::find(names, planet);
		const auto texture = Base::FastJSON::getValue< std::string >(*planets, planet.c_str());

		if ( found == names.end() || !texture.has_value() || texture->empty() )
		{
			TraceError{ClassId} << "The planet surface '" << planet << "' of dynamic sky '" << this->name() << "' is not a planet with a texture name (Mercury, Venus, Mars, Jupiter, Saturn, Uranus, Neptune, Pluto) !";

			return false;
		}

		// Computed only after the end of the list has been ruled out, so the index is a real
		// position in PlanetNames. The comparison is exact, letter case included.
		request.planetIndex = static_cast< uint32_t >(found - names.begin());
		request.planetSurface = this->storeSurface(*texture);

		if ( request.planetSurface == nullptr )
		{
			TraceError{ClassId} << "The surface '" << *texture << "' of planet '" << planet << "' of dynamic sky '" << this->name() << "' is not a texture of the store !";

			return false;
		}

		return true;
	}

	bool
	DynamicSkyResource::setStarCatalogue (const Json::Value & data)
	{
		// Looking for the member first separates an absent catalogue, which is fine, from a value
		// that is not a usable name, which is an error.
		const auto * member = Base::FastJSON::findMember(data, "StarCatalogue");

		if ( member == nullptr )
		{
			return true;
		}

		const auto name = Base::FastJSON::getValue< std::string >(data, "StarCatalogue");

		if ( !name.has_value() || name->empty() )
		{
			TraceError{ClassId} << "The 'StarCatalogue' key of dynamic sky '" << this->name() << "' must be a star catalogue name !";

			return false;
		}

		auto * catalogues = this->serviceProvider().container< StarCatalogueResource >();
		auto catalogue = catalogues != nullptr ? catalogues->getResource(*name, true) : nullptr;

		if ( isStoreDefault(catalogue) )
		{
			TraceError{ClassId} << "The star catalogue '" << *name << "' of dynamic sky '" << this->name() << "' is not in the store !";

			return false;
		}

		m_starCatalogue = std::move(catalogue);

		// As a dependency, the catalogue has to be loaded too before the sky is marked ready.
		return this->addDependency(m_starCatalogue);
	}

	// A null definition means that no key is read and the request stays empty. False can be
	// returned with the geometry already attached; the caller then closes the load as failed.
	bool
	DynamicSkyResource::build (const AtmosphereParameters & parameters, const MemberReader * data)
	{
		if ( !this->setGeometry(getSkyBoxGeometry(this->serviceProvider())) )
		{
			return false;
		}

		MaterialRequest request;

		if ( data != nullptr && !this->readMaterialRequest(*data, request) )
		{
			return false;
		}

		// Made for each load, but it reaches the material only if the builder below runs. An
		// existing material of the same name keeps the atmosphere it has.
		auto atmosphere = std::make_shared< SkyAtmosphere >(this->name(), parameters);
		auto * materials = this->serviceProvider().container< Material::SkyAtmosphereResource >();

		if ( materials == nullptr )
		{
			TraceError{ClassId} << "The dynamic sky '" << this->name() << "' finds no sky atmosphere material container !";

			return false;
		}

		const auto materialName = this->name() + MaterialSuffix;

		/* Built once per name, on this thread: a later sky of that name takes the material and its atmosphere as they are. */
		auto material = materials->getOrCreateResourceSync(materialName, [&atmosphere, &request] (Material::SkyAtmosphereResource & newMaterial) {
			// The builder runs during the call, on this thread, so it may use the local atmosphere
			// and request by reference. Each of its exits closes the new material's load with
			// setManualLoadSuccess().
			if ( !newMaterial.setAtmosphere(atmosphere) )
			{
				return newMaterial.setManualLoadSuccess(false);
			}

			for ( uint32_t index = 0; index < MaxMoons; ++index )
			{
				if ( request.moons[index] != nullptr && !newMaterial.setMoonSurface(index, request.moons[index]) )
				{
					return newMaterial.setManualLoadSuccess(false);
				}
			}

			if ( request.planetSurface != nullptr && !newMaterial.setPlanetSurface(request.planetIndex, request.planetSurface) )
			{
				return newMaterial.setManualLoadSuccess(false);
			}

			// The defaults take effect here: an empty request gives a white tint,
			// DefaultIntensity, DefaultSaturation, a visible star disc and the material's own
			// default limb darkening.
			newMaterial.setGrading(request.tint.value_or(Color{1.0F, 1.0F, 1.0F, 1.0F}), request.intensity.value_or(DefaultIntensity));
			newMaterial.setSaturation(request.saturation.value_or(DefaultSaturation));
			newMaterial.enableStarDisc(request.starDisc.value_or(true));
			newMaterial.setLimbDarkening(request.limbDarkening.value_or(Material::SkyAtmosphereResource::DefaultLimbDarkening));

			return newMaterial.setManualLoadSuccess(true);
		}, 0);

		/* A builder that failed leaves the container answering its default material. */
		if ( material == nullptr || material->name() != materialName )
		{
			TraceError{ClassId} << "The dynamic sky '" << this->name() << "' cannot make its material '" << materialName << "' !";

			return false;
		}

		if ( !this->setMaterial(material) )
		{
			return false;
		}

		// The same material as m_material, kept a second time under its own type, because
		// m_material only knows the general interface.
		m_skyMaterial = material;
		// A reused material draws with its own atmosphere, so the sky takes that one and drops the
		// one made above; otherwise the two would hold different parameters. The new one is kept
		// only if the material has none.
		m_skyAtmosphere = material->atmosphere() != nullptr ? material->atmosphere() : std::move(atmosphere);

		return true;
	}

	bool
	DynamicSkyResource::onDependenciesLoaded (const std::stop_token & /*stopToken*/)
	{
		// Raised only here, once the geometry, the material and any star catalogue are loaded.
		this->enableFlag(IsReadyForInstantiation);

		return true;
	}
}
