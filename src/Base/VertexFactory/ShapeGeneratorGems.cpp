#include "ShapeGeneratorGems.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Base/Logging.hpp"
#include "Base/Math/Vector.hpp"

namespace Ovl::Base::VertexFactory::ShapeGenerator
{
	namespace
	{
		constexpr auto TracerTag{"VertexFactory::ShapeGenerator"};

		/** @brief The float constants the cuts are drawn with: a full turn and one degree in radians. */
		constexpr float FullTurn{6.28318548F};
		constexpr float DegreeInRadians{0.0174532924F};

		/** @brief 2^-38: a triangle whose squared cross product is below this share of its squared sides counts as flat. */
		constexpr float DegenerateRatio{0x1p-38F};

		template< typename vertex_data_t >
		using Vector3 = Math::Vector< 3, vertex_data_t >;

		/** @brief False (logged) when a count is below the cut's minimum. */
		bool
		countIsEnough (const char * generator, uint64_t count, uint64_t minimum, const char * noun)
		{
			if ( count >= minimum )
			{
				return true;
			}

			Logging::log(Severity::Error, TracerTag, std::string{"ShapeGenerator::"} + generator + "(), " + std::to_string(count) + " " + noun + " given, at least " + std::to_string(minimum) + " needed: nothing generated !");

			return false;
		}

		/**
		 * @brief The triangle count perCell × first × second + offset of a cut, or nothing (logged) when it would exceed
		 * MaximumGemTriangles. Every count is checked before the product, so nothing wraps.
		 */
		std::optional< uint32_t >
		triangleBudget (const char * generator, uint64_t perCell, uint64_t first, uint64_t second, int64_t offset)
		{
			if ( first <= MaximumGemTriangles && second <= MaximumGemTriangles )
			{
				const auto total = static_cast< int64_t >(perCell * first * second) + offset;

				if ( total <= static_cast< int64_t >(MaximumGemTriangles) )
				{
					return static_cast< uint32_t >(total);
				}
			}

			Logging::log(Severity::Error, TracerTag, std::string{"ShapeGenerator::"} + generator + "(), the counts given would make more than " + std::to_string(MaximumGemTriangles) + " triangles: nothing generated !");

			return std::nullopt;
		}

		/** @brief The tier count of a step cut: at least 1 (logged when raised), since without a tier nothing joins the table to the culet. */
		uint64_t
		tierCount (const char * generator, uint64_t tiers)
		{
			if ( tiers > 0 )
			{
				return tiers;
			}

			Logging::log(Severity::Error, TracerTag, std::string{"ShapeGenerator::"} + generator + "(), 0 tiers would leave the table and the culet unconnected: 1 tier used !");

			return 1;
		}

		/** @brief Twice the signed area of (p, q, r) in the XZ plane: positive when they turn from +X towards +Z. */
		template< typename vertex_data_t >
		[[nodiscard]]
		double
		turn (const Vector3< vertex_data_t > & p, const Vector3< vertex_data_t > & q, const Vector3< vertex_data_t > & r) noexcept
		{
			return (static_cast< double >(q[0]) - p[0]) * (static_cast< double >(r[2]) - p[2]) - (static_cast< double >(q[2]) - p[2]) * (static_cast< double >(r[0]) - p[0]);
		}

		using CapTriangle = std::array< size_t, 3 >;

		/**
		 * @brief Triangulates a flat ring (listed in increasing angle) that is monotone along one horizontal axis
		 * (0 = X, 2 = Z): ring.size() − 2 triangles, each listed in increasing angle.
		 * @return Nothing when the ring is not strictly monotone along that axis or the triangles do not tile it.
		 */
		template< typename vertex_data_t >
		[[nodiscard]]
		std::optional< std::vector< CapTriangle > >
		triangulateMonotone (std::span< const Vector3< vertex_data_t > > ring, size_t axis)
		{
			const size_t other = axis == 0 ? 2 : 0;
			const size_t count = ring.size();
			const auto before = [&] (size_t a, size_t b) {
				return ring[a][axis] < ring[b][axis] || (ring[a][axis] == ring[b][axis] && ring[a][other] < ring[b][other]);
			};
			const auto next = [count] (size_t index) { return (index + 1) % count; };

			/* The two chains from the lowest point to the highest one and back, each strictly ordered. */
			size_t lowest = 0;
			size_t highest = 0;

			for ( size_t index = 1; index < count; ++index )
			{
				lowest = before(index, lowest) ? index : lowest;
				highest = before(highest, index) ? index : highest;
			}

			if ( lowest == highest )
			{
				return std::nullopt;
			}

			std::vector< size_t > rising;
			std::vector< size_t > falling;

			for ( size_t index = lowest; index != highest; index = next(index) )
			{
				if ( !before(index, next(index)) )
				{
					return std::nullopt;
				}

				rising.push_back(index);
			}

			rising.push_back(highest);

			for ( size_t index = next(highest); index != lowest; index = next(index) )
			{
				if ( !before(index, falling.empty() ? highest : falling.back()) )
				{
					return std::nullopt;
				}

				falling.push_back(index);
			}

			if ( !falling.empty() && !before(lowest, falling.back()) )
			{
				return std::nullopt;
			}

			/* Both chains merged from the lowest point up (the falling chain runs against the ring's order), each point
			 * tagged with its chain; the lowest and the highest points count as rising. */
			std::vector< size_t > order;
			order.reserve(count);
			std::merge(rising.begin(), rising.end(), falling.rbegin(), falling.rend(), std::back_inserter(order), before);

			std::vector< bool > isRising(count, false);

			for ( const size_t index : rising )
			{
				isRising[index] = true;
			}

			std::vector< std::pair< size_t, bool > > sorted;
			sorted.reserve(count);

			for ( const size_t index : order )
			{
				sorted.emplace_back(index, isRising[index]);
			}

			std::vector< CapTriangle > triangles;
			triangles.reserve(count - 2);

			const auto add = [&] (size_t a, size_t b, size_t c) {
				if ( turn(ring[a], ring[b], ring[c]) < 0 )
				{
					std::swap(b, c);
				}

				triangles.push_back({a, b, c});
			};

			/* The sweep of the monotone-polygon triangulation: a stack of points still waiting for their diagonals. */
			std::vector< std::pair< size_t, bool > > stack{sorted[0], sorted[1]};

			for ( size_t step = 2; step + 1 < count; ++step )
			{
				const auto current = sorted[step];

				if ( current.second != stack.back().second )
				{
					for ( size_t index = stack.size() - 1; index > 0; --index )
					{
						add(current.first, stack[index].first, stack[index - 1].first);
					}

					stack = {sorted[step - 1], current};

					continue;
				}

				auto last = stack.back();
				stack.pop_back();

				while ( !stack.empty() )
				{
					const auto top = stack.back();
					/* The diagonal lies inside when the three points keep the ring's turn along their chain. */
					const double side = current.second ? turn(ring[top.first], ring[last.first], ring[current.first]) : turn(ring[current.first], ring[last.first], ring[top.first]);

					if ( side <= 0 )
					{
						break;
					}

					add(current.first, last.first, top.first);
					last = top;
					stack.pop_back();
				}

				stack.push_back(last);
				stack.push_back(current);
			}

			for ( size_t index = stack.size() - 1; index > 0; --index )
			{
				add(sorted[count - 1].first, stack[index].first, stack[index - 1].first);
			}

			/* Checked: as many triangles as a tiling has, and together exactly the ring's area. */
			double ringArea = 0;
			double tiledArea = 0;

			for ( size_t index = 1; index + 1 < count; ++index )
			{
				ringArea += turn(ring[0], ring[index], ring[index + 1]);
			}

			for ( const auto & triangle : triangles )
			{
				tiledArea += turn(ring[triangle[0]], ring[triangle[1]], ring[triangle[2]]);
			}

			if ( triangles.size() != count - 2 || std::abs(tiledArea - ringArea) > 1e-6 * std::abs(ringArea) )
			{
				return std::nullopt;
			}

			return triangles;
		}

		/**
		 * @brief The triangles of a flat ring listed in increasing angle, each in increasing angle: the fan from the
		 * first point, or, where that fan would fold over (the ring is not convex there), a tiling of the same ring
		 * with as many triangles.
		 */
		template< typename vertex_data_t >
		[[nodiscard]]
		std::vector< CapTriangle >
		capTriangles (std::span< const Vector3< vertex_data_t > > ring)
		{
			std::vector< CapTriangle > fan;
			fan.reserve(ring.size() - 2);
			bool folds = false;

			for ( size_t index = 1; index + 1 < ring.size(); ++index )
			{
				folds = folds || turn(ring[0], ring[index], ring[index + 1]) < 0;
				fan.push_back({0, index, index + 1});
			}

			if ( !folds )
			{
				return fan;
			}

			for ( const size_t axis : {size_t{2}, size_t{0}} )
			{
				if ( auto tiling = triangulateMonotone(ring, axis) )
				{
					return *tiling;
				}
			}

			return fan;
		}

		/** @brief Emits the facets of one gem into its builder: flat triangles with projected texture coordinates and position colours. */
		template< typename vertex_data_t, typename index_data_t >
		class FacetWriter final
		{
			public:

				using V3 = Vector3< vertex_data_t >;

				/** @brief A writer on a builder in construction; the colours map ±largestDimension onto 0 … 1. */
				FacetWriter (ShapeBuilder< vertex_data_t, index_data_t > & builder, vertex_data_t largestDimension) noexcept
					: m_builder{builder}, m_inverseExtent{largestDimension > 0 ? 1 / largestDimension : vertex_data_t{0}}
				{
				}

				/** @brief One triangle A, B, C with its own normal (the reference normal when it is flat) and the three texture coordinates. */
				void
				emitFacetTriangle (const V3 & a, const V3 & b, const V3 & c, const V3 & reference, const V3 & ta, const V3 & tb, const V3 & tc)
				{
					const V3 ab = b - a;
					const V3 ac = c - a;
					const V3 cross = V3::crossProduct(ab, ac);
					const V3 normal = cross.squaredLength() <= ac.squaredLength() * ab.squaredLength() * DegenerateRatio ? reference : cross.normalized();

					this->emitVertex(a, normal, ta);
					this->emitVertex(b, normal, tb);
					this->emitVertex(c, normal, tc);
				}

				/**
				 * @brief The facet between two rings: upper points U[k], U[n], lower points L[k], L[n]. Its triangles are
				 * (L[k], U[k], L[n]) and (L[n], U[k], U[n]); the reference normal serves flat triangles and the projection.
				 */
				void
				emitBandFacet (const V3 & upperK, const V3 & lowerK, const V3 & lowerN, const V3 & upperN, const V3 & reference)
				{
					const std::array< V3, 4 > corners{upperK, lowerK, lowerN, upperN};
					std::array< V3, 4 > uv{};

					computeFacetUVs(reference, (upperK + lowerK + lowerN + upperN) * vertex_data_t(0.25), corners, uv);

					this->emitFacetTriangle(lowerK, upperK, lowerN, reference, uv[1], uv[0], uv[2]);
					this->emitFacetTriangle(lowerN, upperK, upperN, reference, uv[2], uv[0], uv[3]);
				}

				/** @brief The triangular facet (apex, first, second) from a ring edge down to the apex. */
				void
				emitApexFacet (const V3 & first, const V3 & second, const V3 & apex)
				{
					const V3 reference = V3::crossProduct(second - first, apex - first).normalized();
					const std::array< V3, 3 > corners{first, second, apex};
					std::array< V3, 3 > uv{};

					computeFacetUVs(reference, (first + second + apex) / vertex_data_t{3}, corners, uv);

					this->emitFacetTriangle(apex, first, second, reference, uv[2], uv[0], uv[1]);
				}

				/**
				 * @brief A flat ring (table, culet, top face) facing +Y or −Y, with one texture coordinate per point.
				 * @param descending The fan's triangles from the last to the first.
				 */
				void
				emitCap (std::span< const V3 > ring, std::span< const V3 > uv, bool facingUp, bool descending = false)
				{
					const size_t last = ring.size() - 1;
					V3 reference = (facingUp ? V3::crossProduct(ring[last] - ring[0], ring[1] - ring[0]) : V3::crossProduct(ring[1] - ring[0], ring[last] - ring[0])).normalized();

					/* The first point of a ring that is not convex there (the heart's cleft) turns the other way. */
					if ( facingUp ? reference[1] < 0 : reference[1] > 0 )
					{
						reference = -reference;
					}

					auto triangles = capTriangles(ring);

					if ( descending )
					{
						std::reverse(triangles.begin(), triangles.end());
					}

					for ( const auto & [a, b, c] : triangles )
					{
						if ( facingUp )
						{
							this->emitFacetTriangle(ring[b], ring[a], ring[c], reference, uv[b], uv[a], uv[c]);
						}
						else
						{
							this->emitFacetTriangle(ring[c], ring[a], ring[b], reference, uv[c], uv[a], uv[b]);
						}
					}
				}

				/**
				 * @brief Planar texture coordinates of a facet's corners: projected on two axes across the reference normal
				 * (the first towards +Y, or +X for a facet facing up or down), shifted to start at 0 and divided by the
				 * larger of the two spans. A facet without extent maps to 0.
				 */
				static
				void
				computeFacetUVs (const V3 & normal, const V3 & centre, std::span< const V3 > corners, std::span< V3 > uv)
				{
					if ( corners.empty() )
					{
						return;
					}

					V3 up{0, 1, 0};
					V3 tangent = up - normal * V3::dotProduct(normal, up);

					if ( tangent.squaredLength() < vertex_data_t(0.0001) )
					{
						up = {1, 0, 0};
						tangent = up - normal * V3::dotProduct(normal, up);
					}

					tangent = tangent.normalized();

					const V3 bitangent = V3::crossProduct(tangent, normal);
					std::array< vertex_data_t, 4 > s{};
					std::array< vertex_data_t, 4 > q{};

					for ( size_t index = 0; index < corners.size(); ++index )
					{
						const V3 offset = corners[index] - centre;

						s[index] = V3::dotProduct(offset, tangent);
						q[index] = V3::dotProduct(offset, bitangent);
					}

					const auto sRange = std::minmax_element(s.begin(), s.begin() + static_cast< std::ptrdiff_t >(corners.size()));
					const auto qRange = std::minmax_element(q.begin(), q.begin() + static_cast< std::ptrdiff_t >(corners.size()));
					const vertex_data_t extent = std::max(*sRange.second - *sRange.first, *qRange.second - *qRange.first);

					for ( size_t index = 0; index < corners.size(); ++index )
					{
						uv[index] = extent > 0 ? V3{(s[index] - *sRange.first) / extent, (q[index] - *qRange.first) / extent, 0} : V3{0, 0, 0};
					}
				}

			private:

				void
				emitVertex (const V3 & position, const V3 & normal, const V3 & textureCoordinates)
				{
					const auto colour = [this] (vertex_data_t value) { return (value * m_inverseExtent + 1) * vertex_data_t(0.5); };

					/* Adding +0 turns a −0 into +0: equal coordinates are then equal bit for bit, as mesh files compare them. */
					m_builder.setPosition(position + V3{0, 0, 0});
					m_builder.setNormal(normal);
					m_builder.setTextureCoordinates(textureCoordinates);
					m_builder.setVertexColor({colour(position[0]), colour(position[1]), colour(position[2]), 1});
					m_builder.newVertex();
				}

				ShapeBuilder< vertex_data_t, index_data_t > & m_builder;
				vertex_data_t m_inverseExtent;
		};

		/** @brief Builds a gem of a known triangle count: the shape reserved, the builder in Triangles mode, the facets, the end of the construction. */
		template< typename vertex_data_t, typename index_data_t, typename facets_t >
		[[nodiscard]]
		Shape< vertex_data_t, index_data_t >
		buildGem (uint32_t triangles, const ShapeBuilderOptions< vertex_data_t > & options, vertex_data_t largestDimension, facets_t && facets)
		{
			Shape< vertex_data_t, index_data_t > shape;
			shape.reserveData(triangles);

			ShapeBuilder< vertex_data_t, index_data_t > builder{shape, options};
			builder.beginConstruction(ConstructionMode::Triangles);

			FacetWriter< vertex_data_t, index_data_t > writer{builder, largestDimension};
			facets(writer);

			builder.endConstruction();

			return shape;
		}

		/** @brief j / count in float, exactly 1 at the end. */
		template< typename vertex_data_t >
		[[nodiscard]]
		vertex_data_t
		fraction (uint64_t index, uint64_t count) noexcept
		{
			return static_cast< vertex_data_t >(index) / static_cast< vertex_data_t >(count);
		}

		/**
		 * @brief The stepped scheme: a table, tiers crown bands from the table down to the girdle, tiers pavilion bands
		 * from the girdle down, and a culet. ring(false, t) is the crown ring at t (0 = the table, 1 = the girdle),
		 * ring(true, t) the pavilion ring at t (0 = the girdle, 1 = the culet); both must give the same girdle.
		 */
		template< typename vertex_data_t, typename index_data_t, typename ring_t, typename table_uv_t, typename culet_uv_t >
		void
		emitSteppedGem (FacetWriter< vertex_data_t, index_data_t > & writer, uint64_t tiers, ring_t && ring, table_uv_t && tableUV, culet_uv_t && culetUV, bool descendingCulet)
		{
			using V3 = Vector3< vertex_data_t >;

			const auto coordinates = [] (const std::vector< V3 > & points, auto && mapping) {
				std::vector< V3 > uv;
				uv.reserve(points.size());

				for ( const auto & point : points )
				{
					uv.push_back(mapping(point));
				}

				return uv;
			};

			const auto band = [&writer] (const std::vector< V3 > & upper, const std::vector< V3 > & lower) {
				const size_t count = upper.size();

				for ( size_t k = 0; k < count; ++k )
				{
					const size_t n = (k + 1) % count;
					const V3 reference = V3::crossProduct(lower[k] - upper[k], upper[n] - upper[k]).normalized();

					writer.emitBandFacet(upper[k], lower[k], lower[n], upper[n], reference);
				}
			};

			const auto table = ring(false, vertex_data_t{0});

			writer.emitCap(table, coordinates(table, tableUV), true);

			for ( const bool pavilion : {false, true} )
			{
				auto upper = ring(pavilion, vertex_data_t{0});

				for ( uint64_t tier = 0; tier < tiers; ++tier )
				{
					auto lower = ring(pavilion, fraction< vertex_data_t >(tier + 1, tiers));

					band(upper, lower);
					upper = std::move(lower);
				}
			}

			const auto culet = ring(true, vertex_data_t{1});

			writer.emitCap(culet, coordinates(culet, culetUV), false, descendingCulet);
		}

		/**
		 * @brief The outline scheme: a girdle of segments points from outline(θ, cos θ, sin θ) → {x, z}, the table the girdle
		 * scaled by tableRatio at crownHeight, one crown band between them and a pavilion of triangles down to the apex.
		 */
		template< typename vertex_data_t, typename index_data_t, typename outline_t >
		void
		emitOutlineGem (FacetWriter< vertex_data_t, index_data_t > & writer, uint64_t segments, vertex_data_t tableRatio, vertex_data_t crownHeight, vertex_data_t pavilionDepth, outline_t && outline)
		{
			using V3 = Vector3< vertex_data_t >;

			const size_t count = segments;
			const vertex_data_t step = static_cast< vertex_data_t >(FullTurn) / static_cast< vertex_data_t >(segments);
			std::vector< V3 > table(count);
			std::vector< V3 > girdle(count);
			std::vector< V3 > tableUV(count);

			for ( size_t index = 0; index < count; ++index )
			{
				const vertex_data_t theta = static_cast< vertex_data_t >(index) * step;
				const vertex_data_t cosine = std::cos(theta);
				const vertex_data_t sine = std::sin(theta);
				const std::array< vertex_data_t, 2 > point = outline(theta, cosine, sine);

				girdle[index] = {point[0], 0, point[1]};
				table[index] = {point[0] * tableRatio, crownHeight, point[1] * tableRatio};
				tableUV[index] = {(cosine + 1) * vertex_data_t(0.5), (sine + 1) * vertex_data_t(0.5), 0};
			}

			const V3 apex{0, -pavilionDepth, 0};

			writer.emitCap(table, tableUV, true);

			for ( size_t i = 0; i < count; ++i )
			{
				const size_t n = (i + 1) % count;
				const V3 reference = V3::crossProduct(girdle[i] - table[i], table[n] - table[i]).normalized();

				writer.emitBandFacet(table[i], girdle[i], girdle[n], table[n], reference);
			}

			for ( size_t i = 0; i < count; ++i )
			{
				writer.emitApexFacet(girdle[i], girdle[(i + 1) % count], apex);
			}
		}

		/** @brief −1 below zero, +1 otherwise (zero counts as positive). */
		template< typename vertex_data_t >
		[[nodiscard]]
		vertex_data_t
		signOf (vertex_data_t value) noexcept
		{
			return value < 0 ? vertex_data_t{-1} : vertex_data_t{1};
		}

		/** @brief The crown height (H − H × tableRatio) × tan(crownAngle) and pavilion depth H × tan(pavilionAngle) of the outline cuts, H = (radiusX + radiusZ) / 2. */
		template< typename vertex_data_t >
		[[nodiscard]]
		std::array< vertex_data_t, 2 >
		outlineHeights (vertex_data_t radiusX, vertex_data_t radiusZ, vertex_data_t tableRatio, vertex_data_t crownAngle, vertex_data_t pavilionAngle) noexcept
		{
			const vertex_data_t mean = (radiusX + radiusZ) * vertex_data_t(0.5);

			return {
				(mean - mean * tableRatio) * std::tan(crownAngle * static_cast< vertex_data_t >(DegreeInRadians)),
				mean * std::tan(pavilionAngle * static_cast< vertex_data_t >(DegreeInRadians))
			};
		}

		/** @brief An outline cut of at least 3 segments; the colours span the largest of its heights and largestSize. */
		template< typename vertex_data_t, typename index_data_t, typename outline_t >
		[[nodiscard]]
		Shape< vertex_data_t, index_data_t >
		generateOutlineCut (const char * generator, uint64_t segments, vertex_data_t tableRatio, vertex_data_t crownHeight, vertex_data_t pavilionDepth, vertex_data_t largestSize, const ShapeBuilderOptions< vertex_data_t > & options, outline_t && outline)
		{
			if ( !countIsEnough(generator, segments, 3, "segments") )
			{
				return {};
			}

			const auto triangles = triangleBudget(generator, 4, segments, 1, -2);

			if ( !triangles )
			{
				return {};
			}

			return buildGem< vertex_data_t, index_data_t >(*triangles, options, std::max({pavilionDepth, crownHeight, largestSize}), [&] (auto & writer) {
				emitOutlineGem(writer, segments, tableRatio, crownHeight, pavilionDepth, outline);
			});
		}

		/** @brief An outline cut of semi-axes radiusX and radiusZ with its heights from the angles. */
		template< typename vertex_data_t, typename index_data_t, typename outline_t >
		[[nodiscard]]
		Shape< vertex_data_t, index_data_t >
		generateEllipticOutline (const char * generator, vertex_data_t radiusX, vertex_data_t radiusZ, uint64_t segments, vertex_data_t tableRatio, vertex_data_t crownAngle, vertex_data_t pavilionAngle, const ShapeBuilderOptions< vertex_data_t > & options, outline_t && outline)
		{
			const auto [crownHeight, pavilionDepth] = outlineHeights(radiusX, radiusZ, tableRatio, crownAngle, pavilionAngle);

			return generateOutlineCut< vertex_data_t, index_data_t >(generator, segments, tableRatio, crownHeight, pavilionDepth, std::max(radiusZ, radiusX), options, outline);
		}

		/** @brief (value / half + 1) / 2: a coordinate across a flat ring of half-size half (0.5 when the ring has no size). */
		template< typename vertex_data_t >
		[[nodiscard]]
		vertex_data_t
		acrossRing (vertex_data_t value, vertex_data_t half) noexcept
		{
			return half != 0 ? (value / half + 1) * vertex_data_t(0.5) : vertex_data_t(0.5);
		}

		/** @brief The crown scale at t from the table (tableRatio) to the girdle (exactly 1). */
		template< typename vertex_data_t >
		[[nodiscard]]
		vertex_data_t
		crownScale (vertex_data_t t, vertex_data_t tableRatio) noexcept
		{
			return t == 1 ? vertex_data_t{1} : t * (1 - tableRatio) + tableRatio;
		}

		/** @brief The pavilion scale at t from the girdle (1) to the culet (exactly 0.1). */
		template< typename vertex_data_t >
		[[nodiscard]]
		vertex_data_t
		pavilionScale (vertex_data_t t) noexcept
		{
			return t == 1 ? vertex_data_t(0.1) : 1 - vertex_data_t(0.9) * t;
		}

		/**
		 * @brief A step cut on rings of ringPoints points: the tier count checked, the stepped scheme built with the
		 * crown and pavilion heights 0.25 × height and 0.75 × height; the colours span the largest of those and largestSize.
		 */
		template< typename vertex_data_t, typename index_data_t, typename ring_t, typename table_uv_t, typename culet_uv_t >
		[[nodiscard]]
		Shape< vertex_data_t, index_data_t >
		generateStepCut (const char * generator, uint64_t tiers, uint64_t ringPoints, vertex_data_t crownHeight, vertex_data_t pavilionDepth, vertex_data_t largestSize, const ShapeBuilderOptions< vertex_data_t > & options, ring_t && ring, table_uv_t && tableUV, culet_uv_t && culetUV, bool descendingCulet)
		{
			tiers = tierCount(generator, tiers);

			const auto triangles = triangleBudget(generator, 4 * ringPoints, tiers, 1, static_cast< int64_t >(2 * (ringPoints - 2)));

			if ( !triangles )
			{
				return {};
			}

			return buildGem< vertex_data_t, index_data_t >(*triangles, options, std::max({pavilionDepth, crownHeight, largestSize}), [&] (auto & writer) {
				emitSteppedGem(writer, tiers, ring, tableUV, culetUV, descendingCulet);
			});
		}

		/** @brief The emerald's eight-point ring (the baguette's four when it has no corner cut) at a scale and height. */
		template< typename vertex_data_t >
		[[nodiscard]]
		std::vector< Vector3< vertex_data_t > >
		rectangleRing (vertex_data_t halfWidth, vertex_data_t halfDepth, std::optional< vertex_data_t > cornerCut, vertex_data_t scale, vertex_data_t y)
		{
			const vertex_data_t a = halfWidth * scale;
			const vertex_data_t b = halfDepth * scale;

			if ( !cornerCut )
			{
				return {{a, y, -b}, {a, y, b}, {-a, y, b}, {-a, y, -b}};
			}

			const vertex_data_t c = *cornerCut * halfDepth * scale;

			return {{a - c, y, -b}, {a, y, -b + c}, {a, y, b - c}, {a - c, y, b}, {-a + c, y, b}, {-a, y, b - c}, {-a, y, -b + c}, {-a + c, y, -b}};
		}

		/** @brief The emerald or, without a corner cut, the baguette. */
		template< typename vertex_data_t, typename index_data_t >
		[[nodiscard]]
		Shape< vertex_data_t, index_data_t >
		generateRectangularStepCut (const char * generator, vertex_data_t width, vertex_data_t depth, vertex_data_t height, vertex_data_t tableRatio, std::optional< vertex_data_t > cornerCut, uint64_t tiers, const ShapeBuilderOptions< vertex_data_t > & options)
		{
			const vertex_data_t hw = width / 2;
			const vertex_data_t hd = depth / 2;
			const vertex_data_t crownHeight = vertex_data_t(0.25) * height;
			const vertex_data_t pavilionDepth = vertex_data_t(0.75) * height;
			const vertex_data_t culetScale = vertex_data_t(0.1);
			const auto ring = [&] (bool pavilion, vertex_data_t t) {
				return pavilion
					? rectangleRing(hw, hd, cornerCut, pavilionScale(t), -t * pavilionDepth)
					: rectangleRing(hw, hd, cornerCut, crownScale(t, tableRatio), crownHeight - t * crownHeight);
			};
			const auto tableUV = [&] (const Vector3< vertex_data_t > & point) {
				return Vector3< vertex_data_t >{acrossRing(point[0], hw * tableRatio), acrossRing(point[2], hd * tableRatio), 0};
			};
			const auto culetUV = [&] (const Vector3< vertex_data_t > & point) {
				return Vector3< vertex_data_t >{acrossRing(point[0], hw * culetScale), acrossRing(point[2], hd * culetScale), 0};
			};

			return generateStepCut< vertex_data_t, index_data_t >(generator, tiers, cornerCut ? 8 : 4, crownHeight, pavilionDepth, std::max(hd, hw), options, ring, tableUV, culetUV, !cornerCut.has_value());
		}
	}

	template< typename vertex_data_t, typename index_data_t >
	Shape< vertex_data_t, index_data_t >
	generateDiamondCutGem (std::type_identity_t< vertex_data_t > radius, uint64_t segments, std::type_identity_t< vertex_data_t > tableRatio, std::type_identity_t< vertex_data_t > crownAngle, std::type_identity_t< vertex_data_t > pavilionAngle, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options)
	{
		const vertex_data_t crownHeight = (radius - tableRatio * radius) * std::tan(crownAngle * static_cast< vertex_data_t >(DegreeInRadians));
		const vertex_data_t pavilionDepth = std::tan(pavilionAngle * static_cast< vertex_data_t >(DegreeInRadians)) * radius;

		return generateOutlineCut< vertex_data_t, index_data_t >("generateDiamondCutGem", segments, tableRatio, crownHeight, pavilionDepth, radius, options, [radius] (vertex_data_t, vertex_data_t cosine, vertex_data_t sine) {
			return std::array< vertex_data_t, 2 >{cosine * radius, sine * radius};
		});
	}

	template< typename vertex_data_t, typename index_data_t >
	Shape< vertex_data_t, index_data_t >
	generateEmeraldCutGem (std::type_identity_t< vertex_data_t > width, std::type_identity_t< vertex_data_t > depth, std::type_identity_t< vertex_data_t > height, std::type_identity_t< vertex_data_t > tableRatio, std::type_identity_t< vertex_data_t > cornerCut, uint64_t tiers, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options)
	{
		return generateRectangularStepCut< vertex_data_t, index_data_t >("generateEmeraldCutGem", width, depth, height, tableRatio, cornerCut, tiers, options);
	}

	template< typename vertex_data_t, typename index_data_t >
	Shape< vertex_data_t, index_data_t >
	generateBaguetteCutGem (std::type_identity_t< vertex_data_t > width, std::type_identity_t< vertex_data_t > depth, std::type_identity_t< vertex_data_t > height, std::type_identity_t< vertex_data_t > tableRatio, uint64_t tiers, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options)
	{
		return generateRectangularStepCut< vertex_data_t, index_data_t >("generateBaguetteCutGem", width, depth, height, tableRatio, std::nullopt, tiers, options);
	}

	template< typename vertex_data_t, typename index_data_t >
	Shape< vertex_data_t, index_data_t >
	generatePrincessCutGem (std::type_identity_t< vertex_data_t > size, std::type_identity_t< vertex_data_t > height, std::type_identity_t< vertex_data_t > tableRatio, std::type_identity_t< vertex_data_t > culetCornerInset, uint64_t tiers, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options)
	{
		using V3 = Vector3< vertex_data_t >;

		const vertex_data_t hs = size / 2;
		const vertex_data_t crownHeight = vertex_data_t(0.25) * height;
		const vertex_data_t pavilionDepth = vertex_data_t(0.75) * height;
		const vertex_data_t culetHalf = vertex_data_t(0.05) * hs;

		/* Edge midpoints at ±edge, corners at ±corner, alternating from −Z. */
		const auto ring = [] (vertex_data_t edge, vertex_data_t corner, vertex_data_t y) {
			return std::vector< V3 >{{0, y, -edge}, {corner, y, -corner}, {edge, y, 0}, {corner, y, corner}, {0, y, edge}, {-corner, y, corner}, {-edge, y, 0}, {-corner, y, -corner}};
		};
		const auto stepRing = [&] (bool pavilion, vertex_data_t t) {
			if ( !pavilion )
			{
				const vertex_data_t half = hs * crownScale(t, tableRatio);

				return ring(half, half, crownHeight - t * crownHeight);
			}

			/* Each point moves linearly from the girdle to the culet, which is reached exactly. */
			if ( t == 1 )
			{
				return ring(culetHalf, culetHalf * (1 - culetCornerInset), -pavilionDepth);
			}

			return ring(hs * (1 - vertex_data_t(0.95) * t), hs * (1 + t * ((1 - culetCornerInset) * vertex_data_t(0.05) - 1)), -t * pavilionDepth);
		};
		const auto tableUV = [&] (const V3 & point) {
			return V3{acrossRing(point[0], hs * tableRatio), acrossRing(point[2], hs * tableRatio), 0};
		};
		const auto culetUV = [&] (const V3 & point) {
			return V3{acrossRing(point[0], culetHalf), acrossRing(point[2], culetHalf), 0};
		};

		return generateStepCut< vertex_data_t, index_data_t >("generatePrincessCutGem", tiers, 8, crownHeight, pavilionDepth, vertex_data_t(1.42) * hs, options, stepRing, tableUV, culetUV, false);
	}

	template< typename vertex_data_t, typename index_data_t >
	Shape< vertex_data_t, index_data_t >
	generateTrillionCutGem (std::type_identity_t< vertex_data_t > radius, std::type_identity_t< vertex_data_t > height, std::type_identity_t< vertex_data_t > tableRatio, std::type_identity_t< vertex_data_t > cornerCut, uint64_t tiers, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options)
	{
		using V3 = Vector3< vertex_data_t >;

		const vertex_data_t crownHeight = vertex_data_t(0.25) * height;
		const vertex_data_t pavilionDepth = vertex_data_t(0.75) * height;
		const vertex_data_t culetScale = vertex_data_t(0.1);

		/* The uncut triangle's unit corners at 90°, 210° and 330°; two ring points beside each, towards its neighbours. */
		const std::array< V3, 3 > corners{{{vertex_data_t(-4.37113883e-08), 0, 1}, {vertex_data_t(-0.866025269), 0, vertex_data_t(-0.500000179)}, {vertex_data_t(0.866025567), 0, vertex_data_t(-0.49999976)}}};
		const auto trillionRing = [&] (vertex_data_t scale, vertex_data_t y) {
			std::vector< V3 > ring(6);

			for ( size_t i = 0; i < 3; ++i )
			{
				const V3 point = corners[i] * radius * scale;
				const V3 previous = corners[(i + 2) % 3] * radius * scale;
				const V3 following = corners[(i + 1) % 3] * radius * scale;
				const vertex_data_t cut = cornerCut * radius * scale;

				ring[2 * i] = point + (previous - point).normalized() * cut;
				ring[2 * i + 1] = point + (following - point).normalized() * cut;
				ring[2 * i][1] = y;
				ring[2 * i + 1][1] = y;
			}

			return ring;
		};

		const auto stepRing = [&] (bool pavilion, vertex_data_t t) {
			return pavilion ? trillionRing(pavilionScale(t), -t * pavilionDepth) : trillionRing(crownScale(t, tableRatio), crownHeight - t * crownHeight);
		};
		const auto tableUV = [&] (const V3 & point) {
			return V3{acrossRing(point[0], radius * tableRatio), acrossRing(point[2], radius * tableRatio), 0};
		};
		const auto culetUV = [&] (const V3 & point) {
			return V3{acrossRing(point[0], radius * culetScale), acrossRing(point[2], radius * culetScale), 0};
		};

		return generateStepCut< vertex_data_t, index_data_t >("generateTrillionCutGem", tiers, 6, crownHeight, pavilionDepth, radius, options, stepRing, tableUV, culetUV, false);
	}

	template< typename vertex_data_t, typename index_data_t >
	Shape< vertex_data_t, index_data_t >
	generateOvalCutGem (std::type_identity_t< vertex_data_t > radiusX, std::type_identity_t< vertex_data_t > radiusZ, uint64_t segments, std::type_identity_t< vertex_data_t > tableRatio, std::type_identity_t< vertex_data_t > crownAngle, std::type_identity_t< vertex_data_t > pavilionAngle, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options)
	{
		return generateEllipticOutline< vertex_data_t, index_data_t >("generateOvalCutGem", radiusX, radiusZ, segments, tableRatio, crownAngle, pavilionAngle, options, [&] (vertex_data_t, vertex_data_t cosine, vertex_data_t sine) {
			return std::array< vertex_data_t, 2 >{radiusX * cosine, radiusZ * sine};
		});
	}

	template< typename vertex_data_t, typename index_data_t >
	Shape< vertex_data_t, index_data_t >
	generateCushionCutGem (std::type_identity_t< vertex_data_t > radiusX, std::type_identity_t< vertex_data_t > radiusZ, std::type_identity_t< vertex_data_t > squareness, uint64_t segments, std::type_identity_t< vertex_data_t > tableRatio, std::type_identity_t< vertex_data_t > crownAngle, std::type_identity_t< vertex_data_t > pavilionAngle, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options)
	{
		const vertex_data_t exponent = 2 / squareness;

		return generateEllipticOutline< vertex_data_t, index_data_t >("generateCushionCutGem", radiusX, radiusZ, segments, tableRatio, crownAngle, pavilionAngle, options, [&] (vertex_data_t, vertex_data_t cosine, vertex_data_t sine) {
			return std::array< vertex_data_t, 2 >{
				signOf(cosine) * radiusX * std::pow(std::abs(cosine), exponent),
				signOf(sine) * radiusZ * std::pow(std::abs(sine), exponent)
			};
		});
	}

	template< typename vertex_data_t, typename index_data_t >
	Shape< vertex_data_t, index_data_t >
	generateMarquiseCutGem (std::type_identity_t< vertex_data_t > radiusX, std::type_identity_t< vertex_data_t > radiusZ, std::type_identity_t< vertex_data_t > tipSharpness, uint64_t segments, std::type_identity_t< vertex_data_t > tableRatio, std::type_identity_t< vertex_data_t > crownAngle, std::type_identity_t< vertex_data_t > pavilionAngle, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options)
	{
		return generateEllipticOutline< vertex_data_t, index_data_t >("generateMarquiseCutGem", radiusX, radiusZ, segments, tableRatio, crownAngle, pavilionAngle, options, [&] (vertex_data_t, vertex_data_t cosine, vertex_data_t sine) {
			return std::array< vertex_data_t, 2 >{radiusX * cosine, signOf(sine) * radiusZ * std::pow(std::abs(sine), tipSharpness)};
		});
	}

	template< typename vertex_data_t, typename index_data_t >
	Shape< vertex_data_t, index_data_t >
	generatePearCutGem (std::type_identity_t< vertex_data_t > radiusX, std::type_identity_t< vertex_data_t > radiusZ, std::type_identity_t< vertex_data_t > tipSharpness, uint64_t segments, std::type_identity_t< vertex_data_t > tableRatio, std::type_identity_t< vertex_data_t > crownAngle, std::type_identity_t< vertex_data_t > pavilionAngle, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options)
	{
		return generateEllipticOutline< vertex_data_t, index_data_t >("generatePearCutGem", radiusX, radiusZ, segments, tableRatio, crownAngle, pavilionAngle, options, [&] (vertex_data_t, vertex_data_t cosine, vertex_data_t sine) {
			/* The exponent falls from tipSharpness at the point (θ = 0) to 1 at the round end (θ = 180°). */
			const vertex_data_t exponent = ((cosine + 1) * vertex_data_t(0.5)) * (tipSharpness - 1) + 1;

			return std::array< vertex_data_t, 2 >{radiusX * cosine, signOf(sine) * radiusZ * std::pow(std::abs(sine), exponent)};
		});
	}

	template< typename vertex_data_t, typename index_data_t >
	Shape< vertex_data_t, index_data_t >
	generateHeartCutGem (std::type_identity_t< vertex_data_t > size, uint64_t segments, std::type_identity_t< vertex_data_t > tableRatio, std::type_identity_t< vertex_data_t > crownAngle, std::type_identity_t< vertex_data_t > pavilionAngle, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options)
	{
		const vertex_data_t crownHeight = (vertex_data_t(0.15) * size) * std::tan(crownAngle * static_cast< vertex_data_t >(DegreeInRadians));
		const vertex_data_t pavilionDepth = (vertex_data_t(0.5) * size) * std::tan(pavilionAngle * static_cast< vertex_data_t >(DegreeInRadians));

		/* The heart curve: lobes towards +X with the cleft at t = 0, the tip at t = 180°. */
		return generateOutlineCut< vertex_data_t, index_data_t >("generateHeartCutGem", segments, tableRatio, crownHeight, pavilionDepth, size, options, [size] (vertex_data_t t, vertex_data_t cosine, vertex_data_t sine) {
			const vertex_data_t y = ((13 * cosine - 5 * std::cos(t + t)) - 2 * std::cos(t * 3)) - std::cos(t * 4);

			return std::array< vertex_data_t, 2 >{(y * vertex_data_t(0.0625)) * size, ((sine * sine) * sine) * size};
		});
	}

	template< typename vertex_data_t, typename index_data_t >
	Shape< vertex_data_t, index_data_t >
	generateRoseCutGem (std::type_identity_t< vertex_data_t > radius, std::type_identity_t< vertex_data_t > height, uint64_t rings, uint64_t segments, const ShapeBuilderOptions< std::type_identity_t< vertex_data_t > > & options)
	{
		using V3 = Vector3< vertex_data_t >;

		constexpr auto Generator{"generateRoseCutGem"};

		if ( !countIsEnough(Generator, rings, 1, "rings") || !countIsEnough(Generator, segments, 3, "segments") )
		{
			return {};
		}

		const auto triangles = triangleBudget(Generator, 2, rings, segments, -2);

		if ( !triangles )
		{
			return {};
		}

		return buildGem< vertex_data_t, index_data_t >(*triangles, options, std::max(height, radius), [&] (auto & writer) {
			const size_t rowCount = rings;
			const size_t count = segments;
			const vertex_data_t step = static_cast< vertex_data_t >(FullTurn) / static_cast< vertex_data_t >(segments);
			std::vector< vertex_data_t > cosines(count);
			std::vector< vertex_data_t > sines(count);
			std::vector< std::vector< V3 > > rows(rowCount, std::vector< V3 >(count));
			std::vector< V3 > topUV(count);

			for ( size_t k = 0; k < count; ++k )
			{
				cosines[k] = std::cos(static_cast< vertex_data_t >(k) * step);
				sines[k] = std::sin(static_cast< vertex_data_t >(k) * step);
				topUV[k] = {(cosines[k] + 1) * vertex_data_t(0.5), (sines[k] + 1) * vertex_data_t(0.5), 0};
			}

			/* Rows shrink linearly in radius and drop with the square of t, steepening towards the apex. */
			for ( size_t j = 0; j < rowCount; ++j )
			{
				const vertex_data_t t = fraction< vertex_data_t >(j, rings);
				const vertex_data_t rowRadius = (1 - t) * radius;
				const vertex_data_t y = (t * -height) * t;

				for ( size_t k = 0; k < count; ++k )
				{
					rows[j][k] = {cosines[k] * rowRadius, y, sines[k] * rowRadius};
				}
			}

			writer.emitCap(rows[0], topUV, true);

			for ( size_t j = 0; j + 1 < rowCount; ++j )
			{
				const auto & upper = rows[j];
				const auto & lower = rows[j + 1];

				for ( size_t k = 0; k < count; ++k )
				{
					const size_t n = (k + 1) % count;
					/* Unlike the brilliants' crown bands, the reference normal points out of the gem. */
					const V3 reference = V3::crossProduct(upper[n] - upper[k], lower[k] - upper[k]).normalized();

					writer.emitBandFacet(upper[k], lower[k], lower[n], upper[n], reference);
				}
			}

			const V3 apex{0, -height, 0};
			const auto & last = rows[rowCount - 1];

			for ( size_t k = 0; k < count; ++k )
			{
				writer.emitApexFacet(last[k], last[(k + 1) % count], apex);
			}
		});
	}

	using ShapeF = Shape< float, uint32_t >;
	using OptionsF = ShapeBuilderOptions< float >;

	template ShapeF generateDiamondCutGem< float, uint32_t > (float, uint64_t, float, float, float, const OptionsF &);
	template ShapeF generateEmeraldCutGem< float, uint32_t > (float, float, float, float, float, uint64_t, const OptionsF &);
	template ShapeF generateBaguetteCutGem< float, uint32_t > (float, float, float, float, uint64_t, const OptionsF &);
	template ShapeF generatePrincessCutGem< float, uint32_t > (float, float, float, float, uint64_t, const OptionsF &);
	template ShapeF generateTrillionCutGem< float, uint32_t > (float, float, float, float, uint64_t, const OptionsF &);
	template ShapeF generateOvalCutGem< float, uint32_t > (float, float, uint64_t, float, float, float, const OptionsF &);
	template ShapeF generateCushionCutGem< float, uint32_t > (float, float, float, uint64_t, float, float, float, const OptionsF &);
	template ShapeF generateMarquiseCutGem< float, uint32_t > (float, float, float, uint64_t, float, float, float, const OptionsF &);
	template ShapeF generatePearCutGem< float, uint32_t > (float, float, float, uint64_t, float, float, float, const OptionsF &);
	template ShapeF generateHeartCutGem< float, uint32_t > (float, uint64_t, float, float, float, const OptionsF &);
	template ShapeF generateRoseCutGem< float, uint32_t > (float, float, uint64_t, uint64_t, const OptionsF &);
}
