#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Graphics/PostProcessStack.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Scenes/CloudSet.hpp"
#include "Scenes/LightSet.hpp"
#include "Support/EffectDoubles.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Support/TraceCapture.hpp"

/*
 * The scene's post-process stack over effect doubles of a started window-less renderer: the filing rules and their
 * refusals, the selections and the lighting lane, the per-frame decision (readiness, the 120-frame wait and its
 * stand-in, concept gates, the scene-effects bypass), the creation, resizing and destruction of the occupants, the
 * chain's requirements and the frame diagnostics.
 */

namespace Ovl::Graphics
{
	namespace
	{
		using Base::Severity;
		using Tests::EffectAnswers;
		using Tests::EffectDouble;
		using Conditions = PostProcessStack::RunConditions;

		constexpr auto Tag{PostProcessStack::TracerTag};
		constexpr Conditions Nothing{};
		constexpr Conditions Everything{.rayTracing = true, .lightSet = true, .clouds = true};

		class PostProcessStackTest : public Tests::Offscreen::RendererTest
		{
			protected:

				PostProcessStackTest () noexcept : RendererTest{4, 4} { }

				void
				SetUp () override
				{
					RendererTest::SetUp();

					if ( this->HasFatalFailure() )
					{
						return;
					}

					const auto mainTarget = this->renderer().mainRenderTarget();
					ASSERT_NE(mainTarget, nullptr) << "the window-less renderer composes into its swap chain";
					m_width = mainTarget->width();
					m_height = mainTarget->height();
					ASSERT_GT(m_width, 0U);

					m_stack = std::make_unique< PostProcessStack >();
				}

				void
				TearDown () override
				{
					m_stack.reset();
					RendererTest::TearDown();
				}

				[[nodiscard]]
				std::shared_ptr< EffectDouble >
				effect (EffectSlot slot, const char * label, const EffectAnswers & answers = {})
				{
					return Tests::makeEffect(this->renderer(), slot, label, answers);
				}

				/** @brief Files an effect made for the slot, enabled or not. */
				std::shared_ptr< EffectDouble >
				filed (EffectSlot slot, const char * label, bool enabled = true, const EffectAnswers & answers = {})
				{
					auto made = this->effect(slot, label, answers);
					made->enable(enabled);
					m_stack->addEffect(made);

					return made;
				}

				/** @brief As many frames of the renderer's decision under these conditions. */
				void
				frames (uint32_t count, const Conditions & conditions = Nothing)
				{
					for ( uint32_t frame = 0; frame < count; ++frame )
					{
						m_stack->syncSlotSelection(this->renderer(), conditions);
					}
				}

				/** @brief The messages the stack traced. */
				[[nodiscard]]
				size_t
				stackMessages () const
				{
					return static_cast< size_t >(std::ranges::count_if(m_traces.entries(), [] (const auto & entry) { return entry.tag == Tag; }));
				}

				[[nodiscard]]
				std::string
				runningLabel (EffectSlot slot) const
				{
					const auto running = m_stack->effectiveOccupant(slot);

					return running != nullptr ? running->label() : "none";
				}

				Tests::TraceCapture m_traces;
				std::unique_ptr< PostProcessStack > m_stack;
				uint32_t m_width{0};
				uint32_t m_height{0};
		};

		TEST_F(PostProcessStackTest, ANewStackIsAnEmptyControllableWithEveryGateOnAndTheBuiltDiagnostics)
		{
			EXPECT_EQ(m_stack->consoleName(), "PostProcess");
			EXPECT_TRUE(m_stack->commands().empty());
			EXPECT_TRUE(m_stack->orderedEffects().empty());
			EXPECT_FALSE(m_stack->lightingLane().has_value());
			EXPECT_FALSE(m_stack->isSceneEffectsBypassed());
			EXPECT_EQ(m_stack->cameraToneMapping(), nullptr);
			EXPECT_EQ(m_stack->cameraDepthOfField(), nullptr);

			for ( uint32_t slot = 0; slot < EffectSlotCount; ++slot )
			{
				EXPECT_TRUE(m_stack->isConceptEnabled(static_cast< EffectSlot >(slot))) << slot;
				EXPECT_EQ(m_stack->selectedOccupant(static_cast< EffectSlot >(slot)), nullptr) << slot;
				EXPECT_EQ(m_stack->effectiveOccupant(static_cast< EffectSlot >(slot)), nullptr) << slot;
			}

			const auto diagnostics = m_stack->frameDiagnostics();
			EXPECT_EQ(diagnostics.renderedFrame, 0U);
			EXPECT_EQ(diagnostics.preExposure, 1.0F);
			EXPECT_FALSE(diagnostics.toneMapper);
			EXPECT_EQ(diagnostics.meteredLuminance, 0.0F);
		}

		TEST_F(PostProcessStackTest, EffectsOfTheCameraOrOfNoChainSlotAreRefusedWithTheirMessage)
		{
			struct Case
			{
				EffectSlot slot;
				const char * label;
				std::string message;
			};

			const std::string cameraTail{"' slot belongs to the active camera: declare it on the camera (enableDepthOfField(), enableHDR(), ...), never on the stack !"};
			const std::vector< Case > cases{
				{EffectSlot::ToneMapping, "ToneMapping", "The 'ToneMapping" + cameraTail},
				{EffectSlot::DepthOfField, "DepthOfField", "The 'DepthOfField" + cameraTail},
				{EffectSlot::MotionBlur, "MotionBlur", "The 'MotionBlur" + cameraTail},
				{EffectSlot::Glare, "VeilingGlare", "The 'Glare" + cameraTail},
				{EffectSlot::Internal, "GIDenoiser", "The effect 'GIDenoiser' declares EffectSlot::Internal: it is a component owned by an effect, it does not belong to a chain !"},
				{static_cast< EffectSlot >(19), "Stray", "The effect 'Stray' declares the slot value 19, which is not a slot of the chain !"}
			};

			for ( const auto & test : cases )
			{
				m_traces.clear();
				const auto refused = this->effect(test.slot, test.label);

				m_stack->addEffect(refused);

				EXPECT_EQ(m_traces.count(Severity::Error, Tag, test.message), 1U) << test.label;
				EXPECT_EQ(refused->ownerStack(), nullptr) << test.label;
				EXPECT_TRUE(m_stack->orderedEffects().empty()) << test.label;
				EXPECT_TRUE(m_stack->occupants(test.slot).empty()) << test.label;
			}

			/* An empty pointer is ignored without a word. */
			m_traces.clear();
			m_stack->addEffect(nullptr);
			EXPECT_EQ(this->stackMessages(), 0U);
		}

		TEST_F(PostProcessStackTest, FilingOnceTheEnabledNewcomerTakesTheSelectionAndADisabledOneLeavesIt)
		{
			const auto first = this->filed(EffectSlot::Fog, "AtmosphericFog");
			EXPECT_EQ(first->ownerStack(), m_stack.get());
			EXPECT_EQ(m_stack->selectedOccupant(EffectSlot::Fog), first);

			/* The same object again: filed once, no message. */
			m_stack->addEffect(first);
			EXPECT_EQ(m_stack->occupants(EffectSlot::Fog).size(), 1U);
			EXPECT_EQ(m_stack->orderedEffects().size(), 1U);

			const auto second = this->filed(EffectSlot::Fog, "VolumetricScattering");
			EXPECT_FALSE(first->isEnabled()) << "the enabled newcomer disables its sibling";
			EXPECT_TRUE(second->isEnabled());
			EXPECT_EQ(m_stack->selectedOccupant(EffectSlot::Fog), second);

			const auto third = this->filed(EffectSlot::Fog, "Haze", false);
			EXPECT_EQ(m_stack->selectedOccupant(EffectSlot::Fog), second) << "a disabled effect is filed without changing the selection";
			EXPECT_TRUE(second->isEnabled());
			EXPECT_EQ(m_stack->occupants(EffectSlot::Fog).size(), 3U);

			/* Filing an enabled effect switches a concept that was off back on. */
			m_stack->selectNoOccupant(EffectSlot::Stars);
			ASSERT_FALSE(m_stack->isConceptEnabled(EffectSlot::Stars));
			this->filed(EffectSlot::Stars, "StarField");
			EXPECT_TRUE(m_stack->isConceptEnabled(EffectSlot::Stars));

			EXPECT_EQ(this->stackMessages(), 0U);
		}

		TEST_F(PostProcessStackTest, TheChainListsEveryOccupantInSlotOrderThenInsertionOrder)
		{
			const auto taa = this->filed(EffectSlot::TemporalAA, "TAA");
			const auto customA = this->filed(EffectSlot::Custom, "CustomA");
			const auto ssao = this->filed(EffectSlot::AmbientOcclusion, "SSAO", false);
			const auto customB = this->filed(EffectSlot::Custom, "CustomB", false);
			const auto post = this->filed(EffectSlot::PostToneMapping, "Grade");
			const auto contact = this->filed(EffectSlot::ContactShadows, "SSContactShadows");

			const std::vector< std::shared_ptr< IndirectPostProcessEffect > > expected{contact, ssao, customA, customB, taa, post};
			EXPECT_EQ(m_stack->orderedEffects(), expected);

			m_stack->removeEffect(customA);
			const std::vector< std::shared_ptr< IndirectPostProcessEffect > > afterRemoval{contact, ssao, customB, taa, post};
			EXPECT_EQ(m_stack->orderedEffects(), afterRemoval);
		}

		TEST_F(PostProcessStackTest, ASlotTakesAtMost127OccupantsAndTheLastStaysSelectable)
		{
			/* The labels outlive the effects, which keep a pointer to them. */
			std::deque< std::string > labels;
			std::vector< std::shared_ptr< EffectDouble > > filedEffects;

			for ( size_t index = 0; index < 127; ++index )
			{
				labels.push_back("Fog" + std::to_string(index));
				filedEffects.push_back(this->filed(EffectSlot::Fog, labels.back().c_str(), false));
			}

			ASSERT_EQ(m_stack->occupants(EffectSlot::Fog).size(), 127U);
			EXPECT_EQ(this->stackMessages(), 0U);

			ASSERT_TRUE(m_stack->selectOccupant(EffectSlot::Fog, "Fog126"));
			EXPECT_EQ(m_stack->selectedOccupant(EffectSlot::Fog), filedEffects.back()) << "index 126 does not wrap";

			this->frames(1);
			EXPECT_EQ(m_stack->effectiveOccupant(EffectSlot::Fog), filedEffects.back());

			const auto refused = this->filed(EffectSlot::Fog, "Fog127");
			EXPECT_EQ(m_traces.count(Severity::Error, Tag, "The 'Fog' slot already holds 127 effects: the effect 'Fog127' is refused !"), 1U);
			EXPECT_EQ(refused->ownerStack(), nullptr);
			EXPECT_EQ(m_stack->occupants(EffectSlot::Fog).size(), 127U);
			EXPECT_EQ(m_stack->selectedOccupant(EffectSlot::Fog), filedEffects.back()) << "the refused newcomer takes no selection";
			EXPECT_TRUE(filedEffects.back()->isEnabled()) << "nor disables the running occupant";
		}

		TEST_F(PostProcessStackTest, RemovingAnOccupantFixesTheSelectionByItsPlace)
		{
			struct Case
			{
				const char * removed;
				const char * selectedAfter;
			};

			const std::array< Case, 3 > cases{{
				{"SSR", "none"},
				{"Before", "SSR"},
				{"After", "SSR"}
			}};

			for ( const auto & test : cases )
			{
				m_stack->clearEffects();
				const std::array< std::shared_ptr< EffectDouble >, 3 > effects{
					this->filed(EffectSlot::Reflections, "Before", false),
					this->filed(EffectSlot::Reflections, "SSR", false),
					this->filed(EffectSlot::Reflections, "After", false)
				};
				ASSERT_TRUE(m_stack->selectOccupant(EffectSlot::Reflections, "SSR"));

				const auto & removed = *std::ranges::find_if(effects, [&test] (const auto & made) { return std::string{made->label()} == test.removed; });
				m_stack->removeEffect(removed);

				const auto selected = m_stack->selectedOccupant(EffectSlot::Reflections);
				EXPECT_EQ(selected != nullptr ? std::string{selected->label()} : "none", test.selectedAfter) << test.removed;
				EXPECT_EQ(removed->ownerStack(), nullptr) << test.removed;
				EXPECT_EQ(m_stack->occupants(EffectSlot::Reflections).size(), 2U) << test.removed;
				EXPECT_EQ(m_stack->orderedEffects().size(), 2U) << test.removed;

				/* Unfiled, it no longer reaches its former siblings. */
				removed->enable(true);
				EXPECT_EQ(m_stack->enabledEffect(EffectSlot::Reflections), nullptr) << test.removed;

				/* Removing it again, or an effect never filed, changes nothing. */
				m_stack->removeEffect(removed);
				m_stack->removeEffect(this->effect(EffectSlot::Reflections, "Stranger"));
				EXPECT_EQ(m_stack->occupants(EffectSlot::Reflections).size(), 2U) << test.removed;
			}
		}

		/* A frame in flight may still read an unfiled effect: whoever drops it last must not release its GPU objects
		 * before the renderer's deferred destructor says those frames are done. */
		TEST_F(PostProcessStackTest, AnUnfiledCreatedEffectOutlivesItsLastHolderUntilTheFramesInFlightAreDone)
		{
			struct Case
			{
				const char * path;
				void (* unfile) (PostProcessStack & stack, const std::shared_ptr< IndirectPostProcessEffect > & effect);
				bool created;
			};

			const std::array< Case, 3 > cases{{
				{"removeEffect", [] (PostProcessStack & stack, const std::shared_ptr< IndirectPostProcessEffect > & effect) { stack.removeEffect(effect); }, true},
				{"clearEffects", [] (PostProcessStack & stack, const std::shared_ptr< IndirectPostProcessEffect > & /*effect*/) { stack.clearEffects(); }, true},
				{"removeEffect, never created", [] (PostProcessStack & stack, const std::shared_ptr< IndirectPostProcessEffect > & effect) { stack.removeEffect(effect); }, false}
			}};

			auto & destructor = this->renderer().deferredDestructor();

			for ( const auto & test : cases )
			{
				auto effect = this->filed(EffectSlot::AmbientOcclusion, "SSAO", test.created);
				this->frames(1);
				ASSERT_EQ(effect->isCreated(), test.created) << test.path;

				const std::weak_ptr< EffectDouble > watched{effect};
				test.unfile(*m_stack, effect);
				EXPECT_EQ(effect->ownerStack(), nullptr) << test.path;
				effect.reset();

				if ( !test.created )
				{
					EXPECT_TRUE(watched.expired()) << test.path << ": nothing to wait for";

					continue;
				}

				ASSERT_FALSE(watched.expired()) << test.path << ": released under the frames in flight";
				EXPECT_EQ(watched.lock()->destroyCalls, 0U) << test.path;

				for ( uint32_t tick = 0; tick <= destructor.frameDelay() && !watched.expired(); ++tick )
				{
					destructor.tick();
				}

				EXPECT_TRUE(watched.expired()) << test.path << ": still held after the deferred destructor's delay";
			}
		}

		TEST_F(PostProcessStackTest, EnablingAnOccupantDisablesItsSiblingsExceptInTheCustomSlot)
		{
			struct Case
			{
				EffectSlot slot;
				bool siblingStaysEnabled;
			};

			for ( const auto & test : {Case{EffectSlot::Fog, false}, Case{EffectSlot::LensFlare, false}, Case{EffectSlot::Custom, true}} )
			{
				m_stack->clearEffects();
				const auto first = this->filed(test.slot, "First");
				const auto second = this->filed(test.slot, "Second");
				first->enable(true);

				EXPECT_TRUE(first->isEnabled()) << to_cstring(test.slot);
				EXPECT_EQ(second->isEnabled(), test.siblingStaysEnabled) << to_cstring(test.slot);
			}

			/* Disabling touches nobody else. */
			m_stack->clearEffects();
			const auto kept = this->filed(EffectSlot::Fog, "Kept");
			const auto other = this->filed(EffectSlot::Fog, "Other", false);
			other->enable(false);
			EXPECT_TRUE(kept->isEnabled());
		}

		TEST_F(PostProcessStackTest, SelectionIsByExactLabelAndSelectingNothingSwitchesTheConceptOff)
		{
			const auto ssao = this->filed(EffectSlot::AmbientOcclusion, "SSAO");
			const auto rtao = this->filed(EffectSlot::AmbientOcclusion, "RTAO", false, {.rayTracing = true});

			EXPECT_FALSE(m_stack->selectOccupant(EffectSlot::AmbientOcclusion, "rtao")) << "case-sensitive";
			EXPECT_FALSE(m_stack->selectOccupant(EffectSlot::AmbientOcclusion, "RTA"));
			EXPECT_FALSE(m_stack->selectOccupant(EffectSlot::Internal, "RTAO"));
			EXPECT_FALSE(m_stack->selectOccupant(EffectSlot::Fog, "RTAO")) << "an empty slot";
			EXPECT_EQ(m_stack->selectedOccupant(EffectSlot::AmbientOcclusion), ssao);

			ASSERT_TRUE(m_stack->selectOccupant(EffectSlot::AmbientOcclusion, "RTAO"));
			EXPECT_EQ(m_stack->selectedOccupant(EffectSlot::AmbientOcclusion), rtao);

			/* Concept off: the next frame runs nothing there. */
			this->frames(1, Everything);
			ASSERT_EQ(this->runningLabel(EffectSlot::AmbientOcclusion), "RTAO");
			m_stack->selectNoOccupant(EffectSlot::AmbientOcclusion);
			EXPECT_FALSE(m_stack->isConceptEnabled(EffectSlot::AmbientOcclusion));
			EXPECT_EQ(this->runningLabel(EffectSlot::AmbientOcclusion), "RTAO") << "applied on the next frame";

			this->frames(1, Everything);
			EXPECT_EQ(this->runningLabel(EffectSlot::AmbientOcclusion), "none");
			EXPECT_EQ(m_stack->enabledEffect(EffectSlot::AmbientOcclusion), nullptr);
			EXPECT_TRUE(rtao->isCreated()) << "a disabled occupant keeps its GPU objects";

			/* Selecting again switches the concept back on, and the created occupant runs without a new creation. */
			ASSERT_TRUE(m_stack->selectOccupant(EffectSlot::AmbientOcclusion, "RTAO"));
			EXPECT_TRUE(m_stack->isConceptEnabled(EffectSlot::AmbientOcclusion));
			this->frames(1, Everything);
			EXPECT_EQ(this->runningLabel(EffectSlot::AmbientOcclusion), "RTAO");
			EXPECT_EQ(rtao->createCalls, 1U);
			EXPECT_EQ(ssao->createCalls, 0U) << "only what runs is created";
		}

		TEST_F(PostProcessStackTest, TheLightingLaneSelectsTheFirstOccupantOfItsKindWhereTheConceptIsOn)
		{
			const auto ssContact = this->filed(EffectSlot::ContactShadows, "SSContactShadows", false);
			const auto rtContact = this->filed(EffectSlot::ContactShadows, "RTContactShadows", false, {.rayTracing = true});
			const auto ssgi = this->filed(EffectSlot::IndirectDiffuse, "SSGI", false);
			const auto rtr = this->filed(EffectSlot::Reflections, "RTR", false, {.rayTracing = true});
			const auto ssr = this->filed(EffectSlot::Reflections, "SSR", false);
			const auto ssao = this->filed(EffectSlot::AmbientOcclusion, "SSAO", false);
			m_stack->setConceptEnabled(EffectSlot::AmbientOcclusion, false);

			struct Case
			{
				LightingLane lane;
				std::array< const char *, 4 > selected;
			};

			const std::array< Case, 2 > cases{{
				{LightingLane::ScreenSpace, {"SSContactShadows", "SSGI", "SSR", "none"}},
				{LightingLane::RayTracing, {"RTContactShadows", "none", "RTR", "none"}}
			}};

			for ( const auto & test : cases )
			{
				EXPECT_TRUE(m_stack->isLightingLaneResident(test.lane));
				ASSERT_TRUE(m_stack->selectLightingLane(test.lane)) << to_cstring(test.lane);
				EXPECT_EQ(m_stack->lightingLane(), test.lane);

				for ( size_t slot = 1; slot <= 4; ++slot )
				{
					const auto selected = m_stack->selectedOccupant(static_cast< EffectSlot >(slot));
					EXPECT_EQ(selected != nullptr ? std::string{selected->label()} : "none", test.selected[slot - 1]) << to_cstring(test.lane) << ", slot " << slot;
				}
			}

			EXPECT_FALSE(m_stack->isConceptEnabled(EffectSlot::AmbientOcclusion)) << "a lane switch leaves a concept off";

			m_stack->selectNoLightingLane();
			EXPECT_FALSE(m_stack->lightingLane().has_value());

			for ( size_t slot = 1; slot <= 4; ++slot )
			{
				EXPECT_EQ(m_stack->selectedOccupant(static_cast< EffectSlot >(slot)), nullptr) << slot;
			}

			EXPECT_TRUE(m_stack->isConceptEnabled(EffectSlot::Reflections));
			EXPECT_FALSE(m_stack->isConceptEnabled(EffectSlot::AmbientOcclusion));
		}

		TEST_F(PostProcessStackTest, ALaneWithoutAResidentOccupantIsRefusedAndChangesNothing)
		{
			const auto ssao = this->filed(EffectSlot::AmbientOcclusion, "SSAO");
			ASSERT_TRUE(m_stack->selectLightingLane(LightingLane::ScreenSpace));

			/* A ray-traced effect outside the lighting family does not make the lane resident. */
			this->filed(EffectSlot::Fog, "RTFog", true, {.rayTracing = true});

			EXPECT_FALSE(m_stack->isLightingLaneResident(LightingLane::RayTracing));
			EXPECT_FALSE(m_stack->selectLightingLane(LightingLane::RayTracing));
			EXPECT_EQ(m_stack->lightingLane(), LightingLane::ScreenSpace);
			EXPECT_EQ(m_stack->selectedOccupant(EffectSlot::AmbientOcclusion), ssao);
		}

		TEST_F(PostProcessStackTest, AnOccupantRunsOnlyWhenItHasNotFailedAndWhatItRequiresIsThere)
		{
			struct Case
			{
				const char * name;
				EffectAnswers answers;
				bool failed;
				Conditions conditions;
				bool runs;
			};

			const std::vector< Case > cases{
				{"plain", {}, false, Nothing, true},
				{"failed", {}, true, Everything, false},
				{"ray tracing missing", {.rayTracing = true}, false, {.lightSet = true, .clouds = true}, false},
				{"ray tracing ready", {.rayTracing = true}, false, {.rayTracing = true}, true},
				{"no sun", {.lightSet = true}, false, {.rayTracing = true, .clouds = true}, false},
				{"a sun", {.lightSet = true}, false, {.lightSet = true}, true},
				{"no cloud", {.cloudVolumes = true}, false, {.rayTracing = true, .lightSet = true}, false},
				{"clouds", {.cloudVolumes = true}, false, {.clouds = true}, true},
				{"all of them, one missing", {.rayTracing = true, .lightSet = true, .cloudVolumes = true}, false, {.rayTracing = true, .lightSet = true}, false}
			};

			for ( const auto & test : cases )
			{
				const auto candidate = this->effect(EffectSlot::Fog, "Candidate", test.answers);
				candidate->setFailed(test.failed);

				EXPECT_EQ(PostProcessStack::canOccupantRun(*candidate, test.conditions), test.runs) << test.name;
			}

			/* lavapipe has no ray tracing; an empty light set has no sun; an empty cloud set no volume. */
			const Scenes::LightSet lights;
			const Scenes::CloudSet clouds;

			for ( const auto & conditions : {PostProcessStack::runConditions(this->renderer(), nullptr, nullptr), PostProcessStack::runConditions(this->renderer(), &lights, &clouds)} )
			{
				EXPECT_FALSE(conditions.rayTracing);
				EXPECT_FALSE(conditions.lightSet);
				EXPECT_FALSE(conditions.clouds);
			}

			EXPECT_TRUE(PostProcessStack::canOccupantRun(*this->effect(EffectSlot::Fog, "Plain"), this->renderer(), nullptr, nullptr));
			EXPECT_FALSE(PostProcessStack::canOccupantRun(*this->effect(EffectSlot::Fog, "Sunlit", {.lightSet = true}), this->renderer(), &lights, &clouds));
		}

		TEST_F(PostProcessStackTest, ASelectedOccupantThatCannotRunHoldsItsSlot120FramesThenTheFirstSiblingThatCanStandsIn)
		{
			const auto rtr = this->filed(EffectSlot::Reflections, "RTR", true, {.rayTracing = true});
			const auto sunlit = this->filed(EffectSlot::Reflections, "SunlitSSR", false, {.lightSet = true});
			const auto ssr = this->filed(EffectSlot::Reflections, "SSR", false);
			ASSERT_EQ(m_stack->selectedOccupant(EffectSlot::Reflections), rtr);

			/* Ray tracing not ready: the slot stays as it was for 120 frames. */
			this->frames(120);
			EXPECT_EQ(this->runningLabel(EffectSlot::Reflections), "none");
			EXPECT_TRUE(rtr->isEnabled());
			EXPECT_EQ(rtr->createCalls + sunlit->createCalls + ssr->createCalls, 0U);

			/* The 121st: the first sibling that can run (the one needing a sun cannot). */
			this->frames(1);
			EXPECT_EQ(this->runningLabel(EffectSlot::Reflections), "SSR");
			EXPECT_TRUE(ssr->isEnabled());
			EXPECT_TRUE(ssr->isCreated());
			EXPECT_FALSE(rtr->isEnabled());
			EXPECT_EQ(m_stack->selectedOccupant(EffectSlot::Reflections), rtr) << "the selection stays";

			/* The stand-in is chosen afresh each frame: a sibling earlier in the list takes over once it can run. */
			this->frames(1, {.lightSet = true});
			EXPECT_EQ(this->runningLabel(EffectSlot::Reflections), "SunlitSSR");
			EXPECT_FALSE(ssr->isEnabled());

			/* Ray tracing ready: the selected occupant runs on the next frame. */
			this->frames(1, Everything);
			EXPECT_EQ(this->runningLabel(EffectSlot::Reflections), "RTR");
			EXPECT_TRUE(rtr->isEnabled());
			EXPECT_FALSE(sunlit->isEnabled());
			EXPECT_EQ(rtr->createCalls, 1U);

			/* Its counter went back to 0: losing ray tracing again holds the slot another 120 frames. */
			this->frames(120);
			EXPECT_EQ(this->runningLabel(EffectSlot::Reflections), "RTR");
			this->frames(1);
			EXPECT_EQ(this->runningLabel(EffectSlot::Reflections), "SSR");
			EXPECT_EQ(ssr->createCalls, 1U) << "switching back to a created occupant creates nothing";

			EXPECT_EQ(this->stackMessages(), 0U);
		}

		TEST_F(PostProcessStackTest, AFailedCreationKeepsThePreviousOccupantFallsBackAfterTheWaitAndIsRetriedAfterAResize)
		{
			const auto working = this->filed(EffectSlot::Fog, "AtmosphericFog");
			this->frames(1);
			ASSERT_EQ(this->runningLabel(EffectSlot::Fog), "AtmosphericFog");
			EXPECT_EQ(working->lastWidth, m_width) << "created at the main render target's size";
			EXPECT_EQ(working->lastHeight, m_height);

			const auto broken = this->filed(EffectSlot::Fog, "VolumetricScattering", false);
			broken->createResult = false;
			ASSERT_TRUE(m_stack->selectOccupant(EffectSlot::Fog, "VolumetricScattering"));

			/* The creation fails once: the previous occupant keeps running. */
			this->frames(1);
			EXPECT_EQ(m_traces.count(Severity::Error, Tag, "Failed to materialize the 'VolumetricScattering' effect selected for the 'Fog' slot !"), 1U);
			EXPECT_TRUE(broken->hasFailed());
			EXPECT_FALSE(broken->isCreated());
			EXPECT_TRUE(working->isEnabled());
			EXPECT_EQ(this->runningLabel(EffectSlot::Fog), "AtmosphericFog");

			/* Not tried again while it is marked failed. */
			this->frames(125);
			EXPECT_EQ(broken->createCalls, 1U);
			EXPECT_EQ(this->runningLabel(EffectSlot::Fog), "AtmosphericFog");
			EXPECT_EQ(m_traces.count(Severity::Error, Tag, "Failed to materialize the 'VolumetricScattering' effect selected for the 'Fog' slot !"), 1U);

			/* A resize clears the mark: the next frame creates it again, and it runs. */
			broken->createResult = true;
			ASSERT_TRUE(m_stack->resizeAll(m_width, m_height));
			EXPECT_FALSE(broken->hasFailed());
			this->frames(1);
			EXPECT_EQ(broken->createCalls, 2U);
			EXPECT_EQ(this->runningLabel(EffectSlot::Fog), "VolumetricScattering");
			EXPECT_FALSE(working->isEnabled());
		}

		/* A camera effect that cannot be created is tried again every frame, but told once until a creation succeeds (and
		 * once again when it fails after that); what failed holds nothing. */
		TEST_F(PostProcessStackTest, ACameraEffectFailingEveryFrameIsToldOnceUntilACreationSucceeds)
		{
			const auto target = this->renderer().mainRenderTarget();
			ASSERT_NE(target, nullptr);

			constexpr auto Failure{"Failed to materialize the camera depth of field effect !"};
			const auto camera = this->effect(EffectSlot::DepthOfField, "DepthOfFieldEffect");
			bool traced = false;

			/* Whether each frame's creation succeeded, and the errors told after it. */
			const std::vector< std::pair< bool, size_t > > frames{{false, 1}, {false, 1}, {false, 1}, {true, 1}, {false, 2}, {false, 2}};

			for ( size_t frame = 0; frame < frames.size(); ++frame )
			{
				const auto & [succeeds, told] = frames[frame];
				camera->createResult = succeeds;

				EXPECT_EQ(PostProcessStack::materializeCameraEffect(*camera, *target, Failure, traced), succeeds) << "frame " << frame;
				EXPECT_EQ(camera->isCreated(), succeeds) << "frame " << frame;
				EXPECT_EQ(camera->holding, succeeds) << "frame " << frame;
				EXPECT_EQ(m_traces.count(Severity::Error, Tag, Failure), told) << "frame " << frame;
				EXPECT_EQ(camera->lastWidth, target->extent().width);
				EXPECT_EQ(camera->lastHeight, target->extent().height);

				/* A created one would be the camera's until it stops wanting it: retired here, so that the next frame makes one again. */
				camera->destroy();
				camera->setCreated(false);
			}

			EXPECT_EQ(camera->createCalls, frames.size()) << "tried again every frame";
		}

		TEST_F(PostProcessStackTest, TheBypassSilencesTheSceneEffectsAndItsEndBringsBackTheSelectionsAndTheCustomOnes)
		{
			const auto fog = this->filed(EffectSlot::Fog, "AtmosphericFog");
			const auto glints = this->filed(EffectSlot::LightGlints, "LightGlints");
			const auto flare = this->filed(EffectSlot::LensFlare, "LensFlare");
			const auto grade = this->filed(EffectSlot::PostToneMapping, "Grade");
			const auto customOn = this->filed(EffectSlot::Custom, "CustomOn");
			const auto customOff = this->filed(EffectSlot::Custom, "CustomOff", false);
			this->frames(1);

			m_stack->setSceneEffectsBypassed(true);
			this->frames(1);

			for ( const auto & silenced : {fog, glints} )
			{
				EXPECT_FALSE(silenced->isEnabled()) << silenced->label();
				EXPECT_EQ(this->runningLabel(silenced->slot()), "none") << silenced->label();
			}

			EXPECT_EQ(this->runningLabel(EffectSlot::LensFlare), "LensFlare");
			EXPECT_EQ(this->runningLabel(EffectSlot::PostToneMapping), "Grade");
			EXPECT_FALSE(customOn->isEnabled());

			/* One enabled during the bypass is stashed too. */
			customOff->enable(true);
			this->frames(1);
			EXPECT_FALSE(customOff->isEnabled());

			m_stack->setSceneEffectsBypassed(false);
			this->frames(1);

			EXPECT_EQ(this->runningLabel(EffectSlot::Fog), "AtmosphericFog");
			EXPECT_EQ(this->runningLabel(EffectSlot::LightGlints), "LightGlints");
			EXPECT_TRUE(fog->isEnabled());
			EXPECT_TRUE(customOn->isEnabled());
			EXPECT_TRUE(customOff->isEnabled());
			EXPECT_EQ(fog->createCalls, 1U) << "the bypass kept the GPU objects";

			/* The stash was emptied: a Custom occupant disabled afterwards stays so. */
			customOn->enable(false);
			this->frames(1);
			EXPECT_FALSE(customOn->isEnabled());
		}

		TEST_F(PostProcessStackTest, CustomOccupantsAllStayEnabledAndOnlyCreateAllCreatesThem)
		{
			const auto first = this->filed(EffectSlot::Custom, "First");
			const auto second = this->filed(EffectSlot::Custom, "Second");
			this->frames(3);

			EXPECT_TRUE(first->isEnabled());
			EXPECT_TRUE(second->isEnabled());
			EXPECT_FALSE(first->isCreated());
			EXPECT_FALSE(second->isCreated());
			EXPECT_EQ(m_stack->effectiveOccupant(EffectSlot::Custom), nullptr);
			EXPECT_EQ(m_stack->selectedOccupant(EffectSlot::Custom), nullptr) << "filing in Custom selects nothing";

			ASSERT_TRUE(m_stack->createAll(m_width, m_height));
			EXPECT_TRUE(first->isCreated());
			EXPECT_TRUE(second->isCreated());
		}

		TEST_F(PostProcessStackTest, CreateAllCreatesTheSelectedOccupantsDestroyingACreatedOneFirstAndReportsAFailure)
		{
			const auto running = this->filed(EffectSlot::AmbientOcclusion, "SSAO");
			const auto sibling = this->filed(EffectSlot::AmbientOcclusion, "RTAO", false);
			const auto broken = this->filed(EffectSlot::TemporalAA, "TAA");
			broken->createResult = false;
			const auto custom = this->filed(EffectSlot::Custom, "Custom", false);
			this->frames(1);
			ASSERT_TRUE(running->isCreated());
			m_traces.clear();

			EXPECT_FALSE(m_stack->createAll(32, 16));

			EXPECT_EQ(running->createCalls, 2U);
			EXPECT_EQ(running->destroyCalls, 1U) << "a created effect is destroyed before it is created again";
			EXPECT_EQ(running->leakedCreations, 0U);
			EXPECT_EQ(running->lastWidth, 32U);
			EXPECT_EQ(running->lastHeight, 16U);
			EXPECT_TRUE(running->isCreated());
			EXPECT_EQ(sibling->createCalls, 0U) << "an unselected occupant is not created";
			EXPECT_TRUE(custom->isCreated()) << "every Custom occupant is, enabled or not";

			EXPECT_TRUE(broken->hasFailed());
			EXPECT_FALSE(broken->isCreated());
			EXPECT_EQ(m_traces.count(Severity::Error, Tag, "Failed to create the 'TAA' effect of the post-process stack !"), 1U);

			/* The device is idle after the wait: validation has nothing to say and the frames go on. */
			this->frames(1);
			EXPECT_EQ(this->runningLabel(EffectSlot::AmbientOcclusion), "SSAO");
		}

		TEST_F(PostProcessStackTest, ResizeAllResizesTheCreatedEffectsAndAFailureLeavesThatOneUncreatedAndFailed)
		{
			const auto resized = this->filed(EffectSlot::AmbientOcclusion, "SSAO");
			const auto broken = this->filed(EffectSlot::Fog, "Fog");
			const auto idle = this->filed(EffectSlot::Stars, "StarField", false);
			idle->setFailed(true);
			this->frames(1);
			ASSERT_TRUE(broken->isCreated());
			broken->createResult = false;
			m_traces.clear();

			EXPECT_FALSE(m_stack->resizeAll(20, 10));

			EXPECT_EQ(resized->resizeCalls, 1U);
			EXPECT_EQ(resized->lastWidth, 20U);
			EXPECT_EQ(resized->leakedCreations, 0U);
			EXPECT_TRUE(resized->isCreated());
			EXPECT_FALSE(broken->isCreated());
			EXPECT_TRUE(broken->hasFailed());
			EXPECT_EQ(m_traces.count(Severity::Error, Tag, "Failed to resize the 'Fog' effect of the post-process stack !"), 1U);
			EXPECT_EQ(idle->resizeCalls, 0U) << "an effect that was not created is not resized";
			EXPECT_FALSE(idle->hasFailed()) << "but its failed mark is cleared";
		}

		TEST_F(PostProcessStackTest, DestroyAllAndTheDestructorReleaseTheCreatedEffectsAndTheDestructorUnfilesThem)
		{
			const auto created = this->filed(EffectSlot::AmbientOcclusion, "SSAO");
			const auto uncreated = this->filed(EffectSlot::Fog, "Fog", false);
			this->frames(1);
			ASSERT_TRUE(created->isCreated());

			m_stack->destroyAll();
			EXPECT_FALSE(created->isCreated());
			EXPECT_EQ(created->destroyCalls, 1U);
			EXPECT_EQ(uncreated->destroyCalls, 0U);

			/* Created again by the next frame, then released with the stack. */
			this->frames(1);
			ASSERT_TRUE(created->isCreated());
			m_stack.reset();
			EXPECT_FALSE(created->isCreated());
			EXPECT_EQ(created->destroyCalls, 2U);
			EXPECT_EQ(created->ownerStack(), nullptr);
			EXPECT_EQ(uncreated->ownerStack(), nullptr);
		}

		TEST_F(PostProcessStackTest, ASizeNotedOnAnotherThreadIsAppliedAtTheNextFrameOnly)
		{
			const auto effect = this->filed(EffectSlot::AmbientOcclusion, "SSAO");
			this->frames(1);
			ASSERT_TRUE(effect->isCreated());

			std::thread notifier{[this] {
				m_stack->requestResize(0, 99);
				m_stack->requestResize(64, 24);
				m_stack->requestResize(48, 30);
			}};
			notifier.join();

			EXPECT_EQ(effect->resizeCalls, 0U) << "nothing is resized on the notifying thread";
			EXPECT_EQ(effect->lastWidth, m_width);

			this->frames(1);
			EXPECT_EQ(effect->resizeCalls, 1U);
			EXPECT_EQ(effect->lastWidth, 48U) << "the last size noted wins; a zero side is ignored";
			EXPECT_EQ(effect->lastHeight, 30U);
			EXPECT_EQ(effect->leakedCreations, 0U);

			this->frames(1);
			EXPECT_EQ(effect->resizeCalls, 1U) << "applied once";
			EXPECT_TRUE(m_stack->applyPendingResize()) << "nothing pending";
		}

		TEST_F(PostProcessStackTest, TheRequirementsAreTheChainsUnionAndTheJitterAndProvidersOnlyTheEnabledOnes)
		{
			using Query = bool (PostProcessStack::*) () const noexcept;

			struct Case
			{
				const char * name;
				EffectAnswers answers;
				Query query;
				bool disabledCounts;
			};

			const std::vector< Case > cases{
				{"depth", {.depth = true}, &PostProcessStack::requiresDepth, true},
				{"HDR", {.hdr = true}, &PostProcessStack::requiresHDR, true},
				{"normals", {.normals = true}, &PostProcessStack::requiresNormals, true},
				{"material properties", {.materialProperties = true}, &PostProcessStack::requiresMaterialProperties, true},
				{"albedo", {.albedo = true}, &PostProcessStack::requiresAlbedo, true},
				{"velocity", {.velocity = true}, &PostProcessStack::requiresVelocity, true},
				{"light set", {.lightSet = true}, &PostProcessStack::requiresLightSet, true},
				{"jitter", {.jitter = true}, &PostProcessStack::requiresJitter, false},
				{"reflections", {.reflections = true}, &PostProcessStack::hasEnabledReflectionProvider, false},
				{"indirect diffuse", {.indirectDiffuse = true}, &PostProcessStack::hasEnabledIndirectDiffuseProvider, false}
			};

			for ( const auto & test : cases )
			{
				m_stack->clearEffects();
				EXPECT_FALSE((m_stack.get()->*test.query)()) << test.name << " of an empty chain";

				/* One effect answering none, one answering this requirement, disabled. */
				this->filed(EffectSlot::Fog, "Plain");
				const auto asking = this->filed(EffectSlot::Fog, "Asking", false, test.answers);
				EXPECT_EQ((m_stack.get()->*test.query)(), test.disabledCounts) << test.name << ", disabled";

				asking->enable(true);
				EXPECT_TRUE((m_stack.get()->*test.query)()) << test.name << ", enabled";
			}
		}

		TEST_F(PostProcessStackTest, PreTranslucencyEffectsAreTheEnabledContactShadowsAndIndirectDiffuseOccupants)
		{
			struct Case
			{
				EffectSlot slot;
				bool preTranslucency;
			};

			for ( const auto & test : {Case{EffectSlot::ContactShadows, true}, Case{EffectSlot::IndirectDiffuse, true}, Case{EffectSlot::Reflections, false}, Case{EffectSlot::AmbientOcclusion, false}, Case{EffectSlot::Fog, false}} )
			{
				m_stack->clearEffects();
				const auto occupant = this->filed(test.slot, "Occupant", false);
				EXPECT_FALSE(m_stack->hasEnabledPreTranslucencyEffect()) << to_cstring(test.slot);
				occupant->enable(true);
				EXPECT_EQ(m_stack->hasEnabledPreTranslucencyEffect(), test.preTranslucency) << to_cstring(test.slot);
			}
		}

		TEST_F(PostProcessStackTest, TheIndirectDiffuseProvisionOtherThreadsReadFollowsTheFramesAndTheFiling)
		{
			const auto ssgi = this->filed(EffectSlot::IndirectDiffuse, "SSGI", true, {.indirectDiffuse = true});
			EXPECT_TRUE(m_stack->isIndirectDiffuseProvided()) << "published when filed";

			m_stack->selectNoOccupant(EffectSlot::IndirectDiffuse);
			EXPECT_TRUE(m_stack->isIndirectDiffuseProvided()) << "until the next frame applies the choice";
			this->frames(1);
			EXPECT_FALSE(m_stack->isIndirectDiffuseProvided());

			ASSERT_TRUE(m_stack->selectOccupant(EffectSlot::IndirectDiffuse, "SSGI"));
			this->frames(1);
			EXPECT_TRUE(m_stack->isIndirectDiffuseProvided());

			m_stack->removeEffect(ssgi);
			EXPECT_FALSE(m_stack->isIndirectDiffuseProvided());
		}

		TEST_F(PostProcessStackTest, ClearEffectsEmptiesTheSlotsAndResetsTheSelectionsGatesAndLane)
		{
			const auto ssao = this->filed(EffectSlot::AmbientOcclusion, "SSAO");
			const auto fog = this->filed(EffectSlot::Fog, "Fog");
			ASSERT_TRUE(m_stack->selectLightingLane(LightingLane::ScreenSpace));
			m_stack->selectNoOccupant(EffectSlot::Fog);
			m_stack->setSceneEffectsBypassed(true);
			m_stack->directEffects().push_back(nullptr);

			m_stack->clearEffects();

			EXPECT_TRUE(m_stack->orderedEffects().empty());
			EXPECT_TRUE(m_stack->directEffects().empty());
			EXPECT_EQ(ssao->ownerStack(), nullptr);
			EXPECT_EQ(fog->ownerStack(), nullptr);
			EXPECT_FALSE(m_stack->lightingLane().has_value());
			EXPECT_TRUE(m_stack->isConceptEnabled(EffectSlot::Fog));
			EXPECT_TRUE(m_stack->isSceneEffectsBypassed()) << "the bypass flag stays";

			/* A slot refilled starts from no selection. */
			this->filed(EffectSlot::AmbientOcclusion, "Other", false);
			EXPECT_EQ(m_stack->selectedOccupant(EffectSlot::AmbientOcclusion), nullptr);
		}

		TEST_F(PostProcessStackTest, TheLastPublishedFrameDiagnosticsAreReadBackWhole)
		{
			FrameDiagnostics published;
			published.meteredLuminance = 180.5F;
			published.meteredSensitivity = 400.0F;
			published.meteredShutterSpeed = 1.0F / 125.0F;
			published.rejected = 3;
			published.toneMapper = true;
			published.preExposure = 0.25F;
			published.preExposureOverridden = true;
			published.autoMetering = true;
			published.renderedFrame = 1234;
			published.sparseProjection = true;

			/* Published by the rendering thread, read by the console's. */
			std::thread renderingThread{[&] { m_stack->publishFrameDiagnostics(published); }};
			renderingThread.join();

			const auto read = m_stack->frameDiagnostics();
			EXPECT_EQ(read.meteredLuminance, 180.5F);
			EXPECT_EQ(read.meteredSensitivity, 400.0F);
			EXPECT_EQ(read.meteredShutterSpeed, 1.0F / 125.0F);
			EXPECT_EQ(read.rejected, 3U);
			EXPECT_TRUE(read.toneMapper);
			EXPECT_EQ(read.preExposure, 0.25F);
			EXPECT_TRUE(read.preExposureOverridden);
			EXPECT_TRUE(read.autoMetering);
			EXPECT_EQ(read.renderedFrame, 1234U);
			EXPECT_TRUE(read.sparseProjection);
		}
	}
}
