/*
 * Compares the renderer's flush of changed material values with a plain copy of the same amount of
 * data to the same places. One static Scene, built by whichever benchmark asks first, starts the
 * renderer and creates the materials; both benchmarks use it. The flush benchmark changes every
 * material before each timed flush. The copy benchmark works out the target addresses and takes
 * the source blocks beforehand, so its timed part is only the copying.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/SharedUniformBuffer.hpp"
#include "Support/GPUEnvironment.hpp"
#include "Support/RendererTesting.hpp"
#include "Vulkan/UniformBufferObject.hpp"

/*
 * 1,000 created standard materials, each changing one value per frame: the rendering thread's flush (one 592-byte
 * region per material) against glibc memcpy of the same blocks into the same mapped regions, in the same run. On
 * lavapipe, without the validation layer. Goal: the flush at most 3 times the copy.
 */

namespace
{
	using namespace Ovl;

	constexpr int MaterialCount{1000};

	struct Scene
	{
		// A constructor cannot return a failure, so each early exit leaves the material list empty
		// and scene() detects it by the count.
		Scene ()
		{
			environment.SetUp();
			harness = std::make_unique< Tests::RendererHarness >(std::vector< std::string >{"--window-less"}, false);

			if ( !harness->start() )
			{
				return;
			}

			for ( int index = 0; index < MaterialCount; ++index )
			{
				auto material = std::make_shared< Graphics::Material::StandardResource >(harness->resources(), "Bench" + std::to_string(index));
				static_cast< void >(material->setAlbedoComponent({0.5F, 0.5F, 0.5F, 1.0F}));

				if ( !material->onDependenciesLoaded(std::stop_token{}) )
				{
					// Drops the materials already made: a failure at index 400 leaves 0 of them,
					// never a partial set.
					materials.clear();

					return;
				}

				materials.push_back(std::move(material));
			}
		}

		Scene (const Scene &) = delete;
		Scene & operator= (const Scene &) = delete;

		~Scene ()
		{
			// The materials were created from the harness's resources, so they go first. The
			// environment, declared first, is destroyed after both.
			materials.clear();
			harness.reset();
		}

		Tests::GPUEnvironment environment;
		std::unique_ptr< Tests::RendererHarness > harness;
		std::vector< std::shared_ptr< Graphics::Material::StandardResource > > materials;
	};

	Scene *
	scene (benchmark::State & state)
	{
		static Scene instance;

		// The static is built only once, so after a failed start every benchmark that asks is
		// skipped, without another attempt.
		if ( instance.materials.size() != static_cast< size_t >(MaterialCount) )
		{
			state.SkipWithError("the renderer or the materials did not start");

			return nullptr;
		}

		return &instance;
	}

	void
	MaterialFlush (benchmark::State & state)
	{
		auto * bench = scene(state);

		if ( bench == nullptr )
		{
			return;
		}

		auto & renderer = bench->harness->renderer();
		float roughness = 0.0F;

		for ( auto _ : state )
		{
			// Runs from 0.01 to just above 0.9 and then back to 0, so each iteration sets a value
			// different from the last.
			roughness = roughness > 0.9F ? 0.0F : roughness + 0.01F;

			for ( const auto & material : bench->materials )
			{
				material->setRoughness(roughness);
			}

			// The clock starts after the setters, so only the flush is counted.
			const auto start = std::chrono::steady_clock::now();
			renderer.flushMaterialVideoMemoryUpdates();
			state.SetIterationTime(std::chrono::duration< double >(std::chrono::steady_clock::now() - start).count());
		}

		// 1000 × 592 = 592,000 bytes per iteration. The copy uses the same formula, so the two
		// throughputs compare directly.
		state.SetBytesProcessed(static_cast< int64_t >(state.iterations()) * MaterialCount * 592);
	}

	void
	MappedMemcpy (benchmark::State & state)
	{
		auto * bench = scene(state);

		if ( bench == nullptr )
		{
			return;
		}

		/* The same regions, mapped once, and the same blocks. */
		const auto & buffer = *bench->materials.front()->sharedUniformBuffer();
		// One entry per bank, null until a material needs it. The first material's buffer is used
		// for all of them, so they must share it.
		std::vector< std::byte * > banks(buffer.bankCount(), nullptr);
		std::vector< std::byte * > targets;
		std::vector< Graphics::Material::StandardResource::Properties > blocks;

		for ( const auto & material : bench->materials )
		{
			// The quotient is the bank: with 256 elements per bank, index 600 is in bank 2. Each
			// bank is mapped once, however many materials it holds.
			const auto bank = material->UBOIndex() / buffer.elementsPerBank();

			if ( banks[bank] == nullptr )
			{
				banks[bank] = static_cast< std::byte * >(buffer.uniformBufferObject(material->UBOIndex())->mapMemory(0, buffer.bankSize()));
			}

			// The target is the start of the mapped bank plus the element's descriptor offset.
			targets.push_back(banks[bank] + buffer.getDescriptorInfoForElement(material->UBOIndex(), 0).offset);
			blocks.push_back(material->propertiesSnapshot());
		}

		for ( auto _ : state )
		{
			const auto start = std::chrono::steady_clock::now();

			for ( size_t index = 0; index < targets.size(); ++index )
			{
				std::memcpy(targets[index], blocks[index].data(), sizeof(blocks[index]));
			}

			// Nothing here reads the copied bytes, so this keeps the compiler from dropping the
			// copies, and it runs before the clock is read.
			benchmark::ClobberMemory();
			state.SetIterationTime(std::chrono::duration< double >(std::chrono::steady_clock::now() - start).count());
		}

		for ( uint32_t bank = 0; bank < banks.size(); ++bank )
		{
			if ( banks[bank] != nullptr )
			{
				// Multiplying back gives the bank's first element: bank 2 becomes index 512, which
				// lies in bank 2 again. Banks that were never mapped are passed over.
				buffer.uniformBufferObject(bank * buffer.elementsPerBank())->unmapMemory(0, buffer.bankSize());
			}
		}

		state.SetBytesProcessed(static_cast< int64_t >(state.iterations()) * MaterialCount * 592);
	}
}

// Manual time makes the library use the durations set in the loops, which leave out the roughness
// changes.
BENCHMARK(MaterialFlush)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(MappedMemcpy)->Unit(benchmark::kMicrosecond)->UseManualTime();

BENCHMARK_MAIN();
