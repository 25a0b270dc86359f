#pragma once

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../Renderable/RenderableTesting.hpp"
#include "Base/VertexFactory/ShapeGenerator.hpp"
#include "Graphics/Renderable/MeshResource.hpp"
#include "Graphics/Renderable/MultiLayerMeshResource.hpp"
#include "Graphics/RenderTarget/Texture.hpp"
#include "Graphics/RenderableInstance/Unique.hpp"
#include "Support/GPUEnvironment.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Support/RenderTargetTesting.hpp"
#include "Tessaline/Generator/SceneRendering.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "SolidMaterial.hpp"

/*
 * The renderable-instance suites draw real renderables (geometries and standard materials of the resource manager) with
 * real instances into a 64 x 64 RenderTarget::Texture2D of a window-less renderer (validation on), read the colour back
 * and compare it with a CPU rasterisation the test computes from the cube's corners and the target's own matrices.
 */

namespace Ovl::Tests::InstanceTesting
{
	using Matrix4 = Base::Math::Matrix< 4, float >;
	using Vector3 = Base::Math::Vector< 3, float >;
	using Vector4 = Base::Math::Vector< 4, float >;
	using Frame = Base::Math::CartesianFrame< float >;

	constexpr uint32_t TargetSize{64};
	constexpr Offscreen::Color ClearColor{0.0F, 0.0F, 0.0F, 1.0F};

	/** @brief The errors traced so far, under the tag (any tag when empty). */
	inline size_t
	errorCount (const TraceCapture & traces, std::string_view tag = {})
	{
		size_t total = 0;

		for ( const auto & entry : traces.entries() )
		{
			total += entry.severity == Base::Severity::Error && (tag.empty() || entry.tag == tag) ? 1 : 0;
		}

		return total;
	}

	/** @brief The 12 triangles of an axis-aligned cube of the half-size at the origin, as corner positions. */
	inline std::vector< std::array< Vector3, 3 > >
	cubeTriangles (float half)
	{
		std::vector< std::array< Vector3, 3 > > triangles;

		for ( size_t axis = 0; axis < 3; ++axis )
		{
			for ( const float side : {-half, half} )
			{
				const size_t u = (axis + 1) % 3;
				const size_t v = (axis + 2) % 3;
				std::array< Vector3, 4 > corners{};

				for ( size_t corner = 0; corner < 4; ++corner )
				{
					corners[corner][axis] = side;
					corners[corner][u] = (corner == 1 || corner == 2) ? half : -half;
					corners[corner][v] = corner >= 2 ? half : -half;
				}

				triangles.push_back({corners[0], corners[1], corners[2]});
				triangles.push_back({corners[0], corners[2], corners[3]});
			}
		}

		return triangles;
	}

	/** @brief The clip-space triangles of world-space ones under a view-projection (all in front of the camera). */
	inline std::vector< Offscreen::ClipTriangle >
	project (const std::vector< std::array< Vector3, 3 > > & triangles, const Matrix4 & transform)
	{
		std::vector< Offscreen::ClipTriangle > clip;
		clip.reserve(triangles.size());

		for ( const auto & triangle : triangles )
		{
			Offscreen::ClipTriangle out{};

			for ( size_t corner = 0; corner < 3; ++corner )
			{
				const auto & p = triangle[corner];
				const Vector4 projected = transform * Vector4{p[0], p[1], p[2], 1.0F};

				out[corner] = {projected[0] / projected[3], projected[1] / projected[3]};
			}

			clip.push_back(out);
		}

		return clip;
	}

	/** @brief The mask with every pixel that touches an edge of it (a neighbour of the other value) left out of both sides. */
	inline std::vector< bool >
	edgePixels (const std::vector< bool > & mask, uint32_t size)
	{
		std::vector< bool > edges(mask.size(), false);

		for ( uint32_t y = 0; y < size; ++y )
		{
			for ( uint32_t x = 0; x < size; ++x )
			{
				const bool value = mask[y * size + x];

				for ( int dy = -1; dy <= 1; ++dy )
				{
					for ( int dx = -1; dx <= 1; ++dx )
					{
						const int nx = static_cast< int >(x) + dx;
						const int ny = static_cast< int >(y) + dy;

						if ( nx >= 0 && ny >= 0 && nx < static_cast< int >(size) && ny < static_cast< int >(size) && mask[static_cast< size_t >(ny) * size + static_cast< size_t >(nx)] != value )
						{
							edges[y * size + x] = true;
						}
					}
				}
			}
		}

		return edges;
	}

	/**
	 * @brief Expects the covered pixels in the colour and the others in the clear colour, edges excluded: pixels next to
	 * the reference's silhouette may go either way under the GPU's tie rule.
	 */
	inline ::testing::AssertionResult
	matchesMask (const std::vector< uint8_t > & rgba, const std::vector< bool > & mask, const Offscreen::Color & color, float tolerance = 2.0F)
	{
		const auto edges = edgePixels(mask, TargetSize);
		size_t covered = 0;

		for ( uint32_t index = 0; index < TargetSize * TargetSize; ++index )
		{
			if ( edges[index] )
			{
				continue;
			}

			const auto & expected = mask[index] ? color : ClearColor;
			covered += mask[index] ? 1 : 0;

			for ( size_t channel = 0; channel < 3; ++channel )
			{
				const float got = rgba[index * 4 + channel];

				if ( std::abs(got - expected[channel] * 255.0F) > tolerance )
				{
					return ::testing::AssertionFailure() << "pixel (" << index % TargetSize << ", " << index / TargetSize << ") channel " << channel << " is " << got << ", expected " << expected[channel] * 255.0F << (mask[index] ? " (covered)" : " (clear)");
				}
			}
		}

		if ( covered == 0 )
		{
			return ::testing::AssertionFailure() << "the reference covers no pixel away from its edges";
		}

		return ::testing::AssertionSuccess() << covered << " covered pixels";
	}

	/** @brief Whether every pixel of an RGBA8 frame holds the clear colour (nothing was drawn). */
	inline bool
	isClear (const std::vector< uint8_t > & rgba)
	{
		if ( rgba.size() != static_cast< size_t >(TargetSize) * TargetSize * 4 )
		{
			return false;
		}

		for ( size_t index = 0; index < rgba.size(); ++index )
		{
			if ( rgba[index] != static_cast< uint8_t >(ClearColor[index % 4] * 255.0F) )
			{
				return false;
			}
		}

		return true;
	}

	/**
	 * @brief A window-less renderer with the resource containers (RenderableTesting::Fixture), a 64 x 64 colour texture
	 * target looking at the origin from +Z, and a cube geometry.
	 */
	class Fixture : public RenderableTesting::Fixture
	{
		protected:

			static constexpr float FieldOfView{60.0F};
			static constexpr float CameraDistance{4.0F};

			void
			SetUp () override
			{
				RenderableTesting::Fixture::SetUp();

				if ( this->HasFatalFailure() || this->IsSkipped() )
				{
					return;
				}

				m_target = std::make_shared< Graphics::RenderTarget::Texture2D >("InstanceTarget", TargetSize, TargetSize, 4, 100.0F, false);
				ASSERT_TRUE(m_target->createRenderTarget(this->renderer()));
				m_painter = std::make_unique< TargetPainter >(this->renderer());
				this->look(Frame{Vector3{0.0F, 0.0F, CameraDistance}});
			}

			void
			TearDown () override
			{
				if ( this->renderer().device() != nullptr )
				{
					this->renderer().device()->waitIdle("InstanceTesting");
				}

				m_painter.reset();
				m_target.reset();
				RenderableTesting::Fixture::TearDown();
			}

			[[nodiscard]]
			Graphics::Renderer & renderer () noexcept { return m_renderer.renderer(); }

			/** @brief Places the camera; the view block of read state 0 and frame 0 is uploaded. */
			void
			look (const Frame & camera)
			{
				auto & view = m_target->viewMatrices();
				view.updatePerspectiveViewProperties(static_cast< float >(TargetSize), static_cast< float >(TargetSize), FieldOfView, 100.0F);
				view.updateViewCoordinates(camera, {0.0F, 0.0F, 0.0F});
				view.publishStateForRendering(0);
				ASSERT_TRUE(view.updateVideoMemory(0, 0));
			}

			/** @brief The target's projection times view of read state 0. */
			[[nodiscard]]
			Matrix4
			viewProjection () const
			{
				const auto & view = m_target->viewMatrices();

				return view.projectionMatrix(0) * view.viewMatrix(0, false, 0);
			}

			/** @brief A uploaded cube geometry of that side (1 unless given) centred at the origin, with normals. */
			[[nodiscard]]
			std::shared_ptr< Graphics::Geometry::IndexedVertexResource >
			cube (const std::string & name = "InstanceCube", float side = 1.0F)
			{
				auto geometry = std::make_shared< Graphics::Geometry::IndexedVertexResource >(this->resources(), name, Graphics::Geometry::EnableNormal);
				const auto shape = Base::VertexFactory::ShapeGenerator::generateCuboid< float, uint32_t >(side, side, side, {});
				EXPECT_TRUE(geometry->load(shape));
				EXPECT_TRUE(waitFor(geometry));

				return geometry;
			}

			/** @brief A loaded unlit material of one colour. */
			[[nodiscard]]
			std::shared_ptr< SolidMaterial >
			solid (const std::string & name, const std::array< float, 4 > & color)
			{
				auto material = std::make_shared< SolidMaterial >(this->resources(), this->renderer(), name, color);
				EXPECT_TRUE(material->valid()) << name;
				EXPECT_TRUE(material->finishLoad());
				EXPECT_TRUE(waitFor(material)) << name;

				return material;
			}

			/** @brief A loaded single-layer mesh of the geometry and material. */
			[[nodiscard]]
			std::shared_ptr< Graphics::Renderable::MeshResource >
			mesh (const std::string & name, const std::shared_ptr< Graphics::Geometry::Interface > & geometry, const std::shared_ptr< Graphics::Material::Interface > & material)
			{
				auto mesh = std::make_shared< Graphics::Renderable::MeshResource >(this->resources(), name);
				EXPECT_TRUE(mesh->load(geometry, material));
				EXPECT_TRUE(waitFor(mesh));
				EXPECT_TRUE(mesh->isFlagEnabled(Graphics::Renderable::Abstract::IsReadyForInstantiation));

				return mesh;
			}

			/** @brief One pass on the target, cleared, with the caller's draws (material uploads flushed first); the colour read back (RGBA8, row 0 first). */
			[[nodiscard]]
			std::vector< uint8_t >
			draw (const Offscreen::Recorder & draws)
			{
				this->renderer().flushMaterialVideoMemoryUpdates();

				const Vulkan::CommandBuffer commandBuffer{m_painter->pool()};
				EXPECT_TRUE(commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));
				const auto clears = TargetPainter::clearValues(ClearColor);
				commandBuffer.beginRenderPass(*m_target->framebuffer(), m_target->renderArea(), clears);
				draws(commandBuffer);
				commandBuffer.endRenderPass();
				EXPECT_TRUE(commandBuffer.end());

				Vulkan::Sync::Fence fence{this->renderer().device()};
				EXPECT_TRUE(fence.createOnHardware());
				Vulkan::SynchInfo synchInfo;
				synchInfo.fence = fence.handle();
				EXPECT_TRUE(this->renderer().graphicsQueue()->submit(commandBuffer.handle(), synchInfo));
				EXPECT_TRUE(fence.wait(GPUWaitLimit));

				return m_painter->readColorLayer(*m_target->image(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0);
			}

			/** @brief A render request of the simple pass for the target, frame 0. */
			[[nodiscard]]
			Graphics::RenderableInstance::RenderRequest
			simpleRequest (uint32_t layerIndex = 0, const Frame * world = nullptr) const
			{
				Graphics::RenderableInstance::RenderRequest request;
				request.renderTarget = m_target;
				request.renderPassType = Graphics::RenderPassType::SimplePass;
				request.layerIndex = layerIndex;
				request.worldCoordinates = world;

				return request;
			}

			/** @brief The single simple pass handed to the readiness. */
			static constexpr std::array< Graphics::RenderPassType, 1 > SimplePass{Graphics::RenderPassType::SimplePass};

			std::shared_ptr< Graphics::RenderTarget::Texture2D > m_target;
			std::unique_ptr< TargetPainter > m_painter;
	};
}
