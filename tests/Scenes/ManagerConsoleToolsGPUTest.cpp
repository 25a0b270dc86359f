#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/AtmosphereParameters.hpp"
#include "Graphics/RenderTarget/Texture.hpp"
#include "Graphics/Renderable/DynamicSkyResource.hpp"
#include "Graphics/Renderable/SkyBoxResource.hpp"
#include "Graphics/Material/SkyAtmosphereResource.hpp"
#include "Graphics/Renderable/MultiLayerMeshResource.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Scenes/Toolkit.hpp"
#include "ImposterTreeTesting.hpp"
#include "ManagerConsoleTesting.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/Eventually.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TextureImages.hpp"

/* The scene manager's commands that need the GPU side of resources and targets, over a started window-less renderer
 * (lavapipe, validation on): textured shapes and their shared resources, and a render-to-texture target of the active
 * scene drawn in its clear colour, read back through the console into PNG files that ImageMagick decodes. */

using namespace Ovl;
using Base::Severity;
using Strings = std::vector< std::string >;
using Tests::SceneExchange;

namespace
{
	class SceneManagerToolsGPUTest : public Tests::SceneManagerConsoleFixture
	{
		protected:

			SceneManagerToolsGPUTest () : SceneManagerConsoleFixture{true} { }

			/** @brief Publishes the scene's state and renders one frame of it (its render-to-texture targets first). */
			void
			renderOneFrame (const std::shared_ptr< Scenes::Scene > & scene)
			{
				scene->publishStateForRendering();
				ASSERT_TRUE(m_harness.renderer().beginFrame());
				m_harness.renderer().renderFrame(scene, nullptr, nullptr);
			}

			/* The primary services start with their worker pool (generated geometries load on it) and their captures
			 * directory, beneath a home of the test's own. */
			void
			SetUp () override
			{
				m_environment.redirectHome(m_home.path().string());
				ASSERT_TRUE(m_harness.platform().primaryServices().initialize());

				SceneManagerConsoleFixture::SetUp();
			}

			/** @brief The path a success names after "dumped: ". */
			static
			std::filesystem::path
			dumpedPath (const std::string & message)
			{
				const auto at = message.find(" dumped: ");

				return at == std::string::npos ? std::filesystem::path{} : std::filesystem::path{message.substr(at + 9)};
			}

			Tests::ScratchDirectory m_home;
			Tests::ScratchDirectory m_scratch;
			Tests::ScopedEnvironment m_environment;
	};
}

/* A target never rendered is refused by name; once it holds its clear colour, two dumps in a row give two PNG files
 * (the second of the same second with "-1"), each of the whole clear colour. */
TEST_F(SceneManagerToolsGPUTest, TwoDumpsGiveTwoPNGFilesOfTheClearColour)
{
	OVALIS_REQUIRE_TOOL("convert");

	const auto scene = this->activeScene("Main");
	ASSERT_NE(scene, nullptr);
	const auto target = scene->createRenderToTexture2D("Mirror", 16, 8, 4, 100.0F, false);
	ASSERT_NE(target, nullptr);

	const auto refused = this->run("dumpRenderTarget(Mirr)");
	EXPECT_FALSE(refused.success);
	EXPECT_EQ(refused.messages, Strings{"Render target '" + target->id() + "' has never been rendered — nothing to dump yet."});
	EXPECT_EQ(refused.severities, std::vector< Severity >{Severity::Error});

	/* Two frames: the target is drawn, of its clear colour only (the scene holds nothing visible). */
	const auto captures = m_harness.platform().primaryServices().fileSystem().userDataDirectory("captures");
	ASSERT_TRUE(std::filesystem::is_directory(captures)) << captures;
	target->setClearColor({1.0F, 0.0F, 1.0F, 1.0F});
	target->updateVideoDeviceProperties(60.0F, 100.0F, false);

	for ( uint32_t frame = 0; frame < 2; ++frame )
	{
		this->renderOneFrame(scene);
	}

	ASSERT_TRUE(target->isRenderedOnce());

	const auto first = this->run("dumpRenderTarget(Mirr)");
	const auto second = this->run("dumpRenderTarget(Mirror)");

	std::vector< std::filesystem::path > written;

	for ( const auto & reply : {first, second} )
	{
		ASSERT_TRUE(reply.success);
		ASSERT_EQ(reply.messages.size(), 1U);
		EXPECT_EQ(reply.severities, std::vector< Severity >{Severity::Success});
		EXPECT_TRUE(reply.messages[0].starts_with("Render target '" + target->id() + "' dumped: ")) << reply.messages[0];
		written.push_back(dumpedPath(reply.messages[0]));
	}

	ASSERT_NE(written[0], written[1]);
	EXPECT_EQ(written[0].parent_path(), captures);
	EXPECT_TRUE(written[0].filename().string().starts_with("rt-dump-")) << written[0];

	/* Within one second the second dump takes the suffix. */
	if ( const auto stem = written[0].stem().string(); written[1].parent_path() == written[0].parent_path() && written[1].stem().string().starts_with(stem) )
	{
		EXPECT_EQ(written[1].filename().string(), stem + "-1.png");
	}

	/* ImageMagick decodes each file to the whole clear colour. */
	const Base::PixelFactory::Pixmap< uint8_t > magenta{16, 8, Base::PixelFactory::ChannelMode::RGBA, {1.0F, 0.0F, 1.0F, 1.0F}};

	for ( const auto & png : written )
	{
		EXPECT_EQ(Tests::TextureImages::render({png.string()}, 16, 8, m_scratch.path()).data(), magenta.data()) << png;
		std::filesystem::remove(png);
	}

	/* A fragment no id contains. */
	const auto none = this->run("dumpRenderTarget(Window)");
	EXPECT_FALSE(none.success);
	EXPECT_EQ(none.messages, Strings{"No render-to-texture target matching 'Window' in the active scene."});
}

/* Shapes of one image share its material, shapes of one key share their geometry and mesh; a shape name is exact and a
 * taken entity name leaves the resources made before it. */
TEST_F(SceneManagerToolsGPUTest, TexturedShapesShareTheirResourcesByImageAndKey)
{
	const auto scene = this->activeScene("Main", true);
	ASSERT_NE(scene, nullptr);

	const std::vector< SceneExchange > exchanges{
		{"addTexturedShape(sphere, default, BallA, 1, 2, 3, 0.5)", true, Severity::Success, "'sphere' textured with 'default' added as 'BallA'."},
		{"addTexturedShape(sphere, default, BallB, -1, 0, 0, 0.5)", true, Severity::Success, "'sphere' textured with 'default' added as 'BallB'."},
		{"addTexturedShape(cone, default, Cone, 0, 0, -2)", true, Severity::Success, "'cone' textured with 'default' added as 'Cone'."},
		{"addTexturedShape(Sphere, default, BallC, 0, 0, 0)", false, Severity::Error, "Unknown shape 'Sphere' ! Known: sphere, cuboid, plane, cylinder, cone, torus, disk, capsule, hemisphere"},
		{"addTexturedShape(torus, default, BallA, 0, 0, 0)", false, Severity::Error, "Failed to create entity 'BallA' !"},
	};

	for ( const auto & exchange : exchanges )
	{
		const auto reply = this->run(exchange.line);
		Tests::expectExchange(exchange, reply.success, reply.messages, reply.severities);
	}

	auto & resources = m_harness.resources();
	const auto * geometries = resources.container< Graphics::Geometry::IndexedVertexResource >();
	const auto * meshes = resources.container< Graphics::Renderable::MultiLayerMeshResource >();
	const auto * materials = resources.container< Graphics::Material::StandardResource >();
	ASSERT_NE(geometries, nullptr);
	ASSERT_NE(meshes, nullptr);
	ASSERT_NE(materials, nullptr);

	EXPECT_TRUE(materials->isResourceExists("ConsoleUV-default"));
	EXPECT_TRUE(geometries->isResourceExists("ConsoleUVGeo-sphere-0.500000-default"));
	EXPECT_TRUE(geometries->isResourceExists("ConsoleUVGeo-cone-1.000000-default"));
	EXPECT_TRUE(meshes->isResourceExists("ConsoleUVMesh-cone-1.000000-default"));
	/* The refused torus still made its geometry and mesh (the entity step came after). */
	EXPECT_TRUE(meshes->isResourceExists("ConsoleUVMesh-torus-1.000000-default"));
	EXPECT_FALSE(geometries->isResourceExists("ConsoleUVGeo-Sphere-1.000000-default"));

	const auto renderableOf = [&scene] (const std::string & name) -> const Graphics::Renderable::Abstract * {
		const auto entity = scene->findStaticEntity(name);
		EXPECT_NE(entity, nullptr) << name;

		if ( entity == nullptr )
		{
			return nullptr;
		}

		const auto visual = std::dynamic_pointer_cast< Scenes::Component::Visual >(entity->getComponent(name + "Visual"));
		EXPECT_NE(visual, nullptr) << name;

		return visual == nullptr ? nullptr : visual->getRenderableInstance()->renderable();
	};

	const auto * ballA = renderableOf("BallA");
	ASSERT_NE(ballA, nullptr);
	EXPECT_EQ(ballA, renderableOf("BallB"));
	EXPECT_NE(ballA, renderableOf("Cone"));
	EXPECT_EQ(ballA->name(), "ConsoleUVMesh-sphere-0.500000-default");
	EXPECT_EQ(ballA->material(0), renderableOf("Cone")->material(0));

	const auto position = scene->findStaticEntity("BallA")->getWorldCoordinates().position();
	EXPECT_EQ(position[0], 1.0F);
	EXPECT_EQ(position[1], 2.0F);
	EXPECT_EQ(position[2], 3.0F);
}

/* A physical sky behind the active scene: its description, then each setter's clamping seen in the next description;
 * a refused ground albedo keeps the previous one. */
TEST_F(SceneManagerToolsGPUTest, ThePhysicalSkyIsDescribedAndGradedFromTheConsole)
{
	const auto scene = this->activeScene("Main", true);
	ASSERT_NE(scene, nullptr);

	auto parameters = Graphics::AtmosphereParameters::earth();
	parameters.groundAlbedo = {0.1F, 0.2F, 0.3F};
	const auto sky = std::make_shared< Graphics::Renderable::DynamicSkyResource >(m_harness.resources(), "Physical");
	ASSERT_TRUE(sky->load(parameters));
	ASSERT_NE(sky->skyMaterial(), nullptr);
	scene->setBackground(sky);

	const auto describe = [this] () {
		const auto reply = this->run("getDynamicSky()");
		EXPECT_TRUE(reply.success);
		EXPECT_EQ(reply.kinds, std::vector< Console::OutputKind >{Console::OutputKind::Json});

		return reply.state;
	};

	const auto expectTriple = [] (const Json::Value & triple, std::array< float, 3 > expected, const char * what) {
		ASSERT_TRUE(triple.isArray()) << what;
		ASSERT_EQ(triple.size(), 3U) << what;

		for ( Json::ArrayIndex channel = 0; channel < 3; ++channel )
		{
			EXPECT_FLOAT_EQ(triple[channel].asFloat(), expected[channel]) << what << " channel " << channel;
		}
	};

	auto state = describe();
	EXPECT_EQ(state["material"].asString(), sky->skyMaterial()->name());
	EXPECT_EQ(state["planet"].asString(), "Earth");
	EXPECT_FLOAT_EQ(state["groundRadiusKm"].asFloat(), parameters.groundRadius);
	EXPECT_FLOAT_EQ(state["topRadiusKm"].asFloat(), parameters.topRadius);
	expectTriple(state["groundAlbedo"], {0.1F, 0.2F, 0.3F}, "groundAlbedo");
	expectTriple(state["tint"], {1.0F, 1.0F, 1.0F}, "tint");
	EXPECT_FLOAT_EQ(state["intensity"].asFloat(), 1.0F);
	EXPECT_TRUE(state["starDisc"].asBool());
	EXPECT_FLOAT_EQ(state["limbDarkening"].asFloat(), 0.6F);

	const std::vector< SceneExchange > exchanges{
		{"setDynamicSkyGrading(2, 0.5, -1, 3)", true, Severity::Success, "Dynamic sky grading set."},
		{"setDynamicSkySaturation(-1)", true, Severity::Success, "Dynamic sky saturation set."},
		{"setDynamicSkyStar(false, 2)", true, Severity::Success, "Dynamic sky star set."},
		{"setDynamicSkyGroundAlbedo(0.5, 0.25, 0)", true, Severity::Success, "Dynamic sky ground albedo set."},
		{"setDynamicSkyGroundAlbedo(1.5, 0, 0)", false, Severity::Error, "The ground albedo takes a finite linear reflectance in [0, 1] per channel !"},
		{"setDynamicSkyGroundAlbedo(0, -0.1, 0)", false, Severity::Error, "The ground albedo takes a finite linear reflectance in [0, 1] per channel !"},
	};

	for ( const auto & exchange : exchanges )
	{
		const auto reply = this->run(exchange.line);
		Tests::expectExchange(exchange, reply.success, reply.messages, reply.severities);
	}

	state = describe();
	expectTriple(state["tint"], {1.0F, 0.5F, 0.0F}, "tint");
	EXPECT_FLOAT_EQ(state["intensity"].asFloat(), 3.0F);
	EXPECT_FLOAT_EQ(state["saturation"].asFloat(), 0.0F);
	EXPECT_FALSE(state["starDisc"].asBool());
	EXPECT_FLOAT_EQ(state["limbDarkening"].asFloat(), 1.0F);
	expectTriple(state["groundAlbedo"], {0.5F, 0.25F, 0.0F}, "groundAlbedo kept after the refusals");
}

/* A skybox replaces the physical sky (the engine's own landscape among them); an unknown name is refused and leaves the
 * background; the compass flips. */
TEST_F(SceneManagerToolsGPUTest, TheBackgroundAndTheCompassChangeFromTheConsole)
{
	const auto scene = this->activeScene("Main", true);
	ASSERT_NE(scene, nullptr);

	const std::vector< SceneExchange > exchanges{
		{"setBackground(NoSuchSky)", false, Severity::Error, "SkyBox resource 'NoSuchSky' not found !"},
		{"setBackground(default)", true, Severity::Success, "Background set to 'default'."},
		{"setBackground(GreenLandscape)", true, Severity::Success, "Background set to 'GreenLandscape'."},
		{"getDynamicSky()", true, Severity::Warning, "The active scene has no dynamic sky !"},
		{"toggleCompass()", true, Severity::Success, "World compass displayed."},
		{"toggleCompass()", true, Severity::Success, "World compass hidden."},
	};

	for ( const auto & exchange : exchanges )
	{
		const auto reply = this->run(exchange.line);
		Tests::expectExchange(exchange, reply.success, reply.messages, reply.severities);

		if ( exchange.line == "setBackground(default)" )
		{
			ASSERT_NE(scene->background(), nullptr);
			EXPECT_TRUE(scene->background()->is(Graphics::Renderable::SkyBoxResource::ClassUID));
		}

		/* The engine's own landscape, which no store of this test holds. */
		if ( exchange.line == "setBackground(GreenLandscape)" )
		{
			ASSERT_NE(scene->background(), nullptr);
			EXPECT_EQ(scene->background()->name(), "GreenLandscape");
		}
	}

	EXPECT_FALSE(scene->compassDisplayEnabled());

	/* With the lighting: the figures once the skybox is loaded, "deferred" while it loads. */
	const auto lit = this->run("setBackground(default, true)");
	ASSERT_TRUE(lit.success);
	ASSERT_EQ(lit.messages.size(), 1U);
	EXPECT_TRUE(lit.messages[0].starts_with("Background set to 'default' with sky-driven lighting (ambient: ")) << lit.messages[0];
	EXPECT_TRUE(lit.messages[0].ends_with(").")) << lit.messages[0];
	EXPECT_TRUE(scene->backgroundLightingOptions().ambient);
}

/* A frame of a scene holding one textured cuboid (one geometry, 12 triangles) and no shadow: the view block counts its
 * one batch on the level the distance selected, the shadow block nothing. */
TEST_F(SceneManagerToolsGPUTest, RenderStatisticsCountTheDrawnShape)
{
	const auto scene = this->activeScene("Main");
	ASSERT_NE(scene, nullptr);
	ASSERT_TRUE(this->run("addTexturedShape(cuboid, default, Box, 0, 0, -3)").success);

	auto * meshes = m_harness.resources().container< Graphics::Renderable::MultiLayerMeshResource >();
	const auto mesh = meshes->getResource("ConsoleUVMesh-cuboid-1.000000-default", false);
	ASSERT_TRUE(Tests::eventually([&mesh] { return mesh->isLoaded(); }, std::chrono::seconds{10}));

	for ( uint32_t frame = 0; frame < 3; ++frame )
	{
		this->renderOneFrame(scene);
	}

	const auto reply = this->run("getRenderStatistics()");
	ASSERT_TRUE(reply.success);
	ASSERT_EQ(reply.messages.size(), 1U);
	const auto & text = reply.messages[0];
	const auto shadows = text.find("Shadow lists (last frame)\n");
	ASSERT_NE(shadows, std::string::npos) << text;
	const auto view = text.substr(0, shadows);
	EXPECT_TRUE(view.starts_with("View lists (last frame)\n")) << text;
	EXPECT_TRUE(view.ends_with("  total: 1 batches, 1 instances, 12 triangles\n")) << text;
	EXPECT_NE(view.find(": 1 batches, 1 instances, 12 triangles\n  "), std::string::npos) << "one level holds the batch: " << text;
	EXPECT_TRUE(text.ends_with("  total: 0 batches, 0 instances, 0 triangles\n")) << text;
}

/* Before any bake the scene has no bake target and the command only warns; after a tree imposter is baked it writes
 * that atlas's albedo into the captures directory, named after the atlas, and the PNG that ImageMagick decodes shows
 * the tree's albedo (sRGB-encoded, within 2 levels) at each cell's centre, never the transparent clear colour. */
TEST_F(SceneManagerToolsGPUTest, WriteImposterAtlasesWritesTheAlbedoOfEachBakedAtlas)
{
	OVALIS_REQUIRE_TOOL("convert");

	const auto scene = this->activeScene("Main");
	ASSERT_NE(scene, nullptr);

	const auto none = this->run("writeImposterAtlases()");
	EXPECT_TRUE(none.success);
	EXPECT_EQ(none.messages, Strings{"The active scene baked no imposter."});
	EXPECT_EQ(none.severities, std::vector< Severity >{Severity::Warning});

	Scenes::Toolkit toolkit{m_harness.platform().settings(), m_harness.resources(), scene};
	const auto tree = Tests::ImposterTreeTesting::makeCubeTree(m_harness.resources(), toolkit, {0.2F, 0.6F, 0.4F, 1.0F}, "ConsoleTree");
	ASSERT_NE(tree, nullptr);
	const auto imposter = toolkit.bakeTreeImposter("Pine", tree, {{0.0F, 0.0F, 0.0F}, std::sqrt(3.0F)});
	ASSERT_NE(imposter.atlas, nullptr);
	ASSERT_TRUE(Tests::ImposterTreeTesting::bake(*scene, *imposter.atlas, [this, &scene] { this->renderOneFrame(scene); }));

	const auto captures = m_harness.platform().primaryServices().fileSystem().userDataDirectory("captures");
	const auto path = captures / "Imposter-Main-Pine-albedo.png";
	const auto reply = this->run("writeImposterAtlases()");
	EXPECT_TRUE(reply.success);
	EXPECT_EQ(reply.messages, Strings{path.string() + "\n1 imposter atlas(es) written, 0 bake(s) still queued."});
	EXPECT_EQ(reply.severities, std::vector< Severity >{Severity::Info});

	constexpr uint32_t Cell{Scenes::Toolkit::ImposterViewSize};
	constexpr uint32_t Side{Scenes::Toolkit::ImposterViews * Cell};
	const auto image = Tests::TextureImages::render({path.string()}, Side, Side, m_scratch.path());
	ASSERT_EQ(image.data().size(), static_cast< size_t >(Side) * Side * 4);

	/* sRGB of 0.2, 0.6 and 0.4. */
	const std::array< int, 3 > expected{124, 203, 170};

	for ( uint32_t row = 0; row < Scenes::Toolkit::ImposterViews; ++row )
	{
		for ( uint32_t column = 0; column < Scenes::Toolkit::ImposterViews; ++column )
		{
			const auto index = ((static_cast< size_t >(row) * Cell + Cell / 2) * Side + column * Cell + Cell / 2) * 4;

			for ( size_t channel = 0; channel < 3; ++channel )
			{
				EXPECT_NEAR(image.data()[index + channel], expected[channel], 2) << "cell (" << column << ", " << row << "), channel " << channel;
			}
		}
	}
}
