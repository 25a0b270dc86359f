/*
 * Maintains a grid of irradiance probes that follows the camera, and records the compute work that
 * refreshes it each frame. initialize() reads the settings, then makes the resources, the
 * descriptor sets and the pipelines, each step using the results of the one before. recordUpdate()
 * drives a frame: it clears the atlases once, writes the frame's parameter block, traces rays into
 * a buffer, blends them into two atlases and fills the tile borders. The ray buffer and the
 * atlases are shared by all frames in flight, while parameter buffers and descriptor sets exist
 * once per frame. Grid and reset state carry over between frames.
 */
#include "IrradianceProbeVolume.hpp"

#include <cstring>
#include <string>

#include "Base/PortableRandom.hpp"
#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/ComputePrograms.hpp"
#include "Graphics/IrradianceProbes/ProbeShaders.hpp"
#include "Graphics/Renderer.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/ShaderStorageBufferObject.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"
#include "Vulkan/Sync/MemoryBarrier.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace Ovl::Graphics
{
	using namespace IrradianceProbes;

	namespace
	{
		/* One four-float record per ray: radiance and hit distance. */
		constexpr VkDeviceSize RayRecordBytes{16};
		/* The largest distance the distance atlas stores, per metre of spacing: 1.5 × √3. */
		constexpr float LargestDistancePerSpacing{1.5F * 1.7320508F};
		// The stages that may sample the atlases, as descriptor visibility. The pipeline stages on
		// the next line name the same shaders for the barriers, so a new kind of reader has to be
		// added to both.
		constexpr VkShaderStageFlags ReaderStages{VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT};
		constexpr VkPipelineStageFlags ReaderPipelineStages{VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT};

		// A global memory barrier: it covers the ray buffer and both atlases at once. No image
		// barrier is needed between passes because the atlases stay in the general layout and
		// never change it.
		void
		barrier (const Vulkan::CommandBuffer & commandBuffer, VkPipelineStageFlags sourceStages, VkAccessFlags sourceAccess, VkPipelineStageFlags destinationStages, VkAccessFlags destinationAccess) noexcept
		{
			commandBuffer.pipelineBarrier(Vulkan::Sync::MemoryBarrier{sourceAccess, destinationAccess}, sourceStages, destinationStages);
		}

		// The plan holds the group counts over x and y only, so z is fixed at 1.
		void
		dispatch (const Vulkan::CommandBuffer & commandBuffer, const ProbeDispatch & groups) noexcept
		{
			commandBuffer.dispatch(groups.groupsX, groups.groupsY, 1);
		}
	}

	IrradianceProbeVolume::IrradianceProbeVolume () noexcept = default;

	IrradianceProbeVolume::~IrradianceProbeVolume ()
	{
		this->destroy();
	}

	// The settings come first because every size below derives from them. A failure in any step
	// goes through destroy(), so the volume is left empty rather than half built and its accessors
	// return null.
	bool
	IrradianceProbeVolume::initialize (Renderer & renderer)
	{
		m_device = renderer.device();
		this->readSettings(renderer.primaryServices().settings());

		if ( !this->createResources(renderer) || !this->createDescriptorSets() || !this->createPipelines(renderer) )
		{
			this->destroy();

			return false;
		}

		const auto & counts = m_settings.probeCounts;
		// The first factor is widened before the product, so the whole multiplication is done in
		// 64 bits.
		const auto rays = static_cast< uint64_t >(counts[0]) * counts[1] * counts[2] * m_settings.raysPerProbe;

		TraceInfo{TracerTag} << "Irradiance probe volume ready: " << counts[0] << " x " << counts[1] << " x " << counts[2] << " probes, " << m_settings.probeSpacing << " m apart, "
			<< m_settings.raysPerProbe << " rays per probe (" << rays << " rays per frame), " << (m_settings.enabled ? "enabled" : "DISABLED by settings") << ".";

		return true;
	}

	// Reads every value with its default, then passes the set through correctProbeSettings() and
	// keeps the corrected values, not the raw ones. Counts are read with a range; the floats have
	// none here and rely on that correction.
	void
	IrradianceProbeVolume::readSettings (Settings & settings)
	{
		constexpr StoredProbeSettings Defaults{};
		StoredProbeSettings stored;

		stored.enabled = settings.getOrSetDefault< bool >(EnabledKey, Defaults.enabled);
		stored.probeCounts[0] = settings.getOrSetDefaultInRange< uint32_t >(ProbeCountXKey, Defaults.probeCounts[0], 1, 64);
		stored.probeCounts[1] = settings.getOrSetDefaultInRange< uint32_t >(ProbeCountYKey, Defaults.probeCounts[1], 1, 32);
		stored.probeCounts[2] = settings.getOrSetDefaultInRange< uint32_t >(ProbeCountZKey, Defaults.probeCounts[2], 1, 64);
		stored.probeSpacing = settings.getOrSetDefault< float >(ProbeSpacingKey, Defaults.probeSpacing);
		stored.cameraHeightFraction = settings.getOrSetDefault< float >(CameraHeightFractionKey, Defaults.cameraHeightFraction);
		stored.raysPerProbe = settings.getOrSetDefaultInRange< uint32_t >(RaysPerProbeKey, Defaults.raysPerProbe, 1, 1024);
		stored.hysteresis = settings.getOrSetDefault< float >(HysteresisKey, Defaults.hysteresis);
		stored.bounceFeedback = settings.getOrSetDefault< float >(BounceFeedbackKey, Defaults.bounceFeedback);
		stored.normalBias = settings.getOrSetDefault< float >(NormalBiasKey, Defaults.normalBias);
		stored.viewBias = settings.getOrSetDefault< float >(ViewBiasKey, Defaults.viewBias);
		// Kept in its own member and not part of the corrected set; it reaches the shaders as the
		// fourth component of ambientColor.
		m_indirectDiffuseIntensity = settings.getOrSetDefault< float >(IndirectDiffuseIntensityKey, 0.8F);

		auto corrected = correctProbeSettings(stored);

		for ( const auto & warning : corrected.warnings )
		{
			TraceWarning{TracerTag} << warning;
		}

		m_settings = corrected.values;
	}

	// Lays the probes out as square tiles: grid x runs along the width, grid z along the height,
	// and each grid y level is an array layer. For example, 16 x 8 x 16 probes with tiles of 8
	// texels give an image of 128 x 128 texels with 8 layers. The outputs are assigned before
	// creation is attempted, so after a failure they may hold an object that destroy() has to
	// release.
	bool
	IrradianceProbeVolume::createAtlas (const char * name, VkFormat format, uint32_t tile, std::shared_ptr< Vulkan::Image > & image, std::shared_ptr< Vulkan::ImageView > & view) const
	{
		const auto & counts = m_settings.probeCounts;
		constexpr VkImageUsageFlags Usage{VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT};

		/* The transfer source lets the atlases be read back (captures, tests). */
		image = std::make_shared< Vulkan::Image >(m_device, VK_IMAGE_TYPE_2D, format, VkExtent3D{tile * counts[0], tile * counts[2], 1}, Usage | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
		// Has to precede createOnHardware(), since the layer count of a Vulkan image is fixed at
		// creation.
		image->setArrayLayers(counts[1]);

		if ( !image->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the " << name << " atlas !";

			return false;
		}

		// An array view even when there is a single layer, so the shaders can address the grid y
		// level in the same way for every probe count.
		view = std::make_shared< Vulkan::ImageView >(image, VK_IMAGE_VIEW_TYPE_2D_ARRAY, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, counts[1]});

		if ( !view->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the " << name << " atlas view !";

			return false;
		}

		return true;
	}

	// Creates everything the descriptor sets will point at. It stops at the first failure without
	// cleaning up; initialize() does that through destroy().
	bool
	IrradianceProbeVolume::createResources (Renderer & renderer)
	{
		m_device = renderer.device();

		if ( m_device == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the IrradianceAtlas atlas !";

			return false;
		}

		/* Step 0: the dispatches fit the device's work-group counts, split over y where a row would not. */
		const auto & limits = m_device->physicalDevice()->properties().properties.limits;
		std::string refusal;
		// Planned before anything is allocated, so a grid too large for the device is refused with
		// the planner's own message. recordUpdate() and recordBlendAndBorders() later reuse the
		// stored group counts.
		m_dispatchPlan = planProbeDispatches(m_settings.probeCounts, m_settings.raysPerProbe, limits.maxComputeWorkGroupCount[0], limits.maxComputeWorkGroupCount[1], &refusal);

		if ( !m_dispatchPlan.has_value() )
		{
			TraceError{TracerTag} << refusal;

			return false;
		}

		/* Step 1: the atlases. */
		if ( !this->createAtlas("IrradianceAtlas", VK_FORMAT_R16G16B16A16_SFLOAT, IrradianceTexels + 2, m_irradianceAtlas, m_irradianceAtlasView) ||
			!this->createAtlas("DistanceAtlas", VK_FORMAT_R16G16_SFLOAT, DistanceTexels + 2, m_distanceAtlas, m_distanceAtlasView) )
		{
			return false;
		}

		/* Step 2: the sampler; every read is at LOD 0. */
		m_atlasSampler = renderer.getSampler(SamplerName, [] (Settings & /*settings*/, VkSamplerCreateInfo & createInfo) {
			createInfo.magFilter = VK_FILTER_LINEAR;
			createInfo.minFilter = VK_FILTER_LINEAR;
			// The atlases have one mip level, so there is nothing to blend between levels. Linear
			// filtering inside a tile relies on the border texels: the size of each tile is its
			// texel count plus 2, one texel on each side, which keeps a fetch at the edge from
			// mixing in the neighbouring probe.
			createInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
			createInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.anisotropyEnable = VK_FALSE;
			createInfo.compareEnable = VK_FALSE;
			createInfo.minLod = 0.0F;
			createInfo.maxLod = 0.0F;
		});

		if ( m_atlasSampler == nullptr )
		{
			TraceError{TracerTag} << "Unable to get the atlas sampler !";

			return false;
		}

		/* Step 3: the ray buffer, written by the trace (or the host, on a device without ray queries). */
		const auto & counts = m_settings.probeCounts;
		// One record for each ray of each probe. With 16 x 8 x 16 probes and 128 rays this is
		// 262,144 rays, so a buffer of 4 MiB at 16 bytes per record. The cast on the first factor
		// keeps the size computation in 64 bits.
		const auto rays = static_cast< VkDeviceSize >(counts[0]) * counts[1] * counts[2] * m_settings.raysPerProbe;
		m_rayBuffer = std::make_unique< Vulkan::ShaderStorageBufferObject >(m_device, rays * RayRecordBytes);

		if ( !m_rayBuffer->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the ray buffer !";

			return false;
		}

		/* Step 4: one parameter block per frame in flight. */
		const auto frames = renderer.framesInFlight();

		for ( uint32_t frame = 0; frame < frames; ++frame )
		{
			// One buffer per frame in flight, because the host rewrites the block while the device
			// may still be reading the one of an earlier frame.
			auto buffer = std::make_unique< Vulkan::UniformBufferObject >(m_device, ParameterBlockBytes, 0, true);

			if ( !buffer->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create the parameters buffer of frame " << frame << " !";

				return false;
			}

			// Only created buffers are appended. The length of this vector is also the number of
			// descriptor sets that createDescriptorSets() allocates, so it must run afterwards.
			m_parameterBuffers.push_back(std::move(buffer));
		}

		return true;
	}

	bool
	IrradianceProbeVolume::createDescriptorSets ()
	{
		// The ray buffer is made after both atlas views and the sampler, so its presence shows
		// that the objects dereferenced by the writes below exist.
		if ( m_device == nullptr || m_rayBuffer == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the descriptor set layout !";

			return false;
		}

		/* Step 1: the layout. */
		auto layout = std::make_shared< Vulkan::DescriptorSetLayout >(m_device, "IrradianceProbeVolume");
		// Bindings 0 to 2 are the ray buffer and the two storage images, used by the volume's own
		// compute passes. Bindings 3 to 5, the parameters and the two sampled atlases, are also
		// visible to fragment shaders, so the same set serves the passes that light surfaces from
		// the probes. The numbers must match both the writes further down and the shaders.
		const bool declared = layout->declare({0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}) &&
			layout->declare({1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}) &&
			layout->declare({2, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}) &&
			layout->declare({3, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, ReaderStages, nullptr}) &&
			layout->declare({4, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, ReaderStages, nullptr}) &&
			layout->declare({5, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, ReaderStages, nullptr});

		if ( !declared )
		{
			TraceError{TracerTag} << "Unable to declare the descriptor set layout bindings !";

			return false;
		}

		if ( !layout->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the descriptor set layout !";

			return false;
		}

		m_descriptorSetLayout = std::move(layout);

		/* Step 2: the pool, one set per frame. */
		const auto frames = static_cast< uint32_t >(m_parameterBuffers.size());
		// Sized exactly for the sets below: two storage images and two sampled images per set, one
		// of each other type. Two frames need 2 storage buffers, 4 storage images, 2 uniform
		// buffers and 4 combined samplers. A binding added to the layout needs its share here too.
		// The flag is what Vulkan requires for returning sets to the pool one at a time.
		m_descriptorPool = std::make_shared< Vulkan::DescriptorPool >(m_device,
			std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, frames}, {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 2 * frames}, {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, frames}, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2 * frames}},
			frames, VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT);

		if ( !m_descriptorPool->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the descriptor pool !";

			return false;
		}

		/* Step 3: the sets, the images in the general layout. */
		for ( uint32_t frame = 0; frame < frames; ++frame )
		{
			auto set = std::make_unique< Vulkan::DescriptorSet >(m_descriptorPool, m_descriptorSetLayout);

			if ( !set->create() )
			{
				TraceError{TracerTag} << "Unable to allocate the descriptor set of frame " << frame << " !";

				return false;
			}

			// Every set refers to the same ray buffer and atlases; only the uniform buffer differs
			// by frame. The atlases appear both as storage images and as sampled images, and the
			// general layout is the one that permits both without transitions, so the sampled
			// bindings must name it as well.
			const bool written = set->writeStorageBuffer(0, m_rayBuffer->descriptorInfo()) &&
				set->writeStorageImage(1, *m_irradianceAtlasView, VK_IMAGE_LAYOUT_GENERAL) &&
				set->writeStorageImage(2, *m_distanceAtlasView, VK_IMAGE_LAYOUT_GENERAL) &&
				set->writeUniformBuffer(3, {m_parameterBuffers[frame]->handle(), 0, ParameterBlockBytes}) &&
				set->writeCombinedImageSampler(4, *m_irradianceAtlasView, *m_atlasSampler, VK_IMAGE_LAYOUT_GENERAL) &&
				set->writeCombinedImageSampler(5, *m_distanceAtlasView, *m_atlasSampler, VK_IMAGE_LAYOUT_GENERAL);

			if ( !written )
			{
				TraceError{TracerTag} << "Unable to write the descriptor set of frame " << frame << " !";

				return false;
			}

			m_descriptorSets.push_back(std::move(set));
		}

		return true;
	}

	// Builds the update pipelines before the trace, which makes m_tracePipeline the last object of
	// a complete volume. It needs the renderer's ray-tracing and bindless layouts to exist
	// already, and fails with an Error otherwise.
	bool
	IrradianceProbeVolume::createPipelines (Renderer & renderer)
	{
		/* Step 1: the trace reads the scene through the ray-tracing set and its textures through the bindless one. */
		const auto & sceneLayout = renderer.rtDescriptorSetLayout();
		const auto & bindlessLayout = renderer.bindlessTextureManager().descriptorSetLayout();

		if ( sceneLayout == nullptr || bindlessLayout == nullptr || m_descriptorSetLayout == nullptr )
		{
			TraceError{TracerTag} << "The RT and bindless descriptor set layouts are required !";

			return false;
		}

		/* Step 2: the trace layout. */
		m_tracePipelineLayout = std::make_shared< Vulkan::PipelineLayout >(m_device, "IrradianceProbeTracePipelineLayout",
			Vulkan::PipelineLayout::SetLayouts{sceneLayout, bindlessLayout, m_descriptorSetLayout}, Vulkan::PipelineLayout::PushConstantRanges{});

		// The order of the set layouts gives the set numbers: scene 0, bindless 1, volume 2.
		// recordUpdate() binds with these same numbers, so a change here has to be repeated there
		// and in the trace shader.
		if ( !m_tracePipelineLayout->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the trace pipeline layout !";

			return false;
		}

		/* Steps 3 and 4: the update layout and its four programs, then the trace. */
		if ( !this->createUpdatePipelines(renderer) )
		{
			return false;
		}

		m_tracePipeline = buildComputePipeline(renderer, TracerTag, m_tracePipelineLayout, TraceProgramName, traceComputeShader());

		return m_tracePipeline != nullptr;
	}

	// Needs only the volume's own descriptor set layout, not the ray-tracing or bindless ones, so
	// the blend and border passes can be built without a trace pipeline. In this layout the volume
	// set is number 0, not 2 as in the trace layout.
	bool
	IrradianceProbeVolume::createUpdatePipelines (Renderer & renderer)
	{
		if ( m_descriptorSetLayout == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the update pipeline layout !";

			return false;
		}

		m_updatePipelineLayout = std::make_shared< Vulkan::PipelineLayout >(m_device, "IrradianceProbeUpdatePipelineLayout",
			Vulkan::PipelineLayout::SetLayouts{m_descriptorSetLayout}, Vulkan::PipelineLayout::PushConstantRanges{});

		if ( !m_updatePipelineLayout->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the update pipeline layout !";

			return false;
		}

		m_blendIrradiancePipeline = buildComputePipeline(renderer, TracerTag, m_updatePipelineLayout, BlendIrradianceProgramName, blendIrradianceComputeShader());
		// Each program is built only if the one before it succeeded, so a failure leaves all the
		// later pointers null.
		m_blendDistancePipeline = m_blendIrradiancePipeline != nullptr ? buildComputePipeline(renderer, TracerTag, m_updatePipelineLayout, BlendDistanceProgramName, blendDistanceComputeShader()) : nullptr;
		m_borderIrradiancePipeline = m_blendDistancePipeline != nullptr ? buildComputePipeline(renderer, TracerTag, m_updatePipelineLayout, BorderIrradianceProgramName, borderIrradianceComputeShader()) : nullptr;
		m_borderDistancePipeline = m_borderIrradiancePipeline != nullptr ? buildComputePipeline(renderer, TracerTag, m_updatePipelineLayout, BorderDistanceProgramName, borderDistanceComputeShader()) : nullptr;

		// Because of that chain, a non-null last pipeline means that all four exist. The recording
		// methods and irradianceCensusView() rely on it and test this pointer alone.
		return m_borderDistancePipeline != nullptr;
	}

	// Releases in reverse order of creation: pipelines before their layouts, sets before their
	// pool, views before their images. It runs after a failed initialize() and again from the
	// destructor, so each step has to cope with objects that were never made or are already gone.
	// Vulkan requires that no pending command buffer still uses them.
	void
	IrradianceProbeVolume::destroy () noexcept
	{
		releaseDeviceObject(m_borderDistancePipeline);
		releaseDeviceObject(m_borderIrradiancePipeline);
		releaseDeviceObject(m_blendDistancePipeline);
		releaseDeviceObject(m_blendIrradiancePipeline);
		releaseDeviceObject(m_tracePipeline);
		releaseDeviceObject(m_updatePipelineLayout);
		releaseDeviceObject(m_tracePipelineLayout);

		while ( !m_descriptorSets.empty() )
		{
			// The sets are destroyed while the pool they came from still exists; the pool is
			// released only after this loop.
			m_descriptorSets.back()->destroy();
			m_descriptorSets.pop_back();
		}

		releaseDeviceObject(m_descriptorSetLayout);
		releaseDeviceObject(m_descriptorPool);

		while ( !m_parameterBuffers.empty() )
		{
			m_parameterBuffers.back()->destroyFromHardware();
			m_parameterBuffers.pop_back();
		}

		releaseDeviceObject(m_rayBuffer);
		/* The sampler belongs to the renderer's cache. */
		m_atlasSampler.reset();
		releaseDeviceObject(m_distanceAtlasView);
		releaseDeviceObject(m_distanceAtlas);
		releaseDeviceObject(m_irradianceAtlasView);
		releaseDeviceObject(m_irradianceAtlas);
		m_dispatchPlan.reset();
		m_device.reset();
		// Forgets the grid's position and the cleared state: after another initialize() the images
		// are new, in an undefined layout, and the first recordUpdate() has to clear them again.
		m_grid.initialised = false;
		m_atlasesInitialized = false;
	}

	// Null for an index past the frames in flight, and for every index before initialize() or
	// after destroy(), when the vector is empty.
	Vulkan::DescriptorSet *
	IrradianceProbeVolume::descriptorSet (uint32_t frameIndex) const noexcept
	{
		return frameIndex < m_descriptorSets.size() ? m_descriptorSets[frameIndex].get() : nullptr;
	}

	Vulkan::UniformBufferObject *
	IrradianceProbeVolume::parameterBuffer (uint32_t frameIndex) const noexcept
	{
		return frameIndex < m_parameterBuffers.size() ? m_parameterBuffers[frameIndex].get() : nullptr;
	}

	// Gives a view only when the atlas has been cleared and the volume can update it; a disabled
	// volume yields nothing. The width and height passed are those of the whole atlas, computed as
	// in createAtlas() with the border texels included in the tile.
	std::optional< IrradianceProbeVolume::CensusView >
	IrradianceProbeVolume::irradianceCensusView () const noexcept
	{
		if ( m_tracePipeline == nullptr || m_borderDistancePipeline == nullptr || !m_settings.enabled || !m_atlasesInitialized )
		{
			return std::nullopt;
		}

		const auto & counts = m_settings.probeCounts;
		constexpr uint32_t Tile{IrradianceTexels + 2};

		return CensusView{m_irradianceAtlasView, Tile * counts[0], Tile * counts[2], counts[1], Tile, 1};
	}

	// Packs the frame's state into four-component vectors. It reads the scroll, the reset state
	// and the frame counter from members, so updateParameters() must have settled those for this
	// frame before calling it.
	IrradianceProbeVolume::ParameterBlock
	IrradianceProbeVolume::buildParameterBlock (uint32_t frameIndex, const std::array< int32_t, 3 > & cell, const std::array< std::array< float, 3 >, 3 > & rotation, const FrameInputs & inputs) const noexcept
	{
		const auto & counts = m_settings.probeCounts;
		const auto spacing = m_settings.probeSpacing;
		const auto origin = gridOrigin(cell, counts, spacing, m_settings.cameraHeightFraction);

		ParameterBlock block;
		block.originSpacing = {origin[0], origin[1], origin[2], spacing};
		block.probeCounts = {static_cast< int32_t >(counts[0]), static_cast< int32_t >(counts[1]), static_cast< int32_t >(counts[2]), static_cast< int32_t >(m_settings.raysPerProbe)};
		// The fourth component is the full reset flag, 1 when every probe has to drop its history;
		// the first three are the grid's scroll.
		block.scrollReset = {m_grid.scroll[0], m_grid.scroll[1], m_grid.scroll[2], m_resetAll ? 1 : 0};
		block.resetPlanes = {m_resetPlanes[0], m_resetPlanes[1], m_resetPlanes[2], static_cast< int32_t >(m_frameCounter)};
		// The last component turns the per-spacing limit into metres: probes 2 m apart give 1.5 ×
		// √3 × 2, about 5.2 m.
		block.biasHysteresis = {m_settings.normalBias, m_settings.viewBias, m_settings.hysteresis, LargestDistancePerSpacing * spacing};
		// The second component is the enabled switch as 1 or 0, which is how the shaders that read
		// the block learn that the volume is disabled.
		block.skyAmbient = {inputs.skyLuminance, m_settings.enabled ? 1.0F : 0.0F, static_cast< float >(inputs.lightCount), m_settings.bounceFeedback};
		block.ambientColor = {inputs.ambientColor[0], inputs.ambientColor[1], inputs.ambientColor[2], m_indirectDiffuseIntensity};
		block.rotation0 = {rotation[0][0], rotation[0][1], rotation[0][2], 0.0F};
		block.rotation1 = {rotation[1][0], rotation[1][1], rotation[1][2], 0.0F};
		block.rotation2 = {rotation[2][0], rotation[2][1], rotation[2][2], 0.0F};
		block.skyStarMask = inputs.skyStarMask;
		/* The frame's group of image-based-lighting cubemaps in the bindless table. */
		block.iblParams = {frameIndex * 3, 0, 0, 0};

		return block;
	}

	// Returns false without a trace for a frame index that has no buffer, and with an Error when
	// mapping fails. The caller turns either result into a full reset on the next frame.
	bool
	IrradianceProbeVolume::writeParameterBlock (uint32_t frameIndex, const ParameterBlock & block) const
	{
		const auto * buffer = this->parameterBuffer(frameIndex);

		if ( buffer == nullptr )
		{
			return false;
		}

		auto * data = buffer->mapMemory(0, ParameterBlockBytes);

		if ( data == nullptr )
		{
			TraceError{TracerTag} << "Unable to map the parameters buffer of frame " << frameIndex << " !";

			return false;
		}

		// Copies the size of the structure into a mapping of ParameterBlockBytes, so the structure
		// must not outgrow that constant.
		std::memcpy(data, &block, sizeof(block));
		buffer->unmapMemory(0, ParameterBlockBytes);

		return true;
	}

	// Moves the grid to the camera's cell, decides which probes lose their history, draws a ray
	// rotation and writes the block. The new grid state is kept even when the write fails. The
	// shaders then missed a scroll step, so m_resetPending makes the next call reset everything
	// instead of trusting planes computed from a position they never received.
	bool
	IrradianceProbeVolume::updateParameters (uint32_t frameIndex, const FrameInputs & inputs)
	{
		/* Steps 1 to 5: the grid follows the camera. A frame the shaders never saw resets everything now. */
		const auto cell = cameraCell(inputs.eyePosition, m_settings.probeSpacing);
		const auto plan = planProbeScroll(m_grid, cell, m_settings.probeCounts);

		m_grid = plan.state;
		m_resetPlanes = plan.resetPlanes;
		// Either the scroll plan asks for a full reset or the previous block was never written. If
		// frame 10 fails to write, frame 11 gets a full reset whatever its own plan says.
		m_resetAll = plan.resetAll || m_resetPending;

		if ( m_resetAll )
		{
			// With every probe reset, the old scroll has no history to preserve and restarts at
			// zero, and the value -1 replaces any single plane the plan had listed.
			m_grid.scroll = {0, 0, 0};
			m_resetPlanes = {-1, -1, -1};
		}

		/* Step 6: a new rotation of the ray set, drawn every frame. */
		const auto u1 = Base::PortableRandom::uniformReal(m_random, 0.0F, 1.0F);
		// The three draws are separate statements so that their order is fixed. As arguments of
		// one call they could be evaluated in any order, and the same seed could give different
		// rotations.
		const auto u2 = Base::PortableRandom::uniformReal(m_random, 0.0F, 1.0F);
		const auto u3 = Base::PortableRandom::uniformReal(m_random, 0.0F, 1.0F);
		const auto rotation = randomRayRotation(u1, u2, u3);

		/* Step 7: the block; step 8: the counter, written or not. */
		const bool written = this->writeParameterBlock(frameIndex, this->buildParameterBlock(frameIndex, cell, rotation, inputs));
		m_resetPending = !written;
		// Advances even when the write failed, so the counter follows the calls and not the
		// successful writes.
		++m_frameCounter;

		return written;
	}

	// Brings both atlases from the undefined to the general layout and clears them, so the first
	// blend and the first readers find defined values. It only records commands, on the same
	// command buffer as the update that follows.
	void
	IrradianceProbeVolume::recordAtlasInitialization (const Vulkan::CommandBuffer & commandBuffer)
	{
		for ( const auto * atlas : {m_irradianceAtlas.get(), m_distanceAtlas.get()} )
		{
			if ( atlas == nullptr )
			{
				continue;
			}

			const VkImageSubresourceRange everything{VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};

			// No source access is needed, since an undefined old layout discards whatever the
			// image held. The range covers all layers, because each one holds a level of the grid.
			commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{atlas->handle(), 0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, everything},
				VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
			commandBuffer.clearColor(*atlas, VK_IMAGE_LAYOUT_GENERAL, Base::PixelFactory::Color< float >{0.0F, 0.0F, 0.0F, 1.0F});
			// The layout stays the same; this barrier only makes the clear visible to the shaders
			// that read or write the atlas afterwards.
			commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{atlas->handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL, everything},
				VK_PIPELINE_STAGE_TRANSFER_BIT, ReaderPipelineStages);
		}

		if ( m_irradianceAtlas != nullptr && m_distanceAtlas != nullptr )
		{
			// Records the layout in the image objects, since the barriers above name the handles
			// directly. The initialised flag is set only when both atlases exist, so a partial
			// volume would try again.
			m_irradianceAtlas->setCurrentLayout(VK_IMAGE_LAYOUT_GENERAL);
			m_distanceAtlas->setCurrentLayout(VK_IMAGE_LAYOUT_GENERAL);
			m_atlasesInitialized = true;
		}
	}

	// Records one full refresh of the probes. The atlases are cleared even for a disabled volume,
	// because the readers' descriptor set still refers to them in the general layout.
	void
	IrradianceProbeVolume::recordUpdate (const Vulkan::CommandBuffer & commandBuffer, uint32_t frameIndex, const Vulkan::DescriptorSet * sceneSet, const Vulkan::DescriptorSet * bindlessSet, const FrameInputs & inputs)
	{
		/* Step 1: nothing to run. */
		const auto * volumeSet = this->descriptorSet(frameIndex);

		if ( m_tracePipeline == nullptr || m_borderDistancePipeline == nullptr || volumeSet == nullptr || sceneSet == nullptr || bindlessSet == nullptr )
		{
			// Returning before the parameters are touched leaves the grid, the random sequence and
			// the frame counter as they were.
			return;
		}

		/* Step 2: the first update clears the atlases. */
		if ( !m_atlasesInitialized )
		{
			this->recordAtlasInitialization(commandBuffer);
		}

		/* Step 3: a frame that could not tell the shaders where the grid stands records nothing; a disabled one only tells them. */
		if ( !this->updateParameters(frameIndex, inputs) || !m_settings.enabled )
		{
			// For a disabled volume the block has just been written with its enabled value at 0,
			// and the atlases keep their contents.
			return;
		}

		/* Step 4: after the previous frame's reads and writes. */
		barrier(commandBuffer, ReaderPipelineStages, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);

		/* Step 5: the trace. */
		commandBuffer.bind(*m_tracePipeline);
		// The set numbers follow the order of the layouts in createPipelines().
		commandBuffer.bind(*sceneSet, *m_tracePipelineLayout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
		commandBuffer.bind(*bindlessSet, *m_tracePipelineLayout, VK_PIPELINE_BIND_POINT_COMPUTE, 1);
		commandBuffer.bind(*volumeSet, *m_tracePipelineLayout, VK_PIPELINE_BIND_POINT_COMPUTE, 2);
		dispatch(commandBuffer, m_dispatchPlan->trace);

		/* Step 6: the rays are read by the blends. */
		barrier(commandBuffer, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT);

		/* Steps 7 to 10. */
		this->recordBlendAndBorders(commandBuffer, frameIndex);
	}

	// Turns the contents of the ray buffer into finished atlas tiles. It does not need the trace
	// pipeline, but the caller must already have made the ray writes visible to compute shaders
	// and written the frame's parameters.
	void
	IrradianceProbeVolume::recordBlendAndBorders (const Vulkan::CommandBuffer & commandBuffer, uint32_t frameIndex) const
	{
		const auto * volumeSet = this->descriptorSet(frameIndex);

		if ( m_borderDistancePipeline == nullptr || volumeSet == nullptr || !m_dispatchPlan.has_value() )
		{
			return;
		}

		const auto & perProbe = m_dispatchPlan->perProbe;

		/* The blends, one work group per probe. */
		commandBuffer.bind(*m_blendIrradiancePipeline);
		// Bound once for all four dispatches: the pipelines share one layout, so switching between
		// them leaves the set in place.
		commandBuffer.bind(*volumeSet, *m_updatePipelineLayout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
		dispatch(commandBuffer, perProbe);
		commandBuffer.bind(*m_blendDistancePipeline);
		// No barrier separates the two blends, so neither may read what the other writes.
		dispatch(commandBuffer, perProbe);

		// The border passes read the texels just blended and write to the same images, so both
		// kinds of access have to wait. Without this the borders could copy values from before the
		// blend.
		barrier(commandBuffer, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);

		/* The borders, from the blended interiors. */
		commandBuffer.bind(*m_borderIrradiancePipeline);
		dispatch(commandBuffer, perProbe);
		commandBuffer.bind(*m_borderDistancePipeline);
		// Like the blends, the two border passes run without a barrier between them and must stay
		// independent of each other.
		dispatch(commandBuffer, perProbe);

		/* Ready for the readers. */
		barrier(commandBuffer, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT, ReaderPipelineStages, VK_ACCESS_SHADER_READ_BIT);
	}
}
