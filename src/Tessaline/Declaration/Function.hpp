#pragma once

#include <string>
#include <vector>

#include "Base/BlobTrait.hpp"
#include "Interface.hpp"
#include "Tessaline/CodeGeneratorInterface.hpp"

namespace Ovl::Tessaline::Declaration
{
	/** @brief A GLSL function: a return type, a name, parameters and a body written like a stage's main. */
	class Function final : public Interface, public CodeGeneratorInterface
	{
		public:

			Function (const char * name, const char * returnType) : m_name{ownText(name)}, m_returnType{ownText(returnType)} { }

			/** @brief Appends "[const ]in type name". */
			void addInParameter (const char * type, const char * name, bool isConstant = false);

			/** @brief Appends "out type name". */
			void addOutParameter (const char * type, const char * name);

			/** @brief "name(arguments)". */
			[[nodiscard]]
			std::string callCode (const std::string & arguments) const;

			/** @brief "name(a, b, ...)". */
			[[nodiscard]]
			std::string callCode (const std::vector< std::string > & arguments) const;

			/** @brief "name(text)" with the text accumulated by the builder. */
			[[nodiscard]]
			std::string callCode (const Base::BlobTrait & arguments) const;

			[[nodiscard]]
			bool isValid () const override { return !m_name.empty(); }

			[[nodiscard]]
			const char * name () const override { return textOrNull(m_name); }

			[[nodiscard]]
			uint32_t bytes () const override { return 0; }

			[[nodiscard]]
			std::string sourceCode () const override;

			[[nodiscard]]
			const std::vector< std::string > & parameters () const noexcept { return m_parameters; }

		private:

			std::string m_name;
			std::string m_returnType;
			std::vector< std::string > m_parameters;
	};
}
