/*
 * Collects bindings, turns them into a Vulkan descriptor set layout and computes a hash of the
 * description. Bindings are declared first, each with its flags and a private copy of its
 * immutable samplers; creation then passes the whole list to Vulkan and stores the hash on
 * success. Declaring is refused once the layout exists. The same data can also be printed to a
 * stream or a string.
 */
#include "DescriptorSetLayout.hpp"

#include <algorithm>
#include <sstream>

#include "Tracer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Diagnostics.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		constexpr uint64_t GoldenRatio{0x9E3779B9ULL};

		constexpr void
		combine (uint64_t & hash, uint64_t value) noexcept
		{
			// The old hash is mixed in through its shifts, so the order of the values matters. The
			// added constant lets a zero count too: from a hash of 0, the value 0 gives
			// GoldenRatio. Unsigned overflow simply wraps.
			hash ^= value + GoldenRatio + (hash << 6) + (hash >> 2);
		}
	}

	DescriptorSetLayout::DescriptorSetLayout (std::shared_ptr< Device > device, std::string name, VkDescriptorSetLayoutCreateFlags createFlags) noexcept
		: AbstractDeviceDependentObject{std::move(device)}, m_name{std::move(name)}
	{
		m_createInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
		m_createInfo.pNext = nullptr;
		m_createInfo.flags = createFlags;
	}

	DescriptorSetLayout::~DescriptorSetLayout ()
	{
		this->destroyFromHardware();
	}

	bool
	DescriptorSetLayout::declare (const VkDescriptorSetLayoutBinding & binding, VkDescriptorBindingFlags bindingFlags)
	{
		if ( this->isCreated() || m_handle != VK_NULL_HANDLE )
		{
			TraceError{TracerTag} << "Cannot declares binding when the descriptor set layout is created !";

			return false;
		}

		if ( binding.descriptorType == VK_DESCRIPTOR_TYPE_MAX_ENUM )
		{
			TraceError{TracerTag} << "Invalid descriptor type !";

			return false;
		}

		// A binding number may appear once in a layout, since shaders and writes address a
		// descriptor by it.
		if ( std::ranges::any_of(m_bindings, [&binding] (const auto & declared) { return declared.binding == binding.binding; }) )
		{
			TraceError{TracerTag} << "Binding #" << binding.binding << " already declared in this descriptor set layout !";

			return false;
		}

		// Taken before the append, this is the position of the new entry in both m_bindings and
		// m_bindingFlags, which must stay parallel, and its key in m_immutableSamplers.
		const auto index = m_bindings.size();

		m_bindings.emplace_back(binding);
		m_bindingFlags.emplace_back(bindingFlags);

		/* Keep our own copy of the immutable samplers: the caller's array may be gone when the layout is created. */
		if ( binding.pImmutableSamplers != nullptr && binding.descriptorCount > 0 )
		{
			m_immutableSamplers[index].assign(binding.pImmutableSamplers, binding.pImmutableSamplers + binding.descriptorCount);
			m_bindings[index].pImmutableSamplers = m_immutableSamplers[index].data();
		}
		else
		{
			// Also covers a non-null array with a count of 0: no pointer to the caller's memory is
			// kept.
			m_bindings[index].pImmutableSamplers = nullptr;
		}

		return true;
	}

	bool
	DescriptorSetLayout::createOnHardware ()
	{
		if ( !this->checkDeviceToCreate(TracerTag, "descriptor set layout") )
		{
			return false;
		}

		if ( m_bindings.empty() )
		{
			TraceError{TracerTag} << "No binding to create this descriptor set layout !";

			return false;
		}

		// Set here rather than in declare, because each append may move the vector's storage and
		// leave an earlier pointer dangling.
		m_createInfo.bindingCount = static_cast< uint32_t >(m_bindings.size());
		m_createInfo.pBindings = m_bindings.data();

		VkDescriptorSetLayoutBindingFlagsCreateInfo bindingFlagsInfo{};
		const auto * const previousChain = m_createInfo.pNext;

		// Chained only when some binding has flags. The array then covers every binding, zeros
		// included, as Vulkan matches flags to bindings by position: two bindings with flags on
		// the second still give a count of 2.
		if ( std::ranges::any_of(m_bindingFlags, [] (auto flags) { return flags != 0; }) )
		{
			bindingFlagsInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO;
			bindingFlagsInfo.pNext = previousChain;
			bindingFlagsInfo.bindingCount = static_cast< uint32_t >(m_bindingFlags.size());
			bindingFlagsInfo.pBindingFlags = m_bindingFlags.data();

			m_createInfo.pNext = &bindingFlagsInfo;
		}

		const bool created = this->createHandle(m_handle, TracerTag, "descriptor set layout", [this] (VkDevice device, auto * handle) {
			return vkCreateDescriptorSetLayout(device, &m_createInfo, nullptr, handle);
		});

		/* The binding-flags structure lives on this stack frame only. */
		m_createInfo.pNext = previousChain;

		if ( created )
		{
			// The create flags and binding flags go in too, so layouts with equal bindings but
			// different flags are told apart.
			m_hash = computeHash(m_bindings, m_createInfo.flags, m_bindingFlags);
		}

		return created;
	}

	bool
	DescriptorSetLayout::destroyFromHardware ()
	{
		return this->destroyHandle(m_handle, TracerTag, "descriptor set layout", [] (VkDevice device, auto handle) {
			vkDestroyDescriptorSetLayout(device, handle, nullptr);
		});
	}

	uint64_t
	DescriptorSetLayout::computeHash (const Bindings & bindings, uint32_t flags, const BindingFlags & bindingFlags) noexcept
	{
		uint64_t hash = 0;

		// Bindings are hashed in the order of the list, so the same ones declared in another order
		// are expected to give another hash.
		combine(hash, bindings.size());
		combine(hash, flags);

		for ( const auto & binding : bindings )
		{
			combine(hash, binding.binding);
			combine(hash, static_cast< uint32_t >(binding.descriptorType));
			combine(hash, binding.descriptorCount);
			combine(hash, binding.stageFlags);
		}

		/* Binding flags and immutable samplers make a different layout: they follow as a tail of fixed shape
		 * (flags, sampler count, samplers, for every binding), absent when no binding has any so that plain layouts
		 * keep their usual hash. */
		const auto flagsOf = [&bindingFlags] (size_t index) -> uint64_t {
			// The flags list may be shorter than the bindings, or empty; a missing entry counts as
			// no flags.
			return index < bindingFlags.size() ? bindingFlags[index] : 0;
		};
		const auto samplerCountOf = [] (const VkDescriptorSetLayoutBinding & binding) -> uint32_t {
			return binding.pImmutableSamplers != nullptr ? binding.descriptorCount : 0;
		};

		bool hasExtras = false;

		for ( size_t index = 0; index < bindings.size(); ++index )
		{
			hasExtras = hasExtras || flagsOf(index) != 0 || samplerCountOf(bindings[index]) != 0;
		}

		if ( !hasExtras )
		{
			return hash;
		}

		// With two bindings, no samplers and flags on the second alone, the tail is 0, 0, the
		// flags, 0. The zeros keep each value tied to its binding.
		for ( size_t index = 0; index < bindings.size(); ++index )
		{
			const auto & binding = bindings[index];
			const auto samplerCount = samplerCountOf(binding);

			combine(hash, flagsOf(index));
			combine(hash, samplerCount);

			for ( uint32_t samplerIndex = 0; samplerIndex < samplerCount; ++samplerIndex )
			{
				// The handle itself is hashed, so two samplers with the same settings but
				// different handles give different layouts.
				combine(hash, reinterpret_cast< uint64_t >(binding.pImmutableSamplers[samplerIndex]));
			}
		}

		return hash;
	}

	std::ostream &
	operator<< (std::ostream & out, const DescriptorSetLayout & obj)
	{
		// Handles and sampler arrays are cast to plain pointers so that the stream prints their
		// address; the type and stage flags below come out as plain numbers.
		out << "Descriptor set layout @" << static_cast< const void * >(obj.handle()) << " () :\n";

		for ( const auto & binding : obj.bindings() )
		{
			out << "Set layout binding : " << binding.binding << "\n"
				"\tDescriptor type: " << static_cast< int32_t >(binding.descriptorType) << "\n"
				"\tDescriptor count: " << binding.descriptorCount << "\n"
				"\tStage flags: " << static_cast< uint32_t >(binding.stageFlags) << "\n"
				"\tImmutable Samplers: " << static_cast< const void * >(binding.pImmutableSamplers) << "\n\n";
		}

		return out;
	}

	std::string
	to_string (const DescriptorSetLayout & obj)
	{
		std::stringstream output;

		output << obj;

		return output.str();
	}
}
