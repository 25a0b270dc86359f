#pragma once

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Base/NameableTrait.hpp"
#include "Base/StaticVector.hpp"
#include "CodeGeneratorInterface.hpp"
#include "Declaration/Blocks.hpp"
#include "Declaration/Function.hpp"
#include "Declaration/Resources.hpp"
#include "Declaration/Structure.hpp"
#include "Types.hpp"

namespace Ovl::Tessaline
{
	namespace Generator
	{
		class Abstract;
	}

	/**
	 * @brief The base of every shader stage: it collects declarations and the code of main, renders one GLSL text in a
	 * fixed section order and keeps its 64-bit hash (CityHash64 of the text), under which the shader manager finds or
	 * compiles the module.
	 * @note Declaring: an invalid declaration is traced as an error and refused with false; a duplicate (same name, by
	 * text) is traced as a warning, ignored, and answered true. Not guarded: one thread builds and generates a stage.
	 */
	class AbstractShader : public Base::NameableTrait, public CodeGeneratorInterface
	{
		public:

			static constexpr auto TracerTag{"Shader"};

			/** @brief The most push-constant blocks a stage holds. */
			static constexpr size_t MaxPushConstantBlocks{4};

			AbstractShader (const AbstractShader & copy) = delete;
			AbstractShader (AbstractShader && other) = delete;
			AbstractShader & operator= (const AbstractShader & copy) = delete;
			AbstractShader & operator= (AbstractShader && other) = delete;

			~AbstractShader () override = default;

			/** @brief The kind of stage. */
			[[nodiscard]]
			virtual ShaderType type () const = 0;

			/** @brief Appends the line "#extension name : behavior" (no duplicate test). */
			void setExtensionBehavior (const char * extension, const char * behavior);

			bool declare (const Declaration::SpecializationConstant & declaration);
			bool declare (const Declaration::Function & declaration);
			bool declare (const Declaration::Structure & declaration);
			bool declare (const Declaration::UniformBlock & declaration);
			bool declare (const Declaration::ShaderStorageBlock & declaration);
			/** @brief A sampler of a declared name is accepted silently when set, binding, type and array size match. */
			bool declare (const Declaration::Sampler & declaration);
			bool declare (const Declaration::TexelBuffer & declaration);
			/** @brief Throws std::length_error past MaxPushConstantBlocks distinct blocks. */
			bool declare (const Declaration::PushConstantBlock & declaration);

			/**
			 * @brief Renders the stage's GLSL and its hash.
			 * @return false when the stage hook fails; the previous text and hash are kept then.
			 */
			bool generateSourceCode (Generator::Abstract & generator);

			/** @brief Writes the version, the extensions and the stage banner. */
			void generateHeaders (std::stringstream & code) const;

			/** @brief Writes "/" "* title *" "/" then each declaration's GLSL and an empty line; nothing for an empty list. */
			template< typename declaration_t >
			static void
			generateDeclarations (std::stringstream & code, const std::vector< declaration_t > & declarations, const char * title)
			{
				if ( declarations.empty() )
				{
					return;
				}

				if ( title != nullptr )
				{
					code << "/* " << title << " */\n";
				}

				for ( const auto & declaration : declarations )
				{
					code << declaration.sourceCode();
				}

				code << '\n';
			}

			/** @brief The counts of the stage's declarations, for the log. */
			[[nodiscard]]
			std::string getDeclarationStats () const;

			/** @brief Traces the success of the generation and the numbered listing of the text. */
			void traceSuccessfulGeneration () const;

			/** @brief Writes the text to a file, replacing it; missing directories are not created. @return false (traced) on failure. */
			bool writeSourceCode (const std::filesystem::path & filepath) const;

			/** @brief The generated GLSL; empty until the first successful generation. */
			[[nodiscard]]
			const std::string & sourceCode () const noexcept { return m_sourceCode; }

			/** @brief Whether the stage was generated. */
			[[nodiscard]]
			bool isGenerated () const noexcept { return !m_sourceCode.empty(); }

			/** @brief The hash of the generated text; 0 until generated. */
			[[nodiscard]]
			uint64_t hash () const noexcept { return m_hash; }

			[[nodiscard]]
			const std::string & GLSLVersion () const noexcept { return m_GLSLVersion; }

			[[nodiscard]]
			const std::string & GLSLProfile () const noexcept { return m_GLSLProfile; }

			[[nodiscard]]
			const std::vector< std::string > & extensions () const noexcept { return m_extensions; }

			[[nodiscard]]
			const std::vector< Declaration::Function > & functions () const noexcept { return m_functions; }

			[[nodiscard]]
			const std::vector< Declaration::Structure > & structures () const noexcept { return m_structures; }

			[[nodiscard]]
			const std::vector< Declaration::UniformBlock > & uniformBlocks () const noexcept { return m_uniformBlocks; }

			[[nodiscard]]
			const std::vector< Declaration::ShaderStorageBlock > & shaderStorageBlocks () const noexcept { return m_shaderStorageBlocks; }

			[[nodiscard]]
			const std::vector< Declaration::Sampler > & samplers () const noexcept { return m_samplers; }

			[[nodiscard]]
			const Base::StaticVector< Declaration::PushConstantBlock, MaxPushConstantBlocks > & pushConstantBlocks () const noexcept { return m_pushConstantBlocks; }

		protected:

			AbstractShader (std::string name, std::string GLSLVersion, std::string GLSLProfile);

			/**
			 * @brief Writes the stage-specific declarations; may append to the preparation and output texts that open
			 * the matching sections of main. @return false aborts the generation.
			 */
			virtual bool onSourceCodeGeneration (Generator::Abstract & generator, std::stringstream & code, std::string & topInstructions, std::string & outputInstructions) = 0;

			/** @brief Appends the stage-specific lines of the declaration summary. */
			virtual void onGetDeclarationStats (std::stringstream & stats) const = 0;

			/** @brief Computes the hash of the generated text (0 for an empty text). */
			virtual void generateHash ();

			/** @brief The code that closes main after its three sections. */
			void setMainTail (std::string tail) { m_mainTail = std::move(tail); }

		private:

			std::string m_GLSLVersion;
			std::string m_GLSLProfile;
			std::string m_sourceCode;
			std::string m_mainTail;
			uint64_t m_hash{0};
			std::vector< std::string > m_extensions;
			std::vector< Declaration::SpecializationConstant > m_specializationConstants;
			std::vector< Declaration::Function > m_functions;
			std::vector< Declaration::Structure > m_structures;
			std::vector< Declaration::UniformBlock > m_uniformBlocks;
			std::vector< Declaration::ShaderStorageBlock > m_shaderStorageBlocks;
			std::vector< Declaration::Sampler > m_samplers;
			std::vector< Declaration::TexelBuffer > m_texelBuffers;
			Base::StaticVector< Declaration::PushConstantBlock, MaxPushConstantBlocks > m_pushConstantBlocks;
	};

	/** @brief True when a list holds a declaration whose name has the same text. */
	template< typename declaration_t >
	[[nodiscard]]
	bool
	hasDeclarationNamed (const declaration_t & list, const char * name) noexcept
	{
		if ( name == nullptr )
		{
			return false;
		}

		const std::string_view wanted{name};

		for ( const auto & declaration : list )
		{
			if ( declaration.name() != nullptr && wanted == declaration.name() )
			{
				return true;
			}
		}

		return false;
	}

	/** @brief True when a list holds a block of the same instance name. */
	template< typename block_list_t >
	[[nodiscard]]
	bool
	hasBlockInstance (const block_list_t & list, const std::string & instanceName) noexcept
	{
		for ( const auto & block : list )
		{
			if ( block.instanceName() == instanceName )
			{
				return true;
			}
		}

		return false;
	}
}
