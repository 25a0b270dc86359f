/*
 * Starts a window-less renderer with chosen recorder settings and checks what the recorder made of
 * them. Configured writes the settings, starts the renderer and keeps the traces of that start;
 * the tests then compare the recorder's getters and trace lines with the expected values. The
 * settings have to be written before the start, which is when the recorder reads them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Graphics/Recorder.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		constexpr auto Tag{"GraphicsRecorderService"};

		/* A window-less renderer started with these recorder settings. */
		struct Configured
		{
			// Both members exist before the constructor's body runs, so the capture already
			// listens when start() traces the configuration.
			Tests::RendererHarness harness{{"--window-less"}};
			Tests::TraceCapture traces;

			Configured (bool enabled, const std::function< void (Settings &) > & configure)
			{
				auto & settings = harness.platform().settings();
				settings.set< int >("Core/Video/Window/Width", 96);
				settings.set< int >("Core/Video/Window/Height", 64);
				settings.set< bool >(Recorder::EnableVideoKey, enabled);

				if ( configure )
				{
					configure(settings);
				}

				started = harness.start();
			}

			// Meant for use after a successful start, which is why the tests assert started first.
			Recorder & recorder () { return harness.renderer().recorder(); }

			bool started{false};
		};
	}

	TEST(RecorderConfiguration, AnEnabledRecorderReadsItsSettingsFallingBackOnValuesOutOfRange)
	{
		struct Case
		{
			const char * name;
			std::optional< uint32_t > frameRate;
			std::optional< uint32_t > maxQueuedFrames;
			std::optional< std::string > preset;
			uint32_t expectedFrameRate;
			uint32_t expectedMaxQueuedFrames;
			Recorder::QualityPreset expectedPreset;
			const char * warning;
		};

		// The rows pin the limits: a queue of 3 or 240 is kept while 2 or 241 falls back to 90,
		// and a rate of 240 is kept while 0 or 500 falls back to 30. Preset names match in any mix
		// of upper and lower case.
		const std::vector< Case > cases{
			{"defaults", std::nullopt, std::nullopt, std::nullopt, 30, 90, Recorder::QualityPreset::Medium, nullptr},
			{"rate 0, queue 2, preset HIGH", 0, 2, std::string{"HIGH"}, 30, 90, Recorder::QualityPreset::High, nullptr},
			{"rate 500, queue 241, preset best", 500, 241, std::string{"best"}, 30, 90, Recorder::QualityPreset::Medium, "Unknown video quality preset 'best', defaulting to Medium."},
			{"rate 60, queue 3, preset uLtRa", 60, 3, std::string{"uLtRa"}, 60, 3, Recorder::QualityPreset::Ultra, nullptr},
			{"rate 240, queue 240, preset Low", 240, 240, std::string{"Low"}, 240, 240, Recorder::QualityPreset::Low, nullptr}
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.name);

			Configured configured{true, [&testCase] (Settings & settings) {
				// An empty optional leaves its key unset, which is how the first row reaches the
				// recorder's own defaults.
				if ( testCase.frameRate )
				{
					settings.set< uint32_t >(Recorder::VideoFramerateKey, *testCase.frameRate);
				}

				if ( testCase.maxQueuedFrames )
				{
					settings.set< uint32_t >(Recorder::MaxQueuedFramesKey, *testCase.maxQueuedFrames);
				}

				if ( testCase.preset )
				{
					settings.set< std::string >(Recorder::QualityPresetKey, *testCase.preset);
				}
			}};
			ASSERT_TRUE(configured.started);

			auto & recorder = configured.recorder();
			ASSERT_TRUE(recorder.usable());
			EXPECT_EQ(recorder.configuredFrameRate(), testCase.expectedFrameRate);
			EXPECT_EQ(recorder.configuredMaxQueuedFrames(), testCase.expectedMaxQueuedFrames);
			EXPECT_EQ(recorder.qualityPreset(), testCase.expectedPreset);
			// The bitrate follows the preset's numeric value, 64 more per step, so renumbering the
			// presets would change it.
			EXPECT_EQ(recorder.recommendedAudioBitrate(), 128 + 64 * static_cast< uint32_t >(testCase.expectedPreset));

			if ( testCase.warning != nullptr )
			{
				EXPECT_EQ(configured.traces.count(Base::Severity::Warning, Tag, testCase.warning), 1U);
			}

			const auto configuredLine = std::string{"Video recording configured : "} + std::to_string(testCase.expectedFrameRate) + " FPS (studio CFR), Preset: "
				+ Recorder::qualityPresetToString(testCase.expectedPreset) + ", Encoder: software VP9 (no hardware support)";
			EXPECT_EQ(configured.traces.count(Base::Severity::Info, Tag, configuredLine), 1U);
			// The conversion path depends on the processor, so its name is asked for and not
			// spelled out.
			EXPECT_EQ(configured.traces.count(Base::Severity::Info, Tag, std::string{"BGRAToI420: using "} + std::string{i420ConversionPathName(bestI420ConversionPath())} + " path."), 1U);
		}
	}

	TEST(RecorderConfiguration, ForcedSoftwareEncodingIsNamedAndADisabledRecorderReadsNoOtherKey)
	{
		{
			// The inner braces end this renderer before the next one is built.
			Configured configured{true, [] (Settings & settings) { settings.set< bool >(Recorder::ForceCPUEncodingKey, true); }};
			ASSERT_TRUE(configured.started);
			EXPECT_EQ(configured.traces.count(Base::Severity::Info, Tag, "Video recording configured : 30 FPS (studio CFR), Preset: Medium, Encoder: software VP9 (forced by settings)"), 1U);
		}

		Configured disabled{false, {}};
		ASSERT_TRUE(disabled.started);
		EXPECT_FALSE(disabled.recorder().usable());

		const auto & settings = disabled.harness.platform().settings();

		// No configure function was given, so the test itself set none of these keys. Their
		// absence stands for the recorder not having read them.
		for ( const auto * key : {Recorder::VideoFramerateKey, Recorder::ShowInformationKey, Recorder::ForceCPUEncodingKey, Recorder::QualityPresetKey, Recorder::MaxQueuedFramesKey} )
		{
			EXPECT_FALSE(settings.variableExists(key)) << key;
		}

		EXPECT_FALSE(disabled.traces.anyContains("Video recording configured"));
	}
}
