#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "Base/NameableTrait.hpp"
#include "Input/Types.hpp"

namespace Ovl::Help
{
	/** @brief A documented item: its description. */
	class AbstractDoc
	{
		public:

			explicit AbstractDoc (std::string description) noexcept : m_description{std::move(description)} { }

			AbstractDoc (const AbstractDoc & copy) = default;
			AbstractDoc (AbstractDoc && other) noexcept = default;
			AbstractDoc & operator= (const AbstractDoc & copy) = default;
			AbstractDoc & operator= (AbstractDoc && other) noexcept = default;

			virtual ~AbstractDoc () = default;

			[[nodiscard]]
			const std::string & description () const noexcept { return m_description; }

		private:

			std::string m_description;
	};

	/** @brief One command-line option: its long name without "--" (may be empty), its letter without "-" (0: none) and its value names. */
	class ArgumentDoc final : public AbstractDoc
	{
		public:

			ArgumentDoc (std::string description, std::string longName, char shortName, std::vector< std::string > valueNames) noexcept
				: AbstractDoc{std::move(description)}, m_longName{std::move(longName)}, m_shortName{shortName}, m_valueNames{std::move(valueNames)}
			{
			}

			[[nodiscard]]
			const std::string & longName () const noexcept { return m_longName; }

			[[nodiscard]]
			char shortName () const noexcept { return m_shortName; }

			[[nodiscard]]
			const std::vector< std::string > & valueNames () const noexcept { return m_valueNames; }

		private:

			std::string m_longName;
			char m_shortName;
			std::vector< std::string > m_valueNames;
	};

	/** @brief The modifier bits of a shortcut. */
	enum ShortcutModifier : uint32_t
	{
		Shift = 1,
		Control = 2,
		Alt = 4,
		Super = 8
	};

	/** @brief One keyboard shortcut: a key and a mask of ShortcutModifier bits. */
	class ShortcutDoc final : public AbstractDoc
	{
		public:

			ShortcutDoc (std::string description, Input::Key key, uint32_t modifiers) noexcept
				: AbstractDoc{std::move(description)}, m_key{key}, m_modifiers{modifiers}
			{
			}

			[[nodiscard]]
			Input::Key key () const noexcept { return m_key; }

			[[nodiscard]]
			uint32_t modifiers () const noexcept { return m_modifiers; }

		private:

			Input::Key m_key;
			uint32_t m_modifiers;
	};

	/** @brief "-x, --long [VALUE] : description"; a tab stands for a missing letter. */
	[[nodiscard]]
	std::string to_string (const ArgumentDoc & doc);

	/** @brief "SHIFT + CTRL + ALT + SUPER + " as set, in this order, then the key's name, " : " and the description. */
	[[nodiscard]]
	std::string to_string (const ShortcutDoc & doc);

	std::ostream & operator<< (std::ostream & out, const ArgumentDoc & doc);

	std::ostream & operator<< (std::ostream & out, const ShortcutDoc & doc);

	/**
	 * @brief The documented command-line options and keyboard shortcuts, in registration order, and the help text made of them.
	 * @note Filled on the main thread before any engine thread exists; read-only afterwards. No duplicate check, no removal.
	 */
	class Lexicon final : public Base::NameableTrait
	{
		public:

			explicit Lexicon (std::string name) noexcept : NameableTrait{std::move(name)} { }

			/** @brief Appends an option. */
			void
			registerArgument (std::string description, std::string longName, char shortName = 0, std::vector< std::string > valueNames = {})
			{
				m_arguments.emplace_back(std::move(description), std::move(longName), shortName, std::move(valueNames));
			}

			/** @brief Appends a shortcut. */
			void
			registerShortcut (std::string description, Input::Key key, uint32_t modifiers)
			{
				m_shortcuts.emplace_back(std::move(description), key, modifiers);
			}

			[[nodiscard]]
			const std::vector< ArgumentDoc > & arguments () const noexcept { return m_arguments; }

			[[nodiscard]]
			const std::vector< ShortcutDoc > & shortcuts () const noexcept { return m_shortcuts; }

			/** @brief The name, " arguments : ", then a tab-indented line per option. */
			[[nodiscard]]
			std::string argumentDocsString () const;

			/** @brief The name, " shortcuts : ", then a tab-indented line per shortcut. */
			[[nodiscard]]
			std::string shortcutDocsString () const;

			/** @brief Two blank lines, the name + " help.", the options block, a blank line, the shortcuts block, a blank line. */
			[[nodiscard]]
			std::string getHelp () const;

		private:

			std::vector< ArgumentDoc > m_arguments;
			std::vector< ShortcutDoc > m_shortcuts;
	};
}
