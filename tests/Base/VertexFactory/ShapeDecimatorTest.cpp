#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <stop_token>
#include <tuple>
#include <utility>
#include <vector>

#include <meshoptimizer.h>

#include "Base/ThreadPool.hpp"
#include "Base/VertexFactory/ShapeDecimator.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/MeshSurface.hpp"

using namespace Ovl::Base::VertexFactory;
using Ovl::Base::Severity;
using OvlTest::CapturedLog;

namespace
{
	using TestShape = Shape< float, uint32_t >;
	using Decimator = ShapeDecimator< float, uint32_t >;
	using Vector3 = TestShape::Vector3;
	using Vector4 = TestShape::Vector4;
	using Triangle = TestShape::Triangle;
	using Vertex = TestShape::Vertex;
	using Pixmap = Decimator::NormalMap;

	constexpr auto Tag{"VertexFactory::ShapeDecimator"};

	Triangle
	makeTriangle (uint32_t a, uint32_t b, uint32_t c)
	{
		Triangle triangle;
		triangle.vertexIndices = {a, b, c};

		return triangle;
	}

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
			s_source = new TestShape(OvlTest::makeRollingPatch({Cells, SeamRow, GroupColumn, true}));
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
		const auto row = vertex.influences[1] - OvlTest::SkinnedRowJoint;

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

	const auto sourceSoup = OvlTest::soupOf(source);
	const auto ours = OvlTest::hausdorffDistance(sourceSoup, OvlTest::soupOf(*s_result));
	const auto reference = OvlTest::hausdorffDistance(sourceSoup, OvlTest::soupOf(source, simplified));

	RecordProperty("HausdorffOurs", std::to_string(ours));
	RecordProperty("HausdorffMeshoptimizer", std::to_string(reference));
	std::printf("Hausdorff distance at %.0f %%: ours %.6f (%zu triangles), meshopt_simplify %.6f (%zu triangles)\n", Ratio * 100.0F, ours, s_result->triangles().size(), reference, simplified.size() / 3);

	EXPECT_LE(simplified.size(), targetIndices);
	EXPECT_LE(ours, 1.5 * reference + 1e-4);
}
