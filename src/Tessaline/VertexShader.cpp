/*
 * Writes the vertex stage in two steps, the shared per-vertex code and then its interface
 * declarations.
 */
#include "VertexShader.hpp"

namespace Ovl::Tessaline
{
	bool
	VertexShader::onSourceCodeGeneration (Generator::Abstract & generator, std::stringstream & code, std::string & topInstructions, std::string & outputInstructions)
	{
		// Runs first so that inputs or outputs it registers are in the lists read below.
		if ( !this->generatePerVertexCode(generator, code, topInstructions, outputInstructions) )
		{
			return false;
		}

		generateDeclarations(code, this->inputAttributes(), "Input vertex attributes (Vertex shader only)");
		generateDeclarations(code, this->stageOutputs(), "Stage outputs (To next stage)");
		generateDeclarations(code, this->outputBlocks(), "Output blocks (To next stage)");

		return true;
	}
}
