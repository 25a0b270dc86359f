#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Ovl::Base::FastJSON
{
	/**
	 * @brief Appends a text as a JSON string, quoted and escaped byte for byte as stringify() writes a string value, to
	 * a JSON text written by hand (listings large enough that building a Json::Value first would dominate). Any thread.
	 */
	void appendQuoted (std::string & json, std::string_view text);

	/** @brief Appends a text escaped as appendQuoted() writes it, without the quotes (a string written in pieces). Any thread. */
	void appendEscaped (std::string & json, std::string_view text);

	/** @brief The longest text writePlainQuoted() writes. */
	constexpr size_t PlainQuotedLimit{32};

	/**
	 * @brief Writes a short text quoted at output, the bytes appendQuoted() appends, when it has at most PlainQuotedLimit
	 * bytes and none to escape (a name, most often), for a caller that gathers pieces in a buffer of its own: returns the
	 * end of what it wrote; null when the text is longer or needs an escape (what lies at output is then to be written
	 * again). The output has room for PlainQuotedLimit + 2 bytes. Any thread.
	 */
	[[nodiscard]]
	char * writePlainQuoted (char * output, std::string_view text) noexcept;

	/** @brief The ways the escaping reads a long text, exposed so that each can be checked on a processor that offers a wider one. */
	namespace Detail
	{
		/** @brief By words; by blocks of sixteen bytes (SSSE3); by blocks of sixty-four bytes (AVX-512 VBMI2 and BMI2). */
		enum class EscapePath : uint8_t
		{
			Words,
			Blocks16,
			Blocks64
		};

		/** @brief The widest way the processor offers. Any thread. */
		[[nodiscard]]
		EscapePath widestEscapePath () noexcept;

		/** @brief Makes the escaping read by this way at the widest (the widest offered when wider); for tests. Any thread, none escaping meanwhile. */
		void limitEscapePathForTesting (EscapePath path) noexcept;
	}
}
