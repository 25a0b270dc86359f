#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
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
	 * @brief The mip pyramid of the ray-traced reflections' resolved trace, rebuilt every frame by a compute 2 × 2 box
	 * a level, that the glossy combine gathers rough reflections from. Level 0 is half the trace. Its level-0 input
	 * comes through one of two base sets, each remembering the source it was written for, so that the two textures the
	 * denoiser alternates between are written once each and a set a frame in flight reads is not rewritten.
	 * @note Rendering thread only; owned by the reflections (it needs no ray query). Failures are traced under "RTREffect".
	 */
	class ReflectionPyramid final
	{
		public:

			static constexpr auto TracerTag{"RTREffect"};

			/** @brief The pyramid's compute program name (also its shader cache key). */
			static constexpr auto ProgramName{"RTR_PyramidDownsample_CS"};

			/** @brief The warning of a third source, followed by the base set's index and " in flight !". */
			static constexpr auto ThirdSourceWarning{"A third reflection pyramid source appeared; rewriting base set #"};

			/** @brief The level-0 size of a trace: integer halves, never below 1. Pure. */
			[[nodiscard]]
			static VkExtent2D baseExtent (uint32_t traceWidth, uint32_t traceHeight) noexcept;

			/** @brief The levels of a base: floor(log2(short side)) − 2 within [1, 8] (270 texels: 6; under 8: 1). Pure. */
			[[nodiscard]]
			static uint32_t levelCount (VkExtent2D base) noexcept;

			/** @brief "RTR_PyramidDownsample_CS": the four filtered taps of a 2 × 2 source block, averaged in RGBA. */
			[[nodiscard]]
			static std::string downsampleShaderSource ();

			/** @brief One update of a level set: binding 0 the source (view, layout, sampler), binding 1 the destination as a storage image in the general layout. */
			static bool writePyramidSet (const Vulkan::DescriptorSet & set, const Vulkan::ImageView & sourceView, VkImageLayout sourceLayout, const Vulkan::Sampler & sampler,
				const Vulkan::ImageView & destinationView);

			ReflectionPyramid () noexcept;

			~ReflectionPyramid ();

			ReflectionPyramid (const ReflectionPyramid & copy) = delete;
			ReflectionPyramid (ReflectionPyramid && other) = delete;
			ReflectionPyramid & operator= (const ReflectionPyramid & copy) = delete;
			ReflectionPyramid & operator= (ReflectionPyramid && other) = delete;

			/**
			 * @brief Makes the image, its views, the sampler "RTRPyramid", the layouts, the compute pipeline, the pool, the
			 * two base sets (no source yet) and the level sets, for a trace of that size; what was made before is released.
			 * @return false at the first failure (the image and the shader with an Error; the rest without a message).
			 */
			bool create (Renderer & renderer, VkExtent2D traceSize);

			/** @brief Releases the sets and their sources, the pool, the pipeline and layouts, the views and the image. Safe when empty. */
			void destroy () noexcept;

			/**
			 * @brief The base set (0 or 1) of a frame built from @p source: the one that remembers it; else a free one,
			 * written; else, a third source, the frame slot's parity rewritten with the ThirdSourceWarning.
			 */
			uint32_t baseSlot (const Vulkan::TextureInterface & source, uint32_t frameIndex);

			/** @brief Records the rebuild from @p source (of the trace's size), ending readable by fragment shaders. Nothing before create(). */
			void record (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & source, uint32_t frameIndex);

			[[nodiscard]] const std::shared_ptr< Vulkan::Image > & image () const noexcept { return m_image; }
			[[nodiscard]] const std::shared_ptr< Vulkan::ImageView > & fullView () const noexcept { return m_fullView; }
			[[nodiscard]] const std::shared_ptr< Vulkan::Sampler > & sampler () const noexcept { return m_sampler; }
			[[nodiscard]] VkExtent2D extent () const noexcept { return m_extent; }
			[[nodiscard]] uint32_t levels () const noexcept { return m_levels; }
			[[nodiscard]] size_t levelSetCount () const noexcept { return m_levelSets.size(); }

			/** @brief The source base set @p slot was last written for; null when none. */
			[[nodiscard]] const Vulkan::TextureInterface * baseSource (uint32_t slot) const noexcept { return m_baseSources[slot & 1U]; }

		private:

			VkExtent2D m_traceSize{};
			VkExtent2D m_extent{};
			uint32_t m_levels{0};
			std::shared_ptr< Vulkan::Image > m_image;
			std::vector< std::shared_ptr< Vulkan::ImageView > > m_levelViews;
			std::shared_ptr< Vulkan::ImageView > m_fullView;
			std::shared_ptr< Vulkan::Sampler > m_sampler;
			std::shared_ptr< Vulkan::DescriptorSetLayout > m_setLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_pipelineLayout;
			std::unique_ptr< Vulkan::ComputePipeline > m_pipeline;
			std::shared_ptr< Vulkan::DescriptorPool > m_pool;
			std::array< std::unique_ptr< Vulkan::DescriptorSet >, 2 > m_baseSets;
			std::array< const Vulkan::TextureInterface *, 2 > m_baseSources{};
			std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_levelSets;
	};
}
