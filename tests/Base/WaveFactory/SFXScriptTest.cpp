#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>

#include "Base/FastJSON.hpp"
#include "Base/WaveFactory/SFXScript.hpp"
#include "Base/WaveFactory/Synthesizer.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/ProcessStatus.hpp"
#include "WaveTesting.hpp"

using namespace Ovl::Base::WaveFactory;
using Ovl::Base::Severity;
using Ovl::Tests::CapturedLog;
using Ovl::Tests::WaveTesting::peak;

namespace
{
	Json::Value
	parse (const std::string & text)
	{
		const auto root = Ovl::Base::FastJSON::getRootFromString(text, 64, false);
		EXPECT_TRUE(root.has_value()) << text;
		return root.value_or(Json::Value{});
	}
}

TEST(SFXScriptTest, AScriptMatchesTheSameStepsRunInCode)
{
	/* The error notification sound, as a script and as code. */
	const auto script = parse(R"({
		"Duration": 0.25,
		"Steps": [
			{"Operation": "sweep", "StartFrequency": 880, "EndFrequency": 220, "Amplitude": 0.7},
			{"Operation": "bitCrush", "Bits": 10},
			{"Operation": "adsr", "Attack": 0.005, "Decay": 0.1, "Sustain": 0.4, "Release": 0.1},
			{"Operation": "layer", "Level": 0.6, "Comment": "the low rumble", "Steps": [
				{"Operation": "sweep", "StartFrequency": 150, "EndFrequency": 80, "Amplitude": 0.5},
				{"Operation": "adsr", "Attack": 0.01, "Decay": 0.1, "Sustain": 0.3, "Release": 0.1}
			]},
			{"Operation": "normalize"}
		]
	})");

	Wave< int16_t > scripted;
	ASSERT_TRUE(SFXScript< int16_t >(scripted, 48000).processScript(script));

	Wave< int16_t > coded;
	ASSERT_TRUE(coded.initialize(12000, 1, 48000));
	Synthesizer synthesizer{coded};
	ASSERT_TRUE(synthesizer.pitchSweep(880.0F, 220.0F, 0.7F));
	ASSERT_TRUE(synthesizer.applyBitCrush(10));
	ASSERT_TRUE(synthesizer.applyADSR(0.005F, 0.1F, 0.4F, 0.1F));
	Wave< int16_t > rumble;
	ASSERT_TRUE(rumble.initialize(12000, 1, 48000));
	ASSERT_TRUE(Synthesizer{rumble}.pitchSweep(150.0F, 80.0F, 0.5F));
	ASSERT_TRUE(Synthesizer{rumble}.applyADSR(0.01F, 0.1F, 0.3F, 0.1F));
	ASSERT_TRUE(synthesizer.mix(rumble, 0.6F));
	ASSERT_TRUE(synthesizer.normalize());

	EXPECT_EQ(scripted.frameCount(), 12000U);
	EXPECT_EQ(scripted.data(), coded.data());
}

TEST(SFXScriptTest, RegionsAndLayersAreTimedInSeconds)
{
	const auto script = parse(R"({
		"Duration": 1.0,
		"Channels": 2,
		"Steps": [
			{"Operation": "sine", "Frequency": 440, "Amplitude": 0.5, "Start": 0.25, "Length": 0.25},
			{"Operation": "layer", "Start": 0.75, "Steps": [
				{"Operation": "square", "Frequency": 220, "Amplitude": 0.4, "Start": 0.1, "Length": 0.1}
			]}
		]
	})");

	Wave< int16_t > wave;
	ASSERT_TRUE(SFXScript< int16_t >(wave, 8000).processScript(script));
	ASSERT_EQ(wave.frameCount(), 8000U);
	EXPECT_EQ(wave.channelCount(), 2);

	EXPECT_EQ(peak(wave, 0, 2000), 0.0F);
	EXPECT_NEAR(peak(wave, 2000, 4000, 1), 0.5F, 0.01F);
	EXPECT_EQ(peak(wave, 4000, 6800), 0.0F);
	EXPECT_GT(peak(wave, 6800, 7600, 0), 0.35F);
	EXPECT_EQ(peak(wave, 7600, 8000), 0.0F);
}

TEST(SFXScriptTest, InvalidScriptsAreRefusedWithTheirReason)
{
	struct Case
	{
		const char * script;
		const char * message;
	};

	const Case cases[] = {
		{R"([1, 2])", "SFXScript::processScript(), the script is not a JSON object !"},
		{R"({"Steps": []})", "SFXScript::processScript(), the key 'Duration' is missing !"},
		{R"({"Duration": "long", "Steps": []})", "SFXScript::processScript(), the key 'Duration' is not a finite number !"},
		{R"({"Duration": 0, "Steps": []})", "SFXScript::processScript(), the duration must be above 0 s !"},
		{R"({"Duration": 1, "Channels": 6, "Steps": []})", "SFXScript::processScript(), the channel count 6 is neither 1 nor 2 !"},
		{R"({"Duration": 1, "Steps": {}})", "SFXScript::processScript(), the key 'Steps' is missing or not an array !"},
		{R"({"Duration": 1, "Steps": [{"Frequency": 3}]})", "SFXScript::processScript(), step Steps[0] has no 'Operation' string !"},
		{R"({"Duration": 1, "Steps": [{"Operation": "whistle"}]})", "SFXScript::processScript(), step Steps[0] ('whistle'): the operation is unknown !"},
		{R"({"Duration": 1, "Steps": [{"Operation": "silence"}, {"Operation": "sine"}]})", "SFXScript::processScript(), step Steps[1] ('sine'): the key 'Frequency' is missing !"},
		{R"({"Duration": 1, "Steps": [{"Operation": "bitCrush", "Bits": 2.5}]})", "SFXScript::processScript(), step Steps[0] ('bitCrush'): the key 'Bits' is not an unsigned integer !"},
		{R"({"Duration": 1, "Steps": [{"Operation": "silence", "Start": 0.5, "Length": 0.6}]})", "SFXScript::processScript(), step Steps[0] ('silence'): the region of 0.6 s from 0.5 s lies outside the sound of 1 s !"},
		{R"({"Duration": 1, "Steps": [{"Operation": "layer", "Steps": [{"Operation": "noise", "Start": -1}]}]})", "SFXScript::processScript(), step Steps[0].Steps[0] ('noise'): the region of 0 s from -1 s lies outside the sound of 1 s !"},
		{R"({"Duration": 7200, "Steps": []})", "SFXScript::processScript(), the sound would last 7200 s, beyond the limit of 1800 s !"},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.script);
		Wave< int16_t > wave;
		ASSERT_TRUE(wave.initialize(10, 1, 8000));
		CapturedLog log;

		EXPECT_FALSE(SFXScript< int16_t >(wave, 8000).processScript(parse(testCase.script)));
		EXPECT_EQ(log.count(Severity::Error, "WaveFactory::SFXScript", testCase.message), 1U);
		EXPECT_EQ(wave.frameCount(), 10U) << "the wave changes only when the whole script ran";
	}

	/* A synthesiser refusal is reported by both the synthesiser and the script. */
	Wave< int16_t > wave;
	CapturedLog log;
	EXPECT_FALSE(SFXScript< int16_t >(wave, 8000).processScript(parse(R"({"Duration": 1, "Steps": [{"Operation": "sine", "Frequency": 5000}]})")));
	EXPECT_EQ(log.count(Severity::Error, "WaveFactory::Synthesizer", "Synthesizer::sineWave(), the frequency 5000 lies outside (0, 4000] Hz !"), 1U);
	EXPECT_EQ(log.count(Severity::Error, "WaveFactory::SFXScript", "SFXScript::processScript(), step Steps[0] ('sine'): the operation was refused !"), 1U);
}

TEST(SFXScriptTest, StepCountAndNestingAreBounded)
{
	Json::Value steps{Json::arrayValue};
	for ( size_t index = 0; index <= SFXScript< int16_t >::MaximumStepCount; ++index )
	{
		Json::Value step;
		step["Operation"] = "silence";
		steps.append(step);
	}
	Json::Value many;
	many["Duration"] = 0.01;
	many["Steps"] = steps;

	Wave< int16_t > wave;
	CapturedLog log;
	EXPECT_FALSE(SFXScript< int16_t >(wave, 8000).processScript(many));
	EXPECT_EQ(log.count(Severity::Error, "WaveFactory::SFXScript", "SFXScript::processScript(), the script holds more than 4096 steps !"), 1U);

	/* Layers inside layers, one level too deep. */
	Json::Value innermost;
	innermost["Operation"] = "silence";
	Json::Value nested{Json::arrayValue};
	nested.append(innermost);
	for ( size_t depth = 0; depth <= SFXScript< int16_t >::MaximumDepth; ++depth )
	{
		Json::Value layer;
		layer["Operation"] = "layer";
		layer["Steps"] = nested;
		nested = Json::Value{Json::arrayValue};
		nested.append(layer);
	}
	Json::Value deep;
	deep["Duration"] = 0.01;
	deep["Steps"] = nested;
	log.clear();
	EXPECT_FALSE(SFXScript< int16_t >(wave, 8000).processScript(deep));
	EXPECT_EQ(log.size(), 1U);

	/* Many whole-sound steps: refused by the work they would take when the budget runs out, before that step runs. */
	Json::Value heavy;
	heavy["Duration"] = 600.0;
	heavy["Steps"] = Json::Value{Json::arrayValue};
	for ( size_t index = 0; index <= SFXScript< int16_t >::MaximumWorkFactor; ++index )
	{
		Json::Value step;
		step["Operation"] = index < SFXScript< int16_t >::MaximumWorkFactor ? "silence" : "reverb";
		step["RoomSize"] = 0.9;
		step["Damping"] = 0.1;
		step["Mix"] = 0.5;
		heavy["Steps"].append(step);
	}
	log.clear();
	EXPECT_FALSE(SFXScript< int16_t >(wave, 1000).processScript(heavy));
	EXPECT_EQ(log.count(Severity::Error, "WaveFactory::SFXScript", "SFXScript::processScript(), step Steps[64] ('reverb'): the steps process more than 64 times the sound's samples !"), 1U);
	heavy["Steps"].resize(SFXScript< int16_t >::MaximumWorkFactor);
	EXPECT_TRUE(SFXScript< int16_t >(wave, 1000).processScript(heavy));

	/* A lower limit applies before anything is allocated. */
	log.clear();
	EXPECT_FALSE(SFXScript< int16_t >(wave, 48000, RenderLimits{1800.0, 47999}).processScript(parse(R"({"Duration": 1, "Steps": []})")));
	EXPECT_EQ(log.size(), 1U);
}

namespace
{
	/* A script of layers nested as deep as allowed, each with a tone and an echo, over the whole sound. */
	Json::Value
	nestedLayers (double duration, int channels)
	{
		Json::Value steps{Json::arrayValue};

		for ( size_t depth = 0; depth < SFXScript< int16_t >::MaximumDepth; ++depth )
		{
			Json::Value tone;
			tone["Operation"] = "sine";
			tone["Frequency"] = 110.0 * static_cast< double >(depth + 1);
			tone["Amplitude"] = 0.3;
			Json::Value echo;
			echo["Operation"] = "echo";
			echo["Delay"] = 0.05;
			echo["Feedback"] = 0.3;
			echo["Mix"] = 0.5;
			Json::Value layer;
			layer["Operation"] = "layer";
			layer["Level"] = 0.5;
			layer["Steps"] = Json::Value{Json::arrayValue};
			layer["Steps"].append(tone);
			layer["Steps"].append(echo);

			for ( const auto & step : steps )
			{
				layer["Steps"].append(step);
			}

			steps = Json::Value{Json::arrayValue};
			steps.append(layer);
		}

		Json::Value script;
		script["Duration"] = duration;
		script["Channels"] = channels;
		script["Steps"] = steps;

		return script;
	}

	struct Rendering
	{
		bool finished{false};
		bool rendered{false};
		/* The most memory the rendering added to the process, in bytes. */
		uint64_t peakBytes{0};
	};

	/* Runs a script in a child process, so that its memory peak is its own; a child that runs past the bound is killed. */
	Rendering
	renderInChild (const Json::Value & script, std::chrono::seconds bound)
	{
		int channel[2];

		if ( ::pipe(channel) != 0 )
		{
			return {};
		}

		const auto child = ::fork();

		if ( child == 0 )
		{
			::close(channel[0]);
			const auto before = Ovl::Tests::processStatusBytes("VmRSS");
			Wave< int16_t > wave;
			const bool rendered = SFXScript< int16_t >(wave, 48000).processScript(script);
			const long report[2]{rendered ? 1L : 0L, static_cast< long >(Ovl::Tests::processStatusBytes("VmHWM")) - static_cast< long >(before)};
			static_cast< void >(::write(channel[1], report, sizeof(report)));
			::_exit(0);
		}

		::close(channel[1]);
		Rendering result;
		pollfd reading{channel[0], POLLIN, 0};

		if ( child > 0 && ::poll(&reading, 1, static_cast< int >(std::chrono::milliseconds{bound}.count())) == 1 )
		{
			long report[2]{0, 0};

			if ( ::read(channel[0], report, sizeof(report)) == static_cast< ssize_t >(sizeof(report)) )
			{
				result = {true, report[0] == 1, static_cast< uint64_t >(std::max(report[1], 0L))};
			}
		}

		if ( child > 0 )
		{
			::kill(child, SIGKILL);
			::waitpid(child, nullptr, 0);
		}

		::close(channel[0]);

		return result;
	}
}

/* Layers nested eight deep over half an hour of stereo (the script is a few hundred bytes): every open layer, the copy
 * being mixed and the float buffers of the running step count against what the result may cost, before anything is
 * allocated, so the rendering is refused within the limit's memory instead of taking ten times it. Measured in a child
 * process, its peak resident memory, bounded in time. */
TEST(SFXScriptTest, NestedLayersHoldNoMoreThanTheResultLimit)
{
	const auto script = nestedLayers(1800.0, 2);
	const auto limitBytes = RenderLimits{}.maximumSampleCount * sizeof(int16_t);

	EXPECT_LT(Ovl::Base::FastJSON::stringify(script).size(), 2000U);

	const auto rendering = renderInChild(script, std::chrono::seconds{30});

	ASSERT_TRUE(rendering.finished) << "the rendering ran past its bound";
	RecordProperty("peakBytes", std::to_string(rendering.peakBytes));
	EXPECT_FALSE(rendering.rendered);
	EXPECT_GT(rendering.peakBytes, 300'000'000U) << "the result itself (345.6 MB) is allocated";
	EXPECT_LT(rendering.peakBytes, limitBytes);

	/* The refusal names the step it stopped at. */
	Wave< int16_t > wave;
	CapturedLog log;
	EXPECT_FALSE(SFXScript< int16_t >(wave, 1000, RenderLimits{1800.0, 2000}).processScript(nestedLayers(1.0, 2)));
	EXPECT_EQ(log.count(Severity::Error, "WaveFactory::SFXScript", "SFXScript::processScript(), step Steps[0] ('layer'): the rendering would hold more than 4000 bytes at once (its result, its layers and their working buffers) !"), 1U);
}

/* Within the limit, nested layers render as before: the same samples as their steps run in code, layer by layer. */
TEST(SFXScriptTest, NestedLayersWithinTheLimitRenderTheirSteps)
{
	const auto script = parse(R"({
		"Duration": 0.2, "Channels": 2,
		"Steps": [
			{"Operation": "sine", "Frequency": 440, "Amplitude": 0.3},
			{"Operation": "layer", "Level": 0.5, "Steps": [
				{"Operation": "square", "Frequency": 220, "Amplitude": 0.4},
				{"Operation": "lowPass", "Cutoff": 2000},
				{"Operation": "layer", "Level": 0.25, "Steps": [
					{"Operation": "sawtooth", "Frequency": 110, "Amplitude": 0.6},
					{"Operation": "echo", "Delay": 0.01, "Feedback": 0.4, "Mix": 0.5}
				]}
			]},
			{"Operation": "gain", "Factor": 1.5}
		]
	})");

	const auto run = [&script] (const RenderLimits & limits, Wave< float > & wave) {
		return SFXScript< float >(wave, 8000, limits).processScript(script);
	};

	Wave< float > inner;
	ASSERT_TRUE(inner.initialize(1600, 2, 8000));
	ASSERT_TRUE(Synthesizer{inner}.sawtoothWave(110.0F, 0.6F));
	ASSERT_TRUE(Synthesizer{inner}.applyEcho(0.01F, 0.4F, 0.5F));
	Wave< float > middle;
	ASSERT_TRUE(middle.initialize(1600, 2, 8000));
	ASSERT_TRUE(Synthesizer{middle}.squareWave(220.0F, 0.4F, 0.5F));
	ASSERT_TRUE(Synthesizer{middle}.applyLowPass(2000.0F));
	ASSERT_TRUE(Synthesizer{middle}.mix(inner, 0.25F));
	Wave< float > coded;
	ASSERT_TRUE(coded.initialize(1600, 2, 8000));
	ASSERT_TRUE(Synthesizer{coded}.sineWave(440.0F, 0.3F));
	ASSERT_TRUE(Synthesizer{coded}.mix(middle, 0.5F));
	ASSERT_TRUE(Synthesizer{coded}.applyGain(1.5F));

	Wave< float > scripted;
	ASSERT_TRUE(run({}, scripted));
	ASSERT_EQ(scripted.data().size(), coded.data().size());
	EXPECT_EQ(scripted.data(), coded.data());

	/* The most held at once is at the inner mix: the result and both layers (3 x 3200 samples), the copy of the inner
	 * layer (3200) and the channel being mixed (1600). One sample's worth less refuses the script, untouched. */
	Wave< float > bounded;
	CapturedLog log;
	EXPECT_FALSE(run(RenderLimits{1800.0, 14399}, bounded));
	EXPECT_EQ(log.size(), 1U);
	EXPECT_FALSE(bounded.isValid());
	EXPECT_TRUE(run(RenderLimits{1800.0, 14400}, bounded));
	EXPECT_EQ(bounded.data(), coded.data());
}
