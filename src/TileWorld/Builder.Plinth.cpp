#include "Builder.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "Tracer.hpp"

namespace Ovl::TileWorld
{
	namespace
	{
		/* 4π and 2π as the nearest floats. */
		constexpr float MaximumStartAngle{12.566371F};
		constexpr float MaximumSweep{6.2831855F};
		/* Zone coordinates count 1/32 of the tile side. */
		constexpr float ZoneUnits{32.0F};
		/* The widest ring of an arc overlay, in zone units. */
		constexpr float RingWidth{4.0F};

		/** @brief A corner of a plinth or overlay quad: where it lies and its texture coordinates. */
		struct PlinthVertex
		{
			Builder::Vector3 position;
			float u{0.0F};
			float v{0.0F};
		};

		/** @brief Commits one vertex of a triangle list. */
		void
		emitVertex (Builder::ShapeBuilder & builder, const PlinthVertex & vertex, const Builder::Vector3 & normal) noexcept
		{
			builder.setPosition(vertex.position);
			builder.setNormal(normal);
			builder.setTextureCoordinates(vertex.u, vertex.v, 0.0F);
			static_cast< void >(builder.newVertex());
		}

		/** @brief One triangle, wound so that its face normal does not point against the given normal. */
		void
		addTriangle (Builder::ShapeBuilder & builder, const PlinthVertex & q0, const PlinthVertex & q1, const PlinthVertex & q2, const Builder::Vector3 & normal) noexcept
		{
			const auto face = Builder::Vector3::crossProduct(q1.position - q0.position, q2.position - q0.position);
			const bool against = Builder::Vector3::dotProduct(face, normal) < 0.0F;

			emitVertex(builder, q0, normal);
			emitVertex(builder, against ? q2 : q1, normal);
			emitVertex(builder, against ? q1 : q2, normal);
		}

		/**
		 * @brief The triangles (q0, q1, q2) and (q0, q2, q3) with the normal, or (q0, q2, q1) and (q0, q3, q2) when
		 * the face normal of the first points against it.
		 */
		void
		addQuad (Builder::ShapeBuilder & builder, const PlinthVertex & q0, const PlinthVertex & q1, const PlinthVertex & q2, const PlinthVertex & q3, const Builder::Vector3 & normal) noexcept
		{
			const auto face = Builder::Vector3::crossProduct(q1.position - q0.position, q2.position - q0.position);
			const bool against = Builder::Vector3::dotProduct(face, normal) < 0.0F;
			const std::array< const PlinthVertex *, 6 > corners = against ? std::array< const PlinthVertex *, 6 >{&q0, &q2, &q1, &q0, &q3, &q2} : std::array< const PlinthVertex *, 6 >{&q0, &q1, &q2, &q0, &q2, &q3};

			for ( const auto * corner : corners )
			{
				emitVertex(builder, *corner, normal);
			}
		}

		/** @brief Whether an arc zone can be drawn: centre within the tile, inner < outer radius, angles in range (NaN fails). */
		[[nodiscard]]
		bool
		isValidArc (const Zone & zone) noexcept
		{
			return zone.centreX <= 32 && zone.centreZ <= 32 && zone.innerRadius < zone.outerRadius && std::abs(zone.startAngle) <= MaximumStartAngle && zone.sweep > 0.0F && zone.sweep <= MaximumSweep;
		}

		/** @brief The overlay points of a tile: own points in zone units lifted over the blend of the corner heights. */
		class OverlaySurface final
		{
			public:

				explicit OverlaySurface (const TileContext & context) noexcept
					: m_heights{context.heights}, m_unit{context.tileSize / ZoneUnits}, m_half{context.tileSize * 0.5F}
				{
				}

				/** @brief The overlay point of the own point (px, pz), in zone units. */
				[[nodiscard]]
				PlinthVertex
				point (float px, float pz) const noexcept
				{
					const float s = px / ZoneUnits;
					const float t = pz / ZoneUnits;
					const float height = (1.0F - s) * (1.0F - t) * m_heights[0] + s * (1.0F - t) * m_heights[1] + s * t * m_heights[2] + (1.0F - s) * t * m_heights[3] + Builder::OverlayLift;

					return {{px * m_unit - m_half, height, pz * m_unit - m_half}, s, t};
				}

			private:

				std::array< float, 4 > m_heights;
				float m_unit;
				float m_half;
		};

		/** @brief The rectangle's cells within the tile, one quad each, rows outer. */
		void
		buildRectangleOverlay (Builder::ShapeBuilder & builder, const OverlaySurface & surface, const Zone & zone) noexcept
		{
			const Builder::Vector3 up{0.0F, 1.0F, 0.0F};
			const uint32_t lastRow = std::min< uint32_t >(static_cast< uint32_t >(zone.z) + zone.depth, 32U);
			const uint32_t lastColumn = std::min< uint32_t >(static_cast< uint32_t >(zone.x) + zone.width, 32U);

			for ( uint32_t row = zone.z; row < lastRow; ++row )
			{
				for ( uint32_t column = zone.x; column < lastColumn; ++column )
				{
					const auto c = static_cast< float >(column);
					const auto r = static_cast< float >(row);

					addQuad(builder, surface.point(c, r), surface.point(c + 1.0F, r), surface.point(c + 1.0F, r + 1.0F), surface.point(c, r + 1.0F), up);
				}
			}
		}

		/** @brief A valid arc in rings of at most 4 units from the inside out, a fan around the centre when the inner radius is 0. */
		void
		buildArcOverlay (Builder::ShapeBuilder & builder, const OverlaySurface & surface, const Zone & zone) noexcept
		{
			const Builder::Vector3 up{0.0F, 1.0F, 0.0F};
			const auto inner = static_cast< float >(zone.innerRadius);
			const auto outer = static_cast< float >(zone.outerRadius);
			const auto segments = std::max< uint32_t >(1U, static_cast< uint32_t >(std::ceil(zone.sweep * outer)));
			const auto rings = std::max< uint32_t >(1U, static_cast< uint32_t >(std::ceil((outer - inner) / RingWidth)));
			const float ringWidth = (outer - inner) / static_cast< float >(rings);
			const auto centreX = static_cast< float >(zone.centreX);
			const auto centreZ = static_cast< float >(zone.centreZ);

			const auto arcPoint = [&] (float radius, uint32_t segment) {
				const float angle = zone.startAngle + static_cast< float >(segment) * zone.sweep / static_cast< float >(segments);

				return surface.point(centreX + radius * std::cos(angle), centreZ + radius * std::sin(angle));
			};

			for ( uint32_t ring = 0; ring < rings; ++ring )
			{
				const float r0 = inner + static_cast< float >(ring) * ringWidth;
				const float r1 = ring + 1 == rings ? outer : inner + static_cast< float >(ring + 1) * ringWidth;

				for ( uint32_t segment = 0; segment < segments; ++segment )
				{
					if ( r0 <= 0.0F )
					{
						addTriangle(builder, surface.point(centreX, centreZ), arcPoint(r1, segment), arcPoint(r1, segment + 1), up);
					}
					else
					{
						addQuad(builder, arcPoint(r0, segment), arcPoint(r0, segment + 1), arcPoint(r1, segment + 1), arcPoint(r1, segment), up);
					}
				}
			}
		}
	}

	void
	Builder::buildZoneOverlays (const TileInterface & tile, const TileContext & context, SurfaceSink & sink) const noexcept
	{
		const OverlaySurface surface{context};

		for ( const auto & zone : tile.zones() )
		{
			const auto pair = std::ranges::find_if(m_zoneOverlays, [&zone] (const auto & overlay) { return overlay.first == zone.kind; });

			if ( pair == m_zoneOverlays.end() )
			{
				continue;
			}

			auto * shape = sink.surface(pair->second);

			if ( shape == nullptr )
			{
				continue;
			}

			if ( zone.shape == ZoneShape::Arc && !isValidArc(zone) )
			{
				TraceError{TracerTag} << "Tile '" << tile.name() << "': an arc zone of kind " << zone.kind << " is not valid (radii, angles or centre) ! No overlay for it.";

				continue;
			}

			if ( zone.shape != ZoneShape::Rectangle && zone.shape != ZoneShape::Arc )
			{
				continue;
			}

			ShapeBuilder builder{*shape};
			builder.beginConstruction(Base::VertexFactory::ConstructionMode::Triangles);

			if ( zone.shape == ZoneShape::Rectangle )
			{
				buildRectangleOverlay(builder, surface, zone);
			}
			else
			{
				buildArcOverlay(builder, surface, zone);
			}

			builder.endConstruction();
		}
	}

	void
	Builder::buildPlinth (const Layout & layout, const Relief & relief, const CellRange & range, const Vector3 & origin, Shape & shape) const noexcept
	{
		const float baseLevel = relief.range().first - m_plinth.depth;
		const float tileSize = layout.tileSize();
		const float halfWidth = static_cast< float >(layout.width()) * 0.5F;
		const float halfDepth = static_cast< float >(layout.depth()) * 0.5F;

		/* The lattice corner (i, j) relative to the origin, at its relief height. */
		const auto corner = [&] (uint32_t i, uint32_t j) {
			return Vector3{(static_cast< float >(i) - halfWidth) * tileSize - origin.x(), relief.height(i, j), (static_cast< float >(j) - halfDepth) * tileSize - origin.z()};
		};

		ShapeBuilder builder{shape};
		builder.beginConstruction(Base::VertexFactory::ConstructionMode::Triangles);

		const uint32_t lastColumn = layout.width() - 1;
		const uint32_t lastRow = layout.depth() - 1;

		for ( uint32_t y = range.y0; y < range.y1; ++y )
		{
			for ( uint32_t x = range.x0; x < range.x1; ++x )
			{
				const float insetA = y == 0 ? m_plinth.rimWidth : 0.0F;
				const float insetB = y == lastRow ? m_plinth.rimWidth : 0.0F;

				if ( y == 0 )
				{
					this->buildBorderEdge(builder, {corner(x, 0), corner(x + 1, 0), {0.0F, 0.0F, -1.0F}}, origin, baseLevel);
				}

				if ( y == lastRow )
				{
					this->buildBorderEdge(builder, {corner(x, y + 1), corner(x + 1, y + 1), {0.0F, 0.0F, 1.0F}}, origin, baseLevel);
				}

				if ( x == 0 )
				{
					this->buildBorderEdge(builder, {corner(0, y), corner(0, y + 1), {-1.0F, 0.0F, 0.0F}, insetA, insetB}, origin, baseLevel);
				}

				if ( x == lastColumn )
				{
					this->buildBorderEdge(builder, {corner(layout.width(), y), corner(layout.width(), y + 1), {1.0F, 0.0F, 0.0F}, insetA, insetB}, origin, baseLevel);
				}
			}
		}

		/* The bottom, under every region, with world coordinates over 2 m as its texture coordinates. */
		const auto low = corner(range.x0, range.y0);
		const auto high = corner(range.x1, range.y1);
		const auto bottom = [&] (float x, float z) {
			return PlinthVertex{{x, baseLevel, z}, (x + origin.x()) * 0.5F, (z + origin.z()) * 0.5F};
		};

		addQuad(builder, bottom(low.x(), low.z()), bottom(high.x(), low.z()), bottom(high.x(), high.z()), bottom(low.x(), high.z()), {0.0F, -1.0F, 0.0F});

		builder.endConstruction();
	}

	void
	Builder::buildBorderEdge (ShapeBuilder & builder, const BorderEdge & edge, const Vector3 & origin, float baseLevel) const noexcept
	{
		const float rimHeight = m_plinth.rimHeight;
		const float rimWidth = m_plinth.rimWidth;
		const auto & a = edge.a;
		const auto & b = edge.b;
		const float length = (b - a).length();
		const bool hasLength = std::isfinite(length) && length > 0.0F;
		const Vector3 direction = hasLength ? (b - a) / length : Vector3{};

		/* Along the edge, world metres over 2, on X or Z as the edge runs. */
		const bool alongX = std::abs(direction.x()) > 0.5F;
		const auto along = [&] (const Vector3 & point) {
			return alongX ? (point.x() + origin.x()) * 0.5F : (point.z() + origin.z()) * 0.5F;
		};
		const auto at = [] (const Vector3 & point, float height) {
			return Vector3{point.x(), height, point.z()};
		};

		/* The wall, from the relief plus the rim height down to the base. */
		const float topA = a.y() + rimHeight;
		const float topB = b.y() + rimHeight;

		addQuad(builder,
			{at(a, topA), along(a), 0.0F},
			{at(b, topB), along(b), 0.0F},
			{at(b, baseLevel), along(b), (topB - baseLevel) * 0.5F},
			{at(a, baseLevel), along(a), (topA - baseLevel) * 0.5F},
			edge.normal);

		if ( rimHeight <= 0.0F )
		{
			return;
		}

		/* The rim's inner face, shortened by the insets, reaching below the relief. */
		const float heightA = hasLength ? a.y() + (b.y() - a.y()) * edge.insetA / length : a.y();
		const float heightB = hasLength ? a.y() + (b.y() - a.y()) * (length - edge.insetB) / length : b.y();
		const Vector3 inward{-edge.normal.x() * rimWidth, 0.0F, -edge.normal.z() * rimWidth};
		const Vector3 insetStart{direction.x() * edge.insetA, 0.0F, direction.z() * edge.insetA};
		const Vector3 insetEnd{direction.x() * edge.insetB, 0.0F, direction.z() * edge.insetB};
		const auto innerA = at(a, 0.0F) + inward + insetStart;
		const auto innerB = at(b, 0.0F) + inward - insetEnd;
		const Vector3 inside = -edge.normal;

		addQuad(builder,
			{at(innerA, heightA + rimHeight), along(innerA), 0.0F},
			{at(innerB, heightB + rimHeight), along(innerB), 0.0F},
			{at(innerB, heightB - RimFooting), along(innerB), (rimHeight + RimFooting) * 0.5F},
			{at(innerA, heightA - RimFooting), along(innerA), (rimHeight + RimFooting) * 0.5F},
			inside);

		/* The rim's top, from the outer edge to the inner face. */
		addQuad(builder,
			{at(a, topA), along(a), 0.0F},
			{at(b, topB), along(b), 0.0F},
			{at(innerB, heightB + rimHeight), along(innerB), rimWidth * 0.5F},
			{at(innerA, heightA + rimHeight), along(innerA), rimWidth * 0.5F},
			{0.0F, 1.0F, 0.0F});
	}
}
