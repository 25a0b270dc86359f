#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/SceneTesting.hpp"

using namespace Ovl;
using Scenes::StaticEntity;
using Base::Math::TransformSpace;
using Box = Base::Math::Space3D::AACuboid< float >;
using Frame = StaticEntity::Frame;
using Vector3 = StaticEntity::Vector3;

/*
 * A static entity whose components have no work of their own sleeps: the scene runs its logic and publishes it only
 * after it changed, and its render-state slots keep what it last published. The probe is a component double without
 * cycle work that counts the logic steps its entity runs.
 */

namespace
{
	constexpr uint64_t IdleCycles{100};

	class SceneSleepingEntitiesTest : public testing::Test
	{
		protected:

			/** @brief A static entity at a position with a sleeping probe drawing a unit box. */
			[[nodiscard]]
			std::shared_ptr< StaticEntity >
			probedEntity (const std::string & name, const Vector3 & position)
			{
				auto entity = m_scene.createStaticEntity(name, Frame{position});
				auto probe = std::make_shared< Tests::ComponentDouble >("Probe", *entity);
				probe->cycleWork = false;
				probe->draws(Box{Vector3::fill(0.5F), Vector3::fill(-0.5F)});
				EXPECT_TRUE(entity->linkComponent(probe));
				m_probes.push_back(probe);

				return entity;
			}

			/** @brief Cycles as the logics thread makes them: the logic, then the publication. */
			void
			runCycles (uint64_t count)
			{
				for ( uint64_t index = 0; index < count; ++index )
				{
					m_scene.processLogics(++m_engineCycle, true);
					m_scene.publishStateForRendering();
				}
			}

			/** @brief Publications ('P') and render frames ('F') in the order of a script. */
			void
			play (const std::string & script)
			{
				for ( const char step : script )
				{
					if ( step == 'P' )
					{
						this->runCycles(1);
					}
					else
					{
						m_scene.beginRenderFrame();
						m_scene.endRenderFrame();
					}
				}
			}

			Scenes::Scene m_scene{Tests::makeScene("Sleeping", 1000.0F)};
			std::vector< std::shared_ptr< Tests::ComponentDouble > > m_probes;
			uint64_t m_engineCycle{0};
	};

	struct ChangeCase
	{
		const char * name;
		std::function< void (StaticEntity &) > change;
	};
}

TEST_F(SceneSleepingEntitiesTest, AnEntityThatDidNotChangeIsNotRunAndEachChangeRunsItOnce)
{
	const std::vector< ChangeCase > cases{
		{"a move", [] (StaticEntity & entity) { entity.setPosition({3, 0, 0}, TransformSpace::World); }},
		{"a frame replaced", [] (StaticEntity & entity) { entity.setLocalCoordinates(Frame{Vector3{0, 3, 0}}); }},
		{"a frame changed in place", [] (StaticEntity & entity) { entity.localCoordinates().setPosition({0, 0, 3}); }},
		{"a component linked", [] (StaticEntity & entity) {
			const auto late = std::make_shared< Tests::ComponentDouble >("Late", entity);
			late->cycleWork = false;
			EXPECT_TRUE(entity.linkComponent(late));
		}},
		{"a component's new bounds", [] (StaticEntity & entity) {
			const auto probe = std::dynamic_pointer_cast< Tests::ComponentDouble >(entity.getComponent("Probe"));
			probe->setRenderBox(Box{Vector3::fill(2.0F), Vector3::fill(-2.0F)});
			probe->notify(Scenes::Component::Abstract::ComponentBoundsModified);
		}},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);

		const auto entity = this->probedEntity(testCase.name, {});
		const auto probe = m_probes.back();

		/* Created and given a component: it runs once, then sleeps. */
		this->runCycles(IdleCycles);
		EXPECT_EQ(probe->logicsCalls.load(), 1);
		EXPECT_EQ(m_scene.awakeStaticEntityCount(), 0U);

		testCase.change(*entity);
		EXPECT_EQ(m_scene.awakeStaticEntityCount(), 1U);

		this->runCycles(IdleCycles);
		EXPECT_EQ(probe->logicsCalls.load(), 2) << "one run for the change, none for the idle cycles after it";
		EXPECT_EQ(m_scene.awakeStaticEntityCount(), 0U);

		ASSERT_TRUE(m_scene.removeStaticEntity(testCase.name));
	}
}

TEST_F(SceneSleepingEntitiesTest, CycleWorkOrAnAnimationKeepsAnEntityRunningEveryCycle)
{
	const auto worker = this->probedEntity("worker", {});
	const auto workerProbe = m_probes.back();
	workerProbe->cycleWork = true;

	const auto animated = this->probedEntity("animated", {});
	const auto animatedProbe = m_probes.back();
	animated->addAnimation(17, std::make_shared< Tests::ConstantAnimation >(Base::Variant{Vector3{1, 0, 0}}));

	const auto sleeper = this->probedEntity("sleeper", {});
	const auto sleeperProbe = m_probes.back();

	this->runCycles(IdleCycles);

	EXPECT_EQ(workerProbe->logicsCalls.load(), static_cast< int >(IdleCycles));
	EXPECT_EQ(animatedProbe->logicsCalls.load(), static_cast< int >(IdleCycles));
	EXPECT_EQ(sleeperProbe->logicsCalls.load(), 1);
	/* The animation moved the entity by 1 m along x each cycle, and each cycle's place was published. */
	EXPECT_FLOAT_EQ(animated->getWorldCoordinates().position()[0], static_cast< float >(IdleCycles));
	this->play("F");
	EXPECT_FLOAT_EQ(animated->getWorldCoordinatesStateForRendering(m_scene.renderReadSlot()).position()[0], static_cast< float >(IdleCycles));
	EXPECT_EQ(m_scene.awakeStaticEntityCount(), 2U);

	/* Work ended: one more run, then it sleeps. */
	workerProbe->cycleWork = false;
	animated->clearAnimations();
	this->runCycles(IdleCycles);

	EXPECT_EQ(workerProbe->logicsCalls.load(), static_cast< int >(IdleCycles) + 1);
	EXPECT_EQ(animatedProbe->logicsCalls.load(), static_cast< int >(IdleCycles) + 1);
	EXPECT_EQ(m_scene.awakeStaticEntityCount(), 0U);
}

TEST_F(SceneSleepingEntitiesTest, AnEntityMovedAfterIdleCyclesIsPublishedAtItsNewPlaceInEverySlot)
{
	/* Publications alone never reach the slot the reader holds: the writer swaps the two others. Each script ends with
	 * the three slots having been written after the move. */
	const std::vector< std::string > scripts{"PFPFPF", "PPPPFPFPF", "PFFPPPFP", "FPPFPPFPP"};

	for ( const auto & script : scripts )
	{
		SCOPED_TRACE(script);

		const auto entity = this->probedEntity("entity", {});
		const auto bystander = this->probedEntity("bystander", {-20, 0, 0});

		/* Idle cycles with frames between them: the entity is in every slot at its creation place. */
		for ( uint64_t cycle = 0; cycle < IdleCycles; ++cycle )
		{
			this->play("PF");
		}

		entity->setPosition({40, 0, 0}, TransformSpace::World);
		this->play(script);

		for ( uint32_t slot = 0; slot < Scenes::Scene::RenderStateSlotCount; ++slot )
		{
			SCOPED_TRACE(slot);
			EXPECT_EQ(entity->getWorldCoordinatesStateForRendering(slot).position(), (Vector3{40, 0, 0}));
			EXPECT_FLOAT_EQ(entity->getCullingBoxStateForRendering(slot).minimum[0], 39.5F);
			EXPECT_FLOAT_EQ(entity->getCullingBoxStateForRendering(slot).maximum[0], 40.5F);
			/* The one that slept all along still holds its own place and box in every slot. */
			EXPECT_EQ(bystander->getWorldCoordinatesStateForRendering(slot).position(), (Vector3{-20, 0, 0}));
			EXPECT_FLOAT_EQ(bystander->getCullingBoxStateForRendering(slot).maximum[0], -19.5F);
		}

		/* Only the moved entity ran again. */
		EXPECT_EQ(m_probes[m_probes.size() - 2]->logicsCalls.load(), 2);
		EXPECT_EQ(m_probes.back()->logicsCalls.load(), 1);

		ASSERT_TRUE(m_scene.removeStaticEntity("entity"));
		ASSERT_TRUE(m_scene.removeStaticEntity("bystander"));
	}
}

TEST_F(SceneSleepingEntitiesTest, AnEntityRemovedAfterAWakeIsNeitherRunNorKept)
{
	const auto kept = this->probedEntity("kept", {});
	std::weak_ptr< StaticEntity > removed = this->probedEntity("removed", {});
	const auto removedProbe = m_probes.back();
	this->runCycles(1);

	/* Woken, then removed before the cycle that would run it. */
	removed.lock()->setPosition({5, 0, 0}, TransformSpace::World);
	ASSERT_TRUE(m_scene.removeStaticEntity("removed"));
	m_probes.pop_back();
	kept->setPosition({1, 0, 0}, TransformSpace::World);
	this->runCycles(3);

	EXPECT_TRUE(removed.expired()) << "the scene lets a removed entity go, woken or not";
	EXPECT_EQ(removedProbe->logicsCalls.load(), 1);
	EXPECT_EQ(m_probes.back()->logicsCalls.load(), 2);
	EXPECT_EQ(m_scene.awakeStaticEntityCount(), 0U);

	/* A new entity of the same name is the scene's own: it runs. */
	const auto again = this->probedEntity("removed", {});
	this->runCycles(1);
	EXPECT_EQ(m_probes.back()->logicsCalls.load(), 1);
}
