#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AtmosphereEffectTesting.hpp"
#include "Graphics/Effects/Atmosphere/AtmosphericFog.hpp"
#include "Graphics/Effects/Atmosphere/SunLight.hpp"
#include "Scenes/ParticipatingMedium.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

/*
 * The height fog on lavapipe: a camera 2 m over a 200 m plane in a medium of density 0.02 /m falling off at 0.1 /m
 * from the ground, reaching 500 m. Every pixel is compared with the fog the test computes from the closed-form
 * integral of the density along its ray (itself checked against numpy's quadrature of the density), within 2/255.
 */

namespace Ovl::Graphics::Effects::Atmosphere
{
	namespace
	{
		using namespace Testing;

		/* An odd height: the middle row's rays are level. */
		constexpr uint32_t Width{48};
		constexpr uint32_t Height{31};
		constexpr double CameraHeight{2.0};
		constexpr double PlaneHalfSide{100.0};
		constexpr std::array< float, 4 > SceneColor{0.25F, 0.5F, 0.75F, 1.0F};

		/** @brief The optical depth of the medium along a ray from the height y0 rising dy a metre, over a length: closed form. */
		[[nodiscard]]
		double
		opticalDepth (const Scenes::ParticipatingMedium & medium, double y0, double dy, double length)
		{
			const double atCamera = medium.density * std::exp(-medium.heightFalloff * (y0 - medium.baseHeight));
			const double rate = medium.heightFalloff * dy;

			if ( std::abs(rate * length) < 1e-9 )
			{
				return atCamera * length;
			}

			return atCamera * (1.0 - std::exp(-rate * length)) / rate;
		}

		/* numpy's composite Simpson rule over each ray: one line per ray (density, falloff, base, y0, dy, length). */
		constexpr auto QuadratureScript{R"(import sys
import numpy as np

for line in open(sys.argv[1]):
    density, falloff, base, y0, dy, length = (float(value) for value in line.split())
    s = np.linspace(0.0, length, 4001)
    f = density * np.exp(-falloff * (y0 + s * dy - base))
    h = length / 4000.0
    print(repr(h / 3.0 * (f[0] + f[-1] + 4.0 * f[1:-1:2].sum() + 2.0 * f[2:-1:2].sum())))
)"};

		class AtmosphericFogTest : public AtmosphereEffectTest
		{
			protected:

				AtmosphericFogTest () noexcept : AtmosphereEffectTest{Width, Height} { }

				void
				SetUp () override
				{
					AtmosphereEffectTest::SetUp();

					if ( ::testing::Test::HasFatalFailure() )
					{
						return;
					}

					m_medium.scatteringAlbedo = {1.0F, 0.9F, 0.8F, 1.0F};
					m_medium.density = 0.02F;
					m_medium.heightFalloff = 0.1F;
					m_medium.baseHeight = 0.0F;
					m_medium.maxDistance = 500.0F;
					m_medium.luminance = 1.0F;
					m_medium.enabled = true;

					/* The plane where the rays fall on it, the sky elsewhere. */
					std::vector< float > depth(static_cast< size_t >(Width) * Height, 1.0F);

					for ( uint32_t y = 0; y < Height; ++y )
					{
						for ( uint32_t x = 0; x < Width; ++x )
						{
							const auto ray = this->rayAt(x, y);

							if ( ray.y < 0.0 )
							{
								const auto hit = ray * (CameraHeight / -ray.y);

								if ( std::abs(hit.x) <= PlaneHalfSide && std::abs(hit.z) <= PlaneHalfSide )
								{
									depth[static_cast< size_t >(y) * Width + x] = this->depthOf(hit);
								}
							}
						}
					}

					this->setInputs(EffectInputImages{.color = uniformImage(Width, Height, SceneColor), .depth = depth, .normals = FloatImage{Width, Height, Base::PixelFactory::ChannelMode::RGBA}});
					ASSERT_NE(this->placeCamera({0.0, CameraHeight, 0.0}), nullptr);
					ASSERT_NO_FATAL_FAILURE(this->placeSun({0.0, -0.5, -1.0}, {1.0F, 0.6F, 0.3F}, 1000.0F));
				}

				void
				releaseEffects () override
				{
					m_effect.reset();
				}

				[[nodiscard]]
				FrameContext
				context (bool withMedium)
				{
					auto context = this->frameContext(true);
					context.depth = &m_inputs->depth();
					context.lightSet = &m_scene->lightSet();
					context.viewReconstruction = m_placedView.get();
					context.participatingMedium = withMedium ? &m_medium : nullptr;

					return context;
				}

				/** @brief One frame of the effect over the inputs: what it returned. */
				const Vulkan::TextureInterface *
				draw (const FrameContext & context)
				{
					if ( m_effect == nullptr )
					{
						m_effect = std::make_unique< AtmosphericFog >(this->renderer());
						EXPECT_TRUE(m_effect->create(Width, Height));
					}

					return this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
						return m_effect->execute(commandBuffer, m_inputs->color(), context);
					});
				}

				/** @brief A pixel's ray as the shader takes it: its direction, its length and whether it is sky. */
				struct Ray
				{
					glm::dvec3 direction;
					double length;
					bool sky;
				};

				[[nodiscard]]
				Ray
				rayOf (uint32_t x, uint32_t y) const
				{
					const double depth = m_inputs->values().depth[static_cast< size_t >(y) * Width + x];
					const auto relative = this->relativeAt(x, y, depth);
					const bool sky = depth >= 1.0;

					return {glm::normalize(relative), sky ? m_medium.maxDistance : std::min(glm::length(relative), static_cast< double >(m_medium.maxDistance)), sky};
				}

				/** @brief The fogged colour the test expects at a pixel, with sky fog on or off and that fog response (0 to 1). */
				[[nodiscard]]
				glm::dvec3
				expected (uint32_t x, uint32_t y, bool skyFog, double response) const
				{
					const glm::dvec3 scene{SceneColor[0], SceneColor[1], SceneColor[2]};
					const auto ray = this->rayOf(x, y);

					if ( ray.sky && !skyFog )
					{
						return scene;
					}

					const double amount = (1.0 - std::exp(-opticalDepth(m_medium, CameraHeight, ray.direction.y, ray.length))) * response;
					/* Medium luminance 1 nit, pre-exposure 1: the fog is the albedo, the glow the sun's chromaticity. */
					const auto sunColor = m_sun->colorForRendering(0);
					const glm::dvec3 albedo{m_medium.scatteringAlbedo.red(), m_medium.scatteringAlbedo.green(), m_medium.scatteringAlbedo.blue()};
					const glm::dvec3 glow{sunColor[0], sunColor[1], sunColor[2]};
					const auto towardsSun = -glm::normalize(glm::dvec3{0.0, -0.5, -1.0});
					const double inscatter = std::pow(std::clamp((glm::dot(ray.direction, towardsSun) + 1.0) * 0.5, 0.0, 1.0), 8.0);

					return glm::mix(scene, glm::mix(albedo, glow, inscatter), amount);
				}

				/** @brief The largest difference of the drawn colour from expected() over the rows, and where. */
				void
				expectImage (const FloatImage & image, bool skyFog, double response)
				{
					double worst = 0.0;
					uint32_t worstX = 0;
					uint32_t worstY = 0;

					for ( uint32_t y = 0; y < Height; ++y )
					{
						for ( uint32_t x = 0; x < Width; ++x )
						{
							const auto want = this->expected(x, y, skyFog, response);

							for ( glm::length_t channel = 0; channel < 3; ++channel )
							{
								const double error = std::abs(image.data()[(static_cast< size_t >(y) * Width + x) * 4 + static_cast< size_t >(channel)] - want[channel]);

								if ( error > worst )
								{
									worst = error;
									worstX = x;
									worstY = y;
								}
							}
						}
					}

					EXPECT_LE(worst, 2.0 / 255.0) << "at " << worstX << ", " << worstY;
				}

				Scenes::ParticipatingMedium m_medium;
				std::unique_ptr< AtmosphericFog > m_effect;
		};
	}

	/* The closed form the references use is the integral of the density: numpy's quadrature of it agrees on every kind of ray. */
	TEST_F(AtmosphericFogTest, TheClosedFormOpticalDepthIsTheQuadratureOfTheDensityAlongTheRay)
	{
		OVALIS_REQUIRE_TOOL(Tests::PythonInterpreter);

		struct Sample
		{
			double falloff;
			uint32_t y;
		};

		/* Rays up (sky), level (the middle row, the linear branch), down onto the plane, and a medium without falloff. */
		const std::vector< Sample > samples{{0.1, 0}, {0.1, 5}, {0.1, Height / 2}, {0.1, Height - 8}, {0.1, Height - 1}, {0.0, 2}, {0.0, Height - 1}};
		std::ostringstream input;
		input.precision(17);
		std::vector< double > closed;

		for ( const auto & [falloff, y] : samples )
		{
			auto medium = m_medium;
			medium.heightFalloff = static_cast< float >(falloff);
			const auto ray = this->rayOf(Width / 3, y);

			input << medium.density << ' ' << medium.heightFalloff << ' ' << medium.baseHeight << ' ' << CameraHeight << ' ' << ray.direction.y << ' ' << ray.length << '\n';
			closed.push_back(opticalDepth(medium, CameraHeight, ray.direction.y, ray.length));
		}

		Tests::ScratchDirectory directory;
		const auto output = Tests::runPythonScript(directory.path(), QuadratureScript, input.str());
		ASSERT_TRUE(output.has_value()) << "numpy's quadrature did not run";

		std::ifstream lines{*output};

		for ( size_t index = 0; index < closed.size(); ++index )
		{
			double quadrature = 0.0;
			ASSERT_TRUE(lines >> quadrature) << "ray " << index;
			EXPECT_NEAR(closed[index], quadrature, 1e-9 + 1e-7 * quadrature) << "ray " << index;
			EXPECT_GT(closed[index], 0.0) << "ray " << index;
		}
	}

	/*
	 * Rays up, level and down, with and without falloff, sky fog on and off, and material responses: every pixel within
	 * 2/255 of the closed-form fog. A response under 1/15 (alpha below 16) is immune.
	 */
	TEST_F(AtmosphericFogTest, EveryPixelIsFoggedByTheDensityIntegratedAlongItsRay)
	{
		struct Case
		{
			const char * name;
			float falloff;
			bool skyFog;
			uint8_t alpha;
		};

		const std::vector< Case > cases{
			{"the height fog, sky fog on", 0.1F, true, 255},
			{"sky fog off", 0.1F, false, 255},
			{"no falloff", 0.0F, true, 255},
			{"half a response", 0.1F, true, 0x80},
			{"alpha 15: immune", 0.1F, true, 15},
		};

		for ( const auto & [name, falloff, skyFog, alpha] : cases )
		{
			SCOPED_TRACE(name);

			m_medium.heightFalloff = falloff;
			ASSERT_NO_FATAL_FAILURE(this->setMaterialProperties({0, 0, 0, alpha}));

			if ( m_effect != nullptr )
			{
				m_effect->enableSkyFog(skyFog);
			}
			else if ( !skyFog )
			{
				m_effect = std::make_unique< AtmosphericFog >(this->renderer(), 8.0F, 1.0F, false);
				ASSERT_TRUE(m_effect->create(Width, Height));
			}

			const auto * drawn = this->draw(this->context(true));
			ASSERT_NE(drawn, nullptr);
			ASSERT_EQ(drawn, &m_effect->output());

			const auto image = this->readFloats(*drawn);
			this->expectImage(image, skyFog, static_cast< double >(alpha >> 4) / 15.0);

			if ( alpha < 16 )
			{
				const auto & input = m_inputs->values().color;
				EXPECT_EQ(std::memcmp(image.data().data(), input.data().data(), input.data().size() * sizeof(float)), 0) << "an immune surface keeps its colour";
			}
		}
	}

	/* A sun whose direction is zero or not finite gives no glow direction (the frame would turn NaN), a missing sun no light. */
	TEST_F(AtmosphericFogTest, ABrokenSunDirectionIsNoDirectionAndAMissingSunNoLight)
	{
		struct Case
		{
			const char * name;
			std::array< float, 3 > direction;
			std::array< float, 3 > unit;
		};

		const std::vector< Case > cases{
			{"down, not unit", {0.0F, -2.0F, 0.0F}, {0.0F, -1.0F, 0.0F}},
			{"zero", {0.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F}},
			{"NaN", {0.0F, std::nanf(""), 0.0F}, {0.0F, 0.0F, 0.0F}},
			{"infinite", {INFINITY, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F}},
		};

		for ( const auto & [name, direction, unit] : cases )
		{
			EXPECT_EQ(SunLight::unitDirection({direction[0], direction[1], direction[2]}), unit) << name;
		}

		m_effect = std::make_unique< AtmosphericFog >(this->renderer());
		const auto lit = m_effect->pushConstants(m_medium, m_sun.get(), 0, 2.0F);
		EXPECT_NEAR(lit.lightDirection[1], -0.5 / std::sqrt(1.25), 1e-6);
		EXPECT_NEAR(lit.fogColor[1], 0.9 * 2.0, 1e-6) << "the medium's own luminance times the pre-exposure";

		const auto dark = m_effect->pushConstants(m_medium, nullptr, 0, 2.0F);
		EXPECT_EQ(dark.fogColor, (std::array< float, 3 >{0.0F, 0.0F, 0.0F}));
		EXPECT_EQ(dark.inscatterColor, (std::array< float, 3 >{0.0F, 0.0F, 0.0F}));
		EXPECT_EQ(dark.lightDirection, (std::array< float, 3 >{0.0F, 0.0F, 0.0F}));
	}

	/* Without a medium the chain passes through, and the warning is given once however many frames follow. */
	TEST_F(AtmosphericFogTest, WithoutAMediumTheInputPassesAndOneWarningIsTraced)
	{
		ASSERT_NO_FATAL_FAILURE(this->setMaterialBlue(0));
		Tests::TraceCapture traces;
		m_effect = std::make_unique< AtmosphericFog >(this->renderer());
		ASSERT_TRUE(m_effect->create(Width, Height));
		const auto context = this->context(false);

		ASSERT_TRUE(Tests::Offscreen::submitAndWait(m_pool, m_offscreen->queue(), [&] (const Vulkan::CommandBuffer & commandBuffer) {
			for ( int frame = 0; frame < 100; ++frame )
			{
				EXPECT_EQ(&m_effect->execute(commandBuffer, m_inputs->color(), context), &m_inputs->color()) << "frame " << frame;
			}
		}));

		EXPECT_EQ(traces.count(Base::Severity::Warning, AtmosphericFog::TracerTag, AtmosphericFog::NoMediumWarning), 1U);
		EXPECT_EQ(std::string{AtmosphericFog::NoMediumWarning}, "The scene declares no participating medium: the atmospheric fog is a no-op. Set one with Scene::setParticipatingMedium().");
	}
}
