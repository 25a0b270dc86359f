/*
 * Exercises serial ports at three levels: turning a configuration into termios flags on a plain
 * struct, opening and using real terminals, and listing ports from a directory tree shaped like
 * sysfs. One table of configurations feeds the first two levels, so each row is checked as
 * computed and again as the kernel reports it through readSerialLineSettings(). The fixture starts
 * socat and waits for both terminal links before a test opens them. The listing tests need no
 * terminal: they build the tree first and then hand its class directory to listPorts().
 */
#include <gtest/gtest.h>

#include <termios.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Net/SerialLineSettings.hpp"
#include "Net/SerialPort.hpp"
#include "SerialLineProbe.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/LocalServers.hpp"
#include "Support/ScratchDirectory.hpp"

using namespace Ovl::Net;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace
{
	/* Two pseudo-terminals joined by socat stand in for a serial line: what one end writes, the other reads. */
	class SerialPortTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				OVALIS_REQUIRE_TOOL("socat");

				m_first = (m_directory / "first").string();
				m_second = (m_directory / "second").string();
				// "link=" gives each pseudo-terminal a fixed name in the scratch directory.
				// "raw,echo=0" keeps the terminals from echoing or rewriting bytes before a
				// SerialPort has applied its own settings.
				ASSERT_TRUE(m_socat.start({"socat", "PTY,raw,echo=0,link=" + m_first, "PTY,raw,echo=0,link=" + m_second}, m_directory / "socat.log"));

				// The links appear only once socat has created its terminals, so they are polled
				// every 5 ms for at most 5 s.
				const auto deadline = Clock::now() + 5s;

				while ( !(std::filesystem::exists(m_first) && std::filesystem::exists(m_second)) && Clock::now() < deadline )
				{
					std::this_thread::sleep_for(5ms);
				}

				// The loop also ends at the deadline, so the links are checked once more.
				ASSERT_TRUE(std::filesystem::exists(m_first) && std::filesystem::exists(m_second));
			}

			/* Reads until the count arrived or nothing came for a second. */
			static std::string
			readExactly (SerialPort & port, size_t count)
			{
				std::string received;

				while ( received.size() < count )
				{
					// Asks only for what is missing, so the result never exceeds the count. The
					// 1000 ms apply to each piece, so a trickling sender can keep the loop going
					// for longer than a second.
					const auto piece = port.readString(count - received.size(), 1000);

					if ( piece.empty() )
					{
						// The short result is returned as it is, and the caller's comparison fails
						// on it.
						break;
					}

					received += piece;
				}

				return received;
			}

			// Declared before the process so that it is destroyed after it: members go in reverse
			// order, and socat keeps its links and log in here.
			Ovl::Tests::ScratchDirectory m_directory;
			Ovl::Tests::ChildProcess m_socat;
			std::string m_first;
			std::string m_second;
	};
}

namespace
{
	// One configuration with the termios state it must lead to. exactRate is true when the rate
	// has to be given as a number instead of a constant.
	struct ConfigurationCase
	{
		const char * name;
		SerialPortConfig config;
		tcflag_t size;
		tcflag_t parity;
		bool twoStopBits;
		bool hardwareFlow;
		bool softwareFlow;
		bool exactRate;
	};

	// A configuration reads: rate, data bits, stop bits, parity letter, hardware flow, software
	// flow, flow-control mode. The parity letter works in either case, and odd parity needs PARODD
	// on top of PARENB. In the out-of-range row 9 data bits, 0 stop bits and 'x' each fall back on
	// their own default.
	const std::vector< ConfigurationCase > ConfigurationCases{
		{"115200 8N1", {115200, 8, 1, 'N', false, false, 0}, CS8, 0, false, false, false, false},
		{"9600 7E2", {9600, 7, 2, 'E', false, false, 0}, CS7, PARENB, true, false, false, false},
		{"57600 5O1", {57600, 5, 1, 'o', false, false, 0}, CS5, PARENB | PARODD, false, false, false, false},
		{"38400 6e1", {38400, 6, 1, 'e', false, false, 0}, CS6, PARENB, false, false, false, false},
		{"1200 8O2", {1200, 8, 2, 'O', false, false, 0}, CS8, PARENB | PARODD, true, false, false, false},
		{"out-of-range framing means 8N1", {19200, 9, 0, 'x', false, false, 0}, CS8, 0, false, false, false, false},
		{"RTS/CTS", {230400, 8, 1, 'N', true, false, 0}, CS8, 0, false, true, false, false},
		{"XON/XOFF", {4800, 8, 1, 'N', false, true, 0}, CS8, 0, false, false, true, false},
		{"flow-control mode 1 is XON/XOFF", {2400, 8, 1, 'N', false, false, 1}, CS8, 0, false, false, true, false},
		{"flow-control mode 2 is not", {2400, 8, 1, 'N', false, false, 2}, CS8, 0, false, false, false, false},
		{"slowest standard rate", {50, 8, 1, 'N', false, false, 0}, CS8, 0, false, false, false, false},
		{"non-standard rate", {250000, 8, 1, 'N', false, false, 0}, CS8, 0, false, false, false, true},
		{"rate without a constant here", {7200, 8, 1, 'N', false, false, 0}, CS8, 0, false, false, false, true},
		{"fast non-standard rate", {1000000, 8, 1, 'N', false, false, 0}, CS8, 0, false, false, false, true}
	};
}

TEST(SerialLineSettingsTest, ConfigurationGivesRawLineSettings)
{
	for ( const auto & testCase : ConfigurationCases )
	{
		SCOPED_TRACE(testCase.name);

		/* Start from a cooked terminal with every flag the raw mode must clear. */
		termios settings{};
		// Everything a row may expect to be off starts switched on, so a flag that is merely not
		// set by apply() shows up. The size matters too: CS5 is zero on Linux, so without clearing
		// CSIZE first the CS7 from here would survive the 5O1 row.
		settings.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
		settings.c_iflag = IXON | IXOFF | IXANY | IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL;
		settings.c_oflag = OPOST | ONLCR;
		settings.c_lflag = ICANON | ECHO | ECHOE | ISIG;
		settings.c_cc[VMIN] = 1;
		settings.c_cc[VTIME] = 5;

		Ovl::Net::SerialLineSettings::apply(settings, testCase.config);

		EXPECT_EQ(settings.c_cflag & CSIZE, testCase.size);
		EXPECT_EQ(settings.c_cflag & (PARENB | PARODD), testCase.parity);
		EXPECT_EQ((settings.c_cflag & CSTOPB) != 0, testCase.twoStopBits);
		EXPECT_EQ((settings.c_cflag & CRTSCTS) != 0, testCase.hardwareFlow);
		EXPECT_EQ(settings.c_cflag & (CLOCAL | CREAD), static_cast< tcflag_t >(CLOCAL | CREAD));
		EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | IXANY), testCase.softwareFlow ? static_cast< tcflag_t >(IXON | IXOFF | IXANY) : 0U);
		EXPECT_EQ(settings.c_iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL), 0U);
		EXPECT_EQ(settings.c_oflag & OPOST, 0U);
		EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ECHOE | ISIG), 0U);
		// With VMIN and VTIME both zero the terminal itself never holds a read back, so the
		// time-out given to SerialPort::read() is not stretched by it.
		EXPECT_EQ(settings.c_cc[VMIN], 0);
		EXPECT_EQ(settings.c_cc[VTIME], 0);
		// What counts is the set of rates known to standardSpeed(): 1000000 is expected to have
		// none there, although Linux defines B1000000.
		EXPECT_EQ(!Ovl::Net::SerialLineSettings::standardSpeed(testCase.config.baudRate).has_value(), testCase.exactRate);
	}

	EXPECT_EQ(Ovl::Net::SerialLineSettings::standardSpeed(115200), B115200);
	// termios has a B0, but it means hang up and is no line speed, so rate 0 gives nothing.
	EXPECT_EQ(Ovl::Net::SerialLineSettings::standardSpeed(0), std::nullopt);
}

TEST_F(SerialPortTest, ConfigurationsReachTheLine)
{
	SerialPort port;

	// The same port is reopened for each row without a close in between. The terminal lives on in
	// socat, so leftovers would show: 9600 7E2 sets CSTOPB, and the next row, 57600 5O1, expects
	// it cleared.
	for ( const auto & testCase : ConfigurationCases )
	{
		SCOPED_TRACE(testCase.name);
		ASSERT_TRUE(port.open(m_first, testCase.config));
		EXPECT_TRUE(port.isOpen());
		EXPECT_EQ(port.path(), m_first);

		// Settings belong to the terminal, not to a descriptor, so a second open sees what the
		// port has set while the port is still open.
		const auto line = Ovl::Tests::readSerialLineSettings(m_first);
		ASSERT_TRUE(line.has_value());

		/* What the kernel holds; a pseudo-terminal forces 8 data bits without parity, so framing is checked above. */
		EXPECT_EQ(line->outputSpeed, testCase.config.baudRate);
		EXPECT_EQ(line->inputSpeed, testCase.config.baudRate);
		EXPECT_EQ(line->exactRate, testCase.exactRate);
		EXPECT_EQ((line->controlFlags & CSTOPB) != 0, testCase.twoStopBits);
		EXPECT_EQ((line->controlFlags & CRTSCTS) != 0, testCase.hardwareFlow);
		EXPECT_EQ(line->controlFlags & (CLOCAL | CREAD), static_cast< tcflag_t >(CLOCAL | CREAD));
		EXPECT_EQ(line->inputFlags & (IXON | IXOFF | IXANY), testCase.softwareFlow ? static_cast< tcflag_t >(IXON | IXOFF | IXANY) : 0U);
		EXPECT_EQ(line->inputFlags & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL), 0U);
		EXPECT_EQ(line->outputFlags & OPOST, 0U);
		EXPECT_EQ(line->localFlags & (ICANON | ECHO | ECHOE | ISIG), 0U);
		EXPECT_EQ(line->minimumCount, 0);
		EXPECT_EQ(line->timeTenths, 0);
	}
}

TEST_F(SerialPortTest, BytesCrossTheLineUnchanged)
{
	SerialPort first;
	SerialPort second;
	ASSERT_TRUE(first.open(m_first, {}));
	ASSERT_TRUE(second.open(m_second, {115200, 8, 1, 'N', false, false, 0}));

	/* Line ends, flow-control and signal characters are data on a raw line. */
	const std::string control{"\r\n\x11\x13\x03\x04\x1a\x7f\x00\xff", 10};
	// The string holds ten bytes with a zero among them; a count of 10 shows that writing does not
	// stop at the zero.
	EXPECT_EQ(first.write(control), 10);
	EXPECT_EQ(readExactly(second, control.size()), control);

	EXPECT_EQ(second.write(std::string{"answer"}), 6);
	EXPECT_EQ(readExactly(first, 6), "answer");

	/* A large block: the non-blocking writes take what fits, the reader drains in parallel. */
	std::string block(256 << 10, '\0');

	for ( size_t index = 0; index < block.size(); ++index )
	{
		// Since 7 is odd, the sequence 3, 10, 17 and so on runs through all 256 byte values before
		// it repeats, so a lost, doubled or swapped byte shifts the pattern.
		block[index] = static_cast< char >(index * 7 + 3);
	}

	std::string received;
	// Until the join, received belongs to this thread alone; block is only read on both sides.
	std::thread reader{[&second, &received, &block] { received = readExactly(second, block.size()); }};
	size_t written = 0;
	const auto deadline = Clock::now() + 10s;

	while ( written < block.size() && Clock::now() < deadline )
	{
		// A write may take just a part, so the next one continues at the offset reached. A result
		// of zero or less means nothing was taken, and the same bytes are offered again after a
		// pause.
		const auto result = first.write(block.data() + written, block.size() - written);

		if ( result > 0 )
		{
			written += static_cast< size_t >(result);
		}
		else
		{
			std::this_thread::sleep_for(1ms);
		}
	}

	// This returns even when the writer gave up at its deadline, because readExactly() stops after
	// a second without data.
	reader.join();
	EXPECT_EQ(written, block.size());
	// A plain comparison, so a mismatch does not print two blocks of 256 KiB.
	EXPECT_TRUE(received == block);
}

TEST_F(SerialPortTest, ReadTimeOutsAndRefusedCalls)
{
	SerialPort port;
	char buffer[16];

	// Before any open, reads and writes answer -1 and readString() an empty string.
	EXPECT_EQ(port.read(buffer, sizeof(buffer), 10), -1);
	EXPECT_EQ(port.write("x"), -1);
	EXPECT_EQ(port.readString(16, 10), "");

	ASSERT_TRUE(port.open(m_first, {}));

	auto start = Clock::now();
	// 0 means that the time-out ran out on a working port; -1 is kept for refused calls, errors
	// and the case without waiting.
	EXPECT_EQ(port.read(buffer, sizeof(buffer), 200), 0);
	// The lower limit leaves 10 ms for timer rounding, the upper one room for a busy machine.
	EXPECT_GE(Clock::now() - start, 190ms);
	EXPECT_LT(Clock::now() - start, 2s);

	/* Time-out 0 does not wait: nothing waiting is -1 at once. */
	start = Clock::now();
	EXPECT_EQ(port.read(buffer, sizeof(buffer), 0), -1);
	EXPECT_LT(Clock::now() - start, 100ms);

	// Zero lengths, null pointers and empty strings are refused with -1, not treated as a
	// successful transfer of nothing.
	EXPECT_EQ(port.read(buffer, 0, 10), -1);
	EXPECT_EQ(port.read(nullptr, 4, 10), -1);
	EXPECT_EQ(port.write(std::string{}), -1);
	EXPECT_EQ(port.write(nullptr, 3), -1);
	EXPECT_EQ(port.readString(0, 10), "");
}

TEST_F(SerialPortTest, OpeningDiscardsWhatWasPending)
{
	SerialPort second;
	ASSERT_TRUE(second.open(m_second, {}));
	ASSERT_EQ(second.write(std::string{"stale"}), 5);
	// Gives socat time to carry the bytes over to the first terminal. If they arrived after the
	// open, they would be read as new data and the test would fail.
	std::this_thread::sleep_for(100ms);

	SerialPort first;
	ASSERT_TRUE(first.open(m_first, {}));
	EXPECT_EQ(first.readString(16, 100), "");

	// The discarding happens once, at the open; what arrives later is delivered.
	ASSERT_EQ(second.write(std::string{"fresh"}), 5);
	EXPECT_EQ(readExactly(first, 5), "fresh");
}

TEST_F(SerialPortTest, APortThatDisappears)
{
	SerialPort port;
	ASSERT_TRUE(port.open(m_first, {}));

	/* The other end goes away, as an unplugged adapter does. */
	m_socat.stop();

	char buffer[16];
	const auto start = Clock::now();
	// The hang-up ends the wait early: -1 well before the 2000 ms, where a silent line would give
	// 0 after the full time.
	EXPECT_EQ(port.read(buffer, sizeof(buffer), 2000), -1);
	EXPECT_LT(Clock::now() - start, 1s);
	EXPECT_EQ(port.write(std::string{"anyone?"}), -1);
	// A failed read or write does not close the port. It keeps its path and descriptor until
	// close() is called.
	EXPECT_TRUE(port.isOpen());

	port.close();
	EXPECT_FALSE(port.isOpen());
	EXPECT_EQ(port.path(), "");
	// With socat gone the old name no longer leads to a terminal.
	EXPECT_FALSE(port.open(m_first, {}));
}

TEST_F(SerialPortTest, FailedOpensLeaveThePortClosed)
{
	SerialPort port;
	ASSERT_TRUE(port.open(m_first, {}));

	/* A second open closes the first port even when it fails. */
	EXPECT_FALSE(port.open((m_directory / "no-such-device").string(), {}));
	EXPECT_FALSE(port.isOpen());
	EXPECT_EQ(port.path(), "");

	/* Not a terminal. */
	EXPECT_FALSE(port.open("/dev/null", {}));
	EXPECT_FALSE(port.isOpen());

	ASSERT_TRUE(port.open(m_first, {}));
	// Moving hands over both the descriptor and the path. The source is left closed with an empty
	// path, a state that the checks below rely on.
	SerialPort moved{std::move(port)};
	EXPECT_TRUE(moved.isOpen());
	EXPECT_EQ(moved.path(), m_first);
	EXPECT_FALSE(port.isOpen());
	EXPECT_EQ(port.path(), "");

	SerialPort other;
	ASSERT_TRUE(other.open(m_second, {}));
	// Assigning onto an open port replaces its terminal: other was on the second end and is now on
	// the first.
	other = std::move(moved);
	EXPECT_EQ(other.path(), m_first);
	EXPECT_FALSE(moved.isOpen());
}

namespace
{
	/* A sysfs-like tree: class/tty/<name>/device links into devices/, with USB attributes where a USB device sits. */
	class FakeTTYClass final
	{
		public:

			FakeTTYClass ()
			{
				std::filesystem::create_directories(this->classDirectory());
			}

			/* A port whose device lies at devices/<devicePath>; "type" written when given; no link when devicePath is empty. */
			void
			addPort (const std::string & name, const std::string & devicePath, const std::string & type = {}, const std::string & driver = {})
			{
				const auto entry = this->classDirectory() / name;
				std::filesystem::create_directories(entry);

				if ( !type.empty() )
				{
					// Sysfs attributes end with a line break, so the reading side has to strip it;
					// the same holds for the USB attributes below.
					m_root.write(std::filesystem::path{"class/tty"} / name / "type", type + "\n");
				}

				if ( devicePath.empty() )
				{
					// The entry then exists in the class directory without a "device" link.
					return;
				}

				const auto device = m_root.path() / "devices" / devicePath;
				std::filesystem::create_directories(device);
				// The link leads out of the class directory, so a search through the ancestors
				// must resolve it first: the textual parent of "device" is the port's entry, not
				// the parent device.
				std::filesystem::create_directory_symlink(device, entry / "device");

				if ( !driver.empty() )
				{
					std::filesystem::create_directories(m_root.path() / "drivers" / driver);
					// The driver's name is not stored as text; it is the last part of this link's
					// target.
					std::filesystem::create_directory_symlink(m_root.path() / "drivers" / driver, device / "driver");
				}
			}

			/* USB attributes of the device directory devices/<devicePath>. */
			void
			addUSB (const std::string & devicePath, const std::string & vendor, const std::string & product, const std::string & manufacturer, const std::string & serial, const std::string & productName)
			{
				const auto directory = std::filesystem::path{"devices"} / devicePath;
				// Creates the directory when needed, so addUSB() may come before or after the
				// matching addPort().
				std::filesystem::create_directories(m_root.path() / directory);
				m_root.write(directory / "idVendor", vendor + "\n");
				m_root.write(directory / "idProduct", product + "\n");
				m_root.write(directory / "manufacturer", manufacturer + "\n");
				m_root.write(directory / "serial", serial + "\n");
				m_root.write(directory / "product", productName + "\n");
			}

			[[nodiscard]]
			std::filesystem::path classDirectory () const { return m_root.path() / "class" / "tty"; }

		private:

			Ovl::Tests::ScratchDirectory m_root;
	};
}

TEST(SerialPortListTest, DevicesAndTheirUSBAncestry)
{
	FakeTTYClass tree;

	/* An adapter whose vendor data sit three levels above its serial device. */
	tree.addPort("ttyUSB0", "pci0000:00/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0", {}, "ftdi_sio");
	tree.addUSB("pci0000:00/usb1/1-2", "0403", "6001", "FTDI", "A10K2XYZ", "FT232R USB UART");
	/* A modem whose manufacturer holds control characters: dropped, the rest kept. */
	tree.addPort("ttyACM0", "pci0000:00/usb1/1-3/1-3:1.0/tty/ttyACM0", {}, "cdc_acm");
	tree.addUSB("pci0000:00/usb1/1-3", "2341", "0043", "Evil\x1b[2JCorp", "85736323", "Uno");
	/* A built-in UART, and a registered port without hardware. */
	tree.addPort("ttyS0", "platform/serial8250/tty/ttyS0", "4", "serial8250");
	// Type 0 drops the port, while type 4 above keeps ttyS0. Ports with no type attribute, such as
	// the USB ones, are not dropped for lacking it.
	tree.addPort("ttyS1", "platform/serial8250/tty/ttyS1", "0", "serial8250");
	/* Vendor identifier 0000 does not count; no ancestor qualifies. */
	tree.addPort("ttyUSB1", "pci0000:00/usb1/1-4/1-4:1.0/ttyUSB1");
	tree.addUSB("pci0000:00/usb1/1-4", "0000", "1234", "Nobody", "1", "Zero");
	/* USB data more than ten entries above the device are not searched. */
	tree.addPort("ttyUSB2", "usb9/a/b/c/d/e/f/g/h/i/j/ttyUSB2");
	// Counting up from ttyUSB2, j is the first ancestor and a the tenth, so usb9 is the eleventh
	// and just out of reach. The port is still listed, without vendor data.
	tree.addUSB("usb9", "1a86", "7523", "Far", "far", "Too far");
	/* Not serial devices, or no device at all. */
	tree.addPort("tty1", "virtual/tty/tty1");
	// The right prefix alone is not enough: a number must follow it.
	tree.addPort("ttyUSBx", "virtual/tty/ttyUSBx");
	tree.addPort("ttyUSB9", {});
	tree.addPort("console", "virtual/tty/console");

	// The second argument only supplies the directory put before each name; the entries themselves
	// come from the tree.
	const auto ports = SerialPort::listPorts(tree.classDirectory(), "/dev");

	std::vector< std::string > paths;

	for ( const auto & port : ports )
	{
		paths.push_back(port.path);
	}

	// Sorted by path, not in order of creation. The indexes used below depend on it, hence the
	// fatal size check that follows.
	EXPECT_EQ(paths, (std::vector< std::string >{"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2"}));
	ASSERT_EQ(ports.size(), 5U);

	const auto & modem = ports[0];
	// The attribute text is hexadecimal: "2341" becomes 0x2341, not the decimal number 2341.
	EXPECT_EQ(modem.vendorId, 0x2341);
	EXPECT_EQ(modem.productId, 0x0043);
	// One control character empties the whole field; no shortened name is kept.
	EXPECT_EQ(modem.manufacturer, "");
	EXPECT_EQ(modem.serialNumber, "85736323");
	EXPECT_EQ(modem.driver, "cdc_acm");

	const auto & uart = ports[1];
	EXPECT_EQ(uart.vendorId, 0);
	EXPECT_EQ(uart.productId, 0);
	EXPECT_EQ(uart.manufacturer, "");
	EXPECT_EQ(uart.serialNumber, "");
	// The driver is found without any USB ancestor, since its link hangs on the device itself.
	EXPECT_EQ(uart.driver, "serial8250");

	const auto & adapter = ports[2];
	EXPECT_EQ(adapter.vendorId, 0x0403);
	EXPECT_EQ(adapter.productId, 0x6001);
	EXPECT_EQ(adapter.manufacturer, "FTDI");
	EXPECT_EQ(adapter.serialNumber, "A10K2XYZ");
	EXPECT_EQ(adapter.product, "FT232R USB UART");
	EXPECT_EQ(adapter.driver, "ftdi_sio");

	EXPECT_EQ(ports[3].vendorId, 0);
	// An ancestor with vendor 0000 is passed over as a whole, so its manufacturer "Nobody" is not
	// taken either.
	EXPECT_EQ(ports[3].manufacturer, "");
	EXPECT_EQ(ports[4].vendorId, 0);

	// A class directory that does not exist gives an empty list.
	EXPECT_TRUE(SerialPort::listPorts(tree.classDirectory() / "missing", "/dev").empty());
}

TEST(SerialPortListTest, MachineListIsSortedAndNamesDevices)
{
	// What is found depends on the machine and may be nothing, so only properties that hold for
	// any list are checked.
	const auto ports = SerialPort::listPorts();

	for ( size_t index = 0; index < ports.size(); ++index )
	{
		EXPECT_TRUE(ports[index].path.starts_with("/dev/tty")) << ports[index].path;

		if ( index > 0 )
		{
			// Strictly less, so a path listed twice fails as well. The order is that of plain
			// text: /dev/ttyUSB10 comes before /dev/ttyUSB2.
			EXPECT_LT(ports[index - 1].path, ports[index].path);
		}
	}
}
