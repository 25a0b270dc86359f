/*
 * Follows compressed textures from a file, a memory blob or a missing name to the resource that a
 * container hands out. The fixture writes KTX2 files into a scratch store, then start() builds a
 * manager over it and returns the texture container. Each test asks for a resource by its file
 * name without extension and checks its status, its decoded levels and the messages traced on the
 * way. Files and settings are put in place before start(). A last test uses a real renderer,
 * because making the default image needs its compressor.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Graphics/CompressedImageResource.hpp"
#include "Graphics/KTX2Writer.hpp"
#include "KTX2Testing.hpp"
#include "Resources/ResourcesTesting.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
using namespace Ovl::Graphics;
using namespace Ovl::Tests::KTX2Testing;

namespace
{
	constexpr auto Tag{CompressedImageResource::TracerTag};

	/** @brief A resource manager with the compressed image container on "GPUTextures", over a scratch data directory. */
	class CompressedImageResourceTest : public testing::Test
	{
		protected:

			// Runs after the test body, whose local resource pointers are gone by then, so the
			// unload can release them. Background work stops first so that no load runs during the
			// unload and the termination. The manager stays null in a test that never called
			// start().
			void
			TearDown () override
			{
				if ( m_manager != nullptr )
				{
					m_manager->stopBackgroundWork();
					static_cast< void >(m_manager->unloadUnusedResources());
					static_cast< void >(m_manager->terminate());
					m_manager.reset();
				}
			}

			/** @brief Writes a store file through the KTX2 writer. */
			void
			writeTexture (const std::string & fileName, VkFormat format, uint32_t size, uint32_t levels, bool binary = false)
			{
				// The path ends in the store's name that start() gives to the container. The chain
				// is square and gets 8 bytes per block for BC4 and 16 for other formats, so only
				// formats with 16-byte blocks, such as BC5 and BC7, may join BC4 here. A failed
				// assertion leaves this helper only; the test itself goes on.
				const auto path = m_environment.dataStores() / "GPUTextures" / fileName;
				ASSERT_TRUE(KTX2Writer::write(path, format, makeChain(size, size, levels, format == VK_FORMAT_BC4_UNORM_BLOCK ? 8 : 16), 0, "", binary));
			}

			// Creates the manager, declares the container and only then initializes. The returned
			// reference belongs to the manager and ends with it in TearDown.
			Resources::Container< CompressedImageResource > &
			start ()
			{
				m_manager = std::make_unique< Resources::Manager >(m_environment.services());
				m_manager->declareContainer< CompressedImageResource >("Compressed image manager", "GPUTextures");
				static_cast< void >(m_manager->initialize());

				return *m_manager->container< CompressedImageResource >();
			}

			// Declared before the manager so that it is destroyed after it: the manager is built
			// on the services of this environment.
			Tests::ResourcesEnvironment m_environment;
			std::unique_ptr< Resources::Manager > m_manager;
	};
}

TEST_F(CompressedImageResourceTest, StoreFilesLoadAsReadyChains)
{
	// Six levels are the full chain of 32 pixels: 32, 16, 8, 4, 2 and 1.
	writeTexture("Rock.Color.ktx2", VK_FORMAT_BC7_SRGB_BLOCK, 32, 6, true);
	writeTexture("Rock.Roughness.ktx2", VK_FORMAT_BC4_UNORM_BLOCK, 8, 4);
	auto & container = start();

	const auto colour = container.getResource("Rock.Color", false);
	ASSERT_NE(colour, nullptr);
	ASSERT_TRUE(colour->isLoaded());
	// Stored as sRGB but reported as UNORM: the load keeps the block data and drops the sRGB
	// variant of the format.
	EXPECT_EQ(colour->result().format, VK_FORMAT_BC7_UNORM_BLOCK);
	EXPECT_TRUE(colour->result().binaryAlphaMask);
	ASSERT_EQ(colour->result().levels.size(), 6u);
	EXPECT_EQ(colour->result().levels.front().data, makeChain(32, 32, 1, 16).front().data);
	// Blocks per level, each of 16 bytes: 8 × 8 = 64, 4 × 4 = 16, 2 × 2 = 4, then one block for
	// each of the 4, 2 and 1 pixel levels. That makes 87 blocks, or 1392 bytes, on top of the
	// object itself.
	EXPECT_EQ(colour->memoryOccupied(), sizeof(CompressedImageResource) + (64 + 16 + 4 + 1 + 1 + 1) * 16);
	EXPECT_STREQ(colour->classLabel(), "CompressedImageResource");
	EXPECT_TRUE(colour->is(Base::ObservableTrait::getClassUID("CompressedImageResource")));

	const auto roughness = container.getResource("Rock.Roughness", false);
	ASSERT_NE(roughness, nullptr);
	EXPECT_TRUE(roughness->isLoaded());
	EXPECT_EQ(roughness->result().format, VK_FORMAT_BC4_UNORM_BLOCK);
}

TEST_F(CompressedImageResourceTest, TheMaximumDimensionSettingClampsTheChain)
{
	writeTexture("Wall.Color.ktx2", VK_FORMAT_BC7_UNORM_BLOCK, 64, 7);
	m_environment.settings().set< uint32_t >(CompressedImageResource::MaxDimensionKey, 16);
	auto & container = start();

	// Opened after the start-up so that the count covers only the messages of this load.
	const Tests::TraceCapture log;
	const auto wall = container.getResource("Wall.Color", false);

	ASSERT_TRUE(wall != nullptr && wall->isLoaded());
	EXPECT_EQ(wall->result().levels.front().width, 16u);
	// The levels of 64 and 32 pixels are dropped, and 16, 8, 4, 2 and 1 remain out of seven.
	EXPECT_EQ(wall->result().levels.size(), 5u);
	EXPECT_EQ(log.count(Base::Severity::Info, KTX2Decoder::TracerTag, "The KTX2 container 'Wall.Color' was clamped from 64x64 down to 16x16 (2 top level(s) dropped)."), 1u);
}

TEST_F(CompressedImageResourceTest, MaximumDimensionIsStoredWithItsDefault)
{
	EXPECT_EQ(CompressedImageResource::maxDimension(m_environment.settings()), 4096u);
	// The fallback 7 differs from the default on purpose: 4096 can only come back if the call
	// above stored it, so the two checks must keep this order.
	EXPECT_EQ(m_environment.settings().get< uint32_t >(CompressedImageResource::MaxDimensionKey, 7), 4096u);
}

TEST_F(CompressedImageResourceTest, RefusedFilesFailTheirResourceWithTheReason)
{
	struct Case
	{
		const char * name;
		std::string message;
	};

	writeTexture("Rock.NormalGL.ktx2", VK_FORMAT_BC4_UNORM_BLOCK, 8, 1);
	// BC5 holds the two channels a normal map needs, so this refusal comes from the purpose in the
	// name and not from the channel count.
	writeTexture("Rock.NormalDX.ktx2", VK_FORMAT_BC5_UNORM_BLOCK, 8, 1);
	writeTexture("Moss.Color-Opacity.ktx2", VK_FORMAT_BC5_UNORM_BLOCK, 8, 1);
	// Fails on the identifier, whereas the next file has a valid 12-byte identifier followed by
	// zeros and gets as far as the container's header.
	m_environment.writeData("GPUTextures/Sand.Color.ktx2", "PNG, not KTX2");
	m_environment.writeData("GPUTextures/Clay.Color.ktx2", std::string{"\xABKTX 20\xBB\r\n\x1A\n", 12} + std::string(100, '\0'));
	auto & container = start();

	// The messages are compared whole. In the last one, the double quotes inside the single ones
	// are what streaming a std::filesystem::path writes.
	const std::vector< Case > cases{
		{"Rock.NormalGL", "The GPU texture 'Rock.NormalGL' is refused: its purpose needs 2 channel(s), its format holds 1."},
		{"Rock.NormalDX", "The GPU texture 'Rock.NormalDX' is refused: a Direct3D normal map (NormalDX) is a source only: bake it to NormalGL (expected <TextureName>.<Purpose>, graphics § 40)."},
		{"Moss.Color-Opacity", "The GPU texture 'Moss.Color-Opacity' is refused: its purpose needs 4 channel(s), its format holds 2."},
		{"Sand.Color", "The file '\"" + (m_environment.dataStores() / "GPUTextures" / "Sand.Color.ktx2").string() + "\"' is not a KTX2 container !"},
	};

	for ( const auto & testCase : cases )
	{
		// A fresh capture per case, so that a message from an earlier case cannot satisfy the
		// count of this one.
		const Tests::TraceCapture log;
		const auto resource = container.getResource(testCase.name, false);

		// A refused file still yields a resource, in the Failed state and without levels. This
		// differs from an unknown name, which falls back to the default image.
		ASSERT_NE(resource, nullptr) << testCase.name;
		EXPECT_EQ(resource->status(), Resources::Status::Failed) << testCase.name;
		EXPECT_TRUE(resource->result().levels.empty()) << testCase.name;
		EXPECT_EQ(log.count(Base::Severity::Error, Tag, testCase.message), 1u) << testCase.name;
	}

	const Tests::TraceCapture log;
	const auto clay = container.getResource("Clay.Color", false);
	ASSERT_NE(clay, nullptr);
	EXPECT_EQ(clay->status(), Resources::Status::Failed);
	// Only the start of the message is matched, since the rest is the reason given by the
	// container reader. That is why this file stays out of the table.
	EXPECT_TRUE(log.anyContains("Unable to open the KTX2 container 'Clay.Color' : "));
}

TEST_F(CompressedImageResourceTest, BlobsLoadAsManualResources)
{
	auto & container = start();
	const auto bytes = makeContainer(shape2D(141, 16, 8, 3));

	// The name has no purpose suffix, unlike the store files, and the blob still loads. Its three
	// levels (16 × 8, 8 × 4, 4 × 2) stop short of the full chain, which is accepted too.
	const auto blob = container.getOrCreateResourceSync("Scene/Image0", [&bytes] (CompressedImageResource & resource) {
		return resource.load(bytes);
	});

	ASSERT_NE(blob, nullptr);
	ASSERT_TRUE(blob->isLoaded());
	EXPECT_EQ(blob->result().format, VK_FORMAT_BC5_UNORM_BLOCK);
	EXPECT_EQ(blob->result().levels.size(), 3u);

	const Tests::TraceCapture log;
	const std::vector< uint8_t > notKTX2{1, 2, 3, 4};
	static_cast< void >(container.getOrCreateResourceSync("Scene/Image1", [&notKTX2] (CompressedImageResource & resource) {
		return resource.load(notKTX2);
	}));

	EXPECT_EQ(log.count(Base::Severity::Error, Tag, "The blob given for 'Scene/Image1' is not a KTX2 container !"), 1u);
}

TEST_F(CompressedImageResourceTest, JSONDescriptionsAreRefused)
{
	auto & container = start();
	// Adds a described resource to the running manager, so the name is known and the load reaches
	// the JSON path instead of the default image.
	ASSERT_TRUE(m_manager->update(*Base::FastJSON::getRootFromString(R"({"Stores": {"GPUTextures": [{"Name": "Described.Color", "Source": "DirectData", "Data": {"Size": 4}}]}})", 16, false)));

	const Tests::TraceCapture log;
	const auto described = container.getResource("Described.Color", false);

	ASSERT_NE(described, nullptr);
	EXPECT_EQ(described->status(), Resources::Status::Failed);
	EXPECT_EQ(log.count(Base::Severity::Error, Tag, "This method can't be used !"), 1u);
}

TEST_F(CompressedImageResourceTest, TheDefaultImageSaysTheCompressorIsMissing)
{
	auto & container = start();

	const Tests::TraceCapture log;
	// An unknown name asks for the default image, which has to be compressed on the spot. No
	// renderer exists here, so the result is null rather than a failed resource, and two errors
	// explain it.
	EXPECT_EQ(container.getResource("Nowhere.Color", false), nullptr);
	EXPECT_EQ(log.count(Base::Severity::Error, Tag, "Unable to compress the default pixmap !"), 1u);
	EXPECT_EQ(log.count(Base::Severity::Error, Tag, "The renderer's texture compressor is not available: the default compressed image cannot be made."), 1u);
}

TEST(CompressedImageDefaultTest, TheRenderersCompressorMakesTheDefaultImage)
{
	// Declared first, so it is destroyed last: the manager and the image used below come from its
	// renderer.
	Tests::RendererHarness harness{{"--window-less"}};
	ASSERT_TRUE(harness.start());

	auto & manager = harness.renderer().resourceManager();
	manager.declareContainer< CompressedImageResource >("Compressed image manager", "GPUTextures");
	ASSERT_TRUE(manager.initialize());

	const auto image = manager.container< CompressedImageResource >()->getResource("Nowhere.Color", false);

	ASSERT_NE(image, nullptr);
	EXPECT_EQ(image->status(), Resources::Status::Loaded);
	EXPECT_EQ(image->result().format, VK_FORMAT_BC7_UNORM_BLOCK);
	ASSERT_EQ(image->result().levels.size(), 1U);
	/* 64 x 64 pixels: 16 x 16 blocks of 16 bytes. */
	EXPECT_EQ(image->result().levels[0].data.size(), 16U * 16U * 16U);

	// There is no fixture here to close the manager, so the same order as in TearDown is repeated
	// by hand while the harness is still alive.
	manager.stopBackgroundWork();
	static_cast< void >(manager.unloadUnusedResources());
	static_cast< void >(manager.terminate());
}
