/*
 * Plays an entity's sounds through OpenAL sources requested from the audio manager: a main source
 * for the attached sound and a set of voices for one-shots. A loaded sound starts as soon as it is
 * attached; one still loading raises a flag that processLogics() polls until the sound can start
 * or has failed. Moves update the sources held at that moment, and a source taken later is placed
 * before it plays. processLogics() has to keep running for ended sources to go back to the
 * manager.
 */
#include "SoundEmitter.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include <AL/al.h>

#include "Audio/Manager.hpp"
#include "Audio/SoundResource.hpp"
#include "Physics/MovableTrait.hpp"
#include "Scenes/AbstractEntity.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		constexpr float MinimumPitch{0.5F};
		constexpr float MaximumPitch{2.0F};

		/** @brief The state OpenAL reports for the source; a source that cannot tell counts as playing. */
		[[nodiscard]]
		int
		stateOf (const Audio::Source & source) noexcept
		{
			return source.getIntValue(AL_SOURCE_STATE, AL_PLAYING);
		}

		/** @brief Whether the voice holds a source that still sounds or waits paused. */
		[[nodiscard]]
		bool
		isBusy (const Audio::SourceRequest & voice) noexcept
		{
			if ( !voice )
			{
				return false;
			}

			const auto state = stateOf(*voice);

			// A source in its initial state or stopped is not busy, so playOneShot() may take its
			// voice.
			return state == AL_PLAYING || state == AL_PAUSED;
		}
	}

	SoundEmitter::SoundEmitter (const std::string & name, AbstractEntity & parentEntity, Audio::Manager & audioManager) noexcept
		: Abstract{name, parentEntity},
		m_audioManager{audioManager},
		m_position{parentEntity.getWorldCoordinates().position()}
	{
	}

	SoundEmitter::~SoundEmitter ()
	{
		/* Giving a source back resets it, which stops it first. */
		for ( auto & voice : m_oneShots )
		{
			voice.reset();
		}

		m_source.reset();
	}

	bool
	SoundEmitter::attachSound (const std::shared_ptr< Audio::SoundResource > & sound, bool loop) noexcept
	{
		if ( sound == nullptr )
		{
			this->detachSound();

			return true;
		}

		// The former sound is silenced before the new one is looked at, so it stops even when the
		// new one has failed or is still loading.
		this->releaseMainSource();

		m_attachedSound = sound;
		m_loop = loop;
		m_startWhenLoaded = false;

		switch ( sound->status() )
		{
			case Resources::Status::Loaded :
				return this->startAttachedSound();

			case Resources::Status::Failed :
				TraceWarning{ClassId} << "Sound emitter '" << this->name() << "': the sound '" << sound->name() << "' failed to load, nothing plays.";

				return false;

			default :
				// True here means accepted, not audible: startLoadedSound() makes the actual start
				// in a later logic cycle.
				m_startWhenLoaded = true;

				return true;
		}
	}

	void
	SoundEmitter::detachSound () noexcept
	{
		this->releaseMainSource();

		if ( m_source )
		{
			/* A kept source lets go of the sound too. */
			m_source->removeSound();
		}

		m_attachedSound.reset();
		m_startWhenLoaded = false;
	}

	bool
	SoundEmitter::playOneShot (const std::shared_ptr< Audio::SoundResource > & sound, float gain) noexcept
	{
		if ( sound == nullptr )
		{
			return false;
		}

		if ( !std::isfinite(gain) )
		{
			this->traceNonFiniteValue("playOneShot");

			return false;
		}

		if ( !sound->isLoaded() )
		{
			TraceWarning{ClassId} << "Sound emitter '" << this->name() << "': the one-shot sound '" << sound->name() << "' is not loaded, it is not played.";

			return false;
		}

		/* A voice whose sound ended is taken again before processLogics gives its source back. */
		const auto voice = std::ranges::find_if(m_oneShots, [] (const Audio::SourceRequest & request) { return !isBusy(request); });

		// With each voice busy the new sound is dropped; none of the running ones is cut short for
		// it.
		if ( voice == m_oneShots.end() )
		{
			return false;
		}

		// An idle voice may still hold the source of its ended sound, and then no new one is
		// requested.
		if ( !*voice )
		{
			*voice = m_audioManager.requestSource();

			if ( !*voice )
			{
				return false;
			}
		}

		// Position, velocity and gain are set before play(), since a reused source still carries
		// those of its last sound. The gain is the caller's alone: the emitter's own gain is not
		// applied to one-shots.
		this->place(**voice, this->sourceVelocity());
		(*voice)->setGain(std::abs(gain));

		if ( !(*voice)->play(sound, Audio::PlayMode::Once) )
		{
			voice->reset();

			return false;
		}

		return true;
	}

	void
	SoundEmitter::setGain (float gain) noexcept
	{
		if ( !std::isfinite(gain) )
		{
			this->traceNonFiniteValue("setGain");

			return;
		}

		m_gain = std::abs(gain);

		if ( m_source && stateOf(*m_source) == AL_PLAYING )
		{
			m_source->setGain(m_gain);
		}
	}

	void
	SoundEmitter::setPitch (float pitch) noexcept
	{
		if ( !std::isfinite(pitch) )
		{
			this->traceNonFiniteValue("setPitch");

			return;
		}

		// A pitch of 3 is kept as 2, and one of 0.1 as 0.5. The source receives the stored value
		// in startAttachedSound().
		m_pitch = std::clamp(pitch, MinimumPitch, MaximumPitch);
	}

	void
	SoundEmitter::pause () const noexcept
	{
		this->forEachSource([] (Audio::Source & source) { source.pause(); });
	}

	void
	SoundEmitter::resume () const noexcept
	{
		this->forEachSource([] (Audio::Source & source) { source.resume(); });
	}

	void
	SoundEmitter::rewind () const noexcept
	{
		if ( !m_source )
		{
			return;
		}

		/* OpenAL's rewind stops a playing or paused source (back to its initial state): a seek to the first sample
		 * brings it to the start and leaves it playing, or paused, as it was. */
		if ( const auto state = stateOf(*m_source); state == AL_PLAYING || state == AL_PAUSED )
		{
			m_source->setIntValue(AL_SAMPLE_OFFSET, 0);
		}
		else
		{
			m_source->rewind();
		}
	}

	bool
	SoundEmitter::replay () noexcept
	{
		if ( m_attachedSound == nullptr )
		{
			return false;
		}

		if ( this->isPlaying() )
		{
			this->rewind();

			return true;
		}

		if ( !m_attachedSound->isLoaded() )
		{
			// The flag is also the answer: a sound still on its way will start later, a failed one
			// never will.
			m_startWhenLoaded = m_attachedSound->status() != Resources::Status::Failed;

			return m_startWhenLoaded;
		}

		return this->startAttachedSound();
	}

	void
	SoundEmitter::stop () noexcept
	{
		for ( auto & voice : m_oneShots )
		{
			voice.reset();
		}

		// Without this, a sound that finishes loading after the stop would start by itself. The
		// sound stays attached, so replay() can start it again.
		m_startWhenLoaded = false;
		this->releaseMainSource();
	}

	uint32_t
	SoundEmitter::activeOneShotCount () const noexcept
	{
		return static_cast< uint32_t >(std::ranges::count_if(m_oneShots, isBusy));
	}

	bool
	SoundEmitter::isPlaying () const noexcept
	{
		return m_source && stateOf(*m_source) == AL_PLAYING;
	}

	void
	SoundEmitter::processLogics (Scene & /*scene*/) noexcept
	{
		this->startLoadedSound();
		this->releaseEndedSources();
	}

	void
	SoundEmitter::move (const Base::Math::CartesianFrame< float > & worldCoordinates) noexcept
	{
		// Stored even when no source is held, because place() reads it when a later sound starts.
		m_position = worldCoordinates.position();

		const auto velocity = this->sourceVelocity();

		this->forEachSource([this, &velocity] (Audio::Source & source) { this->place(source, velocity); });
	}

	bool
	SoundEmitter::startAttachedSound () noexcept
	{
		// A source is already here when it was kept, or when its sound ended and it has not been
		// given back yet.
		if ( !m_source )
		{
			m_source = m_audioManager.requestSource();

			if ( !m_source )
			{
				return false;
			}
		}

		// The settings go in before play(), so the sound is right from its first sample and takes
		// up a gain or pitch changed since the last start.
		this->place(*m_source, this->sourceVelocity());
		m_source->setGain(m_gain);
		m_source->setPitch(m_pitch);

		if ( !m_source->play(m_attachedSound, m_loop ? Audio::PlayMode::Loop : Audio::PlayMode::Once) )
		{
			this->releaseMainSource();

			return false;
		}

		return true;
	}

	void
	SoundEmitter::releaseMainSource () noexcept
	{
		if ( !m_source )
		{
			return;
		}

		// Stopped explicitly because a kept source is not reset below and would go on sounding.
		m_source->stop();

		if ( !m_keepSource )
		{
			/* Given back, the source is reset to its defaults and lets go of the sound. */
			m_source.reset();
		}
	}

	Base::Math::Vector< 3, float >
	SoundEmitter::sourceVelocity () const noexcept
	{
		// A zero velocity leaves the source without a Doppler shift of its own; an entity with no
		// movable trait gets the same result below.
		if ( !m_velocityDistortion )
		{
			return {};
		}

		const auto * movable = this->parentEntity().getMovableTrait();

		return movable != nullptr ? movable->getWorldVelocity() : Base::Math::Vector< 3, float >{};
	}

	void
	SoundEmitter::place (Audio::Source & source, const Base::Math::Vector< 3, float > & velocity) const noexcept
	{
		source.setPosition(m_position);
		source.setVelocity(velocity);
	}

	void
	SoundEmitter::forEachSource (const std::function< void (Audio::Source &) > & action) const noexcept
	{
		if ( m_source )
		{
			action(*m_source);
		}

		for ( const auto & voice : m_oneShots )
		{
			if ( voice )
			{
				action(*voice);
			}
		}
	}

	void
	SoundEmitter::startLoadedSound () noexcept
	{
		if ( !m_startWhenLoaded.load(std::memory_order_acquire) || m_attachedSound == nullptr )
		{
			return;
		}

		switch ( m_attachedSound->status() )
		{
			case Resources::Status::Loaded :
				// Lowered before the attempt, so a start that fails is warned of once and not
				// tried again each cycle.
				m_startWhenLoaded = false;

				if ( !this->startAttachedSound() )
				{
					TraceWarning{ClassId} << "Sound emitter '" << this->name() << "': the sound '" << m_attachedSound->name() << "' finished loading but could not start (no free audio source, or OpenAL refused to play it).";
				}

				break;

			case Resources::Status::Failed :
				m_startWhenLoaded = false;
				TraceWarning{ClassId} << "Sound emitter '" << this->name() << "': the sound '" << m_attachedSound->name() << "' failed to load, nothing plays.";

				break;

			// Still loading: the flag stays up and the next cycle looks again.
			default :
				break;
		}
	}

	void
	SoundEmitter::releaseEndedSources () noexcept
	{
		// Only a stopped source counts as ended. A paused one is held so that resume() can
		// continue it, and a main source marked to be kept stays even after its sound ends.
		if ( m_source && !m_keepSource && stateOf(*m_source) == AL_STOPPED )
		{
			m_source.reset();
		}

		for ( auto & voice : m_oneShots )
		{
			if ( voice && stateOf(*voice) == AL_STOPPED )
			{
				voice.reset();
			}
		}
	}
}
