/*
 * Holds the two steps shared by audio resources: opening a load, which may end at once, and
 * bringing decoded samples to the playback format. Conversions run in a separate processor, and
 * the wave is written only at the end.
 */
#include "ResourceLoading.hpp"

#include <cctype>

#include "Audio/Manager.hpp"
#include "Base/WaveFactory/Processor.hpp"
#include "Resources/ResourceTrait.hpp"
#include "Tracer.hpp"

namespace Ovl::Audio
{
	bool
	beginAudioResourceLoad (Resources::ResourceTrait & resource, bool & result)
	{
		if ( !resource.initializeEnqueuing(false) )
		{
			result = false;

			return false;
		}

		/* Silent: nothing to read, but the load ends so that its waiters go on. */
		if ( !Manager::isAudioSystemAvailable() )
		{
			result = resource.setLoadSuccess(true);

			return false;
		}

		return true;
	}

	bool
	conformWave (Base::WaveFactory::Wave< int16_t > & wave, const WaveConformance & conformance)
	{
		// A mono wave needs no mix down even when asked. For a 48000 Hz target, mono at 48000 Hz
		// returns at once, while stereo at 44100 Hz goes through both conversions.
		const bool mixDown = conformance.mixDown && wave.channelCount() > 1;

		if ( !mixDown && wave.frequency() == conformance.frequency )
		{
			return true;
		}

		const bool quiet = Resources::ResourceTrait::s_quietConversion.load();
		Base::WaveFactory::Processor processor;

		if ( !processor.fromWave(wave) )
		{
			TraceError{conformance.tag} << "Unable to copy the fixed wave format !";

			return false;
		}

		// Done before resampling, which then has a single channel to work on.
		if ( mixDown )
		{
			if ( !quiet )
			{
				// Lowers the first letter for use inside the sentence: "Sound" becomes "sound".
				// The cast to unsigned char is needed because std::tolower() is undefined for
				// negative values.
				TraceWarning{conformance.tag} << "The " << static_cast< char >(std::tolower(static_cast< unsigned char >(conformance.kind.front()))) << conformance.kind.substr(1) << " '" << conformance.name << "' is multichannel ! Performing a mix down ...";
			}

			if ( !processor.mixDown() )
			{
				TraceError{conformance.tag} << "Mix down failed !";

				return false;
			}
		}

		// The wave still has its source frequency here, as only the processor's copy has changed.
		if ( wave.frequency() != conformance.frequency )
		{
			if ( !quiet )
			{
				TraceWarning{conformance.tag} << conformance.kind << " '" << conformance.name << "' frequency mismatch the system ! Resampling the wave from " << wave.frequency() << "Hz to " << conformance.frequency << "Hz ...";
			}

			if ( !processor.resample(conformance.frequency, {}, {}, conformance.pool) )
			{
				TraceError{conformance.tag} << "Unable to resample the wave to " << conformance.frequency << "Hz !";

				return false;
			}
		}

		// A conversion that yields no samples counts as a failure.
		if ( !processor.toWave(wave) || wave.sampleCount() == 0 )
		{
			TraceError{conformance.tag} << "Unable to copy the fixed wave format !";

			return false;
		}

		return true;
	}
}
