#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <json/json.h>

#include "Base/Math/Vector.hpp"
#include "Base/PixelFactory/Color.hpp"

/**
 * @brief The engine's single door to JSON: strict parsing into a Json::Value,
 * compact writing, and typed, range-checked readers of members.
 * @note Every function is stateless and may run on any thread at the same time.
 * Nothing here throws. Only the two parsing functions log (tag "FastJSON"), and
 * only when they are not told to be quiet; the typed readers never log.
 */
namespace Ovl::Base::FastJSON
{
	/** @brief What a text may hold beyond RFC 8259. */
	enum class Grammar : uint8_t
	{
		/** @brief NaN, Infinity and -Infinity are read as numbers (files may hold them); numbers with leading
		 * zeros and strings with raw control characters are read as the library reads them. */
		SpecialFloats = 0,
		/** @brief RFC 8259 exactly, for bytes that come from outside: none of those words, numbers only as
		 * the grammar writes them (no leading zero, no bare "." or exponent), no raw control character in a string. */
		RFC8259 = 1
	};

	/**
	 * @brief Parses a JSON text whose root is an object or an array.
	 * @note Refused without building anything when brackets outside string literals
	 * nest stackLimit deep or deeper (so the deepest accepted nesting is stackLimit - 1).
	 * Comments, trailing commas, single quotes, duplicate keys and text after the root
	 * are errors; what else is refused follows the grammar; a leading byte-order mark is skipped.
	 * @param json The text.
	 * @param stackLimit The nesting depth at which the text is refused.
	 * @param quiet Suppresses the Warning message of a refusal.
	 * @param grammar SpecialFloats accepts NaN and the infinities; RFC8259 refuses them and every other departure from the RFC.
	 * @return The root, or an empty optional on any failure.
	 */
	[[nodiscard]]
	std::optional< Json::Value > getRootFromString (const std::string & json, int32_t stackLimit, bool quiet, Grammar grammar = Grammar::SpecialFloats) noexcept;

	/**
	 * @brief Reads a whole regular file and parses it like getRootFromString().
	 * @return The root, or an empty optional when the file cannot be opened (an Error
	 * message unless quiet) or its content is refused.
	 */
	[[nodiscard]]
	std::optional< Json::Value > getRootFromFile (const std::filesystem::path & filepath, int32_t stackLimit, bool quiet) noexcept;

	/**
	 * @brief What a reading may cost beyond its nesting, each refused before anything is built from the text; 0 sets no
	 * limit. A parsed value costs some 100 bytes, a text of empty objects 4 bytes a value: without a count, a text costs
	 * up to 25 times its size once parsed.
	 */
	struct ReadLimits
	{
		/** @brief The most values the text may hold, as Scan::valueBound() counts them. */
		uint64_t maximumValues{0};
		/** @brief The largest file read (getRootFromFile() only), refused before it is read. */
		uint64_t maximumFileBytes{0};
	};

	/**
	 * @brief Why a text would be refused before it is parsed, in the words getRootFromString() warns with: more values
	 * than the limits allow ("JSON rejected: the text holds some N values, more than the M allowed."), or brackets nested
	 * stackLimit deep ("JSON rejected: nesting depth exceeds the stack limit."). What the parse alone refuses (its
	 * syntax) is not checked. No message. Any thread.
	 * @return Nothing when neither refuses it.
	 */
	[[nodiscard]]
	std::optional< std::string > limitRefusal (const std::string & json, int32_t stackLimit, const ReadLimits & limits) noexcept;

	/**
	 * @brief As getRootFromString(), a text of more values than the limits allow refused first: Warning "JSON rejected:
	 * the text holds some N values, more than the M allowed." unless quiet. Any thread.
	 */
	[[nodiscard]]
	std::optional< Json::Value > getRootFromString (const std::string & json, int32_t stackLimit, bool quiet, const ReadLimits & limits, Grammar grammar = Grammar::SpecialFloats) noexcept;

	/**
	 * @brief As getRootFromFile(), within the limits: a file past their bytes is refused before it is read (Error
	 * "The JSON file '<path>' is N bytes, above the cap of M bytes, refused !" unless quiet), then its text as
	 * getRootFromString() refuses it. Any thread.
	 */
	[[nodiscard]]
	std::optional< Json::Value > getRootFromFile (const std::filesystem::path & filepath, int32_t stackLimit, bool quiet, const ReadLimits & limits) noexcept;

	/**
	 * @brief Writes a value as one line of compact JSON, non-ASCII characters as UTF-8.
	 * @note Numbers are written with enough digits to read back to the same double.
	 * Not-a-number and the infinities are written as null, so that the text always reads back.
	 * @return The text; an empty string only if the writer fails (out of memory).
	 */
	[[nodiscard]]
	std::string stringify (const Json::Value & value) noexcept;

	/**
	 * @brief Writes a value as stringify() does, its real numbers with that many significant digits (5 writes 26.991466
	 * as 26.991, and a float widened to double, 0.1F, as 0.1). Any thread.
	 * @return The text; an empty string only if the writer fails (out of memory) or the digits are not 1 to 17.
	 */
	[[nodiscard]]
	std::string stringify (const Json::Value & value, uint32_t significantDigits) noexcept;

	/**
	 * @brief Converts a value itself to T when it holds a suitable, finite, in-range number or a string.
	 * @note Instances: int, unsigned int, long long, unsigned long long, unsigned long, double, std::string.
	 * Integral numbers must fit; fractional numbers are truncated toward zero when they lie
	 * strictly inside the type's range extended by one below.
	 * @return The converted value, or an empty optional.
	 */
	template< typename value_t >
	[[nodiscard]]
	std::optional< value_t > asValue (const Json::Value & value) noexcept;

	template<> std::optional< int > asValue< int > (const Json::Value & value) noexcept;
	template<> std::optional< unsigned int > asValue< unsigned int > (const Json::Value & value) noexcept;
	template<> std::optional< long long > asValue< long long > (const Json::Value & value) noexcept;
	template<> std::optional< unsigned long long > asValue< unsigned long long > (const Json::Value & value) noexcept;
	template<> std::optional< unsigned long > asValue< unsigned long > (const Json::Value & value) noexcept;
	template<> std::optional< double > asValue< double > (const Json::Value & value) noexcept;
	template<> std::optional< std::string > asValue< std::string > (const Json::Value & value) noexcept;

	/**
	 * @brief Reads the member of an object as T.
	 * @note Instances: float (finite, within the float range), bool (a JSON boolean only),
	 * unsigned int (as asValue), std::string (a JSON string only), double (finite), the 2- and
	 * 3-float vectors (an array of at least that many floats; further elements are ignored) and
	 * the float colour (an array of exactly 4, or exactly 3 with alpha 1; components clamped to [0, 1]).
	 * @return The converted member, or an empty optional when data is not an object, the
	 * member is missing or it does not convert.
	 */
	template< typename value_t >
	[[nodiscard]]
	std::optional< value_t > getValue (const Json::Value & data, const char * key) noexcept;

	template<> std::optional< float > getValue< float > (const Json::Value & data, const char * key) noexcept;
	template<> std::optional< bool > getValue< bool > (const Json::Value & data, const char * key) noexcept;
	template<> std::optional< unsigned int > getValue< unsigned int > (const Json::Value & data, const char * key) noexcept;
	template<> std::optional< std::string > getValue< std::string > (const Json::Value & data, const char * key) noexcept;
	template<> std::optional< double > getValue< double > (const Json::Value & data, const char * key) noexcept;
	template<> std::optional< Math::Vector< 2, float > > getValue< Math::Vector< 2, float > > (const Json::Value & data, const char * key) noexcept;
	template<> std::optional< Math::Vector< 3, float > > getValue< Math::Vector< 3, float > > (const Json::Value & data, const char * key) noexcept;
	template<> std::optional< PixelFactory::Color< float > > getValue< PixelFactory::Color< float > > (const Json::Value & data, const char * key) noexcept;

	/** @brief Returns a copy of the member of an object when it is an array, otherwise an empty optional. */
	[[nodiscard]]
	std::optional< Json::Value > getArray (const Json::Value & data, const char * key) noexcept;

	/** @brief Returns the member of an object when it exists (else null); never throws, even on non-objects. */
	[[nodiscard]]
	const Json::Value * findMember (const Json::Value & data, std::string_view key) noexcept;

	/** @brief A member that a reader does not know: its path in the document and the known name it is close to. */
	struct UnknownMember
	{
		/** @brief A JSON Pointer (RFC 6901): the object's path, "/" and the member's name ("~" written "~0", "/" "~1"). */
		std::string path;
		/** @brief The known name it is close to (String::nearestName()), empty when none is. */
		std::string nearest;
	};

	/**
	 * @brief Appends to `found` each member of an object whose name is not among the known ones, in the object's order (by name).
	 * @param objectPath The object's own JSON Pointer ("" for the root).
	 * @note Nothing for a value that is not an object. Any thread.
	 */
	void appendUnknownMembers (const Json::Value & object, std::span< const std::string_view > known, std::string_view objectPath, std::vector< UnknownMember > & found);

	/**
	 * @brief Appends to `found` the members that every reader of a document that several readers may take names as
	 * unknown, by their own path or by an object they lie in (a key that one reader knows is no misspelling there); each
	 * once, in the readers' order, with the first nearest name a reader gives for that path.
	 * @param perReader Each reader's unknown members of the same document. Nothing for none. Any thread.
	 */
	void appendUnknownToAll (std::span< const std::vector< UnknownMember > > perReader, std::vector< UnknownMember > & found);

	/** @brief The JSON Pointer of a member or an element under a path: path + "/" + the name with "~" and "/" escaped. Any thread. */
	[[nodiscard]]
	std::string pointerTo (std::string_view objectPath, std::string_view name);

	/** @brief Returns the number as a float when it is finite and within the float range. */
	[[nodiscard]]
	std::optional< float > asFiniteFloat (const Json::Value & value) noexcept;

	/**
	 * @brief Reads the first count_t elements of an array as floats (vectors and colours).
	 * @return The components, or an empty optional when the array is shorter or an element is not a finite float.
	 */
	template< size_t count_t >
	[[nodiscard]]
	std::optional< std::array< float, count_t > >
	createFromJsonImpl (const Json::Value & array) noexcept
	{
		if ( !array.isArray() || array.size() < count_t )
		{
			return std::nullopt;
		}

		std::array< float, count_t > components{};

		for ( Json::ArrayIndex index = 0; index < count_t; ++index )
		{
			const auto component = asFiniteFloat(array[index]);

			if ( !component )
			{
				return std::nullopt;
			}

			components[index] = *component;
		}

		return components;
	}

	/**
	 * @brief Reads the member of an object when it is a JSON string equal, byte for byte, to one of the allowed strings.
	 * @return The string, or an empty optional.
	 */
	template< size_t count_t >
	[[nodiscard]]
	std::optional< std::string >
	getValidatedStringValue (const Json::Value & data, std::string_view key, const std::array< std::string_view, count_t > & allowed) noexcept
	{
		const auto * member = findMember(data, key);

		if ( member == nullptr || !member->isString() )
		{
			return std::nullopt;
		}

		const char * begin = nullptr;
		const char * end = nullptr;
		member->getString(&begin, &end);

		const std::string_view text{begin, static_cast< size_t >(end - begin)};

		for ( const auto & candidate : allowed )
		{
			if ( candidate == text )
			{
				return std::string{text};
			}
		}

		return std::nullopt;
	}
}
