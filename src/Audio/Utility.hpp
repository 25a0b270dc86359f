#pragma once

#include <string>

#include <AL/al.h>
#include <AL/alc.h>

namespace Ovl::Audio
{
	/**
	 * @brief Drains the current context's AL error queue, tracing each error (tag "OpenAL-AC-API") with the operation
	 * name and the caller's location. Never throws; any thread with the context current.
	 * @return Whether at least one error was pending.
	 */
	bool alGetErrors (const char * operationName, const char * filePath, int line) noexcept;

	/** @brief Drains the current context's AL error queue silently (before a call whose errors alone matter). */
	void alFlushErrors () noexcept;

	/**
	 * @brief Drains the device's ALC error queue, tracing each error (tag "OpenAL-ALC-API") with the operation name
	 * and the caller's location. Never throws; any thread.
	 * @return Whether at least one error was pending.
	 */
	bool alcGetErrors (ALCdevice * device, const char * operationName, const char * filePath, int line) noexcept;

	/** @brief Drains the device's ALC error queue silently. */
	void alcFlushErrors (ALCdevice * device) noexcept;

	/** @brief The readable label of an ALC attribute key; "Unknown ALC key (N)" for any other key. */
	[[nodiscard]]
	std::string alcKeyToLabel (ALCint key);
}
