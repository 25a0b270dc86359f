#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace Ovl
{
	class Settings;
	class Window;
}

namespace Ovl::PlatformSpecific::Desktop
{
	/** @brief The setting naming the program that opens text files (a program name or path, never a command line). */
	inline constexpr auto TextEditorKey{"Core/TextEditor"};

	/** @brief The program used when the setting is missing: the desktop's own choice for the file's type. */
	inline constexpr auto DefaultTextEditor{"xdg-open"};

	/** @brief The program that hands items to the desktop's default applications. */
	inline constexpr auto DesktopOpener{"xdg-open"};

	/**
	 * @brief How long a command waits for its program. A program still running then (an application that stays in the
	 * foreground of its opener) is left running, reaped when it ends, and counts as started.
	 */
	inline constexpr std::chrono::milliseconds DesktopCommandTimeout{10000};

	/** @brief The state of a taskbar progress indicator. */
	enum class ProgressMode : uint8_t
	{
		None = 0,
		Normal = 1,
		Indeterminate = 2,
		Error = 3,
		Paused = 4
	};

	/** @brief "none", "normal", "indeterminate", "error", "paused"; null for a value outside the table. */
	[[nodiscard]]
	const char * to_cstring (ProgressMode mode) noexcept;

	/** @brief The mode whose text equals the argument exactly; any other text gives Normal, without a message. */
	[[nodiscard]]
	ProgressMode to_ProgressMode (const std::string & text) noexcept;

	/*
	 * The commands below start programs with an argument vector (never through a shell), wait for them at most
	 * DesktopCommandTimeout, and answer true when the program exited with 0 (or still runs, see above). Refusals and
	 * failures are traced under "DesktopCommand" and answer false. They block the calling thread; any thread.
	 */

	/** @brief Opens an http:// or https:// link (case-insensitive scheme, something after it, a host) in the web browser. */
	bool openURL (const std::string & url);

	/** @brief Opens an existing regular file with its default application. */
	bool openFile (const std::filesystem::path & path);

	/** @brief Opens an existing directory in the file manager. */
	bool openFolder (const std::filesystem::path & path);

	/** @brief Opens the directory that holds an existing file. */
	bool showInFolder (const std::filesystem::path & path);

	/**
	 * @brief Opens an existing file with the program of "Core/TextEditor" (written with DefaultTextEditor when missing).
	 * @note Only for local actions of the user: the setting cannot be changed from the remote console or MCP.
	 */
	bool openTextFile (Settings & settings, const std::filesystem::path & path);

	/** @brief Starts a program with one argument (none when empty); the program is looked up in PATH. */
	bool runDesktopApplication (const std::string & program, const std::string & argument);

	/** @brief Hands an item (a path or a link) to the desktop's opener. */
	bool runDefaultDesktopApplication (const std::string & argument);

	/** @brief Asks the desktop to draw the user's attention to the window (the urgency hint), or withdraws the request. Main thread. */
	void flashTaskbarIcon (const Window & window, bool state);

	/**
	 * @brief Shows a progress on the application's taskbar icon; a negative progress restores the plain icon.
	 * @note This desktop offers no progress on taskbar icons: the first call traces it, nothing is shown. Main thread.
	 */
	void setTaskbarIconProgression (const Window & window, float progress, ProgressMode mode);
}
