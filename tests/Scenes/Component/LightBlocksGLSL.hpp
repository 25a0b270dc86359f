#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Support/GLSLCompiler.hpp"
#include "Tessaline/LightGenerator.hpp"

namespace Ovl::Tests
{
	/** @brief The main function of lightBlocksSource(), reading every member. */
	inline constexpr const char * LightBlocksReading = R"(
layout(location = 0) out vec4 colour;
void main ()
{
	colour = ubDirectional.color + ubDirectional.directionWorldSpace
		+ vec4(ubDirectional.intensity, floatBitsToUint(ubDirectional.colorProjectionIndex), ubDirectional.colorProjectionBoost, ubDirectional.pcfRadius)
		+ ubDirectional.viewProjectionMatrix * ubDirectional.cloudShadowMatrix * vec4(ubDirectional.shadowBias, floatBitsToUint(ubDirectional.cloudShadowIndex), 0.0, 1.0);
	colour += ubCascaded.cascadeViewProjectionMatrices[3] * ubCascaded.cascadeSplitDistances + ubCascaded.color + ubCascaded.directionWorldSpace
		+ ubCascaded.cloudShadowMatrix * vec4(ubCascaded.cascadeCount, ubCascaded.shadowBias, ubCascaded.intensity, floatBitsToUint(ubCascaded.cloudShadowIndex));
	colour += ubPoint.color + ubPoint.positionWorldSpace + vec4(ubPoint.intensity, ubPoint.radius, ubPoint.pcfRadius, ubPoint.shadowBias)
		+ vec4(floatBitsToUint(ubPoint.colorProjectionIndex), floatBitsToUint(ubPoint.colorProjectionFrameIndex), ubPoint.colorProjectionBoost, 0.0);
	colour += ubSpot.color + ubSpot.positionWorldSpace + ubSpot.directionWorldSpace + vec4(ubSpot.intensity, ubSpot.radius, ubSpot.innerCosAngle, ubSpot.outerCosAngle)
		+ ubSpot.viewProjectionMatrix * vec4(ubSpot.pcfRadius, ubSpot.shadowBias, floatBitsToUint(ubSpot.colorProjectionIndex), ubSpot.colorProjectionBoost);
	colour += ubLine.color + vec4(ubLine.intensity, ubLine.radius, ubLine.tubeRadius, ubLine.pointCount) + ubLine.points[int(ubLine.pointCount) % 9];
}
)";

	/**
	 * @brief The light uniform blocks as the light generator declares them for the lighting programs (std140, the full
	 * layouts, N = 4 cascades), one binding each and renamed instances, every member read so that nothing is left out
	 * of the program.
	 */
	inline std::string
	lightBlocksSource ()
	{
		using Graphics::LightType;
		using Tessaline::LightGenerator;

		/* The generator names every instance "ubLight": one shader holding the five needs five names. */
		const auto renamed = [] (const Tessaline::Declaration::UniformBlock & block, const char * instance) {
			auto source = block.sourceCode();
			const std::string generated{LightGenerator::LightBlockInstance};
			source.replace(source.rfind(generated), generated.size(), instance);

			return source;
		};

		return "#version 460\n" +
			renamed(LightGenerator::getUniformBlock(0, 0, LightType::DirectionalLight, true, true), "ubDirectional") +
			renamed(LightGenerator::getUniformBlockCSM(0, 1, 4), "ubCascaded") +
			renamed(LightGenerator::getUniformBlock(0, 2, LightType::PointLight, true, true), "ubPoint") +
			renamed(LightGenerator::getUniformBlock(0, 3, LightType::SpotLight, true, true), "ubSpot") +
			renamed(LightGenerator::getUniformBlock(0, 4, LightType::LineLight, false, false), "ubLine") + LightBlocksReading;
	}


	/** @brief glslang's reflection of the five light blocks, compiled once per process. */
	inline const std::map< std::string, ReflectedBlock > &
	reflectedLightBlocks ()
	{
		static const auto blocks = [] {
			std::string log;
			auto reflected = reflectBlocks(ShaderStage::Fragment, lightBlocksSource(), &log);
			EXPECT_EQ(reflected.size(), 5U) << log;

			return reflected;
		}();

		return blocks;
	}

	/** @brief A GLSL member and the bytes the record holds for it (a whole array for an array member). */
	struct LightBlockMember
	{
		std::string name;
		std::vector< std::byte > bytes;
	};

	inline LightBlockMember
	lightBlockMember (const char * name, const void * data, size_t size)
	{
		LightBlockMember result{name, std::vector< std::byte >(size)};
		std::memcpy(result.bytes.data(), data, size);

		return result;
	}

	/**
	 * @brief Expects the written image to hold the member's bytes at the offset glslang reflects for it. Arrays of
	 * vec4 and mat4 are contiguous in std140 (their strides are their sizes), so an array's bytes are compared whole.
	 */
	inline void
	expectMemberAt (const ReflectedBlock & block, const std::vector< std::byte > & written, const LightBlockMember & expected)
	{
		SCOPED_TRACE(expected.name);
		const auto found = block.offsets.find(expected.name);
		ASSERT_NE(found, block.offsets.end()) << "glslang does not list the member";
		const auto offset = static_cast< size_t >(found->second);
		ASSERT_LE(offset + expected.bytes.size(), written.size());
		EXPECT_EQ(std::memcmp(written.data() + offset, expected.bytes.data(), expected.bytes.size()), 0) << "at reflected offset " << offset;
	}

	/** @brief Expects the 32-bit word at the member's reflected offset to be these index bits. */
	inline void
	expectIndexBitsAt (const ReflectedBlock & block, const std::vector< std::byte > & written, const char * name, uint32_t bits)
	{
		const auto found = block.offsets.find(name);
		ASSERT_NE(found, block.offsets.end()) << name;
		const auto offset = static_cast< size_t >(found->second);
		ASSERT_LE(offset + sizeof(uint32_t), written.size());
		uint32_t word = 0;
		std::memcpy(&word, written.data() + offset, sizeof(word));
		EXPECT_EQ(word, bits) << name << " at reflected offset " << offset;
	}

	/** @brief The float at the member's reflected offset (element 0 of an array member), plus a float index within it. */
	inline float
	floatAt (const ReflectedBlock & block, const std::vector< std::byte > & written, const char * name, size_t floatIndex = 0)
	{
		const auto found = block.offsets.find(name);
		EXPECT_NE(found, block.offsets.end()) << name;

		if ( found == block.offsets.end() )
		{
			return 0.0F;
		}

		const auto offset = static_cast< size_t >(found->second) + floatIndex * sizeof(float);
		EXPECT_LE(offset + sizeof(float), written.size()) << name;

		if ( offset + sizeof(float) > written.size() )
		{
			return 0.0F;
		}

		float value = 0.0F;
		std::memcpy(&value, written.data() + offset, sizeof(value));

		return value;
	}
}
