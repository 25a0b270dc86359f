#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include <volk.h>

#include "Base/StaticVector.hpp"
#include "Vulkan/AbstractDeviceDependentObject.hpp"

namespace Ovl::Vulkan
{
	class DescriptorSetLayout;

	/**
	 * @brief One VkPipelineLayout: descriptor-set layouts in set-index order and push-constant ranges.
	 * @note Made and created by the layout manager before it is shared; read only afterwards (not guarded).
	 */
	class PipelineLayout final : public AbstractDeviceDependentObject
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanPipelineLayout"};

			/** @brief The most descriptor-set layouts and push-constant ranges one pipeline layout holds. */
			static constexpr size_t MaxSetLayouts{6};
			static constexpr size_t MaxPushConstantRanges{4};

			/** @brief Vulkan guarantees this many push-constant bytes on every device. */
			static constexpr uint32_t GuaranteedPushConstantsSize{128};

			using SetLayouts = Base::StaticVector< std::shared_ptr< DescriptorSetLayout >, MaxSetLayouts >;
			using PushConstantRanges = Base::StaticVector< VkPushConstantRange, MaxPushConstantRanges >;

			/** @param identifier The layout manager's cache key. Copies everything; creates nothing. */
			PipelineLayout (std::shared_ptr< Device > device, std::string identifier, const SetLayouts & setLayouts, const PushConstantRanges & pushConstantRanges, VkPipelineLayoutCreateFlags createFlags = 0) noexcept;

			/** @brief Releases the layout, then forgets the lists. */
			~PipelineLayout () override;

			PipelineLayout (const PipelineLayout & copy) = delete;
			PipelineLayout (PipelineLayout && other) = delete;
			PipelineLayout & operator= (const PipelineLayout & copy) = delete;
			PipelineLayout & operator= (PipelineLayout && other) = delete;

			/**
			 * @brief Creates the layout. A push-constant range ending above 128 bytes is warned about; one ending above the
			 * device's limit aborts the creation before any Vulkan call.
			 * @return false without a device, for a range above the device limit, for a missing or uncreated set layout,
			 * or on a Vulkan failure.
			 */
			bool createOnHardware () override;

			/** @brief Destroys the layout at once. @return false without a device. */
			bool destroyFromHardware () override;

			/**
			 * @brief A wrapping 64-bit sum of the set-layout count, the flags, the range count, each set layout's creation
			 * flags, binding count and content hash, and each range's stage flags, offset and size.
			 */
			[[nodiscard]]
			static uint64_t computeHash (const SetLayouts & setLayouts, const PushConstantRanges & pushConstantRanges, uint32_t flags) noexcept;

			[[nodiscard]]
			VkPipelineLayout handle () const noexcept { return m_handle; }

			/** @brief The layout manager's cache key. */
			[[nodiscard]]
			const std::string & identifier () const noexcept { return m_identifier; }

			[[nodiscard]]
			const SetLayouts & setLayouts () const noexcept { return m_setLayouts; }

			[[nodiscard]]
			const PushConstantRanges & pushConstantRanges () const noexcept { return m_pushConstantRanges; }

			[[nodiscard]]
			const VkPipelineLayoutCreateInfo & createInfo () const noexcept { return m_createInfo; }

			/** @brief Two pipeline layouts are equal only when they are the same object. */
			bool operator== (const PipelineLayout & other) const noexcept { return this == &other; }

		private:

			VkPipelineLayout m_handle{VK_NULL_HANDLE};
			VkPipelineLayoutCreateInfo m_createInfo{};
			std::string m_identifier;
			SetLayouts m_setLayouts;
			PushConstantRanges m_pushConstantRanges;
	};

	/** @brief "Pipeline layout @<address> :" and a line break, then each set layout's address. */
	std::ostream & operator<< (std::ostream & out, const PipelineLayout & obj);

	/** @brief The text of operator<<. */
	[[nodiscard]]
	std::string to_string (const PipelineLayout & obj);
}
