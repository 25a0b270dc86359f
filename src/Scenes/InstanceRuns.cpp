/*
 * Decides which items of a render list can share one instanced draw, and prepares their transform
 * entries for it. isRunnable() combines a test on the instance with one on the renderable;
 * shareDraws() and runOrder() compare the same key, so a list sorted by the one has the items that
 * match under the other side by side. splitIntoRanges() then turns a run's entries into draw
 * ranges. The only state kept here is a pair of process-wide draw counters.
 */
#include "InstanceRuns.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <tuple>

#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"

namespace Ovl::Scenes::InstanceRuns
{
	namespace
	{
		std::atomic< uint64_t > s_litDraws{0};
		std::atomic< uint64_t > s_shadowDraws{0};
	}

	bool
	joinsRun (const RenderBatch & item, uint64_t frameSerial) noexcept
	{
		if ( !item.renderableInstance )
		{
			return false;
		}

		const auto & instance = *item.renderableInstance;

		return !instance.useModelVertexBufferObject() && instance.instanceCount() == 1 && instance.transformsStamp() == frameSerial && instance.pathPoints() == nullptr;
	}

	bool
	drawsRuns (const Graphics::Renderable::Abstract * renderable, uint32_t lodLevel) noexcept
	{
		/* A skinned renderable binds its instance's own joints. */
		if ( renderable == nullptr || renderable->isFlagEnabled(Graphics::Renderable::Abstract::IsSprite) || renderable->hasSkeletalData() )
		{
			return false;
		}

		const auto * geometry = renderable->geometry(lodLevel);

		return geometry != nullptr && !geometry->isAdaptiveLOD();
	}

	bool
	isRunnable (const RenderBatch & item, uint64_t frameSerial) noexcept
	{
		// joinsRun() has to come first: it refuses an item without an instance, which the second
		// call dereferences.
		return joinsRun(item, frameSerial) && drawsRuns(item.renderableInstance->renderable(), item.lodLevel);
	}

	namespace
	{
		/** @brief What the items of one run have in common, in the order runs are sorted by. */
		[[nodiscard]]
		auto
		runFields (const RenderBatch & item) noexcept
		{
			const auto & instance = *item.renderableInstance;

			// The renderable's address serves only as an identity that can be ordered. Of the
			// world coordinates, only their presence counts, so items at different places can
			// still match.
			return std::tuple{reinterpret_cast< std::uintptr_t >(instance.renderable()), item.layerIndex, item.lodLevel, instance.flags(), instance.animationTime(), item.worldCoordinates == nullptr};
		}
	}

	bool
	shareDraws (const RenderBatch & first, const RenderBatch & second) noexcept
	{
		return runFields(first) == runFields(second);
	}

	bool
	runOrder (const RenderBatch & first, const RenderBatch & second) noexcept
	{
		return runFields(first) < runFields(second);
	}

	bool
	splitIntoRanges (std::vector< uint32_t > & entries, std::vector< TransformRange > & ranges)
	{
		ranges.clear();
		std::ranges::sort(entries);

		for ( const auto entry : entries )
		{
			// Sorted entries 3, 4, 7, 8 give the ranges {3, 2} and {7, 2}: 4 equals 3 + 1 and
			// extends the first, while 7 is past its end of 5 and opens another.
			if ( !ranges.empty() && ranges.back().first + ranges.back().count == entry )
			{
				++ranges.back().count;

				continue;
			}

			// In sorted order, an entry below the end of the last range can only be a repeat:
			// after 3 and 4 the end is 5, and a second 4 falls below it.
			if ( !ranges.empty() && ranges.back().first + ranges.back().count > entry )
			{
				ranges.clear();

				return false;
			}

			ranges.push_back({entry, 1});
		}

		return true;
	}

	DrawCounts
	drawCounts () noexcept
	{
		// The two loads are separate, so draws counted between them may show in one number and not
		// in the other.
		return {s_litDraws.load(std::memory_order_relaxed), s_shadowDraws.load(std::memory_order_relaxed)};
	}

	void
	countDraws (size_t draws, bool shadow) noexcept
	{
		(shadow ? s_shadowDraws : s_litDraws).fetch_add(draws, std::memory_order_relaxed);
	}
}
