#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "Audio/AudioTesting.hpp"
#include "Audio/Manager.hpp"

namespace Ovl::Tests
{
	namespace
	{
		/* The flags are written by the service's thread and read by every thread that drives audio objects (the
		 * mixer's, the recorder's, the capture's): under ThreadSanitizer a plain flag would be a data race here. */
		TEST(AudioFlagsTest, ReadersOnOtherThreadsSeeTheFlagsTheServiceWrites)
		{
			ASSERT_FALSE(Audio::Manager::isAudioSystemAvailable());
			ASSERT_FALSE(Audio::Manager::isAudioEnabled());

			std::atomic< bool > stop{false};
			std::atomic< bool > sawAvailable{false};
			std::atomic< bool > sawEnabled{false};

			std::thread reader{[&] {
				while ( !stop )
				{
					sawAvailable = sawAvailable || Audio::Manager::isAudioSystemAvailable();
					sawEnabled = sawEnabled || Audio::Manager::isAudioEnabled();
				}
			}};

			const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{5};

			while ( (!sawAvailable || !sawEnabled) && std::chrono::steady_clock::now() < deadline )
			{
				AudioLayerAccess::setAudioSystemAvailable(true);
				AudioLayerAccess::setAudioEnabled(true);
				std::this_thread::yield();
				AudioLayerAccess::setAudioEnabled(false);
				AudioLayerAccess::setAudioSystemAvailable(false);
			}

			stop = true;
			reader.join();

			EXPECT_TRUE(sawAvailable);
			EXPECT_TRUE(sawEnabled);
			EXPECT_FALSE(Audio::Manager::isAudioSystemAvailable());
		}
	}
}
