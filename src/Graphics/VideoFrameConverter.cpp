#include "VideoFrameConverter.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>

#include "Graphics/VideoColor.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Tracer.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/ShaderModule.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/Sync/MemoryBarrier.hpp"
#include "Vulkan/SynchInfo.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		/* The longest wait for one submission, nanoseconds. */
		constexpr uint64_t SubmissionWaitLimit{30'000'000'000ULL};

		constexpr VkImageSubresourceRange ColorLevel{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};

		/* The outputs of both programs and the 2 × 2 block of one invocation. */
		constexpr auto ProgramHead{R"GLSL(
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0, r8) uniform writeonly image2D lumaOut;
layout(set = 0, binding = 1, rg8) uniform writeonly image2D chromaOut;
)GLSL"};

		constexpr auto ProgramMain{R"GLSL(
void main ()
{
	const ivec2 block = ivec2(gl_GlobalInvocationID.xy);
	const ivec2 base = block * 2;
	const ivec2 size = imageSize(lumaOut);

	if ( base.x >= size.x || base.y >= size.y )
	{
		return;
	}

	ivec3 sum = ivec3(0);

	for ( int dy = 0; dy < 2; ++dy )
	{
		for ( int dx = 0; dx < 2; ++dx )
		{
			const ivec2 pixel = base + ivec2(dx, dy);
			const ivec3 rgb = sourcePixel(pixel, size);
			const int luma = clamp(((Y_COEF_R * rgb.r + Y_COEF_G * rgb.g + Y_COEF_B * rgb.b + 128) >> 8) + 16, 0, 255);

			imageStore(lumaOut, pixel, vec4(float(luma) / 255.0, 0.0, 0.0, 0.0));
			sum += rgb;
		}
	}

	const ivec3 average = sum >> 2;
	const int u = clamp(((U_COEF_R * average.r + U_COEF_G * average.g + U_COEF_B * average.b + 128) >> 8) + 128, 0, 255);
	const int v = clamp(((V_COEF_R * average.r + V_COEF_G * average.g + V_COEF_B * average.b + 128) >> 8) + 128, 0, 255);

	imageStore(chromaOut, block, vec4(float(u) / 255.0, float(v) / 255.0, 0.0, 0.0));
}
)GLSL"};

		/* The test pattern: blue and green gradients under a 64-pixel checkerboard of red. */
		constexpr auto TestSource{R"GLSL(
ivec3 sourcePixel (ivec2 pixel, ivec2 size)
{
	const int blue = pixel.x * 255 / max(size.x - 1, 1);
	const int green = pixel.y * 255 / max(size.y - 1, 1);
	const int red = ((pixel.x / 64 + pixel.y / 64) % 2) * 255;

	return ivec3(red, green, blue);
}
)GLSL"};

		/* The frame to record, fetched without filtering; the view gives the channels by name. */
		constexpr auto ProductionSource{R"GLSL(
layout(set = 0, binding = 2) uniform sampler2D srcFrame;

ivec3 sourcePixel (ivec2 pixel, ivec2 size)
{
	const vec3 color = texelFetch(srcFrame, pixel, 0).rgb;

	return ivec3(round(color * 255.0));
}
)GLSL"};

		std::string
		programSource (const char * sourceFunction)
		{
			return std::string{"#version 450\n"} + VideoColor::glslDefines() + ProgramHead + sourceFunction + ProgramMain;
		}

		/* The test pattern's colour at a pixel, as the GPU program computes it. */
		constexpr std::array< int32_t, 3 >
		testPatternPixel (uint32_t x, uint32_t y, uint32_t width, uint32_t height) noexcept
		{
			const auto blue = static_cast< int32_t >(x * 255 / std::max(width - 1, 1U));
			const auto green = static_cast< int32_t >(y * 255 / std::max(height - 1, 1U));
			const auto red = static_cast< int32_t >(((x / 64 + y / 64) % 2) * 255);

			return {red, green, blue};
		}

		constexpr uint8_t
		clampedCode (int32_t value) noexcept
		{
			return static_cast< uint8_t >(std::clamp(value, 0, 255));
		}

		/* Submits a recorded command buffer to the graphics queue and waits on a fence of its own. */
		bool
		submitAndWait (Vulkan::Device & device, const Vulkan::CommandBuffer & commandBuffer)
		{
			auto * queue = device.graphicsQueues().queue(Vulkan::QueuePriority::High);
			Vulkan::Sync::Fence fence{device.shared_from_this()};

			if ( queue == nullptr || !fence.createOnHardware() )
			{
				return false;
			}

			Vulkan::SynchInfo synchInfo;
			synchInfo.fence = fence.handle();

			return queue->submit(commandBuffer.handle(), synchInfo) && fence.wait(SubmissionWaitLimit);
		}

		VkImageMemoryBarrier
		layoutBarrier (const Vulkan::Image & image, VkAccessFlags sourceAccess, VkAccessFlags destinationAccess, VkImageLayout oldLayout, VkImageLayout newLayout) noexcept
		{
			return VkImageMemoryBarrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER, nullptr, sourceAccess, destinationAccess, oldLayout, newLayout,
				VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, image.handle(), ColorLevel};
		}

		bool
		writePGM (const std::filesystem::path & path, uint32_t width, uint32_t height, const std::vector< uint8_t > & bytes)
		{
			std::ofstream file{path, std::ios::binary | std::ios::trunc};
			file << "P5\n" << width << ' ' << height << "\n255\n";
			file.write(reinterpret_cast< const char * >(bytes.data()), static_cast< std::streamsize >(bytes.size()));
			file.close();

			return file.good();
		}
	}

	VideoFrameConverter::VideoFrameConverter (std::shared_ptr< Vulkan::Device > device, Tessaline::ShaderManager & shaderManager) noexcept
		: m_device{std::move(device)}, m_shaderManager{shaderManager}
	{

	}

	VideoFrameConverter::~VideoFrameConverter ()
	{
		this->destroy();
	}

	bool
	VideoFrameConverter::create (uint32_t width, uint32_t height)
	{
		this->destroy();

		if ( width == 0 || height == 0 || width % 2 != 0 || height % 2 != 0 )
		{
			TraceError{TracerTag} << "Invalid frame dimensions " << width << "x" << height << " (must be non-zero and even) !";

			return false;
		}

		m_width = width;
		m_height = height;

		const bool created = m_device != nullptr && this->createPlanes() && this->createTestPipeline() && this->createDescriptorPool()
			&& this->createSourceSampler() && this->createProductionPipeline();

		if ( !created )
		{
			if ( m_device == nullptr )
			{
				TraceError{TracerTag} << "Unable to create the plane images !";
			}

			this->destroy();

			return false;
		}

		TraceSuccess{TracerTag} << "GPU BGRA->I420 converter created (" << width << "x" << height << ", BT.709 integer path).";

		return true;
	}

	bool
	VideoFrameConverter::createPlanes ()
	{
		constexpr VkImageUsageFlags Usage{VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT};
		m_lumaImage = std::make_shared< Vulkan::Image >(m_device, VK_IMAGE_TYPE_2D, VK_FORMAT_R8_UNORM, VkExtent3D{m_width, m_height, 1}, Usage);
		m_chromaImage = std::make_shared< Vulkan::Image >(m_device, VK_IMAGE_TYPE_2D, VK_FORMAT_R8G8_UNORM, VkExtent3D{m_width / 2, m_height / 2, 1}, Usage);

		if ( !m_lumaImage->createOnHardware() || !m_chromaImage->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the plane images !";

			return false;
		}

		m_lumaView = std::make_shared< Vulkan::ImageView >(m_lumaImage, VK_IMAGE_VIEW_TYPE_2D, ColorLevel);
		m_chromaView = std::make_shared< Vulkan::ImageView >(m_chromaImage, VK_IMAGE_VIEW_TYPE_2D, ColorLevel);

		if ( !m_lumaView->createOnHardware() || !m_chromaView->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the plane image views !";

			return false;
		}

		return true;
	}

	bool
	VideoFrameConverter::createTestPipeline ()
	{
		const auto module = m_shaderManager.getShaderModuleFromSourceCode(m_device, "VideoFrameConverterCS", Tessaline::ShaderType::ComputeShader, programSource(TestSource));

		if ( module == nullptr )
		{
			TraceError{TracerTag} << "Failed to compile the conversion compute shader !";

			return false;
		}

		m_testSetLayout = std::make_shared< Vulkan::DescriptorSetLayout >(m_device, "VideoFrameConverterDSLayout");

		if ( !m_testSetLayout->declare({0, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr})
			|| !m_testSetLayout->declare({1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr})
			|| !m_testSetLayout->createOnHardware() )
		{
			TraceError{TracerTag} << "Failed to create the descriptor set layout !";

			return false;
		}

		m_testPipelineLayout = std::make_shared< Vulkan::PipelineLayout >(m_device, "VideoFrameConverterPipelineLayout", Vulkan::PipelineLayout::SetLayouts{m_testSetLayout}, Vulkan::PipelineLayout::PushConstantRanges{});

		if ( !m_testPipelineLayout->createOnHardware() )
		{
			TraceError{TracerTag} << "Failed to create the pipeline layout !";

			return false;
		}

		m_testPipeline = std::make_unique< Vulkan::ComputePipeline >(m_device, m_testPipelineLayout);

		if ( !m_testPipeline->setShaderModule(*module) || !m_testPipeline->createOnHardware() )
		{
			TraceError{TracerTag} << "Failed to create the compute pipeline !";

			return false;
		}

		return true;
	}

	bool
	VideoFrameConverter::createDescriptorPool ()
	{
		m_descriptorPool = std::make_shared< Vulkan::DescriptorPool >(m_device,
			std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 4}, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}}, 2, VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT);

		if ( !m_descriptorPool->createOnHardware() )
		{
			TraceError{TracerTag} << "Failed to create the descriptor pool !";

			return false;
		}

		auto set = std::make_unique< Vulkan::DescriptorSet >(m_descriptorPool, m_testSetLayout);

		if ( !set->create() || !set->writeStorageImage(0, *m_lumaView, VK_IMAGE_LAYOUT_GENERAL) || !set->writeStorageImage(1, *m_chromaView, VK_IMAGE_LAYOUT_GENERAL) )
		{
			TraceError{TracerTag} << "Failed to allocate the descriptor set !";

			return false;
		}

		m_testSet = std::move(set);

		return true;
	}

	bool
	VideoFrameConverter::createSourceSampler ()
	{
		VkSamplerCreateInfo createInfo{};
		createInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
		createInfo.magFilter = VK_FILTER_NEAREST;
		createInfo.minFilter = VK_FILTER_NEAREST;
		createInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
		createInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
		createInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
		createInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
		createInfo.minLod = 0.0F;
		createInfo.maxLod = 0.0F;
		createInfo.unnormalizedCoordinates = VK_FALSE;

		m_sourceSampler = std::make_shared< Vulkan::Sampler >(m_device, createInfo, "VideoFrameConverterSource");

		if ( !m_sourceSampler->createOnHardware() )
		{
			TraceError{TracerTag} << "Failed to create the source sampler !";

			return false;
		}

		return true;
	}

	bool
	VideoFrameConverter::createProductionPipeline ()
	{
		const auto module = m_shaderManager.getShaderModuleFromSourceCode(m_device, "VideoFrameConverterProductionCS", Tessaline::ShaderType::ComputeShader, programSource(ProductionSource));

		if ( module == nullptr )
		{
			TraceError{TracerTag} << "Failed to compile the production conversion shader !";

			return false;
		}

		m_productionSetLayout = std::make_shared< Vulkan::DescriptorSetLayout >(m_device, "VideoFrameConverterProdDSLayout");

		if ( !m_productionSetLayout->declare({0, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr})
			|| !m_productionSetLayout->declare({1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr})
			|| !m_productionSetLayout->declare({2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr})
			|| !m_productionSetLayout->createOnHardware() )
		{
			TraceError{TracerTag} << "Failed to create the production descriptor set layout !";

			return false;
		}

		m_productionPipelineLayout = std::make_shared< Vulkan::PipelineLayout >(m_device, "VideoFrameConverterProdPipelineLayout", Vulkan::PipelineLayout::SetLayouts{m_productionSetLayout}, Vulkan::PipelineLayout::PushConstantRanges{});

		if ( !m_productionPipelineLayout->createOnHardware() )
		{
			TraceError{TracerTag} << "Failed to create the production pipeline layout !";

			return false;
		}

		m_productionPipeline = std::make_unique< Vulkan::ComputePipeline >(m_device, m_productionPipelineLayout);

		if ( !m_productionPipeline->setShaderModule(*module) || !m_productionPipeline->createOnHardware() )
		{
			TraceError{TracerTag} << "Failed to create the production compute pipeline !";

			return false;
		}

		auto set = std::make_unique< Vulkan::DescriptorSet >(m_descriptorPool, m_productionSetLayout);

		if ( !set->create() || !set->writeStorageImage(0, *m_lumaView, VK_IMAGE_LAYOUT_GENERAL) || !set->writeStorageImage(1, *m_chromaView, VK_IMAGE_LAYOUT_GENERAL) )
		{
			TraceError{TracerTag} << "Failed to allocate the production descriptor set !";

			return false;
		}

		m_productionSet = std::move(set);

		return true;
	}

	void
	VideoFrameConverter::destroy () noexcept
	{
		/* Sets before their pool, pipelines before their layouts. */
		m_productionSet.reset();
		m_testSet.reset();
		m_descriptorPool.reset();
		m_productionPipeline.reset();
		m_testPipeline.reset();
		m_productionPipelineLayout.reset();
		m_testPipelineLayout.reset();
		m_productionSetLayout.reset();
		m_testSetLayout.reset();
		m_sourceSampler.reset();
		m_chromaView.reset();
		m_lumaView.reset();
		m_chromaImage.reset();
		m_lumaImage.reset();
		m_width = 0;
		m_height = 0;
	}

	bool
	VideoFrameConverter::convertFrom (const Vulkan::ImageView & sourceView)
	{
		if ( !this->isCreated() || !m_productionSet->writeCombinedImageSampler(2, sourceView, *m_sourceSampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) )
		{
			return false;
		}

		return this->dispatchConversion(true);
	}

	bool
	VideoFrameConverter::dispatchConversion (bool production)
	{
		if ( !this->isCreated() )
		{
			return false;
		}

		/* Step 1: a command buffer of its own. */
		const auto pool = std::make_shared< Vulkan::CommandPool >(m_device, m_device->graphicsQueues().familyIndex(), true, true);

		if ( !pool->createOnHardware() )
		{
			return false;
		}

		const Vulkan::CommandBuffer commandBuffer{pool};

		if ( !commandBuffer.isCreated() || !commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
		{
			return false;
		}

		/* Step 2: both planes writable (their previous contents are dropped). */
		const std::array< VkImageMemoryBarrier, 2 > writable{
			layoutBarrier(*m_lumaImage, 0, VK_ACCESS_SHADER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL),
			layoutBarrier(*m_chromaImage, 0, VK_ACCESS_SHADER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL)};
		commandBuffer.pipelineBarrier(std::span< const VkImageMemoryBarrier >{writable}, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);

		/* Step 3: one invocation per 2 × 2 block. */
		commandBuffer.bind(production ? *m_productionPipeline : *m_testPipeline);
		commandBuffer.bind(production ? *m_productionSet : *m_testSet, production ? *m_productionPipelineLayout : *m_testPipelineLayout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
		commandBuffer.dispatch((m_width / 2 + WorkgroupSize - 1) / WorkgroupSize, (m_height / 2 + WorkgroupSize - 1) / WorkgroupSize, 1);

		/* Step 4: both planes ready to be copied out. */
		const std::array< VkImageMemoryBarrier, 2 > readable{
			layoutBarrier(*m_lumaImage, VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL),
			layoutBarrier(*m_chromaImage, VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL)};
		commandBuffer.pipelineBarrier(std::span< const VkImageMemoryBarrier >{readable}, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);

		if ( !commandBuffer.end() || !submitAndWait(*m_device, commandBuffer) )
		{
			return false;
		}

		m_lumaImage->setCurrentLayout(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
		m_chromaImage->setCurrentLayout(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);

		return true;
	}

	bool
	VideoFrameConverter::readbackPlanes (std::vector< uint8_t > & luma, std::vector< uint8_t > & chroma) const
	{
		if ( !this->isCreated() )
		{
			return false;
		}

		const uint64_t lumaBytes = uint64_t{m_width} * m_height;
		const uint64_t chromaBytes = lumaBytes / 2;
		Vulkan::Buffer buffer{m_device, 0, lumaBytes + chromaBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true};
		buffer.setHostReadable(true);

		const auto pool = std::make_shared< Vulkan::CommandPool >(m_device, m_device->graphicsQueues().familyIndex(), true, true);

		if ( !buffer.createOnHardware() || !pool->createOnHardware() )
		{
			return false;
		}

		const Vulkan::CommandBuffer commandBuffer{pool};

		if ( !commandBuffer.isCreated() || !commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
		{
			return false;
		}

		VkBufferImageCopy region{};
		region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
		region.imageExtent = {m_width, m_height, 1};
		commandBuffer.copyImageToBuffer(*m_lumaImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, region);
		region.bufferOffset = lumaBytes;
		region.imageExtent = {m_width / 2, m_height / 2, 1};
		commandBuffer.copyImageToBuffer(*m_chromaImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, region);
		commandBuffer.pipelineBarrier(Vulkan::Sync::MemoryBarrier{VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT}, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT);

		if ( !commandBuffer.end() || !submitAndWait(*m_device, commandBuffer) )
		{
			return false;
		}

		const auto * mapped = static_cast< const uint8_t * >(buffer.mapMemory(0, lumaBytes + chromaBytes));

		if ( mapped == nullptr )
		{
			return false;
		}

		luma.assign(mapped, mapped + lumaBytes);
		chroma.assign(mapped + lumaBytes, mapped + lumaBytes + chromaBytes);
		buffer.unmapMemory(0, lumaBytes + chromaBytes);

		return true;
	}

	bool
	VideoFrameConverter::debugDumpPlanes (const std::filesystem::path & basePath) const
	{
		std::vector< uint8_t > luma;
		std::vector< uint8_t > chroma;

		if ( !this->readbackPlanes(luma, chroma) )
		{
			return false;
		}

		const bool lumaWritten = writePGM(std::filesystem::path{basePath.native() + "_luma.pgm"}, m_width, m_height, luma);
		const bool chromaWritten = writePGM(std::filesystem::path{basePath.native() + "_chroma.pgm"}, m_width, m_height / 2, chroma);

		return lumaWritten && chromaWritten;
	}

	void
	VideoFrameConverter::testPatternPlanes (uint32_t width, uint32_t height, std::vector< uint8_t > & luma, std::vector< uint8_t > & chroma)
	{
		luma.assign(size_t{width} * height, 0);
		chroma.assign(size_t{width} * height / 2, 0);

		for ( uint32_t blockY = 0; blockY < height / 2; ++blockY )
		{
			for ( uint32_t blockX = 0; blockX < width / 2; ++blockX )
			{
				std::array< int32_t, 3 > sum{};

				for ( uint32_t dy = 0; dy < 2; ++dy )
				{
					for ( uint32_t dx = 0; dx < 2; ++dx )
					{
						const uint32_t x = blockX * 2 + dx;
						const uint32_t y = blockY * 2 + dy;
						const auto [red, green, blue] = testPatternPixel(x, y, width, height);

						luma[size_t{y} * width + x] = clampedCode(((VideoColor::YCoefR * red + VideoColor::YCoefG * green + VideoColor::YCoefB * blue + 128) >> 8) + VideoColor::YOffset);
						sum[0] += red;
						sum[1] += green;
						sum[2] += blue;
					}
				}

				const int32_t red = sum[0] >> 2;
				const int32_t green = sum[1] >> 2;
				const int32_t blue = sum[2] >> 2;
				const size_t texel = (size_t{blockY} * (width / 2) + blockX) * 2;

				chroma[texel] = clampedCode(((VideoColor::UCoefR * red + VideoColor::UCoefG * green + VideoColor::UCoefB * blue + 128) >> 8) + VideoColor::ChromaOffset);
				chroma[texel + 1] = clampedCode(((VideoColor::VCoefR * red + VideoColor::VCoefG * green + VideoColor::VCoefB * blue + 128) >> 8) + VideoColor::ChromaOffset);
			}
		}
	}

	bool
	VideoFrameConverter::selfTest (uint64_t & mismatches)
	{
		mismatches = 0;

		if ( !this->dispatchConversion(false) )
		{
			TraceError{TracerTag} << "The conversion dispatch failed !";

			return false;
		}

		std::vector< uint8_t > luma;
		std::vector< uint8_t > chroma;

		if ( !this->readbackPlanes(luma, chroma) )
		{
			TraceError{TracerTag} << "The plane readback failed !";

			return false;
		}

		std::vector< uint8_t > expectedLuma;
		std::vector< uint8_t > expectedChroma;
		testPatternPlanes(m_width, m_height, expectedLuma, expectedChroma);

		const auto countDifferences = [] (const std::vector< uint8_t > & a, const std::vector< uint8_t > & b) {
			uint64_t count = 0;

			for ( size_t index = 0; index < a.size(); ++index )
			{
				count += a[index] != b[index] ? 1 : 0;
			}

			return count;
		};

		mismatches = countDifferences(luma, expectedLuma) + countDifferences(chroma, expectedChroma);

		if ( mismatches > 0 )
		{
			TraceError{TracerTag} << "GPU/CPU conversion mismatch: " << mismatches << " bytes differ !";

			return false;
		}

		TraceSuccess{TracerTag} << "GPU conversion matches the CPU reference byte-for-byte (" << luma.size() + chroma.size() << " bytes compared).";

		return true;
	}
}
