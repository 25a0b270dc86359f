#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

#include "Graphics/Geometry/CDLODTerrainResource.hpp"
#include "Graphics/Renderer.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/IndexBufferObject.hpp"
#include "Vulkan/TransferManager.hpp"
#include "Vulkan/VertexBufferObject.hpp"

/* The terrain's ray-tracing proxy on the device (built whatever the device, as the tests drive it): its buffers read
 * back against the grid, the rebuild threshold, and the busy state through stops, refusals and publication. */

namespace Ovl::Graphics::Geometry
{
	namespace
	{
		using Grid = Interface::Grid;
		using Vector3 = Base::Math::Vector< 3, float >;
		using Job = std::function< void (const std::stop_token &) >;

		float
		dunes (float x, float z)
		{
			return 6.0F * std::sin(x * 0.02F) + 4.0F * std::cos(z * 0.035F) + 0.01F * x;
		}

		std::shared_ptr< const Grid >
		dunesGrid (uint32_t cells)
		{
			auto grid = std::make_shared< Grid >();
			EXPECT_TRUE(grid->initializeByCellSize(cells, 1.0F));

			for ( uint32_t row = 0; row < grid->pointCount(); ++row )
			{
				for ( uint32_t column = 0; column < grid->pointCount(); ++column )
				{
					const auto position = grid->position(column, row);
					grid->heights()[column + row * grid->pointCount()] = dunes(position[0], position[2]);
				}
			}

			grid->updateBoundingBox();

			return grid;
		}

		class CDLODTerrainProxyTest : public Tests::Offscreen::RendererTest
		{
			protected:

				CDLODTerrainProxyTest () noexcept : RendererTest{16, 16} { }

				void
				TearDown () override
				{
					/* A kept job holds its terrain: both go while the device is there. */
					m_jobs.clear();
					RendererTest::TearDown();
				}

				std::shared_ptr< CDLODTerrainResource >
				makeTerrain (uint32_t cells, const CDLODTerrainParameters & parameters)
				{
					auto terrain = std::make_shared< CDLODTerrainResource >(m_harness.resources(), "Proxy");
					EXPECT_TRUE(terrain->load(dunesGrid(cells), parameters));

					if ( !terrain->isCreated() )
					{
						EXPECT_TRUE(terrain->createOnHardware(this->renderer().transferManager()));
					}

					/* Jobs are kept here, to be run (or stopped) by the test. */
					terrain->setRayTracingProxyJobSubmitter([this] (Job job) {
						m_jobs.push_back(std::move(job));

						return true;
					});

					return terrain;
				}

				void
				setBudget (uint32_t triangles)
				{
					ASSERT_TRUE(this->renderer().primaryServices().settings().set< uint32_t >(GraphicsRayTracingTerrainBLASMaxTrianglesKey, triangles));
				}

				template< typename data_t, typename buffer_t >
				std::vector< data_t >
				download (const buffer_t & buffer)
				{
					std::vector< data_t > values(buffer.bytes() / sizeof(data_t));
					EXPECT_TRUE(this->renderer().transferManager().downloadBuffer(buffer, std::as_writable_bytes(std::span{values})));

					return values;
				}

				/* A small window so that the camera can leave it: 512 m, rebuilt 64 m away from its centre. */
				static CDLODTerrainParameters
				smallWindow () noexcept
				{
					CDLODTerrainParameters parameters;
					parameters.patchQuads = 16;
					parameters.clipLevelTexels = 256;
					parameters.rayTracingProxyExtent = 512.0F;
					parameters.rayTracingProxyMargin = 200.0F;

					return parameters;
				}

				std::vector< Job > m_jobs;
		};
	}

	TEST_F(CDLODTerrainProxyTest, TheDefaultWindowOfA1024CellTerrainIsUploadedAtStep2AndABudgetOfNothingIsOneCell)
	{
		CDLODTerrainParameters parameters;
		parameters.patchQuads = 16;
		const auto terrain = this->makeTerrain(1024, parameters);

		/* 2 · 1024² triangles exceed the 2000000 of the budget: every second point, 513² of them, 524288 triangles. */
		Tests::TraceCapture capture;
		PendingRayTracingProxy proxy;
		ASSERT_TRUE(terrain->generateRayTracingProxy({0.0F, 0.0F}, proxy));
		ASSERT_NE(proxy.vertexBuffer, nullptr);
		ASSERT_NE(proxy.indexBuffer, nullptr);
		EXPECT_EQ(proxy.vertexBuffer->vertexCount(), 513U * 513U);
		EXPECT_EQ(proxy.vertexBuffer->vertexElementCount(), 14U);
		EXPECT_EQ(proxy.indexBuffer->indexCount(), 524288U * 3U);
		EXPECT_TRUE(capture.anyContains("Terrain 'Proxy': ray-tracing proxy of 1024 m around (0, 0), step 2 (524288 triangles, budget 2000000), built in "));

		/* What the device holds: the grid's points, every second one, row by row; cells split along (a, e). */
		const auto vertices = this->download< float >(*proxy.vertexBuffer);
		const auto indices = this->download< uint32_t >(*proxy.indexBuffer);

		for ( const auto & [column, row] : {std::pair{0U, 0U}, std::pair{512U, 0U}, std::pair{200U, 317U}, std::pair{512U, 512U}} )
		{
			const auto * vertex = vertices.data() + (row * 513U + column) * 14U;
			const float x = static_cast< float >(column * 2) - 512.0F;
			const float z = static_cast< float >(row * 2) - 512.0F;
			EXPECT_FLOAT_EQ(vertex[0], x);
			EXPECT_NEAR(vertex[1], dunes(x, z), 1e-4F);
			EXPECT_FLOAT_EQ(vertex[2], z);
			EXPECT_NEAR(std::hypot(vertex[9], vertex[10], vertex[11]), 1.0F, 1e-4F) << "a unit normal";
		}

		EXPECT_EQ((std::vector< uint32_t >{indices.begin(), indices.begin() + 6}), (std::vector< uint32_t >{0, 513, 514, 0, 514, 1}));

		/* A budget of 0 counts as 2: the step grows to the whole window, one cell of two triangles. */
		this->setBudget(0);
		ASSERT_TRUE(terrain->generateRayTracingProxy({0.0F, 0.0F}, proxy));
		EXPECT_EQ(proxy.vertexBuffer->vertexCount(), 4U);
		EXPECT_EQ(proxy.indexBuffer->indexCount(), 6U);
	}

	TEST_F(CDLODTerrainProxyTest, ACameraExactlyAtTheThresholdStartsNothingAndOneBeyondItOneRebuildAtATime)
	{
		const auto terrain = this->makeTerrain(1024, smallWindow());
		ASSERT_FLOAT_EQ(terrain->rayTracingProxyThreshold(), 64.0F);
		ASSERT_EQ(terrain->proxyCentre(), (Base::Math::Vector< 2, float >{0.0F, 0.0F}));

		terrain->updateRayTracingProxy({64.0F, 30.0F, 0.0F});
		EXPECT_TRUE(m_jobs.empty());
		EXPECT_FALSE(terrain->isRayTracingProxyBusy());

		terrain->updateRayTracingProxy({65.0F, 30.0F, 0.0F});
		ASSERT_EQ(m_jobs.size(), 1U);
		EXPECT_TRUE(terrain->isRayTracingProxyBusy());
		EXPECT_EQ(terrain->proxyCentre(), (Base::Math::Vector< 2, float >{65.0F, 0.0F}));

		/* Busy: a camera far away starts no second job. */
		terrain->updateRayTracingProxy({-300.0F, 30.0F, 300.0F});
		EXPECT_EQ(m_jobs.size(), 1U);

		/* The job builds; the proxy waits for the rendering thread, still busy. */
		m_jobs.front()({});
		EXPECT_TRUE(terrain->isRayTracingProxyReady());
		EXPECT_TRUE(terrain->isRayTracingProxyBusy());
		EXPECT_EQ(terrain->dedicatedRTVertexBufferObject(), nullptr);

		EXPECT_TRUE(terrain->updateVideoMemory());
		EXPECT_FALSE(terrain->isRayTracingProxyBusy());
		EXPECT_FALSE(terrain->isRayTracingProxyReady());
		EXPECT_TRUE(terrain->isBLASStale());
		ASSERT_NE(terrain->dedicatedRTVertexBufferObject(), nullptr);
		ASSERT_NE(terrain->dedicatedRTIndexBufferObject(), nullptr);

		/* The published window is centred on x = 65: its first point lies 256 m to the left. */
		const auto vertices = this->download< float >(*terrain->dedicatedRTVertexBufferObject());
		EXPECT_FLOAT_EQ(vertices[0], 65.0F - 256.0F);
		EXPECT_FLOAT_EQ(vertices[2], -256.0F);
		EXPECT_EQ(terrain->dedicatedRTVertexBufferObject()->vertexCount(), 513U * 513U);

		/* Nothing is waiting: a second publication changes nothing. */
		const auto * published = terrain->dedicatedRTVertexBufferObject();
		EXPECT_TRUE(terrain->updateVideoMemory());
		EXPECT_EQ(terrain->dedicatedRTVertexBufferObject(), published);
	}

	TEST_F(CDLODTerrainProxyTest, AStoppedOrRefusedJobClearsTheBusyStateAndKeepsTheOldProxy)
	{
		const auto terrain = this->makeTerrain(1024, smallWindow());

		/* Stopped before it runs. */
		terrain->updateRayTracingProxy({100.0F, 0.0F, 0.0F});
		ASSERT_EQ(m_jobs.size(), 1U);
		std::stop_source stop;
		stop.request_stop();
		m_jobs.front()(stop.get_token());
		EXPECT_FALSE(terrain->isRayTracingProxyBusy());
		EXPECT_FALSE(terrain->isRayTracingProxyReady());
		EXPECT_EQ(terrain->dedicatedRTVertexBufferObject(), nullptr);

		/* The centre moved with the stopped job: the next rebuild waits for the threshold from there. */
		terrain->updateRayTracingProxy({130.0F, 0.0F, 0.0F});
		EXPECT_EQ(m_jobs.size(), 1U);

		/* Refused by the pool. */
		Tests::TraceCapture capture;
		terrain->setRayTracingProxyJobSubmitter([] (Job) { return false; });
		terrain->updateRayTracingProxy({300.0F, 0.0F, 0.0F});
		EXPECT_EQ(capture.count(Base::Severity::Error, CDLODTerrainResource::TracerTag, "Unable to hand the ray-tracing proxy of 'Proxy' to the thread pool !"), 1U);
		EXPECT_FALSE(terrain->isRayTracingProxyBusy());

		/* Destroyed while a built proxy waits: it is dropped, and nothing starts before the terrain is created again. */
		terrain->setRayTracingProxyJobSubmitter([this] (Job job) { m_jobs.push_back(std::move(job)); return true; });
		terrain->updateRayTracingProxy({-200.0F, 0.0F, 0.0F});
		ASSERT_EQ(m_jobs.size(), 2U);
		m_jobs.back()({});
		ASSERT_TRUE(terrain->isRayTracingProxyReady());
		terrain->destroyFromHardware(false);
		EXPECT_FALSE(terrain->isRayTracingProxyReady());
		EXPECT_FALSE(terrain->isRayTracingProxyBusy());
		terrain->updateRayTracingProxy({300.0F, 0.0F, 300.0F});
		EXPECT_EQ(m_jobs.size(), 2U);
	}

	TEST_F(CDLODTerrainProxyTest, TheLogicsThreadThePoolAndTheRenderingThreadMeetSafely)
	{
		const auto terrain = this->makeTerrain(1024, smallWindow());
		this->setBudget(2000);

		/* Each job on a worker of its own; the logics thread circles, the rendering thread publishes, for a bounded time. */
		std::vector< std::jthread > workers;
		terrain->setRayTracingProxyJobSubmitter([&workers] (Job job) {
			workers.emplace_back([job = std::move(job)] (const std::stop_token & stopToken) { job(stopToken); });

			return true;
		});
		std::atomic_bool running{true};
		std::atomic< size_t > published{0};

		std::thread rendering{[&] {
			const Vulkan::VertexBufferObject * last = nullptr;

			while ( running.load() )
			{
				terrain->updateVideoMemory();

				if ( terrain->dedicatedRTVertexBufferObject() != last )
				{
					last = terrain->dedicatedRTVertexBufferObject();
					++published;
				}

				std::this_thread::sleep_for(std::chrono::milliseconds{1});
			}
		}};

		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{3};

		for ( int step = 0; std::chrono::steady_clock::now() < deadline && published.load() < 5; ++step )
		{
			const float angle = static_cast< float >(step) * 0.05F;
			terrain->updateRayTracingProxy({150.0F * std::cos(angle), 10.0F, 150.0F * std::sin(angle)});
			std::this_thread::sleep_for(std::chrono::milliseconds{2});
		}

		for ( auto & worker : workers )
		{
			worker.join();
		}

		running = false;
		rendering.join();

		EXPECT_GE(published.load(), 2U) << "rebuilds must be published while the camera moves";
	}
}
