/*
 * Hands out descriptor set layouts stored by name and pipeline layouts stored by a text built from
 * their content, so that equal requests share one object. A new set layout starts outside the
 * cache, receives its bindings from the caller, then goes through createDescriptorSetLayout(),
 * which stores it or swaps it for the one already stored. Pipeline layouts need no such step,
 * since getPipelineLayout() looks up, creates and stores in one call. A failed creation leaves
 * both caches unchanged.
 */
#include "LayoutManager.hpp"

#include <array>
#include <cstdio>

#include "Tracer.hpp"
#include "Vulkan/Device.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		/** @brief The content hash of a layout, created or not. */
		uint64_t
		contentHash (const DescriptorSetLayout & layout) noexcept
		{
			// Works from the declared content, so a layout fresh from
			// prepareNewDescriptorSetLayout() can be compared with a cached one before any
			// creation.
			return DescriptorSetLayout::computeHash(layout.bindings(), layout.createInfo().flags, layout.bindingFlags());
		}
	}

	LayoutManager::LayoutManager () noexcept
		: ServiceInterface{ClassId}
	{
	}

	bool
	LayoutManager::onInitialize ()
	{
		if ( m_device == nullptr || !m_device->isCreated() )
		{
			TraceError{ClassId} << "No device set !";

			return false;
		}

		return true;
	}

	bool
	LayoutManager::onTerminate ()
	{
		{
			const std::lock_guard< std::mutex > lock{m_access};

			// Drops the cache's own references only; a layout still held by a caller lives on
			// until that caller lets go.
			m_descriptorSetLayouts.clear();
			m_pipelineLayouts.clear();
		}

		m_device.reset();

		return true;
	}

	std::shared_ptr< DescriptorSetLayout >
	LayoutManager::getDescriptorSetLayout (const std::string & name) const
	{
		const std::lock_guard< std::mutex > lock{m_access};

		const auto layoutIt = m_descriptorSetLayouts.find(name);

		return layoutIt != m_descriptorSetLayouts.cend() ? layoutIt->second : nullptr;
	}

	std::shared_ptr< DescriptorSetLayout >
	LayoutManager::prepareNewDescriptorSetLayout (const std::string & name, VkDescriptorSetLayoutCreateFlags flags) const
	{
		return std::make_shared< DescriptorSetLayout >(m_device, name, flags);
	}

	bool
	LayoutManager::createDescriptorSetLayout (std::shared_ptr< DescriptorSetLayout > & layout)
	{
		if ( layout == nullptr )
		{
			TraceError{ClassId} << "The descriptor set layout '' is not created !";

			return false;
		}

		const std::lock_guard< std::mutex > lock{m_access};

		if ( const auto layoutIt = m_descriptorSetLayouts.find(layout->name()); layoutIt != m_descriptorSetLayouts.cend() )
		{
			/* A name stands for one content: handing out a layout with other bindings would bind wrong descriptors. */
			if ( layoutIt->second->hash() != contentHash(*layout) )
			{
				TraceError{ClassId} << "The descriptor set layout '" << layout->name() << "' is already cached with another content !";

				return false;
			}

			layout = layoutIt->second;

			return true;
		}

		if ( !layout->createOnHardware() )
		{
			TraceError{ClassId} << "The descriptor set layout '" << layout->name() << "' is not created !";

			return false;
		}

		// Stored only after a successful creation, so a name whose creation failed can be tried
		// again.
		m_descriptorSetLayouts.emplace(layout->name(), layout);

		return true;
	}

	std::string
	LayoutManager::pipelineLayoutKey (const PipelineLayout::SetLayouts & setLayouts, const PipelineLayout::PushConstantRanges & pushConstantRanges, VkPipelineLayoutCreateFlags flags)
	{
		std::string key;

		for ( const auto & setLayout : setLayouts )
		{
			if ( setLayout == nullptr )
			{
				// An empty slot keeps its place, so {null, A} and {A, null} give different keys; a
				// dash cannot be mistaken for the digits of a name length.
				key += "L-";

				continue;
			}

			// Sixteen hexadecimal digits for 64 bits, plus the terminating zero.
			std::array< char, 17 > hash{};
			std::snprintf(hash.data(), hash.size(), "%016llx", static_cast< unsigned long long >(contentHash(*setLayout)));

			key += 'L';
			// The length tells where the name ends even if it contains a colon: "a:b" gives
			// "L3:a:b:" followed by the hash.
			key += std::to_string(setLayout->name().size());
			key += ':';
			key += setLayout->name();
			key += ':';
			key += hash.data();
		}

		for ( const auto & range : pushConstantRanges )
		{
			// Stage flags 1, offset 0 and size 64 give "PC1:0:64". Ranges are taken in the
			// caller's order, so the same ranges in another order make another key.
			key += "PC";
			key += std::to_string(range.stageFlags);
			key += ':';
			key += std::to_string(range.offset);
			key += ':';
			key += std::to_string(range.size);
		}

		if ( flags != 0 )
		{
			key += 'F';
			key += std::to_string(flags);
		}

		return key;
	}

	std::shared_ptr< PipelineLayout >
	LayoutManager::getPipelineLayout (const PipelineLayout::SetLayouts & setLayouts, const PipelineLayout::PushConstantRanges & pushConstantRanges, VkPipelineLayoutCreateFlags flags)
	{
		const std::lock_guard< std::mutex > lock{m_access};

		auto key = pipelineLayoutKey(setLayouts, pushConstantRanges, flags);

		if ( const auto layoutIt = m_pipelineLayouts.find(key); layoutIt != m_pipelineLayouts.cend() )
		{
			return layoutIt->second;
		}

		auto pipelineLayout = std::make_shared< PipelineLayout >(m_device, key, setLayouts, pushConstantRanges, flags);

		if ( !pipelineLayout->createOnHardware() )
		{
			TraceError{ClassId} << "The pipeline layout '" << key << "' is not created !";

			return nullptr;
		}

		m_pipelineLayouts.emplace(std::move(key), pipelineLayout);

		return pipelineLayout;
	}
}
