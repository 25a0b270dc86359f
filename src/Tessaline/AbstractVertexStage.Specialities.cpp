/*
 * Generates the GLSL for terrain and ocean patches, imposters and wind. The heightfield and wind
 * generators are const and just return statements, so the inputs and shader functions they name
 * have to be declared elsewhere. The imposter method makes its own declarations and adds its block
 * once under a key. Inside a block, lines use names from the lines above them, so the order of the
 * appends matters. The previous-position flags are read while the text is built and must be set by
 * then.
 */
#include "AbstractVertexStage.hpp"

#include "Generator/Abstract.hpp"
#include "ImposterGLSL.hpp"
#include "Names.hpp"
#include "Tracer.hpp"

/* The vertex code of heightfield and ocean patches, octahedral imposters and vegetation wind. */

namespace Ovl::Tessaline
{
	using Graphics::VertexAttributeType;

	namespace
	{
		/** @brief One statement line: a tab, "const ", the type, the name, " = ", the expression, ";". */
		std::string
		constant (const char * type, const char * name, const std::string & expression)
		{
			return std::string{"\tconst "} + type + ' ' + name + " = " + expression + ";\n";
		}
	}

	// Terrain and ocean give their results the same names, such as hfPosition and hfNormal, so
	// code placed after the block can use them without knowing which variant was written. Frame
	// vectors and texture coordinates appear when their feature is on, and later text may name
	// them in that case alone.
	std::string
	AbstractVertexStage::generateHeightfieldSurfaceCode () const
	{
		const bool frameVectors = this->is(VertexFeature::HeightfieldFrameVectors);
		const bool textureCoordinates = this->is(VertexFeature::HeightfieldTextureCoordinates);
		std::string code;

		if ( !this->is(VertexFeature::OceanSurface) )
		{
			code += "\t/* Heightfield surface: CDLOD patch on the height clipmap. */\n";
			code += constant("vec4", "hfNode", MatrixPC("heightfieldNode"));
			code += constant("vec3", "hfEye", MatrixPC("heightfieldCamera") + ".xyz");
			// hfNode holds the patch origin in xy, its size in z and its level in w. A patch of
			// size 64 with a grid.w of 32 has a step of 2 between vertices.
			code += constant("float", "hfStep", "hfNode.z / hfSurface.grid.w");
			code += constant("int", "hfLastLevel", "int(hfSurface.grid.z) - 1");
			code += constant("int", "hfLOD", "int(hfNode.w)");
			// Both levels stop at the last one. With 6 levels, a patch at LOD 5 gets 5 and 5, so
			// the mixes below blend that level with itself instead of reading past the end.
			code += constant("int", "hfFineLevel", "min(hfLOD, hfLastLevel)");
			code += constant("int", "hfCoarseLevel", "min(hfLOD + 1, hfLastLevel)");
			code += constant("vec2", "hfGrid", "vaVertex.xz");
			code += constant("vec2", "hfFlat", "hfNode.xy + (hfGrid * hfStep)");
			code += constant("vec4", "hfRange", "hfSurface.levelsOfDetail[hfLOD]");
			// The morph stays 0 up to the distance hfRange.x and then rises to 1. With a start of
			// 100 and a factor of 0.02, a vertex 125 away gets 0.5.
			code += constant("float", "hfMorph", "clamp((distance(hfEye, vec3(hfFlat.x, hfHeight(hfFlat, hfFineLevel), hfFlat.y)) - hfRange.x) * hfRange.y, 0.0, 1.0)");
			// Odd grid vertices slide to their lower even neighbour while even ones stay: 5
			// becomes 4.5 at half morph and 4 at full morph. The patch then matches a grid of
			// twice the step, which hides the change of level. This relies on whole numbers in
			// vaVertex.xz.
			code += constant("vec2", "hfMorphed", "hfNode.xy + ((hfGrid - (mod(hfGrid, 2.0) * hfMorph)) * hfStep)");
			code += constant("vec3", "hfPosition", "vec3(hfMorphed.x, mix(hfHeight(hfMorphed, hfFineLevel), hfHeight(hfMorphed, hfCoarseLevel), hfMorph), hfMorphed.y)");

			if ( frameVectors )
			{
				code += constant("vec3", "hfNormal", "normalize(mix(hfNormalAt(hfMorphed, hfFineLevel), hfNormalAt(hfMorphed, hfCoarseLevel), hfMorph))");
				// (y, -x, 0) is perpendicular to the normal because the two products cancel out. A
				// normal of (0, 1, 0) gives the tangent (1, 0, 0) and the binormal (0, 0, -1).
				code += constant("vec3", "hfTangent", "normalize(vec3(hfNormal.y, -hfNormal.x, 0.0))");
				code += constant("vec3", "hfBinormal", "cross(hfNormal, hfTangent)");
			}

			if ( textureCoordinates )
			{
				code += constant("vec2", "hfTextureCoordinates", "(hfMorphed * hfSurface.textureCoordinates.xy) + hfSurface.textureCoordinates.zw");
			}

			return code + '\n';
		}

		code += "\t/* Ocean surface: CDLOD patch on the sea plane, displaced by the FFT cascades. */\n";
		code += constant("vec4", "hfNode", MatrixPC("heightfieldNode"));
		code += constant("vec3", "hfEye", MatrixPC("heightfieldCamera") + ".xyz");
		code += constant("float", "hfStep", "hfNode.z / ocSurface.grid.w");
		code += constant("int", "hfLOD", "int(hfNode.w)");
		code += constant("vec2", "hfGrid", "vaVertex.xz");
		code += constant("vec2", "hfFlat", "hfNode.xy + (hfGrid * hfStep)");
		code += constant("vec4", "hfRange", "ocSurface.levelsOfDetail[hfLOD]");
		// The distance is measured to the still sea level, not to the wave, so the morph does not
		// waver with the water.
		code += constant("float", "hfMorph", "clamp((distance(hfEye, vec3(hfFlat.x, ocSurface.level.x, hfFlat.y)) - hfRange.x) * hfRange.y, 0.0, 1.0)");
		code += constant("vec2", "ocLatticeXZ", "hfNode.xy + ((hfGrid - (mod(hfGrid, 2.0) * hfMorph)) * hfStep)");
		// The spacing follows the morph: a step of 2 gives 3 at half morph and 4, the step of the
		// coarser grid, at full morph.
		code += constant("float", "ocSpacing", "hfStep * (1.0 + hfMorph)");
		code += constant("vec3", "ocDisplacementHere", "ocDisplacementAt(ocLatticeXZ, ocSpacing)");
		// Waves also push vertices sideways, so hfPosition.xz no longer equals the lattice point.
		// Lookups tied to the sea plane use ocLatticeXZ.
		code += constant("vec3", "hfPosition", "vec3(ocLatticeXZ.x + ocDisplacementHere.x, ocSurface.level.x + ocDisplacementHere.y, ocLatticeXZ.y + ocDisplacementHere.z)");

		if ( this->is(VertexFeature::OceanPreviousPosition) )
		{
			// Taken at the same lattice point and spacing as the current displacement, so the two
			// positions differ by the motion of the waves alone.
			code += constant("vec3", "ocDisplacementBefore", "ocPreviousDisplacementAt(ocLatticeXZ, ocSpacing)");
			code += constant("vec3", "ocPreviousPosition", "vec3(ocLatticeXZ.x + ocDisplacementBefore.x, ocSurface.level.x + ocDisplacementBefore.y, ocLatticeXZ.y + ocDisplacementBefore.z)");
		}

		if ( frameVectors )
		{
			code += constant("vec3", "hfNormal", "ocNormalAt(ocLatticeXZ, ocSpacing)");
			code += constant("vec3", "hfTangent", "normalize(vec3(hfNormal.y, -hfNormal.x, 0.0))");
			code += constant("vec3", "hfBinormal", "cross(hfNormal, hfTangent)");
		}

		if ( textureCoordinates )
		{
			code += constant("vec2", "hfTextureCoordinates", "(ocLatticeXZ * ocSurface.textureCoordinates.xy) + ocSurface.textureCoordinates.zw");
		}

		return code + '\n';
	}

	bool
	AbstractVertexStage::declareHeightfieldPixelFrameOutputs (Generator::Abstract & generator, std::string & outputInstructions)
	{
		// The surface point varies across a triangle and is interpolated. The matrices are the
		// same at its three corners, so flat passes them on unchanged.
		if ( !this->declareSynthesizedOutput(generator, "vec2", "hfPixelXZ", "smooth") ||
			!this->declareSynthesizedOutput(generator, "mat3", "hfPixelToWorld", "flat") ||
			!this->declareSynthesizedOutput(generator, "mat3", "hfPixelToView", "flat") )
		{
			return false;
		}

		std::string model;

		if ( !this->resolveWorldModelMatrix(model) || !this->prepareNormalMatrix() )
		{
			return false;
		}

		// These lines name variables of generateHeightfieldSurfaceCode() and svNormalMatrix, so
		// both must stand earlier in main. They are appended after the last step that can fail, so
		// a refusal leaves the output text untouched.
		outputInstructions += std::string{"\thfPixelXZ = "} + (this->is(VertexFeature::OceanSurface) ? "ocLatticeXZ" : "hfPosition.xz") + ";\n";
		outputInstructions += "\thfPixelToWorld = mat3(" + model + ");\n";
		outputInstructions += "\thfPixelToView = svNormalMatrix;\n";

		return true;
	}

	bool
	AbstractVertexStage::prepareImposterBillboard (Generator::Abstract & generator)
	{
		if ( this->preparationAlreadyDone("imposterPosition") )
		{
			return true;
		}

		if ( this->is(VertexFeature::SkeletalSkinning) || this->is(VertexFeature::VegetationWind) || this->is(VertexFeature::HeightfieldSurface) )
		{
			TraceError{TracerTag} << "An imposter billboard cannot be skinned, blown by the wind or a heightfield !";

			return false;
		}

		std::string model;

		if ( !this->declareAttribute(VertexAttributeType::Position) || !this->resolveWorldModelMatrix(model) )
		{
			return false;
		}

		struct Output
		{
			const char * name;
			const char * type;
			const char * interpolation;
		};

		// The atlas coordinates depend on the corner and are interpolated. Weights, cells and axes
		// are computed without vaVertex, so they are equal at the corners and can be flat.
		for ( const auto & output : {
			Output{"svImposterUV0", "vec2", "smooth"}, Output{"svImposterUV1", "vec2", "smooth"}, Output{"svImposterUV2", "vec2", "smooth"},
			Output{"svImposterWeights", "vec3", "flat"},
			Output{"svImposterCell0", "vec2", "flat"}, Output{"svImposterCell1", "vec2", "flat"}, Output{"svImposterCell2", "vec2", "flat"},
			Output{"svImposterRight", "vec3", "flat"}, Output{"svImposterUp", "vec3", "flat"}, Output{"svImposterBack", "vec3", "flat"}} )
		{
			if ( !this->declareSynthesizedOutput(generator, output.type, output.name, output.interpolation) )
			{
				return false;
			}
		}

		if ( !ImposterGLSL::declareFunctions(*this) )
		{
			return false;
		}

		std::string code = "\t/* Octahedral imposter billboard, in object space. */\n";
		code += constant("mat4", "imposterModel", model);
		// The eye is brought into object space, where the whole block works, so the resulting
		// position still goes through the usual model matrix like that of a mesh.
		code += constant("vec3", "imposterEye", "(inverse(imposterModel) * vec4(" + ViewUB("positionWorldSpace", false) + ".xyz, 1.0)).xyz");
		code += constant("vec4", "imposterBounds", m_imposterBoundsExpression);
		code += constant("float", "imposterGridSize", m_imposterGridSizeExpression + ".x");
		code += constant("vec3", "imposterToEye", "imposterEye - imposterBounds.xyz");
		// With the eye exactly at the centre the direction has no length, so +Z takes its place.
		code += constant("mat3", "imposterBillboard", "imposterCellFrame(dot(imposterToEye, imposterToEye) > 0.0 ? imposterToEye : vec3(0.0, 0.0, 1.0))");
		// The bounds hold the centre in xyz and the half size in w: a corner of (1, -1) with a w
		// of 3 lies 3 along the first billboard axis and -3 along the second.
		code += constant("vec3", "imposterPosition", "imposterBounds.xyz + (imposterBillboard[0] * vaVertex.x + imposterBillboard[1] * vaVertex.y) * imposterBounds.w");
		code += constant("vec3", "imposterTangent", "imposterBillboard[0]");
		code += constant("vec3", "imposterBinormal", "imposterBillboard[1]");
		code += constant("vec3", "imposterNormal", "imposterBillboard[2]");
		code += "\t/* The three views around the direction to the eye: octahedralLatticeBlend(), transcribed. */\n";
		code += constant("vec2", "imposterExact", "clamp(imposterHemiEncode(imposterToEye), 0.0, 1.0) * (imposterGridSize - 1.0)");
		// The base stops at size - 2 so that base + 1 stays on the grid, which requires a size of
		// at least 2. With size 8, an encoded direction of (0.5, 1) gives an exact point of (3.5,
		// 7), a base of (3, 6) and a fraction of (0.5, 1).
		code += constant("vec2", "imposterBase", "min(floor(imposterExact), vec2(imposterGridSize - 2.0))");
		code += constant("vec2", "imposterFraction", "imposterExact - imposterBase");
		code += constant("bool", "imposterLower", "imposterFraction.x + imposterFraction.y <= 1.0");
		// The diagonal cuts the square into two triangles, and the cells must keep the order of
		// the weights. Fraction (0.5, 1) sums to 1.5, so the upper triangle is taken: cells (4,
		// 7), (3, 7) and (4, 6) with weights 0.5, 0.5 and 0, which average back to (3.5, 7).
		code += "\tsvImposterCell0 = imposterLower ? imposterBase : imposterBase + vec2(1.0, 1.0);\n";
		code += "\tsvImposterCell1 = imposterLower ? imposterBase + vec2(1.0, 0.0) : imposterBase + vec2(0.0, 1.0);\n";
		code += "\tsvImposterCell2 = imposterLower ? imposterBase + vec2(0.0, 1.0) : imposterBase + vec2(1.0, 0.0);\n";
		code += "\tsvImposterWeights = imposterLower ?\n"
			"\t\tvec3(1.0 - imposterFraction.x - imposterFraction.y, imposterFraction.x, imposterFraction.y) :\n"
			"\t\tvec3(imposterFraction.x + imposterFraction.y - 1.0, 1.0 - imposterFraction.x, 1.0 - imposterFraction.y);\n";
		code += "\tsvImposterRight = imposterBillboard[0];\n";
		code += "\tsvImposterUp = imposterBillboard[1];\n";
		code += "\tsvImposterBack = imposterBillboard[2];\n";
		code += constant("vec3", "imposterOffset", "imposterPosition - imposterBounds.xyz");

		for ( const char * index : {"0", "1", "2"} )
		{
			code += std::string{"\tsvImposterUV"} + index + " = imposterAtlasCoordinates(svImposterCell" + index + ", imposterOffset, imposterBounds.w, imposterGridSize);\n";
		}

		this->addPreparedInstruction("imposterPosition", code + '\n');

		return true;
	}

	std::string
	AbstractVertexStage::generateVegetationWindCode (const char * positionExpression) const
	{
		// The expression is pasted as it is and followed by .xz, so it has to be a name or stand
		// in parentheses. It can occur up to four times in the text.
		const std::string position{positionExpression == nullptr ? "vaVertex" : positionExpression};
		const bool flutter = this->is(VertexFeature::WindFlutter);

		const auto displacement = [&] (const char * variable, const char * time) {
			// The braces give each use its own windTime and waves, so the block can appear twice
			// in main. With red 1, green 0.5, both waves at 1 and an amplitude of 0.2, the shift
			// is (1 + 0.225) * 0.2 = 0.245 along the wind.
			std::string block = std::string{"\t{\n\t\tfloat windTime = "} + time + ";\n"
				"\t\tfloat trunkWave = sin(windTime * 0.9 + windSpatial);\n"
				"\t\tfloat branchWave = sin(windTime * 2.7 + windSpatial + windLimbPhase);\n"
				"\t\t" + variable + " += windDirection * (vaColor.r * trunkWave + vaColor.g * branchWave * 0.45) * windAmplitude;\n";

			if ( flutter )
			{
				block += std::string{"\t\t"} + variable + ".y += windFlutterWeight * sin(windTime * 9.0 + windFlutterPhase) * windAmplitude * 0.08;\n";
			}

			return block + "\t}\n";
		};

		// The phases come from the resting position, so both frames share them and differ in time
		// alone. A strength of 0.5 with a windTimes.z of 0.4 gives an amplitude of 0.7, and a blue
		// value of 0.5 shifts the branch wave by half a turn.
		std::string code =
			"\t/* Vegetation wind. R trunk bend, G branch bend (cumulative from the trunk), B limb phase. */\n"
			"\tvec3 windDirection = ubInstanceTransforms.windDirectionStrength.xyz;\n"
			"\tfloat windAmplitude = ubInstanceTransforms.windDirectionStrength.w * (1.0 + ubInstanceTransforms.windTimes.z);\n"
			"\tfloat windSpatial = dot(" + position + ".xz, vec2(0.27, 0.19));\n"
			"\tfloat windLimbPhase = vaColor.b * 6.2831853;\n";

		if ( flutter )
		{
			// The flutter is strongest where the V coordinate is 0 and vanishes where it is 1, so
			// the mapping of the leaves decides which edge moves.
			code += "\tfloat windFlutterWeight = 1.0 - va2DTexCoord0.y;\n";
			code += "\tfloat windFlutterPhase = dot(" + position + ", vec3(5.1, 3.7, 4.3));\n";
		}

		code += "\tvec3 windPosition = " + position + ";\n";
		code += displacement("windPosition", "ubInstanceTransforms.windTimes.x");

		if ( this->is(VertexFeature::WindPreviousPosition) )
		{
			// The previous position starts again from rest. Starting from windPosition would add
			// the current displacement to the earlier one.
			code += "\tvec3 previousWindPosition = " + position + ";\n";
			code += displacement("previousWindPosition", "ubInstanceTransforms.windTimes.y");
		}

		return code + '\n';
	}
}
