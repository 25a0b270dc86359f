#pragma once

#include <ostream>
#include <string>

#include "Audio/Types.hpp"
#include "Base/Math/Vector.hpp"
#include "Physics/SurfacePhysicalProperties.hpp"

namespace Ovl::Physics
{
	/**
	 * @brief What the world around the bodies is like: gravity, air density, planet radius and the values the audio
	 * engine takes. A plain record; its defaults are a scene's.
	 */
	struct EnvironmentPhysicalProperties
	{
		/** @brief The logic rate that turns a gravity into a velocity added per update. */
		static constexpr float UpdatesPerSecond{60.0F};
		static constexpr float EarthGravity{9.807F};

		Base::Math::Vector< 3, float > surfaceGravity{0.0F, -EarthGravity, 0.0F};
		Base::Math::Vector< 3, float > gravityPerUpdate{0.0F, -EarthGravity / UpdatesPerSecond, 0.0F};
		/** @brief kg/m³. */
		float atmosphericDensity{1.225F};
		/** @brief Metres. */
		float planetRadius{6371000.0F};
		/** @brief m/s. */
		float speedOfSound{343.3F};
		float audioDopplerFactor{1.0F};
		Audio::DistanceModel audioDistanceModel{Audio::DistanceModel::Exponent};

		/** @brief Sets both gravity vectors from a magnitude g (m/s²) pointing down the Y axis. */
		void
		setGravity (float gravity) noexcept
		{
			surfaceGravity = {0.0F * gravity, -gravity, 0.0F * gravity};
			gravityPerUpdate = surfaceGravity / UpdatesPerSecond;
		}
	};

	/** @brief The human-readable text of the record. */
	std::ostream & operator<< (std::ostream & out, const EnvironmentPhysicalProperties & properties);

	[[nodiscard]]
	std::string to_string (const EnvironmentPhysicalProperties & properties);
}
