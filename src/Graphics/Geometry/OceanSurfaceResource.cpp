/*
 * Draws an endless sea by repeating one square patch mesh at several scales around the camera,
 * with FFT wave images to displace it. load() validates and stores the parameters and derives the
 * range tables and bounds; createOnHardware() then uses them to build the patch, the waves and one
 * descriptor set, uniform block and command buffer per frame slot. After that,
 * updateSurfaceVideoMemory() advances the waves and selects the current slot, which
 * surfaceDescriptorSet() returns. Separately, prepareAdaptiveRendering() walks the quadtrees
 * through selectNode() and fills m_selections, which the draw-call accessors read.
 * destroyFromHardware() keeps the parameters, so the surface can be created again without a new
 * load.
 */
#include "OceanSurfaceResource.hpp"

#include <algorithm>
#include <cmath>

#include "Graphics/Frustum.hpp"
#include "Graphics/Renderer.hpp"
#include "Tessaline/Generator/SurfaceDeclarations.hpp"
#include "Tracer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/IndexBufferObject.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/UniformBufferObject.hpp"
#include "Vulkan/VertexBufferObject.hpp"

namespace Ovl::Graphics::Geometry
{
	namespace
	{
		/* The block "OceanSurface" (std140): grid, level, cascades, texture coordinates and 16 levels of detail. */
		constexpr uint32_t SurfaceBlockBytes{320};
	}

	OceanSurfaceResource::OceanSurfaceResource (Resources::AbstractServiceProvider & serviceProvider, std::string name) noexcept
		: Interface{serviceProvider, std::move(name), EnableHeightfieldSurface | EnableOceanSurface}
	{

	}

	OceanSurfaceResource::~OceanSurfaceResource ()
	{
		// Virtual dispatch inside a destructor stops at the class being destroyed, so this runs
		// the version below while the members are still alive.
		this->destroyFromHardware(true);
	}

	bool
	OceanSurfaceResource::load ()
	{
		return this->load(OceanSurfaceParameters{});
	}

	bool
	OceanSurfaceResource::load (const Json::Value & /*data*/)
	{
		// The loading state is entered even though the data is refused, so that
		// setLoadSuccess(false) can close it as a failed load.
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		TraceWarning{TracerTag} << "This resource is not intended to be loaded by a JSON file!";

		return this->setLoadSuccess(false);
	}

	bool
	OceanSurfaceResource::load (const OceanSurfaceParameters & parameters)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		// Writing the test as !(cellSize > 0) refuses NaN along with 0 and negative sizes. The
		// patch needs an even side because selectNode() may draw a quarter of it alone, and 63
		// quads have no middle line to split on. The level count bounds the indices into the
		// fixed-size tables, and 0 would make lodLevelCount - 1 wrap around.
		if ( parameters.patchQuads < 2 || parameters.patchQuads % 2 != 0 || parameters.lodLevelCount < 1 || parameters.lodLevelCount > CDLODMaximumLevelsOfDetail || parameters.rootGridSize == 0 || !(parameters.cellSize > 0.0F) )
		{
			TraceError{TracerTag} << "Ocean '" << this->name() << "': invalid parameters (even patch quads, 1-" << CDLODMaximumLevelsOfDetail << " levels, a positive cell) !";

			return this->setLoadSuccess(false);
		}

		// Stored only after the checks, so refused parameters leave the previous ones in place.
		m_parameters = parameters;

		fillLevelOfDetailTables(parameters.detailDistance, parameters.morphStartRatio, parameters.lodLevelCount, m_lodRanges, m_morphConstants);

		/* The roots around the camera reach this far from it on each side. */
		const auto half = static_cast< float >(static_cast< double >(parameters.rootGridSize) * std::ldexp(1.0, static_cast< int >(parameters.lodLevelCount - 1)) * parameters.patchQuads * parameters.cellSize * 0.5);
		// With the default parameters a root node is 128 * 0.5 * 64 = 4096 units wide, and 4 roots
		// per side give half = 8192.
		const float low = parameters.seaLevel - parameters.maxWaveHeight;
		const float high = parameters.seaLevel + parameters.maxWaveHeight;

		// Taking the larger and smaller of the two heights keeps the box ordered even when
		// maxWaveHeight is negative. The x and z extents are centred on the origin and do not
		// follow the camera, but selectNode() reuses the y extents for each node it tests.
		m_boundingBox.maximum = {half, std::max(low, high), half};
		m_boundingBox.minimum = {-half, std::min(low, high), -half};
		m_boundingSphere.centre = {0.0F, 0.0F, 0.0F};
		m_boundingSphere.radius = 0.5F * std::max(m_boundingBox.maximum[0] - m_boundingBox.minimum[0], m_boundingBox.maximum[1] - m_boundingBox.minimum[1]);

		return this->setLoadSuccess(true);
	}

	size_t
	OceanSurfaceResource::memoryOccupied () const noexcept
	{
		return (m_patchVertexBuffer != nullptr ? m_patchVertexBuffer->bytes() : 0) + (m_patchIndexBuffer != nullptr ? m_patchIndexBuffer->bytes() : 0);
	}

	double
	OceanSurfaceResource::rootNodeSize () const noexcept
	{
		// This has to stay the same formula as the size in selectNode() at the top level.
		// Otherwise the roots laid out by prepareAdaptiveRendering() would overlap or leave gaps.
		return std::ldexp(1.0, static_cast< int >(m_parameters.lodLevelCount) - 1) * m_parameters.cellSize * m_parameters.patchQuads;
	}

	bool
	OceanSurfaceResource::isCreated () const noexcept
	{
		// The descriptor sets stand for the whole surface part here: createSurfaceResources()
		// makes them after the waves, the sampler and the uniform buffer, and
		// destroyFromHardware() empties them.
		return m_patchVertexBuffer != nullptr && m_patchVertexBuffer->isCreated() && m_patchIndexBuffer != nullptr && m_patchIndexBuffer->isCreated() && !m_surfaceDescriptorSets.empty();
	}

	bool
	OceanSurfaceResource::createOnHardware (Vulkan::TransferManager & transferManager)
	{
		if ( this->isCreated() )
		{
			TraceWarning{TracerTag} << "The ocean is already in video memory !";

			return true;
		}

		/* Step 1: the patch mesh. */
		const uint32_t side = m_parameters.patchQuads + 1;
		const auto indices = generateCDLODPatchIndices(m_parameters.patchQuads);

		// A patch of 64 quads per side has 65 vertices per side, so 4225 in total, with 3 floats
		// each.
		if ( !this->createPatchMesh(transferManager, generateCDLODPatchVertices(m_parameters.patchQuads), side * side, 3, indices, m_patchVertexBuffer, m_patchIndexBuffer) )
		{
			return false;
		}

		// Until this count is set, prepareAdaptiveRendering() selects nothing, so no draw call
		// refers to a patch that does not exist.
		m_patchIndexCount = static_cast< uint32_t >(indices.size());

		/* Step 2: the waves and what exposes them. */
		if ( !this->createSurfaceResources() )
		{
			// createSurfaceResources() can stop halfway and does not undo its earlier steps. This
			// call releases them and the patch mesh, and resets the index count.
			this->destroyFromHardware(false);

			return false;
		}

		/* Step 3: the clock starts; the renderer updates the waves after each frame that drew the ocean. */
		m_simulationStart = std::chrono::steady_clock::now();

		if ( auto * renderer = this->renderer(); renderer != nullptr )
		{
			// The lock gives null when no shared pointer owns this object; the ocean is then
			// created but not registered with the renderer.
			if ( const auto self = this->weak_from_this().lock(); self != nullptr )
			{
				renderer->registerSurfaceGeometry(std::static_pointer_cast< Interface >(self));
			}
		}

		return true;
	}

	bool
	OceanSurfaceResource::createSurfaceResources ()
	{
		auto * renderer = this->renderer();

		if ( renderer == nullptr || renderer->device() == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the FFT wave cascades !";

			return false;
		}

		const auto & device = renderer->device();
		// At least one slot, so that the buffer and pool sizes below are not zero and the modulo
		// on the number of sets has a divisor.
		const uint32_t frames = std::max(renderer->framesInFlight(), 1U);

		m_waves = std::make_unique< OceanWaves >(device, renderer->shaderManager());

		if ( !m_waves->create(m_parameters.waves) )
		{
			TraceError{TracerTag} << "Unable to create the FFT wave cascades !";

			return false;
		}

		m_cascadeSampler = makeSurfaceSampler(device, "OceanCascades");

		if ( m_cascadeSampler == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the cascade sampler !";

			return false;
		}

		const uint64_t alignment = std::max< uint64_t >(1, device->physicalDevice()->properties().properties.limits.minUniformBufferOffsetAlignment);
		// Vulkan requires uniform buffer offsets to be multiples of the device's alignment, so the
		// block size is rounded up to one. An alignment of 256 turns 320 into 575 / 256 * 256 =
		// 512, while an alignment of 64 leaves 320.
		m_surfaceBlockStride = (SurfaceBlockBytes + alignment - 1) / alignment * alignment;
		// One block per frame slot lets the CPU write the current slot without touching a block
		// that another frame in flight may still read.
		m_surfaceUniformBuffer = std::make_unique< Vulkan::UniformBufferObject >(device, m_surfaceBlockStride * frames, static_cast< uint32_t >(m_surfaceBlockStride), true);

		if ( !m_surfaceUniformBuffer->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the surface uniform buffer !";

			return false;
		}

		// Each set takes four images and one uniform buffer, and there is one set per slot. A
		// binding added to the loop below must also be counted here.
		m_surfaceDescriptorPool = std::make_shared< Vulkan::DescriptorPool >(device,
			std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 4 * frames}, {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, frames}}, frames, VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT);

		if ( !m_surfaceDescriptorPool->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the surface descriptor pool !";

			return false;
		}

		const auto layout = Tessaline::Generator::getOceanSurfaceDescriptorSetLayout(renderer->layoutManager());

		if ( layout == nullptr )
		{
			TraceError{TracerTag} << "Unable to get the surface descriptor set layout !";

			return false;
		}

		m_surfaceDescriptorSets.clear();

		using Output = OceanWaves::Output;

		for ( uint32_t slot = 0; slot < frames; ++slot )
		{
			auto set = std::make_unique< Vulkan::DescriptorSet >(m_surfaceDescriptorPool, layout);
			// The layout named here must be the one the images are in when the shaders sample
			// them. The views come from m_waves, so the simulation has to be created before the
			// sets are written.
			const auto image = [&] (uint32_t binding, Output output) { return set->writeCombinedImageSampler(binding, *m_waves->view(output), *m_cascadeSampler, VK_IMAGE_LAYOUT_GENERAL); };

			// The chain stops at the first failure, and create() comes first because a set must be
			// allocated before it can be written. Binding 2 is the uniform block, which is why the
			// image bindings skip from 1 to 3. Its range is the 320 bytes used, not the padded
			// stride.
			if ( !set->create() || !image(0, Output::Displacement) || !image(1, Output::Slopes) ||
				!set->writeUniformBuffer(2, VkDescriptorBufferInfo{m_surfaceUniformBuffer->handle(), slot * m_surfaceBlockStride, SurfaceBlockBytes}) ||
				!image(3, Output::Foam) || !image(4, Output::PreviousDisplacement) )
			{
				TraceError{TracerTag} << "Unable to create a surface descriptor set !";

				m_surfaceDescriptorSets.clear();

				return false;
			}

			m_surfaceDescriptorSets.emplace_back(std::move(set));
		}

		m_fftCommandPool = std::make_shared< Vulkan::CommandPool >(device, device->graphicsQueues().familyIndex(), false, true);

		if ( !m_fftCommandPool->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the FFT command pool !";

			return false;
		}

		m_fftCommandBuffers.clear();

		// One command buffer per slot, because Vulkan forbids beginning a buffer again while the
		// GPU is still executing it. updateSurfaceVideoMemory() refuses to run unless there are as
		// many of these as descriptor sets.
		for ( uint32_t slot = 0; slot < frames; ++slot )
		{
			auto commandBuffer = std::make_shared< Vulkan::CommandBuffer >(m_fftCommandPool);

			if ( !commandBuffer->isCreated() )
			{
				TraceError{TracerTag} << "Unable to create an FFT command buffer !";

				return false;
			}

			m_fftCommandBuffers.emplace_back(std::move(commandBuffer));
		}

		return true;
	}

	const Vulkan::DescriptorSet *
	OceanSurfaceResource::surfaceDescriptorSet () const noexcept
	{
		// The acquire load pairs with the release store in updateSurfaceVideoMemory(). Before the
		// first submission the wave images hold no computed result, so no set is offered.
		if ( !m_surfaceReady.load(std::memory_order_acquire) || m_surfaceDescriptorSets.empty() )
		{
			return nullptr;
		}

		return m_surfaceDescriptorSets[m_currentFrameSlot % m_surfaceDescriptorSets.size()].get();
	}

	std::array< float, 80 >
	OceanSurfaceResource::surfaceBlock () const noexcept
	{
		// The 80 floats are the 320 bytes of the block, laid out as rows of four because std140
		// aligns array elements to 16 bytes. Entries that are not assigned stay 0.
		std::array< float, 80 > block{};
		const auto & cascades = m_parameters.waves.cascadeSizes;

		block[0] = m_parameters.cellSize;
		block[2] = static_cast< float >(m_parameters.lodLevelCount);
		block[3] = static_cast< float >(m_parameters.patchQuads);
		block[4] = m_parameters.seaLevel;
		block[8] = cascades[0];
		block[9] = cascades[1];
		block[10] = cascades[2];
		block[11] = static_cast< float >(OceanWaves::CascadeCount);
		block[12] = m_parameters.textureScale;
		block[13] = m_parameters.textureScale;

		for ( uint32_t level = 0; level < CDLODMaximumLevelsOfDetail; ++level )
		{
			// Each level takes one row: the two morph constants, the range and an unused fourth
			// float. Level 3 fills 28, 29 and 30, and level 15 ends the block at 79. Rows past
			// lodLevelCount are copied too, so the layout does not depend on the parameters.
			block[16 + level * 4] = m_morphConstants[level].first;
			block[17 + level * 4] = m_morphConstants[level].second;
			block[18 + level * 4] = m_lodRanges[level];
		}

		return block;
	}

	double
	OceanSurfaceResource::simulationTime () const
	{
		if ( m_simulationClock )
		{
			return m_simulationClock();
		}

		return std::chrono::duration< double >(std::chrono::steady_clock::now() - m_simulationStart).count();
	}

	bool
	OceanSurfaceResource::updateSurfaceVideoMemory (const Base::Math::Vector< 3, float > & /*cameraPosition*/, uint32_t frameIndex)
	{
		auto * renderer = this->renderer();

		if ( m_surfaceDescriptorSets.empty() || m_waves == nullptr || !m_waves->isCreated() || m_fftCommandBuffers.size() != m_surfaceDescriptorSets.size() || renderer == nullptr )
		{
			return false;
		}

		/* Step 1: the slot's block. */
		m_currentFrameSlot = frameIndex % static_cast< uint32_t >(m_surfaceDescriptorSets.size());
		const auto block = this->surfaceBlock();

		if ( !m_surfaceUniformBuffer->writeData(Vulkan::MemoryRegion{block.data(), m_currentFrameSlot * m_surfaceBlockStride, SurfaceBlockBytes}) )
		{
			TraceError{TracerTag} << "Unable to write the surface uniforms !";

			return false;
		}

		/* Step 2: the time within the waves' period (every frequency repeats over it), and a bounded step. */
		const double now = this->simulationTime();
		// The step is 0 on the first update, when the last time is still -1, and when a replaced
		// clock runs backwards. After a 2 second stall it is 0.25, so the simulation does not take
		// one huge jump.
		const double step = m_lastUpdateTime >= 0.0 && m_lastUpdateTime <= now ? std::min(0.25, now - m_lastUpdateTime) : 0.0;
		m_lastUpdateTime = now;

		const auto & commandBuffer = *m_fftCommandBuffers[m_currentFrameSlot];

		if ( !commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
		{
			TraceError{TracerTag} << "Unable to begin the FFT command buffer !";

			return false;
		}

		// The time is wrapped in double before the cast, since a float would lose fine time steps
		// after a long run. The max() is needed because fmod() keeps the sign of a negative time.
		m_waves->recordUpdate(commandBuffer, static_cast< float >(std::fmod(std::max(now, 0.0), OceanWaves::RepeatPeriod)), static_cast< float >(step));

		if ( !commandBuffer.end() )
		{
			TraceError{TracerTag} << "Unable to end the FFT command buffer !";

			return false;
		}

		// A custom submitter takes over entirely, so the renderer's queue is not even looked up in
		// that case.
		const bool submitted = m_fftSubmitter ? m_fftSubmitter(commandBuffer) : (renderer->graphicsQueue() != nullptr && renderer->graphicsQueue()->submit(commandBuffer.handle()));

		if ( !submitted )
		{
			TraceError{TracerTag} << "Unable to submit the FFT !";

			return false;
		}

		// Once set, the flag stays true until destroyFromHardware(), so a later update that fails
		// does not hide the surface.
		m_surfaceReady.store(true, std::memory_order_release);

		return true;
	}

	void
	OceanSurfaceResource::destroyFromHardware (bool clearLocalData)
	{
		// Command buffers go before their pool, and descriptor sets before theirs, because each
		// was allocated from it.
		for ( auto & commandBuffer : m_fftCommandBuffers )
		{
			this->retire(std::move(commandBuffer));
		}

		m_fftCommandBuffers.clear();
		this->retire(std::move(m_fftCommandPool));

		for ( auto & set : m_surfaceDescriptorSets )
		{
			this->retire(set);
		}

		m_surfaceDescriptorSets.clear();
		this->retire(std::move(m_surfaceDescriptorPool));
		this->retire(m_surfaceUniformBuffer);
		this->retire(std::move(m_cascadeSampler));
		this->retire(m_waves);
		this->retire(m_patchIndexBuffer);
		this->retire(m_patchVertexBuffer);
		m_patchIndexCount = 0;
		m_surfaceReady.store(false, std::memory_order_release);
		// A negative time marks that no update has happened, so the first step after a new
		// createOnHardware() is 0 rather than the time spent destroyed.
		m_lastUpdateTime = -1.0;

		if ( clearLocalData )
		{
			m_selections.clear();
		}
	}

	void
	OceanSurfaceResource::prepareAdaptiveRendering (const Base::Math::Vector< 3, float > & cameraPosition, const Frustum * frustum, const uint64_t * /*frame*/) const
	{
		// Emptied before the early return, so a camera that is not finite does not leave the
		// previous camera's draw calls in place.
		m_selections.clear();

		/* A camera off every map (not finite) draws nothing rather than a root grid at an undefined place. */
		if ( m_patchIndexCount == 0 || !std::isfinite(cameraPosition[0]) || !std::isfinite(cameraPosition[2]) )
		{
			return;
		}

		const double root = this->rootNodeSize();
		const auto half = static_cast< int64_t >(m_parameters.rootGridSize / 2);
		// Adding 0.5 before floor() picks the root corner nearest to the camera. With roots of
		// 4096 units, x = 5000 gives floor(1.72) = 1, and a grid of 4 covers columns -1 to 2, from
		// -4096 to 12288. The grid moves in whole roots, so patch vertices keep their world
		// positions while the camera moves within one.
		const auto centreX = static_cast< int64_t >(std::floor(cameraPosition[0] / root + 0.5));
		const auto centreZ = static_cast< int64_t >(std::floor(cameraPosition[2] / root + 0.5));

		for ( int64_t row = centreZ - half; row < centreZ + half; ++row )
		{
			for ( int64_t column = centreX - half; column < centreX + half; ++column )
			{
				// The result is ignored because a root has no parent to cover it: a root beyond
				// the coarsest range is simply not drawn.
				this->selectNode(m_parameters.lodLevelCount - 1, static_cast< double >(column) * root, static_cast< double >(row) * root, cameraPosition, frustum);
			}
		}
	}

	bool
	OceanSurfaceResource::selectNode (uint32_t level, double originX, double originZ, const Base::Math::Vector< 3, float > & camera, const Frustum * frustum) const
	{
		const double size = std::ldexp(1.0, static_cast< int >(level)) * m_parameters.cellSize * m_parameters.patchQuads;

		Box box;
		box.minimum = {static_cast< float >(originX), m_boundingBox.minimum[1], static_cast< float >(originZ)};
		box.maximum = {static_cast< float >(originX + size), m_boundingBox.maximum[1], static_cast< float >(originZ + size)};

		const float distance = distanceToBox(camera, box);

		if ( distance > m_lodRanges[level] )
		{
			return false;
		}

		// Returning true for an unseen node means that it is dealt with, not drawn. A false here
		// would make the parent draw this quarter although it is out of view.
		if ( frustum != nullptr && !frustum->isSeeing(box) )
		{
			return true;
		}

		const auto selection = [&] (uint32_t first, uint32_t count) {
			return Selection{first, count, static_cast< float >(originX), static_cast< float >(originZ), static_cast< float >(size), static_cast< float >(level)};
		};

		// A child's box lies inside this one, so it cannot be nearer than this node. If the node
		// is already past the finer range, its children would be too, and the whole patch is drawn
		// at this level.
		if ( level == 0 || distance > m_lodRanges[level - 1] )
		{
			m_selections.push_back(selection(0, m_patchIndexCount));

			return true;
		}

		const double child = size * 0.5;
		const uint32_t quarter = m_patchIndexCount / 4;

		for ( uint32_t index = 0; index < 4; ++index )
		{
			// Bit 0 of the index moves the child along x and bit 1 along z, so the patch indices
			// must store their quarters in that same order. When a child is out of its range, this
			// node draws that quarter with its own origin, size and level. With 24576 indices a
			// quarter is 6144, and child 2 starts at 12288.
			if ( !this->selectNode(level - 1, originX + (index & 1U) * child, originZ + (index >> 1U) * child, camera, frustum) )
			{
				m_selections.push_back(selection(index * quarter, quarter));
			}
		}

		return true;
	}

	std::array< float, 4 >
	OceanSurfaceResource::getAdaptiveDrawCallConstants (uint32_t index) const noexcept
	{
		const auto & selection = m_selections[index];

		return {selection.originX, selection.originZ, selection.size, selection.level};
	}
}
