/*
 * Fills a resource with a block-compressed mip chain, decoded from KTX2 data or, for the built-in
 * image, made from noise by the renderer's compressor. Each load asks initializeEnqueuing()
 * whether it may proceed and, once granted, ends in setLoadSuccess(), or in setManualLoadSuccess()
 * for the in-memory container. The outcome lands in m_result, which the two decoding loads empty
 * again when the data is refused. Both take the same dimension and pixel limits from the settings,
 * but only the file load checks the resource's name and channels.
 */
#include "CompressedImageResource.hpp"

#include <numeric>
#include <vector>

#include "Base/IO.hpp"
#include "Base/PixelFactory/TextureName.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/TextureCompressor.hpp"
#include "PrimaryServices.hpp"
#include "Resources/AbstractServiceProvider.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		// 64 is a multiple of the 4-texel BC7 block edge, so the default image is 16 × 16 whole
		// blocks of 16 bytes, 4096 bytes in all.
		constexpr uint32_t DefaultImageSize{64};
		constexpr float DefaultImageNoiseScale{2.0F};
	}

	uint32_t
	CompressedImageResource::maxDimension (Settings & settings)
	{
		return settings.getOrSetDefault< uint32_t >(MaxDimensionKey, DefaultMaxDimension);
	}

	CompressedMipLevel
	CompressedImageResource::compressDefaultPixmap (const Base::PixelFactory::Pixmap< uint8_t > & pixmap) const
	{
		/* The renderer owns the texture compressor: without a started one the default image cannot be made. */
		const auto * renderer = this->serviceProvider().graphicsRenderer();

		if ( renderer == nullptr || !renderer->textureCompressor().usable() )
		{
			TraceError{TracerTag} << "The renderer's texture compressor is not available: the default compressed image cannot be made.";

			// The empty level is the failure signal: load() tests data.empty() and fails the
			// resource.
			return {};
		}

		return renderer->textureCompressor().compressSingle(pixmap);
	}

	bool
	CompressedImageResource::load ()
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		Base::PixelFactory::Pixmap< uint8_t > pixmap;

		if ( !pixmap.initialize(DefaultImageSize, DefaultImageSize, Base::PixelFactory::ChannelMode::RGBA) )
		{
			TraceError{TracerTag} << "Unable to create the default pixmap !";

			return this->setLoadSuccess(false);
		}

		if ( !pixmap.perlinNoise(DefaultImageNoiseScale, false) )
		{
			TraceError{TracerTag} << "Unable to fill the default pixmap !";

			return this->setLoadSuccess(false);
		}

		auto level = this->compressDefaultPixmap(pixmap);

		if ( level.data.empty() )
		{
			TraceError{TracerTag} << "Unable to compress the default pixmap !";

			return this->setLoadSuccess(false);
		}

		m_result.levels.clear();
		m_result.levels.push_back(std::move(level));
		m_result.format = VK_FORMAT_BC7_UNORM_BLOCK;
		m_result.binaryAlphaMask = false;

		return this->setLoadSuccess(true);
	}

	bool
	CompressedImageResource::load (const std::filesystem::path & filepath)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		// Parsed before the file is read, so a badly named resource costs no disk access. The
		// parsed name also gives the channel count compared after decoding.
		const auto textureName = Base::PixelFactory::TextureName::parse(this->name(), Base::PixelFactory::TextureStore::GPU);

		if ( textureName.error != Base::PixelFactory::TextureNameError::Valid )
		{
			TraceError{TracerTag} << "The GPU texture '" << this->name() << "' is refused: " << to_cstring(textureName.error) << " (expected <TextureName>.<Purpose>, graphics § 40).";

			return this->setLoadSuccess(false);
		}

		std::vector< uint8_t > bytes;

		if ( !Base::IO::fileGetContents(filepath, bytes) )
		{
			TraceError{TracerTag} << "Unable to read the compressed image file '" << filepath << "' !";

			return this->setLoadSuccess(false);
		}

		if ( !KTX2Decoder::isKTX2(bytes) )
		{
			TraceError{TracerTag} << "The file '" << filepath << "' is not a KTX2 container !";

			return this->setLoadSuccess(false);
		}

		KTX2Decoder::Options options;
		options.maxDimension = maxDimension(this->serviceProvider().primaryServices().settings());
		options.maxPixels = ImageResource::maxPixels(this->serviceProvider().primaryServices().settings());
		m_result = KTX2Decoder::decodeCompressed(bytes, options, this->name());

		if ( !m_result.isValid() )
		{
			// A result that is not valid is not necessarily empty, so it is replaced: result()
			// then exposes no level and memoryOccupied() counts none.
			m_result = {};

			return this->setLoadSuccess(false);
		}

		const auto channels = KTX2Decoder::channelCount(m_result.format);

		// Extra channels are accepted, missing ones are not: a purpose needing 3 passes with a
		// 4-channel format and is refused with a 2-channel one.
		if ( channels < textureName.channelCount )
		{
			TraceError{TracerTag} << "The GPU texture '" << this->name() << "' is refused: its purpose needs " << textureName.channelCount << " channel(s), its format holds " << channels << ".";
			m_result = {};

			return this->setLoadSuccess(false);
		}

		return this->setLoadSuccess(true);
	}

	bool
	CompressedImageResource::load (const Json::Value & /*data*/)
	{
		TraceError{TracerTag} << "This method can't be used !";

		// The enqueuing step still runs, so that the refusal is recorded as a failed load through
		// setLoadSuccess().
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		return this->setLoadSuccess(false);
	}

	bool
	CompressedImageResource::load (std::span< const uint8_t > bytes, Base::PixelFactory::PictureAccount * account)
	{
		// The true given here goes with setManualLoadSuccess() on the exits below; the other loads
		// pair false with setLoadSuccess().
		if ( !this->initializeEnqueuing(true) )
		{
			return false;
		}

		if ( !KTX2Decoder::isKTX2(bytes) )
		{
			TraceError{TracerTag} << "The blob given for '" << this->name() << "' is not a KTX2 container !";

			return this->setManualLoadSuccess(false);
		}

		KTX2Decoder::Options options;
		options.maxDimension = maxDimension(this->serviceProvider().primaryServices().settings());
		options.maxPixels = ImageResource::maxPixels(this->serviceProvider().primaryServices().settings());
		options.account = account;
		m_result = KTX2Decoder::decodeCompressed(bytes, options, this->name());

		if ( !m_result.isValid() )
		{
			m_result = {};

			return this->setManualLoadSuccess(false);
		}

		return this->setManualLoadSuccess(true);
	}

	size_t
	CompressedImageResource::memoryOccupied () const noexcept
	{
		// The sum starts from the object's own size, so an empty chain still reports
		// sizeof(*this); the default image reports that plus 4096.
		return std::accumulate(m_result.levels.begin(), m_result.levels.end(), sizeof(*this), [] (size_t sum, const CompressedMipLevel & level) {
			return sum + level.data.size();
		});
	}
}
