/*
 * Exercises a scene's light set without a started renderer: what it stores, how it numbers its
 * changes and what it reports. Lights reach the set either as components built on the fixture's
 * node, through the scene's notifications, or by direct add() and remove() calls. The set files
 * them by type, raises its revision and notifies, and the fixture's journal records the
 * notifications for comparison. Revision and notification are separate measures: an ambient change
 * can notify while the revision stays still. A removed light waits in a retirement list, so tests
 * about lifetime must also drop their own references to it.
 */
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Component/LineLight.hpp"
#include "Scenes/Component/PointLight.hpp"
#include "Scenes/Component/SpotLight.hpp"
#include "Scenes/LightSet.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/SceneTesting.hpp"
#include "Vulkan/DeferredDestructor.hpp"

using namespace Ovl;
using Scenes::LightSet;
using Scenes::Component::DirectionalLight;
using Scenes::Component::LineLight;
using Scenes::Component::PointLight;
using Scenes::Component::SpotLight;
using Vector3 = Base::Math::Vector< 3, float >;
using Color = Base::PixelFactory::Color< float >;

namespace
{
	/* A scene whose nodes carry the lights: the scene's notification handling fills its light set. */
	class LightSetTest : public testing::Test
	{
		protected:

			void
			SetUp () override
			{
				m_journal.observe(&m_scene.lightSet());
			}

			void
			TearDown () override
			{
				// Detached while both objects still exist. Members are destroyed after this, in
				// reverse order of declaration, so the journal goes before the scene that owns the
				// light set.
				m_journal.forget(&m_scene.lightSet());
			}

			// Declared first so that it exists before the scene is made and outlives it.
			Tests::TraceCapture m_traces;
			// The name "Lit" is quoted in the trace texts that the initialization test compares
			// word for word.
			Scenes::Scene m_scene{Tests::makeScene("Lit", 100.0F)};
			// Initialized from the scene's root, so it has to stay declared after m_scene.
			std::shared_ptr< Scenes::Node > m_node{m_scene.root()->createChild("lamps")};
			Tests::NotificationJournal m_journal;
	};

	/** @brief The stream text of a value. */
	template< typename value_t >
	[[nodiscard]]
	std::string
	textOf (const value_t & value)
	{
		// Goes through the type's own stream operator, so an expected text built with it follows
		// the format of colours and vectors instead of spelling it out.
		std::ostringstream out;
		out << value;

		return out.str();
	}

	/** @brief Whether the set holds a light in its type set. */
	template< typename light_t >
	[[nodiscard]]
	bool
	holds (const LightSet & lightSet, const std::set< std::shared_ptr< light_t > > & typeSet, const std::shared_ptr< light_t > & light)
	{
		// The type set is passed by reference and its content is read only under this lock. The
		// mutex is not recursive: a caller that already holds it must not call this.
		const std::lock_guard< std::mutex > lock{lightSet.mutex()};

		return typeSet.contains(light);
	}
}

TEST_F(LightSetTest, LightComponentsEnterAndLeaveTheSetByType)
{
	auto & lights = m_scene.lightSet();

	const auto sun = m_node->componentBuilder< DirectionalLight >("Sun").build();
	const auto bulb = m_node->componentBuilder< PointLight >("Bulb").build();
	const auto spot = m_node->componentBuilder< SpotLight >("Spot").build();
	const auto tube = m_node->componentBuilder< LineLight >("Tube").build();
	ASSERT_NE(tube, nullptr);

	EXPECT_EQ(lights.lightCount(), 4U);
	EXPECT_TRUE(holds(lights, lights.directionalLights(), sun));
	EXPECT_TRUE(holds(lights, lights.pointLights(), bulb));
	EXPECT_TRUE(holds(lights, lights.spotLights(), spot));
	EXPECT_TRUE(holds(lights, lights.lineLights(), tube));
	EXPECT_EQ(lights.mainDirectionalLight(), sun);
	EXPECT_EQ(lights.revision(), 4U);
	// Codes come in the order the lights were built. The extra parentheses are needed because the
	// preprocessor would otherwise split the braced list at its commas.
	EXPECT_EQ(m_journal.codes(true), (std::vector< int32_t >{LightSet::DirectionalLightAdded, LightSet::PointLightAdded, LightSet::SpotLightAdded, LightSet::LineLightAdded}));

	/* A light on a grandchild comes through the root, which re-emits the tree's notifications. */
	const auto deep = m_node->createChild("deeper")->componentBuilder< PointLight >("Deep").build();
	EXPECT_TRUE(holds(lights, lights.pointLights(), deep));

	// Forgets the five additions so that only the two removals are compared below.
	m_journal.clear();
	ASSERT_TRUE(m_node->removeComponent("Spot"));
	ASSERT_TRUE(m_node->removeComponent("Sun"));

	EXPECT_FALSE(holds(lights, lights.spotLights(), spot));
	EXPECT_FALSE(holds(lights, lights.directionalLights(), sun));
	// Four lights, plus the deep one, minus the two removed.
	EXPECT_EQ(lights.lightCount(), 3U);
	EXPECT_EQ(m_journal.codes(true), (std::vector< int32_t >{LightSet::SpotLightRemoved, LightSet::DirectionalLightRemoved}));
	EXPECT_EQ(lights.retiredLightCount(), 2U);
	/* A removal leaves the main light; it is still alive in the retirement list. */
	EXPECT_EQ(lights.mainDirectionalLight(), sun);
}

TEST_F(LightSetTest, AddingALightTwiceKeepsOneEntryButCountsAndNotifiesTwice)
{
	auto & lights = m_scene.lightSet();
	// Made directly instead of with the node's builder, so that only the two explicit add() calls
	// reach the set.
	const auto bulb = std::make_shared< PointLight >("Bulb", *m_node);

	lights.add(m_scene, bulb);
	lights.add(m_scene, bulb);

	EXPECT_EQ(lights.lightCount(), 1U);
	EXPECT_EQ(lights.revision(), 2U);
	EXPECT_EQ(m_journal.codes(true), (std::vector< int32_t >{LightSet::PointLightAdded, LightSet::PointLightAdded}));
	EXPECT_FALSE(lights.isCreatedOnHardware());
}

TEST_F(LightSetTest, ARemovedLightIsReleasedAfterTheFramesInFlightAndOneMore)
{
	auto & lights = m_scene.lightSet();
	auto sun = std::make_shared< DirectionalLight >("Sun", *m_node);
	// Observes the light without owning it; a shared pointer here would keep it alive and the
	// expiry below could not happen.
	std::weak_ptr< DirectionalLight > watch{sun};
	lights.add(m_scene, sun);
	lights.remove(m_scene, sun);
	// Drops the test's own reference, leaving the light's life to the set's retirement list once
	// the journal is cleared.
	sun.reset();
	/* The journal keeps the payloads. */
	m_journal.clear();

	/* Two frames in flight: the third frame start after the removal releases it, not before. */
	constexpr uint32_t FramesInFlight{2};

	for ( uint32_t frame = 1; frame <= FramesInFlight; ++frame )
	{
		// Each call stands for one frame start, so the count of calls since the removal decides
		// the release.
		lights.destroyRetiredLights(m_scene, FramesInFlight);
		EXPECT_EQ(lights.retiredLightCount(), 1U) << "frame start " << frame;
		EXPECT_FALSE(watch.expired());
	}

	lights.destroyRetiredLights(m_scene, FramesInFlight);
	EXPECT_EQ(lights.retiredLightCount(), 0U);
	EXPECT_TRUE(watch.expired());

	/* The main light expired with it: the next directional light takes its place. */
	EXPECT_EQ(lights.mainDirectionalLight(), nullptr);
	const auto moon = std::make_shared< DirectionalLight >("Moon", *m_node);
	lights.add(m_scene, moon);
	EXPECT_EQ(lights.mainDirectionalLight(), moon);

	const auto star = std::make_shared< DirectionalLight >("Star", *m_node);
	lights.add(m_scene, star);
	// A second directional light does not displace a main light that is still alive.
	EXPECT_EQ(lights.mainDirectionalLight(), moon);
}

TEST_F(LightSetTest, RemoveAllLightsEmptiesTheSetsAndBlackensTheAmbientColour)
{
	auto & lights = m_scene.lightSet();
	// The local pointer keeps the sun alive through the clearing, which is why it can still be
	// returned as the main light at the end.
	const auto sun = m_node->componentBuilder< DirectionalLight >("Sun").build();
	m_node->componentBuilder< PointLight >("Bulb").build();
	// Puts one light in the retirement list beforehand, so the clearing has both a stored light
	// and a retired one to drop.
	ASSERT_TRUE(m_node->removeComponent("Bulb"));
	lights.setAmbientLightColor(Color{0.2F, 0.4F, 0.8F, 1.0F});
	lights.setAmbientLightIntensity(0.5F);
	// Read after all the preparation, so the difference measured below belongs to
	// removeAllLights() alone.
	const auto revision = lights.revision();

	Vulkan::DeferredDestructor deferredDestructor;
	lights.removeAllLights(deferredDestructor);

	EXPECT_EQ(lights.lightCount(), 0U);
	EXPECT_EQ(lights.retiredLightCount(), 0U);
	EXPECT_EQ(lights.ambientLightColor(), (Color{0.0F, 0.0F, 0.0F, 1.0F}));
	EXPECT_EQ(lights.ambientLightEmission(), (Vector3{0.0F, 0.0F, 0.0F}));
	// The intensity survives the clearing; the ambient light goes dark through its black colour
	// only.
	EXPECT_EQ(lights.ambientLightIntensity(), 0.5F);
	EXPECT_EQ(lights.mainDirectionalLight(), sun);
	// The whole clearing, lights and ambient colour together, counts as a single step.
	EXPECT_EQ(lights.revision(), revision + 1);
}

TEST_F(LightSetTest, AmbientChangesCountOnlyTheirSteps)
{
	auto & lights = m_scene.lightSet();
	EXPECT_EQ(lights.ambientLightIntensity(), 0.1F);
	EXPECT_EQ(lights.ambientLightColor(), (Color{0.0F, 0.0F, 0.0F, 1.0F}));

	/* Pure red has a luminance of 0.2126: its emission is (1 / 0.2126, 0, 0). */
	lights.setAmbientLightColor(Color{1.0F, 0.0F, 0.0F, 1.0F});
	const auto emission = lights.ambientLightEmission();
	// The colour is divided by its luminance, giving about 4.704 for red. The intensity, 0.1 at
	// this point, is not part of the emission.
	EXPECT_NEAR(emission[0], 1.0 / 0.2126, 1e-4);
	EXPECT_EQ(emission[1], 0.0F);
	EXPECT_EQ(emission[2], 0.0F);

	struct Case
	{
		const char * name;
		// Chooses the setter: true applies the color field and ignores intensity, false does the
		// reverse.
		bool colour;
		Color color;
		float intensity;
		// Expected rise of the revision for the row. Going from 0.1 to 0.105 is a ratio of 1.05
		// and gives 0; going on to 0.315 triples the intensity and gives 1.
		uint64_t revisionSteps;
	};

	/* Each row starts from the state the previous one left. */
	const std::vector< Case > cases{
		{"from black to red was a step", false, {}, 0.1F, 0},
		{"5 % brighter is no step", false, {}, 0.105F, 0},
		{"three times brighter is one", false, {}, 0.315F, 1},
		{"the same red again is none", true, {1.0F, 0.0F, 0.0F, 1.0F}, 0.0F, 0},
		{"red to green is one", true, {0.0F, 1.0F, 0.0F, 1.0F}, 0.0F, 1},
		{"a grey of any level is a step from green", true, {0.3F, 0.3F, 0.3F, 1.0F}, 0.0F, 1},
		{"a black colour is a step down", true, {0.0F, 0.0F, 0.0F, 1.0F}, 0.0F, 1},
	};

	/* The first step above. */
	EXPECT_EQ(lights.revision(), 1U);

	for ( const auto & [name, colour, color, intensity, revisionSteps] : cases )
	{
		// Taken anew for each row, since the revision keeps growing from one row to the next.
		const auto before = lights.revision();
		m_journal.clear();

		if ( colour )
		{
			lights.setAmbientLightColor(color);
		}
		else
		{
			lights.setAmbientLightIntensity(intensity);
		}

		EXPECT_EQ(lights.revision() - before, revisionSteps) << name;
		// Exactly one notification per setter call, even in the rows where the revision does not
		// move.
		EXPECT_EQ(m_journal.codes(true), (std::vector< int32_t >{LightSet::AmbientLightChanged})) << name;
		// The notification carries no value, so a listener has to read the ambient state from the
		// set.
		EXPECT_TRUE(m_journal.payloadOf(LightSet::AmbientLightChanged).empty()) << name;
	}
}

TEST_F(LightSetTest, EmissionStepsRaiseTheRevisionOncePerPublication)
{
	auto & lights = m_scene.lightSet();
	const auto bulb = m_node->componentBuilder< PointLight >("Bulb").build();
	const auto spot = m_node->componentBuilder< SpotLight >("Spot").build();
	ASSERT_NE(spot, nullptr);

	/* The first step of a light only records its emission. */
	auto revision = lights.revision();
	// Without this first call the tripled intensities below would merely be recorded as the
	// starting point, and no step would be seen.
	lights.takeEmissionSteps();
	EXPECT_EQ(lights.revision(), revision);

	bulb->setIntensity(bulb->intensity() * 3.0F);
	spot->setIntensity(spot->intensity() * 3.0F);
	lights.takeEmissionSteps();
	// Two lights changed, yet the revision rises by one: steps taken in the same call are merged.
	EXPECT_EQ(lights.revision(), revision + 1);

	/* Nothing changed since. */
	lights.takeEmissionSteps();
	EXPECT_EQ(lights.revision(), revision + 1);
}

TEST_F(LightSetTest, OnlyPointAndSpotLightsWithAPublishedSourceAreVisible)
{
	auto & lights = m_scene.lightSet();
	const auto sun = m_node->componentBuilder< DirectionalLight >("Sun").build();
	const auto bulb = m_node->componentBuilder< PointLight >("Bulb").build();
	const auto spot = m_node->componentBuilder< SpotLight >("Spot").build();

	sun->setVisibleSourceArea(4.0F);
	// The directional light has a source area and is published, so its type is the only reason
	// slot 0 shows nothing.
	sun->publishStateForRendering(0);
	EXPECT_FALSE(lights.hasVisibleSource(0));

	bulb->setVisibleSourceArea(0.25F);
	bulb->publishStateForRendering(1);
	EXPECT_TRUE(lights.hasVisibleSource(1));
	// Publishing is per slot: the bulb went to slot 1 only. This check must precede the spot's
	// publication into slot 2, and it proves that the spot alone turns that slot visible.
	EXPECT_FALSE(lights.hasVisibleSource(2));

	spot->setVisibleSourceArea(0.5F);
	spot->publishStateForRendering(2);
	EXPECT_TRUE(lights.hasVisibleSource(2));
	EXPECT_FALSE(lights.hasVisibleSource(3));
}

TEST_F(LightSetTest, InitializeSaysWhetherTheLightsLightAnythingAndFailsWithoutARenderer)
{
	auto & lights = m_scene.lightSet();

	// A disabled light set is not a failure: the call succeeds and only leaves a trace, at Info
	// while the set is empty.
	EXPECT_TRUE(lights.initialize(m_scene));
	EXPECT_EQ(m_traces.count(Base::Severity::Info, "LightSet", "Lighting is not enabled for scene 'Lit'."), 1U);

	m_node->componentBuilder< PointLight >("Bulb").build();
	m_node->componentBuilder< SpotLight >("Spot").build();
	EXPECT_TRUE(lights.initialize(m_scene));
	// The same situation becomes a warning once lights are present, with their number in the text.
	EXPECT_EQ(m_traces.count(Base::Severity::Warning, "LightSet", "Lighting is not enabled for scene 'Lit', yet 2 light(s) were added to it: they will light nothing ! Enable the light set (LightSet::enable()) before the scene is enabled. A scene definition enables it with its \"Lighting\" key (as in \"Lighting\": {\"Ambient\": {\"Intensity\": 100}})."), 1U);
	EXPECT_TRUE(lights.terminate(m_scene));

	/* Enabled over a renderer that never started, the set cannot make its buffers: it stays off the GPU, only records
	 * its lights, and has nothing to release. */
	lights.enable(true);
	EXPECT_FALSE(lights.initialize(m_scene));
	EXPECT_FALSE(lights.isCreatedOnHardware());
	EXPECT_EQ(m_traces.count(Base::Severity::Error, "LightSet", "Unable to create the directional light shared uniform buffer !"), 1U);
	EXPECT_EQ(lights.directionalLightBuffer(), nullptr);
	// Reports false when there was nothing on the GPU to release, whereas the disabled set above
	// reported true.
	EXPECT_FALSE(lights.terminate(m_scene));

	m_node->componentBuilder< LineLight >("Tube").build();
	// The two lights from before the failed initialization plus the tube, which is still recorded.
	EXPECT_EQ(lights.lightCount(), 3U);
}

TEST_F(LightSetTest, TheTextListsTheAmbientLightThenEachTypeButLineLights)
{
	auto & lights = m_scene.lightSet();
	EXPECT_EQ(to_string(lights), "Ambient light color : " + textOf(Color{0.0F, 0.0F, 0.0F, 1.0F}) + " (emitted " + textOf(Vector3{0.0F, 0.0F, 0.0F}) + ")\nAmbient light intensity : 0.1\nNo directional light.\nNo point light.\nNo spotlight.\n");

	const auto bulb = m_node->componentBuilder< PointLight >("Bulb").build();
	bulb->setIntensity(2.0F);
	m_node->componentBuilder< LineLight >("Tube").build();

	const auto text = to_string(lights);
	// Searches for fragments because the text between them, the light's colour, is not fixed here.
	// The leading line break ties the point section directly to the directional one.
	EXPECT_NE(text.find("\nNo directional light.\nPoint lights : 1\n - light #0 color : "), std::string::npos) << text;
	EXPECT_NE(text.find("), intensity : 2\nNo spotlight.\n"), std::string::npos) << text;
	// Holds only while no light is named with "Line" in it, hence a line light called "Tube".
	EXPECT_EQ(text.find("Line"), std::string::npos) << text;
}
