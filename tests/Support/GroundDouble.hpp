#pragma once

/* A scene ground made of triangles given by the test: flat, tilted or in steps, each square cell split in two
 * triangles facing up. It answers heights and normals from the triangle under a point and walks the triangles whose
 * X-Z bounds meet a box, counting the walks. */

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Scenes/GroundLevelInterface.hpp"

namespace Ovl::Tests
{
	class GroundDouble final : public Scenes::GroundLevelInterface
	{
		public:

			using Triangle = Scenes::GroundTriangleVisitor::Triangle;

			/** @brief A flat ground at a height over the square [−halfSize, halfSize]², in cells of a size. */
			[[nodiscard]]
			static std::shared_ptr< GroundDouble >
			flat (float height, float halfSize = 100.0F, float cell = 10.0F)
			{
				std::shared_ptr< GroundDouble > ground{new GroundDouble};
				ground->addHeightField(-halfSize, halfSize, cell, [height] (float, float) { return height; });

				return ground;
			}

			/** @brief A plane rising along X by a slope (height = slope × x). */
			[[nodiscard]]
			static std::shared_ptr< GroundDouble >
			tilted (float slope, float halfSize = 100.0F, float cell = 10.0F)
			{
				std::shared_ptr< GroundDouble > ground{new GroundDouble};
				ground->addHeightField(-halfSize, halfSize, cell, [slope] (float x, float) { return slope * x; });

				return ground;
			}

			/** @brief Terraces: height 0 for x below a step line, the step height from it on (no riser triangles). */
			[[nodiscard]]
			static std::shared_ptr< GroundDouble >
			stepped (float stepX, float stepHeight, float halfSize = 100.0F)
			{
				std::shared_ptr< GroundDouble > ground{new GroundDouble};
				ground->addQuad(-halfSize, stepX, -halfSize, halfSize, 0.0F);
				ground->addQuad(stepX, halfSize, -halfSize, halfSize, stepHeight);

				return ground;
			}

			/** @brief Adds the flat rectangle [x0, x1] × [z0, z1] at a height, as two triangles facing up. */
			void
			addQuad (float x0, float x1, float z0, float z1, float height)
			{
				this->addCell({x0, height, z0}, {x1, height, z0}, {x0, height, z1}, {x1, height, z1});
			}

			[[nodiscard]] const std::vector< Triangle > & triangles () const noexcept { return m_triangles; }
			[[nodiscard]] size_t walks () const noexcept { return m_walks; }

			[[nodiscard]]
			float
			getLevelAt (const Vector3 & worldPosition) const noexcept override
			{
				float height = 0.0F;
				Vector3 normal{0.0F, 1.0F, 0.0F};
				this->probe(worldPosition[0], worldPosition[2], height, normal);

				return height;
			}

			size_t
			visitTriangles (const Box & box, Scenes::GroundTriangleVisitor & visitor) const override
			{
				++m_walks;
				size_t count = 0;

				for ( uint32_t index = 0; index < m_triangles.size(); ++index )
				{
					const auto & vertices = m_triangles[index].vertices;
					bool outside = false;

					for ( const size_t axis : {size_t{0}, size_t{2}} )
					{
						const auto low = std::min({vertices[0][axis], vertices[1][axis], vertices[2][axis]});
						const auto high = std::max({vertices[0][axis], vertices[1][axis], vertices[2][axis]});
						outside = outside || high < box.minimum[axis] || low > box.maximum[axis];
					}

					if ( !outside )
					{
						visitor.onTriangle(m_triangles[index], index);
						++count;
					}
				}

				return count;
			}

			[[nodiscard]]
			Vector3
			getLevelAt (float x, float z, float offset) const noexcept override
			{
				return {x, this->getLevelAt(Vector3{x, 0.0F, z}) + offset, z};
			}

			[[nodiscard]]
			Vector3
			getNormalAt (const Vector3 & worldPosition) const noexcept override
			{
				float height = 0.0F;
				Vector3 normal{0.0F, 1.0F, 0.0F};
				this->probe(worldPosition[0], worldPosition[2], height, normal);

				return normal;
			}

			void updateVisibility (const Vector3 & /*worldPosition*/) noexcept override { }

		private:

			GroundDouble () noexcept = default;

			/** @brief Cells of a size over the square, their corner heights from a function of (x, z). */
			void
			addHeightField (float low, float high, float cell, const std::function< float (float, float) > & height)
			{
				for ( float x = low; x < high - 1e-3F; x += cell )
				{
					for ( float z = low; z < high - 1e-3F; z += cell )
					{
						const auto x1 = std::min(x + cell, high);
						const auto z1 = std::min(z + cell, high);
						this->addCell({x, height(x, z), z}, {x1, height(x1, z), z}, {x, height(x, z1), z1}, {x1, height(x1, z1), z1});
					}
				}
			}

			/** @brief The corners (x0, z0), (x1, z0), (x0, z1), (x1, z1) as two triangles wound to face up. */
			void
			addCell (const Vector3 & a, const Vector3 & b, const Vector3 & c, const Vector3 & d)
			{
				m_triangles.push_back(Triangle{{a, c, d}});
				m_triangles.push_back(Triangle{{a, d, b}});
			}

			/** @brief The height and upward normal of the first triangle under (x, z); false when none. */
			bool
			probe (float x, float z, float & height, Vector3 & normal) const noexcept
			{
				for ( const auto & triangle : m_triangles )
				{
					const auto & [a, b, c] = triangle.vertices;
					const auto denominator = (b[2] - c[2]) * (a[0] - c[0]) + (c[0] - b[0]) * (a[2] - c[2]);

					if ( std::abs(denominator) < 1e-12F )
					{
						continue;
					}

					const auto u = ((b[2] - c[2]) * (x - c[0]) + (c[0] - b[0]) * (z - c[2])) / denominator;
					const auto v = ((c[2] - a[2]) * (x - c[0]) + (a[0] - c[0]) * (z - c[2])) / denominator;
					const auto w = 1.0F - u - v;

					if ( u < -1e-6F || v < -1e-6F || w < -1e-6F )
					{
						continue;
					}

					height = u * a[1] + v * b[1] + w * c[1];
					normal = Vector3::crossProduct(b - a, c - a).normalized();

					return true;
				}

				return false;
			}

			std::vector< Triangle > m_triangles;
			mutable size_t m_walks{0};
	};
}
