/*
 * Draws the renderer's default cubemap and its dummy colour projection and shadow textures into
 * small offscreen targets, then compares the bytes read back with constants. The fixture starts a
 * windowless renderer and declares the cubemap containers before any default resource is
 * requested. One helper turns a list of GLSL expressions into a row of pixels, and another checks
 * that row against a single repeated RGBA value. A last test works without the fixture, on
 * placeholders that never reach a GPU.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Graphics/CubemapResource.hpp"
#include "Graphics/PlaceholderTextures.hpp"
#include "Graphics/RenderTarget/View.hpp"
#include "Graphics/TextureResource/TextureCubemap.hpp"
#include "Support/RenderTargetTesting.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/Sampler.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		/* The renderer with the cubemap containers started, as the core has them when it asks for the default resources. */
		class DefaultResourcesTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					// A failed ASSERT leaves SetUp at once and skips the test body, but TearDown
					// still runs, so it has to cope with a painter that was never made.
					ASSERT_TRUE(m_harness.start());

					auto & resources = m_harness.resources();
					resources.declareContainer< CubemapResource >("Cubemap manager", "Cubemaps");
					resources.declareContainer< TextureResource::TextureCubemap >("Texture cubemap manager", "Cubemaps");
					ASSERT_TRUE(resources.initialize());

					m_painter = std::make_unique< Tests::TargetPainter >(m_harness.renderer());
				}

				void
				TearDown () override
				{
					// The painter was built on the renderer, so it goes first. The default
					// resources are cleared before the containers unload what is unused; a test
					// body may have cleared them already, so this can be the second call.
					m_painter.reset();
					m_harness.renderer().clearDefaultResources();

					auto & resources = m_harness.resources();
					resources.stopBackgroundWork();
					static_cast< void >(resources.unloadUnusedResources());
					static_cast< void >(resources.terminate());
				}

				/* One pixel per expression over a texture bound as the sampler type. */
				std::vector< uint8_t >
				draw (const Vulkan::TextureInterface & texture, const std::string & samplerType, const std::vector< std::string > & colours)
				{
					std::string list;

					for ( const auto & colour : colours )
					{
						list += (list.empty() ? "" : ", ") + colour;
					}

					const auto count = static_cast< uint32_t >(colours.size());
					const auto reader = std::make_shared< RenderTarget::View2D >("Reader", count, 1, FramebufferPrecisions{8, 8, 8, 8, 0, 0, 1}, 100.0F, false);
					// ASSERT macros need a function returning void, so a failed step here is
					// recorded and the method carries on.
					EXPECT_TRUE(reader->createRenderTarget(m_harness.renderer()));

					const auto set = Tests::makeSamplerSet(m_harness.renderer());
					EXPECT_TRUE(set->writeCombinedImageSampler(0, texture));
					// With three colours the expression is vec4[3](a, b, c)[int(gl_FragCoord.x)].
					// Pixel centres lie at 0.5, 1.5 and 2.5, which truncate to indices 0, 1 and 2.
					EXPECT_TRUE(m_painter->renderFullScreen(*reader, samplerType, "vec4[" + std::to_string(count) + "](" + list + ")[int(gl_FragCoord.x)]", *set));
					reader->markRendered();

					RenderTarget::Abstract::CapturePixmaps pixmaps;
					EXPECT_TRUE(reader->capture(m_harness.renderer().transferManager(), 0, true, false, false, pixmaps));

					return pixmaps[0].data();
				}

				static void
				expectEvery (const std::vector< uint8_t > & pixels, const std::vector< uint8_t > & rgba, const char * what)
				{
					// Without this check an empty readback would pass, as the loop would compare
					// nothing.
					ASSERT_FALSE(pixels.empty()) << what;

					for ( size_t index = 0; index < pixels.size(); ++index )
					{
						// Assumes four bytes per pixel: element 6 is the second pixel's blue and
						// is compared with rgba[2].
						EXPECT_EQ(pixels[index], rgba[index % 4]) << what << ", element " << index;
					}
				}

				Tests::RendererHarness m_harness{{"--window-less"}};
				std::unique_ptr< Tests::TargetPainter > m_painter;
				// Constructed with the fixture, so it already captures when the test body creates
				// the default resources.
				Tests::TraceCapture m_traces;
		};

		// The component of largest magnitude selects the face, here +X, -X, +Y, -Y, +Z, -Z in
		// turn: (0.3, 0.3, -1.0) reads -Z. Six pixels therefore cover all six layers.
		const std::vector< std::string > CubeDirections{
			"textureLod(uTexture, vec3(1.0, 0.2, 0.1), 0.0)", "textureLod(uTexture, vec3(-1.0, 0.0, 0.3), 0.0)",
			"textureLod(uTexture, vec3(0.0, 1.0, 0.0), 0.0)", "textureLod(uTexture, vec3(0.1, -1.0, 0.0), 0.0)",
			"textureLod(uTexture, vec3(0.0, 0.0, 1.0), 0.0)", "textureLod(uTexture, vec3(0.3, 0.3, -1.0), 0.0)",
		};
	}

	TEST_F(DefaultResourcesTest, TheDefaultCubemapIsOpaqueBlackAndThePlaceholdersWhiteAndLit)
	{
		auto & renderer = m_harness.renderer();
		renderer.createDefaultResources(m_harness.resources());

		/* "+DefaultTextureCubemap": opaque black, 16 texels per face. */
		const auto & cubemap = renderer.defaultTextureCubemap();
		ASSERT_NE(cubemap, nullptr);
		EXPECT_EQ(cubemap->name(), "+DefaultTextureCubemap");
		ASSERT_TRUE(cubemap->isCreated());
		EXPECT_EQ(cubemap->image()->width(), 16U);
		EXPECT_EQ(cubemap->image()->arrayLayers(), 6U);
		// The alpha of 255 tells opaque black from a result that is merely zeros.
		expectEvery(this->draw(*cubemap, "samplerCube", CubeDirections), {0, 0, 0, 255}, "default cubemap");

		/* Colour projection: white everywhere, also past the edges. */
		const auto & colour2D = renderer.dummyColorProjectionTexture(false);
		const auto & colourCube = renderer.dummyColorProjectionTexture(true);
		ASSERT_NE(colour2D, nullptr);
		ASSERT_NE(colourCube, nullptr);
		// The border colour only counts under clamp-to-border addressing. The draw alone could not
		// tell a white border from a repeated white texel, so the sampler is checked too.
		EXPECT_EQ(colour2D->sampler()->createInfo().borderColor, VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE);
		expectEvery(this->draw(*colour2D, "sampler2D", {"texture(uTexture, vec2(0.5))", "texture(uTexture, vec2(-3.0, 7.0))", "texture(uTexture, uv)"}), {255, 255, 255, 255}, "2D colour projection");
		expectEvery(this->draw(*colourCube, "samplerCube", CubeDirections), {255, 255, 255, 255}, "cube colour projection");
		EXPECT_TRUE(colourCube->isCubemapTexture());
		EXPECT_EQ(colourCube->type(), VK_IMAGE_VIEW_TYPE_CUBE);

		/* Shadows: every reference depth in [0, 1] passes against the stored 1.0. */
		const auto & shadow2D = renderer.dummyShadowTexture(false);
		const auto & shadowCube = renderer.dummyShadowTexture(true);
		ASSERT_NE(shadow2D, nullptr);
		ASSERT_NE(shadowCube, nullptr);
		// The reference is compared with the stored depth, so 1.0 <= 1.0 passes where a strict
		// less would fail at the far end.
		EXPECT_EQ(shadow2D->sampler()->createInfo().compareOp, VK_COMPARE_OP_LESS_OR_EQUAL);
		// The third coordinate is the reference depth. The lookup yields one float, which vec4()
		// spreads over the four channels, so a pass reads as 255 in each.
		expectEvery(this->draw(*shadow2D, "sampler2DShadow", {"vec4(texture(uTexture, vec3(0.5, 0.5, 0.0)))", "vec4(texture(uTexture, vec3(0.2, 0.9, 0.5)))", "vec4(texture(uTexture, vec3(0.5, 0.5, 1.0)))"}), {255, 255, 255, 255}, "2D shadow");
		// For a cube the first three components are the direction and the fourth is the reference
		// depth.
		expectEvery(this->draw(*shadowCube, "samplerCubeShadow", {"vec4(texture(uTexture, vec4(1.0, 0.0, 0.0, 0.3)))", "vec4(texture(uTexture, vec4(0.0, -1.0, 0.0, 1.0)))"}), {255, 255, 255, 255}, "cube shadow");

		/* A second creation makes nothing new. */
		const auto image = colour2D->image();
		EXPECT_TRUE(colour2D->create(renderer));
		EXPECT_EQ(colour2D->image(), image);

		EXPECT_TRUE(m_traces.anyContains("Dummy shadow texture (Cubemap) created successfully."));
		EXPECT_TRUE(m_traces.anyContains("Dummy color projection texture (2D) created successfully."));

		renderer.clearDefaultResources();
		EXPECT_EQ(renderer.defaultTextureCubemap(), nullptr);
		EXPECT_EQ(renderer.dummyShadowTexture(false), nullptr);
	}

	TEST(PlaceholderTextureTest, ANeverCreatedPlaceholderIsEmptyAndSafeToDestroy)
	{
		DummyShadowTexture shadow{true};
		EXPECT_FALSE(shadow.isCreated());
		// The answers follow from the constructor's flag, with no image behind them: true gives
		// three coordinates, false gives two.
		EXPECT_EQ(shadow.dimensions(), 3U);
		EXPECT_TRUE(shadow.request3DTextureCoordinates());
		shadow.destroy();
		EXPECT_EQ(shadow.image(), nullptr);

		const DummyColorProjectionTexture colour{false};
		EXPECT_EQ(colour.type(), VK_IMAGE_VIEW_TYPE_2D);
		EXPECT_EQ(colour.dimensions(), 2U);
	}
}
