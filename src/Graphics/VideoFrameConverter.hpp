#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace Ovl::Vulkan
{
	class ComputePipeline;
	class DescriptorPool;
	class DescriptorSet;
	class DescriptorSetLayout;
	class Device;
	class Image;
	class ImageView;
	class PipelineLayout;
	class Sampler;
}

namespace Ovl::Tessaline
{
	class ShaderManager;
}

namespace Ovl::Graphics
{
	/**
	 * @brief Converts a B8G8R8A8 frame on the GPU into the two planes the hardware encoder reads: a full-size luma image
	 * (R8) and a half-size image of interleaved chroma pairs (RG8: U then V, the NV12 arrangement), with the BT.709
	 * studio-range integer matrix of VideoColor, so it agrees byte for byte with the CPU conversion's averaged chroma.
	 * It also renders a deterministic test pattern (gradients under a 64-pixel checkerboard) for its self-test.
	 * @note One thread at a time: the thread that creates it, then the one it is handed to. Every operation waits for the
	 * GPU before it returns.
	 */
	class VideoFrameConverter final
	{
		public:

			static constexpr auto ClassId{"VideoFrameConverter"};
			static constexpr auto TracerTag{ClassId};

			/** @brief The local size of the conversion programs in x and y: each invocation converts one 2 × 2 block. */
			static constexpr uint32_t WorkgroupSize{8};

			/** @brief Builds the converter; nothing is created until create(). */
			VideoFrameConverter (std::shared_ptr< Vulkan::Device > device, Tessaline::ShaderManager & shaderManager) noexcept;

			VideoFrameConverter (const VideoFrameConverter & copy) = delete;
			VideoFrameConverter (VideoFrameConverter && other) = delete;
			VideoFrameConverter & operator= (const VideoFrameConverter & copy) = delete;
			VideoFrameConverter & operator= (VideoFrameConverter && other) = delete;

			~VideoFrameConverter ();

			/**
			 * @brief Builds the plane images, both conversion programs, their descriptor sets and the source sampler for
			 * frames of width × height.
			 * @return false, traced, when a size is zero or odd or a step fails; nothing stays allocated then.
			 */
			bool create (uint32_t width, uint32_t height);

			/** @brief Releases everything; harmless on a partly built or already destroyed converter. */
			void destroy () noexcept;

			/** @brief Whether create() succeeded and destroy() was not called since. */
			[[nodiscard]]
			bool isCreated () const noexcept { return m_productionSet != nullptr; }

			/**
			 * @brief Converts the image shown by the view (B8G8R8A8, width × height, ready in the shader-read-only layout)
			 * into the planes, which are then in the transfer-source layout.
			 * @return false when not created or a step fails.
			 */
			bool convertFrom (const Vulkan::ImageView & sourceView);

			/**
			 * @brief Converts into the planes and waits: the bound source frame (production), or the test pattern.
			 * @return false when not created or a step fails (not traced).
			 */
			bool dispatchConversion (bool production);

			/** @brief Copies the planes (in the transfer-source layout) to the host: width × height and width × height / 2 bytes. */
			bool readbackPlanes (std::vector< uint8_t > & luma, std::vector< uint8_t > & chroma) const;

			/**
			 * @brief Reads the planes back and writes them as binary grey-level PGM files "<base>_luma.pgm" (width × height)
			 * and "<base>_chroma.pgm" (width × height / 2, each row width / 2 pairs of U, V), created or truncated.
			 * @return whether the readback succeeded and both files were written whole.
			 */
			bool debugDumpPlanes (const std::filesystem::path & basePath) const;

			/**
			 * @brief Converts the test pattern on the GPU and compares both planes with the CPU reference, byte for byte.
			 * @param mismatches Set to the number of bytes that differ.
			 * @return true when none differs; false, traced, on a mismatch or when the dispatch or the readback fails.
			 */
			bool selfTest (uint64_t & mismatches);

			/** @brief The luma plane (R8, width × height); null when not created. */
			[[nodiscard]]
			const std::shared_ptr< Vulkan::Image > & lumaImage () const noexcept { return m_lumaImage; }

			/** @brief The chroma plane (RG8, width / 2 × height / 2); null when not created. */
			[[nodiscard]]
			const std::shared_ptr< Vulkan::Image > & chromaImage () const noexcept { return m_chromaImage; }

			[[nodiscard]]
			uint32_t width () const noexcept { return m_width; }

			[[nodiscard]]
			uint32_t height () const noexcept { return m_height; }

			/**
			 * @brief The planes the conversion of the test pattern yields, computed on the CPU with the GPU program's
			 * integer formulas: luma width × height bytes, chroma width × height / 2 bytes (U, V pairs). Even sizes only.
			 */
			static void testPatternPlanes (uint32_t width, uint32_t height, std::vector< uint8_t > & luma, std::vector< uint8_t > & chroma);

		private:

			/* Steps of create(), each traced on failure. */
			bool createPlanes ();
			bool createTestPipeline ();
			bool createDescriptorPool ();
			bool createSourceSampler ();
			bool createProductionPipeline ();

			std::shared_ptr< Vulkan::Device > m_device;
			Tessaline::ShaderManager & m_shaderManager;
			std::shared_ptr< Vulkan::Image > m_lumaImage;
			std::shared_ptr< Vulkan::ImageView > m_lumaView;
			std::shared_ptr< Vulkan::Image > m_chromaImage;
			std::shared_ptr< Vulkan::ImageView > m_chromaView;
			std::shared_ptr< Vulkan::DescriptorSetLayout > m_testSetLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_testPipelineLayout;
			std::unique_ptr< Vulkan::ComputePipeline > m_testPipeline;
			std::shared_ptr< Vulkan::DescriptorPool > m_descriptorPool;
			std::unique_ptr< Vulkan::DescriptorSet > m_testSet;
			std::shared_ptr< Vulkan::DescriptorSetLayout > m_productionSetLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_productionPipelineLayout;
			std::unique_ptr< Vulkan::ComputePipeline > m_productionPipeline;
			std::unique_ptr< Vulkan::DescriptorSet > m_productionSet;
			std::shared_ptr< Vulkan::Sampler > m_sourceSampler;
			uint32_t m_width{0};
			uint32_t m_height{0};
	};
}
