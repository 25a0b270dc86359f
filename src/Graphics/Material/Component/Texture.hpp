#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include <json/value.h>

#include "Base/Math/Vector.hpp"
#include "Base/PixelFactory/Pixmap.hpp"
#include "Graphics/Material/Component/Interface.hpp"
#include "Graphics/TextureResource/Abstract.hpp"
#include "Graphics/Types.hpp"

namespace Ovl::Resources
{
	class AbstractServiceProvider;
}

namespace Ovl::Graphics::Material::Component
{
	/**
	 * @brief A channel sampled from a texture: the sampler uniform and the variable of the channel, the texture (a
	 * resource of the texture containers, or any texture such as a render target), its UV transform and set, the image
	 * channel single-channel maps read, and whether its alpha is used.
	 * @note Built while the material loads; create() runs on the loading thread that creates the material; the UV members
	 * are changed by the material before creation only. Messages go under "Texture".
	 */
	class Texture final : public Interface
	{
		public:

			static constexpr auto TracerTag{"Texture"};
			/** @brief The keys of a texture's description (a component's "Data"). */
			static constexpr std::string_view DescriptionKeys[]{"Name", "FlipNormalMapY", "Channel", "SourceChannel", "UVW", "UVWOffset", "EnableAlpha"};

			using Vector3 = Base::Math::Vector< 3, float >;
			using Channel = Base::PixelFactory::Channel;

			/**
			 * @brief Reads a texture description ("Name", "FlipNormalMapY", "Channel", "SourceChannel", "UVW", "UVWOffset",
			 * "EnableAlpha") and finds its texture by filling type. Reports no result: texture() stays null (traced) on failure.
			 */
			Texture (const char * samplerName, std::string variableName, const Json::Value & description, FillingType fillingType, Resources::AbstractServiceProvider & serviceProvider, Channel sourceChannel = Channel::Red, bool normalMap = false);

			/** @brief A texture resource sampled as it is. */
			Texture (const char * samplerName, std::string variableName, std::shared_ptr< TextureResource::Abstract > texture) noexcept;

			/** @brief A texture resource with its UV set, UVW scale and alpha use. */
			Texture (const char * samplerName, std::string variableName, std::shared_ptr< TextureResource::Abstract > texture, uint32_t uvChannel, const Vector3 & uvwScale, bool alphaEnabled) noexcept;

			/** @brief A texture that is no resource (a render target): it must exist on the GPU when the material is created. */
			Texture (const char * samplerName, std::string variableName, std::shared_ptr< Vulkan::TextureInterface > texture) noexcept;

			/**
			 * @brief Takes nextBinding as binding point (advancing it, even on failure) and creates the texture on the GPU
			 * when it is a resource not created yet. False without a texture or when the creation fails.
			 */
			bool create (Renderer & renderer, uint32_t & nextBinding, const std::stop_token & stopToken) override;

			[[nodiscard]] const std::string & variableName () const noexcept override { return m_variableName; }
			[[nodiscard]] Kind type () const noexcept override { return Kind::Texture; }
			[[nodiscard]] bool isOpaque () const noexcept override { return !m_alphaEnabled; }
			[[nodiscard]] std::shared_ptr< Vulkan::TextureInterface > texture () const noexcept override { return m_texture; }
			[[nodiscard]] std::shared_ptr< TextureResource::Abstract > textureResource () const noexcept override { return m_textureResource; }

			/** @brief The sampler at that set, the binding point and the GLSL type of the texture. */
			[[nodiscard]]
			Tessaline::Declaration::Sampler getSampler (uint32_t set) const override;

			/** @brief The GLSL sampler type of the texture ("sampler2D", "samplerCube", ...); null (traced) for an unknown type or no texture. */
			[[nodiscard]]
			const char * textureType () const noexcept;

			[[nodiscard]] const char * samplerName () const noexcept { return m_samplerName; }
			[[nodiscard]] uint32_t bindingPoint () const noexcept { return m_bindingPoint; }
			[[nodiscard]] Channel sourceChannel () const noexcept { return m_sourceChannel; }
			[[nodiscard]] bool isAlphaEnabled () const noexcept { return m_alphaEnabled; }

			/** @brief Shares the sampler and binding of another component of the same texture. */
			void
			shareBinding (const Texture & other) noexcept
			{
				m_samplerName = other.m_samplerName;
				m_bindingPoint = other.m_bindingPoint;
			}

			/* The UV transform and set, read and written by the material before creation. */

			[[nodiscard]] const Vector3 & uvwScale () const noexcept { return m_uvwScale; }
			[[nodiscard]] const Vector3 & uvwOffset () const noexcept { return m_uvwOffset; }
			[[nodiscard]] float uvwRotation () const noexcept { return m_uvwRotation; }
			[[nodiscard]] uint32_t uvChannel () const noexcept { return m_uvChannel; }

			void
			setUVWTransform (const Vector3 & scale, const Vector3 & offset, float rotation) noexcept
			{
				m_uvwScale = scale;
				m_uvwOffset = offset;
				m_uvwRotation = rotation;
			}

			void setUVChannel (uint32_t channel) noexcept { m_uvChannel = channel; }

			/** @brief The image channel a single-channel map reads; set by the material's setters before creation. */
			void setSourceChannel (Channel channel) noexcept { m_sourceChannel = channel; }

			/** @brief Whether the sampled alpha is the surface's (a render target's albedo, for instance). */
			void enableAlpha (bool state) noexcept { m_alphaEnabled = state; }

			/**
			 * @brief Whether the texture's colour space suits the variable: a variable ending with "Color" samples sRGB colour,
			 * any other linear data; the alpha channel and the "Default" texture suit any. False (traced) otherwise and
			 * without a texture.
			 */
			[[nodiscard]]
			static bool hasExpectedColorSpace (const std::string & variableName, const std::shared_ptr< TextureResource::Abstract > & texture, Channel sourceChannel);

			/** @brief Whether a variable samples colour (sRGB): its name ends with "Color". */
			[[nodiscard]]
			static bool expectsColor (const std::string & variableName) noexcept;

		private:

			/** @brief The usage asked of the store texture; empty (traced) when "FlipNormalMapY" is not a boolean. */
			[[nodiscard]]
			std::optional< TextureResource::Usage > parseUsage (const Json::Value & description, bool normalMap) const;

			void parseSamplingOptions (const Json::Value & description);

			const char * m_samplerName;
			std::string m_variableName;
			std::shared_ptr< Vulkan::TextureInterface > m_texture;
			std::shared_ptr< TextureResource::Abstract > m_textureResource;
			Vector3 m_uvwScale{1.0F, 1.0F, 1.0F};
			Vector3 m_uvwOffset{0.0F, 0.0F, 0.0F};
			uint32_t m_uvChannel{0};
			uint32_t m_bindingPoint{0};
			Channel m_sourceChannel{Channel::Red};
			float m_uvwRotation{0.0F};
			bool m_alphaEnabled{false};
	};

	/**
	 * @brief The texture a description names, from the container of its filling type: Gradient 1D, Texture 2D (a
	 * "Packed/" or "GPUTextures/" name only when its material made it), VolumeTexture 3D, Cubemap, AnimatedTexture.
	 * Null (traced) otherwise.
	 */
	[[nodiscard]]
	std::shared_ptr< TextureResource::Abstract > findStoreTexture (FillingType fillingType, const std::string & name, const TextureResource::Usage & usage, Resources::AbstractServiceProvider & serviceProvider);

	/**
	 * @brief Reads up to three floats of an array member into the vector, element after element; nothing when absent.
	 * The first element that is not a finite float stops the reading (traced), the ones before it written.
	 */
	void parseVector3 (const Json::Value & description, const char * key, Base::Math::Vector< 3, float > & vector);

	/** @brief The text form of a texture component: sampler, variable, types, resource, UVW scale, alpha and binding. */
	[[nodiscard]]
	std::string to_string (const Texture & component);

	std::ostream & operator<< (std::ostream & out, const Texture & component);
}
