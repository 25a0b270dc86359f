#pragma once

#include "AbstractShader.hpp"

namespace Ovl::Tessaline
{
	/** @brief A compute stage: nothing beyond the common declarations (no program slot creates one). */
	class ComputeShader final : public AbstractShader
	{
		public:

			ComputeShader (std::string name, std::string GLSLVersion, std::string GLSLProfile)
				: AbstractShader{std::move(name), std::move(GLSLVersion), std::move(GLSLProfile)}
			{

			}

			[[nodiscard]]
			ShaderType type () const override { return ShaderType::ComputeShader; }

		private:

			bool onSourceCodeGeneration (Generator::Abstract &, std::stringstream &, std::string &, std::string &) override { return true; }

			void onGetDeclarationStats (std::stringstream &) const override { }
	};
}
