/*
 * Checks how the ray-tracing resources of a skinned geometry are planned and when they are
 * refused. The first two tests call planRTSkinnedGeometry on a fake geometry over real device
 * buffers and compare the returned plan, field by field, with tables of cases. The last test goes
 * through a Unique instance and a real builder, and checks that a refusal is reported once and
 * leaves no state behind. The tests share a fixture that starts a windowless renderer and makes
 * the vertex buffers, index buffers and skinned instances.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/RenderableInstance/Unique.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Tessaline/Generator/SurfaceDeclarations.hpp"
#include "Vulkan/AccelerationStructureBuilder.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/IndexBufferObject.hpp"
#include "Vulkan/VertexBufferObject.hpp"

/*
 * The ray-tracing resources of a skinned instance on lavapipe, which has no ray tracing: what would be made and handed
 * to the builder is checked as plain values over real buffers, and the refusal of a builder that cannot build.
 */

namespace Ovl::Graphics::RenderableInstance
{
	namespace
	{
		using Refusal = Abstract::RTSkinnedRefusal;

		// In floats per vertex: position 3, normal 3, influences 4 and weights 4 give 14, with the
		// influences starting at float 6.
		constexpr uint32_t Skinned{Geometry::EnableNormal | Geometry::EnableInfluence | Geometry::EnableWeight};
		// The tangent space takes 9 floats where the normal took 3, so the influences start at
		// float 12 and a vertex has 20 floats.
		constexpr uint32_t SkinnedTangents{Geometry::EnableTangentSpace | Geometry::EnableInfluence | Geometry::EnableWeight};

		// GoogleTest builds a new fixture object for each test, so each one has its own renderer
		// and device. Buffers held by a test body are released before the harness is destroyed.
		class RTSkinnedResources : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					// A fatal failure here keeps the test body from running, so the bodies can use
					// the device without checking it.
					ASSERT_TRUE(m_harness.start());
				}

				[[nodiscard]]
				std::shared_ptr< Vulkan::Device > device () { return m_harness.renderer().device(); }

				/** @brief A vertex buffer of the device, created unless asked otherwise. */
				[[nodiscard]]
				std::unique_ptr< Vulkan::VertexBufferObject >
				vertices (uint32_t count, uint32_t floats, bool create = true)
				{
					auto buffer = std::make_unique< Vulkan::VertexBufferObject >(this->device(), count, floats, true);
					// With create false the condition is true at once and createOnHardware() is
					// not called, which leaves the buffer without its device side. EXPECT is used
					// because ASSERT cannot return from a function that has a result.
					EXPECT_TRUE(!create || buffer->createOnHardware());

					return buffer;
				}

				[[nodiscard]]
				std::unique_ptr< Vulkan::IndexBufferObject >
				indices (uint32_t count)
				{
					auto buffer = std::make_unique< Vulkan::IndexBufferObject >(this->device(), count);
					EXPECT_TRUE(buffer->createOnHardware());

					return buffer;
				}

				/** @brief An instance with the skinning sets of two joints over the renderer's frames. */
				[[nodiscard]]
				std::shared_ptr< Unique >
				skinnedInstance ()
				{
					auto & renderer = m_harness.renderer();
					// The skinning sets can be made without a renderable, so the instance is given
					// none.
					auto instance = std::make_shared< Unique >(nullptr, 0);
					EXPECT_TRUE(instance->createSkinningResources(renderer.device(), Tessaline::Generator::getSkinningDescriptorSetLayout(renderer.layoutManager()), 2, renderer.framesInFlight()));

					return instance;
				}

				Tests::RendererHarness m_harness{{"--window-less"}};
		};
	}

	// Every case here is accepted, so the whole content of the plan can be compared.
	TEST_F(RTSkinnedResources, ThePlanSizesTheMirrorAndNamesTheBindPoseGeometries)
	{
		/* 24 vertices of position, normal, influences, weights (14 floats); 36 indices. */
		const auto vbo = this->vertices(24, 14);
		const auto ibo = this->indices(36);
		const auto tangentVBO = this->vertices(10, 20);
		const auto unindexedVBO = this->vertices(9, 14);

		// The buffer pointers are borrowed from the unique pointers above, which outlive the
		// table. Empty ranges stand for a geometry that states no groups and still gives one
		// input.
		struct Case
		{
			const char * label;
			const Vulkan::VertexBufferObject * vertices;
			const Vulkan::IndexBufferObject * indices;
			uint32_t flags;
			std::vector< std::array< uint32_t, 2 > > ranges;
			uint64_t mirrorBytes;
			uint32_t frameMode;
			uint32_t influenceOffset;
			/* first index and index count of each input */
			std::vector< std::array< uint32_t, 2 > > inputs;
		};

		// The mirror size is vertices times floats times 4 bytes, so 24 * 14 * 4 = 1344 for the
		// first row. The three groups follow one another and add up to the same 36 indices: 12 +
		// 18 + 6.
		const std::vector< Case > cases{
			{"one indexed group", vbo.get(), ibo.get(), Skinned, {}, 24 * 14 * 4, 1, 6, {{0, 36}}},
			{"three groups, one input each", vbo.get(), ibo.get(), Skinned, {{0, 12}, {12, 18}, {30, 6}}, 24 * 14 * 4, 1, 6, {{0, 12}, {12, 18}, {30, 6}}},
			{"tangent space", tangentVBO.get(), nullptr, SkinnedTangents, {}, 10 * 20 * 4, 2, 12, {{0, 0}}},
			/* Without indices the groups cannot be told apart: one input over every vertex. */
			{"unindexed groups", unindexedVBO.get(), nullptr, Skinned, {{0, 3}, {3, 6}}, 9 * 14 * 4, 1, 6, {{0, 0}}},
		};

		for ( const auto & [label, vertices, indices, flags, ranges, mirrorBytes, frameMode, influenceOffset, inputs] : cases )
		{
			SCOPED_TRACE(label);

			Tests::FakeGeometry geometry;
			geometry.setGeometryFlags(flags);
			geometry.vertices = vertices;
			geometry.indices = indices;
			geometry.ranges = ranges;

			// The two flags say that the instance has skinning resources and that the builder can
			// build. With both true, only the geometry can cause a refusal.
			const auto plan = Abstract::planRTSkinnedGeometry(geometry, true, true);

			ASSERT_EQ(plan.refusal, Refusal::None);
			EXPECT_EQ(plan.mirrorBytes, mirrorBytes);
			EXPECT_EQ(plan.mirrorBytes, vertices->bytes()) << "the mirror holds every vertex as the source does";
			EXPECT_EQ(plan.skinning.vertexCount, vertices->vertexCount());
			EXPECT_EQ(plan.skinning.floatsPerVertex, vertices->vertexElementCount());
			EXPECT_EQ(plan.skinning.tbnMode, frameMode);
			EXPECT_EQ(plan.skinning.influenceOffset, influenceOffset);
			/* The addresses come from the builder once the buffers exist. */
			EXPECT_EQ(plan.skinning.srcAddress, 0U);
			EXPECT_EQ(plan.skinning.dstAddress, 0U);

			// Fatal on a mismatch, because the loop below indexes both lists with the same
			// counter.
			ASSERT_EQ(plan.bindPoseInputs.size(), inputs.size());

			for ( size_t index = 0; index < inputs.size(); ++index )
			{
				const auto & input = plan.bindPoseInputs[index];

				// Inputs of one geometry share the whole vertex buffer; only their index ranges
				// tell them apart.
				EXPECT_EQ(input.vertexBuffer, vertices->handle()) << index;
				EXPECT_EQ(input.vertexCount, vertices->vertexCount()) << index;
				EXPECT_EQ(input.vertexStride, vertices->vertexElementCount() * 4) << index;
				EXPECT_EQ(input.indexBuffer, indices != nullptr ? indices->handle() : VK_NULL_HANDLE) << index;
				EXPECT_EQ(input.firstIndex, inputs[index][0]) << index;
				EXPECT_EQ(input.indexCount, inputs[index][1]) << index;
				EXPECT_EQ(input.cpuIndices, nullptr) << index;

				/* What the builder would build: the triangles of the group, inside the vertices. */
				const auto layout = Vulkan::AccelerationStructureBuilder::describeTriangles(input, true);
				// The 18 indices of the second group give 6 triangles. Without indices the
				// vertices are counted instead, and the integer division drops a remainder: 10
				// vertices give 3 triangles.
				EXPECT_EQ(layout.primitiveCount, (indices != nullptr ? inputs[index][1] : vertices->vertexCount()) / 3) << index;
				// The offset is in bytes, at 4 bytes per index: the group starting at index 12
				// begins at byte 48, the one at index 30 at byte 120.
				EXPECT_EQ(layout.primitiveOffset, inputs[index][0] * 4) << index;
			}
		}
	}

	// Covers each refusal reason that the plan can give, first those caused by the inputs, then
	// the one caused by the builder.
	TEST_F(RTSkinnedResources, WhatCannotBeTracedIsRefusedBeforeAnythingIsMade)
	{
		const auto vbo = this->vertices(24, 14);
		const auto uncreated = this->vertices(24, 14, false);
		const auto unskinned = this->vertices(24, 6);

		struct Case
		{
			const char * label;
			bool skinningResources;
			Topology topology;
			const Vulkan::VertexBufferObject * vertices;
			uint32_t flags;
			Refusal refusal;
		};

		// Each row departs from an acceptable geometry in one respect, so the expected reason can
		// only come from that.
		const std::vector< Case > cases{
			{"no skinning resources", false, Topology::TriangleList, vbo.get(), Skinned, Refusal::NoSkinningResources},
			{"line list", true, Topology::LineList, vbo.get(), Skinned, Refusal::NotTriangleList},
			{"triangle strip", true, Topology::TriangleStrip, vbo.get(), Skinned, Refusal::NotTriangleList},
			{"no vertex buffer", true, Topology::TriangleList, nullptr, Skinned, Refusal::NoVertexBuffer},
			{"vertex buffer not created", true, Topology::TriangleList, uncreated.get(), Skinned, Refusal::NoVertexBuffer},
			/* Position and normal only: the "influences" would be read from the normal. */
			{"no influences", true, Topology::TriangleList, unskinned.get(), Geometry::EnableNormal, Refusal::NoInfluences},
		};

		for ( const auto & [label, skinningResources, topology, vertices, flags, refusal] : cases )
		{
			SCOPED_TRACE(label);

			Tests::FakeGeometry geometry;
			geometry.geometryTopology = topology;
			geometry.setGeometryFlags(flags);
			geometry.vertices = vertices;

			const auto plan = Abstract::planRTSkinnedGeometry(geometry, skinningResources, true);

			EXPECT_EQ(plan.refusal, refusal);
			// A plan refused for its inputs stays empty, so no size or input can be taken from it
			// by mistake.
			EXPECT_EQ(plan.mirrorBytes, 0U);
			EXPECT_TRUE(plan.bindPoseInputs.empty());
		}

		/* A builder that cannot build refuses the plan, which still says what it would have been given. */
		Tests::FakeGeometry geometry;
		geometry.setGeometryFlags(Skinned);
		geometry.vertices = vbo.get();

		// The geometry is one the plan accepts, so the false flag for the builder is the only
		// cause left.
		const auto plan = Abstract::planRTSkinnedGeometry(geometry, true, false);
		EXPECT_EQ(plan.refusal, Refusal::BuilderUnavailable);
		EXPECT_EQ(plan.mirrorBytes, vbo->bytes());
		// No ranges were set, so the single input covers the whole geometry.
		EXPECT_EQ(plan.bindPoseInputs.size(), 1U);
	}

	TEST_F(RTSkinnedResources, ABuilderWithoutRayTracingIsRefusedOncePerInstanceAndLeavesNothing)
	{
		/* lavapipe has no ray tracing: the builder's entry points never load, so it cannot build. */
		ASSERT_FALSE(this->device()->rayTracingEnabled());
		Vulkan::AccelerationStructureBuilder builder{this->device()};
		// The expected warnings below rest on this: a builder able to build would take the other
		// path.
		ASSERT_FALSE(builder.canBuild());

		const auto vbo = this->vertices(24, 14);
		const auto ibo = this->indices(36);
		Tests::FakeGeometry geometry{"SkinnedFigure"};
		geometry.setGeometryFlags(Skinned);
		geometry.vertices = vbo.get();
		geometry.indices = ibo.get();

		// The reason is the end of the warning text, without its full stop.
		struct Case
		{
			const char * label;
			bool skinningResources;
			std::string reason;
		};

		// In the second row both reasons hold, since the builder cannot build there either. The
		// message names the missing skinning resources, so that check has to come before the one
		// on the builder.
		const std::vector< Case > cases{
			{"skinned", true, "the acceleration structure builder cannot build"},
			{"without skinning resources", false, "the instance has no skinning resources"},
		};

		for ( const auto & [label, skinningResources, reason] : cases )
		{
			SCOPED_TRACE(label);

			// A new instance per case is needed because the warning is given once per instance; a
			// shared one would stay silent in the second case.
			const auto instance = skinningResources ? this->skinnedInstance() : std::make_shared< Unique >(nullptr, 0);
			// Made inside the loop, so the counts below belong to one case.
			Tests::TraceCapture traces;

			/* The scene asks at every ray-tracing rebuild: one warning, then silence. */
			for ( int attempt = 0; attempt < 3; ++attempt )
			{
				EXPECT_FALSE(instance->createRTSkinnedGeometryResources(builder, geometry)) << attempt;
			}

			EXPECT_EQ(traces.count(Base::Severity::Warning, Abstract::TracerTag, "The skinned geometry 'SkinnedFigure' is left out of ray tracing: " + reason + "."), 1U);
			// Together with the count above, this shows that the three attempts wrote nothing but
			// that one warning.
			EXPECT_EQ(traces.entries().size(), 1U);

			// After three refusals the instance must look as if nothing was asked: no acceleration
			// structure, no inputs and zero addresses.
			EXPECT_EQ(instance->rtSkinnedBLAS(), nullptr);
			EXPECT_TRUE(instance->rtGeometryInputs().empty());
			EXPECT_EQ(instance->rtSkinning().pushConstants.dstAddress, 0U);
			EXPECT_EQ(instance->rtSkinning().scratchAddress, 0U);
		}
	}
}
