#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Vulkan/VideoEncoderInterface.hpp"

namespace Ovl::Vulkan
{
	class Device;

	/**
	 * @brief The hardware H.265 (HEVC) encoder of a device with Vulkan Video encode: NV12 planes in, an Annex-B stream
	 * out, the parameter sets first. One thread at a time.
	 * @note The Vulkan Video session is not built in this version: create() refuses every device, first of all those
	 * without H.265 encode (such as lavapipe), so the recorder takes its software path.
	 */
	class VideoEncoderH265 final : public VideoEncoderInterface
	{
		public:

			static constexpr auto ClassId{"VideoEncoderH265"};
			static constexpr auto TracerTag{ClassId};

			using Settings = VideoEncodeSettings;

			/** @brief An encoder on the device; nothing is created until create(). */
			explicit VideoEncoderH265 (std::shared_ptr< Device > device) noexcept;

			~VideoEncoderH265 () override;

			VideoEncoderH265 (const VideoEncoderH265 & copy) = delete;
			VideoEncoderH265 (VideoEncoderH265 && other) = delete;
			VideoEncoderH265 & operator= (const VideoEncoderH265 & copy) = delete;
			VideoEncoderH265 & operator= (VideoEncoderH265 && other) = delete;

			/**
			 * @copydoc VideoEncoderInterface::create
			 * @note Refused, traced "The device has no H.265 video-encode support !", unless the device has a video-encode
			 * queue with the video extensions; refused for a zero or odd size.
			 */
			bool create (const Settings & settings) override;

			/** @copydoc VideoEncoderInterface::destroy */
			void destroy () noexcept override;

			/** @copydoc VideoEncoderInterface::encodeFrame */
			bool encodeFrame (const Image & luma, const Image & chroma, std::vector< uint8_t > & output, bool & keyFrame) override;

			/** @copydoc VideoEncoderInterface::encodedParameterSets */
			[[nodiscard]]
			const std::vector< uint8_t > & encodedParameterSets () const noexcept override { return m_parameterSets; }

		private:

			std::shared_ptr< Device > m_device;
			Settings m_settings{};
			std::vector< uint8_t > m_parameterSets;
	};
}
