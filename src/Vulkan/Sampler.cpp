/*
 * Wraps one VkSampler: the constructor only stores the create info, and the base class helpers run
 * the Vulkan calls given as lambdas.
 */
#include "Sampler.hpp"

#include "Tracer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Diagnostics.hpp"

namespace Ovl::Vulkan
{
	// The copy is shallow: a structure chained through pNext must stay alive until
	// createOnHardware() has run.
	Sampler::Sampler (std::shared_ptr< Device > device, const VkSamplerCreateInfo & createInfo, const std::string & /*name*/) noexcept
		: AbstractDeviceDependentObject{std::move(device)}, m_createInfo{createInfo}
	{
	}

	Sampler::~Sampler ()
	{
		this->destroyFromHardware();
	}

	bool
	Sampler::createOnHardware ()
	{
		return this->createHandle(m_handle, TracerTag, "sampler", [this] (VkDevice device, auto * handle) {
			return vkCreateSampler(device, &m_createInfo, nullptr, handle);
		});
	}

	bool
	Sampler::destroyFromHardware ()
	{
		return this->destroyHandle(m_handle, TracerTag, "sampler", [] (VkDevice device, auto handle) {
			vkDestroySampler(device, handle, nullptr);
		});
	}
}
