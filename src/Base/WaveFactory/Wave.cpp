/*
 * Converts waves between float and 16-bit samples, and checks a planned sound's size against
 * limits. Both conversions share one template that fills a separate buffer, then moves it into the
 * target. The size check stops at the first limit broken and logs it.
 */
#include "Wave.hpp"

#include <sstream>

namespace Ovl::Base::WaveFactory
{
	namespace
	{
		template< SampleElement from_t, SampleElement to_t >
		bool
		convert (const Wave< from_t > & source, Wave< to_t > & target)
		{
			if ( !source.isValid() )
			{
				target.clear();

				return false;
			}

			std::vector< to_t > samples;

			try
			{
				samples.resize(source.sampleCount());
			}
			catch ( const std::bad_alloc & )
			{
				Logging::log(Severity::Error, Wave< to_t >::ClassId, "dataConversion(), unable to allocate " + std::to_string(source.sampleCount()) + " samples !");
				target.clear();

				return false;
			}

			// Every sample passes through float: 0.5 scales to 16383.5 and is stored as 16384
			// under the default rounding mode.
			std::transform(source.data().begin(), source.data().end(), samples.begin(), [] (from_t sample) {
				return fromFloatSample< to_t >(toFloat(sample));
			});

			return target.initialize(std::move(samples), source.channelCount(), source.frequency());
		}
	}

	bool
	dataConversion (const Wave< float > & source, Wave< int16_t > & target)
	{
		return convert(source, target);
	}

	bool
	dataConversion (const Wave< int16_t > & source, Wave< float > & target)
	{
		return convert(source, target);
	}

	bool
	checkRenderSize (const char * tag, std::string_view operation, double seconds, size_t frameCount, uint8_t channelCount, const RenderLimits & limits)
	{
		const auto refuse = [&] (const std::string & reason) {
			std::ostringstream message;
			message << operation << ", " << reason << " !";
			Logging::log(Severity::Error, tag, message.str());

			return false;
		};

		// Negated so that a NaN duration, which fails every comparison, is refused too.
		if ( !(seconds <= limits.maximumDuration) )
		{
			std::ostringstream reason;
			reason << "the sound would last " << seconds << " s, beyond the limit of " << limits.maximumDuration << " s";

			return refuse(reason.str());
		}

		// Must precede the division by channelCount below.
		if ( channelCount == 0 || frameCount == 0 )
		{
			return refuse("the sound would hold no sample");
		}

		const auto ceiling = std::min(limits.maximumSampleCount, Wave< int16_t >::MaxSampleCount);

		// Dividing the ceiling avoids overflow in frameCount * channelCount; with 2^28 samples and
		// 6 channels, 44739242 frames pass and 44739243 are refused.
		if ( frameCount > ceiling / channelCount )
		{
			return refuse(std::to_string(frameCount) + " frames of " + std::to_string(channelCount) + " channels exceed the limit of " + std::to_string(ceiling) + " samples");
		}

		return true;
	}
}
