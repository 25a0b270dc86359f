#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/PostProcessStack.hpp"
#include "Graphics/RenderableInstance/InstanceTesting.hpp"
#include "ManagerRemoteConsoleTesting.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Support/EffectDoubles.hpp"

/*
 * The console object of the active scene's post-process stack in a running scene manager over a started window-less
 * renderer (lavapipe, validation on): hung under "SceneManagerService" while the active scene's chain holds an effect,
 * driven as MCP tools by the official TypeScript SDK client before and while frames are rendered, and read over the
 * remote console while another thread renders frames that switch the camera's bloom every frame.
 */

using namespace Ovl;

namespace
{
	constexpr auto Legend{"Legend: '>' selected by you, '*' running in the last frame."};

	class ScenePostProcessConsoleTest : public Tests::SceneManagerRemoteConsoleFixture
	{
		protected:

			void
			SetUp () override
			{
				SceneManagerRemoteConsoleFixture::SetUp();

				if ( this->HasFatalFailure() )
				{
					return;
				}

				/* Its census is armed over MCP. */
				ASSERT_TRUE(m_harness.renderer().registerToObject(m_core));
			}

			void
			TearDown () override
			{
				m_harness.renderer().unregisterFromParent();
				SceneManagerRemoteConsoleFixture::TearDown();
			}

			/**
			 * @brief A scene of the manager whose stack holds, before the scene is enabled, "ScreenReflections" in Reflections
			 * and "SunOcclusion" in AmbientOcclusion (wanting a sun the scene has not); enabled, its camera in HDR.
			 */
			std::shared_ptr< Scenes::Scene >
			chainScene ()
			{
				auto scene = m_manager.newScene("Lens", 100.0F);
				EXPECT_NE(scene, nullptr);

				if ( scene == nullptr )
				{
					return nullptr;
				}

				auto & stack = scene->requirePostProcessStack();
				m_reflections = Tests::makeEffect(m_harness.renderer(), Graphics::EffectSlot::Reflections, "ScreenReflections");
				stack.addEffect(m_reflections);
				stack.addEffect(Tests::makeEffect(m_harness.renderer(), Graphics::EffectSlot::AmbientOcclusion, "SunOcclusion", {.lightSet = true}));

				EXPECT_EQ(m_manager.children().count("PostProcess"), 0U) << "not attached before the scene is enabled";
				EXPECT_TRUE(m_manager.enableScene(scene));

				if ( const auto camera = scene->activeCamera(); camera != nullptr )
				{
					camera->enableHDR(true);
				}
				else
				{
					ADD_FAILURE() << "the enable made no camera";
				}

				return scene;
			}

			/** @brief Whether the stack hangs under the scene manager. */
			[[nodiscard]]
			bool
			attached (const Scenes::Scene & scene) const
			{
				const auto found = m_manager.children().find("PostProcess");

				return found != m_manager.children().end() && found->second == scene.postProcessStack();
			}

			/** @brief Publishes the scene's state and renders one frame of it. */
			void
			renderOneFrame (const std::shared_ptr< Scenes::Scene > & scene)
			{
				scene->publishStateForRendering();
				ASSERT_TRUE(m_harness.renderer().beginFrame());
				m_harness.renderer().renderFrame(scene, nullptr, nullptr);
			}

			std::shared_ptr< Tests::EffectDouble > m_reflections;
	};
}

/*
 * Over MCP: before any frame, the six tools with their hints, the refusals (an unknown occupant, the traced lane that is
 * not resident) and the report ending on its no-frame line; while frames are rendered, the three markers, disable then
 * select bringing the occupant back, the bypass, and the report's metering and census lines. The object goes with the
 * scene, and a scene whose chain is empty brings none.
 */
TEST_F(ScenePostProcessConsoleTest, TheStackIsDrivenAsMCPToolsOfTheActiveSceneWhoseChainHoldsAnEffect)
{
	OVALIS_REQUIRE_TOOL("node");
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(std::string{OVALIS_MCP_CLIENT_DIR} + "/node_modules/@modelcontextprotocol/sdk"), "The MCP SDK client");
	ASSERT_NE(m_controller->mcpServer(), nullptr);

	const auto scene = this->chainScene();
	ASSERT_NE(scene, nullptr);
	ASSERT_TRUE(this->attached(*scene));

	const auto [beforeStatus, beforeReport] = this->runMCPClient("post-process.mjs", {"before"});
	EXPECT_EQ(beforeStatus, 0) << beforeReport;
	EXPECT_EQ(beforeReport.find("FAIL"), std::string::npos) << beforeReport;
	EXPECT_NE(beforeReport.find("ok tools/call: getStatus before any frame ends on its no-frame line"), std::string::npos) << beforeReport;
	EXPECT_EQ(scene->postProcessStack()->frameDiagnostics().renderedFrame, 0U) << "no frame before";

	const auto & swapChain = m_harness.renderer().swapChain();
	ASSERT_NE(swapChain, nullptr);
	const auto [framesStatus, framesReport] = this->runMCPClient("post-process.mjs", {"frames", std::to_string(swapChain->width()), std::to_string(swapChain->height())}, [this, &scene] {
		this->renderOneFrame(scene);
	});
	EXPECT_EQ(framesStatus, 0) << framesReport;
	EXPECT_EQ(framesReport.find("FAIL"), std::string::npos) << framesReport;
	EXPECT_NE(framesReport.find("ok tools/call: getStatus ends on the view reconstruction"), std::string::npos) << framesReport;

	/* What the tools chose is what the frames ran. */
	const auto * stack = scene->postProcessStack();
	EXPECT_EQ(stack->effectiveOccupant(Graphics::EffectSlot::Reflections), m_reflections);
	EXPECT_FALSE(stack->isSceneEffectsBypassed());
	EXPECT_GT(m_reflections->executeCalls, 0U);

	/* Disabled, the scene takes its object along; a scene whose stack holds nothing brings none. */
	ASSERT_TRUE(m_manager.disableActiveScene());
	EXPECT_EQ(m_manager.children().count("PostProcess"), 0U);

	const auto empty = m_manager.newScene("Empty", 100.0F);
	ASSERT_NE(empty, nullptr);
	static_cast< void >(empty->requirePostProcessStack());
	ASSERT_TRUE(m_manager.enableScene(empty));
	EXPECT_EQ(m_manager.children().count("PostProcess"), 0U);

	const auto [absentStatus, absentReport] = this->runMCPClient("post-process.mjs", {"absent"});
	EXPECT_EQ(absentStatus, 0) << absentReport;
	EXPECT_EQ(absentReport.find("FAIL"), std::string::npos) << absentReport;
	EXPECT_NE(absentReport.find("ok tools/list: no PostProcess tool"), std::string::npos) << absentReport;

	/* Enabled again, the first scene's object hangs there again with the commands bound the first time. */
	ASSERT_TRUE(m_manager.disableActiveScene());
	ASSERT_TRUE(m_manager.enableScene(scene));
	EXPECT_TRUE(this->attached(*scene));
	EXPECT_EQ(stack->commands().size(), 6U);
	EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
}

/* A chain that the camera fills after the scene was enabled: the object hangs there from the next cycle's sync, and goes
 * when the camera's effects are retired and the chain is empty again. */
TEST_F(ScenePostProcessConsoleTest, TheObjectFollowsAChainThatTheActiveCameraFillsAndEmpties)
{
	const auto scene = m_manager.newScene("Plain", 100.0F);
	ASSERT_NE(scene, nullptr);
	ASSERT_TRUE(m_manager.enableScene(scene));
	const auto camera = scene->activeCamera();
	ASSERT_NE(camera, nullptr);

	this->renderOneFrame(scene);
	m_manager.syncPostProcessConsole();
	EXPECT_EQ(m_manager.children().count("PostProcess"), 0U) << "nothing in the chain";

	camera->enableHDR(true);
	this->renderOneFrame(scene);
	ASSERT_NE(scene->postProcessStack(), nullptr);
	m_manager.syncPostProcessConsole();
	EXPECT_TRUE(this->attached(*scene)) << "the tone mapper is in the chain";
	EXPECT_TRUE(Tests::runCommand(m_core, "SceneManagerService.PostProcess.listEffects()").success);

	camera->enableHDR(false);
	this->renderOneFrame(scene);
	m_manager.syncPostProcessConsole();
	EXPECT_EQ(m_manager.children().count("PostProcess"), 0U) << "the chain is empty again";
	EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
}

/*
 * The listing and the report sent over the remote console while another thread renders frames that switch the camera's
 * bloom every frame (the camera's slots rebuilt and its glare and tone mapper made again each frame): every answer is
 * whole, and under ThreadSanitizer the console's reads race with nothing the rendering thread changes.
 */
TEST_F(ScenePostProcessConsoleTest, TheRemoteConsoleReadsTheStackWhileFramesSwitchTheBloomEveryFrame)
{
	OVALIS_REQUIRE_TOOL("socat");
	ASSERT_NE(m_controller->remoteListener(), nullptr);

	const auto scene = this->chainScene();
	ASSERT_NE(scene, nullptr);
	const auto camera = scene->activeCamera();
	ASSERT_NE(camera, nullptr);

	/* A first frame from here: the report has a frame to tell from the start. */
	this->renderOneFrame(scene);
	ASSERT_FALSE(this->HasFatalFailure());

	std::atomic_bool stop{false};
	std::atomic< uint32_t > frames{0};
	std::atomic_bool failed{false};
	std::thread renderingThread{[&] {
		while ( !stop.load() )
		{
			camera->enableBloom(frames.load() % 2 == 0);
			scene->publishStateForRendering();

			if ( !m_harness.renderer().beginFrame() )
			{
				failed.store(true);

				return;
			}

			m_harness.renderer().renderFrame(scene, nullptr, nullptr);
			frames.fetch_add(1);
		}
	}};

	std::vector< std::string > lines;

	for ( uint32_t round = 0; round < 30; ++round )
	{
		lines.emplace_back("Core.SceneManagerService.PostProcess.listEffects()");
		lines.emplace_back("Core.SceneManagerService.PostProcess.getStatus()");
	}

	const auto replies = Tests::sendOverSocat(m_controller->remoteListener()->port(), lines, m_scratch.path(), [this] { m_controller->poll(); });

	/* The exchange overlapped frames that switched the bloom both ways. */
	while ( frames.load() < 4 && !failed.load() )
	{
		m_controller->poll();
		std::this_thread::yield();
	}

	stop.store(true);
	renderingThread.join();
	ASSERT_FALSE(failed.load()) << "a frame could not begin";

	ASSERT_EQ(replies.size(), lines.size());

	for ( size_t index = 0; index < replies.size(); ++index )
	{
		const auto & reply = replies[index];
		ASSERT_TRUE(reply.success) << lines[index];
		ASSERT_FALSE(reply.messages.empty()) << lines[index];

		if ( index % 2 == 0 )
		{
			EXPECT_EQ(reply.messages.back(), Legend) << index;
			EXPECT_EQ(reply.messages.front(), "[Reflections]") << index;
		}
		else
		{
			EXPECT_TRUE(reply.messages.back().starts_with("View reconstruction: ")) << reply.messages.back();
		}
	}

	EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
}
