/*
 * Gathers a framebuffer's precisions from the settings in one initialiser list. The depth value
 * passes through a local helper that replaces zero, and the sample count passes through the
 * device, so these two can differ from what the settings hold, while the other five are stored as
 * read.
 */
#include "FramebufferPrecisions.hpp"

#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/Device.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		/* Every render pass of the frame references a depth view: a framebuffer without depth is refused here. */
		uint32_t
		readDepthBits (Settings & settings)
		{
			const auto depthBits = settings.getOrSetDefault< uint32_t >(VideoFramebufferDepthBitsKey, DefaultVideoFramebufferDepthBits);

			// Only zero is replaced. Any other value, for example 16, 24 or even 7, is returned as
			// it was read, so code that picks a format from depthBits() has to cope with unusual
			// counts.
			if ( depthBits == 0 )
			{
				TraceWarning{FramebufferPrecisions::TracerTag} << "The setting '" << VideoFramebufferDepthBitsKey << "' asks for no depth buffer, which the render passes need ! Using " << DefaultVideoFramebufferDepthBits << " bits.";

				return DefaultVideoFramebufferDepthBits;
			}

			return depthBits;
		}
	}

	FramebufferPrecisions::FramebufferPrecisions (const Vulkan::Device & device, Settings & settings)
		: m_redBits{settings.getOrSetDefault< uint32_t >(VideoFramebufferRedBitsKey, DefaultVideoFramebufferRedBits)},
		m_greenBits{settings.getOrSetDefault< uint32_t >(VideoFramebufferGreenBitsKey, DefaultVideoFramebufferGreenBits)},
		m_blueBits{settings.getOrSetDefault< uint32_t >(VideoFramebufferBlueBitsKey, DefaultVideoFramebufferBlueBits)},
		m_alphaBits{settings.getOrSetDefault< uint32_t >(VideoFramebufferAlphaBitsKey, DefaultVideoFramebufferAlphaBits)},
		m_depthBits{readDepthBits(settings)},
		m_stencilBits{settings.getOrSetDefault< uint32_t >(VideoFramebufferStencilBitsKey, DefaultVideoFramebufferStencilBits)},
		m_samples{device.checkMultisampleCount(settings.getOrSetDefault< uint32_t >(VideoFramebufferSamplesKey, DefaultVideoFramebufferSamples))}
	{
	}
}
