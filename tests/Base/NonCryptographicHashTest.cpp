#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Base/NonCryptographicHash.hpp"

using Ovl::Base::cityHash64;
using Ovl::Base::fnv1a64;

/* CityHash64 (version 1.1) against its published test vectors: the hash of data[i * i, i * i + i) of the reference
 * generator, for lengths in every branch (0-16, 17-32, 33-64, one and several 64-byte blocks). */
TEST(NonCryptographicHashTest, CityHashPublishedVectors)
{
	constexpr uint64_t K0{0xc3a5c85c97cb3127ULL};
	constexpr size_t Length{132 * 132};

	std::string data(Length, '\0');
	uint64_t a = 9;
	uint64_t b = 777;

	for ( size_t index = 0; index < Length; ++index )
	{
		a += b;
		b += a;
		a = (a ^ (a >> 41)) * K0;
		b = (b ^ (b >> 41)) * K0 + index;
		data[index] = static_cast< char >(static_cast< uint8_t >(b >> 37));
	}

	const std::vector< std::pair< size_t, uint64_t > > vectors{
		{0, 0x9ae16a3b2f90404fULL}, {1, 0x541150e87f415e96ULL}, {11, 0xc385e435136ecf7cULL}, {16, 0x03ead5f21d344056ULL},
		{17, 0x6abbfde37ee03b5bULL}, {32, 0x0782fa1b08b475e7ULL}, {33, 0xc5dc19b876d37a80ULL}, {64, 0xe88419922b87176fULL},
		{65, 0x105191e0ec8f7f60ULL}, {128, 0xb2e23e8116c2ba9fULL}, {129, 0x8aa77f52d7868eb9ULL}, {131, 0x46ef25fdec8392b1ULL}};

	for ( const auto & [length, expected] : vectors )
	{
		EXPECT_EQ(cityHash64(data.data() + length * length, length), expected) << "length " << length;
	}
}

/* Published values of the 64-bit FNV-1a. */
TEST(NonCryptographicHashTest, KnownValues)
{
	EXPECT_EQ(cityHash64(""), 0x9ae16a3b2f90404fULL);

	EXPECT_EQ(fnv1a64("", 0), 0xcbf29ce484222325ULL);
	EXPECT_EQ(fnv1a64("a", 1), 0xaf63dc4c8601ec8cULL);
	EXPECT_EQ(fnv1a64("foobar", 6), 0x85944171f73967e8ULL);
}

/* The signed-byte variant of the engine's content keys: bytes from 0x80 enter sign-extended, pieces chain. */
TEST(NonCryptographicHashTest, SignedByteVariantWidensHighBytesAndChainsPieces)
{
	using Ovl::Base::fnv1a64SignedBytes;

	const auto bytes = [] (std::initializer_list< unsigned char > list) { return std::vector< unsigned char >(list); };
	const auto abc = bytes({'a', 'b', 'c'});
	const auto high = bytes({0x80, 0xFF, 0x41});

	/* Worked out by hand with Python over the sign-extended values. */
	EXPECT_EQ(fnv1a64SignedBytes(abc.data(), abc.size()), 0xe71fa2190541574bULL);
	EXPECT_EQ(fnv1a64SignedBytes(abc.data(), abc.size()), fnv1a64(abc.data(), abc.size())) << "below 0x80 it is plain FNV-1a";
	EXPECT_EQ(fnv1a64SignedBytes(high.data(), high.size()), 0xad095f1974fb9993ULL);
	EXPECT_NE(fnv1a64SignedBytes(high.data(), high.size()), fnv1a64(high.data(), high.size()));

	const auto first = fnv1a64SignedBytes(high.data(), 1);
	EXPECT_EQ(fnv1a64SignedBytes(high.data() + 1, 2, first), 0xad095f1974fb9993ULL) << "a hash goes on from the previous piece";
}

/* Every length branch (0-16, 17-32, 33-64, then whole 64-byte blocks) reads only its bytes and each of them. */
TEST(NonCryptographicHashTest, EveryLengthDependsOnEveryByteAndNothingPast)
{
	std::string buffer(300, '\0');

	for ( size_t index = 0; index < buffer.size(); ++index )
	{
		buffer[index] = static_cast< char >(index * 7 + 3);
	}

	for ( const size_t length : {1UL, 3UL, 4UL, 8UL, 16UL, 17UL, 32UL, 33UL, 64UL, 65UL, 128UL, 129UL, 200UL} )
	{
		SCOPED_TRACE(length);

		auto text = buffer.substr(0, length);
		const auto reference = cityHash64(text.data(), length);

		/* The bytes after the range do not count. */
		auto longer = text + "tail";
		EXPECT_EQ(cityHash64(longer.data(), length), reference);

		/* Changing any byte changes the hash. */
		for ( size_t position = 0; position < length; ++position )
		{
			auto changed = text;
			changed[position] = static_cast< char >(changed[position] ^ 0x5A);
			ASSERT_NE(cityHash64(changed), reference) << "byte " << position;
		}
	}
}
