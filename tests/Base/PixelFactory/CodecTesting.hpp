#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Base/MemoryStream.hpp"
#include "Base/PixelFactory/FileFormatInterface.hpp"
#include "Support/LogCapture.hpp"

namespace Ovl::Tests::PixelCodec
{
	using Bytes = std::vector< std::byte >;

	/** @brief Bytes from a list of small integers. */
	inline
	Bytes
	bytesOf (std::initializer_list< int > values)
	{
		Bytes bytes;
		bytes.reserve(values.size());
		for ( const auto value : values )
		{
			bytes.push_back(static_cast< std::byte >(value));
		}
		return bytes;
	}

	/** @brief Encodes a pixmap with a codec into memory; empty on failure. */
	template< typename codec_t, typename pixmap_t >
	Bytes
	encode (const pixmap_t & pixmap, const Base::PixelFactory::WriteOptions & options = {})
	{
		Bytes bytes;
		Base::IO::MemoryStream stream{bytes};

		if ( !codec_t{}.writeStream(stream, pixmap, options) )
		{
			bytes.clear();
		}

		return bytes;
	}

	/** @brief Decodes bytes with a codec; the result of readStream(). */
	template< typename codec_t, typename pixmap_t >
	bool
	decode (const Bytes & bytes, pixmap_t & pixmap)
	{
		Base::IO::MemoryStream stream{bytes.data(), bytes.size()};

		return codec_t{}.readStream(stream, pixmap);
	}

	/** @brief Decodes bytes and returns the Error messages logged meanwhile. */
	template< typename codec_t, typename pixmap_t >
	std::vector< std::string >
	decodeErrors (const Bytes & bytes, pixmap_t & pixmap, bool & result)
	{
		LogCapture capture;
		result = decode< codec_t >(bytes, pixmap);

		std::vector< std::string > errors;
		for ( const auto & message : capture.messages() )
		{
			if ( message.severity == Base::Severity::Error )
			{
				errors.push_back(message.message);
			}
		}

		return errors;
	}

	/** @brief The one Error message of a failing decode (empty, with a test failure, otherwise). */
	template< typename codec_t, typename pixmap_t >
	std::string
	decodeFailure (const Bytes & bytes, pixmap_t & pixmap)
	{
		bool result = true;
		const auto errors = decodeErrors< codec_t >(bytes, pixmap, result);

		EXPECT_FALSE(result);
		EXPECT_FALSE(errors.empty());

		return errors.empty() ? std::string{} : errors.front();
	}

	/**
	 * @brief Feeds every truncated length of a valid file, and copies with hostile bytes, to a decoder.
	 * @note A decode either fails with an Error message or succeeds with a valid pixmap of the expected size
	 * (some libraries pad a truncated image); damaged headers may declare another size. Crashes and out-of-bounds reads show under the sanitizers.
	 */
	template< typename codec_t, typename pixmap_t >
	void
	expectRobustAgainstDamage (const Bytes & valid, uint32_t width, uint32_t height, size_t minimumFailingLength, uint32_t seed = 1)
	{
		const auto check = [&] (const Bytes & bytes, const std::string & what, bool sameSize) {
			pixmap_t pixmap;
			bool result = false;
			const auto errors = decodeErrors< codec_t >(bytes, pixmap, result);

			if ( result )
			{
				ASSERT_TRUE(pixmap.isValid()) << what;
				if ( sameSize )
				{
					ASSERT_EQ(pixmap.width(), width) << what;
					ASSERT_EQ(pixmap.height(), height) << what;
				}
			}
			else
			{
				ASSERT_FALSE(errors.empty()) << what << ": a failure without a message";
			}
		};

		for ( size_t length = 0; length < valid.size(); ++length )
		{
			const Bytes truncated{valid.begin(), valid.begin() + static_cast< ptrdiff_t >(length)};

			if ( length < minimumFailingLength )
			{
				pixmap_t pixmap;
				bool result = true;
				static_cast< void >(decodeErrors< codec_t >(truncated, pixmap, result));
				ASSERT_FALSE(result) << "length " << length;
			}

			check(truncated, "length " + std::to_string(length), true);
		}

		std::mt19937 engine{seed};
		for ( int round = 0; round < 300; ++round )
		{
			auto damaged = valid;
			const auto changes = 1 + engine() % 4;
			for ( uint32_t change = 0; change < changes; ++change )
			{
				/* Headers are where hostile values matter most: favour the first 64 bytes. */
				const auto span = round % 2 == 0 ? std::min< size_t >(64, damaged.size()) : damaged.size();
				damaged[engine() % span] = static_cast< std::byte >(engine() & 0xFF);
			}

			check(damaged, "damage round " + std::to_string(round), false);
		}
	}
}
