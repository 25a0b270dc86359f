#include <atomic>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/FastJSON.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/SelectionOutline.hpp"
#include "ManagerConsoleTesting.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/SceneTesting.hpp"

/* The scene manager's entity listing and highlight commands, on the active scene. */

using namespace Ovl;
using Base::Severity;
using Scenes::Node;
using Strings = std::vector< std::string >;

namespace
{
	using SceneManagerEntitiesTest = Tests::SceneManagerConsoleFixture;

	/** @brief The "address" of every entity that listEntities() gives, in its order. */
	Strings
	listedAddresses (const Json::Value & list)
	{
		Strings addresses;

		for ( const auto & entity : list )
		{
			addresses.push_back(entity["address"].asString());
		}

		return addresses;
	}
}

/* The addresses of the listing and what highlightEntity() resolves, over the scene layouts where a short name is not
 * enough. An exact whole path wins: a static entity B beside a node A/B is reached by "B". */
TEST_F(SceneManagerEntitiesTest, AddressesAreListedAndResolvedAsTheHighlightCommandsTakeThem)
{
	struct Resolution
	{
		std::string address;
		/* The name of the entity highlighted, "" when the address fails with the message. */
		std::string highlighted;
		std::string message;
	};

	struct Case
	{
		const char * layout;
		std::function< void (Scenes::Scene &) > build;
		Strings addresses;
		std::vector< Resolution > resolutions;
	};

	const std::vector< Case > cases{
		{"A holding B, static C", [] (Scenes::Scene & scene) {
				scene.root()->createChild("A")->createChild("B");
				static_cast< void >(scene.createStaticEntity("C", Node::Frame{}));
			},
			{"A", "B", "C"},
			{{"B", "B", ""}, {"A/B", "B", ""}, {"C", "C", ""},
				{"root", "", "No entity at 'root' in the scene 'Garage' (SceneManager listEntities() gives every entity's address)."}}},
		{"a wheel under CarA and under CarB", [] (Scenes::Scene & scene) {
				scene.root()->createChild("CarA")->createChild("Wheel");
				scene.root()->createChild("CarB")->createChild("Wheel");
			},
			{"CarB", "CarB/Wheel", "CarA", "CarA/Wheel"},
			{{"Wheel", "", "'Wheel' names 2 entities of the scene 'Garage': give a longer path, one of 'CarB/Wheel' 'CarA/Wheel'."},
				{"CarA/Wheel", "Wheel", ""}}},
		{"a node X and a static entity X", [] (Scenes::Scene & scene) {
				scene.root()->createChild("X");
				static_cast< void >(scene.createStaticEntity("X", Node::Frame{}));
			},
			{"X", "X"},
			{{"X", "", "'X' names 2 entities of the scene 'Garage': give a longer path, one of 'X' 'X'."}}},
		{"a node A/B and a static entity B", [] (Scenes::Scene & scene) {
				scene.root()->createChild("A")->createChild("B");
				static_cast< void >(scene.createStaticEntity("B", Node::Frame{}));
			},
			{"A", "A/B", "B"},
			{{"B", "B", ""}, {"A/B", "B", ""}}},
	};

	for ( const auto & [layout, build, addresses, resolutions] : cases )
	{
		SCOPED_TRACE(layout);
		const auto scene = this->activeScene("Garage", true);
		build(*scene);

		const auto listing = this->run("listEntities()");
		ASSERT_TRUE(listing.success);
		EXPECT_EQ(listedAddresses(listing.state), addresses);

		for ( const auto & [address, highlighted, message] : resolutions )
		{
			ASSERT_TRUE(this->run("clearHighlight()").success);
			const auto reply = this->run("highlightEntity(\"" + address + "\")");

			if ( highlighted.empty() )
			{
				EXPECT_FALSE(reply.success) << address;
				EXPECT_EQ(reply.messages, Strings{message}) << address;
				EXPECT_TRUE(scene->highlightedEntities().empty()) << address;
			}
			else
			{
				EXPECT_TRUE(reply.success) << address;
				EXPECT_EQ(reply.messages, Strings{"Entity '" + address + "' highlighted."}) << address;
				ASSERT_EQ(scene->highlightedEntities().size(), 1U) << address;
				EXPECT_EQ(scene->highlightedEntities().front()->name(), highlighted) << address;
			}
		}

		ASSERT_TRUE(m_manager.deleteScene("Garage"));
	}

	/* The static entity B, not the node A/B, is the one "B" reached. */
	const auto scene = this->activeScene("Garage", true);
	scene->root()->createChild("A")->createChild("B");
	const auto statue = scene->createStaticEntity("B", Node::Frame{});
	ASSERT_TRUE(this->run("highlightEntity(B)").success);
	EXPECT_EQ(scene->highlightedEntities(), (std::vector< std::shared_ptr< Scenes::AbstractEntity > >{statue}));
}

/* The whole listing as JSON: nodes depth first with siblings in descending name order, then the static entities; the
 * parent only below the top level; the components in the entity's order. */
TEST_F(SceneManagerEntitiesTest, TheListingIsTheTreeDepthFirstThenTheStaticEntities)
{
	const auto scene = this->activeScene("Listing", true);
	scene->root()->createChild("Alpha");
	const auto beta = scene->root()->createChild("Beta");
	const auto gamma = beta->createChild("Gamma");
	Tests::linkRecorder(*gamma, "Probe");
	Tests::linkRecorder(*gamma, "Counter");
	static_cast< void >(scene->createStaticEntity("Delta", Node::Frame{}));

	const auto reply = this->run("listEntities()");
	ASSERT_TRUE(reply.success);
	ASSERT_EQ(reply.messages.size(), 1U);
	EXPECT_EQ(reply.messages[0],
		R"([{"address":"Beta","components":[],"kind":"node","name":"Beta"},)"
		R"({"address":"Gamma","components":[{"name":"Probe","type":"Recorder"},{"name":"Counter","type":"Recorder"}],"kind":"node","name":"Gamma","parent":"Beta"},)"
		R"({"address":"Alpha","components":[],"kind":"node","name":"Alpha"},)"
		R"({"address":"Delta","components":[],"kind":"staticEntity","name":"Delta"}])");

	const auto components = this->run("listEntityComponents(Beta/Gamma)");
	EXPECT_TRUE(components.success);
	EXPECT_EQ(components.messages, Strings{R"([{"name":"Probe","type":"Recorder"},{"name":"Counter","type":"Recorder"}])"});
	EXPECT_EQ(this->run("listEntityComponents(Delta)").messages, Strings{"[]"});
	EXPECT_FALSE(this->run("listEntityComponents(Epsilon)").success);

	ASSERT_TRUE(m_manager.deleteScene("Listing"));
	const auto empty = this->activeScene("Empty", true);
	EXPECT_EQ(this->run("listEntities()").messages, Strings{"[]"});
	EXPECT_EQ(this->run("getHighlights()").messages, Strings{"[]"});
}

/* Names that JSON must escape are listed as the JSON writer writes them: quotes, backslashes, control characters and
 * UTF-8, in names, parents and components, against a listing built as a Json::Value and written by the writer. */
TEST_F(SceneManagerEntitiesTest, TheListingEscapesNamesAsTheJSONWriterDoes)
{
	const std::string car{"Car \"A\""};
	const std::string wheel{"Wheel\\1\tfront"};
	const std::string accented{"\xC3\x9C\x62\x65r \xE2\x82\xAC"};
	const std::string prop{"Prop\n\x01\x1F end\0", 12};
	const std::string probe{"Probe \"\b\f\r\""};

	const auto scene = this->activeScene("Escapes", true);
	const auto carNode = scene->root()->createChild(car);
	ASSERT_NE(carNode, nullptr);
	const auto wheelNode = carNode->createChild(wheel);
	ASSERT_NE(wheelNode, nullptr);
	Tests::linkRecorder(*wheelNode, probe);
	ASSERT_NE(scene->root()->createChild(accented), nullptr);
	ASSERT_NE(scene->createStaticEntity(prop, Node::Frame{}), nullptr);

	const auto entity = [] (const std::string & name, const char * kind, const std::string & parent, const Json::Value & components) {
		Json::Value object{Json::objectValue};
		object["address"] = name;
		object["components"] = components;
		object["kind"] = kind;
		object["name"] = name;

		if ( !parent.empty() )
		{
			object["parent"] = parent;
		}

		return object;
	};

	Json::Value recorder{Json::objectValue};
	recorder["name"] = probe;
	recorder["type"] = "Recorder";
	Json::Value wheelComponents{Json::arrayValue};
	wheelComponents.append(recorder);

	/* Siblings come in descending byte order: the accented name sorts after "Car". */
	Json::Value expected{Json::arrayValue};
	expected.append(entity(accented, "node", "", Json::Value{Json::arrayValue}));
	expected.append(entity(car, "node", "", Json::Value{Json::arrayValue}));
	expected.append(entity(wheel, "node", car, wheelComponents));
	expected.append(entity(prop, "staticEntity", "", Json::Value{Json::arrayValue}));

	const auto reply = this->run("listEntities()");
	ASSERT_TRUE(reply.success);
	EXPECT_EQ(reply.messages, Strings{Base::FastJSON::stringify(expected)});
	EXPECT_EQ(reply.state, expected);
}

/* Short plain texts are gathered into one piece per entity, others written piece by piece: addresses, names and parents
 * on either side of the 32-byte limit, a text to escape in each place and components around the gathered pieces, all
 * listed as the JSON writer writes them. */
TEST_F(SceneManagerEntitiesTest, TheListingWritesLongAndEscapedTextsAsShortPlainOnes)
{
	const auto scene = this->activeScene("Lengths", true);
	const auto link = [] (const std::shared_ptr< Node > & parent, const std::string & name) {
		auto child = parent->createChild(name);
		EXPECT_NE(child, nullptr) << name;

		return child;
	};

	/* Parents of 32 and 33 bytes; children named alike, whose addresses are 32 and 33 bytes long. */
	const std::string parent32(32, 'P');
	const std::string parent33(33, 'Q');
	const std::string sameParent27(27, 'X');
	const std::string sameParent28(28, 'Y');
	static_cast< void >(link(link(scene->root(), parent32), "c"));
	static_cast< void >(link(link(scene->root(), parent33), "d"));
	Tests::linkRecorder(*link(link(scene->root(), sameParent27), "Same"), "Probe");
	static_cast< void >(link(link(scene->root(), sameParent28), "Same"));
	/* A plain name under a parent to escape; plain names around a component to escape. */
	static_cast< void >(link(link(scene->root(), "Quote\"d"), "e"));
	const auto zed = link(scene->root(), "Zed");
	Tests::linkRecorder(*zed, "Odd \"one\"");
	Tests::linkRecorder(*zed, "Plain");
	const std::string static32(32, 'S');
	const std::string static33(33, 'S');

	for ( const auto & name : {static32, static33, std::string{"Static\""}} )
	{
		ASSERT_NE(scene->createStaticEntity(name, Node::Frame{}), nullptr) << name;
	}

	const auto entity = [] (const std::string & address, const std::string & name, const char * kind, const std::string & parent, const Strings & recorders) {
		Json::Value object{Json::objectValue};
		object["address"] = address;
		object["components"] = Json::Value{Json::arrayValue};
		object["kind"] = kind;
		object["name"] = name;

		for ( const auto & recorder : recorders )
		{
			Json::Value component{Json::objectValue};
			component["name"] = recorder;
			component["type"] = "Recorder";
			object["components"].append(component);
		}

		if ( !parent.empty() )
		{
			object["parent"] = parent;
		}

		return object;
	};

	/* Siblings in descending byte order, each before its subtree; then the static entities by name. */
	Json::Value expected{Json::arrayValue};
	expected.append(entity("Zed", "Zed", "node", "", {"Odd \"one\"", "Plain"}));
	expected.append(entity(sameParent28, sameParent28, "node", "", {}));
	expected.append(entity(sameParent28 + "/Same", "Same", "node", sameParent28, {}));
	expected.append(entity(sameParent27, sameParent27, "node", "", {}));
	expected.append(entity(sameParent27 + "/Same", "Same", "node", sameParent27, {"Probe"}));
	expected.append(entity("Quote\"d", "Quote\"d", "node", "", {}));
	expected.append(entity("e", "e", "node", "Quote\"d", {}));
	expected.append(entity(parent33, parent33, "node", "", {}));
	expected.append(entity("d", "d", "node", parent33, {}));
	expected.append(entity(parent32, parent32, "node", "", {}));
	expected.append(entity("c", "c", "node", parent32, {}));
	expected.append(entity(static32, static32, "staticEntity", "", {}));
	expected.append(entity(static33, static33, "staticEntity", "", {}));
	expected.append(entity("Static\"", "Static\"", "staticEntity", "", {}));

	const auto reply = this->run("listEntities()");
	ASSERT_TRUE(reply.success);
	EXPECT_EQ(reply.messages, Strings{Base::FastJSON::stringify(expected)});
}

/* The listing walks the scene's own entries with plain views: while a logics thread ticks the scene and moves every
 * car in its phases, as the engine's does, each listing is whole and the same (under ThreadSanitizer: no race). */
TEST_F(SceneManagerEntitiesTest, AListingMadeWhileTheLogicsThreadMovesEntitiesIsWhole)
{
	constexpr int Cars{40};
	constexpr int Statics{20};
	const auto scene = this->activeScene("Traffic", true);
	std::vector< std::shared_ptr< Node > > cars;

	for ( int car = 0; car < Cars; ++car )
	{
		cars.push_back(scene->root()->createChild("Car" + std::to_string(car)));
		static_cast< void >(cars.back()->createChild("Body"));
		static_cast< void >(cars.back()->createChild("Wheel"));
	}

	for ( int entity = 0; entity < Statics; ++entity )
	{
		static_cast< void >(scene->createStaticEntity("Prop" + std::to_string(entity), Node::Frame{}));
	}

	const auto reference = this->run("listEntities()");
	ASSERT_TRUE(reference.success);
	ASSERT_EQ(reference.state.size(), static_cast< Json::ArrayIndex >(Cars * 3 + Statics));

	std::atomic_bool stop{false};
	std::atomic_uint64_t cycles{0};
	std::jthread logics{[&] {
		for ( uint64_t cycle = 0; !stop.load(); ++cycle )
		{
			const std::lock_guard< std::mutex > logicLock{m_manager.logicMutex()};
			m_manager.enterLogicCycle();
			m_manager.waitForAnnouncedExclusiveAccesses();

			{
				const std::shared_lock< std::shared_mutex > sceneLock{m_manager.sceneMutex()};

				if ( const auto & active = m_manager.activeSceneUnlocked(); active != nullptr )
				{
					for ( const auto & car : cars )
					{
						car->move({0.1F, 0.0F, 0.0F}, Base::Math::TransformSpace::World);
					}

					active->processLogics(cycle, false);
				}
			}

			m_manager.leaveLogicCycle();
			cycles.fetch_add(1);
		}
	}};

	/* Listings until the logics thread has run beside them for a while. */
	for ( int listing = 0; listing < 20 || cycles.load() < 20; ++listing )
	{
		const auto reply = this->run("listEntities()");
		ASSERT_TRUE(reply.success);
		ASSERT_EQ(reply.messages, reference.messages) << "listing " << listing;
	}

	stop.store(true);
	logics.join();
	EXPECT_GT(cycles.load(), 0U);
}

/* The listing reads each entity's components in place, under the entity's components lock: while another thread links
 * and removes components on some entities, each listing is well formed and lists each of them with or without its
 * component, never a part of one, and the other entities as before (under ThreadSanitizer: no race). */
TEST_F(SceneManagerEntitiesTest, AListingMadeWhileAnotherThreadLinksAndRemovesComponentsIsWellFormed)
{
	constexpr int Toggled{8};
	const auto scene = this->activeScene("Workshop", true);
	std::vector< std::shared_ptr< Node > > benches;

	for ( int bench = 0; bench < Toggled; ++bench )
	{
		benches.push_back(scene->root()->createChild("Bench" + std::to_string(bench)));
	}

	const auto shelf = scene->root()->createChild("Shelf");
	Tests::linkRecorder(*shelf, "Kept");
	static_cast< void >(scene->createStaticEntity("Crate", Node::Frame{}));

	const auto reference = this->run("listEntities()");
	ASSERT_TRUE(reference.success);
	ASSERT_EQ(reference.state.size(), static_cast< Json::ArrayIndex >(Toggled + 2));

	std::atomic_bool stop{false};
	std::atomic_uint64_t toggles{0};
	std::jthread worker{[&] {
		while ( !stop.load() )
		{
			for ( const auto & bench : benches )
			{
				Tests::linkRecorder(*bench, "Vice");
			}

			for ( const auto & bench : benches )
			{
				static_cast< void >(bench->removeComponent("Vice"));
			}

			toggles.fetch_add(1);
		}
	}};

	Json::Value vice{Json::arrayValue};
	vice.append(Json::Value{Json::objectValue});
	vice[0]["name"] = "Vice";
	vice[0]["type"] = "Recorder";
	const Json::Value none{Json::arrayValue};

	for ( int listing = 0; listing < 50 || toggles.load() < 20; ++listing )
	{
		const auto reply = this->run("listEntities()");
		ASSERT_TRUE(reply.success);
		ASSERT_EQ(reply.messages.size(), 1U);
		const auto parsed = Base::FastJSON::getRootFromString(reply.messages[0], 8, true);
		ASSERT_TRUE(parsed.has_value()) << "listing " << listing << ": " << reply.messages[0];
		ASSERT_EQ(parsed->size(), reference.state.size()) << "listing " << listing;

		for ( Json::ArrayIndex index = 0; index < parsed->size(); ++index )
		{
			auto entity = (*parsed)[index];
			const auto expected = reference.state[index];

			if ( entity["name"].asString().starts_with("Bench") )
			{
				const auto & components = entity["components"];
				ASSERT_TRUE(components == none || components == vice) << "listing " << listing << ": " << components.toStyledString();
				entity["components"] = none;
			}

			ASSERT_EQ(entity, expected) << "listing " << listing;
		}
	}

	stop.store(true);
	worker.join();
	EXPECT_GT(toggles.load(), 0U);
}

/* The highlighted set keeps the order of addition, holds an entity once, and the replies tell what changed. */
TEST_F(SceneManagerEntitiesTest, TheHighlightedSetKeepsItsOrderAndAnswersWhatChanged)
{
	const auto scene = this->activeScene("Set", true);
	scene->root()->createChild("Alpha");
	scene->root()->createChild("Beta")->createChild("Gamma");

	const std::vector< Tests::SceneExchange > exchanges{
		{"addHighlight(Gamma)", true, Severity::Success, "Entity 'Gamma' added to the highlight."},
		{"addHighlight(Alpha)", true, Severity::Success, "Entity 'Alpha' added to the highlight."},
		{"addHighlight(Beta/Gamma)", true, Severity::Success, "Entity 'Beta/Gamma' was already highlighted."},
		{"getHighlights()", true, Severity::Info, R"(["Gamma","Alpha"])"},
		{"removeHighlight(Beta)", true, Severity::Success, "Entity 'Beta' was not highlighted."},
		{"removeHighlight(Gamma)", true, Severity::Success, "Entity 'Gamma' removed from the highlight."},
		{"highlightEntity(Beta)", true, Severity::Success, "Entity 'Beta' highlighted."},
		{"getHighlights()", true, Severity::Info, R"(["Beta"])"},
		{"clearHighlight()", true, Severity::Success, "Highlight cleared."},
		{"getHighlights()", true, Severity::Info, "[]"},
		{"addHighlight(Nobody)", false, Severity::Error, "No entity at 'Nobody' in the scene 'Set' (SceneManager listEntities() gives every entity's address)."},
	};

	for ( const auto & exchange : exchanges )
	{
		const auto reply = this->run(exchange.line);
		EXPECT_EQ(reply.success, exchange.success) << exchange.line;
		EXPECT_EQ(reply.messages, Strings{exchange.message}) << exchange.line;
	}

	/* A highlighted entity taken out of the tree is named, not addressed. */
	const auto gone = scene->root()->createChild("Gone");
	ASSERT_TRUE(this->run("addHighlight(Gone)").success);
	const auto keep = gone;
	ASSERT_TRUE(scene->root()->destroyChild("Gone"));
	EXPECT_EQ(this->run("getHighlights()").messages, Strings{R"(["Gone"])"});
}

/* The style is engine-wide and clamped to its ranges, with or without an active scene. */
TEST_F(SceneManagerEntitiesTest, TheHighlightStyleIsClampedAndNeedsNoScene)
{
	const auto reply = this->run("setHighlightStyle(2, -1, 0.5, 20, 3)");
	EXPECT_TRUE(reply.success);
	EXPECT_EQ(reply.messages, Strings{"Highlight style set."});

	const auto style = m_harness.renderer().selectionOutline().style();
	EXPECT_EQ(style.color, (std::array< float, 4 >{1.0F, 0.0F, 0.5F, 1.0F}));
	EXPECT_EQ(style.width, 8.0F);
	EXPECT_EQ(style.hiddenOpacity, 1.0F);

	ASSERT_TRUE(this->run("setHighlightStyle(0.25, 0.5, 0.75, 0, -2)").success);
	const auto low = m_harness.renderer().selectionOutline().style();
	EXPECT_EQ(low.width, 1.0F);
	EXPECT_EQ(low.hiddenOpacity, 0.0F);
	EXPECT_EQ(low.color[0], 0.25F);

	const auto missing = this->run("setHighlightStyle(1, 1, 1, 2)");
	EXPECT_FALSE(missing.success);
	EXPECT_EQ(missing.severities, std::vector< Severity >{Severity::Error});
}
