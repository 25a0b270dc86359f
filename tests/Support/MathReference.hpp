#pragma once

/* Test-only bridge between the engine's math types and GLM, the reference library of the
 * cross-checks, plus a seeded generator of random inputs. */

#include <cmath>
#include <cstdint>
#include <random>

#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Base/Math/Matrix.hpp"
#include "Base/Math/Vector.hpp"

namespace Ovl::Tests
{

	/*
	 * The projection a view must hold for a perspective camera, built with GLM: Vulkan's depth range 0..1, the Y axis
	 * flipped for the framebuffer, and the near plane where the corners of the near rectangle lie at the nearest object
	 * distance from the eye (so that nothing that close is clipped, whatever the direction).
	 */
	inline glm::mat4
	cameraProjection (float fieldOfViewDegrees, float width, float height, float nearestObjectDistance, float farDistance)
	{
		const double aspect = static_cast< double >(width) / height;
		const double halfHeight = std::tan(fieldOfViewDegrees * 3.14159265358979323846 / 360.0);
		const double halfWidth = halfHeight * aspect;
		const double nearDistance = nearestObjectDistance / std::sqrt(1.0 + halfWidth * halfWidth + halfHeight * halfHeight);

		auto projection = glm::perspectiveRH_ZO(glm::radians(fieldOfViewDegrees), static_cast< float >(aspect), static_cast< float >(nearDistance), farDistance);
		projection[1][1] = -projection[1][1];

		return projection;
	}
	template< size_t dim_t >
	using GlmMatrix = glm::mat< dim_t, dim_t, float, glm::defaultp >;

	template< size_t dim_t >
	using GlmVector = glm::vec< dim_t, float, glm::defaultp >;

	/** Both libraries store matrices column-major: the elements are copied in order. */
	template< size_t dim_t >
	GlmMatrix< dim_t >
	toGlm (const Base::Math::Matrix< dim_t, float > & matrix)
	{
		GlmMatrix< dim_t > result{};
		for ( size_t index = 0; index < dim_t * dim_t; ++index )
		{
			glm::value_ptr(result)[index] = matrix[index];
		}

		return result;
	}

	template< glm::length_t dim_t >
	Base::Math::Matrix< dim_t, float >
	fromGlm (const glm::mat< dim_t, dim_t, float, glm::defaultp > & matrix)
	{
		Base::Math::Matrix< dim_t, float > result;
		for ( size_t index = 0; index < dim_t * dim_t; ++index )
		{
			result[index] = glm::value_ptr(matrix)[index];
		}

		return result;
	}

	template< size_t dim_t >
	GlmVector< dim_t >
	toGlm (const Base::Math::Vector< dim_t, float > & vector)
	{
		GlmVector< dim_t > result{};
		for ( size_t index = 0; index < dim_t; ++index )
		{
			result[static_cast< glm::length_t >(index)] = vector[index];
		}

		return result;
	}

	/** A seeded source of random scalars, vectors and matrices (reproducible runs). */
	class RandomMath final
	{
		public:

			explicit RandomMath (uint32_t seed = 20240917U) noexcept
				: m_engine{seed}
			{
			}

			float
			scalar (float low = -10.0F, float high = 10.0F) noexcept
			{
				return std::uniform_real_distribution< float >{low, high}(m_engine);
			}

			template< size_t dim_t >
			Base::Math::Vector< dim_t, float >
			vector (float low = -10.0F, float high = 10.0F) noexcept
			{
				Base::Math::Vector< dim_t, float > result;
				for ( auto & component : result )
				{
					component = this->scalar(low, high);
				}

				return result;
			}

			template< size_t dim_t >
			Base::Math::Matrix< dim_t, float >
			matrix (float low = -10.0F, float high = 10.0F) noexcept
			{
				Base::Math::Matrix< dim_t, float > result;
				for ( size_t index = 0; index < dim_t * dim_t; ++index )
				{
					result[index] = this->scalar(low, high);
				}

				return result;
			}

			/** A unit vector, uniformly spread (rejection sampling in the unit ball). */
			Base::Math::Vector< 3, float >
			direction () noexcept
			{
				while ( true )
				{
					const auto candidate = this->vector< 3 >(-1.0F, 1.0F);
					const auto lengthSquared = candidate.squaredLength();

					if ( lengthSquared > 0.01F && lengthSquared <= 1.0F )
					{
						return candidate / std::sqrt(lengthSquared);
					}
				}
			}

		private:

			std::mt19937 m_engine;
	};

	/** Element-wise comparison with an absolute tolerance scaled by the reference's magnitude. */
	template< size_t dim_t, typename glm_matrix_t >
	::testing::AssertionResult
	matricesNear (const Base::Math::Matrix< dim_t, float > & actual, const glm_matrix_t & expected, float tolerance)
	{
		float magnitude = 1.0F;
		for ( size_t index = 0; index < dim_t * dim_t; ++index )
		{
			magnitude = std::max(magnitude, std::abs(glm::value_ptr(expected)[index]));
		}

		for ( size_t index = 0; index < dim_t * dim_t; ++index )
		{
			const auto difference = std::abs(actual[index] - glm::value_ptr(expected)[index]);

			if ( !(difference <= tolerance * magnitude) )
			{
				return ::testing::AssertionFailure() << "element " << index << ": " << actual[index] << " against " << glm::value_ptr(expected)[index];
			}
		}

		return ::testing::AssertionSuccess();
	}

	template< size_t dim_t, typename number_t >
	::testing::AssertionResult
	vectorsNear (const Base::Math::Vector< dim_t, number_t > & actual, const Base::Math::Vector< dim_t, number_t > & expected, number_t tolerance)
	{
		for ( size_t index = 0; index < dim_t; ++index )
		{
			if ( actual[index] != expected[index] && !(std::abs(actual[index] - expected[index]) <= tolerance) )
			{
				return ::testing::AssertionFailure() << "component " << index << ": " << actual << " against " << expected;
			}
		}

		return ::testing::AssertionSuccess();
	}
}
