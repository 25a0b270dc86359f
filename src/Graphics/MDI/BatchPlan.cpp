/*
 * Decides which entries of a render list can share an indirect draw and computes the data those
 * draws need. describeEntry reduces an entry to identities, an index range and a matrix;
 * planBatches groups these candidates into runs by position; writeDraws lays the plan out as
 * records and commands. makePushConstants and runSetBindings then serve each run while it is
 * recorded. Draw numbers tie it together: the same number selects a record, a command and the
 * run's byte offset.
 */
#include "BatchPlan.hpp"

#include <algorithm>

#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"

namespace Ovl::Graphics::MDI
{
	namespace
	{
		/* Whether a candidate continues the run of the previous accepted one. */
		bool
		continues (const Candidate & previous, const Candidate & next) noexcept
		{
			// Identities are compared by address, so two materials with equal content still split
			// a run.
			return previous.renderable == next.renderable && previous.geometry == next.geometry && previous.material == next.material && previous.layerIndex == next.layerIndex;
		}
	}

	Candidate
	describeEntry (const Scenes::RenderBatch & entry, uint32_t readStateIndex) noexcept
	{
		Candidate candidate;

		if ( entry.renderableInstance == nullptr )
		{
			// A new candidate starts as Unusable, so returning it untouched makes the planning
			// ignore the entry.
			return candidate;
		}

		const auto & instance = *entry.renderableInstance;
		const auto * renderable = instance.renderable();

		if ( renderable == nullptr )
		{
			return candidate;
		}

		const auto * geometry = renderable->geometry(0);
		// Tested before the check for a missing geometry or material, so a sprite without a
		// geometry is still handed to the caller and not ignored.
		const bool skippedKind = renderable->isFlagEnabled(Renderable::Abstract::IsSprite) || instance.isFlagEnabled(RenderableInstance::Abstract::UseInfinityView) ||
			(geometry != nullptr && geometry->isAdaptiveLOD()) || renderable->hasSkeletalData();

		if ( skippedKind )
		{
			candidate.kind = EntryKind::Skipped;

			return candidate;
		}

		const auto * material = renderable->material(entry.layerIndex);

		if ( geometry == nullptr || material == nullptr )
		{
			return candidate;
		}

		const auto range = geometry->subGeometryRange(entry.layerIndex);

		candidate.kind = EntryKind::Batchable;
		candidate.renderable = renderable;
		candidate.geometry = geometry;
		candidate.material = material;
		candidate.layerIndex = entry.layerIndex;
		candidate.indexRange = {range[0], range[1]};

		/* Sprites are skipped above, so the world matrix is the frame's model matrix. */
		candidate.modelMatrix = entry.worldCoordinates != nullptr ? entry.worldCoordinates->getModelMatrix() : Base::Math::Matrix< 4, float >::identity();
		instance.applyLocalTransformation(candidate.modelMatrix, readStateIndex);

		return candidate;
	}

	Plan
	planBatches (std::span< const Candidate > candidates, uint32_t capacity)
	{
		Plan plan;
		uint32_t draws = 0;
		const Candidate * previous = nullptr;

		// Skipped and unusable entries do not reset the previous candidate, so a run goes on
		// across them: A, A, sprite, A gives one run with positions 0, 1 and 3.
		for ( size_t index = 0; index < candidates.size(); ++index )
		{
			const auto & candidate = candidates[index];

			if ( candidate.kind == EntryKind::Skipped )
			{
				plan.skipped.push_back(index);

				continue;
			}

			if ( candidate.kind != EntryKind::Batchable )
			{
				continue;
			}

			// The count never goes down, so once the capacity is reached every later batchable
			// entry overflows, while skipped kinds are still collected.
			if ( draws >= capacity )
			{
				plan.overflow.push_back(index);

				continue;
			}

			if ( previous == nullptr || !continues(*previous, candidate) )
			{
				// Runs follow each other without gaps in the draw numbering; one opened after
				// three draws starts at byte 3 × 20 = 60.
				plan.runs.push_back(Run{static_cast< uint64_t >(draws) * sizeof(IndirectCommand), draws, 0, {}});
			}

			auto & run = plan.runs.back();
			run.entries.push_back(index);
			++run.drawCount;
			++draws;
			previous = &candidate;
		}

		// Runs of 3, 1 and 2 draws give 5 batched and 1 fallback. Overflow entries belong to no
		// run and are in neither total.
		for ( const auto & run : plan.runs )
		{
			(run.drawCount >= 2 ? plan.drawsBatched : plan.fallbackDraws) += run.drawCount;
		}

		return plan;
	}

	bool
	writeDraws (const Plan & plan, std::span< const Candidate > candidates, std::span< PerDrawRecord > records, std::span< IndirectCommand > commands) noexcept
	{
		// As runs are contiguous, the end of the last one is the total: runs of 3 and 2 draws end
		// at 3 + 2 = 5.
		const size_t draws = plan.runs.empty() ? 0 : plan.runs.back().firstDraw + plan.runs.back().drawCount;

		if ( records.size() < draws || commands.size() < draws )
		{
			return false;
		}

		for ( const auto & run : plan.runs )
		{
			for ( uint32_t offset = 0; offset < run.drawCount; ++offset )
			{
				const auto & candidate = candidates[run.entries[offset]];
				const auto draw = run.firstDraw + offset;

				auto & record = records[draw];
				std::copy_n(candidate.modelMatrix.data(), record.modelMatrix.size(), record.modelMatrix.begin());
				record.frameIndex = 0;

				// The range holds (first index, count) while the command starts with the count,
				// hence the swapped order.
				commands[draw] = IndirectCommand{candidate.indexRange[1], 1, candidate.indexRange[0], 0, 0};
			}
		}

		return true;
	}

	PushConstants
	makePushConstants (uint64_t perDrawBufferAddress, uint32_t firstDraw, const Base::Math::Matrix< 4, float > & viewProjection) noexcept
	{
		// Moving the address to the run's first record lets the shader count draws from 0 in each
		// run. With base 0x1FFFFFFF0 and first draw 1 the sum is 0x200000040, split into low 0x40
		// and high 2; adding in 64 bits keeps the carry.
		const uint64_t address = perDrawBufferAddress + static_cast< uint64_t >(firstDraw) * sizeof(PerDrawRecord);

		PushConstants constants;
		constants.perDrawAddressLow = static_cast< uint32_t >(address & 0xFFFFFFFFULL);
		constants.perDrawAddressHigh = static_cast< uint32_t >(address >> 32U);
		std::copy_n(viewProjection.data(), constants.viewProjectionMatrix.size(), constants.viewProjectionMatrix.begin());

		return constants;
	}

	std::vector< SetBinding >
	runSetBindings (const Tessaline::SetIndexes & setIndexes, bool hasMaterial, bool hasBindless)
	{
		std::vector< SetBinding > bindings;

		const auto bindIfListed = [&bindings, &setIndexes] (Tessaline::SetType type) {
			// An unset number must not reach the result, since dispatchRun() binds at whatever
			// number it finds here.
			if ( const auto set = setIndexes.set(type); set != Tessaline::SetIndexes::Unset )
			{
				bindings.push_back({type, set});
			}
		};

		bindIfListed(Tessaline::SetType::PerView);

		if ( hasMaterial )
		{
			bindIfListed(Tessaline::SetType::PerModelLayer);
		}

		if ( hasBindless )
		{
			bindIfListed(Tessaline::SetType::PerBindless);
		}

		return bindings;
	}
}
