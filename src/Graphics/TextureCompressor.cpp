/*
 * Encodes 8-bit pixmaps into BC7, BC5 or BC4 blocks on the CPU and picks the formats and swizzles
 * that go with them. compress() receives the levels one at a time from MipChain::build() and
 * passes each to compressLevel(), which cuts it into 4 × 4 tiles and encodes the block rows, on
 * the thread pool when there is one. Both public ways in go through canCompress() first, because
 * the encoders rely on tables prepared when the service starts. A stop or a failure travels
 * upwards as an empty data vector, so callers test the data and not the extent.
 */
#include "TextureCompressor.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "Base/ThreadPool.hpp"
#include "Graphics/BlockEncoders.hpp"
#include "Graphics/MipChain.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		constexpr auto TracerTag{TextureCompressor::ClassId};

		bool
		isAcceptedPixmap (const TextureCompressor::Pixmap & pixmap) noexcept
		{
			return pixmap.isValid() && (pixmap.channelCount() == 1 || pixmap.channelCount() == 4);
		}

		/* True when the service can compress the pixmap; otherwise traces why not. */
		bool
		canCompress (const TextureCompressor & compressor, const TextureCompressor::Pixmap & pixmap)
		{
			if ( !isAcceptedPixmap(pixmap) )
			{
				TraceError{TracerTag} << "Invalid pixmap: must be valid RGBA8 or one-channel (grey-scale) data.";

				return false;
			}

			if ( !compressor.usable() )
			{
				TraceError{TracerTag} << "The compressor is not initialized: nothing can be compressed.";

				return false;
			}

			return true;
		}

		/* The 4 × 4 RGBA8 tile of a block; texels beyond the edge repeat the last column and row, grey becomes (v, v, v, 255). */
		void
		gatherTile (const TextureCompressor::Pixmap & level, uint32_t blockColumn, uint32_t blockRow, uint8_t * tile) noexcept
		{
			const auto channels = level.channelCount();

			for ( uint32_t y = 0; y < 4; ++y )
			{
				// The clamp keeps reads inside the pixmap: with a height of 5, block row 1 asks
				// for rows 4 to 7 and gets row 4 four times.
				const auto * row = level.row(std::min(blockRow * 4 + y, level.height() - 1));

				for ( uint32_t x = 0; x < 4; ++x )
				{
					const auto * texel = row + static_cast< size_t >(std::min(blockColumn * 4 + x, level.width() - 1)) * channels;
					auto * target = tile + (y * 4 + x) * 4;

					if ( channels == 4 )
					{
						std::memcpy(target, texel, 4);
					}
					else
					{
						target[0] = texel[0];
						target[1] = texel[0];
						target[2] = texel[0];
						target[3] = 255;
					}
				}
			}
		}
	}

	const char *
	to_cstring (BlockFormat format) noexcept
	{
		switch ( format )
		{
			case BlockFormat::BC7 :
				return "BC7";

			case BlockFormat::BC5 :
				return "BC5";

			case BlockFormat::BC4 :
				return "BC4";
		}

		return "Unknown";
	}

	TextureCompressor::TextureCompressor (std::shared_ptr< Base::ThreadPool > threadPool) noexcept
		: ServiceInterface{ClassId},
		m_threadPool{std::move(threadPool)}
	{
	}

	bool
	TextureCompressor::onInitialize ()
	{
		BlockEncoders::prepareTables();

		TraceSuccess{TracerTag} << "BC7 and BC4 / BC5 encoders initialized.";

		return true;
	}

	bool
	TextureCompressor::onTerminate ()
	{
		return true;
	}

	std::vector< CompressedMipLevel >
	TextureCompressor::compress (const Pixmap & pixmap, uint32_t mipCount, BlockFormat format, bool sRGB, std::stop_token stopToken) const
	{
		// Without the extra flag the alpha counts as coverage, so BC7 levels are built with
		// preserveAlphaCoverage.
		return this->compress(pixmap, mipCount, format, sRGB, false, std::move(stopToken));
	}

	std::vector< CompressedMipLevel >
	TextureCompressor::compress (const Pixmap & pixmap, uint32_t mipCount, BlockFormat format, bool sRGB, bool alphaIsData, std::stop_token stopToken) const
	{
		if ( !canCompress(*this, pixmap) )
		{
			return {};
		}

		std::vector< CompressedMipLevel > levels;
		// This is capacity only: a requested count beyond the full chain reserves too much but
		// adds no level.
		levels.reserve(mipCount == 0 ? MipChain::fullLevelCount(pixmap.width(), pixmap.height()) : mipCount);

		MipChain::Treatment treatment;
		// The format decides which treatments apply: sRGB and alpha coverage are ignored outside
		// BC7, and BC5 alone marks the content as a normal map.
		treatment.sRGB = format == BlockFormat::BC7 && sRGB;
		treatment.normalMap = format == BlockFormat::BC5;
		treatment.preserveAlphaCoverage = format == BlockFormat::BC7 && !alphaIsData;

		/* Each level is compressed as soon as it is made: the uncompressed chain never exists whole. */
		static_cast< void >(MipChain::build(pixmap, mipCount, treatment, [&] (uint32_t levelIndex, const Pixmap & level) {
			// The result of build() is discarded, so this callback must leave the whole outcome in
			// levels and the token. The pointer to the token is valid because the parameter
			// outlives the build.
			auto compressed = this->compressLevel(level, format, &stopToken);

			if ( compressed.data.empty() )
			{
				// A stopped level is empty too, and only the token tells it from a real failure.
				if ( !stopToken.stop_requested() )
				{
					TraceError{TracerTag} << "Failed to compress mip level " << levelIndex << " !";
				}

				return false;
			}

			levels.emplace_back(std::move(compressed));

			return true;
		}));

		// Tested before the empty check so that a stop is not traced as a failure. It also drops a
		// chain that was finished when the stop came, so a stopped request never returns a partial
		// one.
		if ( stopToken.stop_requested() )
		{
			return {};
		}

		if ( levels.empty() )
		{
			TraceError{TracerTag} << "Failed to compress base mip level !";

			return {};
		}

		size_t totalBytes = 0;

		for ( const auto & level : levels )
		{
			totalBytes += level.data.size();
		}

		TraceSuccess{TracerTag} <<
			"Compressed " << pixmap.width() << "x" << pixmap.height() << " texture to " << to_cstring(format) <<
			" (" << levels.size() << " mip levels, " << totalBytes / 1024 << " KB).";

		return levels;
	}

	CompressedMipLevel
	TextureCompressor::compressSingle (const Pixmap & pixmap) const
	{
		if ( !canCompress(*this, pixmap) )
		{
			return {};
		}

		return this->compressLevel(pixmap, BlockFormat::BC7, nullptr);
	}

	CompressedMipLevel
	TextureCompressor::compressLevel (const Pixmap & level, BlockFormat format, const std::stop_token * stopToken) const
	{
		CompressedMipLevel result;
		result.width = level.width();
		result.height = level.height();

		// Rounds up so that a partial block still counts: a width of 5 gives (5 + 3) / 4 = 2
		// columns, and a width of 1 gives 1.
		const uint32_t columns = (level.width() + 3) / 4;
		const uint32_t rows = (level.height() + 3) / 4;
		// BC5 shares the BC7 constant because both take 16 bytes a block.
		const size_t blockBytes = format == BlockFormat::BC4 ? BlockEncoders::BC4BlockBytes : BlockEncoders::BC7BlockBytes;

		if ( columns == 0 || rows == 0 )
		{
			return result;
		}

		// Sized once before any row runs, since the rows write through raw pointers into it and a
		// later resize would invalidate them. A 10 × 6 level in BC4 has 3 columns and 2 rows, so
		// 48 bytes, and row 1 starts at byte 24.
		result.data.assign(static_cast< size_t >(columns) * rows * blockBytes, 0);

		std::atomic_bool stopped{false};

		const auto encodeRow = [&] (uint32_t blockRow) {
			// Relaxed order is enough here: the flag only lets the remaining rows skip their work
			// and publishes no other data.
			if ( stopped.load(std::memory_order_relaxed) || (stopToken != nullptr && stopToken->stop_requested()) )
			{
				stopped.store(true, std::memory_order_relaxed);

				return;
			}

			// Local to the row, so threads encoding different rows never share a tile.
			uint8_t tile[BlockEncoders::TileBytes];
			auto * output = result.data.data() + static_cast< size_t >(blockRow) * columns * blockBytes;

			for ( uint32_t blockColumn = 0; blockColumn < columns; ++blockColumn, output += blockBytes )
			{
				gatherTile(level, blockColumn, blockRow, tile);

				switch ( format )
				{
					case BlockFormat::BC5 :
						BlockEncoders::encodeBC5(tile, output);
						break;

					case BlockFormat::BC4 :
						BlockEncoders::encodeBC4(tile, 4, output);
						break;

					// An unknown value is encoded as BC7, which agrees with the block size chosen
					// above and keeps the writes inside the buffer.
					case BlockFormat::BC7 :
					default :
						BlockEncoders::encodeBC7(tile, output);
						break;
				}
			}
		};

		if ( m_threadPool != nullptr )
		{
			// encodeRow refers to locals of this method, so every row must be finished before it
			// goes on. The rows may run in any order because each writes its own slice.
			m_threadPool->parallelFor(0U, rows, encodeRow);
		}
		else
		{
			for ( uint32_t blockRow = 0; blockRow < rows; ++blockRow )
			{
				encodeRow(blockRow);
			}
		}

		if ( stopped.load() )
		{
			// Skipped rows are still zero-filled, so the whole level is given up; its width and
			// height stay set.
			result.data.clear();
		}

		return result;
	}

	bool
	TextureCompressor::isOpaqueGrey (const Pixmap & pixmap) noexcept
	{
		if ( !pixmap.isValid() )
		{
			return false;
		}

		if ( pixmap.channelCount() == 1 )
		{
			return true;
		}

		if ( pixmap.channelCount() != 4 )
		{
			return false;
		}

		const auto & data = pixmap.data();

		// Ends at the first coloured or non-opaque pixel; only a fully grey image is read to its
		// end.
		for ( size_t texel = 0; texel < pixmap.pixelCount(); ++texel )
		{
			const auto * element = data.data() + texel * 4;

			if ( element[0] != element[1] || element[1] != element[2] || element[3] != 255 )
			{
				return false;
			}
		}

		return true;
	}

	BlockFormat
	TextureCompressor::selectFormat (const Pixmap & pixmap, bool sRGB, bool normalMap) noexcept
	{
		if ( normalMap )
		{
			if ( !sRGB )
			{
				return BlockFormat::BC5;
			}

			TraceError{TracerTag} << "A normal map is declared sRGB: BC5 has no sRGB format, it stays BC7 (the texture's creator must declare it linear) !";

			// With BC7 returned, compress() no longer treats the levels as a normal map but
			// reduces them as colour.
			return BlockFormat::BC7;
		}

		// sRGB grey stays BC7 because BC4 has no sRGB variant. Testing the flag first also spares
		// colour textures the pixel scan.
		if ( !sRGB && isOpaqueGrey(pixmap) )
		{
			return BlockFormat::BC4;
		}

		return BlockFormat::BC7;
	}

	VkFormat
	TextureCompressor::vulkanFormat (BlockFormat format, bool sRGB) noexcept
	{
		switch ( format )
		{
			case BlockFormat::BC7 :
				return sRGB ? VK_FORMAT_BC7_SRGB_BLOCK : VK_FORMAT_BC7_UNORM_BLOCK;

			case BlockFormat::BC5 :
				return VK_FORMAT_BC5_UNORM_BLOCK;

			case BlockFormat::BC4 :
				return VK_FORMAT_BC4_UNORM_BLOCK;
		}

		return VK_FORMAT_UNDEFINED;
	}

	VkComponentMapping
	TextureCompressor::componentMapping (VkFormat format) noexcept
	{
		// These formats store red only; unmapped, they would sample as (r, 0, 0, 1) and look red
		// instead of grey.
		if ( format == VK_FORMAT_R8_UNORM || format == VK_FORMAT_R8_SRGB || format == VK_FORMAT_BC4_UNORM_BLOCK )
		{
			return {VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_ONE};
		}

		return {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY};
	}
}
