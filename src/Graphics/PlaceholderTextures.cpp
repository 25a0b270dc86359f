#include "PlaceholderTextures.hpp"

#include <array>

#include "LTCTables.hpp"
#include "Renderer.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/TransferManager.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		// The base class keeps a reference to this record, not a copy, so it must outlive the
		// textures. Namespace-scope storage gives it that lifetime.
		constexpr PlaceholderTexture::Kind ColorProjectionKind{
			DummyColorProjectionTexture::TracerTag, "dummy color projection texture", "ColorProjection", "Unable to get the color projection sampler for dummy texture !", "Dummy color projection texture (",
			VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, false};

		constexpr PlaceholderTexture::Kind ShadowKind{
			DummyShadowTexture::TracerTag, "dummy shadow texture", "ShadowMap", "Unable to get the shadow sampler for dummy shadow texture !", "Dummy shadow texture (",
			VK_FORMAT_D32_SFLOAT, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
			VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, true};
	}

	DummyColorProjectionTexture::DummyColorProjectionTexture (bool isCubemap) noexcept
		: PlaceholderTexture{ColorProjectionKind, isCubemap}
	{

	}

	DummyShadowTexture::DummyShadowTexture (bool isCubemap) noexcept
		: PlaceholderTexture{ShadowKind, isCubemap}
	{

	}

	// Needs m_image to exist on the hardware already. The transfer manager reports which step
	// failed, and the switch turns that into a message; None means that both the clear and the
	// layout change went through.
	bool
	PlaceholderTexture::clear (Renderer & renderer) const
	{
		using ClearStep = Vulkan::TransferManager::ClearStep;

		/* Colour placeholders are white, depth ones at the far plane. */
		VkClearValue value{};

		// VkClearValue is a union, so just the member matching the aspect may be filled.
		if ( m_kind.aspect == VK_IMAGE_ASPECT_DEPTH_BIT )
		{
			value.depthStencil = {1.0F, 0};
		}
		else
		{
			value.color = VkClearColorValue{{1.0F, 1.0F, 1.0F, 1.0F}};
		}

		switch ( renderer.transferManager().clearImageToLayout(*m_image, m_kind.aspect, value, m_kind.restingLayout) )
		{
			case ClearStep::Clear :
				TraceError{m_kind.tracerTag} << "Unable to clear " << m_kind.what << " !";

				return false;

			case ClearStep::ToRestingLayout :
				TraceError{m_kind.tracerTag} << "Unable to transition " << m_kind.what << " for shader read !";

				return false;

			case ClearStep::None :
				break;
		}

		return true;
	}

	bool
	PlaceholderTexture::create (Renderer & renderer)
	{
		if ( this->isCreated() )
		{
			return true;
		}

		// A cube view needs six array layers, one per face. The count goes to the image and to the
		// view's range, which must agree.
		const uint32_t layers = this->isCubemapTexture() ? 6 : 1;

		// Vulkan refuses a cube view of an image made without the cube-compatible flag. The layer
		// count is set before createOnHardware(), which needs it to make the image.
		m_image = std::make_shared< Vulkan::Image >(renderer.device(), VK_IMAGE_TYPE_2D, m_kind.format, VkExtent3D{1, 1, 1}, m_kind.usage, this->isCubemapTexture() ? VkImageCreateFlags{VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT} : VkImageCreateFlags{0}, 1);
		m_image->setArrayLayers(layers);

		if ( !m_image->createOnHardware() )
		{
			TraceError{m_kind.tracerTag} << "Unable to create the " << m_kind.what << " image !";

			return false;
		}

		if ( !this->clear(renderer) )
		{
			return false;
		}

		m_imageView = std::make_shared< Vulkan::ImageView >(m_image, this->type(), VkImageSubresourceRange{m_kind.aspect, 0, 1, 0, layers});

		if ( !m_imageView->createOnHardware() )
		{
			TraceError{m_kind.tracerTag} << "Unable to create the " << m_kind.what << " image view !";

			return false;
		}

		// Copied to a local so that the lambda captures a plain bool and holds no pointer to this
		// texture.
		const bool depthCompare = m_kind.depthCompare;

		// The 2D and cube textures of one kind ask for the same sampler name, so these settings
		// must not depend on the shape.
		m_sampler = renderer.getSampler(m_kind.samplerName, [depthCompare] (Settings & /*settings*/, VkSamplerCreateInfo & createInfo) {
			createInfo.magFilter = VK_FILTER_LINEAR;
			createInfo.minFilter = VK_FILTER_LINEAR;
			createInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
			createInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.minLod = 0.0F;
			createInfo.maxLod = 1.0F;
			createInfo.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;

			if ( depthCompare )
			{
				// The comparison is reference <= stored depth. The stored depth is 1.0, so a
				// reference of 0.3 or of 1.0 passes, and linear filtering between equal texels
				// changes nothing.
				createInfo.compareEnable = VK_TRUE;
				createInfo.compareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
			}
		});

		if ( m_sampler == nullptr )
		{
			TraceError{m_kind.tracerTag} << m_kind.samplerFailure;

			return false;
		}

		TraceSuccess{m_kind.tracerTag} << m_kind.successPrefix << (this->isCubemapTexture() ? "Cubemap" : "2D") << ") created successfully.";

		return true;
	}

	bool
	LTCTexture::create (Renderer & renderer)
	{
		if ( this->isCreated() )
		{
			return true;
		}

		constexpr auto Size = static_cast< uint32_t >(LTC::TableSize);

		// The format takes four 16-bit floats, or 8 bytes, per texel, so a 64 × 64 layer holds
		// 32768 bytes. The tables must be stored as half floats in that layout.
		m_image = std::make_shared< Vulkan::Image >(renderer.device(), VK_IMAGE_TYPE_2D, VK_FORMAT_R16G16B16A16_SFLOAT, VkExtent3D{Size, Size, 1}, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);
		m_image->setArrayLayers(2);

		if ( !m_image->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the LTC table image !";

			return false;
		}

		/* One staging transfer: the matrix table at offset 0 (layer 0), the amplitude table after it (layer 1). */
		const std::array< Vulkan::Image::MipLevelData, 2 > layers{{
			{LTC::MatrixTable.data(), static_cast< uint32_t >(LTC::TableBytes), Size, Size},
			{LTC::AmplitudeTable.data(), static_cast< uint32_t >(LTC::TableBytes), Size, Size}
		}};

		// Both entries have the full table size: they are array layers, not shrinking mip levels,
		// in spite of the type's name.
		if ( !m_image->createFromMipChain(renderer.transferManager(), layers, 2) )
		{
			TraceError{TracerTag} << "Unable to upload the LTC tables !";

			return false;
		}

		// The view type and the two layers match what the constructor passes to OwnedTexture;
		// change them together.
		m_imageView = std::make_shared< Vulkan::ImageView >(m_image, VK_IMAGE_VIEW_TYPE_2D_ARRAY, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 2});

		if ( !m_imageView->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the LTC table image view !";

			return false;
		}

		// Linear filtering interpolates between neighbouring table entries, and clamping keeps a
		// lookup at the border from blending with the opposite edge. A maximum LOD of 0 holds
		// sampling to the single mip level.
		m_sampler = renderer.getSampler("LTCTables", [] (Settings & /*settings*/, VkSamplerCreateInfo & createInfo) {
			createInfo.magFilter = VK_FILTER_LINEAR;
			createInfo.minFilter = VK_FILTER_LINEAR;
			createInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
			createInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.minLod = 0.0F;
			createInfo.maxLod = 0.0F;
		});

		if ( m_sampler == nullptr )
		{
			TraceError{TracerTag} << "Unable to get the LTC table sampler !";

			return false;
		}

		return true;
	}
}
