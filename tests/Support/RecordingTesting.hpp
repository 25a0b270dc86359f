#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Support/VideoFileTesting.hpp"

namespace Ovl::Tests
{
	using RGB = std::array< uint8_t, 3 >;

	/**
	 * @brief Waits (bounded) for an encoding session to move its finished file into place: true once the file exists and
	 * its ".part" is gone.
	 */
	inline
	bool
	awaitFinishedFile (const std::filesystem::path & path, std::chrono::milliseconds timeout = std::chrono::seconds{20})
	{
		auto partial = path;
		partial += ".part";
		const auto deadline = std::chrono::steady_clock::now() + timeout;

		while ( (std::filesystem::exists(partial) || !std::filesystem::exists(path)) && std::chrono::steady_clock::now() < deadline )
		{
			std::this_thread::sleep_for(std::chrono::milliseconds{5});
		}

		return std::filesystem::exists(path) && !std::filesystem::exists(partial);
	}

	/** @brief Whether the centre pixel of a decoded RGB frame is within the tolerance of the colour. */
	inline
	::testing::AssertionResult
	centreIs (const std::vector< uint8_t > & frame, uint32_t width, uint32_t height, const RGB & expected, int tolerance)
	{
		const size_t centre = (static_cast< size_t >(height / 2) * width + width / 2) * 3;

		if ( frame.size() < centre + 3 )
		{
			return ::testing::AssertionFailure() << "the frame holds " << frame.size() << " bytes";
		}

		for ( size_t channel = 0; channel < 3; ++channel )
		{
			if ( std::abs(static_cast< int >(frame[centre + channel]) - static_cast< int >(expected[channel])) > tolerance )
			{
				return ::testing::AssertionFailure() << "channel " << channel << " is " << static_cast< int >(frame[centre + channel]) << " for " << static_cast< int >(expected[channel]);
			}
		}

		return ::testing::AssertionSuccess();
	}

	/** @brief Whether every pixel of a decoded RGB frame is within the tolerance of the colour (a flat frame stays flat). */
	inline
	::testing::AssertionResult
	everyPixelNear (const std::vector< uint8_t > & frame, const RGB & expected, int tolerance)
	{
		for ( size_t offset = 0; offset + 3 <= frame.size(); offset += 3 )
		{
			for ( size_t channel = 0; channel < 3; ++channel )
			{
				if ( std::abs(static_cast< int >(frame[offset + channel]) - static_cast< int >(expected[channel])) > tolerance )
				{
					return ::testing::AssertionFailure() << "pixel " << offset / 3 << " channel " << channel << " is " << static_cast< int >(frame[offset + channel])
						<< " for " << static_cast< int >(expected[channel]);
				}
			}
		}

		return ::testing::AssertionSuccess();
	}

	/**
	 * @brief Whether a finished IVF recording holds exactly these flat frames, in order: the header's count equals the
	 * records, their timestamps run on from the first one without a gap, ffmpeg decodes it silently, and each decoded
	 * frame is within 3/255 of its colour everywhere.
	 */
	inline
	::testing::AssertionResult
	recordingShows (const std::filesystem::path & path, uint32_t width, uint32_t height, const std::vector< RGB > & colours, int64_t firstTimestamp, const std::filesystem::path & scratch)
	{
		if ( !awaitFinishedFile(path) )
		{
			return ::testing::AssertionFailure() << path << " was not finalised";
		}

		const auto file = readIVFFile(path);

		if ( !file.has_value() )
		{
			return ::testing::AssertionFailure() << path << " is not an IVF file";
		}

		if ( file->width != width || file->height != height )
		{
			return ::testing::AssertionFailure() << "the file is " << file->width << "x" << file->height;
		}

		if ( file->records.size() != colours.size() || file->frameCount != colours.size() )
		{
			return ::testing::AssertionFailure() << file->records.size() << " records, a header count of " << file->frameCount << ", for " << colours.size() << " frames";
		}

		for ( size_t record = 0; record < file->records.size(); ++record )
		{
			if ( file->records[record].index != firstTimestamp + static_cast< int64_t >(record) )
			{
				return ::testing::AssertionFailure() << "record " << record << " has the timestamp " << file->records[record].index;
			}
		}

		if ( colours.empty() )
		{
			return ::testing::AssertionSuccess();
		}

		if ( const auto complaints = decodingComplaints(path, scratch); !complaints.empty() )
		{
			return ::testing::AssertionFailure() << "ffmpeg: " << complaints;
		}

		const auto decoded = decodeToRGB(path, width, height, scratch);

		if ( decoded.size() != colours.size() )
		{
			return ::testing::AssertionFailure() << decoded.size() << " frames decoded";
		}

		for ( size_t frame = 0; frame < decoded.size(); ++frame )
		{
			if ( auto result = everyPixelNear(decoded[frame], colours[frame], 3); !result )
			{
				return result << " (frame " << frame << ")";
			}
		}

		return ::testing::AssertionSuccess();
	}
}
