#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "GeneratorFixture.hpp"
#include "Graphics/Geometry/Interface.hpp"
#include "Support/ExternalTool.hpp"
#include "Tessaline/Generator/GizmoRendering.hpp"

namespace Ovl::Tessaline::Generator
{
	namespace
	{
		using Tests::GeneratorFixture::ClearColor;
		using Tests::GeneratorFixture::TargetSize;

		/* The handle's colour: its alpha below 1 shows that the highlight keeps it and that the blend uses it. */
		constexpr std::array< float, 4 > HandleColor{0.2F, 0.6F, 0.4F, 0.75F};

		/* A triangle over the whole target: position (x, y, z) then colour (r, g, b, a). */
		const std::vector< float > TriangleVertices{
			-1.0F, -1.0F, 0.0F,   HandleColor[0], HandleColor[1], HandleColor[2], HandleColor[3],
			 3.0F, -1.0F, 0.0F,   HandleColor[0], HandleColor[1], HandleColor[2], HandleColor[3],
			-1.0F,  3.0F, 0.0F,   HandleColor[0], HandleColor[1], HandleColor[2], HandleColor[3],
		};

		/** @brief The push constants of the gizmo program, in the block's order. */
		struct GizmoPushConstants
		{
			std::array< float, 16 > modelViewProjectionMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
			float frameIndex{0.0F};
			float highlightFactor{1.0F};
		};

		class GizmoRenderingTest : public Tests::GeneratorFixture::GeneratorDrawingTest
		{
			protected:

				void
				SetUp () override
				{
					GeneratorDrawingTest::SetUp();

					if ( this->HasFatalFailure() )
					{
						return;
					}

					m_offscreen->renderTarget()->targetFramebuffer = &m_offscreen->framebuffer();
					ASSERT_NO_FATAL_FAILURE(this->makeVertices(TriangleVertices, 7));
				}

				/** @brief A gizmo generator as the editor's gizmos build it, on the fixture's target. */
				[[nodiscard]]
				std::unique_ptr< GizmoRendering >
				makeGenerator () const
				{
					return std::make_unique< GizmoRendering >("GizmoRendering", m_offscreen->renderTarget(), Graphics::Topology::TriangleList, Graphics::Geometry::EnableVertexColor);
				}
		};
	}

	TEST_F(GizmoRenderingTest, TheProgramCompilesAndItsPushConstantsReachBothStages)
	{
		OVALIS_REQUIRE_TOOL("spirv-val");

		auto generator = this->makeGenerator();
		ASSERT_TRUE(generator->generateShaderProgram(this->renderer(), "460", "core"));

		const auto & program = *generator->shaderProgram();
		ASSERT_NO_FATAL_FAILURE(Tests::GeneratorFixture::expectStagesCompile(program));

		EXPECT_EQ(program.vertexShader()->name(), "GizmoRenderingVertexShader");
		EXPECT_EQ(program.fragmentShader()->name(), "GizmoRenderingFragmentShader");
		EXPECT_TRUE(program.setIndexes().sets().empty());

		const auto & layout = *program.pipelineLayout();
		EXPECT_TRUE(layout.setLayouts().empty());
		ASSERT_EQ(layout.pushConstantRanges().size(), 1U);
		EXPECT_EQ(layout.pushConstantRanges()[0].stageFlags, static_cast< VkShaderStageFlags >(VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT));
		EXPECT_EQ(layout.pushConstantRanges()[0].size, sizeof(GizmoPushConstants));

		/* Straight alpha, never premultiplied; no depth. */
		const auto & blend = program.graphicsPipeline()->colorBlendAttachments();
		ASSERT_EQ(blend.size(), 1U);
		EXPECT_EQ(blend[0].srcColorBlendFactor, VK_BLEND_FACTOR_SRC_ALPHA);

		/* The key: the class identifier, the render pass of the target's framebuffer, the cubemap test. */
		Base::ExactKey expected;
		expected.appendText("GizmoRendering").appendNumber(reinterpret_cast< uint64_t >(m_offscreen->renderPass()->handle())).appendNumber(0);
		EXPECT_EQ(generator->computeProgramCacheKey().bytes(), expected.bytes());
	}

	TEST_F(GizmoRenderingTest, TheHighlightFactorWhitensTheHandleAndKeepsItsAlpha)
	{
		auto generator = this->makeGenerator();
		ASSERT_TRUE(generator->generateShaderProgram(this->renderer(), "460", "core"));

		const auto & program = *generator->shaderProgram();

		struct Case
		{
			float highlightFactor;
			float towardsWhite;
		};

		for ( const auto & [highlightFactor, towardsWhite] : {Case{0.5F, 0.0F}, Case{1.0F, 0.0F}, Case{1.25F, 0.25F}, Case{2.0F, 1.0F}, Case{3.5F, 1.0F}} )
		{
			SCOPED_TRACE(::testing::Message() << "highlight factor " << highlightFactor);

			GizmoPushConstants constants;
			constants.highlightFactor = highlightFactor;

			const auto frame = this->draw(*program.graphicsPipeline(), [&] (const Vulkan::CommandBuffer & commandBuffer) {
				this->push(commandBuffer, program, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, &constants, sizeof(constants));
				commandBuffer.draw(3, 1, 0, 0);
			});

			ASSERT_TRUE(frame.isValid());

			/* The colour moved towards white by the excess, then blended with straight alpha; the alpha is the handle's. */
			std::array< float, 4 > expected{};

			for ( size_t channel = 0; channel < 3; ++channel )
			{
				const float highlighted = HandleColor[channel] + (1.0F - HandleColor[channel]) * towardsWhite;
				expected[channel] = highlighted * HandleColor[3] + ClearColor[channel] * (1.0F - HandleColor[3]);
			}

			expected[3] = HandleColor[3];

			expectPixel(frame, TargetSize / 2, TargetSize / 2, expected);
		}
	}
}
