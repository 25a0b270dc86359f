#pragma once

#include <string>

/* GLSL access to the members of the blocks the generators declare. */

namespace Ovl::Tessaline
{
	/** @brief "pcMatrices." followed by the name: a member of the matrices push-constant block. */
	[[nodiscard]]
	inline std::string
	MatrixPC (const char * name)
	{
		return std::string{"pcMatrices."} + name;
	}

	/** @brief "pcOverlay." followed by the name: a member of the overlay push-constant block. */
	[[nodiscard]]
	inline std::string
	OverlayPC (const char * name)
	{
		return std::string{"pcOverlay."} + name;
	}

	/** @brief "ubView." followed by the name, or "ubView.instance[gl_ViewIndex]." when indexed (multiview: one entry per view). */
	[[nodiscard]]
	inline std::string
	ViewUB (const char * name, bool indexed)
	{
		return std::string{indexed ? "ubView.instance[gl_ViewIndex]." : "ubView."} + name;
	}

	/** @brief "ubMaterial." followed by the name. */
	[[nodiscard]]
	inline std::string
	MaterialUB (const char * name)
	{
		return std::string{"ubMaterial."} + name;
	}
}
