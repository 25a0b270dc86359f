#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "GeneratorFixture.hpp"
#include "Graphics/Geometry/Interface.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/TraceCapture.hpp"
#include "Tessaline/GeometryShader.hpp"
#include "Tessaline/Generator/TBNSpaceRendering.hpp"

namespace Ovl::Tessaline::Generator
{
	namespace
	{
		using Tests::GeneratorFixture::ClearColor;

		/* Large enough for the 0.03 NDC lines to span several pixels: 0.03 × 256 / 2 = 3.84 px. */
		constexpr uint32_t FrameSize{256};
		constexpr float LinePixels{TBNSpaceRendering::TargetNDCLength * static_cast< float >(FrameSize) / 2.0F};

		/* The clip-space w of every vertex: a uniform scale of the matrix keeps the picture, so the lines keep their length only when the geometry stage multiplies by w. */
		constexpr float ClipW{4.0F};

		using Vec3 = std::array< float, 3 >;

		/** @brief One vertex of the triangle: its pixel, and its tangent frame in model space (lengths other than 1 on purpose). */
		struct FrameVertex
		{
			uint32_t x;
			uint32_t y;
			Vec3 tangent;
			Vec3 binormal;
			Vec3 normal;
		};

		/* Three vertices far apart; the third vertex's normal is along the view direction and projects to nothing. */
		constexpr std::array< FrameVertex, 3 > Triangle{{
			{64, 64, {5.0F, 0.0F, 0.0F}, {0.0F, 0.2F, 0.0F}, {-1.0F, 0.0F, 0.0F}},
			{192, 64, {0.0F, -3.0F, 0.0F}, {1.0F, 0.0F, 0.0F}, {0.0F, 2.0F, 0.5F}},
			{128, 192, {-0.5F, 0.0F, 0.0F}, {0.0F, -1.0F, 0.0F}, {0.0F, 0.0F, 1.0F}}
		}};

		/** @brief The NDC coordinate of a pixel's centre. */
		constexpr float
		pixelCentreNDC (uint32_t pixel) noexcept
		{
			return (static_cast< float >(pixel) + 0.5F) / static_cast< float >(FrameSize) * 2.0F - 1.0F;
		}

		/** @brief The vertex buffer of the triangle: position, tangent, binormal, normal (the tangent-space layout). */
		std::vector< float >
		triangleVertices ()
		{
			std::vector< float > floats;

			for ( const auto & vertex : Triangle )
			{
				floats.insert(floats.end(), {pixelCentreNDC(vertex.x), pixelCentreNDC(vertex.y), 0.5F});
				floats.insert(floats.end(), vertex.tangent.begin(), vertex.tangent.end());
				floats.insert(floats.end(), vertex.binormal.begin(), vertex.binormal.end());
				floats.insert(floats.end(), vertex.normal.begin(), vertex.normal.end());
			}

			return floats;
		}

		/** @brief The push constants of a program without instancing: the model-view-projection matrix, then the frame index. */
		struct MatricesPushConstants
		{
			std::array< float, 16 > modelViewProjectionMatrix{ClipW, 0, 0, 0, 0, ClipW, 0, 0, 0, 0, ClipW, 0, 0, 0, 0, ClipW};
			float frameIndex{0.0F};
		};

		/** @brief Whether a pixel differs from the clear colour by more than two steps in any channel. */
		bool
		isLit (const Tests::Offscreen::Image & frame, int32_t x, int32_t y)
		{
			if ( x < 0 || y < 0 || x >= static_cast< int32_t >(FrameSize) || y >= static_cast< int32_t >(FrameSize) )
			{
				return false;
			}

			const auto pixel = Tests::Offscreen::pixelAt(frame, static_cast< uint32_t >(x), static_cast< uint32_t >(y));

			for ( size_t channel = 0; channel < 3; ++channel )
			{
				if ( std::abs(static_cast< int >(pixel[channel]) - static_cast< int >(Tests::Offscreen::toStep(ClearColor[channel]))) > 2 )
				{
					return true;
				}
			}

			return false;
		}

		/** @brief The tangent-frame programs of one instance of a renderable whose geometry carries tangent space. */
		class TBNSpaceRenderingTest : public Tests::GeneratorFixture::GeneratorDrawingTest
		{
			protected:

				TBNSpaceRenderingTest () noexcept : GeneratorDrawingTest{FrameSize} { }

				void
				SetUp () override
				{
					GeneratorDrawingTest::SetUp();

					if ( this->HasFatalFailure() )
					{
						return;
					}

					m_offscreen->renderTarget()->targetFramebuffer = &m_offscreen->framebuffer();
					ASSERT_NO_FATAL_FAILURE(this->makeVertices(triangleVertices(), 12));

					m_geometry.setGeometryFlags(Graphics::Geometry::EnableTangentSpace);
					m_geometry.vertices = m_vertices.get();
					m_renderable.levelZero = &m_geometry;
					m_renderable.materials = {&m_material};
				}

				/** @brief An instance of the renderable, instanced (model matrices from a vertex buffer) or not. */
				[[nodiscard]]
				std::shared_ptr< Tests::FakeRenderableInstance >
				makeInstance (bool instancing) const
				{
					auto instance = std::make_shared< Tests::FakeRenderableInstance >();
					instance->placed = &m_renderable;
					instance->instancing = instancing;

					return instance;
				}

				[[nodiscard]]
				std::unique_ptr< TBNSpaceRendering >
				makeGenerator (const std::shared_ptr< Tests::FakeRenderableInstance > & instance, uint32_t layer = 0) const
				{
					return std::make_unique< TBNSpaceRendering >("TBNSpaceRendering", m_offscreen->renderTarget(), instance, layer);
				}

				Tests::FakeGeometry m_geometry;
				Tests::FakeMaterial m_material{false, Graphics::BlendingMode::None};
				Tests::FakeRenderable m_renderable;
		};
	}

	TEST_F(TBNSpaceRenderingTest, TheThreeStagesCompileAndThePushConstantsReachTheVertexAndGeometryStages)
	{
		OVALIS_REQUIRE_TOOL("spirv-val");

		struct Case
		{
			const char * name;
			bool instancing;
		};

		for ( const auto & [name, instancing] : {Case{"plain", false}, Case{"instanced", true}} )
		{
			SCOPED_TRACE(name);

			const auto instance = this->makeInstance(instancing);
			auto generator = this->makeGenerator(instance);
			ASSERT_TRUE(generator->generateShaderProgram(this->renderer(), "460", "core"));

			const auto & program = *generator->shaderProgram();
			ASSERT_NE(program.geometryShader(), nullptr);
			ASSERT_NO_FATAL_FAILURE(Tests::GeneratorFixture::expectStagesCompile(program));

			EXPECT_EQ(program.vertexShader()->name(), "TBNSpaceRenderingVertexShader");
			EXPECT_EQ(program.geometryShader()->name(), "TBNSpaceRenderingGeometryShader");
			EXPECT_EQ(program.fragmentShader()->name(), "TBNSpaceRenderingFragmentShader");

			/* The directions go to clip space as vectors through the same matrix as the position. */
			if ( !instancing )
			{
				const auto & vertexSource = program.vertexShader()->sourceCode();
				EXPECT_NE(vertexSource.find("gl_Position = pcMatrices.modelViewProjectionMatrix * vec4(vaVertex, 1.0);"), std::string::npos) << vertexSource;
				EXPECT_NE(vertexSource.find("svTangentClipSpace = pcMatrices.modelViewProjectionMatrix * vec4(vaTangent, 0.0);"), std::string::npos) << vertexSource;
			}

			/* A triangle in, line strips out: three lines of two vertices for each of its three vertices. */
			const auto & geometrySource = program.geometryShader()->sourceCode();
			EXPECT_NE(geometrySource.find("triangles"), std::string::npos);
			EXPECT_NE(geometrySource.find("line_strip"), std::string::npos);
			EXPECT_NE(geometrySource.find("max_vertices = 18"), std::string::npos) << geometrySource;

			/* Only an instanced program reads the view (set 0); the matrix block reaches the vertex and geometry stages. */
			const auto & layout = *program.pipelineLayout();
			ASSERT_EQ(layout.setLayouts().size(), instancing ? 1U : 0U);
			EXPECT_EQ(program.setIndexes().set(SetType::PerView), instancing ? 0U : SetIndexes::Unset);
			ASSERT_EQ(layout.pushConstantRanges().size(), 1U);
			EXPECT_EQ(layout.pushConstantRanges()[0].stageFlags, static_cast< VkShaderStageFlags >(VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_GEOMETRY_BIT));
			EXPECT_EQ(layout.pushConstantRanges()[0].size, program.vertexShader()->pushConstantBlocks()[0].bytes());
			ASSERT_EQ(program.geometryShader()->pushConstantBlocks().size(), 1U);
			EXPECT_EQ(program.geometryShader()->pushConstantBlocks()[0].bytes(), program.vertexShader()->pushConstantBlocks()[0].bytes());

			/* The simple pass's states: lines and fills culled as a simple pass, depth tested. */
			const auto & pipeline = *program.graphicsPipeline();
			EXPECT_EQ(pipeline.rasterizationState().cullMode, static_cast< VkCullModeFlags >(VK_CULL_MODE_BACK_BIT));
			EXPECT_EQ(pipeline.rasterizationState().depthClampEnable, VK_FALSE);
			EXPECT_EQ(pipeline.depthStencilState().depthTestEnable, VK_TRUE);
			EXPECT_EQ(pipeline.depthStencilState().depthCompareOp, VK_COMPARE_OP_LESS_OR_EQUAL);
			EXPECT_TRUE(pipeline.hasDynamicState(VK_DYNAMIC_STATE_VIEWPORT));
			EXPECT_TRUE(pipeline.hasDynamicState(VK_DYNAMIC_STATE_SCISSOR));
		}
	}

	TEST_F(TBNSpaceRenderingTest, TheKeyFollowsTheRenderableTheLayerAndTheFlags)
	{
		const auto plain = this->makeInstance(false);

		/* The key of the plain program, field by field. */
		Base::ExactKey expected;
		expected.appendText("TBNSpaceRendering").appendNumber(reinterpret_cast< uint64_t >(m_offscreen->renderPass()->handle())).appendNumber(0)
			.appendText("FakeRenderable").appendNumber(0).appendNumber(0);
		EXPECT_EQ(this->makeGenerator(plain)->computeProgramCacheKey().bytes(), expected.bytes());

		/* Another layer or an instanced instance of the same renderable is another program; the same request is the same one. */
		std::set< std::string > keys;
		keys.insert(std::string{this->makeGenerator(plain)->computeProgramCacheKey().bytes()});
		keys.insert(std::string{this->makeGenerator(plain, 1)->computeProgramCacheKey().bytes()});
		keys.insert(std::string{this->makeGenerator(this->makeInstance(true))->computeProgramCacheKey().bytes()});
		keys.insert(std::string{this->makeGenerator(this->makeInstance(false))->computeProgramCacheKey().bytes()});
		EXPECT_EQ(keys.size(), 3U);

		auto first = this->makeGenerator(plain);
		ASSERT_TRUE(first->generateShaderProgram(this->renderer(), "460", "core"));
		auto instanced = this->makeGenerator(this->makeInstance(true));
		ASSERT_TRUE(instanced->generateShaderProgram(this->renderer(), "460", "core"));
		EXPECT_NE(instanced->shaderProgram(), first->shaderProgram());

		const auto hits = this->renderer().programCacheHits();
		auto again = this->makeGenerator(this->makeInstance(false));
		ASSERT_TRUE(again->generateShaderProgram(this->renderer(), "460", "core"));
		EXPECT_EQ(again->shaderProgram(), first->shaderProgram());
		EXPECT_EQ(this->renderer().programCacheHits(), hits + 1);
	}

	TEST_F(TBNSpaceRenderingTest, WithoutAnInstanceThePipelineIsRefused)
	{
		Tests::TraceCapture traces;

		TBNSpaceRendering generator{"TBNSpaceRendering", m_offscreen->renderTarget(), nullptr, 0};
		generator.setVertexFlags(Graphics::Geometry::EnableTangentSpace);

		EXPECT_FALSE(generator.generateShaderProgram(this->renderer(), "460", "core"));
		EXPECT_TRUE(traces.anyContains("The renderable instance pointer is null !"));
		EXPECT_EQ(this->renderer().findCachedProgram(generator.computeProgramCacheKey()), nullptr);
	}

	TEST_F(TBNSpaceRenderingTest, EachVertexDrawsItsAxesAsLinesOf0Point03NDCFadingFromGreyToTheirColour)
	{
		auto generator = this->makeGenerator(this->makeInstance(false));
		ASSERT_TRUE(generator->generateShaderProgram(this->renderer(), "460", "core"));

		const auto & program = *generator->shaderProgram();
		const MatricesPushConstants constants;

		const auto frame = this->draw(*program.graphicsPipeline(), [&] (const Vulkan::CommandBuffer & commandBuffer) {
			this->push(commandBuffer, program, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_GEOMETRY_BIT, &constants, sizeof(constants));
			commandBuffer.draw(3, 1, 0, 0);
		});

		ASSERT_TRUE(frame.isValid());

		/* The reference: from each vertex, along the unit vector of each axis's projection, a line of LinePixels. */
		constexpr std::array< size_t, 3 > AxisChannel{0, 1, 2};
		size_t lines = 0;

		for ( size_t vertexIndex = 0; vertexIndex < Triangle.size(); ++vertexIndex )
		{
			const auto & vertex = Triangle[vertexIndex];
			const std::array< Vec3, 3 > axes{vertex.tangent, vertex.binormal, vertex.normal};

			for ( size_t axis = 0; axis < axes.size(); ++axis )
			{
				SCOPED_TRACE(::testing::Message() << "vertex " << vertexIndex << ", axis " << axis);

				const float length = std::hypot(axes[axis][0], axes[axis][1]);

				if ( length < 0.0001F )
				{
					/* Along the view direction: no line leaves the vertex on any side. */
					for ( const auto & [dx, dy] : std::array< std::array< int32_t, 2 >, 4 >{{{2, 0}, {-2, 0}, {0, 2}, {0, -2}}} )
					{
						const auto pixel = Tests::Offscreen::pixelAt(frame, vertex.x + dx, vertex.y + dy);
						EXPECT_LT(pixel[2], 100) << "blue at " << dx << ", " << dy;
					}

					continue;
				}

				++lines;

				/* The axes here are along x or y: walk the pixels from the vertex along the line. */
				const int32_t stepX = axes[axis][0] > 0.0F ? 1 : (axes[axis][0] < 0.0F ? -1 : 0);
				const int32_t stepY = axes[axis][1] > 0.0F ? 1 : (axes[axis][1] < 0.0F ? -1 : 0);
				int32_t run = 0;

				while ( run < 20 && isLit(frame, static_cast< int32_t >(vertex.x) + stepX * (run + 1), static_cast< int32_t >(vertex.y) + stepY * (run + 1)) )
				{
					++run;
				}

				/* 3.84 px: the pixels 1 to 3 past the vertex are lit, and nothing from 5 on. */
				EXPECT_GE(static_cast< float >(run), std::floor(LinePixels) - 1.0F);
				EXPECT_LE(static_cast< float >(run), std::ceil(LinePixels));

				/* Halfway, the colour is halfway from the grey base (0.13) to the axis's pure colour. */
				const auto middle = Tests::Offscreen::pixelAt(frame, vertex.x + stepX * 2, vertex.y + stepY * 2);

				for ( size_t channel = 0; channel < 3; ++channel )
				{
					if ( channel == AxisChannel[axis] )
					{
						EXPECT_GT(middle[channel], 90) << "channel " << channel;
					}
					else
					{
						EXPECT_LE(middle[channel], 36) << "channel " << channel;
					}
				}
			}
		}

		EXPECT_EQ(lines, 8U);

		/* Nothing but the lines: the triangle itself is not filled. */
		EXPECT_FALSE(isLit(frame, 128, 100));
		EXPECT_FALSE(isLit(frame, 0, 0));
	}
}
