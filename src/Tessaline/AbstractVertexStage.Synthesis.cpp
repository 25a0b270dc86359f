/*
 * Builds GLSL text for the per-vertex quantities: positions, frame vectors, texture coordinates,
 * colour, model scale and tangent matrices. A synthesis usually declares the attributes and
 * outputs it needs, obtains its matrix, then appends lines to the top instructions or to the
 * output instructions, depending on the requested scope. The expression helpers turn the enabled
 * features into the name of the shader variable holding the vertex data, so the formulas stay the
 * same for a plain, skinned, wind-blown or ribbon vertex. Those variables come from source blocks
 * such as the skinning code, which is generated after the syntheses because it depends on the
 * attributes they declared.
 */
#include "AbstractVertexStage.hpp"

#include "Generator/Abstract.hpp"
#include "Keys.hpp"
#include "Tracer.hpp"

/* The synthesized vertex quantities and the vertex data they start from. */

namespace Ovl::Tessaline
{
	using Graphics::VertexAttributeType;

	namespace
	{
		// Guards the vector syntheses: any other type would make pick() return null, and that null
		// would then be appended to a std::string, which is undefined behaviour.
		bool
		isFrameVector (VertexAttributeType type) noexcept
		{
			return type == VertexAttributeType::Tangent || type == VertexAttributeType::Binormal || type == VertexAttributeType::Normal;
		}

		// Selects one of three names by frame axis. The result is null for a type outside the
		// frame, so callers must pass a tangent, binormal or normal before using it as text.
		const char *
		pick (VertexAttributeType type, const char * tangent, const char * binormal, const char * normal) noexcept
		{
			switch ( type )
			{
				case VertexAttributeType::Tangent :
					return tangent;

				case VertexAttributeType::Binormal :
					return binormal;

				case VertexAttributeType::Normal :
					return normal;

				default :
					return nullptr;
			}
		}
	}

	// Ribbons take their position from beamPosition or pathPosition rather than from vaVertex, so
	// success is reported without adding an input the shader would not read. Any other stage
	// declares the attribute, and repeated calls are harmless because declare() accepts
	// duplicates.
	bool
	AbstractVertexStage::declarePositionAttribute ()
	{
		if ( this->is(VertexFeature::BeamRibbon) || this->is(VertexFeature::PathRibbon) )
		{
			return true;
		}

		return this->declareAttribute(VertexAttributeType::Position);
	}

	// Makes one frame axis available, either as a vertex input or through the block that computes
	// it. The features answered without a declaration here must match those for which
	// vertexFrameExpression() returns a computed name; otherwise a formula would read an input
	// that was never declared.
	bool
	AbstractVertexStage::declareFrameAttribute (VertexAttributeType type)
	{
		if ( this->is(VertexFeature::ImposterBillboard) || this->is(VertexFeature::BeamRibbon) || this->is(VertexFeature::PathRibbon) )
		{
			return true;
		}

		if ( this->is(VertexFeature::HeightfieldSurface) )
		{
			// Records that a synthesis reads the heightfield frame. The flag is set in time
			// because generatePerVertexCode() generates the heightfield block after all requested
			// quantities have been synthesized.
			this->enableFeature(VertexFeature::HeightfieldFrameVectors);

			return true;
		}

		return this->declareAttribute(type);
	}

	// Names the variable holding the current model-space position. The order of the tests matters
	// when several features are enabled: the first match wins, so it has to be the last stage of
	// the displacement chain.
	const char *
	AbstractVertexStage::vertexPositionExpression () const noexcept
	{
		using enum VertexFeature;

		if ( this->is(BeamRibbon) )
		{
			return "beamPosition";
		}

		if ( this->is(PathRibbon) )
		{
			return "pathPosition";
		}

		if ( this->is(ImposterBillboard) )
		{
			return "imposterPosition";
		}

		if ( this->is(HeightfieldSurface) )
		{
			return "hfPosition";
		}

		// Wind is tested before skinning because the wind block takes skinnedPosition as its input
		// when both are active. With both enabled, windPosition already contains the skinned pose,
		// while returning skinnedPosition would lose the wind.
		if ( this->is(VegetationWind) )
		{
			return "windPosition";
		}

		if ( this->is(SkeletalSkinning) )
		{
			return "skinnedPosition";
		}

		return "vaVertex";
	}

	// Counterpart of vertexPositionExpression() for the previous frame. Heightfields and imposters
	// give the same name as for the current frame, so their own shape contributes no difference
	// between the two positions.
	const char *
	AbstractVertexStage::previousVertexPositionExpression () const noexcept
	{
		using enum VertexFeature;

		if ( this->is(OceanSurface) )
		{
			return "ocPreviousPosition";
		}

		if ( this->is(HeightfieldSurface) )
		{
			return "hfPosition";
		}

		if ( this->is(ImposterBillboard) )
		{
			return "imposterPosition";
		}

		if ( this->is(BeamRibbon) )
		{
			return "previousBeamPosition";
		}

		if ( this->is(PathRibbon) )
		{
			return "previousPathPosition";
		}

		if ( this->is(VegetationWind) )
		{
			return "previousWindPosition";
		}

		// The variable named here exists only if generateSkeletalSkinningCode() ran with
		// SkinningPreviousMatrices, so that feature has to accompany any use of the previous
		// position on a skinned stage.
		if ( this->is(SkeletalSkinning) )
		{
			return "previousSkinnedPosition";
		}

		return "vaVertex";
	}

	// Same principle as the position, for one axis of the frame. Wind has no entry: a wind-blown
	// vertex keeps its skinned axes if it is skinned, and the attribute axes otherwise.
	const char *
	AbstractVertexStage::vertexFrameExpression (VertexAttributeType type) const noexcept
	{
		using enum VertexFeature;

		if ( this->is(PathRibbon) )
		{
			return pick(type, "pathTangent", "pathBinormal", "pathNormal");
		}

		if ( this->is(BeamRibbon) )
		{
			return pick(type, "beamTangent", "beamBinormal", "beamNormal");
		}

		if ( this->is(ImposterBillboard) )
		{
			return pick(type, "imposterTangent", "imposterBinormal", "imposterNormal");
		}

		if ( this->is(HeightfieldSurface) )
		{
			return pick(type, "hfTangent", "hfBinormal", "hfNormal");
		}

		if ( this->is(SkeletalSkinning) )
		{
			return pick(type, "skinnedTangent", "skinnedBinormal", "skinnedNormal");
		}

		return pick(type, "vaTangent", "vaBinormal", "vaNormal");
	}

	// Writes one assignment according to its scope. For a vec4 named P with formula F, Local gives
	// "const vec4 P = F;" in the top instructions. ToNextStage declares an output and puts "P =
	// F;" in the output instructions, while Both declares the output but assigns it in the top
	// instructions, so that later lines of the stage can read it.
	bool
	AbstractVertexStage::writeScopedLine (Generator::Abstract & generator, std::string & topInstructions, std::string & outputInstructions, VariableScope scope, const char * type, const char * name, const std::string & formula)
	{
		std::string line = "\t";

		if ( scope == VariableScope::Local )
		{
			line += std::string{"const "} + type + ' ';
		}
		else if ( !this->declareSynthesizedOutput(generator, type, name, "smooth") )
		{
			// Nothing has been appended at this point, so a failed declaration leaves both
			// instruction strings as they were.
			return false;
		}

		line += std::string{name} + " = " + formula + ";\n";

		(scope == VariableScope::ToNextStage ? outputInstructions : topInstructions) += line;

		return true;
	}

	// Takes no scope, as the clip-space position always goes to the output instructions. The lines
	// that follow the first one modify the value just written, so they must stay after it.
	bool
	AbstractVertexStage::synthesizeVertexPositionInScreenSpace (std::string & outputInstructions)
	{
		using enum VertexFeature;

		std::string matrix;

		if ( !this->declarePositionAttribute() || !this->modelViewProjectionMatrixExpression(matrix) )
		{
			return false;
		}

		const auto & position = this->positionOutputName();

		outputInstructions += "\t" + position + " = " + matrix + " * vec4(" + this->vertexPositionExpression() + ", 1.0);\n";

		if ( this->is(InfiniteDistance) )
		{
			// After the perspective divide the depth is z / w, so copying w into z gives exactly 1
			// at any distance. With w = 50, z becomes 50 and the depth 50 / 50 = 1.
			outputInstructions += "\t" + position + ".z = " + position + ".w;\n";
		}

		if ( !this->is(MDI) && !this->is(CubemapMultiview) && !this->is(CascadedShadowMap) && (this->is(Instancing) || this->is(InstanceTransforms)) )
		{
			// The offset is multiplied by w to cancel the later perspective divide. With a jitter
			// of 0.001 and w = 4, x gains 0.004, and 0.004 / 4 shifts the vertex by 0.001 whatever
			// its depth.
			outputInstructions += "\t" + position + ".xy += pcMatrices.projectionJitter * " + position + ".w;\n";
		}

		return true;
	}

	// Serves two requests with one formula. With positionOutput set, the result goes to the
	// stage's position output, which needs no declared output or location; otherwise it goes
	// through writeScopedLine() as an ordinary variable.
	bool
	AbstractVertexStage::synthesizeVertexPositionInWorldSpace (Generator::Abstract & generator, std::string & topInstructions, std::string & outputInstructions, VariableScope scope, bool positionOutput)
	{
		std::string model;

		if ( !this->declarePositionAttribute() || !this->resolveWorldModelMatrix(model) )
		{
			return false;
		}

		const auto formula = model + " * vec4(" + this->vertexPositionExpression() + ", 1.0)";

		if ( positionOutput )
		{
			(scope == VariableScope::ToNextStage ? outputInstructions : topInstructions) += "\t" + this->positionOutputName() + " = " + formula + ";\n";

			return true;
		}

		return this->writeScopedLine(generator, topInstructions, outputInstructions, scope, "vec4", Keys::ShaderVariable::PositionWorldSpace, formula);
	}

	// The formula reads svModelViewMatrix by name, so prepareModelViewMatrix() has to succeed
	// before the line is added.
	bool
	AbstractVertexStage::synthesizeVertexPositionInViewSpace (Generator::Abstract & generator, std::string & topInstructions, std::string & outputInstructions, VariableScope scope)
	{
		if ( !this->declarePositionAttribute() || !this->prepareModelViewMatrix() )
		{
			return false;
		}

		return this->writeScopedLine(generator, topInstructions, outputInstructions, scope, "vec4", Keys::ShaderVariable::PositionViewSpace,
			std::string{"svModelViewMatrix * vec4("} + this->vertexPositionExpression() + ", 1.0)");
	}

	// Projects the negated view-space position onto the three view-space axes, one dot product per
	// component. It declares none of the variables it reads: requestSynthesizeInstruction() queues
	// those four quantities earlier, with a scope that places them in the top instructions, ahead
	// of these constants.
	bool
	AbstractVertexStage::synthesizeVertexPositionInTextureSpace (Generator::Abstract & generator, std::string & topInstructions, std::string & outputInstructions, VariableScope scope)
	{
		topInstructions +=
			"\tconst float positionTextureX = dot(-svPositionViewSpace.xyz, svTangentViewSpace);\n"
			"\tconst float positionTextureY = dot(-svPositionViewSpace.xyz, svBinormalViewSpace);\n"
			"\tconst float positionTextureZ = dot(-svPositionViewSpace.xyz, svNormalViewSpace);\n\n";

		return this->writeScopedLine(generator, topInstructions, outputInstructions, scope, "vec4", Keys::ShaderVariable::PositionTextureSpace,
			"vec4(positionTextureX, positionTextureY, positionTextureZ, 1.0)");
	}

	// The scale along each axis is the length of the matching column of the model matrix, which a
	// rotation leaves unchanged. A first column of (0, 3, 0) gives an x scale of 3. Lengths are
	// never negative, so a mirrored axis reports the same scale as an unmirrored one.
	bool
	AbstractVertexStage::synthesizeModelScale (Generator::Abstract & generator, std::string & outputInstructions)
	{
		std::string model;

		if ( !this->declareSynthesizedOutput(generator, "vec3", Keys::ShaderVariable::ModelScale, "flat") || !this->resolveWorldModelMatrix(model) )
		{
			return false;
		}

		outputInstructions += "\tsvModelScale = vec3(length(" + model + "[0].xyz), length(" + model + "[1].xyz), length(" + model + "[2].xyz));\n";

		return true;
	}

	// Passes on the position before skinning or wind moves it, so the value stays fixed to the
	// surface while the vertex is animated. For this reason it does not use
	// vertexPositionExpression().
	bool
	AbstractVertexStage::synthesizeRestPositionInModelSpace (Generator::Abstract & generator, std::string & outputInstructions)
	{
		if ( !this->declarePositionAttribute() || !this->declareSynthesizedOutput(generator, "vec3", Keys::ShaderVariable::RestPositionModelSpace, "smooth") )
		{
			return false;
		}

		const char * rest = "vaVertex";

		// Ribbons declare no position attribute, so vaVertex would be unknown to the shader; their
		// computed position is used instead.
		if ( this->is(VertexFeature::PathRibbon) )
		{
			rest = "pathPosition";
		}
		else if ( this->is(VertexFeature::BeamRibbon) )
		{
			rest = "beamPosition";
		}

		outputInstructions += std::string{"\tsvRestPositionModelSpace = "} + rest + ";\n";

		return true;
	}

	bool
	AbstractVertexStage::synthesizeVertexColor (Generator::Abstract & generator, std::string & outputInstructions)
	{
		if ( !this->declareSynthesizedOutput(generator, "vec4", Keys::ShaderVariable::PrimaryVertexColor, "smooth") || !this->declareAttribute(VertexAttributeType::VertexColor) )
		{
			return false;
		}

		outputInstructions += "\tsvPrimaryVertexColor = vaColor;\n";

		return true;
	}

	// Maps the requested name to an attribute, a GLSL type and a source variable. The type default
	// of vec2 is replaced only in the 3D branches, and the locals without an initial value are set
	// in each branch that does not return.
	bool
	AbstractVertexStage::synthesizeVertexTextureCoordinates (Generator::Abstract & generator, std::string & topInstructions, std::string & outputInstructions, const std::string & name, VariableScope scope)
	{
		namespace Keys = Keys::ShaderVariable;

		VertexAttributeType attribute;
		const char * type = "vec2";
		const char * source;
		const char * outputName;

		if ( name == Keys::Primary2DTextureCoordinates )
		{
			attribute = VertexAttributeType::Primary2DTextureCoordinates;
			source = "va2DTexCoord0";
			outputName = Keys::Primary2DTextureCoordinates;
		}
		else if ( name == Keys::Primary3DTextureCoordinates )
		{
			attribute = VertexAttributeType::Primary3DTextureCoordinates;
			type = "vec3";
			source = "va3DTexCoord0";
			outputName = Keys::Primary3DTextureCoordinates;
		}
		else if ( name == Keys::Secondary2DTextureCoordinates )
		{
			attribute = VertexAttributeType::Secondary2DTextureCoordinates;
			source = "va2DTexCoord1";
			outputName = Keys::Secondary2DTextureCoordinates;
		}
		else if ( name == Keys::Secondary3DTextureCoordinates )
		{
			attribute = VertexAttributeType::Secondary3DTextureCoordinates;
			type = "vec3";
			source = "va3DTexCoord1";
			outputName = Keys::Secondary3DTextureCoordinates;
		}
		else
		{
			TraceError{TracerTag} << "Texture coordinates variable '" << name << "' is not handled !";

			return false;
		}

		// A heightfield computes its primary 2D coordinates, so the attribute is replaced and the
		// feature tells the later heightfield block that they are read. The other three sets still
		// come from vertex attributes on a heightfield.
		if ( attribute == VertexAttributeType::Primary2DTextureCoordinates && this->is(VertexFeature::HeightfieldSurface) )
		{
			this->enableFeature(VertexFeature::HeightfieldTextureCoordinates);
			source = "hfTextureCoordinates";
		}
		else if ( !this->declareAttribute(attribute) )
		{
			return false;
		}

		/* Coordinates the stage reads itself (a volumetric fallback builds on them in the main instructions) are written
		 * before those read them: an output read before it is written holds nothing defined. */
		return this->writeScopedLine(generator, topInstructions, outputInstructions, scope, type, outputName, source);
	}

	// Transforms one axis with w = 0, so the translation of the model matrix has no effect on a
	// direction. The result is not normalized, and its length therefore carries the scale of the
	// model.
	bool
	AbstractVertexStage::synthesizeVertexVectorInWorldSpace (Generator::Abstract & generator, std::string & topInstructions, std::string & outputInstructions, VertexAttributeType type, VariableScope scope)
	{
		if ( !isFrameVector(type) )
		{
			TraceError{TracerTag} << "The synthetic vertex vector in world space can only be the tangent, the bi-normal or the normal !";

			return false;
		}

		std::string model;

		if ( !this->declareFrameAttribute(type) || !this->resolveWorldModelMatrix(model) )
		{
			return false;
		}

		const auto * name = pick(type, Keys::ShaderVariable::TangentWorldSpace, Keys::ShaderVariable::BinormalWorldSpace, Keys::ShaderVariable::NormalWorldSpace);

		return this->writeScopedLine(generator, topInstructions, outputInstructions, scope, "vec3", name,
			"(" + model + " * vec4(" + this->vertexFrameExpression(type) + ", 0.0)).xyz");
	}

	// Uses the normal matrix where the world-space variant uses the model matrix, and normalizes
	// the result, so the line yields a unit vector even if that matrix scales.
	bool
	AbstractVertexStage::synthesizeVertexVectorInViewSpace (Generator::Abstract & generator, std::string & topInstructions, std::string & outputInstructions, VertexAttributeType type, VariableScope scope)
	{
		if ( !isFrameVector(type) )
		{
			TraceError{TracerTag} << "The synthetic vertex vector in view space can only be the tangent, the bi-normal or the normal !";

			return false;
		}

		if ( !this->declareFrameAttribute(type) || !this->prepareNormalMatrix() )
		{
			return false;
		}

		const auto * name = pick(type, Keys::ShaderVariable::TangentViewSpace, Keys::ShaderVariable::BinormalViewSpace, Keys::ShaderVariable::NormalViewSpace);

		return this->writeScopedLine(generator, topInstructions, outputInstructions, scope, "vec3", name,
			std::string{"normalize(svNormalMatrix * "} + this->vertexFrameExpression(type) + ")");
	}

	// The three matrix syntheses read the whole frame, so they stop at the first axis that cannot
	// be declared.
	bool
	AbstractVertexStage::declareFrameAttributes ()
	{
		return this->declareFrameAttribute(VertexAttributeType::Tangent) &&
			this->declareFrameAttribute(VertexAttributeType::Binormal) &&
			this->declareFrameAttribute(VertexAttributeType::Normal);
	}

	// Builds a matrix whose columns are the unit world-space axes. The scope decides only where
	// the final assignment goes: the output is declared in all cases, and worldT, worldB and
	// worldN always go to the top instructions, which must precede the output instructions.
	bool
	AbstractVertexStage::synthesizeWorldTBNMatrix (Generator::Abstract & generator, std::string & topInstructions, std::string & outputInstructions, VariableScope scope)
	{
		std::string model;

		if ( !this->declareFrameAttributes() || !this->declareSynthesizedOutput(generator, "mat3", Keys::ShaderVariable::WorldTBNMatrix, "smooth") || !this->resolveWorldModelMatrix(model) )
		{
			return false;
		}

		topInstructions +=
			"\tconst vec3 worldT = normalize((" + model + " * vec4(" + this->vertexFrameExpression(VertexAttributeType::Tangent) + ", 0.0)).xyz);\n"
			"\tconst vec3 worldB = normalize((" + model + " * vec4(" + this->vertexFrameExpression(VertexAttributeType::Binormal) + ", 0.0)).xyz);\n"
			"\tconst vec3 worldN = normalize((" + model + " * vec4(" + this->vertexFrameExpression(VertexAttributeType::Normal) + ", 0.0)).xyz);\n";

		(scope == VariableScope::ToNextStage ? outputInstructions : topInstructions) += "\tsvWorldTBNMatrix = mat3(worldT, worldB, worldN);\n";

		return true;
	}

	// The transpose turns the axes into rows, so multiplying a view-space vector by this matrix
	// yields its dot products with the tangent, binormal and normal. If the axes are
	// perpendicular, a vector equal to viewN comes out as (0, 0, 1).
	bool
	AbstractVertexStage::synthesizeViewTBNMatrix (Generator::Abstract & generator, std::string & topInstructions, std::string & outputInstructions, VariableScope scope)
	{
		if ( !this->declareFrameAttributes() || !this->declareSynthesizedOutput(generator, "mat3", Keys::ShaderVariable::ViewTBNMatrix, "smooth") || !this->prepareNormalMatrix() )
		{
			return false;
		}

		topInstructions +=
			std::string{"\tconst vec3 viewT = normalize(svNormalMatrix * "} + this->vertexFrameExpression(VertexAttributeType::Tangent) + ");\n"
			"\tconst vec3 viewB = normalize(svNormalMatrix * " + this->vertexFrameExpression(VertexAttributeType::Binormal) + ");\n"
			"\tconst vec3 viewN = normalize(svNormalMatrix * " + this->vertexFrameExpression(VertexAttributeType::Normal) + ");\n";

		(scope == VariableScope::ToNextStage ? outputInstructions : topInstructions) += "\tsvViewTBNMatrix = transpose(mat3(viewT, viewB, viewN));\n";

		return true;
	}

	// One product transforms the three columns together, so no intermediate constants are needed.
	// Unlike the two other matrices, the columns are left unnormalized.
	bool
	AbstractVertexStage::synthesizeTangentToWorldMatrix (Generator::Abstract & generator, std::string & topInstructions, std::string & outputInstructions, VariableScope scope)
	{
		if ( !this->declareFrameAttributes() || !this->declareSynthesizedOutput(generator, "mat3", Keys::ShaderVariable::TangentToWorldMatrix, "smooth") || !this->prepareNormalMatrix() )
		{
			return false;
		}

		(scope == VariableScope::ToNextStage ? outputInstructions : topInstructions) +=
			std::string{"\tsvTangentToWorld = svNormalMatrix * mat3("} + this->vertexFrameExpression(VertexAttributeType::Tangent) + ", " +
			this->vertexFrameExpression(VertexAttributeType::Binormal) + ", " + this->vertexFrameExpression(VertexAttributeType::Normal) + ");\n";

		return true;
	}

	// Produces the block defining skinnedPosition and the skinned axes. It emits an axis only if
	// its attribute is already declared, so it must run after the syntheses; called earlier, it
	// would omit variables that their formulas name.
	std::string
	AbstractVertexStage::generateSkeletalSkinningCode () const
	{
		const auto & declared = this->declaredAttributeTypes();
		const bool normal = declared.contains(VertexAttributeType::Normal);
		const bool tangent = declared.contains(VertexAttributeType::Tangent);
		const bool binormal = declared.contains(VertexAttributeType::Binormal);

		/* Two matrices per bone: the current pose at 2b, the previous frame's at 2b + 1. A bone index outside the bound
		 * matrices (imported files can carry anything: negative, too large, not a number) weighs 0, as in the compute pass. */
		const bool previous = this->is(VertexFeature::SkinningPreviousMatrices);
		// Two matrices per bone make the bone count half the array length: 64 matrices give 32
		// bones, with valid indices 0 to 31.
		std::string code =
			"\t/* Skeletal skinning. */\n"
			"\tconst float boneCount = float(uint(ubSkinningMatrices.bones.length()) / 2u);\n"
			"\tmat4 skinMatrix = mat4(0.0);\n";

		if ( previous )
		{
			code += "\tmat4 prevSkinMatrix = mat4(0.0);\n";
		}

		// The range test is done on the float, before int() is applied, because converting an
		// unrepresentable value has no defined result. Bone 5 reads matrix 10 for the current pose
		// and 11 for the previous one, while bone 32 of 32 is skipped.
		code +=
			"\tfor ( int influence = 0; influence < 4; ++influence )\n"
			"\t{\n"
			"\t\tconst float bone = vaBoneInfluence[influence];\n"
			"\t\tif ( bone >= 0.0 && bone < boneCount )\n"
			"\t\t{\n"
			"\t\t\tconst int boneIdx = int(bone) * 2;\n"
			"\t\t\tskinMatrix += vaBoneWeight[influence] * ubSkinningMatrices.bones[boneIdx];\n";

		if ( previous )
		{
			code += "\t\t\tprevSkinMatrix += vaBoneWeight[influence] * ubSkinningMatrices.bones[boneIdx + 1];\n";
		}

		code +=
			"\t\t}\n"
			"\t}\n"
			"\tvec3 skinnedPosition = (skinMatrix * vec4(vaVertex, 1.0)).xyz;\n";

		if ( previous )
		{
			code += "\tvec3 previousSkinnedPosition = (prevSkinMatrix * vec4(vaVertex, 1.0)).xyz;\n";
		}

		// Directions need only the rotation and scale part, so the mat3 drops the translation of
		// the bones. It is emitted only when at least one axis uses it.
		if ( normal || tangent || binormal )
		{
			code += "\tmat3 skinMatrix3 = mat3(skinMatrix);\n";
		}

		if ( normal )
		{
			code += "\tvec3 skinnedNormal = normalize(skinMatrix3 * vaNormal);\n";
		}

		if ( tangent )
		{
			code += "\tvec3 skinnedTangent = normalize(skinMatrix3 * vaTangent);\n";
		}

		if ( binormal )
		{
			code += "\tvec3 skinnedBinormal = normalize(skinMatrix3 * vaBinormal);\n";
		}

		return code + '\n';
	}
}
