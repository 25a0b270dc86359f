#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <sstream>

#include <meshoptimizer.h>

#include "Base/Math/Quaternion.hpp"
#include "Scenes/Loaders/GLTFTesting.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
using namespace Ovl::Scenes::Loaders;
using Ovl::Tests::GLTFTesting::Triangle;

namespace
{
	/** @brief The triangle document with the buffer embedded, parsed and analysed from its text. */
	struct Analysed
	{
		std::optional< GLTF::Asset > asset;
		bool result{false};
	};

	Analysed
	analyseDocument (Triangle triangle, const LoaderOptions & options = {})
	{
		triangle.document["buffers"][0]["uri"] = "data:application/octet-stream;base64," + Base::String::encodeBase64(triangle.buffer);
		const auto text = Tests::GLTFTesting::bytesOf(triangle.text());
		Analysed analysed;
		analysed.asset = GLTF::parse(text, "/nowhere", false, "t.gltf");

		if ( analysed.asset )
		{
			analysed.result = GLTF::analyse(*analysed.asset, "glTF:/m/t/", options, "t.gltf");
		}

		return analysed;
	}

	/** @brief Adds JOINTS_0 (4 unsigned bytes per vertex, from view 2) to the triangle and a skin of jointCount joints. */
	Triangle
	skinnedTriangle (uint8_t highestJoint, size_t jointCount)
	{
		Triangle triangle;
		const auto offset = triangle.buffer.size();

		for ( int vertex = 0; vertex < 3; ++vertex )
		{
			for ( const uint8_t joint : {uint8_t{0}, static_cast< uint8_t >(vertex == 1 ? highestJoint : 0), uint8_t{0}, uint8_t{0}} )
			{
				Tests::GLTFTesting::append(triangle.buffer, joint);
			}
		}

		triangle.document["buffers"][0]["byteLength"] = Json::UInt64{triangle.buffer.size()};
		triangle.document["bufferViews"][2] = Triangle::view(offset, 12);
		auto & joints = triangle.document["accessors"][2];
		joints["bufferView"] = 2;
		joints["componentType"] = 5121;
		joints["count"] = 3;
		joints["type"] = "VEC4";
		triangle.document["meshes"][0]["primitives"][0]["attributes"]["JOINTS_0"] = 2;
		triangle.document["nodes"][0]["skin"] = 0;

		for ( size_t joint = 0; joint < jointCount; ++joint )
		{
			triangle.document["nodes"][0]["children"][static_cast< int >(joint)] = static_cast< int >(joint + 1);
			triangle.document["nodes"][static_cast< int >(joint + 1)]["name"] = "joint" + std::to_string(joint);
			triangle.document["skins"][0]["joints"][static_cast< int >(joint)] = static_cast< int >(joint + 1);
		}

		return triangle;
	}
}

TEST(GLTFAnalysisTest, TheTriangleBecomesOneShapeAndOneNamedNode)
{
	const auto analysed = analyseDocument(Triangle{});
	ASSERT_TRUE(analysed.asset.has_value());
	ASSERT_TRUE(analysed.result);
	const auto & mesh = analysed.asset->meshes.at(0);
	ASSERT_NE(mesh.shape, nullptr);
	EXPECT_EQ(mesh.geometryKey, "glTF:/m/t/Geometry/Tri-0");
	EXPECT_EQ(mesh.meshKey, "glTF:/m/t/Mesh/Tri-0");
	EXPECT_EQ(mesh.shape->vertices().size(), 3U);
	ASSERT_EQ(mesh.shape->triangles().size(), 1U);
	EXPECT_EQ(mesh.shape->triangles()[0].vertexIndices, (std::array< uint32_t, 3 >{0, 1, 2}));
	/* No NORMAL: the normals come from the triangle, (2, 0, 0) x (0, 3, -1) normalised. */
	const auto normal = mesh.shape->vertices()[0].normal;
	EXPECT_NEAR(normal[0], 0.0F, 1e-6F);
	EXPECT_NEAR(normal[1], 1.0F / std::sqrt(10.0F), 1e-5F);
	EXPECT_NEAR(normal[2], 3.0F / std::sqrt(10.0F), 1e-5F);

	const auto & sceneData = analysed.asset->sceneData;
	ASSERT_EQ(sceneData.nodes.size(), 1U);
	EXPECT_EQ(sceneData.nodes[0].name, "glTF:/m/t/Node/Holder");
	EXPECT_EQ(sceneData.nodes[0].meshIndex, 0U);
	EXPECT_EQ(sceneData.rootNodes, (std::vector< size_t >{0}));
}

TEST(GLTFAnalysisTest, PositionsFollowTheScaleAndPrimitivesBecomeGroups)
{
	Triangle triangle;
	/* A second, non-indexed primitive over the same positions, and a LINES one that is skipped. */
	triangle.document["meshes"][0]["primitives"][1]["attributes"]["POSITION"] = 0;
	triangle.document["meshes"][0]["primitives"][2]["attributes"]["POSITION"] = 0;
	triangle.document["meshes"][0]["primitives"][2]["mode"] = 1;
	LoaderOptions options;
	options.scale = 0.5F;
	const auto analysed = analyseDocument(triangle, options);
	ASSERT_TRUE(analysed.result);
	const auto & shape = *analysed.asset->meshes.at(0).shape;

	ASSERT_EQ(shape.vertices().size(), 6U);
	EXPECT_EQ(shape.groups(), (std::vector< std::pair< uint32_t, uint32_t > >{{0, 1}, {1, 1}}));
	EXPECT_EQ(shape.triangles()[1].vertexIndices, (std::array< uint32_t, 3 >{3, 4, 5}));
	EXPECT_FLOAT_EQ(shape.vertices()[4].position[0], 1.0F);
	EXPECT_FLOAT_EQ(shape.vertices()[5].position[1], 1.5F);
}

/* The bounds are gathered as the vertices are read: they must span every primitive, whichever way its vertices were read
 * (block by block, or attribute by attribute when an attribute other than the positions is sparse), every run of a long
 * one, at the loader's scale, and equal what the shape computes from its own vertices. */
TEST(GLTFAnalysisTest, ShapeBoundsSpanEveryPrimitivesScaledPositions)
{
	/* Enough vertices (4 MiB of them) for the sphere to be measured on the position accessors read again. */
	constexpr uint32_t LongCount{46002};
	constexpr float Scale{0.5F};

	Triangle triangle;
	auto & document = triangle.document;
	auto & buffer = triangle.buffer;
	/* The triangle's (0, 0, 0), (2, 0, 0), (0, 3, -1); the same with its element 1 made (-4, 1, 2) by a sparse accessor; a
	 * long run-crossing one whose extremes are its last element (460.01, -46.001, 0.5) and its element 1 (0.01, -0.001, -7). */
	std::vector< std::array< float, 3 > > expected{{0, 0, 0}, {2, 0, 0}, {0, 3, -1}, {0, 0, 0}, {-4, 1, 2}, {0, 3, -1}};
	Tests::GLTFTesting::append(buffer, uint16_t{0});
	const auto sparseIndices = buffer.size();
	Tests::GLTFTesting::append(buffer, uint32_t{1});
	const auto sparseValues = buffer.size();

	for ( const float value : {-4.0F, 1.0F, 2.0F} )
	{
		Tests::GLTFTesting::append(buffer, value);
	}

	const auto longPositions = buffer.size();

	for ( uint32_t i = 0; i < LongCount; ++i )
	{
		const std::array< float, 3 > position{0.01F * static_cast< float >(i), -0.001F * static_cast< float >(i), i == 1 ? -7.0F : (i + 1 == LongCount ? 0.5F : 0.0F)};

		for ( const float value : position )
		{
			Tests::GLTFTesting::append(buffer, value);
		}

		expected.push_back(position);
	}

	document["buffers"][0]["byteLength"] = Json::UInt64{buffer.size()};
	document["bufferViews"][2] = Triangle::view(sparseIndices, 4);
	document["bufferViews"][3] = Triangle::view(sparseValues, 12);
	document["bufferViews"][4] = Triangle::view(longPositions, uint64_t{LongCount} * 12);
	auto & sparse = document["accessors"][2];
	sparse["bufferView"] = 0;
	sparse["componentType"] = 5126;
	sparse["count"] = 3;
	sparse["type"] = "VEC3";
	sparse["min"] = Triangle::triple(-4, 0, -1);
	sparse["max"] = Triangle::triple(0, 3, 2);
	sparse["sparse"]["count"] = 1;
	sparse["sparse"]["indices"]["bufferView"] = 2;
	sparse["sparse"]["indices"]["componentType"] = 5125;
	sparse["sparse"]["values"]["bufferView"] = 3;
	auto & longAccessor = document["accessors"][3];
	longAccessor["bufferView"] = 4;
	longAccessor["componentType"] = 5126;
	longAccessor["count"] = LongCount;
	longAccessor["type"] = "VEC3";
	longAccessor["min"] = Triangle::triple(0, -0.001 * (LongCount - 1), -7);
	longAccessor["max"] = Triangle::triple(0.01 * (LongCount - 1), 0, 0.5);
	/* Sparse normals (the same substitution) take the second primitive attribute by attribute. */
	document["accessors"][4] = sparse;
	document["accessors"][4].removeMember("min");
	document["accessors"][4].removeMember("max");
	document["meshes"][0]["primitives"][1]["attributes"]["POSITION"] = 2;
	document["meshes"][0]["primitives"][1]["attributes"]["NORMAL"] = 4;
	document["meshes"][0]["primitives"][2]["attributes"]["POSITION"] = 3;
	LoaderOptions options;
	options.scale = Scale;
	const auto analysed = analyseDocument(triangle, options);
	ASSERT_TRUE(analysed.result);
	const auto & shape = *analysed.asset->meshes.at(0).shape;
	ASSERT_EQ(shape.vertices().size(), expected.size());

	/* The reference: the scaled positions' extremes, the sphere about the box's centre through the farthest one. */
	std::array< float, 3 > minimum{expected[0][0] * Scale, expected[0][1] * Scale, expected[0][2] * Scale};
	auto maximum = minimum;

	for ( const auto & position : expected )
	{
		for ( size_t axis = 0; axis < 3; ++axis )
		{
			minimum[axis] = std::min(minimum[axis], position[axis] * Scale);
			maximum[axis] = std::max(maximum[axis], position[axis] * Scale);
		}
	}

	double radius = 0;

	for ( const auto & position : expected )
	{
		double squared = 0;

		for ( size_t axis = 0; axis < 3; ++axis )
		{
			const auto offset = static_cast< double >(position[axis] * Scale) - (static_cast< double >(minimum[axis]) + maximum[axis]) / 2.0;
			squared += offset * offset;
		}

		radius = std::max(radius, std::sqrt(squared));
	}

	const auto & box = shape.boundingBox();
	const auto & sphere = shape.boundingSphere();

	for ( size_t axis = 0; axis < 3; ++axis )
	{
		EXPECT_EQ(box.minimum[axis], minimum[axis]) << axis;
		EXPECT_EQ(box.maximum[axis], maximum[axis]) << axis;
		EXPECT_FLOAT_EQ(sphere.centre[axis], (minimum[axis] + maximum[axis]) / 2.0F) << axis;
	}

	EXPECT_NEAR(sphere.radius, radius, 1e-5 * radius);

	/* Exactly what the shape computes from its own vertices. */
	auto recomputed = shape;
	recomputed.updateProperties();
	EXPECT_EQ(recomputed.boundingBox().minimum, box.minimum);
	EXPECT_EQ(recomputed.boundingBox().maximum, box.maximum);
	EXPECT_EQ(recomputed.boundingSphere().centre, sphere.centre);
	EXPECT_EQ(recomputed.boundingSphere().radius, sphere.radius);
}

TEST(GLTFAnalysisTest, SkinnedMeshesMustStayWithinTheirSkin)
{
	/* The joint index 4 in a skin of 4 joints is one past its end; 3 is its last joint. */
	{
		const Tests::TraceCapture capture;
		const auto refused = analyseDocument(skinnedTriangle(4, 4));
		ASSERT_TRUE(refused.asset.has_value());
		EXPECT_FALSE(refused.result);
		EXPECT_EQ(capture.count(Base::Severity::Error, GLTF::TracerTag, "The glTF 't.gltf' has a mesh #0 whose JOINTS_0 references joint 4 of a skin of 4 joints, refused !"), 1U);
	}

	const auto accepted = analyseDocument(skinnedTriangle(3, 4));
	ASSERT_TRUE(accepted.result);
	EXPECT_EQ(accepted.asset->meshMaxJoints.at(0), 3U);
	EXPECT_EQ(accepted.asset->meshes[0].shape->vertices()[1].influences, (std::array< int32_t, 4 >{0, 3, 0, 0}));
	EXPECT_EQ(accepted.asset->sceneData.jointNodes, (std::unordered_set< size_t >{1, 2, 3, 4}));

	/* Ignoring animations reads no joint at all, yet still lists the joint nodes. */
	LoaderOptions options;
	options.ignoreAnimations = true;
	const auto ignored = analyseDocument(skinnedTriangle(4, 4), options);
	ASSERT_TRUE(ignored.result);
	EXPECT_TRUE(ignored.asset->meshMaxJoints.empty());
	EXPECT_EQ(ignored.asset->meshes[0].shape->vertices()[1].influences, (std::array< int32_t, 4 >{-1, -1, -1, -1}));
	EXPECT_EQ(ignored.asset->sceneData.jointNodes.size(), 4U);
}

TEST(GLTFAnalysisTest, MeshesWithoutReadableDataFallBack)
{
	struct Case
	{
		const char * label;
		std::function< void (Json::Value &) > change;
		const char * message;
	};

	const std::vector< Case > cases{
		{"index past the vertices", [] (Json::Value & d) { d["accessors"][0]["count"] = 2; d["bufferViews"][0]["byteLength"] = 24; },
			"Mesh 'Tri' could not be read (compressed geometry failed to decode, an accessor had no data source, or an index past its primitive's vertices), using default."},
		{"positions without a view", [] (Json::Value & d) { d["accessors"][0].removeMember("bufferView"); },
			"Attribute 'POSITION' has no buffer view and no Draco source — reading it would silently yield zeros. Refusing the mesh."},
		{"points only", [] (Json::Value & d) { d["meshes"][0]["primitives"][0]["mode"] = 0; }, "Mesh 'Tri' has no valid triangle primitives, using default."},
		{"fewer than three indices", [] (Json::Value & d) { d["accessors"][1]["count"] = 2; }, "Mesh 'Tri' has no valid triangle primitives, using default."},
	};

	for ( const auto & testCase : cases )
	{
		Triangle triangle;
		testCase.change(triangle.document);
		const Tests::TraceCapture capture;
		const auto analysed = analyseDocument(triangle);

		ASSERT_TRUE(analysed.asset.has_value()) << testCase.label;
		EXPECT_TRUE(analysed.result) << testCase.label;
		EXPECT_FALSE(analysed.asset->allMeshesValid) << testCase.label;
		EXPECT_EQ(analysed.asset->meshes[0].shape, nullptr) << testCase.label;
		EXPECT_EQ(analysed.asset->meshes[0].meshKey, "glTF:/m/t/Mesh/Tri-0") << testCase.label;
		EXPECT_TRUE(capture.anyContains(testCase.message)) << testCase.label;
	}
}

/* A position that is infinite or NaN, or that the scale takes past the float range, refuses its mesh with the accessor
 * named: such a vertex has no place to be drawn or framed. */
TEST(GLTFAnalysisTest, NonFinitePositionsRefuseTheirMesh)
{
	struct Case
	{
		const char * label;
		float value;
		float scale;
	};

	const std::vector< Case > cases{
		{"an infinity", std::numeric_limits< float >::infinity(), 1.0F},
		{"a negative infinity", -std::numeric_limits< float >::infinity(), 1.0F},
		{"a NaN", std::numeric_limits< float >::quiet_NaN(), 1.0F},
		{"a finite value the scale overflows", 3.0e38F, 10.0F},
	};

	for ( const auto & testCase : cases )
	{
		Triangle triangle;
		/* The second vertex's y. */
		std::memcpy(triangle.buffer.data() + 4 * sizeof(float), &testCase.value, sizeof(float));
		LoaderOptions options;
		options.scale = testCase.scale;
		const Tests::TraceCapture capture;
		const auto analysed = analyseDocument(triangle, options);

		ASSERT_TRUE(analysed.asset.has_value()) << testCase.label;
		EXPECT_FALSE(analysed.asset->allMeshesValid) << testCase.label;
		EXPECT_EQ(analysed.asset->meshes[0].shape, nullptr) << testCase.label;
		std::ostringstream scale;
		scale << testCase.scale;
		EXPECT_EQ(capture.count(Base::Severity::Error, GLTF::TracerTag, "The POSITION accessor #0 of mesh 'Tri' holds a position that is infinite or NaN (or that the scale " + scale.str() + " takes past the float range), refusing the mesh."), 1U) << testCase.label;
	}

	/* The largest finite positions at a scale of 1 are kept. */
	Triangle largest;
	const auto limit = std::numeric_limits< float >::max();
	std::memcpy(largest.buffer.data() + 4 * sizeof(float), &limit, sizeof(float));
	const auto kept = analyseDocument(largest);
	ASSERT_TRUE(kept.asset.has_value());
	EXPECT_TRUE(kept.asset->allMeshesValid);
	EXPECT_NE(kept.asset->meshes[0].shape, nullptr);
}

/* The sphere is measured as the positions are written about the centre of the box their accessors declare; it serves
 * only when the positions make a box of that centre: declared bounds that lie still give the sphere of the positions. */
TEST(GLTFAnalysisTest, TheSphereIsThatOfThePositionsWhateverTheirDeclaredBounds)
{
	struct Case
	{
		const char * label;
		/* The declared min and max of the triangle's (0, 0, 0), (2, 0, 0), (0, 3, -1); none when empty. */
		std::vector< double > minimum;
		std::vector< double > maximum;
	};

	const std::vector< Case > cases{
		{"declared as written", {0, 0, -1}, {2, 3, 0}},
		{"declared elsewhere", {10, 0, -1}, {12, 3, 0}},
		{"declared larger about another centre", {-5, 0, -1}, {2, 3, 0}},
		{"declared larger about the same centre", {-1, -1, -2}, {3, 4, 1}},
		{"not declared", {}, {}},
	};

	for ( const auto & testCase : cases )
	{
		Triangle triangle;
		auto & positions = triangle.document["accessors"][0];
		positions.removeMember("min");
		positions.removeMember("max");

		if ( !testCase.minimum.empty() )
		{
			positions["min"] = Triangle::triple(testCase.minimum[0], testCase.minimum[1], testCase.minimum[2]);
			positions["max"] = Triangle::triple(testCase.maximum[0], testCase.maximum[1], testCase.maximum[2]);
		}

		LoaderOptions options;
		options.scale = 0.5F;
		const auto analysed = analyseDocument(triangle, options);
		ASSERT_TRUE(analysed.result) << testCase.label;
		const auto & shape = *analysed.asset->meshes.at(0).shape;
		auto recomputed = shape;
		recomputed.updateProperties();

		EXPECT_EQ(shape.boundingBox().minimum, (Base::Math::Vector< 3, float >{0.0F, 0.0F, -0.5F})) << testCase.label;
		EXPECT_EQ(shape.boundingBox().maximum, (Base::Math::Vector< 3, float >{1.0F, 1.5F, 0.0F})) << testCase.label;
		EXPECT_EQ(shape.boundingSphere().centre, recomputed.boundingSphere().centre) << testCase.label;
		EXPECT_EQ(shape.boundingSphere().radius, recomputed.boundingSphere().radius) << testCase.label;
		/* Every corner lies as far from the box's centre (0.5, 0.75, -0.25). */
		EXPECT_FLOAT_EQ(shape.boundingSphere().radius, std::sqrt(0.25F + 0.5625F + 0.0625F)) << testCase.label;
	}
}

/* Unsigned indices of a dense accessor are read in place, whatever their width; others (here a sparse accessor) are
 * converted in runs of 1024, which split triangles. Either way every triangle keeps its corners, and an index past the
 * vertices refuses the mesh wherever it lies (in a triangle split between two runs, inside one run, in the last one). */
TEST(GLTFAnalysisTest, LongIndexListsKeepEveryTriangleAcrossRuns)
{
	constexpr uint32_t Triangles{700};
	constexpr uint64_t IndicesOffset{44};
	const auto corner = [] (uint32_t triangle, uint32_t k) { return static_cast< uint16_t >((triangle / 3 + k * (1 + triangle % 2)) % 3); };

	enum class Storage { Bytes, Shorts, Integers, SparseShorts };

	struct Case
	{
		const char * label;
		Storage storage;
		/* The position in the index list that names vertex 3 (past the three), or -1. */
		int64_t badPosition;
	};

	std::vector< Case > cases;

	for ( const auto & [name, storage] : {std::pair{"8-bit", Storage::Bytes}, std::pair{"16-bit", Storage::Shorts}, std::pair{"32-bit", Storage::Integers}, std::pair{"sparse 16-bit", Storage::SparseShorts}} )
	{
		cases.push_back({name, storage, -1});
		cases.push_back({name, storage, 1024});
		cases.push_back({name, storage, 1501});
		cases.push_back({name, storage, Triangles * 3 - 1});
	}

	for ( const auto & testCase : cases )
	{
		const auto label = std::string{testCase.label} + (testCase.badPosition < 0 ? ", valid" : ", bad index at " + std::to_string(testCase.badPosition));
		const auto componentType = testCase.storage == Storage::Bytes ? 5121 : (testCase.storage == Storage::Integers ? 5125 : 5123);
		const uint64_t indexBytes = testCase.storage == Storage::Bytes ? 1 : (testCase.storage == Storage::Integers ? 4 : 2);
		Triangle triangle;
		triangle.buffer.resize(IndicesOffset);

		for ( uint32_t index = 0; index < Triangles * 3; ++index )
		{
			const auto value = index == testCase.badPosition ? uint16_t{3} : corner(index / 3, index % 3);

			switch ( testCase.storage )
			{
				case Storage::Bytes :
					Tests::GLTFTesting::append(triangle.buffer, static_cast< uint8_t >(value));
					break;

				case Storage::Integers :
					Tests::GLTFTesting::append(triangle.buffer, uint32_t{value});
					break;

				default :
					Tests::GLTFTesting::append(triangle.buffer, value);
					break;
			}
		}

		triangle.document["bufferViews"][1] = Triangle::view(IndicesOffset, Triangles * 3 * indexBytes);
		triangle.document["accessors"][1]["componentType"] = componentType;
		triangle.document["accessors"][1]["count"] = Triangles * 3;

		/* A sparse block that substitutes the first index with its own value: the list reads the same. */
		if ( testCase.storage == Storage::SparseShorts )
		{
			const auto offset = triangle.buffer.size();
			Tests::GLTFTesting::append(triangle.buffer, uint32_t{0});
			Tests::GLTFTesting::append(triangle.buffer, corner(0, 0));
			triangle.document["bufferViews"][2] = Triangle::view(offset, 4);
			triangle.document["bufferViews"][3] = Triangle::view(offset + 4, 2);
			auto & sparse = triangle.document["accessors"][1]["sparse"];
			sparse["count"] = 1;
			sparse["indices"]["bufferView"] = 2;
			sparse["indices"]["componentType"] = 5125;
			sparse["values"]["bufferView"] = 3;
		}

		triangle.document["buffers"][0]["byteLength"] = Json::UInt64{triangle.buffer.size()};
		const auto analysed = analyseDocument(triangle);

		ASSERT_TRUE(analysed.asset.has_value()) << label;
		EXPECT_TRUE(analysed.result) << label;

		if ( testCase.badPosition >= 0 )
		{
			EXPECT_FALSE(analysed.asset->allMeshesValid) << label;
			EXPECT_EQ(analysed.asset->meshes[0].shape, nullptr) << label;

			continue;
		}

		ASSERT_NE(analysed.asset->meshes[0].shape, nullptr) << label;
		const auto & triangles = analysed.asset->meshes[0].shape->triangles();
		ASSERT_EQ(triangles.size(), Triangles) << label;
		uint32_t mismatches = 0;

		for ( uint32_t index = 0; index < Triangles; ++index )
		{
			const std::array< uint32_t, 3 > expected{corner(index, 0), corner(index, 1), corner(index, 2)};

			if ( triangles[index].vertexIndices != expected && ++mismatches <= 5 )
			{
				ADD_FAILURE() << label << ": triangle " << index << " has other corners";
			}
		}

		EXPECT_EQ(mismatches, 0U) << label;
	}
}

/*
 * meshopt-compressed index views are decoded straight into the storage of the triangles they make, then spread into
 * whole triangles from the front: every triangle keeps the corners the codec gives (its own decoder is the reference),
 * at its primitive's vertex base, for 16- and 32-bit indices, both index codecs, a view two primitives share and an
 * accessor that reads only part of its view; an index past the vertices still refuses the mesh.
 */
TEST(GLTFAnalysisTest, CompressedIndexViewsBecomeTheTrianglesTheyEncode)
{
	constexpr uint32_t Vertices{40};
	constexpr uint32_t Triangles{300};

	struct Case
	{
		const char * label;
		uint32_t componentType;
		const char * mode;
		bool sharedView;
		/* The index accessors skip the view's first triangle (so they read Triangles - 1 of them). */
		bool offset;
		/* The index that names vertex Vertices (past the positions), or -1. */
		int64_t badPosition;
	};

	const std::vector< Case > cases{
		{"32-bit triangles", 5125, "TRIANGLES", false, false, -1},
		{"16-bit triangles", 5123, "TRIANGLES", false, false, -1},
		{"16-bit index sequence", 5123, "INDICES", false, false, -1},
		{"32-bit index sequence", 5125, "INDICES", false, false, -1},
		{"one view for both primitives", 5125, "TRIANGLES", true, false, -1},
		{"accessors past the view's first triangle", 5123, "TRIANGLES", false, true, -1},
		{"an index past the vertices in the last triangle", 5125, "TRIANGLES", false, false, Triangles * 3 - 1},
		{"an index past the vertices in the first triangle", 5123, "INDICES", false, false, 1},
	};

	for ( const auto & testCase : cases )
	{
		const bool wide = testCase.componentType == 5125;
		const bool sequence = std::string_view{testCase.mode} == "INDICES";
		const uint64_t indexBytes = wide ? 4 : 2;
		Triangle triangle;
		triangle.buffer.clear();

		for ( uint32_t vertex = 0; vertex < Vertices; ++vertex )
		{
			for ( const float value : {static_cast< float >(vertex), static_cast< float >(vertex % 7), 0.0F} )
			{
				Tests::GLTFTesting::append(triangle.buffer, value);
			}
		}

		/* Step: two index lists (one per primitive, unless they share one), encoded, and decoded by the codec itself. */
		std::vector< std::vector< uint32_t > > decoded;
		auto & document = triangle.document;
		document["extensionsUsed"][0] = "EXT_meshopt_compression";
		document["buffers"][1]["byteLength"] = Json::UInt64{2 * Triangles * 3 * indexBytes};
		document["buffers"][1]["extensions"]["EXT_meshopt_compression"]["fallback"] = true;
		document["bufferViews"][0] = Triangle::view(0, Vertices * 12);
		document["accessors"][0]["count"] = Vertices;
		document["accessors"][0]["max"] = Triangle::triple(Vertices - 1, 6, 0);
		document["accessors"][0]["min"] = Triangle::triple(0, 0, 0);

		for ( uint32_t list = 0; list < (testCase.sharedView ? 1U : 2U); ++list )
		{
			std::vector< uint32_t > indices;

			for ( uint32_t index = 0; index < Triangles * 3; ++index )
			{
				indices.push_back(index == testCase.badPosition ? Vertices : (index * (list + 3) + index / 3 * 11) % Vertices);
			}

			std::vector< unsigned char > encoded(sequence ? meshopt_encodeIndexSequenceBound(indices.size(), Vertices + 1) : meshopt_encodeIndexBufferBound(indices.size(), Vertices + 1));
			encoded.resize(sequence ? meshopt_encodeIndexSequence(encoded.data(), encoded.size(), indices.data(), indices.size()) :
				meshopt_encodeIndexBuffer(encoded.data(), encoded.size(), indices.data(), indices.size()));
			ASSERT_FALSE(encoded.empty()) << testCase.label;
			auto & reference = decoded.emplace_back(indices.size());
			ASSERT_EQ(sequence ? meshopt_decodeIndexSequence(reference.data(), reference.size(), encoded.data(), encoded.size()) :
				meshopt_decodeIndexBuffer(reference.data(), reference.size(), encoded.data(), encoded.size()), 0) << testCase.label;

			triangle.buffer.resize((triangle.buffer.size() + 3) / 4 * 4);
			auto & view = document["bufferViews"][list + 1];
			view = Triangle::view(list * Triangles * 3 * indexBytes, Triangles * 3 * indexBytes);
			view["buffer"] = 1;
			auto & extension = view["extensions"]["EXT_meshopt_compression"];
			extension["buffer"] = 0;
			extension["byteOffset"] = Json::UInt64{triangle.buffer.size()};
			extension["byteLength"] = Json::UInt64{encoded.size()};
			extension["byteStride"] = Json::UInt64{indexBytes};
			extension["count"] = Triangles * 3;
			extension["mode"] = testCase.mode;

			for ( const auto byte : encoded )
			{
				triangle.buffer.push_back(static_cast< std::byte >(byte));
			}
		}

		document["buffers"][0]["byteLength"] = Json::UInt64{triangle.buffer.size()};
		const uint32_t skipped = testCase.offset ? 3 : 0;

		for ( uint32_t primitive = 0; primitive < 2; ++primitive )
		{
			auto & indices = document["accessors"][primitive + 1];
			indices["bufferView"] = testCase.sharedView ? 1 : primitive + 1;
			indices["byteOffset"] = Json::UInt64{skipped * indexBytes};
			indices["componentType"] = testCase.componentType;
			indices["count"] = Triangles * 3 - skipped;
			indices["type"] = "SCALAR";
			document["meshes"][0]["primitives"][primitive]["attributes"]["POSITION"] = 0;
			document["meshes"][0]["primitives"][primitive]["indices"] = primitive + 1;
		}

		const auto analysed = analyseDocument(triangle);
		ASSERT_TRUE(analysed.asset.has_value()) << testCase.label;
		EXPECT_TRUE(analysed.result) << testCase.label;
		EXPECT_FALSE(GLTF::buffersFailed(*analysed.asset)) << testCase.label;

		if ( testCase.badPosition >= 0 )
		{
			EXPECT_FALSE(analysed.asset->allMeshesValid) << testCase.label;
			EXPECT_EQ(analysed.asset->meshes[0].shape, nullptr) << testCase.label;

			continue;
		}

		/* Step: the triangles, primitive after primitive, each at its vertex base. */
		ASSERT_NE(analysed.asset->meshes[0].shape, nullptr) << testCase.label;
		const auto & shape = *analysed.asset->meshes[0].shape;
		const uint32_t perPrimitive = Triangles - skipped / 3;
		ASSERT_EQ(shape.triangles().size(), 2 * perPrimitive) << testCase.label;
		ASSERT_EQ(shape.groups().size(), 2U) << testCase.label;
		EXPECT_EQ(shape.groups()[1], (std::pair< uint32_t, uint32_t >{perPrimitive, perPrimitive})) << testCase.label;

		for ( uint32_t index = 0; index < shape.triangles().size(); ++index )
		{
			const auto primitive = index / perPrimitive;
			const auto & reference = decoded[testCase.sharedView ? 0 : primitive];
			const auto first = skipped + 3 * (index % perPrimitive);
			const std::array< uint32_t, 3 > expected{primitive * Vertices + reference[first], primitive * Vertices + reference[first + 1], primitive * Vertices + reference[first + 2]};
			ASSERT_EQ(shape.triangles()[index].vertexIndices, expected) << testCase.label << ", triangle " << index;
		}

		/* A whole view is decoded where its triangles go, never kept; a partly read one is kept as any other. */
		EXPECT_EQ(analysed.asset->meshoptCache->decoded.contains(1), testCase.offset) << testCase.label;
	}
}

/* Vertices are read block by block when every attribute is dense (attributes stored as the floats a vertex takes read
 * in place, others converted), attribute by attribute otherwise (here a sparse accessor): either way each vertex takes
 * every attribute of its own element, across runs and at each primitive's base. */
TEST(GLTFAnalysisTest, EveryVertexTakesEachAttributeOfItsElement)
{
	constexpr uint32_t Count{2502};
	constexpr uint32_t SparseElement{1500};

	struct Case
	{
		const char * label;
		const char * sparseAttribute;
		/* Texture coordinates, weights and colours (then RGBA) stored as floats rather than as integers or RGB. */
		bool floats;
	};

	const std::vector< Case > cases{
		{"every attribute dense", nullptr, false},
		{"every attribute dense, stored as floats", nullptr, true},
		{"sparse normals", "NORMAL", false},
		{"sparse normals, the others stored as floats", "NORMAL", true},
		{"sparse texture coordinates", "TEXCOORD_0", false},
	};

	const auto normalOf = [] (uint32_t i) { return std::array< float, 3 >{static_cast< float >(i % 7), 1.0F, -static_cast< float >(i % 5)}; };
	const auto tangentOf = [] (uint32_t i) { return std::array< float, 4 >{1.0F, static_cast< float >(i % 3), 0.0F, i % 2 == 0 ? 1.0F : -1.0F}; };
	const auto uvOf = [] (uint32_t i) { return std::array< uint16_t, 2 >{static_cast< uint16_t >(i * 13), static_cast< uint16_t >(65535 - i)}; };
	const auto jointsOf = [] (uint32_t i) { return std::array< uint8_t, 4 >{static_cast< uint8_t >(i % 5), 1, 2, 3}; };
	const auto weightsOf = [] (uint32_t i) { return std::array< uint8_t, 4 >{static_cast< uint8_t >(255 - i % 256), static_cast< uint8_t >(i % 256), 0, 0}; };
	const auto colorOf = [] (uint32_t i) { return std::array< float, 3 >{static_cast< float >(i % 3) * 0.5F, 0.25F, 1.0F}; };
	const auto floatUVOf = [&uvOf] (uint32_t i) { return std::array< float, 2 >{static_cast< float >(uvOf(i)[0]) / 65535.0F, static_cast< float >(uvOf(i)[1]) / 65535.0F}; };
	const auto floatWeightsOf = [&weightsOf] (uint32_t i) {
		const auto raw = weightsOf(i);

		return std::array< float, 4 >{static_cast< float >(raw[0]) / 255.0F, static_cast< float >(raw[1]) / 255.0F, 0.0F, 0.0F};
	};
	const auto rgbaOf = [&colorOf] (uint32_t i) { return std::array< float, 4 >{colorOf(i)[0], colorOf(i)[1], colorOf(i)[2], 0.75F}; };

	for ( const auto & testCase : cases )
	{
		Triangle triangle;
		auto & document = triangle.document;
		auto & buffer = triangle.buffer;
		buffer.clear();
		document["accessors"] = Json::Value{Json::arrayValue};
		document["bufferViews"] = Json::Value{Json::arrayValue};
		int views = 0;
		int accessors = 0;
		const auto addView = [&] (uint64_t offset, uint64_t stride) {
			auto view = Triangle::view(offset, buffer.size() - offset);

			if ( stride != 0 )
			{
				view["byteStride"] = Json::UInt64{stride};
			}

			document["bufferViews"][views] = view;

			return views++;
		};
		const auto addAccessor = [&] (int view, uint64_t byteOffset, int componentType, const char * type, bool normalized) {
			auto & accessor = document["accessors"][accessors];
			accessor["bufferView"] = view;
			accessor["byteOffset"] = Json::UInt64{byteOffset};
			accessor["componentType"] = componentType;
			accessor["count"] = Count;
			accessor["type"] = type;

			if ( normalized )
			{
				accessor["normalized"] = true;
			}

			return accessors++;
		};

		/* Positions, normals and tangents interleaved, then one view per other attribute. */
		for ( uint32_t i = 0; i < Count; ++i )
		{
			for ( const float value : {static_cast< float >(i), 0.5F * static_cast< float >(i), -static_cast< float >(i)} )
			{
				Tests::GLTFTesting::append(buffer, value);
			}

			for ( const float value : normalOf(i) )
			{
				Tests::GLTFTesting::append(buffer, value);
			}

			for ( const float value : tangentOf(i) )
			{
				Tests::GLTFTesting::append(buffer, value);
			}
		}

		const auto interleaved = addView(0, 40);
		const auto position = addAccessor(interleaved, 0, 5126, "VEC3", false);
		document["accessors"][position]["min"] = Triangle::triple(0, 0, -(Count - 1.0));
		document["accessors"][position]["max"] = Triangle::triple(Count - 1.0, 0.5 * (Count - 1.0), 0);
		const auto normal = addAccessor(interleaved, 12, 5126, "VEC3", false);
		const auto tangent = addAccessor(interleaved, 24, 5126, "VEC4", false);

		const auto dense = [&] (const auto & valueOf, int componentType, const char * type, bool normalized) {
			const auto offset = buffer.size();

			for ( uint32_t i = 0; i < Count; ++i )
			{
				for ( const auto value : valueOf(i) )
				{
					Tests::GLTFTesting::append(buffer, value);
				}
			}

			return addAccessor(addView(offset, 0), 0, componentType, type, normalized);
		};
		const auto uv = testCase.floats ? dense(floatUVOf, 5126, "VEC2", false) : dense(uvOf, 5123, "VEC2", true);
		const auto joints = dense(jointsOf, 5121, "VEC4", false);
		const auto weights = testCase.floats ? dense(floatWeightsOf, 5126, "VEC4", false) : dense(weightsOf, 5121, "VEC4", true);
		const auto color = testCase.floats ? dense(rgbaOf, 5126, "VEC4", false) : dense(colorOf, 5126, "VEC3", false);

		/* One substituted element: for normals (9, 9, 9), for texture coordinates (0, 65535). */
		if ( testCase.sparseAttribute != nullptr )
		{
			const bool normals = std::string_view{testCase.sparseAttribute} == "NORMAL";
			const auto indicesOffset = buffer.size();
			Tests::GLTFTesting::append(buffer, SparseElement);
			const auto indicesView = addView(indicesOffset, 0);
			const auto valuesOffset = buffer.size();

			if ( normals )
			{
				for ( const float value : {9.0F, 9.0F, 9.0F} )
				{
					Tests::GLTFTesting::append(buffer, value);
				}
			}
			else
			{
				Tests::GLTFTesting::append(buffer, uint16_t{0});
				Tests::GLTFTesting::append(buffer, uint16_t{65535});
			}

			auto & sparse = document["accessors"][normals ? normal : uv]["sparse"];
			sparse["count"] = 1;
			sparse["indices"]["bufferView"] = indicesView;
			sparse["indices"]["componentType"] = 5125;
			sparse["values"]["bufferView"] = addView(valuesOffset, 0);
		}

		document["buffers"][0]["byteLength"] = Json::UInt64{buffer.size()};

		/* Two non-indexed primitives over the same accessors: the second's vertices start at Count. */
		for ( const int primitive : {0, 1} )
		{
			auto & attributes = document["meshes"][0]["primitives"][primitive]["attributes"];
			attributes["POSITION"] = position;
			attributes["NORMAL"] = normal;
			attributes["TANGENT"] = tangent;
			attributes["TEXCOORD_0"] = uv;
			attributes["JOINTS_0"] = joints;
			attributes["WEIGHTS_0"] = weights;
			attributes["COLOR_0"] = color;
		}

		document["meshes"][0]["primitives"][0].removeMember("indices");
		const auto analysed = analyseDocument(triangle);

		ASSERT_TRUE(analysed.asset.has_value()) << testCase.label;
		ASSERT_TRUE(analysed.result) << testCase.label;
		ASSERT_NE(analysed.asset->meshes[0].shape, nullptr) << testCase.label;
		const auto & shape = *analysed.asset->meshes[0].shape;
		ASSERT_EQ(shape.vertices().size(), 2U * Count) << testCase.label;
		ASSERT_EQ(shape.vertexColors().size(), 2U * Count) << testCase.label;
		EXPECT_EQ(shape.triangles().size(), 2U * Count / 3) << testCase.label;
		EXPECT_EQ(analysed.asset->meshMaxJoints.at(0), 4U) << testCase.label;
		EXPECT_TRUE(analysed.asset->meshes[0].hasTangents) << testCase.label;
		EXPECT_TRUE(analysed.asset->meshes[0].hasVertexColors) << testCase.label;
		uint32_t mismatches = 0;

		for ( uint32_t index = 0; index < 2 * Count; ++index )
		{
			const auto i = index % Count;
			const auto & vertex = shape.vertices()[index];
			const bool substituted = testCase.sparseAttribute != nullptr && i == SparseElement;
			const bool normalSubstituted = substituted && std::string_view{testCase.sparseAttribute} == "NORMAL";
			const bool uvSubstituted = substituted && !normalSubstituted;
			const auto expectedNormal = normalSubstituted ? std::array< float, 3 >{9.0F, 9.0F, 9.0F} : normalOf(i);
			const auto rawUV = uvSubstituted ? std::array< uint16_t, 2 >{0, 65535} : uvOf(i);
			const auto expectedTangent = tangentOf(i);
			const auto expectedJoints = jointsOf(i);
			const auto expectedWeights = weightsOf(i);
			const auto expectedColor = colorOf(i);
			const auto & vertexColor = shape.vertexColors()[index];
			const bool equal =
				vertex.position[0] == static_cast< float >(i) && vertex.position[1] == 0.5F * static_cast< float >(i) && vertex.position[2] == -static_cast< float >(i) &&
				vertex.normal[0] == expectedNormal[0] && vertex.normal[1] == expectedNormal[1] && vertex.normal[2] == expectedNormal[2] &&
				vertex.tangent[0] == expectedTangent[0] && vertex.tangent[1] == expectedTangent[1] && vertex.tangent[2] == expectedTangent[2] && vertex.handedness == expectedTangent[3] &&
				vertex.textureCoordinates[0] == static_cast< float >(rawUV[0]) / 65535.0F && vertex.textureCoordinates[1] == static_cast< float >(rawUV[1]) / 65535.0F && vertex.textureCoordinates[2] == 0.0F &&
				std::ranges::equal(vertex.influences, expectedJoints) &&
				vertex.weights[0] == static_cast< float >(expectedWeights[0]) / 255.0F && vertex.weights[1] == static_cast< float >(expectedWeights[1]) / 255.0F && vertex.weights[2] == 0.0F && vertex.weights[3] == 0.0F &&
				vertexColor[0] == expectedColor[0] && vertexColor[1] == expectedColor[1] && vertexColor[2] == expectedColor[2] && vertexColor[3] == (testCase.floats ? 0.75F : 1.0F) &&
				vertex.secondaryTextureCoordinates[0] == 0.0F && vertex.secondaryTextureCoordinates[1] == 0.0F;

			if ( !equal && ++mismatches <= 5 )
			{
				ADD_FAILURE() << testCase.label << ": vertex " << index << " differs from element " << i << " of its accessors";
			}
		}

		EXPECT_EQ(mismatches, 0U) << testCase.label;
	}
}

TEST(GLTFAnalysisTest, LightsCamerasAndExcludedNodes)
{
	Triangle triangle;
	auto & lights = triangle.document["extensions"]["KHR_lights_punctual"]["lights"];
	lights[0]["type"] = "spot";
	lights[0]["color"] = Triangle::triple(2, -1, 0.5);
	lights[0]["intensity"] = 40;
	lights[0]["spot"]["innerConeAngle"] = 3.14159265358979 / 8;
	lights[0]["spot"]["outerConeAngle"] = 3.14159265358979 / 4;
	lights[1]["type"] = "spot";
	lights[2]["type"] = "directional";
	lights[2]["range"] = 5;
	triangle.document["cameras"][0]["type"] = "perspective";
	triangle.document["cameras"][0]["perspective"]["yfov"] = 0.8;
	triangle.document["cameras"][0]["perspective"]["znear"] = 0.5;
	/* Node 0 holds children 1 (excluded, with child 3) and 2 (lit by a light that does not exist). */
	triangle.document["nodes"][0]["children"] = Json::Value{Json::arrayValue};
	triangle.document["nodes"][0]["children"].append(1);
	triangle.document["nodes"][0]["children"].append(2);
	triangle.document["nodes"][0]["extensions"]["KHR_lights_punctual"]["light"] = 0;
	triangle.document["nodes"][1]["name"] = "Hidden";
	triangle.document["nodes"][1]["children"][0] = 3;
	triangle.document["nodes"][2]["extensions"]["KHR_lights_punctual"]["light"] = 3;
	triangle.document["nodes"][2]["camera"] = 0;
	triangle.document["nodes"][2]["translation"] = Triangle::triple(1, 2, 3);
	triangle.document["nodes"][3]["name"] = "UnderHidden";
	LoaderOptions options;
	options.excludedNodeNames = {"Hidden"};
	const auto analysed = analyseDocument(triangle, options);
	ASSERT_TRUE(analysed.result);
	const auto & sceneData = analysed.asset->sceneData;

	ASSERT_EQ(sceneData.lights.size(), 3U);
	EXPECT_EQ(sceneData.lights[0].type, LightType::Spot);
	EXPECT_FLOAT_EQ(sceneData.lights[0].innerConeAngle, 22.5F);
	EXPECT_FLOAT_EQ(sceneData.lights[0].outerConeAngle, 45.0F);
	EXPECT_FLOAT_EQ(sceneData.lights[0].color.red(), 1.0F);
	EXPECT_FLOAT_EQ(sceneData.lights[0].color.green(), 0.0F);
	EXPECT_FLOAT_EQ(sceneData.lights[0].color.blue(), 0.5F);
	EXPECT_FLOAT_EQ(sceneData.lights[0].intensity, 40.0F);
	EXPECT_FLOAT_EQ(sceneData.lights[1].innerConeAngle, 0.0F);
	EXPECT_FLOAT_EQ(sceneData.lights[1].intensity, 1.0F);
	EXPECT_EQ(sceneData.lights[2].type, LightType::Directional);
	EXPECT_FLOAT_EQ(sceneData.lights[2].range, 5.0F);

	ASSERT_EQ(sceneData.cameras.size(), 1U);
	EXPECT_NEAR(sceneData.cameras[0].fieldOfView, 45.836624F, 1e-4F);
	EXPECT_FLOAT_EQ(sceneData.cameras[0].farDistance, 0.0F);
	EXPECT_FLOAT_EQ(sceneData.cameras[0].aspectRatio, 0.0F);

	ASSERT_EQ(sceneData.nodes.size(), 4U);
	EXPECT_EQ(sceneData.nodes[0].lightIndex, 0U);
	EXPECT_EQ(sceneData.nodes[0].children, (std::vector< size_t >{1, 2}));
	/* The excluded node and its subtree keep default descriptors; the parent still lists it. */
	EXPECT_TRUE(sceneData.nodes[1].name.empty());
	EXPECT_TRUE(sceneData.nodes[3].name.empty());
	EXPECT_EQ(sceneData.nodes[2].name, "glTF:/m/t/Node/2");
	EXPECT_FALSE(sceneData.nodes[2].lightIndex.has_value());
	EXPECT_EQ(sceneData.nodes[2].cameraIndex, 0U);
	EXPECT_FLOAT_EQ(sceneData.nodes[2].frame.position()[1], 2.0F);
}

TEST(GLTFAnalysisTest, SharedAccessorsCannotGatherAMeshBeyondItsLimit)
{
	/* 1000 primitives share one accessor of 51,000 positions: 51 million vertices, more than 4 GiB of shape vertices. */
	Triangle triangle;
	constexpr uint64_t Positions{51000};
	triangle.buffer.assign(Positions * 12, std::byte{0});
	triangle.document["buffers"][0]["byteLength"] = Json::UInt64{triangle.buffer.size()};
	triangle.document["bufferViews"][0] = Triangle::view(0, Positions * 12);
	triangle.document["bufferViews"][1] = Triangle::view(0, 6);
	triangle.document["accessors"][0]["count"] = Json::UInt64{Positions};
	auto & primitives = triangle.document["meshes"][0]["primitives"];
	primitives = Json::Value{Json::arrayValue};

	for ( int index = 0; index < 1000; ++index )
	{
		primitives[index]["attributes"]["POSITION"] = 0;
	}

	const Tests::TraceCapture capture;
	const auto analysed = analyseDocument(triangle);
	ASSERT_TRUE(analysed.asset.has_value());
	EXPECT_TRUE(analysed.result);
	EXPECT_EQ(analysed.asset->meshes[0].shape, nullptr);
	EXPECT_EQ(capture.count(Base::Severity::Error, GLTF::TracerTag, "Mesh 'Tri' gathers 51000000 vertices and 17000000 triangles, beyond what one mesh may hold, using default."), 1U);
}

TEST(GLTFAnalysisTest, NodeMatricesAreDecomposedIntoTheirTransform)
{
	using Matrix4 = Base::Math::Matrix< 4, float >;
	const auto rotation = Base::Math::Quaternion< float >{0.0F, 0.0F, std::sin(0.6F), std::cos(0.6F)};

	struct Case
	{
		const char * label;
		Matrix4 matrix;
	};

	const std::vector< Case > cases{
		{"translation, rotation and scale", Base::Math::composeTRS(Base::Math::Vector< 3, float >{1, 2, 3}, rotation, Base::Math::Vector< 3, float >{2, 0.5F, 3})},
		/* A mirror: its determinant is negative, which a positive scale cannot give. */
		{"mirror", Base::Math::composeTRS(Base::Math::Vector< 3, float >{-4, 0, 1}, rotation, Base::Math::Vector< 3, float >{-1, 1, 2})},
		{"identity", Matrix4{}},
	};

	for ( const auto & testCase : cases )
	{
		Triangle triangle;
		auto & matrix = triangle.document["nodes"][0]["matrix"];

		for ( size_t index = 0; index < 16; ++index )
		{
			matrix[static_cast< int >(index)] = testCase.matrix[index];
		}

		const auto analysed = analyseDocument(triangle);
		ASSERT_TRUE(analysed.result) << testCase.label;
		const auto & node = analysed.asset->gltf->nodes[0];
		const auto rebuilt = Base::Math::composeTRS(Base::Math::Vector< 3, float >{node.translation[0], node.translation[1], node.translation[2]},
			Base::Math::Quaternion< float >{node.rotation[0], node.rotation[1], node.rotation[2], node.rotation[3]},
			Base::Math::Vector< 3, float >{node.scale[0], node.scale[1], node.scale[2]});

		for ( size_t index = 0; index < 16; ++index )
		{
			EXPECT_NEAR(rebuilt[index], testCase.matrix[index], 1e-5F) << testCase.label << " element " << index;
		}
	}
}
