/*
 * Turns variants into text: kind names, the mismatch message and stream output. The message takes
 * the held kind's name from the same table that to_cstring() reads.
 */
#include "Variant.hpp"

#include <array>
#include <string>

#include "Logging.hpp"

namespace Ovl::Base
{
	namespace
	{
		// Indexed by the numeric value of Type, so the order must match the enumeration; a new
		// kind needs its name at the same position.
		constexpr std::array< const char *, 21 > TypeNames{
			"Null",
			"Integer8",
			"UnsignedInteger8",
			"Integer16",
			"UnsignedInteger16",
			"Integer32",
			"UnsignedInteger32",
			"Integer64",
			"UnsignedInteger64",
			"Float",
			"Double",
			"LongDouble",
			"Boolean",
			"Vector2Float",
			"Vector3Float",
			"Vector4Float",
			"Matrix2Float",
			"Matrix3Float",
			"Matrix4Float",
			"CartesianFrameFloat",
			"Color"
		};
	}

	const char *
	Variant::to_cstring (Type type) noexcept
	{
		const auto index = static_cast< size_t >(type);

		return index < TypeNames.size() ? TypeNames[index] : TypeNames[0];
	}

	void
	Variant::logMismatch (const char * requestedName, Type heldType) noexcept
	{
		std::string message{"requested '"};
		// Appending a null pointer to a std::string is undefined, so a null name becomes empty
		// text.
		message += requestedName != nullptr ? requestedName : "";
		message += "' but the variant holds '";
		message += to_cstring(heldType);
		message += "'.";

		Logging::log(Severity::Error, "Variant", message);
	}

	std::ostream &
	operator<< (std::ostream & out, const Variant & variant)
	{
		std::visit([&out] (const auto & value) {
			using value_t = std::decay_t< decltype(value) >;

			if constexpr ( std::is_same_v< value_t, std::monostate > )
			{
				out << "Null";
			}
			else if constexpr ( std::is_same_v< value_t, int8_t > )
			{
				// Streams print int8_t as a character; the cast makes 65 appear as "65", not "A".
				out << static_cast< int >(value);
			}
			else if constexpr ( std::is_same_v< value_t, uint8_t > )
			{
				out << static_cast< unsigned int >(value);
			}
			else
			{
				out << value;
			}
		}, variant.m_value);

		return out;
	}
}
