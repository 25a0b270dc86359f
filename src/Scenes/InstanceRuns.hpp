#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Graphics/RenderableInstance/RecordingContexts.hpp"
#include "RenderBatch.hpp"

/*
 * Runs of a render list's items that one instanced draw per pass records: items of one renderable, layer, level and
 * switches, each placed by its own entry of the scene's instance transforms staged this frame. Rendering thread.
 */

namespace Ovl::Scenes::InstanceRuns
{
	using Graphics::RenderableInstance::TransformRange;

	/**
	 * @brief Whether an item may join a run: its instance draws one object from its own entry of the transforms staged
	 * in the frame of that serial (no model vertex buffer, path, skeleton, sprite or adaptive geometry).
	 */
	[[nodiscard]]
	bool isRunnable (const RenderBatch & item, uint64_t frameSerial) noexcept;

	/** @brief The instance's half of isRunnable(): one object, no model vertex buffer or path, its transforms staged in the frame of that serial. */
	[[nodiscard]]
	bool joinsRun (const RenderBatch & item, uint64_t frameSerial) noexcept;

	/** @brief The renderable's half of isRunnable(): neither sprite nor skinned, its geometry of that level not adaptive. */
	[[nodiscard]]
	bool drawsRuns (const Graphics::Renderable::Abstract * renderable, uint32_t lodLevel) noexcept;

	/**
	 * @brief Whether two runnable items draw with the same programs, sets, pushes and lights: the same renderable,
	 * layer, level, switches and animation time, both placed in the world or neither.
	 */
	[[nodiscard]]
	bool shareDraws (const RenderBatch & first, const RenderBatch & second) noexcept;

	/**
	 * @brief A strict order of runnable items that puts those sharing their draws (shareDraws()) side by side, for a
	 * list whose order does not matter (a depth-only pass).
	 */
	[[nodiscard]]
	bool runOrder (const RenderBatch & first, const RenderBatch & second) noexcept;

	/**
	 * @brief Sorts the transform entries of a run's instances and splits them into ranges of consecutive entries
	 * (ranges emptied first), so that each range is one instanced draw whatever order the items were listed in.
	 * @return false, ranges empty, when an entry repeats: an instance listed twice, which only its item-by-item draws
	 * give its passes right (its second ambient pass covers the lights of the first).
	 */
	[[nodiscard]]
	bool splitIntoRanges (std::vector< uint32_t > & entries, std::vector< TransformRange > & ranges);

	/** @brief The instanced draws of runs recorded so far by every scene of the process, in lit passes and in shadow maps. */
	struct DrawCounts
	{
		uint64_t lit{0};
		uint64_t shadow{0};
	};

	/** @brief A copy of the counts, for diagnostics. Any thread. */
	[[nodiscard]]
	DrawCounts drawCounts () noexcept;

	/** @brief Counts instanced draws of runs in a lit pass, or in a shadow map. Any thread. */
	void countDraws (size_t draws, bool shadow) noexcept;
}
