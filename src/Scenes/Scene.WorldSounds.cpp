/*
 * Plays one-shot sounds at world positions through a fixed array of voices, and drives the scene's
 * ambience. A sound passes its checks first, then takes a voice under m_worldSoundsMutex and
 * starts on it before the lock goes. Sources are requested from the audio manager as slots are
 * first needed and kept for later sounds until releaseWorldSounds() empties them. The ambience is
 * separate: it is created on first access and takes no part in that lock.
 */
#include "Scene.hpp"

#include <algorithm>
#include <cmath>

#include <AL/al.h>

#include "Audio/Ambience.hpp"
#include "Audio/Manager.hpp"
#include "Audio/SoundResource.hpp"
#include "Audio/SourceRequest.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		/** @brief A voice sounds while its source plays or is paused; a source whose state cannot be read counts as playing. */
		[[nodiscard]]
		bool
		isBusy (const Audio::SourceRequest & voice) noexcept
		{
			// The request is dereferenced here, so callers test that the voice is not empty first.
			const auto state = voice->getIntValue(AL_SOURCE_STATE, AL_PLAYING);

			return state == AL_PLAYING || state == AL_PAUSED;
		}
	}

	void
	Scene::playSoundAt (const Base::Math::Vector< 3, float > & position, const std::shared_ptr< Audio::SoundResource > & sound, float gain, float pitch) noexcept
	{
		if ( sound == nullptr )
		{
			TraceError{TracerTag} << "playSoundAt(), no sound given to the scene '" << this->name() << "' !";

			return;
		}

		if ( !std::isfinite(gain) || !std::isfinite(pitch) || !std::isfinite(position[0]) || !std::isfinite(position[1]) || !std::isfinite(position[2]) )
		{
			TraceError{TracerTag} << "playSoundAt(), a non-finite position, gain or pitch for '" << sound->name() << "' is refused.";

			return;
		}

		if ( !sound->isLoaded() )
		{
			TraceWarning{TracerTag} << "playSoundAt(), the sound '" << sound->name() << "' is not loaded yet (preload it): not played.";

			return;
		}

		const Base::MutexLock lock{m_worldSoundsMutex};

		auto * voice = this->acquireWorldSoundVoice();

		if ( voice == nullptr )
		{
			return;
		}

		// One dereference reaches the request, the second its source.
		auto & source = **voice;
		source.setPosition(position);
		// The sign of the gain is dropped: -0.5 plays at 0.5.
		source.setGain(std::abs(gain));
		source.setPitch(pitch);
		static_cast< void >(source.play(sound, Audio::PlayMode::Once));
	}

	// Takes no lock itself: playSoundAt() holds m_worldSoundsMutex across this call and the use of
	// the pointer, which aims into the voice array. A finished voice is preferred to an empty
	// slot, so a new source is requested only when none can be reused.
	Audio::SourceRequest *
	Scene::acquireWorldSoundVoice () noexcept
	{
		const auto idle = std::ranges::find_if(*m_worldSoundVoices, [] (const Audio::SourceRequest & voice) {
			return voice && !isBusy(voice);
		});

		if ( idle != m_worldSoundVoices->end() )
		{
			return &*idle;
		}

		const auto empty = std::ranges::find_if(*m_worldSoundVoices, [] (const Audio::SourceRequest & voice) {
			return !voice;
		});

		if ( empty != m_worldSoundVoices->end() )
		{
			*empty = m_audioManager.requestSource();

			// A refused request leaves the slot empty, so the next sound tries it again; this one
			// is dropped rather than stealing a voice.
			return *empty ? &*empty : nullptr;
		}

		/* Every voice sounds: the one taken over plays the new sound in place of its own. */
		auto & stolen = (*m_worldSoundVoices)[m_nextStolenVoice];
		// Steals go round the array: after the last index the next one is 0.
		m_nextStolenVoice = (m_nextStolenVoice + 1) % WorldSoundVoiceCount;

		return &stolen;
	}

	size_t
	Scene::activeWorldSoundCount () const noexcept
	{
		const Base::MutexLock lock{m_worldSoundsMutex};

		return static_cast< size_t >(std::ranges::count_if(*m_worldSoundVoices, [] (const Audio::SourceRequest & voice) {
			return voice && isBusy(voice);
		}));
	}

	void
	Scene::releaseWorldSounds (bool onlyFinished) noexcept
	{
		const Base::MutexLock lock{m_worldSoundsMutex};

		for ( auto & voice : *m_worldSoundVoices )
		{
			// With onlyFinished, playing and paused voices stay; without it every held source
			// goes, as when the scene is destroyed.
			if ( voice && (!onlyFinished || !isBusy(voice)) )
			{
				voice.reset();
			}
		}
	}

	Audio::Source *
	Scene::worldSoundSource (size_t voice) const noexcept
	{
		const Base::MutexLock lock{m_worldSoundsMutex};

		// Null for an index past the array as well as for an empty slot.
		return voice < m_worldSoundVoices->size() ? (*m_worldSoundVoices)[voice].get() : nullptr;
	}

	Audio::Ambience &
	Scene::ambience () noexcept
	{
		if ( m_ambience == nullptr )
		{
			m_ambience = std::make_unique< Audio::Ambience >(m_audioManager);
		}

		return *m_ambience;
	}

	bool
	Scene::loadAmbience (Resources::Manager & resources, const std::filesystem::path & filepath)
	{
		return this->ambience().loadSoundSet(resources, filepath);
	}

	void
	Scene::startAmbience () const noexcept
	{
		// Starting does not create the ambience: before ambience() or loadAmbience() has been
		// called, this does nothing.
		if ( m_ambience != nullptr )
		{
			m_ambience->start();
		}
	}

	void
	Scene::stopAmbience () const noexcept
	{
		if ( m_ambience != nullptr )
		{
			m_ambience->stop();
		}
	}

	void
	Scene::resetAmbience () const noexcept
	{
		if ( m_ambience != nullptr )
		{
			m_ambience->resetSoundSet();
		}
	}
}
