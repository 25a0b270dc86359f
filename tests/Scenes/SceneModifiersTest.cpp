#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Scenes/Component/DirectionalPushModifier.hpp"
#include "Scenes/Component/ParticlesEmitter.hpp"
#include "Scenes/Component/SphericalPushModifier.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/SceneTesting.hpp"

using namespace Ovl;
using Scenes::AbstractEntity;
using Scenes::Node;
using Scenes::Component::AbstractModifier;
using Scenes::Component::DirectionalPushModifier;
using Scenes::Component::ParticlesEmitter;
using Scenes::Component::SphericalPushModifier;
using Frame = Node::Frame;
using Vector3 = Node::Vector3;

namespace
{
	constexpr float Dt{1.0F / 60.0F};
	constexpr float Mass{2.0F};

	void
	expectVector (const Vector3 & actual, const Vector3 & expected, float tolerance, const std::string & label)
	{
		for ( size_t axis = 0; axis < 3; ++axis )
		{
			EXPECT_NEAR(actual[axis], expected[axis], tolerance) << label << " axis " << axis;
		}
	}

	/* Bodies of 2 kg without drag or gravity under the root: one cycle changes their velocity by the pushes alone. */
	class SceneModifiersTest : public testing::Test
	{
		protected:

			std::shared_ptr< Node >
			body (const std::string & name, const Vector3 & position)
			{
				auto node = m_scene.root()->createChild(name, Frame{position}, 0);
				auto mass = std::make_shared< Tests::ComponentDouble >("Mass", *node);
				EXPECT_TRUE(mass->bodyPhysicalProperties().setProperties(Mass, 0.1F, 0.0F, 0.0F, 0.5F, 0.5F));
				/* A 20 cm box: the pass moves the bodies after every push was taken, none of them moving on its own. */
				mass->setLocalBox({Vector3::fill(0.1F), Vector3::fill(-0.1F)});
				EXPECT_TRUE(node->linkComponent(mass));
				node->setFreeFlyMode(true);

				return node;
			}

			template< typename modifier_t >
			std::shared_ptr< modifier_t >
			push (AbstractEntity & entity, const std::string & name, float magnitude)
			{
				auto modifier = std::make_shared< modifier_t >(name, entity);
				modifier->setMagnitude(magnitude);
				EXPECT_TRUE(entity.linkComponent(modifier));

				return modifier;
			}

			void
			runCycles (uint64_t count)
			{
				for ( uint64_t index = 0; index < count; ++index )
				{
					m_scene.processLogics(++m_engineCycle, true);
				}
			}

			Scenes::Scene m_scene{Tests::makeScene("Pushed")};
			uint64_t m_engineCycle{0};
	};
}

TEST_F(SceneModifiersTest, EachNodeTakesThePushesOfTheLiveModifiersOfOtherEntities)
{
	const auto fan = this->body("Fan", {0.0F, 0.0F, 0.0F});
	const auto crate = this->body("Crate", {5.0F, 0.0F, 0.0F});
	const auto ghost = this->body("Ghost", {0.0F, 0.0F, 5.0F});
	ghost->enableFlag(AbstractEntity::PhysicsExcluded);
	const auto pylon = m_scene.createStaticEntity("Pylon", Frame{Vector3{5.0F, 4.0F, 0.0F}});
	ASSERT_NE(pylon, nullptr);

	this->push< SphericalPushModifier >(*fan, "Blast", 12.0F);
	this->push< DirectionalPushModifier >(*fan, "Wind", 6.0F)->setCustomDirection({0.0F, 0.0F, -1.0F});
	this->push< DirectionalPushModifier >(*crate, "Calm", 100.0F)->enable(false);
	/* A static entity's modifier pushes the nodes too. */
	this->push< SphericalPushModifier >(*pylon, "Mast", 4.0F);
	ASSERT_EQ(m_scene.modifiers().size(), 4U);

	this->runCycles(1);

	/* F / m × dt per push; the fan's own pushes and the disabled one give nothing, an excluded body takes none. */
	const Vector3 fromPylon = Vector3{-5.0F, -4.0F, 0.0F}.normalized() * 4.0F;

	struct Case
	{
		const char * name;
		std::shared_ptr< Node > node;
		Vector3 velocity;
	};

	const std::vector< Case > cases{
		{"the fan, pushed by the pylon alone", fan, fromPylon * (Dt / Mass)},
		{"the crate, blown by the fan and pushed down by the pylon", crate, Vector3{12.0F, -4.0F, -6.0F} * (Dt / Mass)},
		{"the ghost, out of physics", ghost, Vector3{}},
	};

	for ( const auto & [name, node, velocity] : cases )
	{
		expectVector(node->linearVelocity(), velocity, 1e-6F, name);
	}
}

TEST_F(SceneModifiersTest, AModifierPushesFromItsLinkUntilItsEntityLetsItGo)
{
	const auto fan = this->body("Fan", {0.0F, 0.0F, 0.0F});
	const auto crate = this->body("Crate", {3.0F, 0.0F, 0.0F});

	const auto blast = this->push< SphericalPushModifier >(*fan, "Blast", 6.0F);
	const auto wind = this->push< DirectionalPushModifier >(*fan, "Wind", 6.0F);
	wind->setCustomDirection({0.0F, 1.0F, 0.0F});

	const auto listed = m_scene.modifiers();
	ASSERT_EQ(listed.size(), 2U);
	EXPECT_NE(std::find(listed.begin(), listed.end(), blast), listed.end());
	EXPECT_NE(std::find(listed.begin(), listed.end(), wind), listed.end());

	this->runCycles(1);
	expectVector(crate->linearVelocity(), Vector3{6.0F, 6.0F, 0.0F} * (Dt / Mass), 1e-6F, "both");

	/* Unlinked, the blast leaves the scene's set although the test still holds it. */
	ASSERT_TRUE(fan->removeComponent("Blast"));
	ASSERT_EQ(m_scene.modifiers().size(), 1U);
	EXPECT_EQ(m_scene.modifiers().front(), wind);

	this->runCycles(1);
	expectVector(crate->linearVelocity(), Vector3{6.0F, 12.0F, 0.0F} * (Dt / Mass), 1e-6F, "the wind alone");

	/* The fan destroyed, its wind leaves with its components. */
	ASSERT_TRUE(m_scene.root()->destroyChild("Fan"));
	EXPECT_TRUE(m_scene.modifiers().empty());

	this->runCycles(1);
	expectVector(crate->linearVelocity(), Vector3{6.0F, 12.0F, 0.0F} * (Dt / Mass), 1e-6F, "none");
}

TEST_F(SceneModifiersTest, TheModifiersOfADiscardedNodeGoWithItAtTheTrim)
{
	const auto crate = this->body("Crate", {3.0F, 0.0F, 0.0F});
	std::weak_ptr< AbstractModifier > blast;

	{
		const auto fan = this->body("Fan", {0.0F, 0.0F, 0.0F});
		blast = this->push< SphericalPushModifier >(*fan, "Blast", 6.0F);
		fan->discard();
	}

	/* Still registered in the cycle that trims it: it pushes once, then nothing holds it. */
	this->runCycles(1);
	EXPECT_TRUE(blast.expired());
	EXPECT_TRUE(m_scene.modifiers().empty());
	EXPECT_EQ(m_scene.findNode("Fan"), nullptr);

	const auto afterTrim = crate->linearVelocity();
	this->runCycles(1);
	expectVector(crate->linearVelocity(), afterTrim, 0.0F, "after the trim");
}

TEST_F(SceneModifiersTest, TheSceneCyclePushesTheParticlesByEveryModifierTheirOwnEntitysIncluded)
{
	/* A still fountain: its node neither falls nor is pushed, so its one particle is born where it stands. */
	const Vector3 source{1.0F, 2.0F, 3.0F};
	const auto fountain = m_scene.root()->createChild("Fountain", Frame{source}, 0);
	fountain->setMovable(false);
	const auto sparks = std::make_shared< ParticlesEmitter >("Sparks", *fountain, 4);
	ASSERT_TRUE(sparks->bodyPhysicalProperties().setProperties(Mass, 0.1F, 0.0F, 0.0F, 0.5F, 0.5F));
	ASSERT_TRUE(fountain->linkComponent(sparks));
	sparks->setParticleLifetime(100);

	const auto fan = m_scene.root()->createChild("Fan", Frame{Vector3{-40.0F, 0.0F, 0.0F}}, 0);
	this->push< DirectionalPushModifier >(*fan, "Wind", 6.0F)->setCustomDirection({0.0F, 0.0F, -1.0F});
	this->push< DirectionalPushModifier >(*fountain, "Breeze", 2.0F)->setCustomDirection({1.0F, 0.0F, 0.0F});

	sparks->start(1);
	this->runCycles(1);
	ASSERT_EQ(sparks->liveParticleCount(), 1U);

	/* F / m each cycle: after k cycles the way gone is (F / m) dt² k (k + 1) / 2 along each push. */
	constexpr float Cycles{30.0F};
	this->runCycles(static_cast< uint64_t >(Cycles));
	ASSERT_EQ(sparks->liveParticleCount(), 1U);

	const float way = Dt * Dt * Cycles * (Cycles + 1.0F) / 2.0F;
	const auto position = sparks->liveParticleFrames()[0].position();
	EXPECT_NEAR(position[0] - source[0], 2.0F / Mass * way, 1e-4F);
	EXPECT_NEAR(position[2] - source[2], -6.0F / Mass * way, 1e-4F);
	/* The scene's gravity pulls them down beside the pushes. */
	EXPECT_LT(position[1], source[1] - 0.1F);
}
