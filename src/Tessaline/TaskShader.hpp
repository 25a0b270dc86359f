#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "AbstractShader.hpp"

namespace Ovl::Tessaline
{
	/** @brief The task stage of mesh shading: a work group size and the payload it shares with the mesh stage. */
	class TaskShader final : public AbstractShader
	{
		public:

			TaskShader (std::string name, std::string GLSLVersion, std::string GLSLProfile, const std::array< uint32_t, 3 > & workGroupSize);

			[[nodiscard]]
			ShaderType type () const override { return ShaderType::TaskShader; }

			/** @brief The GLSL text of the task payload (the same text is given to the mesh stage). */
			void setPayloadDeclaration (std::string payload) { m_payloadDeclaration = std::move(payload); }

			[[nodiscard]]
			const std::string & payloadDeclaration () const noexcept { return m_payloadDeclaration; }

			[[nodiscard]]
			const std::array< uint32_t, 3 > & workGroupSize () const noexcept { return m_workGroupSize; }

		private:

			bool onSourceCodeGeneration (Generator::Abstract & generator, std::stringstream & code, std::string & topInstructions, std::string & outputInstructions) override;

			void onGetDeclarationStats (std::stringstream & stats) const override;

			std::string m_payloadDeclaration;
			std::array< uint32_t, 3 > m_workGroupSize;
	};
}
