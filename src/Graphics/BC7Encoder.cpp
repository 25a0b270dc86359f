/*
 * Encodes a 4x4 RGBA tile into a 16-byte BC7 block by trying modes and keeping the smallest
 * squared error. encodeBC7 first makes quick attempts through tryVectorMode and
 * trySeparateAlphaMode, which split the tile, fit each part with fitSubset and offer the result to
 * a Shortlist. The few best are then repeated with polishFit, and pack writes the winner. All
 * fitting ends in evaluateCodes, which decodes quantised endpoints as the format does, so
 * candidates from different modes compare on the same error. An error of zero ends the search at
 * once.
 */
#include "BlockEncoders.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "Graphics/BC7Format.hpp"

namespace Ovl::Graphics::BlockEncoders
{
	namespace
	{
		using namespace BC7Format;

		/* How many of the best-estimated partitions are encoded in full, by mode family. */
		constexpr size_t TwoSubsetCandidates{16};
		// Used twice on one set of estimates: once for mode 0 and once for mode 2.
		constexpr size_t ThreeSubsetCandidates{8};
		/* Least-squares rounds after the principal-axis fit. */
		constexpr int RefinementRounds{2};
		/* Rounds of one-step endpoint moves on the best candidates, and how many candidates get them. */
		constexpr int PolishPasses{4};
		// Also the capacity of Shortlist, so raising it lengthens the polishing stage and loosens
		// limit() during the quick one.
		constexpr size_t PolishedCandidates{3};
		/* A first fit this many times above what its caller can use is left unrefined. */
		constexpr uint64_t HopelessFactor{2};


		/* A block being chosen: its mode, shape, endpoint codes, p-bits and indices (texel order), and its error. */
		struct Candidate
		{
			// The defaults suit the modes that lack a field: a mode without partition, rotation or
			// index selection leaves it 0, and pack writes it with zero bits.
			uint32_t mode{0};
			uint32_t partition{0};
			uint32_t rotation{0};
			uint32_t indexSelection{0};
			// Indexed by subset, endpoint and channel. Modes 4 and 5 use subset 0 alone, with the
			// separately fitted scalar in channel 3.
			uint8_t codes[3][2][4]{};
			uint8_t pbits[3][2]{};
			uint8_t indices[16]{};
			// The secondary index set of modes 4 and 5. Which of the two sets belongs to the
			// colour depends on indexSelection.
			uint8_t indices2[16]{};
			uint32_t error{std::numeric_limits< uint32_t >::max()};
		};

		/* The best candidates found so far, best first. */
		class Shortlist final
		{
			public:

				/** @brief The error a candidate must stay below to enter. */
				[[nodiscard]]
				uint32_t
				limit () const noexcept
				{
					// Unlimited until the list is full, then the error of its last entry. The
					// encoders read it before fitting, so that a hopeless attempt can be dropped
					// early.
					return m_count < PolishedCandidates ? std::numeric_limits< uint32_t >::max() : m_entries[m_count - 1].error;
				}

				[[nodiscard]]
				uint32_t
				bestError () const noexcept
				{
					return m_count == 0 ? std::numeric_limits< uint32_t >::max() : m_entries[0].error;
				}

				void
				offer (const Candidate & candidate) noexcept
				{
					// Insertion into a sorted list. With errors 10, 20, 30 and an offer of 15,
					// position starts at 2, 20 moves into the last slot over 30, and 15 lands in
					// slot 1. On a full list an offer equal to the last entry is refused;
					// elsewhere an equal one goes behind the older.
					size_t position = std::min(m_count, PolishedCandidates - 1);

					if ( m_count == PolishedCandidates && candidate.error >= m_entries[position].error )
					{
						return;
					}

					while ( position > 0 && m_entries[position - 1].error > candidate.error )
					{
						m_entries[position] = m_entries[position - 1];
						--position;
					}

					m_entries[position] = candidate;
					m_count = std::min(m_count + 1, PolishedCandidates);
				}

				[[nodiscard]]
				size_t count () const noexcept { return m_count; }

				[[nodiscard]]
				const Candidate & operator[] (size_t index) const noexcept { return m_entries[index]; }

			private:

				Candidate m_entries[PolishedCandidates]{};
				size_t m_count{0};
		};

		/* No channel is kept. A kept channel (the alpha of an opaque tile) must decode to this at both endpoints. */
		constexpr uint32_t NoKeptChannel{4};
		// Full opacity. Both endpoints must decode to it exactly, because interpolation between
		// 255 and 255 then yields 255 for any weight.
		constexpr int KeptValue{255};


		/* The texels of one subset. */
		struct Subset
		{
			// Texels are packed from 0 to count - 1. positions gives the place in the tile of
			// each, which is needed to put the fitted indices back in texel order.
			int texels[16][4]{};
			uint8_t positions[16]{};
			uint32_t count{0};
		};

		/* What a vector fit quantises to. */
		struct FitLayout
		{
			// Channels 0 to 2 use colorBits and channel 3 uses alphaBits. A one-channel scalar
			// therefore passes its precision as colorBits.
			uint32_t channels;
			uint32_t colorBits;
			uint32_t alphaBits;
			// 0 means no p-bit, 1 one for each endpoint, and 2 one shared by both endpoints.
			uint32_t pbitKind;
			uint32_t indexBits;
			/* The channel that must stay exact (the opaque alpha of an opaque tile), or NoKeptChannel. */
			uint32_t keptChannel{NoKeptChannel};
		};

		/* False when decoded endpoints change the kept channel. */
		bool
		keepsChannel (const int values[2][4], const FitLayout & layout) noexcept
		{
			// The first test also covers NoKeptChannel, since 4 is never below the channel count,
			// and it must come first to keep the array access in range.
			return layout.keptChannel >= layout.channels || (values[0][layout.keptChannel] == KeptValue && values[1][layout.keptChannel] == KeptValue);
		}

		/* The result of fitting one subset. */
		struct SubsetFit
		{
			// Indexed by endpoint and channel. The codes exclude the p-bit, which evaluateCodes
			// appends as the lowest bit.
			uint8_t codes[2][4]{};
			uint8_t pbits[2]{};
			uint8_t indices[16]{};
			// Starts at the maximum and serves as the limit for the next trial, so a fit can only
			// be replaced by a strictly better one.
			uint32_t error{std::numeric_limits< uint32_t >::max()};
		};

		/* The error and indices of given endpoint codes and p-bits; false when not below the limit. */
		bool
		evaluateCodes (const Subset & subset, const uint8_t codes[2][4], const uint8_t pbits[2], const FitLayout & layout, uint32_t limit, uint32_t & error, uint8_t indices[16]) noexcept
		{
			// On a false return the error and indices may be half filled, so callers must use them
			// only after true. The limit is exclusive: with a limit of 0 nothing succeeds, and an
			// exact fit is never replaced.
			const auto * weights = weightsOf(layout.indexBits);
			const uint32_t entries = 1U << layout.indexBits;
			int values[2][4]{};

			for ( uint32_t endpoint = 0; endpoint < 2; ++endpoint )
			{
				for ( uint32_t channel = 0; channel < layout.channels; ++channel )
				{
					const auto bits = channel < 3 ? layout.colorBits : layout.alphaBits;

					values[endpoint][channel] = static_cast< int >(layout.pbitKind == 0 ?
						expand(codes[endpoint][channel], bits) :
						expand((static_cast< uint32_t >(codes[endpoint][channel]) << 1) | pbits[endpoint], bits + 1));
				}
			}

			if ( !keepsChannel(values, layout) )
			{
				return false;
			}

			int palette[16][4]{};

			for ( uint32_t entry = 0; entry < entries; ++entry )
			{
				const int weight = weights[entry];

				for ( uint32_t channel = 0; channel < layout.channels; ++channel )
				{
					// The decoder's integer interpolation, with 32 added to round. Endpoints 0 and
					// 255 at weight 32 give (255 * 32 + 32) >> 6 = 128.
					palette[entry][channel] = (values[0][channel] * (64 - weight) + values[1][channel] * weight + 32) >> 6;
				}
			}

			/* Each texel's position along the endpoints gives the nearest weight; the entries around it are compared
			 * exactly (the rounded palette can sit a little off the line). */
			const auto & nearest = nearestIndexTables()[layout.indexBits - 2];
			int direction[4]{};
			int lengthSquared = 0;

			for ( uint32_t channel = 0; channel < layout.channels; ++channel )
			{
				direction[channel] = values[1][channel] - values[0][channel];
				lengthSquared += direction[channel] * direction[channel];
			}

			// Turns a projection into a weight from 0 to 64. Coinciding endpoints would divide by
			// zero; with a scale of 0 every texel gets weight 0 instead, and the palette entries
			// are equal anyway.
			const float scale = lengthSquared > 0 ? 64.0F / static_cast< float >(lengthSquared) : 0.0F;

			error = 0;

			for ( uint32_t texel = 0; texel < subset.count; ++texel )
			{
				const auto * colour = subset.texels[texel];
				int projection = 0;

				for ( uint32_t channel = 0; channel < layout.channels; ++channel )
				{
					projection += (colour[channel] - values[0][channel]) * direction[channel];
				}

				// Texels beyond the endpoints project outside the range; the clamp also keeps the
				// index into the nearest table valid.
				const auto weight = std::clamp(static_cast< int >(static_cast< float >(projection) * scale + 0.5F), 0, 64);
				const uint32_t guess = nearest[static_cast< size_t >(weight)];
				const uint32_t first = guess > 0 ? guess - 1 : 0;
				// At most three entries are compared instead of up to sixteen; at either end of
				// the palette the window shrinks to two.
				const uint32_t last = std::min(guess + 1, entries - 1);
				uint32_t bestEntry = first;
				uint32_t bestError = std::numeric_limits< uint32_t >::max();

				for ( uint32_t entry = first; entry <= last; ++entry )
				{
					uint32_t entryError = 0;

					for ( uint32_t channel = 0; channel < layout.channels; ++channel )
					{
						const int difference = colour[channel] - palette[entry][channel];
						entryError += static_cast< uint32_t >(difference * difference);
					}

					if ( entryError < bestError )
					{
						bestError = entryError;
						bestEntry = entry;
					}
				}

				indices[texel] = static_cast< uint8_t >(bestEntry);
				error += bestError;

				// The sum only grows, so the rest of the texels cannot bring it back below the
				// limit.
				if ( error >= limit )
				{
					return false;
				}
			}

			return true;
		}

		/* Quantises float endpoints under every p-bit choice, indexes the texels and keeps the best result in fit. */
		void
		evaluateEndpoints (const Subset & subset, const float endpoints[2][4], const FitLayout & layout, SubsetFit & fit) noexcept
		{
			// These entries select a quantisation table: 0 for no p-bit, 1 for p-bit 0 and 2 for
			// p-bit 1. The first index is pbitKind, and the shared kind lists only equal pairs.
			static constexpr uint8_t PbitChoices[3][4][2]{
				{{0, 0}},
				{{1, 1}, {1, 2}, {2, 1}, {2, 2}},
				{{1, 1}, {2, 2}}
			};
			static constexpr uint32_t PbitChoiceCount[3]{1, 4, 2};

			const auto & tables = quantTables();
			int targets[2][4]{};

			for ( uint32_t endpoint = 0; endpoint < 2; ++endpoint )
			{
				for ( uint32_t channel = 0; channel < layout.channels; ++channel )
				{
					// A fitted line can reach outside 0 to 255, so the endpoint is clamped before
					// it indexes the tables. The kept channel ignores the fit and aims at 255.
					targets[endpoint][channel] = channel == layout.keptChannel ? KeptValue : std::clamp(static_cast< int >(std::lround(endpoints[endpoint][channel])), 0, 255);
				}
			}

			for ( uint32_t choice = 0; choice < PbitChoiceCount[layout.pbitKind]; ++choice )
			{
				uint8_t codes[2][4]{};
				uint8_t pbits[2]{};

				for ( uint32_t endpoint = 0; endpoint < 2; ++endpoint )
				{
					const auto pbit = PbitChoices[layout.pbitKind][choice][endpoint];
					pbits[endpoint] = static_cast< uint8_t >(pbit == 2 ? 1 : 0);

					for ( uint32_t channel = 0; channel < layout.channels; ++channel )
					{
						const auto & table = tables.get(channel < 3 ? layout.colorBits : layout.alphaBits, pbit);

						codes[endpoint][channel] = table.code[static_cast< size_t >(targets[endpoint][channel])];
					}
				}

				uint32_t error = 0;
				uint8_t indices[16]{};

				// The current error is the limit, so each p-bit choice has to beat the ones before
				// it. For an opaque tile in mode 6 only p-bits 1 and 1 can pass: seven code bits
				// followed by a 0 make an even value, which is never 255.
				if ( evaluateCodes(subset, codes, pbits, layout, fit.error, error, indices) )
				{
					fit.error = error;
					std::memcpy(fit.codes, codes, sizeof(codes));
					fit.pbits[0] = pbits[0];
					fit.pbits[1] = pbits[1];
					std::memcpy(fit.indices, indices, sizeof(indices));
				}
			}
		}

		/* The largest eigenvector of a symmetric matrix by power iteration, from the column of largest norm. */
		void
		principalAxis (const float covariance[4][4], uint32_t channels, float axis[4], int rounds = 6) noexcept
		{
			// The start is the column of the channel with the largest diagonal entry, that is, the
			// widest spread. A fixed start such as (1, 1, 1) could be perpendicular to the axis,
			// for example when red rises as much as green falls, and the product would be zero.
			uint32_t start = 0;
			float largest = -1.0F;

			for ( uint32_t channel = 0; channel < channels; ++channel )
			{
				if ( covariance[channel][channel] > largest )
				{
					largest = covariance[channel][channel];
					start = channel;
				}
			}

			float vector[4]{};

			for ( uint32_t channel = 0; channel < channels; ++channel )
			{
				vector[channel] = covariance[channel][start];
			}

			for ( int round = 0; round < rounds; ++round )
			{
				float next[4]{};
				float norm = 0.0F;

				for ( uint32_t row = 0; row < channels; ++row )
				{
					for ( uint32_t column = 0; column < channels; ++column )
					{
						next[row] += covariance[row][column] * vector[column];
					}

					// Dividing by the largest component after each round keeps the numbers in
					// range; the true unit length is only needed once, at the end.
					norm = std::max(norm, std::fabs(next[row]));
				}

				// Leaves the vector as it was rather than dividing by zero. For an all-zero matrix
				// that is the zero vector, which the length test below catches.
				if ( norm <= 0.0F )
				{
					break;
				}

				for ( uint32_t channel = 0; channel < channels; ++channel )
				{
					vector[channel] = next[channel] / norm;
				}
			}

			float length = 0.0F;

			for ( uint32_t channel = 0; channel < channels; ++channel )
			{
				length += vector[channel] * vector[channel];
			}

			if ( length <= 1e-12F )
			{
				/* A flat subset: any axis will do, the grey diagonal keeps the endpoints together. */
				for ( uint32_t channel = 0; channel < channels; ++channel )
				{
					axis[channel] = 0.5F;
				}

				return;
			}

			length = std::sqrt(length);

			for ( uint32_t channel = 0; channel < channels; ++channel )
			{
				axis[channel] = vector[channel] / length;
			}
		}

		/* The decoded value of an endpoint code under a layout's precision for a channel and a p-bit (0 or 1). */
		int
		decodedValue (uint32_t code, uint32_t channel, uint32_t pbit, const FitLayout & layout) noexcept
		{
			// The same expansion as in evaluateCodes; the two must agree, or roundings would be
			// chosen for values that the block does not decode to.
			const auto bits = channel < 3 ? layout.colorBits : layout.alphaBits;

			return static_cast< int >(layout.pbitKind == 0 ? expand(code, bits) : expand((code << 1) | pbit, bits + 1));
		}

		/* Quantises float endpoints under every p-bit choice, choosing per channel between the codes just below and just
		 * above each endpoint the pair that best fits the texels with the current indices; then reindexes. */
		void
		evaluateRoundings (const Subset & subset, const float endpoints[2][4], const uint8_t fittedIndices[16], const FitLayout & layout, SubsetFit & fit) noexcept
		{
			// Unlike the table in evaluateEndpoints, this one holds the p-bits themselves, so 1 is
			// added where a quantisation table is selected.
			static constexpr uint8_t PbitChoices[3][4][2]{
				{{0, 0}},
				{{0, 0}, {0, 1}, {1, 0}, {1, 1}},
				{{0, 0}, {1, 1}}
			};
			static constexpr uint32_t PbitChoiceCount[3]{1, 4, 2};

			const auto & tables = quantTables();
			const auto * weights = weightsOf(layout.indexBits);
			uint8_t current[16];
			// The same indices judge each p-bit choice, even after an earlier choice has put new
			// ones into fit. They must be those the endpoints were solved for.
			std::memcpy(current, fittedIndices, sizeof(current));

			for ( uint32_t choice = 0; choice < PbitChoiceCount[layout.pbitKind]; ++choice )
			{
				const uint8_t pbits[2]{PbitChoices[layout.pbitKind][choice][0], PbitChoices[layout.pbitKind][choice][1]};
				uint8_t codes[2][4]{};

				for ( uint32_t channel = 0; channel < layout.channels; ++channel )
				{
					const auto bits = channel < 3 ? layout.colorBits : layout.alphaBits;
					uint8_t options[2][2]{};

					for ( uint32_t endpoint = 0; endpoint < 2; ++endpoint )
					{
						const auto & table = tables.get(bits, layout.pbitKind == 0 ? 0 : pbits[endpoint] + 1U);
						// The cast drops the fraction, so target and target + 1 enclose the
						// endpoint: 100.6 looks below 100 and above 101. At 255 the upper lookup
						// is held to the end of the table.
						const auto target = channel == layout.keptChannel ? KeptValue : std::clamp(static_cast< int >(endpoints[endpoint][channel]), 0, 255);

						options[endpoint][0] = table.below[static_cast< size_t >(target)];
						options[endpoint][1] = table.above[static_cast< size_t >(std::min(target + 1, 255))];
					}

					uint64_t bestError = std::numeric_limits< uint64_t >::max();

					// With the indices fixed, the squared error is a sum of independent channel
					// errors. Trying four pairs per channel therefore finds the best of all
					// combinations for these indices, 16 trials instead of 256 with four channels.
					for ( uint32_t first = 0; first < 2; ++first )
					{
						for ( uint32_t second = 0; second < 2; ++second )
						{
							const int low = decodedValue(options[0][first], channel, pbits[0], layout);
							const int high = decodedValue(options[1][second], channel, pbits[1], layout);
							uint64_t error = 0;

							for ( uint32_t texel = 0; texel < subset.count; ++texel )
							{
								const int weight = weights[current[texel]];
								const int difference = subset.texels[texel][channel] - ((low * (64 - weight) + high * weight + 32) >> 6);

								error += static_cast< uint64_t >(difference * difference);
							}

							if ( error < bestError )
							{
								bestError = error;
								codes[0][channel] = options[0][first];
								codes[1][channel] = options[1][second];
							}
						}
					}
				}

				uint32_t error = 0;
				uint8_t indices[16]{};

				// Measures the chosen codes again with fresh indices, since the moved endpoints
				// may bring some texels nearer to another entry.
				if ( evaluateCodes(subset, codes, pbits, layout, fit.error, error, indices) )
				{
					fit.error = error;
					std::memcpy(fit.codes, codes, sizeof(codes));
					fit.pbits[0] = pbits[0];
					fit.pbits[1] = pbits[1];
					std::memcpy(fit.indices, indices, sizeof(indices));
				}
			}
		}

		/* The endpoints that best fit the texels with given indices (least squares); false when the indices cannot say. */
		bool
		leastSquaresEndpoints (const Subset & subset, const FitLayout & layout, const uint8_t indices[16], float endpoints[2][4]) noexcept
		{
			const auto * weights = weightsOf(layout.indexBits);
			float a = 0.0F;
			float b = 0.0F;
			float c = 0.0F;
			float sums0[4]{};
			float sums1[4]{};

			for ( uint32_t texel = 0; texel < subset.count; ++texel )
			{
				// The weight as a fraction t, so a texel is modelled as (1 - t) * endpoint 0 + t *
				// endpoint 1. The loop gathers the sums of the 2x2 normal equations, whose matrix
				// is shared by the channels.
				const float weight = static_cast< float >(weights[indices[texel]]) / 64.0F;
				const float inverse = 1.0F - weight;

				a += inverse * inverse;
				b += inverse * weight;
				c += weight * weight;

				for ( uint32_t channel = 0; channel < layout.channels; ++channel )
				{
					const auto value = static_cast< float >(subset.texels[texel][channel]);

					sums0[channel] += inverse * value;
					sums1[channel] += weight * value;
				}
			}

			const float determinant = a * c - b * b;

			// Zero when all texels have the same index: one point on the line does not fix two
			// endpoints. The caller keeps what it had.
			if ( std::fabs(determinant) < 1e-6F )
			{
				return false;
			}

			for ( uint32_t channel = 0; channel < layout.channels; ++channel )
			{
				// Cramer's rule. Two texels at weights 0 and 64 give a = c = 1 and b = 0, and the
				// endpoints are the texels themselves. The solution can lie beyond the texels,
				// hence the clamp.
				endpoints[0][channel] = std::clamp((c * sums0[channel] - b * sums1[channel]) / determinant, 0.0F, 255.0F);
				endpoints[1][channel] = std::clamp((a * sums1[channel] - b * sums0[channel]) / determinant, 0.0F, 255.0F);
			}

			return true;
		}

		/* Least squares on the fit's indices, quantised and reindexed, while the error falls. A quick refinement takes
		 * one round and only the index-aware rounding. */
		void
		refineFit (const Subset & subset, const FitLayout & layout, SubsetFit & fit, float endpoints[2][4], bool quick) noexcept
		{
			// Each round solves endpoints for the present indices and then finds new indices for
			// those endpoints. endpoints is overwritten, so the caller's values are lost after the
			// first successful solve.
			for ( int round = 0; round < (quick ? 1 : RefinementRounds) && fit.error > 0; ++round )
			{
				if ( !leastSquaresEndpoints(subset, layout, fit.indices, endpoints) )
				{
					break;
				}

				uint8_t fittedIndices[16];
				// evaluateEndpoints may replace fit.indices, but evaluateRoundings needs the
				// indices from which the endpoints were solved.
				std::memcpy(fittedIndices, fit.indices, sizeof(fittedIndices));

				const auto before = fit.error;

				if ( !quick )
				{
					evaluateEndpoints(subset, endpoints, layout, fit);
				}

				evaluateRoundings(subset, endpoints, fittedIndices, layout, fit);

				// The error never rises here, so this means that the round changed nothing, and
				// another would solve the same equations again.
				if ( fit.error >= before )
				{
					break;
				}
			}
		}

		/* Refits from indices that spread the texels over only part of the index range: endpoints beyond the texels can
		 * place the palette entries on them better than endpoints at their extremes. */
		void
		exploreIndexSpans (const Subset & subset, const FitLayout & layout, SubsetFit & fit) noexcept
		{
			// Indexed by index bits. The values lie just below the highest index, which is 3, 7 or
			// 15 for two, three or four bits; the rows for 0 and 1 bits are not meant to be used,
			// and polishFit does not call this with fewer than two.
			static constexpr uint32_t Spans[5][3]{{}, {}, {2, 2, 2}, {6, 5, 4}, {14, 13, 12}};

			const auto highest = (1U << layout.indexBits) - 1;
			int values[2][4]{};

			for ( uint32_t endpoint = 0; endpoint < 2; ++endpoint )
			{
				for ( uint32_t channel = 0; channel < layout.channels; ++channel )
				{
					values[endpoint][channel] = decodedValue(fit.codes[endpoint][channel], channel, fit.pbits[endpoint], layout);
				}
			}

			/* The texels' positions along the current endpoints, from 0 to 1. */
			float direction[4]{};
			float lengthSquared = 0.0F;

			for ( uint32_t channel = 0; channel < layout.channels; ++channel )
			{
				direction[channel] = static_cast< float >(values[1][channel] - values[0][channel]);
				lengthSquared += direction[channel] * direction[channel];
			}

			// Coinciding endpoints define no line, so the texels have no positions along it to
			// spread.
			if ( lengthSquared <= 0.0F )
			{
				return;
			}

			float positions[16]{};

			for ( uint32_t texel = 0; texel < subset.count; ++texel )
			{
				float projection = 0.0F;

				for ( uint32_t channel = 0; channel < layout.channels; ++channel )
				{
					projection += static_cast< float >(subset.texels[texel][channel] - values[0][channel]) * direction[channel];
				}

				positions[texel] = std::clamp(projection / lengthSquared, 0.0F, 1.0F);
			}

			for ( const auto span : Spans[layout.indexBits] )
			{
				// Places the span at the low end and at the high end of the range. With three bits
				// and a span of 5 the offsets are 0 and 2, and texels at 0, 0.5 and 1 get the
				// indices 0, 3, 5 or 2, 5, 7.
				for ( const auto offset : {0U, highest - span} )
				{
					uint8_t indices[16]{};

					for ( uint32_t texel = 0; texel < subset.count; ++texel )
					{
						indices[texel] = static_cast< uint8_t >(offset + static_cast< uint32_t >(std::lround(positions[texel] * static_cast< float >(span))));
					}

					float endpoints[2][4]{};

					if ( !leastSquaresEndpoints(subset, layout, indices, endpoints) )
					{
						continue;
					}

					// The trial starts without an error limit, so it is refined on its own merit
					// and only its final error is compared with fit. The positions stay those of
					// the incoming fit, even after a trial has replaced it.
					SubsetFit trial;
					evaluateEndpoints(subset, endpoints, layout, trial);
					evaluateRoundings(subset, endpoints, indices, layout, trial);
					refineFit(subset, layout, trial, endpoints, false);

					if ( trial.error < fit.error )
					{
						fit = trial;
					}
				}
			}
		}

		/* Fits two endpoints and the indices of one subset: principal axis, then least squares on the chosen indices. */
		SubsetFit
		fitSubset (const Subset & subset, const FitLayout & layout, bool quick, uint32_t bound) noexcept
		{
			const auto channels = layout.channels;
			// The subset must hold at least one texel, because the mean divides by this count.
			const auto count = static_cast< float >(subset.count);

			float mean[4]{};

			for ( uint32_t texel = 0; texel < subset.count; ++texel )
			{
				for ( uint32_t channel = 0; channel < channels; ++channel )
				{
					mean[channel] += static_cast< float >(subset.texels[texel][channel]);
				}
			}

			for ( uint32_t channel = 0; channel < channels; ++channel )
			{
				mean[channel] /= count;
			}

			float covariance[4][4]{};

			for ( uint32_t texel = 0; texel < subset.count; ++texel )
			{
				float centred[4]{};

				for ( uint32_t channel = 0; channel < channels; ++channel )
				{
					centred[channel] = static_cast< float >(subset.texels[texel][channel]) - mean[channel];
				}

				for ( uint32_t row = 0; row < channels; ++row )
				{
					// The matrix is symmetric, so only the upper triangle is summed; the loop
					// below mirrors it for principalAxis, which reads whole rows.
					for ( uint32_t column = row; column < channels; ++column )
					{
						covariance[row][column] += centred[row] * centred[column];
					}
				}
			}

			for ( uint32_t row = 0; row < channels; ++row )
			{
				for ( uint32_t column = 0; column < row; ++column )
				{
					covariance[row][column] = covariance[column][row];
				}
			}

			float axis[4]{};
			principalAxis(covariance, channels, axis);

			float lowest = std::numeric_limits< float >::max();
			float highest = std::numeric_limits< float >::lowest();

			for ( uint32_t texel = 0; texel < subset.count; ++texel )
			{
				float projection = 0.0F;

				for ( uint32_t channel = 0; channel < channels; ++channel )
				{
					// Measured from the mean, so one extreme is normally negative and the other
					// positive. For one channel with texels 10, 20 and 60 the mean is 30, the
					// extremes are -20 and 30, and the endpoints come out as 10 and 60.
					projection += (static_cast< float >(subset.texels[texel][channel]) - mean[channel]) * axis[channel];
				}

				lowest = std::min(lowest, projection);
				highest = std::max(highest, projection);
			}

			float endpoints[2][4]{};

			for ( uint32_t channel = 0; channel < channels; ++channel )
			{
				endpoints[0][channel] = mean[channel] + axis[channel] * lowest;
				endpoints[1][channel] = mean[channel] + axis[channel] * highest;
			}

			SubsetFit fit;
			evaluateEndpoints(subset, endpoints, layout, fit);

			/* Nothing at or above the bound is of use to the caller: a first fit far above it is not refined. */
			if ( static_cast< uint64_t >(fit.error) < static_cast< uint64_t >(bound) * HopelessFactor )
			{
				// With a bound of 500, a first error of 999 is still refined and one of 1000 is
				// returned as it is. The product is taken in 64 bits because the bound is the
				// 32-bit maximum while the shortlist is not full.
				refineFit(subset, layout, fit, endpoints, quick);
			}

			return fit;
		}

		/* Tries one change of codes and p-bits; keeps it when the error falls. */
		bool
		tryMove (const Subset & subset, const FitLayout & layout, const uint8_t codes[2][4], const uint8_t pbits[2], SubsetFit & fit) noexcept
		{
			uint32_t error = 0;
			uint8_t indices[16]{};

			// Passing the current error as the limit makes this succeed only on a strict gain, so
			// a walk of moves cannot go round in circles.
			if ( !evaluateCodes(subset, codes, pbits, layout, fit.error, error, indices) )
			{
				return false;
			}

			fit.error = error;
			std::memcpy(fit.codes, codes, sizeof(fit.codes));
			fit.pbits[0] = pbits[0];
			fit.pbits[1] = pbits[1];
			std::memcpy(fit.indices, indices, sizeof(indices));

			return true;
		}

		/* Walks the endpoint codes while the error falls: one endpoint a step, both endpoints together (a shift) or
		 * apart (a stretch), channel by channel, then each p-bit choice. */
		void
		polishFit (const Subset & subset, const FitLayout & layout, SubsetFit & fit) noexcept
		{
			// Steps in code units for endpoint 0 and endpoint 1. Joint moves matter because a
			// single step can raise the error where a shift or a stretch of both lowers it.
			static constexpr int Moves[6][2]{{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, 1}};
			static constexpr int Stretches[2][2]{{-1, 1}, {1, -1}};

			// Runs before the walk, so that the small steps start from the better of the two
			// basins. A one-bit index has no partial span to explore.
			if ( fit.error > 0 && layout.indexBits > 1 )
			{
				exploreIndexSpans(subset, layout, fit);
			}

			for ( int pass = 0; pass < PolishPasses && fit.error > 0; ++pass )
			{
				bool improved = false;

				for ( uint32_t channel = 0; channel < layout.channels; ++channel )
				{
					// The largest code without its p-bit, 127 for seven bits.
					const int highest = (1 << (channel < 3 ? layout.colorBits : layout.alphaBits)) - 1;

					const auto tryDeltas = [&] (const int (& delta)[2]) {
						uint8_t codes[2][4];
						// Reads the fit afresh for each move, so an accepted move is the starting
						// point of the next one in the same pass.
						std::memcpy(codes, fit.codes, sizeof(codes));

						for ( uint32_t endpoint = 0; endpoint < 2; ++endpoint )
						{
							const int code = codes[endpoint][channel] + delta[endpoint];

							// Gives up the whole move when either endpoint would leave the range;
							// applying the other half alone would repeat one of the single steps.
							if ( code < 0 || code > highest )
							{
								return;
							}

							codes[endpoint][channel] = static_cast< uint8_t >(code);
						}

						// tryMove stands first so that it runs even when an earlier move has
						// already improved the fit; the other order would skip it.
						improved = tryMove(subset, layout, codes, fit.pbits, fit) || improved;
					};

					for ( const auto & move : Moves )
					{
						tryDeltas(move);
					}

					for ( const auto & stretch : Stretches )
					{
						tryDeltas(stretch);
					}
				}

				if ( layout.pbitKind != 0 )
				{
					for ( uint32_t choice = 0; choice < 4; ++choice )
					{
						const uint8_t pbits[2]{static_cast< uint8_t >(choice & 1U), static_cast< uint8_t >(choice >> 1)};

						// Skips unequal pairs when the p-bit is shared, since pack stores one bit
						// for both endpoints, and skips the pair already in use.
						if ( (layout.pbitKind == 2 && pbits[0] != pbits[1]) || (pbits[0] == fit.pbits[0] && pbits[1] == fit.pbits[1]) )
						{
							continue;
						}

						improved = tryMove(subset, layout, fit.codes, pbits, fit) || improved;
					}
				}

				// A pass without a gain has tested all neighbours of the same fit, so further
				// passes would repeat it.
				if ( !improved )
				{
					break;
				}
			}
		}

		/* The texels of a tile split by a partition. */
		void
		splitTile (const int texels[16][4], uint32_t subsets, uint32_t partition, Subset * split) noexcept
		{
			for ( uint32_t subset = 0; subset < subsets; ++subset )
			{
				// The counts act as write positions below and must start at zero even when the
				// array is reused.
				split[subset].count = 0;
			}

			for ( uint32_t texel = 0; texel < 16; ++texel )
			{
				auto & subset = split[subsetOf(subsets, partition, texel)];

				std::memcpy(subset.texels[subset.count], texels[texel], sizeof(texels[texel]));
				subset.positions[subset.count] = static_cast< uint8_t >(texel);
				++subset.count;
			}
		}

		/* Encodes a tile in a mode with one index set (0, 1, 2, 3, 6, 7) and one partition; keeps it when better. */
		void
		tryVectorMode (const int texels[16][4], uint32_t mode, uint32_t partition, bool opaque, bool polish, Shortlist & shortlist) noexcept
		{
			const auto & info = Modes[mode];
			// Modes without alpha bits fit three channels and drop the alpha, so encodeBC7 uses
			// them for opaque tiles only. With alpha bits, an opaque tile keeps channel 3 exact.
			const FitLayout layout{info.alphaBits > 0 ? 4U : 3U, info.colorBits, info.alphaBits, info.pbitKind, info.indexBits, opaque && info.alphaBits > 0 ? 3U : NoKeptChannel};

			Subset split[3];
			splitTile(texels, info.subsets, partition, split);

			// Taken once for the whole attempt; the list does not change until the offer at the
			// end.
			const auto limit = shortlist.limit();
			Candidate candidate;
			candidate.mode = mode;
			candidate.partition = partition;
			// The default is the maximum, and adding to it would wrap.
			candidate.error = 0;

			for ( uint32_t subset = 0; subset < info.subsets; ++subset )
			{
				// Passes on what is left of the limit. The subtraction cannot wrap, because the
				// loop returns as soon as the sum reaches the limit.
				auto fit = fitSubset(split[subset], layout, !polish, limit - candidate.error);

				if ( polish )
				{
					polishFit(split[subset], layout, fit);
				}

				candidate.error += fit.error;

				if ( candidate.error >= limit )
				{
					return;
				}

				std::memcpy(candidate.codes[subset], fit.codes, sizeof(fit.codes));
				candidate.pbits[subset][0] = fit.pbits[0];
				candidate.pbits[subset][1] = fit.pbits[1];

				for ( uint32_t texel = 0; texel < split[subset].count; ++texel )
				{
					// The fit numbers the texels within the subset; the block needs them in tile
					// order.
					candidate.indices[split[subset].positions[texel]] = fit.indices[texel];
				}

				if ( layout.channels == 3 )
				{
					/* The three-channel modes decode an opaque alpha: nothing to store. */
					for ( uint32_t endpoint = 0; endpoint < 2; ++endpoint )
					{
						candidate.codes[subset][endpoint][3] = 0;
					}
				}
			}

			shortlist.offer(candidate);
		}

		/* Encodes a tile in mode 4 or 5 with one rotation (and for mode 4 one index selection); keeps it when better. */
		void
		trySeparateAlphaMode (const int texels[16][4], uint32_t mode, uint32_t rotation, uint32_t indexSelection, bool opaque, bool polish, Shortlist & shortlist) noexcept
		{
			const auto & info = Modes[mode];

			Subset colour;
			Subset scalar;
			colour.count = 16;
			scalar.count = 16;

			for ( uint32_t texel = 0; texel < 16; ++texel )
			{
				int rotated[4]{texels[texel][0], texels[texel][1], texels[texel][2], texels[texel][3]};

				if ( rotation != 0 )
				{
					// Rotation 1, 2 or 3 exchanges alpha with red, green or blue, so that the
					// channel which fits the colour line worst can have endpoints and indices of
					// its own. The decoder swaps them back.
					std::swap(rotated[rotation - 1], rotated[3]);
				}

				std::memcpy(colour.texels[texel], rotated, sizeof(rotated));
				colour.positions[texel] = static_cast< uint8_t >(texel);
				// Stored in channel 0, which the one-channel scalar layout reads with its
				// colorBits, filled from the mode's alpha bits.
				scalar.texels[texel][0] = rotated[3];
				scalar.positions[texel] = static_cast< uint8_t >(texel);
			}

			// Index selection 1 hands the secondary set to the colour and the primary to the
			// scalar. In mode 4 that gives the colour three index bits and the scalar two instead
			// of the reverse.
			const uint32_t colourIndexBits = indexSelection == 0 ? info.indexBits : info.index2Bits;
			const uint32_t scalarIndexBits = indexSelection == 0 ? info.index2Bits : info.indexBits;
			/* On an opaque tile the alpha travels in the scalar (no rotation) or in the colour channel it was swapped with. */
			const FitLayout scalarLayout{1, info.alphaBits, 0, 0, scalarIndexBits, opaque && rotation == 0 ? 0U : NoKeptChannel};
			// Three channels, so the fourth value in each colour texel is ignored. With rotation 2
			// on an opaque tile the scalar is green, and the alpha of 255 sits in colour channel
			// 1, which must then stay exact.
			const FitLayout colourLayout{3, info.colorBits, 0, 0, colourIndexBits, opaque && rotation != 0 ? rotation - 1 : NoKeptChannel};

			const auto limit = shortlist.limit();
			auto scalarFit = fitSubset(scalar, scalarLayout, !polish, limit);

			if ( polish )
			{
				polishFit(scalar, scalarLayout, scalarFit);
			}

			// The scalar alone already uses up the limit, so the dearer colour fit is saved.
			if ( scalarFit.error >= limit )
			{
				return;
			}

			auto colourFit = fitSubset(colour, colourLayout, !polish, limit - std::min(limit, scalarFit.error));

			if ( polish )
			{
				polishFit(colour, colourLayout, colourFit);
			}

			const auto error = colourFit.error + scalarFit.error;

			if ( error >= limit )
			{
				return;
			}

			Candidate candidate;
			candidate.mode = mode;
			candidate.rotation = rotation;
			candidate.indexSelection = indexSelection;
			candidate.error = error;

			for ( uint32_t endpoint = 0; endpoint < 2; ++endpoint )
			{
				// Copies three codes and then puts the scalar into the alpha slot, where
				// fixAnchors and pack expect it whatever the rotation.
				std::memcpy(candidate.codes[0][endpoint], colourFit.codes[endpoint], 3);
				candidate.codes[0][endpoint][3] = scalarFit.codes[endpoint][0];
			}

			/* The primary index set is the one of index bits, the secondary the one of index-2 bits. */
			if ( indexSelection == 0 )
			{
				std::memcpy(candidate.indices, colourFit.indices, 16);
				std::memcpy(candidate.indices2, scalarFit.indices, 16);
			}
			else
			{
				std::memcpy(candidate.indices, scalarFit.indices, 16);
				std::memcpy(candidate.indices2, colourFit.indices, 16);
			}

			shortlist.offer(candidate);
		}

		/* The line-fit residual of every partition: the variance a subset's principal axis leaves, summed over subsets. */
		template< uint32_t subsets, uint32_t partitionCount >
		void
		estimatePartitions (const int texels[16][4], uint32_t channels, float residuals[partitionCount]) noexcept
		{
			for ( uint32_t partition = 0; partition < partitionCount; ++partition )
			{
				float total = 0.0F;

				for ( uint32_t subset = 0; subset < subsets; ++subset )
				{
					float sums[4]{};
					float products[4][4]{};
					float count = 0.0F;

					for ( uint32_t texel = 0; texel < 16; ++texel )
					{
						if ( subsetOf(subsets, partition, texel) != subset )
						{
							continue;
						}

						count += 1.0F;

						for ( uint32_t row = 0; row < channels; ++row )
						{
							const auto value = static_cast< float >(texels[texel][row]);
							sums[row] += value;

							for ( uint32_t column = row; column < channels; ++column )
							{
								products[row][column] += value * static_cast< float >(texels[texel][column]);
							}
						}
					}

					// A single texel lies on any line and leaves no residual.
					if ( count <= 1.0F )
					{
						continue;
					}

					float covariance[4][4]{};
					float trace = 0.0F;

					for ( uint32_t row = 0; row < channels; ++row )
					{
						for ( uint32_t column = row; column < channels; ++column )
						{
							// Covariance from running sums: the sum of products less the product
							// of sums over the count. It spares a second pass over the texels to
							// subtract the mean.
							covariance[row][column] = products[row][column] - sums[row] * sums[column] / count;
							covariance[column][row] = covariance[row][column];
						}

						trace += covariance[row][row];
					}

					/* A rough axis is enough to rank the partitions. */
					float axis[4]{};
					principalAxis(covariance, channels, axis, 3);

					float eigenvalue = 0.0F;

					for ( uint32_t row = 0; row < channels; ++row )
					{
						float product = 0.0F;

						for ( uint32_t column = 0; column < channels; ++column )
						{
							// Builds axis * covariance * axis, the spread along the axis. The
							// trace is the whole spread, so their difference is the squared
							// distance of the texels from the line. A subset with just two colours
							// leaves about 0.
							product += covariance[row][column] * axis[column];
						}

						eigenvalue += axis[row] * product;
					}

					// Rounding can push the difference slightly below zero, which would favour a
					// partition for no reason.
					total += std::max(0.0F, trace - eigenvalue);
				}

				residuals[partition] = total;
			}
		}

		/* The indices of the smallest residuals, in increasing order (ties keep the lower partition). */
		template< uint32_t partitionCount >
		size_t
		bestPartitions (const float residuals[partitionCount], uint32_t limit, uint32_t * chosen, size_t wanted) noexcept
		{
			// Insertion sort that keeps the first wanted places. chosen must have room for that
			// many, and limit restricts the search to the lowest partition numbers.
			size_t count = 0;

			for ( uint32_t partition = 0; partition < limit; ++partition )
			{
				size_t position = count;

				while ( position > 0 && residuals[chosen[position - 1]] > residuals[partition] )
				{
					// On a full list position starts one past the end, so the first shift writes
					// nothing and the worst entry drops out. With two wanted, residuals 3 and 8
					// and a new 5, the 8 is dropped and the 5 takes its place.
					if ( position < wanted )
					{
						chosen[position] = chosen[position - 1];
					}

					--position;
				}

				if ( position < wanted )
				{
					chosen[position] = partition;
					count = std::min(count + 1, wanted);
				}
			}

			return count;
		}

		/* Writes bits least significant first. */
		class BitWriter final
		{
			public:

				explicit BitWriter (uint8_t * block) noexcept
					: m_block{block}
				{
					// write only sets bits and never clears them, so the block must start at zero.
					std::memset(m_block, 0, BC7BlockBytes);
				}

				void
				write (uint32_t value, uint32_t bits) noexcept
				{
					// The position advances for zero bits too. Writing 6 with three bits at
					// position 6 leaves bit 6 clear, sets bit 7 and continues in bit 0 of the next
					// byte. A width of 0 writes nothing, which is how fields absent from a mode
					// vanish.
					for ( uint32_t bit = 0; bit < bits; ++bit, ++m_position )
					{
						if ( ((value >> bit) & 1U) != 0 )
						{
							m_block[m_position >> 3] = static_cast< uint8_t >(m_block[m_position >> 3] | (1U << (m_position & 7U)));
						}
					}
				}

			private:

				uint8_t * m_block;
				uint32_t m_position{0};
		};

		/* Flips the subsets whose anchor texel would need the top index bit, by swapping their endpoints. */
		void
		fixAnchors (Candidate & candidate) noexcept
		{
			const auto & info = Modes[candidate.mode];

			for ( uint32_t subset = 0; subset < info.subsets; ++subset )
			{
				const auto anchor = anchorOf(info.subsets, candidate.partition, subset);
				const uint32_t topBit = 1U << (info.indexBits - 1);

				if ( info.index2Bits == 0 )
				{
					// The format stores the anchor's index without its top bit and decodes that
					// bit as 0, so a set one would be lost.
					if ( (candidate.indices[anchor] & topBit) == 0 )
					{
						continue;
					}

					const auto highest = static_cast< uint8_t >((1U << info.indexBits) - 1);

					std::swap(candidate.codes[subset][0], candidate.codes[subset][1]);
					std::swap(candidate.pbits[subset][0], candidate.pbits[subset][1]);

					for ( uint32_t texel = 0; texel < 16; ++texel )
					{
						if ( subsetOf(info.subsets, candidate.partition, texel) == subset )
						{
							// Interpolation weights are symmetric, so highest - index with swapped
							// endpoints decodes to the same colour. With four bits an anchor of 11
							// becomes 4, and its top bit is clear. Only texels of this subset may
							// change, since the others keep their endpoints.
							candidate.indices[texel] = static_cast< uint8_t >(highest - candidate.indices[texel]);
						}
					}

					continue;
				}

				/* Modes 4 and 5: the colour and the scalar endpoints swap separately, with the index set each one uses. */
				const bool colourInPrimary = candidate.indexSelection == 0;
				const auto primaryHighest = static_cast< uint8_t >((1U << info.indexBits) - 1);
				const auto secondaryHighest = static_cast< uint8_t >((1U << info.index2Bits) - 1);

				// These modes have one subset, so texel 0 is the anchor of both index sets. Each
				// set is tested and flipped on its own.
				if ( (candidate.indices[0] & topBit) != 0 )
				{
					for ( auto & index : candidate.indices )
					{
						index = static_cast< uint8_t >(primaryHighest - index);
					}

					for ( uint32_t channel = 0; channel < 4; ++channel )
					{
						// Swaps channels 0 to 2 when the colour uses the primary set, and only
						// channel 3 when the scalar does. The test for the secondary set is the
						// opposite one, so no endpoint is swapped for the wrong indices.
						if ( (channel < 3) == colourInPrimary )
						{
							std::swap(candidate.codes[0][0][channel], candidate.codes[0][1][channel]);
						}
					}
				}

				if ( (candidate.indices2[0] & (1U << (info.index2Bits - 1))) != 0 )
				{
					for ( auto & index : candidate.indices2 )
					{
						index = static_cast< uint8_t >(secondaryHighest - index);
					}

					for ( uint32_t channel = 0; channel < 4; ++channel )
					{
						if ( (channel < 3) != colourInPrimary )
						{
							std::swap(candidate.codes[0][0][channel], candidate.codes[0][1][channel]);
						}
					}
				}
			}
		}

		void
		pack (Candidate candidate, uint8_t * block) noexcept
		{
			// Has to run before any bit is written, as it changes endpoints, p-bits and indices.
			// It works on the copy taken by value, so the caller's candidate stays as it was.
			fixAnchors(candidate);

			const auto & info = Modes[candidate.mode];
			BitWriter writer{block};

			// The mode is a run of zeros closed by a one: mode 6 writes six zeros and a one. The
			// fields that follow have a fixed order and fill the block exactly; for mode 6 that is
			// 7 + 42 + 14 + 2 + 63 = 128 bits.
			writer.write(1U << candidate.mode, candidate.mode + 1);
			writer.write(candidate.partition, info.partitionBits);
			writer.write(candidate.rotation, info.rotationBits);
			writer.write(candidate.indexSelection, info.indexSelectionBits);

			for ( uint32_t channel = 0; channel < 3; ++channel )
			{
				// Colour is grouped by channel, then by subset, then by endpoint, and not as whole
				// endpoints.
				for ( uint32_t subset = 0; subset < info.subsets; ++subset )
				{
					writer.write(candidate.codes[subset][0][channel], info.colorBits);
					writer.write(candidate.codes[subset][1][channel], info.colorBits);
				}
			}

			if ( info.alphaBits > 0 )
			{
				for ( uint32_t subset = 0; subset < info.subsets; ++subset )
				{
					writer.write(candidate.codes[subset][0][3], info.alphaBits);
					writer.write(candidate.codes[subset][1][3], info.alphaBits);
				}
			}

			for ( uint32_t subset = 0; subset < info.subsets; ++subset )
			{
				if ( info.pbitKind == 1 )
				{
					writer.write(candidate.pbits[subset][0], 1);
					writer.write(candidate.pbits[subset][1], 1);
				}
				else if ( info.pbitKind == 2 )
				{
					// Both endpoints hold the same p-bit in this kind, so the first stands for the
					// pair.
					writer.write(candidate.pbits[subset][0], 1);
				}
			}

			const auto isAnchor = [&] (uint32_t texel) {
				for ( uint32_t subset = 0; subset < info.subsets; ++subset )
				{
					if ( anchorOf(info.subsets, candidate.partition, subset) == texel )
					{
						return true;
					}
				}

				return false;
			};

			for ( uint32_t texel = 0; texel < 16; ++texel )
			{
				// An anchor takes one bit less. fixAnchors has cleared its top bit, so dropping it
				// loses nothing.
				writer.write(candidate.indices[texel], info.indexBits - (isAnchor(texel) ? 1 : 0));
			}

			if ( info.index2Bits > 0 )
			{
				for ( uint32_t texel = 0; texel < 16; ++texel )
				{
					writer.write(candidate.indices2[texel], info.index2Bits - (texel == 0 ? 1 : 0));
				}
			}
		}
	}

	void
	prepareTables () noexcept
	{
		// Calls the accessor for its effect alone and drops the result; evaluateEndpoints and
		// evaluateRoundings go through the same accessor for their tables.
		static_cast< void >(quantTables());
	}

	void
	encodeBC7 (const uint8_t * tile, uint8_t * block) noexcept
	{
		int texels[16][4]{};
		bool opaque = true;

		for ( uint32_t texel = 0; texel < 16; ++texel )
		{
			for ( uint32_t channel = 0; channel < 4; ++channel )
			{
				texels[texel][channel] = tile[texel * 4 + channel];
			}

			// One texel below 255 makes the whole tile non-opaque. The flag decides which modes
			// are tried and whether alpha must stay exact.
			opaque = opaque && tile[texel * 4 + 3] == 255;
		}

		Shortlist shortlist;

		/* One subset first: a smooth tile ends here. */
		tryVectorMode(texels, 6, 0, opaque, false, shortlist);

		for ( uint32_t rotation = 0; rotation < 4 && shortlist.bestError() > 0; ++rotation )
		{
			/* On an opaque tile the unrotated separate alpha only wastes bits. */
			if ( opaque && rotation == 0 )
			{
				continue;
			}

			// Index selection is varied for mode 4 only, whose two index sets differ in width.
			trySeparateAlphaMode(texels, 5, rotation, 0, opaque, false, shortlist);
			trySeparateAlphaMode(texels, 4, rotation, 0, opaque, false, shortlist);
			trySeparateAlphaMode(texels, 4, rotation, 1, opaque, false, shortlist);
		}

		if ( shortlist.bestError() > 0 )
		{
			float residuals[64]{};
			uint32_t chosen[TwoSubsetCandidates]{};

			// An opaque tile leaves alpha out, since it is constant and adds no spread.
			estimatePartitions< 2, 64 >(texels, opaque ? 3 : 4, residuals);

			const auto count = bestPartitions< 64 >(residuals, 64, chosen, TwoSubsetCandidates);

			for ( size_t index = 0; index < count && shortlist.bestError() > 0; ++index )
			{
				if ( opaque )
				{
					tryVectorMode(texels, 1, chosen[index], opaque, false, shortlist);
					tryVectorMode(texels, 3, chosen[index], opaque, false, shortlist);
				}
				else
				{
					// Mode 7 is the two-subset mode that stores alpha; modes 1 and 3 would decode
					// it as opaque.
					tryVectorMode(texels, 7, chosen[index], opaque, false, shortlist);
				}
			}
		}

		// The three-subset modes store no alpha, so a tile with transparency never gets here.
		if ( opaque && shortlist.bestError() > 0 )
		{
			float residuals[64]{};
			uint32_t chosen[ThreeSubsetCandidates]{};

			estimatePartitions< 3, 64 >(texels, 3, residuals);

			// Mode 0 has four partition bits and can name only the first 16 partitions, hence the
			// lower limit. Mode 2 below chooses from all 64 with the same residuals.
			auto count = bestPartitions< 64 >(residuals, 16, chosen, ThreeSubsetCandidates);

			for ( size_t index = 0; index < count && shortlist.bestError() > 0; ++index )
			{
				tryVectorMode(texels, 0, chosen[index], opaque, false, shortlist);
			}

			count = bestPartitions< 64 >(residuals, 64, chosen, ThreeSubsetCandidates);

			for ( size_t index = 0; index < count && shortlist.bestError() > 0; ++index )
			{
				tryVectorMode(texels, 2, chosen[index], opaque, false, shortlist);
			}
		}

		/* The best few again, their endpoints walked to a local minimum. */
		Shortlist polished;

		for ( size_t index = 0; index < shortlist.count(); ++index )
		{
			// Seeding with the unpolished entries guarantees that the result is no worse than the
			// quick search, and gives the polishing attempts a limit to beat.
			polished.offer(shortlist[index]);
		}

		for ( size_t index = 0; index < shortlist.count() && polished.bestError() > 0; ++index )
		{
			const auto & entry = shortlist[index];

			// A secondary index set marks modes 4 and 5, which must be repeated with their
			// rotation and index selection; the others are repeated with their partition.
			if ( Modes[entry.mode].index2Bits > 0 )
			{
				trySeparateAlphaMode(texels, entry.mode, entry.rotation, entry.indexSelection, opaque, true, polished);
			}
			else
			{
				tryVectorMode(texels, entry.mode, entry.partition, opaque, true, polished);
			}
		}

		// Entry 0 has the smallest error. The list is not empty, because the first mode 6 attempt
		// runs without a limit.
		pack(polished[0], block);
	}
}
