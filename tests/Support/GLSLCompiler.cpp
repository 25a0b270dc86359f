#include "GLSLCompiler.hpp"

#include <glslang/Include/glslang_c_interface.h>
#include <glslang/Public/resource_limits_c.h>

#include <fstream>
#include <memory>
#include <mutex>

#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"

namespace Ovl::Tests
{
	namespace
	{
		glslang_stage_t
		toGlslang (ShaderStage stage) noexcept
		{
			switch ( stage )
			{
				case ShaderStage::Vertex :
					return GLSLANG_STAGE_VERTEX;

				case ShaderStage::TessellationControl :
					return GLSLANG_STAGE_TESSCONTROL;

				case ShaderStage::TessellationEvaluation :
					return GLSLANG_STAGE_TESSEVALUATION;

				case ShaderStage::Geometry :
					return GLSLANG_STAGE_GEOMETRY;

				case ShaderStage::Fragment :
					return GLSLANG_STAGE_FRAGMENT;

				case ShaderStage::Compute :
					return GLSLANG_STAGE_COMPUTE;

				case ShaderStage::Task :
					return GLSLANG_STAGE_TASK;

				case ShaderStage::Mesh :
					return GLSLANG_STAGE_MESH;
			}

			return GLSLANG_STAGE_VERTEX;
		}

		void
		initializeOnce ()
		{
			static std::once_flag once;

			std::call_once(once, [] {
				glslang_initialize_process();
			});
		}
	}

	std::optional< std::vector< uint32_t > >
	compileGLSL (ShaderStage stage, std::string_view source, std::string * log)
	{
		initializeOnce();

		const std::string code{source};
		const bool meshStages = stage == ShaderStage::Task || stage == ShaderStage::Mesh;

		glslang_input_t input{};
		input.language = GLSLANG_SOURCE_GLSL;
		input.stage = toGlslang(stage);
		input.client = GLSLANG_CLIENT_VULKAN;
		input.client_version = meshStages ? GLSLANG_TARGET_VULKAN_1_3 : GLSLANG_TARGET_VULKAN_1_2;
		input.target_language = GLSLANG_TARGET_SPV;
		input.target_language_version = meshStages ? GLSLANG_TARGET_SPV_1_6 : GLSLANG_TARGET_SPV_1_5;
		input.code = code.c_str();
		input.default_version = 100;
		input.default_profile = GLSLANG_NO_PROFILE;
		input.messages = static_cast< glslang_messages_t >(GLSLANG_MSG_SPV_RULES_BIT | GLSLANG_MSG_VULKAN_RULES_BIT);
		input.resource = glslang_default_resource();

		const std::unique_ptr< glslang_shader_t, decltype(&glslang_shader_delete) > shader{glslang_shader_create(&input), &glslang_shader_delete};

		if ( shader == nullptr )
		{
			return std::nullopt;
		}

		if ( glslang_shader_preprocess(shader.get(), &input) == 0 || glslang_shader_parse(shader.get(), &input) == 0 )
		{
			if ( log != nullptr )
			{
				*log = glslang_shader_get_info_log(shader.get());
			}

			return std::nullopt;
		}

		const std::unique_ptr< glslang_program_t, decltype(&glslang_program_delete) > program{glslang_program_create(), &glslang_program_delete};
		glslang_program_add_shader(program.get(), shader.get());

		if ( glslang_program_link(program.get(), input.messages) == 0 )
		{
			if ( log != nullptr )
			{
				*log = glslang_program_get_info_log(program.get());
			}

			return std::nullopt;
		}

		glslang_program_SPIRV_generate(program.get(), input.stage);

		std::vector< uint32_t > words(glslang_program_SPIRV_get_size(program.get()));
		glslang_program_SPIRV_get(program.get(), words.data());

		return words;
	}

	bool
	validateSPIRV (const std::vector< uint32_t > & words, bool vulkan13)
	{
		const ScratchDirectory scratch;
		const auto path = scratch.path() / "shader.spv";

		{
			std::ofstream file{path, std::ios::binary};
			file.write(reinterpret_cast< const char * >(words.data()), static_cast< std::streamsize >(words.size() * sizeof(uint32_t)));

			if ( !file )
			{
				return false;
			}
		}

		return runTool({"spirv-val", "--target-env", vulkan13 ? "vulkan1.3" : "vulkan1.2", path.string()}) == 0;
	}
}
