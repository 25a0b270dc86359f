#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "Graphics/OceanWaves.hpp"
#include "Graphics/Renderer.hpp"
#include "Support/ImageReadback.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/Queue.hpp"

/* The wave simulation on the device: its outputs against CPU transforms of the same spectra, the energy of each
 * cascade against Parseval, the sea state against JONSWAP, and the field across the hour it repeats over. */

namespace Ovl::Graphics
{
	namespace
	{
		constexpr size_t Cells{static_cast< size_t >(OceanWaves::Resolution) * OceanWaves::Resolution};

		/* ∫ S(ω) dω of the JONSWAP spectrum (α and ωp of the fetch law, γ = 3.3), midpoints over 0.05 to 40 rad/s. */
		double
		jonswapVariance (double wind, double fetch, double gravity)
		{
			const double alpha = 0.076 * std::pow(wind * wind / (fetch * gravity), 0.22);
			const double peak = 22.0 * std::cbrt(gravity * gravity / (wind * fetch));
			constexpr double Step{1e-4};
			double sum = 0.0;

			for ( double omega = 0.05 + Step / 2.0; omega < 40.0; omega += Step )
			{
				const double sigma = omega <= peak ? 0.07 : 0.09;
				const double r = std::exp(-std::pow(omega - peak, 2.0) / (2.0 * sigma * sigma * peak * peak));
				sum += alpha * gravity * gravity / std::pow(omega, 5.0) * std::exp(-1.25 * std::pow(peak / omega, 4.0)) * std::pow(3.3, r) * Step;
			}

			return sum;
		}

		class OceanWavesGPUTest : public Tests::Offscreen::RendererTest
		{
			protected:

				OceanWavesGPUTest () noexcept : RendererTest{16, 16} { }

				void
				SetUp () override
				{
					RendererTest::SetUp();

					if ( !this->HasFatalFailure() )
					{
						m_waves = std::make_unique< OceanWaves >(this->renderer().device(), this->renderer().shaderManager());
					}
				}

				void
				TearDown () override
				{
					m_waves.reset();
					RendererTest::TearDown();
				}

				/* One update at a time, submitted and waited for; the displacement and slopes read back. */
				void
				updateAt (float time, float deltaTime, std::vector< float > & displacement, std::vector< float > & slopes)
				{
					const Vulkan::CommandBuffer commandBuffer{m_pool};
					ASSERT_TRUE(commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));
					m_waves->recordUpdate(commandBuffer, time, deltaTime);
					ASSERT_TRUE(commandBuffer.end());
					ASSERT_TRUE(this->renderer().graphicsQueue()->submit(commandBuffer.handle()));
					ASSERT_TRUE(this->renderer().graphicsQueue()->waitIdle());
					ASSERT_TRUE(m_waves->readback(displacement, slopes));
				}

				/* The four half-float channels of an output, every layer, as floats. */
				std::vector< float >
				readOutput (OceanWaves::Output output)
				{
					std::vector< float > values;
					const auto & image = *m_waves->image(output);

					for ( uint32_t layer = 0; layer < OceanWaves::CascadeCount; ++layer )
					{
						const auto bytes = Tests::readImageLevel(m_pool, *this->renderer().graphicsQueue(), image, VK_IMAGE_LAYOUT_GENERAL, 0, layer);
						std::vector< uint16_t > halves(bytes.size() / 2);
						std::memcpy(halves.data(), bytes.data(), bytes.size());

						for ( const auto half : halves )
						{
							values.push_back(Tests::halfToFloat(half));
						}
					}

					return values;
				}

				/* The root mean square of the difference of the heights of two updates, over the three cascades. */
				static double
				heightChange (const std::vector< float > & a, const std::vector< float > & b)
				{
					double sum = 0.0;

					for ( size_t cell = 0; cell < Cells * OceanWaves::CascadeCount; ++cell )
					{
						const double difference = a[cell * 4 + 1] - b[cell * 4 + 1];
						sum += difference * difference;
					}

					return std::sqrt(sum / static_cast< double >(Cells * OceanWaves::CascadeCount));
				}

				std::unique_ptr< OceanWaves > m_waves;
		};
	}

	TEST_F(OceanWavesGPUTest, TheSelfTestAgreesWithTheCPUTransformsAndTheCascadesHoldTheJONSWAPVariance)
	{
		const OceanWaveParameters parameters;
		ASSERT_TRUE(m_waves->create(parameters));
		EXPECT_TRUE(m_waves->isCreated());

		std::string report;
		EXPECT_TRUE(m_waves->selfTest(10.0F, report)) << report;
		EXPECT_NE(report.find("dDz/dz err "), std::string::npos) << report;
		EXPECT_NE(report.find("J cascade 2: min "), std::string::npos) << report;

		/* Parseval: the unnormalised inverse transform's mean square is Σ |h(k, t)|². */
		std::vector< float > displacement;
		std::vector< float > slopes;
		this->updateAt(10.0F, 0.0F, displacement, slopes);
		ASSERT_EQ(displacement.size(), Cells * 3 * 4);

		double total = 0.0;

		for ( unsigned cascade = 0; cascade < OceanWaves::CascadeCount; ++cascade )
		{
			std::vector< std::complex< float > > initial;
			OceanWaves::buildInitialSpectrum(parameters, cascade, initial);
			double energy = 0.0;

			for ( const auto & value : OceanWaves::heightSpectrumAt(initial, parameters.cascadeSizes[cascade], parameters.gravity, 10.0) )
			{
				energy += std::norm(value);
			}

			double sum = 0.0;

			for ( size_t cell = 0; cell < Cells; ++cell )
			{
				const double height = displacement[(cascade * Cells + cell) * 4 + 1];
				sum += height * height;
			}

			const double rms = std::sqrt(sum / static_cast< double >(Cells));
			EXPECT_NEAR(rms, std::sqrt(energy), 0.005 * std::sqrt(energy)) << "cascade " << cascade;
			total += sum / static_cast< double >(Cells);
		}

		/* The cascades hold disjoint bands: their variances add up to the JONSWAP spectrum's m0 = ∫ S(ω) dω (the
		 * directional spreading integrates to 1, and the patches miss only waves whose S is nil), integrated here. */
		EXPECT_NEAR(4.0 * std::sqrt(total), 4.0 * std::sqrt(jonswapVariance(10.0, 100000.0, 9.81)), 0.1 * 4.0 * std::sqrt(jonswapVariance(10.0, 100000.0, 9.81)));
		EXPECT_EQ(OceanWaves::whitecapCascades(parameters), (std::array< float, 4 >{1.0F, 1.0F, 0.0F, 0.0F}));
	}

	TEST_F(OceanWavesGPUTest, TheRowsAndColumnsPastACascadesBandAreLeftOutWithoutChangingTheField)
	{
		struct Case
		{
			const char * name;
			float cascadeSizes[3];
		};

		/* Bands that end inside a work group's pair of rows (extent 6: rows 6 and 7 share one), that cover every row of
		 * the first cascade, and that leave the second one empty. */
		const std::vector< Case > cases{
			{"a narrow first band", {64.0F, 60.0F, 8.0F}},
			{"a first band over every row", {2000.0F, 64.0F, 8.0F}},
			{"an empty second band", {64.0F, 8.0F, 8.0F}},
		};

		for ( const auto & testCase : cases )
		{
			OceanWaveParameters parameters;
			std::copy_n(testCase.cascadeSizes, 3, parameters.cascadeSizes);
			ASSERT_TRUE(m_waves->create(parameters)) << testCase.name;

			std::string report;
			EXPECT_TRUE(m_waves->selfTest(37.25F, report)) << testCase.name << ": " << report;
		}

		std::vector< std::complex< float > > spectrum;
		OceanWaveParameters narrow;
		std::copy_n(cases[0].cascadeSizes, 3, narrow.cascadeSizes);
		OceanWaves::buildInitialSpectrum(narrow, 0, spectrum);
		EXPECT_EQ(OceanWaves::bandExtent(spectrum), 6);

		OceanWaveParameters wide;
		std::copy_n(cases[1].cascadeSizes, 3, wide.cascadeSizes);
		OceanWaves::buildInitialSpectrum(wide, 0, spectrum);
		EXPECT_EQ(OceanWaves::bandExtent(spectrum), 127);

		OceanWaveParameters empty;
		std::copy_n(cases[2].cascadeSizes, 3, empty.cascadeSizes);
		OceanWaves::buildInitialSpectrum(empty, 1, spectrum);
		EXPECT_EQ(OceanWaves::bandExtent(spectrum), -1);
	}

	TEST_F(OceanWavesGPUTest, TheFieldAndItsPreviousDisplacementRunOnAcrossTheHour)
	{
		ASSERT_TRUE(m_waves->create(OceanWaveParameters{}));

		std::vector< float > before;
		std::vector< float > after;
		std::vector< float > slopes;

		/* The first update is its own previous displacement. */
		this->updateAt(3599.9F, 0.0F, before, slopes);
		EXPECT_EQ(this->readOutput(OceanWaves::Output::PreviousDisplacement), before);

		/* Across the hour: the previous displacement is the last field, and the change is an ordinary 0.2 s one. */
		this->updateAt(3600.1F, 0.2F, after, slopes);
		EXPECT_EQ(this->readOutput(OceanWaves::Output::PreviousDisplacement), before);
		const double acrossTheHour = heightChange(before, after);

		this->updateAt(10.0F, 0.2F, before, slopes);
		this->updateAt(10.2F, 0.2F, after, slopes);
		const double ordinary = heightChange(before, after);

		EXPECT_GT(ordinary, 0.0);
		EXPECT_LE(acrossTheHour, 1.1 * ordinary) << "across the hour " << acrossTheHour << " m, ordinary " << ordinary << " m";

		/* A whole period later, the same field. */
		this->updateAt(1234.5F, 0.0F, before, slopes);
		this->updateAt(1234.5F + 3600.0F, 0.0F, after, slopes);
		EXPECT_LT(heightChange(before, after), 0.01 * ordinary);
	}

	TEST_F(OceanWavesGPUTest, FoldingCrestsHoldTheirFoamAndQuietOnesLetItFadeWithTheLifetime)
	{
		/* A threshold of 2 is above every Jacobian of this sea: full foam wherever a cascade carries it. */
		OceanWaveParameters parameters;
		parameters.whitecapThreshold = 2.0F;
		parameters.whitecapSharpness = 10.0F;
		ASSERT_TRUE(m_waves->create(parameters));

		std::vector< float > displacement;
		std::vector< float > slopes;
		this->updateAt(5.0F, 0.1F, displacement, slopes);

		const auto foam = this->readOutput(OceanWaves::Output::Foam);
		const size_t channels = foam.size() / (Cells * OceanWaves::CascadeCount);
		ASSERT_TRUE(channels == 1 || channels == 4) << foam.size();
		EXPECT_EQ(channels == 1, m_waves->foamFormat() == "r16f");

		for ( unsigned cascade = 0; cascade < OceanWaves::CascadeCount; ++cascade )
		{
			size_t wrong = 0;

			for ( size_t cell = 0; cell < Cells; ++cell )
			{
				/* Cascade 2's longest waves (8 m / 6) are shorter than the 2 m minimum: no foam there. */
				const size_t at = (cascade * Cells + cell) * channels;
				const double jacobian = (1.0 + slopes[(cascade * Cells + cell) * 4 + 2]) * (1.0 + slopes[(cascade * Cells + cell) * 4 + 3]) - std::pow(displacement[(cascade * Cells + cell) * 4 + 3], 2.0);
				const double expected = cascade == 2 ? 0.0 : std::clamp((2.0 - jacobian) * 10.0, 0.0, 1.0);
				wrong += std::abs(foam[at] - expected) > 2e-3 ? 1 : 0;
			}

			EXPECT_EQ(wrong, 0U) << "cascade " << cascade;
		}

		/* Created again with a threshold only some crests pass: after 0.5 s, each texel keeps the larger of its faded
		 * foam and its new birth. */
		parameters.whitecapThreshold = 1.0F;
		parameters.whitecapLifetime = 2.5F;
		ASSERT_TRUE(m_waves->create(parameters));
		this->updateAt(5.0F, 0.0F, displacement, slopes);
		const auto born = this->readOutput(OceanWaves::Output::Foam);
		this->updateAt(5.5F, 0.5F, displacement, slopes);
		const auto later = this->readOutput(OceanWaves::Output::Foam);
		size_t wrong = 0;
		size_t faded = 0;

		for ( size_t cell = 0; cell < Cells * 2; ++cell )
		{
			const double jacobian = (1.0 + slopes[cell * 4 + 2]) * (1.0 + slopes[cell * 4 + 3]) - std::pow(displacement[cell * 4 + 3], 2.0);
			const double birth = std::clamp((1.0 - jacobian) * 10.0, 0.0, 1.0);
			const double left = born[cell * channels] * std::exp(-0.5 / 2.5);
			wrong += std::abs(later[cell * channels] - std::max(left, birth)) > 2e-3 ? 1 : 0;
			faded += left > birth + 0.01 ? 1 : 0;
		}

		EXPECT_EQ(wrong, 0U);
		EXPECT_GT(faded, 100U) << "the sea must have crests that stopped folding";
	}

	TEST_F(OceanWavesGPUTest, ACascadeCreatedAgainWithoutWhitecapsHoldsNoFoamFromBefore)
	{
		/* A threshold of 2 foams every texel of a cascade that carries whitecaps; a 1 m minimum lets cascade 2 (8 m / 6)
		 * carry them, the default 2 m does not. */
		OceanWaveParameters parameters;
		parameters.whitecapThreshold = 2.0F;
		parameters.whitecapMinWavelength = 1.0F;
		std::vector< float > displacement;
		std::vector< float > slopes;
		const auto foamedInCascade2 = [this] {
			const auto foam = this->readOutput(OceanWaves::Output::Foam);
			const size_t channels = foam.size() / (Cells * OceanWaves::CascadeCount);
			size_t foamed = 0;

			for ( size_t cell = 0; cell < Cells; ++cell )
			{
				foamed += foam[(2 * Cells + cell) * channels] != 0.0F ? 1 : 0;
			}

			return foamed;
		};

		ASSERT_TRUE(m_waves->create(parameters));
		this->updateAt(5.0F, 0.1F, displacement, slopes);
		ASSERT_GT(foamedInCascade2(), Cells / 2);

		parameters.whitecapMinWavelength = 2.0F;
		ASSERT_TRUE(m_waves->create(parameters));

		for ( const float time : {5.0F, 5.1F} )
		{
			this->updateAt(time, 0.1F, displacement, slopes);
			EXPECT_EQ(foamedInCascade2(), 0U) << "at " << time << " s";
		}
	}

	TEST_F(OceanWavesGPUTest, NothingRunsBeforeCreationOrAfterDestruction)
	{
		std::string report{"stale"};
		EXPECT_FALSE(m_waves->selfTest(1.0F, report));
		EXPECT_EQ(report, "The generator is not created.");

		std::vector< float > displacement;
		std::vector< float > slopes;
		EXPECT_FALSE(m_waves->readback(displacement, slopes));

		ASSERT_TRUE(m_waves->create(OceanWaveParameters{}));
		m_waves->destroy();
		EXPECT_FALSE(m_waves->isCreated());
		EXPECT_EQ(m_waves->image(OceanWaves::Output::Displacement), nullptr);
		EXPECT_FALSE(m_waves->selfTest(1.0F, report));
	}
}
