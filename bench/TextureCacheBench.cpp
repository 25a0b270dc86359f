/*
 * The texture cache: a 1024 x 1024 BC7 chain read back from its entry (a hit, what every later launch pays) against
 * its compression (a miss, what the first launch pays), every core compressing.
 */

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>

#include "Base/ThreadPool.hpp"
#include "Graphics/TextureCache.hpp"
#include "Graphics/TextureCompressor.hpp"
#include "Resources/ResourcesTesting.hpp"

using namespace Ovl;
using namespace Ovl::Graphics;

namespace
{
	constexpr uint32_t Side{1024};

	struct Fixture
	{
		Tests::ResourcesEnvironment environment;
		TextureCompressor compressor{std::make_shared< Base::ThreadPool >(std::thread::hardware_concurrency())};
		TextureCache cache{environment.services(), compressor};
		TextureCache::Pixmap pixmap{Side, Side, Base::PixelFactory::ChannelMode::RGBA};

		Fixture ()
		{
			static_cast< void >(compressor.initialize());
			static_cast< void >(cache.initialize());

			/* Smooth gradients with some texture, like a photograph rather than noise. */
			auto & data = pixmap.data();

			for ( uint32_t y = 0; y < Side; ++y )
			{
				for ( uint32_t x = 0; x < Side; ++x )
				{
					auto * texel = &data[(static_cast< size_t >(y) * Side + x) * 4];
					texel[0] = static_cast< uint8_t >(x / 4);
					texel[1] = static_cast< uint8_t >(y / 4);
					texel[2] = static_cast< uint8_t >((x * y / 97 + (x ^ y) % 13) & 0xFF);
					texel[3] = 255;
				}
			}
		}
	};

	Fixture &
	fixture ()
	{
		static Fixture instance;

		return instance;
	}

	void
	ColdCompression (benchmark::State & state)
	{
		auto & f = fixture();

		for ( auto _ : state )
		{
			benchmark::DoNotOptimize(f.compressor.compress(f.pixmap, 0, BlockFormat::BC7, true, {}));
		}
	}

	void
	CacheHit (benchmark::State & state)
	{
		auto & f = fixture();
		const auto key = TextureCache::cacheKey(f.pixmap, 0, BlockFormat::BC7, true);

		static_cast< void >(f.cache.getOrCompress("Bench", f.pixmap, 0, BlockFormat::BC7, true, {}));

		for ( auto _ : state )
		{
			/* What getOrCompress pays on a hit: the key over the pixels, then the entry read back. */
			benchmark::DoNotOptimize(TextureCache::cacheKey(f.pixmap, 0, BlockFormat::BC7, true));
			benchmark::DoNotOptimize(f.cache.tryLoad(key, BlockFormat::BC7, Side, Side));
		}
	}
}

BENCHMARK(ColdCompression)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CacheHit)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
