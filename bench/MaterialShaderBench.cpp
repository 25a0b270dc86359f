#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

#include "Graphics/Material/StandardProgramTesting.hpp"
#include "Tessaline/GLSLCompiler.hpp"

/*
 * The standard material's share of a scene program against glslang: generating the vertex and fragment stages of the
 * heaviest materials (every texture channel with the parallax and the grab pass; the grab pass of water with dispersion),
 * lit by the ambient pass through the bindless table, against compiling the same two sources in the same run. Goal:
 * generation at most 5 % of compilation. No GPU.
 */

namespace
{
	using namespace Ovl::Graphics::Material;
	using namespace Ovl::Graphics::Material::ShaderTesting;
	using Channel = Component::Texture::Channel;
	using Color = StandardResource::Color;

	const Color Attenuation{0.9F, 0.95F, 1.0F, 1.0F};

	/** @brief Every texture channel but the opacity (the grab pass carries the transparency), a height map with 16 layers, and the grab pass. */
	void
	everyChannel (StandardResource & m)
	{
		m.setAlbedoComponent(texture2D("albedo"), false);
		m.setNormalComponent(texture2D("normal", false), 1.0F);
		m.setRoughnessComponent(texture2D("rough", false), 1.0F, false, Channel::Green);
		m.setMetalnessComponent(texture2D("metal", false), 1.0F, Channel::Blue);
		m.setSpecularComponent(texture2D("specular", false), 1.0F);
		m.setSpecularColorComponent(texture2D("specularColor"), Color{1.0F, 1.0F, 1.0F, 1.0F});
		m.setAutoIlluminationComponent(texture2D("glow"), 1.0F);
		m.setAmbientOcclusionComponent(texture2D("ao", false), 1.0F, Channel::Red);
		m.setReflectivityMapComponent(texture2D("reflectivity", false));
		m.setClearCoatComponent(texture2D("coat", false), 0.1F, 1.0F, Channel::Red);
		m.setClearCoatRoughnessComponent(texture2D("coatRough", false), 1.0F, 0.2F, Channel::Green);
		m.setClearCoatNormalComponent(texture2D("coatNormal", false), 1.0F);
		m.setSheenComponent(texture2D("sheen"), 0.5F);
		m.setSheenRoughnessComponent(texture2D("sheenRough", false), Color{0.5F, 0.5F, 0.5F, 1.0F}, 0.5F, Channel::Alpha);
		m.setAnisotropyComponent(texture2D("anisotropy", false), 0.8F, 0.0F);
		m.setIridescenceComponent(texture2D("iridescence", false), 1.3F, 100.0F, 400.0F);
		m.setIridescenceThicknessComponent(texture2D("film", false), 100.0F, 400.0F);
		m.setVolumeThicknessComponent(texture2D("volume", false));
		m.setHeightComponent(texture2D("height", false), 0.05F, Channel::Red);
		m.setParallaxIterations(16);
		m.setTransmissionComponentFromGrabPass(0.9F, Attenuation, 2.0F, 0.1F);
	}

	/** @brief Water: a normal map over the grab pass with dispersion and depth-based opacity. */
	void
	dispersiveWater (StandardResource & m)
	{
		m.setNormalComponent(texture2D("ripples", false), 1.0F);
		m.setRoughnessComponent(texture2D("rough", false), 0.1F, false, Channel::Red);
		m.setTransmissionComponentFromGrabPass(0.95F, Attenuation, 4.0F, 1.0F);
		m.setDispersionComponent(0.1F);
		m.enableDepthBasedOpacity(true);
	}

	const ProgramVariant Lit{true, true, Lighting::Ambient};

	void
	Generate (benchmark::State & state, const std::function< void (StandardResource &) > & build)
	{
		const auto material = createdMaterial("Bench", build);

		for ( auto _ : state )
		{
			MaterialProgram program;
			generateMaterialProgram(program, *material, Lit);

			if ( program.fragment == nullptr || program.fragment->sourceCode().empty() )
			{
				state.SkipWithError("The program was not generated.");

				break;
			}

			benchmark::DoNotOptimize(program.fragment->sourceCode().data());
		}
	}

	void
	Compile (benchmark::State & state, const std::function< void (StandardResource &) > & build)
	{
		const auto material = createdMaterial("Bench", build);
		MaterialProgram program;
		generateMaterialProgram(program, *material, Lit);

		if ( program.fragment == nullptr )
		{
			state.SkipWithError("The program was not generated.");

			return;
		}

		const Ovl::Tessaline::GLSLCompiler compiler;

		for ( auto _ : state )
		{
			auto vertex = compiler.compile(Ovl::Tessaline::ShaderType::VertexShader, program.vertex->sourceCode());
			auto fragment = compiler.compile(Ovl::Tessaline::ShaderType::FragmentShader, program.fragment->sourceCode());

			if ( !vertex.succeeded() || !fragment.succeeded() )
			{
				state.SkipWithError("The program does not compile.");

				break;
			}

			benchmark::DoNotOptimize(fragment.words.data());
		}
	}
}

BENCHMARK_CAPTURE(Generate, EveryChannelWithParallaxAndGrabPass, everyChannel)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Compile, EveryChannelWithParallaxAndGrabPass, everyChannel)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Generate, DispersiveWater, dispersiveWater)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Compile, DispersiveWater, dispersiveWater)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
