#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <volk.h>

namespace Ovl
{
	class Settings;
}

namespace Ovl::Vulkan
{
	class CommandBuffer;
	class ComputePipeline;
	class DescriptorPool;
	class DescriptorSet;
	class Image;
	class ImageView;
	class PipelineLayout;
	class Sampler;
}

namespace Ovl::Graphics
{
	class Renderer;
}

namespace Ovl::Graphics::Compute
{
	/**
	 * @brief Fills the mip levels of a rendered reflection probe (a cubemap) with the GGX-prefiltered environment of its
	 * level 0: level m holds roughness m / (levels - 1), level 0 stays the mirror-sharp capture. The capture is first
	 * blitted into a half-resolution scratch cubemap with its own mip chain, which the IBL baker's prefilter pipeline
	 * reads (probes and environments share one filter).
	 * @note Belongs to one probe image; a rebuilt probe gets a new convolver. create() runs where the probe is created
	 * (it takes the baker's pipelines under the baker's lock); record() only records into the caller's command buffer,
	 * on the rendering thread. The renderer's IBL baker outlives the convolver.
	 */
	class ProbeConvolver final
	{
		public:

			static constexpr auto TracerTag{"GraphicsComputeProbeConvolver"};

			/** @brief The name of the scratch cubemap's sampler in the renderer's cache. */
			static constexpr auto ScratchSamplerName{"ProbeConvolverScratch"};

			/** @brief Fills the sampler of a convolved cubemap (the scratch's, and the probe's own): trilinear, clamped to the edges, every level. */
			static void fillConvolvedSampler (Settings & settings, VkSamplerCreateInfo & createInfo) noexcept;

			/** @brief Everything empty: record() does nothing until create() succeeds. */
			ProbeConvolver () noexcept = default;

			ProbeConvolver (const ProbeConvolver & copy) = delete;
			ProbeConvolver (ProbeConvolver && other) = delete;
			ProbeConvolver & operator= (const ProbeConvolver & copy) = delete;
			ProbeConvolver & operator= (ProbeConvolver && other) = delete;

			/** @brief Releases the layout reference, the sets, the level views, the pool, the sampler, the scratch and the probe reference. */
			~ProbeConvolver ();

			/**
			 * @brief Binds a created RGBA16F cubemap of at least two levels (transfer-source, sampled and storage use) to the
			 * baker's prefilter pipeline and makes the scratch cubemap. Once only. @return false, with an Error, on any
			 * failure; record() then does nothing.
			 */
			[[nodiscard]]
			bool create (Renderer & renderer, std::shared_ptr< Vulkan::Image > probeImage);

			/**
			 * @brief Records, outside any render pass, the copy of level 0 into the scratch, its mip chain and the convolution
			 * of every level from 1 on. The probe's level 0 is expected in the shader read-only layout (as a render leaves
			 * it); every level is shader read-only afterwards. Records nothing when create() did not succeed. Rendering thread.
			 */
			void record (const Vulkan::CommandBuffer & commandBuffer) const noexcept;

			/** @brief Whether create() succeeded. */
			[[nodiscard]]
			bool isCreated () const noexcept { return !m_descriptorSets.empty(); }

			[[nodiscard]]
			uint32_t probeSize () const noexcept { return m_probeSize; }

			[[nodiscard]]
			uint32_t probeLevels () const noexcept { return m_probeLevels; }

			[[nodiscard]]
			uint32_t scratchSize () const noexcept { return m_scratchSize; }

			[[nodiscard]]
			uint32_t scratchLevels () const noexcept { return m_scratchLevels; }

		private:

			/** @brief Makes the scratch cubemap, its cube view and takes its sampler; false, traced, on failure. */
			[[nodiscard]]
			bool createScratch (Renderer & renderer);

			/** @brief Makes the pool, then per level from 1 a storage view and its set; false, traced, on failure (both lists emptied). */
			[[nodiscard]]
			bool createLevelBindings (Renderer & renderer);

			/** @brief Records the scratch copy of level 0 and its mip chain, every scratch level shader read-only afterwards. */
			void recordScratchChain (const Vulkan::CommandBuffer & commandBuffer) const noexcept;

			std::shared_ptr< Vulkan::Image > m_probeImage;
			std::shared_ptr< Vulkan::Image > m_scratchImage;
			std::shared_ptr< Vulkan::ImageView > m_scratchView;
			std::shared_ptr< Vulkan::Sampler > m_scratchSampler;
			std::shared_ptr< Vulkan::DescriptorPool > m_descriptorPool;
			std::vector< std::shared_ptr< Vulkan::ImageView > > m_levelViews;
			std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_descriptorSets;
			std::shared_ptr< Vulkan::PipelineLayout > m_pipelineLayout;
			const Vulkan::ComputePipeline * m_prefilterPipeline{nullptr};
			uint32_t m_probeSize{0};
			uint32_t m_probeLevels{0};
			uint32_t m_scratchSize{0};
			uint32_t m_scratchLevels{0};
	};
}
