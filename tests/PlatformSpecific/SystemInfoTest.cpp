/*
 * Tests SystemInfo at two levels. Its static readers run over a fake root directory, into which
 * the tests write etc, proc, sys and usr files with good, damaged or missing content; the whole
 * service is then started over such a root or over the real machine. Processor topologies do not
 * come from that root: the tests steer them through the HWLOC_XMLFILE environment variable, with
 * files exported by hwloc itself or broken on purpose. Captured traces show which failures are
 * announced, and how often. The fixtures own the tree, the environment and the captures, and
 * googletest builds a new fixture for each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <array>
#include <cstdio>
#include <optional>

#include <hwloc.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "FileSystem.hpp"
#include "Identification.hpp"
#include "PlatformSpecific/SystemInfo.hpp"
#include "PlatformSpecific/UserInfo.hpp"
#include "Base/String.hpp"
#include "Settings.hpp"
#include "Support/CommandLine.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl::PlatformSpecific;
using Ovl::Base::Severity;
namespace fs = std::filesystem;

namespace
{
	constexpr auto TracerTag{"SystemInfoService"};

	/* A temporary directory standing for "/" of a machine: its etc, proc, sys and usr trees are written by the tests. */
	class FakeSystem
	{
		public:

			/** @brief Writes a file below the fake root, creating its directories. */
			void
			write (const fs::path & relative, std::string_view content) const
			{
				// An existing directory is no error for create_directories, so several files can
				// be written side by side, and the memory tests can write the same path again for
				// the next case.
				fs::create_directories((m_root / relative).parent_path());
				m_root.write(relative, content);
			}

			/** @brief Adds a PCI device directory with the given attribute files (attribute name, content). */
			fs::path
			addPCIDevice (const std::string & address, const std::vector< std::pair< std::string, std::string > > & attributes) const
			{
				const auto directory = fs::path{"sys/bus/pci/devices"} / address;
				// Relative to the root, because write() adds the root itself; the returned path
				// includes it.
				fs::create_directories(m_root / directory);

				for ( const auto & [name, content] : attributes )
				{
					this->write(directory / name, content);
				}

				return m_root / directory;
			}

			/** @brief Binds a driver to a PCI device, as the kernel's "driver" link does, with an optional module version. */
			void
			bindDriver (const std::string & address, const std::string & driver, const std::string & version = {}) const
			{
				const auto driverDirectory = m_root / "sys/bus/pci/drivers" / driver;
				fs::create_directories(driverDirectory);
				// The link is created inside the device's directory, so addPCIDevice must have run
				// for this address first. A second driver for the same address throws, since the
				// link already exists.
				fs::create_directory_symlink(driverDirectory, m_root / "sys/bus/pci/devices" / address / "driver");

				// The version is found through the module tree, not the device: driver "nvidia"
				// with "535.183.01" gives sys/module/nvidia/version. Without a version no file is
				// written, which is how a module that publishes none looks to the reader.
				if ( !version.empty() )
				{
					this->write(fs::path{"sys/module"} / driver / "version", version + "\n");
				}
			}

			[[nodiscard]]
			const fs::path & root () const noexcept { return m_root.path(); }

		private:

			Ovl::Tests::ScratchDirectory m_root;
	};

	/* The most common display controller entry: an NVIDIA adapter. */
	const std::vector< std::pair< std::string, std::string > > NVIDIAAttributes{{"class", "0x030000\n"}, {"vendor", "0x10de\n"}, {"device", "0x2204\n"}};
}

/* ---- os-release ---- */

TEST(SystemInfoOSReleaseTest, ParsesAssignmentsLikeTheShellDoes)
{
	struct Case
	{
		const char * label;
		const char * text;
		const char * key;
		// Nothing means that the key must be absent from the map. An empty string means that it
		// must be present with an empty value, as "VERSION_ID=" gives.
		std::optional< std::string > expected;
	};

	// Inside double quotes a backslash disappears only before a double quote, a backslash, a
	// dollar sign or a backquote, so the \n of the escape case stays as two characters; inside
	// single quotes it is kept. A control byte becomes one question mark. A line with a bad key or
	// bad quoting gives no field at all, rather than a partial value.
	const std::vector< Case > cases{
		{"plain value", "ID=debian\n", "ID", "debian"},
		{"double quotes", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "PRETTY_NAME", "Debian GNU/Linux 12 (bookworm)"},
		{"single quotes keep backslashes", "NAME='Arch \\Linux'\n", "NAME", "Arch \\Linux"},
		{"escapes inside double quotes", "NAME=\"Say \\\"hi\\\" \\\\ \\$HOME \\`x\\` \\n\"", "NAME", "Say \"hi\" \\ $HOME `x` \\n"},
		{"empty value", "VERSION_ID=\n", "VERSION_ID", ""},
		{"empty quoted value", "VERSION_ID=\"\"\n", "VERSION_ID", ""},
		{"no final line feed", "ID=alpine", "ID", "alpine"},
		{"carriage return of a DOS line", "ID=\"fedora\"\r\nX=1\r\n", "ID", "fedora"},
		{"indented line", "   ID=void\n", "ID", "void"},
		{"value holding an equal sign", "X=\"a=b\"\n", "X", "a=b"},
		{"last assignment holds", "ID=one\nID=two\n", "ID", "two"},
		{"control character neutralised", "NAME=\"bad\x1b[2Jname\"\n", "NAME", "bad?[2Jname"},
		{"comment line", "#ID=hidden\n", "ID", std::nullopt},
		{"unterminated quote", "NAME=\"Debian\n", "NAME", std::nullopt},
		{"mismatched quotes", "NAME=\"Debian'\n", "NAME", std::nullopt},
		{"bare quote inside double quotes", "NAME=\"a\"b\"\n", "NAME", std::nullopt},
		{"lone quote", "NAME=\"\n", "NAME", std::nullopt},
		{"lower-case key", "name=debian\n", "name", std::nullopt},
		{"blank inside the key", "MY KEY=x\n", "MY KEY", std::nullopt},
		{"no equal sign", "NAME\n", "NAME", std::nullopt},
		{"empty key", "=x\n", "", std::nullopt},
	};

	for ( const auto & testCase : cases )
	{
		const auto fields = SystemInfo::parseOSRelease(testCase.text);
		const auto found = fields.find(testCase.key);

		if ( testCase.expected )
		{
			ASSERT_NE(found, fields.end()) << testCase.label;
			EXPECT_EQ(found->second, *testCase.expected) << testCase.label;
		}
		else
		{
			EXPECT_EQ(found, fields.end()) << testCase.label;
		}
	}
}

TEST(SystemInfoOSReleaseTest, MalformedLinesDoNotHideTheOthers)
{
	const auto fields = SystemInfo::parseOSRelease("# comment\n\nNAME=\"broken\nID=debian\njunk line\nVERSION_ID=\"12\"\n");

	// ID and VERSION_ID remain. The unterminated NAME ends at its own line feed instead of
	// swallowing the ID line, and "junk line" has no equal sign.
	EXPECT_EQ(fields.size(), 2U);
	EXPECT_EQ(fields.at("ID"), "debian");
	EXPECT_EQ(fields.at("VERSION_ID"), "12");
}

TEST(SystemInfoOSReleaseTest, EveryTruncationOfAValidFileParses)
{
	const std::string text{"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME='Debian'\nID=debian\n"};

	// The bound is inclusive, so both the empty text and the whole one are parsed.
	for ( size_t length = 0; length <= text.size(); ++length )
	{
		const auto fields = SystemInfo::parseOSRelease(std::string_view{text}.substr(0, length));

		for ( const auto & [key, value] : fields )
		{
			EXPECT_NE(text.find(key + "="), std::string::npos) << length;
			// A cut inside "ID=debian" may give "deb", which is still part of the text. What must
			// not appear is a value made of anything else, such as bytes from beyond the cut.
			EXPECT_NE(text.find(value), std::string::npos) << "length " << length << ": a value that is not in the file: " << value;
		}
	}
}

/* ---- Operating system ---- */

class SystemInfoOSTest : public ::testing::Test
{
	protected:

		FakeSystem m_system;
		Ovl::Tests::TraceCapture m_traces;
};

TEST_F(SystemInfoOSTest, KernelReleaseGivesTheVersion)
{
	struct Case
	{
		const char * release;
		std::optional< std::string > version;
	};

	// The version is the leading "major.minor" and the rest is dropped: "6.1.0-18-amd64" gives
	// "6.1". The minor part is a number of its own, so "6.10" does not shrink to "6.1". Both parts
	// must be there, the text must begin with a digit, and 99999999999, which does not fit 32
	// bits, is refused instead of being wrapped.
	const std::vector< Case > cases{
		{"6.1.0-18-amd64", "6.1"},
		{"5.15.0", "5.15"},
		{"6.10", "6.10"},
		{"4.19.0+", "4.19"},
		{"6.1-rc2", "6.1"},
		{"6", std::nullopt},
		{"6.", std::nullopt},
		{".1", std::nullopt},
		{"6.x", std::nullopt},
		{"-6.1", std::nullopt},
		{"+6.1", std::nullopt},
		{" 6.1", std::nullopt},
		{"99999999999.1", std::nullopt},
		{"", std::nullopt},
	};

	// Only the release varies in this test. Without this file each successful read would also
	// trace the machine UUID error.
	m_system.write("etc/machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n");

	for ( const auto & testCase : cases )
	{
		const auto information = SystemInfo::readOSInformation(m_system.root(), testCase.release, std::string{"host"});

		if ( testCase.version )
		{
			ASSERT_TRUE(information.has_value()) << testCase.release;
			EXPECT_EQ(information->systemVersion, *testCase.version) << testCase.release;
		}
		else
		{
			EXPECT_FALSE(information.has_value()) << testCase.release;
		}
	}
}

TEST_F(SystemInfoOSTest, FailedReleaseLeavesEverythingUnreadAndUntraced)
{
	m_system.write("etc/os-release", "PRETTY_NAME=\"Debian\"\n");

	EXPECT_FALSE(SystemInfo::readOSInformation(m_system.root(), "6", std::string{"host"}).has_value());
	// The tree holds no etc/machine-id, and reading a missing one traces an error. An empty
	// capture therefore proves that the release is checked first and ends the query.
	EXPECT_TRUE(m_traces.entries().empty()) << "the machine identifier is not even read";
}

TEST_F(SystemInfoOSTest, SystemNameComesFromOSRelease)
{
	struct Case
	{
		const char * label;
		std::optional< std::string > etcFile;
		std::optional< std::string > usrLibFile;
		std::string expected;
	};

	// The order of choice is PRETTY_NAME, then NAME followed by VERSION_ID if there is one, with
	// "Linux" in place of a missing name: VERSION_ID=7 alone gives "Linux 7". An empty PRETTY_NAME
	// counts as missing. The file in /etc wins over the one in /usr/lib when both exist.
	const std::vector< Case > cases{
		{"pretty name", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n", std::nullopt, "Debian GNU/Linux 12 (bookworm)"},
		{"name and version", "NAME=\"Alpine Linux\"\nVERSION_ID=3.19.1\n", std::nullopt, "Alpine Linux 3.19.1"},
		{"name alone", "NAME=Gentoo\n", std::nullopt, "Gentoo"},
		{"empty pretty name", "PRETTY_NAME=\"\"\nNAME=Arch\n", std::nullopt, "Arch"},
		{"version without name", "VERSION_ID=7\n", std::nullopt, "Linux 7"},
		{"empty file", "", std::nullopt, "Linux"},
		{"vendor file when /etc has none", std::nullopt, "PRETTY_NAME='Fedora Linux 40'\n", "Fedora Linux 40"},
		{"/etc file first", "PRETTY_NAME=Local\n", "PRETTY_NAME=Vendor\n", "Local"},
		{"no file at all", std::nullopt, std::nullopt, "Linux"},
	};

	for ( const auto & testCase : cases )
	{
		// A new tree for each case, since a file left by the previous one would be read where this
		// case wants none.
		FakeSystem system;

		if ( testCase.etcFile )
		{
			system.write("etc/os-release", *testCase.etcFile);
		}

		if ( testCase.usrLibFile )
		{
			system.write("usr/lib/os-release", *testCase.usrLibFile);
		}

		const auto information = SystemInfo::readOSInformation(system.root(), "6.1.0", std::string{"host"});

		ASSERT_TRUE(information.has_value()) << testCase.label;
		EXPECT_EQ(information->systemName, testCase.expected) << testCase.label;
		EXPECT_EQ(information->systemVersion, "6.1") << testCase.label;
	}
}

TEST_F(SystemInfoOSTest, MachineIdentifierIsTheUUID)
{
	struct Case
	{
		const char * label;
		std::optional< std::string > content;
		std::string expected;
	};

	// An identifier is accepted when it has exactly 32 hexadecimal digits, in either case, and it
	// is returned with its letters unchanged. Anything else gives an empty text, so 31 or 33
	// digits are refused, not padded or cut.
	const std::vector< Case > cases{
		{"identifier with line feed", "3d1219c7c4c5404aaa1f6d2a48adfda4\n", "3d1219c7c4c5404aaa1f6d2a48adfda4"},
		{"upper-case digits", "3D1219C7C4C5404AAA1F6D2A48ADFDA4", "3D1219C7C4C5404AAA1F6D2A48ADFDA4"},
		{"missing file", std::nullopt, ""},
		{"empty file (not yet initialised)", "", ""},
		{"\"uninitialized\" placeholder", "uninitialized\n", ""},
		{"one digit short", "3d1219c7c4c5404aaa1f6d2a48adfda\n", ""},
		{"one digit too many", "3d1219c7c4c5404aaa1f6d2a48adfda44\n", ""},
		{"not hexadecimal", "3d1219c7c4c5404aaa1f6d2a48adfdaz\n", ""},
		{"terminal escape", "\x1b[2J1219c7c4c5404aaa1f6d2a48adfda4\n", ""},
	};

	for ( const auto & testCase : cases )
	{
		FakeSystem system;
		// A capture for each case, because the count expected below is that of this case alone.
		Ovl::Tests::TraceCapture traces;

		if ( testCase.content )
		{
			system.write("etc/machine-id", *testCase.content);
		}

		const auto information = SystemInfo::readOSInformation(system.root(), "6.1.0", std::string{"host"});

		ASSERT_TRUE(information.has_value()) << testCase.label << ": an unreadable identifier does not fail the query";
		EXPECT_EQ(information->machineUUID, testCase.expected) << testCase.label;
		// The expected text decides the count: an empty identifier must be announced exactly once,
		// a valid one not at all.
		EXPECT_EQ(traces.count(Severity::Error, TracerTag, "Unable to get the machine UUID !"), testCase.expected.empty() ? 1U : 0U) << testCase.label;
	}
}

TEST_F(SystemInfoOSTest, ComputerNameIsKeptOnlyWhenRead)
{
	// The result is dereferenced without a check: "6.1" is a valid release, and the identifier
	// missing from this tree does not make the query fail.
	EXPECT_EQ(SystemInfo::readOSInformation(m_system.root(), "6.1", std::string{"workstation"})->computerName, "workstation");
	EXPECT_EQ(SystemInfo::readOSInformation(m_system.root(), "6.1", std::nullopt)->computerName, "");
	// The escape and bell bytes each become one question mark while the printable "]0;title"
	// stays, so the name cannot drive a terminal that prints it.
	EXPECT_EQ(SystemInfo::readOSInformation(m_system.root(), "6.1", std::string{"evil\x1b]0;title\x07"})->computerName, "evil?]0;title?");
}

/* ---- Graphics adapters ---- */

class SystemInfoGPUTest : public ::testing::Test
{
	protected:

		FakeSystem m_system;
		Ovl::Tests::TraceCapture m_traces;
		// Shared by the cases of a table. Their size checks rely on each read replacing the
		// content left by the read before.
		SystemInfo::GPUDeviceList m_devices;
};

TEST_F(SystemInfoGPUTest, DisplayControllerIsDescribed)
{
	m_system.addPCIDevice("0000:01:00.0", NVIDIAAttributes);
	m_system.bindDriver("0000:01:00.0", "nvidia", "535.183.01");

	ASSERT_TRUE(SystemInfo::readGPUDevices(m_system.root(), m_devices));
	ASSERT_EQ(m_devices.size(), 1U);

	const auto & device = m_devices[0];
	EXPECT_EQ(device.vendor, "NVIDIA");
	EXPECT_EQ(device.vendorID, 0x10DEU);
	// No label file was written, so the name keeps its default even though the vendor and device
	// numbers are known.
	EXPECT_EQ(device.name, "Unknown");
	EXPECT_EQ(device.deviceID, 0x2204U);
	EXPECT_EQ(device.deviceType, GPUDeviceType::DiscreteGPU);
	EXPECT_EQ(device.manufacturer, "Unknown");
	EXPECT_EQ(device.manufacturerID, 0U);
	// Without a mem_info_vram_total file the size is 0, although dedicatedMemory is true below:
	// the flag follows from the vendor, not from the size.
	EXPECT_EQ(device.dedicatedVideoMemory, 0U);
	EXPECT_EQ(device.bus, "PCI");
	EXPECT_EQ(device.driver, "nvidia");
	EXPECT_EQ(device.driverVersion, "535.183.01");
	EXPECT_TRUE(device.dedicatedMemory);
	EXPECT_FALSE(device.softwareAdapter);
}

TEST_F(SystemInfoGPUTest, OnlyDisplayClassesAreListed)
{
	struct Case
	{
		const char * classText;
		bool listed;
	};

	// The text is a hexadecimal number of three bytes whose highest one decides: 0x030200 has 0x03
	// there and is listed, while 0x0300 has 0x00 and 0x130000 has 0x13. The whole text must be a
	// number, so the trailing "g" of "0x03000g" rules the device out.
	const std::vector< Case > cases{
		{"0x030000\n", true},   /* VGA compatible */
		{"0x030200", true},     /* 3D controller */
		{"0x038000\n", true},   /* other display controller */
		{"0X030000\n", true},   /* upper-case prefix */
		{"030000\n", true},     /* without prefix */
		{"0x020000\n", false},  /* network */
		{"0x060400\n", false},  /* PCI bridge */
		{"0x0300\n", false},    /* a sub-class alone is not the display class */
		{"0x130000\n", false},  /* a class ending in 3 */
		{"0x\n", false},
		{"display\n", false},
		{"", false},
		{"0x03000g\n", false},
		{"0x1030000000\n", false}, /* beyond 32 bits */
	};

	for ( const auto & testCase : cases )
	{
		// The address is the same in each case, but a new tree keeps the class file of one case
		// from reaching the next.
		FakeSystem system;
		system.addPCIDevice("0000:01:00.0", {{"class", testCase.classText}, {"vendor", "0x10de"}});

		ASSERT_TRUE(SystemInfo::readGPUDevices(system.root(), m_devices)) << testCase.classText;
		EXPECT_EQ(m_devices.size(), testCase.listed ? 1U : 0U) << testCase.classText;
	}
}

TEST_F(SystemInfoGPUTest, DeviceWithoutClassFileIsSkipped)
{
	m_system.addPCIDevice("0000:00:02.0", {{"vendor", "0x8086"}});

	// A device whose class cannot be read is no failure of the query: the call still returns true
	// and the list is empty.
	ASSERT_TRUE(SystemInfo::readGPUDevices(m_system.root(), m_devices));
	EXPECT_EQ(m_devices.size(), 0U);
}

TEST_F(SystemInfoGPUTest, VendorDecidesNameAndKind)
{
	struct Case
	{
		const char * vendorText;
		uint32_t vendorID;
		const char * vendor;
		GPUDeviceType type;
		bool dedicatedMemory;
	};

	// The kind is deduced from the vendor number alone: 0x106B and 0x8086 give an integrated
	// adapter without dedicated memory, the other rows a discrete one with it. A vendor file that
	// holds no number gives the same result as none at all: number 0, "Unknown", discrete.
	const std::vector< Case > cases{
		{"0x1002\n", 0x1002, "AMD", GPUDeviceType::DiscreteGPU, true},
		{"0x106b\n", 0x106B, "Apple", GPUDeviceType::IntegratedGPU, false},
		{"0x10de\n", 0x10DE, "NVIDIA", GPUDeviceType::DiscreteGPU, true},
		{"0x8086\n", 0x8086, "Intel", GPUDeviceType::IntegratedGPU, false},
		{"0x1af4\n", 0x1AF4, "Unknown", GPUDeviceType::DiscreteGPU, true},
		{"garbage\n", 0, "Unknown", GPUDeviceType::DiscreteGPU, true},
		{nullptr, 0, "Unknown", GPUDeviceType::DiscreteGPU, true},
	};

	for ( const auto & testCase : cases )
	{
		FakeSystem system;
		std::vector< std::pair< std::string, std::string > > attributes{{"class", "0x030000\n"}};

		// A null text means that no vendor file is written, which is a different case from a file
		// with unusable content.
		if ( testCase.vendorText != nullptr )
		{
			attributes.emplace_back("vendor", testCase.vendorText);
		}

		system.addPCIDevice("0000:03:00.0", attributes);

		const auto label = testCase.vendorText != nullptr ? testCase.vendorText : "no vendor file";

		ASSERT_TRUE(SystemInfo::readGPUDevices(system.root(), m_devices)) << label;
		ASSERT_EQ(m_devices.size(), 1U) << label;
		EXPECT_EQ(m_devices[0].vendorID, testCase.vendorID) << label;
		EXPECT_EQ(m_devices[0].vendor, testCase.vendor) << label;
		EXPECT_EQ(m_devices[0].deviceType, testCase.type) << label;
		EXPECT_EQ(m_devices[0].dedicatedMemory, testCase.dedicatedMemory) << label;
		EXPECT_EQ(m_devices[0].deviceID, 0U) << label << ": no device file";
		EXPECT_EQ(m_devices[0].bus, "PCI") << label;
	}
}

TEST_F(SystemInfoGPUTest, VideoMemoryAndLabelAreReadWhenPublished)
{
	// The size is published in bytes: 8589934592 is 8192 times 1048576. The label is trimmed and
	// its escape byte replaced, so " Onboard\x1b Video " becomes "Onboard? Video". The second
	// device shows that a size that is not a number gives 0 and still leaves the adapter in the
	// list.
	m_system.addPCIDevice("0000:03:00.0", {{"class", "0x030000\n"}, {"vendor", "0x1002\n"}, {"mem_info_vram_total", "8589934592\n"}, {"label", " Onboard\x1b Video \n"}});
	m_system.addPCIDevice("0000:04:00.0", {{"class", "0x030000\n"}, {"vendor", "0x1002\n"}, {"mem_info_vram_total", "lots\n"}});
	m_system.bindDriver("0000:03:00.0", "amdgpu");

	ASSERT_TRUE(SystemInfo::readGPUDevices(m_system.root(), m_devices));
	ASSERT_EQ(m_devices.size(), 2U);
	EXPECT_EQ(m_devices[0].dedicatedVideoMemory, 8192ULL * 1048576ULL);
	EXPECT_EQ(m_devices[0].name, "Onboard? Video");
	EXPECT_EQ(m_devices[0].driver, "amdgpu");
	EXPECT_EQ(m_devices[0].driverVersion, "") << "the module publishes no version";
	EXPECT_EQ(m_devices[1].dedicatedVideoMemory, 0U);
	EXPECT_EQ(m_devices[1].driver, "");
}

TEST_F(SystemInfoGPUTest, DevicesAreListedByAddress)
{
	// The devices are added out of order, and reading a directory promises no order either, so the
	// result has to be sorted by address: 00:02.0, 03:00.0, 65:00.0. The device at 00:1f.3 has
	// class 0x0403 and is left out, hence three entries for four devices.
	m_system.addPCIDevice("0000:65:00.0", {{"class", "0x030000"}, {"vendor", "0x10de"}});
	m_system.addPCIDevice("0000:00:02.0", {{"class", "0x030000"}, {"vendor", "0x8086"}});
	m_system.addPCIDevice("0000:00:1f.3", {{"class", "0x040300"}, {"vendor", "0x8086"}});
	m_system.addPCIDevice("0000:03:00.0", {{"class", "0x030000"}, {"vendor", "0x1002"}});

	ASSERT_TRUE(SystemInfo::readGPUDevices(m_system.root(), m_devices));
	ASSERT_EQ(m_devices.size(), 3U);
	EXPECT_EQ(m_devices[0].vendor, "Intel");
	EXPECT_EQ(m_devices[1].vendor, "AMD");
	EXPECT_EQ(m_devices[2].vendor, "NVIDIA");
}

TEST_F(SystemInfoGPUTest, NinthAdapterIsAnnouncedAndLeftOut)
{
	for ( int index = 0; index < 10; ++index )
	{
		// The device number is the position plus one, so an entry tells which address it came
		// from. The tenth one reads "0x10", which is 16, but it lies beyond the limit.
		m_system.addPCIDevice("0000:0" + std::to_string(index) + ":00.0", {{"class", "0x030000"}, {"vendor", "0x10de"}, {"device", "0x" + std::to_string(index + 1)}});
	}

	ASSERT_TRUE(SystemInfo::readGPUDevices(m_system.root(), m_devices));
	ASSERT_EQ(m_devices.size(), SystemInfo::MaxGPUDevices);
	// The eighth entry comes from address 07, so the list keeps the first eight by address.
	EXPECT_EQ(m_devices[7].deviceID, 8U);
	// Two adapters are left out, yet the warning comes once for the whole read, not once for each
	// of them.
	EXPECT_EQ(m_traces.count(Severity::Warning, TracerTag, "More graphics adapters than the list holds (8): the next ones are not listed !"), 1U);
}

TEST_F(SystemInfoGPUTest, ListIsRefilledEachTime)
{
	m_system.addPCIDevice("0000:01:00.0", NVIDIAAttributes);

	ASSERT_TRUE(SystemInfo::readGPUDevices(m_system.root(), m_devices));
	// A read that appended would leave 2 entries here.
	ASSERT_TRUE(SystemInfo::readGPUDevices(m_system.root(), m_devices));
	EXPECT_EQ(m_devices.size(), 1U);
}

TEST_F(SystemInfoGPUTest, MissingBusFailsWithATrace)
{
	// An old entry is put in first, so that the empty list below proves that a failed read clears
	// it too.
	m_devices.emplace_back();

	EXPECT_FALSE(SystemInfo::readGPUDevices(m_system.root(), m_devices));
	EXPECT_TRUE(m_devices.empty());
	EXPECT_TRUE(m_traces.anyContains("Unable to list the PCI devices in '"));
}

TEST_F(SystemInfoGPUTest, EmptyBusIsASuccessWithoutAdapters)
{
	// The directory exists but holds nothing. This separates "no adapter", a success without a
	// trace, from "no bus", which fails and is traced.
	fs::create_directories(m_system.root() / "sys/bus/pci/devices");

	EXPECT_TRUE(SystemInfo::readGPUDevices(m_system.root(), m_devices));
	EXPECT_TRUE(m_devices.empty());
	EXPECT_TRUE(m_traces.entries().empty());
}

TEST(SystemInfoNamesTest, VendorAndDeviceTypeTexts)
{
	EXPECT_STREQ(SystemInfo::vendorName(0x1002), "AMD");
	EXPECT_STREQ(SystemInfo::vendorName(0x106B), "Apple");
	EXPECT_STREQ(SystemInfo::vendorName(0x10DE), "NVIDIA");
	EXPECT_STREQ(SystemInfo::vendorName(0x8086), "Intel");
	EXPECT_STREQ(SystemInfo::vendorName(0), "Unknown");
	// The whole number is compared: a known vendor number in the upper 16 bits must not match.
	EXPECT_STREQ(SystemInfo::vendorName(0x10DE0000), "Unknown");

	EXPECT_STREQ(to_cstring(GPUDeviceType::Other), "Other");
	EXPECT_STREQ(to_cstring(GPUDeviceType::IntegratedGPU), "IntegratedGPU");
	EXPECT_STREQ(to_cstring(GPUDeviceType::DiscreteGPU), "DiscreteGPU");
	EXPECT_STREQ(to_cstring(GPUDeviceType::VirtualGPU), "VirtualGPU");
	EXPECT_STREQ(to_cstring(GPUDeviceType::CPU), "CPU");
	// A value outside the enumeration still gives a text, not a null pointer.
	EXPECT_STREQ(to_cstring(static_cast< GPUDeviceType >(9)), "Other");
}

TEST(SystemInfoNamesTest, FreshAdapterRecordHoldsTheDefaults)
{
	const GPUDevice device;

	EXPECT_EQ(device.vendor, "Unknown");
	EXPECT_EQ(device.name, "Unknown");
	EXPECT_EQ(device.manufacturer, "Unknown");
	EXPECT_EQ(device.deviceType, GPUDeviceType::Other);
	// The defaults describe a real adapter with its own memory, while the type stays Other until a
	// reader has set it.
	EXPECT_TRUE(device.dedicatedMemory);
	EXPECT_FALSE(device.softwareAdapter);
	EXPECT_TRUE(device.bus.empty());
}

/* ---- Memory ---- */

class SystemInfoMemoryTest : public ::testing::Test
{
	protected:

		FakeSystem m_system;
};

TEST_F(SystemInfoMemoryTest, MeminfoGivesTotalAndFree)
{
	struct Case
	{
		const char * label;
		const char * meminfo;
		uint64_t total;
		// Free memory is MemFree plus Inactive, in bytes. The regular file gives 1000000 + 2000000
		// = 3000000 kB; MemAvailable and "Inactive(anon)" are not added. A missing Inactive counts
		// as 0, but without a usable MemFree the result is 0, whatever Inactive says.
		uint64_t free;
	};

	// A count in kB is multiplied by 1024, so 18014398509481983 is the largest that fits 64 bits.
	// One more makes 2 to the power 64 and gives 0 instead of wrapping to a small figure. The sum
	// behaves differently: two values of 18446744073709551615 bytes stop at UINT64_MAX.
	const std::vector< Case > cases{
		{"regular file", "MemTotal:       16318480 kB\nMemFree:         1000000 kB\nMemAvailable:   9000000 kB\nInactive:        2000000 kB\nInactive(anon):   100 kB\n", 16318480ULL * 1024, 3000000ULL * 1024},
		{"inactive line missing", "MemTotal: 100 kB\nMemFree: 40 kB\n", 102400, 40960},
		{"free line missing", "MemTotal: 100 kB\nInactive: 40 kB\n", 102400, 0},
		{"value without unit is bytes", "MemTotal: 4096\nMemFree: 1024\n", 4096, 1024},
		{"unknown unit", "MemTotal: 100 MB\nMemFree: 1 kB\n", 0, 1024},
		{"not a number", "MemTotal: lots kB\nMemFree: -1 kB\n", 0, 0},
		{"key as a prefix of another", "MemTotalX: 1 kB\nMemTotal: 2 kB\n", 2048, 0},
		{"overflowing kibibytes", "MemTotal: 18014398509481984 kB\nMemFree: 18446744073709551615 kB\nInactive: 5 kB\n", 0, 0},
		{"largest kibibyte count", "MemTotal: 18014398509481983 kB\n", 18014398509481983ULL * 1024, 0},
		{"sum saturates", "MemFree: 18446744073709551615\nInactive: 18446744073709551615\n", 0, UINT64_MAX},
		{"empty", "", 0, 0},
		{"no value", "MemTotal:\nMemFree:    \n", 0, 0},
	};

	for ( const auto & testCase : cases )
	{
		// Writing the file again is enough to separate the cases, since both functions take their
		// figures from this one file.
		m_system.write("proc/meminfo", testCase.meminfo);

		EXPECT_EQ(SystemInfo::readTotalMemory(m_system.root()), testCase.total) << testCase.label;
		EXPECT_EQ(SystemInfo::readFreeMemory(m_system.root()), testCase.free) << testCase.label;
	}
}

TEST_F(SystemInfoMemoryTest, MissingFilesGiveZero)
{
	// Nothing was written into the tree. Zero is the answer for an unreadable source, so a caller
	// cannot tell it from a real count of 0.
	EXPECT_EQ(SystemInfo::readTotalMemory(m_system.root()), 0U);
	EXPECT_EQ(SystemInfo::readFreeMemory(m_system.root()), 0U);
	EXPECT_EQ(SystemInfo::readCurrentRSS(m_system.root()), 0U);
}

TEST_F(SystemInfoMemoryTest, StatmGivesTheResidentPages)
{
	// The statm file counts pages, so the expected bytes depend on the page size of the machine
	// that runs the test.
	const auto pageSize = static_cast< uint64_t >(::sysconf(_SC_PAGESIZE));

	struct Case
	{
		const char * statm;
		uint64_t pages;
	};

	// The second number is the resident count, and nothing needs to follow it. With pages of 4096
	// bytes, 1234 gives 5054464 bytes. In the last row the product would not fit 64 bits, and the
	// result is 0 instead of a wrapped value.
	const std::vector< Case > cases{
		{"5000 1234 300 10 0 900 0\n", 1234},
		{"5000 1234", 1234},
		{"5000 1234\n", 1234},
		{"5000\n", 0},
		{"5000 x 300\n", 0},
		{"5000 -1 300\n", 0},
		{"", 0},
		{"1 18446744073709551615 0\n", 0},
	};

	for ( const auto & testCase : cases )
	{
		m_system.write("proc/self/statm", testCase.statm);

		EXPECT_EQ(SystemInfo::readCurrentRSS(m_system.root()), testCase.pages * pageSize) << testCase.statm;
	}
}

TEST_F(SystemInfoMemoryTest, EveryTruncationOfTheFilesIsSafe)
{
	const std::string meminfo{"MemTotal:       16318480 kB\nMemFree:         1000000 kB\nInactive:        2000000 kB\n"};
	const std::string statm{"5000 1234 300 10 0 900 0\n"};

	for ( size_t length = 0; length <= meminfo.size(); ++length )
	{
		m_system.write("proc/meminfo", meminfo.substr(0, length));

		// A cut can shorten a number or remove its unit, after which it counts as bytes; both make
		// the figure smaller. A result above the full file's value would mean that something
		// beyond the cut was read.
		EXPECT_LE(SystemInfo::readTotalMemory(m_system.root()), 16318480ULL * 1024) << length;
		EXPECT_LE(SystemInfo::readFreeMemory(m_system.root()), 3000000ULL * 1024) << length;
	}

	// The last pass wrote the whole text, so the exact sum is due here. Without this check a
	// reader that returned 0 for everything would pass the loop.
	EXPECT_EQ(SystemInfo::readFreeMemory(m_system.root()), 3000000ULL * 1024);

	for ( size_t length = 0; length <= statm.size(); ++length )
	{
		m_system.write("proc/self/statm", statm.substr(0, length));

		// "5000 12" is a valid file with 12 resident pages, so a cut may lower the result but not
		// raise it.
		EXPECT_LE(SystemInfo::readCurrentRSS(m_system.root()), 1234ULL * static_cast< uint64_t >(::sysconf(_SC_PAGESIZE))) << length;
	}
}

TEST(SystemInfoMachineTest, MemoryFiguresOfThisMachineAreSane)
{
	const auto memory = SystemInfo::getSystemMemoryInformation();

	EXPECT_GT(memory.totalMemory, 0U);
	EXPECT_GT(memory.freeMemory, 0U);
	EXPECT_LE(memory.freeMemory, memory.totalMemory);
	// The three figures belong to one record, so the equality is exact although the memory in use
	// changes all the time.
	EXPECT_EQ(memory.usedMemory, memory.totalMemory - memory.freeMemory);
	EXPECT_GT(memory.currentRSS, 0U);
	EXPECT_GT(memory.peakRSS, 0U);
	// The kernel gives the total in kB, so its value in bytes is a multiple of 1024.
	EXPECT_EQ(SystemInfo::getTotalMemory() % 1024, 0U);
}

TEST(SystemInfoMachineTest, PeakRSSGrowsWithTouchedMemory)
{
	const auto before = SystemInfo::getPeakRSS();
	constexpr size_t Size{64 * 1024 * 1024};
	// Filling the vector with 1 writes to its pages. Memory that is reserved but untouched need
	// not become resident and might not move the peak.
	std::vector< char > block(Size, 1);

	// Half of the 64 MiB is enough, because part of the block may fit under a peak reached
	// earlier. A count left in KiB would grow by about 65536, far below the 33554432 asked for.
	EXPECT_GE(SystemInfo::getPeakRSS(), before + Size / 2) << "KiB counts are turned into bytes" << static_cast< int >(block[Size - 1]);
}

TEST(SystemInfoMachineTest, ApplicationDirectoryIsTheTestBinaryDirectory)
{
	const auto directory = SystemInfo::getRealApplicationDir();

	// The canonical form resolves symbolic links in the build path, which would otherwise make two
	// names of one directory differ.
	EXPECT_EQ(directory, fs::canonical(OVALIS_TEST_BINARY_DIR));
	EXPECT_TRUE(fs::is_regular_file(directory / "OvalisTests_PlatformSpecific"));
}

TEST(SystemInfoMachineTest, ProcessorTopologyMatchesTheStandardLibrary)
{
	Ovl::Tests::ScopedEnvironment environment;
	// With HWLOC_XMLFILE set, hwloc would describe the machine of that file, and the comparison
	// with the standard library would mean nothing.
	environment.unset("HWLOC_XMLFILE").unset("HWLOC_HIDE_ERRORS");

	const auto topology = SystemInfo::readProcessorTopology("2");

	ASSERT_TRUE(topology.has_value());
	EXPECT_EQ(topology->logicalCores, std::thread::hardware_concurrency());
	EXPECT_GT(topology->physicalCores, 0U);
	EXPECT_LE(topology->physicalCores, topology->logicalCores);
	// At most, not equal: both counts are 0 on a processor with a single kind of core, and a core
	// split between kinds is in neither.
	EXPECT_LE(topology->efficiencyCores + topology->performanceCores, topology->physicalCores);
	// The argument reaches hwloc through the process environment, so the call leaves the variable
	// changed behind it.
	EXPECT_STREQ(std::getenv("HWLOC_HIDE_ERRORS"), "2");

	EXPECT_TRUE(SystemInfo::readProcessorTopology("1").has_value());
	EXPECT_STREQ(std::getenv("HWLOC_HIDE_ERRORS"), "1") << "a previous value is replaced";
}

TEST(SystemInfoMachineTest, BrandStringIsReported)
{
	const auto brand = SystemInfo::platformCPUBrandString();

	EXPECT_FALSE(brand.empty());
	EXPECT_LE(brand.size(), 48U);
}

TEST(SystemInfoMachineTest, OperatingSystemOfThisMachine)
{
	// The release and host name are passed in, so only the files below the real root depend on the
	// machine.
	const auto information = SystemInfo::readOSInformation("/", "6.1.0", std::string{"host"});

	ASSERT_TRUE(information.has_value());
	EXPECT_FALSE(information->systemName.empty());
}

/* ---- Hybrid processors: topologies described to hwloc as XML files ---- */

class SystemInfoTopologyTest : public ::testing::Test
{
	protected:

		/* Builds a synthetic topology, registers the CPU kinds (PU index ranges, least powerful first) and exports it. */
		void
		describe (const char * synthetic, const std::vector< std::pair< unsigned, unsigned > > & kinds)
		{
			hwloc_topology_t topology = nullptr;
			ASSERT_EQ(hwloc_topology_init(&topology), 0);
			// The synthetic description must be set between the initialisation and the load, which
			// builds the objects from it. A failed ASSERT leaves this method only, not the test
			// that called it.
			ASSERT_EQ(hwloc_topology_set_synthetic(topology, synthetic), 0);
			ASSERT_EQ(hwloc_topology_load(topology), 0);

			int efficiency = 0;

			for ( const auto & [first, last] : kinds )
			{
				auto * set = hwloc_bitmap_alloc();
				hwloc_bitmap_set_range(set, first, static_cast< int >(last));
				// The rank grows by one with each range, which is why the ranges must come with
				// the least powerful first. An empty list registers nothing and gives a machine
				// without kinds.
				EXPECT_EQ(hwloc_cpukinds_register(topology, set, efficiency++, 0, nullptr, 0), 0);
				// The bitmap was allocated in this pass and belongs to this method, so it is freed
				// here, whatever the registration returned.
				hwloc_bitmap_free(set);
			}

			const auto file = m_directory / "topology.xml";
			EXPECT_EQ(hwloc_topology_export_xml(topology, file.c_str(), 0), 0);
			hwloc_topology_destroy(topology);

			// Takes effect when a topology is loaded later: readProcessorTopology then sees the
			// exported machine. Each call writes the same file name again, so the last description
			// holds.
			m_environment.set("HWLOC_XMLFILE", file.string());
		}

		Ovl::Tests::ScratchDirectory m_directory;
		Ovl::Tests::ScopedEnvironment m_environment;
};

TEST_F(SystemInfoTopologyTest, CoresAreSplitByKind)
{
	struct Case
	{
		const char * label;
		const char * synthetic;
		std::vector< std::pair< unsigned, unsigned > > kinds;
		ProcessorTopology expected;
	};

	// With "core:6 pu:2", core n holds the units 2n and 2n+1. The range 0 to 7 is therefore cores
	// 0 to 3 and 8 to 11 is cores 4 and 5, hence 4 efficiency and 2 performance cores. With 0 to 2
	// and 3 to 11, core 1 owns units 2 and 3 and falls between the kinds, which leaves 1 and 4 of
	// the 6 cores. A single kind is no split, so both counts are 0.
	const std::vector< Case > cases{
		{"two kinds", "pack:1 core:6 pu:2", {{0, 7}, {8, 11}}, {6, 12, 4, 2}},
		{"three kinds: all but the last are efficiency cores", "pack:1 core:6 pu:2", {{0, 3}, {4, 7}, {8, 11}}, {6, 12, 4, 2}},
		{"core split between kinds belongs to none", "pack:1 core:6 pu:2", {{0, 2}, {3, 11}}, {6, 12, 1, 4}},
		{"single kind", "pack:1 core:4 pu:2", {{0, 7}}, {4, 8, 0, 0}},
		{"no kind", "pack:2 core:4 pu:1", {}, {8, 8, 0, 0}},
	};

	for ( const auto & testCase : cases )
	{
		this->describe(testCase.synthetic, testCase.kinds);

		const auto topology = SystemInfo::readProcessorTopology("2");

		ASSERT_TRUE(topology.has_value()) << testCase.label;
		EXPECT_EQ(topology->physicalCores, testCase.expected.physicalCores) << testCase.label;
		EXPECT_EQ(topology->logicalCores, testCase.expected.logicalCores) << testCase.label;
		EXPECT_EQ(topology->efficiencyCores, testCase.expected.efficiencyCores) << testCase.label;
		EXPECT_EQ(topology->performanceCores, testCase.expected.performanceCores) << testCase.label;
	}
}

TEST_F(SystemInfoTopologyTest, UnreadableTopologyIsTraced)
{
	Ovl::Tests::TraceCapture traces;
	// The file exists but is no valid XML, so it is the load that fails. The caller gets an empty
	// result and the reason goes to the trace.
	m_environment.set("HWLOC_XMLFILE", m_directory.write("topology.xml", "<topology>broken").string());

	const auto topology = SystemInfo::readProcessorTopology("2");

	EXPECT_FALSE(topology.has_value());
	EXPECT_EQ(traces.count(Severity::Error, TracerTag, "Unable to load the hwloc topology!"), 1U);
}

/* ---- The service ---- */

namespace
{
	/* The services a system information service is built with, for a main or a child process. */
	class PrimaryServicesDouble
	{
		public:

			explicit PrimaryServicesDouble (bool childProcess)
				: m_commandLine{{}, childProcess}
			{
			}

			[[nodiscard]]
			Ovl::Arguments & arguments () noexcept { return *m_commandLine; }

			[[nodiscard]]
			Ovl::Settings & settings () noexcept { return m_settings; }

		private:

			// The order of these members matters: the file system is built from the command line,
			// the user information and the identification, and the settings from the command line
			// and the file system. Members are initialised in the order of their declaration and
			// destroyed in reverse.
			Ovl::Tests::CommandLine m_commandLine;
			Ovl::PlatformSpecific::UserInfo m_userInfo;
			Ovl::Identification m_identification{"OvalisSystemInfoTest", Ovl::Base::Version{1, 0, 0}, "Example", "example.org"};
			Ovl::FileSystem m_fileSystem{*m_commandLine, m_userInfo, m_identification, m_commandLine->isChildProcess()};
			Ovl::Settings m_settings{*m_commandLine, m_fileSystem, "1.0.0"};
	};

	/* The lines of a text, each without its line feed. */
	std::vector< std::string >
	linesOf (const std::string & text)
	{
		std::vector< std::string > lines;
		std::istringstream stream{text};

		// An empty line of the text gives an empty entry, which the report test needs for its
		// separators. A final line feed adds no extra entry.
		for ( std::string line; std::getline(stream, line); )
		{
			lines.push_back(line);
		}

		return lines;
	}

	/* The kernel's "major.minor", read directly. */
	std::string
	kernelVersion ()
	{
		struct utsname kernel{};
		unsigned major = 0;
		unsigned minor = 0;

		// Both numbers must be converted: "6.1.0-18-amd64" gives 6 and 1 and the rest is ignored.
		// This takes another way than the code under test, so the two can be compared.
		if ( ::uname(&kernel) != 0 || std::sscanf(kernel.release, "%u.%u", &major, &minor) != 2 )
		{
			return {};
		}

		return std::to_string(major) + "." + std::to_string(minor);
	}
}

class SystemInfoServiceTest : public ::testing::Test
{
	protected:

		void
		SetUp () override
		{
			// The service then loads the topology of this machine; the test that wants a broken
			// one sets the variable again before it calls start().
			m_environment.unset("HWLOC_XMLFILE");

			m_system.write("etc/os-release", "PRETTY_NAME=\"Fake Linux 1.0\"\n");
			m_system.write("etc/machine-id", "0123456789abcdef0123456789abcdef\n");
			m_system.addPCIDevice("0000:00:02.0", {{"class", "0x030000\n"}, {"vendor", "0x8086\n"}, {"device", "0x3e92\n"}});
			m_system.bindDriver("0000:00:02.0", "i915");
			// The two adapters differ on purpose: this one has a video memory size and a driver
			// version, the first has neither, so the trace and the report show both forms.
			m_system.addPCIDevice("0000:01:00.0", {{"class", "0x030200\n"}, {"vendor", "0x1002\n"}, {"device", "0x73bf\n"}, {"mem_info_vram_total", "8589934592\n"}});
			m_system.bindDriver("0000:01:00.0", "amdgpu", "6.1.5");
		}

		/* Builds and starts a service over the fake tree. */
		SystemInfo &
		start (bool childProcess = false)
		{
			m_services.emplace(childProcess);
			// The services must exist before this line, since the service is built from references
			// into them.
			m_service.emplace(m_services->arguments(), m_services->settings(), m_system.root());

			// An EXPECT, because the ASSERT macros return without a value and cannot be used in a
			// function that returns a reference.
			EXPECT_TRUE(m_service->initialize());

			return *m_service;
		}

		FakeSystem m_system;
		Ovl::Tests::ScopedEnvironment m_environment;
		Ovl::Tests::TraceCapture m_traces;
		std::optional< PrimaryServicesDouble > m_services;
		// Declared after the services it is built from, so it is destroyed before them. It is
		// empty until start() has run.
		std::optional< SystemInfo > m_service;
};

TEST_F(SystemInfoServiceTest, UnstartedServiceHoldsTheDefaultsAndIsNotFound)
{
	PrimaryServicesDouble services{false};
	const SystemInfo service{services.arguments(), services.settings()};

	EXPECT_EQ(service.name(), "SystemInfoService");
	EXPECT_TRUE(service.systemName().empty());
	EXPECT_TRUE(service.machineUUID().empty());
	EXPECT_EQ(service.CPUVendor(), "Unknown");
	EXPECT_EQ(service.CPUName(), "Unknown");
	// These numbers start at -1 because 0 is a possible value once they are read.
	EXPECT_EQ(service.CPUFamily(), -1);
	EXPECT_EQ(service.CPUModel(), -1);
	EXPECT_EQ(service.CPUStepping(), -1);
	EXPECT_EQ(service.physicalCores(), 0U);
	EXPECT_TRUE(service.GPUDevices().empty());
	EXPECT_FALSE(service.informationFound());

	std::ostringstream report;
	report << service;

	// Without information the report is this single line; the sections and their default values
	// are not printed.
	EXPECT_EQ(report.str(), "System information : Not found !\n");
}

TEST_F(SystemInfoServiceTest, StartGathersTheMachine)
{
	const auto & service = this->start();

	EXPECT_TRUE(service.usable());
	EXPECT_TRUE(service.informationFound());

	EXPECT_EQ(service.systemName(), "Fake Linux 1.0");
	EXPECT_EQ(service.systemVersion(), kernelVersion());
	std::array< char, 256 > hostName{};
	// One byte is held back from the call and the array starts zeroed, so the name is terminated
	// even when it is cut.
	ASSERT_EQ(::gethostname(hostName.data(), hostName.size() - 1), 0);
	EXPECT_EQ(service.computerName(), hostName.data());
	EXPECT_EQ(service.machineUUID(), "0123456789abcdef0123456789abcdef");

	EXPECT_EQ(service.CPUVendorCode(), 0U);
	EXPECT_NE(service.CPUVendor(), "Unknown");
	EXPECT_FALSE(service.CPUName().empty());
	// The brand string can carry blanks around it; the service stores it trimmed, so the raw text
	// is trimmed before comparing.
	EXPECT_EQ(service.CPUName(), Ovl::Base::String::trim(SystemInfo::platformCPUBrandString()));
	EXPECT_GE(service.CPUFamily(), 0);
	EXPECT_EQ(service.logicalCores(), std::thread::hardware_concurrency());
	EXPECT_GT(service.physicalCores(), 0U);

	ASSERT_EQ(service.GPUDevices().size(), 2U);
	EXPECT_EQ(service.GPUDevices()[1].vendor, "AMD");

	// Here the numbers are in hexadecimal, unlike in the report, and a driver version is added
	// only when there is one. The names are "Unknown" because neither device has a label file.
	EXPECT_EQ(m_traces.count(Severity::Info, TracerTag,
			"Graphics adapters (operating system): 2 | 'Unknown' (vendor 0x8086, device 0x3e92, driver i915) | 'Unknown' (vendor 0x1002, device 0x73bf, driver amdgpu 6.1.5)"),
		1U);
}

TEST_F(SystemInfoServiceTest, VerbositySettingFeedsHwloc)
{
	// Set beforehand to a value other than the default, to show that the start replaces what it
	// finds.
	m_environment.set("HWLOC_HIDE_ERRORS", "0");

	this->start();

	EXPECT_STREQ(std::getenv("HWLOC_HIDE_ERRORS"), "2");
	// The call returns "unset" only if the key is missing, so "2" proves that the start stored its
	// default in the settings.
	EXPECT_EQ(m_services->settings().getOrSetDefault< std::string >("Core/HWLOC/Verbosity", "unset"), "2") << "the default is written";

	PrimaryServicesDouble services{false};
	// Has to happen before initialize(), which passes the stored value on to hwloc.
	services.settings().getOrSetDefault< std::string >("Core/HWLOC/Verbosity", "1");
	SystemInfo service{services.arguments(), services.settings(), m_system.root()};

	ASSERT_TRUE(service.initialize());
	EXPECT_STREQ(std::getenv("HWLOC_HIDE_ERRORS"), "1") << "a stored value is used";
}

TEST_F(SystemInfoServiceTest, ChildProcessSkipsTheAdapters)
{
	const auto & service = this->start(true);

	// A child process neither lists the adapters nor traces them, although the tree holds two. The
	// information still counts as found, thanks to the operating system part.
	EXPECT_TRUE(service.GPUDevices().empty());
	EXPECT_FALSE(m_traces.anyContains("Graphics adapters"));
	EXPECT_TRUE(service.informationFound());
}

TEST_F(SystemInfoServiceTest, FailedTopologyKeepsTheCountsAndStillStarts)
{
	Ovl::Tests::ScratchDirectory directory;
	// Set before start(), because the topology is loaded during the initialisation.
	m_environment.set("HWLOC_XMLFILE", directory.write("topology.xml", "not a topology").string());

	const auto & service = this->start();

	EXPECT_TRUE(service.usable());
	EXPECT_EQ(m_traces.count(Severity::Error, TracerTag, "Unable to load the hwloc topology!"), 1U);
	// The core counts keep their initial 0. A caller must be ready for that, since a failed
	// topology does not stop the service.
	EXPECT_EQ(service.physicalCores(), 0U);
	EXPECT_EQ(service.logicalCores(), 0U);
	EXPECT_NE(service.CPUVendor(), "Unknown") << "the identification comes before the topology";
	EXPECT_TRUE(service.informationFound()) << "the operating system was found";
}

TEST_F(SystemInfoServiceTest, ReportListsEverything)
{
	const auto & service = this->start();

	std::ostringstream stream;
	// The stream is put in hexadecimal and scientific mode first. The report must still print
	// plain decimal figures and leave both flags as they were, which the end of the test checks.
	stream << std::hex << std::scientific << service;
	const auto lines = linesOf(stream.str());

	const std::vector< std::string > head{
		"System information :",
		"Operating System :",
		" - System name : Fake Linux 1.0",
		" - System version : " + kernelVersion(),
		" - Computer name : " + service.computerName(),
		" - Machine UUID : 0123456789abcdef0123456789abcdef",
		"",
		"CPU :",
		" - Vendor : " + service.CPUVendor() + " (0)",
		" - Name : " + service.CPUName(),
		" - Family : " + std::to_string(service.CPUFamily()),
		" - Model : " + std::to_string(service.CPUModel()),
		" - Stepping : " + std::to_string(service.CPUStepping()),
		" - Physical cores : " + std::to_string(service.physicalCores()),
		" - Logical cores : " + std::to_string(service.logicalCores()),
		" - Efficiency cores : " + std::to_string(service.efficiencyCores()),
		" - Performance cores : " + std::to_string(service.performanceCores()),
		"",
		"System memory :",
	};

	// Five more lines for the memory figures. This guards the indexing in the two loops below.
	ASSERT_GE(lines.size(), head.size() + 5);

	for ( size_t index = 0; index < head.size(); ++index )
	{
		EXPECT_EQ(lines[index], head[index]) << "line " << index;
	}

	/* Memory figures move while the test runs: their form and the total are checked. */
	const std::vector< std::pair< std::string, std::string > > memory{
		{" - Total memory : ", " GiB"}, {" - Free memory : ", " GiB"}, {" - Used memory : ", " GiB"}, {" - Current memory usage : ", " MiB"}, {" - Peak memory usage : ", " MiB"}};

	for ( size_t index = 0; index < memory.size(); ++index )
	{
		const auto & line = lines[head.size() + index];
		const auto & [prefix, unit] = memory[index];

		ASSERT_EQ(line.substr(0, prefix.size()), prefix) << line;
		// Checked before the subtraction below, which is unsigned: a line shorter than its unit
		// would wrap to a huge position.
		ASSERT_GE(line.size(), prefix.size() + unit.size()) << line;
		EXPECT_EQ(line.substr(line.size() - unit.size()), unit) << line;

		// What is left between the prefix and the unit. An exponent or a hexadecimal letter in it
		// would show that the caller's format leaked into the report.
		const auto number = line.substr(prefix.size(), line.size() - prefix.size() - unit.size());
		EXPECT_EQ(number.find_first_not_of("0123456789."), std::string::npos) << "a decimal, default-format figure: " << line;
		EXPECT_GT(std::stof(number), 0.0F) << line;
	}

	std::ostringstream total;
	// The total does not change while the test runs, so the whole line can be compared. The factor
	// is 2 to the power -30: 17179869184 bytes print as 16.
	total << " - Total memory : " << static_cast< float >(SystemInfo::getTotalMemory()) * 0x1p-30F << " GiB";
	EXPECT_EQ(lines[head.size()], total.str());

	// The adapters close the report, so everything from the first heading to the end is compared.
	const auto adapters = stream.str().substr(stream.str().find("GPU device #0"));

	// Vendor numbers are decimal here: 0x8086 is 32902 and 0x1002 is 4098. The line of i915 ends
	// with a blank, because the separator is printed even when the version is empty. The memory is
	// in MiB: 8589934592 / 1048576 = 8192.
	EXPECT_EQ(adapters,
		"GPU device #0 :\n"
		" - Vendor : Intel (32902)\n"
		" - Name : Unknown\n"
		" - Device type : IntegratedGPU\n"
		" - Manufacturer : Unknown (0)\n"
		" - Driver : i915 \n"
		" - Software adapter : No\n"
		" - Is dedicated memory : No\n"
		" - Available memory : 0 MiB\n"
		" - BUS : PCI\n"
		"\n"
		"GPU device #1 :\n"
		" - Vendor : AMD (4098)\n"
		" - Name : Unknown\n"
		" - Device type : DiscreteGPU\n"
		" - Manufacturer : Unknown (0)\n"
		" - Driver : amdgpu 6.1.5\n"
		" - Software adapter : No\n"
		" - Is dedicated memory : Yes\n"
		" - Available memory : 8192 MiB\n"
		" - BUS : PCI\n"
		"\n");

	EXPECT_TRUE((stream.flags() & std::ios::hex) != 0) << "the caller's format is given back";
	EXPECT_TRUE((stream.flags() & std::ios::scientific) != 0);
}

TEST_F(SystemInfoServiceTest, RealMachineReportIsSane)
{
	PrimaryServicesDouble services{false};
	// Built without a root, so the service reads this machine. The checks therefore compare it
	// with itself or with the standard library, not with fixed texts.
	SystemInfo service{services.arguments(), services.settings()};

	ASSERT_TRUE(service.initialize());
	EXPECT_FALSE(service.systemName().empty());
	EXPECT_FALSE(service.systemVersion().empty());
	EXPECT_EQ(service.logicalCores(), std::thread::hardware_concurrency());
	EXPECT_LE(service.physicalCores(), service.logicalCores());
	// An upper bound only, because a machine may well have no adapter at all.
	EXPECT_LE(service.GPUDevices().size(), SystemInfo::MaxGPUDevices);

	std::ostringstream report;
	report << service;

	EXPECT_NE(report.str().find(" - System name : " + service.systemName() + "\n"), std::string::npos);
	// The line feed belongs to the searched text: without it, a count of 8 would also be found in
	// a line that says 80.
	EXPECT_NE(report.str().find(" - Logical cores : " + std::to_string(std::thread::hardware_concurrency()) + "\n"), std::string::npos);
}
