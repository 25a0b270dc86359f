/*
 * Drives random tile grids through layout, relief, scattering and mesh building, and compares
 * results and Error-level messages with predictions the test works out from the same inputs. One
 * seeded generator supplies the draws, so their order determines each scenario. Within a run the
 * layout is sized and filled first, then the relief is generated or flattened, edited and
 * constrained, and placements and meshes are made from that final state. Refused steps do not end
 * a run: the later calls then have to cope with an empty layout or a relief that does not fit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "Base/Severity.hpp"
#include "Support/TraceCapture.hpp"
#include "TileWorld/Builder.hpp"
#include "TileWorld/Layout.hpp"
#include "TileWorld/Relief.hpp"
#include "TileWorld/Scatter.hpp"
#include "BuilderTesting.hpp"
#include "TileWorldTesting.hpp"

namespace Ovl::TileWorld
{
	namespace
	{
		using Base::Severity;
		using Tests::streamed;
		using Tests::tracedUnder;
		using Tests::TraceCapture;
		using Texts = std::vector< std::string >;

		constexpr float Infinity{std::numeric_limits< float >::infinity()};

		/** @brief A tile of random codes, rule and zones that also builds: two triangles over its corners into slot 0. */
		class BuildingTestTile final : public TileInterface
		{
			public:

				explicit BuildingTestTile (std::shared_ptr< const TileInterface > rules) noexcept : m_rules{std::move(rules)}, m_build{Tests::twoTriangleBuild(0)} { }

				[[nodiscard]] std::string_view name () const noexcept override { return m_rules->name(); }

				[[nodiscard]] uint8_t connections (Side side) const noexcept override { return m_rules->connections(side); }

				[[nodiscard]] SlopeRule slopeRule () const noexcept override { return m_rules->slopeRule(); }

				[[nodiscard]] std::span< const Zone > zones () const noexcept override { return m_rules->zones(); }

				// The rules object is not asked to build: its codes, slope rule and zones are
				// random, while the geometry comes from the fixed two-triangle function.
				[[nodiscard]] bool build (const TileContext & context, SurfaceSink & sink) const noexcept override { return m_build(context, sink); }

			private:

				std::shared_ptr< const TileInterface > m_rules;
				Tests::BuildingTile::BuildFunction m_build;
		};

		/** @brief The draws of one run: mostly ordinary values, sometimes the floats that break arithmetic. */
		class Draw final
		{
			public:

				// The whole sequence follows from the seed. Adding, removing or reordering a draw
				// anywhere shifts all the later ones, and so changes which cases the runs reach.
				explicit Draw (uint32_t seed) noexcept : m_engine{seed} { }

				// The count must not be zero, since it is the divisor. That is why callers with a
				// possibly empty grid add a constant first, as in below(layout.depth() + 2).
				uint32_t below (uint32_t count) noexcept { return static_cast< uint32_t >(m_engine() % count); }

				uint32_t raw () noexcept { return static_cast< uint32_t >(m_engine()); }

				bool chance (uint32_t percent) noexcept { return this->below(100) < percent; }

				float
				uniform (float low, float high) noexcept
				{
					// Dropping 8 of the 32 bits leaves 24, which a float holds exactly, and the
					// scale by 2^-24 gives a factor from 0 to just under 1. With low 0.5 and high
					// 24, a factor of 0.5 yields 12.25.
					return low + (high - low) * (static_cast< float >(m_engine() >> 8) * 0x1.0p-24F);
				}

				/** @brief A value of [low, high] in six draws of seven, else one of the special floats. */
				float
				wild (float low, float high) noexcept
				{
					// Some of these are legal for some parameters: 0, -0, the denormal and 1e-30
					// pass a check for >= 0, while NaN fails every ordered comparison. The
					// expectations therefore have to test the drawn value itself, not whether it
					// was special.
					static constexpr std::array Specials{std::numeric_limits< float >::quiet_NaN(), Infinity, -Infinity, 0.0F, -0.0F, std::numeric_limits< float >::denorm_min(),
						std::numeric_limits< float >::max(), -std::numeric_limits< float >::max(), 1e-30F, 1e30F, -1.0F};

					if ( this->chance(86) )
					{
						return this->uniform(low, high);
					}

					return Specials[this->below(static_cast< uint32_t >(Specials.size()))];
				}

				/** @brief A grid side: mostly 1 to 6 cells, sometimes none or too many. */
				uint32_t
				side () noexcept
				{
					// 0 and 513 sit just outside the accepted 1 to 512, and the largest uint32_t
					// would expose a cell count that wraps around. With 92 percent ordinary sides,
					// about 85 percent of the runs (0.92 × 0.92) get two usable ones.
					static constexpr std::array Outliers{0U, 513U, std::numeric_limits< uint32_t >::max()};

					return this->chance(92) ? 1 + this->below(6) : Outliers[this->below(static_cast< uint32_t >(Outliers.size()))];
				}

				/** @brief A zone of any shape, kind, side and size, valid or not. */
				Zone
				zone () noexcept
				{
					Zone zone;
					zone.x = static_cast< uint8_t >(this->below(40));
					zone.z = static_cast< uint8_t >(this->below(40));
					zone.width = static_cast< uint8_t >(this->below(40));
					zone.depth = static_cast< uint8_t >(this->below(40));
					zone.startAngle = this->wild(-14.0F, 14.0F);
					zone.sweep = this->wild(-0.5F, 7.0F);
					zone.centreX = static_cast< uint8_t >(this->below(40));
					zone.centreZ = static_cast< uint8_t >(this->below(40));
					zone.innerRadius = static_cast< uint8_t >(this->below(20));
					zone.outerRadius = static_cast< uint8_t >(this->below(24));
					zone.inward = this->chance(50);
					// Kinds stay within 0 to 2, the same range the overlays and the scatter
					// parameters draw from, so that those often find zones of their kind.
					zone.kind = this->below(3);
					zone.side = static_cast< Side >(this->below(6));
					zone.shape = static_cast< ZoneShape >(this->below(4));

					return zone;
				}

				/** @brief A tile of random codes, rule and zones. */
				std::shared_ptr< const TileInterface >
				tile (uint32_t number)
				{
					// Braced initialisers are evaluated left to right, so these four draws have a
					// fixed order. The same holds for the other braced groups of draws.
					const std::array< uint8_t, 4 > codes{static_cast< uint8_t >(this->below(3)), static_cast< uint8_t >(this->below(3)), static_cast< uint8_t >(this->below(3)), static_cast< uint8_t >(this->below(3))};
					const SlopeRule rule{this->wild(0.0F, 2.0F), this->wild(0.0F, 2.0F), static_cast< SlopeAxis >(this->below(4))};
					std::vector< Zone > zones(this->below(4));

					for ( auto & zone : zones )
					{
						// The loop variable hides the method of the same name, so the call needs
						// the explicit this.
						zone = this->zone();
					}

					// The number makes the name unique within a run, which lets a constrain()
					// refusal be matched to the one tile it quotes.
					return std::make_shared< const BuildingTestTile >(Tests::makeTile("tile" + std::to_string(number), codes, rule, std::move(zones)));
				}

			private:

				std::mt19937 m_engine;
		};

		/**
		 * @brief Sends the standard error to /dev/null while it lives: the console copy of ten thousand refusals. The
		 * tracer's sinks still get every message, and the test's failures go to the standard output.
		 */
		class QuietStandardError final
		{
			public:

				QuietStandardError () noexcept
				{
					// Flushes what is already buffered to the real standard error, before the
					// descriptor changes its target.
					std::fflush(stderr);
					m_saved = ::dup(STDERR_FILENO);
					const int sink = ::open("/dev/null", O_WRONLY);

					// Redirects only when the original was saved, since otherwise there would be
					// no way back. If either call failed, the standard error stays as it was.
					if ( m_saved >= 0 && sink >= 0 )
					{
						::dup2(sink, STDERR_FILENO);
					}

					// After dup2 the standard error descriptor refers to /dev/null by itself, so
					// this extra descriptor can be closed at once.
					if ( sink >= 0 )
					{
						::close(sink);
					}
				}

				// The object owns the saved descriptor. A copy would restore and close it a second
				// time.
				QuietStandardError (const QuietStandardError & copy) = delete;
				QuietStandardError (QuietStandardError && other) = delete;
				QuietStandardError & operator= (const QuietStandardError & copy) = delete;
				QuietStandardError & operator= (QuietStandardError && other) = delete;

				~QuietStandardError ()
				{
					// Flushes while /dev/null is still the target. Otherwise text left in the
					// buffer would appear on the console after the restore.
					std::fflush(stderr);

					if ( m_saved >= 0 )
					{
						::dup2(m_saved, STDERR_FILENO);
						::close(m_saved);
					}
				}

			private:

				int m_saved{-1};
		};

		/** @brief Whether every corner's noise coordinates, the fine octave's doubled ones included, are finite. */
		bool
		noiseCoordinatesFinite (const Layout & layout, float wavelength)
		{
			// The coordinates are centred on the grid, so the first and last corners have the
			// largest magnitude and the inner ones need no check. For 6 cells of 2 m they are -6
			// and +6 before the division by the wavelength.
			for ( const auto & [corner, cells] : {std::pair{0U, layout.width()}, std::pair{layout.width(), layout.width()}, std::pair{0U, layout.depth()}, std::pair{layout.depth(), layout.depth()}} )
			{
				const float coordinate = ((static_cast< float >(corner) - static_cast< float >(cells) / 2.0F) * layout.tileSize()) / wavelength;

				// A coordinate may be finite and still overflow when doubled, so the doubled value
				// is the one to test.
				if ( !std::isfinite(coordinate * 2.0F) )
				{
					return false;
				}
			}

			return true;
		}

		/** @brief The error constrain owes the layout: the first cell in index order without a tile or with an invalid rule; none when it may relax. */
		std::optional< std::string >
		constrainRefusal (const Layout & layout)
		{
			// NaN is rejected as not finite and -0 passes as 0. Ordinary draws lie in 0 to 2, so
			// only special values such as 1e30 or -1 fail here.
			const auto valid = [] (float slope) { return std::isfinite(slope) && slope >= 0.0F && slope <= 10.0F; };

			for ( uint32_t y = 0; y < layout.depth(); ++y )
			{
				for ( uint32_t x = 0; x < layout.width(); ++x )
				{
					// The coordinates come from the layout's own size, so the cell pointer is
					// dereferenced without a check. Its tile can still be null, as the filling
					// leaves some cells out.
					const auto & tile = layout.cell(x, y)->tile;

					if ( tile == nullptr )
					{
						return "constrain(): the cell (" + std::to_string(x) + ", " + std::to_string(y) + ") holds no tile (validate the layout first) !";
					}

					if ( const auto rule = tile->slopeRule(); !valid(rule.slope) || !valid(rule.axisSlope) )
					{
						return "constrain(): the tile '" + std::string{tile->name()} + "' states an invalid slope rule (" + streamed(rule.slope) + ", " + streamed(rule.axisSlope) + ") !";
					}
				}
			}

			return std::nullopt;
		}

		/** @brief Whether every position, normal and texture coordinate of the meshes is finite and every index names a vertex. */
		bool
		wellFormed (const std::vector< RegionMesh > & meshes)
		{
			// An empty list of meshes passes, because all_of holds for an empty range.
			return std::ranges::all_of(meshes, [] (const RegionMesh & mesh) {
				const auto & vertices = mesh.shape.vertices();

				return mesh.origin.isFinite() && std::ranges::all_of(vertices, [] (const auto & vertex) {
					return vertex.position.isFinite() && vertex.normal.isFinite() && vertex.textureCoordinates.isFinite();
				}) && std::ranges::all_of(mesh.shape.triangles(), [&vertices] (const auto & triangle) {
					return std::ranges::all_of(triangle.vertexIndices, [&vertices] (uint32_t index) { return index < vertices.size(); });
				});
			});
		}

		/** @brief A builder of three slots with a random plinth and overlays, each refusal checked, then a build of the layout. */
		void
		buildOnce (Draw & draw, const Layout & layout, const Relief & relief, bool full)
		{
			auto builder = Tests::builderWith({"ground", "plinth", "overlay"});
			builder.setSeed(draw.raw());

			const float tileSize = layout.tileSize();
			// Three slots are declared, so slot 3 is refused. The rim height is forced to 0 in 30
			// percent of the draws to reach the case without a rim, and the rim width goes up to
			// 1.25 tiles so that some rims are too wide for a tile.
			const PlinthParameters plinth{draw.below(4), draw.wild(0.0F, 3.0F), draw.chance(30) ? 0.0F : draw.wild(-0.1F, 1.0F), draw.wild(-0.1F, 1.25F * tileSize), draw.chance(80)};

			{
				const TraceCapture traces;
				// Depth and rim height may be 0, but the rim width must be positive. The validity
				// does not depend on whether the plinth is enabled.
				const bool valid = plinth.slot < 3 && std::isfinite(plinth.depth) && std::isfinite(plinth.rimHeight) && std::isfinite(plinth.rimWidth) && plinth.depth >= 0.0F && plinth.rimHeight >= 0.0F && plinth.rimWidth > 0.0F;
				EXPECT_EQ(builder.setPlinth(plinth), valid);
				EXPECT_EQ(tracedUnder(traces, Severity::Error, Builder::TracerTag), valid ? Texts{} : Texts{"setPlinth(): refused (an undeclared slot, or a negative / non-finite size) !"});
			}

			for ( uint32_t overlay = draw.below(4); overlay > 0; --overlay )
			{
				const uint32_t kind = draw.below(3);
				const uint32_t slot = draw.below(4);
				const TraceCapture traces;
				EXPECT_EQ(builder.setZoneOverlay(kind, slot), slot < 3);
				EXPECT_EQ(tracedUnder(traces, Severity::Error, Builder::TracerTag), slot < 3 ? Texts{} : Texts{
					"setZoneOverlay(" + std::to_string(kind) + ", " + std::to_string(slot) + "): refused (an undeclared slot, or 64 overlays already) !"});
			}

			const TraceCapture traces;
			const auto meshes = builder.buildGeometry(layout, relief);
			auto errors = tracedUnder(traces, Severity::Error, Builder::TracerTag);
			// Random zones may be invalid, and the builder then reports them and leaves out their
			// overlay without failing the build. These messages are removed so that the remaining
			// errors can be compared exactly.
			std::erase_if(errors, [] (const std::string & text) { return text.ends_with("is not valid (radii, angles or centre) ! No overlay for it."); });

			// Reads the plinth back from the builder, since the drawn one may have been refused
			// and is then not what the build works with.
			const auto & stored = builder.plinth();
			const bool sized = relief.isSizedFor(layout);
			// A rim exactly as wide as the tile is accepted: for 8 m tiles, 8 m passes and 9 m is
			// refused. Without a rim height, or with the plinth disabled, the width does not
			// matter.
			const bool rimTooWide = stored.enabled && stored.rimHeight > 0.0F && stored.rimWidth > tileSize;

			// The branches follow the order in which the builder is expected to notice problems,
			// as several can hold at once. An empty layout comes first and is a success with no
			// meshes, even when the relief does not fit either.
			if ( layout.cells().empty() )
			{
				ASSERT_TRUE(meshes.has_value());
				EXPECT_TRUE(meshes->empty());
			}
			else if ( !sized )
			{
				EXPECT_FALSE(meshes.has_value());
				EXPECT_EQ(errors, Texts{"buildRegion(0): the relief is not sized for the layout, or no such region !"});
			}
			else if ( rimTooWide )
			{
				EXPECT_FALSE(meshes.has_value());
				EXPECT_EQ(errors, Texts{"buildRegion(0): the plinth's rim (" + streamed(stored.rimWidth) + " m) is wider than a tile (" + streamed(tileSize) + " m) !"});
			}
			else if ( !full )
			{
				EXPECT_FALSE(meshes.has_value());
				// Has to be an ASSERT, which returns from the function, because the next lines
				// index both entries. The first error names the empty cell, the second the region
				// that failed because of it.
				ASSERT_EQ(errors.size(), 2U);
				EXPECT_TRUE(errors[0].ends_with("holds no tile (validate the layout first) !")) << errors[0];
				EXPECT_TRUE(errors[1].ends_with("): its tiles failed !")) << errors[1];
			}
			else
			{
				/* Everything of an ordinary size builds; sizes near the float range may be refused, never built into infinities. */
				const auto [lowest, highest] = relief.range();
				// The rim width is not listed: when there is a rim, the earlier branch has already
				// bounded it by the tile size.
				const bool ordinary = tileSize <= 1e4F && std::max(std::abs(lowest), std::abs(highest)) <= 1e4F && stored.depth <= 1e4F && stored.rimHeight <= 1e4F;

				if ( meshes.has_value() )
				{
					// The streamed message is evaluated only when the check fails, so front() is
					// not called on an empty list.
					EXPECT_TRUE(errors.empty()) << errors.front();
					EXPECT_TRUE(wellFormed(*meshes)) << "a vertex that is not finite, or an index past the vertices";
				}
				else
				{
					EXPECT_FALSE(ordinary) << "an ordinary layout refused: " << (errors.empty() ? std::string{} : errors.front());
					ASSERT_FALSE(errors.empty());
					// Only the last error is compared, so other messages may precede it.
					EXPECT_TRUE(errors.back().ends_with("): its geometry is not finite (the tile size, the relief or the plinth is too large) !")) << errors.back();
				}
			}
		}

		/** @brief One random run through the whole interface: each call's result and errors against what its inputs call for. */
		void
		runOnce (Draw & draw, uint32_t run)
		{
			// Adds the run number to every failure reported below, those inside buildOnce
			// included.
			SCOPED_TRACE("run " + std::to_string(run));

			Layout layout;
			const uint32_t width = draw.side();
			const uint32_t depth = draw.side();
			const float tileSize = draw.wild(0.5F, 24.0F);

			{
				const TraceCapture traces;
				const bool valid = width >= 1 && width <= 512 && depth >= 1 && depth <= 512 && std::isfinite(tileSize) && tileSize > 0.0F;
				EXPECT_EQ(layout.resize(width, depth, tileSize), valid);
				EXPECT_EQ(tracedUnder(traces, Severity::Error, Layout::TracerTag), valid ? Texts{} : Texts{
					"resize(" + std::to_string(width) + ", " + std::to_string(depth) + ", " + streamed(tileSize) + "): refused (1 to 512 cells per side, a finite tile size > 0) !"});
			}

			// Cells share these five tile objects, so a tile with a bad rule or zone usually turns
			// up in several cells of a larger grid.
			std::array< std::shared_ptr< const TileInterface >, 5 > tiles;

			for ( size_t index = 0; index < tiles.size(); ++index )
			{
				tiles[index] = draw.tile(static_cast< uint32_t >(index));
			}

			// Becomes false for an empty layout or as soon as one cell is skipped. Later it
			// decides whether validation and the build must fail for lack of a tile.
			bool full = !layout.cells().empty();

			for ( uint32_t y = 0; y < layout.depth(); ++y )
			{
				for ( uint32_t x = 0; x < layout.width(); ++x )
				{
					if ( draw.chance(95) )
					{
						// Any value from 0 to 255 is cast to a rotation, and place() is expected
						// to accept them all.
						EXPECT_TRUE(layout.place(x, y, tiles[draw.below(static_cast< uint32_t >(tiles.size()))], static_cast< Rotation >(draw.below(256))));
					}
					else
					{
						full = false;
					}
				}
			}

			{
				const TraceCapture traces;
				// x starts at the width, one past the last column, so the placement must be
				// refused whatever y and the tile are. The cells filled above stay as they are.
				const uint32_t x = layout.width() + draw.below(3);
				const uint32_t y = draw.below(layout.depth() + 2);
				EXPECT_FALSE(layout.place(x, y, draw.chance(50) ? tiles[0] : nullptr, 0));
				EXPECT_EQ(tracedUnder(traces, Severity::Error, Layout::TracerTag), (Texts{
					"place(" + std::to_string(x) + ", " + std::to_string(y) + "): refused (out of the " + std::to_string(layout.width()) + " × " + std::to_string(layout.depth()) + " grid, or no tile) !"}));
			}

			{
				const TraceCapture traces;
				const bool valid = layout.validate();
				const auto errors = tracedUnder(traces, Severity::Error, Layout::TracerTag);
				EXPECT_EQ(valid, errors.empty());
				// Only this direction is certain. A full layout may still be invalid, because its
				// tiles are random.
				EXPECT_TRUE(full || !valid) << "a layout with an empty cell is not valid";
				EXPECT_TRUE(std::ranges::all_of(errors, [] (const std::string & text) { return text.starts_with("validate(): the ") && text.ends_with(" !"); }));
			}

			Relief relief;

			if ( draw.chance(75) )
			{
				const ReliefParameters parameters{draw.wild(0.0F, 60.0F), draw.wild(1.0F, 100.0F), draw.raw()};
				const TraceCapture traces;
				const bool empty = layout.width() == 0 || layout.depth() == 0;
				const float amplitude = parameters.amplitude;
				const float wavelength = parameters.wavelength;
				// An amplitude of 0 needs no noise, so a wavelength too small for the coordinates
				// is then accepted. The wavelength is tested first, which keeps
				// noiseCoordinatesFinite from dividing by zero or NaN.
				const bool valid = !empty && std::isfinite(amplitude) && amplitude >= 0.0F && amplitude <= 1000.0F && std::isfinite(wavelength) && wavelength > 0.0F
					&& (amplitude == 0.0F || noiseCoordinatesFinite(layout, wavelength));
				EXPECT_EQ(relief.generate(layout, parameters), valid);

				if ( empty )
				{
					EXPECT_EQ(tracedUnder(traces, Severity::Error, Relief::TracerTag), Texts{"generate(): the layout is empty !"});
				}
				else
				{
					EXPECT_EQ(tracedUnder(traces, Severity::Error, Relief::TracerTag), valid ? Texts{} : Texts{
						"generate(): refused (amplitude " + streamed(amplitude) + " out of 0 to 1000, or wavelength " + streamed(wavelength) + " not > 0) !"});
				}

				if ( valid )
				{
					EXPECT_TRUE(std::ranges::all_of(relief.heights(), [amplitude] (float height) { return std::isfinite(height) && std::abs(height) <= amplitude; }));
				}
			}
			else
			{
				const float height = draw.wild(-30.0F, 30.0F);
				const TraceCapture traces;
				const bool valid = layout.width() > 0 && layout.depth() > 0 && std::isfinite(height);
				EXPECT_EQ(relief.flatten(layout, height), valid);
				EXPECT_EQ(tracedUnder(traces, Severity::Error, Relief::TracerTag), valid ? Texts{} : Texts{"flatten(): the layout is empty or the height is not finite !"});
			}

			for ( int edit = 0; edit < 2; ++edit )
			{
				const uint32_t x = draw.below(layout.width() + 3);
				const uint32_t y = draw.below(layout.depth() + 3);
				const float height = draw.wild(-40.0F, 40.0F);
				const TraceCapture traces;
				// A relief that fits has one corner more than the layout has cells. For 4 cells
				// the draws give 0 to 6, of which 0 to 4 are inside the lattice. Any finite height
				// is accepted, even one near the float limit, so the later steps must cope with
				// huge heights.
				const bool valid = x < relief.width() && y < relief.depth() && std::isfinite(height);
				EXPECT_EQ(relief.setHeight(x, y, height), valid);
				EXPECT_EQ(tracedUnder(traces, Severity::Error, Relief::TracerTag), valid ? Texts{} : Texts{
					"setHeight(" + std::to_string(x) + ", " + std::to_string(y) + ", " + streamed(height) + "): refused (outside the lattice or not finite) !"});
			}

			// Worked out from the dimensions instead of asking isSizedFor, which buildOnce relies
			// on. It is false when the generate or flatten above was refused.
			const bool sized = !relief.heights().empty() && relief.width() == layout.width() + 1 && relief.depth() == layout.depth() + 1;

			{
				const TraceCapture traces;
				// A copy of the heights from before the call, to show that a refused constrain()
				// leaves the relief untouched.
				const auto before = relief.heights();
				// The size is checked before the tiles, so a relief that does not fit gives the
				// size message even when cells are empty too.
				const auto refusal = sized ? constrainRefusal(layout) : std::optional< std::string >{"constrain(): the relief is not sized for this layout !"};
				const auto report = relief.constrain(layout);

				EXPECT_EQ(tracedUnder(traces, Severity::Error, Relief::TracerTag), refusal.has_value() ? Texts{*refusal} : Texts{});
				EXPECT_TRUE(std::ranges::all_of(relief.heights(), [] (float height) { return std::isfinite(height); }));

				if ( refusal.has_value() )
				{
					EXPECT_FALSE(report.converged);
					EXPECT_EQ(report.sweeps, 0U);
					EXPECT_EQ(report.residual, Infinity);
					EXPECT_EQ(relief.heights(), before);
				}
				else
				{
					EXPECT_GE(report.sweeps, 1U);
					EXPECT_TRUE(std::isfinite(report.residual));
					// Not converging is a legal outcome, but the flag has to agree with the
					// reported residual.
					EXPECT_EQ(report.converged, report.residual <= Relief::Tolerance);

					/* Corrections late in the last sweep may move corners of edges met earlier by up to half the tolerance each. */
					const auto [lowest, highest] = relief.range();
					// Near 1e4 neighbouring floats are about 0.001 apart, a quarter of the bound
					// checked below. For larger heights rounding alone could exceed it.
					if ( report.converged && std::max(std::abs(lowest), std::abs(highest)) < 1e4F )
					{
						EXPECT_LE(Tests::worstEdgeExcess(layout, relief), 0.004);
					}
				}
			}

			for ( int probe = 0; probe < 3; ++probe )
			{
				/* Any point, any relief: an answer or none, never a fault. */
				static_cast< void >(relief.surfaceHeight(layout, {draw.wild(-80.0F, 80.0F), 0.0F, draw.wild(-80.0F, 80.0F)}));
			}

			{
				// The ranges straddle the limits on purpose: spacing starts below 0.25, jitter
				// runs past both 0 and 0.5, the margin may be negative and the minimum per zone
				// reaches 69 against a limit of 64.
				const ScatterParameters parameters{draw.below(3), draw.wild(0.2F, 12.0F), draw.wild(-0.05F, 0.55F), draw.wild(-0.5F, 3.0F), draw.raw(), draw.below(70), static_cast< ZoneFilter >(draw.below(4))};
				const TraceCapture traces;
				const bool valid = std::isfinite(parameters.spacing) && parameters.spacing >= 0.25F && std::isfinite(parameters.jitter) && parameters.jitter >= 0.0F && parameters.jitter <= 0.5F
					&& std::isfinite(parameters.margin) && parameters.margin >= 0.0F && parameters.minimumPerZone <= 64 && sized;
				const auto placements = scatter(layout, relief, parameters);
				const auto errors = tracedUnder(traces, Severity::Error, ScatterTracerTag);

				if ( !valid )
				{
					EXPECT_FALSE(placements.has_value());
					EXPECT_EQ(errors, Texts{"scatter(): refused (spacing ≥ 0.25 m, jitter 0 to 0.5, a margin ≥ 0, a minimum per zone ≤ 64, the relief sized for the layout) !"});
				}
				else if ( !placements.has_value() )
				{
					// Valid parameters can still ask for too many points, for instance with huge
					// tiles and a small spacing. The test does not predict when, but it does
					// require this exact reason.
					EXPECT_EQ(errors, Texts{"scatter(): more than 1048576 points, refused !"});
				}
				else
				{
					EXPECT_TRUE(errors.empty());
					EXPECT_LE(placements->size(), MaximumPlacements);

					for ( const auto & placement : *placements )
					{
						const auto * cell = layout.cell(placement.x, placement.y);
						// Stops here on a cell outside the grid, since the next line dereferences
						// the pointer.
						ASSERT_NE(cell, nullptr);
						EXPECT_NE(cell->tile, nullptr);
						// The facing must be a horizontal unit vector: its y is exactly 0, and its
						// length is 1 within rounding.
						EXPECT_EQ(placement.facing.y(), 0.0F);

						EXPECT_NEAR(std::hypot(placement.facing.x(), placement.facing.z()), 1.0, 1e-4);
					}
				}
			}

			// Comes last so that the build sees the relief after the edits and the constraint,
			// including huge heights and reliefs that do not fit.
			buildOnce(draw, layout, relief, full);
		}
	}

	TEST(TileWorldRobustnessTest, RandomLayoutsRulesZonesAndParametersNeverFaultAndEachRefusalNamesItsCause)
	{
		// All the runs share this one engine, so a run cannot be replayed alone: reaching run 500
		// takes the draws of the 500 runs before it.
		Draw draw{20261231};
		// Lives until the test returns, so the standard error is restored even when the loop ends
		// early.
		const QuietStandardError quiet;

		for ( uint32_t run = 0; run < 10000; ++run )
		{
			// A failed ASSERT returns only from the helper it stands in, so control comes back
			// here and the check below has to end the loop.
			runOnce(draw, run);

			/* The first run that goes wrong is enough to read. */
			if ( ::testing::Test::HasFailure() )
			{
				break;
			}
		}
	}
}
