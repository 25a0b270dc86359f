/*
 * Drives a serial device through a raw, non-blocking terminal descriptor. open() configures the
 * descriptor with standardSpeed() and apply(), and stores it in the object only once each required
 * step has succeeded. A descriptor of -1 means closed, which read(), write() and close() test
 * first. Waiting happens in read() before the system call, not in the terminal driver. The object
 * is the sole owner of its descriptor, so moves must reset the source.
 */
#include "SerialPort.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <optional>
#include <utility>

#include "Base/Network/SocketHelpers.hpp"
#include "PlatformSpecific/SerialDevices.hpp"
#include "SerialLineSettings.hpp"

namespace Ovl::Net
{
	namespace
	{
		// Bounds the buffer readString() allocates before it knows how much will arrive.
		constexpr size_t MaxReadStringBytes{65536};

		/* The rates the terminal interface has a constant for; others are set exactly afterwards. */
		constexpr std::array< std::pair< uint32_t, speed_t >, 18 > StandardRates{{
			{50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200}, {300, B300}, {600, B600},
			{1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800}, {9600, B9600}, {19200, B19200},
			{38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}
		}};

		tcflag_t
		characterSize (uint8_t dataBits) noexcept
		{
			switch ( dataBits )
			{
				case 5 :
					return CS5;

				case 6 :
					return CS6;

				case 7 :
					return CS7;

				default :
					return CS8;
			}
		}
	}

	namespace SerialLineSettings
	{
		// An empty result is what makes open() take the setExactSpeed() path, so a rate missing
		// from the table is not an error here.
		std::optional< speed_t >
		standardSpeed (uint32_t bitsPerSecond) noexcept
		{
			const auto found = std::find_if(StandardRates.begin(), StandardRates.end(), [bitsPerSecond] (const auto & entry) { return entry.first == bitsPerSecond; });

			if ( found == StandardRates.end() )
			{
				return std::nullopt;
			}

			return found->second;
		}

		void
		apply (termios & settings, const SerialPortConfig & config) noexcept
		{
			// The descriptor starts with whatever settings the device already had, so these fields
			// are cleared before being set. Character size spans several bits: on Linux a leftover
			// CS6 combined with CS7 would read as CS8.
			settings.c_cflag &= ~static_cast< tcflag_t >(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
			// CLOCAL ignores the modem status lines, so a three-wire cable works; without CREAD no
			// input would be received.
			settings.c_cflag |= characterSize(config.dataBits) | CLOCAL | CREAD;

			if ( config.stopBits == 2 )
			{
				settings.c_cflag |= CSTOPB;
			}

			if ( config.parity == 'E' || config.parity == 'e' )
			{
				settings.c_cflag |= PARENB;
			}
			else if ( config.parity == 'O' || config.parity == 'o' )
			{
				// PARODD only selects the kind of parity; PARENB is what turns it on.
				settings.c_cflag |= PARENB | PARODD;
			}

			if ( config.hardwareFlowControl )
			{
				settings.c_cflag |= CRTSCTS;
			}

			if ( config.softwareFlowControl || config.flowControl == 1 )
			{
				settings.c_iflag |= IXON | IXOFF | IXANY;
			}
			else
			{
				settings.c_iflag &= ~static_cast< tcflag_t >(IXON | IXOFF | IXANY);
			}

			// Each of these would alter or swallow incoming bytes: ICRNL turns 0x0D into 0x0A, and
			// ISTRIP clears the eighth bit.
			settings.c_iflag &= ~static_cast< tcflag_t >(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
			settings.c_oflag &= ~static_cast< tcflag_t >(OPOST);
			// With ICANON input would be held until a line ends, and with ISIG a received 0x03
			// could raise an interrupt signal instead of arriving as data.
			settings.c_lflag &= ~static_cast< tcflag_t >(ICANON | ECHO | ECHOE | ISIG);
			// With both at zero the driver neither waits for a minimum count nor runs a timer; the
			// time-out belongs to read().
			settings.c_cc[VMIN] = 0;
			settings.c_cc[VTIME] = 0;
		}
	}

	SerialPort::SerialPort (SerialPort && other) noexcept
		: m_path{std::move(other.m_path)}, m_descriptor{other.m_descriptor}
	{
		// A moved-from string has an unspecified value, so it is cleared to keep the rule that a
		// closed port has an empty path. The -1 stops the source's destructor from closing a
		// descriptor it gave away.
		other.m_path.clear();
		other.m_descriptor = -1;
	}

	SerialPort &
	SerialPort::operator= (SerialPort && other) noexcept
	{
		if ( this == &other )
		{
			return *this;
		}

		this->close();

		m_path = std::move(other.m_path);
		m_descriptor = other.m_descriptor;
		other.m_path.clear();
		other.m_descriptor = -1;

		return *this;
	}

	SerialPort::~SerialPort ()
	{
		this->close();
	}

	std::vector< SerialPortInfo >
	SerialPort::listPorts ()
	{
		return listPorts("/sys/class/tty", "/dev");
	}

	std::vector< SerialPortInfo >
	SerialPort::listPorts (const std::filesystem::path & ttyClassDirectory, const std::filesystem::path & deviceDirectory)
	{
		auto ports = PlatformSpecific::SerialDevices::enumerate(ttyClassDirectory, deviceDirectory);

		// The comparison is by character, so "/dev/ttyUSB10" comes before "/dev/ttyUSB2".
		std::sort(ports.begin(), ports.end(), [] (const SerialPortInfo & left, const SerialPortInfo & right) {
			return left.path < right.path;
		});

		return ports;
	}

	bool
	SerialPort::open (const std::string & devicePath, const SerialPortConfig & config)
	{
		this->close();

		// O_NOCTTY keeps the device from becoming the process's controlling terminal, O_NONBLOCK
		// avoids waiting for a carrier and keeps write() from blocking, and O_CLOEXEC keeps the
		// descriptor out of programs started later.
		const int descriptor = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);

		if ( descriptor < 0 )
		{
			return false;
		}

		const auto fail = [descriptor] () {
			::close(descriptor);

			return false;
		};

		termios settings{};

		if ( ::tcgetattr(descriptor, &settings) != 0 )
		{
			return fail();
		}

		const auto speed = SerialLineSettings::standardSpeed(config.baudRate);
		::cfsetispeed(&settings, speed.value_or(B9600));
		::cfsetospeed(&settings, speed.value_or(B9600));
		SerialLineSettings::apply(settings, config);

		if ( ::tcsetattr(descriptor, TCSANOW, &settings) != 0 )
		{
			return fail();
		}

		if ( !speed && !PlatformSpecific::SerialDevices::setExactSpeed(descriptor, config.baudRate) )
		{
			return fail();
		}

		::tcflush(descriptor, TCIOFLUSH);

		// Stored last, so a failure above leaves the port closed with an empty path.
		m_path = devicePath;
		m_descriptor = descriptor;

		return true;
	}

	int
	SerialPort::read (void * buffer, size_t size, uint32_t timeoutMilliseconds) noexcept
	{
		if ( size == 0 || buffer == nullptr || m_descriptor < 0 )
		{
			return -1;
		}

		/* Time-out 0 polls: nothing waiting is -1 there, as on a non-blocking read. */
		const auto ready = Base::Network::waitReadable(m_descriptor, std::chrono::milliseconds{timeoutMilliseconds});

		if ( ready < 0 )
		{
			return -1;
		}

		if ( ready == 0 )
		{
			return timeoutMilliseconds == 0 ? -1 : 0;
		}

		// The cap keeps the count within the int that is returned.
		const auto result = ::read(m_descriptor, buffer, std::min< size_t >(size, INT_MAX));

		/* Readable with nothing to read: the device hung up (unplugged, or the other end of a pty closed). */
		if ( result == 0 )
		{
			return -1;
		}

		return static_cast< int >(result);
	}

	std::string
	SerialPort::readString (size_t maxBytes, uint32_t timeoutMilliseconds)
	{
		std::string text(std::min(maxBytes, MaxReadStringBytes), '\0');
		const auto result = this->read(text.data(), text.size(), timeoutMilliseconds);

		text.resize(result > 0 ? static_cast< size_t >(result) : 0);

		return text;
	}

	int
	SerialPort::write (const void * data, size_t size) noexcept
	{
		if ( size == 0 || data == nullptr || m_descriptor < 0 )
		{
			return -1;
		}

		// A single attempt: if the device takes 40 of 100 bytes the result is 40, and the caller
		// must send the other 60.
		return static_cast< int >(::write(m_descriptor, data, std::min< size_t >(size, INT_MAX)));
	}

	void
	SerialPort::close () noexcept
	{
		// Repeated calls are harmless, which open(), move assignment and the destructor rely on.
		if ( m_descriptor >= 0 )
		{
			::close(m_descriptor);
			m_descriptor = -1;
			m_path.clear();
		}
	}
}
