#pragma once

#include <string>
#include <vector>

#include "AbstractShader.hpp"
#include "Declaration/StageInterface.hpp"

namespace Ovl::Tessaline
{
	class AbstractVertexStage;
	class VertexShader;
	class MeshShader;
	class TesselationEvaluationShader;
	class GeometryShader;

	/**
	 * @brief The last stage of a graphics program: inputs from the stage before it, output fragments, and for
	 * heightfield surfaces the frame of each pixel rebuilt from the normal clipmap.
	 */
	class FragmentShader final : public AbstractShader
	{
		public:

			static constexpr auto TracerTag{"FragmentShader"};

			using AbstractShader::declare;

			FragmentShader (std::string name, std::string GLSLVersion, std::string GLSLProfile)
				: AbstractShader{std::move(name), std::move(GLSLVersion), std::move(GLSLProfile)}
			{

			}

			[[nodiscard]]
			ShaderType type () const override { return ShaderType::FragmentShader; }

			bool declare (const Declaration::StageInput & declaration);
			bool declare (const Declaration::InputBlock & declaration);
			bool declare (const Declaration::OutputFragment & declaration);

			bool connectFromPreviousShader (const VertexShader & previous);
			bool connectFromPreviousShader (const MeshShader & previous);
			bool connectFromPreviousShader (const TesselationEvaluationShader & previous);
			bool connectFromPreviousShader (const GeometryShader & previous);

			/**
			 * @brief Takes a per-vertex stage's outputs as inputs; with the heightfield pixel frame on, the frame
			 * vectors arrive under their heightfield names and are recomputed per pixel under their own.
			 * @return false (traced) when the stage is not generated; true otherwise, also without outputs.
			 */
			bool connectFromPerVertexStage (const AbstractVertexStage & previous);

			/** @brief Rebuilds the heightfield frame per pixel (turn on before connecting). */
			void enableHeightfieldPixelFrame () noexcept { m_heightfieldPixelFrame = true; }

			[[nodiscard]]
			bool heightfieldPixelFrame () const noexcept { return m_heightfieldPixelFrame; }

			[[nodiscard]]
			const std::vector< Declaration::StageInput > & stageInputs () const noexcept { return m_stageInputs; }

			[[nodiscard]]
			const std::vector< Declaration::InputBlock > & inputBlocks () const noexcept { return m_inputBlocks; }

			[[nodiscard]]
			const std::vector< Declaration::OutputFragment > & outputFragments () const noexcept { return m_outputFragments; }

			/** @brief "vec4 toSRGBColor (const in vec4 linearRGB)": linear RGB to sRGB, alpha unchanged. */
			[[nodiscard]]
			static Declaration::Function generateToSRGBColorFunction ();

			/** @brief "vec4 toLinearColor (const in vec4 sRGB)": sRGB to linear RGB, alpha unchanged. */
			[[nodiscard]]
			static Declaration::Function generateToLinearColorFunction ();

		private:

			bool onSourceCodeGeneration (Generator::Abstract & generator, std::stringstream & code, std::string & topInstructions, std::string & outputInstructions) override;

			void onGetDeclarationStats (std::stringstream & stats) const override;

			std::vector< Declaration::StageInput > m_stageInputs;
			std::vector< Declaration::InputBlock > m_inputBlocks;
			std::vector< Declaration::OutputFragment > m_outputFragments;
			std::vector< std::string > m_heightfieldOverriddenNames;
			bool m_heightfieldPixelFrame{false};
	};
}
