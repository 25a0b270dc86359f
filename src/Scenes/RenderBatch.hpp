#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "Base/Math/CartesianFrame.hpp"

namespace Ovl::Graphics::Renderable
{
	class Abstract;
}

namespace Ovl::Graphics::RenderableInstance
{
	class Abstract;
}

namespace Ovl::Scenes
{
	class RenderBatchList;

	/** @brief One draw item of a scene's render lists: which instance, where, which layer and which level of detail. */
	struct RenderBatch
	{
		/** @brief The lists of items (declared outside, so that a header names a list without this one). */
		using List = RenderBatchList;

		/**
		 * @brief The instance of an item, which the item does not own: whoever fills a list keeps each instance alive
		 * until the list is cleared (the scene: Scene::retireRenderableInstances()). Made from a plain pointer or a
		 * shared one (whose instance must outlive the item).
		 */
		class InstancePointer final
		{
			public:

				using Instance = Graphics::RenderableInstance::Abstract;

				constexpr InstancePointer () noexcept = default;
				constexpr InstancePointer (std::nullptr_t) noexcept {}
				constexpr InstancePointer (Instance * instance) noexcept : m_instance{instance} {}
				template< typename instance_t >
				requires std::is_convertible_v< instance_t *, Instance * >
				InstancePointer (const std::shared_ptr< instance_t > & instance) noexcept : m_instance{instance.get()} {}

				[[nodiscard]] constexpr Instance * get () const noexcept { return m_instance; }
				[[nodiscard]] constexpr Instance * operator-> () const noexcept { return m_instance; }
				[[nodiscard]] constexpr Instance & operator* () const noexcept { return *m_instance; }
				[[nodiscard]] constexpr explicit operator bool () const noexcept { return m_instance != nullptr; }
				[[nodiscard]] friend constexpr bool operator== (const InstancePointer & left, const InstancePointer & right) noexcept = default;
				[[nodiscard]] friend constexpr bool operator== (const InstancePointer & pointer, std::nullptr_t) noexcept { return pointer.m_instance == nullptr; }

			private:

				Instance * m_instance{nullptr};
		};

		/**
		 * @brief Adds an opaque item under its state key (RenderListRules::stateKey): grouped by render state, material
		 * and geometry, nearer first within a group. An instance without renderable gets the distance field alone.
		 */
		static void createStateSorted (List & list, float distance, InstancePointer renderableInstance, const Base::Math::CartesianFrame< float > * worldCoordinates, uint32_t layerIndex, uint32_t lodLevel) noexcept;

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

			/** @brief Whether the memo holds the key of that renderable, layer, level and state word. */
			[[nodiscard]]
			bool
			holds (const void * keyRenderable, uint32_t keyLayerIndex, uint32_t keyLodLevel, uint16_t keyStateWord) const noexcept
			{
				return renderable == keyRenderable && layerIndex == keyLayerIndex && lodLevel == keyLodLevel && stateWord == keyStateWord;
			}
		};

		/** @brief createStateSorted() through a memo of the last key (StateKeyMemo), with the same keys. */
		static void createStateSorted (List & list, float distance, InstancePointer renderableInstance, const Base::Math::CartesianFrame< float > * worldCoordinates, uint32_t layerIndex, uint32_t lodLevel, StateKeyMemo & memo) noexcept;

		/**
		 * @brief createStateSorted() through a memo of an instance whose renderable, state word
		 * (RenderListRules::stateWord()) and distance field (RenderListRules::stateKeyWithoutRenderable()) its caller
		 * has at hand, with the same keys. Taken inline: a population puts each of its opaque items in through it.
		 */
		static void createStateSorted (List & list, uint64_t distanceField, InstancePointer renderableInstance, const Base::Math::CartesianFrame< float > * worldCoordinates, uint32_t layerIndex, uint32_t lodLevel, const Graphics::Renderable::Abstract & renderable, uint16_t stateWord, StateKeyMemo & memo) noexcept;

		/** @brief The memo of a state key but its distance, asked of the renderable's geometry and of its layer's material and layout. */
		[[nodiscard]]
		static StateKeyMemo stateKeyMemo (const Graphics::Renderable::Abstract & renderable, uint32_t layerIndex, uint32_t lodLevel, uint16_t stateWord) noexcept;

		/** @brief Kept alive by the list's filler until the list is cleared. */
		InstancePointer renderableInstance;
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
	 * the list's read order (its items never move: a read reaches them through that order), and an item stays where it
	 * is until the next insertion or clear.
	 */
	class RenderBatchList final
	{
		private:

			/** @brief A key and the insertion rank of its item: sorted as a pair, equal keys keep their rank. */
			struct Rank
			{
				uint64_t key;
				size_t index;
			};

		public:

			/** @brief One item under its key. */
			using value_type = std::pair< uint64_t, RenderBatch >;
			using size_type = size_t;

			/** @brief A read position: the items in insertion order, or through the sorted ranks when the list has any. */
			class const_iterator final
			{
				public:

					using iterator_category = std::random_access_iterator_tag;
					using iterator_concept = std::random_access_iterator_tag;
					using value_type = RenderBatchList::value_type;
					using difference_type = std::ptrdiff_t;
					using pointer = const value_type *;
					using reference = const value_type &;

					const_iterator () noexcept = default;

					const_iterator (const value_type * items, const Rank * order, size_t position) noexcept
						: m_items{items}, m_order{order}, m_position{position}
					{

					}

					[[nodiscard]]
					reference
					operator* () const noexcept
					{
						return m_items[m_order != nullptr ? m_order[m_position].index : m_position];
					}

					[[nodiscard]] pointer operator-> () const noexcept { return &**this; }
					[[nodiscard]] reference operator[] (difference_type offset) const noexcept { return *(*this + offset); }

					const_iterator & operator++ () noexcept { ++m_position; return *this; }
					const_iterator operator++ (int) noexcept { auto copy = *this; ++m_position; return copy; }
					const_iterator & operator-- () noexcept { --m_position; return *this; }
					const_iterator operator-- (int) noexcept { auto copy = *this; --m_position; return copy; }
					const_iterator & operator+= (difference_type offset) noexcept { m_position = static_cast< size_t >(static_cast< difference_type >(m_position) + offset); return *this; }
					const_iterator & operator-= (difference_type offset) noexcept { return *this += -offset; }

					[[nodiscard]] friend const_iterator operator+ (const_iterator iterator, difference_type offset) noexcept { return iterator += offset; }
					[[nodiscard]] friend const_iterator operator+ (difference_type offset, const_iterator iterator) noexcept { return iterator += offset; }
					[[nodiscard]] friend const_iterator operator- (const_iterator iterator, difference_type offset) noexcept { return iterator -= offset; }
					[[nodiscard]] friend difference_type operator- (const const_iterator & left, const const_iterator & right) noexcept { return static_cast< difference_type >(left.m_position) - static_cast< difference_type >(right.m_position); }
					[[nodiscard]] friend bool operator== (const const_iterator & left, const const_iterator & right) noexcept { return left.m_position == right.m_position; }
					[[nodiscard]] friend auto operator<=> (const const_iterator & left, const const_iterator & right) noexcept { return left.m_position <=> right.m_position; }

				private:

					const value_type * m_items{nullptr};
					const Rank * m_order{nullptr};
					size_t m_position{0};
			};

			using iterator = const_iterator;

			/** @brief Adds an item under a key, after the items of equal key already in. Taken inline: a population
			 * puts each of its items in through it. */
			[[gnu::always_inline]]
			void
			emplace (uint64_t key, RenderBatch item)
			{
				if ( m_sorted && (m_count == 0 || m_lastKey <= key) )
				{
					/* In order: a list read through its ranks takes this one at their end. */
					if ( m_permuted )
					{
						m_ranks.push_back({key, m_count});
					}
				}
				else
				{
					m_sorted = false;
				}

				m_lastKey = key;

				if ( m_count == m_items.size() )
				{
					this->grow();
				}

				m_items[m_count++] = value_type{key, item};
			}

			/** @brief Drops every item; keeps the storage, and the read order of a sorted fill for the next sort. */
			void
			clear () noexcept
			{
				if ( m_permuted )
				{
					m_lastOrder.swap(m_ranks);
				}
				else
				{
					m_lastOrder.clear();
				}

				m_count = 0;
				m_ranks.clear();
				m_sorted = true;
				m_permuted = false;
			}

			/** @brief Puts the read order in key order now rather than at the first read. */
			void sort () const;

			[[nodiscard]]
			size_t size () const noexcept { return m_count; }

			[[nodiscard]]
			bool empty () const noexcept { return m_count == 0; }

			[[nodiscard]]
			const_iterator
			begin () const
			{
				this->sort();

				return {m_items.data(), m_permuted ? m_ranks.data() : nullptr, 0};
			}

			[[nodiscard]]
			const_iterator
			end () const
			{
				this->sort();

				return {m_items.data(), m_permuted ? m_ranks.data() : nullptr, m_count};
			}

		private:

			/** @brief Makes room for more items than the storage holds. */
			void grow ();

			/**
			 * @brief Sorts the read order from the one of the last sorted fill, when that fill had as many items: its
			 * ranks take the new keys, then an insertion sort puts right the few that moved (a view that stood still
			 * or moved a little refills its lists in the same order, with keys in nearly the same order). False, with
			 * the read order to be sorted afresh, when the fills differ in length or more items moved than the list
			 * holds.
			 */
			bool sortFromLastOrder () const noexcept;

			/** @brief The storage, of which the first m_count items are the list's (items hold no ownership: the
			 * others, left from a longer fill, are never read). */
			std::vector< value_type > m_items;
			size_t m_count{0};
			/** @brief The read order once the list was sorted (the sort's scratch otherwise), kept from fill to fill. */
			mutable std::vector< Rank > m_ranks;
			/** @brief The read order of the last fill, kept by clear() when that fill was sorted; its keys are stale. */
			mutable std::vector< Rank > m_lastOrder;
			/** @brief The key last inserted; while the list is in order, the largest. */
			mutable uint64_t m_lastKey{0};
			mutable bool m_sorted{true};
			/** @brief Whether reads go through m_ranks rather than the items' own order. */
			mutable bool m_permuted{false};
	};

	[[gnu::always_inline]]
	inline void
	RenderBatch::createStateSorted (List & list, uint64_t distanceField, InstancePointer renderableInstance, const Base::Math::CartesianFrame< float > * worldCoordinates, uint32_t layerIndex, uint32_t lodLevel, const Graphics::Renderable::Abstract & renderable, uint16_t stateWord, StateKeyMemo & memo) noexcept
	{
		if ( !memo.holds(&renderable, layerIndex, lodLevel, stateWord) )
		{
			memo = stateKeyMemo(renderable, layerIndex, lodLevel, stateWord);
		}

		list.emplace(distanceField | memo.keyWithoutDistance, RenderBatch{renderableInstance, worldCoordinates, layerIndex, lodLevel});
	}
}
