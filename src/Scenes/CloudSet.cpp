#include "CloudSet.hpp"

#include <algorithm>
#include <cmath>

#include "Component/CloudVolume.hpp"
#include "Settings.hpp"

namespace Ovl::Scenes
{
	CloudSet::ShadowSettings
	CloudSet::readShadowSettings (Settings & settings) noexcept
	{
		ShadowSettings shadow;
		shadow.enabled = settings.getOrSetDefault< bool >(ShadowsEnabledKey, DefaultShadowsEnabled);
		shadow.resolution = std::clamp(settings.getOrSetDefault< uint32_t >(ShadowResolutionKey, DefaultShadowResolution), MinimumShadowResolution, MaximumShadowResolution);

		const auto coverage = settings.getOrSetDefault< float >(ShadowCoverageKey, DefaultShadowCoverage);
		shadow.minimumCoverage = std::isnan(coverage) ? MinimumShadowCoverage : std::max(MinimumShadowCoverage, coverage);

		return shadow;
	}

	float
	CloudSet::shadowCoverage (float minimumCoverage, std::span< const Base::Math::Vector< 3, float > > halfExtents) noexcept
	{
		if ( halfExtents.empty() )
		{
			return minimumCoverage;
		}

		float widths = 0.0F;

		for ( const auto & half : halfExtents )
		{
			widths += 2.0F * std::max(half[0], half[2]);
		}

		return std::max(minimumCoverage, CoveragePerCloudWidth * widths / static_cast< float >(halfExtents.size()));
	}

	void
	CloudSet::add (Scene & scene, const std::shared_ptr< Component::CloudVolume > & volume) noexcept
	{
		if ( volume == nullptr )
		{
			return;
		}

		static_cast< void >(volume->createOnHardware(scene));

		const std::lock_guard< std::mutex > lock{m_mutex};

		if ( std::ranges::find(m_volumes, volume) == m_volumes.end() )
		{
			m_volumes.push_back(volume);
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

	void
	CloudSet::recordShadowMap (const Vulkan::CommandBuffer & /*commandBuffer*/, Graphics::Renderer & /*renderer*/, BindlessTextureSet & /*textureSet*/, const Component::DirectionalLight & /*light*/, uint32_t /*slot*/) noexcept
	{
		/* No volume, no cloud block to integrate: the map is made at the first frame with clouds, which the volume
		 * components bring with their gathering. */
		if ( m_volumeCount.load() == 0 )
		{
			return;
		}
	}
}
