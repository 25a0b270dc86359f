/*
 * Drives the light generator and a two-stage program to produce GLSL text, then times either that
 * production or the compilation of its result. Both benchmarks take an index into one table of
 * passes and call the same generate function: the first inside its timed loop, the second once
 * before it. Within generate the order matters: settings come first, then the surface description,
 * then the vertex stage, and last the fragment stage that connects to it. The shadow lookup is
 * chosen by pass type and added just before the output line.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Identification.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Support/TessalineTesting.hpp"
#include "Tessaline/FragmentShader.hpp"
#include "Tessaline/GLSLCompiler.hpp"
#include "Tessaline/Keys.hpp"
#include "Tessaline/LightGenerator.hpp"
#include "Tessaline/Program.hpp"
#include "Tessaline/VertexShader.hpp"

/*
 * The light generator's share of a lighting program's start-up: generating the heaviest light passes (both stages,
 * the light block, the BRDF library and the filtered shadow lookups) against glslang compiling the same GLSL in the
 * same run. Goal: generation at most 5 % of the compilation. No GPU.
 */

namespace
{
	using namespace Ovl::Tessaline;
	using Ovl::Graphics::RenderPassType;

	/** @brief One heavy pass and its settings. */
	struct Row
	{
		const char * name;
		RenderPassType pass;
		const char * method;
		float normalOffset;
	};

	// The benchmark argument is the index into this table. The registrations cover 0 to 2, so a
	// new row also needs a wider range there.
	const std::vector< Row > Rows{
		{"SpotFull/Ultra", RenderPassType::SpotLightPassFull, "Ultra", 0.0F},
		{"PointFull/Performance", RenderPassType::PointLightPassFull, "Performance", 0.0F},
		{"DirectionalFullCSM/NormalOffset", RenderPassType::DirectionalLightPassFullCSM, "Quality", 1.0F},
	};

	/** @brief In-memory settings (the services are not started: nothing is read or written). */
	struct Services
	{
		// Laid out like the argv of main: one argument and a closing null, matching the count of 1
		// given to the services.
		const char * arguments[2]{"LightProgramBench", nullptr};
		Ovl::Identification identification{"LightProgramBench", Ovl::Base::Version{1, 0, 0}, "Ovalis", "ovalis.example"};
		// Built from the two members above, which must stay declared before it because members are
		// initialised in declaration order.
		Ovl::PrimaryServices services{1, arguments, identification};
	};

	// Holds the text in its own strings, since the program and its shaders are local to generate
	// and are gone when it returns.
	struct Sources
	{
		std::string vertex;
		std::string fragment;
	};

	/** @brief Generates both stages of a row as the scene rendering generator will, and answers their GLSL. */
	Sources
	generate (Ovl::Settings & settings, const Row & row)
	{
		// The three keys are written on every call, before the light generator is constructed,
		// because one settings object serves all iterations. Their cost is therefore part of the
		// measured generation.
		settings.set< bool >(LightGenerator::EnablePCFKey, true);
		settings.set< std::string >(LightGenerator::PCFMethodKey, row.method);
		settings.set< float >(LightGenerator::NormalOffsetScaleKey, row.normalOffset);

		LightGenerator light{settings, row.pass, "fragmentColor"};
		// Surface properties are given as GLSL expressions in text form. Constants stand in for
		// material textures, so no material code is needed.
		light.declareSurfaceNormal("normalize(vec3(0.1, 0.2, 1.0))");
		light.declareSurfaceRoughness("0.4");
		light.declareSurfaceSheen("vec3(1.0)", "0.3");
		light.declareSurfaceAnisotropy("0.5", "0.0");

		// The list must include PerLight, because its index is looked up below to place the shadow
		// sampler.
		Ovl::Tests::FakeGenerator generator{{SetType::PerView, SetType::PerSceneTransforms, SetType::PerLight, SetType::PerModel, SetType::PerModelLayer}, "LightProgramBench"};
		generator.enableFlag(Generator::UseBindlessTextures);

		Program program{"LightProgramBench", "460", "core"};
		auto * vertex = program.initVertexShader("LightBenchVertex", true);
		Ovl::Tests::declareSceneBlocks(*vertex, generator);
		vertex->requestSynthesizeInstruction(Keys::ShaderVariable::Position, VariableScope::ToNextStage);
		light.generateVertexShaderCode(generator, *vertex);
		vertex->generateSourceCode(generator);

		auto * fragment = program.initFragmentShader("LightBenchFragment");
		// The fragment stage connects to the vertex stage, which by now has its declarations, the
		// light's code and its generated source.
		fragment->connectFromPreviousShader(*vertex);
		fragment->declare(Declaration::OutputFragment{0, "vec4", "svOutputFragment"});
		light.generateFragmentShaderCode(generator, *fragment);
		light.generatePBRBRDFFunctions(*fragment);

		const auto set = generator.setIndexes().set(SetType::PerLight);
		std::string shadow;

		// The sampler type has to match the lookup. In GLSL the two Shadow samplers compare
		// against a reference depth themselves, while samplerCube returns the stored value and
		// leaves any comparison to the shader code.
		switch ( row.pass )
		{
			case RenderPassType::PointLightPassFull :
				fragment->declare(Declaration::Sampler{set, 1, "samplerCube", "uShadowMapSampler"});
				// The radius is joined in as GLSL text, so the shader evaluates it, not this
				// function.
				shadow = light.generate3DShadowMapPCFCode("uShadowMapSampler", "DirectionWorldSpace", "vec2(0.1, " + light.lightRadius() + ")", "svPositionWorldSpace.xyz");
				break;

			case RenderPassType::DirectionalLightPassFullCSM :
				fragment->declare(Declaration::Sampler{set, 1, "sampler2DArrayShadow", "uShadowMapSampler"});
				shadow = light.generateCSMShadowMapCode({"uShadowMapSampler", "svPositionWorldSpace.xyz", "svPositionViewSpace", LightUB("cascadeViewProjectionMatrices"),
					LightUB("cascadeSplitDistances"), LightUB("cascadeCount"), LightUB("shadowBias"), "svNormalWorldSpace", LightUB("directionWorldSpace") + ".xyz"}, *fragment);
				break;

			// Serves the spot light row. A new row of another pass type also lands here and gets a
			// 2D shadow map unless it has its own case.
			default :
				fragment->declare(Declaration::Sampler{set, 1, "sampler2DShadow", "uShadowMapSampler"});
				shadow = light.generate2DShadowMapPCFCode("uShadowMapSampler", "PositionLightSpace", "svPositionWorldSpace.xyz");
				break;
		}

		fragment->addInstruction(shadow);
		// This line uses shadowFactor and distributionGGX without declaring them, so the code
		// generated before it has to supply both. If one is missing, generation still returns text
		// and only the compile benchmark reports it.
		fragment->addOutputInstruction("\tsvOutputFragment = " + LightUB("color") + " * shadowFactor * distributionGGX(vec3(0.0, 0.0, 1.0), normalize(svNormalViewSpace), 0.5);\n");
		fragment->generateSourceCode(generator);

		return {vertex->sourceCode(), fragment->sourceCode()};
	}

	void
	GenerateLightProgram (benchmark::State & state)
	{
		Services services;
		const auto & row = Rows[static_cast< size_t >(state.range(0))];
		state.SetLabel(row.name);

		for ( auto _ : state )
		{
			// The timed body covers everything in generate, including the construction of the
			// generators and the program.
			auto sources = generate(services.services.settings(), row);
			benchmark::DoNotOptimize(sources.fragment.data());
		}
	}

	void
	CompileLightProgram (benchmark::State & state)
	{
		Services services;
		const auto & row = Rows[static_cast< size_t >(state.range(0))];
		state.SetLabel(row.name);

		// Generated once, outside the loop, so that only glslang's work is timed. The compiler
		// object is also reused by all iterations.
		const auto sources = generate(services.services.settings(), row);
		const GLSLCompiler compiler;

		for ( auto _ : state )
		{
			auto vertex = compiler.compile(ShaderType::VertexShader, sources.vertex);
			auto fragment = compiler.compile(ShaderType::FragmentShader, sources.fragment);

			if ( !vertex.succeeded() || !fragment.succeeded() )
			{
				// SkipWithError does not leave the loop by itself, hence the break.
				state.SkipWithError("The program does not compile.");

				break;
			}

			benchmark::DoNotOptimize(fragment.words.data());
		}
	}
}

// Both benchmarks use the same range and unit, so rows pair by index: if compiling row 0 takes
// 1000 µs, the 5 % goal allows 50 µs for generating it.
BENCHMARK(GenerateLightProgram)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(CompileLightProgram)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
