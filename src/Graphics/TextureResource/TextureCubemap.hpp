#pragma once

#include <cstdint>
#include <memory>

#include "Base/ClassIdentity.hpp"
#include "Graphics/CubemapResource.hpp"
#include "SourcedTexture.hpp"

namespace Ovl::Graphics::TextureResource
{
	/**
	 * @brief The sampled cube texture of a cubemap resource: the six faces as the six layers of one cube-compatible
	 * image (RGBA8, or RGBA16F for an HDR cubemap), the full mip chain, a cube view and the shared "Cubemap" sampler. Only
	 * the sRGB identity flag matters here.
	 * @note The chain of one-channel and RGBA faces is built on the CPU (MipChain, as 2D textures do) and uploaded whole;
	 * HDR faces are reduced by GPU blits. A software driver compiles its blit shaders at the first blit, which would
	 * weigh on the start-up of the default cubemap.
	 * @note Messages go under "TextureCubemapResource". Created on the loading thread that completes the cubemap.
	 */
	class TextureCubemap final : public SourcedTexture< TextureCubemap, CubemapResource >
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("TextureCubemapResource");
			static constexpr uint8_t Complexity{1};
			static constexpr auto SourceStore{"Cubemaps"};
			static constexpr auto SourceWhat{"cubemap"};

			TextureCubemap (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept
				: SourcedTexture{serviceProvider, std::move(name), flags, Cubemap}
			{

			}

			bool createTexture (Renderer & renderer, const std::stop_token & stopToken) override;

			/** @brief The cubemap's upper-hemisphere illuminance; π until loaded. */
			[[nodiscard]]
			float hemisphereIlluminanceFactor () const noexcept;

		private:

			/** @brief Whether the faces' levels are built on the CPU (8-bit faces of one or four channels). */
			[[nodiscard]]
			bool hasCPUMipChain () const noexcept;

			/** @brief Builds every level of the six faces and uploads them into the created image; false, traced, on failure. */
			bool uploadCPUMipChain (Renderer & renderer, uint32_t levelCount);
	};
}
