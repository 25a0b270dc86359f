/*
 * Builds a GLSL function's parameter list as ready-made text, then renders either a call to it or
 * its full definition. Parameters keep the order in which they were added, and both outputs use
 * the same stored name.
 */
#include "Function.hpp"

namespace Ovl::Tessaline::Declaration
{
	void
	Function::addInParameter (const char * type, const char * name, bool isConstant)
	{
		// The std::string wrapper makes the first + a string concatenation; two plain C texts
		// cannot be added. A constant float x gives "const in float x".
		m_parameters.emplace_back(std::string{isConstant ? "const " : ""} + "in " + ownText(type) + ' ' + ownText(name));
	}

	void
	Function::addOutParameter (const char * type, const char * name)
	{
		m_parameters.emplace_back("out " + ownText(type) + ' ' + ownText(name));
	}

	std::string
	Function::callCode (const std::string & arguments) const
	{
		return m_name + '(' + arguments + ')';
	}

	std::string
	Function::callCode (const std::vector< std::string > & arguments) const
	{
		std::string joined;

		for ( const auto & argument : arguments )
		{
			if ( !joined.empty() )
			{
				joined += ", ";
			}

			// {"a", "b"} becomes "a, b", which the text overload then wraps in the name and
			// parentheses.
			joined += argument;
		}

		return this->callCode(joined);
	}

	std::string
	Function::callCode (const Base::BlobTrait & arguments) const
	{
		return this->callCode(arguments.get());
	}

	std::string
	Function::sourceCode () const
	{
		std::string code = m_returnType + ' ' + m_name + " (";

		if ( m_parameters.empty() )
		{
			code += "void";
		}
		else
		{
			for ( size_t index = 0; index < m_parameters.size(); ++index )
			{
				if ( index > 0 )
				{
					code += ", ";
				}

				code += m_parameters[index];
			}
		}

		// The closing brace directly follows the body text, so the body has to bring its own final
		// line feed.
		return code + ")\n{\n" + this->getCode() + "}\n";
	}
}
