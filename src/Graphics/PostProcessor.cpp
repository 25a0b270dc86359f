#include "PostProcessor.hpp"

#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/LayoutManager.hpp"

namespace Ovl::Graphics
{
	std::shared_ptr< Vulkan::DescriptorSetLayout >
	PostProcessor::getDescriptorSetLayout (Vulkan::LayoutManager & layoutManager) noexcept
	{
		if ( auto layout = layoutManager.getDescriptorSetLayout(ClassId); layout != nullptr )
		{
			return layout;
		}

		auto layout = layoutManager.prepareNewDescriptorSetLayout(ClassId);

		if ( layout == nullptr )
		{
			return nullptr;
		}

		for ( uint32_t binding = 0; binding < InputImageCount; ++binding )
		{
			if ( !layout->declare(VkDescriptorSetLayoutBinding{binding, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}) )
			{
				return nullptr;
			}
		}

		if ( !layoutManager.createDescriptorSetLayout(layout) )
		{
			return nullptr;
		}

		return layout;
	}
}
