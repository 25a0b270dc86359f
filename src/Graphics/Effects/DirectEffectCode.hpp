#pragma once

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>

namespace Ovl::Tessaline
{
	class FragmentShader;
}

/* What the direct effects share when they write their code into the one post-processing program: the text of their
 * parameters, their block of main, the sampling of the chain's input and the noise hash. */

namespace Ovl::Graphics::Effects
{
	/** @brief Rec. 709 luma weights as GLSL. */
	inline constexpr auto LumaWeights{"vec3(0.2126, 0.7152, 0.0722)"};

	/** @brief The multiplier of the noise hash for a scalar seed. */
	inline constexpr auto HashMultiplier{"vec3(0.1031, 0.1030, 0.0973)"};

	/**
	 * @brief A stream for an effect's lines, in the classic locale: a float is written in a standard stream's default form
	 * (six significant digits, no forced decimal point: 1.0 as 1, 0.00001 as 1e-05), an integer in decimal.
	 */
	[[nodiscard]]
	std::ostringstream codeStream ();

	/** @brief "texture(uPrimarySampler, coordinates)": a tap of the image entering the chain. */
	[[nodiscard]]
	std::string inputAt (const std::string & coordinates);

	/**
	 * @brief Lines declaring the float `result` as the noise hash of a vec3 seed with a vec3 multiplier:
	 * q = fract(seed × k); q += dot(q, q.yzx + 33.33); result = fract((q.x + q.y) × q.z). The hash's own local lives in a
	 * block of its own, so an effect may hash as often as it likes.
	 */
	[[nodiscard]]
	std::string hashLines (const std::string & result, const std::string & seed, const std::string & multiplier = HashMultiplier);

	/**
	 * @brief Adds the comment lines to main, then the body (lines separated by line feeds) as one block of its own, each
	 * line indented one tab inside the block: two effects, even of one class, never declare the same local twice.
	 */
	void appendEffectBlock (Tessaline::FragmentShader & fragmentShader, std::initializer_list< const char * > comments, const std::string & body);
}
