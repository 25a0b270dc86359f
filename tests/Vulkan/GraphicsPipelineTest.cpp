/*
 * Checks how GraphicsPipeline turns configure calls into Vulkan create-info structures, what
 * finalize() refuses, which states enter the bytes of getKey(), and what a created pipeline draws.
 * The state, finalize and key tests pass a null device and read the result back through accessors,
 * so they need no GPU. Without a device finalize() fails even for a complete setup, so those tests
 * tell the checks apart by the messages held in a TraceCapture, which has to exist before the call
 * it watches. The offscreen tests build real pipelines through their fixture, render into a small
 * target and compare pixels, and also cover recreation while the queue is busy.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "Graphics/RasterizationOptions.hpp"
#include "Graphics/VertexBufferFormat.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/IndexBufferObject.hpp"
#include "Vulkan/Instance.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/RenderPass.hpp"
#include "Vulkan/ShaderModule.hpp"
#include "Vulkan/Sync/BufferMemoryBarrier.hpp"
#include "Vulkan/Sync/Event.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/VertexBufferObject.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;
using Ovl::Graphics::BlendingMode;
using Ovl::Graphics::RenderPassType;
using Color = Ovl::Base::PixelFactory::Color< float >;

namespace
{
	/* Handles only used as values: these pipelines never reach a device. */
	const auto FakeModule = reinterpret_cast< VkShaderModule >(uintptr_t{0x1000});
	// Stands for the render pass in the key tests, where a second value, 0x2001, shows that the
	// handle itself takes part in the key.
	const auto FakeRenderPassHandle = reinterpret_cast< VkRenderPass >(uintptr_t{0x2000});

	// The result holds the specialization as a bare pointer, so the caller's data must stay alive
	// until configureShaderStage() has taken its copy. The entry point name is a literal and has
	// no such limit.
	VkPipelineShaderStageCreateInfo
	stage (VkShaderStageFlagBits bit, const VkSpecializationInfo * specialization = nullptr)
	{
		// Value-initialisation zeroes pNext and flags, which are not set below; left
		// indeterminate, they could make equal stages look different.
		VkPipelineShaderStageCreateInfo info{};
		info.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
		info.stage = bit;
		info.module = FakeModule;
		info.pName = "main";
		info.pSpecializationInfo = specialization;

		return info;
	}

	/** Every state a classic pipeline needs, configured the usual way. */
	void
	configureComplete (GraphicsPipeline & pipeline, uint32_t width = 64, uint32_t height = 64)
	{
		// Return values are dropped here, so a refused call would show up later as a missing
		// state. Tessellation and dynamic states are left unset on purpose: the tests that need
		// them add them afterwards, and one relies on the tessellation state being absent.
		pipeline.configureShaderStage(stage(VK_SHADER_STAGE_VERTEX_BIT));
		pipeline.configureShaderStage(stage(VK_SHADER_STAGE_FRAGMENT_BIT));
		pipeline.configureEmptyVertexInputState();
		pipeline.configureInputAssemblyState(VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, false);
		pipeline.configureViewportState(width, height);
		pipeline.configureRasterizationState(RenderPassType::SimplePass, nullptr);
		pipeline.configureMultisampleState(1);
		pipeline.configureDepthStencilState(RenderPassType::SimplePass, Ovl::Tests::FakeRenderableInstance{});
		pipeline.configureColorBlendState(RenderPassType::SimplePass, nullptr, Color{0.0F, 0.0F, 0.0F, 1.0F});
	}

	// Builds one subpass with references 0 to count - 1 on a render pass that has no device and is
	// never created. That is enough for the finalize tests, which depend on the number of colour
	// references in the first subpass.
	std::shared_ptr< RenderPass >
	renderPassWithColorAttachments (uint32_t count)
	{
		auto renderPass = std::make_shared< RenderPass >(nullptr);
		RenderSubPass subPass;

		for ( uint32_t index = 0; index < count; ++index )
		{
			subPass.addColorAttachment(index, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
		}

		renderPass->addSubPass(subPass);

		return renderPass;
	}
}

// Each row pairs a pass type and optional settings with the expected Vulkan state. For depth bias
// the rows fix an order of precedence: options that enable it win, otherwise a light pass gets a
// slope factor of -1, otherwise there is no bias.
TEST(GraphicsPipelineStateTest, RasterizationFollowsTheOptionsAndThePassType)
{
	using Ovl::Graphics::CullingMode;
	using Ovl::Graphics::PolygonMode;

	struct Case
	{
		const char * label;
		RenderPassType pass;
		// An empty optional becomes a null options pointer in the call, which is a different case
		// from options that hold Invalid modes, even though both end with fill and back-face
		// culling.
		std::optional< Ovl::Graphics::RasterizationOptions > options;
		bool invertFrontFace;
		VkPolygonMode polygonMode;
		VkCullModeFlags cullMode;
		VkFrontFace frontFace;
		VkBool32 depthBias;
		float slopeFactor;
	};

	// The three numbers differ so that a swap shows: 2.5 must come out as the slope factor, 1.5 as
	// the constant factor and 0.25 as the clamp.
	Ovl::Graphics::RasterizationOptions biased{PolygonMode::Line, CullingMode::Both, true, 2.5F, 1.5F, 0.25F, true};

	// Inversion flips whatever front face was chosen instead of forcing one. Without options the
	// face goes from counter-clockwise to clockwise, while the biased options start clockwise and
	// end counter-clockwise, as the last row shows.
	const std::vector< Case > cases{
		{"no options, simple pass", RenderPassType::SimplePass, std::nullopt, false, VK_POLYGON_MODE_FILL, VK_CULL_MODE_BACK_BIT, VK_FRONT_FACE_COUNTER_CLOCKWISE, VK_FALSE, 0.0F},
		{"no options, light pass gets a slope bias", RenderPassType::PointLightPass, std::nullopt, false, VK_POLYGON_MODE_FILL, VK_CULL_MODE_BACK_BIT, VK_FRONT_FACE_COUNTER_CLOCKWISE, VK_TRUE, -1.0F},
		{"last light pass", RenderPassType::LineLightPass, std::nullopt, false, VK_POLYGON_MODE_FILL, VK_CULL_MODE_BACK_BIT, VK_FRONT_FACE_COUNTER_CLOCKWISE, VK_TRUE, -1.0F},
		{"None is not a light pass", RenderPassType::None, std::nullopt, false, VK_POLYGON_MODE_FILL, VK_CULL_MODE_BACK_BIT, VK_FRONT_FACE_COUNTER_CLOCKWISE, VK_FALSE, 0.0F},
		{"invalid modes fall back", RenderPassType::AmbientPass, Ovl::Graphics::RasterizationOptions{PolygonMode::Invalid, CullingMode::Invalid}, false, VK_POLYGON_MODE_FILL, VK_CULL_MODE_BACK_BIT, VK_FRONT_FACE_COUNTER_CLOCKWISE, VK_FALSE, 0.0F},
		{"point, no culling", RenderPassType::SimplePass, Ovl::Graphics::RasterizationOptions{PolygonMode::Point, CullingMode::None}, false, VK_POLYGON_MODE_POINT, VK_CULL_MODE_NONE, VK_FRONT_FACE_COUNTER_CLOCKWISE, VK_FALSE, 0.0F},
		{"fill rectangle, front culling, inverted", RenderPassType::SimplePass, Ovl::Graphics::RasterizationOptions{PolygonMode::FillRectangle, CullingMode::Front}, true, VK_POLYGON_MODE_FILL_RECTANGLE_NV, VK_CULL_MODE_FRONT_BIT, VK_FRONT_FACE_CLOCKWISE, VK_FALSE, 0.0F},
		{"options' bias wins in a light pass", RenderPassType::SpotLightPass, biased, false, VK_POLYGON_MODE_LINE, VK_CULL_MODE_FRONT_AND_BACK, VK_FRONT_FACE_CLOCKWISE, VK_TRUE, 2.5F},
		{"clockwise inverted", RenderPassType::SimplePass, biased, true, VK_POLYGON_MODE_LINE, VK_CULL_MODE_FRONT_AND_BACK, VK_FRONT_FACE_COUNTER_CLOCKWISE, VK_TRUE, 2.5F},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.label);

		GraphicsPipeline pipeline{nullptr, "raster"};
		// Dereferencing the optional and taking the address gives a pointer to the value inside
		// the row, valid for the whole loop since the table outlives it.
		ASSERT_TRUE(pipeline.configureRasterizationState(testCase.pass, testCase.options ? &*testCase.options : nullptr, 0, testCase.invertFrontFace));

		const auto & state = pipeline.rasterizationState();
		// The create info must point at the pipeline's own structure and not at a temporary,
		// because Vulkan follows this pointer when the pipeline is created.
		EXPECT_EQ(pipeline.createInfo().pRasterizationState, &state);
		EXPECT_EQ(state.polygonMode, testCase.polygonMode);
		EXPECT_EQ(state.cullMode, testCase.cullMode);
		EXPECT_EQ(state.frontFace, testCase.frontFace);
		EXPECT_EQ(state.depthBiasEnable, testCase.depthBias);
		EXPECT_EQ(state.depthBiasSlopeFactor, testCase.slopeFactor);
		EXPECT_EQ(state.lineWidth, 1.0F);
		EXPECT_EQ(state.depthClampEnable, VK_FALSE);

		// Constant factor and clamp are compared when the options supply them. For the default
		// light-pass bias the test fixes the slope factor and leaves these two open.
		if ( testCase.options && testCase.options->depthBiasEnabled )
		{
			EXPECT_EQ(state.depthBiasConstantFactor, 1.5F);
			EXPECT_EQ(state.depthBiasClamp, 0.25F);
		}
	}
}

// In scene passes each instance flag switches off its own half of the depth state, and the two
// combine freely. In light passes the flags are ignored.
TEST(GraphicsPipelineStateTest, DepthStencilFollowsThePassAndTheInstanceFlags)
{
	struct Case
	{
		RenderPassType pass;
		uint32_t flags;
		VkBool32 test;
		VkBool32 write;
	};

	constexpr uint32_t NoTest{Ovl::Graphics::RenderableInstance::Abstract::DisableDepthTest};
	constexpr uint32_t NoWrite{Ovl::Graphics::RenderableInstance::Abstract::DisableDepthWrite};

	const std::array< Case, 6 > cases{{
		{RenderPassType::SimplePass, 0, VK_TRUE, VK_TRUE},
		{RenderPassType::AmbientPass, NoTest, VK_FALSE, VK_TRUE},
		{RenderPassType::AmbientPass, NoWrite, VK_TRUE, VK_FALSE},
		{RenderPassType::SimplePass, NoTest | NoWrite, VK_FALSE, VK_FALSE},
		/* Light passes test depth and never write it, whatever the instance says. */
		{RenderPassType::DirectionalLightPass, NoTest, VK_TRUE, VK_FALSE},
		{RenderPassType::SpotLightPassFull, 0, VK_TRUE, VK_FALSE},
	}};

	for ( const auto & testCase : cases )
	{
		// Packs both inputs into one readable number for the failure output: the pass value sits
		// in the thousands and the flags below it, which stays unambiguous while the flags are
		// under 1000.
		SCOPED_TRACE(static_cast< int >(testCase.pass) * 1000 + static_cast< int >(testCase.flags));

		GraphicsPipeline pipeline{nullptr, "depth"};
		ASSERT_TRUE(pipeline.configureDepthStencilState(testCase.pass, Ovl::Tests::FakeRenderableInstance{testCase.flags}));

		const auto & state = pipeline.depthStencilState();
		EXPECT_EQ(state.depthTestEnable, testCase.test);
		EXPECT_EQ(state.depthWriteEnable, testCase.write);
		// Equal depth has to pass. A light pass that draws a surface again over the depth the
		// scene pass stored would fail a strict less-than test and add no light.
		EXPECT_EQ(state.depthCompareOp, VK_COMPARE_OP_LESS_OR_EQUAL);
		EXPECT_EQ(state.stencilTestEnable, VK_FALSE);
		EXPECT_EQ(state.maxDepthBounds, 1.0F);
	}
}

// The pass type decides first, then the material. A scene pass without blending or grab pass
// overwrites the target, while a light pass blends even for an opaque surface, because its result
// is added to what is already there.
TEST(GraphicsPipelineStateTest, ColorBlendFollowsThePassAndTheMaterial)
{
	struct Case
	{
		const char * label;
		RenderPassType pass;
		// Empty means no material at all, passed on as a null pointer. A tuple whose first value
		// is false is a material that exists but does not blend.
		std::optional< std::tuple< bool, BlendingMode, bool > > material; /* blending enabled, mode, grab pass */
		VkBool32 blend;
		std::array< VkBlendFactor, 4 > factors; /* source colour, destination colour, source alpha, destination alpha */
	};

	const auto material = [] (bool blending, BlendingMode mode, bool grabPass = false) { return std::make_tuple(blending, mode, grabPass); };

	// Multiply shows how the pass changes the maths. With source 0.5, source alpha 0.5 and
	// destination 0.25, the ambient row gives 0.5 * 0 + 0.25 * 0.5 = 0.125, a true product. The
	// point-light row gives 0.5 * 0.5 + 0.25 * 1 = 0.5, so light is added, and its alpha factors
	// of zero and one keep the destination alpha as it was.
	const std::vector< Case > cases{
		{"no material, scene pass", RenderPassType::SimplePass, std::nullopt, VK_FALSE, {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO}},
		{"opaque material, scene pass", RenderPassType::AmbientPass, material(false, BlendingMode::Multiply), VK_FALSE, {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO}},
		{"multiply, ambient pass", RenderPassType::AmbientPass, material(true, BlendingMode::Multiply), VK_TRUE, {VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_SRC_COLOR, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_DST_ALPHA}},
		{"add, simple pass", RenderPassType::SimplePass, material(true, BlendingMode::Add), VK_TRUE, {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO}},
		{"normal, simple pass", RenderPassType::SimplePass, material(true, BlendingMode::Normal), VK_TRUE, {VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO}},
		{"grab pass without blending is not opaque", RenderPassType::SimplePass, material(false, BlendingMode::None, true), VK_TRUE, {VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO}},
		{"opaque, light pass adds", RenderPassType::DirectionalLightPassCSM, std::nullopt, VK_TRUE, {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO}},
		{"multiply, point-light pass", RenderPassType::PointLightPass, material(true, BlendingMode::Multiply), VK_TRUE, {VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE}},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.label);

		// Declared outside the condition so that the material is still alive when its address goes
		// to the configure call below.
		std::optional< Ovl::Tests::FakeMaterial > fake;

		if ( testCase.material )
		{
			fake.emplace(std::get< 0 >(*testCase.material), std::get< 1 >(*testCase.material), std::get< 2 >(*testCase.material));
		}

		GraphicsPipeline pipeline{nullptr, "blend"};
		ASSERT_TRUE(pipeline.configureColorBlendState(testCase.pass, fake ? &*fake : nullptr, Color{0.25F, 0.5F, 0.75F, 1.0F}));

		// An assertion and not an expectation, since the next line indexes the first element and
		// would read out of bounds on an empty list.
		ASSERT_EQ(pipeline.colorBlendAttachments().size(), 1U);
		const auto & attachment = pipeline.colorBlendAttachments()[0];
		EXPECT_EQ(attachment.blendEnable, testCase.blend);
		EXPECT_EQ(attachment.srcColorBlendFactor, testCase.factors[0]);
		EXPECT_EQ(attachment.dstColorBlendFactor, testCase.factors[1]);
		EXPECT_EQ(attachment.srcAlphaBlendFactor, testCase.factors[2]);
		EXPECT_EQ(attachment.dstAlphaBlendFactor, testCase.factors[3]);
		EXPECT_EQ(attachment.colorBlendOp, VK_BLEND_OP_ADD);
		// All four write bits, red, green, blue and alpha, must be set; a cleared bit would leave
		// that channel untouched whatever the blend factors say.
		EXPECT_EQ(attachment.colorWriteMask, 0xFU);

		const auto & state = pipeline.colorBlendState();
		EXPECT_EQ(state.attachmentCount, 1U);
		// The state keeps a raw pointer into the vector, so it has to be refreshed whenever the
		// vector may have moved its storage.
		EXPECT_EQ(state.pAttachments, pipeline.colorBlendAttachments().data());
		EXPECT_EQ(state.logicOpEnable, VK_FALSE);
		// The green constant. The four channels of the colour all differ, so a value taken from
		// the wrong channel cannot pass.
		EXPECT_EQ(state.blendConstants[1], 0.5F);
	}
}

// Attachment states that are already present take precedence over the ones the pass type would
// imply; the later call still replaces the blend constants.
TEST(GraphicsPipelineStateTest, ConfiguredAttachmentStatesSurviveABlendStateRewrite)
{
	GraphicsPipeline pipeline{nullptr, "blend"};
	ASSERT_TRUE(pipeline.configureColorBlendStateForAlphaBlending(true));
	ASSERT_TRUE(pipeline.configureColorBlendState(RenderPassType::SimplePass, nullptr, Color{0.1F, 0.2F, 0.3F, 0.4F}, 0));

	ASSERT_EQ(pipeline.colorBlendAttachments().size(), 1U);
	// This is the telling check. An opaque simple pass on a fresh pipeline would give VK_FALSE
	// here, whereas the source factor ONE below occurs in that default too.
	EXPECT_EQ(pipeline.colorBlendAttachments()[0].blendEnable, VK_TRUE);
	EXPECT_EQ(pipeline.colorBlendAttachments()[0].srcColorBlendFactor, VK_BLEND_FACTOR_ONE);
	EXPECT_EQ(pipeline.colorBlendState().blendConstants[3], 0.4F);
}

// A refusal has three visible effects: the call returns false, the matching create-info pointer
// stays null, and one message is logged. The exact count of 1 also catches a check that reports
// twice.
TEST(GraphicsPipelineStateTest, RefusedConfigurationsChangeNothing)
{
	Ovl::Tests::TraceCapture capture;
	GraphicsPipeline pipeline{nullptr, "refusals"};
	Ovl::Graphics::VertexBufferFormat empty;

	// One empty format is refused for two separate reasons: vertex input finds no binding or
	// attribute, and input assembly finds no first binding to take a topology from.
	EXPECT_FALSE(pipeline.configureVertexInputState(empty));
	EXPECT_FALSE(pipeline.configureInputAssemblyState(empty));
	EXPECT_FALSE(pipeline.configureTessellationState(0));
	EXPECT_FALSE(pipeline.configureViewportState(0, 10));
	EXPECT_FALSE(pipeline.configureMultisampleState(0));

	Ovl::Tests::FakeRenderTarget target{"Shadow"};
	// The overload that takes a render target reads the sample count from it and has its own
	// message, which names the target, so it is checked apart from the plain number.
	target.setSampleCount(0);
	EXPECT_FALSE(pipeline.configureMultisampleState(target));

	// A pointer filled in before the validity check would make a refused state look configured to
	// whoever reads the create info.
	const auto & info = pipeline.createInfo();
	EXPECT_EQ(info.pVertexInputState, nullptr);
	EXPECT_EQ(info.pInputAssemblyState, nullptr);
	EXPECT_EQ(info.pTessellationState, nullptr);
	EXPECT_EQ(info.pViewportState, nullptr);
	EXPECT_EQ(info.pMultisampleState, nullptr);

	const auto tag = GraphicsPipeline::TracerTag;
	EXPECT_EQ(capture.count(Severity::Error, tag, "There is no binding or vertex attribute !"), 1U);
	EXPECT_EQ(capture.count(Severity::Error, tag, "The first binding is a null pointer !"), 1U);
	EXPECT_EQ(capture.count(Severity::Error, tag, "There is no patch control points for the tesselation state !"), 1U);
	EXPECT_EQ(capture.count(Severity::Error, tag, "Invalid view dimensions !"), 1U);
	// Refused sample counts are logged as warnings while the refusals above are errors, although
	// all of these calls return false.
	EXPECT_EQ(capture.count(Severity::Warning, tag, "Invalid sample count requested !"), 1U);
	EXPECT_EQ(capture.count(Severity::Warning, tag, "No samples is requested from the render target '" + target.id() + "' !"), 1U);

	/* An empty dynamic list keeps the configured one. */
	ASSERT_TRUE(pipeline.configureDynamicStates({VK_DYNAMIC_STATE_VIEWPORT}));
	EXPECT_FALSE(pipeline.configureDynamicStates({}));
	EXPECT_TRUE(pipeline.hasDynamicState(VK_DYNAMIC_STATE_VIEWPORT));
	EXPECT_EQ(pipeline.createInfo().pDynamicState->dynamicStateCount, 1U);
}

TEST(GraphicsPipelineStateTest, InputAssemblyComesFromTheFirstBindingOfTheFormat)
{
	using Ovl::Graphics::Topology;
	using Ovl::Graphics::VertexBufferBinding;

	struct Case
	{
		uint32_t bindingIndex;
		Topology topology;
		uint32_t flags;
		bool accepted;
	};

	// The last row has a usable topology but declares it on binding 1, so there is no binding 0 to
	// read and the format is refused. CustomData and Invalid are refused because they name no
	// primitive type to assemble.
	const std::array< Case, 5 > cases{{
		{0, Topology::TriangleStrip, VertexBufferBinding::PrimitiveRestart, true},
		{0, Topology::PatchList, 0, true},
		{0, Topology::CustomData, 0, false},
		{0, Topology::Invalid, 0, false},
		{1, Topology::TriangleList, 0, false},
	}};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(static_cast< int >(testCase.topology));

		Ovl::Graphics::VertexBufferFormat format;
		format.declareBinding(VertexBufferBinding{testCase.flags, testCase.bindingIndex, 3, testCase.topology});

		GraphicsPipeline pipeline{nullptr, "assembly"};
		EXPECT_EQ(pipeline.configureInputAssemblyState(format), testCase.accepted);
		EXPECT_EQ(pipeline.createInfo().pInputAssemblyState != nullptr, testCase.accepted);

		if ( testCase.accepted )
		{
			// The cast works because the accepted enumerators share their numeric values with
			// VkPrimitiveTopology. Renumbering Topology would break this test and the conversion
			// it stands for.
			EXPECT_EQ(pipeline.inputAssemblyState().topology, static_cast< VkPrimitiveTopology >(testCase.topology));
			// PrimitiveRestart is the one flag used in the table, so any non-zero value means
			// restart is expected.
			EXPECT_EQ(pipeline.inputAssemblyState().primitiveRestartEnable, testCase.flags != 0 ? VK_TRUE : VK_FALSE);
		}
	}
}

// A second call must replace the first entry in place. Appending instead would leave two
// viewports, with the old 640x480 one still in front.
TEST(GraphicsPipelineStateTest, ViewportStateRewritesOnlyTheFirstViewport)
{
	GraphicsPipeline pipeline{nullptr, "viewport"};
	ASSERT_TRUE(pipeline.configureViewportState(640, 480));
	ASSERT_TRUE(pipeline.configureViewportState(320, 200));

	ASSERT_EQ(pipeline.viewports().size(), 1U);
	EXPECT_EQ(pipeline.viewports()[0].width, 320.0F);
	EXPECT_EQ(pipeline.viewports()[0].height, 200.0F);
	EXPECT_EQ(pipeline.viewports()[0].maxDepth, 1.0F);
	// The same call sets the scissor too; if it kept the old extent, the visible area would no
	// longer match the viewport after a resize.
	ASSERT_EQ(pipeline.scissors().size(), 1U);
	EXPECT_EQ(pipeline.scissors()[0].extent.width, 320U);
	EXPECT_EQ(pipeline.createInfo().pViewportState->viewportCount, 1U);
}

// The create info is full of raw pointers, so the pipeline has to copy deeply. Both blocks let
// their source die before anything is read back.
TEST(GraphicsPipelineStateTest, ConfiguredCopiesOutliveTheirSource)
{
	GraphicsPipeline pipeline{nullptr, "stages"};

	{
		// Held on the heap so that leaving the block really frees the bindings and attributes; a
		// pipeline that kept pointers into the format would then read freed memory.
		auto format = std::make_unique< Ovl::Graphics::VertexBufferFormat >();
		format->setBinding(0, 24, VK_VERTEX_INPUT_RATE_VERTEX);
		format->setInputAttribute(0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0);
		// Offset 12 follows the three 4-byte floats of the first attribute, and the two attributes
		// together fill the stride of 24.
		format->setInputAttribute(1, 0, VK_FORMAT_R32G32B32_SFLOAT, 12);
		ASSERT_TRUE(pipeline.configureVertexInputState(*format));
	}

	const auto * vertexInput = pipeline.createInfo().pVertexInputState;
	ASSERT_NE(vertexInput, nullptr);
	ASSERT_EQ(vertexInput->vertexAttributeDescriptionCount, 2U);
	EXPECT_EQ(vertexInput->pVertexAttributeDescriptions[1].offset, 12U);
	EXPECT_EQ(vertexInput->pVertexBindingDescriptions[0].stride, 24U);
	// Building the key walks the copied vertex input, which makes it a second reader of the arrays
	// after their source is gone.
	EXPECT_FALSE(pipeline.getKey(FakeRenderPassHandle).empty());

	{
		// Long enough that the usual small-string storage cannot hold it, so the characters sit in
		// a heap block that is released with the string.
		std::string entry{"mainWithAVeryLongNameThatDoesNotFitInline"};
		std::array< uint32_t, 2 > values{7, 9};
		// Each entry is constant id, offset, size: constant 0 takes bytes 0 to 3, holding 7, and
		// constant 1 takes bytes 4 to 7, holding 9.
		std::array< VkSpecializationMapEntry, 2 > entries{{{0, 0, 4}, {1, 4, 4}}};
		// A full copy has to follow four pointers: the name, this structure, its map entries and
		// its data. Copying only the outer structure would leave the inner two pointing at these
		// locals.
		const VkSpecializationInfo specialization{2, entries.data(), sizeof(values), values.data()};

		auto info = stage(VK_SHADER_STAGE_FRAGMENT_BIT, &specialization);
		info.pName = entry.c_str();
		ASSERT_TRUE(pipeline.configureShaderStage(info));

		/* The source is overwritten before it goes away. */
		entry.assign(entry.size(), 'x');
		// Stack memory often keeps its old bytes after a scope ends, so without this a shallow
		// copy could still read 7 and 9 and pass.
		values = {0, 0};
	}

	ASSERT_EQ(pipeline.createInfo().stageCount, 1U);
	const auto & copy = pipeline.stages()[0];
	EXPECT_STREQ(copy.pName, "mainWithAVeryLongNameThatDoesNotFitInline");
	ASSERT_NE(copy.pSpecializationInfo, nullptr);
	ASSERT_EQ(copy.pSpecializationInfo->dataSize, 8U);
	uint32_t second = 0;
	// The data is an untyped byte block, so the second constant is copied out from byte 4 instead
	// of being read through a cast pointer.
	std::memcpy(&second, static_cast< const std::byte * >(copy.pSpecializationInfo->pData) + 4, 4);
	EXPECT_EQ(second, 9U);
	EXPECT_EQ(copy.pSpecializationInfo->pMapEntries[1].constantID, 1U);

	// Four more stages join the one above and make five, the most the pipeline holds. Repeating
	// the vertex stage is accepted, since no duplicate check applies here.
	for ( int index = 1; index < 5; ++index )
	{
		pipeline.configureShaderStage(stage(VK_SHADER_STAGE_VERTEX_BIT));
	}

	// The sixth stage must throw before anything is stored, so the count is still 5 afterwards.
	EXPECT_THROW(pipeline.configureShaderStage(stage(VK_SHADER_STAGE_VERTEX_BIT)), std::length_error);
	EXPECT_EQ(pipeline.createInfo().stageCount, 5U);
}

TEST(GraphicsPipelineFinalizeTest, TheFirstMissingStateIsReported)
{
	/* Each case builds a complete pipeline but for one state. */
	const auto tag = GraphicsPipeline::TracerTag;

	struct Partial
	{
		// Defaults are true so that a row switches off just the state it names. The blend state
		// has no switch because finalize() supplies one when it is absent.
		bool stages{true}, vertexInput{true}, inputAssembly{true}, viewport{true}, rasterization{true}, multisample{true}, depthStencil{true};
	};

	const std::vector< std::pair< const char *, Partial > > cases{
		{"There is no stage to build the graphics pipeline properly !", Partial{.stages = false}},
		{"There is no vertex input state to build the graphics pipeline properly !", Partial{.vertexInput = false}},
		{"There is no input assembly state to build the graphics pipeline properly !", Partial{.inputAssembly = false}},
		{"There is no viewport state to build the graphics pipeline properly !", Partial{.viewport = false}},
		{"There is no rasterization state to build the graphics pipeline properly !", Partial{.rasterization = false}},
		{"There is no multisample state to build the graphics pipeline properly !", Partial{.multisample = false}},
		{"There is no depth/stencil state to build the graphics pipeline properly !", Partial{.depthStencil = false}},
	};

	const auto renderPass = renderPassWithColorAttachments(1);

	for ( const auto & [message, partial] : cases )
	{
		SCOPED_TRACE(message);

		// Created anew for each case, so messages from earlier cases do not enter the counts.
		Ovl::Tests::TraceCapture capture;
		GraphicsPipeline pipeline{nullptr, "partial"};

		if ( partial.stages )
		{
			pipeline.configureShaderStage(stage(VK_SHADER_STAGE_VERTEX_BIT));
		}

		if ( partial.vertexInput )
		{
			pipeline.configureEmptyVertexInputState();
		}

		if ( partial.inputAssembly )
		{
			pipeline.configureInputAssemblyState(VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, false);
		}

		if ( partial.viewport )
		{
			pipeline.configureViewportState(8, 8);
		}

		if ( partial.rasterization )
		{
			pipeline.configureRasterizationState(RenderPassType::SimplePass, nullptr);
		}

		if ( partial.multisample )
		{
			pipeline.configureMultisampleState(1);
		}

		if ( partial.depthStencil )
		{
			pipeline.configureDepthStencilState(RenderPassType::SimplePass, Ovl::Tests::FakeRenderableInstance{});
		}

		EXPECT_FALSE(pipeline.finalize(renderPass, VK_NULL_HANDLE));
		EXPECT_EQ(capture.count(Severity::Error, tag, message), 1U);
		// finalize() returns false here in any case because there is no device. The absence of
		// this message proves that it stopped at the missing state, before reaching the device.
		EXPECT_EQ(capture.count(Severity::Error, tag, "No device to create this graphics pipeline !"), 0U);
	}

	Ovl::Tests::TraceCapture capture;
	GraphicsPipeline pipeline{nullptr, "no render pass"};
	// Everything else is complete, so the null render pass is the one thing left to complain
	// about.
	configureComplete(pipeline);
	EXPECT_FALSE(pipeline.finalize(nullptr, VK_NULL_HANDLE));
	EXPECT_EQ(capture.count(Severity::Error, tag, "The render pass is a null pointer !"), 1U);
}

TEST(GraphicsPipelineFinalizeTest, DynamicStatesStandInForMissingStates)
{
	const auto tag = GraphicsPipeline::TracerTag;
	const auto renderPass = renderPassWithColorAttachments(1);

	/* A mesh-shading pipeline needs neither vertex input nor input assembly; the checks pass and only the device is missing. */
	{
		Ovl::Tests::TraceCapture capture;
		GraphicsPipeline pipeline{nullptr, "mesh"};
		pipeline.configureShaderStage(stage(VK_SHADER_STAGE_MESH_BIT_EXT));
		pipeline.configureShaderStage(stage(VK_SHADER_STAGE_FRAGMENT_BIT));
		pipeline.configureViewportState(8, 8);
		pipeline.configureRasterizationState(RenderPassType::SimplePass, nullptr);
		pipeline.configureMultisampleState(1);
		pipeline.configureDepthStencilState(RenderPassType::SimplePass, Ovl::Tests::FakeRenderableInstance{});

		EXPECT_FALSE(pipeline.finalize(renderPass, VK_NULL_HANDLE));
		EXPECT_EQ(capture.count(Severity::Error, tag, "No device to create this graphics pipeline !"), 1U);
		// One entry in total means that no state check logged anything, at whatever severity,
		// before the device error.
		EXPECT_EQ(capture.entries().size(), 1U);
	}

	/* Extended dynamic states cover rasterization, multisampling, depth/stencil and the blend state; only with the switch on. */
	for ( const bool extended : {false, true} )
	{
		SCOPED_TRACE(extended);

		Ovl::Tests::TraceCapture capture;
		GraphicsPipeline pipeline{nullptr, "dynamic"};
		pipeline.configureShaderStage(stage(VK_SHADER_STAGE_VERTEX_BIT));
		// One dynamic state for each structure left out: vertex input, input assembly, viewport,
		// rasterization, multisample, depth/stencil and blend. The first three count without the
		// switch, as the run with it off gets past them and stops at rasterization.
		pipeline.configureDynamicStates({VK_DYNAMIC_STATE_VERTEX_INPUT_EXT, VK_DYNAMIC_STATE_PRIMITIVE_TOPOLOGY, VK_DYNAMIC_STATE_VIEWPORT_WITH_COUNT,
			VK_DYNAMIC_STATE_CULL_MODE, VK_DYNAMIC_STATE_RASTERIZATION_SAMPLES_EXT, VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE, VK_DYNAMIC_STATE_BLEND_CONSTANTS});

		EXPECT_FALSE(pipeline.finalize(renderPass, VK_NULL_HANDLE, false, extended));

		if ( extended )
		{
			EXPECT_EQ(capture.count(Severity::Error, tag, "No device to create this graphics pipeline !"), 1U);
			// With the blend state covered dynamically, finalize() leaves the pointer null instead
			// of adding its default.
			EXPECT_EQ(pipeline.createInfo().pColorBlendState, nullptr);
		}
		else
		{
			EXPECT_EQ(capture.count(Severity::Error, tag, "There is no rasterization state to build the graphics pipeline properly !"), 1U);
		}
	}

	/* A tessellating pipeline needs its tessellation state. */
	{
		Ovl::Tests::TraceCapture capture;
		GraphicsPipeline pipeline{nullptr, "tessellation"};
		configureComplete(pipeline);
		// The third argument asks for tessellation, and configureComplete() sets no such state, so
		// this check fails where the same pipeline would otherwise pass.
		EXPECT_FALSE(pipeline.finalize(renderPass, VK_NULL_HANDLE, true));
		EXPECT_EQ(capture.count(Severity::Error, tag, "There is no tesselation state to build the graphics pipeline properly !"), 1U);
	}
}

TEST(GraphicsPipelineFinalizeTest, BlendStatesMatchTheColorAttachmentsOfTheFirstSubpass)
{
	{
		GraphicsPipeline pipeline{nullptr, "three targets"};
		configureComplete(pipeline);
		// The result is ignored because it is false without a device. The attachments are matched
		// before that failure, so they can still be inspected.
		pipeline.finalize(renderPassWithColorAttachments(3), VK_NULL_HANDLE);

		ASSERT_EQ(pipeline.colorBlendAttachments().size(), 3U);
		EXPECT_EQ(pipeline.colorBlendState().attachmentCount, 3U);
		// Growing the vector from one entry to three may move its storage, so a pointer set by the
		// earlier configuration would dangle unless finalize() renews it.
		EXPECT_EQ(pipeline.colorBlendState().pAttachments, pipeline.colorBlendAttachments().data());

		for ( const auto & attachment : pipeline.colorBlendAttachments() )
		{
			EXPECT_EQ(attachment.blendEnable, VK_FALSE);
			EXPECT_EQ(attachment.colorWriteMask, 0xFU);
		}
	}

	/* Without any blend configuration a scene pipeline gets one non-blending attachment, then the copies. */
	{
		GraphicsPipeline bare{nullptr, "bare"};
		bare.configureShaderStage(stage(VK_SHADER_STAGE_VERTEX_BIT));
		bare.configureEmptyVertexInputState();
		bare.configureInputAssemblyState(VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, false);
		bare.configureViewportState(8, 8);
		bare.configureRasterizationState(RenderPassType::SimplePass, nullptr);
		bare.configureMultisampleState(1);
		bare.configureDepthStencilState(RenderPassType::SimplePass, Ovl::Tests::FakeRenderableInstance{});
		bare.finalize(renderPassWithColorAttachments(2), VK_NULL_HANDLE);

		ASSERT_EQ(bare.colorBlendAttachments().size(), 2U);
		EXPECT_EQ(bare.colorBlendAttachments()[1].blendEnable, VK_FALSE);
		EXPECT_EQ(bare.colorBlendState().blendConstants[3], 1.0F);
	}
}

// The key decides whether two pipelines count as the same. A state missing from it would let
// differing pipelines share one key, so each row makes one change and expects a new key.
TEST(GraphicsPipelineKeyTest, EveryNonDynamicStateTellsPipelinesApart)
{
	using Change = void (*) (GraphicsPipeline &);

	struct Case
	{
		const char * label;
		Change change;
	};

	// The lambda runs at once, so the base pipeline is gone before the comparisons and just its
	// key remains.
	const auto baseKey = [] {
		GraphicsPipeline pipeline{nullptr, "base"};
		configureComplete(pipeline);

		return pipeline.getKey(FakeRenderPassHandle);
	}();

	// Changes are kept small to show that single values reach the key, such as a width of 65
	// instead of 64. The culling row flips the front face and leaves the cull mode alone.
	const std::vector< Case > cases{
		{"viewport size", [] (GraphicsPipeline & pipeline) { pipeline.configureViewportState(65, 64); }},
		{"blend constants", [] (GraphicsPipeline & pipeline) { pipeline.configureColorBlendState(RenderPassType::SimplePass, nullptr, Color{0.0F, 0.0F, 0.5F, 1.0F}); }},
		{"stencil operations", [] (GraphicsPipeline & pipeline) {
			// Starting from a copy of the configured state keeps all other fields equal, so a new
			// key can come only from the changed field. The next two rows work the same way.
			auto state = pipeline.depthStencilState();
			state.front.passOp = VK_STENCIL_OP_INCREMENT_AND_CLAMP;
			pipeline.configureDepthStencilState(state);
		}},
		{"stencil reference", [] (GraphicsPipeline & pipeline) {
			auto state = pipeline.depthStencilState();
			state.back.reference = 3;
			pipeline.configureDepthStencilState(state);
		}},
		{"depth bounds", [] (GraphicsPipeline & pipeline) {
			auto state = pipeline.depthStencilState();
			state.maxDepthBounds = 0.5F;
			pipeline.configureDepthStencilState(state);
		}},
		{"an extra stage", [] (GraphicsPipeline & pipeline) { pipeline.configureShaderStage(stage(VK_SHADER_STAGE_GEOMETRY_BIT)); }},
		{"tessellation", [] (GraphicsPipeline & pipeline) { pipeline.configureTessellationState(3); }},
		{"a dynamic state", [] (GraphicsPipeline & pipeline) { pipeline.configureDynamicStates({VK_DYNAMIC_STATE_LINE_WIDTH}); }},
		{"sample count", [] (GraphicsPipeline & pipeline) { pipeline.configureMultisampleState(4); }},
		{"culling", [] (GraphicsPipeline & pipeline) { pipeline.configureRasterizationState(RenderPassType::SimplePass, nullptr, 0, true); }},
		{"depth writes", [] (GraphicsPipeline & pipeline) {
			pipeline.configureDepthStencilState(RenderPassType::SimplePass, Ovl::Tests::FakeRenderableInstance{Ovl::Graphics::RenderableInstance::Abstract::DisableDepthWrite});
		}},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.label);

		GraphicsPipeline pipeline{nullptr, "changed"};
		// Each change starts from a fresh complete pipeline; applied to a shared one, the changes
		// would pile up and a row without effect would go unnoticed.
		configureComplete(pipeline);
		testCase.change(pipeline);

		EXPECT_NE(pipeline.getKey(FakeRenderPassHandle), baseKey);
	}

	/* The same state under another name, and the same state again, share the key; another render pass does not. */
	GraphicsPipeline same{nullptr, "another name"};
	configureComplete(same);
	EXPECT_EQ(same.getKey(FakeRenderPassHandle), baseKey);
	EXPECT_NE(same.getKey(reinterpret_cast< VkRenderPass >(uintptr_t{0x2001})), baseKey);
}

// Values that the command buffer sets at draw time do not belong to the pipeline. If they entered
// the key, each window size would need a pipeline of its own.
TEST(GraphicsPipelineKeyTest, StatesSetDynamicallyDoNotSplitTheKey)
{
	const auto keyOf = [] (uint32_t width, float blue) {
		GraphicsPipeline pipeline{nullptr, "dynamic"};
		configureComplete(pipeline, width, 64);
		pipeline.configureColorBlendState(RenderPassType::SimplePass, nullptr, Color{0.0F, 0.0F, blue, 1.0F});
		// Scissor is listed along with viewport because configureViewportState() derives both from
		// the width; with one of them static, 64 and 1920 would still give two keys.
		pipeline.configureDynamicStates({VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR, VK_DYNAMIC_STATE_BLEND_CONSTANTS});

		return pipeline.getKey(FakeRenderPassHandle);
	};

	EXPECT_EQ(keyOf(64, 0.0F), keyOf(1920, 0.5F));
}

TEST(GraphicsPipelineKeyTest, SpecializationBytesAndStagePresenceAreUnambiguous)
{
	const auto keyWithConstant = [] (uint32_t value) {
		const VkSpecializationMapEntry entry{0, 0, 4};
		// Points at locals and at the parameter, which is fine since the stage is configured, and
		// so copied, before they go out of scope.
		const VkSpecializationInfo specialization{1, &entry, 4, &value};

		GraphicsPipeline pipeline{nullptr, "specialised"};
		configureComplete(pipeline);
		pipeline.configureShaderStage(stage(VK_SHADER_STAGE_GEOMETRY_BIT, &specialization));

		return pipeline.getKey(FakeRenderPassHandle);
	};

	EXPECT_NE(keyWithConstant(0x01), keyWithConstant(0x02));
	// The same byte values in other positions: on a little-endian machine 00 01 00 00 against 01
	// 00 00 00. A key that ignored position would confuse them.
	EXPECT_NE(keyWithConstant(0x0100), keyWithConstant(0x0001));
	// Two pipelines hold their copies at separate addresses, so equal keys show that the bytes are
	// used and not the pointers.
	EXPECT_EQ(keyWithConstant(7), keyWithConstant(7));

	/* A tessellation state of 3 control points against an input assembly of topology 3 with the tessellation absent. */
	GraphicsPipeline withTessellation{nullptr, "a"};
	withTessellation.configureShaderStage(stage(VK_SHADER_STAGE_VERTEX_BIT));
	// Both pipelines add little more than a 3 to a vertex stage, so the key has to record which
	// state is present and not just its value.
	withTessellation.configureTessellationState(3);

	GraphicsPipeline withAssembly{nullptr, "b"};
	withAssembly.configureShaderStage(stage(VK_SHADER_STAGE_VERTEX_BIT));
	withAssembly.configureInputAssemblyState(VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, false);

	EXPECT_NE(withTessellation.getKey(FakeRenderPassHandle), withAssembly.getKey(FakeRenderPassHandle));

	const auto key = withAssembly.getKey(FakeRenderPassHandle);
	// At least 184 bytes; asserted first so that the reads at positions 0 and 8 stay inside the
	// key.
	ASSERT_GE(key.size(), 8U * 23U);
	EXPECT_EQ(static_cast< unsigned char >(key[0]), 22U);
	EXPECT_EQ(key[8], 'V');
}

using OffscreenTriangleTest = Ovl::Tests::Offscreen::TriangleTest;

// The vertex buffer holds a blue triangle in vertices 0 to 2 and a green one in 3 to 5. Each row
// reaches the green one by another route, so a draw that starts at vertex 0 shows blue and fails.
TEST_F(OffscreenTriangleTest, GeometryDrawsReachTheRightVertices)
{
	auto pipeline = this->makePipeline();
	ASSERT_TRUE(pipeline->isCreated());

	/* Indices of the indexed variant: the two triangles again, the green one second. */
	IndexBufferObject indices{m_device, 6};
	ASSERT_TRUE(indices.createOnHardware());
	Buffer staging{m_device, 0, 6 * sizeof(uint32_t), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true};
	ASSERT_TRUE(staging.createOnHardware());
	ASSERT_TRUE(staging.writeData(std::vector< uint32_t >{0, 1, 2, 3, 4, 5}));

	// Copies the indices on the GPU. The barrier then makes the transfer writes visible to index
	// fetching; without it the draw could read the buffer before the copy has landed.
	const auto uploadIndices = [&] (const CommandBuffer & commandBuffer) {
		commandBuffer.copy(staging, indices, 0, 0, staging.bytes());

		commandBuffer.pipelineBarrier(Sync::BufferMemoryBarrier{indices.handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_INDEX_READ_BIT},
			VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_VERTEX_INPUT_BIT);
	};

	Ovl::Tests::FakeGeometry green;
	// A range is first vertex and count. No vertex buffer is set on this geometry, so whoever
	// draws it has to bind the vertices beforehand.
	green.ranges = {{3, 3}};

	Ovl::Tests::FakeGeometry twoParts;
	twoParts.vertices = m_vertices.get();
	twoParts.ranges = {{0, 3}, {3, 3}};

	Ovl::Tests::FakeGeometry indexed;
	indexed.vertices = m_vertices.get();
	indexed.indices = &indices;
	indexed.ranges = {{0, 3}, {3, 3}};

	struct Case
	{
		const char * label;
		// The functions capture local geometries and buffers by reference, so they must be called
		// while those locals are alive, as the loop below does.
		std::function< void (const CommandBuffer &) > draw;
	};

	const std::vector< Case > cases{
		/* A non-indexed sub-geometry starts at its range's first vertex. */
		{"sub-geometry of a vertex buffer", [&] (const CommandBuffer & commandBuffer) {
			commandBuffer.bind(twoParts, 1);
			commandBuffer.draw(twoParts, 1, 1);
		}},
		{"sub-geometry with a first instance", [&] (const CommandBuffer & commandBuffer) {
			commandBuffer.bind(twoParts, 1);
			commandBuffer.drawWithFirstInstance(twoParts, 0, 1, 1);
		}},
		{"indexed sub-geometry", [&] (const CommandBuffer & commandBuffer) {
			// With indices bound, the range counts positions in the index buffer: entries 3 to 5,
			// which hold the vertex numbers 3, 4 and 5.
			commandBuffer.bind(indexed, 1);
			commandBuffer.draw(indexed, 1, 1);
		}},
		/* The whole geometry without a vertex buffer of its own draws its first range (vertices bound by hand). */
		{"first range of a geometry without vertex buffer", [&] (const CommandBuffer & commandBuffer) {
			commandBuffer.bind(*m_vertices, 0);
			commandBuffer.draw(green);
		}},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.label);

		// The index upload goes along with each row, though just the indexed one reads the result.
		this->render(*pipeline, testCase.draw, uploadIndices);
		this->expectTriangleOverClearColor();
	}

	/* The whole two-part geometry draws both triangles: the blue one shows in its corner area. */
	this->render(*pipeline, [&] (const CommandBuffer & commandBuffer) {
		commandBuffer.bind(twoParts);
		commandBuffer.draw(twoParts);
	});
	this->expectPixel(TargetSize / 2, TargetSize / 2, Green);
	// Blue in the corner shows that range 0 was drawn as well; green in the centre alone could
	// come from a draw of range 1.
	this->expectPixel(3, 3, Blue);
}

TEST_F(OffscreenTriangleTest, InstancedDrawsTakeTheInstanceBufferAndTheFirstInstance)
{
	// Positions are in clip space, where the visible range runs from -1 to 1, so an instance
	// offset of 5 moves a triangle completely out of view.
	constexpr auto InstancedVertexSource{R"(#version 450
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inColor;
layout(location = 2) in vec2 inOffset;
layout(location = 0) out vec3 color;
void main ()
{
	color = inColor;
	gl_Position = vec4(inPosition.xy + inOffset, inPosition.z, 1.0);
}
)"};

	std::string log;
	const auto words = Ovl::Tests::compileGLSL(Ovl::Tests::ShaderStage::Vertex, InstancedVertexSource, &log);
	ASSERT_TRUE(words.has_value()) << log;
	auto vertexModule = std::make_shared< ShaderModule >(m_device, VK_SHADER_STAGE_VERTEX_BIT, *words);
	ASSERT_TRUE(vertexModule->createOnHardware());

	// The format is described twice because two states read it: setBinding() and
	// setInputAttribute() feed the vertex input, declareBinding() gives input assembly its
	// topology.
	Ovl::Graphics::VertexBufferFormat format;
	format.setBinding(0, 6 * sizeof(float), VK_VERTEX_INPUT_RATE_VERTEX);
	format.setBinding(1, 2 * sizeof(float), VK_VERTEX_INPUT_RATE_INSTANCE);
	format.setInputAttribute(0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0);
	format.setInputAttribute(1, 0, VK_FORMAT_R32G32B32_SFLOAT, 3 * sizeof(float));
	format.setInputAttribute(2, 1, VK_FORMAT_R32G32_SFLOAT, 0);
	format.declareBinding(Ovl::Graphics::VertexBufferBinding{0, 0, 6, Ovl::Graphics::Topology::TriangleList});
	// CustomData would be refused on binding 0, but the topology is taken from the first binding,
	// so it is allowed on the instance binding.
	format.declareBinding(Ovl::Graphics::VertexBufferBinding{Ovl::Graphics::VertexBufferBinding::PerInstance, 1, 2, Ovl::Graphics::Topology::CustomData});

	auto pipeline = this->makePipeline({vertexModule, m_modules[1]}, format);
	ASSERT_TRUE(pipeline->isCreated());

	/* Instance 0 pushes the triangle off the target, instance 1 leaves it in place. */
	VertexBufferObject instances{m_device, 2, 2, true};
	ASSERT_TRUE(instances.createOnHardware());
	// Two floats for each instance: (5, 5), then (0, 0). Reading the wrong instance leaves just
	// the clear colour, so the mistake is easy to see.
	ASSERT_TRUE(instances.writeData(std::vector< float >{5.0F, 5.0F, 0.0F, 0.0F}));

	Ovl::Tests::FakeGeometry twoParts;
	twoParts.vertices = m_vertices.get();
	twoParts.ranges = {{0, 3}, {3, 3}};

	Ovl::Tests::FakeGeometry green;
	green.ranges = {{3, 3}};

	struct Case
	{
		const char * label;
		std::function< void (const CommandBuffer &) > draw;
	};

	const std::vector< Case > cases{
		{"first instance selects the second offset", [&] (const CommandBuffer & commandBuffer) {
			commandBuffer.bind(twoParts, instances, 1, 0);
			// First instance 1 makes the instance-rate attribute start at the second pair, (0, 0).
			// If it were ignored, instance 0 would push the triangle out of view.
			commandBuffer.drawWithFirstInstance(twoParts, 1, 1, 1);
		}},
		/* Without a vertex buffer of its own the geometry binds only the instances, here at the second offset. */
		{"instance offset on a geometry without vertex buffer", [&] (const CommandBuffer & commandBuffer) {
			commandBuffer.bind(*m_vertices, 0);
			// The byte offset of 8 skips the first pair, so instance 0 already reads (0, 0). The
			// call must also leave the vertices bound by hand at binding 0 in place.
			commandBuffer.bind(green, instances, 0, 2 * sizeof(float));
			commandBuffer.draw(green);
		}},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.label);

		this->render(*pipeline, testCase.draw);
		this->expectTriangleOverClearColor();
	}
}

// Recreation swaps the handle at once, but the old pipeline may still be in use by submitted work,
// so it is handed to the deferred destructor and released when that work is done.
TEST_F(OffscreenTriangleTest, RecreationReleasesThePreviousPipelineBehindTheWorkInFlight)
{
	auto pipeline = this->makePipeline();
	ASSERT_TRUE(pipeline->isCreated());

	DeferredDestructor destructor{2};
	// The device now refers to a local object, so it has to be detached before this test ends.
	m_device->setDeferredDestructor(&destructor);

	/* The queue is held by a submission that waits for the host. */
	const auto held = this->holdPrimaryQueue();
	ASSERT_NE(held.queue, nullptr);

	const auto previous = pipeline->handle();
	ASSERT_TRUE(pipeline->recreateOnHardware(*m_offscreen->renderTarget()));
	EXPECT_NE(pipeline->handle(), previous);
	EXPECT_NE(pipeline->handle(), VK_NULL_HANDLE);
	// The one pending entry is the previous pipeline, which has not been destroyed yet.
	EXPECT_EQ(destructor.pendingCount(), 1U);

	/* Not released while the work it may serve runs, whatever the frames. */
	for ( int frame = 0; frame < 4; ++frame )
	{
		// Four ticks are twice the number given to the destructor, so the entry is held back by
		// the unfinished queue work and not by a count of frames.
		destructor.tick();
	}

	EXPECT_EQ(destructor.pendingCount(), 1U);

	ASSERT_TRUE(held.release(Ovl::Tests::GPUWaitLimit));
	// Finished work alone frees nothing; the release happens inside tick(), and one call after
	// completion is enough.
	destructor.tick();
	EXPECT_EQ(destructor.pendingCount(), 0U);

	m_device->setDeferredDestructor(nullptr);

	/* The recreated pipeline still draws. */
	Ovl::Tests::FakeGeometry green;
	green.ranges = {{3, 3}};
	this->render(*pipeline, [&] (const CommandBuffer & commandBuffer) {
		commandBuffer.bind(*m_vertices, 0);
		commandBuffer.draw(green);
	});
	this->expectTriangleOverClearColor();
}

// A refused recreation must leave the existing pipeline usable, so the handle is compared after
// three failed attempts.
TEST_F(OffscreenTriangleTest, RecreationRefusals)
{
	Ovl::Tests::TraceCapture capture;
	auto pipeline = this->makePipeline();
	const auto handle = pipeline->handle();

	m_offscreen->renderTarget()->ready = false;
	EXPECT_FALSE(pipeline->recreateOnHardware(*m_offscreen->renderTarget(), 16, 16));
	EXPECT_FALSE(pipeline->recreateOnHardware(*m_offscreen->renderTarget()));
	// Set back before the next call, or the zero width would never be reached behind the readiness
	// check.
	m_offscreen->renderTarget()->ready = true;
	// A width of zero passes the readiness check and fails in the viewport configuration, so two
	// errors are logged: one from that step and one from the recreation that called it.
	EXPECT_FALSE(pipeline->recreateOnHardware(*m_offscreen->renderTarget(), 0, 16));
	EXPECT_EQ(pipeline->handle(), handle);

	const auto tag = GraphicsPipeline::TracerTag;
	EXPECT_EQ(capture.count(Severity::Error, tag, "The renderable target '" + m_offscreen->renderTarget()->id() + "' is not ready for rendering. Recreation from a resize (16x16) cancelled ..."), 1U);
	EXPECT_EQ(capture.count(Severity::Error, tag, "The renderable target '" + m_offscreen->renderTarget()->id() + "' is not ready for rendering. General recreation cancelled ..."), 1U);
	EXPECT_EQ(capture.count(Severity::Error, tag, "Invalid view dimensions !"), 1U);
	EXPECT_EQ(capture.count(Severity::Error, tag, "Unable to configure viewport state !"), 1U);
}
