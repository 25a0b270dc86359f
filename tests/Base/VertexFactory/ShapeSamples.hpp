/*
 * Supplies a unit cube as test data in two forms: a plain list of triangles with their attributes,
 * and a shape made by feeding that same list through a shape builder. Because both come from one
 * source, a test can compare what a shape holds with the corners that went into it.
 */
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Base/VertexFactory/ShapeBuilder.hpp"

namespace Ovl::Tests::VertexFactory
{
	using SampleShape = Ovl::Base::VertexFactory::Shape< float, uint32_t >;
	using SampleVector3 = SampleShape::Vector3;

	/** @brief One corner of a sample triangle. */
	struct SampleCorner
	{
		SampleVector3 position;
		SampleVector3 normal;
		SampleVector3 textureCoordinates;
	};

	/** @brief The 12 triangles of the unit cube centred on the origin, counter-clockwise seen from outside, with face normals and 0/1 face texture coordinates. */
	inline std::vector< std::array< SampleCorner, 3 > >
	unitCubeTriangles ()
	{
		// Bits 0, 1 and 2 choose the sign of x, y and z: 5 is binary 101 and gives (0.5, -0.5,
		// 0.5).
		const auto corner = [] (int bits) {
			return SampleVector3{(bits & 1) != 0 ? 0.5F : -0.5F, (bits & 2) != 0 ? 0.5F : -0.5F, (bits & 4) != 0 ? 0.5F : -0.5F};
		};
		// Neighbouring entries differ in one bit, so each row walks round the rim of its face. The
		// direction may be either way; it is settled below.
		const std::array< std::array< int, 4 >, 6 > faces{{{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}}};
		const std::array< SampleVector3, 4 > uvs{SampleVector3{0, 0, 0}, SampleVector3{1, 0, 0}, SampleVector3{1, 1, 0}, SampleVector3{0, 1, 0}};

		std::vector< std::array< SampleCorner, 3 > > triangles;

		for ( const auto & face : faces )
		{
			std::array< SampleCorner, 4 > quad;
			SampleVector3 centre{0, 0, 0};

			for ( size_t index = 0; index < 4; ++index )
			{
				quad[index].position = corner(face[index]);
				quad[index].textureCoordinates = uvs[index];
				centre += quad[index].position * 0.25F;
			}

			const auto normal = SampleVector3::crossProduct(quad[1].position - quad[0].position, quad[2].position - quad[0].position);

			// Face {0, 2, 6, 4} gives the normal (1, 0, 0) but has its centre at (-0.5, 0, 0): the
			// product is negative, so the walk is reversed to 0, 4, 6, 2. Whole corners are
			// swapped, so texture coordinates stay with their positions.
			if ( SampleVector3::dotProduct(normal, centre) < 0 )
			{
				std::swap(quad[1], quad[3]);
			}

			for ( auto & point : quad )
			{
				// The centre lies 0.5 from the origin, so doubling it gives a unit normal pointing
				// outwards.
				point.normal = centre * 2.0F;
			}

			triangles.push_back({quad[0], quad[1], quad[2]});
			triangles.push_back({quad[0], quad[2], quad[3]});
		}

		return triangles;
	}

	/** @brief The unit cube built through a builder with normals and texture coordinates: 24 vertices, 12 triangles. */
	inline SampleShape
	unitCube ()
	{
		SampleShape shape;
		Ovl::Base::VertexFactory::ShapeBuilderOptions< float > options;
		options.enableNormal = true;
		options.enableTextureCoordinates = true;
		Ovl::Base::VertexFactory::ShapeBuilder< float, uint32_t > builder{shape, options};

		builder.beginConstruction(Ovl::Base::VertexFactory::ConstructionMode::Triangles);

		// The 36 corners come down to 24 vertices: a face's two triangles share two corners, while
		// corners of different faces differ in their normals.
		for ( const auto & triangle : unitCubeTriangles() )
		{
			for ( const auto & point : triangle )
			{
				builder.setPosition(point.position);
				builder.setNormal(point.normal);
				builder.setTextureCoordinates(point.textureCoordinates);
				builder.newVertex();
			}
		}

		builder.endConstruction();

		return shape;
	}
}
