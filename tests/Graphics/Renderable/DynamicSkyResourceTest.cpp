/*
 * Loads dynamic skies from JSON definitions or coded parameters and compares the outcome with
 * expected messages and values. The fixture writes the store's files first; a test then clears the
 * recorded traces, loads a sky, and reads its status, the traces and what its atmosphere and
 * material hold. A sky's material is looked up by a name built from the sky's own, so a sky
 * reusing a name takes the material already there. Tests that check values therefore give each sky
 * its own name or unload unused materials first, unless sharing is what they check.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/FastJSON.hpp"
#include "Base/FastJSONMemberReader.hpp"
#include "Graphics/Material/SkyAtmosphereResource.hpp"
#include "Graphics/Renderable/DynamicSkyResource.hpp"
#include "Graphics/SkyAtmosphere.hpp"
#include "Graphics/StarCatalogueResource.hpp"
#include "RenderableTesting.hpp"

/*
 * The dynamic sky over real resources of a window-less renderer: each refused definition (hostile atmosphere overrides
 * among them) fails its load with its exact message, each accepted one reaches the atmosphere and the sky material as
 * written, and skies of one name share their material and its atmosphere. The store holds an ImageMagick-made
 * surface, "Grey", and a one-star catalogue, "Bright".
 */

namespace Ovl::Graphics::Renderable
{
	namespace
	{
		using Base::Severity;
		using Vector3 = AtmosphereParameters::Vector3;

		class DynamicSkyResourceTest : public Tests::RenderableTesting::Fixture
		{
			protected:

				// Fills the store with the names the definitions below refer to: the texture
				// "Grey", the star catalogue "Bright" and the background "RedPlanet". Renaming one
				// here breaks the accepted definitions that use it; "Nowhere" must stay absent, as
				// the refusals rely on it.
				void
				prepareStores (Tests::ResourcesEnvironment & environment) override
				{
					OVALIS_REQUIRE_TOOL("convert");

					const auto images = environment.dataStores() / "Images";
					// The convert tool does not create missing folders, so without this line it
					// could not write Grey.png.
					std::filesystem::create_directories(images);
					// A failed ASSERT leaves this function at once, so the two JSON files below
					// would not be written either.
					ASSERT_EQ(Tests::runTool({"convert", "-size", "16x8", "xc:#808080", (images / "Grey.png").string()}), 0);
					environment.writeData("StarCatalogues/Bright.json", R"({"format": "OvalisStarCatalogue", "version": 1, "stars": [[101.287, -16.716, -1.44, 0.0]]})");
					environment.writeData("Backgrounds/RedPlanet.json", R"({"Planet": "Mars", "Intensity": 3})");
				}

				// Returns the sky whether its load succeeded or failed. The tests read status()
				// straight after this call, whereas a sky they load without this helper goes
				// through waitFor() first.
				std::shared_ptr< DynamicSkyResource >
				sky (const std::string & name, const std::string & definition)
				{
					return this->loadDefinition< DynamicSkyResource >(name, definition);
				}
		};

		/* The message a refused definition gives, under its tag. */
		struct Refusal
		{
			const char * definition;
			// Kept per row because not every refusal is told by the sky class itself: a malformed
			// 'Stars' is told under "AbstractBackground".
			const char * tag;
			const char * message;
		};

		constexpr auto Tag{"DynamicSkyResource"};
	}

	TEST_F(DynamicSkyResourceTest, EachRefusedDefinitionFailsTheLoadWithItsMessage)
	{
		// All rows are loaded under the name 'Sky', which the messages quote. They cover the wrong
		// type, the empty name, the unknown name and the name missing from the store. "mars"
		// differs from a preset by its case alone and gets a suggestion, while "Venus" gets none.
		// Moons are counted from 0, so the 5 in [{}, 5] is moon #1.
		const std::vector< Refusal > refusals{
			{R"({"Planet": "Venus"})", Tag, "The planet 'Venus' of dynamic sky 'Sky' is not a known atmosphere preset ! The key '/Planet' names one of 'Earth' or 'Mars' (letter case counts)."},
			{R"({"Planet": "mars"})", Tag, "The planet 'mars' of dynamic sky 'Sky' is not a known atmosphere preset ! The key '/Planet' names one of 'Earth' or 'Mars' (letter case counts): did you mean 'Mars' ?"},
			{R"({"Atmosphere": [6360, 6460]})", Tag, "The 'Atmosphere' key of dynamic sky 'Sky' must be an object !"},
			/* Hostile overrides: each would give NaN or energy-gaining tables. */
			{R"({"Stars": 3})", "AbstractBackground", "The 'Stars' key must be an array in 'Sky' !"},
			{R"({"Moons": {"Surface": "Grey"}})", Tag, "The 'Moons' key of dynamic sky 'Sky' must be an array !"},
			{R"({"Moons": [{}, 5]})", Tag, "The moon #1 of dynamic sky 'Sky' must be an object !"},
			{R"({"Moons": [{"Surface": ""}]})", Tag, "The surface of moon #0 of dynamic sky 'Sky' must be a texture name !"},
			{R"({"Moons": [{"Surface": 7}]})", Tag, "The surface of moon #0 of dynamic sky 'Sky' must be a texture name !"},
			{R"({"Moons": [{"Surface": "Nowhere"}]})", Tag, "The surface 'Nowhere' of moon #0 of dynamic sky 'Sky' is not a texture of the store !"},
			{R"({"StarCatalogue": ""})", Tag, "The 'StarCatalogue' key of dynamic sky 'Sky' must be a star catalogue name !"},
			{R"({"StarCatalogue": "Nowhere"})", Tag, "The star catalogue 'Nowhere' of dynamic sky 'Sky' is not in the store !"},
			{R"({"PlanetSurfaces": {"Mars": "Grey", "Venus": "Grey"}})", Tag, "The 'PlanetSurfaces' key of dynamic sky 'Sky' must be an object naming ONE planet and its map !"},
			{R"({"PlanetSurfaces": ["Mars", "Grey"]})", Tag, "The 'PlanetSurfaces' key of dynamic sky 'Sky' must be an object naming ONE planet and its map !"},
			{R"({"PlanetSurfaces": {"Earth": "Grey"}})", Tag, "The planet surface 'Earth' of dynamic sky 'Sky' is not a planet with a texture name (Mercury, Venus, Mars, Jupiter, Saturn, Uranus, Neptune, Pluto) !"},
			{R"({"PlanetSurfaces": {"Saturn": ""}})", Tag, "The planet surface 'Saturn' of dynamic sky 'Sky' is not a planet with a texture name (Mercury, Venus, Mars, Jupiter, Saturn, Uranus, Neptune, Pluto) !"},
			{R"({"PlanetSurfaces": {"Saturn": "Nowhere"}})", Tag, "The surface 'Nowhere' of planet 'Saturn' of dynamic sky 'Sky' is not a texture of the store !"},
		};

		for ( const auto & refusal : refusals )
		{
			// Adds the definition to any failure reported in this pass, which would otherwise show
			// only the line of the shared check.
			SCOPED_TRACE(refusal.definition);
			// Some rows share a message: the surfaces "" and 7 give the same text. Without
			// clearing, the second of them would count 2 instead of 1.
			m_traces.clear();

			// The name can be reused from row to row because a failed load leaves no material
			// behind for the next one to pick up, which is checked after the loop.
			const auto sky = this->sky("Sky", refusal.definition);

			EXPECT_EQ(sky->status(), Resources::Status::Failed);
			EXPECT_EQ(m_traces.count(Severity::Error, refusal.tag, refusal.message), 1U);
		}

		/* None of them made a material. */
		auto * materials = this->resources().container< Material::SkyAtmosphereResource >();
		ASSERT_NE(materials, nullptr);
		// The material's name is the sky's name followed by "SkyMaterial", so a sky named "Sky"
		// would have left "SkySkyMaterial".
		EXPECT_FALSE(materials->isResourceExists("SkySkyMaterial"));
	}

	/* An atmosphere value out of its range, or radii that put the top under the ground, are told with the key's path and
	 * what it holds; the preset's values are used and the sky is made. */
	TEST_F(DynamicSkyResourceTest, AnAtmosphereValueOutOfItsRangeIsToldAndThePresetsUsed)
	{
		// The rows sit on or past the edges of the ranges. A ground of 6460 equals the preset's
		// top and is refused like 7000, so the top must be strictly higher. 1e39 is a valid double
		// but exceeds the largest float, about 3.4e38. MiePhaseG excludes 1 itself. One bad
		// channel rejects the whole triple: in [0.7, 0.8, -1.5] the first two values are dropped
		// as well.
		const struct
		{
			const char * definition;
			// Only the start of the expected warning, written for a sky named 'Sky'; the loop puts
			// in the real name and adds the words that follow.
			const char * message;
		} cases[]{
			{R"({"Atmosphere": {"GroundRadius": 7000}})", "The atmosphere of dynamic sky 'Sky' has its top under its ground !"},
			{R"({"Atmosphere": {"GroundRadius": 6460}})", "The atmosphere of dynamic sky 'Sky' has its top under its ground !"},
			{R"({"Atmosphere": {"GroundRadius": 0, "TopRadius": 100}})", "The atmosphere override 'GroundRadius' of dynamic sky 'Sky' must be finite and above 0 !"},
			{R"({"Atmosphere": {"TopRadius": -6460}})", "The atmosphere override 'TopRadius' of dynamic sky 'Sky' must be finite and above 0 !"},
			{R"({"Atmosphere": {"TopRadius": 1e39}})", "The atmosphere override 'TopRadius' of dynamic sky 'Sky' must be finite and above 0 !"},
			{R"({"Atmosphere": {"RayleighScaleHeight": 0}})", "The atmosphere override 'RayleighScaleHeight' of dynamic sky 'Sky' must be finite and above 0 !"},
			{R"({"Atmosphere": {"MieScaleHeight": -1.2}})", "The atmosphere override 'MieScaleHeight' of dynamic sky 'Sky' must be finite and above 0 !"},
			{R"({"Atmosphere": {"RayleighScattering": [0.0058, -0.01, 0.033]}})", "The atmosphere override 'RayleighScattering' of dynamic sky 'Sky' must be finite and at least 0 !"},
			{R"({"Atmosphere": {"MieScattering": [1e39, 0, 0]}})", "The atmosphere override 'MieScattering' of dynamic sky 'Sky' must be finite and at least 0 !"},
			{R"({"Atmosphere": {"MieAbsorption": [0, -0.0004, 0]}})", "The atmosphere override 'MieAbsorption' of dynamic sky 'Sky' must be finite and at least 0 !"},
			{R"({"Atmosphere": {"AbsorptionExtinction": [0, 0, -0.001]}})", "The atmosphere override 'AbsorptionExtinction' of dynamic sky 'Sky' must be finite and at least 0 !"},
			{R"({"Atmosphere": {"AbsorptionLayerWidth": -25}})", "The atmosphere override 'AbsorptionLayerWidth' of dynamic sky 'Sky' must be finite and at least 0 !"},
			{R"({"Atmosphere": {"GroundAlbedo": [2, 2, 2]}})", "The atmosphere override 'GroundAlbedo' of dynamic sky 'Sky' must be finite and within [0, 1] !"},
			{R"({"Atmosphere": {"GroundAlbedo": [0.3, -0.1, 0.3]}})", "The atmosphere override 'GroundAlbedo' of dynamic sky 'Sky' must be finite and within [0, 1] !"},
			{R"({"Atmosphere": {"MiePhaseG": 1}})", "The atmosphere override 'MiePhaseG' of dynamic sky 'Sky' must be finite and within ]-1, 1[ !"},
			{R"({"Atmosphere": {"MiePhaseG": [0.7, 0.8, -1.5]}})", "The atmosphere override 'MiePhaseG' of dynamic sky 'Sky' must be finite and within ]-1, 1[ !"},
		};

		const auto earth = AtmosphereParameters::earth();
		int index = 0;

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.definition);
			m_traces.clear();

			// A new name for each case, "Told0", "Told1" and so on. With a single name, later
			// skies would take the first one's material and atmosphere, and their parameters would
			// not come from their own definition.
			const auto name = "Told" + std::to_string(index++);
			const auto sky = this->sky(name, entry.definition);
			std::string message{entry.message};
			// Replaces the five characters 'Sky', quotes included, by the quoted name of this
			// case. Each message in the table must contain them: otherwise find() gives npos and
			// replace() throws.
			message.replace(message.find("'Sky'"), 5, "'" + name + "'");

			// Unlike the refusals above, a value out of range costs the sky that value and not its
			// load.
			ASSERT_EQ(sky->status(), Resources::Status::Loaded);
			// With an empty start to match, this asks for no error whatever under the sky's tag;
			// the problem has to be told as a warning.
			EXPECT_EQ(m_traces.countStarting(Severity::Error, Tag, ""), 0U);
			// Two warnings are possible. One about a single value contains the word "override" and
			// goes on with the key's path; one about the radii goes on with the preset's pair.
			// Comparing the start is enough here, since the rest depends on the value and is
			// checked in full after the loop.
			EXPECT_EQ(m_traces.countStarting(Severity::Warning, Tag, message + (message.find("override") != std::string::npos ? " The key '/Atmosphere/" : " Using the preset's ground and top radii (6360 and 6460) in place of ")), 1U);

			// Each parameter is compared, not just the overridden one, to show that a rejected
			// value disturbs nothing else. For {"GroundRadius": 0, "TopRadius": 100} the expected
			// top is 6460: 100 is above 0, but it lies under the preset's ground of 6360. Exact
			// equality fits because the values come unchanged from the preset.
			const auto & parameters = sky->skyAtmosphere()->parameters();
			EXPECT_EQ(parameters.groundRadius, earth.groundRadius);
			EXPECT_EQ(parameters.topRadius, earth.topRadius);
			EXPECT_EQ(parameters.rayleighScattering, earth.rayleighScattering);
			EXPECT_EQ(parameters.rayleighScaleHeight, earth.rayleighScaleHeight);
			EXPECT_EQ(parameters.mieScattering, earth.mieScattering);
			EXPECT_EQ(parameters.mieAbsorption, earth.mieAbsorption);
			EXPECT_EQ(parameters.mieScaleHeight, earth.mieScaleHeight);
			EXPECT_EQ(parameters.absorptionExtinction, earth.absorptionExtinction);
			EXPECT_EQ(parameters.absorptionLayerWidth, earth.absorptionLayerWidth);
			EXPECT_EQ(parameters.groundAlbedo, earth.groundAlbedo);
			EXPECT_EQ(parameters.miePhaseG, earth.miePhaseG);
		}

		/* The words in full: the path, what the key holds, the preset's value. */
		m_traces.clear();
		// One load with two bad values must give two warnings; only the traces matter, so the sky
		// is dropped.
		static_cast< void >(this->sky("Whole", R"({"Atmosphere": {"TopRadius": -6460, "MieAbsorption": [0, -0.0004, 0]}})"));
		EXPECT_EQ(m_traces.count(Severity::Warning, Tag, "The atmosphere override 'TopRadius' of dynamic sky 'Whole' must be finite and above 0 ! The key '/Atmosphere/TopRadius' holds -6460: using the preset's (6460)."), 1U);
		// The preset's triple is turned into text by the reader's own shown(), so this expectation
		// follows the preset if its value changes.
		EXPECT_EQ(m_traces.count(Severity::Warning, Tag, "The atmosphere override 'MieAbsorption' of dynamic sky 'Whole' must be finite and at least 0 ! The key '/Atmosphere/MieAbsorption' holds [0, -0.0004, 0]: using the preset's (" +
			Base::FastJSON::MemberReader::shown(earth.mieAbsorption) + ")."), 1U);
		m_traces.clear();
		static_cast< void >(this->sky("Upside", R"({"Atmosphere": {"GroundRadius": 7000}})"));
		// The pair replaced is the one in effect, not the one written: 7000 comes from the
		// definition, and 6460 is the preset's top, as no TopRadius was given.
		EXPECT_EQ(m_traces.count(Severity::Warning, Tag, "The atmosphere of dynamic sky 'Upside' has its top under its ground ! Using the preset's ground and top radii (6360 and 6460) in place of 7000 and 6460."), 1U);
	}

	TEST_F(DynamicSkyResourceTest, EachAcceptedDefinitionReachesTheAtmosphereAndTheMaterialAsWritten)
	{
		const auto earth = AtmosphereParameters::earth();
		const auto mars = AtmosphereParameters::mars();

		struct Acceptance
		{
			// Names the sky, and through it the material, so it must differ from row to row;
			// messages that quote the sky are matched against it too.
			const char * name;
			const char * definition;
			// Runs in the loop after the checks common to all rows, while this row's traces are
			// still recorded. The lambdas may hold references to the local presets because they
			// are not called after the test function ends.
			std::function< void (const DynamicSkyResource &) > check;
		};

		const std::vector< Acceptance > acceptances{
			{"Empty", "{}", [&] (const DynamicSkyResource & sky) {
				EXPECT_EQ(sky.skyAtmosphere()->parameters().groundRadius, earth.groundRadius);
				EXPECT_EQ(sky.skyAtmosphere()->parameters().rayleighScattering, earth.rayleighScattering);
				EXPECT_EQ(sky.starCatalogue(), nullptr);
				EXPECT_EQ(sky.skyMaterial()->moonPhotometry(0), nullptr);
				EXPECT_FLOAT_EQ(sky.skyMaterial()->intensity(), 1.0F);
				EXPECT_FLOAT_EQ(sky.skyMaterial()->saturation(), 1.0F);
				const auto block = sky.skyMaterial()->uniformData();
				// The block is a flat run of floats addressed by offsets. The slot after Star
				// holds the disc switch and the next one the limb darkening: 1 and 0.6 by default
				// here, 0 and 0.3 in "Graded".
				EXPECT_FLOAT_EQ(block[Material::SkyAtmosphereResource::Star + 1], 1.0F) << "the disc on";
				EXPECT_FLOAT_EQ(block[Material::SkyAtmosphereResource::Star + 2], 0.6F);
			}},
			{"Red", R"({"Planet": "Mars"})", [&] (const DynamicSkyResource & sky) {
				EXPECT_EQ(sky.skyAtmosphere()->parameters().groundRadius, mars.groundRadius);
				EXPECT_EQ(sky.skyAtmosphere()->parameters().mieScattering, mars.mieScattering);
			}},
			{"Overridden", R"({"Atmosphere": {"GroundRadius": 6000, "TopRadius": 6080, "RayleighScaleHeight": 7, "MieScattering": [0.002, 0.003, 0.004], "GroundAlbedo": [0, 0.5, 1], "AbsorptionLayerWidth": 0, "MiePhaseG": 0.7}})", [] (const DynamicSkyResource & sky) {
				// The accepted side of the ranges: a layer width of 0 and albedo channels of 0 and
				// 1 are allowed bounds. Both radii are given together, and 6080 stays above 6000.
				const auto & parameters = sky.skyAtmosphere()->parameters();
				EXPECT_EQ(parameters.groundRadius, 6000.0F);
				EXPECT_EQ(parameters.topRadius, 6080.0F);
				EXPECT_EQ(parameters.rayleighScaleHeight, 7.0F);
				EXPECT_EQ(parameters.mieScattering, (Vector3{0.002F, 0.003F, 0.004F}));
				EXPECT_EQ(parameters.groundAlbedo, (Vector3{0.0F, 0.5F, 1.0F}));
				EXPECT_EQ(parameters.absorptionLayerWidth, 0.0F);
				// A single number is spread over the three channels, while "Channels" below gives
				// one number for each.
				EXPECT_EQ(parameters.miePhaseG, (Vector3{0.7F, 0.7F, 0.7F}));
			}},
			{"Channels", R"({"Atmosphere": {"MiePhaseG": [0.7, 0.75, 0.8], "GroundRadius": "big", "MieAbsorption": [1, 2]}})", [&] (const DynamicSkyResource & sky) {
				const auto & parameters = sky.skyAtmosphere()->parameters();
				EXPECT_EQ(parameters.miePhaseG, (Vector3{0.7F, 0.75F, 0.8F}));
				EXPECT_EQ(parameters.groundRadius, earth.groundRadius) << "a key of another type is skipped";
				// [1, 2] has two numbers where three are needed, so the preset's triple is kept
				// whole rather than filled in part.
				EXPECT_EQ(parameters.mieAbsorption, earth.mieAbsorption);
			}},
			{"Bright", R"({"Luminance": 5000, "AverageColor": [0.2, 0.3, 0.4]})", [this] (const DynamicSkyResource & sky) {
				// The value 5000 has no effect: the loop expects a luminance of 1 from this sky as
				// from the others.
				EXPECT_EQ(m_traces.count(Severity::Warning, Tag, "The dynamic sky 'Bright' ignores its 'Luminance': a physical sky is absolute radiance (luminance 1)."), 1U);
				EXPECT_FLOAT_EQ(sky.averageColor().green(), 0.3F);
			}},
			{"Graded", R"({"Tint": [1, 0.5, 0.25], "Intensity": 2, "Saturation": 0.5, "StarDisc": false, "LimbDarkening": 0.3})", [] (const DynamicSkyResource & sky) {
				const auto & material = *sky.skyMaterial();
				EXPECT_FLOAT_EQ(material.tint().green(), 0.5F);
				EXPECT_FLOAT_EQ(material.tint().blue(), 0.25F);
				EXPECT_FLOAT_EQ(material.intensity(), 2.0F);
				EXPECT_FLOAT_EQ(material.saturation(), 0.5F);
				const auto block = material.uniformData();
				EXPECT_FLOAT_EQ(block[Material::SkyAtmosphereResource::Star + 1], 0.0F) << "the disc off";
				EXPECT_FLOAT_EQ(block[Material::SkyAtmosphereResource::Star + 2], 0.3F);
			}},
			/* Only the first four moons are read: the malformed fifth does not fail the load. */
			{"Crowded", R"({"Moons": [{}, {"Surface": "Grey"}, {}, {}, 5, 6]})", [this] (const DynamicSkyResource & sky) {
				EXPECT_EQ(m_traces.count(Severity::Warning, Tag, "The dynamic sky 'Crowded' declares 6 moons: the first 4 are drawn."), 1U);
				auto * textures = this->resources().container< TextureResource::Texture2D >();
				// The definition says "Grey", but the texture made for the moon is held under a
				// name with an added "#sRGB", so it must be looked up that way.
				const auto grey = textures->getResource("Grey#sRGB");
				ASSERT_NE(grey, nullptr);
				EXPECT_TRUE(grey->isSRGB());
				EXPECT_NE(sky.skyMaterial()->moonPhotometry(1), nullptr) << "moon 1 shows the surface, measured";
				EXPECT_EQ(sky.skyMaterial()->moonPhotometry(0), nullptr) << "moon 0 has none";
				const auto block = sky.skyMaterial()->uniformData();
				// Slot MoonSurfaces + N belongs to moon N: above 0 when the moon has a surface, 0
				// when it has none. Only the second entry names one, hence moon 1.
				EXPECT_GT(block[Material::SkyAtmosphereResource::MoonSurfaces + 1], 0.0F);
				EXPECT_EQ(block[Material::SkyAtmosphereResource::MoonSurfaces], 0.0F);
			}},
			{"Ringed", R"({"PlanetSurfaces": {"Saturn": "Grey"}, "StarCatalogue": "Bright"})", [] (const DynamicSkyResource & sky) {
				// Planets are numbered from 0 in the order the refusal message lists them: Mercury
				// 0, Venus 1, Mars 2, Jupiter 3, Saturn 4.
				EXPECT_FLOAT_EQ(sky.skyMaterial()->uniformData()[Material::SkyAtmosphereResource::PlanetSurface + 1], 4.0F) << "Saturn is planet 4";
				// Guards the two lines below against a null catalogue; a failed ASSERT leaves only
				// this lambda, and the loop goes on with its next row.
				ASSERT_NE(sky.starCatalogue(), nullptr);
				EXPECT_EQ(sky.starCatalogue()->name(), "Bright");
				EXPECT_EQ(sky.starCatalogue()->stars().size(), 1U);
			}},
		};

		for ( const auto & acceptance : acceptances )
		{
			SCOPED_TRACE(acceptance.definition);
			// "Bright" and "Crowded" count a warning of their own load in their check, so the
			// traces must not be cleared again before that check runs.
			m_traces.clear();

			const auto sky = this->sky(acceptance.name, acceptance.definition);
			ASSERT_EQ(sky->status(), Resources::Status::Loaded);

			/* Every sky: the shared cube, luminance 1, its own material bound to its atmosphere, no cubemap. */
			EXPECT_TRUE(sky->isFlagEnabled(Abstract::IsReadyForInstantiation));
			EXPECT_EQ(sky->geometry(0), AbstractBackground::getSkyBoxGeometry(this->resources()).get());
			EXPECT_EQ(sky->luminance(), 1.0F);
			EXPECT_EQ(sky->environmentCubemap(), nullptr);
			ASSERT_NE(sky->skyMaterial(), nullptr);
			EXPECT_EQ(sky->material(0), sky->skyMaterial().get());
			// For the row "Empty" this gives "EmptySkyMaterial".
			EXPECT_EQ(sky->skyMaterial()->name(), std::string{acceptance.name} + "SkyMaterial");
			ASSERT_NE(sky->skyAtmosphere(), nullptr);
			EXPECT_EQ(sky->skyMaterial()->atmosphere(), sky->skyAtmosphere());
			EXPECT_EQ(sky->skyAtmosphere()->name(), acceptance.name);

			for ( const auto & entry : m_traces.entries() )
			{
				// Only errors under the sky's own tag count against a row: warnings are expected
				// from some of them, such as "Crowded".
				EXPECT_FALSE(entry.severity == Severity::Error && entry.tag == Tag) << entry.message;
			}

			acceptance.check(*sky);
		}
	}

	/* A value of the wrong kind is skipped as before, the sky loads, and a warning names the value's path in the document
	 * that holds the definition and what is used in its place (the preset's value, the material's default). */
	TEST_F(DynamicSkyResourceTest, AValueOfTheWrongKindIsSkippedWithItsPathAndWhatIsUsedInstead)
	{
		const auto earth = AtmosphereParameters::earth();
		// Builds a full expected warning from the key's path below the definition and the end of
		// the sentence. The name 'Told' and the leading path must match those given to the
		// constructor and to load() in the loop.
		const auto warning = [] (const std::string & key, const std::string & rest) {
			return "The key '/ExtraData/Sky/Definition/" + key + "' of dynamic sky 'Told' must be " + rest;
		};

		struct Case
		{
			const char * definition;
			// Listed in the order they must be told, which is not the order of the JSON text: the
			// first case writes TopRadius before GroundRadius, yet GroundRadius is expected first.
			std::vector< std::string > warnings;
			std::function< void (const DynamicSkyResource &) > check;
		};

		// Nothing is converted to the wanted type: the strings "1e9" and "4" do not pass as
		// numbers, nor does 0 pass as false. The last case has values of the right kind and must
		// give no warning.
		const std::vector< Case > cases{
			{R"({"Atmosphere": {"TopRadius": {}, "MiePhaseG": "1e9", "GroundRadius": "big", "MieAbsorption": [1, 2], "GroundAlbedo": ["NaN", 0, 0]}})",
				{warning("Atmosphere/GroundRadius", "a finite number ! Using the preset's (6360)."),
					warning("Atmosphere/TopRadius", "a finite number ! Using the preset's (6460)."),
					warning("Atmosphere/MieAbsorption", "an array of three finite numbers ! Using the preset's ([0.000444, 0.000444, 0.000444])."),
					warning("Atmosphere/GroundAlbedo", "an array of three finite numbers ! Using the preset's ([0.3, 0.3, 0.3])."),
					warning("Atmosphere/MiePhaseG", "a finite number or an array of three finite numbers ! Using the preset's ([0.8, 0.8, 0.8]).")},
				[&] (const DynamicSkyResource & sky) {
					const auto & parameters = sky.skyAtmosphere()->parameters();
					EXPECT_EQ(parameters.topRadius, earth.topRadius);
					EXPECT_EQ(parameters.groundRadius, earth.groundRadius);
					EXPECT_EQ(parameters.miePhaseG, earth.miePhaseG);
					EXPECT_EQ(parameters.mieAbsorption, earth.mieAbsorption);
				}},
			{R"({"Planet": 3, "Tint": ["NaN", 1, 1], "Intensity": "4", "Saturation": [], "StarDisc": 0, "LimbDarkening": {}})",
				{warning("Planet", "a string ! Using the default (Earth)."),
					warning("Tint", "an array of three or four finite numbers ! Using white."),
					warning("Intensity", "a finite number ! Using the default (1)."),
					warning("Saturation", "a finite number ! Using the default (1)."),
					warning("StarDisc", "true or false ! Using the default (true)."),
					warning("LimbDarkening", "a finite number ! Using the default (0.6).")},
				[] (const DynamicSkyResource & sky) {
					const auto & material = *sky.skyMaterial();
					// Red is the channel that tells: it held "NaN", while green and blue are 1
					// both in the definition and in white.
					EXPECT_FLOAT_EQ(material.tint().red(), 1.0F);
					EXPECT_FLOAT_EQ(material.intensity(), 1.0F);
					EXPECT_FLOAT_EQ(material.saturation(), 1.0F);
					EXPECT_FLOAT_EQ(material.uniformData()[Material::SkyAtmosphereResource::Star + 1], 1.0F) << "the disc on";
				}},
			{R"({"Atmosphere": {"TopRadius": 6470, "MiePhaseG": [0.7, 0.75, 0.8]}, "Tint": [1, 0.5, 0.5]})", {}, [] (const DynamicSkyResource & sky) {
				EXPECT_EQ(sky.skyAtmosphere()->parameters().topRadius, 6470.0F);
			}},
		};

		for ( const auto & [definition, warnings, check] : cases )
		{
			SCOPED_TRACE(definition);
			m_traces.clear();

			/* A fresh material each time: a sky of a name used before would take the first one's. */
			auto * materials = this->resources().container< Material::SkyAtmosphereResource >();
			ASSERT_NE(materials, nullptr);
			// The previous pass's sky was local to the loop body and is gone by now, so its
			// material "ToldSkyMaterial" is no longer held by it and can be unloaded. The number
			// unloaded is of no interest.
			static_cast< void >(materials->unloadUnusedResources());

			// Made by hand instead of through sky(), because load() must also receive the path of
			// the definition in its document. The load may still be running when it returns, hence
			// the waitFor() before the status is read.
			auto sky = std::make_shared< DynamicSkyResource >(this->resources(), "Told");
			static_cast< void >(sky->load(Tests::RenderableTesting::parse(definition), "/ExtraData/Sky/Definition"));
			ASSERT_TRUE(waitFor(sky));
			ASSERT_EQ(sky->status(), Resources::Status::Loaded);

			std::vector< std::string > told;

			for ( const auto & entry : m_traces.entries() )
			{
				// Keeps the messages about keys of the wrong kind and passes over other traces, so
				// unrelated ones cannot upset the comparison below.
				if ( entry.tag == Tag && entry.message.starts_with("The key '") )
				{
					EXPECT_EQ(entry.severity, Severity::Warning) << entry.message;
					told.push_back(entry.message);
				}
			}

			// Comparing the whole lists makes a missing, extra, repeated or reordered warning
			// fail, which a count for each message would not do.
			EXPECT_EQ(told, warnings);
			check(*sky);
		}

		/* Loaded on its own (a store's), the path starts at the definition. */
		m_traces.clear();
		// No path is given here, so the warning says '/Tint' where the loop's skies say
		// '/ExtraData/Sky/Definition/Tint'.
		const auto stored = this->sky("Alone", R"({"Tint": {}})");
		EXPECT_EQ(stored->status(), Resources::Status::Loaded);
		EXPECT_EQ(m_traces.count(Severity::Warning, Tag, "The key '/Tint' of dynamic sky 'Alone' must be an array of three or four finite numbers ! Using white."), 1U);
	}

	/* The keys no reader of the sky knows, at every level a definition nests, with the key each is close to. */
	TEST_F(DynamicSkyResourceTest, TheUnknownKeysOfADefinitionAreNamedByTheirPath)
	{
		struct Case
		{
			const char * definition;
			// Pairs of the unknown key's path and the known key closest to it; the second is empty
			// when none is close, as for "Frobnicate".
			std::vector< std::pair< std::string, std::string > > unknown;
		};

		// The first case uses known keys at each level and expects nothing. Within one object the
		// expected order is by name, not as written: "Frobnicate" comes before "Intensty" although
		// the JSON has it last. Elements of an array appear in the path by their index from 0, so
		// the second moon is /Moons/1.
		const std::vector< Case > cases{
			{R"({"Planet": "Earth", "Atmosphere": {"TopRadius": 6470, "MiePhaseG": 0.7}, "Tint": [1, 1, 1], "Intensity": 1, "Saturation": 1, "StarDisc": true,
				"LimbDarkening": 0.6, "Moons": [{"Surface": "Grey"}], "StarCatalogue": "Bright", "PlanetSurfaces": {"Saturn": "Grey"}, "Luminance": 1,
				"AverageColor": [0, 0, 0], "AmbientIlluminance": 1, "Stars": [{"Direction": [0, 1, 0], "Illuminance": 1, "Type": "Star", "Temperature": 5000,
				"Color": [1, 1, 1], "AngularDiameter": 0.5, "InTexture": false}]})", {}},
			{R"({"Intensty": 3, "Planett": "Mars", "Frobnicate": 1})", {{"/Sky/Frobnicate", ""}, {"/Sky/Intensty", "Intensity"}, {"/Sky/Planett", "Planet"}}},
			{R"({"Atmosphere": {"TopRadus": 6470, "MiePhase": 0.7}})", {{"/Sky/Atmosphere/MiePhase", "MiePhaseG"}, {"/Sky/Atmosphere/TopRadus", "TopRadius"}}},
			{R"({"Moons": [{"Surface": "Grey"}, {"Surfase": "Grey"}], "Stars": [{"Direction": [0, 1, 0], "Iluminance": 1}]})",
				{{"/Sky/Moons/1/Surfase", "Surface"}, {"/Sky/Stars/0/Iluminance", "Illuminance"}}},
			/* What is not an object or an array of objects holds no key. */
			{R"({"Atmosphere": [1], "Moons": 5, "Stars": [3]})", {}},
		};

		for ( const auto & [definition, unknown] : cases )
		{
			std::vector< Base::FastJSON::UnknownMember > found;
			// Needs no sky and no load: it walks the parsed JSON, puts "/Sky" in front of each
			// path and adds what it finds to the vector, which is therefore new for each case.
			DynamicSkyResource::appendUnknownKeys(Tests::RenderableTesting::parse(definition), "/Sky", found);

			std::vector< std::pair< std::string, std::string > > got;

			for ( const auto & member : found )
			{
				// Copied into pairs so that the two lists can be compared, and printed on failure,
				// with what the standard library and GoogleTest already offer.
				got.emplace_back(member.path, member.nearest);
			}

			EXPECT_EQ(got, unknown) << definition;
		}
	}

	TEST_F(DynamicSkyResourceTest, SkiesOfOneNameShareTheFirstMaterialAndItsAtmosphere)
	{
		const auto first = this->sky("Shared", R"({"Intensity": 2})");
		// A valid definition that differs from the first in both planet and intensity, so the
		// checks can tell whose values won: Earth and 2, not Mars and 5.
		const auto second = this->sky("Shared", R"({"Planet": "Mars", "Intensity": 5})");
		ASSERT_EQ(first->status(), Resources::Status::Loaded);
		ASSERT_EQ(second->status(), Resources::Status::Loaded);

		// Compares the pointers: it must be the same object, not an equal copy. Both skies stay
		// alive here, so the first material is still in use when the second sky loads.
		EXPECT_EQ(second->skyMaterial(), first->skyMaterial());
		EXPECT_EQ(second->skyAtmosphere(), first->skyAtmosphere()) << "the material's atmosphere, not the new one";
		EXPECT_EQ(second->skyAtmosphere()->parameters().groundRadius, AtmosphereParameters::earth().groundRadius);
		EXPECT_FLOAT_EQ(second->skyMaterial()->intensity(), 2.0F) << "the builder does not run again";
	}

	TEST_F(DynamicSkyResourceTest, TheManagerReadsTheBackgroundsStoreAndCodeLoadsTakeTheirParameters)
	{
		auto * skies = this->resources().container< DynamicSkyResource >();
		ASSERT_NE(skies, nullptr);

		// The name is that of Backgrounds/RedPlanet.json without folder or extension.
		// getResource() may return before the load is over, so waitFor() has to come before any
		// check of the content.
		const auto stored = skies->getResource("RedPlanet");
		ASSERT_TRUE(waitFor(stored));
		ASSERT_EQ(stored->status(), Resources::Status::Loaded);
		EXPECT_EQ(stored->skyAtmosphere()->parameters().groundRadius, AtmosphereParameters::mars().groundRadius);
		EXPECT_FLOAT_EQ(stored->skyMaterial()->intensity(), 3.0F);

		/* The default sky is the Earth's. */
		const auto byDefault = skies->getResource(Resources::Default);
		ASSERT_TRUE(waitFor(byDefault));
		ASSERT_EQ(byDefault->status(), Resources::Status::Loaded);
		EXPECT_EQ(byDefault->skyAtmosphere()->parameters().topRadius, AtmosphereParameters::earth().topRadius);
		EXPECT_EQ(byDefault->luminance(), 1.0F);

		// Starts from the Earth's preset and changes the albedo alone, giving a set that is within
		// range yet can be told from the preset.
		auto parameters = AtmosphereParameters::earth();
		parameters.groundAlbedo = {0.1F, 0.2F, 0.3F};
		auto coded = std::make_shared< DynamicSkyResource >(this->resources(), "Coded");
		// This overload takes the parameters directly, with no JSON involved. Its true result
		// alone does not mean the sky is ready, so the wait and the status check still follow.
		ASSERT_TRUE(coded->load(parameters));
		ASSERT_TRUE(waitFor(coded));
		ASSERT_EQ(coded->status(), Resources::Status::Loaded);
		EXPECT_EQ(coded->skyAtmosphere()->parameters().groundAlbedo, parameters.groundAlbedo);

		/* A null geometry or material is refused with its message. */
		m_traces.clear();
		// The calls are made on a sky already loaded, with the traces just cleared, so the two
		// messages looked for below come from these calls.
		EXPECT_FALSE(coded->setGeometry(nullptr));
		EXPECT_FALSE(coded->setMaterial(nullptr));
		// Only a part of the message is matched, up to the quoted name, so the wording after it
		// may change without failing the test.
		EXPECT_TRUE(m_traces.anyContains("Geometry pointer tried to be attached to renderable object 'Coded' "));
		EXPECT_TRUE(m_traces.anyContains("Material pointer tried to be attached to renderable object 'Coded' "));
	}
}
