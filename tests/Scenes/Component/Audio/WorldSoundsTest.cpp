#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <AL/al.h>

#include "Audio/Ambience.hpp"
#include "Audio/AudioTesting.hpp"
#include "Audio/SoundResource.hpp"
#include "Scenes/Component/Audio/SoundEmitterTesting.hpp"
#include "Scenes/Scene.hpp"
#include "Support/TraceCapture.hpp"

/* The scene's world sounds (positional sounds of no entity, on a pool of 16 voices) and its ambience, over the audio
 * service on OpenAL Soft's wave writer. */

namespace Ovl::Scenes
{
	namespace
	{
		using namespace Tests::AudioTesting;
		using namespace Tests::SoundEmitterTesting;
		using Base::Severity;
		using Tests::TraceCapture;
		using WorldSoundsTest = SoundEmitterFixture;

		constexpr auto SceneTag{"Scene"};
		constexpr float Infinity{std::numeric_limits< float >::infinity()};
		const float NotANumber{std::nanf("")};

		/* With every voice busy (paused here, so that no sound ends on a slow machine), the seventeenth sound takes voice 0
		 * over, the eighteenth voice 1: no source is requested beyond the 16 voices. */
		TEST_F(WorldSoundsTest, TheSeventeenthSoundTakesVoiceZeroThenVoiceOne)
		{
			const auto sound = this->sound(LongSound);

			for ( size_t voice = 0; voice < Scene::WorldSoundVoiceCount; ++voice )
			{
				m_scene->playSoundAt({static_cast< float >(voice), 0.0F, 0.0F}, sound);
				ASSERT_NE(m_scene->worldSoundSource(voice), nullptr) << voice;
				m_scene->worldSoundSource(voice)->pause();
			}

			EXPECT_EQ(m_scene->activeWorldSoundCount(), 16U);
			EXPECT_EQ(this->freeSources(), m_poolSize - 16);

			m_scene->playSoundAt({0.0F, 0.0F, 17.0F}, sound);
			EXPECT_EQ(m_scene->worldSoundSource(0)->position(), (Vector3{0.0F, 0.0F, 17.0F}));
			EXPECT_EQ(stateOf(*m_scene->worldSoundSource(0)), AL_PLAYING) << "the new sound replaces the paused one";
			EXPECT_EQ(m_scene->worldSoundSource(1)->position(), (Vector3{1.0F, 0.0F, 0.0F}));

			m_scene->playSoundAt({0.0F, 0.0F, 18.0F}, sound);
			EXPECT_EQ(m_scene->worldSoundSource(1)->position(), (Vector3{0.0F, 0.0F, 18.0F}));
			EXPECT_EQ(m_scene->worldSoundSource(2)->position(), (Vector3{2.0F, 0.0F, 0.0F}));
			EXPECT_EQ(this->freeSources(), m_poolSize - 16);
			EXPECT_EQ(m_scene->worldSoundSource(16), nullptr);

			m_scene->releaseWorldSounds(false);
			EXPECT_EQ(m_scene->activeWorldSoundCount(), 0U);
			EXPECT_EQ(this->freeSources(), m_poolSize);
		}

		/* A paused voice is busy: a new sound goes to the next voice, and a voice whose sound ended is reused before an
		 * empty one. The logic cycle empties the ended voices and keeps the paused one; suspending the scene empties all. */
		TEST_F(WorldSoundsTest, PausedVoicesStayAndEndedOnesAreReusedThenGivenBack)
		{
			const auto sound = this->sound(ShortSound);

			m_scene->playSoundAt({}, sound);
			ASSERT_NE(m_scene->worldSoundSource(0), nullptr);
			m_scene->worldSoundSource(0)->pause();

			m_scene->playSoundAt({1.0F, 0.0F, 0.0F}, sound);
			ASSERT_NE(m_scene->worldSoundSource(1), nullptr);
			ASSERT_TRUE(waitFor([this] { return stateOf(*m_scene->worldSoundSource(1)) == AL_STOPPED; }));
			EXPECT_EQ(m_scene->activeWorldSoundCount(), 1U) << "the paused voice counts, the ended one does not";

			m_scene->playSoundAt({2.0F, 0.0F, 0.0F}, sound);
			EXPECT_EQ(m_scene->worldSoundSource(1)->position(), (Vector3{2.0F, 0.0F, 0.0F})) << "the ended voice is reused";
			EXPECT_EQ(m_scene->worldSoundSource(2), nullptr);
			EXPECT_EQ(this->freeSources(), m_poolSize - 2);
			ASSERT_TRUE(waitFor([this] { return stateOf(*m_scene->worldSoundSource(1)) == AL_STOPPED; }));

			m_scene->processLogics(1, false);

			EXPECT_NE(m_scene->worldSoundSource(0), nullptr) << "a paused voice stays through the cycle";
			EXPECT_EQ(m_scene->worldSoundSource(1), nullptr);
			EXPECT_EQ(this->freeSources(), m_poolSize - 1);

			m_scene->suspendAllEntities();

			EXPECT_EQ(m_scene->worldSoundSource(0), nullptr);
			EXPECT_EQ(this->freeSources(), m_poolSize);
		}

		/* Refused, with its exact message and nothing played: no sound, a non-finite gain, pitch or coordinate, a sound
		 * not loaded (whose load the call does not start). */
		TEST_F(WorldSoundsTest, RefusesAMissingSoundNonFiniteValuesAndAnUnloadedSound)
		{
			struct Case
			{
				const char * label;
				std::shared_ptr< Audio::SoundResource > sound;
				Vector3 position;
				float gain;
				float pitch;
				Severity severity;
				std::string message;
			};

			const auto loaded = this->sound(LongSound);
			const auto notLoaded = std::make_shared< Audio::SoundResource >(m_environment.manager(), "NotLoaded");
			const std::string nonFinite{"playSoundAt(), a non-finite position, gain or pitch for 'builtin.info' is refused."};

			const std::vector< Case > cases{
				{"no sound", nullptr, {}, 1.0F, 1.0F, Severity::Error, "playSoundAt(), no sound given to the scene 'SoundScene' !"},
				{"gain NaN", loaded, {}, NotANumber, 1.0F, Severity::Error, nonFinite},
				{"gain -inf", loaded, {}, -Infinity, 1.0F, Severity::Error, nonFinite},
				{"pitch inf", loaded, {}, 1.0F, Infinity, Severity::Error, nonFinite},
				{"pitch NaN", loaded, {}, 1.0F, NotANumber, Severity::Error, nonFinite},
				{"x NaN", loaded, {NotANumber, 0.0F, 0.0F}, 1.0F, 1.0F, Severity::Error, nonFinite},
				{"y inf", loaded, {0.0F, Infinity, 0.0F}, 1.0F, 1.0F, Severity::Error, nonFinite},
				{"z -inf", loaded, {0.0F, 0.0F, -Infinity}, 1.0F, 1.0F, Severity::Error, nonFinite},
				{"not loaded", notLoaded, {}, 1.0F, 1.0F, Severity::Warning, "playSoundAt(), the sound 'NotLoaded' is not loaded yet (preload it): not played."}
			};

			const auto statusBefore = notLoaded->status();

			for ( const auto & item : cases )
			{
				SCOPED_TRACE(item.label);
				TraceCapture traces;

				m_scene->playSoundAt(item.position, item.sound, item.gain, item.pitch);

				EXPECT_EQ(traces.count(item.severity, SceneTag, item.message), 1U);
				EXPECT_EQ(m_scene->worldSoundSource(0), nullptr);
				EXPECT_EQ(this->freeSources(), m_poolSize);
			}

			EXPECT_EQ(notLoaded->status(), statusBefore) << "playSoundAt() does not load";
		}

		/* The gain is taken absolute and the pitch as given; with every pooled source lent nothing plays, silently. */
		TEST_F(WorldSoundsTest, PlaysAtTheAbsoluteGainAndStaysSilentWithoutAFreeSource)
		{
			const auto sound = this->sound(LongSound);

			m_scene->playSoundAt({3.0F, 0.0F, -1.0F}, sound, -0.5F, 1.5F);
			const auto * source = m_scene->worldSoundSource(0);
			ASSERT_NE(source, nullptr);
			EXPECT_FLOAT_EQ(source->getFloatValue(AL_GAIN, -1.0F), 0.5F);
			EXPECT_FLOAT_EQ(source->getFloatValue(AL_PITCH, -1.0F), 1.5F);
			EXPECT_EQ(source->position(), (Vector3{3.0F, 0.0F, -1.0F}));
			EXPECT_EQ(source->getIntValue(AL_LOOPING, -1), AL_FALSE) << "a world sound plays once";
			m_scene->releaseWorldSounds(false);

			std::vector< Audio::SourceRequest > lent;

			while ( auto request = m_manager->requestSource() )
			{
				lent.push_back(std::move(request));
			}

			TraceCapture traces;
			m_scene->playSoundAt({}, sound);

			EXPECT_EQ(m_scene->worldSoundSource(0), nullptr);
			EXPECT_EQ(m_scene->activeWorldSoundCount(), 0U);
			EXPECT_TRUE(traces.entries().empty());
		}

		/* A sound at +X comes out of the right channel, the same sound at −X out of the left one: OpenAL's own file, cut
		 * in blocks of 10 ms, holds right-sided blocks, then left-sided ones. */
		TEST_F(WorldSoundsTest, ASoundIsHeardAtItsPlace)
		{
			const auto sound = this->sound(LongSound);

			for ( const float side : {2.0F, -2.0F} )
			{
				m_scene->playSoundAt({side, 0.0F, 0.0F}, sound);
				ASSERT_TRUE(waitFor([this] { return m_scene->activeWorldSoundCount() == 0; }));
			}

			expectRightThenLeft(soundingSides(this->closeAndReadOutput()), 15);
		}

		/* The ambience: its operations do nothing before it exists; once started it leases the loop's source and one per
		 * channel, gives them back while the scene is suspended and again when the scene goes. */
		TEST_F(WorldSoundsTest, TheAmbienceFollowsTheSceneLifecycle)
		{
			{
				TraceCapture traces;
				m_scene->startAmbience();
				m_scene->stopAmbience();
				m_scene->resetAmbience();
				EXPECT_TRUE(traces.entries().empty());
				EXPECT_EQ(this->freeSources(), m_poolSize);
			}

			auto & ambience = m_scene->ambience();
			EXPECT_EQ(&m_scene->ambience(), &ambience) << "created once";
			ASSERT_TRUE(ambience.setLoopSound(this->sound(LongSound), 0.5F));
			ASSERT_TRUE(ambience.addSound(this->sound(ShortSound), 0.5F, false, 1.0F, 1.0F, 0.0F));
			ambience.setChannelCount(2);

			m_scene->startAmbience();
			EXPECT_EQ(ambience.state(), Audio::Ambience::State::Playing);
			EXPECT_EQ(this->freeSources(), m_poolSize - 3);

			m_scene->suspendAllEntities();
			EXPECT_TRUE(ambience.isSuspended());
			EXPECT_EQ(this->freeSources(), m_poolSize);

			m_scene->wakeupAllEntities();
			EXPECT_FALSE(ambience.isSuspended());
			EXPECT_EQ(this->freeSources(), m_poolSize - 3);

			m_scene->processLogics(1, false);
			EXPECT_EQ(ambience.state(), Audio::Ambience::State::Playing);

			m_scene->stopAmbience();
			EXPECT_EQ(this->freeSources(), m_poolSize);
			m_scene->startAmbience();
			EXPECT_EQ(this->freeSources(), m_poolSize - 3);

			/* The scene's destruction stops it: the fixture checks every source is back. */
			m_scene.reset();
			EXPECT_EQ(this->freeSources(), m_poolSize);
		}

		/* loadAmbience() creates the ambience and reports its result: an unreadable file is refused by the ambience. */
		TEST_F(WorldSoundsTest, LoadAmbienceReportsTheAmbienceResult)
		{
			const auto missing = std::filesystem::path{::getenv("ALSOFT_CONF")}.parent_path() / "no-such-sound-set.json";

			EXPECT_FALSE(m_scene->loadAmbience(m_environment.manager(), missing));
			EXPECT_EQ(m_scene->ambience().state(), Audio::Ambience::State::Stopped);
		}
	}
}
