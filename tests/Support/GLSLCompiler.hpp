#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Ovl::Tests
{
	/** @brief Shader stages the test compiler accepts. */
	enum class ShaderStage
	{
		Vertex,
		TessellationControl,
		TessellationEvaluation,
		Geometry,
		Fragment,
		Compute,
		Task,
		Mesh
	};

	/**
	 * @brief Compiles GLSL source to SPIR-V words with glslang, for Vulkan 1.2 / SPIR-V 1.5 (1.6 for task and
	 * mesh stages). Returns no value when the source does not compile or link; the compiler's log is then written
	 * into @p log when given. Any thread may call it (the glslang process is initialised once).
	 */
	std::optional< std::vector< uint32_t > > compileGLSL (ShaderStage stage, std::string_view source, std::string * log = nullptr);

	/**
	 * @brief Validates SPIR-V words with the `spirv-val` tool for the Vulkan 1.2 environment (1.3 for SPIR-V 1.6).
	 * Returns true when the binary is valid.
	 */
	bool validateSPIRV (const std::vector< uint32_t > & words, bool vulkan13 = false);
}
