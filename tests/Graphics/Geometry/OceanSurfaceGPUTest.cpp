#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

#include "Graphics/Geometry/OceanSurfaceResource.hpp"
#include "Graphics/Renderer.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/Queue.hpp"

/* The ocean on the device: its surface block, one wave update per frame after the frames that drew it, and a field
 * that runs on across the hour of the simulation clock. */

namespace Ovl::Graphics::Geometry
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;

		class OceanSurfaceGPUTest : public Tests::Offscreen::RendererTest
		{
			protected:

				OceanSurfaceGPUTest () noexcept : RendererTest{16, 16} { }

				/* A loaded ocean of the default parameters, created on the device, its updates counted. */
				std::shared_ptr< OceanSurfaceResource >
				makeOcean ()
				{
					auto ocean = std::make_shared< OceanSurfaceResource >(m_harness.resources(), "Sea");
					EXPECT_TRUE(ocean->load());

					if ( !ocean->isCreated() )
					{
						EXPECT_TRUE(ocean->createOnHardware(this->renderer().transferManager()));
					}

					ocean->setFFTSubmitter([this] (const Vulkan::CommandBuffer & commandBuffer) {
						++m_updates;

						return this->renderer().graphicsQueue()->submit(commandBuffer.handle());
					});

					return ocean;
				}

				/* One wave update at a clock time, waited for; the heights of the three cascades read back. */
				std::vector< float >
				heightsAt (OceanSurfaceResource & ocean, double seconds)
				{
					ocean.setSimulationClock([seconds] { return seconds; });
					EXPECT_TRUE(ocean.updateSurfaceVideoMemory({0.0F, 0.0F, 0.0F}, m_frame++));
					EXPECT_TRUE(this->renderer().graphicsQueue()->waitIdle());

					std::vector< float > displacement;
					std::vector< float > slopes;
					EXPECT_TRUE(ocean.waves()->readback(displacement, slopes));

					std::vector< float > heights;

					for ( size_t index = 1; index < displacement.size(); index += 4 )
					{
						heights.push_back(displacement[index]);
					}

					return heights;
				}

				static double
				rmsChange (const std::vector< float > & a, const std::vector< float > & b)
				{
					double sum = 0.0;

					for ( size_t index = 0; index < a.size(); ++index )
					{
						sum += (a[index] - b[index]) * (a[index] - b[index]);
					}

					return std::sqrt(sum / static_cast< double >(a.size()));
				}

				size_t m_updates{0};
				uint32_t m_frame{0};
		};
	}

	TEST_F(OceanSurfaceGPUTest, TheSurfaceBlockCarriesTheDefaultsAndTheSetAppearsWithTheFirstUpdate)
	{
		Tests::TraceCapture capture;
		const auto ocean = this->makeOcean();
		ASSERT_TRUE(ocean->isCreated());
		EXPECT_EQ(ocean->patchIndexCount(), 24576U);
		EXPECT_EQ(ocean->surfaceDescriptorSet(), nullptr) << "nothing may sample the waves before their first update";

		EXPECT_TRUE(ocean->createOnHardware(this->renderer().transferManager()));
		EXPECT_EQ(capture.count(Base::Severity::Warning, OceanSurfaceResource::TracerTag, "The ocean is already in video memory !"), 1U);

		ASSERT_TRUE(ocean->updateSurfaceVideoMemory({0.0F, 0.0F, 0.0F}, 0));
		ASSERT_TRUE(this->renderer().graphicsQueue()->waitIdle());
		EXPECT_NE(ocean->surfaceDescriptorSet(), nullptr);

		/* grid, level, cascades, texture coordinates, then the ranges 48 … 3072 m and the unbounded last level. */
		const auto block = ocean->surfaceBlock();
		EXPECT_EQ((std::vector< float >{block.begin(), block.begin() + 16}), (std::vector< float >{0.5F, 0.0F, 8.0F, 64.0F, 0.0F, 0.0F, 0.0F, 0.0F, 512.0F, 64.0F, 8.0F, 3.0F, 0.125F, 0.125F, 0.0F, 0.0F}));

		for ( uint32_t level = 0; level < 7; ++level )
		{
			EXPECT_EQ(block[18 + level * 4], 48.0F * static_cast< float >(1U << level)) << level;
		}

		EXPECT_EQ(block[18 + 7 * 4], std::numeric_limits< float >::max());
		EXPECT_EQ(m_updates, 1U);

		ocean->destroyFromHardware(false);
		EXPECT_FALSE(ocean->isCreated());
		EXPECT_EQ(ocean->surfaceDescriptorSet(), nullptr);
		EXPECT_EQ(ocean->waves(), nullptr);
	}

	TEST_F(OceanSurfaceGPUTest, OverSixtyFramesTheWavesRunOncePerFrameAfterTheFirstDrawnOne)
	{
		const auto ocean = this->makeOcean();
		const Vector3 camera{0.0F, 10.0F, 0.0F};
		constexpr uint64_t FirstDrawn{20};
		const uint64_t start = this->renderer().frameCounter();

		for ( uint64_t frame = start + 1; frame <= start + 60; ++frame )
		{
			this->renderer().countFrame();
			this->renderer().refreshSurfaceGeometries(camera);
			ASSERT_TRUE(this->renderer().graphicsQueue()->waitIdle());

			/* Updated in the frame after each drawn one: none before the first draw. */
			const uint64_t expected = frame > start + FirstDrawn ? frame - (start + FirstDrawn) : 0;
			ASSERT_EQ(m_updates, expected) << "frame " << frame - start;

			if ( frame >= start + FirstDrawn )
			{
				ocean->markSurfaceDrawn(this->renderer().frameCounter());
			}
		}
	}

	TEST_F(OceanSurfaceGPUTest, TheFieldRunsOnAcrossTheHourOfTheSimulationClock)
	{
		const auto ocean = this->makeOcean();

		const auto beforeTheHour = this->heightsAt(*ocean, 3599.9);
		const auto afterTheHour = this->heightsAt(*ocean, 3600.1);
		const auto at10 = this->heightsAt(*ocean, 10.0);
		const auto at10_2 = this->heightsAt(*ocean, 10.2);

		const double ordinary = rmsChange(at10, at10_2);
		EXPECT_GT(ordinary, 0.0);
		EXPECT_LE(rmsChange(beforeTheHour, afterTheHour), 1.1 * ordinary);

		/* Two hours and ten seconds: the field of ten seconds. */
		EXPECT_LT(rmsChange(this->heightsAt(*ocean, 7210.0), at10), 0.01 * ordinary);
	}
}
