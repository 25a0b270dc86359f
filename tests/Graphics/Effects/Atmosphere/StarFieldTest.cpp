#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "Base/Severity.hpp"
#include "Graphics/AtmosphereParameters.hpp"
#include "Graphics/Effects/Atmosphere/StarField.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/SkyAtmosphere.hpp"
#include "Graphics/SkyStarField.hpp"
#include "SpriteEffectTesting.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Scenes/Component/CelestialClock.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ResourceProviderDouble.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

/*
 * The star field on lavapipe: catalogue stars in front of a horizontal 90° view under the Earth atmosphere, each
 * footprint found where the view projects its direction, its solid-angle-weighted sum the star's illuminance through
 * the atmosphere (the sky's own transmittance table read back and sampled at the test's coordinates) times the
 * pre-exposure; stars below the horizon or in the sun's disc leave nothing. Python3-ephem's star list, turned by the
 * celestial clock over Paris and Sydney, puts each bright star where ephem's J2000 coordinates turned by its sidereal
 * time put it. The conversion of a catalogue star and the binding failures, traced once until a frame draws.
 */

namespace Ovl::Graphics::Effects::Atmosphere
{
	namespace
	{
		using namespace Effects::Testing;
		using Vector3 = Base::Math::Vector< 3, float >;
		using Vector4 = Base::Math::Vector< 4, float >;
		using Star = StarCatalogueResource::Star;

		constexpr uint32_t Width{128};
		constexpr uint32_t Height{96};

		/** @brief The catalogue star whose direction the default equatorial axes (X, −Z, Y) turn into that world direction. */
		[[nodiscard]]
		Json::Value
		entryTowards (const Vector3 & world, double magnitude, double colorIndex)
		{
			const auto w = world.normalized();
			/* Equatorial (x, y, z) = world (x, −z, y). */
			const double x = w[0];
			const double y = -w[2];
			const double z = w[1];
			double rightAscension = std::atan2(y, x) * 180.0 / std::numbers::pi;

			if ( rightAscension < 0.0 )
			{
				rightAscension += 360.0;
			}

			Json::Value entry{Json::arrayValue};
			entry.append(rightAscension);
			entry.append(std::asin(std::clamp(z, -1.0, 1.0)) * 180.0 / std::numbers::pi);
			entry.append(magnitude);
			entry.append(colorIndex);

			return entry;
		}

		/* A magnitude-m star's record: luminance 2.69e-6 × 10^(−0.4 m) lux whatever its colour; hot stars blue, cool ones red. */
		TEST(StarFieldConversion, LuminanceFollowsTheMagnitudeAndColourTheIndex)
		{
			struct Case
			{
				float magnitude;
				float colorIndex;
				/** @brief The channel normalised to 1 (the largest). */
				size_t brightest;
			};

			const std::vector< Case > cases{{0.0F, 0.65F, 0}, {-1.44F, 0.0F, 2}, {3.0F, -0.6F, 2}, {5.5F, 1.8F, 0}, {1.0F, 9.0F, 0}, {-0.5F, -3.0F, 2}};

			for ( const auto & testCase : cases )
			{
				SCOPED_TRACE(std::to_string(testCase.magnitude) + " " + std::to_string(testCase.colorIndex));

				const auto record = StarField::starRecord(Star{{0.6F, 0.0F, 0.8F}, testCase.magnitude, testCase.colorIndex});
				const std::array< double, 3 > rgb{record.illuminance[0], record.illuminance[1], record.illuminance[2]};
				const double expected = 2.69e-6 * std::pow(10.0, -0.4 * testCase.magnitude);

				EXPECT_NEAR(luminanceOf(rgb), expected, expected * 1e-5);
				EXPECT_EQ(std::ranges::max_element(rgb) - rgb.begin(), static_cast< std::ptrdiff_t >(testCase.brightest));
				EXPECT_EQ(record.direction, (std::array{0.6F, 0.0F, 0.8F, 0.0F}));
				EXPECT_EQ(record.illuminance[3], 0.0F);
			}

			/* Out-of-range indices clamp: -3 as -0.6, 9 as 6. */
			EXPECT_EQ(StarField::starRecord(Star{{0.0F, 0.0F, 1.0F}, 2.0F, -3.0F}).illuminance, StarField::starRecord(Star{{0.0F, 0.0F, 1.0F}, 2.0F, -0.6F}).illuminance);
			EXPECT_EQ(StarField::starRecord(Star{{0.0F, 0.0F, 1.0F}, 2.0F, 9.0F}).illuminance, StarField::starRecord(Star{{0.0F, 0.0F, 1.0F}, 2.0F, 6.0F}).illuminance);
		}

		/* The whole buffer is bound: a catalogue past the device's storage-buffer range is refused. */
		TEST(StarFieldConversion, TheBufferMustFitTheStorageRange)
		{
			constexpr uint64_t Range{128ULL * 1024 * 1024};

			EXPECT_EQ(StarField::bufferBytes(0), 256U);
			EXPECT_EQ(StarField::bufferBytes(9000), 256U + 32U * 9000U);
			EXPECT_TRUE(StarField::fitsStorageRange(9000, Range));
			EXPECT_TRUE(StarField::fitsStorageRange((Range - 256) / 32, Range));
			EXPECT_FALSE(StarField::fitsStorageRange((Range - 256) / 32 + 1, Range));
		}

		/* The frame lists the records it draws: the planet slots, then, in buffer order, every star whose footprint the
		 * vertex stage keeps on the target (its own cull, evaluated here in double), including stars right at the edge of
		 * that reach, and none clearly outside it or behind the camera. Views: straight ahead, turned and tilted, narrow
		 * and wide, over turned equatorial axes. */
		TEST(StarFieldDrawnRecords, EveryStarTheStageKeepsIsListedAndNoneFarOutside)
		{
			struct View
			{
				const char * name;
				double horizontalFov;
				uint32_t width;
				uint32_t height;
				double yaw;
				double pitch;
			};

			const std::vector< View > views{{"ahead", 90.0, 640, 360, 0.0, 0.0}, {"turned and tilted", 60.0, 320, 240, 2.1, 0.7}, {"narrow", 10.0, 128, 96, -0.4, -0.2}, {"wide", 150.0, 256, 256, 4.0, 1.2}};
			constexpr double Radius{static_cast< double >(StarField::MinimumSigma) * StarField::FootprintSigmas};

			SkyStarField field;
			/* Axes turned about the world's X by 0.3 rad, then about Y by 1 rad. */
			const auto turn = [] (const Vector3 & v) {
				const double c1 = std::cos(0.3), s1 = std::sin(0.3), c2 = std::cos(1.0), s2 = std::sin(1.0);
				const double y = c1 * v[1] - s1 * v[2], z = s1 * v[1] + c1 * v[2];
				return Vector3{static_cast< float >(c2 * v[0] + s2 * z), static_cast< float >(y), static_cast< float >(-s2 * v[0] + c2 * z)};
			};

			for ( auto & axis : field.equatorialAxes )
			{
				axis = turn(axis);
			}

			for ( const auto & view : views )
			{
				SCOPED_TRACE(view.name);

				const double tanX = std::tan(view.horizontalFov * std::numbers::pi / 360.0);
				const double tanY = tanX * view.height / view.width;
				Base::Math::Matrix< 4, float > projection;
				Base::Math::Matrix< 4, float > rotation;

				for ( size_t index = 0; index < 16; ++index )
				{
					projection[index] = 0.0F;
					rotation[index] = index % 5 == 0 ? 1.0F : 0.0F;
				}

				projection(0, 0) = static_cast< float >(1.0 / tanX);
				projection(1, 1) = static_cast< float >(-1.0 / tanY);
				projection(2, 2) = 1000.0F / (0.1F - 1000.0F);
				projection(3, 2) = -1.0F;
				projection(2, 3) = 0.1F * 1000.0F / (0.1F - 1000.0F);

				/* World to view: yaw about Y, then pitch about X; rows of the view rotation are the camera's axes in the world. */
				const double cy = std::cos(view.yaw), sy = std::sin(view.yaw), cp = std::cos(view.pitch), sp = std::sin(view.pitch);
				const std::array< std::array< double, 3 >, 3 > camera{{{cy, 0.0, -sy}, {sy * sp, cp, cy * sp}, {sy * cp, -sp, cy * cp}}};

				for ( size_t r = 0; r < 3; ++r )
				{
					for ( size_t c = 0; c < 3; ++c )
					{
						rotation(r, c) = static_cast< float >(camera[r][c]);
					}
				}

				const auto push = StarField::pushConstantsOf(projection, rotation, field, view.width, view.height, 1.0F);

				/* Stars everywhere, and stars along the reach's edges: view directions at ndc 1 + margin × (1 ± small). */
				std::vector< Star > stars;
				const auto addView = [&] (double x, double y, double z) {
					/* View to world (the transposed rotation), then world to equatorial (the axes are orthonormal). */
					std::array< double, 3 > world{};

					for ( size_t c = 0; c < 3; ++c )
					{
						world[c] = camera[0][c] * x + camera[1][c] * y + camera[2][c] * z;
					}

					std::array< float, 3 > e{};

					for ( size_t a = 0; a < 3; ++a )
					{
						const auto & axis = field.equatorialAxes[a];
						e[a] = static_cast< float >(world[0] * axis[0] + world[1] * axis[1] + world[2] * axis[2]);
					}

					const double length = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
					stars.push_back(Star{{static_cast< float >(e[0] / length), static_cast< float >(e[1] / length), static_cast< float >(e[2] / length)}, 1.0F, 0.5F});
				};

				for ( int i = 0; i < 4000; ++i )
				{
					/* A spiral over the whole sphere. */
					const double z = 1.0 - (i + 0.5) / 2000.0;
					const double phi = i * 2.399963;
					const double ring = std::sqrt(std::max(0.0, 1.0 - z * z));
					addView(ring * std::cos(phi), ring * std::sin(phi), z);
				}

				const double reachX = 1.0 + Radius * 2.0 / view.width;
				const double reachY = 1.0 + Radius * 2.0 / view.height;

				for ( const double scale : {1.0 - 1e-5, 1.0 - 1e-7, 1.0, 1.0 + 1e-7, 1.0 + 1e-5, 1.02} )
				{
					for ( const double along : {-0.9, 0.0, 0.5, 0.99} )
					{
						addView(tanX * reachX * scale, tanY * along, -1.0);
						addView(-tanX * reachX * scale, tanY * along, -1.0);
						addView(tanX * along, tanY * reachY * scale, -1.0);
						addView(tanX * along, -tanY * reachY * scale, -1.0);
					}
				}

				std::vector< uint32_t > list;
				StarField::gatherDrawnRecords(push, stars, list);

				ASSERT_GE(list.size(), StarField::PlanetSlots);
				EXPECT_TRUE(std::ranges::is_sorted(list));

				for ( uint32_t slot = 0; slot < StarField::PlanetSlots; ++slot )
				{
					EXPECT_EQ(list[slot], slot);
				}

				size_t kept = 0;

				for ( size_t index = 0; index < stars.size(); ++index )
				{
					/* The stage's cull, in double: the turned direction, normalised, through the view-projection. */
					const auto & e = stars[index].direction;
					std::array< double, 3 > world{};

					for ( size_t a = 0; a < 3; ++a )
					{
						const auto & axis = field.equatorialAxes[a];

						for ( size_t c = 0; c < 3; ++c )
						{
							world[c] += static_cast< double >(axis[c]) * e[a];
						}
					}

					const double length = std::sqrt(world[0] * world[0] + world[1] * world[1] + world[2] * world[2]);
					std::array< double, 4 > clip{};

					for ( size_t r = 0; r < 4; ++r )
					{
						for ( size_t c = 0; c < 3; ++c )
						{
							clip[r] += static_cast< double >(push.viewProjection(r, c)) * world[c] / length;
						}
					}

					const bool listed = std::ranges::binary_search(list, static_cast< uint32_t >(index + StarField::PlanetSlots));
					const bool drawn = clip[3] > 1e-6 && std::abs(clip[0] / clip[3]) <= reachX && std::abs(clip[1] / clip[3]) <= reachY;
					const bool farOutside = clip[3] <= 0.0 || std::abs(clip[0] / clip[3]) > reachX + 0.01 || std::abs(clip[1] / clip[3]) > reachY + 0.01;

					kept += drawn ? 1U : 0U;

					if ( drawn )
					{
						EXPECT_TRUE(listed) << "star " << index << " is drawn by the stage but not listed";
					}

					if ( farOutside )
					{
						EXPECT_FALSE(listed) << "star " << index << " is listed though far outside the target";
					}
				}

				/* The edge rows put stars on both sides of the reach. */
				EXPECT_GT(kept, 16U);
				EXPECT_LT(kept, stars.size());
			}
		}

		class StarFieldTest : public SpriteEffectTest
		{
			protected:

				StarFieldTest () noexcept : StarFieldTest{Width, Height} { }

				StarFieldTest (uint32_t width, uint32_t height) noexcept : SpriteEffectTest{width, height, 90.0F} { }

				void
				releaseEffects () override
				{
					m_stars.reset();
					m_sky.reset();
					m_catalogue.reset();
				}

				void
				SetUp () override
				{
					SpriteEffectTest::SetUp();

					if ( ::testing::Test::HasFatalFailure() )
					{
						return;
					}

					this->setColor(Camera::Testing::uniformImage(m_width, m_height, {0.0F, 0.0F, 0.0F, 1.0F}));
					m_sky = std::make_unique< SkyAtmosphere >("StarSky", AtmosphereParameters::earth());
					ASSERT_TRUE(m_sky->createOnHardware(this->renderer()));
					m_stars = std::make_unique< StarField >(this->renderer());
					ASSERT_TRUE(m_stars->create(m_width, m_height));
				}

				/** @brief The sky's frame texels for a sun in that direction with that disc (degrees). */
				void
				recordSky (const Vector3 & sunDirection, float sunDiameter)
				{
					SkyFrameInputs inputs;
					inputs.sunDirection = sunDirection;
					inputs.sunAngularDiameter = sunDiameter;
					ASSERT_TRUE(Tests::submitAndWait(this->gpu(), [&] (const Vulkan::CommandBuffer & commandBuffer) { ASSERT_TRUE(m_sky->recordFrame(commandBuffer, inputs)); }));
				}

				void
				loadCatalogue (const Json::Value & stars)
				{
					Json::Value root{Json::objectValue};
					root["format"] = "OvalisStarCatalogue";
					root["version"] = 1;
					root["name"] = "Test stars";
					root["credit"] = "the test";
					root["stars"] = stars;
					auto catalogue = std::make_shared< StarCatalogueResource >(m_provider, "TestStars");
					ASSERT_TRUE(catalogue->load(root));
					m_catalogue = catalogue;
					m_field.catalogue = m_catalogue;
				}

				[[nodiscard]]
				FrameContext
				starContext (float preExposure)
				{
					auto context = this->frameContext(false, preExposure);
					context.starField = &m_field;
					context.skyAtmosphere = m_sky.get();

					return context;
				}

				/** @brief The overlay pass run and the star target read back (red, green, blue, alpha a texel, row-major). */
				std::vector< Tests::Texel >
				draw (const FrameContext & context)
				{
					static_cast< void >(this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
						m_stars->recordOverlayPasses(commandBuffer, m_inputs->color(), context);

						return m_stars->target();
					}));

					return Tests::readTexels(this->gpu(), m_stars->target());
				}

				Tests::ResourceProviderDouble m_provider;
				std::unique_ptr< SkyAtmosphere > m_sky;
				std::unique_ptr< StarField > m_stars;
				std::shared_ptr< const StarCatalogueResource > m_catalogue;
				SkyStarField m_field;
		};

		/* Each star lies where the view projects it and holds its illuminance through the atmosphere; below the horizon
		 * or inside the sun's disc nothing is drawn. */
		TEST_F(StarFieldTest, FootprintsCarryTheIlluminanceThroughTheAtmosphere)
		{
			struct Case
			{
				const char * name;
				Vector3 direction;
				float magnitude;
				float colorIndex;
				bool drawn;
			};

			const Vector3 sun{-0.75F, 0.5F, -1.0F};
			const std::vector< Case > cases{
				{"ahead, high", {0.0F, 0.55F, -1.0F}, 0.0F, 0.65F, true},
				{"left, low", {-0.45F, 0.12F, -1.0F}, 1.0F, -0.2F, true},
				{"right, red", {0.5F, 0.3F, -1.0F}, -0.5F, 1.6F, true},
				{"near the corner", {0.8F, 0.6F, -1.0F}, 0.5F, 0.3F, true},
				{"below the horizon", {0.3F, -0.2F, -1.0F}, -1.0F, 0.65F, false},
				{"in the sun's disc", sun, -1.0F, 0.65F, false},
			};

			Json::Value entries{Json::arrayValue};

			for ( const auto & testCase : cases )
			{
				entries.append(entryTowards(testCase.direction, testCase.magnitude, testCase.colorIndex));
			}

			ASSERT_NO_FATAL_FAILURE(this->loadCatalogue(entries));
			ASSERT_NO_FATAL_FAILURE(this->recordSky(sun, 4.0F));

			const auto earth = AtmosphereParameters::earth();
			const auto table = Tests::readTexels(this->gpu(), m_sky->transmittanceTexture());
			const auto frame = Tests::readTexels(this->gpu(), m_sky->frameTexture());
			ASSERT_FALSE(table.empty());
			ASSERT_FALSE(frame.empty());
			const double viewHeight = frame[1][3];

			constexpr float PreExposure{4.0F};
			Tests::TraceCapture traces;
			const auto texels = this->draw(this->starContext(PreExposure));
			ASSERT_EQ(texels.size(), static_cast< size_t >(Width) * Height);
			EXPECT_EQ(traces.count(Base::Severity::Info, StarField::TracerTag, "6 stars of 'Test stars' uploaded (the test)."), 1U);
			EXPECT_EQ(errorsIn(traces), 0U);
			EXPECT_EQ(m_stars->starCount(), 6U);

			for ( const auto & testCase : cases )
			{
				SCOPED_TRACE(testCase.name);

				const auto point = this->projected(Vector4{testCase.direction.normalized(), 0.0F});
				const auto footprint = this->footprintAround(texels, point);

				if ( !testCase.drawn )
				{
					EXPECT_EQ(footprint.peak, 0.0);

					continue;
				}

				/* Within a pixel of the projection (a tenth of one in practice). */
				EXPECT_NEAR(footprint.centroid[0], point[0], 0.25);
				EXPECT_NEAR(footprint.centroid[1], point[1], 0.25);

				const auto record = StarField::starRecord(m_catalogue->stars()[static_cast< size_t >(&testCase - cases.data())]);
				const double zenithCos = testCase.direction.normalized()[1];
				const auto uv = Tests::transmittanceUv(viewHeight, zenithCos, earth.groundRadius, earth.topRadius);
				const auto transmittance = Tests::bilinear(table, SkyAtmosphere::TransmittanceSize.width, SkyAtmosphere::TransmittanceSize.height, uv[0], uv[1]);
				std::array< double, 3 > expected{};

				for ( size_t channel = 0; channel < 3; ++channel )
				{
					expected[channel] = record.illuminance[channel] * transmittance[channel] * PreExposure;
				}

				/* The footprint is cut at 3.5 sigmas: a thousandth of it is missing. */
				EXPECT_NEAR(luminanceOf(footprint.sum), luminanceOf(expected) * 0.999, luminanceOf(expected) * 0.02);
				EXPECT_NEAR(footprint.sum[0], expected[0] * 0.999, expected[0] * 0.04);
				EXPECT_NEAR(footprint.sum[1], expected[1] * 0.999, expected[1] * 0.04);
			}
		}

		/* Without a usable star field the target is cleared; a catalogue that cannot be bound is traced once, until a
		 * frame draws again, and retried every frame. */
		TEST_F(StarFieldTest, BindingFailuresAreTracedOnceUntilAFrameDraws)
		{
			ASSERT_NO_FATAL_FAILURE(this->recordSky({0.0F, -1.0F, 0.0F}, 0.53F));
			ASSERT_NO_FATAL_FAILURE(this->loadCatalogue(Json::Value{Json::arrayValue}));

			Tests::TraceCapture traces;
			EXPECT_FALSE(m_stars->uploadCatalogue(m_catalogue));
			EXPECT_EQ(errorsIn(traces), 0U);

			for ( int frame = 0; frame < 3; ++frame )
			{
				const auto texels = this->draw(this->starContext(1.0F));
				EXPECT_TRUE(std::ranges::all_of(texels, isBlack));
			}

			EXPECT_EQ(traces.count(Base::Severity::Error, StarField::TracerTag, "Unable to bind the inputs of the star field !"), 1U);

			/* A catalogue with a star draws; the next failure is traced again. */
			Json::Value entries{Json::arrayValue};
			entries.append(entryTowards({0.0F, 0.5F, -1.0F}, 0.0F, 0.65F));
			const auto empty = m_catalogue;
			ASSERT_NO_FATAL_FAILURE(this->loadCatalogue(entries));
			const auto texels = this->draw(this->starContext(1.0F));
			EXPECT_GT(this->footprintAround(texels, this->projected(Vector4{Vector3{0.0F, 0.5F, -1.0F}.normalized(), 0.0F})).peak, 0.0);

			m_field.catalogue = empty;
			static_cast< void >(this->draw(this->starContext(1.0F)));
			static_cast< void >(this->draw(this->starContext(1.0F)));
			EXPECT_EQ(traces.count(Base::Severity::Error, StarField::TracerTag, "Unable to bind the inputs of the star field !"), 2U);

			/* No sky: the target is only cleared, silently. */
			auto context = this->starContext(1.0F);
			context.skyAtmosphere = nullptr;
			const auto cleared = this->draw(context);
			EXPECT_TRUE(std::ranges::all_of(cleared, isBlack));
			EXPECT_EQ(errorsIn(traces), 2U);
		}

		/* Debian's interpreter, where python3-ephem installs its module. */
		constexpr auto Python{"/usr/bin/python3"};

		/*
		 * Each star of ephem's list not sharing another's place: right ascension and declination (J2000, degrees), magnitude,
		 * then its elevation and azimuth (degrees, from the north through the east) from the site and instant of the input
		 * ("latitude longitude date", degrees and ephem's date text), made the way the celestial clock makes them: ephem's
		 * J2000 astrometric coordinates turned by its local sidereal time (no precession, nutation, aberration or refraction).
		 */
		constexpr auto EphemStarsScript{
			"import ephem, ephem.stars, math, sys\n"
			"latitude, longitude, day, time = open(sys.argv[1]).read().split()\n"
			"place = ephem.Observer()\n"
			"place.lat, place.lon = math.radians(float(latitude)), math.radians(float(longitude))\n"
			"place.elevation, place.pressure, place.epoch = 0, 0, ephem.J2000\n"
			"place.date = ephem.Date(day + ' ' + time)\n"
			"sidereal = float(place.sidereal_time())\n"
			"phi = float(place.lat)\n"
			"seen = set()\n"
			"for name in sorted(ephem.stars.stars):\n"
			"    star = ephem.star(name)\n"
			"    star.compute(place)\n"
			"    if (star._ra, star._dec) in seen:\n"
			"        continue\n"
			"    seen.add((star._ra, star._dec))\n"
			"    ra, dec = float(star.a_ra), float(star.a_dec)\n"
			"    hour = sidereal - ra\n"
			"    elevation = math.asin(math.sin(phi) * math.sin(dec) + math.cos(phi) * math.cos(dec) * math.cos(hour))\n"
			"    azimuth = math.atan2(-math.cos(dec) * math.sin(hour), math.sin(dec) * math.cos(phi) - math.cos(dec) * math.sin(phi) * math.cos(hour)) % (2 * math.pi)\n"
			"    print(' '.join(repr(v) for v in [math.degrees(star._ra), math.degrees(star._dec), star.mag, math.degrees(elevation), math.degrees(azimuth)]))\n"};

		/* A site and instant of the check, and where the view looks (degrees). */
		struct EphemSite
		{
			const char * name;
			float latitude;
			float longitude;
			/* Ephem's date text, and the same instant as a Julian date. */
			const char * date;
			double julianDate;
			double viewAzimuth;
			double viewElevation;
		};

		const std::array< EphemSite, 2 > EphemSites{{
			/* 2024-03-20 22:00 UTC, looking west-south-west. */
			{"Paris", 48.85F, 2.35F, "2024/3/20 22:00:00", 2460390.5 - 2.0 / 24.0, 250.0, 30.0},
			/* 2025-06-15 12:30 UTC (22:30 there). */
			{"Sydney", -33.87F, 151.21F, "2025/6/15 12:30:00", 2460842.5 - 11.5 / 24.0, 250.0, 30.0},
		}};

		/* The scene-frame direction (+X east, +Y up, +Z south) of an elevation and an azimuth, in degrees. */
		[[nodiscard]]
		Vector3
		horizonDirection (double elevation, double azimuth)
		{
			const double h = elevation * std::numbers::pi / 180.0;
			const double a = azimuth * std::numbers::pi / 180.0;

			return Vector3{static_cast< float >(std::sin(a) * std::cos(h)), static_cast< float >(std::sin(h)), static_cast< float >(-std::cos(a) * std::cos(h))};
		}

		/* A wider view, so that the bright stars of the west stand apart. */
		class StarFieldEphemTest : public StarFieldTest
		{
			protected:

				StarFieldEphemTest () noexcept : StarFieldTest{320, 240} { }

				/** @brief Ephem's stars at the site as the catalogue, the clock's sky there, and the ten bright stars checked. */
				void
				checkStarsAgainstEphem (const EphemSite & site)
				{
					const Tests::ScratchDirectory scratch;
					std::ostringstream input;
					input << std::setprecision(9) << site.latitude << ' ' << site.longitude << ' ' << site.date;
					const auto output = Tests::runPythonScript(scratch.path(), EphemStarsScript, input.str());
					ASSERT_TRUE(output.has_value()) << "python3 with ephem ran";

				struct Sighting
				{
					double magnitude;
					Vector3 direction;
					std::array< double, 2 > pixel{};
					bool inFront{false};
				};

				std::vector< Sighting > sightings;
				Json::Value entries{Json::arrayValue};
				std::ifstream lines{*output};

				for ( double ra = 0.0, dec = 0.0, magnitude = 0.0, elevation = 0.0, azimuth = 0.0; lines >> ra >> dec >> magnitude >> elevation >> azimuth; )
				{
					Json::Value entry{Json::arrayValue};
					entry.append(ra);
					entry.append(dec);
					entry.append(magnitude);
					entry.append(0.65);
					entries.append(entry);
					sightings.push_back({magnitude, horizonDirection(elevation, azimuth)});
				}

				ASSERT_GT(sightings.size(), 100U) << "ephem's list of bright stars";
				ASSERT_NO_FATAL_FAILURE(this->loadCatalogue(entries));

				/* The clock's sky at the site at that instant. */
				const auto node = m_scene->root()->createChild("Observatory");
				ASSERT_NE(node, nullptr);
				const auto clock = std::make_shared< Scenes::Component::CelestialClock >("Clock", *node);
				Scenes::Component::CelestialClock::Options options;
				options.calendar = true;
				options.calendarInstant = site.julianDate;
				options.latitude = site.latitude;
				options.longitude = site.longitude;
				clock->configure(options);
				ASSERT_TRUE(clock->isOnCalendar());
				const auto sky = clock->skyState();
				ASSERT_TRUE(sky.valid);
				ASSERT_LT(sky.sunDirection[1], -0.2F) << "night there";
				m_field.equatorialAxes = sky.equatorialAxes;
				ASSERT_NO_FATAL_FAILURE(this->recordSky(sky.sunDirection, sky.sunAngularDiameter));

				const auto forward = horizonDirection(site.viewElevation, site.viewAzimuth);
				const Vector3 vertical{0.0F, 1.0F, 0.0F};
				const auto upward = (vertical - forward * Vector3::dotProduct(vertical, forward)).normalized();
				auto & viewMatrices = this->renderer().mainRenderTarget()->viewMatrices();
				viewMatrices.updateViewCoordinates(Base::Math::CartesianFrame< float >{Vector3{}, upward, -forward}, {0.0F, 0.0F, 0.0F});
				viewMatrices.publishStateForRendering(0);

				for ( auto & sighting : sightings )
				{
					sighting.inFront = Vector3::dotProduct(sighting.direction, forward) > 0.1F;
					sighting.pixel = this->projected(Vector4{sighting.direction, 0.0F});
				}

				/* The bright ones, high enough, inside the frame and apart from every other star. */
				std::vector< const Sighting * > chosen;

				for ( const auto & sighting : sightings )
				{
					const auto & [x, y] = sighting.pixel;
					const bool inFrame = sighting.inFront && x > 8.0 && x < m_width - 8.0 && y > 8.0 && y < m_height - 8.0 && sighting.direction[1] > 0.05F;
					const bool apart = std::ranges::none_of(sightings, [&sighting] (const Sighting & other) {
						return &other != &sighting && other.inFront && std::abs(other.pixel[0] - sighting.pixel[0]) < 10.0 && std::abs(other.pixel[1] - sighting.pixel[1]) < 10.0;
					});

					if ( inFrame && apart )
					{
						chosen.push_back(&sighting);
					}
				}

				std::ranges::sort(chosen, {}, &Sighting::magnitude);
				ASSERT_GE(chosen.size(), 10U);
				chosen.resize(10);

				Tests::TraceCapture traces;
				const auto texels = this->draw(this->starContext(100.0F));
				EXPECT_EQ(errorsIn(traces), 0U);

				for ( const auto * sighting : chosen )
				{
					SCOPED_TRACE("magnitude " + std::to_string(sighting->magnitude) + " at (" + std::to_string(sighting->pixel[0]) + ", " + std::to_string(sighting->pixel[1]) + ")");
					const auto footprint = this->footprintAround(texels, sighting->pixel);
					ASSERT_GT(footprint.peak, 0.0);
					EXPECT_NEAR(footprint.centroid[0], sighting->pixel[0], 1.0);
					EXPECT_NEAR(footprint.centroid[1], sighting->pixel[1], 1.0);
				}
				}
		};

		/*
		 * Ephem's star list as the catalogue, turned by the celestial clock at each site and instant; the view looks 30° up
		 * to the west-south-west. The ten brightest stars in the frame that stand apart from every other (10 pixels) have
		 * their footprint's centroid within a pixel of where ephem's J2000 coordinates, turned by its sidereal time,
		 * project.
		 */
		TEST_F(StarFieldEphemTest, BrightStarsStandWhereEphemSeesThemFromParis)
		{
			OVALIS_REQUIRE_INSTALLED(Tests::runTool({Python, "-c", "import ephem.stars"}) == 0, "The Python module 'ephem' (python3-ephem)");
			this->checkStarsAgainstEphem(EphemSites[0]);
		}

		TEST_F(StarFieldEphemTest, BrightStarsStandWhereEphemSeesThemFromSydney)
		{
			OVALIS_REQUIRE_INSTALLED(Tests::runTool({Python, "-c", "import ephem.stars"}) == 0, "The Python module 'ephem' (python3-ephem)");
			this->checkStarsAgainstEphem(EphemSites[1]);
		}
	}
}
