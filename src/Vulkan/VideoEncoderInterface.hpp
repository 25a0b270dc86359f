#pragma once

#include <cstdint>
#include <vector>

namespace Ovl::Vulkan
{
	class Image;

	/** @brief What a video encoder is created with: seven 32-bit values, the last one the encoder's own. */
	struct VideoEncodeSettings
	{
		/** @brief Frame width in pixels, non-zero and even. */
		uint32_t width{0};
		/** @brief Frame height in pixels, non-zero and even. */
		uint32_t height{0};
		uint32_t frameRate{30};
		/** @brief Average bitrate of the variable-bitrate control, kbit/s. */
		uint32_t averageBitrateKbps{12000};
		/** @brief Peak bitrate, kbit/s. */
		uint32_t maxBitrateKbps{25000};
		/** @brief Pictures per IDR period, the IDR picture included (1: every picture is an IDR picture). */
		uint32_t idrPeriod{60};
		/** @brief Kept with the others, not read by the encoder. */
		uint32_t reserved{0};
	};

	/**
	 * @brief An encoder of frames given as two GPU planes into a raw elementary stream: the hardware H.265 encoder, or a
	 * stand-in. One thread at a time (the recording's encoding thread, or the thread that runs a self-test).
	 */
	class VideoEncoderInterface
	{
		public:

			VideoEncoderInterface () noexcept = default;

			VideoEncoderInterface (const VideoEncoderInterface & copy) = delete;
			VideoEncoderInterface (VideoEncoderInterface && other) = delete;
			VideoEncoderInterface & operator= (const VideoEncoderInterface & copy) = delete;
			VideoEncoderInterface & operator= (VideoEncoderInterface && other) = delete;

			virtual ~VideoEncoderInterface () = default;

			/** @brief Builds the encoder for frames of the settings' size; false, traced, with nothing left allocated. */
			virtual bool create (const VideoEncodeSettings & settings) = 0;

			/** @brief Releases everything; harmless when nothing is built. */
			virtual void destroy () noexcept = 0;

			/**
			 * @brief Encodes one frame from a width × height R8 luma image and a width / 2 × height / 2 RG8 chroma image
			 * (U then V), both in the transfer-source layout; waits for the GPU.
			 * @param output Receives exactly the bytes encoded for the frame.
			 * @param keyFrame Set to whether the frame is an IDR picture.
			 * @return false, traced, when the encode failed; the encoder stays usable.
			 */
			virtual bool encodeFrame (const Image & luma, const Image & chroma, std::vector< uint8_t > & output, bool & keyFrame) = 0;

			/** @brief The parameter-set bytes that start the stream (empty before create). */
			[[nodiscard]]
			virtual const std::vector< uint8_t > & encodedParameterSets () const noexcept = 0;
	};
}
