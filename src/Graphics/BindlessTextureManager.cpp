/*
 * Sizes, creates and fills one descriptor set holding five arrays of combined image samplers,
 * which fragment and compute shaders index by slot. Initialisation runs in a fixed order: the
 * device limits give a budget, the budget gives the capacities, and these shape the layout, then
 * the pool, then the set. After that, single updates and the per-frame scene sync both end in one
 * raw write of a sampler, view and layout. The mutex is taken by the public writers and by
 * termination, not by the private write helpers, because it is not recursive. Fallback textures
 * fill slots whose own texture is missing or whose scene is cleared.
 */
#include "BindlessTextureManager.hpp"

#include <algorithm>
#include <array>

#include "Graphics/Renderer.hpp"
#include "Graphics/TextureResource/AnimatedTexture2D.hpp"
#include "Scenes/BindlessTextureSet.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/TextureInterface.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		// The table is visible to these two stages alone, so a shader of another stage, such as a
		// vertex shader, may not read it.
		constexpr VkShaderStageFlags Stages{VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT};
		// Update-after-bind lets a descriptor change after the set was bound in a command buffer
		// without invalidating that buffer. Partially-bound lets slots stay unwritten as long as
		// no shader actually reads them, so an array need not be filled to its capacity.
		constexpr VkDescriptorBindingFlags BindingFlags{VK_DESCRIPTOR_BINDING_UPDATE_AFTER_BIND_BIT | VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT};

		/** @brief The five bindings of the table in binding order, with the capacities given. */
		std::array< VkDescriptorSetLayoutBinding, 5 >
		tableBindings (const BindlessTextureManager::Capacities & capacities) noexcept
		{
			// The position in this array is the binding number, so the order must follow the
			// binding constants of the class: 1D at 0, 2D at 1, 3D at 2, cube at 3, cube array at
			// 4.
			const std::array< uint32_t, 5 > counts{capacities.texture1D, capacities.texture2D, capacities.texture3D, capacities.cube, capacities.cubeArray};
			std::array< VkDescriptorSetLayoutBinding, 5 > bindings{};

			for ( uint32_t binding = 0; binding < bindings.size(); ++binding )
			{
				// The last field, null, means no immutable samplers: each descriptor carries the
				// sampler given when it is written.
				bindings[binding] = {binding, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, counts[binding], Stages, nullptr};
			}

			return bindings;
		}

		/** @brief The five capacities as "1D[..], 2D[..], 3D[..], Cube[..], CubeArray[..". */
		template< typename trace_t >
		void
		writeCapacities (trace_t & trace, const BindlessTextureManager::Capacities & capacities)
		{
			// The last bracket is left open on purpose: each caller closes it with its own end of
			// sentence, such as "] textures.".
			trace << "1D[" << capacities.texture1D << "], 2D[" << capacities.texture2D << "], 3D[" << capacities.texture3D << "], Cube[" << capacities.cube << "], CubeArray[" << capacities.cubeArray;
		}
	}

	BindlessTextureManager::BindlessTextureManager (Renderer & renderer) noexcept
		: ServiceInterface{ClassId}, m_renderer{renderer}
	{

	}

	BindlessTextureManager::~BindlessTextureManager ()
	{
		// The shutdown has to start here: once the base destructor runs, virtual calls no longer
		// reach this class's overrides and its members are gone.
		if ( this->usable() )
		{
			this->terminate();
		}
	}

	std::pair< uint32_t, const char * >
	BindlessTextureManager::computeBudget (const UpdateAfterBindLimits & limits) noexcept
	{
		// A combined image sampler counts both as a sampler and as a sampled image, so both
		// families of limits apply, along with the total of resources per stage.
		const std::array< std::pair< uint32_t, const char * >, 5 > candidates{{
			{limits.perStageSamplers, "maxPerStageDescriptorUpdateAfterBindSamplers"},
			{limits.setSamplers, "maxDescriptorSetUpdateAfterBindSamplers"},
			{limits.perStageSampledImages, "maxPerStageDescriptorUpdateAfterBindSampledImages"},
			{limits.setSampledImages, "maxDescriptorSetUpdateAfterBindSampledImages"},
			{limits.perStageResources, "maxPerStageUpdateAfterBindResources"}
		}};

		// Starting from the first candidate means a result always carries a name. With limits
		// 1024, 1024, 5000, 5000 and 600, the budget ends as 600, named after the per-stage
		// resources.
		auto budget = candidates[0];

		/* A later limit names the budget only when it is strictly smaller. */
		for ( const auto & candidate : candidates )
		{
			if ( candidate.first < budget.first )
			{
				budget = candidate;
			}
		}

		return budget;
	}

	bool
	BindlessTextureManager::applyBudget (uint32_t budget, const char * limitName, Capacities & capacities)
	{
		// The lowest accepted budget is 59 + 32 = 91. A budget of 90 is refused before anything is
		// assigned, so the caller's capacities keep their values.
		if ( budget < MinimalTableDescriptors + ReservedDescriptors )
		{
			TraceError{TracerTag} << "The device descriptor budget (" << budget << " descriptors, set by '" << limitName << "') cannot host the minimal bindless descriptor table (" << MinimalTableDescriptors << " minimum, plus " << ReservedDescriptors << " reserved for other sets) !";

			return false;
		}

		if ( budget < 280 )
		{
			// The 77 is the 32 reserved descriptors plus the 45 of the other arrays (4 + 4 + 23 +
			// 14). A budget of 100 gives 23 2D slots and a table of 68, which is 100 - 32. The
			// subtraction cannot wrap, since the budget is at least 91 here. The first dynamic
			// slot drops to 6 because the default of 16 would lie past the 14 cube-array slots; 6
			// still stays above the fixed 2D slots 3 to 5.
			capacities = {4, budget - 77, 4, 23, 14, 6};

			TraceWarning trace{TracerTag};
			trace << "The device descriptor budget (" << budget << " descriptors, set by '" << limitName << "') cannot host the reduced bindless table. Minimal profile: ";
			writeCapacities(trace, capacities);
			trace << "], first dynamic slot lowered from " << DefaultFirstDynamicSlot << " to " << capacities.firstDynamicSlot << ". This is a virtualised or non-conformant device: the engine runs, but a scene of any size will fail to register textures.";

			return true;
		}

		if ( budget < FullTableDescriptors + ReservedDescriptors )
		{
			// The 256 is the 32 reserved descriptors plus the 224 of the other arrays (32 + 32 +
			// 128 + 32). A budget of 1000 gives 744 2D slots and a table of 968. From 4352 upwards
			// the 2D array stays at 4096. The smallest budget reaching this line, 280, still gives
			// 24 2D slots, above the default first dynamic slot, which is passed through
			// unchanged.
			capacities = {32, std::min(budget - 256, 4096U), 32, 128, 32, capacities.firstDynamicSlot};

			TraceWarning trace{TracerTag};
			trace << "The device descriptor budget (" << budget << " descriptors, set by '" << limitName << "') cannot host the desired bindless table (" << FullTableDescriptors << " descriptors). Reduced to ";
			writeCapacities(trace, capacities);
			trace << "]. A scene needing more textures of one type will fail to register them.";

			return true;
		}

		// Reached from a budget of 4960, which holds the 4928 descriptors of this table and the 32
		// reserved ones.
		capacities = {256, 4096, 256, 256, 64, capacities.firstDynamicSlot};

		return true;
	}

	bool
	BindlessTextureManager::computeCapacities ()
	{
		const auto & physicalDevice = *m_device->physicalDevice();
		const auto & properties = physicalDevice.vulkan12Properties();
		const UpdateAfterBindLimits limits{
			properties.maxPerStageDescriptorUpdateAfterBindSamplers,
			properties.maxDescriptorSetUpdateAfterBindSamplers,
			properties.maxPerStageDescriptorUpdateAfterBindSampledImages,
			properties.maxDescriptorSetUpdateAfterBindSampledImages,
			properties.maxPerStageUpdateAfterBindResources
		};
		const auto [budget, limitName] = computeBudget(limits);

		TraceInfo{TracerTag} << "Device update-after-bind budget: " << budget << " descriptors, set by '" << limitName << "'. Limits: perStageSamplers[" << limits.perStageSamplers << "], setSamplers[" << limits.setSamplers << "], perStageSampledImages[" << limits.perStageSampledImages << "], setSampledImages[" << limits.setSampledImages << "], perStageResources[" << limits.perStageResources << "].";

		if ( !applyBudget(budget, limitName, m_capacities) )
		{
			return false;
		}

		// Fitting every counted limit does not prove that the device accepts the layout, so it is
		// asked before anything is created.
		if ( this->isLayoutSupported() )
		{
			return true;
		}

		// Vulkan guarantees support for layouts within this per-set limit on descriptors, which
		// makes it the bound for the second attempt.
		const auto maxPerSetDescriptors = physicalDevice.vulkan11Properties().maxPerSetDescriptors;

		// The reduced and full sizes keep whatever first dynamic slot they receive, so the default
		// is put back before sizing again.
		m_capacities.firstDynamicSlot = DefaultFirstDynamicSlot;

		// Taking the smaller of the two values keeps the second table within the update-after-bind
		// budget as well as within the per-set limit.
		if ( !applyBudget(std::min(maxPerSetDescriptors, budget), "maxPerSetDescriptors", m_capacities) )
		{
			return false;
		}

		if ( this->isLayoutSupported() )
		{
			return true;
		}

		TraceError{TracerTag} << "The device refuses the bindless layout even within maxPerSetDescriptors (" << maxPerSetDescriptors << ") !";

		return false;
	}

	bool
	BindlessTextureManager::isLayoutSupported () const
	{
		// The bindings come from the same helper that feeds the real layout, so what is tested
		// here is what createDescriptorSetLayout() declares later.
		const auto bindings = tableBindings(m_capacities);
		const std::array< VkDescriptorBindingFlags, 5 > flags{BindingFlags, BindingFlags, BindingFlags, BindingFlags, BindingFlags};

		VkDescriptorSetLayoutBindingFlagsCreateInfo flagsInfo{};
		flagsInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO;
		// Vulkan pairs flags and bindings by position, so this count must equal the binding count
		// of the layout below.
		flagsInfo.bindingCount = static_cast< uint32_t >(flags.size());
		flagsInfo.pBindingFlags = flags.data();

		VkDescriptorSetLayoutCreateInfo createInfo{};
		createInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
		createInfo.pNext = &flagsInfo;
		// Required as soon as one binding has the update-after-bind flag; the real layout and the
		// pool carry their matching flags too.
		createInfo.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT;
		createInfo.bindingCount = static_cast< uint32_t >(bindings.size());
		createInfo.pBindings = bindings.data();

		VkDescriptorSetLayoutSupport support{};
		support.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_SUPPORT;

		// This is only a query: no layout object is created, and the structures on the stack need
		// to live no longer than the call.
		vkGetDescriptorSetLayoutSupport(m_device->handle(), &createInfo, &support);

		return support.supported == VK_TRUE;
	}

	bool
	BindlessTextureManager::createDescriptorSetLayout ()
	{
		auto layout = m_renderer.layoutManager().prepareNewDescriptorSetLayout(LayoutName, VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT);

		if ( layout == nullptr )
		{
			TraceError{TracerTag} << "Failed to prepare bindless descriptor set layout !";

			return false;
		}

		// Indexed by binding number like the bindings themselves, so the message names the array
		// whose declaration failed.
		constexpr std::array< const char *, 5 > Failures{
			"Failed to declare 1D texture binding !",
			"Failed to declare 2D texture binding !",
			"Failed to declare 3D texture binding !",
			"Failed to declare cubemap texture binding !",
			"Failed to declare cube array texture binding !"
		};

		const auto bindings = tableBindings(m_capacities);

		for ( size_t index = 0; index < bindings.size(); ++index )
		{
			if ( !layout->declare(bindings[index], BindingFlags) )
			{
				TraceError{TracerTag} << Failures[index];

				return false;
			}
		}

		if ( !m_renderer.layoutManager().createDescriptorSetLayout(layout) )
		{
			TraceError{TracerTag} << "Failed to create bindless descriptor set layout on hardware !";

			return false;
		}

		// The member is set only once the layout exists on the device, so a failure above leaves
		// it as it was.
		m_descriptorSetLayout = std::move(layout);

		return true;
	}

	bool
	BindlessTextureManager::createDescriptorPool ()
	{
		// One pool serves one set, sized to the exact sum of the five capacities: a change to the
		// capacities after this point would no longer match it. The update-after-bind flag is
		// mandatory for a pool whose set uses a layout created with the corresponding flag.
		auto pool = std::make_shared< Vulkan::DescriptorPool >(m_device, std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, m_capacities.total()}}, 1,
			VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT | VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT);

		if ( !pool->createOnHardware() )
		{
			TraceError{TracerTag} << "Failed to create the bindless descriptor pool on hardware !";

			return false;
		}

		m_descriptorPool = std::move(pool);

		return true;
	}

	bool
	BindlessTextureManager::createDescriptorSet ()
	{
		// Needs both the pool and the layout, which is why onInitialize() calls this step last.
		auto set = std::make_unique< Vulkan::DescriptorSet >(m_descriptorPool, m_descriptorSetLayout);

		if ( !set->create() )
		{
			TraceError{TracerTag} << "Failed to create the bindless descriptor set !";

			return false;
		}

		m_descriptorSet = std::move(set);

		return true;
	}

	bool
	BindlessTextureManager::onInitialize ()
	{
		if ( m_device == nullptr )
		{
			TraceError{TracerTag} << "No device set for the bindless textures manager !";

			return false;
		}

		// The update-after-bind and partially-bound flags used throughout depend on these
		// features, so nothing is attempted without them.
		if ( !m_device->bindlessAvailable() )
		{
			TraceError{TracerTag} << "The device does not enable the descriptor-indexing features of the bindless table !";

			return false;
		}

		if ( !this->computeCapacities() )
		{
			TraceError{TracerTag} << "The device cannot host the bindless descriptor table !";

			return false;
		}

		if ( !this->createDescriptorSetLayout() )
		{
			TraceError{TracerTag} << "Failed to create the bindless descriptor set layout !";

			// Releases what the earlier steps created. This also drops the device, so setDevice()
			// must be called again before another attempt, unlike after the three checks above,
			// which keep it.
			this->onTerminate();

			return false;
		}

		if ( !this->createDescriptorPool() )
		{
			TraceError{TracerTag} << "Failed to create the bindless descriptor pool !";

			this->onTerminate();

			return false;
		}

		if ( !this->createDescriptorSet() )
		{
			TraceError{TracerTag} << "Failed to create the bindless descriptor set !";

			this->onTerminate();

			return false;
		}

		TraceSuccess trace{TracerTag};
		trace << "Bindless textures manager initialized successfully with: ";
		writeCapacities(trace, m_capacities);
		trace << "] textures.";

		return true;
	}

	bool
	BindlessTextureManager::onTerminate ()
	{
		const std::lock_guard< std::mutex > guard{m_lock};

		// Dependents go first: the set was allocated from the pool with the layout, and all of
		// them were made on the device. The lock keeps a writer from using the set while it is
		// being released.
		m_descriptorSet.reset();
		m_descriptorPool.reset();
		m_descriptorSetLayout.reset();
		m_device.reset();

		return true;
	}

	bool
	BindlessTextureManager::writeTextureToDescriptorSet (uint32_t binding, uint32_t slot, const Vulkan::TextureInterface & texture) const
	{
		if ( m_descriptorSet == nullptr || !m_descriptorSet->isCreated() )
		{
			TraceError{TracerTag} << "Descriptor set is not created !";

			return false;
		}

		if ( !texture.isCreated() )
		{
			TraceError{TracerTag} << "Texture is not created !";

			return false;
		}

		// A texture may count as created and still yield a null sampler or view, so the handles
		// themselves are checked before the write.
		const auto imageInfo = texture.getDescriptorInfo();

		if ( imageInfo.sampler == VK_NULL_HANDLE || imageInfo.imageView == VK_NULL_HANDLE )
		{
			const auto image = texture.image();

			TraceError{TracerTag} << "Invalid texture descriptor info (binding:" << binding << ", arrayIndex:" << slot << ", texture image: " << (image != nullptr ? reinterpret_cast< uintptr_t >(image->handle()) : 0U) << ") !";

			return false;
		}

		return this->writeRawToDescriptorSet(binding, slot, imageInfo);
	}

	bool
	BindlessTextureManager::writeRawToDescriptorSet (uint32_t binding, uint32_t slot, const VkDescriptorImageInfo & imageInfo) const
	{
		// Repeated from writeTextureToDescriptorSet() because raw and animated writes come here
		// directly.
		if ( m_descriptorSet == nullptr || !m_descriptorSet->isCreated() )
		{
			TraceError{TracerTag} << "Descriptor set is not created !";

			return false;
		}

		if ( imageInfo.sampler == VK_NULL_HANDLE || imageInfo.imageView == VK_NULL_HANDLE )
		{
			TraceError{TracerTag} << "Invalid raw descriptor info (binding:" << binding << ", arrayIndex:" << slot << ") !";

			return false;
		}

		VkWriteDescriptorSet write{};
		write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
		write.dstSet = m_descriptorSet->handle();
		write.dstBinding = binding;
		// In a descriptor array the slot is the array element: slot 7 of binding 1 is the eighth
		// 2D texture.
		write.dstArrayElement = slot;
		write.descriptorCount = 1;
		write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
		write.pImageInfo = &imageInfo;

		// Vulkan reads the structures during the call, so pointing at the caller's image info is
		// enough, even when it is a temporary.
		vkUpdateDescriptorSets(m_device->handle(), 1, &write, 0, nullptr);

		return true;
	}

	bool
	BindlessTextureManager::update (uint32_t binding, uint32_t capacity, const char * label, uint32_t slot, const Vulkan::TextureInterface & texture) const
	{
		// Valid slots run from 0 to capacity - 1: with 4096 2D slots, 4095 passes and 4096 is
		// refused. The private writers do not repeat this check.
		if ( slot >= capacity )
		{
			TraceError{TracerTag} << "Invalid " << label << " texture index: " << slot;

			return false;
		}

		// Taken here since the private writers expect it to be held; locking again inside them
		// would block on the same mutex.
		const std::lock_guard< std::mutex > guard{m_lock};

		return this->writeTextureToDescriptorSet(binding, slot, texture);
	}

	bool
	BindlessTextureManager::updateTexture1D (uint32_t slot, const Vulkan::TextureInterface & texture) const
	{
		return this->update(Texture1DBinding, m_capacities.texture1D, "1D", slot, texture);
	}

	bool
	BindlessTextureManager::updateTexture2D (uint32_t slot, const Vulkan::TextureInterface & texture) const
	{
		return this->update(Texture2DBinding, m_capacities.texture2D, "2D", slot, texture);
	}

	bool
	BindlessTextureManager::updateTexture3D (uint32_t slot, const Vulkan::TextureInterface & texture) const
	{
		return this->update(Texture3DBinding, m_capacities.texture3D, "3D", slot, texture);
	}

	bool
	BindlessTextureManager::updateTextureCube (uint32_t slot, const Vulkan::TextureInterface & texture) const
	{
		return this->update(TextureCubeBinding, m_capacities.cube, "cubemap", slot, texture);
	}

	bool
	BindlessTextureManager::updateTextureCubeArray (uint32_t slot, const Vulkan::TextureInterface & texture) const
	{
		return this->update(TextureCubeArrayBinding, m_capacities.cubeArray, "cube array", slot, texture);
	}

	bool
	BindlessTextureManager::updateTexture2DFromDescriptorInfo (uint32_t slot, const VkDescriptorImageInfo & imageInfo) const
	{
		if ( slot >= m_capacities.texture2D )
		{
			TraceError{TracerTag} << "Invalid 2D texture index for raw descriptor: " << slot;

			return false;
		}

		// The same sequence as update(), slot check then lock, but leading straight to the raw
		// write because there is no texture object to question.
		const std::lock_guard< std::mutex > guard{m_lock};

		return this->writeRawToDescriptorSet(Texture2DBinding, slot, imageInfo);
	}

	void
	BindlessTextureManager::setFallbackTextures (std::shared_ptr< Vulkan::TextureInterface > defaultCubemap, std::shared_ptr< Vulkan::TextureInterface > placeholder2D)
	{
		// Only the pointers change here. Slots already written keep their descriptors until the
		// next sync or clear uses the new fallbacks.
		const std::lock_guard< std::mutex > guard{m_lock};

		m_defaultCubemap = std::move(defaultCubemap);
		m_placeholder2D = std::move(placeholder2D);
	}

	void
	BindlessTextureManager::writeIBLGroup (uint32_t frameIndex, const std::array< std::shared_ptr< Vulkan::TextureInterface >, 3 > & cubemaps) const
	{
		// Each frame owns three consecutive cube slots: frame 2 writes 6, 7 and 8. The caller has
		// checked that the frame index is below 5, so the highest slot is 14.
		const auto base = 3 * frameIndex;
		const bool hasDefault = m_defaultCubemap != nullptr && m_defaultCubemap->isCreated();

		for ( uint32_t offset = 0; offset < cubemaps.size(); ++offset )
		{
			const auto & cubemap = cubemaps[offset];

			if ( cubemap != nullptr && cubemap->isCreated() )
			{
				this->writeTextureToDescriptorSet(TextureCubeBinding, base + offset, *cubemap);
			}
			else if ( hasDefault )
			{
				// With neither a created cubemap nor a default one, the loop writes nothing and
				// the slot keeps its former descriptor.
				this->writeTextureToDescriptorSet(TextureCubeBinding, base + offset, *m_defaultCubemap);
			}
		}
	}

	std::optional< std::shared_ptr< Vulkan::ImageView > >
	BindlessTextureManager::animatedFrameView (const Vulkan::TextureInterface & texture, uint32_t sceneTimeMilliseconds)
	{
		const auto * animated = dynamic_cast< const TextureResource::AnimatedTexture2D * >(&texture);

		// The order matters: the frame count is read only once the cast has succeeded.
		if ( animated == nullptr || animated->frameCount() < 2 )
		{
			return std::nullopt;
		}

		const auto frameIndex = animated->frameIndexAt(sceneTimeMilliseconds);
		const auto & views = animated->frameImageViews();

		// Returns an engaged optional holding a null pointer, which differs from the empty
		// optional above: the texture is animated but has no view for this frame. With three
		// views, a frame index of 3 ends here.
		if ( frameIndex >= views.size() )
		{
			return std::shared_ptr< Vulkan::ImageView >{};
		}

		return views[frameIndex];
	}

	bool
	BindlessTextureManager::writeAnimatedTexture2D (uint32_t slot, const Vulkan::TextureInterface & texture, uint32_t sceneTimeMilliseconds) const
	{
		const auto view = animatedFrameView(texture, sceneTimeMilliseconds);

		if ( !view.has_value() )
		{
			return false;
		}

		// The sampler belongs to the texture as a whole, so changing frame changes only the image
		// view.
		const auto sampler = texture.sampler();

		if ( *view != nullptr && sampler != nullptr )
		{
			static_cast< void >(this->writeRawToDescriptorSet(Texture2DBinding, slot, VkDescriptorImageInfo{sampler->handle(), (*view)->handle(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}));
		}

		// True means that the slot has been dealt with as an animation, even if nothing was
		// written. Returning false for a missing view would make syncTextureSet() bind the texture
		// as a still image instead of keeping the previous frame.
		return true;
	}

	void
	BindlessTextureManager::syncTextureSet (uint32_t frameIndex, const Scenes::BindlessTextureSet & textureSet, uint32_t sceneTimeMilliseconds)
	{
		// Five groups of three fill exactly the 15 IBL cube slots; frame index 5 would start at
		// slot 15, outside that range.
		if ( frameIndex >= MaxIBLGroups )
		{
			TraceError{TracerTag} << "syncTextureSet(): the frame index " << frameIndex << " has no IBL group (" << MaxIBLGroups << " frames at most) !";

			return;
		}

		// An early way out that avoids taking a snapshot for nothing; each write checks the set
		// again under the lock.
		if ( m_descriptorSet == nullptr || !m_descriptorSet->isCreated() )
		{
			return;
		}

		/* The registry's lock is released before the manager's is taken: the two are never held together. */
		const auto snapshot = textureSet.snapshot();

		const std::lock_guard< std::mutex > guard{m_lock};

		// The order of the three cubemaps fixes their slots within the group, so shaders depend on
		// environment, irradiance, prefiltered staying in this order.
		this->writeIBLGroup(frameIndex, {snapshot.environmentCubemap, snapshot.irradianceCubemap, snapshot.prefilteredCubemap});

		// Runs with the lock already held. Write results are not collected, so one refused texture
		// does not stop the others.
		const auto writeCreated = [this] (const std::vector< Scenes::BindlessTextureSet::Entry > & entries, uint32_t binding) {
			for ( const auto & entry : entries )
			{
				if ( entry.texture != nullptr && entry.texture->isCreated() )
				{
					this->writeTextureToDescriptorSet(binding, entry.index, *entry.texture);
				}
			}
		};

		for ( const auto & entry : snapshot.textures2D )
		{
			// The short circuit gives three outcomes: a texture that is absent or not created is
			// skipped, an animated one is handled by the call, and the still-image write below
			// happens only when that call returns false.
			if ( entry.texture != nullptr && entry.texture->isCreated() && !this->writeAnimatedTexture2D(entry.index, *entry.texture, sceneTimeMilliseconds) )
			{
				this->writeTextureToDescriptorSet(Texture2DBinding, entry.index, *entry.texture);
			}
		}

		// These three kinds have no per-frame views to choose from, so they share the plain path.
		// 1D slots are not part of the sync and are filled through updateTexture1D().
		writeCreated(snapshot.texturesCube, TextureCubeBinding);
		writeCreated(snapshot.texturesCubeArray, TextureCubeArrayBinding);
		writeCreated(snapshot.textures3D, Texture3DBinding);
	}

	void
	BindlessTextureManager::clearTextureSet (const Scenes::BindlessTextureSet & textureSet)
	{
		if ( m_descriptorSet == nullptr || !m_descriptorSet->isCreated() )
		{
			return;
		}

		// Taken before the manager's lock, in the same order as in syncTextureSet().
		const auto snapshot = textureSet.snapshot();

		if ( snapshot.textures2D.empty() && snapshot.texturesCube.empty() )
		{
			return;
		}

		const std::lock_guard< std::mutex > guard{m_lock};

		if ( m_placeholder2D != nullptr && m_placeholder2D->isCreated() )
		{
			// Only the slot numbers of the entries matter here, so their textures are not checked.
			// Descriptors keep no texture alive, and a slot left alone would still refer to the
			// old scene's view after its destruction.
			for ( const auto & entry : snapshot.textures2D )
			{
				this->writeTextureToDescriptorSet(Texture2DBinding, entry.index, *m_placeholder2D);
			}
		}

		if ( m_defaultCubemap != nullptr && m_defaultCubemap->isCreated() )
		{
			for ( const auto & entry : snapshot.texturesCube )
			{
				this->writeTextureToDescriptorSet(TextureCubeBinding, entry.index, *m_defaultCubemap);
			}

			// Covers the groups of all five possible frames, not just the current one, since each
			// sync writes a single group.
			for ( uint32_t slot = 0; slot < IBLCubemapSlotCount; ++slot )
			{
				this->writeTextureToDescriptorSet(TextureCubeBinding, slot, *m_defaultCubemap);
			}
		}
	}
}
