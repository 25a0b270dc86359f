#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Base/Algorithms/DiamondSquare.hpp"
#include "Base/Algorithms/PerlinNoise.hpp"
#include "Base/Logging.hpp"
#include "Base/Math/Space3D/Shapes.hpp"
#include "Base/Math/Vector.hpp"
#include "Base/PixelFactory/Pixmap.hpp"

namespace Ovl::Base::VertexFactory
{
	/** @brief How a computed value v combines with the current height h of a grid point. */
	enum class PointTransformationMode : uint8_t
	{
		Replace = 0,
		Add = 1,
		Subtract = 2,
		Multiply = 3,
		Divide = 4
	};

	/** @brief The names of the modes, in value order. */
	inline constexpr std::array< const char *, 5 > PointTransformationModes{"Replace", "Add", "Subtract", "Multiply", "Divide"};

	/** @brief The mode of an enumerator name ("Replace", "Add", ...), or nothing for an unknown name. */
	[[nodiscard]]
	inline
	std::optional< PointTransformationMode >
	pointTransformationModeFromName (std::string_view name) noexcept
	{
		for ( size_t index = 0; index < PointTransformationModes.size(); ++index )
		{
			if ( name == PointTransformationModes[index] )
			{
				return static_cast< PointTransformationMode >(index);
			}
		}

		return std::nullopt;
	}

	/** @brief The name of a mode, or "Unknown" for a value outside the enumeration. */
	[[nodiscard]]
	inline
	const char *
	to_cstring (PointTransformationMode mode) noexcept
	{
		const auto index = static_cast< size_t >(mode);

		return index < PointTransformationModes.size() ? PointTransformationModes[index] : "Unknown";
	}

	/** @brief Parameters of the diamond-square relief. */
	template< typename number_t = float >
	struct DiamondSquareParams
	{
		/** @brief Scale of the relief (its values lie in [-1, 1] before scaling). */
		number_t factor{1};
		/** @brief First displacement amplitude as a fraction of half the map size, clamped to [0, 1]. */
		number_t roughness{0.5};
		/** @brief Seed of the generator's random engine. */
		int32_t seed{0};
		/** @brief The displacement is multiplied by 2^-hurst at each halving (negative counts as 0). */
		number_t hurst{1};
	};

	/** @brief Parameters of the multi-octave Perlin noise; every field is validated by applyFractalNoise(). */
	template< typename number_t = float >
	struct FractalNoiseParams
	{
		number_t wavelength;
		number_t amplitude;
		number_t heightOffset;
		number_t lacunarity;
		number_t gain;
		uint32_t octaves;
		uint32_t seed;
	};

	/** @brief Parameters of the edge falloff. */
	template< typename number_t = float >
	struct EdgeFalloffParams
	{
		/** @brief Where the falloff begins, as a value of the edge measure, in [0, 1). */
		number_t start;
		/** @brief The height reached on the border. */
		number_t edgeHeight;
	};

	/** @brief Parameters of a Perlin noise layer: noise periods across the grid and a height scale. */
	template< typename number_t = float >
	struct PerlinNoiseParams
	{
		number_t size{1};
		number_t factor{1};
	};

	/**
	 * @brief A square height grid in the XZ plane (Y up), centred on its offset.
	 * @note Point (x, y) is column x (towards +X) of row y (towards +Z); its height is
	 * heights()[x + y * pointCount()]. A plain value: copy or move it whole. Constant
	 * operations may run concurrently on one grid; modifying ones need exclusive access.
	 * Failures return false or a default (invalid) grid with one Error under "VertexFactory::Grid".
	 */
	template< typename number_t = float, typename index_t = uint32_t >
	requires std::is_floating_point_v< number_t > && std::is_unsigned_v< index_t >
	class Grid final
	{
		public:

			using Vector2 = Math::Vector< 2, number_t >;
			using Vector3 = Math::Vector< 3, number_t >;
			using Box = Math::Space3D::AACuboid< number_t >;
			using BoundingSphere = Math::Space3D::Sphere< number_t >;

			static constexpr auto ClassId{"VertexFactory::Grid"};

			/** @brief The largest cell count per side: the point count must stay below the index range. */
			static constexpr index_t MaximumCellCount{65534};

			/** @brief A grid without points (not valid). */
			Grid () noexcept = default;

			/* Fields. */

			[[nodiscard]] index_t cellCount () const noexcept { return m_cellCount; }
			[[nodiscard]] index_t pointCount () const noexcept { return m_pointCount; }
			[[nodiscard]] const std::vector< number_t > & heights () const noexcept { return m_heights; }
			/** @brief The heights, open to direct writes; call updateBoundingBox() afterwards. */
			[[nodiscard]] std::vector< number_t > & heights () noexcept { return m_heights; }
			[[nodiscard]] number_t cellSize () const noexcept { return m_cellSize; }
			[[nodiscard]] number_t halfSize () const noexcept { return m_halfSize; }
			[[nodiscard]] const Vector2 & uvMultiplier () const noexcept { return m_uvMultiplier; }
			[[nodiscard]] const Vector2 & offset () const noexcept { return m_offset; }
			[[nodiscard]] const Vector2 & uvOffset () const noexcept { return m_uvOffset; }
			[[nodiscard]] const Box & boundingBox () const noexcept { return m_boundingBox; }
			[[nodiscard]] const BoundingSphere & boundingSphere () const noexcept { return m_boundingSphere; }

			/** @brief Sets both texture repetition counts. */
			void setUVMultiplier (number_t value) noexcept { m_uvMultiplier = {value, value}; }

			/** @brief Sets the texture repetitions along u and v. */
			void setUVMultiplier (const Vector2 & value) noexcept { m_uvMultiplier = value; }

			/** @brief Moves the grid's centre in X and Z; call updateBoundingBox() to move the box as well. */
			void setOffset (const Vector2 & value) noexcept { m_offset = value; }

			/** @brief Sets the texture coordinates of point (0, 0). */
			void setUVOffset (const Vector2 & value) noexcept { m_uvOffset = value; }

			/** @brief True when the grid holds points. */
			[[nodiscard]] bool isValid () const noexcept { return !m_heights.empty(); }

			/** @brief The height of point (x, y); both must be below pointCount(). */
			[[nodiscard]] number_t height (index_t x, index_t y) const noexcept { return m_heights[static_cast< size_t >(x) + static_cast< size_t >(y) * m_pointCount]; }

			/** @brief Placed position of point (x, y). */
			[[nodiscard]]
			Vector3
			position (index_t x, index_t y) const noexcept;

			/** @brief Placed position of the point of index i (x = i mod pointCount, y = i div pointCount). */
			[[nodiscard]]
			Vector3
			position (size_t index) const noexcept;

			/** @brief Texture coordinates of point (x, y). */
			[[nodiscard]]
			Vector2
			textureCoordinates (index_t x, index_t y) const noexcept;

			/** @brief Texture coordinates of point (x, y) with w, the height's place between the box's lowest and highest Y (0 on a flat box). */
			[[nodiscard]]
			Vector3
			textureCoordinates3D (index_t x, index_t y) const noexcept;

			/**
			 * @brief (Re)builds a flat grid of the given side length cut in division cells per side.
			 * @return false with a message, the grid unchanged, for a size not finite and positive,
			 * a division of 0 or above MaximumCellCount, or when the heights cannot be allocated.
			 */
			bool
			initializeByGridSize (number_t gridSize, index_t division);

			/**
			 * @brief (Re)builds a flat grid of cellCount cells of the given size per side.
			 * @return false with a message, the grid unchanged, for a cell count of 0 or above
			 * MaximumCellCount, a cell size not finite and positive, or when the heights cannot be allocated.
			 */
			bool
			initializeByCellSize (index_t cellCount, number_t cellSize);

			/**
			 * @brief The point indices of the corners (x, y), (x, y + 1), (x + 1, y), (x + 1, y + 1) of cell (x, y).
			 * @return Four zeros, with a message, for a cell outside the grid.
			 */
			[[nodiscard]]
			std::array< index_t, 4 >
			quad (index_t x, index_t y) const;

			/**
			 * @brief The unit normal of point (x, y) from the triangles it makes with its four neighbours.
			 * @param position The point's own position, as position(x, y) gives it.
			 * @return (0, 1, 0) when the neighbours give no direction.
			 */
			[[nodiscard]]
			Vector3
			normal (index_t x, index_t y, const Vector3 & position) const noexcept;

			/**
			 * @brief The unit tangent of point (x, y) from the triangles it makes with its four neighbours.
			 * @param position The point's own position; textureCoordinates Its textureCoordinates3D().
			 * @return (1, 0, 0) when the neighbours give no direction.
			 */
			[[nodiscard]]
			Vector3
			tangent (index_t x, index_t y, const Vector3 & position, const Vector3 & textureCoordinates) const noexcept;

			/**
			 * @brief The bilinear blend of the corner normals of the cell under (x, z), measured from the grid's centre.
			 * @note Positions outside the grid take the nearest border cell; the result is not renormalised.
			 * A grid without cells gives (0, 1, 0).
			 */
			[[nodiscard]]
			Vector3
			getNormalAt (number_t x, number_t z) const noexcept;

			/**
			 * @brief The bilinear height of the cell under (x, z), measured from the grid's centre.
			 * @note Positions outside the grid take the nearest border cell. A grid without cells gives 0.
			 */
			[[nodiscard]]
			number_t
			getHeightAt (number_t x, number_t z) const noexcept;

			/**
			 * @brief The centre (from the grid's centre) of the window that subGrid() would cut.
			 * @param snap With 2 or more, the centre point index is snapped to a multiple of it when the window allows.
			 */
			[[nodiscard]]
			Vector2
			subGridCenter (const Vector2 & center, index_t cellCount, index_t snap) const noexcept;

			/**
			 * @brief A copy of a square window of at most cellCount cells around the centre, whose texture
			 * coordinates continue those of this grid and whose offset is the window's centre.
			 * @return A default grid, with a message, for a cell count of 0 or a grid without cells.
			 */
			[[nodiscard]]
			Grid
			subGrid (const Vector2 & center, index_t cellCount, index_t snap) const;

			/**
			 * @brief A copy keeping every step-th point (no filtering), cells step times larger.
			 * @return A default grid, with a message, when the step does not divide the cell count.
			 */
			[[nodiscard]]
			Grid
			coarsened (index_t step) const;

			/**
			 * @brief A copy at half the resolution, each point the 3 × 3 tent filter (1/4, 1/2, 1/4 per axis)
			 * of the source around it, the border points repeated.
			 * @return A default grid, with a message, for a cell count that is odd or below 2.
			 */
			[[nodiscard]]
			Grid
			halvedTent () const;

			/**
			 * @brief Visits the two triangles of every cell under the region [minX, maxX] × [minZ, maxZ]
			 * (placed coordinates), rows then columns, each wound so that its normal points up.
			 * @param visitor Called with (corner A, corner B, corner C, cell column, cell row, triangle 0 or 1).
			 * @return The number of triangles visited: 0 for bounds not finite, inverted or wholly outside.
			 */
			template< typename visitor_t >
			size_t
			forEachTriangleInRegion (number_t minX, number_t minZ, number_t maxX, number_t maxZ, visitor_t && visitor) const
			{
				if ( !std::isfinite(minX) || !std::isfinite(minZ) || !std::isfinite(maxX) || !std::isfinite(maxZ) || m_cellCount == 0 )
				{
					return 0;
				}

				if ( minZ > maxZ || minX > maxX )
				{
					return 0;
				}

				const number_t lx = minX - m_offset[0] + m_halfSize;
				const number_t hx = maxX - m_offset[0] + m_halfSize;
				const number_t lz = minZ - m_offset[1] + m_halfSize;
				const number_t hz = maxZ - m_offset[1] + m_halfSize;
				const number_t extent = 2 * m_halfSize;

				if ( lx > extent || hx < 0 || hz < 0 || lz > extent )
				{
					return 0;
				}

				const index_t firstColumn = this->cellIndexOf(lx);
				const index_t lastColumn = this->cellIndexOf(hx);
				const index_t firstRow = this->cellIndexOf(lz);
				const index_t lastRow = this->cellIndexOf(hz);

				size_t count = 0;

				for ( index_t row = firstRow; row <= lastRow; ++row )
				{
					for ( index_t column = firstColumn; column <= lastColumn; ++column )
					{
						const Vector3 q0 = this->position(column, row);
						const Vector3 q1 = this->position(column, row + 1);
						const Vector3 q2 = this->position(column + 1, row);
						const Vector3 q3 = this->position(column + 1, row + 1);

						visitUpward(visitor, q0, q1, q2, column, row, 0);
						visitUpward(visitor, q1, q3, q2, column, row, 1);

						count += 2;
					}
				}

				return count;
			}

			/** @brief Recomputes the box (X and Z from the placement, Y from the heights) and the sphere's radius; the centre stays. */
			void
			updateBoundingBox () noexcept;

			/* Terrain operations. */

			/** @brief Combines a value with a height by the mode; any other mode value keeps the height. */
			[[nodiscard]]
			static number_t
			combine (PointTransformationMode mode, number_t height, number_t value) noexcept;

			/** @brief Calls function(x, y) once for every point, row by row; nothing on a grid without points. */
			template< typename function_t >
			void
			applyTransformation (function_t && function)
			{
				for ( index_t y = 0; y < m_pointCount; ++y )
				{
					for ( index_t x = 0; x < m_pointCount; ++x )
					{
						function(x, y);
					}
				}
			}

			/** @brief Calls function(x, y, u, v) once for every point, row by row, with u = x / cellCount and v = y / cellCount. */
			template< typename function_t >
			void
			applyTransformationWithUV (function_t && function)
			{
				if ( m_cellCount == 0 )
				{
					return;
				}

				const auto cells = static_cast< number_t >(m_cellCount);

				for ( index_t y = 0; y < m_pointCount; ++y )
				{
					for ( index_t x = 0; x < m_pointCount; ++x )
					{
						function(x, y, static_cast< number_t >(x) / cells, static_cast< number_t >(y) / cells);
					}
				}
			}

			/**
			 * @brief Displaces the heights by a grey image, de-quantised, smoothed and sampled with
			 * Catmull-Rom weights (point (0, 0) takes the top-left pixel, the last point the bottom-right one),
			 * scaled by the factor; then recomputes the box.
			 * @note An empty pixmap or a grid without cells logs once and changes nothing.
			 */
			template< typename pixel_t >
			requires std::is_same_v< pixel_t, uint8_t >
			void
			applyDisplacementMapping (const PixelFactory::Pixmap< pixel_t, uint32_t > & image, number_t factor, PointTransformationMode mode)
			{
				const auto width = static_cast< int64_t >(image.width());
				const auto height = static_cast< int64_t >(image.height());
				const size_t channels = image.channelCount();

				if ( width == 0 || height == 0 || channels == 0 || image.data().size() / channels / static_cast< size_t >(width) < static_cast< size_t >(height) || m_cellCount == 0 )
				{
					Logging::log(Severity::Error, ClassId, "Grid::applyDisplacementMapping(), Pixmap is not usable !");

					return;
				}

				/* Grey image in [0, 1]. */
				std::vector< number_t > grey(static_cast< size_t >(width * height));
				const auto & pixels = image.data();
				const auto toUnit = static_cast< number_t >(0.003921569);

				for ( size_t index = 0; index < grey.size(); ++index )
				{
					const auto * pixel = pixels.data() + index * channels;

					if ( channels < 3 )
					{
						grey[index] = static_cast< number_t >(pixel[0]) * toUnit;
					}
					else
					{
						grey[index] = (static_cast< number_t >(pixel[0]) + static_cast< number_t >(pixel[1]) + static_cast< number_t >(pixel[2])) / 3 * toUnit;
					}
				}

				dequantize(grey, width, height, static_cast< number_t >(0.0019607844));
				smoothBinomial(grey, width, height, 2);

				/* Padded copy, one linearly extrapolated sample on every side. */
				const int64_t paddedWidth = width + 2;
				const int64_t paddedHeight = height + 2;
				std::vector< number_t > padded(static_cast< size_t >(paddedWidth * paddedHeight));
				const auto paddedAt = [&] (int64_t column, int64_t row) -> number_t & {
					return padded[static_cast< size_t >(row * paddedWidth + column)];
				};

				for ( int64_t row = 0; row < height; ++row )
				{
					const number_t * source = grey.data() + row * width;

					for ( int64_t column = 0; column < width; ++column )
					{
						paddedAt(column + 1, row + 1) = source[column];
					}

					paddedAt(0, row + 1) = width > 1 ? 2 * source[0] - source[1] : source[0];
					paddedAt(width + 1, row + 1) = width > 1 ? 2 * source[width - 1] - source[width - 2] : source[width - 1];
				}

				for ( int64_t column = 0; column < paddedWidth; ++column )
				{
					paddedAt(column, 0) = height > 1 ? 2 * paddedAt(column, 1) - paddedAt(column, 2) : paddedAt(column, 1);
					paddedAt(column, height + 1) = height > 1 ? 2 * paddedAt(column, height) - paddedAt(column, height - 1) : paddedAt(column, height);
				}

				/* Taps and weights of every grid column, then of every grid row. */
				const auto tapsOf = [this] (index_t gridIndex, int64_t size) {
					Taps taps;
					const number_t position = static_cast< number_t >(gridIndex) / static_cast< number_t >(m_cellCount) * static_cast< number_t >(size - 1);
					const number_t base = std::floor(position);
					const number_t t = position - base;
					const auto first = static_cast< int64_t >(base);

					for ( int64_t k = 0; k < 4; ++k )
					{
						taps.indices[static_cast< size_t >(k)] = std::clamp< int64_t >(first + k, 0, size + 1);
					}

					taps.weights = catmullRom(t);

					return taps;
				};

				std::vector< Taps > columnTaps(m_pointCount);

				for ( index_t x = 0; x < m_pointCount; ++x )
				{
					columnTaps[x] = tapsOf(x, width);
				}

				std::vector< number_t > rowBuffer(static_cast< size_t >(paddedWidth));

				for ( index_t y = 0; y < m_pointCount; ++y )
				{
					const Taps rowTaps = tapsOf(y, height);

					for ( int64_t column = 0; column < paddedWidth; ++column )
					{
						number_t sum = 0;

						for ( size_t k = 0; k < 4; ++k )
						{
							sum += paddedAt(column, rowTaps.indices[k]) * rowTaps.weights[k];
						}

						rowBuffer[static_cast< size_t >(column)] = sum;
					}

					for ( index_t x = 0; x < m_pointCount; ++x )
					{
						const Taps & taps = columnTaps[x];
						number_t sum = 0;

						for ( size_t k = 0; k < 4; ++k )
						{
							sum += rowBuffer[static_cast< size_t >(taps.indices[k])] * taps.weights[k];
						}

						number_t & point = this->heightAt(x, y);
						point = combine(mode, point, sum * factor);
					}
				}

				this->updateBoundingBox();
			}

			/**
			 * @brief Combines a diamond-square relief in [-factor, factor] with the heights; the box's
			 * Y bounds are only widened and the sphere is kept.
			 * @note The cell count must be a power of two (at least 2); otherwise the generator logs
			 * its refusal and the grid is left unchanged.
			 */
			void
			applyDiamondSquare (const DiamondSquareParams< number_t > & params, PointTransformationMode mode);

			/**
			 * @brief Combines Perlin noise (reference permutation) at (u × size, v × size, 0), scaled by the
			 * factor, with the heights; the box's Y bounds are only widened and the sphere is kept.
			 */
			void
			applyPerlinNoise (number_t size, number_t factor, PointTransformationMode mode);

			/**
			 * @brief Combines multi-octave Perlin noise, sampled at the points' placed positions so that
			 * neighbouring grids continue each other, with the heights; then updates the box and sphere.
			 * @return false, without message or change, for a grid without points or refused parameters.
			 */
			bool
			applyFractalNoise (const FractalNoiseParams< number_t > & params, PointTransformationMode mode);

			/**
			 * @brief Pulls the heights towards the edge height as the edge measure
			 * 1 − (1 − nx²)(1 − ny²) grows past the start, with a smoothstep; then updates the box and sphere.
			 * @return false, without change, for a grid without cells or refused parameters.
			 */
			bool
			applyEdgeFalloff (const EdgeFalloffParams< number_t > & params);

			/**
			 * @brief Replaces the samples of a width × height image by a smooth surface within the tolerance
			 * of each of them (removes the terracing of quantised heights), coarse to fine.
			 * @note Nothing happens for a width or height below 1; an array too small for them logs and is left unchanged.
			 */
			static
			void
			dequantize (std::vector< number_t > & values, int64_t width, int64_t height, number_t tolerance);

			/**
			 * @brief Blurs a width × height image with the kernel (1, 4, 6, 4, 1) / 16 along rows then columns,
			 * passes times; samples beyond an edge are extrapolated linearly, so ramps are kept.
			 * @note Nothing happens for a width or height below 1; an array too small for them logs and is left unchanged.
			 */
			static
			void
			smoothBinomial (std::vector< number_t > & values, int64_t width, int64_t height, int32_t passes);

		private:

			struct CellLocation
			{
				index_t x;
				index_t y;
				number_t tx;
				number_t tz;
			};

			struct Window
			{
				index_t n;
				index_t half;
				index_t cx;
				index_t cz;
			};

			struct Taps
			{
				std::array< int64_t, 4 > indices{};
				std::array< number_t, 4 > weights{};
			};

			[[nodiscard]]
			number_t &
			heightAt (index_t x, index_t y) noexcept;

			/** @brief Sets every field of a flat grid; the heights are allocated first so that a failure changes nothing. */
			bool
			reset (const char * method, index_t cellCount, number_t cellSize, number_t halfSize);

			/** @brief Takes the texture mapping and the offset of another grid. */
			void
			copyPlacement (const Grid & source) noexcept;

			void
			setBox (number_t lowY, number_t highY) noexcept;

			/** @brief Writes a height and widens the box's Y bounds to it. */
			void
			writeWidening (index_t x, index_t y, number_t value) noexcept;

			[[nodiscard]]
			static bool
			isNegligible (const Vector3 & vector) noexcept;

			/**
			 * @brief Calls function(first x, first y, third x, third y) for each triangle that point (x, y)
			 * makes with two existing neighbours, in the order (L, P, T), (T, P, R), (B, P, L), (R, P, B).
			 */
			template< typename function_t >
			void
			forEachNeighbourTriangle (index_t x, index_t y, function_t && function) const
			{
				const index_t last = m_pointCount - 1;

				if ( x > 0 && y > 0 )
				{
					function(x - 1, y, x, y - 1);
				}

				if ( x < last && y > 0 )
				{
					function(x, y - 1, x + 1, y);
				}

				if ( x > 0 && y < last )
				{
					function(x, y + 1, x - 1, y);
				}

				if ( x < last && y < last )
				{
					function(x + 1, y, x, y + 1);
				}
			}

			/** @brief The cell under (x, z) from the grid's centre, clamped to the border cells, with the fractions inside it. */
			[[nodiscard]]
			std::optional< CellLocation >
			locate (number_t x, number_t z) const noexcept;

			/** @brief The cell index along an axis of a distance from the grid's first point, clamped to the cells. */
			[[nodiscard]]
			index_t
			cellIndexOf (number_t distance) const noexcept;

			/** @brief The point index along an axis of a centre coordinate, 0 unless positive, at most the cell count. */
			[[nodiscard]]
			index_t
			pointIndexOf (number_t coordinate) const noexcept;

			[[nodiscard]]
			Window
			windowOf (const Vector2 & center, index_t cellCount, index_t snap) const noexcept;

			template< typename visitor_t >
			static void
			visitUpward (visitor_t & visitor, const Vector3 & a, Vector3 b, Vector3 c, index_t column, index_t row, uint8_t triangle)
			{
				if ( (c[0] - a[0]) * (b[2] - a[2]) - (c[2] - a[2]) * (b[0] - a[0]) < 0 )
				{
					std::swap(b, c);
				}

				visitor(a, b, c, column, row, triangle);
			}

			[[nodiscard]]
			static std::array< number_t, 4 >
			catmullRom (number_t t) noexcept;

			/** @brief True when width and height are at least 1; logs when the array is smaller than width × height. */
			[[nodiscard]]
			static bool
			hasSamples (const std::vector< number_t > & values, int64_t width, int64_t height, const char * method);

			/** @brief One pass of the (1, 4, 6, 4, 1) / 16 kernel over a line, extrapolated linearly beyond its ends. */
			static void
			filterLine (const std::vector< number_t > & line, std::vector< number_t > & output) noexcept;

			index_t m_cellCount{0};
			index_t m_pointCount{0};
			std::vector< number_t > m_heights;
			number_t m_cellSize{2};
			number_t m_halfSize{1};
			Vector2 m_uvMultiplier{1, 1};
			Vector2 m_offset{0, 0};
			Vector2 m_uvOffset{0, 0};
			Box m_boundingBox{
				Vector3::fill(-std::numeric_limits< number_t >::max()),
				Vector3::fill(std::numeric_limits< number_t >::max())
			};
			BoundingSphere m_boundingSphere{};
	};

	/* Built for this one set of types only (Grid.cpp). */
	extern template class Grid< float, uint32_t >;
}
