/*
 * Drives a service through initialize() and terminate() with a fake subclass whose two hooks
 * return preset answers. Each hook call lands in a journal that the services of one test share, so
 * the order of starts and stops can be compared as one list. The started list belongs to the
 * caller: initialize() adds the service to it after a successful start, and stopAll() walks it
 * backwards. Error messages reach the fixture through a tracer sink that is added before a test
 * and removed after it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServiceInterface.hpp"
#include "Tracer.hpp"

using namespace Ovl;

namespace
{
	/* A service whose hooks answer what the test asks and record every call in a shared journal. */
	class FakeService final : public ServiceInterface
	{
		public:

			FakeService (std::string name, std::vector< std::string > & journal, bool startSucceeds = true, bool stopSucceeds = true)
				: ServiceInterface{std::move(name)}, m_journal{journal}, m_startSucceeds{startSucceeds}, m_stopSucceeds{stopSucceeds}
			{
			}

		private:

			bool
			onInitialize () override
			{
				m_journal.push_back("start " + this->name());

				return m_startSucceeds;
			}

			bool
			onTerminate () override
			{
				m_journal.push_back("stop " + this->name());

				return m_stopSucceeds;
			}

			// Held by reference, so the journal must outlive the service; here it is a fixture
			// member and the services are locals of the test body.
			std::vector< std::string > & m_journal;
			bool m_startSucceeds;
			bool m_stopSucceeds;
	};

	/* The owner's stop sequence: reverse order of the successful starts. */
	void
	stopAll (const std::vector< ServiceInterface * > & started)
	{
		// terminate() does not take the service out of this list: after A and C are stopped the
		// caller still counts two entries.
		for ( auto service = started.rbegin(); service != started.rend(); ++service )
		{
			(*service)->terminate();
		}
	}

	class ServiceInterfaceTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				// The sink captures this fixture, so it must be gone before the fixture is;
				// TearDown() sees to that.
				Tracer::getInstance().addSink([this] (Base::Severity severity, const char * tag, std::string_view message) {
					if ( severity == Base::Severity::Error )
					{
						m_errors.push_back(std::string{tag} + ": " + std::string{message});
					}
				});
			}

			void TearDown () override { Tracer::getInstance().removeAllSinks(); }

			std::vector< std::string > m_journal;
			std::vector< std::string > m_errors;
	};
}

TEST_F(ServiceInterfaceTest, StartedServiceIsUsableAndListedOnce)
{
	FakeService service{"AlphaService", m_journal};
	std::vector< ServiceInterface * > started;

	EXPECT_FALSE(service.usable());
	EXPECT_EQ(service.name(), "AlphaService");

	testing::internal::CaptureStderr();
	EXPECT_TRUE(service.initialize(started));
	// The second start is refused before onInitialize() runs, hence the single start in the
	// journal, and it adds no second entry to the list.
	EXPECT_FALSE(service.initialize(started));
	testing::internal::GetCapturedStderr();

	EXPECT_TRUE(service.usable());
	ASSERT_EQ(started.size(), 1U);
	EXPECT_EQ(started[0], &service);
	EXPECT_EQ(m_journal, (std::vector< std::string >{"start AlphaService"}));

	ASSERT_EQ(m_errors.size(), 1U);
	EXPECT_EQ(m_errors[0],
		"ServiceInterface: The service 'AlphaService' looks like already initialized !\n"
		"The method ServiceInterface::usable() must dynamically report if the service has been initialized and usable !");
}

TEST_F(ServiceInterfaceTest, FailedStartIsNeitherUsableNorListed)
{
	FakeService service{"BrokenService", m_journal, false};
	std::vector< ServiceInterface * > started;

	EXPECT_FALSE(service.initialize(started));
	EXPECT_FALSE(service.usable());
	EXPECT_TRUE(started.empty());
}

TEST_F(ServiceInterfaceTest, StopSequenceRunsInReverseOfSuccessfulStarts)
{
	FakeService alpha{"A", m_journal};
	// The failing hook still journals its start, but B is not listed, so no stop B follows.
	FakeService beta{"B", m_journal, false};
	FakeService gamma{"C", m_journal};
	std::vector< ServiceInterface * > started;

	for ( auto * service : std::initializer_list< ServiceInterface * >{&alpha, &beta, &gamma} )
	{
		service->initialize(started);
	}

	stopAll(started);

	EXPECT_EQ(m_journal, (std::vector< std::string >{"start A", "start B", "start C", "stop C", "stop A"}));
	EXPECT_EQ(started.size(), 2U);
}

TEST_F(ServiceInterfaceTest, UncleanStopStillLeavesTheServiceUnusable)
{
	FakeService service{"StubbornService", m_journal, true, false};

	ASSERT_TRUE(service.initialize());
	EXPECT_FALSE(service.terminate());
	EXPECT_FALSE(service.usable());
}

TEST_F(ServiceInterfaceTest, ServiceCanStartAgainAfterStop)
{
	FakeService service{"AlphaService", m_journal};

	ASSERT_TRUE(service.initialize());
	ASSERT_TRUE(service.terminate());
	EXPECT_TRUE(service.initialize());
	EXPECT_TRUE(service.usable());
	EXPECT_TRUE(m_errors.empty());
}

TEST_F(ServiceInterfaceTest, TerminateCallsTheHookEvenWhenNotStarted)
{
	FakeService service{"AlphaService", m_journal};

	EXPECT_TRUE(service.terminate());
	EXPECT_EQ(m_journal, (std::vector< std::string >{"stop AlphaService"}));
}
