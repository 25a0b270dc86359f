/*
 * Drives one entity and its components through linking, removal, the logics cycle and moves, then
 * checks what the entity tells its observers and what it derives. The shared fixture builds a
 * scene, an entity and a journal that records notification codes; the doubles let a test set a
 * mass, a box, a drawn instance or a logic callback by hand. Component data is normally set before
 * the link, because the link itself recomputes the body properties, bounds, flags and collision
 * shape. Where data is set after the link, the test asks for a recomputation, sends a notification
 * or runs a cycle. Several tests clear the journal midway, so that the codes compared belong to
 * the last action alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <cmath>
#include <memory>
#include <ostream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "Base/Severity.hpp"
#include "Physics/BoxCollisionModel.hpp"
#include "Physics/CapsuleCollisionModel.hpp"
#include "Physics/SphereCollisionModel.hpp"
#include "Scenes/AbstractEntity.hpp"
#include "Scenes/Component/CharacterController.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/ObserverDoubles.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/SceneTesting.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		using Tests::ComponentDouble;
		using Tests::EntityDouble;
		using Tests::NotificationJournal;
		using Tests::TraceCapture;
		using Box = Base::Math::Space3D::AACuboid< float >;
		using Vector3 = Base::Math::Vector< 3, float >;

		/* A scene, one entity owned by a shared pointer and a journal of what the entity notifies. */
		class EntityTest : public ::testing::Test
		{
			protected:

				// The journal starts observing before a test links anything, so it holds the codes
				// from the first arrival on. Tests interested in a later step call clear() first.
				EntityTest ()
				{
					m_journal.observe(m_entity.get());
				}

				// Builds a component whose parent is m_entity but leaves it out of the list, so a
				// test can still set its mass or shape and have the link take them into account.
				// The parent matters: linkComponent() refuses a component made for another entity.
				std::shared_ptr< ComponentDouble >
				makeComponent (const std::string & name, const std::string & componentType = "ComponentDouble")
				{
					return std::make_shared< ComponentDouble >(name, *m_entity, componentType);
				}

				// Links at once with the double's default data. A shape given to the returned
				// component comes after the recomputation made by the link, so the tests follow it
				// with updateEntityProperties(), a notification or a further link.
				std::shared_ptr< ComponentDouble >
				linkComponent (const std::string & name, const std::string & componentType = "ComponentDouble")
				{
					auto component = this->makeComponent(name, componentType);
					// An EXPECT rather than an ASSERT, since the ASSERT macros return without a
					// value and cannot be used in a function that returns one.
					EXPECT_TRUE(m_entity->linkComponent(component));

					return component;
				}

				/* A component with a mass and the other five values of its body. */
				std::shared_ptr< ComponentDouble >
				linkMassive (const std::string & name, float mass, float drag, float angularDrag, float bounciness, float stickiness)
				{
					auto component = this->makeComponent(name);
					// The surface is taken as half the mass, so a mass of 3 brings a surface of
					// 1.5. The values are set before the link so that the entity's first
					// recomputation already counts them.
					component->bodyPhysicalProperties().setProperties(mass, mass * 0.5F, drag, angularDrag, bounciness, stickiness);
					EXPECT_TRUE(m_entity->linkComponent(component));

					return component;
				}

				// Keeps the candidates that the entity contains, in the order of the candidates
				// and not in that of the entity's list. An equal result proves presence, not list
				// order.
				[[nodiscard]]
				std::vector< std::string >
				componentNames (const std::vector< std::string > & candidates) const
				{
					std::vector< std::string > names;

					for ( const auto & candidate : candidates )
					{
						if ( m_entity->containsComponent(candidate) )
						{
							names.push_back(candidate);
						}
					}

					return names;
				}

				// Declaration order is construction order: the entity needs the scene, and the
				// constructor body needs the entity and the journal. Destruction runs the other
				// way, so the scene goes last.
				Scene m_scene{Tests::makeScene("EntityTestScene")};
				std::shared_ptr< EntityDouble > m_entity{std::make_shared< EntityDouble >(m_scene, "Entity")};
				NotificationJournal m_journal;
		};

		// Lets the tests write the minimum corner first, while the cuboid takes its maximum first.
		// Swapping the two here would give inverted boxes, which count as invalid.
		[[nodiscard]]
		Box
		box (Vector3 minimum, Vector3 maximum)
		{
			return {maximum, minimum};
		}

		// Compares the six bounds one by one with a tolerance, since scaled or rotated boxes carry
		// rounding errors, and names the axis that differs.
		void
		expectBox (const Box & actual, const Box & expected, float tolerance = 1e-5F)
		{
			for ( int axis = 0; axis < 3; ++axis )
			{
				EXPECT_NEAR(actual.maximum[axis], expected.maximum[axis], tolerance) << "maximum, axis " << axis;
				EXPECT_NEAR(actual.minimum[axis], expected.minimum[axis], tolerance) << "minimum, axis " << axis;
			}
		}

		/* ---- Arrivals and departures: the codes by exact class. ---- */

		struct KindCase
		{
			// The type the double claims to be. The entity picks its codes from this text, so one
			// double class can stand for each kind in the table.
			const char * componentType;
			// Passed to linkComponent(). It changes the arrival code of a camera (6 against 5) or
			// a microphone (9 against 8); a point light gives 13 either way.
			bool primaryDevice;
			// The codes in the order they are sent, without the content change code 0, which the
			// journal gives only through codes(true).
			std::vector< int32_t > linkCodes;
			std::vector< int32_t > removeCodes;
		};

		// Found by GoogleTest through argument-dependent lookup, so a failing case is printed by
		// its type instead of as raw bytes.
		void
		PrintTo (const KindCase & testCase, std::ostream * out)
		{
			*out << testCase.componentType;
		}

		// Adds the parameter through WithParamInterface because EntityTest already derives from
		// ::testing::Test; TestWithParam would bring in a second Test base.
		class EntityComponentKindTest : public EntityTest, public ::testing::WithParamInterface< KindCase >
		{
		};

		// Links one component of the given kind, then removes it, and compares both code sequences
		// in full, so an extra, missing or misplaced code fails the case.
		TEST_P(EntityComponentKindTest, LinkAndRemoveNotifyTheCodesOfTheExactClass)
		{
			const auto & kindCase = GetParam();
			const auto component = this->makeComponent("Device", kindCase.componentType);

			ASSERT_TRUE(m_entity->linkComponent(component, kindCase.primaryDevice));
			EXPECT_EQ(m_journal.codes(), kindCase.linkCodes);

			/* Every arrival carries the component itself. */
			const auto payload = m_journal.payloadOf(AbstractEntity::ComponentCreated);
			// The payload is asked for the base class pointer type, not for the double's own. An
			// observer that asks for another type would not find the component.
			const auto * carried = payload.get< std::shared_ptr< Component::Abstract > >();
			ASSERT_NE(carried, nullptr);
			EXPECT_EQ(carried->get(), component.get());

			// Without this the arrival codes would stand before those of the departure in the next
			// comparison.
			m_journal.clear();
			ASSERT_TRUE(m_entity->removeComponent("Device"));
			EXPECT_EQ(m_journal.codes(), kindCase.removeCodes);
			// The entity observes two things for each component, the component and its body
			// properties. Both links must go, since the component lives on here in the test's own
			// pointer.
			EXPECT_FALSE(component->isObservedBy(m_entity.get()));
			EXPECT_FALSE(component->bodyPhysicalProperties().isObservedBy(m_entity.get()));
		}

		// Code 1 opens each arrival and code 2 closes each departure, with the codes of the kind
		// in between. A primary camera gives 1 then 6, and 7 then 2 when it leaves. Some kinds,
		// such as the sound emitter, have no departure code of their own and give 2 alone. The
		// removal takes no primary switch, so both camera rows end alike.
		INSTANTIATE_TEST_SUITE_P(Kinds, EntityComponentKindTest, ::testing::Values(
			KindCase{"Camera", true, {1, 6}, {7, 2}},
			KindCase{"Camera", false, {1, 5}, {7, 2}},
			KindCase{"Microphone", true, {1, 9}, {10, 2}},
			KindCase{"Microphone", false, {1, 8}, {10, 2}},
			KindCase{"SphericalPushModifier", false, {1, 3, 29}, {4, 2}},
			KindCase{"DirectionalPushModifier", false, {1, 3, 27}, {4, 2}},
			KindCase{"DirectionalLight", false, {1, 11}, {12, 2}},
			KindCase{"PointLight", false, {1, 13}, {14, 2}},
			KindCase{"PointLight", true, {1, 13}, {14, 2}},
			KindCase{"SpotLight", false, {1, 15}, {16, 2}},
			KindCase{"LineLight", false, {1, 17}, {18, 2}},
			KindCase{"SoundEmitter", false, {1, 19}, {2}},
			KindCase{"Visual", false, {1, 21}, {2}},
			KindCase{"MultipleVisuals", false, {1, 23}, {2}},
			KindCase{"ParticlesEmitter", false, {1, 25}, {26, 2}},
			KindCase{"Weight", false, {1, 31}, {2}},
			KindCase{"CloudVolume", false, {1, 33}, {34, 2}},
			KindCase{"CelestialClock", false, {1, 35}, {36, 2}},
			/* A class of its own (a subclass of a light declaring its identity) gets the generic codes alone. */
			KindCase{"FlickeringPointLight", false, {1}, {2}},
			KindCase{"CharacterController", true, {1}, {2}}
		));

		TEST_F(EntityTest, ContentModifiedFollowsEachArrivalBeforeItsCodes)
		{
			this->linkComponent("First", "Camera");

			/* The properties are recomputed (and the content change told) before the arrival is announced. */
			EXPECT_EQ(m_journal.codes(true), (std::vector< int32_t >{0, 1, 5}));
			// One link means one content change, even though two arrival codes follow it.
			EXPECT_EQ(m_entity->contentModifications.load(), 1);
		}

		/* ---- The list: capacity, order, refusals. ---- */

		TEST_F(EntityTest, ANinthComponentIsRefusedAndTheEightStay)
		{
			// The capture has to exist before the refusal, or the error would be traced without
			// being counted.
			const TraceCapture capture;
			std::vector< std::string > names;

			// Fills the list to its capacity of eight; linkComponent() checks that each of these
			// is accepted.
			for ( int index = 0; index < 8; ++index )
			{
				names.push_back("Component" + std::to_string(index));
				this->linkComponent(names.back());
			}

			m_journal.clear();

			const auto ninth = this->makeComponent("Ninth");
			EXPECT_FALSE(m_entity->linkComponent(ninth));
			EXPECT_EQ(capture.count(Base::Severity::Error, "AbstractEntity", "Unable to add a new component !"), 1U);

			EXPECT_EQ(m_entity->componentCount(), 8U);
			EXPECT_EQ(this->componentNames(names), names);
			EXPECT_FALSE(m_entity->containsComponent("Ninth"));
			// Asking with true includes code 0, so this also shows that the refusal caused no
			// recomputation.
			EXPECT_TRUE(m_journal.codes(true).empty());
			// A refused component must not stay observed, or its later notifications would reach
			// an entity that does not hold it.
			EXPECT_FALSE(ninth->isObservedBy(m_entity.get()));
		}

		// Names need not be unique: two components called Twin are both accepted, and a removal
		// takes the one linked earlier. The remaining three must close up without changing places.
		TEST_F(EntityTest, RemovalTakesTheFirstOfTheNameAndKeepsTheOrder)
		{
			const auto first = this->linkComponent("Twin");
			const auto middle = this->linkComponent("Middle");
			const auto second = this->linkComponent("Twin");
			const auto last = this->linkComponent("Last");

			ASSERT_TRUE(m_entity->removeComponent("Twin"));

			EXPECT_EQ(m_entity->componentCount(), 3U);
			// With the first twin gone, the lookup by the same name now finds the second.
			EXPECT_EQ(m_entity->getComponent("Twin"), second);
			EXPECT_FALSE(first->isObservedBy(m_entity.get()));
			EXPECT_TRUE(second->isObservedBy(m_entity.get()));

			/* The suspension walks the list in its order: Middle, Twin, Last. */
			std::vector< std::string > order;
			// The entity and the three remaining components write into the same vector, which
			// gives one sequence for the whole walk. The removed twin gets no journal, so the Twin
			// events can come from the second alone.
			m_entity->journal = [&order] (const std::string & event) { order.push_back(event); };

			for ( const auto & component : {middle, second, last} )
			{
				component->journal = [&order] (const std::string & event) { order.push_back(event); };
			}

			m_entity->suspend();
			m_entity->wakeup();
			// The entity's own event comes before those of its components on wakeup as well as on
			// suspension; the wakeup does not run in reverse.
			EXPECT_EQ(order, (std::vector< std::string >{"suspend entity", "suspend Middle", "suspend Twin", "suspend Last", "wakeup entity", "wakeup Middle", "wakeup Twin", "wakeup Last"}));
		}

		TEST_F(EntityTest, NamesAreComparedExactlyAndAnAbsentNameRemovesNothingSilently)
		{
			const TraceCapture capture;
			this->linkComponent("Lamp");
			m_journal.clear();

			// The names include one that differs by case, one by a trailing space and one that is
			// a mere prefix of Lamp, so a loose comparison would show up.
			for ( const char * name : {"lamp", "Lamp ", "Lam", ""} )
			{
				EXPECT_FALSE(m_entity->containsComponent(name)) << name;
				EXPECT_EQ(m_entity->getComponent(name), nullptr) << name;
				EXPECT_FALSE(m_entity->removeComponent(name)) << name;
			}

			EXPECT_EQ(m_entity->componentCount(), 1U);
			EXPECT_TRUE(m_journal.codes(true).empty());
			// An absent name is an ordinary answer and not an error: the call returns false and
			// traces nothing.
			EXPECT_TRUE(capture.entries().empty());
		}

		// Each component finishes its departure before the next one starts: 7 and 2 for the
		// camera, 14 and 2 for the light, then 2 alone for the plain one.
		TEST_F(EntityTest, ClearingDepartsEveryComponentInListOrder)
		{
			this->linkComponent("Eye", "Camera");
			this->linkComponent("Bulb", "PointLight");
			this->linkComponent("Thing");
			m_journal.clear();

			ASSERT_TRUE(m_entity->clearComponents());

			EXPECT_EQ(m_entity->componentCount(), 0U);
			EXPECT_EQ(m_journal.codes(), (std::vector< int32_t >{7, 2, 14, 2, 2}));
		}

		/* ---- The instances a population reads: taken at each change of the list, never from a stale list. ---- */

		TEST_F(EntityTest, TheCollectedInstancesFollowEachWayTheComponentListChanges)
		{
			using Instances = std::vector< std::shared_ptr< Graphics::RenderableInstance::Abstract > >;
			// The instance is given before the link because the entity takes the set of instances
			// when its list changes.
			const auto drawing = [this] (const std::string & name, const std::string & componentType = "ComponentDouble") {
				auto component = this->makeComponent(name, componentType);
				component->draws(box({0, 0, 0}, {1, 1, 1}));
				EXPECT_TRUE(m_entity->linkComponent(component));

				return component;
			};
			/* The plain pointers of the view populations are always the same set. */
			const auto collected = [this] (bool withParticlesEmitters) {
				// Each call collects through both paths, shared pointers and plain pointers, and
				// compares them by address. The checks below on the shared set therefore cover the
				// plain one too.
				Instances instances;
				m_entity->collectRenderableInstances(instances, withParticlesEmitters);

				AbstractEntity::InstancePointers pointers;
				m_entity->collectRenderableInstancePointers(pointers, withParticlesEmitters);
				EXPECT_TRUE(std::ranges::equal(pointers, instances, {}, {}, [] (const auto & instance) { return instance.get(); })) << "the plain pointers differ";

				return instances;
			};

			const auto first = drawing("First");
			this->linkComponent("Plain");
			// Placed between two ordinary drawers so that asking for emitters must insert its
			// instance in the middle and not append it at the end.
			const auto sparks = drawing("Sparks", "ParticlesEmitter");
			const auto last = drawing("Last");

			/* In list order; the emitter's only when asked; the component without instance gives none. */
			EXPECT_EQ(collected(false), (Instances{first->getRenderableInstance(), last->getRenderableInstance()}));
			EXPECT_EQ(collected(true), (Instances{first->getRenderableInstance(), sparks->getRenderableInstance(), last->getRenderableInstance()}));

			ASSERT_TRUE(m_entity->removeComponent("First"));
			EXPECT_EQ(collected(true), (Instances{sparks->getRenderableInstance(), last->getRenderableInstance()}));
			EXPECT_EQ(collected(false), (Instances{last->getRenderableInstance()}));

			/* A component that asks to go during the cycle takes its instance with it. */
			last->wantsRemoval = true;
			// The removal happens inside the cycle and not through removeComponent(), so this
			// covers a separate way for the set to become stale.
			m_entity->processLogics(m_scene, 1);
			EXPECT_EQ(collected(true), (Instances{sparks->getRenderableInstance()}));
			EXPECT_TRUE(collected(false).empty());

			/* After a clear, a component linked again is the only one. */
			ASSERT_TRUE(m_entity->clearComponents());
			EXPECT_TRUE(collected(true).empty());
			const auto again = drawing("Again");
			EXPECT_EQ(collected(true), (Instances{again->getRenderableInstance()}));

			/* The instance is held by the component alone once it has left. */
			const std::weak_ptr< Graphics::RenderableInstance::Abstract > released = first->getRenderableInstance();
			// The temporary shared pointer is gone once the weak one is made, so the count shows
			// lasting owners. A set still held by the entity would raise it above one.
			EXPECT_EQ(released.use_count(), 1);
		}

		TEST_F(EntityTest, ARenderingThreadCollectingWhileTheListChangesSeesOneWholeSetOrTheOther)
		{
			/* The instances are read under a guard of their own (shared references) or through a sequence count (plain
			 * pointers), not the components lock: while the logics thread links and removes a second drawing component,
			 * each collection of either kind is the steady one alone or both in list order, never a torn set. */
			using Instances = std::vector< std::shared_ptr< Graphics::RenderableInstance::Abstract > >;
			auto steady = this->makeComponent("Steady", "ComponentDouble");
			steady->draws(box({0, 0, 0}, {1, 1, 1}));
			ASSERT_TRUE(m_entity->linkComponent(steady));
			// Fetched before the thread starts, so both checks compare against a fixed instance
			// that this pointer keeps alive for the whole test.
			const auto steadyInstance = steady->getRenderableInstance();
			ASSERT_NE(steadyInstance, nullptr);

			std::atomic< bool > done{false};
			// Plain counters are enough: the rendering thread alone writes them, and the main
			// thread reads them after join(), which orders the two.
			size_t torn = 0;
			size_t tornPointers = 0;

			std::thread rendering{[&] {
				Instances instances;
				AbstractEntity::InstancePointers pointers;

				while ( !done.load() )
				{
					// The vector is reused, so the last round's instances are dropped first. The
					// pointer vector below is passed as it is, and its size check can hold over
					// many rounds only because that call replaces the content.
					instances.clear();
					m_entity->collectRenderableInstances(instances, false);

					// The size is tested first so that index 0 exists when it is read. The steady
					// instance must be in front because it was linked first and the list keeps its
					// order.
					const bool whole = (instances.size() == 1 || instances.size() == 2) && instances[0] == steadyInstance && std::ranges::none_of(instances, [] (const auto & instance) { return instance == nullptr; });
					torn += whole ? 0 : 1;

					/* Kept by the scene once retired, the pointers are only compared here. */
					m_entity->collectRenderableInstancePointers(pointers, false);

					const bool wholePointers = (pointers.size() == 1 || pointers.size() == 2) && pointers[0] == steadyInstance.get() && std::ranges::none_of(pointers, [] (const auto * instance) { return instance == nullptr; });
					tornPointers += wholePointers ? 0 : 1;
				}
			}};

			// Each round takes the set from one instance to two and back. The yield between the
			// two changes gives the rendering thread a chance to collect while both are present.
			for ( int round = 0; round < 300; ++round )
			{
				auto flicker = this->makeComponent("Flicker", "ComponentDouble");
				flicker->draws(box({0, 0, 0}, {2, 2, 2}));
				// EXPECT and not ASSERT inside this loop: an early return would destroy a thread
				// that is still joinable, which terminates the process.
				EXPECT_TRUE(m_entity->linkComponent(flicker));
				std::this_thread::yield();
				EXPECT_TRUE(m_entity->removeComponent("Flicker"));
			}

			// Must come before join(), since the rendering loop ends on this flag alone.
			done.store(true);
			rendering.join();

			EXPECT_EQ(torn, 0U);
			EXPECT_EQ(tornPointers, 0U);

			// After an equal number of links and removals, the steady instance alone must be left
			// in both kinds of collection.
			Instances last;
			m_entity->collectRenderableInstances(last, false);
			EXPECT_EQ(last, (Instances{steadyInstance}));

			AbstractEntity::InstancePointers lastPointers;
			m_entity->collectRenderableInstancePointers(lastPointers, false);
			ASSERT_EQ(lastPointers.size(), 1U);
			EXPECT_EQ(lastPointers[0], steadyInstance.get());
		}

		TEST_F(EntityTest, ANullForeignOrTwiceLinkedComponentIsRefused)
		{
			const TraceCapture capture;
			// The other entity lives in the same scene, so the stray component differs by its
			// parent alone.
			const auto other = std::make_shared< EntityDouble >(m_scene, "Other");
			const auto foreign = std::make_shared< ComponentDouble >("Stray", *other);
			const auto component = this->linkComponent("Once");
			m_journal.clear();

			EXPECT_FALSE(m_entity->linkComponent(nullptr));
			EXPECT_FALSE(m_entity->linkComponent(foreign));
			EXPECT_FALSE(m_entity->linkComponent(component));

			// The message names the component, its real parent and the entity that refused it. The
			// second link of the same component has a message of its own, so the two refusals can
			// be told apart.
			EXPECT_EQ(capture.count(Base::Severity::Error, "AbstractEntity", "Refusing to link the component 'Stray' of entity 'Other' to entity 'Entity' !"), 1U);
			EXPECT_EQ(capture.count(Base::Severity::Error, "AbstractEntity", "The component 'Once' is already linked to entity 'Entity' !"), 1U);
			EXPECT_EQ(m_entity->componentCount(), 1U);
			EXPECT_TRUE(m_journal.codes(true).empty());

			/* Still observed once: its removal leaves nothing behind. */
			ASSERT_TRUE(m_entity->removeComponent("Once"));
			EXPECT_FALSE(component->isObservedBy(m_entity.get()));
			EXPECT_EQ(m_entity->componentCount(), 0U);
		}

		/* The component logic cannot change its own entity's list: refused, not deadlocked, nothing changed. */
		TEST_F(EntityTest, AComponentLogicCannotChangeItsOwnEntity)
		{
			const TraceCapture capture;
			const auto actor = this->linkComponent("Actor");
			this->linkComponent("Bystander");
			const auto intruder = this->makeComponent("Intruder");
			m_journal.clear();

			// Starts as true so that a callback that never ran, or a change that was accepted,
			// both fail the comparison with three false values.
			std::array< bool, 3 > answers{true, true, true};

			// Runs inside processLogics() on the dispatching thread. Waiting there for the
			// dispatch to end would wait for itself, so the three changes have to answer false at
			// once.
			actor->onLogics = [&] (Scene & /*scene*/) {
				answers[0] = m_entity->linkComponent(intruder);
				answers[1] = m_entity->removeComponent("Bystander");
				answers[2] = m_entity->clearComponents();
			};

			m_entity->processLogics(m_scene, 1);

			EXPECT_EQ(answers, (std::array< bool, 3 >{false, false, false}));
			EXPECT_EQ(capture.count(Base::Severity::Error, "AbstractEntity", "Refusing to link the component 'Intruder' to entity 'Entity' from a component's processLogics() !"), 1U);
			// Counted twice because removeComponent() and clearComponents() refuse with the same
			// message.
			EXPECT_EQ(capture.count(Base::Severity::Error, "AbstractEntity", "Refusing to remove a component of entity 'Entity' from a component's processLogics() !"), 2U);
			EXPECT_EQ(m_entity->componentCount(), 2U);
			EXPECT_TRUE(m_entity->containsComponent("Bystander"));
			EXPECT_TRUE(m_journal.codes(true).empty());

			/* Once the dispatch is over, the same thread may change the list again. */
			actor->onLogics = nullptr;
			EXPECT_TRUE(m_entity->linkComponent(intruder));
		}

		/* ---- The builder. ---- */

		TEST_F(EntityTest, TheBuilderSetsUpBeforeLinkingAndHonoursThePrimarySwitch)
		{
			// A list holds at most eight components, so 99 cannot be a real count and would betray
			// a setup that never ran.
			size_t componentsDuringSetup = 99;

			// The builder creates the component, runs the setup and then links it, hence the count
			// of zero seen inside the setup. The argument of build() reaches the double as its
			// type, and with the primary switch the codes are 1 and 6.
			const auto camera = m_entity->componentBuilder< ComponentDouble >("MainCamera")
				.setup([&] (ComponentDouble & component) {
					componentsDuringSetup = m_entity->componentCount();
					component.draws(box({-1, -1, -1}, {1, 1, 1}));
				})
				.asPrimaryDevice()
				.build("Camera");

			ASSERT_NE(camera, nullptr);
			EXPECT_EQ(camera->name(), "MainCamera");
			EXPECT_EQ(&camera->parentEntity(), m_entity.get());
			EXPECT_EQ(componentsDuringSetup, 0U);
			EXPECT_EQ(m_journal.codes(), (std::vector< int32_t >{1, 6}));
			/* The setup ran before the link: the link already saw what it drew. */
			EXPECT_TRUE(m_entity->isFlagEnabled(AbstractEntity::HasRenderable));
		}

		TEST_F(EntityTest, ARefusedBuildReleasesTheComponent)
		{
			const TraceCapture capture;

			for ( int index = 0; index < 8; ++index )
			{
				this->linkComponent("Filler" + std::to_string(index));
			}

			// The flag is shared with the component so that it can still be read after the
			// component is gone.
			const auto destroyed = std::make_shared< std::atomic_bool >(false);
			bool setUp = false;
			const auto result = m_entity->componentBuilder< ComponentDouble >("Extra")
				.setup([&] (ComponentDouble & component) {
					component.destroyed = destroyed;
					setUp = true;
				})
				.build();

			// The refusal comes at the link, after the setup has run, so the setup's effects
			// outside the component remain even though the caller gets null. The raised flag shows
			// that neither the builder nor the entity kept a reference.
			EXPECT_EQ(result, nullptr);
			EXPECT_TRUE(setUp);
			EXPECT_TRUE(destroyed->load());
			EXPECT_EQ(capture.count(Base::Severity::Error, "AbstractEntity", "Unable to add a new component !"), 1U);
		}

		/* ---- Body properties derived from the components. ---- */

		TEST_F(EntityTest, MassiveComponentsAddTheirMassesAndAverageTheirCoefficients)
		{
			const auto first = this->makeComponent("First");
			// In order: mass, surface, drag, angular drag, bounciness, stickiness and the inertia
			// tensor, whose presence is what the test follows.
			first->bodyPhysicalProperties().setProperties(2.0F, 1.0F, 0.2F, 0.1F, 0.3F, 0.9F, Physics::BodyPhysicalProperties::InertiaTensor{});
			first->bodyPhysicalProperties().setCenterOfMass({1.0F, 2.0F, 3.0F});
			ASSERT_TRUE(m_entity->linkComponent(first));

			/* One massive component hands over its tensor and its centre of mass. */
			const auto & body = m_entity->bodyPhysicalProperties();
			EXPECT_FLOAT_EQ(body.mass(), 2.0F);
			EXPECT_FLOAT_EQ(body.inverseMass(), 0.5F);
			ASSERT_TRUE(body.inertiaTensor().has_value());
			ASSERT_TRUE(body.centerOfMass().has_value());
			EXPECT_EQ(body.centerOfMass().value(), (Vector3{1.0F, 2.0F, 3.0F}));

			/* A second one: sums and means, both candidates dropped. */
			this->linkMassive("Second", 3.0F, 0.6F, 0.3F, 0.7F, 0.1F);

			// Mass and surface add up: 2 + 3 = 5 and 1 + 1.5 = 2.5. The coefficients are plain
			// means: drag is (0.2 + 0.6) / 2 = 0.4, whereas weighting by mass would give 0.44.
			EXPECT_FLOAT_EQ(body.mass(), 5.0F);
			EXPECT_FLOAT_EQ(body.surface(), 1.0F + 1.5F);
			EXPECT_FLOAT_EQ(body.dragCoefficient(), 0.4F);
			EXPECT_FLOAT_EQ(body.angularDragCoefficient(), 0.2F);
			EXPECT_FLOAT_EQ(body.bounciness(), 0.5F);
			EXPECT_FLOAT_EQ(body.stickiness(), 0.5F);
			EXPECT_FALSE(body.inertiaTensor().has_value());
			EXPECT_FALSE(body.centerOfMass().has_value());
			EXPECT_FALSE(m_entity->isFlagEnabled(AbstractEntity::PhysicsExcluded));

			/* Back to the first alone: its centre of mass returns; without it, the centre is reset. */
			ASSERT_TRUE(m_entity->removeComponent("Second"));
			EXPECT_FLOAT_EQ(body.mass(), 2.0F);
			EXPECT_TRUE(body.centerOfMass().has_value());

			// Changing the component's body is enough: the entity observes it and recomputes at
			// once, without a call to updateEntityProperties().
			first->bodyPhysicalProperties().resetCenterOfMass();
			EXPECT_FALSE(body.centerOfMass().has_value());
		}

		// Without any mass the coefficients still come from the contributors: bounciness (0.2 +
		// 0.4) / 2 = 0.3 and stickiness (0.6 + 1.0) / 2 = 0.8. Counting the debug component would
		// turn them into about 0.53 each.
		TEST_F(EntityTest, MasslessComponentsGiveTheirMeanBouncinessAndStickiness)
		{
			const auto first = this->makeComponent("First");
			first->bodyPhysicalProperties().setProperties(0.0F, 0.0F, 0.45F, 0.1F, 0.2F, 0.6F);
			const auto second = this->makeComponent("Second");
			second->bodyPhysicalProperties().setProperties(0.0F, 0.0F, 0.45F, 0.1F, 0.4F, 1.0F);
			/* A component that does not contribute is left out of the means. */
			const auto debug = this->makeComponent("Debug");
			debug->bodyPhysicalProperties().setProperties(0.0F, 0.0F, 0.45F, 0.1F, 1.0F, 0.0F);
			debug->setContributingToEntity(false);

			for ( const auto & component : {first, second, debug} )
			{
				ASSERT_TRUE(m_entity->linkComponent(component));
			}

			const auto & body = m_entity->bodyPhysicalProperties();
			EXPECT_EQ(body.mass(), 0.0F);
			// A zero mass gives an inverse of zero and not a division by zero.
			EXPECT_EQ(body.inverseMass(), 0.0F);
			EXPECT_FLOAT_EQ(body.bounciness(), 0.3F);
			EXPECT_FLOAT_EQ(body.stickiness(), 0.8F);
			EXPECT_FLOAT_EQ(body.dragCoefficient(), 0.45F);
			EXPECT_TRUE(m_entity->isFlagEnabled(AbstractEntity::PhysicsExcluded));

			/* No contributor at all: the defaults. */
			ASSERT_TRUE(m_entity->clearComponents());
			// With an empty list there is nothing to average, so both return to 0.5 instead of
			// keeping the last means.
			EXPECT_FLOAT_EQ(body.bounciness(), 0.5F);
			EXPECT_FLOAT_EQ(body.stickiness(), 0.5F);
		}

		// The helper has a large mass and a large box, so any leak into the entity would be plain:
		// 52 instead of 2 for the mass, or a box reaching 10 instead of 1.
		TEST_F(EntityTest, AComponentThatDoesNotContributeAddsNoMassAndNoShape)
		{
			const auto helper = this->makeComponent("Helper");
			helper->bodyPhysicalProperties().setMass(50.0F);
			helper->setLocalBox(box({-10, -10, -10}, {10, 10, 10}));
			helper->setContributingToEntity(false);
			ASSERT_TRUE(m_entity->linkComponent(helper));

			EXPECT_EQ(m_entity->bodyPhysicalProperties().mass(), 0.0F);
			EXPECT_TRUE(m_entity->isFlagEnabled(AbstractEntity::PhysicsExcluded));
			EXPECT_FALSE(m_entity->hasCollisionModel());

			this->linkMassive("Crate", 2.0F, 0.5F, 0.1F, 0.5F, 0.5F)->setLocalBox(box({0, 0, 0}, {1, 1, 1}));
			m_entity->updateEntityProperties();
			EXPECT_FLOAT_EQ(m_entity->bodyPhysicalProperties().mass(), 2.0F);
			expectBox(m_entity->collisionModel()->getAABB(), box({0, 0, 0}, {1, 1, 1}));

			/* Its new bounds are no more fitted at the next cycle than at a recomputation. */
			helper->notify(Component::Abstract::ComponentBoundsModified);
			m_entity->processLogics(m_scene, 1);
			expectBox(m_entity->collisionModel()->getAABB(), box({0, 0, 0}, {1, 1, 1}));
		}

		TEST_F(EntityTest, AHandChosenPhysicsExclusionIsLeftAlone)
		{
			// With the lock on, neither recomputation may touch the exclusion flag. A mass of 10
			// would otherwise clear it in the first half, and losing that mass would otherwise set
			// it in the second.
			m_entity->enableFlag(AbstractEntity::PhysicsExclusionLocked);
			m_entity->enableFlag(AbstractEntity::PhysicsExcluded);
			this->linkMassive("Rock", 10.0F, 0.5F, 0.1F, 0.5F, 0.5F);
			EXPECT_TRUE(m_entity->isFlagEnabled(AbstractEntity::PhysicsExcluded));

			m_entity->disableFlag(AbstractEntity::PhysicsExcluded);
			ASSERT_TRUE(m_entity->removeComponent("Rock"));
			EXPECT_FALSE(m_entity->isFlagEnabled(AbstractEntity::PhysicsExcluded));
		}

		TEST_F(EntityTest, AComponentBodyChangeIsFoldedIntoTheEntity)
		{
			const auto component = this->linkMassive("Crate", 4.0F, 0.5F, 0.1F, 0.5F, 0.5F);
			EXPECT_FLOAT_EQ(m_entity->bodyPhysicalProperties().mass(), 4.0F);

			/* The component's set announces PropertiesChanged; the entity recomputes. */
			ASSERT_TRUE(component->bodyPhysicalProperties().setMass(7.0F));
			EXPECT_FLOAT_EQ(m_entity->bodyPhysicalProperties().mass(), 7.0F);

			/* A content change of the component recomputes too. */
			component->draws(box({0, 0, 0}, {1, 1, 1}));
			component->notify(Component::Abstract::ComponentContentModified);
			EXPECT_TRUE(m_entity->isFlagEnabled(AbstractEntity::HasRenderable));
		}

		// The merge takes the smallest minimum and the largest maximum on each axis: y runs from
		// min(0, -2) = -2 to 1, and z from 0 to max(1, 4) = 4. Had the ghost or the debug
		// component counted, the box would reach 50 or 9.
		TEST_F(EntityTest, TheRenderBoxMergesTheContributingDrawersOnly)
		{
			const auto first = this->makeComponent("First");
			first->draws(box({-1, 0, 0}, {1, 1, 1}));
			const auto second = this->makeComponent("Second");
			second->draws(box({0, -2, 0}, {3, 1, 4}));
			/* Bounds without an instance draw nothing. */
			const auto ghost = this->makeComponent("Ghost");
			ghost->setRenderBox(box({-50, -50, -50}, {50, 50, 50}));
			const auto debug = this->makeComponent("Debug");
			debug->draws(box({-9, -9, -9}, {9, 9, 9}));
			debug->setContributingToEntity(false);

			for ( const auto & component : {first, second, ghost, debug} )
			{
				ASSERT_TRUE(m_entity->linkComponent(component));
			}

			EXPECT_TRUE(m_entity->isFlagEnabled(AbstractEntity::HasRenderable));
			expectBox(m_entity->renderBoundingBox(), box({-1, -2, 0}, {3, 1, 4}));

			/* The debug visual alone still draws, but gives no bounds. */
			ASSERT_TRUE(m_entity->removeComponent("First"));
			// The flag and the bounds follow different rules: any component with an instance sets
			// HasRenderable, while the box also requires it to contribute. An entity can therefore
			// be drawable with an invalid render box.
			ASSERT_TRUE(m_entity->removeComponent("Second"));
			EXPECT_TRUE(m_entity->isFlagEnabled(AbstractEntity::HasRenderable));
			EXPECT_FALSE(m_entity->renderBoundingBox().isValid());
		}

		/* ---- Collision models. ---- */

		TEST_F(EntityTest, TheFirstContributingComponentMakesABoxThatLaterOnesGrow)
		{
			ASSERT_FALSE(m_entity->hasCollisionModel());

			const auto first = this->makeComponent("First");
			first->draws(box({-1, -1, -1}, {1, 1, 1}));
			ASSERT_TRUE(m_entity->linkComponent(first));

			ASSERT_TRUE(m_entity->hasCollisionModel());
			const auto * model = m_entity->collisionModel();
			EXPECT_EQ(model->modelType(), Physics::CollisionModelType::Box);
			// The shape has to stay open to refitting; an overridden one would not follow the
			// components linked later.
			EXPECT_FALSE(model->areShapeParametersOverridden());
			expectBox(model->getAABB(), box({-1, -1, -1}, {1, 1, 1}));

			const auto second = this->makeComponent("Second");
			second->setLocalBox(box({0, 0, 0}, {4, 2, 1}));
			ASSERT_TRUE(m_entity->linkComponent(second));
			// The union of both boxes: the minimum stays at -1 from the first, and the maximum
			// becomes 4 and 2 from the second while z stays at 1.
			expectBox(m_entity->collisionModel()->getAABB(), box({-1, -1, -1}, {4, 2, 1}));

			/* A departure shrinks the box back. */
			ASSERT_TRUE(m_entity->removeComponent("Second"));
			// The box is fitted again from the components that remain. Merging into the old one
			// could never make it smaller.
			expectBox(m_entity->collisionModel()->getAABB(), box({-1, -1, -1}, {1, 1, 1}));
		}

		/* A body whose component gives no bounds gets no box spanning the inverted empty box (which no pass takes and
		 * under which it never moved): it has no model, moves as a point, and the user is told which entity; the first
		 * component with bounds makes the box. A massless entity is not told. */
		TEST_F(EntityTest, ABodyWithoutBoundsHasNoAutomaticBoxAndIsNamedInAWarning)
		{
			const TraceCapture capture;
			const auto warning = "The entity '" + m_entity->name() + "' has no bounds for its collision box (its component 'Ghost' gives none): it moves as a point until a component gives bounds.";

			this->linkComponent("Weightless");
			EXPECT_FALSE(m_entity->hasCollisionModel());
			EXPECT_EQ(capture.count(Base::Severity::Warning, "AbstractEntity", "The entity '" + m_entity->name() + "' has no bounds for its collision box (its component 'Weightless' gives none): it moves as a point until a component gives bounds."), 0U);
			// Takes the massless component out so that Ghost is the one component the warning can
			// name.
			ASSERT_TRUE(m_entity->removeComponent("Weightless"));

			this->linkMassive("Ghost", 3.0F, 0.5F, 0.5F, 0.2F, 0.5F);
			EXPECT_FALSE(m_entity->hasCollisionModel());
			EXPECT_EQ(capture.count(Base::Severity::Warning, "AbstractEntity", warning), 1U);
			// The missing model does not exclude the entity from physics: its mass of 3 keeps it
			// taking part.
			EXPECT_FALSE(m_entity->isFlagEnabled(AbstractEntity::PhysicsExcluded));

			const auto shaped = this->makeComponent("Shaped");
			shaped->setLocalBox(box({-1, 0, -1}, {1, 2, 1}));
			ASSERT_TRUE(m_entity->linkComponent(shaped));
			ASSERT_TRUE(m_entity->hasCollisionModel());
			EXPECT_EQ(m_entity->collisionModel()->modelType(), Physics::CollisionModelType::Box);
			expectBox(m_entity->collisionModel()->getAABB(), box({-1, 0, -1}, {1, 2, 1}));
			// Still one: gaining a shape does not repeat the warning.
			EXPECT_EQ(capture.count(Base::Severity::Warning, "AbstractEntity", warning), 1U);
		}

		TEST_F(EntityTest, ANullModelStopsTheAutomaticBox)
		{
			const auto first = this->makeComponent("First");
			first->setLocalBox(box({-1, -1, -1}, {1, 1, 1}));
			ASSERT_TRUE(m_entity->linkComponent(first));
			ASSERT_TRUE(m_entity->hasCollisionModel());

			// Read just before the call, because linking the first component has already raised
			// the counter.
			const int before = m_entity->contentModifications.load();
			m_entity->setCollisionModel(nullptr);

			EXPECT_FALSE(m_entity->hasCollisionModel());
			EXPECT_TRUE(m_entity->isFlagEnabled(AbstractEntity::CollisionModelDisabled));
			EXPECT_EQ(m_entity->contentModifications.load(), before + 1);

			const auto second = this->makeComponent("Second");
			second->setLocalBox(box({0, 0, 0}, {2, 2, 2}));
			// The link recomputes the properties as usual, but CollisionModelDisabled keeps it
			// from making a new box out of valid bounds.
			ASSERT_TRUE(m_entity->linkComponent(second));
			EXPECT_FALSE(m_entity->hasCollisionModel());

			/* A model given again lifts the stop. */
			m_entity->setCollisionModel(std::make_unique< Physics::SphereCollisionModel >(1.0F, false));
			EXPECT_FALSE(m_entity->isFlagEnabled(AbstractEntity::CollisionModelDisabled));
		}

		TEST_F(EntityTest, ANullModelWithoutAModelLeavesTheAutomaticBoxOn)
		{
			// The stop is recorded when there is a model to take away. Here there is none, so the
			// call changes nothing and the next component with bounds still gets its box.
			m_entity->setCollisionModel(nullptr);
			EXPECT_FALSE(m_entity->isFlagEnabled(AbstractEntity::CollisionModelDisabled));

			this->linkComponent("First")->setLocalBox(box({-1, -1, -1}, {1, 1, 1}));
			m_entity->updateEntityProperties();
			EXPECT_TRUE(m_entity->hasCollisionModel());
		}

		TEST_F(EntityTest, AModelFitsTheComponentsByItsType)
		{
			/* A sphere grows to the components' spheres, an overridden box keeps its shape. */
			m_entity->setCollisionModel(std::make_unique< Physics::SphereCollisionModel >(0.5F, false));

			const auto first = this->makeComponent("First");
			first->setLocalSphere({{3.0F, 0.0F, 0.0F}, 1.0F});
			first->setLocalBox(box({-100, -100, -100}, {100, 100, 100}));
			ASSERT_TRUE(m_entity->linkComponent(first));

			EXPECT_EQ(m_entity->collisionModel()->modelType(), Physics::CollisionModelType::Sphere);
			// The sphere stays centred on the entity, so it must reach the far side of the
			// component's sphere: 3 + 1 = 4. The box of 100 given to the same component plays no
			// part for this type of model.
			EXPECT_FLOAT_EQ(m_entity->collisionModel()->getRadius(), 4.0F);

			m_entity->setCollisionModel(std::make_unique< Physics::BoxCollisionModel >(box({0, 0, 0}, {1, 1, 1}), true));
			m_entity->updateEntityProperties();
			// Two ways of refitting are tried on the overridden box, the recomputation and the
			// direct refresh, and neither may stretch it to the component's box of 100.
			m_entity->refreshCollisionBoundaries();
			expectBox(m_entity->collisionModel()->getAABB(), box({0, 0, 0}, {1, 1, 1}));
		}

		TEST_F(EntityTest, ACharacterStandsInItsCapsuleUnlessModelsAreStopped)
		{
			// The segment runs from y = 0.4 to y = 1.4 with a radius of 0.4, so the capsule spans
			// 0 to 1.8 and its lowest point lies at the entity's origin.
			const Base::Math::Space3D::Capsule< float > capsule{{0.0F, 0.4F, 0.0F}, {0.0F, 1.4F, 0.0F}, 0.4F};

			this->linkComponent("Body")->setLocalBox(box({-1, -1, -1}, {1, 1, 1}));
			m_entity->updateEntityProperties();
			// Makes sure that a box is there first, so the check after the build proves a
			// replacement and not a first creation.
			ASSERT_EQ(m_entity->collisionModel()->modelType(), Physics::CollisionModelType::Box);

			const auto character = m_entity->componentBuilder< Component::CharacterController >("Walker").build(capsule);
			ASSERT_NE(character, nullptr);

			/* The capsule replaces the box, marked overridden, and the character is recorded. */
			const auto * model = dynamic_cast< const Physics::CapsuleCollisionModel * >(m_entity->collisionModel());
			ASSERT_NE(model, nullptr);
			// The override mark protects the capsule from being fitted to components such as the
			// backpack, whose box is far larger.
			EXPECT_TRUE(model->areShapeParametersOverridden());
			EXPECT_EQ(model->capsule().start, capsule.start);
			EXPECT_EQ(model->capsule().end, capsule.end);
			EXPECT_EQ(model->capsule().radius, capsule.radius);
			EXPECT_EQ(m_entity->characterController(), character);
			/* A massless character still takes part in physics. */
			EXPECT_FALSE(m_entity->isFlagEnabled(AbstractEntity::PhysicsExcluded));

			/* Every recomputation gives the capsule again, untouched by the other components. */
			this->linkComponent("Backpack")->setLocalBox(box({-5, -5, -5}, {5, 5, 5}));
			m_entity->updateEntityProperties();
			EXPECT_EQ(m_entity->collisionModel()->modelType(), Physics::CollisionModelType::Capsule);

			/* Stopped models: no capsule either. */
			m_entity->setCollisionModel(nullptr);
			m_entity->updateEntityProperties();
			EXPECT_FALSE(m_entity->hasCollisionModel());
			// Stopping the models takes the shape away but not the character: the record follows
			// the component's presence in the list and ends with its removal.
			EXPECT_EQ(m_entity->characterController(), character);

			ASSERT_TRUE(m_entity->removeComponent("Walker"));
			EXPECT_EQ(m_entity->characterController(), nullptr);
		}

		TEST_F(EntityTest, AClaimedCharacterTypeOfAnotherClassIsNotRecorded)
		{
			// The double merely claims the type by its text. The entity looks at the real class
			// before it records a character, and without one the massless entity stays out of
			// physics.
			this->linkComponent("Impostor", "CharacterController");

			EXPECT_EQ(m_entity->characterController(), nullptr);
			EXPECT_TRUE(m_entity->isFlagEnabled(AbstractEntity::PhysicsExcluded));
		}

		TEST_F(EntityTest, NewBoundsAreFittedAtTheNextCycle)
		{
			const auto component = this->linkComponent("Growing");
			component->setLocalBox(box({-1, -1, -1}, {1, 1, 1}));
			m_entity->updateEntityProperties();

			component->setLocalBox(box({-3, -1, -1}, {1, 1, 1}));
			// The notification leaves a request and the next processLogics() does the fitting, so
			// code that reads the model right after a bounds change still sees the old shape.
			component->notify(Component::Abstract::ComponentBoundsModified);
			/* Only asked for: the shape changes in the cycle. */
			expectBox(m_entity->collisionModel()->getAABB(), box({-1, -1, -1}, {1, 1, 1}));

			m_entity->processLogics(m_scene, 1);
			expectBox(m_entity->collisionModel()->getAABB(), box({-3, -1, -1}, {1, 1, 1}));
		}

		/* ---- The cycle. ---- */

		TEST_F(EntityTest, AComponentThatAsksToGoLeavesNothingStaleBehind)
		{
			const TraceCapture capture;
			const auto keeper = this->linkComponent("Keeper");
			keeper->setLocalBox(box({0, 0, 0}, {1, 1, 1}));
			const auto leaver = this->makeComponent("Leaver", "PointLight");
			leaver->draws(box({-4, -4, -4}, {4, 4, 4}));
			leaver->bodyPhysicalProperties().setMass(12.0F);
			// This link also fits the keeper's box, which was set after the keeper's own link.
			ASSERT_TRUE(m_entity->linkComponent(leaver));

			ASSERT_TRUE(m_entity->isFlagEnabled(AbstractEntity::HasRenderable));
			ASSERT_FLOAT_EQ(m_entity->bodyPhysicalProperties().mass(), 12.0F);
			m_journal.clear();

			leaver->wantsRemoval = true;
			m_entity->processLogics(m_scene, 1);

			// The request to leave is examined before the component's logic would run, so the
			// leaver gets no last call, while the keeper still gets its own in the same cycle.
			EXPECT_EQ(leaver->logicsCalls.load(), 0);
			EXPECT_EQ(keeper->logicsCalls.load(), 1);
			EXPECT_FALSE(m_entity->containsComponent("Leaver"));
			EXPECT_EQ(capture.count(Base::Severity::Warning, "AbstractEntity", "Removing automatically a component from entity 'Entity' ..."), 1U);
			EXPECT_EQ(m_journal.codes(), (std::vector< int32_t >{14, 2}));

			/* The mass, the bounds, the drawing flag and the collision shape follow the departure. */
			EXPECT_EQ(m_entity->bodyPhysicalProperties().mass(), 0.0F);
			EXPECT_FALSE(m_entity->isFlagEnabled(AbstractEntity::HasRenderable));
			EXPECT_FALSE(m_entity->renderBoundingBox().isValid());
			EXPECT_TRUE(m_entity->isFlagEnabled(AbstractEntity::PhysicsExcluded));
			// The keeper's box remains; the leaver's box, reaching 4, must no longer count.
			expectBox(m_entity->collisionModel()->getAABB(), box({0, 0, 0}, {1, 1, 1}));
			EXPECT_FALSE(leaver->isObservedBy(m_entity.get()));
		}

		TEST_F(EntityTest, AMoveDuringTheDispatchIsAppliedOnceWithTheLastFrame)
		{
			const auto mover = this->linkComponent("Mover");
			const auto follower = this->linkComponent("Follower");

			std::vector< size_t > movesSeenDuringDispatch;

			// Two moves in a row within one logic: the first position must never reach a
			// component.
			mover->onLogics = [&] (Scene & /*scene*/) {
				m_entity->setPosition({1.0F, 0.0F, 0.0F}, Base::Math::TransformSpace::World);
				m_entity->setPosition({2.0F, 0.0F, 0.0F}, Base::Math::TransformSpace::World);
			};
			follower->onLogics = [&] (Scene & /*scene*/) {
				// The follower runs after the mover in the list, so a move passed on at once would
				// already be counted here.
				movesSeenDuringDispatch.push_back(follower->moves().size());
				/* From another thread too, the move waits for the dispatch. */
				std::thread{[&] {
					m_entity->onContainerMove(Base::Math::CartesianFrame< float >{Vector3{3.0F, 0.0F, 0.0F}});
				}}.join();
			};

			m_entity->processLogics(m_scene, 1);

			// One entry means that the follower's logic ran once, and its zero that no move had
			// arrived by then.
			EXPECT_EQ(movesSeenDuringDispatch, (std::vector< size_t >{0}));

			for ( const auto & component : {mover, follower} )
			{
				const auto moves = component->moves();
				// Three moves were asked for, at 1, 2 and 3, and one is delivered to each
				// component with the last frame.
				ASSERT_EQ(moves.size(), 1U) << component->name();
				EXPECT_EQ(moves[0].position(), (Vector3{3.0F, 0.0F, 0.0F})) << component->name();
			}

			/* Outside a dispatch, a move reaches the components at once; nothing is pending any more. */
			mover->onLogics = nullptr;
			follower->onLogics = nullptr;
			m_entity->setPosition({5.0F, 0.0F, 0.0F}, Base::Math::TransformSpace::World);
			ASSERT_EQ(follower->moves().size(), 2U);
			EXPECT_EQ(follower->moves()[1].position(), (Vector3{5.0F, 0.0F, 0.0F}));

			// A pending move left over from the first cycle would be delivered here and give a
			// third entry.
			m_entity->processLogics(m_scene, 2);
			EXPECT_EQ(follower->moves().size(), 2U);
		}

		// processLogics() returns whether the entity moved in that cycle, and the cycle number is
		// stored in that case alone. Cycle 7 passes without a move, so the stored value stays at
		// 6.
		TEST_F(EntityTest, TheLastMoveCycleIsTheLastCycleWhoseLogicMoved)
		{
			EXPECT_FALSE(m_entity->processLogics(m_scene, 5));
			EXPECT_EQ(m_entity->lastMoveCycle(), 0U);

			m_entity->movesInItsLogic = true;
			EXPECT_TRUE(m_entity->processLogics(m_scene, 6));
			EXPECT_EQ(m_entity->lastMoveCycle(), 6U);

			m_entity->movesInItsLogic = false;
			EXPECT_FALSE(m_entity->processLogics(m_scene, 7));
			EXPECT_EQ(m_entity->lastMoveCycle(), 6U);
		}

		/* ---- Bounds in the world. ---- */

		TEST_F(EntityTest, TheWorldRenderBoxIsTheLocalBoxPlacedByTheWorldFrame)
		{
			/* Nothing drawn: the empty box. */
			const auto nothing = m_entity->getWorldRenderBoundingBox();
			EXPECT_FALSE(nothing.isValid());
			// The empty box is inverted, with its maximum at the lowest float and its minimum at
			// the highest, so merging any real box into it yields that box.
			EXPECT_EQ(nothing.maximum[0], -std::numeric_limits< float >::max());
			EXPECT_EQ(nothing.minimum[0], std::numeric_limits< float >::max());

			this->linkComponent("Shape")->draws(box({0, 0, 0}, {1, 2, 3}));
			m_entity->updateEntityProperties();

			/* Translated and scaled. */
			m_entity->setLocalCoordinates(Base::Math::CartesianFrame< float >{Vector3{10.0F, 20.0F, 30.0F}, Vector3{2.0F, 1.0F, 1.0F}});
			// Scale first, then translation: x goes from 0..1 to 0..2 and then to 10..12, while y
			// and z are only shifted by 20 and 30.
			expectBox(m_entity->getWorldRenderBoundingBox(), box({10, 20, 30}, {12, 22, 33}));

			/* A quarter turn about Y: local +X goes to world −Z, local +Z to world +X. */
			const Base::Math::CartesianFrame< float > turned{Vector3{0.0F, 0.0F, 0.0F}, Vector3{0.0F, 1.0F, 0.0F}, Vector3{1.0F, 0.0F, 0.0F}};
			m_entity->setLocalCoordinates(turned);
			// The local x range 0..1 becomes z from -1 to 0, and the local z range 0..3 becomes x
			// from 0 to 3. The corners swap roles under rotation, so the box has to be rebuilt
			// from the turned corners and not from the two turned extremes.
			expectBox(m_entity->getWorldRenderBoundingBox(), box({0, 0, -1}, {3, 2, 0}));
		}

		/* ---- Creation numbers and notifications. ---- */

		TEST(EntityCreationTest, NumbersFollowTheCreationOrderPerSceneOnAnyThread)
		{
			Scene scene{Tests::makeScene("Numbers")};
			Scene otherScene{Tests::makeScene("Other")};

			/* Each scene's root node, made with the scene, takes its first number. */
			EXPECT_EQ(scene.root()->creationNumber(), 0U);
			// These entities are temporaries, gone at the end of each line, yet the next one gets
			// a new number: a number is not handed out again. The birth time given to some of them
			// has no influence on it.
			EXPECT_EQ(EntityDouble(scene, "A").creationNumber(), 1U);
			EXPECT_EQ(EntityDouble(scene, "B", 1234).creationNumber(), 2U);
			EXPECT_EQ(EntityDouble(otherScene, "C").creationNumber(), 1U);
			// This one takes number 3 of the first scene, which is why the threads below start at
			// 4.
			EXPECT_EQ(EntityDouble(scene, "D", 77).birthTime(), 77U);

			constexpr size_t Threads{4};
			constexpr size_t PerThread{500};
			// One list per thread, created before the threads start, so no two threads write to
			// the same vector.
			std::vector< std::vector< uint64_t > > numbers(Threads);
			std::vector< std::thread > creators;

			for ( size_t thread = 0; thread < Threads; ++thread )
			{
				// The thread index is captured by value, because the loop variable changes while
				// the earlier threads are running.
				creators.emplace_back([&, thread] {
					for ( size_t index = 0; index < PerThread; ++index )
					{
						numbers[thread].push_back(AbstractEntity::allocateCreationNumber(scene));
					}
				});
			}

			for ( auto & creator : creators )
			{
				creator.join();
			}

			std::vector< uint64_t > all;

			for ( const auto & list : numbers )
			{
				all.insert(all.end(), list.begin(), list.end());
			}

			// The threads interleave freely, so the numbers are unordered across the lists and
			// must be sorted before the check.
			std::ranges::sort(all);

			for ( size_t index = 0; index < all.size(); ++index )
			{
				// The 2000 numbers must run from 4 to 2003. A duplicate or a gap shifts the
				// sequence and fails at the first wrong index.
				ASSERT_EQ(all[index], index + 4);
			}
		}

		TEST_F(EntityTest, TheEntityKeepsObservingItsComponentsAndLetsItsClassDecideTheRest)
		{
			const auto component = this->linkComponent("Part");
			Tests::TestObservable stranger;

			// A true answer keeps the observation going. The entity gives it for its component and
			// for that component's body; losing either would stop later changes from being folded
			// in.
			EXPECT_TRUE(m_entity->onNotification(component.get(), 42, {}));
			EXPECT_TRUE(m_entity->onNotification(&component->bodyPhysicalProperties(), Physics::BodyPhysicalProperties::MassChanged, {}));
			/* The double's hook answers false: a stranger is dropped. */
			EXPECT_FALSE(m_entity->onNotification(&stranger, 0, {}));
			EXPECT_FALSE(m_entity->onNotification(nullptr, 0, {}));
		}
	}
}
