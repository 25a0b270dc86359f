#pragma once

#include <cstdint>

namespace Ovl
{
	class Settings;

	namespace Vulkan
	{
		class Device;
	}

	constexpr auto VideoFramebufferRedBitsKey{"Core/Video/Framebuffer/RedBits"};
	constexpr auto VideoFramebufferGreenBitsKey{"Core/Video/Framebuffer/GreenBits"};
	constexpr auto VideoFramebufferBlueBitsKey{"Core/Video/Framebuffer/BlueBits"};
	constexpr auto VideoFramebufferAlphaBitsKey{"Core/Video/Framebuffer/AlphaBits"};
	constexpr auto VideoFramebufferDepthBitsKey{"Core/Video/Framebuffer/DepthBits"};
	constexpr auto VideoFramebufferStencilBitsKey{"Core/Video/Framebuffer/StencilBits"};
	constexpr auto VideoFramebufferSamplesKey{"Core/Video/Framebuffer/Samples"};

	constexpr uint32_t DefaultVideoFramebufferRedBits{8};
	constexpr uint32_t DefaultVideoFramebufferGreenBits{8};
	constexpr uint32_t DefaultVideoFramebufferBlueBits{8};
	constexpr uint32_t DefaultVideoFramebufferAlphaBits{8};
	constexpr uint32_t DefaultVideoFramebufferDepthBits{32};
	constexpr uint32_t DefaultVideoFramebufferStencilBits{0};
	constexpr uint32_t DefaultVideoFramebufferSamples{1};
}

namespace Ovl::Graphics
{
	/** @brief The precisions of a framebuffer: bits per colour channel, depth and stencil bits, and the sample count. */
	class FramebufferPrecisions final
	{
		public:

			static constexpr auto TracerTag{"FramebufferPrecisions"};

			FramebufferPrecisions () noexcept = default;

			/** @brief Every value given; the sample count is taken as it is. */
			FramebufferPrecisions (uint32_t redBits, uint32_t greenBits, uint32_t blueBits, uint32_t alphaBits, uint32_t depthBits, uint32_t stencilBits, uint32_t samples) noexcept
				: m_redBits{redBits}, m_greenBits{greenBits}, m_blueBits{blueBits}, m_alphaBits{alphaBits}, m_depthBits{depthBits}, m_stencilBits{stencilBits}, m_samples{samples}
			{
			}

			/**
			 * @brief Reads the "Core/Video/Framebuffer/" settings (a missing key gets its default written). The sample count
			 * is the device's answer to the requested one (the largest it supports not above it); the settings keep the request.
			 * A request for no depth buffer is refused with a warning: the default depth bits are used.
			 */
			FramebufferPrecisions (const Vulkan::Device & device, Settings & settings);

			[[nodiscard]]
			uint32_t redBits () const noexcept { return m_redBits; }

			[[nodiscard]]
			uint32_t greenBits () const noexcept { return m_greenBits; }

			[[nodiscard]]
			uint32_t blueBits () const noexcept { return m_blueBits; }

			[[nodiscard]]
			uint32_t alphaBits () const noexcept { return m_alphaBits; }

			[[nodiscard]]
			uint32_t depthBits () const noexcept { return m_depthBits; }

			[[nodiscard]]
			uint32_t stencilBits () const noexcept { return m_stencilBits; }

			[[nodiscard]]
			uint32_t samples () const noexcept { return m_samples; }

		private:

			uint32_t m_redBits{DefaultVideoFramebufferRedBits};
			uint32_t m_greenBits{DefaultVideoFramebufferGreenBits};
			uint32_t m_blueBits{DefaultVideoFramebufferBlueBits};
			uint32_t m_alphaBits{DefaultVideoFramebufferAlphaBits};
			uint32_t m_depthBits{DefaultVideoFramebufferDepthBits};
			uint32_t m_stencilBits{DefaultVideoFramebufferStencilBits};
			uint32_t m_samples{DefaultVideoFramebufferSamples};
	};
}
