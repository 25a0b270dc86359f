/*
 * Configures the standard OpenAL EFX reverb. Once the constructor has assigned the effect type,
 * each float setter passes its value and bounds to setFloat and the matching getter reads the same
 * property back with readFloat. The one boolean property travels as an integer.
 */
#include "Reverb.hpp"

#include "Audio/OpenALExtensions.hpp"

namespace Ovl::Audio::Effects
{
	Reverb::Reverb () noexcept
	{
		this->assignType(AL_EFFECT_REVERB, ClassId, "Unable to generate OpenAL Reverb effect !");
	}

	void
	Reverb::resetProperties () noexcept
	{
		// These constants are written directly, without the setters' range checks, so a changed
		// default has to be kept within the matching setter's bounds by hand.
		this->writeFloat(AL_REVERB_DENSITY, 1.0F);
		this->writeFloat(AL_REVERB_DIFFUSION, 1.0F);
		this->writeFloat(AL_REVERB_GAIN, 0.32F);
		this->writeFloat(AL_REVERB_GAINHF, 0.89F);
		this->writeFloat(AL_REVERB_DECAY_TIME, 1.49F);
		// The ratio scales the decay time for high frequencies: 1.49 s times 0.83 leaves them
		// about 1.24 s.
		this->writeFloat(AL_REVERB_DECAY_HFRATIO, 0.83F);
		this->writeFloat(AL_REVERB_REFLECTIONS_GAIN, 0.05F);
		this->writeFloat(AL_REVERB_REFLECTIONS_DELAY, 0.007F);
		this->writeFloat(AL_REVERB_LATE_REVERB_GAIN, 1.26F);
		this->writeFloat(AL_REVERB_LATE_REVERB_DELAY, 0.011F);
		this->writeFloat(AL_REVERB_AIR_ABSORPTION_GAINHF, 0.994F);
		// A factor of 0.0 adds no distance attenuation to the reverb from this property.
		this->writeFloat(AL_REVERB_ROOM_ROLLOFF_FACTOR, 0.0F);
		this->writeInt(AL_REVERB_DECAY_HFLIMIT, 1);
	}

	void
	Reverb::setDensity (float value) noexcept
	{
		this->setFloat(ClassId, AL_REVERB_DENSITY, value, 0.0F, 1.0F, "Density");
	}

	float
	Reverb::density () const noexcept
	{
		return this->readFloat(AL_REVERB_DENSITY);
	}

	void
	Reverb::setDiffusion (float value) noexcept
	{
		this->setFloat(ClassId, AL_REVERB_DIFFUSION, value, 0.0F, 1.0F, "Diffusion");
	}

	float
	Reverb::diffusion () const noexcept
	{
		return this->readFloat(AL_REVERB_DIFFUSION);
	}

	void
	Reverb::setGain (float value) noexcept
	{
		this->setFloat(ClassId, AL_REVERB_GAIN, value, 0.0F, 1.0F, "Gain");
	}

	float
	Reverb::gain () const noexcept
	{
		return this->readFloat(AL_REVERB_GAIN);
	}

	void
	Reverb::setGainHF (float value) noexcept
	{
		this->setFloat(ClassId, AL_REVERB_GAINHF, value, 0.0F, 1.0F, "Gain HF");
	}

	float
	Reverb::gainHF () const noexcept
	{
		return this->readFloat(AL_REVERB_GAINHF);
	}

	void
	Reverb::setDecayTime (float value) noexcept
	{
		this->setFloat(ClassId, AL_REVERB_DECAY_TIME, value, 0.1F, 20.0F, "Decay time");
	}

	float
	Reverb::decayTime () const noexcept
	{
		return this->readFloat(AL_REVERB_DECAY_TIME);
	}

	void
	Reverb::setDecayHFRatio (float value) noexcept
	{
		// Below 1.0 the high frequencies die out sooner than the rest, above it they last longer;
		// 2.0 doubles the decay time.
		this->setFloat(ClassId, AL_REVERB_DECAY_HFRATIO, value, 0.1F, 2.0F, "Decay HF ratio");
	}

	float
	Reverb::decayHFRatio () const noexcept
	{
		return this->readFloat(AL_REVERB_DECAY_HFRATIO);
	}

	void
	Reverb::setReflectionsGain (float value) noexcept
	{
		// As a linear amplitude gain, 3.16 is about +10 dB.
		this->setFloat(ClassId, AL_REVERB_REFLECTIONS_GAIN, value, 0.0F, 3.16F, "Reflections gain");
	}

	float
	Reverb::reflectionsGain () const noexcept
	{
		return this->readFloat(AL_REVERB_REFLECTIONS_GAIN);
	}

	void
	Reverb::setReflectionsDelay (float value) noexcept
	{
		this->setFloat(ClassId, AL_REVERB_REFLECTIONS_DELAY, value, 0.0F, 0.3F, "Reflections delay");
	}

	float
	Reverb::reflectionsDelay () const noexcept
	{
		return this->readFloat(AL_REVERB_REFLECTIONS_DELAY);
	}

	void
	Reverb::setLateGain (float value) noexcept
	{
		// The late reverb may be boosted further than the reflections, as a linear gain of 10.0 is
		// +20 dB.
		this->setFloat(ClassId, AL_REVERB_LATE_REVERB_GAIN, value, 0.0F, 10.0F, "Late reverb gain");
	}

	float
	Reverb::lateGain () const noexcept
	{
		return this->readFloat(AL_REVERB_LATE_REVERB_GAIN);
	}

	void
	Reverb::setLateDelay (float value) noexcept
	{
		this->setFloat(ClassId, AL_REVERB_LATE_REVERB_DELAY, value, 0.0F, 0.1F, "Late reverb delay");
	}

	float
	Reverb::lateDelay () const noexcept
	{
		return this->readFloat(AL_REVERB_LATE_REVERB_DELAY);
	}

	void
	Reverb::setAirAbsorptionGainHF (float value) noexcept
	{
		// The gain applies per metre and so compounds with distance: the default 0.994 leaves
		// about 0.55 after 100 metres, which is why the range stays close to 1.0.
		this->setFloat(ClassId, AL_REVERB_AIR_ABSORPTION_GAINHF, value, 0.892F, 1.0F, "Air absorption gain HF");
	}

	float
	Reverb::airAbsorptionGainHF () const noexcept
	{
		return this->readFloat(AL_REVERB_AIR_ABSORPTION_GAINHF);
	}

	void
	Reverb::setRoomRollOffFactor (float value) noexcept
	{
		this->setFloat(ClassId, AL_REVERB_ROOM_ROLLOFF_FACTOR, value, 0.0F, 10.0F, "Room roll-off factor");
	}

	float
	Reverb::roomRollOffFactor () const noexcept
	{
		return this->readFloat(AL_REVERB_ROOM_ROLLOFF_FACTOR);
	}

	void
	Reverb::setDecayHFLimit (bool value) noexcept
	{
		// A bool has no out-of-range value, so it needs no checked setter and becomes 1 or 0.
		this->writeInt(AL_REVERB_DECAY_HFLIMIT, value ? 1 : 0);
	}

	bool
	Reverb::decayHFLimit () const noexcept
	{
		// A reading of zero or below counts as false.
		return this->readInt(AL_REVERB_DECAY_HFLIMIT) > 0;
	}
}
