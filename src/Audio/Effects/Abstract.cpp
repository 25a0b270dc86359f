/*
 * Holds the OpenAL side of an EFX effect for the concrete effect classes. Construction runs in two
 * steps: the base constructor generates the name, then the concrete constructor calls
 * assignType(), which must precede any parameter write because an effect without a type has no
 * parameters. Checked setters validate a value before writing it, the write methods pass it
 * straight on, and the read methods ask OpenAL again each time, as no value is cached here.
 */
#include "Abstract.hpp"

#include <cmath>

#include "Audio/Manager.hpp"
#include "Audio/OpenALExtensions.hpp"
#include "Audio/Utility.hpp"
#include "Tracer.hpp"

namespace Ovl::Audio::Effects
{
	namespace
	{
		// Used by the constructor, which receives no class name; the later methods are given one
		// by the concrete class.
		constexpr auto TracerTag{"AbstractEffect"};

	}

	Abstract::Abstract () noexcept
	{
		if ( !Manager::isAudioSystemAvailable() )
		{
			// The name stays 0 here instead of becoming a placeholder, so assignType() returns
			// early and isCreated() answers false.
			return;
		}

		if ( !OpenAL::g_isEFXAvailable )
		{
			TraceWarning{TracerTag} << "OpenAL EFX is not supported !";

			return;
		}

		if ( !generateObject(OpenAL::alGenEffects, *this->identifierPointer(), "alGenEffects()", __FILE__, __LINE__) )
		{
			TraceError{TracerTag} << "Unable to generate an effect identifier !";
		}
	}

	Abstract::~Abstract ()
	{
		if ( OpenAL::g_isEFXAvailable && this->identifier() != 0 && OpenAL::alIsEffect(this->identifier()) == AL_TRUE )
		{
			OpenAL::alDeleteEffects(1, this->identifierPointer());
		}

		this->setIdentifier(0);
	}

	bool
	Abstract::isCreated () const noexcept
	{
		return OpenAL::g_isEFXAvailable && this->identifier() != 0 && OpenAL::alIsEffect(this->identifier()) == AL_TRUE;
	}

	void
	Abstract::assignType (int effectType, const char * className, const char * failureText) noexcept
	{
		// Without a name there is nothing to type, and the constructor has already traced whatever
		// deserved a trace.
		if ( this->identifier() == 0 )
		{
			return;
		}

		OpenAL::alEffecti(this->identifier(), AL_EFFECT_TYPE, effectType);

		if ( alGetErrors("alEffecti()", __FILE__, __LINE__) )
		{
			TraceError{className} << failureText;
		}
	}

	void
	Abstract::setFloat (const char * className, int parameter, float value, float minimum, float maximum, const char * label) noexcept
	{
		if ( !OpenAL::g_isEFXAvailable )
		{
			return;
		}

		/* NaN fails both comparisons. */
		if ( !(value >= minimum && value <= maximum) )
		{
			// Both bounds are accepted: for a range of 0.0001 to 1, a value of 1 is written, while
			// 1.5 ends here and leaves the previous value in OpenAL.
			TraceWarning{className} << outOfRangeText(label, minimum, maximum);

			return;
		}

		OpenAL::alEffectf(this->identifier(), parameter, value);
	}

	void
	Abstract::setInt (const char * className, int parameter, int value, int minimum, int maximum, const char * label) noexcept
	{
		if ( !OpenAL::g_isEFXAvailable )
		{
			return;
		}

		if ( value < minimum || value > maximum )
		{
			TraceWarning{className} << outOfRangeText(label, minimum, maximum);

			return;
		}

		OpenAL::alEffecti(this->identifier(), parameter, value);
	}

	void
	Abstract::writeInt (int parameter, int value) noexcept
	{
		if ( OpenAL::g_isEFXAvailable )
		{
			OpenAL::alEffecti(this->identifier(), parameter, value);
		}
	}

	void
	Abstract::writeFloat (int parameter, float value) noexcept
	{
		if ( OpenAL::g_isEFXAvailable )
		{
			OpenAL::alEffectf(this->identifier(), parameter, value);
		}
	}

	void
	Abstract::setPan (const char * className, int parameter, const Base::Math::Vector< 3, float > & pan) noexcept
	{
		if ( !OpenAL::g_isEFXAvailable )
		{
			return;
		}

		// Needed besides the length test: a NaN component makes the length NaN, and NaN > 1 is
		// false, so the vector would pass.
		const bool finite = std::isfinite(pan[0]) && std::isfinite(pan[1]) && std::isfinite(pan[2]);

		// The limit is on the length, not on each component: {0, 0, −1} is accepted, but {1, 1, 0}
		// has a length of about 1.41 and is refused.
		if ( !finite || pan.length() > 1.0F )
		{
			TraceWarning{className} << "The pan must be a finite vector of length 1 at most.";

			return;
		}

		this->writeVector(parameter, pan);
	}

	void
	Abstract::writeVector (int parameter, const Base::Math::Vector< 3, float > & vector) noexcept
	{
		if ( OpenAL::g_isEFXAvailable )
		{
			// OpenAL reads three consecutive floats through a pointer, so the components are
			// copied into a plain array.
			const float values[3]{vector[0], vector[1], vector[2]};

			OpenAL::alEffectfv(this->identifier(), parameter, values);
		}
	}

	float
	Abstract::readFloat (int parameter) const noexcept
	{
		// Zero is the answer without EFX, and also when OpenAL refuses the read, since a refused
		// call leaves the variable untouched.
		float value = 0.0F;

		if ( OpenAL::g_isEFXAvailable )
		{
			OpenAL::alGetEffectf(this->identifier(), parameter, &value);
		}

		return value;
	}

	int
	Abstract::readInt (int parameter) const noexcept
	{
		int value = 0;

		if ( OpenAL::g_isEFXAvailable )
		{
			OpenAL::alGetEffecti(this->identifier(), parameter, &value);
		}

		return value;
	}

	Base::Math::Vector< 3, float >
	Abstract::readVector (int parameter) const noexcept
	{
		float values[3]{0.0F, 0.0F, 0.0F};

		if ( OpenAL::g_isEFXAvailable )
		{
			OpenAL::alGetEffectfv(this->identifier(), parameter, values);
		}

		return {values[0], values[1], values[2]};
	}
}
