#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Base/Math/CartesianFrame.hpp"

namespace Ovl::Graphics::RenderableInstance
{
	class Abstract;
}

namespace Ovl::Scenes
{
	/** @brief One draw item of a scene's render lists: which instance, where, which layer and which level of detail. */
	struct RenderBatch
	{
		class List;

		/**
		 * @brief Adds an opaque item under its state key (RenderListRules::stateKey): grouped by render state, material
		 * and geometry, nearer first within a group. An instance without renderable gets the distance field alone.
		 */
		static void createStateSorted (List & list, float distance, const std::shared_ptr< Graphics::RenderableInstance::Abstract > & renderableInstance, const Base::Math::CartesianFrame< float > * worldCoordinates, uint32_t layerIndex, uint32_t lodLevel) noexcept;

		/**
		 * @brief What the last state key was made of but its distance: the next item of the same renderable, layer,
		 * level and render state takes it again rather than asking its geometry, material and layout. Kept by the
		 * filler of one list for one fill, then emptied (a material may change between fills).
		 */
		struct StateKeyMemo
		{
			const void * renderable{nullptr};
			uint32_t layerIndex{0};
			uint32_t lodLevel{0};
			uint16_t stateWord{0};
			uint64_t keyWithoutDistance{0};
		};

		/** @brief createStateSorted() through a memo of the last key (StateKeyMemo), with the same keys; the item takes the reference given. */
		static void createStateSorted (List & list, float distance, std::shared_ptr< Graphics::RenderableInstance::Abstract > renderableInstance, const Base::Math::CartesianFrame< float > * worldCoordinates, uint32_t layerIndex, uint32_t lodLevel, StateKeyMemo & memo) noexcept;

		/** @brief Kept alive until the lists are cleared. */
		std::shared_ptr< Graphics::RenderableInstance::Abstract > renderableInstance;
		/** @brief The entity's world coordinates of the read slot; null for identity placement. */
		const Base::Math::CartesianFrame< float > * worldCoordinates{nullptr};
		/** @brief The renderable's layer (also its sub-geometry). */
		uint32_t layerIndex{0};
		uint32_t lodLevel{0};
	};

	/**
	 * @brief Draw items under 64-bit keys, read in ascending key order; equal keys keep their insertion order. The items
	 * stand in one flat array kept from fill to fill, so a list refilled every frame allocates only when it grows.
	 * Filled and read on one thread (the rendering thread): the first read after an insertion out of key order sorts
	 * it, and a read's items stay where they are until the next insertion or clear.
	 */
	class RenderBatch::List final
	{
		public:

			/** @brief One item under its key. */
			using value_type = std::pair< uint64_t, RenderBatch >;
			using const_iterator = std::vector< value_type >::const_iterator;
			using iterator = const_iterator;
			using size_type = size_t;

			/** @brief Adds an item under a key, after the items of equal key already in. */
			void
			emplace (uint64_t key, RenderBatch item)
			{
				m_sorted = m_sorted && (m_items.empty() || m_items.back().first <= key);
				m_items.emplace_back(key, std::move(item));
			}

			/** @brief Drops every item (and the references to their instances); keeps the storage. */
			void
			clear () noexcept
			{
				m_items.clear();
				m_sorted = true;
			}

			/** @brief Puts the items in key order now rather than at the first read. */
			void sort () const;

			[[nodiscard]]
			size_t size () const noexcept { return m_items.size(); }

			[[nodiscard]]
			bool empty () const noexcept { return m_items.empty(); }

			[[nodiscard]]
			const_iterator
			begin () const
			{
				this->sort();

				return m_items.cbegin();
			}

			[[nodiscard]]
			const_iterator
			end () const
			{
				this->sort();

				return m_items.cend();
			}

		private:

			/** @brief A key and the insertion rank of its item: sorted as a pair, equal keys keep their rank. */
			struct Rank
			{
				uint64_t key;
				size_t index;
			};

			mutable std::vector< value_type > m_items;
			/** @brief The sort's scratch, kept from sort to sort. */
			mutable std::vector< Rank > m_ranks;
			mutable std::vector< value_type > m_reordered;
			mutable bool m_sorted{true};
	};
}
