#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "Base/Severity.hpp"
#include "Support/TraceCapture.hpp"
#include "TileWorld/Layout.hpp"
#include "TileWorld/Relief.hpp"

namespace Ovl::Tests
{
	/** @brief A tile of the tests: a name, its own codes (north, east, south, west), a slope rule and zones. */
	class TestTile final : public TileWorld::TileInterface
	{
		public:

			explicit TestTile (std::string name, std::array< uint8_t, 4 > codes = {}, TileWorld::SlopeRule rule = {}, std::vector< TileWorld::Zone > zones = {}) noexcept
				: m_name{std::move(name)}, m_codes{codes}, m_rule{rule}, m_zones{std::move(zones)}
			{
			}

			[[nodiscard]]
			std::string_view
			name () const noexcept override
			{
				return m_name;
			}

			[[nodiscard]]
			uint8_t
			connections (TileWorld::Side side) const noexcept override
			{
				return m_codes[static_cast< size_t >(side) % 4];
			}

			[[nodiscard]]
			TileWorld::SlopeRule
			slopeRule () const noexcept override
			{
				return m_rule;
			}

			[[nodiscard]]
			std::span< const TileWorld::Zone >
			zones () const noexcept override
			{
				return m_zones;
			}

			[[nodiscard]]
			bool
			build (const TileWorld::TileContext & /*context*/, TileWorld::SurfaceSink & /*sink*/) const noexcept override
			{
				return true;
			}

		private:

			std::string m_name;
			std::array< uint8_t, 4 > m_codes;
			TileWorld::SlopeRule m_rule;
			std::vector< TileWorld::Zone > m_zones;
	};

	/** @brief A shared tile of the tests. */
	[[nodiscard]]
	inline
	std::shared_ptr< const TileWorld::TileInterface >
	makeTile (std::string name, std::array< uint8_t, 4 > codes = {}, TileWorld::SlopeRule rule = {}, std::vector< TileWorld::Zone > zones = {})
	{
		return std::make_shared< const TestTile >(std::move(name), codes, rule, std::move(zones));
	}

	/** @brief A rectangle zone facing a side. */
	inline
	TileWorld::Zone
	rectangle (uint8_t x, uint8_t z, uint8_t width, uint8_t depth, TileWorld::Side side = TileWorld::Side::North, uint32_t kind = 0)
	{
		TileWorld::Zone zone;
		zone.x = x;
		zone.z = z;
		zone.width = width;
		zone.depth = depth;
		zone.side = side;
		zone.kind = kind;

		return zone;
	}

	/** @brief An arc zone. */
	inline
	TileWorld::Zone
	arc (uint8_t centreX, uint8_t centreZ, uint8_t innerRadius, uint8_t outerRadius, float startAngle, float sweep, bool inward = false, uint32_t kind = 0)
	{
		TileWorld::Zone zone;
		zone.centreX = centreX;
		zone.centreZ = centreZ;
		zone.innerRadius = innerRadius;
		zone.outerRadius = outerRadius;
		zone.startAngle = startAngle;
		zone.sweep = sweep;
		zone.inward = inward;
		zone.kind = kind;
		zone.shape = TileWorld::ZoneShape::Arc;

		return zone;
	}

	/** @brief A layout of width × depth cells of one tile, every cell with the same rotation. */
	[[nodiscard]]
	inline
	TileWorld::Layout
	makeUniformLayout (uint32_t width, uint32_t depth, float tileSize, const std::shared_ptr< const TileWorld::TileInterface > & tile, TileWorld::Rotation rotation = 0)
	{
		TileWorld::Layout layout;

		if ( layout.resize(width, depth, tileSize) )
		{
			for ( uint32_t y = 0; y < depth; ++y )
			{
				for ( uint32_t x = 0; x < width; ++x )
				{
					static_cast< void >(layout.place(x, y, tile, rotation));
				}
			}
		}

		return layout;
	}

	/** @brief The tile of the cell, checked present. */
	inline
	const TileWorld::TileInterface &
	tileAt (const TileWorld::Layout & layout, uint32_t x, uint32_t y)
	{
		return *layout.cell(x, y)->tile;
	}

	/**
	 * @brief The limit, in metres, that one cell puts on one of its lattice edges, derived from its rule and its
	 * rotation: an even rotation keeps the own X edges along world X, an odd one lays them along world Z. An axis
	 * value past Z names no edge of an unturned tile and the world X edges of a quarter-turned one.
	 */
	inline
	double
	cellLimit (const TileWorld::Layout & layout, uint32_t x, uint32_t y, bool alongWorldX)
	{
		const auto rule = tileAt(layout, x, y).slopeRule();
		const bool turned = layout.cell(x, y)->rotation % 2 == 1;
		const bool alongOwnX = alongWorldX != turned;
		bool axisEdge = (rule.axis == TileWorld::SlopeAxis::X && alongOwnX) || (rule.axis == TileWorld::SlopeAxis::Z && !alongOwnX);

		if ( static_cast< uint32_t >(rule.axis) > 2 )
		{
			axisEdge = turned && alongWorldX;
		}

		return static_cast< double >(axisEdge ? rule.axisSlope : rule.slope) * static_cast< double >(layout.tileSize());
	}

	/**
	 * @brief The largest amount by which a lattice edge exceeds the stricter limit of the one or two cells it
	 * borders, over every edge of the lattice.
	 */
	inline
	double
	worstEdgeExcess (const TileWorld::Layout & layout, const TileWorld::Relief & relief)
	{
		double worst = -std::numeric_limits< double >::infinity();

		for ( uint32_t y = 0; y <= layout.depth(); ++y )
		{
		for ( uint32_t x = 0; x <= layout.width(); ++x )
		{
			/* The edge from (x, y) east to (x + 1, y) borders the cells (x, y - 1) and (x, y). */
			if ( x < layout.width() )
			{
			double limit = std::numeric_limits< double >::infinity();

			for ( const uint32_t row : {y - 1, y} )
			{
				if ( row < layout.depth() )
				{
				limit = std::min(limit, cellLimit(layout, x, row, true));
				}
			}

			worst = std::max(worst, std::abs(static_cast< double >(relief.height(x, y)) - relief.height(x + 1, y)) - limit);
			}

			/* The edge from (x, y) south to (x, y + 1) borders the cells (x - 1, y) and (x, y). */
			if ( y < layout.depth() )
			{
			double limit = std::numeric_limits< double >::infinity();

			for ( const uint32_t column : {x - 1, x} )
			{
				if ( column < layout.width() )
				{
				limit = std::min(limit, cellLimit(layout, column, y, false));
				}
			}

			worst = std::max(worst, std::abs(static_cast< double >(relief.height(x, y)) - relief.height(x, y + 1)) - limit);
			}
		}
		}

		return worst;
	}

	/** @brief A float written as the streams write it by default (six significant digits). */
	[[nodiscard]]
	inline
	std::string
	streamed (float value)
	{
		std::ostringstream stream;
		stream << value;

		return stream.str();
	}

	/** @brief The texts traced with a severity under a tag, in order. */
	[[nodiscard]]
	inline
	std::vector< std::string >
	tracedUnder (const TraceCapture & traces, Base::Severity severity, std::string_view tag)
	{
		std::vector< std::string > texts;

		for ( const auto & entry : traces.entries() )
		{
			if ( entry.severity == severity && entry.tag == tag )
			{
				texts.push_back(entry.message);
			}
		}

		return texts;
	}

	/**
	 * @brief Expects a computation of a seeded result (everything its own: layout, relief, output) to hash the same
	 * twice, in a forked child process and in four threads running at once.
	 */
	inline
	void
	expectSameHashEverywhere (const std::function< uint64_t () > & compute)
	{
		const uint64_t first = compute();
		ASSERT_NE(first, 0U) << "the computation made nothing";
		EXPECT_EQ(compute(), first) << "twice";

		/* Another process: the child writes its hash into a pipe. */
		std::array< int, 2 > pipeEnds{};
		ASSERT_EQ(::pipe(pipeEnds.data()), 0);
		const pid_t child = ::fork();
		ASSERT_GE(child, 0);

		if ( child == 0 )
		{
			const uint64_t childHash = compute();
			const auto written = ::write(pipeEnds[1], &childHash, sizeof(childHash));
			::_exit(written == static_cast< ssize_t >(sizeof(childHash)) ? 0 : 1);
		}

		::close(pipeEnds[1]);
		uint64_t childHash = 0;
		EXPECT_EQ(::read(pipeEnds[0], &childHash, sizeof(childHash)), static_cast< ssize_t >(sizeof(childHash)));
		::close(pipeEnds[0]);
		int status = 0;
		ASSERT_EQ(::waitpid(child, &status, 0), child);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
		EXPECT_EQ(childHash, first) << "in another process";

		std::array< uint64_t, 4 > threadHashes{};
		std::vector< std::thread > threads;

		for ( auto & threadHash : threadHashes )
		{
			threads.emplace_back([&threadHash, &compute] { threadHash = compute(); });
		}

		for ( auto & thread : threads )
		{
			thread.join();
		}

		for ( const auto threadHash : threadHashes )
		{
			EXPECT_EQ(threadHash, first) << "in a thread of its own";
		}
	}
}
