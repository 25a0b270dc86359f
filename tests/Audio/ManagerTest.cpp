/*
 * Runs the audio service against a real OpenAL implementation, from opening its device to closing
 * it. The base fixture builds the primary services and the manager, then writes the OpenAL
 * configuration, all before a test calls initialize(); the derived fixtures change only the
 * arguments or that configuration. Tests set their settings before initialize() and then compare
 * the manager's state, OpenAL's own state and the captured traces. Together they cover device
 * choice, the pool of lendable sources, refused or disabled start-ups and the listener setters.
 */
#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/AudioTesting.hpp"
#include "Audio/Manager.hpp"
#include "Identification.hpp"
#include "Support/PrimaryServicesTesting.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Tests
{
	namespace
	{
		using Base::Severity;
		using namespace AudioTesting;

		constexpr auto Tag{"AudioManagerService"};

		/* The playback devices openal-info lists under the same configuration (the child inherits ALSOFT_CONF). */
		std::vector< std::string >
		openALInfoDevices ()
		{
			std::vector< std::string > devices;
			// A missing program still opens a pipe, which yields no lines: the list is then empty,
			// and the caller must check for that.
			auto * pipe = ::popen("openal-info 2>/dev/null", "r");

			if ( pipe == nullptr )
			{
				return devices;
			}

			// True between the heading and the first line that is not indented, so indented lines
			// of other sections are left out.
			bool inList = false;
			// fgets() takes at most 511 characters at a time; a longer line would arrive in
			// pieces, each treated as a line.
			std::array< char, 512 > line{};

			while ( ::fgets(line.data(), static_cast< int >(line.size()), pipe) != nullptr )
			{
				std::string text{line.data()};

				// The line ending has to go, or the names would never equal those the manager
				// reports.
				while ( !text.empty() && (text.back() == '\n' || text.back() == '\r') )
				{
					text.pop_back();
				}

				if ( text.starts_with("Available playback devices:") )
				{
					inList = true;
				}
				else if ( inList && text.starts_with("    ") )
				{
					// Drops the four spaces of indentation: "    Wave File Writer" becomes "Wave
					// File Writer".
					devices.push_back(text.substr(4));
				}
				else
				{
					inList = false;
				}
			}

			::pclose(pipe);

			return devices;
		}

		/* One service over the primary services of a test, under an alsoft.conf of the case (OpenAL reads it once per
		 * process: each case here runs alone under ctest). */
		class ManagerTest : public testing::Test
		{
			protected:

				explicit ManagerTest (std::vector< std::string > items = {}, const std::string & configuration = {}) :
					m_services{Identification{"OvalisAudioTest", Base::Version{1, 0, 0}, "Example", "example.org"}, std::move(items)}
				{
					// The members are already built here, but no test has called initialize() yet,
					// so the configuration is in place when the device opens.
					writeConfiguration(configuration);
				}

				void
				TearDown () override
				{
					// Also runs after a failed assertion, a refused start-up or a test that
					// already shut the service down, hence the ignored result.
					static_cast< void >(m_manager.terminate());
				}

				// Declared before the manager, which is built from it and must be destroyed first.
				PrimaryServicesHarness m_services;
				Audio::Manager m_manager{m_services.primaryServices()};
		};

		class ManagerPoolTest : public ManagerTest
		{
			protected:

				// This leaves 29 sources to lend, a number the pool tests spell out: change them
				// together.
				ManagerPoolTest () : ManagerTest{{}, "sources = 34"} {}
		};

		class ManagerSmallGrantTest : public ManagerTest
		{
			protected:

				// Few enough that nothing is left for a pool, so initialize() fails.
				ManagerSmallGrantTest () : ManagerTest{{}, "sources = 6"} {}
		};

		class ManagerDisabledTest : public ManagerTest
		{
			protected:

				ManagerDisabledTest () : ManagerTest{{"--disable-audio"}} {}
		};

		TEST_F(ManagerTest, OpensTheWaveWriterAndListsTheDevicesOpenALInfoLists)
		{
			// A separate process gives a list that does not depend on the manager; names and order
			// must both match.
			const auto expected = openALInfoDevices();
			ASSERT_FALSE(expected.empty()) << "openal-info lists no playback device";
			TraceCapture capture;

			ASSERT_TRUE(m_manager.initialize());

			EXPECT_EQ(capture.count(Severity::Success, Tag, "The output audio device 'Wave File Writer' selected !"), 1U);
			EXPECT_EQ(m_manager.deviceNames(), expected);
			EXPECT_EQ(m_manager.selectedDeviceName(), "Wave File Writer");
			EXPECT_TRUE(Audio::Manager::isAudioSystemAvailable());
			EXPECT_TRUE(Audio::Manager::isAudioEnabled());
			EXPECT_EQ(m_manager.playbackFrequency(), 48000U);
			EXPECT_EQ(m_services.settings().getArrayAs< std::string >("Core/Audio/AvailableDevices"), expected);
			EXPECT_NE(m_manager.getAPIInformation().find("\n - Mono source count : "), std::string::npos);

			ASSERT_TRUE(m_manager.terminate());

			EXPECT_FALSE(Audio::Manager::isAudioSystemAvailable());
			EXPECT_FALSE(Audio::Manager::isAudioEnabled());
			// The shutdown must also detach the context, not just clear the manager's own flags.
			EXPECT_EQ(::alcGetCurrentContext(), nullptr);
			EXPECT_EQ(capture.count(Severity::Success, Tag, "The output audio device 'Wave File Writer' closed !"), 1U);
			/* "AutoDetect" is kept as the device it resolved to. */
			EXPECT_EQ(m_services.settings().get< std::string >("Core/Audio/DeviceName", ""), "Wave File Writer");
		}

		TEST_F(ManagerTest, AnUnpluggedDeviceFallsBackToTheDefaultWithAWarning)
		{
			// The three settings are written before initialize(), which has to cope with them: the
			// unknown device and the frequency of 500 are replaced with a warning, while the
			// output mode is accepted.
			ASSERT_TRUE(m_services.settings().set< std::string >("Core/Audio/DeviceName", "Gone USB Headset"));
			ASSERT_TRUE(m_services.settings().set< int >("Core/Audio/PlaybackFrequency", 500));
			ASSERT_TRUE(m_services.settings().set< std::string >("Core/Audio/OutputMode", "stereo"));
			TraceCapture capture;

			ASSERT_TRUE(m_manager.initialize());

			EXPECT_EQ(capture.count(Severity::Warning, Tag, "The selected output audio device 'Gone USB Headset' is not available anymore!"), 1U);
			EXPECT_EQ(capture.count(Severity::Warning, Tag, "Invalid frequency in settings file! Leaving to default 48000 Hz."), 1U);
			EXPECT_EQ(capture.count(Severity::Info, Tag, "Audio output mode: stereo (0x19ad)"), 1U);
			EXPECT_EQ(m_manager.selectedDeviceName(), "Wave File Writer");
			EXPECT_EQ(m_manager.playbackFrequency(), 48000U);
		}

		TEST_F(ManagerPoolTest, PoolsTheGrantedMonoSourcesLessThreeAndLendsThemLastInFirstOut)
		{
			ASSERT_TRUE(m_manager.initialize());
			ASSERT_EQ(m_manager.getAvailableSourceCount(), 29U);

			std::vector< Audio::SourceRequest > requests;

			// The vector keeps every handle alive, which is what empties the pool.
			for ( size_t index = 0; index < 29; ++index )
			{
				requests.push_back(m_manager.requestSource());
				ASSERT_TRUE(requests.back());
			}

			// An exhausted pool answers at once with an empty handle.
			EXPECT_FALSE(m_manager.requestSource());
			EXPECT_EQ(m_manager.getAvailableSourceCount(), 0U);

			// Only the address is needed later, to recognise the source once its handle is gone.
			// The altered pitch and gain must not reach the next borrower.
			auto * const returned = requests.back().get();
			returned->setPitch(2.0F);
			returned->setGain(0.1F);
			// Destroying the handle is what gives the source back.
			requests.pop_back();

			EXPECT_EQ(m_manager.getAvailableSourceCount(), 1U);
			const auto again = m_manager.requestSource();
			// With a single source free, the next request must get that very one, its pitch and
			// gain back at 1.
			ASSERT_EQ(again.get(), returned);
			EXPECT_EQ(again->getFloatValue(AL_PITCH, 0.0F), 1.0F);
			EXPECT_EQ(again->getFloatValue(AL_GAIN, 0.0F), 1.0F);
		}

		/* Borrowers on several threads share the pool: every source comes back, none is lent twice at once. */
		TEST_F(ManagerPoolTest, BorrowersOnSeveralThreadsGiveEverySourceBack)
		{
			ASSERT_TRUE(m_manager.initialize());
			std::atomic< size_t > lent{0};
			std::vector< std::thread > borrowers;

			// Four threads holding two sources each need at most 8 of the 29, so the pool should
			// not run dry.
			for ( int thread = 0; thread < 4; ++thread )
			{
				borrowers.emplace_back([&] {
					for ( int round = 0; round < 200; ++round )
					{
						// Both handles end with the round, so each thread returns its two sources
						// before asking again.
						auto first = m_manager.requestSource();
						auto second = m_manager.requestSource();

						if ( first && second )
						{
							EXPECT_NE(first.get(), second.get());
							++lent;
						}
					}
				});
			}

			// The threads use the counter and the manager by reference, so they must end before
			// the totals are read and before either goes away.
			for ( auto & borrower : borrowers )
			{
				borrower.join();
			}

			// Without a single successful round, the comparison of sources above would have
			// checked nothing.
			EXPECT_GT(lent.load(), 0U);
			EXPECT_EQ(m_manager.getAvailableSourceCount(), 29U);
		}

		/* A handle kept past the shutdown holds a source of its own and gives it back to nobody. */
		TEST_F(ManagerPoolTest, AHandleKeptPastTheShutdownIsReportedAndLetGoSafely)
		{
			ASSERT_TRUE(m_manager.initialize());
			auto kept = m_manager.requestSource();
			ASSERT_TRUE(kept);
			TraceCapture capture;

			// A source still on loan is reported but does not make the shutdown fail.
			ASSERT_TRUE(m_manager.terminate());

			EXPECT_TRUE(capture.anyContains("Manager::releaseSources(), contract violation: 1 source(s) still requested at the audio shutdown"));
			EXPECT_FALSE(Audio::Manager::isAudioSystemAvailable());

			// The handle must stay usable after the shutdown, and letting it go must not refill
			// the pool: the count below stays at 0.
			kept->setPitch(2.0F);
			kept.reset();
			EXPECT_FALSE(kept);
			EXPECT_EQ(m_manager.getAvailableSourceCount(), 0U);
		}

		TEST_F(ManagerSmallGrantTest, AGrantTooSmallForAPoolDisablesTheAudioLayerAndClosesItAll)
		{
			TraceCapture capture;

			EXPECT_FALSE(m_manager.initialize());

			EXPECT_EQ(capture.count(Severity::Error, Tag, "No audio source available at all! Disabling th audio layer."), 1U);
			EXPECT_FALSE(Audio::Manager::isAudioSystemAvailable());
			EXPECT_FALSE(Audio::Manager::isAudioEnabled());
			// The device had already been opened when the shortage was found, so the failure path
			// has to undo that as well.
			EXPECT_EQ(::alcGetCurrentContext(), nullptr);
			EXPECT_EQ(capture.count(Severity::Success, Tag, "The output audio device 'Wave File Writer' closed !"), 1U);
			EXPECT_FALSE(m_manager.requestSource());
		}

		TEST_F(ManagerDisabledTest, DisabledAtStartupItStaysSilent)
		{
			TraceCapture capture;

			// Being disabled by argument counts as a successful start-up, unlike the failure for
			// lack of sources.
			EXPECT_TRUE(m_manager.initialize());
			EXPECT_EQ(capture.count(Severity::Warning, Tag, "Audio manager disabled at startup."), 1U);
			EXPECT_FALSE(Audio::Manager::isAudioSystemAvailable());

			// Enabling at run time cannot overrule the start-up argument; it only leaves a
			// message.
			m_manager.enableAudio(true);
			EXPECT_EQ(capture.count(Severity::Info, Tag, "The audio sub-system has been disabled at startup !"), 1U);
			EXPECT_FALSE(Audio::Manager::isAudioEnabled());
			EXPECT_FALSE(m_manager.requestSource());
			EXPECT_EQ(m_manager.getAPIInformation(), "API not loaded !");
			EXPECT_EQ(::alcGetCurrentContext(), nullptr);
		}

		TEST_F(ManagerTest, ListenerSettersClampAndRefuseAsTheyShould)
		{
			ASSERT_TRUE(m_manager.initialize());

			// The level is clamped, 1.5 to 1 and -2 to 0, whereas the scale below refuses bad
			// values and keeps the previous one.
			m_manager.setMainLevel(1.5F);
			EXPECT_EQ(m_manager.mainLevel(), 1.0F);
			m_manager.setMainLevel(-2.0F);
			EXPECT_EQ(m_manager.mainLevel(), 0.0F);

			m_manager.setMetersPerUnit(0.5F);

			for ( const float refused : {0.0F, -1.0F} )
			{
				// A new capture for each value, so that each must produce its own single warning.
				TraceCapture capture;
				m_manager.setMetersPerUnit(refused);
				EXPECT_EQ(capture.count(Severity::Warning, Tag, "Meters per unit must more than zero !"), 1U);
				EXPECT_EQ(m_manager.metersPerUnit(), 0.5F);
			}

			m_manager.setDistanceModel(Audio::DistanceModel::LinearClamped);
			// The value 6 is refused, and the model set just before stays.
			m_manager.setDistanceModel(static_cast< Audio::DistanceModel >(6));
			EXPECT_EQ(m_manager.distanceModel(), Audio::DistanceModel::LinearClamped);
			::alDistanceModel(AL_NONE);
			// The model was changed directly in OpenAL, so the getter reflects OpenAL's state, and
			// reports AL_NONE as Inverse.
			EXPECT_EQ(m_manager.distanceModel(), Audio::DistanceModel::Inverse);

			// Small whole numbers are exact in a float, so the arrays can be compared for
			// equality; the differing groups would reveal values swapped on the way.
			const std::array< float, 12 > properties{1.0F, 2.0F, 3.0F, 0.0F, 0.0F, -1.0F, 0.0F, 1.0F, 0.0F, 4.0F, 5.0F, 6.0F};
			m_manager.setListenerProperties(properties);
			std::array< float, 12 > read{};
			m_manager.listenerProperties(read);
			EXPECT_EQ(read, properties);
		}
	}
}
