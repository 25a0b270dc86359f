#include "TesselationShaders.hpp"

#include "StageConnection.hpp"
#include "StageInterfaceLists.hpp"
#include "VertexShader.hpp"

namespace Ovl::Tessaline
{
	bool
	AbstractTesselationStage::declare (const Declaration::StageInput & declaration)
	{
		return StageInterface::declareNamed(this->tag(), m_stageInputs, declaration, "The stage input is invalid for code generation !", "A stage input declaration named '");
	}

	bool
	AbstractTesselationStage::declare (const Declaration::InputBlock & declaration)
	{
		return StageInterface::declareBlock(this->tag(), m_inputBlocks, declaration, "The input block is invalid for code generation !", "An input block declaration named '");
	}

	bool
	AbstractTesselationStage::declare (const Declaration::InputPrimitive & declaration)
	{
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

		if ( previous.stageOutputs().empty() && previous.outputBlocks().empty() )
		{
			return false;
		}

		StageConnection::relay(*this, previous.stageOutputs(), previous.outputBlocks());

		return true;
	}

	bool
	TesselationEvaluationShader::connectFromPreviousShader (const TesselationControlShader & previous)
	{
		if ( !previous.isGenerated() )
		{
			TraceError{TracerTag} << "The tesselation control shader '" << previous.name() << "' is not generated !";

			return false;
		}

		if ( previous.stageOutputs().empty() && previous.outputBlocks().empty() && previous.outputPrimitives().empty() )
		{
			TraceWarning{TracerTag} << "The tesselation control shader '" << previous.name() << "' has no output declaration !";

			return false;
		}

		StageConnection::relay(*this, previous.stageOutputs(), previous.outputBlocks());

		return true;
	}
}
