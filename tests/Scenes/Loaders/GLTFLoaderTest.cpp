/*
 * Runs whole glTF imports through the loader and checks the scene data and the resources that come
 * out. A test takes a sample file or writes a small document of its own, loads it through the
 * fixture and, where it looks at finished resources, waits for them to settle first. Expected
 * figures come from the document itself or from external tools such as assimp. Refused imports
 * must return false and leave an error in the captured traces. The last test enters from the other
 * side, through mesh resources that name a glTF file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Animations/Containers.hpp"
#include "Animations/SkeletonResource.hpp"
#include "Base/IO.hpp"
#include "Graphics/CompressedImageResource.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Geometry/VertexResource.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/Renderable/Containers.hpp"
#include "Graphics/Renderable/MeshResource.hpp"
#include "Graphics/Renderable/MultiLayerMeshResource.hpp"
#include "Graphics/Renderable/RenderableTesting.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Resources/Manager.hpp"
#include "Resources/ResourcesTesting.hpp"
#include "Scenes/Loaders/GLTFLoader.hpp"
#include "Scenes/Loaders/GLTFTesting.hpp"
#include "Support/Eventually.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"
#include "ImportFixture.hpp"

namespace
{
	using namespace Ovl;
	using Scenes::Loaders::GLTFLoader;
	using Scenes::Loaders::SceneData;
	using Tests::GLTFTesting::samples;

	/* Whole imports into a manager with every container the loader fills, its GPU resources created on lavapipe. */
	class GLTFLoaderTest : public Tests::ImportFixture
	{
		protected:

			void
			SetUp () override
			{
				this->startImports(samples() / "BoxTextured-glTF-Binary/BoxTextured.glb");
			}

			/** @brief Loads a file with a fresh loader; the traces of the load stay in m_traces. */
			bool
			load (const std::filesystem::path & path, SceneData & sceneData, const std::function< void (Scenes::Loaders::LoaderOptions &) > & configure = {})
			{
				// A new loader per call, so options set for one load do not carry over to the
				// next. The manager is shared between the loads of a test, and with it the
				// resources already registered under the same prefix.
				GLTFLoader loader{*m_manager};

				if ( configure )
				{
					configure(loader.options);
				}

				return loader.load(path, sceneData);
			}
	};

	TEST_F(GLTFLoaderTest, TheLoaderTakesBothExtensionsExactlyAndPrefixesByThePath)
	{
		GLTFLoader loader{*m_manager};

		// The extension test is exact: it wants the leading dot and lower case, so .GLTF and gltf
		// are both refused.
		for ( const auto & [extension, accepted] : std::vector< std::pair< const char *, bool > >{{".gltf", true}, {".glb", true}, {".GLTF", false}, {".Glb", false}, {"gltf", false}, {".fbx", false}, {"", false}} )
		{
			EXPECT_EQ(loader.supportsExtension(extension), accepted) << extension;
		}

		EXPECT_EQ(loader.capabilities(), 31U);
		EXPECT_EQ(GLTFLoader::resourcePrefix("/data/models/car.glb"), "glTF:/data/models/car/");
		// The path is normalised and loses its last extension, no more:
		// /data/./models/../cars/car.v2.gltf becomes /data/cars/car.v2. Keeping the directory in
		// the prefix separates equal file names in different places.
		EXPECT_EQ(GLTFLoader::resourcePrefix("/data/./models/../cars/car.v2.gltf"), "glTF:/data/cars/car.v2/");
	}

	// The same box in three packagings must give the same result. Counting the resources before
	// and after a load shows what that load created.
	TEST_F(GLTFLoaderTest, BoxTexturedInEveryFormIsOneTexturedMeshOnItsNodesWithAssimpsFaces)
	{
		OVALIS_REQUIRE_TOOL("assimp");

		/* The resources each container holds, by class. */
		const auto held = [this] {
			std::map< std::string, size_t > counts;

			for ( const auto * container : m_manager->containers() )
			{
				// Adds up, so that containers sharing a class ID end in one count.
				counts[container->resourceClassId()] += container->resourceCount();
			}

			return counts;
		};

		/* The engine's default material, the one thing imports share, exists before the first. */
		ASSERT_NE(m_manager->container< Graphics::Material::StandardResource >()->getResource(Resources::Default, false), nullptr);
		std::vector< std::map< std::string, size_t > > createdByFile;

		for ( const auto * file : {"BoxTextured-glTF/BoxTextured.gltf", "BoxTextured-glTF-Embedded/BoxTextured.gltf", "BoxTextured-glTF-Binary/BoxTextured.glb"} )
		{
			SCOPED_TRACE(file);
			const auto path = samples() / file;
			const auto prefix = GLTFLoader::resourcePrefix(path);
			SceneData sceneData;
			size_t described = 0;
			const auto before = held();
			// The callback counts the meshes the loader describes; a file with one mesh must give
			// one call.
			ASSERT_TRUE(this->load(path, sceneData, [&described] (auto & options) { options.meshDescribed = [&described] (auto &) { ++described; }; }));
			auto created = held();

			for ( auto & [classId, count] : created )
			{
				// Turns the totals into differences. The lookup is guarded because at() throws for
				// a class that was not counted before.
				count -= before.contains(classId) ? before.at(classId) : 0;
			}

			// Classes that did not grow are removed, or their zeros would break the equality with
			// the expected map further down.
			std::erase_if(created, [] (const auto & entry) { return entry.second == 0; });
			createdByFile.push_back(created);

			EXPECT_EQ(described, 1U);
			ASSERT_EQ(sceneData.meshes.size(), 1U);
			const auto & mesh = sceneData.meshes[0];
			ASSERT_NE(mesh.renderable, nullptr);
			EXPECT_NE(std::dynamic_pointer_cast< Graphics::Renderable::MeshResource >(mesh.renderable), nullptr) << "one primitive: a single-material mesh";
			EXPECT_TRUE(mesh.renderable->name().starts_with(prefix + "Mesh/")) << mesh.renderable->name();
			ASSERT_EQ(mesh.materials.size(), 1U);
			EXPECT_TRUE(mesh.materials[0]->name().starts_with(prefix + "Material/")) << mesh.materials[0]->name();
			EXPECT_FALSE(sceneData.nodes.empty());
			EXPECT_FALSE(sceneData.rootNodes.empty());
			EXPECT_TRUE(sceneData.skeletons.empty());

			// Loading may go on after load() has returned, so the state is read after this wait.
			ASSERT_TRUE(settled(mesh.renderable));
			EXPECT_TRUE(mesh.renderable->isLoaded());
			const auto standard = std::dynamic_pointer_cast< Graphics::Material::StandardResource >(mesh.materials[0]);
			ASSERT_NE(standard, nullptr);
			// The cast succeeds for a texture component alone, so a plain colour would give null
			// here.
			EXPECT_NE(dynamic_cast< const Graphics::Material::Component::Texture * >(standard->component(Graphics::ComponentType::Albedo)), nullptr) << "textured";

			ASSERT_NE(mesh.geometry, nullptr);
			ASSERT_TRUE(mesh.geometry->isLoaded());
			const auto faces = Tests::RenderableTesting::assimpFigure(path, "Faces", m_scratch.path());
			ASSERT_TRUE(faces.has_value());
			// The count is compared with what the assimp tool reports for the same file, a reading
			// independent of this loader.
			EXPECT_EQ(Tests::RenderableTesting::drawnTriangles(*mesh.geometry), *faces);

			/* The same file again: the containers answer with what they hold, and hold nothing more. */
			const auto beforeAgain = held();
			SceneData again;
			ASSERT_TRUE(this->load(path, again));
			// The same path gives the same prefix and names, so the second import must return the
			// very same objects. That is why pointers are compared and not contents.
			EXPECT_EQ(again.meshes[0].renderable, mesh.renderable);
			EXPECT_EQ(again.meshes[0].geometry, mesh.geometry);
			EXPECT_EQ(again.meshes[0].materials, mesh.materials);
			EXPECT_EQ(held(), beforeAgain);
		}

		/* The three files share nothing: each one made its own image, texture, material, geometry and mesh. */
		ASSERT_EQ(createdByFile.size(), 3U);
		// The prefix contains the directory, so the two files named BoxTextured.gltf do not answer
		// for each other. If one did, the later file's difference would lack entries.
		EXPECT_EQ(createdByFile[0], (std::map< std::string, size_t >{{"ImageResource", 1}, {"IndexedVertexResource", 1}, {"MaterialStandardResource", 1}, {"SimpleMeshResource", 1}, {"Texture2DResource", 1}}));
		EXPECT_EQ(createdByFile[1], createdByFile[0]);
		EXPECT_EQ(createdByFile[2], createdByFile[0]);

		for ( const auto & entry : m_traces.entries() )
		{
			// Complaints tagged by the loader or the resource chain fail the test; a warning under
			// another tag does not.
			const bool complaint = entry.severity == Base::Severity::Warning || entry.severity == Base::Severity::Error || entry.severity == Base::Severity::Fatal;
			EXPECT_FALSE(complaint && (entry.tag == "GLTFLoader" || entry.tag == "ResourceChain")) << entry.tag << ": " << entry.message;
		}
	}

	// The rows stop the import at different stages: opening the file, parsing the JSON, checking
	// URIs, reading the meshes and decompressing a buffer view.
	TEST_F(GLTFLoaderTest, AFileThatCannotBeImportedIsRefusedWithOneErrorAndFalse)
	{
		const auto notJSON = m_scratch.write("broken.gltf", std::string_view{"{\"asset\": "});
		Tests::GLTFTesting::Triangle triangle;
		// %FF decodes to the byte 0xFF, which cannot occur in UTF-8.
		triangle.document["images"][0]["uri"] = "%FF.png";
		// The two written documents get a directory each, because both files are named
		// triangle.gltf and the second would replace the first.
		const std::filesystem::path badURI = m_scratch / "uri" / "triangle.gltf";
		std::filesystem::create_directories(badURI.parent_path());
		static_cast< void >(triangle.write(badURI.parent_path()));

		/* The positions' view claims to be meshopt-compressed: its bytes (floats) are no vertex stream. */
		Tests::GLTFTesting::Triangle compressed;
		auto & view = compressed.document["bufferViews"][0];
		// Three positions of three 4-byte floats: stride 12 times count 3 gives the 36 bytes
		// stated below. The figures agree with one another, so the refusal has to come from
		// decoding the stream itself.
		view["byteStride"] = 12;
		view["extensions"]["EXT_meshopt_compression"]["buffer"] = 0;
		view["extensions"]["EXT_meshopt_compression"]["byteLength"] = 36;
		view["extensions"]["EXT_meshopt_compression"]["byteStride"] = 12;
		view["extensions"]["EXT_meshopt_compression"]["count"] = 3;
		view["extensions"]["EXT_meshopt_compression"]["mode"] = "ATTRIBUTES";
		const std::filesystem::path badStream = m_scratch / "meshopt" / "triangle.gltf";
		std::filesystem::create_directories(badStream.parent_path());
		static_cast< void >(compressed.write(badStream.parent_path()));

		struct RefusalCase
		{
			std::filesystem::path path;
			std::string error;
		};

		const auto lines = samples() / "glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_01.gltf";
		const std::vector< RefusalCase > cases{
			{m_scratch / "missing.glb", "The glTF '" + (m_scratch / "missing.glb").string() + "' is not a readable file !"},
			{m_scratch.path(), "The glTF '" + m_scratch.path().string() + "' is not a readable file !"},
			{notJSON, "Failed to parse '" + notJSON.string() + "' : the JSON text does not parse"},
			{badURI, "The glTF '" + badURI.string() + "' has a uri that is not UTF-8 once percent-decoded ('%FF.png'), refused !"},
			{lines, "Failed to load meshes !"},
			/* Its indices reach past its vertices: the mesh cannot be read, and the load fails. */
			{samples() / "IndexOutOfRange/IndexOutOfRange.gltf", "Failed to load meshes !"},
			{badStream, "The glTF '" + badStream.string() + "' has a meshopt-compressed buffer view that failed to decode, refused !"},
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.path.string());
			// A new capture per row keeps the messages of earlier rows from satisfying the search.
			Tests::TraceCapture traces;
			SceneData sceneData;
			EXPECT_FALSE(this->load(testCase.path, sceneData));
			EXPECT_TRUE(traces.anyContains(testCase.error)) << (traces.entries().empty() ? std::string{"(nothing traced)"} : traces.entries().back().message);
			EXPECT_TRUE(sceneData.nodes.empty()) << "nothing is handed over";
		}
	}

	TEST_F(GLTFLoaderTest, SimpleSkinBindsItsSkeletonAndClipUnlessAnimationsAreIgnored)
	{
		const auto path = samples() / "simple_skin/simple_skin.gltf";
		SceneData sceneData;
		ASSERT_TRUE(this->load(path, sceneData, [] (auto & options) { options.stripRootMotion = true; }));
		// An option without effect is reported but does not fail the load.
		EXPECT_TRUE(m_traces.anyContains("LoaderOptions::stripRootMotion has no effect on glTF: the option only applies to loadAnimationClipsOnly(), which this loader does not implement."));

		ASSERT_EQ(sceneData.skeletons.size(), 1U);
		ASSERT_NE(sceneData.skeletons[0], nullptr);
		EXPECT_EQ(sceneData.animationClips.size(), 1U);
		ASSERT_EQ(sceneData.meshes.size(), 1U);
		// The skeletal data is reached through a separate base class, hence the dynamic_cast; null
		// would mean a renderable that cannot carry a skeleton.
		const auto * skeletal = dynamic_cast< const Graphics::Renderable::SkeletalDataTrait * >(sceneData.meshes[0].renderable.get());
		ASSERT_NE(skeletal, nullptr);
		EXPECT_EQ(skeletal->skeleton(), sceneData.skeletons[0]);
		EXPECT_FALSE(sceneData.jointNodes.empty());

		/* Ignored animations: no skeleton, no clip (the renderable, already bound above, is another import's). */
		SceneData still;
		ASSERT_TRUE(this->load(samples() / "simple_skin/simple_skin.gltf", still, [] (auto & options) { options.ignoreAnimations = true; }));
		EXPECT_TRUE(still.skeletons.empty());
		EXPECT_TRUE(still.animationClips.empty());
		EXPECT_TRUE(still.nodeAnimations.empty());
	}

	/* simple_skin with a second skinned copy beside it: its own mesh, skin and two joints. The file's clip keys skin 0's
	 * second joint: skin 0's mesh plays it, skin 1's mesh gets no clip and the warning that names it. A second clip
	 * keying only skin 1's joint is no skeletal clip: it moves that node. */
	TEST_F(GLTFLoaderTest, SkeletalClipsKeyedToSkinZeroReachOnlyItsMeshesAndTheOthersAreWarned)
	{
		OVALIS_REQUIRE_TOOL("node");
		OVALIS_REQUIRE_INSTALLED(Tests::GLTFTesting::gltfToolsInstalled(), "The glTF tools (scripts/setup.sh)");

		Json::Value document;
		{
			std::string text;
			ASSERT_TRUE(Base::IO::fileGetContents(samples() / "simple_skin/simple_skin.gltf", text));
			std::istringstream stream{text};
			ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder{}, stream, &document, nullptr));
		}

		// Built in a lambda that is called on the spot, so the finished copy can be const. It
		// refers to skin 1, mesh 1 and child 4, which do not exist yet and are appended further
		// down.
		const Json::Value copiedMeshNode = [&document] {
			auto node = document["nodes"][0];
			node["skin"] = 1;
			node["mesh"] = 1;
			node["children"][0] = 4;
			// A fresh array replaces whatever translation the copied node had, so that the three
			// values become x, y and z: 3, 0, 0.
			node["translation"] = Json::Value{Json::arrayValue};
			node["translation"].append(3.0);
			node["translation"].append(0.0);
			node["translation"].append(0.0);

			return node;
		}();
		auto copiedRoot = document["nodes"][1];
		copiedRoot["children"][0] = 5;
		// The order of the three appends matters. The file has nodes 0 to 2, so the copies become
		// 3 (the mesh node), 4 (the first joint) and 5 (the second joint), the numbers used as
		// children, joints and scene root.
		document["nodes"].append(copiedMeshNode);
		document["nodes"].append(copiedRoot);
		document["nodes"].append(document["nodes"][2]);
		document["scenes"][0]["nodes"].append(3);
		document["meshes"].append(document["meshes"][0]);
		// The rest of the skin is taken over from skin 0; the two joints are all that is
		// redirected.
		auto secondSkin = document["skins"][0];
		secondSkin["joints"][0] = 4;
		secondSkin["joints"][1] = 5;
		document["skins"].append(secondSkin);

		// Works on another copy, so that the first case stays with a single clip. The new clip
		// keeps the keys of the file's own and targets node 5, the second joint of skin 1.
		const auto withSecondClip = [&document] {
			auto copy = document;
			auto clip = copy["animations"][0];
			clip["channels"][0]["target"]["node"] = 5;
			copy["animations"].append(clip);

			return copy;
		}();

		// nodeClips is both the expected number of node animations, 0 and then 1, and part of the
		// directory name. Separate directories give separate prefixes, so the second case does not
		// find the resources of the first.
		for ( const auto & [label, source, nodeClips] : std::vector< std::tuple< std::string, Json::Value, size_t > >{
			{"the file's clip only", document, 0U},
			{"a second clip keying skin 1's joint", withSecondClip, 1U}} )
		{
			const auto directory = m_scratch.path() / ("case-" + std::to_string(nodeClips));
			std::filesystem::create_directories(directory);
			const auto path = directory / "two_skins.gltf";
			ASSERT_TRUE(Base::IO::filePutContents(path, Json::writeString(Json::StreamWriterBuilder{}, source), false, true)) << label;
			// The edited file goes through the validator first, so that an unexpected result below
			// is not due to a malformed document.
			EXPECT_EQ(Tests::GLTFTesting::validatorErrors({path}, directory), "") << label;

			Tests::TraceCapture traces;
			SceneData sceneData;
			ASSERT_TRUE(this->load(path, sceneData)) << label;

			ASSERT_EQ(sceneData.skeletons.size(), 2U) << label;
			ASSERT_EQ(sceneData.animationClips.size(), 1U) << label << ": only the clip keying skin 0 is skeletal";
			EXPECT_EQ(sceneData.nodeAnimations.size(), nodeClips) << label;
			ASSERT_EQ(sceneData.meshes.size(), 2U) << label;

			std::array< const Graphics::Renderable::SkeletalDataTrait *, 2 > bound{};

			// Mesh and skeleton share an index here because mesh 0 uses skin 0 and mesh 1 uses
			// skin 1.
			for ( size_t mesh = 0; mesh < 2; ++mesh )
			{
				bound[mesh] = dynamic_cast< const Graphics::Renderable::SkeletalDataTrait * >(sceneData.meshes[mesh].renderable.get());
				ASSERT_NE(bound[mesh], nullptr) << label << ", mesh " << mesh;
				EXPECT_EQ(bound[mesh]->skeleton(), sceneData.skeletons[mesh]) << label << ", mesh " << mesh;
			}

			// The mesh must hold the clip object that the scene data lists, not an equal copy.
			ASSERT_EQ(bound[0]->animationClips().size(), 1U) << label;
			EXPECT_EQ(bound[0]->animationClips()[0], sceneData.animationClips[0]) << label;
			EXPECT_TRUE(bound[1]->animationClips().empty()) << label;
			EXPECT_EQ(traces.count(Base::Severity::Warning, "GLTFLoader", "Mesh 1 is bound to skin 1, whose joints the skeletal clips (made for skin 0) do not animate: it gets no clip."), 1U) << label;
			EXPECT_FALSE(traces.anyContains("Mesh 0 is bound")) << label;
		}
	}

	// A line primitive is left out of a mesh that also has triangles, and the load still succeeds.
	// A mesh made of nothing but lines fails the load, as a test further down shows.
	TEST_F(GLTFLoaderTest, ThreeTrianglePrimitivesAndALineListMakeAThreeLayerMesh)
	{
		Tests::GLTFTesting::Triangle triangle;
		auto & primitives = triangle.document["meshes"][0]["primitives"];
		primitives[0]["material"] = 0;
		// The copies are taken from primitive 0, which keeps its triangles and material 0, so the
		// line after a copy changes just the one property it names.
		primitives[1] = primitives[0];
		primitives[1]["material"] = 1;
		primitives[2] = primitives[0];
		primitives[2]["mode"] = 1;
		primitives[3] = primitives[0];
		// Without a material the primitive takes the default one and still forms a layer of its
		// own.
		primitives[3].removeMember("material");
		triangle.document["materials"][0]["name"] = "Front";
		triangle.document["materials"][1]["name"] = "Both";
		triangle.document["materials"][1]["doubleSided"] = true;
		const auto path = triangle.write(m_scratch.path());
		const auto prefix = GLTFLoader::resourcePrefix(path);

		SceneData sceneData;
		ASSERT_TRUE(this->load(path, sceneData));
		ASSERT_EQ(sceneData.meshes.size(), 1U);
		const auto & mesh = sceneData.meshes[0];
		const auto layered = std::dynamic_pointer_cast< Graphics::Renderable::MultiLayerMeshResource >(mesh.renderable);
		ASSERT_NE(layered, nullptr);
		EXPECT_EQ(layered->name(), prefix + "Mesh/Tri-0");
		EXPECT_EQ(mesh.geometry->name(), prefix + "Geometry/Tri-0");
		// Layers follow the primitives that are kept, not their numbers in the file: primitive 2
		// drops out, so primitive 3 supplies layer 2.
		ASSERT_EQ(mesh.materials.size(), 3U);
		EXPECT_EQ(mesh.materials[0]->name(), prefix + "Material/Front-0");
		EXPECT_EQ(mesh.materials[1]->name(), prefix + "Material/Both-1");
		EXPECT_EQ(mesh.materials[2]->name(), Resources::Default);

		ASSERT_TRUE(settled(mesh.renderable));
		ASSERT_TRUE(layered->isLoaded());
		EXPECT_EQ(layered->layerCount(), 3U);
		// One triangle per layer; the lines add nothing to the count.
		EXPECT_EQ(Tests::RenderableTesting::drawnTriangles(*mesh.geometry), 3U);
	}
}

namespace
{
	/** @brief The standard materials of an import by their glTF names (the text between "Material/" and the index). */
	[[nodiscard]]
	std::map< std::string, std::shared_ptr< Graphics::Material::StandardResource > >
	materialsByName (const SceneData & sceneData)
	{
		std::map< std::string, std::shared_ptr< Graphics::Material::StandardResource > > found;

		for ( const auto & mesh : sceneData.meshes )
		{
			for ( const auto & material : mesh.materials )
			{
				const auto name = material->name();
				const auto start = name.find("Material/");
				const auto end = name.rfind('-');

				// The name lies between the nine characters of the marker and the last dash, so a
				// name ending in "Material/Offset U-0" gives "Offset U". An unnamed material such
				// as "Material/1" is skipped, because the last dash is then missing or lies in the
				// path before the marker.
				if ( start != std::string::npos && end != std::string::npos && end > start + 9 )
				{
					// emplace() keeps the first entry when a name recurs. A material of another
					// type is stored as null, so callers check the pointer as well as the lookup.
					found.emplace(name.substr(start + 9, end - start - 9), std::dynamic_pointer_cast< Graphics::Material::StandardResource >(material));
				}
			}
		}

		return found;
	}

	// Gives null when the component is not a texture. dynamic_cast passes a null pointer through
	// as null, so the result doubles as a presence test.
	[[nodiscard]]
	const Graphics::Material::Component::Texture *
	textureOf (const Graphics::Material::StandardResource & material, Graphics::ComponentType type)
	{
		return dynamic_cast< const Graphics::Material::Component::Texture * >(material.component(type));
	}

	TEST_F(GLTFLoaderTest, TextureTransformTestCarriesEachTransformOntoItsAlbedo)
	{
		SceneData sceneData;
		ASSERT_TRUE(this->load(samples() / "textureTransform/TextureTransformTest.gltf", sceneData));
		const auto materials = materialsByName(sceneData);

		struct TransformCase
		{
			const char * material;
			float offsetU, offsetV, scale, rotation;
		};

		// The row "Correct" is the one without a transform: no offset, no rotation, scale 1. The
		// rotation 0.39269908 is pi / 8 in radians.
		for ( const auto & testCase : {TransformCase{"Offset U", 0.5F, 0.0F, 1.0F, 0.0F}, TransformCase{"Offset V", 0.0F, 0.5F, 1.0F, 0.0F}, TransformCase{"Rotation", 0.0F, 0.0F, 1.0F, 0.39269908F},
			TransformCase{"Scale", 0.0F, 0.0F, 1.5F, 0.0F}, TransformCase{"All", -0.2F, -0.1F, 1.5F, 0.3F}, TransformCase{"Correct", 0.0F, 0.0F, 1.0F, 0.0F}} )
		{
			SCOPED_TRACE(testCase.material);
			const auto found = materials.find(testCase.material);
			ASSERT_NE(found, materials.end());
			ASSERT_NE(found->second, nullptr);
			ASSERT_TRUE(settled(found->second));
			const auto * albedo = textureOf(*found->second, Graphics::ComponentType::Albedo);
			ASSERT_NE(albedo, nullptr);
			EXPECT_FLOAT_EQ(albedo->uvwOffset()[0], testCase.offsetU);
			EXPECT_FLOAT_EQ(albedo->uvwOffset()[1], testCase.offsetV);
			// The table has one scale per row, which must arrive on both axes.
			EXPECT_FLOAT_EQ(albedo->uvwScale()[0], testCase.scale);
			EXPECT_FLOAT_EQ(albedo->uvwScale()[1], testCase.scale);
			EXPECT_FLOAT_EQ(albedo->uvwRotation(), testCase.rotation);
			EXPECT_EQ(albedo->uvChannel(), 0U);
		}
	}

	TEST_F(GLTFLoaderTest, ClearCoatTestCoatsExactlyTheCoatedMaterialsWithTheirMaps)
	{
		using Graphics::ComponentType;
		using Graphics::Material::StandardResource;

		SceneData sceneData;
		ASSERT_TRUE(this->load(samples() / "ClearCoat-glTF/ClearCoatTest.gltf", sceneData));
		const auto materials = materialsByName(sceneData);

		struct CoatCase
		{
			const char * material;
			bool coated;
			bool coatTexture;
			bool roughnessTexture;
			bool normalTexture;
			float roughness;
		};

		// The rows without a coat end after the presence check, so their roughness of 0 is a
		// filler and not an expected value.
		for ( const auto & testCase : {CoatCase{"Simple_Base", false, false, false, false, 0}, CoatCase{"Simple_Coated", true, false, false, false, 0.03F},
			CoatCase{"Partial_Coated", true, true, false, false, 0.03F}, CoatCase{"RoughVariations_Coated", true, false, true, false, 1.0F},
			CoatCase{"CoatNorm_Coated", true, false, false, true, 0.03F}, CoatCase{"CoatNorm_Coating", false, false, false, false, 0}} )
		{
			SCOPED_TRACE(testCase.material);
			const auto found = materials.find(testCase.material);
			ASSERT_NE(found, materials.end());
			ASSERT_NE(found->second, nullptr);
			ASSERT_TRUE(settled(found->second));
			const auto & material = *found->second;
			EXPECT_EQ(material.isComponentPresent(ComponentType::ClearCoat), testCase.coated);

			if ( !testCase.coated )
			{
				continue;
			}

			// The factor is 1 even for Partial_Coated, which differs from the plain coated row by
			// its coat texture.
			EXPECT_FLOAT_EQ(material.property(StandardResource::ClearCoatFactor), 1.0F);
			EXPECT_FLOAT_EQ(material.property(StandardResource::ClearCoatRoughness), testCase.roughness);
			// Presence is compared in both directions, so an unexpected texture fails the test as
			// much as a missing one.
			EXPECT_EQ(textureOf(material, ComponentType::ClearCoat) != nullptr, testCase.coatTexture);
			EXPECT_EQ(textureOf(material, ComponentType::ClearCoatRoughness) != nullptr, testCase.roughnessTexture);
			EXPECT_EQ(textureOf(material, ComponentType::ClearCoatNormal) != nullptr, testCase.normalTexture);
		}
	}
}

#include <chrono>
#include <random>

namespace
{
	// Changes digits inside a well-formed GLB and demands one of two outcomes for a mutant: it
	// loads with consistent meshes, or it is refused with an error of the loader.
	TEST_F(GLTFLoaderTest, DigitMutationsOfBoxTexturedLoadOrAreRefusedWithAnError)
	{
		std::vector< std::byte > original;
		ASSERT_TRUE(Base::IO::fileGetContents(samples() / "BoxTextured-glTF-Binary/BoxTextured.glb", original));
		// A GLB starts with a 12-byte header; the JSON chunk follows with its length at byte 12,
		// its type at 16 and its text at 20. memcpy avoids an unaligned read and keeps the host's
		// byte order, which has to be little-endian to match the file.
		uint32_t jsonLength = 0;
		std::memcpy(&jsonLength, original.data() + 12, sizeof(jsonLength));
		// Checked before the loop below, which reads up to this bound.
		ASSERT_LE(20U + jsonLength, original.size());

		/* Only digits of the JSON chunk change: the container stays well formed, the references and extents do not. */
		std::vector< size_t > digits;

		for ( size_t offset = 20; offset < 20 + jsonLength; ++offset )
		{
			// isdigit() is undefined for negative values other than EOF, so the byte goes in as an
			// unsigned char.
			if ( std::isdigit(static_cast< unsigned char >(original[offset])) != 0 )
			{
				digits.push_back(offset);
			}
		}

		// The draw below takes a remainder by this size, which must not be zero.
		ASSERT_FALSE(digits.empty());
		// The fixed seed gives the same mutants in the same order on each run; the deadline
		// affects how many of the 80 are reached.
		std::mt19937 random{20261220};
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{8};
		size_t loaded = 0;
		size_t refused = 0;

		for ( size_t mutant = 0; mutant < 80 && std::chrono::steady_clock::now() < deadline; ++mutant )
		{
			auto bytes = original;

			// Three draws may hit the same offset twice or put back the digit that was already
			// there, so a mutant can differ in fewer than three places, or not at all.
			for ( int change = 0; change < 3; ++change )
			{
				bytes[digits[random() % digits.size()]] = static_cast< std::byte >('0' + random() % 10);
			}

			/* Each mutant under its own name, so that no resource of another one answers for it. */
			const auto path = m_scratch / ("mutant-" + std::to_string(mutant) + ".glb");
			ASSERT_TRUE(Base::IO::filePutContents(path, bytes, false, true));
			Tests::TraceCapture traces;
			SceneData sceneData;

			if ( this->load(path, sceneData) )
			{
				++loaded;

				for ( const auto & mesh : sceneData.meshes )
				{
					// An empty descriptor passes; a renderable without its geometry does not.
					EXPECT_TRUE(mesh.renderable == nullptr || mesh.geometry != nullptr) << mutant;
				}
			}
			else
			{
				++refused;
				const auto & entries = traces.entries();
				// Counts errors under the loader's own tag. A refusal explained by another part of
				// the engine alone would still count as silent.
				const auto errors = static_cast< size_t >(std::count_if(entries.begin(), entries.end(), [] (const auto & entry) { return entry.severity == Base::Severity::Error && entry.tag == "GLTFLoader"; }));
				EXPECT_GE(errors, 1U) << "mutant " << mutant << " refused silently";
			}
		}

		// A slow machine may stop before 80, but not below ten. The next check wants at least one
		// refusal, since otherwise the count of errors above has not run.
		EXPECT_GE(loaded + refused, 10U) << "too few mutants within the time bound";
		EXPECT_GT(refused, 0U);
		// The two figures go into the test report, where a shift between them can be seen without
		// failing the test.
		RecordProperty("loaded", static_cast< int >(loaded));
		RecordProperty("refused", static_cast< int >(refused));
	}
}

namespace
{
	TEST_F(GLTFLoaderTest, AMeshThatFallsBackLeavesAnEmptyDescriptorAndFailsTheLoad)
	{
		Tests::GLTFTesting::Triangle triangle;
		/* Mesh 0 draws only lines; mesh 1 is the triangle. */
		triangle.document["meshes"][1] = triangle.document["meshes"][0];
		// Mesh 1 was copied before this line, so it keeps its old name and its triangles.
		triangle.document["meshes"][0]["name"] = "Lines";
		triangle.document["meshes"][0]["primitives"][0]["mode"] = 1;
		const auto path = triangle.write(m_scratch.path());

		SceneData sceneData;
		size_t described = 0;
		// One mesh without triangles fails the import, yet the other is still built and described.
		EXPECT_FALSE(this->load(path, sceneData, [&described] (auto & options) { options.meshDescribed = [&described] (auto &) { ++described; }; }));
		EXPECT_EQ(m_traces.count(Base::Severity::Error, "GLTFLoader", "Failed to load meshes !"), 1U);
		// Both slots remain, so positions in the list still match the mesh indices of the file.
		ASSERT_EQ(sceneData.meshes.size(), 2U);
		EXPECT_EQ(sceneData.meshes[0].renderable, nullptr) << "default-constructed: the consumer skips it";
		EXPECT_TRUE(sceneData.meshes[0].materials.empty());
		EXPECT_NE(sceneData.meshes[1].renderable, nullptr);
		EXPECT_EQ(described, 1U);
		EXPECT_TRUE(sceneData.nodes.empty());
	}

	TEST_F(GLTFLoaderTest, RoughnessMetalnessAndOcclusionSampledAlikeShareOnePackedTexture)
	{
		OVALIS_REQUIRE_TOOL("convert");
		/* A 2 × 2 RGB picture by ImageMagick. */
		ASSERT_EQ(Tests::runTool({"convert", "-size", "2x2", "xc:#4080C0", (m_scratch / "orm.png").string()}), 0);

		Tests::GLTFTesting::Triangle triangle;
		triangle.document["images"][0]["uri"] = "orm.png";
		// Both textures show the same image and differ in the sampler, so the sampler alone
		// decides whether a material's maps are packed.
		triangle.document["textures"][0]["source"] = 0;
		triangle.document["textures"][1]["source"] = 0;
		triangle.document["textures"][1]["sampler"] = 0;
		triangle.document["samplers"][0]["wrapT"] = 33071;
		auto & packed = triangle.document["materials"][0];
		packed["name"] = "Packed";
		packed["pbrMetallicRoughness"]["metallicRoughnessTexture"]["index"] = 0;
		packed["occlusionTexture"]["index"] = 0;
		/* The same maps through a sampler that clamps on V: never packed. */
		auto & clamped = triangle.document["materials"][1];
		clamped["name"] = "Clamped";
		clamped["pbrMetallicRoughness"]["metallicRoughnessTexture"]["index"] = 1;
		clamped["occlusionTexture"]["index"] = 1;
		triangle.document["meshes"][0]["primitives"][0]["material"] = 0;
		// A second primitive with the same geometry brings the other material into the mesh; a
		// material's place in the mesh follows its primitive.
		triangle.document["meshes"][0]["primitives"][1] = triangle.document["meshes"][0]["primitives"][0];
		triangle.document["meshes"][0]["primitives"][1]["material"] = 1;
		const auto path = triangle.write(m_scratch.path());
		const auto prefix = GLTFLoader::resourcePrefix(path);

		SceneData sceneData;
		ASSERT_TRUE(this->load(path, sceneData));
		ASSERT_EQ(sceneData.meshes.size(), 1U);
		ASSERT_EQ(sceneData.meshes[0].materials.size(), 2U);

		using Graphics::ComponentType;
		const auto packedMaterial = std::dynamic_pointer_cast< Graphics::Material::StandardResource >(sceneData.meshes[0].materials[0]);
		const auto clampedMaterial = std::dynamic_pointer_cast< Graphics::Material::StandardResource >(sceneData.meshes[0].materials[1]);
		ASSERT_NE(packedMaterial, nullptr);
		ASSERT_NE(clampedMaterial, nullptr);
		ASSERT_TRUE(settled(packedMaterial));
		ASSERT_TRUE(settled(clampedMaterial));

		const auto * roughness = textureOf(*packedMaterial, ComponentType::Roughness);
		const auto * metalness = textureOf(*packedMaterial, ComponentType::Metalness);
		const auto * occlusion = textureOf(*packedMaterial, ComponentType::AmbientOcclusion);
		ASSERT_NE(roughness, nullptr);
		ASSERT_NE(metalness, nullptr);
		ASSERT_NE(occlusion, nullptr);
		EXPECT_EQ(roughness->textureResource(), metalness->textureResource());
		EXPECT_EQ(roughness->textureResource(), occlusion->textureResource()) << "one packed texture serves the three maps";
		// The packed texture is named outside the import's Texture/ names, which tells it from the
		// plain data texture that the clamped material uses.
		EXPECT_FALSE(roughness->textureResource()->name().starts_with(prefix + "Texture/")) << roughness->textureResource()->name();
		// One texture can serve three maps because each reads its own channel: occlusion red,
		// roughness green, metalness blue. The unpacked material below reads roughness and
		// metalness from the same channels.
		EXPECT_EQ(occlusion->sourceChannel(), Base::PixelFactory::Channel::Red);
		EXPECT_EQ(roughness->sourceChannel(), Base::PixelFactory::Channel::Green);
		EXPECT_EQ(metalness->sourceChannel(), Base::PixelFactory::Channel::Blue);

		const auto * clampedRoughness = textureOf(*clampedMaterial, ComponentType::Roughness);
		ASSERT_NE(clampedRoughness, nullptr);
		EXPECT_EQ(clampedRoughness->textureResource()->name(), prefix + "Texture/1-data");
		EXPECT_EQ(clampedRoughness->sourceChannel(), Base::PixelFactory::Channel::Green);
		EXPECT_EQ(textureOf(*clampedMaterial, ComponentType::Metalness)->sourceChannel(), Base::PixelFactory::Channel::Blue);
		EXPECT_EQ(textureOf(*clampedMaterial, ComponentType::AmbientOcclusion)->textureResource(), clampedRoughness->textureResource()) << "the same data texture, unpacked";
	}
}

namespace
{
	TEST_F(GLTFLoaderTest, TwoCylinderEngineDrawsAssimpsFacesOverItsLayeredMeshes)
	{
		OVALIS_REQUIRE_TOOL("assimp");
		const auto path = samples() / "2CylinderEngine-glTF-Binary/2CylinderEngine.glb";
		const auto faces = Tests::RenderableTesting::assimpFigure(path, "Faces", m_scratch.path());
		ASSERT_TRUE(faces.has_value());

		SceneData sceneData;
		ASSERT_TRUE(this->load(path, sceneData));
		ASSERT_FALSE(sceneData.meshes.empty());
		uint64_t triangles = 0;
		size_t layered = 0;

		for ( const auto & mesh : sceneData.meshes )
		{
			ASSERT_NE(mesh.renderable, nullptr);
			ASSERT_TRUE(settled(mesh.renderable)) << mesh.renderable->name();
			ASSERT_TRUE(mesh.renderable->isLoaded()) << mesh.renderable->name();
			// One material per layer, so the same index is valid in both lists.
			ASSERT_EQ(mesh.renderable->layerCount(), mesh.materials.size()) << mesh.renderable->name();
			// Counts the meshes with more than one material. The check at the end makes sure that
			// the sample covers layered meshes and not just simple ones.
			layered += mesh.materials.size() > 1 ? 1 : 0;
			// The sum runs over meshes and not over nodes, so a mesh placed by two nodes counts
			// once.
			triangles += Tests::RenderableTesting::drawnTriangles(*mesh.geometry);
		}

		EXPECT_EQ(triangles, *faces);
		EXPECT_GT(layered, 0U) << "some meshes hold several primitives";
	}
}

namespace
{
	/* A mesh resource naming a glTF file takes the file's single mesh node through the loader: its geometry and its
	 * first material (a simple mesh) or every material as a layer (a multi-layer mesh), its skeletal data with them. A
	 * file of several mesh nodes, or one that does not import, fails the load with the error of the resource's tag. */
	TEST_F(GLTFLoaderTest, AMeshResourceNamingAFileTakesItsSingleMeshNodeAndRefusesTheOthers)
	{
		using Graphics::Renderable::MeshResource;
		using Graphics::Renderable::MultiLayerMeshResource;
		using Resources::Status;

		const auto box = samples() / "BoxTextured-glTF-Binary/BoxTextured.glb";
		const auto skin = samples() / "simple_skin/simple_skin.gltf";
		const auto engine = samples() / "2CylinderEngine-glTF-Binary/2CylinderEngine.glb";
		const auto broken = m_scratch.write("broken.gltf", std::string_view{"{\"asset\": "});

		for ( const auto & path : {box, skin} )
		{
			SCOPED_TRACE(path.string());

			// Created directly and not through a container. The label before the path keeps the
			// simple and the layered resource of one file apart by name.
			auto single = std::make_shared< MeshResource >(*m_manager, "Single:" + path.string());
			ASSERT_TRUE(single->load(path));
			ASSERT_TRUE(settled(single));
			EXPECT_EQ(single->status(), Status::Loaded);
			ASSERT_NE(single->geometry(), nullptr);
			EXPECT_GT(single->geometry()->subGeometryCount(), 0U);
			// The simple mesh takes the first material alone and so has one layer; the layered one
			// below must have a layer for each sub-geometry.
			EXPECT_EQ(single->layerCount(), 1U);

			auto layered = std::make_shared< MultiLayerMeshResource >(*m_manager, "Layered:" + path.string());
			ASSERT_TRUE(layered->load(path));
			ASSERT_TRUE(settled(layered));
			EXPECT_EQ(layered->status(), Status::Loaded);
			EXPECT_EQ(layered->layerCount(), layered->geometry()->subGeometryCount());

			/* The skinned figure brings its skeleton; the box has none. */
			EXPECT_EQ(single->hasSkeletalData(), path == skin);
			EXPECT_EQ(layered->hasSkeletalData(), path == skin);
		}

		const std::vector< std::pair< std::filesystem::path, std::string > > refusals{
			{engine, "Asset '" + engine.string() + "' contains multiple mesh nodes. Use Scene loading for multi-node assets."},
			{broken, "Failed to load glTF asset: " + broken.string()},
		};

		for ( const auto & [path, error] : refusals )
		{
			SCOPED_TRACE(path.string());
			Tests::TraceCapture traces;

			auto single = std::make_shared< MeshResource >(*m_manager, "Refused:" + path.string());
			// The refusal is known when load() returns, so the status is read without waiting.
			EXPECT_FALSE(single->load(path));
			EXPECT_EQ(single->status(), Status::Failed);
			// The tags are easy to confuse: MeshResource reports as SimpleMeshResource, and
			// MultiLayerMeshResource reports as MeshResource. One capture covers both loads, so
			// the tag is what separates the two counts.
			EXPECT_EQ(traces.count(Base::Severity::Error, "SimpleMeshResource", error), 1U);

			auto layered = std::make_shared< MultiLayerMeshResource >(*m_manager, "RefusedLayers:" + path.string());
			EXPECT_FALSE(layered->load(path));
			EXPECT_EQ(layered->status(), Status::Failed);
			EXPECT_EQ(traces.count(Base::Severity::Error, "MeshResource", error), 1U);
		}
	}
}
