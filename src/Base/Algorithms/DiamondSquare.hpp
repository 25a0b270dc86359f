#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <locale>
#include <random>
#include <sstream>
#include <type_traits>
#include <vector>

#include "Base/Logging.hpp"
#include "Base/PortableRandom.hpp"

namespace Ovl::Base::Algorithms
{
	/**
	 * @brief A fractal height map on a square grid of 2^n + 1 points per side, built by
	 * the diamond-square subdivision with cubic midpoint estimates.
	 * @note The displacements come from an MT19937 engine seeded at construction, so one
	 * seed gives one sequence of maps. The point at column x and row y is entry
	 * y * size + x. Not thread-safe: one thread per generator.
	 */
	template< typename precision_t = float >
	class DiamondSquare final
	{
		static_assert(std::is_same_v< precision_t, float >, "The displacements are drawn as floats.");

		public:

			/** @brief The largest accepted side: 2^31 + 1 points. */
			static constexpr uint64_t MaximumSize = (uint64_t{1} << 31) + 1;

			/** @brief Builds an empty generator whose engine is seeded with the seed. */
			explicit DiamondSquare (uint32_t seed) noexcept : m_engine{seed} { }

			/** @brief Builds a generator whose four corners share one random value when equalCorners is set. */
			DiamondSquare (uint32_t seed, bool equalCorners) noexcept : m_engine{seed}, m_equalCorners{equalCorners} { }

			/**
			 * @brief Builds the height map.
			 * @param size The points per side: 2^n + 1, at least 3.
			 * @param roughness The initial displacement as a fraction of half the size, clamped to [0, 1].
			 * @param decay The amplitude is multiplied by 2^-decay per level (a negative decay keeps it).
			 * @param normalize Maps the result onto [-1, 1] (a flat map becomes all zeros).
			 * @return false, with one Error under "Algorithms::DiamondSquare" and the map unchanged, for a bad
			 * size (below 3, not 2^n + 1, above MaximumSize, or a map that cannot be allocated).
			 */
			bool
			generate (uint64_t size, precision_t roughness, precision_t decay, bool normalize)
			{
				if ( size < 3 )
				{
					reportSizeError("The size must be at least 3! (size:", size, roughness);

					return false;
				}

				if ( ((size - 1) & (size - 2)) != 0 )
				{
					reportSizeError("The size minus one must be a power of two! (size:", size, roughness);

					return false;
				}

				/* Above this side the point count overflows (a size of 2^32 + 1 would wrap to a small map). */
				if ( size > MaximumSize )
				{
					reportSizeError("The size is too large! (size:", size, roughness);

					return false;
				}

				try
				{
					m_heightMap.resize(size * size);
				}
				catch ( const std::exception & )
				{
					reportSizeError("Unable to allocate the height map! (size:", size, roughness);

					return false;
				}

				m_size = size;

				this->cornerStep();

				/* A NaN roughness counts as 0, like a negative one. */
				const precision_t clampedRoughness = roughness >= 0 ? std::min< precision_t >(roughness, 1) : 0;
				precision_t amplitude = static_cast< precision_t >(size / 2) * clampedRoughness;
				const precision_t factor = decay >= 0 ? std::exp2(-decay) : 1;

				for ( uint64_t step = size - 1;; step /= 2 )
				{
					const uint64_t half = step / 2;

					this->diamondStep(step, half, amplitude);
					this->squareStep(step, half, amplitude);

					amplitude *= factor;

					if ( step == 2 )
					{
						break;
					}
				}

				if ( normalize )
				{
					this->normalizeMap();
				}

				return true;
			}

			/** @brief Returns the points per side of the last map built (0 before). */
			[[nodiscard]]
			uint64_t size () const noexcept { return m_size; }

			/** @brief Returns the height map, row-major. */
			[[nodiscard]]
			const std::vector< precision_t > & heightMap () const noexcept { return m_heightMap; }

			/** @brief Returns the height at a column and a row; both must be below size(). */
			[[nodiscard]]
			precision_t value (uint64_t x, uint64_t y) const noexcept { return m_heightMap[y * m_size + x]; }

			/** @brief Sets whether the four corners share one random value. */
			void setEqualCorners (bool state) noexcept { m_equalCorners = state; }

			/** @brief Returns whether the four corners share one random value. */
			[[nodiscard]]
			bool equalCorners () const noexcept { return m_equalCorners; }

		private:

			static void
			reportSizeError (const char * message, uint64_t size, precision_t roughness)
			{
				std::ostringstream text;
				text.imbue(std::locale::classic());
				text << message << size << ", roughness:" << roughness << ')';

				Logging::log(Severity::Error, "Algorithms::DiamondSquare", text.str());
			}

			/** @brief A displacement in [-|a|, |a|): one engine draw unless the amplitude is 0 or not finite. */
			[[nodiscard]]
			precision_t
			displacement (precision_t amplitude)
			{
				const precision_t magnitude = std::abs(amplitude);

				return PortableRandom::uniformReal(m_engine, -magnitude, magnitude);
			}

			[[nodiscard]]
			bool
			inside (int64_t x, int64_t y) const noexcept
			{
				const auto limit = static_cast< int64_t >(m_size);

				return x >= 0 && y >= 0 && x < limit && y < limit;
			}

			[[nodiscard]]
			precision_t
			at (int64_t x, int64_t y) const noexcept
			{
				return m_heightMap[static_cast< uint64_t >(y) * m_size + static_cast< uint64_t >(x)];
			}

			/**
			 * @brief The estimate midway between the near neighbours (x, y) - d and (x, y) + d,
			 * cubic when the far neighbours at three times d lie inside the grid.
			 * @return false when a near neighbour lies outside (no estimate).
			 */
			bool
			midpoint (int64_t x, int64_t y, int64_t dx, int64_t dy, precision_t & estimate) const noexcept
			{
				if ( !this->inside(x - dx, y - dy) || !this->inside(x + dx, y + dy) )
				{
					return false;
				}

				const precision_t near1 = this->at(x - dx, y - dy);
				const precision_t near2 = this->at(x + dx, y + dy);
				const bool hasFar1 = this->inside(x - 3 * dx, y - 3 * dy);
				const bool hasFar2 = this->inside(x + 3 * dx, y + 3 * dy);

				if ( hasFar1 && hasFar2 )
				{
					const precision_t far1 = this->at(x - 3 * dx, y - 3 * dy);
					const precision_t far2 = this->at(x + 3 * dx, y + 3 * dy);

					estimate = (9 * (near1 + near2) - far1 - far2) * static_cast< precision_t >(0.0625);
				}
				else if ( hasFar1 )
				{
					estimate = (6 * near1 + 3 * near2 - this->at(x - 3 * dx, y - 3 * dy)) * static_cast< precision_t >(0.125);
				}
				else if ( hasFar2 )
				{
					estimate = (3 * near1 + 6 * near2 - this->at(x + 3 * dx, y + 3 * dy)) * static_cast< precision_t >(0.125);
				}
				else
				{
					estimate = (near1 + near2) * static_cast< precision_t >(0.5);
				}

				return true;
			}

			void
			cornerStep ()
			{
				const auto amplitude = static_cast< precision_t >(m_size);
				const uint64_t last = m_size - 1;

				m_heightMap[0] = PortableRandom::uniformReal(m_engine, -amplitude, amplitude);

				if ( m_equalCorners )
				{
					m_heightMap[last] = m_heightMap[0];
					m_heightMap[m_size * last] = m_heightMap[0];
					m_heightMap[m_size * m_size - 1] = m_heightMap[0];

					return;
				}

				m_heightMap[last] = PortableRandom::uniformReal(m_engine, -amplitude, amplitude);
				m_heightMap[m_size * last] = PortableRandom::uniformReal(m_engine, -amplitude, amplitude);
				m_heightMap[m_size * m_size - 1] = PortableRandom::uniformReal(m_engine, -amplitude, amplitude);
			}

			void
			diamondStep (uint64_t step, uint64_t half, precision_t amplitude)
			{
				const auto offset = static_cast< int64_t >(half);

				for ( uint64_t x = half; x < m_size; x += step )
				{
					for ( uint64_t y = half; y < m_size; y += step )
					{
						const auto px = static_cast< int64_t >(x);
						const auto py = static_cast< int64_t >(y);

						precision_t mainDiagonal = 0;
						precision_t otherDiagonal = 0;
						this->midpoint(px, py, offset, offset, mainDiagonal);
						this->midpoint(px, py, -offset, offset, otherDiagonal);

						m_heightMap[y * m_size + x] = (mainDiagonal + otherDiagonal) * static_cast< precision_t >(0.5) + this->displacement(amplitude);
					}
				}
			}

			void
			squareStep (uint64_t step, uint64_t half, precision_t amplitude)
			{
				const auto offset = static_cast< int64_t >(half);
				uint64_t firstRow = half;

				for ( uint64_t x = 0; x < m_size; x += half )
				{
					for ( uint64_t y = firstRow; y < m_size; y += step )
					{
						const auto px = static_cast< int64_t >(x);
						const auto py = static_cast< int64_t >(y);

						precision_t sum = 0;
						precision_t count = 0;
						precision_t estimate = 0;

						if ( this->midpoint(px, py, offset, 0, estimate) )
						{
							sum += estimate;
							count += 1;
						}

						if ( this->midpoint(px, py, 0, offset, estimate) )
						{
							sum += estimate;
							count += 1;
						}

						m_heightMap[y * m_size + x] = sum / count + this->displacement(amplitude);
					}

					firstRow = firstRow == 0 ? half : 0;
				}
			}

			void
			normalizeMap () noexcept
			{
				const auto [minimum, maximum] = std::minmax_element(m_heightMap.cbegin(), m_heightMap.cend());
				const precision_t low = *minimum;
				const precision_t range = *maximum - low;

				if ( range < static_cast< precision_t >(0.0001) )
				{
					std::fill(m_heightMap.begin(), m_heightMap.end(), static_cast< precision_t >(0));

					return;
				}

				const precision_t scale = 2 / range;

				for ( auto & entry : m_heightMap )
				{
					entry = (entry - low) * scale - 1;
				}
			}

			uint64_t m_size{0};
			std::vector< precision_t > m_heightMap;
			std::mt19937 m_engine;
			bool m_equalCorners{false};
	};
}
