#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

/* Damaged copies of the ASCII FBX files that embed a texture: bytes changed inside and around a "Content:" value,
 * tokens inserted after it, the file cut there or anywhere. One seed gives the same mutants on every machine. */

namespace Ovl::Tests::FBXMutants
{
	/** @brief The seed the tests use. */
	inline constexpr uint64_t Seed{0x0BADF00DCAFE2027ULL};

	/** @brief The assimp-testmodels files that embed a texture in an ASCII "Content:" value (below the FBX folder). */
	inline constexpr std::array< const char *, 3 > Sources{{"box_orphant_embedded_texture.fbx", "embedded_ascii/box.FBX", "embedded_ascii/box_embedded_texture_fragmented.fbx"}};

	struct Mutant
	{
		/** @brief What was done, for the failure messages ("flip 0x2A at 28151", ...). */
		std::string description;
		std::string bytes;
	};

	/** @brief The range of each "Content:" value: from its key to the end of its quoted strings. */
	inline
	std::vector< std::pair< size_t, size_t > >
	contentRanges (std::string_view text)
	{
		constexpr std::string_view Key{"Content:"};
		std::vector< std::pair< size_t, size_t > > ranges;

		for ( auto key = text.find(Key); key != std::string_view::npos; key = text.find(Key, key + Key.size()) )
		{
			auto cursor = key + Key.size();

			while ( cursor < text.size() )
			{
				const char character = text[cursor];

				if ( character == ' ' || character == '\t' || character == '\r' || character == '\n' || character == ',' )
				{
					++cursor;
				}
				else if ( character == '"' )
				{
					const auto end = text.find('"', cursor + 1);
					cursor = end == std::string_view::npos ? text.size() : end + 1;
				}
				else
				{
					break;
				}
			}

			ranges.emplace_back(key, cursor);
		}

		return ranges;
	}

	/** @brief count mutants of a file's bytes (which must hold a "Content:" value). */
	inline
	std::vector< Mutant >
	mutate (const std::string & original, size_t count, std::mt19937_64 & random)
	{
		/* What an element's value may be followed by: the reproducer's ", a*b*c", lone separators and brackets, numbers
		 * and strings of every kind, and arbitrary printable bytes. */
		static constexpr std::array< std::string_view, 18 > Tokens{{
			", a*b*c", ",", ", \"", "\"", " }", " {", ", *4", ", 1.5e308", ", -", ", \"QUJD\"", ", ,", "\n}", ": ", ";x", ", T", ", *0 { a: 1 }", ", \"\"", ",\n\t\t\t*99999999 {"
		}};
		static constexpr std::string_view Base64Like{"ABCxyz019+/=\",*{}:;- \n"};
		const auto ranges = contentRanges(original);
		std::vector< Mutant > mutants;

		if ( ranges.empty() )
		{
			return mutants;
		}

		const auto pick = [&random] (size_t low, size_t high) { return std::uniform_int_distribution< size_t >{low, high}(random); };

		while ( mutants.size() < count )
		{
			const auto & [key, end] = ranges[pick(0, ranges.size() - 1)];
			const auto low = key >= 64 ? key - 64 : 0;
			const auto high = std::min(end + 64, original.size() - 1);
			auto & mutant = mutants.emplace_back();
			mutant.bytes = original;

			switch ( pick(0, 5) )
			{
				case 0 :
				case 1 : {
					/* A byte changed inside or around the value: any byte, or one that keeps the value plausible. */
					const auto offset = pick(low, high);
					const auto byte = pick(0, 1) == 0 ? static_cast< char >(pick(0, 255)) : Base64Like[pick(0, Base64Like.size() - 1)];
					mutant.bytes[offset] = byte;
					mutant.description = "byte " + std::to_string(static_cast< unsigned char >(byte)) + " at " + std::to_string(offset);
					break;
				}

				case 2 : {
					/* A few bytes changed at once near the value's end. */
					const auto from = pick(end > 16 ? end - 16 : 0, std::min(end + 16, original.size() - 1));
					const auto length = std::min< size_t >(pick(2, 6), original.size() - from);

					for ( size_t index = 0; index < length; ++index )
					{
						mutant.bytes[from + index] = Base64Like[pick(0, Base64Like.size() - 1)];
					}

					mutant.description = std::to_string(length) + " bytes at " + std::to_string(from);
					break;
				}

				case 3 :
				case 4 : {
					/* A token inserted after the value (after its last string), or inside it. */
					const auto & token = Tokens[pick(0, Tokens.size() - 1)];
					const auto at = pick(0, 3) == 0 ? pick(key, end) : end;
					mutant.bytes.insert(at, token);
					mutant.description = "token '" + std::string{token} + "' at " + std::to_string(at);
					break;
				}

				default : {
					/* Cut around the value, or anywhere. */
					const auto at = pick(0, 1) == 0 ? pick(low, high) : pick(0, original.size() - 1);
					mutant.bytes.resize(at);
					mutant.description = "cut at " + std::to_string(at);
					break;
				}
			}
		}

		return mutants;
	}
}
