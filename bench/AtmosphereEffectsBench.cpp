/*
 * Atmosphere effect costs at 640×360 on lavapipe, without the validation layer, each against an empty fullscreen pass
 * on the same inputs, in the same run (medians of interleaved repetitions):
 * - The star pass: 9000 catalogue stars (random directions, magnitudes 0 to 6.5) under the Earth sky, the target
 *   cleared and every footprint drawn. Goal: within 3× the empty pass.
 * Both record into a command buffer that is submitted and waited for, so that a case's time is the GPU's work on the
 * CPU device plus one submission.
 */

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <json/json.h>

#include "Graphics/AtmosphereParameters.hpp"
#include "Graphics/Effects/Atmosphere/StarField.hpp"
#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/SkyAtmosphere.hpp"
#include "Graphics/SkyStarField.hpp"
#include "Graphics/StarCatalogueResource.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "MedianRatios.hpp"
#include "RendererBenchHarness.hpp"
#include "Support/ResourceProviderDouble.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"

namespace
{
	using namespace Ovl;
	using FrameContext = Graphics::IndirectPostProcessEffect::FrameContext;

	constexpr uint32_t Width{640};
	constexpr uint32_t Height{360};
	constexpr int Repetitions{5};
	constexpr double MinimumTime{0.5};
	constexpr int StarCount{9000};

	constexpr auto EmptyFragmentSource{R"(#version 450

layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;

layout(set = 0, binding = 0) uniform sampler2D transmittanceLut;

void main ()
{
	outColor = vec4(0.0);
}
)"};

	/* The floor: a fullscreen pass writing zeros into a target of the star target's size, binding the sky's table. */
	class EmptyPass final : public Graphics::IndirectPostProcessEffect
	{
		public:

			explicit EmptyPass (Graphics::Renderer & renderer) noexcept : IndirectPostProcessEffect{renderer} { }

			~EmptyPass () override { this->destroy(); }

			bool
			create (uint32_t width, uint32_t height) override
			{
				auto & renderer = this->renderer();
				const auto fragment = renderer.shaderManager().getShaderModuleFromSourceCode(renderer.device(), "AtmosphereEffectsBenchEmptyFS", Tessaline::ShaderType::FragmentShader, EmptyFragmentSource);
				m_layout = renderer.layoutManager().getPipelineLayout({this->getInputLayout(1, 0)});

				return m_target.create(renderer, width, height, VK_FORMAT_R16G16B16A16_SFLOAT, "BenchEmpty") && m_layout != nullptr && fragment != nullptr
					&& (m_pipeline = this->createFullscreenPipeline("AtmosphereEffectsBench", "AtmosphereEffectsBenchEmpty", this->getFullscreenVertexShader(), fragment, m_layout, m_target)) != nullptr;
			}

			void
			destroy () noexcept override
			{
				m_set.reset();
				m_pipeline.reset();
				m_target.destroy();
			}

			[[nodiscard]]
			Graphics::EffectSlot slot () const noexcept override { return Graphics::EffectSlot::Custom; }

			bool
			bind (const Vulkan::TextureInterface & texture)
			{
				m_set = this->createSamplerSet({&texture}, "AtmosphereEffectsBench", "EmptySet");

				return m_set != nullptr;
			}

			void
			record (const Vulkan::CommandBuffer & commandBuffer) const
			{
				recordFullscreenPass(commandBuffer, m_target, *m_pipeline, *m_layout, *m_set, nullptr, 0);
			}

		private:

			Graphics::IntermediateRenderTarget m_target;
			std::shared_ptr< Vulkan::PipelineLayout > m_layout;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_pipeline;
			std::unique_ptr< Vulkan::DescriptorSet > m_set;
	};

	/* The sky, the catalogue, the star field and the floor, made once for the program. */
	class StarBench final
	{
		public:

			explicit StarBench (Tests::RendererHarness & harness)
				: m_renderer{harness.renderer()}, m_work{harness.renderer()}, m_sky{"BenchSky", Graphics::AtmosphereParameters::earth()}, m_stars{harness.renderer()}, m_empty{harness.renderer()}
			{
				auto & viewMatrices = m_renderer.mainRenderTarget()->viewMatrices();
				viewMatrices.updatePerspectiveViewProperties(static_cast< float >(Width), static_cast< float >(Height), 90.0F, 1000.0F);
				viewMatrices.updateViewCoordinates(Base::Math::CartesianFrame< float >{}, {0.0F, 0.0F, 0.0F});
				viewMatrices.publishStateForRendering(0);

				std::mt19937 engine{82};
				std::uniform_real_distribution< double > unit{0.0, 1.0};
				Json::Value stars{Json::arrayValue};

				for ( int index = 0; index < StarCount; ++index )
				{
					Json::Value entry{Json::arrayValue};
					entry.append(360.0 * unit(engine));
					entry.append(std::asin(2.0 * unit(engine) - 1.0) * 180.0 / std::numbers::pi);
					entry.append(6.5 * unit(engine));
					entry.append(2.0 * unit(engine) - 0.3);
					stars.append(entry);
				}

				Json::Value root{Json::objectValue};
				root["format"] = "OvalisStarCatalogue";
				root["version"] = 1;
				root["stars"] = stars;
				auto catalogue = std::make_shared< Graphics::StarCatalogueResource >(m_provider, "BenchStars");

				if ( !catalogue->load(root) || !m_sky.createOnHardware(m_renderer) || !m_work.ready() || !m_stars.create(Width, Height) || !m_empty.create(Width, Height) ||
					!m_empty.bind(m_sky.transmittanceTexture()) )
				{
					m_error = "the sky, the catalogue or a pass was not made";

					return;
				}

				Graphics::SkyFrameInputs inputs;
				inputs.sunDirection = {0.0F, -0.5F, -0.866F};

				if ( !m_work.run([&] (const Vulkan::CommandBuffer & commandBuffer) { return m_sky.recordFrame(commandBuffer, inputs); }) )
				{
					m_error = "the sky's frame did not run";

					return;
				}

				m_field.catalogue = catalogue;
				m_context.starField = &m_field;
				m_context.skyAtmosphere = &m_sky;
			}

			[[nodiscard]]
			const std::string & error () const noexcept { return m_error; }

			bool
			runStars ()
			{
				return m_work.run([this] (const Vulkan::CommandBuffer & commandBuffer) {
					m_stars.recordOverlayPasses(commandBuffer, m_stars.target(), m_context);

					return m_stars.starCount() == StarCount;
				});
			}

			bool
			runEmpty ()
			{
				return m_work.run([this] (const Vulkan::CommandBuffer & commandBuffer) {
					m_empty.record(commandBuffer);

					return true;
				});
			}

		private:

			Graphics::Renderer & m_renderer;
			BenchHarness::GPUWork m_work;
			Tests::ResourceProviderDouble m_provider;
			Graphics::SkyAtmosphere m_sky;
			Graphics::Effects::Atmosphere::StarField m_stars;
			EmptyPass m_empty;
			Graphics::SkyStarField m_field;
			FrameContext m_context;
			std::string m_error;
	};

	void
	BM_StarPassOf9000Stars (benchmark::State & state)
	{
		auto * bench = BenchHarness::sharedFixture< StarBench >(state, Width, Height);

		for ( auto _ : state )
		{
			if ( bench == nullptr || !bench->runStars() )
			{
				state.SkipWithError("the star pass did not complete");

				break;
			}
		}
	}

	void
	BM_EmptyFullscreenPass (benchmark::State & state)
	{
		auto * bench = BenchHarness::sharedFixture< StarBench >(state, Width, Height);

		for ( auto _ : state )
		{
			if ( bench == nullptr || !bench->runEmpty() )
			{
				state.SkipWithError("the empty pass did not complete");

				break;
			}
		}
	}
}

BENCHMARK(BM_StarPassOf9000Stars)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->Repetitions(Repetitions)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_EmptyFullscreenPass)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->Repetitions(Repetitions)->ReportAggregatesOnly(true)->UseRealTime();

int
main (int argc, char ** argv)
{
	if ( !initializeWithDefaults(argc, argv, {"--benchmark_enable_random_interleaving=true"}) )
	{
		return 1;
	}

	MedianRatioReporter reporter{{
		{"BM_StarPassOf9000Stars", "BM_EmptyFullscreenPass", 3.0}
	}};
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.printRatios();
	benchmark::Shutdown();

	return 0;
}
