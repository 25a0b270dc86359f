/*
 * Ties an EFX effect and an optional filter to one of a source's auxiliary sends. The effect is
 * loaded into the OpenAL slot by setEffect(), while the filter is only remembered and reaches
 * OpenAL as an argument of enable(). The slot must therefore have its effect and filter set before
 * enable() for both to be heard.
 */
#include "EffectSlot.hpp"

#include "Audio/Manager.hpp"
#include "Audio/OpenALExtensions.hpp"
#include "Audio/Utility.hpp"
#include "Tracer.hpp"

namespace Ovl::Audio
{
	EffectSlot::EffectSlot () noexcept
	{
		if ( !OpenAL::g_isEFXAvailable )
		{
			TraceWarning{ClassId} << "OpenAL EFX is not supported !";

			return;
		}

		if ( !Manager::isAudioSystemAvailable() )
		{
			this->setIdentifier(Placeholder);

			return;
		}

		const bool generated = generateObject(OpenAL::alGenAuxiliaryEffectSlots, *this->identifierPointer(), "alGenAuxiliaryEffectSlots()", __FILE__, __LINE__);
		m_generated = this->identifier() != 0;

		if ( !generated )
		{
			TraceError{ClassId} << "Unable to generate auxiliary effect slot !";
		}
	}

	EffectSlot::~EffectSlot ()
	{
		if ( m_generated && OpenAL::alIsAuxiliaryEffectSlot(this->identifier()) == AL_TRUE )
		{
			// The slot is emptied before the share of the effect is dropped, because dropping the
			// last share deletes the effect object. OpenAL refuses to delete a slot that a source
			// send still feeds, so disable() has to come before destruction.
			OpenAL::alAuxiliaryEffectSloti(this->identifier(), AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
			m_effect.reset();

			OpenAL::alDeleteAuxiliaryEffectSlots(1, this->identifierPointer());
		}

		m_filter.reset();
		this->setIdentifier(0);
	}

	bool
	EffectSlot::isCreated () const noexcept
	{
		// The EFX test comes first because the slot functions belong to the extension and cannot
		// be called without it.
		return OpenAL::g_isEFXAvailable && this->identifier() != 0 && OpenAL::alIsAuxiliaryEffectSlot(this->identifier()) == AL_TRUE;
	}

	bool
	EffectSlot::setEffect (const std::shared_ptr< Effects::Abstract > & effect) noexcept
	{
		// OpenAL keeps an error until it is read, so one left by an earlier call would make the
		// check below reject a good binding.
		alFlushErrors();

		if ( effect == nullptr )
		{
			TraceError{ClassId} << "Effect is a null pointer !";

			return false;
		}

		if ( !effect->isCreated() )
		{
			return false;
		}

		OpenAL::alAuxiliaryEffectSloti(this->identifier(), AL_EFFECTSLOT_EFFECT, static_cast< ALint >(effect->identifier()));

		if ( alGetErrors("alAuxiliaryEffectSloti()", __FILE__, __LINE__) )
		{
			TraceError{ClassId} << "Unable to bind effect to effect slot !";

			return false;
		}

		// Replaced only once OpenAL has accepted the binding, so effect() keeps matching what the
		// slot holds.
		m_effect = effect;

		return true;
	}

	bool
	EffectSlot::setFilter (const std::shared_ptr< Filters::Abstract > & filter) noexcept
	{
		if ( filter == nullptr )
		{
			TraceError{ClassId} << "Filter is a null pointer !";

			return false;
		}

		if ( !filter->isCreated() )
		{
			return false;
		}

		m_filter = filter;

		return true;
	}

	void
	EffectSlot::clearEffect () noexcept
	{
		if ( OpenAL::g_isEFXAvailable )
		{
			OpenAL::alAuxiliaryEffectSloti(this->identifier(), AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
		}

		m_effect.reset();
	}

	bool
	EffectSlot::enable (const AbstractObject & source, int send) const noexcept
	{
		alFlushErrors();

		// The filter belongs to the send, not to the slot, and OpenAL copies its parameters during
		// this call. A filter set or changed later is heard only after another enable().
		const auto filterName = m_filter != nullptr ? static_cast< ALint >(m_filter->identifier()) : AL_FILTER_NULL;

		::alSource3i(source.identifier(), AL_AUXILIARY_SEND_FILTER, static_cast< ALint >(this->identifier()), send, filterName);

		return !alGetErrors("alSource3i()", __FILE__, __LINE__);
	}

	// Does not look at which slot feeds the send: if slot B has replaced slot A on send 0, calling
	// this on A with send 0 disconnects B.
	void
	EffectSlot::disable (const AbstractObject & source, int send) const noexcept
	{
		::alSource3i(source.identifier(), AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, send, AL_FILTER_NULL);
	}
}
