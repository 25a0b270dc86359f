#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <AL/al.h>

#include "Audio/AudioTesting.hpp"
#include "Audio/SoundResource.hpp"
#include "Scenes/Component/Audio/SoundEmitterTesting.hpp"
#include "Scenes/Component/SoundEmitter.hpp"
#include "Scenes/Node.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using namespace Tests::AudioTesting;
		using namespace Tests::SoundEmitterTesting;
		using Base::Severity;
		using Tests::TraceCapture;
		using Base::Math::TransformSpace;
		using namespace std::chrono_literals;
		using SoundEmitterTest = SoundEmitterFixture;

		/* A looping sound on an entity at +X comes out of the right channel; once the entity moved to −X, out of the
		 * left one: the wave writer's own file, cut in blocks of 10 ms, holds right-sided blocks, then left-sided ones. */
		TEST_F(SoundEmitterTest, AnEntityOnTheRightSoundsRightAndMovedLeftSoundsLeft)
		{
			auto [node, emitter] = this->emitterAt("Horn", {1.0F, 0.0F, 0.0F});
			ASSERT_NE(emitter, nullptr);
			EXPECT_STREQ(emitter->getComponentType(), "SoundEmitter");

			const auto sound = this->sound(LongSound);
			const auto loopFrames = sound->localData().frameCount();
			ASSERT_TRUE(emitter->attachSound(sound, true));
			/* Each side for 0.3 s of mixed sound, counted on the source itself so that a late mixer does not blur it. */
			ASSERT_TRUE(waitForMixedFrames(*emitter->source(), 14400, loopFrames));
			node->setPosition({-1.0F, 0.0F, 0.0F}, TransformSpace::World);
			EXPECT_EQ(emitter->source()->position(), (Vector3{-1.0F, 0.0F, 0.0F}));
			ASSERT_TRUE(waitForMixedFrames(*emitter->source(), 14400, loopFrames));
			emitter->stop();
			expectRightThenLeft(soundingSides(this->closeAndReadOutput()), 15);
		}

		/* With velocity distortion the sources move at the entity's world velocity (its own plus its parent's), at the
		 * start and at each move; without, at none. */
		TEST_F(SoundEmitterTest, SourcesTakeTheEntityWorldVelocityOnlyUnderDistortion)
		{
			struct Case
			{
				const char * label;
				bool distortion;
				Vector3 parentVelocity;
			};

			const std::vector< Case > cases{
				{"distorted, still parent", true, {}},
				{"distorted, moving parent", true, {1.0F, 2.0F, 0.0F}},
				{"not distorted", false, {1.0F, 2.0F, 0.0F}}
			};

			const Vector3 ownVelocity{3.0F, 0.0F, -4.0F};
			const Vector3 laterVelocity{0.0F, 0.0F, 6.0F};

			for ( size_t index = 0; index < cases.size(); ++index )
			{
				const auto & item = cases[index];
				SCOPED_TRACE(item.label);
				auto parent = m_scene->root()->createChild("Carrier" + std::to_string(index));
				auto node = parent->createChild("Car");
				auto emitter = node->componentBuilder< SoundEmitter >("Engine").build(*m_manager);
				ASSERT_NE(emitter, nullptr);
				parent->setLinearVelocity(item.parentVelocity);
				node->setLinearVelocity(ownVelocity);
				emitter->enableVelocityDistortion(item.distortion);

				ASSERT_TRUE(emitter->attachSound(this->sound(LongSound), true));
				EXPECT_EQ(emitter->source()->velocity(), item.distortion ? item.parentVelocity + ownVelocity : Vector3{});

				ASSERT_TRUE(emitter->playOneShot(this->sound(ShortSound), 1.0F));
				node->setLinearVelocity(laterVelocity);
				node->setPosition({0.0F, 0.0F, -2.0F}, TransformSpace::World);

				const auto expected = item.distortion ? item.parentVelocity + laterVelocity : Vector3{};
				EXPECT_EQ(emitter->source()->velocity(), expected);
				EXPECT_EQ(emitter->source()->position(), (Vector3{0.0F, 0.0F, -2.0F}));
				ASSERT_NE(emitter->oneShotSource(0), nullptr);
				EXPECT_EQ(emitter->oneShotSource(0)->velocity(), expected);
				EXPECT_EQ(emitter->oneShotSource(0)->position(), (Vector3{0.0F, 0.0F, -2.0F}));
				emitter->stop();
			}
		}

		/* stop() gives the main source back, or keeps it stopped when the emitter keeps its source; the sound stays
		 * attached and replay() plays it again. */
		TEST_F(SoundEmitterTest, StopGivesTheMainSourceBackUnlessItIsKept)
		{
			for ( const bool keep : {false, true} )
			{
				SCOPED_TRACE(keep ? "kept" : "given back");
				auto [node, emitter] = this->emitterAt(keep ? "Kept" : "GivenBack");
				emitter->enableSourceKeeping(keep);
				const auto sound = this->sound(LongSound);

				ASSERT_TRUE(emitter->attachSound(sound, true));
				EXPECT_TRUE(emitter->isPlaying());
				EXPECT_EQ(this->freeSources(), m_poolSize - 1);

				emitter->stop();

				EXPECT_FALSE(emitter->isPlaying());
				EXPECT_EQ(emitter->attachedSound(), sound);
				EXPECT_TRUE(emitter->isLooping());
				EXPECT_EQ(emitter->source() != nullptr, keep);
				EXPECT_EQ(this->freeSources(), keep ? m_poolSize - 1 : m_poolSize);

				EXPECT_TRUE(emitter->replay());
				EXPECT_TRUE(emitter->isPlaying());
				EXPECT_EQ(this->freeSources(), m_poolSize - 1);
				emitter->detachSound();
				EXPECT_EQ(emitter->attachedSound(), nullptr);
				EXPECT_FALSE(emitter->replay());
				EXPECT_TRUE(node->removeComponent(emitter->name()));
			}
		}

		/* A sound that ends gives its source back at the next logic cycle, not before; a kept source stays. The same
		 * for a one-shot voice. */
		TEST_F(SoundEmitterTest, AnEndedSoundGivesItsSourceBackAtTheNextCycle)
		{
			for ( const bool keep : {false, true} )
			{
				SCOPED_TRACE(keep ? "kept" : "given back");
				auto [node, emitter] = this->emitterAt(keep ? "Kept" : "GivenBack");
				emitter->enableSourceKeeping(keep);

				ASSERT_TRUE(emitter->attachSound(this->sound(ShortSound), false));
				emitter->processLogics(*m_scene);
				ASSERT_NE(emitter->source(), nullptr) << "a playing sound keeps its source";

				ASSERT_TRUE(waitFor([&emitter] { return stateOf(*emitter->source()) == AL_STOPPED; }));
				EXPECT_FALSE(emitter->isPlaying());
				EXPECT_NE(emitter->source(), nullptr) << "given back only by the logic cycle";

				emitter->processLogics(*m_scene);

				EXPECT_EQ(emitter->source() != nullptr, keep);
				EXPECT_EQ(this->freeSources(), keep ? m_poolSize - 1 : m_poolSize);
				EXPECT_TRUE(node->removeComponent(emitter->name()));
			}

			auto [node, emitter] = this->emitterAt("Voices");
			ASSERT_TRUE(emitter->playOneShot(this->sound(ShortSound), 1.0F));
			ASSERT_TRUE(waitFor([&emitter] { return emitter->activeOneShotCount() == 0; }));
			EXPECT_NE(emitter->oneShotSource(0), nullptr);

			emitter->processLogics(*m_scene);

			EXPECT_EQ(emitter->oneShotSource(0), nullptr);
			EXPECT_EQ(this->freeSources(), m_poolSize);
		}

		/* With every source of the pool lent, nothing plays and replay() says so; once a source is free it plays. */
		TEST_F(SoundEmitterTest, AnEmptyPoolMakesReplayFalse)
		{
			auto [node, emitter] = this->emitterAt("Starved");
			const auto sound = this->sound(LongSound);
			std::vector< Audio::SourceRequest > lent;

			while ( auto request = m_manager->requestSource() )
			{
				lent.push_back(std::move(request));
			}

			EXPECT_FALSE(emitter->attachSound(sound, true));
			EXPECT_EQ(emitter->attachedSound(), sound);
			EXPECT_FALSE(emitter->replay());
			EXPECT_EQ(emitter->source(), nullptr);
			EXPECT_FALSE(emitter->playOneShot(sound, 1.0F));
			EXPECT_EQ(emitter->activeOneShotCount(), 0U);

			lent.pop_back();

			EXPECT_TRUE(emitter->replay());
			EXPECT_TRUE(emitter->isPlaying());
			EXPECT_EQ(this->freeSources(), 0U);
			emitter->stop();
		}

		/* Four one-shot voices at most, each at its own gain; paused voices still count; stop() gives them all back.
		 * Refused: a fifth voice, a non-finite gain, a sound not loaded. */
		TEST_F(SoundEmitterTest, PlaysUpToFourOneShotVoices)
		{
			auto [node, emitter] = this->emitterAt("Voices");
			const auto sound = this->sound(LongSound);
			EXPECT_EQ(emitter->activeOneShotCount(), 0U);

			for ( uint32_t count = 1; count <= 4; ++count )
			{
				ASSERT_TRUE(emitter->playOneShot(sound, -0.25F * static_cast< float >(count)));
				EXPECT_EQ(emitter->activeOneShotCount(), count);
			}

			EXPECT_FALSE(emitter->playOneShot(sound, 1.0F));
			EXPECT_EQ(emitter->activeOneShotCount(), 4U);
			EXPECT_EQ(emitter->source(), nullptr) << "one-shots leave the main source alone";
			EXPECT_EQ(this->freeSources(), m_poolSize - 4);

			for ( size_t slot = 0; slot < SoundEmitter::OneShotVoiceCount; ++slot )
			{
				EXPECT_FLOAT_EQ(emitter->oneShotSource(slot)->getFloatValue(AL_GAIN, -1.0F), 0.25F * static_cast< float >(slot + 1));
			}

			emitter->pause();
			EXPECT_EQ(emitter->activeOneShotCount(), 4U);
			EXPECT_EQ(stateOf(*emitter->oneShotSource(2)), AL_PAUSED);
			emitter->resume();
			EXPECT_EQ(stateOf(*emitter->oneShotSource(2)), AL_PLAYING);

			emitter->stop();
			EXPECT_EQ(emitter->activeOneShotCount(), 0U);
			EXPECT_EQ(this->freeSources(), m_poolSize);

			TraceCapture traces;
			EXPECT_FALSE(emitter->playOneShot(sound, std::nanf("")));
			EXPECT_EQ(traces.count(Severity::Error, Tag, "Component 'VoicesSound': playOneShot() refused a non-finite value (NaN or infinity), the previous one is kept."), 1U);
			EXPECT_FALSE(emitter->playOneShot(nullptr, 1.0F));
			EXPECT_FALSE(emitter->playOneShot(std::make_shared< Audio::SoundResource >(m_environment.manager(), "NotLoaded"), 1.0F));
			EXPECT_EQ(emitter->activeOneShotCount(), 0U);
			EXPECT_EQ(this->freeSources(), m_poolSize);
		}

		/* The gain reaches a playing main source at once, a paused one at its next start; a non-finite gain is refused. */
		TEST_F(SoundEmitterTest, TheGainReachesAPlayingSourceAtOnceAndAPausedOneAtItsNextStart)
		{
			auto [node, emitter] = this->emitterAt("Level");
			emitter->setGain(0.75F);
			ASSERT_TRUE(emitter->attachSound(this->sound(LongSound), true));
			EXPECT_FLOAT_EQ(emitter->source()->getFloatValue(AL_GAIN, -1.0F), 0.75F);

			emitter->setGain(-0.5F);
			EXPECT_FLOAT_EQ(emitter->gain(), 0.5F);
			EXPECT_FLOAT_EQ(emitter->source()->getFloatValue(AL_GAIN, -1.0F), 0.5F);

			TraceCapture traces;
			emitter->setGain(std::numeric_limits< float >::infinity());
			EXPECT_FLOAT_EQ(emitter->gain(), 0.5F);
			EXPECT_EQ(traces.count(Severity::Error, Tag, "Component 'LevelSound': setGain() refused a non-finite value (NaN or infinity), the previous one is kept."), 1U);

			emitter->pause();
			emitter->setGain(0.25F);
			EXPECT_FLOAT_EQ(emitter->source()->getFloatValue(AL_GAIN, -1.0F), 0.5F);
			emitter->stop();
			ASSERT_TRUE(emitter->replay());
			EXPECT_FLOAT_EQ(emitter->source()->getFloatValue(AL_GAIN, -1.0F), 0.25F);
			emitter->stop();
		}

		/* replay() and rewind() bring a playing sound back to its start and leave it playing (OpenAL's own rewind would
		 * stop it); a paused sound rewinds and stays paused, and resumes from its start. */
		TEST_F(SoundEmitterTest, ReplayAndRewindRestartASoundWithoutStoppingIt)
		{
			auto [node, emitter] = this->emitterAt("Loop");
			ASSERT_TRUE(emitter->attachSound(this->sound(LongSound), true));
			const auto & source = *emitter->source();

			for ( const auto & [label, operation] : std::vector< std::pair< const char *, std::function< void () > > >{
				{"replay", [&emitter] { EXPECT_TRUE(emitter->replay()); }},
				{"rewind", [&emitter] { emitter->rewind(); }}} )
			{
				SCOPED_TRACE(label);
				ASSERT_TRUE(waitFor([&source] { return source.getIntValue(AL_SAMPLE_OFFSET, 0) > 4800; }));

				operation();

				EXPECT_EQ(stateOf(source), AL_PLAYING);
				EXPECT_LT(source.getIntValue(AL_SAMPLE_OFFSET, -1), 4800);
				EXPECT_EQ(emitter->source(), &source);
			}

			ASSERT_TRUE(waitFor([&source] { return source.getIntValue(AL_SAMPLE_OFFSET, 0) > 4800; }));
			emitter->pause();
			emitter->rewind();
			EXPECT_EQ(stateOf(source), AL_PAUSED);
			EXPECT_EQ(source.getIntValue(AL_SAMPLE_OFFSET, -1), 0);
			emitter->resume();
			EXPECT_EQ(stateOf(source), AL_PLAYING);
			emitter->stop();
		}

		/* A sound attached while it loads starts at the first logic cycle after its load, never from the loading thread;
		 * a load that fails is traced there and plays nothing. */
		TEST_F(SoundEmitterTest, ASoundAttachedWhileLoadingStartsAtTheNextCycleAfterItsLoad)
		{
			auto [node, emitter] = this->emitterAt("Late");
			const auto pending = std::make_shared< Audio::SoundResource >(m_environment.manager(), "Pending");

			ASSERT_TRUE(emitter->attachSound(pending, false));
			emitter->processLogics(*m_scene);
			EXPECT_EQ(emitter->source(), nullptr);

			std::thread loader{[&pending] { static_cast< void >(pending->load()); }};
			loader.join();
			ASSERT_TRUE(pending->isLoaded());
			EXPECT_EQ(emitter->source(), nullptr) << "started from the loading thread";

			emitter->processLogics(*m_scene);

			ASSERT_NE(emitter->source(), nullptr);
			EXPECT_TRUE(emitter->isPlaying());
			EXPECT_EQ(emitter->source()->playable(), pending);
			emitter->stop();

			const auto broken = std::make_shared< Audio::SoundResource >(m_environment.manager(), "Broken");
			ASSERT_TRUE(emitter->attachSound(broken, true));
			std::thread failing{[&broken, this] { static_cast< void >(broken->load(m_environment.scratch().path() / "missing.wav")); }};
			failing.join();
			ASSERT_EQ(broken->status(), Resources::Status::Failed);
			TraceCapture traces;

			emitter->processLogics(*m_scene);
			emitter->processLogics(*m_scene);

			EXPECT_EQ(emitter->source(), nullptr);
			EXPECT_EQ(traces.count(Severity::Warning, Tag, "Sound emitter 'LateSound': the sound 'Broken' failed to load, nothing plays."), 1U);
			EXPECT_EQ(this->freeSources(), m_poolSize);
		}
	}
}
