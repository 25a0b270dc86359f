/*
 * Builds the GLSL text fragments that effects paste into a shared fragment shader.
 */
#include "DirectEffectCode.hpp"

#include <locale>

#include "Tessaline/FragmentShader.hpp"
#include "Tessaline/Keys.hpp"

namespace Ovl::Graphics::Effects
{
	std::ostringstream
	codeStream ()
	{
		std::ostringstream stream;
		// Under a global locale with a decimal comma, 0.5 would come out as 0,5, which GLSL reads
		// as two values.
		stream.imbue(std::locale::classic());

		return stream;
	}

	std::string
	inputAt (const std::string & coordinates)
	{
		return std::string{"texture("} + Tessaline::Keys::Uniform::PrimarySampler + ", " + coordinates + ")";
	}

	std::string
	hashLines (const std::string & result, const std::string & seed, const std::string & multiplier)
	{
		// The result is declared outside the braces to outlive them, and the seed is parenthesised
		// so that a sum is multiplied whole.
		return "float " + result + ";\n"
			"{\n"
			"\tvec3 hashQ = fract((" + seed + ") * " + multiplier + ");\n"
			"\thashQ += dot(hashQ, hashQ.yzx + 33.33);\n"
			"\t" + result + " = fract((hashQ.x + hashQ.y) * hashQ.z);\n"
			"}\n";
	}

	void
	appendEffectBlock (Tessaline::FragmentShader & fragmentShader, std::initializer_list< const char * > comments, const std::string & body)
	{
		for ( const auto * comment : comments )
		{
			fragmentShader.addComment(comment);
		}

		std::string block{"\t{\n"};
		size_t start = 0;

		while ( start < body.size() )
		{
			auto end = body.find('\n', start);

			// A last line without a line feed is still taken, and gets one below.
			if ( end == std::string::npos )
			{
				end = body.size();
			}

			// Empty lines stay free of tabs: "a;\n\nb;" keeps its blank line bare.
			if ( end > start )
			{
				block += "\t\t";
				block.append(body, start, end - start);
			}

			block += '\n';
			start = end + 1;
		}

		block += "\t}\n";

		fragmentShader.addInstruction(block);
	}
}
