/*
 * Checks the three shadow map forms on a window-less renderer: what they report before creation,
 * which layers and framebuffers they own, what their passes store and what shaders read from them.
 * The drawing tests create a map, let a TargetPainter build a pipeline for one of its
 * framebuffers, render with the colour clear value cut off, then read the depth directly or
 * through capture. Captured depth arrives in the second pixmap as 8-bit values, so the expected
 * numbers are the depth times 255. Cubemap checks depend on whether the device needs six passes or
 * one.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Graphics/RenderTarget/ShadowMap.hpp"
#include "Graphics/RenderTarget/View.hpp"
#include "Support/RenderTargetTesting.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/RenderPass.hpp"
#include "Vulkan/Sampler.hpp"

namespace Ovl::Graphics::RenderTarget
{
	namespace
	{
		constexpr uint32_t Size{32};
		constexpr auto ReadOnly{VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL};

		// Rows are stored one after the other: the centre (16, 16) is element 16 * 32 + 16 = 528.
		// The access is bounds-checked and throws on an index past the end.
		[[nodiscard]]
		float
		depthAt (const std::vector< float > & depths, uint32_t x, uint32_t y)
		{
			return depths.at(static_cast< size_t >(y) * Size + x);
		}

		/* The centre holds the expected depth, the corners the far plane (or what the pass cleared them to). */
		void
		expectDepths (const std::vector< float > & depths, float centre, float corners)
		{
			// The size check is fatal because the lookups below would throw on a short list; 32 *
			// 32 gives 1024 values.
			ASSERT_EQ(depths.size(), static_cast< size_t >(Size) * Size);
			EXPECT_NEAR(depthAt(depths, Size / 2, Size / 2), centre, 1e-5F);

			for ( const auto & [x, y] : {std::pair{0U, 0U}, std::pair{Size - 1, 0U}, std::pair{0U, Size - 1}, std::pair{Size - 1, Size - 1}} )
			{
				EXPECT_NEAR(depthAt(depths, x, y), corners, 1e-5F) << "corner " << x << ", " << y;
			}
		}

		// Starts a renderer of its own for each test. The harness is a member, so maps and
		// painters local to a test body are destroyed before it.
		class ShadowMapTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_TRUE(m_harness.start());
				}

				Renderer & renderer () noexcept { return m_harness.renderer(); }

				Tests::RendererHarness m_harness{{"--window-less"}};
		};
	}

	TEST_F(ShadowMapTest, TheFormsGiveTheirKindProjectionAndRefreshFlags)
	{
		// No map is created on the device in this test: the answers below have to hold from
		// construction alone.
		const auto flat = std::make_shared< ShadowMap2D >("Spot", Size, 100.0F, false);
		const auto cube = std::make_shared< ShadowMapCube >("Point", Size, 100.0F);
		const auto cascaded = std::make_shared< ShadowMapCascaded >("Sun", Size, 100.0F, 3, 0.5F);

		EXPECT_EQ(flat->renderTargetType(), RenderTargetType::ShadowMap);
		EXPECT_EQ(cube->renderTargetType(), RenderTargetType::ShadowCubemap);
		// A cascaded map reports the same type as a flat one; isCascadedShadowMap is what tells
		// them apart.
		EXPECT_EQ(cascaded->renderTargetType(), RenderTargetType::ShadowMap);
		EXPECT_FALSE(cube->isOrthographicProjection());
		EXPECT_TRUE(cascaded->isOrthographicProjection());
		EXPECT_TRUE(cascaded->isCascadedShadowMap());
		EXPECT_EQ(cube->aspectRatio(), 1.0F);
		EXPECT_EQ(cube->type(), VK_IMAGE_VIEW_TYPE_CUBE);
		EXPECT_EQ(cascaded->type(), VK_IMAGE_VIEW_TYPE_2D_ARRAY);

		for ( const Abstract * target : {static_cast< const Abstract * >(flat.get()), static_cast< const Abstract * >(cube.get()), static_cast< const Abstract * >(cascaded.get())} )
		{
			EXPECT_EQ(target->connexionType(), Scenes::AVConsole::ConnexionType::Output);
			EXPECT_EQ(target->videoType(), 3);
			EXPECT_TRUE(target->isRenderedEveryFrame());
			EXPECT_TRUE(target->isRefreshRequested());
			EXPECT_EQ(target->semaphore(), nullptr);
			EXPECT_TRUE(target->isSyncPrimitiveEnabled());
		}
	}

	TEST_F(ShadowMapTest, ACascadedMapKeepsOneToFourCascadesWithOneFramebufferEach)
	{
		// Requests are clamped to the range 1 to 4: 0 becomes 1, 3 is kept, 7 becomes 4.
		for ( const auto & [asked, kept] : {std::pair{0U, 1U}, std::pair{3U, 3U}, std::pair{7U, 4U}} )
		{
			SCOPED_TRACE(::testing::Message() << asked << " cascades asked");

			const auto map = std::make_shared< ShadowMapCascaded >("Sun", Size, 100.0F, asked, 0.5F);
			ASSERT_TRUE(map->createRenderTarget(this->renderer()));

			EXPECT_EQ(map->cascadeCount(), kept);
			// The count after clamping has to drive the passes, the image layers and the
			// framebuffers alike, or a pass would address a layer that does not exist.
			EXPECT_EQ(map->layerPassCount(), kept);
			EXPECT_EQ(map->image()->arrayLayers(), kept);
			EXPECT_EQ(map->framebuffer(), map->layerFramebuffer(0));

			for ( uint32_t cascade = 0; cascade < kept; ++cascade )
			{
				ASSERT_NE(map->layerFramebuffer(cascade), nullptr);
				EXPECT_EQ(map->cascadeImageView(cascade)->createInfo().subresourceRange.baseArrayLayer, cascade);
			}

			// This is the first index past the end. The view accessor is expected to give null;
			// the framebuffer accessor gives null and logs one error, so the trace capture opens
			// just before it.
			EXPECT_EQ(map->cascadeImageView(kept), nullptr);

			Tests::TraceCapture traces;
			EXPECT_EQ(map->layerFramebuffer(kept), nullptr);
			EXPECT_EQ(traces.count(Base::Severity::Error, "ShadowMap", "Cascade pass index overflow !"), 1U);

			EXPECT_TRUE(map->destroyRenderTarget());
			EXPECT_FALSE(map->isReadyForRendering());
			EXPECT_EQ(map->image(), nullptr);
		}
	}

	TEST_F(ShadowMapTest, AFreshMapIsAtTheFarPlaneAndTheTwoDimensionalMapAnswersItsFramebufferForAnyLayer)
	{
		const auto map = std::make_shared< ShadowMap2D >("Spot", Size, 100.0F, false);
		const auto set = Tests::makeSamplerSet(this->renderer());

		{
			Tests::TraceCapture traces;
			// A map that is not created yet refuses to be written to a descriptor set and logs
			// why; the same call succeeds after creation.
			EXPECT_FALSE(map->writeCombinedImageSampler(*set, 0));
			EXPECT_EQ(traces.count(Base::Severity::Error, "ShadowMap", "The shadow map is not ready for rendering!"), 1U);
		}

		ASSERT_TRUE(map->createRenderTarget(this->renderer()));

		EXPECT_TRUE(map->isCreated());
		EXPECT_TRUE(map->writeCombinedImageSampler(*set, 0));
		// There is one framebuffer, so layer 5 is answered with it and not with null, unlike an
		// index past the end of a cascaded map.
		EXPECT_EQ(map->layerFramebuffer(5), map->framebuffer());

		Abstract::CapturePixmaps pixmaps;
		// Nothing has been rendered, so this reads what creation left in the image. Slot 1 of the
		// result holds the depth; slot 0, the colour, stays invalid.
		ASSERT_TRUE(map->capture(this->renderer().transferManager(), 0, false, false, false, pixmaps));

		ASSERT_EQ(pixmaps[1].width(), Size);
		ASSERT_EQ(pixmaps[1].height(), Size);
		EXPECT_FALSE(pixmaps[0].isValid());

		for ( uint32_t y = 0; y < Size; ++y )
		{
			for ( uint32_t x = 0; x < Size; ++x )
			{
				// 255 is depth 1.0, the far plane, so a map that was never drawn puts nothing in
				// shadow.
				ASSERT_EQ(Tests::pixmapElement(pixmaps[1], x, y, 0), 255) << x << ", " << y;
			}
		}
	}

	TEST_F(ShadowMapTest, ATwoDimensionalMapStoresTheCastersDepthAndCapturesIt)
	{
		const auto map = std::make_shared< ShadowMap2D >("Spot", Size, 100.0F, true);
		ASSERT_TRUE(map->createRenderTarget(this->renderer()));

		const Tests::TargetPainter painter{this->renderer()};
		// The pipeline is built against the framebuffer it will draw into, since Vulkan requires
		// it to be compatible with that render pass.
		const auto pipeline = painter.makePipeline(*map, *map->layerFramebuffer(0));
		const auto clears = Tests::TargetPainter::clearValues({0.0F, 0.0F, 0.0F, 0.0F});

		// The clear values start with the colour, then the depth. In the shadow pass the depth is
		// attachment 0, so the colour entry is skipped; keeping it would put the colour value
		// where the depth clear is expected.
		ASSERT_TRUE(painter.render(*map, *map->layerFramebuffer(0), std::span{clears}.subspan(1), pipeline.get()));

		// The triangle covers the centre and leaves the corners at the clear depth, which is 1.0
		// when none is given.
		expectDepths(painter.readDepthLayer(*map->image(), ReadOnly, 0), Tests::TriangleDepth, 1.0F);

		/* The capture reads the same image in its resting layout, as 8-bit depth. */
		Abstract::CapturePixmaps pixmaps;
		ASSERT_TRUE(map->capture(this->renderer().transferManager(), 0, false, true, true, pixmaps));
		// A depth of 0.5 is 127.5 in 8 bits and rounds to 128; the untouched corner gives 255.
		EXPECT_EQ(Tests::pixmapElement(pixmaps[1], Size / 2, Size / 2, 0), 128);
		EXPECT_EQ(Tests::pixmapElement(pixmaps[1], 0, 0, 0), 255);
	}

	TEST_F(ShadowMapTest, ACubemapDrawsTheSixFacesInOnePassOrOnePassEach)
	{
		const auto map = std::make_shared< ShadowMapCube >("Point", Size, 100.0F);
		// Opened before creation so that the message about lost clipped primitives is caught. It
		// also collects the overflow error further down.
		Tests::TraceCapture traces;
		ASSERT_TRUE(map->createRenderTarget(this->renderer()));

		/* Shaders sample the cube view; the pass writes the six-layer array view, or a face's own layer. */
		EXPECT_EQ(map->imageView()->createInfo().viewType, VK_IMAGE_VIEW_TYPE_CUBE);
		EXPECT_EQ(map->depthImageView()->createInfo().viewType, VK_IMAGE_VIEW_TYPE_2D_ARRAY);
		EXPECT_EQ(map->depthImageView()->createInfo().subresourceRange.layerCount, 6U);
		// The cube lookups return the stored depth itself, so this sampler must not compare.
		EXPECT_EQ(map->sampler()->createInfo().compareEnable, VK_FALSE);

		const Tests::TargetPainter painter{this->renderer()};
		const auto clears = Tests::TargetPainter::clearValues({0.0F, 0.0F, 0.0F, 0.0F});
		// Selects which form the rest of the test expects: one multiview pass over six layers, or
		// six passes over one layer each.
		const bool facePasses = this->renderer().device()->multiviewLosesClippedPrimitives();
		ASSERT_EQ(map->drawsFacesOneByOne(), facePasses);
		ASSERT_EQ(map->layerPassCount(), facePasses ? 6U : 1U);
		EXPECT_EQ(traces.anyContains("The device draws the clipped primitives of a multiview pass into its first view only: the shadow cubemap 'Point"), facePasses);

		/* One pass: the six-view triangle at (face + 1) / 8. Face by face: each pass its own layer, the triangle drawn in
		 * the odd faces only, the even ones only cleared. */
		const auto centre = [facePasses] (uint32_t face) { return !facePasses ? Tests::faceDepth(face) : (face % 2 == 1 ? Tests::TriangleDepth : 1.0F); };

		for ( uint32_t pass = 0; pass < map->layerPassCount(); ++pass )
		{
			const auto * framebuffer = map->layerFramebuffer(pass);
			ASSERT_NE(framebuffer, nullptr);
			EXPECT_EQ(framebuffer->renderPass()->isMultiviewEnabled(), !facePasses);
			const auto pipeline = painter.makePipeline(*map, *framebuffer);

			// With six passes, 1, 3 and 5 draw while 0, 2 and 4 only clear. A pass that wrote into
			// a neighbour's layer would show up as a wrong centre in the readback.
			ASSERT_TRUE(painter.render(*map, *framebuffer, std::span{clears}.subspan(1), !facePasses || pass % 2 == 1 ? pipeline.get() : nullptr));
		}

		if ( facePasses )
		{
			// The six passes are numbered 0 to 5, so 6 is the first index refused.
			EXPECT_EQ(map->layerFramebuffer(6), nullptr);
			EXPECT_EQ(traces.count(Base::Severity::Error, ShadowMapCube::TracerTag, "Cube face pass index overflow !"), 1U);
		}

		for ( uint32_t face = 0; face < 6; ++face )
		{
			SCOPED_TRACE(::testing::Message() << "face " << face);
			// A multiview pass gives face 0 a depth of 0.125 and face 5 a depth of 0.75; as the
			// six values differ, swapped layers cannot go unnoticed.
			expectDepths(painter.readDepthLayer(*map->image(), ReadOnly, face), centre(face), 1.0F);
		}

		/* A capture reads the face asked for. */
		for ( const uint32_t face : {0U, 3U, 5U} )
		{
			Abstract::CapturePixmaps pixmaps;
			ASSERT_TRUE(map->capture(this->renderer().transferManager(), face, false, true, false, pixmaps));
			// Half a step of tolerance covers the rounding to 8 bits: a depth of 0.5 is 127.5,
			// exactly half a step from both 127 and 128.
			EXPECT_NEAR(Tests::pixmapElement(pixmaps[1], Size / 2, Size / 2, 0), centre(face) * 255.0F, 0.5F) << "face " << face;
			EXPECT_EQ(Tests::pixmapElement(pixmaps[1], 0, 0, 0), 255) << "face " << face;
		}

		/* The compare sampler of the flat maps is another object. */
		const auto flat = std::make_shared< ShadowMap2D >("Spot", Size, 100.0F, false);
		ASSERT_TRUE(flat->createRenderTarget(this->renderer()));
		EXPECT_NE(flat->sampler(), map->sampler());
		EXPECT_EQ(flat->sampler()->createInfo().compareEnable, VK_TRUE);
		EXPECT_EQ(flat->sampler()->createInfo().compareOp, VK_COMPARE_OP_LESS_OR_EQUAL);
		// A white border reads as depth 1.0, so a lookup outside the map compares as lit.
		EXPECT_EQ(flat->sampler()->createInfo().borderColor, VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE);
	}

	/* What the lighting shaders see: a lookup is lit when its depth is at or before the stored one, and outside the map
	 * (the white border) it is lit; the cube view gives each face's stored value; the cascades compare in their layer. */
	TEST_F(ShadowMapTest, LookupsCompareAgainstTheStoredDepthAndTheCubeViewReachesEachFace)
	{
		const auto flat = std::make_shared< ShadowMap2D >("Spot", Size, 100.0F, false);
		const auto cube = std::make_shared< ShadowMapCube >("Point", Size, 100.0F);
		// The reader turns lookups into colours: a channel of its image holds the result of one
		// lookup, which capture then brings back.
		const auto reader = std::make_shared< View2D >("Reader", Size, Size, FramebufferPrecisions{8, 8, 8, 8, 0, 0, 1}, 100.0F, false);

		for ( const auto & target : {std::static_pointer_cast< Abstract >(flat), std::static_pointer_cast< Abstract >(cube), std::static_pointer_cast< Abstract >(reader)} )
		{
			ASSERT_TRUE(target->createRenderTarget(this->renderer()));
		}

		const Tests::TargetPainter painter{this->renderer()};
		const auto clears = Tests::TargetPainter::clearValues({});

		for ( const auto & map : {std::static_pointer_cast< Abstract >(flat), std::static_pointer_cast< Abstract >(cube)} )
		{
			// With one pass, this fills the six faces of the cube at once. With six passes it is
			// not enough, and the loop below sets the faces one by one.
			const auto pipeline = painter.makePipeline(*map, *map->framebuffer());
			ASSERT_TRUE(painter.render(*map, *map->framebuffer(), std::span{clears}.subspan(1), pipeline.get()));
		}

		/* A cubemap drawn face by face: each face cleared to the depth the six-view pass gives it. */
		for ( uint32_t face = 0; cube->layerPassCount() > 1 && face < cube->layerPassCount(); ++face )
		{
			// Clearing a whole face to (face + 1) / 8 gives its centre the same value as the
			// multiview triangle, so the cube lookups below can expect the same numbers in both
			// forms. With a single pass the loop does not run.
			const auto faceClear = Tests::TargetPainter::clearValues({}, Tests::faceDepth(face));
			ASSERT_TRUE(painter.render(*cube, *cube->layerFramebuffer(face), std::span{faceClear}.subspan(1), nullptr));
		}

		const auto set = Tests::makeSamplerSet(this->renderer());
		auto & transfers = this->renderer().transferManager();
		Abstract::CapturePixmaps pixmaps;

		ASSERT_TRUE(flat->writeCombinedImageSampler(*set, 0));
		// Three comparisons, one per channel. At the centre, where the stored depth is 0.5, 0.4
		// passes and gives 1 while 0.6 fails and gives 0. The third is shifted by 2.0 out of the
		// map, where the border lets 0.99 pass.
		ASSERT_TRUE(painter.renderFullScreen(*reader, "sampler2DShadow",
			"vec4(texture(uTexture, vec3(uv, 0.4)), texture(uTexture, vec3(uv, 0.6)), texture(uTexture, vec3(uv + vec2(2.0, 0.0), 0.99)), 1.0)", *set));
		reader->markRendered();
		ASSERT_TRUE(reader->capture(transfers, 0, false, false, false, pixmaps));

		/* Centre: lit before the caster (0.4), shadowed behind it (0.6); corners: lit; outside: lit. */
		EXPECT_EQ(Tests::pixmapElement(pixmaps[0], Size / 2, Size / 2, 0), 255);
		EXPECT_EQ(Tests::pixmapElement(pixmaps[0], Size / 2, Size / 2, 1), 0);
		EXPECT_EQ(Tests::pixmapElement(pixmaps[0], Size / 2, Size / 2, 2), 255);
		EXPECT_EQ(Tests::pixmapElement(pixmaps[0], 0, 0, 0), 255);
		EXPECT_EQ(Tests::pixmapElement(pixmaps[0], 0, 0, 1), 255);

		/* A second set: the first one may still be read by the finished pass's command buffer. */
		const auto cubeSet = Tests::makeSamplerSet(this->renderer());
		ASSERT_TRUE(cube->writeCombinedImageSampler(*cubeSet, 0));
		// The directions are constant and point at face centres, so the pixels of the reader all
		// get the same three values and any of them, here (3, 3), can be checked.
		ASSERT_TRUE(painter.renderFullScreen(*reader, "samplerCube",
			"vec4(texture(uTexture, vec3(1.0, 0.0, 0.0)).r, texture(uTexture, vec3(-1.0, 0.0, 0.0)).r, texture(uTexture, vec3(0.0, 0.0, -1.0)).r, 1.0)", *cubeSet));
		ASSERT_TRUE(reader->capture(transfers, 0, false, false, false, pixmaps));

		/* Faces +X, -X and -Z: 0, 1 and 5. */
		EXPECT_NEAR(Tests::pixmapElement(pixmaps[0], 3, 3, 0), Tests::faceDepth(0) * 255.0F, 1.0F);
		// Face 1 holds 0.25, which is 63.75 in 8 bits, and face 5 holds 0.75, which is 191.25. One
		// step of tolerance covers the rounding.
		EXPECT_NEAR(Tests::pixmapElement(pixmaps[0], 3, 3, 1), Tests::faceDepth(1) * 255.0F, 1.0F);
		EXPECT_NEAR(Tests::pixmapElement(pixmaps[0], 3, 3, 2), Tests::faceDepth(5) * 255.0F, 1.0F);

		/* Cascades: the caster in cascade 0, cascade 1 cleared to 0.25; the array view compares in the layer asked. */
		const auto cascaded = std::make_shared< ShadowMapCascaded >("Sun", Size, 100.0F, 2, 0.5F);
		ASSERT_TRUE(cascaded->createRenderTarget(this->renderer()));

		const auto cascadePipeline = painter.makePipeline(*cascaded, *cascaded->layerFramebuffer(0));
		ASSERT_TRUE(painter.render(*cascaded, *cascaded->layerFramebuffer(0), std::span{clears}.subspan(1), cascadePipeline.get()));
		const auto nearClear = Tests::TargetPainter::clearValues({}, 0.25F);
		// Without a pipeline the pass only clears its layer, so 0.25 becomes the stored depth
		// everywhere in cascade 1.
		ASSERT_TRUE(painter.render(*cascaded, *cascaded->layerFramebuffer(1), std::span{nearClear}.subspan(1), nullptr));

		const auto cascadeSet = Tests::makeSamplerSet(this->renderer());
		ASSERT_TRUE(cascaded->writeCombinedImageSampler(*cascadeSet, 0));
		// The third coordinate is the layer and the fourth the depth to compare. In layer 0, 0.6
		// against 0.5 is shadowed; in layer 1, 0.2 against 0.25 is lit and 0.3 is shadowed. If the
		// last lookup read layer 0 instead, 0.3 would come out lit.
		ASSERT_TRUE(painter.renderFullScreen(*reader, "sampler2DArrayShadow",
			"vec4(texture(uTexture, vec4(uv, 0.0, 0.6)), texture(uTexture, vec4(uv, 1.0, 0.2)), texture(uTexture, vec4(uv, 1.0, 0.3)), 1.0)", *cascadeSet));
		ASSERT_TRUE(reader->capture(transfers, 0, false, false, false, pixmaps));

		EXPECT_EQ(Tests::pixmapElement(pixmaps[0], Size / 2, Size / 2, 0), 0);
		EXPECT_EQ(Tests::pixmapElement(pixmaps[0], Size / 2, Size / 2, 1), 255);
		EXPECT_EQ(Tests::pixmapElement(pixmaps[0], Size / 2, Size / 2, 2), 0);
		EXPECT_EQ(Tests::pixmapElement(pixmaps[0], 0, 0, 0), 255);
	}

	TEST_F(ShadowMapTest, EachCascadePassWritesItsOwnLayer)
	{
		const auto map = std::make_shared< ShadowMapCascaded >("Sun", Size, 100.0F, 3, 0.5F);
		ASSERT_TRUE(map->createRenderTarget(this->renderer()));

		const Tests::TargetPainter painter{this->renderer()};
		// Built once from the first cascade's framebuffer and reused for the third, which relies
		// on their render passes being compatible.
		const auto pipeline = painter.makePipeline(*map, *map->layerFramebuffer(0));

		/* Cascade 0: cleared far, the triangle lands. Cascade 1: cleared to 0.75 without a draw. Cascade 2: cleared
		 * nearer than the triangle, which the depth test then rejects. */
		const std::array< float, 3 > clearDepths{1.0F, 0.75F, 0.25F};
		const std::array< bool, 3 > draws{true, false, true};

		for ( uint32_t cascade = 0; cascade < map->layerPassCount(); ++cascade )
		{
			const auto clears = Tests::TargetPainter::clearValues({}, clearDepths[cascade]);
			ASSERT_TRUE(painter.render(*map, *map->layerFramebuffer(cascade), std::span{clears}.subspan(1), draws[cascade] ? pipeline.get() : nullptr));
		}

		expectDepths(painter.readDepthLayer(*map->image(), ReadOnly, 0), Tests::TriangleDepth, 1.0F);
		// The same value at the centre and the corners means the layer was cleared and nothing
		// else reached it, not even the draws of its neighbours.
		expectDepths(painter.readDepthLayer(*map->image(), ReadOnly, 1), 0.75F, 0.75F);
		// The triangle at 0.5 is behind 0.25, so the clear value survives over the centre too.
		expectDepths(painter.readDepthLayer(*map->image(), ReadOnly, 2), 0.25F, 0.25F);

		Abstract::CapturePixmaps pixmaps;
		ASSERT_TRUE(map->capture(this->renderer().transferManager(), 1, false, true, false, pixmaps));
		// 0.75 * 255 is 191.25, stored as 191. Layer 0 would give 128 here, so the value also
		// shows that the capture took the layer asked for.
		EXPECT_EQ(Tests::pixmapElement(pixmaps[1], Size / 2, Size / 2, 0), 191);
	}

	TEST_F(ShadowMapTest, CaptureChecksTheLayerAgainstTheForm)
	{
		const auto flat = std::make_shared< ShadowMap2D >("Spot", Size, 100.0F, false);
		const auto cube = std::make_shared< ShadowMapCube >("Point", Size, 100.0F);
		// A cascaded map with a single cascade is expected to answer like the flat map, not like
		// the one with three.
		const auto single = std::make_shared< ShadowMapCascaded >("OneCascade", Size, 100.0F, 1, 0.5F);
		const auto triple = std::make_shared< ShadowMapCascaded >("ThreeCascades", Size, 100.0F, 3, 0.5F);

		for ( const auto & target : {std::static_pointer_cast< Abstract >(flat), std::static_pointer_cast< Abstract >(cube), std::static_pointer_cast< Abstract >(single), std::static_pointer_cast< Abstract >(triple)} )
		{
			ASSERT_TRUE(target->createRenderTarget(this->renderer()));
		}

		auto & transfers = this->renderer().transferManager();
		Abstract::CapturePixmaps pixmaps;
		Tests::TraceCapture traces;

		// Forms with one layer fall back to layer 0 with a warning and still succeed.
		EXPECT_TRUE(flat->capture(transfers, 3, false, true, false, pixmaps));
		// The messages carry the map's id(), so the expected text is built from it and not from
		// the name given at construction.
		EXPECT_EQ(traces.count(Base::Severity::Warning, "ShadowMap", "Single-layer shadow map does not support layer 3. Using layer 0 instead for shadow map '" + flat->id() + "'."), 1U);

		EXPECT_TRUE(cube->capture(transfers, 5, false, true, false, pixmaps));
		// Forms with several layers refuse an index past the end and log an error: 5 is the last
		// cube face, so 6 fails, just as 3 fails for three cascades.
		EXPECT_FALSE(cube->capture(transfers, 6, false, true, false, pixmaps));
		EXPECT_EQ(traces.count(Base::Severity::Error, "ShadowMap", "Invalid layer index 6 (max: 5) for shadow map '" + cube->id() + "' !"), 1U);

		EXPECT_TRUE(single->capture(transfers, 2, false, true, false, pixmaps));
		EXPECT_EQ(traces.count(Base::Severity::Warning, "ShadowMap", "Single-layer shadow map does not support layer 2. Using layer 0 instead for shadow map '" + single->id() + "'."), 1U);

		EXPECT_TRUE(triple->capture(transfers, 2, false, true, false, pixmaps));
		EXPECT_FALSE(triple->capture(transfers, 3, false, true, false, pixmaps));
		EXPECT_EQ(traces.count(Base::Severity::Error, "ShadowMap", "Invalid layer index 3 (max: 2) for shadow map '" + triple->id() + "' !"), 1U);
	}

	TEST_F(ShadowMapTest, AProjectionOfTheWrongKindIsRefusedAndTheViewDistanceKeepsTheNearPlane)
	{
		// The last argument makes this map orthographic, which is why the update with true is
		// accepted below and the one with false is refused.
		const auto flat = std::make_shared< ShadowMap2D >("Spot", Size, 100.0F, true);
		const auto cascaded = std::make_shared< ShadowMapCascaded >("Sun", Size, 100.0F, 2, 0.5F);

		flat->updateVideoDeviceProperties(2.0F, 50.0F, true);
		EXPECT_FLOAT_EQ(flat->viewMatrices().nearPlane(), 2.0F);
		EXPECT_FLOAT_EQ(flat->viewDistance(), 50.0F);

		Tests::TraceCapture traces;

		// Refused as a whole: the distance stays at 50, and the near plane is still 2.0 when it is
		// checked again further down.
		flat->updateVideoDeviceProperties(60.0F, 80.0F, false);
		EXPECT_FLOAT_EQ(flat->viewDistance(), 50.0F);
		EXPECT_EQ(traces.count(Base::Severity::Warning, "ShadowMap", "The shadow map '" + flat->id() + "' don't use the correct projection type !"), 1U);

		// The cascaded map was built without a projection argument; it requires an orthographic
		// one and says so in a message of its own.
		cascaded->updateVideoDeviceProperties(60.0F, 80.0F, false);
		EXPECT_EQ(traces.count(Base::Severity::Warning, "ShadowMap", "CSM '" + cascaded->id() + "' requires orthographic projection !"), 1U);

		// Changes the distance alone: the near plane and the projection kind set earlier must
		// survive.
		flat->setViewDistance(500.0F);
		EXPECT_FLOAT_EQ(flat->viewMatrices().nearPlane(), 2.0F);
		EXPECT_FLOAT_EQ(flat->viewDistance(), 500.0F);
		EXPECT_TRUE(flat->isOrthographicProjection());
	}
}
