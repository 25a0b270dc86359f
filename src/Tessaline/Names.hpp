#pragma once

#include <cstdint>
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

	/**
	 * @brief The model matrix of the matrices push-constant block, whichever form it takes there (a whole matrix, or the
	 * three affine rows that keep the block with the view matrix within 128 bytes): a call of the engine function that
	 * the block's declaration adds beside it.
	 */
	inline constexpr auto PushedModelMatrix{"ovPushedModelMatrix()"};

	/** @brief "pcOverlay." followed by the name: a member of the overlay push-constant block. */
	[[nodiscard]]
	inline std::string
	OverlayPC (const char * name)
	{
		return std::string{"pcOverlay."} + name;
	}

	/** @brief "pcPostProcessing." followed by the name: a member of the post-processing program's push-constant block. */
	[[nodiscard]]
	inline std::string
	PostProcessingPC (const char * name)
	{
		return std::string{"pcPostProcessing."} + name;
	}

	/** @brief "ubView." followed by the name, or "ubView.instance[gl_ViewIndex]." when indexed (multiview: one entry per view). */
	[[nodiscard]]
	inline std::string
	ViewUB (const char * name, bool indexed)
	{
		return std::string{indexed ? "ubView.instance[gl_ViewIndex]." : "ubView."} + name;
	}

	/**
	 * @brief The GLSL index, unsigned, of the view's image-based-lighting cubemap of that slot in the bindless cube array
	 * (0 environment, 1 irradiance, 2 prefiltered): "(ubView.iblSlotBase + <slot>u)".
	 */
	[[nodiscard]]
	inline std::string
	ViewIBLCubeIndex (uint32_t slot)
	{
		return "(ubView.iblSlotBase + " + std::to_string(slot) + "u)";
	}

	/** @brief "ubMaterial." followed by the name. */
	[[nodiscard]]
	inline std::string
	MaterialUB (const char * name)
	{
		return std::string{"ubMaterial."} + name;
	}
}
