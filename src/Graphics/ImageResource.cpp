/*
 * Keeps 8-bit pictures in CPU memory and lets their pixels be dropped and brought back on demand.
 * Pixels enter through one of the load() overloads; a pack recipe only declares its source images
 * there, and onDependenciesLoaded() composes the result later. Before the pixmap is emptied,
 * onReleaseLocalData() caches the size, colour and mask facts, so the accessors keep answering
 * without pixels. A reload goes through readLocalData() for a store file, or through the recipe or
 * the encoded source; each of these paths fills a separate pixmap and moves it into m_localData
 * only once it has succeeded.
 */
#include "ImageResource.hpp"

#include <algorithm>
#include <cstring>

#include "Base/IO.hpp"
#include "Base/PixelFactory/FileIO.hpp"
#include "Base/PixelFactory/Processor.hpp"
#include "PrimaryServices.hpp"
#include "Resources/AbstractServiceProvider.hpp"
#include "Settings.hpp"
#include "TextureResource/Abstract.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics
{
	using Base::PixelFactory::Channel;
	using Base::PixelFactory::ChannelMode;
	using Pixmap8 = Base::PixelFactory::Pixmap< uint8_t >;
	using Processor8 = Base::PixelFactory::Processor< uint8_t >;

	namespace
	{
		/* Messages of the image resource and its helpers (the resource base has a tag of its own). */
		constexpr auto ImageTag{ImageResource::ClassId};
		constexpr size_t DefaultImageSize{64};

		/* Decoded pixels made RGBA, never flipped nor premultiplied. */
		Base::PixelFactory::ReadOptions
		rgbaReadOptions (uint64_t maxPixels) noexcept
		{
			Base::PixelFactory::ReadOptions options{};
			options.channelMode = ChannelMode::RGBA;
			options.maxPixels = maxPixels;

			return options;
		}

		bool
		decodeBytes (const std::vector< std::byte > & bytes, uint8_t format, Pixmap8 & output, uint64_t maxPixels, const std::string & source)
		{
			return Base::PixelFactory::StreamIO::read(bytes.data(), bytes.size(), static_cast< Pixmap8::Format >(format), output, rgbaReadOptions(maxPixels), source);
		}

		char
		channelLetter (Channel channel) noexcept
		{
			switch ( static_cast< uint8_t >(channel) )
			{
				case 0 : return 'r';
				case 1 : return 'g';
				case 2 : return 'b';
				case 3 : return 'a';
				default : return '?';
			}
		}

		/* Copies one channel between two pixmaps of one size; false when a pixmap or a channel is out of reach. */
		bool
		copyChannel (Pixmap8 & target, size_t targetChannel, const Pixmap8 & source, size_t sourceChannel) noexcept
		{
			if ( !target.isValid() || !source.isValid() || targetChannel >= target.channelCount() || sourceChannel >= source.channelCount() )
			{
				return false;
			}

			// The two sizes are not compared here: the loop runs over the target's texels, so the
			// caller must pass a source of the same size. fillChannel() does so by resampling
			// first when the sizes differ.
			const auto targetStride = target.channelCount();
			const auto sourceStride = source.channelCount();
			auto * out = target.data().data();
			const auto * in = source.data().data();
			const auto texels = target.pixelCount();

			for ( size_t texel = 0; texel < texels; ++texel )
			{
				// Both pixmaps are interleaved, each with its own stride. Copying channel 0 of a
				// grey source into channel 1 of an RGBA target, texel 5 goes from in[5] to out[5 *
				// 4 + 1], that is out[21].
				out[texel * targetStride + targetChannel] = in[texel * sourceStride + sourceChannel];
			}

			// The loop wrote through a raw pointer, so the pixmap has to be told that its content
			// changed.
			target.markEverythingUpdated();

			return true;
		}
	}

	/* EncodedSource */

	bool
	EncodedSource::decode (Pixmap8 & output, uint64_t maxPixels) const
	{
		// A whole file goes straight to the file reader, which gets neither offset, length nor
		// format. The other two kinds first gather the encoded bytes in memory and pass the format
		// hint on to the decoder. An unknown kind value fails without a message.
		switch ( kind )
		{
			case File :
				return Base::PixelFactory::FileIO::read(path, output, rgbaReadOptions(maxPixels));

			case FileRange :
			{
				std::vector< std::byte > bytes;

				return Base::IO::fileGetRange(path, offset, length, bytes) && decodeBytes(bytes, format, output, maxPixels, this->describe());
			}

			case Embedded :
			{
				if ( provider == nullptr )
				{
					return false;
				}

				std::vector< std::byte > bytes;

				// The byte count must match exactly: with a length of 5000, a provider that hands
				// out 4999 or 5001 bytes makes the decode fail before the decoder sees any of
				// them.
				if ( !provider(*this, static_cast< uint32_t >(offset & 0xFFFFFFFFU), bytes) || bytes.size() != length )
				{
					return false;
				}

				return decodeBytes(bytes, format, output, maxPixels, this->describe());
			}

			default :
				return false;
		}
	}

	std::string
	EncodedSource::describe () const
	{
		switch ( kind )
		{
			case File :
				return "file " + path.string();

			case FileRange :
				return "bytes [" + std::to_string(offset) + ", +" + std::to_string(length) + ") of " + path.string();

			case Embedded :
				return "embedded image #" + std::to_string(offset) + " of " + path.string();

			default :
				return {};
		}
	}

	/* PackRecipe */

	PackRecipe::ChannelSource &
	PackRecipe::channelSource (Channel channel) noexcept
	{
		// The index is capped at 3, so an out-of-range channel value lands on the alpha entry
		// instead of reading past the array.
		return m_channels[std::min< size_t >(static_cast< size_t >(channel), 3)];
	}

	const PackRecipe::ChannelSource &
	PackRecipe::channelSource (Channel channel) const noexcept
	{
		return m_channels[std::min< size_t >(static_cast< size_t >(channel), 3)];
	}

	bool
	PackRecipe::hasSource () const noexcept
	{
		return std::ranges::any_of(m_channels, [] (const ChannelSource & source) { return source.image != nullptr; });
	}

	std::string
	PackRecipe::name (std::string_view prefix) const
	{
		// Prefix, image names, channels and constants all go into the text, so recipes that differ
		// in one of them get different names. With the prefix "P", a constant 255, then green and
		// blue of "Wood", then a constant 0, the result is "Packed/P/#255|Wood.g|Wood.b|#0".
		std::string result{"Packed/"};
		result.append(prefix);
		result += '/';

		for ( size_t index = 0; index < m_channels.size(); ++index )
		{
			const auto & source = m_channels[index];

			if ( index > 0 )
			{
				result += '|';
			}

			if ( source.image != nullptr )
			{
				result += source.image->name();
				result += '.';
				result += channelLetter(source.channel);
			}
			else
			{
				result += '#';
				result += std::to_string(source.fillValue);
			}
		}

		return result;
	}

	bool
	PackRecipe::leaseSources (Leases & leases, uint32_t & width, uint32_t & height) const
	{
		width = 0;
		height = 0;

		for ( const auto & source : m_channels )
		{
			if ( source.image == nullptr )
			{
				continue;
			}

			// The lease is taken before the pixmap is looked at, because the pixels may have been
			// released and only a lease keeps them resident. An image that feeds several channels
			// gets one lease for each of them.
			auto lease = source.image->acquireLocalData();
			const auto & pixmap = source.image->data();

			if ( !lease || !pixmap.isValid() )
			{
				TraceError{ImageTag} << "The packed image source '" << source.image->name() << "' has no pixels !";

				return false;
			}

			// Width and height grow independently, so the result may match none of the sources:
			// 1024 x 512 and 512 x 1024 together give 1024 x 1024, and fillChannel() then
			// resamples both.
			width = std::max(width, pixmap.width());
			height = std::max(height, pixmap.height());
			leases.push_back(std::move(lease));
		}

		return width > 0 && height > 0;
	}

	bool
	PackRecipe::compose (Pixmap8 & output) const
	{
		// The leases live until this method returns, which keeps the source pixmaps valid while
		// the channels below read them by pointer.
		Leases leases;
		uint32_t width = 0;
		uint32_t height = 0;

		if ( !this->leaseSources(leases, width, height) || !output.initialize(width, height, ChannelMode::RGBA) )
		{
			TraceError{ImageTag} << "Unable to initialize the packed image !";

			return false;
		}

		// The position in m_channels is also the target channel: entry 0 fills red and entry 3
		// fills alpha. Every channel is written, from an image or from its constant, so nothing of
		// the freshly initialized output shows through.
		for ( size_t index = 0; index < m_channels.size(); ++index )
		{
			const auto & source = m_channels[index];
			const auto * pixmap = source.image != nullptr ? &source.image->data() : nullptr;

			if ( !fillChannel(output, static_cast< Channel >(index), pixmap, source.channel, source.fillValue) )
			{
				TraceError{ImageTag} << "Unable to fill a channel of the packed image from '" << (source.image != nullptr ? source.image->name() : std::string{"a constant"}) << "' !";

				return false;
			}
		}

		// Reached only when all four channels were filled; after a failure the sources are not
		// marked.
		for ( const auto & source : m_channels )
		{
			if ( source.image != nullptr )
			{
				source.image->markLocalDataReleasable();
			}
		}

		return true;
	}

	bool
	PackRecipe::fillChannel (Pixmap8 & target, Channel targetChannel, const Pixmap8 * source, Channel sourceChannel, uint8_t fillValue)
	{
		if ( source == nullptr )
		{
			return target.fillChannel(targetChannel, fillValue);
		}

		auto readChannel = static_cast< size_t >(sourceChannel);

		// A grey source has a single stored channel. Asking it for green or blue reads that grey
		// value, as it would in the RGBA form of the picture, and asking for alpha gives fully
		// opaque. Without this step copyChannel() would refuse the channel index as out of reach.
		if ( source->channelCount() == 1 && sourceChannel != Channel::Red )
		{
			if ( sourceChannel == Channel::Alpha )
			{
				return target.fillChannel(targetChannel, 255);
			}

			readChannel = 0;
		}

		if ( source->width() == target.width() && source->height() == target.height() )
		{
			return copyChannel(target, static_cast< size_t >(targetChannel), *source, readChannel);
		}

		Pixmap8 resampled;

		// The whole source is resampled to the target's size, then one channel of it is copied;
		// readChannel remains valid only because the channel layout is kept.
		if ( !Processor8::resampleTexture(*source, target.width(), target.height(), resampled, true, nullptr) )
		{
			return false;
		}

		return copyChannel(target, static_cast< size_t >(targetChannel), resampled, readChannel);
	}

	/* ImageResource */

	uint64_t
	ImageResource::maxPixels (Settings & settings)
	{
		/* Past 2^32 pixels no pixmap can hold a picture anyway. */
		return settings.getOrSetDefaultInRange< uint64_t >(MaxPixelsKey, Base::PixelFactory::DefaultMaxPixels, 1, uint64_t{1} << 32);
	}

	uint64_t
	ImageResource::modelImagesMaxBytes (Settings & settings)
	{
		return settings.getOrSetDefault< uint64_t >(ModelImagesMaxBytesKey, DefaultModelImagesMaxBytes);
	}

	ImageResource::ImageResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: ResourceTrait{serviceProvider, std::move(name), flags}
	{

	}

	bool
	ImageResource::load ()
	{
		// The load opens here and every later exit goes through setLoadSuccess(), which closes it.
		// When the opening is refused, the method leaves without reporting a result.
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		if ( !m_localData.initialize(DefaultImageSize, DefaultImageSize, ChannelMode::RGBA) )
		{
			TraceError{ImageTag} << "Unable to load the default pixmap !";

			return this->setLoadSuccess(false);
		}

		m_localData.fillChannel(Channel::Alpha, 255);

		if ( !m_localData.perlinNoise(2.0F, false) )
		{
			TraceError{ImageTag} << "Unable to fill the default pixmap !";

			return this->setLoadSuccess(false);
		}

		return this->setLoadSuccess(true);
	}

	bool
	ImageResource::load (const std::filesystem::path & filepath)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		auto extension = filepath.extension().string();
		// Only ASCII letters are lowered, by hand, so ".DDS" becomes ".dds" whatever the locale,
		// and characters with a negative char value pass through untouched.
		std::ranges::transform(extension, extension.begin(), [] (char character) {
			return character >= 'A' && character <= 'Z' ? static_cast< char >(character - 'A' + 'a') : character;
		});

		if ( extension == ".dds" || extension == ".basis" || extension == ".ktx2" )
		{
			TraceError{ImageTag} << "The image '" << this->name() << "' is a GPU container (" << filepath.extension() << "): it belongs to the GPUTextures store, not to Images (graphics § 40).";

			return this->setLoadSuccess(false);
		}

		return this->setLoadSuccess(this->readLocalData(filepath));
	}

	bool
	ImageResource::load (const Json::Value & /*data*/)
	{
		TraceError{ImageTag} << "This method can't be used !";

		static_cast< void >(this->failLoading());

		return false;
	}

	bool
	ImageResource::load (PackRecipe recipe)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		if ( !recipe.hasSource() )
		{
			TraceError{ImageTag} << "The packed image '" << this->name() << "' has no source image !";

			return this->setLoadSuccess(false);
		}

		// An image used by several channels is passed to addDependency() once for each of them.
		for ( const auto channel : {Channel::Red, Channel::Green, Channel::Blue, Channel::Alpha} )
		{
			const auto & image = recipe.channelSource(channel).image;

			if ( image != nullptr && !this->addDependency(image) )
			{
				TraceError{ImageTag} << "Unable to add the image '" << image->name() << "' as a dependency of the packed image '" << this->name() << "' !";

				return this->setLoadSuccess(false);
			}
		}

		// The recipe must be in place before success is reported: onDependenciesLoaded() takes a
		// missing recipe to mean that there is nothing to compose, and the image would end up
		// loaded without pixels.
		m_recipe = std::move(recipe);

		return this->setLoadSuccess(true);
	}

	bool
	ImageResource::load (Pixmap8 pixmap)
	{
		// The argument true opens a manual load, which is closed by setManualLoadSuccess() rather
		// than setLoadSuccess(). Pixels given this way have no file behind them; setOwnSource() is
		// what makes them recoverable.
		if ( !this->initializeEnqueuing(true) )
		{
			return false;
		}

		m_localData = std::move(pixmap);

		return this->setManualLoadSuccess(true);
	}

	// Once a source is attached, releasesLocalData() answers true, so the pixels may be dropped on
	// the strength of it. If a recipe is also present, the recipe is the one used for a reload.
	void
	ImageResource::setOwnSource (EncodedSource source)
	{
		m_ownSource = std::move(source);
	}

	bool
	ImageResource::readLocalData (const std::filesystem::path & filepath)
	{
		Pixmap8 pixmap;
		/* The reader gives up when the load is asked to stop (and says so). */
		Base::PixelFactory::ReadOptions options;
		options.stopToken = this->loadStopToken();
		options.maxPixels = maxPixels(this->serviceProvider().primaryServices().settings());

		if ( !Base::PixelFactory::FileIO::read(filepath, pixmap, options) )
		{
			// A requested stop also ends the read with a failure, but it is not an error of the
			// file, so no message is added here.
			if ( !options.stopToken.stop_requested() )
			{
				TraceError{ImageTag} << "Unable to load the image file '" << filepath << "' !";
			}

			return false;
		}

		// A one-channel pixmap bypasses validatePixmap(), which would turn it into RGBA, because
		// isGrayScale() recognises these pictures by their single channel.
		if ( pixmap.channelCount() == 1 )
		{
			if ( !pixmap.isValid() )
			{
				TraceError{ImageTag} << "The grey-scale image from file '" << filepath << "' is invalid !";

				return false;
			}
		}
		else if ( !TextureResource::Abstract::validatePixmap(ClassId, this->name(), pixmap) )
		{
			TraceError{ImageTag} << "Unable to use the pixmap from file '" << filepath << "' to create an image !";

			return false;
		}

		m_localData = std::move(pixmap);

		return true;
	}

	// Until the cache is filled the answer comes from the pixmap; afterwards it comes from the
	// cached fields, since a released pixmap is empty and would report no size. The other metadata
	// accessors make the same choice.
	uint32_t
	ImageResource::width () const noexcept
	{
		return this->metadataExtracted() ? m_width : m_localData.width();
	}

	uint32_t
	ImageResource::height () const noexcept
	{
		return this->metadataExtracted() ? m_height : m_localData.height();
	}

	bool
	ImageResource::isGrayScale () const noexcept
	{
		return this->metadataExtracted() ? m_isGrayScale : m_localData.channelCount() == 1;
	}

	Base::PixelFactory::Color< float >
	ImageResource::averageColor () const noexcept
	{
		return this->metadataExtracted() ? m_averageColor : m_localData.averageColor();
	}

	bool
	ImageResource::isBinaryAlphaMask () const noexcept
	{
		return this->metadataExtracted() ? m_isBinaryAlphaMask : isBinaryAlphaMask(m_localData);
	}

	bool
	ImageResource::isBinaryAlphaMask (const Pixmap8 & pixmap) noexcept
	{
		const auto channels = pixmap.channelCount();

		// Only two-channel and four-channel pixmaps carry alpha, stored as the last channel. The
		// validity test also keeps the final division away from an empty picture.
		if ( (channels != 2 && channels != 4) || !pixmap.isValid() )
		{
			return false;
		}

		const auto & elements = pixmap.data();
		size_t texels = 0;
		size_t binary = 0;
		size_t opaque = 0;

		// Starts on the first alpha and steps by whole texels: 3, 7, 11 for RGBA, and 1, 3, 5 for
		// two channels.
		for ( size_t index = channels - 1; index < elements.size(); index += channels )
		{
			const auto alpha = elements[index];

			++texels;

			if ( alpha < 6 || alpha >= 250 )
			{
				++binary;
			}

			if ( alpha >= 250 )
			{
				++opaque;
			}
		}

		// Of 100 texels, 60 opaque, 32 transparent and 8 in between give 92 binary ones, a ratio
		// of 0.92, hence a mask. With 100 opaque texels the ratio is 1 but the first test rejects
		// the picture, as nothing in it is cut out.
		return opaque != texels && static_cast< float >(binary) / static_cast< float >(texels) >= 0.9F;
	}

	// Must run while the pixels are resident: the flag is never cleared, so facts taken from an
	// empty pixmap would stay for good. The flag is stored last, with release order, so a thread
	// that reads it as true through the acquire load also sees all five fields.
	void
	ImageResource::extractMetadata () noexcept
	{
		if ( this->metadataExtracted() )
		{
			return;
		}

		m_width = m_localData.width();
		m_height = m_localData.height();
		m_isGrayScale = m_localData.channelCount() == 1;
		m_averageColor = m_localData.averageColor();
		m_isBinaryAlphaMask = isBinaryAlphaMask(m_localData);
		m_extracted.store(true, std::memory_order_release);
	}

	size_t
	ImageResource::memoryOccupied () const noexcept
	{
		// Reads the pixmap and not width() or height(), which would still give the cached size
		// after a release. The cast comes first so that the product is computed as size_t: 4096 x
		// 4096 RGBA counts 67108864 bytes plus the object.
		return static_cast< size_t >(m_localData.width()) * m_localData.height() * m_localData.channelCount() + sizeof(*this);
	}

	bool
	ImageResource::releasesLocalData () const noexcept
	{
		// Pixels may go only if something can bring them back. The generated default noise, for
		// instance, has neither an encoded source nor a recipe and could not be made again
		// identically.
		return this->hasLocalDataSource() || m_ownSource.has_value() || m_recipe.has_value();
	}

	void
	ImageResource::onReleaseLocalData ()
	{
		// The order matters: the metadata has to be read before the next statement empties the
		// pixmap.
		this->extractMetadata();

		m_localData = Pixmap8{};
	}

	bool
	ImageResource::reloadLocalDataFromSource (const Resources::BaseInformation & source)
	{
		if ( source.sourceType() != Resources::SourceType::LocalData )
		{
			return false;
		}

		const auto path = source.dataString();

		return path.has_value() && this->readLocalData(*path);
	}

	bool
	ImageResource::reloadLocalDataFromOwnSource ()
	{
		// The recipe is tried first and its outcome is final: when composing fails, the encoded
		// source is not tried. Composing leases the source images again, which can reload their
		// own released pixels in turn.
		if ( m_recipe.has_value() )
		{
			Pixmap8 pixmap;

			if ( !m_recipe->compose(pixmap) )
			{
				TraceError{ImageTag} << "The packed image '" << this->name() << "' cannot be composed again from its sources !";

				return false;
			}

			m_localData = std::move(pixmap);

			return true;
		}

		if ( m_ownSource.has_value() )
		{
			Pixmap8 pixmap;

			if ( !m_ownSource->decode(pixmap, maxPixels(this->serviceProvider().primaryServices().settings())) || !pixmap.isValid() )
			{
				TraceError{ImageTag} << "The image '" << this->name() << "' cannot be read back from its " << m_ownSource->describe() << " !";

				return false;
			}

			m_localData = std::move(pixmap);

			return true;
		}

		return false;
	}

	bool
	ImageResource::onDependenciesLoaded (const std::stop_token & /*stopToken*/)
	{
		// Images that are not packed already have their pixels at this point, so they have nothing
		// left to do.
		if ( !m_recipe.has_value() )
		{
			return true;
		}

		Pixmap8 pixmap;

		if ( !m_recipe->compose(pixmap) )
		{
			TraceError{ImageTag} << "Unable to compose the packed image '" << this->name() << "' !";

			return false;
		}

		m_localData = std::move(pixmap);

		return true;
	}
}
