/*
 * Checks the behaviour that scene components inherit from their abstract base: identity, default
 * bounds and body, class tests, error traces and animation. A fixture supplies a scene and an
 * entity that holds the components, and each test builds its components on the stack against that
 * entity. Tests about errors open a trace capture first, call the component, then count the exact
 * message under its tag.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "Base/Severity.hpp"
#include "Scenes/Component/Abstract.hpp"
#include "Scenes/Component/CharacterController.hpp"
#include "Scenes/Component/Vehicle.hpp"
#include "Scenes/Scene.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/SceneTesting.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		/* A component that keeps only what the base gives. */
		class PlainComponent final : public Abstract
		{
			public:

				OVL_DECLARE_CLASS_IDENTITY("PlainComponent", Abstract);

				// The entity is taken by reference and parentEntity() later gives back that same
				// object, so it must outlive the component.
				PlainComponent (std::string name, AbstractEntity & entity) noexcept : Abstract{std::move(name), entity} { }

				[[nodiscard]]
				const char * getComponentType () const noexcept override { return ClassId; }

				void processLogics (Scene & /*scene*/) noexcept override { }

				void move (const Base::Math::CartesianFrame< float > & /*worldCoordinates*/) noexcept override { }
		};

		class ComponentBaseTest : public ::testing::Test
		{
			protected:

				// Declared before the entity, which is built from it; members are destroyed in
				// reverse order, so the fixture's hold on the entity ends first.
				Scene m_scene{Tests::makeScene("ComponentScene")};
				std::shared_ptr< Tests::EntityDouble > m_entity{std::make_shared< Tests::EntityDouble >(m_scene, "Holder")};
		};

		TEST_F(ComponentBaseTest, ABareComponentHasNoBoundsDrawsNothingAndContributes)
		{
			const PlainComponent component{"Plain", *m_entity};

			EXPECT_EQ(component.name(), "Plain");
			EXPECT_EQ(&component.parentEntity(), m_entity.get());
			EXPECT_EQ(component.getRenderableInstance(), nullptr);
			EXPECT_FALSE(component.shouldBeRemoved());
			EXPECT_TRUE(component.isContributingToEntity());

			/* The empty box and the null sphere, for the render and the local bounds alike. */
			for ( const auto & box : {component.renderBoundingBox(), component.localBoundingBox()} )
			{
				// An empty box is stored inverted, with its maximum at the lowest float and its
				// minimum at the highest, so minimum > maximum marks it invalid.
				EXPECT_FALSE(box.isValid());
				EXPECT_EQ(box.maximum[1], -std::numeric_limits< float >::max());
				EXPECT_EQ(box.minimum[1], std::numeric_limits< float >::max());
			}

			EXPECT_EQ(component.localBoundingSphere().radius, 0.0F);

			/* A default body: no mass, the class defaults. */
			EXPECT_EQ(component.bodyPhysicalProperties().mass(), 0.0F);
			EXPECT_FLOAT_EQ(component.bodyPhysicalProperties().dragCoefficient(), 0.45F);
		}

		TEST_F(ComponentBaseTest, EveryComponentIsAComponentAndItsExactClass)
		{
			const PlainComponent plain{"Plain", *m_entity};
			const Vehicle vehicle{"Car", *m_entity};
			// The braces give the capsule's two axis points and its radius, 0.5, which is read
			// back at the end of the test.
			const CharacterController character{"Walker", *m_entity, {{0, 0, 0}, {0, 1, 0}, 0.5F}};

			struct Row
			{
				const Abstract * component;
				const char * type;
			};

			for ( const auto & [component, type] : {Row{&plain, "PlainComponent"}, Row{&vehicle, "Vehicle"}, Row{&character, "CharacterController"}} )
			{
				EXPECT_TRUE(component->is(Abstract::ClassUID)) << type;
				// The UID must equal the one computed from the type's name, which ties the two
				// together.
				EXPECT_EQ(component->classUID(), Base::ObservableTrait::getClassUID(type)) << type;
				EXPECT_STREQ(component->getComponentType(), type);
				EXPECT_TRUE(component->isComponent(type)) << type;
				// is() accepts the base class, whereas isComponent() matches only the exact type,
				// so the base name "Component" is refused.
				EXPECT_FALSE(component->isComponent("Component")) << type;
			}

			EXPECT_FALSE(plain.is(Vehicle::ClassUID));
			EXPECT_EQ(character.controller().localCapsule().radius, 0.5F);
		}

		TEST_F(ComponentBaseTest, ANonFiniteValueIsReportedUnderTheComponentType)
		{
			const Tests::TraceCapture capture;
			// The type string passed here becomes the trace tag, as the count below expects.
			const Tests::ComponentDouble component{"Sun", *m_entity, "DirectionalLight"};

			component.traceNonFiniteValue("setIlluminance");

			EXPECT_EQ(capture.count(Base::Severity::Error, "DirectionalLight", "Component 'Sun': setIlluminance() refused a non-finite value (NaN or infinity), the previous one is kept."), 1U);
		}

		TEST_F(ComponentBaseTest, TheBaseAnimatesNothing)
		{
			const Tests::TraceCapture capture;
			PlainComponent component{"Plain", *m_entity};

			class Constant final : public Animations::AnimationInterface
			{
				public:

					std::optional< Base::Variant > getValue (uint64_t /*cycle*/) noexcept override { return Base::Variant{1.0F}; }
			};

			// Adding succeeds for an identifier the component doesn't handle; the error appears
			// only when updateAnimations() tries to play it.
			ASSERT_TRUE(component.addAnimation('X', std::make_shared< Constant >()));
			component.updateAnimations(1);

			EXPECT_EQ(capture.count(Base::Severity::Error, "AnimatableInterface", "Unable to play animation 'X' !"), 1U);
		}
	}
}
