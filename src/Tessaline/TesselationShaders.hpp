#pragma once

#include <vector>

#include "AbstractShader.hpp"
#include "Declaration/StageInterface.hpp"

namespace Ovl::Tessaline
{
	class VertexShader;

	/** @brief What the two tessellation stages hold: inputs, input blocks and primitives, outputs, output blocks and primitives. */
	class AbstractTesselationStage : public AbstractShader
	{
		public:

			using AbstractShader::declare;

			bool declare (const Declaration::StageInput & declaration);
			bool declare (const Declaration::InputBlock & declaration);
			bool declare (const Declaration::InputPrimitive & declaration);
			bool declare (const Declaration::StageOutput & declaration);
			bool declare (const Declaration::OutputBlock & declaration);
			bool declare (const Declaration::OutputPrimitive & declaration);

			[[nodiscard]]
			const std::vector< Declaration::StageInput > & stageInputs () const noexcept { return m_stageInputs; }

			[[nodiscard]]
			const std::vector< Declaration::InputBlock > & inputBlocks () const noexcept { return m_inputBlocks; }

			[[nodiscard]]
			const std::vector< Declaration::StageOutput > & stageOutputs () const noexcept { return m_stageOutputs; }

			[[nodiscard]]
			const std::vector< Declaration::OutputBlock > & outputBlocks () const noexcept { return m_outputBlocks; }

			[[nodiscard]]
			const std::vector< Declaration::OutputPrimitive > & outputPrimitives () const noexcept { return m_outputPrimitives; }

		protected:

			AbstractTesselationStage (std::string name, std::string GLSLVersion, std::string GLSLProfile)
				: AbstractShader{std::move(name), std::move(GLSLVersion), std::move(GLSLProfile)}
			{

			}

			bool onSourceCodeGeneration (Generator::Abstract & generator, std::stringstream & code, std::string & topInstructions, std::string & outputInstructions) override;

			/** @brief The summary lines under the stage's own headings. */
			void writeStats (std::stringstream & stats, const char * stageWords) const;

			[[nodiscard]]
			const char * tag () const noexcept { return to_cstring(this->type()); }

		private:

			std::vector< Declaration::StageInput > m_stageInputs;
			std::vector< Declaration::InputBlock > m_inputBlocks;
			std::vector< Declaration::InputPrimitive > m_inputPrimitives;
			std::vector< Declaration::StageOutput > m_stageOutputs;
			std::vector< Declaration::OutputBlock > m_outputBlocks;
			std::vector< Declaration::OutputPrimitive > m_outputPrimitives;
	};

	/** @brief The tessellation control stage. */
	class TesselationControlShader final : public AbstractTesselationStage
	{
		public:

			static constexpr auto TracerTag{"TesselationControlShader"};

			TesselationControlShader (std::string name, std::string GLSLVersion, std::string GLSLProfile)
				: AbstractTesselationStage{std::move(name), std::move(GLSLVersion), std::move(GLSLProfile)}
			{

			}

			[[nodiscard]]
			ShaderType type () const override { return ShaderType::TesselationControlShader; }

			/** @brief Takes the vertex stage's outputs and output blocks as inputs. @return false when it is not generated or passes nothing. */
			bool connectFromPreviousShader (const VertexShader & previous);

		private:

			void onGetDeclarationStats (std::stringstream & stats) const override { this->writeStats(stats, "Tesselation control shader"); }
	};

	/** @brief The tessellation evaluation stage. */
	class TesselationEvaluationShader final : public AbstractTesselationStage
	{
		public:

			static constexpr auto TracerTag{"TesselationEvaluationShader"};

			TesselationEvaluationShader (std::string name, std::string GLSLVersion, std::string GLSLProfile)
				: AbstractTesselationStage{std::move(name), std::move(GLSLVersion), std::move(GLSLProfile)}
			{

			}

			[[nodiscard]]
			ShaderType type () const override { return ShaderType::TesselationEvaluationShader; }

			/** @brief Takes the control stage's outputs and output blocks as inputs. @return false (traced) when it is not generated or declares nothing. */
			bool connectFromPreviousShader (const TesselationControlShader & previous);

		private:

			void onGetDeclarationStats (std::stringstream & stats) const override { this->writeStats(stats, "Tesselation evaluation shader"); }
	};
}
