#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char ** environ;

namespace Ovl::Tests
{
	/** @brief An IVF file read directly: its header fields and its frame records, or nothing when the bytes do not make one. */
	struct IVFFile
	{
		struct Record
		{
			uint32_t size;
			int64_t index;
		};

		std::string signature;
		std::string fourCC;
		uint16_t headerSize{0};
		uint16_t width{0};
		uint16_t height{0};
		uint32_t rateDenominator{0};
		uint32_t rateNumerator{0};
		/* Bytes 24-27. */
		uint32_t frameCount{0};
		std::vector< Record > records;
	};

	inline
	std::optional< IVFFile >
	readIVFFile (const std::filesystem::path & path)
	{
		std::ifstream stream{path, std::ios::binary};
		const std::vector< uint8_t > bytes{std::istreambuf_iterator< char >{stream}, std::istreambuf_iterator< char >{}};

		if ( bytes.size() < 32 )
		{
			return std::nullopt;
		}

		const auto read = [&bytes] (size_t offset, size_t count) {
			uint64_t value = 0;

			for ( size_t index = 0; index < count; ++index )
			{
				value |= uint64_t{bytes[offset + index]} << (8 * index);
			}

			return value;
		};

		IVFFile file;
		file.signature.assign(bytes.begin(), bytes.begin() + 4);
		file.headerSize = static_cast< uint16_t >(read(6, 2));
		file.fourCC.assign(bytes.begin() + 8, bytes.begin() + 12);
		file.width = static_cast< uint16_t >(read(12, 2));
		file.height = static_cast< uint16_t >(read(14, 2));
		file.rateDenominator = static_cast< uint32_t >(read(16, 4));
		file.rateNumerator = static_cast< uint32_t >(read(20, 4));
		file.frameCount = static_cast< uint32_t >(read(24, 4));

		/* The records must fill the rest of the file exactly. */
		size_t offset = 32;

		while ( offset < bytes.size() )
		{
			if ( bytes.size() - offset < 12 )
			{
				return std::nullopt;
			}

			const auto size = static_cast< uint32_t >(read(offset, 4));
			file.records.push_back({size, static_cast< int64_t >(read(offset + 4, 8))});
			offset += 12;

			if ( bytes.size() - offset < size )
			{
				return std::nullopt;
			}

			offset += size;
		}

		return file;
	}

	/**
	 * @brief Runs a program found on PATH with an argument vector (never a shell), its standard output and standard
	 * error each into a file; its exit status, -1 when it could not run or did not exit normally.
	 */
	inline
	int
	runToolWithOutputs (const std::vector< std::string > & arguments, const std::filesystem::path & standardOutput, const std::filesystem::path & standardError)
	{
		std::vector< char * > argv;

		for ( const auto & argument : arguments )
		{
			argv.push_back(const_cast< char * >(argument.c_str()));
		}

		argv.push_back(nullptr);

		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, standardOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, standardError.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

		pid_t child = 0;
		const auto result = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
		posix_spawn_file_actions_destroy(&actions);

		int status = 0;

		if ( result != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) )
		{
			return -1;
		}

		return WEXITSTATUS(status);
	}

	inline
	std::string
	readWholeFile (const std::filesystem::path & path)
	{
		std::ifstream stream{path, std::ios::binary};
		std::ostringstream content;
		content << stream.rdbuf();

		return content.str();
	}

	/** @brief The "key=value" lines of ffprobe's first video stream (frames counted by decoding). */
	inline
	std::map< std::string, std::string >
	probeVideoStream (const std::filesystem::path & video, const std::filesystem::path & scratch)
	{
		const auto output = scratch / "ffprobe.out";
		const auto errors = scratch / "ffprobe.err";
		std::map< std::string, std::string > fields;

		if ( runToolWithOutputs({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
			"stream=codec_name,width,height,r_frame_rate,pix_fmt,color_range,color_space,nb_read_frames", "-of", "default=noprint_wrappers=1", video.string()},
			output, errors) != 0 )
		{
			return fields;
		}

		std::istringstream lines{readWholeFile(output)};

		for ( std::string line; std::getline(lines, line); )
		{
			if ( const auto equals = line.find('='); equals != std::string::npos )
			{
				fields[line.substr(0, equals)] = line.substr(equals + 1);
			}
		}

		return fields;
	}

	/** @brief What ffmpeg says while decoding the whole file with errors fatal (-xerror); empty when it is silent. */
	inline
	std::string
	decodingComplaints (const std::filesystem::path & video, const std::filesystem::path & scratch)
	{
		const auto errors = scratch / "ffmpeg-check.err";
		const auto status = runToolWithOutputs({"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", video.string(), "-f", "null", "-"}, scratch / "ffmpeg-check.out", errors);
		auto complaints = readWholeFile(errors);

		if ( status != 0 )
		{
			complaints += "(exit status " + std::to_string(status) + ")";
		}

		return complaints;
	}

	/**
	 * @brief The decoded frames as packed RGB (3 bytes a pixel), converted by ffmpeg from BT.709 studio-range YUV, every
	 * decoded frame kept; empty when ffmpeg fails.
	 */
	inline
	std::vector< std::vector< uint8_t > >
	decodeToRGB (const std::filesystem::path & video, uint32_t width, uint32_t height, const std::filesystem::path & scratch)
	{
		const auto raw = scratch / "decoded.rgb";
		std::vector< std::vector< uint8_t > > frames;

		if ( runToolWithOutputs({"ffmpeg", "-nostdin", "-v", "error", "-i", video.string(), "-fps_mode", "passthrough", "-vf",
			"scale=in_color_matrix=bt709:in_range=tv:out_range=pc,format=rgb24", "-f", "rawvideo", "-pix_fmt", "rgb24", "-y", raw.string()},
			scratch / "ffmpeg-decode.out", scratch / "ffmpeg-decode.err") != 0 )
		{
			return frames;
		}

		const auto bytes = readWholeFile(raw);
		const size_t frameBytes = static_cast< size_t >(width) * height * 3;

		for ( size_t offset = 0; offset + frameBytes <= bytes.size(); offset += frameBytes )
		{
			frames.emplace_back(bytes.begin() + static_cast< std::ptrdiff_t >(offset), bytes.begin() + static_cast< std::ptrdiff_t >(offset + frameBytes));
		}

		return frames;
	}

	/** @brief The PSNR (dB) of two byte images of equal size; 99 when they are equal. */
	inline
	double
	peakSignalToNoise (const std::vector< uint8_t > & first, const std::vector< uint8_t > & second)
	{
		if ( first.size() != second.size() || first.empty() )
		{
			return 0.0;
		}

		double squares = 0.0;

		for ( size_t index = 0; index < first.size(); ++index )
		{
			const double difference = static_cast< double >(first[index]) - static_cast< double >(second[index]);
			squares += difference * difference;
		}

		if ( squares == 0.0 )
		{
			return 99.0;
		}

		return 10.0 * std::log10(255.0 * 255.0 / (squares / static_cast< double >(first.size())));
	}
}
