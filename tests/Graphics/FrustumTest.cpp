/*
 * Checks which points, spheres and boxes a view volume lets through, against hand-worked cases and
 * an independent reference built on GLM. A frustum takes its planes from a projection-view matrix
 * through update, answers isSeeing, and hands out a shadow caster copy that ignores the near
 * plane. The GLM projections map depth to 0..1, yet the near plane is expected at clip z = -w, so
 * several results below rely on that looser bound.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Graphics/Frustum.hpp"
#include "Support/MathReference.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;
		using Matrix4 = Base::Math::Matrix< 4, float >;
		using Sphere = Base::Math::Space3D::Sphere< float >;
		using Box = Base::Math::Space3D::AACuboid< float >;

		/* The reference: the six planes taken from GLM's rows of the same matrix, each distance normalised by the
		 * plane's normal; a margin widens (positive) or narrows (negative) the volume. */
		bool
		referenceSees (const glm::mat4 & projectionView, const glm::vec3 & point, bool ignoreNear, float margin)
		{
			// GLM indexes columns first, so one row is gathered by taking the same component of
			// all four columns.
			const auto row = [&projectionView] (int index) { return glm::vec4{projectionView[0][index], projectionView[1][index], projectionView[2][index], projectionView[3][index]}; };
			// Dividing by the normal's length turns the result into world units, which gives the
			// margin the same meaning for each plane.
			const auto distance = [&] (const glm::vec4 & plane) {
				return glm::dot(plane, glm::vec4{point, 1.0F}) / glm::length(glm::vec3{plane});
			};


			// Row 3 yields clip w, so row(3) - row(0) >= 0 means x <= w, and the six tests
			// together mean -w <= x, y, z <= w.
			return distance(row(3) - row(0)) >= -margin && distance(row(3) + row(0)) >= -margin &&
				distance(row(3) + row(1)) >= -margin && distance(row(3) - row(1)) >= -margin &&
				distance(row(3) - row(2)) >= -margin && (ignoreNear || distance(row(3) + row(2)) >= -margin);
		}

		struct ViewCase
		{
			const char * name;
			glm::mat4 projection;
			glm::mat4 view;
		};

		std::vector< ViewCase >
		viewCases ()
		{
			// The last view looks straight down, so its up vector is -Z: +Y would be parallel to
			// the view direction and leave lookAt no side axis. Its vertical range of -4 to 6 is
			// lopsided, so swapped top and bottom planes would show.
			return {
				{"perspective looking down -Z", glm::perspectiveRH_ZO(glm::radians(60.0F), 1.5F, 0.5F, 50.0F), glm::mat4{1.0F}},
				{"perspective from a moved eye", glm::perspectiveRH_ZO(glm::radians(90.0F), 1.0F, 1.0F, 100.0F), glm::lookAtRH(glm::vec3{10.0F, 5.0F, -3.0F}, glm::vec3{0.0F, 0.0F, 0.0F}, glm::vec3{0.0F, 1.0F, 0.0F})},
				{"orthographic", glm::orthoRH_ZO(-8.0F, 8.0F, -4.0F, 6.0F, 0.1F, 40.0F), glm::lookAtRH(glm::vec3{0.0F, 20.0F, 0.0F}, glm::vec3{0.0F, 0.0F, 0.0F}, glm::vec3{0.0F, 0.0F, -1.0F})},
			};
		}
	}

	TEST(Frustum, IdentityVolumeIsTheClipCubeWithPointsOnPlanesInside)
	{
		Frustum frustum;
		frustum.update(Matrix4::identity());

		struct Case
		{
			Vector3 point;
			bool seen;
		};

		// The two corner points lie on three planes at distance 0, so the comparison must be
		// inclusive. Each outside point crosses a single plane by 0.01.
		for ( const auto & [point, seen] : std::initializer_list< Case >{
			{{0.0F, 0.0F, 0.0F}, true}, {{0.99F, -0.99F, 0.5F}, true}, {{1.0F, 1.0F, 1.0F}, true}, {{-1.0F, -1.0F, -1.0F}, true},
			{{1.01F, 0.0F, 0.0F}, false}, {{0.0F, -1.01F, 0.0F}, false}, {{0.0F, 0.0F, 1.01F}, false}, {{0.0F, 0.0F, -1.01F}, false}} )
		{
			EXPECT_EQ(frustum.isSeeing(point), seen) << point;
		}

		// For the identity, row 3 plus row 2 is (0, 0, 1, 1): the normal points into the volume
		// and the distance is added to the dot product, so z = -1 gives -1 + 1 = 0.
		const auto & near = frustum.plane(Frustum::Near);
		EXPECT_FLOAT_EQ(near.normal[2], 1.0F);
		EXPECT_FLOAT_EQ(near.distance, 1.0F);
	}

	TEST(Frustum, DefaultVolumeSeesThePositiveZHalfSpace)
	{
		// A frustum that was never updated must still answer; z = 0 lies on its boundary and
		// counts as inside.
		const Frustum frustum;

		EXPECT_TRUE(frustum.isSeeing(Vector3{0.0F, 0.0F, 0.0F}));
		EXPECT_TRUE(frustum.isSeeing(Vector3{100.0F, -5.0F, 3.0F}));
		EXPECT_FALSE(frustum.isSeeing(Vector3{0.0F, 0.0F, -1.0F}));
		EXPECT_FALSE(frustum.isShadowCasterVolume());
	}

	TEST(Frustum, PlanesAndPointTestsMatchGLMOnRandomPoints)
	{
		std::mt19937 random{1234};
		std::uniform_real_distribution< float > coordinate{-60.0F, 60.0F};

		for ( const auto & [name, projection, view] : viewCases() )
		{
			SCOPED_TRACE(name);
			// The view is applied to a point first, so the extracted planes are in world space and
			// take untransformed points.
			const auto projectionView = projection * view;
			Frustum frustum;
			frustum.update(Tests::fromGlm(projectionView));
			// Taken after the update, so the copy already carries this view's planes.
			const auto caster = frustum.shadowCasterVolume();
			size_t seenCount = 0;

			for ( int sample = 0; sample < 4000; ++sample )
			{
				// Braced initialisers are evaluated left to right, so the draws go to x, y and z
				// in a fixed order.
				const glm::vec3 point{coordinate(random), coordinate(random), coordinate(random)};
				const Vector3 ours{point.x, point.y, point.z};

				/* Points within a hair of a plane are left out: both sides are right there. */
				if ( referenceSees(projectionView, point, false, 1e-3F) != referenceSees(projectionView, point, false, -1e-3F) ||
					referenceSees(projectionView, point, true, 1e-3F) != referenceSees(projectionView, point, true, -1e-3F) )
				{
					continue;
				}

				const auto expected = referenceSees(projectionView, point, false, 0.0F);
				seenCount += expected ? 1 : 0;

				ASSERT_EQ(frustum.isSeeing(ours), expected) << ours;
				ASSERT_EQ(caster.isSeeing(ours), referenceSees(projectionView, point, true, 0.0F)) << ours;
			}

			// Without enough points inside, the comparisons above could pass on a frustum that
			// rejects everything.
			EXPECT_GT(seenCount, 10U);
		}
	}

	TEST(Frustum, SpheresAreOutsideOnlyBeyondTheirRadius)
	{
		const auto projectionView = glm::perspectiveRH_ZO(glm::radians(90.0F), 1.0F, 1.0F, 100.0F);
		Frustum frustum;
		frustum.update(Tests::fromGlm(projectionView));

		/* The right plane of a 90° view passes through (x, 0, -x); its normal is (-1, 0, -1) / sqrt(2). */
		const Vector3 outsideRight{12.0F, 0.0F, -10.0F};
		// At z = -10 the plane stands at x = 10, so the point is 2 too far along x, which is 2 /
		// sqrt(2), about 1.414, along the normal. A radius 0.01 larger touches the volume and one
		// 0.01 smaller misses it.
		const auto gap = 2.0F / std::sqrt(2.0F);

		EXPECT_FALSE(frustum.isSeeing(outsideRight));
		EXPECT_TRUE(frustum.isSeeing(Sphere{outsideRight, gap + 0.01F}));
		EXPECT_FALSE(frustum.isSeeing(Sphere{outsideRight, gap - 0.01F}));
		EXPECT_TRUE(frustum.isSeeing(Sphere{{0.0F, 0.0F, -50.0F}, 0.0F}));
		// The far plane is at z = -100, 5 units short of this centre: radius 4 cannot reach it,
		// radius 6 can.
		EXPECT_FALSE(frustum.isSeeing(Sphere{{0.0F, 0.0F, -105.0F}, 4.0F}));
		EXPECT_TRUE(frustum.isSeeing(Sphere{{0.0F, 0.0F, -105.0F}, 6.0F}));
	}

	TEST(Frustum, BoxesAreTestedByTheirCornerFarthestAlongEachNormal)
	{
		const auto projectionView = glm::perspectiveRH_ZO(glm::radians(90.0F), 1.0F, 1.0F, 100.0F);
		Frustum frustum;
		frustum.update(Tests::fromGlm(projectionView));

		struct Case
		{
			const char * name;
			Box box;
			bool seen;
		};

		// Each box gives its maximum corner, then its minimum. For the right plane's normal (-1,
		// 0, -1) the deciding corner has the lowest x and z: (5, -12) gives -5 + 12 = 7, inside,
		// while (20, -12) gives -8, outside. The enclosing box has no corner in the volume, so
		// looking for contained corners would wrongly drop it.
		for ( const auto & [name, box, seen] : std::initializer_list< Case >{
			{"inside", {{1.0F, 1.0F, -10.0F}, {-1.0F, -1.0F, -12.0F}}, true},
			{"straddling the right plane", {{30.0F, 1.0F, -10.0F}, {5.0F, -1.0F, -12.0F}}, true},
			{"wholly right of the view", {{30.0F, 1.0F, -10.0F}, {20.0F, -1.0F, -12.0F}}, false},
			{"wholly behind the eye", {{1.0F, 1.0F, 5.0F}, {-1.0F, -1.0F, 2.0F}}, false},
			{"beyond the far plane", {{1.0F, 1.0F, -101.0F}, {-1.0F, -1.0F, -120.0F}}, false},
			{"enclosing the whole volume", {{500.0F, 500.0F, 500.0F}, {-500.0F, -500.0F, -500.0F}}, true}} )
		{
			EXPECT_EQ(frustum.isSeeing(box), seen) << name;
		}
	}

	TEST(Frustum, NearPlaneIsLooseAndShadowCasterVolumesIgnoreIt)
	{
		struct Case
		{
			const char * name;
			glm::mat4 projection;
			// Measured along -Z from the eye; a negative value puts the point behind it.
			float distanceInFront;
			bool seen;
			bool seenByCaster;
		};

		// With near 1 and far 100, clip z + w is about 2.01 * d - 1.01, which turns positive near
		// d = 0.5: 0.25 is rejected, 0.6 accepted. The orthographic bound lies about one depth
		// range behind the eye, at -99.98, so -50 passes and -120 does not.
		for ( const auto & [name, projection, distanceInFront, seen, seenByCaster] : std::initializer_list< Case >{
			{"perspective, 0.25 in front", glm::perspectiveRH_ZO(glm::radians(60.0F), 1.0F, 1.0F, 100.0F), 0.25F, false, true},
			{"perspective, 0.6 in front", glm::perspectiveRH_ZO(glm::radians(60.0F), 1.0F, 1.0F, 100.0F), 0.6F, true, true},
			{"orthographic, 50 behind", glm::orthoRH_ZO(-1.0F, 1.0F, -1.0F, 1.0F, 0.01F, 100.0F), -50.0F, true, true},
			{"orthographic, 120 behind", glm::orthoRH_ZO(-1.0F, 1.0F, -1.0F, 1.0F, 0.01F, 100.0F), -120.0F, false, true}} )
		{
			Frustum frustum;
			frustum.update(Tests::fromGlm(projection));
			const Vector3 point{0.0F, 0.0F, -distanceInFront};

			EXPECT_EQ(frustum.isSeeing(point), seen) << name;
			EXPECT_EQ(frustum.shadowCasterVolume().isSeeing(point), seenByCaster) << name;
		}

		/* The flag survives an update of the copy. */
		auto caster = Frustum{}.shadowCasterVolume();
		caster.update(Matrix4::identity());
		EXPECT_TRUE(caster.isShadowCasterVolume());
		// This point is past the identity's near plane at z = -1 but within the other five, so
		// only the kept flag lets it through.
		EXPECT_TRUE(caster.isSeeing(Vector3{0.0F, 0.0F, -5.0F}));
	}

	TEST(Frustum, TextNamesEachPlaneInStorageOrder)
	{
		const auto text = to_string(Frustum{});

		// Searching backwards from position 0 can match only at the very start, which makes this a
		// prefix test.
		EXPECT_EQ(text.rfind("Frustum data :\nRight Plane data :\nNormal ", 0), 0U);

		size_t position = 0;
		for ( const auto * name : {"Left Plane data :", "Bottom Plane data :", "Top Plane data :", "Far Plane data :", "Near Plane data :"} )
		{
			const auto found = text.find(name, position);
			ASSERT_NE(found, std::string::npos) << name;
			// Each search resumes from the previous match, so the names must appear in this order,
			// not merely be present.
			position = found;
		}

		EXPECT_NE(text.find("\nDistance : 0\n"), std::string::npos);
	}
}
