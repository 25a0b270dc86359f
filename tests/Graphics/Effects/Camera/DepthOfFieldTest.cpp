#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CameraEffectTesting.hpp"
#include "Graphics/Effects/Camera/DepthOfField.hpp"

/*
 * The camera's depth of field on lavapipe, with a 50 mm lens at f/2.8 on a 36 mm sensor focused at 10 m: what lies in
 * the focus plane (or is masked) keeps its pixels; the circle of confusion of each pixel is the thin lens's, computed
 * here in double precision, and a colour step at 3 m (the near field) or in the sky (the far field) spreads over that
 * radius as a fit of the spiral's taps to the read-back measures it; stopping down to f/11 shrinks every radius by
 * 2.8 / 11. The auto-focus eases towards a plane and holds on the sky, as its read-back tells.
 */

namespace Ovl::Graphics::Effects::Camera
{
	namespace
	{
		using namespace Testing;

		/* Wide enough for radii of a few half-size pixels: 1920 half-size columns, as a 3840-wide frame. */
		constexpr uint32_t Width{3840};
		constexpr uint32_t Height{8};
		constexpr uint32_t HalfWidth{Width / 2};
		constexpr double FocalLength{50.0};
		constexpr double SensorWidth{36.0};
		constexpr double FocusDistance{10.0};
		constexpr double Sky{std::numeric_limits< double >::infinity()};
		/* The material's alpha: its low nibble is the depth-of-field mask. */
		constexpr uint8_t FullMask{0x0F};

		/**
		 * @brief The thin lens: the radius, in pixels of the half-size target, of the blur circle of a point at that view
		 * depth through a lens of the f-number focused at the focus distance; negative in front of the focus plane.
		 */
		[[nodiscard]]
		double
		thinLensRadius (double fNumber, double viewDepth)
		{
			const double f = FocalLength / 1000.0;
			const double aperture = f / fNumber;
			const double atInfinity = aperture * f / (FocusDistance - f);
			const double onSensor = std::isfinite(viewDepth) ? atInfinity * (viewDepth - FocusDistance) / viewDepth : atInfinity;

			return onSensor / (SensorWidth / 1000.0) * HalfWidth * 0.5;
		}

		/**
		 * @brief What the gathers and the composite make of a colour step (0 left of the half-size column edge, 1 from it
		 * on) blurred over a radius: at each full-size column, the half-size gather read bilinearly, each gather the mean
		 * of its spiral taps (the far field's with the centre in place of the first tap), each tap bilinear on the
		 * half-size step.
		 */
		[[nodiscard]]
		std::vector< double >
		blurredStep (double radius, uint32_t edge, uint32_t samples, bool withCentre, uint32_t first, uint32_t count)
		{
			const auto step = [edge] (double x) { return std::clamp(x - (static_cast< double >(edge) - 0.5), 0.0, 1.0); };
			const auto gather = [&] (double x) {
				double sum = withCentre ? step(x) : 0.0;
				double weights = withCentre ? 1.0 : 0.0;

				for ( uint32_t k = withCentre ? 1 : 0; k < samples; ++k )
				{
					const double r = std::sqrt((k + 0.5) / samples) * radius;
					sum += step(x + std::cos(k * 2.39996323) * r);
					weights += 1.0;
				}

				return sum / weights;
			};

			std::vector< double > profile;

			for ( uint32_t column = first; column < first + count; ++column )
			{
				/* The full-size column's centre in half-size texels, between the gathers of the two nearest centres. */
				const double x = (column + 0.5) / 2.0 - 0.5;
				const double left = std::floor(x);
				const double fraction = x - left;

				profile.push_back(glm::mix(gather(left + 0.5), gather(left + 1.5), fraction));
			}

			return profile;
		}

		class DepthOfFieldTest : public CameraEffectTest
		{
			protected:

				DepthOfFieldTest () noexcept : CameraEffectTest{Width, Height} { }

				void
				SetUp () override
				{
					CameraEffectTest::SetUp();

					if ( ::testing::Test::HasFatalFailure() )
					{
						return;
					}

					m_camera->setFocalLength(static_cast< float >(FocalLength));
					m_camera->setSensorWidth(static_cast< float >(SensorWidth));
					m_camera->setAperture(2.8F);
					m_camera->setFocusDistance(static_cast< float >(FocusDistance));
					ASSERT_NO_FATAL_FAILURE(this->setMaterialProperties({0, 0, 0, FullMask}));
				}

				void
				releaseEffects () override
				{
					m_effect.reset();
				}

				/** @brief The colour with every texel at that view depth. */
				void
				setScene (const FloatImage & color, double viewDepth)
				{
					const size_t texels = static_cast< size_t >(Width) * Height;

					this->setInputs(EffectInputImages{.color = color, .depth = std::vector< float >(texels, depthAt(viewDepth)), .normals = FloatImage{Width, Height, Base::PixelFactory::ChannelMode::RGBA}});
				}

				/** @brief A created effect at the suite's size. */
				DepthOfField &
				effect ()
				{
					if ( m_effect == nullptr )
					{
						m_effect = std::make_unique< DepthOfField >(this->renderer());
						EXPECT_TRUE(m_effect->create(Width, Height));
					}

					return *m_effect;
				}

				/** @brief One frame at that time: what execute() returned. */
				const Vulkan::TextureInterface *
				draw (float time = 0.0F)
				{
					auto context = this->frameContext(true);
					context.depth = &m_inputs->depth();
					context.viewReconstruction = this->viewReconstruction();
					context.time = time;

					auto & effect = this->effect();

					return this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
						return effect.execute(commandBuffer, m_inputs->color(), context);
					});
				}

				/** @brief The red channel of a row of an image. */
				[[nodiscard]]
				static std::vector< double >
				row (const FloatImage & image, uint32_t y, uint32_t first, uint32_t count)
				{
					std::vector< double > values;

					for ( uint32_t x = first; x < first + count; ++x )
					{
						values.push_back(image.data()[(static_cast< size_t >(y) * image.width() + x) * 4]);
					}

					return values;
				}

				std::unique_ptr< DepthOfField > m_effect;
		};

		/** @brief A colour step: 0 left of the column, 1 from it on, alpha 1. */
		[[nodiscard]]
		FloatImage
		colourStep (uint32_t column)
		{
			auto image = uniformImage(Width, Height, {0.0F, 0.0F, 0.0F, 1.0F});

			for ( uint32_t y = 0; y < Height; ++y )
			{
				for ( uint32_t x = column; x < Width; ++x )
				{
					setTexel(image, x, y, {1.0F, 1.0F, 1.0F, 1.0F});
				}
			}

			return image;
		}
	}

	/* The sharp pixels come back within a step of 8 bits: in the focus plane their circle is below half a pixel, and a
	 * material that masks the effect off stays sharp at 3 m. */
	TEST_F(DepthOfFieldTest, WhatLiesInTheFocusPlaneOrIsMaskedKeepsItsPixels)
	{
		auto checker = uniformImage(Width, Height, {0.0F, 0.0F, 0.0F, 1.0F});

		for ( uint32_t y = 0; y < Height; ++y )
		{
			for ( uint32_t x = 0; x < Width; ++x )
			{
				const float value = ((x / 4 + y / 4) % 2) == 0 ? 0.85F : 0.1F;
				setTexel(checker, x, y, {value, value * 0.5F, 1.0F - value, 1.0F});
			}
		}

		struct Case
		{
			const char * name;
			double viewDepth;
			uint8_t mask;
		};

		for ( const auto & [name, viewDepth, mask] : {Case{"in the focus plane", FocusDistance, FullMask}, Case{"masked at 3 m", 3.0, 0}} )
		{
			SCOPED_TRACE(name);

			ASSERT_NO_FATAL_FAILURE(this->setScene(checker, viewDepth));
			ASSERT_NO_FATAL_FAILURE(this->setMaterialProperties({0, 0, 0, mask}));
			m_effect.reset();

			const auto * drawn = this->draw();
			ASSERT_NE(drawn, nullptr);
			ASSERT_EQ(drawn, &this->effect().output());

			const auto result = this->readFloats(*drawn);
			const auto & input = m_inputs->values().color;
			double worst = 0.0;

			for ( size_t index = 0; index < result.data().size(); ++index )
			{
				worst = std::max(worst, std::abs(static_cast< double >(result.data()[index]) - input.data()[index]));
			}

			EXPECT_LE(worst, 1.0 / 255.0);
		}
	}

	/*
	 * Each half-size pixel's circle of confusion is the thin lens's; a colour step spreads over it: the radius whose
	 * spiral blur of the step fits the read-back row best lies within half a half-size pixel of the lens's. At 3 m the
	 * near field blurs the step, in the sky the far field. At f/11 every radius is 2.8 / 11 of the one at f/2.8.
	 */
	TEST_F(DepthOfFieldTest, AStepSpreadsOverTheThinLensCircleOfConfusion)
	{
		/* The step's half-size column, in the middle of the frame, and the full-size columns fitted on each side of it. */
		constexpr uint32_t EdgeColumn{HalfWidth / 2};
		constexpr uint32_t Window{64};
		const auto step = colourStep(2 * EdgeColumn);

		struct Case
		{
			const char * name;
			double viewDepth;
		};

		for ( const auto & [name, viewDepth] : {Case{"at 3 m", 3.0}, Case{"in the sky", Sky}} )
		{
			ASSERT_NO_FATAL_FAILURE(this->setScene(step, viewDepth));

			std::array< std::vector< float >, 2 > radii;

			for ( const double fNumber : {2.8, 11.0} )
			{
				SCOPED_TRACE(std::string{name} + " at f/" + std::to_string(fNumber));

				m_camera->setAperture(static_cast< float >(fNumber));
				m_effect.reset();

				const auto * drawn = this->draw();
				ASSERT_NE(drawn, nullptr);

				const double expected = thinLensRadius(fNumber, viewDepth);
				const auto setup = this->readFloats(this->effect().setup());
				auto & read = radii[fNumber == 2.8 ? 0 : 1];

				for ( size_t texel = 0; texel < static_cast< size_t >(setup.width()) * setup.height(); ++texel )
				{
					read.push_back(setup.data()[texel * 4 + 3]);
				}

				EXPECT_NEAR(read.front(), expected, std::abs(expected) * 2e-3) << "the circle of confusion";

				/* The near field's blend is full from a radius of 0.5, the far field's from 2. */
				const bool blended = viewDepth < FocusDistance ? std::abs(expected) >= 0.5 : expected >= 2.0;

				if ( !blended )
				{
					continue;
				}

				const auto measured = row(this->readFloats(*drawn), Height / 2, 2 * EdgeColumn - Window, 2 * Window);
				double bestRadius = 0.0;
				double bestError = std::numeric_limits< double >::infinity();

				for ( double radius = 0.0; radius <= 16.0; radius += 0.01 )
				{
					const auto model = blurredStep(radius, EdgeColumn, this->effect().parameters().sampleCount, viewDepth >= FocusDistance, 2 * EdgeColumn - Window, 2 * Window);
					double error = 0.0;

					for ( size_t index = 0; index < model.size(); ++index )
					{
						error += (model[index] - measured[index]) * (model[index] - measured[index]);
					}

					if ( error < bestError )
					{
						bestError = error;
						bestRadius = radius;
					}
				}

				EXPECT_NEAR(bestRadius, std::abs(expected), 0.5) << "the spread";
			}

			/* Stopping down shrinks every radius of the frame by the same factor. */
			ASSERT_EQ(radii[0].size(), radii[1].size());

			for ( size_t texel = 0; texel < radii[0].size(); ++texel )
			{
				ASSERT_NEAR(radii[1][texel], radii[0][texel] * 2.8 / 11.0, std::abs(radii[0][texel]) * 2e-3) << name << " texel " << texel;
			}

			m_camera->setAperture(2.8F);
		}
	}

	/*
	 * The auto-focus measures the centre of the frame: aimed at the sky it holds the manual distance (the first frame
	 * starts from it); aimed at a plane at 4 m it eases towards it at 3 per second, a step above 1 s counting as 1 s.
	 * The read-back of a frame slot gives the previous frame's focus when the slot comes round again.
	 */
	TEST_F(DepthOfFieldTest, TheAutoFocusEasesTowardsAPlaneAndHoldsOnTheSky)
	{
		m_camera->autoFocus.store(true);

		const auto image = uniformImage(Width, Height, {0.5F, 0.5F, 0.5F, 1.0F});
		EXPECT_EQ(this->effect().measuredFocusDistance(), 0.0F) << "no reading yet";

		struct Frame
		{
			float time;
			double viewDepth;
			/* The focus this frame writes. */
			double focus;
		};

		const double speed = this->effect().parameters().autoFocusSpeed;
		const auto eased = [speed] (double from, double seconds) { return 4.0 + (from - 4.0) * std::exp(-speed * seconds); };
		const double afterFirst = eased(FocusDistance, 0.1);
		const double afterSecond = eased(afterFirst, 0.1);
		const double afterLongStep = eased(afterSecond, 1.0);

		const std::vector< Frame > frames{
			{0.0F, Sky, FocusDistance},
			{0.5F, Sky, FocusDistance},
			{0.6F, 4.0, afterFirst},
			{0.7F, 4.0, afterSecond},
			{5.0F, 4.0, afterLongStep},
			{5.1F, Sky, afterLongStep},
		};

		for ( size_t index = 0; index < frames.size(); ++index )
		{
			SCOPED_TRACE("frame " + std::to_string(index));

			ASSERT_NO_FATAL_FAILURE(this->setScene(image, frames[index].viewDepth));
			ASSERT_NE(this->draw(frames[index].time), nullptr);

			if ( index > 0 )
			{
				EXPECT_NEAR(this->effect().measuredFocusDistance(), frames[index - 1].focus, 1e-3 * frames[index - 1].focus);
			}
		}

		/* One more frame reads the last focus. */
		ASSERT_NE(this->draw(5.2F), nullptr);
		EXPECT_NEAR(this->effect().measuredFocusDistance(), frames.back().focus, 1e-3 * frames.back().focus);
	}
}
