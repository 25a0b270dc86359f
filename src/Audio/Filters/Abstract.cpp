/*
 * Owns the OpenAL name behind the EFX filters and carries the gains of the derived classes to and
 * from it. The constructor generates the name, the derived constructor then gives it a type
 * through assignType(), and from there each write and read goes straight to OpenAL, with no copy
 * kept here. EFX functions are reached only behind a test of g_isEFXAvailable or of a non-zero
 * name.
 */
#include "Abstract.hpp"

#include "Audio/Manager.hpp"
#include "Audio/OpenALExtensions.hpp"
#include "Audio/Utility.hpp"
#include "Tracer.hpp"

namespace Ovl::Audio::Filters
{
	namespace
	{
		constexpr auto TracerTag{"AbstractFilter"};
		constexpr float MinimumGain{0.0F};
		constexpr float MaximumGain{1.0F};
	}

	Abstract::Abstract () noexcept
	{
		if ( !Manager::isAudioSystemAvailable() )
		{
			return;
		}

		if ( !OpenAL::g_isEFXAvailable )
		{
			TraceWarning{TracerTag} << "OpenAL EFX is not supported !";

			return;
		}

		if ( !generateObject(OpenAL::alGenFilters, *this->identifierPointer(), "alGenFilters()", __FILE__, __LINE__) )
		{
			TraceError{TracerTag} << "Unable to generate a filter identifier !";
		}
	}

	Abstract::~Abstract ()
	{
		// The flag comes first: short-circuiting keeps alIsFilter() from being called when EFX was
		// not installed.
		if ( OpenAL::g_isEFXAvailable && this->identifier() != 0 && OpenAL::alIsFilter(this->identifier()) == AL_TRUE )
		{
			OpenAL::alDeleteFilters(1, this->identifierPointer());
		}

		this->setIdentifier(0);
	}

	bool
	Abstract::isCreated () const noexcept
	{
		return OpenAL::g_isEFXAvailable && this->identifier() != 0 && OpenAL::alIsFilter(this->identifier()) == AL_TRUE;
	}

	void
	Abstract::assignType (int filterType, const char * className, const char * failureText) noexcept
	{
		// Still 0 when the constructor returned before generating a name, so there is nothing to
		// give a type to.
		if ( this->identifier() == 0 )
		{
			return;
		}

		OpenAL::alFilteri(this->identifier(), AL_FILTER_TYPE, filterType);

		if ( alGetErrors("alFilteri()", __FILE__, __LINE__) )
		{
			TraceError{className} << failureText;
		}
	}

	void
	Abstract::setGainParameter (const char * className, int parameter, float value) noexcept
	{
		if ( !OpenAL::g_isEFXAvailable )
		{
			return;
		}

		/* NaN fails both comparisons. */
		if ( !(value >= MinimumGain && value <= MaximumGain) )
		{
			TraceWarning{className} << outOfRangeText("Gain", MinimumGain, MaximumGain);

			return;
		}

		OpenAL::alFilterf(this->identifier(), parameter, value);
	}

	void
	Abstract::writeFloat (int parameter, float value) noexcept
	{
		if ( OpenAL::g_isEFXAvailable )
		{
			OpenAL::alFilterf(this->identifier(), parameter, value);
		}
	}

	float
	Abstract::readFloat (int parameter) const noexcept
	{
		// Stays 0 when EFX is absent, which is what the getters then answer.
		float value = 0.0F;

		if ( OpenAL::g_isEFXAvailable )
		{
			OpenAL::alGetFilterf(this->identifier(), parameter, &value);
		}

		return value;
	}
}
