#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Ovl::Base::PixelFactory
{
	/** @brief Filter of a size reduction; any non-zero value selects Kaiser. */
	enum class ReductionFilter : uint8_t
	{
		Box = 0,
		Kaiser = 1
	};

	/** @brief One weighted source sample of a reduction target. */
	struct ReductionTap
	{
		size_t index{0};
		float weight{0.0F};
	};

	/**
	 * @brief The resampling matrix of one axis, from a source length to a smaller or equal target length.
	 * @note Taps are stored target after target; within a target no source index repeats and no weight is 0.
	 * Built once, then read only (any thread may read).
	 */
	struct ReductionKernel
	{
		std::vector< ReductionTap > taps;
		/** @brief Entry t is the first tap of target t; one more entry than targets. */
		std::vector< size_t > targetStarts{0};
		/** @brief The largest source span (highest − lowest index + 1) of a target. */
		size_t maximumFootprint{0};

		ReductionKernel () = default;

		/** @brief Builds the kernel; it is empty when the target length is 0 or larger than the source length. */
		ReductionKernel (size_t sourceLength, size_t targetLength, ReductionFilter filter)
		{
			if ( targetLength == 0 || targetLength > sourceLength )
			{
				return;
			}

			if ( targetLength == sourceLength )
			{
				this->buildIdentity(targetLength);
			}
			else if ( filter != ReductionFilter::Box )
			{
				this->buildKaiser(sourceLength, targetLength);
			}
			else
			{
				this->buildBox(sourceLength, targetLength);
			}
		}

		/** @brief True when the kernel has no target. */
		[[nodiscard]]
		bool
		isEmpty () const noexcept
		{
			return targetStarts.size() < 2;
		}

		/** @brief The number of targets. */
		[[nodiscard]]
		size_t
		targetCount () const noexcept
		{
			return targetStarts.empty() ? 0 : targetStarts.size() - 1;
		}

		/** @brief One tap of weight 1 per target. */
		void
		buildIdentity (size_t targetLength)
		{
			taps.reserve(targetLength);

			for ( size_t target = 0; target < targetLength; ++target )
			{
				this->addTap(taps.size(), target, 1.0);
				this->closeTarget();
			}
		}

		/** @brief Area-weighted average of the source interval each target covers. */
		void
		buildBox (size_t sourceLength, size_t targetLength)
		{
			const auto ratio = static_cast< double >(sourceLength) / static_cast< double >(targetLength);
			const auto scale = static_cast< double >(targetLength) / static_cast< double >(sourceLength);

			taps.reserve(targetLength * (static_cast< size_t >(std::ceil(ratio)) + 1));

			for ( size_t target = 0; target < targetLength; ++target )
			{
				const auto first = taps.size();
				const auto begin = static_cast< double >(target) * ratio;
				const auto end = static_cast< double >(target + 1) * ratio;
				const auto last = std::min(static_cast< size_t >(std::ceil(end)), sourceLength);

				for ( auto index = static_cast< size_t >(std::floor(begin)); index < last; ++index )
				{
					const auto overlap = std::min(static_cast< double >(index + 1), end) - std::max(static_cast< double >(index), begin);

					if ( overlap > 0.0 )
					{
						this->addTap(first, index, overlap * scale);
					}
				}

				this->closeTarget();
			}
		}

		/** @brief Kaiser-windowed sinc scaled to the target spacing, averaged over each source pixel, edges mirrored, normalised. */
		void
		buildKaiser (size_t sourceLength, size_t targetLength)
		{
			const auto ratio = static_cast< double >(sourceLength) / static_cast< double >(targetLength);
			const auto scale = static_cast< double >(targetLength) / static_cast< double >(sourceLength);
			const auto span = static_cast< int64_t >(std::ceil(6.0 * ratio));
			const auto length = static_cast< int64_t >(sourceLength);

			taps.reserve(targetLength * static_cast< size_t >(span + 1));

			for ( size_t target = 0; target < targetLength; ++target )
			{
				const auto first = taps.size();
				const auto centre = (static_cast< double >(target) + 0.5) * ratio;
				const auto start = static_cast< int64_t >(std::floor(centre - 3.0 * ratio));
				double sum = 0.0;

				for ( int64_t step = 0; step <= span; ++step )
				{
					const auto position = start + step;
					const auto distance = static_cast< double >(position) - centre;
					double weight = 0.0;

					for ( int subSample = 0; subSample < 32; ++subSample )
					{
						weight += kaiser((distance + static_cast< double >(2 * subSample + 1) / 64.0) * scale);
					}

					weight /= 32.0;
					sum += weight;

					if ( weight != 0.0 )
					{
						auto mirrored = ((position % (2 * length)) + 2 * length) % (2 * length);

						if ( mirrored >= length )
						{
							mirrored = 2 * length - 1 - mirrored;
						}

						this->addTap(first, static_cast< size_t >(mirrored), weight);
					}
				}

				const auto normalisation = static_cast< float >(1.0 / sum);

				for ( auto index = first; index < taps.size(); ++index )
				{
					taps[index].weight *= normalisation;
				}

				this->closeTarget();
			}
		}

		/** @brief Adds a weight to the current target (from the tap index first on), merging taps of one source index; 0 and NaN are ignored. */
		void
		addTap (size_t first, size_t index, double weight)
		{
			if ( !(weight != 0.0) || std::isnan(weight) )
			{
				return;
			}

			for ( auto tap = first; tap < taps.size(); ++tap )
			{
				if ( taps[tap].index == index )
				{
					taps[tap].weight += static_cast< float >(weight);

					return;
				}
			}

			taps.push_back({index, static_cast< float >(weight)});
		}

		/** @brief Ends the current target: records its footprint and the start of the next target. */
		void
		closeTarget ()
		{
			const auto first = targetStarts.empty() ? size_t{0} : targetStarts.back();

			if ( first < taps.size() )
			{
				const auto [lowest, highest] = std::minmax_element(taps.begin() + static_cast< ptrdiff_t >(first), taps.end(),
					[] (const ReductionTap & a, const ReductionTap & b) { return a.index < b.index; });

				maximumFootprint = std::max(maximumFootprint, highest->index - lowest->index + 1);
			}

			targetStarts.push_back(taps.size());
		}

		/** @brief The Kaiser-windowed sinc of radius 3 and β = 4, normalised to 1 at 0. Any thread. */
		[[nodiscard]]
		static double
		kaiser (double x) noexcept
		{
			const auto a = x / 3.0;
			const auto window = 1.0 - a * a;

			if ( window < 0.0 )
			{
				return 0.0;
			}

			constexpr double Pi = 3.14159265358979323846;
			const auto piX = Pi * x;
			const auto sinc = std::abs(piX) < 1e-9 ? 1.0 : std::sin(piX) / piX;

			static const double normalisation = besselI0(4.0);

			return sinc * besselI0(4.0 * std::sqrt(window)) / normalisation;
		}

		/** @brief The modified Bessel function I0 by its power series. */
		[[nodiscard]]
		static double
		besselI0 (double z) noexcept
		{
			const auto half = z / 2.0;
			double sum = 1.0;
			double term = 1.0;

			for ( int k = 1; k <= 64; ++k )
			{
				term *= half / static_cast< double >(k);

				const auto square = term * term;
				sum += square;

				if ( square <= 1e-6 * sum )
				{
					break;
				}
			}

			return sum;
		}
	};
}
