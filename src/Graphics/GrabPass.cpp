#include "GrabPass.hpp"

#include <algorithm>
#include <span>
#include <string>

#include "Base/StaticVector.hpp"
#include "Graphics/MipChain.hpp"
#include "Graphics/Renderer.hpp"
#include "Tracer.hpp"
#include "Vulkan/AttachmentFormats.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/TransferManager.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		/** @brief What tells one copy from another. */
		struct CopyKind
		{
			/** @brief The copy's name in the messages. */
			const char * what;
			/** @brief The sampler's name in the renderer's cache (the colour's is followed by its level count). */
			const char * samplerName;
			/** @brief The aspect of the first transition, the view and the copy. */
			VkImageAspectFlags aspect;
			/** @brief The colour copy: sampled with linear filters over every level (the others: nearest, one level). */
			bool color;
		};

		constexpr CopyKind ColorKind{"color", "GrabPass-", VK_IMAGE_ASPECT_COLOR_BIT, true};

		/* In Auxiliary order. */
		constexpr std::array< CopyKind, GrabPass::AuxiliaryCount > AuxiliaryKinds{{
			{"depth", "GrabPassDepth", VK_IMAGE_ASPECT_DEPTH_BIT, false},
			{"normals", "GrabPassNormals", VK_IMAGE_ASPECT_COLOR_BIT, false},
			{"material properties", "GrabPassMaterialProperties", VK_IMAGE_ASPECT_COLOR_BIT, false},
			{"albedo", "GrabPassAlbedo", VK_IMAGE_ASPECT_COLOR_BIT, false},
			{"velocity", "GrabPassVelocity", VK_IMAGE_ASPECT_COLOR_BIT, false},
			{"reactive mask", "GrabPassReactive", VK_IMAGE_ASPECT_COLOR_BIT, false}
		}};

		constexpr auto DepthIndex{static_cast< size_t >(GrabPass::Auxiliary::Depth)};

		/* A grab's barriers: two per copy, and one more for the colour chain's last level. */
		using Barriers = Base::StaticVector< VkImageMemoryBarrier, 2 * (1 + GrabPass::AuxiliaryCount) + 1 >;

		/*
		 * The stages on either side of a grab: those that write the sources as attachments and those that sample the
		 * copies (a frame's compute passes read them as well as its fragment shaders).
		 */
		constexpr VkPipelineStageFlags NeighbourStages{VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT};

		/** @brief How a source is written as an attachment and the layout it rests in. */
		struct AttachmentUse
		{
			VkAccessFlags writes;
			VkAccessFlags accesses;
			VkImageLayout layout;
		};

		constexpr AttachmentUse ColorAttachment{VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
		constexpr AttachmentUse DepthAttachment{VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
			VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};

		/** @brief One buffer copied in a grab: the scene image and the grab pass's copy of it. */
		struct CopiedPair
		{
			const Vulkan::Image * source{nullptr};
			const Vulkan::Image * copy{nullptr};
		};

		using CopiedPairs = std::array< CopiedPair, GrabPass::AuxiliaryCount >;

		/* A layout belongs to every aspect of a combined depth-stencil image: its barriers name them all. */
		[[nodiscard]]
		VkImageAspectFlags
		barrierAspects (const Vulkan::Image & image, size_t buffer) noexcept
		{
			return buffer == DepthIndex ? Vulkan::formatAspects(image.format()) : VkImageAspectFlags{VK_IMAGE_ASPECT_COLOR_BIT};
		}

		/* Levels [baseLevel, baseLevel + levelCount) of every layer, no ownership transfer. */
		[[nodiscard]]
		VkImageMemoryBarrier
		imageBarrier (const Vulkan::Image & image, VkAccessFlags sourceAccess, VkAccessFlags destinationAccess, VkImageLayout oldLayout, VkImageLayout newLayout, VkImageAspectFlags aspects,
			uint32_t baseLevel, uint32_t levelCount) noexcept
		{
			return VkImageMemoryBarrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER, nullptr, sourceAccess, destinationAccess, oldLayout, newLayout, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED,
				image.handle(), {aspects, baseLevel, levelCount, 0, image.arrayLayers()}};
		}

		[[nodiscard]]
		VkImageMemoryBarrier
		wholeImageBarrier (const Vulkan::Image & image, VkAccessFlags sourceAccess, VkAccessFlags destinationAccess, VkImageLayout oldLayout, VkImageLayout newLayout, VkImageAspectFlags aspects) noexcept
		{
			return imageBarrier(image, sourceAccess, destinationAccess, oldLayout, newLayout, aspects, 0, image.mipLevels());
		}

		void
		recordBarriers (const Vulkan::CommandBuffer & commandBuffer, const Barriers & barriers, VkPipelineStageFlags sourceStages, VkPipelineStageFlags destinationStages) noexcept
		{
			commandBuffer.pipelineBarrier(std::span< const VkImageMemoryBarrier >{barriers.data(), barriers.size()}, sourceStages, destinationStages);
		}

		/* The image, cleared into the shader read-only layout, the view and the sampler, each kept as soon as made. */
		bool
		makeCopy (Renderer & renderer, const CopyKind & kind, uint32_t width, uint32_t height, VkFormat format, uint32_t levels, std::shared_ptr< Vulkan::Image > & image,
			std::shared_ptr< Vulkan::ImageView > & imageView, std::shared_ptr< Vulkan::Sampler > & sampler)
		{
			VkImageCreateInfo createInfo{};
			createInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
			createInfo.imageType = VK_IMAGE_TYPE_2D;
			createInfo.format = format;
			createInfo.extent = VkExtent3D{width, height, 1};
			createInfo.mipLevels = levels;
			createInfo.arrayLayers = 1;
			createInfo.samples = VK_SAMPLE_COUNT_1_BIT;
			createInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
			/* Every copy is a transfer source too: the colour's chain reads its levels, and any copy can be read back (captures, checks). */
			createInfo.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
			createInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
			createInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;

			image = std::make_shared< Vulkan::Image >(renderer.device(), createInfo);

			if ( !image->createOnHardware() )
			{
				TraceError{GrabPass::TracerTag} << "Unable to create the grab pass " << kind.what << " image !";

				return false;
			}

			/* Sampled before the first grab: zeros in the shader read-only layout from the start. A clear is submitted
			 * without a wait (the frames wait for its point), where a bare transition would hold this thread behind the
			 * whole queue. */
			const VkClearValue zeros{};

			if ( renderer.transferManager().clearImageToLayout(*image, kind.aspect, zeros, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) != Vulkan::TransferManager::ClearStep::None )
			{
				TraceError{GrabPass::TracerTag} << "Unable to clear the grab pass " << kind.what << " image into the shader read layout !";

				return false;
			}

			imageView = std::make_shared< Vulkan::ImageView >(image, VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{kind.aspect, 0, levels, 0, 1});

			if ( !imageView->createOnHardware() )
			{
				TraceError{GrabPass::TracerTag} << "Unable to create the grab pass " << kind.what << " image view !";

				return false;
			}

			const auto samplerName = kind.color ? kind.samplerName + std::to_string(levels) : std::string{kind.samplerName};

			sampler = renderer.getSampler(samplerName, [&kind, levels] (Settings & /*settings*/, VkSamplerCreateInfo & info) {
				const auto filter = kind.color ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;

				info.magFilter = filter;
				info.minFilter = filter;
				info.mipmapMode = kind.color ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
				info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
				info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
				info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
				info.compareEnable = VK_FALSE;
				info.minLod = 0.0F;
				info.maxLod = kind.color ? static_cast< float >(levels) : 1.0F;
			});

			if ( sampler == nullptr )
			{
				TraceError{GrabPass::TracerTag} << "Unable to get the sampler for grab pass " << kind.what << " !";

				return false;
			}

			return true;
		}

		/* Sampler (shared through the renderer's cache), view, image. */
		void
		release (std::shared_ptr< Vulkan::Image > & image, std::shared_ptr< Vulkan::ImageView > & imageView, std::shared_ptr< Vulkan::Sampler > & sampler) noexcept
		{
			sampler.reset();
			Vulkan::OwnedTexture::releaseView(imageView);

			if ( image != nullptr )
			{
				image->destroyFromHardware();
				image.reset();
			}
		}
	}

	GrabPass::~GrabPass ()
	{
		this->destroy();
	}

	bool
	GrabPass::create (Renderer & renderer, uint32_t width, uint32_t height, VkFormat colorFormat, VkFormat depthFormat, VkFormat normalsFormat, VkFormat materialPropertiesFormat,
		VkFormat albedoFormat, VkFormat velocityFormat, VkFormat reactiveFormat)
	{
		/* Another size is a new grab pass, made by the owner. */
		if ( this->isCreated() )
		{
			return true;
		}

		m_mipLevelCount = m_mipChainEnabled ? std::max(MipChain::fullLevelCount(width, height), 1U) : 1U;

		if ( !makeCopy(renderer, ColorKind, width, height, colorFormat, m_mipLevelCount, m_image, m_imageView, m_sampler) )
		{
			return false;
		}

		const std::array< VkFormat, AuxiliaryCount > formats{depthFormat, normalsFormat, materialPropertiesFormat, albedoFormat, velocityFormat, reactiveFormat};

		for ( size_t buffer = 0; buffer < AuxiliaryCount; ++buffer )
		{
			if ( formats[buffer] == VK_FORMAT_UNDEFINED )
			{
				continue;
			}

			auto & copy = m_auxiliaries[buffer];

			if ( !makeCopy(renderer, AuxiliaryKinds[buffer], width, height, formats[buffer], 1, copy.image, copy.imageView, copy.sampler) )
			{
				return false;
			}
		}

		return true;
	}

	bool
	GrabPass::holds (Auxiliary buffer) const noexcept
	{
		const auto & image = m_auxiliaries[index(buffer)].image;

		return image != nullptr && image->isCreated();
	}

	void
	GrabPass::recordBlit (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Image & color, const Vulkan::Image * depth, const Vulkan::Image * normals,
		const Vulkan::Image * materialProperties) const noexcept
	{
		Sources sources;
		sources.color = &color;
		sources.auxiliaries[index(Auxiliary::Depth)] = depth;
		sources.auxiliaries[index(Auxiliary::Normals)] = normals;
		sources.auxiliaries[index(Auxiliary::MaterialProperties)] = materialProperties;

		this->record(commandBuffer, sources);
	}

	void
	GrabPass::record (const Vulkan::CommandBuffer & commandBuffer, const Sources & sources) const noexcept
	{
		if ( !this->isCreated() || sources.color == nullptr )
		{
			return;
		}

		/* 1. The buffers that take part: given and held. */
		CopiedPairs pairs{};

		for ( size_t buffer = 0; buffer < AuxiliaryCount; ++buffer )
		{
			if ( sources.auxiliaries[buffer] != nullptr && this->holds(static_cast< Auxiliary >(buffer)) )
			{
				pairs[buffer] = {sources.auxiliaries[buffer], m_auxiliaries[buffer].image.get()};
			}
		}

		const bool withDepth = pairs[DepthIndex].source != nullptr;
		const auto & colorCopy = *m_image;

		/* 2. One barrier: the sources to the transfer-source layout, the copies to the transfer-destination one. */
		Barriers barriers;
		barriers.push_back(wholeImageBarrier(*sources.color, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT, sources.colorLayout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
			VK_IMAGE_ASPECT_COLOR_BIT));
		barriers.push_back(wholeImageBarrier(colorCopy, VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
			VK_IMAGE_ASPECT_COLOR_BIT));

		for ( size_t buffer = 0; buffer < AuxiliaryCount; ++buffer )
		{
			const auto & [source, copy] = pairs[buffer];

			if ( source != nullptr )
			{
				const auto & use = buffer == DepthIndex ? DepthAttachment : ColorAttachment;

				barriers.push_back(wholeImageBarrier(*source, use.writes, VK_ACCESS_TRANSFER_READ_BIT, use.layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, barrierAspects(*source, buffer)));
				barriers.push_back(wholeImageBarrier(*copy, VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
					barrierAspects(*copy, buffer)));
			}
		}

		recordBarriers(commandBuffer, barriers, NeighbourStages | (withDepth ? VkPipelineStageFlags{VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT} : 0U), VK_PIPELINE_STAGE_TRANSFER_BIT);

		/* 3. The copies into level 0. */
		if ( sources.blitColor )
		{
			commandBuffer.blitImage(*sources.color, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, colorCopy, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_FILTER_LINEAR);
		}
		else
		{
			commandBuffer.copyImage(*sources.color, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, colorCopy, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
		}

		for ( size_t buffer = 0; buffer < AuxiliaryCount; ++buffer )
		{
			const auto & [source, copy] = pairs[buffer];

			if ( source != nullptr )
			{
				commandBuffer.copyImage(*source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, *copy, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, AuxiliaryKinds[buffer].aspect);
			}
		}

		/* 4. The colour's lower levels. */
		this->recordMipChain(commandBuffer);

		/* 5. One barrier: the copies back to the shader read-only layout, the sources to their attachment layouts. */
		barriers.clear();

		if ( m_mipLevelCount > 1 )
		{
			/* Every level but the last was read by the chain. */
			barriers.push_back(imageBarrier(colorCopy, VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
				VK_IMAGE_ASPECT_COLOR_BIT, 0, m_mipLevelCount - 1));
			barriers.push_back(imageBarrier(colorCopy, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
				VK_IMAGE_ASPECT_COLOR_BIT, m_mipLevelCount - 1, 1));
		}
		else
		{
			barriers.push_back(wholeImageBarrier(colorCopy, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
				VK_IMAGE_ASPECT_COLOR_BIT));
		}

		barriers.push_back(wholeImageBarrier(*sources.color, VK_ACCESS_TRANSFER_READ_BIT, ColorAttachment.accesses, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, ColorAttachment.layout,
			VK_IMAGE_ASPECT_COLOR_BIT));

		for ( size_t buffer = 0; buffer < AuxiliaryCount; ++buffer )
		{
			const auto & [source, copy] = pairs[buffer];

			if ( source != nullptr )
			{
				const auto & use = buffer == DepthIndex ? DepthAttachment : ColorAttachment;

				barriers.push_back(wholeImageBarrier(*copy, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
					barrierAspects(*copy, buffer)));
				barriers.push_back(wholeImageBarrier(*source, VK_ACCESS_TRANSFER_READ_BIT, use.accesses, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, use.layout, barrierAspects(*source, buffer)));
			}
		}

		recordBarriers(commandBuffer, barriers, VK_PIPELINE_STAGE_TRANSFER_BIT, NeighbourStages | (withDepth ? VkPipelineStageFlags{VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT} : 0U));
	}

	void
	GrabPass::recordMipChain (const Vulkan::CommandBuffer & commandBuffer) const noexcept
	{
		const auto & colorCopy = *m_image;

		const auto levelCorner = [&colorCopy] (uint32_t level) {
			return VkOffset3D{static_cast< int32_t >(std::max(colorCopy.width() >> level, 1U)), static_cast< int32_t >(std::max(colorCopy.height() >> level, 1U)), 1};
		};

		for ( uint32_t level = 1; level < m_mipLevelCount; ++level )
		{
			/* The level above, just written, becomes the blit's source. */
			const auto barrier = imageBarrier(colorCopy, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
				VK_IMAGE_ASPECT_COLOR_BIT, level - 1, 1);
			commandBuffer.pipelineBarrier(std::span< const VkImageMemoryBarrier >{&barrier, 1}, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);

			VkImageBlit region{};
			region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level - 1, 0, 1};
			region.srcOffsets[1] = levelCorner(level - 1);
			region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
			region.dstOffsets[1] = levelCorner(level);

			commandBuffer.blitImage(colorCopy, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, colorCopy, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, region, VK_FILTER_LINEAR);
		}
	}

	void
	GrabPass::destroy () noexcept
	{
		/* The reactive mask first, back to the depth, then the colour. */
		for ( auto copy = m_auxiliaries.rbegin(); copy != m_auxiliaries.rend(); ++copy )
		{
			release(copy->image, copy->imageView, copy->sampler);
		}

		OwnedTexture::destroy();
	}

	VkDescriptorImageInfo
	GrabPass::descriptorInfo (Auxiliary buffer) const noexcept
	{
		const auto & copy = m_auxiliaries[index(buffer)];

		return VkDescriptorImageInfo{
			copy.sampler != nullptr ? copy.sampler->handle() : VK_NULL_HANDLE,
			copy.imageView != nullptr ? copy.imageView->handle() : VK_NULL_HANDLE,
			copy.image != nullptr ? copy.image->currentLayout() : VK_IMAGE_LAYOUT_UNDEFINED
		};
	}
}
