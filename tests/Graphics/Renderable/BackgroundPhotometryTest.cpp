/*
 * Feeds small JSON definitions to background resources and compares the parsed values, the load
 * status and the traced errors with fixed expectations. Two tests call the temperature conversion
 * directly; the others share a fixture holding one provider and one trace capture. Its loader
 * turns text into JSON, hands it to a colour background and returns that background whatever the
 * outcome, so a test has to read the status before it relies on the values. Where the luminance
 * notification itself is under test, a recording background is built and its photometry parser is
 * called without a load.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/FastJSON.hpp"
#include "Graphics/Photometry.hpp"
#include "Graphics/Renderable/ColorBackgroundResource.hpp"
#include "Support/ResourceProviderDouble.hpp"
#include "Support/TraceCapture.hpp"

/*
 * The photometry every background reads from its definition, as plain values over a provider without containers: the
 * defaults, the clamps, the stars and their refusals with their exact messages, the ambient-illuminance rule, the
 * colour background's own keys, and the black-body colour against the published Planckian locus.
 */

namespace Ovl::Graphics::Renderable
{
	namespace
	{
		using Base::Severity;
		using Color = Base::PixelFactory::Color< float >;

		// The float nearest to π. A hemisphere of uniform luminance L gives an illuminance of L ×
		// π, the rule used when a definition names no ambient value: 100 answers about 314.16.
		constexpr float Pi{3.14159274F};

		// Returns a value, so it cannot use the ASSERT macros, which leave through a plain return.
		// Text that does not parse is recorded as a failure and a null JSON value is handed on, so
		// the caller still runs to its end.
		Json::Value
		parse (const std::string & text)
		{
			const auto root = Base::FastJSON::getRootFromString(text, 64, false);
			EXPECT_TRUE(root.has_value()) << text;

			return root.value_or(Json::Value{});
		}

		/** @brief A background that records each luminance it is told about. */
		class LuminanceProbe final : public AbstractBackground
		{
			public:

				OVL_DECLARE_RESOURCE_IDENTITY("LuminanceProbe");

				LuminanceProbe (Resources::AbstractServiceProvider & provider, std::string name) noexcept : AbstractBackground{provider, std::move(name), 0} { }

				// Both loads refuse because the probe is driven through parsePhotometry()
				// directly; its status plays no part in the test.
				bool load () override { return false; }
				bool load (const Json::Value & /*data*/) override { return false; }
				[[nodiscard]] size_t memoryOccupied () const noexcept override { return sizeof(*this); }
				[[nodiscard]] const Geometry::Interface * geometry (uint32_t /*levelOfDetail*/) const noexcept override { return nullptr; }
				[[nodiscard]] const Material::Interface * material (uint32_t /*layerIndex*/) const noexcept override { return nullptr; }

				// Appends instead of overwriting, so a second notification makes the list longer
				// and shows up even when it repeats the same value.
				void onLuminanceChanged (float luminance) override { changes.push_back(luminance); }

				std::vector< float > changes;
		};

		// Puts the channels in an array so that one exact comparison covers them and a failure
		// prints them together. Alpha is left out, for colours where it is not the point.
		std::array< float, 3 >
		rgbOf (const Color & color)
		{
			return {color.red(), color.green(), color.blue()};
		}

		// Includes alpha, for definitions that may give it or leave it out: [0.5, 0.25, 1.0, 0.5]
		// keeps 0.5, while three numbers alone end with 1.
		std::array< float, 4 >
		rgbaOf (const Color & color)
		{
			return {color.red(), color.green(), color.blue(), color.alpha()};
		}

		/** @brief The sRGB decoding curve, as published. */
		double
		decodeSRGB (double value)
		{
			// Dark values lie on a straight segment and the rest on a power curve; an encoded 0.5
			// decodes to about 0.214.
			return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
		}

		/** @brief The CIE 1931 chromaticity of an sRGB-encoded colour (through the sRGB to XYZ, D65, matrix). */
		std::array< double, 2 >
		chromaticity (const Color & color)
		{
			// The matrix below holds for linear light, so the channels are decoded first; mixing
			// encoded values would move the chromaticity away from the locus.
			const double r = decodeSRGB(color.red());
			const double g = decodeSRGB(color.green());
			const double b = decodeSRGB(color.blue());
			const double X = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
			const double Y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
			const double Z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;

			// Dividing by the sum removes the brightness, so scaling a colour until its brightest
			// channel is 1 does not change the result. White (1, 1, 1) gives about (0.3127,
			// 0.3290). The colour must not be black, as the sum would be 0.
			return {X / (X + Y + Z), Y / (X + Y + Z)};
		}

		class BackgroundPhotometryTest : public ::testing::Test
		{
			protected:

				/** @brief A colour background loaded from a definition. */
				std::shared_ptr< ColorBackgroundResource >
				load (const std::string & definition, const std::string & name = "Sky")
				{
					// The name matters to the refusal tests: it is quoted in the error messages,
					// as in "A star of 'Night' has no 'Direction' key !".
					auto background = std::make_shared< ColorBackgroundResource >(m_provider, name);
					// The result is dropped because malformed definitions come through here too;
					// the tests judge the outcome by status().
					static_cast< void >(background->load(parse(definition)));

					return background;
				}

				// Held by the fixture, so it outlives the backgrounds that a test body builds over
				// it.
				Tests::ResourceProviderDouble m_provider;
				Tests::TraceCapture m_traces;
		};
	}

	TEST(ColorFromTemperatureTest, TheDecodedColourLiesOnThePublishedPlanckianLocus)
	{
		/* CIE 1931 chromaticities of the Planckian locus (Wyszecki and Stiles). */
		struct Point
		{
			float kelvins;
			double x;
			double y;
		};

		// The three points run from reddish through near white to bluish, so a conversion that is
		// right around daylight alone would still fail.
		for ( const auto & point : {Point{3000.0F, 0.4369, 0.4041}, Point{6500.0F, 0.3135, 0.3236}, Point{10000.0F, 0.2807, 0.2884}} )
		{
			const auto color = Photometry::colorFromTemperature(point.kelvins);
			const auto [x, y] = chromaticity(color);

			EXPECT_NEAR(x, point.x, 0.001) << point.kelvins << " K";
			EXPECT_NEAR(y, point.y, 0.001) << point.kelvins << " K";
			// Which channel is the brightest changes with the temperature: red at 6500 K, blue at
			// 10000 K. The largest of the three is therefore checked instead of a fixed one.
			EXPECT_FLOAT_EQ(std::max({color.red(), color.green(), color.blue()}), 1.0F) << "the brightest channel is 1 at " << point.kelvins << " K";
			EXPECT_EQ(color.alpha(), 1.0F);
		}
	}

	TEST(ColorFromTemperatureTest, TheColoursOfTheEndsAndOfDaylightAndOutOfRangeTemperaturesAreHeld)
	{
		struct Case
		{
			float kelvins;
			std::array< float, 3 > rgb;
		};

		// These are encoded channel values, unlike the chromaticities of the previous test. They
		// pin what the chromaticity cannot show, such as blue falling to 0 at 1667 K.
		for ( const auto & entry : {Case{6500.0F, {1.0F, 0.975F, 0.997F}}, Case{1667.0F, {1.0F, 0.456F, 0.0F}}, Case{10000.0F, {0.804F, 0.852F, 1.0F}}} )
		{
			const auto color = Photometry::colorFromTemperature(entry.kelvins);

			EXPECT_NEAR(color.red(), entry.rgb[0], 0.002F) << entry.kelvins << " K";
			EXPECT_NEAR(color.green(), entry.rgb[1], 0.002F) << entry.kelvins << " K";
			EXPECT_NEAR(color.blue(), entry.rgb[2], 0.002F) << entry.kelvins << " K";
		}

		/* Outside the fit the temperature is held at its ends. */
		const auto hot = Photometry::colorFromTemperature(25000.0F);
		const auto hotter = Photometry::colorFromTemperature(1.0e6F);
		const auto cold = Photometry::colorFromTemperature(1667.0F);
		const auto colder = Photometry::colorFromTemperature(10.0F);
		// Exact equality is meant: a temperature held at the end of the range goes through the
		// same computation as the end itself, so not even the last bit may differ.
		EXPECT_EQ(rgbOf(hotter), rgbOf(hot));
		EXPECT_EQ(rgbOf(colder), rgbOf(cold));
		EXPECT_GT(hot.blue(), hot.red()) << "a hot body is blue";
	}

	TEST_F(BackgroundPhotometryTest, AnEmptyDefinitionGivesTheDefaultsAndTheDerivedAmbientIlluminance)
	{
		const auto background = this->load("{}");

		ASSERT_EQ(background->status(), Resources::Status::Loaded);
		EXPECT_TRUE(background->isFlagEnabled(Abstract::IsReadyForInstantiation));
		EXPECT_EQ(background->luminance(), 8000.0F);
		// The three defaults are 10/256, 24/256 and 43/256, which a float holds exactly, so they
		// can be compared without a tolerance.
		EXPECT_EQ(background->averageColor().red(), 0.0390625F);
		EXPECT_EQ(background->averageColor().green(), 0.09375F);
		EXPECT_EQ(background->averageColor().blue(), 0.16796875F);
		// A negative stored value marks "not given". ambientIlluminance() then answers luminance ×
		// π, here 8000 × π, about 25133.
		EXPECT_LT(background->storedAmbientIlluminance(), 0.0F) << "derived";
		EXPECT_FLOAT_EQ(background->ambientIlluminance(), 8000.0F * Pi);
		EXPECT_FLOAT_EQ(background->hemisphereIlluminanceFactor(), Pi);
		EXPECT_TRUE(background->stars().empty());
		EXPECT_EQ(background->geometry(0), nullptr) << "a colour draws nothing";
		EXPECT_EQ(background->material(0), nullptr);
		EXPECT_EQ(background->layerRasterizationOptions(0), nullptr);
		EXPECT_FALSE(background->boundingBox().isValid()) << "a background has no extent";
		EXPECT_EQ(background->boundingSphere().radius, 0.0F);
		EXPECT_EQ(background->environmentCubemap(), nullptr);
	}

	TEST_F(BackgroundPhotometryTest, TheLuminanceIsClampedAndReportedWhetherGivenOrNot)
	{
		struct Case
		{
			const char * definition;
			float luminance;
		};

		// A negative luminance is held at 0, whereas one of the wrong type counts as absent and
		// leaves 8000.
		for ( const auto & entry : {Case{"{}", 8000.0F}, Case{R"({"Luminance": -5})", 0.0F}, Case{R"({"Luminance": 1250.5})", 1250.5F}, Case{R"({"Luminance": "bright"})", 8000.0F}} )
		{
			// A new probe for each definition, so that the recorded list starts empty.
			LuminanceProbe probe{m_provider, "Probe"};

			// An unusable luminance is not a refusal: the parser still reports success.
			EXPECT_TRUE(probe.parsePhotometry(parse(entry.definition))) << entry.definition;
			EXPECT_EQ(probe.luminance(), entry.luminance) << entry.definition;
			// Comparing with a one-element list checks the value and the number of notifications
			// at once.
			EXPECT_EQ(probe.changes, std::vector< float >{entry.luminance}) << entry.definition << ": told once, given or not";
		}
	}

	TEST_F(BackgroundPhotometryTest, AGivenAmbientIlluminanceReplacesTheDerivedOneAndIsNeverNegative)
	{
		struct Case
		{
			const char * definition;
			float stored;
			float answered;
		};

		// A given 0 is a real value: it is answered as 0 although a luminance of 5000 would derive
		// about 15708. The negative -3 is stored as 0, not as a negative number, which would read
		// as "derive it".
		for ( const auto & entry : {
			Case{R"({"AmbientIlluminance": 1200})", 1200.0F, 1200.0F},
			Case{R"({"AmbientIlluminance": 0, "Luminance": 5000})", 0.0F, 0.0F},
			Case{R"({"AmbientIlluminance": -3})", 0.0F, 0.0F},
			Case{R"({"Luminance": 100})", -1.0F, 100.0F * Pi}
		} )
		{
			const auto background = this->load(entry.definition);

			EXPECT_EQ(background->storedAmbientIlluminance(), entry.stored) << entry.definition;
			// The derived case is a rounded product, hence the comparison within a few float
			// steps; the stored value above is exact.
			EXPECT_FLOAT_EQ(background->ambientIlluminance(), entry.answered) << entry.definition;
		}
	}

	TEST_F(BackgroundPhotometryTest, AColourBackgroundShowsItsColourOverTheAverageColourAndIsMagentaByDefault)
	{
		struct Case
		{
			const char * definition;
			std::array< float, 4 > rgba;
		};

		// "Color" replaces the average colour together with its alpha. Without it the average
		// colour is shown, and a list of two numbers is too short to be taken, so the default
		// colour remains.
		for ( const auto & entry : {
			Case{R"({"AverageColor": [0.1, 0.2, 0.3], "Color": [0.5, 0.25, 1.0, 0.5]})", {0.5F, 0.25F, 1.0F, 0.5F}},
			Case{R"({"AverageColor": [0.1, 0.2, 0.3, 1]})", {0.1F, 0.2F, 0.3F, 1.0F}},
			Case{R"({"AverageColor": [0.1, 0.2]})", {0.0390625F, 0.09375F, 0.16796875F, 1.0F}}
		} )
		{
			const auto background = this->load(entry.definition);
			const auto & color = background->averageColor();

			ASSERT_EQ(background->status(), Resources::Status::Loaded) << entry.definition;
			EXPECT_EQ(rgbaOf(color), entry.rgba) << entry.definition;
		}

		// Magenta comes from load() without a definition. An empty definition is a different path:
		// it loads with the default average colour instead.
		ColorBackgroundResource byDefault{m_provider, "Default"};
		ASSERT_TRUE(byDefault.load());
		EXPECT_EQ(byDefault.status(), Resources::Status::Loaded);
		EXPECT_EQ(rgbOf(byDefault.averageColor()), (std::array< float, 3 >{1.0F, 0.0F, 1.0F}));
		EXPECT_EQ(byDefault.luminance(), 8000.0F);
	}

	TEST_F(BackgroundPhotometryTest, EachStarKeepsItsDeclarationNormalisedAndClamped)
	{
		// Oddities that must be tolerated: a zero direction, negative sizes, a fourth direction
		// number, an unknown kind and a kind that is a number. The whole list still has to load.
		const auto background = this->load(R"({"Stars": [
			{"Direction": [3, 0, 4], "Illuminance": 100000},
			{"Direction": [0, 0, 0], "Illuminance": -5, "Type": "Moon", "AngularDiameter": -1, "InTexture": false},
			{"Direction": [3.0e38, 3.0e38, 0, 9], "Illuminance": 2, "Type": "Star", "Temperature": 1000, "Color": [0, 1, 0]},
			{"Direction": [0, -2, 0], "Illuminance": 3, "Type": "moon", "Temperature": 30000, "AngularDiameter": 2.5},
			{"Direction": [0, 1, 0], "Illuminance": 4, "Type": 1, "Color": [0.25, 0.5, 0.75]}
		]})");

		ASSERT_EQ(background->status(), Resources::Status::Loaded);
		const auto & stars = background->stars();
		// Stops the test on a wrong count, because the checks below index the list directly.
		ASSERT_EQ(stars.size(), 5U);

		/* The first: a plain sun, white at 6500 K, in the texture, 0.53 degrees wide. */
		EXPECT_FLOAT_EQ(stars[0].direction[0], 0.6F);
		EXPECT_FLOAT_EQ(stars[0].direction[1], 0.0F);
		EXPECT_FLOAT_EQ(stars[0].direction[2], 0.8F);
		EXPECT_EQ(stars[0].illuminance, 100000.0F);
		EXPECT_EQ(stars[0].type, CelestialBody::Unspecified);
		EXPECT_EQ(stars[0].temperature, 6500.0F);
		// Plain white, not the converted 6500 K, which would be about (1, 0.975, 0.997): the
		// conversion applies when the definition gives a temperature itself.
		EXPECT_EQ(rgbaOf(stars[0].color), (std::array< float, 4 >{1.0F, 1.0F, 1.0F, 1.0F}));
		EXPECT_EQ(stars[0].angularDiameter, 0.53F);
		EXPECT_TRUE(stars[0].inTexture);

		/* A zero direction stays zero; the negatives are held at 0. */
		EXPECT_EQ((std::array< float, 3 >{stars[1].direction[0], stars[1].direction[1], stars[1].direction[2]}), (std::array< float, 3 >{0.0F, 0.0F, 0.0F}));
		EXPECT_EQ(stars[1].illuminance, 0.0F);
		EXPECT_EQ(stars[1].type, CelestialBody::Moon);
		EXPECT_EQ(stars[1].angularDiameter, 0.0F);
		EXPECT_FALSE(stars[1].inTexture);

		/* A direction whose squared length overflows a float is still a unit vector; a temperature wins over "Color". */
		EXPECT_NEAR(stars[2].direction[0], std::sqrt(0.5F), 1.0e-6F);
		EXPECT_NEAR(stars[2].direction[1], std::sqrt(0.5F), 1.0e-6F);
		EXPECT_EQ(stars[2].direction[2], 0.0F);
		EXPECT_EQ(stars[2].type, CelestialBody::Star);
		// The declared 1000 K lies below the fit and is stored as 1667 K, the temperature its
		// colour is then computed from.
		EXPECT_EQ(stars[2].temperature, 1667.0F);
		const auto ember = Photometry::colorFromTemperature(1667.0F);
		EXPECT_EQ(rgbOf(stars[2].color), rgbOf(ember));

		/* The kinds are exact words; a temperature above the fit is held at 25000 K. */
		EXPECT_EQ(stars[3].type, CelestialBody::Unspecified);
		EXPECT_EQ(stars[3].direction[1], -1.0F);
		EXPECT_EQ(stars[3].temperature, 25000.0F);
		EXPECT_EQ(stars[3].angularDiameter, 2.5F);

		/* Without a temperature the colour is taken as given. */
		EXPECT_EQ(stars[4].type, CelestialBody::Unspecified);
		EXPECT_EQ(stars[4].temperature, 6500.0F);
		EXPECT_EQ(rgbOf(stars[4].color), (std::array< float, 3 >{0.25F, 0.5F, 0.75F}));
	}

	TEST_F(BackgroundPhotometryTest, AMalformedStarListFailsTheLoadWithItsMessageAndKeepsTheStarsBefore)
	{
		struct Case
		{
			const char * what;
			const char * definition;
			const char * message;
			size_t starsKept;
		};

		// Reading stops at the first bad star. In the second case the third star is well formed,
		// yet one star remains: the one before the fault. An illuminance of 1e39 exceeds the
		// largest float, about 3.4e38, and counts as missing.
		const std::array< Case, 5 > cases{{
			{"an object for the list", R"({"Stars": {"Direction": [0, 1, 0], "Illuminance": 1}})", "The 'Stars' key must be an array in 'Night' !", 0},
			{"a two-number direction", R"({"Stars": [{"Direction": [0, 1, 0], "Illuminance": 1}, {"Direction": [0, 1], "Illuminance": 1}, {"Direction": [1, 0, 0], "Illuminance": 1}]})", "A star of 'Night' has no 'Direction' key !", 1},
			{"a direction of text", R"({"Stars": [{"Direction": "up", "Illuminance": 1}]})", "A star of 'Night' has no 'Direction' key !", 0},
			{"no illuminance", R"({"Stars": [{"Direction": [0, 1, 0], "Illuminance": 1}, {"Direction": [0, 1, 0], "Illuminance": 2}, {"Direction": [0, 1, 0]}]})", "A star of 'Night' has no 'Illuminance' key !", 2},
			{"an illuminance past the float range", R"({"Stars": [{"Direction": [0, 1, 0], "Illuminance": 1e39}]})", "A star of 'Night' has no 'Illuminance' key !", 0},
		}};

		for ( const auto & entry : cases )
		{
			// Several cases expect the same text, so messages left from an earlier case would
			// raise the count above 1.
			m_traces.clear();
			const auto background = this->load(entry.definition, "Night");

			EXPECT_EQ(background->status(), Resources::Status::Failed) << entry.what;
			EXPECT_EQ(m_traces.count(Severity::Error, AbstractBackground::TracerTag, entry.message), 1U) << entry.what;
			EXPECT_EQ(background->stars().size(), entry.starsKept) << entry.what;
		}
	}
}
