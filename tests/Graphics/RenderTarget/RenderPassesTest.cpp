/*
 * Creates render targets on a window-less renderer and compares the render passes behind their
 * framebuffers with tables written out by hand. passOf fetches the pass, plain fills in the unused
 * stencil fields, and expectPass compares attachments first and dependencies second, both in
 * declaration order. The tests cover shadow maps and textures, views with and without
 * multisampling, the scene target's three linked passes, and the swap chain at one and four
 * samples. The tests issue no draw; they check the declarations and that the passes were created.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/RenderTarget/ShadowMap.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Graphics/RenderTarget/Texture.hpp"
#include "Graphics/RenderTarget/View.hpp"
#include "Graphics/SceneRenderTarget.hpp"
#include "Settings.hpp"
#include "Support/RenderPassExpectations.hpp"
#include "Support/RendererTesting.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/AttachmentFormats.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/RenderPass.hpp"

/* Every render target's passes, attachment by attachment and dependency by dependency, as the targets have always
 * declared them; each pass is created on lavapipe under the harness's validation guard. */

namespace Ovl::Graphics::RenderTarget
{
	namespace
	{
		constexpr uint32_t Size{16};

		// Short names keep the expected tables down to one line per attachment. Load and store
		// operations are separate enum types, so Ignore and Drop express the same idea on the two
		// sides but cannot be swapped.
		constexpr auto Clear{VK_ATTACHMENT_LOAD_OP_CLEAR};
		constexpr auto Load{VK_ATTACHMENT_LOAD_OP_LOAD};
		constexpr auto Ignore{VK_ATTACHMENT_LOAD_OP_DONT_CARE};
		constexpr auto Store{VK_ATTACHMENT_STORE_OP_STORE};
		constexpr auto Drop{VK_ATTACHMENT_STORE_OP_DONT_CARE};
		constexpr auto Undefined{VK_IMAGE_LAYOUT_UNDEFINED};
		constexpr auto ColorLayout{VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
		constexpr auto DepthLayout{VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
		constexpr auto DepthReadOnly{VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL};
		constexpr auto ShaderRead{VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
		constexpr auto One{VK_SAMPLE_COUNT_1_BIT};
		constexpr auto Four{VK_SAMPLE_COUNT_4_BIT};

		constexpr auto ColorOutput{VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT};
		constexpr auto EarlyTests{VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT};
		constexpr auto LateTests{VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT};
		constexpr auto FragmentShader{VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT};
		constexpr auto Transfer{VK_PIPELINE_STAGE_TRANSFER_BIT};
		constexpr auto ColorRead{VK_ACCESS_COLOR_ATTACHMENT_READ_BIT};
		constexpr auto ColorWrite{VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT};
		constexpr auto DepthRead{VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT};
		constexpr auto DepthWrite{VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT};
		constexpr auto SampledRead{VK_ACCESS_SHADER_READ_BIT};
		constexpr auto TransferRead{VK_ACCESS_TRANSFER_READ_BIT};
		constexpr auto TransferWrite{VK_ACCESS_TRANSFER_WRITE_BIT};

		constexpr VkImageAspectFlags ColorAspect{VK_IMAGE_ASPECT_COLOR_BIT};
		constexpr VkImageAspectFlags DepthAspect{VK_IMAGE_ASPECT_DEPTH_BIT};
		constexpr VkImageAspectFlags DepthStencilAspects{VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT};

		/** One expected attachment: the aspects of its format, then the fields of its description in their order. */
		struct Attachment
		{
			VkImageAspectFlags aspects;
			VkSampleCountFlagBits samples;
			VkAttachmentLoadOp load;
			VkAttachmentStoreOp store;
			// Vulkan uses these two for a stencil aspect alone, but the comparison covers them for
			// every attachment, so they must match what the target declares even for colour.
			VkAttachmentLoadOp stencilLoad;
			VkAttachmentStoreOp stencilStore;
			VkImageLayout initialLayout;
			VkImageLayout finalLayout;
		};

		/** A colour or depth attachment whose stencil is neither loaded nor stored. */
		[[nodiscard]]
		Attachment
		plain (VkImageAspectFlags aspects, VkSampleCountFlagBits samples, VkAttachmentLoadOp load, VkAttachmentStoreOp store, VkImageLayout initialLayout, VkImageLayout finalLayout)
		{
			// An attachment whose stencil is cleared or kept cannot come from here and is written
			// as a full brace list, as in the views test.
			return {aspects, samples, load, store, Ignore, Drop, initialLayout, finalLayout};
		}

		/** The passes that continue an image (post-processing, compositing) wait for its last writer and hand it on. */
		const std::vector< VkSubpassDependency > ContinuationDependencies{
			{VK_SUBPASS_EXTERNAL, 0, Transfer | ColorOutput | LateTests, ColorOutput | EarlyTests, ColorWrite | DepthWrite | TransferWrite, ColorRead | ColorWrite | DepthRead | DepthWrite, 0},
			{0, VK_SUBPASS_EXTERNAL, ColorOutput | LateTests, Transfer | ColorOutput, ColorWrite | DepthWrite, TransferRead | ColorRead | ColorWrite, 0}
		};

		/** A created pass against its expected attachments and dependencies. */
		void
		expectPass (const std::string & label, const Vulkan::RenderPass * renderPass, const std::vector< Attachment > & attachments, const std::vector< VkSubpassDependency > & dependencies)
		{
			// The label, and the index traces below, are added to the failure messages, which ties
			// a mismatch to one pass and one entry.
			SCOPED_TRACE(label);

			// A fatal check leaves this helper but not the test that called it, so one bad pass
			// does not hide the next.
			ASSERT_NE(renderPass, nullptr);
			EXPECT_TRUE(renderPass->isCreated());
			// The sizes must agree before the loop, which indexes both lists with the same number.
			ASSERT_EQ(renderPass->attachments().size(), attachments.size());

			for ( size_t index = 0; index < attachments.size(); ++index )
			{
				SCOPED_TRACE(::testing::Message() << "attachment " << index);

				const auto & actual = renderPass->attachments()[index];
				const auto & expected = attachments[index];

				/* The format is the image's: only its kind is checked. */
				EXPECT_EQ(Vulkan::formatAspects(actual.format), expected.aspects);
				// The leading 0 is the flags field. The actual format is passed as its own
				// expected value, so that field cannot fail here.
				Tests::expectAttachment(actual, {
					0, actual.format, expected.samples, expected.load, expected.store, expected.stencilLoad, expected.stencilStore, expected.initialLayout, expected.finalLayout
				});
			}

			ASSERT_EQ(renderPass->dependencies().size(), dependencies.size());

			for ( size_t index = 0; index < dependencies.size(); ++index )
			{
				SCOPED_TRACE(::testing::Message() << "dependency " << index);

				Tests::expectDependency(renderPass->dependencies()[index], dependencies[index]);
			}
		}

		// Turns a missing framebuffer into a null pass, which expectPass reports as a failure. The
		// pointer owns nothing, so the target has to stay alive while it is used.
		[[nodiscard]]
		const Vulkan::RenderPass *
		passOf (const Vulkan::Framebuffer * framebuffer) noexcept
		{
			return framebuffer != nullptr ? framebuffer->renderPass().get() : nullptr;
		}
	}

	TEST(RenderPassesTest, ShadowMapsAndTexturesAreSampledAroundTheirPasses)
	{
		Tests::RendererHarness harness{{"--window-less"}};
		ASSERT_TRUE(harness.start());

		/* Depth alone, kept in the read-only layout the lit passes sample it in, whatever the form. */
		const std::vector< Attachment > shadowAttachments{plain(DepthAspect, One, Clear, Store, DepthReadOnly, DepthReadOnly)};
		// The pair covers the two hazards of a sampled map: earlier shader reads finish before the
		// pass overwrites the depth, and the new depth is visible before later fragment shaders
		// sample it. An entry lists source and destination subpass, their stages, their accesses,
		// then the flags.
		const std::vector< VkSubpassDependency > shadowDependencies{
			{VK_SUBPASS_EXTERNAL, 0, FragmentShader, EarlyTests, SampledRead, DepthWrite, 0},
			{0, VK_SUBPASS_EXTERNAL, LateTests, FragmentShader, DepthWrite, SampledRead, 0}
		};

		const auto flat = std::make_shared< ShadowMap2D >("Spot", Size, 100.0F, false);
		const auto cube = std::make_shared< ShadowMapCube >("Point", Size, 100.0F);
		const auto cascaded = std::make_shared< ShadowMapCascaded >("Sun", Size, 100.0F, 2, 0.5F);

		// The first element spells out the pair type, so the list has one type and the three map
		// classes convert to their common base.
		for ( const auto & [label, map] : {std::pair< std::string, std::shared_ptr< Abstract > >{"2D shadow map", flat}, {"cube shadow map", cube}, {"cascaded shadow map", cascaded}} )
		{
			ASSERT_TRUE(map->createRenderTarget(harness.renderer())) << label;

			// The expected initial layout is not undefined, so the image has to be in the
			// read-only layout before its first pass begins.
			expectPass(label, passOf(map->framebuffer()), shadowAttachments, shadowDependencies);
		}

		/* One six-view pass, or one pass per face on a device that loses clipped primitives past the first view. */
		EXPECT_EQ(passOf(cube->framebuffer())->isMultiviewEnabled(), !harness.renderer().device()->multiviewLosesClippedPrimitives());
		EXPECT_FALSE(passOf(flat->framebuffer())->isMultiviewEnabled());

		/* Colour in the sampled layout, the depth only drawn in; the dependencies name the depth stages either way. */
		const std::vector< Attachment > textureAttachments{plain(ColorAspect, One, Clear, Store, ShaderRead, ShaderRead), plain(DepthAspect, One, Clear, Store, Undefined, DepthLayout)};
		// Same shape as the shadow map's pair with colour output added: the colour is what later
		// shaders sample, while the depth restarts from an undefined layout at each pass.
		const std::vector< VkSubpassDependency > textureDependencies{
			{VK_SUBPASS_EXTERNAL, 0, FragmentShader, ColorOutput | EarlyTests, SampledRead, ColorWrite | DepthWrite, 0},
			{0, VK_SUBPASS_EXTERNAL, ColorOutput | LateTests, FragmentShader, ColorWrite | DepthWrite, SampledRead, 0}
		};

		const auto mirror = std::make_shared< Texture2D >("Mirror", Size, Size, 4, 100.0F, false);
		const auto probe = std::make_shared< TextureCubemap >("Probe", Size, 4, 100.0F, false, 8);

		for ( const auto & [label, texture] : {std::pair< std::string, std::shared_ptr< Abstract > >{"2D texture", mirror}, {"cubemap texture", probe}} )
		{
			ASSERT_TRUE(texture->createRenderTarget(harness.renderer())) << label;

			expectPass(label, passOf(texture->framebuffer()), textureAttachments, textureDependencies);
		}

		// The targets are released while the harness still runs, and the calls also check that
		// destruction reports success.
		for ( const auto & target : std::vector< std::shared_ptr< Abstract > >{flat, cube, cascaded, mirror, probe} )
		{
			EXPECT_TRUE(target->destroyRenderTarget());
		}
	}

	TEST(RenderPassesTest, ViewsClearWhatTheyDrawAndKeepOnlyWhatIsCaptured)
	{
		Tests::RendererHarness harness{{"--window-less"}};
		ASSERT_TRUE(harness.start());

		// The last number is the sample count, 1 or 4. The 24 and 8 before it lead to an
		// attachment with depth and stencil, while the depth-only view has zeros for colour and
		// stencil and must get a single depth attachment.
		const auto single = std::make_shared< View2D >("Single", Size, Size, FramebufferPrecisions{8, 8, 8, 8, 24, 8, 1}, 100.0F, false);
		const auto multisampled = std::make_shared< View2D >("Multisampled", Size, Size, FramebufferPrecisions{8, 8, 8, 8, 24, 8, 4}, 100.0F, false);
		const auto depthOnly = std::make_shared< View2D >("Depth", Size, Size, FramebufferPrecisions{0, 0, 0, 0, 32, 0, 1}, 100.0F, false);

		for ( const auto & view : {single, multisampled, depthOnly} )
		{
			ASSERT_TRUE(view->createRenderTarget(harness.renderer())) << view->id();
		}

		const auto finalColor = single->colorFinalLayout();

		/* The stencil asked for is cleared and kept like the depth. */
		expectPass("single sample", passOf(single->framebuffer()), {
			plain(ColorAspect, One, Clear, Store, Undefined, finalColor),
			{DepthStencilAspects, One, Clear, Store, Clear, Store, Undefined, DepthLayout}
		}, {});

		/* The multisampled images are dropped once resolved; the resolve targets take the final layouts. */
		expectPass("four samples", passOf(multisampled->framebuffer()), {
			plain(ColorAspect, Four, Clear, Drop, Undefined, ColorLayout),
			{DepthStencilAspects, Four, Clear, Drop, Clear, Drop, Undefined, DepthLayout},
			plain(ColorAspect, One, Ignore, Store, Undefined, finalColor),
			{DepthStencilAspects, One, Ignore, Store, Ignore, Store, Undefined, DepthLayout}
		}, {});

		expectPass("depth only", passOf(depthOnly->framebuffer()), {plain(DepthAspect, One, Clear, Store, Undefined, DepthLayout)}, {});

		for ( const auto & view : {single, multisampled, depthOnly} )
		{
			EXPECT_TRUE(view->destroyRenderTarget());
		}
	}

	TEST(RenderPassesTest, TheSceneTargetClearsResumesAndContinuesItsAttachments)
	{
		Tests::RendererHarness harness{{"--window-less"}};
		ASSERT_TRUE(harness.start());

		constexpr auto RGBA8{VK_FORMAT_R8G8B8A8_UNORM};
		constexpr auto None{VK_FORMAT_UNDEFINED};

		// Six colour slots, of which the first, second and fourth have a format. The absent ones
		// leave no gap, so the depth is attachment 3 and not 6.
		const auto target = std::make_shared< SceneRenderTarget >("Scene", Size, Size, RGBA8, RGBA8, None, RGBA8, None, None, VK_FORMAT_D32_SFLOAT, 1000.0F);

		ASSERT_TRUE(target->createRenderTarget(harness.renderer()));

		/* Colour, normals and albedo (the absent slots skipped), then the depth. */
		expectPass("scene pass", passOf(target->framebuffer()), {
			plain(ColorAspect, One, Clear, Store, Undefined, ColorLayout),
			plain(ColorAspect, One, Clear, Store, Undefined, ColorLayout),
			plain(ColorAspect, One, Clear, Store, Undefined, ColorLayout),
			plain(DepthAspect, One, Clear, Store, Undefined, DepthLayout)
		}, {});

		// The initial layouts equal the final ones of the scene pass, and loading replaces
		// clearing, so these passes can follow it without a transition in between and keep what it
		// drew.
		const std::vector< Attachment > resumed{
			plain(ColorAspect, One, Load, Store, ColorLayout, ColorLayout),
			plain(ColorAspect, One, Load, Store, ColorLayout, ColorLayout),
			plain(ColorAspect, One, Load, Store, ColorLayout, ColorLayout),
			plain(DepthAspect, One, Load, Store, DepthLayout, DepthLayout)
		};

		// Same attachments as the post-process pass; the two differ in their dependencies, and
		// this one declares none.
		expectPass("resume pass", passOf(target->resumeFramebuffer()), resumed, {});
		// Post-processing waits for earlier transfer, colour and late depth writes, then makes its
		// own result available to later transfers and colour output.
		expectPass("post-process pass", passOf(target->postProcessFramebuffer()), resumed, ContinuationDependencies);

		EXPECT_TRUE(target->destroyRenderTarget());
	}

	TEST(RenderPassesTest, TheChainDrawsContinuesAndCompositesItsImages)
	{
		/* The window-less ring leaves its images in the attachment layout (a window's chain in the present layout). */
		for ( const uint32_t samples : {1U, 4U} )
		{
			SCOPED_TRACE(::testing::Message() << samples << " samples");

			// A new harness per sample count, because the settings have to be in place before the
			// renderer starts.
			Tests::RendererHarness harness{{"--window-less"}};
			harness.platform().settings().set< uint32_t >("Core/Video/Framebuffer/Samples", samples);
			harness.platform().settings().set< uint32_t >("Core/Video/Framebuffer/StencilBits", 8);

			ASSERT_TRUE(harness.start());

			const auto swapChain = harness.renderer().swapChain();

			ASSERT_NE(swapChain, nullptr);
			ASSERT_EQ(swapChain->samples(), samples);

			const auto & first = swapChain->frames()[0];
			// The main pass is expected to end in the attachment layout whatever this value is;
			// the post-process and composite passes end in this one.
			const auto finalColor = swapChain->finalColorLayout();

			/* The acquired image is waited for at colour output, the last frame's depth writes at both test stages. */
			const std::vector< VkSubpassDependency > mainDependency{
				{VK_SUBPASS_EXTERNAL, 0, ColorOutput | EarlyTests | LateTests, ColorOutput | EarlyTests, DepthWrite, ColorWrite | DepthWrite, 0}
			};

			// One sample needs two attachments. Four samples need four: the multisampled pair,
			// then the single-sample pair it resolves into.
			if ( samples == 1 )
			{
				expectPass("main pass", passOf(first.framebuffer.get()), {
					plain(ColorAspect, One, Clear, Store, Undefined, ColorLayout),
					plain(DepthStencilAspects, One, Clear, Store, Undefined, DepthLayout)
				}, mainDependency);
			}
			else
			{
				/* The stencil is resolved with the depth but never loaded nor stored by the chain's passes. */
				expectPass("main pass", passOf(first.framebuffer.get()), {
					plain(ColorAspect, Four, Clear, Drop, Undefined, ColorLayout),
					plain(DepthStencilAspects, Four, Clear, Drop, Undefined, DepthLayout),
					plain(ColorAspect, One, Ignore, Store, Undefined, ColorLayout),
					plain(DepthStencilAspects, One, Ignore, Store, Undefined, DepthLayout)
				}, mainDependency);
			}

			// Single-sampled in both cases, because with four samples this pass works on the
			// resolved images. It loads what the main pass stored, starting from the layouts that
			// pass ended in.
			expectPass("post-process pass", passOf(first.postProcessFramebuffer.get()), {
				plain(ColorAspect, One, Load, Store, ColorLayout, finalColor),
				plain(DepthStencilAspects, One, Load, Store, DepthLayout, DepthLayout)
			}, ContinuationDependencies);

			// Compositing replaces the content: it clears from an undefined layout and drops its
			// depth. It still declares the continuation dependencies, so it waits for the image's
			// earlier writers.
			expectPass("offscreen-composite pass", passOf(first.offscreenCompositeFramebuffer.get()), {
				plain(ColorAspect, One, Clear, Store, Undefined, finalColor),
				plain(DepthStencilAspects, One, Clear, Drop, Undefined, DepthLayout)
			}, ContinuationDependencies);
		}
	}
}
