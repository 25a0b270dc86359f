#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "Base/Math/CartesianFrame.hpp"
#include "Physics/BoxCollisionModel.hpp"
#include "Physics/CapsuleCollisionModel.hpp"
#include "Physics/SphereCollisionModel.hpp"

namespace Ovl::Physics
{
	namespace
	{
		using Box = Base::Math::Space3D::AACuboid< float >;
		using Sphere = Base::Math::Space3D::Sphere< float >;
		using Vector3 = Base::Math::Vector< 3, float >;

		[[nodiscard]]
		Box
		box (Vector3 minimum, Vector3 maximum)
		{
			return {maximum, minimum};
		}

		void
		expectBox (const Box & actual, const Box & expected)
		{
			for ( int axis = 0; axis < 3; ++axis )
			{
				EXPECT_NEAR(actual.maximum[axis], expected.maximum[axis], 1e-5F) << "maximum, axis " << axis;
				EXPECT_NEAR(actual.minimum[axis], expected.minimum[axis], 1e-5F) << "minimum, axis " << axis;
			}
		}

		/* The distance from a point to a segment, computed apart from the models. */
		[[nodiscard]]
		float
		distanceToSegment (const Vector3 & point, const Vector3 & start, const Vector3 & end)
		{
			const Vector3 along = end - start;
			const float squared = along.squaredLength();
			float fraction = 0.0F;

			if ( squared > 0.0F )
			{
				const Vector3 offset = point - start;
				fraction = std::clamp((offset[0] * along[0] + offset[1] * along[1] + offset[2] * along[2]) / squared, 0.0F, 1.0F);
			}

			return (point - (start + along * fraction)).length();
		}

		TEST(CollisionModelsTest, AResetShapeIsEmptyAndTheFirstMergeTakesTheBoundsAsTheyAre)
		{
			const std::array< std::unique_ptr< CollisionModelInterface >, 3 > models{
				std::make_unique< BoxCollisionModel >(box({-1, -1, -1}, {1, 1, 1}), false),
				std::make_unique< SphereCollisionModel >(2.0F, false),
				std::make_unique< CapsuleCollisionModel >(Vector3{0, 0, 0}, Vector3{0, 1, 0}, 0.5F, false)
			};

			for ( const auto & model : models )
			{
				model->resetShapeParameters();
				EXPECT_FALSE(model->getAABB().isValid()) << static_cast< int >(model->modelType());
				EXPECT_EQ(model->getRadius(), 0.0F);

				/* Invalid bounds change nothing. */
				model->mergeShapeParameters(Box{});
				model->mergeShapeParameters(Sphere{{1, 1, 1}, 0.0F});
				EXPECT_FALSE(model->getAABB().isValid());

				model->mergeShapeParameters(box({0, 0, 0}, {2, 2, 2}));
				const auto bounds = model->getAABB();
				ASSERT_TRUE(bounds.isValid());

				/* Every corner of the merged box lies within the shape's bounds. */
				for ( int axis = 0; axis < 3; ++axis )
				{
					EXPECT_LE(bounds.minimum[axis], 0.0F + 1e-5F);
					EXPECT_GE(bounds.maximum[axis], 2.0F - 1e-5F);
				}
			}
		}

		TEST(CollisionModelsTest, ABoxGrowsToTheUnionOfItsBoundsAndSpheres)
		{
			BoxCollisionModel model{Box::empty(), false};

			model.mergeShapeParameters(box({-1, 0, 0}, {1, 1, 1}));
			model.mergeShapeParameters(Sphere{{0, 5, 0}, 1.0F});
			expectBox(model.getAABB(), box({-1, 0, -1}, {1, 6, 1}));
			EXPECT_FLOAT_EQ(model.getRadius(), std::sqrt(1.0F + 36.0F + 1.0F));
			EXPECT_FALSE(model.areShapeParametersOverridden());
			EXPECT_TRUE((BoxCollisionModel{Box::empty(), true}).areShapeParametersOverridden());
		}

		TEST(CollisionModelsTest, ASphereReachesTheFarthestPointOfWhatItMerges)
		{
			SphereCollisionModel model{0.0F, false};

			model.mergeShapeParameters(Sphere{{3, 4, 0}, 1.0F});
			EXPECT_FLOAT_EQ(model.getRadius(), 6.0F);

			model.mergeShapeParameters(box({-1, -1, -1}, {2, 2, 2}));
			EXPECT_FLOAT_EQ(model.getRadius(), 6.0F);
			model.mergeShapeParameters(box({-8, 0, 0}, {0, 6, 0.5F}));
			EXPECT_FLOAT_EQ(model.getRadius(), std::sqrt(64.0F + 36.0F + 0.25F));
		}

		TEST(CollisionModelsTest, ACapsuleFitsUprightAroundEveryCornerItMerges)
		{
			CapsuleCollisionModel model{{}, false};

			const std::array< Box, 3 > boxes{box({-1, 0, -0.5F}, {1, 1.8F, 0.5F}), box({0.5F, -2, 0}, {3, -1, 1}), box({-0.2F, 3, -0.2F}, {0.2F, 4, 0.2F})};

			for ( const auto & merged : boxes )
			{
				model.mergeShapeParameters(merged);
			}

			const auto & capsule = model.capsule();
			EXPECT_EQ(capsule.start[0], capsule.end[0]);
			EXPECT_EQ(capsule.start[2], capsule.end[2]);

			for ( const auto & merged : boxes )
			{
				for ( int corner = 0; corner < 8; ++corner )
				{
					const Vector3 point{(corner & 4) != 0 ? merged.maximum[0] : merged.minimum[0], (corner & 2) != 0 ? merged.maximum[1] : merged.minimum[1], (corner & 1) != 0 ? merged.maximum[2] : merged.minimum[2]};

					EXPECT_LE(distanceToSegment(point, capsule.start, capsule.end), capsule.radius + 1e-5F) << "corner " << corner;
				}
			}

			EXPECT_NEAR(model.getAABB().minimum[1], -2.0F - capsule.radius, 1e-5F);
		}

		TEST(CollisionModelsTest, TheWorldBoxPlacesTheLocalShapeByTheFrame)
		{
			const BoxCollisionModel model{box({0, 0, 0}, {1, 2, 3}), true};
			const Base::Math::CartesianFrame< float > frame{Vector3{10, 20, 30}, Vector3{2, 1, 1}};

			expectBox(model.getAABB(frame), box({10, 20, 30}, {12, 22, 33}));

			const SphereCollisionModel sphere{1.0F, true};
			expectBox(sphere.getAABB(Base::Math::CartesianFrame< float >{Vector3{0, 5, 0}}), box({-1, 4, -1}, {1, 6, 1}));
			EXPECT_FALSE((SphereCollisionModel{0.0F, true}).getAABB(frame).isValid());
		}
	}
}
