/*
 * Builds a half-float mip chain from a trace, one compute dispatch a level, each level reading the
 * one before it. create() makes the GPU objects and writes the sets that link neighbouring levels,
 * since those links stay fixed until the next create(). The link from the outside source to level
 * 0 is written later, by baseSlot(), when record() first meets that source. During a rebuild the
 * whole image sits in the general layout, and a barrier between dispatches orders each write
 * before the next read; the last barrier hands the chain to fragment shaders.
 */
#include "ReflectionPyramid.hpp"

#include <algorithm>

#include "SSRPyramids.hpp"
#include "Graphics/ComputePrograms.hpp"
#include "Graphics/Renderer.hpp"
#include "Settings.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Tracer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/ShaderModule.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"
#include "Vulkan/Sync/MemoryBarrier.hpp"
#include "Vulkan/TextureInterface.hpp"

namespace Ovl::Graphics::Effects::Lighting
{
	namespace
	{
		// Has to agree with the rgba16f qualifier of the shader's destination image.
		constexpr VkFormat PyramidFormat{VK_FORMAT_R16G16B16A16_SFLOAT};
		// The shader's local size on x and y; groups() gives wrong counts if the two differ.
		constexpr uint32_t GroupSide{8};

		/** @brief The destination's extent and the last texel of the source. */
		struct PyramidPush
		{
			// Same order and types as the shader's push block. The source fields hold size minus
			// one, and the shader adds the one back.
			int32_t destWidth;
			int32_t destHeight;
			int32_t sourceMaxX;
			int32_t sourceMaxY;
		};

		static_assert(sizeof(PyramidPush) == 16, "The pyramid pushes 16 bytes.");

		[[nodiscard]]
		uint32_t
		groups (uint32_t texels) noexcept
		{
			// Rounds up so that a partial group still runs: 135 texels give 142 / 8 = 17 groups,
			// or 136 invocations, the last of which the shader discards.
			return (texels + GroupSide - 1) / GroupSide;
		}

		[[nodiscard]]
		VkImageSubresourceRange
		everyLevel () noexcept
		{
			return {VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, 1};
		}
	}

	VkExtent2D
	ReflectionPyramid::baseExtent (uint32_t traceWidth, uint32_t traceHeight) noexcept
	{
		return SSRPyramids::colorExtent(traceWidth, traceHeight);
	}

	uint32_t
	ReflectionPyramid::levelCount (VkExtent2D base) noexcept
	{
		return SSRPyramids::colorLevelCount(base.width, base.height);
	}

	// False as soon as one write fails; the storage image is not attempted after a failed sampler
	// write.
	bool
	ReflectionPyramid::writePyramidSet (const Vulkan::DescriptorSet & set, const Vulkan::ImageView & sourceView, VkImageLayout sourceLayout, const Vulkan::Sampler & sampler,
		const Vulkan::ImageView & destinationView)
	{
		return set.writeCombinedImageSampler(0, sourceView, sampler, sourceLayout) && set.writeStorageImage(1, destinationView, VK_IMAGE_LAYOUT_GENERAL);
	}

	ReflectionPyramid::ReflectionPyramid () noexcept = default;

	ReflectionPyramid::~ReflectionPyramid ()
	{
		this->destroy();
	}

	bool
	ReflectionPyramid::create (Renderer & renderer, VkExtent2D traceSize)
	{
		// The level views and level sets are appended further down, so a second create() must
		// start from empty lists.
		this->destroy();

		// A zero side becomes 1, which keeps the last source texel pushed by record() at 0 or
		// more.
		m_traceSize = {std::max(traceSize.width, 1U), std::max(traceSize.height, 1U)};
		m_extent = baseExtent(m_traceSize.width, m_traceSize.height);
		m_levels = levelCount(m_extent);

		const auto & device = renderer.device();
		/* Readable by a copy as well, for captures and checks. */
		m_image = std::make_shared< Vulkan::Image >(device, VK_IMAGE_TYPE_2D, PyramidFormat, VkExtent3D{m_extent.width, m_extent.height, 1},
			VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, 0, m_levels);

		if ( !m_image->createOnHardware() )
		{
			TraceError{TracerTag} << "Failed to create the reflection pyramid image !";

			return false;
		}

		// A storage image binding writes a single mip level, hence one view a level. The same view
		// is the destination of its own level and the source of the next.
		for ( uint32_t level = 0; level < m_levels; ++level )
		{
			auto view = std::make_shared< Vulkan::ImageView >(m_image, VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, level, 1, 0, 1});

			if ( !view->createOnHardware() )
			{
				return false;
			}

			m_levelViews.emplace_back(std::move(view));
		}

		m_fullView = std::make_shared< Vulkan::ImageView >(m_image, VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, m_levels, 0, 1});
		// Clamping to the edge matters for a source one texel wide, where the second tap falls
		// outside and must repeat that texel. The high maxLod leaves every level reachable through
		// the full view.
		m_sampler = renderer.getSampler("RTRPyramid", [] (Settings & /*settings*/, VkSamplerCreateInfo & createInfo) {
			createInfo.magFilter = VK_FILTER_LINEAR;
			createInfo.minFilter = VK_FILTER_LINEAR;
			createInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
			createInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.anisotropyEnable = VK_FALSE;
			createInfo.minLod = 0.0F;
			createInfo.maxLod = 1000.0F;
		});

		if ( !m_fullView->createOnHardware() || m_sampler == nullptr )
		{
			return false;
		}

		m_setLayout = std::make_shared< Vulkan::DescriptorSetLayout >(device, "RTRPyramidDSLayout");

		if ( !m_setLayout->declare({0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr})
			|| !m_setLayout->declare({1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}) || !m_setLayout->createOnHardware() )
		{
			return false;
		}

		m_pipelineLayout = std::make_shared< Vulkan::PipelineLayout >(device, "RTRPyramidPipelineLayout", Vulkan::PipelineLayout::SetLayouts{m_setLayout},
			Vulkan::PipelineLayout::PushConstantRanges{VkPushConstantRange{VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(PyramidPush)}});

		if ( !m_pipelineLayout->createOnHardware() )
		{
			return false;
		}

		const auto module = renderer.shaderManager().getShaderModuleFromSourceCode(device, ProgramName, Tessaline::ShaderType::ComputeShader, downsampleShaderSource());

		if ( module == nullptr )
		{
			TraceError{TracerTag} << "Failed to compile the reflection pyramid downsample shader !";

			return false;
		}

		m_pipeline = std::make_unique< Vulkan::ComputePipeline >(device, m_pipelineLayout);

		if ( !m_pipeline->setShaderModule(*module) || !m_pipeline->createOnHardware() )
		{
			return false;
		}

		// One set for each level above 0, plus the two base sets: 6 levels need 5 + 2 = 7. Each
		// set holds one descriptor of either type, so the same number sizes both pool entries.
		const uint32_t sets = (m_levels - 1) + 2;
		m_pool = std::make_shared< Vulkan::DescriptorPool >(device, std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, sets}, {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, sets}},
			sets, VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT);

		if ( !m_pool->createOnHardware() )
		{
			return false;
		}

		const auto make = [this] () {
			auto set = std::make_unique< Vulkan::DescriptorSet >(m_pool, m_setLayout);

			return set->create() ? std::move(set) : nullptr;
		};

		// Allocated but left unwritten: the source is not known here, and baseSlot() fills a set
		// in when it first needs it.
		for ( auto & set : m_baseSets )
		{
			set = make();

			if ( set == nullptr )
			{
				return false;
			}
		}

		// The set at index level - 1 reads level - 1 and writes level. Its source is declared in
		// the general layout because record() keeps the whole image there until the chain is
		// finished.
		for ( uint32_t level = 1; level < m_levels; ++level )
		{
			auto set = make();

			if ( set == nullptr || !writePyramidSet(*set, *m_levelViews[level - 1], VK_IMAGE_LAYOUT_GENERAL, *m_sampler, *m_levelViews[level]) )
			{
				return false;
			}

			m_levelSets.emplace_back(std::move(set));
		}

		return true;
	}

	void
	ReflectionPyramid::destroy () noexcept
	{
		/* The sets go back to the pool before it goes. */
		m_levelSets.clear();

		for ( auto & set : m_baseSets )
		{
			set.reset();
		}

		// A remembered address must not outlive its set: baseSlot() would match it after a new
		// create() and return a set that was never written.
		m_baseSources = {};
		releaseDeviceObject(m_pool);
		releaseDeviceObject(m_pipeline);
		releaseDeviceObject(m_pipelineLayout);
		releaseDeviceObject(m_setLayout);
		/* The sampler belongs to the renderer's cache. */
		m_sampler.reset();
		releaseDeviceObject(m_fullView);

		for ( auto & view : m_levelViews )
		{
			releaseDeviceObject(view);
		}

		m_levelViews.clear();
		releaseDeviceObject(m_image);
		m_extent = {};
		m_levels = 0;
	}

	uint32_t
	ReflectionPyramid::baseSlot (const Vulkan::TextureInterface & source, uint32_t frameIndex)
	{
		// Sources are compared by address, and a match returns without touching the descriptors.
		for ( uint32_t slot = 0; slot < 2; ++slot )
		{
			if ( m_baseSources[slot] == &source )
			{
				return slot;
			}
		}

		uint32_t slot = 0;

		if ( m_baseSources[0] == nullptr )
		{
			slot = 0;
		}
		else if ( m_baseSources[1] == nullptr )
		{
			slot = 1;
		}
		else
		{
			// Both sets are taken, so the frame index picks by parity: frame 5 rewrites set 1,
			// frame 6 set 0.
			slot = frameIndex & 1U;

			TraceWarning{TracerTag} << ThirdSourceWarning << slot << " in flight !";
		}

		const auto view = source.imageView();

		// The source is remembered only once the write succeeds, so a failed write is tried again
		// at the next call with that source. The slot is returned either way.
		if ( m_baseSets[slot] != nullptr && view != nullptr && !m_levelViews.empty()
			&& writePyramidSet(*m_baseSets[slot], *view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, *m_sampler, *m_levelViews[0]) )
		{
			m_baseSources[slot] = &source;
		}

		return slot;
	}

	void
	ReflectionPyramid::record (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & source, uint32_t frameIndex)
	{
		if ( m_pipeline == nullptr || m_image == nullptr )
		{
			return;
		}

		// Comes before any bind, since it may update the descriptor set bound below.
		const auto base = this->baseSlot(source, frameIndex);
		const auto image = m_image->handle();
		const auto push = [&] (const PyramidPush & values) {
			commandBuffer.pushConstants(*m_pipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(values), &values);
		};

		// Waits for the source's colour attachment writes. No layout changes here, so the source
		// must already be in the shader read-only layout its set was written with.
		commandBuffer.pipelineBarrier(Vulkan::Sync::MemoryBarrier{VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT},
			VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
		// The undefined old layout discards last frame's content, which is fine because the
		// dispatches below rewrite every texel of every level.
		commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{image, 0, VK_ACCESS_SHADER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, everyLevel()},
			VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);

		commandBuffer.bind(*m_pipeline);
		commandBuffer.bind(*m_baseSets[base], *m_pipelineLayout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
		// The source size comes from create(), not from the texture. A 960 x 540 trace pushes 480,
		// 270, 959 and 539, then dispatches 60 x 34 groups.
		push({static_cast< int32_t >(m_extent.width), static_cast< int32_t >(m_extent.height), static_cast< int32_t >(m_traceSize.width) - 1,
			static_cast< int32_t >(m_traceSize.height) - 1});
		commandBuffer.dispatch(groups(m_extent.width), groups(m_extent.height), 1);

		for ( uint32_t level = 1; level < m_levels; ++level )
		{
			// Follows Vulkan's mip size rule, so it matches the level's view: a 480 x 270 base
			// gives 240 x 135, then 120 x 67.
			const auto width = std::max(m_extent.width >> level, 1U);
			const auto height = std::max(m_extent.height >> level, 1U);

			// Without this barrier the dispatch could read the previous level before its writes
			// are visible.
			commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{image, VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL, everyLevel()},
				VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
			commandBuffer.bind(*m_levelSets[level - 1], *m_pipelineLayout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
			// The source is the level before: level 2 of a 480 x 270 base pushes 239 and 134. The
			// floor at 0 stops a side shifted down to nothing from pushing -1, which would make
			// the shader divide by zero.
			push({static_cast< int32_t >(width), static_cast< int32_t >(height), std::max(0, static_cast< int32_t >(m_extent.width >> (level - 1)) - 1),
				std::max(0, static_cast< int32_t >(m_extent.height >> (level - 1)) - 1)});
			commandBuffer.dispatch(groups(width), groups(height), 1);
		}

		// Covers all levels at once, including the last, which no dispatch has read, and moves
		// them to the layout for sampling.
		commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{image, VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, everyLevel()},
			VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
		// Keeps the image object's recorded layout in step with the barrier just recorded.
		m_image->setCurrentLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	}
}
