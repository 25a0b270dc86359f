#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Ovl::Scenes
{
	/** @brief One boundary plane of the scene's debug display: its entity's name, its outward unit normal and its colour (RGBA). */
	struct BoundaryPlane
	{
		const char * name;
		std::array< float, 3 > normal;
		std::array< float, 4 > color;
	};

	/** @brief The six boundary planes, one per face of the scene's cube, in the order they are built. */
	inline constexpr std::array< BoundaryPlane, 6 > BoundaryPlanes{{
		{"+BoundaryPlane0", {1.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F, 1.0F}},
		{"+BoundaryPlane1", {0.0F, 1.0F, 0.0F}, {0.0F, 1.0F, 0.0F, 1.0F}},
		{"+BoundaryPlane2", {0.0F, 0.0F, 1.0F}, {0.0F, 0.0F, 1.0F, 1.0F}},
		{"+BoundaryPlane3", {-1.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 1.0F, 1.0F}},
		{"+BoundaryPlane4", {0.0F, -1.0F, 0.0F}, {1.0F, 0.0F, 1.0F, 1.0F}},
		{"+BoundaryPlane5", {0.0F, 0.0F, -1.0F}, {1.0F, 1.0F, 0.0F, 1.0F}}
	}};

	/** @brief The static entity (and its Visual) of the ground-zero grid. */
	inline constexpr auto GroundZeroPlaneName{"+GroundZeroPlane"};

	/** @brief The material every debug plane shares. */
	inline constexpr auto DebugSceneMaterialName{"+DebugSceneMaterial"};

	/** @brief The most divisions a debug plane gets, whatever the boundary (the vertex grid's own limit). */
	inline constexpr uint32_t MaximumDebugPlaneDivisions{4096};

	/**
	 * @brief The divisions of a debug plane for a scene boundary: one per 100 units, truncated, at least 1 (a small scene
	 * still shows its grid) and at most MaximumDebugPlaneDivisions. A boundary that is not a positive number gives 1.
	 */
	[[nodiscard]]
	uint32_t debugPlaneDivisions (float boundary) noexcept;

	/**
	 * @brief The name of a plane's mesh and geometry for a boundary: the plane's name and the edge length, e.g.
	 * "+GroundZeroPlane(2000)", so that scenes of other sizes get grids of their own.
	 */
	[[nodiscard]]
	std::string debugPlaneMeshName (const char * planeName, float boundary);
}
