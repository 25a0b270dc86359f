#include "WADParser.Internal.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "Tracer.hpp"

namespace Ovl::Scenes::Loaders::WAD::Internal
{
	namespace
	{
		/** @brief Flat texture coordinates per map unit. */
		constexpr float FlatTextureScale{0.015625F};

		constexpr float DegreesToRadians{0.017453292F};

		/** @brief The thing type of the player-1 start. */
		constexpr int16_t PlayerOneStart{1};

		/** @brief An empty or "-" texture name: nothing is drawn. */
		[[nodiscard]]
		bool
		isNoTexture (std::string_view name) noexcept
		{
			return name.empty() || name == "-";
		}

		/** @brief Whether (x, y) lies in the triangle a, b, c (either winding, edges included). */
		[[nodiscard]]
		bool
		triangleHolds (const Point & a, const Point & b, const Point & c, float x, float y) noexcept
		{
			const auto edge = [x, y] (const Point & from, const Point & to) {
				return (y - from.y) * (to.x - from.x) - (x - from.x) * (to.y - from.y);
			};
			const auto first = edge(a, b);
			const auto second = edge(b, c);
			const auto third = edge(c, a);

			return (first >= 0.0F && second >= 0.0F && third >= 0.0F) || (first <= 0.0F && second <= 0.0F && third <= 0.0F);
		}

		using Shape = Base::VertexFactory::Shape< float, uint32_t >;

		/**
		 * @brief Appends the surfaces' triangles to a shape's lists, every corner its own vertex, and keeps the
		 * bounding box of the positions written, as the shape would compute it in vertex order. A wall's four corners
		 * and a fan's points are made once and copied to the corners that share them.
		 */
		class ShapeWriter final
		{
			public:

				ShapeWriter (Shape::VertexArray & vertices, Shape::TriangleArray & triangles, std::vector< Shape::Color > & colours, float scale) noexcept
					: m_vertices{vertices}, m_triangles{triangles}, m_colours{colours}, m_scale{scale}
				{
				}

				/** @brief The position in engine axes of a map point at a height. */
				[[nodiscard]]
				static
				Shape::Vector3
				position (float x, float y, float z, float scale) noexcept
				{
					return {x * scale, z * scale, -y * scale};
				}

				/**
				 * @brief The quad's triangles (c, d, b) and (c, b, a). Each corner is made in place in the vertex list,
				 * and the two shared corners copied from there: no vertex is built aside and then moved in.
				 */
				void
				addWall (const WallPiece & wall)
				{
					const Shape::Vector3 normal{wall.nx, 0.0F, -wall.ny};
					const auto a = position(wall.start.x, wall.start.y, wall.z0, m_scale);
					const auto b = position(wall.end.x, wall.end.y, wall.z0, m_scale);
					const auto c = position(wall.start.x, wall.start.y, wall.z1, m_scale);
					const auto d = position(wall.end.x, wall.end.y, wall.z1, m_scale);
					const auto colour = this->colourIndex(wall.light);

					/* The box in the order the corners first appear: c, d, b, a (a corner met again changes nothing). */
					this->include(c);
					this->include(d);
					this->include(b);
					this->include(a);

					const auto first = static_cast< uint32_t >(m_vertices.size());
					m_vertices.emplace_back(c, normal, Shape::Vector3{wall.u0, wall.vTop, 0.0F});
					m_vertices.emplace_back(d, normal, Shape::Vector3{wall.u1, wall.vTop, 0.0F});
					m_vertices.emplace_back(b, normal, Shape::Vector3{wall.u1, wall.vBottom, 0.0F});
					/* The storage was reserved for every corner: copying an element of the list does not move it. */
					m_vertices.push_back(m_vertices[first]);
					m_vertices.push_back(m_vertices[first + 2]);
					m_vertices.emplace_back(a, normal, Shape::Vector3{wall.u0, wall.vBottom, 0.0F});
					this->addTriangle(first, colour);
					this->addTriangle(first + 3, colour);
				}

				/**
				 * @brief The fan over the polygon from its first point; a ceiling's faces the other way. Each point is
				 * made once in place; the centre and the point shared with the previous triangle are copied from there.
				 */
				void
				addFlat (const FlatPiece & flat, const Point * polygon)
				{
					const Shape::Vector3 normal{0.0F, flat.isCeiling ? -1.0F : 1.0F, -0.0F};
					const auto positionAt = [&] (size_t index) {
						return position(polygon[index].x, polygon[index].y, flat.height, m_scale);
					};
					const auto emplaceAt = [&] (size_t index, const Shape::Vector3 & point) {
						m_vertices.emplace_back(point, normal, Shape::Vector3{polygon[index].x * FlatTextureScale, -polygon[index].y * FlatTextureScale, 0.0F});
					};
					const auto colour = this->colourIndex(flat.light);
					/* Where the newest point of a triangle lands among its three corners. */
					const uint32_t nextSlot = flat.isCeiling ? 2 : 1;
					uint32_t centre = 0;
					uint32_t previous = 0;

					this->include(positionAt(0));

					for ( size_t index = 2; index < flat.count; ++index )
					{
						const auto next = positionAt(index);
						const auto first = static_cast< uint32_t >(m_vertices.size());

						/* The first fan triangle meets two new points, in drawing order; each later one, one. */
						if ( index == 2 )
						{
							const auto second = positionAt(1);

							this->include(flat.isCeiling ? second : next);
							this->include(flat.isCeiling ? next : second);

							emplaceAt(0, positionAt(0));
							emplaceAt(flat.isCeiling ? 1 : 2, flat.isCeiling ? second : next);
							emplaceAt(flat.isCeiling ? 2 : 1, flat.isCeiling ? next : second);
							centre = first;
						}
						else
						{
							this->include(next);

							/* The storage was reserved for every corner: copying an element of the list does not move it. */
							m_vertices.push_back(m_vertices[centre]);

							if ( flat.isCeiling )
							{
								m_vertices.push_back(m_vertices[previous]);
								emplaceAt(index, next);
							}
							else
							{
								emplaceAt(index, next);
								m_vertices.push_back(m_vertices[previous]);
							}
						}

						this->addTriangle(first, colour);
						previous = first + nextSlot;
					}
				}

				[[nodiscard]] const Shape::Vector3 & minimum () const noexcept { return m_minimum; }
				[[nodiscard]] const Shape::Vector3 & maximum () const noexcept { return m_maximum; }

			private:

				void
				include (const Shape::Vector3 & point) noexcept
				{
					m_minimum = m_empty ? point : Shape::Vector3::min(m_minimum, point);
					m_maximum = m_empty ? point : Shape::Vector3::max(m_maximum, point);
					m_empty = false;
				}

				/** @brief The colour of a light level, added on first use; pieces come in runs of one light, so the last answer is kept. */
				uint32_t
				colourIndex (float light)
				{
					if ( light == m_lastLight )
					{
						return m_lastIndex;
					}

					const auto [place, inserted] = m_colourOfLight.try_emplace(light, static_cast< uint32_t >(m_colours.size()));

					if ( inserted )
					{
						m_colours.emplace_back(light, light, light, 1.0F);
					}

					m_lastLight = light;
					m_lastIndex = place->second;

					return m_lastIndex;
				}

				/** @brief The triangle of the three corners from first on: the mirrored axis (Z = -y) reverses the winding, so they go in as first, third, second. */
				void
				addTriangle (uint32_t first, uint32_t colour)
				{
					/* Made in place; its half-edges stay unset (NoIndex). */
					m_triangles.emplace_back(Shape::Vector3{0.0F, 0.0F, 0.0F}, Shape::Vector3{0.0F, 0.0F, 0.0F}, 1.0F, std::array< uint32_t, 3 >{first, first + 2, first + 1}, std::array< uint32_t, 3 >{colour, colour, colour});
				}

				Shape::VertexArray & m_vertices;
				Shape::TriangleArray & m_triangles;
				std::vector< Shape::Color > & m_colours;
				float m_scale;
				std::map< float, uint32_t > m_colourOfLight;
				float m_lastLight{-1.0F};
				uint32_t m_lastIndex{0};
				bool m_empty{true};
				Shape::Vector3 m_minimum;
				Shape::Vector3 m_maximum;
		};
	}

	SurfacePieces &
	Parser::surfaceOf (std::string_view name, uint64_t key, bool masked)
	{
		if ( m_lastSurface != NoSurface && key == m_lastSurfaceKey && masked == m_lastSurfaceMasked )
		{
			return m_surfaces[m_lastSurface];
		}

		const auto [place, inserted] = m_surfacesByName[masked ? 1 : 0].tryEmplace(key, m_surfaces.size());

		if ( inserted )
		{
			m_surfaces.push_back({SurfaceKey{std::string{name}, masked}, {}, {}});
		}

		m_lastSurface = *place;
		m_lastSurfaceKey = key;
		m_lastSurfaceMasked = masked;

		return m_surfaces[*place];
	}

	void
	Parser::emitWall (const Name & name, bool masked, Point start, Point end, float textureWidth, float z0, float z1, float uOffset, float vTop, float vBottom, float light)
	{
		if ( isNoTexture(name.view()) || z0 >= z1 )
		{
			return;
		}

		const auto dx = end.x - start.x;
		const auto dy = end.y - start.y;
		const auto length = std::sqrt(dx * dx + dy * dy);

		if ( length < ShortestWall )
		{
			return;
		}

		this->surfaceOf(name.view(), name.key(), masked).walls.push_back({start, end, z0, z1, uOffset / textureWidth, (length + uOffset) / textureWidth, vTop, vBottom, dy / length, -dx / length, light});
	}

	void
	Parser::emitSpan (const Name & name, const Sidedef & side, Point start, Point end, float z0, float z1, float light)
	{
		if ( isNoTexture(name.view()) )
		{
			return;
		}

		const auto [width, height] = this->ensureTexture(name.view(), name.key()).size;

		this->emitWall(name, false, start, end, width, z0, z1, side.xOffset, side.yOffset / height, (z1 - z0 + side.yOffset) / height, light);
	}

	void
	Parser::emitMaskedMiddle (const Linedef & line, const Sidedef & side, const Sector & front, const Sector & back, Point start, Point end, float light)
	{
		if ( isNoTexture(side.middle.view()) )
		{
			return;
		}

		auto & state = this->ensureTexture(side.middle.view(), side.middle.key());
		const auto [width, height] = state.size;

		if ( height <= 0.0F )
		{
			return;
		}

		const auto bottom = std::max(front.floor, back.floor);
		const auto top = std::min(front.ceiling, back.ceiling);

		if ( bottom >= top )
		{
			return;
		}

		/* Drawn once, hanging from the top of the opening, or standing on its bottom with the flag. */
		const auto textureTop = ((line.flags & LowerUnpeggedFlag) != 0 ? bottom + height : top) + side.yOffset;
		const auto textureBottom = textureTop - height;
		const auto z0 = std::max(textureBottom, bottom);
		const auto z1 = std::min(textureTop, top);

		if ( z0 >= z1 )
		{
			return;
		}

		const bool masked = this->isTransparent(side.middle.view(), state);

		this->emitWall(side.middle, masked, start, end, width, z0, z1, side.xOffset, (textureTop - z1) / height, (textureTop - z0) / height, light);
	}

	void
	Parser::buildWalls ()
	{
		const auto sideAt = [this] (int16_t index) -> const Sidedef * {
			return index >= 0 && static_cast< size_t >(index) < m_sidedefs.size() ? &m_sidedefs[static_cast< size_t >(index)] : nullptr;
		};
		const auto sectorOf = [this] (const Sidedef * side) -> const Sector * {
			return side != nullptr && side->sector >= 0 && static_cast< size_t >(side->sector) < m_sectors.size() ? &m_sectors[static_cast< size_t >(side->sector)] : nullptr;
		};

		for ( const auto & line : m_linedefs )
		{
			if ( line.start >= m_vertices.size() || line.end >= m_vertices.size() )
			{
				continue;
			}

			const auto start = m_vertices[line.start];
			const auto end = m_vertices[line.end];
			const auto * frontSide = sideAt(line.front);
			const auto * backSide = sideAt(line.back);
			const auto * front = sectorOf(frontSide);
			const auto * back = sectorOf(backSide);

			if ( front == nullptr )
			{
				continue;
			}

			if ( back == nullptr )
			{
				this->emitSpan(frontSide->middle, *frontSide, start, end, front->floor, front->ceiling, front->light);

				continue;
			}

			const bool sky = front->ceilingFlat.view() == SkyFlatName && back->ceilingFlat.view() == SkyFlatName;

			this->emitMaskedMiddle(line, *frontSide, *front, *back, start, end, front->light);

			if ( backSide->middle != frontSide->middle || backSide->xOffset != frontSide->xOffset || backSide->yOffset != frontSide->yOffset )
			{
				this->emitMaskedMiddle(line, *backSide, *front, *back, end, start, back->light);
			}

			if ( back->floor > front->floor )
			{
				this->emitSpan(frontSide->lower, *frontSide, start, end, front->floor, back->floor, front->light);
			}

			if ( front->ceiling > back->ceiling && !sky )
			{
				this->emitSpan(frontSide->upper, *frontSide, start, end, back->ceiling, front->ceiling, front->light);
			}

			if ( front->floor > back->floor )
			{
				this->emitSpan(backSide->lower, *backSide, end, start, back->floor, front->floor, back->light);
			}

			if ( back->ceiling > front->ceiling && !sky )
			{
				this->emitSpan(backSide->upper, *backSide, end, start, front->ceiling, back->ceiling, back->light);
			}
		}
	}

	void
	Parser::emitFlat (const Name & name, size_t first, size_t count, bool isCeiling, float height, float light, size_t & surface)
	{
		if ( name.length == 0 || count < 3 )
		{
			return;
		}

		if ( surface == NoSurface )
		{
			const auto & pieces = this->surfaceOf(name.view(), name.key(), false);
			surface = static_cast< size_t >(&pieces - m_surfaces.data());
		}

		m_surfaces[surface].flats.push_back({first, count, height, light, isCeiling});
	}

	void
	Parser::buildFlats ()
	{
		/* Subsectors come in runs of one sector: its textures are ensured and its surfaces found once per run. */
		int16_t runSector = -1;
		size_t floorSurface = NoSurface;
		size_t ceilingSurface = NoSurface;

		for ( size_t index = 0; index < m_subsectors.size(); ++index )
		{
			const auto sectorIndex = m_subsectorSectors[index];

			if ( sectorIndex < 0 || static_cast< size_t >(sectorIndex) >= m_sectors.size() )
			{
				continue;
			}

			const auto & sector = m_sectors[static_cast< size_t >(sectorIndex)];
			const bool sky = sector.ceilingFlat.view() == SkyFlatName;

			if ( sectorIndex != runSector )
			{
				runSector = sectorIndex;
				floorSurface = NoSurface;
				ceilingSurface = NoSurface;
				this->ensureTexture(sector.floorFlat.view(), sector.floorFlat.key());

				if ( !sky )
				{
					this->ensureTexture(sector.ceilingFlat.view(), sector.ceilingFlat.key());
				}
			}

			const auto [first, count] = m_subsectorPolygons[index];

			this->emitFlat(sector.floorFlat, first, count, false, sector.floor, sector.light, floorSurface);

			if ( !sky )
			{
				this->emitFlat(sector.ceilingFlat, first, count, true, sector.ceiling, sector.light, ceilingSurface);
			}
		}
	}

	void
	Parser::findPlayerStart (Level & level) const
	{
		const auto lump = this->findMapLump("THINGS");

		if ( !lump || m_lumps[*lump].size < ThingBytes )
		{
			return;
		}

		const auto bytes = this->lumpBytes(*lump);
		const auto count = bytes.size() / ThingBytes;

		for ( size_t thing = 0; thing < count; ++thing )
		{
			const auto at = thing * ThingBytes;

			if ( readLE< int16_t >(bytes, at + 6) != PlayerOneStart )
			{
				continue;
			}

			const auto x = static_cast< float >(readLE< int16_t >(bytes, at));
			const auto y = static_cast< float >(readLE< int16_t >(bytes, at + 2));
			const auto angle = static_cast< float >(readLE< int16_t >(bytes, at + 4)) * DegreesToRadians;
			auto floor = 0.0F;
			bool found = false;

			for ( size_t index = 0; index < m_subsectors.size() && !found; ++index )
			{
				const auto sectorIndex = m_subsectorSectors[index];
				const auto [first, pointCount] = m_subsectorPolygons[index];
				const auto * polygon = m_flatPoints.data() + first;

				if ( sectorIndex < 0 || static_cast< size_t >(sectorIndex) >= m_sectors.size() || pointCount < 3 )
				{
					continue;
				}

				for ( size_t corner = 2; corner < pointCount && !found; ++corner )
				{
					if ( triangleHolds(polygon[0], polygon[corner - 1], polygon[corner], x, y) )
					{
						floor = m_sectors[static_cast< size_t >(sectorIndex)].floor;
						found = true;
					}
				}
			}

			const auto s = m_scale > 0.0F ? m_scale * MapToEngine : MapToEngine;
			level.startPosition = {x * s, floor * s, -y * s};
			level.startDirection = {std::cos(angle), 0.0F, -std::sin(angle)};

			return;
		}
	}

	bool
	Parser::buildShape (Level & level)
	{
		const auto s = m_scale > 0.0F ? m_scale * MapToEngine : MapToEngine;
		auto shape = std::make_shared< Shape >();

		/* Groups follow the surfaces' key order. */
		std::vector< size_t > order(m_surfaces.size());
		std::iota(order.begin(), order.end(), size_t{0});
		std::ranges::sort(order, [this] (size_t left, size_t right) {
			return m_surfaces[left].key < m_surfaces[right].key;
		});

		uint64_t totalCorners = 0;

		for ( const auto & surface : m_surfaces )
		{
			totalCorners += uint64_t{6} * surface.walls.size();

			for ( const auto & flat : surface.flats )
			{
				totalCorners += 3 * (flat.count - 2);
			}
		}

		/* Vertices are 32-bit indices of their list. */
		const bool fits = totalCorners < Base::VertexFactory::NoIndex;
		std::vector< SurfaceKey > keys;
		/* The bounds as the shape computes them from its vertices (the box's extremes in vertex order; the sphere about
		 * the box's centre, through the farthest vertex), without its passes over the vertex array. */
		Shape::Vector3 minimum;
		Shape::Vector3 maximum;

		const auto built = fits && shape->build([&] (std::vector< Shape::Group > & groups, Shape::VertexArray & vertices, Shape::TriangleArray & triangles) {
			vertices.reserve(totalCorners);
			triangles.reserve(totalCorners / 3);

			ShapeWriter writer{vertices, triangles, shape->vertexColors(), s};

			for ( const auto surface : order )
			{
				const auto & pieces = m_surfaces[surface];
				keys.push_back(pieces.key);

				if ( keys.size() > 1 )
				{
					groups.emplace_back(static_cast< uint32_t >(triangles.size()), 0);
				}

				const auto trianglesBefore = triangles.size();

				for ( const auto & wall : pieces.walls )
				{
					writer.addWall(wall);
				}

				for ( const auto & flat : pieces.flats )
				{
					writer.addFlat(flat, m_flatPoints.data() + flat.first);
				}

				groups.back().second += static_cast< uint32_t >(triangles.size() - trianglesBefore);
			}

			minimum = writer.minimum();
			maximum = writer.maximum();

			return true;
		}, true, false, false);

		if ( !built || shape->triangles().empty() )
		{
			TraceError{TracerTag} << "Unable to build the shape for map " << m_mapName << " !";

			return false;
		}

		/* The farthest squared distance over the distinct corners (a wall's four, a flat's points), its root taken
		 * once: the root is monotonic, so the same radius. */
		const auto centre = (minimum + maximum) / 2.0F;
		float farthest = 0.0F;
		const auto reach = [&] (float x, float y, float z) {
			farthest = std::max(farthest, Shape::Vector3::distanceSquared(centre, ShapeWriter::position(x, y, z, s)));
		};

		for ( const auto & surface : m_surfaces )
		{
			for ( const auto & wall : surface.walls )
			{
				reach(wall.start.x, wall.start.y, wall.z0);
				reach(wall.end.x, wall.end.y, wall.z0);
				reach(wall.start.x, wall.start.y, wall.z1);
				reach(wall.end.x, wall.end.y, wall.z1);
			}

			for ( const auto & flat : surface.flats )
			{
				for ( size_t index = 0; index < flat.count; ++index )
				{
					const auto & point = m_flatPoints[flat.first + index];
					reach(point.x, point.y, flat.height);
				}
			}
		}

		shape->setBounds({maximum, minimum}, {centre, std::sqrt(farthest)});

		shape->setHasNormals(true);
		level.shape = std::move(shape);
		level.surfaces.clear();
		level.surfaces.reserve(keys.size());

		for ( auto & key : keys )
		{
			level.surfaces.push_back({std::move(key.name), key.masked});
		}

		return true;
	}
}
