/* The decimator's normal-map bake: the detail and texture-space grids, the rows of texels traced into the detail
 * surface, and the dilation of the baked texels into the empty ones. */

#include "ShapeDecimator.hpp"

namespace Ovl::Base::VertexFactory
{
	namespace
	{
		/*
		 * One bake of a low-detail shape's normal map from a detail shape into size × size RGBA texels: the detail
		 * triangles by the cells of a 128³ grid over the detail shape's bounding box, the low-detail triangles by the
		 * cells of a 64 × 64 grid over [0, 1]² of texture space, then the rows of texels, each independent of the others.
		 */
		template< typename vertex_data_t, typename index_data_t >
		class NormalMapBake final
		{
			public:

				using Decimator = ShapeDecimator< vertex_data_t, index_data_t >;
				using ShapeType = typename Decimator::ShapeType;
				using Vector3 = typename Decimator::Vector3;

				NormalMapBake (const ShapeType & low, const ShapeType & detail, uint8_t * pixels, uint32_t size, const std::stop_token & stopToken) noexcept
					: m_low{low}, m_detail{detail}, m_stopToken{stopToken}, m_pixels{pixels}, m_size{size}
				{
				}

				/* Fills the detail grid, then the texture-space grid; false on a stop. */
				bool
				fillGrids ()
				{
					return this->fillDetailGrid() && this->fillUVGrid();
				}

				/* Bakes one row of texels; a stop request skips the row. Rows may run on several threads at once. */
				void
				bakeRow (uint32_t row) const
				{
					if ( m_stopToken.stop_requested() )
					{
						return;
					}

					const auto & lowVertices = m_low.vertices();
					const auto & lowTriangles = m_low.triangles();
					const auto texelSize = 1.0F / static_cast< float >(m_size);
					const auto v = (static_cast< float >(row) + 0.5F) * texelSize;

					for ( uint32_t column = 0; column < m_size; ++column )
					{
						const auto u = (static_cast< float >(column) + 0.5F) * texelSize;
						const auto [cellBegin, cellEnd] = m_uvGrid.cell(m_uvGrid.cellIndex(m_uvGrid.cellOf(0, u), m_uvGrid.cellOf(1, v), 0));

						/* The first triangle of the cell whose texture-space triangle holds the texel centre. */
						const ShapeTriangle< vertex_data_t, index_data_t > * found = nullptr;
						vertex_data_t b0{0};
						vertex_data_t b1{0};
						vertex_data_t b2{0};

						for ( const auto * item = cellBegin; item != cellEnd && found == nullptr; ++item )
						{
							const auto & triangle = lowTriangles[*item];
							const auto & a0 = lowVertices[triangle.vertexIndices[0]].textureCoordinates;
							const auto & a1 = lowVertices[triangle.vertexIndices[1]].textureCoordinates;
							const auto & a2 = lowVertices[triangle.vertexIndices[2]].textureCoordinates;
							const auto e0u = a1[0] - a0[0];
							const auto e0v = a1[1] - a0[1];
							const auto e1u = a2[0] - a0[0];
							const auto e1v = a2[1] - a0[1];
							const auto pu = u - a0[0];
							const auto pv = v - a0[1];
							const auto d00 = e0u * e0u + e0v * e0v;
							const auto d01 = e0u * e1u + e0v * e1v;
							const auto d11 = e1u * e1u + e1v * e1v;
							const auto d20 = pu * e0u + pv * e0v;
							const auto d21 = pu * e1u + pv * e1v;
							const auto denominator = d00 * d11 - d01 * d01;

							if ( std::abs(denominator) < vertex_data_t(1e-10) )
							{
								continue;
							}

							const auto c1 = (d11 * d20 - d01 * d21) / denominator;
							const auto c2 = (d00 * d21 - d01 * d20) / denominator;
							const auto c0 = vertex_data_t(1) - c1 - c2;

							if ( c2 < 0 || c1 < 0 || c0 < 0 )
							{
								continue;
							}

							found = &triangle;
							b0 = c0;
							b1 = c1;
							b2 = c2;
						}

						if ( found == nullptr )
						{
							continue;
						}

						const auto & v0 = lowVertices[found->vertexIndices[0]];
						const auto & v1 = lowVertices[found->vertexIndices[1]];
						const auto & v2 = lowVertices[found->vertexIndices[2]];
						const auto normal = (v0.normal * b0 + v1.normal * b1 + v2.normal * b2).normalized();
						const auto tangent = (v0.tangent * b0 + v1.tangent * b1 + v2.tangent * b2).normalized();
						const auto point = v0.position * b0 + v1.position * b1 + v2.position * b2;
						const auto bitangent = Vector3::crossProduct(normal, tangent).normalized();

						Vector3 encoded{0, 0, 1};
						Vector3 detailNormal;

						if ( this->traceDetail(point, normal, detailNormal) )
						{
							encoded = Vector3{Vector3::dotProduct(detailNormal, tangent), Vector3::dotProduct(detailNormal, bitangent), Vector3::dotProduct(detailNormal, normal)}.normalized();
						}

						auto * texel = m_pixels + 4 * (static_cast< size_t >(row) * m_size + column);

						for ( size_t channel = 0; channel < 3; ++channel )
						{
							texel[channel] = PixelFactory::Internal::toElement< uint8_t >(std::clamp(static_cast< float >(encoded[channel]) * 0.5F + 0.5F, 0.0F, 1.0F));
						}

						texel[3] = 255;
					}
				}

			private:

				/* A list of items per cell, stored as one array with cell offsets. */
				struct CellGrid
				{
					std::vector< uint32_t > offsets;
					std::vector< uint32_t > items;
					std::array< uint32_t, 3 > resolution{0, 0, 0};
					Vector3 minimum;
					Vector3 cellSize;

					[[nodiscard]]
					size_t
					cellIndex (uint32_t x, uint32_t y, uint32_t z) const noexcept
					{
						return (static_cast< size_t >(z) * resolution[1] + y) * resolution[0] + x;
					}

					/* floor((c - minimum) / cell size) clamped to the grid; a negative or NaN quotient gives 0, +inf the last cell. */
					[[nodiscard]]
					uint32_t
					cellOf (size_t axis, vertex_data_t coordinate) const noexcept
					{
						const auto quotient = (coordinate - minimum[axis]) / cellSize[axis];

						if ( !(quotient >= 0) )
						{
							return 0;
						}

						if ( quotient >= static_cast< vertex_data_t >(resolution[axis]) )
						{
							return resolution[axis] - 1;
						}

						return static_cast< uint32_t >(quotient);
					}

					/* The items of one cell, in insertion order. */
					[[nodiscard]]
					std::pair< const uint32_t *, const uint32_t * >
					cell (size_t index) const noexcept
					{
						return {items.data() + offsets[index], items.data() + offsets[index + 1]};
					}
				};

				/* Detail triangles by the cells of a 128³ grid over the detail shape's bounding box; false on a stop. */
				bool
				fillDetailGrid ()
				{
					const auto & box = m_detail.boundingBox();

					m_detailGrid.resolution = {Decimator::DetailGridResolution, Decimator::DetailGridResolution, Decimator::DetailGridResolution};
					m_detailGrid.minimum = box.minimum;
					m_detailGrid.cellSize = (box.maximum - box.minimum) / static_cast< vertex_data_t >(Decimator::DetailGridResolution);

					return fillGrid(m_detailGrid, m_detail, &ShapeVertex< vertex_data_t >::position, m_stopToken);
				}

				/* Low-detail triangles by the cells of a 64 × 64 grid over [0, 1]² of texture space; false on a stop. */
				bool
				fillUVGrid ()
				{
					m_uvGrid.resolution = {Decimator::UVGridResolution, Decimator::UVGridResolution, 1};
					m_uvGrid.minimum = {0, 0, 0};
					m_uvGrid.cellSize = Vector3::fill(vertex_data_t(1) / static_cast< vertex_data_t >(Decimator::UVGridResolution));

					/* One cell deep: the w coordinate always falls into it. */
					return fillGrid(m_uvGrid, m_low, &ShapeVertex< vertex_data_t >::textureCoordinates, m_stopToken);
				}

				/*
				 * Lists every triangle of a shape in each cell of the box that its corners' attribute spans, in
				 * triangle order: a counting pass, then a filling pass. Triangles naming missing vertices are left out.
				 */
				static bool
				fillGrid (CellGrid & grid, const ShapeType & shape, Vector3 ShapeVertex< vertex_data_t >::*attribute, const std::stop_token & stopToken)
				{
					const auto & vertices = shape.vertices();
					const auto & triangles = shape.triangles();
					const auto itemCount = triangles.size();
					const auto bounds = [&] (size_t index, std::array< uint32_t, 3 > & low, std::array< uint32_t, 3 > & high) {
						const auto & corners = triangles[index].vertexIndices;

						if ( corners[0] >= vertices.size() || corners[1] >= vertices.size() || corners[2] >= vertices.size() )
						{
							return false;
						}

						for ( size_t axis = 0; axis < 3; ++axis )
						{
							const auto a = (vertices[corners[0]].*attribute)[axis];
							const auto b = (vertices[corners[1]].*attribute)[axis];
							const auto c = (vertices[corners[2]].*attribute)[axis];

							low[axis] = grid.cellOf(axis, std::min({a, b, c}));
							high[axis] = grid.cellOf(axis, std::max({a, b, c}));
						}

						return true;
					};

					const auto cellCount = static_cast< size_t >(grid.resolution[0]) * grid.resolution[1] * grid.resolution[2];

					grid.offsets.assign(cellCount + 1, 0);

					const auto visit = [&] (auto && function) {
						std::array< uint32_t, 3 > low{};
						std::array< uint32_t, 3 > high{};

						for ( size_t item = 0; item < itemCount; ++item )
						{
							if ( item % Decimator::PollInterval == 0 && stopToken.stop_requested() )
							{
								return false;
							}

							if ( !bounds(item, low, high) )
							{
								continue;
							}

							for ( auto z = low[2]; z <= high[2]; ++z )
							{
								for ( auto y = low[1]; y <= high[1]; ++y )
								{
									for ( auto x = low[0]; x <= high[0]; ++x )
									{
										function(grid.cellIndex(x, y, z), item);
									}
								}
							}
						}

						return true;
					};

					if ( !visit([&grid] (size_t cell, size_t) { ++grid.offsets[cell + 1]; }) )
					{
						return false;
					}

					for ( size_t cell = 0; cell < cellCount; ++cell )
					{
						grid.offsets[cell + 1] += grid.offsets[cell];
					}

					grid.items.resize(grid.offsets[cellCount]);

					std::vector< uint32_t > cursor(grid.offsets.begin(), grid.offsets.end() - 1);

					return visit([&grid, &cursor] (size_t cell, size_t item) { grid.items[cursor[cell]++] = static_cast< uint32_t >(item); });
				}

				/* Casts the line through a point along a direction into the 3 × 3 × 3 detail cells around the point; the nearest hit on either side gives the interpolated detail normal. */
				bool
				traceDetail (const Vector3 & point, const Vector3 & direction, Vector3 & detailNormal) const
				{
					const auto & vertices = m_detail.vertices();
					const auto & triangles = m_detail.triangles();
					const auto last = Decimator::DetailGridResolution - 1;
					std::array< uint32_t, 3 > centre{};

					for ( size_t axis = 0; axis < 3; ++axis )
					{
						centre[axis] = m_detailGrid.cellOf(axis, point[axis]);
					}

					auto bestDistance = std::numeric_limits< vertex_data_t >::max();
					bool hit = false;

					for ( auto z = centre[2] == 0 ? 0 : centre[2] - 1; z <= std::min(centre[2] + 1, last); ++z )
					{
						for ( auto y = centre[1] == 0 ? 0 : centre[1] - 1; y <= std::min(centre[1] + 1, last); ++y )
						{
							for ( auto x = centre[0] == 0 ? 0 : centre[0] - 1; x <= std::min(centre[0] + 1, last); ++x )
							{
								const auto [cellBegin, cellEnd] = m_detailGrid.cell(m_detailGrid.cellIndex(x, y, z));

								for ( const auto * item = cellBegin; item != cellEnd; ++item )
								{
									const auto & corners = triangles[*item].vertexIndices;
									const auto & q0 = vertices[corners[0]].position;
									const auto e1 = vertices[corners[1]].position - q0;
									const auto e2 = vertices[corners[2]].position - q0;
									const auto h = Vector3::crossProduct(direction, e2);
									const auto det = Vector3::dotProduct(e1, h);

									if ( std::abs(det) < vertex_data_t(1e-7) )
									{
										continue;
									}

									const auto s = point - q0;
									const auto alpha = Vector3::dotProduct(s, h) / det;

									if ( alpha < 0 || alpha > 1 )
									{
										continue;
									}

									const auto k = Vector3::crossProduct(s, e1);
									const auto beta = Vector3::dotProduct(direction, k) / det;

									if ( beta < 0 || alpha + beta > 1 )
									{
										continue;
									}

									const auto distance = std::abs(Vector3::dotProduct(e2, k) / det);

									if ( distance < bestDistance )
									{
										bestDistance = distance;
										hit = true;
										detailNormal = (vertices[corners[0]].normal * (1 - alpha - beta) + vertices[corners[1]].normal * alpha + vertices[corners[2]].normal * beta).normalized();
									}
								}
							}
						}
					}

					return hit;
				}

				const ShapeType & m_low;
				const ShapeType & m_detail;
				const std::stop_token & m_stopToken;
				CellGrid m_detailGrid;
				CellGrid m_uvGrid;
				uint8_t * m_pixels;
				uint32_t m_size;
		};
	}

	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	typename ShapeDecimator< vertex_data_t, index_data_t >::NormalMap
	ShapeDecimator< vertex_data_t, index_data_t >::bakeNormalMap (const ShapeType & low, uint32_t size) const
	{
		NormalMap map{size, size, PixelFactory::ChannelMode::RGBA, PixelFactory::Color< float >{0.5F, 0.5F, 1.0F, 1.0F}};

		if ( !map.isValid() )
		{
			return {};
		}

		NormalMapBake< vertex_data_t, index_data_t > bake{low, m_detail, map.data().data(), size, m_stopToken};

		if ( !bake.fillGrids() )
		{
			return {};
		}

		if ( m_threadPool != nullptr )
		{
			m_threadPool->parallelFor(uint32_t{0}, size, [&bake] (uint32_t row) {
				bake.bakeRow(row);
			}, uint32_t{1});
		}
		else
		{
			for ( uint32_t row = 0; row < size; ++row )
			{
				bake.bakeRow(row);
			}
		}

		dilateNormalMap(map, DilationIterations);

		if ( m_stopToken.stop_requested() )
		{
			return {};
		}

		return map;
	}

	template< typename vertex_data_t, typename index_data_t >
	requires std::is_floating_point_v< vertex_data_t > && std::is_unsigned_v< index_data_t >
	void
	ShapeDecimator< vertex_data_t, index_data_t >::dilateNormalMap (NormalMap & map, uint32_t iterations)
	{
		const auto channels = map.channelCount();

		if ( !map.isValid() || channels < 3 || iterations == 0 )
		{
			return;
		}

		const auto width = static_cast< int64_t >(map.width());
		const auto height = static_cast< int64_t >(map.height());
		auto & pixels = map.data();

		std::vector< uint8_t > filled(static_cast< size_t >(width * height));

		for ( size_t pixel = 0; pixel < filled.size(); ++pixel )
		{
			const auto * texel = pixels.data() + pixel * channels;

			filled[pixel] = !(texel[0] == 128 && texel[1] == 128 && texel[2] == 255);
		}

		constexpr std::array< std::array< int64_t, 2 >, 8 > neighbours{{{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}}};

		for ( uint32_t iteration = 0; iteration < iterations; ++iteration )
		{
			auto nextPixels = pixels;
			auto nextFilled = filled;

			for ( int64_t row = 0; row < height; ++row )
			{
				for ( int64_t column = 0; column < width; ++column )
				{
					const auto pixel = static_cast< size_t >(row * width + column);

					if ( filled[pixel] )
					{
						continue;
					}

					for ( const auto & [rowOffset, columnOffset] : neighbours )
					{
						const auto neighbourRow = row + rowOffset;
						const auto neighbourColumn = column + columnOffset;

						if ( neighbourRow < 0 || neighbourRow >= height || neighbourColumn < 0 || neighbourColumn >= width )
						{
							continue;
						}

						const auto neighbour = static_cast< size_t >(neighbourRow * width + neighbourColumn);

						if ( filled[neighbour] )
						{
							std::copy_n(pixels.data() + neighbour * channels, channels, nextPixels.data() + pixel * channels);
							nextFilled[pixel] = 1;

							break;
						}
					}
				}
			}

			pixels = std::move(nextPixels);
			filled = std::move(nextFilled);
		}
	}

	/* This part's members, for the one set of types the decimator is built for. */
	template ShapeDecimator< float, uint32_t >::NormalMap ShapeDecimator< float, uint32_t >::bakeNormalMap (const ShapeType &, uint32_t) const;
	template void ShapeDecimator< float, uint32_t >::dilateNormalMap (NormalMap &, uint32_t);
}
