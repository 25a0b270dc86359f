#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Manager.hpp"
#include "Base/ObserverTrait.hpp"
#include "Base/Severity.hpp"
#include "Input/Manager.hpp"
#include "Notifier.hpp"
#include "Overlay/Manager.hpp"
#include "Graphics/Containers.hpp"
#include "Graphics/Geometry/Containers.hpp"
#include "Graphics/Material/Containers.hpp"
#include "Graphics/Renderable/Containers.hpp"
#include "Graphics/Renderer.hpp"
#include "Scenes/Containers.hpp"
#include "Scenes/Manager.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/AVConsole/Manager.hpp"
#include "Scenes/Scene.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/Device.hpp"

namespace Ovl::Tests
{
	/**
	 * @brief Gives every scene the manager creates a primary video output (a renderer that is not started has no swap
	 * chain to give), so that the scene can be enabled.
	 */
	class SceneOutputGiver final : public Base::ObserverTrait
	{
		public:

			bool
			onNotification (const Base::ObservableTrait * /*observable*/, int32_t code, const Base::Any & data) override
			{
				if ( const auto * scene = data.get< std::shared_ptr< Scenes::Scene > >(); code == Scenes::Manager::SceneCreated && scene != nullptr && *scene != nullptr )
				{
					EXPECT_TRUE((*scene)->AVConsoleManager().addVideoDevice(std::make_shared< FakeRenderTarget >("Output"), true));
				}

				return true;
			}
	};

	/**
	 * @brief The scene manager under a console object "Core" over a started resource manager, its commands run as
	 * console lines. Without the GPU the renderer is not started (the scenes have no GPU side, and a scene whose light
	 * set is on cannot be enabled); with it, the renderer runs window-less on lavapipe (validation on) and the scenes
	 * present to its swap chain.
	 */
	class SceneManagerConsoleFixture : public ::testing::Test
	{
		protected:

			explicit SceneManagerConsoleFixture (bool startRenderer = false) noexcept : m_startRenderer{startRenderer} { }

			void
			SetUp () override
			{
				if ( m_startRenderer )
				{
					ASSERT_TRUE(m_harness.start());
				}

				auto & resources = m_harness.resources();
				Graphics::declareContainers(resources);
				Graphics::Geometry::declareContainers(resources);
				Graphics::Material::declareContainers(resources);
				Graphics::Renderable::declareContainers(resources);
				Scenes::declareContainers(resources);
				ASSERT_TRUE(resources.initialize());

				if ( m_startRenderer )
				{
					/* The dummy shadow texture and the tables of the light sets. */
					m_harness.renderer().createDefaultResources(resources);
				}
				else
				{
					m_outputs.observe(&m_manager);
				}

				ASSERT_TRUE(m_manager.initialize());
				ASSERT_TRUE(m_manager.registerToObject(m_core));
			}

			void
			TearDown () override
			{
				m_outputs.forget(&m_manager);
				static_cast< void >(m_manager.terminate());

				if ( m_startRenderer && m_harness.renderer().device() != nullptr )
				{
					m_harness.renderer().device()->waitIdle("SceneManagerConsoleFixture");
					m_harness.renderer().deferredDestructor().flush();
					m_harness.renderer().clearDefaultResources();
				}
			}

			/** @brief Runs "Core.SceneManagerService.<line>". */
			CommandReply
			run (const std::string & line)
			{
				return runCommand(m_core, "SceneManagerService." + line);
			}

			/**
			 * @brief A registered, active scene of that name made without the console: its light set off, its default
			 * camera and microphone made by its enable (removed when bare).
			 */
			std::shared_ptr< Scenes::Scene >
			activeScene (const std::string & name, bool bare = false)
			{
				auto scene = m_manager.newScene(name, 100.0F);
				EXPECT_NE(scene, nullptr);
				EXPECT_TRUE(m_manager.enableScene(scene));

				if ( bare && scene != nullptr )
				{
					static_cast< void >(scene->root()->destroyChild(Scenes::Scene::DefaultCameraNodeName));
					static_cast< void >(scene->root()->destroyChild(Scenes::Scene::DefaultMicrophoneNodeName));
				}

				return scene;
			}

			const bool m_startRenderer;
			TraceCapture m_traces;
			RendererHarness m_harness{{"--window-less"}};
			Audio::Manager m_audio;
			Input::Manager m_input{m_harness.platform().primaryServices(), m_harness.platform().window()};
			Overlay::Manager m_overlay{m_harness.platform().primaryServices(), m_harness.resources()};
			Notifier m_notifier{m_overlay, 0};
			Scenes::Manager m_manager{m_harness.platform().primaryServices(), m_harness.resources(), m_input, m_audio, m_notifier};
			SceneOutputGiver m_outputs;
			TestControllable m_core{"Core"};
	};

	/** @brief One console line and its one expected output: success, severity and text. */
	struct SceneExchange
	{
		std::string line;
		bool success;
		Base::Severity severity;
		std::string message;
	};

	/** @brief Checks that a reply is exactly the one output the exchange expects. */
	inline
	void
	expectExchange (const SceneExchange & exchange, bool success, const std::vector< std::string > & messages, const std::vector< Base::Severity > & severities)
	{
		EXPECT_EQ(success, exchange.success) << exchange.line;
		EXPECT_EQ(messages, std::vector< std::string >{exchange.message}) << exchange.line;
		EXPECT_EQ(severities, std::vector< Base::Severity >{exchange.severity}) << exchange.line;
	}
}
