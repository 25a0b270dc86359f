/*
 * Links a Weight component to an entity and checks what its size setters do to the component's own
 * bounds, to the entity's collision shape and to the entity's mass. The fixture builds a scene, an
 * entity in it and a weight made from 5 kg properties, links them, then records the entity's
 * modification counter. The tests compare later counter values with a recorded one, so an accepted
 * size must raise it by one and a refused size must leave it alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/Severity.hpp"
#include "Physics/CollisionModelInterface.hpp"
#include "Scenes/Component/Weight.hpp"
#include "Scenes/Scene.hpp"
#include "Support/SceneTesting.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;

		/* The properties a weight is made of (a set is neither copied nor moved). */
		struct Ballast
		{
			explicit Ballast (float mass) noexcept { properties.setMass(mass, false); }

			Physics::BodyPhysicalProperties properties;
		};

		void
		expectBox (const Base::Math::Space3D::AACuboid< float > & box, const Vector3 & minimum, const Vector3 & maximum)
		{
			for ( size_t axis = 0; axis < 3; ++axis )
			{
				EXPECT_FLOAT_EQ(box.minimum[axis], minimum[axis]) << "axis " << axis;
				EXPECT_FLOAT_EQ(box.maximum[axis], maximum[axis]) << "axis " << axis;
			}
		}

		/* An entity holding one weight of 5 kg. */
		class WeightTest : public ::testing::Test
		{
			protected:

				// The counter is read after the link, so that modifications made by linking itself
				// stay out of the counts the tests check.
				void
				SetUp () override
				{
					ASSERT_TRUE(m_entity->linkComponent(m_weight));
					m_modificationsAtLink = m_entity->contentModifications.load();
				}

				// Members are built in this order: the entity needs the scene, and the weight
				// needs both the entity and the ballast's properties.
				Scene m_scene{Ovl::Tests::makeScene("WeightScene")};
				std::shared_ptr< Tests::EntityDouble > m_entity{std::make_shared< Tests::EntityDouble >(m_scene, "Crate")};
				Ballast m_ballast{5.0F};
				std::shared_ptr< Weight > m_weight{std::make_shared< Weight >("Ballast", *m_entity, m_ballast.properties)};
				int m_modificationsAtLink{0};
		};

		TEST_F(WeightTest, ItsSizesReshapeItsEntity)
		{
			EXPECT_STREQ(m_weight->getComponentType(), "Weight");
			EXPECT_FLOAT_EQ(m_entity->bodyPhysicalProperties().mass(), 5.0F);
			EXPECT_FALSE(m_weight->localBoundingBox().isValid());

			/* The three sizes in any sign: each axis sorted. */
			m_weight->setBoxSize(2.0F, -4.0F, 6.0F);
			// The sizes are full extents centred on the origin: 2, -4 and 6 give half extents of
			// 1, 2 and 3.
			expectBox(m_weight->localBoundingBox(), {-1.0F, -2.0F, -3.0F}, {1.0F, 2.0F, 3.0F});
			ASSERT_NE(m_entity->collisionModel(), nullptr);
			expectBox(m_entity->collisionModel()->getAABB(), {-1.0F, -2.0F, -3.0F}, {1.0F, 2.0F, 3.0F});
			// One call on three axes counts as one modification.
			EXPECT_EQ(m_entity->contentModifications.load(), m_modificationsAtLink + 1);

			/* A smaller cube: the entity's shape shrinks with it (it is refitted, not grown). */
			m_weight->setBoxSize(1.0F);
			expectBox(m_entity->collisionModel()->getAABB(), {-0.5F, -0.5F, -0.5F}, {0.5F, 0.5F, 0.5F});

			m_weight->setRadius(-1.5F);
			EXPECT_FLOAT_EQ(m_weight->localBoundingSphere().radius, 1.5F);
			// Two box calls and one radius call since the link make three.
			EXPECT_EQ(m_entity->contentModifications.load(), m_modificationsAtLink + 3);

			/* Its own properties still make the entity's. */
			ASSERT_TRUE(m_weight->bodyPhysicalProperties().setMass(8.0F));
			EXPECT_FLOAT_EQ(m_entity->bodyPhysicalProperties().mass(), 8.0F);
		}

		TEST_F(WeightTest, NonFiniteSizesAreRefusedAndChangeNothing)
		{
			m_weight->setBoxSize(2.0F);
			m_weight->setRadius(1.0F);
			const int modifications = m_entity->contentModifications.load();

			struct Case
			{
				const char * setter;
				std::function< void (Weight &) > call;
			};

			// The last case has one NaN between two usable sizes: the call is refused as a whole,
			// so the box of size 2 keeps its bounds of -1 and 1 on each axis.
			const std::vector< Case > cases{
				{"setRadius", [] (Weight & weight) { weight.setRadius(NAN); }},
				{"setRadius", [] (Weight & weight) { weight.setRadius(-INFINITY); }},
				{"setBoxSize", [] (Weight & weight) { weight.setBoxSize(INFINITY); }},
				{"setBoxSize", [] (Weight & weight) { weight.setBoxSize(1.0F, NAN, 1.0F); }}
			};

			for ( const auto & [setter, call] : cases )
			{
				// A new capture for each case keeps the expected count at one, even where two
				// cases name the same setter.
				Tests::TraceCapture traces;
				call(*m_weight);

				EXPECT_EQ(traces.count(Base::Severity::Error, "Weight", std::string{"Component 'Ballast': "} + setter + "() refused a non-finite value (NaN or infinity), the previous one is kept."), 1U) << setter;
				expectBox(m_weight->localBoundingBox(), {-1.0F, -1.0F, -1.0F}, {1.0F, 1.0F, 1.0F});
				EXPECT_FLOAT_EQ(m_weight->localBoundingSphere().radius, 1.0F);
			}

			EXPECT_EQ(m_entity->contentModifications.load(), modifications);
		}
	}
}
