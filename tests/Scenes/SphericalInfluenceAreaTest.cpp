#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "Base/Severity.hpp"
#include "Scenes/Scene.hpp"
#include "Support/SceneTesting.hpp"
#include "Scenes/SphericalInfluenceArea.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;
		using Frame = Base::Math::CartesianFrame< float >;
		using Sphere = Base::Math::Space3D::Sphere< float >;
		using Box = Base::Math::Space3D::AACuboid< float >;

		constexpr auto Refusal{"Radius must be positive !"};
		constexpr float NaN{std::numeric_limits< float >::quiet_NaN()};
		constexpr float Infinity{std::numeric_limits< float >::infinity()};

		/* An entity away from the origin (a zone centred on the origin instead would be caught), with a zone of
		 * inner radius 2 and outer radius 6 around it: the strength falls by 0.25 a metre between them. */
		class SphericalInfluenceAreaTest : public ::testing::Test
		{
			protected:

				static constexpr float Inner{2.0F};
				static constexpr float Outer{6.0F};

				void SetUp () override { m_entity->setPosition(Centre, Base::Math::TransformSpace::World); }

				/* A point at a distance from the entity along a direction made unit. */
				[[nodiscard]]
				static Vector3 at (float distance, const Vector3 & direction) { return Centre + direction.normalized() * distance; }

				static constexpr Vector3 Centre{10.0F, -3.0F, 4.0F};

				Scene m_scene{Ovl::Tests::makeScene("InfluenceScene")};
				std::shared_ptr< Tests::EntityDouble > m_entity{std::make_shared< Tests::EntityDouble >(m_scene, "Blaster")};
				SphericalInfluenceArea m_area{*m_entity, Outer, Inner};
		};

		TEST(SphericalInfluenceAreaConstruction, TakesTheRadiiInEitherOrderAndRefusesTheInvalidOnes)
		{
			Scene scene{Ovl::Tests::makeScene("InfluenceScene")};
			const Tests::EntityDouble entity{scene, "Blaster"};

			struct Case
			{
				float radiusA;
				float radiusB;
				float outer;
				float inner;
				size_t warnings;
			};

			const std::vector< Case > cases{
				{5.0F, 2.0F, 5.0F, 2.0F, 0},
				{2.0F, 5.0F, 5.0F, 2.0F, 0},
				{3.0F, 3.0F, 3.0F, 3.0F, 0},
				{5.0F, -1.0F, 5.0F, 0.0F, 1},
				{5.0F, 0.0F, 5.0F, 0.0F, 1},
				{-2.0F, -1.0F, 1.0F, 0.0F, 2},
				/* A NaN orders with nothing: in either place, the other radius is still the outer one. */
				{NaN, 3.0F, 3.0F, 0.0F, 1},
				{3.0F, NaN, 3.0F, 0.0F, 1},
				/* An infinite outer radius is refused; the inner one then raises the default outer radius to it. */
				{Infinity, 2.0F, 2.0F, 2.0F, 1},
				{0.5F, -Infinity, 0.5F, 0.0F, 1}
			};

			for ( const auto & [radiusA, radiusB, outer, inner, warnings] : cases )
			{
				const Tests::TraceCapture traces;
				const SphericalInfluenceArea area{entity, radiusA, radiusB};

				EXPECT_FLOAT_EQ(area.outerRadius(), outer) << radiusA << ", " << radiusB;
				EXPECT_FLOAT_EQ(area.innerRadius(), inner) << radiusA << ", " << radiusB;
				EXPECT_EQ(traces.count(Base::Severity::Warning, "SphericalInfluenceArea", Refusal), warnings) << radiusA << ", " << radiusB;
				EXPECT_EQ(traces.entries().size(), warnings) << radiusA << ", " << radiusB;
			}
		}

		TEST_F(SphericalInfluenceAreaTest, EachSetterDragsTheOtherRadiusAlongAndRefusesWhatIsNotPositive)
		{
			m_area.setInnerRadius(4.0F);
			m_area.setOuterRadius(3.0F);
			EXPECT_FLOAT_EQ(m_area.outerRadius(), 3.0F);
			EXPECT_FLOAT_EQ(m_area.innerRadius(), 3.0F);

			m_area.setOuterRadius(4.0F);
			m_area.setInnerRadius(6.0F);
			EXPECT_FLOAT_EQ(m_area.innerRadius(), 6.0F);
			EXPECT_FLOAT_EQ(m_area.outerRadius(), 6.0F);

			/* Widening the outer radius leaves the inner one where it is. */
			m_area.setOuterRadius(9.0F);
			EXPECT_FLOAT_EQ(m_area.innerRadius(), 6.0F);

			for ( const float refused : {0.0F, -0.0F, -1.0F, NaN, Infinity, -Infinity} )
			{
				const Tests::TraceCapture traces;
				m_area.setOuterRadius(refused);
				m_area.setInnerRadius(refused);

				EXPECT_EQ(traces.count(Base::Severity::Warning, "SphericalInfluenceArea", Refusal), 2U) << refused;
				EXPECT_FLOAT_EQ(m_area.outerRadius(), 9.0F) << refused;
				EXPECT_FLOAT_EQ(m_area.innerRadius(), 6.0F) << refused;
			}
		}

		TEST_F(SphericalInfluenceAreaTest, APointIsFullyInfluencedInsideTheInnerRadiusAndLessToTheEdge)
		{
			struct Case
			{
				float distance;
				Vector3 direction;
				bool influenced;
				float strength;
			};

			const std::vector< Case > cases{
				{0.0F, {1.0F, 0.0F, 0.0F}, true, 1.0F},
				{1.5F, {0.0F, -1.0F, 0.0F}, true, 1.0F},
				/* At the inner radius the band starts at full strength. */
				{Inner, {0.0F, 0.0F, 1.0F}, true, 1.0F},
				{3.0F, {1.0F, 1.0F, 0.0F}, true, 0.75F},
				{4.0F, {-2.0F, 1.0F, 2.0F}, true, 0.5F},
				{5.0F, {0.0F, 0.0F, -1.0F}, true, 0.25F},
				/* On the edge: still under influence, of no strength. */
				{Outer, {0.0F, 1.0F, 0.0F}, true, 0.0F},
				{6.01F, {0.0F, 1.0F, 0.0F}, false, 0.0F},
				{50.0F, {1.0F, 0.0F, 0.0F}, false, 0.0F}
			};

			for ( const auto & [distance, direction, influenced, strength] : cases )
			{
				const auto point = at(distance, direction);

				EXPECT_EQ(m_area.isUnderInfluence(point), influenced) << distance;
				EXPECT_NEAR(m_area.influenceStrength(point), strength, 1e-5F) << distance;
			}

			/* The origin, where a zone that ignored its entity would be centred, is 11.2 m away. */
			EXPECT_FALSE(m_area.isUnderInfluence(Vector3{}));
		}

		TEST_F(SphericalInfluenceAreaTest, ASphereCountsFromItsSurfaceAndIsPlacedByItsFrameAlone)
		{
			struct Case
			{
				float distance;
				float radius;
				bool influenced;
				float strength;
			};

			/* The band is read at (distance − radius). */
			const std::vector< Case > cases{
				{3.0F, 1.5F, true, 1.0F},
				{5.0F, 1.0F, true, 0.5F},
				{8.0F, 2.0F, true, 0.0F},
				{8.5F, 2.0F, false, 0.0F},
				{0.5F, 4.0F, true, 1.0F},
				/* A point sphere is a point. */
				{5.0F, 0.0F, true, 0.25F}
			};

			for ( const auto & [distance, radius, influenced, strength] : cases )
			{
				const Frame frame{at(distance, {0.0F, 1.0F, 0.0F})};
				/* The sphere's own centre lies far away: only the frame places it. */
				const Sphere sphere{{-500.0F, 0.0F, 0.0F}, radius};

				EXPECT_EQ(m_area.isUnderInfluence(frame, sphere), influenced) << distance << ", " << radius;
				EXPECT_NEAR(m_area.influenceStrength(frame, sphere), strength, 1e-5F) << distance << ", " << radius;
			}
		}

		TEST_F(SphericalInfluenceAreaTest, ABoxCountsFromItsClosestPointInWorldSpace)
		{
			struct Case
			{
				const char * label;
				Box box;
				bool influenced;
				float strength;
			};

			const std::vector< Case > cases{
				{"around the entity", {Centre + Vector3{1.0F, 1.0F, 1.0F}, Centre - Vector3{1.0F, 1.0F, 1.0F}}, true, 1.0F},
				/* The face nearest the entity is 4 m away along X. */
				{"beside", {Centre + Vector3{9.0F, 1.0F, 1.0F}, Centre + Vector3{4.0F, -1.0F, -1.0F}}, true, 0.5F},
				/* Clamped on two axes: the closest corner is at (3, 4, 0), 5 m away. */
				{"diagonal", {Centre + Vector3{8.0F, 9.0F, 1.0F}, Centre + Vector3{3.0F, 4.0F, -1.0F}}, true, 0.25F},
				{"beyond", {Centre + Vector3{20.0F, 1.0F, 1.0F}, Centre + Vector3{6.5F, -1.0F, -1.0F}}, false, 0.0F},
				{"empty", Box::empty(), false, 0.0F}
			};

			/* The frame is not used: the box is already in world space. */
			const Frame elsewhere{Vector3{-300.0F, 40.0F, 0.0F}};

			for ( const auto & [label, box, influenced, strength] : cases )
			{
				EXPECT_EQ(m_area.isUnderInfluence(elsewhere, box), influenced) << label;
				EXPECT_NEAR(m_area.influenceStrength(elsewhere, box), strength, 1e-5F) << label;
			}
		}

		TEST_F(SphericalInfluenceAreaTest, TheZoneFollowsItsEntity)
		{
			const auto point = at(4.0F, {1.0F, 0.0F, 0.0F});
			ASSERT_NEAR(m_area.influenceStrength(point), 0.5F, 1e-5F);

			m_entity->move({3.0F, 0.0F, 0.0F}, Base::Math::TransformSpace::World);
			EXPECT_NEAR(m_area.influenceStrength(point), 1.0F, 1e-5F);

			m_entity->move({-10.0F, 0.0F, 0.0F}, Base::Math::TransformSpace::World);
			EXPECT_FALSE(m_area.isUnderInfluence(point));
		}

		TEST_F(SphericalInfluenceAreaTest, WithoutInnerRadiusTheStrengthFallsLinearlyFromTheEntity)
		{
			const SphericalInfluenceArea area{*m_entity, 8.0F, 0.0F};

			for ( const float distance : {0.0F, 1.0F, 2.0F, 4.0F, 7.0F, 8.0F} )
			{
				EXPECT_NEAR(area.influenceStrength(at(distance, {0.0F, 0.0F, -1.0F})), 1.0F - distance / 8.0F, 1e-5F) << distance;
			}
		}

		TEST_F(SphericalInfluenceAreaTest, EqualRadiiMakeAHardEdgedZone)
		{
			const SphericalInfluenceArea area{*m_entity, 3.0F, 3.0F};

			/* On the shared edge the band would divide zero by zero: full strength there, none beyond. */
			for ( const auto & [distance, strength] : std::vector< std::pair< float, float > >{{0.0F, 1.0F}, {2.9F, 1.0F}, {3.0F, 1.0F}, {3.1F, 0.0F}} )
			{
				const auto value = area.influenceStrength(at(distance, {1.0F, 0.0F, 0.0F}));

				EXPECT_FALSE(std::isnan(value)) << distance;
				EXPECT_FLOAT_EQ(value, strength) << distance;
			}

			const Frame frame{at(5.0F, {1.0F, 0.0F, 0.0F})};
			EXPECT_FLOAT_EQ(area.influenceStrength(frame, Sphere{{}, 2.0F}), 1.0F);
		}
	}
}
