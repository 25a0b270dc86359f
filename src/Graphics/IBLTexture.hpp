#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Vulkan/OwnedTexture.hpp"

namespace Ovl::Graphics
{
	class Renderer;

	/**
	 * @brief A target of image-based lighting written by compute passes and sampled by shaders: the BRDF lookup table,
	 * the irradiance and prefiltered cubemaps of an environment, or an environment capture. RGBA16F, square, with one
	 * view to sample (every level and layer) and one storage view per mip level (2D for the lookup table, 2D array of
	 * the six faces for the cubemaps).
	 * @note Created and destroyed by one thread (the owner's); afterwards only read.
	 */
	class IBLTexture final : public Vulkan::OwnedTexture
	{
		public:

			static constexpr auto TracerTag{"IBLTexture"};

			/** @brief What the texture holds; fixes its size, levels, usage and sampler. */
			enum class Role : uint8_t
			{
				BRDFLut = 0,
				IrradianceCubemap = 1,
				PrefilteredCubemap = 2,
				EnvironmentCapture = 3
			};

			/** @brief The fixed parameters of a role. */
			struct RoleParameters
			{
				const char * name;
				uint32_t size;
				uint32_t mipLevels;
			};

			/** @brief "BRDFLut" 128 × 1, "IrradianceCubemap" 32 × 1, "PrefilteredCubemap" 128 × 6, "EnvironmentCapture" 64 × 7; "Unknown" 0 × 1 otherwise. */
			[[nodiscard]]
			static RoleParameters parameters (Role role) noexcept;

			/** @brief Stores the role; nothing is created. */
			explicit IBLTexture (Role role) noexcept : OwnedTexture{role == Role::BRDFLut ? Flat2D : Cubemap}, m_role{role} { }

			IBLTexture (const IBLTexture & copy) = delete;
			IBLTexture (IBLTexture && other) = delete;
			IBLTexture & operator= (const IBLTexture & copy) = delete;
			IBLTexture & operator= (IBLTexture && other) = delete;

			~IBLTexture () override { this->destroy(); }

			/** @brief Makes the image, the sampled view, the storage views and takes the role's sampler; true at once when created. @return false, with an Error, on failure (what was made stays until destroy()). */
			bool create (Renderer & renderer);

			/** @brief Releases the sampler, the storage views (last first), the sampled view and the image; the role stays. */
			void destroy () noexcept;

			[[nodiscard]]
			Role role () const noexcept { return m_role; }

			/** @brief The image's mip level count; 0 before creation. */
			[[nodiscard]]
			uint32_t mipLevels () const noexcept;

			/** @brief The storage view of a mip level; null when the level is out of range or not made. */
			[[nodiscard]]
			std::shared_ptr< Vulkan::ImageView > storageView (uint32_t mipLevel) const noexcept;

		private:

			/** @brief Takes the role's sampler from the renderer's cache. */
			[[nodiscard]]
			std::shared_ptr< Vulkan::Sampler > requestSampler (Renderer & renderer) const;

			std::vector< std::shared_ptr< Vulkan::ImageView > > m_storageViews;
			Role m_role;
	};
}
