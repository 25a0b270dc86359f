/*
 * Turns the declarations held by the two tessellation stages into GLSL text and carries the
 * interface from stage to stage. The abstract base keeps the declaration lists, fills them through
 * the shared declaring rules and writes them out; each final stage first checks its own setting,
 * writes its layout line, then calls the base. Connecting runs down the pipeline: the control
 * stage reads a generated vertex stage, and the evaluation stage reads a generated control stage.
 * Patch size and tessellation mode must be set before the stage that owns them is generated.
 */
#include "TesselationShaders.hpp"

#include "StageConnection.hpp"
#include "StageInterfaceLists.hpp"
#include "Tracer.hpp"
#include "VertexShader.hpp"

namespace Ovl::Tessaline
{
	namespace
	{
		// The switch has no default label; a value outside the enumerators reaches the last return
		// and gives the same word as Triangles.
		const char *
		primitiveWord (TesselationPrimitive primitive) noexcept
		{
			switch ( primitive )
			{
				case TesselationPrimitive::Triangles :
					return "triangles";

				case TesselationPrimitive::Quads :
					return "quads";

				case TesselationPrimitive::Isolines :
					return "isolines";
			}

			return "triangles";
		}

		const char *
		spacingWord (TesselationSpacing spacing) noexcept
		{
			switch ( spacing )
			{
				case TesselationSpacing::Equal :
					return "equal_spacing";

				case TesselationSpacing::FractionalEven :
					return "fractional_even_spacing";

				case TesselationSpacing::FractionalOdd :
					return "fractional_odd_spacing";
			}

			return "equal_spacing";
		}
	}

	// Joins the words in a fixed order. Quads with FractionalOdd, Clockwise and point mode gives
	// "layout (quads, fractional_odd_spacing, cw, point_mode) in;" and a line end.
	std::string
	tesselationModeLayout (const TesselationMode & mode)
	{
		std::string layout{"layout ("};
		layout += primitiveWord(mode.primitive);
		layout += ", ";
		layout += spacingWord(mode.spacing);
		layout += mode.winding == TesselationWinding::Clockwise ? ", cw" : ", ccw";

		if ( mode.pointMode )
		{
			layout += ", point_mode";
		}

		return layout + ") in;\n";
	}

	// A true result does not prove that the list grew: a name already present only warns, and the
	// first declaration is kept.
	bool
	AbstractTesselationStage::declare (const Declaration::StageInput & declaration)
	{
		return StageInterface::declareNamed(this->tag(), m_stageInputs, declaration, "The stage input is invalid for code generation !", "A stage input declaration named '");
	}

	// Duplicates are matched on the instance name, so two blocks with the same block name can both
	// be kept.
	bool
	AbstractTesselationStage::declare (const Declaration::InputBlock & declaration)
	{
		return StageInterface::declareBlock(this->tag(), m_inputBlocks, declaration, "The input block is invalid for code generation !", "An input block declaration named '");
	}

	bool
	AbstractTesselationStage::declare (const Declaration::InputPrimitive & declaration)
	{
		// The null message switches off the validity check, so this overload cannot return false.
		return StageInterface::declarePrimitive(this->tag(), m_inputPrimitives, declaration, nullptr, "An input primitive declaration named '");
	}

	bool
	AbstractTesselationStage::declare (const Declaration::StageOutput & declaration)
	{
		return StageInterface::declareNamed(this->tag(), m_stageOutputs, declaration, "The stage output is invalid for code generation !", "A stage output declaration named '");
	}

	bool
	AbstractTesselationStage::declare (const Declaration::OutputBlock & declaration)
	{
		return StageInterface::declareBlock(this->tag(), m_outputBlocks, declaration, "The output block is invalid for code generation !", "An output block declaration named '");
	}

	bool
	AbstractTesselationStage::declare (const Declaration::OutputPrimitive & declaration)
	{
		return StageInterface::declarePrimitive(this->tag(), m_outputPrimitives, declaration, "The output primitive is invalid for code generation !", "An output primitive declaration named '");
	}

	// Cannot fail itself: the final stages do their refusing before they call it, while the stream
	// is still untouched by them.
	bool
	AbstractTesselationStage::onSourceCodeGeneration (Generator::Abstract &, std::stringstream & code, std::string &, std::string &)
	{
		generateDeclarations(code, m_stageInputs, "Stage inputs (From previous stage)");
		generateDeclarations(code, m_inputBlocks, "Input blocks (From previous stage)");
		generateDeclarations(code, m_inputPrimitives, "Input primitives (Geometry shader only)");
		generateDeclarations(code, m_stageOutputs, "Stage outputs (To next stage)");
		generateDeclarations(code, m_outputBlocks, "Output blocks (To next stage)");
		generateDeclarations(code, m_outputPrimitives, "Output primitives (Geometry shader only)");

		return true;
	}

	void
	AbstractTesselationStage::writeStats (std::stringstream & stats, const char * stageWords) const
	{
		stats <<
			stageWords << " input declarations : \n"
			" - Stage input : " << m_stageInputs.size() << "\n"
			" - Input block : " << m_inputBlocks.size() << "\n"
			" - Input primitive : " << m_inputPrimitives.size() << "\n" <<
			stageWords << " output declarations : \n"
			" - Stage output : " << m_stageOutputs.size() << "\n"
			" - Output block : " << m_outputBlocks.size() << "\n"
			" - Output primitive : " << m_outputPrimitives.size() << "\n";
	}

	bool
	TesselationControlShader::connectFromPreviousShader (const VertexShader & previous)
	{
		if ( !previous.isGenerated() )
		{
			TraceError{TracerTag} << "The vertex shader '" << previous.name() << "' is not generated !";

			return false;
		}

		// Leaves without a trace, so the false result is the only sign that nothing was passed on.
		if ( previous.stageOutputs().empty() && previous.outputBlocks().empty() )
		{
			return false;
		}

		// With true, a plain output is declared with array size -1 (unsized), while one of array
		// size 4 is skipped. The result stays true even if outputs are skipped or refused.
		StageConnection::relayPatch(*this, previous.stageOutputs(), previous.outputBlocks(), true);

		return true;
	}

	bool
	TesselationControlShader::onSourceCodeGeneration (Generator::Abstract & generator, std::stringstream & code, std::string & topInstructions, std::string & outputInstructions)
	{
		// Zero is the unset value, so this also catches a stage whose setPatchSize() was never
		// called; 32 passes, 33 is refused.
		if ( m_patchSize == 0 || m_patchSize > MaxPatchSize )
		{
			TraceError{TracerTag} << "The tesselation control shader '" << this->name() << "' needs a patch size from 1 to " << MaxPatchSize << " (" << m_patchSize << ") !";

			return false;
		}

		code << "/* Output patch */\nlayout (vertices = " << m_patchSize << ") out;\n\n";

		return AbstractTesselationStage::onSourceCodeGeneration(generator, code, topInstructions, outputInstructions);
	}

	bool
	TesselationEvaluationShader::connectFromPreviousShader (const TesselationControlShader & previous)
	{
		if ( !previous.isGenerated() )
		{
			TraceError{TracerTag} << "The tesselation control shader '" << previous.name() << "' is not generated !";

			return false;
		}

		// Output primitives count as output here, but only outputs and blocks are relayed below.
		if ( previous.stageOutputs().empty() && previous.outputBlocks().empty() && previous.outputPrimitives().empty() )
		{
			TraceWarning{TracerTag} << "The tesselation control shader '" << previous.name() << "' has no output declaration !";

			return false;
		}

		// With false, the array size decides: an output of size 3 becomes an unsized input (-1),
		// one of size 0 stays a single value.
		StageConnection::relayPatch(*this, previous.stageOutputs(), previous.outputBlocks(), false);

		return true;
	}

	bool
	TesselationEvaluationShader::onSourceCodeGeneration (Generator::Abstract & generator, std::stringstream & code, std::string & topInstructions, std::string & outputInstructions)
	{
		// The mode has to be set explicitly, even to use the default values of TesselationMode;
		// the dereference below relies on this check.
		if ( !m_tesselationMode.has_value() )
		{
			TraceError{TracerTag} << "The tesselation evaluation shader '" << this->name() << "' has no tesselation mode !";

			return false;
		}

		code << "/* Tesselation mode */\n" << tesselationModeLayout(*m_tesselationMode) << "\n";

		return AbstractTesselationStage::onSourceCodeGeneration(generator, code, topInstructions, outputInstructions);
	}
}
