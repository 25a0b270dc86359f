#pragma once

#include <cstdint>
#include <string_view>

#include "Base/WaveFactory/Wave.hpp"

namespace Ovl::Base
{
	class ThreadPool;
}

namespace Ovl::Resources
{
	class ResourceTrait;
}

namespace Ovl::Audio
{
	/**
	 * @brief Opens the load of an audio resource (sounds, music). Without an audio system the load ends Loaded at once
	 * with no data, so that whoever waits on it goes on.
	 * @return Whether to read the data; when false, result holds what the load answers. The loading thread.
	 */
	bool beginAudioResourceLoad (Resources::ResourceTrait & resource, bool & result);

	/** @brief How a decoded wave is made playable, and under which names its conversions are traced. */
	struct WaveConformance
	{
		/** @brief The playback frequency (Hz) the wave is resampled to. */
		uint32_t frequency{0};
		/** @brief Whether a wave of several channels is mixed down to mono. */
		bool mixDown{false};
		/** @brief The trace tag of the resource class. */
		const char * tag{""};
		/** @brief The kind of resource in the warnings, capitalised ("Sound", "Music"); never empty. */
		std::string_view kind;
		/** @brief The resource name. */
		std::string_view name;
		/** @brief The pool a long wave is resampled on, or null for the loading thread alone. */
		Base::ThreadPool * pool{nullptr};
	};

	/**
	 * @brief Mixes the wave down (when asked) and resamples it to the frequency, as needed, with a Warning for each
	 * conversion (unless the resource system's quiet-conversion switch is set).
	 * @return False after an Error when a conversion fails; the wave then holds what it held. The loading thread.
	 */
	bool conformWave (Base::WaveFactory::Wave< int16_t > & wave, const WaveConformance & conformance);
}
