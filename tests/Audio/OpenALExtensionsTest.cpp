/*
 * Raises real OpenAL faults on a loopback device and installs OpenAL extensions, then compares
 * what the Audio helpers return and trace with what the library itself says. The fixture checks
 * the device and drains the AL error state before each test, so an error seen later comes from the
 * test body. Error tests read the fault back through alGetErrors() or alcGetErrors() and look for
 * the exact message in a TraceCapture. Extension tests call an install function first, because the
 * g_ values and entry points they use afterwards live in the Audio::OpenAL namespace and not in
 * the fixture.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Audio/AudioTesting.hpp"
#include "Audio/OpenALExtensions.hpp"
#include "Audio/Utility.hpp"
#include "Support/Eventually.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Tests
{
	namespace
	{
		using Base::Severity;
		using namespace AudioTesting;

		class OpenALExtensionsTest : public testing::Test
		{
			protected:

				void
				SetUp () override
				{
					// A fatal failure in SetUp() makes gtest skip the test body, so no test calls
					// OpenAL without a working device.
					ASSERT_TRUE(m_loopback.ready());
					Audio::alFlushErrors();
				}

				LoopbackDevice m_loopback;
		};

		/* The text an error report ends with: OpenAL's own words for the code. */
		std::string
		openALText (ALenum code)
		{
			// alGetString() accepts error codes too, so the expected text follows the wording of
			// the library in use.
			return ::alGetString(code);
		}

		struct ALErrorCase
		{
			const char * name;
			// Raises exactly one error. The source and buffer passed in are valid and attached to
			// each other; a case ignores the ones it has no use for.
			std::function< void (ALuint source, ALuint buffer) > trigger;
			ALenum code;
			// The part of the message between the location and OpenAL's text, separator included.
			const char * label;
		};

		TEST_F(OpenALExtensionsTest, ReportsEachALErrorWithItsLabelOpenALTextAndLocation)
		{
			const ALErrorCase cases[]{
				{"unknown source", [] (ALuint, ALuint) { ::alSourcef(0xFFFFFF, AL_GAIN, 1.0F); }, AL_INVALID_NAME, "AL_INVALID_NAME : "},
				{"unknown property", [] (ALuint source, ALuint) { ALint value = 0; ::alGetSourcei(source, 0x7FFF, &value); }, AL_INVALID_ENUM, "AL_INVALID_ENUM : "},
				{"negative gain", [] (ALuint source, ALuint) { ::alSourcef(source, AL_GAIN, -1.0F); }, AL_INVALID_VALUE, "AL_INVALID_VALUE : "},
				{"buffer in use", [] (ALuint, ALuint buffer) { ::alDeleteBuffers(1, &buffer); }, AL_INVALID_OPERATION, "AL_INVALID_OPERATION : "},
			};

			// The buffer stays attached to the source through the whole loop. That attachment
			// makes alDeleteBuffers() an invalid operation in the last case.
			RawSource source;
			RawBuffer buffer{sine(440.0, 0.01)};
			::alSourcei(source.identifier(), AL_BUFFER, static_cast< ALint >(buffer.name()));
			// Shows that the setup raised nothing, and leaves the error state clear for the first
			// case.
			ASSERT_EQ(::alGetError(), AL_NO_ERROR);

			for ( const auto & errorCase : cases )
			{
				SCOPED_TRACE(errorCase.name);
				// A new capture for each case, so the counts below cover one error only.
				TraceCapture capture;

				errorCase.trigger(source.identifier(), buffer.name());

				EXPECT_TRUE(Audio::alGetErrors("alTest()", "Test.cpp", 42));
				// For the first case the message is "[alTest():Test.cpp@42] AL_INVALID_NAME : "
				// followed by OpenAL's text for that code.
				EXPECT_EQ(capture.count(Severity::Error, "OpenAL-AC-API", std::string{"[alTest():Test.cpp@42] "} + errorCase.label + openALText(errorCase.code)), 1U);
				EXPECT_EQ(capture.entries().size(), 1U);

				/* The queue is drained: a second look finds nothing and says nothing. */
				EXPECT_FALSE(Audio::alGetErrors("alTest()", "Test.cpp", 43));
				EXPECT_EQ(capture.entries().size(), 1U);
			}
		}

		TEST_F(OpenALExtensionsTest, FlushingDrainsTheALErrorSilently)
		{
			// Opened before the fault, so a message traced by the flush itself would be caught as
			// well.
			TraceCapture capture;

			::alSourcef(0xFFFFFF, AL_GAIN, 1.0F);
			Audio::alFlushErrors();

			EXPECT_FALSE(Audio::alGetErrors("alTest()", "Test.cpp", 1));
			EXPECT_TRUE(capture.entries().empty());
		}

		TEST_F(OpenALExtensionsTest, ReportsAnALCErrorWithTheDeviceText)
		{
			// ALC errors belong to a device and not to the current context, so the same device is
			// passed to the faulty call, to the reader and to the flush.
			TraceCapture capture;
			ALCint value = 0;

			::alcGetIntegerv(m_loopback.device(), 0x7FFF, 1, &value);

			EXPECT_TRUE(Audio::alcGetErrors(m_loopback.device(), "alcGetIntegerv()", "Test.cpp", 7));
			// The location is written with a colon before the line number here, where the AL
			// report uses an at sign.
			EXPECT_EQ(capture.count(Severity::Error, "OpenAL-ALC-API", std::string{"[alcGetIntegerv():Test.cpp:7] : "} + ::alcGetString(m_loopback.device(), ALC_INVALID_ENUM)), 1U);
			EXPECT_FALSE(Audio::alcGetErrors(m_loopback.device(), "alcGetIntegerv()", "Test.cpp", 8));

			::alcGetIntegerv(m_loopback.device(), 0x7FFF, 1, &value);
			Audio::alcFlushErrors(m_loopback.device());
			EXPECT_FALSE(Audio::alcGetErrors(m_loopback.device(), "alcGetIntegerv()", "Test.cpp", 9));
			// Still the one entry of the first report: neither the flush nor the two empty reads
			// traced anything.
			EXPECT_EQ(capture.entries().size(), 1U);
		}

		/* The keys by their published numbers, so the values declared for the headers of OpenAL 1.19 are checked too. */
		TEST(OpenALKeyLabelTest, NamesTheKeysOfTheTableAndTheUnknownOnesByNumber)
		{
			// An unknown key is shown in signed decimal: 0x1005 is 4096 + 5, hence 4101, and -1
			// keeps its sign.
			const std::pair< ALCint, const char * > cases[]{
				{0x312, "Capture samples (Hz)"},
				{0x313, "Connected (ON|OFF)"},
				{0x1002, "Not a relevant ALC property"},
				{0x1003, "Not a relevant ALC property"},
				{0x1007, "Playback frequency (Hz)"},
				{0x1010, "Mono source count"},
				{0x1997, "Ambisonic layout"},
				{0x1999, "Ambisonic order"},
				{0x199A, "Output limiter (ON|OFF)"},
				{0x199B, "Max ambisonic order"},
				{0x19AC, "Output mode"},
				{0x20003, "Max auxiliary sends"},
				{0x1005, "Unknown ALC key (4101)"},
				{-1, "Unknown ALC key (-1)"},
			};

			for ( const auto & [key, label] : cases )
			{
				EXPECT_EQ(Audio::alcKeyToLabel(key), label) << "key " << key;
			}
		}

		TEST_F(OpenALExtensionsTest, InstallsEFXWithTheDeviceSendsAndItsEntryPoints)
		{
			TraceCapture capture;

			// Fatal on failure, since the effect functions called below are reached through what
			// this call installs.
			ASSERT_TRUE(Audio::OpenAL::installExtensionEFX(m_loopback.device()));

			EXPECT_TRUE(Audio::OpenAL::g_isEFXAvailable);
			/* OpenAL Soft's default, for this configuration sets none. */
			EXPECT_EQ(Audio::OpenAL::g_maxAuxiliarySends, 2);
			EXPECT_EQ(capture.count(Severity::Success, "OpenAL.Extension", "The device support 'ALC_EXT_EFX' extension."), 1U);

			// One round trip through three entry points. AL keeps the first error until it is
			// read, so the single alGetError() at the end answers for all three calls.
			ALuint effect = 0;
			Audio::OpenAL::alGenEffects(1, &effect);
			EXPECT_EQ(Audio::OpenAL::alIsEffect(effect), AL_TRUE);
			Audio::OpenAL::alDeleteEffects(1, &effect);
			EXPECT_EQ(::alGetError(), AL_NO_ERROR);
		}

		TEST_F(OpenALExtensionsTest, RefusesTheSystemEventsThisOpenALLacks)
		{
			TraceCapture capture;

			// A refusal shows in three places: the return value, the flag and one warning.
			EXPECT_FALSE(Audio::OpenAL::installExtensionSystemEvents(m_loopback.device()));
			EXPECT_FALSE(Audio::OpenAL::g_isSystemEventsAvailable);
			EXPECT_EQ(capture.count(Severity::Warning, "OpenAL.Extension", "The device doesn't support the 'ALC_SOFT_system_events' extension !"), 1U);
		}

		TEST_F(OpenALExtensionsTest, InstallsTheLoopbackAndThreadContextExtensions)
		{
			TraceCapture capture;

			EXPECT_TRUE(Audio::OpenAL::installExtensionLoopback());
			EXPECT_TRUE(Audio::OpenAL::g_isLoopbackAvailable);
			EXPECT_TRUE(Audio::OpenAL::installExtensionThreadLocalContext());
			EXPECT_TRUE(Audio::OpenAL::g_isThreadLocalContextAvailable);
			EXPECT_EQ(capture.count(Severity::Success, "OpenAL.Extension", "The 'ALC_SOFT_loopback' extension installed."), 1U);
			EXPECT_EQ(capture.count(Severity::Success, "OpenAL.Extension", "The 'ALC_EXT_thread_local_context' extension installed."), 1U);
			// Calls through the installed function. Null is the right answer, as no thread-local
			// context was set on this thread.
			EXPECT_EQ(Audio::OpenAL::alcGetThreadContext(), nullptr);
		}

		/* Whichever events extension the library has, the installed event number is the one its callback reports
		 * when a source stops. */
		TEST_F(OpenALExtensionsTest, TheInstalledSourceStateEventIsTheOneOpenALReports)
		{
			TraceCapture capture;

			ASSERT_TRUE(Audio::OpenAL::installExtensionEvents());

			// Asked of the library directly, so the expected number and message don't depend on
			// the installer's own choice.
			const bool experimental = ::alIsExtensionPresent("AL_SOFT_events") != AL_TRUE;
			EXPECT_EQ(Audio::OpenAL::g_sourceStateChangedEventType, experimental ? 0x1223 : 0x19A5);
			EXPECT_EQ(capture.count(Severity::Success, "OpenAL.Extension", experimental ? "The device support 'AL_SOFTX_events' extension." : "The device support 'AL_SOFT_events' extension."), 1U);

			// A lambda passed as a C callback can't capture, so the result goes through a static.
			// It is atomic because OpenAL may run the callback on another thread than the one
			// polling it.
			static std::atomic< ALuint > stoppedSource{0};
			// The static is initialized once per process, so a repeated run of the test would
			// otherwise start with the last source found.
			stoppedSource = 0;

			const auto callback = [] (ALenum eventType, ALuint object, ALuint param, ALsizei, const ALchar *, void *) {
				// The same event type reports other state changes as well, such as the start of
				// playback, so the new state in param is checked too.
				if ( eventType == Audio::OpenAL::g_sourceStateChangedEventType && param == AL_STOPPED )
				{
					stoppedSource = object;
				}
			};

			const ALenum types[]{Audio::OpenAL::g_sourceStateChangedEventType};
			// The callback is set before the event is enabled, so that no event is raised without
			// a receiver.
			Audio::OpenAL::alEventCallbackSOFT(callback, nullptr);
			Audio::OpenAL::alEventControlSOFT(1, types, AL_TRUE);
			ASSERT_EQ(::alGetError(), AL_NO_ERROR);

			RawSource source;
			RawBuffer buffer{sine(440.0, 0.01)};
			::alSourcei(source.identifier(), AL_BUFFER, static_cast< ALint >(buffer.name()));
			::alSourcePlay(source.identifier());
			// A loopback device mixes only when asked to. Without this call the 10 ms tone would
			// never reach its end and the source would never stop.
			static_cast< void >(m_loopback.render(4096));

			// The event may arrive after render() has returned, so the test polls for up to five
			// seconds instead of checking once.
			EXPECT_TRUE(eventually([&] { return stoppedSource.load() == source.identifier(); }, std::chrono::seconds{5}));

			// Undone in the reverse order, so that sources of later tests don't report to this
			// callback.
			Audio::OpenAL::alEventControlSOFT(1, types, AL_FALSE);
			Audio::OpenAL::alEventCallbackSOFT(nullptr, nullptr);
		}
	}
}
