#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Graphics/Effects/Lighting/SSContactShadows.hpp"
#include "Graphics/PostProcessStack.hpp"
#include "SceneLitFrameTesting.hpp"
#include "Support/TraceCapture.hpp"

/*
 * The screen-space lighting effects in the renderer's frame: the lit plane of the frame tests, tone mapped, with the
 * effects on the scene's stack, captured through the renderer's screenshot.
 */

namespace Ovl::Scenes
{
	namespace
	{
		using Fixture = Tests::SceneLitFrameTesting::Fixture;

		class SceneScreenSpaceLightingFrameTest : public Fixture
		{
			protected:

				void
				TearDown () override
				{
					if ( this->renderer().device() != nullptr )
					{
						this->renderer().device()->waitIdle("SceneScreenSpaceLightingFrameTest");
					}

					m_shadows.reset();
					Fixture::TearDown();
				}

				/**
				 * @brief The plane under that light, tone mapped, with the contact shadows on the stack: the frame captured,
				 * then captured again with the effect disabled; whether the stack made the effect (and it drew).
				 */
				void
				compareWithAndWithoutContactShadows (const Tests::SceneLitFrameTesting::LitCase & light, bool made)
				{
					this->addLight(light);
					ASSERT_FALSE(this->HasFatalFailure());

					m_camera->autoExposure = false;
					m_camera->enableHDR(true);

					const Tests::TraceCapture traces;
					m_shadows = std::make_shared< Graphics::Effects::Lighting::SSContactShadows >(this->renderer());
					m_scene->requirePostProcessStack().addEffect(m_shadows);

					this->renderOneFrame();
					this->renderOneFrame();
					const auto with = this->capturedImage();
					ASSERT_FALSE(with.empty());
					EXPECT_EQ(m_shadows->isCreated(), made);
					/* A contribution once the effect has drawn in a frame. */
					EXPECT_EQ(m_shadows->combineContribution({}).isEmpty(), !made);

					m_shadows->enable(false);
					this->renderOneFrame();
					this->renderOneFrame();
					const auto without = this->capturedImage();

					ASSERT_EQ(with.size(), without.size());
					EXPECT_TRUE(with == without) << "the frame changed with the contact shadows";
					EXPECT_EQ(Tests::InstanceTesting::errorCount(traces), 0U);
				}

				std::shared_ptr< Graphics::Effects::Lighting::SSContactShadows > m_shadows;
		};
	}

	/*
	 * Under the sun the stack makes the contact shadows and they run, but an open plane seen from above, with the
	 * caster's shadow farther than their reach, takes none from itself: the frame is the frame without them, byte for
	 * byte. Under a bulb alone, without a directional light, they are never made and nothing changes either.
	 */
	TEST_F(SceneScreenSpaceLightingFrameTest, ContactShadowsLeaveAnOpenPlaneAsItWas)
	{
		OVALIS_REQUIRE_TOOL("convert");

		const auto & sun = Tests::SceneLitFrameTesting::LitCases[0];
		ASSERT_EQ(sun.type, Graphics::LightType::DirectionalLight);
		this->compareWithAndWithoutContactShadows(sun, true);
	}

	TEST_F(SceneScreenSpaceLightingFrameTest, ContactShadowsWithoutADirectionalLightAreNeverMade)
	{
		OVALIS_REQUIRE_TOOL("convert");

		const auto & bulb = Tests::SceneLitFrameTesting::LitCases[2];
		ASSERT_EQ(bulb.type, Graphics::LightType::PointLight);
		this->compareWithAndWithoutContactShadows(bulb, false);
	}
}
