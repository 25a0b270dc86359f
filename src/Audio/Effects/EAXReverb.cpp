/*
 * Drives the EFX EAX reverb, with OpenAL holding every parameter. The constructor assigns the type
 * that makes the AL_EAXREVERB_* properties meaningful, and must therefore run before any of them
 * is written. Scalar setters hand a range and a label to setFloat(), the two pan setters go
 * through setPan(), and the decay limit flag is written directly as an integer. Getters ask OpenAL
 * each time, so they show what the effect holds rather than what was last requested.
 */
#include "EAXReverb.hpp"

#include "Audio/OpenALExtensions.hpp"

namespace Ovl::Audio::Effects
{
	EAXReverb::EAXReverb () noexcept
	{
		this->assignType(AL_EFFECT_EAXREVERB, ClassId, "Unable to generate OpenAL EAX Reverb effect !");
	}

	void
	EAXReverb::resetProperties () noexcept
	{
		// The whole preset goes through unchecked writes: no range or label is passed, so each
		// literal has to respect the limits given in the matching setter.
		this->writeFloat(AL_EAXREVERB_DENSITY, 1.0F);
		this->writeFloat(AL_EAXREVERB_DIFFUSION, 1.0F);
		this->writeFloat(AL_EAXREVERB_GAIN, 0.32F);
		this->writeFloat(AL_EAXREVERB_GAINHF, 0.89F);
		this->writeFloat(AL_EAXREVERB_GAINLF, 1.0F);
		this->writeFloat(AL_EAXREVERB_DECAY_TIME, 1.49F);
		// The ratio multiplies the decay time: 1.49 s * 0.83 gives about 1.24 s at high
		// frequencies, while the low-frequency ratio of 1.0 keeps the full 1.49 s.
		this->writeFloat(AL_EAXREVERB_DECAY_HFRATIO, 0.83F);
		this->writeFloat(AL_EAXREVERB_DECAY_LFRATIO, 1.0F);
		this->writeFloat(AL_EAXREVERB_REFLECTIONS_GAIN, 0.05F);
		this->writeFloat(AL_EAXREVERB_REFLECTIONS_DELAY, 0.007F);
		// A zero vector gives the reflections no preferred direction; the late reverb gets the
		// same below.
		this->writeVector(AL_EAXREVERB_REFLECTIONS_PAN, {0.0F, 0.0F, 0.0F});
		this->writeFloat(AL_EAXREVERB_LATE_REVERB_GAIN, 1.26F);
		// This delay counts from the first reflection, not from the direct sound: 0.007 s + 0.011
		// s puts the late reverb at 0.018 s.
		this->writeFloat(AL_EAXREVERB_LATE_REVERB_DELAY, 0.011F);
		this->writeVector(AL_EAXREVERB_LATE_REVERB_PAN, {0.0F, 0.0F, 0.0F});
		this->writeFloat(AL_EAXREVERB_ECHO_TIME, 0.25F);
		// A depth of 0 silences the echo, so the echo time above has no audible effect until
		// setEchoDepth() raises it. The modulation pair below works the same way.
		this->writeFloat(AL_EAXREVERB_ECHO_DEPTH, 0.0F);
		this->writeFloat(AL_EAXREVERB_MODULATION_TIME, 0.25F);
		this->writeFloat(AL_EAXREVERB_MODULATION_DEPTH, 0.0F);
		this->writeFloat(AL_EAXREVERB_AIR_ABSORPTION_GAINHF, 0.994F);
		this->writeFloat(AL_EAXREVERB_HFREFERENCE, 5000.0F);
		this->writeFloat(AL_EAXREVERB_LFREFERENCE, 250.0F);
		this->writeFloat(AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, 0.0F);
		this->writeInt(AL_EAXREVERB_DECAY_HFLIMIT, 1);
	}

	void
	EAXReverb::setDensity (float value) noexcept
	{
		this->setFloat(ClassId, AL_EAXREVERB_DENSITY, value, 0.0F, 1.0F, "Density");
	}

	float
	EAXReverb::density () const noexcept
	{
		return this->readFloat(AL_EAXREVERB_DENSITY);
	}

	void
	EAXReverb::setDiffusion (float value) noexcept
	{
		this->setFloat(ClassId, AL_EAXREVERB_DIFFUSION, value, 0.0F, 1.0F, "Diffusion");
	}

	float
	EAXReverb::diffusion () const noexcept
	{
		return this->readFloat(AL_EAXREVERB_DIFFUSION);
	}

	void
	EAXReverb::setGain (float value) noexcept
	{
		this->setFloat(ClassId, AL_EAXREVERB_GAIN, value, 0.0F, 1.0F, "Gain");
	}

	float
	EAXReverb::gain () const noexcept
	{
		return this->readFloat(AL_EAXREVERB_GAIN);
	}

	void
	EAXReverb::setGainHF (float value) noexcept
	{
		// This gain applies at the frequency set by setHFReference(), so changing that reference
		// also changes what this value does to the sound.
		this->setFloat(ClassId, AL_EAXREVERB_GAINHF, value, 0.0F, 1.0F, "Gain HF");
	}

	float
	EAXReverb::gainHF () const noexcept
	{
		return this->readFloat(AL_EAXREVERB_GAINHF);
	}

	void
	EAXReverb::setGainLF (float value) noexcept
	{
		// Counterpart of setGainHF(), tied to the frequency set by setLFReference().
		this->setFloat(ClassId, AL_EAXREVERB_GAINLF, value, 0.0F, 1.0F, "Gain LF");
	}

	float
	EAXReverb::gainLF () const noexcept
	{
		return this->readFloat(AL_EAXREVERB_GAINLF);
	}

	void
	EAXReverb::setDecayTime (float value) noexcept
	{
		// The floor of 0.1 s means a decay of 0 is refused. Both decay ratios scale this time, so
		// changing it also moves the high- and low-frequency decays.
		this->setFloat(ClassId, AL_EAXREVERB_DECAY_TIME, value, 0.1F, 20.0F, "Decay time");
	}

	float
	EAXReverb::decayTime () const noexcept
	{
		return this->readFloat(AL_EAXREVERB_DECAY_TIME);
	}

	void
	EAXReverb::setDecayHFRatio (float value) noexcept
	{
		// Below 1.0 high frequencies die out sooner than the decay time, above 1.0 they last
		// longer. The result can be shortened further when setDecayHFLimit() is on.
		this->setFloat(ClassId, AL_EAXREVERB_DECAY_HFRATIO, value, 0.1F, 2.0F, "Decay HF ratio");
	}

	float
	EAXReverb::decayHFRatio () const noexcept
	{
		return this->readFloat(AL_EAXREVERB_DECAY_HFRATIO);
	}

	void
	EAXReverb::setDecayLFRatio (float value) noexcept
	{
		this->setFloat(ClassId, AL_EAXREVERB_DECAY_LFRATIO, value, 0.1F, 2.0F, "Decay LF ratio");
	}

	float
	EAXReverb::decayLFRatio () const noexcept
	{
		return this->readFloat(AL_EAXREVERB_DECAY_LFRATIO);
	}

	void
	EAXReverb::setReflectionsGain (float value) noexcept
	{
		// The gain may exceed 1.0: 3.16 is about +10 dB, so reflections can be amplified, unlike
		// the master gain, which stops at 1.0.
		this->setFloat(ClassId, AL_EAXREVERB_REFLECTIONS_GAIN, value, 0.0F, 3.16F, "Reflections gain");
	}

	float
	EAXReverb::reflectionsGain () const noexcept
	{
		return this->readFloat(AL_EAXREVERB_REFLECTIONS_GAIN);
	}

	void
	EAXReverb::setReflectionsDelay (float value) noexcept
	{
		this->setFloat(ClassId, AL_EAXREVERB_REFLECTIONS_DELAY, value, 0.0F, 0.3F, "Reflections delay");
	}

	float
	EAXReverb::reflectionsDelay () const noexcept
	{
		return this->readFloat(AL_EAXREVERB_REFLECTIONS_DELAY);
	}

	void
	EAXReverb::setReflectionsPan (const Base::Math::Vector< 3, float > & value) noexcept
	{
		// No bounds are passed because the limit is on the vector's length, not on each component:
		// (0.8, 0.6, 0) has length 1 and fits, while (1, 1, 0) has length 1.41 and does not,
		// although each component is within 1.
		this->setPan(ClassId, AL_EAXREVERB_REFLECTIONS_PAN, value);
	}

	Base::Math::Vector< 3, float >
	EAXReverb::reflectionsPan () const noexcept
	{
		return this->readVector(AL_EAXREVERB_REFLECTIONS_PAN);
	}

	void
	EAXReverb::setLateGain (float value) noexcept
	{
		// The ceiling of 10.0 is +20 dB, wider than the one for the early reflections.
		this->setFloat(ClassId, AL_EAXREVERB_LATE_REVERB_GAIN, value, 0.0F, 10.0F, "Late reverb gain");
	}

	float
	EAXReverb::lateGain () const noexcept
	{
		return this->readFloat(AL_EAXREVERB_LATE_REVERB_GAIN);
	}

	void
	EAXReverb::setLateDelay (float value) noexcept
	{
		this->setFloat(ClassId, AL_EAXREVERB_LATE_REVERB_DELAY, value, 0.0F, 0.1F, "Late reverb delay");
	}

	float
	EAXReverb::lateDelay () const noexcept
	{
		return this->readFloat(AL_EAXREVERB_LATE_REVERB_DELAY);
	}

	void
	EAXReverb::setLatePan (const Base::Math::Vector< 3, float > & value) noexcept
	{
		// Same length rule as setReflectionsPan(), applied to the late reverb on its own, so the
		// two can point in different directions.
		this->setPan(ClassId, AL_EAXREVERB_LATE_REVERB_PAN, value);
	}

	Base::Math::Vector< 3, float >
	EAXReverb::latePan () const noexcept
	{
		return this->readVector(AL_EAXREVERB_LATE_REVERB_PAN);
	}

	void
	EAXReverb::setEchoTime (float value) noexcept
	{
		// The lower limit is 0.075 s, so 0 is refused; to remove the echo, set its depth to 0
		// instead.
		this->setFloat(ClassId, AL_EAXREVERB_ECHO_TIME, value, 0.075F, 0.25F, "Echo time");
	}

	float
	EAXReverb::echoTime () const noexcept
	{
		return this->readFloat(AL_EAXREVERB_ECHO_TIME);
	}

	void
	EAXReverb::setEchoDepth (float value) noexcept
	{
		this->setFloat(ClassId, AL_EAXREVERB_ECHO_DEPTH, value, 0.0F, 1.0F, "Echo depth");
	}

	float
	EAXReverb::echoDepth () const noexcept
	{
		return this->readFloat(AL_EAXREVERB_ECHO_DEPTH);
	}

	void
	EAXReverb::setModulationTime (float value) noexcept
	{
		this->setFloat(ClassId, AL_EAXREVERB_MODULATION_TIME, value, 0.04F, 4.0F, "Modulation time");
	}

	float
	EAXReverb::modulationTime () const noexcept
	{
		return this->readFloat(AL_EAXREVERB_MODULATION_TIME);
	}

	void
	EAXReverb::setModulationDepth (float value) noexcept
	{
		this->setFloat(ClassId, AL_EAXREVERB_MODULATION_DEPTH, value, 0.0F, 1.0F, "Modulation depth");
	}

	float
	EAXReverb::modulationDepth () const noexcept
	{
		return this->readFloat(AL_EAXREVERB_MODULATION_DEPTH);
	}

	void
	EAXReverb::setAirAbsorptionGainHF (float value) noexcept
	{
		// The factor applies per metre and compounds: at the preset's 0.994, ten metres leave
		// about 0.94 of the high-frequency gain; at the 0.892 floor, about 0.32.
		this->setFloat(ClassId, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, value, 0.892F, 1.0F, "Air absorption gain HF");
	}

	float
	EAXReverb::airAbsorptionGainHF () const noexcept
	{
		return this->readFloat(AL_EAXREVERB_AIR_ABSORPTION_GAINHF);
	}

	void
	EAXReverb::setHFReference (float value) noexcept
	{
		// The lowest value here, 1000 Hz, is the highest one setLFReference() accepts, so the two
		// references can meet but never cross.
		this->setFloat(ClassId, AL_EAXREVERB_HFREFERENCE, value, 1000.0F, 20000.0F, "HF reference");
	}

	float
	EAXReverb::HFReference () const noexcept
	{
		return this->readFloat(AL_EAXREVERB_HFREFERENCE);
	}

	void
	EAXReverb::setLFReference (float value) noexcept
	{
		this->setFloat(ClassId, AL_EAXREVERB_LFREFERENCE, value, 20.0F, 1000.0F, "LF reference");
	}

	float
	EAXReverb::LFReference () const noexcept
	{
		return this->readFloat(AL_EAXREVERB_LFREFERENCE);
	}

	void
	EAXReverb::setRoomRollOffFactor (float value) noexcept
	{
		this->setFloat(ClassId, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, value, 0.0F, 10.0F, "Room Roll-off factor");
	}

	float
	EAXReverb::roomRollOffFactor () const noexcept
	{
		return this->readFloat(AL_EAXREVERB_ROOM_ROLLOFF_FACTOR);
	}

	void
	EAXReverb::setDecayHFLimit (bool value) noexcept
	{
		// A flag has no range to check, so it bypasses setFloat() and cannot be refused for its
		// value.
		this->writeInt(AL_EAXREVERB_DECAY_HFLIMIT, value ? 1 : 0);
	}

	bool
	EAXReverb::decayHFLimit () const noexcept
	{
		return this->readInt(AL_EAXREVERB_DECAY_HFLIMIT) > 0;
	}
}
