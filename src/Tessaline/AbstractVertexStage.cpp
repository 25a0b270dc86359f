/*
 * Collects what a vertex stage declares and requests, then turns it into shader text. Requests are
 * checked against a fixed list and queued, and two requests for one quantity are merged into a
 * wider scope. During generation, generatePerVertexCode() runs the preparations, synthesizes the
 * queue in order, and only then places the blocks defining the vertex sources at the start of the
 * top instructions. That order is essential: the syntheses declare attributes and enable features
 * that the later blocks depend on, although the blocks come first in the shader.
 */
#include "AbstractVertexStage.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "Generator/Abstract.hpp"
#include "Keys.hpp"
#include "Tracer.hpp"

namespace Ovl::Tessaline
{
	using Graphics::VertexAttributeType;

	namespace
	{
		/** @brief The quantities the stage synthesizes, in the order they are looked up. */
		constexpr std::array< std::string_view, 21 > SyntheticVariables{
			"gl_Position", "svPositionWorldSpace", "gl_Position@WorldSpace", "svPositionViewSpace", "svPositionTextureSpace",
			"svPrimaryVertexColor", "sv2DTexCoord0", "sv3DTexCoord0", "sv2DTexCoord1", "sv3DTexCoord1",
			"svTangentWorldSpace", "svTangentViewSpace", "svBinormalWorldSpace", "svBinormalViewSpace", "svNormalWorldSpace", "svNormalViewSpace",
			"svModelScale", "svRestPositionModelSpace", "svWorldTBNMatrix", "svViewTBNMatrix", "svTangentToWorld"
		};

		/** @brief The per-draw record of multi-draw indirect, reached by device address. */
		constexpr auto MDIPerDrawDeclaration{
			"\n/* MDI per-draw data (BDA buffer reference). */\n"
			"layout(buffer_reference, std430) readonly buffer PerDrawDataRef\n{\n\tmat4 modelMatrix;\n\tuint frameIndex;\n\tuint _padding[3];\n};\n\n"
		};
	}

	// The output name is pasted unchanged into the generated code, followed by " = ", ".z" or
	// ".xy", so it must denote a writable vec4 in the shader.
	AbstractVertexStage::AbstractVertexStage (std::string name, std::string GLSLVersion, std::string GLSLProfile, std::string positionOutputName)
		: AbstractShader{std::move(name), std::move(GLSLVersion), std::move(GLSLProfile)}, m_positionOutputName{std::move(positionOutputName)}
	{

	}

	// Adds a vertex input once. A duplicate is accepted without a warning because several
	// syntheses routinely ask for the same attribute, for instance the position.
	bool
	AbstractVertexStage::declare (const Declaration::InputAttribute & declaration)
	{
		if ( !declaration.isValid() )
		{
			TraceError{TracerTag} << "The input attribute is invalid for code generation !";

			return false;
		}

		// Model matrix attributes belong to a per-instance vertex buffer, so they are refused
		// unless Instancing is enabled. The feature must therefore be set before such an attribute
		// is declared.
		if ( !this->is(VertexFeature::Instancing) && declaration.isModelMatricesVBOAttribute() )
		{
			TraceError{TracerTag} << "This is invalid to add a matrix attribute with non instancing vertex shader !";

			return false;
		}

		if ( hasDeclarationNamed(m_inputAttributes, declaration.name()) )
		{
			return true;
		}

		m_inputAttributes.emplace_back(declaration);
		// Keeps the set of types in step with the list of inputs, since the skinning code consults
		// the set. The cast relies on an attribute's location being the numeric value of its type.
		m_declaredAttributeTypes.insert(static_cast< VertexAttributeType >(declaration.location()));

		return true;
	}

	// The first declaration of a name wins: a second one logs a warning, is dropped and still
	// counts as success, even if its type or location differs.
	bool
	AbstractVertexStage::declare (const Declaration::StageOutput & declaration)
	{
		if ( !declaration.isValid() )
		{
			TraceError{TracerTag} << "The stage output is invalid for code generation !";

			return false;
		}

		if ( hasDeclarationNamed(m_stageOutputs, declaration.name()) )
		{
			TraceWarning{TracerTag} << "A stage output declaration named '" << declaration.name() << "' already exists !";

			return true;
		}

		m_stageOutputs.emplace_back(declaration);

		return true;
	}

	bool
	AbstractVertexStage::declare (const Declaration::OutputBlock & declaration)
	{
		if ( !declaration.isValid() )
		{
			TraceError{TracerTag} << "The output block is invalid for code generation !";

			return false;
		}

		// Blocks are matched by instance name, so two blocks with different instance names are
		// both kept even if their block names are equal.
		if ( hasBlockInstance(m_outputBlocks, declaration.instanceName()) )
		{
			TraceWarning{TracerTag} << "An output block declaration named '" << declaration.name() << "' already exists !";

			return true;
		}

		m_outputBlocks.emplace_back(declaration);

		return true;
	}

	bool
	AbstractVertexStage::declareAttribute (VertexAttributeType type)
	{
		return this->declare(Declaration::InputAttribute{type});
	}

	// Declares an output at the next free location, unless the name already exists.
	bool
	AbstractVertexStage::declareSynthesizedOutput (Generator::Abstract & generator, const char * type, const char * name, const char * interpolation)
	{
		/* An output already there keeps its locations: asking the generator again would leave a hole. */
		if ( hasDeclarationNamed(m_stageOutputs, name) )
		{
			return true;
		}

		// A mat3 output takes one location per column, so at location 4 it covers 4, 5 and 6.
		// Reserving just one would make the next output overlap it.
		const auto location = generator.getNextShaderVariableLocation(std::string_view{type} == "mat3" ? 3 : 1);

		return this->declare(Declaration::StageOutput{location, type, name, interpolation});
	}

	// Appends without looking for duplicates; preparationAlreadyDone() is the test to make first,
	// as a repeated entry would emit its text twice. Entries are written in the order they were
	// added, so one that reads another must be added after it.
	void
	AbstractVertexStage::addPreparedInstruction (const char * name, std::string instruction)
	{
		m_preparedInstructions.emplace_back(name, std::move(instruction));
	}

	// Null is tested first because a std::string_view cannot be built from a null pointer. The
	// match is exact, including case.
	bool
	AbstractVertexStage::isSyntheticVariableAllowed (const char * name) noexcept
	{
		return name != nullptr && std::ranges::find(SyntheticVariables, std::string_view{name}) != SyntheticVariables.end();
	}

	// Queues a quantity, or widens the scope of one already queued. Nothing is generated here, so
	// later requests can still change the scope.
	bool
	AbstractVertexStage::requestSynthesizeInstruction (const char * name, VariableScope scope)
	{
		if ( !isSyntheticVariableAllowed(name) )
		{
			// A null name is also rejected by the test above, so it is replaced by an empty text
			// before being streamed.
			TraceError{TracerTag} << "Unable to synthesize '" << (name == nullptr ? "" : name) << "' variable for " << to_cstring(this->type()) << " '" << this->name() << "' !";

			return false;
		}

		bool found = false;

		for ( auto & [requestName, requestScope] : m_requests )
		{
			if ( requestName == name )
			{
				found = true;

				// Two different scopes always merge into Both: Local followed by ToNextStage gives
				// Both, and Both followed by Local stays Both. The entry keeps its place in the
				// queue, so quantities that depend on it still come later.
				if ( requestScope != scope )
				{
					requestScope = VariableScope::Both;
				}
			}
		}

		// A repeated request ends here; its dependencies were already queued the first time.
		if ( found )
		{
			return true;
		}

		/* The tangent-space position reads the four view-space quantities: they come first. */
		if ( std::string_view{name} == Keys::ShaderVariable::PositionTextureSpace )
		{
			for ( const auto * dependency : {Keys::ShaderVariable::PositionViewSpace, Keys::ShaderVariable::TangentViewSpace, Keys::ShaderVariable::BinormalViewSpace, Keys::ShaderVariable::NormalViewSpace} )
			{
				// The recursion is one level deep, since none of the four dependencies has
				// dependencies of its own. If one is already queued for the next stage, the Local
				// request widens it to Both, which moves its assignment to the top instructions
				// where the projection can read it.
				if ( !this->requestSynthesizeInstruction(dependency, VariableScope::Local) )
				{
					return false;
				}
			}
		}

		m_requests.emplace_back(name, scope);

		return true;
	}

	bool
	AbstractVertexStage::preparationAlreadyDone (const char * name) const noexcept
	{
		return name != nullptr && std::ranges::any_of(m_preparedInstructions, [name] (const auto & prepared) {
			return prepared.first == name;
		});
	}

	// Dispatches each request to its synthesis, in queue order. The quantities that receive no
	// scope, such as the screen-space position and the vertex colour, are written to the output
	// instructions whatever was requested. A failure stops the loop and leaves the text already
	// appended in place.
	bool
	AbstractVertexStage::synthesizeRequestInstructions (Generator::Abstract & generator, std::string & topInstructions, std::string & outputInstructions)
	{
		namespace Keys = Keys::ShaderVariable;

		for ( const auto & [name, scope] : m_requests )
		{
			// Starts as false so that a name accepted by the list but lacking a branch fails
			// instead of being ignored. A new quantity therefore needs both a list entry and a
			// branch.
			bool success = false;

			if ( name == Keys::Position )
			{
				success = this->synthesizeVertexPositionInScreenSpace(outputInstructions);
			}
			else if ( name == Keys::PositionWorldSpace )
			{
				success = this->synthesizeVertexPositionInWorldSpace(generator, topInstructions, outputInstructions, scope, false);
			}
			else if ( name == Keys::PositionAtWorldSpace )
			{
				success = this->synthesizeVertexPositionInWorldSpace(generator, topInstructions, outputInstructions, scope, true);
			}
			else if ( name == Keys::RestPositionModelSpace )
			{
				success = this->synthesizeRestPositionInModelSpace(generator, outputInstructions);
			}
			else if ( name == Keys::ModelScale )
			{
				success = this->synthesizeModelScale(generator, outputInstructions);
			}
			else if ( name == Keys::PositionViewSpace )
			{
				success = this->synthesizeVertexPositionInViewSpace(generator, topInstructions, outputInstructions, scope);
			}
			else if ( name == Keys::PositionTextureSpace )
			{
				success = this->synthesizeVertexPositionInTextureSpace(generator, topInstructions, outputInstructions, scope);
			}
			else if ( name == Keys::PrimaryVertexColor )
			{
				success = this->synthesizeVertexColor(generator, outputInstructions);
			}
			else if ( name == Keys::Primary2DTextureCoordinates || name == Keys::Primary3DTextureCoordinates || name == Keys::Secondary2DTextureCoordinates || name == Keys::Secondary3DTextureCoordinates )
			{
				success = this->synthesizeVertexTextureCoordinates(generator, topInstructions, outputInstructions, name, scope);
			}
			else if ( name == Keys::TangentWorldSpace || name == Keys::BinormalWorldSpace || name == Keys::NormalWorldSpace )
			{
				// The enclosing condition admits just three names, so whatever is neither the
				// tangent nor the binormal is the normal.
				const auto type = name == Keys::TangentWorldSpace ? VertexAttributeType::Tangent : (name == Keys::BinormalWorldSpace ? VertexAttributeType::Binormal : VertexAttributeType::Normal);
				success = this->synthesizeVertexVectorInWorldSpace(generator, topInstructions, outputInstructions, type, scope);
			}
			else if ( name == Keys::TangentViewSpace || name == Keys::BinormalViewSpace || name == Keys::NormalViewSpace )
			{
				const auto type = name == Keys::TangentViewSpace ? VertexAttributeType::Tangent : (name == Keys::BinormalViewSpace ? VertexAttributeType::Binormal : VertexAttributeType::Normal);
				success = this->synthesizeVertexVectorInViewSpace(generator, topInstructions, outputInstructions, type, scope);
			}
			else if ( name == Keys::WorldTBNMatrix )
			{
				success = this->synthesizeWorldTBNMatrix(generator, topInstructions, outputInstructions, scope);
			}
			else if ( name == Keys::ViewTBNMatrix )
			{
				success = this->synthesizeViewTBNMatrix(generator, topInstructions, outputInstructions, scope);
			}
			else if ( name == Keys::TangentToWorldMatrix )
			{
				success = this->synthesizeTangentToWorldMatrix(generator, topInstructions, outputInstructions, scope);
			}

			if ( !success )
			{
				return false;
			}
		}

		return true;
	}

	bool
	AbstractVertexStage::generateMainUniqueInstructions (Generator::Abstract & generator, std::string & topInstructions, std::string & outputInstructions)
	{
		// The synthesized lines are held back because the syntheses call preparation methods as
		// they run. A line reading svModelViewMatrix must come after the instruction defining it,
		// so the prepared instructions are written first and this buffer is appended last.
		std::string synthesized;

		if ( !this->synthesizeRequestInstructions(generator, synthesized, outputInstructions) )
		{
			return false;
		}

		for ( const auto & prepared : m_preparedInstructions )
		{
			topInstructions += prepared.second;
		}

		if ( !m_preparedInstructions.empty() )
		{
			topInstructions += '\n';
		}

		topInstructions += synthesized;

		return true;
	}

	// Assembles the stage in a fixed order and returns false at the first step that fails,
	// possibly after some text was added.
	bool
	AbstractVertexStage::generatePerVertexCode (Generator::Abstract & generator, std::stringstream & code, std::string & topInstructions, std::string & outputInstructions)
	{
		/* 1. Outputs and preparations that the syntheses read. */
		if ( this->is(VertexFeature::HeightfieldPixelFrameOutputs) && (this->is(VertexFeature::HeightfieldSurface) || this->is(VertexFeature::MeshShadedHeightfield)) )
		{
			if ( !this->declareHeightfieldPixelFrameOutputs(generator, outputInstructions) )
			{
				return false;
			}
		}

		if ( this->is(VertexFeature::ImposterBillboard) && !this->prepareImposterBillboard(generator) )
		{
			return false;
		}

		if ( this->is(VertexFeature::BeamRibbon) && !this->prepareBeamRibbon(generator) )
		{
			return false;
		}

		if ( this->is(VertexFeature::PathRibbon) && !this->preparePathRibbon(generator) )
		{
			return false;
		}

		/* 2. The requested quantities. */
		if ( !this->generateMainUniqueInstructions(generator, topInstructions, outputInstructions) )
		{
			return false;
		}

		/* 3. The blocks that define the vertex sources, now that the syntheses said what they read. */
		if ( this->is(VertexFeature::HeightfieldSurface) )
		{
			// The position expression prefers hfPosition to the wind and skinned positions, so
			// either displacement would be generated and then ignored. The combination is refused
			// instead.
			if ( this->is(VertexFeature::SkeletalSkinning) || this->is(VertexFeature::VegetationWind) )
			{
				TraceError{TracerTag} << "A heightfield surface cannot be skinned or displaced by the wind !";

				return false;
			}

			// Declared here as well because the requests may not have included any position. If
			// one did, this call changes nothing.
			if ( !this->declareAttribute(VertexAttributeType::Position) )
			{
				return false;
			}

			// Inserting at the front puts the block ahead of the syntheses that read hfPosition
			// and the other heightfield variables.
			topInstructions.insert(0, this->generateHeightfieldSurfaceCode());
		}

		std::string sourceBlocks;

		if ( this->is(VertexFeature::SkeletalSkinning) )
		{
			/* The block reads the rest position and the bone attributes whatever the requests were. */
			if ( !this->declareAttribute(VertexAttributeType::Position) || !this->declareAttribute(VertexAttributeType::BoneInfluence) || !this->declareAttribute(VertexAttributeType::BoneWeight) )
			{
				return false;
			}

			sourceBlocks += this->generateSkeletalSkinningCode();
		}

		if ( this->is(VertexFeature::VegetationWind) )
		{
			if ( !this->declareAttribute(VertexAttributeType::Position) || !this->declareAttribute(VertexAttributeType::VertexColor) )
			{
				return false;
			}

			// Texture coordinates are an extra input that is declared only when flutter is
			// enabled.
			if ( this->is(VertexFeature::WindFlutter) && !this->declareAttribute(VertexAttributeType::Primary2DTextureCoordinates) )
			{
				return false;
			}

			// With skinning active, the wind displaces the animated pose instead of the rest
			// position. This requires the skinning block to be appended to the same string first,
			// so that skinnedPosition is defined before the wind code reads it.
			sourceBlocks += this->generateVegetationWindCode(this->is(VertexFeature::SkeletalSkinning) ? "skinnedPosition" : "vaVertex");
		}

		// The resulting order is skinning, wind, the text already present, the preparations and
		// the synthesized lines. For a heightfield the string is empty, as both features were
		// refused above.
		topInstructions.insert(0, sourceBlocks);

		/* 4. The per-draw record of multi-draw indirect. */
		if ( this->is(VertexFeature::MDI) )
		{
			// This goes into the code stream rather than the instructions because a buffer
			// declaration must be at global scope. Under std430 the record takes 64 bytes for the
			// matrix, 4 for the index and 12 for the padding, 80 in all, and whatever fills the
			// buffer must follow that layout.
			code << MDIPerDrawDeclaration;
		}

		return true;
	}

	// Reports list sizes, so an attribute or output requested several times counts once.
	void
	AbstractVertexStage::onGetDeclarationStats (std::stringstream & stats) const
	{
		stats <<
			"Vertex shader input declarations : \n"
			" - Input attribute : " << m_inputAttributes.size() << "\n"
			"Vertex shader output declarations : \n"
			" - Output block : " << m_outputBlocks.size() << "\n"
			" - Stage output : " << m_stageOutputs.size() << "\n";
	}
}
