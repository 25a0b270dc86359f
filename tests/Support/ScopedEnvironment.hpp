#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Ovl::Tests
{
	/**
	 * @brief Sets or removes environment variables while it lives, then puts back what was there.
	 * @note The environment is process-wide: use it only from the test's own thread.
	 */
	class ScopedEnvironment final
	{
		public:

			ScopedEnvironment () = default;

			ScopedEnvironment (const ScopedEnvironment &) = delete;
			ScopedEnvironment & operator= (const ScopedEnvironment &) = delete;

			~ScopedEnvironment ()
			{
				for ( auto entry = m_saved.rbegin(); entry != m_saved.rend(); ++entry )
				{
					if ( entry->second )
					{
						::setenv(entry->first.c_str(), entry->second->c_str(), 1);
					}
					else
					{
						::unsetenv(entry->first.c_str());
					}
				}
			}

			/** @brief Sets the variable to the value. */
			ScopedEnvironment &
			set (const std::string & name, const std::string & value)
			{
				this->save(name);
				::setenv(name.c_str(), value.c_str(), 1);

				return *this;
			}

			/** @brief Removes the variable. */
			ScopedEnvironment &
			unset (const std::string & name)
			{
				this->save(name);
				::unsetenv(name.c_str());

				return *this;
			}

			/** @brief Sets the variable to the value, or removes it when the value is null. */
			ScopedEnvironment &
			assign (const std::string & name, const char * value)
			{
				return value != nullptr ? this->set(name, value) : this->unset(name);
			}

			/** @brief Points HOME and the XDG configuration, data and cache directories into a scratch home. */
			ScopedEnvironment &
			redirectHome (const std::string & home)
			{
				return this->set("HOME", home).set("XDG_CONFIG_HOME", home + "/config").set("XDG_DATA_HOME", home + "/data").set("XDG_CACHE_HOME", home + "/cache");
			}

		private:

			void
			save (const std::string & name)
			{
				const char * value = std::getenv(name.c_str());
				m_saved.emplace_back(name, value != nullptr ? std::optional< std::string >{value} : std::nullopt);
			}

			std::vector< std::pair< std::string, std::optional< std::string > > > m_saved;
	};
}
