#pragma once

#include <cstdint>

namespace Ovl::Tessaline
{
	/** @brief The kinds of shader stages; 0 stands for no stage. */
	enum class ShaderType : uint8_t
	{
		None = 0,
		VertexShader = 1,
		TesselationControlShader = 2,
		TesselationEvaluationShader = 3,
		GeometryShader = 4,
		FragmentShader = 5,
		ComputeShader = 6,
		TaskShader = 7,
		MeshShader = 8
	};

	/** @brief The name of a stage kind ("VertexShader", ...); nullptr outside 1 to 8. */
	[[nodiscard]]
	const char * to_cstring (ShaderType type) noexcept;

	/** @brief The file extension of a stage kind without its dot ("vert", ...); nullptr outside 1 to 8. */
	[[nodiscard]]
	const char * getShaderFileExtension (ShaderType type) noexcept;

	/** @brief Where a synthesized vertex quantity lives. */
	enum class VariableScope : uint8_t
	{
		/** A local constant of the preparation section. */
		Local = 0,
		/** A stage output assigned in the output section. */
		ToNextStage = 1,
		/** A stage output assigned in the preparation section, read by the rest of the stage too. */
		Both = 2
	};

	/** @brief The primitive kind a mesh stage emits. */
	enum class MeshOutputTopology : uint8_t
	{
		Points = 0,
		Lines = 1,
		Triangles = 2
	};
}
