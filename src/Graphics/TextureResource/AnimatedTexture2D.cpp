/*
 * Puts the frames of a movie into one array image on the GPU and makes the views and the sampler
 * that read it. createTexture() leases the frame pixels, checks them, tries block compression when
 * it is wanted, and builds plain mip chains when it is not or when it falls back. Both ways line
 * up the levels of frame 0, then those of frame 1 and so on, in one upload list and leave the
 * result in m_image, which createViews() then reads. The CPU pixels are marked releasable as the
 * last step, once nothing can fail.
 */
#include "AnimatedTexture2D.hpp"

#include <algorithm>
#include <atomic>

#include "Base/PixelFactory/Processor.hpp"
#include "Base/ThreadPool.hpp"
#include "Graphics/MipChain.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/TextureCache.hpp"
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

	namespace
	{
		// No transfer source bit: each level is computed on the CPU and uploaded, so the image is
		// never blitted from.
		constexpr VkImageUsageFlags SampledUpload{VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT};

		/* A 2D array image of the frames' size, ready for createFromMipChain(). */
		std::shared_ptr< Vulkan::Image >
		makeArrayImage (Renderer & renderer, VkFormat format, const Pixmap8 & first, uint32_t levels, uint32_t layers)
		{
			// The first picture gives the extent of every layer, since an array image has a single
			// size. The level count must match the levels per layer in the upload list.
			auto image = std::make_shared< Vulkan::Image >(renderer.device(), VK_IMAGE_TYPE_2D, format, VkExtent3D{first.width(), first.height(), 1}, SampledUpload, 0, levels);
			image->setArrayLayers(layers);

			return image;
		}
	}

	AnimatedTexture2D::~AnimatedTexture2D ()
	{
		// After destroyTexture() the list is already empty and this does nothing.
		this->releaseFrameImageViews();
	}

	uint32_t
	AnimatedTexture2D::levelCount (uint32_t width, uint32_t height, uint32_t requested) noexcept
	{
		// The max keeps a zero side out of the computation. A 256 × 64 frame has 9 levels down to
		// 1 × 1: a request of 4 gives 4, a request of 20 gives 9.
		const auto full = MipChain::fullLevelCount(std::max(width, 1U), std::max(height, 1U));

		/* A request of 0 asks for the full chain, as for still textures. */
		return requested == 0 ? full : std::min(requested, full);
	}

	BlockFormat
	AnimatedTexture2D::selectBlockFormat (const std::vector< MovieResource::Frame > & frames, bool sRGB, bool normalMap) noexcept
	{
		if ( frames.empty() )
		{
			return BlockFormat::BC7;
		}

		// Frame 0 alone drives the choice, because all layers share one format. With frame 0 grey
		// and frame 5 coloured, a BC4 answer is replaced by BC7 below; an answer other than BC4
		// stands whatever the later frames hold, and they are not scanned.
		const auto format = TextureCompressor::selectFormat(MovieResource::picture(frames.front()), sRGB, normalMap);

		/* One channel for every frame or none: a single coloured frame needs the colour format. */
		if ( format == BlockFormat::BC4 && !std::ranges::all_of(frames, [] (const MovieResource::Frame & frame) { return TextureCompressor::isOpaqueGrey(MovieResource::picture(frame)); }) )
		{
			return BlockFormat::BC7;
		}

		return format;
	}

	bool
	AnimatedTexture2D::createTexture (Renderer & renderer, const std::stop_token & stopToken)
	{
		if ( stopToken.stop_requested() || m_localData == nullptr )
		{
			return false;
		}

		// The leases keep the CPU pixels resident, so they must stay in scope until the last
		// upload has read them.
		std::vector< Resources::ResourceTrait::LocalDataLease > leases;

		if ( !m_localData->leaseFrameImages(leases) )
		{
			TraceError{ClassId} << "The images of animated texture '" << this->name() << "' are not resident (their CPU copy was released) !";

			return false;
		}

		const auto & frames = m_localData->frames();

		if ( frames.empty() )
		{
			TraceError{ClassId} << "The movie of animated texture '" << this->name() << "' has no frame !";

			return false;
		}

		// Each frame is checked before a GPU object is made, so one bad frame ends the creation
		// without an upload.
		for ( const auto & frame : frames )
		{
			if ( !this->validateTexture(MovieResource::picture(frame)) )
			{
				return false;
			}
		}

		const auto & first = MovieResource::picture(frames.front());
		// Frame 0 also sets the chain length, as the layers of an image share one level count.
		const auto levels = levelCount(first.width(), first.height(), mipMappingLevelsSetting(renderer.primaryServices().settings()));

		bool created = false;

		// Block compression is lossy, so a texture that asks for exact pixels goes straight to the
		// uncompressed path.
		if ( !this->isExactPixels() && Texture2D::blockCompressionWanted(renderer) )
		{
			// FallBack leaves created false, which sends the frames through the uncompressed path
			// below. Stopped returns at once, so that a cancelled load does not start that work.
			switch ( this->createCompressedImage(renderer, levels, stopToken) )
			{
				case CompressionOutcome::Created :
					created = true;
					break;

				case CompressionOutcome::Stopped :
					return false;

				case CompressionOutcome::FallBack :
					break;
			}
		}

		if ( !created && !this->createUncompressedImage(renderer, levels, stopToken) )
		{
			return false;
		}

		if ( !this->createViews() )
		{
			return false;
		}

		// The name is the same for each animated 2D texture, so what the callback sets must not
		// depend on this one.
		m_sampler = renderer.getSampler(SamplerName, [] (Settings & settings, VkSamplerCreateInfo & createInfo) {
			applyMipmappedSamplerSettings(settings, createInfo);
		});

		if ( m_sampler == nullptr )
		{
			TraceError{ClassId} << "Unable to get a sampler !";

			return false;
		}

		// Kept for the end: a failure or a stop above returns with the CPU pixels not marked.
		m_localData->markFrameImagesReleasable();

		return true;
	}

	AnimatedTexture2D::CompressionOutcome
	AnimatedTexture2D::createCompressedImage (Renderer & renderer, uint32_t levels, const std::stop_token & stopToken)
	{
		const auto & frames = m_localData->frames();

		// The front() calls below need at least one frame.
		if ( frames.empty() )
		{
			return CompressionOutcome::FallBack;
		}

		const bool sRGB = this->isSRGB();
		const auto format = selectBlockFormat(frames, sRGB, this->isNormalMap());
		const auto & cache = renderer.textureCache();
		const auto & compressor = renderer.textureCompressor();

		/* Each task writes only its own frame's chain; the flag is only ever raised. */
		std::vector< std::vector< CompressedMipLevel > > chains(frames.size());
		std::atomic_bool stopSeen{false};

		// The captures are references to locals, and chains is read right after the loop, so this
		// relies on parallelFor() returning only when every frame is done.
		const auto compressFrame = [&] (size_t index) {
			// Relaxed order is enough, as the flag publishes no data: a task that reads an old
			// false simply asks the token itself.
			if ( stopSeen.load(std::memory_order_relaxed) )
			{
				return;
			}

			if ( stopToken.stop_requested() )
			{
				stopSeen.store(true, std::memory_order_relaxed);

				return;
			}

			const auto & picture = MovieResource::picture(frames[index]);
			// The suffix separates the frames in the cache: frame 3 of "walk" is kept as
			// "walk#layer3". With the bare name all frames would ask for the same entry name.
			const auto name = this->name() + "#layer" + std::to_string(index);

			chains[index] = cache.usable() ? cache.getOrCompress(name, picture, levels, format, sRGB, stopToken) : compressor.compress(picture, levels, format, sRGB, stopToken);
		};

		if ( const auto pool = renderer.primaryServices().threadPool(); pool != nullptr )
		{
			pool->parallelFor(size_t{0}, frames.size(), compressFrame);
		}
		else
		{
			for ( size_t index = 0; index < frames.size(); ++index )
			{
				compressFrame(index);
			}
		}

		// Must come before the chains are judged: a skipped frame has an empty chain, which would
		// otherwise pass for a compression failure and start the uncompressed path.
		if ( stopSeen.load() || stopToken.stop_requested() )
		{
			return CompressionOutcome::Stopped;
		}

		for ( size_t index = 0; index < chains.size(); ++index )
		{
			// All layers need the same number of levels. With chains of 9, 9 and 8 levels, frame 2
			// fails here and the whole texture falls back, not just that frame.
			if ( chains[index].empty() || chains[index].size() != chains.front().size() )
			{
				TraceWarning{ClassId} << to_cstring(format) << " compression failed for frame " << index << " of '" << this->name() << "', falling back to uncompressed.";

				return CompressionOutcome::FallBack;
			}
		}

		// The entries point into chains without copying the blocks, so chains must outlive the
		// upload. Two frames of 9 levels give 18 entries, level 0 of frame 1 at index 9.
		std::vector< Vulkan::Image::MipLevelData > uploads;
		uploads.reserve(chains.size() * chains.front().size());

		for ( const auto & chain : chains )
		{
			for ( const auto & level : chain )
			{
				uploads.push_back({level.data.data(), static_cast< uint32_t >(level.data.size()), level.width, level.height});
			}
		}

		const auto layers = static_cast< uint32_t >(frames.size());
		// The level count is taken from the chains and not from the request, so the image matches
		// what is uploaded even if fewer levels came back.
		m_image = makeArrayImage(renderer, TextureCompressor::vulkanFormat(format, sRGB), MovieResource::picture(frames.front()), static_cast< uint32_t >(chains.front().size()), layers);

		if ( !m_image->createFromMipChain(renderer.transferManager(), uploads, layers) )
		{
			TraceWarning{ClassId} << to_cstring(format) << " upload failed for '" << this->name() << "', falling back to uncompressed.";

			// Drops the failed image, so the uncompressed path starts with none.
			m_image.reset();

			return CompressionOutcome::FallBack;
		}

		return CompressionOutcome::Created;
	}

	bool
	AnimatedTexture2D::createUncompressedImage (Renderer & renderer, uint32_t levels, const std::stop_token & stopToken)
	{
		const auto & frames = m_localData->frames();
		// Relies on createTexture() having refused a movie without frames.
		const auto & first = MovieResource::picture(frames.front());
		const bool sRGB = this->isSRGB();
		const bool normalMap = this->isNormalMap();

		/* Grey stays one channel and is sampled as grey through the view, unless the device cannot sample R8 sRGB. */
		const bool expandGrey = sRGB && !Texture2D::supportsGreyScaleColour(renderer);
		// One coloured frame is enough to keep RGBA for all. Normal maps are left out because
		// their channels are separate components even where they happen to be equal.
		const bool extractRed = first.channelCount() == 4 && !expandGrey && !normalMap
			&& std::ranges::all_of(frames, [] (const MovieResource::Frame & frame) { return TextureCompressor::isOpaqueGrey(MovieResource::picture(frame)); });
		// Concerns only frames that already come with one channel: when grey must be expanded,
		// extractRed is false and RGBA frames stay as they are.
		const bool toRGBA = first.channelCount() == 1 && expandGrey;
		const MipChain::Treatment treatment{sRGB, normalMap, !normalMap};

		std::vector< Pixmap8 > built;
		built.reserve(frames.size() * levels);

		for ( const auto & frame : frames )
		{
			// A stop is noticed between two frames, while no image exists yet.
			if ( stopToken.stop_requested() )
			{
				return false;
			}

			const auto & picture = MovieResource::picture(frame);
			// When nothing is extracted this stays an empty pixmap and the frame's own picture is
			// given to the builder.
			const auto source = extractRed ? Processor8::extractChannel(picture, Base::PixelFactory::Channel::Red) : Pixmap8{};

			const auto success = MipChain::build(extractRed ? source : picture, levels, treatment, [&built, toRGBA] (uint32_t, const Pixmap8 & level) {
				// The chain is computed on the narrow pixels and each finished level is widened
				// afterwards.
				built.push_back(toRGBA ? Processor8::toRGBA(level, 1.0F) : level);

				return true;
			});

			if ( !success )
			{
				TraceError{ClassId} << "Unable to build the mip chain of a frame of the animated texture '" << this->name() << "' !";

				return false;
			}
		}

		const auto layers = static_cast< uint32_t >(frames.size());
		// The format follows the built levels, not the source: opaque grey RGBA frames end up with
		// one channel here, and expanded grey frames with four.
		m_image = makeArrayImage(renderer, channelFormat(built.front().channelCount(), sRGB), first, levels, layers);

		if ( !m_image->createFromMipChain(renderer.transferManager(), std::span< const Pixmap8 >{built}, layers) )
		{
			TraceError{ClassId} << "Unable to create an image !";

			m_image.reset();

			return false;
		}

		return true;
	}

	bool
	AnimatedTexture2D::createViews ()
	{
		m_imageView = createImageView(m_image, VK_IMAGE_VIEW_TYPE_2D_ARRAY, true, ClassId);

		if ( m_imageView == nullptr )
		{
			return false;
		}

		// Read from the image's format, so a single frame bound alone gets the channel mapping
		// that suits its format, as grey kept in one channel requires.
		const auto mapping = TextureCompressor::componentMapping(m_image->format());

		for ( uint32_t layer = 0; layer < m_image->arrayLayers(); ++layer )
		{
			// Covers all the levels of exactly one layer: frame 3 is base layer 3, count 1.
			auto view = std::make_shared< Vulkan::ImageView >(m_image, VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, m_image->mipLevels(), layer, 1});
			// Vulkan fixes the mapping when the view is created, so it has to be set first.
			view->setComponentMapping(mapping);

			if ( !view->createOnHardware() )
			{
				TraceError{ClassId} << "Unable to create per-frame 2D image view (layer " << layer << ") for '" << this->name() << "' !";

				// The views already made stay in the list, and destroyTexture() or the destructor
				// releases them.
				return false;
			}

			m_frameImageViews.push_back(std::move(view));
		}

		return true;
	}

	void
	AnimatedTexture2D::releaseFrameImageViews () noexcept
	{
		for ( const auto & view : m_frameImageViews )
		{
			// Destroyed explicitly, because someone who took a shared pointer from
			// frameImageViews() may keep the object alive after the list is cleared.
			view->destroyFromHardware();
		}

		m_frameImageViews.clear();
	}

	bool
	AnimatedTexture2D::destroyTexture ()
	{
		// The views look at the image, so they go before the base destroys it.
		this->releaseFrameImageViews();

		return SourcedTexture::destroyTexture();
	}
}
