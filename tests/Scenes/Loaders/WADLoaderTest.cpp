#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "Base/IO.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Material/Component/Texture.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/MovieResource.hpp"
#include "Graphics/RasterizationOptions.hpp"
#include "Graphics/Renderable/MultiLayerMeshResource.hpp"
#include "Graphics/TextureResource/AnimatedTexture2D.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Scenes/Loaders/WADLoader.hpp"
#include "Scenes/Loaders/WADTesting.hpp"
#include "Vulkan/Image.hpp"
#include "ImportFixture.hpp"

namespace
{
	using namespace Ovl;
	using namespace Ovl::Tests::WADTesting;
	using Scenes::Loaders::SceneData;
	using Scenes::Loaders::WADLoader;
	using Graphics::Material::StandardResource;

	/*
	 * A square room of the given side split at half its width by a two-sided line, as MAP01 of a PWAD with freedoom2's
	 * palette and NUKAGE1 to NUKAGE3 as flats (both halves' floors and ceilings). The outer walls show the one-patch
	 * texture MIDGRATE unmasked, the inner line's front side shows it masked. glbsp builds the nodes.
	 */
	std::filesystem::path
	writeRoom (const std::filesystem::path & directory, const std::string & fileName, int16_t side)
	{
		const auto freedoom = readBytes(FreedoomTwo);
		const auto half = static_cast< int16_t >(side / 2);
		MapRecords map;
		map.vertices = {{0, 0}, {half, 0}, {side, 0}, {side, side}, {half, side}, {0, side}};
		map.sectors = {{0, 128, "NUKAGE1", "NUKAGE1", 160}, {0, 128, "NUKAGE1", "NUKAGE1", 208}};

		for ( const int16_t sector : {0, 0, 0, 1, 1, 1, 0, 1} )
		{
			MapRecords::Side wall;
			wall.middle = "MIDGRATE";
			wall.sector = sector;
			map.sides.push_back(wall);
		}

		map.sides.back().middle = "-";
		/* Clockwise around each half, so that the front side faces its inside; the inner line runs down, front to the left half. */
		map.lines = {{0, 5, 1, 0}, {5, 4, 1, 1}, {1, 0, 1, 2}, {4, 3, 1, 3}, {3, 2, 1, 4}, {2, 1, 1, 5}, {4, 1, 4, 6, 7}};
		map.things = {{static_cast< int16_t >(side / 4), half, 90, 1}};

		WADFile file;
		map.addTo(file, "MAP01");
		file.add("PLAYPAL", lumpOf(freedoom, "PLAYPAL"));
		file.add("PNAMES", patchNames({"MIDPATCH"}));
		file.add("TEXTURE1", textureTable({{"MIDGRATE", 64, 64, {{0, 0, 0}}}}));
		file.add("MIDPATCH", picture(64, 64, {{0, 64}, {0, 0}}));
		file.add("F_START");

		for ( const auto * flat : {"NUKAGE1", "NUKAGE2", "NUKAGE3"} )
		{
			file.add(flat, lumpOf(freedoom, flat));
		}

		file.add("F_END");

		std::filesystem::create_directories(directory);
		const auto input = directory / "room-input.wad";
		const auto output = directory / fileName;
		writeBytes(input, file.bytes());
		EXPECT_EQ(Tests::runTool({"glbsp", "-q", "-noprog", input.string(), "-o", output.string()}), 0);

		return output;
	}

	/* Whole WAD imports into a manager with every container the loader fills, its GPU resources created on lavapipe. */
	class WADLoaderTest : public Tests::ImportFixture
	{
		protected:

			void
			SetUp () override
			{
				this->startImports(FreedoomTwo, "The package freedoom");
			}

			/** @brief The standard material of that name once it has loaded, else null. */
			[[nodiscard]]
			std::shared_ptr< StandardResource >
			loadedMaterial (const std::string & name) const
			{
				auto * container = m_manager->container< StandardResource >();

				if ( !container->isResourceExists(name) )
				{
					return nullptr;
				}

				auto material = container->getResource(name, false);

				return settled(material) && material->isLoaded() ? material : nullptr;
			}

			/** @brief The texture resource a material samples as its albedo, or null for a colour albedo. */
			[[nodiscard]]
			static std::shared_ptr< Graphics::TextureResource::Abstract >
			albedoTexture (const StandardResource & material)
			{
				const auto * texture = dynamic_cast< const Graphics::Material::Component::Texture * >(material.component(Graphics::ComponentType::Albedo));

				return texture != nullptr ? texture->textureResource() : nullptr;
			}

			/** @brief The name of the texture a material samples as its albedo; empty for a colour albedo. */
			[[nodiscard]]
			static std::string
			albedoTextureName (const StandardResource & material)
			{
				const auto texture = albedoTexture(material);

				return texture != nullptr ? texture->name() : std::string{};
			}

			/** @brief The number of resources of every container the loader fills. */
			[[nodiscard]]
			std::vector< size_t >
			resourceCounts () const
			{
				return {m_manager->container< Graphics::ImageResource >()->resourceCount(),
					m_manager->container< Graphics::TextureResource::Texture2D >()->resourceCount(),
					m_manager->container< Graphics::MovieResource >()->resourceCount(),
					m_manager->container< Graphics::TextureResource::AnimatedTexture2D >()->resourceCount(),
					m_manager->container< Graphics::Geometry::IndexedVertexResource >()->resourceCount(),
					m_manager->container< StandardResource >()->resourceCount(),
					m_manager->container< Graphics::Renderable::MultiLayerMeshResource >()->resourceCount()};
			}

			/** @brief The Errors and Warnings traced under the loader's tag. */
			[[nodiscard]]
			std::vector< std::string >
			complaints () const
			{
				std::vector< std::string > found;

				for ( const auto & entry : m_traces.entries() )
				{
					if ( entry.tag == Scenes::Loaders::WAD::TracerTag && (entry.severity == Base::Severity::Error || entry.severity == Base::Severity::Warning) )
					{
						found.push_back(entry.message);
					}
				}

				return found;
			}
	};

	TEST_F(WADLoaderTest, TheLoaderTakesExactlyDotWadInEitherCaseAndPrefixesByThePath)
	{
		const WADLoader loader{*m_manager};

		for ( const auto & [extension, accepted] : std::vector< std::pair< const char *, bool > >{{".wad", true}, {".WAD", true}, {"wad", false}, {".wadx", false}, {".Wad", false}, {".wa", false}, {"", false}, {".fbx", false}} )
		{
			EXPECT_EQ(loader.supportsExtension(extension), accepted) << extension;
		}

		EXPECT_EQ(loader.capabilities(), 1U);
		EXPECT_EQ(WADLoader::resourcePrefix("/games/doom/maps.wad"), "WAD:/games/doom/maps/");
		EXPECT_TRUE(loader.levelName().empty());
		EXPECT_EQ(loader.startDirection()[2], 1.0F);
	}

	/*
	 * The room: freedoom2's NUKAGE1 to NUKAGE3 become one movie of three 228 ms frames and one animated texture, which the
	 * NUKAGE1 material samples in place of the static texture; MIDGRATE on the outer walls and masked on the inner line
	 * gives two materials, the masked one alpha-tested. One unculled layer per surface, the level unlit; the same file
	 * loaded again creates nothing.
	 */
	TEST_F(WADLoaderTest, ARoomOfAnimatedFlatsAndAMaskedMiddleLoadsItsMoviesMaterialsAndMeshOnce)
	{
		OVALIS_REQUIRE_TOOL("glbsp");
		const auto path = writeRoom(m_scratch.path(), "room.wad", 128);
		const auto prefix = WADLoader::resourcePrefix(path);
		WADLoader loader{*m_manager};
		SceneData sceneData;
		ASSERT_TRUE(loader.load(path, sceneData));

		EXPECT_TRUE(complaints().empty()) << testing::PrintToString(complaints());
		EXPECT_EQ(loader.levelName(), "MAP01");
		EXPECT_NEAR(loader.startPosition()[0], 32.0F / 32.0F, 1e-6F);
		EXPECT_NEAR(loader.startPosition()[2], -64.0F / 32.0F, 1e-6F);
		EXPECT_TRUE(m_traces.anyContains("Map MAP01 materialized: 3 textures, 2 light levels.")) << "NUKAGE1, MIDGRATE and MIDGRATE/Masked; two sectors' lights";

		/* The bundle: one mesh, one root node of the map's name carrying it. */
		ASSERT_EQ(sceneData.meshes.size(), 1U);
		ASSERT_EQ(sceneData.nodes.size(), 1U);
		ASSERT_EQ(sceneData.rootNodes, std::vector< size_t >{0});
		EXPECT_EQ(sceneData.nodes[0].name, "MAP01");
		EXPECT_EQ(sceneData.nodes[0].meshIndex, std::optional< size_t >{0});
		const auto & mesh = sceneData.meshes[0];
		EXPECT_EQ(mesh.lighting, Graphics::RenderableInstance::Lighting::Disabled);
		ASSERT_NE(mesh.renderable, nullptr);
		EXPECT_EQ(mesh.renderable->name(), prefix + "MAP01/Mesh/Level");
		ASSERT_NE(mesh.geometry, nullptr);
		EXPECT_EQ(mesh.geometry->name(), prefix + "MAP01/Geometry/Level");
		ASSERT_TRUE(settled(mesh.renderable));
		EXPECT_TRUE(mesh.renderable->isLoaded());
		EXPECT_EQ(mesh.materials.size(), 3U);

		const auto layered = std::dynamic_pointer_cast< Graphics::Renderable::MultiLayerMeshResource >(mesh.renderable);
		ASSERT_NE(layered, nullptr);
		ASSERT_EQ(layered->layerCount(), 3U);

		for ( uint32_t layer = 0; layer < layered->layerCount(); ++layer )
		{
			const auto * rasterization = layered->layerRasterizationOptions(layer);
			ASSERT_NE(rasterization, nullptr) << layer;
			EXPECT_EQ(rasterization->cullingMode, Graphics::CullingMode::None) << layer;
		}

		/* The animated range: three frames of 228 ms, sampled by the NUKAGE1 material. */
		const auto movie = m_manager->container< Graphics::MovieResource >()->getResource(prefix + "Movie/NUKAGE1-NUKAGE3", false);
		ASSERT_TRUE(settled(movie));
		ASSERT_EQ(movie->name(), prefix + "Movie/NUKAGE1-NUKAGE3");
		ASSERT_EQ(movie->frames().size(), 3U);

		for ( const auto & frame : movie->frames() )
		{
			EXPECT_EQ(frame.duration, 228U);
			EXPECT_EQ(Graphics::MovieResource::picture(frame).width(), 64U);
		}

		const auto animated = m_manager->container< Graphics::TextureResource::AnimatedTexture2D >()->getResource(prefix + "AnimTexture/NUKAGE1-NUKAGE3", false);
		ASSERT_TRUE(settled(animated));
		EXPECT_EQ(animated->name(), prefix + "AnimTexture/NUKAGE1-NUKAGE3");
		EXPECT_TRUE(animated->isLoaded());

		const auto nukage = loadedMaterial(prefix + "Material/NUKAGE1");
		ASSERT_NE(nukage, nullptr);
		EXPECT_EQ(albedoTextureName(*nukage), prefix + "AnimTexture/NUKAGE1-NUKAGE3");
		EXPECT_EQ(albedoTexture(*nukage), animated);
		EXPECT_TRUE(nukage->isFlagEnabled(Graphics::Material::Unlit));
		EXPECT_TRUE(nukage->isFlagEnabled(Graphics::Material::VertexColorEnabled));

		/* The same texture unmasked and masked: two materials on one static texture, only the masked one alpha-tested. */
		const auto grate = loadedMaterial(prefix + "Material/MIDGRATE");
		const auto masked = loadedMaterial(prefix + "Material/MIDGRATE/Masked");
		ASSERT_NE(grate, nullptr);
		ASSERT_NE(masked, nullptr);
		EXPECT_NE(grate, masked);
		EXPECT_EQ(albedoTextureName(*grate), prefix + "Texture/MIDGRATE");
		EXPECT_EQ(albedoTexture(*masked), albedoTexture(*grate));
		EXPECT_FALSE(grate->isFlagEnabled(Graphics::Material::AlphaTestEnabled));
		EXPECT_TRUE(masked->isFlagEnabled(Graphics::Material::AlphaTestEnabled));

		/* Palette pixel art keeps its texels, static and animated alike: never block-compressed. */
		for ( const auto & texture : {albedoTexture(*grate), albedoTexture(*nukage)} )
		{
			ASSERT_TRUE(texture != nullptr && texture->image() != nullptr);
			EXPECT_EQ(texture->image()->format(), VK_FORMAT_R8G8B8A8_SRGB) << texture->name();
		}

		/* Again: the same resources, none new. */
		const auto before = resourceCounts();
		WADLoader again{*m_manager};
		SceneData second;
		ASSERT_TRUE(again.load(path, second));
		ASSERT_EQ(second.meshes.size(), 1U);
		EXPECT_EQ(second.meshes[0].renderable, mesh.renderable);
		EXPECT_EQ(second.meshes[0].geometry, mesh.geometry);
		EXPECT_EQ(second.meshes[0].materials, mesh.materials);
		EXPECT_EQ(resourceCounts(), before);
	}

	/* Two different files both named maps.wad in two directories each show their own room (128 and 256 units wide). */
	TEST_F(WADLoaderTest, SameNamedFilesInTwoDirectoriesShowTheirOwnMaps)
	{
		OVALIS_REQUIRE_TOOL("glbsp");
		const std::vector< std::pair< std::filesystem::path, int16_t > > rooms{{writeRoom(m_scratch.path() / "first", "maps.wad", 128), 128}, {writeRoom(m_scratch.path() / "second", "maps.wad", 256), 256}};
		std::vector< std::shared_ptr< Graphics::Geometry::Interface > > geometries;

		for ( const auto & [path, side] : rooms )
		{
			WADLoader loader{*m_manager};
			SceneData sceneData;
			ASSERT_TRUE(loader.load(path, sceneData)) << path;
			ASSERT_EQ(sceneData.meshes.size(), 1U);
			const auto & geometry = sceneData.meshes[0].geometry;
			ASSERT_TRUE(settled(sceneData.meshes[0].renderable)) << path;
			EXPECT_TRUE(geometry->name().starts_with(WADLoader::resourcePrefix(path))) << geometry->name();
			const auto & box = geometry->boundingBox();
			EXPECT_NEAR(box.maximum[0] - box.minimum[0], side / 32.0F, 1e-5F) << path;
			EXPECT_NEAR(box.maximum[2] - box.minimum[2], side / 32.0F, 1e-5F) << path;
			geometries.push_back(geometry);
		}

		EXPECT_NE(geometries[0], geometries[1]);
	}

	/* A map extracted alone by deutex (no palette, no textures, no flats): every surface grey, the mesh still made. */
	TEST_F(WADLoaderTest, AnExtractedLevelWithoutPaletteOrTexturesLoadsGrey)
	{
		OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(DeuTeX), "The tool 'deutex'");
		const DeuTeXDirectory directory{"wad-loader-levels"};
		ASSERT_EQ(extractLevels(FreedoomTwo, "-doom2", "doom2.wad", directory.path()), 0);
		const auto path = directory.path() / "levels" / "map01.wad";
		ASSERT_TRUE(std::filesystem::exists(path));

		WADLoader loader{*m_manager};
		SceneData sceneData;
		ASSERT_TRUE(loader.load(path, sceneData));
		EXPECT_TRUE(m_traces.anyContains("No PLAYPAL lump: textures will be greyscale."));
		EXPECT_TRUE(m_traces.anyContains("Map MAP01 materialized: "));
		ASSERT_EQ(sceneData.meshes.size(), 1U);
		const auto & mesh = sceneData.meshes[0];
		ASSERT_FALSE(mesh.materials.empty());
		ASSERT_TRUE(settled(mesh.renderable));
		EXPECT_TRUE(mesh.renderable->isLoaded());

		for ( const auto & material : mesh.materials )
		{
			const auto standard = std::dynamic_pointer_cast< StandardResource >(material);
			ASSERT_NE(standard, nullptr);
			ASSERT_TRUE(settled(standard)) << standard->name();
			EXPECT_EQ(albedoTextureName(*standard), "") << standard->name();
			EXPECT_NE(standard->component(Graphics::ComponentType::Albedo), nullptr) << standard->name();
		}

		const auto prefix = WADLoader::resourcePrefix(path);

		for ( const auto & image : m_manager->container< Graphics::ImageResource >()->resourcesSnapshot() )
		{
			EXPECT_FALSE(image->name().starts_with(prefix)) << image->name();
		}
	}

	/* A sparse file above the cap is refused from its size alone, before a byte is read; files that cannot be read say so. */
	TEST_F(WADLoaderTest, AFileAboveTheCapOrUnreadableIsRefusedBeforeAnyRead)
	{
		const auto huge = m_scratch.path() / "huge.wad";
		const auto size = Scenes::Loaders::WAD::MaxFileSize + 1;
		Base::IO::filePutContents(huge, std::string{"IWAD"}, false, true);
		ASSERT_EQ(::truncate(huge.c_str(), static_cast< off_t >(size)), 0);

		WADLoader loader{*m_manager};
		SceneData sceneData;
		EXPECT_FALSE(loader.load(huge, sceneData));
		EXPECT_EQ(complaints(), std::vector< std::string >{"The WAD file '" + huge.string() + "' is " + std::to_string(size) + " bytes, above the cap of 268435456 bytes, refused !"});

		const auto missing = m_scratch.path() / "missing.wad";
		EXPECT_FALSE(loader.load(missing, sceneData));
		EXPECT_TRUE(m_traces.anyContains("Unable to open the WAD file \"" + missing.string() + "\" !"));
		EXPECT_TRUE(sceneData.meshes.empty());
		EXPECT_TRUE(sceneData.nodes.empty());
		EXPECT_TRUE(loader.levelName().empty());
	}
}
