#pragma once

#include <atomic>
#include <type_traits>

namespace Ovl::Base
{
	/**
	 * @brief Gives a class a word of flags whose bits the class defines.
	 * @note Each read and change is atomic, so any thread may set, clear or test a bit.
	 */
	template< typename data_t >
	requires std::is_unsigned_v< data_t >
	class FlagTrait
	{
		public:

			explicit FlagTrait (data_t flags = 0) noexcept : m_flags{flags} { }

			FlagTrait (const FlagTrait & copy) = delete;
			FlagTrait (FlagTrait && other) = delete;
			FlagTrait & operator= (const FlagTrait & copy) = delete;
			FlagTrait & operator= (FlagTrait && other) = delete;

			virtual ~FlagTrait () = default;

			/** @brief The whole word. */
			[[nodiscard]]
			data_t flags () const noexcept { return m_flags.load(std::memory_order_acquire); }

			/** @brief True when every bit of the mask is set. */
			[[nodiscard]]
			bool isFlagEnabled (data_t mask) const noexcept { return (this->flags() & mask) == mask; }

			/** @brief Sets the bits of the mask. */
			void enableFlag (data_t mask) noexcept { m_flags.fetch_or(mask, std::memory_order_acq_rel); }

			/** @brief Clears the bits of the mask. */
			void disableFlag (data_t mask) noexcept { m_flags.fetch_and(static_cast< data_t >(~mask), std::memory_order_acq_rel); }

		private:

			std::atomic< data_t > m_flags;
	};
}
