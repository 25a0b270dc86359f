/*
 * The component console adapters, in one run:
 * - parsePointList of 10^5 points against a plain std::from_chars loop that reads the same text into the same points.
 *   Goal: within 1.5 times.
 * - A component adapter's getState dispatched through the console (the whole line: parse, route, convert, exclusive
 *   access, addressing, type check, state) on active scenes of 10^3 and 10^4 entities, against resolveComponent
 *   alone on the same scene plus the dispatch of a no-op command of the same path depth and arguments. Goal: within
 *   1.3 times.
 * The benchmarks run in rounds (--rounds=N, 9 by default), each round one run of every benchmark in turn, so that the
 * runs a ratio pairs are neighbours in time; each run is timed on the thread's CPU clock, which a preemption by the
 * machine's other work does not advance. main prints each round's ratios after the runs, then their medians.
 *
 * The scenes are built so that the addressing has work to do: cars at the root, each with a body and eight wheels whose
 * names repeat from car to car, and as many props with unique names; the timed component sits on the node "Target".
 */

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Audio/Manager.hpp"
#include "Console/CommandResult.hpp"
#include "Console/Controller.hpp"
#include "Input/Manager.hpp"
#include "Notifier.hpp"
#include "Overlay/Manager.hpp"
#include "Scenes/AVConsole/Manager.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/Component/ConsoleAdapter.hpp"
#include "Scenes/Component/EntityAddressing.hpp"
#include "Scenes/Manager.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/RendererTesting.hpp"
#include "Tracer.hpp"

using namespace Ovl;

namespace
{
	using Vector3 = Base::Math::Vector< 3, float >;

	/*
	 * The adapter timed: its console object, the component's name, and the component made on the node "Target". Another
	 * adapter is timed by changing these three.
	 */
	constexpr auto AdapterName{"Camera"};
	constexpr auto ComponentName{"Lens"};

	[[nodiscard]]
	std::shared_ptr< Scenes::Component::Abstract >
	makeTimedComponent (Scenes::Node & target)
	{
		return std::make_shared< Scenes::Component::Camera >(ComponentName, target);
	}

	constexpr size_t PointCount{100000};
	constexpr int WheelsPerCar{8};
	/* Fixed counts, so that each round is one run of each function and its mean one figure of a ratio. */
	constexpr benchmark::IterationCount PointListRuns{50};
	constexpr benchmark::IterationCount SmallSceneCalls{2000};
	constexpr benchmark::IterationCount LargeSceneCalls{200};
	constexpr benchmark::IterationCount NoOpCalls{2000};

	/* The mean of each run (one per round), by benchmark name. */
	std::map< std::string, std::vector< double > > g_meanSeconds;

	/** @brief The calling thread's CPU time, in seconds. */
	[[nodiscard]]
	double
	threadSeconds ()
	{
		timespec now{};
		::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);

		return static_cast< double >(now.tv_sec) + static_cast< double >(now.tv_nsec) * 1e-9;
	}

	/** @brief Times the body over the state's iterations on the thread's CPU clock; the mean goes to the figures under the name. */
	template< typename body_t >
	void
	timeRuns (benchmark::State & state, const std::string & name, const body_t & body)
	{
		const double start = threadSeconds();

		for ( auto _ : state )
		{
			if ( !body() )
			{
				state.SkipWithError((name + " failed").c_str());

				return;
			}
		}

		g_meanSeconds[name].push_back((threadSeconds() - start) / static_cast< double >(state.iterations()));
	}

	/** @brief 10^5 points, "x y z; x y z; ...", three decimals each, commas between some coordinates. */
	[[nodiscard]]
	const std::string &
	pointText ()
	{
		static const std::string text = [] {
			std::mt19937 generator{17};
			std::uniform_real_distribution< float > coordinate{-500.0F, 500.0F};
			std::string result;
			char buffer[32];

			for ( size_t point = 0; point < PointCount; ++point )
			{
				for ( size_t axis = 0; axis < 3; ++axis )
				{
					const auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), coordinate(generator), std::chars_format::fixed, 3);
					result.append(buffer, end);
					result.append(axis == 2 ? "; " : point % 2 == 0 ? ", " : " ");
				}
			}

			return result;
		}();

		return text;
	}

	void
	parsePointListRun (benchmark::State & state)
	{
		const auto & text = pointText();

		timeRuns(state, "parsePointList", [&text] {
			const auto points = Scenes::Component::parsePointList(text);
			benchmark::DoNotOptimize(points);

			return points.has_value() && points->size() == PointCount;
		});
	}

	/* The plain loop: skip the separators, read three floats with from_chars, keep the point. */
	void
	fromCharsLoopRun (benchmark::State & state)
	{
		const auto & text = pointText();

		timeRuns(state, "fromCharsLoop", [&text] {
			std::vector< Vector3 > points;
			const char * cursor = text.data();
			const char * const end = text.data() + text.size();
			float values[3];
			size_t axis = 0;

			while ( cursor != end )
			{
				if ( *cursor == ' ' || *cursor == ',' || *cursor == ';' )
				{
					++cursor;

					continue;
				}

				const auto [stop, error] = std::from_chars(cursor, end, values[axis]);

				if ( error != std::errc{} )
				{
					return false;
				}

				cursor = stop;

				if ( ++axis == 3 )
				{
					points.emplace_back(values[0], values[1], values[2]);
					axis = 0;
				}
			}

			benchmark::DoNotOptimize(points);

			return points.size() == PointCount;
		});
	}

	/** @brief The scene manager (its adapters under it) and a no-op command beside them, under "Core"; a scene per size. */
	struct Engine
	{
		Engine ()
		{
			Tracer::getInstance().disableTracer(true);

			/* The stand-in command takes the two texts of an adapter command and does nothing with them. */
			noOp.bindCommand("getState", "Does nothing.", Console::CommandHint::ReadOnly,
				[] (const std::string & address, const std::string & name) {
					benchmark::DoNotOptimize(address.size() + name.size());

					return Console::CommandResult::success("");
				},
				Console::Parameter{"entity", "An entity."}, Console::Parameter{"component", "A component."});

			static_cast< void >(manager.registerToObject(core));
			static_cast< void >(noOp.registerToObject(manager));
			core.registerToConsole(controller);

			for ( const size_t entities : {size_t{1000}, size_t{10000}} )
			{
				scenes[entities] = this->populated(entities);
			}
		}

		~Engine ()
		{
			Tracer::getInstance().disableTracer(false);
		}

		Engine (const Engine &) = delete;
		Engine & operator= (const Engine &) = delete;

		/** @brief A scene of that many entities: half of them nodes (cars of ten), half props, and the target node. */
		[[nodiscard]]
		std::shared_ptr< Scenes::Scene >
		populated (size_t entities)
		{
			auto scene = manager.newScene("Bench" + std::to_string(entities), 1000.0F);
			static_cast< void >(scene->AVConsoleManager().addVideoDevice(std::make_shared< Tests::FakeRenderTarget >("Output"), true));
			static_cast< void >(scene->root()->destroyChild(Scenes::Scene::DefaultCameraNodeName));
			static_cast< void >(scene->root()->destroyChild(Scenes::Scene::DefaultMicrophoneNodeName));

			for ( size_t car = 0; car < entities / 20; ++car )
			{
				const auto node = scene->root()->createChild("Car" + std::to_string(car));
				static_cast< void >(node->createChild("Body"));

				for ( int wheel = 0; wheel < WheelsPerCar; ++wheel )
				{
					static_cast< void >(node->createChild("Wheel" + std::to_string(wheel)));
				}
			}

			for ( size_t prop = 0; prop < entities / 2; ++prop )
			{
				static_cast< void >(scene->createStaticEntity("Prop" + std::to_string(prop), Base::Math::CartesianFrame< float >{}));
			}

			const auto target = scene->root()->createChild("Target");
			static_cast< void >(target->linkComponent(makeTimedComponent(*target)));

			return scene;
		}

		/** @brief Makes the scene of that size the active one (outside the timing). */
		[[nodiscard]]
		const std::shared_ptr< Scenes::Scene > &
		activate (size_t entities)
		{
			const auto & scene = scenes.at(entities);

			if ( active != entities )
			{
				if ( active != 0 )
				{
					static_cast< void >(manager.disableActiveScene());
				}

				if ( !manager.enableScene(scene) )
				{
					std::fprintf(stderr, "The scene of %zu entities cannot be enabled.\n", entities);
				}

				active = entities;
			}

			return scene;
		}

		Tests::RendererHarness harness{{"--window-less"}};
		Audio::Manager audio;
		Input::Manager input{harness.platform().primaryServices(), harness.platform().window()};
		Overlay::Manager overlay{harness.platform().primaryServices(), harness.resources()};
		Notifier notifier{overlay, 0};
		Scenes::Manager manager{harness.platform().primaryServices(), harness.resources(), input, audio, notifier};
		Tests::TestControllable core{"Core"};
		Tests::TestControllable noOp{"NoOp"};
		Console::Controller controller;
		std::map< size_t, std::shared_ptr< Scenes::Scene > > scenes;
		size_t active{0};
	};

	Engine &
	engine ()
	{
		static Engine instance;

		return instance;
	}

	/** @brief One console line through the controller; false when the command fails. */
	[[nodiscard]]
	bool
	dispatch (const std::string & line)
	{
		std::vector< Console::Output > outputs;
		const bool success = engine().controller.executeCommand(line, outputs);
		benchmark::DoNotOptimize(outputs.data());

		return success && !outputs.empty();
	}

	void
	getStateRun (benchmark::State & state)
	{
		const auto entities = static_cast< size_t >(state.range(0));
		static_cast< void >(engine().activate(entities));
		const auto line = std::string{"Core.SceneManagerService."} + AdapterName + ".getState(Target, " + ComponentName + ")";

		timeRuns(state, "getState/" + std::to_string(entities), [&line] {
			return dispatch(line);
		});
	}

	void
	resolveComponentRun (benchmark::State & state)
	{
		const auto entities = static_cast< size_t >(state.range(0));
		const auto & scene = engine().activate(entities);
		const std::string address{"Target"};
		const std::string name{ComponentName};

		timeRuns(state, "resolveComponent/" + std::to_string(entities), [&] {
			std::shared_ptr< Scenes::Component::Abstract > component;
			std::string error;

			return Scenes::Component::resolveComponent(*scene, address, name, component, error);
		});
	}

	void
	noOpRun (benchmark::State & state)
	{
		const auto line = std::string{"Core.SceneManagerService.NoOp.getState(Target, "} + ComponentName + ")";

		timeRuns(state, "noOp/" + std::to_string(state.range(0)), [&line] {
			return dispatch(line);
		});
	}

	[[nodiscard]]
	double
	median (std::vector< double > values)
	{
		std::ranges::sort(values);
		const size_t middle = values.size() / 2;

		return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) * 0.5;
	}

	/** @brief The ratio of each round, then their median, against the goal. */
	void
	printRatios (const std::string & label, const std::vector< double > & timed, const std::vector< double > & reference, double goal)
	{
		std::vector< double > ratios;

		for ( size_t run = 0; run < std::min(timed.size(), reference.size()); ++run )
		{
			ratios.push_back(timed[run] / reference[run]);
			std::printf("%s, round %zu: %.2f us / %.2f us = %.3f\n", label.c_str(), run + 1, timed[run] * 1e6, reference[run] * 1e6, ratios.back());
		}

		if ( !ratios.empty() )
		{
			const auto met = std::ranges::count_if(ratios, [goal] (double ratio) { return ratio <= goal; });

			std::printf("%s, median of %zu rounds: %.3f (goal <= %.1f; %td rounds within it)\n", label.c_str(), ratios.size(), median(ratios), goal, met);
		}
	}
}

int
main (int argc, char ** argv)
{
	benchmark::Initialize(&argc, argv);
	size_t rounds = 9;

	for ( int index = 1; index < argc; ++index )
	{
		if ( const std::string argument{argv[index]}; argument.starts_with("--rounds=") )
		{
			rounds = std::max< size_t >(1, std::stoul(argument.substr(9)));
		}
	}

	/* Built before the timing starts. */
	static_cast< void >(engine());

	for ( size_t round = 0; round < rounds; ++round )
	{
		benchmark::RegisterBenchmark("PointList/parsePointList/100000", parsePointListRun)->Unit(benchmark::kMicrosecond)->Iterations(PointListRuns);
		benchmark::RegisterBenchmark("PointList/fromCharsLoop/100000", fromCharsLoopRun)->Unit(benchmark::kMicrosecond)->Iterations(PointListRuns);

		for ( const int64_t entities : {1000, 10000} )
		{
			const auto calls = entities == 1000 ? SmallSceneCalls : LargeSceneCalls;

			benchmark::RegisterBenchmark((std::string{"Console/"} + AdapterName + ".getState").c_str(), getStateRun)->Arg(entities)->Unit(benchmark::kMicrosecond)->Iterations(calls);
			benchmark::RegisterBenchmark("resolveComponent", resolveComponentRun)->Arg(entities)->Unit(benchmark::kMicrosecond)->Iterations(calls);
			benchmark::RegisterBenchmark("Console/NoOp.getState", noOpRun)->Arg(entities)->Unit(benchmark::kMicrosecond)->Iterations(NoOpCalls);
		}
	}

	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();

	printRatios("parsePointList / from_chars loop", g_meanSeconds["parsePointList"], g_meanSeconds["fromCharsLoop"], 1.5);

	for ( const std::string entities : {"1000", "10000"} )
	{
		const auto & resolve = g_meanSeconds["resolveComponent/" + entities];
		const auto & noOp = g_meanSeconds["noOp/" + entities];
		std::vector< double > reference;

		for ( size_t run = 0; run < std::min(resolve.size(), noOp.size()); ++run )
		{
			reference.push_back(resolve[run] + noOp[run]);
		}

		printRatios(std::string{AdapterName} + ".getState / (resolveComponent + no-op dispatch), " + entities + " entities", g_meanSeconds["getState/" + entities], reference, 1.3);
	}

	return 0;
}
