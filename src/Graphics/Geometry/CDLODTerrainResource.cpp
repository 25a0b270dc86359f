/*
 * Turns one square height grid into what a quadtree terrain needs for drawing, height streaming
 * and ray tracing. load() takes the level counts and distance tables from planCDLODTerrain(),
 * quantises the heights to 16 bits, then builds the coarser height levels and the height range of
 * each quadtree node. From then on planClipmapUpload() stages the height strips a camera move
 * needs, and commitClipmapUpload() makes the new centres current. prepareAdaptiveRendering() walks
 * the quadtree through selectNode() to list the patches to draw, while the ray-tracing mesh is cut
 * straight from the float grid.
 */
#include "CDLODTerrainResource.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Graphics/Frustum.hpp"
#include "Tracer.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/IndexBufferObject.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/UniformBufferObject.hpp"
#include "Vulkan/VertexBufferObject.hpp"

namespace Ovl::Graphics::Geometry
{
	namespace
	{
#if defined(__SSE2__)
		/* Float steps are off the double reference by at most 3 roundings of 2^-24 relative (the difference, the scale,
		 * the product; a subnormal difference is exact), 0.0118 over [0, 65536], and adding the half and the margin
		 * rounds by at most 0.001 more: a lane whose scaled value is further than this margin from a rounding boundary
		 * rounds as the reference does. */
		constexpr float FloatRoundingMargin{1.0F / 64.0F};

		/**
		 * @brief The quantisation of heights[0, 8) into out in double precision, two lanes at a time: the steps of
		 * quantizeCDLODHeight() without a branch.
		 */
		inline void
		quantizeEightHeightsInDouble (const float * heights, __m128d minimum, __m128d scale, uint16_t * out) noexcept
		{
			const __m128d top = _mm_set1_pd(65535.0);
			const __m128d half = _mm_set1_pd(0.5);
			const __m128i bias = _mm_set1_epi32(32768);
			const __m128i unbias = _mm_set1_epi16(static_cast< int16_t >(-32768));

			/* Below a half (NaN included: the comparison fails) the value is 0, else at most the top; over [0.5, 65535]
			 * adding the half is exact, so the truncation rounds halves up. */
			const auto pair = [&] (__m128 two) {
				const __m128d scaled = _mm_mul_pd(_mm_sub_pd(_mm_cvtps_pd(two), minimum), scale);
				// The minimum is taken whatever the comparison says; a lane under a half is then
				// cleared by the all-zero mask, which replaces the early return a scalar version
				// would take.
				const __m128d bounded = _mm_and_pd(_mm_cmpge_pd(scaled, half), _mm_min_pd(scaled, top));

				// Scaled heights of 0.4, 2.4 and 2.5 arrive here as 0, 2.4 and 2.5, so the
				// truncated sums are 0, 2 and 3.
				return _mm_cvttpd_epi32(_mm_add_pd(bounded, half));
			};

			const __m128 first = _mm_loadu_ps(heights);
			const __m128 second = _mm_loadu_ps(heights + 4);
			// Each conversion leaves two integers in the lower half of its register, so two of
			// them are joined into four lanes. The bias moves [0, 65535] to [-32768, 32767], the
			// range the signed pack holds without saturating.
			const __m128i low = _mm_sub_epi32(_mm_unpacklo_epi64(pair(first), pair(_mm_movehl_ps(first, first))), bias);
			const __m128i high = _mm_sub_epi32(_mm_unpacklo_epi64(pair(second), pair(_mm_movehl_ps(second, second))), bias);

			// Flipping the top bit undoes the bias: 65535 became 32767 (0x7FFF) and returns as
			// 0xFFFF, 0 became -32768 (0x8000) and returns as 0.
			_mm_storeu_si128(reinterpret_cast< __m128i * >(out), _mm_xor_si128(_mm_packs_epi32(low, high), unbias));
		}

		/**
		 * @brief The quantisation of heights[0, 8) into out in single precision, except the lanes too close to a rounding
		 * boundary for the float error, taken in double precision: the same values as quantizeCDLODHeight().
		 */
		inline void
		quantizeEightHeights (const float * heights, __m128 minimum, __m128 scale, float minimumHeight, float heightRange, uint16_t * out) noexcept
		{
			const __m128 zero = _mm_setzero_ps();
			const __m128 top = _mm_set1_ps(65535.0F);
			const __m128 below = _mm_set1_ps(0.5F - FloatRoundingMargin);
			const __m128 above = _mm_set1_ps(0.5F + FloatRoundingMargin);
			const __m128i bias = _mm_set1_epi32(32768);
			const __m128i unbias = _mm_set1_epi16(static_cast< int16_t >(-32768));

			/* max with 0 first takes NaN to 0 (maxps answers its second operand when one is NaN), min holds the top. The
			 * value plus a half, less and more the margin, truncates to the same integer when the margin holds no rounding
			 * boundary: the reference's rounding of halves up. */
			const auto bracket = [&] (__m128 four, __m128i & low, __m128i & high) {
				const __m128 scaled = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_sub_ps(four, minimum), scale), zero), top);
				// With a scaled value of 7.30 both sums truncate to 7 and the lane is settled.
				// With 7.49 they are about 7.974 and 8.006, giving 7 and 8: the float error could
				// decide the result, so the lane counts as too close.
				low = _mm_cvttps_epi32(_mm_add_ps(scaled, below));
				high = _mm_cvttps_epi32(_mm_add_ps(scaled, above));
			};

			__m128i lowFirst;
			__m128i highFirst;
			__m128i lowSecond;
			__m128i highSecond;
			bracket(_mm_loadu_ps(heights), lowFirst, highFirst);
			bracket(_mm_loadu_ps(heights + 4), lowSecond, highSecond);

			/* Packed to 16 bits through a signed bias (SSE2 has no unsigned 32 to 16 bit saturation). */
			const __m128i packed = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(highFirst, bias), _mm_sub_epi32(highSecond, bias)), unbias);
			// The upper bracket is stored before the check because it is right whenever both
			// brackets agree; otherwise the double-precision pass overwrites all eight values.
			_mm_storeu_si128(reinterpret_cast< __m128i * >(out), packed);

			/* Eight lanes one of which has a boundary within its margin are taken again in double precision. */
			const auto close = static_cast< unsigned >(_mm_movemask_epi8(_mm_packs_epi32(_mm_cmpeq_epi32(lowFirst, highFirst), _mm_cmpeq_epi32(lowSecond, highSecond))));

			if ( close != 0xFFFFU ) [[unlikely]]
			{
				// The scale is worked out again from the range in double precision: widening the
				// float scale would carry its rounding into the reference result.
				quantizeEightHeightsInDouble(heights, _mm_set1_pd(static_cast< double >(minimumHeight)), _mm_set1_pd(65535.0 / static_cast< double >(heightRange)), out);
			}
		}
#endif
	}

	namespace
	{
		/** @brief quantizeCDLODHeights() with its range's constants worked out once, for the many rows of a strip. */
		class HeightRunQuantizer final
		{
			public:

				HeightRunQuantizer (float minimumHeight, float heightRange) noexcept
					: m_minimumHeight{minimumHeight}, m_heightRange{heightRange}
				{
#if defined(__SSE2__)
					/* The float margin holds for a normal, finite scale over a finite minimum; other ranges take the
					 * double form. */
					const double scale = 65535.0 / static_cast< double >(heightRange);

					// A zero range makes the scale infinite, and a negative range fails the last
					// comparison; both end in the one-by-one path. The last two tests keep the
					// scale a normal number once narrowed to float, as a subnormal one would lose
					// the precision the margin counts on.
					m_singlePrecision = std::isfinite(minimumHeight) && std::isnormal(scale) && scale <= static_cast< double >(std::numeric_limits< float >::max()) && static_cast< float >(scale) >= std::numeric_limits< float >::min();
					m_minimum = _mm_set1_ps(minimumHeight);
					m_scale = _mm_set1_ps(static_cast< float >(scale));
#endif
				}

				// Writes count values to out, which must not be shorter than that. Both paths give
				// the same values, so splitting a run differently changes nothing in the result.
				void
				operator() (const float * heights, size_t count, uint16_t * out) const noexcept
				{
					size_t index = 0;

#if defined(__SSE2__)
					if ( m_singlePrecision )
					{
						for ( ; index + 8 <= count; index += 8 )
						{
							quantizeEightHeights(heights + index, m_minimum, m_scale, m_minimumHeight, m_heightRange, out + index);
						}
					}
#endif

					// Takes what the blocks of eight left over, 3 heights out of 19 for instance,
					// or the whole run when the vector path is not compiled in or was ruled out by
					// the constructor.
					for ( ; index < count; ++index )
					{
						out[index] = quantizeCDLODHeight(heights[index], m_minimumHeight, m_heightRange);
					}
				}

			private:

				float m_minimumHeight;
				float m_heightRange;
#if defined(__SSE2__)
				// Decided once by the constructor; while it is false the two vector constants
				// below are not used.
				bool m_singlePrecision{false};
				__m128 m_minimum;
				__m128 m_scale;
#endif
		};
	}

	void
	quantizeCDLODHeights (const float * heights, size_t count, float minimumHeight, float heightRange, uint16_t * out) noexcept
	{
		// The quantizer lives for this one call; code with many runs over one range should keep a
		// HeightRunQuantizer instead of repeating the set-up.
		HeightRunQuantizer{minimumHeight, heightRange}(heights, count, out);
	}

	namespace
	{
		constexpr uint32_t SmallestClipLevelTexels{256};
		// Serves as the range of the coarsest level, which no finite distance exceeds, and as the
		// starting bound when searching for lowest and highest heights.
		constexpr float LargestFinite{std::numeric_limits< float >::max()};
		// Paired with an inverse span of 0 for the levels that do not morph.
		constexpr float NoMorphStart{1e30F};
		// Kept under 1 so that a morph zone has some width: at a ratio of 1 the start would meet
		// the range and the inverse span would divide by zero.
		constexpr float MaximumMorphStartRatio{0.95F};

		/* Builds a message from its pieces, in the stream's default number format. */
		template< typename ... pieces_t >
		std::string
		message (const pieces_t & ... pieces)
		{
			std::ostringstream stream;
			(stream << ... << pieces);

			return stream.str();
		}

		/* ⌊a / b⌋ for b > 0, also for negative a. */
		int64_t
		floorDivide (int64_t a, int64_t b) noexcept
		{
			const int64_t quotient = a / b;

			// Integer division rounds towards zero, so -7 / 4 gives -1 with remainder -3 and must
			// be lowered to -2. Without this, centres on the negative side of the map would snap
			// differently from those on the positive side.
			return (a % b != 0 && a < 0) ? quotient - 1 : quotient;
		}

		/* The grid size and the patch: false when the patch does not tile the grid in a power-of-two quadtree. */
		bool
		gridFitsPatch (uint32_t cellCount, uint32_t patchQuads) noexcept
		{
			// The test for at least 2 quads comes first because the remainders and the quotient
			// divide by patchQuads. 1024 cells with patches of 64 give 16 nodes per side and pass;
			// patches of 48 leave a remainder of 16 and are refused.
			return patchQuads >= 2 && patchQuads % 2 == 0 && cellCount != 0 && std::has_single_bit(cellCount) && cellCount % patchQuads == 0 && patchQuads <= cellCount && std::has_single_bit(cellCount / patchQuads);
		}

		/* The clip level and its step: false when the step is 0 or exceeds an eighth of a power-of-two level of 256 texels or more. */
		bool
		clipLevelMoves (uint32_t clipLevelTexels, uint32_t clipUpdateTexels) noexcept
		{
			// The product is taken in 64 bits so that a huge step cannot wrap round to a small
			// value and pass. A level of 1024 texels accepts steps of up to 128.
			return clipLevelTexels >= SmallestClipLevelTexels && std::has_single_bit(clipLevelTexels) && clipUpdateTexels != 0 && static_cast< uint64_t >(clipUpdateTexels) * 8 <= clipLevelTexels;
		}

		/* The range and morph tables of the level-of-detail layout; false with the error set when no detail distance fits. */
		bool
		buildLevelOfDetailTables (std::string_view name, float cellSize, CDLODTerrainLayout & layout)
		{
			auto & parameters = layout.parameters;
			const auto halfClipLevel = static_cast< float >(parameters.clipLevelTexels / 2);
			// Half a clip level, less the distance its centre may lag behind the camera and less
			// the diagonal of a patch. With 1024 texels, a step of 8 and patches of 64 quads, 512
			// - 10 - 90.5 leaves about 411.5 cells.
			const float largest = (halfClipLevel - static_cast< float >(parameters.clipUpdateTexels + 2) - 1.4142135F * static_cast< float >(parameters.patchQuads)) * cellSize;

			// Written as a negation so that a NaN, from a NaN cell size for instance, is refused
			// along with zero and negative distances.
			if ( !(largest > 0.0F) )
			{
				layout.error = message("Terrain '", name, "': clip levels of ", parameters.clipLevelTexels, " texels cannot hold patches of ", parameters.patchQuads, " quads (", parameters.clipUpdateTexels, " update texels) — no detail distance fits.");

				return false;
			}

			/* A NaN detail distance cannot be kept: it takes the largest distance that fits. */
			if ( parameters.detailDistance > largest || std::isnan(parameters.detailDistance) )
			{
				// The message is built before the value is replaced, since it quotes the distance
				// that was asked for.
				layout.warnings.push_back(message("Terrain '", name, "': a detail distance of ", parameters.detailDistance, " m would outrun the clip levels, clamped to ", largest, " m."));
				parameters.detailDistance = largest;
			}

			// The threshold is two patch diagonals: patches of 64 quads of 1 m need about 181 m. A
			// shorter distance is only reported, and the terrain still loads with it.
			if ( parameters.detailDistance < 2.828427F * static_cast< float >(parameters.patchQuads) * cellSize )
			{
				layout.warnings.push_back(message("Terrain '", name, "': a detail distance of ", parameters.detailDistance, " m is short for patches of ", static_cast< float >(parameters.patchQuads) * cellSize, " m — levels may meet two by two."));
			}

			fillLevelOfDetailTables(parameters.detailDistance, parameters.morphStartRatio, layout.lodLevelCount, layout.lodRanges, layout.morphConstants);

			return true;
		}
	}

	// Fills the whole of both tables, including entries past the last level in use. Ranges double
	// from level to level, and each morph zone lies in the band between a level's range and that
	// of the level below it.
	void
	fillLevelOfDetailTables (float detailDistance, float morphStartRatio, uint32_t levelCount, std::array< float, CDLODMaximumLevelsOfDetail > & ranges, std::array< std::pair< float, float >, CDLODMaximumLevelsOfDetail > & morphs) noexcept
	{
		// NaN is tested apart because std::clamp hands a NaN back unchanged, and it would spread
		// to the start and span of all morphing levels.
		const float ratio = std::isnan(morphStartRatio) ? 0.0F : std::clamp(morphStartRatio, 0.0F, MaximumMorphStartRatio);
		const uint32_t levels = std::clamp(levelCount, 1U, CDLODMaximumLevelsOfDetail);

		for ( uint32_t level = 0; level < CDLODMaximumLevelsOfDetail; ++level )
		{
			ranges[level] = detailDistance * std::ldexp(1.0F, static_cast< int >(level));
		}

		// The coarsest level has no parent to fall back on, so its range is opened to cover the
		// map at any finite distance. This replaces its doubled value and must follow the loop
		// above.
		ranges[levels - 1] = LargestFinite;

		for ( uint32_t level = 0; level < CDLODMaximumLevelsOfDetail; ++level )
		{
			if ( level + 1 < levels )
			{
				const float range = ranges[level];
				const float previous = level == 0 ? 0.0F : ranges[level - 1];
				const float start = previous + (range - previous) * ratio;
				// The span is 99% of the zone, so the morph ends a little before the range. At a
				// detail distance of 400 m and a ratio of 0.5, level 0 starts at 200 m with a span
				// of 198 m and is done at 398 m; level 1 starts at 600 m and is done at 798 m.
				const float span = (range - start) * (-0.01F) + range - start;

				morphs[level] = {start, 1.0F / span};
			}
			else
			{
				// The last level has no coarser shape to morph into, and the entries beyond it are
				// not in use.
				morphs[level] = {NoMorphStart, 0.0F};
			}
		}
	}

	// Checks the sizes and settles level counts, clip level size and distance tables, without
	// touching any terrain object. A refusal is returned as a layout with its error set; fields
	// settled before it keep their values, so callers must test the error first. The returned
	// parameters can differ from those passed in.
	CDLODTerrainLayout
	planCDLODTerrain (std::string_view name, uint32_t cellCount, float cellSize, const CDLODTerrainParameters & parameters)
	{
		CDLODTerrainLayout layout;
		layout.parameters = parameters;

		auto & chosen = layout.parameters;

		if ( !gridFitsPatch(cellCount, chosen.patchQuads) )
		{
			layout.error = message("Terrain '", name, "': the grid's ", cellCount, " cells must be a power of two, and a power-of-two multiple of the patch (", chosen.patchQuads, " quads, even).");

			return layout;
		}

		if ( !clipLevelMoves(chosen.clipLevelTexels, chosen.clipUpdateTexels) )
		{
			layout.error = message("Terrain '", name, "': a clip level of ", chosen.clipLevelTexels, " texels (a power of two, at least 256) cannot move by ", chosen.clipUpdateTexels, " texels (at most an eighth of it).");

			return layout;
		}

		/* Both are powers of two: log2 of the node count per side is exact. */
		layout.lodLevelCount = static_cast< uint32_t >(std::countr_zero(cellCount / chosen.patchQuads)) + 1;

		if ( layout.lodLevelCount > CDLODMaximumLevelsOfDetail )
		{
			layout.error = message("Terrain '", name, "': ", layout.lodLevelCount, " levels of detail, ", CDLODMaximumLevelsOfDetail, " at most — use a larger patch.");

			return layout;
		}

		/* Shrink the clip levels to the terrain: a level twice the terrain's size holds nothing more. */
		const uint64_t margin = 2 * static_cast< uint64_t >(chosen.clipUpdateTexels);

		// With 256 cells and a step of 8, the terrain needs 276 texels: a level of 1024 is halved
		// to 512, but 256 would be too small, so it stays at 512.
		while ( chosen.clipLevelTexels > SmallestClipLevelTexels && chosen.clipLevelTexels / 2 >= cellCount + margin + 4 )
		{
			chosen.clipLevelTexels /= 2;
		}

		/* The first level whose samples, with the moving margin, fit in one clip level is the last one needed. */
		uint32_t fitting = 0;

		// With 4096 cells, levels of 1024 texels and a step of 8, the needs are 4117, 2069, 1045
		// and 533 texels: shift 3 is the first to fit, which gives 4 clip levels. The bound of 32
		// keeps the shift within the width of the cell count.
		while ( fitting < 32 && (cellCount >> fitting) + margin + 5 > chosen.clipLevelTexels )
		{
			++fitting;
		}

		layout.clipLevelCount = fitting + 1;

		// The second test requires the coarsest level to keep at least one cell on either side of
		// its middle sample, where the lattice coordinates have their origin.
		if ( layout.clipLevelCount > CDLODMaximumClipLevels || (cellCount >> layout.clipLevelCount) == 0 )
		{
			layout.error = message("Terrain '", name, "': ", layout.clipLevelCount, " clip levels of ", chosen.clipLevelTexels, " texels would be needed for ", cellCount, " cells, ", CDLODMaximumClipLevels, " at most.");

			return layout;
		}

		// The returned flag is not needed here: on failure the error is already in the layout.
		buildLevelOfDetailTables(name, cellSize, layout);

		return layout;
	}

	// Chooses a window width in cells and a power-of-two coarsening so that the window's two
	// triangles per coarse cell fit the budget. A budget under 3 counts as 2, the fewest triangles
	// that cover a square.
	RayTracingProxyPlan
	planRayTracingProxy (uint32_t cellCount, float cellSize, float extentMetres, uint32_t budget) noexcept
	{
		const uint64_t triangles = budget < 3 ? 2 : budget;
		const float cells = extentMetres / cellSize;

		/* lroundf of a NaN or huge value is undefined: such an extent takes the whole grid. */
		RayTracingProxyPlan plan;
		// An extent of 300 m over cells of 2 m gives 150 cells. A small negative extent gives 0,
		// and one as wide as the grid or wider takes the grid's own width.
		plan.extent = std::isfinite(cells) && cells < static_cast< float >(cellCount) ? static_cast< uint32_t >(std::max(0L, std::lroundf(cells))) : cellCount;

		if ( plan.extent >= 2 )
		{
			// At a step of 4, an extent of 1001 cells makes 250 coarse cells per side and 125,000
			// triangles. The product is formed in 64 bits because a large grid would overflow 32.
			// A step equal to the extent is the coarsest allowed, one cell for the whole window.
			while ( 2 * static_cast< uint64_t >(plan.extent / plan.step) * (plan.extent / plan.step) > triangles && plan.step < plan.extent )
			{
				plan.step *= 2;
			}
		}

		// The window must be a whole number of steps wide: 1001 cells at a step of 4 become 1000.
		// An extent of 0 is then raised to one step, so that the window is not empty.
		plan.extent -= plan.extent % plan.step;
		plan.extent = std::max(plan.extent, plan.step);

		return plan;
	}

	// Distance from the point to the nearest point of the box, 0 inside it. This is the measure
	// selectNode() compares with the level ranges.
	float
	distanceToBox (const Base::Math::Vector< 3, float > & point, const Interface::Box & box) noexcept
	{
		float squared = 0.0F;

		for ( int axis = 0; axis < 3; ++axis )
		{
			// On one axis at most one difference is positive for an ordered box: a point at 5
			// against [10, 20] gives max(5, 0, -15) = 5, and a point at 12 gives 0.
			const float gap = std::max({box.minimum[axis] - point[axis], 0.0F, point[axis] - box.maximum[axis]});
			squared += gap * gap;
		}

		return std::sqrt(squared);
	}


	// Lists two triangles per quad, quarter after quarter, so that a single quarter can be drawn
	// as one run of a fourth of the indices. selectNode() counts on this order. An odd patch, or
	// one under 2 quads, has no equal quarters and gives an empty list.
	std::vector< uint32_t >
	generateCDLODPatchIndices (uint32_t patchQuads)
	{
		if ( patchQuads < 2 || patchQuads % 2 != 0 )
		{
			return {};
		}

		const uint32_t width = patchQuads + 1;
		const uint32_t half = patchQuads / 2;

		std::vector< uint32_t > indices;
		indices.reserve(static_cast< size_t >(patchQuads) * patchQuads * 6);

		for ( uint32_t quarter = 0; quarter < 4; ++quarter )
		{
			// Bit 0 of the quarter picks the half along X and bit 1 the half along Z, the
			// numbering selectNode() uses for its children.
			const uint32_t firstColumn = (quarter & 1U) * half;
			const uint32_t firstRow = (quarter >> 1U) * half;

			for ( uint32_t row = firstRow; row < firstRow + half; ++row )
			{
				for ( uint32_t column = firstColumn; column < firstColumn + half; ++column )
				{
					const uint32_t a = row * width + column;
					const uint32_t b = a + 1;
					const uint32_t d = a + width;
					const uint32_t e = d + 1;

					// In a patch of 4 quads, rows hold 5 vertices and the last quarter begins at
					// vertex 12, with triangles 12, 17, 18 and 12, 18, 13. The diagonal runs the
					// same way in all quads.
					indices.insert(indices.end(), {a, d, e, a, e, b});
				}
			}
		}

		return indices;
	}

	CDLODTerrainResource::CDLODTerrainResource (Resources::AbstractServiceProvider & serviceProvider, std::string name) noexcept
		: Interface{serviceProvider, std::move(name), EnableHeightfieldSurface}
	{

	}

	// The hardware side is released here, while the members of this class still exist; they are
	// gone by the time the base destructor runs.
	CDLODTerrainResource::~CDLODTerrainResource ()
	{
		this->destroyFromHardware(true);
	}

	// Ends in failure by design: without a grid there is nothing to build, and the overload taking
	// a grid is the one that can succeed.
	bool
	CDLODTerrainResource::load ()
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		TraceWarning{TracerTag} << "This resource is not intended to be loaded by default!";

		return this->setLoadSuccess(false);
	}

	// Like the overload without arguments, reports failure whatever it is given; the JSON data is
	// not read.
	bool
	CDLODTerrainResource::load (const Json::Value & /*data*/)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		TraceWarning{TracerTag} << "This resource is not intended to be loaded by a JSON file!";

		return this->setLoadSuccess(false);
	}

	// The order of steps matters: the plan gives the number of clip levels and the final patch
	// size, the bounding box gives the height base and range, and both are needed before any level
	// is quantised or any node range built. The grid is kept by shared pointer, since later window
	// cuts read it again.
	bool
	CDLODTerrainResource::load (const std::shared_ptr< const Grid > & grid, const CDLODTerrainParameters & parameters)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		const auto start = std::chrono::steady_clock::now();

		if ( grid == nullptr || !grid->isValid() )
		{
			TraceError{TracerTag} << "The height grid is invalid !";

			return this->setLoadSuccess(false);
		}

		auto layout = planCDLODTerrain(this->name(), grid->cellCount(), grid->cellSize(), parameters);

		/* What the plan settled before a refusal stays, unused, as the load leaves it. */
		m_lodLevelCount = layout.lodLevelCount;

		if ( layout.error.has_value() )
		{
			TraceError{TracerTag} << *layout.error;

			return this->setLoadSuccess(false);
		}

		m_grid = grid;
		m_parameters = layout.parameters;
		m_cellCount = grid->cellCount();
		m_cellSize = grid->cellSize();
		m_boundingBox = grid->boundingBox();
		m_boundingSphere = grid->boundingSphere();
		m_minimumHeight = m_boundingBox.minimum[1];
		// The floor of one millimetre keeps a perfectly flat grid from giving a zero range, by
		// which the quantisation would divide.
		m_heightRange = std::max(0.001F, m_boundingBox.maximum[1] - m_boundingBox.minimum[1]);
		m_clipLevelCount = layout.clipLevelCount;

		/* Level 0 is quantised once here like the pyramid, so that streaming a strip copies runs of 16-bit samples. */
		m_heightLevelZero.quantize(m_grid->heights().data(), m_grid->pointCount(), m_minimumHeight, m_heightRange);

		if ( !this->buildHeightPyramid() )
		{
			return this->setLoadSuccess(false);
		}

		this->buildNodeHeightRanges();

		// Warnings wait until the build has succeeded, so a failed load reports its error alone.
		for ( const auto & warning : layout.warnings )
		{
			TraceWarning{TracerTag} << warning;
		}

		m_lodRanges = layout.lodRanges;
		m_morphConstants = layout.morphConstants;

		const float side = static_cast< float >(m_cellCount) * m_cellSize;
		const auto & multiplier = grid->uvMultiplier();
		const auto & offset = grid->uvOffset();

		// Two scales, then two offsets, for positions centred on the map. With a side of 1024 m, a
		// multiplier of 8 and no offset, x = -512 gives -4 + 4 = 0 and x = 512 gives 4 + 4 = 8.
		m_textureCoordinateTransform = {multiplier[0] / side, multiplier[1] / side, 0.5F * multiplier[0] + offset[0], 0.5F * multiplier[1] + offset[1]};

		size_t pyramidBytes = 0;

		for ( const auto & level : m_heightPyramid )
		{
			pyramidBytes += level.bytes();
		}

		const auto elapsed = std::chrono::duration_cast< std::chrono::milliseconds >(std::chrono::steady_clock::now() - start).count();

		TraceInfo{TracerTag} << "Terrain '" << this->name() << "': " << m_cellCount << " cells of " << m_cellSize << " m, " << m_lodLevelCount << " levels of detail (patch " << m_parameters.patchQuads << " quads, detail distance " << m_parameters.detailDistance << " m), " << m_clipLevelCount << " clip levels of " << m_parameters.clipLevelTexels << " texels, heights " << m_minimumHeight << " m + [0, " << m_heightRange << "] m, height pyramid " << (pyramidBytes >> 20U) << " MiB, built in " << elapsed << " ms.";

		return this->setLoadSuccess(true);
	}

	// Builds clip levels 1 and up; level 0 lives apart, so level n is stored at index n - 1. On
	// failure the pyramid is left empty, and heightLevel() answers null for those levels.
	bool
	CDLODTerrainResource::buildHeightPyramid ()
	{
		m_heightPyramid.clear();
		m_heightPyramid.resize(m_clipLevelCount > 0 ? m_clipLevelCount - 1 : 0);

		Grid halved;

		for ( uint32_t level = 1; level < m_clipLevelCount; ++level )
		{
			// Each level is halved from the float grid of the level before, not from its 16-bit
			// samples, so quantisation errors do not add up. Only the latest float grid is carried
			// on to the next turn.
			halved = level == 1 ? m_grid->halvedTent() : halved.halvedTent();

			if ( !halved.isValid() )
			{
				TraceError{TracerTag} << "Terrain '" << this->name() << "': unable to build clip level " << level << " of the height pyramid !";
				m_heightPyramid.clear();

				return false;
			}

			// All levels use the same base and range, so a given 16-bit value means the same
			// height in each of them.
			m_heightPyramid[level - 1].quantize(halved.heights().data(), halved.pointCount(), m_minimumHeight, m_heightRange);
		}

		return true;
	}

	// Records the lowest and highest height of each quadtree node, from which nodeBox() makes the
	// boxes for distance and visibility tests. The finest level reads the grid; the others merge
	// the four children, so the samples are scanned at one level only.
	void
	CDLODTerrainResource::buildNodeHeightRanges ()
	{
		const uint32_t patch = m_parameters.patchQuads;
		const uint32_t nodes = m_cellCount / patch;

		// The outer list gets its final size here, so the references taken to its entries below
		// stay valid while the levels are filled.
		m_nodeHeightRanges.assign(m_lodLevelCount, {});

		/* Level 0: each node spans its patch's samples, edges included, so that neighbours share their edge samples. */
		auto & finest = m_nodeHeightRanges[0];
		// Starting from an inverted pair lets the first height replace both bounds.
		finest.assign(static_cast< size_t >(nodes) * nodes, {LargestFinite, -LargestFinite});

		for ( uint32_t nodeZ = 0; nodeZ < nodes; ++nodeZ )
		{
			for ( uint32_t nodeX = 0; nodeX < nodes; ++nodeX )
			{
				auto & [lowest, highest] = finest[static_cast< size_t >(nodeZ) * nodes + nodeX];

				for ( uint32_t row = patch * nodeZ; row <= patch * (nodeZ + 1); ++row )
				{
					for ( uint32_t column = patch * nodeX; column <= patch * (nodeX + 1); ++column )
					{
						const float height = m_grid->height(column, row);
						// The height is the second argument on purpose or not, but with effect:
						// std::min and std::max then keep the bound when the height is NaN, so
						// such a sample leaves the range alone.
						lowest = std::min(lowest, height);
						highest = std::max(highest, height);
					}
				}
			}
		}

		for ( uint32_t level = 1; level < m_lodLevelCount; ++level )
		{
			// With 64 nodes per side at level 0, level 1 has 32 and level 6 has 1. Both widths are
			// needed, one to index the children and one to index this level.
			const uint32_t childNodes = nodes >> (level - 1);
			const uint32_t levelNodes = nodes >> level;
			const auto & children = m_nodeHeightRanges[level - 1];
			auto & ranges = m_nodeHeightRanges[level];

			ranges.resize(static_cast< size_t >(levelNodes) * levelNodes);

			for ( uint32_t nodeZ = 0; nodeZ < levelNodes; ++nodeZ )
			{
				for ( uint32_t nodeX = 0; nodeX < levelNodes; ++nodeX )
				{
					const auto child = [&] (uint32_t x, uint32_t z) { return children[static_cast< size_t >(z) * childNodes + x]; };
					// Node (3, 1) covers children (6, 2), (7, 2), (6, 3) and (7, 3) of the finer
					// level.
					const std::array< std::pair< float, float >, 4 > quad{child(2 * nodeX, 2 * nodeZ), child(2 * nodeX + 1, 2 * nodeZ), child(2 * nodeX, 2 * nodeZ + 1), child(2 * nodeX + 1, 2 * nodeZ + 1)};

					auto & [lowest, highest] = ranges[static_cast< size_t >(nodeZ) * levelNodes + nodeX];
					lowest = std::min({quad[0].first, quad[1].first, quad[2].first, quad[3].first});
					highest = std::max({quad[0].second, quad[1].second, quad[2].second, quad[3].second});
				}
			}
		}
	}

	// Adds up the 16-bit height levels, the node ranges and the two patch buffers once they exist.
	// The source grid, held by shared pointer, is not counted.
	size_t
	CDLODTerrainResource::memoryOccupied () const noexcept
	{
		size_t bytes = 0;

		bytes += m_heightLevelZero.bytes();

		for ( const auto & level : m_heightPyramid )
		{
			bytes += level.bytes();
		}

		for ( const auto & level : m_nodeHeightRanges )
		{
			bytes += level.size() * sizeof(std::pair< float, float >);
		}

		if ( m_patchVertexBuffer != nullptr )
		{
			bytes += m_patchVertexBuffer->bytes();
		}

		if ( m_patchIndexBuffer != nullptr )
		{
			bytes += m_patchIndexBuffer->bytes();
		}

		return bytes;
	}

	// Returns null without a grid, for a level beyond the pyramid and for a level that holds no
	// samples. The pointer leads into this object, so it must not be kept across another load.
	const CDLODHeightTiles *
	CDLODTerrainResource::heightLevel (uint32_t level) const noexcept
	{
		/* Only the levels that exist are read. */
		if ( m_grid == nullptr )
		{
			return nullptr;
		}

		if ( level == 0 )
		{
			return m_heightLevelZero.side() > 0 ? &m_heightLevelZero : nullptr;
		}

		// Level 0 has been answered above, so the subtraction cannot wrap.
		return level <= m_heightPyramid.size() && m_heightPyramid[level - 1].side() > 0 ? &m_heightPyramid[level - 1] : nullptr;
	}

	// Reads one sample at a coordinate counted from the middle of the map; coordinates past the
	// border give the nearest edge sample, and a missing level gives 0.
	uint16_t
	CDLODTerrainResource::levelHeight (uint32_t level, int64_t latticeX, int64_t latticeZ) const noexcept
	{
		const auto * heights = this->heightLevel(level);

		if ( heights == nullptr )
		{
			return 0;
		}

		/* Lattice coordinate 0 is the level's middle sample. */
		const auto samples = static_cast< int64_t >(heights->side()) - 1;
		// With 513 samples per side, coordinate 0 is column 256, and -300 would be column -44,
		// which is held at 0.
		const int64_t column = std::clamp(latticeX + samples / 2, int64_t{0}, samples);
		const int64_t row = std::clamp(latticeZ + samples / 2, int64_t{0}, samples);

		return heights->at(static_cast< uint32_t >(column), static_cast< uint32_t >(row));
	}

	void
	CDLODTerrainResource::levelRow (uint32_t level, int64_t latticeX, int64_t latticeZ, int64_t count, uint16_t * out) const noexcept
	{
		this->levelRows(level, latticeX, latticeZ, count, 1, out);
	}

	// Fills out with rows of count samples one after another, so it needs room for count * rows
	// values. An empty request writes nothing.
	void
	CDLODTerrainResource::levelRows (uint32_t level, int64_t latticeX, int64_t latticeZ, int64_t count, int64_t rows, uint16_t * out) const noexcept
	{
		if ( count <= 0 || rows <= 0 )
		{
			return;
		}

		const auto * heights = this->heightLevel(level);

		if ( heights == nullptr )
		{
			// A missing level gives zeros, so the caller's buffer is not left with stale or
			// uninitialised samples.
			std::fill_n(out, count * rows, uint16_t{0});

			return;
		}

		// For an odd side this is the same middle as in levelHeight(): 513 / 2 and 512 / 2 are
		// both 256.
		const auto half = static_cast< int64_t >(heights->side() / 2);

		heights->readRows(latticeX + half, latticeZ + half, count, rows, out);
	}

	// Gives the sample on which a clip level is centred for a position. The centre moves in whole
	// update steps, so small camera moves leave it unchanged and need no upload, and it is held
	// near the border so that the window stays on the level's samples.
	CDLODTerrainResource::LatticePoint
	CDLODTerrainResource::levelCenterFor (uint32_t level, const Base::Math::Vector< 3, float > & position) const noexcept
	{
		if ( level >= 32 )
		{
			return {0, 0};
		}

		const auto half = static_cast< int64_t >(m_cellCount >> (level + 1));
		const auto texels = static_cast< int64_t >(m_parameters.clipLevelTexels);
		const auto step = static_cast< int64_t >(m_parameters.clipUpdateTexels);

		/* The whole level fits in its clip level: it never moves. */
		if ( 2 * half + 2 * step + 5 <= (texels & ~int64_t{1}) || step == 0 )
		{
			return {0, 0};
		}

		// One sample of a level covers twice the ground of the level before: with cells of 0.5 m,
		// level 3 has samples 4 m apart.
		const double texel = std::ldexp(static_cast< double >(m_cellSize), static_cast< int >(level));
		// With 4096 cells and 1024 texels at level 0, centres run from -1536 to 1537. A window
		// starting half its width before the centre then covers from sample -2048 at one end to
		// sample 2048 at the other.
		const int64_t lowest = texels / 2 - half;
		const int64_t highest = half - texels / 2 + 1;

		const auto axis = [&] (float coordinate) {
			/* A position off the map (not finite or beyond the lattice) is held at the nearest edge, never converted undefined. */
			const double cell = std::isnan(coordinate) ? 0.0 : std::clamp(std::floor(static_cast< double >(coordinate) / texel), -4.0e18, 4.0e18);
			// Adding half a step before the floor division rounds to the nearest multiple: with a
			// step of 8, cell 13 gives 16, cell 11 gives 8 and cell -13 gives -16.
			const int64_t centre = step * floorDivide(static_cast< int64_t >(cell) + step / 2, step);

			// The limits are applied after snapping, so a centre held at the border need not be a
			// multiple of the step.
			return centre < lowest ? lowest : std::min(centre, highest);
		};

		return {axis(position[0]), axis(position[2])};
	}

	// Places a node in a map centred on the origin, with the heights recorded for it. A level or
	// node outside the tables gets a height of 0 for both bounds.
	Interface::Box
	CDLODTerrainResource::nodeBox (uint32_t level, uint32_t nodeX, uint32_t nodeZ) const noexcept
	{
		// A node doubles in width with each level: patches of 64 quads of 1 m make nodes of 256 m
		// at level 2.
		const float size = static_cast< float >(m_parameters.patchQuads << level) * m_cellSize;
		const float half = static_cast< float >(m_cellCount) * m_cellSize * 0.5F;
		const float x0 = static_cast< float >(nodeX) * size - half;
		const float z0 = static_cast< float >(nodeZ) * size - half;

		std::pair< float, float > heights{0.0F, 0.0F};

		if ( level < m_nodeHeightRanges.size() )
		{
			const uint32_t nodes = (m_cellCount / m_parameters.patchQuads) >> level;

			if ( nodeX < nodes && nodeZ < nodes )
			{
				heights = m_nodeHeightRanges[level][static_cast< size_t >(nodeZ) * nodes + nodeX];
			}
		}

		Box box;
		// Each pair is put in order again, so the box stays well formed even for a height range
		// still inverted because its samples were all NaN.
		box.minimum = {std::min(x0, x0 + size), std::min(heights.first, heights.second), std::min(z0, z0 + size)};
		box.maximum = {std::max(x0, x0 + size), std::max(heights.first, heights.second), std::max(z0, z0 + size)};

		return box;
	}

	// How far the camera may stray from the proxy centre before a new window is considered. The
	// margin is capped at three quarters of the half extent: for an extent of 1000 m, a margin of
	// 100 m gives 400 m, and one of 600 m gives 125 m instead of a negative distance.
	float
	CDLODTerrainResource::rayTracingProxyThreshold () const noexcept
	{
		const float half = m_parameters.rayTracingProxyExtent * 0.5F;

		return half - std::min(0.75F * half, m_parameters.rayTracingProxyMargin);
	}

	// Answers the centre a new proxy window should have, or nothing while the present one will do.
	// It changes no state; the comparison is made against m_proxyCentre.
	std::optional< Base::Math::Vector< 2, float > >
	CDLODTerrainResource::rayTracingProxyRebuildCentre (const Base::Math::Vector< 3, float > & cameraPosition) const noexcept
	{
		if ( m_grid == nullptr || m_grid->cellCount() == 0 || !std::isfinite(cameraPosition[0]) || !std::isfinite(cameraPosition[2]) )
		{
			return std::nullopt;
		}

		const float threshold = this->rayTracingProxyThreshold();
		const auto distanceFromCentre = [this] (float x, float z) { return std::hypot(x - m_proxyCentre[0], z - m_proxyCentre[1]); };

		if ( distanceFromCentre(cameraPosition[0], cameraPosition[2]) <= threshold )
		{
			return std::nullopt;
		}

		const int64_t gridCells = m_grid->cellCount();
		const float extentCells = m_parameters.rayTracingProxyExtent / m_cellSize;
		// The same width in cells that planRayTracingProxy() starts from, before it trims the
		// window to its step.
		const int64_t extent = std::isfinite(extentCells) && extentCells < static_cast< float >(gridCells) ? std::min< int64_t >({std::max(0L, std::lroundf(extentCells)), m_cellCount, gridCells}) : std::min< int64_t >(m_cellCount, gridCells);
		const double half = m_grid->halfSize();
		const double cell = m_grid->cellSize();

		const auto snap = [&] (float coordinate) {
			auto index = static_cast< int64_t >(std::max(0.0, std::floor((half + coordinate) / cell)));
			// Keeps the window on the grid. With 1024 cells and an extent of 201, the centre index
			// runs from 100 to 923, and at 923 the window covers cells 823 to 1024.
			index = index < extent / 2 ? extent / 2 : std::min(index, gridCells + extent / 2 - extent);

			return static_cast< float >(static_cast< double >(index) * cell - half);
		};

		const Base::Math::Vector< 2, float > centre{snap(cameraPosition[0]), snap(cameraPosition[2])};

		// Near the border the snapped centre stops while the camera goes on. Without this second
		// test, a camera beyond the threshold there would ask for a rebuild at each call although
		// the window could not move.
		if ( distanceFromCentre(centre[0], centre[1]) <= threshold )
		{
			return std::nullopt;
		}

		return centre;
	}

	// Cuts a window round the centre and writes it as one triangle mesh. Both lists are emptied
	// first and filled only after the window is known to be valid, so a failure leaves them empty.
	bool
	CDLODTerrainResource::buildRayTracingProxyMesh (const Base::Math::Vector< 2, float > & centre, uint32_t budget, std::vector< float > & vertices, std::vector< uint32_t > & indices) const
	{
		vertices.clear();
		indices.clear();

		if ( m_grid == nullptr )
		{
			TraceError{TracerTag} << "Terrain '" << this->name() << "': unable to cut the ray-tracing proxy window !";

			return false;
		}

		const auto plan = planRayTracingProxy(m_cellCount, m_cellSize, m_parameters.rayTracingProxyExtent, budget);

		// The cut comes before the coarsening, so only the window's samples are reduced rather
		// than the whole grid.
		auto window = m_grid->subGrid(centre, plan.extent, 0);

		if ( plan.step > 1 && window.isValid() )
		{
			window = window.coarsened(plan.step);
		}

		if ( !window.isValid() )
		{
			TraceError{TracerTag} << "Terrain '" << this->name() << "': unable to cut the ray-tracing proxy window !";

			return false;
		}

		const uint32_t points = window.pointCount();
		const uint32_t cells = window.cellCount();
		const float lowest = window.boundingBox().minimum[1];
		const float span = window.boundingBox().maximum[1] - lowest;

		// A vertex takes 14 floats: position, tangent, binormal and normal of three each, then two
		// texture coordinates.
		vertices.reserve(static_cast< size_t >(points) * points * 14);

		for ( uint32_t row = 0; row < points; ++row )
		{
			for ( uint32_t column = 0; column < points; ++column )
			{
				const auto position = window.position(column, row);
				const auto normal = window.normal(column, row, position);
				const float u = window.uvOffset()[0] + window.uvMultiplier()[0] * static_cast< float >(column) / static_cast< float >(cells);
				const float v = window.uvOffset()[1] + window.uvMultiplier()[1] * static_cast< float >(row) / static_cast< float >(cells);
				// Height within the window from 0 to 1, used as the third texture coordinate for
				// the tangent; a flat window takes 0 rather than dividing by zero.
				const float level = span > 0.0F ? (position[1] - lowest) / span : 0.0F;
				const auto tangent = window.tangent(column, row, position, {u, v, level});
				const auto binormal = Base::Math::Vector< 3, float >::crossProduct(normal, tangent);

				vertices.insert(vertices.end(), {position[0], position[1], position[2], tangent[0], tangent[1], tangent[2], binormal[0], binormal[1], binormal[2], normal[0], normal[1], normal[2], u, v});
			}
		}

		indices.reserve(static_cast< size_t >(cells) * cells * 6);

		for ( uint32_t row = 0; row < cells; ++row )
		{
			for ( uint32_t column = 0; column < cells; ++column )
			{
				const uint32_t a = row * points + column;
				const uint32_t d = a + points;

				// The quads are split along the same diagonal as in generateCDLODPatchIndices().
				// With 2 cells per side, row 1 and column 0 give triangles 3, 6, 7 and 3, 7, 4.
				indices.insert(indices.end(), {a, d, d + 1, a, d + 1, a + 1});
			}
		}

		return true;
	}

	// Convenience form with new buffers; a caller that plans often does better to pass its own
	// upload, whose storage is used again.
	ClipmapUpload
	CDLODTerrainResource::planClipmapUpload (const Base::Math::Vector< 3, float > & cameraPosition) const
	{
		ClipmapUpload upload;
		this->planClipmapUpload(cameraPosition, upload);

		return upload;
	}

	// Works out which samples each clip level lacks after a camera move and stages them. It leaves
	// the current centres alone, so a plan that is dropped loses nothing: the next one starts
	// again from the same state.
	void
	CDLODTerrainResource::planClipmapUpload (const Base::Math::Vector< 3, float > & cameraPosition, ClipmapUpload & upload) const
	{
		upload.staging.clear();
		upload.copies.clear();
		upload.bakes.clear();
		// Pairs with the release store in commitClipmapUpload(): once the flag reads true, the
		// centres stored before it are visible too.
		upload.first = !m_clipmapReady.load(std::memory_order_acquire);
		// Starting from the current centres leaves the entries of unused levels as they are when
		// the upload is committed.
		upload.centres = m_clipCentres;

		const auto texels = static_cast< int64_t >(m_parameters.clipLevelTexels);
		std::array< ClipLevelRects, CDLODMaximumClipLevels > rects;
		size_t staged = 0;

		/* The rects first, so that the staging grows once. */
		for ( uint32_t level = 0; level < m_clipLevelCount; ++level )
		{
			upload.centres[level] = this->levelCenterFor(level, cameraPosition);
			rects[level] = planClipLevelRects(upload.first, m_clipCentres[level], upload.centres[level], texels);

			for ( const auto & rect : rects[level] )
			{
				/* Each of the (at most four) segments may start with one alignment texel. */
				staged += static_cast< size_t >((rect.maxX - rect.minX) * (rect.maxZ - rect.minZ)) + 4;
			}
		}

		upload.staging.reserve(staged);

		/* Strips on the tiles' columns are staged a tile column at a time: whole tile rows in one copy, each tile column
		 * its own region. Others are staged row by row. */
		for ( uint32_t level = 0; level < m_clipLevelCount; ++level )
		{
			const auto * heights = this->heightLevel(level);
			const auto half = heights != nullptr ? static_cast< int64_t >(heights->side() / 2) : int64_t{0};

			stageClipLevelRects(level, rects[level].span(), texels,
				[this, level] (int64_t x, int64_t z, int64_t count, int64_t rows, uint16_t * out) { this->levelRows(level, x, z, count, rows, out); },
				[heights, half] (int64_t x, int64_t z, int64_t count, int64_t rows, uint16_t * out) {
					// Adding half turns middle-based coordinates into sample indices, as
					// levelRows() does for the other reader. A result of 0 says that this strip
					// could not be read by tile columns, either for lack of a level or because the
					// read declined it.
					return heights != nullptr && heights->readTileColumns(x + half, z + half, count, rows, out) ? int64_t{CDLODHeightTiles::TileSide} : int64_t{0};
				},
				upload);
		}
	}

	// Makes the planned centres the base of the next plan. Calling it for an upload whose copies
	// are not carried out would leave those strips unwritten, since the next plan takes them as
	// present.
	void
	CDLODTerrainResource::commitClipmapUpload (const ClipmapUpload & upload) noexcept
	{
		m_clipCentres = upload.centres;
		// The flag goes up after the centres, so a thread that sees it set also sees them.
		m_clipmapReady.store(true, std::memory_order_release);
	}

	// Rebuilds the draw list for one camera. Although const, it overwrites the selections and the
	// detail window, so it must not run while another thread reads them or prepares another view.
	void
	CDLODTerrainResource::prepareAdaptiveRendering (const Base::Math::Vector< 3, float > & cameraPosition, const Frustum * frustum, const uint64_t * /*frame*/) const
	{
		m_selections.clear();

		// The window is settled before the walk because selectNode() leaves out the quarters it
		// covers.
		if ( const auto window = this->detailWindowFor(cameraPosition); window.has_value() )
		{
			m_detailWindow = *window;
			m_detailWindowActive = true;
		}
		else
		{
			m_detailWindowActive = false;
		}

		// Without node ranges or patch indices there is nothing to draw, and the list stays empty.
		// Returning here also keeps the subtraction below from wrapping when no levels are
		// planned.
		if ( m_nodeHeightRanges.empty() || m_patchIndexCount == 0 )
		{
			return;
		}

		const uint32_t top = m_lodLevelCount - 1;
		// For a planned layout this is a single root: 4096 cells in patches of 64 give 64 nodes,
		// and 64 >> 6 is 1.
		const uint32_t roots = (m_cellCount / m_parameters.patchQuads) >> top;

		for ( uint32_t nodeZ = 0; nodeZ < roots; ++nodeZ )
		{
			for ( uint32_t nodeX = 0; nodeX < roots; ++nodeX )
			{
				this->selectNode(top, nodeX, nodeZ, cameraPosition, frustum);
			}
		}
	}

	// Returns false when the node is too far for its own level, which asks the parent to draw that
	// quarter at its coarser level. True means the area is dealt with: drawn, split further, or
	// out of view.
	bool
	CDLODTerrainResource::selectNode (uint32_t level, uint32_t nodeX, uint32_t nodeZ, const Base::Math::Vector< 3, float > & camera, const Frustum * frustum) const
	{
		const auto box = this->nodeBox(level, nodeX, nodeZ);

		const float distance = distanceToBox(camera, box);

		if ( distance > m_lodRanges[level] )
		{
			return false;
		}

		if ( frustum != nullptr && !frustum->isSeeing(box) )
		{
			// A hidden node must not answer false, or the parent would draw its quarter after all.
			return true;
		}

		const float size = box.maximum[0] - box.minimum[0];
		const auto selection = [&] (uint32_t quarter, bool whole) {
			// A patch of 32 quads has 6144 indices, so quarter 2 starts at index 3072 and runs for
			// 1536. Origin and size stay those of the whole node, since a quarter uses the
			// vertices of the full patch.
			return Selection{whole ? 0 : quarter * (m_patchIndexCount / 4), whole ? m_patchIndexCount : m_patchIndexCount / 4, box.minimum[0], box.minimum[2], size, static_cast< float >(level)};
		};

		if ( level == 0 )
		{
			if ( !m_detailWindowActive )
			{
				m_selections.push_back(selection(0, true));

				return true;
			}

			for ( uint32_t quarter = 0; quarter < 4; ++quarter )
			{
				// Level-0 quarters are numbered over the whole map, two per node and axis, the
				// same grid detailWindowFor() uses.
				const uint32_t quarterX = 2 * nodeX + (quarter & 1U);
				const uint32_t quarterZ = 2 * nodeZ + (quarter >> 1U);
				const bool inWindow = quarterX >= m_detailWindow.quarterX && quarterX < m_detailWindow.quarterX + 2 && quarterZ >= m_detailWindow.quarterZ && quarterZ < m_detailWindow.quarterZ + 2;

				if ( !inWindow )
				{
					// The four quarters inside the window are left out, which opens a hole for the
					// detail window, and the others are drawn one by one.
					m_selections.push_back(selection(quarter, false));
				}
			}

			return true;
		}

		/* No child could be drawn this far: the node is drawn whole at its own level. */
		if ( distance > m_lodRanges[level - 1] )
		{
			// A child's box lies within its parent's, so it is at least as far from the camera and
			// would be refused too; one whole draw replaces four quarters.
			m_selections.push_back(selection(0, true));

			return true;
		}

		for ( uint32_t quarter = 0; quarter < 4; ++quarter )
		{
			if ( !this->selectNode(level - 1, 2 * nodeX + (quarter & 1U), 2 * nodeZ + (quarter >> 1U), camera, frustum) )
			{
				// Where one child is near enough and three are not, the near one adds its own
				// entries and the parent adds three quarters, so the area is covered once.
				m_selections.push_back(selection(quarter, false));
			}
		}

		return true;
	}

	// Gives the placement of one entry of the list made by the last prepareAdaptiveRendering().
	// The index is not checked and must be below the number of selections.
	std::array< float, 4 >
	CDLODTerrainResource::getAdaptiveDrawCallConstants (uint32_t index) const noexcept
	{
		const auto & selection = m_selections[index];

		return {selection.originX, selection.originZ, selection.size, selection.level};
	}

	// Switches the level-0 window on or off. A refused request returns false and leaves the switch
	// as it was, so a window enabled earlier stays enabled.
	bool
	CDLODTerrainResource::enableDetailWindow (bool enable)
	{
		if ( !enable )
		{
			m_detailWindowEnabled.store(false, std::memory_order_release);

			return true;
		}

		const uint32_t quarterQuads = m_parameters.patchQuads / 2;

		// The patch test stands first because a patch under 2 quads makes quarterQuads 0, by which
		// the next test divides.
		if ( m_parameters.patchQuads < 2 || m_cellCount / quarterQuads < 2 || m_lodLevelCount == 0 )
		{
			TraceWarning{TracerTag} << "Terrain '" << this->name() << "': too small for a detail window (load() it first; two level-0 quarters per side at least) !";

			return false;
		}

		// Away from the border the camera is at most half a quarter from the window's middle on
		// each axis, so the farthest corner is 1.5 quarters away on both, or 1.5 times the square
		// root of 2. Quarters of 32 m give about 67.9 m.
		const float corner = static_cast< float >(quarterQuads) * m_cellSize * 2.1213202F;

		// The window's surroundings must be at unmorphed level 0, or their edge would no longer
		// match the window's. With a single level of detail, both limits are practically endless
		// and the test passes.
		if ( corner > m_morphConstants[0].first || corner > m_lodRanges[0] )
		{
			TraceWarning{TracerTag} << "Terrain '" << this->name() << "': no detail window — the level-0 geomorph starts at " << m_morphConstants[0].first << " m, closer than the window's farthest corner (" << corner << " m). Raise the detail distance or lower the patch size.";

			return false;
		}

		m_detailWindowEnabled.store(true, std::memory_order_release);

		return true;
	}

	// Picks the two by two quarters of level 0 nearest the position, or nothing while the window
	// is off. It relies on the checks of enableDetailWindow(), which ensure at least two quarters
	// per side.
	std::optional< DetailWindow >
	CDLODTerrainResource::detailWindowFor (const Base::Math::Vector< 3, float > & position) const noexcept
	{
		if ( !m_detailWindowEnabled.load(std::memory_order_acquire) )
		{
			return std::nullopt;
		}

		const float quarter = static_cast< float >(m_parameters.patchQuads / 2) * m_cellSize;
		const float half = static_cast< float >(m_cellCount) * m_cellSize * 0.5F;
		const uint32_t count = m_cellCount / (m_parameters.patchQuads / 2);

		const auto first = [&] (float coordinate) -> uint32_t {
			// The position in quarters from the map's lower edge, so that whole numbers are the
			// lines between quarters.
			const float line = (coordinate + half) / quarter;

			/* lroundf of NaN or a huge value is undefined: such a camera takes the first window. */
			if ( !(line > 0.5F) )
			{
				return 0;
			}

			if ( line >= static_cast< float >(count) )
			{
				return count - 2;
			}

			// The nearest line becomes the window's middle: 5.3 rounds to 5 and gives quarters 4
			// and 5, while 5.7 gives 5 and 6. The early return for 0.5 and below keeps the
			// subtraction from wrapping, and the minimum holds the last window on the map.
			return std::min(static_cast< uint32_t >(std::lroundf(line)) - 1, count - 2);
		};

		DetailWindow window;
		window.quarterX = first(position[0]);
		window.quarterZ = first(position[2]);
		window.originX = static_cast< float >(window.quarterX) * quarter - half;
		window.originZ = static_cast< float >(window.quarterZ) * quarter - half;
		window.size = 2.0F * quarter;

		return window;
	}
}
