/*
 * Tests the low-pass, high-pass and band-pass filters both as objects with bounded gains and as
 * audible effects. The fixture opens a loopback device for each test, and its level helper renders
 * a sine twice, with and without the filter, so the results are relative decibels. The gain test
 * instead drives every accessor pair through one table of type-erased rows. The last two tests
 * cover a filter made with no audio system, and one made while the EFX flag is off.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "Audio/AudioTesting.hpp"
#include "Audio/Filters/BandPass.hpp"
#include "Audio/Filters/HighPass.hpp"
#include "Audio/Filters/LowPass.hpp"
#include "Audio/Utility.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Tests
{
	namespace
	{
		using Base::Severity;
		using namespace AudioTesting;
		namespace Filters = Audio::Filters;

		constexpr auto GainWarning{"Gain must be between 0 and 1."};

		class FiltersTest : public testing::Test
		{
			protected:

				void
				SetUp () override
				{
					// A fatal failure here makes GoogleTest skip the test body, so no test runs
					// without a device.
					ASSERT_TRUE(m_loopback.ready());
					// OpenAL holds an error until it is read; one left from the set-up would be
					// blamed on the test.
					Audio::alFlushErrors();
				}

				/**
				 * @brief The level (dB) of a looping sine of this frequency through the filter on the source's direct
				 * path, against the same sine without it, once the first 1024 frames have settled.
				 */
				[[nodiscard]]
				double
				directLevel (double hertz, const Filters::Abstract * filter) const
				{
					/* 0.1 s holds whole periods of every frequency used here. */
					RawBuffer buffer{sine(hertz, 0.1)};

					// Each call makes its own source, so both renders start at the first sample
					// and differ only by the direct filter. The buffer is declared outside because
					// it must outlive the sources that play it.
					const auto play = [&] (ALint filterName) {
						RawSource source;
						::alSourcei(source.identifier(), AL_SOURCE_RELATIVE, AL_TRUE);
						::alSourcei(source.identifier(), AL_LOOPING, AL_TRUE);
						::alSourcei(source.identifier(), AL_DIRECT_FILTER, filterName);
						::alSourcei(source.identifier(), AL_BUFFER, static_cast< ALint >(buffer.name()));
						::alSourcePlay(source.identifier());
						// 9,216 frames are rendered but only frames 1,024 to 9,215 are measured.
						const auto output = m_loopback.render(1024 + 8192);

						return rms(output, 1024, output.frameCount(), 0);
					};

					const double open = play(AL_FILTER_NULL);
					// OpenAL copies the filter's parameters when it is attached, so a filter must
					// be fully set before this helper is called. A null pointer repeats the open
					// render, which gives a ratio of 1, or 0 dB.
					const double filtered = play(filter != nullptr ? static_cast< ALint >(filter->identifier()) : AL_FILTER_NULL);

					return decibels(filtered / open);
				}

				// Outlives the filters declared in a test body, which are destroyed while the
				// device is still open.
				LoopbackDevice m_loopback;
		};

		struct GainRow
		{
			const char * className;
			std::function< std::shared_ptr< Filters::Abstract > () > make;
			std::function< void (Filters::Abstract &, float) > set;
			std::function< float (const Filters::Abstract &) > get;
		};

		// Both pointers must name the same class, which is deduced from them, and both must be
		// noexcept to match. The unchecked downcasts hold only for objects built by the same row's
		// maker.
		template< typename filter_t >
		GainRow
		gainRow (void (filter_t::*setter)(float) noexcept, float (filter_t::*getter)() const noexcept)
		{
			return {
				filter_t::ClassId,
				[] { return std::make_shared< filter_t >(); },
				[setter] (Filters::Abstract & filter, float value) { (static_cast< filter_t & >(filter).*setter)(value); },
				[getter] (const Filters::Abstract & filter) { return (static_cast< const filter_t & >(filter).*getter)(); }
			};
		}

		TEST_F(FiltersTest, GainsAcceptZeroAndOneAndRefuseWhatLiesOutside)
		{
			const GainRow rows[]{
				gainRow(&Filters::LowPass::setGain, &Filters::LowPass::gain),
				gainRow(&Filters::LowPass::setGainHF, &Filters::LowPass::gainHF),
				gainRow(&Filters::HighPass::setGain, &Filters::HighPass::gain),
				gainRow(&Filters::HighPass::setGainLF, &Filters::HighPass::gainLF),
				gainRow(&Filters::BandPass::setGain, &Filters::BandPass::gain),
				gainRow(&Filters::BandPass::setGainLF, &Filters::BandPass::gainLF),
				gainRow(&Filters::BandPass::setGainHF, &Filters::BandPass::gainHF),
			};

			for ( const auto & row : rows )
			{
				SCOPED_TRACE(row.className);
				const auto filter = row.make();
				// A filter that was not created reads its gain as 0, which would make the checks
				// below meaningless.
				ASSERT_TRUE(filter->isCreated());

				row.set(*filter, 0.0F);
				EXPECT_EQ(row.get(*filter), 0.0F);
				row.set(*filter, 1.0F);
				EXPECT_EQ(row.get(*filter), 1.0F);
				// Neither a limit nor the reset value: a refused gain that was clamped or reset
				// instead of ignored would show up as 0 or 1.
				row.set(*filter, 0.25F);

				// NaN compares false with everything, so a test for "below 0 or above 1" alone
				// would let it through.
				for ( const float value : {-0.01F, 1.01F, std::numeric_limits< float >::quiet_NaN()} )
				{
					TraceCapture capture;
					row.set(*filter, value);

					EXPECT_EQ(capture.count(Severity::Warning, row.className, GainWarning), 1U) << value;
					EXPECT_EQ(row.get(*filter), 0.25F);
				}

				filter->resetProperties();
				EXPECT_EQ(row.get(*filter), 1.0F);
			}

			// Refused values must not have reached OpenAL and left an error there.
			EXPECT_FALSE(Audio::alGetErrors("filter gains", __FILE__, __LINE__));
		}

		TEST_F(FiltersTest, ALowPassWithoutHighFrequenciesCuts8kHzAndPasses200Hz)
		{
			Filters::LowPass lowPass;
			lowPass.setGainHF(0.0F);

			const double high = this->directLevel(8000.0, &lowPass);
			const double low = this->directLevel(200.0, &lowPass);

			// -40 dB is a hundredth of the open amplitude, -6 dB about half of it.
			EXPECT_LT(high, -40.0);
			EXPECT_GT(low, -6.0);
			RecordProperty("LowPass8kHzdB", std::to_string(high));
			RecordProperty("LowPass200HzdB", std::to_string(low));
		}

		TEST_F(FiltersTest, AHighPassWithoutLowFrequenciesCutsTheLowEndAndPasses8kHz)
		{
			Filters::HighPass highPass;
			highPass.setGainLF(0.0F);

			const double low = this->directLevel(50.0, &highPass);
			const double high = this->directLevel(8000.0, &highPass);

			EXPECT_LT(low, -30.0);
			EXPECT_GT(high, -6.0);
			RecordProperty("HighPass50HzdB", std::to_string(low));
			RecordProperty("HighPass8kHzdB", std::to_string(high));
		}

		TEST_F(FiltersTest, ABandPassWithoutBothEndsCutsThemAndTheGainScalesAll)
		{
			Filters::BandPass bandPass;
			bandPass.setGainLF(0.0F);
			bandPass.setGainHF(0.0F);

			EXPECT_LT(this->directLevel(50.0, &bandPass), -30.0);
			EXPECT_LT(this->directLevel(12000.0, &bandPass), -30.0);

			// A new filter, so that only the overall gain differs from the defaults: 0.5 is about
			// -6.02 dB.
			Filters::BandPass half;
			half.setGain(0.5F);
			EXPECT_NEAR(this->directLevel(1000.0, &half), decibels(0.5), 0.2);
		}

		// Uses no fixture, since that would open a device.
		TEST(FiltersWithoutAudioTest, HaveNoNameAndSayNothing)
		{
			ASSERT_FALSE(Audio::Manager::isAudioSystemAvailable());
			TraceCapture capture;

			Filters::LowPass lowPass;

			EXPECT_EQ(lowPass.identifier(), 0U);
			EXPECT_FALSE(lowPass.isCreated());
			EXPECT_TRUE(capture.entries().empty());
		}

		TEST_F(FiltersTest, WithoutEFXAFilterWarnsAtCreationThenStaysSilent)
		{
			Audio::OpenAL::g_isEFXAvailable = false;
			TraceCapture capture;

			Filters::BandPass bandPass;
			// Out of range on purpose: a created filter would warn about it, but here the creation
			// warning must stay the only entry.
			bandPass.setGain(5.0F);
			bandPass.resetProperties();
			const float gain = bandPass.gain();

			// The flag is global to the process, so it is restored before the checks; the gain was
			// read while it was still off.
			Audio::OpenAL::g_isEFXAvailable = true;

			EXPECT_EQ(capture.count(Severity::Warning, "AbstractFilter", "OpenAL EFX is not supported !"), 1U);
			EXPECT_EQ(capture.entries().size(), 1U);
			EXPECT_EQ(bandPass.identifier(), 0U);
			EXPECT_EQ(gain, 0.0F);
		}
	}
}
