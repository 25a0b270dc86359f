/*
 * Enables a scene's audio/video console over a real renderer started without a window, and checks
 * what reaches the swap chain. The fixture supplies the steps that enable calls back: two of them
 * build a camera and a microphone on one shared entity and count each build. The first test
 * follows the route from that camera to the swap chain, then enables again to see that nothing is
 * duplicated. The second changes the lens and compares the swap chain's projection matrix with a
 * reference one. Both need enable to succeed first, since m_camera stays null until its step has
 * run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "Audio/Manager.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Scenes/AVConsole/Manager.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/Component/Microphone.hpp"
#include "Scenes/Scene.hpp"
#include "Support/BoundedCall.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/MathReference.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		using Base::Severity;

		/* A scene's enable over a started window-less renderer: its console, an entity to carry the default devices. */
		class CameraSwapChainTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_TRUE(m_harness.start());
					ASSERT_NE(m_harness.renderer().swapChain(), nullptr);

					m_console = std::make_unique< AVConsole::Manager >("Scene", m_harness.renderer(), m_audio);

					// The counter tells a second build from a reuse, which the returned pointer
					// alone would not show.
					m_steps.createDefaultCamera = [this] () -> std::shared_ptr< AVConsole::AbstractVirtualDevice > {
						++m_camerasMade;
						m_camera = m_entity->componentBuilder< Component::Camera >("DefaultCamera").asPrimaryDevice().build(true);

						return m_camera;
					};
					m_steps.createDefaultMicrophone = [this] () -> std::shared_ptr< AVConsole::AbstractVirtualDevice > {
						++m_microphonesMade;

						return m_entity->componentBuilder< Component::Microphone >("DefaultMicrophone").asPrimaryDevice().build();
					};
				}

				void
				TearDown () override
				{
					// TearDown also runs when an assertion stops SetUp early, and the console may
					// not exist yet.
					if ( m_console != nullptr )
					{
						m_console->clear();
					}

					// Drops the fixture's own reference first, so that it does not keep the camera
					// alive past clearComponents.
					m_camera.reset();
					m_entity->clearComponents();
				}

				// Declaration order matters from here on: the scene is built from the harness and
				// the audio manager, the entity from the scene. Destruction runs in reverse, so
				// the trace capture outlives them all.
				Tests::TraceCapture m_traces;
				Tests::RendererHarness m_harness{{"--window-less"}};
				Audio::Manager m_audio;
				Scene m_scene{m_harness.renderer(), m_audio, "Scene"};
				std::shared_ptr< Tests::EntityDouble > m_entity{std::make_shared< Tests::EntityDouble >(m_scene, "DefaultCameraNode")};
				std::unique_ptr< AVConsole::Manager > m_console;
				AVConsole::Manager::EnableSteps m_steps;
				std::shared_ptr< Component::Camera > m_camera;
				int m_camerasMade{0};
				int m_microphonesMade{0};
		};
	}

	TEST_F(CameraSwapChainTest, TheFirstEnableRoutesTheDefaultCameraToTheSwapChainAndASecondAddsNothing)
	{
		const auto swapChain = m_harness.renderer().swapChain();
		// Starts false, so a step that is never called fails the test just as a blocked call does.
		bool viewSetCalledBack = false;
		// Runs inside enable. If enable held a lock that getDeviceList needs, the bounded call
		// would not finish in time and the flag would stay false.
		m_steps.onPrimaryVideoOutput = [this, &viewSetCalledBack, &swapChain] (const std::shared_ptr< AVConsole::AbstractVirtualDevice > & target) {
			EXPECT_EQ(target.get(), static_cast< AVConsole::AbstractVirtualDevice * >(swapChain.get()));
			/* The scene fills its view set here; a creator holding that set may be calling the console meanwhile. */
			viewSetCalledBack = Tests::finishesWithin([this] { static_cast< void >(m_console->getDeviceList(AVConsole::DeviceType::Video)); });
		};

		ASSERT_TRUE(m_console->enable(m_steps));
		EXPECT_TRUE(viewSetCalledBack);
		ASSERT_NE(m_camera, nullptr);
		EXPECT_EQ(m_camerasMade, 1);
		EXPECT_EQ(m_microphonesMade, 1);
		EXPECT_EQ(m_traces.count(Severity::Warning, "AVConsoleManager", "No audio layer available!"), 1U);

		EXPECT_EQ(m_console->primaryInputVideoDeviceId(), m_camera->id());
		EXPECT_EQ(m_console->primaryOutputVideoDeviceId(), swapChain->id());
		// A search from position 0 can match only at the start, so this tests the prefix and
		// leaves the rest of the id free.
		EXPECT_EQ(m_camera->id().rfind("DefaultCamera_", 0), 0U);

		const auto routes = m_console->getConnexionStates();
		EXPECT_NE(routes.find("Video routes :\n\t - " + m_camera->id() + " -> " + swapChain->id() + "\n"), std::string::npos) << routes;

		/* The camera's entity moves: the swap chain's view follows. */
		m_entity->setPosition({3.0F, -1.0F, 12.0F}, Base::Math::TransformSpace::World);
		// The outer parentheses keep the macro from splitting its arguments at the template's
		// comma.
		EXPECT_EQ(swapChain->getWorldCoordinates().position(), (Base::Math::Vector< 3, float >{3.0F, -1.0F, 12.0F}));

		/* Everything is in place: nothing is made, registered or linked again. */
		const auto devices = m_console->getDeviceList(AVConsole::DeviceType::Both);
		// The two creation steps stay set, so a repeated build would raise its counter to 2.
		m_steps.onPrimaryVideoOutput = {};
		ASSERT_TRUE(m_console->enable(m_steps));
		EXPECT_EQ(m_camerasMade, 1);
		EXPECT_EQ(m_microphonesMade, 1);
		EXPECT_EQ(m_console->getDeviceList(AVConsole::DeviceType::Both), devices);
		EXPECT_EQ(m_console->getConnexionStates(), routes);
	}

	TEST_F(CameraSwapChainTest, TheSwapChainProjectionEqualsGLMsForTheCameraLens)
	{
		ASSERT_TRUE(m_console->enable(m_steps));
		ASSERT_NE(m_camera, nullptr);

		const auto swapChain = m_harness.renderer().swapChain();
		const auto width = static_cast< float >(swapChain->width());
		const auto height = static_cast< float >(swapChain->height());
		ASSERT_GT(width, 0.0F);
		ASSERT_GT(height, 0.0F);

		/* As the enable left it: the default lens, pushed when the route was made. */
		EXPECT_TRUE(Tests::matricesNear(swapChain->viewMatrices().projectionMatrix(), Tests::cameraProjection(84.9987F, width, height, 0.1F, 10000.0F), 1e-4F));

		struct Case
		{
			const char * name;
			float focalLength;
			float viewDistance;
			float nearestObjectDistance;
			float fieldOfView;
		};

		// The expected angles are vertical, in degrees, for a 24 mm sensor height: 2 × atan(24 /
		// (2 × focal length)). At 50 mm that is 2 × atan(0.24) = 26.9915, at 24 mm 2 × atan(0.5) =
		// 53.1301.
		for ( const auto & [name, focalLength, viewDistance, nearestObjectDistance, fieldOfView] : std::initializer_list< Case >{
			{"the default lens", Component::Camera::DefaultFocalLength, 10000.0F, 0.1F, 84.9987F},
			{"50 mm on 36 mm", 50.0F, 10000.0F, 0.1F, 26.9915F},
			{"a short view", 24.0F, 150.0F, 0.5F, 53.1301F},
		} )
		{
			// Each case sets all three values, so none depends on the one before. The route
			// already exists, so each change has to reach the swap chain without another enable.
			m_camera->setFocalLength(focalLength);
			m_camera->setNearestObjectDistance(nearestObjectDistance);
			m_camera->setDistance(viewDistance);

			EXPECT_NEAR(m_camera->fieldOfView(), fieldOfView, 1e-3F) << name;
			EXPECT_TRUE(Tests::matricesNear(swapChain->viewMatrices().projectionMatrix(), Tests::cameraProjection(fieldOfView, width, height, nearestObjectDistance, viewDistance), 1e-4F)) << name;
		}
	}
}
