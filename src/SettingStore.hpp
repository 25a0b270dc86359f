#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace Ovl
{
	/**
	 * @brief One stored setting. The alternative index is part of the settings' contract:
	 * boolean 0, signed/unsigned 16-bit 1/2, signed/unsigned 32-bit 3/4, signed/unsigned
	 * 64-bit 5/6, single precision 7, double precision 8, string (UTF-8) 9.
	 */
	using SettingValue = std::variant< bool, int16_t, uint16_t, int32_t, uint32_t, int64_t, uint64_t, float, double, std::string >;

	/**
	 * @brief The contents of one level of the settings (one JSON object of the file).
	 * @note Names are ordered byte by byte and searched by string view. A name may be both
	 * a variable and an array. Guarded by the lock of the owning Ovl::Settings.
	 */
	struct SettingStore
	{
		std::map< std::string, SettingValue, std::less<> > variables;
		std::map< std::string, std::vector< SettingValue >, std::less<> > arrays;

		/** @brief Whether the store holds neither a variable nor an array. */
		[[nodiscard]]
		bool empty () const noexcept { return variables.empty() && arrays.empty(); }
	};
}
