#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Ovl::Net
{
	/** @brief Line settings of a serial port (defaults: 9600 bits per second, 8N1, no flow control). */
	struct SerialPortConfig final
	{
		/** @brief Bits per second; rates the terminal interface has no constant for are set exactly through the driver. */
		uint32_t baudRate{9600};
		/** @brief 5, 6, 7 or 8; any other value means 8. */
		uint8_t dataBits{8};
		/** @brief 2 means two stop bits; any other value one. */
		uint8_t stopBits{1};
		/** @brief 'E'/'e' even, 'O'/'o' odd, any other character none. */
		char parity{'N'};
		/** @brief RTS/CTS flow control. */
		bool hardwareFlowControl{false};
		/** @brief XON/XOFF flow control. */
		bool softwareFlowControl{false};
		/** @brief 1 also asks for XON/XOFF flow control; other values have no meaning yet. */
		uint8_t flowControl{0};
	};

	/** @brief One serial device of the machine. Texts come from the device (USB descriptors): treat them as data. */
	struct SerialPortInfo final
	{
		/** @brief The device path ("/dev/ttyUSB0"). */
		std::string path;
		/** @brief The USB manufacturer name, or empty. */
		std::string manufacturer;
		/** @brief The USB serial number, or empty. */
		std::string serialNumber;
		/** @brief The USB product name, or empty. */
		std::string product;
		/** @brief The kernel driver of the port ("ftdi_sio", "cdc_acm", "serial8250"...), or empty. */
		std::string driver;
		/** @brief The USB vendor identifier; 0 without USB ancestry. */
		uint16_t vendorId{0};
		/** @brief The USB product identifier; 0 without USB ancestry. */
		uint16_t productId{0};
	};

	/**
	 * @brief A serial port opened in raw mode with a given speed and framing; reads with a time-out, writes bytes.
	 * @note Not thread-safe: one port is used by one thread at a time. Failures are reported by results only;
	 * nothing is traced. Movable, not copyable.
	 */
	class SerialPort final
	{
		public:

			SerialPort () noexcept = default;

			SerialPort (const SerialPort & copy) = delete;
			SerialPort & operator= (const SerialPort & copy) = delete;

			/** @brief Takes the path and the descriptor; the source is left closed. */
			SerialPort (SerialPort && other) noexcept;

			/** @brief Closes this port, then takes the other's as the move constructor does. */
			SerialPort & operator= (SerialPort && other) noexcept;

			~SerialPort ();

			/**
			 * @brief The serial devices of the machine (ttyS ports that exist in hardware, ttyUSB, ttyACM), sorted by path,
			 * each with the identifiers of its nearest USB ancestor (ten levels at most). Any thread.
			 * @return An empty list when the device class cannot be read.
			 */
			[[nodiscard]]
			static std::vector< SerialPortInfo > listPorts ();

			/** @brief As listPorts(), reading another tty class directory and naming devices under another directory. */
			[[nodiscard]]
			static std::vector< SerialPortInfo > listPorts (const std::filesystem::path & ttyClassDirectory, const std::filesystem::path & deviceDirectory);

			/**
			 * @brief Closes any open port, then opens the device raw (no echo, no line editing, no translation) with the configuration.
			 * @return false when the device cannot be opened or refuses a setting (the exact rate included); the port is then closed.
			 */
			bool open (const std::string & devicePath, const SerialPortConfig & config);

			[[nodiscard]]
			bool isOpen () const noexcept { return m_descriptor >= 0; }

			/** @brief The path of the open port; empty when closed. */
			[[nodiscard]]
			const std::string & path () const noexcept { return m_path; }

			/**
			 * @brief Reads what has arrived, up to the size, waiting at most the time-out (0: no wait).
			 * @return The bytes read; 0 on time-out; -1 when closed, for size 0, with nothing waiting and time-out 0,
			 * on failure, or when the device went away (hang-up).
			 */
			int read (void * buffer, size_t size, uint32_t timeoutMilliseconds) noexcept;

			/** @brief At most maxBytes read as a string (bounded to 64 KiB per call); empty on time-out or failure. */
			[[nodiscard]]
			std::string readString (size_t maxBytes, uint32_t timeoutMilliseconds);

			/**
			 * @brief Writes once without blocking.
			 * @return The bytes the device took (maybe fewer than the size); -1 when closed, for size 0, or when it takes nothing now.
			 */
			int write (const void * data, size_t size) noexcept;

			int write (const std::string & data) noexcept { return this->write(data.data(), data.size()); }

			/** @brief Closes the port. Never fails. */
			void close () noexcept;

		private:

			std::string m_path;
			int m_descriptor{-1};
	};
}
