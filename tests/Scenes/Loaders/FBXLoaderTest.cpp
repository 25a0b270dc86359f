/*
 * Runs whole FBX imports against a live resource manager and checks the resources, pixels and
 * trace messages that come out. A case builds an FBXLoader on the fixture's manager, lets load()
 * fill a SceneData, then waits with settled() before it reads what may still be loading on other
 * threads. Where a case needs to know what the file describes, it imports the same path again
 * through FBXTesting::import and uses the image keys found there to look up the loader's resources
 * in the manager. Files that a case alters or puts pictures beside are first copied or exported
 * into the scratch directory, and captured traces are cleared before a step whose messages are
 * checked on their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Animations/AnimationClipResource.hpp"
#include "Animations/Containers.hpp"
#include "Animations/SkeletonResource.hpp"
#include "Base/IO.hpp"
#include "Graphics/CompressedImageResource.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Geometry/VertexResource.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/Material/Component/Texture.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/Renderable/Containers.hpp"
#include "Graphics/Renderable/MeshResource.hpp"
#include "Graphics/Renderable/RenderableTesting.hpp"
#include "Graphics/Renderable/SkeletalDataTrait.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Resources/Manager.hpp"
#include "Resources/ResourcesTesting.hpp"
#include "Scenes/Loaders/FBXLoader.hpp"
#include "Scenes/Loaders/FBXTesting.hpp"
#include "Support/Eventually.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"
#include "ImportFixture.hpp"

namespace
{
	using namespace Ovl;
	using Scenes::Loaders::FBXLoader;
	using Scenes::Loaders::SceneData;
	using Tests::FBXTesting::samples;

	/* Whole FBX imports into a manager with every container the loader fills, its GPU resources created on lavapipe. */
	class FBXLoaderTest : public Tests::ImportFixture
	{
		protected:

			void
			SetUp () override
			{
				this->startImports(samples() / "box.fbx");
			}

			/** @brief The image resource registered under a name, once it has loaded. */
			[[nodiscard]]
			std::shared_ptr< Graphics::ImageResource >
			loadedImage (const std::string & name) const
			{
				// The lookup can hand back an image that is still loading, which is why settled()
				// decides the result. A non-null result does not prove that the named picture was
				// found: the spider case gets the default image through this same call.
				auto image = m_manager->container< Graphics::ImageResource >()->getResource(name, false);

				return settled(image) ? image : nullptr;
			}
	};

	TEST_F(FBXLoaderTest, TheLoaderTakesExactlyDotFbxAndPrefixesByThePath)
	{
		FBXLoader loader{*m_manager};

		// The match needs the leading dot, the exact case and no trailing space. It concerns this
		// query alone: load() itself accepts a path ending in ".FBX", as the embedded pictures
		// case shows.
		for ( const auto & [extension, accepted] : std::vector< std::pair< const char *, bool > >{{".fbx", true}, {".FBX", false}, {"fbx", false}, {".fbx ", false}, {".gltf", false}, {"", false}} )
		{
			EXPECT_EQ(loader.supportsExtension(extension), accepted) << extension;
		}

		EXPECT_EQ(loader.capabilities(), 7U);
		EXPECT_EQ(FBXLoader::resourcePrefix("/models/robot.fbx"), "FBX:/models/robot/");
		// Dot segments fold away ("/a/./b/../" becomes "/a/") and just the last extension is cut,
		// in either case, so "robot.v2.FBX" keeps its ".v2". Two spellings of one path therefore
		// give the same resource names.
		EXPECT_EQ(FBXLoader::resourcePrefix("/a/./b/../robot.v2.FBX"), "FBX:/a/robot.v2/");
	}

	/* box.fbx: one mesh resource with assimp's triangles, its material and nodes, without a complaint; the same file
	 * again gets the same resources. */
	TEST_F(FBXLoaderTest, ABoxLoadsAsOneMeshWithAssimpsTriangles)
	{
		OVALIS_REQUIRE_TOOL("assimp");
		const auto path = samples() / "box.fbx";
		FBXLoader loader{*m_manager};
		size_t described = 0;
		// The hook is set on this loader and not on the second one below, so the counter speaks
		// for the first import alone. It is captured by reference and must outlive the load.
		loader.options.meshDescribed = [&described] (auto &) { ++described; };
		SceneData sceneData;
		ASSERT_TRUE(loader.load(path, sceneData));

		EXPECT_EQ(described, 1U);
		ASSERT_EQ(sceneData.meshes.size(), 1U);
		const auto & mesh = sceneData.meshes[0];
		ASSERT_NE(std::dynamic_pointer_cast< Graphics::Renderable::MeshResource >(mesh.renderable), nullptr);
		// The prefix is spelled out here instead of taken from resourcePrefix(), so a change to
		// that method cannot alter both sides of the comparison at once.
		EXPECT_TRUE(mesh.renderable->name().starts_with("FBX:" + (samples() / "box").string() + "/Mesh/")) << mesh.renderable->name();
		ASSERT_EQ(mesh.materials.size(), 1U);
		EXPECT_FALSE(sceneData.nodes.empty());
		EXPECT_FALSE(sceneData.rootNodes.empty());
		// load() can return while the mesh is still being made, so the wait comes before the
		// loaded flag and the triangles of the geometry are read.
		ASSERT_TRUE(settled(mesh.renderable));
		EXPECT_TRUE(mesh.renderable->isLoaded());
		ASSERT_NE(mesh.geometry, nullptr);
		const auto faces = Tests::RenderableTesting::assimpFigure(path, "Faces", m_scratch.path());
		ASSERT_TRUE(faces.has_value());
		EXPECT_EQ(Tests::RenderableTesting::drawnTriangles(*mesh.geometry), *faces);

		// A new loader on the same manager has no memory of the first import, so the sharing has
		// to come from the manager's containers. The comparison is between pointers: an equal but
		// separate copy would fail it.
		FBXLoader again{*m_manager};
		SceneData second;
		ASSERT_TRUE(again.load(path, second));
		EXPECT_EQ(second.meshes[0].renderable, mesh.renderable);
		EXPECT_EQ(second.meshes[0].geometry, mesh.geometry);

		// Both imports are done by now, so a complaint from the repeated one counts as well.
		// Warnings and errors under other tags are let through.
		for ( const auto & entry : m_traces.entries() )
		{
			const bool complaint = entry.severity == Base::Severity::Warning || entry.severity == Base::Severity::Error;
			EXPECT_FALSE(complaint && (entry.tag == "FBXLoader" || entry.tag == "ResourceChain")) << entry.tag << ": " << entry.message;
		}
	}

	/* Two different models both named model.fbx in two directories each keep their own meshes. */
	TEST_F(FBXLoaderTest, SameNamedFilesInTwoDirectoriesShareNothing)
	{
		OVALIS_REQUIRE_TOOL("assimp");
		std::vector< std::filesystem::path > paths;

		// Both exports get the same file name, so the directory alone tells them apart. With
		// resources named by file name only, the second import would find the first one's geometry
		// and draw 12 triangles where 120 are expected.
		for ( const auto & [directory, source] : std::vector< std::pair< const char *, const char * > >{{"first", "box.fbx"}, {"second", "huesitos.fbx"}} )
		{
			std::filesystem::create_directories(m_scratch.path() / directory);
			const auto path = m_scratch.path() / directory / "model.fbx";
			ASSERT_EQ(Tests::runTool({"assimp", "export", (samples() / source).string(), path.string(), "-ffbxa"}), 0);
			paths.push_back(path);
		}

		std::vector< uint64_t > triangles;

		for ( const auto & path : paths )
		{
			// The loader is new in each round but the manager is shared, which is what gives the
			// two files a chance to collide.
			FBXLoader loader{*m_manager};
			SceneData sceneData;
			ASSERT_TRUE(loader.load(path, sceneData)) << path;
			// Summed over the meshes of the file, so the final figures do not depend on how a
			// model is split into meshes.
			uint64_t drawn = 0;

			for ( const auto & mesh : sceneData.meshes )
			{
				ASSERT_NE(mesh.geometry, nullptr);
				EXPECT_TRUE(mesh.geometry->name().starts_with(FBXLoader::resourcePrefix(path))) << mesh.geometry->name();
				ASSERT_TRUE(settled(mesh.renderable));
				drawn += Tests::RenderableTesting::drawnTriangles(*mesh.geometry);
			}

			triangles.push_back(drawn);
		}

		// A box has six faces of two triangles, hence 12. The second figure differs, so a mix-up
		// between the files in either direction shows.
		EXPECT_EQ(triangles[0], 12U);
		EXPECT_EQ(triangles[1], 120U);
	}

	/* Embedded pictures decode to the pixels of assimp's extraction; released, they decode again from the file; once the
	 * file holds a picture of another byte count, the decode is refused. */
	TEST_F(FBXLoaderTest, EmbeddedPicturesDecodeAgainFromTheFile)
	{
		OVALIS_REQUIRE_TOOL("assimp");
		OVALIS_REQUIRE_TOOL("convert");
		/* The case reads the picture's pixels: the textures made from it need not be block-compressed first, which takes
		 * longer than the wait below under the sanitizers. */
		m_renderer.platform().settings().set(Graphics::TextureResource::BlockCompressionKey, false);

		for ( const auto * file : {"embedded_ascii/box.FBX", "embedded_ascii/box_embedded_texture_fragmented.fbx"} )
		{
			SCOPED_TRACE(file);
			// The image later reloads from this path, and the end of the round overwrites it with
			// other contents. Working on a copy keeps the sample itself unchanged.
			const auto copy = m_scratch.path() / std::filesystem::path{file}.filename();
			std::filesystem::copy_file(samples() / file, copy, std::filesystem::copy_options::overwrite_existing);
			const auto extracted = m_scratch.path() / "extracted.png";
			ASSERT_EQ(Tests::runTool({"assimp", "extract", copy.string(), extracted.string()}), 0);
			// assimp adds "_img0" to the output name it was given, so the first picture is read
			// from here and not from "extracted.png".
			const auto expected = magickPixels(m_scratch.path() / "extracted_img0.png");
			ASSERT_FALSE(expected.empty());

			FBXLoader loader{*m_manager};
			SceneData sceneData;
			ASSERT_TRUE(loader.load(copy, sceneData));
			// This second import of the same path supplies the key under which the manager holds
			// the picture. The reference taken from it below points into this object, which
			// therefore has to live until the end of the round.
			const auto analysed = Tests::FBXTesting::import(copy);
			ASSERT_FALSE(analysed.asset.images.empty());
			const auto & described = analysed.asset.images[0];
			ASSERT_EQ(described.source, Scenes::Loaders::FBX::ImageSource::Embedded);
			const auto image = loadedImage(described.imageKey);
			ASSERT_NE(image, nullptr);
			EXPECT_EQ(pixelsOf(*image), expected);

			/* The textures made from the picture read its pixels on the loading threads: release them once those are done. */
			for ( const auto & texture : m_manager->container< Graphics::TextureResource::Texture2D >()->resourcesSnapshot() )
			{
				ASSERT_TRUE(settled(texture)) << texture->name();
			}

			// The empty check matters for what follows: it shows that the pixels are gone, so the
			// equal pixels after the reload must have been decoded anew and were not just kept.
			image->onReleaseLocalData();
			EXPECT_TRUE(image->data().data().empty());
			ASSERT_TRUE(image->reloadLocalDataFromOwnSource());
			EXPECT_EQ(pixelsOf(*image), expected);

			/* The other sample's picture has another byte count. */
			const auto * other = std::string_view{file}.ends_with("box.FBX") ? "embedded_ascii/box_embedded_texture_fragmented.fbx" : "embedded_ascii/box.FBX";
			const auto otherAsset = Tests::FBXTesting::import(samples() / other);
			ASSERT_FALSE(otherAsset.asset.images.empty());
			// The refusal below is meant to rest on the byte count. If both samples embedded
			// pictures of the same size, a refusal would not be the expected outcome, so the case
			// stops here.
			ASSERT_NE(otherAsset.asset.images[0].embeddedSize, described.embeddedSize);
			// The other sample replaces the contents under the very path the image reloads from.
			// The local data is then released again, so that the reload has to go back to the
			// file.
			std::filesystem::copy_file(samples() / other, copy, std::filesystem::copy_options::overwrite_existing);
			image->onReleaseLocalData();
			EXPECT_FALSE(image->reloadLocalDataFromOwnSource());
		}

		std::vector< std::byte > bytes;
		EXPECT_FALSE(FBXLoader::readEmbeddedTexture(samples() / "box.fbx", 0, bytes)) << "no texture";
		EXPECT_FALSE(FBXLoader::readEmbeddedTexture(samples() / "embedded_ascii/box.FBX", 9, bytes)) << "past the textures";
		EXPECT_TRUE(FBXLoader::readEmbeddedTexture(samples() / "embedded_ascii/box.FBX", 0, bytes));
		EXPECT_FALSE(bytes.empty());
	}

	/* The 3ds Max file's backslash paths ("Textures\albedo.png"…) load pictures ImageMagick made beside a scratch copy. */
	TEST_F(FBXLoaderTest, BackslashTexturePathsLoadTheirPictures)
	{
		OVALIS_REQUIRE_TOOL("convert");
		const auto copy = m_scratch.path() / "pbr.fbx";
		// Without overwrite_existing, copy_file throws when the target exists, so this relies on a
		// scratch directory that holds no such file yet.
		std::filesystem::copy_file(samples() / "maxPbrMaterial_metalRough.fbx", copy);
		std::filesystem::create_directories(m_scratch.path() / "Textures");

		for ( const auto * name : {"albedo", "normal", "emission", "metalness", "roughness", "occlusion", "opacity"} )
		{
			// Width and height differ so that swapped dimensions would show. The seven names match
			// the seven images the analysis must report below.
			ASSERT_EQ(Tests::runTool({"convert", "-size", "8x4", "xc:#336699", (m_scratch.path() / "Textures" / (std::string{name} + ".png")).string()}), 0);
		}

		FBXLoader loader{*m_manager};
		SceneData sceneData;
		ASSERT_TRUE(loader.load(copy, sceneData));
		const auto analysed = Tests::FBXTesting::import(copy);
		ASSERT_EQ(analysed.asset.images.size(), 7U);

		for ( const auto & described : analysed.asset.images )
		{
			ASSERT_EQ(described.source, Scenes::Loaders::FBX::ImageSource::File) << described.imageKey;
			const auto image = loadedImage(described.imageKey);
			ASSERT_NE(image, nullptr) << described.imageKey;
			EXPECT_EQ(image->width(), 8U) << described.imageKey;
			EXPECT_EQ(image->height(), 4U) << described.imageKey;
		}

		ASSERT_EQ(sceneData.meshes.size(), 1U);
		const auto standard = std::dynamic_pointer_cast< Graphics::Material::StandardResource >(sceneData.meshes[0].materials[0]);
		ASSERT_NE(standard, nullptr);
		ASSERT_TRUE(settled(standard));
		EXPECT_NE(standard->component(Graphics::ComponentType::Albedo), nullptr);

		/* Roughness, metalness and occlusion are sampled alike: one packed data texture serves the three. */
		using Graphics::ComponentType;
		// Gives null both when the material lacks the component and when the component is of a
		// kind other than a texture, so the null checks below cover the two cases.
		const auto textureOf = [&standard] (ComponentType type) { return dynamic_cast< const Graphics::Material::Component::Texture * >(standard->component(type)); };
		const auto * roughness = textureOf(ComponentType::Roughness);
		const auto * metalness = textureOf(ComponentType::Metalness);
		const auto * occlusion = textureOf(ComponentType::AmbientOcclusion);
		ASSERT_NE(roughness, nullptr);
		ASSERT_NE(metalness, nullptr);
		ASSERT_NE(occlusion, nullptr);
		EXPECT_EQ(roughness->textureResource(), metalness->textureResource());
		EXPECT_EQ(roughness->textureResource(), occlusion->textureResource());
		// Three equal pointers would also result if all three components used one of the file's
		// own textures. The name excludes that: the shared texture must not lie under the file's
		// "Texture/" prefix.
		EXPECT_FALSE(roughness->textureResource()->name().starts_with(FBXLoader::resourcePrefix(copy) + "Texture/")) << roughness->textureResource()->name();
		// The three components read one texture through different channels: occlusion in red,
		// roughness in green, metalness in blue, the arrangement glTF also uses. Two swapped
		// channels would still sample the right texture but give the wrong property.
		EXPECT_EQ(occlusion->sourceChannel(), Base::PixelFactory::Channel::Red);
		EXPECT_EQ(roughness->sourceChannel(), Base::PixelFactory::Channel::Green);
		EXPECT_EQ(metalness->sourceChannel(), Base::PixelFactory::Channel::Blue);
		const auto * normal = textureOf(ComponentType::Normal);
		ASSERT_NE(normal, nullptr);
		EXPECT_TRUE(normal->textureResource()->name().ends_with("-normal")) << normal->textureResource()->name();
	}

	/* The spider's textures are written as Windows paths of another machine: each one absent beside the model fails once,
	 * with the path the FBX writes and where it was looked for, and takes the default image without a later failure of
	 * its own; the one picture put beside the copy loads. */
	TEST_F(FBXLoaderTest, ATextureFileNotFoundIsToldOnceWithThePathsTried)
	{
		const auto copy = m_scratch.path() / "spider.fbx";
		std::filesystem::copy_file(samples() / "spider.fbx", copy);
		// The picture goes directly beside the copied model, not under the directory the FBX
		// names, so finding it shows that the lookup works from the model's own location. The copy
		// throws if the installed assimp model is absent.
		std::filesystem::copy_file("/usr/share/assimp/models/OBJ/SpiderTex.jpg", m_scratch.path() / "SpiderTex.jpg");
		// Capturing begins before load(), or the warnings of the import would be missed, and lasts
		// to the end of the case, so failures told later by the loading threads are held too.
		const Tests::TraceCapture capture;

		FBXLoader loader{*m_manager};
		SceneData sceneData;
		ASSERT_TRUE(loader.load(copy, sceneData));
		const auto analysed = Tests::FBXTesting::import(copy);
		ASSERT_EQ(analysed.asset.images.size(), 4U);
		// Kept to compare by pointer: an image that could not be found must be this very resource,
		// not another one that looks like it.
		const auto defaultImage = m_manager->container< Graphics::ImageResource >()->getResource(Resources::Default, false);

		for ( size_t index = 0; index < analysed.asset.images.size(); ++index )
		{
			const auto & described = analysed.asset.images[index];
			const auto name = described.relativePath.string();
			const auto image = loadedImage(described.imageKey);
			ASSERT_NE(image, nullptr) << name;

			if ( name == "SpiderTex.jpg" )
			{
				EXPECT_NE(image, defaultImage);
				EXPECT_GT(image->width(), 1U);

				continue;
			}

			EXPECT_EQ(image, defaultImage) << name;
			// The whole sentence is compared, with the image's index, its key, the path written in
			// the FBX and the path tried beside the copy. A count of 0 means the failure went
			// untold, 2 that it was repeated.
			EXPECT_EQ(capture.count(Base::Severity::Warning, Scenes::Loaders::FBX::TracerTag, "Image " + std::to_string(index) + " ('" + described.imageKey +
				"') failed to load, using default: the FBX names the file 'D:/projects/assimp_int/test/models/OBJ/" + name + "', looked for at '" + (m_scratch.path() / name).string() + "', which does not exist."), 1U) << name;
		}

		// This summary comes once for the import, however many of its images failed.
		EXPECT_EQ(capture.count(Base::Severity::Warning, Scenes::Loaders::FBX::TracerTag, "Some images failed to load, continuing with defaults."), 1U);

		/* The materials' textures settle on what the images gave, with no failure told beside. */
		ASSERT_FALSE(sceneData.meshes.empty());

		// Waiting for the materials comes before the checks for absent messages: a failure told
		// while a texture was still loading would otherwise arrive after they had passed.
		for ( const auto & mesh : sceneData.meshes )
		{
			for ( const auto & material : mesh.materials )
			{
				EXPECT_TRUE(settled(material));
			}
		}

		EXPECT_FALSE(capture.anyContains("failed to load ...")) << "an image failed again as it loaded";
		EXPECT_FALSE(capture.anyContains("IO::openBeneath()")) << "an absent file was opened";
		EXPECT_FALSE(capture.anyContains("goes on without its failed dependency"));
	}

	/* A file that cannot be read, parsed or whose mesh is refused gives false with its error. */
	TEST_F(FBXLoaderTest, UnreadableUnparsableAndRefusedMeshesFail)
	{
		OVALIS_REQUIRE_TOOL("assimp");
		const auto missing = m_scratch.path() / "missing.fbx";
		const auto garbage = m_scratch.write("garbage.fbx", std::string_view{"not an FBX at all"});
		const auto lines = m_scratch.path() / "lines.fbx";
		ASSERT_EQ(Tests::runTool({"assimp", "export", (samples() / "box.fbx").string(), lines.string(), "-ffbxa"}), 0);
		auto text = Tests::ScratchDirectory::read(lines);
		// The ASCII export is edited as text. From this key to the end of the "a: " line, the
		// index list becomes "*2" with the values 0 and -2, and the closing brace stays. FBX marks
		// the last corner of a polygon with a negative number, -(index + 1), so -2 is vertex 1 and
		// the polygon has two corners: it parses, but holds no triangle.
		const auto at = text.find("PolygonVertexIndex: *");
		ASSERT_NE(at, std::string::npos);
		const auto open = text.find("a: ", at);
		const auto close = text.find('\n', open);
		text.replace(at, close - at, "PolygonVertexIndex: *2 {\n\t\t\ta: 0,-2");
		m_scratch.write("lines.fbx", text);

		// The three files stop the import at successive stages: opening, parsing and building
		// meshes. The errors are matched as fragments, so the parse message may go on with details
		// after its line break.
		for ( const auto & [path, error] : std::vector< std::pair< std::filesystem::path, std::string > >{
			{missing, "The FBX '" + missing.string() + "' is not a readable file !"},
			{garbage, "Failed to parse '" + garbage.string() + "' :\n"},
			{lines, "Failed to load meshes !"}
		} )
		{
			// Cleared in each round so that an error matches the file at hand and not an earlier
			// one.
			m_traces.clear();
			FBXLoader loader{*m_manager};
			SceneData sceneData;
			EXPECT_FALSE(loader.load(path, sceneData)) << path;
			EXPECT_TRUE(m_traces.anyContains(error)) << path;
		}
	}

	/* Clips of a file baked onto a loaded skeleton: huesitos onto its own resolves every joint; a skeleton sharing no name
	 * gets the error, then "produced no clips."; an empty skeleton is refused. */
	TEST_F(FBXLoaderTest, ClipsOnlyLoadOntoAHostSkeleton)
	{
		const auto path = samples() / "huesitos.fbx";
		FBXLoader loader{*m_manager};
		SceneData sceneData;
		ASSERT_TRUE(loader.load(path, sceneData));
		ASSERT_EQ(sceneData.skeletons.size(), 1U);
		ASSERT_NE(sceneData.skeletons[0], nullptr);
		ASSERT_FALSE(sceneData.animationClips.empty());

		// The full import above has left its own traces. Clearing them makes the absence of
		// "Resolved " speak for the clips-only load alone.
		m_traces.clear();
		FBXLoader clipsLoader{*m_manager};
		std::vector< std::shared_ptr< Animations::AnimationClipResource > > clips;
		ASSERT_TRUE(clipsLoader.loadAnimationClipsOnly(path, *sceneData.skeletons[0], clips));
		ASSERT_EQ(clips.size(), 1U);
		EXPECT_EQ(clips[0]->name(), FBXLoader::resourcePrefix(path) + "Animation/huesitos");
		EXPECT_FALSE(m_traces.anyContains("Resolved ")) << "every joint found";

		auto * skeletons = m_manager->container< Animations::SkeletonResource >();
		Base::Animation::Skeleton< float > strangers;
		strangers.joints.resize(2);
		strangers.joints[0].name = "wing";
		strangers.joints[1].name = "tail";
		// The index is built from the joint names as they stand, so it has to come after they are
		// set.
		strangers.buildNameIndex();
		// The lambda moves the skeleton into the resource, so the local one must not be read after
		// this call.
		const auto stranger = skeletons->getOrCreateResourceSync("strangers", [&strangers] (Animations::SkeletonResource & resource) { return resource.load(std::move(strangers)); });
		ASSERT_NE(stranger, nullptr);
		m_traces.clear();
		EXPECT_FALSE(clipsLoader.loadAnimationClipsOnly(path, *stranger, clips));
		EXPECT_EQ(m_traces.count(Base::Severity::Error, "FBXLoader", "Animation file 'huesitos' shares no joint names with its target skeleton. Aborting."), 1U);
		EXPECT_EQ(m_traces.count(Base::Severity::Warning, "FBXLoader", "Animation file '" + path.string() + "' produced no clips."), 1U);
		// The vector still holds the clip from the first, successful call: the refused one neither
		// added to it nor emptied it.
		EXPECT_EQ(clips.size(), 1U);

		/* Never loaded: no joints. */
		const Animations::SkeletonResource empty{*m_manager, "empty"};
		EXPECT_FALSE(clipsLoader.loadAnimationClipsOnly(path, empty, clips));
		EXPECT_TRUE(m_traces.anyContains("Cannot load animation clips: target skeleton 'empty' is empty."));
	}

	/* Three meshes skinned by three skins (assimp's BCN_Epileptic.X exported as ASCII FBX): the clips, baked for the
	 * first skin's joints, reach only that skin's mesh; the others keep their skeletons without clips, with a warning. */
	TEST_F(FBXLoaderTest, ClipsReachOnlyTheMeshesOfTheSkinTheyWereBakedFor)
	{
		OVALIS_REQUIRE_TOOL("assimp");
		const auto source = std::filesystem::path{"/usr/share/assimp/models/X/BCN_Epileptic.X"};
		// Checked before the export, so that an absent model is reported as a package to install
		// and not as a failing tool.
		OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(source), "The package assimp-testmodels");
		const auto path = m_scratch.path() / "epileptic.fbx";
		ASSERT_EQ(Tests::runTool({"assimp", "export", source.string(), path.string(), "-ffbxa"}), 0);

		FBXLoader loader{*m_manager};
		SceneData sceneData;
		ASSERT_TRUE(loader.load(path, sceneData));
		ASSERT_EQ(sceneData.skeletons.size(), 3U);
		ASSERT_FALSE(sceneData.animationClips.empty());
		size_t withClips = 0;
		size_t skinned = 0;

		for ( const auto & mesh : sceneData.meshes )
		{
			// The trait is a separate base of the renderable, so the cast is done at run time and
			// gives null for a mesh without skeletal data. A mesh that has the trait but no
			// skeleton is passed over too.
			const auto * skeletal = dynamic_cast< const Graphics::Renderable::SkeletalDataTrait * >(mesh.renderable.get());

			if ( skeletal == nullptr || skeletal->skeleton() == nullptr )
			{
				continue;
			}

			++skinned;
			ASSERT_TRUE(settled(mesh.renderable));
			EXPECT_TRUE(mesh.renderable->isLoaded()) << mesh.renderable->name();

			// The skeletons follow the order of the skins, so the first one stands for skin 0, the
			// one the clips were baked for. Comparing pointers tells which skin a mesh is bound
			// to.
			if ( skeletal->skeleton() == sceneData.skeletons[0] )
			{
				EXPECT_EQ(skeletal->animationClips(), sceneData.animationClips);
				++withClips;
			}
			else
			{
				EXPECT_TRUE(skeletal->animationClips().empty()) << mesh.renderable->name();
			}
		}

		// These totals keep the loop from passing without having checked anything: three skinned
		// meshes were seen, and exactly one of them took the clips.
		EXPECT_EQ(skinned, 3U);
		EXPECT_EQ(withClips, 1U);
		// The two remaining skins get one warning apiece, told by their index, so a mesh left
		// without clips does not go unmentioned.
		EXPECT_EQ(m_traces.count(Base::Severity::Warning, "FBXLoader", "A mesh is bound to skin 1, whose joints the clips (baked for skin 0) do not animate: it gets no clip."), 1U);
		EXPECT_EQ(m_traces.count(Base::Severity::Warning, "FBXLoader", "A mesh is bound to skin 2, whose joints the clips (baked for skin 0) do not animate: it gets no clip."), 1U);
	}
}
