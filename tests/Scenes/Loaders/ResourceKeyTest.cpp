/*
 * Checks the two kinds of key the scene loaders use: the resource name joined from prefix, kind,
 * element name and index, and the geometry key made of a content hash, counts and flags. The
 * geometry cases build a small quad, alter one attribute at a time and compare the hash with that
 * of the unaltered shape.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Scenes/Loaders/ResourceKey.hpp"

using namespace Ovl;
using namespace Ovl::Scenes::Loaders;

using ShapeType = Base::VertexFactory::Shape< float, uint32_t >;

TEST(ResourceKeyTest, KeysJoinPrefixKindNameAndIndex)
{
	struct Case
	{
		std::string prefix;
		std::string_view kind;
		std::string_view name;
		size_t index;
		std::string expected;
	};

	// An empty name also drops the dash before the index. The last index is the largest 64-bit
	// value, so its 20 digits must come out whole.
	const std::vector< Case > cases{
		{"FBX:robot/", "Material/", "Paint", 3, "FBX:robot/Material/Paint-3"},
		{"FBX:robot/", "Material/", "", 3, "FBX:robot/Material/3"},
		/* Names are copied as they are: the index keeps two such elements apart. */
		{"glTF:/m/a/", "Mesh/", "left-arm/2", 0, "glTF:/m/a/Mesh/left-arm/2-0"},
		{"glTF:/m/a/", "Mesh/", "left-arm/2", 1, "glTF:/m/a/Mesh/left-arm/2-1"},
		{"glTF:/m/a/", "Geometry/", "", 18446744073709551615ULL, "glTF:/m/a/Geometry/18446744073709551615"},
	};

	for ( const auto & testCase : cases )
	{
		EXPECT_EQ(buildResourceKey(testCase.prefix, testCase.kind, testCase.name, testCase.index), testCase.expected);
	}
}

namespace
{
	/** @brief Two triangles over four vertices, two groups, vertex colours. */
	ShapeType
	quad ()
	{
		ShapeType shape;
		shape.build([] (auto & groups, auto & vertices, auto & triangles) {
			for ( int index = 0; index < 4; ++index )
			{
				auto & vertex = vertices.emplace_back();
				// The positions run (0, 0), (1, 0), (0, 1), (1, 1), so the two triangles share the
				// edge between vertices 1 and 2.
				vertex.position = {static_cast< float >(index % 2), static_cast< float >(index / 2), 0.0F};
				vertex.textureCoordinates = {0.5F * static_cast< float >(index), 0.25F, 0.0F};
			}

			ShapeType::Triangle first;
			first.vertexIndices = {0, 1, 2};
			ShapeType::Triangle second;
			second.vertexIndices = {2, 1, 3};
			triangles = {first, second};
			// A group is a first triangle and a count. The shape already holds one group, so the
			// first is overwritten and only the second is added.
			groups.front() = {0, 1};
			groups.emplace_back(1, 1);

			return true;
		}, true, true);
		shape.vertexColors().assign(4, ShapeType::Color{1, 0.5F, 0.25F, 1});

		return shape;
	}
}

TEST(ResourceKeyTest, TheEmptyShapeHashesItsOneGroup)
{
	/* A cleared shape holds the group (0, 0), which the hash feeds. */
	const ShapeType empty;
	const auto key = GeometryDeduplicator::key(empty, 6);

	// A fixed value pins the hash itself: changing what is fed to it, or in which order, fails
	// here even if keys still agree with each other.
	EXPECT_EQ(key.hash, 0x25fc6dd36ce04b20ULL);
	EXPECT_EQ(key.vertexCount, 0U);
	EXPECT_EQ(key.triangleCount, 0U);
	EXPECT_EQ(key.flags, 6U);
}

TEST(ResourceKeyTest, ContentChangesTheHashButTangentsAndSkinningDoNot)
{
	const auto reference = GeometryDeduplicator::key(quad(), 6);
	// Each call builds a new shape, so equal keys show that content counts and not the object's
	// identity.
	EXPECT_EQ(GeometryDeduplicator::key(quad(), 6), reference);
	EXPECT_EQ(reference.vertexCount, 4U);
	EXPECT_EQ(reference.triangleCount, 2U);
	EXPECT_NE(GeometryDeduplicator::key(quad(), 2), reference);
	// Lower flags sort first when the geometry is the same, so the flags take part in the ordering
	// as well as in equality.
	EXPECT_LT(GeometryDeduplicator::key(quad(), 2), reference);

	struct Case
	{
		const char * label;
		std::function< void (ShapeType &) > change;
		// Whether the change must alter the hash; false means that it must leave it as it was.
		bool hashed;
	};

	const std::vector< Case > cases{
		{"a normal", [] (ShapeType & s) { s.vertices()[1].normal = {0, 1, 0}; }, true},
		{"the last vertex's secondary v", [] (ShapeType & s) { s.vertices()[3].secondaryTextureCoordinates[1] = 0.5F; }, true},
		{"a texture w", [] (ShapeType & s) { s.vertices()[2].textureCoordinates[2] = 1.0F; }, true},
		{"a colour", [] (ShapeType & s) { s.vertexColors()[2][3] = 0.0F; }, true},
		{"a triangle's third index", [] (ShapeType & s) { s.triangles()[1].vertexIndices[2] = 0; }, true},
		{"a group boundary", [] (ShapeType & s) { s.groups()[0].second = 2; s.groups()[1] = {2, 0}; }, true},
		{"a tangent", [] (ShapeType & s) { s.vertices()[0].tangent = {0, 0, 1}; }, false},
		{"influences and weights", [] (ShapeType & s) { s.vertices()[0].influences = {1, 2, -1, -1}; s.vertices()[0].weights = {0.5F, 0.5F, 0, 0}; }, false},
		{"handedness", [] (ShapeType & s) { s.vertices()[2].handedness = -1.0F; }, false},
	};

	for ( const auto & testCase : cases )
	{
		// A fresh quad for each case keeps the changes from adding up.
		auto shape = quad();
		testCase.change(shape);
		const auto key = GeometryDeduplicator::key(shape, 6);

		// Only the hashes are compared. No change alters the number of vertices or triangles, so
		// the counts could not reveal it. Moving the group boundary from (0, 1), (1, 1) to (0, 2),
		// (2, 0) even keeps the number of groups.
		EXPECT_EQ(key.hash != reference.hash, testCase.hashed) << testCase.label;
	}
}
