#include "RenderBatch.hpp"

#include <algorithm>
#include <array>

#include "Graphics/Material/Interface.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "RenderListRules.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		using Instance = Graphics::RenderableInstance::Abstract;

		/**
		 * @brief Puts ranks taken in insertion order in key order, stably (equal keys keep their order): a radix sort of
		 * the 64-bit keys, least significant byte first, skipping each byte that every key shares; a comparison sort for
		 * a short list, where clearing and filling the histograms would cost more.
		 */
		template< typename rank_t >
		void
		sortRanksByKey (std::vector< rank_t > & ranks)
		{
			constexpr size_t RadixThreshold{96};
			constexpr size_t DigitBits{8};
			constexpr size_t DigitCount{sizeof(uint64_t) * 8 / DigitBits};
			constexpr size_t BucketCount{size_t{1} << DigitBits};
			constexpr uint64_t DigitMask{BucketCount - 1};

			const size_t count = ranks.size();

			if ( count < RadixThreshold )
			{
				std::ranges::stable_sort(ranks, {}, &rank_t::key);

				return;
			}

			/* A first read finds the bits where some key differs from the first one: a digit without any orders nothing,
			 * and only the others get a histogram and a pass (the distance digits alone for one material and geometry). */
			const uint64_t firstKey = ranks.front().key;
			uint64_t differing = 0;

			for ( const auto & rank : ranks )
			{
				differing |= rank.key ^ firstKey;
			}

			std::array< size_t, DigitCount > shifts{};
			size_t passCount = 0;

			for ( size_t digit = 0; digit < DigitCount; ++digit )
			{
				if ( ((differing >> (digit * DigitBits)) & DigitMask) != 0 )
				{
					shifts[passCount++] = digit * DigitBits;
				}
			}

			if ( passCount == 0 )
			{
				return;
			}

			/* One more read fills the histogram of every differing digit. */
			std::array< std::array< uint32_t, BucketCount >, DigitCount > histograms;

			for ( size_t pass = 0; pass < passCount; ++pass )
			{
				histograms[pass].fill(0);
			}

			for ( const auto & rank : ranks )
			{
				for ( size_t pass = 0; pass < passCount; ++pass )
				{
					++histograms[pass][(rank.key >> shifts[pass]) & DigitMask];
				}
			}

			/* The scatter's other buffer, kept from sort to sort on the thread that fills and reads the lists. */
			thread_local std::vector< rank_t > scratch;
			scratch.resize(count);

			for ( size_t pass = 0; pass < passCount; ++pass )
			{
				const size_t shift = shifts[pass];
				auto & histogram = histograms[pass];
				uint32_t offset = 0;

				for ( auto & bucket : histogram )
				{
					const uint32_t size = bucket;
					bucket = offset;
					offset += size;
				}

				for ( const auto & rank : ranks )
				{
					scratch[histogram[(rank.key >> shift) & DigitMask]++] = rank;
				}

				ranks.swap(scratch);
			}
		}

		/** @brief The 16-bit render-state word of an instance. */
		[[nodiscard]]
		uint16_t
		stateWordOf (const Instance & instance) noexcept
		{
			const auto flags = instance.flags();

			return RenderListRules::stateWord(instance.useModelVertexBufferObject(), (flags & Instance::EnableLighting) != 0, (flags & Instance::DisableDepthTest) != 0, (flags & Instance::DisableDepthWrite) != 0);
		}

		/** @brief The hash the layout got on the device, else the one of its bindings and flags. */
		[[nodiscard]]
		uint64_t
		layoutHashOf (const Graphics::Material::Interface & material) noexcept
		{
			const auto layout = material.descriptorSetLayout();

			if ( layout == nullptr )
			{
				return 0;
			}

			if ( layout->hash() != 0 )
			{
				return layout->hash();
			}

			return Vulkan::DescriptorSetLayout::computeHash(layout->bindings(), layout->createInfo().flags, layout->bindingFlags());
		}
	}

	void
	RenderBatch::List::sort () const
	{
		if ( m_sorted )
		{
			return;
		}

		/* The items never move: sorting the small ranks gives the read order (the insertion rank breaks ties). */
		if ( !this->sortFromLastOrder() )
		{
			m_ranks.resize(m_count);

			for ( size_t index = 0; index < m_count; ++index )
			{
				m_ranks[index] = {m_items[index].first, index};
			}

			sortRanksByKey(m_ranks);
		}

		m_lastKey = m_ranks.empty() ? 0 : m_ranks.back().key;
		m_sorted = true;
		m_permuted = true;
	}

	bool
	RenderBatch::List::sortFromLastOrder () const noexcept
	{
		/* Used once: a sort that fails here, or a later one in the same fill, starts afresh. */
		auto & order = m_lastOrder;
		const size_t count = m_count;

		if ( order.size() != count )
		{
			order.clear();

			return false;
		}

		/* The last fill's ranks are a permutation of the same indices: each takes its item's key of this fill. */
		for ( auto & rank : order )
		{
			rank.key = m_items[rank.index].first;
		}

		const auto precedes = [] (const Rank & left, const Rank & right) noexcept {
			return left.key < right.key || (left.key == right.key && left.index < right.index);
		};

		/* An insertion sort, given up once the items moved outnumber the list: the ranks are then sorted afresh. */
		size_t movesLeft = count;

		for ( size_t position = 1; position < count; ++position )
		{
			if ( !precedes(order[position], order[position - 1]) )
			{
				continue;
			}

			const Rank moved = order[position];
			size_t at = position;

			while ( at > 0 && precedes(moved, order[at - 1]) )
			{
				if ( movesLeft == 0 )
				{
					order.clear();

					return false;
				}

				--movesLeft;
				order[at] = order[at - 1];
				--at;
			}

			order[at] = moved;
		}

		m_ranks.swap(order);
		order.clear();

		return true;
	}

	void
	RenderBatch::List::grow ()
	{
		constexpr size_t FirstCapacity{64};

		m_items.resize(std::max(FirstCapacity, m_items.size() * 2));
	}

	void
	RenderBatch::createStateSorted (List & list, float distance, InstancePointer renderableInstance, const Base::Math::CartesianFrame< float > * worldCoordinates, uint32_t layerIndex, uint32_t lodLevel) noexcept
	{
		StateKeyMemo memo;

		createStateSorted(list, distance, renderableInstance, worldCoordinates, layerIndex, lodLevel, memo);
	}

	void
	RenderBatch::createStateSorted (List & list, float distance, InstancePointer renderableInstance, const Base::Math::CartesianFrame< float > * worldCoordinates, uint32_t layerIndex, uint32_t lodLevel, StateKeyMemo & memo) noexcept
	{
		const auto * renderable = renderableInstance != nullptr ? renderableInstance->renderable() : nullptr;
		const uint64_t distanceField = RenderListRules::stateKeyWithoutRenderable(distance);

		if ( renderable == nullptr )
		{
			list.emplace(distanceField, RenderBatch{renderableInstance, worldCoordinates, layerIndex, lodLevel});

			return;
		}

		createStateSorted(list, distanceField, renderableInstance, worldCoordinates, layerIndex, lodLevel, *renderable, stateWordOf(*renderableInstance), memo);
	}

	RenderBatch::StateKeyMemo
	RenderBatch::stateKeyMemo (const Graphics::Renderable::Abstract & renderable, uint32_t layerIndex, uint32_t lodLevel, uint16_t stateWord) noexcept
	{
		/* The key at distance 0 holds every field but the distance, which is 0 there. */
		RenderListRules::StateKeyInputs inputs;
		inputs.stateWord = stateWord;
		inputs.geometryIdentity = reinterpret_cast< uintptr_t >(renderable.geometry(lodLevel));

		if ( const auto * material = renderable.material(layerIndex); material != nullptr )
		{
			inputs.hasMaterial = true;
			inputs.layoutHash = layoutHashOf(*material);
			inputs.materialIdentity = reinterpret_cast< uintptr_t >(material);
		}

		return {&renderable, layerIndex, lodLevel, stateWord, RenderListRules::stateKey(inputs)};
	}
}
