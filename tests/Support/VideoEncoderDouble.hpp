#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "Support/ImageReadback.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/VideoEncoderInterface.hpp"

namespace Ovl::Tests
{
	/**
	 * @brief A stand-in for the hardware H.265 encoder on a device without video encode: its "pictures" are the planes it
	 * is given, read back from the GPU, so a test sees what the recorder converted and in which order.
	 * Stream: ParameterSets, then per picture "PICT", the payload size (4 bytes, little-endian) and the luma then chroma bytes.
	 */
	class VideoEncoderDouble final : public Vulkan::VideoEncoderInterface
	{
		public:

			static constexpr std::string_view ParameterSets{"VPS|SPS|PPS|"};
			static constexpr std::string_view PictureTag{"PICT"};

			/** @brief What the test arranges and observes; outlives the encoder, which the recorder destroys at the stop. */
			struct Script
			{
				/** @brief create() refuses. */
				bool refuseCreate{false};
				/** @brief The encode call (1 first) that fails; 0: none. */
				uint64_t failingEncode{0};
				std::mutex lock;
				std::optional< Vulkan::VideoEncodeSettings > settings;
				std::atomic_uint64_t encodeCalls{0};
			};

			VideoEncoderDouble (std::shared_ptr< Vulkan::Device > device, std::shared_ptr< Script > script) noexcept
				: m_device{std::move(device)}, m_script{std::move(script)}
			{

			}

			bool
			create (const Vulkan::VideoEncodeSettings & settings) override
			{
				{
					const std::lock_guard< std::mutex > lock{m_script->lock};
					m_script->settings = settings;
				}

				if ( m_script->refuseCreate )
				{
					return false;
				}

				m_pool = std::make_shared< Vulkan::CommandPool >(m_device, m_device->graphicsQueues().familyIndex(), true, true);
				m_parameterSets.assign(ParameterSets.begin(), ParameterSets.end());

				return m_pool->createOnHardware();
			}

			void
			destroy () noexcept override
			{
				m_parameterSets.clear();
				m_pool.reset();
			}

			bool
			encodeFrame (const Vulkan::Image & luma, const Vulkan::Image & chroma, std::vector< uint8_t > & output, bool & keyFrame) override
			{
				const auto call = m_script->encodeCalls.fetch_add(1) + 1;
				output.clear();
				keyFrame = true;

				if ( call == m_script->failingEncode )
				{
					return false;
				}

				const auto lumaBytes = readImageLevel(m_pool, luma, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, 0, 0);
				const auto chromaBytes = readImageLevel(m_pool, chroma, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, 0, 0);
				const auto size = static_cast< uint32_t >(lumaBytes.size() + chromaBytes.size());

				output.assign(PictureTag.begin(), PictureTag.end());
				output.resize(output.size() + 4);
				std::memcpy(output.data() + PictureTag.size(), &size, 4);
				output.insert(output.end(), lumaBytes.begin(), lumaBytes.end());
				output.insert(output.end(), chromaBytes.begin(), chromaBytes.end());

				return true;
			}

			[[nodiscard]]
			const std::vector< uint8_t > & encodedParameterSets () const noexcept override { return m_parameterSets; }

		private:

			std::shared_ptr< Vulkan::Device > m_device;
			std::shared_ptr< Script > m_script;
			std::shared_ptr< Vulkan::CommandPool > m_pool;
			std::vector< uint8_t > m_parameterSets;
	};
}
