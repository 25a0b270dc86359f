#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "PermutationTable.hpp"

namespace Ovl::Base::Algorithms
{
	/**
	 * @brief Seeded three-dimensional gradient noise with values in [0, 1].
	 * @note The lattice repeats every 256 units on each axis. Two generators built with
	 * the same seed give the same values on every platform. generate() is const and may
	 * run on several threads at the same time.
	 */
	template< typename precision_t = float >
	class PerlinNoise final
	{
		static_assert(std::is_floating_point_v< precision_t >);

		public:

			/** @brief The 16 gradient directions, the last four repeating the first four. */
			static constexpr std::array< std::array< int8_t, 3 >, 16 > GradientTable{{
				{1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0},
				{1, 0, 1}, {-1, 0, 1}, {1, 0, -1}, {-1, 0, -1},
				{0, 1, 1}, {0, -1, 1}, {0, 1, -1}, {0, -1, -1},
				{1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0},
			}};

			/** @brief Builds the permutation table from the seed. */
			explicit PerlinNoise (uint32_t seed) noexcept : m_permutation{makePermutationTable< 512 >(seed)} { }

			/** @brief Returns the noise at a point, in [0, 1]; exactly 0.5 at integer coordinates. */
			[[nodiscard]]
			precision_t
			generate (precision_t x, precision_t y, precision_t z) const noexcept
			{
				const precision_t floorX = std::floor(x);
				const precision_t floorY = std::floor(y);
				const precision_t floorZ = std::floor(z);

				const uint32_t X = latticeLowByte(floorX);
				const uint32_t Y = latticeLowByte(floorY);
				const uint32_t Z = latticeLowByte(floorZ);

				x -= floorX;
				y -= floorY;
				z -= floorZ;

				const precision_t u = fade(x);
				const precision_t v = fade(y);
				const precision_t w = fade(z);

				const auto & p = m_permutation;
				const uint32_t A = p[X] + Y;
				const uint32_t AA = p[A] + Z;
				const uint32_t AB = p[A + 1] + Z;
				const uint32_t B = p[X + 1] + Y;
				const uint32_t BA = p[B] + Z;
				const uint32_t BB = p[B + 1] + Z;

				const precision_t one = 1;

				const precision_t n = lerp(w,
					lerp(v,
						lerp(u, this->gradient(AA, x, y, z), this->gradient(BA, x - one, y, z)),
						lerp(u, this->gradient(AB, x, y - one, z), this->gradient(BB, x - one, y - one, z))),
					lerp(v,
						lerp(u, this->gradient(AA + 1, x, y, z - one), this->gradient(BA + 1, x - one, y, z - one)),
						lerp(u, this->gradient(AB + 1, x, y - one, z - one), this->gradient(BB + 1, x - one, y - one, z - one))));

				return (n + one) * static_cast< precision_t >(0.5);
			}

			/** @brief Returns the permutation table (512 entries, the second half repeating the first). */
			[[nodiscard]]
			const std::array< uint32_t, 512 > & permutation () const noexcept { return m_permutation; }

			/** @brief The smoothstep of the noise: ((t * 6 - 15) * t + 10) * t^3. */
			[[nodiscard]]
			static precision_t
			fade (precision_t t) noexcept
			{
				return ((t * 6 - 15) * t + 10) * (t * t * t);
			}

			/** @brief (b - a) * t + a. */
			[[nodiscard]]
			static precision_t
			lerp (precision_t t, precision_t a, precision_t b) noexcept
			{
				return (b - a) * t + a;
			}

		private:

			[[nodiscard]]
			precision_t
			gradient (uint32_t index, precision_t a, precision_t b, precision_t c) const noexcept
			{
				const auto & row = GradientTable[m_permutation[index] & 15U];

				return (static_cast< precision_t >(row[0]) * a + static_cast< precision_t >(row[1]) * b) + static_cast< precision_t >(row[2]) * c;
			}

			std::array< uint32_t, 512 > m_permutation;
	};
}
