/*
 * Converts between Targa streams and 8-bit pixmaps, using a packed 32-bit colour with red in the
 * lowest byte as the common form when reading. The reader checks the header, chooses a channel
 * mode, passes over the identification, loads the colour map and hands the pixels one by one to
 * the decoder, which also applies the orientation. The stream is consumed in file order, so these
 * reads cannot be swapped. The writer emits a header, prepares a copy of the pixmap in the stored
 * channel and row order, and writes it raw or as run-length packets. Nothing is kept between
 * calls.
 */
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "Base/Logging.hpp"
#include "FileFormatInterface.hpp"
#include "Processor.hpp"

namespace Ovl::Base::PixelFactory
{
	/**
	 * @brief Truevision Targa images for 8-bit pixmaps: reads colour-mapped, true-colour and grey images,
	 * uncompressed or run-length encoded; writes true-colour and grey images.
	 * @note Stateless; any thread, one stream and pixmap per call.
	 */
	template< PixelElement data_t = uint8_t, typename dimension_t = uint32_t >
	requires (std::is_same_v< data_t, uint8_t >)
	class FileFormatTarga final : public FileFormatInterface< data_t, dimension_t >
	{
		public:

			static constexpr auto ClassId{"PixelFactory::FileFormatTarga"};
			// The size in bytes of the fields readHeader consumes: six single bytes and six 16-bit
			// words.
			static constexpr uint64_t HeaderSize{18};
			/** @brief The largest side a Targa header can declare. */
			static constexpr uint32_t MaxDimension{std::numeric_limits< uint16_t >::max()};

			/** @brief Decodes a Targa stream; on failure the pixmap is cleared or holds the pixels placed so far. */
			bool
			readStream (IO::ByteStream & stream, Pixmap< data_t, dimension_t > & pixmap) override
			{
				pixmap.clear();

				Header header;

				if ( !readHeader(stream, header) )
				{
					return fail("readStream(), unable to read the Targa header !");
				}

				const auto streamSize = stream.size();

				// Keeps the subtraction that gives the payload from wrapping below zero.
				if ( streamSize < HeaderSize )
				{
					return fail("readStream(), stream smaller than its own header !");
				}

				/* A run packet (one header byte and at least one value byte) covers at most 128 pixels. */
				const uint64_t pixelCount = static_cast< uint64_t >(header.width) * header.height;
				const uint64_t payload = streamSize - HeaderSize;

				// With 100 payload bytes at most 12800 pixels are accepted, so 113 x 113 passes
				// and 114 x 113 is refused. The first comparison keeps payload * 128 from
				// overflowing. An image with a zero side is refused here as well.
				if ( pixelCount == 0 || (payload < std::numeric_limits< uint64_t >::max() / 128 && pixelCount > payload * 128) )
				{
					return fail("readStream(), declared dimensions exceed the stream payload !");
				}

				if ( !this->admits(ClassId, header.width, header.height) )
				{
					return false;
				}

				// Leaves types 0 to 3 and 9 to 11; type 0, an image without pixels, gets its own
				// message next.
				if ( header.imageType > 11 || (header.imageType >= 4 && header.imageType <= 8) )
				{
					return fail("readStream(), unhandled type of Targa file !");
				}

				if ( header.imageType == 0 )
				{
					return fail("readStream(), no pixel data !");
				}

				const bool runLength = header.imageType >= 9;
				// The run-length types are the plain ones plus 8, so the low three bits give the
				// same kind for both: 10 & 7 = 2, true colour.
				const auto kind = static_cast< uint8_t >(header.imageType & 0x07);
				// The low four bits count the alpha bits; bits 0x10 and 0x20 of the same byte are
				// the orientation used in Decoder::place.
				const auto alphaBits = static_cast< uint8_t >(header.descriptor & 0x0F);
				ChannelMode channelMode = ChannelMode::RGB;

				switch ( kind )
				{
					case ColorMapped :
						// Here the pixel depth is the size of an index into the map, one or two
						// bytes, and the colour depth is that of the map's entries.
						if ( header.pixelDepth != 8 && header.pixelDepth != 16 )
						{
							return fail("readStream(), unsupported pixel depth !");
						}

						if ( header.colorMapType >= 2 )
						{
							return fail("readStream(), unknown colour map type !");
						}

						if ( header.colorMapType != 1 || header.colorMapLength == 0 || !isTrueColorDepth(header.colorMapEntrySize) )
						{
							return fail("readStream(), a colour-mapped image without a valid colour map !");
						}

						// Alpha depends on the map's entry size, since the pixels themselves are
						// only indices.
						channelMode = hasAlpha(header.colorMapEntrySize, alphaBits) ? ChannelMode::RGBA : ChannelMode::RGB;
						break;

					case TrueColor :
						if ( !isTrueColorDepth(header.pixelDepth) )
						{
							return fail("readStream(), unsupported pixel depth !");
						}

						// A map of type 1 is allowed with true colour; it is read further down
						// only to get past it.
						if ( header.colorMapType >= 2 )
						{
							return fail("readStream(), unknown colour map type !");
						}

						channelMode = hasAlpha(header.pixelDepth, alphaBits) ? ChannelMode::RGBA : ChannelMode::RGB;
						break;

					// The type check above leaves only kinds 1, 2 and 3, so this branch is kind 3.
					default : /* Grey. */
						if ( header.pixelDepth != 8 && header.pixelDepth != 16 )
						{
							return fail("readStream(), unsupported pixel depth !");
						}

						if ( header.colorMapType >= 2 )
						{
							return fail("readStream(), unknown colour map type !");
						}

						// A 16-bit grey pixel is one grey byte followed by one alpha byte.
						channelMode = header.pixelDepth == 16 ? ChannelMode::GrayscaleAlpha : ChannelMode::Grayscale;
						break;
				}

				if ( header.idLength != 0 )
				{
					// idLength is a single byte, at most 255, so it fits the buffer. The content
					// is not used: the read moves the stream on to the colour map.
					std::array< std::byte, 256 > identification{};

					if ( !stream.read(identification.data(), header.idLength) )
					{
						return fail("readStream(), unable to read the Targa identification !");
					}
				}

				std::vector< uint32_t > palette;

				// The map is read whenever the header declares one, whatever the kind, because the
				// pixel data starts after it.
				if ( header.colorMapType == 1 && header.colorMapLength != 0 )
				{
					// Rounds the bits up to whole bytes, so a 15-bit entry takes (15 + 7) / 8 = 2
					// bytes.
					const size_t entryBytes = (static_cast< size_t >(header.colorMapEntrySize) + 7) / 8;
					std::vector< uint8_t > map(entryBytes * header.colorMapLength);

					if ( !stream.read(map.data(), map.size()) )
					{
						return fail("readStream(), unable to read the colour map !");
					}

					// Decoding the entries once here makes each pixel a plain lookup. For the
					// other kinds the palette stays empty and the bytes are dropped.
					if ( kind == ColorMapped )
					{
						palette.resize(header.colorMapLength);

						for ( size_t entry = 0; entry < palette.size(); ++entry )
						{
							palette[entry] = decodeTrueColor(map.data() + entry * entryBytes, header.colorMapEntrySize, alphaBits);
						}
					}
				}

				const size_t bytesPerPixel = (static_cast< size_t >(header.pixelDepth) + 7) / 8;

				// Refuses an oversized image before the pixmap and the pixel buffer are allocated.
				// The payload still counts the identification and the map, so a file short by less
				// than those passes here and is left to the read below. Run-length data is exempt,
				// since a packet can cover more pixels than it has bytes.
				if ( !runLength && pixelCount * bytesPerPixel > payload )
				{
					return fail("readStream(), the uncompressed pixel data exceeds the stream !");
				}

				if ( !pixmap.initialize(header.width, header.height, channelMode) )
				{
					return false;
				}

				// The decoder keeps references to the header, the palette and the pixmap, so it
				// must not outlive this call.
				Decoder decoder{header, kind, alphaBits, bytesPerPixel, palette, pixmap};

				if ( !runLength )
				{
					std::vector< uint8_t > pixels(pixelCount * bytesPerPixel);

					if ( !stream.read(pixels.data(), pixels.size()) )
					{
						pixmap.clear();

						return fail("readStream(), unable to read the Targa data !");
					}

					for ( uint64_t index = 0; index < pixelCount; ++index )
					{
						/* The stop is looked at every 64 Ki pixels. */
						if ( index % 65536 == 0 && this->stopRequested() )
						{
							pixmap.clear();

							return false;
						}

						if ( !decoder.place(index, pixels.data() + index * bytesPerPixel) )
						{
							pixmap.clear();

							return fail("readStream(), a colour index outside the colour map !");
						}
					}

					return true;
				}

				// Holds the largest raw packet: 128 pixels of 4 bytes.
				std::array< uint8_t, 512 > packet{};
				uint64_t placed = 0;

				while ( placed < pixelCount )
				{
					// Packets need not end on a multiple of 65536, so a window of 128 is tested
					// instead. A packet advances by at most 128 pixels and cannot jump over it:
					// from 65500 a full packet leads to 65628, whose remainder is 92.
					if ( placed % 65536 < 128 && this->stopRequested() )
					{
						pixmap.clear();

						return false;
					}

					uint8_t packetHeader = 0;

					if ( !stream.read(&packetHeader, 1) )
					{
						// A stream that ends early keeps the pixels already placed, while a stop
						// request or a bad colour index clears the pixmap.
						return fail("readStream(), unable to read RLE packet header !");
					}

					// The low seven bits hold the count minus one and the top bit marks a run:
					// 0x83 repeats one pixel 4 times, 0x02 is followed by 3 separate pixels.
					const uint64_t count = (packetHeader & 0x7FU) + 1U;
					const bool run = (packetHeader & 0x80U) != 0;

					if ( !stream.read(packet.data(), (run ? 1 : count) * bytesPerPixel) )
					{
						return fail("readStream(), unable to read RLE pixel data !");
					}

					// A packet may reach past the last pixel, and the surplus is ignored: with 8
					// of 10 pixels placed, a packet of 5 contributes 2.
					for ( uint64_t item = 0; item < count && placed < pixelCount; ++item, ++placed )
					{
						// A run reads the same bytes at offset 0 for each item; a raw packet steps
						// through the buffer.
						if ( !decoder.place(placed, packet.data() + (run ? 0 : item * bytesPerPixel)) )
						{
							pixmap.clear();

							return fail("readStream(), a colour index outside the colour map !");
						}
					}
				}

				return true;
			}

			/**
			 * @brief Writes a true-colour (3 or 4 channels) or grey (1 channel) image, bottom row first, optionally run-length encoded.
			 * @note A side above 65535 pixels is refused: the header cannot hold it.
			 */
			bool
			writeStream (IO::ByteStream & stream, const Pixmap< data_t, dimension_t > & pixmap, const WriteOptions & options) const override
			{
				if ( !pixmap.isValid() )
				{
					return fail("FileFormatTarga::writeStream(), pixmap parameter is invalid !");
				}

				if ( pixmap.width() > MaxDimension || pixmap.height() > MaxDimension )
				{
					return fail("FileFormatTarga::writeStream(), the pixmap is larger than 65535 pixels on a side, which a Targa header cannot hold !");
				}

				uint8_t imageType = 0;
				uint8_t pixelDepth = 0;
				uint8_t descriptor = 0;

				switch ( pixmap.channelMode() )
				{
					case ChannelMode::RGBA :
						imageType = TrueColor;
						pixelDepth = 32;
						// Declares eight alpha bits. The orientation bits stay clear for all
						// modes, which means left to right, bottom row first.
						descriptor = 8;
						break;

					case ChannelMode::RGB :
						imageType = TrueColor;
						pixelDepth = 24;
						break;

					case ChannelMode::Grayscale :
						imageType = Grey;
						pixelDepth = 8;
						break;

					default :
						// GrayscaleAlpha, which the reader can produce, ends here too; the refusal
						// comes before any byte is written.
						return fail("FileFormatTarga::writeStream(), unhandled color channel format to write a Targa image.");
				}

				if ( options.targaRLE )
				{
					// Turns 2 into 10 and 3 into 11, the inverse of the mask in readStream.
					imageType += 8;
				}

				// The fields not set below stay zero: no identification, no colour map and an
				// origin of 0, 0.
				std::array< uint8_t, HeaderSize > header{};
				header[2] = imageType;
				// Words are stored low byte first: a width of 1000 (0x03E8) gives 0xE8, then 0x03.
				// The side limit checked above ensures that two bytes are enough.
				header[12] = static_cast< uint8_t >(pixmap.width() & 0xFFU);
				header[13] = static_cast< uint8_t >((pixmap.width() >> 8) & 0xFFU);
				header[14] = static_cast< uint8_t >(pixmap.height() & 0xFFU);
				header[15] = static_cast< uint8_t >((pixmap.height() >> 8) & 0xFFU);
				header[16] = pixelDepth;
				header[17] = descriptor;

				if ( !stream.write(header.data(), header.size()) )
				{
					return fail("FileFormatTarga::writeStream(), unable to write the Targa header !");
				}

				// The file stores blue first, as decodeTrueColor reads it, so colour images go
				// through swapChannels while grey is taken as it is. The result is a separate
				// pixmap, so the row flip below leaves the caller's pixels alone.
				auto prepared = pixmap.channelCount() >= 3 ? Processor< data_t, dimension_t >::swapChannels(pixmap) : pixmap;

				// The header declares the bottom row first, so the rows are reversed for an
				// upright picture. With flipVertically they stay in pixmap order, which a reader
				// then shows upside down.
				if ( !options.flipVertically )
				{
					Processor< data_t, dimension_t >::flipRows(prepared);
				}

				if ( !options.targaRLE )
				{
					if ( !stream.write(prepared.data().data(), prepared.bytes()) )
					{
						return fail("FileFormatTarga::writeStream(), unable to write the Targa data !");
					}

					return true;
				}

				if ( !writeRLEData(stream, prepared) )
				{
					return fail("FileFormatTarga::writeStream(), unable to write the Targa RLE data !");
				}

				return true;
			}

			/**
			 * @brief Turns one stored pixel or colour-map entry into red, green, blue, alpha (red in the lowest byte).
			 * @param bytes The value's bytes (3 or 4 for depths 24 and 32, 2 for 15 and 16).
			 * @param depth The bit depth; any other than 15, 16, 24, 32 gives opaque black.
			 * @param alphaBits The descriptor's alpha-bit count: with depth 16, bit 15 is then the alpha.
			 */
			[[nodiscard]]
			static uint32_t
			decodeTrueColor (const uint8_t * bytes, uint8_t depth, uint8_t alphaBits) noexcept
			{
				switch ( depth )
				{
					case 24 :
						return pack(bytes[2], bytes[1], bytes[0], 255);

					case 32 :
						return pack(bytes[2], bytes[1], bytes[0], bytes[3]);

					case 15 :
					case 16 :
					{
						// The word is low byte first, with five bits each for red (10 to 14),
						// green (5 to 9) and blue (0 to 4).
						const auto word = static_cast< uint32_t >(bytes[0] | (bytes[1] << 8));
						// Repeats the top bits in the low ones, so five bits cover the full range:
						// 0 stays 0, 16 becomes 132 and 31 becomes 255.
						const auto expand = [] (uint32_t value) { return static_cast< uint8_t >((value << 3) | (value >> 2)); };
						// Only a 16-bit value with declared alpha bits and a clear bit 15 is
						// transparent. Otherwise the bit is ignored and the pixel is opaque.
						const uint8_t alpha = depth == 16 && alphaBits != 0 && (word & 0x8000U) == 0 ? 0 : 255;

						return pack(expand((word >> 10) & 0x1FU), expand((word >> 5) & 0x1FU), expand(word & 0x1FU), alpha);
					}

					default :
						return pack(0, 0, 0, 255);
				}
			}

			/**
			 * @brief Writes the pixels of a prepared pixmap as run-length packets (packets cross rows).
			 * @return False at the first failed write; true for an empty pixmap (nothing written).
			 */
			static bool
			writeRLEData (IO::ByteStream & stream, const Pixmap< data_t, dimension_t > & pixmap)
			{
				const auto channels = pixmap.channelCount();
				const auto pixelCount = pixmap.pixelCount();
				const auto * pixels = pixmap.data().data();

				// Compares whole pixels by index, alpha included; both indices must be below
				// pixelCount.
				const auto equal = [pixels, channels] (size_t a, size_t b) {
					return std::memcmp(pixels + a * channels, pixels + b * channels, channels) == 0;
				};

				size_t current = 0;

				while ( current < pixelCount )
				{
					size_t count = 1;

					if ( current + 1 < pixelCount && equal(current, current + 1) )
					{
						// Each pixel is compared with the first of the run, up to the 128 a packet
						// can count.
						while ( count < 128 && current + count < pixelCount && equal(current, current + count) )
						{
							++count;
						}

						// The count is stored minus one with the top bit set, so a run of 5 gives
						// 0x84, followed by a single pixel.
						const auto packetHeader = static_cast< uint8_t >((count - 1) | 0x80U);

						if ( !stream.write(&packetHeader, 1) || !stream.write(pixels + current * channels, channels) )
						{
							return false;
						}
					}
					else
					{
						// Extends the raw packet until the next pixel would begin a pair, which is
						// left for a run; the last pixel has no successor and is taken. For A B C
						// C this gives a raw packet of 2 (0x01), then a run of 2 (0x81).
						while ( count < 128 && current + count < pixelCount && (current + count + 1 >= pixelCount || !equal(current + count, current + count + 1)) )
						{
							++count;
						}

						const auto packetHeader = static_cast< uint8_t >(count - 1);

						if ( !stream.write(&packetHeader, 1) || !stream.write(pixels + current * channels, count * channels) )
						{
							return false;
						}
					}

					// count is at least 1 in both branches, so the loop always advances.
					current += count;
				}

				return true;
			}

		private:

			// These values equal the uncompressed type codes in the header, so they serve both as
			// the reader's kind and as the type the writer stores.
			static constexpr uint8_t ColorMapped{1};
			static constexpr uint8_t TrueColor{2};
			static constexpr uint8_t Grey{3};

			// The members follow the order of the file, but readHeader fills them one at a time,
			// so padding in the struct does not matter.
			struct Header
			{
				uint8_t idLength{0};
				uint8_t colorMapType{0};
				uint8_t imageType{0};
				uint16_t colorMapFirstEntry{0};
				uint16_t colorMapLength{0};
				uint8_t colorMapEntrySize{0};
				uint16_t originX{0};
				uint16_t originY{0};
				uint16_t width{0};
				uint16_t height{0};
				uint8_t pixelDepth{0};
				uint8_t descriptor{0};
			};

			/** @brief Decodes file pixels and places them in the pixmap by the descriptor's orientation. */
			struct Decoder
			{
				const Header & header;
				uint8_t kind;
				uint8_t alphaBits;
				size_t bytesPerPixel;
				// Element 0 corresponds to index colorMapFirstEntry of the file, not to index 0.
				const std::vector< uint32_t > & palette;
				Pixmap< data_t, dimension_t > & pixmap;

				/** @brief Places the file's pixel number index; false for a colour index outside the map. */
				bool
				place (uint64_t index, const uint8_t * bytes) const noexcept
				{
					uint32_t color = 0;

					switch ( kind )
					{
						case ColorMapped :
						{
							const uint32_t value = bytesPerPixel == 1 ? bytes[0] : static_cast< uint32_t >(bytes[0] | (bytes[1] << 8));

							// The lower bound is tested first because the unsigned subtraction
							// would wrap. With a first entry of 16 and 4 colours, 16 to 19 are
							// accepted and 20 is refused.
							if ( value < header.colorMapFirstEntry || value - header.colorMapFirstEntry >= palette.size() )
							{
								return false;
							}

							color = palette[value - header.colorMapFirstEntry];
							break;
						}

						case TrueColor :
							color = decodeTrueColor(bytes, header.pixelDepth, alphaBits);
							break;

						default :
							// Grey goes in the lowest byte and alpha in the second, which the copy
							// loop below writes as channels 0 and 1.
							color = pack(bytes[0], bytesPerPixel == 2 ? bytes[1] : uint8_t{255}, 0, 0);
							break;
					}

					const auto x = index % header.width;
					const auto y = index / header.width;
					// Bit 0x10 mirrors the columns, and a clear bit 0x20 means the file starts at
					// the bottom. In a 4 x 3 image with both clear, index 0 lands in column 0 of
					// row 2, pixel 8 of the pixmap.
					const auto column = (header.descriptor & 0x10U) != 0 ? header.width - 1 - x : x;
					const auto row = (header.descriptor & 0x20U) != 0 ? y : header.height - 1 - y;
					const auto channels = pixmap.channelCount();
					auto * target = pixmap.data().data() + (row * header.width + column) * channels;

					// Takes the bytes from the lowest up, so an RGB pixmap simply leaves out the
					// alpha.
					for ( size_t channel = 0; channel < channels; ++channel )
					{
						target[channel] = static_cast< uint8_t >(color >> (channel * 8));
					}

					return true;
				}
			};

			[[nodiscard]]
			static constexpr uint32_t
			pack (uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) noexcept
			{
				return static_cast< uint32_t >(red) | (static_cast< uint32_t >(green) << 8) | (static_cast< uint32_t >(blue) << 16) | (static_cast< uint32_t >(alpha) << 24);
			}

			[[nodiscard]]
			static constexpr bool
			isTrueColorDepth (uint8_t depth) noexcept
			{
				return depth == 15 || depth == 16 || depth == 24 || depth == 32;
			}

			[[nodiscard]]
			static constexpr bool
			hasAlpha (uint8_t depth, uint8_t alphaBits) noexcept
			{
				// Must agree with decodeTrueColor: at 32 bits the fourth byte counts as alpha
				// whatever the descriptor says, at 16 bits only when it declares alpha bits.
				return depth == 32 || (depth == 16 && alphaBits != 0);
			}

			// The order of the calls is the layout of the file, and && stops at the first failed
			// read, which leaves the later fields at their earlier values.
			static bool
			readHeader (IO::ByteStream & stream, Header & header)
			{
				const auto readByte = [&stream] (uint8_t & value) { return stream.read(&value, 1); };
				const auto readWord = [&stream] (uint16_t & value) {
					uint8_t bytes[2];

					if ( !stream.read(bytes, 2) )
					{
						return false;
					}

					// Built from single bytes, so the value is the same on machines of either byte
					// order.
					value = static_cast< uint16_t >(bytes[0] | (bytes[1] << 8));

					return true;
				};

				return readByte(header.idLength) && readByte(header.colorMapType) && readByte(header.imageType) &&
					readWord(header.colorMapFirstEntry) && readWord(header.colorMapLength) && readByte(header.colorMapEntrySize) &&
					readWord(header.originX) && readWord(header.originY) && readWord(header.width) && readWord(header.height) &&
					readByte(header.pixelDepth) && readByte(header.descriptor);
			}

			static bool
			fail (std::string_view message)
			{
				return Internal::codecFailure(ClassId, message);
			}
	};
}
