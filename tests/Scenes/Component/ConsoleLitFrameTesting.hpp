#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../SceneLitFrameTesting.hpp"
#include "Scenes/Component/ConsoleAdapter.hpp"
#include "Support/ConsoleObjects.hpp"

/* The lit frame (tests/Scenes/SceneLitFrameTesting.hpp) with component console objects under a stand-in for the scene
 * manager's console object, driving what the frames show. */

namespace Ovl::Scenes::Component::Testing
{
	class ConsoleLitFrameFixture : public Tests::SceneLitFrameTesting::Fixture
	{
		protected:

			using Maker = std::unique_ptr< Console::ControllableTrait > (*) (ActiveSceneAccess);

			/** @brief The objects the makers build, registered under the manager's object once the lit frame is set up. */
			explicit ConsoleLitFrameFixture (std::initializer_list< Maker > makers) : m_makers{makers} { }

			void
			SetUp () override
			{
				Fixture::SetUp();

				if ( this->HasFatalFailure() || this->IsSkipped() )
				{
					return;
				}

				for ( const auto make : m_makers )
				{
					/* The test thread renders too: nothing else reaches the scene while a command runs. */
					m_adapters.push_back(make([this] (const std::function< void (Scene &) > & function) {
						function(*m_scene);
					}));
					ASSERT_TRUE(m_adapters.back()->registerToObject(m_managerObject));
				}
			}

			void
			TearDown () override
			{
				m_adapters.clear();
				Fixture::TearDown();
			}

			/** @brief A console line routed from the manager's object, which must succeed. */
			void
			command (const std::string & line)
			{
				const auto reply = Ovl::Tests::runCommand(m_managerObject, line);
				EXPECT_TRUE(reply.success) << line << ": " << (reply.messages.empty() ? "" : reply.messages[0]);
			}

			/** @brief Two frames drawn from the state the commands left, then the next one captured. */
			std::vector< uint8_t >
			frame ()
			{
				this->renderOneFrame();
				this->renderOneFrame();

				auto image = this->capturedImage();
				EXPECT_EQ(image.size(), static_cast< size_t >(m_width) * m_height * 4);

				return image;
			}

			const std::vector< Maker > m_makers;
			Ovl::Tests::TestControllable m_managerObject{"SceneManagerService"};
			std::vector< std::unique_ptr< Console::ControllableTrait > > m_adapters;
	};
}
