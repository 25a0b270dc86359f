#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/FramebufferPrecisions.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "SceneFrameTesting.hpp"
#include "Settings.hpp"

/*
 * "Core/Video/Framebuffer/Samples" in the renderer's frame, on a window-less 48 x 48 swap chain over lavapipe
 * (validation on). An unlit cube of one colour on the clear colour, drawn straight into the window: each pixel holds
 * the colour times the share of its samples the test finds inside the cube's projected triangles, at the standard
 * sample positions of Vulkan (one sample at the pixel's centre, or the four of the 4x pattern), within 2/255. Asked for
 * four samples, a frame that is post-processed (an HDR camera) says once that it is drawn single-sampled.
 */

namespace Ovl::Scenes
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;
		using Matrix4 = Base::Math::Matrix< 4, float >;
		using Frame = Base::Math::CartesianFrame< float >;
		using SamplePosition = std::array< float, 2 >;

		constexpr uint32_t FrameSize{48};
		constexpr std::array< float, 4 > CubeColour{0.9F, 0.6F, 0.3F, 1.0F};

		/* A sample inside a triangle by this much less than a pixel from an edge may go either way on the GPU. */
		constexpr float TieReach{1.0e-3F};

		/* Vulkan's standard sample locations (VkPhysicalDeviceLimits::standardSampleLocations). */
		const std::vector< SamplePosition > OneSample{{0.5F, 0.5F}};
		const std::vector< SamplePosition > FourSamples{{0.375F, 0.125F}, {0.875F, 0.375F}, {0.125F, 0.625F}, {0.625F, 0.875F}};

		/** @brief Per pixel, how many samples the triangles cover; -1 where a sample is too near an edge to tell. */
		std::vector< int >
		coveredSamples (const std::vector< Tests::Offscreen::ClipTriangle > & triangles, const std::vector< SamplePosition > & samples)
		{
			std::vector< int > counts(static_cast< size_t >(FrameSize) * FrameSize, 0);

			/* The edge function in pixels: the triangle's corners in pixel coordinates, y down as the rows go. */
			const auto toPixels = [] (const std::array< float, 2 > & clip) {
				return std::array< float, 2 >{(clip[0] + 1.0F) * 0.5F * FrameSize, (clip[1] + 1.0F) * 0.5F * FrameSize};
			};
			const auto distance = [] (const std::array< float, 2 > & a, const std::array< float, 2 > & b, float x, float y) {
				const float length = std::hypot(b[0] - a[0], b[1] - a[1]);

				return length > 0.0F ? ((b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0])) / length : 0.0F;
			};

			for ( uint32_t row = 0; row < FrameSize; ++row )
			{
				for ( uint32_t column = 0; column < FrameSize; ++column )
				{
					auto & count = counts[static_cast< size_t >(row) * FrameSize + column];

					for ( const auto & sample : samples )
					{
						const float x = static_cast< float >(column) + sample[0];
						const float y = static_cast< float >(row) + sample[1];
						bool inside = false;
						bool tie = false;

						for ( const auto & triangle : triangles )
						{
							const std::array< std::array< float, 2 >, 3 > corners{toPixels(triangle[0]), toPixels(triangle[1]), toPixels(triangle[2])};
							const std::array< float, 3 > edges{distance(corners[0], corners[1], x, y), distance(corners[1], corners[2], x, y), distance(corners[2], corners[0], x, y)};
							const bool positive = std::ranges::all_of(edges, [] (float e) { return e >= -TieReach; });
							const bool negative = std::ranges::all_of(edges, [] (float e) { return e <= TieReach; });

							if ( positive || negative )
							{
								inside = true;
								tie = tie || std::ranges::any_of(edges, [] (float e) { return std::abs(e) < TieReach; });
							}
						}

						if ( tie && count >= 0 )
						{
							count = -1;
						}
						else if ( inside && count >= 0 )
						{
							++count;
						}
					}
				}
			}

			return counts;
		}

		/* One case: the samples asked for in the settings, and where the frame's samples lie. */
		struct Case
		{
			const char * name;
			uint32_t asked;
			const std::vector< SamplePosition > * positions;
		};

		[[maybe_unused]]
		void
		PrintTo (const Case & row, std::ostream * stream)
		{
			*stream << row.name;
		}

		const std::array< Case, 2 > Cases{{
			{"OneSample", 1, &OneSample},
			{"FourSamples", 4, &FourSamples},
		}};

		/* The frame with the case's sample count asked for at start-up. */
		class SceneMultisampledFrameTest : public Tests::SceneFrameTesting::Fixture, public ::testing::WithParamInterface< Case >
		{
			protected:

				SceneMultisampledFrameTest () : Fixture{FrameSize, "Edges", 100.0F} { }

				void
				configure (Settings & settings) override
				{
					settings.set< uint32_t >(VideoFramebufferSamplesKey, GetParam().asked);
				}

				/** @brief The unlit cube of one colour at the origin, seen along -Z from above and aside (slanted silhouette edges). */
				void
				showCube ()
				{
					const auto cube = this->mesh("EdgeCube", this->cube("EdgeCubeGeometry"), this->solid("EdgeSolid", CubeColour));
					const auto entity = m_scene->createStaticEntity("Cube", Frame{});
					ASSERT_NE(entity, nullptr);
					ASSERT_NE(entity->componentBuilder< Component::Visual >("Look").build(cube, Graphics::RenderableInstance::Lighting::Disabled), nullptr);
					m_entities.push_back(entity);

					/* Looking at the origin: the camera looks against its backward axis, its up square to it. */
					const Vector3 eye{0.9F, 0.8F, 3.0F};
					const auto backward = eye.normalized();
					const auto up = (Vector3{0.0F, 1.0F, 0.0F} - backward * backward[1]).normalized();
					m_camera->move(Frame{eye, up, backward});
				}

				/** @brief The cube's triangles through the frame's matrices. */
				[[nodiscard]]
				std::vector< Tests::Offscreen::ClipTriangle >
				projectedCube ()
				{
					const auto & view = this->renderer().swapChain()->viewMatrices();
					const auto slot = m_scene->renderReadSlot();
					const Matrix4 transform = view.projectionMatrix(slot) * view.viewMatrix(slot, false, 0);

					return Tests::InstanceTesting::project(Tests::InstanceTesting::cubeTriangles(0.5F), transform);
				}
		};

		/* Four samples asked for, and a frame that is post-processed. */
		class SceneMultisampledInternalPathTest : public Tests::SceneFrameTesting::Fixture
		{
			protected:

				SceneMultisampledInternalPathTest () : Fixture{FrameSize, "Edges", 100.0F} { }

				void
				configure (Settings & settings) override
				{
					settings.set< uint32_t >(VideoFramebufferSamplesKey, 4);
				}
		};
	}

	TEST_P(SceneMultisampledFrameTest, EachEdgePixelHoldsTheShareOfItsSamplesTheCubeCovers)
	{
		const auto & row = GetParam();

		ASSERT_EQ(this->renderer().swapChain()->precisions().samples(), row.asked) << "lavapipe multisamples 4x";

		this->showCube();
		ASSERT_FALSE(this->HasFatalFailure());
		this->renderOneFrame();
		this->renderOneFrame();
		ASSERT_EQ(this->renderer().sceneRenderTarget(), nullptr) << "drawn straight into the window";

		const auto counts = coveredSamples(this->projectedCube(), *row.positions);
		const auto image = this->presentedImage();
		ASSERT_EQ(image.size(), static_cast< size_t >(FrameSize) * FrameSize * 4);

		const auto sampleCount = static_cast< float >(row.positions->size());
		size_t compared = 0;
		size_t partial = 0;
		size_t mismatches = 0;
		std::string firstMismatch;

		for ( size_t index = 0; index < counts.size(); ++index )
		{
			if ( counts[index] < 0 )
			{
				continue;
			}

			++compared;
			const float share = static_cast< float >(counts[index]) / sampleCount;
			partial += share > 0.0F && share < 1.0F ? 1 : 0;

			for ( size_t channel = 0; channel < 3; ++channel )
			{
				const float expected = CubeColour[channel] * share * 255.0F;

				if ( std::abs(static_cast< float >(image[index * 4 + channel]) - expected) > 2.0F && mismatches++ == 0 )
				{
					firstMismatch = "pixel (" + std::to_string(index % FrameSize) + ", " + std::to_string(index / FrameSize) + ") channel " + std::to_string(channel) + ": " + std::to_string(image[index * 4 + channel]) + ", expected " + std::to_string(expected) + " (" + std::to_string(counts[index]) + " samples covered)";
				}
			}
		}

		EXPECT_GT(compared, counts.size() * 9 / 10);
		EXPECT_EQ(mismatches, 0U) << firstMismatch;

		if ( row.asked > 1 )
		{
			EXPECT_GT(partial, 20U) << "the silhouette's pixels are partly covered";
		}

		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	INSTANTIATE_TEST_SUITE_P(Samples, SceneMultisampledFrameTest, ::testing::ValuesIn(Cases), [] (const ::testing::TestParamInfo< Case > & parameter) {
		return std::string{parameter.param.name};
	});

	TEST_F(SceneMultisampledInternalPathTest, APostProcessedFrameSaysOnceThatItIsNotMultisampled)
	{
		ASSERT_EQ(this->renderer().swapChain()->precisions().samples(), 4U);

		const auto cube = this->mesh("EdgeCube", this->cube("EdgeCubeGeometry"), this->solid("EdgeSolid", CubeColour));
		const auto entity = m_scene->createStaticEntity("Cube", Frame{});
		ASSERT_NE(entity, nullptr);
		ASSERT_NE(entity->componentBuilder< Component::Visual >("Look").build(cube, Graphics::RenderableInstance::Lighting::Disabled), nullptr);
		m_entities.push_back(entity);
		m_camera->move(Frame{Vector3{0.0F, 0.5F, 3.0F}});

		const std::string told{"'Core/Video/Framebuffer/Samples' asks for 4 samples, which only frames drawn straight into the window get: this scene is post-processed"};

		this->renderOneFrame();
		const auto toldCount = [this, &told] { return m_traces.countStarting(Base::Severity::Warning, Graphics::Renderer::TracerTag, told); };
		EXPECT_EQ(toldCount(), 0U) << "a frame drawn straight into the window says nothing";

		m_camera->enableHDR(true);

		for ( uint32_t frame = 0; frame < 3; ++frame )
		{
			this->renderOneFrame();
		}

		ASSERT_NE(this->renderer().sceneRenderTarget(), nullptr) << "the HDR camera takes the internal path";
		EXPECT_EQ(toldCount(), 1U);

		/* Leaving the internal path and coming back says nothing more. */
		m_camera->enableHDR(false);
		this->renderOneFrame();
		this->renderOneFrame();
		m_camera->enableHDR(true);
		this->renderOneFrame();
		this->renderOneFrame();
		EXPECT_EQ(toldCount(), 1U);
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}
}
