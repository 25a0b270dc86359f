#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConsoleAdapterTesting.hpp"
#include "Scenes/Component/ConsoleAdapterGroups.hpp"
#include "Scenes/Component/NodeAnimation.hpp"
#include "Scenes/Component/NodeAnimationConsoleAdapter.hpp"
#include "Scenes/Node.hpp"
#include "Support/EntityDoubles.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Console::OutputKind;
		using Vector3 = Base::Math::Vector< 3, float >;
		using Frame = Base::Math::CartesianFrame< float >;

		/* The two position keys of the clip "Move", at 0 s and 1 s, and the rest frame of the node it drives. */
		const Vector3 From{-2.0F, 1.0F, 4.0F};
		const Vector3 To{6.0F, 3.0F, -4.0F};
		const Vector3 Rest{1.0F, 2.0F, 3.0F};

		/* Where a linear key pair puts the node at a time of the 1 s clip. */
		[[nodiscard]]
		Vector3
		interpolated (float seconds)
		{
			return From + (To - From) * seconds;
		}

		void
		expectAt (const Node & node, const Vector3 & expected, const std::string & what)
		{
			const auto position = node.localCoordinates().position();

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				EXPECT_NEAR(position[axis], expected[axis], 1.0e-5F) << what << ", axis " << axis;
			}
		}

		/* A clip of one channel: the position of target 0 from one key to another over a second. */
		[[nodiscard]]
		std::shared_ptr< const NodeAnimation::Clip >
		positionClip (const std::string & name, const Vector3 & from, const Vector3 & to)
		{
			Base::Animation::AnimationChannel< float > channel;
			channel.targetJoint = 0;
			channel.targetPath = Base::Animation::TargetPath::Translation;
			channel.vectorKeys = {{0.0F, from, {}, {}}, {1.0F, to, {}, {}}};

			auto clip = std::make_shared< NodeAnimation::Clip >();
			clip->name = name;
			clip->duration = 1.0F;
			clip->channels.push_back(channel);

			return clip;
		}

		/*
		 * The adapter reaching the scene "Studio" (Testing::ConsoleAdapterFixture). The node "Arm", at rest at (1, 2, 3),
		 * holds the animation "Moves" that drives it with the clips "Move" and "Idle"; the node "Lamp" holds a component
		 * of another type.
		 */
		class NodeAnimationConsoleAdapterTest : public Testing::ConsoleAdapterFixture
		{
			protected:

				NodeAnimationConsoleAdapterTest ()
					: ConsoleAdapterFixture{"Studio", "NodeAnimation", &makeNodeAnimationConsoleAdapter}
				{
				}

				void
				SetUp () override
				{
					m_arm = m_scene.root()->createChild("Arm", Frame{Rest}, 0);
					ASSERT_NE(m_arm, nullptr);
					m_animation = std::make_shared< NodeAnimation >("Moves", *m_arm);
					ASSERT_TRUE(m_arm->linkComponent(m_animation));
					m_animation->bindTarget(0, m_arm);
					m_animation->addClip(positionClip("Move", From, To));
					m_animation->addClip(positionClip("Idle", Rest, Rest));

					const auto lamp = m_scene.root()->createChild("Lamp");
					ASSERT_NE(lamp, nullptr);
					ASSERT_TRUE(lamp->linkComponent(std::make_shared< Tests::ComponentDouble >("Bulb", *lamp, "PointLight")));

					this->registerAdapter();
				}

				void
				cycles (int count)
				{
					for ( int cycle = 0; cycle < count; ++cycle )
					{
						m_animation->processLogics(m_scene);
					}
				}

				/* The state text getState answers, byte for byte. */
				[[nodiscard]]
				std::string
				stateText ()
				{
					const auto reply = this->run("getState(Arm, Moves)");
					EXPECT_TRUE(reply.success);

					return reply.messages.empty() ? std::string{} : reply.messages[0];
				}

				std::shared_ptr< Node > m_arm;
				std::shared_ptr< NodeAnimation > m_animation;
		};

		TEST_F(NodeAnimationConsoleAdapterTest, TheStateListsTheClipsAndThePlayback)
		{
			const auto state = this->stateOf("getState(Arm, Moves)");

			EXPECT_EQ(state["name"].asString(), "Moves");
			EXPECT_EQ(state["entity"].asString(), "Arm");
			EXPECT_EQ(state["type"].asString(), "NodeAnimation");
			EXPECT_FALSE(state["playing"].asBool());
			EXPECT_EQ(state["activeClip"].asString(), "");
			EXPECT_EQ(state["wrap"].asString(), "Once");
			EXPECT_DOUBLE_EQ(state["speed"].asDouble(), 1.0);
			ASSERT_EQ(state["clips"].size(), 2U);
			EXPECT_EQ(state["clips"][0].asString(), "Idle") << "in ascending order";
			EXPECT_EQ(state["clips"][1].asString(), "Move");
		}

		/* The node follows the clip as the console plays it: half way after 30 cycles, turned by the ping-pong, frozen, then at rest. */
		TEST_F(NodeAnimationConsoleAdapterTest, PlaySpeedAndStopDriveTheNode)
		{
			auto reply = this->run("play(Arm, Moves, Move, PingPong)");
			ASSERT_TRUE(reply.success) << (reply.messages.empty() ? "" : reply.messages[0]);
			EXPECT_EQ(reply.kinds, (std::vector< OutputKind >{OutputKind::Text, OutputKind::Json}));
			EXPECT_EQ(reply.messages[0], "Node animation 'Moves' plays 'Move'.");
			EXPECT_TRUE(reply.state["playing"].asBool());
			EXPECT_EQ(reply.state["activeClip"].asString(), "Move");
			EXPECT_EQ(reply.state["wrap"].asString(), "PingPong");
			expectAt(*m_arm, From, "the first frame at once");

			this->cycles(30);
			expectAt(*m_arm, interpolated(0.5F), "after 30 cycles");

			/* 75 cycles in, the ping-pong is on its way back (a loop would have started again at 0.25 s). */
			this->cycles(45);
			expectAt(*m_arm, interpolated(0.75F), "after 75 cycles");

			reply = this->run("setSpeed(Arm, Moves, 0)");
			ASSERT_TRUE(reply.success);
			EXPECT_EQ(reply.messages[0], "Node animation 'Moves' speed set to 0.000000.");
			EXPECT_DOUBLE_EQ(reply.state["speed"].asDouble(), 0.0);
			this->cycles(30);
			expectAt(*m_arm, interpolated(0.75F), "frozen");
			EXPECT_TRUE(m_animation->isPlaying());

			reply = this->run("setSpeed(Arm, Moves, 1.5)");
			ASSERT_TRUE(reply.success);
			EXPECT_EQ(reply.messages[0], "Node animation 'Moves' speed set to 1.500000.");

			reply = this->run("stop(Arm, Moves)");
			ASSERT_TRUE(reply.success);
			EXPECT_EQ(reply.messages[0], "Node animation 'Moves' stopped (rest frame restored).");
			EXPECT_FALSE(reply.state["playing"].asBool());
			EXPECT_EQ(reply.state["activeClip"].asString(), "");
			expectAt(*m_arm, Rest, "the rest frame");

			/* Without a wrap argument the clip loops; a stopped animation stops again with the same reply. */
			reply = this->run("play(Arm, Moves, Move)");
			ASSERT_TRUE(reply.success);
			EXPECT_EQ(reply.state["wrap"].asString(), "Loop");
			ASSERT_TRUE(this->run("stop(Arm, Moves)").success);
			reply = this->run("stop(Arm, Moves)");
			ASSERT_TRUE(reply.success);
			EXPECT_EQ(reply.messages[0], "Node animation 'Moves' stopped (rest frame restored).");
		}

		/* Each refusal answers its text, the argument checks even with no scene, and leaves the playing animation byte-identical. */
		TEST_F(NodeAnimationConsoleAdapterTest, RefusalsAnswerTheirTextAndChangeNothing)
		{
			ASSERT_TRUE(this->run("play(Arm, Moves, Move, PingPong)").success);
			this->cycles(10);
			const auto before = this->stateText();
			const auto position = m_arm->localCoordinates().position();

			struct Case
			{
				const char * command;
				bool sceneActive;
				const char * error;
			};

			constexpr auto Wrap{"Unknown wrap mode 'loop': Once, Loop or PingPong."};
			constexpr auto Speed{"The speed must be a finite number, 0 or more."};

			const std::vector< Case > cases{
				{"play(Arm, Moves, Move, loop)", true, Wrap},
				{"play(Arm, Moves, Move, loop)", false, Wrap},
				{"play(Nowhere, Moves, Move, loop)", true, Wrap},
				{"setSpeed(Arm, Moves, -1)", false, Speed},
				{"setSpeed(Nowhere, Moves, -0.001)", true, Speed},
				{"setSpeed(Arm, Moves, inf)", true, "Argument 'speed' expects a float, got 'inf'."},
				{"play(Arm, Moves, Walk)", true, "Node animation 'Moves' has no clip named 'Walk' (getState lists them)."},
				{"play(Arm, Moves, move)", true, "Node animation 'Moves' has no clip named 'move' (getState lists them)."},
				{"stop(Arm, Moves)", false, "No active scene !"},
				{"stop(Arm, Wheel)", true, "'Arm' has no component named 'Wheel' (SceneManager listEntityComponents(entity) lists them)."},
				{"stop(Lamp, Bulb)", true, "The component 'Bulb' of 'Lamp' is a PointLight, not a NodeAnimation."},
				{"setSpeed(Lamp, Bulb, 2)", true, "The component 'Bulb' of 'Lamp' is a PointLight, not a NodeAnimation."}};

			for ( const auto & testCase : cases )
			{
				m_activeScene = testCase.sceneActive ? &m_scene : nullptr;
				const auto reply = this->run(testCase.command);
				m_activeScene = &m_scene;

				EXPECT_FALSE(reply.success) << testCase.command;
				ASSERT_EQ(reply.messages.size(), 1U) << testCase.command;
				EXPECT_EQ(reply.messages[0], testCase.error) << testCase.command;
				EXPECT_EQ(this->stateText(), before) << testCase.command;
				expectAt(*m_arm, position, testCase.command);
			}
		}

		TEST(AnimationConsoleAdaptersTest, TheNodeAnimationAndTheParticlesEmitterAdaptersAreAppendedInThisOrder)
		{
			std::vector< std::unique_ptr< Console::ControllableTrait > > adapters;
			appendAnimationConsoleAdapters([] (const std::function< void (Scene &) > &) { }, adapters);

			ASSERT_EQ(adapters.size(), 2U);
			EXPECT_EQ(adapters[0]->consoleName(), "NodeAnimation");
			EXPECT_EQ(adapters[1]->consoleName(), "ParticlesEmitter");
		}
	}
}
