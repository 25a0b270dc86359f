/* The JSON reading: the strict parse of a text or a file (the pass over the raw bytes first), and the typed readers of values and members. */

#include "FastJSON.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Base/FastJSONScan.hpp"
#include "Base/IO.hpp"
#include "Base/Logging.hpp"

namespace Ovl::Base::FastJSON
{
	namespace
	{
		constexpr auto TracerTag{"FastJSON"};

		/** What the pass over the raw bytes refuses before the reader runs. */
		enum class PreScan : uint8_t
		{
			Passed,
			TooDeep,
			Comment,
			RawControl,
			BadNumber
		};

		[[nodiscard]]
		constexpr bool
		isDigit (char byte) noexcept
		{
			return byte >= '0' && byte <= '9';
		}

		/* Skips the digits from the position; false when there is none. */
		bool
		skipDigits (const std::string & json, size_t & position) noexcept
		{
			const auto first = position;

			while ( position < json.size() && isDigit(json[position]) )
			{
				++position;
			}

			return position > first;
		}

		/**
		 * Checks the number that starts at the position against RFC 8259 ("-"? ("0" | [1-9][0-9]*) ("." [0-9]+)?
		 * ([eE] [+-]? [0-9]+)?), followed by no further number character, and moves past it. The library reads
		 * "01", "+1" and other forms that the RFC forbids.
		 */
		bool
		skipRFCNumber (const std::string & json, size_t & position) noexcept
		{
			if ( json[position] == '-' )
			{
				++position;
			}

			if ( position < json.size() && json[position] == '0' )
			{
				++position;
			}
			else if ( !skipDigits(json, position) )
			{
				return false;
			}

			if ( position < json.size() && json[position] == '.' )
			{
				++position;

				if ( !skipDigits(json, position) )
				{
					return false;
				}
			}

			if ( position < json.size() && (json[position] == 'e' || json[position] == 'E') )
			{
				++position;

				if ( position < json.size() && (json[position] == '+' || json[position] == '-') )
				{
					++position;
				}

				if ( !skipDigits(json, position) )
				{
					return false;
				}
			}

			if ( position < json.size() )
			{
				const char next = json[position];

				if ( isDigit(next) || next == '.' || next == 'e' || next == 'E' || next == '+' || next == '-' )
				{
					return false;
				}
			}

			return true;
		}

		/**
		 * One pass over the raw bytes: refuses brackets outside string literals that
		 * reach the stack limit, and any "/" outside them (the library lets comments
		 * through after a value and before a key even when told to refuse them); under
		 * RFC 8259 also raw control characters inside strings and numbers the RFC does not write.
		 * Runs before any parsing work, so an over-deep document from a peer costs no tree.
		 */
		PreScan
		preScan (const std::string & json, int32_t stackLimit, Grammar grammar) noexcept
		{
			const bool rfc = grammar == Grammar::RFC8259;
			int64_t depth = 0;
			bool inString = false;
			bool escapePending = false;
			size_t position = 0;

			while ( position < json.size() )
			{
				const char byte = json[position];

				if ( inString )
				{
					if ( rfc && static_cast< unsigned char >(byte) < 0x20 )
					{
						return PreScan::RawControl;
					}

					if ( escapePending )
					{
						escapePending = false;
					}
					else if ( byte == '\\' )
					{
						escapePending = true;
					}
					else if ( byte == '"' )
					{
						inString = false;
					}

					++position;

					continue;
				}

				if ( rfc && (byte == '-' || isDigit(byte)) )
				{
					if ( !skipRFCNumber(json, position) )
					{
						return PreScan::BadNumber;
					}

					continue;
				}

				/* Outside a string these only belong inside a number (the library reads "+1"). */
				if ( rfc && (byte == '+' || byte == '.') )
				{
					return PreScan::BadNumber;
				}

				switch ( byte )
				{
					case '[' :
					case '{' :
						if ( ++depth >= stackLimit )
						{
							return PreScan::TooDeep;
						}
						break;

					case '/' :
						return PreScan::Comment;

					case ']' :
					case '}' :
						if ( depth > 0 )
						{
							--depth;
						}
						break;

					case '"' :
						inString = true;
						break;

					default :
						break;
				}

				++position;
			}

			return PreScan::Passed;
		}

		std::unique_ptr< Json::CharReader >
		makeStrictReader (int32_t stackLimit, Grammar grammar)
		{
			Json::CharReaderBuilder builder;
			builder["collectComments"] = false;
			builder["allowComments"] = false;
			builder["allowTrailingCommas"] = false;
			builder["strictRoot"] = true;
			builder["allowDroppedNullPlaceholders"] = false;
			builder["allowNumericKeys"] = false;
			builder["allowSingleQuotes"] = false;
			/* The library reads this setting as unsigned and throws on a negative
			 * value; a limit below 1 refuses every bracket in the guard anyway. */
			builder["stackLimit"] = std::max(stackLimit, 1);
			builder["failIfExtra"] = true;
			builder["rejectDupKeys"] = true;
			builder["allowSpecialFloats"] = grammar == Grammar::SpecialFloats;
			builder["skipBom"] = true;

			return std::unique_ptr< Json::CharReader >{builder.newCharReader()};
		}

		void
		warn (bool quiet, std::string_view message) noexcept
		{
			if ( !quiet )
			{
				Logging::log(Severity::Warning, TracerTag, message);
			}
		}

		/* The number as a signed 64-bit integer when it is integral and fits. */
		std::optional< int64_t >
		integralSigned (const Json::Value & value) noexcept
		{
			if ( value.isInt64() )
			{
				return static_cast< int64_t >(value.asInt64());
			}

			return std::nullopt;
		}

		std::optional< uint64_t >
		integralUnsigned (const Json::Value & value) noexcept
		{
			if ( value.isUInt64() )
			{
				return static_cast< uint64_t >(value.asUInt64());
			}

			return std::nullopt;
		}

		/**
		 * Reads a number into an integer type: an integral number must fit exactly;
		 * a fractional one (or one beyond 64 bits) must lie strictly between low and
		 * high and is truncated toward zero.
		 */
		template< typename integer_t >
		std::optional< integer_t >
		readInteger (const Json::Value & value, double low, double high) noexcept
		{
			if ( !value.isNumeric() )
			{
				return std::nullopt;
			}

			if ( value.isIntegral() )
			{
				if constexpr ( std::is_signed_v< integer_t > )
				{
					const auto integral = integralSigned(value);

					if ( !integral || *integral < std::numeric_limits< integer_t >::min() || *integral > std::numeric_limits< integer_t >::max() )
					{
						return std::nullopt;
					}

					return static_cast< integer_t >(*integral);
				}
				else
				{
					const auto integral = integralUnsigned(value);

					if ( !integral || *integral > std::numeric_limits< integer_t >::max() )
					{
						return std::nullopt;
					}

					return static_cast< integer_t >(*integral);
				}
			}

			const double real = value.asDouble();

			if ( !std::isfinite(real) || real <= low || real >= high )
			{
				return std::nullopt;
			}

			return static_cast< integer_t >(std::trunc(real));
		}

		/* A member given by a C string; a null name finds nothing. */
		const Json::Value *
		memberOf (const Json::Value & data, const char * key) noexcept
		{
			return key != nullptr ? findMember(data, key) : nullptr;
		}

		constexpr std::string_view TooDeepRefusal{"JSON rejected: nesting depth exceeds the stack limit."};

		/** @brief The refusal of a text of more values than the limits allow; nothing within them (or without a limit). */
		std::optional< std::string >
		valueRefusal (std::string_view json, const ReadLimits & limits)
		{
			if ( limits.maximumValues == 0 )
			{
				return std::nullopt;
			}

			if ( const auto values = Scan::valueBound(json); values > limits.maximumValues )
			{
				return "JSON rejected: the text holds some " + std::to_string(values) + " values, more than the " + std::to_string(limits.maximumValues) + " allowed.";
			}

			return std::nullopt;
		}

		/** @brief How the content of a file was read. */
		enum class Reading : uint8_t
		{
			Read,
			Refused,
			Failed
		};

		/**
		 * @brief The whole content of an open file, in one read when its size is known (else in pieces); a file past
		 * maximumBytes (0: none) is refused, unless quiet with an Error naming it, before more than that is read.
		 */
		Reading
		readContent (std::ifstream & file, const std::filesystem::path & filepath, uint64_t maximumBytes, bool quiet, std::string & content)
		{
			const IO::ReadLimit limit{"JSON file", maximumBytes > 0 ? maximumBytes : std::numeric_limits< uint64_t >::max()};
			const auto refuse = [&] (uint64_t size) {
				if ( const auto refusal = IO::readLimitRefusal(filepath, size, limit); refusal.has_value() )
				{
					if ( !quiet )
					{
						Logging::log(Severity::Error, TracerTag, *refusal);
					}

					return true;
				}

				return false;
			};

			if ( const auto size = IO::fileSizeFromStream(file); size != IO::UnknownSize )
			{
				if ( refuse(size) )
				{
					return Reading::Refused;
				}

				content.resize(static_cast< size_t >(size));
				file.read(content.data(), static_cast< std::streamsize >(content.size()));

				return file.fail() ? Reading::Failed : Reading::Read;
			}

			/* A pseudo-file tells no size: read in pieces, no further than the limit. */
			constexpr size_t PieceBytes{size_t{1} << 16};
			std::vector< char > piece(PieceBytes);

			while ( file.read(piece.data(), static_cast< std::streamsize >(piece.size())) || file.gcount() > 0 )
			{
				content.append(piece.data(), static_cast< size_t >(file.gcount()));

				if ( refuse(content.size()) )
				{
					return Reading::Refused;
				}
			}

			return file.bad() ? Reading::Failed : Reading::Read;
		}

		constexpr double TwoPow31{2147483648.0};
		constexpr double TwoPow32{4294967296.0};
		constexpr double TwoPow63{9223372036854775808.0};
		constexpr double TwoPow64{18446744073709551616.0};
	}

	std::optional< std::string >
	limitRefusal (const std::string & json, int32_t stackLimit, const ReadLimits & limits) noexcept
	{
		try
		{
			if ( auto refusal = valueRefusal(json, limits); refusal.has_value() )
			{
				return refusal;
			}

			if ( !json.empty() && preScan(json, stackLimit, Grammar::SpecialFloats) == PreScan::TooDeep )
			{
				return std::string{TooDeepRefusal};
			}
		}
		catch ( ... )
		{
			/* Out of memory for the message: the parse that follows refuses the text in its turn. */
		}

		return std::nullopt;
	}

	std::optional< Json::Value >
	getRootFromString (const std::string & json, int32_t stackLimit, bool quiet, Grammar grammar) noexcept
	{
		return getRootFromString(json, stackLimit, quiet, ReadLimits{}, grammar);
	}

	std::optional< Json::Value >
	getRootFromString (const std::string & json, int32_t stackLimit, bool quiet, const ReadLimits & limits, Grammar grammar) noexcept
	{
		try
		{
			/* Counted before anything else: the count allocates nothing and reads sixteen bytes at a time. */
			if ( const auto refusal = valueRefusal(json, limits); refusal.has_value() )
			{
				warn(quiet, *refusal);

				return std::nullopt;
			}

			if ( !json.empty() )
			{
				switch ( preScan(json, stackLimit, grammar) )
				{
					case PreScan::TooDeep :
						warn(quiet, TooDeepRefusal);

						return std::nullopt;

					case PreScan::Comment :
						warn(quiet, "unable to parse JSON string: comments are not allowed.");

						return std::nullopt;

					case PreScan::RawControl :
						warn(quiet, "unable to parse JSON string: a string holds a raw control character (it must be escaped).");

						return std::nullopt;

					case PreScan::BadNumber :
						warn(quiet, "unable to parse JSON string: a number is not written as RFC 8259 writes numbers (a leading zero, or a sign, point or exponent without digits).");

						return std::nullopt;

					case PreScan::Passed :
						break;
				}
			}

			const auto reader = makeStrictReader(stackLimit, grammar);

			Json::Value root;
			std::string errors;

			if ( !reader->parse(json.data(), json.data() + json.size(), &root, &errors) )
			{
				warn(quiet, "unable to parse JSON string: " + errors);

				return std::nullopt;
			}

			return root;
		}
		catch ( const std::exception & exception )
		{
			/* The library throws on some limits of its own; nothing escapes. */
			warn(quiet, std::string{"unable to parse JSON string: "} + exception.what());
		}
		catch ( ... )
		{
			warn(quiet, "unable to parse JSON string: unknown failure");
		}

		return std::nullopt;
	}

	std::optional< Json::Value >
	getRootFromFile (const std::filesystem::path & filepath, int32_t stackLimit, bool quiet) noexcept
	{
		return getRootFromFile(filepath, stackLimit, quiet, ReadLimits{});
	}

	std::optional< Json::Value >
	getRootFromFile (const std::filesystem::path & filepath, int32_t stackLimit, bool quiet, const ReadLimits & limits) noexcept
	{
		try
		{
			std::ifstream file;

			/* Only a readable regular file is opened: a directory or a device is refused. */
			if ( IO::openInputFile(filepath, file, std::ios::binary) )
			{
				std::string content;

				switch ( readContent(file, filepath, limits.maximumFileBytes, quiet, content) )
				{
					case Reading::Read :
						return getRootFromString(content, stackLimit, quiet, limits);

					case Reading::Refused :
						return std::nullopt;

					case Reading::Failed :
						break;
				}
			}

			if ( !quiet )
			{
				Logging::log(Severity::Error, TracerTag, "unable to open the file " + filepath.string());
			}
		}
		catch ( ... )
		{
			if ( !quiet )
			{
				Logging::log(Severity::Error, TracerTag, "unable to open the file " + filepath.string());
			}
		}

		return std::nullopt;
	}

	std::optional< float >
	asFiniteFloat (const Json::Value & value) noexcept
	{
		if ( !value.isNumeric() )
		{
			return std::nullopt;
		}

		const double real = value.asDouble();

		if ( !std::isfinite(real) || std::abs(real) > static_cast< double >(std::numeric_limits< float >::max()) )
		{
			return std::nullopt;
		}

		return static_cast< float >(real);
	}

	template<>
	std::optional< int >
	asValue< int > (const Json::Value & value) noexcept
	{
		return readInteger< int >(value, -TwoPow31 - 1.0, TwoPow31);
	}

	template<>
	std::optional< unsigned int >
	asValue< unsigned int > (const Json::Value & value) noexcept
	{
		return readInteger< unsigned int >(value, -1.0, TwoPow32);
	}

	template<>
	std::optional< long long >
	asValue< long long > (const Json::Value & value) noexcept
	{
		return readInteger< long long >(value, -TwoPow63, TwoPow63);
	}

	template<>
	std::optional< unsigned long long >
	asValue< unsigned long long > (const Json::Value & value) noexcept
	{
		return readInteger< unsigned long long >(value, -1.0, TwoPow64);
	}

	template<>
	std::optional< unsigned long >
	asValue< unsigned long > (const Json::Value & value) noexcept
	{
		return readInteger< unsigned long >(value, -1.0, TwoPow64);
	}

	template<>
	std::optional< double >
	asValue< double > (const Json::Value & value) noexcept
	{
		if ( !value.isNumeric() )
		{
			return std::nullopt;
		}

		const double real = value.asDouble();

		if ( !std::isfinite(real) )
		{
			return std::nullopt;
		}

		return real;
	}

	template<>
	std::optional< std::string >
	asValue< std::string > (const Json::Value & value) noexcept
	{
		if ( !value.isString() )
		{
			return std::nullopt;
		}

		try
		{
			return value.asString();
		}
		catch ( ... )
		{
			return std::nullopt;
		}
	}

	template<>
	std::optional< float >
	getValue< float > (const Json::Value & data, const char * key) noexcept
	{
		const auto * member = memberOf(data, key);

		return member != nullptr ? asFiniteFloat(*member) : std::nullopt;
	}

	template<>
	std::optional< bool >
	getValue< bool > (const Json::Value & data, const char * key) noexcept
	{
		const auto * member = memberOf(data, key);

		if ( member == nullptr || !member->isBool() )
		{
			return std::nullopt;
		}

		return member->asBool();
	}

	template<>
	std::optional< unsigned int >
	getValue< unsigned int > (const Json::Value & data, const char * key) noexcept
	{
		const auto * member = memberOf(data, key);

		return member != nullptr ? asValue< unsigned int >(*member) : std::nullopt;
	}

	template<>
	std::optional< std::string >
	getValue< std::string > (const Json::Value & data, const char * key) noexcept
	{
		const auto * member = memberOf(data, key);

		return member != nullptr ? asValue< std::string >(*member) : std::nullopt;
	}

	template<>
	std::optional< double >
	getValue< double > (const Json::Value & data, const char * key) noexcept
	{
		const auto * member = memberOf(data, key);

		return member != nullptr ? asValue< double >(*member) : std::nullopt;
	}

	template<>
	std::optional< Math::Vector< 2, float > >
	getValue< Math::Vector< 2, float > > (const Json::Value & data, const char * key) noexcept
	{
		const auto * member = memberOf(data, key);
		const auto components = member != nullptr ? createFromJsonImpl< 2 >(*member) : std::nullopt;

		if ( !components )
		{
			return std::nullopt;
		}

		return Math::Vector< 2, float >{(*components)[0], (*components)[1]};
	}

	template<>
	std::optional< Math::Vector< 3, float > >
	getValue< Math::Vector< 3, float > > (const Json::Value & data, const char * key) noexcept
	{
		const auto * member = memberOf(data, key);
		const auto components = member != nullptr ? createFromJsonImpl< 3 >(*member) : std::nullopt;

		if ( !components )
		{
			return std::nullopt;
		}

		return Math::Vector< 3, float >{(*components)[0], (*components)[1], (*components)[2]};
	}

	template<>
	std::optional< PixelFactory::Color< float > >
	getValue< PixelFactory::Color< float > > (const Json::Value & data, const char * key) noexcept
	{
		const auto * member = memberOf(data, key);

		if ( member == nullptr || !member->isArray() )
		{
			return std::nullopt;
		}

		if ( member->size() == 4 )
		{
			const auto rgba = createFromJsonImpl< 4 >(*member);

			return rgba ? std::optional{PixelFactory::Color< float >{(*rgba)[0], (*rgba)[1], (*rgba)[2], (*rgba)[3]}} : std::nullopt;
		}

		if ( member->size() == 3 )
		{
			const auto rgb = createFromJsonImpl< 3 >(*member);

			return rgb ? std::optional{PixelFactory::Color< float >{(*rgb)[0], (*rgb)[1], (*rgb)[2], 1.0F}} : std::nullopt;
		}

		return std::nullopt;
	}

	std::optional< Json::Value >
	getArray (const Json::Value & data, const char * key) noexcept
	{
		const auto * member = memberOf(data, key);

		if ( member == nullptr || !member->isArray() )
		{
			return std::nullopt;
		}

		try
		{
			return *member;
		}
		catch ( ... )
		{
			return std::nullopt;
		}
	}
}
