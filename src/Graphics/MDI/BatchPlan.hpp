#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Base/Math/Matrix.hpp"
#include "Scenes/RenderBatch.hpp"
#include "Tessaline/SetIndexes.hpp"

/*
 * The CPU side of multi-draw-indirect batching, as plain values: which entries of an opaque list share one indexed
 * indirect draw, which are left to individual draws, and what the per-draw records, indirect commands, push constants
 * and descriptor-set bindings of a run hold. The batch builder writes these into its frame slot's buffers and records
 * them; nothing here touches the GPU. Every function is pure and callable from any thread.
 */
namespace Ovl::Graphics::MDI
{
	/** @brief The draws one frame slot holds: the per-draw buffer and the indirect buffer are sized for this many. */
	constexpr uint32_t MaxDrawsPerFrame{4096};

	/** @brief One per-draw record as the multi-draw vertex stage reads it (std430, record i at 80 × i). */
	struct PerDrawRecord
	{
		std::array< float, 16 > modelMatrix{};
		uint32_t frameIndex{0};
		std::array< uint32_t, 3 > padding{};
	};

	static_assert(sizeof(PerDrawRecord) == 80);

	/** @brief Vulkan's indexed indirect draw command (VkDrawIndexedIndirectCommand). */
	struct IndirectCommand
	{
		uint32_t indexCount{0};
		uint32_t instanceCount{0};
		uint32_t firstIndex{0};
		int32_t vertexOffset{0};
		uint32_t firstInstance{0};
	};

	static_assert(sizeof(IndirectCommand) == 20);

	/** @brief The push constants of a multi-draw program (block "pcMatrices", vertex stage, offset 0). */
	struct PushConstants
	{
		uint32_t perDrawAddressLow{0};
		uint32_t perDrawAddressHigh{0};
		/** @brief The alignment gap before the matrix, written 0. */
		std::array< uint32_t, 2 > gap{};
		std::array< float, 16 > viewProjectionMatrix{};
		uint32_t frameIndex{0};
	};

	static_assert(sizeof(PushConstants) == 84);
	static_assert(offsetof(PushConstants, viewProjectionMatrix) == 16);
	static_assert(offsetof(PushConstants, frameIndex) == 80);

	/** @brief Why an entry is or is not drawn by an indirect draw. */
	enum class EntryKind : uint8_t
	{
		/** @brief May share an indirect draw. */
		Batchable,
		/**
		 * @brief A kind the multi-draw program does not draw: a sprite (billboard matrices), an instance drawn at
		 * infinity, a geometry of adaptive level of detail, or a skinned instance (its skinning set is per model). The
		 * caller draws it itself.
		 */
		Skipped,
		/** @brief No renderable, geometry or material: nothing to draw. */
		Unusable
	};

	/** @brief What the planning knows of one entry of the list, in list order. */
	struct Candidate
	{
		EntryKind kind{EntryKind::Unusable};
		/* The identities that must agree along a run. */
		const void * renderable{nullptr};
		const void * geometry{nullptr};
		const void * material{nullptr};
		uint32_t layerIndex{0};
		/** @brief (first index, index count) of the layer's sub-geometry. */
		std::array< uint32_t, 2 > indexRange{0, 0};
		/** @brief The draw's model matrix: world placement, then the instance's local transformation and mesh scale. */
		Base::Math::Matrix< 4, float > modelMatrix{};
	};

	/**
	 * @brief The candidate of a render-list entry: its kind, identities, sub-geometry range (geometry at level of detail
	 * 0) and model matrix (the world coordinates, or identity without them, then the instance's local transformation of
	 * the read state and the renderable's mesh scale, as an individual draw applies them).
	 */
	[[nodiscard]]
	Candidate describeEntry (const Scenes::RenderBatch & entry, uint32_t readStateIndex = 0) noexcept;

	/** @brief One run: consecutive compatible entries sharing one indirect draw (or drawn individually when alone). */
	struct Run
	{
		/** @brief Byte offset of the run's first command in the indirect buffer (first draw × 20). */
		uint64_t indirectOffset{0};
		uint32_t firstDraw{0};
		uint32_t drawCount{0};
		/** @brief The run's entries, as positions in the candidate list. */
		std::vector< size_t > entries;
	};

	/** @brief The decision of one build. */
	struct Plan
	{
		std::vector< Run > runs;
		/** @brief Batchable entries past the frame's capacity: drawn one by one, never dropped. */
		std::vector< size_t > overflow;
		/** @brief Entries of a skipped kind, left to the caller. */
		std::vector< size_t > skipped;
		/** @brief Draws in runs of two or more. */
		uint32_t drawsBatched{0};
		/** @brief Draws in runs of one. */
		uint32_t fallbackDraws{0};
	};

	/**
	 * @brief Groups consecutive batchable candidates of one renderable, geometry, material and layer into runs, up to
	 * the capacity of draws; the batchable ones past it go to the overflow, the skipped kinds to the skipped list.
	 */
	[[nodiscard]]
	Plan planBatches (std::span< const Candidate > candidates, uint32_t capacity = MaxDrawsPerFrame);

	/**
	 * @brief Writes the per-draw record and indirect command of every draw of the plan, at the draw's index.
	 * @return false, writing nothing, when a span is shorter than the plan's draws.
	 */
	bool writeDraws (const Plan & plan, std::span< const Candidate > candidates, std::span< PerDrawRecord > records, std::span< IndirectCommand > commands) noexcept;

	/** @brief The push constants of a run: the address of its first per-draw record (base + first draw × 80) and the view-projection. */
	[[nodiscard]]
	PushConstants makePushConstants (uint64_t perDrawBufferAddress, uint32_t firstDraw, const Base::Math::Matrix< 4, float > & viewProjection) noexcept;

	/** @brief One descriptor set to bind for a run: its kind and the set number the program gives it. */
	struct SetBinding
	{
		Tessaline::SetType type;
		uint32_t set;

		[[nodiscard]]
		bool operator== (const SetBinding & other) const noexcept = default;
	};

	/**
	 * @brief The sets a run binds, at the numbers of the program's own set indexes: the view, the material's when the
	 * layer has one, the bindless table's when there is one. A kind the program does not list is not bound.
	 */
	[[nodiscard]]
	std::vector< SetBinding > runSetBindings (const Tessaline::SetIndexes & setIndexes, bool hasMaterial, bool hasBindless);
}
