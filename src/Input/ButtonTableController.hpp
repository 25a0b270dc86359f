#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "ControllerInterface.hpp"

namespace Ovl::Input
{
	/**
	 * @brief What the keyboard and pointer controllers share: an always-connected device whose keys or buttons are
	 * class-wide tables of entry_count_v states (one table per controller_t), the read state and an injected layer that
	 * keeps an entry held by the console down across the device refreshes.
	 * @note The readers (any thread) see relaxed atomics; the class-wide writers run on the main thread.
	 */
	template< typename controller_t, size_t entry_count_v >
	class ButtonTableController : public ControllerInterface
	{
		public:

			void disable (bool state) noexcept final { m_disabled = state; }

			[[nodiscard]]
			bool disabled () const noexcept final { return m_disabled; }

			[[nodiscard]]
			bool isConnected () const noexcept final { return true; }

		protected:

			/** @brief The number of entries of the tables. */
			static constexpr size_t EntryCount{entry_count_v};

			ButtonTableController () noexcept = default;

			[[nodiscard]]
			static constexpr bool inTable (int64_t entry) noexcept { return entry >= 0 && static_cast< uint64_t >(entry) < EntryCount; }

			/** @brief The read state of an entry of the table (0 to EntryCount - 1). */
			[[nodiscard]]
			static bool state (size_t entry) noexcept { return s_deviceState[entry].load(std::memory_order_relaxed); }

			/** @brief False outside the table or when disabled; else the entry's read state. */
			[[nodiscard]]
			bool
			isEntryPressed (int64_t entry) const noexcept
			{
				return inTable(entry) && !m_disabled && state(static_cast< size_t >(entry));
			}

			/** @brief False when disabled; else whether any entry is down. */
			[[nodiscard]]
			bool
			isAnyEntryPressed () const noexcept
			{
				return !m_disabled && std::any_of(s_deviceState.begin(), s_deviceState.end(), [] (const std::atomic_bool & entry) {
					return entry.load(std::memory_order_relaxed);
				});
			}

			/** @brief Sets the read state of an entry (ignored outside the table). */
			static
			void
			changeEntryState (int64_t entry, bool pressed) noexcept
			{
				if ( inTable(entry) )
				{
					s_deviceState[static_cast< size_t >(entry)].store(pressed, std::memory_order_relaxed);
				}
			}

			/** @brief Holds or releases an entry by injection: both the injected and the read state (ignored outside the table). */
			static
			void
			injectEntryState (int64_t entry, bool pressed) noexcept
			{
				if ( inTable(entry) )
				{
					s_injectedState[static_cast< size_t >(entry)].store(pressed, std::memory_order_relaxed);
					s_deviceState[static_cast< size_t >(entry)].store(pressed, std::memory_order_relaxed);
				}
			}

			/** @brief Refreshes every entry from the device (isDown answers for an entry index), merged with the injected entries. */
			template< typename function_t >
			static
			void
			readEntries (function_t isDown) noexcept
			{
				for ( size_t entry = 0; entry < EntryCount; ++entry )
				{
					const bool down = isDown(entry);

					s_deviceState[entry].store(s_injectedState[entry].load(std::memory_order_relaxed) || down, std::memory_order_relaxed);
				}
			}

			/** @brief Releases every entry, injected ones included. */
			static
			void
			resetEntries () noexcept
			{
				for ( size_t entry = 0; entry < EntryCount; ++entry )
				{
					s_injectedState[entry].store(false, std::memory_order_relaxed);
					s_deviceState[entry].store(false, std::memory_order_relaxed);
				}
			}

		private:

			static inline std::array< std::atomic_bool, entry_count_v > s_deviceState{};
			static inline std::array< std::atomic_bool, entry_count_v > s_injectedState{};

			bool m_disabled{false};
	};
}
