#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include <json/value.h>

#include "Base/Math/Vector.hpp"
#include "Base/PixelFactory/Color.hpp"

namespace Ovl::Base::FastJSON
{
	/**
	 * @brief Reads one value of a document (an object, an array or any member) knowing its JSON Pointer, and tells of
	 * each member it cannot use: its path, the kind it must be and what is used in its place, as in
	 * "The key '/ExtraData/Shapes/0/Size' in "Showroom.json" must be a finite number ! Using the default (1).".
	 * A missing member is said nothing of; the readers answer as FastJSON::getValue() does.
	 * @note The teller traces the message; it is handed the call site of the read (each operation's last, defaulted
	 * argument), so that a tracer limiting its repetitions per call site holds one flooding key without hiding the
	 * others. The document, the place and the teller must outlive the reader and its children. A reader and its
	 * children are used on one thread at a time; the teller runs on that thread.
	 */
	class MemberReader final
	{
		public:

			/* Past this many numbers an array of a vector or a colour is refused without being read (a typo keeps its first ones). */
			static constexpr Json::ArrayIndex MaxNumbersOfAVector{16};

			/**
			 * @brief What a value of the right kind must further be, in the words the message says in place of the kind
			 * ("a finite number of at least 0"); the rule's test sees the converted value.
			 */
			template< typename value_t >
			struct Rule
			{
				std::string_view words;
				bool (* accepted) (const value_t & value) noexcept;
			};

			/** @brief Traces one message for the call site given. */
			using Teller = std::function< void (std::string_view message, const std::source_location & location) >;

			/**
			 * @param value The value read (usually an object).
			 * @param path Its own JSON Pointer in the document ("" for the root).
			 * @param place How the messages name the document, after the key ("in the scene definition 'Forest'"); may be empty.
			 * @param teller Where the messages go.
			 */
			MemberReader (const Json::Value & value, std::string path, std::string_view place, const Teller & teller) noexcept;

			/** @brief The value read: the null value for a member that is absent. */
			[[nodiscard]]
			const Json::Value & value () const noexcept { return *m_value; }

			/** @brief The value's JSON Pointer in the document. */
			[[nodiscard]]
			const std::string & path () const noexcept { return m_path; }

			/** @brief Whether the value is in the document (a member given as null is). */
			[[nodiscard]]
			bool present () const noexcept { return m_present; }

			/** @brief Whether the value is an object. */
			[[nodiscard]]
			bool isObject () const noexcept { return m_value->isObject(); }

			/** @brief Whether the member is in the object. */
			[[nodiscard]]
			bool has (std::string_view key) const noexcept;

			/** @brief The elements of an array; 0 for another value. */
			[[nodiscard]]
			Json::ArrayIndex size () const noexcept;

			/** @brief A reader of a member of any kind, at its path; absent (the null value) when the object has none. */
			[[nodiscard]]
			MemberReader member (std::string_view key) const;

			/** @brief A reader of an element of an array, at its path; absent when there is none. */
			[[nodiscard]]
			MemberReader element (Json::ArrayIndex index) const;

			/** @brief Whether the value is an object; one present of another kind is told (what is used instead given). */
			bool expectObject (std::string_view instead, const std::source_location & location = std::source_location::current()) const;

			/** @brief Whether the value is an array; one present of another kind is told (what is used instead given). */
			bool expectArray (std::string_view instead, const std::source_location & location = std::source_location::current()) const;

			/**
			 * @brief The member as getValue() converts it: float (finite, within the float range), bool, unsigned int,
			 * std::string, the 3-float vector and the float colour (instances of these only). An array longer than a
			 * vector or a colour takes is told, its first numbers used (past MaxNumbersOfAVector it is refused unread); a
			 * colour number outside 0..1 is told, the colour clamped used.
			 * @param instead What the caller uses when the member is unusable ("white", "the light's default (0.001)").
			 * @return The value; nothing when the member is missing, or present and unusable (told).
			 */
			template< typename value_t >
			std::optional< value_t > read (std::string_view key, std::string_view instead, const std::source_location & location = std::source_location::current()) const;

			/** @brief The member as read() converts it, else the fallback; an unusable one is told as "Using the default (fallback).". */
			template< typename value_t >
			value_t readOr (std::string_view key, const value_t & fallback, const std::source_location & location = std::source_location::current()) const;

			/**
			 * @brief read() under a rule: a member of the right kind that the rule refuses is told as one of the wrong kind,
			 * both with the rule's words ("must be a finite number of at least 0 !").
			 */
			template< typename value_t >
			std::optional< value_t > read (std::string_view key, std::string_view instead, const Rule< value_t > & rule, const std::source_location & location = std::source_location::current()) const;

			/** @brief readOr() under a rule (see read() with a rule). */
			template< typename value_t >
			value_t readOr (std::string_view key, const value_t & fallback, const Rule< value_t > & rule, const std::source_location & location = std::source_location::current()) const;

			/**
			 * @brief The start of an `instead` for a value that is dropped rather than replaced: such an `instead` is told as
			 * it stands ("! Ignored. The origin ([0, 0, 0]) stands."), any other as "! Using <instead>.".
			 */
			static constexpr std::string_view Ignored{"Ignored."};

			/** @brief Tells that this value is not of the kind it must be ("a finite number") and what is used instead. */
			void tell (std::string_view expected, std::string_view instead, const std::source_location & location = std::source_location::current()) const;

			/** @brief The words read() says a member of that type must be ("a finite number"). */
			template< typename value_t >
			[[nodiscard]]
			static std::string_view kindOf () noexcept;

			/** @brief A value as the messages print it: numbers in the stream's general format, arrays as [x, y, z]. */
			template< typename value_t >
			[[nodiscard]]
			static std::string shown (const value_t & value);

		private:

			/** @brief The member converted, with the words of what was wrong when it is unusable (a vector too long, a colour out of 0..1). */
			template< typename value_t >
			std::optional< value_t > convert (std::string_view key, std::string & wrong, std::string & instead) const;

			MemberReader (const Json::Value * value, std::string path, bool present, std::string_view place, const Teller * teller) noexcept;

			const Json::Value * m_value;
			std::string m_path;
			bool m_present;
			std::string_view m_place;
			const Teller * m_teller;
	};

	template<> std::string_view MemberReader::kindOf< float > () noexcept;
	template<> std::string_view MemberReader::kindOf< bool > () noexcept;
	template<> std::string_view MemberReader::kindOf< unsigned int > () noexcept;
	template<> std::string_view MemberReader::kindOf< std::string > () noexcept;
	template<> std::string_view MemberReader::kindOf< Math::Vector< 3, float > > () noexcept;
	template<> std::string_view MemberReader::kindOf< PixelFactory::Color< float > > () noexcept;

	template<> std::string MemberReader::shown< float > (const float & value);
	template<> std::string MemberReader::shown< bool > (const bool & value);
	template<> std::string MemberReader::shown< unsigned int > (const unsigned int & value);
	template<> std::string MemberReader::shown< std::string > (const std::string & value);
	template<> std::string MemberReader::shown< Math::Vector< 3, float > > (const Math::Vector< 3, float > & value);
	template<> std::string MemberReader::shown< PixelFactory::Color< float > > (const PixelFactory::Color< float > & value);
}
