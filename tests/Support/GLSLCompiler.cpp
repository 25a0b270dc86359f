/*
 * Turns GLSL into SPIR-V, checks SPIR-V with an external tool, and reads back the inputs and block
 * layouts that glslang sees in a stage. Compilation goes through the engine's compiler, while both
 * reflection functions drive glslang directly through linkForReflection() and share no result with
 * it. Each reflection call builds its own LinkedStage, fills it by parsing and linking, then
 * copies names and numbers into plain structures before it goes away. The two stage mappings must
 * therefore stay in step when ShaderStage grows.
 */
#include "GLSLCompiler.hpp"

#include <fstream>

#include <glslang/Include/Types.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Tessaline/GLSLCompiler.hpp"

namespace Ovl::Tests
{
	namespace
	{
		Tessaline::ShaderType
		toShaderType (ShaderStage stage) noexcept
		{
			using Tessaline::ShaderType;

			switch ( stage )
			{
				case ShaderStage::Vertex :
					return ShaderType::VertexShader;

				case ShaderStage::TessellationControl :
					return ShaderType::TesselationControlShader;

				case ShaderStage::TessellationEvaluation :
					return ShaderType::TesselationEvaluationShader;

				case ShaderStage::Geometry :
					return ShaderType::GeometryShader;

				case ShaderStage::Fragment :
					return ShaderType::FragmentShader;

				case ShaderStage::Compute :
					return ShaderType::ComputeShader;

				case ShaderStage::Task :
					return ShaderType::TaskShader;

				case ShaderStage::Mesh :
					return ShaderType::MeshShader;
			}

			// Reached only by a value outside the enumerators; without a default case, compilers
			// can warn when a new stage is not mapped.
			return ShaderType::None;
		}

		EShLanguage
		toLanguage (ShaderStage stage) noexcept
		{
			switch ( stage )
			{
				case ShaderStage::Vertex :
					return EShLangVertex;

				case ShaderStage::TessellationControl :
					return EShLangTessControl;

				case ShaderStage::TessellationEvaluation :
					return EShLangTessEvaluation;

				case ShaderStage::Geometry :
					return EShLangGeometry;

				case ShaderStage::Fragment :
					return EShLangFragment;

				case ShaderStage::Compute :
					return EShLangCompute;

				case ShaderStage::Task :
					return EShLangTask;

				case ShaderStage::Mesh :
					return EShLangMesh;
			}

			return EShLangVertex;
		}
	}

	std::optional< std::vector< uint32_t > >
	compileGLSL (ShaderStage stage, std::string_view source, std::string * log)
	{
		/* One compiler for the whole program: glslang's built-in tables are made once. */
		static const Tessaline::GLSLCompiler compiler;
		auto result = compiler.compile(toShaderType(stage), std::string{source});

		if ( !result.succeeded() )
		{
			if ( log != nullptr )
			{
				*log = result.log;
			}

			return std::nullopt;
		}

		// The move is needed: words is a member, not a local variable, so returning it plainly
		// would copy the vector. On this path log is left untouched.
		return std::move(result.words);
	}

	bool
	validateSPIRV (const std::vector< uint32_t > & words, bool vulkan13, std::string * log)
	{
		const ScratchDirectory scratch;
		const auto path = scratch.path() / "shader.spv";
		const auto output = scratch.path() / "spirv-val.log";

		{
			// The inner scope closes the stream, which flushes it, before the tool opens the file.
			std::ofstream file{path, std::ios::binary};
			// The size is in bytes: 5 words are written as 20 bytes, in the byte order of the
			// host.
			file.write(reinterpret_cast< const char * >(words.data()), static_cast< std::streamsize >(words.size() * sizeof(uint32_t)));

			if ( !file )
			{
				return false;
			}
		}

		const auto status = runTool({"spirv-val", "--target-env", vulkan13 ? "vulkan1.3" : "vulkan1.2", path.string()}, output);

		// Unlike in compileGLSL(), log is replaced on success as well. If the output file cannot
		// be opened, log becomes empty.
		if ( log != nullptr )
		{
			std::ifstream file{output};
			*log = std::string{std::istreambuf_iterator< char >{file}, std::istreambuf_iterator< char >{}};
		}

		return status == 0;
	}

	namespace
	{
		/* A stage compiled and linked alone for glslang's reflection; the program keeps the shader it was given. */
		struct LinkedStage
		{
			explicit LinkedStage (EShLanguage language) : shader{language} { }

			// The order of these members matters: they are destroyed in reverse, so the program
			// goes before the shader it points to, as glslang requires.
			glslang::TShader shader;
			glslang::TProgram program;
		};

		bool
		linkForReflection (LinkedStage & linked, EShLanguage language, const std::string & source, EShReflectionOptions options, std::string * log)
		{
			/* The engine's compiler keeps the glslang process started while it lives. */
			static const Tessaline::GLSLCompiler process;
			const auto messages = static_cast< EShMessages >(EShMsgSpvRules | EShMsgVulkanRules);

			// glslang stores the pointer and does not copy the text, so both text and source must
			// stay alive until parse() returns.
			const char * text = source.c_str();
			linked.shader.setStrings(&text, 1);
			linked.shader.setEnvInput(glslang::EShSourceGlsl, language, glslang::EShClientVulkan, 100);
			linked.shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_2);
			linked.shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_5);

			if ( !linked.shader.parse(GetDefaultResources(), 100, false, messages) )
			{
				if ( log != nullptr )
				{
					*log = linked.shader.getInfoLog();
				}

				return false;
			}

			linked.program.addShader(&linked.shader);

			// Reflection needs a linked program, hence the short-circuit order. Errors from here
			// on are in the program's log, whereas parse errors are in the shader's.
			if ( !linked.program.link(messages) || !linked.program.buildReflection(options) )
			{
				if ( log != nullptr )
				{
					*log = linked.program.getInfoLog();
				}

				return false;
			}

			return true;
		}
	}

	std::vector< ReflectedInput >
	reflectInputs (ShaderStage stage, const std::string & source, std::string * log)
	{
		std::vector< ReflectedInput > inputs;
		LinkedStage linked{toLanguage(stage)};

		// Without this option, glslang would leave out the inputs that the shader declares but
		// never reads.
		if ( !linkForReflection(linked, toLanguage(stage), source, EShReflectionAllIOVariables, log) )
		{
			// A stage without inputs gives the same empty list; only a failure writes to log.
			return inputs;
		}

		for ( int index = 0; index < linked.program.getNumPipeInputs(); ++index )
		{
			const auto & input = linked.program.getPipeInput(index);
			const auto * type = input.getType();

			if ( type == nullptr || input.name.starts_with("gl_") )
			{
				continue;
			}

			const auto & qualifier = type->getQualifier();
			ReflectedInput entry;
			entry.name = input.name;
			// -1 keeps an input without a location apart from one at location 0.
			entry.location = qualifier.hasLocation() ? static_cast< int32_t >(qualifier.layoutLocation) : -1;
			// A matrix takes one location per column: a mat4x3 gives 3 components and 4 locations,
			// a vec2 gives 2 and 1.
			entry.components = static_cast< uint32_t >(type->isMatrix() ? type->getMatrixRows() : type->getVectorSize());
			entry.locations = static_cast< uint32_t >(type->isMatrix() ? type->getMatrixCols() : 1);
			inputs.push_back(entry);
		}

		return inputs;
	}

	std::map< std::string, ReflectedBlock >
	reflectBlocks (ShaderStage stage, const std::string & source, std::string * log)
	{
		std::map< std::string, ReflectedBlock > blocks;
		LinkedStage linked{toLanguage(stage)};

		// Separate buffers put storage blocks in lists of their own, which the buffer loops below
		// read; the other option keeps members that the shader never uses.
		if ( !linkForReflection(linked, toLanguage(stage), source, static_cast< EShReflectionOptions >(EShReflectionAllBlockVariables | EShReflectionSeparateBuffers), log) )
		{
			return blocks;
		}

		auto & program = linked.program;

		const auto collect = [&blocks] (const glslang::TObjectReflection & block) {
			blocks[block.name].size = block.size;
		};

		for ( int index = 0; index < program.getNumUniformBlocks(); ++index )
		{
			collect(program.getUniformBlock(index));
		}

		for ( int index = 0; index < program.getNumBufferBlocks(); ++index )
		{
			collect(program.getBufferBlock(index));
		}

		/* Members are named "Block.member" (or "member" in blocks without instance names); keep the last part. */
		const auto member = [&blocks, &program] (const glslang::TObjectReflection & variable, bool buffer) {
			const auto blockIndex = variable.index;
			const int count = buffer ? program.getNumBufferBlocks() : program.getNumUniformBlocks();

			// A uniform outside any block, such as a sampler, has a negative index and is skipped.
			if ( blockIndex < 0 || blockIndex >= count )
			{
				return;
			}

			const auto & block = buffer ? program.getBufferBlock(blockIndex) : program.getUniformBlock(blockIndex);
			auto name = variable.name;

			// The dot is cut before the bracket: "Scene.lights[0].color" becomes "color", and
			// "Scene.weights[0]" becomes "weights[0]", then "weights". The other order would
			// reduce the first to "lights".
			if ( const auto dot = name.rfind('.'); dot != std::string::npos )
			{
				name = name.substr(dot + 1);
			}

			if ( const auto bracket = name.find('['); bracket != std::string::npos )
			{
				name = name.substr(0, bracket);
			}

			// emplace() keeps the first offset when two members shorten to the same name.
			blocks[block.name].offsets.emplace(name, variable.offset);
		};

		for ( int index = 0; index < program.getNumUniformVariables(); ++index )
		{
			member(program.getUniform(index), false);
		}

		for ( int index = 0; index < program.getNumBufferVariables(); ++index )
		{
			member(program.getBufferVariable(index), true);
		}

		return blocks;
	}
}
