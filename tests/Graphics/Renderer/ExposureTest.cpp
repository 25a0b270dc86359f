#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Graphics/Renderer.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		/* Scenes are only compared by identity here: a distinct address kept alive by its own owner. */
		std::shared_ptr< Scenes::Scene >
		sceneStandIn ()
		{
			auto owner = std::make_shared< uint64_t >(0);

			return {owner, reinterpret_cast< Scenes::Scene * >(owner.get())};
		}

		uint32_t
		flaggedFrames (Renderer::TemporalDiscontinuity & latch, const std::shared_ptr< Scenes::Scene > & scene, uint64_t epoch, uint32_t frames)
		{
			uint32_t flagged = 0;

			for ( uint32_t frame = 0; frame < frames; ++frame )
			{
				flagged += latch.latch(scene, epoch) ? 1 : 0;
			}

			return flagged;
		}
	}

	TEST(RendererExposureTest, AutomaticPreExposureMovesInWholeStopsPastOneStopOfDrift)
	{
		struct Step
		{
			float metered;
			float latched;
		};

		/* 7.9 is 0.98 stop above 4: kept; 8.2 is past the stop: 8; 2.1 is 1.93 stops below 8: 2. */
		const std::vector< Step > steps{{5.0F, 4.0F}, {7.9F, 4.0F}, {8.2F, 8.0F}, {6.0F, 8.0F}, {2.1F, 2.0F}, {0.3F, 0.25F}, {1000.0F, 1024.0F}};
		float quantized = 0.0F;

		for ( const auto & step : steps )
		{
			EXPECT_EQ(Renderer::quantizeAutoPreExposure(step.metered, quantized), step.latched) << step.metered;
			EXPECT_EQ(quantized, step.latched);
		}
	}

	TEST(RendererExposureTest, ADiscontinuityFlagsTwentyFiveFramesAndARequestRestartsTheWindow)
	{
		Renderer::TemporalDiscontinuity latch;
		const auto first = sceneStandIn();
		const auto second = sceneStandIn();

		/* The first scene: 25 frames, the first included, then none. */
		EXPECT_EQ(flaggedFrames(latch, first, 7, 40), 25U);
		EXPECT_FALSE(latch.flagged());

		/* A new epoch of the same scene. */
		EXPECT_EQ(flaggedFrames(latch, first, 8, 40), 25U);

		/* Another scene. */
		EXPECT_EQ(flaggedFrames(latch, second, 8, 40), 25U);

		/* A request in the middle of a window restarts it at 25. */
		EXPECT_EQ(flaggedFrames(latch, first, 8, 10), 10U);
		latch.request();
		EXPECT_EQ(flaggedFrames(latch, first, 8, 40), 25U);

		/* A request while nothing is flagged opens a window too. */
		latch.request();
		EXPECT_EQ(flaggedFrames(latch, first, 8, 40), 25U);

		/* No scene: nothing is flagged and the next scene starts over, even the same one. */
		EXPECT_FALSE(latch.latch(nullptr, 0));
		EXPECT_EQ(flaggedFrames(latch, first, 8, 40), 25U);
	}

	TEST(RendererExposureTest, AForgottenSceneAtTheSameAddressIsANewScene)
	{
		Renderer::TemporalDiscontinuity latch;
		auto scene = sceneStandIn();

		EXPECT_EQ(flaggedFrames(latch, scene, 1, 30), 25U);

		/* The scene died: whatever comes next is new, even with the same epoch. */
		scene.reset();
		scene = sceneStandIn();
		EXPECT_TRUE(latch.latch(scene, 1));
	}
}
