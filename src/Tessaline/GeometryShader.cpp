/*
 * Holds the interface of a geometry stage and writes it out as GLSL. Declarations are collected in
 * four lists, either one by one or copied from the previous stage by a connect call, and source
 * generation later prints the lists after the primitive layouts. A connect call therefore has to
 * come after the previous stage is generated and before this one is.
 */
#include "GeometryShader.hpp"

#include "StageConnection.hpp"
#include "StageInterfaceLists.hpp"
#include "TesselationShaders.hpp"
#include "VertexShader.hpp"

namespace Ovl::Tessaline
{
	// The four overloads pass their own list and messages to shared helpers. The last text ends
	// with an opening quote, which the helper's message continues with the name.
	bool
	GeometryShader::declare (const Declaration::StageInput & declaration)
	{
		return StageInterface::declareNamed(TracerTag, m_stageInputs, declaration, "The stage input is invalid for code generation !", "A stage input declaration named '");
	}

	bool
	GeometryShader::declare (const Declaration::InputBlock & declaration)
	{
		return StageInterface::declareBlock(TracerTag, m_inputBlocks, declaration, "The input block is invalid for code generation !", "An input block declaration named '");
	}

	bool
	GeometryShader::declare (const Declaration::StageOutput & declaration)
	{
		return StageInterface::declareNamed(TracerTag, m_stageOutputs, declaration, "The stage output is invalid for code generation !", "A stage output declaration named '");
	}

	bool
	GeometryShader::declare (const Declaration::OutputBlock & declaration)
	{
		return StageInterface::declareBlock(TracerTag, m_outputBlocks, declaration, "The output block is invalid for code generation !", "An output block declaration named '");
	}

	// Turns the outputs of the vertex stage into inputs here. The caller must have generated the
	// vertex shader, and it must hand over at least one output or block, otherwise nothing is
	// relayed and the result is false.
	bool
	GeometryShader::connectFromPreviousShader (const VertexShader & previous)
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

		/* A geometry stage receives every vertex of its input primitive. */
		std::optional< int32_t > arraySize;

		switch ( m_inputPrimitive.primitive() )
		{
			case Declaration::InputPrimitive::Primitive::Lines :
				arraySize = 2;
				break;

			case Declaration::InputPrimitive::Primitive::LinesAdjacency :
				arraySize = 4;
				break;

			case Declaration::InputPrimitive::Primitive::Triangles :
				// With triangles, an output "vec4 v" of the vertex stage is read here as an array
				// of three, indexed like gl_in.
				arraySize = 3;
				break;

			case Declaration::InputPrimitive::Primitive::TrianglesAdjacency :
				// Three corners plus the three vertices adjacent to the edges.
				arraySize = 6;
				break;

			case Declaration::InputPrimitive::Primitive::Points :
				break;
		}

		StageConnection::relay(*this, previous.stageOutputs(), previous.outputBlocks(), arraySize);

		return true;
	}

	// Applies the same test of a generated previous stage; here a stage with neither outputs,
	// blocks nor output primitives is reported as a warning.
	bool
	GeometryShader::connectFromPreviousShader (const TesselationEvaluationShader & previous)
	{
		if ( !previous.isGenerated() )
		{
			TraceError{TracerTag} << "The tesselation evaluation shader '" << previous.name() << "' is not generated !";

			return false;
		}

		if ( previous.stageOutputs().empty() && previous.outputBlocks().empty() && previous.outputPrimitives().empty() )
		{
			TraceWarning{TracerTag} << "The tesselation evaluation shader '" << previous.name() << "' has no output declaration !";

			return false;
		}

		StageConnection::relay(*this, previous.stageOutputs(), previous.outputBlocks());

		return true;
	}

	bool
	GeometryShader::onSourceCodeGeneration (Generator::Abstract &, std::stringstream & code, std::string &, std::string &)
	{
		// The layouts of the primitives come first, so the input primitive is known to GLSL before
		// the input arrays are declared.
		code << "/* Input primitive */\n" << m_inputPrimitive.sourceCode() << "\n/* Output primitive */\n" << m_outputPrimitive.sourceCode() << '\n';

		generateDeclarations(code, m_stageInputs, "Stage inputs (From previous stage)");
		generateDeclarations(code, m_inputBlocks, "Input blocks (From previous stage)");
		generateDeclarations(code, m_stageOutputs, "Stage outputs (To next stage)");
		generateDeclarations(code, m_outputBlocks, "Output blocks (To next stage)");

		return true;
	}

	// Counts only the entries of the four lists; the two primitives are not part of the figures.
	void
	GeometryShader::onGetDeclarationStats (std::stringstream & stats) const
	{
		stats <<
			"Geometry shader input declarations : \n"
			" - Stage input : " << m_stageInputs.size() << "\n"
			" - Input block : " << m_inputBlocks.size() << "\n"
			"Geometry shader output declarations : \n"
			" - Stage output : " << m_stageOutputs.size() << "\n"
			" - Output block : " << m_outputBlocks.size() << "\n";
	}
}
