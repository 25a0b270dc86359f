#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Audio/Manager.hpp"
#include "Base/FastJSON.hpp"
#include "Console/Expression.hpp"
#include "Input/Manager.hpp"
#include "Notifier.hpp"
#include "Overlay/Manager.hpp"
#include "Scenes/Component/ConsoleAdapter.hpp"
#include "Scenes/Manager.hpp"
#include "Scenes/Scene.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/SceneTesting.hpp"

namespace Ovl::Scenes::Component::Testing
{
	using Reply = Ovl::Tests::CommandReply;

	/**
	 * @brief A component console adapter under a stand-in for the scene manager's console object, reaching a scene
	 * through the manager's exclusive access while the test makes it the active one (m_activeScene, null for none).
	 */
	class ConsoleAdapterFixture : public ::testing::Test
	{
		protected:

			using Maker = std::function< std::unique_ptr< Console::ControllableTrait > (ActiveSceneAccess) >;

			/** @brief The adapter that make builds, its console object named objectName, over a scene of that name. */
			ConsoleAdapterFixture (const std::string & sceneName, std::string objectName, const Maker & make)
				: m_scene{Ovl::Tests::makeScene(sceneName)},
				m_objectName{std::move(objectName)},
				m_adapter{make([this] (const std::function< void (Scene &) > & function) {
					const ExclusiveAccess access{m_manager};

					if ( m_activeScene != nullptr )
					{
						function(*m_activeScene);
					}
				})}
			{
			}

			/** @brief Puts the adapter under the manager's object; a subclass's SetUp calls it. */
			void
			registerAdapter ()
			{
				ASSERT_TRUE(m_adapter->registerToObject(m_managerObject));
			}

			/** @brief Runs "SceneManagerService.<object>.<command>" routed from the manager's object. */
			Reply
			run (const std::string & command)
			{
				return Ovl::Tests::runCommand(m_managerObject, m_objectName + "." + command);
			}

			/** @brief The state a read-only command answers, alone as JSON. */
			Json::Value
			stateOf (const std::string & command)
			{
				const auto reply = this->run(command);
				EXPECT_TRUE(reply.success) << command;
				EXPECT_EQ(reply.kinds, std::vector< Console::OutputKind >{Console::OutputKind::Json}) << command;

				return reply.state;
			}

			/* A manager over a renderer that is not started: only its exclusive access serves. */
			Ovl::Tests::RendererHarness m_harness{{"--window-less"}};
			Audio::Manager m_audio;
			Input::Manager m_input{m_harness.platform().primaryServices(), m_harness.platform().window()};
			Overlay::Manager m_overlay{m_harness.platform().primaryServices(), m_harness.resources()};
			Notifier m_notifier{m_overlay, 0};
			Manager m_manager{m_harness.platform().primaryServices(), m_harness.resources(), m_input, m_audio, m_notifier};
			Scene m_scene;
			Scene * m_activeScene{&m_scene};
			Ovl::Tests::TestControllable m_managerObject{"SceneManagerService"};
			const std::string m_objectName;
			std::unique_ptr< Console::ControllableTrait > m_adapter;
	};
}
