#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CameraEffectTesting.hpp"
#include "Graphics/Effects/Camera/MotionBlur.hpp"
#include "Settings.hpp"

/*
 * The camera's motion blur on lavapipe: a quad at 5 m moving sideways over a still background at 20 m is smeared along
 * its motion over v × shutter time / frame time pixels (half of it on each side of each edge), 64 at most; a frame
 * without a shutter, without a camera, or whose velocities stay under the dead zone comes back bit for bit.
 */

namespace Ovl::Graphics::Effects::Camera
{
	namespace
	{
		using namespace Testing;

		constexpr uint32_t Width{256};
		constexpr uint32_t Height{64};
		/* The quad: columns 64 to 191, rows 16 to 47. */
		constexpr uint32_t QuadLeft{64};
		constexpr uint32_t QuadRight{192};
		constexpr uint32_t QuadTop{16};
		constexpr uint32_t QuadBottom{48};

		[[nodiscard]]
		constexpr bool
		inQuad (uint32_t x, uint32_t y) noexcept
		{
			return x >= QuadLeft && x < QuadRight && y >= QuadTop && y < QuadBottom;
		}

		class MotionBlurTest : public CameraEffectTest
		{
			protected:

				MotionBlurTest () noexcept : CameraEffectTest{Width, Height} { }

				void
				releaseEffects () override
				{
					m_effect.reset();
					m_velocity.reset();
				}

				/** @brief The quad (white) over the background (black), its pixels moving that many pixels a frame to the right. */
				void
				setScene (double pixelsPerFrame)
				{
					auto color = uniformImage(Width, Height, {0.0F, 0.0F, 0.0F, 1.0F});
					auto velocity = uniformImage(Width, Height, {0.0F, 0.0F, 0.0F, 0.0F});
					std::vector< float > depth(static_cast< size_t >(Width) * Height, depthAt(20.0));
					/* NDC per frame: two units across the frame. */
					const auto ndc = static_cast< float >(pixelsPerFrame * 2.0 / Width);

					for ( uint32_t y = 0; y < Height; ++y )
					{
						for ( uint32_t x = 0; x < Width; ++x )
						{
							if ( inQuad(x, y) )
							{
								setTexel(color, x, y, {1.0F, 1.0F, 1.0F, 1.0F});
								setTexel(velocity, x, y, {ndc, 0.0F, 0.0F, 0.0F});
								depth[static_cast< size_t >(y) * Width + x] = depthAt(5.0);
							}
						}
					}

					this->setInputs(EffectInputImages{.color = color, .depth = depth, .normals = FloatImage{Width, Height, Base::PixelFactory::ChannelMode::RGBA}});

					m_velocity = std::make_unique< EffectInputs >(this->renderer(), EffectInputImages{.color = velocity, .depth = std::vector< float >(velocity.data().size() / 4, 1.0F), .normals = FloatImage{Width, Height, Base::PixelFactory::ChannelMode::RGBA}});
					ASSERT_TRUE(m_velocity->create(m_pool, m_offscreen->queue()));
				}

				/** @brief A frame context with the camera, the scene's inputs and that shutter time at 60 frames a second. */
				[[nodiscard]]
				FrameContext
				context (float shutterSpeed)
				{
					auto context = this->frameContext(true);
					context.depth = &m_inputs->depth();
					context.velocity = &m_velocity->color();
					context.viewReconstruction = this->viewReconstruction();
					context.shutterSpeed = shutterSpeed;
					context.deltaTime = 1.0F / 60.0F;
					context.time = 0.25F;

					return context;
				}

				/** @brief One frame: what execute() returned, read back. */
				[[nodiscard]]
				std::pair< const Vulkan::TextureInterface *, FloatImage >
				draw (const FrameContext & context)
				{
					if ( m_effect == nullptr )
					{
						m_effect = std::make_unique< MotionBlur >(this->renderer());
						EXPECT_TRUE(m_effect->create(Width, Height));
					}

					const auto * drawn = this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
						return m_effect->execute(commandBuffer, m_inputs->color(), context);
					});

					return {drawn, drawn != nullptr ? this->readFloats(*drawn) : FloatImage{}};
				}

				std::unique_ptr< MotionBlur > m_effect;
				std::unique_ptr< EffectInputs > m_velocity;
		};

		/** @brief The columns of a row within the window around the edge whose red differs from the input's (black or white). */
		[[nodiscard]]
		uint32_t
		changedAround (const FloatImage & image, uint32_t y, uint32_t edge, uint32_t window)
		{
			uint32_t changed = 0;

			for ( uint32_t x = edge - window; x < edge + window; ++x )
			{
				const float input = inQuad(x, y) ? 1.0F : 0.0F;

				if ( std::abs(image.data()[(static_cast< size_t >(y) * Width + x) * 4] - input) > 2e-4F )
				{
					++changed;
				}
			}

			return changed;
		}
	}

	TEST(MotionBlurDecisions, TheShutterAngleIsTheShutterOverTheFrameTimeAndTheTilesCoverTheFrame)
	{
		struct Case
		{
			const char * name;
			float shutterSpeed;
			float deltaTime;
			float angle;
		};

		const std::vector< Case > cases{
			{"1/60 s at 60 frames a second", 1.0F / 60.0F, 1.0F / 60.0F, 1.0F},
			{"a metered 1/1000 s", 0.001F, 1.0F / 60.0F, 0.06F},
			{"no camera", 0.0F, 1.0F / 60.0F, 0.0F},
			{"no frame time", 1.0F / 60.0F, 0.0F, 0.0F},
			{"a negative shutter", -0.01F, 1.0F / 60.0F, 0.0F},
			{"held at 128", 10.0F, 1.0F / 60.0F, 128.0F},
			{"a NaN shutter", std::nanf(""), 1.0F / 60.0F, 0.0F},
		};

		for ( const auto & [name, shutterSpeed, deltaTime, angle] : cases )
		{
			IndirectPostProcessEffect::FrameContext context;
			context.shutterSpeed = shutterSpeed;
			context.deltaTime = deltaTime;
			EXPECT_NEAR(MotionBlur::shutterAngle(context), angle, 1e-5F) << name;
		}

		const auto tiles = MotionBlur::tileCount(1920, 1080);
		EXPECT_EQ(tiles.width, 30U);
		EXPECT_EQ(tiles.height, 17U);
	}

	/*
	 * A white quad moving to the right over black, at the shipped sample count (24, fewer samples than pixels of smear in
	 * most cases): each edge's smear covers v × shutter / frame time pixels (64 at most), within a pixel, along the motion
	 * only: the rows above and below the quad and the middle of the quad, out of reach, keep their pixels.
	 */
	TEST_F(MotionBlurTest, AMovingQuadSmearsAlongItsMotionOverTheShutter)
	{
		struct Case
		{
			double pixelsPerFrame;
			float shutterSpeed;
			double smear;
		};

		const std::vector< Case > cases{
			{8.0, 1.0F / 60.0F, 8.0},
			{20.0, 1.0F / 120.0F, 10.0},
			{24.0, 1.0F / 60.0F, 24.0},
			{12.0, 1.0F / 30.0F, 24.0},
			{40.0, 1.0F / 60.0F, 40.0},
			{64.0, 1.0F / 60.0F, 64.0},
			{100.0, 1.0F / 60.0F, 64.0},
		};

		ASSERT_EQ(MotionBlur::Parameters{}.sampleCount, 24U);
		ASSERT_EQ(this->renderer().primaryServices().settings().getOrSetDefault< uint32_t >(MotionBlur::SampleCountKey, 24), 24U) << "the shipped sample count";

		for ( const auto & [pixelsPerFrame, shutterSpeed, smear] : cases )
		{
			SCOPED_TRACE(std::to_string(pixelsPerFrame) + " pixels a frame, shutter " + std::to_string(shutterSpeed));

			ASSERT_NO_FATAL_FAILURE(this->setScene(pixelsPerFrame));
			const auto [drawn, image] = this->draw(this->context(shutterSpeed));
			ASSERT_NE(drawn, nullptr);
			ASSERT_EQ(drawn, &m_effect->output());

			for ( const uint32_t y : {QuadTop + 2, (QuadTop + QuadBottom) / 2, QuadBottom - 2} )
			{
				EXPECT_NEAR(changedAround(image, y, QuadLeft, 40), smear, 1.0) << "the trailing edge, row " << y;
				EXPECT_NEAR(changedAround(image, y, QuadRight, 40), smear, 1.0) << "the leading edge, row " << y;
			}

			for ( const uint32_t y : {0U, QuadTop - 2, QuadBottom + 1, Height - 1} )
			{
				EXPECT_EQ(changedAround(image, y, QuadLeft, 40), 0U) << "row " << y;
			}

			EXPECT_EQ(changedAround(image, 32, 128, 30), 0U) << "the middle of the quad";
		}
	}

	/* Nothing to blur: the input comes back as it was, bit for bit. */
	TEST_F(MotionBlurTest, NoShutterNoCameraOrAVelocityUnderTheDeadZoneGivesTheInputBitForBit)
	{
		struct Case
		{
			const char * name;
			double pixelsPerFrame;
			float shutterSpeed;
		};

		for ( const auto & [name, pixelsPerFrame, shutterSpeed] : {Case{"a shutter of 0", 16.0, 0.0F}, Case{"no camera", 16.0, -1.0F}, Case{"under the dead zone", 0.2, 1.0F / 60.0F}} )
		{
			SCOPED_TRACE(name);

			ASSERT_NO_FATAL_FAILURE(this->setScene(pixelsPerFrame));
			auto context = this->context(std::max(shutterSpeed, 0.0F));

			if ( shutterSpeed < 0.0F )
			{
				/* The post-processor's frame without a camera: no camera, no shutter time. */
				context.camera = nullptr;
				context.shutterSpeed = 0.0F;
			}

			const auto [drawn, image] = this->draw(context);
			ASSERT_NE(drawn, nullptr);

			const auto & input = m_inputs->values().color;
			ASSERT_EQ(image.data().size(), input.data().size());
			EXPECT_EQ(std::memcmp(image.data().data(), input.data().data(), input.data().size() * sizeof(float)), 0);
		}
	}
}
