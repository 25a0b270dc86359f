#pragma once

#include <cstdint>
#include <memory>

namespace Ovl::Vulkan
{
	class DescriptorSetLayout;
	class LayoutManager;
}

namespace Ovl::Graphics
{
	/** @brief The post-processor of the renderer: the shared layout of its input images. */
	class PostProcessor final
	{
		public:

			/** @brief The class identifier, also the name of the input set's layout. */
			static constexpr auto ClassId{"PostProcessorService"};

			/** @brief The input images a post-processing program may sample (combined image samplers at bindings 0 to 3). */
			static constexpr uint32_t InputImageCount{4};

			/**
			 * @brief The layout of the post-processing input set, "PostProcessorService": four combined image samplers at
			 * bindings 0 to 3, one descriptor each, for the fragment stage; created and registered on the first request.
			 * Any thread (the layout manager locks itself). @return null when the layout cannot be made.
			 */
			[[nodiscard]]
			static std::shared_ptr< Vulkan::DescriptorSetLayout > getDescriptorSetLayout (Vulkan::LayoutManager & layoutManager) noexcept;
	};
}
