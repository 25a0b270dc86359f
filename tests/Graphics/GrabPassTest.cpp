#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/GrabPass.hpp"
#include "Support/EffectDrawing.hpp"
#include "Support/ImageReadback.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/AttachmentFormats.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"

/*
 * The grab pass on the renderer: scene images of known bytes, resting in their attachment layouts, are grabbed and the
 * copies read back (exact for every buffer; the colour's mip chain the box average of the level above, as computed
 * here from the read-back); absent formats leave null copies and are skipped by the grab; create is done once,
 * destroy empties, and a new size is a new creation; the samplers are those of the renderer's cache as described.
 * The validation layer checks every layout the grab assumes and leaves: the sources are read back afterwards in their
 * attachment layouts and the copies in the shader read-only one.
 */

namespace Ovl::Graphics
{
	namespace
	{
		using Auxiliary = GrabPass::Auxiliary;

		constexpr uint32_t Width{8};
		constexpr uint32_t Height{6};

		/* The scene target's formats, as the renderer makes its internal target. */
		constexpr auto ColorFormat{VK_FORMAT_R16G16B16A16_SFLOAT};
		constexpr auto DepthFormat{VK_FORMAT_D32_SFLOAT};
		constexpr auto NormalsFormat{VK_FORMAT_R16G16B16A16_SFLOAT};
		constexpr auto MaterialPropertiesFormat{VK_FORMAT_R8G8B8A8_UNORM};
		constexpr auto AlbedoFormat{VK_FORMAT_R8G8B8A8_SRGB};
		constexpr auto VelocityFormat{VK_FORMAT_R16G16_SFLOAT};
		constexpr auto ReactiveFormat{VK_FORMAT_R8_UNORM};

		constexpr std::array< VkFormat, GrabPass::AuxiliaryCount > AuxiliaryFormats{DepthFormat, NormalsFormat, MaterialPropertiesFormat, AlbedoFormat, VelocityFormat, ReactiveFormat};
		constexpr std::array< const char *, GrabPass::AuxiliaryCount > AuxiliaryNames{"depth", "normals", "material properties", "albedo", "velocity", "reactive"};

		[[nodiscard]]
		constexpr size_t
		at (Auxiliary buffer) noexcept
		{
			return static_cast< size_t >(buffer);
		}

		[[nodiscard]]
		bool
		isDepthFormat (VkFormat format) noexcept
		{
			return (Vulkan::formatAspects(format) & VK_IMAGE_ASPECT_DEPTH_BIT) != 0;
		}

		/* The half-float channels of a texel (0 for the other formats). */
		[[nodiscard]]
		uint32_t
		halfChannels (VkFormat format) noexcept
		{
			switch ( format )
			{
				case VK_FORMAT_R16G16B16A16_SFLOAT :
					return 4;

				case VK_FORMAT_R16G16_SFLOAT :
					return 2;

				default :
					return 0;
			}
		}

		/* The bytes of a format's texel as copies move them (a depth texel of a combined format is its 32-bit depth). */
		[[nodiscard]]
		uint32_t
		texelBytes (VkFormat format)
		{
			if ( isDepthFormat(format) )
			{
				return 4;
			}

			return Vulkan::Image::pixelBytes(format);
		}

		/*
		 * Distinct texels of a format, from a seed: half floats of multiples of 1/8 in [-4, 8] (exact halves, signs and
		 * magnitudes above 1 included), depths in [0, 1) as floats, any byte for the rest.
		 */
		[[nodiscard]]
		std::vector< uint8_t >
		pattern (VkFormat format, uint32_t width, uint32_t height, uint32_t seed)
		{
			const size_t texels = static_cast< size_t >(width) * height;
			std::vector< uint8_t > bytes(texels * texelBytes(format));
			uint32_t state = seed * 2654435761U + 12345U;

			const auto next = [&state] () {
				state = state * 1664525U + 1013904223U;

				return state >> 8;
			};

			if ( const auto channels = halfChannels(format); channels > 0 )
			{
				for ( size_t value = 0; value < texels * channels; ++value )
				{
					const auto half = Tests::floatToHalf(static_cast< float >(next() % 97) * 0.125F - 4.0F);
					std::memcpy(bytes.data() + value * 2, &half, 2);
				}
			}
			else if ( isDepthFormat(format) )
			{
				for ( size_t texel = 0; texel < texels; ++texel )
				{
					const float depth = static_cast< float >(next() % 4096) / 4096.0F;
					std::memcpy(bytes.data() + texel * 4, &depth, 4);
				}
			}
			else
			{
				for ( auto & byte : bytes )
				{
					byte = static_cast< uint8_t >(next());
				}
			}

			return bytes;
		}

		/* The texels of one region of a tightly packed image, row by row. */
		[[nodiscard]]
		std::vector< uint8_t >
		region (const std::vector< uint8_t > & bytes, uint32_t imageWidth, uint32_t texelSize, uint32_t width, uint32_t height)
		{
			std::vector< uint8_t > result;

			for ( uint32_t row = 0; row < height; ++row )
			{
				const auto * start = bytes.data() + static_cast< size_t >(row) * imageWidth * texelSize;
				result.insert(result.end(), start, start + static_cast< size_t >(width) * texelSize);
			}

			return result;
		}

		/* Equal bytes, or the first texel that differs. */
		[[nodiscard]]
		::testing::AssertionResult
		sameTexels (const std::vector< uint8_t > & got, const std::vector< uint8_t > & expected, uint32_t texelSize)
		{
			if ( got.size() != expected.size() )
			{
				return ::testing::AssertionFailure() << got.size() << " bytes read back, " << expected.size() << " expected";
			}

			for ( size_t index = 0; index < got.size(); ++index )
			{
				if ( got[index] != expected[index] )
				{
					return ::testing::AssertionFailure() << "texel " << index / texelSize << " differs at byte " << index % texelSize << ": " << static_cast< int >(got[index]) << " instead of "
						<< static_cast< int >(expected[index]);
				}
			}

			return ::testing::AssertionSuccess();
		}

		/*
		 * Whether an RGBA16F image is the 2 × 2 box average of the one above it (2 × 1 where the one above has one row)
		 * within one step of a half at each value: the linear filter's rounding into 16 bits.
		 */
		[[nodiscard]]
		::testing::AssertionResult
		isBoxAverage (const std::vector< uint8_t > & got, uint32_t width, uint32_t height, const std::vector< uint8_t > & above, uint32_t aboveWidth, uint32_t aboveHeight)
		{
			if ( got.size() != static_cast< size_t >(width) * height * 8 || above.size() != static_cast< size_t >(aboveWidth) * aboveHeight * 8 )
			{
				return ::testing::AssertionFailure() << got.size() << " bytes read back for " << width << " × " << height << " texels";
			}

			const auto values = Tests::halfTexels(got);
			const auto aboveValues = Tests::halfTexels(above);

			for ( uint32_t y = 0; y < height; ++y )
			{
				for ( uint32_t x = 0; x < width; ++x )
				{
					for ( uint32_t channel = 0; channel < 4; ++channel )
					{
						double sum = 0.0;
						uint32_t count = 0;

						for ( uint32_t dy = 0; dy < std::min(aboveHeight, 2U); ++dy )
						{
							for ( uint32_t dx = 0; dx < 2; ++dx )
							{
								sum += aboveValues[((static_cast< size_t >(y) * 2 + dy) * aboveWidth + x * 2 + dx) * 4 + channel];
								++count;
							}
						}

						const double expected = sum / count;
						const double value = values[(static_cast< size_t >(y) * width + x) * 4 + channel];

						if ( std::abs(value - expected) > std::ldexp(std::max(std::abs(expected), 0x1p-14), -10) )
						{
							return ::testing::AssertionFailure() << "texel (" << x << ", " << y << "), channel " << channel << ": " << value << " instead of " << expected;
						}
					}
				}
			}

			return ::testing::AssertionSuccess();
		}

		class GrabPassTest : public Tests::Offscreen::EffectTest
		{
			protected:

				GrabPassTest () noexcept : EffectTest{Width, Height} { }

				void
				TearDown () override
				{
					if ( m_device != nullptr )
					{
						m_device->waitIdle("GrabPassTest");
					}

					m_sources.clear();

					EffectTest::TearDown();
				}

				/* The layout a scene image of the format rests in between the scene's passes. */
				[[nodiscard]]
				static VkImageLayout
				attachmentLayout (VkFormat format) noexcept
				{
					return isDepthFormat(format) ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
				}

				[[nodiscard]]
				static VkImageAspectFlags
				copiedAspect (VkFormat format) noexcept
				{
					return isDepthFormat(format) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
				}

				/* A scene image holding the bytes (its depth aspect for a depth format), left in its attachment layout; null, with a test failure, when it cannot be made. */
				const Vulkan::Image *
				source (VkFormat format, uint32_t width, uint32_t height, const std::vector< uint8_t > & bytes)
				{
					const auto attachment = isDepthFormat(format) ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
					auto image = std::make_shared< Vulkan::Image >(m_device, VK_IMAGE_TYPE_2D, format, VkExtent3D{width, height, 1},
						VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | attachment);

					Vulkan::Buffer staging{m_device, 0, bytes.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true};

					if ( !image->createOnHardware() || !staging.createOnHardware() )
					{
						ADD_FAILURE() << "the source image of format " << static_cast< int >(format) << " was not made";

						return nullptr;
					}

					auto * mapped = staging.mapMemory(0, bytes.size());

					if ( mapped == nullptr )
					{
						ADD_FAILURE() << "the staging buffer cannot be mapped";

						return nullptr;
					}

					std::memcpy(mapped, bytes.data(), bytes.size());
					staging.unmapMemory(0, bytes.size());

					const VkImageSubresourceRange everything{Vulkan::formatAspects(format), 0, 1, 0, 1};
					const bool uploaded = this->submit([&] (const Vulkan::CommandBuffer & commandBuffer) {
						commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{image->handle(), 0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, everything},
							VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);

						VkBufferImageCopy copy{};
						copy.imageSubresource = {copiedAspect(format), 0, 0, 1};
						copy.imageExtent = {width, height, 1};
						commandBuffer.copyBufferToImage(staging, *image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, {&copy, 1});

						commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{image->handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
							VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, attachmentLayout(format), everything}, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
					});

					if ( !uploaded )
					{
						return nullptr;
					}

					m_sources.push_back(std::move(image));

					return m_sources.back().get();
				}

				/* The same with the pattern of the seed. */
				const Vulkan::Image *
				source (VkFormat format, uint32_t width, uint32_t height, uint32_t seed)
				{
					return this->source(format, width, height, pattern(format, width, height, seed));
				}

				bool
				submit (const Tests::Offscreen::Recorder & record)
				{
					return Tests::Offscreen::submitAndWait(m_pool, m_offscreen->queue(), record);
				}

				/* One level of a copy, read back in the shader read-only layout the grab leaves it in. */
				[[nodiscard]]
				std::vector< uint8_t >
				readCopy (const Vulkan::Image & copy, uint32_t level = 0)
				{
					return Tests::readImageLevel(m_pool, m_offscreen->queue(), copy, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, level, 0, copiedAspect(copy.format()));
				}

				/* A source read back in the attachment layout the grab must have returned it to. */
				[[nodiscard]]
				std::vector< uint8_t >
				readSource (const Vulkan::Image & image)
				{
					return Tests::readImageLevel(m_pool, m_offscreen->queue(), image, attachmentLayout(image.format()), 0, 0, copiedAspect(image.format()));
				}

				/* Every copy of the scene target's formats, or those given. */
				bool
				create (GrabPass & grab, uint32_t width, uint32_t height, const std::array< VkFormat, GrabPass::AuxiliaryCount > & formats = AuxiliaryFormats, VkFormat colorFormat = ColorFormat)
				{
					return grab.create(this->renderer(), width, height, colorFormat, formats[0], formats[1], formats[2], formats[3], formats[4], formats[5]);
				}

				/* The scene images of one grab and the bytes they hold. */
				struct Scene
				{
					GrabPass::Sources sources;
					std::vector< uint8_t > colorBytes;
					std::array< std::vector< uint8_t >, GrabPass::AuxiliaryCount > auxiliaryBytes;
				};

				/*
				 * A colour source and one source of each auxiliary format that is not undefined, each of its own pattern (the
				 * seed for the colour, the next ones in Auxiliary order); a test failure when one cannot be made.
				 */
				[[nodiscard]]
				Scene
				scene (uint32_t width, uint32_t height, const std::array< VkFormat, GrabPass::AuxiliaryCount > & formats, uint32_t seed)
				{
					Scene result;
					result.colorBytes = pattern(ColorFormat, width, height, seed);
					result.sources.color = this->source(ColorFormat, width, height, result.colorBytes);
					EXPECT_NE(result.sources.color, nullptr) << "colour source";

					for ( size_t buffer = 0; buffer < GrabPass::AuxiliaryCount; ++buffer )
					{
						if ( formats[buffer] != VK_FORMAT_UNDEFINED )
						{
							result.auxiliaryBytes[buffer] = pattern(formats[buffer], width, height, seed + 1 + static_cast< uint32_t >(buffer));
							result.sources.auxiliaries[buffer] = this->source(formats[buffer], width, height, result.auxiliaryBytes[buffer]);
							EXPECT_NE(result.sources.auxiliaries[buffer], nullptr) << AuxiliaryNames[buffer] << " source";
						}
					}

					return result;
				}

				/* The renderer's grab of the scene's colour and depth (both must exist); false, with a test failure, when it cannot be run. */
				bool
				grabColorAndDepth (const GrabPass & grab, const Scene & scene)
				{
					const auto * depth = scene.sources.auxiliaries[at(Auxiliary::Depth)];

					if ( scene.sources.color == nullptr || depth == nullptr )
					{
						ADD_FAILURE() << "no colour or depth source";

						return false;
					}

					return this->submit([&] (const Vulkan::CommandBuffer & commandBuffer) { grab.recordBlit(commandBuffer, *scene.sources.color, depth, nullptr, nullptr); });
				}

				/* Only the depth beside the colour. */
				static constexpr std::array< VkFormat, GrabPass::AuxiliaryCount > DepthOnly{DepthFormat};

				std::vector< std::shared_ptr< Vulkan::Image > > m_sources;
		};
	}

	/* Every buffer of the scene target, grabbed at once, in both colour forms and with a combined depth-stencil target. */
	TEST_F(GrabPassTest, GrabCopiesAreExact)
	{
		struct Case
		{
			const char * label;
			bool blitColor;
			VkFormat depthFormat;
		};

		const std::array< Case, 2 > cases{{
			{"blitted colour, D32 depth", true, VK_FORMAT_D32_SFLOAT},
			{"copied colour, D32 with stencil", false, VK_FORMAT_D32_SFLOAT_S8_UINT}
		}};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.label);

			auto formats = AuxiliaryFormats;
			formats[at(Auxiliary::Depth)] = test.depthFormat;

			GrabPass grab;
			ASSERT_TRUE(this->create(grab, Width, Height, formats));
			ASSERT_TRUE(grab.isCreated());

			auto scene = this->scene(Width, Height, formats, 1);
			scene.sources.blitColor = test.blitColor;
			const auto & sources = scene.sources;
			const auto & colorBytes = scene.colorBytes;
			const auto & bytes = scene.auxiliaryBytes;
			ASSERT_FALSE(this->HasFailure());
			ASSERT_TRUE(this->submit([&] (const Vulkan::CommandBuffer & commandBuffer) { grab.record(commandBuffer, sources); }));

			EXPECT_TRUE(sameTexels(this->readCopy(*grab.image()), colorBytes, 8)) << "colour";
			EXPECT_TRUE(sameTexels(this->readSource(*sources.color), colorBytes, 8)) << "colour source";

			for ( size_t buffer = 0; buffer < GrabPass::AuxiliaryCount; ++buffer )
			{
				const auto & copy = grab.auxiliaryImage(static_cast< Auxiliary >(buffer));
				ASSERT_NE(copy, nullptr) << AuxiliaryNames[buffer];

				EXPECT_TRUE(sameTexels(this->readCopy(*copy), bytes[buffer], texelBytes(formats[buffer]))) << AuxiliaryNames[buffer];
				EXPECT_TRUE(sameTexels(this->readSource(*sources.auxiliaries[buffer]), bytes[buffer], texelBytes(formats[buffer]))) << AuxiliaryNames[buffer] << " source";
			}
		}
	}

	/*
	 * The renderer's form: the colour of another size is scaled by the linear blit (a source twice as large gives its 2 × 2
	 * averages), the depth and the normals are copied unscaled over the region both images cover (a larger source gives
	 * its top-left corner; a smaller one overwrites its own corner and leaves the rest of the earlier grab).
	 */
	TEST_F(GrabPassTest, RendererGrabScalesTheColourAndCopiesTheCommonRegion)
	{
		GrabPass grab;
		ASSERT_TRUE(this->create(grab, Width, Height));

		const auto fullNormals = pattern(NormalsFormat, Width, Height, 20);
		const auto * color = this->source(ColorFormat, Width, Height, 21);
		const auto * normals = this->source(NormalsFormat, Width, Height, fullNormals);
		ASSERT_NE(color, nullptr);
		ASSERT_NE(normals, nullptr);
		ASSERT_TRUE(this->submit([&] (const Vulkan::CommandBuffer & commandBuffer) { grab.recordBlit(commandBuffer, *color, nullptr, normals, nullptr); }));

		const auto largeColor = pattern(ColorFormat, Width * 2, Height * 2, 22);
		const auto largeDepth = pattern(DepthFormat, Width * 2, Height * 2, 23);
		const auto smallNormals = pattern(NormalsFormat, Width / 2, Height / 2, 24);
		const auto * largeColorSource = this->source(ColorFormat, Width * 2, Height * 2, largeColor);
		const auto * largeDepthSource = this->source(DepthFormat, Width * 2, Height * 2, largeDepth);
		const auto * smallNormalsSource = this->source(NormalsFormat, Width / 2, Height / 2, smallNormals);
		ASSERT_NE(largeColorSource, nullptr);
		ASSERT_NE(largeDepthSource, nullptr);
		ASSERT_NE(smallNormalsSource, nullptr);
		ASSERT_TRUE(this->submit([&] (const Vulkan::CommandBuffer & commandBuffer) { grab.recordBlit(commandBuffer, *largeColorSource, largeDepthSource, smallNormalsSource, nullptr); }));

		EXPECT_TRUE(isBoxAverage(this->readCopy(*grab.image()), Width, Height, largeColor, Width * 2, Height * 2)) << "scaled colour";
		EXPECT_TRUE(sameTexels(this->readCopy(*grab.auxiliaryImage(Auxiliary::Depth)), region(largeDepth, Width * 2, 4, Width, Height), 4)) << "depth corner";

		auto expectedNormals = fullNormals;

		for ( uint32_t row = 0; row < Height / 2; ++row )
		{
			std::memcpy(expectedNormals.data() + static_cast< size_t >(row) * Width * 8, smallNormals.data() + static_cast< size_t >(row) * (Width / 2) * 8, static_cast< size_t >(Width / 2) * 8);
		}

		EXPECT_TRUE(sameTexels(this->readCopy(*grab.auxiliaryImage(Auxiliary::Normals)), expectedNormals, 8)) << "normals";
	}

	/* 1024 × 256 with the chain: 11 levels down to 1 × 1, level 0 the scene colour, each lower level the box average of the one above. */
	TEST_F(GrabPassTest, MipChainLevelsAreBoxAveragesOfTheLevelAbove)
	{
		constexpr uint32_t ChainWidth{1024};
		constexpr uint32_t ChainHeight{256};
		constexpr uint32_t Levels{11};

		const std::array< VkFormat, GrabPass::AuxiliaryCount > noAuxiliaries{};
		GrabPass grab{true};
		ASSERT_TRUE(this->create(grab, ChainWidth, ChainHeight, noAuxiliaries));
		ASSERT_EQ(grab.mipLevelCount(), Levels);
		ASSERT_EQ(grab.image()->mipLevels(), Levels);
		EXPECT_EQ(grab.imageView()->createInfo().subresourceRange.levelCount, Levels);

		/* Multiples of 1/256 in [0, 4): exact halves with room below them for the averages. */
		std::vector< uint8_t > colorBytes(static_cast< size_t >(ChainWidth) * ChainHeight * 8);
		uint32_t state = 7;

		for ( size_t value = 0; value < colorBytes.size() / 2; ++value )
		{
			state = state * 1664525U + 1013904223U;
			const auto half = Tests::floatToHalf(static_cast< float >((state >> 8) % 1024) / 256.0F);
			std::memcpy(colorBytes.data() + value * 2, &half, 2);
		}

		const auto * color = this->source(ColorFormat, ChainWidth, ChainHeight, colorBytes);
		ASSERT_NE(color, nullptr);
		ASSERT_TRUE(this->submit([&] (const Vulkan::CommandBuffer & commandBuffer) { grab.recordBlit(commandBuffer, *color, nullptr, nullptr, nullptr); }));

		auto above = this->readCopy(*grab.image(), 0);
		ASSERT_TRUE(sameTexels(above, colorBytes, 8)) << "level 0";

		for ( uint32_t level = 1; level < Levels; ++level )
		{
			SCOPED_TRACE("level " + std::to_string(level));

			const auto got = this->readCopy(*grab.image(), level);
			ASSERT_TRUE(isBoxAverage(got, std::max(ChainWidth >> level, 1U), std::max(ChainHeight >> level, 1U), above, std::max(ChainWidth >> (level - 1), 1U),
				std::max(ChainHeight >> (level - 1), 1U)));

			above = got;
		}

		EXPECT_EQ(above.size(), 8U) << "the last level is 1 × 1";
	}

	/* A 1 × 1 target with the chain has its one level: the grab builds no chain and ends with level 0 from the transfer destination. */
	TEST_F(GrabPassTest, SinglePixelTargetHasNoChain)
	{
		const std::array< VkFormat, GrabPass::AuxiliaryCount > noAuxiliaries{};
		GrabPass grab{true};
		ASSERT_TRUE(this->create(grab, 1, 1, noAuxiliaries));
		EXPECT_EQ(grab.mipLevelCount(), 1U);
		EXPECT_EQ(grab.sampler()->createInfo().maxLod, 1.0F);

		const auto colorBytes = pattern(ColorFormat, 1, 1, 30);
		const auto * color = this->source(ColorFormat, 1, 1, colorBytes);
		ASSERT_NE(color, nullptr);
		ASSERT_TRUE(this->submit([&] (const Vulkan::CommandBuffer & commandBuffer) { grab.recordBlit(commandBuffer, *color, nullptr, nullptr, nullptr); }));
		EXPECT_TRUE(sameTexels(this->readCopy(*grab.image()), colorBytes, 8));
	}

	/*
	 * Only the colour and the normals: the other copies are null, their descriptor infos empty, and a grab given every
	 * scene image copies what it holds and leaves the others alone (the depth source, without a depth copy, stays in its
	 * attachment layout with no barrier naming it).
	 */
	TEST_F(GrabPassTest, AbsentFormatsGiveNullAuxiliariesThatGrabsSkip)
	{
		std::array< VkFormat, GrabPass::AuxiliaryCount > formats{};
		formats[at(Auxiliary::Normals)] = NormalsFormat;

		GrabPass grab;
		ASSERT_TRUE(this->create(grab, Width, Height, formats));

		for ( size_t buffer = 0; buffer < GrabPass::AuxiliaryCount; ++buffer )
		{
			const auto kind = static_cast< Auxiliary >(buffer);
			const bool present = kind == Auxiliary::Normals;
			SCOPED_TRACE(AuxiliaryNames[buffer]);

			EXPECT_EQ(grab.holds(kind), present);
			EXPECT_EQ(grab.auxiliaryImage(kind) != nullptr, present);
			EXPECT_EQ(grab.auxiliaryImageView(kind) != nullptr, present);
			EXPECT_EQ(grab.auxiliarySampler(kind) != nullptr, present);
		}

		const std::array< VkDescriptorImageInfo, 5 > infos{grab.depthDescriptorInfo(), grab.normalsDescriptorInfo(), grab.materialPropertiesDescriptorInfo(), grab.albedoDescriptorInfo(),
			grab.velocityDescriptorInfo()};

		for ( size_t buffer = 0; buffer < infos.size(); ++buffer )
		{
			SCOPED_TRACE(AuxiliaryNames[buffer]);

			if ( static_cast< Auxiliary >(buffer) == Auxiliary::Normals )
			{
				EXPECT_EQ(infos[buffer].sampler, grab.auxiliarySampler(Auxiliary::Normals)->handle());
				EXPECT_EQ(infos[buffer].imageView, grab.auxiliaryImageView(Auxiliary::Normals)->handle());
				EXPECT_EQ(infos[buffer].imageLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
			}
			else
			{
				EXPECT_EQ(infos[buffer].sampler, VK_NULL_HANDLE);
				EXPECT_EQ(infos[buffer].imageView, VK_NULL_HANDLE);
				EXPECT_EQ(infos[buffer].imageLayout, VK_IMAGE_LAYOUT_UNDEFINED);
			}
		}

		const auto scene = this->scene(Width, Height, AuxiliaryFormats, 40);
		const auto & sources = scene.sources;
		const auto & colorBytes = scene.colorBytes;
		const auto & bytes = scene.auxiliaryBytes;
		ASSERT_FALSE(this->HasFailure());

		ASSERT_TRUE(this->submit([&] (const Vulkan::CommandBuffer & commandBuffer) { grab.record(commandBuffer, sources); }));

		EXPECT_TRUE(sameTexels(this->readCopy(*grab.image()), colorBytes, 8));
		EXPECT_TRUE(sameTexels(this->readCopy(*grab.auxiliaryImage(Auxiliary::Normals)), bytes[at(Auxiliary::Normals)], 8));

		for ( size_t buffer = 0; buffer < GrabPass::AuxiliaryCount; ++buffer )
		{
			EXPECT_TRUE(sameTexels(this->readSource(*sources.auxiliaries[buffer]), bytes[buffer], texelBytes(AuxiliaryFormats[buffer]))) << AuxiliaryNames[buffer] << " source";
		}
	}

	/* Before the first grab every copy is sampled: each holds zeros in every level, already in the shader read-only layout. */
	TEST_F(GrabPassTest, ANewGrabPassReadsZerosEverywhereBeforeItsFirstGrab)
	{
		GrabPass grab{true};
		ASSERT_TRUE(this->create(grab, 16, 8));
		ASSERT_EQ(grab.mipLevelCount(), 5U);

		const auto isZero = [] (const std::vector< uint8_t > & bytes) {
			return !bytes.empty() && std::ranges::all_of(bytes, [] (uint8_t byte) { return byte == 0; });
		};

		for ( uint32_t level = 0; level < grab.mipLevelCount(); ++level )
		{
			EXPECT_TRUE(isZero(this->readCopy(*grab.image(), level))) << "colour level " << level;
		}

		for ( size_t buffer = 0; buffer < GrabPass::AuxiliaryCount; ++buffer )
		{
			const auto copy = grab.auxiliaryImage(static_cast< Auxiliary >(buffer));
			ASSERT_NE(copy, nullptr) << AuxiliaryNames[buffer];
			EXPECT_EQ(copy->currentLayout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) << AuxiliaryNames[buffer];
			EXPECT_TRUE(isZero(this->readCopy(*copy))) << AuxiliaryNames[buffer];
		}
	}

	/* A second create changes nothing, even for another size; destroy empties all but the level count; a new size is a new creation. */
	TEST_F(GrabPassTest, CreateOnceDestroyAndCreateAtANewSize)
	{
		GrabPass grab{true};
		ASSERT_TRUE(this->create(grab, 16, 8));
		EXPECT_EQ(grab.mipLevelCount(), 5U);

		const auto image = grab.image();
		ASSERT_TRUE(this->create(grab, 64, 64));
		EXPECT_EQ(grab.image(), image);
		EXPECT_EQ(grab.image()->width(), 16U);
		EXPECT_EQ(grab.mipLevelCount(), 5U);

		grab.destroy();
		EXPECT_FALSE(grab.isCreated());
		EXPECT_EQ(grab.image(), nullptr);
		EXPECT_EQ(grab.imageView(), nullptr);
		EXPECT_EQ(grab.sampler(), nullptr);
		EXPECT_EQ(grab.mipLevelCount(), 5U);

		for ( size_t buffer = 0; buffer < GrabPass::AuxiliaryCount; ++buffer )
		{
			const auto kind = static_cast< Auxiliary >(buffer);
			EXPECT_EQ(grab.auxiliaryImage(kind), nullptr) << AuxiliaryNames[buffer];
			EXPECT_EQ(grab.auxiliaryImageView(kind), nullptr) << AuxiliaryNames[buffer];
			EXPECT_EQ(grab.auxiliarySampler(kind), nullptr) << AuxiliaryNames[buffer];
		}

		constexpr uint32_t NewWidth{32};
		constexpr uint32_t NewHeight{4};
		ASSERT_TRUE(this->create(grab, NewWidth, NewHeight));
		EXPECT_EQ(grab.mipLevelCount(), 6U);
		EXPECT_EQ(grab.image()->width(), NewWidth);
		EXPECT_EQ(grab.image()->height(), NewHeight);
		EXPECT_EQ(grab.auxiliaryImage(Auxiliary::Reactive)->width(), NewWidth);

		const auto scene = this->scene(NewWidth, NewHeight, DepthOnly, 50);
		ASSERT_TRUE(this->grabColorAndDepth(grab, scene));
		EXPECT_TRUE(sameTexels(this->readCopy(*grab.image()), scene.colorBytes, 8));
		EXPECT_TRUE(sameTexels(this->readCopy(*grab.auxiliaryImage(Auxiliary::Depth)), scene.auxiliaryBytes[at(Auxiliary::Depth)], 4));
	}

	/* A colour copy that cannot be made fails with its one message and leaves a grab pass that records nothing. */
	TEST_F(GrabPassTest, FailedColourCopyIsReportedAndRecordsNothing)
	{
		Tests::TraceCapture traces;
		GrabPass grab;

		EXPECT_FALSE(this->create(grab, 0, 0));
		EXPECT_FALSE(grab.isCreated());
		EXPECT_EQ(traces.count(Base::Severity::Error, GrabPass::TracerTag, "Unable to create the grab pass color image !"), 1U);
		EXPECT_EQ(grab.auxiliaryImage(Auxiliary::Depth), nullptr) << "nothing made after the failing step";

		/* Had the grab recorded a barrier, the sources would not be in their attachment layouts for the read-backs. */
		const auto scene = this->scene(Width, Height, DepthOnly, 60);
		ASSERT_TRUE(this->grabColorAndDepth(grab, scene));
		EXPECT_TRUE(sameTexels(this->readSource(*scene.sources.color), scene.colorBytes, 8));
		EXPECT_TRUE(sameTexels(this->readSource(*scene.sources.auxiliaries[at(Auxiliary::Depth)]), scene.auxiliaryBytes[at(Auxiliary::Depth)], 4));
	}

	/*
	 * The samplers: the colour's linear over its whole chain (so a chained and a single-level grab pass of one size have
	 * different ones), each other copy's nearest over one level; all clamp to the edge, without comparison or anisotropy.
	 */
	TEST_F(GrabPassTest, SamplersAreThoseOfTheirCopies)
	{
		constexpr uint32_t SamplerWidth{64};
		constexpr uint32_t SamplerHeight{32};

		GrabPass chained{true};
		GrabPass single{false};
		ASSERT_TRUE(this->create(chained, SamplerWidth, SamplerHeight));
		ASSERT_TRUE(this->create(single, SamplerWidth, SamplerHeight));

		const auto expectClampedWithoutComparison = [] (const VkSamplerCreateInfo & info) {
			EXPECT_EQ(info.addressModeU, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
			EXPECT_EQ(info.addressModeV, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
			EXPECT_EQ(info.addressModeW, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
			EXPECT_EQ(info.compareEnable, VK_FALSE);
			EXPECT_EQ(info.anisotropyEnable, VK_FALSE);
			EXPECT_EQ(info.minLod, 0.0F);
		};

		struct ColorCase
		{
			const char * label;
			const GrabPass & grab;
			float maxLod;
		};

		const std::array< ColorCase, 2 > colorCases{{{"chained", chained, 7.0F}, {"single level", single, 1.0F}}};

		for ( const auto & test : colorCases )
		{
			SCOPED_TRACE(test.label);
			ASSERT_NE(test.grab.sampler(), nullptr);

			const auto & info = test.grab.sampler()->createInfo();
			EXPECT_EQ(info.magFilter, VK_FILTER_LINEAR);
			EXPECT_EQ(info.minFilter, VK_FILTER_LINEAR);
			EXPECT_EQ(info.mipmapMode, VK_SAMPLER_MIPMAP_MODE_LINEAR);
			EXPECT_EQ(info.maxLod, test.maxLod);
			expectClampedWithoutComparison(info);
		}

		EXPECT_NE(chained.sampler(), single.sampler());

		for ( size_t buffer = 0; buffer < GrabPass::AuxiliaryCount; ++buffer )
		{
			SCOPED_TRACE(AuxiliaryNames[buffer]);

			const auto & sampler = chained.auxiliarySampler(static_cast< Auxiliary >(buffer));
			ASSERT_NE(sampler, nullptr);

			const auto & info = sampler->createInfo();
			EXPECT_EQ(info.magFilter, VK_FILTER_NEAREST);
			EXPECT_EQ(info.minFilter, VK_FILTER_NEAREST);
			EXPECT_EQ(info.mipmapMode, VK_SAMPLER_MIPMAP_MODE_NEAREST);
			EXPECT_EQ(info.maxLod, 1.0F);
			expectClampedWithoutComparison(info);
		}
	}
}
