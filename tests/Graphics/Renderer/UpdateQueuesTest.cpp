#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "Graphics/VideoMemoryUpdateQueues.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;

		/** @brief A renderer that is built, not started: the queues need no device. */
		class VideoMemoryUpdateQueuesTest : public ::testing::Test
		{
			protected:

				Renderer &
				renderer () noexcept
				{
					return m_harness.renderer();
				}

				/** @brief Counts frames until the renderer's frame counter reaches the value. */
				void
				advanceTo (uint64_t frame)
				{
					while ( this->renderer().frameCounter() < frame )
					{
						this->renderer().countFrame();
					}
				}

				Tests::RendererHarness m_harness{{"--window-less"}};
		};

		std::shared_ptr< Tests::FakeMaterial >
		makeMaterial ()
		{
			return std::make_shared< Tests::FakeMaterial >(false, BlendingMode::None);
		}

		/** @brief What a material had been written with when it was destroyed. */
		struct Destruction
		{
			bool destroyed{false};
			std::vector< uint32_t > updatedFrames;
		};

		/** @brief A material that records, as it is destroyed, the uploads it had: none can come after. */
		std::shared_ptr< Tests::FakeMaterial >
		makeWatchedMaterial (Destruction & destruction)
		{
			return {new Tests::FakeMaterial{false, BlendingMode::None}, [&destruction] (Tests::FakeMaterial * material) {
				destruction.destroyed = true;
				destruction.updatedFrames = material->updatedFrames;
				delete material;
			}};
		}
	}

	TEST_F(VideoMemoryUpdateQueuesTest, MaterialsAreUpdatedOncePerRequestInOrderAndADroppedOneLivesUntilItsWrite)
	{
		Tests::TraceCapture traces;
		Destruction dyingEnd;

		auto kept = makeMaterial();
		auto dying = makeWatchedMaterial(dyingEnd);
		std::weak_ptr< Tests::FakeMaterial > expired;

		{
			auto gone = makeMaterial();
			expired = gone;
		}

		this->renderer().requestMaterialVideoMemoryUpdate({});
		this->renderer().requestMaterialVideoMemoryUpdate(expired);
		EXPECT_EQ(this->renderer().pendingVideoMemoryUpdates()[0], 0U);

		this->renderer().requestMaterialVideoMemoryUpdate(kept);
		this->renderer().requestMaterialVideoMemoryUpdate(dying);
		this->renderer().requestMaterialVideoMemoryUpdate(kept);
		EXPECT_EQ(this->renderer().pendingVideoMemoryUpdates()[0], 3U);

		/* Dropped by its owner before the frame: the queue holds it through its write, then lets it go. */
		dying.reset();
		EXPECT_FALSE(dyingEnd.destroyed);

		this->renderer().flushMaterialVideoMemoryUpdates();

		EXPECT_EQ(kept->updatedFrames, (std::vector< uint32_t >{this->renderer().currentFrameIndex(), this->renderer().currentFrameIndex()}));
		EXPECT_TRUE(dyingEnd.destroyed);
		EXPECT_EQ(dyingEnd.updatedFrames, (std::vector< uint32_t >{this->renderer().currentFrameIndex()}));
		EXPECT_EQ(this->renderer().pendingVideoMemoryUpdates()[0], 0U);
		EXPECT_TRUE(traces.entries().empty());

		/* A failed upload is reported with the material's name; the queue is emptied all the same. */
		kept->uploadSucceeds = false;
		this->renderer().requestMaterialVideoMemoryUpdate(kept);
		this->renderer().flushMaterialVideoMemoryUpdates();
		EXPECT_EQ(traces.count(Base::Severity::Error, "RendererService", "Unable to upload the changed properties of material 'FakeMaterial' !"), 1U);

		/* An empty queue does nothing. */
		this->renderer().flushMaterialVideoMemoryUpdates();
		EXPECT_EQ(kept->updatedFrames.size(), 3U);
	}

	/* A material that the batched flush keeps (regions still stale) is served again at the next flushes without a
	 * new request, a failed upload among them reported each time, and leaves the queue once it is not kept. */
	TEST_F(VideoMemoryUpdateQueuesTest, KeptMaterialsAreServedAgainWithoutANewRequest)
	{
		Tests::TraceCapture traces;

		Destruction keptEnd;
		auto kept = makeWatchedMaterial(keptEnd);
		auto once = makeMaterial();
		kept->keptFlushes = 2;
		kept->uploadSucceeds = false;

		this->renderer().requestMaterialVideoMemoryUpdate(kept);
		this->renderer().requestMaterialVideoMemoryUpdate(once);

		for ( const size_t expected : {2U, 1U, 0U} )
		{
			this->renderer().flushMaterialVideoMemoryUpdates();
			EXPECT_EQ(this->renderer().pendingVideoMemoryUpdates()[0], expected == 0 ? 0U : 1U) << "kept " << expected;
		}

		EXPECT_EQ(kept->updatedFrames.size(), 3U);
		EXPECT_EQ(once->updatedFrames.size(), 1U);
		EXPECT_EQ(traces.count(Base::Severity::Error, "RendererService", "Unable to upload the changed properties of material 'FakeMaterial' !"), 3U);

		/* A kept material whose owner drops it is still served at its next frame, then destroyed, without a message. */
		kept->keptFlushes = 1;
		kept->uploadSucceeds = true;
		this->renderer().requestMaterialVideoMemoryUpdate(kept);
		this->renderer().flushMaterialVideoMemoryUpdates();
		EXPECT_EQ(this->renderer().pendingVideoMemoryUpdates()[0], 1U);
		kept.reset();
		EXPECT_FALSE(keptEnd.destroyed);
		this->renderer().flushMaterialVideoMemoryUpdates();
		EXPECT_EQ(this->renderer().pendingVideoMemoryUpdates()[0], 0U);
		EXPECT_TRUE(keptEnd.destroyed);
		EXPECT_EQ(keptEnd.updatedFrames.size(), 5U);
		EXPECT_EQ(traces.count(Base::Severity::Error, "RendererService", "Unable to upload the changed properties of material 'FakeMaterial' !"), 3U);
	}

	/* Materials still queued when the queues are dropped (the renderer's shutdown) or destroyed go without an upload. */
	TEST(VideoMemoryUpdateQueues, QueuedMaterialsAreLetGoWithoutAnUploadWhenDropped)
	{
		Destruction droppedEnd;
		Destruction destroyedEnd;
		auto dropped = makeWatchedMaterial(droppedEnd);
		auto destroyed = makeWatchedMaterial(destroyedEnd);

		{
			VideoMemoryUpdateQueues queues;
			queues.requestMaterialUpdate(dropped);
			dropped.reset();
			EXPECT_FALSE(droppedEnd.destroyed);

			queues.dropMaterials();
			EXPECT_TRUE(droppedEnd.destroyed);
			EXPECT_EQ(queues.pending()[0], 0U);

			queues.requestMaterialUpdate(destroyed);
			destroyed.reset();
			EXPECT_FALSE(destroyedEnd.destroyed);
		}

		EXPECT_TRUE(droppedEnd.updatedFrames.empty());
		EXPECT_TRUE(destroyedEnd.destroyed);
		EXPECT_TRUE(destroyedEnd.updatedFrames.empty());
	}

	TEST_F(VideoMemoryUpdateQueuesTest, GeometriesNotOnTheGPUYetAreDroppedWithoutAnUpdate)
	{
		Tests::TraceCapture traces;

		auto created = std::make_shared< Tests::FakeGeometry >("Created");
		auto pending = std::make_shared< Tests::FakeGeometry >("Pending");
		auto failing = std::make_shared< Tests::FakeGeometry >("Failing");

		pending->created = false;
		failing->uploadSucceeds = false;

		this->renderer().requestGeometryVideoMemoryUpdate(created);
		this->renderer().requestGeometryVideoMemoryUpdate(pending);
		this->renderer().requestGeometryVideoMemoryUpdate(failing);
		this->renderer().flushGeometryVideoMemoryUpdates();

		EXPECT_EQ(created->vertexUpdates, 1U);
		EXPECT_EQ(pending->vertexUpdates, 0U);
		EXPECT_EQ(failing->vertexUpdates, 1U);
		EXPECT_EQ(this->renderer().pendingVideoMemoryUpdates()[1], 0U);
		EXPECT_EQ(traces.count(Base::Severity::Error, "RendererService", "Unable to publish the staged vertex data of geometry 'Failing' !"), 1U);

		/* The pending one was not kept for later. */
		pending->created = true;
		this->renderer().flushGeometryVideoMemoryUpdates();
		EXPECT_EQ(pending->vertexUpdates, 0U);
	}

	TEST_F(VideoMemoryUpdateQueuesTest, ASurfaceIsRefreshedOnlyInTheFrameAfterItWasDrawn)
	{
		Tests::TraceCapture traces;
		const Vector3 camera{1.0F, 2.0F, 3.0F};

		auto surface = std::make_shared< Tests::FakeGeometry >("Terrain");
		auto notCreated = std::make_shared< Tests::FakeGeometry >("NotYetCreated");
		auto failing = std::make_shared< Tests::FakeGeometry >("Ocean");

		notCreated->created = false;
		failing->uploadSucceeds = false;

		for ( const auto & geometry : {surface, notCreated, failing} )
		{
			this->renderer().registerSurfaceGeometry(geometry);
		}

		/* Drawn at frame 10: refreshed at frame 11 with the camera position. */
		surface->markSurfaceDrawn(10);
		notCreated->markSurfaceDrawn(10);
		failing->markSurfaceDrawn(10);
		this->advanceTo(11);
		this->renderer().refreshSurfaceGeometries(camera);

		ASSERT_EQ(surface->surfaceUpdates.size(), 1U);
		EXPECT_EQ(surface->surfaceUpdates[0].first, camera);
		EXPECT_EQ(surface->surfaceUpdates[0].second, this->renderer().currentFrameIndex());
		EXPECT_EQ(surface->surfaceUpdatedFrame(), 11U);
		EXPECT_TRUE(notCreated->surfaceUpdates.empty());
		EXPECT_EQ(failing->surfaceUpdatedFrame(), 0U);
		EXPECT_EQ(traces.count(Base::Severity::Error, "RendererService", "Unable to update the synthesized surface of geometry 'Ocean' !"), 1U);

		/* Not drawn in frame 11: no refresh at frame 12. */
		this->advanceTo(12);
		this->renderer().refreshSurfaceGeometries(camera);
		EXPECT_EQ(surface->surfaceUpdates.size(), 1U);

		/* Drawn again in frame 12: refreshed at frame 13. */
		surface->markSurfaceDrawn(12);
		this->advanceTo(13);
		this->renderer().refreshSurfaceGeometries(camera);
		EXPECT_EQ(surface->surfaceUpdates.size(), 2U);
		EXPECT_EQ(surface->surfaceUpdatedFrame(), 13U);

		/* A registration is a standing one, not a request served once. */
		EXPECT_EQ(this->renderer().pendingVideoMemoryUpdates()[2], 3U);
	}

	TEST_F(VideoMemoryUpdateQueuesTest, ASurfaceNoFrameHasDrawnIsNotRefreshedInTheFirstFrames)
	{
		auto hidden = std::make_shared< Tests::FakeGeometry >("Hidden");
		this->renderer().registerSurfaceGeometry(hidden);

		for ( const uint64_t frame : {uint64_t{1}, uint64_t{2}} )
		{
			this->advanceTo(frame);
			this->renderer().refreshSurfaceGeometries({0.0F, 0.0F, 0.0F});
			EXPECT_TRUE(hidden->surfaceUpdates.empty()) << "frame " << frame;
		}

		/* Drawn in frame 2: refreshed in frame 3. */
		hidden->markSurfaceDrawn(2);
		this->advanceTo(3);
		this->renderer().refreshSurfaceGeometries({0.0F, 0.0F, 0.0F});
		EXPECT_EQ(hidden->surfaceUpdates.size(), 1U);
	}

	TEST_F(VideoMemoryUpdateQueuesTest, DeadSurfacesLeaveTheListEvenWithoutASwapChain)
	{
		auto surface = std::make_shared< Tests::FakeGeometry >("Terrain");
		auto dying = std::make_shared< Tests::FakeGeometry >("Ocean");

		this->renderer().registerSurfaceGeometry(surface);
		this->renderer().registerSurfaceGeometry(dying);
		dying.reset();

		EXPECT_EQ(this->renderer().pendingVideoMemoryUpdates()[2], 2U);

		/* No main render target: the list is pruned, nothing is refreshed. */
		ASSERT_EQ(this->renderer().mainRenderTarget(), nullptr);
		this->renderer().updateSurfaceGeometries(0);

		EXPECT_EQ(this->renderer().pendingVideoMemoryUpdates()[2], 1U);
		EXPECT_TRUE(surface->surfaceUpdates.empty());
	}

	TEST_F(VideoMemoryUpdateQueuesTest, RequestsFromOtherThreadsDuringAFlushAreServedAtTheNextFrame)
	{
		constexpr int Writers{4};
		constexpr int RequestsPerWriter{500};

		std::vector< std::shared_ptr< Tests::FakeMaterial > > materials;

		for ( int writer = 0; writer < Writers; ++writer )
		{
			materials.push_back(makeMaterial());
		}

		std::atomic_bool started{false};
		std::vector< std::thread > threads;

		for ( int writer = 0; writer < Writers; ++writer )
		{
			threads.emplace_back([&, writer] {
				while ( !started.load() )
				{
					std::this_thread::yield();
				}

				for ( int request = 0; request < RequestsPerWriter; ++request )
				{
					this->renderer().requestMaterialVideoMemoryUpdate(materials[static_cast< size_t >(writer)]);
				}
			});
		}

		started.store(true);

		/* The rendering thread flushes while the requests arrive; each material is touched by the flushing thread only. */
		for ( int frame = 0; frame < 50; ++frame )
		{
			this->renderer().flushMaterialVideoMemoryUpdates();
		}

		for ( auto & thread : threads )
		{
			thread.join();
		}

		this->renderer().flushMaterialVideoMemoryUpdates();

		for ( const auto & material : materials )
		{
			EXPECT_EQ(material->updatedFrames.size(), static_cast< size_t >(RequestsPerWriter));
		}
	}
}
