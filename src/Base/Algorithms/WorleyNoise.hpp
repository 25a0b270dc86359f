#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace Ovl::Base::Algorithms
{
	/**
	 * @brief Seeded, tileable three-dimensional cellular noise: the distance to the
	 * nearest feature point, capped at 1.
	 * @note One feature point per unit cell, placed by hashing the seed and the cell
	 * index wrapped by the period, so the pattern repeats every `period` units on each
	 * axis. Integers only are hashed: no table. generate() is const and thread-safe.
	 */
	template< typename precision_t = float >
	class WorleyNoise final
	{
		static_assert(std::is_floating_point_v< precision_t >);

		public:

			/** @brief Builds a generator; a period below 1 counts as 1. */
			WorleyNoise (uint32_t seed, int32_t period) noexcept : m_seed{seed}, m_period{std::max< int32_t >(period, 1)} { }

			/** @brief Returns the seed. */
			[[nodiscard]]
			uint32_t seed () const noexcept { return m_seed; }

			/** @brief Returns the period in cells. */
			[[nodiscard]]
			int32_t period () const noexcept { return m_period; }

			/** @brief The lowbias32 integer hash. */
			[[nodiscard]]
			static constexpr uint32_t
			hash (uint32_t value) noexcept
			{
				value ^= value >> 16;
				value *= 0x7feb352dU;
				value ^= value >> 15;
				value *= 0x846ca68bU;
				value ^= value >> 16;

				return value;
			}

			/** @brief Returns the distance to the nearest feature point, in [0, 1]. */
			[[nodiscard]]
			precision_t
			generate (precision_t x, precision_t y, precision_t z) const noexcept
			{
				const precision_t floorX = std::floor(x);
				const precision_t floorY = std::floor(y);
				const precision_t floorZ = std::floor(z);

				const precision_t fx = floorX - x;
				const precision_t fy = floorY - y;
				const precision_t fz = floorZ - z;

				const int64_t cellX = this->reduce(floorX);
				const int64_t cellY = this->reduce(floorY);
				const int64_t cellZ = this->reduce(floorZ);

				constexpr precision_t Scale = static_cast< precision_t >(1.0 / 16777216.0); /* 2^-24 */

				precision_t best = std::numeric_limits< precision_t >::max();

				for ( int32_t dz = -1; dz <= 1; ++dz )
				{
					const uint32_t hz = hash(m_seed ^ this->wrap(cellZ + dz));

					for ( int32_t dy = -1; dy <= 1; ++dy )
					{
						const uint32_t hy = hash(hz ^ this->wrap(cellY + dy));

						for ( int32_t dx = -1; dx <= 1; ++dx )
						{
							const uint32_t hc = hash(hy ^ this->wrap(cellX + dx));

							const precision_t ox = static_cast< precision_t >(hash(hc ^ 0x68e31da4U) >> 8) * Scale;
							const precision_t oy = static_cast< precision_t >(hash(hc ^ 0xb5297a4dU) >> 8) * Scale;
							const precision_t oz = static_cast< precision_t >(hash(hc ^ 0x1b56c4e9U) >> 8) * Scale;

							const precision_t qx = (ox + static_cast< precision_t >(dx)) + fx;
							const precision_t qy = (oy + static_cast< precision_t >(dy)) + fy;
							const precision_t qz = (oz + static_cast< precision_t >(dz)) + fz;

							const precision_t distance = qz * qz + (qx * qx + qy * qy);

							best = std::min(best, distance);
						}
					}
				}

				return std::min(static_cast< precision_t >(1), std::sqrt(best));
			}

		private:

			/** @brief The cell index (an integral float) reduced by the period, exactly and without overflow. */
			[[nodiscard]]
			int64_t
			reduce (precision_t integralValue) const noexcept
			{
				return static_cast< int64_t >(std::fmod(static_cast< double >(integralValue), static_cast< double >(m_period)));
			}

			/** @brief ((v rem P) + P) rem P: a cell index in [0, P). */
			[[nodiscard]]
			uint32_t
			wrap (int64_t value) const noexcept
			{
				return static_cast< uint32_t >(((value % m_period) + m_period) % m_period);
			}

			uint32_t m_seed;
			int32_t m_period;
	};
}
