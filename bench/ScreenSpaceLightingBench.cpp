/*
 * Screen-space lighting costs at 640×360 on lavapipe, without the validation layer, each against a peer in the same
 * run, every iteration recorded, submitted and waited for on a fence.
 * - Indirect diffuse (BM_IndirectDiffuse): one frame of SSGI with its default settings (8 rays of 16 steps at half
 *   size, without the sky term, which needs the bindless table) and its GI denoiser (anti-lag, temporal, moments, normal
 *   copy, 4 à-trous iterations), its history valid, over a wall at 4 m whose normals lean 45° up (most rays march their whole length) under a
 *   lit chain colour; against one
 *   empty fullscreen pass into an RGBA16F target of the frame's size (BM_EmptyFullscreenPass). No goal is set: the ratio
 *   is printed for reference.
 * Every case runs 5 repetitions, those of all cases in random order unless the command line says otherwise; the medians
 * of their real times are reported, then each pair's ratio, ours over the peer's.
 */

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ConstantPass.hpp"
#include "MedianRatios.hpp"
#include "RendererBenchHarness.hpp"
#include "Graphics/Effects/Lighting/SSGI.hpp"
#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/Renderer.hpp"
#include "Vulkan/CommandBuffer.hpp"

namespace
{
	using namespace Ovl;
	using FrameContext = Graphics::IndirectPostProcessEffect::FrameContext;
	using BenchHarness::ConstantPass;

	constexpr uint32_t Width{640};
	constexpr uint32_t Height{360};
	constexpr int Repetitions{5};
	constexpr double MinimumTime{0.5};
	constexpr float Near{0.1F};
	constexpr float Far{1000.0F};
	/* The view depth of every pixel: a wall at 4 m, its normals leaning up. */
	constexpr float ViewDepth{4.0F};

	/*
	 * What the effect and the peer draw from, made once: the frame's inputs as targets of the frame's size filled with
	 * constants (the lit chain colour, the depth in red, the normals leaning 45° up from the view axis, the
	 * material properties, the albedo, a still velocity), the view-reconstruction block of the frame's projection, the
	 * frame context, the peer's pass and target, and the effect with its history made by two frames ahead of the timing.
	 */
	class LightingFixture final
	{
		public:

			explicit LightingFixture (Tests::RendererHarness & engine)
				: m_renderer{engine.renderer()},
				m_work{m_renderer},
				m_constant{m_renderer, "ScreenSpaceLightingBench"}
			{
				m_error = this->prepare();
			}

			LightingFixture (const LightingFixture &) = delete;
			LightingFixture & operator= (const LightingFixture &) = delete;

			~LightingFixture ()
			{
				if ( const auto device = m_renderer.device(); device != nullptr )
				{
					device->waitIdle("ScreenSpaceLightingBench");
				}
			}

			/** @brief Why the fixture is not usable; empty when it is. */
			[[nodiscard]]
			const std::string & error () const noexcept { return m_error; }

			/** @brief One frame of the effect; false when a step failed. */
			bool
			indirectDiffuseFrame ()
			{
				return m_work.run([this] (const Vulkan::CommandBuffer & commandBuffer) {
					m_ssgi->recordOverlayPasses(commandBuffer, m_color, m_context);

					return m_ssgi->outputTexture() != &m_ssgi->traceTarget();
				});
			}

			/** @brief The peer: one empty fullscreen pass into its target; false when a step failed. */
			bool
			emptyPass ()
			{
				return m_work.run([this] (const Vulkan::CommandBuffer & commandBuffer) { return m_constant.record(commandBuffer, m_peerTarget, {0.25F, 0.5F, 0.75F, 1.0F}); });
			}

		private:

			/** @brief Everything made and filled; the reason when a step fails. */
			std::string
			prepare ()
			{
				if ( !m_work.ready() || !m_constant.create(Width, Height) )
				{
					return "no command buffer or constant pass";
				}

				const float depth = (-Far / (Near - Far) * ViewDepth + Near * Far / (Near - Far)) / ViewDepth;
				const float tilt = std::sqrt(0.5F);
				const BenchHarness::ConstantInput inputs[]{
					{m_color, VK_FORMAT_R16G16B16A16_SFLOAT, "BenchColor", {2.0F, 1.0F, 0.5F, 1.0F}},
					{m_depth, VK_FORMAT_R32_SFLOAT, "BenchDepth", {depth, 0.0F, 0.0F, 1.0F}},
					{m_normals, VK_FORMAT_R16G16B16A16_SFLOAT, "BenchNormals", {0.0F, tilt, tilt, 0.0F}},
					{m_velocity, VK_FORMAT_R16G16_SFLOAT, "BenchVelocity", {0.0F, 0.0F, 0.0F, 0.0F}},
					{m_materialProperties, VK_FORMAT_R8G8B8A8_UNORM, "BenchMaterialProps", {0.0F, 0.0F, 0.0F, 0.0F}},
					{m_albedo, VK_FORMAT_R8G8B8A8_UNORM, "BenchAlbedo", {0.8F, 0.8F, 0.8F, 1.0F}},
					{m_peerTarget, VK_FORMAT_R16G16B16A16_SFLOAT, "BenchPeer", {}}
				};

				if ( auto failure = BenchHarness::fillInputs(m_renderer, m_constant, [this] (const auto & record) { return m_work.run(record); }, inputs, Width, Height); !failure.empty() )
				{
					return failure;
				}

				bool sparse = false;
				m_viewReconstruction = BenchHarness::frameViewReconstruction(m_renderer, Near, Far, sparse);

				if ( m_viewReconstruction == nullptr )
				{
					return "no view-reconstruction block";
				}

				m_context.depth = &m_depth;
				m_context.normals = &m_normals;
				m_context.velocity = &m_velocity;
				m_context.materialProperties = &m_materialProperties;
				m_context.albedo = &m_albedo;
				m_context.viewReconstruction = m_viewReconstruction.get();
				m_context.frameSize = {static_cast< float >(Width), static_cast< float >(Height)};
				m_context.deltaTime = 1.0F / 60.0F;
				m_context.sparseProjection = sparse;

				m_ssgi = std::make_unique< Graphics::Effects::Lighting::SSGI >(m_renderer);

				if ( !m_ssgi->create(Width, Height) )
				{
					return "the indirect diffuse effect was not made";
				}

				/* Two frames ahead of the timing: the history made, then used. */
				if ( !this->indirectDiffuseFrame() || !this->indirectDiffuseFrame() || !m_ssgi->denoiser().isHistoryValid() )
				{
					return "the first frames of the indirect diffuse did not complete";
				}

				return {};
			}

			Graphics::Renderer & m_renderer;
			BenchHarness::GPUWork m_work;
			ConstantPass m_constant;
			Graphics::IntermediateRenderTarget m_color;
			Graphics::IntermediateRenderTarget m_depth;
			Graphics::IntermediateRenderTarget m_normals;
			Graphics::IntermediateRenderTarget m_velocity;
			Graphics::IntermediateRenderTarget m_materialProperties;
			Graphics::IntermediateRenderTarget m_albedo;
			Graphics::IntermediateRenderTarget m_peerTarget;
			std::unique_ptr< Vulkan::UniformBufferObject > m_viewReconstruction;
			FrameContext m_context;
			std::unique_ptr< Graphics::Effects::Lighting::SSGI > m_ssgi;
			std::string m_error;
	};

	/* The fixture's step timed; skipped when it fails. */
	void
	timeStep (benchmark::State & state, const std::function< bool (LightingFixture &) > & step, const char * failure)
	{
		auto * bench = BenchHarness::sharedFixture< LightingFixture >(state, Width, Height);

		if ( bench == nullptr )
		{
			return;
		}

		for ( auto _ : state )
		{
			if ( !step(*bench) )
			{
				state.SkipWithError(failure);

				return;
			}
		}

		state.SetItemsProcessed(state.iterations() * Width * Height);
	}

	void
	BM_IndirectDiffuse (benchmark::State & state)
	{
		timeStep(state, [] (LightingFixture & bench) { return bench.indirectDiffuseFrame(); }, "the indirect diffuse frame was not drawn");
	}

	void
	BM_EmptyFullscreenPass (benchmark::State & state)
	{
		timeStep(state, [] (LightingFixture & bench) { return bench.emptyPass(); }, "the empty pass was not drawn");
	}
}

BENCHMARK(BM_IndirectDiffuse)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->Repetitions(Repetitions)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_EmptyFullscreenPass)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->Repetitions(Repetitions)->ReportAggregatesOnly(true)->UseRealTime();

int
main (int argc, char ** argv)
{
	if ( !initializeWithDefaults(argc, argv, {"--benchmark_enable_random_interleaving=true"}) )
	{
		return 1;
	}

	MedianRatioReporter reporter{{
		{"BM_IndirectDiffuse", "BM_EmptyFullscreenPass", 0.0, "no goal is set for the indirect diffuse"}
	}};
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.printRatios();
	benchmark::Shutdown();

	return 0;
}
