#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace Ovl::Tests
{
	/**
	 * @brief A private X server (Xvfb, 320x240x24 unless told another size, no TCP) on a display number it picks itself (-displayfd), so that
	 * concurrent test programs never race for a number. The server follows its parent: a crashed test leaves none behind.
	 * @note Not copyable; stopped at destruction. One thread.
	 */
	class VirtualDisplay final
	{
		public:

			VirtualDisplay () = default;

			VirtualDisplay (const VirtualDisplay &) = delete;
			VirtualDisplay & operator= (const VirtualDisplay &) = delete;

			~VirtualDisplay () { this->stop(); }

			/** @brief Starts the server with one screen of that size and waits (at most 10 s) until it accepts connections; false when it did not. */
			bool start (uint32_t width = 320, uint32_t height = 240);

			/** @brief Terminates the server and reaps it; nothing when none runs. */
			void stop ();

			/** @brief The display name (":N"); empty while no server runs. */
			[[nodiscard]]
			const std::string & display () const noexcept { return m_display; }

		private:

			pid_t m_server{-1};
			std::string m_display;
	};
}
