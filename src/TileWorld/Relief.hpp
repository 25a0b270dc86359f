#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "Layout.hpp"

namespace Ovl::TileWorld
{
	/**
	 * @brief What a noise relief is raised with.
	 * @note Defaults: 10 m of amplitude, a wavelength of 64 m (four tiles of the default 16 m), seed 0.
	 */
	struct ReliefParameters
	{
		/* Metres; valid when finite and within 0 to 1000. */
		float amplitude{10.0F};
		/* Metres; valid when finite and above 0, and when the noise coordinates it gives the layout's corners are finite. */
		float wavelength{64.0F};
		uint32_t seed{0};
	};

	/** @brief What a relaxation (and, inside an optional, a solve) reports. */
	struct ReliefReport
	{
		/* The largest excess of the last sweep, metres; +infinity when the relaxation refused. */
		float residual{std::numeric_limits< float >::infinity()};
		/* The amplitude that produced the heights (set by solve). */
		float amplitude{0.0F};
		uint32_t sweeps{0};
		/* The attempt of solve that produced the heights, 1 to 6 (set by solve). */
		uint32_t attempts{0};
		/* The slope rules hold within 0.001 m. */
		bool converged{false};
	};

	/**
	 * @brief One height per corner of a layout's cells, row-major (the corner (x, y) at y·width + x), metres of
	 * absolute world Y. Sized for a layout when it holds (layout width + 1) × (layout depth + 1) corners; the corner
	 * (x, y) lies at world ((x − layout width/2)·tileSize, height, (y − layout depth/2)·tileSize). Refusals are traced
	 * as errors under the tag "TileWorld::Relief", the retries of solve as warnings; nothing throws.
	 * @note A new relief is empty. It keeps the edge list of its last relaxation (up to 24 MiB for the largest
	 * lattice) so that the next one only checks the cells' limits; a copy starts without it. No lock: one thread at a
	 * time.
	 */
	class Relief final
	{
		public:

			static constexpr auto TracerTag{"TileWorld::Relief"};
			static constexpr float MaximumAmplitude{1000.0F};
			static constexpr float MaximumSlope{10.0F};
			/* The slope rules hold when no edge exceeds its limit by more than this, metres. */
			static constexpr float Tolerance{0.001F};
			static constexpr uint32_t MaximumSweeps{4096};
			/* The amplitudes solve tries (A, A/2, ... A/16) before it flattens the relief. */
			static constexpr uint32_t MaximumAttempts{5};

			using Vector3 = Base::Math::Vector< 3, float >;

			/**
			 * @brief Sizes the relief for the layout and raises two octaves of noise on it:
			 * (((2·coarse + fine)/3)·2 − 1)·amplitude, coarse at (X/wavelength, Z/wavelength, 0.37), fine at twice
			 * those coordinates and 0.71. An amplitude of 0 gives a flat relief of zeros.
			 * @return bool False when the layout is empty or the parameters invalid (traced; the relief is unchanged).
			 */
			bool generate (const Layout & layout, const ReliefParameters & parameters) noexcept;

			/**
			 * @brief Sizes the relief for the layout with every corner at the height.
			 * @return bool False when the layout is empty or the height not finite (traced; the relief is unchanged).
			 */
			bool flatten (const Layout & layout, float height) noexcept;

			/**
			 * @brief Relaxes the heights until no lattice edge rises more than its tiles' slope rules allow (the
			 * stricter of the two cells' limits), in sweeps of one pass over four edges per cell, 4096 at the most.
			 * @return ReliefReport Converged when the worst excess of a sweep is at most 0.001 m; refused (residual
			 * +infinity, no sweep, heights untouched, traced) when the relief is not sized for the layout or holds a
			 * height that is not finite, a cell holds no tile or a tile's rule is invalid.
			 */
			ReliefReport constrain (const Layout & layout) noexcept;

			/**
			 * @brief Generates and constrains with the amplitude halved after each attempt that did not converge (five
			 * attempts), then flattens the relief to 0 and constrains it as a sixth; retries are traced as warnings.
			 * @return std::optional< ReliefReport > The report of the attempt kept; empty when generate or flatten refused.
			 */
			[[nodiscard]]
			std::optional< ReliefReport > solve (const Layout & layout, const ReliefParameters & parameters) noexcept;

			/**
			 * @brief Stores the height of the corner (x, y).
			 * @return bool False outside the lattice or for a height that is not finite (traced).
			 */
			bool setHeight (uint32_t x, uint32_t y, float height) noexcept;

			/** @brief The height of the corner (x, y); 0 outside the lattice. */
			[[nodiscard]]
			float height (uint32_t x, uint32_t y) const noexcept;

			/** @brief The heights of the cell (x, y)'s corners NW, NE, SE, SW; a corner outside the lattice reads 0. */
			[[nodiscard]]
			std::array< float, 4 > cellHeights (uint32_t x, uint32_t y) const noexcept;

			/**
			 * @brief The relief under a world point (its Y ignored), interpolated bilinearly in its cell. Always
			 * inlined: the scatter reads it for every point.
			 * @return std::optional< float > Empty when the relief is not sized for the layout or the point lies outside
			 * the grid (its south and east outer edges included) or is not finite.
			 */
			[[nodiscard, gnu::always_inline]]
			std::optional< float >
			surfaceHeight (const Layout & layout, const Vector3 & point) const noexcept
			{
				if ( !this->isSizedFor(layout) )
				{
					return std::nullopt;
				}

				const float u = point.x() / layout.tileSize() + static_cast< float >(layout.width()) * 0.5F;
				const float v = point.z() / layout.tileSize() + static_cast< float >(layout.depth()) * 0.5F;

				/* Written so that a NaN fails every test. */
				if ( !std::isfinite(u) || !std::isfinite(v) || !(u >= 0.0F && u < static_cast< float >(layout.width())) || !(v >= 0.0F && v < static_cast< float >(layout.depth())) )
				{
					return std::nullopt;
				}

				const auto cellX = static_cast< uint32_t >(u);
				const auto cellY = static_cast< uint32_t >(v);
				const float fx = u - static_cast< float >(cellX);
				const float fy = v - static_cast< float >(cellY);
				/* A sized relief holds the four corners of every cell of its layout. */
				const size_t north = static_cast< size_t >(cellY) * m_width + cellX;
				const size_t south = north + m_width;

				return (1.0F - fx) * (1.0F - fy) * m_heights[north] + fx * (1.0F - fy) * m_heights[north + 1] + fx * fy * m_heights[south + 1] + (1.0F - fx) * fy * m_heights[south];
			}

			/** @brief The lowest and highest corners; (0, 0) for an empty relief. */
			[[nodiscard]]
			std::pair< float, float > range () const noexcept;

			/** @brief Whether the relief holds (layout width + 1) × (layout depth + 1) corners. */
			[[nodiscard]]
			bool
			isSizedFor (const Layout & layout) const noexcept
			{
				return !m_heights.empty() && static_cast< uint64_t >(m_width) == static_cast< uint64_t >(layout.width()) + 1 && static_cast< uint64_t >(m_depth) == static_cast< uint64_t >(layout.depth()) + 1;
			}

			/** @brief The corner heights, row-major. */
			[[nodiscard]] const std::vector< float > & heights () const noexcept { return m_heights; }
			/** @brief Corners per row. */
			[[nodiscard]] uint32_t width () const noexcept { return m_width; }
			/** @brief Corner rows. */
			[[nodiscard]] uint32_t depth () const noexcept { return m_depth; }

		private:

			/** @brief Two corners and the largest height difference allowed between them, metres. */
			struct EdgeConstraint
			{
				size_t first;
				size_t second;
				float maxDelta;
			};

			/**
			 * @brief The edge list of the last relaxation with the X- and Z-edge limits of every cell it was made
			 * from, kept for the next one: the list is written anew only when a cell's limits or the grid width
			 * change. A copy of the relief starts without it.
			 */
			class EdgeList final
			{
				public:

					EdgeList () noexcept = default;
					EdgeList (const EdgeList & /*copy*/) noexcept { }
					EdgeList (EdgeList && other) noexcept = default;
					EdgeList & operator= (const EdgeList & /*copy*/) noexcept { this->clear(); return *this; }
					EdgeList & operator= (EdgeList && other) noexcept = default;
					~EdgeList () = default;

					/** @brief Forgets the list and the limits it was made from. */
					void
					clear () noexcept
					{
						limits.clear();
						constraints.clear();
						width = 0;
					}

					std::vector< std::array< float, 2 > > limits;
					std::vector< EdgeConstraint > constraints;
					uint32_t width{0};
			};

			/**
			 * @brief Reads every cell's limits and brings the edge list up to date: four per cell in cell order, room
			 * for four per cell. False when a cell cannot give its limits (traced; the list is forgotten).
			 */
			[[nodiscard]]
			bool collectConstraints (const Layout & layout) noexcept;

			/** @brief One pass over the edge list in order; returns the worst excess found. */
			[[nodiscard]]
			double sweep (std::span< const EdgeConstraint > constraints) noexcept;

			/** @brief The height of a corner given in wide coordinates; 0 outside the lattice. */
			[[nodiscard]]
			float cornerHeight (uint64_t x, uint64_t y) const noexcept;

			/** @brief Sizes the relief for the layout with every corner at the height. */
			void size (const Layout & layout, float height) noexcept;

			std::vector< float > m_heights;
			uint32_t m_width{0};
			uint32_t m_depth{0};
			EdgeList m_edges;
	};
}
