/*
 * Feeds a builder vertex by vertex and checks the shape it fills and the errors it logs. A
 * construction is begun with a mode, attributes are declared, newVertex() commits them, and
 * endConstruction() finishes the work. Committed vertices wait in slots until they make a
 * triangle, by rules that depend on the mode. The options decide which attributes must be
 * declared, which are replaced by global or computed values, and how the finished geometry is
 * changed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Base/VertexFactory/ShapeBuilder.hpp"
#include "Support/CapturedLog.hpp"

using namespace Ovl::Base::VertexFactory;
using Ovl::Base::Severity;
using Ovl::Tests::CapturedLog;

namespace
{
	using TestShape = Shape< float, uint32_t >;
	using Builder = ShapeBuilder< float, uint32_t >;
	using Options = ShapeBuilderOptions< float >;
	using Vector3 = TestShape::Vector3;
	using Vector4 = TestShape::Vector4;
	using Corners = std::array< Vector3, 3 >;

	constexpr auto TracerTag{"VertexFactory::ShapeBuilder"};

	/* Five points a to e, with distinct positions. */
	const std::array< Vector3, 5 > Points{Vector3{0, 0, 0}, Vector3{1, 0, 0}, Vector3{0, 1, 0}, Vector3{1, 1, 0}, Vector3{2, 1, 0}};

	/** @brief The corner positions of every triangle, in order. */
	std::vector< Corners >
	trianglePositions (const TestShape & shape)
	{
		// Positions rather than indices, so the comparison holds however the shape numbers its
		// vertices.
		std::vector< Corners > result;

		for ( const auto & triangle : shape.triangles() )
		{
			result.push_back({shape.vertices()[triangle.vertexIndices[0]].position, shape.vertices()[triangle.vertexIndices[1]].position, shape.vertices()[triangle.vertexIndices[2]].position});
		}

		return result;
	}

	// Declares only a position per vertex, so the options in use must not require anything else.
	// The count may be at most 5, the size of Points. It returns void because ASSERT_TRUE needs
	// that, and a failure there leaves this helper but not the calling test.
	void
	feed (Builder & builder, size_t count)
	{
		for ( size_t index = 0; index < count; ++index )
		{
			builder.setPosition(Points[index]);
			ASSERT_TRUE(builder.newVertex());
		}
	}

	struct ModeCase
	{
		const char * name;
		ConstructionMode mode;
		// Triangles as indices into Points, not into the vertices of the shape.
		std::vector< std::array< size_t, 3 > > expected;
	};

	class ShapeBuilderModes : public ::testing::TestWithParam< ModeCase >
	{
	};
}

TEST_P(ShapeBuilderModes, FiveVerticesMakeTheModesTriangles)
{
	TestShape shape;
	Builder builder{shape};

	builder.beginConstruction(GetParam().mode);
	feed(builder, 5);
	builder.endConstruction();

	std::vector< Corners > expected;
	for ( const auto & corners : GetParam().expected )
	{
		expected.push_back({Points[corners[0]], Points[corners[1]], Points[corners[2]]});
	}

	EXPECT_EQ(trianglePositions(shape), expected);
	// Only the plain triangle mode expects a single triangle; its two waiting points never reach
	// the shape, which leaves 3 vertices. Strip and fan use all 5.
	EXPECT_EQ(shape.vertices().size(), GetParam().expected.size() == 1 ? 3U : 5U);
}

// In the strip, the second triangle is {2, 1, 3} and not {1, 2, 3}: the swap keeps its winding
// equal to its neighbours'. In the fan, each triangle starts at point 0 and takes the last two
// points.
INSTANTIATE_TEST_SUITE_P(
	ShapeBuilderTest, ShapeBuilderModes,
	::testing::Values(
		/* Triangles: d and e wait in the slots. */
		ModeCase{"Triangles", ConstructionMode::Triangles, {{0, 1, 2}}},
		ModeCase{"Strip", ConstructionMode::TriangleStrip, {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}}},
		ModeCase{"Fan", ConstructionMode::TriangleFan, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}}),
	[] (const auto & testCase) { return std::string{testCase.param.name}; });

TEST(ShapeBuilderTest, StripTrianglesKeepOneWinding)
{
	TestShape shape;
	Builder builder{shape};

	builder.beginConstruction(ConstructionMode::TriangleStrip);
	for ( int index = 0; index < 6; ++index )
	{
		// Integer division and remainder make a zigzag in the plane z = 0: (0,0), (0,1), (1,0),
		// (1,1), (2,0), (2,1).
		builder.setPosition(float(index / 2), float(index % 2), 0);
		ASSERT_TRUE(builder.newVertex());
	}
	builder.endConstruction();

	ASSERT_TRUE(shape.computeTriangleNormal());
	// After the first two vertices each one adds a triangle: 6 - 2 = 4.
	ASSERT_EQ(shape.triangles().size(), 4U);
	for ( const auto & triangle : shape.triangles() )
	{
		// The triangles are coplanar, so one with reversed winding would show the opposite normal.
		EXPECT_EQ(triangle.normal, shape.triangles().front().normal);
	}
}

TEST(ShapeBuilderTest, MissingNormalIsRefusedAndCanBeSuppliedAfterwards)
{
	CapturedLog log;
	TestShape shape;
	Options options;
	options.enableNormal = true;
	Builder builder{shape, options};

	builder.beginConstruction(ConstructionMode::Triangles);
	builder.setPosition(1, 2, 3);
	EXPECT_FALSE(builder.newVertex());
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "The normal attribute is not declared for this vertex !"), 1U);

	// Only the missing attribute is supplied; the position declared before the refused call is
	// still pending.
	builder.setNormal(0, 1, 0);
	EXPECT_TRUE(builder.newVertex()) << "the position stays declared after a refusal";

	// The commit above used up position and normal together, so a new normal alone is refused,
	// this time for the position.
	builder.setNormal(0, 1, 0);
	EXPECT_FALSE(builder.newVertex()) << "declarations are cleared after a commit";
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "The position attribute is not declared for this vertex !"), 1U);
}

TEST(ShapeBuilderTest, RequiredAttributesAndTheirSubstitutes)
{
	// A null message marks a case where a substitute stands in for the missing attribute and the
	// vertex must be accepted without any log entry.
	struct Case
	{
		const char * name;
		// A plain function pointer is enough because the lambdas in the table capture nothing.
		void (*configure) (Options &);
		const char * message;
	};

	const std::vector< Case > cases{
		{"texture coordinates", [] (Options & options) { options.enableTextureCoordinates = true; }, "The texture coordinates attribute is not declared for this vertex !"},
		{"colour", [] (Options & options) { options.enableVertexColor = true; }, "The vertex color attribute is not declared for this vertex !"},
		{"global normal", [] (Options & options) { options.enableNormal = true; options.useGlobalNormal = true; }, nullptr},
		{"normal from TBN", [] (Options & options) { options.enableNormal = true; options.computeTBNSpace = true; }, nullptr},
		{"generated coordinates", [] (Options & options) { options.enableTextureCoordinates = true; options.generateTextureCoordinates = true; }, nullptr},
		{"global colour", [] (Options & options) { options.enableVertexColor = true; options.useGlobalVertexColor = true; }, nullptr},
		{"colour from position", [] (Options & options) { options.enableVertexColor = true; options.vertexColorFromPosition = true; }, nullptr},
	};

	for ( const auto & testCase : cases )
	{
		CapturedLog log;
		TestShape shape;
		Options options;
		testCase.configure(options);
		Builder builder{shape, options};

		builder.beginConstruction(ConstructionMode::Triangles);
		// Only the position is declared, so acceptance depends on the options of the case alone.
		builder.setPosition(1, 1, 1);

		EXPECT_EQ(builder.newVertex(), testCase.message == nullptr) << testCase.name;
		EXPECT_EQ(log.size(), testCase.message == nullptr ? 0U : 1U) << testCase.name;
		if ( testCase.message != nullptr )
		{
			EXPECT_EQ(log.count(Severity::Error, TracerTag, testCase.message), 1U) << testCase.name;
		}
	}
}

TEST(ShapeBuilderTest, GlobalValuesReachTheShape)
{
	TestShape shape;
	Options options;
	options.enableNormal = true;
	options.useGlobalNormal = true;
	options.globalNormal = {0, 1, 0};
	options.enableVertexColor = true;
	options.useGlobalVertexColor = true;
	options.globalVertexColor = {1, 0, 0, 1};
	Builder builder{shape, options};

	builder.beginConstruction(ConstructionMode::Triangles);
	// No normal or colour is declared here; both have to come from the global values.
	feed(builder, 3);
	builder.endConstruction();

	ASSERT_EQ(shape.vertices().size(), 3U);
	for ( const auto & vertex : shape.vertices() )
	{
		EXPECT_EQ(vertex.normal, Vector3(0, 1, 0));
	}
	// The three corners carry the same colour, so it is stored once.
	EXPECT_EQ(shape.vertexColors(), (std::vector< Vector4 >{{1, 0, 0, 1}}));
}

TEST(ShapeBuilderTest, ColourFromPositionIsTheDirectionOrBlack)
{
	TestShape shape;
	Options options;
	options.enableVertexColor = true;
	options.vertexColorFromPosition = true;
	Builder builder{shape, options};

	builder.beginConstruction(ConstructionMode::Triangles);
	builder.setPosition(0, 0, 0);
	builder.newVertex();
	builder.setPosition(0, 3, 0);
	builder.newVertex();
	builder.setPosition(0, 0, -2);
	builder.newVertex();
	builder.endConstruction();

	// Each colour is the normalised position with alpha 1: (0, 3, 0) gives (0, 1, 0) and (0, 0,
	// -2) gives (0, 0, -1), negative component kept. The origin has no direction and gives black.
	EXPECT_EQ(shape.vertexColors(), (std::vector< Vector4 >{{0, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, -1, 1}}));
}

TEST(ShapeBuilderTest, SharedCornersMakeFourVerticesNotSix)
{
	for ( const bool share : {true, false} )
	{
		TestShape shape;
		Options options;
		options.shareVertices = share;
		Builder builder{shape, options};

		builder.beginConstruction(ConstructionMode::Triangles);
		// Two triangles with points 1 and 2 in common: six corners, four distinct points.
		for ( const size_t index : {0, 1, 2, 2, 1, 3} )
		{
			builder.setPosition(Points[index]);
			builder.newVertex();
		}
		builder.endConstruction();

		EXPECT_EQ(shape.vertices().size(), share ? 4U : 6U);
		EXPECT_EQ(shape.vertexColors().size(), share ? 1U : 6U) << "a colour is stored even when colours are disabled";
		// With sharing, the second triangle reuses vertices 2 and 1 and adds only vertex 3.
		// Without it, its corners are three new vertices, 3 to 5.
		EXPECT_EQ(shape.triangles()[1].vertexIndices, share ? (std::array< uint32_t, 3 >{2, 1, 3}) : (std::array< uint32_t, 3 >{3, 4, 5}));
		// Holds although the texture coordinates option is off.
		EXPECT_TRUE(shape.hasTextureCoordinates());
	}
}

TEST(ShapeBuilderTest, GeneratedTextureCoordinatesFollowTheDominantAxis)
{
	struct Case
	{
		Vector3 normal;
		Vector3 position;
		Vector3 expected;
	};

	// The strongest component of the normal picks the two position axes used, and in these cases
	// their ends -1 and 1 land on 0 or 1. The sign of the normal matters too: (1, 1, 0) gives (1,
	// 1) when facing +Z but (0, 1) when facing -Z, where U is mirrored. The third coordinate stays
	// 0.
	const std::vector< Case > cases{
		{{0, 0, 1}, {1, 1, 0}, {1, 1, 0}},
		{{0, 0, 1}, {-1, -1, 0}, {0, 0, 0}},
		{{0, 0, -1}, {1, 1, 0}, {0, 1, 0}},
		{{1, 0, 0}, {0, 1, 1}, {0, 1, 0}},
		{{1, 0, 0}, {0, -1, -1}, {1, 0, 0}},
		{{-1, 0, 0}, {0, 1, 1}, {1, 1, 0}},
		{{0, 1, 0}, {1, 0, -1}, {1, 1, 0}},
		{{0, -1, 0}, {-1, 0, -1}, {0, 0, 0}},
		/* No strictly dominant component. */
		{{1, 1, 0}, {1, 1, 1}, {0, 0, 0}},
	};

	for ( const auto & testCase : cases )
	{
		TestShape shape;
		Options options;
		options.enableNormal = true;
		options.enableTextureCoordinates = true;
		options.generateTextureCoordinates = true;
		options.textureCoordinatesMultiplier = {1, 1, 5};
		Builder builder{shape, options};

		builder.beginConstruction(ConstructionMode::Triangles);
		// Declared coordinates must lose to generated ones; a 7 in the result would mean they were
		// used.
		builder.setTextureCoordinates(7, 7, 7);
		for ( int corner = 0; corner < 3; ++corner )
		{
			builder.setPosition(testCase.position);
			builder.setNormal(testCase.normal);
			ASSERT_TRUE(builder.newVertex());
		}
		builder.endConstruction();

		// The three corners are identical, so they collapse into one vertex, and index 0 is the
		// only one to check.
		ASSERT_EQ(shape.vertices().size(), 1U);
		EXPECT_EQ(shape.vertices()[0].textureCoordinates, testCase.expected) << testCase.normal << " " << testCase.position;
	}
}

TEST(ShapeBuilderTest, TextureCoordinatesAreScaledOnEntry)
{
	TestShape shape;
	Options options;
	options.enableTextureCoordinates = true;
	options.textureCoordinatesMultiplier = {2, 3, 4};
	Builder builder{shape, options};

	builder.beginConstruction(ConstructionMode::Triangles);
	for ( size_t index = 0; index < 3; ++index )
	{
		builder.setPosition(Points[index]);
		// Corner 2 declares (2, 2, 2), and the multiplier (2, 3, 4) makes it (4, 6, 8), component
		// by component.
		builder.setTextureCoordinates(Vector3{1, 1, 1} * float(index));
		builder.newVertex();
	}
	builder.endConstruction();

	EXPECT_EQ(shape.vertices()[2].textureCoordinates, Vector3(4, 6, 8));
}

TEST(ShapeBuilderTest, CenterAtBottomLiftsTheLowestPointToZero)
{
	TestShape shape;
	Options options;
	options.centerAtBottom = true;
	Builder builder{shape, options};

	builder.beginConstruction(ConstructionMode::Triangles);
	for ( const auto & position : {Vector3{-0.5F, -0.5F, 0}, Vector3{0.5F, -0.5F, 0}, Vector3{0, 0.5F, 0}} )
	{
		builder.setPosition(position);
		builder.newVertex();
	}
	builder.endConstruction();

	// The lowest y is -0.5, so everything rises by 0.5: the top goes from 0.5 to 1. Box and
	// vertices must both show the shift.
	EXPECT_EQ(shape.boundingBox().minimum[1], 0.0F);
	EXPECT_EQ(shape.boundingBox().maximum[1], 1.0F);
	EXPECT_EQ(shape.vertices()[2].position, Vector3(0, 1, 0));
}

TEST(ShapeBuilderTest, FlipReversesWindingAndNegatesTheFrame)
{
	TestShape shape;
	Options options;
	options.enableNormal = true;
	options.flipGeometry = true;
	Builder builder{shape, options};

	builder.beginConstruction(ConstructionMode::Triangles);
	// Replaced inside the loop before the first vertex is committed, so this value reaches no
	// vertex.
	builder.setTextureCoordinates(0, 0);
	for ( size_t index = 0; index < 3; ++index )
	{
		builder.setPosition(Points[index]);
		builder.setNormal(0, 0, 1);
		builder.setTextureCoordinates(Points[index]);
		// A different colour for each corner gives each its own colour index, which makes the
		// swapped order visible.
		builder.setVertexColor(Vector4{float(index), 0, 0, 1});
		builder.newVertex();
	}
	builder.endConstruction();

	const auto & triangle = shape.triangles()[0];
	// Flipping swaps the first two corners, and the colour indices must follow, or two corners
	// would exchange colours.
	EXPECT_EQ(triangle.vertexIndices, (std::array< uint32_t, 3 >{1, 0, 2}));
	EXPECT_EQ(triangle.vertexColorIndices, (std::array< uint32_t, 3 >{1, 0, 2}));
	EXPECT_EQ(triangle.edgeIndices, (std::array< uint32_t, 3 >{0, 1, 2})) << "edges are left as they are";
	EXPECT_EQ(shape.vertices()[0].normal, Vector3(0, 0, -1));
	// U grows along +X because the coordinates equal the positions, so the tangent would be (1, 0,
	// 0); the flip negates it.
	EXPECT_EQ(shape.vertices()[0].tangent, Vector3(-1, 0, 0));
	EXPECT_EQ(triangle.tangent, Vector3(-1, 0, 0));
}

TEST(ShapeBuilderTest, ComputedTangentSpaceReplacesMissingNormals)
{
	TestShape shape;
	Options options;
	options.enableNormal = true;
	options.computeTBNSpace = true;
	Builder builder{shape, options};

	builder.beginConstruction(ConstructionMode::Triangles);
	for ( size_t index = 0; index < 3; ++index )
	{
		builder.setPosition(Points[index]);
		// The tangent space is computed from positions and texture coordinates, so these are
		// declared even though the option that requires them is off.
		builder.setTextureCoordinates(Points[index]);
		builder.newVertex();
	}
	builder.endConstruction();

	EXPECT_TRUE(shape.hasNormals());
	// The points run counter-clockwise in the plane z = 0, which gives a normal along +Z, although
	// none was declared.
	EXPECT_EQ(shape.vertices()[1].normal, Vector3(0, 0, 1));
	EXPECT_EQ(shape.triangles()[0].normal, Vector3(0, 0, 1));
}

/* A builder that built nothing (an empty part of a larger model) asks for no tangent and traces nothing, whatever its
 * options; one that built a triangle gets its tangent along +U, and its normal too when it computes the tangent space. */
TEST(ShapeBuilderTest, TangentsAreComputedOnlyForWhatWasBuilt)
{
	struct Case
	{
		const char * name;
		bool computeTBNSpace;
		size_t corners;
	};

	const std::vector< Case > cases{
		{"nothing built", false, 0},
		{"nothing built, tangent space", true, 0},
		{"a triangle", false, 3},
		{"a triangle, tangent space", true, 3}
	};

	for ( const auto & testCase : cases )
	{
		CapturedLog log;
		TestShape shape;
		Options options;
		options.enableNormal = true;
		options.enableTextureCoordinates = true;
		options.computeTBNSpace = testCase.computeTBNSpace;
		Builder builder{shape, options};

		builder.beginConstruction(ConstructionMode::Triangles);

		for ( size_t index = 0; index < testCase.corners; ++index )
		{
			builder.setPosition(Points[index]);
			builder.setNormal(0, 0, 1);
			builder.setTextureCoordinates(Points[index]);
			builder.newVertex();
		}

		builder.endConstruction();

		// Counts errors only, so traces of a lower severity do not fail the case.
		EXPECT_EQ(std::ranges::count_if(log.entries(), [] (const CapturedLog::Entry & entry) { return entry.severity == Severity::Error; }), 0) << testCase.name;

		if ( testCase.corners == 0 )
		{
			EXPECT_TRUE(shape.triangles().empty()) << testCase.name;

			// There is no first triangle to look at when nothing was built.
			continue;
		}

		EXPECT_EQ(shape.triangles()[0].tangent, Vector3(1, 0, 0)) << testCase.name;
		// The declared normals belong to the vertices; without the tangent space option the
		// triangle's own normal stays zero.
		EXPECT_EQ(shape.triangles()[0].normal, testCase.computeTBNSpace ? Vector3(0, 0, 1) : Vector3(0, 0, 0)) << testCase.name;
	}
}

TEST(ShapeBuilderTest, GroupsAndStripRestarts)
{
	TestShape shape;
	Builder builder{shape};

	builder.beginConstruction(ConstructionMode::TriangleStrip);
	feed(builder, 4);
	builder.newGroup();
	// The count covers the current group only, so it is back to 0 although the shape already holds
	// two triangles.
	EXPECT_EQ(builder.triangleCount(), 0U);

	/* After a group the slots start again: the next two vertices make no triangle. */
	builder.setPosition(5, 5, 5);
	builder.newVertex();
	builder.setPosition(6, 5, 5);
	builder.newVertex();
	EXPECT_EQ(shape.triangles().size(), 2U);
	builder.setPosition(5, 6, 5);
	builder.newVertex();

	// Empties the slots but stays in the same group. Without it, the three vertices below would
	// continue the strip and add three triangles instead of one.
	builder.restartStrip();
	feed(builder, 3);
	builder.endConstruction();

	// The first group has the two triangles from the four points; the second starts at triangle 2
	// and has one from before the restart and one from after it.
	EXPECT_EQ(shape.groups(), (std::vector< TestShape::Group >{{0, 2}, {2, 2}}));
	EXPECT_FALSE(builder.isConstructing());
}

TEST(ShapeBuilderTest, RefusedLifecycleCalls)
{
	CapturedLog log;
	TestShape shape;
	Builder builder{shape};

	// Each of these three calls needs an open construction and is refused with its own message.
	EXPECT_FALSE(builder.newVertex());
	builder.newGroup();
	builder.endConstruction();
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "There is no construction !"), 1U);
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "Builder is not in construction mode !"), 1U);
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "There was no construction to end !"), 1U);

	builder.beginConstruction(ConstructionMode::TriangleFan);
	// Refused while the first construction is open, and it must not change the mode: four vertices
	// make two triangles as a fan but would make only one in this mode.
	builder.beginConstruction(ConstructionMode::Triangles);
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "A construction is already begun !"), 1U);
	feed(builder, 4);
	EXPECT_EQ(shape.triangles().size(), 2U) << "the first mode (fan) is kept";

	Builder orphan{nullptr};
	orphan.beginConstruction(ConstructionMode::Triangles);
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "Unable to begin a construction on a null Geometry !"), 1U);
	// A refused begin must leave the builder closed.
	EXPECT_FALSE(orphan.isConstructing());
}

TEST(ShapeBuilderTest, InvalidModeNeverWritesPastTheSlots)
{
	CapturedLog log;
	TestShape shape;
	Builder builder{shape};

	// A value that names no mode. It is not refused here, only once vertices have been added.
	builder.beginConstruction(static_cast< ConstructionMode >(9));
	for ( int index = 0; index < 7; ++index )
	{
		// The squares put the points on a curve, so they are all distinct and no three lie on a
		// line.
		builder.setPosition(float(index), float(index * index), 0);
		EXPECT_TRUE(builder.newVertex());
	}

	// Seven vertices give two errors and two triangles, one of each for every three vertices: the
	// slots start again after the third and the sixth, and the seventh waits.
	EXPECT_EQ(log.count(Severity::Error, TracerTag, "ShapeBuilder::newVertexAdded(), invalid usage !"), 2U);
	EXPECT_EQ(shape.triangles().size(), 2U);
}

TEST(ShapeBuilderTest, SuccessiveConstructionsAddToTheSameShape)
{
	TestShape shape;
	Builder builder{shape};

	for ( int round = 0; round < 2; ++round )
	{
		builder.beginConstruction(ConstructionMode::Triangles);
		// The same three points in both rounds, so the second one finds its vertices already in
		// the shape.
		feed(builder, 3);
		builder.endConstruction();
	}

	EXPECT_EQ(shape.triangles().size(), 2U);
	EXPECT_EQ(shape.vertices().size(), 3U);
	// A new construction neither clears the shape nor opens a group; the existing group grows from
	// one triangle to two.
	EXPECT_EQ(shape.groups(), (std::vector< TestShape::Group >{{0, 2}}));
}

TEST(ShapeBuilderTest, OptionsChangedBetweenVerticesApplyToTheNextOnes)
{
	TestShape shape;
	Options options;
	options.enableNormal = true;
	options.useGlobalNormal = true;
	Builder builder{shape, options};

	builder.beginConstruction(ConstructionMode::Triangles);
	for ( const auto & normal : {Vector3{0, 1, 0}, Vector3{1, 0, 0}} )
	{
		// Goes through the builder's own options between two triangles, with no new construction;
		// the first three vertices keep the normal they were committed with.
		builder.options().globalNormal = normal;
		feed(builder, 3);
	}
	builder.endConstruction();

	ASSERT_EQ(shape.vertices().size(), 6U) << "equal positions with other normals are other vertices";
	EXPECT_EQ(shape.vertices()[0].normal, Vector3(0, 1, 0));
	// Vertices 0 to 2 belong to the first triangle, so index 3 is the first one with the second
	// normal.
	EXPECT_EQ(shape.vertices()[3].normal, Vector3(1, 0, 0));
}
