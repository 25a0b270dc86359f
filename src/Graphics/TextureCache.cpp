/*
 * Keeps block-compressed mip chains on disk so that a texture compressed once can be read back
 * later. getOrCompress() drives the work: it derives a key from the pixels and options, tries
 * tryLoad(), and on a miss runs the compressor and hands the result to store(). The key names the
 * file, and the entry holds a 16-byte header followed by levels of 12 bytes of fields plus data,
 * all fields little-endian. tryLoad() and store() must agree on that layout. Disk trouble costs a
 * new compression, not the texture: an empty chain from tryLoad() simply means a miss.
 */
#include "TextureCache.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <span>

#include "Arguments.hpp"
#include "Base/IO.hpp"
#include "Base/NonCryptographicHash.hpp"
#include "FileSystem.hpp"
#include "Graphics/MipChain.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		/* "LINE": a linear BC7 request differs from an sRGB one. */
		constexpr uint64_t LinearBC7Marker{0x4C494E45ULL};
		// Mixed into the key of BC7 requests whose alpha is flagged as data, to keep them apart
		// from ordinary ones.
		constexpr uint64_t AlphaDataMarker{0x44415441ULL};

		// The result depends on the order of the calls, so width then height is not the same as
		// height then width. Changing this formula or that order renames the entries and turns the
		// stored ones into misses.
		constexpr uint64_t
		combine (uint64_t hash, uint64_t value) noexcept
		{
			return hash ^ (value + 0x9E3779B9ULL + (hash << 6) + (hash >> 2));
		}

		// Sizes are rounded up to whole 4x4 blocks: a 5x3 BC7 level takes 2 x 1 blocks of 16
		// bytes, 32 in all, and a 1x1 level still takes a full block.
		constexpr size_t
		levelBytes (uint32_t width, uint32_t height, BlockFormat format) noexcept
		{
			const size_t blockBytes = format == BlockFormat::BC4 ? 8 : 16;

			return ((static_cast< size_t >(width) + 3) / 4) * ((static_cast< size_t >(height) + 3) / 4) * blockBytes;
		}

		/* Reads u32 little-endian fields from the bytes of an entry; every read is checked against the end. */
		class EntryReader final
		{
			public:

				explicit EntryReader (std::span< const std::byte > bytes) noexcept : m_bytes{bytes} { }

				bool
				read (uint32_t & value) noexcept
				{
					// The subtraction cannot wrap as long as the position stays within the bytes,
					// which read() ensures itself and take() leaves to its caller.
					if ( m_bytes.size() - m_position < 4 )
					{
						return false;
					}

					value = 0;

					for ( size_t index = 0; index < 4; ++index )
					{
						// The lowest byte comes first: 01 02 00 00 reads as 513.
						value |= std::to_integer< uint32_t >(m_bytes[m_position + index]) << (index * 8);
					}

					m_position += 4;

					return true;
				}

				[[nodiscard]]
				size_t remaining () const noexcept { return m_bytes.size() - m_position; }

				// Does no check of its own: the caller must first compare the count with
				// remaining(), as tryLoad() does.
				void
				take (size_t count, std::vector< uint8_t > & output)
				{
					const auto * first = reinterpret_cast< const uint8_t * >(m_bytes.data() + m_position);
					output.assign(first, first + count);
					m_position += count;
				}

			private:

				// A view, not a copy: the bytes must outlive the reader.
				std::span< const std::byte > m_bytes;
				size_t m_position{0};
		};

		/* The bytes of the largest entry a request may have: a whole chain below its level 0 (any size allowed when
		 * the request does not say). */
		uint64_t
		largestEntryBytes (uint32_t width, uint32_t height, BlockFormat format) noexcept
		{
			if ( width == 0 || height == 0 )
			{
				return TextureCache::MaxEntryBytes;
			}

			const auto levels = std::min(MipChain::fullLevelCount(width, height), TextureCache::MaxLevels);
			// The four header fields take 16 bytes, and each level adds 12 for its width, height
			// and size. A 4x4 BC7 chain of three levels comes to 16 + 3 * (12 + 16) = 100 bytes.
			uint64_t total = 16;

			for ( uint32_t level = 0; level < levels; ++level )
			{
				// The shorter side reaches 0 first and is held at 1: level 2 of an 8x2 image is
				// 2x1.
				total += 12 + levelBytes(std::max(width >> level, 1U), std::max(height >> level, 1U), format);
			}

			return std::min(total, TextureCache::MaxEntryBytes);
		}

		// Writes the byte order that EntryReader::read() expects; the two must change together.
		void
		append (std::vector< std::byte > & bytes, uint32_t value)
		{
			for ( int shift = 0; shift < 32; shift += 8 )
			{
				bytes.push_back(static_cast< std::byte >((value >> shift) & 0xFFU));
			}
		}
	}

	TextureCache::TextureCache (PrimaryServices & primaryServices, const TextureCompressor & compressor) noexcept
		: ServiceInterface{ClassId}, m_primaryServices{primaryServices}, m_compressor{compressor}
	{

	}

	// Returns true on every path, since a cache that cannot be used must not stop the service:
	// textures are then compressed without it.
	bool
	TextureCache::onInitialize ()
	{
		m_hits.store(0, std::memory_order_relaxed);
		m_compressions.store(0, std::memory_order_relaxed);

		if ( !m_primaryServices.settings().getOrSetDefault< bool >(EnabledKey, true) )
		{
			TraceInfo{TracerTag} << "The texture disk cache is disabled by settings. Textures will be compressed at every launch.";

			return true;
		}

		/* Without a cache directory the entries would land in the working directory: the cache stays off. */
		if ( m_primaryServices.fileSystem().cacheDirectory().empty() )
		{
			TraceWarning{TracerTag} << "No cache directory ! Textures will be compressed at every launch.";

			return true;
		}

		const auto directory = m_primaryServices.fileSystem().cacheDirectory(DirectoryName);

		if ( !Base::IO::createDirectory(directory) )
		{
			TraceError{TracerTag} << "Failed to create the texture cache directory '" << directory.string() << "' ! The cache is disabled.";

			return true;
		}

		// Set after the folder is known to exist, and before clearCache(), which walks it.
		m_directory = directory;

		if ( m_primaryServices.arguments().isSwitchPresent("--clear-renderer-cache") )
		{
			this->clearCache();
		}

		return true;
	}

	bool
	TextureCache::onTerminate ()
	{
		// Forgets the folder but leaves the entries on disk for the next run.
		m_directory.clear();

		return true;
	}

	uint64_t
	TextureCache::cacheKey (const Pixmap & pixmap, uint32_t mipCount, BlockFormat format, bool sRGB, bool alphaIsData) noexcept
	{
		/* Each byte enters as a signed value widened with its sign: the names of stored entries depend on it. */
		uint64_t hash = Base::fnv1a64SignedBytes(pixmap.data().data(), pixmap.data().size());

		// The pixel hash sees a flat run of bytes, so the shape is added: a 4x8 and an 8x4 image
		// may hold the same bytes.
		hash = combine(hash, pixmap.width());
		hash = combine(hash, pixmap.height());
		hash = combine(hash, pixmap.channelCount());
		hash = combine(hash, mipCount);

		// Outside BC7 the format value alone enters, so sRGB and alphaIsData do not change the key
		// there. An sRGB BC7 request with ordinary alpha adds nothing at this point.
		if ( format != BlockFormat::BC7 )
		{
			hash = combine(hash, static_cast< uint64_t >(format));
		}
		else if ( !sRGB )
		{
			hash = combine(hash, LinearBC7Marker);
		}

		/* Requests without the marker keep the keys of the entries already stored. */
		if ( format == BlockFormat::BC7 && alphaIsData )
		{
			hash = combine(hash, AlphaDataMarker);
		}

		return hash;
	}

	std::filesystem::path
	TextureCache::cacheFilePath (uint64_t key) const
	{
		// Sixteen hexadecimal digits and the terminating zero. Padding gives every key a name of
		// the same length: key 255 becomes 00000000000000ff.
		char name[17];
		std::snprintf(name, sizeof(name), "%016llx", static_cast< unsigned long long >(key));

		return m_directory / (std::string{name} + Extension);
	}

	std::vector< CompressedMipLevel >
	TextureCache::tryLoad (uint64_t key, BlockFormat format, uint32_t width, uint32_t height) const
	{
		if ( !this->isEnabled() )
		{
			return {};
		}

		const auto path = this->cacheFilePath(key);
		std::vector< std::byte > bytes;

		/* A missing entry is an ordinary miss. One that cannot be read whole within its bound (anything but a regular
		 * file, or larger than any chain of the request) is damaged. */
		if ( !Base::IO::exists(path) )
		{
			return {};
		}

		/* A damaged entry goes: the compression that follows writes it again. */
		const auto discard = [&path] () -> std::vector< CompressedMipLevel > {
			Base::IO::eraseFile(path);

			return {};
		};

		// The size bound comes from the request, so an oversized file is refused rather than
		// loaded into memory.
		if ( !Base::IO::confinedGetContents(m_directory, path.filename(), bytes, largestEntryBytes(width, height, format), true) )
		{
			return discard();
		}

		EntryReader reader{bytes};
		uint32_t magic = 0;
		uint32_t version = 0;
		uint32_t storedFormat = 0;
		uint32_t levelCount = 0;

		// An entry of another layout version is erased like a damaged one, and the next store()
		// replaces it in the current layout.
		if ( !reader.read(magic) || !reader.read(version) || magic != Magic || version != Version )
		{
			return discard();
		}

		// The level count is bounded before it is used to reserve memory, so a corrupt field
		// cannot ask for a huge allocation.
		if ( !reader.read(storedFormat) || !reader.read(levelCount) || storedFormat != static_cast< uint32_t >(format) || levelCount == 0 || levelCount > MaxLevels )
		{
			return discard();
		}

		std::vector< CompressedMipLevel > chain;
		chain.reserve(levelCount);

		// Under an 8x2 level 0 the loop accepts 4x1, 2x1 and 1x1; a fifth level is refused because
		// both shifted sides are then 0. A chain may stop earlier than 1x1.
		for ( uint32_t index = 0; index < levelCount; ++index )
		{
			CompressedMipLevel level;
			uint32_t size = 0;

			if ( !reader.read(level.width) || !reader.read(level.height) || !reader.read(size) || level.width == 0 || level.height == 0 || size == 0 )
			{
				return discard();
			}

			/* Each level halves the one before it (rounded down, at least 1): its extent follows from level 0. */
			if ( index > 0 && (level.width != std::max(chain.front().width >> index, 1U) || level.height != std::max(chain.front().height >> index, 1U) || (chain.front().width >> index == 0 && chain.front().height >> index == 0)) )
			{
				TraceWarning{TracerTag} << "The texture cache entry '" << path.string() << "' declares a " << level.width << "x" << level.height << " level " << index << " below a " << chain.front().width << "x" << chain.front().height << " level 0, ignored.";

				return discard();
			}

			// The size must match the extent exactly, and the comparison with remaining() is what
			// makes the unchecked take() below valid.
			if ( size != levelBytes(level.width, level.height, format) || size > reader.remaining() )
			{
				TraceWarning{TracerTag} << "The texture cache entry '" << path.string() << "' declares " << size << " bytes for a " << level.width << "x" << level.height << " " << to_cstring(format) << " level (or more than the file holds), ignored.";

				return discard();
			}

			reader.take(size, level.data);
			chain.push_back(std::move(level));
		}

		// Leftover bytes mean the header and the content disagree, so the chain is dropped even
		// though its levels were readable.
		if ( reader.remaining() != 0 )
		{
			TraceWarning{TracerTag} << "The texture cache entry '" << path.string() << "' holds " << reader.remaining() << " bytes past its last level, ignored.";

			return discard();
		}

		/* The name binds the entry to its request; its level 0 must also be the size asked for. */
		if ( (width != 0 && chain.front().width != width) || (height != 0 && chain.front().height != height) )
		{
			TraceWarning{TracerTag} << "The texture cache entry '" << path.string() << "' holds a " << chain.front().width << "x" << chain.front().height << " chain for a " << width << "x" << height << " texture, ignored.";

			return discard();
		}

		// The number of levels is not compared with a request here; mipCount is part of the key
		// that named the file.
		return chain;
	}

	bool
	TextureCache::store (uint64_t key, BlockFormat format, const std::vector< CompressedMipLevel > & chain) const
	{
		// An empty chain is never written, as tryLoad() treats a level count of 0 as damage.
		if ( chain.empty() || !this->isEnabled() )
		{
			return false;
		}

		std::vector< std::byte > bytes;
		// Adds up the exact entry size, header first, so the buffer is allocated once.
		size_t total = 16;

		for ( const auto & level : chain )
		{
			total += 12 + level.data.size();
		}

		bytes.reserve(total);
		append(bytes, Magic);
		append(bytes, Version);
		append(bytes, static_cast< uint32_t >(format));
		append(bytes, static_cast< uint32_t >(chain.size()));

		for ( const auto & level : chain )
		{
			// Width, height, size, then data: the order in which tryLoad() reads them.
			append(bytes, level.width);
			append(bytes, level.height);
			append(bytes, static_cast< uint32_t >(level.data.size()));

			const auto * data = reinterpret_cast< const std::byte * >(level.data.data());
			bytes.insert(bytes.end(), data, data + level.data.size());
		}

		const auto path = this->cacheFilePath(key);

		/* Written beside its name and renamed: a reader sees the whole entry or none. */
		if ( !Base::IO::filePutContentsAside(path, bytes) )
		{
			TraceError{TracerTag} << "Failed to write the cache file '" << path.string() << "' !";

			return false;
		}

		return true;
	}

	std::vector< CompressedMipLevel >
	TextureCache::getOrCompress (const std::string & name, const Pixmap & pixmap, uint32_t mipCount, BlockFormat format, bool sRGB, std::stop_token stopToken) const
	{
		// Callers that say nothing about alpha get false, which leaves the alpha marker out of the
		// key.
		return this->getOrCompress(name, pixmap, mipCount, format, sRGB, false, std::move(stopToken));
	}

	std::vector< CompressedMipLevel >
	TextureCache::getOrCompress (const std::string & name, const Pixmap & pixmap, uint32_t mipCount, BlockFormat format, bool sRGB, bool alphaIsData, std::stop_token stopToken) const
	{
		// Read once, so that the lookup, the key and the store below follow the same answer. When
		// the cache is off the pixels are not hashed, and the key of 0 is not used.
		const bool enabled = this->isEnabled();
		const auto key = enabled ? cacheKey(pixmap, mipCount, format, sRGB, alphaIsData) : 0;

		if ( enabled )
		{
			if ( auto chain = this->tryLoad(key, format, pixmap.width(), pixmap.height()); !chain.empty() )
			{
				// Relaxed order is enough: the counter is a plain tally and no other data is
				// published through it.
				m_hits.fetch_add(1, std::memory_order_relaxed);

				return chain;
			}
		}

		auto chain = m_compressor.compress(pixmap, mipCount, format, sRGB, alphaIsData, std::move(stopToken));

		// An empty result goes back as it is, neither counted nor stored, so a later request for
		// the same texture tries again.
		if ( chain.empty() )
		{
			return chain;
		}

		m_compressions.fetch_add(1, std::memory_order_relaxed);

		// A failed write is only reported: the chain in memory is complete and is still returned.
		if ( enabled && !this->store(key, format, chain) )
		{
			TraceWarning{TracerTag} << "Unable to cache the compressed texture '" << name << "' ! It will be compressed again on the next run.";
		}

		return chain;
	}

	void
	TextureCache::clearCache () const
	{
		if ( !this->isEnabled() )
		{
			return;
		}

		size_t erased = 0;

		Base::IO::forEachDirectoryEntry(m_directory, [&erased] (const std::filesystem::directory_entry & entry) {
			std::error_code error;

			// The folder may hold other things: subfolders, files with another extension and
			// entries whose type cannot be read are left alone. The error_code overload keeps that
			// last case from throwing.
			if ( !entry.is_regular_file(error) || entry.path().extension() != Extension )
			{
				return;
			}

			if ( Base::IO::eraseFile(entry.path()) )
			{
				++erased;
			}
			else
			{
				// One entry that resists does not stop the walk; it is logged and left out of the
				// final count.
				TraceError{TracerTag} << "Unable to erase the texture cache entry '" << entry.path().string() << "' !";
			}
		});

		TraceSuccess{TracerTag} << "Texture cache cleared (" << erased << " entrie(s) erased).";
	}
}
