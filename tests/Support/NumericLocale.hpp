#pragma once

#include <clocale>
#include <locale>
#include <string>

namespace Ovl::Tests
{
	/**
	 * @brief While it lives, numbers are formatted the German way by default: the global
	 * C++ locale uses a decimal comma and grouped thousands, and the C library's numeric
	 * locale is "de_DE.UTF-8" when the system has it. Both are put back afterwards.
	 */
	class ScopedCommaDecimalLocale final
	{
		public:

			ScopedCommaDecimalLocale ()
				: m_previousGlobal{std::locale::global(std::locale{std::locale::classic(), new CommaDecimal})}
			{
				if ( const char * current = std::setlocale(LC_NUMERIC, nullptr); current != nullptr )
				{
					m_previousNumeric = current;
				}

				std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
			}

			ScopedCommaDecimalLocale (const ScopedCommaDecimalLocale &) = delete;
			ScopedCommaDecimalLocale & operator= (const ScopedCommaDecimalLocale &) = delete;

			~ScopedCommaDecimalLocale ()
			{
				std::setlocale(LC_NUMERIC, m_previousNumeric.c_str());
				std::locale::global(m_previousGlobal);
			}

		private:

			struct CommaDecimal final : std::numpunct< char >
			{
				char do_decimal_point () const override { return ','; }
				char do_thousands_sep () const override { return '.'; }
				std::string do_grouping () const override { return "\3"; }
			};

			std::locale m_previousGlobal;
			std::string m_previousNumeric{"C"};
	};
}
