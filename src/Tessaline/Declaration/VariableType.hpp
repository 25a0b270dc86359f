#pragma once

#include <cstdint>

namespace Ovl::Tessaline::Declaration
{
	/** @brief The GLSL types a declaration or a block member may have; Structure marks a member typed by a declared structure. */
	enum class VariableType : uint8_t
	{
		Void = 0,
		Float = 1,
		Double = 2,
		UInt = 3,
		UInt64 = 4,
		Int = 5,
		AtomicUInt = 6,
		Bool = 7,
		Vec2 = 8,
		Vec3 = 9,
		Vec4 = 10,
		DVec2 = 11,
		DVec3 = 12,
		DVec4 = 13,
		UVec2 = 14,
		UVec3 = 15,
		UVec4 = 16,
		IVec2 = 17,
		IVec3 = 18,
		IVec4 = 19,
		BVec2 = 20,
		BVec3 = 21,
		BVec4 = 22,
		Mat2 = 23,
		Mat3 = 24,
		Mat4 = 25,
		Mat2x2 = 26,
		Mat2x3 = 27,
		Mat2x4 = 28,
		Mat3x3 = 29,
		Mat3x2 = 30,
		Mat3x4 = 31,
		Mat4x2 = 32,
		Mat4x3 = 33,
		Mat4x4 = 34,
		DMat2 = 35,
		DMat3 = 36,
		DMat4 = 37,
		DMat2x2 = 38,
		DMat2x3 = 39,
		DMat2x4 = 40,
		DMat3x3 = 41,
		DMat3x2 = 42,
		DMat3x4 = 43,
		DMat4x2 = 44,
		DMat4x3 = 45,
		DMat4x4 = 46,
		Sampler1D = 47,
		Sampler1DArray = 48,
		Sampler2D = 49,
		Sampler2DArray = 50,
		Sampler2DMS = 51,
		Sampler2DMSArray = 52,
		Sampler3D = 53,
		SamplerCube = 54,
		SamplerCubeArray = 55,
		SamplerBuffer = 56,
		USamplerBuffer = 57,
		USamplerCubeArray = 58,
		USamplerCube = 59,
		USampler3D = 60,
		USampler2DMSArray = 61,
		USampler2DMS = 62,
		USampler2DRect = 63,
		USampler2D = 64,
		USampler2DArray = 65,
		USampler1D = 66,
		USampler1DArray = 67,
		ISamplerBuffer = 68,
		ISamplerCubeArray = 69,
		ISamplerCube = 70,
		ISampler3D = 71,
		ISampler2DMSArray = 72,
		ISampler2DMS = 73,
		ISampler2DRect = 74,
		ISampler2D = 75,
		ISampler2DArray = 76,
		ISampler1D = 77,
		ISampler1DArray = 78,
		Sampler1DShadow = 79,
		Sampler1DArrayShadow = 80,
		Sampler2DShadow = 81,
		Sampler2DArrayShadow = 82,
		Sampler2DRect = 83,
		Sampler2DRectShadow = 84,
		SamplerCubeShadow = 85,
		SamplerCubeArrayShadow = 86,
		Image1D = 87,
		Image1DArray = 88,
		Image2D = 89,
		Image2DArray = 90,
		Image2DRect = 91,
		Image2DMS = 92,
		Image2DMSArray = 93,
		Image3D = 94,
		ImageCube = 95,
		ImageCubeArray = 96,
		ImageBuffer = 97,
		UImage1D = 98,
		UImage1DArray = 99,
		UImage2D = 100,
		UImage2DArray = 101,
		UImage2DRect = 102,
		UImage2DMS = 103,
		UImage2DMSArray = 104,
		UImage3D = 105,
		UImageCube = 106,
		UImageCubeArray = 107,
		UImageBuffer = 108,
		IImage1D = 109,
		IImage1DArray = 110,
		IImage2D = 111,
		IImage2DArray = 112,
		IImage2DRect = 113,
		IImage2DMS = 114,
		IImage2DMSArray = 115,
		IImage3D = 116,
		IImageCube = 117,
		IImageCubeArray = 118,
		IImageBuffer = 119,
		Texture1D = 120,
		Texture2D = 121,
		Texture3D = 122,
		TextureCube = 123,
		Texture2DRect = 124,
		Texture1DArray = 125,
		Texture2DArray = 126,
		TextureCubeArray = 127,
		TextureBuffer = 128,
		Texture2DMS = 129,
		Texture2DMSArray = 130,
		UTexture1D = 131,
		UTexture2D = 132,
		UTexture3D = 133,
		UTextureCube = 134,
		UTexture2DRect = 135,
		UTexture1DArray = 136,
		UTexture2DArray = 137,
		UTextureCubeArray = 138,
		UTextureBuffer = 139,
		UTexture2DMS = 140,
		UTexture2DMSArray = 141,
		ITexture1D = 142,
		ITexture2D = 143,
		ITexture3D = 144,
		ITextureCube = 145,
		ITexture2DRect = 146,
		ITexture1DArray = 147,
		ITexture2DArray = 148,
		ITextureCubeArray = 149,
		ITextureBuffer = 150,
		ITexture2DMS = 151,
		ITexture2DMSArray = 152,
		Sampler = 153,
		SamplerShadow = 154,
		SubpassInput = 155,
		SubpassInputMS = 156,
		USubpassInput = 157,
		USubpassInputMS = 158,
		ISubpassInput = 159,
		ISubpassInputMS = 160,
		Structure = 161,
	};

	/** @brief How a buffer-backed block lays out its members (Vulkan accepts std140 and std430 only). */
	enum class MemoryLayout : uint8_t
	{
		Shared = 0,
		Packed = 1,
		Std140 = 2,
		Std430 = 3
	};

	/** @brief The size and base alignment of one value in a block, in bytes. */
	struct TypeLayout
	{
		uint32_t size{0};
		uint32_t alignment{0};

		[[nodiscard]]
		bool operator== (const TypeLayout & other) const noexcept = default;
	};

	/** @brief The GLSL name of a type; nullptr for a value past Structure. */
	[[nodiscard]]
	const char * to_cstring (VariableType type) noexcept;

	/** @brief True for the scalar, vector and matrix types (the ones a block member may hold by value). */
	[[nodiscard]]
	bool isBlockValueType (VariableType type) noexcept;

	/**
	 * @brief The size of one value of the type in a std140 block: 12 for a "vec3", 4 for a "bool", 48 for a "mat3"
	 * (three columns 16 bytes apart). 0 for "void", the opaque types, Structure and unknown values.
	 */
	[[nodiscard]]
	uint32_t size_bytes (VariableType type) noexcept;

	/** @brief The std140 base alignment of one value of the type; 0 where size_bytes() is 0. */
	[[nodiscard]]
	uint32_t base_alignment_std140 (VariableType type) noexcept;

	/**
	 * @brief The size and base alignment of one value of the type under a memory layout. std430 differs from std140
	 * only for matrices of two-component columns ("mat3x2" is 24 bytes, not 48). Shared and packed are measured as
	 * std140. {0, 0} for the types that cannot live in a block.
	 */
	[[nodiscard]]
	TypeLayout valueLayout (VariableType type, MemoryLayout layout) noexcept;

	/**
	 * @brief The layout of an array of count values; a count of 0 stands for one value that is not an array.
	 * @note Under std140 the element stride and the array's alignment are rounded up to 16; under std430 the stride is
	 * the element's size rounded up to its alignment.
	 */
	[[nodiscard]]
	TypeLayout arrayLayout (TypeLayout element, uint32_t count, MemoryLayout layout) noexcept;

	/** @brief Rounds a value up to a multiple of an alignment (unchanged for an alignment of 0). */
	[[nodiscard]]
	constexpr uint32_t
	alignUp (uint32_t value, uint32_t alignment) noexcept
	{
		return alignment == 0 ? value : ((value + alignment - 1) / alignment) * alignment;
	}
}
