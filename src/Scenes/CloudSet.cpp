/*
 * Holds the scene's cloud volumes and keeps one shadow map recorded for them. recordShadowMap()
 * drives the shadow side: it gathers the clouds, has createShadowMap() make and register the map
 * when a first cloud turns up, derives the coverage again when their number changes, then records
 * through the light's matrix. The volume list changes under m_mutex, with m_volumeCount as its
 * mirror for readers without the lock, and the map's index, coverage and resolution are published
 * through atomics. The bindless set that received the map must outlive this object, whose
 * destructor goes back to it.
 */
#include "CloudSet.hpp"

#include <algorithm>
#include <cmath>

#include "BindlessTextureSet.hpp"
#include "Component/CloudVolume.hpp"
#include "Component/DirectionalLight.hpp"
#include "Graphics/CloudShadowMap.hpp"
#include "Graphics/Effects/Atmosphere/VolumetricClouds.hpp"
#include "Graphics/Renderer.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes
{
	CloudSet::CloudSet () noexcept = default;

	CloudSet::~CloudSet ()
	{
		// No map means no bindless index was taken, even if an index was published for testing.
		if ( m_shadowMap == nullptr )
		{
			return;
		}

		if ( m_shadowTextureSet != nullptr )
		{
			// The index is looked up by the target's address, so it is freed while the map still
			// holds that target.
			m_shadowTextureSet->unregisterTexture2D(m_shadowMap->target().get());
		}

		m_shadowMap->destroy();
	}

	CloudSet::ShadowSettings
	CloudSet::readShadowSettings (Settings & settings) noexcept
	{
		ShadowSettings shadow;
		shadow.enabled = settings.getOrSetDefault< bool >(ShadowsEnabledKey, DefaultShadowsEnabled);
		// A stored 32 becomes 64 and 8192 becomes 4096.
		shadow.resolution = std::clamp(settings.getOrSetDefault< uint32_t >(ShadowResolutionKey, DefaultShadowResolution), MinimumShadowResolution, MaximumShadowResolution);

		const auto coverage = settings.getOrSetDefault< float >(ShadowCoverageKey, DefaultShadowCoverage);
		// NaN is handled apart because it compares false with everything. A stored 4 becomes 16,
		// and 2000 stays 2000.
		shadow.minimumCoverage = std::isnan(coverage) ? MinimumShadowCoverage : std::max(MinimumShadowCoverage, coverage);

		return shadow;
	}

	float
	CloudSet::shadowCoverage (float minimumCoverage, std::span< const Base::Math::Vector< 3, float > > halfExtents) noexcept
	{
		// Also keeps the mean below from dividing by zero.
		if ( halfExtents.empty() )
		{
			return minimumCoverage;
		}

		float widths = 0.0F;

		for ( const auto & half : halfExtents )
		{
			widths += 2.0F * std::max(half[0], half[2]);
		}

		// Half extents (100, 30, 60) and (50, 20, 80) give widths 200 and 160, a mean of 180 and a
		// coverage of 1440. With a minimum of 2000 the result would be 2000.
		return std::max(minimumCoverage, CoveragePerCloudWidth * widths / static_cast< float >(halfExtents.size()));
	}

	void
	CloudSet::add (Scene & scene, const std::shared_ptr< Component::CloudVolume > & volume) noexcept
	{
		if ( volume == nullptr )
		{
			return;
		}

		// Runs before the volume enters the list, so the rendering thread cannot meet it there
		// before this call has returned. It also runs for a volume already held.
		static_cast< void >(volume->createOnHardware(scene));

		const std::lock_guard< std::mutex > lock{m_mutex};

		if ( std::ranges::find(m_volumes, volume) == m_volumes.end() )
		{
			m_volumes.push_back(volume);
			// Stored under the lock, so that the count follows the list in the same order as the
			// changes.
			m_volumeCount.store(m_volumes.size());
		}
	}

	void
	CloudSet::remove (Scene & scene, const std::shared_ptr< Component::CloudVolume > & volume) noexcept
	{
		if ( volume == nullptr )
		{
			return;
		}

		{
			// The scope releases the lock before the hardware destruction, and by then a walk of
			// the list no longer finds the volume.
			const std::lock_guard< std::mutex > lock{m_mutex};

			std::erase(m_volumes, volume);
			m_volumeCount.store(m_volumes.size());
		}

		volume->destroyFromHardware(scene);
	}

	void
	CloudSet::clear (Scene & scene) noexcept
	{
		std::vector< std::shared_ptr< Component::CloudVolume > > taken;

		{
			const std::lock_guard< std::mutex > lock{m_mutex};

			// The swap empties the list in one step, and the local vector keeps the volumes alive
			// until their destruction below.
			taken.swap(m_volumes);
			m_volumeCount.store(0);
		}

		for ( const auto & volume : taken )
		{
			volume->destroyFromHardware(scene);
		}
	}

	bool
	CloudSet::holdsShape (const Graphics::CloudShapeResource * shape) const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		return std::ranges::any_of(m_volumes, [shape] (const auto & volume) { return volume->shape().get() == shape; });
	}

	float
	CloudSet::shadowDepthRange (const Base::Math::Matrix< 4, float > & worldToMap, std::span< const Graphics::CloudBlock > clouds) noexcept
	{
		/* The depth row of the column-major matrix. */
		const std::array< float, 4 > row{worldToMap[2], worldToMap[6], worldToMap[10], worldToMap[14]};
		// Uses three components because the fourth one of these vectors holds another value
		// (extinction or half extent). The translation row[3] is added for the centre alone, since
		// axes are directions.
		const auto along = [&row] (const std::array< float, 4 > & vector) { return row[0] * vector[0] + row[1] * vector[1] + row[2] * vector[2]; };

		float range = 0.0F;

		for ( const auto & cloud : clouds )
		{
			const float centre = std::abs(along(cloud.centerAndExtinction) + row[3]);
			// Projects the oriented box on the depth axis. With row (0, -1, 0, 100), a centre at
			// height 300 and an upright Y half extent of 50, the centre gives 200 and the extent
			// 50, so the range is 250.
			const float extent = std::abs(along(cloud.axisX)) * cloud.axisX[3] + std::abs(along(cloud.axisY)) * cloud.axisY[3] + std::abs(along(cloud.axisZ)) * cloud.axisZ[3];

			range = std::max(range, centre + extent);
		}

		return range;
	}

	float
	CloudSet::coverageOf (std::span< const Graphics::CloudBlock > clouds) const noexcept
	{
		std::vector< Base::Math::Vector< 3, float > > halfExtents;
		halfExtents.reserve(clouds.size());

		for ( const auto & cloud : clouds )
		{
			// The fourth component of an axis is the half extent along it. These are the cloud's
			// own axes, so its orientation does not change the coverage.
			halfExtents.emplace_back(cloud.axisX[3], cloud.axisY[3], cloud.axisZ[3]);
		}

		return shadowCoverage(m_minimumCoverage, halfExtents);
	}

	bool
	CloudSet::createShadowMap (Graphics::Renderer & renderer, BindlessTextureSet & textureSet, std::span< const Graphics::CloudBlock > clouds) noexcept
	{
		// Raised before the early returns, so a refusal by the settings, a failed creation and a
		// full array all count as the attempt.
		m_shadowMapTried = true;

		const auto shadow = readShadowSettings(renderer.primaryServices().settings());

		if ( !shadow.enabled )
		{
			TraceInfo{TracerTag} << "'" << ShadowsEnabledKey << "' is false: the clouds cast no shadow.";

			return false;
		}

		m_minimumCoverage = shadow.minimumCoverage;
		// Remembered so that recordShadowMap() leaves this coverage alone until the number of
		// clouds changes.
		m_lastCloudCount = clouds.size();

		const auto coverage = this->coverageOf(clouds);

		auto map = std::make_unique< Graphics::CloudShadowMap >(renderer);
		map->setResolution(shadow.resolution);
		map->setCoverage(coverage);

		if ( !map->create(shadow.resolution, shadow.resolution) )
		{
			TraceError{TracerTag} << "Unable to create the clouds' shadow map: the clouds cast no shadow.";
			map->destroy();

			return false;
		}

		const auto index = textureSet.registerTexture2D(map->target());

		if ( index == BindlessTextureSet::NoIndex )
		{
			TraceError{TracerTag} << "The bindless 2D array is full: the clouds cast no shadow.";
			map->destroy();

			return false;
		}

		// Ownership is taken after the registration has succeeded: a non-null m_shadowMap
		// therefore implies a registered target and a valid m_shadowTextureSet, on which the
		// destructor relies.
		m_shadowMap = std::move(map);
		m_shadowTextureSet = &textureSet;
		this->publishShadowMap(static_cast< int32_t >(index), coverage, shadow.resolution);

		return true;
	}

	void
	CloudSet::publishShadowMap (int32_t index, float coverage, uint32_t resolution) noexcept
	{
		/* The index last: a reader that sees it finds the coverage and the resolution of the map. */
		m_coverage.store(coverage);
		m_resolution.store(resolution);
		m_shadowIndex.store(index);
	}

	void
	CloudSet::recordShadowMap (const Vulkan::CommandBuffer & commandBuffer, Graphics::Renderer & renderer, BindlessTextureSet & textureSet, const Component::DirectionalLight & light, uint32_t slot) noexcept
	{
		if ( m_volumeCount.load() == 0 )
		{
			return;
		}

		/* Under the mutex, which the gathering takes itself. */
		std::array< Graphics::CloudBlock, Graphics::MaxCloudBlocks > blocks{};
		const auto gathered = Graphics::Effects::Atmosphere::VolumetricClouds::gatherClouds(*this, slot, 0.0F, blocks);
		const std::span< const Graphics::CloudBlock > clouds{blocks.data(), gathered.drawn};

		/* One attempt for the life of the set: a refusal or a failure is not repeated every frame. */
		if ( !m_shadowMapTried && !clouds.empty() && !this->createShadowMap(renderer, textureSet, clouds) )
		{
			return;
		}

		if ( m_shadowMap == nullptr )
		{
			return;
		}

		// Coverage follows the number of clouds, not their sizes from frame to frame. A frame that
		// gathers none keeps the last coverage instead of falling back to the minimum.
		if ( !clouds.empty() && clouds.size() != m_lastCloudCount )
		{
			m_lastCloudCount = clouds.size();

			const auto coverage = this->coverageOf(clouds);

			if ( coverage != m_coverage.load() )
			{
				m_shadowMap->setCoverage(coverage);
				m_coverage.store(coverage);

				TraceInfo{TracerTag} << "The clouds' shadow map now covers " << coverage << " m for " << clouds.size() << " clouds (" <<
					coverage / static_cast< float >(m_resolution.load()) << " m per texel).";
			}
		}

		// The sign is tested first because -1 converted to unsigned is 4294967295 and could equal
		// a light's index. Until the light carries the published index, its matrix is not meant
		// for this map.
		if ( m_shadowIndex.load() < 0 || light.cloudShadowIndex(slot) != static_cast< uint32_t >(m_shadowIndex.load()) )
		{
			return;
		}

		const Base::Math::Matrix< 4, float > worldToMap{light.cloudShadowMatrix(slot)};

		// The depth range comes from the same matrix as the recording, so both describe one
		// projection. With no cloud gathered, the map is still recorded, with a count and a range
		// of 0.
		static_cast< void >(m_shadowMap->record(commandBuffer, blocks, gathered.drawn, worldToMap, shadowDepthRange(worldToMap, clouds)));
	}
}
