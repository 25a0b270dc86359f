/*
 * Turns OpenAL's error state and property keys into readable text. Both error readers loop on the
 * library's query until it reports no error, tracing what they find and returning whether there
 * was any; the two flush functions run the same loop silently. Errors of the current context (AL)
 * and of a device (ALC) are kept apart by OpenAL, hence one pair for each. The remaining functions
 * only build texts and keep no state.
 */
#include "Utility.hpp"

#include <sstream>

#include "Audio/OpenALExtensions.hpp"
#include "Base/SourcePath.hpp"
#include "Tracer.hpp"

namespace Ovl::Audio
{
	namespace
	{
		/** @brief The label an AL error code starts with in a report. */
		std::string
		alErrorLabel (ALenum code)
		{
			switch ( code )
			{
				case AL_INVALID_NAME : return "AL_INVALID_NAME : ";
				case AL_INVALID_ENUM : return "AL_INVALID_ENUM : ";
				case AL_INVALID_VALUE : return "AL_INVALID_VALUE : ";
				case AL_INVALID_OPERATION : return "AL_INVALID_OPERATION : ";
				case AL_OUT_OF_MEMORY : return "AL_OUT_OF_MEMORY : ";
				// An unlisted code is written in decimal, while OpenAL headers give them in
				// hexadecimal: 0xA006 would read "40966 : ".
				default : return std::to_string(code) + " : ";
			}
		}

		/** @brief OpenAL's own text, or nothing when it gives none. */
		const char *
		orEmpty (const char * text) noexcept
		{
			// Both error readers stream this result as text, and a null character pointer is not
			// valid text to insert.
			return text != nullptr ? text : "";
		}
	}

	bool
	alGetErrors (const char * operationName, const char * filePath, int line) noexcept
	{
		bool errorFound = false;

		// Reading an error also clears it, so each turn must query again, and the code is kept
		// because the report uses it twice.
		for ( auto code = ::alGetError(); code != AL_NO_ERROR; code = ::alGetError() )
		{
			errorFound = true;

			TraceError{"OpenAL-AC-API"} << "[" << operationName << ":" << Base::sourceRelativePath(filePath) << "@" << line << "] " << alErrorLabel(code) << orEmpty(::alGetString(code));
		}

		return errorFound;
	}

	void
	alFlushErrors () noexcept
	{
		// Called before an operation, this keeps older errors from being reported as that
		// operation's by alGetErrors().
		while ( ::alGetError() != AL_NO_ERROR )
		{
			/* Drained. */
		}
	}

	bool
	alcGetErrors (ALCdevice * device, const char * operationName, const char * filePath, int line) noexcept
	{
		bool errorFound = false;

		// The error belongs to the device passed in, so another device's errors stay unread.
		for ( auto code = ::alcGetError(device); code != ALC_NO_ERROR; code = ::alcGetError(device) )
		{
			errorFound = true;

			TraceError{"OpenAL-ALC-API"} << "[" << operationName << ":" << Base::sourceRelativePath(filePath) << ":" << line << "] : " << orEmpty(::alcGetString(device, code));
		}

		return errorFound;
	}

	void
	alcFlushErrors (ALCdevice * device) noexcept
	{
		while ( ::alcGetError(device) != ALC_NO_ERROR )
		{
			/* Drained. */
		}
	}

	std::string
	outOfRangeText (const char * label, double minimum, double maximum)
	{
		std::ostringstream text;
		// Numbers use the stream's default format: label "Gain" with 0 and 0.5 gives "Gain must be
		// between 0 and 0.5."
		text << label << " must be between " << minimum << " and " << maximum << '.';

		return text.str();
	}

	std::string
	alcKeyToLabel (ALCint key)
	{
		switch ( key )
		{
			case ALC_CAPTURE_SAMPLES : return "Capture samples (Hz)";
			case ALC_CONNECTED : return "Connected (ON|OFF)";
			case ALC_MAJOR_VERSION : return "ALC Major version";
			case ALC_MINOR_VERSION : return "ALC Minor version";
			// These two keys describe the attribute list itself rather than one setting, so they
			// share a label.
			case ALC_ATTRIBUTES_SIZE :
			case ALC_ALL_ATTRIBUTES : return "Not a relevant ALC property";
			case ALC_FREQUENCY : return "Playback frequency (Hz)";
			case ALC_REFRESH : return "API refresh rate (Hz)";
			case ALC_SYNC : return "API sync state (ON|OFF)";
			case ALC_MONO_SOURCES : return "Mono source count";
			case ALC_STEREO_SOURCES : return "Stereo source count";
			case ALC_FORMAT_CHANNELS_SOFT : return "Format channels";
			case ALC_FORMAT_TYPE_SOFT : return "Format type";
			case ALC_HRTF_SOFT : return "HRTF (ON|OFF)";
			case ALC_HRTF_STATUS_SOFT : return "HRTF status";
			case ALC_NUM_HRTF_SPECIFIERS_SOFT : return "Num HRTF specifiers";
			case ALC_AMBISONIC_LAYOUT_SOFT : return "Ambisonic layout";
			case ALC_AMBISONIC_SCALING_SOFT : return "Ambisonic scaling";
			case ALC_AMBISONIC_ORDER_SOFT : return "Ambisonic order";
			case ALC_OUTPUT_LIMITER_SOFT : return "Output limiter (ON|OFF)";
			case ALC_MAX_AMBISONIC_ORDER_SOFT : return "Max ambisonic order";
			case ALC_OUTPUT_MODE_SOFT : return "Output mode";
			case ALC_EFX_MAJOR_VERSION : return "EFX Major version";
			case ALC_EFX_MINOR_VERSION : return "EFX Minor version";
			case ALC_MAX_AUXILIARY_SENDS : return "Max auxiliary sends";
			// The number is kept in the text so an unlisted key can still be identified: 5 gives
			// "Unknown ALC key (5)".
			default : return "Unknown ALC key (" + std::to_string(key) + ")";
		}
	}
}
