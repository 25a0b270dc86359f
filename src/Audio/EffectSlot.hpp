#pragma once

#include <memory>

#include "Audio/AbstractObject.hpp"
#include "Audio/Effects/Abstract.hpp"
#include "Audio/Filters/Abstract.hpp"

namespace Ovl::Audio
{
	/**
	 * @brief One EFX auxiliary effect slot: the effect a source feeds through one of its auxiliary sends, optionally
	 * through a filter on that send. The slot shares ownership of its effect and filter.
	 * @note A source keeps each slot under a send index below OpenAL::g_maxAuxiliarySends and passes that index to
	 * enable() and disable(), so two slots of one source never share a send. Traces carry "EffectSlot". The thread
	 * that drives the source, with the context current.
	 */
	class EffectSlot final : public AbstractObject
	{
		public:

			static constexpr auto ClassId{"EffectSlot"};

			/** @brief Generates the slot (a Warning without EFX, an Error when OpenAL refuses). */
			EffectSlot () noexcept;

			/** @brief Detaches the effect, then deletes the slot. */
			~EffectSlot () override;

			EffectSlot (const EffectSlot & copy) = delete;
			EffectSlot (EffectSlot && other) = delete;
			EffectSlot & operator= (const EffectSlot & copy) = delete;
			EffectSlot & operator= (EffectSlot && other) = delete;

			/** @brief Whether OpenAL knows the name as an effect slot. */
			[[nodiscard]]
			bool isCreated () const noexcept override;

			/**
			 * @brief Binds the effect (OpenAL copies its parameters now: later changes need another call).
			 * @return False for a null effect (an Error), an effect not created (silently) or a refused binding (an
			 * Error); the previous effect then stays.
			 */
			bool setEffect (const std::shared_ptr< Effects::Abstract > & effect) noexcept;

			/**
			 * @brief Keeps the filter for the send; it applies at the next enable().
			 * @return False for a null filter (an Error) or a filter not created (silently).
			 */
			bool setFilter (const std::shared_ptr< Filters::Abstract > & filter) noexcept;

			/** @brief Unbinds the effect and drops it. */
			void clearEffect () noexcept;

			/** @brief Routes the source's auxiliary send number send into this slot, through the filter if any. @return Whether OpenAL accepted it. */
			bool enable (const AbstractObject & source, int send) const noexcept;

			/** @brief Clears the source's auxiliary send number send. */
			void disable (const AbstractObject & source, int send) const noexcept;

			/** @brief The bound effect; empty when none. */
			[[nodiscard]]
			const std::shared_ptr< Effects::Abstract > & effect () const noexcept { return m_effect; }

			/** @brief The send filter; empty when none. */
			[[nodiscard]]
			const std::shared_ptr< Filters::Abstract > & filter () const noexcept { return m_filter; }

		private:

			std::shared_ptr< Effects::Abstract > m_effect;
			std::shared_ptr< Filters::Abstract > m_filter;
			/* Whether OpenAL generated the name: a placeholder never deletes a slot that later took its number. */
			bool m_generated{false};
	};
}
