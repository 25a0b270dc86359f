#include "CloudSet.hpp"

#include <algorithm>
#include <cmath>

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
