#pragma once

#include <cstdint>
#include <optional>

#include "Shape.hpp"

namespace Ovl::Base::VertexFactory
{
	/** @brief Settings of simplifyShape(). */
	struct ShapeSimplifierOptions
	{
		/** @brief Fraction of each group's indices to keep; valid when finite, above 0 and at most 1. */
		float targetRatio{0.5F};
		/** @brief Target error of the regular pass, relative to the mesh extent; valid when finite and not negative. */
		float targetError{0.01F};
		/** @brief Fall back to the sloppy pass when the regular one stays above twice the target. */
		bool allowSloppy{false};
	};

	/**
	 * @brief Makes a reduced copy of a shape for a level of detail, group by group, so that no group merges
	 * into another or vanishes.
	 * @note The result keeps every used vertex's position, normal, texture coordinates (both sets), skinning
	 * influences and weights; tangents are (1, 0, 0) with handedness 1, triangle normals are computed, there
	 * are no colours and no edges. Messages go to the tag "ShapeSimplifier". Any thread; the input is only read.
	 * @return Empty for an empty input or invalid options (silently), for a group outside the triangle list
	 * or a triangle naming a missing vertex (Error), and when a group would vanish (Warning).
	 */
	[[nodiscard]]
	std::optional< Shape< float, uint32_t > > simplifyShape (const Shape< float, uint32_t > & shape, const ShapeSimplifierOptions & options);
}
