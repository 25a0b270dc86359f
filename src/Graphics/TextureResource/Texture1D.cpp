#include "Texture1D.hpp"

#include <algorithm>

#include "Base/PixelFactory/Processor.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/Renderer.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Texture2D.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Sampler.hpp"

namespace Ovl::Graphics::TextureResource
{
	using Pixmap8 = Base::PixelFactory::Pixmap< uint8_t >;
	using Processor8 = Base::PixelFactory::Processor< uint8_t >;

	Texture1D::Texture1D (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: Abstract{serviceProvider, std::move(name), flags}
	{

	}

	Texture1D::~Texture1D ()
	{
		this->destroyTexture();
	}

	bool
	Texture1D::load ()
	{
		return this->loadSource(m_localData, this->defaultSource< ImageResource >(), ClassId, "image");
	}

	bool
	Texture1D::load (const std::filesystem::path & filepath)
	{
		auto source = this->storeSource< ImageResource >(filepath, "Images", ClassId);

		if ( source == nullptr )
		{
			static_cast< void >(this->failLoading());

			return false;
		}

		return this->load(source);
	}

	bool
	Texture1D::load (const Json::Value & /*data*/)
	{
		return this->refuseJSON(ClassId);
	}

	bool
	Texture1D::load (const std::shared_ptr< ImageResource > & image)
	{
		return this->loadSource(m_localData, image, ClassId, "image");
	}

	bool
	Texture1D::onDependencyFailed (const Resources::ResourceTrait & dependency)
	{
		return this->takeDefaultData(m_localData, dependency);
	}

	bool
	Texture1D::isCreated () const noexcept
	{
		return objectsCreated(m_image, m_imageView, m_sampler);
	}

	bool
	Texture1D::createTexture (Renderer & renderer, const std::stop_token & stopToken)
	{
		if ( stopToken.stop_requested() )
		{
			return false;
		}

		const auto lease = m_localData != nullptr ? m_localData->acquireLocalData() : Resources::ResourceTrait::LocalDataLease{};

		if ( !lease )
		{
			TraceError{ClassId} << "The pixels of texture '" << this->name() << "' could not come back (their released CPU copy failed to reload) !";

			return false;
		}

		const auto & pixmap = m_localData->data();

		if ( !this->validateTexture(pixmap) )
		{
			return false;
		}

		/* The ramp is the first row; a grey ramp in sRGB becomes RGBA where one-channel sRGB is not fully usable. */
		const auto width = m_localData->width();
		Pixmap8 row;

		if ( !Processor8::crop(pixmap, {0, 0, width, 1}, row) )
		{
			TraceError{ClassId} << "Unable to create an image !";

			return false;
		}

		if ( this->isSRGB() && row.channelCount() == 1 && !Texture2D::supportsGreyScaleColour(renderer) )
		{
			row = Processor8::toRGBA(row, 1.0F);
		}

		/* A setting of 0 levels asks for the full chain, as for 2D textures. */
		const auto requested = mipMappingLevelsSetting(renderer.primaryServices().settings());
		const auto full = fullChainLevels(width);
		const auto levels = requested == 0 ? full : std::min(requested, full);

		m_image = std::make_shared< Vulkan::Image >(renderer.device(), VK_IMAGE_TYPE_1D, channelFormat(row.channelCount(), this->isSRGB()), VkExtent3D{width, 1, 1},
			VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, 0, levels);

		if ( !m_image->create(renderer.transferManager(), row) )
		{
			TraceError{ClassId} << "Unable to create an image !";

			m_image.reset();

			return false;
		}

		m_imageView = createImageView(m_image, VK_IMAGE_VIEW_TYPE_1D, true, ClassId);

		if ( m_imageView == nullptr )
		{
			return false;
		}

		m_sampler = renderer.getSampler("Texture1D", [] (Settings & settings, VkSamplerCreateInfo & createInfo) {
			applyFilterSettings(settings, createInfo);

			createInfo.anisotropyEnable = VK_FALSE;
			createInfo.maxAnisotropy = 1.0F;
			createInfo.maxLod = maxLodSetting(settings);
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
	Texture1D::destroyTexture ()
	{
		releaseObjects(m_image, m_imageView, m_sampler);

		return true;
	}

	bool
	Texture1D::isGrayScale () const noexcept
	{
		return this->isLoaded() && m_localData != nullptr && m_localData->isGrayScale();
	}

	Base::PixelFactory::Color< float >
	Texture1D::averageColor () const noexcept
	{
		if ( !this->isLoaded() || m_localData == nullptr )
		{
			return {0.0F, 0.0F, 0.0F, 1.0F};
		}

		return m_localData->averageColor();
	}
}
