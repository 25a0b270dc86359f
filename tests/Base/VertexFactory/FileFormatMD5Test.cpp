/*
 * Feeds MD5 mesh texts to the ID Tech reader and checks the shape, skeleton and skin that come
 * back, or the error that is logged. One text of two meshes serves the geometry, skeleton and
 * truncation tests, so a change to its numbers has to be followed in all of them. The expected
 * positions come from one conversion: file (x, y, z) becomes engine (y, z, x) divided by 100. The
 * refusal tests build a small text with a fault in it and look for the exact message, and the last
 * test holds a file on disk against a second reader.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <string>

#include "Base/VertexFactory/FileFormatMDx.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/MeshFormatTesting.hpp"

using namespace Ovl::Base;
using namespace Ovl::Base::VertexFactory;
using Ovl::Tests::LoadResult;

namespace
{
	// Errors are looked up by severity, this tag and the full message together, so a reader that
	// logs the right text under another tag fails the tests too.
	constexpr auto TracerTag{"VertexFactory::FileFormatMDx"};
	using MDx = FileFormatMDx< float, uint32_t >;
	using Vector3 = Math::Vector< 3, float >;

	// The joint count here has to match the two joint lines that TwoMeshes adds, as a block with
	// fewer lines than declared is refused.
	const std::string Header{"MD5Version 10\ncommandline \"\"\n\nnumJoints 2\nnumMeshes 2\n\n"};

	/* A root at the origin and a child at file (100, 200, 300); two meshes of one triangle. */
	const std::string TwoMeshes{Header +
		"joints {\n"
		"\t\"origin\"\t-1 ( 0 0 0 ) ( 0 0 0 )\n"
		"\t\"child\"\t0 ( 100 200 300 ) ( 0.5 0 0 )\n"
		"}\n\n"
		"mesh {\n"
		"\tshader \"skin\"\n\n"
		"\tnumverts 3\n"
		"\tvert 5 ( 0.25 0.5 ) 0 1\n"
		"\tvert 6 ( 1 0 ) 1 5\n"
		"\tvert 7 ( 0 1 ) 6 2\n\n"
		"\tnumtris 1\n"
		"\ttri 0 0 1 2\n\n"
		"\tnumweights 8\n"
		"\tweight 0 0 1 ( 1 2 3 )\n"
		"\tweight 1 0 0.1 ( 100 0 0 )\n"
		"\tweight 2 1 0.4 ( 0 0 0 )\n"
		"\tweight 3 0 0.2 ( 0 100 0 )\n"
		"\tweight 4 1 0.2 ( 0 0 0 )\n"
		"\tweight 5 0 0.1 ( 0 0 100 )\n"
		"\tweight 6 0 0.3 ( 0 0 0 )\n"
		"\tweight 7 1 0.3 ( 0 0 0 )\n"
		"}\n\n"
		"mesh {\n"
		"\tnumverts 3\n"
		"\tvert 0 ( 0 0 ) 0 1\n"
		"\tvert 1 ( 0 0 ) 0 1\n"
		"\tvert 2 ( 0 0 ) 0 0\n"
		"\tnumtris 1\n"
		"\ttri 0 0 1 2\n"
		"\tnumweights 1\n"
		"\tweight 0 1 1 ( 0 0 0 )\n"
		"}\n"};

	void
	expectNear (const Vector3 & actual, const Vector3 & expected, float tolerance = 1e-5F)
	{
		for ( size_t axis = 0; axis < 3; ++axis )
		{
			EXPECT_NEAR(actual[axis], expected[axis], tolerance) << axis;
		}
	}
}

TEST(FileFormatMD5Test, MeshesBecomeOneSkinnedShapeInBindPose)
{
	LoadResult result;
	ASSERT_TRUE(Ovl::Tests::readWith< MDx >(TwoMeshes, result));

	const auto & shape = result.shape;
	// The first mesh numbers its vertices 5, 6 and 7 while its triangle names 0, 1 and 2: vertices
	// go by the order of their lines, not by the number written on them. The sizes are asserted,
	// not just expected, because the lines below index into both lists.
	ASSERT_EQ(shape.vertices().size(), 6U);
	ASSERT_EQ(shape.triangles().size(), 2U);
	// Corners come out in reverse order, so the file's 0 1 2 is stored as 2, 1, 0. The second mesh
	// also says 0 1 2, but the three vertices of the first mesh come before its own: 3, 4, 5,
	// reversed to 5, 4, 3.
	EXPECT_EQ(shape.triangles()[0].vertexIndices, (std::array< uint32_t, 3 >{2, 1, 0}));
	EXPECT_EQ(shape.triangles()[1].vertexIndices, (std::array< uint32_t, 3 >{5, 4, 3}));

	/* One weight of bias 1 on the identity root, weight position (1, 2, 3). */
	expectNear(shape.vertices()[0].position, {0.02F, 0.03F, 0.01F});
	EXPECT_EQ(shape.vertices()[0].textureCoordinates, (Vector3{0.25F, 0.5F, 0}));
	EXPECT_EQ(shape.vertices()[0].influences, (std::array< int32_t, 4 >{0, -1, -1, -1}));

	/* Five weights: the four strongest, normalised; the position uses all five. */
	const auto & five = shape.vertices()[1];
	// This vertex takes weights 1 to 5, with biases 0.1, 0.4, 0.2, 0.2 and 0.1. The 0.4 belongs to
	// joint 1 and comes first; one 0.1 is dropped and the other four add up to 0.9. Divided by
	// that sum, the slots hold about 0.444, 0.222, 0.222 and 0.111.
	EXPECT_EQ(five.influences[0], 1);
	EXPECT_NEAR(five.weights[0], 0.4F / 0.9F, 1e-6F);
	EXPECT_NEAR(five.weights[1], 0.2F / 0.9F, 1e-6F);
	EXPECT_NEAR(five.weights[3], 0.1F / 0.9F, 1e-6F);
	EXPECT_NEAR(five.weights[0] + five.weights[1] + five.weights[2] + five.weights[3], 1.0F, 1e-6F);

	/* Two weights keep their biases as they are. */
	EXPECT_EQ(shape.vertices()[2].influences, (std::array< int32_t, 4 >{0, 1, -1, -1}));
	// The two biases add up to 0.6 and are not raised to 0.5 each, so code that uses these weights
	// can't count on a sum of 1 for a vertex that kept all its weights.
	EXPECT_NEAR(shape.vertices()[2].weights[0], 0.3F, 1e-7F);
	EXPECT_NEAR(shape.vertices()[2].weights[1], 0.3F, 1e-7F);

	/* A vertex without weight sits at the origin with no influence. */
	EXPECT_EQ(shape.vertices()[5].influences, (std::array< int32_t, 4 >{-1, -1, -1, -1}));
	EXPECT_TRUE(shape.hasTextureCoordinates());
	// The text holds no normals, so these were made during the load.
	EXPECT_TRUE(shape.hasNormals());
}

TEST(FileFormatMD5Test, SkeletonAndSkinFollowTheJoints)
{
	LoadResult result;
	ASSERT_TRUE(Ovl::Tests::readWith< MDx >(TwoMeshes, result));
	ASSERT_TRUE(result.skeleton.has_value());
	ASSERT_TRUE(result.skin.has_value());

	const auto & joints = result.skeleton->joints;
	ASSERT_EQ(joints.size(), 2U);
	EXPECT_EQ(joints[0].name, "origin");
	EXPECT_EQ(joints[1].parentIndex, 0);
	// The file gives three numbers of a rotation and the fourth is derived: for (0 0 0) it is −1.
	// A quaternion of (0, 0, 0, −1) turns nothing, hence an identity matrix.
	EXPECT_TRUE(joints[0].matrix.isIdentity());
	EXPECT_EQ(result.skeleton->findJoint("child"), 1);

	/* The child's local transform composes with the root's into its bind matrix: translation (2, 3, 1). */
	expectNear(joints[1].localTranslation, {2, 3, 1});
	// The root is the identity, so the child's local transform is already its bind matrix and no
	// parent has to be multiplied in. Its file rotation (0.5 0 0) is a turn of sixty degrees, so
	// the product below checks the rotation as well as the translation.
	const auto bind = Math::composeTRS(joints[1].localTranslation, joints[1].localRotation, joints[1].localScale);
	const auto product = bind * result.skin->inverseBindMatrices[1];
	// Inverting and multiplying floats can leave tiny remainders. If the matrix is not accepted as
	// an identity outright, the lambda, called on the spot, compares its sixteen elements one by
	// one with a tolerance.
	EXPECT_TRUE(product.isIdentity() || [&product] {
		for ( size_t index = 0; index < 16; ++index )
		{
			// A default-constructed matrix stands for the identity here.
			if ( std::abs(product[index] - Math::Matrix< 4, float >{}[index]) > 1e-5F )
			{
				return false;
			}
		}
		return true;
	}());

	// Skin entry n refers to skeleton joint n, so the influences of a vertex can be read as joint
	// indices directly.
	EXPECT_EQ(result.skin->joints, (std::vector< int32_t >{0, 1}));
	EXPECT_TRUE(result.skin->rootTransform.isIdentity());
}

TEST(FileFormatMD5Test, FileRotationAboutXBecomesEngineRotationAboutZ)
{
	/* A quarter turn about file X: (sin 45°, 0, 0) with w = −cos 45°. */
	const float s = std::sqrt(0.5F);
	// Negating all four numbers of a quaternion keeps its rotation, so (s, 0, 0, −s) is the same
	// as (−s, 0, 0, s), a turn of −90 degrees. File X is engine Z, and −90 degrees about Z takes
	// (1, 0, 0) to (0, −1, 0). A lost sign on w would give (0, 1, 0).
	const auto rotation = MDx::md5ToEngineRotation({s, 0, 0, -s});
	const auto turned = rotation * Vector3{1, 0, 0};
	expectNear(turned, {0, -1, 0});
}

TEST(FileFormatMD5Test, BrokenFilesAreRefusedWithTheirMessage)
{
	struct Case
	{
		const char * name;
		std::string text;
		const char * message;
	};

	// A complete block of one joint. With "numJoints 1" before it the reader gets past the joints,
	// so the mesh cases fail on their own fault; with "numJoints 2" the same block is one line
	// short.
	const std::string joint{"joints {\n\"a\" -1 ( 0 0 0 ) ( 0 0 0 )\n}\n"};
	const std::string Version{"MD5Version 10\n"};

	// Negative counts share the message of counts that are too large. Indices are checked against
	// what was read: parent 1 is out of range when joint 0 is the only joint, and so is weight
	// joint 1. A weight start of −1 is refused even with a weight count of 0, whereas "0 0" is a
	// valid empty range and lets the triangle cases get further.
	const Case cases[]{
		{"joint count", Version + "numJoints 1000000\njoints {\n}\n", "loadMD5(), joint count exceeds the stream size !"},
		{"negative joint count", Version + "numJoints -1\njoints {\n}\n", "loadMD5(), joint count exceeds the stream size !"},
		{"short joint block", Version + "numJoints 2\n" + joint, "loadMD5(), fewer joint lines than declared !"},
		{"no mesh", Version + "numJoints 1\n" + joint, "loadMD5(), no joint or no mesh was parsed !"},
		{"parent", Version + "numJoints 1\njoints {\n\"a\" 1 ( 0 0 0 ) ( 0 0 0 )\n}\nmesh {\n}\n", "loadMD5(), joint parent index out of range !"},
		{"vertex count", Version + "numJoints 1\n" + joint + "mesh {\nnumverts 99999\n}\n", "loadMD5(), vertex count exceeds the stream size !"},
		{"short vertices", Version + "numJoints 1\n" + joint + "mesh {\nnumverts 2\nvert 0 ( 0 0 ) 0 0\n}\n", "loadMD5(), fewer vertex lines than declared !"},
		{"triangle count", Version + "numJoints 1\n" + joint + "mesh {\nnumtris -3\n}\n", "loadMD5(), triangle count exceeds the stream size !"},
		{"short triangles", Version + "numJoints 1\n" + joint + "mesh {\nnumtris 1\n", "loadMD5(), fewer triangle lines than declared !"},
		{"weight count", Version + "numJoints 1\n" + joint + "mesh {\nnumweights 99999\n}\n", "loadMD5(), weight count exceeds the stream size !"},
		{"short weights", Version + "numJoints 1\n" + joint + "mesh {\nnumweights 1\n}\n", "loadMD5(), fewer weight lines than declared !"},
		{"weight joint", Version + "numJoints 1\n" + joint + "mesh {\nnumweights 1\nweight 0 1 1 ( 0 0 0 )\n}\n", "loadMD5(), weight joint index out of range !"},
		{"weight range", Version + "numJoints 1\n" + joint + "mesh {\nnumverts 1\nvert 0 ( 0 0 ) 0 1\n}\n", "loadMD5(), vertex weight range out of bounds !"},
		{"negative weight start", Version + "numJoints 1\n" + joint + "mesh {\nnumverts 1\nvert 0 ( 0 0 ) -1 0\n}\n", "loadMD5(), vertex weight range out of bounds !"},
		{"triangle index", Version + "numJoints 1\n" + joint + "mesh {\nnumverts 1\nvert 0 ( 0 0 ) 0 0\nnumtris 1\ntri 0 0 0 1\n}\n", "loadMD5(), triangle vertex index out of range !"},
		{"no triangle", Version + "numJoints 1\n" + joint + "mesh {\nnumverts 1\nvert 0 ( 0 0 ) 0 0\n}\n", "loadMD5(), the resulting geometry has no triangle !"},
	};

	for ( const auto & testCase : cases )
	{
		Ovl::Tests::CapturedLog log;
		LoadResult result;
		EXPECT_FALSE(Ovl::Tests::readWith< MDx >(testCase.text, result)) << testCase.name;
		// Exactly one match: a message logged twice for the same fault fails as well.
		EXPECT_EQ(log.count(Severity::Error, TracerTag, testCase.message), 1U) << testCase.name;
		// In the mesh cases the joints were read without error before the fault, yet a refused
		// file must not hand out a skeleton.
		EXPECT_FALSE(result.skeleton.has_value()) << testCase.name;
	}
}

/* A declared count is held against the lines that follow it before anything is sized on it: a count that the file's
 * bytes allow but its lines do not (a comment of megabytes after one joint) is refused as the short block it is, and
 * lines too short to be elements are refused as such. */
TEST(FileFormatMD5Test, ADeclaredCountIsHeldAgainstTheLinesThatFollowBeforeAnythingIsAllocated)
{
	struct Case
	{
		const char * name;
		std::string text;
		const char * message;
	};

	const std::string Version{"MD5Version 10\n"};
	const std::string joint{"\"a\" -1 ( 0 0 0 ) ( 0 0 0 )\n"};
	// Two million bytes on a single comment line. That is more than the 1000000 joints or 900000
	// vertices declared below, so a comparison with the stream size lets those counts through and
	// the count of lines has to refuse them. A shorter padding would bring up the other message.
	const std::string padding{"// " + std::string(2'000'000, 'x') + "\n"};
	// Repeats one line, to give a block as many lines as it declares while none of them could hold
	// an element.
	const auto lines = [] (size_t count, const std::string & line) {
		std::string text;

		for ( size_t index = 0; index < count; ++index )
		{
			text += line;
		}

		return text;
	};

	// Two kinds of fault alternate: too few lines for the count, and enough lines that are too
	// short. A thousand joints written as "x" take two bytes a line, so the line count agrees and
	// the length is what gives them away.
	const Case cases[]{
		{"a million joints over one line and a comment", Version + "numJoints 1000000\njoints {\n" + joint + "}\n" + padding, "loadMD5(), fewer joint lines than declared !"},
		{"joints as bare characters", Version + "numJoints 1000\njoints {\n" + lines(1000, "x\n") + "}\n", "loadMD5(), the joint lines declared are too short to be joints !"},
		{"vertices over a comment", Version + "numJoints 1\njoints {\n" + joint + "}\nmesh {\nnumverts 900000\n}\n" + padding, "loadMD5(), fewer vertex lines than declared !"},
		{"vertices as bare characters", Version + "numJoints 1\njoints {\n" + joint + "}\nmesh {\nnumverts 500\n" + lines(500, "v\n") + "}\n", "loadMD5(), the vertex lines declared are too short to be vertices !"},
		{"triangles as bare characters", Version + "numJoints 1\njoints {\n" + joint + "}\nmesh {\nnumtris 500\n" + lines(500, "t\n") + "}\n", "loadMD5(), the triangle lines declared are too short to be triangles !"},
		{"weights as bare characters", Version + "numJoints 1\njoints {\n" + joint + "}\nmesh {\nnumweights 500\n" + lines(500, "w\n") + "}\n", "loadMD5(), the weight lines declared are too short to be weights !"},
	};

	for ( const auto & testCase : cases )
	{
		Ovl::Tests::CapturedLog log;
		LoadResult result;
		EXPECT_FALSE(Ovl::Tests::readWith< MDx >(testCase.text, result)) << testCase.name;
		EXPECT_EQ(log.count(Severity::Error, TracerTag, testCase.message), 1U) << testCase.name;
	}

	/* The shortest well-formed lines still read. */
	const std::string tight{Version + "numJoints 1\njoints {\n\"\"-1(0 0 0)(0 0 0)\n}\nmesh {\nnumverts 3\nvert 0(0 0)0 1\nvert 1(1 0)0 1\nvert 2(0 1)0 1\n"
		"numtris 1\ntri 0 0 1 2\nnumweights 1\nweight 0 0 1(0 0 0)\n}\n"};
	// The joint line has an empty name and no blank around its parentheses, and the vertex and
	// weight lines are as tight. If the shortest accepted length were set too high, this valid
	// text would be refused.
	Ovl::Tests::CapturedLog log;
	LoadResult result;
	EXPECT_TRUE(Ovl::Tests::readWith< MDx >(tight, result));
	const auto entries = log.entries();
	// Only errors count here; messages of a lower severity may appear.
	EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [] (const auto & entry) { return entry.severity == Severity::Error; }), 0);
}

TEST(FileFormatMD5Test, EveryTruncatedFileIsReadOrRefusedSafely)
{
	// The bound is inclusive, so the passes run from an empty text to the whole one.
	for ( size_t length = 0; length <= TwoMeshes.size(); ++length )
	{
		Ovl::Tests::CapturedLog log;
		LoadResult result;

		// A cut may be accepted or refused. If accepted, the triangles must point at existing
		// vertices and the skeleton must be there; if refused, at least one message must say so.
		if ( Ovl::Tests::readWith< MDx >(std::string_view{TwoMeshes}.substr(0, length), result) )
		{
			EXPECT_TRUE(Ovl::Tests::indicesAreValid(result)) << length;
			EXPECT_TRUE(result.skeleton.has_value()) << length;
		}
		else
		{
			EXPECT_GE(log.size(), 1U) << length;
		}
	}
}

#include "Base/VertexFactory/FileIO.hpp"
#include "Support/ScratchDirectory.hpp"

TEST(FileFormatMD5Test, MeshAgreesWithAnIndependentReader)
{
	/* The independent reader gives every triangle corner its own vertex: here no file vertex is shared either. */
	Ovl::Tests::ScratchDirectory scratch;
	// This test goes through the disk because FileIO::read and the independent reader both work
	// from a path.
	const auto path = scratch.write("crate.md5mesh",
		"MD5Version 10\n"
		"commandline \"made by hand\"\n\n"
		"numJoints 2\n"
		"numMeshes 2\n\n"
		"joints {\n"
		"\t\"origin\"\t-1 ( 0 0 0 ) ( 0 0 0 )\n"
		"\t\"lid\"\t0 ( 10 20 30 ) ( 0.5 0 0 )\n"
		"}\n\n"
		"mesh {\n"
		"\tshader \"crate\"\n"
		"\tnumverts 6\n"
		"\tvert 0 ( 0 0 ) 0 1\n"
		"\tvert 1 ( 1 0 ) 1 1\n"
		"\tvert 2 ( 0 1 ) 2 1\n"
		"\tvert 3 ( 1 1 ) 3 1\n"
		"\tvert 4 ( 0.5 0 ) 4 2\n"
		"\tvert 5 ( 0.5 1 ) 6 1\n"
		"\tnumtris 2\n"
		"\ttri 0 0 1 2\n"
		"\ttri 1 3 4 5\n"
		"\tnumweights 7\n"
		"\tweight 0 0 1 ( -4 0 0 )\n"
		"\tweight 1 0 1 ( 4 0 0 )\n"
		"\tweight 2 0 1 ( 0 6 0 )\n"
		"\tweight 3 0 1 ( 4 6 -2 )\n"
		"\tweight 4 0 0.5 ( 0 0 8 )\n"
		"\tweight 5 1 0.5 ( 1 1 1 )\n"
		"\tweight 6 0 1 ( 2 3 1 )\n"
		"}\n\n"
		"mesh {\n"
		"\tshader \"lid\"\n"
		"\tnumverts 3\n"
		"\tvert 0 ( 0 0 ) 0 1\n"
		"\tvert 1 ( 0 0 ) 1 1\n"
		"\tvert 2 ( 0 0 ) 2 1\n"
		"\tnumtris 1\n"
		"\ttri 0 0 1 2\n"
		"\tnumweights 3\n"
		"\tweight 0 1 1 ( 0 0 0 )\n"
		"\tweight 1 1 1 ( 5 0 0 )\n"
		"\tweight 2 1 1 ( 0 0 5 )\n"
		"}\n");

	LoadResult result;
	ASSERT_TRUE(FileIO::read(path, result, {}));
	ASSERT_EQ(result.shape.triangles().size(), 3U);
	// Six vertices and three make nine, the same as three triangles of three corners. That
	// equality is what allows the vertex counts of the two readers to be compared; a shared vertex
	// in the text would break it.
	ASSERT_EQ(result.shape.vertices().size(), 9U);

	// Stands after the checks on our own result, which need no outside tool.
	OVALIS_REQUIRE_TOOL("assimp");
	const auto reference = Ovl::Tests::readIndependently(path, scratch);

	ASSERT_TRUE(reference) << "the independent reader refused the file";
	EXPECT_EQ(reference->faces, result.shape.triangles().size());
	EXPECT_EQ(reference->vertices, result.shape.vertices().size());

	/* Both readers turn the Z-up file their own way: compare the boxes in the file's axes and units. */
	const auto [ourMinimum, ourMaximum] = Ovl::Tests::idTechFileBox(result);
	const auto [theirMinimum, theirMaximum] = Ovl::Tests::zUpFileBox(*reference);

	for ( size_t axis = 0; axis < 3; ++axis )
	{
		// Engine coordinates are a hundredth of the file's, so going back to file units multiplies
		// their rounding error by 100 too.
		EXPECT_NEAR(ourMinimum[axis], theirMinimum[axis], 1e-3F) << axis;
		EXPECT_NEAR(ourMaximum[axis], theirMaximum[axis], 1e-3F) << axis;
	}
}
