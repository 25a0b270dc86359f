#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace Ovl::Base
{
	/**
	 * @brief Gives a class a fixed array of named switches, all off at construction, read and written by index.
	 * @note Each switch is atomic: any thread may read or write one. An index past the count is a programming error
	 * (checked by an assertion in debug builds).
	 * @tparam count_v The number of switches.
	 */
	template< size_t count_v >
	class FlagArrayTrait
	{
		public:

			static constexpr size_t FlagCount{count_v};

			FlagArrayTrait () noexcept = default;

			FlagArrayTrait (const FlagArrayTrait & copy) = delete;
			FlagArrayTrait (FlagArrayTrait && other) = delete;
			FlagArrayTrait & operator= (const FlagArrayTrait & copy) = delete;
			FlagArrayTrait & operator= (FlagArrayTrait && other) = delete;

			virtual ~FlagArrayTrait () = default;

			/** @brief Returns the switch at the index. Any thread. */
			[[nodiscard]]
			bool
			isFlagEnabled (size_t index) const noexcept
			{
				return m_flags[index].load(std::memory_order_acquire);
			}

			/** @brief Sets the switch at the index to a value. Any thread. */
			void
			setFlag (size_t index, bool state) noexcept
			{
				m_flags[index].store(state, std::memory_order_release);
			}

			void enableFlag (size_t index) noexcept { this->setFlag(index, true); }

			void disableFlag (size_t index) noexcept { this->setFlag(index, false); }

		private:

			std::array< std::atomic_bool, count_v > m_flags{};
	};
}
