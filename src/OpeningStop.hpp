#pragma once

#include <chrono>
#include <optional>
#include <stop_token>

#include "Base/Thread.hpp"

namespace Ovl
{
	/**
	 * @brief The stop of the openings that run on the main thread (a model file read whole by its scene loader before
	 * the main loop turns again): its token goes to them, and the stop sequence requests it. While an opening runs the
	 * main loop takes no stop, so a Watch looks from a thread of its own, every LookInterval, at what ends the run
	 * without the main loop: a termination signal caught, the run's deadline (--run-for) passed.
	 * @note token() and request() from any thread.
	 */
	class OpeningStop final
	{
		public:

			static constexpr std::chrono::milliseconds LookInterval{50};

			/**
			 * @brief How long an opening has at least before the run's deadline cancels it: one begun at or past the end
			 * (--run-for 0) still tells a file that opens, or is refused, at once as it is, and a model that takes a few
			 * seconds on a loaded machine still opens within a short run (--run-for 2); a stop still ends well within
			 * its time.
			 */
			static constexpr std::chrono::seconds DeadlineGrace{5};

			/**
			 * @brief While alive, requests the stop as soon as a termination signal is pending or the deadline has passed,
			 * but not before DeadlineGrace from now (looking every LookInterval). A thread the system refuses leaves the
			 * opening to the stop sequence alone.
			 */
			class Watch final
			{
				public:

					Watch (OpeningStop & stop, std::optional< std::chrono::steady_clock::time_point > deadline);

					Watch (const Watch & copy) = delete;
					Watch (Watch && other) = delete;
					Watch & operator= (const Watch & copy) = delete;
					Watch & operator= (Watch && other) = delete;

					/** @brief Ends the looking thread (joined). */
					~Watch () = default;

				private:

					Base::Thread m_thread;
			};

			/** @brief The token the openings look at. */
			[[nodiscard]]
			std::stop_token token () const noexcept { return m_source.get_token(); }

			/** @brief Stops every opening, running or to come. */
			void request () noexcept { m_source.request_stop(); }

			[[nodiscard]]
			bool requested () const noexcept { return m_source.stop_requested(); }

		private:

			std::stop_source m_source;
	};
}
