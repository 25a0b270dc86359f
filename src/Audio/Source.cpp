/*
 * Wraps one OpenAL source: setters check that the source is usable, bring values into range and
 * write them to OpenAL, while getters read them back live. play() remembers a playable, stops and
 * empties what the source was doing, then attaches one static buffer or queues a whole set. Effect
 * slots are created on demand per send index and kept in a map. resetToDefaults() undoes all this
 * in a fixed order: stop, release the sound, disable the sends, then rewrite the properties.
 */
#include "Source.hpp"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <sstream>
#include <vector>

#include <AL/al.h>

#include "Audio/Buffer.hpp"
#include "Audio/Manager.hpp"
#include "Audio/OpenALExtensions.hpp"
#include "Audio/Utility.hpp"
#include "Tracer.hpp"

namespace Ovl::Audio
{
	namespace
	{
		// Upper end of the range EFX defines for AL_AIR_ABSORPTION_FACTOR.
		constexpr int MaximumAirAbsorption{10};
		// In degrees. With both cone angles at this value the source radiates equally in all
		// directions, which is OpenAL's default.
		constexpr float FullCone{360.0F};
	}

	// Without an audio system the source takes the placeholder name and m_generated stays false,
	// so the destructor makes no OpenAL call for it.
	Source::Source () noexcept
	{
		if ( !Manager::isAudioSystemAvailable() )
		{
			this->setIdentifier(Placeholder);

			return;
		}

		const bool generated = generateObject(::alGenSources, *this->identifierPointer(), "alGenSources()", __FILE__, __LINE__);
		// Taken from the name and not from the returned flag: a name that was obtained is deleted
		// later even if the call also reported an error.
		m_generated = this->identifier() != 0;

		if ( !generated )
		{
			TraceError{ClassId} << "Unable to generate a source !";
		}
	}

	// Stopping and detaching the buffer before the deletion leaves the playable's buffers free of
	// this source when the shared references are dropped below.
	Source::~Source ()
	{
		/* The source goes first: a slot still feeding one of its sends could not be deleted. */
		if ( m_generated && ::alIsSource(this->identifier()) == AL_TRUE )
		{
			::alSourceStop(this->identifier());
			::alSourcei(this->identifier(), AL_BUFFER, 0);
			::alDeleteSources(1, this->identifierPointer());
		}

		this->setIdentifier(0);
		// May be the last reference to the playable. OpenAL refuses to delete a buffer still
		// attached to a source, hence the release after the deletion above.
		m_playable.reset();
		m_directFilter.reset();
		m_effectSlots.clear();
	}

	// The silent guard of the setters. The getters test the two conditions apart, because they
	// warn about a missing name but not about missing audio.
	bool
	Source::usable () const noexcept
	{
		return Manager::isAudioSystemAvailable() && this->identifier() != 0;
	}

	void
	Source::setVector (int parameter, float x, float y, float z) noexcept
	{
		if ( this->usable() )
		{
			::alSource3f(this->identifier(), parameter, x, y, z);
		}
	}

	void Source::setPosition (const Base::Math::Vector< 3, float > & position) noexcept { this->setVector(AL_POSITION, position[0], position[1], position[2]); }
	// Only the first three components reach OpenAL; the fourth is ignored, without any division by
	// it. The same goes for the direction and velocity overloads.
	void Source::setPosition (const Base::Math::Vector< 4, float > & position) noexcept { this->setVector(AL_POSITION, position[0], position[1], position[2]); }
	void Source::setPosition (float x, float y, float z) noexcept { this->setVector(AL_POSITION, x, y, z); }
	void Source::setDirection (const Base::Math::Vector< 3, float > & direction) noexcept { this->setVector(AL_DIRECTION, direction[0], direction[1], direction[2]); }
	void Source::setDirection (const Base::Math::Vector< 4, float > & direction) noexcept { this->setVector(AL_DIRECTION, direction[0], direction[1], direction[2]); }
	void Source::setDirection (float x, float y, float z) noexcept { this->setVector(AL_DIRECTION, x, y, z); }
	void Source::setVelocity (const Base::Math::Vector< 3, float > & velocity) noexcept { this->setVector(AL_VELOCITY, velocity[0], velocity[1], velocity[2]); }
	void Source::setVelocity (const Base::Math::Vector< 4, float > & velocity) noexcept { this->setVector(AL_VELOCITY, velocity[0], velocity[1], velocity[2]); }
	void Source::setVelocity (float x, float y, float z) noexcept { this->setVector(AL_VELOCITY, x, y, z); }

	// Shared by position(), direction() and velocity(); the name only serves the warning text.
	Base::Math::Vector< 3, float >
	Source::vector (int parameter, const char * name) const noexcept
	{
		if ( !Manager::isAudioSystemAvailable() )
		{
			return {};
		}

		if ( this->identifier() == 0 )
		{
			TraceWarning{ClassId} << "Trying to get " << name << " from an unloaded audio source !";

			return {};
		}

		// Start at zero so that a query OpenAL rejects, which writes nothing, still returns a
		// defined vector.
		float x = 0.0F;
		float y = 0.0F;
		float z = 0.0F;
		::alGetSource3f(this->identifier(), parameter, &x, &y, &z);

		return {x, y, z};
	}

	Base::Math::Vector< 3, float > Source::position () const noexcept { return this->vector(AL_POSITION, "position"); }
	Base::Math::Vector< 3, float > Source::direction () const noexcept { return this->vector(AL_DIRECTION, "direction"); }
	Base::Math::Vector< 3, float > Source::velocity () const noexcept { return this->vector(AL_VELOCITY, "velocity"); }

	void
	Source::setGain (float gain) noexcept
	{
		if ( !this->usable() )
		{
			return;
		}

		// A negative gain is replaced, so -0.5 silences the source, whereas setNonNegative() keeps
		// the previous value. No upper limit is applied here: OpenAL holds the resulting gain
		// under AL_MAX_GAIN.
		if ( gain < 0.0F )
		{
			TraceWarning{ClassId} << "Gain must zero or positive !";

			gain = 0.0F;
		}

		::alSourcef(this->identifier(), AL_GAIN, gain);
	}

	void
	Source::boundsGain (float minimum, float maximum) noexcept
	{
		if ( this->usable() )
		{
			::alSourcef(this->identifier(), AL_MIN_GAIN, std::clamp(minimum, 0.0F, 1.0F));
			::alSourcef(this->identifier(), AL_MAX_GAIN, std::clamp(maximum, 0.0F, 1.0F));
		}
	}

	// Common path of the three distance model setters. A refused value leaves the property as it
	// was.
	void
	Source::setNonNegative (int parameter, float value, const char * warning) noexcept
	{
		if ( !this->usable() )
		{
			return;
		}

		if ( value < 0.0F )
		{
			TraceWarning{ClassId} << warning;

			return;
		}

		::alSourcef(this->identifier(), parameter, value);
	}

	void Source::setReferenceDistance (float distance) noexcept { this->setNonNegative(AL_REFERENCE_DISTANCE, distance, "Reference distance must be zero or positive !"); }

	void Source::setRolloffFactor (float factor) noexcept { this->setNonNegative(AL_ROLLOFF_FACTOR, factor, "Rolloff factor must be zero or positive !"); }

	void Source::setMaxDistance (float distance) noexcept { this->setNonNegative(AL_MAX_DISTANCE, distance, "Max distance must be zero or positive !"); }

	void
	Source::setCone (float innerAngle, float outerAngle, float outerGain, float outerGainHF) noexcept
	{
		if ( !this->usable() )
		{
			return;
		}

		::alSourcef(this->identifier(), AL_CONE_INNER_ANGLE, std::clamp(innerAngle, 0.0F, FullCone));
		::alSourcef(this->identifier(), AL_CONE_OUTER_ANGLE, std::clamp(outerAngle, 0.0F, FullCone));
		::alSourcef(this->identifier(), AL_CONE_OUTER_GAIN, std::clamp(outerGain, 0.0F, 1.0F));

		// The high-frequency gain belongs to the EFX extension: without it OpenAL does not know
		// the property and would raise an error.
		if ( OpenAL::g_isEFXAvailable )
		{
			::alSourcef(this->identifier(), AL_CONE_OUTER_GAINHF, std::clamp(outerGainHF, 0.0F, 1.0F));
		}
	}

	void
	Source::setPitch (float pitch) noexcept
	{
		if ( this->usable() )
		{
			::alSourcef(this->identifier(), AL_PITCH, std::clamp(pitch, MinimumPitch, MaximumPitch));
		}
	}

	// Draws uniformly between the two bounds after clamping and ordering them. With (1.5, 0.2) the
	// bounds become 1.5 and 0.5, hence low 0.5 and high 1.5; a draw of 0.5 then gives a pitch of
	// 1.0.
	float
	Source::setRandomPitch (float minimum, float maximum) noexcept
	{
		if ( !this->usable() )
		{
			return 1.0F;
		}

		/* Both bounds within the pitch range of setPitch(), so the draw never leaves it. */
		const float lowBound = std::clamp(minimum, MinimumPitch, MaximumPitch);
		const float highBound = std::clamp(maximum, MinimumPitch, MaximumPitch);
		// Ordered after the clamping, so (high - low) is never negative and callers may pass the
		// bounds either way round.
		const float low = std::min(lowBound, highBound);
		const float high = std::max(lowBound, highBound);
		/* rand() lies in [0, RAND_MAX], RAND_MAX being 2^31 − 1 here. */
		const auto draw = static_cast< double >(std::rand()) / (static_cast< double >(RAND_MAX) + 1.0);
		// Computed in double because draw is one, then narrowed to the float OpenAL takes.
		const auto pitch = static_cast< float >(low + (high - low) * draw);

		::alSourcef(this->identifier(), AL_PITCH, pitch);

		return pitch;
	}

	void
	Source::setAirAbsorption (int factor) noexcept
	{
		if ( !this->usable() )
		{
			return;
		}

		if ( !OpenAL::g_isEFXAvailable )
		{
			TraceWarning{ClassId} << "OpenAL EFX is not supported !";

			return;
		}

		::alSourcei(this->identifier(), AL_AIR_ABSORPTION_FACTOR, std::clamp(factor, 0, MaximumAirAbsorption));
	}

	// Only EFX is tested here; getIntValue() deals with missing audio and a missing name.
	int
	Source::airAbsorption () const noexcept
	{
		if ( !OpenAL::g_isEFXAvailable )
		{
			TraceWarning{ClassId} << "OpenAL EFX is not supported !";

			return 0;
		}

		return this->getIntValue(AL_AIR_ABSORPTION_FACTOR, 0);
	}

	void
	Source::setRelativeState (bool state) noexcept
	{
		if ( this->usable() )
		{
			::alSourcei(this->identifier(), AL_SOURCE_RELATIVE, state ? AL_TRUE : AL_FALSE);
		}
	}

	void
	Source::setMuteState (bool state) noexcept
	{
		// The equality test protects the saved gain: muting twice would otherwise read back 0 as
		// the gain to restore.
		if ( !this->usable() || state == m_muted )
		{
			return;
		}

		if ( state )
		{
			// Read from OpenAL, since no member tracks the gain. A source at 0.8 saves 0.8, drops
			// to 0 and returns to 0.8 when unmuted.
			m_savedGain = this->getFloatValue(AL_GAIN, 1.0F);
			::alSourcef(this->identifier(), AL_GAIN, 0.0F);
		}
		else
		{
			::alSourcef(this->identifier(), AL_GAIN, m_savedGain);
		}

		m_muted = state;
	}

	int
	Source::getIntValue (int parameter, int defaultValue) const noexcept
	{
		if ( !Manager::isAudioSystemAvailable() )
		{
			return defaultValue;
		}

		if ( this->identifier() == 0 )
		{
			TraceWarning{ClassId} << "Trying to get data (pName: " << parameter << ") from an unloaded audio source !";

			return defaultValue;
		}

		// Preset to the default, so a query that OpenAL rejects returns it as well.
		ALint value = defaultValue;
		::alGetSourcei(this->identifier(), parameter, &value);

		return value;
	}

	float
	Source::getFloatValue (int parameter, float defaultValue) const noexcept
	{
		if ( !Manager::isAudioSystemAvailable() )
		{
			return defaultValue;
		}

		if ( this->identifier() == 0 )
		{
			TraceWarning{ClassId} << "Trying to get data (pName: " << parameter << ") from an unloaded audio source !";

			return defaultValue;
		}

		// Preset to the default for the same reason as in getIntValue().
		ALfloat value = defaultValue;
		::alGetSourcef(this->identifier(), parameter, &value);

		return value;
	}

	// The value goes out as given, without the clamping and EFX tests of the named setters: the
	// caller keeps to the property's range.
	void Source::setIntValue (int parameter, int value) const noexcept { ::alSourcei(this->identifier(), parameter, value); }

	void Source::setFloatValue (int parameter, float value) const noexcept { ::alSourcef(this->identifier(), parameter, value); }

	// First step of the addEffect() overloads. On true, m_effectSlots holds an entry for the
	// index, which is what lets them use at().
	bool
	Source::prepareEffectSlot (int sendIndex) noexcept
	{
		if ( !Manager::isAudioSystemAvailable() )
		{
			return false;
		}

		if ( !OpenAL::g_isEFXAvailable )
		{
			TraceWarning{ClassId} << "OpenAL EFX is not supported !";

			return false;
		}

		// Valid indices start at 0: with 2 sends, 0 and 1 pass and 2 is refused.
		if ( sendIndex < 0 || sendIndex >= OpenAL::g_maxAuxiliarySends )
		{
			TraceWarning{ClassId} << "There is only max " << OpenAL::g_maxAuxiliarySends << " effect slots per source !";

			return false;
		}

		// An existing slot is reused, so repeated addEffect() calls on one index work on the same
		// slot instead of replacing it.
		if ( m_effectSlots.contains(sendIndex) )
		{
			return true;
		}

		auto slot = std::make_shared< EffectSlot >();

		// Tested before the insertion, so the map only receives slots that were created.
		if ( !slot->isCreated() )
		{
			return false;
		}

		m_effectSlots.emplace(sendIndex, std::move(slot));

		return true;
	}

	bool
	Source::addEffect (const std::shared_ptr< Effects::Abstract > & effect, int sendIndex) noexcept
	{
		if ( !this->prepareEffectSlot(sendIndex) )
		{
			return false;
		}

		const auto & slot = m_effectSlots.at(sendIndex);

		// The send is enabled only once the slot accepted the effect. On failure the slot stays in
		// the map, ready for another attempt.
		return slot->setEffect(effect) && slot->enable(*this, sendIndex);
	}

	bool
	Source::addEffect (const std::shared_ptr< Filters::Abstract > & filter, int sendIndex) noexcept
	{
		if ( !this->prepareEffectSlot(sendIndex) )
		{
			return false;
		}

		const auto & slot = m_effectSlots.at(sendIndex);

		// Sets no effect: this overload changes the filter and enables the send.
		return slot->setFilter(filter) && slot->enable(*this, sendIndex);
	}

	bool
	Source::addEffect (const std::shared_ptr< Effects::Abstract > & effect, const std::shared_ptr< Filters::Abstract > & filter, int sendIndex) noexcept
	{
		if ( !this->prepareEffectSlot(sendIndex) )
		{
			return false;
		}

		const auto & slot = m_effectSlots.at(sendIndex);

		// Stops at the first refusal, so a rejected filter leaves the effect already set but skips
		// enabling the send.
		return slot->setEffect(effect) && slot->setFilter(filter) && slot->enable(*this, sendIndex);
	}

	// The map keeps ownership: the pointer must not outlive the entry, which resetToDefaults() and
	// the destructor remove.
	EffectSlot *
	Source::slot (int sendIndex) const noexcept
	{
		// Uses find() because a lookup must not create an empty entry for an unknown index.
		const auto found = m_effectSlots.find(sendIndex);

		if ( found == m_effectSlots.end() )
		{
			TraceWarning{ClassId} << "There is no effect slot #" << sendIndex << " with this source !";

			return nullptr;
		}

		return found->second.get();
	}

	void
	Source::enableEffectSlot (int sendIndex) noexcept
	{
		if ( const auto * slot = this->slot(sendIndex); slot != nullptr )
		{
			// The result is dropped on purpose, as this method has no way to return it.
			static_cast< void >(slot->enable(*this, sendIndex));
		}
	}

	void
	Source::disableEffectSlot (int sendIndex) noexcept
	{
		if ( const auto * slot = this->slot(sendIndex); slot != nullptr )
		{
			slot->disable(*this, sendIndex);
		}
	}

	bool
	Source::enableDirectFilter (const std::shared_ptr< Filters::Abstract > & filter) noexcept
	{
		if ( !Manager::isAudioSystemAvailable() || !OpenAL::g_isEFXAvailable )
		{
			return false;
		}

		if ( filter == nullptr )
		{
			TraceError{ClassId} << "Filter is a null pointer !";

			return false;
		}

		// The reference is held until the filter is replaced or disabled, or the source is reset
		// or destroyed.
		m_directFilter = filter;
		::alSourcei(this->identifier(), AL_DIRECT_FILTER, static_cast< ALint >(filter->identifier()));

		return true;
	}

	void
	Source::disableDirectFilter () noexcept
	{
		if ( Manager::isAudioSystemAvailable() && OpenAL::g_isEFXAvailable )
		{
			::alSourcei(this->identifier(), AL_DIRECT_FILTER, AL_FILTER_NULL);
			// Released after the source has let go of the filter, since this may be the last
			// reference.
			m_directFilter.reset();
		}
	}

	// The AL_INITIAL fallback makes stop(), pause(), resume() and rewind() do nothing when the
	// state cannot be read, because none of them acts on that state.
	int
	Source::state () const noexcept
	{
		return this->getIntValue(AL_SOURCE_STATE, AL_INITIAL);
	}

	// Works in order: check, remember the playable, stop and empty the source, set looping, attach
	// the buffers, start. A missing buffer is found after the stop, so a cancelled call has
	// already ended the previous sound.
	bool
	Source::play (const std::shared_ptr< PlayableInterface > & playable, PlayMode mode) noexcept
	{
		if ( !Manager::isAudioEnabled() )
		{
			return false;
		}

		// Drops errors left by earlier calls, so they are not blamed on this playback by the check
		// at the end.
		alFlushErrors();

		if ( this->identifier() == 0 )
		{
			TraceError{ClassId} << "Source is not on audio memory !";

			return false;
		}

		if ( playable != m_playable )
		{
			if ( playable == nullptr )
			{
				TraceError{ClassId} << "Trying to play a null pointer !";

				return false;
			}

			// Remembered before its buffers are known to be ready: playable() returns it even when
			// the playback is then cancelled.
			m_playable = playable;
		}

		/* From its start: a playing or paused source stops, and a queue left by an earlier stream goes. */
		const auto state = this->state();

		// OpenAL neither accepts a new AL_BUFFER nor gives back unplayed buffers while the source
		// is playing or paused.
		if ( state == AL_PLAYING || state == AL_PAUSED )
		{
			::alSourceStop(this->identifier());
		}

		// Uses the state read before the stop, which is why AL_STOPPED is listed too: a stream
		// that ended by itself still has its queue. A static buffer needs no clearing, as it can
		// simply be replaced.
		if ( (state == AL_PLAYING || state == AL_PAUSED || state == AL_STOPPED) && this->getIntValue(AL_SOURCE_TYPE, AL_UNDETERMINED) == AL_STREAMING )
		{
			this->clearStream();
		}

		::alSourcei(this->identifier(), AL_LOOPING, mode == PlayMode::Loop ? AL_TRUE : AL_FALSE);

		// A count above 0 selects the queue, and 0 the single static buffer. The whole queue is
		// handed over at once, so with looping on OpenAL repeats all of it rather than its last
		// buffer.
		if ( const auto count = m_playable->streamable(); count > 0 )
		{
			// Names are gathered first and queued in one call: if buffer #1 of 3 is missing,
			// nothing has been queued.
			std::vector< ALuint > names;
			names.reserve(count);

			for ( size_t index = 0; index < count; ++index )
			{
				const auto buffer = m_playable->buffer(index);

				if ( buffer == nullptr )
				{
					TraceWarning{ClassId} << "The playable interface has no buffer #" << index << " yet, playback cancelled.";

					return false;
				}

				names.push_back(buffer->identifier());
			}

			::alSourceQueueBuffers(this->identifier(), static_cast< ALsizei >(names.size()), names.data());
		}
		else
		{
			const auto buffer = m_playable->buffer(0);

			if ( buffer == nullptr )
			{
				TraceWarning{ClassId} << "The playable interface has no buffer yet, playback cancelled.";

				return false;
			}

			::alSourcei(this->identifier(), AL_BUFFER, static_cast< ALint >(buffer->identifier()));
		}

		::alSourcePlay(this->identifier());

		// alGetErrors() answers true when it found an error, hence the negation.
		return !alGetErrors("Source::play()", __FILE__, __LINE__);
	}

	void
	Source::stop () noexcept
	{
		if ( const auto state = this->state(); state == AL_PLAYING || state == AL_PAUSED )
		{
			::alSourceStop(this->identifier());
		}
	}

	void
	Source::pause () noexcept
	{
		// Limited to a playing source, so that resume() later finds AL_PAUSED only after a real
		// pause.
		if ( this->state() == AL_PLAYING )
		{
			::alSourcePause(this->identifier());
		}
	}

	void
	Source::resume () noexcept
	{
		// The test matters: alSourcePlay() on a stopped or initial source would start it from the
		// beginning instead of continuing.
		if ( this->state() == AL_PAUSED )
		{
			::alSourcePlay(this->identifier());
		}
	}

	void
	Source::rewind () noexcept
	{
		// Brings the source back to AL_INITIAL, so one already in that state is left out.
		if ( const auto state = this->state(); state == AL_PLAYING || state == AL_PAUSED || state == AL_STOPPED )
		{
			::alSourceRewind(this->identifier());
		}
	}

	// Expects a stopped source: OpenAL only unqueues processed buffers, and stopping marks the
	// whole queue as processed. play() and resetToDefaults() both stop the source first. Looping
	// goes off beforehand because the buffers of a looping source do not count as processed.
	void
	Source::clearStream () noexcept
	{
		if ( !Manager::isAudioSystemAvailable() )
		{
			return;
		}

		alFlushErrors();

		::alSourcei(this->identifier(), AL_LOOPING, AL_FALSE);

		const auto queued = this->getIntValue(AL_BUFFERS_QUEUED, 0);

		if ( queued > 0 )
		{
			// OpenAL writes the removed names here. They are discarded, since the buffers still
			// belong to the playable.
			std::vector< ALuint > names(static_cast< size_t >(queued));
			::alSourceUnqueueBuffers(this->identifier(), queued, names.data());
		}

		// Only traced: the method returns nothing, so callers go on whether or not the queue was
		// emptied.
		if ( alGetErrors("Source::clearStream()", __FILE__, __LINE__) )
		{
			TraceWarning{ClassId} << "Something goes wrong with OpenAL when clearing streams !";
		}
	}

	void
	Source::removeSound () noexcept
	{
		if ( m_playable == nullptr )
		{
			return;
		}

		// Asked while the playable is still held, as it alone tells whether buffers were queued.
		if ( m_playable->streamable() > 0 )
		{
			this->clearStream();
		}

		m_playable.reset();
	}

	void
	Source::resetToDefaults () noexcept
	{
		if ( !this->usable() )
		{
			return;
		}

		// Must precede removeSound(), whose clearStream() can only take back the full queue of a
		// source that no longer plays.
		this->stop();
		this->removeSound();

		// Every send is switched off before the slots are released: OpenAL refuses to delete an
		// effect slot that a source still feeds.
		for ( const auto & [sendIndex, slot] : m_effectSlots )
		{
			slot->disable(*this, sendIndex);
		}

		m_effectSlots.clear();

		// The values written below are OpenAL's own defaults for a new source, FLT_MAX being its
		// maximum distance.
		const auto name = this->identifier();
		::alSourcef(name, AL_PITCH, 1.0F);
		::alSourcef(name, AL_GAIN, 1.0F);
		::alSourcef(name, AL_MIN_GAIN, 0.0F);
		::alSourcef(name, AL_MAX_GAIN, 1.0F);
		::alSource3f(name, AL_POSITION, 0.0F, 0.0F, 0.0F);
		::alSource3f(name, AL_VELOCITY, 0.0F, 0.0F, 0.0F);
		::alSource3f(name, AL_DIRECTION, 0.0F, 0.0F, 0.0F);
		::alSourcei(name, AL_SOURCE_RELATIVE, AL_FALSE);
		::alSourcei(name, AL_LOOPING, AL_FALSE);
		::alSourcef(name, AL_REFERENCE_DISTANCE, 1.0F);
		::alSourcef(name, AL_ROLLOFF_FACTOR, 1.0F);
		::alSourcef(name, AL_MAX_DISTANCE, FLT_MAX);
		::alSourcef(name, AL_CONE_INNER_ANGLE, FullCone);
		::alSourcef(name, AL_CONE_OUTER_ANGLE, FullCone);
		::alSourcef(name, AL_CONE_OUTER_GAIN, 0.0F);
		// Reset together with the gain above. If m_muted stayed true, the next borrower's
		// setMuteState(true) would be ignored and the sound would stay audible.
		m_savedGain = 1.0F;
		m_muted = false;

		if ( OpenAL::g_isEFXAvailable )
		{
			::alSourcei(name, AL_DIRECT_FILTER, AL_FILTER_NULL);
			::alSourcei(name, AL_AIR_ABSORPTION_FACTOR, 0);
			::alSourcef(name, AL_CONE_OUTER_GAINHF, 1.0F);
		}

		// Outside the EFX branch, so the reference goes whether or not the extension is there;
		// with it, the source was detached just before.
		m_directFilter.reset();
	}

	// Queries OpenAL for each property, so the text shows the state at the time of the call. The
	// muted line follows the current gain: 0 or less prints true. Without EFX, airAbsorption()
	// also traces a warning.
	std::ostream &
	operator<< (std::ostream & out, const Source & source)
	{
		// Compares with 1, the value of AL_TRUE; an unreadable property falls back to 0 and prints
		// "false".
		const auto flag = [&source] (int parameter) { return source.getIntValue(parameter, 0) == 1 ? "true" : "false"; };

		return out
			<< "Audio source #" << source.identifier()
			<< "\nPosition : " << source.position()
			<< "\nDirection : " << source.direction()
			<< "\nVelocity : " << source.velocity()
			<< "\nGain (minimum/maximum) : " << source.getFloatValue(AL_GAIN, 0.0F) << " (" << source.getFloatValue(AL_MIN_GAIN, 0.0F) << "/" << source.getFloatValue(AL_MAX_GAIN, 0.0F) << ")"
			<< "\nReference distance : " << source.getFloatValue(AL_REFERENCE_DISTANCE, 0.0F)
			<< "\nRoll-off factor : " << source.getFloatValue(AL_ROLLOFF_FACTOR, 0.0F)
			<< "\nMaximum distance : " << source.getFloatValue(AL_MAX_DISTANCE, 0.0F)
			<< "\nAir absorption (EFX) : " << source.airAbsorption()
			<< "\nCone inner angle : " << source.getFloatValue(AL_CONE_INNER_ANGLE, FullCone)
			<< "\nCone outer angle : " << source.getFloatValue(AL_CONE_OUTER_ANGLE, FullCone)
			<< "\nCone outer gain : " << source.getFloatValue(AL_CONE_OUTER_GAIN, 0.0F)
			<< "\nCone gain facing away (EFX) : " << (OpenAL::g_isEFXAvailable ? source.getFloatValue(AL_CONE_OUTER_GAINHF, 1.0F) : 1.0F)
			<< "\nPitch : " << source.getFloatValue(AL_PITCH, 1.0F)
			<< "\nIs muted : " << (source.getFloatValue(AL_GAIN, 0.0F) <= 0.0F ? "true" : "false")
			<< "\nIs relative to listener : " << flag(AL_SOURCE_RELATIVE)
			<< "\nIs looping : " << flag(AL_LOOPING)
			<< "\n";
	}

	// Goes through the stream operator, so both forms give the same text.
	std::string
	to_string (const Source & source)
	{
		std::ostringstream text;
		text << source;

		return text.str();
	}
}
