#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Graphics/EffectSlot.hpp"

namespace Ovl::Graphics
{
	/**
	 * @brief What the console reads of a post-process stack, copied whole: the occupants of every slot with their states
	 * and the occupant that ran in the last frame, as the thread that owns the lists published them, and the choices
	 * recorded for the next frame (selections, concept gates, lane, bypass) as they stood when the copy was taken.
	 * @note A plain value. The rendering thread rebuilds the slot lists during its frames; the console reads this copy
	 * instead, so that it never walks a list another thread is changing.
	 */
	struct PostProcessChainSnapshot
	{
		/** @brief No selection, no running occupant. */
		static constexpr int8_t NoIndex{-1};

		/** @brief One occupant of a slot, in list order. */
		struct Occupant
		{
			std::string label;
			/** @brief The occupant serves the ray-traced lane. */
			bool rayTracing{false};
			bool enabled{false};
			bool created{false};
			/** @brief Its last creation or resize failed. */
			bool failed{false};
		};

		/** @brief The occupants of each slot, in list order. */
		std::array< std::vector< Occupant >, EffectSlotCount > occupants{};
		/** @brief The index of the occupant selected in each slot, NoIndex for none. */
		std::array< int8_t, EffectSlotCount > selections{};
		/** @brief The index of the occupant that ran in the last frame in each slot, NoIndex for none. */
		std::array< int8_t, EffectSlotCount > running{};
		/** @brief The concept gate of each slot. */
		std::array< bool, EffectSlotCount > conceptGates{};
		/** @brief The lighting lane selected; empty when unset. */
		std::optional< LightingLane > lightingLane;
		bool sceneEffectsBypassed{false};

		/** @brief The occupant at that index of the slot; null when the index is out of range. */
		[[nodiscard]]
		const Occupant *
		occupantAt (EffectSlot slot, int8_t index) const noexcept
		{
			const auto value = static_cast< uint32_t >(slot);

			if ( value >= EffectSlotCount || index < 0 || static_cast< size_t >(index) >= occupants[value].size() )
			{
				return nullptr;
			}

			return &occupants[value][static_cast< size_t >(index)];
		}

		/** @brief The selected occupant of the slot; null when none. */
		[[nodiscard]]
		const Occupant *
		selected (EffectSlot slot) const noexcept
		{
			return static_cast< uint32_t >(slot) < EffectSlotCount ? this->occupantAt(slot, selections[static_cast< uint32_t >(slot)]) : nullptr;
		}

		/** @brief The occupant that ran in the last frame; null when none. */
		[[nodiscard]]
		const Occupant *
		effective (EffectSlot slot) const noexcept
		{
			return static_cast< uint32_t >(slot) < EffectSlotCount ? this->occupantAt(slot, running[static_cast< uint32_t >(slot)]) : nullptr;
		}
	};
}
