/*
 * Writes the GLSL lines that give main its model, model-view, model-view-projection and normal
 * matrices, choosing the factors of each product from the features enabled on the stage. A prepare
 * method first asks whether its key is already done, then prepares the matrices it builds on, then
 * adds its own text under that key. A refused attribute or output, or a sprite without
 * billboarding, travels up to the caller as false. The velocity method builds on the same matrices
 * and raises flags that the wind, ocean and ribbon code read, so it has to run before that code is
 * written.
 */
#include "AbstractVertexStage.hpp"

#include "Generator/Abstract.hpp"
#include "Keys.hpp"
#include "Names.hpp"
#include "Tracer.hpp"

/* The model, view and projection matrices of every drawing mode, prepared once per stage. */

namespace Ovl::Tessaline
{
	using Graphics::VertexAttributeType;

	namespace
	{
		// With multiview, gl_ViewIndex names the cube face being drawn; with one pass per face,
		// the face number comes from the push constants. The cascade matrix already contains view
		// and projection, so it is multiplied by a model matrix alone.
		constexpr auto MultiviewViewMatrix{"ubView.instance[gl_ViewIndex].viewMatrix"};
		constexpr auto FacePassViewMatrix{"ubView.instance[pcMatrices.faceIndex].viewMatrix"};
		constexpr auto CascadeViewProjection{"ubView.cascadeViewProjectionMatrices[pcMatrices.cascadeIndex]"};
	}

	std::string
	AbstractVertexStage::cubemapViewMatrix () const
	{
		return this->is(VertexFeature::CubemapFacePerPass) ? FacePassViewMatrix : MultiviewViewMatrix;
	}

	void
	AbstractVertexStage::prepareMDIModelMatrix ()
	{
		// A second call must not add the text again: main would declare the same const twice and
		// the GLSL would not compile.
		if ( this->preparationAlreadyDone(Keys::ShaderVariable::MDIModelMatrix) )
		{
			return;
		}

		// The 64-bit buffer address travels as two 32-bit push constants. packUint2x32 takes the
		// low half first, so swapping the two would form another address. gl_DrawID then selects
		// the record of the current draw within the multi-draw call.
		this->addPreparedInstruction(Keys::ShaderVariable::MDIModelMatrix,
			"\tconst uint64_t perDrawAddr = packUint2x32(uvec2(pcMatrices.perDrawAddrLo, pcMatrices.perDrawAddrHi));\n"
			"\tconst mat4 svMDIModelMatrix = mat4(PerDrawDataRef(perDrawAddr)[gl_DrawID].modelMatrix);\n\n");
	}

	void
	AbstractVertexStage::prepareInstanceModelMatrix ()
	{
		if ( this->preparationAlreadyDone(Keys::ShaderVariable::InstanceModelMatrix) )
		{
			return;
		}

		// Each instance owns two consecutive matrices, the current one at index * 2 and the
		// previous one at index * 2 + 1. Instance 3 reads entry 6 here, and
		// synthesizeVelocityClipPositions() reads entry 7.
		this->addPreparedInstruction(Keys::ShaderVariable::InstanceModelMatrix,
			"\tconst mat4 svInstanceModelMatrix = ubInstanceTransforms.instanceMatrices[" + this->instanceIndexExpression() + " * 2];\n\n");
	}

	bool
	AbstractVertexStage::prepareSpriteModelMatrix ()
	{
		if ( this->preparationAlreadyDone(Keys::ShaderVariable::SpriteModelMatrix) )
		{
			return true;
		}

		if ( !this->is(VertexFeature::BillBoarding) )
		{
			TraceError{TracerTag} << "The billBoarding is not enabled !";

			return false;
		}

		// Both attributes are requested before any text is added, so a refusal leaves no line in
		// main that names a missing input.
		if ( !this->declareAttribute(VertexAttributeType::ModelPosition) || !this->declareAttribute(VertexAttributeType::ModelScaling) )
		{
			return false;
		}

		const bool upright = this->is(VertexFeature::UprightBillBoarding);

		/* A function declared twice is only a warning: the result does not matter here. */
		if ( upright )
		{
			static_cast< void >(this->declare(generateGetUprightBillBoardModelMatrixFunction()));
		}
		else
		{
			// computeYAxis goes first because getBillBoardModelMatrix calls it, and GLSL wants a
			// function declared before its call.
			static_cast< void >(this->declare(generateComputeUpwardVectorFunction()));
			static_cast< void >(this->declare(generateGetBillBoardModelMatrixFunction()));
		}

		const std::string view = this->is(VertexFeature::CubemapMultiview) ? this->cubemapViewMatrix() : "pcMatrices.viewMatrix";

		// The last column of an inverted view matrix is the camera position in world space, which
		// is the point the sprite has to face.
		this->addPreparedInstruction(Keys::ShaderVariable::SpriteModelMatrix,
			"\tconst mat4 InvView = inverse(" + view + ");\n"
			"\tconst mat4 svSpriteModelMatrix = " + (upright ? "getUprightBillBoardModelMatrix" : "getBillBoardModelMatrix") + "(InvView[3].xyz, vaModelPosition, vaModelScaling);\n\n");

		return true;
	}

	// Gives the expression of the object-to-world matrix after declaring or preparing what it
	// refers to, so the caller can put it in its own text at once. The first matching feature
	// wins: MDI, instancing, instance transforms, then the pushed matrix. On false the expression
	// is left as it was.
	bool
	AbstractVertexStage::resolveWorldModelMatrix (std::string & expression)
	{
		if ( this->is(VertexFeature::MDI) )
		{
			this->prepareMDIModelMatrix();
			expression = Keys::ShaderVariable::MDIModelMatrix;

			return true;
		}

		if ( this->is(VertexFeature::Instancing) )
		{
			/* A sprite's instance data is its position and scaling: its world matrix is the sprite matrix made of them. */
			if ( this->is(VertexFeature::BillBoarding) )
			{
				if ( !this->prepareSpriteModelMatrix() )
				{
					return false;
				}

				expression = Keys::ShaderVariable::SpriteModelMatrix;

				return true;
			}

			if ( !this->declareAttribute(VertexAttributeType::ModelMatrix) )
			{
				return false;
			}

			expression = "vaModelMatrix";

			return true;
		}

		// Without instancing, cubemap and cascade passes fall through to the pushed matrix, as
		// they do in prepareModelViewProjectionMatrix(). The two choices have to agree, or world
		// and clip positions would come from different matrices.
		if ( this->is(VertexFeature::InstanceTransforms) && !this->is(VertexFeature::CubemapMultiview) && !this->is(VertexFeature::CascadedShadowMap) )
		{
			this->prepareInstanceModelMatrix();
			expression = Keys::ShaderVariable::InstanceModelMatrix;

			return true;
		}

		expression = PushedModelMatrix;

		return true;
	}

	// Picks the view and the model factor separately and joins them at the end. A plain instanced
	// mesh, for example, gets pcMatrices.viewMatrix * vaModelMatrix.
	bool
	AbstractVertexStage::prepareModelViewMatrix ()
	{
		if ( this->preparationAlreadyDone(Keys::ShaderVariable::ModelViewMatrix) )
		{
			return true;
		}

		const bool instancing = this->is(VertexFeature::Instancing);
		const bool sprite = instancing && this->is(VertexFeature::BillBoarding);
		std::string view = "pcMatrices.viewMatrix";
		std::string model;

		if ( this->is(VertexFeature::CubemapMultiview) )
		{
			view = this->cubemapViewMatrix();
		}

		// Tested before the MDI and instance-transform rows, so a cubemap pass without instancing
		// keeps the pushed model matrix even when one of those features is on.
		if ( this->is(VertexFeature::CubemapMultiview) && !instancing )
		{
			model = PushedModelMatrix;
		}
		else if ( sprite )
		{
			if ( !this->prepareSpriteModelMatrix() )
			{
				return false;
			}

			model = Keys::ShaderVariable::SpriteModelMatrix;
		}
		else if ( instancing )
		{
			if ( !this->declareAttribute(VertexAttributeType::ModelMatrix) )
			{
				return false;
			}

			model = "vaModelMatrix";
		}
		else if ( this->is(VertexFeature::MDI) )
		{
			this->prepareMDIModelMatrix();
			// This row replaces the push-constant view chosen above with the one in the view
			// uniform block.
			view = "ubView.viewMatrix";
			model = Keys::ShaderVariable::MDIModelMatrix;
		}
		else if ( this->is(VertexFeature::InstanceTransforms) )
		{
			this->prepareInstanceModelMatrix();
			model = Keys::ShaderVariable::InstanceModelMatrix;
		}
		else
		{
			model = PushedModelMatrix;
		}

		this->addPreparedInstruction(Keys::ShaderVariable::ModelViewMatrix, "\tconst mat4 svModelViewMatrix = " + view + " * " + model + ";\n");

		return true;
	}

	// Builds the product so that a vertex meets model, view and projection in that order. Several
	// features can be on together, so the order of the rows decides: cascades come before
	// cubemaps, and after these two instancing rules out the MDI and instance-transform rows.
	bool
	AbstractVertexStage::prepareModelViewProjectionMatrix ()
	{
		if ( this->preparationAlreadyDone(Keys::ShaderVariable::ModelViewProjectionMatrix) )
		{
			return true;
		}

		const bool instancing = this->is(VertexFeature::Instancing);
		const bool sprite = instancing && this->is(VertexFeature::BillBoarding);

		/* The instance's model matrix, prepared or declared as the chosen row needs it. */
		const auto instanceModel = [this, sprite] (std::string & model) {
			if ( sprite )
			{
				model = Keys::ShaderVariable::SpriteModelMatrix;

				return this->prepareSpriteModelMatrix();
			}

			// The name is set even when the declaration fails; callers then return false and never
			// use it.
			model = "vaModelMatrix";

			return this->declareAttribute(VertexAttributeType::ModelMatrix);
		};

		std::string model;
		std::string expression;

		if ( this->is(VertexFeature::CascadedShadowMap) )
		{
			if ( instancing )
			{
				if ( !instanceModel(model) )
				{
					return false;
				}
			}
			else
			{
				model = PushedModelMatrix;
			}

			expression = std::string{CascadeViewProjection} + " * " + model;
		}
		else if ( this->is(VertexFeature::CubemapMultiview) )
		{
			if ( instancing )
			{
				if ( !instanceModel(model) )
				{
					return false;
				}
			}
			else
			{
				model = PushedModelMatrix;
			}

			expression = "ubView.projectionMatrix * " + this->cubemapViewMatrix() + " * " + model;
		}
		else if ( !instancing && this->is(VertexFeature::MDI) )
		{
			this->prepareMDIModelMatrix();
			expression = "pcMatrices.viewProjectionMatrix * svMDIModelMatrix";
		}
		else if ( !instancing && this->is(VertexFeature::InstanceTransforms) )
		{
			this->prepareInstanceModelMatrix();
			// With AdvancedMatrices the view is pushed alone and the projection comes from the
			// uniform block. Otherwise their product arrives ready made, which saves the shader
			// one matrix multiplication.
			expression = this->is(VertexFeature::AdvancedMatrices) ?
				"ubView.projectionMatrix * pcMatrices.viewMatrix * svInstanceModelMatrix" :
				"pcMatrices.viewProjectionMatrix * svInstanceModelMatrix";
		}
		else if ( !instancing )
		{
			// modelViewProjectionMatrixExpression() reaches this row when AdvancedMatrices is the
			// sole feature of its list that is on.
			expression = "ubView.projectionMatrix * pcMatrices.viewMatrix * " + std::string{PushedModelMatrix};
		}
		else
		{
			if ( !instanceModel(model) )
			{
				return false;
			}

			// A sprite has already read pcMatrices.viewMatrix to find the camera, so it uses the
			// separate factors even without AdvancedMatrices.
			expression = sprite || this->is(VertexFeature::AdvancedMatrices) ?
				"ubView.projectionMatrix * pcMatrices.viewMatrix * " + model :
				"pcMatrices.viewProjectionMatrix * " + model;
		}

		this->addPreparedInstruction(Keys::ShaderVariable::ModelViewProjectionMatrix, "\tconst mat4 svModelViewProjectionMatrix = " + expression + ";\n");

		return true;
	}

	bool
	AbstractVertexStage::modelViewProjectionMatrixExpression (std::string & expression)
	{
		using enum VertexFeature;

		// Any of these features means that the product is made in the shader. With none of them it
		// is pushed whole, and no line is added to main.
		if ( this->is(MDI) || this->is(Instancing) || this->is(AdvancedMatrices) || this->is(CubemapMultiview) || this->is(CascadedShadowMap) || this->is(InstanceTransforms) )
		{
			if ( !this->prepareModelViewProjectionMatrix() )
			{
				return false;
			}

			expression = Keys::ShaderVariable::ModelViewProjectionMatrix;

			return true;
		}

		expression = "pcMatrices.modelViewProjectionMatrix";

		return true;
	}

	// The inverse transpose keeps normals perpendicular to their surface under uneven scaling: a
	// scale of (2, 1, 1) multiplies a normal by (0.5, 1, 1). Lengths are not kept, so a
	// transformed normal needs normalizing.
	bool
	AbstractVertexStage::prepareNormalMatrix ()
	{
		if ( this->preparationAlreadyDone(Keys::ShaderVariable::NormalMatrix) )
		{
			return true;
		}

		std::string source;

		if ( this->is(VertexFeature::MDI) )
		{
			this->prepareMDIModelMatrix();
			source = Keys::ShaderVariable::MDIModelMatrix;
		}
		else
		{
			if ( !this->prepareModelViewMatrix() )
			{
				return false;
			}

			source = Keys::ShaderVariable::ModelViewMatrix;
		}

		this->addPreparedInstruction(Keys::ShaderVariable::NormalMatrix, "\tconst mat3 svNormalMatrix = transpose(mat3(inverse(" + source + ")));\n");

		return true;
	}

	// Writes the current and the previous clip position of the vertex. The two results tell
	// failure from absence: false is an error, while true with written left at false means that
	// this kind of draw gets no such outputs.
	bool
	AbstractVertexStage::synthesizeVelocityClipPositions (Generator::Abstract & generator, bool & written)
	{
		using enum VertexFeature;

		written = false;

		if ( this->is(MDI) || this->is(CubemapMultiview) || this->is(CascadedShadowMap) )
		{
			return true;
		}

		/* The previous model matrix. */
		std::string previousModel;

		if ( this->is(Instancing) )
		{
			// A sprite, or an instance without the previous-matrix attribute, uses its current
			// matrix for both frames. The outputs then carry the motion of the camera and of
			// displaced vertices, not that of the instance.
			if ( this->is(BillBoarding) )
			{
				if ( !this->prepareSpriteModelMatrix() )
				{
					return false;
				}

				previousModel = Keys::ShaderVariable::SpriteModelMatrix;
			}
			else if ( this->is(PreviousModelMatrixAttribute) )
			{
				if ( !this->declareAttribute(VertexAttributeType::PreviousModelMatrix) )
				{
					return false;
				}

				previousModel = "vaPreviousModelMatrix";
			}
			else
			{
				if ( !this->declareAttribute(VertexAttributeType::ModelMatrix) )
				{
					return false;
				}

				previousModel = "vaModelMatrix";
			}
		}
		else
		{
			// Without instancing, the previous matrix is taken from the instance-transforms block,
			// so a draw that lacks the block leaves here with nothing written.
			if ( !this->is(InstanceTransforms) )
			{
				return true;
			}

			previousModel = "ubInstanceTransforms.instanceMatrices[" + this->instanceIndexExpression() + " * 2 + 1]";
		}

		if ( !this->declareSynthesizedOutput(generator, "vec4", Keys::ShaderVariable::ClipPositionCurrent, "smooth") ||
			!this->declareSynthesizedOutput(generator, "vec4", Keys::ShaderVariable::ClipPositionPrevious, "smooth") ||
			!this->prepareModelViewProjectionMatrix() )
		{
			return false;
		}

		/* The blocks that move vertices also compute where the vertex was one frame earlier. */
		if ( this->is(SkeletalSkinning) )
		{
			// These flags must be up before the position code is generated.
			// generateVegetationWindCode(), generateHeightfieldSurfaceCode() and the ribbon
			// methods read theirs while they write, and a ribbon block that is already prepared is
			// not written again.
			this->enableFeature(SkinningPreviousMatrices);
		}

		if ( this->is(VegetationWind) )
		{
			this->enableFeature(WindPreviousPosition);
		}

		if ( this->is(OceanSurface) )
		{
			this->enableFeature(OceanPreviousPosition);
		}

		if ( this->is(BeamRibbon) )
		{
			this->enableFeature(BeamPreviousPosition);
		}

		if ( this->is(PathRibbon) )
		{
			this->enableFeature(PathPreviousPosition);
		}

		const char * previousViewProjection = this->is(InfiniteDistance) ? "ubInstanceTransforms.previousViewProjectionInfinity" : "ubInstanceTransforms.previousViewProjection";

		{
			Code{*this, Location::Output} << "svClipPositionCurrent = svModelViewProjectionMatrix * vec4(" << this->vertexPositionExpression() << ", 1.0);";
		}

		{
			// The previous view-projection already contains the view, so the model matrix and the
			// vertex position of the earlier frame are the sole other factors.
			Code{*this, Location::Output} << "svClipPositionPrevious = " << previousViewProjection << " * " << previousModel << " * vec4(" << this->previousVertexPositionExpression() << ", 1.0);";
		}

		// Set last, so that a failure on the way leaves it false.
		written = true;

		return true;
	}

	// Derives the second axis of a sprite from its facing direction and the world's vertical. For
	// backward (0, 0, 1), right is (1, 0, 0) and the result is (0, 1, 0).
	Declaration::Function
	AbstractVertexStage::generateComputeUpwardVectorFunction ()
	{
		Declaration::Function function{"computeYAxis", "vec3"};
		function.addInParameter("vec3", "backward");

		// Once abs(backward.y) passes 0.9999, about 0.8 degrees from vertical, the cross product
		// with (0, 1, 0) shrinks towards zero and cannot be normalized reliably, so a fixed
		// horizontal axis is returned.
		Code{function, Location::Main, 0} <<
			"\tif ( abs(backward.y) > 1.0 - 1.0e-4 )\n\t{\n\t\treturn backward.y > 0.0 ? vec3(0.0, 0.0, 1.0) : vec3(0.0, 0.0, -1.0);\n\t}\n\n"
			"\tconst vec3 right = normalize(cross(vec3(0.0, 1.0, 0.0), backward));\n\n"
			"\treturn cross(backward, right);";

		return function;
	}

	Declaration::Function
	AbstractVertexStage::generateGetBillBoardModelMatrixFunction ()
	{
		Declaration::Function function{"getBillBoardModelMatrix", "mat4"};
		function.addInParameter("const vec3", "cameraPosition");
		function.addInParameter("const vec3", "modelPosition");
		function.addInParameter("const vec3", "modelScaling");

		// The columns are right, the computeYAxis result, backward and the position. The scaling
		// matrix stands on the right, so it stretches the sprite along its own axes and leaves the
		// position unscaled.
		Code{function, Location::Main, 0} <<
			"\tconst vec3 backward = normalize(cameraPosition - modelPosition);\n"
			"\tconst vec3 downward = computeYAxis(backward);\n"
			"\tconst vec3 right = cross(downward, backward);\n"
			"\tconst mat4 scalingMatrix = mat4(\n\t\tvec4(modelScaling.x, 0.0, 0.0, 0.0), \n\t\tvec4(0.0, modelScaling.y, 0.0, 0.0), \n\t\tvec4(0.0, 0.0, modelScaling.z, 0.0), \n\t\tvec4(0.0, 0.0, 0.0, 1.0)\n\t);\n\n"
			"\treturn mat4(vec4(right, 0.0), vec4(downward.xyz, 0.0), vec4(backward, 0.0), vec4(modelPosition, 1.0)) * scalingMatrix;";

		return function;
	}

	Declaration::Function
	AbstractVertexStage::generateGetUprightBillBoardModelMatrixFunction ()
	{
		Declaration::Function function{"getUprightBillBoardModelMatrix", "mat4"};
		function.addInParameter("const vec3", "cameraPosition");
		function.addInParameter("const vec3", "modelPosition");
		function.addInParameter("const vec3", "modelScaling");

		// Dropping the height difference lets the sprite turn about the vertical alone. A camera
		// at (3, 5, 4) and a sprite at the origin give backward (0.6, 0, 0.8) and right (0.8, 0,
		// -0.6). With the camera straight above or below, the flattened vector has almost no
		// length, so +Z is used instead of normalizing it.
		Code{function, Location::Main, 0} <<
			"\tvec3 toCamera = cameraPosition - modelPosition;\n"
			"\ttoCamera.y = 0.0;\n"
			"\tconst vec3 backward = dot(toCamera, toCamera) > 1.0e-12 ? normalize(toCamera) : vec3(0.0, 0.0, 1.0);\n"
			"\tconst vec3 upward = vec3(0.0, 1.0, 0.0);\n"
			"\tconst vec3 right = cross(upward, backward);\n"
			"\tconst mat4 scalingMatrix = mat4(\n\t\tvec4(modelScaling.x, 0.0, 0.0, 0.0), \n\t\tvec4(0.0, modelScaling.y, 0.0, 0.0), \n\t\tvec4(0.0, 0.0, modelScaling.z, 0.0), \n\t\tvec4(0.0, 0.0, 0.0, 1.0)\n\t);\n\n"
			"\treturn mat4(vec4(right, 0.0), vec4(upward, 0.0), vec4(backward, 0.0), vec4(modelPosition, 1.0)) * scalingMatrix;";

		return function;
	}
}
