#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

#include "Base/IO.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/Renderable/MeshResource.hpp"
#include "Graphics/Renderable/MultiLayerMeshResource.hpp"
#include "Scenes/Loaders/USDLoader.hpp"
#include "Support/CapturedLog.hpp"
#include "Support/ExternalTool.hpp"
#include "ImportFixture.hpp"
#include "USDTesting.hpp"

/* Whole USD imports (text stages written by the tests, three.js's archives, archives holding ImageMagick's pictures)
 * into a manager with every container the loader fills, their GPU resources created on lavapipe. */

namespace
{
	using namespace Ovl;
	using Base::Severity;
	using Scenes::Loaders::LightType;
	using Scenes::Loaders::SceneData;
	using Scenes::Loaders::USDLoader;

	constexpr auto Tag{"USDLoader"};

	std::filesystem::path
	usdTools ()
	{
		return OVALIS_USD_TOOLS_DIR;
	}

	constexpr auto ZUp{"#usda 1.0\n(\n    upAxis = \"Z\"\n)\n"};

	/** @brief A Mesh prim of one triangle at a height, with extra prim metadata and body text. */
	std::string
	triangle (const std::string & name, float height, const std::string & metadata = {}, const std::string & body = {})
	{
		const auto z = std::to_string(height);

		return "def Mesh \"" + name + "\" " + (metadata.empty() ? std::string{} : "(" + metadata + ") ") + "{ int[] faceVertexCounts = [3]  int[] faceVertexIndices = [0, 1, 2]  point3f[] points = [(0, 0, " + z + "), (1, 0, " + z + "), (0, 1, " + z + ")]  float2[] primvars:st = [(0, 0), (1, 0), (0, 1)] (interpolation = \"vertex\")  " + body + " }\n";
	}

	/** @brief A Mesh prim of a flat grid of quads split into triangles, the last `dropped` triangles left out. */
	std::string
	grid (const std::string & name, size_t quads, size_t dropped)
	{
		std::ostringstream text;
		text << "def Mesh \"" << name << "\" {\n    point3f[] points = [";

		for ( size_t row = 0; row <= quads; ++row )
		{
			for ( size_t column = 0; column <= quads; ++column )
			{
				text << (row + column == 0 ? "" : ", ") << "(" << column << ", " << row << ", 0)";
			}
		}

		text << "]\n    int[] faceVertexIndices = [";
		const auto triangles = 2 * quads * quads - dropped;
		size_t written = 0;

		for ( size_t row = 0; row < quads; ++row )
		{
			for ( size_t column = 0; column < quads; ++column )
			{
				const auto corner = row * (quads + 1) + column;

				for ( const auto & face : {std::array< size_t, 3 >{corner, corner + 1, corner + quads + 2}, std::array< size_t, 3 >{corner, corner + quads + 2, corner + quads + 1}} )
				{
					if ( written < triangles )
					{
						text << (written == 0 ? "" : ", ") << face[0] << ", " << face[1] << ", " << face[2];
						++written;
					}
				}
			}
		}

		text << "]\n    int[] faceVertexCounts = [";

		for ( size_t face = 0; face < triangles; ++face )
		{
			text << (face == 0 ? "" : ", ") << 3;
		}

		text << "]\n    float2[] primvars:st = [";

		for ( size_t point = 0; point < (quads + 1) * (quads + 1); ++point )
		{
			text << (point == 0 ? "" : ", ") << "(" << static_cast< float >(point % (quads + 1)) / static_cast< float >(quads) << ", " << static_cast< float >(point / (quads + 1)) / static_cast< float >(quads) << ")";
		}

		text << "] (interpolation = \"vertex\")\n}\n";

		return text.str();
	}

	/** @brief A preview-surface material, its base colour flat or read from a texture file. */
	std::string
	previewMaterial (const std::string & name, const std::string & texture, const std::string & extra = {})
	{
		std::string text = "def Material \"" + name + "\" {\n    token outputs:surface.connect = </Looks/" + name + "/Surface.outputs:surface>\n    def Shader \"Surface\" {\n        uniform token info:id = \"UsdPreviewSurface\"\n        " + extra + "\n";

		if ( texture.empty() )
		{
			text += "        color3f inputs:diffuseColor = (0.25, 0.5, 0.75)\n    }\n";
		}
		else
		{
			text += "        color3f inputs:diffuseColor.connect = </Looks/" + name + "/Texture.outputs:rgb>\n    }\n    def Shader \"Texture\" { uniform token info:id = \"UsdUVTexture\"  asset inputs:file = @" + texture + "@ }\n";
		}

		return text + "}\n";
	}

	void
	writeText (const std::filesystem::path & path, const std::string & text)
	{
		std::filesystem::create_directories(path.parent_path());
		std::ofstream{path} << text;
	}

	class USDLoaderTest : public Tests::ImportFixture
	{
		protected:

			void
			SetUp () override
			{
				this->startImports(usdTools() / "package.json", "The USD tools (scripts/setup.sh)");
			}

			/** @brief A loader with the options of a case, its load answered. */
			bool
			load (const std::filesystem::path & path, SceneData & sceneData, bool compose = false, bool levelsOfDetail = false, uint32_t levelThreshold = 20000)
			{
				USDLoader loader{*m_manager};
				loader.options.composeUSDStage = compose;
				loader.options.generateLevelsOfDetail = levelsOfDetail;
				loader.options.levelOfDetailTriangleThreshold = levelThreshold;

				return loader.load(path, sceneData);
			}

			[[nodiscard]]
			size_t
			count (Severity severity, const std::string & message) const
			{
				return m_traces.count(severity, Tag, message);
			}

			[[nodiscard]]
			size_t
			countStarting (Severity severity, std::string_view prefix) const
			{
				return m_traces.countStarting(severity, Tag, prefix);
			}

			/** @brief A USDZ of stored entries, in the order given (the first USD one is the root layer). */
			void
			writeArchive (const std::filesystem::path & archive, const std::vector< std::pair< std::string, std::filesystem::path > > & entries) const
			{
				std::vector< std::string > arguments{Tests::PythonInterpreter, "-c", "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n    for i in range(2, len(sys.argv), 2): z.write(sys.argv[i + 1], sys.argv[i])", archive.string()};

				for ( const auto & [name, file] : entries )
				{
					arguments.push_back(name);
					arguments.push_back(file.string());
				}

				ASSERT_EQ(Tests::runTool(arguments), 0);
			}


			/** @brief Waits for every texture to settle, so that the pictures they read may be released. */
			void
			settleTextures () const
			{
				for ( const auto & texture : m_manager->container< Graphics::TextureResource::Texture2D >()->resourcesSnapshot() )
				{
					ASSERT_TRUE(settled(texture)) << texture->name();
				}
			}
	};

	TEST_F(USDLoaderTest, TheLoaderTakesTheFourExtensionsAndPrefixesByThePath)
	{
		USDLoader loader{*m_manager};

		for ( const auto & [extension, accepted] : std::vector< std::pair< const char *, bool > >{{".usd", true}, {".usda", true}, {".usdc", true}, {".usdz", true}, {".USDZ", false}, {"usda", false}, {".usdx", false}, {".fbx", false}, {"", false}} )
		{
			EXPECT_EQ(loader.supportsExtension(extension), accepted) << extension;
		}

		EXPECT_EQ(loader.capabilities(), 0U);
		EXPECT_EQ(USDLoader::resourcePrefix("/x/scene.usda"), "usd:/x/scene");
		/* The same stem in two directories, or as a text stage and an archive in one, never shares resources. */
		EXPECT_NE(USDLoader::resourcePrefix("/x/scene.usda"), USDLoader::resourcePrefix("/y/scene.usdz"));
		EXPECT_EQ(USDLoader::resourcePrefix("/a/./b/../scene.v2.USDZ"), "usd:/a/scene.v2");
	}

	/* A missing file fails first and leaves the bundle alone; a stage without meshes succeeds only with composition off. */
	TEST_F(USDLoaderTest, MissingAndEmptyStages)
	{
		SceneData sceneData;
		sceneData.lights.emplace_back();
		const auto missing = m_scratch.path() / "missing.usda";
		EXPECT_FALSE(load(missing, sceneData));
		EXPECT_EQ(count(Severity::Error, "File '" + missing.string() + "' does not exist !"), 1U);
		EXPECT_EQ(sceneData.lights.size(), 1U);
		EXPECT_TRUE(sceneData.nodes.empty());

		const auto empty = m_scratch.path() / "empty.usda";
		writeText(empty, "#usda 1.0\n(\n    upAxis = \"Y\"\n    metersPerUnit = 0.25\n    startTimeCode = 1\n    endTimeCode = 24\n)\ndef Xform \"Nothing\" { }\n");
		EXPECT_TRUE(load(empty, sceneData, false));
		m_traces.clear();
		EXPECT_FALSE(load(empty, sceneData, true));
		EXPECT_EQ(countStarting(Severity::Error, ""), 0U);
		EXPECT_EQ(count(Severity::Info, "Stage metrics: upAxis Y, metersPerUnit 0.25, timeCodes 1 to 24."), 1U);

		const auto broken = m_scratch.path() / "broken.usda";
		writeText(broken, "#usda 1.0\ndef Mesh \"A\" {\n");
		EXPECT_FALSE(load(broken, sceneData));
		EXPECT_EQ(countStarting(Severity::Error, "Unable to read layer '" + broken.string() + "' : "), 1U);
	}

	/*
	 * three.js's archives: composition on gives three.js's own triangles and box (three.js is Y up, as the engine is),
	 * its materials' values; composition off builds nothing, says so, and still answers true.
	 */
	TEST_F(USDLoaderTest, ThreeJSArchivesLoadComposedAndWarnUncomposed)
	{
		OVALIS_REQUIRE_TOOL("node");
		OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(usdTools() / "node_modules/three/examples/jsm/exporters/USDZExporter.js"), "The USD tools (scripts/setup.sh)");
		const auto figures = m_scratch.path() / "three.txt";
		ASSERT_EQ(Tests::runTool({"node", (usdTools() / "three-usdz.mjs").string(), m_scratch.path().string()}, figures), 0);

		const auto archives = Tests::USDTesting::readThreeFigures(figures);

		for ( const auto & [name, triangles, minimum, maximum] : archives )
		{
			SCOPED_TRACE(name);
			m_traces.clear();

			SceneData sceneData;
			ASSERT_TRUE(load(m_scratch.path() / name, sceneData, true));
			EXPECT_EQ(countStarting(Severity::Warning, ""), 0U);
			ASSERT_FALSE(sceneData.meshes.empty());
			EXPECT_EQ(sceneData.rootNodes.size(), sceneData.meshes.size());

			size_t loadedTriangles = 0;
			std::array< float, 3 > low{FLT_MAX, FLT_MAX, FLT_MAX};
			std::array< float, 3 > high{-FLT_MAX, -FLT_MAX, -FLT_MAX};

			for ( const auto & mesh : sceneData.meshes )
			{
				ASSERT_NE(mesh.renderable, nullptr);
				ASSERT_TRUE(settled(mesh.renderable));
				EXPECT_TRUE(mesh.renderable->isLoaded());
				const auto * geometry = dynamic_cast< const Graphics::Geometry::IndexedVertexResource * >(mesh.geometry.get());
				ASSERT_NE(geometry, nullptr);
				loadedTriangles += geometry->subGeometryRange(0)[1] / 3;
				const auto & box = geometry->boundingBox();

				for ( size_t axis = 0; axis < 3; ++axis )
				{
					low[axis] = std::min(low[axis], box.minimum[axis]);
					high[axis] = std::max(high[axis], box.maximum[axis]);
				}
			}

			EXPECT_EQ(loadedTriangles, triangles);
			const auto & expectedLow = minimum;
			const auto & expectedHigh = maximum;

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				EXPECT_NEAR(low[axis], expectedLow[axis], 1e-5) << "axis " << axis;
				EXPECT_NEAR(high[axis], expectedHigh[axis], 1e-5) << "axis " << axis;
			}

			/* The box's material as three.js wrote it: 0xff8000, roughness 0.25, metalness 0.5. */
			if ( name == "box.usdz" )
			{
				auto * material = dynamic_cast< Graphics::Material::StandardResource * >(sceneData.meshes[0].materials.at(0).get());
				ASSERT_NE(material, nullptr);
				ASSERT_TRUE(settled(sceneData.meshes[0].materials[0]));
				EXPECT_NEAR(material->property(Graphics::Material::StandardResource::AlbedoColor), 1.0F, 1e-5F);
				/* Green 0x80 as the exporter writes it: in sRGB, or turned linear by three.js's colour management. */
				const auto green = material->property(Graphics::Material::StandardResource::AlbedoColor + 1);
				EXPECT_TRUE(std::abs(green - 128.0F / 255.0F) < 2e-3F || std::abs(green - 0.2158605F) < 2e-3F) << green;
				EXPECT_NEAR(material->property(Graphics::Material::StandardResource::AlbedoColor + 2), 0.0F, 1e-5F);
				EXPECT_NEAR(material->property(Graphics::Material::StandardResource::Roughness), 0.25F, 1e-6F);
				EXPECT_NEAR(material->property(Graphics::Material::StandardResource::Metalness), 0.5F, 1e-6F);
			}

			SceneData flat;
			EXPECT_TRUE(load(m_scratch.path() / name, flat, false));
			EXPECT_TRUE(flat.meshes.empty());
			EXPECT_EQ(count(Severity::Warning, "'" + name + "' has unresolved composition arcs and composition is off: nothing was built."), 1U);
		}

		EXPECT_EQ(archives.size(), 4U);
	}

	/*
	 * A box 1 wide, 3 tall and 1 deep standing on the ground stands in the engine (+Y up), whichever up axis its stage
	 * declares: three.js's archive (Y up), the same stage as USDA (its layers taken out of the archive), and the box
	 * written Z up. A stage on its side would be 3 deep or 3 wide instead, one upside down below the ground.
	 */
	TEST_F(USDLoaderTest, ATallBoxStandsWhicheverUpAxisItsStageDeclares)
	{
		OVALIS_REQUIRE_TOOLS("node", Tests::PythonInterpreter);
		OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(usdTools() / "node_modules/three/examples/jsm/exporters/USDZExporter.js"), "The USD tools (scripts/setup.sh)");
		ASSERT_EQ(Tests::runTool({"node", (usdTools() / "three-usdz.mjs").string(), m_scratch.path().string()}, m_scratch.path() / "three.txt"), 0);
		const auto archive = m_scratch.path() / "tall.usdz";
		const auto extracted = m_scratch.path() / "tall";
		ASSERT_EQ(Tests::runTool({Tests::PythonInterpreter, "-c", "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])", archive.string(), extracted.string()}), 0);
		const auto zUp = m_scratch.path() / "tall-z.usda";
		/* Its 8 corners, (x, y) across the ground and z up to 3, with its 6 faces turned outwards. */
		writeText(zUp, std::string{ZUp} + "def Mesh \"Tall\" { int[] faceVertexCounts = [4, 4, 4, 4, 4, 4]\n"
			"    int[] faceVertexIndices = [0, 3, 2, 1, 4, 5, 6, 7, 0, 1, 5, 4, 1, 2, 6, 5, 2, 3, 7, 6, 3, 0, 4, 7]\n"
			"    point3f[] points = [(-0.5, -0.5, 0), (0.5, -0.5, 0), (0.5, 0.5, 0), (-0.5, 0.5, 0), (-0.5, -0.5, 3), (0.5, -0.5, 3), (0.5, 0.5, 3), (-0.5, 0.5, 3)] }\n");

		for ( const auto & stage : {archive, extracted / "model.usda", zUp} )
		{
			SCOPED_TRACE(stage.filename().string());
			m_traces.clear();
			SceneData sceneData;
			ASSERT_TRUE(load(stage, sceneData, true));
			EXPECT_EQ(countStarting(Severity::Warning, ""), 0U);
			ASSERT_EQ(sceneData.meshes.size(), 1U);
			ASSERT_TRUE(settled(sceneData.meshes[0].renderable));
			const auto * geometry = dynamic_cast< const Graphics::Geometry::IndexedVertexResource * >(sceneData.meshes[0].geometry.get());
			ASSERT_NE(geometry, nullptr);
			const auto & box = geometry->boundingBox();
			const std::array< float, 3 > low{-0.5F, 0.0F, -0.5F};
			const std::array< float, 3 > high{0.5F, 3.0F, 0.5F};

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				EXPECT_NEAR(box.minimum[axis], low[axis], 1e-5F) << "axis " << axis;
				EXPECT_NEAR(box.maximum[axis], high[axis], 1e-5F) << "axis " << axis;
			}
		}
	}

	/* Pictures made by ImageMagick inside a stored archive decode from the archive's bytes, drop when idle and decode
	 * again from their range of the file; textures resolve only among the entries. */
	TEST_F(USDLoaderTest, ArchivedPicturesDecodeFromTheArchiveAndAgainFromItsFile)
	{
		OVALIS_REQUIRE_TOOLS("convert", Tests::PythonInterpreter);
		m_renderer.platform().settings().set(Graphics::TextureResource::BlockCompressionKey, false);
		const auto picture = m_scratch.path() / "wood.png";
		ASSERT_EQ(Tests::runTool({"convert", "-size", "4x4", "xc:#ff8020", picture.string()}), 0);
		const auto expected = magickPixels(picture);
		ASSERT_EQ(expected.size(), 64U);

		const auto layer = m_scratch.path() / "room.usda";
		writeText(layer, std::string{ZUp} + "def Scope \"Looks\" {\n" + previewMaterial("Wood", "textures/wood.png") + previewMaterial("Stone", "textures/stone.exr") + previewMaterial("Ghost", "/etc/missing.png") + "}\n"
			+ triangle("Floor", 0.0F, "prepend apiSchemas = [\"MaterialBindingAPI\"]", "rel material:binding = </Looks/Wood>"));
		const auto archive = m_scratch.path() / "room.usdz";
		writeText(m_scratch.path() / "stone.exr", "not decoded");
		writeArchive(archive, {{"models/room.usda", layer}, {"models/textures/wood.png", picture}, {"models/textures/stone.exr", m_scratch.path() / "stone.exr"}});

		SceneData sceneData;
		ASSERT_TRUE(load(archive, sceneData));
		EXPECT_EQ(count(Severity::Warning, "Archived texture 'models/textures/stone.exr' uses the 'exr' format, which cannot be decoded from memory; the material keeps its flat colour. StreamIO reads JPEG, PNG and Targa."), 1U);
		EXPECT_EQ(count(Severity::Warning, "Texture '/etc/missing.png' is not in the archive; the material keeps its flat colour."), 1U);
		ASSERT_EQ(sceneData.meshes.size(), 1U);

		const auto prefix = USDLoader::resourcePrefix(archive);
		auto image = m_manager->container< Graphics::ImageResource >()->getResource(prefix + "/image/models/textures/wood.png", false);
		ASSERT_TRUE(settled(image));
		ASSERT_TRUE(image->isLoaded());
		EXPECT_EQ(pixelsOf(*image), expected);
		EXPECT_NE(m_manager->container< Graphics::TextureResource::Texture2D >()->getResource(prefix + "/texture/models/textures/wood.png-srgb", false), nullptr);
		settleTextures();

		image->onReleaseLocalData();
		EXPECT_TRUE(image->data().data().empty());
		ASSERT_TRUE(image->reloadLocalDataFromOwnSource());
		EXPECT_EQ(pixelsOf(*image), expected);

		/* The material reads its albedo from the texture. */
		auto * material = dynamic_cast< Graphics::Material::StandardResource * >(sceneData.meshes[0].materials.at(0).get());
		ASSERT_NE(material, nullptr);
		ASSERT_TRUE(settled(sceneData.meshes[0].materials[0]));
		EXPECT_TRUE(material->isComponentPresent(Graphics::ComponentType::Albedo));
	}

	/* Textures beside a stage on disk: found by a wrong letter case with a warning, refused by format, confined to the
	 * stage's directory, one image for one file name over several usages. */
	TEST_F(USDLoaderTest, TexturesBesideTheStage)
	{
		OVALIS_REQUIRE_TOOL("convert");
		m_renderer.platform().settings().set(Graphics::TextureResource::BlockCompressionKey, false);
		const auto directory = m_scratch.path() / "stage";
		std::filesystem::create_directories(directory / "a");
		std::filesystem::create_directories(directory / "b");
		ASSERT_EQ(Tests::runTool({"convert", "-size", "2x2", "xc:#10a0f0", (directory / "a/wood.png").string()}), 0);
		std::filesystem::copy_file(directory / "a/wood.png", directory / "b/wood.png");
		writeText(directory / "textures/a.exr", "not read");
		writeText(m_scratch.path() / "outside.png", "never read");

		const auto stage = directory / "scene.usda";
		writeText(stage, std::string{ZUp} + "def Scope \"Looks\" {\n" + previewMaterial("A", "a/WOOD.PNG") + previewMaterial("B", "b/wood.png", "float inputs:roughness.connect = </Looks/B/Texture.outputs:r>")
			+ previewMaterial("C", "textures/a.exr") + previewMaterial("D", "../outside.png") + "}\n" + triangle("Floor", 0.0F));

		SceneData sceneData;
		ASSERT_TRUE(load(stage, sceneData));
		EXPECT_EQ(count(Severity::Warning, "Texture 'a/WOOD.PNG' only matched by IGNORING CASE: 'wood.png'. The asset's spelling is wrong for a case-sensitive filesystem."), 1U);
		EXPECT_EQ(count(Severity::Warning, "Texture 'a.exr' uses the unsupported '.exr' format; the material keeps its flat colour. PixelFactory reads JPEG, PNG, Targa, TIFF and HDR."), 1U);
		EXPECT_EQ(count(Severity::Warning, "Texture '../outside.png' not found next to the stage."), 1U);

		/* a/wood.png and b/wood.png share the image named by the file name; base colour and roughness make two textures. */
		const auto prefix = USDLoader::resourcePrefix(stage);
		auto * images = m_manager->container< Graphics::ImageResource >();
		auto image = images->getResource(prefix + "/image/wood.png", false);
		ASSERT_TRUE(settled(image));
		EXPECT_EQ(pixelsOf(*image), magickPixels(directory / "a/wood.png"));
		auto * textures = m_manager->container< Graphics::TextureResource::Texture2D >();
		EXPECT_NE(textures->getResource(prefix + "/texture/wood.png-srgb", false), nullptr);
		EXPECT_NE(textures->getResource(prefix + "/texture/wood.png-data", false), nullptr);
		settleTextures();
		image->onReleaseLocalData();
		ASSERT_TRUE(image->reloadLocalDataFromOwnSource());
		EXPECT_EQ(pixelsOf(*image), magickPixels(directory / "a/wood.png"));

		EXPECT_EQ(USDLoader::findCaseInsensitive(directory / "A/wood.png"), std::filesystem::path{}) << "only the file name's case is forgiven";
		EXPECT_EQ(USDLoader::findCaseInsensitive(directory / "b/WoOd.Png"), directory / "b/wood.png");
	}

	/* Lights appended after those the bundle holds, their nodes shifted; a dome's image found beside the stage or not;
	 * instancers' prototypes drawn only through instance sets that select their frames. */
	TEST_F(USDLoaderTest, LightsAndInstancersJoinTheBundle)
	{
		const auto directory = m_scratch.path() / "lights";
		writeText(directory / "sky.hdr", "#?RADIANCE\n");
		const auto stage = directory / "scene.usda";
		writeText(stage, std::string{ZUp} + R"(
def DomeLight "Sky" { asset inputs:texture:file = @./sky.hdr@ }
def DomeLight "Night" { asset inputs:texture:file = @night.hdr@ }
def SphereLight "Bulb" { }
def DistantLight "Sun" { }
def PointInstancer "Forest"
{
    point3f[] positions = [(1, 0, 0), (2, 0, 0), (3, 0, 0), (4, 0, 0), (5, 0, 0)]
    int[] protoIndices = [0, 1, 0, -1]
    rel prototypes = [</Forest/Tree>, </Forest/Rock>, </Forest/Bush>]
    def Xform "Tree" { )" + triangle("Leaves", 0.0F) + triangle("Trunk", 1.0F) + R"( }
    def Xform "Rock" { )" + triangle("Stone", 2.0F) + R"( }
}
def Xform "Forest2" { }
)" + triangle("TreeHouse", 3.0F));

		SceneData sceneData;
		sceneData.lights.resize(2);
		ASSERT_TRUE(load(stage, sceneData));

		ASSERT_EQ(sceneData.lights.size(), 6U);
		EXPECT_EQ(sceneData.lights[2].type, LightType::Environment);
		EXPECT_EQ(sceneData.lights[2].imagePath, std::filesystem::weakly_canonical(directory / "sky.hdr").string());
		EXPECT_TRUE(sceneData.lights[3].imagePath.empty());
		EXPECT_EQ(count(Severity::Warning, "Dome light image 'night.hdr' not found next to the stage."), 1U);
		EXPECT_EQ(count(Severity::Info, "Environment light 'Night': intensity 1, image '<none>'."), 1U);

		/* Four prototype meshes and the house get descriptions; only the house and the two light nodes are roots. */
		ASSERT_EQ(sceneData.meshes.size(), 4U);
		ASSERT_EQ(sceneData.nodes.size(), 3U);
		EXPECT_EQ(sceneData.nodes[0].meshIndex, std::optional< size_t >{3});
		EXPECT_EQ(sceneData.nodes[1].lightIndex, std::optional< size_t >{4});
		EXPECT_EQ(sceneData.nodes[2].lightIndex, std::optional< size_t >{5});
		EXPECT_EQ(sceneData.rootNodes, (std::vector< size_t >{0, 1, 2}));

		/* The tree's two meshes take frames 0 and 2; the rock frame 1; frames 3 and 4 nothing; the bush has no mesh. */
		ASSERT_EQ(sceneData.instanceSets.size(), 3U);

		for ( size_t index = 0; index < 3; ++index )
		{
			const auto & set = sceneData.instanceSets[index];
			EXPECT_EQ(set.name, index < 2 ? "/Forest/Tree" : "/Forest/Rock");
			EXPECT_EQ(set.meshIndex, index);
			ASSERT_EQ(set.instances.size(), index < 2 ? 2U : 1U);
			EXPECT_FLOAT_EQ(set.instances[0].position()[0], index < 2 ? 1.0F : 2.0F);
		}

		EXPECT_FLOAT_EQ(sceneData.instanceSets[0].instances[1].position()[0], 3.0F);
		EXPECT_EQ(count(Severity::Warning, "Instancer '/Forest' references prototype '/Forest/Bush', which produced no mesh."), 1U);
		EXPECT_EQ(count(Severity::Info, "1 point instancers read: 5 instances over 3 sets, from 3 prototypes, 2 punctual lights."), 1U);
	}

	/* Identical placements share geometry and renderable; sidedness sets the culling, a missing material the default. */
	TEST_F(USDLoaderTest, MeshesShareGeometryAndFallBackToTheDefaultMaterial)
	{
		const auto stage = m_scratch.path() / "meshes.usda";
		writeText(stage, std::string{ZUp} + "def Scope \"Looks\" {\n" + previewMaterial("Paint", {}) + "}\n"
			+ triangle("First", 0.0F, "prepend apiSchemas = [\"MaterialBindingAPI\"]", "rel material:binding = </Looks/Paint>")
			+ triangle("Second", 0.0F, "prepend apiSchemas = [\"MaterialBindingAPI\"]", "rel material:binding = </Looks/Paint>")
			+ triangle("Plain", 0.0F) + triangle("TwoSided", 0.0F, {}, "uniform bool doubleSided = 1"));

		SceneData sceneData;
		ASSERT_TRUE(load(stage, sceneData));
		ASSERT_EQ(sceneData.meshes.size(), 4U);
		const auto & meshes = sceneData.meshes;

		/* One geometry for the four; First and Second share a renderable, Plain and TwoSided differ in material or sides. */
		for ( const auto & mesh : meshes )
		{
			EXPECT_EQ(mesh.geometry, meshes[0].geometry);
			ASSERT_TRUE(settled(mesh.renderable));
		}

		EXPECT_EQ(meshes[1].renderable, meshes[0].renderable);
		EXPECT_NE(meshes[2].renderable, meshes[0].renderable);
		EXPECT_NE(meshes[3].renderable, meshes[2].renderable);
		size_t summaries = 0;

		for ( const auto & entry : m_traces.entries() )
		{
			summaries += entry.message.starts_with("3 mesh(es) reused an identical geometry (") && entry.message.ends_with(" vertices not built again), 1 an identical mesh.") ? 1 : 0;
		}

		EXPECT_EQ(summaries, 1U);

		const auto defaultMaterial = m_manager->container< Graphics::Material::StandardResource >()->getResource(Resources::Default, false);
		EXPECT_NE(meshes[0].materials.at(0), defaultMaterial);
		EXPECT_EQ(meshes[2].materials.at(0), defaultMaterial);
		EXPECT_EQ(meshes[3].materials.at(0), defaultMaterial);

		for ( const auto & [index, culling] : std::vector< std::pair< size_t, Graphics::CullingMode > >{{0, Graphics::CullingMode::Back}, {2, Graphics::CullingMode::Back}, {3, Graphics::CullingMode::None}} )
		{
			const auto * options = meshes[index].renderable->layerRasterizationOptions(0);
			ASSERT_NE(options, nullptr) << index;
			EXPECT_EQ(options->cullingMode, culling) << index;
		}

		EXPECT_EQ(sceneData.nodes.size(), 4U);
		EXPECT_EQ(sceneData.nodes[0].frame.position(), (Base::Math::Vector< 3, float >{0.0F, 0.0F, 0.0F}));
	}

	/*
	 * A mesh without texture coordinates is valid USD: its geometry loads with its tangents along its faces' edges and
	 * the load says nothing at Error (the texture-space tangents asked for coordinates it does not have, twice a load).
	 */
	TEST_F(USDLoaderTest, AMeshWithoutTextureCoordinatesLoadsWithoutAnError)
	{
		const auto stage = m_scratch.path() / "plain.usda";
		writeText(stage, std::string{ZUp} + "def Mesh \"Plain\" { int[] faceVertexCounts = [4, 4]  int[] faceVertexIndices = [0, 1, 2, 3, 4, 5, 6, 7]\n"
			"    point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0, 0, 1), (0, 1, 1), (1, 1, 1), (1, 0, 1)] }\n"
			"def Mesh \"Shaded\" { int[] faceVertexCounts = [3]  int[] faceVertexIndices = [0, 1, 2]  point3f[] points = [(0, 0, 2), (1, 0, 2), (0, 1, 2)]\n"
			"    normal3f[] normals = [(0, 0, 1), (0, 0, 1), (0, 0, 1)] (interpolation = \"vertex\") }\n");

		const Tests::CapturedLog log;
		SceneData sceneData;
		ASSERT_TRUE(load(stage, sceneData));
		ASSERT_EQ(sceneData.meshes.size(), 2U);

		for ( const auto & mesh : sceneData.meshes )
		{
			ASSERT_TRUE(settled(mesh.renderable));
			EXPECT_TRUE(mesh.renderable->isLoaded());
		}

		for ( const auto & entry : log.entries() )
		{
			EXPECT_NE(entry.severity, Severity::Error) << "[" << entry.tag << "] " << entry.message;
		}

		for ( const auto & entry : m_traces.entries() )
		{
			EXPECT_NE(entry.severity, Severity::Error) << "[" << entry.tag << "] " << entry.message;
		}
	}

	/* With levels of detail on, the threshold's 20,000 triangles get a chain and 19,999 do not; off, neither does. */
	TEST_F(USDLoaderTest, DenseShapesGetALevelOfDetailChain)
	{
		const auto stage = m_scratch.path() / "dense.usda";
		writeText(stage, std::string{ZUp} + grid("Full", 100, 0) + grid("Short", 100, 1));

		for ( const bool levels : {true, false} )
		{
			SCOPED_TRACE(levels);
			m_traces.clear();
			SceneData sceneData;
			ASSERT_TRUE(load(stage, sceneData, false, levels));
			ASSERT_EQ(sceneData.meshes.size(), 2U);
			ASSERT_TRUE(settled(sceneData.meshes[0].renderable));
			EXPECT_EQ(dynamic_cast< Graphics::Renderable::MultiLayerMeshResource * >(sceneData.meshes[0].renderable.get()) != nullptr, levels);
			EXPECT_NE(dynamic_cast< Graphics::Renderable::MeshResource * >(sceneData.meshes[1].renderable.get()), nullptr);
			EXPECT_EQ(countStarting(Severity::Info, "Level-of-detail chain of '" + USDLoader::resourcePrefix(stage) + "/mesh/Full-0': 20000 triangles, then "), levels ? 1U : 0U);
			EXPECT_EQ(count(Severity::Info, "1 mesh(es) drawn through a level-of-detail chain (meshoptimizer)."), levels ? 1U : 0U);
			EXPECT_TRUE(sceneData.meshes[0].renderable->isLoaded());
		}
	}

	/* A chain ends at the first level the rule refuses: a flat grid of 1,250 triangles becomes about a quarter (kept),
	 * then fewer than 200 (not kept, and no third level is tried). */
	TEST_F(USDLoaderTest, AChainEndsAtALevelOfFewerThan200Triangles)
	{
		const auto stage = m_scratch.path() / "small.usda";
		writeText(stage, std::string{ZUp} + grid("Small", 25, 0));
		SceneData sceneData;
		ASSERT_TRUE(load(stage, sceneData, false, true, 1250));
		ASSERT_EQ(sceneData.meshes.size(), 1U);
		ASSERT_TRUE(settled(sceneData.meshes[0].renderable));
		EXPECT_NE(dynamic_cast< Graphics::Renderable::MultiLayerMeshResource * >(sceneData.meshes[0].renderable.get()), nullptr);

		const auto name = USDLoader::resourcePrefix(stage) + "/mesh/Small-0";
		std::string kept;
		std::string refused;

		for ( const auto & entry : m_traces.entries() )
		{
			if ( entry.message.starts_with("Level-of-detail chain of '" + name + "': 1250 triangles, then 1 coarser level(s) down to ") )
			{
				kept = entry.message;
			}
			else if ( entry.message.starts_with("Level of detail 2 of '" + name + "' not kept: ") )
			{
				refused = entry.message;
			}
		}

		/* "… down to N." and "… not kept: N triangles became M.", N the kept level's triangles, M below 200. */
		ASSERT_FALSE(kept.empty());
		ASSERT_FALSE(refused.empty());
		const auto keptTriangles = std::stoul(kept.substr(kept.rfind(' ') + 1));
		const auto from = refused.find("not kept: ") + 10;
		EXPECT_EQ(std::stoul(refused.substr(from)), keptTriangles);
		ASSERT_NE(refused.find(" triangles became "), std::string::npos) << refused;
		EXPECT_LT(std::stoul(refused.substr(refused.find(" triangles became ") + 18)), USDLoader::MinimumLevelTriangles) << refused;
		EXPECT_GE(keptTriangles, USDLoader::MinimumLevelTriangles);
		EXPECT_LE(keptTriangles * 10, 1250U * 9);
		EXPECT_EQ(countStarting(Severity::Info, "Level of detail 3 of '" + name + "'"), 0U);
		EXPECT_EQ(countStarting(Severity::Info, "Level of detail 1 of '" + name + "'"), 0U);
	}

	/* The rule each coarser level passes (the one the chain builder applies to what the simplifier answers): at least
	 * 200 triangles, and at most nine tenths of the level it came from. */
	TEST(USDLoaderLevels, ACoarserLevelIsKeptOnlyWhenLargeEnoughAndAtLeastATenthSmaller)
	{
		struct Case
		{
			size_t current;
			std::optional< size_t > simplified;
			bool kept;
		};

		const std::vector< Case > cases{
			{1000, 901, false},  /* 9,010 > 9,000 */
			{1000, 900, true},
			{1000, 199, false},  /* below 200 whatever the reduction */
			{1'000'000, 199, false},
			{1000, 200, true},
			{222, 200, false},   /* 2,000 > 1,998 */
			{223, 200, true},
			{1000, 1000, false},
			{1000, std::nullopt, false},
			{0, 0, false}};

		for ( const auto & [current, simplified, kept] : cases )
		{
			EXPECT_EQ(USDLoader::keepsLevel(current, simplified), kept) << current << " -> " << (simplified ? std::to_string(*simplified) : std::string{"nothing"});
		}
	}

	/* The stage's directory walk lists its directories as search paths up to its limit, then warns. */
	TEST_F(USDLoaderTest, TheDirectoryWalkStopsAtItsLimit)
	{
		const auto directory = m_scratch.path() / "wide";

		for ( size_t index = 0; index <= USDLoader::MaxSearchDirectories; ++index )
		{
			std::filesystem::create_directories(directory / ("d" + std::to_string(index)));
		}

		const auto stage = directory / "scene.usda";
		writeText(stage, std::string{ZUp} + triangle("Floor", 0.0F));
		SceneData sceneData;
		ASSERT_TRUE(load(stage, sceneData));
		EXPECT_EQ(sceneData.meshes.size(), 1U);
		EXPECT_EQ(count(Severity::Warning, "Partial stage directory scan for 'scene.usda' : more than 4096 directories; the first 4096 are searched."), 1U);

		std::filesystem::remove(directory / "d0");
		m_traces.clear();
		ASSERT_TRUE(load(stage, sceneData));
		EXPECT_EQ(countStarting(Severity::Warning, "Partial stage directory scan"), 0U);
	}
}
