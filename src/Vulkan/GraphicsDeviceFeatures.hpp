#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Ovl::Vulkan
{
	class DeviceRequirements;
	class PhysicalDevice;

	/** @brief What the graphics feature request found. */
	struct GraphicsFeatureRequest
	{
		/** @brief The required features the device does not report, in request order: a non-empty list refuses the device. */
		std::vector< std::string > missing;
		/** @brief Whether every descriptor-indexing feature of the bindless texture table is enabled. */
		bool bindless{false};
	};

	/**
	 * @brief Enables the features the graphics device needs in the requirements (from a target of Vulkan 1.2 on): the required
	 * ones whatever the device reports (those it lacks are listed), the optional ones only when reported (else a Warning
	 * naming what is lost). The descriptor-indexing features are optional as one group: without all of them none is
	 * requested and the bindless texture table is unavailable (one Warning). From an effective 1.3,
	 * shaderDemoteToHelperInvocation is required and maintenance4 optional.
	 * @param targetAPIVersion The instance's target version.
	 * @param effectiveAPIVersion The lower of the device's version and the target.
	 */
	GraphicsFeatureRequest requestGraphicsFeatures (const PhysicalDevice & physicalDevice, DeviceRequirements & requirements, uint32_t targetAPIVersion, uint32_t effectiveAPIVersion);
}
