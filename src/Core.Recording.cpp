/* The engine core: Reelwright rushes (the video recording of the presented frames) and their assemble scripts. */

#include "Core.hpp"

#include <chrono>
#include <fstream>
#include <system_error>

#include "Base/IO.hpp"
#include "FileSystem.hpp"
#include "Graphics/Recorder.hpp"
#include "Tracer.hpp"

namespace Ovl
{
	namespace
	{
		/* The text between double quotes in a bash line, with the characters the shell would still expand escaped. */
		std::string
		doubleQuoted (const std::string & text)
		{
			std::string quoted{"\""};

			for ( const char character : text )
			{
				if ( character == '"' || character == '\\' || character == '$' || character == '`' )
				{
					quoted += '\\';
				}

				quoted += character;
			}

			quoted += '"';

			return quoted;
		}

		/* The stamps tried after the current second before a rush takes the name as it stands. */
		constexpr int MaxStampAttempts{100};

		/* Whether a rush's video file, finished or still being written, has that stamp. */
		bool
		rushFileExists (const std::filesystem::path & directory, const std::string & stamp, const std::string & extension)
		{
			std::error_code error;
			const auto video = directory / (stamp + "." + extension);

			return std::filesystem::exists(video, error) || std::filesystem::exists(std::filesystem::path{video} += Graphics::Recorder::EncodingSession::PartialSuffix, error);
		}
	}

	bool
	Core::startAudioVideoRecording ()
	{
		auto & recorder = m_renderer.recorder();

		/* The loopback sound recorder is not built yet: the video recorder is the only part of a rush. */
		if ( !recorder.usable() )
		{
			TraceWarning{TracerTag} << "No recorder enabled!";

			return false;
		}

		const auto directory = m_primaryServices.fileSystem().userDataDirectory(CapturesDirectoryName);

		if ( !Base::IO::directoryExists(directory) || !Base::IO::writable(directory) )
		{
			TraceError{TracerTag} << "Unable to write in captures directory " << directory.string() << " !";

			return false;
		}

		const std::string extension{recorder.videoFileExtension()};
		auto seconds = std::chrono::duration_cast< std::chrono::seconds >(std::chrono::system_clock::now().time_since_epoch()).count();

		/* A rush started in the second of the previous one (which may still be encoding) takes the next free stamp: a new start makes new files. */
		for ( int attempt = 0; attempt < MaxStampAttempts && rushFileExists(directory, std::to_string(seconds), extension); ++attempt )
		{
			++seconds;
		}

		const auto stamp = std::to_string(seconds);

		if ( recorder.startRecording(directory / (stamp + "." + extension)) )
		{
			m_notifier.push("Video recording started...");

			this->writeAssembleScript(directory, stamp);
		}

		return true;
	}

	void
	Core::stopAudioVideoRecording ()
	{
		auto & recorder = m_renderer.recorder();

		if ( recorder.isRecording() )
		{
			static_cast< void >(recorder.stopRecording());
		}

		m_notifier.push("Recording stopped.");
	}

	bool
	Core::rushRecording () noexcept
	{
		return m_renderer.recorder().isRecording();
	}

	void
	Core::writeAssembleScript (const std::filesystem::path & directory, const std::string & stamp)
	{
		const auto & recorder = m_renderer.recorder();
		const std::string extension{recorder.videoFileExtension()};
		const bool rawStream = extension == "h265";
		const auto scriptPath = directory / (stamp + "_assemble.sh");

		std::ofstream script{scriptPath, std::ios::out | std::ios::trunc};

		if ( !script.is_open() )
		{
			return;
		}

		/* A raw H.265 stream carries no timing: its frame rate is given to ffmpeg. With no sound part the video is copied as it is. */
		script << "#!/bin/bash\n"
			"# Reelwright - Auto-generated script to assemble the recording.\n"
			"# Run this script after stopping the recording.\n"
			"cd " << doubleQuoted(directory.string()) << "\n"
			"ffmpeg " << (rawStream ? "-framerate " + std::to_string(recorder.configuredFrameRate()) + " " : std::string{})
			<< "-i " << doubleQuoted(stamp + "." + extension) << " -c:v copy"
			" -colorspace bt709 -color_primaries bt709 -color_trc bt709 "
			<< doubleQuoted(stamp + (rawStream ? ".mp4" : ".webm")) << "\n";

		script.close();

		std::error_code error;
		std::filesystem::permissions(scriptPath, std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec, std::filesystem::perm_options::add, error);

		if ( error )
		{
			TraceWarning{TracerTag} << "Unable to make " << scriptPath.string() << " executable (" << error.message() << "): run it with 'sh'.";
		}

		TraceSuccess{TracerTag} << "Reelwright assemble script written to " << scriptPath.string();
	}
}
