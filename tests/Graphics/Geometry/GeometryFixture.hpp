#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/VertexBufferFormat.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/TransferManager.hpp"

/* The geometries of a window-less renderer drawn, position only, white on transparent black into an offscreen target,
 * beside a CPU rasterisation of the same triangles seen through the same turn. */

namespace Ovl::Tests::GeometryFixture
{
	constexpr uint32_t TargetSize{48};

	/* The view turns the shape a little about X then Y so that a cube shows three faces; the same turn is done on the CPU. */
	constexpr float TurnX{0.45F};
	constexpr float TurnY{0.6F};
	constexpr float Scale{1.1F};

	constexpr auto VertexSource{R"(#version 450
layout(location = 0) in vec3 inPosition;
void main ()
{
	const float cx = cos(0.45), sx = sin(0.45), cy = cos(0.6), sy = sin(0.6);
	vec3 p = inPosition;
	p = vec3(p.x, cx * p.y - sx * p.z, sx * p.y + cx * p.z);
	p = vec3(cy * p.x + sy * p.z, p.y, -sy * p.x + cy * p.z);
	gl_Position = vec4(p.xy * 1.1, 0.5, 1.0);
}
)"};

	constexpr auto FragmentSource{R"(#version 450
layout(location = 0) out vec4 outColor;
void main ()
{
	outColor = vec4(1.0);
}
)"};

	constexpr Offscreen::Color Background{0.0F, 0.0F, 0.0F, 0.0F};
	constexpr Offscreen::Color White{1.0F, 1.0F, 1.0F, 1.0F};

	/** @brief The turned position's x and y, as the vertex stage computes them, in clip space. */
	inline std::array< float, 2 >
	project (const Base::Math::Vector< 3, float > & position)
	{
		const float cx = std::cos(TurnX), sx = std::sin(TurnX), cy = std::cos(TurnY), sy = std::sin(TurnY);
		const float y = cx * position[1] - sx * position[2];
		const float z = sx * position[1] + cx * position[2];
		const float x = cy * position[0] + sy * z;

		return {x * Scale, y * Scale};
	}

	using Triangle = std::array< Base::Math::Vector< 3, float >, 3 >;

	/** @brief Which pixel centres the turned triangles cover (row-major, row 0 at clip-space y = -1). */
	inline std::vector< bool >
	rasterize (const std::vector< Triangle > & triangles)
	{
		std::vector< Offscreen::ClipTriangle > projected;
		projected.reserve(triangles.size());

		for ( const auto & triangle : triangles )
		{
			projected.push_back({project(triangle[0]), project(triangle[1]), project(triangle[2])});
		}

		return Offscreen::coverage(projected, TargetSize, TargetSize);
	}

	/** @brief The same for the triangles of a shape. */
	inline std::vector< bool >
	rasterize (const Graphics::Geometry::Interface::Shape & shape)
	{
		std::vector< Triangle > triangles;

		for ( const auto & triangle : shape.triangles() )
		{
			const auto & vertices = shape.vertices();
			triangles.push_back({vertices[triangle.vertexIndices[0]].position, vertices[triangle.vertexIndices[1]].position, vertices[triangle.vertexIndices[2]].position});
		}

		return rasterize(triangles);
	}

	/** @brief The same for a list of corner indices into interleaved vertices whose first three floats are the position. */
	inline std::vector< bool >
	rasterize (const std::vector< float > & vertices, uint32_t elementCount, const std::vector< uint32_t > & indices)
	{
		std::vector< Triangle > triangles;
		const auto at = [&] (uint32_t index) {
			const auto * floats = vertices.data() + static_cast< size_t >(index) * elementCount;

			return Base::Math::Vector< 3, float >{floats[0], floats[1], floats[2]};
		};

		for ( size_t corner = 0; corner + 2 < indices.size(); corner += 3 )
		{
			triangles.push_back({at(indices[corner]), at(indices[corner + 1]), at(indices[corner + 2])});
		}

		return rasterize(triangles);
	}

	/** @brief The image a coverage mask of the target should draw: white where covered, transparent black elsewhere. */
	inline Offscreen::Image
	silhouette (const std::vector< bool > & mask)
	{
		return Offscreen::paint(mask, TargetSize, TargetSize, White, Background);
	}

	/** @brief The whole content of a buffer read back through the renderer's transfer manager. */
	template< typename data_t >
	std::vector< data_t >
	download (Graphics::Renderer & renderer, const Vulkan::Buffer & buffer)
	{
		std::vector< data_t > values(buffer.bytes() / sizeof(data_t));
		EXPECT_TRUE(renderer.transferManager().downloadBuffer(buffer, std::as_writable_bytes(std::span{values})));

		return values;
	}

	/** @brief The renderer, whose resource manager serves the geometries, with the target and the position-only stages. */
	class Fixture : public Offscreen::RendererTest
	{
		protected:

			Fixture () noexcept : RendererTest{TargetSize, TargetSize} { }

			void
			SetUp () override
			{
				RendererTest::SetUp();

				if ( this->HasFatalFailure() )
				{
					return;
				}

				m_layout = std::make_shared< Vulkan::PipelineLayout >(m_device, "empty", Vulkan::PipelineLayout::SetLayouts{}, Vulkan::PipelineLayout::PushConstantRanges{});
				ASSERT_TRUE(m_layout->createOnHardware());

				for ( const auto & [stage, source] : {std::pair{ShaderStage::Vertex, VertexSource}, std::pair{ShaderStage::Fragment, FragmentSource}} )
				{
					auto module = Offscreen::compileModule(m_device, stage, source);
					ASSERT_NE(module, nullptr);
					m_modules.emplace_back(std::move(module));
				}
			}

			void
			TearDown () override
			{
				m_modules.clear();
				m_layout.reset();
				RendererTest::TearDown();
			}

			/** @brief Draws every sub-geometry of the geometry through the command buffer's geometry path; the frame read back. */
			Offscreen::Image
			draw (const Graphics::Geometry::Interface & geometry)
			{
				const auto * vertices = geometry.vertexBufferObject();

				if ( vertices == nullptr )
				{
					ADD_FAILURE() << "the geometry has no vertex buffer";

					return {};
				}

				Graphics::VertexBufferFormat format;
				format.setBinding(0, vertices->vertexElementCount() * sizeof(float), VK_VERTEX_INPUT_RATE_VERTEX);
				format.setInputAttribute(0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0);
				const uint32_t bindingFlags = geometry.isFlagEnabled(Graphics::Geometry::EnablePrimitiveRestart) ? Graphics::VertexBufferBinding::PrimitiveRestart : 0U;
				format.declareBinding(Graphics::VertexBufferBinding{bindingFlags, 0, vertices->vertexElementCount(), geometry.topology()});

				const auto pipeline = Offscreen::makePipeline(*m_offscreen, m_modules, format, m_layout);

				return m_offscreen->draw(Background, [&] (const Vulkan::CommandBuffer & commandBuffer) {
					commandBuffer.bind(*pipeline);
					commandBuffer.bind(geometry);

					for ( uint32_t index = 0; index < geometry.subGeometryCount(); ++index )
					{
						commandBuffer.draw(geometry, index, 1);
					}
				});
			}

			/**
			 * @brief Draws the geometry and expects its CPU rasterisation exactly, but for a few pixels whose centres lie
			 * on an edge; the shape must fill a good part of the target.
			 */
			void
			expectSilhouette (const Graphics::Geometry::Interface & geometry, const std::vector< bool > & expected, size_t minimumCoverage = 150, size_t edgePixels = 6)
			{
				EXPECT_GE(static_cast< size_t >(std::count(expected.begin(), expected.end(), true)), minimumCoverage) << "the shape must fill a good part of the target";
				EXPECT_TRUE(Offscreen::matchesReference(this->draw(geometry), silhouette(expected), {.channel = 0, .pixelsOut = edgePixels}, geometry.name()));
			}

			std::shared_ptr< Vulkan::PipelineLayout > m_layout;
			Vulkan::GraphicsPipeline::ShaderModules m_modules;
	};
}
