#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

#include "Interpolation.hpp"
#include "Matrix.hpp"
#include "Vector.hpp"

namespace Ovl::Base::Math
{
	/**
	 * @brief A rotation as a quaternion x, y, z, w (vector part first, scalar last).
	 * @note The default quaternion is the identity (0, 0, 0, 1); q and −q stand for the same
	 * rotation. The product q1·q2 rotates by q2 first, like the matrix product.
	 * Nothing here allocates, throws or logs.
	 * @tparam number_t The scalar type (the engine uses float).
	 */
	template< typename number_t = float >
	requires std::is_floating_point_v< number_t >
	class Quaternion final
	{
		public:

			using value_type = number_t;
			using Vector3 = Vector< 3, number_t >;
			using Matrix3 = Matrix< 3, number_t >;
			using Matrix4 = Matrix< 4, number_t >;

			/** @brief The identity rotation. */
			constexpr Quaternion () noexcept = default;

			constexpr Quaternion (number_t x, number_t y, number_t z, number_t w) noexcept
				: m_x{x}, m_y{y}, m_z{z}, m_w{w}
			{
			}

			/** @brief The quaternion of the rotation part of a matrix (see operator=). */
			explicit Quaternion (const Matrix4 & matrix) noexcept
			{
				*this = matrix;
			}

			/** @brief The quaternion of a 3×3 rotation matrix (see operator=). */
			explicit Quaternion (const Matrix3 & matrix) noexcept
			{
				*this = matrix;
			}

			/** @brief The rotation by angle (radians, right-hand rule) about a unit axis. */
			[[nodiscard]]
			static Quaternion
			fromAxisAngle (number_t angle, const Vector3 & axis) noexcept
			{
				const auto half = angle * number_t(0.5);
				const auto s = std::sin(half);

				return {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(half)};
			}

			/* Component access. */

			[[nodiscard]] constexpr number_t x () const noexcept { return m_x; }
			[[nodiscard]] constexpr number_t y () const noexcept { return m_y; }
			[[nodiscard]] constexpr number_t z () const noexcept { return m_z; }
			[[nodiscard]] constexpr number_t w () const noexcept { return m_w; }
			[[nodiscard]] constexpr number_t & x () noexcept { return m_x; }
			[[nodiscard]] constexpr number_t & y () noexcept { return m_y; }
			[[nodiscard]] constexpr number_t & z () noexcept { return m_z; }
			[[nodiscard]] constexpr number_t & w () noexcept { return m_w; }

			/** @brief The vector part (x, y, z). */
			[[nodiscard]] constexpr Vector3 vector () const noexcept { return {m_x, m_y, m_z}; }

			/** @brief Exact comparison of the four components (q and −q compare unequal). */
			[[nodiscard]] constexpr bool operator== (const Quaternion & other) const noexcept = default;

			/* Arithmetic on the four components. */

			[[nodiscard]] constexpr Quaternion operator- () const noexcept { return {-m_x, -m_y, -m_z, -m_w}; }

			[[nodiscard]]
			friend constexpr Quaternion
			operator+ (const Quaternion & lhs, const Quaternion & rhs) noexcept
			{
				return {lhs.m_x + rhs.m_x, lhs.m_y + rhs.m_y, lhs.m_z + rhs.m_z, lhs.m_w + rhs.m_w};
			}

			[[nodiscard]]
			friend constexpr Quaternion
			operator- (const Quaternion & lhs, const Quaternion & rhs) noexcept
			{
				return {lhs.m_x - rhs.m_x, lhs.m_y - rhs.m_y, lhs.m_z - rhs.m_z, lhs.m_w - rhs.m_w};
			}

			[[nodiscard]]
			friend constexpr Quaternion
			operator* (const Quaternion & lhs, number_t scalar) noexcept
			{
				return {lhs.m_x * scalar, lhs.m_y * scalar, lhs.m_z * scalar, lhs.m_w * scalar};
			}

			[[nodiscard]] friend constexpr Quaternion operator* (number_t scalar, const Quaternion & rhs) noexcept { return rhs * scalar; }

			/** @brief The Hamilton product: the rotation rhs, then lhs. */
			[[nodiscard]]
			friend constexpr Quaternion
			operator* (const Quaternion & lhs, const Quaternion & rhs) noexcept
			{
				return {
					lhs.m_w * rhs.m_x + lhs.m_x * rhs.m_w + lhs.m_y * rhs.m_z - lhs.m_z * rhs.m_y,
					lhs.m_w * rhs.m_y - lhs.m_x * rhs.m_z + lhs.m_y * rhs.m_w + lhs.m_z * rhs.m_x,
					lhs.m_w * rhs.m_z + lhs.m_x * rhs.m_y - lhs.m_y * rhs.m_x + lhs.m_z * rhs.m_w,
					lhs.m_w * rhs.m_w - lhs.m_x * rhs.m_x - lhs.m_y * rhs.m_y - lhs.m_z * rhs.m_z
				};
			}

			constexpr Quaternion &
			operator*= (const Quaternion & other) noexcept
			{
				*this = *this * other;

				return *this;
			}

			/** @brief The vector rotated by this unit quaternion. */
			[[nodiscard]]
			constexpr Vector3
			operator* (const Vector3 & vector) const noexcept
			{
				const auto u = this->vector();
				const auto t = Vector3::crossProduct(u, vector) * number_t(2);

				return vector + t * m_w + Vector3::crossProduct(u, t);
			}

			/** @brief The four-component dot product. */
			[[nodiscard]]
			static constexpr number_t
			dotProduct (const Quaternion & lhs, const Quaternion & rhs) noexcept
			{
				return lhs.m_x * rhs.m_x + lhs.m_y * rhs.m_y + lhs.m_z * rhs.m_z + lhs.m_w * rhs.m_w;
			}

			/** @brief The squared length ((x² + y²) + z²) + w². */
			[[nodiscard]]
			constexpr number_t
			squaredLength () const noexcept
			{
				return m_x * m_x + m_y * m_y + m_z * m_z + m_w * m_w;
			}

			[[nodiscard]] number_t length () const noexcept { return std::sqrt(this->squaredLength()); }

			/** @brief The conjugate (−x, −y, −z, w): the inverse rotation of a unit quaternion. */
			[[nodiscard]] constexpr Quaternion conjugate () const noexcept { return {-m_x, -m_y, -m_z, m_w}; }

			/** @brief The multiplicative inverse, or the quaternion unchanged when its length is zero. */
			[[nodiscard]]
			constexpr Quaternion
			inverse () const noexcept
			{
				const auto lengthSquared = this->squaredLength();

				if ( lengthSquared <= number_t(0) )
				{
					return *this;
				}

				return this->conjugate() * (number_t(1) / lengthSquared);
			}

			/**
			 * @brief Scales the quaternion to unit length in place.
			 * @note Left unchanged when its squared length is within epsilon of 0 (a zero quaternion
			 * stays zero) or of 1 (already unit within rounding).
			 * @return The quaternion itself.
			 */
			Quaternion &
			normalize () noexcept
			{
				constexpr auto Epsilon = std::numeric_limits< number_t >::epsilon();
				const auto lengthSquared = this->squaredLength();

				if ( std::abs(lengthSquared) <= Epsilon || std::abs(lengthSquared - number_t(1)) <= Epsilon )
				{
					return *this;
				}

				const auto factor = number_t(1) / std::sqrt(lengthSquared);
				m_x *= factor;
				m_y *= factor;
				m_z *= factor;
				m_w *= factor;

				return *this;
			}

			/** @brief Returns a normalized copy (same rule as normalize()). */
			[[nodiscard]]
			Quaternion
			normalized () const noexcept
			{
				auto result = *this;

				return result.normalize();
			}

			/**
			 * @brief Spherical interpolation from a (t = 0) to b (t = 1) along the shorter arc.
			 * @param threshold When the dot product exceeds 1 − threshold, the result is the straight,
			 * not normalized, blend (the animation channels pass 0.05).
			 */
			[[nodiscard]]
			static Quaternion
			slerp (const Quaternion & a, const Quaternion & b, number_t t, number_t threshold) noexcept
			{
				auto start = a;
				auto dot = dotProduct(a, b);

				if ( dot < number_t(0) )
				{
					start = -start;
					dot = -dot;
				}

				if ( dot > number_t(1) - threshold )
				{
					return b * t + start * (number_t(1) - t);
				}

				const auto theta = std::acos(dot);
				const auto k = number_t(1) / std::sin(theta);

				return b * (std::sin(t * theta) * k) + start * (std::sin((number_t(1) - t) * theta) * k);
			}

			/** @brief The rotation matrix R(q) (exact for a unit quaternion). */
			[[nodiscard]]
			constexpr Matrix3
			toMatrix3 () const noexcept
			{
				const auto xx = m_x * m_x;
				const auto yy = m_y * m_y;
				const auto zz = m_z * m_z;
				const auto xy = m_x * m_y;
				const auto xz = m_x * m_z;
				const auto yz = m_y * m_z;
				const auto xw = m_x * m_w;
				const auto yw = m_y * m_w;
				const auto zw = m_z * m_w;

				return Matrix3{std::array< number_t, 9 >{
					number_t(1) - number_t(2) * yy - number_t(2) * zz, number_t(2) * xy + number_t(2) * zw, number_t(2) * xz - number_t(2) * yw,
					number_t(2) * xy - number_t(2) * zw, number_t(1) - number_t(2) * xx - number_t(2) * zz, number_t(2) * yz + number_t(2) * xw,
					number_t(2) * xz + number_t(2) * yw, number_t(2) * yz - number_t(2) * xw, number_t(1) - number_t(2) * xx - number_t(2) * yy
				}};
			}

			/** @brief R(q) in the upper-left corner of a 4×4 identity. */
			[[nodiscard]] constexpr Matrix4 toMatrix4 () const noexcept { return Matrix4{this->toMatrix3()}; }

			/**
			 * @brief Sets the quaternion from the upper-left 3×3 rotation part of a matrix, then normalizes.
			 * @note Only those nine elements are read; the matrix is expected to be a pure rotation.
			 */
			Quaternion &
			operator= (const Matrix4 & matrix) noexcept
			{
				return this->setFromRotation(Matrix3{matrix});
			}

			/** @brief Sets the quaternion from a 3×3 rotation matrix, then normalizes. */
			Quaternion &
			operator= (const Matrix3 & matrix) noexcept
			{
				return this->setFromRotation(matrix);
			}

		private:

			Quaternion &
			setFromRotation (const Matrix3 & m) noexcept
			{
				const auto trace = ((m(0, 0) + m(1, 1)) + m(2, 2)) + number_t(1);

				if ( trace > number_t(0) )
				{
					const auto s = number_t(2) * std::sqrt(trace);
					m_w = s / number_t(4);
					m_x = (m(2, 1) - m(1, 2)) / s;
					m_y = (m(0, 2) - m(2, 0)) / s;
					m_z = (m(1, 0) - m(0, 1)) / s;
				}
				else if ( m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2) )
				{
					const auto s = number_t(2) * std::sqrt(number_t(1) + m(0, 0) - m(1, 1) - m(2, 2));
					m_x = s / number_t(4);
					m_y = (m(0, 1) + m(1, 0)) / s;
					m_z = (m(0, 2) + m(2, 0)) / s;
					m_w = (m(2, 1) - m(1, 2)) / s;
				}
				else if ( m(1, 1) > m(2, 2) )
				{
					const auto s = number_t(2) * std::sqrt(number_t(1) + m(1, 1) - m(0, 0) - m(2, 2));
					m_x = (m(0, 1) + m(1, 0)) / s;
					m_y = s / number_t(4);
					m_z = (m(1, 2) + m(2, 1)) / s;
					m_w = (m(0, 2) - m(2, 0)) / s;
				}
				else
				{
					const auto s = number_t(2) * std::sqrt(number_t(1) + m(2, 2) - m(0, 0) - m(1, 1));
					m_x = (m(0, 2) + m(2, 0)) / s;
					m_y = (m(1, 2) + m(2, 1)) / s;
					m_z = s / number_t(4);
					m_w = (m(1, 0) - m(0, 1)) / s;
				}

				return this->normalize();
			}

			number_t m_x{0};
			number_t m_y{0};
			number_t m_z{0};
			number_t m_w{1};
	};

	static_assert(sizeof(Quaternion< float >) == 4 * sizeof(float));

	/** @brief A 4×4 transform split into its translation, rotation and per-axis scale. */
	template< typename number_t = float >
	struct TRSDecomposition final
	{
		Vector< 3, number_t > translation{};
		Quaternion< number_t > rotation{};
		/** Each component is a column length, so never negative. */
		Vector< 3, number_t > scale{};
	};

	/**
	 * @brief The transform T·R·S: scale first, then rotation, then translation.
	 * @param translation Goes to the fourth column.
	 * @param rotation A unit quaternion.
	 * @param scale Scales the first three columns (skipped when exactly (1, 1, 1)).
	 */
	template< typename number_t >
	[[nodiscard]]
	constexpr Matrix< 4, number_t >
	composeTRS (const Vector< 3, number_t > & translation, const Quaternion< number_t > & rotation, const Vector< 3, number_t > & scale) noexcept
	{
		auto result = rotation.toMatrix4();

		if ( scale != Vector< 3, number_t >{1, 1, 1} )
		{
			result = result * Matrix< 4, number_t >::diagonal({scale, number_t(1)});
		}

		result[12] = translation[0];
		result[13] = translation[1];
		result[14] = translation[2];

		return result;
	}

	/**
	 * @brief Splits a transform into translation, rotation and scale.
	 * @note A column of length below epsilon is kept unscaled in the rotation. A mirrored matrix
	 * (negative determinant) is not detected: its scale comes out positive and its rotation part is
	 * not a proper rotation.
	 */
	template< typename number_t >
	[[nodiscard]]
	TRSDecomposition< number_t >
	decomposeTRS (const Matrix< 4, number_t > & matrix) noexcept
	{
		TRSDecomposition< number_t > result;
		result.translation = matrix.translationVector();

		Matrix< 3, number_t > rotation;

		for ( size_t column = 0; column < 3; ++column )
		{
			auto axis = Vector< 3, number_t >{matrix.column(column)};
			const auto length = axis.length();

			if ( length > std::numeric_limits< number_t >::epsilon() )
			{
				axis /= length;
			}

			rotation.setColumn(column, axis);
			result.scale[column] = length;
		}

		result.rotation = rotation;

		return result;
	}
}
