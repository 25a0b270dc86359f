/*
 * Creates the terrain's GPU resources, keeps the clipmaps up to date as the camera moves, and
 * hands the resources back for destruction. createOnHardware() builds the patch mesh, then the
 * images, descriptor sets and bake pipeline, and registers the terrain with the renderer. On each
 * update, updateSurfaceVideoMemory() plans the height strips to send, submits their copies and
 * normal bakes, commits the plan only if the submission worked, then writes the uniform block.
 * Uniforms, descriptor sets, command buffers and staging buffers exist once per frame in flight,
 * and m_frameSlot selects among them.
 */
#include "CDLODTerrainResource.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "Graphics/Renderer.hpp"
#include "Tessaline/Generator/SurfaceDeclarations.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Tracer.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/IndexBufferObject.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/ShaderModule.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"
#include "Vulkan/UniformBufferObject.hpp"
#include "Vulkan/VertexBufferObject.hpp"

/* The terrain's GPU surface: the patch mesh, the height and normal clipmaps, the normal bake and the toroidal streaming
 * of the clipmaps toward the camera. */

namespace Ovl::Graphics::Geometry
{
	namespace
	{
		// Sampled as a value in [0, 1], which the bake multiplies by the height range to get back
		// to world units.
		constexpr VkFormat HeightFormat{VK_FORMAT_R16_UNORM};
		// Only x and z of the normal are kept. The bake normalises a vector whose y is 1, so y is
		// positive and follows from the other two.
		constexpr VkFormat NormalFormat{VK_FORMAT_R16G16_SFLOAT};
		// Must equal local_size_x and local_size_y in the shader below, because
		// recordClipmapUpload() divides by it to count the work groups.
		constexpr uint32_t BakeGroupSize{8};
		// The stages that may sample the clipmaps. An upload waits for them before writing, and
		// they wait for the upload afterwards; a new kind of reader has to be added here.
		constexpr VkPipelineStageFlags ReadingStages{VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT};

		/* Recomputes the normals of a texel rectangle of one layer from the heights around each texel, wrapping on the ring. */
		constexpr auto NormalBakeSource{R"(#version 450
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0) uniform sampler2DArray heights;
layout(set = 0, binding = 1, rg16f) uniform writeonly image2DArray normals;

layout(push_constant) uniform Bake
{
	ivec2 origin;
	ivec2 size;
	int layer;
	float texelSize;
	float heightRange;
	int texelCount;
} bake;

float
heightAt (ivec2 texel)
{
	const ivec2 wrapped = ((texel % bake.texelCount) + bake.texelCount) % bake.texelCount;

	return texelFetch(heights, ivec3(wrapped, bake.layer), 0).r;
}

void
main ()
{
	const ivec2 local = ivec2(gl_GlobalInvocationID.xy);

	if ( local.x >= bake.size.x || local.y >= bake.size.y )
	{
		return;
	}

	const ivec2 texel = bake.origin + local;
	const float scale = bake.heightRange / (2.0 * bake.texelSize);
	const float slopeX = (heightAt(texel + ivec2(1, 0)) - heightAt(texel - ivec2(1, 0))) * scale;
	const float slopeZ = (heightAt(texel + ivec2(0, 1)) - heightAt(texel - ivec2(0, 1))) * scale;
	const vec3 normal = normalize(vec3(-slopeX, 1.0, -slopeZ));

	imageStore(normals, ivec3(texel, bake.layer), vec4(normal.x, normal.z, 0.0, 0.0));
}
)"};

		/* The push constants of one bake region, as the shader declares them. */
		struct BakeConstants
		{
			// Field order follows the shader's push constant block: the two ivec2 take bytes 0 to
			// 15, then four scalars of 4 bytes each follow, 32 bytes in all without padding.
			int32_t originX;
			int32_t originZ;
			int32_t width;
			int32_t height;
			int32_t layer;
			float texelSize;
			float heightRange;
			int32_t texelCount;
		};

		// Checks the size only: two swapped fields of the same type would still compile and give
		// the shader wrong values.
		static_assert(sizeof(BakeConstants) == CDLODNormalBakeConstantBytes);

		/* Whether the device can filter 16-bit heights and write two-channel half-float normals from a compute shader. */
		bool
		deviceHoldsClipmaps (const Vulkan::Device & device) noexcept
		{
			const auto & physicalDevice = *device.physicalDevice();
			const auto heights = physicalDevice.getFormatProperties(HeightFormat).optimalTilingFeatures;
			const auto normals = physicalDevice.getFormatProperties(NormalFormat).optimalTilingFeatures;
			constexpr VkFormatFeatureFlags HeightNeeds{VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT};
			constexpr VkFormatFeatureFlags NormalNeeds{VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT};

			// Each mask is compared with the full set of needs, since a plain non-zero test would
			// accept a device that has just one of them. The extended formats feature is what
			// allows the rg16f storage image in the bake shader.
			return (heights & HeightNeeds) == HeightNeeds && (normals & NormalNeeds) == NormalNeeds && physicalDevice.features().features.shaderStorageImageExtendedFormats == VK_TRUE;
		}

		/* A 2D array image of texels² per layer, created; null on failure. Clipmaps can also be copied out, for tools and checks. */
		std::shared_ptr< Vulkan::Image >
		makeClipmap (const std::shared_ptr< Vulkan::Device > & device, VkFormat format, VkImageUsageFlags usage, uint32_t texels, uint32_t layers)
		{
			// Each layer holds one clip level, and every level has the same number of texels. The
			// layer count has to be set before the image is created.
			auto image = std::make_shared< Vulkan::Image >(device, VK_IMAGE_TYPE_2D, format, VkExtent3D{texels, texels, 1}, usage);
			image->setArrayLayers(layers);

			return image->createOnHardware() ? image : nullptr;
		}

		/* A created 2D array view over every layer of an image; null on failure. */
		std::shared_ptr< Vulkan::ImageView >
		makeArrayView (const std::shared_ptr< Vulkan::Image > & image)
		{
			// An array view even for a single layer, as the shaders declare array images. The same
			// view serves both for sampling and for the bake's storage writes.
			auto view = std::make_shared< Vulkan::ImageView >(image, VK_IMAGE_VIEW_TYPE_2D_ARRAY, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, image->arrayLayers()});

			return view->createOnHardware() ? view : nullptr;
		}
	}

	std::shared_ptr< Vulkan::Sampler >
	makeSurfaceSampler (const std::shared_ptr< Vulkan::Device > & device, const char * name)
	{
		VkSamplerCreateInfo info{};
		info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
		info.magFilter = VK_FILTER_LINEAR;
		info.minFilter = VK_FILTER_LINEAR;
		info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
		// The clipmap layers are rings: the texel after the last column is the first one.
		// Repeating along both axes lets linear filtering blend across that seam; clamping would
		// show a line there.
		info.addressModeU = VK_SAMPLER_ADDRESS_MODE_REPEAT;
		info.addressModeV = VK_SAMPLER_ADDRESS_MODE_REPEAT;
		info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
		info.maxAnisotropy = 1.0F;
		info.compareOp = VK_COMPARE_OP_ALWAYS;
		info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;

		auto sampler = std::make_shared< Vulkan::Sampler >(device, info, name);

		return sampler->createOnHardware() ? sampler : nullptr;
	}

	// Lays out (patchQuads + 1)² positions row by row, in quad units with a height of 0. With
	// patchQuads at 2 there are 9 vertices (27 floats), and the one at column 1, row 2 has index 2
	// × 3 + 1 = 7 and position (1, 0, 2). The patch indices refer to this order.
	std::vector< float >
	generateCDLODPatchVertices (uint32_t patchQuads)
	{
		const uint32_t side = patchQuads + 1;
		std::vector< float > vertices;
		vertices.reserve(static_cast< size_t >(side) * side * 3);

		for ( uint32_t row = 0; row < side; ++row )
		{
			for ( uint32_t column = 0; column < side; ++column )
			{
				vertices.insert(vertices.end(), {static_cast< float >(column), 0.0F, static_cast< float >(row)});
			}
		}

		return vertices;
	}

	// Looks at the resources themselves, not at m_created, which is a separate flag for
	// updateRayTracingProxy(). The descriptor sets stand for the whole GPU surface here, which is
	// why failures and destruction clear them.
	bool
	CDLODTerrainResource::isCreated () const noexcept
	{
		return m_patchVertexBuffer != nullptr && m_patchVertexBuffer->isCreated() && m_patchIndexBuffer != nullptr && m_patchIndexBuffer->isCreated() && !m_surfaceDescriptorSets.empty();
	}

	// Needs the height grid from load(). Calling it again once created only logs a warning and
	// returns true. A failed ray-tracing proxy does not fail the creation, while a failed mesh or
	// surface does.
	bool
	CDLODTerrainResource::createOnHardware (Vulkan::TransferManager & transferManager)
	{
		if ( this->isCreated() )
		{
			TraceWarning{TracerTag} << "The terrain is already in video memory !";

			return true;
		}

		if ( m_grid == nullptr )
		{
			TraceError{TracerTag} << "The terrain has no height grid, load() it first !";

			return false;
		}

		/* Step 1: the patch mesh. */
		const uint32_t side = m_parameters.patchQuads + 1;
		const auto indices = generateCDLODPatchIndices(m_parameters.patchQuads);

		if ( !this->createPatchMesh(transferManager, generateCDLODPatchVertices(m_parameters.patchQuads), side * side, 3, indices, m_patchVertexBuffer, m_patchIndexBuffer) )
		{
			return false;
		}

		m_patchIndexCount = static_cast< uint32_t >(indices.size());

		/* Step 2: the clipmaps and what streams them. */
		if ( !this->createSurfaceResources() )
		{
			// Passing false keeps the height grid and pyramid, so creation can be tried again
			// without loading.
			this->destroyFromHardware(false);

			return false;
		}

		/* Step 3: the first ray-tracing proxy, around the terrain's centre, on a device that traces rays; a failure keeps none. */
		if ( auto * renderer = this->renderer(); renderer != nullptr && renderer->device() != nullptr && renderer->device()->rayTracingEnabled() )
		{
			// The proxy's extent in cells, rounded and held within [0, m_cellCount]. An extent of
			// 2000 with cells of 2 gives 1000 cells; on a terrain of 512 cells it becomes 512.
			const auto extent = static_cast< uint32_t >(std::min< long >(m_cellCount, std::max(0L, std::lroundf(m_parameters.rayTracingProxyExtent / m_cellSize))));
			const auto centre = m_grid->subGridCenter({0.0F, 0.0F}, extent, 0);
			// Built on the calling thread and stored directly, without the pending slot: m_created
			// is still false, so updateRayTracingProxy() starts no job meanwhile.
			PendingRayTracingProxy proxy;

			if ( this->generateRayTracingProxy(centre, proxy) )
			{
				m_rtVertexBuffer = std::move(proxy.vertexBuffer);
				m_rtIndexBuffer = std::move(proxy.indexBuffer);
				// Recorded only on success, so the centre describes a proxy that exists.
				m_proxyCentre = centre;
			}
		}

		// Pairs with the acquire load in updateRayTracingProxy(): a thread that sees true also
		// sees the buffers and the centre written above.
		m_created.store(true, std::memory_order_release);

		/* Step 4: from now on the renderer streams the clipmaps each frame. */
		if ( auto * renderer = this->renderer(); renderer != nullptr )
		{
			// Registration needs a shared owner; a terrain not held by a shared pointer is created
			// but not registered for streaming.
			if ( const auto self = this->weak_from_this().lock(); self != nullptr )
			{
				renderer->registerSurfaceGeometry(std::static_pointer_cast< Interface >(self));
			}
		}

		return true;
	}

	// Builds in dependency order: images, views, sampler, uniform buffer, descriptor pool and
	// sets, normal bake, then command buffers. On failure it returns with the earlier members
	// still set; createOnHardware() cleans them up through destroyFromHardware().
	bool
	CDLODTerrainResource::createSurfaceResources ()
	{
		auto * renderer = this->renderer();

		if ( renderer == nullptr || renderer->device() == nullptr )
		{
			TraceError{TracerTag} << "Terrain '" << this->name() << "': no renderer to build the GPU surface on !";

			return false;
		}

		const auto & device = renderer->device();
		// At least one slot, so that the modulo on the slot count and the buffer sizes below never
		// meet a zero.
		const uint32_t frames = std::max(renderer->framesInFlight(), 1U);
		const uint32_t texels = m_parameters.clipLevelTexels;

		if ( !deviceHoldsClipmaps(*device) )
		{
			TraceError{TracerTag} << "Terrain '" << this->name() << "': the device cannot filter R16_UNORM heights, or cannot write R16G16_SFLOAT normals from a compute shader (shaderStorageImageExtendedFormats).";

			return false;
		}

		m_heightClipmap = makeClipmap(device, HeightFormat, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, texels, m_clipLevelCount);
		// Attempted only when the height image exists, so one null test covers both. The normals
		// are written by the compute shader, hence storage usage instead of a transfer
		// destination. The views below follow the same pattern.
		m_normalClipmap = m_heightClipmap != nullptr ? makeClipmap(device, NormalFormat, VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT, texels, m_clipLevelCount) : nullptr;

		if ( m_normalClipmap == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the clipmap images !";

			return false;
		}

		m_heightClipmapView = makeArrayView(m_heightClipmap);
		m_normalClipmapView = m_heightClipmapView != nullptr ? makeArrayView(m_normalClipmap) : nullptr;

		if ( m_normalClipmapView == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the clipmap image views !";

			return false;
		}

		m_clipmapSampler = makeSurfaceSampler(device, "CDLODClipmap");

		if ( m_clipmapSampler == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the clipmap sampler !";

			return false;
		}

		const uint64_t alignment = std::max< uint64_t >(1, device->physicalDevice()->properties().properties.limits.minUniformBufferOffsetAlignment);
		// Rounds the block up to the device's offset alignment, because each slot's block is bound
		// at slot × stride. A block of 432 bytes with an alignment of 256 would give (432 + 255) /
		// 256 × 256 = 512.
		m_uniformStride = (CDLODSurfaceBlockBytes + alignment - 1) / alignment * alignment;
		m_surfaceUniformBuffer = std::make_unique< Vulkan::UniformBufferObject >(device, m_uniformStride * frames, static_cast< uint32_t >(m_uniformStride), true);

		if ( !m_surfaceUniformBuffer->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the surface uniform buffer !";

			return false;
		}

		// Sized exactly: each frame's set takes two samplers and one uniform buffer, and the bake
		// set takes one sampler and one storage image. Two frames make 5 samplers, 2 uniform
		// buffers, 1 storage image and 3 sets. A new binding or set must be counted here too.
		m_surfaceDescriptorPool = std::make_shared< Vulkan::DescriptorPool >(device,
			std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2 * frames + 1}, {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, frames}, {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1}},
			frames + 1, VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT);

		if ( !m_surfaceDescriptorPool->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the surface descriptor pool !";

			return false;
		}

		const auto surfaceLayout = Tessaline::Generator::getHeightfieldSurfaceDescriptorSetLayout(renderer->layoutManager());

		if ( surfaceLayout == nullptr )
		{
			TraceError{TracerTag} << "Unable to get the heightfield surface descriptor set layout !";

			return false;
		}

		m_surfaceDescriptorSets.clear();

		for ( uint32_t slot = 0; slot < frames; ++slot )
		{
			auto set = std::make_unique< Vulkan::DescriptorSet >(m_surfaceDescriptorPool, surfaceLayout);

			// The layouts named here must be those recordClipmapUpload() leaves the images in:
			// read-only for the heights, general for the normals, which the bake writes and the
			// shaders then sample without a change of layout.
			if ( !set->create() ||
				!set->writeCombinedImageSampler(0, *m_heightClipmapView, *m_clipmapSampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) ||
				!set->writeCombinedImageSampler(1, *m_normalClipmapView, *m_clipmapSampler, VK_IMAGE_LAYOUT_GENERAL) ||
				!set->writeUniformBuffer(2, VkDescriptorBufferInfo{m_surfaceUniformBuffer->handle(), slot * m_uniformStride, CDLODSurfaceBlockBytes}) )
			{
				TraceError{TracerTag} << "Unable to create a surface descriptor set !";

				// Sets already made for earlier slots are dropped too, since isCreated() takes a
				// non-empty list as a complete surface.
				m_surfaceDescriptorSets.clear();

				return false;
			}

			m_surfaceDescriptorSets.emplace_back(std::move(set));
		}

		if ( !this->createNormalBake() )
		{
			return false;
		}

		// Takes the graphics family because the uploads are submitted to the renderer's graphics
		// queue.
		m_clipmapCommandPool = std::make_shared< Vulkan::CommandPool >(device, device->graphicsQueues().familyIndex(), false, true);

		if ( !m_clipmapCommandPool->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the clipmap command pool !";

			return false;
		}

		m_clipmapCommandBuffers.clear();
		m_clipmapStagingBuffers.clear();

		for ( uint32_t slot = 0; slot < frames; ++slot )
		{
			auto commandBuffer = std::make_shared< Vulkan::CommandBuffer >(m_clipmapCommandPool);

			if ( !commandBuffer->isCreated() )
			{
				TraceError{TracerTag} << "Unable to create a clipmap command buffer !";

				return false;
			}

			m_clipmapCommandBuffers.emplace_back(std::move(commandBuffer));
		}

		// The entries start null; submitClipmapUpload() allocates a slot's staging buffer when
		// that slot first has something to send.
		m_clipmapStagingBuffers.resize(frames);
		// The images hold no heights yet, and surfaceDescriptorSet() returns null while this is
		// false, so nothing gets a set to draw with.
		m_clipmapReady.store(false, std::memory_order_release);

		return true;
	}

	// Runs inside createSurfaceResources(), after the views, the sampler and the descriptor pool
	// it uses, and relies on the renderer check made there.
	bool
	CDLODTerrainResource::createNormalBake ()
	{
		auto * renderer = this->renderer();
		const auto & device = renderer->device();

		m_normalBakeSetLayout = std::make_shared< Vulkan::DescriptorSetLayout >(device, "HeightfieldNormalBakeDSLayout");

		// Bindings 0 and 1 are the height sampler and the normal image of the bake shader; numbers
		// and types must change together with its source.
		if ( !m_normalBakeSetLayout->declare({0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}) ||
			!m_normalBakeSetLayout->declare({1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}) || !m_normalBakeSetLayout->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the normal bake descriptor set layout !";

			return false;
		}

		m_normalBakePipelineLayout = std::make_shared< Vulkan::PipelineLayout >(device, "HeightfieldNormalBakePipelineLayout", Vulkan::PipelineLayout::SetLayouts{m_normalBakeSetLayout},
			Vulkan::PipelineLayout::PushConstantRanges{VkPushConstantRange{VK_SHADER_STAGE_COMPUTE_BIT, 0, CDLODNormalBakeConstantBytes}});

		if ( !m_normalBakePipelineLayout->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the normal bake pipeline layout !";

			return false;
		}

		const auto module = renderer->shaderManager().getShaderModuleFromSourceCode(device, "HeightfieldNormalBake_CS", Tessaline::ShaderType::ComputeShader, NormalBakeSource);

		if ( module == nullptr )
		{
			TraceError{TracerTag} << "Unable to compile the normal bake compute shader !";

			return false;
		}

		auto pipeline = std::make_shared< Vulkan::ComputePipeline >(device, m_normalBakePipelineLayout);

		if ( !pipeline->setShaderModule(*module) || !pipeline->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the normal bake compute pipeline !";

			return false;
		}

		// The member is assigned only once the pipeline is complete, so it never holds one that
		// failed to build.
		m_normalBakePipeline = std::move(pipeline);
		m_normalBakeDescriptorSet = std::make_unique< Vulkan::DescriptorSet >(m_surfaceDescriptorPool, m_normalBakeSetLayout);

		if ( !m_normalBakeDescriptorSet->create() ||
			!m_normalBakeDescriptorSet->writeCombinedImageSampler(0, *m_heightClipmapView, *m_clipmapSampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) ||
			!m_normalBakeDescriptorSet->writeStorageImage(1, *m_normalClipmapView, VK_IMAGE_LAYOUT_GENERAL) )
		{
			TraceError{TracerTag} << "Unable to create the normal bake descriptor set !";

			return false;
		}

		return true;
	}

	// Returns the set of the slot chosen by the last updateSurfaceVideoMemory(), whose uniforms
	// were written in that call, so it should be asked for after the frame's update. Null means
	// there is nothing to draw with yet.
	const Vulkan::DescriptorSet *
	CDLODTerrainResource::surfaceDescriptorSet () const noexcept
	{
		if ( !m_clipmapReady.load(std::memory_order_acquire) || m_surfaceDescriptorSets.empty() )
		{
			return nullptr;
		}

		return m_surfaceDescriptorSets[m_frameSlot % m_surfaceDescriptorSets.size()].get();
	}

	// Fills the uniform block by float position, so each index must match the shader's
	// declaration. Floats 6 and 7 stay zero, which puts the texture coordinate transform on a
	// 16-byte boundary. Entries of clip levels that do not exist also stay zero.
	std::array< float, CDLODSurfaceBlockBytes / sizeof(float) >
	CDLODTerrainResource::surfaceBlock () const noexcept
	{
		std::array< float, CDLODSurfaceBlockBytes / sizeof(float) > block{};
		const auto texels = static_cast< float >(m_parameters.clipLevelTexels);

		block[0] = m_cellSize;
		block[1] = texels;
		block[2] = static_cast< float >(m_clipLevelCount);
		block[3] = static_cast< float >(m_parameters.patchQuads);
		block[4] = m_heightRange;
		block[5] = m_minimumHeight;
		std::copy(m_textureCoordinateTransform.begin(), m_textureCoordinateTransform.end(), block.begin() + 8);

		/* levels[8] from float 12, levelsOfDetail[16] from float 44. */
		for ( uint32_t level = 0; level < std::min(m_clipLevelCount, CDLODMaximumClipLevels); ++level )
		{
			// The texel size doubles at each level: with cells of 2, level 3 has texels of 2 × 2³
			// = 16.
			const double texel = std::ldexp(static_cast< double >(m_cellSize), static_cast< int >(level));
			auto * entry = block.data() + 12 + level * 4;

			// Centres are held in texels of their own level, so each is scaled by that level's
			// texel size: 100 at level 3 above becomes 1600. The product is made in double and
			// rounded to float once.
			entry[0] = static_cast< float >(static_cast< double >(m_clipCentres[level].first) * texel);
			entry[1] = static_cast< float >(static_cast< double >(m_clipCentres[level].second) * texel);
			// The usable half width around the centre: half the ring, less one update step and 2
			// texels held back at the edge. With 1024 texels, a step of 16 and texels of 16, that
			// is (512 - 16 - 2) × 16 = 7904.
			entry[2] = static_cast< float >((texels / 2.0 - static_cast< double >(m_parameters.clipUpdateTexels) - 2.0) * texel);
			entry[3] = static_cast< float >(texel);
		}

		for ( uint32_t level = 0; level < CDLODMaximumLevelsOfDetail; ++level )
		{
			// Starts right after the 8 clip level entries: 12 + 8 × 4 = 44. Every possible level
			// of detail is written, and the fourth float of each entry stays zero.
			auto * entry = block.data() + 44 + level * 4;

			entry[0] = m_morphConstants[level].first;
			entry[1] = m_morphConstants[level].second;
			entry[2] = m_lodRanges[level];
		}

		return block;
	}

	// Touches only the given slot's part of the buffer, at the offset its descriptor set was bound
	// to, so that blocks of other frames in flight are left as they are. A failure is logged and
	// not returned.
	void
	CDLODTerrainResource::writeUniforms (uint32_t slot) const
	{
		const auto block = this->surfaceBlock();

		if ( m_surfaceUniformBuffer == nullptr || !m_surfaceUniformBuffer->writeData(Vulkan::MemoryRegion{block.data(), slot * m_uniformStride, CDLODSurfaceBlockBytes}) )
		{
			TraceError{TracerTag} << "Unable to write the surface uniforms of '" << this->name() << "' !";
		}
	}

	// Returns false when the surface is not built or when the upload could not be submitted, and
	// true when nothing had to be sent.
	bool
	CDLODTerrainResource::updateSurfaceVideoMemory (const Base::Math::Vector< 3, float > & cameraPosition, uint32_t frameIndex)
	{
		// Sets are made before command buffers, so differing counts reveal a creation that stopped
		// halfway.
		if ( m_surfaceDescriptorSets.empty() || m_clipmapCommandBuffers.size() != m_surfaceDescriptorSets.size() )
		{
			return false;
		}

		const auto start = std::chrono::steady_clock::now();
		m_frameSlot = frameIndex % static_cast< uint32_t >(m_surfaceDescriptorSets.size());

		auto & upload = m_clipmapUpload;
		this->planClipmapUpload(cameraPosition, upload);

		if ( upload.copies.empty() )
		{
			/* Nothing moved: only the slot's block is refreshed. */
			this->commitClipmapUpload(upload);
			m_lastClipmapUpload = {};
			this->writeUniforms(m_frameSlot);

			return true;
		}

		/* A failed submission leaves the centres where the texels are, so that the same strips are sent again. */
		const bool submitted = this->submitClipmapUpload(upload, m_frameSlot);

		if ( submitted )
		{
			this->commitClipmapUpload(upload);
			m_lastClipmapUpload = {upload.bytes(), upload.copies.size(), upload.bakes.size()};
		}

		// Comes after the commit because the block is computed from the centres, which must
		// describe the texels actually sent. It also runs after a failed submission, as the slot
		// may hold an older block. The submitted commands do not read this buffer: the bake takes
		// its values from push constants.
		this->writeUniforms(m_frameSlot);

		if ( submitted && upload.first )
		{
			const auto elapsed = std::chrono::duration_cast< std::chrono::microseconds >(std::chrono::steady_clock::now() - start).count();

			TraceInfo{TracerTag} << "Terrain '" << this->name() << "': clipmap uploaded (" << (upload.bytes() >> 20) << " MiB, " << upload.copies.size() << " copies, " << upload.bakes.size() << " bakes) in " << elapsed << " us.";

			/* The whole-window staging buffer, and the host copy of it, are not kept for the strips. */
			this->retire(m_clipmapStagingBuffers[m_frameSlot]);
			// The local upload refers to this member and is empty from here on; the statistics and
			// the log line were taken before.
			m_clipmapUpload = ClipmapUpload{};
		}

		return submitted;
	}

	// Returns true only once the commands were accepted for execution. Each earlier failure leaves
	// the tracked image layouts unchanged, so the next attempt starts from the right state.
	bool
	CDLODTerrainResource::submitClipmapUpload (const ClipmapUpload & upload, uint32_t slot)
	{
		auto * renderer = this->renderer();
		auto & staging = m_clipmapStagingBuffers[slot];

		// A slot's buffer is reused as long as it is large enough, and is replaced by one of
		// exactly the needed size when it is not.
		if ( staging == nullptr || staging->bytes() < upload.bytes() )
		{
			this->retire(staging);

			auto buffer = std::make_unique< Vulkan::Buffer >(renderer->device(), 0, upload.bytes(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true);

			if ( !buffer->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create the clipmap staging buffer !";

				return false;
			}

			staging = std::move(buffer);
		}

		if ( !staging->writeData(Vulkan::MemoryRegion{upload.staging.data(), 0, upload.bytes()}) )
		{
			TraceError{TracerTag} << "Unable to write the clipmap staging buffer !";

			return false;
		}

		const auto & commandBuffer = *m_clipmapCommandBuffers[slot];

		if ( !commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
		{
			TraceError{TracerTag} << "Unable to begin the clipmap command buffer !";

			return false;
		}

		this->recordClipmapUpload(commandBuffer, *staging, upload);

		if ( !commandBuffer.end() )
		{
			TraceError{TracerTag} << "Unable to end the clipmap command buffer !";

			return false;
		}

		// A submitter, when one is set, takes the place of the renderer's graphics queue.
		const bool submitted = m_clipmapSubmitter ? m_clipmapSubmitter(commandBuffer) : (renderer->graphicsQueue() != nullptr && renderer->graphicsQueue()->submit(commandBuffer.handle()));

		if ( !submitted )
		{
			TraceError{TracerTag} << "Unable to submit the clipmap update !";

			return false;
		}

		// The barriers were recorded on raw handles, which does not tell the image objects about
		// the new layouts. They are updated here, after the submission, because commands that
		// never run change no layout.
		m_heightClipmap->setCurrentLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
		m_normalClipmap->setCurrentLayout(VK_IMAGE_LAYOUT_GENERAL);

		return true;
	}

	// Records copies, then bakes, with a barrier before, between and after: the bake samples
	// heights the copies have just written, and later draws sample both images. It expects the
	// layouts left by the previous upload unless upload.first is set.
	void
	CDLODTerrainResource::recordClipmapUpload (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Buffer & staging, const ClipmapUpload & upload) const
	{
		// Covers every level even when only some receive strips, so that all the layers of an
		// image share one layout.
		const VkImageSubresourceRange layers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, m_clipLevelCount};

		/* Step 1: both clipmaps become writable; a first upload does not keep what they held. */
		{
			const bool first = upload.first;
			// Coming from the undefined layout lets the driver discard the old contents, which is
			// right only when whole windows follow. On later uploads the normals stay in the
			// general layout, but their barrier is still needed: it holds the bake back until
			// earlier shader reads are done.
			const std::array< VkImageMemoryBarrier, 2 > barriers{
				VkImageMemoryBarrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER, nullptr, first ? VkAccessFlags{0} : VkAccessFlags{VK_ACCESS_SHADER_READ_BIT}, VK_ACCESS_TRANSFER_WRITE_BIT,
					first ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, m_heightClipmap->handle(), layers},
				VkImageMemoryBarrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER, nullptr, first ? VkAccessFlags{0} : VkAccessFlags{VK_ACCESS_SHADER_READ_BIT}, VK_ACCESS_SHADER_WRITE_BIT,
					first ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, m_normalClipmap->handle(), layers}};

			// A first upload has no earlier reader to wait for.
			commandBuffer.pipelineBarrier(std::span< const VkImageMemoryBarrier >{barriers}, first ? VkPipelineStageFlags{VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT} : ReadingStages, VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
		}

		/* Step 2: the heights. */
		std::vector< VkBufferImageCopy > regions;
		regions.reserve(upload.copies.size());

		for ( const auto & copy : upload.copies )
		{
			// The row length and image height left at zero mean that each strip is tightly packed
			// in the staging buffer.
			VkBufferImageCopy region{};
			region.bufferOffset = copy.bufferOffset;
			region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, copy.layer, 1};
			region.imageOffset = {copy.texelX, copy.texelZ, 0};
			region.imageExtent = {copy.width, copy.height, 1};
			regions.push_back(region);
		}

		commandBuffer.copyBufferToImage(staging, *m_heightClipmap, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, regions);
		// Without this wait the bake could sample old heights; the reading stages include the
		// compute stage for that reason.
		commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{m_heightClipmap->handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, layers},
			VK_PIPELINE_STAGE_TRANSFER_BIT, ReadingStages);

		/* Step 3: the normals over the new heights and their border. */
		commandBuffer.bind(*m_normalBakePipeline);
		commandBuffer.bind(*m_normalBakeDescriptorSet, *m_normalBakePipelineLayout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);

		for ( const auto & bake : upload.bakes )
		{
			// The layer is also the clip level, so the texel size is the cell size × 2^layer. The
			// shader divides by twice that size because it compares the two neighbours on either
			// side: samples of 0.51 and 0.50 over a range of 1000 with texels of 2 give a slope of
			// 0.01 × 1000 / 4 = 2.5.
			const BakeConstants constants{bake.texelX, bake.texelZ, bake.width, bake.height, bake.layer,
				static_cast< float >(std::ldexp(static_cast< double >(m_cellSize), bake.layer)), m_heightRange, static_cast< int32_t >(m_parameters.clipLevelTexels)};

			commandBuffer.pushConstants(*m_normalBakePipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(constants), &constants);
			// Rounds up to whole groups: a width of 20 gives (20 + 7) / 8 = 3 groups, or 24
			// columns, and the shader returns early for the last 4. No barrier separates the
			// dispatches, as they read heights and not each other's normals.
			commandBuffer.dispatch((static_cast< uint32_t >(bake.width) + BakeGroupSize - 1) / BakeGroupSize, (static_cast< uint32_t >(bake.height) + BakeGroupSize - 1) / BakeGroupSize, 1);
		}

		commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{m_normalClipmap->handle(), VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL, layers},
			VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, ReadingStages);
	}

	// Passes the resources to retire() instead of destroying them here, since frames in flight may
	// still use them. It also runs after a failed creation, when only some of the members were
	// set.
	void
	CDLODTerrainResource::destroyFromHardware (bool clearLocalData)
	{
		// Cleared first, so that updateRayTracingProxy() stops starting jobs before the buffers
		// go.
		m_created.store(false, std::memory_order_release);

		/* A job still running publishes into the emptied slot; the next one may start. */
		{
			PendingRayTracingProxy pending;

			{
				const std::lock_guard< std::mutex > lock{m_proxyMutex};

				std::swap(m_pendingProxy, pending);
				m_proxyReady.store(false, std::memory_order_release);
			}

			this->retire(pending.indexBuffer);
			this->retire(pending.vertexBuffer);
			m_proxyBusy.store(false, std::memory_order_release);
		}

		// What was made from something goes before it: staging and command buffers before the
		// command pool, descriptor sets before their pool, views before their images.
		for ( auto & staging : m_clipmapStagingBuffers )
		{
			this->retire(staging);
		}

		for ( auto & commandBuffer : m_clipmapCommandBuffers )
		{
			this->retire(std::move(commandBuffer));
		}

		m_clipmapStagingBuffers.clear();
		m_clipmapCommandBuffers.clear();
		this->retire(std::move(m_clipmapCommandPool));
		this->retire(m_normalBakeDescriptorSet);
		this->retire(std::move(m_normalBakePipeline));
		this->retire(std::move(m_normalBakePipelineLayout));
		this->retire(std::move(m_normalBakeSetLayout));

		for ( auto & set : m_surfaceDescriptorSets )
		{
			this->retire(set);
		}

		// From here isCreated() is false and updateSurfaceVideoMemory() returns early, even if the
		// renderer still calls it.
		m_surfaceDescriptorSets.clear();
		this->retire(std::move(m_surfaceDescriptorPool));
		this->retire(m_surfaceUniformBuffer);
		this->retire(std::move(m_clipmapSampler));
		this->retire(std::move(m_normalClipmapView));
		this->retire(std::move(m_normalClipmap));
		this->retire(std::move(m_heightClipmapView));
		this->retire(std::move(m_heightClipmap));
		this->retire(m_rtVertexBuffer);
		this->retire(m_rtIndexBuffer);
		this->retire(m_patchIndexBuffer);
		this->retire(m_patchVertexBuffer);

		/* The centres stay; the next upload is a first one, which sends whole windows. */
		m_selections.clear();
		m_clipmapReady.store(false, std::memory_order_release);
		m_patchIndexCount = 0;
		m_lastClipmapUpload = {};

		if ( clearLocalData )
		{
			// Without the grid, createOnHardware() refuses until load() has run again.
			m_grid.reset();
			m_heightLevelZero = {};
			m_heightPyramid.clear();
			m_nodeHeightRanges.clear();
		}
	}
}
