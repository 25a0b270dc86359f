#pragma once

#include <cstdint>

namespace Ovl::Audio
{
	/**
	 * @brief The base of every OpenAL object wrapper (source, buffer, effect slot, effect, filter): it holds the
	 * object's OpenAL name, 0 meaning none.
	 * @note Without an audio device a source, a buffer and an effect slot (with EFX) take the placeholder name 1 and
	 * stay silent no-ops; effects and filters keep 0. An object is driven by one owner thread at a time.
	 */
	class AbstractObject
	{
		public:

			/** @brief The placeholder name of the objects built while the audio system is unavailable. */
			static constexpr uint32_t Placeholder{1};

			AbstractObject (const AbstractObject & copy) = delete;
			AbstractObject (AbstractObject && other) = delete;
			AbstractObject & operator= (const AbstractObject & copy) = delete;
			AbstractObject & operator= (AbstractObject && other) = delete;

			virtual ~AbstractObject () = default;

			/** @brief Whether OpenAL holds the object (each wrapper gives its own test). Owner thread. */
			[[nodiscard]]
			virtual bool isCreated () const noexcept = 0;

			/** @brief The OpenAL name; 0 when none, 1 for a placeholder. Any thread. */
			[[nodiscard]]
			uint32_t identifier () const noexcept { return m_identifier; }

		protected:

			AbstractObject () noexcept = default;

			/** @brief The name's storage, written by the derived wrapper (alGen* takes its address). */
			[[nodiscard]]
			uint32_t * identifierPointer () noexcept { return &m_identifier; }

			void setIdentifier (uint32_t identifier) noexcept { m_identifier = identifier; }

		private:

			uint32_t m_identifier{0};
	};
}
