#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Support/VulkanTesting.hpp"

#include "Vulkan/AttachmentFormats.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sync/BufferMemoryBarrier.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"
#include "Vulkan/SynchInfo.hpp"

namespace Ovl::Tests
{
	/**
	 * @brief Reads one mip level of one layer of an image (every slice of a 3D image) back to the host, tightly packed, through a copy
	 * to a host-visible buffer on the queue (waits for it), which is of the pool's family. The image is in `layout` before and after.
	 * @param aspect The aspect copied: colour, or the depth (of a combined depth-stencil format too: 32-bit words, the
	 * barriers then naming both aspects, as the layout belongs to both).
	 * @return Empty, with a test failure, when something cannot be made.
	 */
	[[nodiscard]]
	inline std::vector< uint8_t >
	readImageLevel (const std::shared_ptr< Vulkan::CommandPool > & pool, Vulkan::Queue & queue, const Vulkan::Image & image, VkImageLayout layout, uint32_t mip, uint32_t layer, VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT)
	{
		const auto device = pool->device();
		const auto width = std::max(image.width() >> mip, 1U);
		const auto height = std::max(image.height() >> mip, 1U);
		const auto depth = std::max(image.depth() >> mip, 1U);
		const bool combinedDepth = aspect == VK_IMAGE_ASPECT_DEPTH_BIT && (Vulkan::formatAspects(image.format()) & VK_IMAGE_ASPECT_STENCIL_BIT) != 0;
		const auto bytes = combinedDepth ? uint64_t{4} * width * height * depth : Vulkan::Image::levelBytes(image.format(), width, height, depth).value_or(0);

		Vulkan::Buffer buffer{device, 0, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true};
		buffer.setHostReadable(true);

		if ( bytes == 0 || !buffer.createOnHardware() )
		{
			ADD_FAILURE() << "no read-back buffer";

			return {};
		}

		const Vulkan::CommandBuffer commandBuffer{pool};
		EXPECT_TRUE(commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));

		const VkImageSubresourceRange everything{combinedDepth ? Vulkan::formatAspects(image.format()) : aspect, 0, image.mipLevels(), 0, image.arrayLayers()};
		commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{image.handle(), VK_ACCESS_MEMORY_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT, layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, everything},
			VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);

		VkBufferImageCopy region{};
		region.imageSubresource = {aspect, mip, layer, 1};
		region.imageExtent = {width, height, depth};
		commandBuffer.copyImageToBuffer(image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, region);

		commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{image.handle(), VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_MEMORY_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, layout, everything},
			VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);

		commandBuffer.pipelineBarrier(Vulkan::Sync::BufferMemoryBarrier{buffer.handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT},
			VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT);
		EXPECT_TRUE(commandBuffer.end());

		Vulkan::Sync::Fence fence{device};
		EXPECT_TRUE(fence.createOnHardware());

		const auto points = image.pendingSubmissions().points();
		Vulkan::SynchInfo synchInfo;
		synchInfo.completionPoints = std::span< const Vulkan::SubmissionPoint >{points.data(), points.size()};
		synchInfo.fence = fence.handle();

		std::vector< uint8_t > pixels;

		if ( queue.submit(commandBuffer.handle(), synchInfo) && fence.wait(Ovl::Tests::GPUWaitLimit) )
		{
			const auto * mapped = static_cast< const uint8_t * >(buffer.mapMemory(0, bytes));

			if ( mapped != nullptr )
			{
				pixels.assign(mapped, mapped + bytes);
				buffer.unmapMemory(0, bytes);
			}
		}

		EXPECT_EQ(pixels.size(), bytes) << "read-back of mip " << mip << ", layer " << layer;

		return pixels;
	}

	/** @brief The same on the device's primary queue (high priority). */
	[[nodiscard]]
	inline std::vector< uint8_t >
	readImageLevel (const std::shared_ptr< Vulkan::CommandPool > & pool, const Vulkan::Image & image, VkImageLayout layout, uint32_t mip, uint32_t layer)
	{
		return readImageLevel(pool, *pool->device()->getPrimaryQueue(Vulkan::QueuePriority::High), image, layout, mip, layer);
	}

	/** @brief An IEEE half float (subnormals, infinities and NaN included) as a float. */
	[[nodiscard]]
	inline float
	halfToFloat (uint16_t half) noexcept
	{
		const float sign = (half & 0x8000U) != 0 ? -1.0F : 1.0F;
		const auto exponent = static_cast< int >((half >> 10) & 0x1FU);
		const auto mantissa = static_cast< float >(half & 0x3FFU);

		if ( exponent == 0 )
		{
			return sign * std::ldexp(mantissa, -24);
		}

		if ( exponent == 31 )
		{
			return mantissa == 0.0F ? sign * std::numeric_limits< float >::infinity() : std::numeric_limits< float >::quiet_NaN();
		}

		return sign * std::ldexp(1024.0F + mantissa, exponent - 25);
	}

	/**
	 * @brief A float as the nearest IEEE half float, ties to even (as a GPU converts it): subnormal halves below 2^-14,
	 * infinity beyond 65504 (from 65520 up), NaN kept as a quiet NaN.
	 */
	[[nodiscard]]
	inline uint16_t
	floatToHalf (float value) noexcept
	{
		uint32_t bits = 0;
		std::memcpy(&bits, &value, sizeof(bits));

		const auto sign = static_cast< uint16_t >((bits >> 16) & 0x8000U);
		const auto exponent = static_cast< int >((bits >> 23) & 0xFFU);
		const uint32_t mantissa = bits & 0x7FFFFFU;

		if ( exponent == 0xFF )
		{
			return static_cast< uint16_t >(sign | (mantissa != 0 ? 0x7E00U : 0x7C00U));
		}

		/* The float's value as a whole number of the smallest subnormal half (2^-24), with the bits shifted out kept for the rounding. */
		const int halfExponent = exponent - 127 + 15;
		const uint32_t significand = exponent == 0 ? mantissa : (mantissa | 0x800000U);
		const int shift = halfExponent > 0 ? 13 : 14 - halfExponent;

		if ( shift > 24 )
		{
			return sign;
		}

		uint32_t result = significand >> shift;
		const uint32_t rest = significand & ((1U << shift) - 1U);
		const uint32_t halfway = 1U << (shift - 1);

		if ( halfExponent > 0 )
		{
			/* A normal half: the exponent above the 10 mantissa bits (the implicit bit removed). */
			result = (static_cast< uint32_t >(halfExponent) << 10) | (result & 0x3FFU);
		}

		/* Ties to even; a carry out of the mantissa moves to the next exponent, up to infinity. */
		if ( rest > halfway || (rest == halfway && (result & 1U) != 0) )
		{
			++result;
		}

		return static_cast< uint16_t >(sign | std::min(result, 0x7C00U));
	}

	/** @brief Read-back bytes of RGBA16F texels as floats (four per texel). */
	[[nodiscard]]
	inline std::vector< float >
	halfTexels (const std::vector< uint8_t > & bytes)
	{
		std::vector< float > values(bytes.size() / 2);

		for ( size_t index = 0; index < values.size(); ++index )
		{
			uint16_t half = 0;
			std::memcpy(&half, bytes.data() + index * 2, 2);
			values[index] = halfToFloat(half);
		}

		return values;
	}

	/** @brief One level of a 2x2 box filter of an RGBA8 level (odd sides keep their last column or row), rounded to nearest. */
	[[nodiscard]]
	inline std::vector< uint8_t >
	boxFilterRGBA8 (const std::vector< uint8_t > & source, uint32_t width, uint32_t height)
	{
		const auto halfWidth = std::max(width / 2, 1U);
		const auto halfHeight = std::max(height / 2, 1U);
		std::vector< uint8_t > result(static_cast< size_t >(halfWidth) * halfHeight * 4);

		for ( uint32_t y = 0; y < halfHeight; ++y )
		{
			for ( uint32_t x = 0; x < halfWidth; ++x )
			{
				for ( uint32_t channel = 0; channel < 4; ++channel )
				{
					uint32_t sum = 0;
					uint32_t count = 0;

					for ( uint32_t dy = 0; dy < 2; ++dy )
					{
						for ( uint32_t dx = 0; dx < 2; ++dx )
						{
							const auto sx = std::min(x * 2 + dx, width - 1);
							const auto sy = std::min(y * 2 + dy, height - 1);
							sum += source[(static_cast< size_t >(sy) * width + sx) * 4 + channel];
							++count;
						}
					}

					result[(static_cast< size_t >(y) * halfWidth + x) * 4 + channel] = static_cast< uint8_t >((sum + count / 2) / count);
				}
			}
		}

		return result;
	}
}
