#include "USDParser.hpp"

#include <cmath>

#include "Tracer.hpp"

namespace Ovl::Scenes::Loaders::USD
{
	Asset::Asset (Asset && other) noexcept
	{
		*this = std::move(other);
	}

	Asset &
	Asset::operator= (Asset && other) noexcept
	{
		if ( this == &other )
		{
			return *this;
		}

		renderScene = std::move(other.renderScene);
		resourcePrefix = std::move(other.resourcePrefix);
		metrics = other.metrics;
		materials = std::move(other.materials);
		instancers = std::move(other.instancers);
		prototypePaths = std::move(other.prototypePaths);
		placements = std::move(other.placements);
		sceneData = std::move(other.sceneData);
		punctualLightCount = other.punctualLightCount;

		other.resourcePrefix.clear();
		other.materials.clear();
		other.instancers.clear();
		other.prototypePaths.clear();
		other.placements.clear();
		other.sceneData = SceneData{};
		other.punctualLightCount = 0;

		return *this;
	}

	namespace
	{
		using Matrix3 = std::array< std::array< double, 3 >, 3 >;

		[[nodiscard]]
		double
		determinant (const Matrix3 & m) noexcept
		{
			return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
		}

		/** @brief The inverse transpose of a linear part (its cofactor matrix over the determinant); the identity when singular. */
		[[nodiscard]]
		Matrix3
		inverseTranspose (const Matrix3 & m, double det) noexcept
		{
			if ( det == 0.0 || !std::isfinite(det) )
			{
				return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
			}

			Matrix3 result{};

			for ( size_t row = 0; row < 3; ++row )
			{
				for ( size_t column = 0; column < 3; ++column )
				{
					const auto r1 = (row + 1) % 3;
					const auto r2 = (row + 2) % 3;
					const auto c1 = (column + 1) % 3;
					const auto c2 = (column + 2) % 3;
					result[row][column] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
				}
			}

			return result;
		}

		/** @brief Whether the placement's path is a prototype path or lies below one. */
		[[nodiscard]]
		bool
		isPrototypePath (const std::vector< std::string > & prototypes, const std::string & path) noexcept
		{
			for ( const auto & prototype : prototypes )
			{
				if ( path == prototype || (path.size() > prototype.size() && path.starts_with(prototype) && path[prototype.size()] == '/') )
				{
					return true;
				}
			}

			return false;
		}
	}

	size_t
	forEachMesh (const Asset & asset, const std::function< void (Mesh) > & consumer)
	{
		using ShapeType = Base::VertexFactory::Shape< float, uint32_t >;

		if ( asset.renderScene == nullptr )
		{
			return 0;
		}

		const auto & meshes = asset.renderScene->meshes;
		const double m = asset.metrics.metersPerUnit;
		const bool zUp = asset.metrics.zUp;
		size_t delivered = 0;

		for ( size_t index = 0; index < asset.placements.size(); ++index )
		{
			const auto & placement = asset.placements[index];

			if ( placement.meshIndex >= meshes.size() )
			{
				continue;
			}

			const auto & mesh = meshes[placement.meshIndex];
			const bool triangulated = !mesh.triangulatedFaceVertexIndices.empty() && !mesh.triangulatedFaceVertexCounts.empty();
			const auto & indices = triangulated ? mesh.triangulatedFaceVertexIndices : mesh.faceVertexIndices;
			const auto pointCount = mesh.points.size();

			if ( pointCount == 0 || indices.size() < 3 )
			{
				continue;
			}

			const auto triangleCount = indices.size() / 3;

			/* Indices past the points would reach the GPU as reads past the vertex array. */
			if ( std::any_of(indices.begin(), indices.begin() + static_cast< ptrdiff_t >(triangleCount * 3), [pointCount] (uint32_t vertex) { return vertex >= pointCount; }) )
			{
				TraceWarning{TracerTag} << "Mesh '" << mesh.primName << "' at '" << placement.path << "' has indices past its " << pointCount << " points; this placement is skipped.";

				continue;
			}

			const bool useNormals = mesh.normals.size() == pointCount;
			const auto texcoords = mesh.texcoords.find(0);
			const bool useTexcoords = texcoords != mesh.texcoords.end() && texcoords->second.size() == pointCount;
			const auto & W = placement.worldMatrix;
			const Matrix3 linear{{{W[0][0], W[0][1], W[0][2]}, {W[1][0], W[1][1], W[1][2]}, {W[2][0], W[2][1], W[2][2]}}};
			const auto det = determinant(linear);
			const auto normalMatrix = inverseTranspose(linear, det);
			const bool mirrored = det < 0.0;

			auto shape = std::make_shared< ShapeType >();
			const auto built = shape->build([&] (std::vector< ShapeType::Group > & groups, ShapeType::VertexArray & vertices, ShapeType::TriangleArray & triangles) {
				vertices.resize(pointCount);

				for ( size_t vertex = 0; vertex < pointCount; ++vertex )
				{
					const auto & point = mesh.points[vertex];
					std::array< double, 3 > world{};

					for ( size_t column = 0; column < 3; ++column )
					{
						world[column] = point[0] * W[0][column] + point[1] * W[1][column] + point[2] * W[2][column] + W[3][column];
					}

					/* Adding zero turns the negated zeros of the axis change into plain ones. */
					const auto position = engineAxes(zUp, world[0] * m, world[1] * m, world[2] * m);
					vertices[vertex].position = {static_cast< float >(position[0] + 0.0), static_cast< float >(position[1] + 0.0), static_cast< float >(position[2] + 0.0)};

					/* Numbers each within the float range may still multiply past it (a point times a transform and the unit). */
					if ( !vertices[vertex].position.isFinite() )
					{
						return false;
					}

					if ( useNormals )
					{
						/* Row vectors: n' = n · (L⁻¹)ᵀ, then normalised. */
						const auto & normal = mesh.normals[vertex];
						std::array< double, 3 > turned{};

						for ( size_t column = 0; column < 3; ++column )
						{
							turned[column] = normal[0] * normalMatrix[0][column] + normal[1] * normalMatrix[1][column] + normal[2] * normalMatrix[2][column];
						}

						const auto length = std::sqrt(turned[0] * turned[0] + turned[1] * turned[1] + turned[2] * turned[2]);
						const auto scale = length > 0.0 && std::isfinite(length) ? 1.0 / length : 1.0;
						const auto direction = engineAxes(zUp, turned[0] * scale, turned[1] * scale, turned[2] * scale);
						vertices[vertex].normal = {static_cast< float >(direction[0] + 0.0), static_cast< float >(direction[1] + 0.0), static_cast< float >(direction[2] + 0.0)};
					}

					if ( useTexcoords )
					{
						const auto & uv = texcoords->second[vertex];
						vertices[vertex].textureCoordinates = {uv[0], uv[1], 0.0F};
					}
				}

				/* The cleared shape holds its one group already: it covers every triangle. */
				groups.back() = {0, static_cast< uint32_t >(triangleCount)};
				triangles.resize(triangleCount);

				for ( size_t triangle = 0; triangle < triangleCount; ++triangle )
				{
					const auto * corner = &indices[3 * triangle];
					/* A mirroring placement turns the faces inside out: the winding is reversed to keep them facing out. */
					triangles[triangle].vertexIndices = mirrored ? std::array< uint32_t, 3 >{corner[0], corner[2], corner[1]} : std::array< uint32_t, 3 >{corner[0], corner[1], corner[2]};
				}

				return true;
			}, useTexcoords, false);

			if ( !built )
			{
				TraceWarning{TracerTag} << "Mesh '" << mesh.primName << "' at '" << placement.path << "' bakes to positions past the float range (its points through its transform and the stage's unit); this placement is skipped.";

				continue;
			}

			if ( useNormals )
			{
				shape->setHasNormals(true);
			}
			else if ( shape->computeTriangleNormal() )
			{
				shape->computeVertexNormal();
			}

			const auto & box = shape->boundingBox();
			TraceInfo{TracerTag} << "Mesh '" << mesh.primName << "' baked into [" << box.minimum[0] << ", " << box.minimum[1] << ", " << box.minimum[2] << "] .. [" << box.maximum[0] << ", " << box.maximum[1] << ", " << box.maximum[2] << "].";

			Mesh baked;
			baked.name = asset.resourcePrefix + "/mesh/" + (mesh.primName.empty() ? std::to_string(index) : mesh.primName) + "-" + std::to_string(index);
			baked.primName = mesh.primName;
			baked.path = placement.path;
			baked.shape = std::move(shape);
			baked.materialIndex = mesh.materialId >= 0 ? std::optional< size_t >{static_cast< size_t >(mesh.materialId)} : std::nullopt;
			baked.doubleSided = mesh.doubleSided;
			baked.isPrototype = isPrototypePath(asset.prototypePaths, placement.path);
			consumer(std::move(baked));
			++delivered;
		}

		return delivered;
	}
}
