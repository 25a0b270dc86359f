#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/RenderTarget/Texture.hpp"
#include "Graphics/Renderable/MultiLayerMeshResource.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/StaticEntity.hpp"
#include "ManagerConsoleTesting.hpp"
#include "Support/ExternalTool.hpp"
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
