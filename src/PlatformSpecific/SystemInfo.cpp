/*
 * Gathers facts about the operating system, processor, graphics adapters and memory, and prints
 * them as a report. onInitialize() runs the three queries once and stores their results in the
 * members; a query that fails does not stop the others. Memory figures are not stored but read
 * anew at each request. The fetch functions ask the running machine and hand over to read
 * functions that work on a given system root, so the same parsing can run on another directory
 * tree. File contents go through readSmallFile() and strict parsers, which answer with an empty
 * optional instead of a guessed value.
 */
#include "SystemInfo.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>
#include <vector>

#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <hwloc.h>

#include <cpuinfo_x86.h>

#include "Arguments.hpp"
#include "Base/IO.hpp"
#include "Base/String.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"

namespace Ovl::PlatformSpecific
{
	namespace
	{
		namespace fs = std::filesystem;

		/* Files below /etc, /proc and /sys are small; anything bigger is not what we look for. */
		constexpr std::streamsize MaxSystemFileSize{1024 * 1024};

		// PCI vendor identifiers, as the "vendor" attribute of a sysfs device states them. They
		// decide the vendor's name and also the adapter type in readGPUDevices().
		constexpr uint32_t VendorAMD{0x1002};
		constexpr uint32_t VendorApple{0x106B};
		constexpr uint32_t VendorNVIDIA{0x10DE};
		constexpr uint32_t VendorIntel{0x8086};

		/* PCI base class of display controllers. */
		constexpr uint32_t DisplayControllerClass{0x03};

		/* A path below the system root: the absolute system path is taken relative to it. */
		fs::path
		underRoot (const fs::path & systemRoot, std::string_view absolutePath)
		{
			// Joining an absolute path with '/' would discard the root on the left, hence
			// relative_path(): "/tmp/r" and "/etc/os-release" give "/tmp/r/etc/os-release".
			return systemRoot / fs::path{absolutePath}.relative_path();
		}

		/* Reads a whole small file, pseudo-files included (their size is unknown until read). */
		std::optional< std::string >
		readSmallFile (const fs::path & path)
		{
			// An empty file gives an empty string, a file that cannot be opened gives nothing;
			// readOSInformation() relies on the difference to try its second path.
			std::ifstream stream;

			if ( !Base::IO::openInputFile(path, stream) )
			{
				return std::nullopt;
			}

			std::string content;
			std::array< char, 4096 > chunk{};

			while ( stream && static_cast< std::streamsize >(content.size()) < MaxSystemFileSize )
			{
				// The last request shrinks to what is left of the limit, so the content never
				// exceeds 1 MiB; a longer file is cut there, not refused.
				stream.read(chunk.data(), std::min(static_cast< std::streamsize >(chunk.size()), MaxSystemFileSize - static_cast< std::streamsize >(content.size())));
				// The final read usually comes up short and sets the fail bit, yet its bytes
				// count: gcount() tells how many arrived.
				content.append(chunk.data(), static_cast< size_t >(stream.gcount()));
			}

			// Reaching the end sets the end and fail bits, which is normal here. The bad bit alone
			// marks a real read error, and then the partial content is dropped.
			if ( stream.bad() )
			{
				return std::nullopt;
			}

			return content;
		}

		/* Replaces control characters, so that outside texts print safely on a terminal. */
		std::string
		printable (std::string text)
		{
			std::replace_if(
				text.begin(), text.end(), [] (char character) {
					// Without the cast, bytes from 0x80 up could be negative and fall below 0x20,
					// and UTF-8 names would turn into question marks.
					const auto byte = static_cast< unsigned char >(character);

					return byte < 0x20 || byte == 0x7F;
				},
				'?');

			return text;
		}

		/* An unsigned number spelt out completely in the given base, nothing before or after it. */
		template< typename number_t >
		std::optional< number_t >
		parseNumber (std::string_view text, int base = 10)
		{
			number_t value{0};
			const auto * const end = text.data() + text.size();
			const auto [position, error] = std::from_chars(text.data(), end, value, base);

			// Three ways to refuse: no text, no digits or a value too large for the type, and
			// characters left over. "12" gives 12; "12 ", " 12" and "-1" give nothing, so callers
			// trim first.
			if ( text.empty() || error != std::errc{} || position != end )
			{
				return std::nullopt;
			}

			return value;
		}

		/* A hexadecimal number of a sysfs attribute, "0x" prefix optional, surrounding white space ignored. */
		std::optional< uint32_t >
		parseHexAttribute (const std::string & text)
		{
			const auto trimmed = Base::String::trim(text);
			// A view into the trimmed string, which therefore has to stay alive until the number
			// is parsed.
			std::string_view digits{trimmed};

			// from_chars() does not accept a "0x" prefix, so it is removed here: "0x030000" is
			// parsed as "030000". A bare "0x" keeps its prefix and is then refused because of the
			// 'x'.
			if ( digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X') )
			{
				digits.remove_prefix(2);
			}

			return parseNumber< uint32_t >(digits, 16);
		}

		// A missing file and a malformed number look the same to the caller: both give nothing.
		std::optional< uint32_t >
		readHexAttribute (const fs::path & path)
		{
			const auto content = readSmallFile(path);

			return content ? parseHexAttribute(*content) : std::nullopt;
		}

		/* The value of a "Key:   1234 kB" line of /proc/meminfo, in bytes. */
		std::optional< uint64_t >
		meminfoValue (std::string_view content, std::string_view key)
		{
			while ( !content.empty() )
			{
				const auto lineEnd = content.find('\n');
				const auto line = content.substr(0, lineEnd);
				// The text moves past this line before any test, so that each "continue" below
				// goes on with the next line.
				content = lineEnd == std::string_view::npos ? std::string_view{} : content.substr(lineEnd + 1);

				const auto colon = line.find(':');

				// The whole name before the colon must match, so "Inactive" does not pick up
				// "Inactive(anon)" or "Inactive(file)".
				if ( colon == std::string_view::npos || line.substr(0, colon) != key )
				{
					continue;
				}

				std::string_view rest = line.substr(colon + 1);
				const auto first = rest.find_first_not_of(' ');

				if ( first == std::string_view::npos )
				{
					return std::nullopt;
				}

				rest.remove_prefix(first);
				const auto blank = rest.find(' ');
				// Without a blank after the number, the position is npos and substr() takes the
				// whole rest. "MemTotal:   2048 kB" yields 2048 here and 2097152 bytes at the end.
				const auto value = parseNumber< uint64_t >(rest.substr(0, blank));

				if ( !value )
				{
					return std::nullopt;
				}

				const auto unit = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);

				// Some lines are plain counts without a unit; their number is returned unscaled.
				if ( unit.empty() )
				{
					return value;
				}

				// An unknown unit or a product beyond 64 bits gives nothing rather than a wrong or
				// wrapped size.
				if ( unit != "kB" || *value > std::numeric_limits< uint64_t >::max() / 1024 )
				{
					return std::nullopt;
				}

				return *value * 1024;
			}

			return std::nullopt;
		}

		// Gives 0 when the system does not tell the size; readCurrentRSS() handles that value
		// explicitly, as it divides by it.
		uint64_t
		pageSize () noexcept
		{
			const auto size = ::sysconf(_SC_PAGESIZE);

			return size > 0 ? static_cast< uint64_t >(size) : 0;
		}

		/* A count taken from a small system file; 0 when the file is missing or cannot be read. */
		template< typename parser_t >
		uint64_t
		countFromFile (const fs::path & path, parser_t && parser) noexcept
		{
			// An exception that left this noexcept function would end the process. Reading and
			// parsing allocate memory, so a failure there becomes 0, the value that also stands
			// for "unknown".
			try
			{
				const auto content = readSmallFile(path);

				return content ? parser(std::string_view{*content}) : 0;
			}
			catch ( const std::exception & )
			{
				return 0;
			}
		}

		/* The unquoted value of an os-release assignment; nothing when the quoting is broken. */
		std::optional< std::string >
		unquoteOSReleaseValue (std::string_view raw)
		{
			// "KEY=" is a valid assignment of an empty value, which differs from the empty
			// optional for a broken line.
			if ( raw.empty() )
			{
				return std::string{};
			}

			const auto quote = raw.front();

			if ( quote != '"' && quote != '\'' )
			{
				/* Plain values hold no blanks or quotes; a trailing comment-free word is taken as is. */
				return std::string{raw};
			}

			// The size test catches a lone quote, which would otherwise be its own opening and
			// closing mark and make the length below wrap around.
			if ( raw.size() < 2 || raw.back() != quote )
			{
				return std::nullopt;
			}

			const auto inner = raw.substr(1, raw.size() - 2);

			// Single quotes take everything between them literally, backslashes included.
			if ( quote == '\'' )
			{
				return std::string{inner};
			}

			std::string value;
			value.reserve(inner.size());

			for ( size_t index = 0; index < inner.size(); ++index )
			{
				const auto character = inner[index];

				if ( character == '\\' && index + 1 < inner.size() )
				{
					const auto next = inner[index + 1];

					// The backslash disappears before these four characters only: a\"b becomes
					// a"b, while a\nb keeps its backslash and its n.
					if ( next == '"' || next == '\\' || next == '$' || next == '`' )
					{
						value += next;
						// Skips the escaped character too, or an escaped quote would be met again
						// in the next round and taken for an unescaped one.
						++index;

						continue;
					}
				}
				else if ( character == '"' )
				{
					/* An unescaped quote inside the value: the line is malformed. */
					return std::nullopt;
				}

				value += character;
			}

			return value;
		}

		// Lower-case letters and blanks are refused, so "NAME =x" or "export NAME=x" is not an
		// assignment.
		bool
		isOSReleaseKey (std::string_view key) noexcept
		{
			return !key.empty() && std::all_of(key.begin(), key.end(), [] (char character) {
				return (character >= 'A' && character <= 'Z') || (character >= '0' && character <= '9') || character == '_';
			});
		}

		/* The machine identifier: 32 hexadecimal digits. */
		bool
		isMachineIdentifier (std::string_view text) noexcept
		{
			// Exactly 32 digits in either case, without dashes; the caller has to remove the line
			// feed of the file first.
			return text.size() == 32 && std::all_of(text.begin(), text.end(), [] (char character) {
				return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f') || (character >= 'A' && character <= 'F');
			});
		}

		/* GiB and MiB figures of the report: single precision, scaled by a power of two. */
		float
		toGiB (uint64_t bytes) noexcept
		{
			// Scaling by 2^-30 changes only the exponent, so the conversion to float is the one
			// step that rounds. 17179869184 bytes give 16.
			return static_cast< float >(bytes) * 0x1p-30F;
		}

		float
		toMiB (uint64_t bytes) noexcept
		{
			return static_cast< float >(bytes) * 0x1p-20F;
		}

		/* The number of objects of a type, 0 when the topology has none. */
		uint32_t
		objectCount (hwloc_topology_t topology, hwloc_obj_type_t type) noexcept
		{
			// hwloc answers with a negative number when a type lies at several depths; the test
			// keeps that from becoming a huge unsigned count.
			const auto count = hwloc_get_nbobjs_by_type(topology, type);

			return count > 0 ? static_cast< uint32_t >(count) : 0;
		}

		/* The cores whose processing units all belong to the set. */
		uint32_t
		coresInside (hwloc_topology_t topology, hwloc_const_bitmap_t kindSet) noexcept
		{
			uint32_t count = 0;

			for ( auto * core = hwloc_get_next_obj_by_type(topology, HWLOC_OBJ_CORE, nullptr); core != nullptr; core = hwloc_get_next_obj_by_type(topology, HWLOC_OBJ_CORE, core) )
			{
				// The empty set is included in every set, so a core without processing units would
				// be counted for each kind; hence the zero test. A core with two hardware threads
				// counts once, and only when both belong to the kind.
				if ( core->cpuset != nullptr && hwloc_bitmap_iszero(core->cpuset) == 0 && hwloc_bitmap_isincluded(core->cpuset, kindSet) != 0 )
				{
					++count;
				}
			}

			return count;
		}

		/* Splits hybrid processors into efficiency and performance cores by hwloc's CPU kinds. */
		void
		countHybridCores (hwloc_topology_t topology, ProcessorTopology & result)
		{
			const auto kindCount = hwloc_cpukinds_get_nr(topology, 0);

			// A negative count is an error, 0 means no information and 1 a uniform processor. In
			// these cases both hybrid counts stay as they were, at 0 from readProcessorTopology().
			if ( kindCount < 2 )
			{
				return;
			}

			auto * kindSet = hwloc_bitmap_alloc();

			if ( kindSet == nullptr )
			{
				TraceError{SystemInfo::ClassId} << "Unable to allocate a hwloc bitmap, the hybrid core detection is skipped!";

				return;
			}

			/* hwloc lists the kinds from the least to the most powerful. */
			for ( int kind = 0; kind < kindCount; ++kind )
			{
				if ( hwloc_cpukinds_get_info(topology, static_cast< unsigned >(kind), kindSet, nullptr, nullptr, nullptr, 0) != 0 )
				{
					continue;
				}

				const auto count = coresInside(topology, kindSet);

				// The last kind alone counts as performance cores and all the earlier ones add up.
				// With three kinds of 2, 8 and 6 cores, the result is 10 efficiency and 6
				// performance cores.
				if ( kind == kindCount - 1 )
				{
					result.performanceCores = count;
				}
				else
				{
					result.efficiencyCores += count;
				}
			}

			// hwloc_bitmap_alloc() hands over ownership, and the loop above has no early return,
			// so the set is freed once on each path that allocated it.
			hwloc_bitmap_free(kindSet);
		}
	}

	// Returns string literals, which the caller must not free. A value outside the enumeration is
	// reported as "Other".
	const char *
	to_cstring (GPUDeviceType type) noexcept
	{
		switch ( type )
		{
			case GPUDeviceType::IntegratedGPU :
				return "IntegratedGPU";

			case GPUDeviceType::DiscreteGPU :
				return "DiscreteGPU";

			case GPUDeviceType::VirtualGPU :
				return "VirtualGPU";

			case GPUDeviceType::CPU :
				return "CPU";

			case GPUDeviceType::Other :
			default :
				return "Other";
		}
	}

	// Runs no query: until onInitialize() has been called, the members hold their defaults and the
	// report says that nothing was found.
	SystemInfo::SystemInfo (const Arguments & arguments, Settings & settings, std::filesystem::path systemRoot) noexcept
		: ServiceInterface{ClassId}, m_arguments{arguments}, m_settings{settings}, m_systemRoot{std::move(systemRoot)}
	{
	}

	bool
	SystemInfo::onInitialize ()
	{
		// The operating system or the processor query alone is enough to set the flag that
		// operator<< tests before it prints. The adapter query does not set it.
		if ( this->fetchOSInformation() )
		{
			m_informationFound = true;
		}

		if ( this->fetchCPUInformation() )
		{
			m_informationFound = true;
		}

		// The test for a child process comes first, so that such a process neither reads the PCI
		// bus nor traces a list; its adapter list stays empty.
		if ( !this->belongsToChildProcess() && this->fetchGPUInformation() )
		{
			this->traceGPUDevices();
		}

		/* A machine on which every query fails still starts. */
		return true;
	}

	bool
	SystemInfo::onTerminate ()
	{
		return true;
	}

	std::string
	SystemInfo::hwlocVerbosity () const
	{
		return m_settings.getOrSetDefault< std::string >(HWLOCVerbosityKey, DefaultHWLOCVerbosity);
	}

	bool
	SystemInfo::belongsToChildProcess () const
	{
		/* The primary services of a process are all built with the same child-process flag. */
		return m_arguments.isChildProcess();
	}

	// Collects the kernel release and the host name from the running system and leaves the rest to
	// readOSInformation(). The members are assigned after that has succeeded, so a failure leaves
	// them untouched.
	bool
	SystemInfo::fetchOSInformation ()
	{
		struct utsname kernel{};

		if ( ::uname(&kernel) != 0 )
		{
			TraceError{ClassId} << "Unable to get the kernel release: " << Base::IO::systemErrorText(std::error_code{errno, std::generic_category()}) << " !";

			return false;
		}

		std::optional< std::string > hostName;
		std::array< char, 256 > buffer{};

		// One byte is held back because a name that was cut may come without a terminator; the
		// zero in the last place then ends it. A failure is not fatal and leaves the computer name
		// empty.
		if ( ::gethostname(buffer.data(), buffer.size() - 1) == 0 )
		{
			hostName.emplace(buffer.data());
		}

		auto information = readOSInformation(m_systemRoot, kernel.release, hostName);

		if ( !information )
		{
			TraceError{ClassId} << "Unable to read the kernel version from the release '" << printable(kernel.release) << "' !";

			return false;
		}

		m_systemName = std::move(information->systemName);
		m_systemVersion = std::move(information->systemVersion);
		m_computerName = std::move(information->computerName);
		m_machineUUID = std::move(information->machineUUID);

		return true;
	}

	// Only a kernel release without a readable "major.minor" makes this fail. A missing os-release
	// file, host name or machine identifier leaves a default or an empty field.
	std::optional< OSInformation >
	SystemInfo::readOSInformation (const std::filesystem::path & systemRoot, std::string_view kernelRelease, const std::optional< std::string > & hostName)
	{
		/* The leading "major.minor" of the kernel release. */
		const auto firstDot = kernelRelease.find('.');

		if ( firstDot == std::string_view::npos )
		{
			return std::nullopt;
		}

		// For "6.8.0-45-generic" the major text is "6" and this rest is "8.0-45-generic"; the
		// digits end at the next dot, which leaves "8" and the version "6.8".
		const auto minorText = kernelRelease.substr(firstDot + 1);
		const auto minorEnd = std::find_if(minorText.begin(), minorText.end(), [] (char character) {
			return character < '0' || character > '9';
		});
		const auto major = parseNumber< uint32_t >(kernelRelease.substr(0, firstDot));
		const auto minor = parseNumber< uint32_t >(minorText.substr(0, static_cast< size_t >(minorEnd - minorText.begin())));

		// A release such as "6.x" has an empty minor text, which parseNumber() refuses.
		if ( !major || !minor )
		{
			return std::nullopt;
		}

		OSInformation information;
		information.systemVersion = std::to_string(*major) + "." + std::to_string(*minor);

		/* The distribution's own name; a system without os-release is plain "Linux". */
		auto osRelease = readSmallFile(underRoot(systemRoot, "/etc/os-release"));

		// The second path is tried when the first file cannot be read, not when it lacks a key;
		// the two files are never merged.
		if ( !osRelease )
		{
			osRelease = readSmallFile(underRoot(systemRoot, "/usr/lib/os-release"));
		}

		const auto fields = osRelease ? parseOSRelease(*osRelease) : std::map< std::string, std::string >{};

		// PRETTY_NAME usually contains the version already, so VERSION_ID is appended in the other
		// branch only: NAME "Debian" and VERSION_ID "12" give "Debian 12".
		if ( const auto prettyName = fields.find("PRETTY_NAME"); prettyName != fields.end() && !prettyName->second.empty() )
		{
			information.systemName = prettyName->second;
		}
		else
		{
			const auto name = fields.find("NAME");
			information.systemName = name != fields.end() && !name->second.empty() ? name->second : "Linux";

			if ( const auto versionID = fields.find("VERSION_ID"); versionID != fields.end() && !versionID->second.empty() )
			{
				information.systemName += ' ';
				information.systemName += versionID->second;
			}
		}

		if ( hostName )
		{
			information.computerName = printable(*hostName);
		}

		const auto machineID = readSmallFile(underRoot(systemRoot, "/etc/machine-id"));
		// The file ends with a line feed, which would make 33 characters and fail the length test.
		const auto identifier = machineID ? Base::String::trim(*machineID) : std::string{};

		if ( isMachineIdentifier(identifier) )
		{
			information.machineUUID = identifier;
		}
		else
		{
			TraceError{ClassId} << "Unable to get the machine UUID !";
		}

		return information;
	}

	// Goes line by line and skips what is not a well-formed assignment, so one bad line does not
	// lose the others.
	std::map< std::string, std::string >
	SystemInfo::parseOSRelease (std::string_view text)
	{
		std::map< std::string, std::string > fields;

		while ( !text.empty() )
		{
			const auto lineEnd = text.find('\n');
			auto line = text.substr(0, lineEnd);
			text = lineEnd == std::string_view::npos ? std::string_view{} : text.substr(lineEnd + 1);

			const auto first = line.find_first_not_of(" \t");

			if ( first == std::string_view::npos || line[first] == '#' )
			{
				continue;
			}

			line.remove_prefix(first);

			// The line holds at least one character that is not blank here, so a last one is
			// found. The carriage return is stripped for files with Windows line ends; left in
			// place, it would hide the closing quote.
			const auto last = line.find_last_not_of(" \t\r");
			line = line.substr(0, last + 1);

			// The first '=' separates key and value, so a value may contain more of them, as web
			// addresses do.
			const auto equal = line.find('=');

			if ( equal == std::string_view::npos || !isOSReleaseKey(line.substr(0, equal)) )
			{
				continue;
			}

			if ( auto value = unquoteOSReleaseValue(line.substr(equal + 1)) )
			{
				// A repeated key takes its last valid value. Control characters are replaced after
				// the unquoting, so the stored text is what gets printed.
				fields.insert_or_assign(std::string{line.substr(0, equal)}, printable(std::move(*value)));
			}
		}

		return fields;
	}

	// The identification and the core counts come from two libraries. The success reported is that
	// of the counts: when the topology fails, the names already stored remain.
	bool
	SystemInfo::fetchCPUInformation ()
	{
#if defined(CPU_FEATURES_ARCH_X86)
		const auto identification = cpu_features::GetX86Info();

		m_CPUVendor = printable(identification.vendor);
		// Processors may pad the brand string with blanks, hence the trimming.
		m_CPUName = printable(Base::String::trim(identification.brand_string));
		m_CPUFamily = identification.family;
		m_CPUModel = identification.model;
		m_CPUStepping = identification.stepping;
		m_CPUVendorCode = 0;
#endif

		const auto topology = readProcessorTopology(this->hwlocVerbosity());

		if ( !topology )
		{
			return false;
		}

		m_physicalCores = topology->physicalCores;
		m_logicalCores = topology->logicalCores;
		m_efficiencyCores = topology->efficiencyCores;
		m_performanceCores = topology->performanceCores;

		// A topology that loads but shows no core counts as a failure, although the counts have
		// been stored.
		return m_physicalCores != 0;
	}

	// The calls on the handle keep a fixed order: initialise, set filters, load, count, destroy.
	// The result consists of plain numbers and does not refer to the topology. The environment
	// variable belongs to the whole process, so no other thread should be using the environment
	// meanwhile.
	std::optional< ProcessorTopology >
	SystemInfo::readProcessorTopology (const std::string & hideErrors)
	{
		/* hwloc reads its verbosity from the environment when the topology is created. */
		::setenv("HWLOC_HIDE_ERRORS", hideErrors.c_str(), 1);

		hwloc_topology_t topology = nullptr;

		if ( hwloc_topology_init(&topology) != 0 || topology == nullptr )
		{
			TraceError{ClassId} << "Unable to initialize the hwloc topology!";

			return std::nullopt;
		}

		/* Only the cores, their processing units and the kinds of core are read here: the caches, groups and devices
		 * (hundreds of files of the system's processor tree) and the cpuid pass of the x86 component (run on each
		 * processor in turn) took most of the 10 to 30 ms the load cost each start. The kinds come from the operating
		 * system's own description of the cores. */
		static_cast< void >(hwloc_topology_set_all_types_filter(topology, HWLOC_TYPE_FILTER_KEEP_NONE));
		// This must follow the filter for all types, which would otherwise drop the cores again.
		// Processing units need no filter of their own, because hwloc always keeps them. Filters
		// and components can be set only before the load.
		static_cast< void >(hwloc_topology_set_type_filter(topology, HWLOC_OBJ_CORE, HWLOC_TYPE_FILTER_KEEP_ALL));
		static_cast< void >(hwloc_topology_set_components(topology, HWLOC_TOPOLOGY_COMPONENTS_FLAG_BLACKLIST, "x86"));

		if ( hwloc_topology_load(topology) != 0 )
		{
			TraceError{ClassId} << "Unable to load the hwloc topology!";

			// The handle exists since the initialisation, so a failed load still has to release
			// it.
			hwloc_topology_destroy(topology);

			return std::nullopt;
		}

		ProcessorTopology result;
		result.logicalCores = objectCount(topology, HWLOC_OBJ_PU);
		result.physicalCores = objectCount(topology, HWLOC_OBJ_CORE);

		// Needs the loaded topology, so it runs before the handle is destroyed.
		countHybridCores(topology, result);

		hwloc_topology_destroy(topology);

		return result;
	}

	bool
	SystemInfo::fetchGPUInformation ()
	{
		return readGPUDevices(m_systemRoot, m_GPUDevices);
	}

	// False means that the bus could not be listed; true with an empty list means that it holds no
	// display controller. The list is cleared at the start, so a failure does not leave the
	// devices of an earlier call.
	bool
	SystemInfo::readGPUDevices (const std::filesystem::path & systemRoot, GPUDeviceList & devices)
	{
		devices.clear();

		const auto busDirectory = underRoot(systemRoot, "/sys/bus/pci/devices");

		/* Listed by PCI address, so that the order is the same at each start. */
		std::vector< std::string > addresses;
		std::error_code errorCode;

		// The error-code forms of the constructor and of increment() keep file-system errors from
		// being thrown. An error at any step ends the loop and is handled once below, where a
		// partly read listing is dropped as well.
		for ( fs::directory_iterator iterator{busDirectory, errorCode}, end; !errorCode && iterator != end; iterator.increment(errorCode) )
		{
			addresses.emplace_back(iterator->path().filename().string());
		}

		if ( errorCode )
		{
			TraceError{ClassId} << "Unable to list the PCI devices in '" << busDirectory.string() << "': " << Base::IO::systemErrorText(errorCode) << " !";

			return false;
		}

		// The parts of an address have a fixed width in hexadecimal, so text order is bus order:
		// "0000:01:00.0" comes before "0000:0a:00.0".
		std::sort(addresses.begin(), addresses.end());

		for ( const auto & address : addresses )
		{
			const auto deviceDirectory = busDirectory / address;
			const auto deviceClass = readHexAttribute(deviceDirectory / "class");

			// The class has three bytes and the base class is the highest: 0x030200 >> 16 is 0x03
			// and passes, 0x040300 gives 0x04 and is skipped. The lower bytes are ignored, so 3D
			// controllers are listed along with VGA ones.
			if ( !deviceClass || (*deviceClass >> 16) != DisplayControllerClass )
			{
				continue;
			}

			// Tested after the class, so the warning appears only when there really is one more
			// adapter than the list can take.
			if ( devices.size() >= MaxGPUDevices )
			{
				TraceWarning{ClassId} << "More graphics adapters than the list holds (" << devices.size() << "): the next ones are not listed !";

				break;
			}

			GPUDevice device;
			// An unreadable identifier becomes 0, which gives the vendor name "Unknown" and leads
			// to the discrete branch below; the device stays in the list.
			device.vendorID = readHexAttribute(deviceDirectory / "vendor").value_or(0);
			device.deviceID = readHexAttribute(deviceDirectory / "device").value_or(0);
			device.bus = "PCI";

			/* Only some drivers publish the size of the video memory (bytes). */
			if ( const auto videoMemory = readSmallFile(deviceDirectory / "mem_info_vram_total") )
			{
				// This attribute is decimal, unlike the identifiers. A missing or malformed size
				// leaves 0, so 0 means "not known" here.
				device.dedicatedVideoMemory = parseNumber< uint64_t >(Base::String::trim(*videoMemory)).value_or(0);
			}

			if ( const auto label = readSmallFile(deviceDirectory / "label") )
			{
				// A blank label is ignored, so the name keeps its default.
				if ( auto name = printable(Base::String::trim(*label)); !name.empty() )
				{
					device.name = std::move(name);
				}
			}

			device.vendor = vendorName(device.vendorID);

			// The vendor identifier alone decides: 0x8086 and 0x106B take this branch, all others
			// the next one.
			if ( device.vendorID == VendorIntel || device.vendorID == VendorApple )
			{
				device.deviceType = GPUDeviceType::IntegratedGPU;
				device.dedicatedMemory = false;
			}
			else
			{
				device.deviceType = GPUDeviceType::DiscreteGPU;
				device.dedicatedMemory = true;
			}

			device.softwareAdapter = false;

			/* The bound kernel driver and, when the module publishes one, its version. */
			const auto driverLink = fs::read_symlink(deviceDirectory / "driver", errorCode);

			// A device without a bound driver has no such link, which is no error for the list.
			// The name is the last part of the target: "../../bus/pci/drivers/nvidia" gives
			// "nvidia".
			if ( !errorCode && !driverLink.filename().empty() )
			{
				device.driver = printable(driverLink.filename().string());

				// The driver's name is also used as the name of its module. The path takes the
				// unchanged name, while the stored one has been made printable.
				if ( const auto version = readSmallFile(underRoot(systemRoot, "/sys/module") / driverLink.filename() / "version") )
				{
					device.driverVersion = printable(Base::String::trim(*version));
				}
			}

			errorCode.clear();

			devices.emplace_back(std::move(device));
		}

		return true;
	}

	const char *
	SystemInfo::vendorName (uint32_t vendorID) noexcept
	{
		switch ( vendorID )
		{
			case VendorAMD :
				return "AMD";

			case VendorApple :
				return "Apple";

			case VendorNVIDIA :
				return "NVIDIA";

			case VendorIntel :
				return "Intel";

			default :
				return "Unknown";
		}
	}

	void
	SystemInfo::traceGPUDevices () const
	{
		// One trace object collects the whole list, so the adapters follow the count in the same
		// message, separated by " | ".
		TraceInfo trace{ClassId};

		trace << "Graphics adapters (operating system): " << m_GPUDevices.size();

		for ( const auto & device : m_GPUDevices )
		{
			// Hexadecimal output stays on until it is switched back, so it is reset right after
			// the two identifiers.
			trace << " | '" << device.name << "' (vendor 0x" << std::hex << device.vendorID << ", device 0x" << device.deviceID << std::dec << ", driver " << (device.driver.empty() ? "?" : device.driver);

			if ( !device.driverVersion.empty() )
			{
				trace << ' ' << device.driverVersion;
			}

			if ( device.softwareAdapter )
			{
				trace << ", software";
			}

			trace << ')';
		}

		/* Not a missing device: the count is of display adapters on the bus, and a processor-run Vulkan device is none. */
		if ( m_GPUDevices.empty() )
		{
			trace << " (no display adapter on the PCI bus; a software Vulkan device, run by the processor, may still draw)";
		}
	}

	uint64_t
	SystemInfo::readTotalMemory (const std::filesystem::path & systemRoot) noexcept
	{
		return countFromFile(underRoot(systemRoot, "/proc/meminfo"), [] (std::string_view content) {
			return meminfoValue(content, "MemTotal").value_or(0);
		});
	}

	// Counts inactive pages as free on top of MemFree. With MemFree at 1000 kB and Inactive at 500
	// kB the result is 1536000 bytes. Without MemFree the answer is 0, for "unknown"; without
	// Inactive the sum is simply MemFree.
	uint64_t
	SystemInfo::readFreeMemory (const std::filesystem::path & systemRoot) noexcept
	{
		return countFromFile(underRoot(systemRoot, "/proc/meminfo"), [] (std::string_view content) -> uint64_t {
			const auto freeBytes = meminfoValue(content, "MemFree");

			if ( !freeBytes )
			{
				return 0;
			}

			const auto inactiveBytes = meminfoValue(content, "Inactive").value_or(0);

			// The comparison is turned round so that it cannot overflow itself; a sum beyond 64
			// bits is held at the maximum.
			return inactiveBytes > std::numeric_limits< uint64_t >::max() - *freeBytes ? std::numeric_limits< uint64_t >::max() : *freeBytes + inactiveBytes;
		});
	}

	uint64_t
	SystemInfo::readCurrentRSS (const std::filesystem::path & systemRoot) noexcept
	{
		return countFromFile(underRoot(systemRoot, "/proc/self/statm"), [] (std::string_view content) -> uint64_t {
			/* "size resident shared text lib data dt", in pages. */
			const auto fields = Base::String::explode(std::string{content}, ' ');

			if ( fields.size() < 2 )
			{
				return 0;
			}

			// The second field is the resident size: "5000 1200 300" with pages of 4096 bytes
			// gives 1200 * 4096 = 4915200 bytes.
			const auto pages = parseNumber< uint64_t >(Base::String::trim(fields[1]));
			const auto size = pageSize();

			// The size is tested for 0 before it serves as divisor; in that case the product below
			// is 0 as well.
			if ( !pages || (size != 0 && *pages > std::numeric_limits< uint64_t >::max() / size) )
			{
				return 0;
			}

			return *pages * size;
		});
	}

	// Like the two functions below, this reads from "/" and not from m_systemRoot, so it describes
	// the running machine and needs no instance.
	uint64_t
	SystemInfo::getTotalMemory () noexcept
	{
		return readTotalMemory("/");
	}

	uint64_t
	SystemInfo::getFreeMemory () noexcept
	{
		return readFreeMemory("/");
	}

	uint64_t
	SystemInfo::getCurrentRSS () noexcept
	{
		return readCurrentRSS("/");
	}

	uint64_t
	SystemInfo::getPeakRSS () noexcept
	{
		struct rusage usage{};

		// A negative value must be refused before the cast, which would turn it into an enormous
		// size.
		if ( ::getrusage(RUSAGE_SELF, &usage) != 0 || usage.ru_maxrss < 0 )
		{
			return 0;
		}

		/* Linux counts the peak in KiB. */
		return static_cast< uint64_t >(usage.ru_maxrss) * 1024;
	}

	SystemMemoryInformation
	SystemInfo::getSystemMemoryInformation () noexcept
	{
		SystemMemoryInformation information;
		information.totalMemory = getTotalMemory();
		information.freeMemory = getFreeMemory();
		// The two figures come from separate reads, and either may be 0 after a failure. The
		// comparison keeps the unsigned subtraction from wrapping when free exceeds total.
		information.usedMemory = information.totalMemory > information.freeMemory ? information.totalMemory - information.freeMemory : 0;
		information.currentRSS = getCurrentRSS();
		information.peakRSS = getPeakRSS();

		return information;
	}

	// Takes the directory from the link that the kernel keeps for the running executable, so
	// neither the working directory nor the first program argument matters. An empty path means
	// that the link could not be read in full.
	std::filesystem::path
	SystemInfo::getRealApplicationDir () noexcept
	{
		constexpr size_t BufferSize{1024};

		std::array< char, BufferSize > buffer{};
		const auto length = ::readlink("/proc/self/exe", buffer.data(), BufferSize);

		/* A path that fills the whole buffer may have been cut. */
		if ( length <= 0 || static_cast< size_t >(length) >= BufferSize )
		{
			return {};
		}

		// readlink() writes no terminator, so the string is built from the returned length.
		std::string path{buffer.data(), static_cast< size_t >(length)};

		std::array< char, PATH_MAX > resolved{};

		// When the path cannot be resolved, for instance because the executable has been deleted
		// meanwhile, the text of the link is used as it is. The same holds for a resolved path of
		// 1024 bytes or more.
		if ( ::realpath(path.c_str(), resolved.data()) != nullptr )
		{
			const auto resolvedLength = std::strlen(resolved.data());

			if ( resolvedLength < BufferSize )
			{
				path.assign(resolved.data(), resolvedLength);
			}
		}

		// For "/opt/app/bin/tool" the last slash is at position 12, and the first 12 characters
		// are "/opt/app/bin", without a slash at the end.
		const auto lastSlash = path.rfind('/');

		if ( lastSlash == std::string::npos )
		{
			return path;
		}

		/* An executable directly in "/" lives in "/", not in "". */
		return lastSlash == 0 ? std::string{"/"} : path.substr(0, lastSlash);
	}

	// Unlike m_CPUName, this text is neither trimmed nor cleared of control characters; on
	// processors other than x86 it is empty.
	std::string
	SystemInfo::platformCPUBrandString () noexcept
	{
#if defined(CPU_FEATURES_ARCH_X86)
		return cpu_features::GetX86Info().brand_string;
#else
		return {};
#endif
	}

	std::ostream &
	operator<< (std::ostream & out, const SystemInfo & obj)
	{
		// Returns before the stream's format is touched, so there is nothing to restore on this
		// path.
		if ( !obj.m_informationFound )
		{
			return out << "System information : Not found !\n";
		}

		// Measured at the moment of printing, while the other values date from onInitialize(); two
		// reports of one object can differ here.
		const auto memory = SystemInfo::getSystemMemoryInformation();
		// The caller's format is saved and replaced as a whole, so that a stream left in
		// hexadecimal or fixed notation does not alter the report.
		const auto flags = out.flags();
		const auto precision = out.precision(6);

		out.flags(std::ios::dec);

		out << "System information :\n"
			   "Operating System :\n"
			   " - System name : " << obj.m_systemName << "\n"
			   " - System version : " << obj.m_systemVersion << "\n"
			   " - Computer name : " << obj.m_computerName << "\n"
			   " - Machine UUID : " << obj.m_machineUUID << "\n"
			   "\n"
			   "CPU :\n"
			   " - Vendor : " << obj.m_CPUVendor << " (" << obj.m_CPUVendorCode << ")" << "\n"
			   " - Name : " << obj.m_CPUName << "\n"
			   " - Family : " << obj.m_CPUFamily << "\n"
			   " - Model : " << obj.m_CPUModel << "\n"
			   " - Stepping : " << obj.m_CPUStepping << "\n"
			   " - Physical cores : " << obj.m_physicalCores << "\n"
			   " - Logical cores : " << obj.m_logicalCores << "\n"
			   " - Efficiency cores : " << obj.m_efficiencyCores << "\n"
			   " - Performance cores : " << obj.m_performanceCores << "\n"
			   "\n"
			   "System memory :\n"
			   " - Total memory : " << toGiB(memory.totalMemory) << " GiB\n"
			   " - Free memory : " << toGiB(memory.freeMemory) << " GiB\n"
			   " - Used memory : " << toGiB(memory.usedMemory) << " GiB\n"
			   " - Current memory usage : " << toMiB(memory.currentRSS) << " MiB\n"
			   " - Peak memory usage : " << toMiB(memory.peakRSS) << " MiB\n";

		size_t index = 0;

		for ( const auto & device : obj.m_GPUDevices )
		{
			// Identifiers appear in decimal here, in contrast to the trace: vendor 0x10DE is
			// printed as 4318.
			out << "GPU device #" << index++ << " :\n"
				   " - Vendor : " << device.vendor << " (" << device.vendorID << ")" << "\n"
				   " - Name : " << device.name << "\n"
				   " - Device type : " << to_cstring(device.deviceType) << "\n"
				   " - Manufacturer : " << device.manufacturer << " (" << device.manufacturerID << ")" << "\n"
				   " - Driver : " << device.driver << " " << device.driverVersion << "\n"
				   " - Software adapter : " << (device.softwareAdapter ? "Yes" : "No") << "\n"
				   " - Is dedicated memory : " << (device.dedicatedMemory ? "Yes" : "No") << "\n"
				   " - Available memory : " << toMiB(device.dedicatedVideoMemory) << " MiB" << "\n"
				   " - BUS : " << device.bus << "\n"
				   "\n";
		}

		// Gives the stream back with the flags and precision it came with.
		out.flags(flags);
		out.precision(precision);

		return out;
	}
}
