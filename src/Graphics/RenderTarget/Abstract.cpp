#include "Abstract.hpp"

#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/LayoutManager.hpp"

namespace Ovl::Graphics::RenderTarget
{
	std::shared_ptr< Vulkan::DescriptorSetLayout >
	Abstract::getDescriptorSetLayout (Vulkan::LayoutManager & layoutManager) noexcept
	{
		if ( auto layout = layoutManager.getDescriptorSetLayout(ViewDataLayoutName); layout != nullptr )
		{
			return layout;
		}

		auto layout = layoutManager.prepareNewDescriptorSetLayout(ViewDataLayoutName);

		if ( layout == nullptr )
		{
			return nullptr;
		}

		VkShaderStageFlags stages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;

		if ( layoutManager.device() != nullptr && layoutManager.device()->meshShadersUsable() )
		{
			stages |= VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT;
		}

		if ( !layout->declare(VkDescriptorSetLayoutBinding{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, stages, nullptr}) || !layoutManager.createDescriptorSetLayout(layout) )
		{
			return nullptr;
		}

		return layout;
	}
}
