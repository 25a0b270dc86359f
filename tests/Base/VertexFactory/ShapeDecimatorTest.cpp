#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <stop_token>
#include <tuple>
#include <utility>
#include <vector>

#include <meshoptimizer.h>

#include "Base/ThreadPool.hpp"
#include "Base/VertexFactory/ShapeDecimator.hpp"
#include "Base/VertexFactory/ShapeGenerator.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/MeshSurface.hpp"

using namespace Ovl::Base::VertexFactory;
using Ovl::Tests::makeTriangle;
using Ovl::Base::Severity;
using Ovl::Tests::CapturedLog;

namespace
{
	using TestShape = Shape< float, uint32_t >;
	using Decimator = ShapeDecimator< float, uint32_t >;
	using Vector3 = TestShape::Vector3;
	using Vector4 = TestShape::Vector4;
	using Vertex = TestShape::Vertex;
	using Pixmap = Decimator::NormalMap;

	constexpr auto TracerTag{"VertexFactory::ShapeDecimator"};

	Vertex
	makeVertex (const Vector3 & position, const Vector3 & normal = {0, 0, 1}, const Vector3 & uv = {0, 0, 0})
	{
		return Vertex{position, normal, uv};
	}

	/* A flat quad over [0, 1]² in the XY plane facing +Z with texture coordinates equal to (x, y). */
	TestShape
	makeQuad ()
	{
		TestShape shape;
		shape.vertices() = {makeVertex({0, 0, 0}, {0, 0, 1}, {0, 0, 0}), makeVertex({1, 0, 0}, {0, 0, 1}, {1, 0, 0}), makeVertex({1, 1, 0}, {0, 0, 1}, {1, 1, 0}), makeVertex({0, 1, 0}, {0, 0, 1}, {0, 1, 0})};
		shape.triangles() = {makeTriangle(0, 1, 2), makeTriangle(0, 2, 3)};
		shape.groups() = {{0, 2}};
		shape.setHasTextureCoordinates(true);
		shape.computeTriangleTBNSpace();
		shape.computeVertexTBNSpace();
		shape.updateProperties();

		return shape;
	}

	bool
	sameVertex (const Vertex & lhs, const Vertex & rhs)
	{
		return std::memcmp(&lhs, &rhs, sizeof(Vertex)) == 0;
	}

	bool
	sameShape (const TestShape & lhs, const TestShape & rhs)
	{
		if ( lhs.vertices().size() != rhs.vertices().size() || lhs.triangles().size() != rhs.triangles().size() || lhs.groups() != rhs.groups() )
		{
			return false;
		}

		for ( size_t index = 0; index < lhs.vertices().size(); ++index )
		{
			if ( !sameVertex(lhs.vertices()[index], rhs.vertices()[index]) )
			{
				return false;
			}
		}

		for ( size_t index = 0; index < lhs.triangles().size(); ++index )
		{
			if ( lhs.triangles()[index].vertexIndices != rhs.triangles()[index].vertexIndices )
			{
				return false;
			}
		}

		return true;
	}

	/* Undirected edges used by exactly one triangle, as pairs of positions. */
	std::vector< std::pair< Vector3, Vector3 > >
	boundaryEdges (const TestShape & shape)
	{
		/* Weld by exact position so that seams do not count as borders. */
		std::map< std::tuple< float, float, float >, uint32_t > welded;
		std::vector< uint32_t > weldOf;

		for ( const auto & vertex : shape.vertices() )
		{
			const auto key = std::make_tuple(vertex.position[0], vertex.position[1], vertex.position[2]);
			weldOf.push_back(welded.try_emplace(key, static_cast< uint32_t >(welded.size())).first->second);
		}

		std::map< std::pair< uint32_t, uint32_t >, std::pair< int, std::pair< uint32_t, uint32_t > > > count;

		for ( const auto & triangle : shape.triangles() )
		{
			for ( size_t corner = 0; corner < 3; ++corner )
			{
				const auto a = triangle.vertexIndices[corner];
				const auto b = triangle.vertexIndices[(corner + 1) % 3];
				auto & entry = count[std::minmax(weldOf[a], weldOf[b])];
				++entry.first;
				entry.second = {a, b};
			}
		}

		std::vector< std::pair< Vector3, Vector3 > > edges;

		for ( const auto & [key, entry] : count )
		{
			if ( entry.first == 1 )
			{
				edges.emplace_back(shape.vertices()[entry.second.first].position, shape.vertices()[entry.second.second].position);
			}
		}

		return edges;
	}
}

/* A source without triangles, or a ratio of 1 or more, comes back untouched. */
TEST(ShapeDecimatorTest, CopiesTheSourceWhenThereIsNothingToDo)
{
	TestShape pointsOnly;
	pointsOnly.vertices() = {makeVertex({1, 2, 3})};
	const auto quad = makeQuad();

	const std::vector< std::pair< const TestShape *, float > > cases{{&pointsOnly, 0.5F}, {&quad, 1.0F}, {&quad, 1.5F}};

	for ( const auto & [source, ratio] : cases )
	{
		std::stop_source stop;
		stop.request_stop();

		EXPECT_TRUE(sameShape(Decimator{*source, *source, ratio, 1000.0F, 0, nullptr, stop.get_token()}.decimate(), *source)) << "ratio " << ratio;
	}
}

TEST(ShapeDecimatorTest, RefusesACornerNamingAMissingVertex)
{
	auto source = makeQuad();
	source.triangles()[1].vertexIndices[2] = 4;

	CapturedLog log;
	const auto result = Decimator{source, source, 0.5F}.decimate();

	EXPECT_EQ(log.count(Severity::Error, TracerTag, "ShapeDecimator::decimate(), a source triangle refers to a vertex that does not exist !"), 1U);
	EXPECT_TRUE(result.vertices().empty());
	EXPECT_TRUE(result.triangles().empty());
}

TEST(ShapeDecimatorTest, StopRequestGivesAnEmptyShape)
{
	const auto source = Ovl::Tests::makeRollingPatch({16, 0, 0, false});
	std::stop_source stop;
	stop.request_stop();

	const auto result = Decimator{source, source, 0.5F, 1000.0F, 0, nullptr, stop.get_token()}.decimate();

	EXPECT_TRUE(result.vertices().empty());
	EXPECT_TRUE(result.triangles().empty());
}

/* At most 4 triangles are never collapsed, but they are rebuilt: welded, black colours, recomputed normals; skinning stays. */
TEST(ShapeDecimatorTest, SmallSourceIsRebuiltNotCollapsed)
{
	auto source = makeQuad();

	for ( auto & vertex : source.vertices() )
	{
		vertex.normal = Vector3{0, 0.6F, 0.8F};
		vertex.influences = {3, 7, -1, -1};
		vertex.weights = {0.75F, 0.25F, 0, 0};
	}

	source.vertexColors() = {Vector4{1, 0, 0, 1}};

	const auto result = Decimator{source, source, 0.0F}.decimate();

	ASSERT_EQ(result.triangles().size(), 2U);
	ASSERT_EQ(result.vertices().size(), 4U);
	ASSERT_EQ(result.vertexColors().size(), 6U);

	for ( const auto & color : result.vertexColors() )
	{
		EXPECT_EQ(color, (Vector4{0, 0, 0, 0}));
	}

	for ( const auto & vertex : result.vertices() )
	{
		EXPECT_NEAR(vertex.normal[2], 1.0F, 1e-6F);
		EXPECT_EQ(vertex.influences, (std::array< int32_t, 4 >{3, 7, -1, -1}));
		EXPECT_EQ(vertex.weights, (Vector4{0.75F, 0.25F, 0, 0}));
	}

	EXPECT_EQ(result.groups(), (std::vector< TestShape::Group >{{0, 2}}));
	EXPECT_TRUE(result.hasTextureCoordinates());
}

/* Positions weld on keys of 1/10000: 0.00004 and -0.00004 both key 0, 0.00006 keys 1. Equal texture coordinates make one output vertex. */
TEST(ShapeDecimatorTest, WeldsPositionsInTenThousandths)
{
	const std::vector< std::tuple< float, float, size_t > > cases{{0.00004F, -0.00004F, 4}, {0.00004F, 0.00006F, 5}};

	for ( const auto & [first, second, expectedVertices] : cases )
	{
		/* Two triangles, each with its own copy of the corner near the origin. */
		TestShape source;
		source.vertices() = {makeVertex({first, 0, 0}), makeVertex({1, 0, 0}), makeVertex({1, 1, 0}), makeVertex({second, 0, 0}), makeVertex({0, 1, 0})};
		source.triangles() = {makeTriangle(0, 1, 2), makeTriangle(3, 2, 4)};
		source.groups() = {{0, 2}};
		source.setHasTextureCoordinates(true);

		const auto result = Decimator{source, source, 0.5F}.decimate();

		EXPECT_EQ(result.vertices().size(), expectedVertices) << first << " / " << second;
	}
}

TEST(ShapeDecimatorTest, SeamVertexComesOutOncePerTextureVariant)
{
	auto source = makeQuad();
	/* The second triangle gets its own copies of the diagonal with other texture coordinates. */
	source.vertices().push_back(makeVertex({0, 0, 0}, {0, 0, 1}, {0.5F, 0.5F, 0}));
	source.vertices().push_back(makeVertex({1, 1, 0}, {0, 0, 1}, {0.9F, 0.9F, 0}));
	source.triangles()[1].vertexIndices = {4, 5, 3};

	const auto result = Decimator{source, source, 0.0F}.decimate();

	ASSERT_EQ(result.vertices().size(), 6U);

	size_t atOrigin = 0;

	for ( const auto & vertex : result.vertices() )
	{
		atOrigin += vertex.position == Vector3{0, 0, 0} ? 1 : 0;
	}

	EXPECT_EQ(atOrigin, 2U);
}

/* The output normals follow the source's vertex normals even when they contradict the winding. */
TEST(ShapeDecimatorTest, FollowsTheSourceOrientation)
{
	auto source = Ovl::Tests::makeRollingPatch({16, 0, 0, false});

	for ( auto & vertex : source.vertices() )
	{
		vertex.normal = -vertex.normal;
	}

	const auto result = Decimator{source, source, 0.25F}.decimate();

	ASSERT_FALSE(result.triangles().empty());

	for ( const auto & vertex : result.vertices() )
	{
		EXPECT_LT(vertex.normal[1], 0.0F);
	}

	for ( const auto & triangle : result.triangles() )
	{
		EXPECT_LT(triangle.normal[1], 0.0F);
	}
}

/* Non-finite and huge coordinates are not an error: the result is built, names only existing vertices, and a bake still completes. */
/* The large patch has enough edges for the queue's two tiers, where NaN costs stay cold until every other edge has gone. */
TEST(ShapeDecimatorTest, NonFiniteCoordinatesDoNotBreakTheDecimation)
{
	for ( const uint32_t cells : {12U, 224U} )
	{
		auto source = Ovl::Tests::makeRollingPatch({cells, 0, 0, false});
		auto & vertices = source.vertices();
		const auto stride = static_cast< uint32_t >(vertices.size() / 100);

		vertices[5].position[0] = std::numeric_limits< float >::quiet_NaN();
		vertices[17].position[1] = std::numeric_limits< float >::infinity();
		vertices[40].position = Vector3{3e38F, -3e38F, 3e38F};
		vertices[41].normal = Vector3{std::numeric_limits< float >::quiet_NaN(), 0, 0};
		vertices[60].textureCoordinates[0] = -std::numeric_limits< float >::infinity();

		for ( uint32_t index = 70; cells > 12 && index < vertices.size(); index += stride )
		{
			vertices[index].position[index % 3] = std::numeric_limits< float >::quiet_NaN();
		}

		source.updateProperties();

		const Decimator decimator{source, source, 0.3F, 1000.0F, 16};
		const auto result = decimator.decimate();

		EXPECT_FALSE(result.triangles().empty()) << cells;
		EXPECT_LE(result.triangles().size(), Decimator::targetTriangleCount(source.triangles().size(), 0.3F)) << cells;
		EXPECT_TRUE(result.trianglesReferToVertices("test")) << cells;
		EXPECT_EQ(decimator.normalMap().width(), 16U) << cells;
	}
}

TEST(ShapeDecimatorTest, OptimalPositionFallsBackToTheCheapestOfEndsAndMidpoint)
{
	using Quadric = Decimator::Quadric;

	/* A point quadric pulling towards c: weight × |x - c|². */
	const auto pointQuadric = [] (const Vector3 & c) {
		return Quadric::plane(1, 0, 0, -c[0]) + Quadric::plane(0, 1, 0, -c[1]) + Quadric::plane(0, 0, 1, -c[2]);
	};

	const Vector3 p1{0, 0, 0};
	const Vector3 p2{1, 0, 0};

	struct Case
	{
		const char * name;
		Quadric quadric;
		Vector3 expected;
	};

	const std::vector< Case > cases{
		{"no error anywhere: midpoint", Quadric{}, {0.5F, 0, 0}},
		{"well defined minimum near the edge", pointQuadric({0.25F, 0.5F, 0}), {0.25F, 0.5F, 0}},
		{"minimum further than twice the edge length: cheapest end", pointQuadric({10, 0, 0}), p2},
		{"singular (one plane): midpoint when not dearer", Quadric::plane(0, 0, 1, 0), {0.5F, 0, 0}},
		{"singular, cheaper at the first end", Quadric::plane(1, 0, 0, 0), p1},
	};

	for ( const auto & [name, quadric, expected] : cases )
	{
		EXPECT_EQ(Decimator::computeOptimalPosition(quadric, p1, p2), expected) << name;
	}

	EXPECT_DOUBLE_EQ(Decimator::evaluateQuadric(Quadric::plane(0, 0, 1, -1), Vector3{5, 7, 3}), 4.0);
	EXPECT_DOUBLE_EQ(Decimator::evaluateQuadric(pointQuadric({1, 2, 3}).scaled(2), Vector3{1, 2, 5}), 8.0);
}

TEST(ShapeDecimatorTest, TargetCountRoundsHalvesUpAndKeepsFour)
{
	const std::vector< std::tuple< size_t, float, size_t > > cases{{100, 0.0F, 4}, {100, -1.0F, 4}, {100, 0.045F, 5}, {100, 0.5F, 50}, {1000, 0.1F, 100}, {3, 0.5F, 4}};

	for ( const auto & [count, ratio, expected] : cases )
	{
		EXPECT_EQ(Decimator::targetTriangleCount(count, ratio), expected) << count << " × " << ratio;
	}
}

/* A decimated skinned patch with a normal map: atlas coordinates in [0, 1]², the map is made, skinning survives. */
TEST(ShapeDecimatorTest, DecimationWithNormalMapLaysOutTheAtlas)
{
	const auto source = Ovl::Tests::makeRollingPatch({16, 0, 0, true});
	const Decimator decimator{source, source, 0.25F, 1000.0F, 32};

	EXPECT_FALSE(decimator.normalMap().isValid());

	const auto result = decimator.decimate();

	ASSERT_FALSE(result.triangles().empty());
	ASSERT_TRUE(decimator.normalMap().isValid());
	EXPECT_EQ(decimator.normalMap().width(), 32U);
	EXPECT_EQ(decimator.normalMap().height(), 32U);
	EXPECT_EQ(decimator.normalMap().channelMode(), Ovl::Base::PixelFactory::ChannelMode::RGBA);

	for ( const auto & triangle : result.triangles() )
	{
		for ( const auto corner : triangle.vertexIndices )
		{
			const auto & vertex = result.vertices()[corner];

			EXPECT_GE(vertex.textureCoordinates[0], 0.0F);
			EXPECT_LE(vertex.textureCoordinates[0], 1.0F);
			EXPECT_GE(vertex.textureCoordinates[1], 0.0F);
			EXPECT_LE(vertex.textureCoordinates[1], 1.0F);
			EXPECT_GE(vertex.influences[0], 0);
			EXPECT_GE(vertex.influences[1], Ovl::Tests::SkinnedRowJoint);
		}
	}
}

/* The reference case: a rolling patch of 100,352 triangles with an open border, a texture seam, two groups
 * and skinning, decimated to 10 %. Decimated once for the whole suite. */
class ShapeDecimatorLargeTest : public testing::Test
{
	protected:

		static constexpr uint32_t Cells{224};
		static constexpr uint32_t SeamRow{150};
		static constexpr uint32_t GroupColumn{80};
		static constexpr float Ratio{0.1F};

		static void
		SetUpTestSuite ()
		{
			s_source = new TestShape(Ovl::Tests::makeRollingPatch({Cells, SeamRow, GroupColumn, true}));
			s_result = new TestShape(Decimator{*s_source, *s_source, Ratio}.decimate());
		}

		static void
		TearDownTestSuite ()
		{
			delete s_result;
			delete s_source;
			s_result = nullptr;
			s_source = nullptr;
		}

		/* x of the line between the two groups, and z of the seam. */
		static float groupX () { return -1.0F + 2.0F * static_cast< float >(GroupColumn) / static_cast< float >(Cells); }

		static float seamZ () { return -1.0F + 2.0F * static_cast< float >(SeamRow) / static_cast< float >(Cells); }

		static inline TestShape * s_source{nullptr};
		static inline TestShape * s_result{nullptr};
};

TEST_F(ShapeDecimatorLargeTest, ReachesTheTargetWithoutLosingGroups)
{
	const auto & source = *s_source;
	const auto & result = *s_result;
	const auto target = static_cast< size_t >(std::round(static_cast< float >(source.triangles().size()) * Ratio));

	ASSERT_EQ(source.triangles().size(), 2U * Cells * Cells);
	EXPECT_LE(result.triangles().size(), target);
	EXPECT_GE(result.triangles().size(), target - 10);
	ASSERT_EQ(result.groups().size(), 2U);
	EXPECT_EQ(result.groups()[0].first, 0U);
	EXPECT_EQ(result.groups()[1].first, result.groups()[0].second);
	EXPECT_EQ(result.groups()[0].second + result.groups()[1].second, result.triangles().size());
	EXPECT_TRUE(result.trianglesReferToVertices("test"));

	/* Every triangle stays on its side of the group border. */
	for ( size_t group = 0; group < 2; ++group )
	{
		const auto [first, count] = result.groups()[group];

		for ( auto index = first; index < first + count; ++index )
		{
			for ( const auto corner : result.triangles()[index].vertexIndices )
			{
				const auto x = result.vertices()[corner].position[0];

				if ( group == 0 )
				{
					ASSERT_LE(x, groupX() + 1e-4F) << "triangle " << index;
				}
				else
				{
					ASSERT_GE(x, groupX() - 1e-4F) << "triangle " << index;
				}
			}
		}
	}
}

TEST_F(ShapeDecimatorLargeTest, IsDeterministic)
{
	const auto again = Decimator{*s_source, *s_source, Ratio}.decimate();

	EXPECT_TRUE(sameShape(*s_result, again));
}

/* Recorded again when the boundary planes came to be added in triangle order (they followed a hash table's
 * order before): the Hausdorff distance to the source stayed the same to the printed digit. */
TEST_F(ShapeDecimatorLargeTest, OutputStaysBitIdenticalToTheRecordedOne)
{
	EXPECT_EQ(Ovl::Tests::shapeFingerprint(*s_result), 5428074559791036088ULL);
}

TEST_F(ShapeDecimatorLargeTest, KeepsTheOpenBorderInPlace)
{
	const auto sourceBorder = boundaryEdges(*s_source);
	const auto resultBorder = boundaryEdges(*s_result);
	double sourceLength = 0;
	double resultLength = 0;

	for ( const auto & [a, b] : sourceBorder )
	{
		sourceLength += (b - a).length();
	}

	for ( const auto & [a, b] : resultBorder )
	{
		resultLength += (b - a).length();

		/* Both ends stay on the square outline. */
		for ( const auto & point : {a, b} )
		{
			const auto onOutline = std::abs(std::abs(point[0]) - 1.0F) < 1e-4F || std::abs(std::abs(point[2]) - 1.0F) < 1e-4F;
			ASSERT_TRUE(onOutline) << point[0] << ", " << point[2];
		}
	}

	/* The border is not cut short; it only loses the height wiggles of removed vertices. */
	EXPECT_NEAR(resultLength, sourceLength, 0.02 * sourceLength);
}

TEST_F(ShapeDecimatorLargeTest, KeepsTheTextureSeam)
{
	/* Output vertices that share a position with different texture coordinates: they must all lie on the seam, and the seam must still span the patch. */
	std::map< std::tuple< float, float, float >, std::set< std::pair< float, float > > > uvsAt;

	for ( const auto & vertex : s_result->vertices() )
	{
		uvsAt[{vertex.position[0], vertex.position[1], vertex.position[2]}].insert({vertex.textureCoordinates[0], vertex.textureCoordinates[1]});
	}

	float lowestX = 1.0F;
	float highestX = -1.0F;
	size_t seamVertices = 0;

	for ( const auto & [position, uvs] : uvsAt )
	{
		if ( uvs.size() < 2 )
		{
			continue;
		}

		++seamVertices;
		EXPECT_NEAR(std::get< 2 >(position), seamZ(), 1e-4F);
		lowestX = std::min(lowestX, std::get< 0 >(position));
		highestX = std::max(highestX, std::get< 0 >(position));
	}

	EXPECT_GE(seamVertices, 4U);
	EXPECT_FLOAT_EQ(lowestX, -1.0F);
	EXPECT_FLOAT_EQ(highestX, 1.0F);
}

TEST_F(ShapeDecimatorLargeTest, KeepsSkinningOfKeptVertices)
{
	/* Each source vertex's joints name its grid column and row: every output vertex must carry the exact skinning of a source vertex near it. */
	for ( const auto & vertex : s_result->vertices() )
	{
		const auto column = vertex.influences[0];
		const auto row = vertex.influences[1] - Ovl::Tests::SkinnedRowJoint;

		ASSERT_GE(column, 0);
		ASSERT_LE(column, static_cast< int32_t >(Cells));
		ASSERT_GE(row, 0);
		ASSERT_LE(row, static_cast< int32_t >(Cells));
		EXPECT_EQ(vertex.influences[2], -1);

		const auto share = 0.25F + 0.5F * static_cast< float >(column) / static_cast< float >(Cells);
		EXPECT_EQ(vertex.weights[0], share);
		EXPECT_EQ(vertex.weights[1], 1.0F - share);

		const auto x = -1.0F + 2.0F * static_cast< float >(column) / static_cast< float >(Cells);
		const auto z = -1.0F + 2.0F * static_cast< float >(row) / static_cast< float >(Cells);
		EXPECT_LT(std::hypot(vertex.position[0] - x, vertex.position[2] - z), 0.15F);
	}
}

TEST_F(ShapeDecimatorLargeTest, GeometricErrorIsComparableToMeshoptimizer)
{
	const auto & source = *s_source;

	/* meshoptimizer on the same positions, with the seam copies welded into one index as our decimator sees them. */
	std::vector< uint32_t > indices;

	for ( const auto & triangle : source.triangles() )
	{
		indices.insert(indices.end(), triangle.vertexIndices.begin(), triangle.vertexIndices.end());
	}

	std::vector< uint32_t > simplified(indices.size());
	const auto targetIndices = 3 * static_cast< size_t >(std::round(static_cast< float >(source.triangles().size()) * Ratio));
	std::vector< float > positions;

	for ( const auto & vertex : source.vertices() )
	{
		positions.insert(positions.end(), {vertex.position[0], vertex.position[1], vertex.position[2]});
	}

	simplified.resize(meshopt_simplify(simplified.data(), indices.data(), indices.size(), positions.data(), source.vertices().size(), 12, targetIndices, 1.0F, 0, nullptr));

	const auto sourceSoup = Ovl::Tests::soupOf(source);
	const auto ours = Ovl::Tests::hausdorffDistance(sourceSoup, Ovl::Tests::soupOf(*s_result));
	const auto reference = Ovl::Tests::hausdorffDistance(sourceSoup, Ovl::Tests::soupOf(source, simplified));

	RecordProperty("HausdorffOurs", std::to_string(ours));
	RecordProperty("HausdorffMeshoptimizer", std::to_string(reference));
	std::printf("Hausdorff distance at %.0f %%: ours %.6f (%zu triangles), meshopt_simplify %.6f (%zu triangles)\n", Ratio * 100.0F, ours, s_result->triangles().size(), reference, simplified.size() / 3);

	EXPECT_LE(simplified.size(), targetIndices);
	EXPECT_LE(ours, 1.5 * reference + 1e-4);
}

/* The collapse order is a contract of the result: a change to the queue or the adjacency bookkeeping must not
 * move a single vertex. The fingerprints were taken from the decimator as it stood before its queue became
 * addressable; a deliberate change of the metric or of the order must record new ones. */
TEST(ShapeDecimatorTest, OutputStaysBitIdenticalToTheRecordedOnes)
{
	const ShapeBuilderOptions< float > options;
	const struct
	{
		const char * name;
		TestShape source;
		float ratio;
		uint64_t expected;
	} cases[]{
		{"patch with seam, groups and skinning", Ovl::Tests::makeRollingPatch({40, 27, 14, true}), 0.1F, 3497148084831436589ULL},
		{"plain patch", Ovl::Tests::makeRollingPatch({32, 0, 0, false}), 0.25F, 7413915204927916671ULL},
		{"sphere", ShapeGenerator::generateSphere(1.5F, 48, 24, options), 0.1F, 7526961919014827020ULL},
		{"torus", ShapeGenerator::generateTorus(2.0F, 0.5F, 48, 64, options), 0.05F, 16247667572569905439ULL},
		/* Enough edges that the queue works in two tiers and refills its hot one many times; recorded from the
		 * decimator as it stood with a single heap. */
		{"fine sphere", ShapeGenerator::generateSphere(1.5F, 256, 128, options), 0.1F, 16696369432980839811ULL},
		{"fine torus", ShapeGenerator::generateTorus(2.0F, 0.5F, 192, 256, options), 0.1F, 16482171566688381376ULL},
	};

	for ( const auto & testCase : cases )
	{
		const auto result = Decimator{testCase.source, testCase.source, testCase.ratio}.decimate();

		ASSERT_FALSE(result.triangles().empty()) << testCase.name;
		EXPECT_EQ(Ovl::Tests::shapeFingerprint(result), testCase.expected) << testCase.name << ", " << result.triangles().size() << " triangles";
	}
}

namespace
{
	using Ovl::Base::PixelFactory::ChannelMode;
	using Ovl::Base::PixelFactory::Color;

	const std::array< uint8_t, 4 > Flat{128, 128, 255, 255};

	std::array< uint8_t, 4 >
	texelAt (const Pixmap & map, uint32_t x, uint32_t y)
	{
		const auto * texel = map.data().data() + 4 * (static_cast< size_t >(y) * map.width() + x);

		return {texel[0], texel[1], texel[2], texel[3]};
	}

	/* A flat map with a few texels set. */
	Pixmap
	mapWith (uint32_t size, const std::vector< std::tuple< uint32_t, uint32_t, std::array< uint8_t, 4 > > > & texels)
	{
		Pixmap map{size, size, ChannelMode::RGBA, Color< float >{0.5F, 0.5F, 1.0F, 1.0F}};

		for ( const auto & [x, y, value] : texels )
		{
			std::copy(value.begin(), value.end(), map.data().begin() + static_cast< std::ptrdiff_t >(4 * (y * size + x)));
		}

		return map;
	}

	/* The plane z = slope × x + offset over [0, 1]², with texture coordinates (x, y). */
	TestShape
	makeTiltedQuad (float slope, float offset)
	{
		auto shape = makeQuad();

		for ( auto & vertex : shape.vertices() )
		{
			vertex.position[2] = slope * vertex.position[0] + offset;
		}

		shape.computeTriangleTBNSpace();
		shape.computeVertexTBNSpace();
		shape.updateProperties();

		return shape;
	}

	/* The byte that the bake writes for a tangent-space component. */
	uint8_t
	encoded (float component)
	{
		return static_cast< uint8_t >(std::clamp(component * 0.5F + 0.5F, 0.0F, 1.0F) * 255.0F + 0.5F);
	}
}

TEST(ShapeDecimatorBakeTest, DilationSpreadsOneRingPerIteration)
{
	const std::array< uint8_t, 4 > Red{200, 10, 10, 255};

	for ( uint32_t iterations = 0; iterations <= 4; ++iterations )
	{
		auto map = mapWith(9, {{4, 4, Red}});
		Decimator::dilateNormalMap(map, iterations);

		for ( uint32_t y = 0; y < 9; ++y )
		{
			for ( uint32_t x = 0; x < 9; ++x )
			{
				const auto ring = std::max(std::abs(static_cast< int >(x) - 4), std::abs(static_cast< int >(y) - 4));

				EXPECT_EQ(texelAt(map, x, y), ring <= static_cast< int >(iterations) ? Red : Flat) << iterations << " iterations, texel " << x << ", " << y;
			}
		}
	}
}

TEST(ShapeDecimatorBakeTest, DilationTakesTheFirstFilledNeighbour)
{
	const std::array< uint8_t, 4 > A{10, 20, 30, 255};
	const std::array< uint8_t, 4 > B{40, 50, 60, 255};
	/* A texel stored as the flat value counts as empty even when it was baked. */
	auto map = mapWith(3, {{0, 0, A}, {2, 1, B}});

	Decimator::dilateNormalMap(map, 1);

	EXPECT_EQ(texelAt(map, 1, 1), A);
	EXPECT_EQ(texelAt(map, 2, 0), B);
	EXPECT_EQ(texelAt(map, 1, 2), B);
	EXPECT_EQ(texelAt(map, 0, 2), Flat);

	Pixmap empty;
	Decimator::dilateNormalMap(empty, 8);
	EXPECT_FALSE(empty.isValid());
}

TEST(ShapeDecimatorBakeTest, SameSurfaceBakesTheFlatNormal)
{
	const auto quad = makeQuad();
	const auto map = Decimator{quad, quad, 0.5F}.bakeNormalMap(quad, 16);

	ASSERT_EQ(map.width(), 16U);

	for ( uint32_t y = 0; y < 16; ++y )
	{
		for ( uint32_t x = 0; x < 16; ++x )
		{
			ASSERT_EQ(texelAt(map, x, y), Flat) << x << ", " << y;
		}
	}
}

TEST(ShapeDecimatorBakeTest, TiltedDetailShowsInTangentSpace)
{
	const auto low = makeQuad();
	const auto detail = makeTiltedQuad(0.1F, 0.05F);
	const auto map = Decimator{detail, detail, 0.5F}.bakeNormalMap(low, 16);

	/* The detail normal expressed in the low surface's frame (tangent, normal × tangent, normal). */
	const auto & frame = low.vertices()[0];
	const auto detailNormal = detail.vertices()[0].normal;
	const auto bitangent = Vector3::crossProduct(frame.normal, frame.tangent).normalized();
	const std::array< uint8_t, 4 > expected{
		encoded(Vector3::dotProduct(detailNormal, frame.tangent)), encoded(Vector3::dotProduct(detailNormal, bitangent)), encoded(Vector3::dotProduct(detailNormal, frame.normal)), 255};

	ASSERT_NE(expected, Flat);

	for ( uint32_t y = 0; y < 16; ++y )
	{
		for ( uint32_t x = 0; x < 16; ++x )
		{
			const auto texel = texelAt(map, x, y);

			for ( size_t channel = 0; channel < 4; ++channel )
			{
				ASSERT_NEAR(texel[channel], expected[channel], 1) << x << ", " << y;
			}
		}
	}
}

TEST(ShapeDecimatorBakeTest, UncoveredTexelsStayFlatBeyondTheDilation)
{
	/* The low surface covers only the lower-left half of texture space. */
	auto low = makeQuad();
	low.triangles().pop_back();
	low.triangles()[0].vertexIndices = {0, 1, 3};

	const auto detail = makeTiltedQuad(0.2F, 0.0F);
	const auto map = Decimator{detail, detail, 0.5F}.bakeNormalMap(low, 64);

	EXPECT_NE(texelAt(map, 2, 2), Flat);
	EXPECT_NE(texelAt(map, 36, 30), Flat);
	EXPECT_EQ(texelAt(map, 63, 63), Flat);
	EXPECT_EQ(texelAt(map, 50, 50), Flat);
}

TEST(ShapeDecimatorBakeTest, ThreadPoolGivesTheSameMap)
{
	const auto source = Ovl::Tests::makeRollingPatch({24, 0, 0, false});
	auto low = Decimator{source, source, 0.2F}.decimate();
	ShapeProcessor< float, uint32_t >{&low, 0.0001F}.generateLightmapUV(0.002F);

	Ovl::Base::ThreadPool pool{4};
	const auto alone = Decimator{source, source, 0.2F}.bakeNormalMap(low, 48);
	const auto shared = Decimator{source, source, 0.2F, 1000.0F, 0, &pool}.bakeNormalMap(low, 48);

	ASSERT_TRUE(alone.isValid());
	EXPECT_EQ(alone.data(), shared.data());

	const auto baked = std::count_if(alone.data().begin(), alone.data().end(), [] (uint8_t value) { return value != 128 && value != 255; });
	EXPECT_GT(baked, 0);
}

TEST(ShapeDecimatorBakeTest, StopRequestGivesAnEmptyMap)
{
	const auto quad = makeQuad();
	std::stop_source stop;
	stop.request_stop();

	EXPECT_FALSE((Decimator{quad, quad, 0.5F, 1000.0F, 0, nullptr, stop.get_token()}.bakeNormalMap(quad, 8).isValid()));
	EXPECT_FALSE((Decimator{quad, quad, 0.5F}.bakeNormalMap(quad, 0).isValid()));
}

/* A flat patch of irregular triangles (interior vertices jittered within their cells, no texture) decimated hard. In a
 * plane a triangle either faces +Y or has turned over, which one collapse does at once when it moves a vertex across
 * the far side of its ring: every such collapse must be refused. */
TEST(ShapeDecimatorTest, NoTriangleTurnsOverInAPlane)
{
	constexpr uint32_t Cells{40};

	TestShape source;
	uint32_t state{12345};
	const auto jitter = [&state] {
		state = state * 1664525U + 1013904223U;
		return (static_cast< float >(state >> 8) / static_cast< float >(1U << 24) - 0.5F) * 0.4F / static_cast< float >(Cells);
	};

	for ( uint32_t row = 0; row <= Cells; ++row )
	{
		for ( uint32_t column = 0; column <= Cells; ++column )
		{
			const bool inside = row > 0 && row < Cells && column > 0 && column < Cells;
			const auto x = static_cast< float >(column) / static_cast< float >(Cells) + (inside ? jitter() : 0.0F);
			const auto z = static_cast< float >(row) / static_cast< float >(Cells) + (inside ? jitter() : 0.0F);
			source.vertices().push_back(makeVertex({x, 0, z}, {0, 1, 0}));
		}
	}

	for ( uint32_t row = 0; row < Cells; ++row )
	{
		for ( uint32_t column = 0; column < Cells; ++column )
		{
			const auto a = row * (Cells + 1) + column;
			const auto d = a + Cells + 1;
			source.triangles().push_back(makeTriangle(a, d, d + 1));
			source.triangles().push_back(makeTriangle(a, d + 1, a + 1));
		}
	}

	source.groups() = {{0, static_cast< uint32_t >(source.triangles().size())}};
	source.updateProperties();

	const auto facesUp = [] (const TestShape & shape, const auto & triangle) {
		const auto & p0 = shape.vertices()[triangle.vertexIndices[0]].position;
		const auto & p1 = shape.vertices()[triangle.vertexIndices[1]].position;
		const auto & p2 = shape.vertices()[triangle.vertexIndices[2]].position;
		return Vector3::crossProduct(p1 - p0, p2 - p0)[1] > 0.0F;
	};

	ASSERT_TRUE(std::all_of(source.triangles().begin(), source.triangles().end(), [&] (const auto & triangle) { return facesUp(source, triangle); }));

	for ( const float ratio : {0.3F, 0.1F, 0.03F} )
	{
		SCOPED_TRACE(ratio);
		const auto result = Decimator{source, source, ratio}.decimate();
		ASSERT_FALSE(result.triangles().empty());

		const auto turned = std::count_if(result.triangles().begin(), result.triangles().end(), [&] (const auto & triangle) { return !facesUp(result, triangle); });
		EXPECT_EQ(turned, 0) << "of " << result.triangles().size();
	}
}
