#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <volk.h>

#include "Base/StaticVector.hpp"
#include "Vulkan/AbstractDeviceDependentObject.hpp"

namespace Ovl::Vulkan
{
	/**
	 * @brief One SPIR-V shader module and what a pipeline needs to use it as a stage: the stage bit, the entry point
	 * "main" and the specialization constants.
	 * @note Not guarded: built, specialised and rebuilt by one thread before it is shared, read only afterwards.
	 * Specialization values are stored back to back, 4 bytes each in the machine's byte order, in the order they were
	 * set; the n-th value has the map entry {identifier, 4·n, 4}.
	 */
	class ShaderModule final : public AbstractDeviceDependentObject
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanShaderModule"};

			/** @brief The most specialization constants one module holds. */
			static constexpr size_t MaxSpecializationConstants{8};

			/**
			 * @param stage The stage bit; 0 stands for no stage (the module then cannot be used by a pipeline).
			 * @param binary The SPIR-V words, copied.
			 * @param createFlags The module creation flags.
			 */
			ShaderModule (std::shared_ptr< Device > device, VkShaderStageFlagBits stage, const std::vector< uint32_t > & binary, uint32_t createFlags = 0);

			/** @brief Releases the module when it exists. */
			~ShaderModule () override;

			ShaderModule (const ShaderModule & copy) = delete;
			ShaderModule (ShaderModule && other) = delete;
			ShaderModule & operator= (const ShaderModule & copy) = delete;
			ShaderModule & operator= (ShaderModule && other) = delete;

			/**
			 * @brief Creates the module and fills the stage create info.
			 * @return false without a device, without binary, on a Vulkan failure, or when the stage is 0 (the module
			 * then exists but the object is not marked created; destroyFromHardware releases it).
			 */
			bool createOnHardware () override;

			/** @brief Destroys the module at once. @return false without a device. */
			bool destroyFromHardware () override;

			/** @brief Appends one value as a 32-bit VkBool32 (0 or 1). Throws std::length_error past 8 constants. */
			void setSpecializationConstant (uint32_t constantID, bool value);

			/** @brief Appends one value as its 32-bit two's complement. Throws std::length_error past 8 constants. */
			void setSpecializationConstant (uint32_t constantID, int32_t value);

			/** @brief Appends one value as is. Throws std::length_error past 8 constants. */
			void setSpecializationConstant (uint32_t constantID, uint32_t value);

			/** @brief Appends one value as its IEEE-754 single-precision bits. Throws std::length_error past 8 constants. */
			void setSpecializationConstant (uint32_t constantID, float value);

			/**
			 * @brief Refreshes the stage create info after constants were set (the data may have moved).
			 * @return false when the module is not created on the device or has no stage; nothing changes then.
			 */
			bool rebuildPipelineShaderStageCreateInfo ();

			/** @brief Fills the stage create info. @return false when the module has no stage. */
			bool preparePipelineShaderStageCreateInfo ();

			/**
			 * @brief The 64-bit FNV-1a hash of the specialization data, each byte taken as a signed 8-bit value widened
			 * to 64 bits; 0 without constants.
			 */
			[[nodiscard]]
			uint64_t specializationConstantsHash () const noexcept;

			[[nodiscard]]
			VkShaderModule handle () const noexcept { return m_handle; }

			[[nodiscard]]
			VkShaderStageFlagBits stage () const noexcept { return m_stage; }

			/** @brief The stage description that pipelines copy; valid once created (or prepared). */
			[[nodiscard]]
			const VkPipelineShaderStageCreateInfo & pipelineShaderStageCreateInfo () const noexcept { return m_stageCreateInfo; }

			/** @brief The specialization map entries, in the order the constants were set. */
			[[nodiscard]]
			const Base::StaticVector< VkSpecializationMapEntry, MaxSpecializationConstants > & specializationMap () const noexcept { return m_specializationMap; }

			/** @brief The specialization data bytes. */
			[[nodiscard]]
			const std::vector< uint8_t > & specializationData () const noexcept { return m_specializationData; }

		private:

			void appendSpecializationBytes (uint32_t constantID, uint32_t bits);

			void fillPipelineShaderStageCreateInfo () noexcept;

			VkShaderModule m_handle{VK_NULL_HANDLE};
			VkShaderModuleCreateInfo m_createInfo{};
			VkShaderStageFlagBits m_stage;
			std::vector< uint32_t > m_binary;
			Base::StaticVector< VkSpecializationMapEntry, MaxSpecializationConstants > m_specializationMap;
			std::vector< uint8_t > m_specializationData;
			VkSpecializationInfo m_specializationInfo{};
			VkPipelineShaderStageCreateInfo m_stageCreateInfo{};
	};
}
