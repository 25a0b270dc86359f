#pragma once

#include <cstdint>
#include <memory>

#include <volk.h>

#include "AbstractDeviceDependentObject.hpp"

namespace Ovl::Vulkan
{
	class PipelineLayout;
	class ShaderModule;

	/**
	 * @brief A compute pipeline made from one shader stage and a pipeline layout, which it keeps alive.
	 * @note Built and created by one thread, then only read.
	 */
	class ComputePipeline final : public AbstractDeviceDependentObject
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanComputePipeline"};

			/** @brief Records the layout's handle; the stage is filled before creation. */
			ComputePipeline (std::shared_ptr< Device > device, std::shared_ptr< const PipelineLayout > layout) noexcept;

			ComputePipeline (const ComputePipeline & copy) = delete;
			ComputePipeline (ComputePipeline && other) = delete;
			ComputePipeline & operator= (const ComputePipeline & copy) = delete;
			ComputePipeline & operator= (ComputePipeline && other) = delete;

			/** @brief Destroys the pipeline when it exists, then drops the layout. */
			~ComputePipeline () override;

			/** @brief The compute stage of the module: its handle, entry "main" and no specialization (set one with setStage). */
			void setShaderModule (VkShaderModule module) noexcept;

			/** @brief Takes a created compute module's whole stage description, specialization included (the module must outlive creation). */
			bool setShaderModule (const ShaderModule & module);

			/** @brief The stage description as given (its pointers must outlive creation). */
			void setStage (const VkPipelineShaderStageCreateInfo & stage) noexcept { m_createInfo.stage = stage; }

			/** @brief False with an Error without a device, without a layout, or on failure. */
			bool createOnHardware () override;

			/** @brief Destroys the pipeline at once; false without a device. */
			bool destroyFromHardware () override;

			/** @brief Compute pipelines are not shared through keys: always 0. */
			[[nodiscard]]
			static uint64_t getHash () noexcept { return 0; }

			[[nodiscard]]
			VkPipeline handle () const noexcept { return m_handle; }

			[[nodiscard]]
			const VkComputePipelineCreateInfo & createInfo () const noexcept { return m_createInfo; }

			[[nodiscard]]
			const std::shared_ptr< const PipelineLayout > & pipelineLayout () const noexcept { return m_layout; }

		private:

			VkPipeline m_handle{VK_NULL_HANDLE};
			VkComputePipelineCreateInfo m_createInfo{};
			std::shared_ptr< const PipelineLayout > m_layout;
	};
}
