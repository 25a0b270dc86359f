#pragma once

#include <cstdint>
#include <memory>

#include "Base/ClassIdentity.hpp"
#include "Graphics/CubemapMovieResource.hpp"
#include "AnimatedTexture.hpp"

namespace Ovl::Graphics::TextureResource
{
	/**
	 * @brief The sampled texture of a cubemap movie: one cube-array image of six layers per frame (layer 6 × f + k holds
	 * face k of frame f, faces +X, -X, +Y, -Y, +Z, -Z), linear 8-bit, one level, with a cube-array view and the shared
	 * "AnimatedCubemap" sampler. Once loaded it answers the animation queries from its movie.
	 * @note Messages go under "AnimatedTextureCubemapResource". The GPU objects are made on the loading thread that
	 * completes the movie; the queries may be called from any thread.
	 */
	class AnimatedTextureCubemap final : public AnimatedTexture< AnimatedTextureCubemap, CubemapMovieResource >
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("AnimatedTextureCubemapResource");
			static constexpr uint8_t Complexity{1};
			static constexpr auto SourceStore{"CubemapMovies"};
			static constexpr auto SourceWhat{"cubemap movie"};
			/** @brief The sampler's name in the renderer's cache. */
			static constexpr auto SamplerName{"AnimatedCubemap"};

			AnimatedTextureCubemap (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept
				: AnimatedTexture{serviceProvider, std::move(name), flags, {VK_IMAGE_VIEW_TYPE_CUBE_ARRAY, 3, true, true}}
			{

			}

			bool createTexture (Renderer & renderer, const std::stop_token & stopToken) override;
	};
}
