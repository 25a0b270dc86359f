#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Manager.hpp"
#include "Base/ObserverTrait.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Graphics/CubemapResource.hpp"
#include "Graphics/TextureResource/TextureCubemap.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Input/Manager.hpp"
#include "Scenes/BindlessTextureSet.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/Component/Microphone.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/AVConsole/Manager.hpp"
#include "Scenes/NodeController.hpp"
#include "Scenes/OrbitController.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/BoundedCall.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/MathReference.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"

/* A scene's enable over a started window-less renderer (lavapipe, validation on): its default devices, its console's
 * routes to the swap chain, its view set, and the cameras coming and going through its notification handling. */

using namespace Ovl;
using Base::Severity;
using Scenes::Component::Camera;
using Scenes::Component::Microphone;

namespace
{
	/** @brief An observer of the scene's console that calls the console back from its handler, and counts the calls. */
	class ReentrantObserver final : public Base::ObserverTrait
	{
		public:

			explicit ReentrantObserver (Scenes::AVConsole::Manager & console) noexcept : m_console{console} { }

			bool
			onNotification (const Base::ObservableTrait * /*observable*/, int32_t /*code*/, const Base::Any & /*data*/) override
			{
				static_cast< void >(m_console.getConnexionStates());
				++calls;

				return true;
			}

			int calls{0};

		private:

			Scenes::AVConsole::Manager & m_console;
	};

	class SceneEnableTest : public testing::Test
	{
		protected:

			void
			SetUp () override
			{
				ASSERT_TRUE(m_harness.start());
				ASSERT_NE(m_harness.renderer().swapChain(), nullptr);

				m_input = std::make_unique< Input::Manager >(m_harness.platform().primaryServices(), m_harness.platform().window());
				m_scene = std::make_unique< Scenes::Scene >(m_harness.renderer(), m_audio, "Enabled", 100.0F);
			}

			void
			TearDown () override
			{
				m_scene.reset();
				m_input.reset();
			}

			[[nodiscard]]
			bool
			enable ()
			{
				return m_scene->enable(*m_input, m_harness.platform().settings());
			}

			/** @brief The component of a name on the root's child of a name, as its class; null when absent. */
			template< typename component_t >
			[[nodiscard]]
			std::shared_ptr< component_t >
			componentOf (const std::string & nodeName, const std::string & componentName) const
			{
				const auto node = m_scene->root()->findChild(nodeName);

				return node != nullptr ? std::dynamic_pointer_cast< component_t >(node->getComponent(componentName)) : nullptr;
			}

			Tests::TraceCapture m_traces;
			Tests::RendererHarness m_harness{{"--window-less"}};
			Audio::Manager m_audio;
			std::unique_ptr< Input::Manager > m_input;
			std::unique_ptr< Scenes::Scene > m_scene;
	};
}

TEST_F(SceneEnableTest, TheFirstEnableMakesTheDefaultDevicesAndRoutesTheCameraToTheSwapChainAndASecondAddsNothing)
{
	const auto swapChain = m_harness.renderer().swapChain();
	auto & console = m_scene->AVConsoleManager();

	ASSERT_TRUE(this->enable());
	EXPECT_TRUE(m_scene->isInitialized());

	const auto camera = this->componentOf< Camera >("DefaultCameraNode", "DefaultCamera");
	const auto microphone = this->componentOf< Microphone >("DefaultMicrophoneNode", "DefaultMicrophone");
	ASSERT_NE(camera, nullptr);
	ASSERT_NE(microphone, nullptr);
	EXPECT_TRUE(camera->isPerspectiveProjection());
	EXPECT_EQ(m_scene->activeCamera(), camera);

	EXPECT_EQ(console.primaryInputVideoDeviceId(), camera->id());
	EXPECT_EQ(console.primaryOutputVideoDeviceId(), swapChain->id());
	EXPECT_EQ(console.primaryInputAudioDeviceId(), microphone->id());

	const auto routes = console.getConnexionStates();
	EXPECT_NE(routes.find("Video routes :\n\t - " + camera->id() + " -> " + swapChain->id() + "\n"), std::string::npos) << routes;
	EXPECT_EQ(m_traces.count(Severity::Success, "Scene", "Scene Enabled initialized!\n" + routes), 1U);
	EXPECT_EQ(m_traces.count(Severity::Warning, "AVConsoleManager", "No audio layer available!"), 1U);

	/* The swap chain is the scene's view target. */
	const auto views = m_scene->viewTargets();
	ASSERT_EQ(views.size(), 1U);
	EXPECT_EQ(views[0]->id(), swapChain->id());

	/* Everything is in place: nothing is made, registered or linked again. */
	const auto devices = console.getDeviceList(Scenes::AVConsole::DeviceType::Both);
	const auto nodeCount = m_scene->getNodeStatistics().count;

	ASSERT_TRUE(this->enable());

	EXPECT_EQ(m_scene->getNodeStatistics().count, nodeCount);
	EXPECT_EQ(console.getDeviceList(Scenes::AVConsole::DeviceType::Both), devices);
	EXPECT_EQ(console.getConnexionStates(), routes);
	EXPECT_EQ(m_traces.count(Severity::Warning, "AVConsoleManager", "There is no camera in the scene ! Creating a default camera ..."), 1U);
	EXPECT_EQ(m_scene->viewTargets().size(), 1U);

	/* The scene goes quietly: its devices are not removed one by one from the console it cleared. */
	m_traces.clear();
	m_scene.reset();

	for ( const auto & entry : m_traces.entries() )
	{
		EXPECT_LT(entry.severity, Severity::Warning) << entry.tag << ": " << entry.message;
	}
}

TEST_F(SceneEnableTest, AfterEnableTheSwapChainProjectionEqualsGLMsForTheDefaultLens)
{
	ASSERT_TRUE(this->enable());

	const auto camera = this->componentOf< Camera >("DefaultCameraNode", "DefaultCamera");
	ASSERT_NE(camera, nullptr);
	EXPECT_NEAR(camera->fieldOfView(), 85.0F, 5e-3F);

	const auto swapChain = m_harness.renderer().swapChain();
	const auto width = static_cast< float >(swapChain->width());
	const auto height = static_cast< float >(swapChain->height());
	EXPECT_TRUE(Tests::matricesNear(swapChain->viewMatrices().projectionMatrix(), Tests::cameraProjection(camera->fieldOfView(), width, height, Camera::DefaultNearestObjectDistance, Camera::DefaultViewDistance), 1e-4F));

	/* A lens change reaches the swap chain through the route the enable made. */
	camera->setFocalLength(50.0F);
	EXPECT_NEAR(camera->fieldOfView(), 26.9915F, 1e-3F);
	EXPECT_TRUE(Tests::matricesNear(swapChain->viewMatrices().projectionMatrix(), Tests::cameraProjection(26.9915F, width, height, Camera::DefaultNearestObjectDistance, Camera::DefaultViewDistance), 1e-4F));
}

TEST_F(SceneEnableTest, ACameraOnAStaticEntityIsTheScenesCameraAndItsDestructionLeavesNoActiveCamera)
{
	const auto mast = m_scene->createStaticEntity("mast", {});
	const auto camera = mast->componentBuilder< Camera >("MastCamera").asPrimaryDevice().build(true);
	ASSERT_NE(camera, nullptr);
	EXPECT_EQ(m_scene->activeCamera(), camera);
	EXPECT_EQ(m_scene->AVConsoleManager().primaryInputVideoDeviceId(), camera->id());

	ASSERT_TRUE(this->enable());
	EXPECT_EQ(m_scene->root()->findChild("DefaultCameraNode"), nullptr);
	EXPECT_NE(m_scene->root()->findChild("DefaultMicrophoneNode"), nullptr);
	EXPECT_TRUE(camera->isConnectedTo(*m_harness.renderer().swapChain()));

	/* A second camera, not primary, joins the console without taking over. */
	const auto spare = mast->componentBuilder< Camera >("SpareCamera").build(true);
	ASSERT_NE(spare, nullptr);
	EXPECT_EQ(m_scene->activeCamera(), camera);
	EXPECT_NE(m_scene->AVConsoleManager().getDeviceList(Scenes::AVConsole::DeviceType::Video).find(spare->id()), std::string::npos);

	EXPECT_TRUE(m_scene->switchToCamera(spare));
	EXPECT_EQ(m_scene->activeCamera(), spare);
	EXPECT_TRUE(spare->isConnectedTo(*m_harness.renderer().swapChain()));
	EXPECT_FALSE(camera->isConnectedTo(*m_harness.renderer().swapChain()));
	EXPECT_FALSE(m_scene->switchToCamera(nullptr));

	/* The active camera goes: none is active, and the console forgets it as its primary source. */
	const auto spareId = spare->id();
	ASSERT_TRUE(mast->removeComponent("SpareCamera"));
	EXPECT_EQ(m_scene->activeCamera(), nullptr);
	EXPECT_EQ(m_scene->AVConsoleManager().getDeviceList(Scenes::AVConsole::DeviceType::Video).find(spareId), std::string::npos);
	EXPECT_TRUE(m_scene->AVConsoleManager().primaryInputVideoDeviceId().empty());
}

/* The scene's console seen from the console commands: its camera and the main view (the swap chain), the route between
 * them, the refused kind; once the primary camera is gone, a new primary camera takes the route to the main view. */
TEST_F(SceneEnableTest, TheConsoleCommandsShowTheCameraAndTheMainViewAndANewPrimaryCameraTakesTheRoute)
{
	auto & console = m_scene->AVConsoleManager();
	Tests::TestControllable parent{"Scene"};
	ASSERT_TRUE(console.registerToObject(parent));

	const auto rig = m_scene->root()->createChild("rig", {}, 0);
	const auto camera = rig->componentBuilder< Camera >("Eye").asPrimaryDevice().build(true);
	ASSERT_NE(camera, nullptr);
	ASSERT_TRUE(this->enable());

	const auto swapChain = m_harness.renderer().swapChain();
	const auto devices = Tests::runCommand(parent, "AVConsoleManager.listDevices(video)");
	ASSERT_TRUE(devices.success);
	ASSERT_EQ(devices.messages.size(), 1U);
	EXPECT_EQ(devices.messages.front(), "Video input devices :\n - '" + camera->id() + "'\nVideo output devices :\n - '" + swapChain->id() + "'\n");

	const auto every = Tests::runCommand(parent, "AVConsoleManager.listDevices()");
	ASSERT_TRUE(every.success);
	EXPECT_TRUE(every.messages.front().starts_with(devices.messages.front() + "Audio input devices :\n")) << every.messages.front();

	const auto refused = Tests::runCommand(parent, "AVConsoleManager.listDevices(Video)");
	EXPECT_FALSE(refused.success);
	EXPECT_EQ(refused.messages, std::vector< std::string >{"listDevices(): type must be 'video', 'audio' or 'both', got 'Video'."});

	EXPECT_NE(console.getConnexionStates().find("Video routes :\n\t - " + camera->id() + " -> " + swapChain->id() + "\n"), std::string::npos) << console.getConnexionStates();

	/* A route asked again stands as it is. */
	const auto route = Tests::runCommand(parent, "AVConsoleManager.registerRoute(video, " + camera->id() + ", " + swapChain->id() + ")");
	EXPECT_TRUE(route.success);
	EXPECT_EQ(route.messages, std::vector< std::string >{"Route '" + camera->id() + "' -> '" + swapChain->id() + "' (video) registered."});

	/* The primary camera goes, and a new one is declared primary: it is connected to the main view and drawn from. */
	const auto removedId = camera->id();
	ASSERT_TRUE(rig->removeComponent("Eye"));
	EXPECT_EQ(m_scene->activeCamera(), nullptr);
	EXPECT_EQ(console.getDeviceList(Scenes::AVConsole::DeviceType::Video).find(removedId), std::string::npos);

	const auto next = rig->componentBuilder< Camera >("NextEye").asPrimaryDevice().build(true);
	ASSERT_NE(next, nullptr);
	EXPECT_EQ(m_scene->activeCamera(), next);
	EXPECT_EQ(console.primaryInputVideoDeviceId(), next->id());
	EXPECT_TRUE(next->isConnectedTo(*swapChain));
	EXPECT_NE(console.getConnexionStates().find("\t - " + next->id() + " -> " + swapChain->id() + "\n"), std::string::npos) << console.getConnexionStates();
	EXPECT_EQ(Tests::runCommand(parent, "AVConsoleManager.listDevices(video)").messages.front(),
		"Video input devices :\n - '" + next->id() + "'\nVideo output devices :\n - '" + swapChain->id() + "'\n");
}

TEST_F(SceneEnableTest, ARemovedViewTargetLeavesTheViewSetAndAReentrantObserverDoesNotDeadlock)
{
	auto & console = m_scene->AVConsoleManager();
	ReentrantObserver observer{console};
	observer.observe(&console);

	/* Cameras come and go through the scene's handling while the observer calls the console back. */
	ASSERT_TRUE(Tests::finishesWithin([this] {
		EXPECT_TRUE(this->enable());
		const auto node = m_scene->root()->createChild("rig", {}, 0);
		EXPECT_NE(node->componentBuilder< Camera >("Extra").build(true), nullptr);
		EXPECT_TRUE(node->removeComponent("Extra"));
	}));
	EXPECT_GE(observer.calls, 4);
	ASSERT_EQ(m_scene->viewTargets().size(), 1U);

	std::shared_ptr< Scenes::AVConsole::AbstractVirtualDevice > swapChain = m_harness.renderer().swapChain();
	ASSERT_TRUE(Tests::finishesWithin([&console, &swapChain] { EXPECT_TRUE(console.removeVideoDevice(swapChain)); }));

	EXPECT_TRUE(m_scene->viewTargets().empty());
	EXPECT_TRUE(console.primaryOutputVideoDeviceId().empty());

	observer.forget(&console);
}

TEST_F(SceneEnableTest, ThePublicationCarriesTheViewTargetsMatricesIntoTheSlotTheFrameReads)
{
	ASSERT_TRUE(this->enable());
	const auto node = m_scene->root()->findChild("DefaultCameraNode");
	ASSERT_NE(node, nullptr);
	const auto & matrices = m_harness.renderer().swapChain()->viewMatrices();

	const std::vector< Scenes::Node::Vector3 > places{{3.0F, -1.0F, 12.0F}, {-40.0F, 2.5F, 0.0F}};

	for ( const auto & place : places )
	{
		node->setPosition(place, Base::Math::TransformSpace::World);

		m_scene->publishStateForRendering();
		m_scene->beginRenderFrame();
		EXPECT_EQ(matrices.position(m_scene->renderReadSlot()), place);
		m_scene->endRenderFrame();
	}
}

TEST_F(SceneEnableTest, AContentSignalMakesTheNextFrameStartRefreshTheViewDrawnOnDemand)
{
	ASSERT_TRUE(this->enable());
	const auto swapChain = m_harness.renderer().swapChain();
	ASSERT_TRUE(swapChain->isRefreshedWhenContentArrives());
	ASSERT_FALSE(swapChain->isRenderedEveryFrame());
	swapChain->clearRefreshRequest();

	/* No signal: the frame start leaves the target alone. */
	m_scene->beginRenderFrame();
	m_scene->endRenderFrame();
	EXPECT_FALSE(swapChain->isRefreshRequested());

	/* The signal is taken by one frame start only. */
	m_scene->signalOnDemandRenderTargets();
	m_scene->beginRenderFrame();
	m_scene->endRenderFrame();
	EXPECT_TRUE(swapChain->isRefreshRequested());

	swapChain->clearRefreshRequest();
	m_scene->beginRenderFrame();
	m_scene->endRenderFrame();
	EXPECT_FALSE(swapChain->isRefreshRequested());

	/* A target drawn every frame needs no request. */
	swapChain->setRenderEveryFrame(true);
	m_scene->signalOnDemandRenderTargets();
	m_scene->beginRenderFrame();
	m_scene->endRenderFrame();
	EXPECT_FALSE(swapChain->isRefreshRequested());
	swapChain->setRenderEveryFrame(false);
}

TEST_F(SceneEnableTest, EveryEnableHandsTheRenderersDefaultCubemapToTheBindlessSet)
{
	/* The renderer's default cubemap exists before the scene is built: the scene takes it for its environment. */
	m_scene.reset();
	auto & resources = m_harness.resources();
	resources.declareContainer< Graphics::CubemapResource >("Cubemap manager", "Cubemaps");
	resources.declareContainer< Graphics::TextureResource::TextureCubemap >("Texture cubemap manager", "Cubemaps");
	ASSERT_TRUE(resources.initialize());
	m_harness.renderer().createDefaultResources(resources);
	m_scene = std::make_unique< Scenes::Scene >(m_harness.renderer(), m_audio, "Cubed", 100.0F);

	const auto & cubemap = m_harness.renderer().defaultTextureCubemap();
	ASSERT_NE(cubemap, nullptr);
	EXPECT_EQ(m_scene->environmentCubemap(), cubemap);
	EXPECT_EQ(m_scene->bindlessTextureSet().environmentCubemap(), nullptr);

	ASSERT_TRUE(this->enable());
	EXPECT_EQ(m_scene->bindlessTextureSet().environmentCubemap(), std::static_pointer_cast< Vulkan::TextureInterface >(cubemap));

	/* Handed again, and said again, at each enable. */
	m_scene->disable();
	ASSERT_TRUE(this->enable());
	EXPECT_EQ(m_traces.count(Severity::Info, "Scene", "Scene will use environment cubemap '+DefaultTextureCubemap' !"), 2U);

	m_scene.reset();
	m_harness.renderer().clearDefaultResources();
}

TEST_F(SceneEnableTest, TheControllersListenWhileEnabledAndLoseTheirNodesOnDisable)
{
	using Vector3 = Scenes::Node::Vector3;

	constexpr int32_t Press{1};
	constexpr int32_t Release{0};
	constexpr int32_t LeftButton{0};

	auto & orbit = m_scene->orbitController();
	auto & nodeController = m_scene->nodeController();
	const auto camera = m_scene->root()->createChild("ViewerCamera");
	const auto box = m_scene->root()->createChild("box");
	const auto listening = [this, &orbit, &nodeController] {
		const auto & keyboard = m_input->keyboardListeners();
		const auto & pointer = m_input->pointerListeners();

		return std::ranges::count(keyboard, &nodeController) == 1 && std::ranges::count(pointer, &orbit) == 1;
	};

	ASSERT_TRUE(this->enable());
	ASSERT_TRUE(listening());

	/* A viewer's set-up: yaw 0.785, pitch 0.3, then a drag of 100 px to the right turns to yaw 0.285. */
	orbit.setDistanceLimits(0.05F, 50.0F);
	orbit.setOrientation(0.785F, 0.3F);
	orbit.setDistance(5.0F);
	orbit.controlNode(camera);
	nodeController.controlNode(box);

	m_input->injectMouseClickEvent(400.0F, 300.0F, LeftButton, 0, Press);
	m_input->injectPointerMoveEvent(450.0F, 300.0F);
	m_input->injectPointerMoveEvent(500.0F, 300.0F);
	m_input->injectMouseClickEvent(500.0F, 300.0F, LeftButton, 0, Release);

	const auto expected = [] (double distance) {
		return Vector3{
			static_cast< float >(distance * std::cos(0.3) * std::sin(0.285)),
			static_cast< float >(distance * std::sin(0.3)),
			static_cast< float >(distance * std::cos(0.3) * std::cos(0.285))
		};
	};

	EXPECT_TRUE(Tests::vectorsNear(camera->localCoordinates().position(), expected(5.0), 1e-4F));
	EXPECT_FALSE(orbit.isDragging());

	/* Three notches down: 1.2³ farther. */
	for ( int notch = 0; notch < 3; ++notch )
	{
		m_input->injectMouseWheelEvent(400.0F, 300.0F, 0.0F, -1.0F, 0);
	}

	EXPECT_TRUE(Tests::vectorsNear(camera->localCoordinates().position(), expected(5.0 * 1.728), 1e-4F));

	/* Keypad 4 on release moves the box by one step along the parent's X. */
	m_input->injectKeyEvent(Input::KeyPad4, 0, Release);
	EXPECT_TRUE(Tests::vectorsNear(box->localCoordinates().position(), Vector3{6, 0, 0}, 1e-5F));

	/* A drag in progress when the scene goes. */
	m_input->injectMouseClickEvent(500.0F, 300.0F, LeftButton, 0, Press);
	ASSERT_TRUE(orbit.isDragging());
	nodeController.attachGamepad(2);

	m_scene->disable();

	EXPECT_FALSE(listening());
	EXPECT_EQ(orbit.node(), nullptr);
	EXPECT_EQ(nodeController.node(), nullptr);
	EXPECT_FALSE(orbit.isDragging());
	EXPECT_EQ(nodeController.gamepad().deviceID(), -1);

	/* Enabled again: listening, but with no node nothing is consumed nor moved until a node is given. */
	ASSERT_TRUE(this->enable());
	ASSERT_TRUE(listening());

	const auto cameraBefore = camera->localCoordinates().position();

	EXPECT_FALSE(orbit.onButtonPress(0.0F, 0.0F, LeftButton, 0));
	EXPECT_FALSE(orbit.onMouseWheel(0.0F, 0.0F, 0.0F, 1.0F, 0));
	m_input->injectMouseClickEvent(0.0F, 0.0F, LeftButton, 0, Press);
	m_input->injectPointerMoveEvent(300.0F, 0.0F);
	m_input->injectMouseClickEvent(300.0F, 0.0F, LeftButton, 0, Release);
	m_input->injectKeyEvent(Input::KeyPad4, 0, Release);

	EXPECT_TRUE(Tests::vectorsNear(camera->localCoordinates().position(), cameraBefore, 0.0F));
	EXPECT_TRUE(Tests::vectorsNear(box->localCoordinates().position(), Vector3{6, 0, 0}, 0.0F));

	m_scene->disable();
}
