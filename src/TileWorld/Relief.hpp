#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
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
	 * @note A new relief is empty. No lock: one thread at a time.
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
			 * @brief The relief under a world point (its Y ignored), interpolated bilinearly in its cell.
			 * @return std::optional< float > Empty when the relief is not sized for the layout or the point lies outside
			 * the grid (its south and east outer edges included) or is not finite.
			 */
			[[nodiscard]]
			std::optional< float > surfaceHeight (const Layout & layout, const Vector3 & point) const noexcept;

			/** @brief The lowest and highest corners; (0, 0) for an empty relief. */
			[[nodiscard]]
			std::pair< float, float > range () const noexcept;

			/** @brief Whether the relief holds (layout width + 1) × (layout depth + 1) corners. */
			[[nodiscard]]
			bool isSizedFor (const Layout & layout) const noexcept;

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
				size_t first{0};
				size_t second{0};
				float maxDelta{0.0F};
			};

			/** @brief Fills the edge list, four per cell; false when a cell cannot give its limits (traced). */
			[[nodiscard]]
			static bool collectConstraints (const Layout & layout, std::vector< EdgeConstraint > & constraints) noexcept;

			/** @brief One pass over the edge list in order; returns the worst excess found. */
			[[nodiscard]]
			double sweep (const std::vector< EdgeConstraint > & constraints) noexcept;

			/** @brief The height of a corner given in wide coordinates; 0 outside the lattice. */
			[[nodiscard]]
			float cornerHeight (uint64_t x, uint64_t y) const noexcept;

			/** @brief Sizes the relief for the layout with every corner at the height. */
			void size (const Layout & layout, float height) noexcept;

			std::vector< float > m_heights;
			uint32_t m_width{0};
			uint32_t m_depth{0};
	};
}
