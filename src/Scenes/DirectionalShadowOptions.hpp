#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Ovl::Scenes::Component
{
	class DirectionalLight;
}

namespace Ovl::Scenes
{
	/**
	 * @brief How a directional light gets its shadows: none (resolution 0), one plain shadow map (cascades 0) or
	 * cascaded shadow maps. The light clamps the cascade count, lambda and the divisor itself.
	 * @note A plain value.
	 */
	struct DirectionalShadowOptions
	{
		/** @brief Shadow-map size in texels; 0 builds the light without a shadow map. */
		uint32_t resolution{0};
		/** @brief 0 gives one plain shadow map. */
		uint32_t cascades{0};
		/** @brief The reach of the plain shadow map. */
		float distance{100.0F};
		/** @brief The cascade split weight. */
		float lambda{0.5F};
		/** @brief The cascades cover 1 ÷ this divisor of the view depth range. */
		float cascadeDivisor{1.0F};

		/**
		 * @brief Builds a directional light named name on the entity as these options say, the setup run before the link.
		 * @return The linked light, or null when the entity refused it (full). On the thread that changes the entity's components.
		 * @note Everything here waits for the call: the caller's unit includes Scenes/ComponentBuilder.hpp and
		 * Scenes/Component/DirectionalLight.hpp, so that this record includes neither.
		 */
		template< typename entity_t >
		std::shared_ptr< Component::DirectionalLight >
		build (entity_t & entity, const std::string & name, std::function< void (Component::DirectionalLight &) > setup = {}) const
		{
			auto builder = entity.template componentBuilder< Component::DirectionalLight >(name);

			if ( setup )
			{
				builder.setup(std::move(setup));
			}

			if ( resolution == 0 )
			{
				return builder.build();
			}

			if ( cascades == 0 )
			{
				return builder.build(resolution, distance);
			}

			return builder.build(resolution, cascades, lambda, cascadeDivisor);
		}
	};
}
