#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Component/LightBlocksGLSL.hpp"
#include "Scenes/Component/LightTesting.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Frame = Base::Math::CartesianFrame< float >;
		using Vector3 = Base::Math::Vector< 3, float >;

		void
		expectDirection (const Vector3 & actual, double x, double y, double z)
		{
			EXPECT_NEAR(actual[0], x, 1e-6);
			EXPECT_NEAR(actual[1], y, 1e-6);
			EXPECT_NEAR(actual[2], z, 1e-6);
		}

		/* A new light: on, white, 1 lx, filter 1.0, bias 0.005, boost 0, no projection, casting and rendered-once off. */
		TEST(DirectionalLight, NewLightDefaults)
		{
			const auto light = Tests::makeLight< DirectionalLight >("Sun");

			EXPECT_STREQ(light->getComponentType(), "DirectionalLight");
			EXPECT_TRUE(light->isEnabled());
			EXPECT_EQ(light->color(), (LightVec4{1.0F, 1.0F, 1.0F, 1.0F}));
			EXPECT_EQ(light->intensity(), 1.0F);
			EXPECT_EQ(light->PCFRadius(), 1.0F);
			EXPECT_EQ(light->shadowBias(), 0.005F);
			EXPECT_EQ(light->colorProjectionBoost(), 0.0F);
			EXPECT_EQ(light->colorProjectionTexture(), nullptr);
			EXPECT_FALSE(light->isShadowCastingEnabled());
			EXPECT_FALSE(light->isShadowMapRenderedOnce());
			EXPECT_EQ(light->shadowMapResolution(), 0U);
			EXPECT_FALSE(light->shadowMapFollowsTheView());
			EXPECT_EQ(light->uniformBlockBytes(), 208U);
		}

		/* The three constructions: the cascaded one holds its count to 1..4, lambda to 0..1 and the divisor to 0.01 at least. */
		TEST(DirectionalLight, ConstructionsAndCascadeLimits)
		{
			struct CascadeCase
			{
				uint32_t count;
				float lambda;
				float divisor;
				uint32_t expectedCount;
				float expectedLambda;
				float expectedDivisor;
			};

			const std::vector< CascadeCase > cases{
				{0U, 0.5F, 2.0F, 1U, 0.5F, 2.0F},
				{3U, -1.0F, 0.001F, 3U, 0.0F, 0.01F},
				{4U, 1.0F, 0.01F, 4U, 1.0F, 0.01F},
				{9U, 2.5F, -5.0F, 4U, 1.0F, 0.01F}};

			for ( const auto & cascadeCase : cases )
			{
				SCOPED_TRACE(cascadeCase.count);
				const auto light = Tests::makeLight< DirectionalLight >("Sun", 2048U, cascadeCase.count, cascadeCase.lambda, cascadeCase.divisor);

				EXPECT_TRUE(light->isUsingCascadedShadowMap());
				EXPECT_TRUE(light->shadowMapFollowsTheView());
				EXPECT_EQ(light->shadowMapResolution(), 2048U);
				EXPECT_EQ(light->cascadeCount(), cascadeCase.expectedCount);
				EXPECT_EQ(light->cascadeLambda(), cascadeCase.expectedLambda);
				EXPECT_EQ(light->cascadeDivisor(), cascadeCase.expectedDivisor);
				EXPECT_EQ(light->uniformBlockBytes(), 416U);
				EXPECT_EQ(Tests::floatAt(Tests::reflectedLightBlocks().at("DirectionalLightCSM"), Tests::publishedBlock(*light), "cascadeCount"),
					static_cast< float >(cascadeCase.expectedCount));
			}

			const auto plain = Tests::makeLight< DirectionalLight >("Sun", 1024U, 150.0F);
			EXPECT_FALSE(plain->isUsingCascadedShadowMap());
			EXPECT_FALSE(plain->shadowMapFollowsTheView());
			EXPECT_EQ(plain->shadowMapResolution(), 1024U);
			EXPECT_EQ(plain->coverageSize(), 150.0F);
			EXPECT_EQ(plain->uniformBlockBytes(), 208U);
			EXPECT_TRUE(plain->setShadowMapRenderedOnce(true));
		}

		/* From its position the light shines towards the origin; from its orientation, along the forward axis; at the origin, straight down. */
		TEST(DirectionalLight, DirectionFromPositionOrOrientation)
		{
			auto light = Tests::makeLight< DirectionalLight >("Sun");
			light->publishStateForRendering(0);
			expectDirection(light->directionForRendering(0), 0.0, -1.0, 0.0);

			/* Up (0, 1, 0) and backward (1, 0, 0): forward is (-1, 0, 0). */
			light->move(Frame{Vector3{3.0F, 4.0F, 0.0F}, Vector3{0.0F, 1.0F, 0.0F}, Vector3{1.0F, 0.0F, 0.0F}});
			light->publishStateForRendering(1);
			expectDirection(light->directionForRendering(1), -0.6, -0.8, 0.0);

			light->setDirectionFromOrientation(true);
			EXPECT_TRUE(light->isDirectionFromOrientation());
			light->publishStateForRendering(2);
			expectDirection(light->directionForRendering(2), -1.0, 0.0, 0.0);
			/* The earlier slot keeps what it took. */
			expectDirection(light->directionForRendering(1), -0.6, -0.8, 0.0);

			light->setDirectionFromOrientation(false);
			light->move(Frame{});
			light->publishStateForRendering(0);
			expectDirection(light->directionForRendering(0), 0.0, -1.0, 0.0);
		}

		/* Illuminance is stored unclamped; the filter radius as its absolute value, the bias as given. */
		TEST(DirectionalLight, SettersStoreTheirValues)
		{
			auto light = Tests::makeLight< DirectionalLight >("Sun");

			light->setIlluminance(-3.0F);
			EXPECT_EQ(light->intensity(), -3.0F);
			light->setIlluminance(120000.0F);
			light->setPCFRadius(-4.0F);
			light->setShadowBias(-0.25F);
			EXPECT_EQ(light->PCFRadius(), 4.0F);
			EXPECT_EQ(light->shadowBias(), -0.25F);

			light->publishStateForRendering(0);
			EXPECT_EQ(light->intensityForRendering(0), 120000.0F);
			EXPECT_EQ(light->colorForRendering(0), (LightVec4{1.0F, 1.0F, 1.0F, 1.0F}));
			EXPECT_EQ(light->cloudShadowIndex(0), NoTextureIndex);
		}

		/** @brief A world point through a column-major world-to-map matrix: (u, v, depth), in double. */
		[[nodiscard]]
		std::array< double, 3 >
		mapped (const LightMat4 & worldToMap, const std::array< double, 3 > & point)
		{
			std::array< double, 3 > result{};

			for ( size_t row = 0; row < 3; ++row )
			{
				result[row] = static_cast< double >(worldToMap[12 + row]);

				for ( size_t column = 0; column < 3; ++column )
				{
					result[row] += static_cast< double >(worldToMap[column * 4 + row]) * point[column];
				}
			}

			return result;
		}

		[[nodiscard]]
		std::array< double, 3 >
		along (const std::array< double, 3 > & origin, const std::array< double, 3 > & axis, double distance)
		{
			return {origin[0] + axis[0] * distance, origin[1] + axis[1] * distance, origin[2] + axis[2] * distance};
		}

		/*
		 * The cloud shadow's world-to-map matrix: the camera at the map's centre (on the texel grid) and at depth 0, the
		 * map's edges coverage ÷ 2 away along its axes, the depth in metres along the unit light direction (its third row),
		 * the axes those the light gives (the direction made perpendicular to the world axis least aligned with it, then
		 * direction × u). The expectations are worked out here from the camera and the direction.
		 */
		TEST(DirectionalLightCloudShadow, TheMatrixCentresTheMapOnTheCameraAcrossTheCoverage)
		{
			struct Case
			{
				const char * name;
				std::array< double, 3 > direction;
				std::array< double, 3 > camera;
				float coverage;
				uint32_t resolution;
				/* The unit light direction and the map's u and v axes, in the world. */
				std::array< double, 3 > unitDirection;
				std::array< double, 3 > uAxis;
				std::array< double, 3 > vAxis;
			};

			const double inverseRoot2 = 1.0 / std::sqrt(2.0);
			const std::vector< Case > cases{
				/* Straight down: u is the world X axis, v the world Z axis. */
				{"Zenith", {0.0, -1.0, 0.0}, {40.0, 250.0, -120.0}, 1000.0F, 100U, {0.0, -1.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}},
				/* Not unit: the depth row is normalised. X least aligned (0 ties with Z, the first wins). */
				{"LongDirection", {0.0, -8.0, 6.0}, {-64.0, 40.0, 10.0}, 2048.0F, 64U, {0.0, -0.8, 0.6}, {1.0, 0.0, 0.0}, {0.0, 0.6, 0.8}},
				/* Along X: Y is the least aligned axis, v = X × Y = Z. */
				{"Horizontal", {3.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 16.0F, 16U, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}},
				/* A low sun in the north-east: Y least aligned, u the vertical made perpendicular to the light. */
				{"LowSun", {-1.0, -1.0 / std::sqrt(8.0) * 2.0, -1.0}, {0.0, 0.0, 0.0}, 1024.0F, 128U, {}, {}, {}},
				/* Odd resolution and a coverage that is not a power of two. */
				{"OddGrid", {inverseRoot2, -inverseRoot2, 0.0}, {35.0, -35.0, 70.0}, 350.0F, 35U, {inverseRoot2, -inverseRoot2, 0.0}, {0.0, 0.0, 1.0}, {-inverseRoot2, -inverseRoot2, 0.0}}};

			for ( const auto & entry : cases )
			{
				SCOPED_TRACE(entry.name);

				const Vector3 direction{static_cast< float >(entry.direction[0]), static_cast< float >(entry.direction[1]), static_cast< float >(entry.direction[2])};
				const Vector3 camera{static_cast< float >(entry.camera[0]), static_cast< float >(entry.camera[1]), static_cast< float >(entry.camera[2])};
				const auto matrix = DirectionalLight::cloudShadowMatrixFor(direction, camera, entry.coverage, entry.resolution);
				ASSERT_TRUE(matrix.has_value());

				/* The last row keeps w. */
				EXPECT_EQ((*matrix)[3], 0.0F);
				EXPECT_EQ((*matrix)[7], 0.0F);
				EXPECT_EQ((*matrix)[11], 0.0F);
				EXPECT_EQ((*matrix)[15], 1.0F);

				/* The third row is the unit light direction, scaled by nothing. */
				const double length = std::sqrt(entry.direction[0] * entry.direction[0] + entry.direction[1] * entry.direction[1] + entry.direction[2] * entry.direction[2]);
				const std::array< double, 3 > unit{entry.direction[0] / length, entry.direction[1] / length, entry.direction[2] / length};

				for ( size_t axis = 0; axis < 3; ++axis )
				{
					EXPECT_NEAR((*matrix)[axis * 4 + 2], unit[axis], 1e-6) << "depth row, axis " << axis;

					if ( entry.unitDirection != std::array< double, 3 >{} )
					{
						EXPECT_NEAR(unit[axis], entry.unitDirection[axis], 1e-6);
					}
				}

				/* These cameras lie on their texel grid (u · camera and v · camera are whole texels): the centre, depth 0. */
				const auto centre = mapped(*matrix, entry.camera);
				EXPECT_NEAR(centre[0], 0.5, 1e-5);
				EXPECT_NEAR(centre[1], 0.5, 1e-5);
				EXPECT_NEAR(centre[2], 0.0, 1e-3);

				/* The map's own axes, read back: unit once scaled by the coverage, perpendicular to each other and to the light. */
				const double side = entry.coverage;
				std::array< double, 3 > uAxis{};
				std::array< double, 3 > vAxis{};

				for ( size_t axis = 0; axis < 3; ++axis )
				{
					uAxis[axis] = static_cast< double >((*matrix)[axis * 4 + 0]) * side;
					vAxis[axis] = static_cast< double >((*matrix)[axis * 4 + 1]) * side;
				}

				const auto dot = [] (const std::array< double, 3 > & a, const std::array< double, 3 > & b) {
					return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
				};

				EXPECT_NEAR(dot(uAxis, uAxis), 1.0, 1e-5);
				EXPECT_NEAR(dot(vAxis, vAxis), 1.0, 1e-5);
				EXPECT_NEAR(dot(uAxis, vAxis), 0.0, 1e-5);
				EXPECT_NEAR(dot(uAxis, unit), 0.0, 1e-5);
				EXPECT_NEAR(dot(vAxis, unit), 0.0, 1e-5);
				/* Right-handed: u × v is the light. */
				EXPECT_NEAR(uAxis[1] * vAxis[2] - uAxis[2] * vAxis[1], unit[0], 1e-5);
				EXPECT_NEAR(uAxis[2] * vAxis[0] - uAxis[0] * vAxis[2], unit[1], 1e-5);
				EXPECT_NEAR(uAxis[0] * vAxis[1] - uAxis[1] * vAxis[0], unit[2], 1e-5);

				if ( entry.uAxis != std::array< double, 3 >{} )
				{
					for ( size_t axis = 0; axis < 3; ++axis )
					{
						EXPECT_NEAR(uAxis[axis], entry.uAxis[axis], 1e-5) << "u axis " << axis;
						EXPECT_NEAR(vAxis[axis], entry.vAxis[axis], 1e-5) << "v axis " << axis;
					}
				}

				/* Half the coverage away along an axis is an edge of the map; along the light, depth in metres. */
				const double half = side / 2.0;
				EXPECT_NEAR(mapped(*matrix, along(entry.camera, uAxis, half))[0], 1.0, 1e-5);
				EXPECT_NEAR(mapped(*matrix, along(entry.camera, uAxis, -half))[0], 0.0, 1e-5);
				EXPECT_NEAR(mapped(*matrix, along(entry.camera, vAxis, half))[1], 1.0, 1e-5);
				EXPECT_NEAR(mapped(*matrix, along(entry.camera, vAxis, -half))[1], 0.0, 1e-5);
				EXPECT_NEAR(mapped(*matrix, along(entry.camera, uAxis, half))[1], 0.5, 1e-5) << "moving along u leaves v";

				const auto deeper = mapped(*matrix, along(entry.camera, unit, 300.0));
				EXPECT_NEAR(deeper[0], 0.5, 1e-5);
				EXPECT_NEAR(deeper[1], 0.5, 1e-5);
				EXPECT_NEAR(deeper[2], 300.0, 1e-3);
			}
		}

		/*
		 * As the camera drifts by fractions of a texel, the map moves by whole texels only: the axes stay, a fixed world
		 * point's texel coordinate changes by whole numbers, and the camera stays within half a texel of the centre.
		 */
		TEST(DirectionalLightCloudShadow, TheMapMovesByWholeTexelsAsTheCameraDrifts)
		{
			constexpr float Coverage{1000.0F};
			constexpr uint32_t Resolution{128};
			constexpr double Texel{static_cast< double >(Coverage) / Resolution};
			const Vector3 direction{0.3F, -1.0F, 0.2F};
			const std::array< double, 3 > fixedPoint{130.0, 2.5, -77.0};

			const auto first = DirectionalLight::cloudShadowMatrixFor(direction, Vector3{0.0F, 100.0F, 0.0F}, Coverage, Resolution);
			ASSERT_TRUE(first.has_value());
			const auto firstTexel = mapped(*first, fixedPoint);
			bool moved = false;

			for ( int step = 1; step <= 40; ++step )
			{
				SCOPED_TRACE(step);
				/* 2.9 m a step over a 7.8125 m texel: the centre jumps every two or three steps, and sideways too. */
				const std::array< double, 3 > camera{2.9 * step, 100.0 + 0.5 * step, -1.3 * step};
				const auto matrix = DirectionalLight::cloudShadowMatrixFor(direction, Vector3{static_cast< float >(camera[0]), static_cast< float >(camera[1]), static_cast< float >(camera[2])}, Coverage, Resolution);
				ASSERT_TRUE(matrix.has_value());

				for ( size_t element : {0U, 1U, 2U, 4U, 5U, 6U, 8U, 9U, 10U} )
				{
					EXPECT_EQ((*matrix)[element], (*first)[element]) << "the axes do not turn, element " << element;
				}

				const auto texel = mapped(*matrix, fixedPoint);

				for ( size_t axis = 0; axis < 2; ++axis )
				{
					const double shift = (texel[axis] - firstTexel[axis]) * Resolution;
					EXPECT_NEAR(shift, std::round(shift), 2e-3) << "axis " << axis << ": the grid stays in the world";
					moved = moved || std::round(shift) != 0.0;
				}

				const auto centre = mapped(*matrix, camera);
				EXPECT_LE(std::abs(centre[0] - 0.5) * Coverage, Texel / 2.0 + 1e-3);
				EXPECT_LE(std::abs(centre[1] - 0.5) * Coverage, Texel / 2.0 + 1e-3);
				EXPECT_NEAR(centre[2], 0.0, 1e-3) << "the depth is measured from the camera's plane";
			}

			EXPECT_TRUE(moved) << "the map follows the camera";
		}

		/* A light direction or a map that cannot be projected gives no matrix: the light then has no cloud shadow. */
		TEST(DirectionalLightCloudShadow, DegenerateInputsGiveNoMatrix)
		{
			constexpr float NaN{std::numeric_limits< float >::quiet_NaN()};
			constexpr float Infinity{std::numeric_limits< float >::infinity()};

			struct Case
			{
				const char * name;
				Vector3 direction;
				Vector3 camera;
				float coverage;
				uint32_t resolution;
			};

			const std::vector< Case > cases{
				{"ZeroDirection", {0.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F}, 1024.0F, 1024U},
				{"NaNDirection", {0.0F, NaN, 0.0F}, {0.0F, 0.0F, 0.0F}, 1024.0F, 1024U},
				{"InfiniteDirection", {Infinity, -1.0F, 0.0F}, {0.0F, 0.0F, 0.0F}, 1024.0F, 1024U},
				{"ZeroCoverage", {0.0F, -1.0F, 0.0F}, {0.0F, 0.0F, 0.0F}, 0.0F, 1024U},
				{"NegativeCoverage", {0.0F, -1.0F, 0.0F}, {0.0F, 0.0F, 0.0F}, -16.0F, 1024U},
				{"NaNCoverage", {0.0F, -1.0F, 0.0F}, {0.0F, 0.0F, 0.0F}, NaN, 1024U},
				{"InfiniteCoverage", {0.0F, -1.0F, 0.0F}, {0.0F, 0.0F, 0.0F}, Infinity, 1024U},
				{"NoTexel", {0.0F, -1.0F, 0.0F}, {0.0F, 0.0F, 0.0F}, 1024.0F, 0U},
				{"NaNCamera", {0.0F, -1.0F, 0.0F}, {NaN, 0.0F, 0.0F}, 1024.0F, 1024U},
				/* 1e38 m over a thousandth of a metre: the map's offset is past the float range. */
				{"CameraBeyondTheFloats", {0.0F, -1.0F, 0.0F}, {1e38F, 0.0F, 0.0F}, 1e-3F, 4U}};

			for ( const auto & entry : cases )
			{
				EXPECT_FALSE(DirectionalLight::cloudShadowMatrixFor(entry.direction, entry.camera, entry.coverage, entry.resolution).has_value()) << entry.name;
			}

			/* The smallest sound inputs still give one. */
			EXPECT_TRUE(DirectionalLight::cloudShadowMatrixFor({0.0F, 1e-20F, 0.0F}, {0.0F, 0.0F, 0.0F}, 1e-3F, 1U).has_value());
		}

		/*
		 * The light publishes its cloud shadow per slot and writes it into its block at the offsets glslang reflects, in
		 * both layouts; an unchanged update asks no upload, and an index of no texture or a map it cannot project
		 * withdraws it.
		 */
		TEST(DirectionalLightCloudShadow, TheLightPublishesItsCloudShadowIntoItsBlock)
		{
			struct Case
			{
				const char * name;
				std::shared_ptr< DirectionalLight > light;
				const char * block;
			};

			const std::vector< Case > cases{
				{"Plain", Tests::makeLight< DirectionalLight >("Sun"), "DirectionalLight"},
				{"Cascaded", Tests::makeLight< DirectionalLight >("Sun", 1024U, 4U, 0.5F, 1.0F), "DirectionalLightCSM"}};

			const Vector3 camera{12.0F, 80.0F, -40.0F};

			for ( const auto & entry : cases )
			{
				SCOPED_TRACE(entry.name);
				auto & light = *entry.light;
				const auto & block = Tests::reflectedLightBlocks().at(entry.block);

				light.publishStateForRendering(0);
				const auto expected = DirectionalLight::cloudShadowMatrixFor(light.directionForRendering(0), camera, 2000.0F, 256U);
				ASSERT_TRUE(expected.has_value());

				light.updateCloudShadow(7U, camera, 2000.0F, 256U);
				const auto revision = light.uniformRevision();
				const auto written = Tests::publishedBlock(light, 1);
				EXPECT_EQ(light.cloudShadowIndex(1), 7U);
				EXPECT_EQ(light.cloudShadowMatrix(1), *expected);
				EXPECT_EQ(light.cloudShadowIndex(0), NoTextureIndex) << "a slot published before keeps what it took";
				Tests::expectIndexBitsAt(block, written, "cloudShadowIndex", 7U);
				Tests::expectMemberAt(block, written, Tests::lightBlockMember("cloudShadowMatrix", expected->data(), sizeof(LightMat4)));

				light.updateCloudShadow(7U, camera, 2000.0F, 256U);
				EXPECT_EQ(light.uniformRevision(), revision) << "the same cloud shadow again asks no upload";

				/* A map the light cannot project, then no texture: both withdraw the shadow. */
				for ( const auto & [index, coverage] : {std::pair{7U, 0.0F}, std::pair{NoTextureIndex, 2000.0F}} )
				{
					light.updateCloudShadow(7U, camera, 2000.0F, 256U);
					light.updateCloudShadow(index, camera, coverage, 256U);
					const auto withdrawn = Tests::publishedBlock(light, 2);
					EXPECT_EQ(light.cloudShadowIndex(2), NoTextureIndex);
					EXPECT_EQ(light.cloudShadowMatrix(2), IdentityLightMatrix);
					Tests::expectIndexBitsAt(block, withdrawn, "cloudShadowIndex", NoTextureIndex);
					Tests::expectMemberAt(block, withdrawn, Tests::lightBlockMember("cloudShadowMatrix", IdentityLightMatrix.data(), sizeof(LightMat4)));
				}
			}
		}
	}
}
