/*
 * Merges sample shapes into a target and checks what comes out: vertices, triangles, groups,
 * colours and bounds. The fixture gives each test a fresh cube, an empty target and an assembler
 * bound to that target, so a test calls merge and then reads the target. Corners that agree in
 * position, normal and texture coordinates end in one target vertex, and equal colours in one
 * target colour; several expected counts and indices follow from that. Other tests cover refused
 * sources, bounds left to the caller, and bit-exact results for directions that cannot be
 * normalised.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "Base/VertexFactory/ShapeAssembler.hpp"
#include "ShapeSamples.hpp"
#include "Support/CapturedLog.hpp"

using namespace Ovl::Base::VertexFactory;
using Ovl::Tests::CapturedLog;

namespace
{
	using TestShape = Shape< float, uint32_t >;
	using Assembler = ShapeAssembler< float, uint32_t >;
	using Vector3 = TestShape::Vector3;
	using Matrix4 = TestShape::Matrix4;
	using Group = TestShape::Group;

	class CubeAssembly : public ::testing::Test
	{
		protected:

			TestShape cube{Ovl::Tests::VertexFactory::unitCube()};
			TestShape target;
			// Bound to the target above; members are initialised in declaration order, so the
			// target has to stay declared before it.
			Assembler assembler{target};
	};
}

TEST_F(CubeAssembly, SecondMergeOfTheSameCubeAddsNoVertex)
{
	ASSERT_EQ(cube.vertices().size(), 24U);

	ASSERT_TRUE(assembler.merge(cube, false));
	EXPECT_EQ(target.vertices().size(), 24U);
	ASSERT_TRUE(assembler.merge(cube, false));

	// The second cube finds its 24 vertices already there, so only triangles are added: 12 + 12 =
	// 24. With no new group requested, the one group grows from 12 triangles to 24.
	EXPECT_EQ(target.vertices().size(), 24U);
	EXPECT_EQ(target.triangles().size(), 24U);
	EXPECT_EQ(target.groups(), (std::vector< Group >{{0, 24}}));
}

TEST_F(CubeAssembly, NewGroupGivesTheMergedTrianglesTheirOwnGroup)
{
	ASSERT_TRUE(assembler.merge(cube, true));
	EXPECT_EQ(target.groups(), (std::vector< Group >{{0, 12}})) << "an empty target opens no group";

	ASSERT_TRUE(assembler.merge(cube, true));
	// A group is the index of its first triangle and a triangle count, so the second cube's group
	// starts at 12.
	EXPECT_EQ(target.groups(), (std::vector< Group >{{0, 12}, {12, 12}}));
}

TEST_F(CubeAssembly, TranslationMovesPositionsAndKeepsNormals)
{
	ASSERT_TRUE(assembler.merge(cube, Matrix4::translation({0, 2, 0}), false));

	ASSERT_EQ(target.vertices().size(), cube.vertices().size());
	// Comparing by index also fixes the order: the cube's vertices must reach an empty target in
	// their source order.
	for ( size_t index = 0; index < cube.vertices().size(); ++index )
	{
		EXPECT_EQ(target.vertices()[index].position, cube.vertices()[index].position + Vector3(0, 2, 0));
		EXPECT_EQ(target.vertices()[index].normal, cube.vertices()[index].normal);
		EXPECT_EQ(target.vertices()[index].textureCoordinates, cube.vertices()[index].textureCoordinates);
	}
	// The cube's lowest y is -0.5, and -0.5 + 2 = 1.5; the box has to be up to date right after
	// the merge, with no further call.
	EXPECT_EQ(target.boundingBox().minimum, Vector3(-0.5F, 1.5F, -0.5F));
}

TEST_F(CubeAssembly, ScaledNormalsAreRenormalisedAndColoursKept)
{
	cube.vertexColors() = {{1, 0, 0, 1}};
	auto source = cube;
	source.vertexColors().push_back({0, 0, 1, 1});
	// Only the first triangle uses the blue added at index 1, so source order and order of first
	// use differ.
	source.triangles()[0].vertexColorIndices = {1, 1, 1};

	ASSERT_TRUE(assembler.merge(source, Matrix4::scaling({3, 1, 1}), false));

	for ( const auto & vertex : target.vertices() )
	{
		// Scaling x by 3 turns a normal (1, 0, 0) into (3, 0, 0), which must come back to length
		// 1.
		EXPECT_NEAR(vertex.normal.length(), 1.0F, 1e-6F);
		EXPECT_EQ(vertex.influences, (std::array< int32_t, 4 >{-1, -1, -1, -1}));
	}
	// Colours enter the target as the triangles meet them: triangle 0 brings blue first, then the
	// others bring red, the reverse of the source list.
	EXPECT_EQ(target.vertexColors(), (std::vector< TestShape::Vector4 >{{0, 0, 1, 1}, {1, 0, 0, 1}}));
	EXPECT_EQ(target.boundingBox().maximum, Vector3(1.5F, 0.5F, 0.5F));
}

TEST_F(CubeAssembly, RefusalsLeaveTheTargetUnchanged)
{
	CapturedLog log;
	ASSERT_TRUE(assembler.merge(cube, false));
	const auto before = target.triangles().size();

	EXPECT_FALSE(assembler.merge(TestShape{}, true));

	auto dangling = cube;
	// The bad index sits in the last corner of the last triangle, so a merge that wrote while
	// still checking would already have added eleven triangles.
	dangling.triangles()[11].vertexIndices[2] = 99;
	EXPECT_FALSE(assembler.merge(dangling, false));

	auto badColour = cube;
	badColour.triangles()[3].vertexColorIndices[0] = 5;
	EXPECT_FALSE(assembler.merge(badColour, false));

	Assembler orphan{nullptr};
	EXPECT_FALSE(orphan.merge(cube, false));

	EXPECT_EQ(target.triangles().size(), before);
	// The refused merge of an empty shape asked for a new group, so a second entry here would mean
	// the group was opened before the source was checked.
	EXPECT_EQ(target.groups(), (std::vector< Group >{{0, 12}}));
	// A refusal is told by the return value alone; nothing is logged.
	EXPECT_EQ(log.size(), 0U);
}

TEST_F(CubeAssembly, SourceWithoutColoursMergesWithTheBlankColour)
{
	// The triangles keep their colour indices although the list is now empty. Unlike index 5 in a
	// source that has colours, this is accepted, and the corners share a single blank colour.
	cube.vertexColors().clear();

	ASSERT_TRUE(assembler.merge(cube, false));
	EXPECT_EQ(target.vertexColors(), (std::vector< TestShape::Vector4 >{{0, 0, 0, 0}}));
	EXPECT_EQ(target.triangles().size(), 12U);
}

TEST_F(CubeAssembly, BoundsLeftToTheCallerMatchTheBoundsOfEveryMerge)
{
	TestShape deferred;
	Assembler lazy{deferred, BoundsUpdate::ByCaller};

	// The offsets push out different sides of the box, so the final bounds need every merge: the
	// minimum is (-3.5, -0.5, -0.5) and the maximum (0.5, 2.5, 5.5).
	for ( const auto & offset : {Vector3(0, 2, 0), Vector3(-3, 0, 1), Vector3(0, 0, 5)} )
	{
		ASSERT_TRUE(assembler.merge(cube, Matrix4::translation(offset), false));
		ASSERT_TRUE(lazy.merge(cube, Matrix4::translation(offset), false));
	}

	EXPECT_EQ(deferred.boundingBox().minimum, TestShape::emptyBox().minimum) << "no merge touched the bounds";
	// With ByCaller the bounds are stale until this call, which must give the same box and sphere
	// as updating at every merge.
	ASSERT_TRUE(deferred.updateProperties());
	EXPECT_EQ(deferred.boundingBox().minimum, target.boundingBox().minimum);
	EXPECT_EQ(deferred.boundingBox().maximum, target.boundingBox().maximum);
	EXPECT_EQ(deferred.boundingSphere().centre, target.boundingSphere().centre);
	EXPECT_EQ(deferred.boundingSphere().radius, target.boundingSphere().radius);
	EXPECT_EQ(deferred.vertices().size(), target.vertices().size());
}

TEST_F(CubeAssembly, CornersMeetingInOneVertexKeepTheLastCornersTangent)
{
	/* A and B differ by a tenth of a step: they meet in one target vertex, which each corner writes in turn. N has no
	 * key: every corner of it is a vertex of its own. */
	const float nan = std::numeric_limits< float >::quiet_NaN();
	TestShape source;
	source.vertices() = {
		{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}},
		{{0.00001F, 0, 0}, {0, 1, 0}, {0, 0, 0}},
		{{1, 0, 0}, {0, 1, 0}, {1, 0, 0}},
		{{0, 0, 1}, {0, 1, 0}, {0, 1, 0}},
		{{2, 0, 2}, {0, 1, 0}, {nan, 0, 0}}
	};
	// The tangent takes no part in the matching: A and B still meet although theirs differ, so the
	// shared vertex can keep only one.
	source.vertices()[0].tangent = {1, 0, 0};
	source.vertices()[1].tangent = {0, 0, 1};

	// The first corners come as A, B, A, so target vertex 0 gets (1, 0, 0), then (0, 0, 1), then
	// (1, 0, 0) again. Keeping B's tangent would mean the third write was skipped. The last
	// triangle uses N twice.
	for ( const auto & corners : {std::array< uint32_t, 3 >{0, 2, 3}, {1, 2, 3}, {0, 3, 2}, {4, 2, 4}} )
	{
		TestShape::Triangle triangle;
		triangle.vertexIndices = corners;
		source.triangles().push_back(triangle);
	}

	ASSERT_TRUE(assembler.merge(source, false));

	// A and B share vertex 0, the next two points take 1 and 2, and N's two corners take 3 and 4.
	ASSERT_EQ(target.vertices().size(), 5U);
	EXPECT_EQ(target.vertices()[0].tangent, Vector3(1, 0, 0)) << "A's corner came last";
	EXPECT_EQ(target.triangles()[1].vertexIndices, (std::array< uint32_t, 3 >{0, 1, 2}));
	EXPECT_EQ(target.triangles()[3].vertexIndices, (std::array< uint32_t, 3 >{3, 1, 4}));
}

TEST_F(CubeAssembly, AColourWithAKeyIsAddedOnceAndOneWithoutAtEveryCorner)
{
	/* Colour 0 is shared by triangle 0's corners, colour 1 (no key) by triangle 1's, and colour 2 equals colour 0. */
	const float nan = std::numeric_limits< float >::quiet_NaN();
	TestShape source;
	source.vertices() = {{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}, {{1, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {0, 1, 0}, {0, 1, 0}}};
	source.vertexColors() = {{0.5F, 0.25F, 0, 1}, {nan, 0, 0, 1}, {0.5F, 0.25F, 0, 1}};

	for ( const uint32_t color : {0U, 1U, 2U} )
	{
		TestShape::Triangle triangle;
		triangle.vertexIndices = {0, 1, 2};
		triangle.vertexColorIndices = {color, color, color};
		source.triangles().push_back(triangle);
	}

	ASSERT_TRUE(assembler.merge(source, false));

	// One entry for the keyed colour and three for the one holding NaN, which is appended again
	// for each corner.
	ASSERT_EQ(target.vertexColors().size(), 4U);
	EXPECT_EQ(target.triangles()[0].vertexColorIndices, (std::array< uint32_t, 3 >{0, 0, 0}));
	EXPECT_EQ(target.triangles()[1].vertexColorIndices, (std::array< uint32_t, 3 >{1, 2, 3}));
	EXPECT_EQ(target.triangles()[2].vertexColorIndices, (std::array< uint32_t, 3 >{0, 0, 0}));

	ASSERT_TRUE(assembler.merge(source, false));
	EXPECT_EQ(target.vertexColors().size(), 7U) << "the keyed colour is found again, the other appended three times";
	EXPECT_EQ(target.triangles()[5].vertexColorIndices, (std::array< uint32_t, 3 >{0, 0, 0}));
}

TEST_F(CubeAssembly, TurnedDirectionsOfEveryKindAreRenormalisedAsOneAtATime)
{
	/* Normals and tangents that can be scaled at once (of different lengths) mixed with ones that cannot (zero, a
	 * square that underflows or overflows, infinite, NaN): the merge turns the triangles' tangents and normals, then
	 * the vertices' normals and tangents, 22 in all, and the runs of four below hold only the first kind (0 and 3),
	 * both (1 and 4) or only the second (2), with two left over. Each must come out with the bits of
	 * transformDirection() and tryNormalize() on its own, each position (negative zeros among them) with those of
	 * transformPoint(). */
	const float nan = std::numeric_limits< float >::quiet_NaN();
	const float infinity = std::numeric_limits< float >::infinity();
	const auto matrix = Matrix4::translation({4, -1, 2}) * Matrix4::rotation(1.5707964F, Vector3{0, 1, 0}) * Matrix4::scaling({2, 1, 0.5F});
	// The reference result, one direction at a time. The result of tryNormalize() is ignored on
	// purpose: a direction it cannot normalise is expected exactly as that call leaves it.
	const auto expected = [&matrix] (const Vector3 & direction) {
		auto turned = matrix.transformDirection(direction);
		turned.tryNormalize();

		return turned;
	};
	// Compares bytes because == would take -0 for 0 and would never find a NaN equal to itself.
	const auto sameBits = [] (const Vector3 & actual, const Vector3 & wanted) {
		return std::memcmp(&actual, &wanted, sizeof(Vector3)) == 0;
	};

	struct Corners
	{
		std::array< uint32_t, 3 > vertices;
		Vector3 tangent;
		Vector3 normal;
	};

	// The order of both tables decides which directions fall in the same run of four: 3 triangles
	// and 8 vertices with two directions each make 6 + 16 = 22. Adding, removing or moving an
	// entry shifts the runs and can lose one of the mixtures.
	const std::vector< Corners > triangles{
		{{0, 1, 2}, {0.3F, 0.4F, 0.5F}, {1, 2, 3}},
		{{3, 4, 5}, {-5, 0.001F, 2}, {9, 9, 9}},
		{{6, 7, 0}, {0, 0, 0}, {0.6F, 0, -0.8F}}
	};
	/* Normal, tangent. */
	const std::vector< std::pair< Vector3, Vector3 > > vertexDirections{
		{{0, 1, 0}, {1e30F, -2e30F, 3e30F}},
		{{1e-25F, 2e-25F, 0}, {infinity, 0, 0}},
		{{nan, 1, 0}, {0, 0, -1e-40F}},
		{{-0.0F, 7, -0.0F}, {1, 2, 3}},
		{{0.3F, 0.4F, 0.5F}, {2, 0, 1}},
		{{0, 1, 0}, {-5, 0.001F, 2}},
		{{0, 0, 0}, {4, 4, 0}},
		{{1, 1, 0}, {1e-25F, 0, 0}}
	};
	TestShape source;

	for ( size_t index = 0; index < vertexDirections.size(); ++index )
	{
		// Here y is -0 for every vertex, and z is too for the first, since -0.5 * 0 is -0. The
		// positions all differ, so no two of these vertices merge.
		TestShape::Vertex vertex{{static_cast< float >(index), -0.0F, -0.5F * static_cast< float >(index)}, vertexDirections[index].first, {0, 0, 0}};
		vertex.tangent = vertexDirections[index].second;
		source.vertices().push_back(vertex);
	}

	for ( const auto & corners : triangles )
	{
		TestShape::Triangle triangle;
		triangle.vertexIndices = corners.vertices;
		triangle.tangent = corners.tangent;
		triangle.normal = corners.normal;
		source.triangles().push_back(triangle);
	}

	ASSERT_TRUE(assembler.merge(source, matrix, false));
	ASSERT_EQ(target.triangles().size(), source.triangles().size());

	for ( size_t triangleIndex = 0; triangleIndex < source.triangles().size(); ++triangleIndex )
	{
		const auto & from = source.triangles()[triangleIndex];
		const auto & to = target.triangles()[triangleIndex];
		EXPECT_TRUE(sameBits(to.tangent, expected(from.tangent))) << "triangle " << triangleIndex;
		EXPECT_TRUE(sameBits(to.normal, expected(from.normal))) << "triangle " << triangleIndex;

		// Goes through each triangle's own indices, so the check does not depend on how the target
		// numbers its vertices.
		for ( size_t corner = 0; corner < 3; ++corner )
		{
			const auto & vertex = source.vertices()[from.vertexIndices[corner]];
			const auto & merged = target.vertices()[to.vertexIndices[corner]];
			EXPECT_TRUE(sameBits(merged.position, matrix.transformPoint(vertex.position))) << "triangle " << triangleIndex << ", corner " << corner;
			EXPECT_TRUE(sameBits(merged.normal, expected(vertex.normal))) << "triangle " << triangleIndex << ", corner " << corner;
			EXPECT_TRUE(sameBits(merged.tangent, expected(vertex.tangent))) << "triangle " << triangleIndex << ", corner " << corner;
		}
	}
}
