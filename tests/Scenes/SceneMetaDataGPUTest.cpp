#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/Renderer.hpp"
#include "Scenes/RenderBatch.hpp"
#include "Scenes/SceneMetaData.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/IndexBufferObject.hpp"
#include "Vulkan/ShaderStorageBufferObject.hpp"
#include "Vulkan/VertexBufferObject.hpp"

/* The scene's ray-tracing tables over a started window-less renderer (lavapipe, validation on): lavapipe has no ray
 * tracing, so the renderer's own builder is absent; the tables go through the test's addressing into real per-frame
 * buffers, read back, and a frame whose upload cannot be mapped prepares no top-level build. */

using namespace Ovl;
using Scenes::RenderBatch;
using Scenes::SceneMetaData;

namespace
{
	class SceneMetaDataGPUTest : public testing::Test
	{
		protected:

			void
			SetUp () override
			{
				ASSERT_TRUE(m_harness.start());

				/* Eight floats per vertex: position, normal, texture coordinates. */
				m_vertices = std::make_unique< Vulkan::VertexBufferObject >(m_harness.renderer().device(), 24, 8, true);
				m_indices = std::make_unique< Vulkan::IndexBufferObject >(m_harness.renderer().device(), 72);
				ASSERT_TRUE(m_vertices->createOnHardware());
				ASSERT_TRUE(m_indices->createOnHardware());
				m_geometry.vertices = m_vertices.get();
				m_geometry.indices = m_indices.get();
				m_geometry.setGeometryFlags(Graphics::Geometry::EnableNormal | Graphics::Geometry::EnablePrimaryTextureCoordinates);
				m_renderable.levelZero = &m_geometry;
				m_renderable.materials = {&m_material, &m_material};
				m_instance->placed = &m_renderable;

				RenderBatch batch;
				batch.renderableInstance = m_instance;
				m_list.emplace(0, batch);
				m_list.emplace(1, batch);
			}

			void
			TearDown () override
			{
				m_vertices.reset();
				m_indices.reset();
				m_harness.renderer().deferredDestructor().flush();
			}

			[[nodiscard]]
			SceneMetaData::Addressing
			addressing ()
			{
				SceneMetaData::Addressing result;

				result.chooseBLAS = [] (Graphics::RenderableInstance::Abstract & /*instance*/, const Graphics::Geometry::Interface & /*geometry*/, SceneMetaData::BLASChoice & choice) {
					choice.blasAddress = 0x10000;
					choice.firstIndices = {0, 36};

					return true;
				};

				/* A made-up address per buffer, so that the vertex and index buffers are told apart. */
				result.bufferAddress = [this] (VkBuffer buffer) -> uint64_t {
					if ( buffer == m_vertices->handle() )
					{
						return 0xAAAA0000;
					}

					return buffer == m_indices->handle() ? 0xBBBB0000 : 0;
				};

				result.prepareTLAS = [this] (std::span< const Vulkan::TLASInstanceInput > /*instances*/) {
					++m_builds;

					return std::make_unique< Vulkan::TLASBuildRequest >();
				};

				return result;
			}

			/** @brief A whole buffer's bytes, read through a mapping. */
			template< typename record_t >
			[[nodiscard]]
			static std::vector< record_t >
			readBack (const Vulkan::ShaderStorageBufferObject & buffer, size_t count)
			{
				std::vector< record_t > records(count);
				const auto * memory = buffer.mapMemory(0, buffer.bytes());

				if ( memory == nullptr )
				{
					return {};
				}

				std::memcpy(records.data(), memory, count * sizeof(record_t));
				buffer.unmapMemory(0, buffer.bytes());

				return records;
			}

			Tests::TraceCapture m_traces;
			Tests::RendererHarness m_harness{{"--window-less"}};
			std::unique_ptr< Vulkan::VertexBufferObject > m_vertices;
			std::unique_ptr< Vulkan::IndexBufferObject > m_indices;
			Tests::FakeGeometry m_geometry;
			Tests::FakeMaterial m_material{false, Graphics::BlendingMode::None};
			Tests::FakeRenderable m_renderable;
			std::shared_ptr< Tests::FakeRenderableInstance > m_instance = std::make_shared< Tests::FakeRenderableInstance >();
			RenderBatch::List m_list;
			RenderBatch::List m_empty;
			uint32_t m_builds{0};
	};
}

TEST_F(SceneMetaDataGPUTest, LavapipeHasNoBuilderSoTheRenderersTablesStayOff)
{
	auto & renderer = m_harness.renderer();
	ASSERT_EQ(renderer.accelerationStructureBuilder(), nullptr);

	SceneMetaData metaData{renderer.device(), renderer.accelerationStructureBuilder(), &renderer.deferredDestructor()};
	EXPECT_FALSE(metaData.isEnabled());
	EXPECT_FALSE(metaData.initializePerFrameBuffers(renderer.framesInFlight()));
	EXPECT_EQ(metaData.meshMetaDataBuffer(0), nullptr);

	metaData.rebuild(m_list, m_empty, nullptr, 0, 0, {0.0F, 0.0F, 0.0F});
	EXPECT_TRUE(metaData.meshMetaData().empty());
	EXPECT_FALSE(metaData.hasPendingTLASBuild());
}

TEST_F(SceneMetaDataGPUTest, EachFrameUploadsItsTablesIntoItsOwnBuffersReadBackAsCollected)
{
	auto & renderer = m_harness.renderer();
	const auto frames = std::max< uint32_t >(renderer.framesInFlight(), 2);
	SceneMetaData metaData{renderer.device(), this->addressing(), &renderer.deferredDestructor()};
	ASSERT_TRUE(metaData.initializePerFrameBuffers(frames));

	for ( uint32_t frame = 0; frame < frames; ++frame )
	{
		ASSERT_NE(metaData.meshMetaDataBuffer(frame), nullptr);
		EXPECT_EQ(metaData.meshMetaDataBuffer(frame)->bytes(), 196608U);
		EXPECT_EQ(metaData.materialDataBuffer(frame)->bytes(), 114688U);
		EXPECT_EQ(metaData.subGeometryBuffer(frame)->bytes(), 131072U);
	}

	EXPECT_EQ(metaData.meshMetaDataBuffer(frames), nullptr);

	/* New device memory holds whatever it held: frame 0's first record is read as it stands before the rebuild. */
	const auto before = readBack< Scenes::GPUMeshMetaData >(*metaData.meshMetaDataBuffer(0), 1);
	ASSERT_EQ(before.size(), 1U);

	metaData.rebuild(m_list, m_empty, nullptr, 1, 0, {0.0F, 0.0F, 0.0F});
	ASSERT_EQ(m_builds, 1U);
	ASSERT_EQ(metaData.meshMetaData().size(), 2U);

	/* The record: the buffers' addresses, 8 floats × 4 bytes, the normal-and-coordinates offsets, two rows each. */
	const auto & mesh = metaData.meshMetaData()[1];
	EXPECT_EQ(mesh.vertexBufferAddress, 0xAAAA0000U);
	EXPECT_EQ(mesh.indexBufferAddress, 0xBBBB0000U);
	EXPECT_EQ(mesh.vertexStride, 32U);
	EXPECT_EQ(mesh.textureCoordinatesOffset, 24U);
	EXPECT_EQ(mesh.normalOffset, 12U);
	EXPECT_EQ(mesh.subGeometryCount, 2U);
	EXPECT_EQ(mesh.firstSubGeometryRow, 2U);

	const auto meshes = readBack< Scenes::GPUMeshMetaData >(*metaData.meshMetaDataBuffer(1), 2);
	ASSERT_EQ(meshes.size(), 2U);
	EXPECT_EQ(std::memcmp(meshes.data(), metaData.meshMetaData().data(), 2 * sizeof(Scenes::GPUMeshMetaData)), 0);

	const auto rows = readBack< Scenes::GPUSubGeometryData >(*metaData.subGeometryBuffer(1), 4);
	ASSERT_EQ(rows.size(), 4U);
	EXPECT_EQ(rows[1].firstIndex, 36U);
	EXPECT_EQ(rows[3].firstIndex, 36U);

	const auto materials = readBack< Graphics::Material::GPURTMaterialData >(*metaData.materialDataBuffer(1), 1);
	ASSERT_EQ(materials.size(), 1U);
	/* The neutral record: the shaders read albedo alpha 1 and no texture. */
	EXPECT_EQ(materials[0].baseColor[3], 1.0F);
	EXPECT_EQ(materials[0].albedoTextureIndex, -1);
	EXPECT_EQ(materials[0].alphaCutoff, 0.5F);

	/* Frame 0 was not written. */
	const auto untouched = readBack< Scenes::GPUMeshMetaData >(*metaData.meshMetaDataBuffer(0), 1);
	ASSERT_EQ(untouched.size(), 1U);
	EXPECT_EQ(std::memcmp(untouched.data(), before.data(), sizeof(Scenes::GPUMeshMetaData)), 0);
}

TEST_F(SceneMetaDataGPUTest, AFrameWhoseUploadCannotBeMappedPreparesNoBuildAndTracesOnce)
{
	auto & renderer = m_harness.renderer();
	const auto frames = std::max< uint32_t >(renderer.framesInFlight(), 2);
	SceneMetaData metaData{renderer.device(), this->addressing(), &renderer.deferredDestructor()};
	ASSERT_TRUE(metaData.initializePerFrameBuffers(frames));

	metaData.rebuild(m_list, m_empty, nullptr, 1, 0, {0.0F, 0.0F, 0.0F});
	ASSERT_TRUE(metaData.hasPendingTLASBuild());
	ASSERT_EQ(m_builds, 1U);

	/* Frame 0's sub-geometry buffer loses its memory: it cannot be mapped any more. */
	ASSERT_TRUE(metaData.subGeometryBuffer(0)->destroyFromHardware());

	const std::string message{"Unable to map the ray-tracing metadata buffers of frame 0 ! The frame has no acceleration structure."};

	for ( int repeat = 0; repeat < 3; ++repeat )
	{
		metaData.rebuild(m_list, m_empty, nullptr, 0, 0, {0.0F, 0.0F, 0.0F});
		/* No build over records that were not uploaded, and the previous frame's pending one is dropped. */
		EXPECT_FALSE(metaData.hasPendingTLASBuild()) << "repeat " << repeat;
		EXPECT_EQ(m_builds, 1U) << "repeat " << repeat;
		EXPECT_EQ(metaData.topLevelAccelerationStructure(), nullptr);
	}

	EXPECT_EQ(m_traces.count(Base::Severity::Error, SceneMetaData::ClassId, message), 1U);

	/* The other frame still builds. */
	metaData.rebuild(m_list, m_empty, nullptr, 1, 0, {0.0F, 0.0F, 0.0F});
	EXPECT_TRUE(metaData.hasPendingTLASBuild());
	EXPECT_EQ(m_builds, 2U);
}
