/*
 * Measures SHA-256 and CRC-32 throughput against OpenSSL and zlib on identical bytes. Each
 * benchmark takes its input from one shared buffer before its timed loop, so filling it is not
 * measured, then hashes the whole input once per iteration and reports bytes per second.
 */
#include "Base/Hash.hpp"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <vector>

namespace
{
	/* The same deterministic buffer for every contender. */
	const std::vector< uint8_t > &
	buffer (size_t size)
	{
		static std::vector< uint8_t > bytes;

		// Refilled only when the size changes, which overwrites the bytes behind references
		// returned earlier.
		if ( bytes.size() != size )
		{
			bytes.resize(size);

			// Restarting from this seed at each refill gives a size the same bytes whatever ran
			// before.
			uint64_t state = 0x9E3779B97F4A7C15ULL;

			for ( auto & byte : bytes )
			{
				// A linear congruential step modulo 2^64 by unsigned wraparound; the top byte is
				// kept because the low bits repeat with short periods.
				state = state * 6364136223846793005ULL + 1442695040888963407ULL;
				byte = static_cast< uint8_t >(state >> 56);
			}
		}

		return bytes;
	}

	void
	OvalisSHA256 (benchmark::State & state)
	{
		const auto & data = buffer(static_cast< size_t >(state.range(0)));

		for ( auto _ : state )
		{
			// A new hasher per message, as padding is part of the cost: 64 bytes take two
			// compressions.
			Ovl::Base::Hash::SHA256 hasher;
			Ovl::Base::Hash::SHA256::Digest digest{};

			hasher.update(data.data(), data.size());
			hasher.final(digest);
			benchmark::DoNotOptimize(digest);
		}

		state.SetBytesProcessed(static_cast< int64_t >(state.iterations()) * state.range(0));
	}

	/* The compressor used on processors without SHA instructions, over whole blocks. */
	void
	OvalisSHA256Portable (benchmark::State & state)
	{
		const auto & data = buffer(static_cast< size_t >(state.range(0)));
		// Starts at zero and carries over between iterations, so the result is no SHA-256 digest;
		// only the compression is timed.
		std::array< uint32_t, 8 > words{};

		for ( auto _ : state )
		{
			// Takes a count of blocks, not bytes: 4096 / 64 = 64, without padding.
			Ovl::Base::Hash::Detail::sha256CompressPortable(words.data(), data.data(), data.size() / Ovl::Base::Hash::SHA256::BlockSize);
			benchmark::DoNotOptimize(words);
		}

		state.SetBytesProcessed(static_cast< int64_t >(state.iterations()) * state.range(0));
	}

	void
	OpenSSLSHA256 (benchmark::State & state)
	{
		const auto & data = buffer(static_cast< size_t >(state.range(0)));

		for ( auto _ : state )
		{
			std::array< unsigned char, EVP_MAX_MD_SIZE > digest{};
			unsigned int size = 0;

			EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr);
			benchmark::DoNotOptimize(digest);
		}

		state.SetBytesProcessed(static_cast< int64_t >(state.iterations()) * state.range(0));
	}

	void
	OvalisCRC32 (benchmark::State & state)
	{
		const auto & data = buffer(static_cast< size_t >(state.range(0)));

		for ( auto _ : state )
		{
			Ovl::Base::Hash::CRC32 crc;

			crc.update(data.data(), data.size());
			benchmark::DoNotOptimize(crc.value());
		}

		state.SetBytesProcessed(static_cast< int64_t >(state.iterations()) * state.range(0));
	}

	void
	ZlibCRC32 (benchmark::State & state)
	{
		const auto & data = buffer(static_cast< size_t >(state.range(0)));

		for ( auto _ : state )
		{
			benchmark::DoNotOptimize(crc32_z(0, data.data(), data.size()));
		}

		state.SetBytesProcessed(static_cast< int64_t >(state.iterations()) * state.range(0));
	}
}

BENCHMARK(OvalisSHA256)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(OvalisSHA256Portable)->Arg(4096)->Arg(1 << 20);
BENCHMARK(OpenSSLSHA256)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(OvalisCRC32)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(ZlibCRC32)->Arg(64)->Arg(4096)->Arg(1 << 20);

BENCHMARK_MAIN();
