/*
 * Declares the geometry stage as a store of inputs and outputs that is filled by declare and
 * connect calls and read when the source is written. The using declaration keeps the overloads of
 * the base class visible, which the ones declared here would otherwise hide.
 */
#pragma once

#include <vector>

#include "AbstractShader.hpp"
#include "Declaration/StageInterface.hpp"

namespace Ovl::Tessaline
{
	// Forward declarations are enough, since both stages appear here only as references.
	class VertexShader;
	class TesselationEvaluationShader;

	/** @brief The geometry stage, with its input and output primitives fixed at construction. */
	class GeometryShader final : public AbstractShader
	{
		public:

			static constexpr auto TracerTag{"GeometryShader"};

			using AbstractShader::declare;

			GeometryShader (std::string name, Declaration::InputPrimitive inputPrimitive, Declaration::OutputPrimitive outputPrimitive, std::string GLSLVersion, std::string GLSLProfile)
				: AbstractShader{std::move(name), std::move(GLSLVersion), std::move(GLSLProfile)}, m_inputPrimitive{inputPrimitive}, m_outputPrimitive{outputPrimitive}
			{

			}

			[[nodiscard]]
			ShaderType type () const override { return ShaderType::GeometryShader; }

			// Each overload returns false when the declaration is not accepted, so callers can
			// chain them with &&.
			bool declare (const Declaration::StageInput & declaration);
			bool declare (const Declaration::InputBlock & declaration);
			bool declare (const Declaration::StageOutput & declaration);
			bool declare (const Declaration::OutputBlock & declaration);

			/** @brief Takes the vertex stage's outputs as inputs, as arrays sized by the input primitive. */
			bool connectFromPreviousShader (const VertexShader & previous);

			/** @brief Takes the tessellation evaluation stage's outputs as inputs. */
			bool connectFromPreviousShader (const TesselationEvaluationShader & previous);

			// The accessors return references into the shader. They must not outlive it, and a
			// later declaration may reallocate the vector and invalidate iterators and element
			// references.
			[[nodiscard]]
			const std::vector< Declaration::StageInput > & stageInputs () const noexcept { return m_stageInputs; }

			[[nodiscard]]
			const std::vector< Declaration::InputBlock > & inputBlocks () const noexcept { return m_inputBlocks; }

			[[nodiscard]]
			const std::vector< Declaration::StageOutput > & stageOutputs () const noexcept { return m_stageOutputs; }

			[[nodiscard]]
			const std::vector< Declaration::OutputBlock > & outputBlocks () const noexcept { return m_outputBlocks; }

		private:

			bool onSourceCodeGeneration (Generator::Abstract & generator, std::stringstream & code, std::string & topInstructions, std::string & outputInstructions) override;

			void onGetDeclarationStats (std::stringstream & stats) const override;

			// Sets the array size of the inputs taken from a vertex stage, besides being printed
			// in the source.
			Declaration::InputPrimitive m_inputPrimitive;
			Declaration::OutputPrimitive m_outputPrimitive;
			// The lists keep the order of declaration, and the source prints them in the sequence
			// they have here.
			std::vector< Declaration::StageInput > m_stageInputs;
			std::vector< Declaration::InputBlock > m_inputBlocks;
			std::vector< Declaration::StageOutput > m_stageOutputs;
			std::vector< Declaration::OutputBlock > m_outputBlocks;
	};
}
