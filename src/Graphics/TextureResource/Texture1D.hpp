#pragma once

#include <cstdint>
#include <memory>

#include "Base/ClassIdentity.hpp"
#include "Graphics/ImageResource.hpp"
#include "SourcedTexture.hpp"

namespace Ovl::Graphics::TextureResource
{
	/**
	 * @brief The sampled 1D texture of an image resource (lookup ramps): the first row of the image, its lower levels
	 * generated on the GPU, a 1D view (single-channel ramps sampled as grey) and the shared "Texture1D" sampler. Only the
	 * sRGB identity flag matters here.
	 * @note Messages go under "Texture1DResource". Created on the loading thread that completes the image.
	 */
	class Texture1D final : public SourcedTexture< Texture1D, ImageResource >
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("Texture1DResource");
			static constexpr uint8_t Complexity{1};
			static constexpr auto SourceStore{"Images"};
			static constexpr auto SourceWhat{"image"};

			Texture1D (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept
				: SourcedTexture{serviceProvider, std::move(name), flags, Flat1D}
			{

			}

			bool createTexture (Renderer & renderer, const std::stop_token & stopToken) override;
	};
}
