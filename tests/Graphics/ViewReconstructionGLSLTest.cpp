#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Base/Math/Matrix.hpp"
#include "Graphics/ViewReconstructionGLSL.hpp"
#include "Support/EffectDrawing.hpp"

/*
 * The view reconstruction the effects share: the block's text, the sparse test, and the functions' text run on lavapipe
 * over known depths against GLM's inverse of the projection (in double precision), both fast forms included.
 */

namespace Ovl::Graphics
{
	namespace
	{
		using Matrix4 = Base::Math::Matrix< 4, float >;
		using Tests::Offscreen::EffectInputImages;
		using Tests::Offscreen::FloatImage;
		/* The test's own arithmetic, in double precision: GLM, column-major as the engine and GLSL (m[column][row]). */
		using Matrix4d = glm::dmat4;
		using Vector4d = glm::dvec4;

		constexpr uint32_t Width{16};
		constexpr uint32_t Height{12};
		constexpr size_t Texels{static_cast< size_t >(Width) * Height};

		[[nodiscard]]
		Matrix4
		fromElements (const Matrix4d & elements)
		{
			Matrix4 matrix;

			for ( size_t index = 0; index < 16; ++index )
			{
				matrix[index] = static_cast< float >(glm::value_ptr(elements)[index]);
			}

			return matrix;
		}

		/* A right-handed perspective with Vulkan's depth (0 at the near plane, 1 at the far one), off-centre by (cx, cy). */
		[[nodiscard]]
		Matrix4d
		perspective (double scaleX, double scaleY, double nearPlane, double farPlane, double centreX = 0.0, double centreY = 0.0)
		{
			Matrix4d p{0.0};
			p[0][0] = scaleX;
			p[1][1] = scaleY;
			p[2][0] = centreX;
			p[2][1] = centreY;
			p[2][2] = farPlane / (nearPlane - farPlane);
			p[2][3] = -1.0;
			p[3][2] = nearPlane * farPlane / (nearPlane - farPlane);

			return p;
		}

		/* A rotation by yaw about Y, then pitch about X: the view matrix without its translation. */
		[[nodiscard]]
		Matrix4d
		rotation (double yaw, double pitch)
		{
			return glm::rotate(Matrix4d{1.0}, pitch, glm::dvec3{1.0, 0.0, 0.0}) * glm::rotate(Matrix4d{1.0}, yaw, glm::dvec3{0.0, 1.0, 0.0});
		}

		/* What the post-processor writes into the block, as GLSL constants (the shader reads them as the uniform's members). */
		struct Block
		{
			Matrix4d projection;
			Matrix4d view;
		};

		[[nodiscard]]
		std::string
		glslNumber (double value)
		{
			std::array< char, 32 > text{};
			std::snprintf(text.data(), text.size(), "%.9g", value);
			std::string number{text.data()};

			return number.find_first_of(".e") == std::string::npos ? number + ".0" : number;
		}

		[[nodiscard]]
		std::string
		glslMatrix (const Matrix4d & matrix)
		{
			std::string text{"mat4("};

			for ( size_t index = 0; index < 16; ++index )
			{
				text += (index > 0 ? ", " : "") + glslNumber(glm::value_ptr(matrix)[index]);
			}

			return text + ")";
		}

		[[nodiscard]]
		std::string
		glslVector (const Vector4d & vector)
		{
			return "vec4(" + glslNumber(vector[0]) + ", " + glslNumber(vector[1]) + ", " + glslNumber(vector[2]) + ", " + glslNumber(vector[3]) + ")";
		}

		/* The block as a constant of the same type and name: the functions' text reads it as it reads the uniform. */
		[[nodiscard]]
		std::string
		constantBlock (const Block & block)
		{
			const auto & p = block.projection;

			return "struct OvViewReconstruction\n{\n\tmat4 projection;\n\tmat4 inverseProjection;\n\tmat4 inverseRelativeViewProjection;\n\tvec4 cameraPosition;\n"
				"\tvec4 depthCoefficients;\n\tvec4 perspectiveScale;\n\tvec4 perspectiveOffset;\n};\n"
				"const OvViewReconstruction ovView = OvViewReconstruction(" + glslMatrix(p) + ", " + glslMatrix(glm::inverse(p)) + ", " +
				glslMatrix(glm::inverse(p * block.view)) + ", vec4(3.0, -2.0, 7.0, 0.0), " + glslVector({p[2][2], p[3][2], p[2][3], p[3][3]}) + ", " +
				glslVector({p[0][0], p[1][1], 1.0 / p[0][0], 1.0 / p[1][1]}) + ", " + glslVector({p[2][0], p[2][1], p[3][0], p[3][1]}) + ");\n\n";
		}

		/* A pass writing the body's outColor for each texel, with the functions of the given form over the block. */
		[[nodiscard]]
		std::string
		passSource (const Block & block, const std::string & fastForm, const std::string & body)
		{
			return std::string{"#version 450\n"} + Tests::Offscreen::EffectInputs::Declarations +
				"layout(location = 0) in vec2 vUV;\n"
				"layout(location = 0) out vec4 outColor;\n" + constantBlock(block) + ViewReconstructionGLSL::conversionFunctionsGLSL() + fastForm +
				"void main ()\n{\n"
				"\tconst float depth = texture(uDepth, vUV).r;\n" + body + "}\n";
		}

		/* Depths across the range, the last row the sky (exactly 1). */
		[[nodiscard]]
		std::vector< float >
		depths ()
		{
			std::vector< float > values(Texels);

			for ( size_t texel = 0; texel < Texels; ++texel )
			{
				values[texel] = texel >= Texels - Width ? 1.0F : 0.02F + 0.96F * static_cast< float >(texel) / static_cast< float >(Texels);
			}

			return values;
		}

		/* The texel's screen coordinate, at its centre. */
		[[nodiscard]]
		std::array< double, 2 >
		screenCoordinate (size_t texel)
		{
			return {(static_cast< double >(texel % Width) + 0.5) / Width, (static_cast< double >(texel / Width) + 0.5) / Height};
		}

		/* The view-space point of a texel and its depth, from GLM's inverse. */
		[[nodiscard]]
		Vector4d
		viewPoint (const Block & block, size_t texel, double depth)
		{
			const auto [u, v] = screenCoordinate(texel);
			const auto p = glm::inverse(block.projection) * Vector4d{u * 2.0 - 1.0, v * 2.0 - 1.0, depth, 1.0};

			return p / p.w;
		}

		using Expectation = std::function< std::array< double, 4 > (size_t texel, double depth) >;

		class ViewReconstructionGLSLTest : public Tests::Offscreen::EffectTest
		{
			protected:

				ViewReconstructionGLSLTest () noexcept : EffectTest{Width, Height} { }

				void
				SetUp () override
				{
					EffectTest::SetUp();

					ASSERT_NO_FATAL_FAILURE(this->setInputs(EffectInputImages{
						.color = FloatImage{Width, Height, Base::PixelFactory::ChannelMode::RGBA},
						.depth = depths(),
						.normals = FloatImage{Width, Height, Base::PixelFactory::ChannelMode::RGBA}}));
				}

				/* Runs the pass and compares each texel with the expectation, relatively to the larger of 1 and its magnitude. */
				void
				expectPass (const std::string & label, const std::string & source, const Expectation & expected, double tolerance)
				{
					SCOPED_TRACE(label);
					const auto got = this->drawFloats(VK_FORMAT_R32G32B32A32_SFLOAT, this->fullscreenPass(source));
					ASSERT_EQ(got.width(), Width);

					const auto values = depths();

					for ( size_t texel = 0; texel < Texels; ++texel )
					{
						const auto want = expected(texel, values[texel]);

						for ( size_t channel = 0; channel < 4; ++channel )
						{
							const double value = got.data()[texel * 4 + channel];
							ASSERT_TRUE(std::isfinite(value)) << "texel " << texel << ", channel " << channel;
							ASSERT_NEAR(value, want[channel], tolerance * std::max(1.0, std::abs(want[channel]))) << "texel " << texel << ", channel " << channel;
						}
					}
				}
		};
	}

	TEST(ViewReconstructionGLSLTextTest, TheBlockNamesItsSetBindingTypeMembersAndInstance)
	{
		EXPECT_EQ(ViewReconstructionGLSL::uniformBlockGLSL(0, 3),
			"layout(set = 0, binding = 3, std140) uniform OvViewReconstruction\n{\n\tmat4 projection;\n\tmat4 inverseProjection;\n"
			"\tmat4 inverseRelativeViewProjection;\n\tvec4 cameraPosition;\n\tvec4 depthCoefficients;\n\tvec4 perspectiveScale;\n"
			"\tvec4 perspectiveOffset;\n} ovView;\n\n");

		const auto large = ViewReconstructionGLSL::uniformBlockGLSL(4294967295U, 1000000U);
		EXPECT_TRUE(large.starts_with("layout(set = 4294967295, binding = 1000000, std140) uniform OvViewReconstruction\n")) << large;

		/* The two sources differ by their fast form only. */
		const auto block = ViewReconstructionGLSL::uniformBlockGLSL(0, 5);
		const auto matrix = ViewReconstructionGLSL::sourceGLSL(0, 5);
		const auto sparse = ViewReconstructionGLSL::sparseSourceGLSL(0, 5);
		ASSERT_TRUE(matrix.starts_with(block));
		ASSERT_TRUE(sparse.starts_with(block));
		EXPECT_TRUE(matrix.ends_with(ViewReconstructionGLSL::conversionFunctionsGLSL() + ViewReconstructionGLSL::matrixFastFunctionsGLSL()));
		EXPECT_TRUE(sparse.ends_with(ViewReconstructionGLSL::conversionFunctionsGLSL() + ViewReconstructionGLSL::sparseFastFunctionsGLSL()));
		EXPECT_EQ(matrix.substr(block.size()).find("//"), 0U) << "no comment naming the view reconstruction after the block";
		EXPECT_TRUE(ViewReconstructionGLSL::sparseFastFunctionsGLSL().starts_with("// Sparse projection: clip = "));
	}

	TEST(ViewReconstructionGLSLTextTest, ASparseProjectionHasNoCrossTermsBesideItsScalesAndOffsets)
	{
		const auto nan = std::numeric_limits< double >::quiet_NaN();
		const auto infinity = std::numeric_limits< double >::infinity();

		const auto with = [] (Matrix4d matrix, int column, int row, double value) {
			matrix[column][row] = value;

			return matrix;
		};

		Matrix4d orthographic{0.0};
		orthographic[0][0] = 0.1;
		orthographic[1][1] = -0.2;
		orthographic[2][2] = -0.01;
		orthographic[3][0] = 0.3;
		orthographic[3][1] = -0.1;
		orthographic[3][2] = 0.5;
		orthographic[3][3] = 1.0;

		const auto centred = perspective(1.3, 1.7, 0.1, 100.0);
		const struct
		{
			const char * label;
			Matrix4d projection;
			bool sparse;
		} cases[]{
			{"centred perspective", centred, true},
			{"off-centre perspective", perspective(1.3, -1.7, 0.1, 100.0, 0.2, -0.1), true},
			{"orthographic", orthographic, true},
			{"the engine's perspective", {}, true},
			{"a cross term within the tolerance", with(centred, 1, 0, 1.7 * 0.9e-6), true},
			{"skewed: y into x", with(centred, 1, 0, 0.3), false},
			{"skewed: x into y", with(centred, 0, 1, -0.3), false},
			{"oblique near plane: x into depth", with(centred, 0, 2, 0.2), false},
			{"oblique near plane: y into depth", with(centred, 1, 2, 0.2), false},
			{"x into w", with(centred, 0, 3, 0.01), false},
			{"y into w", with(centred, 1, 3, 0.01), false},
			{"no x scale", with(centred, 0, 0, 0.0), false},
			{"no y scale", with(centred, 1, 1, 0.0), false},
			{"an infinite scale", with(centred, 0, 0, infinity), false},
			{"a NaN cross term", with(centred, 1, 0, nan), false},
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.label);
			const auto projection = std::string{testCase.label} == "the engine's perspective" ? Matrix4::perspectiveProjection(70.0F, 16.0F / 9.0F, 0.1F, 500.0F)
				: fromElements(testCase.projection);
			EXPECT_EQ(ViewReconstructionGLSL::isSparseProjection(projection), testCase.sparse);
		}
	}

	/* Each function over a perspective seen through a turned camera, against GLM's inverse; the sky row included. */
	TEST_F(ViewReconstructionGLSLTest, TheFunctionsMatchTheInverseOfTheProjectionOnTheDevice)
	{
		const Block block{perspective(1.3, 1.7, 0.1, 100.0, 0.1, -0.05), rotation(0.5, 0.2)};
		const auto matrixForm = ViewReconstructionGLSL::matrixFastFunctionsGLSL();
		constexpr double Tolerance{2e-4};

		this->expectPass("view position and depth", passSource(block, matrixForm, "\toutColor = vec4(ovViewPosition(vUV, depth), ovViewDepth(vUV, depth));\n"),
			[&] (size_t texel, double depth) {
				const auto p = viewPoint(block, texel, depth);

				return std::array< double, 4 >{p.x, p.y, p.z, -p.z};
			}, Tolerance);

		/* The world-oriented offset from the eye: the view point turned back by the camera's rotation (its transpose). */
		this->expectPass("relative position and distance", passSource(block, matrixForm, "\toutColor = vec4(ovRelativePosition(vUV, depth), ovViewDistance(vUV, depth));\n"),
			[&] (size_t texel, double depth) {
				const auto p = viewPoint(block, texel, depth);
				const auto offset = glm::transpose(block.view) * Vector4d{p.x, p.y, p.z, 0.0};

				return std::array< double, 4 >{offset.x, offset.y, offset.z, glm::length(glm::dvec3{p})};
			}, Tolerance);

		/* Back to the screen: the texel's coordinate and depth again. */
		this->expectPass("round trip", passSource(block, matrixForm,
			"\tconst vec3 v = ovViewPosition(vUV, depth);\n\toutColor = vec4(ovUVFromView(v), ovDepthFromView(v), ovClipFromView(v).y);\n"),
			[&] (size_t texel, double depth) {
				const auto [u, v] = screenCoordinate(texel);

				return std::array< double, 4 >{u, v, depth, v * 2.0 - 1.0};
			}, Tolerance);
	}

	/* Both fast forms give what the conversion functions give: the matrix one by definition, the sparse one from the block's vectors. */
	TEST_F(ViewReconstructionGLSLTest, BothFastFormsMatchTheConversionFunctionsOfASparseProjection)
	{
		const Block block{perspective(1.3, -1.7, 0.1, 100.0, 0.2, -0.1), rotation(-0.3, 0.1)};
		ASSERT_TRUE(ViewReconstructionGLSL::isSparseProjection(fromElements(block.projection)));
		constexpr double Tolerance{2e-4};

		const std::string body{
			"\tconst vec3 v = ovViewPositionFast(vUV, depth);\n"
			"\toutColor = vec4(v.xy, ovViewDepthFast(depth), distance(ovUVFromViewFast(v), vUV));\n"};

		const auto expected = [&] (size_t texel, double depth) {
			const auto p = viewPoint(block, texel, depth);

			return std::array< double, 4 >{p.x, p.y, -p.z, 0.0};
		};

		this->expectPass("matrix form", passSource(block, ViewReconstructionGLSL::matrixFastFunctionsGLSL(), body), expected, Tolerance);
		this->expectPass("sparse form", passSource(block, ViewReconstructionGLSL::sparseFastFunctionsGLSL(), body), expected, Tolerance);
	}

	/* The generated uniform form compiles as the effects use it: block, functions and either fast form at a binding of theirs. */
	TEST_F(ViewReconstructionGLSLTest, TheUniformSourcesCompileInAFragmentStage)
	{
		for ( const auto & source : {ViewReconstructionGLSL::sourceGLSL(1, 3), ViewReconstructionGLSL::sparseSourceGLSL(1, 5)} )
		{
			const auto stage = std::string{"#version 450\n"} + Tests::Offscreen::EffectInputs::Declarations +
				"layout(location = 0) in vec2 vUV;\nlayout(location = 0) out vec4 outColor;\n" + source +
				"void main ()\n{\n\toutColor = vec4(ovViewPositionFast(vUV, 0.5), ovViewDistance(vUV, 1.0));\n}\n";

			/* A stage that does not compile is a failure of the fixture's. */
			SCOPED_TRACE(source);
			static_cast< void >(this->fullscreenPass(stage));
		}
	}
}
