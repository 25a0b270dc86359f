#include "FramebufferPrecisions.hpp"

#include "Settings.hpp"
#include "Vulkan/Device.hpp"

namespace Ovl::Graphics
{
	FramebufferPrecisions::FramebufferPrecisions (const Vulkan::Device & device, Settings & settings)
		: m_redBits{settings.getOrSetDefault< uint32_t >(VideoFramebufferRedBitsKey, DefaultVideoFramebufferRedBits)},
		m_greenBits{settings.getOrSetDefault< uint32_t >(VideoFramebufferGreenBitsKey, DefaultVideoFramebufferGreenBits)},
		m_blueBits{settings.getOrSetDefault< uint32_t >(VideoFramebufferBlueBitsKey, DefaultVideoFramebufferBlueBits)},
		m_alphaBits{settings.getOrSetDefault< uint32_t >(VideoFramebufferAlphaBitsKey, DefaultVideoFramebufferAlphaBits)},
		m_depthBits{settings.getOrSetDefault< uint32_t >(VideoFramebufferDepthBitsKey, DefaultVideoFramebufferDepthBits)},
		m_stencilBits{settings.getOrSetDefault< uint32_t >(VideoFramebufferStencilBitsKey, DefaultVideoFramebufferStencilBits)},
		m_samples{device.checkMultisampleCount(settings.getOrSetDefault< uint32_t >(VideoFramebufferSamplesKey, DefaultVideoFramebufferSamples))}
	{
	}
}
