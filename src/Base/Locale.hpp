#pragma once

namespace Ovl::Base::Locale
{
	/**
	 * @brief Forces the C numeric locale, so numbers are written and read with a decimal point everywhere.
	 * @return false when the numeric locale already was "C" (nothing changed) or when the system refused the change.
	 * Main thread, before other threads start: the process locale is global.
	 */
	bool enforceNumericC () noexcept;
}
