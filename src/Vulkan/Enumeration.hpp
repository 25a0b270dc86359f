#pragma once

#include <cstdint>
#include <vector>

#include <volk.h>

namespace Ovl::Vulkan
{
	/** @brief The number of attempts of a list query whose content keeps changing (VK_INCOMPLETE answers). */
	static constexpr uint32_t MaxEnumerationAttempts{8};

	/**
	 * @brief Runs a Vulkan list query: the count, then the items, again while the answer is VK_INCOMPLETE
	 * (at most MaxEnumerationAttempts attempts in all; the last partial list is kept).
	 * @param query Called as query(uint32_t * count, item_t * items) → VkResult, items null for the count.
	 * @param prototype The value new items start from (structure type set).
	 * @param incompleteAnswers When not null, receives the number of VK_INCOMPLETE answers.
	 * @return The last answer. A failed fill empties the list; a failed count keeps what an earlier attempt gathered.
	 */
	template< typename item_t, typename query_t >
	VkResult
	enumerateItems (std::vector< item_t > & items, query_t && query, const item_t & prototype = item_t{}, uint32_t * incompleteAnswers = nullptr)
	{
		VkResult result = VK_SUCCESS;
		uint32_t incomplete = 0;

		for ( uint32_t attempt = 0; attempt < MaxEnumerationAttempts; ++attempt )
		{
			uint32_t count = 0;
			result = query(&count, nullptr);

			if ( result < 0 )
			{
				break;
			}

			if ( count == 0 )
			{
				items.clear();

				break;
			}

			items.assign(count, prototype);
			result = query(&count, items.data());

			if ( result < 0 )
			{
				items.clear();

				break;
			}

			items.resize(count, prototype);

			if ( result != VK_INCOMPLETE )
			{
				break;
			}

			++incomplete;
		}

		if ( incompleteAnswers != nullptr )
		{
			*incompleteAnswers = incomplete;
		}

		return result;
	}
}
