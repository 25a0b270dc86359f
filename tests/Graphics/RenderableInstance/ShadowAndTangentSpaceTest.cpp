#include <algorithm>
#include <array>
#include <cmath>
#include <iomanip>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/RenderTarget/ShadowMap.hpp"
#include "Graphics/RenderableInstance/Unique.hpp"
#include "InstanceTesting.hpp"
#include "Tessaline/Generator/ShadowCasting.hpp"

/*
 * The shadow and tangent-space recordings of a Unique instance on lavapipe: the depth a cube casts into a shadow map,
 * read back against a CPU depth rasterisation, and the tangent-frame lines drawn at the cube's vertices only.
 */

namespace Ovl::Graphics::RenderableInstance
{
	namespace
	{
		using Tests::InstanceTesting::Frame;
		using Tests::InstanceTesting::Matrix4;
		using Tests::InstanceTesting::TargetSize;
		using Tests::InstanceTesting::Vector3;
		using Tests::InstanceTesting::Vector4;
		using Tests::InstanceTesting::cubeTriangles;
		using Tests::InstanceTesting::edgePixels;

		constexpr Tests::Offscreen::Color Red{1.0F, 0.0F, 0.0F, 1.0F};

		/* The shadow camera: orthographic, 1 to 4 units in front of it, 4 units wide; it sits at z = 3 looking down -z. */
		constexpr float ShadowNear{1.0F};
		constexpr float ShadowFar{4.0F};
		constexpr float ShadowCameraZ{3.0F};

		/** @brief The nearest depth of a CPU rasterisation at each pixel centre, with the depth slope (per pixel) of the triangle that won. */
		struct DepthReference
		{
			std::vector< float > depth;
			std::vector< float > slope;
			std::vector< bool > covered;
		};

		/** @brief Rasterises world triangles under a view-projection: depth interpolated linearly in screen space, as the GPU does. */
		[[nodiscard]]
		DepthReference
		rasteriseDepth (const std::vector< std::array< Vector3, 3 > > & triangles, const Matrix4 & transform, uint32_t size)
		{
			const auto pixels = static_cast< size_t >(size) * size;
			DepthReference reference{std::vector< float >(pixels, 1.0F), std::vector< float >(pixels, 0.0F), std::vector< bool >(pixels, false)};
			const auto pixelsPerNDC = static_cast< float >(size) / 2.0F;

			for ( const auto & triangle : triangles )
			{
				std::array< Vector3, 3 > ndc{};

				for ( size_t corner = 0; corner < 3; ++corner )
				{
					const auto & p = triangle[corner];
					const Vector4 clip = transform * Vector4{p[0], p[1], p[2], 1.0F};
					ndc[corner] = Vector3{clip[0] / clip[3], clip[1] / clip[3], clip[2] / clip[3]};
				}

				const float area = (ndc[1][0] - ndc[0][0]) * (ndc[2][1] - ndc[0][1]) - (ndc[2][0] - ndc[0][0]) * (ndc[1][1] - ndc[0][1]);

				/* Edge-on triangles draw nothing. */
				if ( std::abs(area) < 1e-9F )
				{
					continue;
				}

				/* The depth plane z = z0 + gx (x - x0) + gy (y - y0) in NDC, its slope per pixel. */
				const float dz1 = ndc[1][2] - ndc[0][2];
				const float dz2 = ndc[2][2] - ndc[0][2];
				const float gx = (dz1 * (ndc[2][1] - ndc[0][1]) - dz2 * (ndc[1][1] - ndc[0][1])) / area;
				const float gy = (dz2 * (ndc[1][0] - ndc[0][0]) - dz1 * (ndc[2][0] - ndc[0][0])) / area;
				/* The exact slope; an implementation may use the larger of the two derivatives, which is below it. */
				const float slope = std::hypot(gx, gy) / pixelsPerNDC;

				for ( uint32_t row = 0; row < size; ++row )
				{
					for ( uint32_t column = 0; column < size; ++column )
					{
						const float x = (static_cast< float >(column) + 0.5F) / pixelsPerNDC - 1.0F;
						const float y = (static_cast< float >(row) + 0.5F) / pixelsPerNDC - 1.0F;
						const float w1 = ((x - ndc[0][0]) * (ndc[2][1] - ndc[0][1]) - (ndc[2][0] - ndc[0][0]) * (y - ndc[0][1])) / area;
						const float w2 = ((ndc[1][0] - ndc[0][0]) * (y - ndc[0][1]) - (x - ndc[0][0]) * (ndc[1][1] - ndc[0][1])) / area;
						const float w0 = 1.0F - w1 - w2;

						if ( w0 < 0.0F || w1 < 0.0F || w2 < 0.0F )
						{
							continue;
						}

						const auto index = static_cast< size_t >(row) * size + column;
						const float depth = w0 * ndc[0][2] + w1 * ndc[1][2] + w2 * ndc[2][2];

						if ( !reference.covered[index] || depth < reference.depth[index] )
						{
							reference.depth[index] = depth;
							reference.slope[index] = slope;
							reference.covered[index] = true;
						}
					}
				}
			}

			return reference;
		}

		/** @brief The pixel (column, row) of a point under a view-projection, in pixel-centre units. */
		[[nodiscard]]
		std::array< float, 2 >
		pixelOf (const Vector3 & point, const Matrix4 & transform)
		{
			const Vector4 clip = transform * Vector4{point[0], point[1], point[2], 1.0F};
			const auto half = static_cast< float >(TargetSize) / 2.0F;

			return {(clip[0] / clip[3] + 1.0F) * half - 0.5F, (clip[1] / clip[3] + 1.0F) * half - 0.5F};
		}

		class InstanceShadowAndTangentSpace : public Tests::InstanceTesting::Fixture
		{
			protected:

				void
				SetUp () override
				{
					Tests::InstanceTesting::Fixture::SetUp();

					if ( this->HasFatalFailure() || this->IsSkipped() )
					{
						return;
					}

					m_shadowMap = std::make_shared< RenderTarget::ShadowMap2D >("InstanceShadow", TargetSize, ShadowFar, true);
					ASSERT_TRUE(m_shadowMap->createRenderTarget(this->renderer()));

					auto & view = m_shadowMap->viewMatrices();
					view.updateOrthographicViewProperties(static_cast< float >(TargetSize), static_cast< float >(TargetSize), ShadowNear, ShadowFar);
					view.updateViewCoordinates(Frame{Vector3{0.0F, 0.0F, ShadowCameraZ}}, {0.0F, 0.0F, 0.0F});
					view.publishStateForRendering(0);
					ASSERT_TRUE(view.updateVideoMemory(0, 0));
				}

				void
				TearDown () override
				{
					if ( this->renderer().device() != nullptr )
					{
						this->renderer().device()->waitIdle("InstanceShadowAndTangentSpace");
					}

					m_shadowMap.reset();
					Tests::InstanceTesting::Fixture::TearDown();
				}

				/** @brief One depth pass on the shadow map, cleared to the far plane, with the instance's shadow draw; the depths read back. */
				[[nodiscard]]
				std::vector< float >
				castShadow (const Unique & instance, const Frame & world)
				{
					this->renderer().flushMaterialVideoMemoryUpdates();

					const Vulkan::CommandBuffer commandBuffer{m_painter->pool()};
					EXPECT_TRUE(commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));
					const auto clears = Tests::TargetPainter::clearValues({0.0F, 0.0F, 0.0F, 0.0F});
					commandBuffer.beginRenderPass(*m_shadowMap->framebuffer(), m_shadowMap->renderArea(), std::span{clears}.subspan(1));

					ShadowRequest request;
					request.renderTarget = m_shadowMap;
					request.worldCoordinates = &world;
					request.viewPosition = Vector3{0.0F, 0.0F, ShadowCameraZ};
					instance.castShadows(request, commandBuffer);

					commandBuffer.endRenderPass();
					EXPECT_TRUE(commandBuffer.end());
					this->submitAndWait(commandBuffer);

					return m_painter->readDepthLayer(*m_shadowMap->image(), VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, 0);
				}

				void
				submitAndWait (const Vulkan::CommandBuffer & commandBuffer)
				{
					Vulkan::Sync::Fence fence{this->renderer().device()};
					ASSERT_TRUE(fence.createOnHardware());
					Vulkan::SynchInfo synchInfo;
					synchInfo.fence = fence.handle();
					ASSERT_TRUE(this->renderer().graphicsQueue()->submit(commandBuffer.handle(), synchInfo));
					ASSERT_TRUE(fence.wait(Tests::GPUWaitLimit));
				}

				/** @brief The shadow map's projection times view of read state 0. */
				[[nodiscard]]
				Matrix4
				shadowViewProjection () const
				{
					const auto & view = m_shadowMap->viewMatrices();

					return view.projectionMatrix(0) * view.viewMatrix(0, false, 0);
				}

				/** @brief A loaded unlit cube mesh whose geometry carries a whole tangent frame. */
				[[nodiscard]]
				std::shared_ptr< Renderable::MeshResource >
				tangentCube ()
				{
					auto geometry = std::make_shared< Geometry::IndexedVertexResource >(this->resources(), "TangentCube", Geometry::EnableTangentSpace | Geometry::EnablePrimaryTextureCoordinates);
					const auto shape = Base::VertexFactory::ShapeGenerator::generateCuboid< float, uint32_t >(1.0F, 1.0F, 1.0F, {});
					EXPECT_TRUE(geometry->load(shape));
					EXPECT_TRUE(waitFor(geometry));

					return this->mesh("TangentCube", geometry, this->solid("Red", Red));
				}

				std::shared_ptr< RenderTarget::ShadowMap2D > m_shadowMap;
		};
	}

	TEST_F(InstanceShadowAndTangentSpace, ACubeCastsTheDepthOfItsCPURasterisationIntoAShadowMap)
	{
		struct Case
		{
			const char * label;
			Frame world;
			/* The analytic depth of the face towards the light at its centre pixel, or NaN when the face is turned. */
			float faceDepth;
		};

		Frame turned{Vector3{0.2F, 0.1F, 0.0F}};
		turned.rotate(0.5F, Vector3{0.0F, 1.0F, 0.0F}, true);

		/* An orthographic depth is (distance - near) / (far - near). */
		const std::vector< Case > cases{
			{"face-on at the origin", Frame{}, (ShadowCameraZ - 0.5F - ShadowNear) / (ShadowFar - ShadowNear)},
			{"moved aside and away", Frame{Vector3{0.6F, -0.4F, -1.0F}}, (ShadowCameraZ + 0.5F - ShadowNear) / (ShadowFar - ShadowNear)},
			{"turned about the vertical", turned, std::numeric_limits< float >::quiet_NaN()},
		};

		const auto cube = this->mesh("ShadowCube", this->cube(), this->solid("Red", Red));
		const auto instance = std::make_shared< Unique >(cube, 0);
		ASSERT_TRUE(instance->getReadyForShadowCasting(m_shadowMap, this->renderer()));
		ASSERT_TRUE(instance->isReadyToCastShadows(m_shadowMap));

		for ( const auto & [label, world, faceDepth] : cases )
		{
			SCOPED_TRACE(label);

			const auto depths = this->castShadow(*instance, world);
			ASSERT_EQ(depths.size(), static_cast< size_t >(TargetSize) * TargetSize);

			const auto transform = this->shadowViewProjection() * world.getModelMatrix();
			const auto reference = rasteriseDepth(cubeTriangles(0.5F), transform, TargetSize);
			const auto edges = edgePixels(reference.covered, TargetSize);
			size_t covered = 0;

			for ( size_t index = 0; index < depths.size(); ++index )
			{
				if ( edges[index] )
				{
					continue;
				}

				const auto where = ::testing::Message() << "pixel (" << index % TargetSize << ", " << index / TargetSize << ")";

				if ( !reference.covered[index] )
				{
					ASSERT_EQ(depths[index], 1.0F) << where << " should hold the cleared far plane";

					continue;
				}

				++covered;

				/* The casters' pipelines bias depth away from the light by at most 3.5 times the slope (plus a few units of the last place). */
				const float bias = std::min(Tessaline::Generator::ShadowCasting::DepthBiasSlopeFactor * reference.slope[index], Tessaline::Generator::ShadowCasting::DepthBiasClamp) + 2e-5F;
				ASSERT_GE(depths[index], reference.depth[index] - 1e-5F) << where;
				ASSERT_LE(depths[index], reference.depth[index] + bias) << where << std::setprecision(9) << ": " << depths[index] << " against " << reference.depth[index] << " + " << bias;
			}

			EXPECT_GT(covered, 40U) << "the cube covers a good part of the map away from its edges";

			if ( !std::isnan(faceDepth) )
			{
				const auto centre = pixelOf(world.position(), this->shadowViewProjection());
				const auto index = static_cast< size_t >(std::lround(centre[1])) * TargetSize + static_cast< size_t >(std::lround(centre[0]));
				EXPECT_NEAR(depths.at(index), faceDepth, 1e-5F);
			}
		}

		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	TEST_F(InstanceShadowAndTangentSpace, TangentFrameLinesAreDrawnAtTheVerticesOnly)
	{
		ASSERT_TRUE(this->renderer().isTBNSpaceRenderingAvailable()) << "lavapipe offers the geometry stage the tangent-space display needs";

		const auto cube = this->tangentCube();
		const auto instance = std::make_shared< Unique >(cube, Abstract::DisplayTBNSpace);
		ASSERT_FALSE(instance->geometryLacksTangentSpace());
		ASSERT_TRUE(instance->getReadyForTBNSpace(m_target, this->renderer()));

		const std::vector< std::pair< const char *, Frame > > cases{{"at the origin", Frame{}}, {"moved right and down", Frame{Vector3{0.9F, -0.6F, 0.0F}}}};

		for ( const auto & [label, world] : cases )
		{
			SCOPED_TRACE(label);

			const auto frame = this->draw([&] (const Vulkan::CommandBuffer & commandBuffer) {
				instance->renderTBNSpace(0, m_target, 0, &world, commandBuffer);
			});
			ASSERT_EQ(frame.size(), static_cast< size_t >(TargetSize) * TargetSize * 4);

			/* The eight corners of the cube, where three vertices each carry a frame. */
			std::vector< std::array< float, 2 > > corners;

			for ( const float x : {-0.5F, 0.5F} )
			{
				for ( const float y : {-0.5F, 0.5F} )
				{
					for ( const float z : {-0.5F, 0.5F} )
					{
						const Vector4 local{x, y, z, 1.0F};
						const auto placed = world.getModelMatrix() * local;
						corners.push_back(pixelOf(Vector3{placed[0], placed[1], placed[2]}, this->viewProjection()));
					}
				}
			}

			/* The lines are 0.03 of the NDC long (about one pixel here): every drawn pixel lies by a corner, every corner has one. */
			constexpr float Reach{2.0F};
			std::vector< bool > cornerSeen(corners.size(), false);
			size_t drawn = 0;

			for ( uint32_t row = 0; row < TargetSize; ++row )
			{
				for ( uint32_t column = 0; column < TargetSize; ++column )
				{
					const auto * pixel = &frame[(static_cast< size_t >(row) * TargetSize + column) * 4];

					if ( pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0 )
					{
						continue;
					}

					++drawn;
					bool nearCorner = false;

					for ( size_t corner = 0; corner < corners.size(); ++corner )
					{
						if ( std::hypot(static_cast< float >(column) - corners[corner][0], static_cast< float >(row) - corners[corner][1]) <= Reach )
						{
							nearCorner = true;
							cornerSeen[corner] = true;
						}
					}

					EXPECT_TRUE(nearCorner) << "pixel (" << column << ", " << row << ") is drawn away from every vertex";
				}
			}

			EXPECT_GE(drawn, corners.size());

			for ( size_t corner = 0; corner < corners.size(); ++corner )
			{
				EXPECT_TRUE(cornerSeen[corner]) << "no line at the corner drawn at (" << corners[corner][0] << ", " << corners[corner][1] << ")";
			}
		}

		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}
}
