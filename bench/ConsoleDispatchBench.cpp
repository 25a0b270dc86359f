/*
 * Times one console line at three depths: parsing alone, dispatch of an already parsed expression,
 * and the full path through a controller. The last two build a Tree once, before the timed loop,
 * and reuse it for every iteration. Its registrations chain node to scene to core to controller,
 * which gives the dotted path in Line a command to reach.
 */
#include <benchmark/benchmark.h>

#include "Console/CommandResult.hpp"
#include "Console/Controller.hpp"
#include "Console/Expression.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Tracer.hpp"

using namespace Ovl::Console;

namespace
{
	/* A small engine-like tree: Core > Scene > Node with a four-parameter command. */
	struct Tree
	{
		Tree ()
		{
			// The lambda keeps this, so a Tree must stay at its address once built.
			node.bindCommand("move", "Moves the node.", CommandHint::Idempotent,
				[this] (const std::string & entity, float x, float y, int32_t z) {
					// Uses all four arguments: Line adds 1.5 - 20 + 7 + 6 ("player" has six
					// characters) = -5.5 per call.
					sum += x + y + static_cast< float >(z) + static_cast< float >(entity.size());
					return CommandResult::success("moved");
				},
				Parameter{"entity", "Entity name"}, Parameter{"x", "X"}, Parameter{"y", "Y"}, Parameter{"z", "Z", int32_t{0}});
			node.registerToObject(scene);
			scene.registerToObject(core);
			core.registerToConsole(controller);
		}

		// Declared first, so destroyed last, after the objects registered under it.
		Controller controller;
		Ovl::Tests::TestControllable core{"Core"};
		Ovl::Tests::TestControllable scene{"SceneManagerService"};
		Ovl::Tests::TestControllable node{"Node"};
		float sum{0.0F};
	};

	const std::string Line{R"(Core.SceneManagerService.Node.move("player", 1.5, -2e1, 7))"};
}

/* Parsing alone. */
static void
BM_ParseExpression (benchmark::State & state)
{
	for ( auto _ : state )
	{
		Expression expression{Line};
		benchmark::DoNotOptimize(expression.arguments().data());
	}

	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseExpression);

/* Routing, conversion and the call, on a parsed expression. */
static void
BM_RouteConvertCall (benchmark::State & state)
{
	Tree tree;
	const Expression parsed{Line};
	std::vector< Output > outputs;

	for ( auto _ : state )
	{
		// Each iteration works on a fresh copy, since parsed is const and the next call advances
		// the path; the copy is part of the measured time.
		Expression expression{parsed};
		// Execution starts at core itself, not at the controller, so the first identifier is
		// passed beforehand.
		expression.nextIdentifier();
		outputs.clear();
		benchmark::DoNotOptimize(tree.core.execute(expression, outputs));
	}

	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RouteConvertCall);

/* The whole line through the controller: parse, route, convert, call (the "Executing" trace is silenced). */
static void
BM_ControllerExecuteLine (benchmark::State & state)
{
	Ovl::Tracer::getInstance().disableTracer(true);
	Tree tree;
	std::vector< Output > outputs;

	for ( auto _ : state )
	{
		outputs.clear();
		benchmark::DoNotOptimize(tree.controller.executeCommand(Line, outputs));
	}

	state.SetItemsProcessed(state.iterations());
	// The tracer is shared by the process, so it is turned back on for whatever runs next.
	Ovl::Tracer::getInstance().disableTracer(false);
}
BENCHMARK(BM_ControllerExecuteLine);

BENCHMARK_MAIN();
