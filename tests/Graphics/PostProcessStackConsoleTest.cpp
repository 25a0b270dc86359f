#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Graphics/PostProcessStack.hpp"
#include "Graphics/RenderableInstance/InstanceTesting.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/EffectDoubles.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Support/TraceCapture.hpp"

/*
 * The post-process stack's console object over effect doubles of a started window-less renderer, under a
 * "Core.SceneManagerService" of the test: the six commands as bound, the choices they record and refuse, what the next
 * frame makes of them, and the listing and the report read while another thread files effects and runs frames.
 */

namespace Ovl::Graphics
{
	namespace
	{
		using Base::Severity;
		using Console::CommandHint;
		using Console::ParameterType;
		using Strings = std::vector< std::string >;
		using Severities = std::vector< Severity >;

		constexpr PostProcessStack::RunConditions Everything{.rayTracing = true, .lightSet = true, .clouds = true};

		constexpr auto RayTracingReason{"The ray-traced lane is not resident this session: either this device cannot ray trace, or 'Core/Graphics/PostProcessing/LightingLane' was "
			"'ScreenSpace'/'None' at launch, in which case no acceleration structure was ever built. Set that key to 'Auto' and relaunch."};

		/** @brief One console line, the command's result and every output it answers. */
		struct Exchange
		{
			std::string line;
			bool success;
			Severities severities;
			Strings messages;
		};

		class PostProcessStackConsoleTest : public Tests::Offscreen::RendererTest
		{
			protected:

				PostProcessStackConsoleTest () noexcept : RendererTest{4, 4} { }

				void
				SetUp () override
				{
					RendererTest::SetUp();

					if ( this->HasFatalFailure() )
					{
						return;
					}

					m_stack = std::make_unique< PostProcessStack >();
					ASSERT_TRUE(m_manager.registerToObject(m_core));
				}

				void
				TearDown () override
				{
					m_stack.reset();
					RendererTest::TearDown();
				}

				/** @brief An effect made for the slot, filed enabled (so selected) or not. */
				std::shared_ptr< Tests::EffectDouble >
				filed (EffectSlot slot, const char * label, bool enabled = true, const Tests::EffectAnswers & answers = {})
				{
					auto made = Tests::makeEffect(this->renderer(), slot, label, answers);
					made->enable(enabled);
					m_stack->addEffect(made);

					return made;
				}

				/** @brief The stack attached under "Core.SceneManagerService". */
				void
				attach ()
				{
					ASSERT_TRUE(m_stack->registerToObject(m_manager));
				}

				/** @brief Runs "Core.SceneManagerService.PostProcess.<line>". */
				Tests::CommandReply
				run (const std::string & line)
				{
					return Tests::runCommand(m_core, "SceneManagerService.PostProcess." + line);
				}

				void
				expectExchanges (const std::vector< Exchange > & exchanges)
				{
					for ( const auto & exchange : exchanges )
					{
						const auto reply = this->run(exchange.line);
						EXPECT_EQ(reply.success, exchange.success) << exchange.line;
						EXPECT_EQ(reply.messages, exchange.messages) << exchange.line;
						EXPECT_EQ(reply.severities, exchange.severities) << exchange.line;
					}
				}

				/** @brief One frame's decision of the renderer, and its diagnostics published. */
				void
				frame (uint64_t number)
				{
					m_stack->syncSlotSelection(this->renderer(), Everything);

					FrameDiagnostics diagnostics;
					diagnostics.renderedFrame = number;
					m_stack->publishFrameDiagnostics(diagnostics);
				}

				Tests::TraceCapture m_traces;
				Tests::TestControllable m_core{"Core"};
				Tests::TestControllable m_manager{"SceneManagerService"};
				std::unique_ptr< PostProcessStack > m_stack;
		};
	}

	/* The six commands, their hints, descriptions and required parameters, bound at the first attachment only. */
	TEST_F(PostProcessStackConsoleTest, TheSixCommandsAreBoundOnceWithTheirHintsAndRequiredParameters)
	{
		struct Bound
		{
			const char * name;
			CommandHint hints;
			std::vector< std::pair< std::string, ParameterType > > parameters;
			const char * description;
		};

		const std::vector< Bound > expected{
			{"listEffects", CommandHint::ReadOnly, {}, "List every slot of the chain, its occupants, which one is selected and which one actually runs."},
			{"getStatus", CommandHint::ReadOnly, {}, "Report, per slot, what runs and whether it is what you selected; then the tone mapper metering and the overflow census of the last frame."},
			{"select", CommandHint::Idempotent, {{"slot", ParameterType::String}, {"effect", ParameterType::String}},
				"Select the occupant of a slot (applied on the next frame). A concept switched off is turned back on for the session."},
			{"disable", CommandHint::Idempotent, {{"slot", ParameterType::String}}, "Switch a whole concept off, for the session — a lane switch leaves it off."},
			{"bypassSceneEffects", CommandHint::Idempotent, {{"bypassed", ParameterType::Boolean}},
				"Switch every SCENE effect off or back on, keeping the camera's exposure and tone mapping — the no-effect A/B. Selections, concept gates and lane are kept."},
			{"setLightingMode", CommandHint::Idempotent, {{"mode", ParameterType::String}}, "Switch the whole lighting family to one lane, or off. A concept switched off stays off."},
		};

		EXPECT_TRUE(m_stack->commands().empty()) << "nothing is bound before the first attachment";

		this->attach();
		m_stack->unregisterFromParent();
		EXPECT_EQ(m_manager.children().count("PostProcess"), 0U);
		this->attach();

		const auto & commands = m_stack->commands();
		ASSERT_EQ(commands.size(), expected.size());

		for ( const auto & bound : expected )
		{
			const auto found = commands.find(bound.name);
			ASSERT_NE(found, commands.end()) << bound.name;
			const auto & command = found->second;
			EXPECT_EQ(command.hints, bound.hints) << bound.name;
			EXPECT_EQ(command.description, bound.description) << bound.name;
			ASSERT_EQ(command.parameters.size(), bound.parameters.size()) << bound.name;

			for ( size_t index = 0; index < bound.parameters.size(); ++index )
			{
				EXPECT_EQ(command.parameters[index].name(), bound.parameters[index].first) << bound.name;
				EXPECT_EQ(command.parameters[index].type(), bound.parameters[index].second) << bound.name;
				EXPECT_FALSE(command.parameters[index].isOptional()) << bound.name;
			}
		}

		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U) << "the second attachment bound nothing again";

		/* A missing argument is the console's refusal, one error. */
		const auto missing = this->run("select(Reflections)");
		EXPECT_FALSE(missing.success);
		EXPECT_EQ(missing.severities, Severities{Severity::Error});
	}

	/* The refusals change nothing; a selection, a concept switched off and the lanes are recorded for the next frame, which
	 * runs what was selected; a lane leaves a concept switched off as it is and tells each lighting slot it leaves empty. */
	TEST_F(PostProcessStackConsoleTest, TheChoicesAreRecordedForTheNextFrameAndTheRefusalsChangeNothing)
	{
		const Tests::EffectAnswers traced{.rayTracing = true};
		this->filed(EffectSlot::ContactShadows, "SSCS");
		this->filed(EffectSlot::IndirectDiffuse, "RTGI", true, traced);
		const auto ssr = this->filed(EffectSlot::Reflections, "SSR");
		const auto rtr = this->filed(EffectSlot::Reflections, "RTR", false, traced);
		this->filed(EffectSlot::AmbientOcclusion, "SSAO");
		this->attach();
		this->frame(1);
		ASSERT_EQ(m_stack->effectiveOccupant(EffectSlot::Reflections), ssr);

		const auto notASlot = [] (const char * slot) { return "'" + std::string{slot} + "' is not a chain slot !"; };
		const auto reflectionsOff = "The 'Reflections' concept stays OFF: it is switched off (setting or disable()); select(Reflections, <effect>) turns it back on.";

		this->expectExchanges({
			{"select(reflections, SSR)", false, {Severity::Error}, {notASlot("reflections")}},
			{"select(Internal, SSR)", false, {Severity::Error}, {notASlot("Internal")}},
			{"disable(Internal)", false, {Severity::Error}, {notASlot("Internal")}},
			{"select(Reflections, ssr)", false, {Severity::Error}, {"The 'Reflections' slot holds no occupant named 'ssr' !"}},
			{"select(Fog, SSR)", false, {Severity::Error}, {"The 'Fog' slot holds no occupant named 'SSR' !"}},
			{"setLightingMode(none)", false, {Severity::Error}, {"'none' is not a lighting mode. Expected 'ScreenSpace', 'RayTracing' or 'None'."}},
		});

		EXPECT_EQ(m_stack->selectedOccupant(EffectSlot::Reflections), ssr) << "a refusal changes nothing";
		EXPECT_FALSE(m_stack->lightingLane().has_value());

		this->expectExchanges({
			{"disable(Reflections)", true, {Severity::Success},
				{"The 'Reflections' concept is switched off (applied on the next frame). It stays off across lane switches; select(Reflections, <effect>) turns it back on."}},
			{"setLightingMode(ScreenSpace)", true, {Severity::Warning, Severity::Info, Severity::Success}, {
				"The 'IndirectDiffuse' slot has no occupant in the 'ScreenSpace' lane: it is now OFF.",
				reflectionsOff,
				"Lighting lane 'ScreenSpace' selected (applied on the next frame)."}},
		});

		/* Still off after the lane switch, and in the next frame. */
		this->frame(2);
		EXPECT_EQ(m_stack->effectiveOccupant(EffectSlot::Reflections), nullptr);
		EXPECT_FALSE(ssr->isEnabled());
		EXPECT_EQ(m_stack->lightingLane(), LightingLane::ScreenSpace);

		const auto status = this->run("getStatus()");
		EXPECT_TRUE(status.success);
		EXPECT_NE(std::ranges::find(status.messages, "Reflections: off  (concept switched off — a lane switch leaves it off; select(<slot>, <effect>) turns it back on)"), status.messages.end());

		/* A selection brings the concept back: the next frame runs the ray-traced occupant. */
		this->expectExchanges({
			{"select(Reflections, RTR)", true, {Severity::Success}, {"'RTR' selected for the 'Reflections' slot (applied on the next frame)."}},
			{"listEffects()", true, Severities(10, Severity::Info), {
				"[ContactShadows]", "  >* SSCS (ScreenSpace, created)",
				"[IndirectDiffuse]", "     RTGI (RayTracing, created)",
				"[Reflections]", "     SSR (ScreenSpace, created)", "  >  RTR (RayTracing, not created)",
				"[AmbientOcclusion]", "  >* SSAO (ScreenSpace, created)",
				"Legend: '>' selected by you, '*' running in the last frame."}},
		});
		EXPECT_TRUE(m_stack->isConceptEnabled(EffectSlot::Reflections));
		this->frame(3);
		EXPECT_EQ(m_stack->effectiveOccupant(EffectSlot::Reflections), rtr);
		EXPECT_TRUE(rtr->isCreated());

		/* The bypass: the same answer twice, then everything back as it was selected. */
		constexpr auto Bypassed{"Scene effects BYPASSED (applied on the next frame): lighting family, clouds, light shafts, fog, custom effects and TAA are off; the camera chain keeps running. Nothing selected was changed."};
		this->expectExchanges({
			{"bypassSceneEffects(1)", true, {Severity::Success}, {Bypassed}},
			{"bypassSceneEffects(1)", true, {Severity::Success}, {Bypassed}},
		});
		this->frame(4);
		EXPECT_EQ(m_stack->effectiveOccupant(EffectSlot::Reflections), nullptr);
		EXPECT_EQ(m_stack->selectedOccupant(EffectSlot::Reflections), rtr);

		this->expectExchanges({{"bypassSceneEffects(0)", true, {Severity::Success}, {"Scene effects running again (applied on the next frame), exactly as selected before the bypass."}}});
		this->frame(5);
		EXPECT_EQ(m_stack->effectiveOccupant(EffectSlot::Reflections), rtr);

		/* The family off, twice; then the traced lane, which leaves the two slots without a traced occupant off. */
		constexpr auto FamilyOff{"Lighting family switched OFF (applied on the next frame). The concepts keep their switches: the next lane selection brings back exactly those that were on."};
		this->expectExchanges({
			{"setLightingMode(None)", true, {Severity::Success}, {FamilyOff}},
			{"setLightingMode(None)", true, {Severity::Success}, {FamilyOff}},
			{"setLightingMode(RayTracing)", true, {Severity::Warning, Severity::Warning, Severity::Success}, {
				"The 'ContactShadows' slot has no occupant in the 'RayTracing' lane: it is now OFF.",
				"The 'AmbientOcclusion' slot has no occupant in the 'RayTracing' lane: it is now OFF.",
				"Lighting lane 'RayTracing' selected (applied on the next frame)."}},
		});
		EXPECT_EQ(m_stack->lightingLane(), LightingLane::RayTracing);
	}

	/* Without a traced occupant, the traced lane is refused with the reason and nothing changes. */
	TEST_F(PostProcessStackConsoleTest, TheTracedLaneIsRefusedWhenNoLightingOccupantServesIt)
	{
		const auto ssr = this->filed(EffectSlot::Reflections, "SSR");
		this->attach();
		ASSERT_TRUE(m_stack->selectLightingLane(LightingLane::ScreenSpace));

		this->expectExchanges({{"setLightingMode(RayTracing)", false, {Severity::Error},
			{"No lighting slot has an occupant in the 'RayTracing' lane, so nothing was changed. " + std::string{RayTracingReason}}}});

		EXPECT_EQ(m_stack->lightingLane(), LightingLane::ScreenSpace);
		EXPECT_EQ(m_stack->selectedOccupant(EffectSlot::Reflections), ssr);
	}

	/*
	 * The console reads while the rendering thread files and unfiles a scene effect, makes each frame's decision and
	 * publishes its diagnostics: every listing and report is whole (under ThreadSanitizer: without a race), and a
	 * selection made meanwhile is applied.
	 */
	TEST_F(PostProcessStackConsoleTest, TheListingAndTheReportReadAPublishedSnapshotWhileFramesChangeTheLists)
	{
		this->filed(EffectSlot::Fog, "Haze");
		this->filed(EffectSlot::Fog, "Mist", false);
		const auto stars = Tests::makeEffect(this->renderer(), EffectSlot::Stars, "Stars");
		this->attach();

		std::atomic_bool stop{false};
		std::thread renderingThread{[&] {
			for ( uint64_t number = 1; !stop.load(); ++number )
			{
				if ( number % 2 == 0 )
				{
					m_stack->addEffect(stars);
				}
				else
				{
					m_stack->removeEffect(stars);
				}

				this->frame(number);
			}
		}};

		for ( uint32_t round = 0; round < 100; ++round )
		{
			const auto listing = this->run("listEffects()");
			ASSERT_TRUE(listing.success);
			ASSERT_EQ(listing.messages.back(), "Legend: '>' selected by you, '*' running in the last frame.");
			ASSERT_EQ(listing.messages.front(), "[Fog]");

			const auto status = this->run("getStatus()");
			ASSERT_TRUE(status.success);
			ASSERT_GE(status.messages.size(), 4U);

			ASSERT_TRUE(this->run(round % 2 == 0 ? "select(Fog, Mist)" : "select(Fog, Haze)").success);
		}

		stop.store(true);
		renderingThread.join();

		this->frame(1000);
		EXPECT_STREQ(m_stack->effectiveOccupant(EffectSlot::Fog)->label(), "Haze");
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}
}
