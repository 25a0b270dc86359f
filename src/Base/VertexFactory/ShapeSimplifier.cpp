/*
 * Produces a coarser copy of a shape by running meshoptimizer on each triangle group separately.
 * The first pass checks the groups and indices and fills one simplified index list per group,
 * still pointing at the source vertices. The second pass copies just the vertices those lists use
 * into a new shape, renumbers the indices and recreates the groups in order. The source is never
 * modified, and unusable input or a group that would vanish gives nullopt for the whole shape, not
 * a partial result.
 */
#include "ShapeSimplifier.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <meshoptimizer.h>

#include "Base/Logging.hpp"

namespace Ovl::Base::VertexFactory
{
	namespace
	{
		constexpr auto TracerTag{"ShapeSimplifier"};

		// Accepts a ratio in (0, 1] and a finite error of at least 0; NaN and infinities are
		// refused.
		bool
		optionsAreValid (const ShapeSimplifierOptions & options) noexcept
		{
			return std::isfinite(options.targetRatio) && options.targetRatio > 0.0F && options.targetRatio <= 1.0F && std::isfinite(options.targetError) && options.targetError >= 0.0F;
		}
	}

	std::optional< Shape< float, uint32_t > >
	simplifyShape (const Shape< float, uint32_t > & shape, const ShapeSimplifierOptions & options)
	{
		const auto & vertices = shape.vertices();
		const auto & triangles = shape.triangles();

		if ( vertices.empty() || triangles.empty() || !optionsAreValid(options) )
		{
			return std::nullopt;
		}

		// Packed x, y, z in source vertex order, so triangle indices go to the library unchanged,
		// with a stride of three floats.
		std::vector< float > positions;
		positions.reserve(3 * vertices.size());

		for ( const auto & vertex : vertices )
		{
			positions.insert(positions.end(), {vertex.position[0], vertex.position[1], vertex.position[2]});
		}

		// A copy, so a shape without groups can be given one that spans all its triangles.
		auto groups = shape.groups();

		if ( groups.empty() )
		{
			groups.push_back({0, static_cast< uint32_t >(triangles.size())});
		}

		const auto vertexCount = vertices.size();
		std::vector< std::vector< uint32_t > > simplified(groups.size());

		for ( size_t groupIndex = 0; groupIndex < groups.size(); ++groupIndex )
		{
			// Widened to 64 bits so that the sum in the range check cannot wrap.
			const uint64_t first = groups[groupIndex].first;
			const uint64_t count = groups[groupIndex].second;

			if ( first + count > triangles.size() )
			{
				Logging::log(Severity::Error, TracerTag, "A group [" + std::to_string(first) + ", +" + std::to_string(count) + ") lies outside the " + std::to_string(triangles.size()) + " triangles: refused.");

				return std::nullopt;
			}

			if ( count == 0 )
			{
				// The empty index list still yields an empty group later, which keeps group
				// positions aligned with the source.
				continue;
			}

			std::vector< uint32_t > indices;
			indices.reserve(3 * count);

			for ( auto triangle = first; triangle < first + count; ++triangle )
			{
				for ( const auto index : triangles[triangle].vertexIndices )
				{
					if ( index >= vertexCount )
					{
						Logging::log(Severity::Error, TracerTag, "A triangle indexes vertex " + std::to_string(index) + " of " + std::to_string(vertexCount) + ": refused.");

						return std::nullopt;
					}

					indices.push_back(index);
				}
			}

			// Rounds down to whole triangles: 10 triangles at ratio 0.25 give 7.5, then 7, then 2
			// triangles, so 6 indices. The minimum is one triangle.
			auto target = 3 * static_cast< size_t >(std::floor(std::floor(3.0 * static_cast< double >(count) * options.targetRatio) / 3.0));

			if ( target < 3 )
			{
				target = 3;
			}

			auto & destination = simplified[groupIndex];
			// The library needs room for the full input here; the list is cut to the kept count at
			// the end.
			destination.resize(indices.size());

			auto kept = meshopt_simplify(destination.data(), indices.data(), indices.size(), positions.data(), vertexCount, 3 * sizeof(float), target, options.targetError, 0, nullptr);

			// The error bound can stop the first attempt early. With a target of 6, more than 12
			// kept indices trigger the sloppy pass, which starts again from the original indices,
			// overwrites the result and drops the error limit.
			if ( options.allowSloppy && kept > 2 * target )
			{
				kept = meshopt_simplifySloppy(destination.data(), indices.data(), indices.size(), positions.data(), vertexCount, 3 * sizeof(float), target, std::numeric_limits< float >::max(), nullptr);
			}

			if ( kept < 3 )
			{
				Logging::log(Severity::Warning, TracerTag, "A group of " + std::to_string(count) + " triangles would vanish (target " + std::to_string(target / 3) + "): no level.");

				return std::nullopt;
			}

			destination.resize(kept);
		}

		Shape< float, uint32_t > result;
		auto & outVertices = result.vertices();
		auto & outTriangles = result.triangles();
		auto & outGroups = result.groups();
		outGroups.clear();

		constexpr auto Unmapped = std::numeric_limits< uint32_t >::max();
		// Shared by all groups, so a vertex used by two of them is copied once.
		std::vector< uint32_t > remap(vertexCount, Unmapped);

		for ( const auto & indices : simplified )
		{
			const auto firstTriangle = static_cast< uint32_t >(outTriangles.size());

			for ( size_t corner = 0; corner + 2 < indices.size(); corner += 3 )
			{
				ShapeTriangle< float, uint32_t > triangle;

				for ( size_t k = 0; k < 3; ++k )
				{
					const auto source = indices[corner + k];

					if ( remap[source] == Unmapped )
					{
						const auto & original = vertices[source];

						// Attributes are carried over one by one; a new one has to be added here
						// to survive simplification.
						ShapeVertex< float > vertex{original.position, original.normal, original.textureCoordinates};
						vertex.secondaryTextureCoordinates = original.secondaryTextureCoordinates;
						/* A level of detail of a skinned mesh must still follow its joints. */
						vertex.influences = original.influences;
						vertex.weights = original.weights;

						// The size read before the push is the index of the new vertex.
						remap[source] = static_cast< uint32_t >(outVertices.size());
						outVertices.push_back(vertex);
					}

					triangle.vertexIndices[k] = remap[source];
				}

				outTriangles.push_back(triangle);
			}

			outGroups.push_back({firstTriangle, static_cast< uint32_t >(outTriangles.size()) - firstTriangle});
		}

		result.setHasTextureCoordinates(true);
		result.setHasNormals(true);
		result.computeTriangleNormal(false);
		result.updateProperties();

		return result;
	}
}
