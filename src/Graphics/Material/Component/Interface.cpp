/*
 * Gives value and colour components their text form; the stream operators print what to_string()
 * returns, so both outputs match.
 */
#include "Interface.hpp"

#include <sstream>

namespace Ovl::Graphics::Material::Component
{
	std::string
	to_string (const Value & component)
	{
		// std::string comes first because two string literals cannot be added with +.
		return std::string{"Value"} + ".\nVariable name: " + component.variableName();
	}

	std::string
	to_string (const Color & component)
	{
		std::ostringstream text;
		text << "Color" << ".\nVariable name: " << component.variableName() << "\nColor: " << component.color();

		return text.str();
	}

	std::ostream &
	operator<< (std::ostream & out, const Value & component)
	{
		return out << to_string(component);
	}

	std::ostream &
	operator<< (std::ostream & out, const Color & component)
	{
		return out << to_string(component);
	}
}
