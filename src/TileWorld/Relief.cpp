#include "Relief.hpp"

#include <algorithm>
#include <cmath>

#include "Base/Algorithms/PerlinNoise.hpp"
#include "Tracer.hpp"

namespace Ovl::TileWorld
{
	namespace
	{
		/** @brief The noise coordinate of a corner along one axis: its world coordinate over the wavelength. */
		[[nodiscard]]
		float
		noiseCoordinate (uint32_t corner, uint32_t cells, float tileSize, float wavelength) noexcept
		{
			return ((static_cast< float >(corner) - static_cast< float >(cells) * 0.5F) * tileSize) / wavelength;
		}

		/**
		 * @brief Whether every corner of the layout gets finite noise coordinates, the fine octave's doubled ones
		 * included. The coordinates grow monotonically from the first corner to the last, so the ends decide.
		 */
		[[nodiscard]]
		bool
		noiseCoordinatesAreFinite (const Layout & layout, float wavelength) noexcept
		{
			for ( const auto & [corner, cells] : {std::pair{0U, layout.width()}, std::pair{layout.width(), layout.width()}, std::pair{0U, layout.depth()}, std::pair{layout.depth(), layout.depth()}} )
			{
				if ( !std::isfinite(2.0F * noiseCoordinate(corner, cells, layout.tileSize(), wavelength)) )
				{
					return false;
				}
			}

			return true;
		}
	}

	bool
	Relief::generate (const Layout & layout, const ReliefParameters & parameters) noexcept
	{
		if ( layout.width() == 0 || layout.depth() == 0 )
		{
			TraceError{TracerTag} << "generate(): the layout is empty !";

			return false;
		}

		const float amplitude = parameters.amplitude;
		const float wavelength = parameters.wavelength;

		/* A wavelength so short, or tiles so large, that a corner's noise coordinate is no longer finite would give
		 * heights that are not numbers. */
		if ( !std::isfinite(amplitude) || amplitude < 0.0F || amplitude > MaximumAmplitude || !std::isfinite(wavelength) || wavelength <= 0.0F || (amplitude > 0.0F && !noiseCoordinatesAreFinite(layout, wavelength)) )
		{
			TraceError{TracerTag} << "generate(): refused (amplitude " << amplitude << " out of 0 to " << MaximumAmplitude << ", or wavelength " << wavelength << " not > 0) !";

			return false;
		}

		this->size(layout, 0.0F);

		if ( amplitude == 0.0F )
		{
			return true;
		}

		const Base::Algorithms::PerlinNoise< float > noise{parameters.seed};
		size_t index = 0;

		for ( uint32_t y = 0; y < m_depth; ++y )
		{
			const float v = noiseCoordinate(y, layout.depth(), layout.tileSize(), wavelength);

			for ( uint32_t x = 0; x < m_width; ++x )
			{
				const float u = noiseCoordinate(x, layout.width(), layout.tileSize(), wavelength);
				const float coarse = noise.generate(u, v, 0.37F);
				const float fine = noise.generate(2.0F * u, 2.0F * v, 0.71F);

				m_heights[index++] = (((2.0F * coarse + fine) / 3.0F) * 2.0F - 1.0F) * amplitude;
			}
		}

		return true;
	}

	bool
	Relief::flatten (const Layout & layout, float height) noexcept
	{
		if ( layout.width() == 0 || layout.depth() == 0 || !std::isfinite(height) )
		{
			TraceError{TracerTag} << "flatten(): the layout is empty or the height is not finite !";

			return false;
		}

		this->size(layout, height);

		return true;
	}

	ReliefReport
	Relief::constrain (const Layout & layout) noexcept
	{
		ReliefReport report;

		if ( !this->isSizedFor(layout) )
		{
			TraceError{TracerTag} << "constrain(): the relief is not sized for this layout !";

			return report;
		}

		/* A height that is not a number never exceeds a limit: relaxed, it would be reported as converged. */
		if ( !std::ranges::all_of(m_heights, [] (float height) { return std::isfinite(height); }) )
		{
			TraceError{TracerTag} << "constrain(): the relief holds a height that is not finite !";

			return report;
		}

		if ( !this->collectConstraints(layout) )
		{
			return report;
		}

		while ( report.sweeps < MaximumSweeps )
		{
			const double worst = this->sweep(m_edges.constraints);

			report.sweeps++;
			/* The worst excess of two finite floats may pass the largest float. */
			report.residual = static_cast< float >(std::min(worst, static_cast< double >(std::numeric_limits< float >::max())));

			if ( worst <= static_cast< double >(Tolerance) )
			{
				report.converged = true;

				break;
			}
		}

		return report;
	}

	std::optional< ReliefReport >
	Relief::solve (const Layout & layout, const ReliefParameters & parameters) noexcept
	{
		auto attempt = parameters;

		for ( uint32_t attempts = 1; attempts <= MaximumAttempts; ++attempts )
		{
			if ( !this->generate(layout, attempt) )
			{
				return std::nullopt;
			}

			auto report = this->constrain(layout);
			report.amplitude = attempt.amplitude;
			report.attempts = attempts;

			if ( report.converged )
			{
				return report;
			}

			TraceWarning{TracerTag} << "solve(): amplitude " << attempt.amplitude << " m left a " << report.residual << " m violation after " << report.sweeps << " sweeps.";

			attempt.amplitude *= 0.5F;
		}

		if ( !this->flatten(layout, 0.0F) )
		{
			return std::nullopt;
		}

		auto report = this->constrain(layout);
		report.amplitude = 0.0F;
		report.attempts = MaximumAttempts + 1;

		TraceWarning{TracerTag} << "solve(): no amplitude met the slope rules after " << MaximumAttempts - 1 << " halvings; the relief is flat.";

		return report;
	}

	bool
	Relief::setHeight (uint32_t x, uint32_t y, float height) noexcept
	{
		if ( x >= m_width || y >= m_depth || !std::isfinite(height) )
		{
			TraceError{TracerTag} << "setHeight(" << x << ", " << y << ", " << height << "): refused (outside the lattice or not finite) !";

			return false;
		}

		m_heights[static_cast< size_t >(y) * m_width + x] = height;

		return true;
	}

	float
	Relief::height (uint32_t x, uint32_t y) const noexcept
	{
		return this->cornerHeight(x, y);
	}

	std::array< float, 4 >
	Relief::cellHeights (uint32_t x, uint32_t y) const noexcept
	{
		/* Wide coordinates: the corners of the last representable cell do not wrap around to the first. */
		const uint64_t west = x;
		const uint64_t north = y;

		return {this->cornerHeight(west, north), this->cornerHeight(west + 1, north), this->cornerHeight(west + 1, north + 1), this->cornerHeight(west, north + 1)};
	}

	std::pair< float, float >
	Relief::range () const noexcept
	{
		if ( m_heights.empty() )
		{
			return {0.0F, 0.0F};
		}

		const auto [lowest, highest] = std::ranges::minmax_element(m_heights);

		return {*lowest, *highest};
	}

	bool
	Relief::collectConstraints (const Layout & layout) noexcept
	{
		const size_t cellCount = layout.cells().size();
		const float tileSize = layout.tileSize();
		bool changed = m_edges.width != layout.width() || m_edges.limits.size() != cellCount;

		if ( changed )
		{
			m_edges.limits.resize(cellCount);
		}

		const auto * cell = layout.cells().data();
		auto * limits = m_edges.limits.data();
		/* A tile states one rule (its operations are const): a run of cells of the same tile asks it once. */
		const TileInterface * ruleTile = nullptr;
		SlopeRule rule;

		for ( uint32_t y = 0; y < layout.depth(); ++y )
		{
			for ( uint32_t x = 0; x < layout.width(); ++x, ++cell, ++limits )
			{
				if ( cell->tile == nullptr )
				{
					TraceError{TracerTag} << "constrain(): the cell (" << x << ", " << y << ") holds no tile (validate the layout first) !";

					m_edges.clear();

					return false;
				}

				if ( cell->tile.get() != ruleTile )
				{
					rule = cell->tile->slopeRule();
					ruleTile = cell->tile.get();

					/* Written so that a NaN fails. */
					if ( !(std::isfinite(rule.slope) && rule.slope >= 0.0F && rule.slope <= MaximumSlope) || !(std::isfinite(rule.axisSlope) && rule.axisSlope >= 0.0F && rule.axisSlope <= MaximumSlope) )
					{
						TraceError{TracerTag} << "constrain(): the tile '" << cell->tile->name() << "' states an invalid slope rule (" << rule.slope << ", " << rule.axisSlope << ") !";

						m_edges.clear();

						return false;
					}
				}

				/* A quarter turn swaps the own X and Z edges in the world. */
				auto axis = static_cast< uint8_t >(rule.axis);

				if ( cell->rotation % 2U == 1U && axis != 0 )
				{
					axis = axis == static_cast< uint8_t >(SlopeAxis::X) ? static_cast< uint8_t >(SlopeAxis::Z) : static_cast< uint8_t >(SlopeAxis::X);
				}

				const std::array< float, 2 > cellLimits{
					(axis == static_cast< uint8_t >(SlopeAxis::X) ? rule.axisSlope : rule.slope) * tileSize,
					(axis == static_cast< uint8_t >(SlopeAxis::Z) ? rule.axisSlope : rule.slope) * tileSize
				};

				changed = changed || *limits != cellLimits;
				*limits = cellLimits;
			}
		}

		if ( !changed )
		{
			return true;
		}

		/* Room for four constraints per cell, each written once. */
		const size_t latticeWidth = static_cast< size_t >(layout.width()) + 1;
		m_edges.constraints.resize(cellCount * 4);
		m_edges.width = layout.width();
		auto * constraint = m_edges.constraints.data();
		limits = m_edges.limits.data();

		for ( uint32_t y = 0; y < layout.depth(); ++y )
		{
			for ( uint32_t x = 0; x < layout.width(); ++x, ++limits )
			{
				const auto [limitX, limitZ] = *limits;
				const size_t corner = static_cast< size_t >(y) * latticeWidth + x;

				/* North, south, west and east edges; an edge shared by two cells is listed with each one's limit. */
				*constraint++ = {corner, corner + 1, limitX};
				*constraint++ = {corner + latticeWidth, corner + latticeWidth + 1, limitX};
				*constraint++ = {corner, corner + latticeWidth, limitZ};
				*constraint++ = {corner + 1, corner + latticeWidth + 1, limitZ};
			}
		}

		return true;
	}

	double
	Relief::sweep (std::span< const EdgeConstraint > constraints) noexcept
	{
		float * heights = m_heights.data();
		double worst = 0.0;

		/* In double: the difference of two finite floats may pass the largest float, while every corrected height lies
		 * between the two it came from and stays finite. */
		for ( const auto & constraint : constraints )
		{
			const double first = heights[constraint.first];
			const double second = heights[constraint.second];
			const double difference = first - second;
			const double excess = std::abs(difference) - static_cast< double >(constraint.maxDelta);

			if ( excess > 0.0 )
			{
				const double half = excess * 0.5;
				const double towards = difference > 0.0 ? half : -half;

				heights[constraint.first] = static_cast< float >(first - towards);
				heights[constraint.second] = static_cast< float >(second + towards);
				worst = std::max(worst, excess);
			}
		}

		return worst;
	}

	float
	Relief::cornerHeight (uint64_t x, uint64_t y) const noexcept
	{
		if ( x >= m_width || y >= m_depth )
		{
			return 0.0F;
		}

		return m_heights[static_cast< size_t >(y * m_width + x)];
	}

	void
	Relief::size (const Layout & layout, float height) noexcept
	{
		m_width = layout.width() + 1;
		m_depth = layout.depth() + 1;
		m_heights.assign(static_cast< size_t >(m_width) * m_depth, height);
	}
}
