/*
 * Drives a Vehicle component through its entity's logic and reads back the throttle, steering,
 * brake and hand brake of its controller. The fixture links the vehicle to an entity double, and
 * each call of its cycle step runs the entity's logic, then the scene's. The tests give an input
 * script before cycling: its entries take effect when the scene's cycle count reaches theirs and
 * hold until the next entry. An empty script hands the inputs back to whoever sets them on the
 * controller, and a refused script leaves the earlier one running.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "Base/Severity.hpp"
#include "Scenes/Component/Vehicle.hpp"
#include "Scenes/Scene.hpp"
#include "Support/SceneTesting.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		/* A vehicle on an entity, ticked by its entity's dispatch once per scene cycle. */
		class VehicleComponentTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					// Until the vehicle is linked, the entity's dispatch does not reach it, so a
					// failed link stops the test here.
					ASSERT_TRUE(m_entity->linkComponent(m_vehicle));
				}

				/* One scene cycle: the entity's logic (the vehicle's with it) sees the cycles completed so far. */
				void
				cycle ()
				{
					++m_engineCycle;
					// The entity runs before the scene counts this cycle, so the first call works
					// at cycle 0. With the two calls swapped, an entry for cycle 2 would show one
					// row too early in the expected table.
					static_cast< void >(m_entity->processLogics(m_scene, m_engineCycle));
					m_scene.processLogics(m_engineCycle, false);
				}

				Scene m_scene{Ovl::Tests::makeScene("VehicleScene")};
				// The members are built in this order because each needs the one above: the entity
				// takes the scene, the vehicle takes the entity.
				std::shared_ptr< Tests::EntityDouble > m_entity{std::make_shared< Tests::EntityDouble >(m_scene, "Car")};
				std::shared_ptr< Vehicle > m_vehicle{std::make_shared< Vehicle >("Drive", *m_entity)};
				uint64_t m_engineCycle{0};
		};

		TEST_F(VehicleComponentTest, AScriptDrivesTheInputsCycleByCycle)
		{
			/* Given out of order; cycle 3 twice: the last one given counts. The throttle of 2 is clamped by the controller. */
			ASSERT_TRUE(m_vehicle->setInputScript({
				{10, 0.0F, 0.0F, 0.0F, 1.0F},
				{2, 2.0F, 0.0F, 0.0F, 0.0F},
				{3, 0.5F, -0.4F, 0.2F, 0.0F},
				{3, 0.5F, 0.3F, 0.2F, 0.0F}
			}));

			struct Expected
			{
				float throttle;
				float steering;
				float brake;
				float handBrake;
			};

			/* Cycles 0 and 1 come before the first entry: the inputs stay as they were. */
			const std::array< Expected, 12 > expected{{
				{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0},
				{0.5F, 0.3F, 0.2F, 0}, {0.5F, 0.3F, 0.2F, 0}, {0.5F, 0.3F, 0.2F, 0}, {0.5F, 0.3F, 0.2F, 0}, {0.5F, 0.3F, 0.2F, 0},
				{0.5F, 0.3F, 0.2F, 0}, {0.5F, 0.3F, 0.2F, 0}, {0, 0, 0, 1}, {0, 0, 0, 1}
			}};

			// The index equals the cycle number the vehicle sees: row 2 is the third call, where
			// the entry for cycle 2 first applies, and rows 3 to 9 hold the entry for cycle 3
			// until the one for cycle 10.
			for ( size_t index = 0; index < expected.size(); ++index )
			{
				this->cycle();

				const auto & controller = m_vehicle->controller();
				EXPECT_FLOAT_EQ(controller.throttle(), expected[index].throttle) << "cycle " << index;
				EXPECT_FLOAT_EQ(controller.steering(), expected[index].steering) << "cycle " << index;
				EXPECT_FLOAT_EQ(controller.brake(), expected[index].brake) << "cycle " << index;
				EXPECT_FLOAT_EQ(controller.handBrake(), expected[index].handBrake) << "cycle " << index;
			}
		}

		TEST_F(VehicleComponentTest, WithoutAScriptTheInputsAreTheDriversOwn)
		{
			// This script is there to be removed: if the empty one below did not clear it, its
			// entry for cycle 0 would set the throttle to 1 over the -0.5 given by hand.
			ASSERT_TRUE(m_vehicle->setInputScript({{0, 1.0F, 0.0F, 0.0F, 0.0F}}));
			ASSERT_TRUE(m_vehicle->setInputScript({}));
			ASSERT_TRUE(m_vehicle->controller().setInput(-0.5F, 0.25F, 0.0F, 0.0F));

			this->cycle();
			this->cycle();

			EXPECT_FLOAT_EQ(m_vehicle->controller().throttle(), -0.5F);
			EXPECT_FLOAT_EQ(m_vehicle->controller().steering(), 0.25F);
		}

		TEST_F(VehicleComponentTest, AScriptWithANonFiniteInputIsRefusedWhole)
		{
			ASSERT_TRUE(m_vehicle->setInputScript({{0, 0.5F, 0.0F, 0.0F, 0.0F}}));

			Tests::TraceCapture traces;
			// The first entry is valid on its own. Had it been kept while the second was dropped,
			// the throttle below would read 1 and not 0.5.
			EXPECT_FALSE(m_vehicle->setInputScript({{0, 1.0F, 0.0F, 0.0F, 0.0F}, {4, 0.0F, NAN, 0.0F, 0.0F}}));
			EXPECT_EQ(traces.count(Base::Severity::Error, "Vehicle", "Component 'Drive': setInputScript() refused a non-finite value (NaN or infinity), the previous one is kept."), 1U);

			ASSERT_EQ(m_vehicle->inputScript().size(), 1U);
			this->cycle();
			EXPECT_FLOAT_EQ(m_vehicle->controller().throttle(), 0.5F);
		}
	}
}
