#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <type_traits>

#include "Interpolation.hpp"
#include "Matrix.hpp"
#include "Quaternion.hpp"
#include "Vector.hpp"

namespace Ovl::Base::Math
{
	/** @brief The space in which a movable object is moved or rotated. */
	enum class TransformSpace : uint8_t
	{
		/** Along or about the object's own axes. */
		Local = 0,
		/** Relative to the parent's frame. */
		Parent = 1,
		World = 2
	};

	/**
	 * @brief The placement of anything in space: a position, two unit axes and a per-axis scaling.
	 * @note The upward axis is +Y and the backward axis +Z; the right axis +X is not stored but
	 * computed as upward × backward. A frame looks along its forward direction −Z. The constructor
	 * from a matrix and the rotations keep the axes unit; the interpolations do not, and only
	 * setBackwardVector() rebuilds the upward axis perpendicular. Angles are in radians, positive
	 * counter-clockwise when looking down the axis towards the origin. Nothing here allocates,
	 * throws or logs; a zero or non-finite argument gives degenerate axes, never a failure.
	 * @tparam number_t The scalar type (the engine uses float).
	 */
	template< typename number_t = float >
	requires std::is_floating_point_v< number_t >
	class CartesianFrame final
	{
		public:

			using value_type = number_t;
			using Vector3 = Vector< 3, number_t >;
			using Vector4 = Vector< 4, number_t >;
			using Matrix3 = Matrix< 3, number_t >;
			using Matrix4 = Matrix< 4, number_t >;

			/** @brief At the origin, axes (0, 1, 0) and (0, 0, 1), scaling (1, 1, 1). */
			constexpr CartesianFrame () noexcept = default;

			/** @brief An unrotated frame at a position. */
			explicit constexpr CartesianFrame (const Vector3 & position, const Vector3 & scaling = {1, 1, 1}) noexcept
				: m_position{position}, m_scaling{scaling}
			{
			}

			/** @brief A frame from its fields; the axes are taken as given (expected unit and perpendicular). */
			constexpr CartesianFrame (const Vector3 & position, const Vector3 & upward, const Vector3 & backward, const Vector3 & scaling = {1, 1, 1}) noexcept
				: m_position{position}, m_upward{upward}, m_backward{backward}, m_scaling{scaling}
			{
			}

			/**
			 * @brief A frame from a transform: the position from the fourth column, the upward and
			 * backward axes from the second and third columns, normalized (the scale they carry is
			 * discarded; the first column is not read), and the given scaling.
			 */
			explicit CartesianFrame (const Matrix4 & matrix, const Vector3 & scaling = {1, 1, 1}) noexcept
				: m_position{matrix.translationVector()},
				m_upward{Vector3{matrix.column(1)}},
				m_backward{Vector3{matrix.column(2)}},
				m_scaling{scaling}
			{
				m_upward.normalize();
				m_backward.normalize();
			}

			/* Fields and derived directions. */

			[[nodiscard]] constexpr const Vector3 & position () const noexcept { return m_position; }
			[[nodiscard]] constexpr const Vector3 & upwardVector () const noexcept { return m_upward; }
			[[nodiscard]] constexpr const Vector3 & backwardVector () const noexcept { return m_backward; }
			[[nodiscard]] constexpr const Vector3 & scalingFactor () const noexcept { return m_scaling; }
			[[nodiscard]] constexpr Vector3 downwardVector () const noexcept { return -m_upward; }
			[[nodiscard]] constexpr Vector3 forwardVector () const noexcept { return -m_backward; }

			/** @brief The +X axis: upward × backward, normalized. */
			[[nodiscard]]
			constexpr Vector3
			rightVector () const noexcept
			{
				auto right = Vector3::crossProduct(m_upward, m_backward);
				right.normalize();

				return right;
			}

			[[nodiscard]] constexpr Vector3 leftVector () const noexcept { return -this->rightVector(); }

			constexpr void setPosition (const Vector3 & position) noexcept { m_position = position; }
			constexpr void setPosition (number_t x, number_t y, number_t z) noexcept { m_position = {x, y, z}; }

			/** @brief Sets the upward axis as given; the caller keeps it unit and perpendicular to backward. */
			constexpr void setUpwardVector (const Vector3 & upward) noexcept { m_upward = upward; }

			constexpr void setScalingFactor (const Vector3 & scaling) noexcept { m_scaling = scaling; }
			constexpr void setScalingFactor (number_t x, number_t y, number_t z) noexcept { m_scaling = {x, y, z}; }
			constexpr void setScalingFactor (number_t uniform) noexcept { m_scaling = Vector3::fill(uniform); }

			/**
			 * @brief Points the backward axis along a direction and rebuilds upward with no roll
			 * (in the vertical plane through backward; (0, 0, ±1) at the poles).
			 * @note A zero or non-finite direction leaves both axes zero.
			 */
			void
			setBackwardVector (const Vector3 & direction) noexcept
			{
				m_backward = direction.normalized();
				m_upward = uprightAxis(m_backward);
			}

			/* Matrices. */

			/** @brief Columns X, upward, backward and (position, 1), the first three scaled by the scaling. */
			[[nodiscard]]
			constexpr Matrix4
			getModelMatrix () const noexcept
			{
				return this->scaled(Matrix4{
					Vector4{this->rightVector(), 0},
					Vector4{m_upward, 0},
					Vector4{m_backward, 0},
					Vector4{m_position, 1}
				});
			}

			/** @brief The inverse of the unscaled model matrix: rows X, upward, backward; the scaling is ignored. */
			[[nodiscard]]
			constexpr Matrix4
			getViewMatrix () const noexcept
			{
				const auto right = this->rightVector();

				Matrix4 result;
				result.setRow(0, {right, -Vector3::dotProduct(right, m_position)});
				result.setRow(1, {m_upward, -Vector3::dotProduct(m_upward, m_position)});
				result.setRow(2, {m_backward, -Vector3::dotProduct(m_backward, m_position)});

				return result;
			}

			/** @brief The exact inverse of getModelMatrix(), scaling included. */
			[[nodiscard]]
			constexpr Matrix4
			getInvertedModelMatrix () const noexcept
			{
				if ( this->isUnscaled() )
				{
					return this->getViewMatrix();
				}

				const auto right = this->rightVector();

				Matrix4 result;
				result.setRow(0, {right / m_scaling[0], -Vector3::dotProduct(right, m_position) / m_scaling[0]});
				result.setRow(1, {m_upward / m_scaling[1], -Vector3::dotProduct(m_upward, m_position) / m_scaling[1]});
				result.setRow(2, {m_backward / m_scaling[2], -Vector3::dotProduct(m_backward, m_position) / m_scaling[2]});

				return result;
			}

			/** @brief The 3×3 matrix of columns X, upward, backward. */
			[[nodiscard]]
			constexpr Matrix3
			getRotationMatrix3 () const noexcept
			{
				return {this->rightVector(), m_upward, m_backward};
			}

			/** @brief The orientation as a quaternion. */
			[[nodiscard]]
			Quaternion< number_t >
			toQuaternion () const noexcept
			{
				return Quaternion< number_t >{Matrix4{this->getRotationMatrix3()}};
			}

			/**
			 * @brief A billboard at the frame's position facing the camera fully, scaled by the scaling.
			 * @note The frame's axes are not used. A camera exactly at the position gives zero axes.
			 */
			[[nodiscard]]
			constexpr Matrix4
			getSpriteModelMatrix (const Vector3 & cameraPosition) const noexcept
			{
				auto back = cameraPosition - m_position;
				back.normalize();

				const auto up = uprightAxis(back);

				return this->scaled(Matrix4{
					Vector4{Vector3::crossProduct(up, back), 0},
					Vector4{up, 0},
					Vector4{back, 0},
					Vector4{m_position, 1}
				});
			}

			/** @brief A billboard at the frame's position turning about the vertical only, scaled by the scaling. */
			[[nodiscard]]
			constexpr Matrix4
			getUprightSpriteModelMatrix (const Vector3 & cameraPosition) const noexcept
			{
				auto back = cameraPosition - m_position;
				back[1] = 0;

				if ( back[0] * back[0] + back[2] * back[2] <= std::numeric_limits< float >::epsilon() )
				{
					back = {0, 0, 1};
				}
				else
				{
					back.normalize();
				}

				return this->scaled(Matrix4{
					Vector4{back[2], 0, -back[0], 0},
					Vector4{0, 1, 0, 0},
					Vector4{back, 0},
					Vector4{m_position, 1}
				});
			}

			/* Moves. */

			/** @brief Moves along the frame's own axes (local) or the axes of its space. */
			constexpr void
			translate (const Vector3 & distance, bool local) noexcept
			{
				if ( local )
				{
					this->translate(distance, *this);
				}
				else
				{
					m_position += distance;
				}
			}

			constexpr void translate (number_t x, number_t y, number_t z, bool local) noexcept { this->translate(Vector3{x, y, z}, local); }

			/** @brief Moves along another frame's axes. */
			constexpr void
			translate (const Vector3 & distance, const CartesianFrame & other) noexcept
			{
				m_position += other.rightVector() * distance[0] + other.m_upward * distance[1] + other.m_backward * distance[2];
			}

			constexpr void
			translateX (number_t distance, bool local) noexcept
			{
				if ( local )
				{
					m_position += this->rightVector() * distance;
				}
				else
				{
					m_position[0] += distance;
				}
			}

			constexpr void
			translateY (number_t distance, bool local) noexcept
			{
				if ( local )
				{
					m_position += m_upward * distance;
				}
				else
				{
					m_position[1] += distance;
				}
			}

			constexpr void
			translateZ (number_t distance, bool local) noexcept
			{
				if ( local )
				{
					m_position += m_backward * distance;
				}
				else
				{
					m_position[2] += distance;
				}
			}

			constexpr void translateX (number_t distance, const CartesianFrame & other) noexcept { m_position += other.rightVector() * distance; }
			constexpr void translateY (number_t distance, const CartesianFrame & other) noexcept { m_position += other.m_upward * distance; }
			constexpr void translateZ (number_t distance, const CartesianFrame & other) noexcept { m_position += other.m_backward * distance; }

			/* Rotations. */

			/**
			 * @brief Rotates about an axis, used as given (not normalized).
			 * @param local true: the axis is in the frame's own axes and the position stays;
			 * false: the axis is in the frame's space and the frame swings about that space's origin.
			 */
			void
			rotate (number_t angle, const Vector3 & axis, bool local) noexcept
			{
				if ( local )
				{
					const auto spaceAxis = this->rightVector() * axis[0] + m_upward * axis[1] + m_backward * axis[2];
					this->rotateAxes(Matrix3::rotation(angle, spaceAxis));
				}
				else
				{
					const auto rotation = Matrix3::rotation(angle, axis);
					this->rotateAxes(rotation);
					m_position = rotation * m_position;
				}
			}

			/** @brief Rotates about an axis (as given) through another frame's origin; the other frame's axes are not used. */
			void
			rotate (number_t angle, const Vector3 & axis, const CartesianFrame & other) noexcept
			{
				const auto rotation = Matrix3::rotation(angle, axis);
				this->rotateAxes(rotation);
				m_position = rotation * (m_position - other.m_position) + other.m_position;
			}

			/** @brief Rotates about the X axis (own, or of the frame's space). */
			void
			pitch (number_t angle, bool local) noexcept
			{
				if ( local )
				{
					this->rotateAxes(Matrix3::rotation(angle, this->rightVector()));
				}
				else
				{
					this->rotate(angle, Vector3{1, 0, 0}, false);
				}
			}

			/** @brief Rotates about the Y axis (own, or of the frame's space). */
			void
			yaw (number_t angle, bool local) noexcept
			{
				if ( local )
				{
					m_backward = Matrix3::rotation(angle, m_upward) * m_backward;
					m_backward.normalize();
				}
				else
				{
					this->rotate(angle, Vector3{0, 1, 0}, false);
				}
			}

			/** @brief Rotates about the Z axis (own, or of the frame's space). */
			void
			roll (number_t angle, bool local) noexcept
			{
				if ( local )
				{
					m_upward = Matrix3::rotation(angle, m_backward) * m_upward;
					m_upward.normalize();
				}
				else
				{
					this->rotate(angle, Vector3{0, 0, 1}, false);
				}
			}

			/* Interpolation. */

			/** @brief Blends every field component by component; the axes are not renormalized. */
			[[nodiscard]]
			static constexpr CartesianFrame
			linearInterpolation (const CartesianFrame & a, const CartesianFrame & b, number_t t) noexcept
			{
				return {
					Math::linearInterpolation(a.m_position, b.m_position, t),
					Math::linearInterpolation(a.m_upward, b.m_upward, t),
					Math::linearInterpolation(a.m_backward, b.m_backward, t),
					Math::linearInterpolation(a.m_scaling, b.m_scaling, t)
				};
			}

			/** @brief Blends every field with the cosine weight; the axes are not renormalized. */
			[[nodiscard]]
			static CartesianFrame
			cosineInterpolation (const CartesianFrame & a, const CartesianFrame & b, number_t t) noexcept
			{
				return {
					Math::cosineInterpolation(a.m_position, b.m_position, t),
					Math::cosineInterpolation(a.m_upward, b.m_upward, t),
					Math::cosineInterpolation(a.m_backward, b.m_backward, t),
					Math::cosineInterpolation(a.m_scaling, b.m_scaling, t)
				};
			}

		private:

			[[nodiscard]] constexpr bool isUnscaled () const noexcept { return m_scaling == Vector3{1, 1, 1}; }

			/* Scales the first three columns unless the scaling is exactly (1, 1, 1). */
			[[nodiscard]]
			constexpr Matrix4
			scaled (Matrix4 matrix) const noexcept
			{
				if ( !this->isUnscaled() )
				{
					matrix = matrix * Matrix4::diagonal({m_scaling, 1});
				}

				return matrix;
			}

			/* The up axis with no roll for a unit back axis: in the vertical plane through it, (0, 0, ±1) at the poles. */
			[[nodiscard]]
			static constexpr Vector3
			uprightAxis (const Vector3 & back) noexcept
			{
				if ( std::abs(back[1]) > number_t(0.9999) )
				{
					return {0, 0, back[1] > 0 ? number_t(1) : number_t(-1)};
				}

				/* (0, 1, 0) × back. */
				Vector3 right{back[2], 0, -back[0]};
				right.normalize();

				return Vector3::crossProduct(back, right);
			}

			void
			rotateAxes (const Matrix3 & rotation) noexcept
			{
				m_upward = rotation * m_upward;
				m_upward.normalize();
				m_backward = rotation * m_backward;
				m_backward.normalize();
			}

			Vector3 m_position{0, 0, 0};
			Vector3 m_upward{0, 1, 0};
			Vector3 m_backward{0, 0, 1};
			Vector3 m_scaling{1, 1, 1};
	};

	/**
	 * @brief Writes "Cartesian frame data :" and then one line per label with a vector: position,
	 * right, left, upward, downward, backward and forward, each line ending with a line feed.
	 * @note The scaling is not printed. The stream is left in fixed notation with 8 decimals.
	 */
	template< typename number_t >
	std::ostream &
	operator<< (std::ostream & out, const CartesianFrame< number_t > & frame)
	{
		return out <<
			"Cartesian frame data :\n"
			"Position : " << frame.position() << "\n"
			"Right (X+) : " << frame.rightVector() << "\n"
			"Left (X-) : " << frame.leftVector() << "\n"
			"Upward (Y+) : " << frame.upwardVector() << "\n"
			"Downward (Y-) : " << frame.downwardVector() << "\n"
			"Backward (Z+) : " << frame.backwardVector() << "\n"
			"Forward (Z-) : " << frame.forwardVector() << '\n';
	}
}
