#pragma once

#include <cstdint>
#include <memory>

#include <volk.h>

namespace Ovl::Vulkan
{
	class Image;
	class ImageView;
	class Sampler;

	/**
	 * @brief The contract of every sampled texture (texture resources, GPU-made textures): its image, view and
	 * sampler, its kind, and the frames of an animated texture.
	 * @note Implementations say their own threads; getDescriptorInfo() reads the three objects once.
	 */
	class TextureInterface
	{
		public:

			/** @brief The trace tag of the descriptor info. */
			static constexpr auto TracerTag{"TextureInterface"};

			TextureInterface (const TextureInterface & copy) = delete;
			TextureInterface (TextureInterface && other) = delete;
			TextureInterface & operator= (const TextureInterface & copy) = delete;
			TextureInterface & operator= (TextureInterface && other) = delete;

			virtual ~TextureInterface () = default;

			/** @brief Whether the image, the view and the sampler exist on the device. */
			[[nodiscard]]
			virtual bool isCreated () const noexcept = 0;

			/** @brief The view type shaders sample it as. */
			[[nodiscard]]
			virtual VkImageViewType type () const noexcept = 0;

			/** @brief 1, 2 or 3. */
			[[nodiscard]]
			virtual uint32_t dimensions () const noexcept = 0;

			[[nodiscard]]
			virtual bool isCubemapTexture () const noexcept = 0;

			/** @brief The image; may be empty. */
			[[nodiscard]]
			virtual std::shared_ptr< Image > image () const noexcept = 0;

			/** @brief The view; may be empty. */
			[[nodiscard]]
			virtual std::shared_ptr< ImageView > imageView () const noexcept = 0;

			/** @brief The sampler; may be empty. */
			[[nodiscard]]
			virtual std::shared_ptr< Sampler > sampler () const noexcept = 0;

			/** @brief Whether shaders address it with three coordinates. */
			[[nodiscard]]
			virtual bool request3DTextureCoordinates () const noexcept = 0;

			/** @brief The frames of an animated texture (1 otherwise). */
			[[nodiscard]]
			virtual uint32_t frameCount () const noexcept { return 1; }

			/** @brief The length of an animation in milliseconds (0 otherwise). */
			[[nodiscard]]
			virtual uint32_t duration () const noexcept { return 0; }

			/** @brief The frame shown at a time in milliseconds (0 unless animated). */
			[[nodiscard]]
			virtual uint32_t frameIndexAt (uint32_t /*sceneTime*/) const noexcept { return 0; }

			/**
			 * @brief The sampler handle, the view handle and the image's current layout. Each missing object traces an
			 * Error and leaves its member null (or the undefined layout); the record is returned in every case.
			 */
			[[nodiscard]]
			VkDescriptorImageInfo getDescriptorInfo () const;

		protected:

			TextureInterface () noexcept = default;
	};
}
