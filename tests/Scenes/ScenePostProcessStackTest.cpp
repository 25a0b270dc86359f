#include <algorithm>
#include <array>
#include <memory>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "Audio/Manager.hpp"
#include "Base/Any.hpp"
#include "Graphics/Effects/Camera/ToneMapping.hpp"
#include "Graphics/Effects/Camera/VeilingGlare.hpp"
#include "Graphics/PostProcessStack.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/Scene.hpp"
#include "Support/EffectDoubles.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/RendererTesting.hpp"

/* The scene's post-process stack over a started window-less renderer (lavapipe, validation on): made on demand,
 * replaced and released with the effects' GPU objects, its indirect diffuse light taking over the image-based one, and
 * the renderer's recreation resizing it at the stack's next frame. */

using namespace Ovl;
using Graphics::EffectSlot;
using Graphics::PostProcessStack;

namespace
{
	class ScenePostProcessStackTest : public testing::Test
	{
		protected:

			void
			SetUp () override
			{
				ASSERT_TRUE(m_harness.start());
				ASSERT_NE(m_harness.renderer().mainRenderTarget(), nullptr);

				m_scene = std::make_unique< Scenes::Scene >(m_harness.renderer(), m_audio, "PostProcessed", 100.0F);
			}

			void
			TearDown () override
			{
				m_scene.reset();
			}

			/** @brief An effect filed (enabled, so selected) in the stack and created there. */
			std::shared_ptr< Tests::EffectDouble >
			createdIn (PostProcessStack & stack, EffectSlot slot, const char * label, const Tests::EffectAnswers & answers = {})
			{
				auto effect = Tests::makeEffect(m_harness.renderer(), slot, label, answers);
				stack.addEffect(effect);
				EXPECT_TRUE(stack.createAll(1, 1));
				EXPECT_TRUE(effect->isCreated()) << label;

				return effect;
			}

			Tests::RendererHarness m_harness{{"--window-less"}};
			Audio::Manager m_audio;
			std::unique_ptr< Scenes::Scene > m_scene;
	};
}

TEST_F(ScenePostProcessStackTest, TheStackIsMadeOnTheFirstRequestAndKeptAfter)
{
	auto & stack = m_scene->requirePostProcessStack();

	EXPECT_EQ(&m_scene->requirePostProcessStack(), &stack);
	EXPECT_EQ(stack.consoleName(), "PostProcess");
	EXPECT_TRUE(stack.orderedEffects().empty());
	EXPECT_TRUE(stack.isConceptEnabled(EffectSlot::AmbientOcclusion));
	EXPECT_EQ(stack.frameDiagnostics().preExposure, 1.0F);
}

TEST_F(ScenePostProcessStackTest, ReplacingTheStackReleasesTheOldOnesEffectsFirst)
{
	const auto effect = this->createdIn(m_scene->requirePostProcessStack(), EffectSlot::AmbientOcclusion, "SSAO");

	auto replacement = std::make_unique< PostProcessStack >();
	const auto * given = replacement.get();
	m_scene->setPostProcessStack(std::move(replacement));

	EXPECT_FALSE(effect->isCreated());
	EXPECT_EQ(effect->destroyCalls, 1U);
	EXPECT_EQ(effect->ownerStack(), nullptr) << "the old stack is gone";
	EXPECT_EQ(&m_scene->requirePostProcessStack(), given);

	/* Without a stack, the next request makes a new, empty one. */
	const auto second = this->createdIn(m_scene->requirePostProcessStack(), EffectSlot::Fog, "AtmosphericFog");
	m_scene->setPostProcessStack(nullptr);
	EXPECT_FALSE(second->isCreated());
	EXPECT_EQ(second->ownerStack(), nullptr);
	EXPECT_TRUE(m_scene->requirePostProcessStack().orderedEffects().empty());
}

TEST_F(ScenePostProcessStackTest, TheScenesDestructionReleasesTheStacksEffects)
{
	const auto effect = this->createdIn(m_scene->requirePostProcessStack(), EffectSlot::Fog, "AtmosphericFog");

	m_scene.reset();

	EXPECT_FALSE(effect->isCreated());
	EXPECT_EQ(effect->destroyCalls, 1U);
	EXPECT_EQ(effect->ownerStack(), nullptr);
}

TEST_F(ScenePostProcessStackTest, AnEnabledIndirectDiffuseProviderTakesTheImageBasedDiffuseLightOver)
{
	m_scene->updateIBLDiffuseOwnership();
	EXPECT_EQ(m_scene->IBLDiffuseWeight(), 1.0F) << "without a stack";

	auto & stack = m_scene->requirePostProcessStack();
	const auto ssgi = Tests::makeEffect(m_harness.renderer(), EffectSlot::IndirectDiffuse, "SSGI", {.indirectDiffuse = true});
	const auto reflections = Tests::makeEffect(m_harness.renderer(), EffectSlot::Reflections, "SSR", {.reflections = true});
	stack.addEffect(reflections);

	m_scene->updateIBLDiffuseOwnership();
	EXPECT_EQ(m_scene->IBLDiffuseWeight(), 1.0F) << "reflections do not provide the diffuse light";

	stack.addEffect(ssgi);
	m_scene->updateIBLDiffuseOwnership();
	EXPECT_EQ(m_scene->IBLDiffuseWeight(), 0.0F);

	/* Switched off at the console, it gives the diffuse light back once a frame applied the choice. */
	stack.selectNoOccupant(EffectSlot::IndirectDiffuse);
	stack.syncSlotSelection(m_harness.renderer(), nullptr, nullptr);
	m_scene->updateIBLDiffuseOwnership();
	EXPECT_EQ(m_scene->IBLDiffuseWeight(), 1.0F);

	/* The logic cycle keeps it up to date. */
	ASSERT_TRUE(stack.selectOccupant(EffectSlot::IndirectDiffuse, "SSGI"));
	stack.syncSlotSelection(m_harness.renderer(), nullptr, nullptr);
	m_scene->processLogics(1, false);
	EXPECT_EQ(m_scene->IBLDiffuseWeight(), 0.0F);
}

TEST_F(ScenePostProcessStackTest, TheRenderersRecreationNotedOnAnotherThreadResizesTheStackAtItsNextFrame)
{
	auto & renderer = m_harness.renderer();
	const auto mainTarget = renderer.mainRenderTarget();
	auto & stack = m_scene->requirePostProcessStack();
	const auto effect = this->createdIn(stack, EffectSlot::AmbientOcclusion, "SSAO");
	ASSERT_EQ(effect->lastWidth, 1U);

	std::thread notifier{[&] {
		EXPECT_TRUE(m_scene->onNotification(&renderer, Graphics::Renderer::RenderingSystemRecreated, Base::Any{}));
	}};
	notifier.join();

	EXPECT_EQ(effect->resizeCalls, 0U) << "nothing is resized on the notifying thread";

	stack.syncSlotSelection(renderer, nullptr, nullptr);
	EXPECT_EQ(effect->resizeCalls, 1U);
	EXPECT_EQ(effect->lastWidth, mainTarget->width());
	EXPECT_EQ(effect->lastHeight, mainTarget->height());
	EXPECT_TRUE(effect->isCreated());
	EXPECT_EQ(effect->leakedCreations, 0U);
}

/* The camera's slots follow its switches: HDR brings the tone mapper, bloom the glare it folds in; each change makes
 * the tone mapper anew for the glare it binds, and what the camera stops wanting leaves its slot at once and is
 * destroyed once the frames in flight are done. */
TEST_F(ScenePostProcessStackTest, TheCameraSlotsFollowItsHDRAndBloom)
{
	using Graphics::Effects::Camera::ToneMapping;
	using Graphics::Effects::Camera::VeilingGlare;

	auto & renderer = m_harness.renderer();
	auto & stack = m_scene->requirePostProcessStack();
	const auto holder = std::make_shared< Tests::EntityDouble >(*m_scene, "Holder");
	const auto camera = std::make_shared< Scenes::Component::Camera >("Lens", *holder);

	/* The camera's effects held by the camera slots, and nothing else there. */
	const auto expectSlots = [&stack] (const std::shared_ptr< VeilingGlare > & glare, const std::shared_ptr< ToneMapping > & toneMapping) {
		EXPECT_EQ(stack.cameraVeilingGlare(), glare);
		EXPECT_EQ(stack.cameraToneMapping(), toneMapping);

		for ( const auto & [slot, effect] : std::array< std::pair< EffectSlot, std::shared_ptr< Graphics::IndirectPostProcessEffect > >, 2 >{{
			{EffectSlot::Glare, glare}, {EffectSlot::ToneMapping, toneMapping}}} )
		{
			const auto occupants = stack.occupants(slot);

			if ( effect == nullptr )
			{
				EXPECT_TRUE(occupants.empty()) << Graphics::to_cstring(slot);

				continue;
			}

			ASSERT_EQ(occupants.size(), 1U) << Graphics::to_cstring(slot);
			EXPECT_EQ(occupants[0], effect);
			EXPECT_EQ(effect->ownerStack(), &stack);
			EXPECT_TRUE(effect->isCreated());
			EXPECT_NE(std::ranges::find(stack.orderedEffects(), effect), stack.orderedEffects().end());
		}
	};

	EXPECT_FALSE(stack.syncCameraEffects(camera.get(), renderer));
	expectSlots(nullptr, nullptr);

	camera->enableHDR(true);
	ASSERT_TRUE(stack.syncCameraEffects(camera.get(), renderer));
	auto plain = stack.cameraToneMapping();
	ASSERT_NE(plain, nullptr);
	EXPECT_EQ(plain->glareSource(), nullptr);
	expectSlots(nullptr, plain);
	EXPECT_TRUE(stack.requiresHDR());
	EXPECT_FALSE(stack.syncCameraEffects(camera.get(), renderer)) << "nothing changed";

	/* Bloom on: the glare, folded into a new tone mapper that binds it; the old one is retired, not destroyed at once. */
	camera->setBloomThreshold(500.0F);
	camera->enableBloom(true);
	ASSERT_TRUE(stack.syncCameraEffects(camera.get(), renderer));
	auto glare = stack.cameraVeilingGlare();
	auto folding = stack.cameraToneMapping();
	ASSERT_NE(glare, nullptr);
	ASSERT_NE(folding, nullptr);
	EXPECT_NE(folding, plain);
	EXPECT_EQ(folding->glareSource(), glare);
	EXPECT_TRUE(glare->isFolded());
	expectSlots(glare, folding);
	EXPECT_EQ(plain->ownerStack(), nullptr);

	/* HDR off with bloom on: the tone mapper goes and the glare composites on its own. */
	camera->enableHDR(false);
	ASSERT_TRUE(stack.syncCameraEffects(camera.get(), renderer));
	expectSlots(glare, nullptr);
	EXPECT_FALSE(glare->isFolded());

	/* No camera: every camera effect leaves. */
	ASSERT_TRUE(stack.syncCameraEffects(nullptr, renderer));
	expectSlots(nullptr, nullptr);
	EXPECT_TRUE(stack.orderedEffects().empty());

	/* The retired effects are released once the frames that may use them are done, and only then. */
	const std::array< std::weak_ptr< Graphics::IndirectPostProcessEffect >, 3 > retired{plain, glare, folding};
	plain.reset();
	glare.reset();
	folding.reset();

	for ( const auto & effect : retired )
	{
		EXPECT_FALSE(effect.expired()) << "released before its frames were done";
	}

	renderer.deferredDestructor().flush();

	for ( const auto & effect : retired )
	{
		EXPECT_TRUE(effect.expired());
	}
}

/* A camera effect whose creation fails every frame (the tone mapper, through a creation double) beside one that is
 * made (the glare): the slots change once, when the glare comes, not at each retry; the tone mapper is tried again every
 * frame, and the slots change again when a creation of it succeeds. */
TEST_F(ScenePostProcessStackTest, ACameraEffectFailingEveryFrameChangesTheSlotsOnceNotAtEachRetry)
{
	using Graphics::Effects::Camera::ToneMapping;

	auto & renderer = m_harness.renderer();
	auto & stack = m_scene->requirePostProcessStack();
	const auto holder = std::make_shared< Tests::EntityDouble >(*m_scene, "Holder");
	const auto camera = std::make_shared< Scenes::Component::Camera >("Lens", *holder);

	uint32_t toneMapperTries = 0;
	bool toneMapperFails = true;
	stack.setCameraEffectCreation([&] (Graphics::IndirectPostProcessEffect & effect, uint32_t width, uint32_t height) {
		if ( effect.slot() != EffectSlot::ToneMapping )
		{
			return effect.create(width, height);
		}

		++toneMapperTries;

		return !toneMapperFails && effect.create(width, height);
	});

	camera->setBloomThreshold(500.0F);
	camera->enableBloom(true);
	camera->enableHDR(true);

	constexpr uint32_t Frames{10};
	uint32_t changes = 0;

	for ( uint32_t frame = 0; frame < Frames; ++frame )
	{
		changes += stack.syncCameraEffects(camera.get(), renderer) ? 1U : 0U;
		ASSERT_NE(stack.cameraVeilingGlare(), nullptr) << "frame " << frame;
		EXPECT_EQ(stack.cameraToneMapping(), nullptr) << "frame " << frame;
		EXPECT_TRUE(stack.occupants(EffectSlot::ToneMapping).empty()) << "frame " << frame;
	}

	EXPECT_EQ(changes, 1U) << "the glare's arrival, not one change a frame";
	EXPECT_EQ(toneMapperTries, Frames) << "tried again every frame";

	/* Once it can be made, it comes, and that is a change. */
	toneMapperFails = false;
	ASSERT_TRUE(stack.syncCameraEffects(camera.get(), renderer));
	ASSERT_NE(stack.cameraToneMapping(), nullptr);
	EXPECT_EQ(stack.cameraToneMapping()->glareSource(), stack.cameraVeilingGlare());
	EXPECT_FALSE(stack.syncCameraEffects(camera.get(), renderer));

	stack.setCameraEffectCreation({});
	ASSERT_TRUE(stack.syncCameraEffects(nullptr, renderer));
	renderer.deferredDestructor().flush();
}

/* The renderer's depth-of-field and motion-blur switches are off by default: a camera asking for them gets neither, and
 * nothing changes in the stack. */
TEST_F(ScenePostProcessStackTest, WithTheRenderersSwitchesOffTheCameraGetsNoDepthOfFieldNorMotionBlur)
{
	auto & renderer = m_harness.renderer();
	ASSERT_FALSE(renderer.depthOfFieldEnabled());
	ASSERT_FALSE(renderer.motionBlurEnabled());

	auto & stack = m_scene->requirePostProcessStack();
	const auto holder = std::make_shared< Tests::EntityDouble >(*m_scene, "Holder");
	const auto camera = std::make_shared< Scenes::Component::Camera >("Lens", *holder);
	camera->enableDepthOfField(true);
	camera->enableMotionBlur(true);

	EXPECT_FALSE(stack.syncCameraEffects(camera.get(), renderer));
	EXPECT_EQ(stack.cameraDepthOfField(), nullptr);
	EXPECT_EQ(stack.cameraMotionBlur(), nullptr);
	EXPECT_TRUE(stack.occupants(EffectSlot::DepthOfField).empty());
	EXPECT_TRUE(stack.occupants(EffectSlot::MotionBlur).empty());
	EXPECT_FALSE(stack.requiresVelocity());
}
