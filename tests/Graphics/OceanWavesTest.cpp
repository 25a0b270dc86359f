#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "Graphics/OceanWaves.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		constexpr uint32_t N{OceanWaves::Resolution};

		/** @brief Σ |h|² of a spectrum: by Parseval, the mean square of the field its unnormalised inverse transform gives. */
		double
		energy (const std::vector< std::complex< double > > & spectrum)
		{
			double sum = 0.0;

			for ( const auto & value : spectrum )
			{
				sum += std::norm(value);
			}

			return sum;
		}

		/** @brief Σ |a - b|² of two spectra: the mean square of the difference of their fields. */
		double
		difference (const std::vector< std::complex< double > > & a, const std::vector< std::complex< double > > & b)
		{
			double sum = 0.0;

			for ( size_t index = 0; index < a.size(); ++index )
			{
				sum += std::norm(a[index] - b[index]);
			}

			return sum;
		}

		/** @brief The wave number of entry (row, column) of a cascade of that size, in the FFT's order. */
		double
		waveNumber (uint32_t row, uint32_t column, float size)
		{
			const auto signedIndex = [] (uint32_t index) { return index < N / 2 ? static_cast< double >(index) : static_cast< double >(index) - N; };

			return std::hypot(signedIndex(column), signedIndex(row)) * 2.0 * std::numbers::pi / size;
		}

		/** @brief The three initial spectra of a sea state. */
		std::array< std::vector< std::complex< float > >, 3 >
		initialSpectra (const OceanWaveParameters & parameters)
		{
			std::array< std::vector< std::complex< float > >, 3 > spectra;

			for ( unsigned cascade = 0; cascade < 3; ++cascade )
			{
				OceanWaves::buildInitialSpectrum(parameters, cascade, spectra[cascade]);
			}

			return spectra;
		}
	}

	TEST(OceanWaves, EachCascadeKeepsItsOwnBandOfWaveNumbers)
	{
		const OceanWaveParameters parameters;
		const auto spectra = initialSpectra(parameters);

		/* Cascade 0: 0 < k < 12π / 64; cascade 1: up to 12π / 8; cascade 2: beyond. */
		const double split1 = 12.0 * std::numbers::pi / 64.0;
		const double split2 = 12.0 * std::numbers::pi / 8.0;

		for ( unsigned cascade = 0; cascade < 3; ++cascade )
		{
			ASSERT_EQ(spectra[cascade].size(), N * N);
			size_t carried = 0;

			for ( uint32_t row = 0; row < N; ++row )
			{
				for ( uint32_t column = 0; column < N; ++column )
				{
					const auto value = spectra[cascade][row * N + column];

					if ( value == std::complex< float >{} )
					{
						continue;
					}

					++carried;
					const double k = waveNumber(row, column, parameters.cascadeSizes[cascade]);
					ASSERT_NE(row, N / 2) << "the Nyquist row stays empty";
					ASSERT_NE(column, N / 2) << "the Nyquist column stays empty";
					ASSERT_GT(k, 0.0);
					ASSERT_LT(k, cascade == 0 ? split1 : (cascade == 1 ? split2 : 1e30)) << cascade;
					ASSERT_GE(k, cascade == 0 ? 0.0 : (cascade == 1 ? split1 : split2)) << cascade;
				}
			}

			EXPECT_GT(carried, 1000U) << "cascade " << cascade << " carries waves";
		}

		std::vector< std::complex< float > > beyond;
		OceanWaves::buildInitialSpectrum(parameters, 3, beyond);
		EXPECT_EQ(beyond, std::vector< std::complex< float > >(N * N));

		/* The noise is seeded: the same seed repeats, another one differs. */
		std::vector< std::complex< float > > again;
		OceanWaves::buildInitialSpectrum(parameters, 1, again);
		EXPECT_EQ(again, spectra[1]);

		auto reseeded = parameters;
		reseeded.seed = 2;
		OceanWaves::buildInitialSpectrum(reseeded, 1, again);
		EXPECT_NE(again, spectra[1]);
	}

	TEST(OceanWaves, TheBandExtentIsTheLargestSignedIndexThatHoldsAWave)
	{
		/* The defaults: cascades 0 and 1 end below index 48 (6 · 512 / 64 and 6 · 64 / 8), cascade 2 runs to the Nyquist
		 * index, which stays empty. */
		const auto spectra = initialSpectra(OceanWaveParameters{});
		EXPECT_EQ(OceanWaves::bandExtent(spectra[0]), 47);
		EXPECT_EQ(OceanWaves::bandExtent(spectra[1]), 47);
		EXPECT_EQ(OceanWaves::bandExtent(spectra[2]), 127);

		struct Case
		{
			const char * name;
			uint32_t row;
			uint32_t column;
			size_t size;
			int extent;
		};

		/* One wave placed by hand: rows and columns count alike, negative indices by their magnitude. */
		const std::vector< Case > cases{
			{"nothing", 0, 0, N * N, -1},
			{"the mean level", 0, 0, N * N, 0},
			{"a low positive column", 0, 3, N * N, 3},
			{"a negative row", 200, 3, N * N, 56},
			{"the last negative column", 1, 255, N * N, 1},
			{"the Nyquist row", 128, 0, N * N, 128},
			{"a spectrum of the wrong size", 0, 5, N * N - 1, -1},
		};

		for ( const auto & testCase : cases )
		{
			std::vector< std::complex< float > > spectrum(testCase.size);

			if ( testCase.extent >= 0 || testCase.size != N * N )
			{
				spectrum[testCase.row * N + testCase.column] = {0.0F, 1e-30F};
			}

			EXPECT_EQ(OceanWaves::bandExtent(spectrum), testCase.extent) << testCase.name;
		}
	}

	TEST(OceanWaves, TheRowPassDispatchesTheGroupsOfFourRowsThatHoldTheBand)
	{
		struct Case
		{
			int extent;
			uint32_t groups;
		};

		/* Rows 0 to the extent and the extent's negative rows, in groups of 4 rows; the Nyquist row rides along. */
		const std::vector< Case > cases{{-1, 0}, {0, 1}, {3, 2}, {4, 3}, {6, 4}, {47, 24}, {48, 25}, {125, 64}, {127, 64}, {128, 64}};

		for ( const auto & testCase : cases )
		{
			EXPECT_EQ(OceanWaves::rowGroupsInBand(testCase.extent), testCase.groups) << "extent " << testCase.extent;
		}
	}

	TEST(OceanWaves, TheSignificantHeightMatchesTheFetchLimitedJONSWAPSea)
	{
		struct Case
		{
			float windSpeed;
			float fetch;
		};

		for ( const auto & [windSpeed, fetch] : {Case{10.0F, 100000.0F}, Case{14.0F, 60000.0F}} )
		{
			SCOPED_TRACE(testing::Message() << windSpeed << " m/s over " << fetch << " m");
			OceanWaveParameters parameters;
			parameters.windSpeed = windSpeed;
			parameters.fetch = fetch;
			const double g = parameters.gravity;

			/* The sea the constants describe: 4 √m0 of the one-dimensional JONSWAP spectrum, integrated numerically. */
			const double alpha = 0.076 * std::pow(windSpeed * windSpeed / (fetch * g), 0.22);
			const double peak = 22.0 * std::cbrt(g * g / (windSpeed * fetch));
			double moment = 0.0;

			for ( double omega = 0.02; omega < 60.0; omega += 1e-3 )
			{
				const double sigma = omega <= peak ? 0.07 : 0.09;
				const double r = std::exp(-(omega - peak) * (omega - peak) / (2.0 * sigma * sigma * peak * peak));
				moment += alpha * g * g / std::pow(omega, 5.0) * std::exp(-1.25 * std::pow(peak / omega, 4.0)) * std::pow(3.3, r) * 1e-3;
			}

			const double spectral = 4.0 * std::sqrt(moment);

			/* That sea is the fetch-limited one of the growth law Hs = 0.0016 · U · √(F / g) (1.6 m for the defaults). */
			const double law = 0.0016 * windSpeed * std::sqrt(fetch / g);
			EXPECT_NEAR(spectral, law, 0.35 * law);

			/* The three cascades realise it: their bands are disjoint, so their variances (Σ |h(k, t)|², by Parseval) add. */
			const auto spectra = initialSpectra(parameters);
			double variance = 0.0;

			for ( unsigned cascade = 0; cascade < 3; ++cascade )
			{
				variance += energy(OceanWaves::heightSpectrumAt(spectra[cascade], parameters.cascadeSizes[cascade], parameters.gravity, 12.5));
			}

			EXPECT_NEAR(4.0 * std::sqrt(variance), spectral, 0.1 * spectral);
		}
	}

	TEST(OceanWaves, TheFieldRepeatsEveryHourSoTheWrappedTimeDoesNotJump)
	{
		const OceanWaveParameters parameters;
		const auto spectra = initialSpectra(parameters);

		for ( const double k : {0.0123, 0.5, 3.7, 200.0} )
		{
			const double omega = OceanWaves::angularFrequency(k, 9.81);
			EXPECT_NEAR(std::remainder(omega * OceanWaves::RepeatPeriod, 2.0 * std::numbers::pi), 0.0, 1e-6) << k;
			EXPECT_NEAR(omega, std::sqrt(9.81 * k), std::numbers::pi / OceanWaves::RepeatPeriod + 1e-12) << "at most half a step away";
		}

		EXPECT_EQ(OceanWaves::angularFrequency(0.0, 9.81), 0.0);
		EXPECT_GT(OceanWaves::angularFrequency(1e-9, 9.81), 0.0) << "a wave never stands still";

		/* The simulation time wraps at 3600 s: 3599.9 s, then 0.1 s must look like 0.2 s of motion, as 10.0 to 10.2 s does. */
		for ( unsigned cascade = 0; cascade < 3; ++cascade )
		{
			const auto at = [&] (double time) { return OceanWaves::heightSpectrumAt(spectra[cascade], parameters.cascadeSizes[cascade], parameters.gravity, time); };
			const double acrossTheWrap = difference(at(3599.9), at(std::fmod(3600.1, OceanWaves::RepeatPeriod)));
			const double ordinary = difference(at(10.0), at(10.2));

			EXPECT_LE(acrossTheWrap, 1.2 * ordinary) << cascade;
			EXPECT_LT(difference(at(3600.1), at(0.1)), 1e-9 * energy(at(0.1))) << "the field itself repeats: " << cascade;
		}

		/* With the plain dispersion the wrap would be a jump: the check above has teeth. */
		const auto plainAt = [&] (double time) {
			std::vector< std::complex< double > > field(N * N);

			for ( uint32_t row = 0; row < N; ++row )
			{
				for ( uint32_t column = 0; column < N; ++column )
				{
					const double phase = std::sqrt(9.81 * waveNumber(row, column, 512.0F)) * time;
					const std::complex< double > turn{std::cos(phase), std::sin(phase)};
					const auto mirror = std::conj(std::complex< double >{spectra[0][((N - row) % N) * N + (N - column) % N]});
					field[row * N + column] = std::complex< double >{spectra[0][row * N + column]} * turn + mirror * std::conj(turn);
				}
			}

			return field;
		};
		EXPECT_GT(difference(plainAt(3599.9), plainAt(0.1)), 5.0 * difference(plainAt(10.0), plainAt(10.2)));
	}

	TEST(OceanWaves, OnlyCascadesWithLongEnoughWavesCarryFoam)
	{
		struct Case
		{
			float minimum;
			std::array< float, 4 > cascades;
		};

		/* The longest waves: 512 m for cascade 0, 64 / 6 m for cascade 1, 8 / 6 m for cascade 2. */
		for ( const auto & [minimum, cascades] : {
			Case{2.0F, {1.0F, 1.0F, 0.0F, 0.0F}}, Case{1.0F, {1.0F, 1.0F, 1.0F, 0.0F}}, Case{11.0F, {1.0F, 0.0F, 0.0F, 0.0F}}, Case{600.0F, {0.0F, 0.0F, 0.0F, 0.0F}}
		} )
		{
			OceanWaveParameters parameters;
			parameters.whitecapMinWavelength = minimum;
			EXPECT_EQ(OceanWaves::whitecapCascades(parameters), cascades) << minimum;
		}
	}
}
