#pragma once

#include <cstdint>
#include <memory>

#include <volk.h>

#include "Vulkan/AbstractObject.hpp"

namespace Ovl::Vulkan
{
	class DescriptorPool;
	class DescriptorSetLayout;
	class Image;
	class ImageView;
	class Sampler;
	class TextureInterface;
	class UniformBufferObject;

	/**
	 * @brief One descriptor set allocated from a pool with a layout; both are kept alive by the set.
	 * @note Written by its owner before use; writing a set that the GPU may be reading is the caller's concern. Each
	 * write operation writes exactly one descriptor (array element 0) with one vkUpdateDescriptorSets call and refuses
	 * (false, traced) when the set is not created.
	 */
	class DescriptorSet final : public AbstractObject
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanDescriptorSet"};

			/** @brief Allocates nothing. */
			DescriptorSet (std::shared_ptr< DescriptorPool > descriptorPool, std::shared_ptr< DescriptorSetLayout > descriptorSetLayout) noexcept;

			/** @brief Gives the set back to its pool when it was created. */
			~DescriptorSet () override;

			DescriptorSet (const DescriptorSet & copy) = delete;
			DescriptorSet (DescriptorSet && other) = delete;
			DescriptorSet & operator= (const DescriptorSet & copy) = delete;
			DescriptorSet & operator= (DescriptorSet && other) = delete;

			/** @brief Allocates the set from its pool with its layout. @return false when the pool is missing or not created, or the allocation failed. */
			bool create ();

			/**
			 * @brief Gives the handle back to the pool (when the pool frees sets one by one; otherwise the pool's reset or
			 * destruction reclaims it) and forgets it.
			 * @return false when the pool is missing or not created; the set then keeps its handle.
			 */
			bool destroy ();

			[[nodiscard]]
			VkDescriptorSet handle () const noexcept { return m_handle; }

			[[nodiscard]]
			const std::shared_ptr< DescriptorPool > & descriptorPool () const noexcept { return m_descriptorPool; }

			[[nodiscard]]
			const std::shared_ptr< DescriptorSetLayout > & descriptorSetLayout () const noexcept { return m_descriptorSetLayout; }

			/** @brief A uniform buffer descriptor. Refused for a null buffer handle. */
			bool writeUniformBuffer (uint32_t binding, const VkDescriptorBufferInfo & bufferInfo) const;

			/** @brief A storage buffer descriptor. Refused for a null buffer handle. */
			bool writeStorageBuffer (uint32_t binding, const VkDescriptorBufferInfo & bufferInfo) const;

			/** @brief An acceleration-structure descriptor (chained VkWriteDescriptorSetAccelerationStructureKHR). Refused for a null handle. */
			bool writeAccelerationStructure (uint32_t binding, VkAccelerationStructureKHR accelerationStructure) const;

			/**
			 * @brief A uniform buffer descriptor over one element of the object (offset element × block size, range the
			 * block size), or over the whole buffer when the object has no block size.
			 * @return false (traced) when the object is not created or the element lies outside the buffer.
			 */
			bool writeUniformBufferObject (uint32_t binding, const UniformBufferObject & uniformBufferObject, uint32_t elementIndex = 0) const;

			/**
			 * @brief A dynamic uniform buffer descriptor over element 0 of the object (range the block size); the offset is
			 * given when the set is bound. @return false (traced) when the object is not created.
			 */
			bool writeUniformBufferObjectDynamic (uint32_t binding, const UniformBufferObject & uniformBufferObject) const;

			/* Image, image view, sampler and texture writes (writeSampler, writeCombinedImageSampler, writeStorageImage):
			 * declared here by the images side, defined in DescriptorSet.Images.cpp. */

			/**
			 * @brief A sampler descriptor from the texture's descriptor info.
			 * @return false when the texture is not created (traced), or when its info lacks the sampler, the view or a layout.
			 */
			bool writeSampler (uint32_t binding, const TextureInterface & texture) const;

			/** @brief A combined image sampler from the texture's image, view and sampler. Refused (traced) when the texture is not created. */
			bool writeCombinedImageSampler (uint32_t binding, const TextureInterface & texture) const;

			/** @brief A combined image sampler in the image's current layout. Refused (traced) when the image, the view or the sampler is not created. */
			bool writeCombinedImageSampler (uint32_t binding, const Image & image, const ImageView & imageView, const Sampler & sampler) const;

			/** @brief A combined image sampler in the given layout. Refused (traced) when the view or the sampler is not created. */
			bool writeCombinedImageSampler (uint32_t binding, const ImageView & imageView, const Sampler & sampler, VkImageLayout imageLayout) const;

			/** @brief A storage image descriptor (no sampler) in the given layout. Refused (traced) when the view is not created. */
			bool writeStorageImage (uint32_t binding, const ImageView & imageView, VkImageLayout imageLayout) const;

		private:

			/** @brief Whether the set can be written; traces why not. */
			bool checkWritable () const;

			/** @brief One buffer descriptor of that type; refused for a null buffer handle. */
			bool writeBuffer (uint32_t binding, VkDescriptorType descriptorType, const VkDescriptorBufferInfo & bufferInfo) const;

			/** @brief Writes the one descriptor: fills the set, array element 0 and the count 1, then updates. */
			bool update (VkWriteDescriptorSet write) const;

			std::shared_ptr< DescriptorPool > m_descriptorPool;
			std::shared_ptr< DescriptorSetLayout > m_descriptorSetLayout;
			VkDescriptorSet m_handle{VK_NULL_HANDLE};
			uint64_t m_poolGeneration{0};
	};
}
