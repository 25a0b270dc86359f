#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Base/ClassIdentity.hpp"
#include "Graphics/MovieResource.hpp"
#include "Graphics/TextureCompressor.hpp"
#include "AnimatedTexture.hpp"

namespace Ovl::Graphics::TextureResource
{
	/**
	 * @brief The sampled texture of a movie: one 2D array image with one layer per frame (block-compressed through the
	 * texture cache when the device and the settings allow it, else uncompressed with the engine's mip chain), a 2D-array
	 * view over every layer, one 2D view per layer for whoever binds a single frame, and the shared "AnimatedTexture2D"
	 * sampler. Once loaded it answers the animation queries from its movie. Reads the sRGB and normal-map identity only.
	 * @note Messages go under "AnimatedTexture2DResource". The GPU objects are made on the loading thread that completes
	 * the movie; the queries may be called from any thread (the rendering thread chooses frames with them).
	 */
	class AnimatedTexture2D final : public AnimatedTexture< AnimatedTexture2D, MovieResource >
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("AnimatedTexture2DResource");
			static constexpr uint8_t Complexity{1};
			static constexpr auto SourceStore{"Movies"};
			static constexpr auto SourceWhat{"movie"};
			/** @brief The sampler's name in the renderer's cache. */
			static constexpr auto SamplerName{"AnimatedTexture2D"};

			/** @brief How a block-compressed creation ended. */
			enum class CompressionOutcome : uint8_t
			{
				Created,
				FallBack,
				Stopped
			};

			AnimatedTexture2D (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept
				: AnimatedTexture{serviceProvider, std::move(name), flags, {VK_IMAGE_VIEW_TYPE_2D_ARRAY, 2, false, true}}
			{

			}

			/** @brief Destroys the per-frame views before the base releases the rest. */
			~AnimatedTexture2D () override;

			bool createTexture (Renderer & renderer, const std::stop_token & stopToken) override;

			/** @brief Destroys the image, the views (the per-frame ones included) and drops the sampler. Always true. */
			bool destroyTexture () override;

			/** @brief One 2D view per layer, index = frame index (empty until created). */
			[[nodiscard]]
			const std::vector< std::shared_ptr< Vulkan::ImageView > > & frameImageViews () const noexcept { return m_frameImageViews; }

			/** @brief The levels of frames of that size: the setting (0 for the full chain) capped to the full chain. */
			[[nodiscard]]
			static uint32_t levelCount (uint32_t width, uint32_t height, uint32_t requested) noexcept;

			/** @brief The block format of the frames: the compressor's choice for frame 0, BC7 in place of BC4 when a frame is not opaque grey. */
			[[nodiscard]]
			static BlockFormat selectBlockFormat (const std::vector< MovieResource::Frame > & frames, bool sRGB, bool normalMap) noexcept;

		private:

			/** @brief Compresses every frame (on the renderer's pool when there is one) and uploads the chains. */
			CompressionOutcome createCompressedImage (Renderer & renderer, uint32_t levels, const std::stop_token & stopToken);

			/** @brief Builds every frame's chain on the CPU and uploads it. @return false, with an Error unless stopped. */
			bool createUncompressedImage (Renderer & renderer, uint32_t levels, const std::stop_token & stopToken);

			/** @brief The array view and one view per layer. @return false, with an Error, on failure. */
			bool createViews ();

			/** @brief Destroys the per-frame views on the device and forgets them. */
			void releaseFrameImageViews () noexcept;

			std::vector< std::shared_ptr< Vulkan::ImageView > > m_frameImageViews;
	};
}
