#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <ostream>
#include <type_traits>

namespace Ovl::Base::Math
{
	namespace Internal
	{
		/**
		 * @brief True when low ≤ |value| ≤ high, for positive finite bounds; false for NaN.
		 * @note For float and double this is one unsigned comparison of the bit patterns without their sign bit
		 * (shifted out), which order like the magnitudes, instead of floating-point comparisons and branches.
		 */
		template< typename number_t >
		[[nodiscard]]
		constexpr bool
		magnitudeWithin (number_t value, number_t low, number_t high) noexcept
		{
			if constexpr ( std::numeric_limits< number_t >::is_iec559 && (sizeof(number_t) == sizeof(uint32_t) || sizeof(number_t) == sizeof(uint64_t)) )
			{
				using bits_t = std::conditional_t< sizeof(number_t) == sizeof(uint32_t), uint32_t, uint64_t >;
				const auto magnitude = [] (number_t number) {
					return static_cast< bits_t >(std::bit_cast< bits_t >(number) << 1);
				};
				const auto lowBits = magnitude(low);

				return magnitude(value) - lowBits <= magnitude(high) - lowBits;
			}
			else
			{
				const auto absolute = value < number_t(0) ? -value : value;

				return absolute >= low && absolute <= high;
			}
		}
	}

	/**
	 * @brief A column vector of 2, 3 or 4 components x, y, z, w, tightly packed.
	 * @note The record holds exactly the components: arrays of vectors have a stride of
	 * dim_t scalars, which GPU uploads and the curve code rely on. The default vector is zero.
	 * Nothing here allocates, throws or logs.
	 * @tparam dim_t The number of components (2, 3 or 4).
	 * @tparam number_t The scalar type (the engine uses float).
	 */
	template< size_t dim_t, typename number_t = float >
	requires (dim_t >= 2 && dim_t <= 4) && std::is_arithmetic_v< number_t >
	class Vector final
	{
		public:

			static constexpr size_t Dimension{dim_t};
			using value_type = number_t;

			/** @brief The zero vector. */
			constexpr Vector () noexcept = default;

			constexpr Vector (number_t x, number_t y) noexcept requires (dim_t == 2)
				: m_data{x, y}
			{
			}

			constexpr Vector (number_t x, number_t y, number_t z) noexcept requires (dim_t == 3)
				: m_data{x, y, z}
			{
			}

			constexpr Vector (number_t x, number_t y, number_t z, number_t w) noexcept requires (dim_t == 4)
				: m_data{x, y, z, w}
			{
			}

			/** @brief A 3-component vector from a 2-component one and a z. */
			constexpr Vector (const Vector< 2, number_t > & xy, number_t z) noexcept requires (dim_t == 3)
				: m_data{xy[0], xy[1], z}
			{
			}

			/** @brief A 4-component vector from a 3-component one and a w. */
			constexpr Vector (const Vector< 3, number_t > & xyz, number_t w) noexcept requires (dim_t == 4)
				: m_data{xyz[0], xyz[1], xyz[2], w}
			{
			}

			/** @brief Conversion from another dimension: the common components are copied, the others are zero. */
			template< size_t other_dim_t >
			requires (other_dim_t != dim_t)
			explicit constexpr Vector (const Vector< other_dim_t, number_t > & other) noexcept
			{
								for ( size_t index = 0; index < std::min(dim_t, other_dim_t); ++index )
				{
					m_data[index] = other[index];
				}
			}

			/** @brief Returns a vector with every component set to value. */
			[[nodiscard]]
			static constexpr Vector
			fill (number_t value) noexcept
			{
				Vector result;
				result.m_data.fill(value);

				return result;
			}

			/* Component access. */

			[[nodiscard]] constexpr number_t x () const noexcept { return m_data[0]; }
			[[nodiscard]] constexpr number_t y () const noexcept { return m_data[1]; }
			[[nodiscard]] constexpr number_t z () const noexcept requires (dim_t >= 3) { return m_data[2]; }
			[[nodiscard]] constexpr number_t w () const noexcept requires (dim_t == 4) { return m_data[3]; }

			[[nodiscard]] constexpr number_t & x () noexcept { return m_data[0]; }
			[[nodiscard]] constexpr number_t & y () noexcept { return m_data[1]; }
			[[nodiscard]] constexpr number_t & z () noexcept requires (dim_t >= 3) { return m_data[2]; }
			[[nodiscard]] constexpr number_t & w () noexcept requires (dim_t == 4) { return m_data[3]; }

			constexpr void setX (number_t value) noexcept { m_data[0] = value; }
			constexpr void setY (number_t value) noexcept { m_data[1] = value; }
			constexpr void setZ (number_t value) noexcept requires (dim_t >= 3) { m_data[2] = value; }
			constexpr void setW (number_t value) noexcept requires (dim_t == 4) { m_data[3] = value; }

			/** @brief Component by index; the index must be below dim_t. */
			[[nodiscard]] constexpr number_t operator[] (size_t index) const noexcept { return m_data[index]; }
			[[nodiscard]] constexpr number_t & operator[] (size_t index) noexcept { return m_data[index]; }

			[[nodiscard]] constexpr const number_t * data () const noexcept { return m_data.data(); }
			[[nodiscard]] constexpr number_t * data () noexcept { return m_data.data(); }

			[[nodiscard]] static constexpr size_t size () noexcept { return dim_t; }

			[[nodiscard]] constexpr auto begin () const noexcept { return m_data.begin(); }
			[[nodiscard]] constexpr auto end () const noexcept { return m_data.end(); }
			[[nodiscard]] constexpr auto begin () noexcept { return m_data.begin(); }
			[[nodiscard]] constexpr auto end () noexcept { return m_data.end(); }

			/** @brief The first two or three components. */
			[[nodiscard]] constexpr Vector< 2, number_t > xy () const noexcept { return {m_data[0], m_data[1]}; }
			[[nodiscard]] constexpr Vector< 3, number_t > xyz () const noexcept requires (dim_t == 4) { return {m_data[0], m_data[1], m_data[2]}; }

			/* Arithmetic, component by component. */

			/** @brief Exact comparison of every component (use a tolerance where rounding matters). */
			[[nodiscard]] constexpr bool operator== (const Vector & other) const noexcept = default;

			[[nodiscard]]
			constexpr Vector
			operator- () const noexcept
			{
				Vector result;
				#pragma GCC unroll 16
				for ( size_t index = 0; index < dim_t; ++index )
				{
					result.m_data[index] = -m_data[index];
				}

				return result;
			}

			constexpr Vector &
			operator+= (const Vector & other) noexcept
			{
				#pragma GCC unroll 16
				for ( size_t index = 0; index < dim_t; ++index )
				{
					m_data[index] += other.m_data[index];
				}

				return *this;
			}

			constexpr Vector &
			operator-= (const Vector & other) noexcept
			{
				#pragma GCC unroll 16
				for ( size_t index = 0; index < dim_t; ++index )
				{
					m_data[index] -= other.m_data[index];
				}

				return *this;
			}

			/** @brief Component-wise product. */
			constexpr Vector &
			operator*= (const Vector & other) noexcept
			{
				#pragma GCC unroll 16
				for ( size_t index = 0; index < dim_t; ++index )
				{
					m_data[index] *= other.m_data[index];
				}

				return *this;
			}

			/** @brief Component-wise quotient. */
			constexpr Vector &
			operator/= (const Vector & other) noexcept
			{
				#pragma GCC unroll 16
				for ( size_t index = 0; index < dim_t; ++index )
				{
					m_data[index] /= other.m_data[index];
				}

				return *this;
			}

			constexpr Vector &
			operator*= (number_t scalar) noexcept
			{
				#pragma GCC unroll 16
				for ( auto & component : m_data )
				{
					component *= scalar;
				}

				return *this;
			}

			constexpr Vector &
			operator/= (number_t scalar) noexcept
			{
				#pragma GCC unroll 16
				for ( auto & component : m_data )
				{
					component /= scalar;
				}

				return *this;
			}

			[[nodiscard]] friend constexpr Vector operator+ (Vector lhs, const Vector & rhs) noexcept { return lhs += rhs; }
			[[nodiscard]] friend constexpr Vector operator- (Vector lhs, const Vector & rhs) noexcept { return lhs -= rhs; }
			[[nodiscard]] friend constexpr Vector operator* (Vector lhs, const Vector & rhs) noexcept { return lhs *= rhs; }
			[[nodiscard]] friend constexpr Vector operator/ (Vector lhs, const Vector & rhs) noexcept { return lhs /= rhs; }
			[[nodiscard]] friend constexpr Vector operator* (Vector lhs, number_t scalar) noexcept { return lhs *= scalar; }
			[[nodiscard]] friend constexpr Vector operator* (number_t scalar, Vector rhs) noexcept { return rhs *= scalar; }
			[[nodiscard]] friend constexpr Vector operator/ (Vector lhs, number_t scalar) noexcept { return lhs /= scalar; }

			/* Products, lengths, distances. */

			/** @brief The dot product, summed from x to the last component. */
			[[nodiscard]]
			static constexpr number_t
			dotProduct (const Vector & lhs, const Vector & rhs) noexcept
			{
				number_t sum{0};
				#pragma GCC unroll 16
				for ( size_t index = 0; index < dim_t; ++index )
				{
					sum += lhs.m_data[index] * rhs.m_data[index];
				}

				return sum;
			}

			/** @brief The right-handed cross product lhs × rhs. */
			[[nodiscard]]
			static constexpr Vector
			crossProduct (const Vector & lhs, const Vector & rhs) noexcept requires (dim_t == 3)
			{
				return {
					lhs.m_data[1] * rhs.m_data[2] - lhs.m_data[2] * rhs.m_data[1],
					lhs.m_data[2] * rhs.m_data[0] - lhs.m_data[0] * rhs.m_data[2],
					lhs.m_data[0] * rhs.m_data[1] - lhs.m_data[1] * rhs.m_data[0]
				};
			}

			/**
			 * @brief The squared length ((0 + x²) + y²) + ...
			 * @note Squares are never −0, so the sum needs no +0 to start from: the same value, one addition less.
			 */
			[[nodiscard]]
			constexpr number_t
			squaredLength () const noexcept
			{
				number_t sum = m_data[0] * m_data[0];
				#pragma GCC unroll 16
				for ( size_t index = 1; index < dim_t; ++index )
				{
					sum += m_data[index] * m_data[index];
				}

				return sum;
			}

			[[nodiscard]] number_t length () const noexcept { return std::sqrt(this->squaredLength()); }

			[[nodiscard]] static number_t distance (const Vector & lhs, const Vector & rhs) noexcept { return (lhs - rhs).length(); }

			[[nodiscard]] static constexpr number_t distanceSquared (const Vector & lhs, const Vector & rhs) noexcept { return (lhs - rhs).squaredLength(); }

			[[nodiscard]] static constexpr Vector midPoint (const Vector & lhs, const Vector & rhs) noexcept { return (lhs + rhs) * number_t(0.5); }

			/** @brief Component-wise minimum. */
			[[nodiscard]]
			static constexpr Vector
			min (const Vector & lhs, const Vector & rhs) noexcept
			{
				Vector result;
				#pragma GCC unroll 16
				for ( size_t index = 0; index < dim_t; ++index )
				{
					result.m_data[index] = std::min(lhs.m_data[index], rhs.m_data[index]);
				}

				return result;
			}

			/** @brief Component-wise maximum. */
			[[nodiscard]]
			static constexpr Vector
			max (const Vector & lhs, const Vector & rhs) noexcept
			{
				Vector result;
				#pragma GCC unroll 16
				for ( size_t index = 0; index < dim_t; ++index )
				{
					result.m_data[index] = std::max(lhs.m_data[index], rhs.m_data[index]);
				}

				return result;
			}

			/** @brief Component-wise absolute value. */
			[[nodiscard]]
			constexpr Vector
			abs () const noexcept
			{
				Vector result;
				#pragma GCC unroll 16
				for ( size_t index = 0; index < dim_t; ++index )
				{
					result.m_data[index] = std::abs(m_data[index]);
				}

				return result;
			}

			/** @brief True when every component is exactly zero. */
			[[nodiscard]]
			constexpr bool
			isZero () const noexcept
			{
				return std::all_of(m_data.begin(), m_data.end(), [] (number_t component) {
					return component == number_t(0);
				});
			}

			/** @brief True when no component is infinite or NaN. */
			[[nodiscard]]
			bool
			isFinite () const noexcept
			{
				return std::all_of(m_data.begin(), m_data.end(), [] (number_t component) {
					return std::isfinite(component);
				});
			}

			/* Normalization. */

			/**
			 * @brief Scales the vector to unit length in place.
			 * @note Very small and very large vectors are rescaled by their largest component first.
			 * A zero or non-finite vector is left as it was.
			 * @return The vector itself.
			 */
			constexpr Vector &
			normalize () noexcept requires std::is_floating_point_v< number_t >
			{
				this->tryNormalize();

				return *this;
			}

			/**
			 * @brief Normalizes in place and tells whether it could.
			 * @return false for a zero or non-finite vector, which is left as it was.
			 */
			constexpr bool
			tryNormalize () noexcept requires std::is_floating_point_v< number_t >
			{
				const auto lengthSquared = this->squaredLength();

				if ( Vector::isScalableSquare(lengthSquared) )
				{
					*this *= number_t(1) / Vector::positiveSquareRoot(lengthSquared);

					return true;
				}

				number_t largest{0};

				#pragma GCC unroll 16
				for ( const auto component : m_data )
				{
					if ( !std::isfinite(component) )
					{
						return false;
					}

					largest = std::max(largest, std::abs(component));
				}

				if ( largest == number_t(0) )
				{
					return false;
				}

				*this /= largest;
				*this *= number_t(1) / std::sqrt(this->squaredLength());

				return true;
			}

			/** @brief Returns the vector normalized, or the zero vector when it cannot be normalized. */
			[[nodiscard]]
			constexpr Vector
			normalized () const noexcept requires std::is_floating_point_v< number_t >
			{
				/* The common case here; the rest out of line, so that callers' loops keep only this. */
				if ( const auto lengthSquared = this->squaredLength(); Vector::isScalableSquare(lengthSquared) ) [[likely]]
				{
					return *this * (number_t(1) / Vector::positiveSquareRoot(lengthSquared));
				}

				return Vector::normalizedRescaled(*this);
			}

			/* Triangle helpers. */

			/**
			 * @brief The unit normal of the triangle a, b, c, counter-clockwise front face.
			 * @return The zero vector for a degenerate triangle (sine of its angle below about 1.9e-6).
			 */
			[[nodiscard]]
			static constexpr Vector
			normal (const Vector & a, const Vector & b, const Vector & c) noexcept requires (dim_t == 3 && std::is_floating_point_v< number_t >)
			{
				const auto v = a - b;
				const auto w = b - c;
				const auto n = crossProduct(v, w);

				if ( v.squaredLength() * w.squaredLength() * DegenerateTriangleRatio >= n.squaredLength() )
				{
					return {};
				}

				return n.normalized();
			}

			/**
			 * @brief The unit tangent of a textured triangle, from the positions and the second
			 * texture coordinate (v) of each vertex.
			 * @return The zero vector when the v coordinates give no direction.
			 */
			[[nodiscard]]
			static constexpr Vector
			tangent (const Vector & positionA, const Vector & uvA, const Vector & positionB, const Vector & uvB, const Vector & positionC, const Vector & uvC) noexcept requires (dim_t == 3 && std::is_floating_point_v< number_t >)
			{
				const auto termA = (positionA - positionB) * (uvC[1] - uvB[1]);
				const auto termB = (positionB - positionC) * (uvB[1] - uvA[1]);
				const auto result = termA - termB;

				if ( std::max(termA.squaredLength(), termB.squaredLength()) * DegenerateTriangleRatio >= result.squaredLength() )
				{
					return {};
				}

				return result.normalized();
			}

		private:

			/** @brief normalized() for a vector whose squared length is not a positive normal finite value. */
			[[nodiscard]] [[gnu::noinline, gnu::cold]]
			static constexpr Vector
			normalizedRescaled (Vector vector) noexcept
			{
				if ( !vector.tryNormalize() )
				{
					return {};
				}

				return vector;
			}

			/** @brief True when a squared length (never negative) can be scaled to 1 directly: normal and finite. */
			[[nodiscard]]
			static constexpr bool
			isScalableSquare (number_t lengthSquared) noexcept
			{
				return Internal::magnitudeWithin(lengthSquared, std::numeric_limits< number_t >::min(), std::numeric_limits< number_t >::max());
			}

			/**
			 * @brief The square root of a positive finite value: the same as std::sqrt, without the check for a negative
			 * argument that std::sqrt carries where math functions may set errno.
			 * @note The instruction is written out because GCC moves the value through a general register and back to
			 * build the operand of _mm_sqrt_ss: two more instructions on the path to the result.
			 */
			[[nodiscard]]
			static constexpr number_t
			positiveSquareRoot (number_t value) noexcept
			{
#if defined(__GNUC__) && defined(__SSE2__)
	/* The instruction on the operand's own register; VEX-encoded where the code around it is. */
	#if defined(__AVX__)
		#define OVALIS_SCALAR_SQUARE_ROOT(mnemonic) "v" mnemonic " %0, %0, %0"
	#else
		#define OVALIS_SCALAR_SQUARE_ROOT(mnemonic) mnemonic " %0, %0"
	#endif
				if ( !std::is_constant_evaluated() )
				{
					if constexpr ( std::is_same_v< number_t, float > )
					{
						asm (OVALIS_SCALAR_SQUARE_ROOT("sqrtss") : "+x"(value));

						return value;
					}
					else if constexpr ( std::is_same_v< number_t, double > )
					{
						asm (OVALIS_SCALAR_SQUARE_ROOT("sqrtsd") : "+x"(value));

						return value;
					}
				}
	#undef OVALIS_SCALAR_SQUARE_ROOT
#endif
				return std::sqrt(value);
			}

			/* 2^-38: the squared sine under which a triangle counts as degenerate. */
			static constexpr number_t DegenerateTriangleRatio{number_t(3.637978807091713e-12)};

			std::array< number_t, dim_t > m_data{};
	};

	static_assert(sizeof(Vector< 2, float >) == 2 * sizeof(float));
	static_assert(sizeof(Vector< 3, float >) == 3 * sizeof(float));
	static_assert(sizeof(Vector< 4, float >) == 4 * sizeof(float));
	static_assert(std::is_trivially_copyable_v< Vector< 3, float > >);

	/**
	 * @brief Writes "VectorN([" then each component right-aligned in 16 columns, separated by ", ", then "])".
	 * @note The stream is switched to fixed notation with 8 decimals and left so.
	 */
	template< size_t dim_t, typename number_t >
	std::ostream &
	operator<< (std::ostream & out, const Vector< dim_t, number_t > & vector)
	{
		out << std::fixed << std::setprecision(8) << "Vector" << dim_t << "([";

		for ( size_t index = 0; index < dim_t; ++index )
		{
			if ( index > 0 )
			{
				out << ", ";
			}

			out << std::setw(16) << vector[index];
		}

		return out << "])";
	}
}
