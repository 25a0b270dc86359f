/*
 * Releases the three objects of a sampled texture and tells whether they are usable. The
 * destructor runs destroy(), which empties each pointer, so a second call finds nothing to do.
 */
#include "OwnedTexture.hpp"

#include "Image.hpp"
#include "ImageView.hpp"
#include "Sampler.hpp"

namespace Ovl::Vulkan
{
	OwnedTexture::OwnedTexture (const Shape & shape, std::shared_ptr< Image > image, std::shared_ptr< ImageView > imageView, std::shared_ptr< Sampler > sampler) noexcept
		: m_image{std::move(image)}, m_imageView{std::move(imageView)}, m_sampler{std::move(sampler)}, m_shape{shape}
	{

	}

	OwnedTexture::~OwnedTexture ()
	{
		this->destroy();
	}

	void
	OwnedTexture::releaseView (std::shared_ptr< ImageView > & imageView) noexcept
	{
		if ( imageView != nullptr )
		{
			imageView->destroyFromHardware();
			imageView.reset();
		}
	}

	void
	OwnedTexture::destroy () noexcept
	{
		// The sampler only loses this reference, while destroyFromHardware() is called on the view
		// and the image however many other owners remain.
		m_sampler.reset();
		releaseView(m_imageView);

		if ( m_image != nullptr )
		{
			m_image->destroyFromHardware();
			m_image.reset();
		}
	}

	bool
	OwnedTexture::isCreated () const noexcept
	{
		return m_image != nullptr && m_image->isCreated() && m_imageView != nullptr && m_imageView->isCreated() && m_sampler != nullptr && m_sampler->isCreated();
	}
}
