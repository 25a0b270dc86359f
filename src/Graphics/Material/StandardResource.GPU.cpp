/*
 * Turns a described material into bound GPU resources and keeps its uniform data up to date.
 * create() fixes the order: textures get their bindings, the material joins a shared uniform
 * buffer, the layout and descriptor sets are built from those bindings, then the UV tables are
 * filled and the first upload made. m_textureBindings ties these steps together: the entry at
 * index i stands for binding i + 1, after the uniform buffer at 0. Later changes mark frame
 * regions stale, and each region is rewritten when its frame comes up, alone or in a batch. UV
 * settings are accepted only before creation, because create() turns them into the tables.
 */
#include "StandardResource.hpp"

#include <algorithm>
#include <cmath>

#include "Graphics/Renderer.hpp"
#include "Graphics/SharedUniformBuffer.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/LayoutManager.hpp"

/* The standard material on the GPU: its bound textures, its element in the shared buffer of its kind, its layout and
 * descriptor sets, the UV tables of its property block, and the uploads frame region by frame region. */

namespace Ovl::Graphics::Material
{
	namespace
	{
		// Added to the stage flags only on a device whose mesh shaders are usable, as
		// createDescriptorSetLayout() checks.
		constexpr uint32_t MeshStageBits{VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT};
		// The inclusive upper bound of the loops over component types. A type with a higher value
		// would get neither a texture binding nor a UV table entry, so this has to follow the
		// enumeration.
		constexpr int32_t LastComponentType{static_cast< int32_t >(ComponentType::SheenRoughness)};
		/* Four UV transform slots; slot 0 stays the identity. */
		constexpr uint32_t UVTransformSlots{4};
		// A table entry packs two numbers as set * 8 + slot: set 1 with slot 2 is stored as 10.
		// Slots run from 0 to 3, so they cannot spill into the set's part.
		constexpr float SecondarySetIndex{8.0F};
	}

	// A failing step returns at once and leaves the results of the earlier ones in place;
	// destroy() is what clears them.
	bool
	StandardResource::create (Renderer & renderer, const std::stop_token & stopToken)
	{
		// Stored first because syncComponentUVWTransforms() below already marks the memory dirty,
		// which may request a flush through this pointer.
		m_renderer = &renderer;

		if ( m_components.empty() )
		{
			TraceError{ClassId} << "The PBR material resource '" << this->name() << "' has no component !";

			return false;
		}

		/* A layout binds the uniform buffer and at most 15 textures: more is this material's failure, never the program's. */
		if ( const auto distinct = this->distinctTextureCount(); distinct > MaxDistinctTextures )
		{
			TraceError{ClassId} << "The PBR material resource '" << this->name() << "' samples " << distinct << " distinct textures, beyond the " << MaxDistinctTextures << " a descriptor set layout binds !";

			return false;
		}

		if ( this->isFlagEnabled(TextureEnabled) && !this->createTextureComponents(renderer, stopToken) )
		{
			return false;
		}

		if ( m_hasHeightMap && !m_parallaxIterationsSet )
		{
			// The global setting applies only if the material has not chosen its own count. It is
			// limited to 0 to 64, so a setting of 100 becomes 64 and -3 becomes 0.
			const auto iterations = renderer.primaryServices().settings().getOrSetDefault< int32_t >(ParallaxIterationsKey, 0);

			this->setProperty(ParallaxParameters, static_cast< float >(std::clamp(iterations, 0, 64)));
		}

		// The same name selects the shared buffer and forms the base of the layout's name.
		const auto identifier = this->getSharedUniformBufferIdentifier();

		if ( !this->createElementInSharedBuffer(renderer, identifier) )
		{
			TraceError{ClassId} << "Unable to create the data inside the shared uniform buffer '" << identifier << "' for PBR material '" << this->name() << "' !";

			return false;
		}

		if ( !this->createDescriptorSetLayout(renderer.layoutManager(), identifier) )
		{
			TraceError{ClassId} << "Unable to create the descriptor set layout for PBR material '" << this->name() << "' !";

			return false;
		}

		const auto * uniformBufferObject = m_uniformElement.buffer()->uniformBufferObject(m_uniformElement.index());

		if ( uniformBufferObject == nullptr || !this->createDescriptorSet(renderer, *uniformBufferObject) )
		{
			TraceError{ClassId} << "Unable to create the descriptor set for PBR material '" << this->name() << "' !";

			return false;
		}

		// Has to follow the texture creation, since it asks each texture whether it is sampled in
		// 3D, and to precede the first write, so that the regions start with complete UV tables.
		this->syncComponentUVWTransforms();

		if ( !this->writeEveryRegion() )
		{
			TraceError{ClassId} << "Unable to update the initial video memory !";

			return false;
		}

		return true;
	}

	// Walks the types by their numeric value instead of the container's order, so the same
	// textures on the same channels get the same bindings each time.
	bool
	StandardResource::createTextureComponents (Renderer & renderer, const std::stop_token & stopToken)
	{
		m_textureBindings.clear();

		// Binding 0 belongs to the uniform buffer.
		uint32_t nextBinding = 1;

		for ( int32_t value = 0; value <= LastComponentType; ++value )
		{
			const auto type = static_cast< ComponentType >(value);
			auto * texture = this->textureComponent(type);

			if ( texture == nullptr )
			{
				continue;
			}

			if ( !this->createTextureComponent(renderer, type, *texture, nextBinding, stopToken) )
			{
				return false;
			}

			// A texture with a duration changes over time, and one such texture is enough to raise
			// the flag for the whole material.
			if ( const auto sampled = texture->texture(); sampled != nullptr && sampled->duration() > 0 )
			{
				this->enableFlag(AnimatedTextures);
			}
		}

		return true;
	}

	// With albedo on one image and roughness and metalness on another, albedo takes binding 1,
	// roughness takes binding 2 and metalness joins it there, so two samplers serve three
	// channels.
	bool
	StandardResource::createTextureComponent (Renderer & renderer, ComponentType type, Component::Texture & component, uint32_t & nextBinding, const std::stop_token & stopToken)
	{
		const auto sampled = component.texture();
		// Textures are matched by identity, not by content. A null texture is not looked up, so
		// two unset ones are not taken for a shared image.
		auto * shared = sampled == nullptr ? m_textureBindings.end() : std::ranges::find_if(m_textureBindings, [&sampled] (const TextureBinding & entry) { return entry.texture->texture() == sampled; });

		bool created = false;

		if ( shared == m_textureBindings.end() )
		{
			created = component.create(renderer, nextBinding, stopToken);

			if ( created )
			{
				// Added only after a successful creation: a failed entry would shift the
				// index-to-binding relation the layout and the descriptor sets rely on.
				m_textureBindings.emplace_back(TextureBinding{&component, type == ComponentType::Displacement});
			}
		}
		else
		{
			/* One texture read by several channels (a packed image) is bound once, under one sampler. */
			uint32_t sharedBinding = shared->texture->bindingPoint();
			// A local copy of the binding number is passed, so the counter for new textures is
			// left as it was.
			created = component.create(renderer, sharedBinding, stopToken);

			if ( created )
			{
				component.shareBinding(*shared->texture);
				// Once the height channel reads a texture, its binding stays visible to the mesh
				// stages, whichever of its channels came first.
				shared->meshStages = shared->meshStages || type == ComponentType::Displacement;
			}
		}

		// A requested stop also makes creation fail, but that is a cancellation and is not logged
		// as an error.
		if ( !created && !stopToken.stop_requested() )
		{
			TraceError{ClassId} << "Unable to create component '" << to_cstring(type) << "' of PBR material resource '" << this->name() << "' !";
		}

		return created;
	}

	// Works from the components alone, so create() can check the limit before a texture is
	// created. An image used by three channels counts once, and components with a null texture
	// count together as one.
	size_t
	StandardResource::distinctTextureCount () const
	{
		std::vector< const Vulkan::TextureInterface * > distinct;

		for ( const auto & [type, component] : m_components )
		{
			if ( component->type() != Component::Kind::Texture )
			{
				continue;
			}

			const auto * texture = component->texture().get();

			if ( std::ranges::find(distinct, texture) == distinct.end() )
			{
				distinct.push_back(texture);
			}
		}

		return distinct.size();
	}

	// Materials with the same number of distinct textures share a name: none gives the "Simple"
	// suffix, two give "2Textures".
	std::string
	StandardResource::getSharedUniformBufferIdentifier () const
	{
		const auto count = this->distinctTextureCount();

		return count == 0 ? std::string{ClassId} + "Simple" : std::string{ClassId} + std::to_string(count) + "Textures";
	}

	bool
	StandardResource::createElementInSharedBuffer (Renderer & renderer, const std::string & identifier)
	{
		return m_uniformElement.join(this->getSharedUniformBuffer(renderer, identifier), this, ClassId, "PBR");
	}

	// Layouts are shared by name, so the name has to reflect whatever makes two layouts differ:
	// the texture count and the bindings the mesh stages can see. If the second texture holds the
	// height map, a "2Textures" name gains "MeshBinding2".
	bool
	StandardResource::createDescriptorSetLayout (Vulkan::LayoutManager & layoutManager, const std::string & identifier)
	{
		const bool meshShaders = layoutManager.device() != nullptr && layoutManager.device()->meshShadersUsable();
		const uint32_t meshBits = meshShaders ? MeshStageBits : 0U;

		auto name = identifier;

		// Without mesh stages the bindings have equal visibility, and the plain identifier is
		// enough.
		if ( meshBits != 0 )
		{
			for ( size_t index = 0; index < m_textureBindings.size(); ++index )
			{
				if ( m_textureBindings[index].meshStages )
				{
					name += "MeshBinding" + std::to_string(index + 1);
				}
			}
		}

		// Reusing a layout skips the declarations below, which is why an incomplete name would
		// hand this material the wrong stage flags.
		if ( auto existing = layoutManager.getDescriptorSetLayout(name); existing != nullptr )
		{
			m_descriptorSetLayout = std::move(existing);

			return true;
		}

		auto layout = layoutManager.prepareNewDescriptorSetLayout(name, 0);

		if ( layout == nullptr || !layout->declare({0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT | meshBits, nullptr}) )
		{
			return false;
		}

		for ( uint32_t index = 0; index < m_textureBindings.size(); ++index )
		{
			// Mesh visibility is limited to textures the height channel reads; the others stay
			// with the fragment stage.
			const uint32_t stages = VK_SHADER_STAGE_FRAGMENT_BIT | (m_textureBindings[index].meshStages ? meshBits : 0U);

			if ( !layout->declare({index + 1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, stages, nullptr}) )
			{
				return false;
			}
		}

		if ( !layoutManager.createDescriptorSetLayout(layout) )
		{
			return false;
		}

		// Fetched again by name, so that the material holds the layout the manager has registered.
		m_descriptorSetLayout = layoutManager.getDescriptorSetLayout(name);

		return m_descriptorSetLayout != nullptr;
	}

	// The callback fills the texture bindings of a region's set in the order of m_textureBindings,
	// the order the layout was declared in. A null texture or a failed write makes it return
	// false.
	bool
	StandardResource::createDescriptorSet (Renderer & renderer, const Vulkan::UniformBufferObject & /*uniformBufferObject*/)
	{
		return m_uniformElement.createDescriptorSets(renderer.descriptorPool(), m_descriptorSetLayout, 0, ClassId, "PBR", this->name(), [this] (const Vulkan::DescriptorSet & set, uint32_t region) {
			for ( uint32_t index = 0; index < m_textureBindings.size(); ++index )
			{
				const auto texture = m_textureBindings[index].texture->texture();

				if ( texture == nullptr || !set.writeCombinedImageSampler(index + 1, *texture) )
				{
					TraceError{ClassId} << "Unable to write the texture to the descriptor set #" << region << " of PBR material '" << this->name() << "' !";

					return false;
				}
			}

			return true;
		});
	}

	// Works on its argument alone and only reports problems in the plan; logging is left to the
	// caller. For example, an untransformed map on set 0 gets index 0, a map scaled by 2 on set 1
	// gets 8 + 1 = 9, and another with that same scale on set 0 gets 1.
	StandardResource::UVWPlan
	StandardResource::planUVWTransforms (const std::vector< UVWSource > & sources)
	{
		UVWPlan plan;

		/* The texture coordinate set: 0, or 1 (8 in the index); maps sampled in 3D take none. */
		for ( const auto & source : sources )
		{
			if ( source.volumetric )
			{
				continue;
			}

			if ( source.set == 1 )
			{
				// An assignment, while the slot is added later: the sets must be handled before
				// the transforms, or this would erase the slot.
				plan.index[static_cast< size_t >(source.type)] = SecondarySetIndex;
				plan.secondarySetUsed = true;
			}
			else if ( source.set != 0 )
			{
				// The index stays on set 0. Only the last invalid set is kept, so a single warning
				// covers the material.
				plan.invalidSet = source.set;
			}
		}

		/* The transform slot: the identity keeps slot 0, equal transforms share one. */
		uint32_t nextSlot = 1;

		for ( const auto & source : sources )
		{
			// The comparison is exact, so a rotation by a full turn is not recognised as the
			// identity and still asks for a slot.
			if ( source.scale[0] == 1.0F && source.scale[1] == 1.0F && source.offset[0] == 0.0F && source.offset[1] == 0.0F && source.rotation == 0.0F )
			{
				continue;
			}

			const std::array< float, 4 > transform{source.scale[0], source.scale[1], source.offset[0], source.offset[1]};
			// The angle is stored as cosine and sine in the first two of the slot's four floats.
			const std::array< float, 2 > turn{std::cos(source.rotation), std::sin(source.rotation)};
			const auto sameSlot = [&] (uint32_t slot) {
				return std::equal(transform.begin(), transform.end(), plan.transform.begin() + slot * 4) && std::equal(turn.begin(), turn.end(), plan.rotation.begin() + slot * 4);
			};

			uint32_t slot = 1;

			// Searches the slots already filled, from 1 up to nextSlot - 1; ending on nextSlot
			// means that no equal transform was found.
			while ( slot < nextSlot && !sameSlot(slot) )
			{
				++slot;
			}

			if ( slot == nextSlot )
			{
				if ( nextSlot == UVTransformSlots )
				{
					plan.surplusTransforms = true;

					// Slots 1 to 3 are taken, so this map keeps slot 0. The loop goes on because a
					// later map may still match one of the stored transforms.
					continue;
				}

				std::ranges::copy(transform, plan.transform.begin() + slot * 4);
				std::ranges::copy(turn, plan.rotation.begin() + slot * 4);
				++nextSlot;
			}

			// Added so that the 8 of the second coordinate set survives.
			plan.index[static_cast< size_t >(source.type)] += static_cast< float >(slot);
		}

		return plan;
	}

	// Collects the UV settings of the textured channels, has them packed by planUVWTransforms()
	// and copies the three tables into the property block in a single edit, so the indexes and the
	// slots they point to change together.
	void
	StandardResource::syncComponentUVWTransforms ()
	{
		std::vector< UVWSource > sources;

		for ( int32_t value = 0; value <= LastComponentType; ++value )
		{
			if ( const auto * texture = this->textureComponent(static_cast< ComponentType >(value)); texture != nullptr )
			{
				const bool volumetric = texture->texture() != nullptr && texture->texture()->request3DTextureCoordinates();

				sources.push_back({static_cast< ComponentType >(value), texture->uvwScale(), texture->uvwOffset(), texture->uvwRotation(), texture->uvChannel(), volumetric});
			}
		}

		const auto plan = planUVWTransforms(sources);

		this->editProperties([&plan] (Properties & properties) {
			std::ranges::copy(plan.transform, properties.begin() + UVWTransform);
			std::ranges::copy(plan.rotation, properties.begin() + UVWRotation);
			std::ranges::copy(plan.index, properties.begin() + UVWIndex);
		});

		if ( plan.secondarySetUsed )
		{
			// Raised here but not lowered; destroy() clears it along with the other flags.
			this->enableFlag(UseSecondaryTextureCoordinates);
		}

		if ( plan.invalidSet.has_value() )
		{
			TraceWarning{ClassId} << "PBR material '" << this->name() << "' samples a map with texture coordinate set " << *plan.invalidSet << "; only sets 0 and 1 exist, set 0 is used.";
		}

		if ( plan.surplusTransforms )
		{
			TraceWarning{ClassId} << "PBR material '" << this->name() << "' declares more " << "than 3 " << "distinct UV transforms; the surplus maps are sampled untransformed.";
		}

		this->markVideoMemoryDirty();
	}

	// The lock keeps the properties still while they are copied, and the one copy goes to each
	// region, so whichever frame comes first finds valid data.
	bool
	StandardResource::writeEveryRegion ()
	{
		const std::lock_guard< std::mutex > lock{m_propertiesMutex};
		Properties block;

		m_properties.read(block.data());

		return m_uniformElement.writeEveryRegion(block.data());
	}

	// A change makes the data of all frame regions stale. The flush is requested only when
	// markAll() asks for it, so a run of changes need not queue the material again each time.
	void
	StandardResource::markVideoMemoryDirty ()
	{
		if ( m_uniformElement.dirtyRegions().markAll() )
		{
			this->requestFlush(m_renderer);
		}
	}

	// Writes the region of the given frame and leaves the others, which a frame in flight may
	// still be reading, until their own turn. The callback takes its own copy of the published
	// properties before writing.
	bool
	StandardResource::updateVideoMemory (uint32_t frameIndex)
	{
		const auto upload = m_uniformElement.uploadFrameRegion(frameIndex, [this] (const SharedUniformElement & element, uint32_t region) {
			alignas(64) Properties block;
			this->copyPublishedProperties(block.data());

			return element.writeRegion(region, block.data());
		});

		if ( upload.requestFlush )
		{
			this->requestFlush(m_renderer);
		}

		return upload.written;
	}

	// The batched counterpart of updateVideoMemory(): it writes into the caller's batch and
	// reports whether the material must stay queued, instead of requesting a flush itself.
	BatchedUpload
	StandardResource::updateVideoMemoryInBatch (SharedUniformWriteBatch & batch)
	{
		const auto frameIndex = batch.frameRegion();
		// Regions are bits of a 32-bit mask. Shifting by 32 or more is undefined in C++, so such
		// an index gives an empty mask and nothing is written.
		const uint32_t bit = frameIndex < 32 ? 1U << frameIndex : 0U;
		const auto stale = m_uniformElement.dirtyRegions().takeRegionKeepingRequest(frameIndex);
		BatchedUpload upload;

		// With stale regions 0, 1 and 2 (mask 7) and frame 1 (bit 2), the write runs and mask 5
		// remains, which keeps the material queued for the other two.
		if ( (stale & bit) != 0 )
		{
			/* The block is read without the setters' lock, straight into the slot. */
			const auto & buffer = m_uniformElement.buffer();

			upload.written = buffer != nullptr && batch.writeWith(*buffer, m_uniformElement.index(), [this] (void * destination) {
				this->copyPublishedProperties(destination);
			});
			upload.inBatch = upload.written;

			/* As in updateVideoMemory(): a region whose write failed is written again when its frame comes back. */
			if ( !upload.written )
			{
				m_uniformElement.dirtyRegions().restoreRegion(frameIndex);
			}
		}

		/* The flush keeps the material queued while regions are stale: its request stays raised. */
		upload.staysQueued = m_uniformElement.dirtyRegions().endUpdateKeepingRequest((stale & ~bit) != 0 || !upload.written);

		return upload;
	}

	// Undoes the effect of a batched write that did not arrive: the region counts as stale again,
	// and a new flush is requested if endUpdate() calls for one.
	void
	StandardResource::onBatchedUploadLost (uint32_t frameIndex)
	{
		m_uniformElement.dirtyRegions().restoreRegion(frameIndex);

		if ( m_uniformElement.dirtyRegions().endUpdate() )
		{
			this->requestFlush(m_renderer);
		}
	}

	// Returns the material to an empty, neutral state, so that its components can be set up
	// afresh.
	void
	StandardResource::destroy ()
	{
		m_uniformElement.reset();
		// Clears every flag bit at once, including those raised during creation for animated
		// textures and secondary coordinates.
		this->disableFlag(~0U);
		m_surfacePhysicalProperties = Physics::SurfacePhysicalProperties{};
		// The entries point at the components, so they go before the components themselves are
		// released.
		m_textureBindings.clear();
		m_components.clear();
		m_blendingMode = BlendingMode::None;

		this->editProperties([] (Properties & properties) {
			properties = neutralMaterialProperties();
		});

		m_hasHeightMap = false;
		m_parallaxIterationsSet = false;
		m_reflectionFromTexture = false;
		m_reflectionFromRenderTarget = false;
		m_refractionFromRenderTarget = false;
		m_reflectionPreExposure = 1.0F;
		m_refractionPreExposure = 1.0F;
		m_depthBasedOpacity = false;
		m_imposterAtlas.reset();
		m_descriptorSetLayout.reset();
		m_renderer = nullptr;
	}

	// Stores the values on the component; they reach the uniform block when create() builds the UV
	// tables. A channel without a texture gives false, with no message.
	bool
	StandardResource::setComponentUVWTransform (ComponentType type, const Vector2 & scale, const Vector2 & offset, float rotation)
	{
		if ( this->refusedOnceCreated("change a component UV transform") )
		{
			return false;
		}

		auto * texture = this->textureComponent(type);

		if ( texture == nullptr )
		{
			return false;
		}

		// The third axis gets a scale of 1 and an offset of 0, which leaves it unchanged.
		texture->setUVWTransform({scale[0], scale[1], 1.0F}, {offset[0], offset[1], 0.0F}, rotation);

		return true;
	}

	bool
	StandardResource::setComponentUVWChannel (ComponentType type, uint32_t set)
	{
		if ( this->refusedOnceCreated("change a component texture coordinate set") )
		{
			return false;
		}

		// Refused here with a warning, before the component is touched, so the set chosen earlier
		// stays in force.
		if ( set >= 2 )
		{
			TraceWarning{ClassId} << "PBR material '" << this->name() << "': texture coordinate set " << set << " does not exist (0 or 1).";

			return false;
		}

		auto * texture = this->textureComponent(type);

		if ( texture == nullptr )
		{
			TraceWarning{ClassId} << "PBR material '" << this->name() << "' has no texture component to set a texture coordinate set on.";

			return false;
		}

		texture->setUVChannel(set);

		return true;
	}

	// Puts the textured components back on set 0, so the tables built by create() contain no
	// secondary set and do not raise its flag.
	bool
	StandardResource::usePrimaryTextureCoordinatesOnly ()
	{
		if ( this->refusedOnceCreated("change the texture coordinate sets") )
		{
			return false;
		}

		for ( const auto & [type, component] : m_components )
		{
			// Components that are not textures yield null here and have no coordinate set to
			// reset.
			if ( auto * texture = this->textureComponent(type); texture != nullptr )
			{
				texture->setUVChannel(0);
			}
		}

		return true;
	}
}
