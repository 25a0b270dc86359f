#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Audio/Manager.hpp"
#include "Base/FastJSON.hpp"
#include "Console/Expression.hpp"
#include "Input/Manager.hpp"
#include "Notifier.hpp"
#include "Overlay/Manager.hpp"
#include "Scenes/Component/AbstractRibbon.hpp"
#include "Scenes/Component/ConsoleAdapter.hpp"
#include "Scenes/Manager.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/SceneTesting.hpp"

namespace Ovl::Scenes::Component::Testing
{
	using Reply = Ovl::Tests::CommandReply;

	/** @brief A number as a state shows it: printed with five significant digits (the C library's %.5g) and read back. */
	inline
	double
	stateRounded (double value)
	{
		char text[32];
		std::snprintf(text, sizeof(text), "%.5g", value);

		return std::strtod(text, nullptr);
	}

	/** @brief The numbers of a JSON array. */
	inline
	std::vector< double >
	numbersOf (const Json::Value & array)
	{
		std::vector< double > values;

		for ( const auto & value : array )
		{
			values.push_back(value.asDouble());
		}

		return values;
	}

	/** @brief What a command declares to the console and the MCP server: its hints and its parameters ("name?" when optional). */
	struct DeclaredCommand
	{
		const char * name;
		Console::CommandHint hints;
		std::vector< std::string > parameters;
	};

	/**
	 * @brief Expects the adapter, named consoleName, to declare exactly these commands, each opening with the entity
	 * parameter built for the noun and the component parameter built for the type word.
	 */
	inline
	void
	expectDeclaredCommands (const Console::ControllableTrait & adapter, const std::string & consoleName, const std::string & noun, const std::string & typeWord, const std::vector< DeclaredCommand > & expected)
	{
		EXPECT_EQ(adapter.consoleName(), consoleName);
		const auto & commands = adapter.commands();
		EXPECT_EQ(commands.size(), expected.size());

		for ( const auto & item : expected )
		{
			SCOPED_TRACE(item.name);
			ASSERT_TRUE(commands.contains(item.name));
			const auto & command = commands.at(item.name);
			EXPECT_EQ(command.hints, item.hints);
			std::vector< std::string > parameters;

			for ( const auto & parameter : command.parameters )
			{
				parameters.push_back(parameter.name() + (parameter.isOptional() ? "?" : ""));
			}

			EXPECT_EQ(parameters, item.parameters);
			ASSERT_GE(command.parameters.size(), 2U);
			EXPECT_EQ(command.parameters[0].description(), entityParameter(noun).description());
			EXPECT_EQ(command.parameters[1].description(), componentParameter(typeWord).description());
		}
	}

	/**
	 * @brief One command of a table: whether it succeeds, what it answers first (null: the console core's own text)
	 * and, for a success, what its state shows (nothing checked when empty).
	 */
	struct TextCase
	{
		const char * command;
		bool success;
		const char * message;
		std::function< void (const Json::Value &) > check{};
	};

	/**
	 * @brief Runs a table of commands in order: a success answers its message then the state as JSON, which the case
	 * checks; a refusal answers one error output and leaves what states reads (state texts, or anything written as
	 * text) as it was.
	 */
	inline
	void
	expectTextCases (const std::vector< TextCase > & cases, const std::function< Reply (const std::string &) > & run, const std::function< std::vector< std::string > () > & states)
	{
		for ( const auto & textCase : cases )
		{
			const auto before = states();
			const auto reply = run(textCase.command);

			EXPECT_EQ(reply.success, textCase.success) << textCase.command << ": " << (reply.messages.empty() ? "" : reply.messages[0]);
			ASSERT_FALSE(reply.messages.empty()) << textCase.command;

			if ( textCase.message != nullptr )
			{
				EXPECT_EQ(reply.messages[0], textCase.message) << textCase.command;
			}

			if ( textCase.success )
			{
				EXPECT_EQ(reply.kinds, (std::vector< Console::OutputKind >{Console::OutputKind::Text, Console::OutputKind::Json})) << textCase.command;

				if ( textCase.check )
				{
					SCOPED_TRACE(textCase.command);
					textCase.check(reply.state);
				}
			}
			else
			{
				EXPECT_EQ(reply.messages.size(), 1U) << textCase.command;
				EXPECT_EQ(states(), before) << textCase.command << " changed a state";
			}
		}
	}

	/**
	 * @brief Expects the adapter of a ribbon (its replies labelled "Beam", "Path"), reached at target ("Tower, Arc"), to
	 * refuse a new curve or tolerance whose polyline would pass 2^20 points, saying so with the limit, the state and
	 * the revision as they were; then to take the same curve at 1 cm. 80 points round a triangle of 10 km sides give
	 * 79 cubics that split into some 2^14 points each at the smallest tolerance, and some 2^9 at 1 cm.
	 */
	inline
	void
	expectCurvesPastThePointsLimitRefused (AbstractRibbon & ribbon, const std::string & label, const std::string & target, const std::function< Reply (const std::string &) > & run)
	{
		using Vector3 = Base::Math::Vector< 3, float >;

		const std::array< Vector3, 3 > corners{Vector3{0, 0, 0}, Vector3{10000, 0, 0}, Vector3{0, 10000, 0}};
		const std::array< const char *, 3 > cornerTexts{"0 0 0;", "10000 0 0;", "0 10000 0;"};
		std::vector< Vector3 > zigzag;
		std::string zigzagText;

		for ( size_t index = 0; index < 80; ++index )
		{
			zigzag.push_back(corners[index % 3]);
			zigzagText += cornerTexts[index % 3];
		}

		/* The straight ribbon at the smallest tolerance, which a polyline does not use. */
		const auto straightAtTheFloor = [] (AbstractRibbon & straight) {
			ASSERT_TRUE(straight.setPolyline(std::vector< Vector3 >{{0, 0, 0}, {1, 0, 0}}, false));
			ASSERT_TRUE(straight.setTolerance(0.00001F));
		};

		struct LimitCase
		{
			const char * label;
			std::function< void (AbstractRibbon &) > prepare;
			std::string command;
		};

		const std::vector< LimitCase > cases{
			{"a finer tolerance", [&zigzag] (AbstractRibbon & bent) { ASSERT_TRUE(bent.setCatmullRom(zigzag, false, 0.5F)); }, "setTolerance(" + target + ", 0.00001)"},
			{"a Catmull-Rom curve", straightAtTheFloor, "setPoints(" + target + ", CatmullRom, \"" + zigzagText + "\")"},
			{"a closed B-spline", straightAtTheFloor, "setPoints(" + target + ", UniformBSpline, \"" + zigzagText + "\", true)"}};

		const auto stateText = [&] {
			const auto reply = run("getState(" + target + ")");
			EXPECT_TRUE(reply.success) << target;

			return reply.messages.empty() ? std::string{} : reply.messages[0];
		};

		for ( const auto & limitCase : cases )
		{
			limitCase.prepare(ribbon);
			ASSERT_FALSE(::testing::Test::HasFatalFailure()) << limitCase.label;

			const auto revision = ribbon.renderStateRevision();
			const auto before = stateText();
			const auto reply = run(limitCase.command);

			EXPECT_FALSE(reply.success) << limitCase.label;
			EXPECT_EQ(reply.messages, std::vector< std::string >{label + " '" + ribbon.name() + "' keeps its curve: the new one would be drawn with more than 1048576 points (raise the tolerance or give fewer points)."}) << limitCase.label;
			EXPECT_EQ(stateText(), before) << limitCase.label;
			EXPECT_EQ(ribbon.renderStateRevision(), revision) << limitCase.label;
		}

		/* At 1 cm the same zigzag is taken. */
		ASSERT_TRUE(ribbon.setTolerance(0.01F));
		const auto reply = run("setPoints(" + target + ", CatmullRom, \"" + zigzagText + "\")");
		ASSERT_TRUE(reply.success) << (reply.messages.empty() ? "" : reply.messages[0]);
		EXPECT_EQ(reply.messages[0], label + " '" + ribbon.name() + "' curve set.");
		EXPECT_EQ(reply.state["kind"].asString(), "CatmullRom");
		EXPECT_EQ(reply.state["sourcePointCount"].asUInt(), 80U);
	}

	/**
	 * @brief A component console adapter under a stand-in for the scene manager's console object, reaching a scene
	 * through the manager's exclusive access while the test makes it the active one (m_activeScene, null for none).
	 */
	class ConsoleAdapterFixture : public ::testing::Test
	{
		protected:

			using Maker = std::function< std::unique_ptr< Console::ControllableTrait > (ActiveSceneAccess) >;

			/** @brief The adapter that make builds, its console object named objectName, over a scene of that name. */
			ConsoleAdapterFixture (const std::string & sceneName, std::string objectName, const Maker & make)
				: m_scene{Ovl::Tests::makeScene(sceneName)},
				m_objectName{std::move(objectName)},
				m_adapter{make(this->access())}
			{
			}

			/** @brief The manager's exclusive access to the active scene, as the fixture gives its adapter (for more adapters). */
			ActiveSceneAccess
			access ()
			{
				return [this] (const std::function< void (Scene &) > & function) {
					const ExclusiveAccess exclusive{m_manager};

					if ( m_activeScene != nullptr )
					{
						function(*m_activeScene);
					}
				};
			}

			/** @brief Puts the adapter under the manager's object; a subclass's SetUp calls it. */
			void
			registerAdapter ()
			{
				ASSERT_TRUE(m_adapter->registerToObject(m_managerObject));
			}

			/** @brief Runs "SceneManagerService.<object>.<command>" routed from the manager's object. */
			Reply
			run (const std::string & command)
			{
				return Ovl::Tests::runCommand(m_managerObject, m_objectName + "." + command);
			}

			/** @brief A console line routed down from the manager's object, naming its object ("SpotLight.setRadius(...)"). */
			Reply
			line (const std::string & command)
			{
				return Ovl::Tests::runCommand(m_managerObject, command);
			}

			/** @brief The state text a getState line answers, alone as JSON. */
			std::string
			stateText (const std::string & query)
			{
				const auto reply = this->line(query);
				EXPECT_TRUE(reply.success) << query;
				EXPECT_EQ(reply.kinds, std::vector< Console::OutputKind >{Console::OutputKind::Json}) << query;

				return reply.messages.empty() ? std::string{} : reply.messages[0];
			}

			/** @brief The state texts of the getState lines. */
			std::vector< std::string >
			statesOf (const std::vector< std::string > & queries)
			{
				std::vector< std::string > states;

				for ( const auto & query : queries )
				{
					states.push_back(this->stateText(query));
				}

				return states;
			}

			/**
			 * @brief Runs a table of lines (expectTextCases): a refusal leaves the state text of every getState line byte
			 * for byte as it was.
			 */
			void
			expectCases (const std::vector< TextCase > & cases, const std::vector< std::string > & stateQueries)
			{
				expectTextCases(cases, [this] (const std::string & command) { return this->line(command); }, [this, &stateQueries] { return this->statesOf(stateQueries); });
			}

			/** @brief The state a read-only command answers, alone as JSON. */
			Json::Value
			stateOf (const std::string & command)
			{
				const auto reply = this->run(command);
				EXPECT_TRUE(reply.success) << command;
				EXPECT_EQ(reply.kinds, std::vector< Console::OutputKind >{Console::OutputKind::Json}) << command;

				return reply.state;
			}

			/** @brief A node of that name under the parent, the scene's root when none is given. */
			std::shared_ptr< Node >
			node (const std::string & name, const std::shared_ptr< Node > & parent = nullptr)
			{
				auto child = (parent != nullptr ? parent : m_scene.root())->createChild(name);
				EXPECT_NE(child, nullptr) << name;

				return child;
			}

			/** @brief The component, linked to the node. */
			template< typename component_t >
			std::shared_ptr< component_t >
			link (std::shared_ptr< component_t > component, Node & node)
			{
				EXPECT_TRUE(node.linkComponent(component)) << component->name();

				return component;
			}

			/* A manager over a renderer that is not started: only its exclusive access serves. */
			Ovl::Tests::RendererHarness m_harness{{"--window-less"}};
			Audio::Manager m_audio;
			Input::Manager m_input{m_harness.platform().primaryServices(), m_harness.platform().window()};
			Overlay::Manager m_overlay{m_harness.platform().primaryServices(), m_harness.resources()};
			Notifier m_notifier{m_overlay, 0};
			Manager m_manager{m_harness.platform().primaryServices(), m_harness.resources(), m_input, m_audio, m_notifier};
			Scene m_scene;
			Scene * m_activeScene{&m_scene};
			Ovl::Tests::TestControllable m_managerObject{"SceneManagerService"};
			const std::string m_objectName;
			std::unique_ptr< Console::ControllableTrait > m_adapter;
	};
}
