#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Graphics/Material/StandardResource.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Support/TessalineTesting.hpp"
#include "Tessaline/Declaration/StageInterface.hpp"
#include "Tessaline/FragmentShader.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/ShaderModule.hpp"

namespace Ovl::Graphics::Material
{
	namespace
	{
		using HashedAlphaCoverageTest = Tests::Offscreen::TriangleTest;

		/* The triangle scene's vertex stage, its position scaled to a rest position of about one hash cell per pixel and
		 * shifted so that each pass draws other cells. */
		std::string
		restPositionVertexSource (float shift)
		{
			return "#version 450\n"
				"layout(location = 0) in vec3 inPosition;\n"
				"layout(location = 1) in vec3 inColor;\n"
				"layout(location = 0) out vec3 svRestPositionModelSpace;\n"
				"void main ()\n{\n"
				"\tsvRestPositionModelSpace = inPosition * 8.0 + vec3(" + std::to_string(shift) + ", " + std::to_string(shift * 0.5F) + ", 3.0);\n"
				"\tgl_Position = vec4(inPosition, 1.0);\n}\n";
		}
	}

	/* A surface of alpha 0.5 under the hashed test keeps half its pixels: the threshold is uniform over [0, 1). */
	TEST_F(HashedAlphaCoverageTest, HalfAnAlphaKeepsHalfThePixels)
	{
		StandardResource material{Tests::FakeServiceProvider::instance(), "Hashed"};
		ASSERT_TRUE(material.setAlbedoComponent(StandardResource::Color{0.0F, 1.0F, 0.0F, 0.5F}));
		ASSERT_TRUE(material.enableHashedAlphaTest());

		/* The material's cut-out line and its two functions, in a fragment stage that paints the kept pixels green. */
		Tests::FakeGenerator generator{{}};
		Tessaline::FragmentShader fragment{"HashedCutout", "460", "core"};
		ASSERT_TRUE(fragment.declare(Tessaline::Declaration::StageInput{0, "vec3", "svRestPositionModelSpace", "smooth"}));
		ASSERT_TRUE(fragment.declare(Tessaline::Declaration::OutputFragment{0, "vec4", "svOutputFragment"}));
		const auto cutout = material.alphaCutoutStatement(fragment, "0.5");
		ASSERT_FALSE(cutout.empty());
		fragment.addOutputInstruction("\t" + cutout + "\n\tsvOutputFragment = vec4(0.0, 1.0, 0.0, 1.0);\n");
		ASSERT_TRUE(fragment.generateSourceCode(generator));
		const auto fragmentModule = Tests::Offscreen::compileModule(m_device, Tests::ShaderStage::Fragment, fragment.sourceCode());
		ASSERT_NE(fragmentModule, nullptr);

		/* The green triangle's pixels, by the CPU rasterisation of its three corners. */
		const auto covered = Tests::Offscreen::coverage({{{{0.0F, -0.6F}, {0.6F, 0.6F}, {-0.6F, 0.6F}}}}, TargetSize, TargetSize);
		Tests::FakeGeometry green;
		green.ranges = {{3, 3}};

		uint32_t inside = 0;
		uint32_t kept = 0;
		uint32_t outside = 0;

		for ( const float shift : {0.0F, 37.0F, 101.0F, 263.0F, 517.0F, 1009.0F} )
		{
			const auto vertexModule = Tests::Offscreen::compileModule(m_device, Tests::ShaderStage::Vertex, restPositionVertexSource(shift));
			ASSERT_NE(vertexModule, nullptr);
			const auto pipeline = this->makePipeline({vertexModule, fragmentModule}, m_format);
			ASSERT_TRUE(pipeline->isCreated());

			this->render(*pipeline, [&] (const Vulkan::CommandBuffer & commandBuffer) {
				commandBuffer.bind(*m_vertices, 0);
				commandBuffer.draw(green);
			});

			for ( uint32_t y = 0; y < TargetSize; ++y )
			{
				for ( uint32_t x = 0; x < TargetSize; ++x )
				{
					const bool isGreen = Tests::Offscreen::pixelNear(m_frame, x, y, Green, 1.0F);

					if ( covered[(y * TargetSize) + x] )
					{
						++inside;
						kept += isGreen ? 1U : 0U;
					}
					else
					{
						outside += isGreen ? 1U : 0U;
					}
				}
			}
		}

		ASSERT_GT(inside, 600U);
		const double fraction = static_cast< double >(kept) / static_cast< double >(inside);
		EXPECT_NEAR(fraction, 0.5, 0.05) << kept << " of " << inside << " pixels kept";
		EXPECT_LE(outside, 6U * 8U) << "only the triangle's edge pixels may differ from the CPU rasterisation";
	}
}
