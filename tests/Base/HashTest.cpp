/*
 * Checks the Hash functions and streaming classes against fixed vectors and against independent
 * results from OpenSSL, zlib and the coreutils programs. A table of algorithms hides each hasher
 * type behind functions that return hex text, so the same loops can vary length, split point and
 * piece size for all of them. Input comes from a seeded generator, which keeps failures
 * repeatable. Digests are compared as lower-case hex, except for the checks on raw CRC values and
 * compressor states.
 */
#include "Base/Hash.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zlib.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program; it hands the current environment to the spawned
// child.
extern char ** environ;

namespace
{
	using namespace Ovl::Base;

	/* Deterministic pseudo-random bytes (xorshift64*), the same on every run. */
	std::string
	makeBytes (size_t size, uint64_t seed = 0x9E3779B97F4A7C15ULL)
	{
		std::string bytes(size, '\0');
		// The seed must not be 0: shifts and XORs would keep the state at 0 and produce only zero
		// bytes.
		auto state = seed;

		for ( auto & byte : bytes )
		{
			state ^= state >> 12;
			state ^= state << 25;
			state ^= state >> 27;
			// Takes the top eight bits of the 64-bit product.
			byte = static_cast< char >((state * 0x2545F4914F6CDD1DULL) >> 56);
		}

		return bytes;
	}

	// Writes the high nibble first, so byte 0xCB becomes "cb", in the same letter case as the
	// literals and the coreutils output.
	std::string
	toHex (const unsigned char * bytes, size_t size)
	{
		static constexpr char digits[] = "0123456789abcdef";
		std::string text;

		for ( size_t index = 0; index < size; ++index )
		{
			text += digits[bytes[index] >> 4];
			text += digits[bytes[index] & 0x0F];
		}

		return text;
	}

	std::string
	opensslDigest (const EVP_MD * algorithm, std::string_view data)
	{
		// The buffer fits the largest digest OpenSSL supports; size then tells how many bytes are
		// real, and only those are converted.
		std::array< unsigned char, EVP_MAX_MD_SIZE > digest{};
		unsigned int size = 0;

		if ( EVP_Digest(data.data(), data.size(), digest.data(), &size, algorithm, nullptr) != 1 )
		{
			ADD_FAILURE() << "EVP_Digest failed";

			// The empty text cannot equal a real digest, so the caller's comparison fails as well.
			return {};
		}

		return toHex(digest.data(), size);
	}

	std::string
	opensslHmacSha256 (std::string_view key, std::string_view message)
	{
		std::array< unsigned char, EVP_MAX_MD_SIZE > digest{};
		unsigned int size = 0;

		HMAC(EVP_sha256(), key.data(), static_cast< int >(key.size()), reinterpret_cast< const unsigned char * >(message.data()),
			message.size(), digest.data(), &size);

		return toHex(digest.data(), size);
	}

	std::string
	zlibCrc32 (std::string_view data)
	{
		// crc32_z takes a size_t length, so the size needs no narrowing as it would with crc32.
		const auto value = crc32_z(0, reinterpret_cast< const Bytef * >(data.data()), data.size());
		std::array< char, 16 > text{};

		// The padding keeps leading zeros: a checksum of 0 must read "00000000" to match a
		// four-byte digest in hex.
		std::snprintf(text.data(), text.size(), "%08lx", value);

		return text.data();
	}

	/* Digests the data with a streaming class, fed in the given piece sizes (cycled). */
	template< typename hasher_t >
	std::string
	streamDigest (std::string_view data, const std::vector< size_t > & pieces)
	{
		hasher_t hasher;
		typename hasher_t::Digest digest{};
		size_t offset = 0;

		// The list needs at least one size above zero, or the offset would never reach the end.
		// Empty data skips the loop, which tests final without any update.
		for ( size_t piece = 0; offset < data.size(); ++piece )
		{
			// The last piece is cut to what remains. A size of 0 is passed on as an empty update.
			const auto size = std::min(pieces[piece % pieces.size()], data.size() - offset);

			hasher.update(data.data() + offset, size);
			offset += size;
		}

		hasher.final(digest);

		return toHex(digest.data(), digest.size());
	}

	/* Digests the data with a streaming class, split in two at a position. */
	template< typename hasher_t >
	std::string
	splitDigest (std::string_view data, size_t split)
	{
		hasher_t hasher;
		typename hasher_t::Digest digest{};

		// A split at 0 or at the full length makes one of the two updates empty.
		hasher.update(data.data(), split);
		hasher.update(data.data() + split, data.size() - split);
		hasher.final(digest);

		return toHex(digest.data(), digest.size());
	}

	/* One algorithm under test: its one-shot, two streaming feeds and its reference. */
	struct Algorithm
	{
		const char * name;
		std::function< std::string (std::string_view) > oneShot;
		std::function< std::string (std::string_view, size_t) > split;
		std::function< std::string (std::string_view, const std::vector< size_t > &) > pieces;
		std::function< std::string (std::string_view) > reference;
	};

	// Instantiates both feeds for one hasher type. The returned record no longer depends on that
	// type, so hashers with digests of different sizes fit in one list.
	template< typename hasher_t >
	Algorithm
	makeAlgorithm (const char * name, std::string (*oneShot)(std::string_view), std::function< std::string (std::string_view) > reference)
	{
		return {name, oneShot, &splitDigest< hasher_t >, &streamDigest< hasher_t >, std::move(reference)};
	}

	const std::vector< Algorithm > &
	algorithms ()
	{
		// Built on the first call and kept until the program ends, so the returned reference stays
		// valid.
		static const std::vector< Algorithm > list{
			makeAlgorithm< Hash::CRC32 >("CRC-32", &Hash::crc32, &zlibCrc32),
			makeAlgorithm< Hash::MD5 >("MD5", &Hash::md5, [] (std::string_view data) { return opensslDigest(EVP_md5(), data); }),
			makeAlgorithm< Hash::SHA1 >("SHA-1", &Hash::sha1, [] (std::string_view data) { return opensslDigest(EVP_sha1(), data); }),
			makeAlgorithm< Hash::SHA256 >("SHA-256", &Hash::sha256, [] (std::string_view data) { return opensslDigest(EVP_sha256(), data); }),
			makeAlgorithm< Hash::SHA512 >("SHA-512", &Hash::sha512, [] (std::string_view data) { return opensslDigest(EVP_sha512(), data); }),
		};

		return list;
	}

	/* Runs a program (argument vector, no shell) and returns its standard output. */
	std::string
	runProgram (const std::vector< std::string > & arguments)
	{
		std::array< int, 2 > pipeEnds{};

		if ( pipe(pipeEnds.data()) != 0 )
		{
			ADD_FAILURE() << "pipe failed";

			return {};
		}

		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		// In the child, standard output becomes the pipe's write end, and the read end it has no
		// use for is closed.
		posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
		posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);

		std::vector< char * > argv;

		for ( const auto & argument : arguments )
		{
			// posix_spawnp wants pointers to non-const char. They point into the caller's strings,
			// which must live until the spawn returns.
			argv.push_back(const_cast< char * >(argument.c_str()));
		}

		// The argument vector has to end with a null pointer.
		argv.push_back(nullptr);

		pid_t child = 0;
		// Searches PATH for the program and returns an error number, with 0 for success, rather
		// than setting errno.
		const auto spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);

		posix_spawn_file_actions_destroy(&actions);
		// Must come before the reading loop: while the parent holds a write end, read would never
		// report the end of the output.
		close(pipeEnds[1]);

		std::string output;

		if ( spawned == 0 )
		{
			std::array< char, 256 > chunk{};
			ssize_t got = 0;

			// Drains the pipe before waiting. A child with more output than the pipe holds would
			// otherwise block on its write while the parent waits for its exit.
			while ( (got = read(pipeEnds[0], chunk.data(), chunk.size())) > 0 )
			{
				output.append(chunk.data(), static_cast< size_t >(got));
			}

			int status = 0;
			// Collects the child so that it does not remain a zombie; death by a signal counts as
			// a failure too.
			waitpid(child, &status, 0);
			EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << arguments[0] << " failed";
		}
		else
		{
			ADD_FAILURE() << "cannot start " << arguments[0];
		}

		close(pipeEnds[0]);

		return output;
	}
}

TEST(HashTest, OneShotFunctionsGiveStandardVectors)
{
	// At 56 bytes, the 9 bytes of minimum padding no longer fit in a 64-byte block (56 + 9 = 65),
	// so a second block is needed. The 112-byte text does the same for SHA-512, whose blocks are
	// 128 bytes and padding at least 17.
	const std::string fips448{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"};
	const std::string fips896{
		"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu"};
	const std::string millionA(1000000, 'a');

	struct Case
	{
		std::string (*function)(std::string_view);
		// A pointer lets several rows share one input, which matters for the million-byte text.
		const std::string * input;
		const char * expected;
	};

	const std::string empty;
	const std::string abc{"abc"};
	const std::string check{"123456789"};

	const Case cases[]{
		{&Hash::crc32, &empty, "00000000"},
		{&Hash::crc32, &check, "cbf43926"},
		{&Hash::crc32, &abc, "352441c2"},
		{&Hash::crc32, &millionA, "dc25bfbc"},
		{&Hash::md5, &empty, "d41d8cd98f00b204e9800998ecf8427e"},
		{&Hash::md5, &abc, "900150983cd24fb0d6963f7d28e17f72"},
		{&Hash::md5, &fips448, "8215ef0796a20bcaaae116d3876c664a"},
		{&Hash::md5, &millionA, "7707d6ae4e027c70eea2a935c2296f21"},
		{&Hash::sha1, &empty, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
		{&Hash::sha1, &abc, "a9993e364706816aba3e25717850c26c9cd0d89d"},
		{&Hash::sha1, &fips448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
		{&Hash::sha1, &millionA, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
		{&Hash::sha256, &empty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
		{&Hash::sha256, &abc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
		{&Hash::sha256, &fips448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
		{&Hash::sha256, &millionA, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
		{&Hash::sha512, &empty,
			"cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
		{&Hash::sha512, &abc,
			"ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
		{&Hash::sha512, &fips896,
			"8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
		{&Hash::sha512, &millionA,
			"e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
	};

	for ( const auto & testCase : cases )
	{
		EXPECT_EQ(testCase.function(*testCase.input), testCase.expected) << "input of " << testCase.input->size() << " bytes";
	}
}

TEST(HashTest, EveryLengthUpToSeveralBlocksMatchesReference)
{
	// 300 bytes span more than four 64-byte blocks and more than two of 128 bytes.
	const auto data = makeBytes(300);

	for ( const auto & algorithm : algorithms() )
	{
		SCOPED_TRACE(algorithm.name);

		for ( size_t length = 0; length <= data.size(); ++length )
		{
			const std::string_view message{data.data(), length};
			const auto expected = algorithm.reference(message);

			ASSERT_EQ(algorithm.oneShot(message), expected) << "length " << length;
			// One piece longer than the message means a single update. Adding 1 also keeps the
			// size above zero for the empty message.
			ASSERT_EQ(algorithm.pieces(message, {length + 1}), expected) << "length " << length;
		}
	}
}

TEST(HashTest, SplitAtEveryPositionMatchesReference)
{
	const auto data = makeBytes(600, 7);

	for ( const auto & algorithm : algorithms() )
	{
		SCOPED_TRACE(algorithm.name);

		// 55 and 111 are the longest messages whose padding still fits in one block of 64 or 128
		// bytes (55 + 9 and 111 + 17); 129 and 257 go one byte past a multiple of 128.
		for ( const size_t length : {1, 55, 64, 111, 129, 257, 600} )
		{
			const std::string_view message{data.data(), length};
			const auto expected = algorithm.reference(message);

			for ( size_t split = 0; split <= length; ++split )
			{
				ASSERT_EQ(algorithm.split(message, split), expected) << "length " << length << ", split at " << split;
			}
		}
	}
}

TEST(HashTest, PiecesOfAnySizeGiveTheSameDigest)
{
	const auto data = makeBytes(5000, 11);

	// Sizes sit on and next to the 64- and 128-byte blocks, and the zeros mix empty updates in
	// between.
	const std::vector< std::vector< size_t > > feeds{{1}, {63}, {64}, {65}, {1000}, {0, 7, 0, 129, 3}, {127, 128, 129, 256}};

	for ( const auto & algorithm : algorithms() )
	{
		SCOPED_TRACE(algorithm.name);

		const auto expected = algorithm.reference(data);

		for ( const auto & feed : feeds )
		{
			EXPECT_EQ(algorithm.pieces(data, feed), expected) << "first piece size " << feed.front();
		}
	}
}

TEST(HashTest, ResetAfterFinalGivesCorrectDigestsAgain)
{
	const auto data = makeBytes(200, 3);

	Hash::SHA256 sha256;
	Hash::SHA256::Digest sha256Digest{};
	Hash::SHA512 sha512;
	Hash::SHA512::Digest sha512Digest{};
	Hash::MD5 md5;
	Hash::MD5::Digest md5Digest{};

	// This first round leaves each object finished with a used state. Its digests are overwritten
	// below, so only the result after reset counts.
	sha256.update("garbage", 7);
	sha256.final(sha256Digest);
	sha512.update("garbage", 7);
	sha512.final(sha512Digest);
	md5.update("garbage", 7);
	md5.final(md5Digest);

	sha256.reset();
	sha256.update(data.data(), data.size());
	sha256.final(sha256Digest);
	sha512.reset();
	sha512.update(data.data(), data.size());
	sha512.final(sha512Digest);
	md5.reset();
	md5.update(data.data(), data.size());
	md5.final(md5Digest);

	EXPECT_EQ(toHex(sha256Digest.data(), sha256Digest.size()), opensslDigest(EVP_sha256(), data));
	EXPECT_EQ(toHex(sha512Digest.data(), sha512Digest.size()), opensslDigest(EVP_sha512(), data));
	EXPECT_EQ(toHex(md5Digest.data(), md5Digest.size()), opensslDigest(EVP_md5(), data));
}

TEST(HashTest, CrcValueMatchesFinalBytesAndZlibAlongTheWay)
{
	const auto data = makeBytes(1000, 5);

	Hash::CRC32 crc;
	uLong reference = crc32_z(0, nullptr, 0);

	EXPECT_EQ(crc.value(), 0U);

	// 27 pieces of 37 bytes cover 999, so the last update gets a single byte.
	for ( size_t offset = 0; offset < data.size(); offset += 37 )
	{
		const auto size = std::min< size_t >(37, data.size() - offset);
		const auto * bytes = reinterpret_cast< const Bytef * >(data.data() + offset);

		crc.update(bytes, size);
		// zlib continues a checksum when given the previous result, so both sides can be compared
		// after every piece.
		reference = crc32_z(reference, bytes, size);

		ASSERT_EQ(crc.value(), reference) << "after " << offset + size << " bytes";
	}

	Hash::CRC32::Digest digest{};
	crc.final(digest);

	// The digest holds the most significant byte first, in the order the hex text is read.
	const uint32_t fromBytes = (uint32_t{digest[0]} << 24) | (uint32_t{digest[1]} << 16) | (uint32_t{digest[2]} << 8) | digest[3];

	// The value must still be readable after final.
	EXPECT_EQ(fromBytes, crc.value());

	crc.reset();
	EXPECT_EQ(crc.value(), 0U);
}

TEST(HashTest, HardwareAndPortableSha256CompressorsAgree)
{
	// Running the hardware version on a processor without these instructions would end the process
	// with an illegal instruction.
	if ( !Hash::Detail::sha256HardwareAvailable() )
	{
		GTEST_SKIP() << "no SHA instructions on this processor";
	}

	const auto data = makeBytes(64 * 37, 13);
	// The standard initial state of SHA-256. Both compressors update the state in place, so each
	// round gives them separate copies.
	const std::array< uint32_t, 8 > start{
		0x6A09E667U, 0xBB67AE85U, 0x3C6EF372U, 0xA54FF53AU, 0x510E527FU, 0x9B05688CU, 0x1F83D9ABU, 0x5BE0CD19U};

	// The count goes into a single call, so carrying the state from block to block is compared
	// too. The data is whole 64-byte blocks, without padding.
	for ( const size_t blocks : {1, 2, 37} )
	{
		auto portable = start;
		auto hardware = start;

		Hash::Detail::sha256CompressPortable(portable.data(), reinterpret_cast< const uint8_t * >(data.data()), blocks);
		Hash::Detail::sha256CompressHardware(hardware.data(), reinterpret_cast< const uint8_t * >(data.data()), blocks);

		EXPECT_EQ(portable, hardware) << blocks << " blocks";
	}
}

TEST(HashTest, HmacSha256MatchesRfc4231Cases)
{
	struct Case
	{
		std::string key;
		std::string message;
		const char * expected;
	};

	const Case cases[]{
		{std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
		{"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
		{std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
			"60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
	};

	for ( const auto & testCase : cases )
	{
		EXPECT_EQ(Hash::hmacSha256(testCase.key, testCase.message), testCase.expected) << "key of " << testCase.key.size() << " bytes";
	}
}

TEST(HashTest, HmacSha256MatchesReferenceForEveryKeyLength)
{
	// Different seeds keep the key from being a copy of the start of the message.
	const auto keys = makeBytes(200, 17);
	const auto messages = makeBytes(300, 19);

	/* Keys around the 64-byte block: used as is up to 64 bytes, digested from 65 on. */
	for ( size_t keyLength = 0; keyLength <= 200; ++keyLength )
	{
		const std::string_view key{keys.data(), keyLength};

		for ( const size_t messageLength : {0, 1, 55, 64, 200, 300} )
		{
			const std::string_view message{messages.data(), messageLength};

			ASSERT_EQ(Hash::hmacSha256(key, message), opensslHmacSha256(key, message))
				<< "key " << keyLength << " bytes, message " << messageLength << " bytes";
		}
	}
}

TEST(HashTest, StreamedFileDigestsMatchCoreutils)
{
	// mkdtemp replaces the X characters in place, so this has to be a writable array.
	char pattern[] = "/tmp/ovalis-hash-XXXXXX";
	ASSERT_NE(mkdtemp(pattern), nullptr);

	const std::filesystem::path directory{pattern};
	const auto path = directory / "payload.bin";
	// Not a multiple of the 4096-byte chunk: the file is read as 64 full chunks and one of 77
	// bytes.
	const auto data = makeBytes(256 * 1024 + 77, 23);

	{
		// The inner block closes the file, which flushes it, before it is opened for reading.
		std::ofstream file{path, std::ios::binary};
		file.write(data.data(), static_cast< std::streamsize >(data.size()));
	}

	Hash::SHA256 sha256;
	Hash::MD5 md5;

	{
		std::ifstream file{path, std::ios::binary};
		std::array< char, 4096 > chunk{};

		// The last, short read fails but still delivers 77 bytes, which the gcount test lets
		// through. The next read delivers none and ends the loop.
		while ( file.read(chunk.data(), chunk.size()) || file.gcount() > 0 )
		{
			sha256.update(chunk.data(), static_cast< size_t >(file.gcount()));
			md5.update(chunk.data(), static_cast< size_t >(file.gcount()));
		}
	}

	Hash::SHA256::Digest sha256Digest{};
	Hash::MD5::Digest md5Digest{};

	sha256.final(sha256Digest);
	md5.final(md5Digest);

	const auto sha256Output = runProgram({"sha256sum", path.string()});
	const auto md5Output = runProgram({"md5sum", path.string()});

	// The programs print the digest first and the file name after it, so only the first 64 or 32
	// characters are compared. If the program could not run, the empty output gives a plain
	// mismatch.
	EXPECT_EQ(sha256Output.substr(0, 64), toHex(sha256Digest.data(), sha256Digest.size()));
	EXPECT_EQ(md5Output.substr(0, 32), toHex(md5Digest.data(), md5Digest.size()));

	// The checks above are EXPECTs, which carry on after a mismatch, so the directory is still
	// removed.
	std::filesystem::remove_all(directory);
}
