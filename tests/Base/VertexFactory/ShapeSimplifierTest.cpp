/*
 * Runs the simplifier on generated patches and on deliberately broken shapes, and checks both the
 * returned shape and the messages it logs. A call yields either a new shape or no value. Bad
 * options and an empty shape are refused without a message, broken geometry with an error, and a
 * group that would vanish with a warning. Each log is opened before the calls it watches, so its
 * counts cover just those calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "Base/VertexFactory/ShapeSimplifier.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/MeshSurface.hpp"

using namespace Ovl::Base::VertexFactory;
using Ovl::Base::Severity;
using Ovl::Tests::CapturedLog;

namespace
{
	using TestShape = Shape< float, uint32_t >;
	using Vector3 = TestShape::Vector3;
	using Group = TestShape::Group;

	// Messages are looked up by this tag, so it has to match the one the simplifier logs under.
	constexpr auto TracerTag{"ShapeSimplifier"};
	constexpr auto NaN{std::numeric_limits< float >::quiet_NaN()};
}

TEST(ShapeSimplifierTest, InvalidOptionsOrEmptyInputGiveNothingSilently)
{
	const auto patch = Ovl::Tests::makeRollingPatch({8, 0, 0, false});
	const TestShape empty;

	// The patch itself is usable, so the first five cases fail because of one option each: a ratio
	// of 0, above 1 or NaN, or an error that is negative or NaN. The last has usable options and
	// an empty shape.
	const std::vector< std::pair< const TestShape *, ShapeSimplifierOptions > > cases{
		{&patch, {0.0F, 0.01F, false}},
		{&patch, {1.5F, 0.01F, false}},
		{&patch, {NaN, 0.01F, false}},
		{&patch, {0.5F, -0.01F, false}},
		{&patch, {0.5F, NaN, true}},
		{&empty, {0.5F, 0.01F, false}},
	};

	CapturedLog log;

	for ( const auto & [shape, options] : cases )
	{
		EXPECT_FALSE(simplifyShape(*shape, options).has_value()) << options.targetRatio << " / " << options.targetError;
	}

	EXPECT_EQ(log.size(), 0U);
}

TEST(ShapeSimplifierTest, GroupsStayContiguousInTheirOrder)
{
	/* 16 × 16 quads in two groups split at column 5: (0, 160) and (160, 352). */
	const auto patch = Ovl::Tests::makeRollingPatch({16, 0, 5, false});
	// A group is a first triangle and a count: 16 × 5 × 2 = 160 triangles, then 16 × 11 × 2 = 352.
	ASSERT_EQ(patch.groups(), (std::vector< Group >{{0, 160}, {160, 352}}));

	// The error limit is set wide so that the ratio decides. It applies per group: a quarter of
	// 160 is 40 and a quarter of 352 is 88, the limits checked below.
	const auto result = simplifyShape(patch, {0.25F, 1.0F, false});

	ASSERT_TRUE(result.has_value());
	ASSERT_EQ(result->groups().size(), 2U);
	EXPECT_EQ(result->groups()[0].first, 0U);
	// The second range begins where the first ends and the counts add up to the whole list, so no
	// triangle is left outside a group or counted twice.
	EXPECT_EQ(result->groups()[1].first, result->groups()[0].second);
	EXPECT_EQ(result->groups()[0].second + result->groups()[1].second, result->triangles().size());
	EXPECT_LE(result->groups()[0].second, 40U);
	EXPECT_LE(result->groups()[1].second, 88U);
	EXPECT_TRUE(result->trianglesReferToVertices("test"));
	EXPECT_TRUE(result->hasNormals());
	EXPECT_TRUE(result->hasTextureCoordinates());
	EXPECT_TRUE(result->vertexColors().empty());
	EXPECT_TRUE(result->edges().empty());

	/* Triangle normals face up like the patch (meshoptimizer may leave a zero-area triangle, whose normal is zero). */
	for ( const auto & triangle : result->triangles() )
	{
		EXPECT_GE(triangle.normal[1], 0.0F);
	}
}

TEST(ShapeSimplifierTest, KeptVerticesKeepTheirAttributesAndSkinning)
{
	auto patch = Ovl::Tests::makeRollingPatch({12, 0, 0, true});

	for ( auto & vertex : patch.vertices() )
	{
		// Taken from the position so that the values differ across the patch; a vertex given
		// another one's coordinates would be noticed.
		vertex.secondaryTextureCoordinates = {vertex.position[0], vertex.position[2]};
	}

	const auto result = simplifyShape(patch, {0.3F, 1.0F, false});

	ASSERT_TRUE(result.has_value());

	for ( const auto & vertex : result->vertices() )
	{
		/* Simplification never moves a vertex: find its source by position. */
		const auto found = std::find_if(patch.vertices().begin(), patch.vertices().end(), [&vertex] (const TestShape::Vertex & original) {
			// Exact comparison works because positions are passed on unchanged.
			return original.position == vertex.position;
		});

		ASSERT_NE(found, patch.vertices().end());
		EXPECT_EQ(vertex.normal, found->normal);
		EXPECT_EQ(vertex.textureCoordinates, found->textureCoordinates);
		EXPECT_EQ(vertex.secondaryTextureCoordinates, found->secondaryTextureCoordinates);
		EXPECT_EQ(vertex.influences, found->influences);
		EXPECT_EQ(vertex.weights, found->weights);
		// Tangent and handedness are compared with fixed values, the defaults of a fresh vertex,
		// and not with the source vertex.
		EXPECT_EQ(vertex.tangent, (Vector3{1, 0, 0}));
		EXPECT_EQ(vertex.handedness, 1.0F);
	}
}

TEST(ShapeSimplifierTest, RefusesBrokenInput)
{
	auto outside = Ovl::Tests::makeRollingPatch({2, 0, 0, false});
	// Two by two quads make 8 triangles. The first group fits; the second would end at 6 + 3 = 9.
	outside.groups() = {{0, 8}, {6, 3}};

	auto badIndex = Ovl::Tests::makeRollingPatch({2, 0, 0, false});
	badIndex.triangles()[5].vertexIndices[1] = 99;

	{
		// Each block has a log of its own, so one refusal cannot add to the count of the other.
		CapturedLog log;
		EXPECT_FALSE(simplifyShape(outside, {0.5F, 0.01F, false}).has_value());
		EXPECT_EQ(log.count(Severity::Error, TracerTag, "A group [6, +3) lies outside the 8 triangles: refused."), 1U);
	}

	{
		CapturedLog log;
		EXPECT_FALSE(simplifyShape(badIndex, {0.5F, 0.01F, false}).has_value());
		EXPECT_EQ(log.count(Severity::Error, TracerTag, "A triangle indexes vertex 99 of 9: refused."), 1U);
	}
}

TEST(ShapeSimplifierTest, VanishingGroupRefusesTheLevel)
{
	/* A second group of two back-to-back triangles on the same corners: meshoptimizer folds them away. */
	auto patch = Ovl::Tests::makeRollingPatch({4, 0, 0, false});
	// These triangles are pushed directly, without addTriangle(), so no group counts them until
	// the range {32, 2} is added; the patch's own 4 × 4 × 2 = 32 triangles come first.
	TestShape::Triangle front;
	front.vertexIndices = {0, 1, 5};
	TestShape::Triangle back;
	back.vertexIndices = {1, 0, 5};
	patch.triangles().push_back(front);
	patch.triangles().push_back(back);
	patch.groups().push_back({32, 2});

	CapturedLog log;

	EXPECT_FALSE(simplifyShape(patch, {0.5F, 0.01F, false}).has_value());
	EXPECT_EQ(log.count(Severity::Warning, TracerTag, "A group of 2 triangles would vanish (target 1): no level."), 1U);
}

TEST(ShapeSimplifierTest, EmptyGroupGivesAShapeWithoutTriangles)
{
	auto patch = Ovl::Tests::makeRollingPatch({2, 0, 0, false});
	// The 8 triangles stay in the list but belong to no group. The simplifier works group by
	// group, so it keeps none of them and still returns a shape.
	patch.groups() = {{0, 0}};

	CapturedLog log;
	const auto result = simplifyShape(patch, {0.5F, 0.01F, false});

	ASSERT_TRUE(result.has_value());
	EXPECT_TRUE(result->triangles().empty());
	EXPECT_EQ(result->groups(), (std::vector< Group >{{0, 0}}));
	// Logged under the shape's tag, not the simplifier's: the message comes from computing normals
	// on a result without triangles.
	EXPECT_EQ(log.count(Severity::Error, "VertexFactory::Shape", "Shape::computeTriangleNormal(), geometry data is empty !"), 1U);
}

TEST(ShapeSimplifierTest, SloppyPassReachesTheTargetWhenAllowed)
{
	/* A tiny target error keeps the regular pass far above the target; the sloppy pass gets there. */
	const auto patch = Ovl::Tests::makeRollingPatch({16, 0, 0, false});
	const auto regular = simplifyShape(patch, {0.05F, 1e-7F, false});
	const auto sloppy = simplifyShape(patch, {0.05F, 1e-7F, true});

	ASSERT_TRUE(regular.has_value());
	ASSERT_TRUE(sloppy.has_value());
	// The target is 512 × 0.05 = 25.6, so 25 triangles. Asking for more than twice that shows that
	// the regular pass stopped because of the error limit.
	EXPECT_GT(regular->triangles().size(), 2U * 25U);
	EXPECT_LE(sloppy->triangles().size(), 25U);
}
