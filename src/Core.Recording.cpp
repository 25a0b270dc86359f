/* The engine core: Reelwright rushes (the presented frames, the engine's own sound and the voice-over) and their assemble scripts. */

#include "Core.hpp"

#include <chrono>
#include <fstream>
#include <system_error>

#include "Base/IO.hpp"
#include "FileSystem.hpp"
#include "Graphics/Recorder.hpp"
#include "Settings.hpp"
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

		/* Whether a file of a rush, the video finished or still being written or a sound file, has that stamp. */
		bool
		rushFileExists (const std::filesystem::path & directory, const std::string & stamp, const std::string & extension)
		{
			std::error_code error;
			const auto video = directory / (stamp + "." + extension);

			return std::filesystem::exists(video, error) || std::filesystem::exists(std::filesystem::path{video} += Graphics::Recorder::EncodingSession::PartialSuffix, error) ||
				std::filesystem::exists(directory / (stamp + ".wav"), error) || std::filesystem::exists(directory / (stamp + "-voice.wav"), error);
		}
	}

	std::string
	Core::assembleScriptText (const AssemblePlan & plan)
	{
		const bool rawStream = plan.videoExtension == "h265";
		const std::string codec{rawStream ? "aac" : "libopus"};
		const std::string container{rawStream ? ".mp4" : ".webm"};
		const auto audio = " -c:v copy -c:a " + codec + " -b:a " + std::to_string(plan.audioBitrate) + "k";
		const auto video = doubleQuoted(plan.stamp + "." + plan.videoExtension);
		const auto sound = doubleQuoted(plan.stamp + ".wav");
		const auto voice = doubleQuoted(plan.stamp + "-voice.wav");

		/* A raw H.265 stream carries no timing: its frame rate is given to ffmpeg. Without a sound part the video is copied as it is. */
		std::string text{"#!/bin/bash\n"
			"# Reelwright - Auto-generated script to assemble the recording.\n"
			"# Run this script after stopping the recording.\n"
			"cd " + doubleQuoted(plan.directory.string()) + "\n"
			"ffmpeg " + (rawStream ? "-framerate " + std::to_string(plan.frameRate) + " " : std::string{}) + "-i " + video};

		if ( plan.soundRecording && plan.voiceOver )
		{
			text += " -i " + sound + " -i " + voice + " \\\n"
				"  -filter_complex \"[1:a][2:a]amix=inputs=2:duration=longest:normalize=0[aout]\" \\\n"
				"  -map 0:v -map \"[aout]\"" + audio;
		}
		else if ( plan.soundRecording )
		{
			text += " -i " + sound + audio;
		}
		else if ( plan.voiceOver )
		{
			text += " -i " + voice + audio;
		}
		else
		{
			text += " -c:v copy";
		}

		text += " -colorspace bt709 -color_primaries bt709 -color_trc bt709 " + doubleQuoted(plan.stamp + container) + "\n";

		return text;
	}

	uint32_t
	Core::assembleAudioBitrate (bool soundRecording, uint32_t recommendedBitrate, uint16_t channels) noexcept
	{
		/* The recommended rate is a stereo one: a 5.1 loopback mix gets it for each pair of channels. */
		return soundRecording ? recommendedBitrate * channels / 2 : DefaultAssembleAudioBitrate;
	}

	bool
	Core::startAudioVideoRecording ()
	{
		auto & videoRecorder = m_renderer.recorder();
		auto & soundRecorder = m_audioManager.recorder();

		if ( !videoRecorder.usable() && !soundRecorder.usable() )
		{
			TraceWarning{TracerTag} << "No recorder enabled!";

			return false;
		}

		if ( soundRecorder.isRecording() )
		{
			TraceWarning{TracerTag} << "Cannot start new recording: audio recorder is still active from previous rush.";

			return false;
		}

		const auto directory = m_primaryServices.fileSystem().userDataDirectory(CapturesDirectoryName);

		if ( !Base::IO::directoryExists(directory) || !Base::IO::writable(directory) )
		{
			TraceError{TracerTag} << "Unable to write in captures directory " << directory.string() << " !";

			return false;
		}

		const auto stamp = this->takeRushStamp(directory);

		/* Each part starts on its own; its recorder traces its own refusal and the others still start. */
		bool started = false;

		if ( videoRecorder.usable() && videoRecorder.startRecording(directory / (stamp + "." + videoRecorder.videoFileExtension())) )
		{
			m_notifier.push("Video recording started...", Notifier::DefaultDisplayTime);
			started = true;
		}

		if ( soundRecorder.usable() && soundRecorder.startRecording(directory / (stamp + ".wav")) )
		{
			m_notifier.push("Audio recording started...", Notifier::DefaultDisplayTime);
			started = true;
		}

		if ( m_primaryServices.settings().getOrSetDefault< bool >(EnableVoiceOverKey, DefaultReelwrightEnableVoiceOver) )
		{
			started = this->startVoiceOver(directory / (stamp + "-voice.wav")) || started;
		}

		if ( !started )
		{
			TraceError{TracerTag} << "No part of the rush started !";

			return false;
		}

		if ( videoRecorder.isRecording() )
		{
			this->writeAssembleScript(directory, stamp);
		}

		return true;
	}

	std::string
	Core::takeRushStamp (const std::filesystem::path & directory)
	{
		const auto & videoRecorder = m_renderer.recorder();
		const std::string extension{videoRecorder.videoFileExtension()};
		auto seconds = std::chrono::duration_cast< std::chrono::seconds >(std::chrono::system_clock::now().time_since_epoch()).count();

		/* A rush started in the second of the previous one (which may still be encoding) takes the next free stamp: a new start makes new files. */
		for ( int attempt = 0; attempt < MaxStampAttempts && rushFileExists(directory, std::to_string(seconds), extension); ++attempt )
		{
			++seconds;
		}

		return std::to_string(seconds);
	}

	bool
	Core::startVoiceOver (const std::filesystem::path & path)
	{
		auto & input = m_audioManager.externalInput();

		if ( !input.usable() )
		{
			TraceWarning{TracerTag} << "Voice-over is enabled but the audio capture service is not available. Ensure '" << "Core/Audio/Capture/Enable" << "' is set to true in settings to allow microphone access.";

			return false;
		}

		m_voiceOverFilepath = path;

		if ( input.start(path) )
		{
			TraceSuccess{TracerTag} << "Voice-over recording started -> " << path.string();

			return true;
		}

		TraceError{TracerTag} << "Failed to start voice-over recording to " << path.string();

		m_voiceOverFilepath.clear();

		return false;
	}

	void
	Core::stopAudioVideoRecording ()
	{
		if ( auto & input = m_audioManager.externalInput(); input.isRecording() )
		{
			input.stop();

			m_voiceOverFilepath.clear();
		}

		if ( auto & soundRecorder = m_audioManager.recorder(); soundRecorder.isRecording() )
		{
			static_cast< void >(soundRecorder.stopRecording());
		}

		if ( auto & videoRecorder = m_renderer.recorder(); videoRecorder.isRecording() )
		{
			static_cast< void >(videoRecorder.stopRecording());
		}

		m_notifier.push("Recording stopped.", Notifier::DefaultDisplayTime);
	}

	bool
	Core::rushRecording () noexcept
	{
		return m_renderer.recorder().isRecording() || m_audioManager.recorder().isRecording() || m_audioManager.externalInput().isRecording();
	}

	void
	Core::writeAssembleScript (const std::filesystem::path & directory, const std::string & stamp)
	{
		const auto & videoRecorder = m_renderer.recorder();
		const auto & soundRecorder = m_audioManager.recorder();
		const bool soundRecording = soundRecorder.isRecording();
		const auto scriptPath = directory / (stamp + "_assemble.sh");

		std::ofstream script{scriptPath, std::ios::out | std::ios::trunc};

		if ( !script.is_open() )
		{
			return;
		}

		script << assembleScriptText({directory, stamp, videoRecorder.videoFileExtension(), videoRecorder.configuredFrameRate(),
			assembleAudioBitrate(soundRecording, videoRecorder.recommendedAudioBitrate(), soundRecorder.channelCount()), soundRecording, !m_voiceOverFilepath.empty()});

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
