/*
 * Assembles GLSL text that lets a shader convert between screen coordinates with depth and
 * view-space or camera-relative positions. A complete source is the uniform block, a heading, the
 * conversion functions and one of two forms of the fast functions, in that order, because GLSL
 * needs a declaration before its use. The matrix form calls the conversion functions, while the
 * sparse form works from a few coefficients in the block. isSparseProjection() tells whether a
 * projection permits the sparse form.
 */
#include "ViewReconstructionGLSL.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace Ovl::Graphics
{
	namespace
	{
		// The uv is stretched from [0, 1] to [-1, 1] while depth is used unchanged, as Vulkan's
		// clip depth is already [0, 1]. ovViewDepth negates z so that points in front of the
		// camera have a positive depth.
		constexpr std::string_view ConversionFunctions{
			"vec3 ovViewPosition (vec2 uv, float depth)\n"
			"{\n"
			"\tconst vec4 p = ovView.inverseProjection * vec4(uv * 2.0 - 1.0, depth, 1.0);\n"
			"\treturn p.xyz / p.w;\n"
			"}\n"
			"\n"
			"float ovViewDepth (vec2 uv, float depth)\n"
			"{\n"
			"\treturn -ovViewPosition(uv, depth).z;\n"
			"}\n"
			"\n"
			"vec3 ovRelativePosition (vec2 uv, float depth)\n"
			"{\n"
			"\tconst vec4 p = ovView.inverseRelativeViewProjection * vec4(uv * 2.0 - 1.0, depth, 1.0);\n"
			"\treturn p.xyz / p.w;\n"
			"}\n"
			"\n"
			"float ovViewDistance (vec2 uv, float depth)\n"
			"{\n"
			"\treturn length(ovRelativePosition(uv, depth));\n"
			"}\n"
			"\n"
			"vec3 ovClipFromView (vec3 v)\n"
			"{\n"
			"\tconst vec4 c = ovView.projection * vec4(v, 1.0);\n"
			"\treturn c.xyz / c.w;\n"
			"}\n"
			"\n"
			"vec2 ovUVFromView (vec3 v)\n"
			"{\n"
			"\treturn ovClipFromView(v).xy * 0.5 + 0.5;\n"
			"}\n"
			"\n"
			"float ovDepthFromView (vec3 v)\n"
			"{\n"
			"\treturn ovClipFromView(v).z;\n"
			"}\n"
			"\n"};

		// These only forward to the conversion functions, which must come earlier in the shader.
		// ovViewDepthFast receives no uv and evaluates at the centre of the screen.
		constexpr std::string_view MatrixFastFunctions{
			"float ovViewDepthFast (float depth)\n"
			"{\n"
			"\treturn ovViewDepth(vec2(0.5), depth);\n"
			"}\n"
			"\n"
			"vec3 ovViewPositionFast (vec2 uv, float depth)\n"
			"{\n"
			"\treturn ovViewPosition(uv, depth);\n"
			"}\n"
			"\n"
			"vec2 ovUVFromViewFast (vec3 v)\n"
			"{\n"
			"\treturn ovUVFromView(v);\n"
			"}\n"
			"\n"};

		// Solves depth = (P22 z + P32) / (P23 z + P33) for z, with k holding P22, P32, P23 and
		// P33. For k = (-1.5, -1.5, -1, 0), depth 0 gives z = -1 and depth 1 gives z = -3.
		// perspectiveScale.zw must hold the reciprocals of P00 and P11, which undo the scaling of
		// x and y.
		constexpr std::string_view SparseFastFunctions{
			"// Sparse projection: clip = (P00 x + P20 z + P30, P11 y + P21 z + P31, P22 z + P32, P23 z + P33).\n"
			"float ovViewDepthFast (float depth)\n"
			"{\n"
			"\tconst vec4 k = ovView.depthCoefficients;\n"
			"\treturn -(k.y - depth * k.w) / (depth * k.z - k.x);\n"
			"}\n"
			"\n"
			"vec3 ovViewPositionFast (vec2 uv, float depth)\n"
			"{\n"
			"\tconst vec4 k = ovView.depthCoefficients;\n"
			"\tconst float z = (k.y - depth * k.w) / (depth * k.z - k.x);\n"
			"\tconst float w = k.z * z + k.w;\n"
			"\tconst vec2 xy = ((uv * 2.0 - 1.0) * w - ovView.perspectiveOffset.xy * z - ovView.perspectiveOffset.zw) * ovView.perspectiveScale.zw;\n"
			"\treturn vec3(xy, z);\n"
			"}\n"
			"\n"
			"vec2 ovUVFromViewFast (vec3 v)\n"
			"{\n"
			"\tconst vec4 k = ovView.depthCoefficients;\n"
			"\tconst float w = k.z * v.z + k.w;\n"
			"\tconst vec2 clip = ovView.perspectiveScale.xy * v.xy + ovView.perspectiveOffset.xy * v.z + ovView.perspectiveOffset.zw;\n"
			"\treturn clip / w * 0.5 + 0.5;\n"
			"}\n"
			"\n"};

		constexpr std::string_view Heading{"// View reconstruction: screen coordinate and depth to and from view-space and camera-relative positions.\n"};
	}

	std::string
	ViewReconstructionGLSL::uniformBlockGLSL (uint32_t set, uint32_t binding)
	{
		// Three matrices of 64 bytes and four vectors of 16 make the 256 bytes of
		// UniformBlockBytes, with no std140 padding. The member order is the memory layout, so the
		// data bound here must follow it.
		return "layout(set = " + std::to_string(set) + ", binding = " + std::to_string(binding) + ", std140) uniform OvViewReconstruction\n"
			"{\n"
			"\tmat4 projection;\n"
			"\tmat4 inverseProjection;\n"
			"\tmat4 inverseRelativeViewProjection;\n"
			"\tvec4 cameraPosition;\n"
			"\tvec4 depthCoefficients;\n"
			"\tvec4 perspectiveScale;\n"
			"\tvec4 perspectiveOffset;\n"
			"} ovView;\n"
			"\n";
	}

	std::string
	ViewReconstructionGLSL::conversionFunctionsGLSL ()
	{
		return std::string{ConversionFunctions};
	}

	std::string
	ViewReconstructionGLSL::matrixFastFunctionsGLSL ()
	{
		return std::string{MatrixFastFunctions};
	}

	std::string
	ViewReconstructionGLSL::sparseFastFunctionsGLSL ()
	{
		return std::string{SparseFastFunctions};
	}

	std::string
	ViewReconstructionGLSL::sourceGLSL (uint32_t set, uint32_t binding)
	{
		return uniformBlockGLSL(set, binding).append(Heading).append(ConversionFunctions).append(MatrixFastFunctions);
	}

	std::string
	ViewReconstructionGLSL::sparseSourceGLSL (uint32_t set, uint32_t binding)
	{
		// Both fast forms define the same function names, so a shader can include only one of
		// them.
		return uniformBlockGLSL(set, binding).append(Heading).append(ConversionFunctions).append(SparseFastFunctions);
	}

	bool
	ViewReconstructionGLSL::isSparseProjection (const Base::Math::Matrix< 4, float > & projection) noexcept
	{
		/* Column-major: the element of column c and row r is at c × 4 + r. */
		const auto element = [&projection] (size_t column, size_t row) { return projection[column * 4 + row]; };

		const float scaleX = element(0, 0);
		const float scaleY = element(1, 1);

		/* A NaN scale would pass the comparisons below. */
		if ( std::isnan(scaleX) || std::isnan(scaleY) || scaleX == 0.0F || scaleY == 0.0F )
		{
			return false;
		}

		// An infinite scale would make the limit infinite and let any finite entry pass.
		const float largest = std::max(std::abs(scaleX), std::abs(scaleY));

		if ( !std::isfinite(largest) )
		{
			return false;
		}

		/* What a sparse projection lacks: y into x, x into y, x and y into depth and into w. */
		const std::array< float, 6 > absent{element(1, 0), element(0, 1), element(0, 2), element(1, 2), element(0, 3), element(1, 3)};
		// The limit grows with the projection's scale: for scales 1 and 1.5 it is 1.5e-6, so an
		// entry of 1e-6 passes and one of 2e-6 does not.
		const float limit = largest * SparseTolerance;

		// A NaN entry fails the comparison and so rejects the projection. P20, P21, P30 and P31
		// are not tested, because the sparse functions account for them through perspectiveOffset;
		// an off-centre projection can therefore still be sparse.
		return std::ranges::all_of(absent, [limit] (float value) { return std::abs(value) <= limit; });
	}
}
