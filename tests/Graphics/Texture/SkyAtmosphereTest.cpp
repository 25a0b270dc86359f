#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

#include "Graphics/AtmosphereGLSL.hpp"
#include "Graphics/SkyAtmosphere.hpp"
#include "SkyTesting.hpp"

using namespace Ovl::Graphics;
using Ovl::Base::Severity;
using Ovl::Tests::Texel;

namespace
{
	using Vector3 = AtmosphereParameters::Vector3;
	using Dvec3 = std::array< double, 3 >;

	constexpr auto NaN{std::numeric_limits< float >::quiet_NaN()};
	constexpr auto Infinity{std::numeric_limits< float >::infinity()};

	double
	dot (const Dvec3 & a, const Dvec3 & b) noexcept
	{
		return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
	}

	Dvec3
	along (const Dvec3 & origin, const Dvec3 & direction, double t) noexcept
	{
		return {origin[0] + t * direction[0], origin[1] + t * direction[1], origin[2] + t * direction[2]};
	}

	/* The nearest non-negative hit of a sphere at the origin, -1 for none. */
	double
	raySphere (const Dvec3 & origin, const Dvec3 & direction, const Dvec3 & centre, double radius) noexcept
	{
		const Dvec3 offset{origin[0] - centre[0], origin[1] - centre[1], origin[2] - centre[2]};
		const auto b = dot(direction, offset);
		const auto c = dot(offset, offset) - radius * radius;
		const auto delta = b * b - c;

		if ( delta < 0.0 )
		{
			return -1.0;
		}

		const auto root = std::sqrt(delta);
		const auto near = -b - root;
		const auto far = -b + root;

		if ( far < 0.0 )
		{
			return -1.0;
		}

		return near < 0.0 ? far : near;
	}

	double
	subToUnit (double u, double n) noexcept
	{
		return (u - 0.5 / n) * n / (n - 1.0);
	}

	double
	unitToSub (double u, double n) noexcept
	{
		return (u + 0.5 / n) * n / (n + 1.0);
	}

	/* The transmittance table's (height above the ground, zenith cosine) of a texel, from the mapping's definition. */
	std::pair< double, double >
	transmittanceTexelParameters (const AtmosphereParameters & p, uint32_t x, uint32_t y) noexcept
	{
		const double ground = p.groundRadius;
		const double top = p.topRadius;
		const auto u = (x + 0.5) / 256.0;
		const auto v = (y + 0.5) / 64.0;
		const auto H = std::sqrt(top * top - ground * ground);
		const auto rho = H * v;
		const auto h = std::sqrt(rho * rho + ground * ground);
		const auto dMin = top - h;
		const auto dMax = rho + H;
		const auto d = dMin + u * (dMax - dMin);
		const auto mu = d == 0.0 ? 1.0 : std::clamp((H * H - rho * rho - d * d) / (2.0 * h * d), -1.0, 1.0);

		return {h - ground, mu};
	}

	/* A bilinear, edge-clamped lookup of a read-back table. */
	Dvec3
	bilinear (const std::vector< Texel > & table, uint32_t width, uint32_t height, double u, double v) noexcept
	{
		const auto x = std::clamp(u * width - 0.5, 0.0, width - 1.0);
		const auto y = std::clamp(v * height - 0.5, 0.0, height - 1.0);
		const auto x0 = static_cast< uint32_t >(x);
		const auto y0 = static_cast< uint32_t >(y);
		const auto x1 = std::min(x0 + 1, width - 1);
		const auto y1 = std::min(y0 + 1, height - 1);
		const auto fx = x - x0;
		const auto fy = y - y0;
		Dvec3 result{};

		for ( size_t c = 0; c < 3; ++c )
		{
			const auto top = table[y0 * width + x0][c] * (1.0 - fx) + table[y0 * width + x1][c] * fx;
			const auto bottom = table[y1 * width + x0][c] * (1.0 - fx) + table[y1 * width + x1][c] * fx;
			result[c] = top * (1.0 - fy) + bottom * fy;
		}

		return result;
	}

	/*
	 * The test's sky: the in-scattered luminance per lux along one view ray by a 1000-step midpoint integration, with the
	 * star's transmittance from the CPU integration, the planet's shadow, Rayleigh and Cornette-Shanks phases, the
	 * multiple scattering read from the sky's own baked table, and the lit ground where the ray ends on it.
	 */
	Dvec3
	referenceInScatter (const AtmosphereParameters & p, const std::vector< Texel > & multipleScattering, const Dvec3 & origin, const Dvec3 & direction, const Dvec3 & star)
	{
		const double ground = p.groundRadius;
		const double top = p.topRadius;
		const auto tBottom = raySphere(origin, direction, {0.0, 0.0, 0.0}, ground);
		const auto tTop = raySphere(origin, direction, {0.0, 0.0, 0.0}, top);

		if ( tTop < 0.0 && tBottom < 0.0 )
		{
			return {0.0, 0.0, 0.0};
		}

		const auto endsOnGround = tBottom >= 0.0;
		const auto tMax = endsOnGround ? (tTop > 0.0 ? std::min(tTop, tBottom) : tBottom) : tTop;
		const auto cosTheta = dot(star, direction);
		const auto rayleighPhase = 3.0 / (16.0 * std::numbers::pi) * (1.0 + cosTheta * cosTheta);
		constexpr int Steps{1000};
		const auto dt = tMax / Steps;
		Dvec3 luminance{};
		Dvec3 throughput{1.0, 1.0, 1.0};

		for ( int i = 0; i < Steps; ++i )
		{
			const auto position = along(origin, direction, (i + 0.5) * dt);
			const auto radius = std::sqrt(dot(position, position));
			const auto h = std::max(0.0, radius - ground);
			const Dvec3 up{position[0] / radius, position[1] / radius, position[2] / radius};
			const auto starCos = dot(star, up);
			const auto starTransmittance = p.transmittanceToTop(static_cast< float >(h), static_cast< float >(starCos));
			const Dvec3 lowered{-0.01 * up[0], -0.01 * up[1], -0.01 * up[2]};
			const auto shadow = raySphere(position, star, lowered, ground) >= 0.0 ? 0.0 : 1.0;
			const auto ms = bilinear(multipleScattering, 32, 32, unitToSub(std::clamp(starCos * 0.5 + 0.5, 0.0, 1.0), 32.0), unitToSub(std::clamp(h / (top - ground), 0.0, 1.0), 32.0));
			const auto rayleighDensity = std::exp(-h / p.rayleighScaleHeight);
			const auto mieDensity = std::exp(-h / p.mieScaleHeight);
			const auto absorption = p.absorptionDensityAt(h);

			for ( size_t c = 0; c < 3; ++c )
			{
				const double g = std::clamp(p.miePhaseG[c], -0.999F, 0.999F);
				const auto k = 3.0 / (8.0 * std::numbers::pi) * (1.0 - g * g) / (2.0 + g * g);
				const auto miePhase = k * (1.0 + cosTheta * cosTheta) / std::pow(std::max(1.0 + g * g - 2.0 * g * cosTheta, 1e-4), 1.5);
				const auto mieScattering = mieDensity * p.mieScattering[c];
				const auto rayleighScattering = rayleighDensity * p.rayleighScattering[c];
				const auto scattering = mieScattering + rayleighScattering;
				const auto extinction = std::max(mieDensity * (p.mieScattering[c] + p.mieAbsorption[c]) + rayleighScattering + absorption * p.absorptionExtinction[c], 1e-9);
				const auto inScatter = shadow * starTransmittance[c] * (mieScattering * miePhase + rayleighScattering * rayleighPhase) + ms[c] * scattering;
				const auto stepTransmittance = std::exp(-extinction * dt);
				luminance[c] += throughput[c] * inScatter * (1.0 - stepTransmittance) / extinction;
				throughput[c] *= stepTransmittance;
			}
		}

		if ( endsOnGround && tMax == tBottom )
		{
			const auto position = along(origin, direction, tBottom);
			const auto radius = std::sqrt(dot(position, position));
			const Dvec3 up{position[0] / radius, position[1] / radius, position[2] / radius};
			const auto starTransmittance = p.transmittanceToTop(0.0F, static_cast< float >(dot(star, up)));

			for ( size_t c = 0; c < 3; ++c )
			{
				luminance[c] += starTransmittance[c] * throughput[c] * std::max(0.0, dot(up, star)) * p.groundAlbedo[c] / std::numbers::pi;
			}
		}

		return luminance;
	}

	/* The view ray of a sky-view texel, in the planet frame, from the mapping's definition. */
	Dvec3
	skyViewDirection (double ground, double viewHeight, uint32_t x, uint32_t y) noexcept
	{
		const auto u = subToUnit((x + 0.5) / 192.0, 192.0);
		const auto v = subToUnit((y + 0.5) / 108.0, 108.0);
		const auto beta = std::acos(std::sqrt(viewHeight * viewHeight - ground * ground) / viewHeight);
		const auto zenithHorizon = std::numbers::pi - beta;
		const auto mu = v < 0.5 ? std::cos(zenithHorizon * (1.0 - (1.0 - 2.0 * v) * (1.0 - 2.0 * v))) : std::cos(zenithHorizon + beta * (2.0 * v - 1.0) * (2.0 * v - 1.0));
		const auto lightViewCos = 1.0 - 2.0 * u * u;
		const auto sinTheta = std::sqrt(std::max(0.0, 1.0 - mu * mu));

		return {sinTheta * lightViewCos, sinTheta * std::sqrt(std::max(0.0, 1.0 - lightViewCos * lightViewCos)), mu};
	}

	class SkyAtmosphereTest : public Ovl::Tests::SkyFixture
	{
		protected:

			/* Records one frame of the sky (sky view, frame texture, aerial volumes) and waits for it. */
			bool
			renderFrame (SkyAtmosphere & sky, const SkyFrameInputs & inputs, const SkyEnvironment::Grading & grading = {})
			{
				bool recorded{false};
				const auto ran = this->submitAndWait([&] (const Ovl::Vulkan::CommandBuffer & commandBuffer) {
					recorded = sky.recordFrame(commandBuffer, inputs) && sky.recordAerialPerspective(commandBuffer, inputs, grading);
				});

				return ran && recorded;
			}
	};
}

/* Every texel of the baked transmittance table equals the CPU integration at its (h, μ). */
TEST_F(SkyAtmosphereTest, TransmittanceTableMatchesTheCPU)
{
	const auto earth = AtmosphereParameters::earth();
	SkyAtmosphere sky{"TestSky", earth};
	ASSERT_TRUE(sky.createOnHardware(this->renderer()));
	EXPECT_TRUE(sky.isCreated());
	EXPECT_EQ(sky.tableFormat(), VK_FORMAT_R32G32B32A32_SFLOAT);
	EXPECT_EQ(m_traces.count(Severity::Success, SkyAtmosphere::TracerTag,
		"Sky atmosphere 'TestSky': transmittance (256×64) and multiple scattering (32²) baked in RGBA32F; ground radius 6360 km, top 6460 km."), 1U);

	const auto texels = this->readTexels(sky.transmittanceTexture());
	ASSERT_EQ(texels.size(), 256U * 64U);

	double worst{0.0};

	for ( uint32_t y = 0; y < 64; ++y )
	{
		for ( uint32_t x = 0; x < 256; ++x )
		{
			const auto [altitude, mu] = transmittanceTexelParameters(earth, x, y);
			const auto expected = earth.transmittanceToTop(static_cast< float >(altitude), static_cast< float >(mu));
			const auto & texel = texels[y * 256 + x];

			for ( size_t c = 0; c < 3; ++c )
			{
				worst = std::max(worst, std::abs(static_cast< double >(texel[c]) - expected[c]));
				ASSERT_NEAR(texel[c], expected[c], 1.0e-3) << "texel (" << x << ", " << y << "), h " << altitude << " km, mu " << mu << ", channel " << c;
			}

			ASSERT_EQ(texel[3], 1.0F);
		}
	}

	RecordProperty("worstTransmittanceError", std::to_string(worst));
}

/* Sky-view texels (zenith, horizon, toward and away from the sun, below the horizon) against the test's fine integration. */
TEST_F(SkyAtmosphereTest, SkyViewMatchesAFineIntegration)
{
	const auto earth = AtmosphereParameters::earth();
	SkyAtmosphere sky{"TestSky", earth};
	ASSERT_TRUE(sky.createOnHardware(this->renderer()));

	SkyFrameInputs inputs;
	ASSERT_TRUE(this->renderFrame(sky, inputs));

	const auto skyView = this->readTexels(sky.skyViewTexture());
	const auto multipleScattering = this->readTexels(sky.multipleScatteringTexture());
	ASSERT_EQ(skyView.size(), 192U * 108U);
	ASSERT_EQ(multipleScattering.size(), 32U * 32U);

	const double ground = earth.groundRadius;
	const auto viewHeight = ground + 0.01;
	const auto starCos = 0.5 / std::sqrt(0.25 + 0.866 * 0.866);
	const Dvec3 star{std::sqrt(1.0 - starCos * starCos), 0.0, starCos};

	/* Columns: toward the sun, across, away; rows: zenith, high, low, just above and below the horizon, down, nadir. */
	for ( const uint32_t x : {0U, 95U, 191U} )
	{
		for ( const uint32_t y : {0U, 20U, 45U, 53U, 54U, 70U, 107U} )
		{
			const auto direction = skyViewDirection(ground, viewHeight, x, y);
			const auto expected = referenceInScatter(earth, multipleScattering, {0.0, 0.0, viewHeight}, direction, star);
			const auto & texel = skyView[y * 192 + x];
			/* Within 10° of the sun the Mie forward peak (g = 0.8) over the thin aerosol layer makes the table's 14 midpoint
			 * samples fall up to 5 % short of the fine integration; everywhere else 3 %. */
			const auto nearSun = dot(direction, star) > std::cos(10.0 * std::numbers::pi / 180.0);
			const auto tolerance = nearSun ? 0.06 : 0.03;

			for ( size_t c = 0; c < 3; ++c )
			{
				EXPECT_NEAR(texel[c], expected[c], tolerance * expected[c] + 1.0e-7) << "texel (" << x << ", " << y << "), channel " << c;
			}
		}
	}
}

/* From space, rays that miss the atmosphere are black and the planet below is lit. */
TEST_F(SkyAtmosphereTest, SkyViewFromSpace)
{
	SkyAtmosphere sky{"TestSky", AtmosphereParameters::earth()};
	ASSERT_TRUE(sky.createOnHardware(this->renderer()));

	SkyFrameInputs inputs;
	inputs.cameraAltitude = 300000.0F;
	inputs.sunDirection = {0.0F, 1.0F, 0.0F};
	ASSERT_TRUE(this->renderFrame(sky, inputs));

	const auto skyView = this->readTexels(sky.skyViewTexture());
	ASSERT_EQ(skyView.size(), 192U * 108U);

	for ( uint32_t x = 0; x < 192; x += 17 )
	{
		for ( uint32_t y = 0; y < 20; ++y )
		{
			EXPECT_EQ(skyView[y * 192 + x][0], 0.0F) << x << ", " << y;
			EXPECT_EQ(skyView[y * 192 + x][2], 0.0F) << x << ", " << y;
		}

		/* Straight down at the sunlit planet: its ground and air. */
		EXPECT_GT(skyView[107 * 192 + x][2], 0.0F) << x;
	}
}

/* The frame texture carries the star, the camera and the bodies to the sky material. */
TEST_F(SkyAtmosphereTest, FrameTextureCarriesTheStarAndTheBodies)
{
	const auto earth = AtmosphereParameters::earth();
	SkyAtmosphere sky{"TestSky", earth};
	ASSERT_TRUE(sky.createOnHardware(this->renderer()));

	SkyFrameInputs inputs;
	inputs.sunDirection = {0.0F, 3.0F, 4.0F};
	inputs.sunIlluminance = {100000.0F, 90000.0F, 80000.0F};
	inputs.cameraAltitude = 2000.0F;
	inputs.moonCount = 1;
	inputs.moons[0].direction = {0.0F, 0.0F, -2.0F};
	inputs.moons[0].illuminance = 0.25F;
	inputs.moons[0].earthshine = 0.01F;
	inputs.planetCount = 1;
	inputs.planets[0].direction = {1.0F, 0.0F, 0.0F};
	inputs.planets[0].illuminance = 1.0e-4F;
	inputs.planets[0].angularDiameter = 0.01F;
	ASSERT_TRUE(this->renderFrame(sky, inputs));

	const auto frame = this->readTexels(sky.frameTexture());
	ASSERT_EQ(frame.size(), 56U);

	const auto cosRadius = static_cast< float >(std::cos(0.53 * std::numbers::pi / 360.0));
	EXPECT_EQ(frame[0], (Texel{0.0F, 0.6F, 0.8F, cosRadius}));
	EXPECT_EQ(frame[1], (Texel{100000.0F, 90000.0F, 80000.0F, 6362.0F}));
	EXPECT_EQ(frame[2], (Texel{1.0F, 1.0F, 0.0F, 0.0F}));
	EXPECT_EQ(frame[3], (Texel{0.0F, 0.0F, 0.0F, 0.0F}));

	const auto bodies = SkyAtmosphere::packBodies(inputs);

	for ( size_t texel = 0; texel < 52; ++texel )
	{
		for ( size_t c = 0; c < 4; ++c )
		{
			EXPECT_EQ(frame[4 + texel][c], bodies[4 + 4 * texel + c]) << "body texel " << texel << ", component " << c;
		}
	}

	EXPECT_EQ(frame[4][2], -1.0F);
	EXPECT_EQ(frame[16][0], 1.0F);
}

/* The bodies' packing: counts capped at four moons and eight planets, radiance scales from the disc and the phase law. */
TEST(SkyAtmosphereBodiesTest, PackingAndRadianceScales)
{
	SkyFrameInputs inputs;
	inputs.moonCount = 5;
	inputs.planetCount = 9;

	for ( auto & moon : inputs.moons )
	{
		moon.illuminance = 0.3F;
	}

	inputs.moons[1].illuminance = Infinity;
	inputs.moons[2].direction = {0.0F, 0.0F, 0.0F};
	inputs.moons[3].direction = {NaN, 0.0F, 1.0F};

	for ( auto & planet : inputs.planets )
	{
		planet.illuminance = 2.0e-5F;
		planet.angularDiameter = 0.02F;
	}

	inputs.planets[1].phaseAngle = static_cast< float >(std::numbers::pi);
	inputs.planets[2].lommelSeeliger = false;
	inputs.planets[3].meridian = {0.0F, 0.0F, 0.0F};

	const auto block = SkyAtmosphere::packBodies(inputs);
	const auto texel = [&block] (size_t index, size_t component) {
		return block[4 + 4 * index + component];
	};

	EXPECT_EQ(block[0], 4.0F);
	EXPECT_EQ(block[1], 8.0F);

	/* A moon of 0.52°: scale = E / (Ω × 0.21751176). */
	const auto r = 0.52 * std::numbers::pi / 360.0;
	const auto moonScale = 0.3 / (2.0 * std::numbers::pi * (1.0 - std::cos(r)) * 0.21751176);
	EXPECT_NEAR(texel(1, 0), moonScale, moonScale * 1.0e-5);
	EXPECT_NEAR(texel(0, 3), std::cos(r), 1.0e-7);
	EXPECT_EQ(texel(4, 0), 0.0F) << "an infinite illuminance";
	EXPECT_EQ(texel(6, 1), 1.0F) << "a zero direction becomes +Y";
	EXPECT_EQ(texel(9, 0), 0.0F) << "a non-finite direction becomes zero";
	EXPECT_EQ(texel(9, 2), 0.0F);

	/* Planets from texel 12: Lommel-Seeliger at phase 0 has Φ = 0.5, at π none; Lambert at 0 has Φ = 2/3. */
	const auto pr = 0.02 * std::numbers::pi / 360.0;
	const auto solidAngle = 4.0 * std::numbers::pi * std::sin(pr / 2.0) * std::sin(pr / 2.0);
	const auto planet = [&texel] (size_t k, size_t t, size_t c) {
		return texel(12 + 5 * k + t, c);
	};
	EXPECT_NEAR(planet(0, 2, 3), 2.0e-5 / (solidAngle * 0.5), 2.0e-5 / (solidAngle * 0.5) * 1.0e-5);
	EXPECT_EQ(planet(0, 1, 3), 1.0F);
	EXPECT_EQ(planet(1, 2, 3), 0.0F);
	EXPECT_NEAR(planet(2, 2, 3), 2.0e-5 / (solidAngle * 2.0 / 3.0), 2.0e-5 / (solidAngle * 2.0 / 3.0) * 1.0e-5);
	EXPECT_EQ(planet(2, 1, 3), 0.0F);
	EXPECT_EQ(planet(3, 3, 0), 1.0F) << "a zero meridian becomes +X";
	EXPECT_NEAR(planet(0, 0, 3), std::sin(pr), 1.0e-9);

	/* Nothing of the fifth moon or the ninth planet: the block ends with the eighth planet. */
	EXPECT_EQ(block.size(), 4U * 53U);
}

/* The sky-view push constants: the star direction made unit, with the fallbacks, and the camera at least 10 m up. */
TEST(SkyAtmosphereBodiesTest, SkyViewPushConstants)
{
	const auto earth = AtmosphereParameters::earth();

	struct Case
	{
		Vector3 direction;
		float altitude;
		std::array< float, 4 > expected;
		const char * what;
	};

	const std::vector< Case > cases{
		{{0.0F, 0.0F, 2.0F}, 500.0F, {0.0F, 0.0F, 1.0F, 6360.5F}, "a direction made unit, 500 m up"},
		{{0.0F, 0.0F, 0.0F}, 0.0F, {0.0F, 1.0F, 0.0F, 6360.01F}, "a zero direction is the zenith"},
		{{NaN, 1.0F, 0.0F}, -50.0F, {0.0F, 0.0F, 0.0F, 6360.01F}, "a non-finite direction is zero; below the ground is 10 m up"},
		{{0.0F, Infinity, 0.0F}, 5.0F, {0.0F, 0.0F, 0.0F, 6360.01F}, "an infinite direction is zero"}
	};

	for ( const auto & entry : cases )
	{
		SkyFrameInputs inputs;
		inputs.sunDirection = entry.direction;
		inputs.cameraAltitude = entry.altitude;
		const auto push = SkyAtmosphere::skyViewPushOf(earth, inputs);

		for ( size_t c = 0; c < 4; ++c )
		{
			EXPECT_FLOAT_EQ(push.sunDirectionHeight[c], entry.expected[c]) << entry.what << ", component " << c;
		}
	}
}

/* The table format: RGBA32F only with sampling, storage and linear filtering. */
TEST(SkyAtmosphereBodiesTest, TableFormatDecision)
{
	constexpr VkFormatFeatureFlags All{VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT};

	EXPECT_EQ(SkyAtmosphere::tableFormatFor(All), VK_FORMAT_R32G32B32A32_SFLOAT);
	EXPECT_EQ(SkyAtmosphere::tableFormatFor(All | VK_FORMAT_FEATURE_BLIT_SRC_BIT), VK_FORMAT_R32G32B32A32_SFLOAT);
	EXPECT_EQ(SkyAtmosphere::tableFormatFor(All & ~VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT), VK_FORMAT_R16G16B16A16_SFLOAT);
	EXPECT_EQ(SkyAtmosphere::tableFormatFor(All & ~VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT), VK_FORMAT_R16G16B16A16_SFLOAT);
	EXPECT_EQ(SkyAtmosphere::tableFormatFor(0), VK_FORMAT_R16G16B16A16_SFLOAT);
}

/* A device that cannot filter RGBA32F storage images gets half-float tables, with one warning; the frame and the aerial transmittance keep their formats. */
TEST_F(SkyAtmosphereTest, HalfFloatFallback)
{
	const auto earth = AtmosphereParameters::earth();
	SkyAtmosphere sky{"HalfSky", earth};
	sky.setFormatFeatureFilter([] (VkFormatFeatureFlags features) {
		return features & ~static_cast< VkFormatFeatureFlags >(VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT);
	});
	ASSERT_TRUE(sky.createOnHardware(this->renderer()));

	EXPECT_EQ(m_traces.count(Severity::Warning, SkyAtmosphere::TracerTag,
		"The device cannot filter RGBA32F storage images: the sky's tables fall back to RGBA16F, and the night sky below a −12° sun flushes to zero."), 1U);
	EXPECT_TRUE(m_traces.anyContains("baked in RGBA16F; ground radius 6360 km"));

	for ( const auto * table : {&sky.transmittanceTexture(), &sky.multipleScatteringTexture(), &sky.skyViewTexture()} )
	{
		EXPECT_EQ(table->format(), VK_FORMAT_R16G16B16A16_SFLOAT) << table->name();
	}

	EXPECT_EQ(sky.aerialInscatterTexture().format(), VK_FORMAT_R16G16B16A16_SFLOAT);
	EXPECT_EQ(sky.frameTexture().format(), VK_FORMAT_R32G32B32A32_SFLOAT);
	EXPECT_EQ(sky.aerialTransmittanceTexture().format(), VK_FORMAT_R16G16B16A16_SFLOAT);

	/* Half floats keep the table within their precision. */
	const auto texels = this->readTexels(sky.transmittanceTexture());
	ASSERT_EQ(texels.size(), 256U * 64U);

	for ( uint32_t y = 0; y < 64; y += 7 )
	{
		for ( uint32_t x = 0; x < 256; x += 5 )
		{
			const auto [altitude, mu] = transmittanceTexelParameters(earth, x, y);
			const auto expected = earth.transmittanceToTop(static_cast< float >(altitude), static_cast< float >(mu));
			EXPECT_NEAR(texels[y * 256 + x][1], expected[1], 2.0e-3) << x << ", " << y;
		}
	}
}

/* The ground albedo: refused out of [0, 1] or not finite, accepted otherwise, and applied to the multiple scattering by the next frame. */
TEST_F(SkyAtmosphereTest, GroundAlbedoChangesTheMultipleScattering)
{
	SkyAtmosphere sky{"TestSky", AtmosphereParameters::earth()};

	const std::vector< Vector3 > refused{{0.3F, 1.1F, 0.2F}, {NaN, 0.2F, 0.2F}, {-0.01F, 0.0F, 0.0F}, {0.0F, 0.0F, Infinity}};

	for ( const auto & albedo : refused )
	{
		EXPECT_FALSE(sky.setGroundAlbedo(albedo));
		EXPECT_EQ(sky.groundAlbedo(), (Vector3{0.3F, 0.3F, 0.3F}));
	}

	EXPECT_TRUE(m_traces.anyContains("The ground albedo of the sky 'TestSky' takes a finite reflectance in [0, 1] per channel, not (0.3, 1.1, 0.2) !"));
	EXPECT_TRUE(sky.setGroundAlbedo({0.0F, 0.0F, 0.0F}));
	EXPECT_EQ(sky.groundAlbedo(), (Vector3{0.0F, 0.0F, 0.0F}));

	ASSERT_TRUE(sky.createOnHardware(this->renderer()));
	const auto dark = this->readTexels(sky.multipleScatteringTexture());

	EXPECT_TRUE(sky.setGroundAlbedo({1.0F, 1.0F, 1.0F}));
	EXPECT_EQ(m_traces.count(Severity::Info, SkyAtmosphere::TracerTag, "Sky atmosphere 'TestSky': ground albedo (1, 1, 1) requested, applied by the next frame."), 1U);
	ASSERT_TRUE(this->renderFrame(sky, {}));
	const auto bright = this->readTexels(sky.multipleScatteringTexture());
	ASSERT_EQ(dark.size(), bright.size());
	ASSERT_FALSE(dark.empty());

	/* Low in the atmosphere with the star up, a white ground sends light back into the air. */
	const auto lowRowSunUp = 0 * 32 + 31;
	EXPECT_GT(bright[lowRowSunUp][1], dark[lowRowSunUp][1] * 1.2F);
	EXPECT_GT(dark[lowRowSunUp][1], 0.0F);
}

/* A second creation creates nothing and answers true; an uncreated sky records nothing. */
TEST_F(SkyAtmosphereTest, CreationIsOnceAndRecordingWaitsForIt)
{
	SkyAtmosphere sky{"TestSky", AtmosphereParameters::earth()};
	EXPECT_FALSE(sky.isCreated());

	bool recorded{true};
	ASSERT_TRUE(this->submitAndWait([&] (const Ovl::Vulkan::CommandBuffer & commandBuffer) {
		recorded = sky.recordFrame(commandBuffer, {}) || sky.recordAerialPerspective(commandBuffer, {}, {});
	}));
	EXPECT_FALSE(recorded);

	ASSERT_TRUE(sky.createOnHardware(this->renderer()));
	ASSERT_TRUE(sky.createOnHardware(this->renderer()));
	EXPECT_TRUE(sky.isCreated());
	const auto entries = m_traces.entries();
	EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [] (const auto & entry) {
		return entry.message.starts_with("Sky atmosphere 'TestSky': transmittance");
	}), 1);
}

/*
 * The bake on a loading thread while the rendering thread records and submits on the same queue: the bake submits
 * under the queue lock and waits on its own fence (the validation layer's thread checks see every queue use), and the
 * rendering thread's polls never wait for the creation.
 */
TEST_F(SkyAtmosphereTest, BakeOnALoadingThreadBesideTheRenderingThread)
{
	SkyAtmosphere sky{"TestSky", AtmosphereParameters::earth()};
	std::atomic< bool > created{false};
	std::thread loader{[&] {
		created = sky.createOnHardware(this->renderer());
	}};

	using Clock = std::chrono::steady_clock;
	const auto deadline = Clock::now() + std::chrono::seconds{60};
	auto longestPoll = Clock::duration::zero();
	int framesBefore{0};
	int framesAfter{0};

	while ( Clock::now() < deadline && framesAfter < 2 )
	{
		bool recorded{false};
		const auto start = Clock::now();
		const auto ran = this->submitAndWait([&] (const Ovl::Vulkan::CommandBuffer & commandBuffer) {
			const auto pollStart = Clock::now();
			recorded = sky.recordFrame(commandBuffer, {});
			longestPoll = std::max(longestPoll, Clock::now() - pollStart);
		});
		ASSERT_TRUE(ran);
		static_cast< void >(start);
		(recorded ? framesAfter : framesBefore) += 1;
	}

	loader.join();
	EXPECT_TRUE(created);
	EXPECT_EQ(framesAfter, 2);
	/* Each uncreated poll answers at once rather than waiting for the bake. */
	EXPECT_LT(longestPoll, std::chrono::milliseconds{200});
	/* The rendering thread did record and submit while the bake ran. */
	EXPECT_GT(framesBefore, 0);
	RecordProperty("framesDuringCreation", framesBefore);
}

/* The aerial volumes along one view ray: the transmittance to each slice falls with distance as the test's own
 * integration of the medium says, and the in-scattered light grows. */
TEST_F(SkyAtmosphereTest, AerialVolumesAlongAViewRay)
{
	const auto earth = AtmosphereParameters::earth();
	SkyAtmosphere sky{"TestSky", earth};
	ASSERT_TRUE(sky.createOnHardware(this->renderer()));

	/* An identity inverse view-projection: froxel (x, y) looks along (2u - 1, 2v - 1, 0.5) in the world. */
	SkyFrameInputs inputs;
	ASSERT_TRUE(this->renderFrame(sky, inputs));

	const auto transmittance = this->readTexels(sky.aerialTransmittanceTexture());
	const auto inscatter = this->readTexels(sky.aerialInscatterTexture());
	ASSERT_EQ(transmittance.size(), 32U * 32U * 32U);
	ASSERT_EQ(inscatter.size(), 32U * 32U * 32U);

	const uint32_t x{16};
	const uint32_t y{20};
	const auto at = [] (uint32_t z, uint32_t column, uint32_t row) {
		return (z * 32 + row) * 32 + column;
	};

	/* The ray in the planet frame (world y is up): from 10 m above the ground. */
	const auto u = 2.0 * (x + 0.5) / 32.0 - 1.0;
	const auto v = 2.0 * (y + 0.5) / 32.0 - 1.0;
	const auto length = std::sqrt(u * u + v * v + 0.25);
	const Dvec3 direction{u / length, 0.5 / length, v / length};
	const Dvec3 origin{0.0, 0.0, earth.groundRadius + 0.01};

	double previousTransmittance{1.0};
	double previousInscatter{0.0};

	for ( uint32_t z = 0; z < 32; ++z )
	{
		const auto distance = 128.0 * ((z + 0.5) / 32.0) * ((z + 0.5) / 32.0);
		constexpr int Steps{4000};
		Dvec3 depth{};

		for ( int i = 0; i < Steps; ++i )
		{
			const auto position = along(origin, direction, (i + 0.5) * distance / Steps);
			const auto h = std::max(0.0, std::sqrt(dot(position, position)) - earth.groundRadius);

			for ( size_t c = 0; c < 3; ++c )
			{
				depth[c] += (std::exp(-h / earth.rayleighScaleHeight) * earth.rayleighScattering[c] +
					std::exp(-h / earth.mieScaleHeight) * (earth.mieScattering[c] + earth.mieAbsorption[c]) +
					earth.absorptionDensityAt(h) * earth.absorptionExtinction[c]) * distance / Steps;
			}
		}

		const auto & texel = transmittance[at(z, x, y)];

		for ( size_t c = 0; c < 3; ++c )
		{
			/* Half floats hold the result to about 1e-3. */
			EXPECT_NEAR(texel[c], std::exp(-depth[c]), 0.01 * std::exp(-depth[c]) + 1.0e-3) << "slice " << z << ", channel " << c;
		}

		EXPECT_LE(texel[2], previousTransmittance + 1.0e-3) << "slice " << z;
		/* Each slice is its own integration: once the blue saturates far away, neighbours may differ by a sample's worth. */
		EXPECT_GE(inscatter[at(z, x, y)][2], previousInscatter * 0.999) << "slice " << z;
		previousTransmittance = texel[2];
		previousInscatter = inscatter[at(z, x, y)][2];
	}

	EXPECT_GT(transmittance[at(0, x, y)][0], 0.999F) << "the nearest slice is about 31 m away";
	EXPECT_GT(previousInscatter, 10.0 * inscatter[at(0, x, y)][2]) << "far slices gather far more light than the nearest";
}
