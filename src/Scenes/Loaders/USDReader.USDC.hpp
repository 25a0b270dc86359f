/*
 * Defines the number codes of a crate and the way a 64-bit value word is taken apart. ValueRep
 * extracts the flags, the type code and the payload from the word, and numericType() turns the
 * type code into the scalar kind, byte size and component count needed to read the numbers. Types
 * that are not plain numbers give no result and need handling of their own.
 */
#pragma once

#include <cstdint>
#include <optional>

#include "USDReader.hpp"

/* The value types, record types and value representations of USDC crates, as their published layout numbers them. */

namespace Ovl::Scenes::Loaders::USD::Reader::USDC
{
	/* Value types of the crate. */
	enum class CrateType : uint8_t
	{
		// ValueRep::type() casts a byte from the file to this enum, so values without a name here,
		// such as 53, 54 or 200, can occur. A switch over it needs a default.
		Invalid = 0, Bool = 1, UChar = 2, Int = 3, UInt = 4, Int64 = 5, UInt64 = 6, Half = 7, Float = 8, Double = 9,
		String = 10, Token = 11, AssetPath = 12, Matrix2d = 13, Matrix3d = 14, Matrix4d = 15, Quatd = 16, Quatf = 17,
		Quath = 18, Vec2d = 19, Vec2f = 20, Vec2h = 21, Vec2i = 22, Vec3d = 23, Vec3f = 24, Vec3h = 25, Vec3i = 26,
		Vec4d = 27, Vec4f = 28, Vec4h = 29, Vec4i = 30, Dictionary = 31, TokenListOp = 32, StringListOp = 33,
		PathListOp = 34, ReferenceListOp = 35, IntListOp = 36, Int64ListOp = 37, UIntListOp = 38, UInt64ListOp = 39,
		PathVector = 40, TokenVector = 41, Specifier = 42, Permission = 43, Variability = 44,
		VariantSelectionMap = 45, TimeSamples = 46, Payload = 47, DoubleVector = 48, LayerOffsetVector = 49,
		StringVector = 50, ValueBlock = 51, Value = 52, PayloadListOp = 55, TimeCode = 56
	};

	enum class SpecType : uint32_t
	{
		Unknown = 0, Attribute = 1, Connection = 2, Expression = 3, Mapper = 4, MapperArg = 5, Prim = 6,
		PseudoRoot = 7, Relationship = 8, RelationshipTarget = 9, Variant = 10, VariantSet = 11
	};

	/** @brief A value representation: type, array, inlined and compressed flags, 48 bits of payload. */
	struct ValueRep
	{
		// Worked example: 0xA018000000000100 has bits 63 and 61 set, so it is a compressed array
		// that is not inlined; its type byte 0x18 is 24, Vec3f, and its payload is 256. Bits 56 to
		// 60 are not exposed by the accessors below.
		uint64_t bits{0};

		[[nodiscard]] bool isArray () const noexcept { return (bits >> 63U) != 0; }
		[[nodiscard]] bool isInlined () const noexcept { return ((bits >> 62U) & 1U) != 0; }
		[[nodiscard]] bool isCompressed () const noexcept { return ((bits >> 61U) & 1U) != 0; }
		[[nodiscard]] CrateType type () const noexcept { return static_cast< CrateType >((bits >> 48U) & 0xFFU); }
		[[nodiscard]] uint64_t payload () const noexcept { return bits & ((uint64_t{1} << 48U) - 1); }
	};

	/** @brief The scalar kind and size of the crate's numeric types, with their component count. */
	struct NumericType
	{
		ScalarType scalar;
		// The size of one component, not of the whole value: a Vec3f takes bytes * components = 4
		// * 3 = 12 bytes, a Matrix4d 8 * 16 = 128.
		uint8_t bytes;
		uint8_t components;
	};

	// The result drops the shape: Matrix2d, Quatd and Vec4d all give {Double, 8, 4}. A caller that
	// depends on rows or on the order of quaternion components must still look at the CrateType.
	inline
	std::optional< NumericType >
	numericType (CrateType type) noexcept
	{
		switch ( type )
		{
			case CrateType::Bool : return NumericType{ScalarType::Bool, 1, 1};
			case CrateType::UChar : return NumericType{ScalarType::UChar, 1, 1};
			case CrateType::Int : return NumericType{ScalarType::Int, 4, 1};
			case CrateType::UInt : return NumericType{ScalarType::UInt, 4, 1};
			case CrateType::Int64 : return NumericType{ScalarType::Int64, 8, 1};
			case CrateType::UInt64 : return NumericType{ScalarType::UInt64, 8, 1};
			case CrateType::Half : return NumericType{ScalarType::Half, 2, 1};
			case CrateType::Float : return NumericType{ScalarType::Float, 4, 1};
			case CrateType::Double : return NumericType{ScalarType::Double, 8, 1};
			// Stored in 8 bytes like a Double, but kept apart by its scalar kind.
			case CrateType::TimeCode : return NumericType{ScalarType::TimeCode, 8, 1};
			case CrateType::Matrix2d : return NumericType{ScalarType::Double, 8, 4};
			case CrateType::Matrix3d : return NumericType{ScalarType::Double, 8, 9};
			case CrateType::Matrix4d : return NumericType{ScalarType::Double, 8, 16};
			case CrateType::Quatd : return NumericType{ScalarType::Double, 8, 4};
			case CrateType::Quatf : return NumericType{ScalarType::Float, 4, 4};
			case CrateType::Quath : return NumericType{ScalarType::Half, 2, 4};
			case CrateType::Vec2d : return NumericType{ScalarType::Double, 8, 2};
			case CrateType::Vec2f : return NumericType{ScalarType::Float, 4, 2};
			case CrateType::Vec2h : return NumericType{ScalarType::Half, 2, 2};
			case CrateType::Vec2i : return NumericType{ScalarType::Int, 4, 2};
			case CrateType::Vec3d : return NumericType{ScalarType::Double, 8, 3};
			case CrateType::Vec3f : return NumericType{ScalarType::Float, 4, 3};
			case CrateType::Vec3h : return NumericType{ScalarType::Half, 2, 3};
			case CrateType::Vec3i : return NumericType{ScalarType::Int, 4, 3};
			case CrateType::Vec4d : return NumericType{ScalarType::Double, 8, 4};
			case CrateType::Vec4f : return NumericType{ScalarType::Float, 4, 4};
			case CrateType::Vec4h : return NumericType{ScalarType::Half, 2, 4};
			case CrateType::Vec4i : return NumericType{ScalarType::Int, 4, 4};
			// Covers texts, dictionaries, list operations and other non-numeric types, as well as
			// codes that have no enumerator.
			default : return std::nullopt;
		}
	}
}
