/*
 * Checks the force that a spherical and a directional push give to entities, bare frames and
 * particles, and how both react to bad values, disabling, influence areas and moves of their
 * carrier. A force is built from a direction (away from the carrier, or the wind's own), a
 * magnitude and, if an area was created, a fall-off between its two radii. The first fixture
 * places a crate around a fan that carries both pushes, mostly without linking them to it. The
 * second uses real nodes, where turning a parent must reach a wind linked to its child. The last
 * test links the pushes and reads the notifications sent by the fan.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Base/Severity.hpp"
#include "Physics/BodyPhysicalProperties.hpp"
#include "Physics/EnvironmentPhysicalProperties.hpp"
#include "Physics/Particle.hpp"
#include "Scenes/Component/DirectionalPushModifier.hpp"
#include "Scenes/Component/SphericalPushModifier.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Support/SceneTesting.hpp"
#include "Scenes/SphericalInfluenceArea.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;
		using Frame = Base::Math::CartesianFrame< float >;
		using Base::Math::TransformSpace;

		constexpr float NaN{std::numeric_limits< float >::quiet_NaN()};
		constexpr float Infinity{std::numeric_limits< float >::infinity()};
		// One simulation step at 60 updates per second; the particle test uses it to turn a force
		// into a velocity.
		constexpr float Dt{1.0F / 60.0F};

		// Compares axis by axis. A tolerance of 0 asks for exact equality, used where a value must
		// be handed back untouched or a force must be exactly zero. A NaN component fails on any
		// tolerance, because the comparison with it is false.
		void
		expectVector (const Vector3 & actual, const Vector3 & expected, float tolerance, const std::string & label = {})
		{
			for ( size_t axis = 0; axis < 3; ++axis )
			{
				EXPECT_NEAR(actual[axis], expected[axis], tolerance) << label << " axis " << axis;
			}
		}

		// Builds the full trace text expected from a setter. The test counts traces by this text,
		// so a change of wording in the setters has to be made here too.
		[[nodiscard]]
		std::string
		refusal (const char * component, const char * setter)
		{
			return std::string{"Component '"} + component + "': " + setter + "() refused a non-finite value (NaN or infinity), the previous one is kept.";
		}

		/* A fan entity away from the origin holding both pushes, and a crate entity to push. */
		class PushModifiersTest : public ::testing::Test
		{
			protected:

				// Away from the world origin on purpose: a push measured from the origin instead
				// of from the fan would give other directions and distances, and the tests would
				// fail.
				static constexpr Vector3 Centre{10.0F, -3.0F, 4.0F};

				void
				SetUp () override
				{
					// The pushes were already built by the member initializers, before the fan
					// gets its place here. Their forces must therefore come from where the fan is
					// when asked, not from where it was at their construction.
					m_fan->setPosition(Centre, TransformSpace::World);
				}

				/* Places the crate at an offset from the fan. */
				const Tests::EntityDouble &
				crateAt (const Vector3 & offset)
				{
					// There is a single crate, moved by each call. A reference kept from an
					// earlier call sees the new place as well.
					m_crate->setPosition(Centre + offset, TransformSpace::World);

					return *m_crate;
				}

				// The order of these members matters: the entities are built from the scene and
				// the pushes from the fan, and destruction runs the other way round.
				Scene m_scene{Ovl::Tests::makeScene("PushScene")};
				std::shared_ptr< Tests::EntityDouble > m_fan{std::make_shared< Tests::EntityDouble >(m_scene, "Fan")};
				std::shared_ptr< Tests::EntityDouble > m_crate{std::make_shared< Tests::EntityDouble >(m_scene, "Crate")};
				std::shared_ptr< SphericalPushModifier > m_blast{std::make_shared< SphericalPushModifier >("Blast", *m_fan)};
				std::shared_ptr< DirectionalPushModifier > m_wind{std::make_shared< DirectionalPushModifier >("Wind", *m_fan)};
		};

		TEST_F(PushModifiersTest, ANewPushIsEnabledOfMagnitudeOneWithoutArea)
		{
			// The casts give both pointers the one type that the braced list needs, and make the
			// checks go through the base class.
			for ( const AbstractModifier * modifier : {static_cast< const AbstractModifier * >(m_blast.get()), static_cast< const AbstractModifier * >(m_wind.get())} )
			{
				EXPECT_TRUE(modifier->isEnabled()) << modifier->name();
				EXPECT_FLOAT_EQ(modifier->magnitude(), 1.0F) << modifier->name();
				// No area means no fall-off: the push has its full strength at any distance.
				EXPECT_EQ(modifier->influenceArea(), nullptr) << modifier->name();
				EXPECT_TRUE(modifier->is(AbstractModifier::ClassUID)) << modifier->name();
				EXPECT_TRUE(modifier->is(Abstract::ClassUID)) << modifier->name();
			}

			EXPECT_STREQ(m_blast->getComponentType(), "SphericalPushModifier");
			EXPECT_STREQ(m_wind->getComponentType(), "DirectionalPushModifier");
			EXPECT_EQ(m_blast->classUID(), SphericalPushModifier::ClassUID);
			EXPECT_EQ(m_wind->classUID(), DirectionalPushModifier::ClassUID);

			/* The wind starts along its entity's backward vector, and follows it. */
			EXPECT_TRUE(m_wind->followsEntity());
			expectVector(m_wind->direction(), m_fan->getWorldCoordinates().backwardVector(), 0.0F);
		}

		TEST_F(PushModifiersTest, TheSphericalPushKeepsTheMagnitudeAbsoluteAndTheDirectionalOneAsGiven)
		{
			struct Case
			{
				float given;
				float spherical;
				float directional;
			};

			// For -2 the blast keeps 2 and goes on pushing outwards, while the wind keeps -2,
			// which reverses its push.
			for ( const auto & [given, spherical, directional] : std::vector< Case >{{3.5F, 3.5F, 3.5F}, {-2.0F, 2.0F, -2.0F}, {0.0F, 0.0F, 0.0F}} )
			{
				m_blast->setMagnitude(given);
				m_wind->setMagnitude(given);

				EXPECT_FLOAT_EQ(m_blast->magnitude(), spherical) << given;
				EXPECT_FLOAT_EQ(m_wind->magnitude(), directional) << given;
			}
		}

		TEST_F(PushModifiersTest, NonFiniteValuesAreRefusedWithTheirTraceAndTheOldOnesKept)
		{
			// These values differ from those of a new push (magnitude 1, following the entity), so
			// a setter that fell back to its defaults would not pass for one that kept the old
			// value.
			m_blast->setMagnitude(4.0F);
			m_wind->setMagnitude(-4.0F);
			m_wind->setCustomDirection({0.0F, 1.0F, 0.0F});

			struct Case
			{
				const char * component;
				const char * type;
				const char * setter;
				std::function< void () > call;
			};

			// One bad component is enough to refuse a whole direction, even beside finite ones.
			// The blast must refuse -Infinity as well, although it would otherwise take the
			// absolute value of a negative magnitude.
			const std::vector< Case > cases{
				{"Blast", "SphericalPushModifier", "setMagnitude", [this] { m_blast->setMagnitude(NaN); }},
				{"Blast", "SphericalPushModifier", "setMagnitude", [this] { m_blast->setMagnitude(-Infinity); }},
				{"Wind", "DirectionalPushModifier", "setMagnitude", [this] { m_wind->setMagnitude(Infinity); }},
				{"Wind", "DirectionalPushModifier", "setCustomDirection", [this] { m_wind->setCustomDirection({1.0F, NaN, 0.0F}); }},
				{"Wind", "DirectionalPushModifier", "setCustomDirection", [this] { m_wind->setCustomDirection({0.0F, 0.0F, Infinity}); }}
			};

			for ( const auto & [component, type, setter, call] : cases )
			{
				// Made anew for each case, so the count of 1 covers this call alone.
				const Tests::TraceCapture traces;
				call();

				EXPECT_EQ(traces.count(Base::Severity::Error, type, refusal(component, setter)), 1U) << component << " " << setter;
				EXPECT_FLOAT_EQ(m_blast->magnitude(), 4.0F);
				EXPECT_FLOAT_EQ(m_wind->magnitude(), -4.0F);
				expectVector(m_wind->direction(), {0.0F, 1.0F, 0.0F}, 0.0F, setter);
				EXPECT_FALSE(m_wind->followsEntity());
			}

			/* A refused direction leaves a following wind following. */
			m_wind->disableCustomDirection();
			m_wind->setCustomDirection({NaN, 0.0F, 0.0F});
			EXPECT_TRUE(m_wind->followsEntity());
		}

		TEST_F(PushModifiersTest, TheSphericalPushBlowsAwayFromItsEntityScaledByItsArea)
		{
			m_blast->setMagnitude(12.0F);
			// The outer radius is given first here and last in the tests below, and both give an
			// inner radius of 2 and an outer one of 6: the order of the two does not matter.
			const auto area = m_blast->createSphericalInfluenceArea(6.0F, 2.0F);

			struct Case
			{
				const char * label;
				Vector3 offset;
				Vector3 force;
			};

			// The strength is 1 up to the inner radius, then falls in a straight line to 0 at the
			// outer one: (6 - distance) / (6 - 2) in the band. At 4 m that is 0.5, so 12 becomes
			// 6. The askew offset is 5 m long, giving 0.25 and a force of 3 along the offset
			// divided by 5. At the entity itself there is no direction to push in, so the force is
			// zero in spite of the full strength.
			const std::vector< Case > cases{
				{"inside the inner radius", {0.0F, -1.0F, 0.0F}, {0.0F, -12.0F, 0.0F}},
				{"in the band", {4.0F, 0.0F, 0.0F}, {6.0F, 0.0F, 0.0F}},
				{"in the band, askew", {0.0F, 3.0F, -4.0F}, Vector3{0.0F, 3.0F, -4.0F} * (12.0F * 0.25F / 5.0F)},
				{"on the edge", {0.0F, 0.0F, 6.0F}, {}},
				{"beyond", {7.0F, 0.0F, 0.0F}, {}},
				{"at the entity", {}, {}}
			};

			for ( const auto & [label, offset, force] : cases )
			{
				expectVector(m_blast->getForceAppliedTo(this->crateAt(offset)), force, 1e-5F, label);
			}

			/* Without the area's fall-off (a new modifier has none), the full magnitude reaches everywhere. */
			const SphericalPushModifier plain{"Plain", *m_fan};
			expectVector(plain.getForceAppliedTo(this->crateAt({0.0F, 0.0F, -100.0F})), {0.0F, 0.0F, -1.0F}, 1e-6F, "no area");

			/* The area is the modifier's own, on its entity. */
			EXPECT_EQ(m_blast->influenceArea(), area);
			EXPECT_FLOAT_EQ(area->outerRadius(), 6.0F);
			EXPECT_FLOAT_EQ(area->innerRadius(), 2.0F);
		}

		TEST_F(PushModifiersTest, ADisabledPushOrItsOwnEntityGetsNoForce)
		{
			// Points the wind along +X, where the crate stands, so that both pushes must give the
			// same force.
			m_wind->setCustomDirection({1.0F, 0.0F, 0.0F});
			const auto & crate = this->crateAt({3.0F, 0.0F, 0.0F});

			expectVector(m_wind->getForceAppliedTo(crate), {1.0F, 0.0F, 0.0F}, 1e-6F);
			expectVector(m_blast->getForceAppliedTo(crate), {1.0F, 0.0F, 0.0F}, 1e-6F);

			/* The wind blows everywhere but on the fan that carries it. */
			expectVector(m_wind->getForceAppliedTo(*m_fan), {}, 0.0F);

			for ( AbstractModifier * modifier : {static_cast< AbstractModifier * >(m_blast.get()), static_cast< AbstractModifier * >(m_wind.get())} )
			{
				modifier->enable(false);
				expectVector(modifier->getForceAppliedTo(crate), {}, 0.0F, modifier->name());
				// The overload taking a frame and a radius must obey the switch too, not only the
				// one taking an entity.
				expectVector(modifier->getForceAppliedTo(Frame{Centre + Vector3{1.0F, 0.0F, 0.0F}}, 0.5F), {}, 0.0F, modifier->name());

				modifier->enable(true);
				// Switching back on restores the push with its magnitude of 1; the looser bound
				// only has to tell it from zero.
				EXPECT_GT(modifier->getForceAppliedTo(crate).length(), 0.9F) << modifier->name();
			}
		}

		TEST_F(PushModifiersTest, TheDirectionalPushBlowsAlongItsDirectionMadeUnit)
		{
			struct Case
			{
				const char * label;
				Vector3 direction;
				float magnitude;
				Vector3 force;
			};

			// The askew row has a length of 5, so its unit vector is (0.6, 0, 0.8), and a
			// magnitude of 5 gives (3, 0, 4) again. A zero direction cannot be made unit: it must
			// give no force rather than NaN.
			const std::vector< Case > cases{
				{"unit", {0.0F, 0.0F, -1.0F}, 4.0F, {0.0F, 0.0F, -4.0F}},
				/* The direction's length does not scale the force: the magnitude alone does. */
				{"long", {0.0F, 0.0F, -2.0F}, 4.0F, {0.0F, 0.0F, -4.0F}},
				{"askew", {3.0F, 0.0F, 4.0F}, 5.0F, {3.0F, 0.0F, 4.0F}},
				{"negative magnitude", {1.0F, 0.0F, 0.0F}, -2.0F, {-2.0F, 0.0F, 0.0F}},
				{"no direction", {}, 4.0F, {}}
			};

			// The wind has no area yet, so this far place has no effect on the forces in the
			// table.
			const auto & crate = this->crateAt({-30.0F, 5.0F, 2.0F});

			for ( const auto & [label, direction, magnitude, force] : cases )
			{
				m_wind->setCustomDirection(direction);
				m_wind->setMagnitude(magnitude);

				expectVector(m_wind->getForceAppliedTo(crate), force, 1e-5F, label);
				/* The direction stays as given. */
				expectVector(m_wind->direction(), direction, 0.0F, label);
			}

			/* Its area scales it the same way: 4 m from the fan in the band of (2, 6), half. */
			m_wind->setCustomDirection({0.0F, 1.0F, 0.0F});
			m_wind->setMagnitude(8.0F);
			m_wind->createSphericalInfluenceArea(2.0F, 6.0F);
			expectVector(m_wind->getForceAppliedTo(this->crateAt({0.0F, 0.0F, 4.0F})), {0.0F, 4.0F, 0.0F}, 1e-5F, "in the band");
			expectVector(m_wind->getForceAppliedTo(this->crateAt({0.0F, 0.0F, 6.5F})), {}, 0.0F, "beyond");
		}

		TEST_F(PushModifiersTest, ASphereIsPushedFromItsSurfaceThroughTheForceField)
		{
			m_blast->setMagnitude(12.0F);
			m_blast->createSphericalInfluenceArea(2.0F, 6.0F);
			// Goes through the interface that the particles use, with a bare frame and a radius in
			// place of an entity.
			const Physics::ForceFieldInterface & field = *m_blast;

			/* 7 m away with a radius of 2: its surface is 5 m away, a quarter of the strength. */
			expectVector(field.getForceAppliedTo(Frame{Centre + Vector3{0.0F, 7.0F, 0.0F}}, 2.0F), {0.0F, 3.0F, 0.0F}, 1e-5F, "band");
			// Same centre but a smaller sphere: its surface is 6.5 m away, past the outer radius
			// of 6, so it gets nothing.
			expectVector(field.getForceAppliedTo(Frame{Centre + Vector3{0.0F, 7.0F, 0.0F}}, 0.5F), {}, 0.0F, "beyond");
		}

		TEST_F(PushModifiersTest, TheAreaFollowsTheEntityAndANewOneReplacesTheOld)
		{
			m_blast->setMagnitude(4.0F);
			// The crate at 2 m is halfway through the band from 1 to 3, so it takes half of the
			// magnitude of 4.
			const auto first = m_blast->createSphericalInfluenceArea(1.0F, 3.0F);
			const auto & crate = this->crateAt({2.0F, 0.0F, 0.0F});
			expectVector(m_blast->getForceAppliedTo(crate), {2.0F, 0.0F, 0.0F}, 1e-5F, "first");

			/* The fan comes 1 m closer: inside the inner radius now. */
			m_fan->move({1.0F, 0.0F, 0.0F}, TransformSpace::World);
			// Only the fan has moved, from 2 m to 1 m away. The area was not created again, so its
			// centre must come from the fan's current place.
			expectVector(m_blast->getForceAppliedTo(crate), {4.0F, 0.0F, 0.0F}, 1e-5F, "moved");

			// Equal radii leave no band at all: the crate, 1 m away, is simply outside and gets no
			// force. The first area is still held by its pointer, so the two addresses compared
			// below cannot be the same by reuse.
			const auto second = m_blast->createSphericalInfluenceArea(0.5F, 0.5F);
			EXPECT_NE(second, first);
			EXPECT_EQ(m_blast->influenceArea(), second);
			expectVector(m_blast->getForceAppliedTo(crate), {}, 0.0F, "second");
		}

		/* A vane node under a mast node: the mast's moves reach the vane's components through the tree. */
		class DirectionalPushOnNodesTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					m_mast = m_scene.root()->createChild("Mast", Frame{Vector3{1.0F, 2.0F, 3.0F}}, 0);
					// A fatal failure in SetUp() keeps the test body from running, so the tests
					// can use both nodes without checking them.
					ASSERT_NE(m_mast, nullptr);
					m_vane = m_mast->createChild("Vane");
					ASSERT_NE(m_vane, nullptr);
				}

				/* Turns the mast, a move of the node, so that its backward axis is the given one. */
				void
				turnMast (const Vector3 & backward)
				{
					const auto position = m_mast->localCoordinates().position();
					// Looking at a point makes it lie forward, so the target is placed opposite to
					// the wanted backward axis. With the mast at (1, 2, 3) and a backward of (1,
					// 0, 0), it looks at (0, 2, 3).
					m_mast->lookAt(position - backward, false);
				}

				Scene m_scene{Ovl::Tests::makeScene("WindScene")};
				std::shared_ptr< Node > m_mast;
				std::shared_ptr< Node > m_vane;
		};

		TEST_F(DirectionalPushOnNodesTest, ADirectionalPushFollowsItsEntityUntilGivenADirection)
		{
			this->turnMast({1.0F, 0.0F, 0.0F});

			const auto wind = std::make_shared< DirectionalPushModifier >("Wind", *m_vane);
			// The wind belongs to the vane, while the turns below are made on the mast: they have
			// to come down from parent to child to change its direction.
			ASSERT_TRUE(m_vane->linkComponent(wind));
			/* Made on a node already turned: its world backward vector. */
			expectVector(wind->direction(), {1.0F, 0.0F, 0.0F}, 1e-6F, "made");

			this->turnMast({0.0F, 0.0F, -1.0F});
			expectVector(wind->direction(), {0.0F, 0.0F, -1.0F}, 1e-6F, "mast turned");

			/* A custom direction stays however the entity turns; the switch is not touched. */
			wind->enable(false);
			wind->setCustomDirection({0.0F, -1.0F, 0.0F});
			EXPECT_FALSE(wind->followsEntity());
			EXPECT_FALSE(wind->isEnabled());
			this->turnMast({-1.0F, 0.0F, 0.0F});
			expectVector(wind->direction(), {0.0F, -1.0F, 0.0F}, 0.0F, "custom");

			/* Following again takes the entity's backward vector at once, then each move. */
			wind->enable(true);
			// The mast turned to (-1, 0, 0) while the custom direction was in force. The wind has
			// to read the vane again here, as the last direction it followed was (0, 0, -1).
			wind->disableCustomDirection();
			EXPECT_TRUE(wind->followsEntity());
			expectVector(wind->direction(), {-1.0F, 0.0F, 0.0F}, 1e-6F, "follows again");

			this->turnMast({0.0F, 0.0F, 1.0F});
			expectVector(wind->direction(), {0.0F, 0.0F, 1.0F}, 1e-6F, "turned again");

			/* And the force follows with it, on a body anywhere. */
			wind->setMagnitude(3.0F);
			// A separate entity, since a push gives no force to its own carrier. With no area, the
			// 50 m do not weaken the wind.
			const auto crate = m_scene.root()->createChild("Crate", Frame{Vector3{50.0F, 0.0F, 0.0F}}, 0);
			ASSERT_NE(crate, nullptr);
			expectVector(wind->getForceAppliedTo(*crate), {0.0F, 0.0F, 3.0F}, 1e-5F, "force");
		}

		TEST_F(PushModifiersTest, ParticlesTakeThePushesAsForceFields)
		{
			/* 2 kg without drag: each push adds F / m × dt to the velocity, beside gravity. */
			Physics::BodyPhysicalProperties properties;
			ASSERT_TRUE(properties.setProperties(2.0F, 0.1F, 0.0F, 0.0F, 0.5F, 0.5F));
			const Physics::EnvironmentPhysicalProperties environment;

			m_blast->setMagnitude(12.0F);
			m_blast->createSphericalInfluenceArea(2.0F, 6.0F);
			m_wind->setCustomDirection({0.0F, 0.0F, -1.0F});
			m_wind->setMagnitude(3.0F);
			// Left disabled in the list: it must add nothing to the velocity expected below.
			DirectionalPushModifier calm{"Calm", *m_fan};
			calm.enable(false);

			// Plain pointers that own nothing; the fixture and this test keep the three pushes
			// alive during the update.
			const std::array< const Physics::ForceFieldInterface *, 3 > fields{m_blast.get(), m_wind.get(), &calm};

			/* A particle of size 2 (radius 1) 5 m from the fan: its surface in the band, at half strength. */
			Physics::Particle::Generator generator{7};
			Physics::Particle particle;
			const Frame where{Centre + Vector3{5.0F, 0.0F, 0.0F}};
			particle.initialize(1000, 2.0F, 0.0F, where, generator);

			ASSERT_TRUE(particle.updateSimulation(environment, properties, where, fields));

			// The blast's surface distance is 5 - 1 = 4 m, so 12 falls to 6, and 6 / 2 / 60 gives
			// 0.05 on X. The wind has no area and keeps its 3, which gives -0.025 on Z. A single
			// update was run, so this is the whole velocity once gravity is added.
			const Vector3 pushes{6.0F / 2.0F * Dt, 0.0F, -3.0F / 2.0F * Dt};
			expectVector(particle.velocity(), pushes + environment.gravityPerUpdate, 1e-6F);
		}

		TEST_F(PushModifiersTest, TheEntityAnnouncesEachPushAsAModifierAndAsItsClass)
		{
			struct Case
			{
				std::shared_ptr< AbstractModifier > modifier;
				int32_t classCode;
				// The payload is looked up by its exact pointer type, so the class notification
				// must carry a pointer to the concrete class and not one to AbstractModifier.
				std::function< bool (const Base::Any &) > carriesClass;
			};

			const std::vector< Case > cases{
				{m_blast, AbstractEntity::SphericalPushModifierCreated, [this] (const Base::Any & payload) {
					const auto * carried = payload.get< std::shared_ptr< SphericalPushModifier > >();
					return carried != nullptr && *carried == m_blast;
				}},
				{m_wind, AbstractEntity::DirectionalPushModifierCreated, [this] (const Base::Any & payload) {
					const auto * carried = payload.get< std::shared_ptr< DirectionalPushModifier > >();
					return carried != nullptr && *carried == m_wind;
				}}
			};

			for ( const auto & [modifier, classCode, carriesClass] : cases )
			{
				const auto carriesModifier = [&modifier] (const Base::Any & payload) {
					const auto * carried = payload.get< std::shared_ptr< AbstractModifier > >();
					return carried != nullptr && *carried == modifier;
				};

				Tests::NotificationJournal journal;
				// Observes before the link, or the creation notifications would be missed.
				journal.observe(m_fan.get());

				ASSERT_TRUE(m_fan->linkComponent(modifier));
				// The order is part of the check: first the component, then the modifier, then its
				// class.
				EXPECT_EQ(journal.codes(), (std::vector< int32_t >{AbstractEntity::ComponentCreated, AbstractEntity::ModifierCreated, classCode})) << modifier->name();
				EXPECT_TRUE(carriesModifier(journal.payloadOf(AbstractEntity::ModifierCreated))) << modifier->name();
				EXPECT_TRUE(carriesClass(journal.payloadOf(classCode))) << modifier->name();

				journal.clear();
				// Leaves the fan without this push before the next case. The table still holds the
				// modifier, so the payload can be compared with it after the removal.
				ASSERT_TRUE(m_fan->removeComponent(modifier->name()));
				// Removal goes from the modifier to the component, the reverse of creation, and
				// has no notification for the class.
				EXPECT_EQ(journal.codes(), (std::vector< int32_t >{AbstractEntity::ModifierDestroyed, AbstractEntity::ComponentDestroyed})) << modifier->name();
				EXPECT_TRUE(carriesModifier(journal.payloadOf(AbstractEntity::ModifierDestroyed))) << modifier->name();
			}
		}
	}
}
