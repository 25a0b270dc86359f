#pragma once

#include "AbstractVertexStage.hpp"

namespace Ovl::Tessaline
{
	/** @brief The vertex stage: the per-vertex code, then its attributes, outputs and output blocks. */
	class VertexShader final : public AbstractVertexStage
	{
		public:

			VertexShader (std::string name, std::string GLSLVersion, std::string GLSLProfile)
				: AbstractVertexStage{std::move(name), std::move(GLSLVersion), std::move(GLSLProfile), "gl_Position"}
			{

			}

			[[nodiscard]]
			ShaderType type () const override { return ShaderType::VertexShader; }

		private:

			bool onSourceCodeGeneration (Generator::Abstract & generator, std::stringstream & code, std::string & topInstructions, std::string & outputInstructions) override;
	};
}
