/*
 * Feeds cubemaps of a single colour to the scene and reads the results back from the GPU. The
 * fixture starts the renderer, creates its default resources, then a command pool that the
 * readbacks use. One test calls the bake directly, compares the texels of both results with the
 * source colour, then checks a failing bake. The other gives the scene a background that supplies
 * the cubemap and runs logic cycles, expecting a single trace and no result. Both rely on the
 * captured traces to tell a skipped bake from a failed one.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Manager.hpp"
#include "Base/ClassIdentity.hpp"
#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/CubemapResource.hpp"
#include "Graphics/IBLTexture.hpp"
#include "Graphics/Renderable/AbstractBackground.hpp"
#include "Graphics/TextureResource/TextureCubemap.hpp"
#include "Scenes/BindlessTextureSet.hpp"
#include "Scenes/Scene.hpp"
#include "Support/ImageReadback.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"

/* The scene's bake of its environment cubemap into image-based lighting, over a started window-less renderer
 * (lavapipe, validation on, no bindless table): the bake step itself, and the cycles that leave it out on a device that
 * has no table to publish it in. */

namespace Ovl::Scenes
{
	namespace
	{
		using Graphics::IBLTexture;

		/* A background whose whole contribution is its environment cubemap; never loaded, so it draws nothing. */
		class CubemapBackground final : public Graphics::Renderable::AbstractBackground
		{
			public:

				OVL_DECLARE_RESOURCE_IDENTITY("CubemapBackground");

				CubemapBackground (Resources::AbstractServiceProvider & serviceProvider, std::shared_ptr< Graphics::TextureResource::TextureCubemap > cubemap) noexcept
					: AbstractBackground{serviceProvider, "CubemapBackground", 0}, m_cubemap{std::move(cubemap)}
				{

				}

				// Hands out a shared reference, so the test can compare the scene's environment
				// cubemap with its own by pointer.
				[[nodiscard]] std::shared_ptr< Graphics::TextureResource::TextureCubemap > environmentCubemap () const noexcept override { return m_cubemap; }
				bool load () override { return false; }
				bool load (const Json::Value & /*data*/) override { return false; }
				[[nodiscard]] const Graphics::Geometry::Interface * geometry (uint32_t /*levelOfDetail*/) const noexcept override { return nullptr; }
				[[nodiscard]] const Graphics::Material::Interface * material (uint32_t /*layerIndex*/) const noexcept override { return nullptr; }

			private:

				std::shared_ptr< Graphics::TextureResource::TextureCubemap > m_cubemap;
		};

		class SceneEnvironmentBakeTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_TRUE(m_harness.start());

					auto & renderer = m_harness.renderer();
					// Comes before the baker check below, which expects the baker to exist once
					// the default resources do.
					renderer.createDefaultResources(m_harness.resources());
					ASSERT_NE(renderer.iblBaker(), nullptr);

					// Command buffers of a pool may only be submitted to queues of the pool's
					// family, hence the graphics family here.
					m_pool = std::make_shared< Vulkan::CommandPool >(renderer.device(), renderer.device()->graphicsQueues().familyIndex(), true, true);
					ASSERT_TRUE(m_pool->createOnHardware());
				}

				void
				TearDown () override
				{
					// Vulkan forbids destroying objects that pending work still uses, so the
					// device must be idle before the resources go.
					m_harness.renderer().device()->waitIdle("SceneEnvironmentBakeTest");
					m_harness.renderer().clearDefaultResources();
				}

				/* A created half-float cubemap of one colour. */
				std::shared_ptr< Graphics::TextureResource::TextureCubemap >
				constantCubemap (const char * name, const std::array< float, 3 > & colour)
				{
					constexpr uint32_t Size{16};
					std::array< std::vector< uint16_t >, 6 > faces;

					for ( auto & face : faces )
					{
						for ( uint32_t texel = 0; texel < Size * Size; ++texel )
						{
							// Four halves per texel, so a 16 x 16 face holds 256 texels and 1024
							// values.
							face.insert(face.end(), {Graphics::CubemapResource::toHalf(colour[0]), Graphics::CubemapResource::toHalf(colour[1]), Graphics::CubemapResource::toHalf(colour[2]), 0x3C00});
						}
					}

					auto cubemap = std::make_shared< Graphics::CubemapResource >(m_harness.resources(), name);
					// EXPECT, not ASSERT: the fatal macros return without a value, which does not
					// compile in a function that returns a texture.
					EXPECT_TRUE(cubemap->loadHDR(Size, faces));

					auto texture = std::make_shared< Graphics::TextureResource::TextureCubemap >(m_harness.resources(), name);
					EXPECT_TRUE(texture->load(cubemap));
					EXPECT_TRUE(texture->isCreated());

					return texture;
				}

				/* Every face of one level of a baked cubemap, as RGBA floats. */
				std::vector< float >
				read (const IBLTexture & texture, uint32_t level, uint32_t face)
				{
					return Tests::halfTexels(Tests::readImageLevel(m_pool, *texture.image(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, level, face));
				}

				// Declared before the harness, so it is built first and destroyed last; the pool,
				// declared after the harness, is released before it.
				Tests::TraceCapture m_traces;
				Tests::RendererHarness m_harness{{"--window-less"}};
				Audio::Manager m_audio;
				std::shared_ptr< Vulkan::CommandPool > m_pool;
		};
	}

	TEST_F(SceneEnvironmentBakeTest, TheBakeStepFillsBothCubemapsWithAConstantBackgroundsColour)
	{
		// Three different values, so swapped channels show. All are powers of two, which a
		// half-float holds exactly, leaving the tolerance to the bake itself.
		constexpr std::array< float, 3 > Colour{0.25F, 0.5F, 1.0F};
		Scene scene{m_harness.renderer(), m_audio, "Baked", 100.0F};
		const auto cubemap = this->constantCubemap("Constant", Colour);

		// A weighted average of a constant is that constant, so every face and level must come out
		// as Colour, whatever the width of the filter.
		ASSERT_TRUE(scene.bakeEnvironmentIBL(cubemap));
		ASSERT_NE(scene.bakedIrradiance(), nullptr);
		ASSERT_NE(scene.bakedPrefiltered(), nullptr);
		EXPECT_EQ(scene.bakedIrradiance()->role(), IBLTexture::Role::IrradianceCubemap);
		EXPECT_EQ(scene.bakedPrefiltered()->role(), IBLTexture::Role::PrefilteredCubemap);
		// Fatal because the loop below reads levels 0 to 5.
		ASSERT_EQ(scene.bakedPrefiltered()->mipLevels(), 6U);

		const auto expectColour = [&Colour] (const std::vector< float > & texels, const std::string & where) {
			// An empty readback would run no iteration below and pass unnoticed. A fatal failure
			// leaves only this lambda; the test goes on with the next image.
			ASSERT_FALSE(texels.empty()) << where;

			for ( size_t texel = 0; texel < texels.size() / 4; ++texel )
			{
				for ( size_t channel = 0; channel < 3; ++channel )
				{
					// Texels are four floats wide: channel 1 of texel 2 is element 9. Alpha is not
					// compared.
					ASSERT_NEAR(texels[texel * 4 + channel], Colour[channel], 1e-3F) << where << ", texel " << texel;
				}
			}
		};

		for ( uint32_t face = 0; face < 6; ++face )
		{
			expectColour(this->read(*scene.bakedIrradiance(), 0, face), "irradiance, face " + std::to_string(face));

			for ( uint32_t level = 0; level < 6; ++level )
			{
				expectColour(this->read(*scene.bakedPrefiltered(), level, face), "prefiltered level " + std::to_string(level) + ", face " + std::to_string(face));
			}
		}

		// Must precede the failing bake below, which traces this very text.
		EXPECT_FALSE(m_traces.anyContains("Unable to bake the environment IBL"));

		/* A cubemap that is not on the GPU: the scene says which one, and the last bake stays. */
		const auto baked = scene.bakedPrefiltered();
		// Constructed without a load, unlike the result of constantCubemap.
		const auto unloaded = std::make_shared< Graphics::TextureResource::TextureCubemap >(m_harness.resources(), "Unloaded");

		EXPECT_FALSE(scene.bakeEnvironmentIBL(unloaded));
		EXPECT_EQ(m_traces.count(Base::Severity::Error, Scene::TracerTag, "Unable to bake the environment IBL from 'Unloaded' !"), 1U);
		EXPECT_EQ(m_traces.count(Base::Severity::Error, "GraphicsComputeIBLBaker", "The source environment texture is not a created cubemap !"), 1U);
		EXPECT_EQ(scene.bakedPrefiltered(), baked);
	}

	TEST_F(SceneEnvironmentBakeTest, WithoutTheBindlessTableACubemapBackgroundIsTracedOnceAndNotBaked)
	{
		ASSERT_FALSE(m_harness.renderer().bindlessTextureManager().usable()) << "lavapipe has no descriptor indexing";

		const auto cubemap = this->constantCubemap("Sky", {0.5F, 0.5F, 0.5F});
		Scene scene{m_harness.renderer(), m_audio, "Unbaked", 100.0F, std::make_shared< CubemapBackground >(m_harness.resources(), cubemap)};
		// Shows that the scene does see a cubemap, so the missing bake below cannot be put down to
		// a missing source.
		ASSERT_EQ(scene.environmentCubemap(), cubemap);

		// Several cycles, because a trace repeated on each would count 5 instead of 1.
		for ( uint64_t cycle = 1; cycle <= 5; ++cycle )
		{
			scene.processLogics(cycle, false);
		}

		EXPECT_EQ(m_traces.count(Base::Severity::Info, Scene::TracerTag, "The device has no descriptor indexing: the environment of scene 'Unbaked' is not baked into image-based lighting, its passes take the ambient light alone."), 1U);
		EXPECT_EQ(scene.bakedIrradiance(), nullptr);
		EXPECT_EQ(scene.bakedPrefiltered(), nullptr);
		EXPECT_EQ(scene.bindlessTextureSet().snapshot().irradianceCubemap, nullptr);
		EXPECT_FALSE(m_traces.anyContains("Environment IBL baked"));
		// With neither the success nor the failure text traced, the bake was left out rather than
		// tried and failed.
		EXPECT_FALSE(m_traces.anyContains("Unable to bake the environment IBL"));
	}
}
