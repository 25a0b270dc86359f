#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Audio/SoundResource.hpp"
#include "Scenes/Component/Audio/SoundEmitterTesting.hpp"
#include "Scenes/Component/ConsoleAdapterTesting.hpp"
#include "Scenes/Component/SoundEmitter.hpp"
#include "Scenes/Component/SoundEmitterConsoleAdapter.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/ExternalTool.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using namespace Tests::SoundEmitterTesting;

		using Reply = Tests::CommandReply;

		/*
		 * The adapter under a stand-in for the scene manager's console object, reaching the fixture's scene as the active
		 * one. The node "Horn" holds the emitter "HornSound", the node "Lamp" a component of another type.
		 */
		class SoundEmitterConsoleAdapterTest : public SoundEmitterFixture
		{
			protected:

				void
				SetUp () override
				{
					SoundEmitterFixture::SetUp();
					ASSERT_FALSE(this->HasFatalFailure());
					std::tie(m_node, m_emitter) = this->emitterAt("Horn");
					ASSERT_NE(m_emitter, nullptr);

					const auto lamp = m_scene->root()->createChild("Lamp");
					ASSERT_TRUE(lamp->linkComponent(std::make_shared< Tests::ComponentDouble >("Bulb", *lamp, "PointLight")));

					ASSERT_TRUE(m_adapter->registerToObject(m_managerObject));
				}

				void
				TearDown () override
				{
					m_node.reset();
					m_emitter.reset();
					SoundEmitterFixture::TearDown();
				}

				/* Runs "SceneManagerService.SoundEmitter.<command>" routed from the manager's object. */
				Reply
				run (const std::string & command)
				{
					return Tests::runCommand(m_managerObject, "SoundEmitter." + command);
				}

				/* The state as getState answers it. */
				Json::Value
				state ()
				{
					const auto reply = this->run("getState(Horn, HornSound)");
					EXPECT_TRUE(reply.success);
					EXPECT_EQ(reply.messages.size(), 1U);

					return reply.state;
				}

				/* A changing command that must succeed: its first message, and the state after it. */
				Json::Value
				changed (const std::string & command, const std::string & message)
				{
					const auto reply = this->run(command);
					EXPECT_TRUE(reply.success) << command;
					EXPECT_EQ(reply.messages.size(), 2U) << command;
					EXPECT_EQ(reply.messages.empty() ? std::string{} : reply.messages[0], message) << command;

					return reply.state;
				}

				/* A command that must fail with this one message. */
				void
				refused (const std::string & command, const std::string & error)
				{
					const auto reply = this->run(command);
					EXPECT_FALSE(reply.success) << command;
					EXPECT_EQ(reply.messages, std::vector< std::string >{error}) << command;
				}

				std::shared_ptr< Node > m_node;
				std::shared_ptr< SoundEmitter > m_emitter;
				Tests::TestControllable m_managerObject{"SceneManagerService"};
				std::unique_ptr< Console::ControllableTrait > m_adapter{makeSoundEmitterConsoleAdapter([this] (const std::function< void (Scene &) > & function) {
					if ( m_scene != nullptr )
					{
						function(*m_scene);
					}
				})};
		};

		TEST_F(SoundEmitterConsoleAdapterTest, TheStateFollowsTheSoundTheSourceAndTheVoices)
		{
			auto state = this->state();
			EXPECT_EQ(state["name"].asString(), "HornSound");
			EXPECT_EQ(state["entity"].asString(), "Horn");
			EXPECT_EQ(state["type"].asString(), "SoundEmitter");
			EXPECT_FALSE(state["playing"].asBool());
			EXPECT_FALSE(state["hasSource"].asBool());
			EXPECT_DOUBLE_EQ(state["gain"].asDouble(), 1.0);
			EXPECT_FALSE(state["velocityDistortion"].asBool());
			EXPECT_EQ(state["oneShots"].asUInt(), 0U);
			EXPECT_TRUE(state["sound"].isNull());
			EXPECT_FALSE(state.isMember("loop"));

			ASSERT_TRUE(m_emitter->attachSound(this->sound(LongSound), true));
			ASSERT_TRUE(m_emitter->playOneShot(this->sound(ShortSound), 1.0F));
			ASSERT_TRUE(m_emitter->playOneShot(this->sound(ShortSound), 1.0F));
			state = this->state();
			EXPECT_TRUE(state["playing"].asBool());
			EXPECT_TRUE(state["hasSource"].asBool());
			EXPECT_EQ(state["sound"].asString(), LongSound);
			EXPECT_TRUE(state["loop"].asBool());
			EXPECT_EQ(state["oneShots"].asUInt(), 2U);

			/* Paused, the source is still held but does not play. */
			state = this->changed("pause(Horn, HornSound)", "Sound emitter 'HornSound' paused.");
			EXPECT_FALSE(state["playing"].asBool());
			EXPECT_TRUE(state["hasSource"].asBool());
			EXPECT_EQ(state["oneShots"].asUInt(), 2U);

			state = this->changed("resume(Horn, HornSound)", "Sound emitter 'HornSound' resumed.");
			EXPECT_TRUE(state["playing"].asBool());
			state = this->changed("rewind(Horn, HornSound)", "Sound emitter 'HornSound' rewound.");
			EXPECT_TRUE(state["playing"].asBool());

			state = this->changed("stop(Horn, HornSound)", "Sound emitter 'HornSound' stopped.");
			EXPECT_FALSE(state["playing"].asBool());
			EXPECT_FALSE(state["hasSource"].asBool());
			EXPECT_EQ(state["oneShots"].asUInt(), 0U);
			EXPECT_EQ(state["sound"].asString(), LongSound) << "the sound stays attached";
			EXPECT_EQ(m_manager->getAvailableSourceCount(), m_poolSize);
		}

		/* The gain is checked before the entity is looked up: a bad gain is reported even for an unknown entity; negative
		 * zero passes and there is no upper bound. */
		TEST_F(SoundEmitterConsoleAdapterTest, TheGainIsCheckedFirstAndReachesAPlayingSound)
		{
			for ( const auto * command : {"setGain(Horn, HornSound, -0.5)", "setGain(Nowhere, HornSound, -0.5)"} )
			{
				this->refused(command, "The gain must be a finite number, 0 or more.");
			}

			EXPECT_FLOAT_EQ(m_emitter->gain(), 1.0F);

			ASSERT_TRUE(m_emitter->attachSound(this->sound(LongSound), true));
			auto state = this->changed("setGain(Horn, HornSound, 0.5)", "Sound emitter 'HornSound' gain set to 0.500000.");
			EXPECT_DOUBLE_EQ(state["gain"].asDouble(), 0.5);
			EXPECT_FLOAT_EQ(m_emitter->source()->getFloatValue(AL_GAIN, -1.0F), 0.5F);

			state = this->changed("setGain(Horn, HornSound, 12)", "Sound emitter 'HornSound' gain set to 12.000000.");
			EXPECT_DOUBLE_EQ(state["gain"].asDouble(), 12.0);
			state = this->changed("setGain(Horn, HornSound, -0.0)", "Sound emitter 'HornSound' gain set to -0.000000.");
			EXPECT_DOUBLE_EQ(state["gain"].asDouble(), 0.0);
			m_emitter->stop();
		}

		/*
		 * setGain(0.5) on a playing sound halves what OpenAL's wave writer writes: a looping 1 kHz tone that sox made, cut
		 * in blocks of 10 ms (ten periods each), holds a level before the command and half of it after, within 1 %.
		 */
		TEST_F(SoundEmitterConsoleAdapterTest, HalfTheGainHalvesTheLevelOfTheWrittenOutput)
		{
			OVALIS_REQUIRE_TOOL("sox");
			const auto path = m_environment.dataStores() / "tone.wav";
			ASSERT_EQ(Tests::runTool({"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", path.string(), "synth", "1", "sine", "1000", "vol", "0.5"}), 0);
			const auto tone = std::make_shared< Audio::SoundResource >(m_environment.manager(), "Tone");
			ASSERT_TRUE(tone->load(path));
			const auto loopFrames = tone->localData().frameCount();
			ASSERT_EQ(loopFrames, 48000U);

			ASSERT_TRUE(m_emitter->attachSound(tone, true));
			ASSERT_TRUE(waitForMixedFrames(*m_emitter->source(), 24000, loopFrames));
			static_cast< void >(this->changed("setGain(Horn, HornSound, 0.5)", "Sound emitter 'HornSound' gain set to 0.500000."));
			ASSERT_TRUE(waitForMixedFrames(*m_emitter->source(), 24000, loopFrames));
			m_emitter->stop();

			const auto output = this->closeAndReadOutput();
			constexpr size_t Block{480};
			std::vector< double > levels;

			for ( size_t first = 0; first + Block <= output.frameCount(); first += Block )
			{
				levels.push_back(Tests::AudioTesting::rms(output, first, first + Block, 0));
			}

			const auto sounding = [] (double level) { return level > 0.01; };
			const auto begin = static_cast< size_t >(std::ranges::find_if(levels, sounding) - levels.begin());
			const auto end = levels.size() - static_cast< size_t >(std::find_if(levels.rbegin(), levels.rend(), sounding) - levels.rbegin());
			/* 20 whole blocks at each end of the sound, away from its first and last (partly filled) ones. */
			ASSERT_GE(end, begin + 50) << "the sound lasted " << end - begin << " blocks";

			const auto median = [&levels] (size_t first) {
				std::vector< double > part(levels.begin() + static_cast< std::ptrdiff_t >(first), levels.begin() + static_cast< std::ptrdiff_t >(first + 20));
				std::ranges::nth_element(part, part.begin() + 10);

				return part[10];
			};

			const double loud = median(begin + 2);
			const double quiet = median(end - 22);
			ASSERT_GT(loud, 0.1);
			EXPECT_NEAR(quiet / loud, 0.5, 0.005) << "levels " << loud << " then " << quiet;
		}

		TEST_F(SoundEmitterConsoleAdapterTest, TheDopplerSwitchFollowsTheCommand)
		{
			auto state = this->changed("setVelocityDistortion(Horn, HornSound, 1)", "Sound emitter 'HornSound' Doppler on.");
			EXPECT_TRUE(state["velocityDistortion"].asBool());
			EXPECT_TRUE(m_emitter->isVelocityDistortionEnabled());

			state = this->changed("setVelocityDistortion(Horn, HornSound, 0)", "Sound emitter 'HornSound' Doppler off.");
			EXPECT_FALSE(state["velocityDistortion"].asBool());
		}

		/* replay answers an error without an attached sound and when no source is free (nothing plays then); with a free
		 * source it plays. pause, resume and rewind need a source. */
		TEST_F(SoundEmitterConsoleAdapterTest, ReplayAndTheTransportCommandsReportWhatTheyCouldNotDo)
		{
			this->refused("replay(Horn, HornSound)", "Sound emitter 'HornSound' has no attached sound to play.");

			for ( const auto * command : {"pause", "resume", "rewind"} )
			{
				this->refused(std::string{command} + "(Horn, HornSound)", "Sound emitter 'HornSound' has no audio source: nothing is playing or paused on it (replay starts its attached sound).");
			}

			std::vector< Audio::SourceRequest > lent;

			while ( auto request = m_manager->requestSource() )
			{
				lent.push_back(std::move(request));
			}

			EXPECT_FALSE(m_emitter->attachSound(this->sound(ShortSound), false));
			this->refused("replay(Horn, HornSound)", "Sound emitter 'HornSound' could not play 'builtin.error': no audio source is free, or the audio layer refused to play it.");
			EXPECT_EQ(m_emitter->source(), nullptr);

			lent.clear();

			const auto state = this->changed("replay(Horn, HornSound)", "Sound emitter 'HornSound' replays 'builtin.error'.");
			EXPECT_TRUE(state["playing"].asBool());
			EXPECT_TRUE(state["hasSource"].asBool());
			EXPECT_FALSE(state["loop"].asBool());

			/* Once the sound ended and the logic cycle gave its source back, replay still plays it; the transport refuses. */
			ASSERT_TRUE(waitFor([this] { return !m_emitter->isPlaying(); }));
			m_emitter->processLogics(*m_scene);
			this->refused("pause(Horn, HornSound)", "Sound emitter 'HornSound' has no audio source: nothing is playing or paused on it (replay starts its attached sound).");
			static_cast< void >(this->changed("replay(Horn, HornSound)", "Sound emitter 'HornSound' replays 'builtin.error'."));
			m_emitter->stop();
		}

		/* What MCP clients are told: every command takes the entity and the component first; only getState reads, and
		 * only replay is not idempotent (a replay restarts the sound). */
		TEST_F(SoundEmitterConsoleAdapterTest, TheCommandsDeclareTheirParametersAndHints)
		{
			using enum Console::CommandHint;
			Testing::expectDeclaredCommands(*m_adapter, "SoundEmitter", "the sound emitter", "SoundEmitter", {
				{"getState", ReadOnly, {"entity", "component"}},
				{"setGain", Idempotent, {"entity", "component", "gain"}},
				{"setVelocityDistortion", Idempotent, {"entity", "component", "enabled"}},
				{"replay", None, {"entity", "component"}},
				{"stop", Idempotent, {"entity", "component"}},
				{"pause", Idempotent, {"entity", "component"}},
				{"resume", Idempotent, {"entity", "component"}},
				{"rewind", Idempotent, {"entity", "component"}}});
		}

		TEST_F(SoundEmitterConsoleAdapterTest, AComponentOfAnotherTypeIsRefused)
		{
			this->refused("stop(Lamp, Bulb)", "The component 'Bulb' of 'Lamp' is a PointLight, not a SoundEmitter.");
			this->refused("getState(Lamp, Bulb)", "The component 'Bulb' of 'Lamp' is a PointLight, not a SoundEmitter.");
		}
	}
}
