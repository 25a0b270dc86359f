#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "AbstractShader.hpp"
#include "Declaration/StageInterface.hpp"

namespace Ovl::Tessaline
{
	class VertexShader;

	/** @brief The patch the tessellator subdivides (the evaluation stage's input layout word). */
	enum class TesselationPrimitive : uint8_t
	{
		Triangles = 0,
		Quads = 1,
		Isolines = 2
	};

	/** @brief How tessellation levels become segments. */
	enum class TesselationSpacing : uint8_t
	{
		Equal = 0,
		FractionalEven = 1,
		FractionalOdd = 2
	};

	/** @brief The winding of the generated triangles. */
	enum class TesselationWinding : uint8_t
	{
		CounterClockwise = 0,
		Clockwise = 1
	};

	/** @brief What the evaluation stage asks of the tessellator: "layout (triangles, equal_spacing, ccw) in;". */
	struct TesselationMode
	{
		TesselationPrimitive primitive{TesselationPrimitive::Triangles};
		TesselationSpacing spacing{TesselationSpacing::Equal};
		TesselationWinding winding{TesselationWinding::CounterClockwise};
		/** Emits points in place of lines or triangles. */
		bool pointMode{false};
	};

	/** @brief The GLSL input layout line of a tessellation mode, with its line end. */
	[[nodiscard]]
	std::string tesselationModeLayout (const TesselationMode & mode);

	/** @brief The largest patch every Vulkan device takes (maxTessellationPatchSize, gl_MaxPatchVertices). */
	static constexpr uint32_t MaxPatchSize{32};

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

			/**
			 * @brief Takes the vertex stage's outputs and output blocks as inputs, as unsized arrays over the vertices of the
			 * patch (an output that is itself an array is left out with a warning). @return false when it is not generated
			 * or passes nothing.
			 */
			bool connectFromPreviousShader (const VertexShader & previous);

			/** @brief The number of control points of each output patch ("layout (vertices = N) out;"); 1 to 32, required to generate. */
			void setPatchSize (uint32_t patchSize) noexcept { m_patchSize = patchSize; }

			/** @brief The patch size; 0 when not set. */
			[[nodiscard]]
			uint32_t patchSize () const noexcept { return m_patchSize; }

		private:

			/* Writes the output patch layout; refuses (error) a stage without a valid patch size. */
			bool onSourceCodeGeneration (Generator::Abstract & generator, std::stringstream & code, std::string & topInstructions, std::string & outputInstructions) override;

			void onGetDeclarationStats (std::stringstream & stats) const override { this->writeStats(stats, "Tesselation control shader"); }

			uint32_t m_patchSize{0};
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

			/**
			 * @brief Takes the control stage's outputs and output blocks as inputs: its per-vertex (array) outputs as unsized
			 * arrays, its per-patch outputs as they are. @return false (traced) when it is not generated or declares nothing.
			 */
			bool connectFromPreviousShader (const TesselationControlShader & previous);

			/** @brief What the stage asks of the tessellator; required to generate. */
			void setTesselationMode (const TesselationMode & mode) noexcept { m_tesselationMode = mode; }

			[[nodiscard]]
			const std::optional< TesselationMode > & tesselationMode () const noexcept { return m_tesselationMode; }

		private:

			/* Writes the tessellation mode layout; refuses (error) a stage without one. */
			bool onSourceCodeGeneration (Generator::Abstract & generator, std::stringstream & code, std::string & topInstructions, std::string & outputInstructions) override;

			void onGetDeclarationStats (std::stringstream & stats) const override { this->writeStats(stats, "Tesselation evaluation shader"); }

			std::optional< TesselationMode > m_tesselationMode;
	};
}
