/* The collision pass gives the same cycles whatever runs it: two runs in one process, and two processes whose logic
 * cycles run on thread pools of 1 and 16 workers, write byte-identical physics recordings and end in one state hash.
 * The second process is this test binary started again on this test, told its pool size and output file through its
 * environment. */

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/ThreadPool.hpp"
#include "Physics/SoftStepSolver.hpp"
#include "Physics/VehicleController.hpp"
#include "Scenes/Component/Vehicle.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Support/CollisionSceneTesting.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/GroundDouble.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"

using namespace Ovl;
using Scenes::Node;
using Base::Math::TransformSpace;
using Vector3 = Base::Math::Vector< 3, float >;
namespace fs = std::filesystem;

namespace
{
	/** @brief Set in a child run: the pool size of its logic cycles, and the file its recording goes to (its hash beside it). */
	constexpr auto WorkersVariable{"OVALIS_PHYSICS_RUN_WORKERS"};
	constexpr auto OutputVariable{"OVALIS_PHYSICS_RUN_OUTPUT"};
	constexpr uint64_t Cycles{240};

	/** @brief What one run leaves: its recording file's bytes and the nodes' state hash at its end. */
	struct RunResult
	{
		std::string recording;
		uint64_t hash{0};
	};

	[[nodiscard]]
	std::string
	readFile (const fs::path & path)
	{
		std::ifstream file{path, std::ios::binary};

		return {std::istreambuf_iterator< char >{file}, std::istreambuf_iterator< char >{}};
	}

	[[nodiscard]]
	fs::path
	hashPathOf (const fs::path & recording)
	{
		return fs::path{recording.string() + ".hash"};
	}

	/**
	 * @brief The scenario: a pile of boxes of several masses, a bouncing ball thrown sideways, a kinematic plate swept by
	 * hand, a walking character and a car driven by its script over a ground double, every one recorded from the first
	 * cycle on with a name that matches nothing. Each logic cycle is one job of a pool of the given size, awaited before
	 * the next; the recording is written to the path.
	 */
	[[nodiscard]]
	uint64_t
	runScenario (size_t workers, const fs::path & recordingPath)
	{
		Scenes::Scene scene{Tests::makeGroundedScene("Determinism", Tests::GroundDouble::flat(0.0F))};
		std::vector< std::shared_ptr< Node > > nodes;
		std::vector< std::string > names;

		const auto keep = [&] (std::shared_ptr< Node > node) {
			names.push_back(node->name());
			nodes.push_back(std::move(node));
		};

		for ( int index = 0; index < 12; ++index )
		{
			const Vector3 centre{static_cast< float >(index % 3) * 0.7F, 1.0F + static_cast< float >(index) * 1.2F, static_cast< float >(index % 2) * 0.3F};
			keep(Tests::addBox(scene, "box" + std::to_string(index), centre, Vector3::fill(0.5F), {1.0F + static_cast< float >(index % 4), 0.2F}));
		}

		auto ball = Tests::addSphere(scene, "ball", {-4, 3, 0}, 0.25F, {0.5F, 0.6F});
		ball->setLinearVelocity({3, 2, 0.5F});
		keep(ball);

		auto plate = Tests::addPlate(scene, "plate", {6, 0.6F, -3}, 1.0F);
		plate->yaw(1.5707964F, TransformSpace::Local);
		keep(plate);
		keep(Tests::addBox(scene, "pushed", {6.6F, 0.5F, -3}, Vector3::fill(0.4F), {2.0F}));

		std::shared_ptr< Node > walker;
		const auto character = Tests::addCharacter(scene, "walker", {-3, 0, 4}, walker);
		EXPECT_TRUE(character->controller().setWantedVelocity({1.2F, 0, -0.4F}));
		keep(walker);

		auto car = Tests::addBox(scene, "car", {-8, 0.85F, -8}, {0.9F, 0.3F, 2.0F}, {1200.0F, 0.0F, 0.8F});
		auto vehicle = std::make_shared< Scenes::Component::Vehicle >("Drive", *car);
		EXPECT_TRUE(car->linkComponent(vehicle));
		Physics::VehicleSettings settings;

		for ( const float z : {-1.3F, 1.2F} )
		{
			for ( const float x : {-0.8F, 0.8F} )
			{
				Physics::WheelSettings wheel;
				wheel.position = {x, -0.3F, z};
				wheel.maxSteerAngle = z < 0.0F ? 0.6F : 0.0F;
				settings.wheels.push_back(wheel);
			}
		}

		settings.differentials.push_back({2, 3});
		settings.useDefaultCurvesAndRatios();
		EXPECT_TRUE(vehicle->controller().setup(settings));
		EXPECT_TRUE(vehicle->setInputScript({{30, 0.8F, 0.3F, 0.0F, 0.0F}, {150, 0.0F, 0.0F, 0.6F, 0.0F}}));
		keep(car);

		names.emplace_back("ghost");
		std::string error;
		EXPECT_TRUE(scene.physicsRecorder().start(names, 0, Cycles, error)) << error;

		{
			Base::ThreadPool pool{workers};

			for ( uint64_t cycle = 1; cycle <= Cycles; ++cycle )
			{
				if ( cycle <= 60 )
				{
					plate->move({0.02F, 0, 0}, TransformSpace::World);
				}

				EXPECT_TRUE(pool.enqueueTask(Base::ThreadPool::Task{[&scene, cycle] () { scene.processLogics(cycle, true); }}));
				pool.wait();
			}
		}

		EXPECT_EQ(scene.physicsRecorder().state(), Scenes::PhysicsRecorder::State::Complete);
		EXPECT_TRUE(scene.physicsRecorder().write(recordingPath, error)) << error;

		return Tests::physicsStateHash(nodes);
	}

	/**
	 * @brief The cycles of the heap of spheres: its pairs at the largest count, not its settling. Two under
	 * ThreadSanitizer, where a cycle of the heap costs about thirty times more.
	 */
#if defined(__SANITIZE_THREAD__)
	constexpr uint64_t HeapCycles{2};
#else
	constexpr uint64_t HeapCycles{6};
#endif
	/** @brief The heap's spheres (20 × 25 × 20) and every how many one is recorded by name. */
	constexpr int HeapColumns{20};
	constexpr int HeapLayers{25};
	constexpr size_t HeapRecordedEvery{211};

	/**
	 * @brief A heap of 10,000 spheres of 0.25 m: a lattice of touching spheres on a static floor, every other layer
	 * shifted by 5 cm so that it collapses, each logic cycle one job of a pool of the given size. A sample of the spheres
	 * is recorded; the hash covers them all. The last pass must have tested the spheres' pairs: more sphere contacts
	 * than spheres.
	 */
	[[nodiscard]]
	uint64_t
	runSphereHeap (size_t workers, const fs::path & recordingPath)
	{
		Scenes::Scene scene{Tests::makeGroundedScene("Heap", nullptr, 200.0F)};
		std::vector< std::shared_ptr< Node > > nodes;
		std::vector< std::string > names;

		/* The floor, a static box holding the whole heap: in the octree, above every sphere. */
		auto floor = Tests::addBox(scene, "floor", {0, -0.5F, 0}, {40.0F, 0.5F, 40.0F});
		floor->setMovable(false);

		for ( int layer = 0; layer < HeapLayers; ++layer )
		{
			const float shift = static_cast< float >(layer % 2) * 0.05F;

			for ( int column = 0; column < HeapColumns; ++column )
			{
				for ( int row = 0; row < HeapColumns; ++row )
				{
					const Vector3 centre{static_cast< float >(column) * 0.5F + shift, 0.25F + static_cast< float >(layer) * 0.5F, static_cast< float >(row) * 0.5F + shift};
					nodes.push_back(Tests::addSphere(scene, "sphere" + std::to_string(nodes.size()), centre, 0.25F, {1.0F + static_cast< float >(nodes.size() % 3), 0.1F}));

					if ( nodes.size() % HeapRecordedEvery == 1 )
					{
						names.push_back(nodes.back()->name());
					}
				}
			}
		}

		std::string error;
		EXPECT_TRUE(scene.physicsRecorder().start(names, 0, HeapCycles, error)) << error;

		{
			Base::ThreadPool pool{workers};

			for ( uint64_t cycle = 1; cycle <= HeapCycles; ++cycle )
			{
				EXPECT_TRUE(pool.enqueueTask(Base::ThreadPool::Task{[&scene, cycle] () { scene.processLogics(cycle, true); }}));
				pool.wait();
			}
		}

		const auto & manifolds = scene.physicsManifolds();
		const auto sphereContacts = std::count_if(manifolds.begin(), manifolds.end(), [] (const auto & manifold) { return manifold.indexA != 0 && manifold.indexB != 0; });
		EXPECT_GT(sphereContacts, static_cast< std::ptrdiff_t >(nodes.size()));

		EXPECT_EQ(scene.physicsRecorder().state(), Scenes::PhysicsRecorder::State::Complete);
		EXPECT_TRUE(scene.physicsRecorder().write(recordingPath, error)) << error;

		return Tests::physicsStateHash(nodes);
	}

	/** @brief In a child run (its environment says so): runs the scenario on its pool into its file, the hash beside it; true then. */
	template< typename scenario_t >
	bool
	runAsChild (scenario_t && scenario)
	{
		const char * output = std::getenv(OutputVariable);

		if ( output == nullptr )
		{
			return false;
		}

		const auto * workers = std::getenv(WorkersVariable);
		EXPECT_NE(workers, nullptr);
		const auto hash = scenario(workers != nullptr ? std::stoul(workers) : 1, output);
		std::ofstream{hashPathOf(output)} << hash << '\n';

		return true;
	}

	/** @brief Starts this binary again on this test as a run with a pool size, bounded in time; its result. */
	[[nodiscard]]
	RunResult
	runInAnotherProcess (size_t workers, const fs::path & recordingPath)
	{
		const auto * test = testing::UnitTest::GetInstance()->current_test_info();
		const auto filter = std::string{"--gtest_filter="} + test->test_suite_name() + "." + test->name();

		Tests::ScopedEnvironment environment;
		environment.set(WorkersVariable, std::to_string(workers)).set(OutputVariable, recordingPath.string());

		const fs::path log{recordingPath.string() + ".log"};
		const auto child = Tests::startTool({fs::read_symlink("/proc/self/exe").string(), filter}, log);
		EXPECT_GT(child, 0);
		EXPECT_EQ(Tests::awaitTool(child, std::chrono::seconds{60}), 0) << "the run on " << workers << " worker(s) failed:\n" << readFile(log);

		std::istringstream hash{readFile(hashPathOf(recordingPath))};
		RunResult result;
		result.recording = readFile(recordingPath);
		hash >> result.hash;

		return result;
	}
}

TEST(ScenePhysicsDeterminism, TwoRunsWriteByteIdenticalRecordingsAndEndInOneState)
{
	const Tests::ScratchDirectory directory;
	const auto first = runScenario(1, directory.path() / "first.json");
	const auto second = runScenario(1, directory.path() / "second.json");

	const auto recording = readFile(directory.path() / "first.json");
	ASSERT_FALSE(recording.empty());
	EXPECT_EQ(recording, readFile(directory.path() / "second.json"));
	EXPECT_EQ(first, second);

	/* The scenario moves: the recording holds every named node over every cycle, the missing one as not found. */
	EXPECT_EQ(recording.rfind(R"({"firstCycle":0,"cycleCount":240,"nodes":{"box0":[{"sceneCycle":0,"found":true,)", 0), 0U);
	EXPECT_NE(recording.find(R"("ghost":[{"sceneCycle":0,"found":false})"), std::string::npos);
	EXPECT_NE(recording.find(R"({"sceneCycle":239,)"), std::string::npos);
}

TEST(ScenePhysicsDeterminism, ProcessesOnPoolsOfOneAndSixteenWorkersWriteOneRecordingAndOneState)
{
	/* The child run: its pool, its files, nothing else. */
	if ( runAsChild(runScenario) )
	{
		return;
	}

	const Tests::ScratchDirectory directory;
	const auto single = runInAnotherProcess(1, directory.path() / "one-worker.json");
	const auto many = runInAnotherProcess(16, directory.path() / "sixteen-workers.json");

	ASSERT_FALSE(single.recording.empty());
	EXPECT_NE(single.hash, 0U);
	EXPECT_TRUE(single.recording == many.recording) << "the recordings of the two processes differ";
	EXPECT_EQ(single.hash, many.hash);

	/* And the same as this process's own run. */
	const auto own = runScenario(1, directory.path() / "own.json");
	EXPECT_TRUE(readFile(directory.path() / "own.json") == single.recording) << "this process's recording differs";
	EXPECT_EQ(own, single.hash);
}

TEST(ScenePhysicsDeterminism, TenThousandSpheresHeapingOnPoolsOfOneAndSixteenWorkersWriteOneRecordingAndOneState)
{
	if ( runAsChild(runSphereHeap) )
	{
		return;
	}

	const Tests::ScratchDirectory directory;
	const auto many = runInAnotherProcess(16, directory.path() / "sixteen-workers.json");
	const auto own = runSphereHeap(1, directory.path() / "own.json");
	const auto recording = readFile(directory.path() / "own.json");

	ASSERT_FALSE(recording.empty());
	EXPECT_NE(own, 0U);
	EXPECT_TRUE(recording == many.recording) << "the recordings of the two processes differ";
	EXPECT_EQ(own, many.hash);
}
