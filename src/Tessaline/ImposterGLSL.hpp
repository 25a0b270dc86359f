#pragma once

namespace Ovl::Tessaline
{
	class AbstractShader;

	/**
	 * @brief The GLSL helpers of octahedral imposters: a hemisphere of view directions laid out as a square grid of
	 * atlas cells (direction (0, 1, 0) at the centre of the grid).
	 */
	namespace ImposterGLSL
	{
		/**
		 * @brief Declares imposterHemiEncode (vec3 direction to vec2 grid coordinates in [0, 1]), imposterHemiDecode,
		 * imposterCellFrame (mat3 of right, up and back axes facing a direction), imposterCellDirection (the view
		 * direction of a cell) and imposterAtlasCoordinates (atlas coordinates of an object-space offset in a cell).
		 * @return false when a declaration is refused.
		 */
		bool declareFunctions (AbstractShader & stage);
	}
}
