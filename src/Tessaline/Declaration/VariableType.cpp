/*
 * Maps each GLSL type to its name and computes the bytes it takes in a buffer block. Layout
 * queries reduce a type to a shape, turn the shape into the layout of one column, and for a matrix
 * treat the columns as an array. The std140 helpers and the block type test rest on the same shape
 * table, so a new value type needs an entry there as well as a name.
 */
#include "VariableType.hpp"

#include <array>
#include <cstddef>

namespace Ovl::Tessaline::Declaration
{
	namespace
	{
		// Indexed by the numeric value of VariableType: the order must match the enumeration, and
		// the length is the value of Structure, 161, plus one. Inserting a type in the middle
		// means shifting both lists together, otherwise later types get the wrong name without a
		// compile error.
		constexpr std::array< const char *, 162 > Names{
			"void",
			"float",
			"double",
			"uint",
			"uint64_t",
			"int",
			"atomic_uint",
			"bool",
			"vec2",
			"vec3",
			"vec4",
			"dvec2",
			"dvec3",
			"dvec4",
			"uvec2",
			"uvec3",
			"uvec4",
			"ivec2",
			"ivec3",
			"ivec4",
			"bvec2",
			"bvec3",
			"bvec4",
			"mat2",
			"mat3",
			"mat4",
			"mat2x2",
			"mat2x3",
			"mat2x4",
			"mat3x3",
			"mat3x2",
			"mat3x4",
			"mat4x2",
			"mat4x3",
			"mat4x4",
			"dmat2",
			"dmat3",
			"dmat4",
			"dmat2x2",
			"dmat2x3",
			"dmat2x4",
			"dmat3x3",
			"dmat3x2",
			"dmat3x4",
			"dmat4x2",
			"dmat4x3",
			"dmat4x4",
			"sampler1D",
			"sampler1DArray",
			"sampler2D",
			"sampler2DArray",
			"sampler2DMS",
			"sampler2DMSArray",
			"sampler3D",
			"samplerCube",
			"samplerCubeArray",
			"samplerBuffer",
			"usamplerBuffer",
			"usamplerCubeArray",
			"usamplerCube",
			"usampler3D",
			"usampler2DMSArray",
			"usampler2DMS",
			"usampler2DRect",
			"usampler2D",
			"usampler2DArray",
			"usampler1D",
			"usampler1DArray",
			"isamplerBuffer",
			"isamplerCubeArray",
			"isamplerCube",
			"isampler3D",
			"isampler2DMSArray",
			"isampler2DMS",
			"isampler2DRect",
			"isampler2D",
			"isampler2DArray",
			"isampler1D",
			"isampler1DArray",
			"sampler1DShadow",
			"sampler1DArrayShadow",
			"sampler2DShadow",
			"sampler2DArrayShadow",
			"sampler2DRect",
			"sampler2DRectShadow",
			"samplerCubeShadow",
			"samplerCubeArrayShadow",
			"image1D",
			"image1DArray",
			"image2D",
			"image2DArray",
			"image2DRect",
			"image2DMS",
			"image2DMSArray",
			"image3D",
			"imageCube",
			"imageCubeArray",
			"imageBuffer",
			"uimage1D",
			"uimage1DArray",
			"uimage2D",
			"uimage2DArray",
			"uimage2DRect",
			"uimage2DMS",
			"uimage2DMSArray",
			"uimage3D",
			"uimageCube",
			"uimageCubeArray",
			"uimageBuffer",
			"iimage1D",
			"iimage1DArray",
			"iimage2D",
			"iimage2DArray",
			"iimage2DRect",
			"iimage2DMS",
			"iimage2DMSArray",
			"iimage3D",
			"iimageCube",
			"iimageCubeArray",
			"iimageBuffer",
			"texture1D",
			"texture2D",
			"texture3D",
			"textureCube",
			"texture2DRect",
			"texture1DArray",
			"texture2DArray",
			"textureCubeArray",
			"textureBuffer",
			"texture2DMS",
			"texture2DMSArray",
			"utexture1D",
			"utexture2D",
			"utexture3D",
			"utextureCube",
			"utexture2DRect",
			"utexture1DArray",
			"utexture2DArray",
			"utextureCubeArray",
			"utextureBuffer",
			"utexture2DMS",
			"utexture2DMSArray",
			"itexture1D",
			"itexture2D",
			"itexture3D",
			"itextureCube",
			"itexture2DRect",
			"itexture1DArray",
			"itexture2DArray",
			"itextureCubeArray",
			"itextureBuffer",
			"itexture2DMS",
			"itexture2DMSArray",
			"sampler",
			"samplerShadow",
			"subpassInput",
			"subpassInputMS",
			"usubpassInput",
			"usubpassInputMS",
			"isubpassInput",
			"isubpassInputMS",
			"Structure",
		};

		/** @brief Component count, column count and component size of a value type; all 0 for the others. */
		struct Shape
		{
			// For a matrix this is the length of one column. Zero marks a type without a block
			// layout, which is what the callers test.
			uint32_t rows{0};
			uint32_t columns{0};
			uint32_t componentSize{0};
		};

		// Types not listed, such as void, samplers, images and Structure, fall to the default and
		// yield an all-zero shape.
		constexpr Shape
		shapeOf (VariableType type) noexcept
		{
			using enum VariableType;

			switch ( type )
			{
				// A bool counts 4 bytes, since GLSL blocks store it like a uint.
				case Float : case UInt : case Int : case AtomicUInt : case Bool :
					return {1, 1, 4};

				case Double : case UInt64 :
					return {1, 1, 8};

				case Vec2 : case UVec2 : case IVec2 : case BVec2 :
					return {2, 1, 4};

				case Vec3 : case UVec3 : case IVec3 : case BVec3 :
					return {3, 1, 4};

				case Vec4 : case UVec4 : case IVec4 : case BVec4 :
					return {4, 1, 4};

				case DVec2 :
					return {2, 1, 8};

				case DVec3 :
					return {3, 1, 8};

				case DVec4 :
					return {4, 1, 8};

				/* matCxR: C columns of R rows. */
				case Mat2 : case Mat2x2 :
					return {2, 2, 4};

				case Mat3 : case Mat3x3 :
					return {3, 3, 4};

				case Mat4 : case Mat4x4 :
					return {4, 4, 4};

				// The GLSL name puts columns first while Shape puts rows first, so the digits
				// appear swapped: mat2x3 is 3 rows by 2 columns.
				case Mat2x3 :
					return {3, 2, 4};

				case Mat2x4 :
					return {4, 2, 4};

				case Mat3x2 :
					return {2, 3, 4};

				case Mat3x4 :
					return {4, 3, 4};

				case Mat4x2 :
					return {2, 4, 4};

				case Mat4x3 :
					return {3, 4, 4};

				case DMat2 : case DMat2x2 :
					return {2, 2, 8};

				case DMat3 : case DMat3x3 :
					return {3, 3, 8};

				case DMat4 : case DMat4x4 :
					return {4, 4, 8};

				case DMat2x3 :
					return {3, 2, 8};

				case DMat2x4 :
					return {4, 2, 8};

				case DMat3x2 :
					return {2, 3, 8};

				case DMat3x4 :
					return {4, 3, 8};

				case DMat4x2 :
					return {2, 4, 8};

				case DMat4x3 :
					return {3, 4, 8};

				default :
					return {};
			}
		}

		/** @brief A vector of n components: aligned to 2 or 4 components (a three-component vector like four). */
		constexpr TypeLayout
		vectorLayout (uint32_t rows, uint32_t componentSize) noexcept
		{
			// The size is left unpadded: a vec3 gives 12 bytes aligned to 16 and a dvec3 gives 24
			// aligned to 32. A float placed after a vec3 can therefore start at byte 12.
			return {rows * componentSize, (rows == 1 ? 1U : (rows == 2 ? 2U : 4U)) * componentSize};
		}
	}

	const char *
	to_cstring (VariableType type) noexcept
	{
		const auto index = static_cast< size_t >(type);

		return index < Names.size() ? Names[index] : nullptr;
	}

	bool
	isBlockValueType (VariableType type) noexcept
	{
		return shapeOf(type).rows != 0;
	}

	uint32_t
	size_bytes (VariableType type) noexcept
	{
		// This is the size without padding after a vector; the distance between array elements
		// comes from arrayLayout().
		return valueLayout(type, MemoryLayout::Std140).size;
	}

	uint32_t
	base_alignment_std140 (VariableType type) noexcept
	{
		return valueLayout(type, MemoryLayout::Std140).alignment;
	}

	TypeLayout
	valueLayout (VariableType type, MemoryLayout layout) noexcept
	{
		const auto shape = shapeOf(type);

		// The {0, 0} result is harmless to alignUp(), which returns its value unchanged for an
		// alignment of 0 instead of dividing by it.
		if ( shape.rows == 0 )
		{
			return {};
		}

		const auto column = vectorLayout(shape.rows, shape.componentSize);

		// Scalars and vectors leave here, so the memory layout makes no difference to them.
		if ( shape.columns == 1 )
		{
			return column;
		}

		/* A column-major matrix is an array of its columns. */
		return arrayLayout(column, shape.columns, layout);
	}

	TypeLayout
	arrayLayout (TypeLayout element, uint32_t count, MemoryLayout layout) noexcept
	{
		// Returned without any rounding, which sets it apart from an array of one: under std140 a
		// float with count 0 stays {4, 4}, but with count 1 becomes {16, 16}.
		if ( count == 0 )
		{
			return element;
		}

		auto alignment = element.alignment;

		// Shared and Packed take this branch too, so they are measured as std140.
		if ( layout != MemoryLayout::Std430 )
		{
			alignment = alignUp(alignment, 16);
		}

		// For mat3x2 the column is 8 bytes aligned to 8. Under std140 the alignment becomes 16,
		// the stride 16 and three columns take 48 bytes; under std430 the stride stays 8 and they
		// take 24.
		const auto stride = alignUp(element.size, alignment);

		// The padding after the last element is included: two vec3 elements take 32 bytes, not 28.
		return {stride * count, alignment};
	}
}
