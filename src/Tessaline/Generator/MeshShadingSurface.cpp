/*
 * Writes GLSL text that lets a task stage and a mesh stage tessellate one surface, either flat or
 * a heightfield. For its tile, the task code derives a height range, then a camera distance, then
 * a power-of-two subdivision, and passes the result on in the payload msSurface. The mesh code
 * rebuilds vertex positions from that payload and the workgroup index alone, so the numbering in
 * the vertex text and in the primitive text must agree. generateMeshShadingSurface() assembles
 * both stages; its culling expression comes from declareMeshSurfaceCullingMatrix(), which has to
 * run first.
 */
#include "MeshShadingSurface.hpp"

#include <set>

#include "Abstract.hpp"
#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/Material/Interface.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Tessaline/Declaration/Function.hpp"
#include "Tessaline/MeshShader.hpp"
#include "Tessaline/Names.hpp"
#include "Tessaline/Program.hpp"
#include "Tessaline/TaskShader.hpp"

namespace Ovl::Tessaline::Generator
{
	using namespace Declaration;

	namespace
	{
		/* The inputs of the generated code: the grid (origin, tile size, texture coordinates per metre), the view
		 * (camera position, instance index bits), the material's parallax hand-over range and relief height. */
		const std::string Grid{MatrixPC("meshSurfaceGrid")};
		// The xyz part is the camera position. The w part holds the raw bits of an unsigned
		// integer, so it must not be used as a float value.
		const std::string View{MatrixPC("meshSurfaceView")};
		// x is the distance where geometry starts to give way to parallax, y the distance where no
		// relief is left as geometry.
		const std::string Handover{MaterialUB("parallaxHandover")};
		// The height is in texture units: divided by the texture coordinates per metre (Grid.w) it
		// becomes metres. For example 0.05 / 0.5 gives 0.1 m.
		const std::string HeightScale{MaterialUB("heightScale")};

		/** @brief The task payload, shared with every mesh workgroup the task launches. */
		const std::string &
		payloadDeclaration ()
		{
			// Both stages receive this same string, because the payload layout written by the task
			// stage must match the one the mesh stage reads. A new field goes here and is filled
			// in writeTaskBody().
			static const std::string payload{
				"struct MeshSurfaceTile\n"
				"{\n"
				"\tvec2 origin;\n"
				"\tfloat quadSize;\n"
				"\tfloat skirtDepth;\n"
				"\tuint meshletsPerSide;\n"
				"\tuint quadsPerMeshlet;\n"
				"\tuint skirtEdges;\n"
				"};\n"
				"taskPayloadSharedEXT MeshSurfaceTile msSurface;"};

			return payload;
		}

		/* The task stage's tile functions. */

		Function
		tileHeightRangeFunction (bool heightfield)
		{
			// Returns the lowest height in x and the highest in y. The distance function and the
			// culling box rely on that order.
			Function function{"msTileHeightRange", "vec2"};
			function.addInParameter("vec2", "origin");

			if ( heightfield )
			{
				// The heights at the tile's four corners give the range. hfHeight() must already
				// be declared in the task stage, or this body has nothing to call.
				Code{function, Location::Main} << "const float h00 = hfHeight(origin, 0);" << Line::End
					<< "const float h10 = hfHeight(origin + vec2(" << Grid << ".z, 0.0), 0);" << Line::End
					<< "const float h01 = hfHeight(origin + vec2(0.0, " << Grid << ".z), 0);" << Line::End
					<< "const float h11 = hfHeight(origin + vec2(" << Grid << ".z, " << Grid << ".z), 0);" << Line::End
					<< "return vec2(min(min(h00, h10), min(h01, h11)), max(max(h00, h10), max(h01, h11)));";
			}
			else
			{
				// The flat grid lies at height zero, so its range is a single value.
				Code{function, Location::Main} << "return vec2(0.0);";
			}

			return function;
		}

		// Measures from the camera to the nearest point of the tile's box, not to its centre. With
		// a 4 m tile at (0, 0), heights 0 to 1 and the camera at (6, 3, 2), the nearest point is
		// (4, 1, 2) and the distance about 2.83. A camera within the box gets 0.
		Function
		tileDistanceFunction ()
		{
			Function function{"msTileDistance", "float"};
			function.addInParameter("vec2", "origin");
			function.addInParameter("vec2", "range");

			Code{function, Location::Main} << "const vec2 nearest = clamp(" << View << ".xz, origin, origin + vec2(" << Grid << ".z));" << Line::End
				<< "return length(vec3(nearest.x, clamp(" << View << ".y, range.x, range.y), nearest.y) - " << View << ".xyz);";

			return function;
		}

		// The share is 1 up to the start of the hand-over, 0 from its end on, and smooth between.
		// With a range of 10 to 30, a tile at 20 m keeps 0.5.
		Function
		geometryShareFunction ()
		{
			Function function{"msGeometryShare", "float"};
			function.addInParameter("float", "tileDistance");

			/* An empty or reversed hand-over range keeps all the relief as geometry. */
			Code{function, Location::Main} << "return " << Handover << ".y > " << Handover << ".x ? 1.0 - smoothstep(" << Handover << ".x, " << Handover << ".y, tileDistance) : 1.0;";

			return function;
		}

		// Gives the quads per tile side as a power of two from 1 to 128, aiming at quads whose
		// size is 0.004 of the distance. A 4 m tile at 50 m wants 0.2 m quads: 4 / 0.2 = 20,
		// rounded up to 32.
		Function
		tileSubdivisionFunction ()
		{
			Function function{"msTileSubdivision", "uint"};
			function.addInParameter("float", "tileDistance");

			// A tile without relief left as geometry needs one quad only. The 0.05 floor keeps the
			// divisor above zero when the camera touches the tile. Rounding to powers of two makes
			// the later split into meshlets exact.
			Code{function, Location::Main} << "if ( msGeometryShare(tileDistance) <= 0.0 )" << Line::End
				<< "{" << Line::End
				<< "\treturn 1u;" << Line::End
				<< "}" << Line::End
				<< Line::End
				<< "const float targetQuad = max(tileDistance, 0.05) * 0.004;" << Line::End
				<< Line::End
				<< "return uint(clamp(exp2(ceil(log2(" << Grid << ".z / targetQuad))), 1.0, 128.0));";

			return function;
		}

		// Runs the same chain of functions on the neighbour's origin that the neighbour's task
		// runs on its own, so a tile can predict the level next door without any exchange between
		// workgroups. A change to the subdivision rule must stay within this chain, or skirts
		// would no longer match the real neighbours.
		Function
		neighbourSubdivisionFunction ()
		{
			Function function{"msNeighbourSubdivision", "uint"};
			function.addInParameter("vec2", "origin");

			Code{function, Location::Main} << "return msTileSubdivision(msTileDistance(origin, msTileHeightRange(origin)));";

			return function;
		}

		/** @brief The task stage's decision for its tile: the culling test, the subdivision, the skirts, the payload and the launch. */
		void
		writeTaskBody (TaskShader & taskStage, const std::string & cullingMatrix)
		{
			Code code{taskStage, Location::Main};
			// One task workgroup handles one tile, and its x and y indices step along world x and
			// z. The culled flag starts false, so without a culling matrix the tile is launched.
			code << "const vec2 tileOrigin = " << Grid << ".xy + vec2(gl_WorkGroupID.xy) * " << Grid << ".z;" << Line::End
				<< "const vec2 tileRange = msTileHeightRange(tileOrigin);" << Line::End
				<< "const float tileBottom = tileRange.x;" << Line::End
				<< "const float tileTop = tileRange.y;" << Line::End
				<< "bool tileCulled = false;" << Line::End;

			// Each corner gets a five-bit mask of the planes it lies outside: left, right, the two
			// vertical sides, and w at or below zero. ANDing the masks leaves a bit only if all
			// eight corners share that plane. Masks 1 and 5 leave 1, while 1 and 2 leave 0 and
			// keep the tile. A tile that straddles the view thus survives even if no corner is
			// inside.
			if ( !cullingMatrix.empty() )
			{
				/* The tile's box, from its top down to the deepest relief: culled when all corners are outside one plane. */
				code << Line::End
					<< "{" << Line::End
					<< "\tconst mat4 cullMatrix = " << cullingMatrix << ";" << Line::End
					<< "\tconst float tileDepth = " << HeightScale << " / " << Grid << ".w;" << Line::End
					<< "\tuint outside = 0x1Fu;" << Line::End
					<< Line::End
					<< "\tfor ( uint corner = 0u; corner < 8u; corner++ )" << Line::End
					<< "\t{" << Line::End
					<< "\t\tconst vec3 p = vec3(tileOrigin.x + ((corner & 1u) != 0u ? " << Grid << ".z : 0.0), (corner & 4u) != 0u ? tileBottom - tileDepth : tileTop, tileOrigin.y + ((corner & 2u) != 0u ? " << Grid << ".z : 0.0));" << Line::End
					<< "\t\tconst vec4 c = cullMatrix * vec4(p, 1.0);" << Line::End
					<< "\t\tuint planes = 0u;" << Line::End
					<< Line::End
					<< "\t\tplanes |= c.x < -c.w ? 1u : 0u;" << Line::End
					<< "\t\tplanes |= c.x > c.w ? 2u : 0u;" << Line::End
					<< "\t\tplanes |= c.y < -c.w ? 4u : 0u;" << Line::End
					<< "\t\tplanes |= c.y > c.w ? 8u : 0u;" << Line::End
					<< "\t\tplanes |= c.w <= 0.0 ? 16u : 0u;" << Line::End
					<< "\t\toutside &= planes;" << Line::End
					<< "\t}" << Line::End
					<< Line::End
					<< "\ttileCulled = outside != 0u;" << Line::End
					<< "}" << Line::End;
			}

			// The split caps a meshlet at eight quads per side: a subdivision of 32 gives 4
			// meshlets per side and 16 workgroups, and a subdivision of 4 gives one meshlet of 4
			// quads. Only invocation 0 writes the shared payload, and the barrier orders those
			// writes before the launch. The values the launch needs are computed outside that
			// branch, so every invocation has them. A culled tile launches zero workgroups and
			// skips the neighbour tests.
			code << Line::End
				<< "const float tileDistance = msTileDistance(tileOrigin, tileRange);" << Line::End
				<< "const float geometryShare = msGeometryShare(tileDistance);" << Line::End
				<< "const uint subdivision = msTileSubdivision(tileDistance);" << Line::End
				<< "const uint quadsPerMeshlet = min(subdivision, " << MeshSurfaceMaxQuadsPerMeshlet << "u);" << Line::End
				<< "const uint meshletsPerSide = subdivision / quadsPerMeshlet;" << Line::End
				<< Line::End
				<< "if ( gl_LocalInvocationIndex == 0u )" << Line::End
				<< "{" << Line::End
				<< "\t/* Skirts only toward a COARSER neighbour (W, E, N, S bits, as msEdges()). */" << Line::End
				<< "\tuint skirtEdges = 0u;" << Line::End
				<< Line::End
				<< "\tif ( !tileCulled && geometryShare > 0.0 && subdivision > 1u )" << Line::End
				<< "\t{" << Line::End
				<< "\t\tskirtEdges |= msNeighbourSubdivision(tileOrigin - vec2(" << Grid << ".z, 0.0)) < subdivision ? 1u : 0u;" << Line::End
				<< "\t\tskirtEdges |= msNeighbourSubdivision(tileOrigin + vec2(" << Grid << ".z, 0.0)) < subdivision ? 2u : 0u;" << Line::End
				<< "\t\tskirtEdges |= msNeighbourSubdivision(tileOrigin - vec2(0.0, " << Grid << ".z)) < subdivision ? 4u : 0u;" << Line::End
				<< "\t\tskirtEdges |= msNeighbourSubdivision(tileOrigin + vec2(0.0, " << Grid << ".z)) < subdivision ? 8u : 0u;" << Line::End
				<< "\t}" << Line::End
				<< Line::End
				<< "\tmsSurface.origin = tileOrigin;" << Line::End
				<< "\tmsSurface.quadSize = " << Grid << ".z / float(subdivision);" << Line::End
				<< "\t/* The deepest relief at this tile, in metres: the skirts go down to it (none when the tile is flat). */" << Line::End
				<< "\tmsSurface.skirtDepth = geometryShare > 0.0 ? " << HeightScale << " / " << Grid << ".w * geometryShare : 0.0;" << Line::End
				<< "\tmsSurface.meshletsPerSide = meshletsPerSide;" << Line::End
				<< "\tmsSurface.quadsPerMeshlet = quadsPerMeshlet;" << Line::End
				<< "\tmsSurface.skirtEdges = skirtEdges;" << Line::End
				<< "}" << Line::End
				<< Line::End
				<< "barrier();" << Line::End
				<< "EmitMeshTasksEXT(tileCulled ? 0u : meshletsPerSide * meshletsPerSide, 1u, 1u);";
		}

		/* The mesh stage's lattice functions. */

		Function
		edgesFunction ()
		{
			// Tells which sides of this meshlet carry a skirt, as bits 1, 2, 4 and 8 for W, E, N
			// and S. The vertex count, the primitive count and both loop bodies use this one mask,
			// so they agree on the number of skirts.
			Function function{"msEdges", "uint"};
			function.addInParameter("uint", "meshletIndex");

			// A meshlet gets a skirt only where it touches the tile border and the task stage
			// asked for one there. With 4 meshlets per side, index 7 is column 3, row 1, so its
			// border mask is 2 (E). A tile of a single meshlet touches all four sides and takes
			// skirtEdges unchanged.
			Code{function, Location::Main} << "if ( msSurface.skirtDepth <= 0.0 )" << Line::End
				<< "{" << Line::End
				<< "\treturn 0u;" << Line::End
				<< "}" << Line::End
				<< Line::End
				<< "const uint mx = meshletIndex % msSurface.meshletsPerSide;" << Line::End
				<< "const uint mz = meshletIndex / msSurface.meshletsPerSide;" << Line::End
				<< "const uint last = msSurface.meshletsPerSide - 1u;" << Line::End
				<< "uint edges = 0u;" << Line::End
				<< Line::End
				<< "edges |= mx == 0u ? 1u : 0u;" << Line::End
				<< "edges |= mx == last ? 2u : 0u;" << Line::End
				<< "edges |= mz == 0u ? 4u : 0u;" << Line::End
				<< "edges |= mz == last ? 8u : 0u;" << Line::End
				<< Line::End
				<< "return edges & msSurface.skirtEdges;";

			return function;
		}

		// Turns a skirt slot into an edge number by finding the n-th set bit. For the mask 10 (E
		// and S), slot 0 gives edge 1 and slot 1 gives edge 3. The final return serves a slot past
		// the last set bit, which the counts based on bitCount do not produce.
		Function
		nthEdgeFunction ()
		{
			Function function{"msNthEdge", "uint"};
			function.addInParameter("uint", "mask");
			function.addInParameter("uint", "n");

			Code{function, Location::Main} << "uint seen = 0u;" << Line::End
				<< Line::End
				<< "for ( uint bit = 0u; bit < 4u; bit++ )" << Line::End
				<< "{" << Line::End
				<< "\tif ( (mask & (1u << bit)) != 0u )" << Line::End
				<< "\t{" << Line::End
				<< "\t\tif ( seen == n )" << Line::End
				<< "\t\t{" << Line::End
				<< "\t\t\treturn bit;" << Line::End
				<< "\t\t}" << Line::End
				<< Line::End
				<< "\t\tseen++;" << Line::End
				<< "\t}" << Line::End
				<< "}" << Line::End
				<< Line::End
				<< "return 0u;";

			return function;
		}

		// Maps step k along an edge, from 0 to q inclusive, to the index of the matching grid
		// vertex. With q = 8 and k = 3 the results are 27 for W, 35 for E, 3 for N and 75 for S.
		Function
		edgeVertexFunction ()
		{
			Function function{"msEdgeVertex", "uint"};
			function.addInParameter("uint", "edge");
			function.addInParameter("uint", "k");
			function.addInParameter("uint", "q");

			Code{function, Location::Main} << "/* W: (0, k), E: (q, k), N: (k, 0), S: (k, q) in the (q + 1)² lattice. */" << Line::End
				<< "switch ( edge )" << Line::End
				<< "{" << Line::End
				<< "\tcase 0u : return k * (q + 1u);" << Line::End
				<< "\tcase 1u : return k * (q + 1u) + q;" << Line::End
				<< "\tcase 2u : return k;" << Line::End
				<< "\tdefault : return q * (q + 1u) + k;" << Line::End
				<< "}";

			return function;
		}

		// Interpolates within the triangle that holds the point, because bilinear filtering would
		// leave the drawn surface inside a cell. With f = (0.75, 0.25), h00 = 0, h10 = 4 and h11 =
		// 8, the result is 3 + 1 = 4. On the diagonal both branches give the same height, so the
		// test may include equality.
		Function
		baseHeightFunction ()
		{
			Function function{"msBaseHeight", "float"};
			function.addInParameter("vec2", "xz");

			/* The heightfield grid is drawn as two triangles per cell, split along its diagonal. */
			Code{function, Location::Main} << "const float cell = hfSurface.grid.x;" << Line::End
				<< "const vec2 lattice = floor(xz / cell);" << Line::End
				<< "const vec2 f = xz / cell - lattice;" << Line::End
				<< "const vec2 corner = lattice * cell;" << Line::End
				<< "const float h00 = hfHeight(corner, 0);" << Line::End
				<< "const float h11 = hfHeight(corner + vec2(cell, cell), 0);" << Line::End
				<< Line::End
				<< "if ( f.x >= f.y )" << Line::End
				<< "{" << Line::End
				<< "\tconst float h10 = hfHeight(corner + vec2(cell, 0.0), 0);" << Line::End
				<< Line::End
				<< "\treturn h00 + f.x * (h10 - h00) + f.y * (h11 - h10);" << Line::End
				<< "}" << Line::End
				<< Line::End
				<< "const float h01 = hfHeight(corner + vec2(0.0, cell), 0);" << Line::End
				<< Line::End
				<< "return h00 + f.y * (h01 - h00) + f.x * (h11 - h01);";

			return function;
		}

		/** @brief The per-vertex code of the mesh stage's vertex loop: lattice or skirt vertex, then its surface. */
		std::string
		vertexSource (bool heightfield, const std::string & displacement)
		{
			// Grid vertices come first, row by row, then q + 1 vertices for each skirt. With q =
			// 8, index 95 is 14 past the 81 grid vertices, which means slot 1, step 5. A skirt
			// vertex takes the lattice position of its border vertex, so it hangs straight below
			// it. primitiveSource() computes its indices from this same layout.
			std::string code{
				"\t\tconst uint q = msSurface.quadsPerMeshlet;\n"
				"\t\tconst uint gridVertices = (q + 1u) * (q + 1u);\n"
				"\t\tconst uint mx = gl_WorkGroupID.x % msSurface.meshletsPerSide;\n"
				"\t\tconst uint mz = gl_WorkGroupID.x / msSurface.meshletsPerSide;\n"
				"\t\tuvec2 lattice;\n"
				"\t\tbool skirt = false;\n"
				"\n"
				"\t\tif ( msVertexIndex < gridVertices )\n"
				"\t\t{\n"
				"\t\t\tlattice = uvec2(msVertexIndex % (q + 1u), msVertexIndex / (q + 1u));\n"
				"\t\t}\n"
				"\t\telse\n"
				"\t\t{\n"
				"\t\t\tconst uint s = msVertexIndex - gridVertices;\n"
				"\t\t\tconst uint edge = msNthEdge(msEdges(gl_WorkGroupID.x), s / (q + 1u));\n"
				"\t\t\tconst uint latticeIndex = msEdgeVertex(edge, s % (q + 1u), q);\n"
				"\n"
				"\t\t\tlattice = uvec2(latticeIndex % (q + 1u), latticeIndex / (q + 1u));\n"
				"\t\t\tskirt = true;\n"
				"\t\t}\n"
				"\n"
				"\t\tconst vec2 msXZ = msSurface.origin + (vec2(mx, mz) * float(q) + vec2(lattice)) * msSurface.quadSize;\n"};

			if ( heightfield )
			{
				// The displacement text reads msUV, msUVStep, msMetresPerUV and msDistance and
				// defines msDepth, so it must sit between them and vaVertex. Surface vertices sink
				// along the base normal, while skirt vertices drop vertically by the full skirt
				// depth. The tangent (y, -x, 0) is perpendicular to the normal by construction,
				// and for an upright normal the frame equals that of the flat branch.
				code +=
					"\t\tconst float msBase = msBaseHeight(msXZ);\n"
					"\t\tconst vec3 msBaseNormal = normalize(hfNormalAt(msXZ, 0));\n"
					"\t\tconst vec2 msUV = msXZ * hfSurface.textureCoordinates.xy + hfSurface.textureCoordinates.zw;\n"
					"\t\tconst float msUVStep = msSurface.quadSize * hfSurface.textureCoordinates.x;\n"
					"\t\tconst float msMetresPerUV = 1.0 / hfSurface.textureCoordinates.x;\n"
					"\t\tconst float msDistance = length(vec3(msXZ.x, msBase, msXZ.y) - " + View + ".xyz);\n" +
					displacement +
					"\t\tconst vec3 hfPosition = vec3(msXZ.x, msBase, msXZ.y);\n"
					"\t\tconst vec3 vaVertex = skirt ? vec3(msXZ.x, msBase - msSurface.skirtDepth, msXZ.y) : hfPosition - msBaseNormal * msDepth;\n"
					"\t\tconst vec3 vaNormal = msBaseNormal;\n"
					"\t\tconst vec3 vaTangent = normalize(vec3(msBaseNormal.y, -msBaseNormal.x, 0.0));\n"
					"\t\tconst vec3 vaBinormal = cross(msBaseNormal, vaTangent);\n";
			}
			else
			{
				// The texture coordinates start at the origin of the whole grid, not of the tile,
				// so the relief continues across tile borders. The displacement text has the same
				// place and the same inputs as in the heightfield branch, but here the depth is
				// subtracted straight from y.
				code +=
					"\t\t/* The flat grid's own UV and frame (VertexGridResource): u along +X, v along +Z, T = +X, N = +Y, B = N × T = −Z. */\n"
					"\t\tconst vec2 msUV = (msXZ - " + Grid + ".xy) * " + Grid + ".w;\n"
					"\t\tconst float msUVStep = msSurface.quadSize * " + Grid + ".w;\n"
					"\t\tconst float msMetresPerUV = 1.0 / " + Grid + ".w;\n"
					"\t\tconst float msDistance = length(vec3(msXZ.x, 0.0, msXZ.y) - " + View + ".xyz);\n" +
					displacement +
					"\t\tconst vec3 vaVertex = vec3(msXZ.x, skirt ? -msSurface.skirtDepth : -msDepth, msXZ.y);\n"
					"\t\tconst vec3 vaNormal = vec3(0.0, 1.0, 0.0);\n"
					"\t\tconst vec3 vaTangent = vec3(1.0, 0.0, 0.0);\n"
					"\t\tconst vec3 vaBinormal = vec3(0.0, 0.0, -1.0);\n";
			}

			// The fragment stage gets the same coordinate that the displacement was evaluated
			// with, which keeps texture and relief aligned.
			return code + "\t\tconst vec2 va2DTexCoord0 = msUV;\n";
		}

		/** @brief The per-primitive code of the mesh stage's primitive loop: two triangles per quad, then the skirts. */
		std::string
		primitiveSource (bool heightfield)
		{
			/* The heightfield's diagonal runs from TL to BR, as in msBaseHeight(); the flat grid's from TR to BL. */
			const std::string quadTriangles = heightfield ?
				"(msPrimitiveIndex % 2u) == 0u ? uvec3(TL, BL, BL + 1u) : uvec3(TL, BL + 1u, TL + 1u)" :
				"(msPrimitiveIndex % 2u) == 0u ? uvec3(TL, BL, TL + 1u) : uvec3(TL + 1u, BL, BL + 1u)";

			// With q = 8 the first 128 triangles fill the grid: triangle 21 belongs to quad 10,
			// whose TL is 11 and BL 20. The rest are skirts, with 4 triangles per segment and 32
			// per slot. Triangle 170 is 42 past the grid, so slot 1, segment 2, corner 2, and its
			// bottom0 is 81 + 9 + 2 = 92, the index vertexSource() gives that skirt vertex.
			return
				"\t\tconst uint q = msSurface.quadsPerMeshlet;\n"
				"\t\tconst uint gridPrimitives = 2u * q * q;\n"
				"\n"
				"\t\tif ( msPrimitiveIndex < gridPrimitives )\n"
				"\t\t{\n"
				"\t\t\tconst uint quad = msPrimitiveIndex / 2u;\n"
				"\t\t\tconst uint TL = (quad / q) * (q + 1u) + quad % q;\n"
				"\t\t\tconst uint BL = TL + q + 1u;\n"
				"\n"
				"\t\t\tgl_PrimitiveTriangleIndicesEXT[msPrimitiveIndex] = " + quadTriangles + ";\n"
				"\t\t}\n"
				"\t\telse\n"
				"\t\t{\n"
				"\t\t\t/* Skirts: per edge segment, two triangles in each winding (visible from both sides of the crack). */\n"
				"\t\t\tconst uint s = msPrimitiveIndex - gridPrimitives;\n"
				"\t\t\tconst uint slot = s / (4u * q);\n"
				"\t\t\tconst uint k = (s % (4u * q)) / 4u;\n"
				"\t\t\tconst uint corner = s % 4u;\n"
				"\t\t\tconst uint edge = msNthEdge(msEdges(gl_WorkGroupID.x), slot);\n"
				"\t\t\tconst uint top0 = msEdgeVertex(edge, k, q);\n"
				"\t\t\tconst uint top1 = msEdgeVertex(edge, k + 1u, q);\n"
				"\t\t\tconst uint bottom0 = (q + 1u) * (q + 1u) + slot * (q + 1u) + k;\n"
				"\t\t\tconst uint bottom1 = bottom0 + 1u;\n"
				"\t\t\tconst uvec3 skirtTriangles[4] = uvec3[4](uvec3(top0, bottom0, top1), uvec3(top1, bottom0, bottom1), uvec3(top0, top1, bottom0), uvec3(top1, bottom1, bottom0));\n"
				"\n"
				"\t\t\tgl_PrimitiveTriangleIndicesEXT[msPrimitiveIndex] = skirtTriangles[corner];\n"
				"\t\t}";
		}
	}

	const std::string &
	meshSurfaceInstanceIndexExpression ()
	{
		// The function reinterprets the bits of w; a numeric conversion would yield a different
		// index.
		static const std::string expression{"floatBitsToUint(" + View + ".w)"};

		return expression;
	}

	bool
	declareMeshSurfaceCullingMatrix (const Abstract & generator, TaskShader & taskStage, std::string & expression)
	{
		// Clearing first means that an early return leaves an empty expression, which
		// writeTaskBody() takes as no culling.
		expression.clear();

		const auto target = generator.renderTarget();

		/* Every face or cascade sees other tiles: none is culled. */
		if ( target != nullptr && (target->isCubemap() || target->isCascadedShadowMap()) )
		{
			return true;
		}

		const auto & program = generator.shaderProgram();
		const auto * meshStage = program != nullptr ? program->perVertexStage() : nullptr;
		// The matrices are chosen by the features of the mesh stage, so that tiles are tested with
		// the transform their vertices use. Those features must be enabled before this call;
		// without a mesh stage each feature counts as off and the pushed combined matrix is used.
		const auto feature = [meshStage] (VertexFeature wanted) {
			return meshStage != nullptr && meshStage->isFeatureEnabled(wanted);
		};

		std::string instanceMatrix;

		if ( feature(VertexFeature::InstanceTransforms) )
		{
			if ( !generator.declareInstanceTransformsBlock(taskStage) )
			{
				return false;
			}

			// The factor 2 is the stride, as each instance takes two entries: instance 3 reads
			// element 6.
			instanceMatrix = "ubInstanceTransforms.instanceMatrices[" + meshSurfaceInstanceIndexExpression() + " * 2]";
		}

		if ( feature(VertexFeature::AdvancedMatrices) )
		{
			if ( !generator.declareViewUniformBlock(taskStage, 0) )
			{
				return false;
			}

			// With advanced matrices the product is built from its parts, projection first, and
			// the instance matrix replaces the pushed model matrix when there is one.
			expression = ViewUB("projectionMatrix", false) + " * " + MatrixPC("viewMatrix") + " * " + (instanceMatrix.empty() ? std::string{PushedModelMatrix} : instanceMatrix);

			return true;
		}

		// The pushed combined matrix already contains a model transform, so instances start from
		// the view-projection matrix instead.
		expression = instanceMatrix.empty() ? MatrixPC("modelViewProjectionMatrix") : MatrixPC("viewProjectionMatrix") + " * " + instanceMatrix;

		return true;
	}

	bool
	generateMeshShadingSurface (Abstract & generator, const Graphics::Material::Interface & material, TaskShader & taskStage, MeshShader & meshStage, const std::string & cullingMatrix)
	{
		// A missing level zero geometry is treated as a flat grid. This one flag picks the height,
		// vertex and triangle variants together, which must not be mixed.
		const auto * geometry = generator.levelZeroGeometry();
		const bool heightfield = geometry != nullptr && geometry->isFlagEnabled(Graphics::Geometry::EnableHeightfieldSurface);

		taskStage.setPayloadDeclaration(payloadDeclaration());
		meshStage.setPayloadDeclaration(payloadDeclaration());

		// The task code reads the hand-over range and the relief height from the material block,
		// so the block is needed in this stage too.
		if ( !generator.declareMaterialUniformBlock(material, taskStage, 0) )
		{
			return false;
		}

		// The order follows the calls: msTileSubdivision uses msGeometryShare, and
		// msNeighbourSubdivision uses three of the functions before it. GLSL needs a function
		// declared before its use.
		for ( const auto & function : {tileHeightRangeFunction(heightfield), tileDistanceFunction(), geometryShareFunction(), tileSubdivisionFunction(), neighbourSubdivisionFunction()} )
		{
			if ( !taskStage.declare(function) )
			{
				return false;
			}
		}

		writeTaskBody(taskStage, cullingMatrix);

		/* The material's relief below the base surface, in metres, at this vertex ("msDepth"). */
		std::string displacement;

		if ( !material.generateSurfaceDisplacementCode(generator, meshStage, "msUV", "msUVStep", "msMetresPerUV", "msDistance", "msDepth", displacement) )
		{
			// A material without displacement code still needs msDepth, since the vertex code
			// reads it; zero leaves the base surface unchanged.
			displacement = "const float msDepth = 0.0;";
		}

		// The emptiness test must come first, because back() on an empty string is undefined. The
		// newline keeps the next pasted statement on its own line.
		if ( !displacement.empty() && displacement.back() != '\n' )
		{
			displacement += '\n';
		}

		displacement.insert(0, "\t\t");

		for ( const auto & function : {edgesFunction(), nthEdgeFunction(), edgeVertexFunction()} )
		{
			if ( !meshStage.declare(function) )
			{
				return false;
			}
		}

		// The flat variant has no call to msBaseHeight, and its body names hfSurface, which only
		// the heightfield variant relies on.
		if ( heightfield && !meshStage.declare(baseHeightFunction()) )
		{
			return false;
		}

		const std::string quads{"msSurface.quadsPerMeshlet"};
		const std::string skirtCount{"uint(bitCount(msEdges(gl_WorkGroupID.x)))"};

		// The count must match the layout in vertexSource(): with q = 8 and four skirts it is 81 +
		// 4 * 9 = 117, the declared maximum.
		meshStage.setVertexSource("(" + quads + " + 1u) * (" + quads + " + 1u) + " + skirtCount + " * (" + quads + " + 1u)", vertexSource(heightfield, displacement), {
			Graphics::VertexAttributeType::Position, Graphics::VertexAttributeType::Tangent, Graphics::VertexAttributeType::Binormal,
			Graphics::VertexAttributeType::Normal, Graphics::VertexAttributeType::Primary2DTextureCoordinates
		});
		// With q = 8 and four skirts this gives 128 + 4 * 32 = 256 triangles, again exactly the
		// declared maximum. Raising the quads per meshlet means raising both limits.
		meshStage.setPrimitiveSource("2u * " + quads + " * " + quads + " + " + skirtCount + " * 4u * " + quads, primitiveSource(heightfield));

		return true;
	}
}
