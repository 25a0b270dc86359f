#include "WADParser.Internal.hpp"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Tracer.hpp"

namespace Ovl::Scenes::Loaders::WAD::Internal
{
	namespace
	{
		/** @brief One row of the animated ranges: first and last frame, and whether they are flats. */
		struct AnimationRange
		{
			std::string_view first;
			std::string_view last;
			bool flat;
		};

		constexpr std::array< AnimationRange, 22 > AnimationRanges{{
			{"NUKAGE1", "NUKAGE3", true},
			{"FWATER1", "FWATER4", true},
			{"SWATER1", "SWATER4", true},
			{"LAVA1", "LAVA4", true},
			{"BLOOD1", "BLOOD3", true},
			{"RROCK05", "RROCK08", true},
			{"SLIME01", "SLIME04", true},
			{"SLIME05", "SLIME08", true},
			{"SLIME09", "SLIME12", true},
			{"BLODGR1", "BLODGR4", false},
			{"SLADRIP1", "SLADRIP3", false},
			{"BLODRIP1", "BLODRIP4", false},
			{"FIREWALA", "FIREWALL", false},
			{"GSTFONT1", "GSTFONT3", false},
			{"FIRELAV3", "FIRELAVA", false},
			{"FIREMAG1", "FIREMAG3", false},
			{"FIREBLU1", "FIREBLU2", false},
			{"ROCKRED1", "ROCKRED3", false},
			{"BFALL1", "BFALL4", false},
			{"SFALL1", "SFALL4", false},
			{"WFALL1", "WFALL4", false},
			{"DBRAIN1", "DBRAIN4", false}
		}};

		/** @brief The palette bytes read. */
		constexpr size_t PaletteBytes{768};

		/** @brief A table entry's fixed part: name, 4 bytes, width, height, 4 bytes, patch count. */
		constexpr uint64_t TextureEntryBytes{22};

		/** @brief One patch of a table entry: origin x, origin y, patch index, 4 bytes. */
		constexpr uint64_t TexturePatchBytes{10};

		/** @brief A picture's header: width, height, offsets. */
		constexpr uint64_t PictureHeaderBytes{8};

		constexpr uint64_t FlatBytes{uint64_t{FlatSide} * FlatSide};

		/** @brief The top row that ends a column of posts. */
		constexpr uint8_t EndOfColumn{255};

		/** @brief Copies the words of columns [firstX, endX) × rows [firstY, endY) one by one. */
		void
		copyWords (const uint32_t * columns, size_t width, size_t height, uint8_t * rows, size_t firstX, size_t endX, size_t firstY, size_t endY) noexcept
		{
			for ( auto y = firstY; y < endY; ++y )
			{
				for ( auto x = firstX; x < endX; ++x )
				{
					std::memcpy(rows + (y * width + x) * 4, columns + x * height + y, sizeof(uint32_t));
				}
			}
		}

#if defined(__SSE2__)
		/**
		 * @brief Turns the 4 × 4 words of four columns (height words apart) at four rows into the four rows' words at
		 * those columns (width pixels apart), streamed past the cache when asked (the rows then 16-byte aligned).
		 */
		inline
		void
		transposeBlock (const uint32_t * column, size_t height, uint8_t * row, size_t width, bool streamed) noexcept
		{
			const auto c0 = _mm_loadu_si128(reinterpret_cast< const __m128i * >(column));
			const auto c1 = _mm_loadu_si128(reinterpret_cast< const __m128i * >(column + height));
			const auto c2 = _mm_loadu_si128(reinterpret_cast< const __m128i * >(column + 2 * height));
			const auto c3 = _mm_loadu_si128(reinterpret_cast< const __m128i * >(column + 3 * height));
			const auto low01 = _mm_unpacklo_epi32(c0, c1);
			const auto low23 = _mm_unpacklo_epi32(c2, c3);
			const auto high01 = _mm_unpackhi_epi32(c0, c1);
			const auto high23 = _mm_unpackhi_epi32(c2, c3);
			const __m128i words[4]{_mm_unpacklo_epi64(low01, low23), _mm_unpackhi_epi64(low01, low23), _mm_unpacklo_epi64(high01, high23), _mm_unpackhi_epi64(high01, high23)};

			for ( size_t index = 0; index < 4; ++index )
			{
				auto * target = reinterpret_cast< __m128i * >(row + index * width * 4);

				if ( streamed )
				{
					_mm_stream_si128(target, words[index]);
				}
				else
				{
					_mm_storeu_si128(target, words[index]);
				}
			}
		}
#endif

		/**
		 * @brief Writes a width × height picture of RGBA words stored column by column as row-major RGBA bytes, in
		 * square tiles so that both the columns read and the rows written stay in the cache; inside a tile, blocks
		 * of 4 × 4 words are turned in registers where SSE2 is there.
		 */
		void
		columnsToRowsInTiles (const uint32_t * columns, size_t width, size_t height, uint8_t * rows) noexcept
		{
			constexpr size_t Tile{16};
			constexpr size_t Block{4};

			for ( size_t tileX = 0; tileX < width; tileX += Tile )
			{
				const auto endX = std::min(tileX + Tile, width);

				for ( size_t tileY = 0; tileY < height; tileY += Tile )
				{
					const auto endY = std::min(tileY + Tile, height);
#if defined(__SSE2__)
					const auto blockEndX = tileX + (endX - tileX) / Block * Block;
					const auto blockEndY = tileY + (endY - tileY) / Block * Block;

					for ( auto x = tileX; x < blockEndX; x += Block )
					{
						for ( auto y = tileY; y < blockEndY; y += Block )
						{
							transposeBlock(columns + x * height + y, height, rows + (y * width + x) * 4, width, false);
						}
					}

					/* What the blocks leave: the columns right of them, then the rows below them. */
					copyWords(columns, width, height, rows, blockEndX, endX, tileY, endY);
					copyWords(columns, width, height, rows, tileX, blockEndX, blockEndY, endY);
#else
					copyWords(columns, width, height, rows, tileX, endX, tileY, endY);
#endif
				}
			}
		}

		/**
		 * @brief As columnsToRowsInTiles(), into a picture nobody reads during the parse: where the rows' blocks are
		 * aligned, four rows at a time are written whole from left to right with stores that bypass the cache (the
		 * lines are written in full, never read first).
		 */
		void
		columnsToRows (const uint32_t * columns, size_t width, size_t height, uint8_t * rows) noexcept
		{
#if defined(__SSE2__)
			constexpr size_t Block{4};
			/* Past this width, the columns one strip of rows reads no longer stay in the first-level cache. */
			constexpr size_t WidestStreamed{512};

			if ( width % Block != 0 || width > WidestStreamed || reinterpret_cast< uintptr_t >(rows) % 16 != 0 )
			{
				columnsToRowsInTiles(columns, width, height, rows);

				return;
			}

			const auto blockEndY = height / Block * Block;

			for ( size_t y = 0; y < blockEndY; y += Block )
			{
				for ( size_t x = 0; x < width; x += Block )
				{
					transposeBlock(columns + x * height + y, height, rows + (y * width + x) * 4, width, true);
				}
			}

			copyWords(columns, width, height, rows, 0, width, blockEndY, height);
			_mm_sfence();
#else
			columnsToRowsInTiles(columns, width, height, rows);
#endif
		}
	}

	void
	Parser::readPalette ()
	{
		const auto lump = this->findLump("PLAYPAL");
		const bool found = lump && m_lumps[*lump].size >= PaletteBytes;
		const auto bytes = found ? this->lumpBytes(*lump) : std::span< const std::byte >{};

		if ( !found )
		{
			TraceWarning{TracerTag} << "No PLAYPAL lump: textures will be greyscale.";
		}

		for ( size_t index = 0; index < m_colours.size(); ++index )
		{
			std::array< uint8_t, 4 > colour{};

			for ( size_t channel = 0; channel < 3; ++channel )
			{
				colour[channel] = found ? static_cast< uint8_t >(bytes[index * 3 + channel]) : static_cast< uint8_t >(index);
			}

			colour[3] = 255;
			std::memcpy(&m_colours[index], colour.data(), sizeof(uint32_t));
		}
	}

	bool
	Parser::readPatchNames ()
	{
		const auto lump = this->findLump("PNAMES");

		if ( !lump || m_lumps[*lump].size < 4 )
		{
			return true;
		}

		const auto bytes = this->lumpBytes(*lump);
		const uint64_t count = readLE< uint32_t >(bytes, 0);
		const uint64_t held = (bytes.size() - 4) / 8;

		/* A count past the names the lump holds is a damaged lump: every texture naming a patch would go missing. */
		if ( count > held )
		{
			TraceError{TracerTag} << "Corrupted WAD " << m_fileName << " : the PNAMES lump counts " << count << " patch names, but its " << bytes.size() << " bytes hold " << held << " !";

			return false;
		}

		/* No name at all: the file still loads, but no composite texture can take a patch, so every wall comes out blank. */
		if ( count == 0 )
		{
			TraceWarning{TracerTag} << "The PNAMES lump of " << m_fileName << " counts 0 patch names (its " << bytes.size() << " bytes hold " << held << "): every texture made of patches, and the walls it covers, will be blank.";
		}

		for ( uint64_t index = 0; index < count; ++index )
		{
			m_patchNames.push_back(readName(bytes, 4 + 8 * index));
		}

		m_patchLumps.assign(m_patchNames.size(), -1);

		return true;
	}

	bool
	Parser::readDefinitionTable (std::string_view lumpName)
	{
		const auto lump = this->findLump(lumpName);

		if ( !lump || m_lumps[*lump].size < 4 )
		{
			return true;
		}

		const auto bytes = this->lumpBytes(*lump);
		const uint64_t size = bytes.size();
		const int64_t count = readLE< int32_t >(bytes, 0);

		if ( count < 0 || size < 4 + 4 * static_cast< uint64_t >(count) )
		{
			TraceError{TracerTag} << "Corrupted WAD " << m_fileName << " : the " << lumpName << " table (" << count << " entries) is larger than its lump !";

			return false;
		}

		if ( static_cast< uint64_t >(count) > MaxTextureDefinitions )
		{
			TraceError{TracerTag} << "Corrupted WAD " << m_fileName << " : the " << lumpName << " table (" << count << " entries) holds more than " << MaxTextureDefinitions << " textures !";

			return false;
		}

		for ( int64_t entry = 0; entry < count; ++entry )
		{
			const int64_t offset = readLE< int32_t >(bytes, static_cast< size_t >(4 + 4 * entry));

			if ( offset < 0 || size < static_cast< uint64_t >(offset) + TextureEntryBytes )
			{
				TraceError{TracerTag} << "Corrupted WAD " << m_fileName << " : " << lumpName << " entry #" << entry << " lies outside its lump !";

				return false;
			}

			const auto at = static_cast< size_t >(offset);
			const auto patchCount = readLE< uint16_t >(bytes, at + 20);

			if ( size < static_cast< uint64_t >(offset) + TextureEntryBytes + TexturePatchBytes * patchCount )
			{
				TraceError{TracerTag} << "Corrupted WAD " << m_fileName << " : the patch list of " << lumpName << " entry #" << entry << " runs past its lump !";

				return false;
			}

			auto name = readName(bytes, at);
			const TextureDefinition definition{readLE< uint16_t >(bytes, at + 12), readLE< uint16_t >(bytes, at + 14), uint64_t{m_lumps[*lump].offset} + at + TextureEntryBytes, patchCount};
			const auto [place, inserted] = m_definitions.tryEmplace(nameKey(name), definition);
			*place = definition;

			if ( inserted )
			{
				m_textureNames.push_back(std::move(name));
			}
		}

		return true;
	}

	bool
	Parser::readDefinitions ()
	{
		return this->readDefinitionTable("TEXTURE1") && this->readDefinitionTable("TEXTURE2");
	}

	bool
	Parser::chargePixelBudget (std::string_view name, uint64_t count)
	{
		if ( m_composedPixels + count <= ComposedPixelBudget )
		{
			m_composedPixels += count;

			return true;
		}

		if ( !m_budgetWarned )
		{
			TraceWarning{TracerTag} << "The textures of " << m_fileName << " exceed " << ComposedPixelBudget << " composed pixels from '" << name << "' on: those textures are skipped.";
			m_budgetWarned = true;
		}

		return false;
	}

	void
	Parser::paintPatch (std::string_view textureName, size_t patchLump, int32_t originX, int32_t originY, uint16_t textureWidth, uint16_t textureHeight)
	{
		const auto bytes = this->lumpBytes(patchLump);
		const auto * source = reinterpret_cast< const uint8_t * >(bytes.data());
		const uint64_t size = bytes.size();
		const int64_t patchWidth = readLE< uint16_t >(bytes, 0);
		const int64_t width = textureWidth;
		const int64_t height = textureHeight;

		/* Only the columns that land inside the texture are walked. */
		const auto firstColumn = std::max< int64_t >(0, -static_cast< int64_t >(originX));
		const auto endColumn = std::min< int64_t >(patchWidth, width - originX);

		const auto spendStep = [&] {
			if ( m_patchSteps < PatchStepBudget )
			{
				++m_patchSteps;

				return true;
			}

			if ( !m_patchStepsWarned )
			{
				TraceWarning{TracerTag} << "The patches of " << m_fileName << " exceed " << PatchStepBudget << " column and post steps from '" << textureName << "' on: the rest of their columns stay uncovered.";
				m_patchStepsWarned = true;
			}

			return false;
		};

		for ( auto column = firstColumn; column < endColumn; ++column )
		{
			if ( PictureHeaderBytes + 4 + 4 * static_cast< uint64_t >(column) > size )
			{
				return;
			}

			if ( !spendStep() )
			{
				return;
			}

			auto * target = m_columns.data() + static_cast< size_t >((originX + column) * height);
			uint64_t offset = readLE< uint32_t >(bytes, static_cast< size_t >(PictureHeaderBytes + 4 * column));

			while ( offset + 2 <= size )
			{
				if ( !spendStep() )
				{
					return;
				}

				const auto top = source[offset];

				if ( top == EndOfColumn )
				{
					break;
				}

				const auto length = source[offset + 1];

				if ( offset + 3 + length > size )
				{
					break;
				}

				/* Only the rows inside the texture: y = origin y + top + row, 0 ≤ y < height. */
				const int64_t firstY = static_cast< int64_t >(originY) + top;
				const auto firstRow = std::max< int64_t >(0, -firstY);
				const auto endRow = std::min< int64_t >(length, height - firstY);
				const auto * post = source + offset + 3;

				/* Posts run to 255 pixels: unrolled, the loop's own steps are a fraction of each pixel's. */
				#pragma GCC unroll 8
				for ( auto row = firstRow; row < endRow; ++row )
				{
					target[firstY + row] = m_colours[post[row]];
				}

				offset += uint64_t{length} + 4;
			}
		}
	}

	std::optional< size_t >
	Parser::patchLump (size_t index)
	{
		if ( m_patchLumps[index] < 0 )
		{
			const auto lump = this->findLump(m_patchNames[index]);
			m_patchLumps[index] = lump && m_lumps[*lump].size >= PictureHeaderBytes ? static_cast< int64_t >(*lump) + 1 : 0;
		}

		if ( m_patchLumps[index] == 0 )
		{
			return std::nullopt;
		}

		return static_cast< size_t >(m_patchLumps[index] - 1);
	}

	std::optional< Texture >
	Parser::composeTexture (std::string_view name)
	{
		Texture texture;
		const auto size = this->composeInto(name, texture.pixels, true);

		if ( !size )
		{
			return std::nullopt;
		}

		texture.width = size->first;
		texture.height = size->second;

		return texture;
	}

	std::optional< std::pair< uint16_t, uint16_t > >
	Parser::composeInto (std::string_view name, Pixels & pixels, bool streamed)
	{
		const auto * found = name.size() <= 8 ? m_definitions.find(nameKey(name)) : nullptr;

		if ( found == nullptr )
		{
			/* A flat: the first lump of that name. */
			const auto lump = this->findLump(name);

			if ( !lump || m_lumps[*lump].size < FlatBytes || !this->chargePixelBudget(name, FlatBytes) )
			{
				return std::nullopt;
			}

			const auto * source = reinterpret_cast< const uint8_t * >(this->lumpBytes(*lump).data());
			pixels.resize(FlatBytes * 4);

			#pragma GCC unroll 8
			for ( size_t pixel = 0; pixel < FlatBytes; ++pixel )
			{
				std::memcpy(pixels.data() + pixel * 4, &m_colours[source[pixel]], sizeof(uint32_t));
			}

			return std::pair{FlatSide, FlatSide};
		}

		const auto & definition = *found;

		if ( definition.width == 0 || definition.height == 0 )
		{
			return std::nullopt;
		}

		if ( definition.width > MaxTextureSide || definition.height > MaxTextureSide )
		{
			TraceWarning{TracerTag} << "The texture '" << name << "' declares " << definition.width << " x " << definition.height << ", larger than " << MaxTextureSide << " on a side: skipped.";

			return std::nullopt;
		}

		const auto pixelCount = uint64_t{definition.width} * definition.height;

		if ( !this->chargePixelBudget(name, pixelCount) )
		{
			return std::nullopt;
		}

		/* Uncovered: palette entry 0 without its alpha. Patches paint whole columns: the picture is composed column by
		 * column, then turned to rows (a row-major texture of power-of-two width would map a column's pixels onto a few
		 * cache sets). */
		std::array< uint8_t, 4 > alphaOnly{0, 0, 0, 255};
		uint32_t alphaMask = 0;
		std::memcpy(&alphaMask, alphaOnly.data(), sizeof(uint32_t));
		const auto uncovered = m_colours[0] & ~alphaMask;
		m_columns.clear();

		if ( uncovered == 0 )
		{
			m_columns.resize(pixelCount);
		}
		else
		{
			m_columns.assign(pixelCount, uncovered);
		}

		/* The table check put every patch record inside its lump. */
		for ( uint64_t patch = 0; patch < definition.patchCount; ++patch )
		{
			const auto at = static_cast< size_t >(definition.patchesOffset + TexturePatchBytes * patch);
			const auto originX = readLE< int16_t >(m_data, at);
			const auto originY = readLE< int16_t >(m_data, at + 2);
			const auto patchIndex = readLE< uint16_t >(m_data, at + 4);

			if ( patchIndex >= m_patchNames.size() )
			{
				continue;
			}

			if ( const auto lump = this->patchLump(patchIndex) )
			{
				this->paintPatch(name, *lump, originX, originY, definition.width, definition.height);
			}
		}

		pixels.resize(pixelCount * 4);

		if ( streamed )
		{
			columnsToRows(m_columns.data(), definition.width, definition.height, pixels.data());
		}
		else
		{
			columnsToRowsInTiles(m_columns.data(), definition.width, definition.height, pixels.data());
		}

		return std::pair{definition.width, definition.height};
	}

	TextureState &
	Parser::ensureTexture (std::string_view name, uint64_t key)
	{
		if ( m_lastTextureState != nullptr && key == m_lastTextureKey )
		{
			return *m_lastTextureState;
		}

		/* Any insertion may move the states: the kept one is taken again after it. */
		auto & state = m_textureStates[key];
		m_lastTextureState = &state;
		m_lastTextureKey = key;

		if ( state.tried )
		{
			return state;
		}

		state.tried = true;

		if ( auto texture = this->composeTexture(name) )
		{
			state.size = {static_cast< float >(texture->width), static_cast< float >(texture->height)};
			state.composed = true;
			m_level.textures.insert_or_assign(std::string{name}, std::move(*texture));
		}
		else
		{
			TraceWarning{TracerTag} << "Texture or flat '" << name << "' not found in the WAD.";
		}

		return state;
	}

	bool
	Parser::isTransparent (std::string_view name, TextureState & state) const
	{
		if ( !state.composed )
		{
			return false;
		}

		if ( !state.transparent )
		{
			const auto & pixels = m_level.textures.at(std::string{name}).pixels;
			uint8_t opaque = 255;

			for ( size_t alpha = 3; alpha < pixels.size(); alpha += 4 )
			{
				opaque &= pixels[alpha];
			}

			state.transparent = opaque == 0;
		}

		return *state.transparent;
	}

	void
	Parser::buildAnimatedRanges ()
	{
		const auto flatsStart = this->findLump("F_START");
		const auto flatsEnd = this->findLump("F_END");

		for ( const auto & range : AnimationRanges )
		{
			std::vector< std::string > frameNames;

			if ( range.flat )
			{
				if ( flatsStart && flatsEnd )
				{
					bool collecting = false;
					bool complete = false;

					for ( auto index = *flatsStart; index <= *flatsEnd && !complete; ++index )
					{
						const auto entry = m_lumps[index].name();

						if ( !collecting && entry == range.first )
						{
							collecting = true;
						}

						if ( collecting )
						{
							frameNames.emplace_back(entry);
							complete = entry == range.last;
						}
					}

					if ( !complete )
					{
						frameNames.clear();
					}
				}
			}
			else
			{
				const auto first = std::ranges::find(m_textureNames, range.first);
				const auto last = std::ranges::find(m_textureNames, range.last);

				if ( first != m_textureNames.end() && last != m_textureNames.end() && first <= last )
				{
					frameNames.assign(first, last + 1);
				}
			}

			if ( frameNames.size() < 2 )
			{
				continue;
			}

			AnimatedRange animated;
			animated.name = std::string{range.first} + "-" + std::string{range.last};
			animated.frames.reserve(frameNames.size());
			bool usable = true;

			for ( const auto & frameName : frameNames )
			{
				/* Composed in one buffer for every frame, which the frame copies at once: kept in the cache for that. */
				const auto size = this->composeInto(frameName, m_framePixels, false);

				if ( !size )
				{
					usable = false;

					break;
				}

				const auto [width, height] = *size;
				auto & frame = animated.frames.emplace_back();

				if ( !Base::PixelFactory::Pixmap< uint8_t >::elementCountFits(width, height, Base::PixelFactory::ChannelMode::RGBA) ||
					!frame.initialize(width, height, Base::PixelFactory::ChannelMode::RGBA, m_framePixels) )
				{
					usable = false;

					break;
				}
			}

			if ( !usable )
			{
				continue;
			}

			const std::pair size{static_cast< float >(animated.frames.front().width()), static_cast< float >(animated.frames.front().height())};

			for ( const auto & frameName : frameNames )
			{
				m_lastTextureState = nullptr;
				m_textureStates[nameKey(frameName)].size = size;
			}

			TraceInfo{TracerTag} << "Animated " << (range.flat ? "flat" : "texture") << " range " << range.first << ".." << range.last << ": " << frameNames.size() << " frames.";

			animated.frameNames = std::move(frameNames);
			m_level.animatedRanges.push_back(std::move(animated));
		}
	}
}
