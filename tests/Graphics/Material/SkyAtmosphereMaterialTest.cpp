/*
 * Checks the values and refusals of a sky that is never created, judging them by the sixteen
 * floats of uniformData(), by its getters or by the count of an exact message in the captured
 * traces. Most rules are written as tables of cases, and each case runs on a new sky so that it
 * can't inherit the state of the one before. Tests of plain values use a local object, while those
 * that compose surfaces use a shared one and call initializeEnqueuing(false) first, to put it in
 * the loading state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/Material/MaterialTesting.hpp"
#include "Graphics/Material/SkyAtmosphereResource.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/TraceCapture.hpp"

/* The sky material's values and refusals, without a device: its block after setters and descriptions, and the
 * composition refused for out-of-range or missing surfaces. */

namespace Ovl::Graphics::Material
{
	namespace
	{
		using Severity = Base::Severity;
		using Data = SkyAtmosphereResource::UniformData;
		using Color = SkyAtmosphereResource::Color;
		using Sky = SkyAtmosphereResource;

		// NaN compares false with every number, so a clamp written with plain comparisons may let
		// it through; one case below covers it.
		constexpr float NaN{std::numeric_limits< float >::quiet_NaN()};
		constexpr auto Tag{SkyAtmosphereResource::ClassId};

		// Four groups of four lanes. Grading: a white tint and an intensity of 1. Star: saturation
		// 1, disc on, limb darkening 0.6, and one lane at 0. The last eight lanes, for the moons
		// and the planet, are 0 as long as no surface is measured.
		constexpr Data Defaults{1.0F, 1.0F, 1.0F, 1.0F, 1.0F, 1.0F, 0.6F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F};

		// The texture has a name but no image, which is enough where only its pointer matters.
		std::shared_ptr< TextureResource::Texture2D >
		surface (const char * name)
		{
			return std::make_shared< TextureResource::Texture2D >(Tests::FakeServiceProvider::instance(), name);
		}
	}

	TEST(SkyAtmosphereMaterialTest, ANewSkyIsNeutralOpaqueAndUnlit)
	{
		const Sky sky{Tests::FakeServiceProvider::instance(), "Sky"};

		EXPECT_EQ(sky.uniformData(), Defaults);
		// Compares the whole set of flags, so any flag besides Unlit would fail too.
		EXPECT_EQ(sky.flags(), uint32_t{Unlit});
		EXPECT_STREQ(sky.classLabel(), "MaterialSkyAtmosphereResource");
		EXPECT_EQ(sky.getSharedUniformBufferIdentifier(), "MaterialSkyAtmosphereResource");
		EXPECT_EQ(sky.blendingMode(), BlendingMode::None);
		EXPECT_TRUE(sky.writesGeometryBuffer());
		EXPECT_FALSE(sky.isComplex());
		EXPECT_FALSE(sky.deferredLightingEligible());
		EXPECT_EQ(sky.fragmentColor(), "vec4(skyRadiance, 1.0)");
		EXPECT_EQ(sky.reactiveMaskExpression(), "max(skyMoonCover, skyPlanetCover)");
		EXPECT_EQ(sky.descriptorSet(0), nullptr);
		EXPECT_EQ(sky.atmosphere(), nullptr);

		/* No atmosphere yet: nothing is sampled, a null texture never is. */
		EXPECT_FALSE(sky.samplesTexture(nullptr));
		const auto texture = surface("Unrelated");
		EXPECT_FALSE(sky.samplesTexture(texture.get()));

		/* The block the generators declare: four vec4, 64 bytes. */
		const auto block = sky.getUniformBlock(3, 0);
		EXPECT_EQ(block.bytes(), 64U);
		EXPECT_EQ(block.instanceName(), "ubMaterial");
	}

	TEST(SkyAtmosphereMaterialTest, SettersClampIntoTheirLanes)
	{
		// The function takes the sky by reference and may call several setters before the single
		// lane is compared.
		struct Case
		{
			const char * label;
			std::function< void (Sky &) > set;
			size_t lane;
			float expected;
		};

		// The tint is held between 0 and 1: -0.5 gives 0, 0.25 stays, 3 gives 1. Intensity and
		// saturation have only a lower bound of 0, so 40 and 1.5 are kept. Limb darkening is held
		// between 0 and 1, and NaN becomes 0. The disc is on by default, so its "on" case first
		// turns it off; otherwise it would pass without the setter doing anything.
		const std::vector< Case > cases{
			{"negative tint", [] (Sky & sky) { sky.setGrading({-0.5F, 0.25F, 3.0F, 0.0F}, 2.0F); }, Sky::Grading, 0.0F},
			{"tint kept", [] (Sky & sky) { sky.setGrading({-0.5F, 0.25F, 3.0F, 0.0F}, 2.0F); }, Sky::Grading + 1, 0.25F},
			{"tint at most 1, as colours are", [] (Sky & sky) { sky.setGrading({-0.5F, 0.25F, 3.0F, 0.0F}, 2.0F); }, Sky::Grading + 2, 1.0F},
			{"intensity unbounded", [] (Sky & sky) { sky.setGrading({1.0F, 1.0F, 1.0F, 1.0F}, 40.0F); }, Sky::Grading + 3, 40.0F},
			{"negative intensity", [] (Sky & sky) { sky.setGrading({1.0F, 1.0F, 1.0F, 1.0F}, -1.0F); }, Sky::Grading + 3, 0.0F},
			{"saturation 0", [] (Sky & sky) { sky.setSaturation(0.0F); }, Sky::Star, 0.0F},
			{"negative saturation", [] (Sky & sky) { sky.setSaturation(-2.0F); }, Sky::Star, 0.0F},
			{"saturation above 1", [] (Sky & sky) { sky.setSaturation(1.5F); }, Sky::Star, 1.5F},
			{"disc off", [] (Sky & sky) { sky.enableStarDisc(false); }, Sky::Star + 1, 0.0F},
			{"disc on", [] (Sky & sky) { sky.enableStarDisc(false); sky.enableStarDisc(true); }, Sky::Star + 1, 1.0F},
			{"limb 2", [] (Sky & sky) { sky.setLimbDarkening(2.0F); }, Sky::Star + 2, 1.0F},
			{"limb -1", [] (Sky & sky) { sky.setLimbDarkening(-1.0F); }, Sky::Star + 2, 0.0F},
			{"limb NaN", [] (Sky & sky) { sky.setLimbDarkening(NaN); }, Sky::Star + 2, 0.0F},
			{"limb 0.3", [] (Sky & sky) { sky.setLimbDarkening(0.3F); }, Sky::Star + 2, 0.3F},
		};

		for ( const auto & testCase : cases )
		{
			Sky sky{Tests::FakeServiceProvider::instance(), "Lanes"};
			testCase.set(sky);

			EXPECT_FLOAT_EQ(sky.uniformData()[testCase.lane], testCase.expected) << testCase.label;
			// Before creation there is no element in the shared buffer, so a setter must store its
			// value without marking a region stale.
			EXPECT_EQ(sky.dirtyRegions(), 0U) << testCase.label << ": nothing to upload before creation";
		}
	}

	TEST(SkyAtmosphereMaterialTest, TheGradingGettersGiveWhatTheDomeDrawsWith)
	{
		/* The renderer grades the aerial perspective and the sky lighting with tint() and intensity(): they must be
		 * the values the dome draws with, the intensity unbounded. */
		Sky sky{Tests::FakeServiceProvider::instance(), "Graded"};
		// Green is below the range and must read back as 0. The alpha of 0 isn't kept either: the
		// tint always reads back with an alpha of 1, as the fourth lane of the group holds the
		// intensity.
		sky.setGrading({0.75F, -1.0F, 0.5F, 0.0F}, 3.0F);
		sky.setSaturation(0.25F);

		const auto tint = sky.tint();
		EXPECT_FLOAT_EQ(tint.red(), 0.75F);
		EXPECT_FLOAT_EQ(tint.green(), 0.0F);
		EXPECT_FLOAT_EQ(tint.blue(), 0.5F);
		EXPECT_FLOAT_EQ(tint.alpha(), 1.0F);
		EXPECT_FLOAT_EQ(sky.intensity(), 3.0F);
		EXPECT_FLOAT_EQ(sky.saturation(), 0.25F);

		const auto data = sky.uniformData();
		// Exact equality, without the tolerance used above: the getter and the block must give the
		// very same float.
		EXPECT_EQ(tint.red(), data[Sky::Grading]);
		EXPECT_EQ(tint.blue(), data[Sky::Grading + 2]);
	}

	TEST(SkyAtmosphereMaterialTest, DescriptionsGiveTheDefaultForWhatIsMissingOrMistyped)
	{
		struct Case
		{
			const char * document;
			Data expected;
		};

		// Starts from the defaults, so a case names only the lanes it changes and the comparison
		// still covers the others.
		auto with = [] (std::initializer_list< std::pair< size_t, float > > lanes) {
			auto data = Defaults;

			for ( const auto & [lane, value] : lanes )
			{
				data[lane] = value;
			}

			return data;
		};

		// A member of the wrong type is ignored, not converted: "false" and 0 both leave the disc
		// on. A tint with two components is dropped whole, yet the intensity beside it is still
		// read and clamped from -3 to 0. Members of the right type follow the setters' limits: a
		// tint of 2, -1, 0.5 gives 1, 0, 0.5.
		const std::vector< Case > cases{
			{R"({})", Defaults},
			{R"({"StarDisc": true})", Defaults},
			{R"({"StarDisc": false})", with({{Sky::Star + 1, 0.0F}})},
			{R"({"StarDisc": "false"})", Defaults},
			{R"({"StarDisc": 0})", Defaults},
			{R"({"LimbDarkening": 2})", with({{Sky::Star + 2, 1.0F}})},
			{R"({"LimbDarkening": -1})", with({{Sky::Star + 2, 0.0F}})},
			{R"({"LimbDarkening": "strong"})", Defaults},
			{R"({"Tint": [2.0, -1.0, 0.5], "Intensity": 4})", with({{Sky::Grading, 1.0F}, {Sky::Grading + 1, 0.0F}, {Sky::Grading + 2, 0.5F}, {Sky::Grading + 3, 4.0F}})},
			{R"({"Tint": [0.5, 0.5], "Intensity": -3})", with({{Sky::Grading + 3, 0.0F}})},
			{R"({"Tint": "red", "Intensity": "bright"})", Defaults},
			{R"({"Saturation": 0})", with({{Sky::Star, 0.0F}})},
			{R"({"Saturation": -1, "StarDisc": false, "LimbDarkening": 0.2})", with({{Sky::Star, 0.0F}, {Sky::Star + 1, 0.0F}, {Sky::Star + 2, 0.2F}})},
		};

		for ( const auto & testCase : cases )
		{
			Sky sky{Tests::FakeServiceProvider::instance(), "Described"};
			// Loading succeeds for every document here: a mistyped member costs its own value, not
			// the material.
			ASSERT_TRUE(sky.load(Tests::parseJSON(testCase.document))) << testCase.document;

			const auto data = sky.uniformData();

			for ( size_t lane = 0; lane < data.size(); ++lane )
			{
				EXPECT_FLOAT_EQ(data[lane], testCase.expected[lane]) << testCase.document << " lane " << lane;
			}
		}
	}

	TEST(SkyAtmosphereMaterialTest, SurfacesOutOfRangeMissingOrASecondPlanetAreRefused)
	{
		// The call returns the setter's answer, which must be false, and the message is the exact
		// text expected with it.
		struct Case
		{
			const char * label;
			std::function< bool (Sky &) > call;
			const char * message;
		};

		const auto moon = surface("Moon");
		const auto planet = surface("Planet");

		// Moon #9 with a null surface breaks two rules at once; the index is checked first, so its
		// message is the one expected.
		const std::vector< Case > cases{
			{"moon #4", [&moon] (Sky & sky) { return sky.setMoonSurface(4, moon); }, "The sky material 'Composed' draws 4 moons: no surface for moon #4 !"},
			{"null moon", [] (Sky & sky) { return sky.setMoonSurface(1, nullptr); }, "The sky material 'Composed' refused a null surface for moon #1 !"},
			{"index before null", [] (Sky & sky) { return sky.setMoonSurface(9, nullptr); }, "The sky material 'Composed' draws 4 moons: no surface for moon #9 !"},
			{"planet #8", [&planet] (Sky & sky) { return sky.setPlanetSurface(8, planet); }, "The sky material 'Composed' draws 8 planets: no surface for planet #8 !"},
			{"null planet", [] (Sky & sky) { return sky.setPlanetSurface(2, nullptr); }, "The sky material 'Composed' refused a null surface for planet #2 !"},
			{"second planet", [&planet] (Sky & sky) {
				// This first call takes the only planet slot. The refusal that follows names
				// planet #3, the one already textured, and not the refused #5.
				static_cast< void >(sky.setPlanetSurface(3, planet));
				return sky.setPlanetSurface(5, surface("Other"));
			}, "The sky material 'Composed' already textures planet #3: one textured planet per sky !"},
			{"same planet again", [&planet] (Sky & sky) {
				// Repeating the same call with the same texture is refused as well: the slot is
				// checked as taken, whatever it holds.
				static_cast< void >(sky.setPlanetSurface(6, planet));
				return sky.setPlanetSurface(6, planet);
			}, "The sky material 'Composed' already textures planet #6: one textured planet per sky !"},
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.label);
			const auto sky = std::make_shared< Sky >(Tests::FakeServiceProvider::instance(), "Composed");
			ASSERT_TRUE(sky->initializeEnqueuing(false));
			Tests::TraceCapture traces;

			EXPECT_FALSE(testCase.call(*sky));
			// Exactly one: the refusal must be reported, and not twice.
			EXPECT_EQ(traces.count(Severity::Error, Tag, testCase.message), 1U);
		}

		/* Accepted while loading, a second moon surface replacing the first; a null atmosphere is accepted too. */
		const auto sky = std::make_shared< Sky >(Tests::FakeServiceProvider::instance(), "Accepting");
		ASSERT_TRUE(sky->initializeEnqueuing(false));
		EXPECT_TRUE(sky->setAtmosphere(nullptr));
		EXPECT_TRUE(sky->setMoonSurface(3, moon));
		// Any other texture would do here; the planet's serves as the second one. A moon's surface
		// can be replaced while loading, unlike the planet's, which is refused once set.
		EXPECT_TRUE(sky->setMoonSurface(3, planet));

		/* The surfaces never load here: their failure ends the waits of the materials that depend on them. */
		for ( const auto & texture : {moon, planet} )
		{
			// The textures have to enter the loading state themselves before a failure can be
			// reported on them.
			ASSERT_TRUE(texture->initializeEnqueuing(false));
			static_cast< void >(texture->setLoadSuccess(false));
		}
	}

	TEST(SkyAtmosphereMaterialTest, BlendingIsRefusedAndFrameRegionsBounded)
	{
		Sky sky{Tests::FakeServiceProvider::instance(), "Opaque"};

		{
			Tests::TraceCapture traces;
			// Ignored with a warning and not an error: the sky stays usable and keeps its opaque
			// mode.
			sky.enableBlending(BlendingMode::Add);
			EXPECT_EQ(traces.count(Severity::Warning, Tag, "A sky is opaque: blending 'Add' ignored !"), 1U);
			EXPECT_EQ(sky.blendingMode(), BlendingMode::None);
		}

		{
			Tests::TraceCapture traces;
			// The bound is inclusive: 5 regions are accepted, 6 are the first count refused. The
			// answer doesn't need a created sky.
			EXPECT_TRUE(sky.acceptsFrameRegions(5));
			EXPECT_FALSE(sky.acceptsFrameRegions(6));
			EXPECT_EQ(traces.count(Severity::Error, Tag, "The shared uniform buffer has 6 frame regions, beyond 5 for sky material 'Opaque' !"), 1U);
		}
	}
}
