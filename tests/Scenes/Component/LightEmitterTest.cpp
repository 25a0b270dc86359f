/*
 * Exercises the behaviour the light types share: refusal of non-finite values, marking and
 * publishing of the record, emission steps, shadow options and connection to a shadow map. Setters
 * change the light's own state and raise its revision; publishStateForRendering() copies that
 * state into one of three slots, and the rendering getters and writeUniformBlock() read a slot.
 * Tests that look at a record therefore publish before they read, and compare revisions to see
 * whether a setter marked anything. Log messages are caught by a TraceCapture, and a small output
 * device stands in for the shadow map.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Component/LightBlocksGLSL.hpp"
#include "Scenes/Component/LightTesting.hpp"
#include "Scenes/Component/LineLight.hpp"
#include "Scenes/Component/PointLight.hpp"
#include "Scenes/Component/SpotLight.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Base::Severity;
		using Vector3 = Base::Math::Vector< 3, float >;
		using Emission = AbstractLightEmitter::Emission;

		// A NaN is unequal even to itself, so a test cannot look for one with EXPECT_EQ; the cases
		// below compare the state before and after instead.
		constexpr float NaN{std::numeric_limits< float >::quiet_NaN()};
		constexpr float Infinity{std::numeric_limits< float >::infinity()};

		std::string
		refusal (const std::string & component, const std::string & setter)
		{
			// Must match the logged message character for character, since the traces are counted
			// by their full text.
			return "Component '" + component + "': " + setter + "() refused a non-finite value (NaN or infinity), the previous one is kept.";
		}

		float
		publishedIntensity (AbstractLightEmitter & light, uint32_t slot)
		{
			// Publishes into the slot before reading it, so calling this changes what the slot
			// holds. The offset comes from the PointLight block, which makes it valid for point
			// lights only.
			return Tests::floatAt(Tests::reflectedLightBlocks().at("PointLight"), Tests::publishedBlock(light, slot), "intensity");
		}

		/* A non-finite value is refused with the component's own text, under its type, and changes nothing the record holds. */
		TEST(LightEmitter, NonFiniteValuesAreRefusedWithTheExactText)
		{
			struct RefusalCase
			{
				const char * setter;
				std::function< std::shared_ptr< AbstractLightEmitter > () > make;
				// Receives the base type; a case for a setter of a derived class casts down, so
				// its make must build that same class or the cast is undefined behaviour.
				std::function< void (AbstractLightEmitter &) > call;
			};

			const auto directional = [] { return Tests::makeLight< DirectionalLight >("Lamp"); };
			const auto point = [] { return Tests::makeLight< PointLight >("Lamp", 256U); };
			const auto spot = [] { return Tests::makeLight< SpotLight >("Lamp", 256U); };
			const auto line = [] { return Tests::makeLight< LineLight >("Lamp"); };

			const std::vector< RefusalCase > cases{
				{"setColor", point, [] (auto & light) { light.setColor(0.5F, 0.5F, 0.5F, NaN); }},
				{"setColor", line, [] (auto & light) { light.setColor(Infinity, 0.5F, 0.5F); }},
				{"setIntensity", spot, [] (auto & light) { light.setIntensity(-Infinity); }},
				{"setColorProjectionBoost", point, [] (auto & light) { light.setColorProjectionBoost(NaN); }},
				{"setIlluminance", directional, [] (auto & light) { static_cast< DirectionalLight & >(light).setIlluminance(Infinity); }},
				{"setPCFRadius", directional, [] (auto & light) { light.setPCFRadius(NaN); }},
				{"setShadowBias", point, [] (auto & light) { light.setShadowBias(Infinity); }},
				{"setPCFRadius", spot, [] (auto & light) { light.setPCFRadius(-Infinity); }},
				{"setLuminousPower", point, [] (auto & light) { static_cast< PointLight & >(light).setLuminousPower(NaN); }},
				{"setRadius", point, [] (auto & light) { static_cast< PointLight & >(light).setRadius(Infinity); }},
				{"setRadius", spot, [] (auto & light) { static_cast< SpotLight & >(light).setRadius(NaN); }},
				{"setConeAngles", spot, [] (auto & light) { static_cast< SpotLight & >(light).setConeAngles(10.0F, NaN); }},
				{"setPolyline", line, [] (auto & light) {
					// One infinite coordinate in the last point must refuse the whole polyline,
					// including the two finite points before it.
					const std::vector< Vector3 > points{{0.0F, 0.0F, 0.0F}, {2.0F, 0.0F, 0.0F}, {2.0F, Infinity, 0.0F}};
					static_cast< LineLight & >(light).setPolyline(points);
				}},
				{"setLuminance", line, [] (auto & light) { static_cast< LineLight & >(light).setLuminance(NaN); }},
				{"setLuminousFluxPerMetre", line, [] (auto & light) { static_cast< LineLight & >(light).setLuminousFluxPerMetre(Infinity); }},
				{"setTubeRadius", line, [] (auto & light) { static_cast< LineLight & >(light).setTubeRadius(NaN); }},
				{"setRadius", line, [] (auto & light) { static_cast< LineLight & >(light).setRadius(-Infinity); }}};

			for ( const auto & refusalCase : cases )
			{
				const auto light = refusalCase.make();
				SCOPED_TRACE(std::string{light->getComponentType()} + "::" + refusalCase.setter);

				// Slot 0 takes the state before the call. Reading slot 0 again afterwards could
				// hide a value changed without a mark, because an unmarked slot keeps its old
				// copy; that is why the final comparison uses slot 1.
				const auto before = Tests::publishedBlock(*light, 0);
				const auto revision = light->uniformRevision();
				const auto color = light->color();
				const auto intensity = light->intensity();

				// Starts after the light is built and published, so that only messages from the
				// refused call are counted.
				const Tests::TraceCapture traces;
				refusalCase.call(*light);

				EXPECT_EQ(traces.count(Severity::Error, light->getComponentType(), refusal("Lamp", refusalCase.setter)), 1U);
				// Together with the count above, this proves the refusal logs its one message and
				// nothing else.
				EXPECT_EQ(traces.entries().size(), 1U);
				// An unchanged revision means the refused call did not mark the record.
				EXPECT_EQ(light->uniformRevision(), revision);
				EXPECT_EQ(light->color(), color);
				EXPECT_EQ(light->intensity(), intensity);
				/* A fresh slot takes the record as it stands: unchanged. */
				EXPECT_EQ(Tests::publishedBlock(*light, 1), before);
			}
		}

		/* A slot keeps the record it took until the light is marked again; each slot takes its own copy. */
		TEST(LightEmitter, SlotsTakeTheRecordOnlyWhenItWasMarked)
		{
			auto light = Tests::makeLight< PointLight >("Bulb");
			// A slot that was not published yet reports the light as inactive, although the light
			// itself is on.
			EXPECT_FALSE(light->isActiveForRendering(0));

			light->setIntensity(10.0F);
			EXPECT_EQ(publishedIntensity(*light, 0), 10.0F);
			EXPECT_TRUE(light->isActiveForRendering(0));

			light->setIntensity(20.0F);
			/* Slot 0 is not published again: it still holds 10 while slot 1 takes 20. */
			std::vector< std::byte > slot0(light->uniformBlockBytes());
			// Reads the slot without publishing, unlike publishedIntensity(), which would replace
			// the 10 with 20.
			ASSERT_TRUE(light->writeUniformBlock(0, slot0));
			EXPECT_EQ(Tests::floatAt(Tests::reflectedLightBlocks().at("PointLight"), slot0, "intensity"), 10.0F);
			EXPECT_EQ(publishedIntensity(*light, 1), 20.0F);
			// Slot 1 taking the 20 did not use up the change for slot 0: each slot still picks it
			// up at its own next publication.
			EXPECT_EQ(publishedIntensity(*light, 0), 20.0F);
		}

		/* Off, a light's setters do not mark its record: the slots learn the light went dark, then see the change once it is on. */
		TEST(LightEmitter, DisabledLightMarksNothingUntilEnabled)
		{
			auto light = Tests::makeLight< PointLight >("Bulb");
			light->setIntensity(10.0F);
			light->publishStateForRendering(0);

			const auto revision = light->uniformRevision();
			// Switching off has to mark the record, otherwise the slots would go on showing the
			// light as active.
			light->enable(false);
			EXPECT_EQ(light->uniformRevision(), revision + 1) << "switching off marks the record too";
			light->publishStateForRendering(0);
			EXPECT_FALSE(light->isActiveForRendering(0));

			// From here to the explicit update request, no call may raise the revision while the
			// light is off.
			light->setIntensity(30.0F);
			light->setColor(1.0F, 0.0F, 0.0F);
			light->setRadius(4.0F);
			light->setColorProjectionBoost(2.0F);
			light->requestVideoMemoryUpdate();
			EXPECT_EQ(light->uniformRevision(), revision + 1);
			EXPECT_EQ(light->intensity(), 30.0F) << "the value is kept, only the mark waits";

			// Publishing a light that is off leaves the slot's previous record in place, so the
			// old 10 is read and not the 30 already stored in the light.
			EXPECT_EQ(publishedIntensity(*light, 0), 10.0F);
			EXPECT_FALSE(light->isActiveForRendering(0));

			light->toggle();
			EXPECT_TRUE(light->isEnabled());
			// Switching on lets the pending change through: the 30 set while the light was off
			// arrives without calling the setter again.
			EXPECT_EQ(publishedIntensity(*light, 0), 30.0F);
			EXPECT_TRUE(light->isActiveForRendering(0));
		}

		/* The colour projection boost is a record member: setting it marks the record, and a negative boost is 0. */
		TEST(LightEmitter, ColorProjectionBoostMarksTheRecord)
		{
			const auto & block = Tests::reflectedLightBlocks().at("SpotLight");
			auto light = Tests::makeLight< SpotLight >("Spot");
			light->publishStateForRendering(0);

			const auto revision = light->uniformRevision();
			light->setColorProjectionBoost(4.5F);
			// Exactly one mark for one call; a setter that forgot it would leave the old boost in
			// the slots already published.
			EXPECT_EQ(light->uniformRevision(), revision + 1);
			EXPECT_EQ(Tests::floatAt(block, Tests::publishedBlock(*light, 0), "colorProjectionBoost"), 4.5F);

			light->setColorProjectionBoost(-3.0F);
			// The clamp is applied to the stored value, not just to the record, so the getter
			// shows 0 as well.
			EXPECT_EQ(light->colorProjectionBoost(), 0.0F);
			EXPECT_EQ(Tests::floatAt(block, Tests::publishedBlock(*light, 0), "colorProjectionBoost"), 0.0F);
		}

		/* The colour is kept unclamped; the record carries its chromaticity, black for a colour of no luminance, and the intensity stays. */
		TEST(LightEmitter, ColorGivesChromaticityAndKeepsIntensity)
		{
			struct ColorCase
			{
				std::array< float, 4 > color;
				// The colour divided by its luminance. For (2, 0, 0) the luminance is 0.2126 × 2 =
				// 0.4252, giving a red of about 4.70; the brightness of the input cancels out, so
				// (1, 0, 0) would give the same.
				std::array< double, 3 > chromaticity;
			};

			const std::vector< ColorCase > cases{
				{{1.0F, 1.0F, 1.0F, 1.0F}, {1.0, 1.0, 1.0}},
				{{2.0F, 0.0F, 0.0F, 0.5F}, Tests::chromaticityOf(2.0, 0.0, 0.0)},
				{{0.0F, 0.0F, 0.0F, 1.0F}, {0.0, 0.0, 0.0}},
				/* Y = 0.7152e-6, under the threshold. */
				{{0.0F, 0.000001F, 0.0F, 1.0F}, {0.0, 0.0, 0.0}}};

			const auto & block = Tests::reflectedLightBlocks().at("PointLight");

			for ( const auto & colorCase : cases )
			{
				auto light = Tests::makeLight< PointLight >("Bulb");
				// Set before the colour, so that a setColor() which altered the intensity would be
				// noticed.
				light->setIntensity(40.0F);
				light->setColor(colorCase.color[0], colorCase.color[1], colorCase.color[2], colorCase.color[3]);

				EXPECT_EQ(light->color(), (LightVec4{colorCase.color[0], colorCase.color[1], colorCase.color[2], colorCase.color[3]}));
				EXPECT_EQ(light->intensity(), 40.0F);

				const auto written = Tests::publishedBlock(*light);
				// Only the three colour channels are compared; the alpha given to setColor() is
				// checked through color() alone.
				for ( size_t channel = 0; channel < 3; ++channel )
				{
					// Chromaticities can exceed 1, so the tolerance grows with them: about 4.7e-5
					// for the red case.
					EXPECT_NEAR(Tests::floatAt(block, written, "color", channel), colorCase.chromaticity[channel], 1e-5 * std::max(1.0, colorCase.chromaticity[channel]));
				}
				EXPECT_EQ(Tests::floatAt(block, written, "intensity"), 40.0F);
			}
		}

		/* The step rule: a factor above 2 plus 1 % of the largest component, finite values only, something lit. */
		TEST(LightEmitter, EmissionSteppedRule)
		{
			struct StepCase
			{
				Emission previous;
				Emission current;
				bool stepped;
			};

			// The rule works in both directions. A channel falling from 1 to 0.4 steps because 1 >
			// 2 × 0.4 + 0.01 = 0.81, while a rise from 1 to 2 does not, as 2 is below 2 × 1 +
			// 0.02. The 1 % term keeps a faint channel from counting beside a strong one: with 100
			// as the largest component, a channel starting at 0 has to pass 1.
			const std::vector< StepCase > cases{
				{{1.0F, 1.0F, 1.0F}, {1.0F, 1.0F, 1.0F}, false},
				{{1.0F, 1.0F, 1.0F}, {2.0F, 1.0F, 1.0F}, false},
				/* 2.03 > 2 × 1 + 0.0203. */
				{{1.0F, 1.0F, 1.0F}, {2.03F, 1.0F, 1.0F}, true},
				{{1.0F, 1.0F, 1.0F}, {1.0F, 1.0F, 0.4F}, true},
				{{0.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F}, false},
				{{0.0F, 0.0F, 0.0F}, {0.001F, 0.0F, 0.0F}, true},
				/* Only magnitudes count. */
				{{-1.0F, 1.0F, 1.0F}, {1.0F, 1.0F, 1.0F}, false},
				/* A tiny channel beside a large one: within 1 % of the largest. */
				{{100.0F, 0.0F, 0.0F}, {100.0F, 0.9F, 0.0F}, false},
				{{100.0F, 0.0F, 0.0F}, {100.0F, 1.1F, 0.0F}, true},
				{{1.0F, 1.0F, 1.0F}, {NaN, 5.0F, 5.0F}, false},
				{{Infinity, 1.0F, 1.0F}, {1.0F, 1.0F, 1.0F}, false}};

			for ( const auto & stepCase : cases )
			{
				// A static function of two emissions, so the rule is tested without a light or a
				// publication.
				EXPECT_EQ(AbstractLightEmitter::emissionStepped(stepCase.previous, stepCase.current), stepCase.stepped)
					<< "(" << stepCase.previous[0] << ", " << stepCase.previous[1] << ", " << stepCase.previous[2] << ") -> ("
					<< stepCase.current[0] << ", " << stepCase.current[1] << ", " << stepCase.current[2] << ")";
			}
		}

		/* The light's own steps: none at the first, a tripled intensity is one, going dark is one, staying dark is none. */
		TEST(LightEmitter, TakeEmissionStepComparesWithThePreviousStep)
		{
			auto light = Tests::makeLight< SpotLight >("Spot");
			light->setIntensity(10.0F);

			// The first call has nothing to compare with and only stores the emission; the second
			// finds it unchanged.
			EXPECT_FALSE(light->takeEmissionStep());
			EXPECT_FALSE(light->takeEmissionStep());

			light->setIntensity(30.0F);
			// 30 > 2 × 10 + 0.3, so this is a step. The call also stores the new emission as the
			// reference, which is why repeating it returns false.
			EXPECT_TRUE(light->takeEmissionStep());
			EXPECT_FALSE(light->takeEmissionStep());

			/* White to pure blue: the blue chromaticity grows 13.85 times. */
			light->setColor(0.0F, 0.0F, 1.0F);
			EXPECT_TRUE(light->takeEmissionStep());

			light->enable(false);
			// A light that is off counts as emitting nothing, so the step is seen although colour
			// and intensity are still stored. The next call compares dark with dark.
			EXPECT_TRUE(light->takeEmissionStep());
			EXPECT_FALSE(light->takeEmissionStep());
		}

		/* Shadow options: casting needs a shadow map; a cascaded map cannot be rendered once, with the light's warning. */
		TEST(LightEmitter, ShadowOptionsFollowTheShadowMap)
		{
			// No resolution is given, so this light has no shadow map.
			auto withoutMap = Tests::makeLight< PointLight >("Bulb");
			EXPECT_FALSE(withoutMap->enableShadowCasting(true));
			EXPECT_FALSE(withoutMap->isShadowCastingEnabled());
			// Switching casting off succeeds even without a map; only switching it on needs one.
			EXPECT_TRUE(withoutMap->enableShadowCasting(false));

			auto withMap = Tests::makeLight< SpotLight >("Spot", 1024U);
			EXPECT_TRUE(withMap->enableShadowCasting(true));
			EXPECT_TRUE(withMap->isShadowCastingEnabled());
			EXPECT_TRUE(withMap->setShadowMapRenderedOnce(true));
			EXPECT_TRUE(withMap->isShadowMapRenderedOnce());

			// The arguments after the resolution ask for three cascades, which makes the map
			// follow the view.
			auto cascaded = Tests::makeLight< DirectionalLight >("Sun", 2048U, 3U, 0.5F, 2.0F);
			const Tests::TraceCapture traces;
			EXPECT_FALSE(cascaded->setShadowMapRenderedOnce(true));
			EXPECT_FALSE(cascaded->isShadowMapRenderedOnce());
			// Logged under the tag LightEmitter, not under the component type as the refusals of
			// non-finite values are. The spaces before the colon and the exclamation mark are part
			// of the text.
			EXPECT_EQ(traces.count(Severity::Warning, "LightEmitter", "The shadow map of light 'Sun' follows the view (cascaded) : it cannot be rendered once !"), 1U);
			/* Every frame is always allowed. */
			EXPECT_TRUE(cascaded->setShadowMapRenderedOnce(false));
		}

		/* Setters on one thread and publications on another share the light's state lock: the last publication holds the last values. */
		TEST(LightEmitter, SettersAndPublicationsOnTwoThreads)
		{
			auto light = Tests::makeLight< SpotLight >("Spot", 256U);
			constexpr int Rounds{500};

			// Atomic because one thread writes it while the other polls it; a plain bool would be
			// a data race.
			std::atomic_bool settersDone{false};
			// Captures the light and the flag by reference, so the thread must be joined before
			// either goes out of scope.
			std::thread logics{[&light, &settersDone] {
				/* Publishes for as long as the setters run, so that the two threads overlap. */
				for ( uint32_t round = 0; !settersDone.load(); ++round )
				{
					// The modulo walks through the slots 0, 1, 2 and keeps the index in range,
					// since publishing past the last slot aborts.
					light->publishStateForRendering(round % AbstractLightEmitter::SlotCount);
					// The result does not matter here; the call is made so that it competes with
					// the setters for the same state.
					static_cast< void >(light->takeEmissionStep());
				}
			}};

			for ( int round = 0; round < Rounds; ++round )
			{
				const auto value = static_cast< float >(round);
				light->setIntensity(value);
				light->setRadius(value);
				// The outer angle rises from 20° to 24.99° and so stays above the inner 10°.
				light->setConeAngles(10.0F, 20.0F + value * 0.01F);
				light->move(Base::Math::CartesianFrame< float >{Vector3{value, 0.0F, 0.0F}});
			}

			settersDone.store(true);
			logics.join();
			// The thread's last publication may have gone to another slot or come before the final
			// setters, so slot 0 is published once more after the join.
			light->publishStateForRendering(0);

			// The last round is 499, a whole number that a float holds exactly, so equality is the
			// right check. A smaller value would mean a lost update.
			EXPECT_EQ(Tests::floatAt(Tests::reflectedLightBlocks().at("SpotLight"), Tests::publishedBlock(*light, 0), "intensity"), static_cast< float >(Rounds - 1));
			EXPECT_EQ(light->radiusForRendering(0), static_cast< float >(Rounds - 1));
			EXPECT_EQ(light->positionForRendering(0)[0], static_cast< float >(Rounds - 1));
		}

		/* Publishing past the three render-state slots is a contract violation. */
		TEST(LightEmitterDeathTest, PublishingPastTheSlotsAborts)
		{
			auto light = Tests::makeLight< LineLight >("Tube");

			// EXPECT_DEATH runs the call in a child process and matches the text against its error
			// output, so the light in this process is untouched. GoogleTest runs suites whose name
			// ends in DeathTest before the others, ahead of the test that starts a thread.
			EXPECT_DEATH(light->publishStateForRendering(AbstractLightEmitter::SlotCount), "three render-state slots");
			// Reading past the slots does not abort: it answers false.
			EXPECT_FALSE(light->isActiveForRendering(AbstractLightEmitter::SlotCount));
		}

		/* An output (a shadow map) that keeps the projection and the frame its source pushes. */
		class ShadowMapDouble final : public AVConsole::AbstractVirtualDevice
		{
			public:

				// Declared as a video output because a light is a video input, and a connection
				// runs from an input to an output.
				ShadowMapDouble ()
					: AbstractVirtualDevice{"ShadowMap", AVConsole::DeviceType::Video, AVConsole::ConnexionType::Output}
				{
				}

				[[nodiscard]]
				Base::Math::CartesianFrame< float > getWorldCoordinates () const noexcept override { return frame; }

				void
				updateVideoDeviceProperties (float fovOrNear, float distanceOrFar, bool isOrthographicProjection) noexcept override
				{
					// Stored in the light's own ShadowProjection type, so that the test can
					// compare it field by field with the expected one.
					projection = AbstractLightEmitter::ShadowProjection{fovOrNear, distanceOrFar, isOrthographicProjection};
				}

				void
				updateDeviceFromCoordinates (const Base::Math::CartesianFrame< float > & worldCoordinates, const Base::Math::Vector< 3, float > & /*worldVelocity*/) noexcept override
				{
					frame = worldCoordinates;
					++framePushes;
				}

				// Empty until a projection is pushed, which tells "nothing pushed" apart from a
				// projection whose values are 0.
				std::optional< AbstractLightEmitter::ShadowProjection > projection;
				Base::Math::CartesianFrame< float > frame;
				// Counts the pushes, so a frame sent twice is noticed even when both are equal.
				int framePushes{0};
		};

		/* Connected to its shadow map, a light pushes the map's projection (90° or twice the cone, to the reach or 5000 m) and its frame. */
		TEST(LightEmitter, ConnectedShadowMapTakesProjectionAndFrame)
		{
			struct ConnectionCase
			{
				const char * label;
				std::function< std::shared_ptr< AbstractLightEmitter > () > make;
				// Empty for a light that pushes no projection, as the line light does.
				std::optional< AbstractLightEmitter::ShadowProjection > projection;
			};

			// A spot passes its full opening, so an outer angle of 30° gives 60°. Directional
			// lights push an orthographic projection with a first value of 0: the far distance is
			// the coverage, 150, or 1 when the map is cascaded.
			const std::vector< ConnectionCase > cases{
				{"point, unbounded", [] { return Tests::makeLight< PointLight >("Bulb", 512U); }, AbstractLightEmitter::ShadowProjection{90.0F, 5000.0F, false}},
				{"point, reach 12", [] {
					auto light = Tests::makeLight< PointLight >("Bulb", 512U);
					light->setRadius(12.0F);
					return light;
				}, AbstractLightEmitter::ShadowProjection{90.0F, 12.0F, false}},
				{"spot of 30°, reach 40", [] {
					auto light = Tests::makeLight< SpotLight >("Spot", 512U);
					light->setConeAngles(10.0F, 30.0F);
					light->setRadius(40.0F);
					return light;
				}, AbstractLightEmitter::ShadowProjection{60.0F, 40.0F, false}},
				{"directional covering 150 m", [] { return Tests::makeLight< DirectionalLight >("Sun", 1024U, 150.0F); }, AbstractLightEmitter::ShadowProjection{0.0F, 150.0F, true}},
				{"directional, cascaded", [] { return Tests::makeLight< DirectionalLight >("Sun", 1024U, 4U, 0.5F, 2.0F); }, AbstractLightEmitter::ShadowProjection{0.0F, 1.0F, true}},
				{"line: no projection", [] { return Tests::makeLight< LineLight >("Tube"); }, std::nullopt}};

			for ( const auto & connectionCase : cases )
			{
				SCOPED_TRACE(connectionCase.label);
				const auto light = connectionCase.make();
				// Moved before it is connected, so the position can reach the map only through the
				// push made by connect().
				light->move(Base::Math::CartesianFrame< float >{Vector3{1.0F, 2.0F, 3.0F}});
				const auto map = std::make_shared< ShadowMapDouble >();

				EngineContext context{};
				ASSERT_EQ(light->connect(context, map), AVConsole::ConnexionResult::Success);

				// Fatal on a mismatch, so inside the branch below both projections are known to
				// exist and can be dereferenced.
				ASSERT_EQ(map->projection.has_value(), connectionCase.projection.has_value());
				if ( connectionCase.projection )
				{
					EXPECT_EQ(map->projection->fovOrNear, connectionCase.projection->fovOrNear);
					EXPECT_EQ(map->projection->distanceOrFar, connectionCase.projection->distanceOrFar);
					EXPECT_EQ(map->projection->isOrthographic, connectionCase.projection->isOrthographic);
				}
				// Connecting pushes the frame exactly once, also for the line light, which pushes
				// no projection.
				EXPECT_EQ(map->framePushes, 1);
				EXPECT_EQ(map->frame.position(), (Vector3{1.0F, 2.0F, 3.0F}));
			}
		}

		/* A light is an input video device: it feeds (its shadow map) and is fed by nothing. */
		TEST(LightEmitter, IsAnInputVideoDevice)
		{
			const std::vector< std::shared_ptr< AbstractLightEmitter > > lights{
				Tests::makeLight< DirectionalLight >("Sun"), Tests::makeLight< PointLight >("Bulb"), Tests::makeLight< SpotLight >("Spot"), Tests::makeLight< LineLight >("Tube")};

			for ( const auto & light : lights )
			{
				EXPECT_EQ(light->deviceType(), AVConsole::DeviceType::Video);
				EXPECT_EQ(light->connexionType(), AVConsole::ConnexionType::Input);
				EXPECT_EQ(light->videoType(), 5U);
				// Each concrete light must also answer to the class identifier of the common base.
				EXPECT_TRUE(light->is(AbstractLightEmitter::ClassUID));
			}

			/* Two lights cannot feed each other. */
			EngineContext context{};
			// The point light is connected to the spot light: both are inputs, so neither can
			// receive.
			EXPECT_EQ(lights[1]->connect(context, lights[2]), AVConsole::ConnexionResult::NotAllowed);
		}
	}
}
