#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "Support/GraphicsDoubles.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Tessaline/LightGenerator.hpp"

namespace Ovl::Tessaline
{
	namespace
	{
		/** @brief The slope of the bent normal along x, per pixel from the target's centre column. */
		constexpr double BentSlope{0.3};

		/**
		 * @brief The widened roughness drawn into the green triangle: red a flat normal at roughness 0.4, green a flat
		 * normal at 1.3 (clamped), blue a normal that turns along x at roughness 0.2.
		 */
		std::string
		fragmentSource ()
		{
			using Input = LightGenerator::SpecularAntialiasingInput;

			return std::string{"#version 460\nlayout(location = 0) in vec3 color;\nlayout(location = 0) out vec4 outColor;\nvoid main ()\n{\n"
				"\tconst vec3 flatNormal = vec3(0.0, 0.0, 1.0);\n"
				"\tconst vec3 bentNormal = normalize(vec3((gl_FragCoord.x - 16.0) * 0.3, 0.0, 1.0));\n"} +
				LightGenerator::specularAntialiasedRoughness(Input{"flatRoughness", "flatNormal", "0.4"}) + "\n" +
				LightGenerator::specularAntialiasedRoughness(Input{"clampedRoughness", "flatNormal", "1.3"}) + "\n" +
				LightGenerator::specularAntialiasedRoughness(Input{"bentRoughness", "bentNormal", "0.2"}) + "\n"
				"\toutColor = vec4(flatRoughness, clampedRoughness, bentRoughness, 1.0);\n}\n";
		}

		/** @brief The bent normal at a pixel centre's x. */
		std::array< double, 3 >
		bentNormal (double x)
		{
			const auto slope = (x - 16.0) * BentSlope;
			const auto length = std::sqrt(slope * slope + 1.0);

			return {slope / length, 0.0, 1.0 / length};
		}

		/** @brief The widened roughness for a screen-space change dN along x (none along y), on the CPU. */
		double
		widened (double roughness, const std::array< double, 3 > & dN)
		{
			const auto alpha = std::clamp(roughness, 0.0, 1.0) * std::clamp(roughness, 0.0, 1.0);
			const auto variance = std::min(2.0 * 0.25 * (dN[0] * dN[0] + dN[1] * dN[1] + dN[2] * dN[2]), 0.18);

			return std::sqrt(std::sqrt(std::clamp(alpha * alpha + variance, 0.0, 1.0)));
		}

		class LightGeneratorAntialiasingGPU : public Tests::Offscreen::TriangleTest
		{
			protected:

				void
				makeShaderModules () override
				{
					for ( const auto & [stage, source] : {std::pair{Tests::ShaderStage::Vertex, std::string{VertexSource}}, std::pair{Tests::ShaderStage::Fragment, fragmentSource()}} )
					{
						auto module = Tests::Offscreen::compileModule(m_device, stage, source);
						ASSERT_NE(module, nullptr);
						m_modules.emplace_back(std::move(module));
					}
				}
		};

		/* A flat normal keeps the clamped roughness; a normal turning across the pixel quad widens it by its variance. */
		TEST_F(LightGeneratorAntialiasingGPU, RoughnessWidensWithTheNormalsScreenSpaceVariance)
		{
			auto pipeline = this->makePipeline();
			ASSERT_TRUE(pipeline->isCreated());

			Tests::FakeGeometry green;
			green.ranges = {{3, 3}};

			this->render(*pipeline, [&] (const Vulkan::CommandBuffer & commandBuffer) {
				commandBuffer.bind(*m_vertices, 0);
				commandBuffer.draw(green);
			});

			for ( const uint32_t x : {16U, 17U, 18U, 19U, 14U} )
			{
				SCOPED_TRACE(x);
				const auto pixel = Tests::Offscreen::pixelAt(m_frame, x, 16);
				/* The derivative of a 2×2 quad: the difference between its two columns. */
				const auto quad = static_cast< double >(x & ~1U);
				const auto left = bentNormal(quad + 0.5);
				const auto right = bentNormal(quad + 1.5);
				const auto expected = widened(0.2, {right[0] - left[0], right[1] - left[1], right[2] - left[2]});

				EXPECT_NEAR(pixel[0], 0.4 * 255.0, 1.0);
				EXPECT_EQ(pixel[1], 255);
				EXPECT_NEAR(pixel[2], expected * 255.0, 1.5);
				EXPECT_GT(pixel[2], 0.2 * 255.0 + 10.0) << "the bent normal widens the lobe";
			}
		}
	}
}
