#pragma once

#include <cstdint>
#include <map>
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
	 * @brief Compiles GLSL source to SPIR-V words with the engine's compiler (glslang), for Vulkan 1.2 / SPIR-V 1.5.
	 * Returns no value when the source does not compile or link; the compiler's log is then written into @p log when
	 * given. Any thread may call it.
	 */
	std::optional< std::vector< uint32_t > > compileGLSL (ShaderStage stage, std::string_view source, std::string * log = nullptr);

	/**
	 * @brief Validates SPIR-V words with the `spirv-val` tool for the Vulkan 1.2 environment (1.3 when asked).
	 * Returns true when the binary is valid; @p log receives the tool's standard output when given.
	 */
	bool validateSPIRV (const std::vector< uint32_t > & words, bool vulkan13 = false, std::string * log = nullptr);

	/** @brief One interface block as glslang's reflection sees it: its size and the offset of each member. */
	struct ReflectedBlock
	{
		int32_t size{-1};
		std::map< std::string, int32_t > offsets;
	};

	/**
	 * @brief Compiles and links a stage and answers glslang's own reflection of its uniform and storage blocks, by
	 * block name (members by their name without the block prefix). Empty when the source does not compile.
	 */
	std::map< std::string, ReflectedBlock > reflectBlocks (ShaderStage stage, const std::string & source, std::string * log = nullptr);

	/** @brief One stage input as glslang's reflection sees it: its location, the components of each location it takes, and how many locations. */
	struct ReflectedInput
	{
		std::string name;
		int32_t location{-1};
		uint32_t components{0};
		uint32_t locations{1};
	};

	/**
	 * @brief Compiles and links a stage and answers glslang's reflection of its declared inputs (read or not; built-ins
	 * left out). Empty when the source does not compile.
	 */
	std::vector< ReflectedInput > reflectInputs (ShaderStage stage, const std::string & source, std::string * log = nullptr);
}
