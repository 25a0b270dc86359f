#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "FileFormatInterface.hpp"
#include "Wave.hpp"

namespace Ovl::Base::WaveFactory
{
	/** @brief The front door of sound files. */
	namespace FileIO
	{
		inline constexpr auto ClassId{"WaveFactory::FileIO"};

		/** @brief The extensions write() accepts (compared lower-cased). */
		inline constexpr std::array< std::string_view, 8 > WritableExtensions{"wav", "aif", "aiff", "flac", "ogg", "oga", "opus", "mp3"};

		/**
		 * @brief Reads a sound file into the wave, by its lower-cased extension: "json" runs a procedural-sound script
		 * (SFXScript) and "mid" or "midi" renders a MIDI file (through the options' soundfont, else by additive
		 * synthesis), both at the options' frequency; anything else is decoded by the audio file library at the file's
		 * own frequency and channel count. With the options' headerOnly, only the file's header is checked (a script or
		 * a MIDI file has none and passes) and the wave is left untouched.
		 * @return False with a message under "WaveFactory::FileIO" ("read(), the file '…' doesn't exist !", "read(),
		 * unable to open '…' !") or under the codec's tag; the wave is then untouched. Any thread, each with its own wave.
		 */
		bool read (const std::filesystem::path & path, Wave< int16_t > & wave, const ReadOptions & options = {});

		/**
		 * @brief Writes the wave to a sound file in the format named by the path's extension (WritableExtensions).
		 * @note The file is encoded in memory, written beside the target and renamed onto it, so a reader sees no
		 * half-written file. Without overwrite an existing file is refused ("write(), the file '…' already exists !"),
		 * and a file appearing meanwhile is not replaced either. MIDI and JSON are refused as read-only formats.
		 * @return False after a message; the target is then untouched. Any thread.
		 */
		bool write (const Wave< int16_t > & wave, const std::filesystem::path & path, bool overwrite = false, const WriteOptions & options = {});
	}
}
