/*
 * Lists serial ports by walking a tty class directory in sysfs, and sets arbitrary line rates
 * through termios2. For each entry, enumerate() filters first by name, then by the presence of
 * hardware, and then fills in the path, the driver and the data of the USB ancestor. Device texts
 * pass through readAttribute(), which turns a missing or unusable attribute into an empty string,
 * so one bad attribute costs a field and not the port. setExactSpeed() stands apart: it works on
 * an open descriptor and shares no state with the listing.
 */
#include "SerialDevices.hpp"

/* termios2 comes from the kernel's headers, which cannot share a unit with the C library's <termios.h>. */
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace Ovl::PlatformSpecific::SerialDevices
{
	namespace
	{
		constexpr size_t MaxAttributeBytes{255};
		constexpr int MaxUSBSearchEntries{10};

		/* One sysfs attribute without its line end, cut to 255 bytes; empty when absent or when it holds a control character. */
		std::string
		readAttribute (const std::filesystem::path & file)
		{
			std::ifstream stream{file, std::ios::binary};

			if ( !stream )
			{
				return {};
			}

			// One byte more than the limit, so that a text of 255 bytes and its line feed are both
			// read and the line feed can still be removed.
			std::array< char, MaxAttributeBytes + 1 > buffer{};
			stream.read(buffer.data(), static_cast< std::streamsize >(buffer.size()));
			std::string text(buffer.data(), static_cast< size_t >(std::max< std::streamsize >(stream.gcount(), 0)));

			while ( !text.empty() && (text.back() == '\n' || text.back() == '\r') )
			{
				text.pop_back();
			}

			if ( text.size() > MaxAttributeBytes )
			{
				text.resize(MaxAttributeBytes);
			}

			const bool clean = std::none_of(text.begin(), text.end(), [] (char character) {
				const auto byte = static_cast< unsigned char >(character);

				return byte < 32 || byte == 127;
			});

			return clean ? text : std::string{};
		}

		/* A hexadecimal identifier attribute ("0403"); 0 when absent or malformed. */
		uint16_t
		readIdentifier (const std::filesystem::path & file)
		{
			const auto text = readAttribute(file);
			uint32_t value = 0;
			const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);

			// The whole text must be digits: "0403" gives 0x0403, while "0x0403" stops at the 'x'
			// and gives 0. An empty text is an error of from_chars, which covers the absent file.
			if ( error != std::errc{} || end != text.data() + text.size() )
			{
				return 0;
			}

			return static_cast< uint16_t >(value & 0xFFFF);
		}

		// At least one digit must follow the prefix, and nothing else: "ttyUSB12" passes, "ttyS"
		// and "ttyS0a" do not.
		bool
		isSerialName (std::string_view name) noexcept
		{
			const auto numbered = [name] (std::string_view prefix) {
				return name.size() > prefix.size() && name.starts_with(prefix) &&
					std::all_of(name.begin() + static_cast< std::ptrdiff_t >(prefix.size()), name.end(), [] (char character) { return character >= '0' && character <= '9'; });
			};

			return numbered("ttyS") || numbered("ttyUSB") || numbered("ttyACM");
		}

		/* The 8250 driver registers ports whether a UART answers or not: "type" 0 is a port without hardware. */
		bool
		portExists (const std::filesystem::path & entry, std::string_view name)
		{
			std::error_code error;

			if ( !std::filesystem::exists(entry / "device", error) )
			{
				return false;
			}

			if ( name.starts_with("ttyS") )
			{
				const auto type = readAttribute(entry / "type");

				return !type.empty() && type != "0";
			}

			return true;
		}

		void
		readUSBAncestry (const std::filesystem::path & entry, Net::SerialPortInfo & info)
		{
			std::error_code error;
			// The link is resolved first because parent_path() works on the text alone: from the
			// unresolved path it would climb the class directory instead of the hardware tree.
			auto current = std::filesystem::canonical(entry / "device", error);

			if ( error )
			{
				return;
			}

			for ( int step = 0; step < MaxUSBSearchEntries; ++step )
			{
				if ( const auto vendor = readIdentifier(current / "idVendor"); vendor != 0 )
				{
					info.vendorId = vendor;
					info.productId = readIdentifier(current / "idProduct");
					info.manufacturer = readAttribute(current / "manufacturer");
					info.serialNumber = readAttribute(current / "serial");
					info.product = readAttribute(current / "product");

					return;
				}

				// The root directory is its own parent, so climbing on would search it again until
				// the step limit.
				if ( !current.has_relative_path() )
				{
					return;
				}

				current = current.parent_path();
			}
		}
	}

	std::vector< Net::SerialPortInfo >
	enumerate (const std::filesystem::path & ttyClassDirectory, const std::filesystem::path & deviceDirectory)
	{
		std::vector< Net::SerialPortInfo > ports;
		std::error_code error;
		std::filesystem::directory_iterator entries{ttyClassDirectory, error};

		if ( error )
		{
			return ports;
		}

		for ( const auto & entry : entries )
		{
			const auto name = entry.path().filename().string();

			if ( !isSerialName(name) || !portExists(entry.path(), name) )
			{
				continue;
			}

			Net::SerialPortInfo info;
			info.path = (deviceDirectory / name).string();

			std::error_code linkError;
			// The link is read, not followed: the last component of its target is the driver's
			// name. A device without the link keeps an empty or default driver field.
			const auto driver = std::filesystem::read_symlink(entry.path() / "device" / "driver", linkError);

			if ( !linkError )
			{
				info.driver = driver.filename().string().substr(0, MaxAttributeBytes);
			}

			readUSBAncestry(entry.path(), info);
			ports.push_back(std::move(info));
		}

		return ports;
	}

	bool
	setExactSpeed (int descriptor, uint32_t bitsPerSecond) noexcept
	{
		termios2 settings{};

		if ( ::ioctl(descriptor, TCGETS2, &settings) != 0 )
		{
			return false;
		}

		// Input and output rates have separate bit fields in c_cflag, the input one shifted by
		// IBSHIFT. Both are cleared before BOTHER is set, or bits of the old rate would mix with
		// it. BOTHER makes the kernel take the numbers in c_ispeed and c_ospeed.
		settings.c_cflag &= ~static_cast< tcflag_t >(CBAUD | (CBAUD << IBSHIFT));
		settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
		settings.c_ispeed = bitsPerSecond;
		settings.c_ospeed = bitsPerSecond;

		return ::ioctl(descriptor, TCSETS2, &settings) == 0;
	}
}
