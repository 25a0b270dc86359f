#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <volk.h>

namespace Ovl::Vulkan
{
	class CommandBuffer;
	class ComputePipeline;
	class DescriptorPool;
	class DescriptorSet;
	class DescriptorSetLayout;
	class Image;
	class ImageView;
	class PipelineLayout;
	class Sampler;
	class TextureInterface;
}

namespace Ovl::Graphics
{
	class Renderer;
}

namespace Ovl::Graphics::Effects::Lighting
{
	/**
	 * @brief The two mip pyramids the screen-space reflections rebuild every frame with compute passes: a min-depth (Hi-Z)
	 * pyramid at the trace size that the trace walks, and a pre-blurred colour pyramid at half the frame size that the
	 * resolve reads for rough, cone-shaped reflections.
	 * @note Rendering thread only; made, recorded and released by SSR. Failures are traced as errors under "SSREffect".
	 */
	class SSRPyramids final
	{
		public:

			/** @brief The trace tag: the reflections' label. */
			static constexpr auto TracerTag{"SSREffect"};

			/** @brief The side of the compute work groups. */
			static constexpr uint32_t GroupSide{8};

			/** @brief The Hi-Z levels of a trace size: floor(log2(max(width, height))) + 1 (1920 × 1080: 11); 0 for an empty size. Pure. */
			[[nodiscard]]
			static uint32_t hiZLevelCount (uint32_t width, uint32_t height) noexcept;

			/** @brief The colour pyramid's base of a frame size: max(width / 2, 1) × max(height / 2, 1), pixel doubling or not. Pure. */
			[[nodiscard]]
			static VkExtent2D colorExtent (uint32_t frameWidth, uint32_t frameHeight) noexcept;

			/** @brief The colour levels of that base: floor(log2(min(width, height))) − 2, clamped to [1, 8] (a 540-texel side: 7). Pure. */
			[[nodiscard]]
			static uint32_t colorLevelCount (uint32_t width, uint32_t height) noexcept;

			SSRPyramids () noexcept = default;

			/** @brief Releases what is held, as destroy(). */
			~SSRPyramids ();

			SSRPyramids (const SSRPyramids & copy) = delete;
			SSRPyramids (SSRPyramids && other) = delete;
			SSRPyramids & operator= (const SSRPyramids & copy) = delete;
			SSRPyramids & operator= (SSRPyramids && other) = delete;

			/**
			 * @brief Makes both pyramids with their views, samplers, compute pipelines and sets, for a trace of that size
			 * and a frame of that size, then writes the full Hi-Z view into binding 1 of every trace set and the full colour
			 * view into binding 4 of every resolve set. Pyramids made before are released first.
			 * @return false at the first step that fails (traced for an image or a shader; what was made stays until destroy()).
			 */
			bool create (Renderer & renderer, VkExtent2D traceSize, VkExtent2D frameSize, const std::vector< std::unique_ptr< Vulkan::DescriptorSet > > & traceSets,
				const std::vector< std::unique_ptr< Vulkan::DescriptorSet > > & resolveSets);

			/** @brief Releases the sets, the pool, the pipelines, the samplers, the views and the images. Safe on pyramids that hold none. */
			void destroy () noexcept;

			/** @brief Records the Hi-Z rebuild from the depth for the frame slot: the copy into level 0, then one reduction a level. Nothing before create(). */
			void recordHiZ (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & depth, uint32_t frameIndex) const;

			/** @brief Records the colour rebuild from the chain colour for the frame slot: a 2 × 2 bilinear box a level. Nothing before create(). */
			void recordColor (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & color, uint32_t frameIndex) const;

			/** @brief "HiZPyramid" (R32F); null before create(). */
			[[nodiscard]]
			const std::shared_ptr< Vulkan::Image > & hiZImage () const noexcept { return m_hiZ.image; }

			/** @brief "ColorPyramid" (RGBA16F); null before create(). */
			[[nodiscard]]
			const std::shared_ptr< Vulkan::Image > & colorImage () const noexcept { return m_color.image; }

			[[nodiscard]]
			uint32_t hiZLevels () const noexcept { return m_hiZ.levels; }

			[[nodiscard]]
			uint32_t colorLevels () const noexcept { return m_color.levels; }

		private:

			/** @brief One pyramid: its image, a view per level and one of all levels, its sampler and its sets. */
			struct Pyramid
			{
				std::shared_ptr< Vulkan::Image > image;
				std::vector< std::shared_ptr< Vulkan::ImageView > > levelViews;
				std::shared_ptr< Vulkan::ImageView > fullView;
				std::shared_ptr< Vulkan::Sampler > sampler;
				/** @brief One per frame in flight: binding 0 the source of the frame, binding 1 level 0. */
				std::vector< std::unique_ptr< Vulkan::DescriptorSet > > copySets;
				/** @brief Level i at index i − 1: binding 0 level i − 1, binding 1 level i. */
				std::vector< std::unique_ptr< Vulkan::DescriptorSet > > reduceSets;
				VkExtent2D extent{};
				uint32_t levels{0};
			};

			/** @brief The image of the pyramid (sampled, storage, readable by a copy) and its views; false, traced, for the image. */
			bool createImage (Renderer & renderer, Pyramid & pyramid, VkFormat format, const char * imageFailure) const;

			/** @brief The copy and reduce sets of the pyramid from the pool; false without a message. */
			bool createSets (Renderer & renderer, Pyramid & pyramid) const;

			/**
			 * @brief The rebuild of one pyramid: the copy from the source into level 0 (copy pipeline), then a reduction a
			 * level (reduce pipeline), ending readable by fragment shaders.
			 */
			void record (const Vulkan::CommandBuffer & commandBuffer, const Pyramid & pyramid, const Vulkan::TextureInterface & source, uint32_t frameIndex,
				const Vulkan::ComputePipeline & copyPipeline, const Vulkan::ComputePipeline & reducePipeline) const;

			Pyramid m_hiZ;
			Pyramid m_color;
			std::shared_ptr< Vulkan::DescriptorSetLayout > m_setLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_pipelineLayout;
			std::unique_ptr< Vulkan::ComputePipeline > m_hiZCopyPipeline;
			std::unique_ptr< Vulkan::ComputePipeline > m_hiZReducePipeline;
			std::unique_ptr< Vulkan::ComputePipeline > m_colorPipeline;
			std::shared_ptr< Vulkan::DescriptorPool > m_descriptorPool;
	};
}
