#include "HeapMemory.hpp"

#include <cstdlib>
#include <string_view>

#include <malloc.h>

#include "Tracer.hpp"

namespace Ovl::PlatformSpecific
{
	namespace
	{
		constexpr auto TracerTag{"HeapMemory"};

		/* Whether a "name=value:name=value" list of the C library's tunables sets one by that name. */
		[[nodiscard]]
		bool
		setsTunable (const char * tunables, std::string_view name) noexcept
		{
			std::string_view rest{tunables != nullptr ? tunables : ""};

			while ( !rest.empty() )
			{
				const auto end = rest.find(':');
				const auto entry = rest.substr(0, end);
				const auto equals = entry.find('=');

				if ( equals != std::string_view::npos && entry.substr(0, equals) == name )
				{
					return true;
				}

				if ( end == std::string_view::npos )
				{
					break;
				}

				rest.remove_prefix(end + 1);
			}

			return false;
		}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
		/* mallopt() answers 1 on success. */
		[[nodiscard]]
		bool
		setOption (int option, size_t value) noexcept
		{
			return ::mallopt(option, static_cast< int >(value)) == 1;
		}
#endif
	}

	HeapTuning
	planHeapTuning (const HeapEnvironment & environment) noexcept
	{
		/* The user's choice wins, even one the C library ignores (an empty or malformed value). */
		if ( environment.mmapThreshold != nullptr || setsTunable(environment.tunables, "glibc.malloc.mmap_threshold") )
		{
			return {};
		}

		HeapTuning tuning{HeapMappingThreshold, HeapTrimThreshold};

		if ( environment.trimThreshold != nullptr || setsTunable(environment.tunables, "glibc.malloc.trim_threshold") )
		{
			tuning.trimThreshold.reset();
		}

		return tuning;
	}

	bool
	tuneHeap ()
	{
		const auto tuning = planHeapTuning({std::getenv("MALLOC_MMAP_THRESHOLD_"), std::getenv("MALLOC_TRIM_THRESHOLD_"), std::getenv("GLIBC_TUNABLES")});

		if ( !tuning.mappingThreshold.has_value() )
		{
			return false;
		}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
		/* The sanitizer's allocator serves malloc and has no such thresholds: nothing to tune, nothing to say. */
		return false;
#else
#if defined(__GLIBC__)
		/* Either option ends the C library's raising of both thresholds. */
		if ( (!tuning.trimThreshold.has_value() || setOption(M_TRIM_THRESHOLD, *tuning.trimThreshold)) && setOption(M_MMAP_THRESHOLD, *tuning.mappingThreshold) )
		{
			return true;
		}
#endif

		TraceInfo{TracerTag} << "The C heap keeps its own thresholds (this allocator refused a mapping threshold of " << *tuning.mappingThreshold << " bytes) : "
			"the memory of a replaced model may stay in its arenas.";

		return false;
#endif
	}

	bool
	giveBackFreedMemory () noexcept
	{
#if defined(__GLIBC__)
		/* malloc_trim() answers 1 when it gave memory back. */
		return ::malloc_trim(0) == 1;
#else
		return false;
#endif
	}
}
