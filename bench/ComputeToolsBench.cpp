/*
 * The compute tools on lavapipe, without the validation layer, each against a peer doing the same work in the same run:
 * - the X-ray analyser: scanAll of 64 slices at 512² of a UV sphere of 20,480 triangles (128 × 80 segments), decoded
 *   into one-channel masks; against Embree 3 counting the crossings along the same parallel rays (one per pixel of each
 *   slice, from its point on the slice plane along the viewing direction, every hit counted by an intersection filter
 *   that rejects it) on 16 threads, writing the same masks. Goal: within 2× the peer. The scene is built and committed,
 *   and the analyser prepared, once, outside the timed loops; before timing, both sides' masks are compared (they may
 *   differ only on rays that graze an edge, where Embree is not watertight).
 * - one GGX convolution of a rendered probe (faces of 128², 6 levels: the half-resolution copy, its mip chain and one
 *   prefilter dispatch per level from 1), against the same chain of blits alone (goal: within 10×); each records into
 *   one command buffer, submits it and waits for its fence.
 * Every case runs 5 repetitions, those of all cases in random order unless the command line says otherwise (lavapipe
 * and the peer's threads run on every core, so a load that comes and goes on the machine falls on both sides alike);
 * the medians of their real times are reported, then each pair's ratio, ours over the peer's, with its goal.
 */

#include <benchmark/benchmark.h>

#include <embree3/rtcore.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MedianRatios.hpp"
#include "RendererBenchHarness.hpp"
#include "Base/VertexFactory/ShapeGenerator.hpp"
#include "Graphics/Compute/ProbeConvolver.hpp"
#include "Graphics/Compute/XRayAnalyzer.hpp"
#include "Graphics/RenderTarget/Texture.hpp"
#include "Graphics/Renderer.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"

namespace
{
	using namespace Ovl;

	constexpr double MinimumTime{0.5};

	/* ---- The X-ray analyser against Embree ---- */

	constexpr uint32_t SliceCount{64};
	constexpr uint32_t SliceResolution{512};
	constexpr uint32_t SphereSlices{128};
	constexpr uint32_t SphereStacks{80};
	constexpr uint32_t PeerThreads{16};
	constexpr uint64_t SlicePixels{uint64_t{SliceResolution} * SliceResolution};

	/* Embree's intersection context with the crossings of the current ray. */
	struct CrossingContext
	{
		RTCIntersectContext context;
		uint32_t crossings;
	};

	/* Counts every hit and rejects it, so that the traversal goes on to the next one. */
	void
	countCrossing (const RTCFilterFunctionNArguments * arguments)
	{
		auto * counting = reinterpret_cast< CrossingContext * >(arguments->context);

		for ( unsigned lane = 0; lane < arguments->N; ++lane )
		{
			if ( arguments->valid[lane] != 0 )
			{
				++counting->crossings;
				arguments->valid[lane] = 0;
			}
		}
	}

	/* The sphere, the analyser prepared over it, and the same triangles committed into an Embree scene with the slice
	 * grid the analyser frames (the default viewpoint: right +X, up −Y, forward −Z). */
	class XRayFixture final
	{
		public:

			explicit XRayFixture (Tests::RendererHarness & engine)
				: m_sphere{Base::VertexFactory::ShapeGenerator::generateSphere< float, uint32_t >(1.0F, SphereSlices, SphereStacks, {})},
				m_analyzer{engine.renderer().device(), engine.renderer().shaderManager()}
			{
				if ( m_sphere.triangles().size() != size_t{SphereSlices} * SphereStacks * 2 )
				{
					m_error = "the sphere has " + std::to_string(m_sphere.triangles().size()) + " triangles";

					return;
				}

				m_analyzer.addShape(m_sphere, Graphics::Compute::XRayAnalyzer::Frame{});

				if ( !m_analyzer.prepare(SliceResolution) )
				{
					m_error = "the analyser was not prepared";

					return;
				}

				if ( !this->buildPeerScene() )
				{
					m_error = "the Embree scene was not built";

					return;
				}

				m_peerMasks.assign(SliceCount * SlicePixels, 0);
				this->compareSides();
			}

			XRayFixture (const XRayFixture &) = delete;
			XRayFixture & operator= (const XRayFixture &) = delete;

			~XRayFixture ()
			{
				if ( m_scene != nullptr )
				{
					rtcReleaseScene(m_scene);
				}

				if ( m_device != nullptr )
				{
					rtcReleaseDevice(m_device);
				}
			}

			[[nodiscard]] const std::string & error () const noexcept { return m_error; }

			/* Ours: every slice computed, read back and decoded; the callback counts the whole masks it is handed. */
			[[nodiscard]]
			uint32_t
			scanAll ()
			{
				uint32_t handed = 0;

				m_analyzer.scanAll(SliceCount, [&] (uint32_t, const Graphics::Compute::XRayAnalyzer::Pixmap & slice) {
					handed += slice.data().size() == SlicePixels ? 1U : 0U;
				}, true);

				return handed;
			}

			/* The peer: the crossings of every ray counted by Embree, rows shared among the threads, into 0/255 masks. */
			void
			countCrossings ()
			{
				std::vector< std::thread > threads;
				threads.reserve(PeerThreads);

				for ( uint32_t thread = 0; thread < PeerThreads; ++thread )
				{
					threads.emplace_back([this, thread] {
						CrossingContext counting{};

						for ( uint32_t slice = 0; slice < SliceCount; ++slice )
						{
							const float depth = m_minZ + m_depthRange * static_cast< float >(slice) / static_cast< float >(SliceCount - 1);
							auto * mask = m_peerMasks.data() + slice * SlicePixels;

							for ( uint32_t row = thread; row < SliceResolution; row += PeerThreads )
							{
								for ( uint32_t column = 0; column < SliceResolution; ++column )
								{
									RTCRayHit query{};
									/* World from view: x = view x, y = −view y, z = −depth. */
									query.ray.org_x = m_squareMinX + (static_cast< float >(column) + 0.5F) * m_pixelSize;
									query.ray.org_y = -(m_squareMinY + (static_cast< float >(row) + 0.5F) * m_pixelSize);
									query.ray.org_z = -depth;
									query.ray.dir_z = -1.0F;
									query.ray.tnear = 0.0F;
									query.ray.tfar = std::numeric_limits< float >::infinity();
									query.ray.mask = 0xFFFFFFFFU;
									query.hit.geomID = RTC_INVALID_GEOMETRY_ID;

									rtcInitIntersectContext(&counting.context);
									counting.crossings = 0;
									rtcIntersect1(m_scene, &counting.context, &query);

									mask[row * SliceResolution + column] = (counting.crossings & 1U) != 0 ? 255 : 0;
								}
							}
						}
					});
				}

				for ( auto & thread : threads )
				{
					thread.join();
				}
			}

		private:

			bool
			buildPeerScene ()
			{
				m_device = rtcNewDevice(nullptr);

				if ( m_device == nullptr )
				{
					return false;
				}

				const auto & vertices = m_sphere.vertices();
				const auto & triangles = m_sphere.triangles();
				auto * geometry = rtcNewGeometry(m_device, RTC_GEOMETRY_TYPE_TRIANGLE);
				auto * positions = static_cast< float * >(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), vertices.size()));
				auto * indices = static_cast< uint32_t * >(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(uint32_t), triangles.size()));

				if ( positions == nullptr || indices == nullptr )
				{
					rtcReleaseGeometry(geometry);

					return false;
				}

				std::array< float, 3 > low{1e30F, 1e30F, 1e30F};
				std::array< float, 3 > high{-1e30F, -1e30F, -1e30F};

				for ( size_t index = 0; index < vertices.size(); ++index )
				{
					const auto & position = vertices[index].position;
					/* View coordinates of the default viewpoint. */
					const std::array< float, 3 > view{position[0], -position[1], -position[2]};

					for ( size_t axis = 0; axis < 3; ++axis )
					{
						positions[index * 3 + axis] = position[axis];
						low[axis] = std::min(low[axis], view[axis] - 0.01F);
						high[axis] = std::max(high[axis], view[axis] + 0.01F);
					}
				}

				for ( size_t index = 0; index < triangles.size(); ++index )
				{
					std::copy_n(triangles[index].vertexIndices.begin(), 3, indices + index * 3);
				}

				rtcSetGeometryIntersectFilterFunction(geometry, countCrossing);
				rtcCommitGeometry(geometry);
				m_scene = rtcNewScene(m_device);
				rtcAttachGeometry(m_scene, geometry);
				rtcReleaseGeometry(geometry);
				rtcCommitScene(m_scene);

				const float size = std::max(high[0] - low[0], high[1] - low[1]);
				m_squareMinX = low[0] - (size - (high[0] - low[0])) / 2.0F;
				m_squareMinY = low[1] - (size - (high[1] - low[1])) / 2.0F;
				m_pixelSize = size / static_cast< float >(SliceResolution);
				m_minZ = low[2];
				m_depthRange = high[2] - low[2];

				return rtcGetDeviceError(m_device) == RTC_ERROR_NONE;
			}

			/* Both sides cut the same sections: they may differ only on the few rays that graze an edge. */
			void
			compareSides ()
			{
				this->countCrossings();

				uint64_t differing = 0;
				uint64_t inside = 0;

				m_analyzer.scanAll(SliceCount, [&] (uint32_t slice, const Graphics::Compute::XRayAnalyzer::Pixmap & mask) {
					const auto * peer = m_peerMasks.data() + slice * SlicePixels;

					for ( uint64_t pixel = 0; pixel < SlicePixels; ++pixel )
					{
						differing += mask.data()[pixel] != peer[pixel] ? 1 : 0;
						inside += mask.data()[pixel] != 0 ? 1 : 0;
					}
				}, true);

				if ( inside == 0 || differing * 10000 > inside )
				{
					m_error = "the sides' masks differ in " + std::to_string(differing) + " of " + std::to_string(inside) + " inside pixels";
				}
			}

			Base::VertexFactory::Shape< float, uint32_t > m_sphere;
			Graphics::Compute::XRayAnalyzer m_analyzer;
			RTCDevice m_device{nullptr};
			RTCScene m_scene{nullptr};
			std::vector< uint8_t > m_peerMasks;
			float m_squareMinX{0.0F};
			float m_squareMinY{0.0F};
			float m_pixelSize{0.0F};
			float m_minZ{0.0F};
			float m_depthRange{0.0F};
			std::string m_error;
	};

	void
	BM_XRayScanAll64SlicesOfASphere (benchmark::State & state)
	{
		auto * fixture = BenchHarness::sharedFixture< XRayFixture >(state, 64, 64);

		if ( fixture == nullptr )
		{
			return;
		}

		for ( auto _ : state )
		{
			if ( fixture->scanAll() != SliceCount )
			{
				state.SkipWithError("the analyser did not hand out every slice");

				return;
			}
		}

		state.SetItemsProcessed(static_cast< int64_t >(state.iterations() * SliceCount * SlicePixels));
	}

	void
	BM_EmbreeCrossingsOf64SlicesOfASphere (benchmark::State & state)
	{
		auto * fixture = BenchHarness::sharedFixture< XRayFixture >(state, 64, 64);

		if ( fixture == nullptr )
		{
			return;
		}

		for ( auto _ : state )
		{
			fixture->countCrossings();
		}

		state.SetItemsProcessed(static_cast< int64_t >(state.iterations() * SliceCount * SlicePixels));
	}

	constexpr uint32_t ProbeSize{128};

	/* A 128² RGBA16F probe with its convolver, and a scratch cubemap for the blit chain alone. */
	class ProbeFixture final
	{
		public:

			explicit
			ProbeFixture (Tests::RendererHarness & harness)
				: m_work{harness.renderer()}
			{
				auto & renderer = harness.renderer();
				renderer.createDefaultResources(harness.resources());

				m_probe = std::make_shared< Graphics::RenderTarget::TextureCubemap >("BenchProbe", ProbeSize, 4, 100.0F, false, 16);
				m_probe->setProbeConvolution(true);

				if ( !m_probe->createRenderTarget(renderer) || m_probe->probeConvolver() == nullptr )
				{
					m_error = "the probe or its convolver was not made";

					return;
				}

				const auto * convolver = m_probe->probeConvolver();
				m_scratchSize = convolver->scratchSize();
				m_scratchLevels = convolver->scratchLevels();
				m_scratch = std::make_shared< Vulkan::Image >(renderer.device(), VK_IMAGE_TYPE_2D, m_probe->image()->format(), VkExtent3D{m_scratchSize, m_scratchSize, 1},
					VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT, m_scratchLevels);
				m_scratch->setArrayLayers(6);

				if ( !m_work.ready() || !m_scratch->createOnHardware() )
				{
					m_error = "the command buffer or the scratch cubemap was not made";
				}
			}

			[[nodiscard]]
			const std::string & error () const noexcept { return m_error; }

			/* The probe's own post-render work: the convolution. */
			bool
			convolve ()
			{
				return m_work.run([this] (const Vulkan::CommandBuffer & commandBuffer) {
					m_probe->recordPostRenderCompute(commandBuffer);

					return true;
				});
			}

			/* Level 0 halved into the scratch and its chain, with the layouts the convolution moves them through. */
			bool
			blitChain ()
			{
				return m_work.run([this] (const Vulkan::CommandBuffer & commandBuffer) {
					const auto & probe = *m_probe->image();

					barrier(commandBuffer, probe, 0, 1, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_READ_BIT);
					barrier(commandBuffer, *m_scratch, 0, m_scratchLevels, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT);
					commandBuffer.blitImage(probe, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, *m_scratch, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, region(0, ProbeSize, m_scratchSize), VK_FILTER_LINEAR);

					for ( uint32_t level = 1; level < m_scratchLevels; ++level )
					{
						barrier(commandBuffer, *m_scratch, level - 1, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT);
						commandBuffer.blitImage(*m_scratch, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, *m_scratch, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
							region(level, std::max(m_scratchSize >> (level - 1), 1U), std::max(m_scratchSize >> level, 1U)), VK_FILTER_LINEAR);
					}

					barrier(commandBuffer, probe, 0, 1, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT);

					return true;
				});
			}

		private:

			static void
			barrier (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Image & image, uint32_t level, uint32_t count, VkImageLayout from, VkImageLayout to, VkAccessFlags source, VkAccessFlags destination)
			{
				commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{image.handle(), source, destination, from, to, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, level, count, 0, 6}},
					VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
			}

			/* Six faces of a level (the one above it, or level 0 of the probe for level 0) onto that level. */
			static VkImageBlit
			region (uint32_t level, uint32_t from, uint32_t to)
			{
				VkImageBlit blit{};
				blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level == 0 ? 0 : level - 1, 0, 6};
				blit.srcOffsets[1] = {static_cast< int32_t >(from), static_cast< int32_t >(from), 1};
				blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 6};
				blit.dstOffsets[1] = {static_cast< int32_t >(to), static_cast< int32_t >(to), 1};

				return blit;
			}

			BenchHarness::GPUWork m_work;
			std::shared_ptr< Graphics::RenderTarget::TextureCubemap > m_probe;
			std::shared_ptr< Vulkan::Image > m_scratch;
			uint32_t m_scratchSize{0};
			uint32_t m_scratchLevels{0};
			std::string m_error;
	};

	/* One submission of the fixture's work per iteration. */
	void
	timeProbeWork (benchmark::State & state, bool (ProbeFixture::*work) ())
	{
		auto * fixture = BenchHarness::sharedFixture< ProbeFixture >(state, 64, 64);

		if ( fixture == nullptr )
		{
			return;
		}

		for ( auto _ : state )
		{
			if ( !(fixture->*work)() )
			{
				state.SkipWithError("the submission failed");

				return;
			}
		}
	}

	void
	BM_ProbeConvolution (benchmark::State & state)
	{
		timeProbeWork(state, &ProbeFixture::convolve);
	}

	void
	BM_ProbeBlitChainAlone (benchmark::State & state)
	{
		timeProbeWork(state, &ProbeFixture::blitChain);
	}
}

BENCHMARK(BM_XRayScanAll64SlicesOfASphere)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_EmbreeCrossingsOf64SlicesOfASphere)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_ProbeConvolution)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_ProbeBlitChainAlone)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();

int
main (int argc, char ** argv)
{
	if ( !initializeWithDefaults(argc, argv, {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true"}) )
	{
		return 1;
	}

	MedianRatioReporter reporter{{
		{"BM_XRayScanAll64SlicesOfASphere", "BM_EmbreeCrossingsOf64SlicesOfASphere", 2.0},
		{"BM_ProbeConvolution", "BM_ProbeBlitChainAlone", 10.0}
	}};
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.printRatios();
	benchmark::Shutdown();

	return 0;
}
