#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <type_traits>
#include <variant>

#include "Math/CartesianFrame.hpp"
#include "Math/Matrix.hpp"
#include "Math/Vector.hpp"
#include "PixelFactory/Color.hpp"

namespace Ovl::Base
{
	/**
	 * @brief One number, boolean, vector, matrix, frame or colour whose type is chosen at run time.
	 * @note The value lives inline (no heap memory for any kind). Reading is strictly typed: an accessor
	 * returns the held value only when its type is exactly the held one; otherwise it logs one Error under
	 * the tag "Variant" and returns the neutral value of the requested type. Never throws.
	 * A plain value: concurrent reads are safe, a variant being assigned must not be read at the same time.
	 */
	class Variant final
	{
		public:

			/** @brief The kind of the held value. The numeric values are stable. */
			enum class Type : uint8_t
			{
				Null = 0,
				Integer8 = 1,
				UnsignedInteger8 = 2,
				Integer16 = 3,
				UnsignedInteger16 = 4,
				Integer32 = 5,
				UnsignedInteger32 = 6,
				Integer64 = 7,
				UnsignedInteger64 = 8,
				Float = 9,
				Double = 10,
				LongDouble = 11,
				Boolean = 12,
				Vector2Float = 13,
				Vector3Float = 14,
				Vector4Float = 15,
				Matrix2Float = 16,
				Matrix3Float = 17,
				Matrix4Float = 18,
				CartesianFrameFloat = 19,
				Color = 20
			};

			using Vector2Float = Math::Vector< 2, float >;
			using Vector3Float = Math::Vector< 3, float >;
			using Vector4Float = Math::Vector< 4, float >;
			using Matrix2Float = Math::Matrix< 2, float >;
			using Matrix3Float = Math::Matrix< 3, float >;
			using Matrix4Float = Math::Matrix< 4, float >;
			using CartesianFrameFloat = Math::CartesianFrame< float >;
			using ColorFloat = PixelFactory::Color< float >;

		private:

			/* The alternatives in the order of Type: the alternative index is the kind. */
			using Storage = std::variant<
				std::monostate,
				int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t, int64_t, uint64_t,
				float, double, long double,
				bool,
				Vector2Float, Vector3Float, Vector4Float,
				Matrix2Float, Matrix3Float, Matrix4Float,
				CartesianFrameFloat,
				ColorFloat
			>;

			template< typename value_t, size_t index_t = 1 >
			static consteval size_t
			indexOf () noexcept
			{
				if constexpr ( index_t >= std::variant_size_v< Storage > )
				{
					return 0;
				}
				else if constexpr ( std::is_same_v< value_t, std::variant_alternative_t< index_t, Storage > > )
				{
					return index_t;
				}
				else
				{
					return indexOf< value_t, index_t + 1 >();
				}
			}

		public:

			/** @brief True for the twenty types a variant can hold (Null aside). */
			template< typename value_t >
			static constexpr bool IsHeldType = indexOf< value_t >() != 0;

			/** @brief The kind that a value of this held type gives. */
			template< typename value_t >
			requires IsHeldType< value_t >
			static constexpr Type TypeOf = static_cast< Type >(indexOf< value_t >());

			/** @brief A Null variant. */
			constexpr Variant () noexcept = default;

			/** @brief A variant holding a copy of the value; its kind follows the value's type exactly. */
			template< typename value_t >
			requires IsHeldType< value_t >
			constexpr
			Variant (const value_t & value) noexcept // NOLINT(*-explicit-*)
				: m_value{std::in_place_index< indexOf< value_t >() >, value}
			{
			}

			/** @brief A 64-bit literal of the other spelling (long long) gives Integer64. */
			template< typename value_t >
			requires (std::is_same_v< value_t, long long > && !IsHeldType< long long >)
			constexpr
			Variant (value_t value) noexcept // NOLINT(*-explicit-*)
				: Variant{static_cast< int64_t >(value)}
			{
			}

			/** @brief A 64-bit literal of the other spelling (unsigned long long) gives UnsignedInteger64. */
			template< typename value_t >
			requires (std::is_same_v< value_t, unsigned long long > && !IsHeldType< unsigned long long >)
			constexpr
			Variant (value_t value) noexcept // NOLINT(*-explicit-*)
				: Variant{static_cast< uint64_t >(value)}
			{
			}

			/** @brief A plain char is neither a number nor a letter kind: say Integer8 or UnsignedInteger8 explicitly. */
			Variant (char value) = delete;

			/** @brief The kind of the held value. */
			[[nodiscard]]
			constexpr Type
			type () const noexcept
			{
				return static_cast< Type >(m_value.index());
			}

			/**
			 * @brief Returns the held value when its type is exactly value_t.
			 * @param requestedName The name of the requested kind, used only in the mismatch message.
			 * @return A copy of the held value, or on a kind mismatch the neutral value of value_t (0, false,
			 * the zero vector, the identity matrix, the default frame, opaque black) after one Error message.
			 */
			template< typename value_t >
			requires IsHeldType< value_t >
			[[nodiscard]]
			value_t
			as (const char * requestedName) const noexcept
			{
				if ( const auto * held = std::get_if< value_t >(&m_value) )
				{
					return *held;
				}

				logMismatch(requestedName, this->type());

				return value_t{};
			}

			/* The typed accessors; see as(). */

			[[nodiscard]] int8_t asInteger8 () const noexcept { return this->as< int8_t >("Integer8"); }
			[[nodiscard]] uint8_t asUnsignedInteger8 () const noexcept { return this->as< uint8_t >("UnsignedInteger8"); }
			[[nodiscard]] int16_t asInteger16 () const noexcept { return this->as< int16_t >("Integer16"); }
			[[nodiscard]] uint16_t asUnsignedInteger16 () const noexcept { return this->as< uint16_t >("UnsignedInteger16"); }
			[[nodiscard]] int32_t asInteger32 () const noexcept { return this->as< int32_t >("Integer32"); }
			[[nodiscard]] uint32_t asUnsignedInteger32 () const noexcept { return this->as< uint32_t >("UnsignedInteger32"); }
			[[nodiscard]] int64_t asInteger64 () const noexcept { return this->as< int64_t >("Integer64"); }
			[[nodiscard]] uint64_t asUnsignedInteger64 () const noexcept { return this->as< uint64_t >("UnsignedInteger64"); }
			[[nodiscard]] float asFloat () const noexcept { return this->as< float >("Float"); }
			[[nodiscard]] double asDouble () const noexcept { return this->as< double >("Double"); }
			[[nodiscard]] long double asLongDouble () const noexcept { return this->as< long double >("LongDouble"); }
			[[nodiscard]] bool asBool () const noexcept { return this->as< bool >("Boolean"); }
			[[nodiscard]] Vector2Float asVector2Float () const noexcept { return this->as< Vector2Float >("Vector2Float"); }
			[[nodiscard]] Vector3Float asVector3Float () const noexcept { return this->as< Vector3Float >("Vector3Float"); }
			[[nodiscard]] Vector4Float asVector4Float () const noexcept { return this->as< Vector4Float >("Vector4Float"); }
			[[nodiscard]] Matrix2Float asMatrix2Float () const noexcept { return this->as< Matrix2Float >("Matrix2Float"); }
			[[nodiscard]] Matrix3Float asMatrix3Float () const noexcept { return this->as< Matrix3Float >("Matrix3Float"); }
			[[nodiscard]] Matrix4Float asMatrix4Float () const noexcept { return this->as< Matrix4Float >("Matrix4Float"); }
			[[nodiscard]] CartesianFrameFloat asCartesianFrameFloat () const noexcept { return this->as< CartesianFrameFloat >("CartesianFrameFloat"); }
			[[nodiscard]] ColorFloat asColor () const noexcept { return this->as< ColorFloat >("Color"); }

			/** @brief The name of a kind ("Null", "Integer8", ..., "Color"); any value above 20 gives "Null". */
			[[nodiscard]]
			static const char * to_cstring (Type type) noexcept;

			/**
			 * @brief Writes the held value as text: "Null"; integers as decimal numbers (8-bit ones too);
			 * floating-point numbers and booleans in the stream's current format; vectors, matrices,
			 * frames and colours in their own text forms (a vector leaves the stream in fixed notation
			 * with 8 decimals). Returns the stream.
			 */
			friend std::ostream & operator<< (std::ostream & out, const Variant & variant);

		private:

			/* Logs "requested '<name>' but the variant holds '<kind>'." at Error under "Variant". */
			static void logMismatch (const char * requestedName, Type heldType) noexcept;

			static_assert(std::variant_size_v< Storage > == 21);

			Storage m_value{};
	};

	/* Every kind lives inline: copying a variant never allocates. */
	static_assert(std::is_trivially_copyable_v< Variant >);
	static_assert(sizeof(Variant) <= sizeof(Variant::Matrix4Float) + alignof(long double));

	std::ostream & operator<< (std::ostream & out, const Variant & variant);
}
