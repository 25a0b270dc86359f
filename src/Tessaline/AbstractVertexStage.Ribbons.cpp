/*
 * Prepares the vertex position of beam and path ribbons, which take no position attribute:
 * gl_VertexIndex and the span of the instance tell a shader function which corner to compute. Both
 * ribbon methods go through prepareRibbonCommon(), which refuses unsuitable features, resolves the
 * model matrix and makes the declarations. They then add one block to main with the position, the
 * frame vectors and the stage outputs. The previous-frame part is included when its flag is
 * already up at that moment.
 */
#include "AbstractVertexStage.hpp"

#include "Generator/Abstract.hpp"
#include "Names.hpp"
#include "RibbonGLSL.hpp"
#include "Tracer.hpp"

/* Beams and paths: camera-facing ribbons built from gl_VertexIndex and the ribbon point buffers. */

namespace Ovl::Tessaline
{
	bool
	AbstractVertexStage::prepareRibbonCommon (Generator::Abstract & generator, bool beam, std::string & modelMatrix)
	{
		using enum VertexFeature;

		// The last test looks for the other kind of ribbon: with beam true it checks PathRibbon,
		// with beam false BeamRibbon.
		if ( this->is(SkeletalSkinning) || this->is(VegetationWind) || this->is(HeightfieldSurface) || this->is(ImposterBillboard) || this->is(beam ? PathRibbon : BeamRibbon) )
		{
			TraceError{TracerTag} << (beam ?
				"A beam ribbon cannot be skinned, blown by the wind, a heightfield, an imposter or a path !" :
				"A path ribbon cannot be skinned, blown by the wind, a heightfield, an imposter or a beam !");

			return false;
		}

		if ( this->is(Instancing) || this->is(MDI) || !this->is(InstanceTransforms) || this->is(CubemapMultiview) || this->is(CascadedShadowMap) )
		{
			TraceError{TracerTag} << (beam ?
				"A beam ribbon is drawn through a unique instance on the instance-transforms SSBO path only (never instanced, MDI, cubemap nor CSM) !" :
				"A path ribbon is drawn through a unique instance on the instance-transforms SSBO path only (never instanced, MDI, cubemap nor CSM) !");

			return false;
		}

		// After the checks above, resolveWorldModelMatrix() can end in one branch alone, the one
		// giving svInstanceModelMatrix. The previous-frame code relies on this, since it reads the
		// neighbouring matrix of the same buffer.
		if ( !this->resolveWorldModelMatrix(modelMatrix) || !generator.declarePathBlocks(*this) )
		{
			return false;
		}

		if ( beam )
		{
			return this->declareSynthesizedOutput(generator, "vec2", "svBeamCoordinates", "smooth") &&
				this->declareSynthesizedOutput(generator, "float", "svBeamCoverage", "smooth") &&
				BeamGLSL::declareFunctions(*this);
		}

		return this->declareSynthesizedOutput(generator, "vec4", "svPathCoordinates", "smooth") && PathGLSL::declareFunctions(*this);
	}

	bool
	AbstractVertexStage::prepareBeamRibbon (Generator::Abstract & generator)
	{
		// The key is also the name of a variable that the block declares, and it stands for the
		// whole block.
		if ( this->preparationAlreadyDone("beamPosition") )
		{
			return true;
		}

		std::string model;

		if ( !this->prepareRibbonCommon(generator, true, model) )
		{
			return false;
		}

		const auto viewProperties = ViewUB("viewProperties", false);
		const auto projection = ViewUB("projectionMatrix", false);
		const auto & instance = this->instanceIndexExpression();

		// beamPixel.x is the size of a pixel at unit distance: a viewProperties.y of 1000 and a
		// [1][1] term of 2 give 2 / 2000 = 0.001. abs() accepts a projection that flips Y, and
		// max() keeps the divisor above zero. beamPixel.y is 1 for a perspective projection, whose
		// [2][3] term is not zero, and 0 for an orthographic one. The result of beamCorner carries
		// the position in xyz and the coverage in w.
		std::string code =
			"\t/* Beam ribbon, pulled from the beam's stations, built in world space and brought back to the entity's space (Tessaline BeamGLSL). */\n"
			"\tconst mat4 beamModel = " + model + ";\n"
			"\tconst uvec4 beamSpan = ubPathDirectory.pathSpans[" + instance + "];\n"
			"\tconst vec3 beamEye = " + ViewUB("positionWorldSpace", false) + ".xyz;\n"
			"\tconst vec2 beamPixel = vec2(2.0 / max(" + viewProperties + ".y * abs(" + projection + "[1][1]), 1.0e-6), " + projection + "[2][3] != 0.0 ? 1.0 : 0.0);\n"
			"\tconst vec4 beamShapeParameters = " + m_beamShapeExpression + ";\n"
			"\tconst vec4 beamMotionParameters = " + m_beamMotionExpression + ";\n"
			"\tvec2 beamCoordinates;\n"
			"\tconst vec4 beamCurrentCorner = beamCorner(beamModel, beamSpan, gl_VertexIndex, ubInstanceTransforms.windTimes.x, beamShapeParameters, beamMotionParameters, beamEye, beamPixel, false, beamCoordinates);\n"
			"\tconst vec3 beamPosition = beamCurrentCorner.xyz;\n"
			"\tconst vec3 beamTangent = vec3(1.0, 0.0, 0.0);\n"
			"\tconst vec3 beamBinormal = vec3(0.0, 1.0, 0.0);\n"
			"\tconst vec3 beamNormal = vec3(0.0, 0.0, 1.0);\n"
			"\tsvBeamCoordinates = beamCoordinates;\n"
			"\tsvBeamCoverage = beamCurrentCorner.w;\n";

		if ( this->is(VertexFeature::BeamPreviousPosition) )
		{
			// The previous corner takes the earlier matrix and time but the current eye and pixel
			// size. Its coordinates go into a variable of their own, so the current ones are not
			// overwritten.
			code +=
				"\tvec2 previousBeamCoordinates;\n"
				"\tconst vec3 previousBeamPosition = beamCorner(ubInstanceTransforms.instanceMatrices[" + instance + " * 2 + 1], beamSpan, gl_VertexIndex, ubInstanceTransforms.windTimes.y, beamShapeParameters, beamMotionParameters, beamEye, beamPixel, true, previousBeamCoordinates).xyz;\n";
		}

		this->addPreparedInstruction("beamPosition", code + '\n');

		return true;
	}

	bool
	AbstractVertexStage::preparePathRibbon (Generator::Abstract & generator)
	{
		if ( this->preparationAlreadyDone("pathPosition") )
		{
			return true;
		}

		std::string model;

		if ( !this->prepareRibbonCommon(generator, false, model) )
		{
			return false;
		}

		const auto projection = ViewUB("projectionMatrix", false);
		const auto & instance = this->instanceIndexExpression();
		// Without AdvancedMatrices the view is recovered from the pushed product: inverse(P) * (P
		// * V) = V. This holds as long as the uniform block has the same projection that went into
		// the product.
		const auto view = this->is(VertexFeature::AdvancedMatrices) ? MatrixPC("viewMatrix") : "(inverse(" + projection + ") * " + MatrixPC("viewProjectionMatrix") + ")";

		// The frame vectors are the fixed X, Y and Z axes and do not follow the ribbon. The span
		// is looked up with the same instance index as the matrix, so both describe the same
		// object.
		std::string code =
			"\t/* Path ribbon, pulled from the path SSBO, built in world space and brought back to the object space (Tessaline PathGLSL). */\n"
			"\tconst mat4 pathModel = " + model + ";\n"
			"\tconst uvec4 pathSpan = ubPathDirectory.pathSpans[" + instance + "];\n"
			"\tconst vec3 pathEye = " + ViewUB("positionWorldSpace", false) + ".xyz;\n"
			"\tconst mat4 pathView = " + view + ";\n"
			"\tconst mat4 pathProjection = " + projection + ";\n"
			"\tconst vec2 pathViewport = " + ViewUB("viewProperties", false) + ".xy;\n"
			"\tconst vec4 pathStyle = " + m_pathStyleExpression + ";\n"
			"\tconst vec4 pathPlacement = " + m_pathPlacementExpression + ";\n"
			"\tvec4 pathCoordinates;\n"
			"\tconst vec3 pathPosition = pathCorner(pathModel, pathSpan, gl_VertexIndex, false, pathStyle, pathPlacement, pathEye, pathView, pathProjection, pathViewport, pathCoordinates);\n"
			"\tconst vec3 pathTangent = vec3(1.0, 0.0, 0.0);\n"
			"\tconst vec3 pathBinormal = vec3(0.0, 1.0, 0.0);\n"
			"\tconst vec3 pathNormal = vec3(0.0, 0.0, 1.0);\n"
			"\tsvPathCoordinates = pathCoordinates;\n";

		if ( this->is(VertexFeature::PathPreviousPosition) )
		{
			// Unlike a beam, a path passes no time: the matrix, the flag and the receiving
			// variable are what differ from the current call.
			code +=
				"\tvec4 previousPathCoordinates;\n"
				"\tconst vec3 previousPathPosition = pathCorner(ubInstanceTransforms.instanceMatrices[" + instance + " * 2 + 1], pathSpan, gl_VertexIndex, true, pathStyle, pathPlacement, pathEye, pathView, pathProjection, pathViewport, previousPathCoordinates);\n";
		}

		this->addPreparedInstruction("pathPosition", code + '\n');

		return true;
	}
}
