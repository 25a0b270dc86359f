/* The lighting family's share of the stack: slots 1 to 4 filled with their occupants, their gates and lane from the settings. */

#include "PostProcessStack.hpp"

#include <memory>
#include <optional>
#include <string>

#include "Graphics/Effects/Lighting/RTAO.hpp"
#include "Graphics/Effects/Lighting/RTContactShadows.hpp"
#include "Graphics/Effects/Lighting/RTGI.hpp"
#include "Graphics/Effects/Lighting/RTR.hpp"
#include "Graphics/Effects/Lighting/SSAO.hpp"
#include "Graphics/Effects/Lighting/SSContactShadows.hpp"
#include "Graphics/Effects/Lighting/SSGI.hpp"
#include "Graphics/Effects/Lighting/SSR.hpp"
#include "Graphics/Renderer.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace Ovl::Graphics
{
	// Files the occupants first, then reads the lane, sets the gates and selects the lane last.
	// The order matters: selectLightingLane() is refused when no lighting slot has an occupant in
	// the lane asked for.
	void
	PostProcessStack::installLightingFamily (Renderer & renderer)
	{
		using namespace Effects::Lighting;

		/* Each newcomer is enabled, so that it takes its slot's selection. */
		this->addEffect(std::make_shared< SSGI >(renderer));
		this->addEffect(std::make_shared< SSR >(renderer));
		this->addEffect(std::make_shared< SSAO >(renderer));
		this->addEffect(std::make_shared< SSContactShadows >(renderer));

		/* The builder is the only test of ray tracing here: without one no ray-traced occupant is ever filed. */
		const bool rayTracingBuilder = renderer.accelerationStructureBuilder() != nullptr;

		if ( rayTracingBuilder )
		{
			this->addRayTracedLightingFamily(renderer);
		}

		auto & settings = renderer.primaryServices().settings();
		// A missing key gives 'ScreenSpace', while a text that is not recognised is treated as
		// 'Auto' further down.
		const auto text = settings.getOrSetDefault< std::string >(LightingLaneKey, "ScreenSpace");
		// Stays empty for 'None' only, which means the family starts off.
		std::optional< LightingLane > lane;

		if ( text == "ScreenSpace" )
		{
			lane = LightingLane::ScreenSpace;
		}
		else if ( text != "None" )
		{
			// Only the warnings differ between these texts. Without a builder, 'Auto' falls back
			// to screen space silently, 'RayTracing' does so with a warning, and a misspelt
			// 'raytracing' is reported as no lane at all.
			if ( text != "RayTracing" && text != "Auto" )
			{
				TraceWarning{TracerTag} << "'" << LightingLaneKey << "' holds '" << text << "', which is not a lighting lane. Expected 'Auto', 'RayTracing', 'ScreenSpace' or 'None' — behaving as 'Auto'.";
			}
			else if ( text == "RayTracing" && !rayTracingBuilder )
			{
				const auto & device = renderer.device();
				// Tells a device that can trace rays but has no builder from one without the
				// support, since only the second is a limit of the machine.
				const char * reason = device != nullptr && device->rayTracingEnabled() ?
					"the builder was not created at renderer initialization (see Renderer::onInitialize)" :
					"this device has no ray tracing support (no VK_KHR_acceleration_structure / VK_KHR_ray_query)";

				TraceWarning{TracerTag} << "'" << LightingLaneKey << "' asks for the ray-traced lighting lane, but no acceleration structure builder exists: " << reason << ". "
					"The lighting family starts on the SCREEN-SPACE lane. Set the key to 'Auto' to follow what this machine can actually do.";
			}

			// 'Auto', 'RayTracing' and unknown texts all end here: the builder decides, not the
			// text.
			lane = rayTracingBuilder ? LightingLane::RayTracing : LightingLane::ScreenSpace;
		}

		// The gates are set whatever the lane, 'None' included, so a lane selected later from the
		// console finds them in place. By default contact shadows and ambient occlusion are on,
		// indirect diffuse and reflections off.
		this->setConceptEnabled(EffectSlot::ContactShadows, settings.getOrSetDefault< bool >(ContactShadowsEnabledKey, true));
		this->setConceptEnabled(EffectSlot::IndirectDiffuse, settings.getOrSetDefault< bool >(IndirectDiffuseEnabledKey, false));
		this->setConceptEnabled(EffectSlot::Reflections, settings.getOrSetDefault< bool >(ReflectionsEnabledKey, false));
		this->setConceptEnabled(EffectSlot::AmbientOcclusion, settings.getOrSetDefault< bool >(AmbientOcclusionEnabledKey, true));

		if ( lane.has_value() )
		{
			// The result is dropped because the lane was chosen among those filed above: screen
			// space is filed in every case, ray tracing whenever the builder exists.
			static_cast< void >(this->selectLightingLane(*lane));
		}
		else
		{
			this->selectNoLightingLane();
		}
	}

	// Adds the ray-traced counterparts beside the screen-space occupants without replacing them,
	// and touches neither gates nor lane. It does not test for the builder itself:
	// installLightingFamily() does so before calling.
	void
	PostProcessStack::addRayTracedLightingFamily (Renderer & renderer)
	{
		using namespace Effects::Lighting;

		/* Each one enabled, so that it takes its slot's selection where the lane is the ray-traced one. */
		this->addEffect(std::make_shared< RTGI >(renderer));
		this->addEffect(std::make_shared< RTR >(renderer));
		this->addEffect(std::make_shared< RTAO >(renderer));
		this->addEffect(std::make_shared< RTContactShadows >(renderer));
	}
}
