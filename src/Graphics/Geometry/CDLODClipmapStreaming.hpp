#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

/*
 * The toroidal streaming of the CDLOD terrain's height clipmaps, as plain values: which lattice rects of a clip level
 * must be sent when its window moves, how a rect splits into texel segments that do not wrap, and what one update
 * stages (the 16-bit heights, the copy regions into the height layers, the normal bake regions).
 * Texel addressing: in layer L, lattice coordinate k lives in texel column k mod n (taken non-negative), z likewise in
 * rows; a window of centre c covers lattice [c - n/2, c + n/2) on each axis. Pure functions; any thread.
 */
namespace Ovl::Graphics::Geometry
{
	/** @brief A half-open region of one level's lattice. */
	struct LatticeRect
	{
		int64_t minX{0};
		int64_t minZ{0};
		int64_t maxX{0};
		int64_t maxZ{0};

		[[nodiscard]] bool operator== (const LatticeRect &) const noexcept = default;
	};

	/** @brief One piece of a lattice span that does not wrap: first texel slot in [0, n), length, first lattice coordinate. */
	struct ToroidalSegment
	{
		int64_t texel{0};
		int64_t length{0};
		int64_t lattice{0};

		[[nodiscard]] bool operator== (const ToroidalSegment &) const noexcept = default;
	};

	/** @brief One copy of tightly packed heights from the staging bytes into a texel rectangle of one layer. */
	struct ClipmapCopyRegion
	{
		uint64_t bufferOffset{0};
		uint32_t layer{0};
		int32_t texelX{0};
		int32_t texelZ{0};
		uint32_t width{0};
		uint32_t height{0};

		[[nodiscard]] bool operator== (const ClipmapCopyRegion &) const noexcept = default;
	};

	/** @brief A texel rectangle of one layer whose normals are baked again from the heights. */
	struct ClipmapBakeRegion
	{
		int32_t texelX{0};
		int32_t texelZ{0};
		int32_t width{0};
		int32_t height{0};
		int32_t layer{0};

		[[nodiscard]] bool operator== (const ClipmapBakeRegion &) const noexcept = default;
	};

	using LatticePoint = std::pair< int64_t, int64_t >;

	/** @brief An allocator whose elements start uninitialised when grown, for buffers every element of which is written. */
	template< typename value_t >
	struct UninitialisedAllocator : std::allocator< value_t >
	{
		template< typename other_t >
		struct rebind
		{
			using other = UninitialisedAllocator< other_t >;
		};

		UninitialisedAllocator () noexcept = default;

		template< typename other_t >
		explicit UninitialisedAllocator (const UninitialisedAllocator< other_t > &) noexcept {}

		template< typename other_t >
		void construct (other_t * where) noexcept { ::new (static_cast< void * >(where)) other_t; }

		template< typename other_t, typename ... arguments_t >
		void construct (other_t * where, arguments_t && ... arguments) { ::new (static_cast< void * >(where)) other_t(std::forward< arguments_t >(arguments)...); }
	};

	/** @brief What one clipmap update sends, and the window centres it leaves once it has been submitted. */
	struct ClipmapUpload
	{
		bool first{false};
		/* Grown without being cleared first: the staging writes every texel it adds. */
		std::vector< uint16_t, UninitialisedAllocator< uint16_t > > staging;
		std::vector< ClipmapCopyRegion > copies;
		std::vector< ClipmapBakeRegion > bakes;
		std::array< LatticePoint, 8 > centres{};

		/** @brief The staged byte count. */
		[[nodiscard]] uint64_t bytes () const noexcept { return staging.size() * sizeof(uint16_t); }
	};

	/** @brief Calls visit(segment) for each piece of the span [begin, end) on a ring of modulus texels, in order; none for an empty span. */
	template< typename visit_t >
	void
	forEachToroidalSegment (int64_t begin, int64_t end, int64_t modulus, visit_t && visit)
	{
		if ( modulus <= 0 )
		{
			return;
		}

		while ( begin < end )
		{
			const int64_t texel = ((begin % modulus) + modulus) % modulus;
			const int64_t length = std::min(modulus - texel, end - begin);

			visit(ToroidalSegment{texel, length, begin});
			begin += length;
		}
	}

	/** @brief The pieces of forEachToroidalSegment(), as a list. */
	[[nodiscard]]
	std::vector< ToroidalSegment > toroidalSegments (int64_t begin, int64_t end, int64_t modulus);

	/** @brief The (at most two) rects one clip level sends for one move, held without an allocation. */
	class ClipLevelRects final
	{
		public:

			/** @brief Adds a rect; a third is a contract violation (aborts). */
			void push (const LatticeRect & rect) noexcept;

			[[nodiscard]] std::span< const LatticeRect > span () const noexcept { return {m_rects.data(), m_count}; }
			[[nodiscard]] const LatticeRect * begin () const noexcept { return m_rects.data(); }
			[[nodiscard]] const LatticeRect * end () const noexcept { return m_rects.data() + m_count; }
			[[nodiscard]] size_t size () const noexcept { return m_count; }

		private:

			std::array< LatticeRect, 2 > m_rects{};
			size_t m_count{0};
	};

	/** @brief clipLevelRects() without an allocation, for the rendering thread's plan of every frame. */
	[[nodiscard]]
	ClipLevelRects planClipLevelRects (bool first, const LatticePoint & previous, const LatticePoint & next, int64_t texels) noexcept;

	/**
	 * @brief The rects a level of texels × texels must send when its window centre goes from previous to next: the whole
	 * window for a first upload or a jump of a full window on an axis, else up to two strips (x first, then z; their
	 * corner is sent twice); none when the centre stays.
	 */
	[[nodiscard]]
	std::vector< LatticeRect > clipLevelRects (bool first, const LatticePoint & previous, const LatticePoint & next, int64_t texels);

	/**
	 * @brief Appends the heights of the rects (read a segment at a time by rows(x, z, count, rows, out) for lattice
	 * coordinates: rows of count points along x from z on, one after the other), one copy region per non-wrapping segment
	 * (4-byte aligned offsets), and the bake regions of the rects widened by one texel on each axis narrower than the ring.
	 * A segment of a strip (a rect narrower than the ring on an axis) is first offered to readColumns(x, z, count, rows,
	 * out), which may stage it as blocks of a width w dividing count, left to right, each its rows lines of w points one
	 * after the other, and answers w (0 when it does not, nothing written): then each block is a copy region of its own.
	 */
	template< typename rows_t, typename columns_t >
	void
	stageClipLevelRects (uint32_t layer, std::span< const LatticeRect > rects, int64_t texels, rows_t && read, columns_t && readColumns, ClipmapUpload & upload)
	{
		for ( const auto & rect : rects )
		{
			/* A whole window (a first upload, a jump) keeps one region per segment. */
			const bool strip = rect.maxX - rect.minX < texels || rect.maxZ - rect.minZ < texels;

			forEachToroidalSegment(rect.minZ, rect.maxZ, texels, [&] (const ToroidalSegment & rows) {
				forEachToroidalSegment(rect.minX, rect.maxX, texels, [&] (const ToroidalSegment & columns) {
					/* Copy offsets are 4-byte aligned. */
					if ( upload.staging.size() % 2 != 0 )
					{
						upload.staging.push_back(0);
					}

					const uint64_t offset = upload.bytes();
					const std::size_t start = upload.staging.size();
					upload.staging.resize(start + static_cast< std::size_t >(rows.length * columns.length));
					uint16_t * out = upload.staging.data() + start;

					if ( const int64_t width = strip ? int64_t{readColumns(columns.lattice, rows.lattice, columns.length, rows.length, out)} : int64_t{0}; width > 0 )
					{
						for ( int64_t block = 0; block < columns.length; block += width )
						{
							upload.copies.push_back({offset + static_cast< uint64_t >(block * rows.length) * sizeof(uint16_t), layer, static_cast< int32_t >(columns.texel + block), static_cast< int32_t >(rows.texel), static_cast< uint32_t >(width), static_cast< uint32_t >(rows.length)});
						}

						return;
					}

					read(columns.lattice, rows.lattice, columns.length, rows.length, out);

					upload.copies.push_back({offset, layer, static_cast< int32_t >(columns.texel), static_cast< int32_t >(rows.texel), static_cast< uint32_t >(columns.length), static_cast< uint32_t >(rows.length)});
				});
			});

			/* Each normal reads its four neighbours: a one-texel border is baked again, unless the rect already spans the ring. */
			const int64_t borderX = texels >= (rect.maxX - rect.minX) + 2 ? 1 : 0;
			const int64_t borderZ = texels >= (rect.maxZ - rect.minZ) + 2 ? 1 : 0;

			forEachToroidalSegment(rect.minZ - borderZ, rect.maxZ + borderZ, texels, [&] (const ToroidalSegment & rows) {
				forEachToroidalSegment(rect.minX - borderX, rect.maxX + borderX, texels, [&] (const ToroidalSegment & columns) {
					upload.bakes.push_back({static_cast< int32_t >(columns.texel), static_cast< int32_t >(rows.texel), static_cast< int32_t >(columns.length), static_cast< int32_t >(rows.length), static_cast< int32_t >(layer)});
				});
			});
		}
	}
}
