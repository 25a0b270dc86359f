#pragma once

#include <memory>
#include <string>

namespace Ovl::Vulkan
{
	class ComputePipeline;
	class PipelineLayout;
}

namespace Ovl::Graphics
{
	class Renderer;

	/**
	 * @brief A compute pipeline of GLSL source compiled under that name (also its cache key) by the renderer's shader
	 * manager, over the layout.
	 * @return null, with the Error "Failed to compile the compute shader '<name>' !" or "Unable to create the compute
	 * pipeline '<name>' !" under the tag. The thread of the renderer's creations.
	 */
	[[nodiscard]]
	std::unique_ptr< Vulkan::ComputePipeline > buildComputePipeline (Renderer & renderer, const char * tracerTag, const std::shared_ptr< Vulkan::PipelineLayout > & layout, const char * name, const std::string & source);

	/** @brief Releases the device object a pointer holds (behind its submissions, as the object does) and empties the pointer; nothing for a null one. */
	template< typename pointer_t >
	void
	releaseDeviceObject (pointer_t & object) noexcept
	{
		if ( object != nullptr )
		{
			object->destroyFromHardware();
			object.reset();
		}
	}
}
