/*
 * Reads a terminal's speeds, flags and VMIN/VTIME counts directly from the kernel on a short-lived
 * descriptor, and gives nothing when the open or the request fails.
 */
#include "SerialLineProbe.hpp"

/* The kernel's termios2 cannot share a unit with the C library's <termios.h>. */
#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace Ovl::Tests
{
	std::optional< SerialLineSettings >
	readSerialLineSettings (const std::string & path)
	{
		// O_NONBLOCK keeps the open from waiting for a carrier; O_NOCTTY keeps the terminal from
		// becoming the controlling one.
		const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);

		if ( descriptor < 0 )
		{
			return std::nullopt;
		}

		termios2 settings{};
		const bool read = ::ioctl(descriptor, TCGETS2, &settings) == 0;
		::close(descriptor);

		if ( !read )
		{
			return std::nullopt;
		}

		SerialLineSettings line;
		line.inputSpeed = settings.c_ispeed;
		line.outputSpeed = settings.c_ospeed;
		line.controlFlags = settings.c_cflag;
		line.inputFlags = settings.c_iflag;
		line.outputFlags = settings.c_oflag;
		line.localFlags = settings.c_lflag;
		line.minimumCount = settings.c_cc[VMIN];
		line.timeTenths = settings.c_cc[VTIME];
		// BOTHER in the speed bits marks a rate given as a number.
		line.exactRate = (settings.c_cflag & CBAUD) == BOTHER;

		return line;
	}
}
