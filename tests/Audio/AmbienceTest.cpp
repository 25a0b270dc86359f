#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <AL/al.h>

#include <gtest/gtest.h>

#include "Audio/Ambience.hpp"
#include "Audio/AudioTesting.hpp"
#include "Audio/Containers.hpp"
#include "Audio/Filters/LowPass.hpp"
#include "Audio/Manager.hpp"
#include "Audio/SoundResource.hpp"
#include "Resources/ResourcesTesting.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Tests
{
	namespace
	{
		using Audio::Ambience;
		using Audio::AmbienceChannel;
		using Base::Severity;
		using namespace AudioTesting;

		constexpr auto Tag{"Ambience"};

		/* A mono 16-bit PCM WAV file of the wave, written byte by byte. */
		void
		writeWaveFile (const std::filesystem::path & path, const Wave< int16_t > & wave)
		{
			const auto put = [] (std::ofstream & file, uint32_t value, size_t size) {
				for ( size_t index = 0; index < size; ++index )
				{
					file.put(static_cast< char >((value >> (8U * index)) & 0xFFU));
				}
			};

			const auto dataSize = static_cast< uint32_t >(wave.sampleCount() * 2);
			std::filesystem::create_directories(path.parent_path());
			std::ofstream file{path, std::ios::binary};
			file << "RIFF";
			put(file, 36 + dataSize, 4);
			file << "WAVEfmt ";
			put(file, 16, 4);
			put(file, 1, 2);
			put(file, wave.channelCount(), 2);
			put(file, wave.frequency(), 4);
			put(file, wave.frequency() * wave.channelCount() * 2, 4);
			put(file, wave.channelCount() * 2U, 2);
			put(file, 16, 2);
			file << "data";
			put(file, dataSize, 4);

			for ( const auto sample : wave.data() )
			{
				put(file, static_cast< uint16_t >(sample), 2);
			}
		}

		/* The smallest number of logic cycles whose whole milliseconds exceed the delay. */
		uint64_t
		cyclesBeyond (uint32_t delay)
		{
			uint64_t cycles = 0;

			while ( cycles * 1000 / 60 <= delay )
			{
				++cycles;
			}

			return cycles;
		}

		/* The source's vector property as OpenAL holds it. */
		std::array< float, 3 >
		sourceVector (const Audio::Source & source, ALenum parameter)
		{
			std::array< float, 3 > value{};
			::alGetSource3f(source.identifier(), parameter, &value[0], &value[1], &value[2]);

			return value;
		}

		int
		sourceState (const Audio::Source & source)
		{
			return source.getIntValue(AL_SOURCE_STATE, 0);
		}

		/*
		 * The audio service on the wave writer over a resource manager whose "Sounds" store holds "second" (1 s at
		 * 48 kHz), "blip" (0.1 s) and "bed" (0.2 s), and one ambience over its pool.
		 */
		class AmbienceTest : public testing::Test
		{
			protected:

				explicit AmbienceTest (std::vector< std::string > arguments = {}) : m_environment{std::move(arguments)} { writeConfiguration(); }

				void
				SetUp () override
				{
					ASSERT_TRUE(m_environment.servicesUp());
					writeWaveFile(m_environment.dataStores() / "Sounds" / "second.wav", sine(440.0, 1.0));
					writeWaveFile(m_environment.dataStores() / "Sounds" / "blip.wav", sine(880.0, 0.1));
					writeWaveFile(m_environment.dataStores() / "Sounds" / "bed.wav", sine(220.0, 0.2));
					m_environment.start([] (Resources::Manager & resources) { Audio::declareContainers(resources); });
					m_manager = std::make_unique< Audio::Manager >(m_environment.services(), m_environment.manager());
					ASSERT_TRUE(m_manager->initialize());
					m_ambience = std::make_unique< Ambience >(*m_manager);
				}

				void
				TearDown () override
				{
					m_ambience.reset();

					if ( m_manager != nullptr )
					{
						static_cast< void >(m_manager->terminate());
					}
				}

				/* A sound of the store, loaded on this thread. */
				[[nodiscard]]
				std::shared_ptr< Audio::SoundResource >
				sound (const std::string & name) const
				{
					auto resource = m_environment.manager().container< Audio::SoundResource >()->getResource(name, false);
					EXPECT_TRUE(resource != nullptr && resource->isLoaded()) << name;

					return resource;
				}

				/* Writes a sound-set file and returns its path. */
				[[nodiscard]]
				std::filesystem::path
				soundSet (const std::string & text, const std::string & name = "set.json") const
				{
					return m_environment.writeData("Ambiences/" + name, text);
				}

				/* Loads a sound set whose sounds are loaded first. */
				void
				loadLoaded (const std::string & text)
				{
					for ( const auto * name : {"second", "blip", "bed"} )
					{
						static_cast< void >(sound(name));
					}

					ASSERT_TRUE(m_ambience->loadSoundSet(m_environment.manager(), soundSet(text)));
				}

				/* Updates until a channel starts an effect. @return The updates it took (including that one). */
				size_t
				updateUntilPlay (const AmbienceChannel & channel)
				{
					size_t updates = 0;

					do
					{
						m_ambience->update();
						++updates;
					}
					while ( channel.elapsedCycles() != 0 && updates < 1000 );

					return updates;
				}

				ResourcesEnvironment m_environment;
				std::unique_ptr< Audio::Manager > m_manager;
				std::unique_ptr< Ambience > m_ambience;
		};

		class AmbienceWithoutAudioTest : public AmbienceTest
		{
			protected:

				AmbienceWithoutAudioTest () : AmbienceTest{{"--disable-audio"}} {}
		};

		/* A loop and three channels hold four pooled sources while playing, none once suspended or stopped. */
		TEST_F(AmbienceTest, ThreeChannelsAndALoopLeaseFourSourcesAndGiveThemAllBack)
		{
			loadLoaded(R"({"ChannelCount": 3, "LoopSoundEffect": {"ResourceName": "bed", "Gain": 0.5}, "SoundEffectCollection": [{"ResourceName": "blip"}]})");
			const auto free = m_manager->getAvailableSourceCount();
			ASSERT_GT(free, 4U);

			m_ambience->start();

			ASSERT_EQ(m_ambience->state(), Ambience::State::Playing);
			EXPECT_EQ(m_manager->getAvailableSourceCount(), free - 4);
			EXPECT_EQ(m_ambience->channels().size(), 3U);
			ASSERT_NE(m_ambience->loopSource(), nullptr);
			const auto & loop = *m_ambience->loopSource();
			EXPECT_EQ(sourceState(loop), AL_PLAYING);
			EXPECT_EQ(loop.getIntValue(AL_LOOPING, 0), AL_TRUE);
			EXPECT_EQ(loop.getIntValue(AL_SOURCE_RELATIVE, 0), AL_TRUE);
			EXPECT_FLOAT_EQ(loop.getFloatValue(AL_GAIN, 0.0F), 0.5F);

			m_ambience->suspend();
			EXPECT_TRUE(m_ambience->isSuspended());
			EXPECT_EQ(m_manager->getAvailableSourceCount(), free);
			EXPECT_TRUE(m_ambience->channels().empty());
			EXPECT_EQ(m_ambience->loopSource(), nullptr);

			m_ambience->wakeup();
			EXPECT_EQ(m_manager->getAvailableSourceCount(), free - 4);
			ASSERT_NE(m_ambience->loopSource(), nullptr);
			EXPECT_EQ(sourceState(*m_ambience->loopSource()), AL_PLAYING);

			m_ambience->stop();
			EXPECT_EQ(m_ambience->state(), Ambience::State::Stopped);
			EXPECT_EQ(m_manager->getAvailableSourceCount(), free);
			EXPECT_TRUE(m_ambience->channels().empty());
			EXPECT_EQ(m_ambience->loopSource(), nullptr);
		}

		/* "ChannelCount" and "Radius" as the channels get them: count, and reference and maximum distances. */
		TEST_F(AmbienceTest, ChannelCountAndRadiusShapeTheChannels)
		{
			struct Case
			{
				const char * text;
				size_t channels;
				bool loop;
				float radius;
			};

			const std::vector< Case > cases{
				{R"({"Radius": -20, "SoundEffectCollection": [{"ResourceName": "blip"}]})", 4, false, 20.0F},
				{R"({"Radius": 0.5, "ChannelCount": 0, "SoundEffectCollection": [{"ResourceName": "blip"}]})", 1, false, 1.0F},
				{R"({"ChannelCount": 3, "SoundEffectCollection": [{"ResourceName": "blip"}]})", 3, false, 1000.0F},
				{R"({"ChannelCount": -3, "Radius": "far", "SoundEffectCollection": [{"ResourceName": "blip"}]})", 4, false, 1000.0F},
				{R"({"ChannelCount": 2.5, "Radius": 1e300, "SoundEffectCollection": [{"ResourceName": "blip"}]})", 2, false, 1000.0F},
				/* Only a loop: no channel, and update() has nothing to do. */
				{R"({"ChannelCount": 3, "Radius": 7, "LoopSoundEffect": {"ResourceName": "bed"}})", 0, true, 7.0F}
			};

			const auto free = m_manager->getAvailableSourceCount();

			for ( const auto & item : cases )
			{
				SCOPED_TRACE(item.text);
				loadLoaded(item.text);
				EXPECT_FLOAT_EQ(m_ambience->radius(), item.radius);

				m_ambience->start();
				for ( int cycle = 0; cycle < 10; ++cycle )
				{
					m_ambience->update();
				}

				ASSERT_EQ(m_ambience->state(), Ambience::State::Playing);
				EXPECT_EQ(m_ambience->channels().size(), item.channels);
				EXPECT_EQ(m_ambience->loopSource() != nullptr, item.loop);
				EXPECT_EQ(m_manager->getAvailableSourceCount(), free - item.channels - (item.loop ? 1 : 0));

				for ( const auto & channel : m_ambience->channels() )
				{
					EXPECT_FLOAT_EQ(channel.source().getFloatValue(AL_REFERENCE_DISTANCE, 0.0F), item.radius / 2.0F);
					EXPECT_FLOAT_EQ(channel.source().getFloatValue(AL_MAX_DISTANCE, 0.0F), item.radius * 2.0F);
				}

				/* A new radius reaches the channels at once. */
				m_ambience->setRadius(-30.0F);
				for ( const auto & channel : m_ambience->channels() )
				{
					EXPECT_FLOAT_EQ(channel.source().getFloatValue(AL_REFERENCE_DISTANCE, 0.0F), 15.0F);
					EXPECT_FLOAT_EQ(channel.source().getFloatValue(AL_MAX_DISTANCE, 0.0F), 60.0F);
				}

				/* Loading the next set stops this one and gives its sources back. */
			}

			ASSERT_TRUE(m_ambience->loadSoundSet(m_environment.manager(), soundSet("{}")));
			EXPECT_EQ(m_ambience->state(), Ambience::State::Stopped);
			EXPECT_EQ(m_manager->getAvailableSourceCount(), free);

			m_ambience->setRadius(std::numeric_limits< float >::quiet_NaN());
			EXPECT_FLOAT_EQ(m_ambience->radius(), 1.0F);
			m_ambience->setRadius(std::numeric_limits< float >::infinity());
			EXPECT_TRUE(std::isfinite(m_ambience->radius() * 2.0F));
		}

		/* Every truncation of a sound set, a nesting too deep and a missing file fail with one Error and leave the defaults. */
		TEST_F(AmbienceTest, HostileSoundSetsFailWithAMessage)
		{
			const std::string text{R"({"ChannelCount": 2, "Radius": 30, "LoopSoundEffect": {"ResourceName": "bed", "Gain": 0.4}, "SoundEffectCollection": [{"ResourceName": "blip", "MinimumPitch": 0.8, "Relative": false}]})"};
			const auto valid = soundSet(text, "valid.json");

			std::vector< std::filesystem::path > paths;

			for ( size_t length = 0; length < text.size(); ++length )
			{
				paths.push_back(soundSet(text.substr(0, length), "truncated-" + std::to_string(length) + ".json"));
			}

			paths.push_back(soundSet(std::string(16, '[') + std::string(16, ']'), "deep.json"));
			paths.push_back(soundSet(R"({"ChannelCount": 2,})", "trailing-comma.json"));
			paths.push_back(m_environment.dataStores() / "Ambiences" / "absent.json");
			paths.push_back(m_environment.dataStores() / "Ambiences");
			paths.push_back(m_environment.dataStores() / "Ambiences" / "name with \"quotes\" and \\.json");

			for ( const auto & path : paths )
			{
				SCOPED_TRACE(path.filename().string());
				ASSERT_TRUE(m_ambience->loadSoundSet(m_environment.manager(), valid));
				ASSERT_EQ(m_ambience->sounds().size(), 1U);
				TraceCapture capture;

				EXPECT_FALSE(m_ambience->loadSoundSet(m_environment.manager(), path));

				std::string quoted;

				for ( const char character : path.string() )
				{
					if ( character == '"' || character == '\\' )
					{
						quoted += '\\';
					}

					quoted += character;
				}

				EXPECT_EQ(capture.count(Severity::Error, Tag, "Unable to read file \"" + quoted + "\" !"), 1U);
				EXPECT_EQ(m_ambience->state(), Ambience::State::Stopped);
				EXPECT_EQ(m_ambience->channelCount(), Ambience::DefaultChannelCount);
				EXPECT_FLOAT_EQ(m_ambience->radius(), Ambience::DefaultRadius);
				EXPECT_FLOAT_EQ(m_ambience->loopGain(), Ambience::DefaultLoopGain);
				EXPECT_EQ(m_ambience->loopSound(), nullptr);
				EXPECT_TRUE(m_ambience->sounds().empty());
			}
		}

		/* Bad sections are traced and skipped; the file still counts as read. */
		TEST_F(AmbienceTest, IllFormedSectionsAreTracedAndSkipped)
		{
			struct Case
			{
				const char * text;
				std::vector< std::string > errors;
				bool loop;
				size_t sounds;
			};

			const std::vector< Case > cases{
				{R"({"LoopSoundEffect": 5})", {"The 'LoopSoundEffect' section in JSON file is ill-formed !"}, false, 0},
				{R"({"LoopSoundEffect": {"Gain": 1}})", {"The loop sound effect resource name is empty or unspecified !"}, false, 0},
				{R"({"LoopSoundEffect": {"ResourceName": ""}})", {"The loop sound effect resource name is empty or unspecified !"}, false, 0},
				{R"({"LoopSoundEffect": {"ResourceName": "bed"}, "SoundEffectCollection": {"ResourceName": "blip"}})", {"The 'SoundEffectCollection' section in JSON file is ill-formed !"}, true, 0},
				{R"({"SoundEffectCollection": [3, {"Gain": 1}, {"ResourceName": "blip"}, {"ResourceName": 4}, "blip"]})",
					{"A sound effect section in JSON file is ill-formed !", "A sound effect resource name is empty or unspecified !", "A sound effect resource name is empty or unspecified !", "A sound effect section in JSON file is ill-formed !"}, false, 1},
				{R"([{"ResourceName": "blip"}])", {}, false, 0}
			};

			for ( const auto & item : cases )
			{
				SCOPED_TRACE(item.text);
				TraceCapture capture;

				loadLoaded(item.text);

				std::vector< std::string > errors;

				for ( const auto & entry : capture.entries() )
				{
					if ( entry.tag == Tag )
					{
						EXPECT_EQ(entry.severity, Severity::Error);
						errors.push_back(entry.message);
					}
				}

				EXPECT_EQ(errors, item.errors);
				EXPECT_EQ(m_ambience->loopSound() != nullptr, item.loop);
				EXPECT_EQ(m_ambience->sounds().size(), item.sounds);
				EXPECT_EQ(m_ambience->channelCount(), Ambience::DefaultChannelCount);
			}
		}

		/* The keys of an entry as the effect list keeps them: pitches in order, near-zero pitches 1, negative gains 0.75. */
		TEST_F(AmbienceTest, SoundSetEntriesAreNormalised)
		{
			loadLoaded(R"({"LoopSoundEffect": {"ResourceName": "bed", "Gain": -1}, "SoundEffectCollection": [
				{"ResourceName": "blip", "MinimumPitch": 2, "MaximumPitch": 0.5},
				{"ResourceName": "blip", "MinimumPitch": 0, "MaximumPitch": 0},
				{"ResourceName": "blip", "Gain": -1, "Relative": false, "RadialVelocity": -3},
				{"ResourceName": "second", "Gain": 0.25, "MaximumPitch": 1.5}]})");

			struct Expected
			{
				const char * name;
				float gain;
				float minimumPitch;
				float maximumPitch;
				float radialVelocity;
				bool relative;
			};

			const std::vector< Expected > expected{
				{"blip", 0.75F, 0.5F, 2.0F, 0.0F, true},
				{"blip", 0.75F, 1.0F, 1.0F, 0.0F, true},
				{"blip", 0.75F, 1.0F, 1.0F, 3.0F, false},
				{"second", 0.25F, 1.0F, 1.5F, 0.0F, true}
			};

			/* A loop gain has no bound. */
			EXPECT_FLOAT_EQ(m_ambience->loopGain(), -1.0F);
			ASSERT_NE(m_ambience->loopSound(), nullptr);
			EXPECT_EQ(m_ambience->loopSound()->name(), "bed");
			ASSERT_EQ(m_ambience->sounds().size(), expected.size());

			for ( size_t index = 0; index < expected.size(); ++index )
			{
				SCOPED_TRACE(index);
				const auto & entry = m_ambience->sounds()[index];
				ASSERT_NE(entry.sound, nullptr);
				EXPECT_EQ(entry.sound->name(), expected[index].name);
				EXPECT_FLOAT_EQ(entry.gain, expected[index].gain);
				EXPECT_FLOAT_EQ(entry.minimumPitch, expected[index].minimumPitch);
				EXPECT_FLOAT_EQ(entry.maximumPitch, expected[index].maximumPitch);
				EXPECT_FLOAT_EQ(entry.radialVelocity, expected[index].radialVelocity);
				EXPECT_EQ(entry.relative, expected[index].relative);
			}

			/* Built in code: not relative by default; a gain that is not a number leaves 0.75; null sounds refused. */
			const auto blip = sound("blip");
			ASSERT_TRUE(m_ambience->addSound(Audio::AmbienceSound{blip}));
			EXPECT_FALSE(m_ambience->sounds().back().relative);
			ASSERT_TRUE(m_ambience->addSound(blip, std::numeric_limits< float >::quiet_NaN(), true, 1.0F, 1.0F, 0.0F));
			EXPECT_FLOAT_EQ(m_ambience->sounds().back().gain, 0.75F);

			TraceCapture capture;
			EXPECT_FALSE(m_ambience->addSound(Audio::AmbienceSound{nullptr}));
			EXPECT_FALSE(m_ambience->addSound(nullptr, 1.0F, true, 1.0F, 1.0F, 0.0F));
			EXPECT_FALSE(m_ambience->setLoopSound(nullptr, 1.0F));
			EXPECT_EQ(capture.count(Severity::Error, Tag, "The sound resource is null !"), 3U);
			EXPECT_EQ(m_ambience->sounds().size(), expected.size() + 2);
			EXPECT_EQ(m_ambience->loopSound()->name(), "bed");
		}

		/* The length of an effect at a pitch: the pitch as the source plays it, never a length outside 32 bits. */
		TEST(AmbienceChannelTest, EffectLengthFollowsThePitchTheSourcePlays)
		{
			struct Case
			{
				size_t frames;
				uint8_t channels;
				uint32_t frequency;
				float pitch;
				uint32_t length;
			};

			constexpr auto NaN = std::numeric_limits< float >::quiet_NaN();
			constexpr auto Infinity = std::numeric_limits< float >::infinity();

			const std::vector< Case > cases{
				{48000, 1, 48000, 1.0F, 1000},
				{48000, 1, 48000, 2.0F, 500},
				{48000, 1, 48000, 1.25F, 800},
				/* Outside the sources' range [0.5, 2]: the length of what they play. */
				{48000, 1, 48000, -2.0F, 2000},
				{48000, 1, 48000, 1.0e-6F, 2000},
				{48000, 1, 48000, 0.1F, 2000},
				{48000, 1, 48000, 5.0F, 500},
				{48000, 1, 48000, -Infinity, 2000},
				{48000, 1, 48000, Infinity, 500},
				/* Near 0 and not a number: pitch 1. */
				{48000, 1, 48000, 0.0F, 1000},
				{48000, 1, 48000, NaN, 1000},
				{48000, 2, 48000, 1.0F, 1000},
				{22050, 1, 44100, 1.0F, 500},
				{47, 1, 48000, 1.0F, 0},
				{0, 1, 48000, 1.0F, 0}
			};

			for ( const auto & item : cases )
			{
				SCOPED_TRACE(testing::Message() << item.frames << " frames, " << int{item.channels} << " channels, " << item.frequency << " Hz, pitch " << item.pitch);
				Wave< int16_t > wave;

				if ( item.frames > 0 )
				{
					ASSERT_TRUE(wave.initialize(item.frames, item.channels, item.frequency));
				}

				EXPECT_EQ(AmbienceChannel::effectLength(wave, item.pitch), item.length);
			}
		}

		/*
		 * Effects follow each other by their length at the pitch played plus a gap of 500 to 3000 ms, the next one
		 * starting at the first cycle whose whole milliseconds exceed that delay; pitches outside [0.5, 2] play at the
		 * bound, and the delay is computed from that pitch.
		 */
		TEST_F(AmbienceTest, EffectsFollowEachOtherAfterTheirLengthAndAGap)
		{
			struct Case
			{
				const char * pitches;
				float pitch;
				uint32_t length;
			};

			const std::vector< Case > cases{
				{R"("MinimumPitch": 2, "MaximumPitch": 2)", 2.0F, 500},
				{R"("MinimumPitch": -2, "MaximumPitch": 1e-6)", 0.5F, 2000},
				{R"("MinimumPitch": 1e-6, "MaximumPitch": 1e-6)", 0.5F, 2000},
				{R"("MinimumPitch": 5, "MaximumPitch": 9)", 2.0F, 500}
			};

			for ( const auto & item : cases )
			{
				SCOPED_TRACE(item.pitches);
				loadLoaded(std::string{R"({"ChannelCount": 1, "SoundEffectCollection": [{"ResourceName": "second", )"} + item.pitches + "}]}");
				m_ambience->start();
				ASSERT_EQ(m_ambience->channels().size(), 1U);
				const auto & channel = m_ambience->channels()[0];

				/* The first effect after a gap alone. */
				const auto firstDelay = channel.delay();
				EXPECT_GE(firstDelay, Ambience::MinimumGap);
				EXPECT_LE(firstDelay, Ambience::MaximumGap);
				EXPECT_EQ(updateUntilPlay(channel), cyclesBeyond(firstDelay) + 1);

				EXPECT_EQ(sourceState(channel.source()), AL_PLAYING);
				EXPECT_EQ(channel.source().getIntValue(AL_LOOPING, 1), AL_FALSE);
				EXPECT_FLOAT_EQ(channel.source().getFloatValue(AL_PITCH, 0.0F), item.pitch);

				for ( int effect = 0; effect < 2; ++effect )
				{
					const auto delay = channel.delay();
					EXPECT_GE(delay, item.length + Ambience::MinimumGap);
					EXPECT_LE(delay, item.length + Ambience::MaximumGap);
					EXPECT_EQ(updateUntilPlay(channel), cyclesBeyond(delay) + 1);
					EXPECT_FLOAT_EQ(channel.source().getFloatValue(AL_PITCH, 0.0F), item.pitch);
				}

				m_ambience->stop();
			}
		}

		/*
		 * A relative effect lies in the cube of the radius around the origin of listener space; a world one around the
		 * listener's position when it starts, where it stays when the listener moves; a moving one moves by its
		 * velocity every cycle.
		 */
		TEST_F(AmbienceTest, EffectsArePlacedAroundTheListener)
		{
			struct Case
			{
				const char * entry;
				bool relative;
				float velocity;
			};

			const std::vector< Case > cases{
				{R"({"ResourceName": "blip"})", true, 0.0F},
				{R"({"ResourceName": "blip", "Relative": false})", false, 0.0F},
				{R"({"ResourceName": "blip", "Relative": false, "RadialVelocity": 0.5})", false, 0.5F}
			};

			const std::array< float, 3 > listener{100.0F, 0.0F, -50.0F};
			constexpr float Radius{10.0F};

			for ( const auto & item : cases )
			{
				SCOPED_TRACE(item.entry);
				m_manager->setListenerProperties({listener[0], listener[1], listener[2], 0.0F, 0.0F, -1.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.0F, 0.0F});
				loadLoaded(std::string{R"({"ChannelCount": 1, "Radius": 10, "SoundEffectCollection": [)"} + item.entry + "]}");
				m_ambience->start();
				ASSERT_EQ(m_ambience->channels().size(), 1U);
				const auto & channel = m_ambience->channels()[0];
				const auto & source = channel.source();

				updateUntilPlay(channel);
				ASSERT_EQ(channel.elapsedCycles(), 0U);

				EXPECT_EQ(source.getIntValue(AL_SOURCE_RELATIVE, -1), item.relative ? AL_TRUE : AL_FALSE);
				const auto placed = sourceVector(source, AL_POSITION);
				const auto velocity = sourceVector(source, AL_VELOCITY);
				const auto direction = sourceVector(source, AL_DIRECTION);
				EXPECT_NEAR(std::hypot(direction[0], direction[1], direction[2]), 1.0, 1e-5);

				for ( size_t axis = 0; axis < 3; ++axis )
				{
					const float centre = item.relative ? 0.0F : listener[axis];
					EXPECT_GE(placed[axis], centre - Radius);
					EXPECT_LE(placed[axis], centre + Radius);
					EXPECT_FLOAT_EQ(channel.position()[axis], placed[axis]);
					EXPECT_LE(std::abs(velocity[axis]), item.velocity);
				}

				/* The listener moves away; a cycle passes. */
				m_manager->setListenerProperties({-500.0F, 3.0F, 8.0F, 0.0F, 0.0F, -1.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.0F, 0.0F});
				m_ambience->update();

				const auto after = sourceVector(source, AL_POSITION);

				for ( size_t axis = 0; axis < 3; ++axis )
				{
					EXPECT_FLOAT_EQ(after[axis], placed[axis] + velocity[axis]);
				}

				m_ambience->stop();
			}
		}

		/*
		 * A loop sound still loading when the ambience starts: its load ends on another thread, which touches no source;
		 * the next update() starts the loop, or drops a failed one and gives its source back while the effects go on.
		 */
		TEST_F(AmbienceTest, ALoopSoundLoadedLaterStartsAtTheNextUpdate)
		{
			const auto blip = sound("blip");

			for ( const bool fails : {false, true} )
			{
				SCOPED_TRACE(fails ? "failed load" : "load");
				m_ambience->resetSoundSet();
				m_ambience->setChannelCount(1);
				auto bed = std::make_shared< Audio::SoundResource >(m_environment.manager(), "LateBed");
				ASSERT_TRUE(m_ambience->setLoopSound(bed, 0.5F));
				ASSERT_TRUE(m_ambience->addSound(blip, 1.0F, true, 1.0F, 1.0F, 0.0F));
				const auto free = m_manager->getAvailableSourceCount();

				m_ambience->start();

				ASSERT_EQ(m_ambience->state(), Ambience::State::Playing);
				ASSERT_NE(m_ambience->loopSource(), nullptr);
				EXPECT_TRUE(m_ambience->isObserving(bed.get()));
				EXPECT_EQ(sourceState(*m_ambience->loopSource()), AL_INITIAL);

				const auto path = fails ? std::filesystem::path{"/nonexistent/bed.wav"} : m_environment.dataStores() / "Sounds" / "bed.wav";
				std::thread loader{[&bed, &path] { static_cast< void >(bed->load(path)); }};
				loader.join();

				ASSERT_EQ(bed->status(), fails ? Resources::Status::Failed : Resources::Status::Loaded);
				/* One notification is enough; the loading thread left the loop source alone. */
				EXPECT_FALSE(m_ambience->isObserving(bed.get()));
				ASSERT_NE(m_ambience->loopSource(), nullptr);
				EXPECT_EQ(sourceState(*m_ambience->loopSource()), AL_INITIAL);

				m_ambience->update();

				if ( fails )
				{
					EXPECT_EQ(m_ambience->loopSound(), nullptr);
					EXPECT_EQ(m_ambience->loopSource(), nullptr);
					EXPECT_EQ(m_manager->getAvailableSourceCount(), free - 1);

					ASSERT_EQ(m_ambience->channels().size(), 1U);
					updateUntilPlay(m_ambience->channels()[0]);
					EXPECT_EQ(sourceState(m_ambience->channels()[0].source()), AL_PLAYING);
				}
				else
				{
					ASSERT_NE(m_ambience->loopSource(), nullptr);
					EXPECT_EQ(sourceState(*m_ambience->loopSource()), AL_PLAYING);
					EXPECT_EQ(m_ambience->loopSource()->getIntValue(AL_LOOPING, 0), AL_TRUE);
					EXPECT_EQ(m_ambience->loopSource()->playable(), bed);
				}

				m_ambience->stop();
				EXPECT_EQ(m_manager->getAvailableSourceCount(), free);
			}
		}

		/* Start, pause, suspension and wake-up, each only from the states it belongs to. */
		TEST_F(AmbienceTest, TheLifecycleMovesOnlyBetweenItsStates)
		{
			const auto free = m_manager->getAvailableSourceCount();

			{
				TraceCapture capture;
				m_ambience->start();
				EXPECT_EQ(capture.count(Severity::Warning, Tag, "No sound effect in ambience ! Cancelling ..."), 1U);
				EXPECT_EQ(m_ambience->state(), Ambience::State::Stopped);
				m_ambience->suspend();
				EXPECT_FALSE(m_ambience->isSuspended());
			}

			loadLoaded(R"({"ChannelCount": 2, "LoopSoundEffect": {"ResourceName": "bed"}, "SoundEffectCollection": [{"ResourceName": "blip"}]})");
			m_ambience->start();
			m_ambience->start();
			ASSERT_EQ(m_ambience->state(), Ambience::State::Playing);
			EXPECT_EQ(m_manager->getAvailableSourceCount(), free - 3);

			m_ambience->pause();
			EXPECT_EQ(m_ambience->state(), Ambience::State::Paused);
			EXPECT_EQ(sourceState(*m_ambience->loopSource()), AL_PAUSED);
			const auto cycles = m_ambience->channels()[0].elapsedCycles();
			m_ambience->update();
			EXPECT_EQ(m_ambience->channels()[0].elapsedCycles(), cycles);

			m_ambience->suspend();
			EXPECT_TRUE(m_ambience->isSuspended());
			EXPECT_EQ(m_ambience->state(), Ambience::State::Paused);
			EXPECT_EQ(m_manager->getAvailableSourceCount(), free);
			m_ambience->resume();
			EXPECT_EQ(m_ambience->state(), Ambience::State::Paused);

			/* Woken up paused: new sources, paused at once. */
			m_ambience->wakeup();
			EXPECT_FALSE(m_ambience->isSuspended());
			EXPECT_EQ(m_ambience->state(), Ambience::State::Paused);
			EXPECT_EQ(m_manager->getAvailableSourceCount(), free - 3);
			ASSERT_NE(m_ambience->loopSource(), nullptr);
			EXPECT_EQ(sourceState(*m_ambience->loopSource()), AL_PAUSED);

			m_ambience->resume();
			EXPECT_EQ(m_ambience->state(), Ambience::State::Playing);
			EXPECT_EQ(sourceState(*m_ambience->loopSource()), AL_PLAYING);

			m_ambience->suspend();
			m_ambience->pause();
			EXPECT_EQ(m_ambience->state(), Ambience::State::Playing);

			/* A stop keeps the suspension; the wake-up of a stopped ambience leases nothing, which no stop could give back. */
			m_ambience->stop();
			EXPECT_EQ(m_ambience->state(), Ambience::State::Stopped);
			EXPECT_TRUE(m_ambience->isSuspended());
			m_ambience->wakeup();
			EXPECT_FALSE(m_ambience->isSuspended());
			EXPECT_EQ(m_ambience->loopSource(), nullptr);
			EXPECT_TRUE(m_ambience->channels().empty());
			m_ambience->stop();
			EXPECT_EQ(m_manager->getAvailableSourceCount(), free);

			/* And it starts again as from the beginning. */
			m_ambience->start();
			EXPECT_EQ(m_ambience->state(), Ambience::State::Playing);
			EXPECT_EQ(m_manager->getAvailableSourceCount(), free - 3);
			EXPECT_EQ(sourceState(*m_ambience->loopSource()), AL_PLAYING);
		}

		/* A short pool shrinks the channels to what it holds; without the loop source or any channel source the start fails. */
		TEST_F(AmbienceTest, AShortPoolShrinksOrRefusesTheStart)
		{
			struct Case
			{
				size_t free;
				bool loop;
				size_t channelCount;
				bool starts;
				size_t channels;
			};

			const std::vector< Case > cases{
				{2, true, 3, true, 1},
				{1, true, 3, false, 0},
				{0, true, 3, false, 0},
				{2, false, 3, true, 2},
				{0, false, 3, false, 0},
				{5, false, 0, false, 0}
			};

			const auto bed = sound("bed");
			const auto blip = sound("blip");

			for ( const auto & item : cases )
			{
				SCOPED_TRACE(testing::Message() << item.free << " free, loop " << item.loop << ", " << item.channelCount << " channels");
				std::vector< Audio::SourceRequest > held;

				while ( m_manager->getAvailableSourceCount() > item.free )
				{
					held.push_back(m_manager->requestSource());
				}

				m_ambience->resetSoundSet();
				m_ambience->setChannelCount(item.channelCount);
				ASSERT_TRUE(m_ambience->addSound(blip, 1.0F, true, 1.0F, 1.0F, 0.0F));

				if ( item.loop )
				{
					ASSERT_TRUE(m_ambience->setLoopSound(bed, 1.0F));
				}

				TraceCapture capture;
				m_ambience->start();

				EXPECT_EQ(m_ambience->state() == Ambience::State::Playing, item.starts);
				EXPECT_EQ(m_ambience->channels().size(), item.channels);
				EXPECT_EQ(capture.count(Severity::Error, Tag, "Unable to allocate sources !"), item.starts ? 0U : 1U);
				EXPECT_EQ(capture.count(Severity::Warning, Tag, "Channel count parameter must a least be 1 !"), item.channelCount == 0 ? 1U : 0U);
				EXPECT_EQ(m_manager->getAvailableSourceCount(), item.starts ? item.free - item.channels - (item.loop ? 1 : 0) : item.free);

				m_ambience->stop();
				EXPECT_EQ(m_manager->getAvailableSourceCount(), item.free);
			}
		}

		/*
		 * A silencing direct filter reaches every source held and every source leased after it (a wake-up): the wave
		 * writer's file stays silent while the loop and every channel play. A null filter is refused by each source.
		 */
		TEST_F(AmbienceTest, TheDirectFilterReachesEverySource)
		{
			const auto silence = std::make_shared< Audio::Filters::LowPass >();
			ASSERT_TRUE(silence->isCreated());
			silence->setGain(0.0F);

			loadLoaded(R"({"ChannelCount": 2, "LoopSoundEffect": {"ResourceName": "bed"}, "SoundEffectCollection": [{"ResourceName": "blip"}]})");

			/* No source yet: kept for the sources to come. */
			EXPECT_TRUE(m_ambience->enableDirectFilter(silence));
			m_ambience->start();
			EXPECT_TRUE(m_ambience->enableDirectFilter(silence));

			{
				TraceCapture capture;
				EXPECT_FALSE(m_ambience->enableDirectFilter(nullptr));
				EXPECT_TRUE(m_ambience->enableDirectFilter(silence));
			}

			m_ambience->suspend();
			m_ambience->wakeup();
			ASSERT_EQ(m_ambience->channels().size(), 2U);

			for ( const auto & channel : m_ambience->channels() )
			{
				updateUntilPlay(channel);
				EXPECT_EQ(sourceState(channel.source()), AL_PLAYING);
			}

			std::this_thread::sleep_for(std::chrono::milliseconds{300});
			ASSERT_NE(m_ambience->loopSource(), nullptr);
			EXPECT_EQ(sourceState(*m_ambience->loopSource()), AL_PLAYING);

			m_ambience.reset();
			ASSERT_TRUE(m_manager->terminate());

			const auto bytes = readBytes(std::filesystem::path{::getenv("ALSOFT_CONF")}.parent_path() / "out.wav");
			const std::string text(bytes.begin(), bytes.end());
			const auto data = text.find("data");
			ASSERT_NE(data, std::string::npos);
			ASSERT_GT(bytes.size(), data + 8 + 48000U);
			EXPECT_TRUE(std::all_of(bytes.begin() + static_cast< std::ptrdiff_t >(data + 8), bytes.end(), [] (uint8_t byte) { return byte == 0; }));
		}

		/* Without audio the sound set still reads (its sounds end Loaded, empty); the start finds no source and says so. */
		TEST_F(AmbienceWithoutAudioTest, StartingWithoutAudioFailsWithAMessage)
		{
			ASSERT_FALSE(Audio::Manager::isAudioSystemAvailable());
			loadLoaded(R"({"ChannelCount": 2, "LoopSoundEffect": {"ResourceName": "bed"}, "SoundEffectCollection": [{"ResourceName": "second"}]})");
			ASSERT_EQ(m_ambience->sounds().size(), 1U);
			TraceCapture capture;

			m_ambience->start();
			m_ambience->update();

			EXPECT_EQ(capture.count(Severity::Error, Tag, "Unable to allocate sources !"), 1U);
			EXPECT_EQ(m_ambience->state(), Ambience::State::Stopped);
			EXPECT_EQ(m_ambience->loopSource(), nullptr);
			EXPECT_TRUE(m_ambience->channels().empty());
			EXPECT_EQ(AmbienceChannel::effectLength(m_ambience->sounds()[0].sound->localData(), 1.0F), 0U);
		}
	}
}
