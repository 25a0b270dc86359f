/*
 * Checks how virtual devices link and unlink: which pairs are accepted, who is told and in what
 * order, and what remains when a device dies or two threads work at once. Recording devices write
 * their connection callbacks into a journal, which a test then compares as a whole, so both the
 * entries and their order count. A link runs one way, from a source to its output. Passing false
 * as the third argument of connect or disconnect silences the callbacks, and tests use it to
 * prepare links without filling the journal.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Scenes/AVConsole/AbstractVirtualDevice.hpp"

namespace Ovl::Scenes::AVConsole
{
	namespace
	{
		/* A device that writes every callback it receives into a shared journal. */
		class RecordingDevice final : public AbstractVirtualDevice
		{
			public:

				// The journal is kept by reference, so it must outlive the device.
				RecordingDevice (const std::string & name, DeviceType deviceType, ConnexionType connexionType, std::vector< std::string > & journal)
					: AbstractVirtualDevice{name, deviceType, connexionType}, m_name{name}, m_journal{journal}
				{
				}

				using AbstractVirtualDevice::outputDevices;

				[[nodiscard]]
				Base::Math::CartesianFrame< float > getWorldCoordinates () const noexcept override { return {}; }

				void updateDeviceFromCoordinates (const Base::Math::CartesianFrame< float > & /*coordinates*/, const Base::Math::Vector< 3, float > & /*velocity*/) noexcept override { }

				void onInputDeviceConnected (EngineContext & /*context*/, AbstractVirtualDevice & input) noexcept override { this->record("input+", input); }
				void onOutputDeviceConnected (EngineContext & /*context*/, AbstractVirtualDevice & output) noexcept override { this->record("output+", output); }
				void onInputDeviceDisconnected (EngineContext & /*context*/, AbstractVirtualDevice & input) noexcept override { this->record("input-", input); }
				void
				onOutputDeviceDisconnected (EngineContext & context, AbstractVirtualDevice & output) noexcept override
				{
					// The entry is written before the hook runs, so whatever the hook causes
					// stands after it in the journal.
					this->record("output-", output);

					// Calling an empty function would throw, and an exception leaving this
					// noexcept callback would end the program.
					if ( onOutputLost )
					{
						onOutputLost(context);
					}
				}

				/* Runs after an output-lost callback (a callback that links or unlinks again). */
				std::function< void (EngineContext &) > onOutputLost;

			private:

				void
				record (const char * event, const AbstractVirtualDevice & peer)
				{
					// The peer's id is cut at its first underscore because the rest differs from
					// device to device: "Camera_7" is written as "Camera". Names used in these
					// tests must therefore hold no underscore themselves.
					m_journal.push_back(m_name + " " + event + " " + peer.id().substr(0, peer.id().find('_')));
				}

				std::string m_name;
				std::vector< std::string > & m_journal;
		};

		class VirtualDeviceTest : public ::testing::Test
		{
			protected:

				// Devices are made under a shared pointer because linking one that has no such
				// owner aborts, as the last test shows.
				std::shared_ptr< RecordingDevice >
				make (const std::string & name, DeviceType deviceType, ConnexionType connexionType)
				{
					return std::make_shared< RecordingDevice >(name, deviceType, connexionType, m_journal);
				}

				EngineContext m_context;
				std::vector< std::string > m_journal;
		};
	}

	TEST_F(VirtualDeviceTest, ConnectionRulesFollowTypesAndDirections)
	{
		const auto camera = this->make("Camera", DeviceType::Video, ConnexionType::Input);
		const auto view = this->make("View", DeviceType::Video, ConnexionType::Both);
		const auto swapChain = this->make("SwapChain", DeviceType::Video, ConnexionType::Output);
		const auto microphone = this->make("Microphone", DeviceType::Audio, ConnexionType::Input);

		struct Case
		{
			const char * name;
			std::shared_ptr< RecordingDevice > source;
			std::shared_ptr< RecordingDevice > output;
			ConnexionResult expected;
		};

		// The rows run in order on the same devices: "the same pair again" gives NoChange because
		// the row before it made the link. The microphone is input-only as well as audio, so
		// DeviceTypeMismatch shows that types are compared before directions.
		for ( const auto & [name, source, output, expected] : std::initializer_list< Case >{
			{"to null", camera, nullptr, ConnexionResult::NotAllowed},
			{"to itself", view, view, ConnexionResult::NotAllowed},
			{"video to audio", camera, microphone, ConnexionResult::DeviceTypeMismatch},
			{"from an output-only device", swapChain, view, ConnexionResult::NotAllowed},
			{"into an input-only device", view, camera, ConnexionResult::NotAllowed},
			{"camera to view", camera, view, ConnexionResult::Success},
			{"the same pair again", camera, view, ConnexionResult::NoChange},
			{"view to swap chain", view, swapChain, ConnexionResult::Success}} )
		{
			EXPECT_EQ(source->connect(m_context, output), expected) << name;
		}

		// Two of the eight rows succeed and write two entries each, the output being told before
		// the source. Refused and repeated links leave no entry.
		EXPECT_EQ(m_journal, (std::vector< std::string >{"View input+ Camera", "Camera output+ View", "SwapChain input+ View", "View output+ SwapChain"}));
		EXPECT_EQ(camera->getConnexionState(), "\t - " + camera->id() + " -> " + view->id() + "\n");
	}

	TEST_F(VirtualDeviceTest, DisconnectionTellsTheOutputFirstAndReportsMissingLinks)
	{
		const auto camera = this->make("Camera", DeviceType::Video, ConnexionType::Input);
		const auto view = this->make("View", DeviceType::Video, ConnexionType::Both);

		// A link that does not exist is reported as NoChange, whereas a null peer or the device
		// itself is refused outright.
		EXPECT_EQ(camera->disconnect(m_context, view), ConnexionResult::NoChange);
		EXPECT_EQ(camera->disconnect(m_context, nullptr), ConnexionResult::NotAllowed);
		EXPECT_EQ(view->disconnect(m_context, view), ConnexionResult::NotAllowed);

		ASSERT_EQ(camera->connect(m_context, view, false), ConnexionResult::Success);
		EXPECT_TRUE(m_journal.empty());

		EXPECT_EQ(camera->disconnect(m_context, view), ConnexionResult::Success);
		EXPECT_EQ(m_journal, (std::vector< std::string >{"View input- Camera", "Camera output- View"}));
		EXPECT_EQ(camera->disconnect(m_context, view), ConnexionResult::NoChange);
	}

	TEST_F(VirtualDeviceTest, DisconnectingFromAllTellsOnlyThePeersAndClearsBrokenLinks)
	{
		const auto light = this->make("Light", DeviceType::Video, ConnexionType::Input);
		const auto view = this->make("View", DeviceType::Video, ConnexionType::Both);
		const auto swapChain = this->make("SwapChain", DeviceType::Video, ConnexionType::Output);
		auto doomed = this->make("Doomed", DeviceType::Video, ConnexionType::Output);

		ASSERT_EQ(light->connect(m_context, view, false), ConnexionResult::Success);
		ASSERT_EQ(view->connect(m_context, swapChain, false), ConnexionResult::Success);
		ASSERT_EQ(view->connect(m_context, doomed, false), ConnexionResult::Success);
		// Drops the only owner while the view is still linked to it. The link does not keep the
		// output alive; it stays behind as a broken one.
		doomed.reset();

		EXPECT_NE(view->getConnexionState().find(" -> [BROKEN_DEVICE] \n"), std::string::npos);

		view->disconnectFromAll(m_context);

		// The view gets no entry for its own call and the dead output adds none. The peer feeding
		// the view is told before the one it feeds.
		EXPECT_EQ(m_journal, (std::vector< std::string >{"Light output- View", "SwapChain input- View"}));
		EXPECT_EQ(view->getConnexionState(), "\t - " + view->id() + " -> [NOT_CONNECTED]\n");
		EXPECT_EQ(light->getConnexionState(), "\t - " + light->id() + " -> [NOT_CONNECTED]\n");
		// Success, and not NoChange, shows that the light's side of the link was removed too.
		EXPECT_EQ(light->connect(m_context, view, false), ConnexionResult::Success);
	}

	TEST_F(VirtualDeviceTest, ASourceKnowsItsLiveOutputsOneWayOnly)
	{
		const auto view = this->make("View", DeviceType::Video, ConnexionType::Both);
		const auto swapChain = this->make("SwapChain", DeviceType::Video, ConnexionType::Output);
		const auto other = this->make("Other", DeviceType::Video, ConnexionType::Output);
		auto doomed = this->make("Doomed", DeviceType::Video, ConnexionType::Output);

		ASSERT_EQ(view->connect(m_context, swapChain, false), ConnexionResult::Success);
		ASSERT_EQ(view->connect(m_context, doomed, false), ConnexionResult::Success);
		doomed.reset();

		/* The dead output is left out; the link is one way. */
		const auto outputs = view->outputDevices();
		// Stops here on a wrong count, since front() on an empty list is undefined.
		ASSERT_EQ(outputs.size(), 1U);
		EXPECT_EQ(outputs.front(), swapChain);
		EXPECT_TRUE(view->isConnectedTo(*swapChain));
		EXPECT_FALSE(swapChain->isConnectedTo(*view));
		EXPECT_FALSE(view->isConnectedTo(*other));

		ASSERT_EQ(view->disconnect(m_context, swapChain, false), ConnexionResult::Success);
		EXPECT_FALSE(view->isConnectedTo(*swapChain));
		EXPECT_TRUE(view->outputDevices().empty());
	}

	TEST_F(VirtualDeviceTest, ALinkACallbackRemovesDuringDisconnectingFromAllIsToldOnce)
	{
		const auto view = this->make("View", DeviceType::Video, ConnexionType::Output);
		const auto first = this->make("First", DeviceType::Video, ConnexionType::Input);
		const auto second = this->make("Second", DeviceType::Video, ConnexionType::Input);
		ASSERT_EQ(first->connect(m_context, view, false), ConnexionResult::Success);
		ASSERT_EQ(second->connect(m_context, view, false), ConnexionResult::Success);

		/* Whichever source is told first unlinks the other from the view before the view's pass reaches it. */
		first->onOutputLost = [&] (EngineContext & context) { static_cast< void >(second->disconnect(context, view)); };
		// If First is told first, its hook unlinks Second, and Second's hook then asks to unlink
		// First again. That last call must find the link already gone; otherwise First would be
		// told twice and the hooks would keep calling each other.
		second->onOutputLost = [&] (EngineContext & context) { static_cast< void >(first->disconnect(context, view)); };

		view->disconnectFromAll(m_context);

		for ( const auto * source : {"First", "Second"} )
		{
			EXPECT_EQ(std::count(m_journal.begin(), m_journal.end(), std::string{source} + " output- View"), 1) << source;
		}

		// Which source comes first is not fixed, so the two counts are added. The view hears of
		// the one link a hook removed, not of the one its own pass removed.
		EXPECT_EQ(std::count(m_journal.begin(), m_journal.end(), std::string{"View input- First"}) + std::count(m_journal.begin(), m_journal.end(), std::string{"View input- Second"}), 1);
		EXPECT_FALSE(first->isConnectedTo(*view));
		EXPECT_FALSE(second->isConnectedTo(*view));
	}

	TEST_F(VirtualDeviceTest, IdsAreUniquePerDevice)
	{
		const auto first = this->make("Camera", DeviceType::Video, ConnexionType::Input);
		const auto second = this->make("Camera", DeviceType::Video, ConnexionType::Input);

		EXPECT_NE(first->id(), second->id());
		// rfind from position 0 matches at the start or not at all, so this is a prefix test.
		EXPECT_EQ(first->id().rfind("Camera_", 0), 0U);
		EXPECT_EQ(first->id().find("0x"), std::string::npos);
	}

	/* Two threads linking and unlinking one pair both ways at once neither deadlock nor corrupt the sets. */
	TEST_F(VirtualDeviceTest, OppositeLinksFromTwoThreadsDoNotDeadlock)
	{
		// The constructor needs a journal, but a plain vector cannot take entries from two
		// threads. It stays untouched because the links below are made with the callbacks
		// silenced.
		std::vector< std::string > unusedJournal;
		const auto first = std::make_shared< RecordingDevice >("First", DeviceType::Video, ConnexionType::Both, unusedJournal);
		const auto second = std::make_shared< RecordingDevice >("Second", DeviceType::Video, ConnexionType::Both, unusedJournal);

		// Each thread works on its own direction of the pair and ends every round with an unlink,
		// so both devices must finish without a link. The results are dropped; what matters is
		// that the loops end.
		const auto churn = [] (const std::shared_ptr< RecordingDevice > & from, const std::shared_ptr< RecordingDevice > & to) {
			EngineContext context;
			for ( int round = 0; round < 2000; ++round )
			{
				static_cast< void >(from->connect(context, to, false));
				static_cast< void >(from->disconnect(context, to, false));
			}
		};

		std::thread forward{churn, first, second};
		std::thread backward{churn, second, first};
		// A deadlock would show as a test that hangs on these joins, as they have no time limit.
		forward.join();
		backward.join();

		EXPECT_EQ(first->getConnexionState(), "\t - " + first->id() + " -> [NOT_CONNECTED]\n");
		EXPECT_EQ(second->getConnexionState(), "\t - " + second->id() + " -> [NOT_CONNECTED]\n");
	}

	TEST_F(VirtualDeviceTest, LinkingADeviceOutsideASharedPointerAborts)
	{
		const auto view = this->make("View", DeviceType::Video, ConnexionType::Both);

		// The loose device lives on the stack, so no shared pointer owns it. EXPECT_DEATH runs the
		// lambda in a child process, and the abort leaves this one and its view untouched.
		const auto linkLooseDevice = [&view] {
			std::vector< std::string > journal;
			RecordingDevice loose{"Loose", DeviceType::Video, ConnexionType::Input, journal};
			EngineContext context;
			static_cast< void >(loose.connect(context, view));
		};

		EXPECT_DEATH(linkLooseDevice(), "not owned by a shared pointer");
	}
}
