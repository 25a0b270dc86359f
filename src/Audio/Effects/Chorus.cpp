/*
 * Drives an EFX chorus: the constructor assigns the effect type that the AL_CHORUS_* properties
 * belong to, setters send values through the base class, and getters query OpenAL instead of a
 * member copy. The constructor does not call resetProperties().
 */
#include "Chorus.hpp"

#include "Audio/OpenALExtensions.hpp"

namespace Ovl::Audio::Effects
{
	Chorus::Chorus () noexcept
	{
		this->assignType(AL_EFFECT_CHORUS, ClassId, "Unable to generate OpenAL Chorus effect !");
	}

	void
	Chorus::resetProperties () noexcept
	{
		// The write calls take no bounds, so these literals must already be legal; the 0.016 delay
		// sits exactly on setDelay()'s upper limit.
		this->writeInt(AL_CHORUS_WAVEFORM, static_cast< int >(WaveForm::Triangle));
		this->writeInt(AL_CHORUS_PHASE, 90);
		this->writeFloat(AL_CHORUS_RATE, 1.1F);
		this->writeFloat(AL_CHORUS_DEPTH, 0.1F);
		this->writeFloat(AL_CHORUS_FEEDBACK, 0.25F);
		this->writeFloat(AL_CHORUS_DELAY, 0.016F);
	}

	void
	Chorus::setWaveForm (WaveForm value) noexcept
	{
		// Anything other than Triangle is sent as 0, so a new enumerator would silently become
		// Sinusoid here.
		this->writeInt(AL_CHORUS_WAVEFORM, value == WaveForm::Triangle ? 1 : 0);
	}

	Chorus::WaveForm
	Chorus::waveForm () const noexcept
	{
		// Without EFX this answers with the waveform resetProperties() writes; otherwise a 0 from
		// readInt() would be reported as Sinusoid.
		if ( !OpenAL::g_isEFXAvailable )
		{
			return WaveForm::Triangle;
		}

		return this->readInt(AL_CHORUS_WAVEFORM) != 0 ? WaveForm::Triangle : WaveForm::Sinusoid;
	}

	void
	Chorus::setPhase (int value) noexcept
	{
		this->setInt(ClassId, AL_CHORUS_PHASE, value, -180, 180, "Phase");
	}

	int
	Chorus::phase () const noexcept
	{
		return this->readInt(AL_CHORUS_PHASE);
	}

	void
	Chorus::setRate (float value) noexcept
	{
		this->setFloat(ClassId, AL_CHORUS_RATE, value, 0.0F, 10.0F, "Rate");
	}

	float
	Chorus::rate () const noexcept
	{
		return this->readFloat(AL_CHORUS_RATE);
	}

	void
	Chorus::setDepth (float value) noexcept
	{
		this->setFloat(ClassId, AL_CHORUS_DEPTH, value, 0.0F, 1.0F, "Depth");
	}

	float
	Chorus::depth () const noexcept
	{
		return this->readFloat(AL_CHORUS_DEPTH);
	}

	void
	Chorus::setFeedBack (float value) noexcept
	{
		this->setFloat(ClassId, AL_CHORUS_FEEDBACK, value, -1.0F, 1.0F, "Feedback");
	}

	float
	Chorus::feedBack () const noexcept
	{
		return this->readFloat(AL_CHORUS_FEEDBACK);
	}

	void
	Chorus::setDelay (float value) noexcept
	{
		this->setFloat(ClassId, AL_CHORUS_DELAY, value, 0.0F, 0.016F, "Delay");
	}

	float
	Chorus::delay () const noexcept
	{
		return this->readFloat(AL_CHORUS_DELAY);
	}
}
