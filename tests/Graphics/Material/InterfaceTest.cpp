/*
 * Covers the tracking of stale per-frame regions in a material's GPU data, the default ray tracing
 * record, and the creation and upload steps of the material interface. DirtyRegions keeps one bit
 * per frame in flight plus a raised or lowered request: markAll() sets every bit and tells whether
 * the caller must queue the material, then each frame clears its own bit. That tracking is tested
 * alone, without a renderer. The interface tests drive a FakeMaterial, whose counters and recorded
 * frames show which hooks were reached, through a renderer harness.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stop_token>
#include <vector>

#include "Graphics/Material/Interface.hpp"
#include "Graphics/Renderer.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Graphics::Material
{
	TEST(MaterialDirtyRegionsTest, MarkingBeforeCreationDoesNothing)
	{
		// Until reset() gives a region count there is nothing to mark, so no request is made
		// either.
		DirtyRegions regions;

		EXPECT_FALSE(regions.markAll());
		EXPECT_EQ(regions.mask(), 0U);
		EXPECT_EQ(regions.regionCount(), 0U);
	}

	TEST(MaterialDirtyRegionsTest, SeveralChangesMakeOneRequestAndEachFrameTakesItsOwnRegion)
	{
		DirtyRegions regions;
		regions.reset(3);

		// A true result means that the caller has to queue the material. The second change finds
		// the request already raised and returns false.
		EXPECT_TRUE(regions.markAll());
		EXPECT_FALSE(regions.markAll());
		EXPECT_EQ(regions.mask(), 0b111U);

		/* Frames 0, 1 and 2 each take their region; the material asks again until none is left. */
		for ( uint32_t frame = 0; frame < 3; ++frame )
		{
			// Lowers the request before the region is taken, so that a change arriving from here
			// on can raise a new one. With three regions the mask goes 111, 110, 100, 000, and
			// endUpdate() returns true for as long as a bit remains.
			regions.beginUpdate();
			EXPECT_TRUE(regions.takeRegion(frame)) << frame;
			// The bit was cleared by the first call, so a frame writes its region once per change.
			EXPECT_FALSE(regions.takeRegion(frame)) << frame;
			EXPECT_EQ(regions.endUpdate(), frame < 2) << frame;
		}

		EXPECT_EQ(regions.mask(), 0U);

		/* A change while a request is pending adds no request; after it is served, the next change asks again. */
		EXPECT_TRUE(regions.markAll());
		// Beginning the update is enough to lower the request, even though no region has been
		// taken yet.
		regions.beginUpdate();
		EXPECT_TRUE(regions.markAll());
	}

	TEST(MaterialDirtyRegionsTest, AFailedWriteLeavesItsRegionStaleAndAsksAgain)
	{
		DirtyRegions regions;
		regions.reset(3);
		ASSERT_TRUE(regions.markAll());

		regions.beginUpdate();
		ASSERT_TRUE(regions.takeRegion(1));
		// Taking region 1 left 101; restoring it gives 111 back, as if the write had not been
		// tried.
		regions.restoreRegion(1);
		EXPECT_TRUE(regions.endUpdate());
		// All three regions are stale again, and endUpdate() asked for another pass.
		EXPECT_EQ(regions.mask(), 0b111U);

		/* The region is written when its frame comes back. */
		for ( const uint32_t frame : {2U, 0U, 1U} )
		{
			// Frames may come in any order: taking 2, 0 and then 1 leads from 111 to 011, 010 and
			// 000.
			regions.beginUpdate();
			EXPECT_TRUE(regions.takeRegion(frame));
			static_cast< void >(regions.endUpdate());
		}

		EXPECT_EQ(regions.mask(), 0U);
	}

	/* The batched flush keeps a material queued while it has stale regions, its request raised all along: a change in
	 * the meantime adds no request, and once the last region is written the next change asks again. */
	TEST(MaterialDirtyRegionsTest, AMaterialKeptQueuedAsksAgainOnlyOnceEveryRegionIsWritten)
	{
		struct Step
		{
			uint32_t frame;
			bool writeFails;
			// markAll() is called between the take and the end of the update.
			bool changedMeanwhile;
			// Expected result of endUpdateKeepingRequest() for this step.
			bool staysQueued;
		};

		struct Case
		{
			const char * name;
			std::vector< Step > steps;
			uint32_t finalMask;
		};

		// In the third case frame 2 takes the last bit, then the change sets all three again. The
		// material must stay queued although its own write succeeded, and the mask ends at 111. In
		// the fourth, frame 0 comes twice; the second time its bit is already clear, but regions 1
		// and 2 keep the material queued.
		for ( const auto & [name, steps, finalMask] : std::initializer_list< Case >{
			{"each frame takes its region", {{0, false, false, true}, {1, false, false, true}, {2, false, false, false}}, 0U},
			{"a failed write is taken again at its next frame", {{1, true, false, true}, {2, false, false, true}, {0, false, false, true}, {1, false, false, false}}, 0U},
			{"a change while the last region is written", {{0, false, false, true}, {1, false, false, true}, {2, false, true, true}}, 0b111U},
			{"a frame without a stale region", {{0, false, false, true}, {0, false, false, true}, {1, false, false, true}, {2, false, false, false}, {2, false, false, false}}, 0U}} )
		{
			DirtyRegions regions;
			regions.reset(3);
			ASSERT_TRUE(regions.markAll()) << name;

			for ( size_t index = 0; index < steps.size(); ++index )
			{
				const auto & step = steps[index];
				const uint32_t bit = 1U << step.frame;
				// Returns the mask as it was before this frame's bit was cleared, which is why the
				// bit can still be tested on the next line.
				const auto stale = regions.takeRegionKeepingRequest(step.frame);
				const bool failed = (stale & bit) != 0 && step.writeFails;

				if ( failed )
				{
					// Must come before the end of the update, so that the failed region counts
					// among those still stale.
					regions.restoreRegion(step.frame);
				}

				if ( step.changedMeanwhile )
				{
					EXPECT_FALSE(regions.markAll()) << name << ", step " << index << ": the request is still raised";
				}

				// The argument says whether work is known to remain: another region was stale or
				// this write failed. A change made meanwhile is not part of it, and the call still
				// has to return true in that case.
				EXPECT_EQ(regions.endUpdateKeepingRequest((stale & ~bit) != 0 || failed), step.staysQueued) << name << ", step " << index;
			}

			EXPECT_EQ(regions.mask(), finalMask) << name;
			/* Kept queued, the material has its request raised; otherwise the next change must ask. */
			EXPECT_EQ(regions.markAll(), !steps.back().staysQueued) << name;
		}
	}

	/* A material queued while its request was lowered (served by the plain upload, then queued again) raises it when
	 * it stays queued: a change then adds no second entry. */
	TEST(MaterialDirtyRegionsTest, AMaterialKeptQueuedRaisesALoweredRequest)
	{
		DirtyRegions regions;
		regions.reset(2);
		ASSERT_TRUE(regions.markAll());
		// Lowers the request while both regions remain stale, which is the state this test starts
		// from.
		regions.beginUpdate();

		const auto stale = regions.takeRegionKeepingRequest(0);
		EXPECT_EQ(stale, 0b11U);
		EXPECT_TRUE(regions.endUpdateKeepingRequest(true));
		// No new request is needed, but the call still marks region 0 again, hence the full mask
		// below.
		EXPECT_FALSE(regions.markAll());

		/* Frames past the mask take nothing. */
		EXPECT_EQ(regions.takeRegionKeepingRequest(40), 0b11U);
		EXPECT_EQ(regions.mask(), 0b11U);
	}

	TEST(MaterialDirtyRegionsTest, RegionCountIsClampedAndFramesBeyondTheMaskTakeNothing)
	{
		DirtyRegions regions;

		// Zero regions become one, so a material that has been reset always has something to mark.
		regions.reset(0);
		EXPECT_EQ(regions.regionCount(), 1U);
		ASSERT_TRUE(regions.markAll());
		EXPECT_EQ(regions.mask(), 0b1U);

		// The mask has 32 bits, one per region, which caps the count. A reset also drops the
		// earlier marks.
		regions.reset(40);
		EXPECT_EQ(regions.regionCount(), 32U);
		EXPECT_EQ(regions.mask(), 0U);
		static_cast< void >(regions.markAll());
		EXPECT_EQ(regions.mask(), ~0U);
		EXPECT_TRUE(regions.takeRegion(31));
		EXPECT_FALSE(regions.takeRegion(32));
		// Restoring a frame past the mask is ignored: only bit 31, taken above, is missing
		// afterwards.
		regions.restoreRegion(32);
		EXPECT_EQ(regions.mask(), ~0U & ~(1U << 31));

		// Returns to the state before the first reset(), where marking does nothing.
		regions.clear();
		EXPECT_FALSE(regions.markAll());
		EXPECT_EQ(regions.mask(), 0U);
	}

	TEST(MaterialRecordTest, TheNeutralRayTracingRecordHasNoTextureAndNoFlag)
	{
		Tests::FakeMaterial material{false, BlendingMode::None};
		GPURTMaterialData record;
		// The record is filled with other values first, so the checks show that the export
		// overwrites them instead of relying on a fresh record.
		record.flags = GPURTMaterialData::IsBlended;
		record.albedoTextureIndex = 4;
		record.roughness = 0.9F;

		material.exportRTMaterialData(record);

		EXPECT_EQ(record.flags, 0U);
		EXPECT_EQ(record.baseColor, (std::array< float, 4 >{0.5F, 0.5F, 0.5F, 1.0F}));
		EXPECT_FLOAT_EQ(record.roughness, 0.5F);
		EXPECT_FLOAT_EQ(record.ior, 1.5F);
		EXPECT_EQ(record.emissionColor, (std::array< float, 4 >{0.0F, 0.0F, 0.0F, 0.0F}));
		EXPECT_FLOAT_EQ(record.emissionStrength, 1.0F);

		for ( const auto index : {record.albedoTextureIndex, record.normalTextureIndex, record.roughnessTextureIndex, record.metalnessTextureIndex, record.emissionTextureIndex, record.opacityTextureIndex} )
		{
			// -1 stands for no texture in a slot, since 0 is a valid index.
			EXPECT_EQ(index, -1);
		}

		std::vector< RTTextureSlot > slots;
		material.collectRTTextures(slots);
		EXPECT_TRUE(slots.empty());
	}

	/** @brief A renderer built, not started, whose resource manager is the materials' provider. */
	class MaterialInterfaceTest : public ::testing::Test
	{
		protected:

			std::shared_ptr< Tests::FakeMaterial >
			makeMaterial ()
			{
				// Owned by a shared pointer because the upload queue accepts only materials that
				// have such an owner.
				return std::make_shared< Tests::FakeMaterial >(m_harness.resources(), "Brick");
			}

			Tests::RendererHarness m_harness{{"--window-less"}};
	};

	TEST_F(MaterialInterfaceTest, CreationRunsOnceAndSetsIsCreated)
	{
		const auto material = this->makeMaterial();
		Tests::TraceCapture traces;

		// Called directly here, in place of the loading that would normally report its
		// dependencies ready. It runs the pre-creation hook and create() once each, then sets
		// IsCreated.
		ASSERT_TRUE(material->onDependenciesLoaded(std::stop_token{}));
		EXPECT_TRUE(material->isFlagEnabled(IsCreated));
		EXPECT_EQ(material->beforeCreationCalls, 1U);
		EXPECT_EQ(material->createCalls, 1U);

		/* A second completion warns and redoes nothing. */
		EXPECT_TRUE(material->onDependenciesLoaded(std::stop_token{}));
		EXPECT_EQ(material->beforeCreationCalls, 1U);
		EXPECT_EQ(material->createCalls, 1U);
		EXPECT_EQ(traces.count(Base::Severity::Warning, Interface::TracerTag, "The material resource 'Brick' is already created !"), 1U);
	}

	TEST_F(MaterialInterfaceTest, AFailedCreationIsReportedUnlessTheLoadIsStopping)
	{
		const std::string error{"Unable to load the material resource 'Brick' into the GPU!"};

		{
			const auto material = this->makeMaterial();
			// Makes the fake's create() report a failure, while the hook calls are still counted.
			material->createSucceeds = false;
			Tests::TraceCapture traces;

			EXPECT_FALSE(material->onDependenciesLoaded(std::stop_token{}));
			EXPECT_FALSE(material->isFlagEnabled(IsCreated));
			EXPECT_EQ(traces.count(Base::Severity::Error, Interface::TracerTag, error), 1U);
		}

		const auto material = this->makeMaterial();
		material->createSucceeds = false;
		std::stop_source stop;
		// The stop is requested before the call. create() is still tried once and still fails, but
		// the failure is then expected and no error is traced.
		stop.request_stop();
		Tests::TraceCapture traces;

		EXPECT_FALSE(material->onDependenciesLoaded(stop.get_token()));
		EXPECT_EQ(material->createCalls, 1U);
		EXPECT_TRUE(traces.entries().empty());
	}

	TEST_F(MaterialInterfaceTest, BlendingFromJsonIgnoresAbsentNoneAndUnknownModes)
	{
		const auto material = this->makeMaterial();
		// An empty object, so the first call below sees no "BlendingMode" key at all.
		Json::Value description{Json::objectValue};

		material->enableBlendingFromJson(description);
		description["BlendingMode"] = "None";
		material->enableBlendingFromJson(description);
		description["BlendingMode"] = "Subtract";
		material->enableBlendingFromJson(description);
		EXPECT_FALSE(material->isFlagEnabled(BlendingEnabled));

		description["BlendingMode"] = "Add";
		material->enableBlendingFromJson(description);
		EXPECT_TRUE(material->isFlagEnabled(BlendingEnabled));
		EXPECT_EQ(material->blendingMode(), BlendingMode::Add);
	}

	TEST_F(MaterialInterfaceTest, AnUploadRequestReachesTheRendererOnlyWhileTheMaterialIsOwned)
	{
		auto & renderer = m_harness.renderer();
		auto material = this->makeMaterial();

		material->requestUpload(&renderer);
		material->requestUpload(nullptr);
		renderer.flushMaterialVideoMemoryUpdates();
		// One entry for the current frame: the request made with a null renderer added nothing.
		EXPECT_EQ(material->updatedFrames, (std::vector< uint32_t >{renderer.currentFrameIndex()}));

		/* A material on the stack has no owner to lend the queue. */
		Tests::FakeMaterial unowned{m_harness.resources(), "Unowned"};
		unowned.requestUpload(&renderer);
		renderer.flushMaterialVideoMemoryUpdates();
		EXPECT_TRUE(unowned.updatedFrames.empty());
	}
}
