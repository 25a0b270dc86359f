#pragma once

#include <cstdint>

namespace Ovl::Audio
{
	/** @brief How a source plays what it is given: once, or looping until it is stopped. */
	enum class PlayMode : uint8_t
	{
		Once = 0,
		Loop = 1
	};

	/** @brief How a source's gain falls with its distance to the listener; value n is OpenAL's AL_INVERSE_DISTANCE + n. */
	enum class DistanceModel : uint8_t
	{
		Inverse = 0,
		InverseClamped = 1,
		Linear = 2,
		LinearClamped = 3,
		Exponent = 4,
		ExponentClamped = 5
	};

	/** @brief The enumerator name of a distance model; an empty text for a value above 5. */
	[[nodiscard]]
	constexpr const char *
	to_cstring (DistanceModel model) noexcept
	{
		switch ( model )
		{
			case DistanceModel::Inverse : return "Inverse";
			case DistanceModel::InverseClamped : return "InverseClamped";
			case DistanceModel::Linear : return "Linear";
			case DistanceModel::LinearClamped : return "LinearClamped";
			case DistanceModel::Exponent : return "Exponent";
			case DistanceModel::ExponentClamped : return "ExponentClamped";
		}

		return "";
	}
}
