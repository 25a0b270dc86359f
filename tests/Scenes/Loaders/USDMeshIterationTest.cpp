/*
 * Builds small in-memory stage assets, runs them through the mesh iteration and checks the engine
 * meshes that come out, with no stage file read. Most cases take one triangle, alter a single
 * property, pair it with placements (mesh index, transform, path) and collect the delivered meshes
 * in placement order. Expected values rest on two conventions: matrices act on row vectors, and a
 * stage point (x, y, z) becomes (x, z, -y) in meters. A last case checks what moving an asset
 * leaves behind in its source.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Scenes/Loaders/USDParser.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
namespace USD = Ovl::Scenes::Loaders::USD;
namespace Reader = Ovl::Scenes::Loaders::USD::Reader;
using Matrix = std::array< std::array< double, 4 >, 4 >;

namespace
{
	// The translation sits in the last row, so a transformed point is the row vector (x, y, z, 1)
	// times the matrix.
	constexpr Matrix Identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

	/** @brief A unit right triangle in the z = 0 plane, facing +z, with vertex normals and slot-0 coordinates. */
	Reader::RenderMesh
	triangle (std::string name)
	{
		Reader::RenderMesh mesh;
		mesh.primName = std::move(name);
		// Normals and coordinates below have one entry per point. A test that adds points must
		// extend them too, or they no longer match the per-vertex layout.
		mesh.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
		mesh.faceVertexIndices = {0, 1, 2};
		mesh.faceVertexCounts = {3};
		mesh.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
		mesh.texcoords[0] = {{0, 0}, {1, 0}, {0, 1}};

		return mesh;
	}

	// Placements refer to meshes by their position in the list, so the order of the first argument
	// matters. The prefix ends in a slash, which is why expected names contain a double slash.
	USD::Asset
	assetOf (std::vector< Reader::RenderMesh > meshes, std::vector< USD::Placement > placements, float metersPerUnit = 1.0F)
	{
		USD::Asset asset;
		asset.renderScene = std::make_unique< Reader::RenderScene >();
		asset.renderScene->meshes = std::move(meshes);
		asset.placements = std::move(placements);
		asset.resourcePrefix = "usd:/models/scene/";
		asset.metrics.metersPerUnit = metersPerUnit;

		return asset;
	}

	// Collects the meshes in callback order and hands back the reported count separately, so a
	// test can compare it with what really arrived. Tests assert the count before indexing the
	// result, because a fatal assertion stops them ahead of an out-of-range access.
	std::vector< USD::Mesh >
	bake (const USD::Asset & asset, size_t & delivered)
	{
		std::vector< USD::Mesh > meshes;
		delivered = USD::forEachMesh(asset, [&meshes] (USD::Mesh mesh) { meshes.push_back(std::move(mesh)); });

		return meshes;
	}

	void
	expectNear (const Base::Math::Vector< 3, float > & actual, std::array< float, 3 > expected, const std::string & what)
	{
		for ( size_t axis = 0; axis < 3; ++axis )
		{
			// A non-fatal check, so one wrong axis does not hide the others.
			EXPECT_NEAR(actual[axis], expected[axis], 1e-6F) << what << " axis " << axis;
		}
	}
}

// The first three placements yield nothing: index 7 is past the four meshes, one mesh has no
// points, and one has too few indices for a triangle. The first mesh delivered still carries
// suffix 3, its position in the placement list.
TEST(USDMeshIteration, SkippedPlacementsStillAdvanceTheIndex)
{
	auto empty = triangle("Empty");
	empty.points.clear();
	auto twoIndices = triangle("Two");
	twoIndices.faceVertexIndices = {0, 1};
	auto unnamed = triangle("");
	unnamed.materialId = 2;
	unnamed.doubleSided = true;

	auto asset = assetOf({triangle("Good"), empty, twoIndices, unnamed}, {{7, Identity, "/Missing"}, {1, Identity, "/Empty"}, {2, Identity, "/Two"}, {0, Identity, "/Good"}, {3, Identity, "/World/Tree/Leaves"}, {0, Identity, "/World/TreeHouse"}});
	// The match must respect path segments: /World/Tree/Leaves lies under this prototype, while
	// /World/TreeHouse merely shares its leading characters.
	asset.prototypePaths = {"/World/Tree"};

	size_t delivered = 0;
	const auto meshes = bake(asset, delivered);

	ASSERT_EQ(delivered, 3U);
	ASSERT_EQ(meshes.size(), 3U);
	EXPECT_EQ(meshes[0].name, "usd:/models/scene//mesh/Good-3");
	EXPECT_EQ(meshes[0].path, "/Good");
	EXPECT_FALSE(meshes[0].materialIndex.has_value());
	EXPECT_FALSE(meshes[0].isPrototype);
	// With an empty prim name a number takes its place. It is 4 here, although the mesh itself has
	// index 3.
	EXPECT_EQ(meshes[1].name, "usd:/models/scene//mesh/4-4");
	EXPECT_EQ(meshes[1].materialIndex, std::optional< size_t >{2});
	EXPECT_TRUE(meshes[1].doubleSided);
	EXPECT_TRUE(meshes[1].isPrototype);
	EXPECT_EQ(meshes[2].path, "/World/TreeHouse");
	EXPECT_FALSE(meshes[2].isPrototype);

	// A default-constructed asset must return zero without invoking the callback.
	USD::Asset none;
	EXPECT_EQ(USD::forEachMesh(none, [] (USD::Mesh) { ADD_FAILURE(); }), 0U);
}

TEST(USDMeshIteration, IndexSourcesAndTriangleCounts)
{
	/* A quad the converter did not triangulate: its four indices read as one triple. */
	auto quad = triangle("Quad");
	quad.points.push_back({1, 1, 0});
	// Walks the corners around the square: point 3 is (1, 1, 0) and point 2 is (0, 1, 0). Read as
	// triples, this gives 0, 1, 3 and leaves the last index over.
	quad.faceVertexIndices = {0, 1, 3, 2};
	quad.faceVertexCounts = {4};
	quad.normals.push_back({0, 0, 1});
	quad.texcoords[0].push_back({1, 1});

	auto triangulated = quad;
	triangulated.primName = "Triangulated";
	triangulated.triangulatedFaceVertexIndices = {0, 1, 3, 0, 3, 2};
	triangulated.triangulatedFaceVertexCounts = {3, 3};

	/* Triangulated indices without their counts are not used. */
	auto halfTriangulated = triangulated;
	halfTriangulated.primName = "Half";
	halfTriangulated.triangulatedFaceVertexCounts.clear();

	const auto asset = assetOf({quad, triangulated, halfTriangulated}, {{0, Identity, "/Q"}, {1, Identity, "/T"}, {2, Identity, "/H"}});
	size_t delivered = 0;
	const auto meshes = bake(asset, delivered);

	ASSERT_EQ(delivered, 3U);
	EXPECT_EQ(meshes[0].shape->triangles().size(), 1U);
	EXPECT_EQ(meshes[0].shape->triangles()[0].vertexIndices, (std::array< uint32_t, 3 >{0, 1, 3}));
	EXPECT_EQ(meshes[1].shape->triangles().size(), 2U);
	// Both triangles fall under a single group, the pair 0 and 2.
	EXPECT_EQ(meshes[1].shape->groups(), (std::vector< std::pair< uint32_t, uint32_t > >{{0, 2}}));
	EXPECT_EQ(meshes[2].shape->triangles().size(), 1U);
}

TEST(USDMeshIteration, PositionsEnterEngineAxesInMeters)
{
	/* Scale 2 in stage units, 0.01 m per unit: (1, 2, 3) becomes (0.02, 0.06, -0.04). */
	auto mesh = triangle("Scaled");
	mesh.points = {{1, 2, 3}, {0, 0, 0}, {1, 0, 0}};
	Matrix scale = Identity;
	scale[0][0] = scale[1][1] = scale[2][2] = 2.0;
	Matrix moved = Identity;
	// Point (1, 2, 3) moves to (11, 22, 33), scales to (0.11, 0.22, 0.33) and turns into (0.11,
	// 0.33, -0.22).
	moved[3] = {10, 20, 30, 1};

	const auto asset = assetOf({mesh}, {{0, scale, "/S"}, {0, moved, "/M"}}, 0.01F);
	size_t delivered = 0;
	const auto meshes = bake(asset, delivered);

	ASSERT_EQ(delivered, 2U);
	expectNear(meshes[0].shape->vertices()[0].position, {0.02F, 0.06F, -0.04F}, "scaled");
	expectNear(meshes[1].shape->vertices()[0].position, {0.11F, 0.33F, -0.22F}, "moved");
	// Negating stage y swaps its extremes: y runs from 20 to 22 units, so engine z runs from -0.22
	// to -0.2. Bounds must therefore be taken after the axis change.
	expectNear(meshes[1].shape->boundingBox().minimum, {0.1F, 0.3F, -0.22F}, "bounds");
	expectNear(meshes[1].shape->boundingBox().maximum, {0.11F, 0.33F, -0.2F}, "bounds");
	EXPECT_TRUE(meshes[0].shape->hasNormals());
	EXPECT_TRUE(meshes[0].shape->hasTextureCoordinates());
}

TEST(USDMeshIteration, NormalsFollowTheInverseTransposeAndMirrorsKeepTheirFacesOut)
{
	struct Case
	{
		std::string label;
		Matrix matrix;
		/** @brief The expected engine-axes normal of the +z-facing triangle. */
		std::array< float, 3 > normal;
		std::array< uint32_t, 3 > winding;
	};

	/* A shear in x by z: a linear-part transform of the normal would tilt it; the inverse transpose keeps it on the face. */
	Matrix shear = Identity;
	// Adds z to x. The triangle lies at z = 0 and does not move, yet its normal (0, 0, 1) would
	// become (1, 0, 1) if transformed like a point.
	shear[2][0] = 1.0;
	Matrix stretch = Identity;
	stretch[0][0] = 4.0;
	Matrix mirror = Identity;
	// Negating x reverses the apparent turn of the corners, so the last two indices must swap to
	// 0, 2, 1 for the face to keep pointing along its normal.
	mirror[0][0] = -1.0;

	const std::vector< Case > cases{
		{"identity", Identity, {0, 1, 0}, {0, 1, 2}},
		{"shear", shear, {0, 1, 0}, {0, 1, 2}},
		{"stretch", stretch, {0, 1, 0}, {0, 1, 2}},
		{"mirror", mirror, {0, 1, 0}, {0, 2, 1}}};

	for ( const auto & entry : cases )
	{
		const auto asset = assetOf({triangle("T")}, {{0, entry.matrix, "/T"}});
		size_t delivered = 0;
		const auto meshes = bake(asset, delivered);

		ASSERT_EQ(delivered, 1U) << entry.label;
		const auto & shape = *meshes[0].shape;
		EXPECT_EQ(shape.triangles()[0].vertexIndices, entry.winding) << entry.label;

		for ( const auto & vertex : shape.vertices() )
		{
			expectNear(vertex.normal, entry.normal, entry.label);
		}

		/* The winding agrees with the normals: the face's geometric normal points the same way. */
		const auto & corners = shape.triangles()[0].vertexIndices;
		const auto a = shape.vertices()[corners[0]].position;
		const auto b = shape.vertices()[corners[1]].position;
		const auto c = shape.vertices()[corners[2]].position;
		const auto u = b - a;
		const auto v = c - a;
		// The dot product of the cross product of two edges with the expected normal. For identity
		// the edges are (1, 0, 0) and (0, 0, -1), their cross product is (0, 1, 0), and the result
		// is 1.
		const float facing = (u[1] * v[2] - u[2] * v[1]) * entry.normal[0] + (u[2] * v[0] - u[0] * v[2]) * entry.normal[1] + (u[0] * v[1] - u[1] * v[0]) * entry.normal[2];
		EXPECT_GT(facing, 0.0F) << entry.label;
	}
}

TEST(USDMeshIteration, OtherNormalLayoutsAreComputedByTheShape)
{
	auto faceVarying = triangle("FaceVarying");
	// Four normals fit neither the three points nor the three corners. They point along x, so
	// using them by mistake would show against the computed (0, 1, 0).
	faceVarying.normals = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
	// Two coordinates for three points: the set is dropped as a whole, and the mesh is still
	// delivered.
	faceVarying.texcoords[0].pop_back();
	auto otherSlot = triangle("Slot1");
	otherSlot.texcoords.clear();
	// A complete set in slot 1 does not stand in for the missing slot 0.
	otherSlot.texcoords[1] = {{0, 0}, {1, 0}, {0, 1}};

	const auto asset = assetOf({faceVarying, otherSlot}, {{0, Identity, "/F"}, {1, Identity, "/O"}});
	size_t delivered = 0;
	const auto meshes = bake(asset, delivered);

	ASSERT_EQ(delivered, 2U);
	EXPECT_TRUE(meshes[0].shape->hasNormals());
	EXPECT_FALSE(meshes[0].shape->hasTextureCoordinates());
	expectNear(meshes[0].shape->vertices()[0].normal, {0, 1, 0}, "computed");
	EXPECT_FALSE(meshes[1].shape->hasTextureCoordinates());
}

TEST(USDMeshIteration, IndicesPastThePointsSkipThePlacementWithAWarning)
{
	auto broken = triangle("Broken");
	// Three points allow indices 0 to 2, so 3 is the first invalid value.
	broken.faceVertexIndices = {0, 1, 3};

	// Created ahead of the bake so that the messages logged during it are captured.
	const Tests::TraceCapture capture;
	const auto asset = assetOf({broken, triangle("Fine")}, {{0, Identity, "/B"}, {1, Identity, "/F"}});
	size_t delivered = 0;
	const auto meshes = bake(asset, delivered);

	ASSERT_EQ(delivered, 1U);
	EXPECT_EQ(meshes[0].name, "usd:/models/scene//mesh/Fine-1");
	EXPECT_EQ(capture.count(Base::Severity::Warning, "USDLoader", "Mesh 'Broken' at '/B' has indices past its 3 points; this placement is skipped."), 1U);
	EXPECT_EQ(capture.count(Base::Severity::Info, "USDLoader", "Mesh 'Fine' baked into [0, 0, -1] .. [1, 0, 0]."), 1U);
}

/* Points and a transform each within the float range may multiply past it: that placement is skipped, not baked to infinities. */
TEST(USDMeshIteration, PositionsPastTheFloatRangeSkipThePlacementWithAWarning)
{
	auto far = triangle("Far");
	far.points = {{0, 0, 0}, {1e30F, 0, 0}, {0, 1e30F, 0}};
	auto scaled = Identity;
	scaled[0][0] = 1e10;
	scaled[1][1] = 1e10;

	const Tests::TraceCapture capture;
	// The product 1e30 times 1e10 is 1e40, past the float limit of about 3.4e38. The other two
	// placements pair the same mesh with identity and the same transform with a small mesh,
	// showing that neither is rejected by itself.
	const auto asset = assetOf({far, triangle("Fine")}, {{0, scaled, "/Far"}, {0, Identity, "/Near"}, {1, scaled, "/Fine"}});
	size_t delivered = 0;
	const auto meshes = bake(asset, delivered);

	ASSERT_EQ(delivered, 2U);
	EXPECT_EQ(meshes[0].path, "/Near");
	EXPECT_EQ(meshes[1].path, "/Fine");
	EXPECT_EQ(capture.count(Base::Severity::Warning, "USDLoader", "Mesh 'Far' at '/Far' bakes to positions past the float range (its points through its transform and the stage's unit); this placement is skipped."), 1U);

	for ( const auto & mesh : meshes )
	{
		for ( const auto & vertex : mesh.shape->vertices() )
		{
			EXPECT_TRUE(vertex.position.isFinite()) << mesh.path;
		}
	}
}

TEST(USDAssetModel, AMovedFromAssetIsEmpty)
{
	auto asset = assetOf({triangle("T")}, {{0, Identity, "/T"}});
	asset.materials.push_back({});
	asset.instancers.push_back({});
	asset.prototypePaths = {"/P"};
	asset.punctualLightCount = 2;

	USD::Asset moved{std::move(asset)};
	EXPECT_NE(moved.renderScene, nullptr);
	EXPECT_EQ(moved.placements.size(), 1U);
	EXPECT_EQ(moved.punctualLightCount, 2U);

	EXPECT_EQ(asset.renderScene, nullptr);
	EXPECT_TRUE(asset.materials.empty());
	EXPECT_TRUE(asset.instancers.empty());
	EXPECT_TRUE(asset.prototypePaths.empty());
	EXPECT_TRUE(asset.placements.empty());
	// A plain integer keeps its value under a default member-wise move, so this zero depends on
	// the move resetting the count explicitly.
	EXPECT_EQ(asset.punctualLightCount, 0U);

	// A moved-from asset must remain assignable, and move assignment must empty its source just as
	// construction does.
	asset = std::move(moved);
	EXPECT_NE(asset.renderScene, nullptr);
	EXPECT_EQ(moved.renderScene, nullptr);
}
