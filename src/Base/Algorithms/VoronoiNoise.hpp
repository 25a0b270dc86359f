#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "PermutationTable.hpp"

namespace Ovl::Base::Algorithms
{
	/**
	 * @brief Seeded three-dimensional cellular noise answering the distances to the
	 * nearest and the second-nearest feature points.
	 * @note One feature point per unit cell, placed from the permutation table; the
	 * lattice repeats every 256 cells. evaluate() is const and thread-safe.
	 */
	template< typename precision_t = float >
	class VoronoiNoise final
	{
		static_assert(std::is_floating_point_v< precision_t >);

		public:

			/**
			 * @brief The number of table entries. The look-ups of the third coordinate reach
			 * entry 512 (entry 0 of the period); two extra periodic entries keep them inside.
			 */
			static constexpr size_t TableSize = 514;

			/** @brief Builds the permutation table from the seed. */
			explicit VoronoiNoise (uint32_t seed) noexcept : m_permutation{makePermutationTable< TableSize >(seed)} { }

			/** @brief Returns (nearest distance, second-nearest distance); the second is never smaller. */
			[[nodiscard]]
			std::pair< precision_t, precision_t >
			evaluate (precision_t x, precision_t y, precision_t z) const noexcept
			{
				const precision_t floorX = std::floor(x);
				const precision_t floorY = std::floor(y);
				const precision_t floorZ = std::floor(z);

				const uint32_t byteX = latticeLowByte(floorX);
				const uint32_t byteY = latticeLowByte(floorY);
				const uint32_t byteZ = latticeLowByte(floorZ);

				constexpr precision_t Scale = static_cast< precision_t >(1.0 / 256.0);

				const auto & p = m_permutation;

				precision_t nearest = std::numeric_limits< precision_t >::max();
				precision_t second = nearest;

				for ( int32_t di = -1; di <= 1; ++di )
				{
					const uint32_t I = (byteX + static_cast< uint32_t >(di)) & 255U;
					const precision_t cellX = floorX + static_cast< precision_t >(di);

					for ( int32_t dj = -1; dj <= 1; ++dj )
					{
						const uint32_t J = (byteY + static_cast< uint32_t >(dj)) & 255U;
						const precision_t cellY = floorY + static_cast< precision_t >(dj);

						for ( int32_t dk = -1; dk <= 1; ++dk )
						{
							const uint32_t K = (byteZ + static_cast< uint32_t >(dk)) & 255U;
							const precision_t cellZ = floorZ + static_cast< precision_t >(dk);

							const precision_t cx = static_cast< precision_t >(p[K + p[J + p[I]]]) * Scale + cellX;
							const precision_t cy = static_cast< precision_t >(p[K + 1 + p[J + 1 + p[I + 1]]]) * Scale + cellY;
							const precision_t cz = static_cast< precision_t >(p[K + 2 + p[J + 2 + p[I + 2]]]) * Scale + cellZ;

							const precision_t ex = x - cx;
							const precision_t ey = y - cy;
							const precision_t ez = z - cz;
							const precision_t distance = ez * ez + (ex * ex + ey * ey);

							if ( distance < nearest )
							{
								second = nearest;
								nearest = distance;
							}
							else if ( distance < second )
							{
								second = distance;
							}
						}
					}
				}

				return {std::sqrt(nearest), std::sqrt(second)};
			}

			/** @brief Returns the permutation table. */
			[[nodiscard]]
			const std::array< uint32_t, TableSize > & permutation () const noexcept { return m_permutation; }

		private:

			std::array< uint32_t, TableSize > m_permutation;
	};
}
