#pragma once

#include <ostream>
#include <string>

#include "Base/PixelFactory/Color.hpp"

namespace Ovl::Scenes
{
	/**
	 * @brief The scene's fog or atmosphere: an exponential height medium of an extinction at a base height, read by the
	 * fog and scattering effects.
	 * @note A plain value.
	 */
	struct ParticipatingMedium
	{
		/** @brief The scattering albedo (chromaticity), RGBA. */
		Base::PixelFactory::Color< float > scatteringAlbedo{1.0F, 1.0F, 1.0F, 1.0F};
		/** @brief The extinction at the base height, 1/m. */
		float density{0.0F};
		/** @brief The height falloff, 1/m, stored positive (the shaders negate it). */
		float heightFalloff{0.0F};
		/** @brief m. */
		float baseHeight{0.0F};
		/** @brief m. */
		float maxDistance{0.0F};
		/** @brief The Henyey-Greenstein g. */
		float phaseAnisotropy{0.0F};
		/** @brief Nits; negative: derived from the main directional light. */
		float luminance{-1.0F};
		bool enabled{false};

		/** @brief A thin, bluish air over a long reach. */
		[[nodiscard]]
		static ParticipatingMedium ClearAir () noexcept;

		/** @brief A dense, grey fog hugging the ground. */
		[[nodiscard]]
		static ParticipatingMedium Fog () noexcept;

		/** @brief Whether the medium does anything: enabled with a positive density. */
		[[nodiscard]]
		bool isActive () const noexcept { return enabled && density > 0.0F; }
	};

	/** @brief The medium's fields, one a line, under "Participating medium :". */
	std::ostream & operator<< (std::ostream & out, const ParticipatingMedium & medium);

	/** @brief The text of operator<<. */
	[[nodiscard]]
	std::string to_string (const ParticipatingMedium & medium);
}
