/*
 * Turns lists of descriptor set layouts and push constant ranges into a Vulkan pipeline layout,
 * and hashes such lists. The constructor only stores its input; createOnHardware() checks it,
 * fills the remaining create info fields and makes the handle. The set layouts must therefore have
 * their own handles before that call. The object shares ownership of them until its destructor has
 * asked for the Vulkan layout to be destroyed.
 */
#include "PipelineLayout.hpp"

#include <sstream>

#include "Tracer.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Diagnostics.hpp"
#include "Vulkan/PhysicalDevice.hpp"

namespace Ovl::Vulkan
{
	PipelineLayout::PipelineLayout (std::shared_ptr< Device > device, std::string identifier, const SetLayouts & setLayouts, const PushConstantRanges & pushConstantRanges, VkPipelineLayoutCreateFlags createFlags) noexcept
		: AbstractDeviceDependentObject{std::move(device)}, m_identifier{std::move(identifier)}, m_setLayouts{setLayouts}, m_pushConstantRanges{pushConstantRanges}
	{
		m_createInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
		m_createInfo.pNext = nullptr;
		m_createInfo.flags = createFlags;
	}

	PipelineLayout::~PipelineLayout ()
	{
		this->destroyFromHardware();

		m_setLayouts.clear();
		m_pushConstantRanges.clear();
	}

	bool
	PipelineLayout::createOnHardware ()
	{
		if ( !this->checkDeviceToCreate(TracerTag, "pipeline layout") )
		{
			return false;
		}

		const auto device = this->device();
		const auto limit = device->physicalDevice()->properties().properties.limits.maxPushConstantsSize;

		// Every range is checked before any handle is gathered. With a device limit of 256, offset
		// 192 and size 64 end at 256, which passes with a warning; size 68 ends at 260 and aborts.
		for ( const auto & range : m_pushConstantRanges )
		{
			/* Computed wide: a range whose end wraps around 32 bits must not pass for a small one. */
			const uint64_t end = uint64_t{range.offset} + range.size;

			if ( end > limit )
			{
				TraceError{TracerTag} << "A push constant range ends at " << end << " bytes, above the device limit of " << limit << " bytes ! Pipeline layout creation aborted.";

				return false;
			}

			if ( end > GuaranteedPushConstantsSize )
			{
				TraceWarning{TracerTag} << "A push constant range ends at " << end << " bytes, above the 128-byte Vulkan minimum guarantee ! This pipeline layout will fail to create on min-spec devices.";
			}
		}

		Base::StaticVector< VkDescriptorSetLayout, MaxSetLayouts > handles;

		for ( const auto & setLayout : m_setLayouts )
		{
			/* A layout that lost the race to the cache stays uncreated: it has no handle to give. */
			if ( setLayout == nullptr || setLayout->handle() == VK_NULL_HANDLE )
			{
				// Each earlier turn of the loop added exactly one handle, so the size of the array
				// is also the set index of the layout that failed.
				TraceError{TracerTag} << "The descriptor set layout #" << handles.size() << " is not created ! Pipeline layout creation aborted.";

				return false;
			}

			handles.emplace_back(setLayout->handle());
		}

		m_createInfo.setLayoutCount = static_cast< uint32_t >(handles.size());
		m_createInfo.pSetLayouts = handles.empty() ? nullptr : handles.data();
		m_createInfo.pushConstantRangeCount = static_cast< uint32_t >(m_pushConstantRanges.size());
		// This points into the member list, so it stays valid for the life of the object, unlike
		// the set layout pointer, which is only good during this call.
		m_createInfo.pPushConstantRanges = m_pushConstantRanges.empty() ? nullptr : m_pushConstantRanges.data();

		const bool created = this->createHandle(m_handle, TracerTag, "pipeline layout", [this] (VkDevice deviceHandle, auto * handle) {
			return vkCreatePipelineLayout(deviceHandle, &m_createInfo, nullptr, handle);
		});

		/* The handle array lived on this stack frame only. */
		m_createInfo.pSetLayouts = nullptr;

		// After the call, createInfo() still shows the set layout count but a null pointer; read
		// the layouts through setLayouts() instead.
		return created;
	}

	bool
	PipelineLayout::destroyFromHardware ()
	{
		return this->destroyHandle(m_handle, TracerTag, "pipeline layout", [] (VkDevice device, auto handle) {
			vkDestroyPipelineLayout(device, handle, nullptr);
		});
	}

	uint64_t
	PipelineLayout::computeHash (const SetLayouts & setLayouts, const PushConstantRanges & pushConstantRanges, uint32_t flags) noexcept
	{
		// A null layout is counted here but adds nothing in the loop below. For example, one null
		// layout, flags 0 and one range with stage flags 1, offset 0 and size 64 give 1 + 0 + 1 +
		// 1 + 0 + 64 = 67.
		uint64_t hash = setLayouts.size();

		hash += flags;
		hash += pushConstantRanges.size();

		for ( const auto & setLayout : setLayouts )
		{
			if ( setLayout == nullptr )
			{
				continue;
			}

			hash += setLayout->createInfo().flags;
			hash += static_cast< uint32_t >(setLayout->bindings().size());
			/* The content hash covers the binding flags and immutable samplers that the counts cannot tell apart. */
			hash += DescriptorSetLayout::computeHash(setLayout->bindings(), setLayout->createInfo().flags, setLayout->bindingFlags());
		}

		for ( const auto & range : pushConstantRanges )
		{
			hash += range.stageFlags;
			hash += range.offset;
			hash += range.size;
		}

		// Overflow of the unsigned sum wraps by the rules of the language, so large content hashes
		// are no error case.
		return hash;
	}

	std::ostream &
	operator<< (std::ostream & out, const PipelineLayout & obj)
	{
		out << "Pipeline layout @" << static_cast< const void * >(&obj) << " :\n";

		for ( const auto & setLayout : obj.setLayouts() )
		{
			out << static_cast< const void * >(setLayout.get());
		}

		return out;
	}

	std::string
	to_string (const PipelineLayout & obj)
	{
		std::stringstream output;

		output << obj;

		return output.str();
	}
}
