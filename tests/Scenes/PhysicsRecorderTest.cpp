/*
 * Drives a scene's physics recorder through its life and checks its status text, its error
 * messages and the bytes of the JSON it writes. A test places nodes, starts a recording by node
 * names, first cycle and cycle count, then runs scene cycles that take the samples. The recorder
 * goes from Idle to Waiting, Recording and Complete; a successful write returns it to Idle, and a
 * failed one leaves it Complete. The recorder counts scene cycles from 0, so the cycles a test has
 * already run decide which ones get sampled. The last test calls the recorder from one thread
 * while another runs the cycles.
 */
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Physics/MovableTrait.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/PhysicsRecorder.hpp"
#include "Scenes/Scene.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/FileSizeLimit.hpp"
#include "Support/SceneTesting.hpp"
#include "Support/ScratchDirectory.hpp"

using namespace Ovl;
using Scenes::Node;
using Scenes::PhysicsRecorder;
using Base::Math::TransformSpace;
using State = PhysicsRecorder::State;
using Frame = Node::Frame;
using Vector3 = Node::Vector3;
namespace fs = std::filesystem;

namespace
{
	// Gives "N0" up to "N<count - 1>", all distinct. No test makes nodes of these names: the
	// recorder accepts names that match nothing.
	[[nodiscard]]
	std::vector< std::string >
	numberedNames (size_t count)
	{
		std::vector< std::string > names;

		for ( size_t index = 0; index < count; ++index )
		{
			names.push_back("N" + std::to_string(index));
		}

		return names;
	}

	// Reads in binary so that comparisons see the exact bytes. A file that cannot be opened gives
	// an empty string, which then fails the comparison instead of throwing.
	[[nodiscard]]
	std::string
	readFile (const fs::path & path)
	{
		std::ifstream stream{path, std::ios::binary};

		return {std::istreambuf_iterator< char >{stream}, std::istreambuf_iterator< char >{}};
	}

	// GoogleTest builds a new fixture for each test, so scene cycles start again at 0 and no
	// recording carries over from one test to the next.
	class PhysicsRecorderTest : public testing::Test
	{
		protected:

			/** @brief A root-level node that the cycles leave where it is (no physics step of its own). */
			std::shared_ptr< Node >
			makeNode (const std::string & name, const Vector3 & position = {})
			{
				auto node = m_scene.root()->createChild(name, Frame{position}, 0);
				node->setMovable(false);

				return node;
			}

			void
			runCycles (uint64_t count)
			{
				for ( uint64_t index = 0; index < count; ++index )
				{
					// The increment comes first, so the engine's numbers start at 1 while the
					// scene cycles seen in the recordings start at 0. The two must not be mixed up
					// when working out an expected sceneCycle.
					m_scene.processLogics(++m_engineCycle, true);
				}
			}

			/** @brief Starts a recording that must be accepted. */
			void
			start (std::vector< std::string > names, uint64_t firstCycle, uint64_t cycleCount)
			{
				std::string error;
				// ASSERT_TRUE returns from this helper only: after a refusal the test is marked
				// failed, but its body carries on.
				ASSERT_TRUE(this->recorder().start(std::move(names), firstCycle, cycleCount, error)) << error;
			}

			// The recorder belongs to the scene, so the cycles run on m_scene are the ones it
			// samples.
			[[nodiscard]]
			PhysicsRecorder & recorder () noexcept { return m_scene.physicsRecorder(); }

			Scenes::Scene m_scene{Tests::makeScene("Recording", 100.0F)};
			Tests::ScratchDirectory m_directory;
			uint64_t m_engineCycle{0};
	};
}

TEST_F(PhysicsRecorderTest, StartRefusesBadArgumentsAndLeavesTheRecordingItHad)
{
	struct Case
	{
		const char * label;
		std::vector< std::string > names;
		uint64_t cycleCount;
		const char * error;
	};

	// The counts lie just outside the limits: 0 and 65 names, 0 and 36001 cycles. The accepted
	// ends, 64 and 36000, are tried after the loop.
	const std::vector< Case > cases{
		{"no name", {}, 10, "Give 1 to 64 node names (got 0)."},
		{"65 names", numberedNames(65), 10, "Give 1 to 64 node names (got 65)."},
		/* The names are checked before the count. */
		{"65 names and no cycle", numberedNames(65), 0, "Give 1 to 64 node names (got 65)."},
		{"no cycle", {"A"}, 0, "Give a cycle count from 1 to 36000 (got 0)."},
		{"36001 cycles", {"A"}, 36001, "Give a cycle count from 1 to 36000 (got 36001)."},
		{"an empty name", {"A", "", "B"}, 10, "A node name is empty."},
	};

	/* A complete recording, unsaved. */
	this->makeNode("A");
	// First cycle 0 with a count of 2 covers scene cycles 0 and 1, so two cycles complete it.
	this->start({"A"}, 0, 2);
	this->runCycles(2);
	ASSERT_EQ(this->recorder().state(), State::Complete);
	const auto status = this->recorder().status();

	for ( const auto & [label, names, cycleCount, error] : cases )
	{
		SCOPED_TRACE(label);

		std::string text;
		// The first cycle 5 differs from the 0 of the kept recording, so a refused start that
		// stored its arguments too early would show in the status.
		EXPECT_FALSE(this->recorder().start(names, 5, cycleCount, text));
		EXPECT_EQ(text, error);
		EXPECT_EQ(this->recorder().status(), status);
	}

	/* The recording is still there to be written. */
	std::string error;
	EXPECT_TRUE(this->recorder().write(m_directory / "kept.json", error)) << error;

	/* The limits themselves are accepted. */
	EXPECT_TRUE(this->recorder().start(numberedNames(64), 0, 36000, error)) << error;
	// Scene cycles 0 and 1 have already run, yet firstCycle still reads 0 while Waiting. It moves
	// to the real cycle only when the first sample is taken.
	EXPECT_EQ(this->recorder().status(), R"({"state":"Waiting","firstCycle":0,"cycleCount":36000,"recordedCycles":0,"nodes":64})");
}

TEST_F(PhysicsRecorderTest, NodeNamesAreSplitAtCommasTrimmedAndEmptyPiecesDropped)
{
	struct Case
	{
		const char * text;
		std::vector< std::string > names;
	};

	// The first text has all six whitespace characters around its names. Spaces inside a name
	// stay, as in "Box 1", and a repeated name is kept twice.
	const std::vector< Case > cases{
		{" A ,\tB,, \n C\r\v\f", {"A", "B", "C"}},
		{"A,A", {"A", "A"}},
		{"Box 1,Box 2", {"Box 1", "Box 2"}},
		{" , ", {}},
		{"", {}},
	};

	for ( const auto & [text, names] : cases )
	{
		EXPECT_EQ(PhysicsRecorder::parseNodeNames(text), names) << '"' << text << '"';
	}

	/* What the console hands over: a blank list and 65 names are refused. */
	std::string list;

	for ( const auto & name : numberedNames(65) )
	{
		// The last name is followed by a comma too. The empty piece after it must be dropped, or
		// the count in the error would be 66.
		list += name + ", ";
	}

	std::string error;
	EXPECT_FALSE(this->recorder().start(PhysicsRecorder::parseNodeNames(" , "), 0, 1, error));
	EXPECT_EQ(error, "Give 1 to 64 node names (got 0).");
	EXPECT_FALSE(this->recorder().start(PhysicsRecorder::parseNodeNames(list), 0, 1, error));
	EXPECT_EQ(error, "Give 1 to 64 node names (got 65).");
}

TEST_F(PhysicsRecorderTest, StopAndWriteFollowTheStates)
{
	std::string error;

	/* Nothing recorded yet. */
	EXPECT_FALSE(this->recorder().write(m_directory / "never.json", error));
	EXPECT_EQ(error, "Nothing to write: the recorder is Idle with 0 recorded cycle(s).");

	/* Stopped before its first cycle: Idle, and nothing to write. */
	this->makeNode("A");
	this->start({"A"}, 5, 3);
	this->recorder().stop();
	EXPECT_EQ(this->recorder().status(), R"({"state":"Idle","firstCycle":5,"cycleCount":3,"recordedCycles":0,"nodes":1})");
	EXPECT_FALSE(this->recorder().write(m_directory / "empty.json", error));
	EXPECT_EQ(error, "Nothing to write: the recorder is Idle with 0 recorded cycle(s).");

	/* Disarmed: the cycles sample nothing. */
	this->runCycles(10);
	EXPECT_EQ(this->recorder().state(), State::Idle);

	/* Waiting, then recording: neither can be written. */
	this->start({"A"}, 12, 100);
	EXPECT_FALSE(this->recorder().write(m_directory / "waiting.json", error));
	EXPECT_EQ(error, "Nothing to write: the recorder is Waiting with 0 recorded cycle(s).");
	// These are scene cycles 10 to 21. The first two pass while Waiting, and 12 to 21 give the ten
	// samples named in the error below.
	this->runCycles(12);
	EXPECT_FALSE(this->recorder().write(m_directory / "recording.json", error));
	EXPECT_EQ(error, "Nothing to write: the recorder is Recording with 10 recorded cycle(s).");

	/* Stopped after 10 of 100 cycles: Complete, and the file says 10. */
	this->recorder().stop();
	EXPECT_EQ(this->recorder().status(), R"({"state":"Complete","firstCycle":12,"cycleCount":100,"recordedCycles":10,"nodes":1})");
	// A second stop changes nothing: a Complete recording is not thrown away.
	this->recorder().stop();
	EXPECT_EQ(this->recorder().state(), State::Complete);

	// The "nested" directory does not exist yet, so the write has to make it.
	const auto path = m_directory / "nested" / "stopped.json";
	ASSERT_TRUE(this->recorder().write(path, error)) << error;
	// Searching backwards from position 0 can match only at the very start, so a result of 0 means
	// the file begins with this text. Its cycleCount is the 10 recorded cycles, while the status
	// keeps the 100 asked for.
	EXPECT_EQ(readFile(path).rfind(R"({"firstCycle":12,"cycleCount":10,"nodes":{"A":[{"sceneCycle":12,)", 0), 0U);

	/* Written: Idle, with the counts of the saved recording; a second write has nothing. */
	EXPECT_EQ(this->recorder().status(), R"({"state":"Idle","firstCycle":12,"cycleCount":100,"recordedCycles":10,"nodes":1})");
	EXPECT_FALSE(this->recorder().write(m_directory / "again.json", error));
	EXPECT_EQ(error, "Nothing to write: the recorder is Idle with 10 recorded cycle(s).");
	EXPECT_FALSE(fs::exists(m_directory / "again.json"));
}

TEST_F(PhysicsRecorderTest, SamplingStartsAtTheFirstCycleAndKeepsTheNodesResolvedThen)
{
	this->makeNode("A", {1, 2, 3});
	this->makeNode("B");

	/* A first cycle already past starts at the next cycle, which becomes the first cycle. */
	this->runCycles(7);
	// Scene cycles 0 to 6 are over, so the first cycle 3 cannot be met and sampling starts at 7.
	// The recording then covers 7 to 10.
	this->start({"A", "B", "Missing"}, 3, 4);
	EXPECT_EQ(this->recorder().state(), State::Waiting);

	this->runCycles(1);
	EXPECT_EQ(this->recorder().status(), R"({"state":"Recording","firstCycle":7,"cycleCount":4,"recordedCycles":1,"nodes":3})");

	/* B goes, then a node of the same name comes: the recording keeps the one it resolved. */
	ASSERT_TRUE(m_scene.root()->destroyChild("B"));
	// Scene cycle 8 runs while no B exists. The new B is there for cycles 9 and 10, yet those
	// samples must say "found":false as well.
	this->runCycles(1);
	this->makeNode("B");
	/* Made after the first cycle: still missing. */
	this->makeNode("Missing");
	this->runCycles(2);
	EXPECT_EQ(this->recorder().state(), State::Complete);

	/* Complete: further cycles add nothing. */
	this->runCycles(3);
	EXPECT_EQ(this->recorder().status(), R"({"state":"Complete","firstCycle":7,"cycleCount":4,"recordedCycles":4,"nodes":3})");

	std::string error;
	const auto path = m_directory / "sampling.json";
	ASSERT_TRUE(this->recorder().write(path, error)) << error;

	const std::string found = R"({"sceneCycle":7,"found":true,"worldPosition":[1,2,3],"worldUpward":[0,1,0],"worldBackward":[0,0,1],"linearVelocity":[0,0,0],"angularVelocity":[0,0,0],"simulationPaused":false,"grounded":false,"groundedSource":"None"})";
	const auto foundAt = [&found] (uint64_t cycle) {
		auto text = found;
		// The first ":7," is the one after sceneCycle, and the + 1 steps over its colon. Only the
		// one digit is replaced, so a longer number such as 10 fits too.
		text.replace(text.find(":7,") + 1, 1, std::to_string(cycle));

		return text;
	};
	// B was made at the origin, and cycle 7 is the only one in which it was found.
	auto originAt7 = foundAt(7);
	originAt7.replace(originAt7.find("[1,2,3]"), 7, "[0,0,0]");
	const auto missingAt = [] (uint64_t cycle) { return R"({"sceneCycle":)" + std::to_string(cycle) + R"(,"found":false})"; };

	// The nodes come in the order given to start, and a name that was never found still gets one
	// sample per cycle.
	const auto expected = R"({"firstCycle":7,"cycleCount":4,"nodes":{"A":[)" + foundAt(7) + "," + foundAt(8) + "," + foundAt(9) + "," + foundAt(10) +
		R"(],"B":[)" + originAt7 + "," + missingAt(8) + "," + missingAt(9) + "," + missingAt(10) +
		R"(],"Missing":[)" + missingAt(7) + "," + missingAt(8) + "," + missingAt(9) + "," + missingAt(10) + "]}}\n";

	EXPECT_EQ(readFile(path), expected);
}

// The first sample is also the last, so a single cycle takes the recorder from Waiting to Complete
// and no Recording state is seen between cycles.
TEST_F(PhysicsRecorderTest, OneCycleCompletesAtOnce)
{
	this->makeNode("A");
	this->start({"A"}, 0, 1);
	this->runCycles(1);

	EXPECT_EQ(this->recorder().status(), R"({"state":"Complete","firstCycle":0,"cycleCount":1,"recordedCycles":1,"nodes":1})");
}

TEST_F(PhysicsRecorderTest, PythonReadsTheDocumentInItsKeyOrderWithNullForNonFiniteNumbers)
{
	OVALIS_REQUIRE_TOOL("python3");

	constexpr auto infinity = std::numeric_limits< float >::infinity();

	// The quotes in the name must be escaped in the JSON key. The coordinates are exact in binary,
	// so their text is short and has no rounding digits.
	const auto node = this->makeNode("Crate \"1\"", {0.5F, -2, 0.25F});
	// The node is not movable, so these values do not reach its position, which is still expected
	// as [0.5,-2,0.25].
	node->setLinearVelocity({infinity, -infinity, std::numeric_limits< float >::quiet_NaN()});
	node->setAngularVelocity({0, 1.5F, 0});
	node->setGrounded(Physics::GroundedSource::Boundary);
	node->enableFlag(Scenes::AbstractEntity::SimulationPaused);

	this->start({"Crate \"1\"", "Ghost"}, 0, 1);
	this->runCycles(1);

	std::string error;
	const auto path = m_directory / "python.json";
	ASSERT_TRUE(this->recorder().write(path, error)) << error;

	/* The key order as python's json reads it, then the whole document dumped again; allow_nan=False fails on any
	 * NaN or Infinity token python would have accepted in place of null. */
	const auto script = m_directory.write("read.py", R"(import json, sys
with open(sys.argv[1]) as source:
    document = json.load(source)
print(",".join(document))
for name, samples in document["nodes"].items():
    print(name + ":" + ";".join(",".join(sample) for sample in samples))
print(json.dumps(document, separators=(",", ":"), allow_nan=False))
)");
	const auto output = m_directory / "output.txt";
	ASSERT_EQ(Tests::runTool({"python3", script.string(), path.string()}, output), 0);

	// Python dumps an integer and a float differently, so the -2 must be written without a decimal
	// point for the dumped text to match this one.
	const std::string document = R"({"firstCycle":0,"cycleCount":1,"nodes":{"Crate \"1\"":[{"sceneCycle":0,"found":true,"worldPosition":[0.5,-2,0.25],"worldUpward":[0,1,0],"worldBackward":[0,0,1],"linearVelocity":[null,null,null],"angularVelocity":[0,1.5,0],"simulationPaused":true,"grounded":true,"groundedSource":"Boundary"}],"Ghost":[{"sceneCycle":0,"found":false}]}})";

	EXPECT_EQ(readFile(path), document + "\n");
	// Python keeps an object's keys in file order, so the joined keys show the order in which they
	// were written. The name appears here without its escapes, as the parsed string.
	EXPECT_EQ(readFile(output), "firstCycle,cycleCount,nodes\n"
								"Crate \"1\":sceneCycle,found,worldPosition,worldUpward,worldBackward,linearVelocity,angularVelocity,simulationPaused,grounded,groundedSource\n"
								"Ghost:sceneCycle,found\n" +
								document + "\n");
}

// Nine significant digits are enough to read any float back to the same value. 0.1F comes out as
// 0.100000001, which six digits would have shortened to 0.1.
TEST_F(PhysicsRecorderTest, VectorsKeepNineSignificantDigits)
{
	this->makeNode("A", {0.1F, 12345.678F, -1e-7F});
	this->start({"A"}, 0, 1);
	this->runCycles(1);

	std::string error;
	const auto path = m_directory / "digits.json";
	ASSERT_TRUE(this->recorder().write(path, error)) << error;

	EXPECT_NE(readFile(path).find(R"("worldPosition":[0.100000001,12345.6777,-1.00000001e-07])"), std::string::npos) << readFile(path);
}

TEST_F(PhysicsRecorderTest, AFailedWriteKeepsTheRecordingComplete)
{
	struct Case
	{
		const char * label;
		fs::path path;
		/* A file size limit for the write, 0 for none. */
		rlim_t sizeLimit;
	};

	m_directory.write("plain-file", "x");

	// The three paths fail at different points: a directory that takes no new file, a parent that
	// is a plain file, and a write cut off partway. The 16 bytes of the last hold no more than
	// {"firstCycle":0, of the document.
	const std::vector< Case > cases{
		/* procfs: read-only for every user, root included. */
		{"a read-only directory", "/proc/self/recording.json", 0},
		{"a directory that cannot be made", m_directory / "plain-file" / "recording.json", 0},
		{"a disk that fills up", m_directory / "full.json", 16},
	};

	this->makeNode("A");
	this->start({"A"}, 0, 5);
	this->runCycles(5);
	const auto status = this->recorder().status();

	for ( const auto & [label, path, sizeLimit] : cases )
	{
		SCOPED_TRACE(label);

		std::string error;
		bool written = false;

		if ( sizeLimit > 0 )
		{
			// The limit lives in this block only, so it covers the write and not the checks after
			// it or the retry at the end.
			const Tests::FileSizeLimit limit{sizeLimit};
			written = this->recorder().write(path, error);
		}
		else
		{
			written = this->recorder().write(path, error);
		}

		EXPECT_FALSE(written);
		EXPECT_EQ(error, "Unable to write '" + path.string() + "'.");
		EXPECT_EQ(this->recorder().state(), State::Complete);
		// The whole status is compared, so the recorded cycles must survive as well as the state.
		// The next case depends on that, since it writes the same recording.
		EXPECT_EQ(this->recorder().status(), status);
		EXPECT_FALSE(fs::exists(path));
	}

	/* Nothing half-written is left, and the same recording is written whole afterwards. */
	std::vector< std::string > entries;

	// Listing the directory also catches a leftover under another name, which the check of the
	// target path would miss.
	for ( const auto & entry : fs::directory_iterator{m_directory.path()} )
	{
		entries.push_back(entry.path().filename().string());
	}

	EXPECT_EQ(entries, std::vector< std::string >{"plain-file"});

	std::string error;
	const auto path = m_directory / "retried.json";
	ASSERT_TRUE(this->recorder().write(path, error)) << error;
	EXPECT_EQ(this->recorder().state(), State::Idle);
	EXPECT_EQ(readFile(path).rfind(R"({"firstCycle":0,"cycleCount":5,"nodes":{"A":[{"sceneCycle":0,)", 0), 0U);
	EXPECT_NE(readFile(path).find(R"({"sceneCycle":4,)"), std::string::npos);
}

TEST_F(PhysicsRecorderTest, TheRecordingFileTakesTheFirstFreeNameOfItsSecond)
{
	constexpr int64_t Seconds{1700000000};
	// The suffix goes between the seconds and the extension: "-1" gives
	// physics-recording-1700000000-1.json.
	const auto name = [this] (const std::string & suffix) { return m_directory / ("physics-recording-1700000000" + suffix + ".json"); };

	EXPECT_EQ(PhysicsRecorder::recordingFilePath(m_directory.path(), Seconds), name(""));
	/* Missing directories are made by the write: the plain name. */
	EXPECT_EQ(PhysicsRecorder::recordingFilePath(m_directory / "captures", Seconds), m_directory / "captures" / "physics-recording-1700000000.json");

	m_directory.write(name("").filename());
	EXPECT_EQ(PhysicsRecorder::recordingFilePath(m_directory.path(), Seconds), name("-1"));

	/* Anything of that name is taken, a dangling link included. */
	fs::create_symlink(m_directory / "nowhere", name("-1"));
	fs::create_directory(name("-2"));
	EXPECT_EQ(PhysicsRecorder::recordingFilePath(m_directory.path(), Seconds), name("-3"));

	/* Another second starts again from the plain name. */
	EXPECT_EQ(PhysicsRecorder::recordingFilePath(m_directory.path(), Seconds + 1), m_directory / "physics-recording-1700000001.json");

	/* Two saves within one second: the plain name, then the one numbered 1. */
	const Tests::ScratchDirectory captures;
	this->makeNode("A");

	for ( const auto * expected : {"physics-recording-1700000000.json", "physics-recording-1700000000-1.json"} )
	{
		this->start({"A"}, 0, 1);
		this->runCycles(1);

		// The path has to be asked for again before each write: the file saved in the first round
		// is what makes the second round get "-1".
		const auto path = PhysicsRecorder::recordingFilePath(captures.path(), Seconds);
		ASSERT_TRUE(path.has_value());
		EXPECT_EQ(path->filename(), expected);

		std::string error;
		ASSERT_TRUE(this->recorder().write(*path, error)) << error;
	}

	/* Every number up to 999 taken: no name. */
	for ( int number = 3; number <= 999; ++number )
	{
		m_directory.write(name("-" + std::to_string(number)).filename());
	}

	EXPECT_EQ(PhysicsRecorder::recordingFilePath(m_directory.path(), Seconds), std::nullopt);
}

TEST_F(PhysicsRecorderTest, TheConsoleThreadDrivesTheRecorderWhileTheLogicsThreadSamples)
{
	this->makeNode("A");
	this->makeNode("B");

	/* The logics thread runs its cycles; the console thread starts, reads, stops and saves meanwhile. */
	std::atomic_bool done{false};
	// The nodes are made before this thread starts, and m_engineCycle is touched only by it until
	// the join.
	std::thread logics{[this, &done] {
		this->runCycles(3000);
		done.store(true);
	}};

	uint64_t saved = 0;
	uint64_t statuses = 0;
	std::string error;

	// Runs at least 8 rounds, two of each action, and goes on until the cycles are done; the cap
	// ends the loop if they take too long. The recorder checks in it are EXPECT, since an ASSERT
	// would return with the thread still joinable and end the program.
	for ( uint64_t round = 0; (round < 8 || !done.load()) && round < 100000; ++round )
	{
		switch ( round % 4 )
		{
			case 0 :
				// Start must be accepted in whatever state the recorder is in, even while
				// sampling. The counts vary from 1 to 7: rounds 0, 4 and 8 ask for 1, 5 and 2
				// cycles.
				EXPECT_TRUE(this->recorder().start({"A", "B"}, 0, 1 + round % 7, error)) << error;
				break;

			case 1 :
			{
				/* A status is always one consistent state: never more cycles recorded than asked. */
				const auto status = this->recorder().status();
				// 17 is the length of "recordedCycles": with its quotes and colon, and 13 below is
				// that of "cycleCount":. The conversion stops at the comma after the number.
				const auto recorded = std::stoull(status.substr(status.find("\"recordedCycles\":") + 17));
				const auto asked = std::stoull(status.substr(status.find("\"cycleCount\":") + 13));
				EXPECT_LE(recorded, asked) << status;
				++statuses;
			}
				break;

			case 2 :
				// Stops in rounds 2, 10, 18 and so on; in the rounds between, such as 6, the
				// recording is left to complete by itself.
				if ( round % 8 == 2 )
				{
					this->recorder().stop();
				}
				break;

			default :
				// A refusal is not a failure here: depending on timing, the recording may not be
				// complete yet. Only successful writes are counted.
				saved += this->recorder().write(m_directory / "concurrent.json", error) ? 1 : 0;
				break;
		}
	}

	logics.join();

	EXPECT_GT(statuses, 0U);

	/* What was saved last is a whole document: both names, every sample of one cycle for each. */
	if ( saved > 0 )
	{
		const auto text = readFile(m_directory / "concurrent.json");
		EXPECT_EQ(text.back(), '\n');
		EXPECT_NE(text.find(R"("A":[{"sceneCycle":)"), std::string::npos);
		EXPECT_NE(text.find(R"(],"B":[{"sceneCycle":)"), std::string::npos);
	}
}
