#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

/**
 * @brief HTTP/1.x message heads: version and header fields, with validation of text from peers.
 * @note Plain values without locking; concurrent reads are safe. Failures are traced under
 * "Network::HTTPHeaders" and reported by the results.
 */
namespace Ovl::Base::Network
{
	/** @brief The base of request and response heads: the version and the fields (names compared without case). */
	class HTTPHeaders
	{
		public:

			enum class Version : uint8_t
			{
				HTTP09 = 0,
				HTTP10 = 1,
				HTTP11 = 2,
				HTTP20 = 3,
				HTTP30 = 4
			};

			/** @brief 64-bit FNV-1a over the ASCII-lowered bytes. */
			struct CaseInsensitiveHash
			{
				size_t operator() (std::string_view text) const noexcept;
			};

			/** @brief Equal lengths and equal ASCII-lowered bytes. */
			struct CaseInsensitiveEqual
			{
				bool operator() (std::string_view left, std::string_view right) const noexcept;
			};

			using Fields = std::unordered_map< std::string, std::string, CaseInsensitiveHash, CaseInsensitiveEqual >;

			HTTPHeaders ();

			HTTPHeaders (const HTTPHeaders & copy) = default;
			HTTPHeaders (HTTPHeaders && other) noexcept = default;
			HTTPHeaders & operator= (const HTTPHeaders & copy) = default;
			HTTPHeaders & operator= (HTTPHeaders && other) noexcept = default;

			virtual ~HTTPHeaders () = default;

			/** @brief True when the message can be written. */
			[[nodiscard]]
			virtual bool isValid () const = 0;

			/** @brief The head as sent on the wire (start line, fields, empty line); empty when it cannot be written. */
			[[nodiscard]]
			virtual std::string toString () const = 0;

			/** @brief Parses the request line or the status line. */
			virtual bool parseFirstLine (const std::string & line) = 0;

			/** @brief A non-empty token: ASCII letters, digits and "!#$%&'*+-.^_`|~". */
			[[nodiscard]]
			static bool isFieldNameValid (std::string_view name) noexcept;

			/** @brief No control byte except tab; bytes of 128 and above are allowed; empty is valid. */
			[[nodiscard]]
			static bool isFieldValueValid (std::string_view value) noexcept;

			/** @brief The text of a version; unknown values give "HTTP/0.9". */
			[[nodiscard]]
			static const char * version (Version version) noexcept;

			/** @brief The version whose text is exactly the argument; anything else gives HTTP/0.9. */
			[[nodiscard]]
			static Version parseVersion (const std::string & text) noexcept;

			[[nodiscard]]
			Version version () const noexcept { return m_version; }

			void setVersion (Version version) noexcept { m_version = version; }

			[[nodiscard]]
			const Fields & fields () const noexcept { return m_fields; }

			/** @brief Inserts a valid field unless the name exists (the first value stays; true in both cases); false with a trace when invalid. */
			bool add (const std::string & name, const std::string & value);

			/** @brief Inserts or replaces a valid field (the stored name keeps its first spelling); false with a trace when invalid. */
			bool set (const std::string & name, const std::string & value);

			/** @brief The value of the field, any case of the name, or an empty string. */
			[[nodiscard]]
			std::string value (const std::string & name) const;

			/**
			 * @brief Parses a message head without its final empty line: start line, then "name: value" lines.
			 * @return false when the head is empty, the start line is refused or a field line is refused;
			 * every acceptable field is stored all the same.
			 */
			bool parse (const std::string & head);

		private:

			Version m_version{Version::HTTP11};
			Fields m_fields;
	};
}
