#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

namespace Ovl::Graphics
{
	/** @brief The sea state of the FFT wave simulation: three cascades, the wind, gravity and the whitecaps. */
	struct OceanWaveParameters
	{
		/** @brief Side in metres of the patch of cascade 0, 1, 2 (largest first). */
		float cascadeSizes[3]{512.0F, 64.0F, 8.0F};
		/** @brief Wind speed, m/s; the spectrum uses at least 0.1. */
		float windSpeed{10.0F};
		/** @brief Wind direction in radians, measured like atan2(k.y, k.x). */
		float windDirection{0.0F};
		/** @brief Fetch length in metres; the spectrum uses at least 1. */
		float fetch{100000.0F};
		float gravity{9.81F};
		/** @brief Scale of the horizontal displacement and of its derivatives. */
		float choppiness{1.0F};
		uint32_t seed{1};
		/** @brief Jacobian value under which foam is born. */
		float whitecapThreshold{0.78F};
		/** @brief Gain of foam birth per unit of Jacobian below the threshold. */
		float whitecapSharpness{10.0F};
		/** @brief Time constant of the foam's decay, seconds. */
		float whitecapLifetime{2.5F};
		/** @brief A cascade carries foam only if its longest waves are at least this long, metres. */
		float whitecapMinWavelength{2.0F};
	};

	static_assert(sizeof(OceanWaveParameters) == 52);

	/**
	 * @brief The FFT wave simulation of three 256 × 256 cascades. This side holds what the GPU update and its CPU
	 * reference share: the initial spectrum, the wave dispersion and the per-cascade foam switches. Static and pure;
	 * any thread.
	 */
	class OceanWaves final
	{
		public:

			static constexpr auto TracerTag{"OceanWaves"};

			/** @brief Texels per side of a cascade. */
			static constexpr uint32_t Resolution{256};

			/** @brief The period, seconds, after which the whole field repeats: every wave frequency is a multiple of 2π over it. */
			static constexpr double RepeatPeriod{3600.0};

			/**
			 * @brief The initial amplitudes h0(k) of one cascade (JONSWAP spectrum, directional spreading, seeded Gaussian
			 * noise), row-major with rows along ky and columns along kx in the FFT's order; 65536 entries, all zero for a
			 * cascade above 2. Each cascade keeps only its band of wave numbers.
			 */
			static void buildInitialSpectrum (const OceanWaveParameters & parameters, unsigned cascade, std::vector< std::complex< float > > & out);

			/**
			 * @brief The angular frequency of a deep-water wave of wave number k, sqrt(g · k), moved to the nearest multiple of
			 * 2π / RepeatPeriod, so that the field at time t and at t + RepeatPeriod is the same and the simulation time can
			 * wrap at RepeatPeriod without a jump. Never 0 for k > 0.
			 */
			[[nodiscard]]
			static double angularFrequency (double waveNumber, double gravity) noexcept;

			/**
			 * @brief The height spectrum at a time: h(k, t) = h0(k) e^{iωt} + conj(h0(-k)) e^{-iωt}, with ω of angularFrequency();
			 * its unnormalised inverse transform is the height field. From a spectrum of 65536 entries; empty otherwise.
			 */
			[[nodiscard]]
			static std::vector< std::complex< double > > heightSpectrumAt (const std::vector< std::complex< float > > & initial, float cascadeSize, float gravity, double time);

			/** @brief Which cascades carry foam: those whose longest waves (the patch for cascade 0, a sixth of it above) reach the minimum wavelength. */
			[[nodiscard]]
			static std::array< float, 4 > whitecapCascades (const OceanWaveParameters & parameters) noexcept;
	};
}
