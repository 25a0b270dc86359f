/*
 * Drives a windowless engine through three hooks: the start hook builds a scene and lists the
 * adapters' commands, the logics hook counts cycles, and the main-loop hook sends batches of drawn
 * calls through the console controller. HostileArguments shapes the arguments of a call from the
 * parameters the command declares, so that many calls get past the first checks. The hooks share
 * the test's locals by reference. Breaches of the reply rule gather in a list, which is judged
 * with the counters once the engine has stopped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Base/FastJSON.hpp"
#include "Console/Argument.hpp"
#include "Console/Controller.hpp"
#include "Console/ControllableTrait.hpp"
#include "Console/MCP/ToolMapping.hpp"
#include "CoreTesting.hpp"
#include "Graphics/Renderer.hpp"
#include "Support/AdapterSceneTesting.hpp"

/*
 * Random arguments from a fixed seed sent to every tool of the component console adapters, the way the MCP server
 * hands them to the console, in a running engine whose logics and rendering threads work on the scene meanwhile.
 */

using namespace Ovl;
using namespace Ovl::Tests;

namespace
{
	// At 40 calls a cycle this takes 50 main-loop cycles; the 50th also runs the final state
	// checks and stops the host.
	constexpr size_t CallCount{2000};

	/* Calls per main-loop cycle: the threads run between the batches. */
	constexpr size_t CallsPerCycle{40};

	/** @brief One adapter command offered as a tool: its console path and its parameters. */
	struct AdapterTool
	{
		std::string path;
		// Key into adaptedComponents(), by which the drawing finds the entity and component this
		// adapter really serves.
		std::string adapter;
		// Borrowed from the adapter's command table, so a tool must not be used after its adapter
		// is gone.
		const Console::Command * command;
	};

	/** @brief The random arguments of the calls: often what a parameter takes, often not, sometimes too few or too many. */
	class HostileArguments final
	{
		public:

			// The same seed repeats the same run with a given standard library; the engine's
			// sequence is standardized, but the distributions' algorithms are not.
			explicit HostileArguments (uint32_t seed) noexcept : m_random{seed} { }

			[[nodiscard]]
			std::vector< Console::Argument >
			draw (const AdapterTool & tool)
			{
				const auto & parameters = tool.command->parameters;
				const auto & own = ownComponent(tool.adapter);
				auto count = parameters.size();

				// One call in ten gets a random count. With 3 parameters it lies between 0 and 5,
				// so it may also come out as the right one.
				if ( this->chance(0.1) )
				{
					count = std::uniform_int_distribution< size_t >{0, parameters.size() + 2}(m_random);
				}

				std::vector< Console::Argument > arguments;

				for ( size_t index = 0; index < count; ++index )
				{
					// The bound is tested first because it guards parameters[index] below:
					// positions past the declared parameters have no type to follow.
					if ( index >= parameters.size() || this->chance(0.15) )
					{
						arguments.push_back(this->anyArgument());

						continue;
					}

					const auto & name = parameters[index].name();

					// Own addresses are favoured because a wrong one would mostly end the call at
					// the lookup, leaving the later arguments untried.
					if ( name == "entity" || name == "target" )
					{
						arguments.emplace_back(this->chance(0.7) ? own.entity : this->pick(Addresses));
					}
					else if ( name == "component" )
					{
						arguments.emplace_back(this->chance(0.7) ? own.component : this->pick(Names));
					}
					else
					{
						arguments.push_back(this->typed(parameters[index].type()));
					}
				}

				return arguments;
			}

		private:

			// Besides plain names, these hold a lone slash, trailing and doubled slashes, a
			// newline, and bytes that are not valid UTF-8.
			static constexpr std::array Addresses{"", "Nowhere", "Lamp", "Room/Lamp", "Hall/Lamp", "Room", "/", "Tripod/", "Room//Lamp", "Dome", "Tower", "Crane", "Porch", "Stage", "Zenith", "Corridor", "Road", "Windmill", "Anvil", "Gallery", "Orchard", "\xff\xfe", "Lamp\n"};
			static constexpr std::array Names{"", "lamp", "Nothing", "Lens", "Sky", "Follower", "Cumulus", "Moves", "Sparks", "Siren", "Arc", "Camera", "Bulb", "Follow", "Sun", "Tube", "Route", "Gust", "Blast", "Ballast", "PointLight", "Statue", "Trees", "Visual"};
			// Keywords in right and wrong case, number texts such as 1e39 that overflow a float,
			// and point lists that are well formed, too short or malformed.
			static constexpr std::array Words{"Move", "Loop", "Once", "PingPong", "loop", "Polyline", "UniformBSpline", "CatmullRom", "Mars", "Earth", "Jupiter", "inf", "1e39", "nan",
				"0 0 0; 1 1 1", "0 0 0; 1 2 3; 4 5 6; 7 8 9", "1 2", "1 2 nan", "1e39 0 0", " ; ;0,0,0;1 1 1; ", ";;;", "x y z; x y z", "\t", "\xc3\xa9", "\xff"};

			// The result of the search is dereferenced unchecked: the adapter name must come from
			// adaptedComponents(), as it does for the tools listed by adapterTools.
			[[nodiscard]]
			static const AdaptedComponent &
			ownComponent (const std::string & adapter)
			{
				const auto & components = adaptedComponents();

				return *std::ranges::find(components, adapter, &AdaptedComponent::adapter);
			}

			[[nodiscard]]
			bool
			chance (double probability)
			{
				return std::bernoulli_distribution{probability}(m_random);
			}

			// The container must not be empty, since size() - 1 would wrap around to the largest
			// size_t.
			template< typename container_t >
			[[nodiscard]]
			std::string
			pick (const container_t & items)
			{
				return items[std::uniform_int_distribution< size_t >{0, items.size() - 1}(m_random)];
			}

			[[nodiscard]]
			float
			anyFloat ()
			{
				// 1e-45 becomes the smallest subnormal, 3.4e38 lies just under the largest float,
				// and 16777217 (2^24 + 1) has no float of its own and is stored as 16777216.
				static constexpr std::array Specials{0.0F, -0.0F, 1.0F, -1.0F, 0.5F, 1e-45F, 1e-38F, 3.4e38F, -3.4e38F, 1e7F, 16777217.0F, 0.008F,
					std::numeric_limits< float >::quiet_NaN(), std::numeric_limits< float >::infinity(), -std::numeric_limits< float >::infinity()};

				if ( this->chance(0.4) )
				{
					return Specials[std::uniform_int_distribution< size_t >{0, Specials.size() - 1}(m_random)];
				}

				/* Magnitudes from 1e-6 to 1e6, either sign. */
				const auto magnitude = std::pow(10.0F, std::uniform_real_distribution< float >{-6.0F, 6.0F}(m_random));

				// Since the exponent was drawn evenly, each decade is equally likely: values from
				// 0.001 to 0.01 come as often as those from 1000 to 10000.
				return this->chance(0.5) ? magnitude : -magnitude;
			}

			[[nodiscard]]
			int32_t
			anyInteger ()
			{
				// The minimum has no positive counterpart in 32 bits, so code that negates it
				// overflows.
				static constexpr std::array Specials{0, -1, 1, 2, 400, 401, 1 << 20, std::numeric_limits< int32_t >::min(), std::numeric_limits< int32_t >::max()};

				if ( this->chance(0.4) )
				{
					return Specials[std::uniform_int_distribution< size_t >{0, Specials.size() - 1}(m_random)];
				}

				return std::uniform_int_distribution< int32_t >{-100, 10000}(m_random);
			}

			/** @brief A point list of up to 64 points, some segments blank, malformed or with special numbers. */
			[[nodiscard]]
			std::string
			pointList ()
			{
				std::string text;
				const auto points = std::uniform_int_distribution< int >{0, 64}(m_random);

				for ( int point = 0; point < points; ++point )
				{
					// A count of 0 leaves a blank segment; 1, 2, 4 or 5 gives a point of the wrong
					// size.
					const auto numbers = this->chance(0.9) ? 3 : std::uniform_int_distribution< int >{0, 5}(m_random);

					for ( int number = 0; number < numbers; ++number )
					{
						// std::to_string writes six decimals: 1e-45 turns into 0.000000, 3.4e38
						// into a 39-digit number, and the special values into nan or inf.
						text += this->chance(0.05) ? this->pick(std::array{"nan", "inf", "1e39", "-", "0x1p3"}) : std::to_string(this->anyFloat());
						text += this->chance(0.2) ? ", " : " ";
					}

					text += this->chance(0.05) ? ";;" : "; ";
				}

				return text;
			}

			[[nodiscard]]
			Console::Argument
			typed (Console::ParameterType type)
			{
				// A minority of values have a neighbouring type, such as an integer for a boolean
				// or a float for an integer, to exercise the conversion or refusal of near misses.
				switch ( type )
				{
					case Console::ParameterType::Boolean :
						return this->chance(0.8) ? Console::Argument{this->chance(0.5)} : Console::Argument{this->anyInteger()};

					case Console::ParameterType::Integer :
						return this->chance(0.85) ? Console::Argument{this->anyInteger()} : Console::Argument{this->anyFloat()};

					case Console::ParameterType::Float :
						return this->chance(0.85) ? Console::Argument{this->anyFloat()} : Console::Argument{this->anyInteger()};

					case Console::ParameterType::String :
						return Console::Argument{this->chance(0.3) ? this->pointList() : this->pick(Words)};

					default :
						return this->anyArgument();
				}
			}

			[[nodiscard]]
			Console::Argument
			anyArgument ()
			{
				switch ( std::uniform_int_distribution< int >{0, 4}(m_random) )
				{
					case 0 :
						return Console::Argument{this->chance(0.5)};

					case 1 :
						return Console::Argument{this->anyInteger()};

					case 2 :
						return Console::Argument{this->anyFloat()};

					case 3 :
						// Parentheses are needed here: with braces, the count and the character
						// would be taken as a list of characters.
						return Console::Argument{std::string(std::uniform_int_distribution< size_t >{0, 20000}(m_random), 'x')};

					default :
						return Console::Argument{this->pick(Words)};
				}
			}

			// The draws share this one generator, so adding or reordering a single draw changes
			// all the calls that follow it.
			std::mt19937 m_random;
	};

	/** @brief The commands of the scene manager's adapters that the MCP server offers as tools. */
	[[nodiscard]]
	std::vector< AdapterTool >
	adapterTools (const Console::ControllableTrait & manager)
	{
		std::vector< AdapterTool > tools;

		for ( const auto & component : adaptedComponents() )
		{
			const auto found = manager.children().find(component.adapter);

			if ( found == manager.children().end() )
			{
				// Records the failure without leaving the function, so the remaining adapters are
				// still listed.
				ADD_FAILURE() << "No adapter " << component.adapter;

				continue;
			}

			for ( const auto & [name, command] : found->second->commands() )
			{
				const auto path = "Core." + manager.consoleName() + "." + component.adapter + "." + name;

				// Commands whose path does not give a valid tool name are left out, as they could
				// not be called as tools.
				if ( Console::MCP::isValidToolName(Console::MCP::toolName(path)) )
				{
					tools.push_back({path, component.adapter, &command});
				}
			}
		}

		return tools;
	}
}

/*
 * 2,000 calls with random arguments (fixed seed) over the adapters' tools, 40 per main-loop cycle, while the logics
 * thread runs its cycles and the rendering thread draws the scene: every call answers, an error among its outputs
 * exactly when it fails, and every adapter's getState still answers its component's state as JSON afterwards. Under
 * the sanitizers: no memory fault, no data race.
 */
TEST(ConsoleAdaptersHostileInputTest, RandomArgumentsOverEveryToolWhileTheEngineRuns)
{
	const CoreHome home;
	const Argv argv{{"--window-less"}};
	TestHost host{argv};
	std::vector< AdapterTool > tools;
	HostileArguments arguments{20261231};
	// Spans the whole size_t range until the start hook narrows it to the tool list, so it must
	// not be drawn from earlier.
	std::uniform_int_distribution< size_t > toolIndex;
	// Separate from the argument generator, so a change in how arguments are drawn leaves the
	// sequence of tools as it was.
	std::mt19937 order{86};
	// Atomic because the logics thread increments it while the main loop reads it.
	std::atomic_size_t logicCycles{0};
	size_t calls = 0;
	size_t successes = 0;
	size_t logicCyclesAtFirstCall = 0;
	uint64_t framesAtFirstCall = 0;
	size_t logicCyclesAtLastCall = 0;
	uint64_t framesAtLastCall = 0;
	std::vector< std::string > faults;

	host.started = [&] (TestHost & self) {
		auto & scenes = self.sceneManager();
		const auto scene = scenes.newScene("Hotel", 100.0F);

		if ( scene == nullptr )
		{
			return false;
		}

		populateAdapterScene(*scene, self.audioManager());
		tools = adapterTools(scenes);
		toolIndex = std::uniform_int_distribution< size_t >{0, tools.size() - 1};

		// A fatal assertion in a helper leaves just that helper, hence the explicit query here. An
		// empty tool list also refuses the start, before its wrapped index range could be used.
		// The scene is enabled last, once it is populated.
		return !::testing::Test::HasFatalFailure() && !tools.empty() && scenes.enableScene(scene);
	};

	host.processLogics = [&] (TestHost & /*self*/, size_t /*cycle*/) {
		++logicCycles;
	};

	host.mainLoopCycle = [&] (TestHost & self) {
		// Sampled at the first call so that cycles and frames spent on starting up do not count as
		// concurrent work.
		if ( calls == 0 )
		{
			logicCyclesAtFirstCall = logicCycles.load();
			framesAtFirstCall = self.renderer().frameCounter();
		}

		for ( size_t batch = 0; batch < CallsPerCycle && calls < CallCount; ++batch, ++calls )
		{
			const auto & tool = tools[toolIndex(order)];
			const auto drawn = arguments.draw(tool);
			std::vector< Console::Output > outputs;
			const auto success = self.consoleController().invoke(tool.path, drawn, outputs, Console::CommandOrigin::MCP);
			const bool anyError = std::ranges::any_of(outputs, [] (const Console::Output & output) { return output.severity == Base::Severity::Error; });

			successes += success ? 1 : 0;

			// The equality catches both contradictions: a success that reports an error (true,
			// true) and a failure that reports none (false, false).
			if ( outputs.empty() || success == anyError )
			{
				faults.push_back(tool.path + " with " + std::to_string(drawn.size()) + " arguments: " + (success ? "succeeded" : "failed") + " with " + std::to_string(outputs.size()) + " outputs");
			}
		}

		if ( calls < CallCount )
		{
			return;
		}

		/* Every adapter still answers the state of its component. */
		for ( const auto & [adapter, entity, component] : adaptedComponents() )
		{
			std::vector< Console::Output > outputs;
			const auto success = self.consoleController().invoke("Core.SceneManagerService." + adapter + ".getState", {Console::Argument{entity}, Console::Argument{component}}, outputs, Console::CommandOrigin::MCP);
			// Parsed only when there is a single output; anything else becomes nullopt, which the
			// expectation below tests before it dereferences the state.
			const auto state = outputs.size() == 1 ? Base::FastJSON::getRootFromString(outputs.front().message, 64, true) : std::nullopt;

			EXPECT_TRUE(success && state.has_value() && (*state)["name"].asString() == component) << adapter << ": " << (outputs.empty() ? std::string{} : outputs.front().message);
		}

		// Taken before the stop, so work done during shutdown cannot satisfy the progress checks.
		logicCyclesAtLastCall = logicCycles.load();
		framesAtLastCall = self.renderer().frameCounter();
		self.stop(0);
	};

	const auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(host.run(), 0);
	// Covers the whole run, including the engine's start and shutdown, not just the calls.
	const auto seconds = std::chrono::duration< double >(std::chrono::steady_clock::now() - start).count();

	// Catches a run that ended early, for instance when the start hook refused: calls would then
	// stay under 2000 and the fault list could be empty for lack of trying.
	EXPECT_EQ(calls, CallCount);
	EXPECT_TRUE(faults.empty()) << faults.size() << " calls, the first: " << (faults.empty() ? std::string{} : faults.front());
	/* The threads worked on the scene while the calls ran. */
	EXPECT_GT(logicCyclesAtLastCall, logicCyclesAtFirstCall);
	EXPECT_GT(framesAtLastCall, framesAtFirstCall);
	// These properties go to the GoogleTest report and do not affect the verdict; the success
	// count shows how many calls got through.
	RecordProperty("logicCycles", std::to_string(logicCyclesAtLastCall - logicCyclesAtFirstCall));
	RecordProperty("frames", std::to_string(framesAtLastCall - framesAtFirstCall));
	RecordProperty("seconds", std::to_string(seconds));
	RecordProperty("successes", std::to_string(successes));
}
