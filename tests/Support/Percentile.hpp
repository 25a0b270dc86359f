#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Ovl::Tests
{
	/** @brief The value below which the given share (0 to 1) of the samples lies; 0 without samples. */
	[[nodiscard]]
	inline double
	percentile (std::vector< double > samples, double share)
	{
		if ( samples.empty() )
		{
			return 0.0;
		}

		std::sort(samples.begin(), samples.end());

		return samples[std::min(samples.size() - 1, static_cast< size_t >(share * static_cast< double >(samples.size())))];
	}
}
