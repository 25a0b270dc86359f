#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Scenes/Component/CelestialClock.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/SceneTesting.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
using Scenes::Node;
using Scenes::SkyState;
using Scenes::Component::CelestialClock;

namespace
{
	/** @brief A valid sky told apart by its sun's elevation and illuminance. */
	[[nodiscard]]
	SkyState
	skyAt (float elevation)
	{
		SkyState state;
		state.valid = true;
		state.sunElevation = elevation;
		state.sunIlluminance = elevation * 1000.0F;
		state.moonCount = 1;
		state.moons[0].illuminatedFraction = 0.5F;

		return state;
	}

	class SceneSkyStateTest : public testing::Test
	{
		protected:

			/** @brief A clock linked on a new node: the scene takes it from the node's notification. */
			std::shared_ptr< CelestialClock >
			linkClock (const std::string & nodeName, const std::string & name)
			{
				const auto node = m_scene.root()->createChild(nodeName);
				auto clock = std::make_shared< CelestialClock >(name, *node);
				EXPECT_TRUE(node->linkComponent(clock));

				return clock;
			}

			/** @brief The sky the renderer gets for the slot it draws. */
			[[nodiscard]]
			SkyState
			skyDrawn () const
			{
				return m_scene.skyStateForRendering(m_scene.renderReadSlot());
			}

			void
			frame ()
			{
				m_scene.beginRenderFrame();
				m_scene.endRenderFrame();
			}

			Tests::TraceCapture m_traces;
			Scenes::Scene m_scene{Tests::makeScene("Sky", 100.0F)};
	};
}

TEST_F(SceneSkyStateTest, WithoutAClockEverySlotGivesTheDefaultState)
{
	m_scene.publishStateForRendering();
	this->frame();

	for ( uint32_t slot = 0; slot < Scenes::RenderStateSlotCount; ++slot )
	{
		EXPECT_EQ(m_scene.skyStateForRendering(slot), SkyState{}) << "slot " << slot;
	}

	EXPECT_FALSE(SkyState{}.valid);
}

TEST_F(SceneSkyStateTest, TheClocksSkyReachesTheReaderOnlyThroughTheHandOff)
{
	const auto clock = this->linkClock("SunPivot", "SunClock");

	clock->setSkyState(skyAt(10.0F));
	EXPECT_EQ(this->skyDrawn(), SkyState{}) << "applied, not yet published";

	/* Published into the logics thread's slot: the frame still drawing keeps its own slot's sky. */
	m_scene.publishStateForRendering();
	EXPECT_EQ(this->skyDrawn(), SkyState{});

	this->frame();
	EXPECT_EQ(this->skyDrawn(), skyAt(10.0F));

	/* The next sky is written into another slot while the reader holds this one. */
	clock->setSkyState(skyAt(20.0F));
	m_scene.publishStateForRendering();
	EXPECT_EQ(this->skyDrawn(), skyAt(10.0F));

	this->frame();
	EXPECT_EQ(this->skyDrawn(), skyAt(20.0F));

	/* No new publication: the next frame draws the same slot and the same sky. */
	clock->setSkyState(skyAt(30.0F));
	this->frame();
	EXPECT_EQ(this->skyDrawn(), skyAt(20.0F));
}

TEST_F(SceneSkyStateTest, TheLastClockLinkedIsTheScenesAndADepartureForgetsOnlyItself)
{
	const auto first = this->linkClock("FirstPivot", "FirstClock");
	const auto second = this->linkClock("SecondPivot", "SecondClock");
	first->setSkyState(skyAt(1.0F));
	second->setSkyState(skyAt(2.0F));
	m_scene.publishStateForRendering();
	this->frame();
	EXPECT_EQ(this->skyDrawn(), skyAt(2.0F)) << "the second replaced the first";

	/* The first one leaving does not take the second with it. */
	ASSERT_TRUE(m_scene.findNode("FirstPivot")->removeComponent("FirstClock"));
	EXPECT_EQ(this->skyDrawn(), skyAt(2.0F));

	/* The scene's own clock leaving: the default sky, even for the slot it had published. */
	ASSERT_TRUE(m_scene.findNode("SecondPivot")->removeComponent("SecondClock"));
	EXPECT_EQ(this->skyDrawn(), SkyState{});

	/* A destroyed clock is gone too: the scene holds it weakly. */
	{
		const auto node = m_scene.root()->createChild("ThirdPivot");
		auto third = std::make_shared< CelestialClock >("ThirdClock", *node);
		ASSERT_TRUE(node->linkComponent(third));
		third->setSkyState(skyAt(3.0F));
		m_scene.publishStateForRendering();
		this->frame();
		ASSERT_EQ(this->skyDrawn(), skyAt(3.0F));
		third.reset();
		ASSERT_TRUE(m_scene.root()->destroyChild("ThirdPivot"));
	}

	EXPECT_EQ(this->skyDrawn(), SkyState{});
}

TEST_F(SceneSkyStateTest, TheClockCountsCyclesOnlyWhileRunning)
{
	const auto clock = this->linkClock("Pivot", "Clock");
	EXPECT_FALSE(clock->isRunning());

	m_scene.processLogics(1, false);
	EXPECT_EQ(clock->cycleCount(), 0U);

	clock->setRunning(true);
	m_scene.processLogics(2, false);
	m_scene.processLogics(3, false);
	EXPECT_EQ(clock->cycleCount(), 2U);

	clock->setRunning(false);
	m_scene.processLogics(4, false);
	EXPECT_EQ(clock->cycleCount(), 2U);
}

TEST(CelestialClockDeathTest, ASlotPastTheThreeIsAContractViolation)
{
	Scenes::Scene scene{Tests::makeScene("SkyDeath", 100.0F)};
	const auto node = scene.root()->createChild("Pivot");
	CelestialClock clock{"Clock", *node};

	EXPECT_DEATH(clock.publishStateForRendering(Scenes::RenderStateSlotCount), "publishes its sky into one of the three render-state slots");
	EXPECT_DEATH(static_cast< void >(clock.publishedSkyState(Scenes::RenderStateSlotCount)), "read from one of the three render-state slots");
}
