#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "Base/PixelFactory/Color.hpp"
#include "Base/PixelFactory/Pixmap.hpp"
#include "Resources/Container.hpp"
#include "Resources/ResourceTrait.hpp"
#include "Tracer.hpp"
#include "Vulkan/OwnedTexture.hpp"

namespace Ovl
{
	class Settings;

	namespace Graphics
	{
		class Renderer;
	}

	namespace Vulkan
	{
		class Image;
		class ImageView;
		class Sampler;
	}
}

namespace Ovl::Graphics::TextureResource
{
	/** @brief The addressing of a 2D texture's sampler on one axis. */
	enum class AddressMode : uint8_t
	{
		Repeat = 0,
		MirroredRepeat = 1,
		ClampToEdge = 2
	};

	/** @brief The settings keys of the texture resources. */
	static constexpr auto MagFilterKey{"Core/Graphics/Texture/MagFilter"};
	static constexpr auto MinFilterKey{"Core/Graphics/Texture/MinFilter"};
	static constexpr auto MipFilterKey{"Core/Graphics/Texture/MipFilter"};
	static constexpr auto MipMappingLevelsKey{"Core/Graphics/Texture/MipMappingLevels"};
	static constexpr auto AnisotropyLevelsKey{"Core/Graphics/Texture/AnisotropyLevels"};
	static constexpr auto BlockCompressionKey{"Core/Graphics/Texture/BlockCompression"};
	static constexpr auto NormalSkippedMipsKey{"Core/Graphics/Texture/NormalSkippedMips"};
	static constexpr auto AlbedoSkippedMipsKey{"Core/Graphics/Texture/AlbedoSkippedMips"};
	static constexpr auto DataSkippedMipsKey{"Core/Graphics/Texture/DataSkippedMips"};
	static constexpr auto DefaultFilter{"nearest"};
	static constexpr uint32_t DefaultGraphicsTextureMipMappingLevels{1};
	static constexpr float DefaultGraphicsTextureAnisotropy{0.0F};
	static constexpr bool DefaultGraphicsTextureBlockCompression{true};

	/** @brief The uncompressed 8-bit format of a channel count (1 to 4; VK_FORMAT_UNDEFINED otherwise), sRGB or linear. */
	[[nodiscard]]
	VkFormat channelFormat (size_t channelCount, bool sRGB) noexcept;

	/** @brief Sets the three filters from the settings ("linear" exactly gives linear, anything else nearest). */
	void applyFilterSettings (Settings & settings, VkSamplerCreateInfo & createInfo);

	/**
	 * @brief The sampler of a mipmapped 2D texture from the settings: the three filters, anisotropy above 1 with that
	 * maximum, and the maximum level of detail of maxLodSetting(). Addressing keeps what the caller set.
	 */
	void applyMipmappedSamplerSettings (Settings & settings, VkSamplerCreateInfo & createInfo);

	/** @brief "Core/Graphics/Texture/MipMappingLevels" as a float when above 0, otherwise 1000. */
	[[nodiscard]]
	float maxLodSetting (Settings & settings);

	/** @brief "Core/Graphics/Texture/MipMappingLevels" read as maxLodSetting() reads it, as an unsigned count (the whole part); the default when negative. */
	[[nodiscard]]
	uint32_t mipMappingLevelsSetting (Settings & settings);

	/** @brief What a caller wants of a store texture; all false asks for the plain resource. */
	struct Usage
	{
		bool sRGB{false};
		bool flipNormalMapY{false};
		bool normalMap{false};
		bool fullResolution{false};

		/** @brief True when the usage asks for nothing. */
		[[nodiscard]]
		bool isPlain () const noexcept { return !sRGB && !flipNormalMapY && !normalMap && !fullResolution; }

		/** @brief The name of the variant of the store texture: the name followed by "#sRGB", "#flipY", "#normal", "#full" as asked, in that order. */
		[[nodiscard]]
		std::string variantName (std::string_view name) const;
	};

	/**
	 * @brief The base of every texture resource: a resource of a store (it declares its source as a dependency) and a
	 * sampled texture created on the GPU once the source is loaded. Its identity (sRGB, normal map, normal-map Y flip,
	 * full resolution) may be set only before its loading starts.
	 * @note The identity flags are atomics (any thread); the GPU objects are made on the thread that completes the last
	 * dependency and published by the Loaded status that follows (isCreated()). Messages of the base go under
	 * "AbstractTextureResource", those of a concrete class under its label.
	 */
	class Abstract : public Vulkan::OwnedTexture, public Resources::ResourceTrait
	{
		public:

			static constexpr auto TracerTag{"AbstractTextureResource"};

			/** @brief Creates the GPU image, view and sampler from the loaded source. @return false, with an Error unless stopped. */
			virtual bool createTexture (Renderer & renderer, const std::stop_token & stopToken) = 0;

			/** @brief Releases the GPU objects. */
			virtual bool destroyTexture () = 0;

			[[nodiscard]]
			virtual bool isGrayScale () const noexcept = 0;

			[[nodiscard]]
			virtual Base::PixelFactory::Color< float > averageColor () const noexcept = 0;

			[[nodiscard]]
			virtual bool isBinaryAlphaMask () const noexcept { return false; }

			/** @brief Creates the texture on the GPU once every dependency is loaded (nothing when already created). */
			bool onDependenciesLoaded (const std::stop_token & stopToken) override;

			/**
			 * @brief Whether the texture is loaded and its image, view and sampler exist: false while the loading thread
			 * still makes them. Any thread; once it answered true, image(), imageView() and sampler() may be read from
			 * that thread too (the Loaded status is stored after the objects, and read before them).
			 */
			[[nodiscard]]
			bool isCreated () const noexcept override { return this->isLoaded() && OwnedTexture::isCreated(); }

			/** @name Identity. Each answers false, with an Error, once the loading started (the flag then keeps its value). */
			/** @{ */
			bool enableSRGB (bool state);
			bool enableFlipNormalMapY (bool state);
			bool enableNormalMap (bool state);
			bool enableFullResolution (bool state);
			/** @brief The alpha channel holds data (a packed map), not coverage: no colour is pulled under transparent texels and alpha is not rescaled across levels. */
			bool enableAlphaData (bool state);
			/** @brief The texels stay as given: never block-compressed, whatever the renderer allows (a picture shown as it is). */
			bool enableExactPixels (bool state);
			/** @} */

			[[nodiscard]]
			bool isSRGB () const noexcept { return m_sRGB.load(); }

			[[nodiscard]]
			bool isFlipNormalMapY () const noexcept { return m_flipNormalMapY.load(); }

			[[nodiscard]]
			bool isNormalMap () const noexcept { return m_normalMap.load(); }

			[[nodiscard]]
			bool isFullResolution () const noexcept { return m_fullResolution.load(); }

			[[nodiscard]]
			bool isAlphaData () const noexcept { return m_alphaData.load(); }

			[[nodiscard]]
			bool isExactPixels () const noexcept { return m_exactPixels.load(); }

			/** @brief Sets the sampler addressing (read by 2D textures at creation). No state check. */
			void
			setAddressModes (AddressMode modeU, AddressMode modeV) noexcept
			{
				m_addressModeU = modeU;
				m_addressModeV = modeV;
			}

			[[nodiscard]]
			AddressMode addressModeU () const noexcept { return m_addressModeU; }

			[[nodiscard]]
			AddressMode addressModeV () const noexcept { return m_addressModeV; }

			/**
			 * @brief Checks a freshly read pixmap, converting a non-RGBA one to RGBA (a Warning unless quiet conversion).
			 * @return false, with an Error under the class identifier, for an empty pixmap.
			 */
			static bool validatePixmap (const char * classIdentifier, const std::string & name, Base::PixelFactory::Pixmap< uint8_t > & pixmap);

			/** @brief True for a pixmap with size and data; otherwise an Error. Never converts. */
			[[nodiscard]]
			bool validateTexture (const Base::PixelFactory::Pixmap< uint8_t > & pixmap) const;

			/** @brief Inverts the green channel when the normal-map Y flip is set (pixmaps of 2 or more channels). */
			void applyFlipNormalMapY (Base::PixelFactory::Pixmap< uint8_t > & pixmap) const noexcept;

		protected:

			/** @brief shape: how the concrete class is sampled. */
			Abstract (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags, const Shape & shape) noexcept;

			/**
			 * @brief Makes a view over every level and layer of an image, with the format's component mapping when asked
			 * (single-channel images sampled as grey), else the identity.
			 * @return Null, with the Error "Unable to create an image view !" under the tag, on failure.
			 */
			[[nodiscard]]
			static std::shared_ptr< Vulkan::ImageView > createImageView (const std::shared_ptr< Vulkan::Image > & image, VkImageViewType viewType, bool greyMapping, const char * tracerTag);

			/** @brief Whether the identity may still change (Unloaded or ManualEnqueuing); an Error naming the property otherwise. */
			[[nodiscard]]
			bool isIdentityStillOpen (const char * property) const;

			/**
			 * @brief Replaces a failed source by the store's loaded "Default" resource of its class.
			 * @return false when there is no container, no loaded default, or the default is the failed resource itself.
			 */
			template< typename resource_t >
			bool
			takeDefaultData (std::shared_ptr< resource_t > & slot, const Resources::ResourceTrait & failed)
			{
				auto * container = this->serviceProvider().template container< resource_t >();

				if ( container == nullptr )
				{
					return false;
				}

				auto fallback = container->getResource(std::string{Resources::Default}, true);

				if ( fallback == nullptr || fallback.get() == &failed || !fallback->isLoaded() )
				{
					return false;
				}

				slot = std::move(fallback);

				return true;
			}

			/**
			 * @brief The load of a texture from its source resource: keeps it and declares it as the dependency.
			 * @return false, with an Error under the tag ("The <what> resource is an empty smart pointer !" or "Unable to add
			 * the <what> '<name>' as dependency !"), for a null source or a refused dependency.
			 */
			template< typename resource_t >
			bool
			loadSource (std::shared_ptr< resource_t > & slot, std::shared_ptr< resource_t > source, const char * tracerTag, const char * what)
			{
				if ( !this->initializeEnqueuing(false) )
				{
					return false;
				}

				if ( source == nullptr )
				{
					TraceError{tracerTag} << "The " << what << " resource is an empty smart pointer !";

					return this->setLoadSuccess(false);
				}

				slot = std::move(source);

				if ( !this->addDependency(slot) )
				{
					TraceError{tracerTag} << "Unable to add the " << what << " '" << slot->name() << "' as dependency !";

					return this->setLoadSuccess(false);
				}

				return this->setLoadSuccess(true);
			}

			/** @brief The source of a file of the store: the resource of the same name in the container of its class (asynchronous). */
			template< typename resource_t >
			[[nodiscard]]
			std::shared_ptr< resource_t >
			storeSource (const std::filesystem::path & filepath, const char * storeName, const char * tracerTag)
			{
				auto * container = this->serviceProvider().template container< resource_t >();

				if ( container == nullptr )
				{
					TraceError{tracerTag} << "No " << resource_t::ClassId << " container is registered, the texture '" << this->name() << "' cannot load " << filepath << " !";

					return nullptr;
				}

				return container->getResource(getResourceNameFromFilepath(filepath, storeName), true);
			}

			/** @brief The store's "Default" resource of a class; null without its container. */
			template< typename resource_t >
			[[nodiscard]]
			std::shared_ptr< resource_t >
			defaultSource ()
			{
				auto * container = this->serviceProvider().template container< resource_t >();

				return container != nullptr ? container->getResource(std::string{Resources::Default}, true) : nullptr;
			}

			/** @brief Refuses an inline JSON description: an Error under the tag, the load failed. */
			bool refuseJSON (const char * tracerTag);

		private:

			bool setIdentityFlag (std::atomic_bool & flag, bool state, const char * property);

			AddressMode m_addressModeU{AddressMode::Repeat};
			AddressMode m_addressModeV{AddressMode::Repeat};
			std::atomic_bool m_sRGB{false};
			std::atomic_bool m_flipNormalMapY{false};
			std::atomic_bool m_normalMap{false};
			std::atomic_bool m_fullResolution{false};
			std::atomic_bool m_alphaData{false};
			std::atomic_bool m_exactPixels{false};
	};

	/**
	 * @brief The texture of a store name for a usage: the plain resource (getResource) for a plain usage, "Default" or an
	 * unknown name; otherwise the variant resource named Usage::variantName(), created once on the calling thread from
	 * the name's store file with the usage's identity and shared by later requests. A name whose definition is not a
	 * local file answers the default texture, with an Error. Any thread.
	 */
	template< typename texture_t >
	std::shared_ptr< texture_t >
	getStoreTexture (Resources::Container< texture_t > & container, const std::string & name, const Usage & usage, bool asynchronous)
	{
		if ( usage.isPlain() || name == std::string{Resources::Default} || !container.isResourceExists(name) )
		{
			return container.getResource(name, asynchronous);
		}

		const auto variantName = usage.variantName(name);
		const auto filepath = container.localFilepath(name);

		if ( !filepath.has_value() )
		{
			TraceError{texture_t::ClassId} << "The texture '" << name << "' is not a file of the store, its variant '" << variantName << "' cannot be made !";

			return container.getResource(std::string{Resources::Default}, asynchronous);
		}

		return container.getOrCreateResourceSync(variantName, [&usage, &filepath] (texture_t & texture) {
			return texture.enableSRGB(usage.sRGB) && texture.enableFlipNormalMapY(usage.flipNormalMapY) && texture.enableNormalMap(usage.normalMap)
				&& texture.enableFullResolution(usage.fullResolution) && texture.load(*filepath);
		});
	}
}
