#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Support/GLSLCompiler.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Tessaline/Program.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/VertexBufferObject.hpp"

/* The generator suites draw the programs they generate into a small offscreen target of a window-less renderer (the
 * validation layer on) and read the pixels back. */

namespace Ovl::Tests::GeneratorFixture
{
	constexpr uint32_t TargetSize{16};
	constexpr Offscreen::Color ClearColor{0.2F, 0.2F, 0.2F, 1.0F};

	/** @brief Compiles one generated stage with glslang and validates the SPIR-V with spirv-val. */
	inline void
	expectStageCompiles (const Tessaline::AbstractShader & stage, ShaderStage kind)
	{
		SCOPED_TRACE(stage.name());

		std::string log;
		const auto words = compileGLSL(kind, stage.sourceCode(), &log);
		ASSERT_TRUE(words.has_value()) << log << "\n" << stage.sourceCode();
		EXPECT_TRUE(validateSPIRV(*words, false, &log)) << log;
	}

	/**
	 * @brief Compiles each generated stage of a program with glslang and validates the SPIR-V: the vertex stage, the
	 * geometry stage when there is one, the fragment stage unless the program writes depth only.
	 */
	inline void
	expectStagesCompile (const Tessaline::Program & program, bool withFragmentStage = true)
	{
		ASSERT_NE(program.vertexShader(), nullptr);
		expectStageCompiles(*program.vertexShader(), ShaderStage::Vertex);

		if ( program.geometryShader() != nullptr )
		{
			expectStageCompiles(*program.geometryShader(), ShaderStage::Geometry);
		}

		if ( withFragmentStage )
		{
			ASSERT_NE(program.fragmentShader(), nullptr);
			expectStageCompiles(*program.fragmentShader(), ShaderStage::Fragment);
		}
	}

	/** @brief The renderer with a TargetSize square target, and the vertices a test fills. */
	class GeneratorDrawingTest : public Offscreen::RendererTest
	{
		protected:

			GeneratorDrawingTest () noexcept : RendererTest{TargetSize, TargetSize} { }

			/** @brief A square target of another size, with or without a depth attachment. */
			explicit GeneratorDrawingTest (uint32_t size, bool withDepth = false) noexcept : RendererTest{size, size, withDepth} { }

			/** @brief A target of any proportions. */
			GeneratorDrawingTest (uint32_t width, uint32_t height, bool withDepth) noexcept : RendererTest{width, height, withDepth} { }

			void
			TearDown () override
			{
				m_vertices.reset();
				RendererTest::TearDown();
			}

			/** @brief Fills a host-visible vertex buffer of interleaved floats. */
			void
			makeVertices (const std::vector< float > & floats, uint32_t elementsPerVertex)
			{
				m_vertices = std::make_unique< Vulkan::VertexBufferObject >(m_device, static_cast< uint32_t >(floats.size() / elementsPerVertex), elementsPerVertex, true);
				ASSERT_TRUE(m_vertices->createOnHardware());
				ASSERT_TRUE(m_vertices->writeData(floats));
			}

			/**
			 * @brief One pass cleared to ClearColor with the pipeline, the target's viewport and scissor and the fixture's
			 * vertices when there are some, then the caller's draws; the frame read back.
			 */
			Offscreen::Image
			draw (const Vulkan::GraphicsPipeline & pipeline, const Offscreen::Recorder & record, const Offscreen::Recorder & before = {})
			{
				return m_offscreen->draw(ClearColor, [&] (const Vulkan::CommandBuffer & commandBuffer) {
					commandBuffer.bind(pipeline);
					m_offscreen->renderTarget()->setViewport(commandBuffer);

					if ( m_vertices != nullptr )
					{
						commandBuffer.bind(*m_vertices);
					}

					record(commandBuffer);
				}, before);
			}

			/** @brief One pixel of a frame within 1.5 steps of the colour. */
			static void
			expectPixel (const Offscreen::Image & frame, uint32_t x, uint32_t y, const Offscreen::Color & expected)
			{
				EXPECT_TRUE(Offscreen::pixelNear(frame, x, y, expected, 1.5F));
			}

			/** @brief A push of the bytes to the stages through the program's layout. */
			void
			push (const Vulkan::CommandBuffer & commandBuffer, const Tessaline::Program & program, VkShaderStageFlags stages, const void * data, uint32_t bytes)
			{
				if ( const auto pushConstants = this->vulkanFunction< PFN_vkCmdPushConstants >("vkCmdPushConstants"); pushConstants != nullptr )
				{
					pushConstants(commandBuffer.handle(), program.pipelineLayout()->handle(), stages, 0, bytes, data);
				}
			}

			std::unique_ptr< Vulkan::VertexBufferObject > m_vertices;
	};
}
