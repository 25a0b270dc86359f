/*
 * Turns a moon's surface map into a table of relative brightness by sun position, and reads that
 * table back. The measurement converts the map to linear brightness, averages the near side into a
 * bounded set of cells, then lights these cells from each table direction and divides the result
 * by that of a uniform moon. At run time, subSolarPoint() turns world directions into the
 * longitude and latitude that relativeBrightness() interpolates at. The whole-sphere mean is a
 * separate measurement that shares only the brightness and latitude helpers.
 */
#include "MoonSurfacePhotometry.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "Base/PixelFactory/Color.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using Pixmap = MoonSurfacePhotometry::Pixmap;

		// Five degrees in radians. Both ends of each range have an entry, hence 180 / 5 + 1 = 37
		// rows and 360 / 5 + 1 = 73 columns; the step and the table sizes must change together.
		constexpr double Step{0.08726646259971647};
		constexpr double Pi{std::numbers::pi};

		/* The 256 linear values of an 8-bit channel. */
		std::array< double, 256 >
		linearTable (bool sRGB) noexcept
		{
			std::array< double, 256 > table{};

			for ( size_t value = 0; value < table.size(); ++value )
			{
				const auto unit = static_cast< float >(value) / 255.0F;
				// Converting the 256 possible bytes once replaces a conversion per channel of each
				// pixel by a lookup.
				table[value] = sRGB ? static_cast< double >(Base::PixelFactory::sRGBToLinear(unit)) : static_cast< double >(unit);
			}

			return table;
		}

		/* The brightness of every pixel, row by row. */
		std::vector< double >
		brightnessOf (const Pixmap & map, bool sRGB)
		{
			const auto table = linearTable(sRGB);
			const auto channels = map.channelCount();
			const auto & data = map.data();
			std::vector< double > brightness(map.pixelCount());

			for ( size_t pixel = 0; pixel < brightness.size(); ++pixel )
			{
				const auto * value = data.data() + pixel * channels;
				// These are the Rec. 709 luminance weights, which add up to 1 and hold for linear
				// values only. Maps with one or two channels use the first one, as they have no
				// green and blue to read.
				brightness[pixel] = channels >= 3 ? 0.2126 * table[value[0]] + 0.7152 * table[value[1]] + 0.0722 * table[value[2]] : table[value[0]];
			}

			return brightness;
		}

		bool
		usable (const Pixmap & map) noexcept
		{
			// The data size is checked too, because the loops index the buffer without bounds
			// checks.
			return map.width() > 0 && map.height() > 0 && map.channelCount() > 0 && map.data().size() >= map.pixelCount() * map.channelCount();
		}

		double
		rowLatitude (size_t row, size_t height) noexcept
		{
			// Latitudes are taken at pixel centres, so no row lies exactly on a pole: two rows
			// give +45° and −45°.
			return (0.5 - (static_cast< double >(row) + 0.5) / static_cast< double >(height)) * Pi;
		}

		double
		columnLongitude (size_t column, size_t width) noexcept
		{
			// Also at pixel centres: four columns give −135°, −45°, 45° and 135°.
			return ((static_cast< double >(column) + 0.5) / static_cast< double >(width) - 0.5) * 2.0 * Pi;
		}

		// A patch of the near side: its unit normal in the moon frame, its weight (area on the
		// sphere times the cosine toward the observer) and its mean linear brightness. The
		// constant angular size of a cell is left out of the weight because it cancels in the
		// ratios.
		struct Cell
		{
			double nx;
			double ny;
			double nz;
			double weight;
			double albedo;
		};
	}

	std::optional< float >
	MoonSurfacePhotometry::sphereMean (const Pixmap & map, bool sRGB)
	{
		if ( !usable(map) )
		{
			return std::nullopt;
		}

		const auto brightness = brightnessOf(map, sRGB);
		const auto width = static_cast< size_t >(map.width());
		const auto height = static_cast< size_t >(map.height());
		double sum{0.0};
		double weights{0.0};

		for ( size_t row = 0; row < height; ++row )
		{
			// Each row of an equirectangular map has as many pixels as the equator but covers less
			// surface: a row at 60° counts half. Without this weight the poles would dominate the
			// mean.
			const auto weight = std::cos(rowLatitude(row, height));

			for ( size_t column = 0; column < width; ++column )
			{
				sum += brightness[row * width + column] * weight;
				weights += weight;
			}
		}

		const auto mean = weights > 0.0 ? sum / weights : 0.0;

		if ( weights <= 0.0 || !std::isfinite(mean) || mean <= 1.0e-4 )
		{
			return std::nullopt;
		}

		return static_cast< float >(mean);
	}

	std::optional< MoonSurfacePhotometry >
	MoonSurfacePhotometry::measure (const Pixmap & map, bool sRGB)
	{
		/* Step 1. */
		if ( !usable(map) )
		{
			return std::nullopt;
		}

		const auto brightness = brightnessOf(map, sRGB);
		const auto width = static_cast< size_t >(map.width());
		const auto height = static_cast< size_t >(map.height());

		/* Step 2: the near side at full resolution. */
		std::vector< double > columnCosines(width);

		for ( size_t column = 0; column < width; ++column )
		{
			const auto longitude = columnLongitude(column, width);
			// The −1 marks far-side columns, as near-side cosines are not negative. A map of two
			// columns has both centres at ±90°, so none is kept, the mean stays 0 and the
			// measurement returns empty.
			columnCosines[column] = std::abs(longitude) < Pi / 2.0 ? std::cos(longitude) : -1.0;
		}

		double nearSum{0.0};
		double nearWeights{0.0};

		for ( size_t row = 0; row < height; ++row )
		{
			const auto cosine = std::cos(rowLatitude(row, height));
			// One cosine is for the area of the row and the other for its tilt away from the
			// observer; the longitude cosine is applied per column.
			const auto rowWeight = cosine * cosine;

			for ( size_t column = 0; column < width; ++column )
			{
				if ( columnCosines[column] >= 0.0 )
				{
					const auto weight = columnCosines[column] * rowWeight;
					nearSum += brightness[row * width + column] * weight;
					nearWeights += weight;
				}
			}
		}

		const auto nearSideMean = nearWeights > 0.0 ? nearSum / nearWeights : 0.0;

		if ( !std::isfinite(nearSideMean) || nearSideMean <= 1.0e-4 )
		{
			return std::nullopt;
		}

		/* Step 3: the near-side cells. */
		const auto rows = std::min< size_t >(height, MaxCellRows);
		// The caps bound the work below: at most 128 × 128 near-side cells for each of the 2701
		// table entries, about 44 million steps, whatever the map size.
		const auto columns = std::min< size_t >(width, MaxCellColumns);
		std::vector< Cell > cells;
		cells.reserve(rows * columns / 2 + 1);

		for ( size_t r = 0; r < rows; ++r )
		{
			// Integer bounds share out the rows without gap or overlap: 300 rows in 128 bands
			// start with 0–1, 2–3 and 4–6. There are never more bands than rows, so no band is
			// empty.
			const auto rowFirst = r * height / rows;
			const auto rowEnd = (r + 1) * height / rows;
			const auto latitude = rowLatitude(r, rows);

			for ( size_t c = 0; c < columns; ++c )
			{
				const auto longitude = columnLongitude(c, columns);

				if ( std::abs(longitude) >= Pi / 2.0 )
				{
					continue;
				}

				const auto columnFirst = c * width / columns;
				const auto columnEnd = (c + 1) * width / columns;
				double sum{0.0};
				size_t count{0};

				for ( auto y = rowFirst; y < rowEnd; ++y )
				{
					for ( auto x = columnFirst; x < columnEnd; ++x )
					{
						sum += brightness[y * width + x];
						++count;
					}
				}

				const auto cosLatitude = std::cos(latitude);
				cells.push_back({std::cos(longitude) * cosLatitude, std::sin(longitude) * cosLatitude, std::sin(latitude),
					cosLatitude * cosLatitude * std::cos(longitude), count > 0 ? sum / static_cast< double >(count) : 0.0});
			}
		}

		/* Step 4. */
		double weightSum{0.0};
		double albedoSum{0.0};

		for ( const auto & cell : cells )
		{
			weightSum += cell.weight;
			albedoSum += cell.albedo * cell.weight;
		}

		// Both sums become divisors, directly or through the cell mean, so neither may be zero.
		if ( weightSum <= 0.0 || albedoSum <= 0.0 )
		{
			return std::nullopt;
		}

		// The mean comes from the cells and not from the full-resolution near side, so that a
		// uniform map gives a ratio of 1 up to rounding.
		const auto cellMean = albedoSum / weightSum;

		/* Step 5: the table. */
		MoonSurfacePhotometry photometry;
		// Directions that light too little of the near side keep this neutral value.
		photometry.m_table.fill(1.0F);

		for ( uint32_t i = 0; i < TableRows; ++i )
		{
			// Table row 0 is the south pole, the reverse of the map, whose row 0 is at the north.
			const auto latitude = -Pi / 2.0 + Step * i;
			const auto cosLatitude = std::cos(latitude);
			const auto sinLatitude = std::sin(latitude);

			for ( uint32_t j = 0; j < TableColumns; ++j )
			{
				// Columns 0 and 72 are the same meridian (−180° and +180°), which lets the
				// interpolation reach the seam without wrapping its index.
				const auto longitude = -Pi + Step * j;
				const auto sx = std::cos(longitude) * cosLatitude;
				const auto sy = std::sin(longitude) * cosLatitude;
				double a{0.0};
				double b{0.0};

				for ( const auto & cell : cells )
				{
					const auto mu = cell.nx;
					// The observer lies along x, so the viewing cosine is just nx; the incidence
					// cosine is the full dot product with the sun direction.
					const auto mu0 = cell.nx * sx + cell.ny * sy + cell.nz * sinLatitude;

					if ( mu > 0.0 && mu0 > 0.0 )
					{
						// This is the Lommel–Seeliger reflectance. With the sun behind the
						// observer both cosines are equal, the factor is half the weight for each
						// cell, and the ratio for longitude 0, latitude 0 comes out as 1.
						const auto factor = mu0 / (mu + mu0) * cell.weight;
						a += factor;
						b += factor * cell.albedo;
					}
				}

				const auto ratio = b / (cellMean * a);

				// With the sun behind the moon no cell is lit, a is 0 and the ratio is not a
				// number; this test keeps such a value out of the table.
				if ( a > 1.0e-9 * weightSum && std::isfinite(ratio) )
				{
					photometry.m_table[i * TableColumns + j] = static_cast< float >(ratio);
				}
			}
		}

		/* Step 6. */
		photometry.m_nearSideAlbedo = static_cast< float >(nearSideMean);

		return photometry;
	}

	MoonSurfacePhotometry::SubSolarPoint
	MoonSurfacePhotometry::subSolarPoint (const MoonGeometry & geometry) noexcept
	{
		using D3 = std::array< double, 3 >;

		const auto of = [] (const Vector3 & v) {
			return D3{v[0], v[1], v[2]};
		};
		const auto dot = [] (const D3 & a, const D3 & b) {
			return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
		};
		// Removes from the axis its part along the second vector, which must have unit length for
		// the result to be perpendicular.
		const auto reject = [&dot] (const D3 & axis, const D3 & along) {
			const auto d = dot(along, axis);
			return D3{axis[0] - d * along[0], axis[1] - d * along[1], axis[2] - d * along[2]};
		};

		const auto toMoon = of(geometry.toMoon);
		const auto toSun = of(geometry.toSun);

		/* Step 1: the moon's north as the observer sees it. */
		auto projected = reject(of(geometry.pole), toMoon);

		// For a unit pole this means within about 0.0001 radian of the line of sight, where its
		// projection has no usable direction. The substitute is Y, or X when the view itself is
		// close to Y, so it cannot be parallel too.
		if ( dot(projected, projected) < 1.0e-8 )
		{
			const D3 axis = std::abs(toMoon[1]) < 0.9 ? D3{0.0, 1.0, 0.0} : D3{1.0, 0.0, 0.0};
			projected = reject(axis, toMoon);
		}

		/* Step 2. */
		const auto length = std::sqrt(dot(projected, projected));

		// NaN input gets past the comparison above, since comparing NaN is false, and is caught
		// here before the division.
		if ( !std::isfinite(length) || length == 0.0 || !std::isfinite(dot(toSun, toSun)) )
		{
			return {0.0F, 0.0F};
		}

		/* Steps 3 and 4. */
		const D3 north{projected[0] / length, projected[1] / length, projected[2] / length};
		// The cross product of the line of sight and north. With the default geometry it is −X, so
		// a sun along +X gives longitude −90° and latitude 0.
		const D3 east{toMoon[1] * north[2] - toMoon[2] * north[1], toMoon[2] * north[0] - toMoon[0] * north[2], toMoon[0] * north[1] - toMoon[1] * north[0]};
		const D3 toward{-toMoon[0], -toMoon[1], -toMoon[2]};

		// Rounding can push the dot product just past 1, where asin would return NaN, hence the
		// clamp.
		return {static_cast< float >(std::atan2(dot(toSun, east), dot(toSun, toward))), static_cast< float >(std::asin(std::clamp(dot(toSun, north), -1.0, 1.0)))};
	}

	float
	MoonSurfacePhotometry::relativeBrightness (const SubSolarPoint & point) const noexcept
	{
		if ( !std::isfinite(point.longitude) || !std::isfinite(point.latitude) )
		{
			return 1.0F;
		}

		// Longitude wraps while latitude is clamped: 190° becomes −170° and x = 2. The clamp to 72
		// absorbs rounding at the seam.
		const auto x = std::clamp((std::remainder(static_cast< double >(point.longitude), 2.0 * Pi) + Pi) / Step, 0.0, 72.0);
		const auto y = std::clamp((std::clamp(static_cast< double >(point.latitude), -Pi / 2.0, Pi / 2.0) + Pi / 2.0) / Step, 0.0, 36.0);
		// Stopping one short of the last index keeps i + 1 and j + 1 inside the table: at the
		// north pole y = 36 gives i = 35 and fy = 1, which reads the last row exactly.
		const auto i = std::min(static_cast< uint32_t >(std::floor(y)), TableRows - 2);
		const auto j = std::min(static_cast< uint32_t >(std::floor(x)), TableColumns - 2);
		const auto fx = x - j;
		const auto fy = y - i;
		const auto top = this->entry(i, j) * (1.0 - fx) + this->entry(i, j + 1) * fx;
		const auto bottom = this->entry(i + 1, j) * (1.0 - fx) + this->entry(i + 1, j + 1) * fx;

		return static_cast< float >(top * (1.0 - fy) + bottom * fy);
	}
}
