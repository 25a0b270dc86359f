#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <volk.h>

#include "ServiceInterface.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/PipelineLayout.hpp"

namespace Ovl::Vulkan
{
	class Device;

	/**
	 * @brief The one place where descriptor-set layouts (cached by name) and pipeline layouts (cached by content) are
	 * obtained, so that each exists once per device and is shared.
	 * @note Any thread may ask for layouts: one mutex guards both caches and is held while a layout is created, so two
	 * threads asking for the same content never create it twice. The device is set by the owner before initialize().
	 */
	class LayoutManager final : public ServiceInterface
	{
		public:

			/** @brief The class identifier, also the trace tag. */
			static constexpr auto ClassId{"LayoutManagerService"};

			LayoutManager () noexcept;

			~LayoutManager () override = default;

			LayoutManager (const LayoutManager & copy) = delete;
			LayoutManager (LayoutManager && other) = delete;
			LayoutManager & operator= (const LayoutManager & copy) = delete;
			LayoutManager & operator= (LayoutManager && other) = delete;

			/** @brief Sets the device; the owner calls it before initialize(). */
			void setDevice (std::shared_ptr< Device > device) noexcept { m_device = std::move(device); }

			[[nodiscard]]
			const std::shared_ptr< Device > & device () const noexcept { return m_device; }

			/** @brief The cached layout of that name, or an empty pointer. Any thread. */
			[[nodiscard]]
			std::shared_ptr< DescriptorSetLayout > getDescriptorSetLayout (const std::string & name) const;

			/** @brief A new layout on the manager's device, neither created nor cached: declare its bindings, then hand it to createDescriptorSetLayout(). */
			[[nodiscard]]
			std::shared_ptr< DescriptorSetLayout > prepareNewDescriptorSetLayout (const std::string & name, VkDescriptorSetLayoutCreateFlags flags = 0) const;

			/**
			 * @brief Creates the layout on the device and caches it under its name. Any thread.
			 * @param layout In-out: when a layout of that name is already cached (another thread stored it first) and has
			 * the same content, the pointer is replaced by the cached one and the given layout is not created.
			 * @return false (traced) when the creation fails, or when the cached layout of that name has another content.
			 */
			bool createDescriptorSetLayout (std::shared_ptr< DescriptorSetLayout > & layout);

			/**
			 * @brief The pipeline layout of that content, created and cached on first request. Any thread.
			 * @return An empty pointer (traced) when the creation fails; nothing is cached then.
			 */
			[[nodiscard]]
			std::shared_ptr< PipelineLayout > getPipelineLayout (const PipelineLayout::SetLayouts & setLayouts, const PipelineLayout::PushConstantRanges & pushConstantRanges = {}, VkPipelineLayoutCreateFlags flags = 0);

			/**
			 * @brief The pipeline-layout cache key: for each set layout "L", its name's length, ":", its name, ":" and its
			 * content hash in hexadecimal; for each range "PC" stage flags ":" offset ":" size; "F" and the creation flags
			 * when not 0. Two different contents never give the same key.
			 */
			[[nodiscard]]
			static std::string pipelineLayoutKey (const PipelineLayout::SetLayouts & setLayouts, const PipelineLayout::PushConstantRanges & pushConstantRanges, VkPipelineLayoutCreateFlags flags);

		private:

			/** @brief True when a created device is set; otherwise "No device set !". */
			bool onInitialize () override;

			/** @brief Empties both caches, then drops the device. */
			bool onTerminate () override;

			std::shared_ptr< Device > m_device;
			std::unordered_map< std::string, std::shared_ptr< DescriptorSetLayout > > m_descriptorSetLayouts;
			std::unordered_map< std::string, std::shared_ptr< PipelineLayout > > m_pipelineLayouts;
			mutable std::mutex m_access;
	};
}
