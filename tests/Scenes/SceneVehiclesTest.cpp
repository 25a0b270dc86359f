#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Physics/VehicleController.hpp"
#include "Scenes/Component/Vehicle.hpp"
#include "Scenes/Node.hpp"
#include "Physics/SoftStepSolver.hpp"
#include "Scenes/Scene.hpp"
#include "Support/CollisionSceneTesting.hpp"
#include "Support/GroundDouble.hpp"

using namespace Ovl;
using Scenes::AbstractEntity;
using Scenes::Node;
using Vector3 = Base::Math::Vector< 3, float >;
using Tests::GroundDouble;

namespace
{
	constexpr float Gravity{9.807F};
	constexpr float CarMass{1200.0F};
	/* The chassis box: 1.8 m wide, 0.6 m high, 4 m long; the wheels hang from the corners of its bottom face. */
	const Vector3 ChassisHalf{0.9F, 0.3F, 2.0F};

	/** @brief Four wheels of radius 0.3 on 0.3 m suspensions, the front ones steered, the rear ones driven. */
	[[nodiscard]]
	Physics::VehicleSettings
	carSettings ()
	{
		Physics::VehicleSettings settings;

		for ( const float z : {-1.3F, 1.2F} )
		{
			for ( const float x : {-0.8F, 0.8F} )
			{
				Physics::WheelSettings wheel;
				wheel.position = {x, -ChassisHalf[1], z};
				wheel.maxSteerAngle = z < 0.0F ? 0.6F : 0.0F;
				settings.wheels.push_back(wheel);
			}
		}

		Physics::DifferentialSettings differential;
		differential.leftWheel = 2;
		differential.rightWheel = 3;
		settings.differentials.push_back(differential);
		settings.useDefaultCurvesAndRatios();

		return settings;
	}

	class SceneVehiclesTest : public testing::Test
	{
		protected:

			/** @brief A car whose chassis centre stands at a height over (x, z), with its vehicle set up. */
			std::shared_ptr< Node >
			addCar (const std::string & name, const Vector3 & centre)
			{
				auto car = Tests::addBox(m_scene, name, centre, ChassisHalf, {CarMass, 0.0F, 0.8F});
				m_vehicle = std::make_shared< Scenes::Component::Vehicle >("Drive", *car);
				EXPECT_TRUE(car->linkComponent(m_vehicle));
				EXPECT_TRUE(m_vehicle->controller().setup(carSettings()));

				return car;
			}

			void
			runCycles (uint64_t count)
			{
				for ( uint64_t index = 0; index < count; ++index )
				{
					m_scene.processLogics(++m_engineCycle, true);
				}
			}

			/** @brief The sum of the loads the last pass wrote into the wheel states (N). */
			[[nodiscard]]
			float
			totalLoad () const
			{
				float total = 0.0F;

				for ( const auto & state : m_vehicle->controller().wheelStates() )
				{
					total += state.load;
				}

				return total;
			}

			std::shared_ptr< GroundDouble > m_ground{GroundDouble::flat(0.0F)};
			Scenes::Scene m_scene{Tests::makeGroundedScene("Vehicles", m_ground)};
			std::shared_ptr< Scenes::Component::Vehicle > m_vehicle;
			uint64_t m_engineCycle{0};
	};
}

TEST_F(SceneVehiclesTest, ACarRestsOnItsSuspensionsCarryingItsWeightAndItsChassisOffTheGround)
{
	/* Dropped from just above its resting height: wheels (0.3) + suspensions (under 0.3) + the half chassis (0.3). */
	const auto car = this->addCar("car", {0, 0.85F, 0});

	this->runCycles(150);

	const auto & states = m_vehicle->controller().wheelStates();
	ASSERT_EQ(states.size(), 4U);
	EXPECT_NEAR(this->totalLoad(), CarMass * Gravity, CarMass * Gravity * 0.02F);
	std::cout << "[ figures  ] wheel loads " << this->totalLoad() << " N for a weight of " << CarMass * Gravity << " N\n";

	for ( size_t wheel = 0; wheel < states.size(); ++wheel )
	{
		const auto & state = states[wheel];
		EXPECT_TRUE(state.contact) << "wheel " << wheel;
		/* Compressed, not bottomed out, on the flat ground and pointing up. */
		EXPECT_GT(state.suspensionLength, 0.05F) << "wheel " << wheel;
		EXPECT_LT(state.suspensionLength, 0.3F) << "wheel " << wheel;
		EXPECT_NEAR(state.contactPoint[1], 0.0F, 1e-3F) << "wheel " << wheel;
		EXPECT_NEAR(state.contactNormal[1], 1.0F, 1e-4F) << "wheel " << wheel;
		EXPECT_GT(state.load, CarMass * Gravity * 0.15F) << "wheel " << wheel;
	}

	/* The chassis hangs on its wheels: level, above the ground, and not touching it. */
	const auto frame = car->getWorldCoordinates();
	EXPECT_GT(frame.position()[1] - ChassisHalf[1], 0.3F);
	EXPECT_GT(frame.upwardVector()[1], 0.999F);
	EXPECT_NEAR(frame.position()[0], 0.0F, 1e-3F);
	EXPECT_NEAR(frame.position()[2], 0.0F, 0.01F);

	for ( const auto & manifold : m_scene.physicsManifolds() )
	{
		EXPECT_FALSE(manifold.indexA == 1 || manifold.indexB == 1) << "the chassis touched something";
	}
}

TEST_F(SceneVehiclesTest, AParkedCarSleepsWithoutWheelRecordsAndItsScriptWakesItToDriveForward)
{
	const auto car = this->addCar("car", {0, 0.85F, 0});

	/* At rest it falls asleep; a sleeping car that does not want to move casts no wheels. */
	this->runCycles(200);
	ASSERT_TRUE(car->isFlagEnabled(AbstractEntity::SimulationPaused));
	EXPECT_TRUE(m_scene.physicsWheels().empty());
	const auto parked = car->getWorldPosition();

	/* The script opens the throttle a few cycles on: the car wakes on its own and drives along its forward axis (−Z). */
	const auto start = m_scene.processedCycles() + 5;
	ASSERT_TRUE(m_vehicle->setInputScript({{start, 1.0F, 0.0F, 0.0F, 0.0F}}));
	this->runCycles(4);
	EXPECT_TRUE(car->isFlagEnabled(AbstractEntity::SimulationPaused));

	this->runCycles(2);
	EXPECT_FALSE(car->isFlagEnabled(AbstractEntity::SimulationPaused));
	EXPECT_EQ(m_scene.physicsWheels().size(), 4U);

	this->runCycles(180);
	const auto driven = car->getWorldPosition() - parked;
	EXPECT_LT(driven[2], -2.0F) << "moved by " << driven;
	EXPECT_LT(std::abs(driven[0]), 0.1F * std::abs(driven[2])) << "moved by " << driven;
	EXPECT_NEAR(car->getWorldPosition()[1], parked[1], 0.1F);
	EXPECT_LT(car->linearVelocity()[2], -1.0F);

	/* The driven rear wheels roll forward (the rolling speed of a forward-running wheel is positive). */
	const auto & states = m_vehicle->controller().wheelStates();
	EXPECT_GT(states[2].angularVelocity, 1.0F);
	EXPECT_GT(states[2].longitudinalSpeed, 1.0F);
}

TEST_F(SceneVehiclesTest, AWheelStartingInsideTheGroundIsFullyCompressedAlongItsSuspension)
{
	/* The attach points stand 0.1 above the ground: the wheels' spheres (radius 0.3) start inside it. */
	this->addCar("car", {0, 0.4F, 0});
	std::vector< std::shared_ptr< AbstractEntity > > moved;
	std::vector< Scenes::Scene::PhysicsImpact > impacts;

	m_scene.resolveCollisions(moved, impacts);

	ASSERT_EQ(m_scene.physicsWheels().size(), 4U);

	for ( const auto & wheel : m_scene.physicsWheels() )
	{
		EXPECT_EQ(wheel.contact, 1);
		EXPECT_EQ(wheel.suspensionLength, 0.0F);
		EXPECT_EQ(wheel.groundIndex, 0U);
		/* The attach point moved down by the radius, and the suspension axis as normal. */
		EXPECT_NEAR(wheel.contactPoint[1], 0.1F - 0.3F, 1e-4F);
		EXPECT_EQ(wheel.normal, (Vector3{0, 1, 0}));
	}

	EXPECT_EQ(m_vehicle->controller().wheelStates()[0].suspensionLength, 0.0F);
	EXPECT_TRUE(m_vehicle->controller().wheelStates()[0].contact);
}

TEST_F(SceneVehiclesTest, AWheelRestsOnTheNearestSurfaceAndAnAirborneOneCarriesNoLoad)
{
	struct Case
	{
		const char * name;
		/* A solved box of this half height under the front-left wheel, none when 0. */
		float boxHalfHeight;
		/* A level kinematic mesh plate 0.1 above the ground under every wheel. */
		bool plate;
		/* The car's height over a flat ground. */
		float height;
		bool contact;
	};

	const std::vector< Case > cases{
		{"high above the ground", 0.0F, false, 5.0F, false},
		{"over a box under its front-left wheel", 0.05F, false, 0.8F, true},
		{"over a mesh plate", 0.0F, true, 0.8F, true},
	};

	for ( const auto & [name, boxHalfHeight, plate, height, contact] : cases )
	{
		Scenes::Scene scene{Tests::makeGroundedScene(name, m_ground)};
		auto car = Tests::addBox(scene, "car", {0, height, 0}, ChassisHalf, {CarMass, 0.0F, 0.8F});
		auto vehicle = std::make_shared< Scenes::Component::Vehicle >("Drive", *car);
		ASSERT_TRUE(car->linkComponent(vehicle));
		ASSERT_TRUE(vehicle->controller().setup(carSettings()));
		std::shared_ptr< Node > box;

		if ( boxHalfHeight > 0.0F )
		{
			box = Tests::addBox(scene, "box", {-0.8F, boxHalfHeight, -1.3F}, {0.4F, boxHalfHeight, 0.4F}, {50.0F});
		}

		if ( plate )
		{
			/* Facing up once pitched down a quarter turn. */
			const auto mesh = Tests::addPlate(scene, "plate", {0, 0.1F, 0}, 3.0F);
			mesh->pitch(-1.5707964F, Base::Math::TransformSpace::Local);
		}

		std::vector< std::shared_ptr< AbstractEntity > > moved;
		std::vector< Scenes::Scene::PhysicsImpact > impacts;
		scene.resolveCollisions(moved, impacts);

		const auto & wheels = scene.physicsWheels();
		ASSERT_EQ(wheels.size(), 4U) << name;
		const auto & states = vehicle->controller().wheelStates();

		if ( !contact )
		{
			for ( size_t index = 0; index < wheels.size(); ++index )
			{
				EXPECT_EQ(wheels[index].contact, 0) << name;
				EXPECT_EQ(wheels[index].suspensionLength, 0.3F) << name;
				EXPECT_EQ(states[index].load, 0.0F) << name;
				EXPECT_FALSE(states[index].contact) << name;
			}

			continue;
		}

		const auto attach = height - ChassisHalf[1];

		if ( plate )
		{
			/* Every wheel rolls on the mesh, the plate's kinematic body as their ground. */
			for ( const auto & wheel : wheels )
			{
				EXPECT_EQ(wheel.contact, 1) << name;
				EXPECT_EQ(wheel.groundIndex, 2U) << name;
				EXPECT_NEAR(wheel.suspensionLength, attach - 0.3F - 0.1F, 1e-3F) << name;
				EXPECT_NEAR(wheel.normal[1], 1.0F, 1e-4F) << name;
			}

			continue;
		}

		/* The front-left wheel meets the box's top (0.1) before the ground: the box is its ground body. */
		EXPECT_EQ(wheels[0].contact, 1) << name;
		EXPECT_EQ(wheels[0].groundIndex, 2U) << name;
		EXPECT_NEAR(wheels[0].suspensionLength, attach - 0.3F - 2.0F * boxHalfHeight, 1e-3F) << name;
		EXPECT_NEAR(wheels[0].normal[1], 1.0F, 1e-4F) << name;
		/* The others reach the ground, 0.5 below their attach points, within the radius and the rest length. */
		EXPECT_EQ(wheels[1].groundIndex, 0U) << name;
		EXPECT_NEAR(wheels[1].suspensionLength, attach - 0.3F, 1e-3F) << name;
		/* The forward axis of a level car lies along −Z; the side axis is square to it and to the normal. */
		EXPECT_NEAR(wheels[1].forward[2], -1.0F, 1e-4F) << name;
		EXPECT_NEAR(Vector3::dotProduct(wheels[1].lateral, wheels[1].forward), 0.0F, 1e-5F) << name;
		EXPECT_NEAR(std::abs(wheels[1].lateral[0]), 1.0F, 1e-4F) << name;
	}
}
