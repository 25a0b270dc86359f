/*
 * Exercises the console manager, which keeps video and audio devices in separate registries,
 * remembers a primary input and output for both kinds, and links sources to outputs. Simple device
 * doubles play the cameras, views, microphones and speakers, while a trace capture and an observer
 * record what the manager reports and notifies. A typical test registers devices, names the
 * primaries, then connects, switches or removes them and compares ids, traces and reports. Two
 * tests pin that removal handlers run without the manager's lock held, and another mixes writers
 * with a reader on several threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/ListingLimit.hpp"
#include "Scenes/AVConsole/Manager.hpp"
#include "Support/BoundedCall.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/ObserverDoubles.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Scenes::AVConsole
{
	namespace
	{
		using Base::Severity;

		constexpr auto Tag{"AVConsoleManager"};

		/* How long a call back into the manager may take before it counts as a deadlock. */
		constexpr std::chrono::seconds CallBackLimit{3};

		/* A device of any kind and direction; a camera answers the video role 4. Its disconnection callbacks run a hook. */
		class DeviceDouble final : public AbstractVirtualDevice
		{
			public:

				// The role stays 0 unless given, which is how the audio doubles are made.
				DeviceDouble (const std::string & name, DeviceType deviceType, ConnexionType connexionType, uint8_t videoRole = 0)
					: AbstractVirtualDevice{name, deviceType, connexionType}, m_videoRole{videoRole}
				{
				}

				[[nodiscard]]
				uint8_t videoType () const noexcept override { return m_videoRole; }

				[[nodiscard]]
				Base::Math::CartesianFrame< float > getWorldCoordinates () const noexcept override { return {}; }

				void updateDeviceFromCoordinates (const Base::Math::CartesianFrame< float > & /*coordinates*/, const Base::Math::Vector< 3, float > & /*velocity*/) noexcept override { }

				void
				onInputDeviceDisconnected (EngineContext & /*context*/, AbstractVirtualDevice & /*input*/) noexcept override
				{
					// Counted before the hook runs, so a hook that reads the counter sees its own
					// loss included.
					++inputsLost;

					if ( onDisconnection )
					{
						onDisconnection();
					}
				}

				std::function< void () > onDisconnection;
				// Atomic because the threaded test unlinks cameras from one view on several
				// threads at once.
				std::atomic_int inputsLost{0};

			private:

				uint8_t m_videoRole;
		};

		// An input device feeds the console, so a camera can be a source but not a target. The
		// view below is the opposite.
		std::shared_ptr< DeviceDouble >
		camera (const std::string & name = "Camera")
		{
			return std::make_shared< DeviceDouble >(name, DeviceType::Video, ConnexionType::Input, 4);
		}

		std::shared_ptr< DeviceDouble >
		view (const std::string & name = "View")
		{
			return std::make_shared< DeviceDouble >(name, DeviceType::Video, ConnexionType::Output, 1);
		}

		std::shared_ptr< DeviceDouble >
		microphone (const std::string & name = "Microphone")
		{
			return std::make_shared< DeviceDouble >(name, DeviceType::Audio, ConnexionType::Input);
		}

		std::shared_ptr< DeviceDouble >
		speaker (const std::string & name = "Speaker")
		{
			return std::make_shared< DeviceDouble >(name, DeviceType::Audio, ConnexionType::Output);
		}

		class AVConsoleManagerTest : public ::testing::Test
		{
			protected:

				// Returns a count and not a yes or no, so that a test can also prove that a
				// message was not traced twice.
				std::size_t
				traced (Severity severity, const std::string & message) const
				{
					return m_traces.count(severity, Tag, message);
				}

				Tests::TraceCapture m_traces;
				// Declared after the capture, so the capture is in place before the manager is
				// built and outlives it.
				Manager m_manager{"Scene", EngineContext{}};
		};
	}

	TEST_F(AVConsoleManagerTest, RegistrationKeepsKindsApartAndNamesThePrimaryDevicesByDirection)
	{
		const auto firstCamera = camera();
		const auto mainView = view("MainView");
		const auto mic = microphone();
		const auto speakers = speaker();
		Tests::RecordingObserver observer;
		// Observing starts before the first registration, so the call count further down covers
		// them all.
		observer.observe(&m_manager);

		EXPECT_TRUE(m_manager.addVideoDevice(firstCamera));
		EXPECT_TRUE(m_manager.primaryInputVideoDeviceId().empty());
		EXPECT_EQ(observer.lastCode.load(), Manager::VideoDeviceAdded);

		/* A repeat still succeeds, traces the duplicate once and can make the device primary. */
		EXPECT_TRUE(m_manager.addVideoDevice(firstCamera, true));
		EXPECT_EQ(this->traced(Severity::Info, "Virtual video device '" + firstCamera->id() + "' already registered !"), 1U);
		EXPECT_EQ(this->traced(Severity::Success, "New virtual video device '" + firstCamera->id() + "' available !"), 1U);
		// Still one call: the repeated registration changes the primary device but sends no second
		// notification.
		EXPECT_EQ(observer.calls.load(), 1);
		EXPECT_EQ(m_manager.primaryInputVideoDeviceId(), firstCamera->id());

		// The same flag as for the camera; the device's direction decides whether it becomes the
		// primary input or the primary output.
		EXPECT_TRUE(m_manager.addVideoDevice(mainView, true));
		EXPECT_EQ(m_manager.primaryOutputVideoDeviceId(), mainView->id());

		/* Each registry refuses the other kind. */
		EXPECT_FALSE(m_manager.addVideoDevice(mic, true));
		EXPECT_EQ(this->traced(Severity::Warning, "The virtual device '" + mic->id() + "' is not a video device !"), 1U);
		EXPECT_FALSE(m_manager.addAudioDevice(firstCamera));
		EXPECT_EQ(this->traced(Severity::Warning, "The virtual device '" + firstCamera->id() + "' is not an audio device !"), 1U);
		// A null device is refused with false and needs no check by the caller.
		EXPECT_FALSE(m_manager.addVideoDevice(nullptr));

		EXPECT_TRUE(m_manager.addAudioDevice(mic, true));
		EXPECT_TRUE(m_manager.addAudioDevice(speakers, true));
		EXPECT_EQ(observer.lastCode.load(), Manager::AudioDeviceAdded);
		EXPECT_EQ(m_manager.primaryInputAudioDeviceId(), mic->id());
		EXPECT_EQ(m_manager.primaryOutputAudioDeviceId(), speakers->id());
		EXPECT_TRUE(m_manager.primaryInputVideoDeviceId() != mic->id());

		{
			// The NoLock getters leave locking to the caller, so the lock is held while they run.
			// The block ends it before anything else uses the manager.
			const auto lock = m_manager.lock();
			const auto sources = m_manager.getVideoDeviceSourcesNoLock();
			// The view is registered as well but is not counted, since it cannot feed another
			// device.
			ASSERT_EQ(sources.size(), 1U);
			EXPECT_EQ(sources.front(), firstCamera);
			ASSERT_EQ(m_manager.getAudioDeviceSourcesNoLock().size(), 1U);
		}
	}

	TEST_F(AVConsoleManagerTest, ConnectionsFollowDirectionsAndAnswerWithTheirTraces)
	{
		const auto source = camera();
		const auto target = view();
		const auto mic = microphone();
		ASSERT_TRUE(m_manager.addVideoDevice(source));
		ASSERT_TRUE(m_manager.addVideoDevice(target));
		ASSERT_TRUE(m_manager.addAudioDevice(mic));

		struct Case
		{
			const char * name;
			bool video;
			std::string sourceId;
			std::string targetId;
			Severity severity;
			std::string trace;
		};

		// Every row must be refused with its own trace. The two audio rows also show the order of
		// the lookups: a missing source is reported first, and the target is looked up once the
		// source is found.
		for ( const auto & [name, video, sourceId, targetId, severity, trace] : std::initializer_list< Case >{
			{"a view feeding a camera", true, target->id(), source->id(), Severity::Error, "The device '" + target->id() + "' and '" + source->id() + "' are not allowed to connect !"},
			{"a device to itself", true, source->id(), source->id(), Severity::Error, "The device '" + source->id() + "' and '" + source->id() + "' are not allowed to connect !"},
			{"an unknown source", true, "Nobody_0", target->id(), Severity::Error, "Unable to find virtual video device 'Nobody_0' as source device to connect !"},
			{"an unknown target", true, source->id(), "Nobody_0", Severity::Error, "Unable to find virtual video device 'Nobody_0' as target device to connect !"},
			{"video devices in the audio registry", false, source->id(), target->id(), Severity::Error, "Unable to find virtual audio device '" + source->id() + "' as source device to connect !"},
			{"the audio source to a video id", false, mic->id(), target->id(), Severity::Error, "Unable to find virtual audio device '" + target->id() + "' as target device to connect !"},
		} )
		{
			// Clears what the registrations and the row before traced, so that a count of one
			// belongs to this row.
			m_traces.clear();

			EXPECT_FALSE(video ? m_manager.connectVideoDevices(sourceId, targetId) : m_manager.connectAudioDevices(sourceId, targetId)) << name;
			EXPECT_EQ(this->traced(severity, trace), 1U) << name;
		}

		// A refusal must leave nothing behind; otherwise the connection below would be a repeat
		// and would not trace its success.
		EXPECT_FALSE(source->isConnectedTo(*target));

		m_traces.clear();
		EXPECT_TRUE(m_manager.connectVideoDevices(source->id(), target->id()));
		EXPECT_EQ(this->traced(Severity::Success, "The video device '" + source->id() + "' is connected to '" + target->id() + "' !"), 1U);
		EXPECT_TRUE(source->isConnectedTo(*target));

		/* A standing route succeeds without a word. */
		m_traces.clear();
		EXPECT_TRUE(m_manager.connectVideoDevices(source->id(), target->id()));
		EXPECT_TRUE(m_traces.entries().empty());
	}

	TEST_F(AVConsoleManagerTest, AutoConnectionChoosesTheFirstSourceInRegistryOrderAndNeedsBothEnds)
	{
		const auto mainView = view("MainView");
		ASSERT_TRUE(m_manager.addVideoDevice(mainView, true));

		// With a primary output but no source registered, there is nothing to choose as input and
		// the call fails.
		EXPECT_FALSE(m_manager.autoConnectPrimaryVideoDevices());
		EXPECT_EQ(this->traced(Severity::Error, "There is no input primary video device declared !"), 1U);

		const auto first = camera("First");
		const auto second = camera("Second");
		ASSERT_TRUE(m_manager.addVideoDevice(first));
		ASSERT_TRUE(m_manager.addVideoDevice(second));

		std::shared_ptr< AbstractVirtualDevice > expected;
		{
			const auto lock = m_manager.lock();
			// Asks the manager which source comes first instead of assuming the one added first,
			// because the registry keeps its own order.
			expected = m_manager.getVideoDeviceSourcesNoLock().front();
		}

		EXPECT_TRUE(m_manager.autoConnectPrimaryVideoDevices());
		// The chosen source is not just linked; it also becomes the primary input.
		EXPECT_EQ(m_manager.primaryInputVideoDeviceId(), expected->id());
		EXPECT_TRUE(expected->isConnectedTo(*mainView));
		// One source is linked and the other is left alone, whichever the registry put first.
		EXPECT_FALSE((expected == first ? second : first)->isConnectedTo(*mainView));

		/* A source without a primary output connects nothing. */
		const auto mic = microphone();
		ASSERT_TRUE(m_manager.addAudioDevice(mic));
		EXPECT_FALSE(m_manager.autoConnectPrimaryAudioDevices());
		// The call failed for want of an output, yet the microphone is now the primary input: the
		// input is chosen before the output is checked.
		EXPECT_EQ(m_manager.primaryInputAudioDeviceId(), mic->id());
	}

	TEST_F(AVConsoleManagerTest, SwitchingTheSourceMovesTheMainViewToTheNewCamera)
	{
		const auto mainView = view("MainView");
		const auto first = camera("First");
		const auto second = camera("Second");

		// The camera is not registered either, but the error speaks of the output: the primary
		// output is checked before the source is looked up.
		EXPECT_FALSE(m_manager.switchPrimaryVideoSource(first->id()));
		EXPECT_EQ(this->traced(Severity::Error, "There is no output primary video device declared !"), 1U);

		ASSERT_TRUE(m_manager.addVideoDevice(mainView, true));
		ASSERT_TRUE(m_manager.addVideoDevice(first, true));
		ASSERT_TRUE(m_manager.addVideoDevice(second));
		// Here the primary input was already named, so the registry's order plays no part and the
		// view is linked to First.
		ASSERT_TRUE(m_manager.autoConnectPrimaryVideoDevices());

		EXPECT_FALSE(m_manager.switchPrimaryVideoSource("Nobody_0"));
		EXPECT_EQ(this->traced(Severity::Error, "Unable to find virtual video device 'Nobody_0' to switch to !"), 1U);
		// A failed switch must keep the old source, or the view would be left with a primary that
		// does not exist.
		EXPECT_EQ(m_manager.primaryInputVideoDeviceId(), first->id());

		EXPECT_EQ(m_manager.primaryInputVideoDevice(), first);
		EXPECT_TRUE(m_manager.switchPrimaryVideoSource(second->id()));
		EXPECT_EQ(m_manager.primaryInputVideoDeviceId(), second->id());
		EXPECT_EQ(m_manager.primaryInputVideoDevice(), second) << "the device itself follows the switch";
		EXPECT_FALSE(first->isConnectedTo(*mainView));
		EXPECT_TRUE(second->isConnectedTo(*mainView));
		// One loss for one switch: the view is told that First went.
		EXPECT_EQ(mainView->inputsLost.load(), 1);

		const auto routes = m_manager.getConnexionStates();
		EXPECT_NE(routes.find("\t - " + first->id() + " -> [NOT_CONNECTED]\n"), std::string::npos) << routes;
		EXPECT_NE(routes.find("\t - " + second->id() + " -> " + mainView->id() + "\n"), std::string::npos) << routes;
		EXPECT_EQ(routes.rfind("Video routes :\n", 0), 0U) << routes;
		// The heading with its line break is 15 characters long, so this checks that the report
		// ends there: no audio source, no audio line.
		EXPECT_EQ(routes.substr(routes.size() - 15), "Audio routes :\n") << routes;
	}

	TEST_F(AVConsoleManagerTest, RemovalUnlinksTheDeviceAndForgetsItAsPrimary)
	{
		const auto mainView = view("MainView");
		const auto first = camera("First");
		const auto second = camera("Second");
		ASSERT_TRUE(m_manager.addVideoDevice(mainView, true));
		ASSERT_TRUE(m_manager.addVideoDevice(first, true));
		ASSERT_TRUE(m_manager.addVideoDevice(second));
		ASSERT_TRUE(m_manager.autoConnectPrimaryVideoDevices());

		std::shared_ptr< AbstractVirtualDevice > removed;
		// The notification carries the removed device as a shared pointer. get() gives null for
		// data of another type, so the pointer is tested before it is used.
		Tests::RecordingObserver observer{[&removed] (Tests::RecordingObserver &, const Base::ObservableTrait *, int32_t, const Base::Any & data) {
			if ( const auto * device = data.get< std::shared_ptr< AbstractVirtualDevice > >(); device != nullptr )
			{
				removed = *device;
			}

			// After returning true the observer goes on receiving: the audio removal at the end of
			// the test still reaches it.
			return true;
		}};
		// Attached after the registrations, so the first code it can receive here is the one of
		// the removal.
		observer.observe(&m_manager);

		EXPECT_TRUE(m_manager.removeVideoDevice(first));
		EXPECT_EQ(this->traced(Severity::Success, "Virtual video device '" + first->id() + "' removed !"), 1U);
		EXPECT_EQ(observer.lastCode.load(), Manager::VideoDeviceRemoved);
		EXPECT_EQ(removed, first);
		EXPECT_FALSE(first->isConnectedTo(*mainView));
		// The removal itself unlinks the camera, and the view hears of it just as it does when a
		// source is switched.
		EXPECT_EQ(mainView->inputsLost.load(), 1);

		/* The removed camera's id goes with it: the next auto-connection picks the camera that is left. */
		EXPECT_TRUE(m_manager.primaryInputVideoDeviceId().empty());
		EXPECT_EQ(m_manager.primaryInputVideoDevice(), nullptr);
		EXPECT_TRUE(m_manager.autoConnectPrimaryVideoDevices());
		// Second was registered all along but not named primary. It is picked now because the
		// removal emptied the primary input; a stale id of First would have stood in its way.
		EXPECT_EQ(m_manager.primaryInputVideoDeviceId(), second->id());
		EXPECT_EQ(m_manager.primaryInputVideoDevice(), second);
		EXPECT_TRUE(second->isConnectedTo(*mainView));

		/* So does the primary output's. */
		EXPECT_TRUE(m_manager.removeVideoDevice(mainView));
		EXPECT_TRUE(m_manager.primaryOutputVideoDeviceId().empty());
		EXPECT_FALSE(m_manager.switchPrimaryVideoSource(second->id()));
		EXPECT_EQ(this->traced(Severity::Error, "There is no output primary video device declared !"), 1U);

		// Removing a device twice gives false and an Info trace, not an error.
		EXPECT_FALSE(m_manager.removeVideoDevice(first));
		EXPECT_EQ(this->traced(Severity::Info, "There is no virtual video device '" + first->id() + "' registered !"), 1U);

		const auto mic = microphone();
		ASSERT_TRUE(m_manager.addAudioDevice(mic, true));
		// As with adding, the kind is checked first: an audio device is refused with a warning,
		// although it is registered in the other registry.
		EXPECT_FALSE(m_manager.removeVideoDevice(mic));
		EXPECT_EQ(this->traced(Severity::Warning, "The virtual device '" + mic->id() + "' is not a video device !"), 1U);
		EXPECT_TRUE(m_manager.removeAudioDevice(mic));
		EXPECT_EQ(observer.lastCode.load(), Manager::AudioDeviceRemoved);
		EXPECT_TRUE(m_manager.primaryInputAudioDeviceId().empty());
	}

	/*
	 * A scene's creators lock a render-target set and then the manager; its observer locks the same set when a device
	 * goes. Neither a handler that calls the manager back, nor one that waits for such a creator, may find the manager
	 * locked by the removal that called it.
	 */
	TEST_F(AVConsoleManagerTest, HandlersOfARemovalMayCallTheManagerBack)
	{
		struct Case
		{
			const char * name;
			bool fromObserver;
		};

		for ( const auto & [name, fromObserver] : std::initializer_list< Case >{
			{"the observer of the removal", true},
			{"the disconnected peer", false},
		} )
		{
			// Devices are made anew for each case, because the manager is emptied at the end of
			// the round.
			const auto mainView = view("MainView");
			const auto source = camera();
			ASSERT_TRUE(m_manager.addVideoDevice(mainView, true));
			ASSERT_TRUE(m_manager.addVideoDevice(source, true));
			ASSERT_TRUE(m_manager.autoConnectPrimaryVideoDevices());

			std::atomic_bool calledBack{false};
			std::atomic_bool inTime{false};
			const auto callBack = [&] {
				// The device list needs the manager's lock. If the removal still held it, this
				// call could not finish and inTime would stay false.
				inTime = Tests::finishesWithin([this] { static_cast< void >(m_manager.getDeviceList(DeviceType::Both)); });
				calledBack = true;
			};

			Tests::RecordingObserver observer{[&] (Tests::RecordingObserver &, const Base::ObservableTrait *, int32_t code, const Base::Any &) {
				// Other notifications pass without calling back, so the hook runs for the removal
				// alone.
				if ( fromObserver && code == Manager::VideoDeviceRemoved )
				{
					callBack();
				}

				return true;
			}};
			observer.observe(&m_manager);

			if ( !fromObserver )
			{
				// In this case the call back starts from the view's own disconnection callback,
				// which the removal triggers when it unlinks the camera.
				mainView->onDisconnection = callBack;
			}

			EXPECT_TRUE(m_manager.removeVideoDevice(source)) << name;
			// Checked apart from the time, so that a handler that did not run is told from one
			// that had to wait.
			EXPECT_TRUE(calledBack.load()) << name;
			EXPECT_TRUE(inTime.load()) << name << ": the call back waited for the manager's lock";

			// Both the observer and the view's hook refer to variables of this round. The observer
			// is detached and the manager lets go of the view before those variables end.
			observer.forget(&m_manager);
			m_manager.clear();
		}
	}

	TEST_F(AVConsoleManagerTest, ACreatorHoldingItsSetWhileAHandlerWaitsForItDoesNotDeadlock)
	{
		const auto mainView = view("MainView");
		const auto source = camera();
		ASSERT_TRUE(m_manager.addVideoDevice(mainView, true));
		ASSERT_TRUE(m_manager.addVideoDevice(source, true));

		// Stands for the render-target set of the scene, which the creator and the removal's
		// handler both lock.
		std::mutex targetSet;
		std::atomic_bool handlerEntered{false};
		std::atomic_bool handlerGotTheSet{false};

		Tests::RecordingObserver observer{[&] (Tests::RecordingObserver &, const Base::ObservableTrait *, int32_t code, const Base::Any &) {
			if ( code == Manager::VideoDeviceRemoved )
			{
				// Tells the main thread that the removal has reached its handler, the moment at
				// which the two locks could cross.
				handlerEntered = true;

				/* Polled rather than a timed lock, which ThreadSanitizer does not follow. */
				const auto deadline = std::chrono::steady_clock::now() + CallBackLimit;

				while ( std::chrono::steady_clock::now() < deadline )
				{
					if ( targetSet.try_lock() )
					{
						handlerGotTheSet = true;
						// Getting the set once is proof enough; it is given back at once so that
						// nothing else waits on it.
						targetSet.unlock();

						break;
					}

					std::this_thread::sleep_for(std::chrono::milliseconds{1});
				}
			}

			return true;
		}};
		observer.observe(&m_manager);

		/* The creator: its set first, then the manager, while the removal's handler waits for the set. */
		std::unique_lock< std::mutex > creatorLock{targetSet};
		// The set is locked before this thread starts, so the handler cannot take it early and
		// must wait for the creator.
		std::thread remover{[&] { EXPECT_TRUE(m_manager.removeVideoDevice(source)); }};

		const auto deadline = std::chrono::steady_clock::now() + CallBackLimit;

		// Waits with a limit, so that a removal that does not reach its handler fails the checks
		// below instead of hanging here.
		while ( !handlerEntered && std::chrono::steady_clock::now() < deadline )
		{
			std::this_thread::sleep_for(std::chrono::milliseconds{1});
		}

		// The heart of the test. If the removal held the manager while its handler polls, this
		// call would wait for the removal and the removal for the set. The handler would give up
		// after 3 seconds without the set, and the last check would fail.
		EXPECT_TRUE(m_manager.addVideoDevice(camera("Created")));
		creatorLock.unlock();
		remover.join();

		EXPECT_TRUE(handlerEntered.load());
		EXPECT_TRUE(handlerGotTheSet.load());
	}

	TEST_F(AVConsoleManagerTest, ReportsListSourcesAndTargetsAndClearLeavesNothing)
	{
		const auto source = camera();
		const auto target = view();
		// A device of both directions has to show up among the inputs and among the outputs.
		const auto both = std::make_shared< DeviceDouble >("Texture", DeviceType::Video, ConnexionType::Both, 2);
		const auto mic = microphone();
		ASSERT_TRUE(m_manager.addVideoDevice(source, true));
		ASSERT_TRUE(m_manager.addVideoDevice(target, true));
		ASSERT_TRUE(m_manager.addVideoDevice(both));
		ASSERT_TRUE(m_manager.addAudioDevice(mic, true));
		ASSERT_TRUE(m_manager.connectVideoDevices(source->id(), target->id()));

		const auto video = m_manager.getDeviceList(DeviceType::Video);
		// Cuts the report at the heading of the outputs, so that an id found in the wrong half is
		// noticed.
		const auto inputs = video.substr(0, video.find("Video output devices :\n"));
		const auto outputs = video.substr(inputs.size());
		EXPECT_NE(inputs.find(" - '" + source->id() + "'\n"), std::string::npos) << video;
		EXPECT_NE(inputs.find(" - '" + both->id() + "'\n"), std::string::npos) << video;
		EXPECT_EQ(inputs.find(target->id()), std::string::npos) << video;
		EXPECT_NE(outputs.find(" - '" + target->id() + "'\n"), std::string::npos) << video;
		EXPECT_NE(outputs.find(" - '" + both->id() + "'\n"), std::string::npos) << video;
		EXPECT_EQ(outputs.find(source->id()), std::string::npos) << video;
		EXPECT_EQ(video.find("Audio"), std::string::npos) << video;

		EXPECT_EQ(m_manager.getDeviceList(DeviceType::Audio), "Audio input devices :\n - '" + mic->id() + "'\nAudio output devices :\n None !\n");

		const auto routes = m_manager.getConnexionStates();
		// The unlinked microphone has a line, but the unlinked texture has none, although the
		// device list counts it among the inputs.
		EXPECT_EQ(routes, "Video routes :\n\t - " + source->id() + " -> " + target->id() + "\nAudio routes :\n\t - " + mic->id() + " -> [NOT_CONNECTED]\n");

		m_manager.clear();

		EXPECT_EQ(m_manager.getDeviceList(DeviceType::Both), "Video input devices :\n None !\nVideo output devices :\n None !\nAudio input devices :\n None !\nAudio output devices :\n None !\n");
		EXPECT_EQ(m_manager.getConnexionStates(), "Video routes :\nAudio routes :\n");
		EXPECT_TRUE(m_manager.primaryInputVideoDeviceId().empty());
		EXPECT_TRUE(m_manager.primaryOutputVideoDeviceId().empty());
		EXPECT_TRUE(m_manager.primaryInputAudioDeviceId().empty());
		/* Clearing forgets, it does not unlink. */
		EXPECT_TRUE(source->isConnectedTo(*target));
	}

	TEST_F(AVConsoleManagerTest, ConsoleCommandsAnswerReportsRoutesAndTheirRefusals)
	{
		Tests::TestControllable scene{"Scene"};
		// After this the scene accepts commands that begin with the manager's console name, which
		// the loop below puts before each line.
		ASSERT_TRUE(m_manager.registerToObject(scene));

		const auto source = camera();
		const auto target = view();
		ASSERT_TRUE(m_manager.addVideoDevice(source));
		ASSERT_TRUE(m_manager.addVideoDevice(target));

		struct Case
		{
			std::string line;
			bool success;
			std::string answer;
		};

		// The types are matched with their case: "video" is taken, "Video" is not. The rows run in
		// order, and the last one is the one that makes the link checked after the loop.
		for ( const auto & [line, success, answer] : std::initializer_list< Case >{
			{"listDevices(Video)", false, "listDevices(): type must be 'video', 'audio' or 'both', got 'Video'."},
			{"listDevices()", true, m_manager.getDeviceList(DeviceType::Both)},
			{"listDevices(audio)", true, "Audio input devices :\n None !\nAudio output devices :\n None !\n"},
			{"registerRoute(audio, " + source->id() + ", " + target->id() + ")", false, "Unable to connect the audio device."},
			{"registerRoute(Video, " + source->id() + ", " + target->id() + ")", false, "First parameter must be 'video' or 'audio'."},
			{"registerRoute(video, " + source->id() + ", " + target->id() + ")", true, "Route '" + source->id() + "' -> '" + target->id() + "' (video) registered."},
		} )
		{
			const auto [succeeded, outputs] = Tests::executeLine(scene, "AVConsoleManager." + line);

			EXPECT_EQ(succeeded, success) << line;
			// A command gives one answer, refused or not; the check also guards the front() below.
			ASSERT_EQ(outputs.size(), 1U) << line;
			EXPECT_EQ(outputs.front().message, answer) << line;
		}

		// The command answers with a general sentence, and the precise reason for the refusal goes
		// to the traces.
		EXPECT_EQ(this->traced(Severity::Error, "Unable to find virtual audio device '" + source->id() + "' as source device to connect !"), 1U);
		EXPECT_TRUE(source->isConnectedTo(*target));
		EXPECT_NE(m_manager.getDeviceList(DeviceType::Both).find("Video input devices :\n - '" + source->id()), std::string::npos);
	}

	TEST_F(AVConsoleManagerTest, EnableMakesTheDefaultSourcesOnceAndWarnsWithoutAudio)
	{
		const auto mainView = view("MainView");
		ASSERT_TRUE(m_manager.addVideoDevice(mainView, true));

		// Keeps what the factories return, so its size tells how often they were called and its
		// order which one came first.
		std::vector< std::shared_ptr< DeviceDouble > > made;
		Manager::EnableSteps steps;
		steps.createDefaultCamera = [&made] {
			made.emplace_back(camera("DefaultCamera"));
			return made.back();
		};
		steps.createDefaultMicrophone = [&made] {
			made.emplace_back(microphone("DefaultMicrophone"));
			return made.back();
		};

		ASSERT_TRUE(m_manager.enable(steps));
		ASSERT_EQ(made.size(), 2U);
		EXPECT_EQ(this->traced(Severity::Warning, "There is no camera in the scene ! Creating a default camera ..."), 1U);
		/* Without an audio layer the default microphone hears nothing: no news worth a warning. */
		EXPECT_EQ(this->traced(Severity::Info, "There is no microphone in the scene ! Creating a default microphone ... The audio layer is disabled: it stays silent."), 1U);
		// A missing audio layer is worth a warning but does not make enable fail.
		EXPECT_EQ(this->traced(Severity::Warning, "No audio layer available!"), 1U);
		EXPECT_EQ(m_manager.primaryInputVideoDeviceId(), made[0]->id());
		EXPECT_EQ(m_manager.primaryInputAudioDeviceId(), made[1]->id());
		// The camera is linked to the view. The microphone has no primary output to go to and
		// stays unlinked, and enable succeeds all the same; for video that would be a failure, as
		// the next test shows.
		EXPECT_EQ(m_manager.getConnexionStates(), "Video routes :\n\t - " + made[0]->id() + " -> " + mainView->id() + "\nAudio routes :\n\t - " + made[1]->id() + " -> [NOT_CONNECTED]\n");

		const auto devicesBefore = m_manager.getDeviceList(DeviceType::Both);

		// Both sources exist by now, so the factories are not called again and the device list
		// stays as it was.
		EXPECT_TRUE(m_manager.enable(steps));
		EXPECT_EQ(made.size(), 2U);
		EXPECT_EQ(m_manager.getDeviceList(DeviceType::Both), devicesBefore);

		/* A factory that fails stops the enable with its error. */
		Manager bare{"Bare", EngineContext{}};
		// The steps are empty here, so no camera can be had and enable gives up at that point.
		EXPECT_FALSE(bare.enable({}));
		EXPECT_EQ(this->traced(Severity::Error, "Scene initialization error : Unable to create a default camera !"), 1U);
	}

	TEST_F(AVConsoleManagerTest, EnableWithoutPrimaryOutputFailsToConnect)
	{
		Manager::EnableSteps steps;
		steps.createDefaultCamera = [] { return camera("DefaultCamera"); };
		steps.createDefaultMicrophone = [] { return microphone("DefaultMicrophone"); };

		/* No renderer, so no main render target to become the primary output. */
		EXPECT_FALSE(m_manager.enable(steps));
		EXPECT_EQ(this->traced(Severity::Error, "Unable to auto-connect primary video devices !"), 1U);
	}

	TEST_F(AVConsoleManagerTest, ItIsNamedAfterItsSceneAndLeavesWhateverNotifiesIt)
	{
		EXPECT_EQ(m_manager.name(), "SceneAVConsoleManager");
		EXPECT_EQ(m_manager.consoleName(), "AVConsoleManager");
		EXPECT_TRUE(m_manager.is(Base::ObservableTrait::getClassUID("AVConsoleManager")));

		Tests::TestObservable sender;
		m_manager.observe(&sender);
		ASSERT_TRUE(m_manager.isObserving(&sender));

		// The manager has no use for a notification from this sender, and it answers by ceasing to
		// observe it.
		sender.notify(0);
		EXPECT_FALSE(m_manager.isObserving(&sender));
	}

	TEST_F(AVConsoleManagerTest, ThreadsRegisteringRoutingAndRemovingMeanwhileLeaveAConsistentConsole)
	{
		constexpr int Threads{4};
		// At most 4 x 150 = 600 rounds, fewer if the time limit below comes first.
		constexpr int Rounds{150};
		const auto mainView = view("MainView");
		ASSERT_TRUE(m_manager.addVideoDevice(mainView, true));

		std::atomic_bool stop{false};
		std::atomic_int failures{0};
		std::atomic_int rounds{0};
		// Builds both reports over and over while the registries change under it, so that a read
		// without the lock has a chance to show.
		std::thread reader{[&] {
			while ( !stop )
			{
				static_cast< void >(m_manager.getConnexionStates());
				static_cast< void >(m_manager.getDeviceList(DeviceType::Both));
			}
		}};

		std::vector< std::thread > workers;

		for ( int thread = 0; thread < Threads; ++thread )
		{
			workers.emplace_back([&, thread] {
				// A slow machine may stop early; this is why the checks at the end compare with
				// the rounds done and not with 600.
				const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{5};

				for ( int round = 0; round < Rounds && std::chrono::steady_clock::now() < deadline; ++round )
				{
					// The name repeats in each round, but the ids are unique, so a new camera is
					// not taken for a registered one.
					const auto source = camera("Worker" + std::to_string(thread));
					// The && keeps the order add, switch, remove and stops at the first failure.
					// Another thread may switch away from this camera before it is removed, so the
					// removal must cope with a link that is already gone.
					const bool done = m_manager.addVideoDevice(source) && m_manager.switchPrimaryVideoSource(source->id()) && m_manager.removeVideoDevice(source);
					failures += done ? 0 : 1;
					++rounds;
				}
			});
		}

		for ( auto & worker : workers )
		{
			worker.join();
		}

		// The reader is stopped after the workers have ended, so it overlaps with all their work.
		stop = true;
		reader.join();

		/* Each camera was linked once and unlinked once, by a later switch or by its removal; the console only knows the view. */
		EXPECT_EQ(failures.load(), 0);
		// Asks for more rounds than threads, so that a run cut short by its deadline does not pass
		// on next to no work.
		EXPECT_GT(rounds.load(), Threads);
		// For example, A is linked, B takes over (one loss), A is removed without a link, and B is
		// removed with one (second loss): two rounds, two losses. A higher count would mean a link
		// was told twice, a lower one that it was forgotten.
		EXPECT_EQ(mainView->inputsLost.load(), rounds.load());
		EXPECT_TRUE(m_manager.primaryInputVideoDeviceId().empty());
		EXPECT_EQ(m_manager.getConnexionStates(), "Video routes :\nAudio routes :\n");
	}
}

namespace Ovl::Scenes::AVConsole
{
	/* A definition may give a camera or a microphone to every node: the reports list their first entries, the connected
	 * sources first, then say how many more there were, at any count. */
	TEST_F(AVConsoleManagerTest, ReportsOfManyDevicesListTheFirstOnesConnectedFirstThenCountTheOthers)
	{
		// Taken from the listing code and not written as a number, so the cases move with the
		// limit.
		constexpr auto Bound{Base::ListingLimit::DefaultLines};

		// The pairs cover an empty kind, a count just at the limit, where no closing line may
		// appear, one above it, and counts well beyond it.
		const struct
		{
			size_t cameras;
			size_t microphones;
		} cases[] = {{0, 1}, {1, 0}, {Bound, Bound}, {Bound + 1, 2}, {250, Bound + 30}};

		// Counts how often a line's opening occurs in a report. The search resumes one character
		// after the last hit, so it cannot find the same place twice.
		const auto lineCount = [] (const std::string & text, const std::string & start) {
			size_t count = 0;

			for ( size_t position = text.find(start); position != std::string::npos; position = text.find(start, position + 1) )
			{
				++count;
			}

			return count;
		};

		for ( const auto & [cameras, microphones] : cases )
		{
			SCOPED_TRACE(std::to_string(cameras) + " cameras, " + std::to_string(microphones) + " microphones");

			// A manager of its own for each pair, so that no device of an earlier pair is counted.
			Manager manager{"Crowd", EngineContext{}};
			std::vector< std::shared_ptr< DeviceDouble > > devices;
			const auto target = view();

			ASSERT_TRUE(manager.addVideoDevice(target, true));

			for ( size_t index = 0; index < cameras; ++index )
			{
				devices.push_back(camera("Camera" + std::to_string(index)));
				ASSERT_TRUE(manager.addVideoDevice(devices.back()));
			}

			for ( size_t index = 0; index < microphones; ++index )
			{
				devices.push_back(microphone("Microphone" + std::to_string(index)));
				ASSERT_TRUE(manager.addAudioDevice(devices.back()));
			}

			/* The last camera feeds the view: its route is listed first, whatever the registry's order. */
			if ( cameras > 0 )
			{
				// The camera added last is the one most likely to be cut off by a plain cut at the
				// limit, which makes it the best witness for the order.
				ASSERT_TRUE(manager.connectVideoDevices(devices[cameras - 1]->id(), target->id()));
			}

			const auto routes = manager.getConnexionStates();
			const auto audioAt = routes.find("Audio routes :\n");

			ASSERT_NE(audioAt, std::string::npos) << routes;

			// The two kinds have separate limits, so the report is split at the audio heading
			// before the lines are counted.
			const auto video = routes.substr(0, audioAt);
			const auto audio = routes.substr(audioAt);
			const auto told = [] (size_t count) { return std::min(count, Base::ListingLimit::DefaultLines); };

			// The closing "... and" line has no dash and is not counted, so a full report gives
			// exactly the limit.
			EXPECT_EQ(lineCount(video, "\t - "), told(cameras));
			EXPECT_EQ(lineCount(audio, "\t - "), told(microphones));
			EXPECT_EQ(video.find("more video routes") != std::string::npos, cameras > Bound) << video;
			EXPECT_EQ(audio.find("more audio routes") != std::string::npos, microphones > Bound) << audio;

			if ( cameras > Bound )
			{
				// The closing line tells the number left out, not the total: one camera above the
				// limit reads "1 more".
				EXPECT_TRUE(video.ends_with("\t ... and " + std::to_string(cameras - Bound) + " more video routes.\n")) << video.substr(video.size() - 200);
			}

			if ( microphones > Bound )
			{
				EXPECT_TRUE(audio.ends_with("\t ... and " + std::to_string(microphones - Bound) + " more audio routes.\n"));
			}

			if ( cameras > 0 )
			{
				EXPECT_TRUE(video.starts_with("Video routes :\n\t - " + devices[cameras - 1]->id() + " -> " + target->id() + "\n")) << video.substr(0, 200);
			}

			const auto list = manager.getDeviceList(DeviceType::Both);

			// The added 1 is the view, the only output device. With Bound + 1 cameras and 2
			// microphones this gives Bound + 1 + 2 lines.
			EXPECT_EQ(lineCount(list, " - '"), told(cameras) + 1 + told(microphones));
			// With fewer cameras than the limit the subtraction wraps round to a huge number. The
			// text is then not found, which is what the right-hand side expects.
			EXPECT_EQ(list.find(" ... and " + std::to_string(cameras - Bound) + " more devices.\n") != std::string::npos, cameras > Bound) << list.substr(0, 100);
			EXPECT_EQ(list.find("Audio input devices :\n None !\n") != std::string::npos, microphones == 0);
		}
	}
}
