#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Ovl::Graphics
{
	/** @brief How many images the overflow census counts in one frame. */
	inline constexpr uint32_t OverflowCensusChannelCount{8};

	/** @brief A channel name: a fixed 24-byte field, NUL-terminated, at most 23 characters kept. */
	using OverflowCensusName = std::array< char, 24 >;

	/** @brief The name holding the first 23 characters of the text (up to a NUL), zeros after them. */
	[[nodiscard]]
	constexpr OverflowCensusName
	overflowCensusName (std::string_view text) noexcept
	{
		OverflowCensusName name{};

		for ( size_t index = 0; index < text.size() && index + 1 < name.size() && text[index] != '\0'; ++index )
		{
			name[index] = text[index];
		}

		return name;
	}

	/** @brief The characters of a name before its first NUL. */
	[[nodiscard]]
	constexpr std::string_view
	overflowCensusNameText (const OverflowCensusName & name) noexcept
	{
		size_t length = 0;

		while ( length < name.size() && name[length] != '\0' )
		{
			++length;
		}

		return {name.data(), length};
	}

	/** @brief One image of one counted frame. */
	struct OverflowCensusChannel
	{
		OverflowCensusName name{};
		/** @brief The texels the image should have given (its size, or a probe atlas's tile interiors). */
		uint32_t expectedTexels{0};
		uint32_t testedTexels{0};
		uint32_t nanTexels{0};
		uint32_t infTexels{0};
		/** @brief Texels whose largest colour magnitude is finite and at least 65504, the largest half float. */
		uint32_t ceilingTexels{0};
		/** @brief The largest finite colour magnitude below the ceiling. */
		float peakFinite{0.0F};
		/** @brief The tested count differs from the expected one: the counts cannot be trusted. */
		bool invalid{false};
	};

	/** @brief One counted frame. */
	struct OverflowCensusReport
	{
		std::array< OverflowCensusChannel, OverflowCensusChannelCount > entries{};
		/** @brief The frame number the counts belong to. */
		uint64_t frame{0};
		/** @brief The entries in use. */
		uint32_t channelCount{0};
		/** @brief A tone mapper ran in that frame. */
		bool toneMapped{false};
		/** @brief The report holds a counted frame. */
		bool valid{false};
	};

	/** @brief One channel over the statistics window; an overflow is the NaN, Inf and ceiling texels of one frame. */
	struct OverflowCensusWindowChannel
	{
		OverflowCensusName name{};
		/** @brief The frame of the largest overflow. */
		uint64_t maxOverflowFrame{0};
		uint32_t framesCounted{0};
		uint32_t framesOverflowing{0};
		uint32_t maxOverflow{0};
		float maxPeakFinite{0.0F};
	};

	/** @brief The statistics over the frames counted since the window was opened. */
	struct OverflowCensusWindow
	{
		std::array< OverflowCensusWindowChannel, OverflowCensusChannelCount > channels{};
		/** @brief Frames up to this one never enter the window. */
		uint64_t startsAfterFrame{0};
		uint64_t firstFrame{0};
		uint64_t lastFrame{0};
		uint64_t frames{0};
		/** @brief Frames in which a channel overflowed. */
		uint64_t framesWithOverflow{0};
		/** @brief Read-backs lost: a slot recorded again before it was harvested, or a read-back of another frame. */
		uint64_t staleSlots{0};
		uint32_t channelCount{0};
	};

	/** @brief The verdict of the census's self-test over its known 16×16 image. */
	struct OverflowCensusSelfTest
	{
		/** @brief The self-test image's counts, named "SelfTest". */
		OverflowCensusChannel entry{};
		/** @brief The frame the image was counted in. */
		uint64_t frame{0};
		bool ran{false};
		/** @brief The counts are exactly those of the image: tested 256, NaN 21, Inf 12, ceiling 8, peak 65472. */
		bool passed{false};
	};

	/** @brief What the census holds at one moment, copied whole. */
	struct OverflowCensusSnapshot
	{
		OverflowCensusReport lastReport{};
		OverflowCensusWindow window{};
		OverflowCensusSelfTest selfTest{};
		/** @brief The census was created, or can be on arming (its creation has not failed). */
		bool available{false};
		bool armed{false};
	};
}
