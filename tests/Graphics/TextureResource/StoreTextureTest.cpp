#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Graphics/CompressedImageResource.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Resources/ResourcesTesting.hpp"
#include "Support/Eventually.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Graphics::TextureResource
{
	namespace
	{
		/* The image and 2D texture containers over one "Images" store, without a renderer: textures never reach the GPU. */
		class StoreTextureTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_TRUE(m_environment.servicesUp());

					/* A tiny PNG-named file: the variants are made from its path, the pixels are never needed here. */
					m_environment.writeData("Images/wall.png", "not read by these tests");
					m_environment.writeData("Images/broken.png", "not a PNG");
				}

				Resources::Container< Texture2D > &
				start ()
				{
					auto & manager = m_environment.start([] (Resources::Manager & resources) {
						resources.declareContainer< ImageResource >("Image manager", "Images");
						resources.declareContainer< Texture2D >("Texture 2D manager", "Images");
					});

					EXPECT_NE(manager.container< Texture2D >(), nullptr);

					return *manager.container< Texture2D >();
				}

				Tests::TraceCapture m_traces;
				Tests::ResourcesEnvironment m_environment;
		};
	}

	TEST_F(StoreTextureTest, VariantsAreNamedByUsageMadeOnceAndCarryTheirIdentity)
	{
		auto & textures = this->start();
		ASSERT_TRUE(m_environment.merge(R"({"Stores": {"Images": [{"Name": "remote", "Source": "ExternalData", "Data": "https://example.org/remote.png"}]}})"));

		const Usage plain{};
		const Usage albedoFull{true, false, false, true};

		/* The image "wall" stays in its creation while the test runs: its textures wait for it, whatever the threads do. */
		const auto wallImage = std::make_shared< ImageResource >(m_environment.manager(), "wall");
		ASSERT_TRUE(wallImage->initializeEnqueuing(true));
		ASSERT_TRUE(m_environment.manager().container< ImageResource >()->addResource(wallImage));

		const auto wall = getStoreTexture(textures, "wall", plain, true);
		EXPECT_EQ(wall->name(), "wall");

		const auto variant = getStoreTexture(textures, "wall", albedoFull, true);
		EXPECT_EQ(variant->name(), "wall#sRGB#full");
		EXPECT_TRUE(variant->isSRGB());
		EXPECT_TRUE(variant->isFullResolution());
		EXPECT_FALSE(variant->isNormalMap());
		EXPECT_NE(variant, wall);
		EXPECT_EQ(getStoreTexture(textures, "wall", albedoFull, true), variant) << "made once, then shared";
		EXPECT_FALSE(wall->isSRGB()) << "the plain texture is untouched";

		EXPECT_EQ(getStoreTexture(textures, "Default", albedoFull, true)->name(), "Default") << "never a variant of the default";
		EXPECT_EQ(getStoreTexture(textures, "nowhere", albedoFull, true)->name(), "Default") << "unknown names behave as getResource()";

		/* A texture built by hand may still set its identity inside its creation. */
		const auto manual = std::make_shared< Texture2D >(m_environment.manager(), "manual");
		ASSERT_TRUE(manual->initializeEnqueuing(true));
		EXPECT_TRUE(manual->enableSRGB(true));
		EXPECT_TRUE(manual->isSRGB());
		EXPECT_TRUE(manual->abandonLoading());

		const auto remote = getStoreTexture(textures, "remote", albedoFull, true);
		EXPECT_EQ(remote->name(), "Default");
		EXPECT_TRUE(m_traces.anyContains("The texture 'remote' is not a file of the store, its variant 'remote#sRGB#full' cannot be made !"));

		EXPECT_TRUE(wallImage->abandonLoading());
	}

	TEST_F(StoreTextureTest, AFailedImageIsReplacedByTheLoadedDefaultImage)
	{
		auto & textures = this->start();
		auto * images = m_environment.manager().container< ImageResource >();

		/* The default image is loaded first, so that the texture can fall back to it. */
		ASSERT_TRUE(images->getResource("Default", false)->isLoaded());

		const auto texture = textures.getResource("broken", false);
		ASSERT_TRUE(Tests::eventually([&texture] { return texture->status() == Resources::Status::Failed || texture->status() == Resources::Status::Loaded; }));
		ASSERT_NE(texture->localData(), nullptr);
		EXPECT_EQ(texture->localData()->name(), "Default");
		EXPECT_TRUE(m_traces.anyContains("The resource 'broken' (Texture2DResource) goes on without its failed dependency 'broken' (ImageResource)."));

		/* Without a renderer the texture cannot reach the GPU: it says so and fails. */
		EXPECT_EQ(texture->status(), Resources::Status::Failed);
		EXPECT_TRUE(m_traces.anyContains("No graphics renderer to create the texture 'broken' !"));

		/* A KTX2 chain that fails falls back to the default pixels, not to a compressed default. */
		const std::vector< uint8_t > notKTX2(64, 0x42);
		const auto chain = std::make_shared< CompressedImageResource >(m_environment.manager(), "wall.Albedo", 0U);
		const auto fromChain = std::make_shared< Texture2D >(m_environment.manager(), "wall.Albedo");
		ASSERT_TRUE(fromChain->load(chain));
		EXPECT_FALSE(chain->load(std::span< const uint8_t >{notKTX2}));
		ASSERT_TRUE(Tests::eventually([&fromChain] { return fromChain->status() == Resources::Status::Failed || fromChain->status() == Resources::Status::Loaded; }));
		EXPECT_EQ(fromChain->compressedData(), nullptr);
		ASSERT_NE(fromChain->localData(), nullptr);
		EXPECT_EQ(fromChain->localData()->name(), "Default");
	}
}
