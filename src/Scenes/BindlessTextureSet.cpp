/*
 * Hands out stable slot indices for textures in four independent buckets (2D, cube, cube array and
 * 3D) and keeps three environment cubemaps beside them. Public register and unregister calls go
 * through one locked helper pair into the bucket of their kind, where the index is found, reused
 * or created. Limits and first indices must be set before textures are registered. One mutex
 * guards the buckets and the cubemaps, and readers take a copied snapshot instead of holding it.
 */
#include "BindlessTextureSet.hpp"

#include <algorithm>

namespace Ovl::Scenes
{
	// Takes no lock itself; registerIn() holds the mutex around it. With next at 16 and capacity
	// at 18, textures A and B get 16 and 17 and C gets NoIndex; once A is removed, C gets 16.
	uint32_t
	BindlessTextureSet::Bucket::add (const std::shared_ptr< Vulkan::TextureInterface > & texture)
	{
		if ( texture == nullptr )
		{
			return NoIndex;
		}

		if ( const auto found = indices.find(texture.get()); found != indices.end() )
		{
			// Registrations are not counted: adding a texture twice yields the same index, and a
			// single removal releases it.
			return found->second;
		}

		uint32_t index = NoIndex;

		if ( !freeIndices.empty() )
		{
			// Released indices are used before the counter grows, the one released longest ago
			// first.
			index = freeIndices.front();
			freeIndices.pop_front();
		}
		else if ( next < capacity )
		{
			// Capacity is an exclusive upper bound on the index, not a number of textures, so
			// slots below the first index reduce what fits.
			index = next++;
		}
		else
		{
			// A full bucket records nothing, and the caller gets the same value as for a null
			// texture.
			return NoIndex;
		}

		entries.push_back({texture, index});
		indices.emplace(texture.get(), index);

		return index;
	}

	void
	BindlessTextureSet::Bucket::remove (const Vulkan::TextureInterface * texture)
	{
		const auto found = indices.find(texture);

		if ( found == indices.end() )
		{
			return;
		}

		// Copied before the erase, which invalidates the iterator.
		const auto index = found->second;
		indices.erase(found);
		freeIndices.push_back(index);

		// Entries are matched by their stored index, not by position, so erasing one leaves the
		// indices of the others unchanged.
		if ( const auto entry = std::ranges::find(entries, index, &Entry::index); entry != entries.end() )
		{
			entries.erase(entry);
		}
	}

	void
	BindlessTextureSet::Bucket::reset (uint32_t first)
	{
		entries.clear();
		indices.clear();
		freeIndices.clear();
		next = first;
	}

	BindlessTextureSet::Capacities
	BindlessTextureSet::capacitiesOf (const Graphics::BindlessTextureManager::Capacities & table) noexcept
	{
		using Graphics::BindlessTextureManager;

		// Cubes start at the larger of the two bounds, which keeps them clear of the IBL cubemap
		// slots: a first dynamic slot of 4 with 6 IBL slots would give 4 for 2D and 6 for cubes.
		return {table.texture2D, table.cube, table.cubeArray, table.texture3D, table.firstDynamicSlot, std::max(table.firstDynamicSlot, BindlessTextureManager::IBLCubemapSlotCount)};
	}

	// Call this while the buckets are empty: it moves the counters but keeps existing entries, so
	// a live index could otherwise be handed out again.
	void
	BindlessTextureSet::setCapacities (const Capacities & capacities)
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		m_bucket2D.capacity = capacities.texture2D;
		m_bucketCube.capacity = capacities.textureCube;
		m_bucketCubeArray.capacity = capacities.textureCubeArray;
		m_bucket3D.capacity = capacities.texture3D;
		m_first2D = capacities.first2D;
		m_firstCube = capacities.firstCube;
		/* The cube-array indices start where the 2D ones do; the 3D counter is left as it is. */
		m_bucket2D.next = capacities.first2D;
		m_bucketCube.next = capacities.firstCube;
		m_bucketCubeArray.next = capacities.first2D;
	}

	uint32_t
	BindlessTextureSet::registerIn (Bucket & bucket, const std::shared_ptr< Vulkan::TextureInterface > & texture)
	{
		// The mutex is not recursive, so code already holding it must call the bucket directly,
		// not this helper or a public method.
		const std::lock_guard< std::mutex > lock{m_mutex};

		return bucket.add(texture);
	}

	void
	BindlessTextureSet::unregisterFrom (Bucket & bucket, const Vulkan::TextureInterface * texture)
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		bucket.remove(texture);
	}

	uint32_t
	BindlessTextureSet::registerTexture2D (const std::shared_ptr< Vulkan::TextureInterface > & texture)
	{
		return this->registerIn(m_bucket2D, texture);
	}

	uint32_t
	BindlessTextureSet::registerTextureCube (const std::shared_ptr< Vulkan::TextureInterface > & texture)
	{
		return this->registerIn(m_bucketCube, texture);
	}

	uint32_t
	BindlessTextureSet::registerTextureCubeArray (const std::shared_ptr< Vulkan::TextureInterface > & texture)
	{
		return this->registerIn(m_bucketCubeArray, texture);
	}

	uint32_t
	BindlessTextureSet::registerTexture3D (const std::shared_ptr< Vulkan::TextureInterface > & texture)
	{
		return this->registerIn(m_bucket3D, texture);
	}

	void
	BindlessTextureSet::unregisterTexture2D (const Vulkan::TextureInterface * texture)
	{
		this->unregisterFrom(m_bucket2D, texture);
	}

	void
	BindlessTextureSet::unregisterTextureCube (const Vulkan::TextureInterface * texture)
	{
		this->unregisterFrom(m_bucketCube, texture);
	}

	void
	BindlessTextureSet::unregisterTextureCubeArray (const Vulkan::TextureInterface * texture)
	{
		this->unregisterFrom(m_bucketCubeArray, texture);
	}

	void
	BindlessTextureSet::unregisterTexture3D (const Vulkan::TextureInterface * texture)
	{
		this->unregisterFrom(m_bucket3D, texture);
	}

	void
	BindlessTextureSet::setEnvironmentCubemap (std::shared_ptr< Vulkan::TextureInterface > cubemap)
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		m_environmentCubemap = std::move(cubemap);
	}

	void
	BindlessTextureSet::setIrradianceCubemap (std::shared_ptr< Vulkan::TextureInterface > cubemap)
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		m_irradianceCubemap = std::move(cubemap);
	}

	void
	BindlessTextureSet::setPrefilteredCubemap (std::shared_ptr< Vulkan::TextureInterface > cubemap)
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		m_prefilteredCubemap = std::move(cubemap);
	}

	std::shared_ptr< Vulkan::TextureInterface >
	BindlessTextureSet::environmentCubemap () const
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		return m_environmentCubemap;
	}

	// Works as a compare-and-set under one lock, with the placeholder being what the caller read
	// earlier through environmentCubemap(). Repeating the call with the same environment also
	// succeeds and refreshes the derived cubemaps.
	bool
	BindlessTextureSet::adoptSkyEnvironment (const std::shared_ptr< Vulkan::TextureInterface > & placeholder, const std::shared_ptr< Vulkan::TextureInterface > & environment, const std::shared_ptr< Vulkan::TextureInterface > & irradiance, const std::shared_ptr< Vulkan::TextureInterface > & prefiltered)
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		/* Someone replaced the environment since the caller read it: theirs stays. */
		if ( m_environmentCubemap != placeholder && m_environmentCubemap != environment )
		{
			// Nothing has been written yet, so a refusal leaves all three cubemaps as they were.
			return false;
		}

		m_environmentCubemap = environment;
		m_prefilteredCubemap = prefiltered;

		/* The scene withdraws the irradiance when its ambient does not come from the background. */
		if ( m_irradianceCubemap != nullptr )
		{
			m_irradianceCubemap = irradiance;
		}

		return true;
	}

	BindlessTextureSet::Snapshot
	BindlessTextureSet::snapshot () const
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		// Copied under a single lock, so the lists and cubemaps belong to the same moment and
		// later changes do not alter the lists.
		return {m_bucket2D.entries, m_bucketCube.entries, m_bucketCubeArray.entries, m_bucket3D.entries, m_environmentCubemap, m_irradianceCubemap, m_prefilteredCubemap};
	}

	void
	BindlessTextureSet::clear ()
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		// Counters return to the first indices remembered by setCapacities() and capacities stay,
		// so registration can resume at once; indices obtained earlier no longer identify their
		// textures.
		m_bucket2D.reset(m_first2D);
		m_bucketCube.reset(m_firstCube);
		m_bucketCubeArray.reset(m_first2D);
		m_bucket3D.reset(0);
		m_environmentCubemap.reset();
	}
}
