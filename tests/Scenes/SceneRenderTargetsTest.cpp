#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Manager.hpp"
#include "Graphics/FramebufferPrecisions.hpp"
#include "Graphics/RenderTarget/ShadowMap.hpp"
#include "Graphics/RenderTarget/Texture.hpp"
#include "Graphics/RenderTarget/View.hpp"
#include "Graphics/ViewMatrices2DUBO.hpp"
#include "Graphics/ViewMatrices3DUBO.hpp"
#include "Graphics/ViewMatricesCascadedUBO.hpp"
#include "Scenes/AVConsole/Manager.hpp"
#include "Scenes/Scene.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"

/* The scene's creators of the targets that draw it, over a started window-less renderer (lavapipe, validation on): the
 * set each kind is filed in, the flags it starts with, its registration as a video device of the scene's console, and
 * the refusal of a name the console already knows. */

using namespace Ovl;
using Base::Severity;
using Graphics::RenderTarget::Abstract;

namespace
{
	class SceneRenderTargetsTest : public testing::Test
	{
		protected:

			void
			SetUp () override
			{
				ASSERT_TRUE(m_harness.start());

				m_scene = std::make_unique< Scenes::Scene >(m_harness.renderer(), m_audio, "Targets", 100.0F);
			}

			void
			TearDown () override
			{
				m_scene.reset();
			}

			/** @brief The video device of that name registered with the scene's console, or null. */
			[[nodiscard]]
			std::shared_ptr< Scenes::AVConsole::AbstractVirtualDevice >
			registered (const std::string & name) const
			{
				const auto lock = m_scene->AVConsoleManager().lock();

				return m_scene->AVConsoleManager().findVideoDeviceByNameNoLock(name);
			}

			Tests::TraceCapture m_traces;
			Tests::RendererHarness m_harness{{"--window-less"}};
			Audio::Manager m_audio;
			std::unique_ptr< Scenes::Scene > m_scene;
	};

	/** @brief Whether a target is among the live targets of a set. */
	[[nodiscard]]
	bool
	contains (const std::vector< std::shared_ptr< Abstract > > & targets, const std::shared_ptr< Abstract > & target)
	{
		return std::ranges::find(targets, target) != targets.end();
	}

	enum class TargetSet : uint8_t
	{
		ShadowMaps,
		Textures,
		Views
	};

	/** @brief One creator of the scene, as the tests call it. */
	struct Kind
	{
		const char * words;
		TargetSet set;
		bool isView;
		std::function< std::shared_ptr< Abstract > (Scenes::Scene &, const std::string &) > create;
	};

	const Graphics::FramebufferPrecisions ViewPrecisions{8, 8, 8, 8, 32, 0, 1};

	[[nodiscard]]
	std::vector< Kind >
	kinds ()
	{
		return {
			{"shadow map", TargetSet::ShadowMaps, false, [] (Scenes::Scene & scene, const std::string & name) -> std::shared_ptr< Abstract > { return scene.createRenderToShadowMap(name, 16, 50.0F, true); }},
			{"cubic shadow map", TargetSet::ShadowMaps, false, [] (Scenes::Scene & scene, const std::string & name) -> std::shared_ptr< Abstract > { return scene.createRenderToCubicShadowMap(name, 16, 20.0F); }},
			{"cascaded shadow map", TargetSet::ShadowMaps, false, [] (Scenes::Scene & scene, const std::string & name) -> std::shared_ptr< Abstract > { return scene.createRenderToCascadedShadowMap(name, 16, 1.0F, 3, 0.5F); }},
			{"texture 2D", TargetSet::Textures, false, [] (Scenes::Scene & scene, const std::string & name) -> std::shared_ptr< Abstract > { return scene.createRenderToTexture2D(name, 16, 8, 4, 100.0F, false); }},
			{"cubemap", TargetSet::Textures, false, [] (Scenes::Scene & scene, const std::string & name) -> std::shared_ptr< Abstract > { return scene.createRenderToCubemap(name, 16, 4, 100.0F, false, 8); }},
			{"view", TargetSet::Views, true, [] (Scenes::Scene & scene, const std::string & name) -> std::shared_ptr< Abstract > { return scene.createRenderToView(name, 16, 8, ViewPrecisions, 100.0F, false, false); }},
			{"cubic view", TargetSet::Views, true, [] (Scenes::Scene & scene, const std::string & name) -> std::shared_ptr< Abstract > { return scene.createRenderToCubicView(name, 16, ViewPrecisions, 100.0F, false, false); }}
		};
	}
}

TEST_F(SceneRenderTargetsTest, EachKindIsRegisteredAndFiledInItsOwnSetAndATakenNameIsRefused)
{
	/* The name every kind then asks for. */
	const auto first = m_scene->createRenderToShadowMap("Taken", 16, 50.0F, false);
	ASSERT_NE(first, nullptr);

	std::vector< std::shared_ptr< Abstract > > made;

	for ( const auto & kind : kinds() )
	{
		SCOPED_TRACE(kind.words);

		const std::string name = std::string{"New "} + kind.words;
		const auto target = kind.create(*m_scene, name);
		ASSERT_NE(target, nullptr);
		made.push_back(target);

		EXPECT_EQ(this->registered(name), target);
		EXPECT_TRUE(target->isReadyForRendering());
		EXPECT_EQ(contains(m_scene->shadowMapTargets(), target), kind.set == TargetSet::ShadowMaps);
		EXPECT_EQ(contains(m_scene->textureTargets(), target), kind.set == TargetSet::Textures);
		EXPECT_EQ(contains(m_scene->viewTargets(), target), kind.set == TargetSet::Views);

		/* The taken name: refused whatever the kind, and the first device stays where it was. */
		EXPECT_EQ(kind.create(*m_scene, "Taken"), nullptr);
		const std::string refusal = std::string{kind.isView ? "A virtual device named 'Taken'" : "A virtual video device named 'Taken'"} + " already exists ! Render to " + kind.words + " creation canceled ...";
		EXPECT_EQ(m_traces.count(Severity::Error, "Scene", refusal), 1U);
		EXPECT_EQ(this->registered("Taken"), first);
	}

	/* Nothing of the refused targets was filed: the made ones and the first only. */
	EXPECT_EQ(m_scene->shadowMapTargets().size(), 4U);
	EXPECT_EQ(m_scene->textureTargets().size(), 2U);
	EXPECT_EQ(m_scene->viewTargets().size(), 2U);

	EXPECT_EQ(m_traces.count(Severity::Success, "Scene", "Cascaded shadow map 'New cascaded shadow map' (3 cascades, 16px²) created successfully."), 1U);

	/* The sets hold weak references: the caller's drop takes a target out of the live ones once the console lets it go. */
	for ( const auto & target : made )
	{
		ASSERT_TRUE(m_scene->AVConsoleManager().removeVideoDevice(target));
	}

	made.clear();
	EXPECT_EQ(m_scene->shadowMapTargets().size(), 1U);
	EXPECT_TRUE(m_scene->textureTargets().empty());
	EXPECT_TRUE(m_scene->viewTargets().empty());
}

TEST_F(SceneRenderTargetsTest, TexturesRenderFromTheirFirstFrameAndAPrimaryViewBecomesThePrimaryOutput)
{
	const auto texture = m_scene->createRenderToTexture2D("Mirror", 16, 16, 4, 100.0F, false);
	ASSERT_NE(texture, nullptr);
	EXPECT_TRUE(texture->isRenderedEveryFrame());
	EXPECT_TRUE(texture->isRefreshRequested());
	EXPECT_FALSE(texture->yieldsToReflectionProvider());

	const auto probe = m_scene->createRenderToCubemap("Probe", 16, 4, 100.0F, false, 16);
	ASSERT_NE(probe, nullptr);
	EXPECT_TRUE(probe->isRenderedEveryFrame());
	EXPECT_TRUE(probe->isRefreshRequested());
	EXPECT_TRUE(probe->yieldsToReflectionProvider());
	EXPECT_TRUE(probe->probeConvolution());
	/* The convolution reads a mip chain down to 1 texel. */
	EXPECT_EQ(probe->colorMipLevels(), 5U);

	const auto side = m_scene->createRenderToView("Side", 16, 16, ViewPrecisions, 100.0F, false, false);
	ASSERT_NE(side, nullptr);
	EXPECT_NE(m_scene->AVConsoleManager().primaryOutputVideoDeviceId(), side->id());

	const auto main = m_scene->createRenderToView("Main", 16, 16, ViewPrecisions, 100.0F, false, true);
	ASSERT_NE(main, nullptr);
	EXPECT_EQ(m_scene->AVConsoleManager().primaryOutputVideoDeviceId(), main->id());
}

TEST_F(SceneRenderTargetsTest, ATargetWhoseGPUSideFailsLeavesNothingAndItsNameFree)
{
	/* No colour channel: the texture cannot make its image. */
	EXPECT_EQ(m_scene->createRenderToTexture2D("Blank", 16, 16, 0, 100.0F, false), nullptr);
	EXPECT_EQ(m_traces.count(Severity::Error, "Scene", "Unable to create the render to texture 2D 'Blank' !"), 1U);
	EXPECT_EQ(this->registered("Blank"), nullptr);
	EXPECT_TRUE(m_scene->textureTargets().empty());

	EXPECT_NE(m_scene->createRenderToTexture2D("Blank", 16, 16, 4, 100.0F, false), nullptr);
}
