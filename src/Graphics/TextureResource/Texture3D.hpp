#pragma once

#include <cstdint>
#include <memory>

#include "Base/ClassIdentity.hpp"
#include "Graphics/VolumetricImageResource.hpp"
#include "SourcedTexture.hpp"

namespace Ovl::Graphics::TextureResource
{
	/**
	 * @brief The sampled 3D texture of a volumetric image: one 3D image with its lower levels generated on the GPU, a 3D
	 * view and the shared "Texture3D" sampler. Only the sRGB identity flag matters here.
	 * @note Messages go under "Texture3DResource". Created on the loading thread that completes the volume.
	 */
	class Texture3D final : public SourcedTexture< Texture3D, VolumetricImageResource >
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("Texture3DResource");
			static constexpr uint8_t Complexity{1};
			static constexpr auto SourceStore{"VolumetricImages"};
			static constexpr auto SourceWhat{"volumetric image"};

			Texture3D (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept
				: SourcedTexture{serviceProvider, std::move(name), flags, Volume3D}
			{

			}

			bool createTexture (Renderer & renderer, const std::stop_token & stopToken) override;
	};
}
