/*
 * Turns members of a JSON document into typed values and words a message for one that cannot be
 * used as given. member() and element() build child readers that extend the parent's path and
 * share its place and teller. The read() and readOr() overloads pass over a missing member in
 * silence, then let convert() fill two texts: what was wrong, and what is used when part of the
 * value could be kept. tell() joins them with the path and the place and calls the teller at once.
 * The templates are defined here, so the instantiations at the end decide which types other
 * sources can read.
 */
#include "FastJSONMemberReader.hpp"

#include <initializer_list>
#include <sstream>
#include <type_traits>

#include "Base/FastJSON.hpp"

namespace Ovl::Base::FastJSON
{
	namespace
	{
		using Vector3 = Math::Vector< 3, float >;
		using Color = PixelFactory::Color< float >;

		/** @brief Numbers as the stream's general format writes them (six significant digits). */
		void
		writeNumbers (std::ostream & out, std::initializer_list< float > numbers)
		{
			out << '[';

			for ( auto number = numbers.begin(); number != numbers.end(); ++number )
			{
				out << (number == numbers.begin() ? "" : ", ") << *number;
			}

			out << ']';
		}
	}

	// The value handed in counts as present, so expectObject() and expectArray() do tell of it
	// when it is of another kind. The addresses of the value and the teller are kept, not copies.
	MemberReader::MemberReader (const Json::Value & value, std::string path, std::string_view place, const Teller & teller) noexcept
		: MemberReader{&value, std::move(path), true, place, &teller}
	{

	}

	MemberReader::MemberReader (const Json::Value * value, std::string path, bool present, std::string_view place, const Teller * teller) noexcept
		: m_value{value}, m_path{std::move(path)}, m_present{present}, m_place{place}, m_teller{teller}
	{

	}

	bool
	MemberReader::has (std::string_view key) const noexcept
	{
		return findMember(*m_value, key) != nullptr;
	}

	Json::ArrayIndex
	MemberReader::size () const noexcept
	{
		// Json::Value::size() also counts the members of an object, hence the test: an object must
		// answer 0 here, which element() relies on for its bound.
		return m_value->isArray() ? m_value->size() : 0;
	}

	MemberReader
	MemberReader::member (std::string_view key) const
	{
		const auto * member = findMember(*m_value, key);

		// An absent member points at the shared null value, so m_value is never a null pointer and
		// the child can be used without a check. Its path is still extended, and the false flag
		// keeps the expect methods silent about it.
		return {member != nullptr ? member : &Json::Value::nullSingleton(), pointerTo(m_path, key), member != nullptr, m_place, m_teller};
	}

	MemberReader
	MemberReader::element (Json::ArrayIndex index) const
	{
		// size() is 0 for anything but an array, so this one test also keeps operator[] from being
		// applied to another kind of value.
		const bool present = index < this->size();

		return {present ? &(*m_value)[index] : &Json::Value::nullSingleton(), pointerTo(m_path, std::to_string(index)), present, m_place, m_teller};
	}

	bool
	MemberReader::expectObject (std::string_view instead, const std::source_location & location) const
	{
		if ( m_present && !m_value->isObject() )
		{
			// The location must be handed on: left out, tell()'s default argument would name this
			// line for every caller, and a tracer limiting by call site would mix them.
			this->tell("an object", instead, location);
		}

		return m_value->isObject();
	}

	bool
	MemberReader::expectArray (std::string_view instead, const std::source_location & location) const
	{
		if ( m_present && !m_value->isArray() )
		{
			this->tell("an array", instead, location);
		}

		return m_value->isArray();
	}

	void
	MemberReader::tell (std::string_view expected, std::string_view instead, const std::source_location & location) const
	{
		std::string message{"The key '"};
		message.append(m_path).append("'");

		if ( !m_place.empty() )
		{
			message.append(" ").append(m_place);
		}

		// The final period is added here, so the text given comes without one: "the default (1)"
		// ends as "! Using the default (1).", and "Ignored. The origin stands" as "! Ignored. The
		// origin stands.".
		message.append(" must be ").append(expected).append(instead.starts_with(Ignored) ? " ! " : " ! Using ").append(instead).append(".");

		(*m_teller)(message, location);
	}

	// These words follow "must be" in the message, and convert() may add ", not of 5" after them,
	// so they carry no closing punctuation.
	template<> std::string_view MemberReader::kindOf< float > () noexcept { return "a finite number"; }
	template<> std::string_view MemberReader::kindOf< bool > () noexcept { return "true or false"; }
	template<> std::string_view MemberReader::kindOf< unsigned int > () noexcept { return "an integer from 0 to 4294967295"; }
	template<> std::string_view MemberReader::kindOf< std::string > () noexcept { return "a string"; }
	template<> std::string_view MemberReader::kindOf< Vector3 > () noexcept { return "an array of three finite numbers"; }
	template<> std::string_view MemberReader::kindOf< Color > () noexcept { return "an array of three or four finite numbers"; }

	template<>
	std::string
	MemberReader::shown< float > (const float & value)
	{
		// A stream rather than std::to_string(), which would print 0.5 as "0.500000".
		std::ostringstream out;
		out << value;

		return out.str();
	}

	template<>
	std::string
	MemberReader::shown< bool > (const bool & value)
	{
		return value ? "true" : "false";
	}

	template<>
	std::string
	MemberReader::shown< unsigned int > (const unsigned int & value)
	{
		return std::to_string(value);
	}

	template<>
	std::string
	MemberReader::shown< std::string > (const std::string & value)
	{
		return value;
	}

	template<>
	std::string
	MemberReader::shown< Vector3 > (const Vector3 & value)
	{
		std::ostringstream out;
		writeNumbers(out, {value[0], value[1], value[2]});

		return out.str();
	}

	template<>
	std::string
	MemberReader::shown< Color > (const Color & value)
	{
		std::ostringstream out;
		// Alpha is printed in every case, so a colour given by three numbers is shown with four.
		writeNumbers(out, {value.red(), value.green(), value.blue(), value.alpha()});

		return out.str();
	}

	template< typename value_t >
	std::optional< value_t >
	MemberReader::convert (std::string_view key, std::string & wrong, std::string & instead) const
	{
		// A string_view need not end with a null character, and c_str() is what getValue() is
		// given, so the key is copied first.
		const std::string name{key};
		auto value = getValue< value_t >(*m_value, name.c_str());

		if constexpr ( std::is_same_v< value_t, Vector3 > || std::is_same_v< value_t, Color > )
		{
			constexpr bool isColor = std::is_same_v< value_t, Color >;
			constexpr Json::ArrayIndex most = isColor ? 4 : 3;
			const auto * member = findMember(*m_value, key);

			/* A typo's extra numbers keep the first ones; a huge array is refused before any of it is read. */
			if ( member != nullptr && member->isArray() && member->size() > most )
			{
				const auto count = member->size();
				// Set before the size limit is tested, so that a refused array is told too. With
				// 20 numbers nothing is returned and the second text stays empty, which makes the
				// callers name their own substitute.
				wrong = std::string{kindOf< value_t >()} + ", not of " + std::to_string(count);

				if ( count > MaxNumbersOfAVector )
				{
					return std::nullopt;
				}

				if constexpr ( isColor )
				{
					if ( const auto rgba = createFromJsonImpl< 4 >(*member); rgba.has_value() )
					{
						value = Color{(*rgba)[0], (*rgba)[1], (*rgba)[2], (*rgba)[3]};
					}
				}
				else
				{
					value = getValue< Vector3 >(*m_value, name.c_str());
				}

				if ( value.has_value() )
				{
					// For the vector [1, 2, 3, 4] the message reads "must be an array of three
					// finite numbers, not of 4 ! Using the first three ([1, 2, 3]).".
					instead = std::string{"the first "} + (isColor ? "four (" : "three (") + shown(*value) + ")";
				}

				return value;
			}

			/* A colour's numbers lie in 0..1: one outside is told, the colour clamped to that range used. */
			if constexpr ( isColor )
			{
				// Looks at the numbers in the document, since the converted colour no longer shows
				// what was out of range. Exactly 0 and 1 are accepted. It dereferences the member,
				// so it may run only once a value was converted, as the order of the test below
				// ensures.
				const auto outside = [member] {
					for ( Json::ArrayIndex index = 0; index < member->size(); ++index )
					{
						if ( const auto number = asFiniteFloat((*member)[index]); number.has_value() && (*number < 0.0F || *number > 1.0F) )
						{
							return true;
						}
					}

					return false;
				};

				if ( value.has_value() && outside() )
				{
					wrong = "an array of three or four numbers from 0 to 1";
					instead = "the colour within that range (" + shown(*value) + ")";

					return value;
				}
			}
		}

		// On return, an empty first text means the value was taken as given. A text with a value
		// means it was shortened or clamped; a text without one means it is unusable.
		if ( !value.has_value() )
		{
			wrong = kindOf< value_t >();
		}

		return value;
	}

	template< typename value_t >
	std::optional< value_t >
	MemberReader::read (std::string_view key, std::string_view instead, const std::source_location & location) const
	{
		// convert() gives the same answer for a missing member as for an unusable one, so without
		// this test each optional member left out would be told.
		if ( !this->has(key) )
		{
			return std::nullopt;
		}

		std::string wrong;
		std::string used;
		auto value = this->convert< value_t >(key, wrong, used);

		if ( !wrong.empty() )
		{
			// The text from convert() wins only when there is a value to go with it; otherwise the
			// caller's substitute is named. Going through member() puts the member's own path in
			// the message.
			this->member(key).tell(wrong, value.has_value() && !used.empty() ? std::string_view{used} : instead, location);
		}

		return value;
	}

	template< typename value_t >
	value_t
	MemberReader::readOr (std::string_view key, const value_t & fallback, const std::source_location & location) const
	{
		// read() would lead to the same result, but leaving here spares building the fallback's
		// text for a member that is not there.
		if ( !this->has(key) )
		{
			return fallback;
		}

		// The temporary text lives until the end of the full expression, so the view that read()
		// receives stays valid while the message is built.
		return this->read< value_t >(key, "the default (" + shown(fallback) + ")", location).value_or(fallback);
	}

	template< typename value_t >
	std::optional< value_t >
	MemberReader::read (std::string_view key, std::string_view instead, const Rule< value_t > & rule, const std::source_location & location) const
	{
		if ( !this->has(key) )
		{
			return std::nullopt;
		}

		std::string wrong;
		std::string used;
		auto value = this->convert< value_t >(key, wrong, used);

		/* The rule's words name the kind as well: a value of another kind is told with them too. */
		if ( !value.has_value() || !rule.accepted(*value) )
		{
			this->member(key).tell(rule.words, instead, location);

			return std::nullopt;
		}

		if ( !wrong.empty() )
		{
			this->member(key).tell(wrong, used.empty() ? instead : std::string_view{used}, location);
		}

		return value;
	}

	template< typename value_t >
	value_t
	MemberReader::readOr (std::string_view key, const value_t & fallback, const Rule< value_t > & rule, const std::source_location & location) const
	{
		if ( !this->has(key) )
		{
			return fallback;
		}

		// With a fallback of 1 and a rule worded "a finite number of at least 0", a member of -2
		// is told as "must be a finite number of at least 0 ! Using the default (1)." and 1 is
		// returned.
		return this->read< value_t >(key, "the default (" + shown(fallback) + ")", rule, location).value_or(fallback);
	}

	// The header only declares these templates, so a type not listed here fails at link time. A
	// new type also needs its kindOf() and shown() specializations, declared in the header.
	template std::optional< float > MemberReader::read< float > (std::string_view, std::string_view, const std::source_location &) const;
	template std::optional< bool > MemberReader::read< bool > (std::string_view, std::string_view, const std::source_location &) const;
	template std::optional< unsigned int > MemberReader::read< unsigned int > (std::string_view, std::string_view, const std::source_location &) const;
	template std::optional< std::string > MemberReader::read< std::string > (std::string_view, std::string_view, const std::source_location &) const;
	template std::optional< Vector3 > MemberReader::read< Vector3 > (std::string_view, std::string_view, const std::source_location &) const;
	template std::optional< Color > MemberReader::read< Color > (std::string_view, std::string_view, const std::source_location &) const;

	// Rules are available for float, unsigned int and the colour only; another type needs a line
	// here for read() and one for readOr().
	template std::optional< float > MemberReader::read< float > (std::string_view, std::string_view, const Rule< float > &, const std::source_location &) const;
	template std::optional< unsigned int > MemberReader::read< unsigned int > (std::string_view, std::string_view, const Rule< unsigned int > &, const std::source_location &) const;
	template std::optional< Color > MemberReader::read< Color > (std::string_view, std::string_view, const Rule< Color > &, const std::source_location &) const;
	template float MemberReader::readOr< float > (std::string_view, const float &, const Rule< float > &, const std::source_location &) const;
	template unsigned int MemberReader::readOr< unsigned int > (std::string_view, const unsigned int &, const Rule< unsigned int > &, const std::source_location &) const;
	template Color MemberReader::readOr< Color > (std::string_view, const Color &, const Rule< Color > &, const std::source_location &) const;

	template float MemberReader::readOr< float > (std::string_view, const float &, const std::source_location &) const;
	template bool MemberReader::readOr< bool > (std::string_view, const bool &, const std::source_location &) const;
	template unsigned int MemberReader::readOr< unsigned int > (std::string_view, const unsigned int &, const std::source_location &) const;
	template std::string MemberReader::readOr< std::string > (std::string_view, const std::string &, const std::source_location &) const;
	template Vector3 MemberReader::readOr< Vector3 > (std::string_view, const Vector3 &, const std::source_location &) const;
	template Color MemberReader::readOr< Color > (std::string_view, const Color &, const std::source_location &) const;
}
