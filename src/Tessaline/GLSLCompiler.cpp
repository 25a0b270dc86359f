/*
 * Turns GLSL text into SPIR-V words through glslang, checks SPIR-V words given from outside with
 * SPIRV-Tools, and merges a compiler log into a numbered listing. Constructors and destructors
 * share one count of glslang's process under a mutex, whereas a compilation works on local objects
 * and reads only the clamped target version. The text that was parsed travels in the result with
 * the log, so that the two can be handed together to annotatedListing(). One comparison with
 * HighestTargetAPIVersion selects the client, the SPIR-V version, the validator environment and
 * the label, so these must change together.
 */
#include "GLSLCompiler.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <mutex>
#include <optional>
#include <string_view>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv-tools/libspirv.hpp>

#include "Base/NonCryptographicHash.hpp"
#include "Base/SourceCodeParser.hpp"
#include "Base/Version.hpp"
#include "Identification.hpp"

namespace Ovl::Tessaline
{
	namespace
	{
		/** @brief The limits every compilation uses: glslang's defaults without the NV mesh-shading and dual-source limits. */
		const TBuiltInResource &
		resourceLimits ()
		{
			// A function-local static is initialised once even when several threads arrive first
			// together, so the address handed to glslang stays the same and its contents are only
			// read afterwards.
			static const TBuiltInResource limits = [] {
				auto resources = *GetDefaultResources();
				resources.maxMeshOutputVerticesNV = 0;
				resources.maxMeshOutputPrimitivesNV = 0;
				resources.maxMeshWorkGroupSizeX_NV = 0;
				resources.maxMeshWorkGroupSizeY_NV = 0;
				resources.maxMeshWorkGroupSizeZ_NV = 0;
				resources.maxTaskWorkGroupSizeX_NV = 0;
				resources.maxTaskWorkGroupSizeY_NV = 0;
				resources.maxTaskWorkGroupSizeZ_NV = 0;
				resources.maxMeshViewCountNV = 0;
				resources.maxDualSourceDrawBuffersEXT = 0;

				return resources;
			}();

			return limits;
		}

		// There is no default case, so a compiler that checks enum switches can report a new
		// ShaderType without a mapping. None gives an empty optional, which compile() turns into a
		// set-up failure.
		std::optional< EShLanguage >
		toLanguage (ShaderType type) noexcept
		{
			switch ( type )
			{
				case ShaderType::VertexShader :
					return EShLangVertex;

				case ShaderType::TesselationControlShader :
					return EShLangTessControl;

				case ShaderType::TesselationEvaluationShader :
					return EShLangTessEvaluation;

				case ShaderType::GeometryShader :
					return EShLangGeometry;

				case ShaderType::FragmentShader :
					return EShLangFragment;

				case ShaderType::ComputeShader :
					return EShLangCompute;

				case ShaderType::TaskShader :
					return EShLangTask;

				case ShaderType::MeshShader :
					return EShLangMesh;

				case ShaderType::None :
					break;
			}

			return std::nullopt;
		}

		// Preprocessing, parsing and linking take the same flags, so one set of SPIR-V and Vulkan
		// rules holds through all three.
		constexpr auto Messages = static_cast< EShMessages >(EShMsgSpvRules | EShMsgVulkanRules | EShMsgDebugInfo);
		// The GLSL version assumed when the source has no #version line; the calls do not force
		// it, so a #version in the source wins. setEnvInput() also takes it as the version of the
		// Vulkan dialect.
		constexpr int DefaultVersion{100};

		/* glslang's process: started by the first compiler, stopped with the last. */
		std::mutex ProcessMutex;
		// Counts the compilers whose m_processReady is true; read and written only with
		// ProcessMutex held.
		size_t ProcessClients{0};
		// Atomic because failNextProcessStartForTesting() sets it without taking ProcessMutex.
		std::atomic_bool ProcessStartFailureForced{false};

		/** @brief The leading decimal number of a field (leading zeros allowed); none when the field does not start with a digit. */
		std::optional< uint64_t >
		leadingNumber (std::string_view field) noexcept
		{
			uint64_t value = 0;
			// from_chars skips no blanks and stops at the first non-digit: "0012" gives 12 and "12
			// x" gives 12, but " 12" gives none. A number past 64 bits sets the error and gives
			// none too.
			const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);

			if ( error != std::errc{} || end == field.data() )
			{
				return std::nullopt;
			}

			return value;
		}

		// The lines are views into the text, which must outlive them. "a\nb\n" yields "a", "b" and
		// a last empty line, and an empty text yields one empty line.
		std::vector< std::string_view >
		splitLines (std::string_view text)
		{
			std::vector< std::string_view > lines;
			size_t start = 0;

			while ( start <= text.size() )
			{
				const auto end = text.find('\n', start);

				if ( end == std::string_view::npos )
				{
					lines.push_back(text.substr(start));

					break;
				}

				lines.push_back(text.substr(start, end - start));
				start = end + 1;
			}

			return lines;
		}
	}

	// The lock covers both the test of the count and its increment, so two first compilers cannot
	// both start glslang. The early returns leave the count alone and m_processReady false.
	GLSLCompiler::GLSLCompiler (uint32_t targetAPIVersion)
		: m_targetAPIVersion{clampTargetAPIVersion(targetAPIVersion)}
	{
		const std::scoped_lock lock{ProcessMutex};

		// The exchange consumes the request, so a single constructor fails for it and the next one
		// starts normally.
		if ( ProcessStartFailureForced.exchange(false) )
		{
			return;
		}

		if ( ProcessClients == 0 && !glslang::InitializeProcess() )
		{
			return;
		}

		++ProcessClients;
		m_processReady = true;
	}

	GLSLCompiler::~GLSLCompiler ()
	{
		// A compiler without a share must not touch the count: decrementing it from 0 would wrap
		// the unsigned value.
		if ( !m_processReady )
		{
			return;
		}

		const std::scoped_lock lock{ProcessMutex};

		if ( --ProcessClients == 0 )
		{
			glslang::FinalizeProcess();
		}
	}

	void
	GLSLCompiler::failNextProcessStartForTesting () noexcept
	{
		ProcessStartFailureForced.store(true);
	}

	const char *
	GLSLCompiler::targetLabel () const noexcept
	{
		// The stored version is already clamped, so "not below" means exactly 1.2. A 1.0 target
		// (0x400000) gets the 1.1 label, matching what compile() chooses for it.
		return m_targetAPIVersion < HighestTargetAPIVersion ? "vk1.1-spv1.3" : "vk1.2-spv1.5";
	}

	uint64_t
	GLSLCompiler::toolchainIdentity () const
	{
		// The separators keep neighbouring fields apart: without them "1" and "12" would hash like
		// "11" and "2".
		const auto identity = glslVersionString() + '|' + std::to_string(glslang::GetSpirvGeneratorVersion()) + '|' + this->targetLabel() + '|' + Base::to_string(Identification::EngineVersion);

		return Base::fnv1a64(identity.data(), identity.size());
	}

	bool
	GLSLCompiler::validate (std::span< const uint32_t > words, std::string & failure) const
	{
		constexpr uint32_t Magic{0x07230203};
		constexpr size_t HeaderWords{5};

		const bool vulkan12 = m_targetAPIVersion >= HighestTargetAPIVersion;
		/* SPIR-V 1.5 for Vulkan 1.2, 1.3 below, as the version word writes them (0x00MMmm00). */
		const uint32_t highestVersion = vulkan12 ? 0x00010500U : 0x00010300U;

		// Must be emptied first, since the message consumer below writes only into an empty text.
		failure.clear();

		if ( words.size() < HeaderWords )
		{
			failure = std::to_string(words.size()) + " words, fewer than a SPIR-V header";

			return false;
		}

		if ( words[0] != Magic )
		{
			failure = "no SPIR-V magic number";

			return false;
		}

		// The mask requires the top and bottom bytes to be 0. For a Vulkan 1.1 target 0x00010300
		// passes, while 0x00010500 is past the highest version and is refused.
		if ( (words[1] & 0xFF0000FFU) != 0 || words[1] < 0x00010000U || words[1] > highestVersion )
		{
			failure = "the SPIR-V version word " + std::to_string(words[1]) + " is not one this target reads";

			return false;
		}

		if ( words[3] == 0 )
		{
			failure = "the id bound is 0";

			return false;
		}

		spvtools::SpirvTools tools{vulkan12 ? SPV_ENV_VULKAN_1_2 : SPV_ENV_VULKAN_1_1};
		tools.SetMessageConsumer([&failure] (spv_message_level_t, const char *, const spv_position_t & position, const char * message) {
			if ( failure.empty() )
			{
				failure = "word " + std::to_string(position.index) + ": " + (message != nullptr ? message : "invalid");
			}
		});

		if ( !tools.Validate(words.data(), words.size()) )
		{
			// Gives a reason even when the validator refuses the words without sending a message.
			if ( failure.empty() )
			{
				failure = "refused by the SPIR-V validator";
			}

			return false;
		}

		return true;
	}

	std::string
	GLSLCompiler::glslVersionString ()
	{
		return glslang::GetGlslVersionString();
	}

	// Each line feed is compared with the last character kept, so a run of any length shrinks to
	// one. A line feed at the very start stays: "\n\na\n\n\nb" becomes "\na\nb". Lines holding
	// blanks are not empty and stay.
	std::string
	GLSLCompiler::squeezeEmptyLines (const std::string & text)
	{
		std::string squeezed;
		squeezed.reserve(text.size());

		for ( const char character : text )
		{
			if ( character == '\n' && !squeezed.empty() && squeezed.back() == '\n' )
			{
				continue;
			}

			squeezed += character;
		}

		return squeezed;
	}

	// The step is set before its work begins, so an early return leaves the name of the step that
	// failed in the result.
	CompilationResult
	GLSLCompiler::compile (ShaderType type, const std::string & source) const
	{
		CompilationResult result;
		const auto language = toLanguage(type);

		if ( !language.has_value() )
		{
			result.log = "Unknown shader type !";

			return result;
		}

		const bool vulkan12 = m_targetAPIVersion >= HighestTargetAPIVersion;
		const auto client = vulkan12 ? glslang::EShTargetVulkan_1_2 : glslang::EShTargetVulkan_1_1;
		const auto target = vulkan12 ? glslang::EShTargetSpv_1_5 : glslang::EShTargetSpv_1_3;

		// setStrings() keeps the pointer it is given, not the characters, so the pointer variable
		// and the string behind it must live until the shader has been preprocessed or parsed.
		const auto configure = [&] (glslang::TShader & shader, const char * const * text) {
			shader.setStrings(text, 1);
			shader.setEnvInput(glslang::EShSourceGlsl, *language, glslang::EShClientVulkan, DefaultVersion);
			shader.setEnvClient(glslang::EShClientVulkan, client);
			shader.setEnvTarget(glslang::EShTargetSpv, target);
		};

		glslang::TShader::ForbidIncluder includer;

		/* 1. Preprocessing. */
		result.step = CompilationResult::Step::Preprocessing;
		result.source = source;

		std::string preprocessed;

		{
			glslang::TShader shader{*language};
			const char * text = source.c_str();
			configure(shader, &text);

			if ( !shader.preprocess(&resourceLimits(), DefaultVersion, ECoreProfile, false, false, Messages, &preprocessed, includer) )
			{
				result.log = shader.getInfoLog();

				return result;
			}
		}

		/* 2. Parsing the text without its empty lines, so that messages number the lines of the listing. */
		result.step = CompilationResult::Step::Parsing;
		// The parser reads this string's own buffer, so result.source must not change until
		// parsing is over.
		result.source = squeezeEmptyLines(preprocessed);

		glslang::TShader shader{*language};
		const char * text = result.source.c_str();
		configure(shader, &text);

		if ( !shader.parse(&resourceLimits(), DefaultVersion, ECoreProfile, false, false, Messages, includer) )
		{
			result.log = shader.getInfoLog();

			return result;
		}

		/* 3. Linking. */
		result.step = CompilationResult::Step::Linking;

		// Declared after the shader and therefore destroyed before it, as glslang asks: the
		// program holds a pointer to the shader.
		glslang::TProgram program;
		program.addShader(&shader);

		if ( !program.link(Messages) )
		{
			result.log = std::string{shader.getInfoLog()} + program.getInfoLog();

			return result;
		}

		/* 4. Translation. */
		spv::SpvBuildLogger logger;
		glslang::SpvOptions options;
		options.generateDebugInfo = false;
		options.disableOptimizer = true;
		options.validate = false;

		glslang::GlslangToSpv(*program.getIntermediate(*language), result.words, &logger, &options);
		// The logger's messages do not affect the step, so succeeded() can be true while
		// translationMessages is not empty.
		result.translationMessages = logger.getAllMessages();
		result.step = CompilationResult::Step::Done;

		return result;
	}

	std::string
	GLSLCompiler::annotatedListing (const std::string & source, const std::string & log)
	{
		Base::SourceCodeParser parser{source, Base::SourceCodeParser::MinimumLineNumberWidth, false};

		for ( const auto line : splitLines(log) )
		{
			if ( line.empty() )
			{
				continue;
			}

			/* "ERROR: 0:12: 'name' : message": severity, string number, line, then the message (a column may follow the line). */
			std::vector< std::string_view > fields;
			size_t start = 0;

			// Cuts at the first four colons. "ERROR: 0:12: 'name' : message" gives "ERROR", " 0",
			// "12" and " 'name' "; the rest is not stored, as the whole line is passed to
			// annotate().
			for ( size_t index = 0; index < line.size() && fields.size() < 4; ++index )
			{
				if ( line[index] == ':' )
				{
					fields.push_back(line.substr(start, index - start));
					start = index + 1;
				}
			}

			std::optional< uint64_t > lineNumber;
			uint64_t column = 0;

			if ( fields.size() >= 3 )
			{
				auto stringNumber = fields[1];
				stringNumber.remove_prefix(std::min(stringNumber.find_first_not_of(' '), stringNumber.size()));

				// Only an all-digit string number makes the third field count as a line, so a
				// message that merely contains colons is not pinned to a wrong place. In "ERROR:
				// 0:12:7: message" the fourth field is all digits and gives column 7.
				if ( !stringNumber.empty() && stringNumber.find_first_not_of("0123456789") == std::string_view::npos )
				{
					lineNumber = leadingNumber(fields[2]);

					if ( fields.size() >= 4 && !fields[3].empty() && fields[3].find_first_not_of("0123456789") == std::string_view::npos )
					{
						column = leadingNumber(fields[3]).value_or(0);
					}
				}
			}

			parser.annotate(lineNumber.value_or(0), column, line);
		}

		return parser.getParsedSourceCode();
	}
}
