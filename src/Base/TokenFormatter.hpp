#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Ovl::Base
{
	/** @brief The naming conventions of identifiers. */
	enum class CaseStyle : uint8_t
	{
		Unknown = 0,
		/** camelCase */
		CamelCase = 1,
		/** PascalCase */
		PascalCase = 2,
		/** snake_case */
		SnakeCase = 3,
		/** SCREAMING_SNAKE_CASE */
		ScreamingSnake = 4,
		/** kebab-case */
		KebabCase = 5,
		/** TRAIN-CASE */
		TrainCase = 6,
		/** flatcase */
		FlatCase = 7,
		/** UPPERFLATCASE */
		UpperFlatCase = 8,
		/** lower spaced */
		LowerSpaced = 9,
		/** UPPER SPACED */
		UpperSpaced = 10,
		/** Title Case */
		TitleCase = 11
	};

	/**
	 * @brief Splits a short identifier into words, recognises its case style and writes
	 * the words in any other style.
	 * @note No heap memory for its own state: the text (cut to its first 128 bytes) is
	 * copied into an inline buffer and at most 16 words are kept as views into it, so a
	 * formatter is used in place and cannot be copied. Only ASCII letters change case.
	 * A formatter belongs to one thread; the static helpers may run on any thread.
	 */
	class TokenFormatter final
	{
		public:

			/** @brief The size of the inline copy of the text. */
			static constexpr size_t BufferSize = 128;

			/** @brief The number of words kept; further words are dropped. */
			static constexpr size_t MaxWords = 16;

			/** @brief A fixed-capacity list of word views into the formatter's buffer. */
			class WordList final
			{
				public:

					[[nodiscard]]
					size_t size () const noexcept { return m_count; }

					[[nodiscard]]
					bool empty () const noexcept { return m_count == 0; }

					[[nodiscard]]
					const std::string_view & operator[] (size_t index) const noexcept { return m_words[index]; }

					[[nodiscard]]
					const std::string_view * begin () const noexcept { return m_words.data(); }

					[[nodiscard]]
					const std::string_view * end () const noexcept { return m_words.data() + m_count; }

				private:

					friend class TokenFormatter;

					std::array< std::string_view, MaxWords > m_words{};
					size_t m_count{0};
			};

			/** @brief Copies at most 128 bytes of the text, detects their style and splits them into words. */
			explicit TokenFormatter (std::string_view text) noexcept;

			TokenFormatter (const TokenFormatter & copy) = delete;
			TokenFormatter (TokenFormatter && other) = delete;
			TokenFormatter & operator= (const TokenFormatter & copy) = delete;
			TokenFormatter & operator= (TokenFormatter && other) = delete;
			~TokenFormatter () = default;

			/** @brief Returns the style found at construction. */
			[[nodiscard]]
			CaseStyle detectedStyle () const noexcept { return m_style; }

			/** @brief Returns the words, valid while the formatter lives. */
			[[nodiscard]]
			const WordList & words () const noexcept { return m_words; }

			/** @brief Returns the number of words. */
			[[nodiscard]]
			size_t wordCount () const noexcept { return m_words.size(); }

			/** @brief Returns whether there is no word. */
			[[nodiscard]]
			bool empty () const noexcept { return m_words.empty(); }

			/** @brief Returns the sum of the word lengths (separators not counted). */
			[[nodiscard]]
			size_t totalWordLength () const noexcept;

			[[nodiscard]] std::string toCamelCase () const;
			[[nodiscard]] std::string toPascalCase () const;
			[[nodiscard]] std::string toSnakeCase () const;
			[[nodiscard]] std::string toScreamingSnake () const;
			[[nodiscard]] std::string toKebabCase () const;
			[[nodiscard]] std::string toTrainCase () const;
			[[nodiscard]] std::string toFlatCase () const;
			[[nodiscard]] std::string toUpperFlatCase () const;
			[[nodiscard]] std::string toLowerSpaced () const;
			[[nodiscard]] std::string toUpperSpaced () const;
			[[nodiscard]] std::string toTitleCase () const;

			/** @brief Writes the words in a style; Unknown or a value above 11 joins them unchanged. */
			[[nodiscard]]
			std::string to (CaseStyle style) const;

			/** @brief Returns the style of the whole text (not cut to 128 bytes). */
			[[nodiscard]]
			static CaseStyle detect (std::string_view text) noexcept;

			[[nodiscard]] static std::string toCamelCase (std::string_view text);
			[[nodiscard]] static std::string toPascalCase (std::string_view text);
			[[nodiscard]] static std::string toSnakeCase (std::string_view text);
			[[nodiscard]] static std::string toScreamingSnake (std::string_view text);
			[[nodiscard]] static std::string toKebabCase (std::string_view text);
			[[nodiscard]] static std::string toTrainCase (std::string_view text);
			[[nodiscard]] static std::string toFlatCase (std::string_view text);
			[[nodiscard]] static std::string toUpperFlatCase (std::string_view text);
			[[nodiscard]] static std::string toLowerSpaced (std::string_view text);
			[[nodiscard]] static std::string toUpperSpaced (std::string_view text);
			[[nodiscard]] static std::string toTitleCase (std::string_view text);

			/** @brief Writes the words of a text in a style. */
			[[nodiscard]]
			static std::string convert (std::string_view text, CaseStyle style);

			/** @brief Returns the name of a style ("camelCase", "snake_case", ...); "Unknown" for 0 and values above 11. */
			[[nodiscard]]
			static std::string_view styleName (CaseStyle style) noexcept;

			/** @brief Returns whether a byte separates words: a space, '-' or '_'. */
			[[nodiscard]]
			static constexpr bool
			isSeparator (char byte) noexcept
			{
				return byte == ' ' || byte == '-' || byte == '_';
			}

		private:

			enum class WordCase : uint8_t
			{
				Unchanged,
				Lower,
				Upper,
				Capitalized,
				/* Lower for the first word, capitalised for the others. */
				Camel
			};

			static void appendLower (std::string & result, std::string_view word);
			static void appendUpper (std::string & result, std::string_view word);
			static void appendCapitalized (std::string & result, std::string_view word);

			/** @brief Writes the words with a separator (0 for none) between them, each in its case. */
			[[nodiscard]]
			std::string join (char separator, WordCase wordCase) const;

			void split () noexcept;

			std::array< char, BufferSize > m_buffer{};
			uint64_t m_length{0};
			WordList m_words;
			CaseStyle m_style{CaseStyle::Unknown};
	};
}
