/*
 * Handles the parts of movie descriptions that do not depend on the frame type: reading the
 * numbered form and building its frame names. readNumberedFrames() checks the pattern, count and
 * duration in that order and gives up at the first bad one, and the tag it finds is what
 * frameName() later replaces for each number. Durations are whole milliseconds.
 */
#include "MovieFrames.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "Base/FastJSON.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics::MovieFrames
{
	std::optional< WidthTag >
	findWidthTag (std::string_view pattern) noexcept
	{
		const auto open = pattern.find('{');

		if ( open == std::string_view::npos )
		{
			return std::nullopt;
		}

		const auto close = pattern.find('}', open + 1);

		if ( close == std::string_view::npos || close == open + 1 )
		{
			return std::nullopt;
		}

		/* Digits only; the value is capped as soon as it passes the limit, so a long run of digits cannot overflow. */
		uint32_t width = 0;

		for ( const auto character : pattern.substr(open + 1, close - open - 1) )
		{
			if ( character < '0' || character > '9' )
			{
				return std::nullopt;
			}

			width = std::min(width * 10 + static_cast< uint32_t >(character - '0'), MaximumTagWidth + 1);
		}

		if ( width == 0 || width > MaximumTagWidth )
		{
			return std::nullopt;
		}

		// The braces stay in the text so that the whole tag is replaced: "walk_{04}.png" gives
		// "{04}" and width 4.
		return WidthTag{std::string{pattern.substr(open, close - open + 1)}, width};
	}

	std::string
	frameName (std::string_view pattern, const WidthTag & tag, uint64_t number)
	{
		// A 64-bit number has at most 20 digits, so the conversion always fits.
		std::array< char, 24 > digits{};
		const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr - digits.data();

		std::string padded;

		// Longer numbers are kept whole: 7 at width 3 gives "007", 1234 stays "1234". The test
		// also keeps the unsigned subtraction from wrapping.
		if ( static_cast< uint32_t >(written) < tag.width )
		{
			padded.assign(tag.width - static_cast< uint32_t >(written), '0');
		}

		padded.append(digits.data(), static_cast< size_t >(written));

		std::string name;
		size_t from = 0;

		// The search resumes after each tag in the pattern, not in the result. The tag text must
		// not be empty, or the search would never advance.
		for ( auto found = pattern.find(tag.text); found != std::string_view::npos; found = pattern.find(tag.text, from) )
		{
			name.append(pattern.substr(from, found - from));
			name.append(padded);
			from = found + tag.text.size();
		}

		name.append(pattern.substr(from));

		return name;
	}

	std::optional< NumberedFrames >
	readNumberedFrames (const Json::Value & data, const char * patternKey, const char * traceTag)
	{
		auto pattern = Base::FastJSON::getValue< std::string >(data, patternKey);

		if ( !pattern.has_value() )
		{
			return std::nullopt;
		}

		NumberedFrames result;

		if ( auto tag = findWidthTag(*pattern); tag.has_value() )
		{
			result.tag = std::move(*tag);
		}
		else
		{
			TraceError{traceTag} << "Invalid basename '" << *pattern << "' !";

			return std::nullopt;
		}

		result.pattern = std::move(*pattern);

		const auto frameCount = Base::FastJSON::getValue< unsigned int >(data, "FrameCount");

		if ( !frameCount.has_value() || *frameCount == 0 )
		{
			TraceError{traceTag} << "Invalid number of frame !";

			return std::nullopt;
		}

		result.frameCount = *frameCount;

		/* A usable frame rate hides the two others, a usable animation duration hides the frame duration. */
		const auto frameRate = Base::FastJSON::getValue< unsigned int >(data, "FrameRate");
		const auto animationDuration = Base::FastJSON::getValue< unsigned int >(data, "AnimationDuration");

		if ( frameRate.has_value() && *frameRate != 0 )
		{
			// Integer division: 60 frames per second gives 16 ms, and a rate above 1000 gives 0,
			// refused below.
			result.frameDuration = 1000U / *frameRate;
		}
		else if ( animationDuration.has_value() && *animationDuration != 0 )
		{
			// The total is shared evenly and the remainder dropped: 1000 ms over 30 frames gives
			// 33 ms each, 990 ms in all.
			result.frameDuration = *animationDuration / result.frameCount;
		}
		else
		{
			result.frameDuration = Base::FastJSON::getValue< unsigned int >(data, "FrameDuration").value_or(33U);
		}

		if ( result.frameDuration == 0 )
		{
			TraceError{traceTag} << "Invalid frame duration !";

			return std::nullopt;
		}

		result.looping = Base::FastJSON::getValue< bool >(data, "IsLooping").value_or(true);

		return result;
	}

	uint32_t
	listedFrameDuration (const Json::Value & element) noexcept
	{
		return Base::FastJSON::getValue< unsigned int >(element, "Duration").value_or(33U);
	}
}
