/*
 * Checks what ShadowCasting generates on three levels: the shader text and pipeline states, the
 * key its programs are cached under, and the depths a real draw leaves in a map. The fixture ties
 * one box geometry, one material and one renderable to a flat, a cube and a cascaded shadow map;
 * the tests switch these shared members before they build a generator, since the generator reaches
 * them through an instance that points at the renderable. The two drawing tests record a pass,
 * submit it, wait on a fence, read the map back and compare it with depths computed on the CPU.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "GeneratorFixture.hpp"
#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/RenderTarget/ShadowMap.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/RenderTargetTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VulkanTesting.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/VertexBufferObject.hpp"
#include "Tessaline/Generator/ShadowCasting.hpp"
#include "Tessaline/Generator/SurfaceDeclarations.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/LayoutManager.hpp"

namespace Ovl::Tessaline::Generator
{
	namespace
	{
		using Graphics::RenderTarget::ShadowMap2D;
		using Graphics::RenderTarget::ShadowMapCascaded;
		using Graphics::RenderTarget::ShadowMapCube;

		constexpr uint32_t MapSize{32};
		// The cube map stores distances divided by this, so the caster has to stay nearer than it.
		// The box corner farthest from the light of the cube test is about 4.34 away and would be
		// stored as 0.434, well below the limit of 1.
		constexpr float FarDistance{10.0F};
		/* The half size of the box the caster is made of. */
		constexpr float BoxHalfSize{2.0F};

		/** @brief The twelve triangles of an axis-aligned box of that half size around the origin (positions only). */
		std::vector< float >
		boxVertices (float half)
		{
			// Gives 3 axes × 2 signs × 6 corners = 36 vertices of three floats, 108 floats in all;
			// the cube test draws exactly 36 vertices.
			std::vector< float > floats;

			/* Each face: the axis, its sign; two triangles over the face's square. */
			for ( int axis = 0; axis < 3; ++axis )
			{
				for ( const float sign : {-1.0F, 1.0F} )
				{
					// The two other axes span the face. For axis 0, u is 1 and v is 2, so with a
					// half size of 2 and the negative sign the first corner (-1, -1) becomes the
					// point (-2, -2, -2).
					const int u = (axis + 1) % 3;
					const int v = (axis + 2) % 3;

					// Both signs use the same corner order, so two opposite faces wind in opposite
					// ways as seen from outside. This does not show in the maps because the shadow
					// pipelines are expected to cull nothing; a test that culls would need the
					// order reversed for one sign.
					for ( const auto & [a, b] : std::array< std::array< float, 2 >, 6 >{{{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}}} )
					{
						std::array< float, 3 > point{};
						point[axis] = sign * half;
						point[u] = a * half;
						point[v] = b * half;
						floats.insert(floats.end(), point.begin(), point.end());
					}
				}
			}

			return floats;
		}

		/** @brief The shadow-casting programs of one instance, into shadow maps made on the fixture's renderer. */
		class ShadowCastingTest : public Tests::GeneratorFixture::GeneratorDrawingTest
		{
			protected:

				void
				SetUp () override
				{
					GeneratorDrawingTest::SetUp();

					// A fatal failure in the base SetUp only returns from that function, so it has
					// to be looked up here before the renderer is used.
					if ( this->HasFatalFailure() )
					{
						return;
					}

					ASSERT_NO_FATAL_FAILURE(this->makeVertices(boxVertices(BoxHalfSize), 3));

					// The geometry, the renderable and the material are linked by raw pointers to
					// members of the fixture, which keeps ownership. A later change to m_material
					// or m_geometry therefore reaches the instances that already exist.
					m_geometry.vertices = m_vertices.get();
					m_renderable.levelZero = &m_geometry;
					// Two layers with the very same material: a test can ask for layer 0 or layer
					// 1 and be sure that the layer, not the material, is what differs.
					m_renderable.materials = {&m_material, &m_material};

					m_flat = std::make_shared< ShadowMap2D >("Spot", MapSize, FarDistance, false);
					m_cube = std::make_shared< ShadowMapCube >("Point", MapSize, FarDistance);
					m_cascaded = std::make_shared< ShadowMapCascaded >("Sun", MapSize, FarDistance, 4, 0.5F);

					for ( const auto & target : {std::static_pointer_cast< Graphics::RenderTarget::Abstract >(m_flat), std::static_pointer_cast< Graphics::RenderTarget::Abstract >(m_cube), std::static_pointer_cast< Graphics::RenderTarget::Abstract >(m_cascaded)} )
					{
						ASSERT_TRUE(target->createRenderTarget(this->renderer()));
					}
				}

				void
				TearDown () override
				{
					// GoogleTest also calls TearDown after a SetUp that failed, when some of these
					// pointers may still be null, hence the check. The maps are destroyed before
					// the base TearDown, while the renderer that made them is still there.
					for ( const auto & target : {std::static_pointer_cast< Graphics::RenderTarget::Abstract >(m_flat), std::static_pointer_cast< Graphics::RenderTarget::Abstract >(m_cube), std::static_pointer_cast< Graphics::RenderTarget::Abstract >(m_cascaded)} )
					{
						if ( target != nullptr )
						{
							target->destroyRenderTarget();
						}
					}

					// Both members hold the same layout. They let go of it here so that the
					// fixture keeps no reference to a Vulkan object while the base class tears
					// down.
					m_material.layout.reset();
					m_materialLayout.reset();
					GeneratorDrawingTest::TearDown();
				}

				/** @brief An instance of the fixture's renderable. */
				[[nodiscard]]
				std::shared_ptr< Tests::FakeRenderableInstance >
				makeInstance (bool instancing = false) const
				{
					// Each call makes a new instance of the one shared renderable. The instance
					// only points at it, so it must not outlive the fixture.
					auto instance = std::make_shared< Tests::FakeRenderableInstance >();
					instance->placed = &m_renderable;
					instance->instancing = instancing;

					return instance;
				}

				/** @brief The material's own set layout (one uniform buffer), as an alpha-tested material has one. */
				void
				giveMaterialALayout ()
				{
					// The binding is declared before the layout is created on the device, because
					// a Vulkan set layout cannot change afterwards. A failed ASSERT only leaves
					// this method, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE; the
					// members are set last, so they stay empty after a failure.
					auto & layoutManager = this->renderer().layoutManager();
					auto layout = layoutManager.prepareNewDescriptorSetLayout("ShadowCastingTestMaterial");
					ASSERT_NE(layout, nullptr);
					ASSERT_TRUE(layout->declare(VkDescriptorSetLayoutBinding{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}));
					ASSERT_TRUE(layoutManager.createDescriptorSetLayout(layout));
					m_materialLayout = layout;
					m_material.layout = layout;
				}

				Tests::FakeGeometry m_geometry;
				Tests::FakeMaterial m_material{false, Graphics::BlendingMode::None};
				Tests::FakeRenderable m_renderable;
				std::shared_ptr< ShadowMap2D > m_flat;
				std::shared_ptr< ShadowMapCube > m_cube;
				std::shared_ptr< ShadowMapCascaded > m_cascaded;
				std::shared_ptr< Vulkan::DescriptorSetLayout > m_materialLayout;
		};
	}

	TEST_F(ShadowCastingTest, EachTargetAndCasterGetsItsStagesSetsAndStates)
	{
		OVALIS_REQUIRE_TOOL("spirv-val");
		ASSERT_NO_FATAL_FAILURE(this->giveMaterialALayout());

		// The fake target borrows the flat map's framebuffer. The two then differ by their render
		// target type, so a difference in pipeline state between them comes from the type alone.
		const auto selection = std::make_shared< Tests::FakeRenderTarget >("Selection", Graphics::RenderTargetType::SelectionDepth);
		selection->targetFramebuffer = m_flat->framebuffer();

		struct Case
		{
			const char * name;
			std::shared_ptr< const Graphics::RenderTarget::Abstract > target;
			bool instancing;
			bool skinned;
			bool alphaTested;
			bool fragmentStage;
			/* The set number of each type, Unset when not enabled. */
			std::array< uint32_t, 4 > sets;
			/* The push-constant ranges: vertex, then fragment when there is one with blocks. */
			size_t ranges;
			bool clampAndBias;
		};

		// Enabled sets are numbered from 0 without gaps, in the order of the types. The instanced
		// and skinned case has the view at 0 and the model at 1, while an alpha-tested mesh in a
		// flat map needs no view set, so its material layer gets 0.
		constexpr auto Unset = SetIndexes::Unset;

		const std::vector< Case > cases{
			{"opaque mesh into a 2D map", m_flat, false, false, false, false, {Unset, Unset, Unset, Unset}, 1, true},
			{"into a shadow cubemap", m_cube, false, false, false, true, {0, Unset, Unset, Unset}, 1, true},
			{"into a cascaded map", m_cascaded, false, false, false, false, {0, Unset, Unset, Unset}, 1, true},
			{"alpha-tested into a 2D map", m_flat, false, false, true, true, {Unset, Unset, Unset, 0}, 1, true},
			{"instanced and skinned", m_flat, true, true, false, false, {0, Unset, 1, Unset}, 1, true},
			{"into the selection depth target", selection, false, false, false, false, {Unset, Unset, Unset, Unset}, 1, false},
		};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.name);

			// All three switches are written for every case, off as well as on, because the
			// renderable, geometry and material are shared and would otherwise carry the previous
			// case's setting over.
			m_renderable.skeletal = entry.skinned;
			m_geometry.setGeometryFlags(entry.skinned ? Graphics::Geometry::EnableInfluence | Graphics::Geometry::EnableWeight : 0U);
			m_material.alphaTestedShadows = entry.alphaTested;

			ShadowCasting generator{"ShadowCasting", entry.target, this->makeInstance(entry.instancing), 0};
			ASSERT_TRUE(generator.generateShaderProgram(this->renderer(), "460", "core"));

			const auto & program = *generator.shaderProgram();
			// The cube map needs a fragment stage even for an opaque mesh, since it stores a
			// distance instead of the rasterized depth. In a flat map only the alpha-tested
			// material brings one.
			ASSERT_NO_FATAL_FAILURE(Tests::GeneratorFixture::expectStagesCompile(program, entry.fragmentStage));
			EXPECT_EQ(program.fragmentShader() != nullptr, entry.fragmentStage);
			EXPECT_EQ(program.vertexShader()->name(), "ShadowCastingVertexShader");

			const std::array< SetType, 4 > types{SetType::PerView, SetType::PerSceneTransforms, SetType::PerModel, SetType::PerModelLayer};

			for ( size_t index = 0; index < types.size(); ++index )
			{
				EXPECT_EQ(program.setIndexes().set(types[index]), entry.sets[index]) << "set type " << index;
			}

			const auto & layout = *program.pipelineLayout();
			EXPECT_EQ(layout.setLayouts().size(), program.setIndexes().sets().size());
			// The count is asserted, not just expected, since the next checks read the first
			// range.
			ASSERT_EQ(layout.pushConstantRanges().size(), entry.ranges);
			EXPECT_EQ(layout.pushConstantRanges()[0].stageFlags, static_cast< VkShaderStageFlags >(VK_SHADER_STAGE_VERTEX_BIT));
			EXPECT_LE(layout.pushConstantRanges()[0].size, Abstract::MaxGuaranteedPushConstantBytes);

			const auto & vertex = program.vertexShader()->sourceCode();

			if ( entry.skinned )
			{
				// The skinning matrices are in set 1 because the instanced case already uses set 0
				// for the view. The layout must be the shared object, so it is compared by pointer
				// and not by its bindings.
				EXPECT_NE(vertex.find("set = 1, binding = 0) readonly buffer SkinningMatrices"), std::string::npos) << vertex;
				EXPECT_EQ(layout.setLayouts()[1], getSkinningDescriptorSetLayout(this->renderer().layoutManager()));
			}

			if ( entry.alphaTested )
			{
				// The material's own layout fills the layer set, so descriptor sets made from that
				// layout fit the shadow pipeline too.
				EXPECT_EQ(layout.setLayouts()[0], m_materialLayout);
			}

			if ( entry.target == m_cube )
			{
				/* Six views in one pass, or one pass per face where the device loses clipped primitives past the first
				 * view; the fragment stage stores the distance over the far distance. */
				if ( m_device->multiviewLosesClippedPrimitives() )
				{
					EXPECT_NE(vertex.find("ubView.instance[pcMatrices.faceIndex].viewMatrix"), std::string::npos) << vertex;
					EXPECT_EQ(vertex.find("gl_ViewIndex"), std::string::npos) << vertex;
				}
				else
				{
					EXPECT_NE(vertex.find("GL_EXT_multiview"), std::string::npos);
					EXPECT_NE(vertex.find("ubView.instance[gl_ViewIndex].viewMatrix"), std::string::npos) << vertex;
				}

				const auto & fragment = program.fragmentShader()->sourceCode();
				EXPECT_NE(fragment.find("float linearDepth = length(svPositionViewSpace.xyz);"), std::string::npos) << fragment;
				EXPECT_NE(fragment.find("linearDepth /= ubView.viewProperties.w;"), std::string::npos);
				EXPECT_NE(fragment.find("gl_FragDepth = linearDepth;"), std::string::npos);
			}

			if ( entry.target == m_cascaded )
			{
				EXPECT_NE(vertex.find("cascadeIndex"), std::string::npos) << vertex;
			}

			const auto & pipeline = *program.graphicsPipeline();
			const auto & rasterization = pipeline.rasterizationState();
			// The selection target is the one case with neither clamp nor bias: it has to keep the
			// caster's exact depth.
			// AFlatMapStoresTheCastersDepthPushedBackByTheSlopeBiasExceptForTheSelection shows the
			// same difference in drawn depths.
			EXPECT_EQ(rasterization.depthClampEnable, entry.clampAndBias ? VK_TRUE : VK_FALSE);
			EXPECT_EQ(rasterization.depthBiasEnable, entry.clampAndBias ? VK_TRUE : VK_FALSE);
			EXPECT_EQ(rasterization.cullMode, static_cast< VkCullModeFlags >(VK_CULL_MODE_NONE));

			if ( entry.clampAndBias )
			{
				// Exact float comparison works here because the factors are plain constants that
				// no arithmetic has touched on their way into the state.
				EXPECT_EQ(rasterization.depthBiasConstantFactor, 3.0F);
				EXPECT_EQ(rasterization.depthBiasClamp, 0.07F);
				EXPECT_EQ(rasterization.depthBiasSlopeFactor, 3.5F);
			}

			EXPECT_EQ(pipeline.depthStencilState().depthTestEnable, VK_TRUE);
			EXPECT_EQ(pipeline.depthStencilState().depthWriteEnable, VK_TRUE);
			EXPECT_EQ(pipeline.depthStencilState().depthCompareOp, VK_COMPARE_OP_LESS_OR_EQUAL);
			// The viewport is not baked into the pipeline, so each draw must set it after the
			// pipeline is bound, as the drawing tests do with setViewport.
			EXPECT_TRUE(pipeline.hasDynamicState(VK_DYNAMIC_STATE_VIEWPORT));

			/* Every target here is depth only: the pipeline blends into no colour attachment. */
			EXPECT_TRUE(pipeline.colorBlendAttachments().empty());
		}
	}

	TEST_F(ShadowCastingTest, TwoInstancesShareAProgramAndTheLayerOrTheTargetChangesIt)
	{
		const auto key = [this] (std::shared_ptr< const Graphics::RenderTarget::Abstract > target, uint32_t layer) {
			// The bytes are copied into a string because the generator and its key are temporaries
			// that end with this statement. Each call also makes a new instance, so equal keys
			// show that the identity of the instance is not part of the key.
			return std::string{ShadowCasting{"ShadowCasting", std::move(target), this->makeInstance(), layer}.computeProgramCacheKey().bytes()};
		};

		EXPECT_EQ(key(m_flat, 0), key(m_flat, 0));
		EXPECT_NE(key(m_flat, 0), key(m_flat, 1));
		EXPECT_NE(key(m_flat, 0), key(m_cube, 0));
		EXPECT_NE(key(m_flat, 0), key(m_cascaded, 0));

		/* The first fields: the class, the render pass, the target's kind. */
		Base::ExactKey head;
		// Only the start of the key is compared, so fields after the renderable's name can change
		// without touching this check, while a change in the order or number of these first fields
		// fails it.
		head.appendText("ShadowCasting").appendNumber(reinterpret_cast< uint64_t >(m_cube->framebuffer()->renderPass()->handle())).appendNumber(1).appendNumber(0)
			.appendNumber(static_cast< uint64_t >(m_cube->renderTargetType())).appendText("FakeRenderable");
		EXPECT_EQ(key(m_cube, 0).substr(0, head.bytes().size()), head.bytes());

		/* A second instance of the renderable is served the first one's program. */
		ShadowCasting first{"ShadowCasting", m_cube, this->makeInstance(), 0};
		ASSERT_TRUE(first.generateShaderProgram(this->renderer(), "460", "core"));
		// Read after the first generation, so that whatever the first program did to the counter
		// does not matter. The second generation must add exactly one hit and return the same
		// program object.
		const auto hits = this->renderer().programCacheHits();
		ShadowCasting second{"ShadowCasting", m_cube, this->makeInstance(), 0};
		ASSERT_TRUE(second.generateShaderProgram(this->renderer(), "460", "core"));
		EXPECT_EQ(second.shaderProgram(), first.shaderProgram());
		EXPECT_EQ(this->renderer().programCacheHits(), hits + 1);

		/* An alpha-tested material adds its layout to the key: the same layer is then another program. */
		const auto opaqueKey = key(m_cube, 0);
		ASSERT_NO_FATAL_FAILURE(this->giveMaterialALayout());
		m_material.alphaTestedShadows = true;
		EXPECT_NE(key(m_cube, 0), opaqueKey);
	}

	TEST_F(ShadowCastingTest, AnAlphaTestedMaterialWithoutALayoutIsRefused)
	{
		// The capture has to exist before the generator runs, or the error would go unseen. The
		// material has no layout here because giveMaterialALayout is not called in this test.
		Tests::TraceCapture traces;
		m_material.alphaTestedShadows = true;

		ShadowCasting generator{"ShadowCasting", m_flat, this->makeInstance(), 0};
		EXPECT_FALSE(generator.generateShaderProgram(this->renderer(), "460", "core"));
		EXPECT_EQ(traces.count(Base::Severity::Error, "ShadowCasting", "Unable to get the material descriptor set layout for alpha-tested shadows !"), 1U);
		// A refused program must not stay in the cache, where the next generator with the same key
		// would be handed it.
		EXPECT_EQ(this->renderer().findCachedProgram(generator.computeProgramCacheKey()), nullptr);
	}

	TEST_F(ShadowCastingTest, AFlatMapStoresTheCastersDepthPushedBackByTheSlopeBiasExceptForTheSelection)
	{
		/* A triangle over the whole map whose depth grows along x only: 0.2 at the left edge, by 0.0125 per texel. */
		constexpr float LeftDepth{0.2F};
		// The depth is 0.2 at x = -1 and 0.2 + 4 × 0.2 = 1.0 at the corner x = 3, so the visible
		// part runs from 0.2 to 0.6. Since it grows along x only, both slope formulas that Vulkan
		// allows (the length of the gradient or its larger component) give the same bias.
		constexpr float DepthPerNDC{0.2F};
		const std::vector< float > slope{
			-1.0F, -1.0F, LeftDepth,
			 3.0F, -1.0F, LeftDepth + 4.0F * DepthPerNDC,
			-1.0F,  3.0F, LeftDepth,
		};

		Vulkan::VertexBufferObject vertices{m_device, 3, 3, true};
		ASSERT_TRUE(vertices.createOnHardware());
		ASSERT_TRUE(vertices.writeData(slope));
		// The geometry points at a buffer local to this test, so the fixture's own buffer is put
		// back in the last line.
		m_geometry.vertices = &vertices;

		const auto selection = std::make_shared< Tests::FakeRenderTarget >("Selection", Graphics::RenderTargetType::SelectionDepth);
		selection->targetFramebuffer = m_flat->framebuffer();
		selection->setSize(MapSize, MapSize);

		/* The slope bias: 3.5 times the depth change per texel (the constant term, 3 units of 2^-24, is below the tolerance). */
		constexpr float TexelSlope{DepthPerNDC * 2.0F / static_cast< float >(MapSize)};

		struct Case
		{
			const char * name;
			std::shared_ptr< const Graphics::RenderTarget::Abstract > target;
			float bias;
		};

		// The shadow map bias is 3.5 × 0.0125 = 0.04375, under the bias clamp of 0.07, so the
		// clamp does not cut it. A steeper triangle could reach the clamp, and the expected depth
		// would then no longer be a plain product.
		for ( const auto & [name, target, bias] : {Case{"shadow map", m_flat, ShadowCasting::DepthBiasSlopeFactor * TexelSlope}, Case{"selection depth", selection, 0.0F}} )
		{
			SCOPED_TRACE(name);

			ShadowCasting generator{"ShadowCasting", target, this->makeInstance(), 0};
			ASSERT_TRUE(generator.generateShaderProgram(this->renderer(), "460", "core"));

			const auto & program = *generator.shaderProgram();
			// Without a fragment shader the map receives the rasterizer's depth, to which the bias
			// applies. A shader that writes its own depth would bypass the bias.
			ASSERT_EQ(program.fragmentShader(), nullptr);

			/* The clip-space positions as they are: the model-view-projection matrix is the identity. */
			struct
			{
				// The struct is pushed as raw bytes, so its members must keep the order of the
				// shader's block: 64 bytes of matrix, then the frame index at 64, 68 bytes in
				// total.
				std::array< float, 16 > modelViewProjectionMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
				float frameIndex{0.0F};
			} constants;

			const Tests::TargetPainter painter{this->renderer()};
			const Vulkan::CommandBuffer commandBuffer{painter.pool()};
			ASSERT_TRUE(commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));

			const auto clears = Tests::TargetPainter::clearValues({});
			// Vulkan matches clear values to attachments by index. The map has a depth attachment
			// and no colour one, so the list is passed from its second value on.
			commandBuffer.beginRenderPass(*m_flat->framebuffer(), m_flat->renderArea(), std::span{clears}.subspan(1));
			commandBuffer.bind(*program.graphicsPipeline());
			m_flat->setViewport(commandBuffer);
			this->push(commandBuffer, program, VK_SHADER_STAGE_VERTEX_BIT, &constants, sizeof(constants));
			commandBuffer.bind(vertices, 0);
			commandBuffer.draw(3, 1, 0, 0);
			commandBuffer.endRenderPass();
			ASSERT_TRUE(commandBuffer.end());

			{
				// The fence makes the CPU wait until the draw has finished, before the map is read
				// and before the command buffer goes out of scope.
				Vulkan::Sync::Fence fence{m_device};
				ASSERT_TRUE(fence.createOnHardware());
				Vulkan::SynchInfo synchInfo;
				synchInfo.fence = fence.handle();
				ASSERT_TRUE(this->renderer().graphicsQueue()->submit(commandBuffer.handle(), synchInfo));
				ASSERT_TRUE(fence.wait(Tests::GPUWaitLimit));
			}

			const auto depths = painter.readDepthLayer(*m_flat->image(), VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, 0);
			ASSERT_EQ(depths.size(), static_cast< size_t >(MapSize) * MapSize);

			double worst = 0.0;

			for ( uint32_t y = 0; y < MapSize; ++y )
			{
				for ( uint32_t x = 0; x < MapSize; ++x )
				{
					// Half a texel is added because the rasterizer samples at texel centres. For x
					// = 0 the centre is at -0.96875, which gives 0.2 + 0.2 × 0.03125 = 0.20625, or
					// 0.25 with the bias.
					const double ndcX = (static_cast< double >(x) + 0.5) / MapSize * 2.0 - 1.0;
					const double expected = LeftDepth + DepthPerNDC * (ndcX + 1.0) + bias;

					// Only the largest error is kept, so a wrong map reports one failure instead
					// of up to 1024.
					worst = std::max(worst, std::abs(static_cast< double >(depths[static_cast< size_t >(y) * MapSize + x]) - expected));
				}
			}

			EXPECT_LT(worst, 1e-4);
		}

		m_geometry.vertices = m_vertices.get();
	}
}

namespace Ovl::Tessaline::Generator
{
	namespace
	{
		using Matrix4d = std::array< double, 16 >;

		/* The inverse of a column-major 4 × 4 matrix (Gauss-Jordan with partial pivoting). */
		Matrix4d
		inverse (const std::array< float, 16 > & matrix)
		{
			// Each row holds the matrix on the left and the identity on the right. The row
			// operations that turn the left half into the identity turn the right half into the
			// inverse. The matrix must be invertible, otherwise a pivot of zero is divided by.
			std::array< std::array< double, 8 >, 4 > rows{};

			for ( size_t row = 0; row < 4; ++row )
			{
				for ( size_t column = 0; column < 4; ++column )
				{
					rows[row][column] = matrix[column * 4 + row];
				}

				rows[row][4 + row] = 1.0;
			}

			for ( size_t pivot = 0; pivot < 4; ++pivot )
			{
				size_t best = pivot;

				for ( size_t row = pivot + 1; row < 4; ++row )
				{
					best = std::abs(rows[row][pivot]) > std::abs(rows[best][pivot]) ? row : best;
				}

				std::swap(rows[pivot], rows[best]);
				// The pivot is copied first: the loop below divides the pivot itself too, and the
				// values after it still need the old number.
				const double scale = rows[pivot][pivot];

				for ( auto & value : rows[pivot] )
				{
					value /= scale;
				}

				for ( size_t row = 0; row < 4; ++row )
				{
					// The factor is a copy for the same reason, as the loop sets this very element
					// to zero. A factor of zero leaves the pivot row as it is.
					const double factor = row == pivot ? 0.0 : rows[row][pivot];

					for ( size_t column = 0; column < 8; ++column )
					{
						rows[row][column] -= factor * rows[pivot][column];
					}
				}
			}

			Matrix4d result{};

			for ( size_t row = 0; row < 4; ++row )
			{
				for ( size_t column = 0; column < 4; ++column )
				{
					result[column * 4 + row] = rows[row][4 + column];
				}
			}

			return result;
		}

		// Matrix times column vector, with the column-major indexing that inverse uses for its
		// result. The result is not divided by w, which is left to the caller.
		std::array< double, 4 >
		transform (const Matrix4d & matrix, const std::array< double, 4 > & vector)
		{
			std::array< double, 4 > result{};

			for ( size_t row = 0; row < 4; ++row )
			{
				for ( size_t column = 0; column < 4; ++column )
				{
					result[row] += matrix[column * 4 + row] * vector[column];
				}
			}

			return result;
		}
	}

	/* The light sits off the centre of the box that surrounds it, so every face sees its own distances: a face drawn with
	 * another face's view shows. Each texel holds, over the far distance, the distance from the light to the box along
	 * the ray through the texel centre, which the test traces from the face's view and projection matrices. */
	TEST_F(ShadowCastingTest, ACubeMapStoresTheDistanceToTheCasterOverTheFarDistanceOnEveryFace)
	{
		// Seen straight along the axes, the box is 1.5 and 2.5 away on x, 2.25 and 1.75 on y, and
		// 1.25 and 2.75 on z: six different distances.
		const Base::Math::Vector< 3, float > light{0.5F, -0.25F, 0.75F};
		m_cube->updateVideoDeviceProperties(90.0F, FarDistance, false);
		m_cube->updateDeviceFromCoordinates(Base::Math::CartesianFrame< float >{light}, {0.0F, 0.0F, 0.0F});
		auto & view = m_cube->typedViewMatrices();
		// The position is set first, then published as state 0, then written to video memory. The
		// expected values below are traced from renderState(0), the same state, so the test and
		// the shader work from the same matrices.
		view.publishStateForRendering(0);
		ASSERT_TRUE(view.updateVideoMemory(0, 0));
		ASSERT_NE(view.descriptorSet(), nullptr);

		ShadowCasting generator{"ShadowCasting", m_cube, this->makeInstance(), 0};
		ASSERT_TRUE(generator.generateShaderProgram(this->renderer(), "460", "core"));
		const auto & program = *generator.shaderProgram();

		/* The model matrix (identity), the frame index and, when the faces are drawn one pass each, the face. */
		struct
		{
			std::array< float, 16 > modelMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
			float frameIndex{0.0F};
			uint32_t faceIndex{0};
		} constants;

		const uint32_t passes = m_cube->layerPassCount();
		const bool facePasses = m_device->multiviewLosesClippedPrimitives();
		ASSERT_EQ(passes, facePasses ? 6U : 1U);
		ASSERT_EQ(m_cube->drawsFacesOneByOne(), facePasses);
		// With one pass per face the face index follows the frame index at offset 68, so 72 bytes
		// are pushed. With multiview the block ends after the frame index and only 68 bytes may be
		// sent, though the struct here is larger.
		const uint32_t constantBytes = facePasses ? program.cascadeIndexPushConstantOffset() + 4 : 68;
		ASSERT_EQ(program.cascadeIndexPushConstantOffset(), facePasses ? 68U : 0U);

		const Tests::TargetPainter painter{this->renderer()};
		const Vulkan::CommandBuffer commandBuffer{painter.pool()};
		ASSERT_TRUE(commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));
		const auto clears = Tests::TargetPainter::clearValues({});

		for ( uint32_t pass = 0; pass < passes; ++pass )
		{
			// With multiview the single pass covers all six layers; otherwise each pass has the
			// framebuffer of its own face, and the pushed face index selects the matching view
			// matrix.
			const auto * framebuffer = m_cube->layerFramebuffer(pass);
			ASSERT_NE(framebuffer, nullptr);
			constants.faceIndex = pass;

			commandBuffer.beginRenderPass(*framebuffer, m_cube->renderArea(), std::span{clears}.subspan(1));
			commandBuffer.bind(*program.graphicsPipeline());
			m_cube->setViewport(commandBuffer);
			commandBuffer.bind(*view.descriptorSet(), *program.pipelineLayout(), VK_PIPELINE_BIND_POINT_GRAPHICS, program.setIndexes().set(SetType::PerView));
			this->push(commandBuffer, program, VK_SHADER_STAGE_VERTEX_BIT, &constants, constantBytes);
			commandBuffer.bind(*m_vertices, 0);
			commandBuffer.draw(36, 1, 0, 0);
			commandBuffer.endRenderPass();
		}

		ASSERT_TRUE(commandBuffer.end());

		{
			Vulkan::Sync::Fence fence{m_device};
			ASSERT_TRUE(fence.createOnHardware());
			Vulkan::SynchInfo synchInfo;
			synchInfo.fence = fence.handle();
			ASSERT_TRUE(this->renderer().graphicsQueue()->submit(commandBuffer.handle(), synchInfo));
			ASSERT_TRUE(fence.wait(Tests::GPUWaitLimit));
		}

		const auto & block = view.renderState(0).bufferObject;
		// The six faces share one projection, so it is inverted once; only the view matrix changes
		// with the face.
		const auto unproject = inverse(block.view.projectionMatrix);
		std::array< double, 6 > centreDepths{};

		for ( uint32_t face = 0; face < 6; ++face )
		{
			SCOPED_TRACE(::testing::Message() << "face " << face);

			const auto depths = painter.readDepthLayer(*m_cube->image(), VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, face);
			ASSERT_EQ(depths.size(), static_cast< size_t >(MapSize) * MapSize);

			/* World = view⁻¹ × view space: the rotation's transpose applied to a view-space direction. */
			const auto toWorld = inverse(block.faceViewMatrices[face]);
			double worst = 0.0;

			for ( uint32_t y = 0; y < MapSize; ++y )
			{
				for ( uint32_t x = 0; x < MapSize; ++x )
				{
					const double u = (static_cast< double >(x) + 0.5) / MapSize * 2.0 - 1.0;
					const double v = (static_cast< double >(y) + 0.5) / MapSize * 2.0 - 1.0;
					// Any depth would do, since it only picks a point on the ray through the texel
					// centre. The division by w must come before the inverse view matrix is
					// applied.
					auto point = transform(unproject, {u, v, 0.5, 1.0});
					const auto world = transform(toWorld, {point[0] / point[3], point[1] / point[3], point[2] / point[3], 1.0});

					/* The ray from the light leaves the box through the nearest of the planes it heads for. */
					const std::array< double, 3 > direction{world[0] - light[0], world[1] - light[1], world[2] - light[2]};
					double exit = std::numeric_limits< double >::max();

					for ( size_t axis = 0; axis < 3; ++axis )
					{
						// A ray parallel to a pair of planes never meets them, and its zero
						// component would divide by zero.
						if ( direction[axis] != 0.0 )
						{
							// With the light at x = 0.5, the direction (1, 0, 0) gives (2 - 0.5) /
							// 1 = 1.5 and (-1, 0, 0) gives (-2 - 0.5) / -1 = 2.5. The result
							// counts lengths of the direction, which is not normalized, so the
							// next step multiplies by that length.
							exit = std::min(exit, ((direction[axis] > 0.0 ? BoxHalfSize : -BoxHalfSize) - light[axis]) / direction[axis]);
						}
					}

					const double distance = exit * std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
					const double expected = distance / FarDistance;

					worst = std::max(worst, std::abs(static_cast< double >(depths[static_cast< size_t >(y) * MapSize + x]) - expected));

					// The map's side is even, so no texel lies exactly in the middle; this one is
					// centred at 0.03125 on both axes, close enough to look along the axis.
					if ( x == MapSize / 2 && y == MapSize / 2 )
					{
						centreDepths[face] = expected;
					}
				}
			}

			EXPECT_LT(worst, 1e-4);
		}

		/* The light off the centre: each face's distances are its own. */
		for ( uint32_t face = 1; face < 6; ++face )
		{
			// The axis distances differ by at least 0.25, which is 0.025 over the far distance of
			// 10. The limit of 0.01 would fail if the light were moved to where two faces see the
			// box equally far away.
			EXPECT_GT(std::abs(centreDepths[face] - centreDepths[0]), 0.01) << "face " << face;
		}
	}
}
