#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Graphics/Effects/Lighting/SSGI.hpp"
#include "Graphics/PostProcessStack.hpp"
#include "Graphics/RenderableInstance/InstanceTesting.hpp"
#include "SceneLitFrameTesting.hpp"

/*
 * The screen-space indirect diffuse light in the frame a scene reaches, the lit frame's plane (tests/Scenes/
 * SceneLitFrameTesting.hpp) drawn by the renderer's internal path: filed on the scene's stack, the effect is created by
 * the selection, gets the geometry buffer and the frame's view block and runs every frame (its denoiser's history
 * becomes valid); a lone plane seen from above has nothing to bounce light from, so the presented frame is the plain
 * one; toggled frame after frame it stays silent.
 */

namespace Ovl::Scenes
{
	namespace
	{
		using SceneIndirectDiffuseFrameTest = Tests::SceneLitFrameTesting::Fixture;

		/** @brief How many colour bytes of the two frames differ by more than the tolerance. */
		[[nodiscard]]
		size_t
		differingBytes (const std::vector< uint8_t > & a, const std::vector< uint8_t > & b, int tolerance)
		{
			size_t differing = 0;

			for ( size_t index = 0; index < a.size() && index < b.size(); ++index )
			{
				differing += index % 4 != 3 && std::abs(static_cast< int >(a[index]) - static_cast< int >(b[index])) > tolerance ? 1 : 0;
			}

			return differing;
		}
	}

	TEST_F(SceneIndirectDiffuseFrameTest, TheEffectRunsInTheSceneFrameAndALonePlaneGathersNothing)
	{
		OVALIS_REQUIRE_TOOL("convert");

		const Tests::TraceCapture traces;

		const auto plain = this->plainLitFrame();
		ASSERT_EQ(plain.size(), static_cast< size_t >(m_width) * m_height * 4);

		auto effect = std::make_shared< Graphics::Effects::Lighting::SSGI >(this->renderer());
		m_scene->requirePostProcessStack().addEffect(effect);

		for ( int frame = 0; frame < 3; ++frame )
		{
			this->renderOneFrame();
		}

		EXPECT_TRUE(effect->isCreated());
		EXPECT_FALSE(effect->hasFailed());
		EXPECT_FALSE(effect->providesIndirectDiffuse()) << "without the bindless table the raster keeps its diffuse sky light";
		EXPECT_TRUE(effect->denoiser().isHistoryValid()) << "the effect did not run in the frame";

		const auto gathered = this->capturedImage();
		ASSERT_EQ(gathered.size(), plain.size());
		EXPECT_EQ(differingBytes(gathered, plain, 1), 0U);

		/* Toggled every frame: each enabled frame runs it again, the frame is the plain one throughout. */
		for ( int frame = 0; frame < 12; ++frame )
		{
			effect->enable(frame % 2 == 1);
			this->renderOneFrame();
		}

		EXPECT_EQ(differingBytes(this->capturedImage(), plain, 1), 0U);
		EXPECT_EQ(Tests::InstanceTesting::errorCount(traces), 0U);

		m_scene->requirePostProcessStack().removeEffect(effect);
		this->renderOneFrame();
	}
}
