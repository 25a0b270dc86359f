/*
 * Checks how a list of render entries becomes multi-draw work, from the CPU side alone and without
 * a device. describeEntry() turns a scene entry into a Candidate, planBatches() groups
 * neighbouring candidates into runs, writeDraws() fills the record and command buffers from that
 * plan, and makePushConstants() and runSetBindings() give what a run needs when it is drawn. Each
 * stage is tested separately, mostly with hand-made candidates; only the description test goes
 * through fake scene objects. Candidate indices and draw numbers differ as soon as an entry is
 * skipped, and several expectations depend on that.
 */
#include <array>
#include <memory>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/MDI/BatchPlan.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Support/GraphicsDoubles.hpp"

namespace Ovl::Graphics::MDI
{
	namespace
	{
		/* Stand-ins for the identities a candidate compares: only their addresses matter. */
		const int RenderableA{0};
		const int RenderableB{0};
		const int GeometryA{0};
		const int MaterialA{0};
		const int MaterialB{0};

		// Gives the same geometry to each candidate, so the plans below split on the renderable,
		// the material or the layer, not on the geometry.
		Candidate
		batchable (const void * renderable, const void * material, uint32_t layer = 0, std::array< uint32_t, 2 > range = {0, 36})
		{
			Candidate candidate;
			candidate.kind = EntryKind::Batchable;
			candidate.renderable = renderable;
			candidate.geometry = &GeometryA;
			candidate.material = material;
			candidate.layerIndex = layer;
			candidate.indexRange = range;

			return candidate;
		}

		// Leaves the identities and the range at their defaults, since a candidate of a kind that
		// is not drawn joins no run.
		Candidate
		ofKind (EntryKind kind)
		{
			Candidate candidate;
			candidate.kind = kind;

			return candidate;
		}

		/* The draws of a plan by run: {first draw, draw count}. */
		std::vector< std::array< uint32_t, 2 > >
		runShapes (const Plan & plan)
		{
			std::vector< std::array< uint32_t, 2 > > shapes;

			for ( const auto & run : plan.runs )
			{
				shapes.push_back({run.firstDraw, run.drawCount});
			}

			return shapes;
		}
	}

	TEST(MDIBatchPlan, ConsecutiveCompatibleEntriesShareARun)
	{
		struct Case
		{
			const char * name;
			std::vector< Candidate > candidates;
			std::vector< std::array< uint32_t, 2 > > runs;
			// Draws in runs of two or more count as batched, and a run of one draw counts as a
			// fallback. For runs {0, 1} and {1, 2} this gives 2 batched and 1 fallback.
			uint32_t batched;
			uint32_t fallback;
			// Counts the Skipped kind alone. Unusable candidates are dropped without being listed,
			// so two Skipped and one Unusable give 2.
			size_t skipped;
		};

		// Grouping looks at neighbours only and keeps the submission order: materials A, B, A give
		// three runs although the first and the last match. Candidates that are not drawn take no
		// draw number, so a run can span them: candidates 0 and 3 become draws 0 and 1 of the run
		// {0, 2}.
		const std::vector< Case > cases{
			{"two compatible", {batchable(&RenderableA, &MaterialA), batchable(&RenderableA, &MaterialA)}, {{0, 2}}, 2, 0, 0},
			{"separated by another material", {batchable(&RenderableA, &MaterialA), batchable(&RenderableA, &MaterialB), batchable(&RenderableA, &MaterialA)},
				{{0, 1}, {1, 1}, {2, 1}}, 0, 3, 0},
			{"another renderable", {batchable(&RenderableA, &MaterialA), batchable(&RenderableB, &MaterialA), batchable(&RenderableB, &MaterialA)}, {{0, 1}, {1, 2}}, 2, 1, 0},
			{"another layer", {batchable(&RenderableA, &MaterialA, 0), batchable(&RenderableA, &MaterialA, 1)}, {{0, 1}, {1, 1}}, 0, 2, 0},
			{"skipped kinds keep a run going", {batchable(&RenderableA, &MaterialA), ofKind(EntryKind::Skipped), ofKind(EntryKind::Unusable), batchable(&RenderableA, &MaterialA)},
				{{0, 2}}, 2, 0, 1},
			{"only skipped kinds", {ofKind(EntryKind::Skipped), ofKind(EntryKind::Skipped), ofKind(EntryKind::Unusable)}, {}, 0, 0, 2},
			{"nothing", {}, {}, 0, 0, 0},
		};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.name);

			const auto plan = planBatches(entry.candidates);

			EXPECT_EQ(runShapes(plan), entry.runs);
			EXPECT_EQ(plan.drawsBatched, entry.batched);
			EXPECT_EQ(plan.fallbackDraws, entry.fallback);
			EXPECT_EQ(plan.skipped.size(), entry.skipped);
			EXPECT_TRUE(plan.overflow.empty());

			for ( const auto & run : plan.runs )
			{
				// An indexed indirect command is five 32-bit values, so 20 bytes. A run that
				// starts at draw 2 has its commands at byte 40.
				EXPECT_EQ(run.indirectOffset, run.firstDraw * 20ULL);
				EXPECT_EQ(run.entries.size(), run.drawCount);
			}
		}
	}

	TEST(MDIBatchPlan, EntriesPastTheCapacityAreDrawnIndividually)
	{
		std::vector< Candidate > candidates(5000, batchable(&RenderableA, &MaterialA));
		// One skipped entry near the start shifts the later ones: from here on, draw n is
		// candidate n + 1.
		candidates[10] = ofKind(EntryKind::Skipped);

		const auto plan = planBatches(candidates);

		ASSERT_EQ(plan.runs.size(), 1U);
		EXPECT_EQ(plan.runs[0].drawCount, MaxDrawsPerFrame);
		EXPECT_EQ(plan.drawsBatched, MaxDrawsPerFrame);
		EXPECT_EQ(plan.skipped.size(), 1U);
		// 5000 candidates less the skipped one leave 4999 to draw. With 4096 in the run, 903
		// overflow.
		ASSERT_EQ(plan.overflow.size(), 5000U - 1U - MaxDrawsPerFrame);
		// The run takes candidates 0 to 4096 without number 10, which makes 4096 draws, so the
		// overflow begins at candidate 4097. The plan lists candidate indices here, not draw
		// numbers.
		EXPECT_EQ(plan.overflow.front(), MaxDrawsPerFrame + 1U) << "the first entry past the 4096th draw";
		EXPECT_EQ(plan.overflow.back(), 4999U);

		/* Every entry is drawn once: by the run, individually, or by the caller. */
		std::vector< int > drawn(candidates.size(), 0);

		for ( const auto index : plan.runs[0].entries )
		{
			++drawn[index];
		}

		for ( const auto index : plan.overflow )
		{
			++drawn[index];
		}

		for ( const auto index : plan.skipped )
		{
			++drawn[index];
		}

		// An entry that was lost would count 0 and one listed twice would count 2. Either would
		// bring the number of ones below 5000.
		EXPECT_EQ(std::count(drawn.begin(), drawn.end(), 1), 5000);

		/* A smaller capacity overflows the same way. */
		const auto small = planBatches(std::vector< Candidate >(5, batchable(&RenderableA, &MaterialA)), 3);
		EXPECT_EQ(runShapes(small), (std::vector< std::array< uint32_t, 2 > >{{0, 3}}));
		EXPECT_EQ(small.overflow, (std::vector< size_t >{3, 4}));
	}

	TEST(MDIBatchPlan, RecordsAndCommandsSitAtTheirRunsDraws)
	{
		std::vector< Candidate > candidates{
			batchable(&RenderableA, &MaterialA, 0, {0, 36}),
			batchable(&RenderableA, &MaterialA, 0, {0, 36}),
			batchable(&RenderableA, &MaterialB, 1, {36, 12}),
			batchable(&RenderableA, &MaterialB, 1, {36, 12}),
			batchable(&RenderableA, &MaterialB, 1, {36, 12}),
		};

		for ( size_t index = 0; index < candidates.size(); ++index )
		{
			// Stamps the candidate index into the X translation, so that a record tells which
			// candidate it was copied from. No candidate is skipped here, so index and draw number
			// are equal.
			candidates[index].modelMatrix[12] = static_cast< float >(index);
		}

		const auto plan = planBatches(candidates);
		// Must stop the test on failure, because the loop below reads plan.runs[1].
		ASSERT_EQ(runShapes(plan), (std::vector< std::array< uint32_t, 2 > >{{0, 2}, {2, 3}}));

		// Longer than the 5 draws of the plan, so that a write past the last draw would show in
		// the spare elements.
		std::vector< PerDrawRecord > records(8);
		std::vector< IndirectCommand > commands(8);
		ASSERT_TRUE(writeDraws(plan, candidates, records, commands));

		/* The second run's draws read the records from its first draw to its first draw + count − 1. */
		for ( uint32_t draw = plan.runs[1].firstDraw; draw < plan.runs[1].firstDraw + plan.runs[1].drawCount; ++draw )
		{
			SCOPED_TRACE(draw);
			EXPECT_EQ(records[draw].modelMatrix[12], static_cast< float >(draw));
			EXPECT_EQ(records[draw].frameIndex, 0U);
			EXPECT_EQ(commands[draw].indexCount, 12U);
			EXPECT_EQ(commands[draw].firstIndex, 36U);
			EXPECT_EQ(commands[draw].instanceCount, 1U);
			EXPECT_EQ(commands[draw].vertexOffset, 0);
			// The instance index does not select the record: a run reaches its records through the
			// address built by makePushConstants(), which points at its first one.
			EXPECT_EQ(commands[draw].firstInstance, 0U);
		}

		EXPECT_EQ(commands[0].indexCount, 36U);
		EXPECT_EQ(commands[5].indexCount, 0U) << "nothing past the plan's draws";

		/* Buffers too short for the plan are left untouched. */
		std::vector< PerDrawRecord > shortRecords(4);
		// Four elements for five draws. The size is checked before anything is written, so even
		// the first command, which would fit, keeps its zero count.
		std::vector< IndirectCommand > shortCommands(4);
		EXPECT_FALSE(writeDraws(plan, candidates, shortRecords, shortCommands));
		EXPECT_EQ(shortCommands[0].indexCount, 0U);
	}

	TEST(MDIBatchPlan, EntriesAreDescribedFromTheirInstance)
	{
		Tests::FakeGeometry geometry;
		geometry.ranges = {{0, 36}, {36, 6}};
		Tests::FakeMaterial material{false, BlendingMode::None, false};

		Tests::FakeRenderable renderable;
		renderable.levelZero = &geometry;
		// Two layers with the same material, so layers 0 and 1 are valid and layer 2 has none.
		renderable.materials = {&material, &material};

		const auto instance = std::make_shared< Tests::FakeRenderableInstance >();
		instance->placed = &renderable;

		// The null pointer stands for missing world coordinates, and the 1 is the layer, which
		// selects the second geometry range {36, 6}.
		Scenes::RenderBatch entry{instance, nullptr, 1, 0};

		/* Without world coordinates: the identity. */
		auto candidate = describeEntry(entry);
		ASSERT_EQ(candidate.kind, EntryKind::Batchable);
		EXPECT_EQ(candidate.renderable, &renderable);
		EXPECT_EQ(candidate.geometry, &geometry);
		EXPECT_EQ(candidate.material, &material);
		EXPECT_EQ((candidate.indexRange), (std::array< uint32_t, 2 >{36, 6}));
		EXPECT_EQ(candidate.modelMatrix, (Base::Math::Matrix< 4, float >::identity()));

		/* The world placement, then the mesh scale. */
		const Base::Math::CartesianFrame< float > frame{{5.0F, -2.0F, 1.0F}};
		entry.worldCoordinates = &frame;
		renderable.setMeshScale(2.0F);
		candidate = describeEntry(entry);
		EXPECT_EQ(candidate.modelMatrix[0], 2.0F);
		EXPECT_EQ(candidate.modelMatrix[5], 2.0F);
		EXPECT_EQ(candidate.modelMatrix[10], 2.0F);
		// The mesh scale is applied on the right of the placement, so it reaches the diagonal but
		// leaves the translation at 5 instead of making it 10.
		EXPECT_EQ(candidate.modelMatrix[12], 5.0F);
		EXPECT_EQ(candidate.modelMatrix[13], -2.0F);
		EXPECT_EQ(candidate.modelMatrix[14], 1.0F);

		/* The local transformation of the read state comes between the placement and the mesh scale. */
		instance->enableFlag(RenderableInstance::Abstract::ApplyLocalTransformation);
		const auto local = Base::Math::Matrix< 4, float >::translation({0.0F, 0.0F, 3.0F});
		// Only read state 2 receives the matrix, which lets the check on read state 0 show that
		// the states are kept apart.
		instance->setLocalMatrix(2, local);
		candidate = describeEntry(entry, 2);
		EXPECT_EQ(candidate.modelMatrix, (frame.getModelMatrix() * local * Base::Math::Matrix< 4, float >::scaling({2.0F, 2.0F, 2.0F})));
		// 1 from the placement plus 3 from the local translation. With the mesh scale applied
		// before the local matrix, the 3 would be doubled and the result would be 7.
		EXPECT_EQ(candidate.modelMatrix[14], 4.0F);
		EXPECT_EQ(describeEntry(entry, 0).modelMatrix[14], 1.0F) << "read state 0 has no local transformation";
		instance->disableFlag(RenderableInstance::Abstract::ApplyLocalTransformation);

		/* The kinds the multi-draw program does not draw. */
		renderable.enableFlag(Renderable::Abstract::IsSprite);
		EXPECT_EQ(describeEntry(entry).kind, EntryKind::Skipped) << "sprite";
		// Each property is reset before the next is set, so that a Skipped result has a single
		// cause.
		renderable.disableFlag(Renderable::Abstract::IsSprite);

		instance->enableFlag(RenderableInstance::Abstract::UseInfinityView);
		EXPECT_EQ(describeEntry(entry).kind, EntryKind::Skipped) << "at infinity";
		instance->disableFlag(RenderableInstance::Abstract::UseInfinityView);

		renderable.skeletal = true;
		EXPECT_EQ(describeEntry(entry).kind, EntryKind::Skipped) << "skinned";
		renderable.skeletal = false;

		/* Nothing to draw. */
		entry.layerIndex = 2;
		EXPECT_EQ(describeEntry(entry).kind, EntryKind::Unusable) << "no material for the layer";
		instance->placed = nullptr;
		EXPECT_EQ(describeEntry(entry).kind, EntryKind::Unusable) << "no renderable";
		EXPECT_EQ(describeEntry(Scenes::RenderBatch{}).kind, EntryKind::Unusable) << "no instance";
	}

	TEST(MDIBatchPlan, PushConstantsAddressTheRunsFirstRecord)
	{
		auto viewProjection = Base::Math::Matrix< 4, float >::identity();
		// A value off the identity pattern shows that the matrix given is the one copied.
		viewProjection[14] = -3.0F;

		/* A base just under a 4 GiB boundary: the run's address carries into the high half. */
		const uint64_t base = 0x1'0000'0000ULL - 80;
		const auto constants = makePushConstants(base, 3, viewProjection);
		// Records are 80 bytes apart, so draw 3 lies 240 bytes after the base: 2^32 - 80 + 240 =
		// 2^32 + 160. The low half is then 160 and the high half 1; adding to the low half alone
		// would lose the carry.
		const uint64_t expected = base + 3 * 80;

		EXPECT_EQ(constants.perDrawAddressLow, static_cast< uint32_t >(expected));
		EXPECT_EQ(constants.perDrawAddressHigh, 1U);
		EXPECT_EQ(constants.gap, (std::array< uint32_t, 2 >{0, 0}));
		EXPECT_EQ(constants.viewProjectionMatrix[14], -3.0F);
		EXPECT_EQ(constants.viewProjectionMatrix[0], 1.0F);
		EXPECT_EQ(constants.frameIndex, 0U);
	}

	TEST(MDIBatchPlan, SetsAreBoundAtTheProgramsOwnNumbers)
	{
		using Tessaline::SetType;

		// The order of the list matters: each enableSet() call hands out the next set number,
		// starting at 0.
		const auto indexes = [] (std::initializer_list< SetType > types) {
			Tessaline::SetIndexes result;

			for ( const auto type : types )
			{
				result.enableSet(type);
			}

			return result;
		};

		struct Case
		{
			const char * name;
			Tessaline::SetIndexes sets;
			bool material;
			bool bindless;
			std::vector< SetBinding > bindings;
		};

		// A set is bound when the program declares it and its resource is there.
		// PerSceneTransforms takes number 1 in the second case but is not bound by this function,
		// so the material stays at 2 and the bindless table at 3. A bindless table without a
		// declared set gives no binding. The result lists the view first even where its number is
		// 1, as in the last case.
		const std::vector< Case > cases{
			{"view and material", indexes({SetType::PerView, SetType::PerModelLayer}), true, false, {{SetType::PerView, 0}, {SetType::PerModelLayer, 1}}},
			{"transforms before the material", indexes({SetType::PerView, SetType::PerSceneTransforms, SetType::PerModelLayer, SetType::PerBindless}), true, true,
				{{SetType::PerView, 0}, {SetType::PerModelLayer, 2}, {SetType::PerBindless, 3}}},
			{"no material", indexes({SetType::PerView, SetType::PerBindless}), false, true, {{SetType::PerView, 0}, {SetType::PerBindless, 1}}},
			{"a bindless table the program does not read", indexes({SetType::PerView, SetType::PerModelLayer}), true, true, {{SetType::PerView, 0}, {SetType::PerModelLayer, 1}}},
			{"view listed later", indexes({SetType::PerModelLayer, SetType::PerView}), true, false, {{SetType::PerView, 1}, {SetType::PerModelLayer, 0}}},
		};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.name);
			EXPECT_EQ(runSetBindings(entry.sets, entry.material, entry.bindless), entry.bindings);
		}
	}
}
