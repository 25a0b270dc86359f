#include "ProbeConvolver.hpp"

#include <algorithm>
#include <utility>

#include "Graphics/Compute/IBLBaker.hpp"
#include "Graphics/Renderer.hpp"
#include "Tracer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Sampler.hpp"

namespace Ovl::Graphics::Compute
{
	namespace
	{
		constexpr uint32_t WorkgroupSize{8};
		constexpr uint32_t CubeFaces{6};

		/* The prefilter's storage images are declared rgba16f: any other format would be written with undefined results. */
		constexpr VkFormat ProbeFormat{VK_FORMAT_R16G16B16A16_SFLOAT};

		using CubeBarrier = IBLBaker::CubeBarrier;

		/* A blit of the six faces from one level of an image of face size `from` to a level of face size `to`. */
		[[nodiscard]]
		VkImageBlit
		faceBlit (uint32_t sourceLevel, uint32_t from, uint32_t destinationLevel, uint32_t to) noexcept
		{
			VkImageBlit region{};
			region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, sourceLevel, 0, CubeFaces};
			region.srcOffsets[1] = {static_cast< int32_t >(from), static_cast< int32_t >(from), 1};
			region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, destinationLevel, 0, CubeFaces};
			region.dstOffsets[1] = {static_cast< int32_t >(to), static_cast< int32_t >(to), 1};

			return region;
		}
	}

	void
	ProbeConvolver::fillConvolvedSampler (Settings & /*settings*/, VkSamplerCreateInfo & createInfo) noexcept
	{
		createInfo.magFilter = VK_FILTER_LINEAR;
		createInfo.minFilter = VK_FILTER_LINEAR;
		createInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
		createInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
		createInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
		createInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
		createInfo.maxLod = 1000.0F;
	}

	ProbeConvolver::~ProbeConvolver ()
	{
		m_pipelineLayout.reset();
		m_prefilterPipeline = nullptr;
		/* The sets go back to the pool before it goes. */
		m_descriptorSets.clear();
		m_levelViews.clear();
		m_descriptorPool.reset();
		m_scratchSampler.reset();
		m_scratchView.reset();
		m_scratchImage.reset();
		m_probeImage.reset();
	}

	bool
	ProbeConvolver::create (Renderer & renderer, std::shared_ptr< Vulkan::Image > probeImage)
	{
		/* Step 1: a created cubemap with a chain to fill, in the prefilter's format. */
		if ( probeImage == nullptr || !probeImage->isCreated() )
		{
			TraceError{TracerTag} << "The probe image is not created !";

			return false;
		}

		if ( probeImage->arrayLayers() != CubeFaces || probeImage->mipLevels() < 2 )
		{
			TraceError{TracerTag} << "The probe image must be a cubemap with at least 2 mips !";

			return false;
		}

		if ( probeImage->format() != ProbeFormat )
		{
			TraceError{TracerTag} << "The probe image must be in R16G16B16A16_SFLOAT, the format of the prefilter's storage images !";

			return false;
		}

		/* Step 2: the baker's filter. */
		auto * baker = renderer.iblBaker();

		if ( baker == nullptr || !baker->ensureEnvironmentPipelines() || baker->prefilterPipeline() == nullptr )
		{
			TraceError{TracerTag} << "The IBL baker environment pipelines are unavailable !";

			return false;
		}

		m_pipelineLayout = baker->environmentPipelineLayout();
		m_prefilterPipeline = baker->prefilterPipeline();

		/* Step 3: the sizes. */
		m_probeImage = std::move(probeImage);
		m_probeSize = m_probeImage->width();
		m_probeLevels = m_probeImage->mipLevels();
		m_scratchSize = std::max(m_probeSize / 2, 1U);
		m_scratchLevels = m_probeLevels - 1;

		/* Steps 4 to 6: the scratch, then one storage view and set per probe level from 1. */
		if ( !this->createScratch(renderer) || !this->createLevelBindings(renderer) )
		{
			return false;
		}

		TraceInfo{TracerTag} << "Probe GGX convolution ready: probe " << m_probeSize << "px² x" << m_probeLevels << " mips, scratch " << m_scratchSize << "px² x" << m_scratchLevels << " mips.";

		return true;
	}

	bool
	ProbeConvolver::createScratch (Renderer & renderer)
	{
		VkImageCreateInfo info{};
		info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
		info.flags = VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
		info.imageType = VK_IMAGE_TYPE_2D;
		info.format = m_probeImage->format();
		info.extent = {m_scratchSize, m_scratchSize, 1};
		info.mipLevels = m_scratchLevels;
		info.arrayLayers = CubeFaces;
		info.samples = VK_SAMPLE_COUNT_1_BIT;
		info.tiling = VK_IMAGE_TILING_OPTIMAL;
		info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
		info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
		info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;

		m_scratchImage = std::make_shared< Vulkan::Image >(renderer.device(), info);

		if ( !m_scratchImage->createOnHardware() )
		{
			m_scratchImage.reset();

			TraceError{TracerTag} << "Unable to create the convolution scratch cubemap !";

			return false;
		}

		m_scratchView = std::make_shared< Vulkan::ImageView >(m_scratchImage, VK_IMAGE_VIEW_TYPE_CUBE, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, m_scratchLevels, 0, CubeFaces});

		if ( !m_scratchView->createOnHardware() )
		{
			m_scratchView.reset();

			TraceError{TracerTag} << "Unable to create the convolution scratch cube view !";

			return false;
		}

		m_scratchSampler = renderer.getSampler(ScratchSamplerName, fillConvolvedSampler);

		if ( m_scratchSampler == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the convolution scratch sampler !";

			return false;
		}

		return true;
	}

	bool
	ProbeConvolver::createLevelBindings (Renderer & renderer)
	{
		const uint32_t count = m_probeLevels - 1;

		m_descriptorPool = std::make_shared< Vulkan::DescriptorPool >(renderer.device(), std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, count}, {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, count}},
			count, VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT);

		if ( !m_descriptorPool->createOnHardware() )
		{
			m_descriptorPool.reset();

			TraceError{TracerTag} << "Unable to create the convolution descriptor pool !";

			return false;
		}

		const auto & setLayout = renderer.iblBaker()->environmentDescriptorSetLayout();

		const auto fail = [this] (const char * message) {
			m_descriptorSets.clear();
			m_levelViews.clear();

			TraceError{TracerTag} << message;

			return false;
		};

		m_levelViews.reserve(count);
		m_descriptorSets.reserve(count);

		for ( uint32_t level = 1; level < m_probeLevels; ++level )
		{
			auto view = std::make_shared< Vulkan::ImageView >(m_probeImage, VK_IMAGE_VIEW_TYPE_2D_ARRAY, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, level, 1, 0, CubeFaces});

			if ( !view->createOnHardware() )
			{
				return fail("Unable to create a probe mip storage view !");
			}

			auto set = std::make_unique< Vulkan::DescriptorSet >(m_descriptorPool, setLayout);

			if ( !set->create() ||
				!set->writeCombinedImageSampler(0, *m_scratchView, *m_scratchSampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) ||
				!set->writeStorageImage(1, *view, VK_IMAGE_LAYOUT_GENERAL) )
			{
				return fail("Unable to allocate a convolution descriptor set !");
			}

			m_levelViews.emplace_back(std::move(view));
			m_descriptorSets.emplace_back(std::move(set));
		}

		return true;
	}

	void
	ProbeConvolver::recordScratchChain (const Vulkan::CommandBuffer & commandBuffer) const noexcept
	{
		const auto probe = m_probeImage->handle();
		const auto scratch = m_scratchImage->handle();

		/* Steps 1 to 3: level 0 of the probe, as the render left it, halved into the scratch. */
		IBLBaker::recordCubeBarrier(commandBuffer, probe, CubeBarrier{VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
			VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
			VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1});
		IBLBaker::recordCubeBarrier(commandBuffer, scratch, CubeBarrier{VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
			VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, m_scratchLevels});

		commandBuffer.blitImage(*m_probeImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, *m_scratchImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, faceBlit(0, m_probeSize, 0, m_scratchSize), VK_FILTER_LINEAR);

		/* Step 4: the scratch's own chain, each level from the one above. */
		for ( uint32_t level = 1; level < m_scratchLevels; ++level )
		{
			IBLBaker::recordCubeBarrier(commandBuffer, scratch, CubeBarrier{VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
				VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, level - 1, 1});

			commandBuffer.blitImage(*m_scratchImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, *m_scratchImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
				faceBlit(level - 1, std::max(m_scratchSize >> (level - 1), 1U), level, std::max(m_scratchSize >> level, 1U)), VK_FILTER_LINEAR);
		}

		/* Steps 5 and 6: the levels read by the chain, then the last one written, sampled by the prefilter. */
		if ( m_scratchLevels >= 2 )
		{
			IBLBaker::recordCubeBarrier(commandBuffer, scratch, CubeBarrier{VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT,
				VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, m_scratchLevels - 1});
		}

		IBLBaker::recordCubeBarrier(commandBuffer, scratch, CubeBarrier{VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
			VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, m_scratchLevels - 1, 1});

		/* Step 7: level 0 of the probe back where the scene samples it. */
		IBLBaker::recordCubeBarrier(commandBuffer, probe, CubeBarrier{VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT,
			VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 1});
	}

	void
	ProbeConvolver::record (const Vulkan::CommandBuffer & commandBuffer) const noexcept
	{
		if ( !this->isCreated() )
		{
			return;
		}

		this->recordScratchChain(commandBuffer);

		const auto probe = m_probeImage->handle();
		const uint32_t levels = m_probeLevels - 1;

		/* Steps 8 to 10: one dispatch per probe level from 1, written through its storage view. */
		IBLBaker::recordCubeBarrier(commandBuffer, probe, CubeBarrier{VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, 0, VK_ACCESS_SHADER_WRITE_BIT,
			VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 1, levels});

		commandBuffer.bind(*m_prefilterPipeline);

		for ( uint32_t level = 1; level < m_probeLevels; ++level )
		{
			const uint32_t size = std::max(m_probeSize >> level, 1U);
			const uint32_t groups = (size + WorkgroupSize - 1) / WorkgroupSize;
			/* No celestial body is masked: the probe sees the scene as it is drawn. */
			const IBLBaker::PushConstants pushConstants{m_scratchSize, size, 64 + 32 * level, static_cast< float >(level) / static_cast< float >(levels), {0.0F, 0.0F, 0.0F, 0.0F}};

			commandBuffer.bind(*m_descriptorSets[level - 1], *m_pipelineLayout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
			commandBuffer.pushConstants(*m_pipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(pushConstants), &pushConstants);
			commandBuffer.dispatch(groups, groups, CubeFaces);
		}

		/* Step 11: the filtered levels sampled with the capture. */
		IBLBaker::recordCubeBarrier(commandBuffer, probe, CubeBarrier{VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
			VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 1, levels});
	}
}
