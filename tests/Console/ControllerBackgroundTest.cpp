#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Console/CommandResult.hpp"
#include "Console/Controller.hpp"
#include "Console/RemoteListener.hpp"
#include "Console/RemoteProtocol.hpp"
#include "Identification.hpp"
#include "Settings.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/LineClient.hpp"
#include "Support/PrimaryServicesTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "TraceRepetitionLimit.hpp"
#include "Tracer.hpp"

/*
 * Commands that continue off the main thread: their work runs on the controller's worker while the main thread answers
 * other calls, their answer comes from a later poll(), a remote client reads its answers in the order of its lines, and
 * the synchronous calls still get the whole answer.
 */

using namespace Ovl::Console;
using Ovl::Base::Severity;
using Ovl::Tests::LineClient;
using Ovl::Tests::TestControllable;

namespace
{
	using namespace std::chrono_literals;

	/* One call site telling "flood N" for count numbers from first: the same message from the same place. */
	void
	traceFlood (int first, int count)
	{
		for ( int index = first; index < first + count; ++index )
		{
			Ovl::TraceWarning{"Flood"} << "flood " << index;
		}
	}

	/* A gate the work of "slow" waits behind until the test opens it. */
	class Gate final
	{
		public:

			void open () { m_promise.set_value(); }

			void wait () const { m_opened.wait(); }

		private:

			std::promise< void > m_promise;
			std::shared_future< void > m_opened{m_promise.get_future().share()};
	};

	/* A controller over primary services, the remote console on an ephemeral loopback port, and a host object whose
	 * commands continue off the main thread or answer at once. */
	class ControllerBackgroundTest : public testing::Test
	{
		protected:

			ControllerBackgroundTest ()
				: m_services{Ovl::Identification{"ControllerBackgroundTest", Ovl::Base::Version{1, 0, 0}, "Ovalis", "ovalis.example"}, {}}
			{
				m_services.settings().setValue("Core/Console/EnableRemoteListener", true);
				m_services.settings().setValue("Core/Console/RemoteListenerPort", uint16_t{0});
				m_controller = std::make_unique< Controller >(m_services.primaryServices());

				m_host.bindCommand("slow", "Waits behind the gate off the main thread.", CommandHint::None, [this] (int32_t tag) {
					return CommandResult::offMainThread([this, tag] {
						m_workThread = std::this_thread::get_id();
						m_gate->wait();

						return CommandResult::success("slow " + std::to_string(tag));
					});
				}, Parameter{"tag", "Told back."});
				m_host.bindCommand("quick", "Continues off the main thread after a first output.", CommandHint::None, [this] {
					return CommandResult::offMainThread([this] {
						m_workThread = std::this_thread::get_id();

						return CommandResult::warning("then the work");
					}).add(Output{Severity::Info, "first"});
				});
				m_host.bindCommand("explode", "Its work throws.", CommandHint::None, [] {
					return CommandResult::offMainThread([] () -> CommandResult { throw std::runtime_error{"planted fault"}; });
				});
				/* Its work hands one step back to the main thread, waits for it, and tells where it ran and whether it did. */
				m_host.bindCommand("handsBack", "Hands a step to the console's thread from its work.", CommandHint::None, [this] {
					return CommandResult::offMainThread([this] {
						m_workThread = std::this_thread::get_id();
						std::thread::id stepThread;
						const bool ran = m_controller->runOnConsoleThread([&stepThread] { stepThread = std::this_thread::get_id(); });
						m_stepThread = stepThread;

						return ran ? CommandResult::success("step ran") : CommandResult::error("step refused");
					});
				});
				/* One reading in three parts: 60 messages of one site on the main thread, 60 in its work, 60 in a step
				 * the work hands back to the console's thread. */
				m_host.bindCommand("flood", "Tells one message 180 times over its three parts.", CommandHint::None, [this] {
					traceFlood(0, 60);

					return CommandResult::offMainThread([this] {
						traceFlood(60, 60);
						const bool ran = m_controller->runOnConsoleThread([] { traceFlood(120, 60); });

						return ran ? CommandResult::success("flooded") : CommandResult::error("step refused");
					});
				});
				m_host.bindCommand("briefWait", "A short wait off the main thread.", CommandHint::None, [] {
					return CommandResult::waitOffMainThread([] { return CommandResult::success("waited"); });
				});
				m_host.bindCommand("mark", "Counts.", CommandHint::None, [this] {
					++m_marks;

					return CommandResult::success("marked " + std::to_string(m_marks));
				});
				m_host.bindCommand("echo", "Echoes.", CommandHint::ReadOnly, [] (std::string text) { return CommandResult::success(text); },
					Parameter{"text", "Text."});
				EXPECT_TRUE(m_host.registerToObject(m_core));
				EXPECT_TRUE(m_core.registerToConsole(*m_controller));
			}

			~ControllerBackgroundTest () override
			{
				/* A test that failed with its gate shut must not leave the worker waiting for ever. */
				this->openGate();
				m_controller->terminate();
			}

			void
			openGate ()
			{
				if ( !m_gateOpened )
				{
					m_gateOpened = true;
					m_gate->open();
				}
			}

			/* An answer callable that keeps what it was given, and where it was called. */
			struct Kept
			{
				std::optional< bool > success;
				std::vector< Output > outputs;
				std::thread::id thread;
				int calls{0};
			};

			static Controller::Answer
			keep (Kept & kept)
			{
				return [&kept] (bool success, std::vector< Output > & outputs) {
					kept.success = success;
					kept.outputs = std::move(outputs);
					kept.thread = std::this_thread::get_id();
					++kept.calls;
				};
			}

			/* Polls until the condition holds (bounded); whether it held. */
			template< typename condition_t >
			bool
			pollUntil (condition_t condition)
			{
				for ( int cycle = 0; cycle < 5000 && !condition(); ++cycle )
				{
					m_controller->poll();
					std::this_thread::sleep_for(1ms);
				}

				return condition();
			}

			static std::vector< std::string >
			messages (const std::vector< Output > & outputs)
			{
				std::vector< std::string > texts;

				for ( const auto & output : outputs )
				{
					texts.push_back(output.message);
				}

				return texts;
			}

			Ovl::Tests::PrimaryServicesHarness m_services;
			std::unique_ptr< Controller > m_controller;
			TestControllable m_core{"Core"};
			TestControllable m_host{"HostService"};
			std::unique_ptr< Gate > m_gate{std::make_unique< Gate >()};
			bool m_gateOpened{false};
			std::thread::id m_workThread;
			std::thread::id m_stepThread;
			int m_marks{0};
	};

	std::vector< Argument >
	tagArgument (int32_t tag)
	{
		return {Argument{tag}};
	}
}

TEST_F(ControllerBackgroundTest, TheWorkRunsOffTheMainThreadWhileOtherCallsAreAnswered)
{
	Kept slow;
	m_controller->invoke("Core.HostService.slow", tagArgument(7), CommandOrigin::MCP, keep(slow));

	EXPECT_EQ(slow.calls, 0);
	EXPECT_EQ(m_controller->backgroundCommandCount(), 1U);

	/* The main thread goes on: another call answers at once, through both forms. */
	Kept echo;
	m_controller->invoke("Core.HostService.echo", {Argument{std::string{"meanwhile"}}}, CommandOrigin::MCP, keep(echo));
	EXPECT_EQ(echo.calls, 1);
	EXPECT_EQ(echo.success, true);
	EXPECT_EQ(messages(echo.outputs), std::vector< std::string >{"meanwhile"});

	std::vector< Output > outputs;
	EXPECT_TRUE(m_controller->executeCommand("Core.HostService.mark()", outputs));
	EXPECT_EQ(m_marks, 1);

	/* Polls while the gate is shut give nothing. */
	m_controller->poll();
	m_controller->poll();
	EXPECT_EQ(slow.calls, 0);

	this->openGate();
	ASSERT_TRUE(this->pollUntil([&] { return slow.calls == 1; }));

	EXPECT_EQ(slow.success, true);
	EXPECT_EQ(messages(slow.outputs), std::vector< std::string >{"slow 7"});
	EXPECT_EQ(slow.thread, std::this_thread::get_id()) << "The answer is given on the thread that polls";
	EXPECT_NE(m_workThread, std::this_thread::get_id()) << "The work ran on the polling thread";
	EXPECT_EQ(m_controller->backgroundCommandCount(), 0U);
}

TEST_F(ControllerBackgroundTest, ASynchronousCallRunsTheWorkInPlaceAfterTheCommandsFirstOutputs)
{
	std::vector< Output > outputs;
	EXPECT_TRUE(m_controller->executeCommand("Core.HostService.quick()", outputs));
	EXPECT_EQ(messages(outputs), (std::vector< std::string >{"first", "then the work"}));
	ASSERT_EQ(outputs.size(), 2U);
	EXPECT_EQ(outputs[1].severity, Severity::Warning);
	EXPECT_EQ(m_workThread, std::this_thread::get_id());

	outputs.clear();
	EXPECT_TRUE(m_controller->invoke("Core.HostService.quick", {}, outputs, CommandOrigin::MCP));
	EXPECT_EQ(messages(outputs), (std::vector< std::string >{"first", "then the work"}));

	/* Routed from an object without the controller, as a parent object may. */
	const auto [routed, routedOutputs] = Ovl::Tests::executeLine(m_core, "HostService.quick()");
	EXPECT_TRUE(routed);
	EXPECT_EQ(messages(routedOutputs), (std::vector< std::string >{"first", "then the work"}));

	/* Through the answer form, the first output still comes first. */
	Kept quick;
	m_controller->executeCommand("Core.HostService.quick()", CommandOrigin::Local, keep(quick));
	ASSERT_TRUE(this->pollUntil([&] { return quick.calls == 1; }));
	EXPECT_EQ(messages(quick.outputs), (std::vector< std::string >{"first", "then the work"}));
	EXPECT_NE(m_workThread, std::this_thread::get_id());
}

TEST_F(ControllerBackgroundTest, AWorkThatThrowsAnswersAnErrorNamingTheCommand)
{
	const std::vector< std::string > expected{"The command 'explode()' failed : planted fault !"};

	std::vector< Output > outputs;
	EXPECT_FALSE(m_controller->executeCommand("Core.HostService.explode()", outputs));
	EXPECT_EQ(messages(outputs), expected);

	Kept explode;
	m_controller->invoke("Core.HostService.explode", {}, CommandOrigin::MCP, keep(explode));
	ASSERT_TRUE(this->pollUntil([&] { return explode.calls == 1; }));
	EXPECT_EQ(explode.success, false);
	EXPECT_EQ(messages(explode.outputs), expected);
	ASSERT_EQ(explode.outputs.size(), 1U);
	EXPECT_EQ(explode.outputs[0].severity, Severity::Error);
}

TEST_F(ControllerBackgroundTest, PastTheLimitACommandIsRefusedAndTheOthersAnswerInTheirOrder)
{
	std::vector< Kept > answers(Controller::MaxBackgroundCommands + 1);

	for ( size_t index = 0; index < answers.size(); ++index )
	{
		m_controller->invoke("Core.HostService.slow", tagArgument(static_cast< int32_t >(index)), CommandOrigin::MCP, keep(answers[index]));
	}

	/* The one past the limit is answered at once, and its work never runs. */
	auto & refused = answers.back();
	EXPECT_EQ(refused.calls, 1);
	EXPECT_EQ(refused.success, false);
	EXPECT_EQ(messages(refused.outputs), std::vector< std::string >{"The command 'slow()' is refused : " + std::to_string(Controller::MaxBackgroundCommands) +
		" commands already run off the main thread. Retry once one has answered."});
	EXPECT_EQ(m_controller->backgroundCommandCount(), Controller::MaxBackgroundCommands);

	/* A short wait ends a command whose change is made: it is never refused, and its answer does not queue behind them. */
	Kept brief;
	m_controller->invoke("Core.HostService.briefWait", {}, CommandOrigin::MCP, keep(brief));
	ASSERT_TRUE(this->pollUntil([&] { return brief.calls == 1; }));
	EXPECT_EQ(brief.success, true);
	EXPECT_EQ(messages(brief.outputs), std::vector< std::string >{"waited"});
	EXPECT_EQ(answers.front().calls, 0);

	this->openGate();
	ASSERT_TRUE(this->pollUntil([&] { return m_controller->backgroundCommandCount() == 0; }));

	for ( size_t index = 0; index < Controller::MaxBackgroundCommands; ++index )
	{
		EXPECT_EQ(answers[index].calls, 1) << index;
		EXPECT_EQ(messages(answers[index].outputs), std::vector< std::string >{"slow " + std::to_string(index)});
	}

	/* Once they have answered, there is room again. */
	Kept again;
	m_controller->invoke("Core.HostService.slow", tagArgument(99), CommandOrigin::MCP, keep(again));
	ASSERT_TRUE(this->pollUntil([&] { return again.calls == 1; }));
	EXPECT_EQ(again.success, true);
}

TEST_F(ControllerBackgroundTest, FinishingWaitsForTheWorkAndGivesItsAnswer)
{
	Kept slow;
	m_controller->invoke("Core.HostService.slow", tagArgument(3), CommandOrigin::Local, keep(slow));

	auto opener = std::async(std::launch::async, [this] {
		std::this_thread::sleep_for(50ms);
		this->openGate();
	});

	m_controller->finishBackgroundCommands();
	opener.get();

	EXPECT_EQ(slow.calls, 1);
	EXPECT_EQ(messages(slow.outputs), std::vector< std::string >{"slow 3"});
	EXPECT_EQ(m_controller->backgroundCommandCount(), 0U);

	/* With nothing running it returns at once. */
	m_controller->finishBackgroundCommands();
	EXPECT_EQ(slow.calls, 1);
}

/* A remote client reads its answers in the order of its lines: the line after one that continues off the main thread
 * waits for it, while another client is served. */
TEST_F(ControllerBackgroundTest, ARemoteClientsLinesAfterAWaitingOneWaitForItWhileOtherClientsAreServed)
{
	ASSERT_TRUE(m_controller->initialize());
	const auto * listener = m_controller->remoteListener();
	ASSERT_NE(listener, nullptr);

	LineClient waiting{listener->port()};
	LineClient other{listener->port()};
	ASSERT_TRUE(waiting.readLine());
	ASSERT_TRUE(other.readLine());

	/* Two lines in one packet: both are taken by the same poll. */
	ASSERT_TRUE(waiting.send("Core.HostService.slow(1)\nCore.HostService.mark()\n"));
	ASSERT_TRUE(this->pollUntil([&] { return m_controller->backgroundCommandCount() == 1; }));

	ASSERT_TRUE(waiting.send("Core.HostService.mark()\n"));
	ASSERT_TRUE(other.send("Core.HostService.echo(\"served\")\n"));

	auto otherAnswer = std::async(std::launch::async, [&other] { return other.readLine(); });
	ASSERT_TRUE(this->pollUntil([&] { return otherAnswer.wait_for(0ms) == std::future_status::ready; }));
	EXPECT_EQ(otherAnswer.get(), R"({"ok":true,"outputs":[{"kind":"text","message":"served","severity":"Success"}]})");

	for ( int cycle = 0; cycle < 20; ++cycle )
	{
		m_controller->poll();
	}

	EXPECT_EQ(m_marks, 0) << "A line after the waiting one ran before its answer";

	auto waitingAnswers = std::async(std::launch::async, [&waiting] {
		std::vector< std::string > lines;

		for ( int index = 0; index < 3; ++index )
		{
			lines.push_back(waiting.readLine().value_or("(none)"));
		}

		return lines;
	});

	this->openGate();
	ASSERT_TRUE(this->pollUntil([&] { return waitingAnswers.wait_for(0ms) == std::future_status::ready; }));
	EXPECT_EQ(waitingAnswers.get(), (std::vector< std::string >{
		R"({"ok":true,"outputs":[{"kind":"text","message":"slow 1","severity":"Success"}]})",
		R"({"ok":true,"outputs":[{"kind":"text","message":"marked 1","severity":"Success"}]})",
		R"({"ok":true,"outputs":[{"kind":"text","message":"marked 2","severity":"Success"}]})"}));
}

/* Its client's console is replaced while the work runs: the late answer goes nowhere, and the new console serves. */
TEST_F(ControllerBackgroundTest, AnAnswerForAClientOfAReplacedRemoteConsoleIsDropped)
{
	ASSERT_TRUE(m_controller->initialize());
	ASSERT_NE(m_controller->remoteListener(), nullptr);

	LineClient waiting{m_controller->remoteListener()->port()};
	ASSERT_TRUE(waiting.readLine());
	ASSERT_TRUE(waiting.send("Core.HostService.slow(2)\nCore.HostService.mark()\n"));
	ASSERT_TRUE(this->pollUntil([&] { return m_controller->backgroundCommandCount() == 1; }));

	ASSERT_TRUE(m_controller->startRemoteListener("127.0.0.1", 0));
	this->openGate();
	ASSERT_TRUE(this->pollUntil([&] { return m_controller->backgroundCommandCount() == 0; }));

	for ( int cycle = 0; cycle < 20; ++cycle )
	{
		m_controller->poll();
	}

	EXPECT_EQ(m_marks, 0) << "A held line of the replaced console ran";

	LineClient next{m_controller->remoteListener()->port()};
	ASSERT_TRUE(next.readLine());
	ASSERT_TRUE(next.send("Core.HostService.mark()\n"));
	auto answer = std::async(std::launch::async, [&next] { return next.readLine(); });
	ASSERT_TRUE(this->pollUntil([&] { return answer.wait_for(0ms) == std::future_status::ready; }));
	EXPECT_EQ(answer.get(), R"({"ok":true,"outputs":[{"kind":"text","message":"marked 1","severity":"Success"}]})");
}

/* The work of a command may need a step that only the main thread may take: it hands it back and waits. The step runs on
 * the main thread at a poll, or while the stop waits for the work (nothing polls then), and at once in a synchronous
 * call, whose work runs on the main thread itself. */
TEST_F(ControllerBackgroundTest, AStepHandedBackByTheWorkRunsOnTheMainThread)
{
	const auto mainThread = std::this_thread::get_id();

	Kept polled;
	m_controller->invoke("Core.HostService.handsBack", {}, CommandOrigin::MCP, keep(polled));
	ASSERT_TRUE(this->pollUntil([&] { return polled.calls == 1; }));
	EXPECT_EQ(polled.success, true);
	EXPECT_EQ(messages(polled.outputs), std::vector< std::string >{"step ran"});
	EXPECT_NE(m_workThread, mainThread);
	EXPECT_EQ(m_stepThread, mainThread);

	/* Nothing polls: the wait for the work runs the step, so the stop cannot hang on it. */
	Kept atStop;
	m_stepThread = {};
	m_controller->invoke("Core.HostService.handsBack", {}, CommandOrigin::MCP, keep(atStop));
	m_controller->finishBackgroundCommands();
	EXPECT_EQ(atStop.calls, 1);
	EXPECT_EQ(messages(atStop.outputs), std::vector< std::string >{"step ran"});
	EXPECT_EQ(m_stepThread, mainThread);

	std::vector< Output > outputs;
	m_stepThread = {};
	EXPECT_TRUE(m_controller->executeCommand("Core.HostService.handsBack()", outputs));
	EXPECT_EQ(messages(outputs), std::vector< std::string >{"step ran"});
	EXPECT_EQ(m_workThread, mainThread);
	EXPECT_EQ(m_stepThread, mainThread);
}

/* A command is one reading: its first part, its work off the main thread and the step that work hands back share one
 * bound, so the 180 messages of one call site are told 100 times and their count once, whichever thread told them. */
TEST_F(ControllerBackgroundTest, ACommandsPartsOnEveryThreadAreOneReading)
{
	using Ovl::Tests::TraceCapture;

	const TraceCapture traces;
	Kept flood;
	m_controller->invoke("Core.HostService.flood", {}, CommandOrigin::MCP, keep(flood));

	const std::string summary{"80 more messages of this kind were left out, the first of them: flood 100"};
	ASSERT_TRUE(this->pollUntil([&] { return flood.calls == 1 && traces.count(Severity::Warning, "Flood", summary) == 1; }));
	EXPECT_EQ(messages(flood.outputs), std::vector< std::string >{"flooded"});
	EXPECT_EQ(traces.countStarting(Severity::Warning, "Flood", "flood "), Ovl::TraceRepetitionLimit::MessagesPerSite);
	EXPECT_EQ(traces.count(Severity::Warning, "Flood", "flood 99"), 1U);
	EXPECT_EQ(traces.count(Severity::Warning, "Flood", "flood 100"), 0U);

	/* The next command is a reading of its own: it tells its first messages again. */
	Kept again;
	m_controller->invoke("Core.HostService.flood", {}, CommandOrigin::MCP, keep(again));
	ASSERT_TRUE(this->pollUntil([&] { return again.calls == 1 && traces.count(Severity::Warning, "Flood", summary) == 2; }));
	EXPECT_EQ(traces.count(Severity::Warning, "Flood", "flood 0"), 2U);
}

/* A step handed from another thread waits for the main thread's next poll and runs there. */
TEST(ControllerConsoleThreadTest, AStepFromAnotherThreadWaitsForThePollAndRunsThere)
{
	const auto mainThread = std::this_thread::get_id();
	auto controller = std::make_unique< Controller >();
	EXPECT_TRUE(controller->onConsoleThread());

	std::thread::id ranOn;
	auto * console = controller.get();
	auto handed = std::async(std::launch::async, [console, &ranOn] {
		EXPECT_FALSE(console->onConsoleThread());

		return console->runOnConsoleThread([&ranOn] { ranOn = std::this_thread::get_id(); });
	});

	EXPECT_EQ(handed.wait_for(50ms), std::future_status::timeout) << "the step ran without a poll";

	for ( int cycle = 0; cycle < 5000 && handed.wait_for(0ms) != std::future_status::ready; ++cycle )
	{
		controller->poll();
		std::this_thread::sleep_for(1ms);
	}

	ASSERT_EQ(handed.wait_for(0ms), std::future_status::ready);
	EXPECT_TRUE(handed.get());
	EXPECT_EQ(ranOn, mainThread);
}

/* A short wait never queues behind a long work: answered while "slow" still waits behind its gate. */
TEST_F(ControllerBackgroundTest, AShortWaitIsAnsweredWhileALongWorkRuns)
{
	Kept slow;
	Kept brief;
	m_controller->invoke("Core.HostService.slow", tagArgument(3), CommandOrigin::MCP, keep(slow));
	m_controller->invoke("Core.HostService.briefWait", {}, CommandOrigin::MCP, keep(brief));

	ASSERT_TRUE(this->pollUntil([&] { return brief.calls == 1; }));
	EXPECT_EQ(messages(brief.outputs), std::vector< std::string >{"waited"});
	EXPECT_EQ(slow.calls, 0);

	this->openGate();
	ASSERT_TRUE(this->pollUntil([&] { return slow.calls == 1; }));
	EXPECT_EQ(messages(slow.outputs), std::vector< std::string >{"slow 3"});
}
