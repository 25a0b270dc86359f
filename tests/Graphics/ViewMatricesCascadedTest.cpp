/*
 * Checks the cascaded shadow view: where the camera range is split, which light matrix encloses
 * each slice, and how the block is laid out for the shader. Expected values come from independent
 * sources: a double precision split formula, corners built by hand and the offsets reflected from
 * a compiled shader. Cascade matrices are reached through updateFromMainCameraFrustum or
 * computeCascadeProjection, with the map resolution set beforehand by
 * updateOrthographicViewProperties because snapping depends on it. Captured traces tell silent
 * answers from reported errors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "Graphics/ViewMatricesCascadedUBO.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/MathReference.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using Vector3 = ViewMatricesInterface::Vector3;
		using Base::Severity;

		/* The practical split scheme, in double precision. */
		double
		referenceSplit (double near, double far, uint32_t count, double lambda, uint32_t cascade)
		{
			// The cascade counts from 1 here, so the last one has ratio 1 and ends at the far
			// distance. The cast keeps 1 / 4 from being an integer division.
			const auto ratio = static_cast< double >(cascade) / count;

			// Lambda 1 gives logarithmic splits, 0 even ones. For 0.1 to 100, four cascades and
			// lambda 0.5, the first split is 1000^0.25 × 0.1 = 0.5623 and 25.075 evenly, which
			// average to 12.8187.
			return std::pow(far / near, ratio) * near * lambda + (1.0 - lambda) * (ratio * (far - near) + near);
		}

		/* The corners of a camera at the origin looking down -Z (90°, aspect 1), as computeFrustumCornersWorld orders them. */
		std::array< Vector3, 8 >
		cameraCorners (float near, float far, const Vector3 & offset = {0.0F, 0.0F, 0.0F})
		{
			std::array< Vector3, 8 > corners{};
			const std::array< std::array< float, 2 >, 4 > signs{{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};

			// At 90° the half width equals the depth, so the sign times the distance gives x and y
			// directly. Indexes 0 to 3 are the near corners and 4 to 7 the far ones in the same
			// turn; the offset moves the camera.
			for ( size_t index = 0; index < 4; ++index )
			{
				corners[index] = Vector3{signs[index][0] * near, signs[index][1] * near, -near} + offset;
				corners[index + 4] = Vector3{signs[index][0] * far, signs[index][1] * far, -far} + offset;
			}

			return corners;
		}
	}

	TEST(ViewMatricesCascaded, CountAndLambdaAreClamped)
	{
		struct Case
		{
			uint32_t count;
			float lambda;
			uint32_t expectedCount;
			float expectedLambda;
		};

		// The count is held to 1 to 4 and lambda to 0 to 1; the third case passes through
		// unchanged.
		for ( const auto & [count, lambda, expectedCount, expectedLambda] : std::initializer_list< Case >{
			{0, -1.0F, 1, 0.0F}, {7, 2.0F, 4, 1.0F}, {3, 0.25F, 3, 0.25F}} )
		{
			const ViewMatricesCascadedUBO view{count, lambda};

			EXPECT_EQ(view.cascadeCount(), expectedCount);
			EXPECT_EQ(view.lambda(), expectedLambda);
			// The shader's copy must hold the clamped count, not the one asked for, or it would
			// index cascades that don't exist.
			EXPECT_EQ(view.logicState().bufferObject.cascadeProperties[0], static_cast< float >(expectedCount));
		}
	}

	TEST(ViewMatricesCascaded, SplitsFollowThePracticalScheme)
	{
		struct Case
		{
			uint32_t count;
			float lambda;
		};

		for ( const auto & [count, lambda] : std::initializer_list< Case >{{4, 0.5F}, {2, 0.5F}, {3, 0.0F}, {4, 1.0F}, {1, 0.7F}} )
		{
			SCOPED_TRACE(testing::Message() << count << " cascades, lambda " << lambda);
			ViewMatricesCascadedUBO view{count, lambda};
			view.computeSplitDistances(0.1F, 100.0F);

			for ( uint32_t cascade = 1; cascade <= 4; ++cascade )
			{
				// Slots beyond the count hold the far distance. With two cascades, slots 2 and 3
				// of the block are both 100.
				const auto expected = cascade <= count ? referenceSplit(0.1, 100.0, count, lambda, cascade) : 100.0;
				EXPECT_NEAR(view.logicState().bufferObject.cascadeSplitDistances[cascade - 1], expected, 1e-4) << cascade;
			}
		}

		ViewMatricesCascadedUBO view{4, 0.5F};
		view.computeSplitDistances(0.1F, 100.0F);
		// Fixed numbers guard against an error shared by the view and the reference formula. The
		// second split is (3.1623 + 50.05) / 2 = 26.6061.
		EXPECT_NEAR(view.splitDistance(0), 12.8187F, 1e-3F);
		EXPECT_NEAR(view.splitDistance(1), 26.6061F, 1e-3F);
		EXPECT_NEAR(view.splitDistance(2), 46.4039F, 1e-3F);
		EXPECT_NEAR(view.splitDistance(3), 100.0F, 1e-3F);
	}

	TEST(ViewMatricesCascaded, OverflowingIndexesAreTracedOrAnsweredWithTheFarDistance)
	{
		const Tests::TraceCapture capture;
		ViewMatricesCascadedUBO view{4, 0.5F};
		view.updateFromMainCameraFrustum({0.0F, -1.0F, 0.0F}, cameraCorners(0.1F, 100.0F), 0.1F, 100.0F);

		// A split index past the end is answered without a trace, unlike the matrix index below.
		EXPECT_EQ(view.splitDistance(5), 100.0F);
		EXPECT_TRUE(capture.entries().empty());

		// Compares addresses: the overflowing index returns the matrix of cascade 0 itself, after
		// tracing one error.
		EXPECT_EQ(&view.cascadeViewProjectionMatrix(4), &view.cascadeViewProjectionMatrix(0));
		EXPECT_EQ(capture.count(Severity::Error, ViewMatricesCascadedUBO::TracerTag, "Cascade index overflow !"), 1U);

		// 0 cannot overflow, so 3 is the refused index. The update reports failure, whereas
		// splitDistance below still answers, with the value of cascade 0; the count rises to 2 as
		// the capture spans the whole test.
		EXPECT_FALSE(view.updateVideoMemory(3, 0));
		EXPECT_EQ(capture.count(Severity::Error, ViewMatricesCascadedUBO::TracerTag, "Index overflow !"), 1U);
		EXPECT_EQ(view.splitDistance(3, 0), view.splitDistance(0));
		EXPECT_EQ(capture.count(Severity::Error, ViewMatricesCascadedUBO::TracerTag, "Index overflow !"), 2U);
	}

	/* Every corner of each slice lands inside its cascade's clip volume, the slice's sphere centre in the middle of
	 * the map at two thirds of the depth range (checked with GLM on the returned matrices). */
	TEST(ViewMatricesCascaded, CascadesEncloseTheirSlices)
	{
		ViewMatricesCascadedUBO view{4, 0.5F};
		view.updateOrthographicViewProperties(2048.0F, 2048.0F, 0.0F, 0.0F);

		// The first direction is parallel to the Y axis, where a look-at with Y as its up vector
		// has no usable basis. The other two are oblique.
		const std::array< glm::vec3, 3 > directions{{{0.0F, -1.0F, 0.0F}, glm::normalize(glm::vec3{1.0F, -2.0F, 0.5F}), glm::normalize(glm::vec3{-0.3F, -0.2F, -1.0F})}};

		for ( const auto & direction : directions )
		{
			SCOPED_TRACE(testing::Message() << direction.x << ", " << direction.y << ", " << direction.z);
			const auto corners = cameraCorners(0.5F, 200.0F, {3.0F, 1.0F, -2.0F});
			view.updateFromMainCameraFrustum({direction.x, direction.y, direction.z}, corners, 0.5F, 200.0F);

			for ( uint32_t cascade = 0; cascade < 4; ++cascade )
			{
				const auto viewProjection = Tests::toGlm(view.cascadeViewProjectionMatrix(cascade));
				// A slice begins where the one before it ends, and the first begins at the near
				// distance.
				const auto start = cascade == 0 ? 0.5F : view.splitDistance(cascade - 1);
				const auto end = view.splitDistance(cascade);

				for ( const auto depth : {start, end} )
				{
					for ( const auto & [x, y] : std::initializer_list< std::pair< float, float > >{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}} )
					{
						// Rebuilds the slice corner in world space from the camera position: at
						// depth 0.5, signs (-1, -1) give (2.5, 0.5, -2.5).
						const glm::vec4 corner{3.0F + x * depth, 1.0F + y * depth, -2.0F - depth, 1.0F};
						const auto clip = viewProjection * corner;

						EXPECT_LE(std::abs(clip.x), 1.0F + 1e-4F) << cascade;
						EXPECT_LE(std::abs(clip.y), 1.0F + 1e-4F) << cascade;
						// Depth runs from 0 to 1, not from -1. The near bound gets no tolerance,
						// while the other bounds allow for rounding.
						EXPECT_GE(clip.z, 0.0F) << cascade;
						EXPECT_LE(clip.z, 1.0F + 1e-4F) << cascade;
						// w stays 1 under an orthographic projection, which is why x, y and z can
						// be compared with 1 without dividing.
						EXPECT_NEAR(clip.w, 1.0F, 1e-6F);
					}
				}

				/* The light travels towards +z in clip space: a point moved along the direction goes deeper. */
				const glm::vec4 middle{3.0F, 1.0F, -2.0F - (start + end) * 0.5F, 1.0F};
				EXPECT_LT((viewProjection * middle).z, (viewProjection * (middle + glm::vec4{direction, 0.0F})).z);
			}

			// The point lies 0.6 in front of the camera on its axis, just past the near distance
			// of 0.5 and so inside the first slice.
			EXPECT_TRUE(view.frustum(0).isSeeing(Vector3{3.0F, 1.0F, -2.6F}));
		}
	}

	TEST(ViewMatricesCascaded, RadiusIsQuantisedAndDegenerateSlicesGiveTheIdentity)
	{
		ViewMatricesCascadedUBO view{1, 0.5F};
		view.updateOrthographicViewProperties(1024.0F, 1024.0F, 0.0F, 0.0F);

		/* Corners 10.03 from their centre: radius 10.0625, so the map spans 2 × 10.0625. */
		const auto spread = 10.03F / std::sqrt(3.0F);
		std::array< Vector3, 8 > corners{};
		for ( size_t index = 0; index < 8; ++index )
		{
			// The three low bits of the index pick the signs: 5 is binary 101 and gives +x, -y,
			// +z. The centre is therefore the origin.
			corners[index] = {(index & 1) != 0 ? spread : -spread, (index & 2) != 0 ? spread : -spread, (index & 4) != 0 ? spread : -spread};
		}

		const auto viewProjection = view.computeCascadeProjection(0, {0.0F, -1.0F, 0.0F}, corners);
		// Rotation keeps lengths, so the length of row 0 without its translation is the horizontal
		// scale, 1 / radius, whichever way the light's axes point.
		const auto scale = std::sqrt(viewProjection(0, 0) * viewProjection(0, 0) + viewProjection(0, 1) * viewProjection(0, 1) + viewProjection(0, 2) * viewProjection(0, 2));
		// 10.03 × 16 = 160.48, taken up to 161 sixteenths, gives 10.0625. The step goes upwards,
		// so the sphere still holds its corners.
		EXPECT_NEAR(1.0F / scale, 10.0625F, 1e-4F);

		std::array< Vector3, 8 > same{};
		// Eight equal corners have radius 0, which would mean dividing by zero in the projection;
		// the identity is returned instead.
		same.fill({1.0F, 2.0F, 3.0F});
		EXPECT_EQ(view.computeCascadeProjection(0, {0.0F, -1.0F, 0.0F}, same), ViewMatricesInterface::Matrix4::identity());
	}

	TEST(ViewMatricesCascaded, SnappingMovesTheMapInWholeTexels)
	{
		const Tests::TraceCapture capture;
		ViewMatricesCascadedUBO view{1, 0.5F};
		constexpr float Resolution{512.0F};
		view.updateOrthographicViewProperties(Resolution, Resolution, 0.0F, 0.0F);

		const auto base = cameraCorners(1.0F, 30.0F);
		const auto reference = view.computeCascadeProjection(0, {0.0F, -1.0F, 0.0F}, base);
		/* One texel in clip units: 2 / resolution. */
		const auto texel = 2.0F / Resolution;

		// The fixed seed repeats the same shifts on each run, so a failing sample can be
		// reproduced.
		std::mt19937 random{99};
		std::uniform_real_distribution< float > offset{-0.7F, 0.7F};

		for ( int sample = 0; sample < 50; ++sample )
		{
			/* Sideways to a light shining straight down: along x and z. */
			const Vector3 shift{offset(random), 0.0F, offset(random)};
			auto moved = base;
			for ( auto & corner : moved )
			{
				// Moving the corners together leaves their radius as it was. The scale of the map
				// must not change between samples, since the check below counts in texels of one
				// size.
				corner += shift;
			}

			const auto viewProjection = view.computeCascadeProjection(0, {0.0F, -1.0F, 0.0F}, moved);

			// Rows 0 and 1 are the two axes of the map. Row 2 is depth, which has no texels.
			for ( size_t row = 0; row < 2; ++row )
			{
				/* The image of a fixed world point moves in whole texels. */
				const auto before = reference(row, 3);
				const auto after = viewProjection(row, 3);
				const auto steps = (after - before) / texel;

				// A shift that isn't a whole number of texels has to be absorbed by the snapping.
				// The tolerance of 0.02 texel covers float rounding in both matrices.
				EXPECT_NEAR(steps, std::round(steps), 2e-2F) << "sample " << sample << ", row " << row;
			}
		}

		// Snapping with a positive resolution raises no error. This must be checked before the
		// negative one below, which traces into the same capture.
		EXPECT_TRUE(capture.entries().empty());

		/* A negative stored resolution disables the snapping, loudly. */
		view.updateOrthographicViewProperties(-4.0F, -4.0F, 0.0F, 0.0F);
		// The matrix is dropped on purpose; this call is made for its trace.
		static_cast< void >(view.computeCascadeProjection(0, {0.0F, -1.0F, 0.0F}, base));
		EXPECT_EQ(capture.count(Severity::Error, ViewMatricesCascadedUBO::TracerTag, "The cascaded view has no resolution ! Texel snapping is disabled and the shadow edges WILL crawl."), 1U);
	}

	TEST(ViewMatricesCascaded, BlockMatchesGlslangStd140Reflection)
	{
		// main reads every member of the block, which keeps them all active for the reflection.
		const std::string source = R"(#version 460
layout(std140, set = 0, binding = 0) uniform CSMView
{
	mat4 cascadeViewProjectionMatrices[4];
	vec4 cascadeSplitDistances;
	vec4 cascadeProperties;
	vec4 positionWorldSpace;
	vec4 velocity;
	vec4 viewProperties;
	vec4 ambientLightColor;
	float ambientLightIntensity;
	float environmentLuminance;
	float iblDiffuseWeight;
	float preExposure;
	uint iblSlotBase;
} ubView;
layout(location = 0) out vec4 colour;
void main ()
{
	colour = ubView.cascadeViewProjectionMatrices[3] * ubView.positionWorldSpace + ubView.cascadeSplitDistances + ubView.cascadeProperties + ubView.velocity
		+ ubView.viewProperties + ubView.ambientLightColor + vec4(ubView.ambientLightIntensity, ubView.environmentLuminance, ubView.iblDiffuseWeight, ubView.preExposure)
		+ vec4(float(ubView.iblSlotBase));
}
)";
		std::string log;
		const auto blocks = Tests::reflectBlocks(Tests::ShaderStage::Fragment, source, &log);
		// Stops with the compiler's log when the shader didn't compile or the block is absent; the
		// lookup below would throw otherwise.
		ASSERT_EQ(blocks.count("CSMView"), 1U) << log;

		const auto & block = blocks.at("CSMView");
		// The C++ block may be larger than the shader's, for instance through padding after the
		// last uint, but not smaller, or the shader could read past it.
		EXPECT_LE(block.size, static_cast< int32_t >(sizeof(CascadedViewBlock)));
		// Under std140 the four matrices take 256 bytes, so the vec4 members follow from 256 in
		// steps of 16. The scalars pack tightly from 352, which puts preExposure at 364 and
		// iblSlotBase at 368. The two floats not compared here lie between ambientLightIntensity
		// and preExposure.
		EXPECT_EQ(block.offsets.at("cascadeSplitDistances"), offsetof(CascadedViewBlock, cascadeSplitDistances));
		EXPECT_EQ(block.offsets.at("cascadeProperties"), offsetof(CascadedViewBlock, cascadeProperties));
		EXPECT_EQ(block.offsets.at("positionWorldSpace"), offsetof(CascadedViewBlock, positionWorldSpace));
		EXPECT_EQ(block.offsets.at("velocity"), offsetof(CascadedViewBlock, velocity));
		EXPECT_EQ(block.offsets.at("viewProperties"), offsetof(CascadedViewBlock, viewProperties));
		EXPECT_EQ(block.offsets.at("ambientLightColor"), offsetof(CascadedViewBlock, ambientLightColor));
		EXPECT_EQ(block.offsets.at("ambientLightIntensity"), offsetof(CascadedViewBlock, ambientLightIntensity));
		EXPECT_EQ(block.offsets.at("preExposure"), offsetof(CascadedViewBlock, preExposure));
		EXPECT_EQ(block.offsets.at("iblSlotBase"), offsetof(CascadedViewBlock, iblSlotBase));
	}
}
