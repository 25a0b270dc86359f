#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "Audio/Manager.hpp"
#include "Base/ObserverTrait.hpp"
#include "Input/Manager.hpp"
#include "Notifier.hpp"
#include "Overlay/Manager.hpp"
#include "Scenes/Containers.hpp"
#include "Scenes/Manager.hpp"
#include "Scenes/Scene.hpp"
#include "Settings.hpp"
#include "Support/Eventually.hpp"
#include "Support/HeldFrame.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"

/* A deleted scene over a started window-less renderer on lavapipe, whose last frame the GPU does not run until the
 * test releases it: the deletion returns at once, the scene waits retired, and it goes once the frame is done, by the
 * main loop's poll or by the stop's wait. */

using namespace Ovl;
using namespace std::chrono_literals;
using Scenes::Manager;

namespace
{
	/** @brief Counts the destructions the manager tells. */
	class DestructionCount final : public Base::ObserverTrait
	{
		public:

			bool
			onNotification (const Base::ObservableTrait * /*observable*/, int32_t code, const Base::Any & /*data*/) override
			{
				if ( code == Manager::RetiredScenesDestroyed )
				{
					++count;
				}

				return true;
			}

			std::atomic_int count{0};
	};

	class SceneRetirementTest : public testing::Test
	{
		protected:

			void
			SetUp () override
			{
				auto & settings = m_harness.platform().settings();
				settings.set< int >("Core/Video/Window/Width", 64);
				settings.set< int >("Core/Video/Window/Height", 48);

				ASSERT_TRUE(m_harness.start());
				Scenes::declareContainers(m_harness.resources());
				ASSERT_TRUE(m_harness.resources().initialize());
				ASSERT_TRUE(m_manager.initialize());

				m_destructions.observe(&m_manager);
			}

			void
			TearDown () override
			{
				m_destructions.forget(&m_manager);
				static_cast< void >(m_manager.terminate());
			}

			/** @brief A scene made and deleted behind the held frame; its weak pointer. */
			std::weak_ptr< Scenes::Scene >
			deleteBehind (Tests::HeldFrame & frame)
			{
				std::weak_ptr< Scenes::Scene > scene = m_manager.newScene("Retired", 100.0F);
				EXPECT_FALSE(scene.expired());
				EXPECT_TRUE(frame.hold());

				const auto start = std::chrono::steady_clock::now();
				EXPECT_TRUE(m_manager.deleteScene("Retired"));
				m_deletionTime = std::chrono::steady_clock::now() - start;

				return scene;
			}

			Tests::RendererHarness m_harness{{"--window-less"}};
			Audio::Manager m_audio;
			Input::Manager m_input{m_harness.platform().primaryServices(), m_harness.platform().window()};
			Overlay::Manager m_overlay{m_harness.platform().primaryServices(), m_harness.resources()};
			Notifier m_notifier{m_overlay, 0};
			Manager m_manager{m_harness.platform().primaryServices(), m_harness.resources(), m_input, m_audio, m_notifier};
			DestructionCount m_destructions;
			Tests::TraceCapture m_traces;
			std::chrono::steady_clock::duration m_deletionTime{};
	};
}

/* The poll of the main loop destroys nothing while the frame runs, and the scene once it is done. */
TEST_F(SceneRetirementTest, ADeletedSceneReturnsBeforeItsFrameRunsAndGoesAtTheFirstPollAfterIt)
{
	Tests::HeldFrame frame{m_harness.renderer()};
	const auto scene = this->deleteBehind(frame);

	EXPECT_LT(m_deletionTime, 1s) << "the deletion waited for the held frame";
	EXPECT_EQ(m_manager.getScene("Retired"), nullptr) << "the name is free at once";
	EXPECT_EQ(m_manager.retiredSceneCount(), 1U);

	for ( int poll = 0; poll < 3; ++poll )
	{
		m_manager.destroyRetiredScenes();
		std::this_thread::sleep_for(20ms);
	}

	EXPECT_FALSE(scene.expired()) << "destroyed while its frame had not run";
	EXPECT_EQ(m_destructions.count.load(), 0);

	ASSERT_TRUE(frame.release());

	EXPECT_TRUE(Tests::eventually([&] {
		m_manager.destroyRetiredScenes();

		return scene.expired();
	}, 5s)) << "the retired scene outlived its frame";
	EXPECT_EQ(m_manager.retiredSceneCount(), 0U);
	EXPECT_EQ(m_destructions.count.load(), 1);
	EXPECT_TRUE(m_traces.anyContains("The scene 'Retired' deleted: its frames done within"));
}

/* The stop's wait holds its caller until the frame is done, then destroys the scene before returning. */
TEST_F(SceneRetirementTest, TheWaitForRetiredScenesEndsWithTheFrameAndLeavesNoSceneBehind)
{
	Tests::HeldFrame frame{m_harness.renderer()};
	const auto scene = this->deleteBehind(frame);

	std::atomic_bool waited{false};
	std::thread waiter{[&] {
		m_manager.waitForRetiredScenes();
		waited.store(true);
	}};

	std::this_thread::sleep_for(200ms);
	EXPECT_FALSE(waited.load()) << "the wait ended before the frame ran";
	EXPECT_FALSE(scene.expired());

	/* The main loop's poll meanwhile leaves the scene to the frame. */
	m_manager.destroyRetiredScenes();
	EXPECT_FALSE(scene.expired());

	ASSERT_TRUE(frame.release());
	waiter.join();

	EXPECT_TRUE(waited.load());
	EXPECT_TRUE(scene.expired());
	EXPECT_EQ(m_manager.retiredSceneCount(), 0U);
	EXPECT_EQ(m_destructions.count.load(), 1);
}
