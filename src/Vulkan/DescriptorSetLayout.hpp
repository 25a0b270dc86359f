#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <volk.h>

#include "Base/StaticVector.hpp"
#include "Vulkan/AbstractDeviceDependentObject.hpp"

namespace Ovl::Vulkan
{
	/**
	 * @brief A descriptor set layout under construction: bindings are declared one by one, then the layout is created on
	 * the device and gets a 64-bit hash of its content.
	 * @note Declared and created by one thread; read only once shared. The immutable samplers of a binding are copied at
	 * declaration, so the caller's array need not outlive the call.
	 */
	class DescriptorSetLayout final : public AbstractDeviceDependentObject
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanDescriptorSetLayout"};

			/** @brief The most bindings one layout declares. */
			static constexpr size_t MaxBindings{16};

			using Bindings = Base::StaticVector< VkDescriptorSetLayoutBinding, MaxBindings >;
			using BindingFlags = Base::StaticVector< VkDescriptorBindingFlags, MaxBindings >;

			/** @param name The name under which the layout manager caches it. @param createFlags The layout creation flags. */
			DescriptorSetLayout (std::shared_ptr< Device > device, std::string name, VkDescriptorSetLayoutCreateFlags createFlags = 0) noexcept;

			/** @brief Releases the layout when it exists. */
			~DescriptorSetLayout () override;

			DescriptorSetLayout (const DescriptorSetLayout & copy) = delete;
			DescriptorSetLayout (DescriptorSetLayout && other) = delete;
			DescriptorSetLayout & operator= (const DescriptorSetLayout & copy) = delete;
			DescriptorSetLayout & operator= (DescriptorSetLayout && other) = delete;

			/**
			 * @brief Appends a binding and its binding flags.
			 * @return false (traced) once the layout is created, for the descriptor type 0x7FFFFFFF, or when the binding
			 * number is already declared.
			 * @throw std::length_error for a 17th binding.
			 */
			bool declare (const VkDescriptorSetLayoutBinding & binding, VkDescriptorBindingFlags bindingFlags = 0);

			/**
			 * @brief Creates the layout from the declared bindings (binding flags chained when any is non-zero) and
			 * stores its hash.
			 * @return false without a device, without a binding, or on a Vulkan failure.
			 */
			bool createOnHardware () override;

			/** @brief Destroys the layout at once. @return false without a device. */
			bool destroyFromHardware () override;

			/**
			 * @brief The content hash used by the caches: the binding count, the creation flags, then each binding's number,
			 * descriptor type, count and stage flags; when any binding has binding flags or immutable samplers, each
			 * binding's binding flags, immutable sampler count and sampler handles follow.
			 * @param bindingFlags One per binding; missing entries count as 0.
			 */
			[[nodiscard]]
			static uint64_t computeHash (const Bindings & bindings, uint32_t flags, const BindingFlags & bindingFlags = {}) noexcept;

			/** @brief The name (the layout manager's key). */
			[[nodiscard]]
			const std::string & name () const noexcept { return m_name; }

			[[nodiscard]]
			VkDescriptorSetLayout handle () const noexcept { return m_handle; }

			/** @brief The content hash; 0 until created. */
			[[nodiscard]]
			uint64_t hash () const noexcept { return m_hash; }

			[[nodiscard]]
			const VkDescriptorSetLayoutCreateInfo & createInfo () const noexcept { return m_createInfo; }

			[[nodiscard]]
			const Bindings & bindings () const noexcept { return m_bindings; }

			[[nodiscard]]
			const BindingFlags & bindingFlags () const noexcept { return m_bindingFlags; }

		private:

			VkDescriptorSetLayout m_handle{VK_NULL_HANDLE};
			VkDescriptorSetLayoutCreateInfo m_createInfo{};
			std::string m_name;
			Bindings m_bindings;
			BindingFlags m_bindingFlags;
			std::array< std::vector< VkSampler >, MaxBindings > m_immutableSamplers;
			uint64_t m_hash{0};
	};

	/** @brief "Descriptor set layout @<handle> () :" followed by one block per binding. */
	std::ostream & operator<< (std::ostream & out, const DescriptorSetLayout & obj);

	/** @brief The text of operator<<. */
	[[nodiscard]]
	std::string to_string (const DescriptorSetLayout & obj);
}
