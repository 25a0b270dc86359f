#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/Renderable/BasicGroundResource.hpp"
#include "ManagerConsoleTesting.hpp"
#include "Scenes/GroundLevelInterface.hpp"

/* The ground commands of the scene manager over a started window-less renderer (lavapipe, validation on): a flat
 * ground laid over the whole scene, measured at a point. */

using namespace Ovl;
using Base::Severity;
using Strings = std::vector< std::string >;

namespace
{
	/* The ground's grid is built on the device: over a started renderer. */
	class SceneManagerGroundTest : public Tests::SceneManagerConsoleFixture
	{
		protected:

			SceneManagerGroundTest () : SceneManagerConsoleFixture{true} { }
	};
}

/* The ground spans the scene (side twice the boundary, as createScene's), and a name that no store declares is refused
 * rather than laid with the default material. */
TEST_F(SceneManagerGroundTest, SetGroundLaysAFlatGroundOverTheWholeScene)
{
	EXPECT_EQ(this->run("setGround()").messages, Strings{"No active scene !"});

	const auto scene = this->activeScene("Field");
	ASSERT_EQ(scene->boundary(), 100.0F);

	const std::vector< Tests::SceneExchange > exchanges{
		{"getGroundLevel(1, 2)", false, Severity::Error, "The active scene has no ground !"},
		{"setGround(NoSuchMaterial)", false, Severity::Error, "Material 'NoSuchMaterial' not found !"},
		{"getGroundLevel(1, 2)", false, Severity::Error, "The active scene has no ground !"},
		{"setGround()", true, Severity::Success, "Ground set with material 'default'."},
		{"getGroundLevel(1, 2)", true, Severity::Info, R"({"position":[1,0,2],"surface":0,"normal":[0,1,0]})"},
		/* The corner of the scene is still on the ground, beyond it there is no triangle. */
		{"getGroundLevel(-99.5, 99.5)", true, Severity::Info, R"({"position":[-99.5,0,99.5],"surface":0,"normal":[0,1,0]})"},
		{"getGroundLevel(150, 0)", true, Severity::Info, R"({"position":[150,0,0],"surface":null,"normal":[0,1,0]})"},
		{"setGround(default)", true, Severity::Success, "Ground set with material 'default'."},
		{"getGroundLevel(1)", false, Severity::Error, "Missing argument 'z' (float: The world Z coordinate.)"},
	};

	for ( const auto & exchange : exchanges )
	{
		const auto reply = this->run(exchange.line);
		EXPECT_EQ(reply.success, exchange.success) << exchange.line;
		EXPECT_EQ(reply.messages, Strings{exchange.message}) << exchange.line;
	}

	const auto ground = std::dynamic_pointer_cast< Graphics::Renderable::BasicGroundResource >(scene->groundLevel());
	ASSERT_NE(ground, nullptr);
	EXPECT_EQ(ground->name(), "ConsoleGround");
	EXPECT_FLOAT_EQ(ground->boundingBox().minimum[0], -100.0F);
	EXPECT_FLOAT_EQ(ground->boundingBox().maximum[0], 100.0F);
	EXPECT_FLOAT_EQ(ground->boundingBox().minimum[2], -100.0F);
	EXPECT_FLOAT_EQ(ground->boundingBox().maximum[2], 100.0F);
	EXPECT_EQ(m_manager.announcedExclusiveAccesses(), 0);
}
