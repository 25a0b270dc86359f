/*
 * Computes on the CPU the wave spectra of three nested patches of sea. buildInitialSpectrum()
 * fills one cascade's 256 × 256 random amplitudes, heightSpectrumAt() turns them to a given time
 * with the frequencies of angularFrequency(), and inverseTransform() makes heights of the result.
 * bandExtent() and whitecapCascades() work out which rows, columns and cascades carry anything.
 * The functions are static and share no state beyond their arguments.
 */
#include "OceanWaves.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Ovl::Graphics
{
	namespace
	{
		constexpr double TwoPi{2.0 * std::numbers::pi};
		constexpr int Half{static_cast< int >(OceanWaves::Resolution / 2)};

		/* The stateless hash of the spectrum's noise. */
		constexpr uint32_t
		pcg (uint32_t value) noexcept
		{
			const uint32_t state = value * 747796405U + 2891336453U;
			const uint32_t word = ((state >> ((state >> 28U) + 4U)) ^ state) * 277803737U;

			return (word >> 22U) ^ word;
		}

		/* The signed wave index of a row or column in the FFT's order: non-negative first, then the negative ones. */
		constexpr int
		signedIndex (uint32_t index) noexcept
		{
			// With Half at 128, indices 0 to 127 stay as they are, 128 becomes -128 and 255
			// becomes -1.
			return index < static_cast< uint32_t >(Half) ? static_cast< int >(index) : static_cast< int >(index) - 2 * Half;
		}

		/* The JONSWAP spectrum's directional spreading for a frequency ratio ω / ωp. */
		double
		spreading (double ratio, double angle) noexcept
		{
			double beta;

			if ( ratio < 0.95 )
			{
				beta = 2.61 * std::pow(ratio, 1.3);
			}
			else if ( ratio < 1.6 )
			{
				beta = 2.28 * std::pow(ratio, -1.3);
			}
			else
			{
				beta = std::pow(10.0, -0.4 + 0.8393 * std::exp(-0.567 * std::log(ratio * ratio)));
			}

			// The factor in front of sech² makes the integral over -π to π equal 1, so the
			// spreading distributes a frequency's energy over directions without adding any.
			const double sech = 1.0 / std::cosh(beta * angle);

			return beta / (2.0 * std::tanh(beta * std::numbers::pi)) * sech * sech;
		}
	}

	void
	OceanWaves::buildInitialSpectrum (const OceanWaveParameters & parameters, unsigned cascade, std::vector< std::complex< float > > & out)
	{
		out.assign(static_cast< size_t >(Resolution) * Resolution, {0.0F, 0.0F});

		if ( cascade > 2 )
		{
			return;
		}

		const double length = parameters.cascadeSizes[cascade];
		const double step = TwoPi / length;
		const double wind = std::max(0.1, static_cast< double >(parameters.windSpeed));
		const double fetch = std::max(1.0, static_cast< double >(parameters.fetch));
		const double gravity = parameters.gravity;

		/* A finer cascade takes every wave shorter than a sixth of its own patch. */
		const double split1 = 12.0 * std::numbers::pi / parameters.cascadeSizes[1];
		const double split2 = 12.0 * std::numbers::pi / parameters.cascadeSizes[2];
		const std::array< std::pair< double, double >, 3 > bands{{{0.0, split1}, {split1, split2}, {split2, 1e30}}};
		// With patches of 512, 64 and 8 m the splits lie near 0.589 and 4.712 rad/m: waves longer
		// than 10.67 m go to cascade 0, those down to 1.33 m to cascade 1, the rest to cascade 2.
		// Upper ends are excluded, so no wave is counted twice.
		const auto [lowest, highest] = bands[cascade];

		const double alpha = 0.076 * std::pow(wind * wind / (fetch * gravity), 0.22);
		// For the default sea (10 m/s, 100 km, 9.81 m/s²) the peak lies near 1.008 rad/s, a wave
		// about 61 m long.
		const double peak = 22.0 * std::cbrt(gravity * gravity / (wind * fetch));
		constexpr double Enhancement{3.3};

		for ( uint32_t row = 0; row < Resolution; ++row )
		{
			for ( uint32_t column = 0; column < Resolution; ++column )
			{
				const int m = signedIndex(row);
				const int n = signedIndex(column);

				// Index -128 has no +128 to mirror it, so the Nyquist row and column stay zero.
				if ( m == -Half || n == -Half )
				{
					continue;
				}

				const double kx = n * step;
				const double ky = m * step;
				const double k = std::hypot(kx, ky);

				/* Cascade 0's band is open at 0: the mean level carries no wave. */
				const bool inBand = cascade == 0 ? (k > 0.0 && k < highest) : (k >= lowest && k < highest);

				if ( !inBand )
				{
					continue;
				}

				const double omega = std::sqrt(gravity * k);
				// The derivative dω/dk of sqrt(g · k); with the division by k and the cell area
				// step² it turns energy per frequency and angle into the energy of one cell.
				const double slope = gravity / (2.0 * omega);
				// remainder() brings the angle into -π to π, the range over which spreading() is
				// normalised.
				const double angle = std::remainder(std::atan2(ky, kx) - parameters.windDirection, TwoPi);
				const double sigma = omega <= peak ? 0.07 : 0.09;
				const double r = std::exp(-(omega - peak) * (omega - peak) / (2.0 * sigma * sigma * peak * peak));
				const double spectrum = alpha * gravity * gravity / std::pow(omega, 5.0) * std::exp(-1.25 * std::pow(peak / omega, 4.0)) * std::pow(Enhancement, r);
				// The 0.25 balances two doublings: rho² averages 2, and heightSpectrumAt() adds
				// the mirrored wave. The mean square height thus equals the sum of the cells'
				// energies.
				const double amplitude = std::sqrt(0.25 * spectrum * spreading(omega / peak, angle) * slope / k * step * step);

				const uint32_t index = row * Resolution + column;
				// The noise depends on the cell, cascade and seed alone, so the cells skipped
				// above do not shift the draws of the others.
				const uint32_t h1 = pcg(index) ^ (cascade * 0x9E3779B9U);
				const uint32_t h2 = pcg(h1) ^ parameters.seed;
				const uint32_t h3 = pcg(h2);
				// Adding 1 and dividing by 2^32 + 1 keeps u1 strictly between 0 and 1, so its
				// logarithm stays finite.
				const double u1 = (static_cast< double >(pcg(h3)) + 1.0) / 4294967297.0;
				const double u2 = static_cast< double >(pcg(h3 ^ 0x68E31DA4U)) * 0x1p-32;

				const double rho = std::sqrt(-2.0 * std::log(u1));
				const double phi = TwoPi * u2;

				out[index] = {static_cast< float >(amplitude * rho * std::cos(phi)), static_cast< float >(amplitude * rho * std::sin(phi))};
			}
		}
	}

	double
	OceanWaves::angularFrequency (double waveNumber, double gravity) noexcept
	{
		constexpr double Quantum{TwoPi / RepeatPeriod};

		const double omega = std::sqrt(std::max(0.0, gravity * waveNumber));

		if ( !(omega > 0.0) )
		{
			return 0.0;
		}

		// Quantum is about 0.001745 rad/s. A 512 m wave at 9.81 m/s² has 0.34697 rad/s, or 198.8
		// quanta, and gets 199; the lower bound of 1 keeps very slow waves from freezing.
		return std::max(1.0, std::round(omega / Quantum)) * Quantum;
	}

	std::vector< std::complex< double > >
	OceanWaves::heightSpectrumAt (const std::vector< std::complex< float > > & initial, float cascadeSize, float gravity, double time)
	{
		constexpr size_t Count{static_cast< size_t >(Resolution) * Resolution};

		if ( initial.size() != Count )
		{
			return {};
		}

		std::vector< std::complex< double > > field(Count);
		const double step = TwoPi / cascadeSize;

		for ( uint32_t row = 0; row < Resolution; ++row )
		{
			for ( uint32_t column = 0; column < Resolution; ++column )
			{
				const double k = std::hypot(signedIndex(column) * step, signedIndex(row) * step);
				const double phase = angularFrequency(k, gravity) * time;
				const std::complex< double > turn{std::cos(phase), std::sin(phase)};
				const std::complex< double > h0{initial[row * Resolution + column]};
				// Row 3 finds its mirror in row 253, and the modulo sends row 0 to itself. The sum
				// makes h(-k) the conjugate of h(k), without which the transformed heights would
				// not be real.
				const auto mirror = std::conj(std::complex< double >{initial[((Resolution - row) % Resolution) * Resolution + (Resolution - column) % Resolution]});

				field[row * Resolution + column] = h0 * turn + mirror * std::conj(turn);
			}
		}

		return field;
	}

	void
	OceanWaves::inverseTransform (std::vector< std::complex< double > > & field)
	{
		if ( field.size() != static_cast< size_t >(Resolution) * Resolution )
		{
			return;
		}

		/* One radix-2 line: bit-reversal permutation, then butterflies with e^{+2πi/len}. */
		std::vector< std::complex< double > > line(Resolution);
		const auto transformLine = [&line] {
			// reversed counts up from the top bit: indices 1, 2, 3 give 128, 64, 192. Swapping
			// only when index is the smaller exchanges each pair once.
			for ( uint32_t index = 1, reversed = 0; index < Resolution; ++index )
			{
				uint32_t bit = Resolution >> 1U;

				for ( ; (reversed & bit) != 0; bit >>= 1U )
				{
					reversed ^= bit;
				}

				reversed ^= bit;

				if ( index < reversed )
				{
					std::swap(line[index], line[reversed]);
				}
			}

			// Eight passes join blocks of 2 up to 256; nothing divides by the length.
			for ( uint32_t length = 2; length <= Resolution; length <<= 1U )
			{
				const double angle = TwoPi / length;
				const std::complex< double > turn{std::cos(angle), std::sin(angle)};

				for ( uint32_t start = 0; start < Resolution; start += length )
				{
					std::complex< double > twiddle{1.0, 0.0};

					for ( uint32_t offset = 0; offset < length / 2; ++offset )
					{
						const auto a = line[start + offset];
						const auto b = line[start + offset + length / 2] * twiddle;

						line[start + offset] = a + b;
						line[start + offset + length / 2] = a - b;
						twiddle *= turn;
					}
				}
			}
		};

		for ( uint32_t row = 0; row < Resolution; ++row )
		{
			std::copy_n(field.begin() + row * Resolution, Resolution, line.begin());
			transformLine();
			std::copy(line.begin(), line.end(), field.begin() + row * Resolution);
		}

		for ( uint32_t column = 0; column < Resolution; ++column )
		{
			for ( uint32_t row = 0; row < Resolution; ++row )
			{
				line[row] = field[row * Resolution + column];
			}

			transformLine();

			for ( uint32_t row = 0; row < Resolution; ++row )
			{
				field[row * Resolution + column] = line[row];
			}
		}
	}

	int
	OceanWaves::bandExtent (const std::vector< std::complex< float > > & spectrum) noexcept
	{
		if ( spectrum.size() != static_cast< size_t >(Resolution) * Resolution )
		{
			return -1;
		}

		int extent = -1;

		for ( uint32_t row = 0; row < Resolution; ++row )
		{
			for ( uint32_t column = 0; column < Resolution; ++column )
			{
				if ( spectrum[row * Resolution + column] != std::complex< float >{} )
				{
					extent = std::max({extent, std::abs(signedIndex(row)), std::abs(signedIndex(column))});
				}
			}
		}

		return extent;
	}

	std::array< float, 4 >
	OceanWaves::whitecapCascades (const OceanWaveParameters & parameters) noexcept
	{
		const float minimum = parameters.whitecapMinWavelength;

		// By default 2 m is compared with 512, 10.67 and 1.33 m, which gives {1, 1, 0, 0}; the
		// fourth element belongs to no cascade.
		return {minimum <= parameters.cascadeSizes[0] ? 1.0F : 0.0F, minimum <= parameters.cascadeSizes[1] / 6.0F ? 1.0F : 0.0F, minimum <= parameters.cascadeSizes[2] / 6.0F ? 1.0F : 0.0F, 0.0F};
	}
}
