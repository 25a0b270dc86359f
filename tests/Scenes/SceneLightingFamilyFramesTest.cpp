#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "Graphics/EffectSlot.hpp"
#include "Graphics/PostProcessEffect.hpp"
#include "Graphics/PostProcessStack.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "SceneLitFrameTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Window.hpp"

/*
 * The lighting family on a scene's stack through the renderer's frame: the four screen-space effects, every concept on,
 * switched on and off from frame to frame while the window-less window is resized, with no error traced (the suite's
 * validation guard fails a case on any message of the layer).
 */

namespace Ovl::Scenes
{
	namespace
	{
		using Graphics::EffectSlot;
		using Fixture = Tests::SceneLitFrameTesting::Fixture;

		class SceneLightingFamilyFramesTest : public Fixture
		{
			protected:

				void
				configure (Settings & settings) override
				{
					Fixture::configure(settings);

					for ( const auto * key : {Graphics::PostProcessStack::IndirectDiffuseEnabledKey, Graphics::PostProcessStack::ReflectionsEnabledKey} )
					{
						settings.set< bool >(key, true);
					}
				}

				/** @brief One frame as the core's loop makes it: a frame the swap chain's recreation takes is not presented. */
				void
				renderFrame ()
				{
					m_scene->publishStateForRendering();
					static_cast< void >(this->renderer().beginFrame());
					this->renderer().renderFrame(m_scene, nullptr, nullptr);
				}
		};
	}

	/*
	 * 200 frames: each lighting slot switched every few frames on its own rhythm (so that every combination of the four
	 * comes by), the window resized every 50 frames among small sizes of other proportions. The stack follows the new
	 * size, the frames go on being presented, and nothing is traced as an error.
	 */
	TEST_F(SceneLightingFamilyFramesTest, TheFourEffectsToggledAndResizedOver200FramesStaySilent)
	{
		this->addLight(Tests::SceneLitFrameTesting::LitCases[0]);
		ASSERT_FALSE(this->HasFatalFailure());
		this->addCaster(Tests::SceneLitFrameTesting::LitCases[0]);
		ASSERT_FALSE(this->HasFatalFailure());

		m_camera->autoExposure = false;
		m_camera->enableHDR(true);

		const Tests::TraceCapture traces;
		auto & stack = m_scene->requirePostProcessStack();
		stack.installLightingFamily(this->renderer());

		constexpr std::array< EffectSlot, 4 > Slots{EffectSlot::ContactShadows, EffectSlot::IndirectDiffuse, EffectSlot::Reflections, EffectSlot::AmbientOcclusion};
		constexpr std::array< std::pair< int, int >, 4 > Sizes{{{64, 64}, {96, 48}, {48, 80}, {72, 56}}};
		constexpr uint32_t Frames{200};

		std::array< std::string, 4 > labels;

		for ( size_t index = 0; index < Slots.size(); ++index )
		{
			const auto selected = stack.selectedOccupant(Slots[index]);
			ASSERT_NE(selected, nullptr) << Graphics::to_cstring(Slots[index]) << ": every concept is on";
			labels[index] = selected->label();
		}

		auto & window = m_renderer.platform().window();
		const auto presentedBefore = this->renderer().presentedFrames();
		std::pair< int, int > size{0, 0};

		for ( uint32_t frame = 0; frame < Frames; ++frame )
		{
			SCOPED_TRACE("frame " + std::to_string(frame));

			if ( frame % 50 == 0 )
			{
				size = Sizes[(frame / 50) % Sizes.size()];
				ASSERT_TRUE(window.resize(size.first, size.second));
				/* A window-less renderer does not watch its window: the host tells it, as a resize event would. */
				this->renderer().setSwapChainDegraded();
			}

			/* Slot i is on for 2^(i+1) frames, then off as long. */
			for ( size_t index = 0; index < Slots.size(); ++index )
			{
				if ( (frame >> (index + 1)) % 2 == 0 )
				{
					ASSERT_TRUE(stack.selectOccupant(Slots[index], labels[index]));
				}
				else
				{
					stack.selectNoOccupant(Slots[index]);
				}
			}

			this->renderFrame();
			ASSERT_FALSE(this->HasFatalFailure());
		}

		/* The last size reached the chain; the occupants that ran last are made. */
		const auto mainTarget = this->renderer().mainRenderTarget();
		ASSERT_NE(mainTarget, nullptr);
		EXPECT_EQ(mainTarget->width(), static_cast< uint32_t >(size.first));
		EXPECT_EQ(mainTarget->height(), static_cast< uint32_t >(size.second));
		EXPECT_GE(this->renderer().presentedFrames() - presentedBefore, Frames - 2 * (Frames / 50)) << "the frames went on through the resizes";

		for ( const auto slot : Slots )
		{
			if ( const auto running = stack.effectiveOccupant(slot); running != nullptr )
			{
				EXPECT_TRUE(running->isCreated()) << Graphics::to_cstring(slot);
			}
		}

		EXPECT_EQ(Tests::InstanceTesting::errorCount(traces), 0U);
	}
}
