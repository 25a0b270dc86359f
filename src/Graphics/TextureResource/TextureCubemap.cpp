#include "TextureCubemap.hpp"

#include <numbers>

#include "Graphics/CubemapResource.hpp"
#include "Graphics/Renderer.hpp"
#include "Settings.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Sampler.hpp"

namespace Ovl::Graphics::TextureResource
{
	TextureCubemap::TextureCubemap (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: Abstract{serviceProvider, std::move(name), flags}
	{

	}

	TextureCubemap::~TextureCubemap ()
	{
		this->destroyTexture();
	}

	bool
	TextureCubemap::load ()
	{
		return this->loadSource(m_localData, this->defaultSource< CubemapResource >(), ClassId, "cubemap");
	}

	bool
	TextureCubemap::load (const std::filesystem::path & filepath)
	{
		auto source = this->storeSource< CubemapResource >(filepath, "Cubemaps", ClassId);

		if ( source == nullptr )
		{
			static_cast< void >(this->failLoading());

			return false;
		}

		return this->load(source);
	}

	bool
	TextureCubemap::load (const Json::Value & /*data*/)
	{
		return this->refuseJSON(ClassId);
	}

	bool
	TextureCubemap::load (const std::shared_ptr< CubemapResource > & source)
	{
		return this->loadSource(m_localData, source, ClassId, "cubemap");
	}

	bool
	TextureCubemap::onDependencyFailed (const Resources::ResourceTrait & dependency)
	{
		return this->takeDefaultData(m_localData, dependency);
	}

	bool
	TextureCubemap::isCreated () const noexcept
	{
		return objectsCreated(m_image, m_imageView, m_sampler);
	}

	bool
	TextureCubemap::createTexture (Renderer & renderer, const std::stop_token & stopToken)
	{
		if ( stopToken.stop_requested() )
		{
			return false;
		}

		const auto lease = m_localData != nullptr ? m_localData->acquireLocalData() : Resources::ResourceTrait::LocalDataLease{};

		if ( !lease )
		{
			TraceError{ClassId} << "The faces of texture '" << this->name() << "' could not come back (their released CPU copy failed to reload) !";

			return false;
		}

		VkFormat format = VK_FORMAT_R16G16B16A16_SFLOAT;

		if ( !m_localData->isHDR() )
		{
			for ( uint32_t face = 0; face < 6; ++face )
			{
				if ( !this->validateTexture(m_localData->data(face)) )
				{
					return false;
				}
			}

			format = channelFormat(m_localData->data(0).channelCount(), this->isSRGB());
		}

		const auto faceSize = m_localData->faceSize();

		m_image = std::make_shared< Vulkan::Image >(renderer.device(), VK_IMAGE_TYPE_2D, format, VkExtent3D{faceSize, faceSize, 1},
			VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT, fullChainLevels(faceSize));
		m_image->setArrayLayers(6);

		if ( !m_image->create(renderer.transferManager(), m_localData) )
		{
			TraceError{ClassId} << "Unable to create an image !";

			m_image.reset();

			return false;
		}

		m_imageView = createImageView(m_image, VK_IMAGE_VIEW_TYPE_CUBE, false, ClassId);

		if ( m_imageView == nullptr )
		{
			return false;
		}

		m_sampler = renderer.getSampler("Cubemap", [] (Settings & settings, VkSamplerCreateInfo & createInfo) {
			applyFilterSettings(settings, createInfo);

			const auto anisotropy = settings.getOrSetDefault< float >(AnisotropyLevelsKey, DefaultGraphicsTextureAnisotropy);

			if ( anisotropy > 1.0F )
			{
				createInfo.anisotropyEnable = VK_TRUE;
				createInfo.maxAnisotropy = anisotropy;
			}

			createInfo.maxLod = 1000.0F;
		});

		if ( m_sampler == nullptr )
		{
			TraceError{ClassId} << "Unable to get a sampler !";

			return false;
		}

		m_localData->markLocalDataReleasable();

		return true;
	}

	bool
	TextureCubemap::destroyTexture ()
	{
		releaseObjects(m_image, m_imageView, m_sampler);

		return true;
	}

	bool
	TextureCubemap::isGrayScale () const noexcept
	{
		return this->isLoaded() && m_localData != nullptr && m_localData->isGrayScale();
	}

	Base::PixelFactory::Color< float >
	TextureCubemap::averageColor () const noexcept
	{
		if ( !this->isLoaded() || m_localData == nullptr )
		{
			return {0.0F, 0.0F, 0.0F, 1.0F};
		}

		return m_localData->averageColor();
	}

	float
	TextureCubemap::hemisphereIlluminanceFactor () const noexcept
	{
		if ( !this->isLoaded() || m_localData == nullptr )
		{
			return std::numbers::pi_v< float >;
		}

		return m_localData->hemisphereIlluminanceFactor();
	}
}
