/*
 * Collects the declarations of a shader and turns them into one GLSL text. The declare() overloads
 * fill one list per kind, refusing invalid entries and keeping the first of two duplicates.
 * generateSourceCode() then writes the headers, lets the derived shader contribute through
 * onSourceCodeGeneration(), writes the lists, closes with main(), and stores the text with its
 * hash. Extensions must be set before that call, since the headers are written first. Tracing and
 * writing to a file use the stored text, so they come after a successful generation.
 */
#include "AbstractShader.hpp"

#include <locale>

#include "Base/IO.hpp"
#include "Base/NonCryptographicHash.hpp"
#include "Base/SourceCodeParser.hpp"
#include "Base/TokenFormatter.hpp"
#include "Tracer.hpp"

namespace Ovl::Tessaline
{
	namespace
	{
		/** @brief The shared declaring rule: refuse invalid, ignore a duplicate with a warning, else append. */
		template< typename list_t, typename declaration_t, typename duplicate_t >
		bool
		declareInto (list_t & list, const declaration_t & declaration, bool valid, const char * invalidMessage, duplicate_t isDuplicate, const std::string & duplicateMessage)
		{
			if ( !valid )
			{
				TraceError{AbstractShader::TracerTag} << invalidMessage;

				return false;
			}

			// The test is passed as a callable so that it runs only once the declaration is known
			// to be valid.
			if ( isDuplicate() )
			{
				TraceWarning{AbstractShader::TracerTag} << duplicateMessage;

				// A duplicate still counts as success: the entry declared first stays in the list
				// and the new one is dropped, even if its content differs.
				return true;
			}

			list.emplace_back(declaration);

			return true;
		}

		// Building a std::string from a null pointer is undefined behavior, so null becomes an
		// empty string. The declare() overloads need this: they build the duplicate message before
		// declareInto() looks at the validity, hence also for an invalid declaration.
		std::string
		text (const char * value)
		{
			return value == nullptr ? std::string{} : std::string{value};
		}
	}

	AbstractShader::AbstractShader (std::string name, std::string GLSLVersion, std::string GLSLProfile)
		: NameableTrait{std::move(name)}, m_GLSLVersion{std::move(GLSLVersion)}, m_GLSLProfile{std::move(GLSLProfile)}
	{

	}

	void
	AbstractShader::setExtensionBehavior (const char * extension, const char * behavior)
	{
		// Each call adds a line, in call order and without looking for duplicates. For example,
		// "GL_EXT_ray_query" with "require" gives "#extension GL_EXT_ray_query : require".
		m_extensions.emplace_back("#extension " + text(extension) + " : " + text(behavior));
	}

	bool
	AbstractShader::declare (const Declaration::SpecializationConstant & declaration)
	{
		return declareInto(m_specializationConstants, declaration, declaration.isValid(), "The specialization constant is invalid for code generation !",
			[&] { return hasDeclarationNamed(m_specializationConstants, declaration.name()); },
			"A specialization constant declaration named '" + text(declaration.name()) + "' already exists !");
	}

	bool
	AbstractShader::declare (const Declaration::Function & declaration)
	{
		return declareInto(m_functions, declaration, declaration.isValid(), "The function is invalid for code generation !",
			[&] { return hasDeclarationNamed(m_functions, declaration.name()); },
			"A function declaration named '" + text(declaration.name()) + "' already exists !");
	}

	bool
	AbstractShader::declare (const Declaration::Structure & declaration)
	{
		return declareInto(m_structures, declaration, declaration.isValid(), "The structure is invalid for code generation !",
			[&] { return hasDeclarationNamed(m_structures, declaration.name()); },
			"A structure declaration named '" + text(declaration.name()) + "' already exists !");
	}

	bool
	AbstractShader::declare (const Declaration::UniformBlock & declaration)
	{
		return declareInto(m_uniformBlocks, declaration, declaration.isValid(), "The uniform block is invalid for code generation !",
			[&] { return hasBlockInstance(m_uniformBlocks, declaration.instanceName()); },
			"An uniform block declaration named '" + text(declaration.name()) + "' already exists !");
	}

	bool
	AbstractShader::declare (const Declaration::ShaderStorageBlock & declaration)
	{
		return declareInto(m_shaderStorageBlocks, declaration, declaration.isValid(), "The shader storage block is invalid for code generation !",
			[&] { return hasBlockInstance(m_shaderStorageBlocks, declaration.instanceName()); },
			"A shader storage block declaration named '" + text(declaration.name()) + "' already exists !");
	}

	// Does not use declareInto(), because declaring the same sampler again is accepted silently
	// here. Only a conflicting one is worth a warning.
	bool
	AbstractShader::declare (const Declaration::Sampler & declaration)
	{
		if ( !declaration.isValid() )
		{
			TraceError{TracerTag} << "The sampler declaration is invalid for code generation !";

			return false;
		}

		for ( const auto & sampler : m_samplers )
		{
			// The string views compare the characters; comparing two plain C strings would compare
			// their addresses.
			if ( std::string_view{sampler.name()} != declaration.name() )
			{
				continue;
			}

			// The first declaration wins even in a conflict. With a sampler at set 1, binding 0, a
			// second one of that name at set 1, binding 2 is traced and dropped, and the generated
			// code keeps binding 0.
			if ( sampler.set() != declaration.set() || sampler.binding() != declaration.binding() || std::string_view{sampler.type()} != declaration.type() || sampler.arraySize() != declaration.arraySize() )
			{
				TraceWarning{TracerTag} << "A sampler declaration named '" << declaration.name() << "' already exists with another binding or type !";
			}

			return true;
		}

		m_samplers.emplace_back(declaration);

		return true;
	}

	bool
	AbstractShader::declare (const Declaration::TexelBuffer & declaration)
	{
		return declareInto(m_texelBuffers, declaration, declaration.isValid(), "The texel buffer is invalid for code generation !",
			[&] { return hasDeclarationNamed(m_texelBuffers, declaration.name()); },
			"A texel buffer declaration named '" + text(declaration.name()) + "' already exists !");
	}

	bool
	AbstractShader::declare (const Declaration::PushConstantBlock & declaration)
	{
		return declareInto(m_pushConstantBlocks, declaration, declaration.isValid(), "The push constant is invalid for code generation !",
			[&] { return hasDeclarationNamed(m_pushConstantBlocks, declaration.name()); },
			"A push constant declaration named '" + text(declaration.name()) + "' already exists !");
	}

	bool
	AbstractShader::generateSourceCode (Generator::Abstract & generator)
	{
		std::stringstream code;
		// A new stream takes the global locale, whose digit grouping could write 1024 as "1,024"
		// and break the GLSL. The classic locale writes plain digits.
		code.imbue(std::locale::classic());

		std::string topInstructions;
		std::string outputInstructions;

		this->generateHeaders(code);

		// Runs before the lists are written, so a declaration added during this call still reaches
		// the source. What it writes to the stream itself lands between the headers and the
		// declarations. On failure, the method returns before replacing the stored source and
		// hash.
		if ( !this->onSourceCodeGeneration(generator, code, topInstructions, outputInstructions) )
		{
			return false;
		}

		// GLSL wants a name declared before its use, which sets the order: constants can size
		// arrays in structures, structures can serve as types in blocks, and functions come last
		// because their bodies may use all of these.
		generateDeclarations(code, m_specializationConstants, "Specialization constants");
		generateDeclarations(code, m_structures, "Structures");
		generateDeclarations(code, m_uniformBlocks, "Uniform blocks (OpenGL/Vulkan UBO)");
		generateDeclarations(code, m_shaderStorageBlocks, "Shader storage blocks (OpenGL/Vulkan SSBO)");
		generateDeclarations(code, m_samplers, "Samplers");
		generateDeclarations(code, m_texelBuffers, "Texel buffers");

		if ( !m_pushConstantBlocks.empty() )
		{
			code << "/* Push constant block (Vulkan) */\n";

			for ( const auto & block : m_pushConstantBlocks )
			{
				code << block.sourceCode();
			}

			code << '\n';
		}

		generateDeclarations(code, m_functions, "Functions");

		// The tail follows whatever getCode() returns, so its statements are the last in main().
		code << "void main ()\n{\n" << this->getCode(topInstructions, outputInstructions) << m_mainTail << "}\n";

		m_sourceCode = code.str();
		// Must follow the assignment above, as the hash is computed from the stored source.
		this->generateHash();

		return true;
	}

	void
	AbstractShader::generateHeaders (std::stringstream & code) const
	{
		// GLSL accepts only comments and white space before #version, and wants the #extension
		// lines ahead of any other code.
		code << "#version " << m_GLSLVersion << ' ' << m_GLSLProfile << '\n';

		for ( const auto & extension : m_extensions )
		{
			code << extension << '\n';
		}

		// The name becomes part of the source, so two shaders that differ only in name have
		// different texts to hash.
		code << "\n/* " << text(to_cstring(this->type())) << " : " << this->name() << " */\n\n";
	}

	std::string
	AbstractShader::getDeclarationStats () const
	{
		std::stringstream stats;

		stats <<
			"Common shader declarations : \n"
			" - Specialization constant : " << m_specializationConstants.size() << "\n"
			" - Function : " << m_functions.size() << "\n"
			" - Structure : " << m_structures.size() << "\n"
			" - Uniform block : " << m_uniformBlocks.size() << "\n"
			" - Shader storage block : " << m_shaderStorageBlocks.size() << "\n"
			" - Sampler : " << m_samplers.size() << "\n"
			" - Texel : " << m_texelBuffers.size() << "\n"
			" - Push constant block (<= 1) : " << m_pushConstantBlocks.size() << "\n";

		// The derived shader adds its own counts to the same stream, after the common ones.
		this->onGetDeclarationStats(stats);

		return stats.str();
	}

	void
	AbstractShader::traceSuccessfulGeneration () const
	{
		// Kept in a local string because the tracers below take a pointer to its characters as
		// their tag.
		const auto typeName = text(to_cstring(this->type()));
		const auto upper = Base::TokenFormatter::toUpperSpaced(typeName);

		TraceSuccess{typeName.c_str()} << "Source code (" << m_sourceCode.size() << " bytes) for " << Base::TokenFormatter::toLowerSpaced(typeName) << " '" << this->name() << "' successfully generated.";

		TraceInfo{typeName.c_str()} <<
			"\n/****** START OF GENERATED GLSL " << upper << " (" << this->name() << ") CODE ******/\n" <<
			Base::SourceCodeParser::parse(m_sourceCode, Base::SourceCodeParser::MinimumLineNumberWidth, false) <<
			"/****** END OF GENERATED GLSL " << upper << " (" << this->name() << ") CODE ******/\n" <<
			this->getDeclarationStats() << '\n';
	}

	bool
	AbstractShader::writeSourceCode (const std::filesystem::path & filepath) const
	{
		if ( !Base::IO::filePutContents(filepath, std::string_view{m_sourceCode}) )
		{
			TraceError{TracerTag} << "Unable to write the shader source code to file " << filepath << " !";

			return false;
		}

		return true;
	}

	void
	AbstractShader::generateHash ()
	{
		// An empty source gets 0 without being hashed.
		m_hash = m_sourceCode.empty() ? 0 : Base::cityHash64(m_sourceCode);
	}
}
