#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Base/NonCryptographicHash.hpp"
#include "Base/VertexFactory/ShapeBuilder.hpp"
#include "TileWorld/Builder.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "TileWorld/Layout.hpp"
#include "TileWorld/Relief.hpp"

namespace Ovl::Tests
{
	/** @brief A tile of the tests that builds through a function of its context and sink. */
	class BuildingTile final : public TileWorld::TileInterface
	{
		public:

			using BuildFunction = std::function< bool (const TileWorld::TileContext &, TileWorld::SurfaceSink &) >;

			BuildingTile (std::string name, BuildFunction build, std::vector< TileWorld::Zone > zones = {}) noexcept
				: m_name{std::move(name)}, m_build{std::move(build)}, m_zones{std::move(zones)}
			{
			}

			[[nodiscard]] std::string_view name () const noexcept override { return m_name; }

			[[nodiscard]] uint8_t connections (TileWorld::Side /*side*/) const noexcept override { return 0; }

			[[nodiscard]] TileWorld::SlopeRule slopeRule () const noexcept override { return {}; }

			[[nodiscard]] std::span< const TileWorld::Zone > zones () const noexcept override { return m_zones; }

			[[nodiscard]]
			bool
			build (const TileWorld::TileContext & context, TileWorld::SurfaceSink & sink) const noexcept override
			{
				return m_build(context, sink);
			}

		private:

			std::string m_name;
			BuildFunction m_build;
			std::vector< TileWorld::Zone > m_zones;
	};

	/** @brief A shared building tile. */
	[[nodiscard]]
	inline
	std::shared_ptr< const TileWorld::TileInterface >
	makeBuildingTile (std::string name, BuildingTile::BuildFunction build, std::vector< TileWorld::Zone > zones = {})
	{
		return std::make_shared< const BuildingTile >(std::move(name), std::move(build), std::move(zones));
	}

	/** @brief Appends triangles given as corner triplets (own positions) to a shape, each with its facet normal, (u, v) = own (x, z). */
	inline
	void
	appendTriangles (TileWorld::Shape & shape, std::initializer_list< std::array< TileWorld::RegionMesh::Vector3, 3 > > triangles)
	{
		using Vector3 = TileWorld::RegionMesh::Vector3;
		Base::VertexFactory::ShapeBuilder< float, uint32_t > builder{shape};
		builder.beginConstruction(Base::VertexFactory::ConstructionMode::Triangles);

		for ( const auto & corners : triangles )
		{
			auto normal = Vector3::crossProduct(corners[1] - corners[0], corners[2] - corners[0]);
			static_cast< void >(normal.tryNormalize());

			for ( const auto & corner : corners )
			{
				builder.setPosition(corner);
				builder.setNormal(normal);
				builder.setTextureCoordinates(corner.x(), corner.z(), 0.0F);
				static_cast< void >(builder.newVertex());
			}
		}

		builder.endConstruction();
	}

	/**
	 * @brief The build of a flat-shaded tile: two triangles over its own corners at their relief heights, (NW, SW, SE)
	 * and (NW, SE, NE), facing up, into the slot; false when the slot is not declared.
	 */
	[[nodiscard]]
	inline
	BuildingTile::BuildFunction
	twoTriangleBuild (uint32_t slot = 0)
	{
		return [slot] (const TileWorld::TileContext & context, TileWorld::SurfaceSink & sink) {
			auto * shape = sink.surface(slot);

			if ( shape == nullptr )
			{
				return false;
			}

			const float half = context.tileSize * 0.5F;
			const TileWorld::RegionMesh::Vector3 northWest{-half, context.heights[0], -half};
			const TileWorld::RegionMesh::Vector3 northEast{half, context.heights[1], -half};
			const TileWorld::RegionMesh::Vector3 southEast{half, context.heights[2], half};
			const TileWorld::RegionMesh::Vector3 southWest{-half, context.heights[3], half};
			appendTriangles(*shape, {{northWest, southWest, southEast}, {northWest, southEast, northEast}});

			return true;
		};
	}

	/** @brief The FNV-1a hash of every vertex (position, normal, tangent, texture coordinates), triangle, origin, region and slot of the meshes. */
	[[nodiscard]]
	inline
	uint64_t
	regionMeshHash (const std::vector< TileWorld::RegionMesh > & meshes)
	{
		std::vector< uint32_t > words;
		const auto addFloat = [&words] (float value) {
			uint32_t bits = 0;
			std::memcpy(&bits, &value, sizeof(bits));
			words.push_back(bits);
		};
		const auto addVector = [&addFloat] (const TileWorld::RegionMesh::Vector3 & vector) {
			addFloat(vector.x());
			addFloat(vector.y());
			addFloat(vector.z());
		};

		for ( const auto & mesh : meshes )
		{
			addVector(mesh.origin);
			words.push_back(mesh.region);
			words.push_back(mesh.slot);

			for ( const auto & vertex : mesh.shape.vertices() )
			{
				addVector(vertex.position);
				addVector(vertex.normal);
				addVector(vertex.tangent);
				addVector(vertex.textureCoordinates);
			}

			for ( const auto & triangle : mesh.shape.triangles() )
			{
				words.insert(words.end(), triangle.vertexIndices.begin(), triangle.vertexIndices.end());
			}
		}

		return Base::fnv1a64(words.data(), words.size() * sizeof(uint32_t));
	}

	/** @brief A material of the tests: it makes no GPU object. */
	inline
	std::shared_ptr< Graphics::Material::Interface >
	testMaterial ()
	{
		return std::make_shared< Tests::FakeMaterial >(false, Graphics::BlendingMode::None);
	}

	/** @brief A slot of the test material with contact values of 0.5. */
	inline
	TileWorld::SurfaceSlot
	slotNamed (std::string name, bool collides = false)
	{
		return {std::move(name), testMaterial(), 0.5F, 0.5F, collides};
	}

	/** @brief A builder with the named slots declared in order. */
	inline
	TileWorld::Builder
	builderWith (std::initializer_list< const char * > names)
	{
		TileWorld::Builder builder;

		for ( const auto * name : names )
		{
			static_cast< void >(builder.declareSurface(slotNamed(name)));
		}

		return builder;
	}

	/** @brief A layout of one tile everywhere with the cell rotations of a function. */
	inline
	TileWorld::Layout
	layoutOf (uint32_t width, uint32_t depth, float tileSize, const std::shared_ptr< const TileWorld::TileInterface > & tile, const std::function< TileWorld::Rotation (uint32_t, uint32_t) > & rotation = {})
	{
		TileWorld::Layout layout;

		if ( layout.resize(width, depth, tileSize) )
		{
			for ( uint32_t y = 0; y < depth; ++y )
			{
				for ( uint32_t x = 0; x < width; ++x )
				{
					static_cast< void >(layout.place(x, y, tile, rotation ? rotation(x, y) : TileWorld::Rotation{0}));
				}
			}
		}

		return layout;
	}

	/** @brief A noise relief sized for the layout (not relaxed: the builder does not need the rules to hold). */
	inline
	TileWorld::Relief
	noiseRelief (const TileWorld::Layout & layout, float amplitude, uint32_t seed)
	{
		TileWorld::Relief relief;
		static_cast< void >(relief.generate(layout, {amplitude, 40.0F, seed}));

		return relief;
	}

	/** @brief The world position of a vertex of a mesh. */
	inline
	TileWorld::RegionMesh::Vector3
	worldOf (const TileWorld::RegionMesh & mesh, const TileWorld::Shape::Vertex & vertex)
	{
		return vertex.position + mesh.origin;
	}

	/** @brief The relief blended bilinearly at a world point, from the lattice corners around it, computed in double. */
	inline
	double
	terrainAt (const TileWorld::Layout & layout, const TileWorld::Relief & relief, double worldX, double worldZ)
	{
		const double u = worldX / layout.tileSize() + layout.width() * 0.5;
		const double v = worldZ / layout.tileSize() + layout.depth() * 0.5;
		const auto i = static_cast< uint32_t >(std::clamp(std::floor(u), 0.0, layout.width() - 1.0));
		const auto j = static_cast< uint32_t >(std::clamp(std::floor(v), 0.0, layout.depth() - 1.0));
		const double s = u - i;
		const double t = v - j;

		return (1 - s) * (1 - t) * relief.height(i, j) + s * (1 - t) * relief.height(i + 1, j) + s * t * relief.height(i + 1, j + 1) + (1 - s) * t * relief.height(i, j + 1);
	}

	/** @brief The height of the lattice corner at a world point that lies on one (to 1e-3 m). */
	inline
	std::optional< float >
	cornerHeightAt (const TileWorld::Layout & layout, const TileWorld::Relief & relief, const TileWorld::RegionMesh::Vector3 & world)
	{
		const double u = world.x() / layout.tileSize() + layout.width() * 0.5;
		const double v = world.z() / layout.tileSize() + layout.depth() * 0.5;

		if ( std::abs(u - std::round(u)) * layout.tileSize() > 1e-3 || std::abs(v - std::round(v)) * layout.tileSize() > 1e-3 )
		{
			return std::nullopt;
		}

		return relief.height(static_cast< uint32_t >(std::lround(u)), static_cast< uint32_t >(std::lround(v)));
	}
}
