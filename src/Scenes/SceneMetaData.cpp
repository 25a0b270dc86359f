/*
 * Turns the render batches of a frame into the data ray tracing needs: one mesh record, one or
 * more sub-geometry rows and one top-level instance per accepted batch, plus a deduplicated
 * material table. A rebuild clears the working lists, collects both batch lists, writes texture
 * indices into the material records, copies the records to the buffers of the frame and prepares a
 * top-level build request. Recording that request later refits the skinned structures, builds the
 * top level and makes it current. The instance's custom index ties everything together: it is the
 * position of the mesh record, which in turn points to its rows and, through them, to materials.
 */
#include "SceneMetaData.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "BindlessTextureSet.hpp"
#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/Material/Interface.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Graphics/SkinnedGeometryProcessor.hpp"
#include "Tracer.hpp"
#include "Vulkan/AccelerationStructure.hpp"
#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/IndexBufferObject.hpp"
#include "Vulkan/ShaderStorageBufferObject.hpp"
#include "Vulkan/VertexBufferObject.hpp"

namespace Ovl::Scenes
{
	using Graphics::Material::GPURTMaterialData;

	// Pins the sizes of the three buffers: changing a constant behind them stops compilation here.
	static_assert(SceneMetaData::MeshMetaDataBytes == 196608 && SceneMetaData::MaterialDataBytes == 114688 && SceneMetaData::SubGeometryDataBytes == 131072);

	namespace
	{
		/** @brief One memory barrier between two stage and access sets. */
		void
		memoryBarrier (VkCommandBuffer commandBuffer, VkPipelineStageFlags sourceStages, VkAccessFlags sourceAccess, VkPipelineStageFlags destinationStages, VkAccessFlags destinationAccess) noexcept
		{
			VkMemoryBarrier barrier{};
			barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
			barrier.srcAccessMask = sourceAccess;
			barrier.dstAccessMask = destinationAccess;

			vkCmdPipelineBarrier(commandBuffer, sourceStages, destinationStages, 0, 1, &barrier, 0, nullptr, 0, nullptr);
		}

		/** @brief Whether a material lets rays through some of its surface (any-hit work). */
		[[nodiscard]]
		bool
		isNonOpaque (const Graphics::Material::Interface & material) noexcept
		{
			// Blending alone is enough. Opacity and alpha test count only for a material that
			// needs no grab pass, so a grab-pass material without blending stays opaque to rays.
			if ( material.isFlagEnabled(Graphics::Material::BlendingEnabled) )
			{
				return true;
			}

			return !material.requiresGrabPass() && (material.isFlagEnabled(Graphics::Material::OpacityEnabled) || material.isFlagEnabled(Graphics::Material::AlphaTestEnabled));
		}

		/** @brief Maps a whole buffer, copies the bytes and unmaps it; false when the mapping fails. */
		template< typename record_t >
		[[nodiscard]]
		bool
		copyInto (const Vulkan::ShaderStorageBufferObject & buffer, const std::vector< record_t > & records) noexcept
		{
			auto * memory = buffer.mapMemory(0, buffer.bytes());

			if ( memory == nullptr )
			{
				return false;
			}

			// The copy is clamped to the size of the buffer, so a list that is too long loses its
			// tail instead of writing past the mapping.
			std::memcpy(memory, records.data(), std::min< size_t >(records.size() * sizeof(record_t), buffer.bytes()));
			buffer.unmapMemory(0, buffer.bytes());

			return true;
		}

		/** @brief The buffer of a frame, null beyond the list. */
		[[nodiscard]]
		Vulkan::ShaderStorageBufferObject *
		bufferOf (const std::vector< std::unique_ptr< Vulkan::ShaderStorageBufferObject > > & buffers, uint32_t frameIndex) noexcept
		{
			// An index past the end is normal here: the lists are empty before initialization and
			// after a failed one.
			return frameIndex < buffers.size() ? buffers[frameIndex].get() : nullptr;
		}
	}

	// A null builder gives a disabled object: rebuild() then returns at once and no buffer is
	// created.
	SceneMetaData::SceneMetaData (std::shared_ptr< Vulkan::Device > device, Vulkan::AccelerationStructureBuilder * builder, Vulkan::DeferredDestructor * deferredDestructor) noexcept
		: m_device{std::move(device)}, m_accelerationStructureBuilder{builder}, m_deferredDestructor{deferredDestructor}, m_enabled{builder != nullptr}
	{
		if ( builder != nullptr )
		{
			m_addressing = builderAddressing(*builder);
		}
	}

	// The callbacks stand in for the builder, which stays null. Requests can be prepared this way,
	// but recordTLASBuild() ignores them.
	SceneMetaData::SceneMetaData (std::shared_ptr< Vulkan::Device > device, Addressing addressing, Vulkan::DeferredDestructor * deferredDestructor) noexcept
		: m_device{std::move(device)}, m_deferredDestructor{deferredDestructor}, m_addressing{std::move(addressing)}, m_enabled{isComplete(m_addressing)}
	{

	}

	// All three callbacks are required, because collect() and rebuild() call them without testing
	// them again.
	bool
	SceneMetaData::isComplete (const Addressing & addressing) noexcept
	{
		return addressing.chooseBLAS != nullptr && addressing.bufferAddress != nullptr && addressing.prepareTLAS != nullptr;
	}

	void
	SceneMetaData::useAddressing (Addressing addressing) noexcept
	{
		/* A request of the builder's is recorded by the builder alone: it goes with it. */
		this->retireStructures();

		m_accelerationStructureBuilder = nullptr;
		m_addressing = std::move(addressing);
		// Tested on the member, since the parameter has just been moved from.
		m_enabled = isComplete(m_addressing);
	}

	// Everything goes through retire() rather than plain destruction, because command buffers
	// still in flight may refer to these objects.
	SceneMetaData::~SceneMetaData ()
	{
		for ( auto * buffers : {&m_meshMetaDataBuffers, &m_materialDataBuffers, &m_subGeometryBuffers} )
		{
			for ( auto & buffer : *buffers )
			{
				this->retire(std::move(buffer));
			}
		}

		this->retireStructures();
	}

	// Takes ownership by value, so the caller's pointer is null afterwards. Without a deferred
	// destructor, the object is destroyed as the parameter goes out of scope, and the caller must
	// then know that the GPU has finished with it.
	template< typename object_t >
	void
	SceneMetaData::retire (std::unique_ptr< object_t > object) noexcept
	{
		if ( m_deferredDestructor != nullptr )
		{
			m_deferredDestructor->retireObject(std::move(object));
		}
	}

	// Leaves both pointers null, which is how a frame without a structure is expressed: nothing is
	// left to record and nothing to trace against.
	void
	SceneMetaData::retireStructures () noexcept
	{
		this->retire(std::move(m_pendingTLASBuild));
		this->retire(std::move(m_topLevelAccelerationStructure));
	}

	// Wraps the builder in the three callbacks. They capture it by reference, so it must outlive
	// the addressing that holds them.
	SceneMetaData::Addressing
	SceneMetaData::builderAddressing (Vulkan::AccelerationStructureBuilder & builder)
	{
		Addressing addressing;

		addressing.chooseBLAS = [&builder] (Graphics::RenderableInstance::Abstract & instance, const Graphics::Geometry::Interface & geometry, BLASChoice & choice) {
			if ( geometry.isFlagEnabled(Graphics::Geometry::EnableInfluence) )
			{
				// A skinned instance deforms on its own, so it owns its bottom-level structure
				// instead of sharing the geometry's. A failure returns false, and collect() then
				// leaves the batch out.
				if ( !instance.createRTSkinnedGeometryResources(builder, geometry) || instance.rtSkinnedBLAS() == nullptr )
				{
					return false;
				}

				choice.blasAddress = instance.rtSkinnedBLAS()->deviceAddress();
				choice.skinned = true;
				// The address the skinning dispatch writes to, so shaders read the deformed
				// vertices and not the rest pose.
				choice.skinnedVertexAddress = instance.rtSkinning().pushConstants.dstAddress;

				for ( const auto & input : instance.rtGeometryInputs() )
				{
					choice.firstIndices.push_back(input.firstIndex);
				}

				return true;
			}

			// Static geometry shares one structure among its instances. It is built on first use
			// and again when stale, so later batches with the same geometry find it ready.
			if ( geometry.accelerationStructure() == nullptr || geometry.isBLASStale() )
			{
				/* Building changes only the geometry's ray-tracing side, which the rendering thread alone touches. */
				const_cast< Graphics::Geometry::Interface & >(geometry).buildAccelerationStructure();
			}

			if ( geometry.accelerationStructure() == nullptr )
			{
				return false;
			}

			choice.blasAddress = geometry.accelerationStructure()->deviceAddress();
			choice.firstIndices.assign(geometry.blasGeometryFirstIndices().begin(), geometry.blasGeometryFirstIndices().end());

			return true;
		};

		addressing.bufferAddress = [&builder] (VkBuffer buffer) {
			return static_cast< uint64_t >(builder.getBufferDeviceAddress(buffer));
		};

		addressing.prepareTLAS = [&builder] (std::span< const Vulkan::TLASInstanceInput > instances) {
			return builder.prepareTLAS(instances);
		};

		return addressing;
	}

	// Creates one buffer of each kind per frame in flight, so that writing the records of one
	// frame doesn't overwrite those the GPU still reads for another.
	bool
	SceneMetaData::initializePerFrameBuffers (uint32_t framesInFlight) noexcept
	{
		if ( !m_enabled )
		{
			return false;
		}

		m_meshMetaDataBuffers.resize(framesInFlight);
		m_materialDataBuffers.resize(framesInFlight);
		m_subGeometryBuffers.resize(framesInFlight);

		const auto make = [this] (uint64_t bytes) {
			auto buffer = std::make_unique< Vulkan::ShaderStorageBufferObject >(m_device, bytes);

			return buffer->createOnHardware() ? std::move(buffer) : nullptr;
		};

		for ( uint32_t frame = 0; frame < framesInFlight; ++frame )
		{
			m_meshMetaDataBuffers[frame] = make(MeshMetaDataBytes);
			m_materialDataBuffers[frame] = make(MaterialDataBytes);
			m_subGeometryBuffers[frame] = make(SubGeometryDataBytes);

			if ( m_meshMetaDataBuffers[frame] == nullptr || m_materialDataBuffers[frame] == nullptr || m_subGeometryBuffers[frame] == nullptr )
			{
				TraceError{ClassId} << "Failed to create RT SSBOs for frame-in-flight, mesh metadata and material data will be unavailable.";

				// One failure drops the buffers of every frame: the accessors then return null for
				// any index, instead of some frames having metadata and others not.
				m_meshMetaDataBuffers.clear();
				m_materialDataBuffers.clear();
				m_subGeometryBuffers.clear();

				return false;
			}
		}

		return true;
	}

	Vulkan::ShaderStorageBufferObject *
	SceneMetaData::meshMetaDataBuffer (uint32_t frameIndex) const noexcept
	{
		return bufferOf(m_meshMetaDataBuffers, frameIndex);
	}

	Vulkan::ShaderStorageBufferObject *
	SceneMetaData::materialDataBuffer (uint32_t frameIndex) const noexcept
	{
		return bufferOf(m_materialDataBuffers, frameIndex);
	}

	Vulkan::ShaderStorageBufferObject *
	SceneMetaData::subGeometryBuffer (uint32_t frameIndex) const noexcept
	{
		return bufferOf(m_subGeometryBuffers, frameIndex);
	}

	// Returns the texture coordinates offset first, then the normal offset. Tangent space is
	// tested first, so a geometry with both flags gets 48 and 36. With neither flag, both values
	// are 12 and the normal offset designates no separate attribute.
	std::array< uint32_t, 2 >
	SceneMetaData::vertexAttributeOffsets (uint32_t vertexFlags) noexcept
	{
		if ( (vertexFlags & Graphics::Geometry::EnableTangentSpace) != 0 )
		{
			return {48, 36};
		}

		if ( (vertexFlags & Graphics::Geometry::EnableNormal) != 0 )
		{
			return {24, 12};
		}

		return {12, 12};
	}

	// Builds a row-major 3x4 transform that turns the sprite around the vertical axis only,
	// towards the camera. The length of the first column serves as a uniform scale; the original
	// rotation is discarded. With the sprite at the origin, scale 2 and the camera at (3, 0, 4),
	// the distance is 5, xn is 0.6 and zn 0.8. The rows are (1.6, 0, 1.2, 0), (0, 2, 0, 0) and
	// (-1.2, 0, 1.6, 0), so local +Z points at the camera.
	std::array< float, 12 >
	SceneMetaData::spriteRows (const Base::Math::Matrix< 4, float > & world, const Base::Math::Vector< 3, float > & cameraPosition) noexcept
	{
		/* Column-major: element (row r, column c) is c·4 + r. */
		const float scale = std::sqrt(world[0] * world[0] + world[1] * world[1] + world[2] * world[2]);
		const float tx = world[12];
		const float ty = world[13];
		const float tz = world[14];
		const float dx = cameraPosition[0] - tx;
		const float dz = cameraPosition[2] - tz;
		const float distance = std::sqrt(dx * dx + dz * dz);
		// A camera straight above or below the sprite gives no horizontal direction. The sprite
		// then faces +Z, which also avoids a division by zero.
		const float xn = distance > 0.0001F ? dx / distance : 0.0F;
		const float zn = distance > 0.0001F ? dz / distance : 1.0F;

		return {
			zn * scale, 0.0F, xn * scale, tx,
			0.0F, scale, 0.0F, ty,
			-xn * scale, 0.0F, zn * scale, tz
		};
	}

	// Gives each distinct material one record, identified by its address: materials A, B, A yield
	// 0, 1, 0. The map, the records and the collected pointers grow together, so one index is
	// valid in all of them.
	uint32_t
	SceneMetaData::materialIndex (const Graphics::Material::Interface & material)
	{
		if ( const auto found = m_materialIndices.find(&material); found != m_materialIndices.end() )
		{
			return found->second;
		}

		// Once the table is full, a new material borrows record 0, and its own textures are not
		// collected.
		if ( m_materials.size() >= MaxMaterials )
		{
			return 0;
		}

		const auto index = static_cast< uint32_t >(m_materials.size());
		GPURTMaterialData record{};
		material.exportRTMaterialData(record);

		m_materials.push_back(record);
		m_collectedMaterials.push_back(&material);
		m_materialIndices.emplace(&material, index);

		return index;
	}

	// Appends to the working lists without clearing them, so the second call continues the
	// numbering of the first. The capacity tests come before the first append of a batch, so a
	// batch is either recorded whole or not at all.
	void
	SceneMetaData::collect (const RenderBatch::List & list, uint32_t readSlot, const Base::Math::Vector< 3, float > & cameraPosition)
	{
		for ( const auto & [key, batch] : list )
		{
			const auto & instance = batch.renderableInstance;
			const auto * renderable = instance != nullptr ? instance->renderable() : nullptr;
			const auto * geometry = renderable != nullptr ? renderable->geometry(0) : nullptr;

			if ( geometry == nullptr )
			{
				continue;
			}

			if ( m_meshMetaData.size() >= MaxMeshRecords )
			{
				return;
			}

			/* The bottom-level structure. */
			m_choice.blasAddress = 0;
			m_choice.skinned = false;
			m_choice.skinnedVertexAddress = 0;
			m_choice.firstIndices.clear();

			if ( !m_addressing.chooseBLAS(*instance, *geometry, m_choice) )
			{
				continue;
			}

			// A structure that reports no first indices still gets one row, with first index 0, so
			// each mesh record has at least one material to refer to.
			const auto rowCount = std::max< uint32_t >(static_cast< uint32_t >(m_choice.firstIndices.size()), 1U);

			// Stops at the first batch that doesn't fit; smaller ones further down this list are
			// not tried.
			if ( m_subGeometries.size() + rowCount > MaxSubGeometryRows )
			{
				return;
			}

			if ( m_choice.skinned )
			{
				/* Refitted after the lists' next clear may release it: held here. */
				m_skinnedInstances.emplace_back(instance->shared_from_this());
			}

			/* The buffers and the vertex layout. */
			GPUMeshMetaData mesh{};
			// Vertices made for ray tracing take precedence over the raster ones. The vertex flags
			// below follow the same choice, because offsets from one layout would misread the
			// other buffer.
			const auto * dedicatedVertices = geometry->dedicatedRTVertexBufferObject();
			const auto * vertices = dedicatedVertices != nullptr ? dedicatedVertices : geometry->vertexBufferObject();

			if ( vertices != nullptr )
			{
				// Only the address changes for a skinned mesh. Stride and offsets still come from
				// the source vertices, so the skinning output has to keep their layout.
				mesh.vertexBufferAddress = m_choice.skinned ? m_choice.skinnedVertexAddress : m_addressing.bufferAddress(vertices->handle());
				mesh.vertexStride = vertices->vertexElementCount() * static_cast< uint32_t >(sizeof(float));
			}

			/* A strip geometry's own indices are no triangle list: the structure's list serves the shaders too. */
			const auto * indices = geometry->dedicatedRTIndexBufferObject();

			if ( indices == nullptr )
			{
				indices = geometry->rtIndexBufferObject() != nullptr ? geometry->rtIndexBufferObject() : geometry->indexBufferObject();
			}
			mesh.indexBufferAddress = indices != nullptr ? m_addressing.bufferAddress(indices->handle()) : 0;

			const auto vertexFlags = dedicatedVertices != nullptr ? geometry->dedicatedRTVertexFlags() : geometry->flags();
			const auto [textureCoordinatesOffset, normalOffset] = vertexAttributeOffsets(vertexFlags);
			mesh.textureCoordinatesOffset = textureCoordinatesOffset;
			mesh.normalOffset = normalOffset;
			mesh.subGeometryCount = rowCount;
			// Read before the rows are appended: with 5 rows already present and a row count of 3,
			// this mesh owns rows 5, 6 and 7.
			mesh.firstSubGeometryRow = static_cast< uint32_t >(m_subGeometries.size());

			/* The rows: a layer past the renderable's own takes the material of layer 0. */
			bool nonOpaque = false;

			for ( uint32_t row = 0; row < rowCount; ++row )
			{
				GPUSubGeometryData data{};
				data.firstIndex = row < m_choice.firstIndices.size() ? m_choice.firstIndices[row] : 0;

				// A null material leaves the default material index of the row and has no say in
				// the opacity of the instance.
				if ( const auto * material = renderable->material(row < renderable->subGeometryCount() ? row : 0); material != nullptr )
				{
					data.materialIndex = this->materialIndex(*material);
					nonOpaque = nonOpaque || isNonOpaque(*material);
				}

				m_subGeometries.push_back(data);
			}

			// Mesh records and instance inputs are pushed once each per accepted batch, and
			// skipped batches push neither, so this index matches in both lists.
			const auto customIndex = static_cast< uint32_t >(m_meshMetaData.size());
			m_meshMetaData.push_back(mesh);

			/* The placement. */
			Base::Math::Matrix< 4, float > world{};

			if ( batch.worldCoordinates != nullptr )
			{
				world = batch.worldCoordinates->getModelMatrix();
			}

			// Has to come before the transform is derived: both branches below read the final
			// matrix, the sprite one for its scale and position.
			instance->applyLocalTransformation(world, readSlot);

			Vulkan::TLASInstanceInput input{};
			input.blasDeviceAddress = m_choice.blasAddress;

			if ( renderable->isFlagEnabled(Graphics::Renderable::Abstract::IsSprite) )
			{
				input.transform = spriteRows(world, cameraPosition);
			}
			else
			{
				for ( size_t row = 0; row < 3; ++row )
				{
					for ( size_t column = 0; column < 4; ++column )
					{
						// Transposes the column-major matrix into the row-major 3x4 form Vulkan
						// expects and drops the last row. The translation in world[12], world[13]
						// and world[14] lands in elements 3, 7 and 11.
						input.transform[row * 4 + column] = world[column * 4 + row];
					}
				}
			}

			input.customIndex = customIndex;
			// All mask bits are set, so a ray with any non-zero cull mask can hit the instance.
			input.mask = 0xFF;
			input.shaderBindingTableRecordOffset = 0;
			// The flag covers the whole instance: a single non-opaque row makes hits on its opaque
			// rows go through any-hit work as well. Culling is disabled so that rays hit triangles
			// from both sides.
			input.flags = TriangleFacingCullDisable | (nonOpaque ? ForceNoOpaque : 0U);

			m_instanceInputs.push_back(input);
		}
	}

	// Completes the records that materialIndex() exported, so it must run before upload(). The
	// texture map survives from one rebuild to the next: a texture still in use keeps its bindless
	// index and is not registered again.
	void
	SceneMetaData::registerTextures (BindlessTextureSet & bindlessTextures)
	{
		m_usedTextures.clear();

		for ( size_t index = 0; index < m_collectedMaterials.size(); ++index )
		{
			auto & record = m_materials[index];

			m_textureSlots.clear();
			m_collectedMaterials[index]->collectRTTextures(m_textureSlots);

			for ( const auto & slot : m_textureSlots )
			{
				/* A kind past opacity has no place in the record: it takes no bindless slot either. */
				if ( slot.texture == nullptr || slot.slot > 5 )
				{
					continue;
				}

				// Marked before the lookup, so the sweep at the end spares it.
				m_usedTextures.insert(slot.texture);

				auto found = m_bindlessTextureIndices.find(slot.texture);

				if ( found == m_bindlessTextureIndices.end() )
				{
					const auto registered = bindlessTextures.registerTexture2D(slot.texture);

					// With no index available, the record keeps its exported values without the
					// texture flag. The failure is not remembered, so the next rebuild tries
					// again.
					if ( registered == BindlessTextureSet::NoIndex )
					{
						continue;
					}

					found = m_bindlessTextureIndices.emplace(slot.texture, registered).first;
				}

				const auto textureIndex = static_cast< int32_t >(found->second);
				// Keeps two bits, so the channel is 0 to 3 and can't spill into neighbouring flags
				// once shifted.
				const auto channel = static_cast< uint32_t >(slot.sourceChannel & 0x3U);

				switch ( slot.slot )
				{
					case 0 :
						record.albedoTextureIndex = textureIndex;
						record.flags |= GPURTMaterialData::HasAlbedoTexture;
						break;

					case 1 :
						record.normalTextureIndex = textureIndex;
						record.flags |= GPURTMaterialData::HasNormalTexture;
						break;

					case 2 :
						record.roughnessTextureIndex = textureIndex;
						record.flags |= GPURTMaterialData::HasRoughnessTexture | (channel << GPURTMaterialData::RoughnessChannelShift);
						break;

					case 3 :
						record.metalnessTextureIndex = textureIndex;
						record.flags |= GPURTMaterialData::HasMetalnessTexture | (channel << GPURTMaterialData::MetalnessChannelShift);
						break;

					case 4 :
						record.emissionTextureIndex = textureIndex;
						record.flags |= GPURTMaterialData::HasEmissionTexture;
						break;

					case 5 :
						record.opacityTextureIndex = textureIndex;
						record.flags |= GPURTMaterialData::HasOpacityTexture | (channel << GPURTMaterialData::RTOpacityChannelShift);
						break;

					default :
						break;
				}
			}
		}

		// Gives back the bindless slots of textures that no material of this rebuild uses.
		// Unregistering comes before erasing, because the pointer is read from the map entry
		// itself; erase() returns the next entry to visit.
		for ( auto entry = m_bindlessTextureIndices.begin(); entry != m_bindlessTextureIndices.end(); )
		{
			if ( m_usedTextures.contains(entry->first) )
			{
				++entry;

				continue;
			}

			bindlessTextures.unregisterTexture2D(entry->first.get());
			entry = m_bindlessTextureIndices.erase(entry);
		}
	}

	bool
	SceneMetaData::upload (uint32_t frameIndex) const noexcept
	{
		bool mapped = true;

		const auto write = [frameIndex, &mapped] (const auto & buffers, const auto & records) {
			const auto * buffer = bufferOf(buffers, frameIndex);

			if ( buffer != nullptr && !records.empty() )
			{
				// The copy stands on the left of the operator so that it runs even after an
				// earlier failure, while one failure is enough to make the result false.
				mapped = copyInto(*buffer, records) && mapped;
			}
		};

		write(m_meshMetaDataBuffers, m_meshMetaData);
		write(m_materialDataBuffers, m_materials);
		write(m_subGeometryBuffers, m_subGeometries);

		return mapped;
	}

	// Runs on the CPU side only and leaves the GPU build to recordTLASBuild(). The current
	// top-level structure stays in place until that build is recorded, except when the frame has
	// no instance or its upload fails.
	void
	SceneMetaData::rebuild (const RenderBatch::List & first, const RenderBatch::List & second, BindlessTextureSet * bindlessTextures, uint32_t frameIndex, uint32_t readSlot, const Base::Math::Vector< 3, float > & cameraPosition)
	{
		if ( !m_enabled )
		{
			return;
		}

		m_instanceInputs.clear();
		m_meshMetaData.clear();
		m_subGeometries.clear();
		// The keys are raw addresses, which another material could reuse after a release, so they
		// are not kept beyond one rebuild.
		m_materialIndices.clear();
		m_collectedMaterials.clear();
		m_materials.clear();
		m_skinnedInstances.clear();

		this->collect(first, readSlot, cameraPosition);
		this->collect(second, readSlot, cameraPosition);

		if ( bindlessTextures != nullptr && !m_materials.empty() )
		{
			this->registerTextures(*bindlessTextures);
		}

		if ( m_instanceInputs.empty() )
		{
			this->retireStructures();

			return;
		}

		if ( !this->upload(frameIndex) )
		{
			/* The buffers of the frame hold another frame's records: custom indices would lead the shaders to wrong
			 * addresses, so the frame goes without a structure. */
			if ( !std::exchange(m_failedUploadTraced, true) )
			{
				TraceError{ClassId} << "Unable to map the ray-tracing metadata buffers of frame " << frameIndex << " ! The frame has no acceleration structure.";
			}

			this->retireStructures();

			return;
		}

		m_failedUploadTraced = false;

		// A request that was prepared but never recorded may still be here.
		this->retire(std::move(m_pendingTLASBuild));
		m_pendingTLASBuild = m_addressing.prepareTLAS(m_instanceInputs);
	}

	// Records the work in dependency order: skinning, bottom-level refits, then the top-level
	// build. Does nothing without a pending request, so a second call after the same rebuild has
	// no effect.
	void
	SceneMetaData::recordTLASBuild (VkCommandBuffer commandBuffer, const Graphics::SkinnedGeometryProcessor * processor)
	{
		if ( m_pendingTLASBuild == nullptr || m_accelerationStructureBuilder == nullptr )
		{
			return;
		}

		if ( processor != nullptr && processor->isInitialized() && !m_skinnedInstances.empty() )
		{
			// Work recorded earlier may still read the skinned vertices and structures that are
			// about to be overwritten in place. It has to finish first.
			memoryBarrier(commandBuffer,
				VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR,
				VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR,
				VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR,
				VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR);

			for ( const auto & instance : m_skinnedInstances )
			{
				// Without a descriptor set, no dispatch is recorded for the instance; its refit
				// below still is.
				if ( const auto * descriptorSet = instance->flushSkinningMatrices(); descriptorSet != nullptr )
				{
					processor->recordDispatch(commandBuffer, instance->rtSkinning().pushConstants, descriptorSet->handle());
				}
			}

			// The refits read the vertices that the dispatches write. Vulkan counts geometry input
			// of a build as a shader read, hence that access next to the structure read.
			memoryBarrier(commandBuffer,
				VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT,
				VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR);

			for ( const auto & instance : m_skinnedInstances )
			{
				if ( const auto * blas = instance->rtSkinnedBLAS(); blas != nullptr )
				{
					m_accelerationStructureBuilder->recordBLASRefit(commandBuffer, *blas, instance->rtGeometryInputs(), instance->rtSkinning().scratchAddress);
				}
			}

			// The top-level build reads the refitted bottom-level structures, so their writes must
			// be visible to it.
			memoryBarrier(commandBuffer,
				VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR, VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR,
				VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR, VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR);
		}

		m_accelerationStructureBuilder->recordTLASBuild(commandBuffer, *m_pendingTLASBuild);

		/* The new structure becomes current; the request carries the previous one away with its buffers. */
		std::swap(m_pendingTLASBuild->tlas, m_topLevelAccelerationStructure);

		// Deferred because the build just recorded has yet to run with the buffers of the request,
		// and earlier frames may still trace the previous structure it now holds.
		this->retire(std::move(m_pendingTLASBuild));
	}
}
