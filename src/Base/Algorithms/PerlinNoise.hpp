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

			/** @brief The reference permutation of improved noise (Perlin, 2002), 0..255 in its published order. */
			static constexpr std::array< uint8_t, 256 > ReferencePermutation{{
				151, 160, 137, 91, 90, 15, 131, 13, 201, 95, 96, 53, 194, 233, 7, 225, 140, 36, 103, 30, 69, 142, 8, 99, 37, 240, 21, 10, 23,
				190, 6, 148, 247, 120, 234, 75, 0, 26, 197, 62, 94, 252, 219, 203, 117, 35, 11, 32, 57, 177, 33, 88, 237, 149, 56, 87, 174,
				20, 125, 136, 171, 168, 68, 175, 74, 165, 71, 134, 139, 48, 27, 166, 77, 146, 158, 231, 83, 111, 229, 122, 60, 211, 133, 230,
				220, 105, 92, 41, 55, 46, 245, 40, 244, 102, 143, 54, 65, 25, 63, 161, 1, 216, 80, 73, 209, 76, 132, 187, 208, 89, 18, 169,
				200, 196, 135, 130, 116, 188, 159, 86, 164, 100, 109, 198, 173, 186, 3, 64, 52, 217, 226, 250, 124, 123, 5, 202, 38, 147,
				118, 126, 255, 82, 85, 212, 207, 206, 59, 227, 47, 16, 58, 17, 182, 189, 28, 42, 223, 183, 170, 213, 119, 248, 152, 2, 44,
				154, 163, 70, 221, 153, 101, 155, 167, 43, 172, 9, 129, 22, 39, 253, 19, 98, 108, 110, 79, 113, 224, 232, 178, 185, 112,
				104, 218, 246, 97, 228, 251, 34, 242, 193, 238, 210, 144, 12, 191, 179, 162, 241, 81, 51, 145, 235, 249, 14, 239, 107, 49,
				192, 214, 31, 181, 199, 106, 157, 184, 84, 204, 176, 115, 121, 50, 45, 127, 4, 150, 254, 138, 236, 205, 93, 222, 114, 67,
				29, 24, 72, 243, 141, 128, 195, 78, 66, 215, 61, 156, 180,
			}};

			/** @brief Builds the table from the reference permutation, repeated twice. */
			PerlinNoise () noexcept
			{
				for ( size_t index = 0; index < m_permutation.size(); ++index )
				{
					m_permutation[index] = ReferencePermutation[index % ReferencePermutation.size()];
				}
			}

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

			std::array< uint32_t, 512 > m_permutation{};
	};
}
