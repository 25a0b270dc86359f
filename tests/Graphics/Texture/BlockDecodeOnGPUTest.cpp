/*
 * These tests compress images to BC7, BC5 and BC4 on the CPU, let the Vulkan device decode the
 * blocks, and judge the texels that come back. The fixture builds one compute pipeline per test;
 * its shader copies a sampled image into a storage buffer. A compressed level is uploaded with its
 * block format, dispatched over, and copied from the mapped buffer to a plain RGBA8 vector. That
 * vector is scored by PSNR against the source, and for BC7 it must also equal the software
 * decoder's output byte for byte. A test checks that the device samples a format before it
 * decodes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include "Base/ThreadPool.hpp"
#include "Graphics/MipChain.hpp"
#include "Graphics/TextureCompressor.hpp"
#include "Support/BlockDecoding.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TextureImages.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Support/VulkanTesting.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/ShaderModule.hpp"
#include "Vulkan/Sync/BufferMemoryBarrier.hpp"
#include "Vulkan/TransferManager.hpp"

using namespace Ovl;
using namespace Ovl::Vulkan;
using Graphics::BlockFormat;
using Graphics::CompressedMipLevel;
using Graphics::TextureCompressor;
using Pixmap = TextureCompressor::Pixmap;
namespace Decoding = Ovl::Testing::BlockDecoding;

namespace
{
	/* Every texel of level 0 fetched unfiltered and packed as RGBA8 into a buffer, row by row. */
	constexpr auto FetchSource{R"(#version 450
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0) uniform sampler2D source;
layout(set = 0, binding = 1) buffer Output { uint texels[]; };
void main ()
{
	const ivec2 size = textureSize(source, 0);
	const ivec2 position = ivec2(gl_GlobalInvocationID.xy);

	if ( position.x < size.x && position.y < size.y )
	{
		texels[position.y * size.x + position.x] = packUnorm4x8(texelFetch(source, position, 0));
	}
}
)"};

	/* Uploads compressed levels to images of their block format and reads them back decoded by the device. */
	class BlockDecodeOnGPUTest : public Tests::TransferManagerFixture
	{
		protected:

			// Objects are built in the order they depend on each other: shader module, set layout,
			// pipeline layout, pipeline. A failed ASSERT leaves the later members null; GoogleTest
			// then skips the test body but still calls TearDown.
			void
			SetUp () override
			{
				TransferManagerFixture::SetUp();

				// A fatal failure inside the base SetUp only returns from that function, so it has
				// to be looked for here before the device is used.
				if ( this->HasFatalFailure() )
				{
					return;
				}

				ASSERT_TRUE(m_compressor.initialize());

				std::string log;
				const auto words = Tests::compileGLSL(Tests::ShaderStage::Compute, FetchSource, &log);
				ASSERT_TRUE(words.has_value()) << log;

				m_module = std::make_unique< ShaderModule >(m_device, VK_SHADER_STAGE_COMPUTE_BIT, *words);
				ASSERT_TRUE(m_module->createOnHardware());

				m_setLayout = std::make_shared< DescriptorSetLayout >(m_device, "BlockDecode");
				// The binding numbers and descriptor types must agree with FetchSource: 0 is the
				// sampled image, 1 the texel buffer. Both are declared before the layout is
				// created.
				ASSERT_TRUE(m_setLayout->declare({0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}));
				ASSERT_TRUE(m_setLayout->declare({1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}));
				ASSERT_TRUE(m_setLayout->createOnHardware());

				m_layout = std::make_shared< PipelineLayout >(m_device, "BlockDecode", PipelineLayout::SetLayouts{m_setLayout}, PipelineLayout::PushConstantRanges{});
				ASSERT_TRUE(m_layout->createOnHardware());

				m_pipeline = std::make_unique< ComputePipeline >(m_device, m_layout);
				ASSERT_TRUE(m_pipeline->setShaderModule(*m_module));
				ASSERT_TRUE(m_pipeline->createOnHardware());

				// The shader reads with texelFetch, which ignores filtering and addressing, but a
				// combined image sampler descriptor still needs a sampler. The braces zero the
				// fields not set below, so anisotropy and comparison stay off.
				VkSamplerCreateInfo samplerInfo{};
				samplerInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
				samplerInfo.magFilter = VK_FILTER_NEAREST;
				samplerInfo.minFilter = VK_FILTER_NEAREST;
				samplerInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
				samplerInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
				samplerInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
				samplerInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
				samplerInfo.maxLod = 0.0F;
				m_sampler = std::make_unique< Sampler >(m_device, samplerInfo);
				ASSERT_TRUE(m_sampler->createOnHardware());

				// Room for 16 sets, each with one image and one buffer. Every decodeOnDevice call
				// takes a set; the mip chain test makes five calls.
				m_descriptorPool = std::make_shared< DescriptorPool >(m_device,
					std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 16}, {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 16}}, 16);
				ASSERT_TRUE(m_descriptorPool->createOnHardware());
			}

			void
			TearDown () override
			{
				// The device can be null when the base SetUp failed. Otherwise it must finish its
				// work before the objects that work uses are destroyed.
				if ( m_device != nullptr )
				{
					m_device->waitIdle("BlockDecodeOnGPUTest");
				}

				// Released from users to what they use, and before the base TearDown, because
				// these objects were created from the device that the base fixture supplies.
				m_descriptorPool.reset();
				m_sampler.reset();
				m_pipeline.reset();
				m_layout.reset();
				m_setLayout.reset();
				m_module.reset();

				TransferManagerFixture::TearDown();
			}

			/* True when the device samples the format (every Vulkan 1.x device with textureCompressionBC does). */
			[[nodiscard]]
			bool
			samples (VkFormat format) const
			{
				// Vulkan reports features separately for linear and optimal tiling; only the
				// optimal mask is consulted.
				return (m_device->physicalDevice()->getFormatProperties(format).optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) != 0;
			}

			/* The level as the device decodes it: RGBA8, row by row; empty with a failure when a step fails. */
			[[nodiscard]]
			std::vector< uint8_t >
			decodeOnDevice (const CompressedMipLevel & level, VkFormat format)
			{
				// TRANSFER_DST lets the blocks be copied in, SAMPLED lets the shader read them.
				auto image = std::make_shared< Image >(m_device, VK_IMAGE_TYPE_2D, format, VkExtent3D{level.width, level.height, 1},
					VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
				// The entry points into level.data without copying it, so the level must stay
				// alive during the upload. The size counts compressed bytes while width and height
				// count texels: a 75 × 45 BC7 level is 19 × 12 blocks of 16 bytes, 3648 bytes.
				const Image::MipLevelData data{level.data.data(), static_cast< uint32_t >(level.data.size()), level.width, level.height};

				if ( !image->createFromMipChain(*m_manager, std::span< const Image::MipLevelData >{&data, 1}, 1) )
				{
					ADD_FAILURE() << "upload refused";

					return {};
				}

				ImageView view{image, VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
				// Four bytes per texel, the one uint that packUnorm4x8 writes with red in its
				// lowest byte. The cast comes first so that the product is computed in size_t; 75
				// × 45 gives 13500 bytes.
				const size_t bytes = static_cast< size_t >(level.width) * level.height * 4;
				Buffer output{m_device, 0, bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true};
				output.setHostReadable(true);

				if ( !view.createOnHardware() || !output.createOnHardware() )
				{
					ADD_FAILURE() << "no view or no output buffer";

					return {};
				}

				DescriptorSet set{m_descriptorPool, m_setLayout};

				// The layout named here is the one the image must be in when the dispatch reads
				// it.
				if ( !set.create() || !set.writeCombinedImageSampler(0, view, *m_sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) || !set.writeStorageBuffer(1, {output.handle(), 0, VK_WHOLE_SIZE}) )
				{
					ADD_FAILURE() << "no descriptor set";

					return {};
				}

				const bool ran = this->submitAndWait([&] (const CommandBuffer & commandBuffer) {
					commandBuffer.bind(*m_pipeline);
					commandBuffer.bind(set, *m_layout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
					// Group counts round up so that the last columns and rows are covered: 75 × 45
					// takes 10 × 6 groups, or 80 × 48 invocations. The shader's bounds test drops
					// the surplus, which would otherwise write into the next row or past the
					// buffer.
					commandBuffer.dispatch((level.width + 7) / 8, (level.height + 7) / 8, 1);
					// Waiting for the submission does not by itself make shader writes visible to
					// the CPU; this barrier does, so it must follow the dispatch.
					commandBuffer.pipelineBarrier(Sync::BufferMemoryBarrier{output.handle(), VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT},
						VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT);
				});

				if ( !ran )
				{
					ADD_FAILURE() << "the decode pass did not run";

					return {};
				}

				std::vector< uint8_t > pixels(bytes);
				const auto * mapped = output.mapMemory(0, bytes);

				if ( mapped == nullptr )
				{
					ADD_FAILURE() << "unable to map the output";

					return {};
				}

				// The copy has to come before the unmapping, which ends the validity of the
				// pointer.
				std::memcpy(pixels.data(), mapped, bytes);
				output.unmapMemory(0, bytes);

				// The image, view, buffer and descriptor set are local and go away on return, so
				// the device is idle before they do.
				m_device->waitIdle("BlockDecodeOnGPUTest");

				return pixels;
			}

			// Declared before the compressor because members are initialised in declaration order
			// and the compressor takes the pool in its initialiser.
			std::shared_ptr< Base::ThreadPool > m_threadPool{std::make_shared< Base::ThreadPool >(4)};
			TextureCompressor m_compressor{m_threadPool};
			std::unique_ptr< ShaderModule > m_module;
			std::shared_ptr< DescriptorSetLayout > m_setLayout;
			std::shared_ptr< PipelineLayout > m_layout;
			std::unique_ptr< ComputePipeline > m_pipeline;
			std::unique_ptr< Sampler > m_sampler;
			std::shared_ptr< DescriptorPool > m_descriptorPool;
	};
}

// Each photograph is checked in three ways at two sizes: closeness to the source, equality with
// the software decoder, and untouched alpha.
TEST_F(BlockDecodeOnGPUTest, PhotographsSurviveBC7)
{
	OVALIS_REQUIRE_TOOL("convert");
	ASSERT_TRUE(this->samples(VK_FORMAT_BC7_UNORM_BLOCK));

	Tests::ScratchDirectory scratch;

	for ( const auto & photograph : Tests::TextureImages::photographs() )
	{
		/* 256 × 256, and an odd size whose edge blocks hang over the image. */
		for ( const auto & [width, height] : {std::pair{256U, 256U}, std::pair{75U, 45U}} )
		{
			const auto pixmap = Tests::TextureImages::render(photograph.source, width, height, scratch.path());
			ASSERT_TRUE(pixmap.isValid()) << photograph.name;

			const auto level = m_compressor.compressSingle(pixmap);
			ASSERT_FALSE(level.data.empty());

			const auto decoded = this->decodeOnDevice(level, VK_FORMAT_BC7_UNORM_BLOCK);
			// A failed decode returns an empty vector and stops here, before psnr compares the two
			// arrays. Equality also shows that the source has four channels per texel.
			ASSERT_EQ(decoded.size(), pixmap.data().size());

			const auto psnr = Decoding::psnr(pixmap.data(), decoded);
			std::cout << "[ PSNR     ] BC7 " << photograph.name << " " << width << "x" << height << ": " << psnr << " dB\n";
			/* Shrunk to 75 × 45 the pictures carry detail at every texel: 2 dB less (bc7enc's best setting gives the rose 39.8 dB). */
			EXPECT_GE(psnr, width == 256 ? photograph.minimumPSNR : photograph.minimumPSNR - 2.0) << photograph.name;

			/* The device and the reference decoder read the same bits: the blocks are well formed. */
			EXPECT_EQ(decoded, Decoding::decodeLevel(level.data, width, height, Decoding::Encoding::BC7)) << photograph.name;
			// The mask has one bit per channel, red lowest, so 0x8 scores alpha alone. An exact
			// 99.0 is the score taken here for a channel without error.
			EXPECT_EQ(Decoding::psnr(pixmap.data(), decoded, 0x8), 99.0) << "opaque alpha kept, " << photograph.name;
		}
	}
}

TEST_F(BlockDecodeOnGPUTest, ChainLevelsDownToOneTexelDecode)
{
	ASSERT_TRUE(this->samples(VK_FORMAT_BC7_SRGB_BLOCK));

	/* A translucent gradient in sRGB, every level decoded by the device (the sRGB view decodes to linear: compare as UNORM). */
	Pixmap pixmap{13, 7, Base::PixelFactory::ChannelMode::RGBA};

	for ( uint32_t y = 0; y < 7; ++y )
	{
		for ( uint32_t x = 0; x < 13; ++x )
		{
			auto * texel = pixmap.data().data() + (y * 13 + x) * 4;
			// The factors keep each channel within a byte over the whole image: red peaks at 12 ×
			// 19 = 228, green at 6 × 36 = 216, blue falls to 116, and alpha runs from 120 to 240.
			texel[0] = static_cast< uint8_t >(x * 19);
			texel[1] = static_cast< uint8_t >(y * 36);
			texel[2] = static_cast< uint8_t >(200 - x * 7);
			texel[3] = static_cast< uint8_t >(120 + y * 20);
		}
	}

	// A level count of 0 gives the full chain. Halving with rounding down yields 13 × 7, 6 × 3, 3
	// × 1 and 1 × 1, hence four levels, none of which fills whole 4 × 4 blocks.
	const auto chain = m_compressor.compress(pixmap, 0, BlockFormat::BC7, true, {});
	ASSERT_EQ(chain.size(), 4U);
	EXPECT_EQ(chain.back().width, 1U);
	EXPECT_EQ(chain.back().height, 1U);

	for ( const auto & level : chain )
	{
		const auto decoded = this->decodeOnDevice(level, VK_FORMAT_BC7_UNORM_BLOCK);
		EXPECT_EQ(decoded, Decoding::decodeLevel(level.data, level.width, level.height, Decoding::Encoding::BC7)) << level.width << "x" << level.height;
	}

	/* Level 0 against its source, alpha included (a two-way gradient in every block: a hard case for one line per subset). */
	const auto base = this->decodeOnDevice(chain.front(), VK_FORMAT_BC7_UNORM_BLOCK);
	EXPECT_GE(Decoding::psnr(pixmap.data(), base, 0xF), 33.0);
}

TEST_F(BlockDecodeOnGPUTest, NormalMapsSurviveBC5AndGreyBC4)
{
	ASSERT_TRUE(this->samples(VK_FORMAT_BC5_UNORM_BLOCK));
	ASSERT_TRUE(this->samples(VK_FORMAT_BC4_UNORM_BLOCK));

	/* The normal map is renormalised before compression: compare with the renormalised source. */
	const auto normals = Graphics::MipChain::renormalizedNormals(Tests::TextureImages::normalMap(256));
	const auto chain = m_compressor.compress(normals, 1, BlockFormat::BC5, false, {});
	ASSERT_EQ(chain.size(), 1U);

	const auto decodedNormals = this->decodeOnDevice(chain[0], VK_FORMAT_BC5_UNORM_BLOCK);
	ASSERT_EQ(decodedNormals.size(), normals.data().size());

	// BC5 stores two channels, so the mask 0x3 scores red and green only. The device returns 0 for
	// blue, which would swamp the result.
	const auto normalPSNR = Decoding::psnr(normals.data(), decodedNormals, 0x3);
	std::cout << "[ PSNR     ] BC5 normal map 256x256: " << normalPSNR << " dB\n";
	EXPECT_GE(normalPSNR, 38.0);

	/* A grey pattern through BC4 (the device decodes red only: the view is not swizzled here). */
	Pixmap grey{96, 60, Base::PixelFactory::ChannelMode::Grayscale};

	for ( uint32_t y = 0; y < 60; ++y )
	{
		for ( uint32_t x = 0; x < 96; ++x )
		{
			// The values stay between 38 and 218, so the cast cannot wrap. The waves repeat after
			// about 38 texels across and 25 down, which leaves gentle slopes inside a 4 × 4 block.
			grey.data()[y * 96 + x] = static_cast< uint8_t >(128 + 90 * std::sin(static_cast< float >(x) / 6.0F) * std::cos(static_cast< float >(y) / 4.0F));
		}
	}

	const auto greyChain = m_compressor.compress(grey, 1, BlockFormat::BC4, false, {});
	ASSERT_EQ(greyChain.size(), 1U);

	const auto decodedGrey = this->decodeOnDevice(greyChain[0], VK_FORMAT_BC4_UNORM_BLOCK);
	ASSERT_EQ(decodedGrey.size(), grey.pixelCount() * 4);

	// The source has one byte per texel and the decoded image four, so the grey is spread into the
	// red bytes of an RGBA array. The other channels stay 0 and differ from the device's opaque
	// alpha, which is why the score below uses mask 0x1.
	std::vector< uint8_t > reference(grey.pixelCount() * 4, 0);

	for ( size_t texel = 0; texel < grey.pixelCount(); ++texel )
	{
		reference[texel * 4] = grey.data()[texel];
	}

	const auto greyPSNR = Decoding::psnr(reference, decodedGrey, 0x1);
	std::cout << "[ PSNR     ] BC4 grey 96x60: " << greyPSNR << " dB\n";
	EXPECT_GE(greyPSNR, 40.0);
}
