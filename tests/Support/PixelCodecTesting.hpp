#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Base/MemoryStream.hpp"
#include "Base/PixelFactory/FileFormatInterface.hpp"
#include "Base/PixelFactory/Pixmap.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/Netpbm.hpp"
#include "Support/ScratchDirectory.hpp"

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
		Ovl::Tests::CapturedLog capture;
		result = decode< codec_t >(bytes, pixmap);

		std::vector< std::string > errors;
		for ( const auto & message : capture.entries() )
		{
			if ( message.severity == Base::Severity::Error )
			{
				errors.push_back(message.message);
			}
		}

		return errors;
	}

	/** @brief The last Error message of a failing decode (libraries may report before the codec); empty, with a test failure, otherwise. */
	template< typename codec_t, typename pixmap_t >
	std::string
	decodeFailure (const Bytes & bytes, pixmap_t & pixmap)
	{
		bool result = true;
		const auto errors = decodeErrors< codec_t >(bytes, pixmap, result);

		EXPECT_FALSE(result);
		EXPECT_FALSE(errors.empty());

		return errors.empty() ? std::string{} : errors.back();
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

	/** @brief A test picture: gradients with some texture, and a varying alpha in the last channel of 2 and 4 channels. */
	inline
	std::vector< uint8_t >
	testPicture (uint32_t width, uint32_t height, uint32_t channels)
	{
		std::vector< uint8_t > samples(static_cast< size_t >(width) * height * channels);

		for ( uint32_t y = 0; y < height; ++y )
		{
			for ( uint32_t x = 0; x < width; ++x )
			{
				for ( uint32_t c = 0; c < channels; ++c )
				{
					const bool alpha = (channels == 2 || channels == 4) && c == channels - 1;
					const auto value = alpha ? (x * 255 / std::max(width - 1, 1U) + y) : (x * 5 + y * 3 + c * 70 + (x * y * 13) % 23);
					samples[(static_cast< size_t >(y) * width + x) * channels + c] = static_cast< uint8_t >(value & 0xFF);
				}
			}
		}

		return samples;
	}

	/**
	 * @brief Compares a decoded pixmap with a reference decoder's output, sample by sample.
	 * @note A reference with an extra opaque alpha channel (decoders that always write RGBA) matches a pixmap without alpha.
	 */
	template< typename pixmap_t >
	void
	expectSamePixels (const pixmap_t & pixmap, const NetpbmImage & reference, int tolerance = 0)
	{
		ASSERT_TRUE(reference.valid());
		ASSERT_TRUE(pixmap.isValid());
		ASSERT_EQ(pixmap.width(), reference.width);
		ASSERT_EQ(pixmap.height(), reference.height);

		const auto channels = pixmap.channelCount();
		const bool extraAlpha = reference.depth == channels + 1;
		ASSERT_TRUE(reference.depth == channels || extraAlpha) << "channels " << channels << " against depth " << reference.depth;

		size_t mismatches = 0;
		for ( size_t pixel = 0; pixel < pixmap.pixelCount(); ++pixel )
		{
			for ( size_t channel = 0; channel < reference.depth; ++channel )
			{
				const int expected = reference.samples[pixel * reference.depth + channel];
				const int actual = channel < channels ? pixmap.data()[pixel * channels + channel] : 255;

				if ( std::abs(expected - actual) > tolerance && ++mismatches <= 5 )
				{
					ADD_FAILURE() << "pixel " << pixel << " channel " << channel << ": " << actual << " instead of " << expected;
				}
			}
		}

		EXPECT_EQ(mismatches, 0U);
	}

	/** @brief A scratch directory holding the test picture with 1 to 4 channels as Netpbm files, for the reference programs. */
	class SourcePicturesTest : public ::testing::Test
	{
		protected:

			static constexpr uint32_t Width = 45;
			static constexpr uint32_t Height = 31;

			void
			SetUp () override
			{
				ASSERT_FALSE(m_scratch.path().empty());

				for ( uint32_t channels = 1; channels <= 4; ++channels )
				{
					ASSERT_TRUE(writeNetpbm(this->source(channels), Width, Height, channels, testPicture(Width, Height, channels)));
				}
			}

			/** @brief The source picture with 1 to 4 channels, as a Netpbm file. */
			[[nodiscard]]
			std::filesystem::path
			source (uint32_t channels) const
			{
				return m_scratch / ("source" + std::to_string(channels) + (channels == 1 ? ".pgm" : channels == 3 ? ".ppm" : ".pam"));
			}

			[[nodiscard]]
			std::filesystem::path
			path (const std::string & name) const
			{
				return m_scratch / name;
			}

			Base::PixelFactory::Pixmap< uint8_t >
			makePixmap (uint32_t channels) const
			{
				Base::PixelFactory::Pixmap< uint8_t > pixmap;
				EXPECT_TRUE(pixmap.initialize(Width, Height, static_cast< Base::PixelFactory::ChannelMode >(channels), testPicture(Width, Height, channels)));
				return pixmap;
			}

			Ovl::Tests::ScratchDirectory m_scratch;
	};
}
