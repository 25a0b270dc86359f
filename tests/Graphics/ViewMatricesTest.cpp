/*
 * Checks the uniform data of a flat view and of a six-face cubemap view against GLM, hand-worked
 * numbers and the std140 layout reported by glslang. The update calls change a logic state,
 * publishing copies that state into a numbered render slot, an upload writes one slot into one
 * frame region of the GPU buffer, and archiving keeps a slot as the previous frame's matrices. The
 * plain tests stay on the CPU and need no device, while the fixture at the end supplies a device,
 * a layout manager and a descriptor pool. Refused input is checked twice over, by the unchanged
 * state or return value and by counting the captured error traces.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/ViewMatrices2DUBO.hpp"
#include "Graphics/ViewMatrices3DUBO.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/MathReference.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/LayoutManager.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using Matrix4 = ViewMatricesInterface::Matrix4;
		using Vector3 = ViewMatricesInterface::Vector3;
		using Base::Severity;

		// Compares all 16 elements with an absolute tolerance, so a tolerance of 0 asks for equal
		// values. The checks are non-fatal, which lets one run report each wrong element with its
		// row and column.
		void
		expectMatrixNear (const Matrix4 & actual, const glm::mat4 & expected, float tolerance)
		{
			// Conversion to GLM comes first because the engine's accessor takes (row, column)
			// while GLM is indexed [column][row]. After it, both sides are read in the same order.
			const auto ours = Tests::toGlm(actual);

			for ( int column = 0; column < 4; ++column )
			{
				for ( int row = 0; row < 4; ++row )
				{
					EXPECT_NEAR(ours[column][row], expected[column][row], tolerance) << "row " << row << ", column " << column;
				}
			}
		}

		/* GLM's projection with Y pointing down in clip space, as the 2D views use it. */
		glm::mat4
		flippedPerspective (float fieldOfViewDegrees, float aspectRatio, float near, float far)
		{
			// The RH_ZO variant fixes a right-handed view and a 0 to 1 depth range by name, so the
			// reference does not depend on GLM's configuration macros.
			auto projection = glm::perspectiveRH_ZO(glm::radians(fieldOfViewDegrees), aspectRatio, near, far);
			// Element [1][1] is the Y scale of a centred perspective, so negating it alone mirrors
			// the image vertically and leaves X and depth untouched.
			projection[1][1] = -projection[1][1];

			return projection;
		}
	}

	// The near plane is pulled in so that its corners, not its centre, lie at the requested
	// distance: near = distance / sqrt(1 + t² + (t × aspect)²), with t = tan(fov / 2).
	TEST(ViewMatrices, NearPlaneKeepsTheCornersAtTheObjectDistance)
	{
		struct Case
		{
			float distance;
			float fieldOfView;
			float aspectRatio;
			float expected;
		};

		// At 90 degrees and aspect 1, t is 1, so 0.1 / sqrt(3) = 0.0577350. At 60 degrees and
		// 16:9, t² is 1/3 and the root is sqrt(2.38683) = 1.54494, which gives 0.0647275. With a
		// field of view of 0 the corners fall on the axis and the distance comes back unchanged.
		for ( const auto & [distance, fieldOfView, aspectRatio, expected] : std::initializer_list< Case >{
			{0.1F, 90.0F, 1.0F, 0.0577350F}, {0.1F, 60.0F, 16.0F / 9.0F, 0.0647275F}, {2.0F, 0.0F, 1.0F, 2.0F}} )
		{
			EXPECT_NEAR(ViewMatricesInterface::computeNearPlane(distance, fieldOfView, aspectRatio), expected, 1e-6F) << fieldOfView;
		}
	}

	TEST(ViewMatrices, PerspectiveProjectionMatchesGLMWithYDown)
	{
		ViewMatrices2DUBO view;
		view.updatePerspectiveViewProperties(1280.0F, 720.0F, 60.0F, 1000.0F);

		// The same helper that the previous test pins down gives the near plane here. The 0.1 is
		// the object distance that the view starts with, since this test never sets one.
		const auto near = ViewMatricesInterface::computeNearPlane(0.1F, 60.0F, 1280.0F / 720.0F);
		expectMatrixNear(view.projectionMatrix(), flippedPerspective(60.0F, 1280.0F / 720.0F, near, 1000.0F), 1e-5F);
		// The Y scale is 1 / tan(30°) = 1.7320508, stored negative, and the X scale is that
		// divided by 16/9, so 0.9742786. The depth offset is near × far / (near - far) = 0.0647275
		// × 1000 / -999.935 = -0.0647317.
		EXPECT_NEAR(view.projectionMatrix()(0, 0), 0.9742786F, 1e-6F);
		EXPECT_NEAR(view.projectionMatrix()(1, 1), -1.7320508F, 1e-6F);
		EXPECT_NEAR(view.projectionMatrix()(2, 3), -0.0647317F, 1e-6F);

		// The four properties are width, height, near and far. Near is derived and needs a
		// tolerance; the other three are stored as given and compare exactly.
		const auto & properties = view.logicState().bufferObject.viewProperties;
		EXPECT_EQ(properties[0], 1280.0F);
		EXPECT_EQ(properties[1], 720.0F);
		EXPECT_NEAR(properties[2], 0.0647275F, 1e-6F);
		EXPECT_EQ(properties[3], 1000.0F);
		EXPECT_NEAR(view.fieldOfView(), 60.0F, 1e-4F);
		EXPECT_NEAR(view.getAspectRatio(), 1280.0F / 720.0F, 1e-6F);
		// The matrix in the buffer image must be identical bit for bit to the one the accessor
		// returns, over 16 floats of 4 bytes.
		EXPECT_EQ(std::memcmp(view.logicState().bufferObject.projectionMatrix.data(), view.projectionMatrix().data(), 64), 0);

		/* A negative far distance is kept in the properties; the matrix uses 1. */
		view.updatePerspectiveViewProperties(100.0F, 100.0F, 90.0F, -5.0F);
		EXPECT_EQ(view.farPlane(), -5.0F);
		// With far replaced by 1, the depth scale far / (near - far) becomes -1 / (1 - near). The
		// stored far plane and the one used in the matrix therefore differ for such input.
		EXPECT_NEAR(view.projectionMatrix()(2, 2), -1.0F / (1.0F - view.nearPlane()), 1e-6F);
	}

	TEST(ViewMatrices, InvalidSizesAreRefusedAndLeaveTheState)
	{
		// The capture has to exist before the calls under test, because the counts below expect to
		// find their errors in it.
		const Tests::TraceCapture capture;
		ViewMatrices2DUBO view;
		view.updatePerspectiveViewProperties(1280.0F, 720.0F, 60.0F, 1000.0F);
		// This is a copy. A reference would follow the view's own state, and the comparison after
		// the refused calls would then hold whatever they had changed.
		const auto before = view.logicState().bufferObject.viewProperties;

		// A zero width and a negative width are refused alike, by the perspective and the
		// orthographic update. The far plane of 10 differs from the stored 1000, so a partial
		// write would show in the properties.
		view.updatePerspectiveViewProperties(0.0F, 720.0F, 60.0F, 10.0F);
		view.updateOrthographicViewProperties(-4.0F, 3.0F, 0.1F, 10.0F);

		EXPECT_EQ(view.logicState().bufferObject.viewProperties, before);
		EXPECT_EQ(capture.count(Severity::Error, ViewMatrices2DUBO::TracerTag, "The view size (0 X 720) is invalid!"), 1U);
		EXPECT_EQ(capture.count(Severity::Error, ViewMatrices2DUBO::TracerTag, "The view size (-4 X 3) is invalid!"), 1U);

		ViewMatrices3DUBO cube;
		// Here the width is valid and the height is zero, so the cubemap has to check both
		// dimensions even though its aspect ratio does not depend on them.
		cube.updatePerspectiveViewProperties(64.0F, 0.0F, 90.0F, 10.0F);
		EXPECT_EQ(capture.count(Severity::Error, ViewMatrices3DUBO::TracerTag, "The view size (64 X 0) is invalid!"), 1U);
	}

	TEST(ViewMatrices, OrthographicVolumesAndTheirDegenerateForm)
	{
		const Tests::TraceCapture capture;

		ViewMatrices2DUBO view;
		// The volume is aspect × far wide, 4/3 × 100 = 133.33, and equally high. Both scales are
		// thus 2 / 133.33 = 0.015, with Y negated. Depth uses -1 / (far - near) = -1 / 99.99 =
		// -0.010001, and its offset is that times near, -0.00010001.
		view.updateOrthographicViewProperties(800.0F, 600.0F, 0.01F, 100.0F);
		EXPECT_NEAR(view.projectionMatrix()(0, 0), 0.015F, 1e-7F);
		EXPECT_NEAR(view.projectionMatrix()(1, 1), -0.015F, 1e-7F);
		EXPECT_NEAR(view.projectionMatrix()(2, 2), -0.0100010F, 1e-7F);
		EXPECT_NEAR(view.projectionMatrix()(2, 3), -0.00010001F, 1e-8F);

		/* Against GLM: a square volume aspect × far wide, Y down. */
		auto expected = glm::orthoRH_ZO(-66.666667F, 66.666667F, -66.666667F, 66.666667F, 0.01F, 100.0F);
		expected[1][1] = -expected[1][1];
		expectMatrixNear(view.projectionMatrix(), expected, 1e-7F);

		ViewMatrices3DUBO cube;
		// The cubemap's volume reaches the far distance on either side of the axis, so its scale
		// is 2 / (2 × 50) = 0.02. Y is negated here, unlike in the cubemap's perspective
		// projection.
		cube.updateOrthographicViewProperties(32.0F, 32.0F, 0.1F, 50.0F);
		EXPECT_NEAR(cube.projectionMatrix()(0, 0), 0.02F, 1e-7F);
		EXPECT_NEAR(cube.projectionMatrix()(1, 1), -0.02F, 1e-7F);

		// Equal near and far planes would divide by zero in the depth terms. The view falls back
		// to an exact identity matrix and logs nothing, which the empty capture confirms.
		view.updateOrthographicViewProperties(800.0F, 600.0F, 5.0F, 5.0F);
		expectMatrixNear(view.projectionMatrix(), glm::mat4{1.0F}, 0.0F);
		EXPECT_TRUE(capture.entries().empty());
	}

	TEST(ViewMatrices, CubemapIgnoresTheFieldOfView)
	{
		ViewMatrices3DUBO cube;
		// The 2:1 size and the 30 degrees are deliberately unsuited to a cube face. Six faces meet
		// without gaps only at 90 degrees and aspect 1, so both values are overridden without an
		// error.
		cube.updatePerspectiveViewProperties(256.0F, 128.0F, 30.0F, 100.0F);

		EXPECT_EQ(cube.fieldOfView(), 90.0F);
		EXPECT_EQ(cube.getAspectRatio(), 1.0F);
		// The reference is GLM's projection without the Y flip, because the orientation of the
		// cubemap faces is carried by the up vectors of their view matrices.
		expectMatrixNear(cube.projectionMatrix(), glm::perspectiveRH_ZO(glm::radians(90.0F), 1.0F, cube.nearPlane(), 100.0F), 1e-6F);
		EXPECT_NEAR(cube.nearPlane(), 0.0577350F, 1e-6F);
	}

	TEST(ViewMatrices, JitterTranslatesClipSpaceOnlyInTheRenderedProjection)
	{
		ViewMatrices2DUBO view;
		view.updatePerspectiveViewProperties(640.0F, 480.0F, 70.0F, 500.0F);
		view.publishStateForRendering(1);
		// Kept by value, so that setting the jitter afterwards cannot alter the reference.
		const auto unjittered = view.projectionMatrix(1);

		// The jitter is set after publishing and still shows in slot 1 without publishing again,
		// so it is applied on top of the published matrix.
		view.setProjectionJitter({0.5F, -0.25F});
		const auto & jittered = view.projectionMatrix(1);

		// The jitter is subtracted from the third column because w is -z in this projection. After
		// the divide, -0.5 × z / -z moves the image by +0.5 in X, and +0.25 moves it by -0.25 in
		// Y, at each depth alike.
		EXPECT_FLOAT_EQ(jittered(0, 2), unjittered(0, 2) - 0.5F);
		EXPECT_FLOAT_EQ(jittered(1, 2), unjittered(1, 2) + 0.25F);
		EXPECT_FLOAT_EQ(jittered(0, 0), unjittered(0, 0));
		EXPECT_FLOAT_EQ(jittered(2, 3), unjittered(2, 3));
		EXPECT_EQ(view.unjitteredProjectionMatrix(1)(0, 2), unjittered(0, 2));
		// Storage is column-major, so index 8 is column 2, row 0, the same element as (0, 2). The
		// buffer image keeps the unjittered projection while the jitter is active.
		EXPECT_EQ(view.renderState(1).bufferObject.projectionMatrix[8], unjittered(0, 2));

		view.disableProjectionJitter();
		EXPECT_EQ(view.projectionMatrix(1)(0, 2), unjittered(0, 2));
		EXPECT_EQ(view.projectionJitter()[0], 0.0F);
		EXPECT_EQ(view.projectionJitter()[1], 0.0F);
	}

	TEST(ViewMatrices, PublishingAndArchivingKeepTheirOwnSlots)
	{
		ViewMatrices2DUBO view;
		view.updatePerspectiveViewProperties(640.0F, 480.0F, 70.0F, 500.0F);

		// Before anything has been archived, the previous view matrix is the identity.
		EXPECT_EQ(view.previousViewMatrix(), Matrix4::identity());

		const Base::Math::CartesianFrame< float > first{Vector3{1.0F, 2.0F, 3.0F}};
		view.updateViewCoordinates(first, {4.0F, 5.0F, 6.0F});
		view.publishStateForRendering(2);

		// The logic state moves on after slot 2 was published. Slot 2 must keep the first position
		// while slot 0 takes the second, and the slots need not be published in order.
		const Base::Math::CartesianFrame< float > second{Vector3{-7.0F, 0.0F, 0.0F}};
		view.updateViewCoordinates(second, {0.0F, 0.0F, 0.0F});
		view.publishStateForRendering(0);

		EXPECT_EQ(view.position(2), (Vector3{1.0F, 2.0F, 3.0F}));
		EXPECT_EQ(view.position(0), (Vector3{-7.0F, 0.0F, 0.0F}));
		// Velocity is a direction and gets w = 0; the position is a point and gets w = 1.
		EXPECT_EQ(view.renderState(2).bufferObject.velocity, (std::array< float, 4 >{4.0F, 5.0F, 6.0F, 0.0F}));
		EXPECT_EQ(view.renderState(2).bufferObject.positionWorldSpace, (std::array< float, 4 >{1.0F, 2.0F, 3.0F, 1.0F}));

		// Archiving takes the slot it is given, not the latest one published. Slot 2 still holds
		// the first position, so the previous matrices must match it although slot 0 was written
		// later.
		view.archiveStateAfterRendering(2);
		EXPECT_EQ(view.previousViewMatrix(), view.viewMatrix(2, false, 0));
		EXPECT_EQ(view.previousProjectionMatrix(), view.projectionMatrix(2));

		/* The infinity view keeps the rotation only. */
		const auto & infinity = view.viewMatrix(true, 0);
		EXPECT_EQ(infinity(0, 3), 0.0F);
		EXPECT_EQ(infinity(1, 3), 0.0F);
		EXPECT_EQ(infinity(2, 3), 0.0F);
		EXPECT_EQ(view.previousInfinityViewMatrix(), view.viewMatrix(2, true, 0));

		/* The frustum follows the view: a point ahead of the second eye is seen, one behind the first is not. */
		EXPECT_TRUE(view.frustum(0).isSeeing(Vector3{-7.0F, 0.0F, -20.0F}));
		EXPECT_FALSE(view.frustum(0).isSeeing(Vector3{-7.0F, 0.0F, 20.0F}));
	}

	TEST(ViewMatrices, CubemapFacesMatchGLMLookAtAndKeepTheirTranslation)
	{
		const Tests::TraceCapture capture;
		ViewMatrices3DUBO cube;
		cube.updatePerspectiveViewProperties(64.0F, 64.0F, 90.0F, 100.0F);
		const Vector3 position{1.0F, 2.0F, 3.0F};
		cube.updateViewCoordinates(Base::Math::CartesianFrame< float >{position}, {0.0F, 0.0F, 0.0F});

		struct Face
		{
			glm::vec3 direction;
			glm::vec3 up;
		};

		// The faces follow the cubemap layer order +X, -X, +Y, -Y, +Z, -Z. The Y faces need an up
		// vector along Z, since one along Y would be parallel to their view direction and leave
		// the look-at undefined.
		const std::array< Face, 6 > faces{{
			{{1, 0, 0}, {0, -1, 0}}, {{-1, 0, 0}, {0, -1, 0}}, {{0, 1, 0}, {0, 0, 1}},
			{{0, -1, 0}, {0, 0, -1}}, {{0, 0, 1}, {0, -1, 0}}, {{0, 0, -1}, {0, -1, 0}}
		}};
		const glm::vec3 eye{1.0F, 2.0F, 3.0F};

		for ( size_t face = 0; face < faces.size(); ++face )
		{
			SCOPED_TRACE(face);
			expectMatrixNear(cube.viewMatrix(false, face), glm::lookAtRH(eye, eye + faces[face].direction, faces[face].up), 1e-6F);
			// For a cubemap, asking for the infinity view changes nothing: the matrix returned
			// still holds the eye's translation.
			EXPECT_EQ(cube.viewMatrix(true, face), cube.viewMatrix(false, face));
			// The probe lies 10 units from the eye along the face's axis, between the near plane
			// and the far plane at 100, so each face's own frustum has to contain it.
			EXPECT_TRUE(cube.frustum(face).isSeeing(Vector3{1.0F + faces[face].direction.x * 10.0F, 2.0F + faces[face].direction.y * 10.0F, 3.0F + faces[face].direction.z * 10.0F}));
			EXPECT_EQ(std::memcmp(cube.logicState().bufferObject.faceViewMatrices[face].data(), cube.viewMatrix(false, face).data(), 64), 0);
		}

		// The point (2, 2, 3) is one unit along +X from the eye (1, 2, 3). Face 0 looks along +X
		// and a view looks down -Z, so the point lands on (0, 0, -1). Without the translation it
		// would not.
		const auto mapped = cube.viewMatrix(false, 0) * Base::Math::Vector< 4, float >{2.0F, 2.0F, 3.0F, 1.0F};
		EXPECT_NEAR(mapped[0], 0.0F, 1e-6F);
		EXPECT_NEAR(mapped[1], 0.0F, 1e-6F);
		EXPECT_NEAR(mapped[2], -1.0F, 1e-6F);
		EXPECT_TRUE(capture.entries().empty());

		// Face 6 is one past the end and falls back to face 0. Comparing addresses shows that the
		// very same matrix is returned. This comes after the check for an empty capture because it
		// logs an error.
		EXPECT_EQ(&cube.viewMatrix(false, 6), &cube.viewMatrix(false, 0));
		EXPECT_EQ(capture.count(Severity::Error, ViewMatrices3DUBO::TracerTag, "Index overflow !"), 1U);
	}

	TEST(ViewMatrices, FrustumCornersOfAPerspectiveView)
	{
		ViewMatrices3DUBO cube;
		// Set before the projection is updated, as the near plane is derived from this distance.
		// The test then reads the near plane back instead of repeating the derivation.
		cube.setNearestObjectDistance(0.5F);
		cube.updatePerspectiveViewProperties(64.0F, 64.0F, 90.0F, 40.0F);
		/* Face 5 looks down -Z with Y down; the corners are the same set either way. */
		cube.updateViewCoordinates(Base::Math::CartesianFrame< float >{Vector3{0.0F, 0.0F, 0.0F}}, {0.0F, 0.0F, 0.0F});

		// The inverse of projection × view takes clip-space corners back to world space. The eye
		// sits at the origin, so the world coordinates can be read directly as depths and half
		// extents.
		const auto corners = ViewMatricesInterface::computeFrustumCornersWorld((cube.projectionMatrix() * cube.viewMatrix(false, 5)).inverse());
		const auto near = cube.nearPlane();

		for ( size_t index = 0; index < corners.size(); ++index )
		{
			// The first four corners belong to the near plane and the other four to the far plane.
			// At 90 degrees and aspect 1 the half extent equals the depth, so a far corner has |x|
			// = |y| = 40. The tolerance scales with the depth, 40 × 1e-4 = 4e-3.
			const auto depth = index < 4 ? near : 40.0F;
			SCOPED_TRACE(index);
			EXPECT_NEAR(corners[index][2], -depth, depth * 1e-4F);
			EXPECT_NEAR(std::abs(corners[index][0]), depth, depth * 1e-4F);
			EXPECT_NEAR(std::abs(corners[index][1]), depth, depth * 1e-4F);
		}

		ViewMatrices2DUBO view;
		view.updatePerspectiveViewProperties(100.0F, 100.0F, 90.0F, 40.0F);
		view.updateViewCoordinates(Base::Math::CartesianFrame< float >{Vector3{0.0F, 0.0F, 0.0F}}, {0.0F, 0.0F, 0.0F});
		const auto viewCorners = view.getFrustumCornersWorld();
		// Corner 6 is one of the far four, so the flat view must give the same depth and half
		// extent as the cube does.
		EXPECT_NEAR(viewCorners[6][2], -40.0F, 4e-3F);
		EXPECT_NEAR(std::abs(viewCorners[6][0]), 40.0F, 4e-3F);
	}

	TEST(ViewMatrices, AmbientPropertiesAndTextForm)
	{
		ViewMatrices2DUBO view;
		// The colour has three components and is stored as four floats with the last one set to 1.
		view.updateAmbientLightProperties({0.25F, 0.5F, 0.75F}, 2.0F, 3.0F, 0.5F);

		const auto & block = view.logicState().bufferObject;
		EXPECT_EQ(block.ambientLightColor, (std::array< float, 4 >{0.25F, 0.5F, 0.75F, 1.0F}));
		EXPECT_EQ(block.ambientLightIntensity, 2.0F);
		EXPECT_EQ(block.environmentLuminance, 3.0F);
		EXPECT_EQ(block.iblDiffuseWeight, 0.5F);

		const auto text = to_string(view);
		// Searching backwards from position 0 can match at the start alone, so a result of 0 means
		// that the text begins with this prefix.
		EXPECT_EQ(text.rfind("2D View matrices data : \nWorld position ", 0), 0U);
		const auto buffer = text.find("Buffer data for GPU : \n");
		// Fatal on purpose: the position is used as an iterator offset below, and npos would put
		// that iterator outside the string.
		ASSERT_NE(buffer, std::string::npos);
		EXPECT_NE(text.find("Frustum data :\n"), std::string::npos);
		EXPECT_EQ(std::count(text.begin() + static_cast< std::ptrdiff_t >(buffer), text.end(), '\n'), 11);

		const auto cubeText = to_string(ViewMatrices3DUBO{});
		EXPECT_EQ(cubeText.rfind("3D View matrices data : \n", 0), 0U);
		EXPECT_NE(cubeText.find("Face #5\n\tView "), std::string::npos);
		// The cubemap's buffer section has 24 more line ends than the 11 of the flat view, which
		// comes to four for each of its six faces.
		EXPECT_EQ(std::count(cubeText.begin() + static_cast< std::ptrdiff_t >(cubeText.find("Buffer data for GPU : \n")), cubeText.end(), '\n'), 35);
	}

	/* The byte images agree member for member with what glslang lays out for the shader declarations. */
	TEST(ViewMatrices, BlocksMatchGlslangStd140Reflection)
	{
		// Both blocks must mirror the C++ structs in member order and type. The main function
		// reads each member of both, which keeps them live for reflection; a member added to a
		// block should be read there too.
		const std::string source = R"(#version 460
layout(std140, set = 0, binding = 0) uniform View
{
	mat4 projectionMatrix;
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
struct CubemapFace
{
	mat4 viewMatrix;
};
layout(std140, set = 1, binding = 0) uniform CubemapView
{
	CubemapFace instance[6];
	mat4 projectionMatrix;
	vec4 positionWorldSpace;
	vec4 velocity;
	vec4 viewProperties;
	vec4 ambientLightColor;
	float ambientLightIntensity;
	float environmentLuminance;
	float iblDiffuseWeight;
	float preExposure;
	uint iblSlotBase;
} ubCubemapView;
layout(location = 0) out vec4 colour;
void main ()
{
	colour = ubView.projectionMatrix * ubView.positionWorldSpace + ubView.velocity + ubView.viewProperties + ubView.ambientLightColor
		+ vec4(ubView.ambientLightIntensity, ubView.environmentLuminance, ubView.iblDiffuseWeight, ubView.preExposure) + vec4(float(ubView.iblSlotBase))
		+ ubCubemapView.instance[5].viewMatrix * ubCubemapView.projectionMatrix * ubCubemapView.positionWorldSpace + ubCubemapView.velocity + ubCubemapView.viewProperties
		+ ubCubemapView.ambientLightColor + vec4(ubCubemapView.ambientLightIntensity, ubCubemapView.environmentLuminance, ubCubemapView.iblDiffuseWeight, ubCubemapView.preExposure)
		+ vec4(float(ubCubemapView.iblSlotBase));
}
)";
		std::string log;
		const auto blocks = Tests::reflectBlocks(Tests::ShaderStage::Fragment, source, &log);
		// Fatal because the lookups with at() below would throw for a missing block. The compiler
		// log is attached to show why a block is absent.
		ASSERT_EQ(blocks.count("View"), 1U) << log;
		ASSERT_EQ(blocks.count("CubemapView"), 1U) << log;

		const auto & view = blocks.at("View");
		// Less or equal, because the C++ struct may carry tail padding. The last member starts at
		// 64 + 4 × 16 + 4 × 4 = 144 and ends at 148, which is not a multiple of 16.
		EXPECT_LE(view.size, static_cast< int32_t >(sizeof(ViewBlock)));
		EXPECT_EQ(view.offsets.at("projectionMatrix"), offsetof(ViewBlock, projectionMatrix));
		EXPECT_EQ(view.offsets.at("positionWorldSpace"), offsetof(ViewBlock, positionWorldSpace));
		EXPECT_EQ(view.offsets.at("velocity"), offsetof(ViewBlock, velocity));
		EXPECT_EQ(view.offsets.at("viewProperties"), offsetof(ViewBlock, viewProperties));
		EXPECT_EQ(view.offsets.at("ambientLightColor"), offsetof(ViewBlock, ambientLightColor));
		EXPECT_EQ(view.offsets.at("ambientLightIntensity"), offsetof(ViewBlock, ambientLightIntensity));
		EXPECT_EQ(view.offsets.at("environmentLuminance"), offsetof(ViewBlock, environmentLuminance));
		EXPECT_EQ(view.offsets.at("iblDiffuseWeight"), offsetof(ViewBlock, iblDiffuseWeight));
		EXPECT_EQ(view.offsets.at("preExposure"), offsetof(ViewBlock, preExposure));
		EXPECT_EQ(view.offsets.at("iblSlotBase"), offsetof(ViewBlock, iblSlotBase));

		const auto & cube = blocks.at("CubemapView");
		EXPECT_LE(cube.size, static_cast< int32_t >(sizeof(CubemapViewBlock)));
		// The shader declares the members flat after the face array, while C++ nests a whole view
		// block there. Six matrices take 384 bytes, so the projection matrix is expected at 384
		// and the slot base at 384 + 144 = 528.
		EXPECT_EQ(cube.offsets.at("projectionMatrix"), offsetof(CubemapViewBlock, view) + offsetof(ViewBlock, projectionMatrix));
		EXPECT_EQ(cube.offsets.at("positionWorldSpace"), offsetof(CubemapViewBlock, view) + offsetof(ViewBlock, positionWorldSpace));
		EXPECT_EQ(cube.offsets.at("viewProperties"), offsetof(CubemapViewBlock, view) + offsetof(ViewBlock, viewProperties));
		EXPECT_EQ(cube.offsets.at("ambientLightColor"), offsetof(CubemapViewBlock, view) + offsetof(ViewBlock, ambientLightColor));
		EXPECT_EQ(cube.offsets.at("iblDiffuseWeight"), offsetof(CubemapViewBlock, view) + offsetof(ViewBlock, iblDiffuseWeight));
		EXPECT_EQ(cube.offsets.at("preExposure"), offsetof(CubemapViewBlock, view) + offsetof(ViewBlock, preExposure));
		EXPECT_EQ(cube.offsets.at("iblSlotBase"), offsetof(CubemapViewBlock, view) + offsetof(ViewBlock, iblSlotBase));
	}

	/* The GPU side: frame regions on lavapipe, read back through the mapped buffers. */
	class ViewMatricesGPUTest : public Tests::VulkanDeviceFixture
	{
		protected:

			void
			SetUp () override
			{
				// The base class has to run first, since it provides the device that the layout
				// manager and the pool are built on. A fatal failure in this method keeps the test
				// body from running.
				VulkanDeviceFixture::SetUp();
				ASSERT_NE(m_device, nullptr);

				m_layoutManager.setDevice(m_device);
				ASSERT_TRUE(m_layoutManager.initialize());

				// The pool has room for 16 sets and 16 uniform buffer descriptors. Vulkan allows a
				// set to be freed individually only when its pool was created with this flag.
				m_pool = std::make_shared< Vulkan::DescriptorPool >(m_device, std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 16}}, 16, VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT);
				ASSERT_TRUE(m_pool->createOnHardware());
			}

			void
			TearDown () override
			{
				// Released in the reverse order of creation, so the pool and the layouts are gone
				// before the base class tears down the device.
				m_pool.reset();
				m_layoutManager.terminate();
				VulkanDeviceFixture::TearDown();
			}

			Vulkan::LayoutManager m_layoutManager;
			std::shared_ptr< Vulkan::DescriptorPool > m_pool;
	};

	TEST_F(ViewMatricesGPUTest, ZeroRegionsMakeOneAndUploadsPastItAreRefused)
	{
		const Tests::TraceCapture capture;
		ViewMatrices2DUBO view;

		EXPECT_EQ(view.descriptorSet(), nullptr);
		// A request for 0 regions still creates one, so region 0 accepts an upload and region 1 is
		// refused with an error. No descriptor set exists before creation or after destruction.
		ASSERT_TRUE(view.create(m_layoutManager, m_pool, "Main", 0));
		EXPECT_NE(view.descriptorSet(), nullptr);
		EXPECT_TRUE(view.updateVideoMemory(0, 0));
		EXPECT_FALSE(view.updateVideoMemory(0, 1));
		EXPECT_EQ(capture.count(Severity::Error, ViewMatrices2DUBO::TracerTag, "Frame region overflow: asked for region #1 but only 1 exist !"), 1U);

		/* The layout is shared by every target. */
		EXPECT_EQ(RenderTarget::Abstract::getDescriptorSetLayout(m_layoutManager), m_layoutManager.getDescriptorSetLayout("RenderTargets"));

		view.destroy();
		EXPECT_EQ(view.descriptorSet(), nullptr);
	}

	TEST_F(ViewMatricesGPUTest, UploadWritesTheRenderStateWithExposureAndSlotBase)
	{
		ViewMatrices2DUBO view;
		// Set before the buffer exists. The value has to be remembered and reach the region with
		// the first upload.
		view.setPreExposure(7.0F);
		view.updatePerspectiveViewProperties(320.0F, 240.0F, 60.0F, 100.0F);
		view.updateViewCoordinates(Base::Math::CartesianFrame< float >{Vector3{1.0F, 2.0F, 3.0F}}, {0.5F, 0.0F, 0.0F});
		view.publishStateForRendering(1);
		/* A later logic change must not reach the upload of render state 1. */
		view.updateViewCoordinates(Base::Math::CartesianFrame< float >{Vector3{9.0F, 9.0F, 9.0F}}, {0.0F, 0.0F, 0.0F});
		ASSERT_TRUE(view.create(m_layoutManager, m_pool, "Main", 3));

		// Uploads render slot 1 into frame region 2. The two indices are independent, and using
		// different numbers would expose a swap.
		ASSERT_TRUE(view.updateVideoMemory(1, 2));
		const auto * buffer = view.uniformBufferObject(2);
		ASSERT_NE(buffer, nullptr);

		const auto readBack = [buffer] {
			// Zero-initialised, so a failed mapping returns zeros. The check in here is non-fatal
			// because a fatal one returns void, which does not fit a lambda that returns a block.
			ViewBlock block{};
			const auto * memory = buffer->mapMemory(0, sizeof(block));
			EXPECT_NE(memory, nullptr);
			if ( memory != nullptr )
			{
				std::memcpy(&block, memory, sizeof(block));
				buffer->unmapMemory(0, sizeof(block));
			}
			return block;
		};

		auto block = readBack();
		EXPECT_EQ(block.positionWorldSpace, (std::array< float, 4 >{1.0F, 2.0F, 3.0F, 1.0F}));
		EXPECT_EQ(block.velocity, (std::array< float, 4 >{0.5F, 0.0F, 0.0F, 0.0F}));
		EXPECT_EQ(std::memcmp(block.projectionMatrix.data(), view.projectionMatrix(1).data(), 64), 0);
		EXPECT_EQ(block.preExposure, 7.0F);
		// The slot base is three times the region index, so region 2 gives 6. It comes from the
		// region, not from the render slot, which would give 3.
		EXPECT_EQ(block.iblSlotBase, 6U);
		EXPECT_EQ(view.descriptorSet(), view.descriptorSet());

		/* The pre-exposure patches the current region at once. */
		view.setPreExposure(2.5F);
		// Read again without another upload, so the new exposure must already be in the mapped
		// region. The slot base stored right after it must survive the patch.
		block = readBack();
		EXPECT_EQ(block.preExposure, 2.5F);
		EXPECT_EQ(block.iblSlotBase, 6U);
	}

	TEST_F(ViewMatricesGPUTest, CubemapRegionsCarryTheSixFaces)
	{
		ViewMatrices3DUBO cube;
		cube.setPreExposure(2.5F);
		cube.updatePerspectiveViewProperties(64.0F, 64.0F, 90.0F, 50.0F);
		cube.updateViewCoordinates(Base::Math::CartesianFrame< float >{Vector3{1.0F, 2.0F, 3.0F}}, {0.0F, 0.0F, 0.0F});
		cube.publishStateForRendering(0);
		ASSERT_TRUE(cube.create(m_layoutManager, m_pool, "Probe", 2));
		// Slot 0 goes into region 1, the second of the two, so a write that ignored the region's
		// offset or buffer would not be found by the read below.
		ASSERT_TRUE(cube.updateVideoMemory(0, 1));

		const auto * buffer = cube.uniformBufferObject(1);
		ASSERT_NE(buffer, nullptr);
		CubemapViewBlock block{};
		const auto * memory = buffer->mapMemory(0, sizeof(block));
		ASSERT_NE(memory, nullptr);
		// Copied out before unmapping, because the mapped pointer must not be used afterwards.
		std::memcpy(&block, memory, sizeof(block));
		buffer->unmapMemory(0, sizeof(block));

		for ( size_t face = 0; face < 6; ++face )
		{
			EXPECT_EQ(std::memcmp(block.faceViewMatrices[face].data(), cube.viewMatrix(0, false, face).data(), 64), 0) << face;
		}

		EXPECT_EQ(block.view.preExposure, 2.5F);
		// Region 1 gives 1 × 3 = 3, the same rule as for the flat view, here stored in the view
		// block that follows the six face matrices.
		EXPECT_EQ(block.view.iblSlotBase, 3U);
		EXPECT_EQ(block.view.viewProperties[3], 50.0F);
	}
}
