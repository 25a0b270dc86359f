#pragma once

#include <cstdint>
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

	/**
	 * @brief Flushes pending AL errors, generates one OpenAL object through the generator (alGenBuffers, alGenEffects,
	 * ...) into name and reports the call's errors under callName with the caller's location.
	 * @return Whether a name came out without an error.
	 */
	template< typename generator_t >
	bool
	generateObject (generator_t generator, uint32_t & name, const char * callName, const char * filePath, int line) noexcept
	{
		alFlushErrors();

		generator(1, &name);

		return !alGetErrors(callName, filePath, line) && name != 0;
	}

	/** @brief The Warning text of a refused value: "<label> must be between <minimum> and <maximum>." in the default stream format. */
	[[nodiscard]]
	std::string outOfRangeText (const char * label, double minimum, double maximum);

	/** @brief The readable label of an ALC attribute key; "Unknown ALC key (N)" for any other key. */
	[[nodiscard]]
	std::string alcKeyToLabel (ALCint key);
}
