/*
 * Exercises the shape container from building to export: sharing of vertices and colours, pairing
 * of half-edges, groups, computed normals and tangents, transforms, and the trip to flat float
 * buffers and back. Two kinds of state run through it. The lists of vertices, triangles, edges and
 * colours hold the geometry, while construction indexes find existing entries while building and
 * can be released and restored from those lists. Triangle normals and tangents must be computed
 * before the vertex ones, which sum them. Many tests write the lists directly to set up a state,
 * so flags and properties then have to be set or updated by hand.
 */
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Base/VertexFactory/Shape.hpp"
#include "Support/CapturedLog.hpp"

using namespace Ovl::Base::VertexFactory;
using Ovl::Base::Severity;
using Ovl::Tests::CapturedLog;

namespace
{
	using TestShape = Shape< float, uint32_t >;
	using Vector3 = TestShape::Vector3;
	using Vector4 = TestShape::Vector4;
	using Matrix4 = TestShape::Matrix4;
	using Triangle = TestShape::Triangle;
	using Group = TestShape::Group;

	// The shape logs under this tag; the log checks below find nothing if it changes.
	constexpr auto TracerTag{"VertexFactory::Shape"};
	// Passed where a test does not care about the normal. It equals the default normal, so it
	// cannot show whether a normal was stored.
	const Vector3 Up{0, 0, 1};
	const Vector3 NoUV{0, 0, 0};

	Triangle
	makeTriangle (uint32_t a, uint32_t b, uint32_t c)
	{
		// Edge indices stay at NoIndex and the normal at zero; the edges are filled in when the
		// triangle is added to a shape.
		Triangle triangle;
		triangle.vertexIndices = {a, b, c};

		return triangle;
	}

	void
	expectNear (const Vector3 & actual, const Vector3 & expected, float tolerance = 1e-5F)
	{
		// Each check prints the whole vector, so a failure in one component shows the other two as
		// well.
		EXPECT_NEAR(actual[0], expected[0], tolerance) << actual;
		EXPECT_NEAR(actual[1], expected[1], tolerance) << actual;
		EXPECT_NEAR(actual[2], expected[2], tolerance) << actual;
	}

	/** @brief A unit quad in the XY plane facing +Z, two triangles over four shared vertices, with texture coordinates. */
	class QuadShape : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				// The four corners differ in position and texture coordinates, so none are merged.
				// Both triangles wind counter-clockwise seen from +Z and run along the diagonal in
				// opposite directions, c → a and a → c.
				const auto a = shape.addVertex({0, 0, 0}, Up, {0, 0, 0});
				const auto b = shape.addVertex({1, 0, 0}, Up, {1, 0, 0});
				const auto c = shape.addVertex({1, 1, 0}, Up, {1, 1, 0});
				const auto d = shape.addVertex({0, 1, 0}, Up, {0, 1, 0});

				shape.addTriangle(makeTriangle(a, b, c));
				shape.addTriangle(makeTriangle(a, c, d));
			}

			TestShape shape;
	};
}

TEST(ShapeTest, FreshShapeHasOneEmptyGroupAndEmptyBox)
{
	const TestShape shape;

	// A fresh shape already has a group to count its first triangles in, so building can start
	// without newGroup().
	ASSERT_EQ(shape.groups().size(), 1U);
	EXPECT_EQ(shape.groups().front(), Group(0, 0));
	EXPECT_TRUE(shape.vertices().empty());
	// The empty box is inverted, with its maximum below its minimum, so the first point merged
	// into it sets both ends.
	EXPECT_EQ(shape.boundingBox().maximum, Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX));
	EXPECT_EQ(shape.boundingBox().minimum, Vector3(FLT_MAX, FLT_MAX, FLT_MAX));
	EXPECT_EQ(shape.boundingSphere().radius, 0.0F);
	// The vertex and colour keys are measured in this step, and the rounding tests below depend on
	// its size.
	EXPECT_FLOAT_EQ(shape.quantizationStep(), 0.0001F);
	EXPECT_FALSE(shape.hasTextureCoordinates());
	EXPECT_FALSE(shape.hasNormals());
	EXPECT_FALSE(shape.hasVertexColors());
}

TEST(ShapeTest, VertexDefaultsMatchTheRecord)
{
	const ShapeVertex< float > vertex;

	EXPECT_EQ(vertex.tangent, Vector3(1, 0, 0));
	EXPECT_EQ(vertex.normal, Vector3(0, 0, 1));
	// -1 stands for no joint; 0 would name the first one.
	EXPECT_EQ(vertex.influences, (std::array< int32_t, 4 >{-1, -1, -1, -1}));
	EXPECT_EQ(vertex.handedness, 1.0F);

	const Triangle triangle;
	EXPECT_EQ(triangle.edgeIndices, (std::array< uint32_t, 3 >{NoIndex, NoIndex, NoIndex}));
}

TEST(ShapeTest, EqualAttributesShareOneVertex)
{
	TestShape shape;

	const auto first = shape.addVertex({1, 2, 3}, Up, {0.5F, 0.5F, 0});
	const auto again = shape.addVertex({1, 2, 3}, Up, {0.5F, 0.5F, 0});
	// Position, normal and texture coordinates all take part in the key, so one differing normal
	// is enough for a new vertex at the same place.
	const auto otherNormal = shape.addVertex({1, 2, 3}, {0, 1, 0}, {0.5F, 0.5F, 0});

	EXPECT_EQ(first, 0U);
	EXPECT_EQ(again, 0U);
	EXPECT_EQ(otherNormal, 1U);
	EXPECT_EQ(shape.vertices().size(), 2U);
	// The flag is set by adding vertices, without a call to setHasTextureCoordinates().
	EXPECT_TRUE(shape.hasTextureCoordinates());
}

TEST(ShapeTest, ComponentsRoundingToTheSameStepShareAVertex)
{
	TestShape shape;

	// 0.10002 and 0.09998 are 1000.2 and 999.8 steps, and both round to 1000. 0.10006 below is
	// 1000.6 steps and rounds to 1001. The two calls may run in either order, since whichever
	// comes first creates vertex 0.
	EXPECT_EQ(shape.addVertex({0.10002F, 0, 0}, Up, NoUV), shape.addVertex({0.09998F, 0, 0}, Up, NoUV));
	EXPECT_EQ(shape.vertices().size(), 1U);
	EXPECT_NE(shape.addVertex({0.10006F, 0, 0}, Up, NoUV), 0U);
}

TEST(ShapeTest, VertexWithoutKeyIsAlwaysAppended)
{
	TestShape shape;
	// NaN cannot be turned into a whole number of steps, so there is no key to search by.
	// Appending keeps the vertex at the price of never sharing it.
	const auto nan = std::numeric_limits< float >::quiet_NaN();

	EXPECT_FALSE(shape.vertexKey({nan, 0, 0}, Up, NoUV).has_value());
	EXPECT_FALSE(shape.vertexKey({1e30F, 0, 0}, Up, NoUV).has_value()) << "1e34 steps leave the 64-bit range";
	EXPECT_EQ(shape.addVertex({nan, 0, 0}, Up, NoUV), 0U);
	EXPECT_EQ(shape.addVertex({nan, 0, 0}, Up, NoUV), 1U);
	EXPECT_EQ(shape.addVertex({1e30F, 0, 0}, Up, NoUV), 2U);
	EXPECT_EQ(shape.addVertex({1e30F, 0, 0}, Up, NoUV), 3U);
}

TEST(ShapeTest, KeyComponentsRoundHalvesAwayFromZeroAsStdRoundDoes)
{
	TestShape shape;
	const float step = shape.quantizationStep();
	// Besides zeros and plain halves, the list goes through 838.8608, about 2^23 steps, from where
	// a float has no fractional part left, and down to -9.2233715e14, whose step count still fits
	// a signed 64-bit integer.
	std::vector< float > values{0.0F, -0.0F, 0.00005F, -0.00005F, 0.00015F, -0.00025F, 838.8607F, 838.8608F, -838.8609F, 1e10F, -9.2233715e14F};

	/* The floats on both sides of every half step from -50.5 to 50.5 steps, and of a few far ones: where the quotient
	 * lands on, just above or just below a half. */
	for ( int half = -101; half <= 101; half += 2 )
	{
		const float middle = static_cast< float >(half) * 0.5F * step;

		// The direct neighbours of a half are where a rounding shortcut, such as adding 0.5 and
		// truncating, can differ from std::round.
		values.insert(values.end(), {std::nextafter(middle, -1.0F), middle, std::nextafter(middle, 1.0F)});
	}

	/* Far ones, and the floats about 2^31 steps either way, where a key leaves 32-bit quotients. */
	for ( const float far : {4194304.5F * step, -4194303.5F * step, 8388607.5F * step, 2147483648.0F * step, -2147483648.0F * step} )
	{
		values.insert(values.end(), {std::nextafter(far, -1e9F), far, std::nextafter(far, 1e9F)});
	}

	/* Each value in every component of a vertex key and of a colour key, the other components at 0.25. */
	for ( const float value : values )
	{
		// Computed with the same float division as the key, so the comparison is about the
		// rounding alone.
		const auto expected = static_cast< int64_t >(std::round(value / step));
		// 0.25 is 2500 steps, the value each undisturbed component must have.
		const auto quarter = static_cast< int64_t >(std::round(0.25F / step));

		for ( size_t component = 0; component < 9; ++component )
		{
			// Nine components make up a vertex key, in the order position, normal, texture
			// coordinates.
			std::array< float, 9 > attributes{};
			attributes.fill(0.25F);
			attributes[component] = value;
			const auto key = shape.vertexKey({attributes[0], attributes[1], attributes[2]}, {attributes[3], attributes[4], attributes[5]}, {attributes[6], attributes[7], attributes[8]});

			ASSERT_TRUE(key.has_value()) << value << " in component " << component;
			EXPECT_EQ((*key)[component], expected) << value << " in component " << component;
			// The next component, wrapping from the last to the first, has to keep its own value;
			// this catches a result written to the wrong place.
			EXPECT_EQ((*key)[(component + 1) % 9], quarter);
		}

		for ( size_t component = 0; component < 4; ++component )
		{
			Vector4 color{0.25F, 0.25F, 0.25F, 0.25F};
			color[component] = value;
			const auto key = shape.colorKey(color);

			ASSERT_TRUE(key.has_value()) << value << " in colour component " << component;
			EXPECT_EQ((*key)[component], expected) << value << " in colour component " << component;
			EXPECT_EQ((*key)[(component + 1) % 4], quarter);
		}
	}

	// One key without a valid component is no key at all, whichever component it is. The checks
	// cover a value out of range, an infinity, and a NaN in the last place of both kinds of key.
	EXPECT_FALSE(shape.vertexKey({9.2233722e14F, 0, 0}, Up, NoUV).has_value()) << "2^63 steps are out of range";
	EXPECT_FALSE(shape.vertexKey({0, 0, std::numeric_limits< float >::infinity()}, Up, NoUV).has_value());
	EXPECT_FALSE(shape.vertexKey({0, 0, 0}, Up, {0, 0, std::numeric_limits< float >::quiet_NaN()}).has_value()) << "the last component counts";
	EXPECT_FALSE(shape.colorKey({0, 0, 0, std::numeric_limits< float >::quiet_NaN()}).has_value());
}

TEST(ShapeTest, ColorsAreSharedOrSavedUnconditionally)
{
	TestShape shape;

	EXPECT_EQ(shape.addVertexColor({1, 0, 0, 1}), 0U);
	EXPECT_EQ(shape.addVertexColor({1, 0, 0, 1}), 0U);
	EXPECT_EQ(shape.addVertexColor({0, 1, 0, 1}), 1U);
	// Saving skips the search: red is already at index 0 and is appended again as number 2.
	EXPECT_EQ(shape.saveVertexColor({1, 0, 0, 1}), 2U);
	EXPECT_EQ(shape.vertexColors().size(), 3U);
}

TEST(ShapeTest, AColourRepeatedFindsItsIndexUntilTheListsMayHaveChanged)
{
	TestShape shape;
	const Vector4 red{1, 0, 0, 1};
	const Vector4 green{0, 1, 0, 1};

	ASSERT_EQ(shape.addVertexColor(red), 0U);
	// Adding the same colour twice in a row comes first, so that anything remembered about the
	// last colour is in place before the indexes are released.
	ASSERT_EQ(shape.addVertexColor(red), 0U);

	/* Released, the list is its owner's: a colour written over the red one is what the restored index knows. */
	shape.releaseConstructionIndexes();
	shape.vertexColors()[0] = green;
	// Red was overwritten at index 0, so it has to be appended. An index kept from before the
	// release would still answer 0.
	EXPECT_EQ(shape.addVertexColor(red), 1U);
	EXPECT_EQ(shape.addVertexColor(green), 0U);
	EXPECT_EQ(shape.addVertexColor(red), 1U);

	/* A colour without a key is appended every time, however often it repeats. */
	const Vector4 undefined{std::numeric_limits< float >::quiet_NaN(), 0, 0, 1};
	EXPECT_EQ(shape.addVertexColor(undefined), 2U);
	EXPECT_EQ(shape.addVertexColor(undefined), 3U);

	/* Moved away, the index goes with the lists. */
	TestShape moved{std::move(shape)};
	// The moved shape holds green, red and the two colours without a key, so red is at 1. The
	// source starts from an empty list and gives red the index 0.
	EXPECT_EQ(moved.addVertexColor(red), 1U);
	EXPECT_EQ(shape.addVertexColor(red), 0U); // NOLINT(bugprone-use-after-move)
	EXPECT_EQ(shape.vertexColors().size(), 1U);
}

TEST(ShapeTest, OppositeHalfEdgesBecomeTwinsAndAThirdIsRefused)
{
	TestShape shape;

	const auto first = shape.addEdge(3, 5);
	const auto second = shape.addEdge(5, 3);

	ASSERT_EQ(first, 0U);
	ASSERT_EQ(second, 1U);
	EXPECT_EQ(shape.edges()[0].twinEdgeIndex, 1U);
	EXPECT_EQ(shape.edges()[1].twinEdgeIndex, 0U);
	// An edge can border two triangles at most. The refused half-edge is not stored, and the
	// existing pair stays as it was.
	EXPECT_EQ(shape.addEdge(3, 5), NoIndex);
	EXPECT_EQ(shape.edges().size(), 2U);
}

/* Half-edges added one by one, as short lists (searched) and past them (indexed), against a model of their own: a
 * key's first half-edge is kept, its second becomes the twin of the first, a third is refused. The indexes are
 * released and restored on a short and on a long list along the way. */
TEST(ShapeTest, HalfEdgesPairAsAModelSaysOnShortAndLongListsAndAfterARestore)
{
	TestShape shape;
	// Maps an edge key to the index of its first half-edge and the number accepted so far, up to
	// two.
	std::unordered_map< uint64_t, std::pair< uint32_t, int > > model;
	// The expected twin of each stored half-edge, in the order of the shape's list, so its size is
	// also the index the next accepted one must get.
	std::vector< uint32_t > twins;
	// The engine's numbers are fixed by the seed, but the distribution may turn them into
	// different vertices with another standard library. The model follows whatever comes out, so
	// no exact sequence is assumed.
	std::mt19937 engine{3};
	/* Few vertices: keys come back often, with either orientation. */
	std::uniform_int_distribution< uint32_t > vertex{0, 11};

	for ( uint32_t step = 0; step < 400; ++step )
	{
		// At step 6 the list has at most 6 entries and at step 200 it is long, so both ways of
		// finding an edge have to recover after a release.
		if ( step == 6 || step == 200 )
		{
			shape.releaseConstructionIndexes();
		}

		const auto a = vertex(engine);
		const auto b = vertex(engine);
		// The smaller vertex goes in the upper 32 bits and the larger in the lower, so 3 → 5 and 5
		// → 3 give the same key. The widening to 64 bits must come before the shift, or the upper
		// part would be lost.
		const auto key = (static_cast< uint64_t >(std::min(a, b)) << 32) | std::max(a, b);
		const auto index = shape.addEdge(a, b);
		// The stored index is used only if the key is new. For a known key the entry keeps its
		// first half-edge and its count.
		auto [entry, inserted] = model.try_emplace(key, static_cast< uint32_t >(twins.size()), 0);
		auto & [first, count] = entry->second;

		if ( inserted )
		{
			ASSERT_EQ(index, twins.size()) << "step " << step;
			twins.push_back(NoIndex);
		}
		else if ( count == 1 )
		{
			ASSERT_EQ(index, twins.size()) << "step " << step;
			twins.push_back(first);
			// Twins point at each other, so the earlier half-edge is updated too.
			twins[first] = index;
		}
		else
		{
			ASSERT_EQ(index, NoIndex) << "a third half-edge, step " << step;
			// Skips the count and the checks below: nothing was added, so the last edge in the
			// list belongs to an earlier step.
			continue;
		}

		++count;
		ASSERT_EQ(shape.edges().size(), twins.size());
		ASSERT_EQ(shape.edges().back().firstVertexIndex, a);
		ASSERT_EQ(shape.edges().back().secondVertexIndex, b);
	}

	// Twelve vertices allow 66 pairs and 12 edges from a vertex to itself, with two half-edges
	// each, so the list can never pass 156 entries in the 400 steps.
	ASSERT_GT(twins.size(), 40U) << "the list must outgrow a short one";

	for ( size_t index = 0; index < twins.size(); ++index )
	{
		// Checked at the end because a half-edge's twin may arrive many steps after the half-edge
		// itself.
		EXPECT_EQ(shape.edges()[index].twinEdgeIndex, twins[index]) << "half-edge " << index;
	}
}

TEST_F(QuadShape, TrianglesCountInTheLastGroupAndShareTheirDiagonal)
{
	ASSERT_EQ(shape.vertices().size(), 4U);
	ASSERT_EQ(shape.triangles().size(), 2U);
	// No group was opened, so both triangles were counted in the one a fresh shape starts with.
	EXPECT_EQ(shape.groups(), (std::vector< Group >{{0, 2}}));
	ASSERT_EQ(shape.edges().size(), 6U);

	/* Triangle 0's edge c → a (index 2) and triangle 1's edge a → c (index 3) are twins. */
	EXPECT_EQ(shape.triangles()[0].edgeIndices, (std::array< uint32_t, 3 >{0, 1, 2}));
	// A triangle owns three half-edges of its own, in corner order, even where it shares an edge;
	// the sharing shows only in the twins.
	EXPECT_EQ(shape.triangles()[1].edgeIndices, (std::array< uint32_t, 3 >{3, 4, 5}));
	EXPECT_EQ(shape.edges()[2].twinEdgeIndex, 3U);
	EXPECT_EQ(shape.edges()[3].twinEdgeIndex, 2U);
	// a → b lies on the rim, so no opposite half-edge exists.
	EXPECT_EQ(shape.edges()[0].twinEdgeIndex, NoIndex);
}

TEST_F(QuadShape, NewGroupOpensAtTheTriangleCount)
{
	shape.newGroup();
	shape.addTriangle(makeTriangle(0, 1, 2));

	// The new range starts at 2, the number of triangles so far, and grows as triangles are added.
	EXPECT_EQ(shape.groups(), (std::vector< Group >{{0, 2}, {2, 1}}));

	TestShape empty;
	// The last group is still empty, so it is reused; calling newGroup() too early leaves no empty
	// range behind.
	empty.newGroup();
	EXPECT_EQ(empty.groups(), (std::vector< Group >{{0, 0}}));
}

TEST_F(QuadShape, MoveLeavesNoGroupCopyKeepsEverything)
{
	const TestShape copy{shape};
	EXPECT_EQ(copy.vertices().size(), 4U);
	EXPECT_EQ(copy.groups(), shape.groups());

	TestShape moved{std::move(shape)};
	EXPECT_EQ(moved.triangles().size(), 2U);
	// Differs from a fresh or cleared shape, which has one empty group. Code that reads the last
	// group must not assume there is one after a move.
	EXPECT_TRUE(shape.groups().empty()); // NOLINT(bugprone-use-after-move)
	EXPECT_TRUE(shape.vertices().empty());

	/* A moved-from shape opens a group for its first triangle. */
	shape.addTriangle(makeTriangle(0, 0, 0));
	EXPECT_EQ(shape.groups(), (std::vector< Group >{{0, 1}}));

	/* The copy still shares vertices through its own index. */
	TestShape copyAgain{copy};
	// The point was the third vertex added, so finding it gives 2; a copy without a working index
	// would append it as 4.
	EXPECT_EQ(copyAgain.addVertex({1, 1, 0}, Up, {1, 1, 0}), 2U);
}

TEST_F(QuadShape, ReleasedIndexesAreRestoredOnTheNextConstruction)
{
	shape.releaseConstructionIndexes();
	EXPECT_TRUE(shape.constructionIndexesReleased());

	// Adding is what triggers the restore: the index is rebuilt from the vertex list and finds the
	// point at 2.
	EXPECT_EQ(shape.addVertex({1, 1, 0}, Up, {1, 1, 0}), 2U);
	EXPECT_FALSE(shape.constructionIndexesReleased());
	EXPECT_EQ(shape.vertices().size(), 4U);

	/* The restored edge index knows the diagonal is paired and the rim is not. */
	shape.releaseConstructionIndexes();
	// Both directions of the diagonal are already stored, so this would be a third half-edge. 1 →
	// 0 on the next line is the missing partner of half-edge 0 and is appended as number 6.
	EXPECT_EQ(shape.addEdge(0, 2), NoIndex);
	EXPECT_EQ(shape.addEdge(1, 0), 6U);
	EXPECT_EQ(shape.edges()[0].twinEdgeIndex, 6U);
}

TEST_F(QuadShape, RebuildEdgesRecreatesTheSameHalfEdges)
{
	const auto before = shape.edges();
	// Spoils one triangle's references, to show that the rebuild works from the vertex indices and
	// writes the edge indices anew.
	shape.triangles()[0].edgeIndices = {7, 7, 7};

	shape.rebuildEdges();

	ASSERT_EQ(shape.edges().size(), before.size());
	for ( size_t index = 0; index < before.size(); ++index )
	{
		EXPECT_EQ(shape.edges()[index].firstVertexIndex, before[index].firstVertexIndex);
		EXPECT_EQ(shape.edges()[index].twinEdgeIndex, before[index].twinEdgeIndex);
	}
	EXPECT_EQ(shape.triangles()[0].edgeIndices, (std::array< uint32_t, 3 >{0, 1, 2}));
}

TEST_F(QuadShape, ClearKeepsOnlyTheStep)
{
	// Gives the shape a real bounding box first, since clearing could not be seen on a box that is
	// still empty.
	shape.updateProperties();
	shape.clear();

	EXPECT_EQ(shape.groups(), (std::vector< Group >{{0, 0}}));
	EXPECT_TRUE(shape.vertices().empty());
	EXPECT_TRUE(shape.edges().empty());
	EXPECT_FALSE(shape.hasTextureCoordinates());
	EXPECT_EQ(shape.boundingBox().minimum, Vector3(FLT_MAX, FLT_MAX, FLT_MAX));

	/* The vertex index was emptied too: the first vertex is new again. */
	EXPECT_EQ(shape.addVertex({1, 1, 0}, Up, {1, 1, 0}), 0U);
}

TEST_F(QuadShape, TakenGeometryConstructsAsTheShapeItCameFrom)
{
	shape.addVertexColor({1, 0, 0, 1});
	shape.addVertexColor({0, 1, 0, 1});
	shape.updateProperties();
	// Copied before the geometry is taken, this serves as the reference for how the shape would
	// have gone on.
	const TestShape live{shape};

	TestShape taken = shape.takeGeometry();

	// The taken shape arrives without its search indexes and rebuilds them on the first addition
	// below.
	EXPECT_TRUE(taken.constructionIndexesReleased());
	EXPECT_EQ(taken.vertices().size(), 4U);
	EXPECT_EQ(taken.edges().size(), 6U);
	EXPECT_EQ(taken.groups(), live.groups());
	EXPECT_EQ(taken.boundingBox().maximum, live.boundingBox().maximum);
	EXPECT_TRUE(taken.hasTextureCoordinates());

	/* The same calls on the live copy and on the taken shape give the same indices. */
	TestShape liveCopy{live};
	// The order of the calls counts, as each target's list grows. (1, 1, 0) is found at 2, while
	// (2, 1, 0) is new and follows the four corners as 4.
	for ( auto * target : {&liveCopy, &taken} )
	{
		SCOPED_TRACE(target == &taken ? "taken" : "live");
		EXPECT_EQ(target->addVertex({1, 1, 0}, Up, {1, 1, 0}), 2U);
		EXPECT_EQ(target->addVertex({2, 1, 0}, Up, {2, 1, 0}), 4U);
		EXPECT_EQ(target->addVertexColor({0, 1, 0, 1}), 1U);
		EXPECT_EQ(target->addEdge(0, 2), NoIndex) << "the diagonal is paired";
		EXPECT_EQ(target->addEdge(1, 0), 6U);
	}

	/* The shape taken from is as a cleared one, and builds again from nothing. */
	EXPECT_EQ(shape.groups(), (std::vector< Group >{{0, 0}}));
	EXPECT_TRUE(shape.vertices().empty());
	EXPECT_TRUE(shape.vertexColors().empty());
	// Unlike the taken shape, the source has empty indexes ready for use, so the next additions
	// all start at 0.
	EXPECT_FALSE(shape.constructionIndexesReleased());
	EXPECT_EQ(shape.addVertex({1, 1, 0}, Up, {1, 1, 0}), 0U);
	EXPECT_EQ(shape.addVertexColor({0, 1, 0, 1}), 0U);
	EXPECT_EQ(shape.addEdge(0, 2), 0U);
}

TEST(ShapeTest, ReserveDataRefusesZeroCounts)
{
	CapturedLog log;
	TestShape shape;

	shape.reserveData(0);
	shape.reserveData(0, 0, 0, 0);
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "Shape::reserveData(), reserving data with triangle count equals to zero !"), 1U);
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "Shape::reserveData(), trying to reserve data with all parameters set to zero !"), 1U);
	// A refused call leaves the lists as they were, so nothing has been allocated.
	EXPECT_EQ(shape.vertices().capacity(), 0U);

	shape.reserveData(4);
	// Room is kept for three vertices per triangle, the most that 4 triangles can use when they
	// share none.
	EXPECT_GE(shape.vertices().capacity(), 12U);
	EXPECT_GE(shape.triangles().capacity(), 4U);
	// Still the two messages from the zero counts: a usable count logs nothing.
	EXPECT_EQ(log.size(), 2U);
}

TEST(ShapeTest, BuildFillsListsAndUpdatesOnlyOnSuccess)
{
	TestShape shape;

	// The callback fills the lists itself and reports success. The two flags after it say whether
	// the vertices carry texture coordinates and whether the shape has colours.
	const auto built = shape.build([] (auto & groups, auto & vertices, auto & triangles) {
		groups = {{0, 1}};
		vertices = {ShapeVertex< float >{{0, 0, 0}, Up, NoUV}, ShapeVertex< float >{{2, 0, 0}, Up, NoUV}, ShapeVertex< float >{{0, 2, 0}, Up, NoUV}};
		triangles = {makeTriangle(0, 1, 2)};

		return true;
	}, true, false);

	ASSERT_TRUE(built);
	EXPECT_TRUE(shape.hasTextureCoordinates());
	EXPECT_EQ(shape.boundingBox().maximum, Vector3(2, 2, 0));
	// Building this way does not create half-edges; code that needs them has to call
	// rebuildEdges().
	EXPECT_TRUE(shape.edges().empty());

	// Even when the callback refuses, the colour flag is set and the box of the earlier build is
	// gone, so a caller must check the result before using the shape.
	const auto refused = shape.build([] (auto &, auto & vertices, auto &) {
		vertices.resize(1);

		return false;
	}, false, true);

	EXPECT_FALSE(refused);
	EXPECT_TRUE(shape.hasVertexColors());
	EXPECT_EQ(shape.boundingBox().maximum, Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX)) << "no property update after a refusal";
}

TEST(ShapeTest, UpdatePropertiesOfOnePointAndOfNothing)
{
	TestShape shape;
	shape.addVertex({1, 2, 3}, Up, NoUV);
	// Adding a vertex does not touch the box or the sphere, so they have to be updated before they
	// are read.
	shape.updateProperties();

	EXPECT_EQ(shape.boundingBox().minimum, Vector3(1, 2, 3));
	EXPECT_EQ(shape.boundingBox().maximum, Vector3(1, 2, 3));
	EXPECT_EQ(shape.boundingSphere().centre, Vector3(1, 2, 3));
	EXPECT_EQ(shape.boundingSphere().radius, 0.0F);

	shape.addVertex({3, 2, 3}, Up, NoUV);
	shape.addVertex({2, 0, 3}, Up, NoUV);
	shape.updateProperties();
	// The box runs from (1, 0, 3) to (3, 2, 3), which puts the centre at (2, 1, 3); the point (1,
	// 2, 3) is √2 away from it.
	EXPECT_EQ(shape.boundingSphere().centre, Vector3(2, 1, 3));
	EXPECT_FLOAT_EQ(shape.boundingSphere().radius, std::sqrt(2.0F));

	// Emptied through the list and not with clear(), so it is updateProperties() that has to reset
	// the box and the sphere.
	shape.vertices().clear();
	shape.updateProperties();
	EXPECT_EQ(shape.boundingBox().minimum, Vector3(FLT_MAX, FLT_MAX, FLT_MAX));
	EXPECT_EQ(shape.boundingSphere().radius, 0.0F);
}

TEST_F(QuadShape, TriangleNormalsFollowTheWindingAndTheFlag)
{
	ASSERT_TRUE(shape.computeTriangleNormal(false));
	expectNear(shape.triangles()[0].normal, {0, 0, 1});

	// The flag reverses the computed normal and leaves the winding of the triangle alone.
	ASSERT_TRUE(shape.computeTriangleNormal(true));
	expectNear(shape.triangles()[1].normal, {0, 0, -1});
}

TEST(ShapeTest, DegenerateTriangleGetsAZeroNormal)
{
	TestShape shape;
	shape.addVertex({0, 0, 0}, Up, NoUV);
	shape.addVertex({1, 0, 0}, Up, NoUV);
	// Three points on a line give a zero cross product, which cannot be normalized; the result has
	// to be zero and not NaN.
	shape.addVertex({2, 0, 0}, Up, NoUV);
	shape.addTriangle(makeTriangle(0, 1, 2));

	// The call still succeeds: a triangle without area is not an error.
	ASSERT_TRUE(shape.computeTriangleNormal());
	EXPECT_EQ(shape.triangles()[0].normal, Vector3(0, 0, 0));

	ASSERT_TRUE(shape.computeVertexNormal());
	EXPECT_EQ(shape.vertices()[0].normal, Vector3(0, 0, 0)) << "a zero sum stays zero";
}

TEST_F(QuadShape, TangentPointsAlongUAndHandednessFollowsTheMapping)
{
	/* u along +X and v along +Y: a positive texture-space orientation, marked by handedness -1. */
	ASSERT_TRUE(shape.computeTriangleTBNSpace());

	for ( const auto & triangle : shape.triangles() )
	{
		expectNear(triangle.tangent, {1, 0, 0});
		expectNear(triangle.normal, {0, 0, 1});
		EXPECT_EQ(triangle.handedness, -1.0F);
	}

	/* Mirroring u flips the orientation: the tangent still follows +u (now -X), handedness +1. */
	for ( auto & vertex : shape.vertices() )
	{
		// Turns u into 1 - u, so it runs from 1 down to 0 along +X while v keeps its direction.
		vertex.textureCoordinates[0] = 1 - vertex.textureCoordinates[0];
	}

	ASSERT_TRUE(shape.computeTriangleTangent());
	for ( const auto & triangle : shape.triangles() )
	{
		expectNear(triangle.tangent, {-1, 0, 0});
		EXPECT_EQ(triangle.handedness, 1.0F);
	}
}

TEST_F(QuadShape, TangentFromEdgeFollowsTheFirstEdgeOrAFallbackAxis)
{
	// The tangent from an edge is made perpendicular to the normal, so the normals have to exist
	// first.
	ASSERT_TRUE(shape.computeTriangleNormal());
	// Set to the other sign so that the reset to +1 can be seen; no texture mapping is involved
	// here that could define a sign.
	shape.triangles()[0].handedness = -1;
	ASSERT_TRUE(shape.computeTriangleTangentFromEdge());

	expectNear(shape.triangles()[0].tangent, {1, 0, 0});
	// The second triangle starts along the diagonal (1, 1, 0), which has length √2.
	expectNear(shape.triangles()[1].tangent, {1.0F / std::sqrt(2.0F), 1.0F / std::sqrt(2.0F), 0});
	EXPECT_EQ(shape.triangles()[0].handedness, 1.0F);

	/* First edge along the normal: the tangent is normal × Y. */
	shape.triangles()[0].normal = {1, 0, 0};
	ASSERT_TRUE(shape.computeTriangleTangentFromEdge());
	expectNear(shape.triangles()[0].tangent, {0, 0, 1});
}

TEST(ShapeTest, VertexTangentTakesTheMajorityHandedness)
{
	/* One vertex (0) shared by three triangles: two of handedness -1 and one of +1. */
	TestShape shape;
	for ( int index = 0; index < 4; ++index )
	{
		shape.addVertex({float(index), 0, 0}, Up, NoUV);
	}
	shape.addTriangle(makeTriangle(0, 1, 2));
	shape.addTriangle(makeTriangle(0, 2, 3));
	shape.addTriangle(makeTriangle(0, 3, 1));
	// Signs and tangents are written by hand, so the points may lie on one line; no triangle
	// computation runs in this test.
	shape.triangles()[0].handedness = -1;
	shape.triangles()[0].tangent = {1, 0, 0};
	shape.triangles()[1].handedness = -1;
	shape.triangles()[1].tangent = {0, 1, 0};
	shape.triangles()[2].handedness = 1;
	shape.triangles()[2].tangent = {0, 0, 1};

	ASSERT_TRUE(shape.computeVertexTangent());

	EXPECT_EQ(shape.vertices()[0].handedness, -1.0F);
	// Only triangles with the winning sign add their tangent: (1, 0, 0) + (0, 1, 0), normalized.
	// Triangle 2's (0, 0, 1) is left out, as mixing signs could cancel the sum.
	expectNear(shape.vertices()[0].tangent, {1.0F / std::sqrt(2.0F), 1.0F / std::sqrt(2.0F), 0});
	/* Vertex 1: triangles 0 (-1) and 2 (+1): a tie gives +1 and only triangle 2's tangent. */
	EXPECT_EQ(shape.vertices()[1].handedness, 1.0F);
	expectNear(shape.vertices()[1].tangent, {0, 0, 1});
	EXPECT_FALSE(shape.hasNormals()) << "the tangent step leaves normals alone";
}

TEST(ShapeTest, VertexNormalCountsATriangleOncePerCorner)
{
	TestShape shape;
	shape.addVertex({0, 0, 0}, Up, NoUV);
	shape.addVertex({1, 0, 0}, Up, NoUV);
	shape.addVertex({5, 5, 5}, Up, NoUV);
	// Vertex 0 fills two corners of the first triangle and one of the second, so its sum is 2 ×
	// (1, 0, 0) + (0, 1, 0). For vertex 1 it is the other way round.
	shape.addTriangle(makeTriangle(0, 0, 1));
	shape.addTriangle(makeTriangle(0, 1, 1));
	// Set after the triangles are added and not computed, since triangles with a repeated corner
	// have no normal of their own.
	shape.triangles()[0].normal = {1, 0, 0};
	shape.triangles()[1].normal = {0, 1, 0};

	ASSERT_TRUE(shape.computeVertexNormal());
	expectNear(shape.vertices()[0].normal, Vector3{2, 1, 0}.normalized());
	expectNear(shape.vertices()[1].normal, Vector3{1, 2, 0}.normalized());
	EXPECT_EQ(shape.vertices()[2].normal, Vector3(0, 0, 0)) << "a vertex without triangle";
	EXPECT_TRUE(shape.hasNormals());
}

struct RefusedComputation
{
	// Used twice: inside the expected message for a missing vertex, and as the name of the test
	// case.
	const char * name;
	// A plain function pointer, so a lambda in the table below must not capture anything.
	bool (*run) (TestShape &);
	// Kept as a full text because the wording differs: the triangle steps report empty geometry
	// data, the vertex steps empty geometry.
	const char * emptyMessage;
};

class ShapeComputationRefusal : public ::testing::TestWithParam< RefusedComputation >
{
};

TEST_P(ShapeComputationRefusal, EmptyOrDanglingGeometryIsRefusedUntouched)
{
	const auto & computation = GetParam();

	{
		CapturedLog log;
		TestShape empty;
		// Without the flag, the steps that need texture coordinates could refuse for that reason
		// instead of the empty geometry.
		empty.setHasTextureCoordinates(true);

		EXPECT_FALSE(computation.run(empty));
		EXPECT_EQ(log.count(Severity::Error, TracerTag, computation.emptyMessage), 1U);
		// The refusal must stop at the first reason and not go on to log others.
		EXPECT_EQ(log.size(), 1U);
	}

	CapturedLog log;
	TestShape dangling;
	dangling.addVertex({0, 0, 0}, Up, NoUV);
	dangling.addVertex({1, 0, 0}, Up, {1, 0, 0});
	// Vertex 7 does not exist, although corners 0 and 1 do. A step that wrote results as it went
	// would have changed something before reaching the bad corner.
	dangling.addTriangle(makeTriangle(0, 1, 7));
	// A length of 5 cannot come out of a normal computation, so any recalculation would show.
	dangling.triangles()[0].normal = {0, 0, 5};
	const auto before = dangling;

	EXPECT_FALSE(computation.run(dangling));
	EXPECT_EQ(log.count(Severity::Error, TracerTag, std::string{"Shape::"} + computation.name + "(), a triangle refers to a vertex that does not exist, nothing computed !"), 1U);
	EXPECT_EQ(dangling.triangles()[0].normal, before.triangles()[0].normal);
	EXPECT_EQ(dangling.vertices()[0].normal, before.vertices()[0].normal);
	EXPECT_EQ(dangling.vertices()[0].tangent, before.vertices()[0].tangent);
	EXPECT_FALSE(dangling.hasNormals());
}

// The last argument turns the method name into the case name. GoogleTest wants such names unique
// and made of letters, digits and underscores, which a new entry has to respect.
INSTANTIATE_TEST_SUITE_P(
	ShapeTest, ShapeComputationRefusal,
	::testing::Values(
		RefusedComputation{"computeTriangleNormal", [] (TestShape & shape) { return shape.computeTriangleNormal(); }, "Shape::computeTriangleNormal(), geometry data is empty !"},
		RefusedComputation{"computeTriangleTangent", [] (TestShape & shape) { return shape.computeTriangleTangent(); }, "Shape::computeTriangleTangent(), geometry data is empty !"},
		RefusedComputation{"computeTriangleTBNSpace", [] (TestShape & shape) { return shape.computeTriangleTBNSpace(); }, "Shape::computeTriangleTBNSpace(), geometry data is empty !"},
		RefusedComputation{"computeTriangleTangentFromEdge", [] (TestShape & shape) { return shape.computeTriangleTangentFromEdge(); }, "Shape::computeTriangleTangentFromEdge(), geometry data is empty !"},
		RefusedComputation{"computeVertexNormal", [] (TestShape & shape) { return shape.computeVertexNormal(); }, "Shape::computeVertexNormal(), geometry is empty !"},
		RefusedComputation{"computeVertexTangent", [] (TestShape & shape) { return shape.computeVertexTangent(); }, "Shape::computeVertexTangent(), geometry is empty !"},
		RefusedComputation{"computeVertexTBNSpace", [] (TestShape & shape) { return shape.computeVertexTBNSpace(); }, "Shape::computeVertexTBNSpace(), geometry is empty !"}),
	[] (const auto & testCase) { return std::string{testCase.param.name}; });

TEST_F(QuadShape, TangentComputationsNeedTextureCoordinates)
{
	CapturedLog log;
	// The vertices still hold their coordinates; it is the flag that decides whether they may be
	// used.
	shape.setHasTextureCoordinates(false);

	EXPECT_FALSE(shape.computeTriangleTBNSpace());
	EXPECT_FALSE(shape.computeTriangleTangent());
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "Shape::computeTriangleTBNSpace(), there is no texture coordinates !"), 1U);
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "Shape::computeTriangleTangent(), there is no texture coordinates !"), 1U);
	// The combined step also computes normals, so a normal still at zero shows that it refused
	// before writing anything.
	EXPECT_EQ(shape.triangles()[0].normal, Vector3(0, 0, 0));
}

TEST(ShapeTest, MirrorTransformFlipsNormalAndHandedness)
{
	TestShape shape;
	shape.addVertex({1, 2, 3}, {1, 0, 0}, NoUV);
	shape.vertices()[0].tangent = {0, 1, 0};

	// The second argument asks for the bounding properties to be updated afterwards, which the box
	// check below relies on.
	ASSERT_TRUE(shape.transform(Matrix4::scaling({-1, 1, 1}), true));

	const auto & vertex = shape.vertices()[0];
	EXPECT_EQ(vertex.position, Vector3(-1, 2, 3));
	expectNear(vertex.normal, {-1, 0, 0});
	expectNear(vertex.tangent, {0, 1, 0});
	// A mirroring matrix turns the orientation of the tangent frame around. The normal and tangent
	// cannot express that, so the sign has to change from +1 to -1.
	EXPECT_EQ(vertex.handedness, -1.0F);
	EXPECT_EQ(shape.boundingBox().minimum, Vector3(-1, 2, 3));
}

TEST(ShapeTest, TransformKeepsNormalsPerpendicularUnderShear)
{
	/* A plane with normal (1, 1, 0) through the origin; scale X by 2: points (1, -1, 0) and (0, 0, 1) stay on the plane's image. */
	TestShape shape;
	shape.addVertex({0, 0, 0}, Vector3{1, 1, 0}.normalized(), NoUV);
	shape.vertices()[0].tangent = Vector3{1, -1, 0}.normalized();

	auto matrix = Matrix4::scaling({2, 1, 1});
	// Element 12 is the x translation. It moves the position to (5, 0, 0) but must not affect the
	// normal or the tangent.
	matrix[12] = 5;
	ASSERT_TRUE(shape.transform(matrix, false));

	const auto & vertex = shape.vertices()[0];
	EXPECT_EQ(vertex.position, Vector3(5, 0, 0));
	// Normals go through the inverse transpose: (1, 1, 0) becomes (1/2, 1, 0), along (1, 2, 0).
	// Multiplying by the matrix itself would give (2, 1, 0), whose product with (2, -1, 0) is 3
	// and not 0.
	expectNear(vertex.normal, Vector3{1, 2, 0}.normalized());
	EXPECT_NEAR(Vector3::dotProduct(vertex.normal, Vector3{2, -1, 0}), 0.0F, 1e-6F) << "the image of an in-plane direction";
	EXPECT_NEAR(Vector3::dotProduct(vertex.normal, vertex.tangent), 0.0F, 1e-6F);
	EXPECT_NEAR(vertex.tangent.length(), 1.0F, 1e-6F);
	EXPECT_EQ(vertex.handedness, 1.0F);
	EXPECT_EQ(shape.boundingBox().minimum, Vector3(FLT_MAX, FLT_MAX, FLT_MAX)) << "no update asked";
}

TEST(ShapeTest, UniformScaleKeepsUnitNormalsAndTangents)
{
	TestShape shape;
	shape.addVertex({1, 1, 1}, Vector3{0, 1, 1}.normalized(), NoUV);

	ASSERT_TRUE(shape.transform(Matrix4::scaling({2, 2, 2}), true));
	EXPECT_EQ(shape.vertices()[0].position, Vector3(2, 2, 2));
	// Doubling the size halves a normal in the inverse transpose and doubles a tangent, so both
	// have to be normalized again.
	EXPECT_NEAR(shape.vertices()[0].normal.length(), 1.0F, 1e-6F);
	EXPECT_NEAR(shape.vertices()[0].tangent.length(), 1.0F, 1e-6F);
}

TEST(ShapeTest, TrianglesReferToVerticesNamesTheCaller)
{
	CapturedLog log;
	TestShape shape;
	// With no triangles there is nothing that could refer to a missing vertex, so the answer is
	// true and nothing is logged.
	EXPECT_TRUE(shape.trianglesReferToVertices("anything"));

	shape.addVertex({0, 0, 0}, Up, NoUV);
	shape.addTriangle(makeTriangle(0, 0, 1));
	// The argument only names the calling operation in the message; it has no influence on the
	// check.
	EXPECT_FALSE(shape.trianglesReferToVertices("merge"));
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "Shape::merge(), a triangle refers to a vertex that does not exist, nothing computed !"), 1U);
}

TEST(ShapeTest, FiniteCheckCoversEveryFloatButInfluences)
{
	// Each entry damages a single float of one field, in varying components, with NaN or an
	// infinity. A float field added to the vertex needs an entry here as well.
	const std::vector< void (*) (TestShape &) > spoilers{
		[] (TestShape & shape) { shape.vertices()[0].position[1] = std::numeric_limits< float >::quiet_NaN(); },
		[] (TestShape & shape) { shape.vertices()[0].tangent[2] = std::numeric_limits< float >::infinity(); },
		[] (TestShape & shape) { shape.vertices()[0].normal[0] = std::numeric_limits< float >::quiet_NaN(); },
		[] (TestShape & shape) { shape.vertices()[0].textureCoordinates[2] = std::numeric_limits< float >::quiet_NaN(); },
		[] (TestShape & shape) { shape.vertices()[0].secondaryTextureCoordinates[1] = -std::numeric_limits< float >::infinity(); },
		[] (TestShape & shape) { shape.vertices()[0].weights[3] = std::numeric_limits< float >::quiet_NaN(); },
		[] (TestShape & shape) { shape.vertices()[0].handedness = std::numeric_limits< float >::quiet_NaN(); },
		[] (TestShape & shape) { shape.vertexColors()[0][3] = std::numeric_limits< float >::infinity(); },
	};

	TestShape clean;
	clean.addVertex({0, 0, 0}, Up, NoUV);
	clean.addVertexColor({1, 1, 1, 1});
	// Influences are integers and cannot be NaN; odd values such as -7 do not count against the
	// shape.
	clean.vertices()[0].influences = {-7, 1 << 30, 0, 0};
	EXPECT_TRUE(clean.hasOnlyFiniteData());

	for ( size_t index = 0; index < spoilers.size(); ++index )
	{
		// Starts from a fresh copy each time, so a failure is due to one damaged value only.
		auto spoiled = clean;
		spoilers[index](spoiled);
		EXPECT_FALSE(spoiled.hasOnlyFiniteData()) << "case " << index;
	}
}

TEST(ShapeTest, AdjacencyListsEveryCornerInTriangleOrder)
{
	TestShape shape;
	shape.addVertex({0, 0, 0}, Up, NoUV);
	shape.addVertex({1, 0, 0}, Up, NoUV);
	shape.addTriangle(makeTriangle(0, 1, 0));
	shape.addTriangle(makeTriangle(1, 1, 1));

	const auto adjacency = shape.buildVertexToTriangleAdjacency();

	ASSERT_EQ(adjacency.size(), 2U);
	// The first triangle uses vertex 0 at two corners and is listed twice. Code that sums over
	// these lists therefore weights a triangle by its corners, not once per triangle.
	EXPECT_EQ(adjacency[0], (std::vector< uint64_t >{0, 0}));
	EXPECT_EQ(adjacency[1], (std::vector< uint64_t >{0, 1, 1, 1}));
}

/* Vertex buffers. */

namespace
{
	using Floats = std::vector< float >;
	using Indices = std::vector< uint32_t >;

	// Bundles the five choices that describe a vertex layout. The fields follow the parameter
	// order of the buffer functions, since cases are written as plain lists of values.
	struct VertexFormatCase
	{
		NormalType normal;
		TextureCoordinatesType primary;
		VertexColorType color;
		SkeletalAnimationType skeletal;
		TextureCoordinatesType secondary;
	};

	uint32_t
	strideOf (const VertexFormatCase & format)
	{
		return vertexStride(format.normal, format.primary, format.color, format.skeletal, format.secondary);
	}

	/** @brief Two triangles over four vertices with every field distinct, tangent-space consistent, and two colours per vertex use. */
	TestShape
	bufferSample ()
	{
		TestShape shape;

		for ( int index = 0; index < 4; ++index )
		{
			const auto base = float(index);
			// Vertices are pushed directly, so the shape's flags for normals and texture
			// coordinates stay unset; the buffers are written from the format asked for.
			ShapeVertex< float > vertex{{base, base * 2, -base}, {0, 0, 1}, {base / 4, 1 - base / 4, base / 8}};
			// Normal (0, 0, 1) and tangent (1, 0, 0) are perpendicular, so the binormal is (0, 1,
			// 0) times the handedness, and that sign can be read back from a buffer.
			vertex.tangent = {1, 0, 0};
			vertex.handedness = index % 2 == 0 ? 1.0F : -1.0F;
			vertex.influences = {index, index + 1, -1, 7};
			// Powers of two are exact as floats. The fourth influence and weight differ from the
			// defaults, so a format with three can be seen to drop them.
			vertex.weights = {0.5F, 0.25F, 0.125F, 0.0625F};
			vertex.secondaryTextureCoordinates = {base / 10, base / 20};
			shape.vertices().push_back(vertex);
			shape.vertexColors().push_back({0.25F * base, 0.5F, 0.75F, 1 - 0.25F * base});
		}

		shape.addTriangle(makeTriangle(0, 1, 2));
		shape.addTriangle(makeTriangle(2, 1, 3));
		shape.triangles()[0].vertexColorIndices = {0, 1, 2};
		// Vertices 1 and 2 are used by both triangles with different colours, which an indexed
		// buffer cannot keep apart.
		shape.triangles()[1].vertexColorIndices = {3, 3, 3};

		return shape;
	}
}

TEST(ShapeTest, StrideSumsTheChosenBlocks)
{
	EXPECT_EQ(strideOf({NormalType::None, TextureCoordinatesType::None, VertexColorType::None, SkeletalAnimationType::None, TextureCoordinatesType::None}), 3U);
	EXPECT_EQ(strideOf({NormalType::Normal, TextureCoordinatesType::UV, VertexColorType::None, SkeletalAnimationType::None, TextureCoordinatesType::None}), 8U);
	// Position 3, tangent space 9, UVW 3, RGBA 4, four influences with weights 8 and UV 2 add up
	// to 29 floats, not bytes.
	EXPECT_EQ(strideOf({NormalType::TangentSpace, TextureCoordinatesType::UVW, VertexColorType::RGBA, SkeletalAnimationType::FourInfluencesAndWeights, TextureCoordinatesType::UV}), 29U);
	EXPECT_EQ(strideOf({NormalType::TangentAndNormal, TextureCoordinatesType::None, VertexColorType::Gray, SkeletalAnimationType::ThreeInfluencesAndWeights, TextureCoordinatesType::UVW}), 3U + 6U + 1U + 6U + 3U);
	EXPECT_EQ(strideOf({NormalType::None, TextureCoordinatesType::None, VertexColorType::RGB, SkeletalAnimationType::ThreeInfluences, TextureCoordinatesType::None}), 9U);
}

TEST_F(QuadShape, IndexedBufferOfAQuadWritesFourVerticesAndSixIndices)
{
	// Filled beforehand to show that old content is replaced and not appended to.
	Floats floats{99, 99};
	Indices indices;

	const auto stride = shape.createIndexedVertexBuffer(floats, indices, NormalType::Normal, TextureCoordinatesType::UV, VertexColorType::None, SkeletalAnimationType::None, TextureCoordinatesType::None);

	ASSERT_EQ(stride, 8U);
	EXPECT_EQ(floats.size(), 32U);
	EXPECT_EQ(indices, (Indices{0, 1, 2, 0, 2, 3}));
	// With a stride of 8, vertex 2 occupies floats 16 to 23: position, normal, then its two
	// texture coordinates.
	EXPECT_EQ(Floats(floats.begin() + 16, floats.begin() + 24), (Floats{1, 1, 0, 0, 0, 1, 1, 1}));
}

TEST(ShapeTest, TangentSpaceBlockCarriesTheSignedBinormal)
{
	auto shape = bufferSample();
	Floats floats;
	Indices indices;

	ASSERT_EQ(shape.createIndexedVertexBuffer(floats, indices, NormalType::TangentSpace, TextureCoordinatesType::None, VertexColorType::None, SkeletalAnimationType::None, TextureCoordinatesType::None), 12U);

	/* Vertex 1 has handedness -1, normal (0, 0, 1) and tangent (1, 0, 0). */
	EXPECT_EQ(Floats(floats.begin() + 12 + 3, floats.begin() + 24), (Floats{1, 0, 0, 0, -1, 0, 0, 0, 1}));
	EXPECT_EQ(Floats(floats.begin() + 6, floats.begin() + 9), (Floats{0, 1, 0}));

	TestShape back;
	ASSERT_TRUE(back.readIndexedVertexBuffer(floats, indices, {}, NormalType::TangentSpace, TextureCoordinatesType::None, VertexColorType::None, SkeletalAnimationType::None, TextureCoordinatesType::None));
	// Handedness is not stored as a number of its own; the reader recovers it from the side the
	// binormal points to.
	EXPECT_EQ(back.vertices()[1].handedness, -1.0F);
	EXPECT_EQ(back.vertices()[0].handedness, 1.0F);
	EXPECT_TRUE(back.hasNormals());
	EXPECT_FALSE(back.hasTextureCoordinates());
}

TEST(ShapeTest, SharedVertexTakesTheColourOfItsFirstUse)
{
	auto shape = bufferSample();
	Floats floats;
	Indices indices;

	ASSERT_EQ(shape.createIndexedVertexBuffer(floats, indices, NormalType::None, TextureCoordinatesType::None, VertexColorType::RGBA, SkeletalAnimationType::None, TextureCoordinatesType::None), 7U);

	/* Vertex 2 is first met in triangle 0 with colour 2, then in triangle 1 with colour 3. */
	EXPECT_EQ(Floats(floats.begin() + 2 * 7 + 3, floats.begin() + 3 * 7), (Floats{0.5F, 0.5F, 0.75F, 0.5F}));
	EXPECT_EQ(Floats(floats.begin() + 3 * 7 + 3, floats.begin() + 4 * 7), (Floats{0.75F, 0.5F, 0.75F, 0.25F}));
}

TEST(ShapeTest, GrayColourReadsBackAsGrey)
{
	auto shape = bufferSample();
	Floats floats;
	Indices indices;
	ASSERT_NE(shape.createIndexedVertexBuffer(floats, indices, NormalType::None, TextureCoordinatesType::None, VertexColorType::Gray, SkeletalAnimationType::None, TextureCoordinatesType::None), 0U);

	TestShape back;
	ASSERT_TRUE(back.readIndexedVertexBuffer(floats, indices, {}, NormalType::None, TextureCoordinatesType::None, VertexColorType::Gray, SkeletalAnimationType::None, TextureCoordinatesType::None));
	// The gray value is the red component of (0.25, 0.5, 0.75, 0.75), not an average. It is spread
	// over three components on reading, and alpha becomes 1.
	EXPECT_EQ(back.vertexColors()[1], Vector4(0.25F, 0.25F, 0.25F, 1));
	// The source used colour 3 for all three corners; after reading, colours are numbered like the
	// vertices that carry them.
	EXPECT_EQ(back.triangles()[1].vertexColorIndices, (std::array< uint32_t, 3 >{2, 1, 3}));
}

TEST(ShapeTest, MissingVertexOrColourEmptiesTheBuffers)
{
	CapturedLog log;
	auto shape = bufferSample();
	// Only the second triangle is broken, so the writer may already have stored part of the first
	// when it finds out; the caller must still get empty buffers.
	shape.triangles()[1].vertexIndices[2] = 7;
	Floats floats{1, 2, 3};
	Indices indices{1};

	EXPECT_EQ(shape.createIndexedVertexBuffer(floats, indices, NormalType::Normal, TextureCoordinatesType::UV, VertexColorType::None, SkeletalAnimationType::None, TextureCoordinatesType::None), 0U);
	EXPECT_TRUE(floats.empty());
	EXPECT_TRUE(indices.empty());
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "Shape::createIndexedVertexBuffer(), a triangle refers to a vertex (or a vertex color) that does not exist !"), 1U);

	auto colours = bufferSample();
	// There are four colours, 0 to 3, so index 4 is the first one past the end.
	colours.triangles()[0].vertexColorIndices[1] = 4;
	EXPECT_NE(colours.createIndexedVertexBuffer(floats, indices, NormalType::None, TextureCoordinatesType::None, VertexColorType::None, SkeletalAnimationType::None, TextureCoordinatesType::None), 0U) << "colour indices matter only with colours";
	EXPECT_EQ(colours.createIndexedVertexBuffer(floats, indices, NormalType::None, TextureCoordinatesType::None, VertexColorType::RGB, SkeletalAnimationType::None, TextureCoordinatesType::None), 0U);

	floats = {1};
	EXPECT_EQ(shape.createVertexBuffer(floats, NormalType::None, TextureCoordinatesType::None, VertexColorType::None, SkeletalAnimationType::None, TextureCoordinatesType::None), 0U);
	EXPECT_TRUE(floats.empty());
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "Shape::createVertexBuffer(), a triangle refers to a vertex (or a vertex color) that does not exist !"), 1U);
}

TEST(ShapeTest, InfluencesTravelAsFloatsAndRoundBack)
{
	auto shape = bufferSample();
	Floats floats;
	Indices indices;
	// Position, three influences and three weights make 9 floats; the fourth influence and weight
	// are dropped.
	ASSERT_EQ(shape.createIndexedVertexBuffer(floats, indices, NormalType::None, TextureCoordinatesType::None, VertexColorType::None, SkeletalAnimationType::ThreeInfluencesAndWeights, TextureCoordinatesType::None), 9U);
	EXPECT_EQ(Floats(floats.begin() + 9, floats.begin() + 18), (Floats{1, 2, -1, 1, 2, -1, 0.5F, 0.25F, 0.125F}));

	/* Disturbed values round half away from zero; values that are no index read as no joint. */
	floats[3] = -0.5F;
	floats[4] = 2.49F;
	floats[5] = std::numeric_limits< float >::quiet_NaN();
	floats[12] = 3e9F;

	TestShape back;
	ASSERT_TRUE(back.readIndexedVertexBuffer(floats, indices, {}, NormalType::None, TextureCoordinatesType::None, VertexColorType::None, SkeletalAnimationType::ThreeInfluencesAndWeights, TextureCoordinatesType::None));
	EXPECT_EQ(back.vertices()[0].influences, (std::array< int32_t, 4 >{-1, 2, -1, -1}));
	EXPECT_EQ(back.vertices()[1].influences, (std::array< int32_t, 4 >{-1, 2, -1, -1}));
	EXPECT_EQ(back.vertices()[1].weights, Vector4(0.5F, 0.25F, 0.125F, 0));
}

class ShapeBufferFormats : public ::testing::TestWithParam< VertexFormatCase >
{
};

TEST_P(ShapeBufferFormats, FlattenedShapeReadsBackToTheSameShape)
{
	const auto format = GetParam();
	const auto shape = bufferSample();
	// Both groups together cover the two triangles; they are handed to the reader because a buffer
	// does not contain them.
	const std::vector< Group > groups{{0, 1}, {1, 1}};

	Floats floats;
	Indices indices;
	const auto stride = shape.createIndexedVertexBuffer(floats, indices, format.normal, format.primary, format.color, format.skeletal, format.secondary);
	ASSERT_EQ(stride, strideOf(format));

	TestShape indexed;
	ASSERT_TRUE(indexed.readIndexedVertexBuffer(floats, indices, groups, format.normal, format.primary, format.color, format.skeletal, format.secondary));

	Floats flat;
	ASSERT_EQ(shape.createVertexBuffer(flat, format.normal, format.primary, format.color, format.skeletal, format.secondary), stride);
	// Without indices each corner is written out: 2 triangles of 3 corners make 6 vertices.
	ASSERT_EQ(flat.size(), 6U * stride);

	TestShape plain;
	ASSERT_TRUE(plain.readVertexBuffer(flat, {}, format.normal, format.primary, format.color, format.skeletal, format.secondary));
	// No groups were given, so the reader makes one over all triangles.
	EXPECT_EQ(plain.groups(), (std::vector< Group >{{0, 2}}));
	ASSERT_EQ(plain.vertices().size(), 6U);

	EXPECT_EQ(indexed.groups(), groups);
	ASSERT_EQ(indexed.vertices().size(), shape.vertices().size());
	ASSERT_EQ(indexed.triangles().size(), 2U);

	const ShapeVertex< float > blank;
	const bool tangents = format.normal == NormalType::TangentAndNormal || format.normal == NormalType::TangentSpace;
	const bool skinned = format.skeletal != SkeletalAnimationType::None;
	const bool four = format.skeletal == SkeletalAnimationType::FourInfluences || format.skeletal == SkeletalAnimationType::FourInfluencesAndWeights;
	const bool weights = format.skeletal == SkeletalAnimationType::ThreeInfluencesAndWeights || format.skeletal == SkeletalAnimationType::FourInfluencesAndWeights;

	/* What each vertex should hold after the trip: the fields of the format, defaults elsewhere. */
	const auto expected = [&] (const ShapeVertex< float > & source) {
		ShapeVertex< float > vertex;
		vertex.position = source.position;
		vertex.normal = format.normal != NormalType::None ? source.normal : blank.normal;
		vertex.tangent = tangents ? source.tangent : blank.tangent;
		// Only the tangent space format holds a binormal to recover the sign from; the others come
		// back with +1.
		vertex.handedness = format.normal == NormalType::TangentSpace ? source.handedness : 1;
		if ( format.primary != TextureCoordinatesType::None )
		{
			vertex.textureCoordinates = {source.textureCoordinates[0], source.textureCoordinates[1], format.primary == TextureCoordinatesType::UVW ? source.textureCoordinates[2] : 0};
		}
		vertex.secondaryTextureCoordinates = format.secondary != TextureCoordinatesType::None ? source.secondaryTextureCoordinates : blank.secondaryTextureCoordinates;
		if ( skinned )
		{
			vertex.influences = source.influences;
			if ( !four )
			{
				// A format with three influences leaves the fourth unused, which reads back as no
				// joint with weight 0.
				vertex.influences[3] = -1;
			}
		}
		if ( weights )
		{
			vertex.weights = source.weights;
			if ( !four )
			{
				vertex.weights[3] = 0;
			}
		}
		return vertex;
	};
	const auto expectedColor = [&] (const Vector4 & source) {
		switch ( format.color )
		{
			// Formats without alpha come back opaque.
			case VertexColorType::Gray : return Vector4{source[0], source[0], source[0], 1};
			case VertexColorType::RGB : return Vector4{source[0], source[1], source[2], 1};
			default : return source;
		}
	};

	for ( size_t triangle = 0; triangle < 2; ++triangle )
	{
		for ( size_t corner = 0; corner < 3; ++corner )
		{
			// Compared corner by corner through the triangles, since the flat result numbers its
			// vertices differently from the source.
			const auto sourceIndex = shape.triangles()[triangle].vertexIndices[corner];
			const auto want = expected(shape.vertices()[sourceIndex]);

			for ( const auto * result : {&indexed, &plain} )
			{
				const auto index = result->triangles()[triangle].vertexIndices[corner];
				const auto & got = result->vertices()[index];
				EXPECT_EQ(got.position, want.position);
				EXPECT_EQ(got.normal, want.normal);
				EXPECT_EQ(got.tangent, want.tangent);
				EXPECT_EQ(got.handedness, want.handedness);
				EXPECT_EQ(got.textureCoordinates, want.textureCoordinates);
				EXPECT_EQ(got.secondaryTextureCoordinates, want.secondaryTextureCoordinates);
				EXPECT_EQ(got.influences, want.influences);
				EXPECT_EQ(got.weights, want.weights);
			}

			if ( format.color != VertexColorType::None )
			{
				/* The non-indexed buffer keeps every corner's own colour. */
				const auto & colorIndex = plain.triangles()[triangle].vertexColorIndices[corner];
				// Checked for the flat buffer only: the indexed one keeps just the first colour of
				// a shared vertex.
				EXPECT_EQ(plain.vertexColors()[colorIndex], expectedColor(shape.vertexColors()[shape.triangles()[triangle].vertexColorIndices[corner]]));
			}
			else
			{
				EXPECT_TRUE(plain.vertexColors().empty());
			}
		}
	}

	EXPECT_EQ(indexed.hasNormals(), format.normal != NormalType::None);
	EXPECT_EQ(indexed.hasTextureCoordinates(), format.primary != TextureCoordinatesType::None);
	// Vertex 3 at (3, 6, -3) gives the x and y maximum and vertex 0 the z maximum of 0, so reading
	// also updates the box without a separate call.
	EXPECT_EQ(indexed.boundingBox().maximum, Vector3(3, 6, 0));
}

namespace
{
	std::vector< VertexFormatCase >
	everyVertexFormat ()
	{
		std::vector< VertexFormatCase > formats;

		// The bounds are the highest value of each enumeration, written by hand: 4 × 3 × 4 × 5 × 3
		// = 720 formats. A new enumerator is not covered until its bound is raised.
		for ( int normal = 0; normal <= 3; ++normal )
		{
			for ( int primary = 0; primary <= 2; ++primary )
			{
				for ( int color = 0; color <= 3; ++color )
				{
					for ( int skeletal = 0; skeletal <= 4; ++skeletal )
					{
						for ( int secondary = 0; secondary <= 2; ++secondary )
						{
							formats.push_back({NormalType(normal), TextureCoordinatesType(primary), VertexColorType(color), SkeletalAnimationType(skeletal), TextureCoordinatesType(secondary)});
						}
					}
				}
			}
		}

		return formats;
	}
}

INSTANTIATE_TEST_SUITE_P(ShapeTest, ShapeBufferFormats, ::testing::ValuesIn(everyVertexFormat()));

TEST(ShapeTest, InconsistentBuffersAreRefusedSilently)
{
	CapturedLog log;
	TestShape shape = bufferSample();

	struct Case
	{
		const char * name;
		bool (*run) (TestShape &);
	};

	// Without options the stride is 3: 10 floats leave one over, and 12 make four vertices, which
	// is no whole number of triangles. The wrapping group starts at 1 and adds 0xFFFFFFFF, which
	// is 0 in 32 bits, so a check on the plain sum would accept it.
	const std::vector< Case > cases{
		{"floats not a multiple of the stride", [] (TestShape & target) { const Floats floats(10, 1.0F); const Indices indices{0, 1, 2}; return target.readIndexedVertexBuffer(floats, indices, {}, NormalType::None, TextureCoordinatesType::None, VertexColorType::None, SkeletalAnimationType::None, TextureCoordinatesType::None); }},
		{"indices not a multiple of three", [] (TestShape & target) { const Floats floats(9, 1.0F); const Indices indices{0, 1}; return target.readIndexedVertexBuffer(floats, indices, {}, NormalType::None, TextureCoordinatesType::None, VertexColorType::None, SkeletalAnimationType::None, TextureCoordinatesType::None); }},
		{"index past the vertices", [] (TestShape & target) { const Floats floats(9, 1.0F); const Indices indices{0, 1, 3}; return target.readIndexedVertexBuffer(floats, indices, {}, NormalType::None, TextureCoordinatesType::None, VertexColorType::None, SkeletalAnimationType::None, TextureCoordinatesType::None); }},
		{"group past the triangles", [] (TestShape & target) { const Floats floats(9, 1.0F); const Indices indices{0, 1, 2, 2, 1, 0, 0, 0, 0, 1, 1, 1}; return target.readIndexedVertexBuffer(floats, indices, {{0, 5}}, NormalType::None, TextureCoordinatesType::None, VertexColorType::None, SkeletalAnimationType::None, TextureCoordinatesType::None); }},
		{"wrapping group", [] (TestShape & target) { const Floats floats(9, 1.0F); const Indices indices{0, 1, 2}; return target.readIndexedVertexBuffer(floats, indices, {{1, 0xFFFFFFFFU}}, NormalType::None, TextureCoordinatesType::None, VertexColorType::None, SkeletalAnimationType::None, TextureCoordinatesType::None); }},
		{"plain floats not a multiple of a triangle", [] (TestShape & target) { const Floats floats(12, 1.0F); return target.readVertexBuffer(floats, {}, NormalType::None, TextureCoordinatesType::None, VertexColorType::None, SkeletalAnimationType::None, TextureCoordinatesType::None); }},
		{"plain group past the triangles", [] (TestShape & target) { const Floats floats(9, 1.0F); return target.readVertexBuffer(floats, {{0, 1}, {1, 1}}, NormalType::None, TextureCoordinatesType::None, VertexColorType::None, SkeletalAnimationType::None, TextureCoordinatesType::None); }},
	};

	for ( const auto & testCase : cases )
	{
		// Each case starts from a filled shape, so the empty lists afterwards show that a refusal
		// drops the earlier geometry as well.
		auto target = shape;
		EXPECT_FALSE(testCase.run(target)) << testCase.name;
		EXPECT_TRUE(target.vertices().empty()) << testCase.name;
		EXPECT_TRUE(target.triangles().empty()) << testCase.name;
		EXPECT_EQ(target.groups(), (std::vector< Group >{{0, 0}})) << testCase.name;
	}

	// Reading reports bad input through its result alone, whereas writing a buffer logs an error
	// for a missing vertex or colour.
	EXPECT_EQ(log.size(), 0U);
}
