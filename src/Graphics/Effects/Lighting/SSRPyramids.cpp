/*
 * Fills two mip pyramids on the GPU, one of nearest depths and one of blurred colours, and offers
 * them to fragment shaders as sampled images. create() makes the images, views, pipelines and
 * descriptor sets for one pair of sizes and writes the finished views into the caller's sets. For
 * a frame, recordHiZ() and recordColor() both go through record(), which fills level 0 from a
 * source texture and derives each further level from the one below, with a barrier between the
 * steps. Between rebuilds the images rest in the shader-read-only layout; during a rebuild they
 * are in the general one.
 */
#include "SSRPyramids.hpp"
#include "SSRPyramids.Shaders.hpp"

#include <algorithm>
#include <bit>
#include <string>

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
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/ShaderModule.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"
#include "Vulkan/Sync/MemoryBarrier.hpp"
#include "Vulkan/TextureInterface.hpp"
#include "Vulkan/TransferManager.hpp"

namespace Ovl::Graphics::Effects::Lighting
{
	using namespace SSRPyramidsShaders;

	namespace
	{
		// Has to agree with the "r32f" that create() gives the Hi-Z shaders as the format of their
		// storage image.
		constexpr VkFormat HiZFormat{VK_FORMAT_R32_SFLOAT};
		// Paired in the same way with the "rgba16f" of the colour shader.
		constexpr VkFormat ColorFormat{VK_FORMAT_R16G16B16A16_SFLOAT};
		constexpr uint32_t MaxColorLevels{8};

		/** @brief The extent of a level's destination and the last texel of its source. */
		struct PyramidPush
		{
			// The order and types mirror the OvPyramidPush block of the shader header, so a member
			// moved here has to move there too.
			int32_t destWidth;
			int32_t destHeight;
			// The last index, not the size: a source 1920 texels wide gives 1919, and the shaders
			// add one to get the size back.
			int32_t sourceMaxX;
			int32_t sourceMaxY;
		};

		static_assert(sizeof(PyramidPush) == 16, "The pyramid passes push 16 bytes.");

		// Rounds up, so that a partly filled group is still dispatched: 540 rows give (540 + 7) /
		// 8 = 68 groups, or 544 rows, and the bounds test in the shader's main() drops the 4 in
		// excess. GroupSide has to match the local size of 8 written in the shader header.
		[[nodiscard]]
		uint32_t
		groups (uint32_t texels) noexcept
		{
			return (texels + SSRPyramids::GroupSide - 1) / SSRPyramids::GroupSide;
		}

		// The pyramids have a single array layer, so one range covers a whole image whatever its
		// level count.
		[[nodiscard]]
		VkImageSubresourceRange
		everyLevel () noexcept
		{
			return {VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, 1};
		}

		/** @brief The compute pipeline of a module over the layout; null when it cannot be made. */
		[[nodiscard]]
		std::unique_ptr< Vulkan::ComputePipeline >
		computePipeline (Renderer & renderer, const std::shared_ptr< Vulkan::PipelineLayout > & layout, const Vulkan::ShaderModule & module)
		{
			auto pipeline = std::make_unique< Vulkan::ComputePipeline >(renderer.device(), layout);

			// The module is set before the pipeline is created, and a failure of either step drops
			// the half-made object.
			return pipeline->setShaderModule(module) && pipeline->createOnHardware() ? std::move(pipeline) : nullptr;
		}

		[[nodiscard]]
		std::shared_ptr< Vulkan::ShaderModule >
		compileComputeShader (Renderer & renderer, const char * name, const char * destinationFormat, const char * body)
		{
			// GLSL fixes this order: #version comes first, the format macro before the header that
			// uses it, and ovTexel() from the body before the main() that calls it.
			const auto source = std::string{"#version 450\n\n#define OV_DESTINATION_FORMAT "} + destinationFormat + "\n" + Header + body + Entry;

			return renderer.shaderManager().getShaderModuleFromSourceCode(renderer.device(), name, Tessaline::ShaderType::ComputeShader, source);
		}

		/** @brief A sampler of that filter for magnification, minification and between levels, clamped to the edge, without anisotropy, up to that lod; null on failure. */
		[[nodiscard]]
		std::shared_ptr< Vulkan::Sampler >
		clampedSampler (Renderer & renderer, const char * name, VkFilter filter, VkSamplerMipmapMode mipmapMode, float maxLod)
		{
			return renderer.getSampler(name, [=] (Settings & /*settings*/, VkSamplerCreateInfo & createInfo) {
				// Nearest keeps a stored minimum depth as it is, where linear would mix two
				// surfaces into a depth that neither has; for colours that mixing is wanted.
				createInfo.magFilter = filter;
				createInfo.minFilter = filter;
				createInfo.mipmapMode = mipmapMode;
				createInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
				createInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
				createInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
				createInfo.anisotropyEnable = VK_FALSE;
				createInfo.compareEnable = VK_FALSE;
				createInfo.minLod = 0.0F;
				createInfo.maxLod = maxLod;
			});
		}

		/** @brief Writes the view of all levels with the sampler into that binding of every set; false when a write fails. */
		[[nodiscard]]
		bool
		bindEverywhere (const std::vector< std::unique_ptr< Vulkan::DescriptorSet > > & sets, uint32_t binding, const Vulkan::ImageView & view, const Vulkan::Sampler & sampler)
		{
			// all_of() is true for an empty list, so the first test turns "no sets to write" into
			// a failure. The walk stops at the first set that fails, and the sets before it keep
			// the new view.
			return !sets.empty() && std::ranges::all_of(sets, [&] (const auto & set) {
				return set != nullptr && set->writeCombinedImageSampler(binding, view, sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
			});
		}
	}

	uint32_t
	SSRPyramids::hiZLevelCount (uint32_t width, uint32_t height) noexcept
	{
		// The longer side decides, so that the chain goes on until both sides are 1:
		// bit_width(1920) is 11, and at level 10 both 1920 >> 10 and 1080 >> 10 are 1.
		const auto side = std::max(width, height);

		return side == 0 ? 0 : static_cast< uint32_t >(std::bit_width(side));
	}

	VkExtent2D
	SSRPyramids::colorExtent (uint32_t frameWidth, uint32_t frameHeight) noexcept
	{
		// An image side may not be 0, so a frame 1 texel wide keeps a base 1 texel wide. Odd sizes
		// round down: 1081 gives 540.
		return {std::max(frameWidth / 2, 1U), std::max(frameHeight / 2, 1U)};
	}

	uint32_t
	SSRPyramids::colorLevelCount (uint32_t width, uint32_t height) noexcept
	{
		// The shorter side decides here and the chain ends before 1 × 1: a 960 × 540 base has a
		// log2 of 9 and so 7 levels, the last of them 15 × 8 texels.
		const auto side = std::min(width, height);
		/* floor(log2(side)) − 2, kept within [1, 8] without going below zero. */
		const auto log2 = side == 0 ? 0 : static_cast< int32_t >(std::bit_width(side)) - 1;

		// The subtraction has to stay signed: for a side of 2 it gives 1 − 2 = −1, which is raised
		// to 1, where an unsigned value would wrap round and be cut to 8.
		return static_cast< uint32_t >(std::clamp(log2 - 2, 1, static_cast< int32_t >(MaxColorLevels)));
	}

	SSRPyramids::~SSRPyramids ()
	{
		this->destroy();
	}

	bool
	SSRPyramids::createImage (Renderer & renderer, Pyramid & pyramid, VkFormat format, const char * imageFailure) const
	{
		/* Readable by a copy as well, for captures and checks. */
		pyramid.image = std::make_shared< Vulkan::Image >(renderer.device(), VK_IMAGE_TYPE_2D, format, VkExtent3D{pyramid.extent.width, pyramid.extent.height, 1},
			VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, 0, pyramid.levels);

		if ( !pyramid.image->createOnHardware() )
		{
			TraceError{TracerTag} << imageFailure;

			return false;
		}

		/* The trace and the resolve bind the pyramids in the shader-read-only layout, also before a first rebuild. */
		if ( !renderer.transferManager().transitionImageLayout(*pyramid.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) )
		{
			return false;
		}

		// Notes what the transition has just done. record() ends in this same layout, so the noted
		// value stays true between rebuilds.
		pyramid.image->setCurrentLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

		// A storage image gives the shader no lod to choose with, so each level needs a view of
		// its own. The reductions read through these views too, which is why the colour shader
		// samples lod 0 whatever level it reads.
		for ( uint32_t level = 0; level < pyramid.levels; ++level )
		{
			auto view = std::make_shared< Vulkan::ImageView >(pyramid.image, VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, level, 1, 0, 1});

			if ( !view->createOnHardware() )
			{
				return false;
			}

			pyramid.levelViews.emplace_back(std::move(view));
		}

		pyramid.fullView = std::make_shared< Vulkan::ImageView >(pyramid.image, VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, pyramid.levels, 0, 1});

		return pyramid.fullView->createOnHardware();
	}

	bool
	SSRPyramids::createSets (Renderer & renderer, Pyramid & pyramid) const
	{
		// Needs the pool and the set layout, which create() makes before it calls this method.
		const auto make = [this] () {
			auto set = std::make_unique< Vulkan::DescriptorSet >(m_descriptorPool, m_setLayout);

			return set->create() ? std::move(set) : nullptr;
		};

		// Binding 0 stays unwritten here because the source is known at recording, where record()
		// fills it in. One set per frame in flight keeps that write away from a set that an
		// earlier frame's commands may still be using.
		for ( uint32_t frame = 0; frame < renderer.framesInFlight(); ++frame )
		{
			auto set = make();

			if ( set == nullptr || !set->writeStorageImage(1, *pyramid.levelViews[0], VK_IMAGE_LAYOUT_GENERAL) )
			{
				return false;
			}

			pyramid.copySets.emplace_back(std::move(set));
		}

		// These sets are not written again, so the frames share them. Both bindings name the
		// general layout because the image stays in it while one level is read and the next is
		// written.
		for ( uint32_t level = 1; level < pyramid.levels; ++level )
		{
			auto set = make();

			if ( set == nullptr || !set->writeCombinedImageSampler(0, *pyramid.levelViews[level - 1], *pyramid.sampler, VK_IMAGE_LAYOUT_GENERAL)
				|| !set->writeStorageImage(1, *pyramid.levelViews[level], VK_IMAGE_LAYOUT_GENERAL) )
			{
				return false;
			}

			pyramid.reduceSets.emplace_back(std::move(set));
		}

		return true;
	}

	// The order of the steps matters: the set layout comes before the pipelines and sets, both
	// level counts before the pool, and each full view before it is written into the caller's
	// sets.
	bool
	SSRPyramids::create (Renderer & renderer, VkExtent2D traceSize, VkExtent2D frameSize, const std::vector< std::unique_ptr< Vulkan::DescriptorSet > > & traceSets,
		const std::vector< std::unique_ptr< Vulkan::DescriptorSet > > & resolveSets)
	{
		/* Pyramids made before are replaced. */
		this->destroy();

		/* Step 1: the Hi-Z image and its views. */
		m_hiZ.extent = traceSize;
		m_hiZ.levels = hiZLevelCount(traceSize.width, traceSize.height);

		if ( m_hiZ.levels == 0 || !this->createImage(renderer, m_hiZ, HiZFormat, "Failed to create the Hi-Z pyramid image !") )
		{
			// createImage() traces its own failure, but a 0 × 0 trace size has no levels and never
			// gets that far, so it is traced here.
			if ( m_hiZ.levels == 0 )
			{
				TraceError{TracerTag} << "Failed to create the Hi-Z pyramid image !";
			}

			return false;
		}

		/* Step 2: its sampler, texel fetches at every level. */
		m_hiZ.sampler = clampedSampler(renderer, "SSRHiZ", VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST, static_cast< float >(m_hiZ.levels));

		if ( m_hiZ.sampler == nullptr )
		{
			return false;
		}

		/* Step 3: the layout of every pyramid pass, its pipeline layout, the Hi-Z shaders and pipelines. */
		auto & layoutManager = renderer.layoutManager();
		// destroy() just drops this object's reference, so a layout made by an earlier create()
		// may still be with the manager; it is then reused and nothing is declared.
		m_setLayout = layoutManager.getDescriptorSetLayout("SSRHiZDSLayout");

		if ( m_setLayout == nullptr )
		{
			// Binding 0 is the sampled source and binding 1 the written level, as the shader
			// header declares them.
			auto layout = layoutManager.prepareNewDescriptorSetLayout("SSRHiZDSLayout");

			if ( layout == nullptr || !layout->declare({0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr})
				|| !layout->declare({1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}) || !layoutManager.createDescriptorSetLayout(layout) )
			{
				return false;
			}

			m_setLayout = std::move(layout);
		}

		// Shared by the three pipelines, so record() can bind sets and push constants in the same
		// way whichever pipeline it is given.
		m_pipelineLayout = std::make_shared< Vulkan::PipelineLayout >(renderer.device(), "SSRHiZPipelineLayout", Vulkan::PipelineLayout::SetLayouts{m_setLayout},
			Vulkan::PipelineLayout::PushConstantRanges{VkPushConstantRange{VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(PyramidPush)}});

		if ( !m_pipelineLayout->createOnHardware() )
		{
			return false;
		}

		const auto copyShader = compileComputeShader(renderer, "SSR_HiZCopy_CS", "r32f", HiZCopyBody);
		const auto reduceShader = compileComputeShader(renderer, "SSR_HiZReduce_CS", "r32f", HiZReduceBody);

		if ( copyShader == nullptr || reduceShader == nullptr )
		{
			TraceError{TracerTag} << "Failed to compile the Hi-Z compute shaders !";

			return false;
		}

		m_hiZCopyPipeline = computePipeline(renderer, m_pipelineLayout, *copyShader);
		m_hiZReducePipeline = computePipeline(renderer, m_pipelineLayout, *reduceShader);

		if ( m_hiZCopyPipeline == nullptr || m_hiZReducePipeline == nullptr )
		{
			return false;
		}

		/* Step 4: the colour level count and one pool for the sets of both pyramids. */
		m_color.extent = colorExtent(frameSize.width, frameSize.height);
		m_color.levels = colorLevelCount(m_color.extent.width, m_color.extent.height);

		// An upper bound: each pyramid needs one copy set per frame in flight and levels − 1
		// reduce sets. With 11 and 7 levels and 2 frames this reserves 22 sets, of which 20 are
		// made. A set holds one descriptor of each type, so the same number sizes both. The free
		// bit is needed because destroy() gives the sets back one by one.
		const auto sets = m_hiZ.levels + m_color.levels + 2 * renderer.framesInFlight();
		m_descriptorPool = std::make_shared< Vulkan::DescriptorPool >(renderer.device(),
			std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, sets}, {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, sets}}, sets, VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT);

		if ( !m_descriptorPool->createOnHardware() )
		{
			return false;
		}

		/* Step 5: the Hi-Z sets, and the whole pyramid into the trace sets. */
		if ( !this->createSets(renderer, m_hiZ) || !bindEverywhere(traceSets, 1, *m_hiZ.fullView, *m_hiZ.sampler) )
		{
			return false;
		}

		/* Step 6: the colour image, its views, sampler, shader and pipeline. */
		if ( !this->createImage(renderer, m_color, ColorFormat, "Failed to create the color pyramid image !") )
		{
			return false;
		}

		// The limit of 1000 lies far above the 8 levels a colour pyramid can have, so the view
		// decides the last level. Linear mipmapping lets a fractional lod blend two levels.
		m_color.sampler = clampedSampler(renderer, "SSRColorPyramid", VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR, 1000.0F);

		if ( m_color.sampler == nullptr )
		{
			return false;
		}

		const auto colorShader = compileComputeShader(renderer, "SSR_ColorDownsample_CS", "rgba16f", ColorDownsampleBody);

		if ( colorShader == nullptr )
		{
			TraceError{TracerTag} << "Failed to compile the color pyramid downsample shader !";

			return false;
		}

		m_colorPipeline = computePipeline(renderer, m_pipelineLayout, *colorShader);

		/* Step 7: the colour sets, and the whole pyramid into the resolve sets. */
		return m_colorPipeline != nullptr && this->createSets(renderer, m_color) && bindEverywhere(resolveSets, 4, *m_color.fullView, *m_color.sampler);
	}

	void
	SSRPyramids::destroy () noexcept
	{
		for ( auto * pyramid : {&m_hiZ, &m_color} )
		{
			/* The sets go back to the pool before it goes. */
			pyramid->copySets.clear();
			pyramid->reduceSets.clear();
		}

		releaseDeviceObject(m_descriptorPool);
		// The pipelines go before the pipeline layout they were made with.
		releaseDeviceObject(m_colorPipeline);
		releaseDeviceObject(m_hiZReducePipeline);
		releaseDeviceObject(m_hiZCopyPipeline);
		releaseDeviceObject(m_pipelineLayout);
		/* The set layout belongs to the layout manager, the samplers to the renderer's cache. */
		m_setLayout.reset();

		// In each pyramid the views go before the image they look into.
		for ( auto * pyramid : {&m_color, &m_hiZ} )
		{
			pyramid->sampler.reset();
			releaseDeviceObject(pyramid->fullView);

			for ( auto & view : pyramid->levelViews )
			{
				releaseDeviceObject(view);
			}

			pyramid->levelViews.clear();
			releaseDeviceObject(pyramid->image);
			// Back at zero, so that hiZLevels() and colorLevels() report an empty pyramid.
			pyramid->extent = {};
			pyramid->levels = 0;
		}
	}

	void
	SSRPyramids::recordHiZ (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & depth, uint32_t frameIndex) const
	{
		// Two pipelines, since the first step differs: the depth may be larger than the trace, so
		// level 0 takes the minimum of a block of varying size, while the later levels reduce 2 ×
		// 2.
		if ( m_hiZCopyPipeline != nullptr && m_hiZReducePipeline != nullptr )
		{
			this->record(commandBuffer, m_hiZ, depth, frameIndex, *m_hiZCopyPipeline, *m_hiZReducePipeline);
		}
	}

	void
	SSRPyramids::recordColor (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & color, uint32_t frameIndex) const
	{
		if ( m_colorPipeline != nullptr )
		{
			// The base is already half the frame, so filling level 0 is the same halving as the
			// later steps and one pipeline serves both.
			this->record(commandBuffer, m_color, color, frameIndex, *m_colorPipeline, *m_colorPipeline);
		}
	}

	void
	SSRPyramids::record (const Vulkan::CommandBuffer & commandBuffer, const Pyramid & pyramid, const Vulkan::TextureInterface & source, uint32_t frameIndex,
		const Vulkan::ComputePipeline & copyPipeline, const Vulkan::ComputePipeline & reducePipeline) const
	{
		const auto sourceImage = source.image();

		// The index is tested before it is used, and the source is written into this frame's set
		// last, once the rest holds. On a return here no command is recorded, so the pyramid keeps
		// its texels and its layout.
		if ( pyramid.image == nullptr || frameIndex >= pyramid.copySets.size() || sourceImage == nullptr || !pyramid.copySets[frameIndex]->writeCombinedImageSampler(0, source) )
		{
			return;
		}

		// The first barrier on this image starts from the undefined layout, which lets the old
		// texels go. That is allowed because the passes below write every level again.
		const auto image = pyramid.image->handle();

		/* The source was drawn or copied for fragment shaders: make it visible to this compute work too. */
		commandBuffer.pipelineBarrier(Vulkan::Sync::MemoryBarrier{VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT},
			VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);

		/* The previous frame's trace or resolve may still read the pyramid: its fragment reads finish before the writes. */
		commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{image, 0, VK_ACCESS_SHADER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, everyLevel()},
			VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);

		const auto sourceExtent = sourceImage->extent();
		const auto push = [&] (const PyramidPush & values) {
			commandBuffer.pushConstants(*m_pipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(values), &values);
		};

		commandBuffer.bind(copyPipeline);
		commandBuffer.bind(*pyramid.copySets[frameIndex], *m_pipelineLayout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
		// For a 1920 × 1080 colour and its 960 × 540 base this pushes 960, 540, 1919, 1079 and
		// dispatches 120 × 68 groups.
		push({static_cast< int32_t >(pyramid.extent.width), static_cast< int32_t >(pyramid.extent.height),
			static_cast< int32_t >(sourceExtent.width) - 1, static_cast< int32_t >(sourceExtent.height) - 1});
		commandBuffer.dispatch(groups(pyramid.extent.width), groups(pyramid.extent.height), 1);

		commandBuffer.bind(reducePipeline);

		for ( uint32_t level = 1; level < pyramid.levels; ++level )
		{
			// The shorter side reaches 0 before the longer one does, and Vulkan keeps such a level
			// at 1: a 1024 × 256 base has a level 9 of 2 × 1, as 256 >> 9 is 0.
			const auto width = std::max(pyramid.extent.width >> level, 1U);
			const auto height = std::max(pyramid.extent.height >> level, 1U);
			const auto sourceWidth = std::max(pyramid.extent.width >> (level - 1), 1U);
			const auto sourceHeight = std::max(pyramid.extent.height >> (level - 1), 1U);

			// Without this wait a reduction could read texels of the level below before they are
			// written. The layout does not change, since the next pass writes to the same image.
			commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{image, VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL, everyLevel()},
				VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
			commandBuffer.bind(*pyramid.reduceSets[level - 1], *m_pipelineLayout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
			push({static_cast< int32_t >(width), static_cast< int32_t >(height), static_cast< int32_t >(sourceWidth) - 1, static_cast< int32_t >(sourceHeight) - 1});
			commandBuffer.dispatch(groups(width), groups(height), 1);
		}

		// Hands the pyramid to the fragment shaders in the layout that bindEverywhere() named in
		// their sets. With a single level the loop is skipped and this barrier covers the copy
		// alone.
		commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{image, VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, everyLevel()},
			VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
	}
}
