/*
 * Writes five GLSL functions that map view directions to the cells of a square atlas and back. The
 * atlas lookup calls the cell direction and the cell frame, and the cell direction calls the
 * decoder.
 */
#include "ImposterGLSL.hpp"

#include "AbstractShader.hpp"

namespace Ovl::Tessaline::ImposterGLSL
{
	bool
	declareFunctions (AbstractShader & stage)
	{
		// Directions below the horizon are flattened onto it. (0, 1, 0) encodes to (0.5, 0.5) and
		// (1, 0, 0) to the corner (1, 1).
		Declaration::Function encode{"imposterHemiEncode", "vec2"};
		encode.addInParameter("vec3", "direction");
		Code{encode, Location::Main, 0} <<
			"\tvec3 upper = vec3(direction.x, max(direction.y, 0.0), direction.z);\n"
			"\tupper /= max(abs(upper.x) + abs(upper.y) + abs(upper.z), 1.0e-12);\n\n"
			"\treturn vec2(upper.x + upper.z, upper.x - upper.z) * 0.5 + 0.5;";

		Declaration::Function decode{"imposterHemiDecode", "vec3"};
		decode.addInParameter("vec2", "coordinates");
		Code{decode, Location::Main, 0} <<
			"\tconst vec2 square = coordinates * 2.0 - 1.0;\n"
			"\tconst vec2 diamond = vec2(square.x + square.y, square.x - square.y) * 0.5;\n\n"
			"\treturn normalize(vec3(diamond.x, 1.0 - abs(diamond.x) - abs(diamond.y), diamond.y));";

		// Near the vertical axis the cross product with Y would vanish, so Z becomes the
		// reference.
		Declaration::Function frame{"imposterCellFrame", "mat3"};
		frame.addInParameter("vec3", "direction");
		Code{frame, Location::Main, 0} <<
			"\tconst vec3 back = normalize(direction);\n"
			"\tconst vec3 reference = abs(back.y) < 0.999 ? vec3(0.0, 1.0, 0.0) : vec3(0.0, 0.0, 1.0);\n"
			"\tconst vec3 right = normalize(cross(reference, back));\n\n"
			"\treturn mat3(right, cross(back, right), back);";

		// Cells span the whole range: in a grid of 8, cell (7, 7) gives (1, 1), hence (1, 0, 0).
		Declaration::Function direction{"imposterCellDirection", "vec3"};
		direction.addInParameter("vec2", "cell");
		direction.addInParameter("float", "gridSize");
		Code{direction, Location::Main, 0} <<
			"\treturn imposterHemiDecode(cell / max(gridSize - 1.0, 1.0));";

		// The clamp keeps a lookup inside its cell. A zero offset in cell (2, 3) of 8 gives
		// (0.3125, 0.4375).
		Declaration::Function atlas{"imposterAtlasCoordinates", "vec2"};
		atlas.addInParameter("vec2", "cell");
		atlas.addInParameter("vec3", "offset");
		atlas.addInParameter("float", "radius");
		atlas.addInParameter("float", "gridSize");
		Code{atlas, Location::Main, 0} <<
			"\tconst mat3 cellFrame = imposterCellFrame(imposterCellDirection(cell, gridSize));\n"
			"\tconst vec2 local = vec2(dot(offset, cellFrame[0]), dot(offset, cellFrame[1])) / max(2.0 * radius, 1.0e-12) + 0.5;\n\n"
			"\treturn (cell + clamp(local, 0.0, 1.0)) / max(gridSize, 1.0);";

		// Each helper is declared after those it calls, as GLSL requires.
		return stage.declare(encode) && stage.declare(decode) && stage.declare(frame) && stage.declare(direction) && stage.declare(atlas);
	}
}
