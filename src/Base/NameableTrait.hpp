#pragma once

#include <string>

namespace Ovl::Base
{
	/** @brief Gives a class a name fixed at construction. */
	class NameableTrait
	{
		public:

			explicit NameableTrait (std::string name) noexcept : m_name{std::move(name)} { }

			NameableTrait (const NameableTrait & copy) = default;
			NameableTrait (NameableTrait && other) noexcept = default;
			NameableTrait & operator= (const NameableTrait & copy) = default;
			NameableTrait & operator= (NameableTrait && other) noexcept = default;

			virtual ~NameableTrait () = default;

			/** @brief Returns the name. Any thread. */
			[[nodiscard]]
			const std::string & name () const noexcept { return m_name; }

		private:

			std::string m_name;
	};
}
