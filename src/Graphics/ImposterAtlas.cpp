/*
 * Builds two square mipmapped textures, an sRGB albedo and a half-float normal map, and fills them
 * from rendered images through recorded GPU commands. create() has to succeed before recordBake(),
 * which only records work that takes effect when the command buffer is executed. Between
 * operations both images rest in the shader-read layout: creation clears them into it, a bake
 * starts from it and returns to it, and writeAlbedo() downloads from it. The atlas owns the
 * images, while the textures handed out carry the views and the shared sampler; release() takes
 * them down in the opposite order of creation.
 */
#include "ImposterAtlas.hpp"

#include <algorithm>
#include <bit>

#include "Base/PixelFactory/FileIO.hpp"
#include "Base/PixelFactory/Pixmap.hpp"
#include "Renderer.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/OwnedTexture.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"
#include "Vulkan/TransferManager.hpp"

namespace Ovl::Graphics
{
	/** @brief One atlas image as a sampled 2D texture: the image, its view over every level and the atlas's sampler. */
	class ImposterAtlas::AtlasTexture final : public Vulkan::OwnedTexture
	{
		public:

			AtlasTexture (std::shared_ptr< Vulkan::Image > image, std::shared_ptr< Vulkan::ImageView > imageView, std::shared_ptr< Vulkan::Sampler > sampler) noexcept
				: OwnedTexture{Flat2D, std::move(image), std::move(imageView), std::move(sampler)}
			{

			}

			AtlasTexture (const AtlasTexture & copy) = delete;
			AtlasTexture (AtlasTexture && other) = delete;
			AtlasTexture & operator= (const AtlasTexture & copy) = delete;
			AtlasTexture & operator= (AtlasTexture && other) = delete;

			/* The image belongs to the atlas, which destroys it after its textures: only the reference goes here, the
			 * sampler and the view then go as in every texture. */
			~AtlasTexture () override
			{
				m_image.reset();
			}
	};

	namespace
	{
		// The stages that wait for a bake, and that a bake waits for. A shader of another stage,
		// such as compute, would not be synchronised by the barriers below if it sampled the
		// atlas.
		constexpr VkPipelineStageFlags ShaderStages{VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT};

		/* The side of a mip level: integer halving, never below one pixel. */
		[[nodiscard]]
		int32_t
		levelSide (uint32_t side, uint32_t level) noexcept
		{
			// A side of 100 gives 100, 50, 25, 12, 6, 3, 1, and a level beyond that stays at 1
			// because a blit needs a non-empty region. The result is signed since Vulkan offsets
			// are.
			return static_cast< int32_t >(std::max(side >> level, 1U));
		}

		// Moves a run of mip levels, on all layers, from one layout to another. The old layout
		// must be the one these levels really have at that point of the command buffer, otherwise
		// their content is not preserved reliably.
		void
		recordLayoutBarrier (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Image & image, uint32_t baseLevel, uint32_t levelCount,
			VkImageLayout oldLayout, VkImageLayout newLayout, VkAccessFlags srcAccess, VkAccessFlags dstAccess, VkPipelineStageFlags srcStages, VkPipelineStageFlags dstStages)
		{
			const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, baseLevel, levelCount, 0, image.arrayLayers()};

			commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{image.handle(), srcAccess, dstAccess, oldLayout, newLayout, range}, srcStages, dstStages);
		}
	}

	// Out-of-range arguments are corrected, not refused: a grid of 1 becomes 2, and 0 mip levels
	// become 1. For a cell of 128 the bit width is 8, so a request for 10 levels is cut to 8, the
	// last being the one where a cell has shrunk to a single texel. The level count reads the
	// already corrected m_cellSize, so that member has to be initialised first.
	ImposterAtlas::ImposterAtlas (std::string name, uint32_t gridSize, uint32_t cellSize, uint32_t mipLevels) noexcept
		: m_name{std::move(name)},
		m_gridSize{std::max(gridSize, 2U)},
		m_cellSize{std::max(cellSize, 1U)},
		/* floor(log2(cellSize)) + 1 is the bit width of the cell size. */
		m_mipLevels{mipLevels == 0 ? 1U : std::min(mipLevels, static_cast< uint32_t >(std::bit_width(m_cellSize)))}
	{

	}

	ImposterAtlas::~ImposterAtlas ()
	{
		this->release();
	}

	// The sampler is looked up by name and its maximum level depends on the level count, so each
	// count needs a name of its own; otherwise two atlases could share a sampler with the wrong
	// range. A non-default count of 3 gives "ImposterAtlas3".
	std::string
	ImposterAtlas::samplerName (uint32_t mipLevels)
	{
		return mipLevels == DefaultMipLevels ? std::string{"ImposterAtlas"} : "ImposterAtlas" + std::to_string(mipLevels);
	}

	// The conversion to the base pointer needs the full definition of AtlasTexture, which exists
	// only in this source file, so the body cannot move to a place that sees just its declaration.
	// Null before create().
	std::shared_ptr< Vulkan::TextureInterface >
	ImposterAtlas::albedoTexture () const noexcept
	{
		return m_albedoTexture;
	}

	std::shared_ptr< Vulkan::TextureInterface >
	ImposterAtlas::normalTexture () const noexcept
	{
		return m_normalTexture;
	}

	bool
	ImposterAtlas::isCreated () const noexcept
	{
		return m_albedoTexture != nullptr && m_albedoTexture->isCreated() && m_normalTexture != nullptr && m_normalTexture->isCreated();
	}

	// The textures go first, as they hold the views that refer to the images. Null members are
	// skipped, so this also works on a half-built atlas, which create() relies on, and a second
	// call does nothing more.
	void
	ImposterAtlas::release () noexcept
	{
		m_albedoTexture.reset();
		m_normalTexture.reset();

		for ( auto * image : {&m_albedoImage, &m_normalImage} )
		{
			if ( *image != nullptr )
			{
				(*image)->destroyFromHardware();
				image->reset();
			}
		}
	}

	bool
	ImposterAtlas::makeImage (Renderer & renderer, VkFormat format, const std::string & imageName, std::shared_ptr< Vulkan::Image > & image, std::shared_ptr< Vulkan::ImageView > & view) const
	{
		// Image and view are written to the caller's references as soon as they are constructed,
		// even if a later step fails, so that the caller can release them. Transfer destination
		// usage serves the clear and the blits, transfer source the mip halvings and the download.
		const auto side = this->side();

		image = std::make_shared< Vulkan::Image >(renderer.device(), VK_IMAGE_TYPE_2D, format, VkExtent3D{side, side, 1},
			VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, 0, m_mipLevels);

		if ( !image->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the image of '" << imageName << "' !";

			return false;
		}

		view = std::make_shared< Vulkan::ImageView >(image, VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, m_mipLevels, 0, 1});

		if ( !view->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the image view of '" << imageName << "' !";

			return false;
		}

		/* Sampled before its first bake, the atlas shows nothing. */
		const VkClearValue transparent{.color = VkClearColorValue{{0.0F, 0.0F, 0.0F, 0.0F}}};

		// The call reports the step that failed, so None means success. Besides the colour, it
		// sets the layout that the first barrier of every bake names as the old one.
		if ( renderer.transferManager().clearImageToLayout(*image, VK_IMAGE_ASPECT_COLOR_BIT, transparent, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) != Vulkan::TransferManager::ClearStep::None )
		{
			TraceError{TracerTag} << "Unable to clear the image of '" << imageName << "' !";

			return false;
		}

		return true;
	}

	bool
	ImposterAtlas::create (Renderer & renderer)
	{
		if ( this->isCreated() )
		{
			return true;
		}

		// Drops whatever is left of an incomplete atlas before building it anew.
		this->release();

		/* Step 1: the sampler, over exactly the atlas's levels. */
		const auto maxLod = static_cast< float >(m_mipLevels - 1);
		// m_mipLevels is at least 1, so the subtraction above cannot wrap; 8 levels give a maximum
		// of 7.0. Clamping keeps filtering at the border from pulling in texels of the opposite
		// edge.
		auto sampler = renderer.getSampler(samplerName(m_mipLevels), [maxLod] (Settings & /*settings*/, VkSamplerCreateInfo & createInfo) {
			createInfo.magFilter = VK_FILTER_LINEAR;
			createInfo.minFilter = VK_FILTER_LINEAR;
			createInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
			createInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.anisotropyEnable = VK_FALSE;
			createInfo.minLod = 0.0F;
			createInfo.maxLod = maxLod;
		});

		if ( sampler == nullptr )
		{
			TraceError{TracerTag} << "Unable to get the sampler of the imposter atlas '" << m_name << "' !";

			return false;
		}

		/* Steps 2 and 3: the two images and their views. */
		std::shared_ptr< Vulkan::ImageView > albedoView;
		std::shared_ptr< Vulkan::ImageView > normalView;

		// If the albedo fails, the normal image is not attempted and normalView stays null. Albedo
		// is stored as sRGB, so sampling and linear blits work on linear values; the float format
		// lets the normal map hold negative components.
		if ( !this->makeImage(renderer, VK_FORMAT_R8G8B8A8_SRGB, m_name + "/Albedo", m_albedoImage, albedoView)
			|| !this->makeImage(renderer, VK_FORMAT_R16G16B16A16_SFLOAT, m_name + "/Normal", m_normalImage, normalView) )
		{
			// On failure the views have no texture to own them yet, so they are released here,
			// before release() destroys the images they refer to.
			Vulkan::OwnedTexture::releaseView(albedoView);
			Vulkan::OwnedTexture::releaseView(normalView);
			this->release();

			return false;
		}

		/* Step 4: the two textures, sharing the sampler. */
		m_albedoTexture = std::make_shared< AtlasTexture >(m_albedoImage, std::move(albedoView), sampler);
		// The sampler is moved only in this second construction; moving it in the first one would
		// leave the normal texture without a sampler.
		m_normalTexture = std::make_shared< AtlasTexture >(m_normalImage, std::move(normalView), std::move(sampler));

		return true;
	}

	// Both sources must already be in the transfer-source layout and as large as the atlas, and
	// the command buffer must be recording outside a render pass, where blits are allowed.
	bool
	ImposterAtlas::recordBake (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Image & albedo, const Vulkan::Image & normal)
	{
		if ( !this->isCreated() )
		{
			TraceError{TracerTag} << "The imposter atlas '" << m_name << "' is not created, the bake is dropped !";

			return false;
		}

		this->recordCopyAndMips(commandBuffer, albedo, *m_albedoImage);
		this->recordCopyAndMips(commandBuffer, normal, *m_normalImage);

		// Set once the commands are recorded, not once the GPU has run them.
		m_baked = true;

		return true;
	}

	// With 3 levels, all start as transfer destinations. Level 0 is filled, turned into a source
	// and halved into level 1; level 1 is turned into a source and halved into level 2. Levels 0
	// and 1 then leave the source layout and level 2 leaves the destination layout, so all three
	// end up readable by shaders.
	void
	ImposterAtlas::recordCopyAndMips (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Image & source, Vulkan::Image & target) const
	{
		const auto side = this->side();
		const auto last = m_mipLevels - 1;

		/* Step 1: the whole atlas image receives the transfers. */
		recordLayoutBarrier(commandBuffer, target, 0, m_mipLevels, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
			VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, ShaderStages, VK_PIPELINE_STAGE_TRANSFER_BIT);

		/* Step 2: level 0 as rendered, texel for texel. */
		VkImageBlit copy{};
		// The first offsets stay at zero from the initialisation, so both regions cover the full
		// level. Equal sizes make nearest filtering an exact copy.
		copy.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
		copy.srcOffsets[1] = {levelSide(side, 0), levelSide(side, 0), 1};
		copy.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
		copy.dstOffsets[1] = copy.srcOffsets[1];
		commandBuffer.blitImage(source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, copy, VK_FILTER_NEAREST);

		/* Step 3: each level from the one above it. */
		for ( uint32_t level = 1; level < m_mipLevels; ++level )
		{
			// Makes the previous blit's writes to this level visible before the next blit reads
			// it; without the barrier a halving could read unfinished texels.
			recordLayoutBarrier(commandBuffer, target, level - 1, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
				VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);

			VkImageBlit halving{};
			halving.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level - 1, 0, 1};
			halving.srcOffsets[1] = {levelSide(side, level - 1), levelSide(side, level - 1), 1};
			halving.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
			halving.dstOffsets[1] = {levelSide(side, level), levelSide(side, level), 1};
			// Source and target are the same image, which is allowed here because the two regions
			// lie in different mip levels, each in its own layout.
			commandBuffer.blitImage(target, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, halving, VK_FILTER_LINEAR);
		}

		/* Steps 4 and 5: the levels read by the halvings, then the last one written, back to the shaders. */
		if ( m_mipLevels > 1 )
		{
			// With a single level, last is 0 and this barrier would cover zero levels, which
			// Vulkan does not accept, hence the condition.
			recordLayoutBarrier(commandBuffer, target, 0, last, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
				VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, ShaderStages);
		}

		// The last level is never read by a halving, so it is still a transfer destination. With a
		// single level this is level 0 itself.
		recordLayoutBarrier(commandBuffer, target, last, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
			VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, ShaderStages);

		/* Step 6. */
		target.setCurrentLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	}

	// The layout passed to the download is the resting one, so a recorded bake must have finished
	// on the GPU first. Before any bake the file holds the transparent clear colour. An atlas
	// without an albedo image gives false without a message.
	bool
	ImposterAtlas::writeAlbedo (Vulkan::TransferManager & transferManager, const std::filesystem::path & filepath) const
	{
		if ( m_albedoImage == nullptr )
		{
			return false;
		}

		Base::PixelFactory::Pixmap< uint8_t > pixmap;

		if ( !transferManager.downloadImage(*m_albedoImage, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, pixmap) )
		{
			TraceError{TracerTag} << "Unable to download the albedo of the imposter atlas '" << m_name << "' !";

			return false;
		}

		return Base::PixelFactory::FileIO::write(pixmap, filepath, true);
	}
}
