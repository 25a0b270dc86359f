#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <volk.h>

#include "Vulkan/OwnedTexture.hpp"

namespace Ovl::Vulkan
{
	class CommandBuffer;
}

namespace Ovl::Graphics
{
	class Renderer;

	/**
	 * @brief Sampled copies of a scene render target taken in the middle of a frame, for code that reads what has already
	 * been drawn while it draws (transmissive materials) or post-processes (the indirect effects): the colour, with its
	 * full mip chain when the owner enables it, and on demand the depth and the five geometry-buffer images (normals,
	 * material properties, albedo, velocity, reactive mask). As a texture it is the colour copy.
	 * @note Every copy rests in the shader read-only layout between grabs. A grab pass is never resized: its owner makes a
	 * new one for a new size and retires the old one through the renderer's deferred destructor (frames in flight may
	 * still sample it). create(), destroy() and the record steps run on the rendering thread. Failures are traced as
	 * errors under "GrabPass".
	 */
	class GrabPass final : public Vulkan::OwnedTexture
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"GrabPass"};

			/** @brief The copies beside the colour, in the order they are made. */
			enum class Auxiliary : uint8_t
			{
				Depth,
				Normals,
				MaterialProperties,
				Albedo,
				Velocity,
				Reactive
			};

			static constexpr size_t AuxiliaryCount{6};

			/**
			 * @brief The scene images one grab reads. Each colour image rests in the colour-attachment-optimal layout (the
			 * colour source in colorLayout) and the depth in the depth-stencil-attachment-optimal one; the grab leaves each
			 * of them in its attachment-optimal layout (the colour source too, whatever colorLayout was).
			 */
			struct Sources
			{
				/** @brief The scene colour; nothing is grabbed without it. */
				const Vulkan::Image * color{nullptr};
				/** @brief The layout the scene colour is in before the grab. */
				VkImageLayout colorLayout{VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
				/** @brief A linear blit of the colour (scales a source of another size), else a copy (the source's format class, the common extent). */
				bool blitColor{true};
				/** @brief The other scene images, by Auxiliary; a null one, or one whose copy this grab pass lacks, is not copied. */
				std::array< const Vulkan::Image *, AuxiliaryCount > auxiliaries{};
			};

			/** @brief Holds nothing: one level, the chain enabled as asked. */
			explicit GrabPass (bool mipChainEnabled = false) noexcept : OwnedTexture{Flat2D}, m_mipChainEnabled{mipChainEnabled} { }

			GrabPass (const GrabPass & copy) = delete;
			GrabPass (GrabPass && other) = delete;
			GrabPass & operator= (const GrabPass & copy) = delete;
			GrabPass & operator= (GrabPass && other) = delete;

			/** @brief Releases what is held, as destroy(). */
			~GrabPass () override;

			/** @brief Whether the next create() gives the colour copy its full mip chain; to be set before create(). */
			void setMipChainEnabled (bool state) noexcept { m_mipChainEnabled = state; }

			[[nodiscard]]
			bool isMipChainEnabled () const noexcept { return m_mipChainEnabled; }

			/**
			 * @brief Makes, in this order, the colour copy (floor(log2(max(width, height))) + 1 levels with the chain, else 1)
			 * and a copy of each other buffer whose format is not VK_FORMAT_UNDEFINED, each with its view and its sampler,
			 * and moves every image to the shader read-only layout (waited for). The depth copy's view shows the depth aspect.
			 * @return true at once, changing nothing, when the colour copy already exists (whatever the size and formats);
			 * false, with one Error, at the first step that fails, leaving what the earlier steps made in place.
			 */
			bool create (Renderer & renderer, uint32_t width, uint32_t height, VkFormat colorFormat, VkFormat depthFormat, VkFormat normalsFormat,
				VkFormat materialPropertiesFormat, VkFormat albedoFormat, VkFormat velocityFormat, VkFormat reactiveFormat);

			/**
			 * @brief The renderer's grab: the colour blitted, then the depth, normals and material properties copied when given
			 * and held (albedo, velocity and reactive are never copied here); see record().
			 */
			void recordBlit (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Image & color, const Vulkan::Image * depth, const Vulkan::Image * normals,
				const Vulkan::Image * materialProperties) const noexcept;

			/**
			 * @brief Records one grab: a barrier moving the sources to the transfer-source layout and the copies to the
			 * transfer-destination one, the colour blit (or copy) into level 0, a copy of each other buffer that is given
			 * and held (level 0, from the origin over the extent both images cover), the mip chain by linear blits level
			 * after level, and a barrier returning every source to its attachment layout and every copy to the shader
			 * read-only layout, made visible to the fragment and compute shaders. The barriers of a combined depth-stencil
			 * image name both its aspects (the layout belongs to both); only the depth is copied.
			 * @note Outside a render pass. Records nothing, silently, when the grab pass is not created or no colour source is given.
			 */
			void record (const Vulkan::CommandBuffer & commandBuffer, const Sources & sources) const noexcept;

			/** @brief Releases the copies from the reactive mask back to the depth, then the colour's, each sampler, view and image; the level count is kept. Safe on an empty grab pass. */
			void destroy () noexcept;

			/** @brief The colour copy's levels (1 until created). */
			[[nodiscard]]
			uint32_t mipLevelCount () const noexcept { return m_mipLevelCount; }

			/** @brief The image of one auxiliary copy; null when absent. */
			[[nodiscard]]
			const std::shared_ptr< Vulkan::Image > & auxiliaryImage (Auxiliary buffer) const noexcept { return m_auxiliaries[index(buffer)].image; }

			/** @brief The view of one auxiliary copy; null when absent. */
			[[nodiscard]]
			const std::shared_ptr< Vulkan::ImageView > & auxiliaryImageView (Auxiliary buffer) const noexcept { return m_auxiliaries[index(buffer)].imageView; }

			/** @brief The sampler of one auxiliary copy; null when absent. */
			[[nodiscard]]
			const std::shared_ptr< Vulkan::Sampler > & auxiliarySampler (Auxiliary buffer) const noexcept { return m_auxiliaries[index(buffer)].sampler; }

			/** @brief Whether the copy of that buffer exists and is created. */
			[[nodiscard]]
			bool holds (Auxiliary buffer) const noexcept;

			/* Descriptor infos of the copies: sampler and view handles (null when missing) and the image's recorded layout (undefined without an image). */

			[[nodiscard]] VkDescriptorImageInfo depthDescriptorInfo () const noexcept { return this->descriptorInfo(Auxiliary::Depth); }
			[[nodiscard]] VkDescriptorImageInfo normalsDescriptorInfo () const noexcept { return this->descriptorInfo(Auxiliary::Normals); }
			[[nodiscard]] VkDescriptorImageInfo materialPropertiesDescriptorInfo () const noexcept { return this->descriptorInfo(Auxiliary::MaterialProperties); }
			[[nodiscard]] VkDescriptorImageInfo albedoDescriptorInfo () const noexcept { return this->descriptorInfo(Auxiliary::Albedo); }
			[[nodiscard]] VkDescriptorImageInfo velocityDescriptorInfo () const noexcept { return this->descriptorInfo(Auxiliary::Velocity); }

		private:

			/** @brief One copy beside the colour. */
			struct Copy
			{
				std::shared_ptr< Vulkan::Image > image;
				std::shared_ptr< Vulkan::ImageView > imageView;
				std::shared_ptr< Vulkan::Sampler > sampler;
			};

			[[nodiscard]]
			static constexpr size_t index (Auxiliary buffer) noexcept { return static_cast< size_t >(buffer); }

			/** @brief The mip chain of the colour copy, level 0 already written: one barrier and one blit per level. */
			void recordMipChain (const Vulkan::CommandBuffer & commandBuffer) const noexcept;

			[[nodiscard]]
			VkDescriptorImageInfo descriptorInfo (Auxiliary buffer) const noexcept;

			std::array< Copy, AuxiliaryCount > m_auxiliaries;
			uint32_t m_mipLevelCount{1};
			bool m_mipChainEnabled;
	};
}
