#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

/* The two lookup tables of linearly transformed cosines (LTC) for GGX that the line lights read, as IEEE half floats,
 * four per texel, 64 rows of 64 texels one after the other. Texel (column i, row j) answers roughness i / 63 and
 * sqrt(1 - N.V) = j / 63; shaders read it at u = roughness × 63/64 + 0.5/64, v = sqrt(1 - N.V) × 63/64 + 0.5/64.
 * Made by tools/GenerateLTCTables.cpp. */
namespace Ovl::Graphics::LTC
{
	/** @brief Texels per row and rows per table. */
	inline constexpr size_t TableSize{64};
	inline constexpr size_t TableTexels{TableSize * TableSize};
	/** @brief The bytes of one table. */
	inline constexpr size_t TableBytes{TableTexels * 4 * sizeof(uint16_t)};

	/**
	 * @brief The inverse transformation of each texel, divided by its middle element, as (a, b, c, d): the matrix with
	 * columns (a, 0, b), (0, 1, 0), (c, 0, d).
	 */
	extern const std::array< uint16_t, TableTexels * 4 > MatrixTable;

	/**
	 * @brief Per texel (x, y, 0, w): the specular colour is integral × (F0 × x + (1 - F0) × y); w, indexed by the cosine
	 * of a sphere's elevation (2 × column / 63 - 1) and its form-factor length (row / 63), scales a sphere's form factor
	 * for its clipping by the horizon (not read by the line lights).
	 */
	extern const std::array< uint16_t, TableTexels * 4 > AmplitudeTable;
}
