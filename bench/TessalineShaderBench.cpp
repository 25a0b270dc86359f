#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Identification.hpp"
#include "PrimaryServices.hpp"
#include "Support/TessalineTesting.hpp"
#include "Tessaline/GLSLCompiler.hpp"
#include "Tessaline/Keys.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Tessaline/VertexShader.hpp"
#include "Tessaline/FragmentShader.hpp"

/*
 * The start-up cost of a generated stage: GLSL generation against glslang's compilation, and a cold compilation against
 * a load from the binary cache (goal: the cache at least ten times faster). No GPU: the module itself is not made.
 */

namespace
{
	using namespace Ovl::Tessaline;

	/** A vertex stage of the usual size: instancing, frame vectors, texture coordinates, velocity. */
	std::unique_ptr< VertexShader >
	makeVertexStage (Ovl::Tests::FakeGenerator & generator)
	{
		auto stage = std::make_unique< VertexShader >("BenchVertex", "450", "core");
		stage->enableFeature(VertexFeature::Instancing);
		Ovl::Tests::declareSceneBlocks(*stage, generator);

		namespace Keys = Ovl::Tessaline::Keys::ShaderVariable;

		for ( const auto * name : {Keys::Position, Keys::PositionWorldSpace, Keys::NormalWorldSpace, Keys::WorldTBNMatrix, Keys::Primary2DTextureCoordinates, Keys::PrimaryVertexColor} )
		{
			stage->requestSynthesizeInstruction(name, VariableScope::ToNextStage);
		}

		bool written = false;
		stage->synthesizeVelocityClipPositions(generator, written);

		return stage;
	}

	/** Primary services over a temporary home, and a started shader manager whose cache holds the stage. */
	struct Services
	{
		Services ()
		{
			char pattern[] = "/tmp/ovalis-shader-bench-XXXXXX";
			home = mkdtemp(pattern);
			setenv("HOME", home.c_str(), 1);
			unsetenv("XDG_CACHE_HOME");
			unsetenv("XDG_CONFIG_HOME");
			unsetenv("XDG_DATA_HOME");

			services = std::make_unique< Ovl::PrimaryServices >(1, arguments, identification);
			ready = services->initialize();
			manager = std::make_unique< ShaderManager >(*services);
			ready = ready && manager->initialize();
		}

		~Services ()
		{
			manager->terminate();
			manager.reset();
			services->terminate();
			services.reset();
			std::filesystem::remove_all(home);
		}

		const char * arguments[2]{"TessalineShaderBench", nullptr};
		Ovl::Identification identification{"TessalineShaderBench", Ovl::Base::Version{1, 0, 0}, "Ovalis", "ovalis.example"};
		std::string home;
		bool ready{false};
		std::unique_ptr< Ovl::PrimaryServices > services;
		std::unique_ptr< ShaderManager > manager;
	};

	void
	GenerateVertexStage (benchmark::State & state)
	{
		for ( auto _ : state )
		{
			Ovl::Tests::FakeGenerator generator;
			auto stage = makeVertexStage(generator);
			benchmark::DoNotOptimize(stage->generateSourceCode(generator));
		}
	}

	void
	CompileVertexStageCold (benchmark::State & state)
	{
		Ovl::Tests::FakeGenerator generator;
		auto stage = makeVertexStage(generator);
		stage->generateSourceCode(generator);

		const GLSLCompiler compiler;

		for ( auto _ : state )
		{
			auto result = compiler.compile(ShaderType::VertexShader, stage->sourceCode());

			if ( !result.succeeded() )
			{
				state.SkipWithError("The stage does not compile.");

				break;
			}

			benchmark::DoNotOptimize(result.words.data());
		}
	}

	void
	LoadVertexStageFromCache (benchmark::State & state)
	{
		Ovl::Tests::FakeGenerator generator;
		auto stage = makeVertexStage(generator);
		stage->generateSourceCode(generator);

		/* Compile once and write the cache file, then index it as a new run does. */
		Services services;
		std::vector< uint32_t > binary;

		if ( !services.ready || !services.manager->compile(*stage, binary) || !services.manager->cacheShaderBinary(*stage, binary) )
		{
			state.SkipWithError("The stage cannot be cached.");

			return;
		}

		for ( auto _ : state )
		{
			/* A load erases nothing when the file is sound; the index is read back each time as at a start. */
			services.manager->readBinaryCache();
			std::vector< uint32_t > loaded;

			if ( !services.manager->checkBinaryFromCache(*stage, loaded) )
			{
				state.SkipWithError("The cache file was not loaded.");

				break;
			}

			benchmark::DoNotOptimize(loaded.data());
		}
	}
}

BENCHMARK(GenerateVertexStage)->Unit(benchmark::kMicrosecond);
BENCHMARK(CompileVertexStageCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadVertexStageFromCache)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
