#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Graphics/KTX2Container.hpp"
#include "Graphics/TextureCompressor.hpp"

namespace Ovl::Tests::KTX2Testing
{
	/** @brief Deterministic bytes that differ with the seed (so that two images never compare equal by chance). */
	inline
	std::vector< uint8_t >
	pattern (size_t size, uint32_t seed)
	{
		std::vector< uint8_t > bytes(size);
		uint32_t state = seed * 2654435761U + 1U;

		for ( auto & byte : bytes )
		{
			state = state * 1664525U + 1013904223U;
			byte = static_cast< uint8_t >(state >> 24);
		}

		return bytes;
	}

	/** @brief The seed of the image (level, layer, face). */
	[[nodiscard]]
	inline
	uint32_t
	imageSeed (uint32_t level, uint32_t layer, uint32_t face) noexcept
	{
		return level * 1000U + layer * 10U + face + 1U;
	}

	/** @brief Bytes of one image of a level of a shape (one face, one layer). */
	[[nodiscard]]
	inline
	size_t
	imageSize (const Graphics::KTX2::Description & description, uint32_t level)
	{
		const auto format = Graphics::KTX2::formatInfo(description.vkFormat);
		const auto width = Graphics::KTX2::levelExtent(description.width, level);
		const auto height = description.height == 0 ? 1U : Graphics::KTX2::levelExtent(description.height, level);

		return ((width + format->blockWidth - 1) / format->blockWidth) * ((height + format->blockHeight - 1) / format->blockHeight) * size_t{format->blockBytes};
	}

	/** @brief A container of that shape whose every image is pattern(imageSeed()), with the given entries (values as given). */
	inline
	std::vector< uint8_t >
	makeContainer (const Graphics::KTX2::Description & description, uint32_t zstdLevel = 0, const std::map< std::string, std::string > & keyValues = {})
	{
		std::string error;
		auto builder = Graphics::KTX2::Builder::create(description, error);
		EXPECT_TRUE(builder.has_value()) << error;

		if ( !builder )
		{
			return {};
		}

		const auto levels = std::max(description.levelCount, 1U);
		const auto layers = std::max(description.layerCount, 1U);

		for ( uint32_t level = 0; level < levels; ++level )
		{
			for ( uint32_t layer = 0; layer < layers; ++layer )
			{
				for ( uint32_t face = 0; face < description.faceCount; ++face )
				{
					EXPECT_TRUE(builder->setImage(level, layer, face, pattern(imageSize(description, level), imageSeed(level, layer, face)), error)) << error;
				}
			}
		}

		for ( const auto & [key, value] : keyValues )
		{
			EXPECT_TRUE(builder->setKeyValue(key, std::span{reinterpret_cast< const uint8_t * >(value.data()), value.size()}, error)) << error;
		}

		std::vector< uint8_t > bytes;
		EXPECT_TRUE(builder->serialize(zstdLevel, bytes, error)) << error;

		return bytes;
	}

	/** @brief A 2D shape. */
	[[nodiscard]]
	inline
	Graphics::KTX2::Description
	shape2D (uint32_t vkFormat, uint32_t width, uint32_t height, uint32_t levels)
	{
		Graphics::KTX2::Description description;
		description.vkFormat = vkFormat;
		description.width = width;
		description.height = height;
		description.levelCount = levels;

		return description;
	}

	/** @brief A consistent chain of pattern levels (blocks of bytesPerBlock bytes). */
	inline
	std::vector< Graphics::CompressedMipLevel >
	makeChain (uint32_t width, uint32_t height, uint32_t levels, uint32_t bytesPerBlock)
	{
		std::vector< Graphics::CompressedMipLevel > chain;

		for ( uint32_t level = 0; level < levels; ++level )
		{
			Graphics::CompressedMipLevel mipLevel;
			mipLevel.width = Graphics::KTX2::levelExtent(width, level);
			mipLevel.height = Graphics::KTX2::levelExtent(height, level);
			mipLevel.data = pattern(((mipLevel.width + 3) / 4) * ((mipLevel.height + 3) / 4) * size_t{bytesPerBlock}, imageSeed(level, 0, 0));
			chain.push_back(std::move(mipLevel));
		}

		return chain;
	}

	/** @brief Overwrites a little-endian field of a container. */
	template< typename value_t >
	void
	patch (std::vector< uint8_t > & bytes, size_t offset, value_t value)
	{
		ASSERT_LE(offset + sizeof(value_t), bytes.size());
		std::memcpy(bytes.data() + offset, &value, sizeof(value_t));
	}

	template< typename value_t >
	[[nodiscard]]
	value_t
	field (const std::vector< uint8_t > & bytes, size_t offset)
	{
		value_t value{};
		std::memcpy(&value, bytes.data() + offset, sizeof(value_t));

		return value;
	}

	/** @brief Text as bytes. */
	[[nodiscard]]
	inline
	std::string
	withNul (std::string_view text)
	{
		return std::string{text} + '\0';
	}
}
