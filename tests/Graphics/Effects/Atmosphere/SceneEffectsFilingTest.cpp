#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Base/Severity.hpp"
#include "Graphics/Effects/Atmosphere/AerialPerspective.hpp"
#include "Graphics/Effects/Atmosphere/StarField.hpp"
#include "Graphics/Effects/Lighting/LightGlints.hpp"
#include "Graphics/PostProcessStack.hpp"
#include "PrimaryServices.hpp"
#include "Scenes/CloudSet.hpp"
#include "Settings.hpp"
#include "Support/EffectDoubles.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Support/TraceCapture.hpp"

/*
 * The stack files the effects the scene calls for once each: a star field under a sky that draws a catalogue, light
 * glints for a visible light source, the aerial perspective under a physical sky, each with its exact Info line; a false setting is traced once and never files
 * for that stack, and a host's own occupant of the slot is kept without a word.
 */

namespace Ovl::Graphics
{
	namespace
	{
		using Base::Severity;

		constexpr auto Tag{PostProcessStack::TracerTag};
		constexpr auto StarsFiled{"The physical sky draws a star catalogue: its star field joins the chain."};
		constexpr auto AerialFiled{"The scene is under a physical sky: its aerial perspective joins the chain."};
		constexpr auto GlintsFiled{"A light of the scene has a visible source: the light glints join the chain."};
		const std::string StarsRefused{"The physical sky draws a star catalogue, but 'Core/Graphics/PostProcessing/Stars/Enabled' is false: no stars."};
		const std::string GlintsRefused{"A light of the scene has a visible source, but 'Core/Graphics/PostProcessing/LightGlints/Enabled' is false: no light glints."};

		class SceneEffectsFilingTest : public Tests::Offscreen::RendererTest
		{
			protected:

				SceneEffectsFilingTest () noexcept : RendererTest{4, 4} { }

				void
				SetUp () override
				{
					RendererTest::SetUp();

					if ( this->HasFatalFailure() )
					{
						return;
					}

					m_stack = std::make_unique< PostProcessStack >();
				}

				void
				TearDown () override
				{
					m_stack.reset();
					RendererTest::TearDown();
				}

				void
				setSetting (const char * key, bool value)
				{
					this->renderer().primaryServices().settings().set< bool >(key, value);
				}

				std::unique_ptr< PostProcessStack > m_stack;
		};

		TEST_F(SceneEffectsFilingTest, StarsAndGlintsJoinOnceWithTheirInfoLines)
		{
			Tests::TraceCapture traces;

			/* Neither called for: nothing. */
			EXPECT_FALSE(m_stack->syncSceneEffects(nullptr, false, false, false, this->renderer()));
			EXPECT_TRUE(m_stack->orderedEffects().empty());

			EXPECT_TRUE(m_stack->syncSceneEffects(nullptr, false, true, true, this->renderer()));
			ASSERT_EQ(m_stack->occupants(EffectSlot::Stars).size(), 1U);
			ASSERT_EQ(m_stack->occupants(EffectSlot::LightGlints).size(), 1U);
			EXPECT_NE(dynamic_cast< const Effects::Atmosphere::StarField * >(m_stack->occupants(EffectSlot::Stars).front().get()), nullptr);
			EXPECT_NE(dynamic_cast< const Effects::Lighting::LightGlints * >(m_stack->occupants(EffectSlot::LightGlints).front().get()), nullptr);
			EXPECT_EQ(m_stack->selectedOccupant(EffectSlot::Stars), m_stack->occupants(EffectSlot::Stars).front());
			EXPECT_EQ(traces.count(Severity::Info, Tag, StarsFiled), 1U);
			EXPECT_EQ(traces.count(Severity::Info, Tag, GlintsFiled), 1U);

			/* Once in the stack's life, even after the host removed them. */
			m_stack->removeEffect(m_stack->occupants(EffectSlot::Stars).front());
			EXPECT_FALSE(m_stack->syncSceneEffects(nullptr, false, true, true, this->renderer()));
			EXPECT_TRUE(m_stack->occupants(EffectSlot::Stars).empty());
			EXPECT_EQ(traces.count(Severity::Info, Tag, StarsFiled), 1U);
		}

		TEST_F(SceneEffectsFilingTest, AFalseSettingIsTracedOnceAndNeverFiles)
		{
			this->setSetting(PostProcessStack::StarsEnabledKey, false);
			this->setSetting(PostProcessStack::LightGlintsEnabledKey, false);
			Tests::TraceCapture traces;

			for ( int frame = 0; frame < 3; ++frame )
			{
				EXPECT_FALSE(m_stack->syncSceneEffects(nullptr, false, true, true, this->renderer()));
			}

			/* A changed setting counts only for a new stack. */
			this->setSetting(PostProcessStack::StarsEnabledKey, true);
			EXPECT_FALSE(m_stack->syncSceneEffects(nullptr, false, true, true, this->renderer()));
			EXPECT_TRUE(m_stack->orderedEffects().empty());
			EXPECT_EQ(traces.count(Severity::Info, Tag, StarsRefused), 1U);
			EXPECT_EQ(traces.count(Severity::Info, Tag, GlintsRefused), 1U);

			PostProcessStack fresh;
			EXPECT_TRUE(fresh.syncSceneEffects(nullptr, false, true, false, this->renderer()));
			EXPECT_EQ(fresh.occupants(EffectSlot::Stars).size(), 1U);
		}

		TEST_F(SceneEffectsFilingTest, AHostsOwnOccupantIsKept)
		{
			const auto own = std::make_shared< Tests::EffectDouble >(this->renderer(), EffectSlot::Stars, "HostStars");
			m_stack->addEffect(own);
			Tests::TraceCapture traces;

			EXPECT_TRUE(m_stack->syncSceneEffects(nullptr, false, true, true, this->renderer()));
			ASSERT_EQ(m_stack->occupants(EffectSlot::Stars).size(), 1U);
			EXPECT_EQ(m_stack->occupants(EffectSlot::Stars).front(), own);
			EXPECT_EQ(m_stack->occupants(EffectSlot::LightGlints).size(), 1U);
			EXPECT_EQ(traces.count(Severity::Info, Tag, StarsFiled), 0U);
			EXPECT_EQ(traces.count(Severity::Info, Tag, StarsRefused), 0U);

			/* Alone, the occupied slot answers false silently. */
			EXPECT_FALSE(m_stack->fileStarFieldEffect(this->renderer()));
			EXPECT_EQ(traces.entries().size(), 1U);
		}

		/* A physical sky alone files the aerial perspective, once; a set without volumes files no clouds, and nothing
		 * is said of them. */
		TEST_F(SceneEffectsFilingTest, APhysicalSkyFilesTheAerialPerspectiveAndAnEmptyCloudSetNothing)
		{
			const Scenes::CloudSet clouds;
			Tests::TraceCapture traces;

			EXPECT_TRUE(m_stack->syncSceneEffects(&clouds, true, false, false, this->renderer()));
			EXPECT_FALSE(m_stack->syncSceneEffects(&clouds, true, false, false, this->renderer()));
			ASSERT_EQ(m_stack->occupants(EffectSlot::AerialPerspective).size(), 1U);
			EXPECT_NE(dynamic_cast< const Effects::Atmosphere::AerialPerspective * >(m_stack->occupants(EffectSlot::AerialPerspective).front().get()), nullptr);
			EXPECT_EQ(m_stack->selectedOccupant(EffectSlot::AerialPerspective), m_stack->occupants(EffectSlot::AerialPerspective).front());
			EXPECT_TRUE(m_stack->occupants(EffectSlot::Clouds).empty());
			EXPECT_EQ(traces.count(Severity::Info, Tag, AerialFiled), 1U);
			EXPECT_EQ(traces.entries().size(), 1U);
		}
	}
}
