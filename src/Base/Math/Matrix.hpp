#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iomanip>
#include <limits>
#include <optional>
#include <ostream>
#include <type_traits>

#include "Vector.hpp"

namespace Ovl::Base::Math
{
	/**
	 * @brief A square matrix of 2×2, 3×3 or 4×4 components, stored column-major.
	 * @note The element of row r and column c is at index c·N + r; each column is contiguous
	 * (the layout of GLSL mat2, mat3 and mat4). Vectors are columns: M transforms v as M·v, and
	 * in A·B, B applies first. A 4×4 transform keeps its translation at indices 12, 13, 14.
	 * The default matrix is the identity. Nothing here allocates, throws or logs.
	 * @tparam dim_t The dimension (2, 3 or 4).
	 * @tparam number_t The scalar type (the engine uses float).
	 */
	template< size_t dim_t, typename number_t = float >
	requires (dim_t >= 2 && dim_t <= 4) && std::is_floating_point_v< number_t >
	class Matrix final
	{
		public:

			static constexpr size_t Dimension{dim_t};
			static constexpr size_t ElementCount{dim_t * dim_t};
			using value_type = number_t;
			using column_type = Vector< dim_t, number_t >;

			/** @brief The identity matrix. */
			constexpr
			Matrix () noexcept
			{
				#pragma GCC unroll 16
				for ( size_t index = 0; index < dim_t; ++index )
				{
					m_data[index * dim_t + index] = number_t(1);
				}
			}

			/** @brief A matrix from its elements in column-major order. */
			explicit constexpr Matrix (const std::array< number_t, ElementCount > & columnMajor) noexcept
				: m_data{columnMajor}
			{
			}

			/** @brief A matrix from its columns. */
			constexpr Matrix (const column_type & column0, const column_type & column1) noexcept requires (dim_t == 2)
			{
				this->setColumn(0, column0);
				this->setColumn(1, column1);
			}

			/** @brief A matrix from its columns. */
			constexpr Matrix (const column_type & column0, const column_type & column1, const column_type & column2) noexcept requires (dim_t == 3)
			{
				this->setColumn(0, column0);
				this->setColumn(1, column1);
				this->setColumn(2, column2);
			}

			/** @brief A matrix from its columns. */
			constexpr Matrix (const column_type & column0, const column_type & column1, const column_type & column2, const column_type & column3) noexcept requires (dim_t == 4)
			{
				this->setColumn(0, column0);
				this->setColumn(1, column1);
				this->setColumn(2, column2);
				this->setColumn(3, column3);
			}

			/**
			 * @brief Conversion from another dimension: the common upper-left block is copied, the
			 * other elements come from the identity (a 3×3 rotation becomes a 4×4 transform, a 4×4
			 * transform gives its 3×3 part).
			 */
			template< size_t other_dim_t >
			requires (other_dim_t != dim_t)
			explicit constexpr Matrix (const Matrix< other_dim_t, number_t > & other) noexcept
				: Matrix()
			{
				constexpr auto common = std::min(dim_t, other_dim_t);

				#pragma GCC unroll 16
				for ( size_t column = 0; column < common; ++column )
				{
					#pragma GCC unroll 16
					for ( size_t row = 0; row < common; ++row )
					{
						(*this)(row, column) = other(row, column);
					}
				}
			}

			[[nodiscard]] static constexpr Matrix identity () noexcept { return {}; }

			[[nodiscard]] static constexpr Matrix zero () noexcept { return Matrix{std::array< number_t, ElementCount >{}}; }

			/** @brief The diagonal matrix of the given values. */
			[[nodiscard]]
			static constexpr Matrix
			diagonal (const column_type & values) noexcept
			{
				auto result = zero();
				#pragma GCC unroll 16
				for ( size_t index = 0; index < dim_t; ++index )
				{
					result(index, index) = values[index];
				}

				return result;
			}

			/* Element access. */

			/** @brief Element by column-major index (c·N + r). */
			[[nodiscard]] constexpr number_t operator[] (size_t index) const noexcept { return m_data[index]; }
			[[nodiscard]] constexpr number_t & operator[] (size_t index) noexcept { return m_data[index]; }

			/** @brief Element of row and column. */
			[[nodiscard]] constexpr number_t operator() (size_t row, size_t column) const noexcept { return m_data[column * dim_t + row]; }
			[[nodiscard]] constexpr number_t & operator() (size_t row, size_t column) noexcept { return m_data[column * dim_t + row]; }

			[[nodiscard]] constexpr const number_t * data () const noexcept { return m_data.data(); }
			[[nodiscard]] constexpr number_t * data () noexcept { return m_data.data(); }

			[[nodiscard]]
			constexpr column_type
			column (size_t index) const noexcept
			{
				column_type result;
				#pragma GCC unroll 16
				for ( size_t row = 0; row < dim_t; ++row )
				{
					result[row] = m_data[index * dim_t + row];
				}

				return result;
			}

			[[nodiscard]]
			constexpr column_type
			row (size_t index) const noexcept
			{
				column_type result;
				#pragma GCC unroll 16
				for ( size_t column = 0; column < dim_t; ++column )
				{
					result[column] = m_data[column * dim_t + index];
				}

				return result;
			}

			constexpr void
			setColumn (size_t index, const column_type & values) noexcept
			{
				#pragma GCC unroll 16
				for ( size_t row = 0; row < dim_t; ++row )
				{
					m_data[index * dim_t + row] = values[row];
				}
			}

			constexpr void
			setRow (size_t index, const column_type & values) noexcept
			{
				#pragma GCC unroll 16
				for ( size_t column = 0; column < dim_t; ++column )
				{
					m_data[column * dim_t + index] = values[column];
				}
			}

			/* Arithmetic. */

			/** @brief The product this · other (other applies first). */
			[[nodiscard]]
			constexpr Matrix
			operator* (const Matrix & other) const noexcept
			{
				Matrix result;

#pragma GCC unroll 16
				for ( size_t column = 0; column < dim_t; ++column )
				{
					/* Column j of the result: Σₖ (column k of this) · other(k, j), from zero. */
					std::array< number_t, dim_t > sum{};

#pragma GCC unroll 16
					for ( size_t k = 0; k < dim_t; ++k )
					{
						const auto factor = other.m_data[column * dim_t + k];

#pragma GCC unroll 16
						for ( size_t row = 0; row < dim_t; ++row )
						{
							sum[row] += m_data[k * dim_t + row] * factor;
						}
					}

#pragma GCC unroll 16
					for ( size_t row = 0; row < dim_t; ++row )
					{
						result.m_data[column * dim_t + row] = sum[row];
					}
				}

				return result;
			}

			/** @brief this = this · other. */
			constexpr Matrix &
			operator*= (const Matrix & other) noexcept
			{
				*this = *this * other;

				return *this;
			}

			/** @brief The transformed column vector this · vector. */
			[[nodiscard]]
			constexpr column_type
			operator* (const column_type & vector) const noexcept
			{
				column_type result;

				#pragma GCC unroll 16
				for ( size_t k = 0; k < dim_t; ++k )
				{
					#pragma GCC unroll 16
					for ( size_t row = 0; row < dim_t; ++row )
					{
						result[row] += m_data[k * dim_t + row] * vector[k];
					}
				}

				return result;
			}

			/** @brief Transforms a point (w = 1) by a 4×4 matrix, without perspective division. */
			[[nodiscard]]
			constexpr Vector< 3, number_t >
			transformPoint (const Vector< 3, number_t > & point) const noexcept requires (dim_t == 4)
			{
				return (*this * column_type{point, number_t(1)}).xyz();
			}

			/** @brief Transforms a direction (w = 0) by a 4×4 matrix: only the upper-left 3×3 applies. */
			[[nodiscard]]
			constexpr Vector< 3, number_t >
			transformDirection (const Vector< 3, number_t > & direction) const noexcept requires (dim_t == 4)
			{
				return (*this * column_type{direction, number_t(0)}).xyz();
			}

			constexpr Matrix &
			operator+= (const Matrix & other) noexcept
			{
				#pragma GCC unroll 16
				for ( size_t index = 0; index < ElementCount; ++index )
				{
					m_data[index] += other.m_data[index];
				}

				return *this;
			}

			constexpr Matrix &
			operator-= (const Matrix & other) noexcept
			{
				#pragma GCC unroll 16
				for ( size_t index = 0; index < ElementCount; ++index )
				{
					m_data[index] -= other.m_data[index];
				}

				return *this;
			}

			constexpr Matrix &
			operator*= (number_t scalar) noexcept
			{
				#pragma GCC unroll 16
				for ( auto & element : m_data )
				{
					element *= scalar;
				}

				return *this;
			}

			[[nodiscard]] friend constexpr Matrix operator+ (Matrix lhs, const Matrix & rhs) noexcept { return lhs += rhs; }
			[[nodiscard]] friend constexpr Matrix operator- (Matrix lhs, const Matrix & rhs) noexcept { return lhs -= rhs; }
			[[nodiscard]] friend constexpr Matrix operator* (Matrix lhs, number_t scalar) noexcept { return lhs *= scalar; }
			[[nodiscard]] friend constexpr Matrix operator* (number_t scalar, Matrix rhs) noexcept { return rhs *= scalar; }

			[[nodiscard]]
			constexpr Matrix
			transposed () const noexcept
			{
				std::array< number_t, ElementCount > elements;

#pragma GCC unroll 16
				for ( size_t column = 0; column < dim_t; ++column )
				{
#pragma GCC unroll 16
					for ( size_t row = 0; row < dim_t; ++row )
					{
						elements[row * dim_t + column] = m_data[column * dim_t + row];
					}
				}

				return Matrix{elements};
			}

			constexpr Matrix &
			transpose () noexcept
			{
				*this = this->transposed();

				return *this;
			}

			/* Comparisons. */

			/** @brief True when no element differs from the identity by more than the scalar's epsilon (a NaN never counts as different). */
			[[nodiscard]]
			constexpr bool
			isIdentity () const noexcept
			{
				return *this == Matrix{};
			}

			/** @brief True when no pair of elements differs by more than the scalar's epsilon (absolute; a NaN never counts as different). */
			[[nodiscard]]
			constexpr bool
			operator== (const Matrix & other) const noexcept
			{
				if ( this == &other )
				{
					return true;
				}

				#pragma GCC unroll 16
				for ( size_t index = 0; index < ElementCount; ++index )
				{
					const auto difference = m_data[index] - other.m_data[index];

					if ( std::abs(difference) > Epsilon )
					{
						return false;
					}
				}

				return true;
			}

			/* Determinant and inverses. */

			/**
			 * @brief The determinant, by expansion along the first row (3×3 and 4×4 minors likewise);
			 * terms whose element is exactly zero are skipped. The 4×4 expansion adds its four terms
			 * pairwise, (t0 − t1) + (t2 − t3). A zero determinant is +0.
			 */
			[[nodiscard]]
			constexpr number_t
			determinant () const noexcept
			{
				if constexpr ( dim_t == 2 )
				{
					return m_data[0] * m_data[3] - m_data[2] * m_data[1];
				}
				else if constexpr ( dim_t == 3 )
				{
					return determinant3(m_data, 0, 1, 2, 0, 1, 2, 3);
				}
				else
				{
					return this->completeExpansion4(this->expansion4< false >());
				}
			}

			/**
			 * @brief The inverse computed with a determinant the caller already has: the adjugate times 1 / determinant.
			 * @note The caller guarantees the determinant is not zero; nothing is tested here.
			 */
			[[nodiscard]]
			constexpr Matrix
			inverseFromDeterminant (number_t determinant) const noexcept
			{
				auto result = this->adjugate();
				result *= number_t(1) / determinant;

				return result;
			}

			/**
			 * @brief The inverse, or an unchanged copy of the matrix when it is singular.
			 * @note A matrix counts as singular when |det| ≤ ε · the product of its columns' largest
			 * absolute elements (4×4: without the last row when it is (0, 0, 0, 1), and otherwise
			 * times the largest absolute element of the last column as well). The test is relative,
			 * so a uniformly scaled transform inverts at any scale.
			 */
			[[nodiscard]]
			constexpr Matrix
			inverse () const noexcept
			{
				auto result = this->adjugate();
				const auto det = this->determinantFromAdjugate(result);

				if ( !this->isInvertible(det) )
				{
					return *this;
				}

				result *= number_t(1) / det;

				return result;
			}

			/** @brief The inverse, or an empty optional when the matrix is singular (same test as inverse()). */
			[[nodiscard]]
			constexpr std::optional< Matrix >
			tryInverse () const noexcept
			{
				auto result = this->adjugate();
				const auto det = this->determinantFromAdjugate(result);

				if ( !this->isInvertible(det) )
				{
					return std::nullopt;
				}

				result *= number_t(1) / det;

				return result;
			}

			/* Builders of 4×4 transforms (right-handed, +Y up, cameras look along −Z). */

			/**
			 * @brief A view matrix at eye looking at target.
			 * @note Rows s, u, −f with f = normalized(target − eye), s = normalized(f × up), u = s × f.
			 * An up parallel to the view direction gives zero first two rows (no special case).
			 */
			[[nodiscard]]
			static Matrix
			lookAt (const Vector< 3, number_t > & eye, const Vector< 3, number_t > & target, const Vector< 3, number_t > & up) noexcept requires (dim_t == 4)
			{
				using Vector3 = Vector< 3, number_t >;

				auto forward = target - eye;
				forward.normalize();

				auto side = Vector3::crossProduct(forward, up);
				side.normalize();

				const auto upward = Vector3::crossProduct(side, forward);

				Matrix result;
				result.setRow(0, {side, -Vector3::dotProduct(side, eye)});
				result.setRow(1, {upward, -Vector3::dotProduct(upward, eye)});
				result.setRow(2, {-forward, Vector3::dotProduct(forward, eye)});

				return result;
			}

			/**
			 * @brief A right-handed perspective projection with depth in [0, 1] (0 at near, 1 at far), Y up in clip space.
			 * @param fieldOfViewY The vertical field of view in radians.
			 * @param aspectRatio Width over height, not zero.
			 * @param near The near distance, positive.
			 * @param far The far distance, not equal to near.
			 */
			[[nodiscard]]
			static Matrix
			perspectiveProjection (number_t fieldOfViewY, number_t aspectRatio, number_t near, number_t far) noexcept requires (dim_t == 4)
			{
				const auto cotangent = number_t(1) / std::tan(fieldOfViewY * number_t(0.5));

				auto result = zero();
				result(0, 0) = cotangent / aspectRatio;
				result(1, 1) = cotangent;
				result(2, 2) = far / (near - far);
				result(3, 2) = number_t(-1);
				result(2, 3) = -(far * near) / (far - near);

				return result;
			}

			/**
			 * @brief A right-handed orthographic projection with depth in [0, 1] (0 at near, 1 at far), Y up in clip space.
			 * @note The caller guarantees non-empty ranges.
			 */
			[[nodiscard]]
			static constexpr Matrix
			orthographicProjection (number_t left, number_t right, number_t bottom, number_t top, number_t near, number_t far) noexcept requires (dim_t == 4)
			{
				Matrix result;
				result(0, 0) = number_t(2) / (right - left);
				result(1, 1) = number_t(2) / (top - bottom);
				result(2, 2) = number_t(-1) / (far - near);
				result(0, 3) = -(right + left) / (right - left);
				result(1, 3) = -(top + bottom) / (top - bottom);
				result(2, 3) = -near / (far - near);

				return result;
			}

			/** @brief A translation. */
			[[nodiscard]]
			static constexpr Matrix
			translation (const Vector< 3, number_t > & offset) noexcept requires (dim_t == 4)
			{
				Matrix result;
				result.m_data[12] = offset[0];
				result.m_data[13] = offset[1];
				result.m_data[14] = offset[2];

				return result;
			}

			/** @brief A scaling along the axes. */
			[[nodiscard]]
			static constexpr Matrix
			scaling (const Vector< 3, number_t > & factors) noexcept requires (dim_t >= 3)
			{
				Matrix result;
				result.m_data[0] = factors[0];
				result.m_data[dim_t + 1] = factors[1];
				result.m_data[2 * dim_t + 2] = factors[2];

				return result;
			}

			/**
			 * @brief The rotation by angle (radians, right-hand rule) about an axis used as given (not normalized).
			 * @note Rows (c + x²k, xyk − zs, xzk + ys), (xyk + zs, c + y²k, yzk − xs), (xzk − ys, yzk + xs, c + z²k),
			 * with c = cos, s = sin, k = 1 − c.
			 */
			[[nodiscard]]
			static Matrix
			rotation (number_t angle, const Vector< 3, number_t > & axis) noexcept requires (dim_t >= 3)
			{
				const auto c = std::cos(angle);
				const auto s = std::sin(angle);
				const auto k = number_t(1) - c;
				const auto x = axis[0];
				const auto y = axis[1];
				const auto z = axis[2];

				Matrix result;
				result(0, 0) = c + x * x * k;
				result(0, 1) = x * y * k - z * s;
				result(0, 2) = x * z * k + y * s;
				result(1, 0) = x * y * k + z * s;
				result(1, 1) = c + y * y * k;
				result(1, 2) = y * z * k - x * s;
				result(2, 0) = x * z * k - y * s;
				result(2, 1) = y * z * k + x * s;
				result(2, 2) = c + z * z * k;

				return result;
			}

			/** @brief The translation part of a 4×4 transform (elements 12, 13, 14). */
			[[nodiscard]]
			constexpr Vector< 3, number_t >
			translationVector () const noexcept requires (dim_t == 4)
			{
				return {m_data[12], m_data[13], m_data[14]};
			}

		private:

			static constexpr number_t Epsilon{std::numeric_limits< number_t >::epsilon()};

			/* One term of a first-row expansion: element · minor, or nothing (+0) when skipping an exact zero. */
			template< bool skip_zeros_t >
			[[nodiscard]]
			static constexpr number_t
			expansionTerm (number_t element, number_t minor) noexcept
			{
				if constexpr ( skip_zeros_t )
				{
					if ( element == number_t(0) )
					{
						return number_t(0);
					}
				}

				return element * minor;
			}

			/* The 4×4 determinant expanded along row 0, each 3×3 minor along row 1 and the 2×2 minors
			 * of rows 2 and 3 directly. With the skips, every sum starts from +0 and is never −0; the
			 * plain expansion starts from its first term, which can only change the sign of a zero. */
			template< bool skip_zeros_t >
			[[nodiscard]]
			constexpr number_t
			expansion4 () const noexcept
			{
				const auto & m = m_data;

				/* The 2×2 minors of rows 2 and 3, shared by the four 3×3 minors. */
				const auto lower01 = m[2] * m[7] - m[3] * m[6];
				const auto lower02 = m[2] * m[11] - m[3] * m[10];
				const auto lower03 = m[2] * m[15] - m[3] * m[14];
				const auto lower12 = m[6] * m[11] - m[7] * m[10];
				const auto lower13 = m[6] * m[15] - m[7] * m[14];
				const auto lower23 = m[10] * m[15] - m[11] * m[14];

				/* Minor c (column c removed), along row 1 (elements 1, 5, 9, 13). */
				const auto term = [] (number_t element, number_t minor) {
					return expansionTerm< skip_zeros_t >(element, minor);
				};
				const auto start = [] (number_t first) {
					if constexpr ( skip_zeros_t )
					{
						return number_t(0) + first;
					}
					else
					{
						return first;
					}
				};
				const auto minor0 = (start(term(m[5], lower23)) - term(m[9], lower13)) + term(m[13], lower12);
				const auto minor1 = (start(term(m[1], lower23)) - term(m[9], lower03)) + term(m[13], lower02);
				const auto minor2 = (start(term(m[1], lower13)) - term(m[5], lower03)) + term(m[13], lower01);
				const auto minor3 = (start(term(m[1], lower12)) - term(m[5], lower02)) + term(m[9], lower01);

				/* Along row 0 (elements 0, 4, 8, 12) with alternating signs, in two independent halves:
				 * a shorter chain of dependent additions than a running sum. */
				return (start(term(m[0], minor0)) - term(m[4], minor1)) + (start(term(m[8], minor2)) - term(m[12], minor3));
			}

			/* The 4×4 determinant from its plain expansion (no skips). Skipping a zero element only differs
			 * from multiplying it when its minor is not finite (0·∞ is NaN; 0·x is ±0, which leaves a sum
			 * unchanged but for the sign of a zero result). So a finite, non-zero plain expansion is the
			 * result, accepted with one integer comparison; the other cases are out of line. */
			[[nodiscard]]
			constexpr number_t
			completeExpansion4 (number_t plain) const noexcept
			{
				if ( Internal::magnitudeWithin(plain, std::numeric_limits< number_t >::denorm_min(), std::numeric_limits< number_t >::max()) ) [[likely]]
				{
					return plain;
				}

				return this->completeZeroOrNonFiniteExpansion4(plain);
			}

			/* completeExpansion4() for a zero or non-finite plain expansion: zero is +0, as the sums with
			 * skips never give −0; a non-finite value is redone with the skips. */
			[[nodiscard]] [[gnu::noinline, gnu::cold]]
			constexpr number_t
			completeZeroOrNonFiniteExpansion4 (number_t plain) const noexcept
			{
				if ( plain == number_t(0) )
				{
					return number_t(0);
				}

				return this->expansion4< true >();
			}

			/* Determinant of the 3×3 minor made of rows r0, r1, r2 and columns c0, c1, c2 of a matrix of
			 * the given stride, expanded along its first row; exact zeros are skipped. */
			[[nodiscard]]
			static constexpr number_t
			determinant3 (const std::array< number_t, ElementCount > & m, size_t r0, size_t r1, size_t r2, size_t c0, size_t c1, size_t c2, size_t stride) noexcept
			{
				const auto at = [&m, stride] (size_t row, size_t column) {
					return m[column * stride + row];
				};

				number_t result{0};

				if ( const auto a = at(r0, c0); a != number_t(0) )
				{
					result += a * (at(r1, c1) * at(r2, c2) - at(r1, c2) * at(r2, c1));
				}

				if ( const auto b = at(r0, c1); b != number_t(0) )
				{
					result -= b * (at(r1, c0) * at(r2, c2) - at(r1, c2) * at(r2, c0));
				}

				if ( const auto c = at(r0, c2); c != number_t(0) )
				{
					result += c * (at(r1, c0) * at(r2, c1) - at(r1, c1) * at(r2, c0));
				}

				return result;
			}

			/* determinant(), reusing the cofactors of row 0 held in the first column of the adjugate:
			 * the same products and sums as the expansion along row 0 (a negated cofactor added is the
			 * minor subtracted, exactly). */
			[[nodiscard]]
			constexpr number_t
			determinantFromAdjugate (const Matrix & adjugate) const noexcept
			{
				if constexpr ( dim_t == 4 )
				{
					const auto & m = m_data;
					const auto & a = adjugate.m_data;

					return this->completeExpansion4((m[0] * a[0] + m[4] * a[1]) + (m[8] * a[2] + m[12] * a[3]));
				}
				else
				{
					return this->determinant();
				}
			}

			/* The adjugate (transposed cofactor matrix). */
			[[nodiscard]]
			constexpr Matrix
			adjugate () const noexcept
			{
				const auto & m = m_data;
				Matrix result;

				if constexpr ( dim_t == 2 )
				{
					result.m_data = {m[3], -m[1], -m[2], m[0]};
				}
				else if constexpr ( dim_t == 3 )
				{
					/* Element (r, c) of the adjugate is the cofactor of (c, r). */
					result(0, 0) = m[4] * m[8] - m[7] * m[5];
					result(0, 1) = -(m[3] * m[8] - m[6] * m[5]);
					result(0, 2) = m[3] * m[7] - m[6] * m[4];
					result(1, 0) = -(m[1] * m[8] - m[7] * m[2]);
					result(1, 1) = m[0] * m[8] - m[6] * m[2];
					result(1, 2) = -(m[0] * m[7] - m[6] * m[1]);
					result(2, 0) = m[1] * m[5] - m[4] * m[2];
					result(2, 1) = -(m[0] * m[5] - m[3] * m[2]);
					result(2, 2) = m[0] * m[4] - m[3] * m[1];
				}
				else
				{
					/* 2×2 determinants of the lower two rows (2, 3) and of the upper two rows (0, 1). */
					const auto lower01 = m[2] * m[7] - m[6] * m[3];
					const auto lower02 = m[2] * m[11] - m[10] * m[3];
					const auto lower03 = m[2] * m[15] - m[14] * m[3];
					const auto lower12 = m[6] * m[11] - m[10] * m[7];
					const auto lower13 = m[6] * m[15] - m[14] * m[7];
					const auto lower23 = m[10] * m[15] - m[14] * m[11];
					const auto upper01 = m[0] * m[5] - m[4] * m[1];
					const auto upper02 = m[0] * m[9] - m[8] * m[1];
					const auto upper03 = m[0] * m[13] - m[12] * m[1];
					const auto upper12 = m[4] * m[9] - m[8] * m[5];
					const auto upper13 = m[4] * m[13] - m[12] * m[5];
					const auto upper23 = m[8] * m[13] - m[12] * m[9];

					/* Column c of the adjugate holds the cofactors of row c. */
					result.m_data[0] = m[5] * lower23 - m[9] * lower13 + m[13] * lower12;
					result.m_data[1] = -(m[1] * lower23 - m[9] * lower03 + m[13] * lower02);
					result.m_data[2] = m[1] * lower13 - m[5] * lower03 + m[13] * lower01;
					result.m_data[3] = -(m[1] * lower12 - m[5] * lower02 + m[9] * lower01);
					result.m_data[4] = -(m[4] * lower23 - m[8] * lower13 + m[12] * lower12);
					result.m_data[5] = m[0] * lower23 - m[8] * lower03 + m[12] * lower02;
					result.m_data[6] = -(m[0] * lower13 - m[4] * lower03 + m[12] * lower01);
					result.m_data[7] = m[0] * lower12 - m[4] * lower02 + m[8] * lower01;
					result.m_data[8] = m[7] * upper23 - m[11] * upper13 + m[15] * upper12;
					result.m_data[9] = -(m[3] * upper23 - m[11] * upper03 + m[15] * upper02);
					result.m_data[10] = m[3] * upper13 - m[7] * upper03 + m[15] * upper01;
					result.m_data[11] = -(m[3] * upper12 - m[7] * upper02 + m[11] * upper01);
					result.m_data[12] = -(m[6] * upper23 - m[10] * upper13 + m[14] * upper12);
					result.m_data[13] = m[2] * upper23 - m[10] * upper03 + m[14] * upper02;
					result.m_data[14] = -(m[2] * upper13 - m[6] * upper03 + m[14] * upper01);
					result.m_data[15] = m[2] * upper12 - m[6] * upper02 + m[10] * upper01;
				}

				return result;
			}

			/* Largest absolute value among the first rowCount rows of a column. */
			[[nodiscard]]
			constexpr number_t
			largestInColumn (size_t column, size_t rowCount) const noexcept
			{
				number_t largest{0};

				#pragma GCC unroll 16
				for ( size_t row = 0; row < rowCount; ++row )
				{
					const auto value = m_data[column * dim_t + row];
					largest = std::max(largest, std::abs(value));
				}

				return largest;
			}

			/* The singularity test relative to the magnitude of the columns. */
			[[nodiscard]]
			constexpr bool
			isInvertible (number_t det) const noexcept
			{
				number_t scale{1};

				if constexpr ( dim_t == 4 )
				{
					const bool affine = m_data[3] == number_t(0) && m_data[7] == number_t(0) && m_data[11] == number_t(0) && m_data[15] == number_t(1);
					const size_t rows = affine ? 3 : 4;

					scale = this->largestInColumn(0, rows) * this->largestInColumn(1, rows) * this->largestInColumn(2, rows);

					if ( !affine )
					{
						scale *= this->largestInColumn(3, 4);
					}
				}
				else
				{
					#pragma GCC unroll 16
					for ( size_t column = 0; column < dim_t; ++column )
					{
						scale *= this->largestInColumn(column, dim_t);
					}
				}

				return std::abs(det) > scale * Epsilon;
			}

			std::array< number_t, ElementCount > m_data{};
	};

	static_assert(sizeof(Matrix< 4, float >) == 16 * sizeof(float));
	static_assert(std::is_trivially_copyable_v< Matrix< 4, float > >);

	/**
	 * @brief Writes "MatrixNXN" and a line feed, then row by row "[" + element in 16 columns + "]"
	 * for every column, each row ending with a line feed.
	 * @note The stream is switched to fixed notation with 8 decimals and left so.
	 */
	template< size_t dim_t, typename number_t >
	std::ostream &
	operator<< (std::ostream & out, const Matrix< dim_t, number_t > & matrix)
	{
		out << std::fixed << std::setprecision(8) << "Matrix" << dim_t << 'X' << dim_t << '\n';

		for ( size_t row = 0; row < dim_t; ++row )
		{
			for ( size_t column = 0; column < dim_t; ++column )
			{
				out << '[' << std::setw(16) << matrix(row, column) << ']';
			}

			out << '\n';
		}

		return out;
	}
}
