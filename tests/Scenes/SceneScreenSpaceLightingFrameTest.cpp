#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/Effects/Lighting/SSContactShadows.hpp"
#include "Graphics/PostProcessStack.hpp"
#include "SceneLitFrameTesting.hpp"
#include "Settings.hpp"
#include "Support/EffectDoubles.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/GPUProfiler.hpp"

/*
 * The screen-space lighting effects in the renderer's frame: the lit plane of the frame tests, tone mapped, with an
 * effect on the scene's stack, captured through the renderer's screenshot, against the frame with the effect disabled;
 * and the combine passes of overlays, timed by the GPU profiler: one for adjacent overlays, two with an effect between.
 */

namespace Ovl::Scenes
{
	namespace
	{
		using Fixture = Tests::SceneLitFrameTesting::Fixture;

		/* An overlay of the shared denoise with nothing to hand on yet (as an effect before its first pass): its passes
		 * counted, its contributions empty. */
		class SilentOverlay final : public Graphics::IndirectPostProcessEffect
		{
			public:

				explicit SilentOverlay (Graphics::Renderer & renderer) noexcept : IndirectPostProcessEffect{renderer} { }

				[[nodiscard]] const char * label () const noexcept override { return "SilentOverlay"; }
				[[nodiscard]] Graphics::EffectSlot slot () const noexcept override { return Graphics::EffectSlot::Custom; }
				[[nodiscard]] bool producesOverlay () const noexcept override { return true; }
				[[nodiscard]] bool usesSharedDenoise () const noexcept override { return true; }

				bool create (uint32_t /*width*/, uint32_t /*height*/) override { return true; }

				void destroy () noexcept override { }

				void recordPreDenoisePasses (const Vulkan::CommandBuffer & /*commandBuffer*/, const Vulkan::TextureInterface & /*input*/, const FrameContext & /*context*/) override { ++m_passes; }

				[[nodiscard]] uint32_t passes () const noexcept { return m_passes; }

			private:

				uint32_t m_passes{0};
		};

		class SceneScreenSpaceLightingFrameTest : public Fixture
		{
			protected:

				void
				TearDown () override
				{
					if ( this->renderer().device() != nullptr )
					{
						this->renderer().device()->waitIdle("SceneScreenSpaceLightingFrameTest");
					}

					m_shadows.reset();
					m_silent.reset();
					Fixture::TearDown();
				}

				/**
				 * @brief The plane under that light, tone mapped, with the effect on the scene's stack (created by the host
				 * when the host's own): the frame captured, the check run, then the frame captured again with the effect
				 * disabled, byte for byte the same, and no error traced meanwhile.
				 */
				void
				expectTheFrameWithoutTheEffect (const Tests::SceneLitFrameTesting::LitCase & light, const std::shared_ptr< Graphics::IndirectPostProcessEffect > & effect,
					const std::function< void () > & checkWithTheEffect)
				{
					this->addLight(light);
					ASSERT_FALSE(this->HasFatalFailure());

					m_camera->autoExposure = false;
					m_camera->enableHDR(true);

					const Tests::TraceCapture traces;
					auto & stack = m_scene->requirePostProcessStack();
					stack.addEffect(effect);

					if ( effect->slot() == Graphics::EffectSlot::Custom )
					{
						ASSERT_TRUE(stack.createAll(m_width, m_height));
					}

					const auto capture = [this] {
						this->renderOneFrame();
						this->renderOneFrame();

						return this->capturedImage();
					};

					const auto with = capture();
					ASSERT_FALSE(with.empty());
					checkWithTheEffect();

					effect->enable(false);
					const auto without = capture();

					ASSERT_EQ(with.size(), without.size());
					EXPECT_TRUE(with == without) << "the frame changed with the effect";
					EXPECT_EQ(Tests::InstanceTesting::errorCount(traces), 0U);
				}

				/** @brief The same with the contact shadows, made by the stack (and drawn) or not. */
				void
				expectTheFrameWithoutContactShadows (const Tests::SceneLitFrameTesting::LitCase & light, bool made)
				{
					m_shadows = std::make_shared< Graphics::Effects::Lighting::SSContactShadows >(this->renderer());

					this->expectTheFrameWithoutTheEffect(light, m_shadows, [this, made] {
						EXPECT_EQ(m_shadows->isCreated(), made);
						/* A contribution once the effect has drawn in a frame. */
						EXPECT_EQ(m_shadows->combineContribution({}).isEmpty(), !made);
					});
				}

				std::shared_ptr< Graphics::Effects::Lighting::SSContactShadows > m_shadows;
				std::shared_ptr< SilentOverlay > m_silent;
		};

		/* The same scene with the GPU profiler on at start-up. */
		class SceneOverlayCombineProfiledTest : public SceneScreenSpaceLightingFrameTest
		{
			protected:

				void
				configure (Settings & settings) override
				{
					SceneScreenSpaceLightingFrameTest::configure(settings);
					settings.set< bool >("Core/Graphics/GPUProfiler/Enabled", true);
				}

				void
				TearDown () override
				{
					if ( this->renderer().device() != nullptr )
					{
						this->renderer().device()->waitIdle("SceneOverlayCombineProfiledTest");
					}

					m_first.reset();
					m_between.reset();
					m_second.reset();
					SceneScreenSpaceLightingFrameTest::TearDown();
				}

				/**
				 * @brief Two overlays filed one after the other in the custom slot, with or without a direct effect filed
				 * between them: the "Combine" scopes the profiler timed per frame it timed.
				 */
				[[nodiscard]]
				double
				combinesPerFrame (bool effectBetween)
				{
					this->addLight(Tests::SceneLitFrameTesting::LitCases[0]);
					m_camera->autoExposure = false;
					m_camera->enableHDR(true);

					m_first = std::make_shared< SilentOverlay >(this->renderer());
					m_second = std::make_shared< SilentOverlay >(this->renderer());
					m_between = std::make_shared< Tests::EffectDouble >(this->renderer(), Graphics::EffectSlot::Custom, "Between");

					auto & stack = m_scene->requirePostProcessStack();
					stack.addEffect(m_first);

					if ( effectBetween )
					{
						stack.addEffect(m_between);
					}

					stack.addEffect(m_second);
					EXPECT_TRUE(stack.createAll(m_width, m_height));

					/* A slot is read back when it comes round again: three frames past the frames in flight are harvested. */
					for ( uint32_t frame = 0; frame < this->renderer().framesInFlight() + 3; ++frame )
					{
						this->renderOneFrame();
					}

					const auto * profiler = this->renderer().gpuProfiler();

					if ( profiler == nullptr || !profiler->isReady() )
					{
						ADD_FAILURE() << "no GPU profiler";

						return 0.0;
					}

					const auto timings = profiler->snapshot();
					const auto count = [&timings] (const std::string & name) -> uint64_t {
						const auto found = std::ranges::find(timings, name, &Vulkan::GPUProfiler::Timing::name);

						return found != timings.end() ? found->count : 0;
					};

					EXPECT_GE(count("Frame"), 3U);
					EXPECT_GT(m_first->passes(), 0U);
					EXPECT_GT(m_second->passes(), 0U);
					EXPECT_EQ(m_between->executeCalls > 0, effectBetween);

					return count("Frame") > 0 ? static_cast< double >(count("Combine")) / static_cast< double >(count("Frame")) : 0.0;
				}

				std::shared_ptr< SilentOverlay > m_first;
				std::shared_ptr< SilentOverlay > m_second;
				std::shared_ptr< Tests::EffectDouble > m_between;
		};
	}

	/*
	 * Under the sun the stack makes the contact shadows and they run, but an open plane seen from above, with the
	 * caster's shadow farther than their reach, takes none from itself: the frame is the frame without them, byte for
	 * byte. Under a bulb alone, without a directional light, they are never made and nothing changes either.
	 */
	TEST_F(SceneScreenSpaceLightingFrameTest, ContactShadowsLeaveAnOpenPlaneAsItWas)
	{
		OVALIS_REQUIRE_TOOL("convert");

		const auto & sun = Tests::SceneLitFrameTesting::LitCases[0];
		ASSERT_EQ(sun.type, Graphics::LightType::DirectionalLight);
		this->expectTheFrameWithoutContactShadows(sun, true);
	}

	TEST_F(SceneScreenSpaceLightingFrameTest, ContactShadowsWithoutADirectionalLightAreNeverMade)
	{
		OVALIS_REQUIRE_TOOL("convert");

		const auto & bulb = Tests::SceneLitFrameTesting::LitCases[2];
		ASSERT_EQ(bulb.type, Graphics::LightType::PointLight);
		this->expectTheFrameWithoutContactShadows(bulb, false);
	}

	/* The chain's flush runs an overlay whose contributions are empty, leaves them out of the shared denoise and the
	 * combine without a word (no contribution without a target reported), and the frame is the frame without it. */
	TEST_F(SceneScreenSpaceLightingFrameTest, AnOverlayWithNothingToHandOnIsLeftOutSilently)
	{
		OVALIS_REQUIRE_TOOL("convert");

		m_silent = std::make_shared< SilentOverlay >(this->renderer());
		this->expectTheFrameWithoutTheEffect(Tests::SceneLitFrameTesting::LitCases[0], m_silent, [this] { EXPECT_GT(m_silent->passes(), 0U); });
	}
}

namespace Ovl::Scenes
{
	/* Adjacent overlays share one combine pass per frame: one "Combine" scope. */
	TEST_F(SceneOverlayCombineProfiledTest, AdjacentOverlaysAreCombinedUnderOneScopeAFrame)
	{
		EXPECT_EQ(this->combinesPerFrame(false), 1.0);
	}

	/* A direct effect between them reads the chain colour the first overlay's combine made: two combines, two scopes. */
	TEST_F(SceneOverlayCombineProfiledTest, AnEffectBetweenTwoOverlaysGivesTwoCombineScopesAFrame)
	{
		EXPECT_EQ(this->combinesPerFrame(true), 2.0);
	}
}
