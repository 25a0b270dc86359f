#pragma once

/* The fixture of the sound emitter tests: the audio service on OpenAL Soft's wave writer, its built-in sounds, and a
 * scene whose nodes carry the emitters. */

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include <AL/al.h>

#include "Audio/AudioTesting.hpp"
#include "Audio/AudioServiceTesting.hpp"
#include "Scenes/Component/SoundEmitter.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Support/SceneTesting.hpp"

namespace Ovl::Tests::SoundEmitterTesting
{
	using Vector3 = Base::Math::Vector< 3, float >;
	using Frame = Base::Math::CartesianFrame< float >;
	using Scenes::Node;
	using Scenes::Scene;
	using Scenes::Component::SoundEmitter;

	constexpr auto Tag{"SoundEmitter"};
	/* "builtin.info": two notes of 0.2 s each; "builtin.error": one buzz of 0.25 s. */
	constexpr auto LongSound{"builtin.info"};
	constexpr auto ShortSound{"builtin.error"};

	/** @brief Waits (up to two seconds) until the condition holds. */
	inline
	bool
	waitFor (const std::function< bool () > & condition)
	{
		for ( int attempt = 0; attempt < 200; ++attempt )
		{
			if ( condition() )
			{
				return true;
			}

			std::this_thread::sleep_for(std::chrono::milliseconds{10});
		}

		return condition();
	}

	[[nodiscard]]
	inline
	int
	stateOf (const Audio::Source & source)
	{
		return source.getIntValue(AL_SOURCE_STATE, AL_INITIAL);
	}

	/** @brief Waits (up to three seconds) until OpenAL has mixed this many more frames of a looping source. */
	inline
	bool
	waitForMixedFrames (const Audio::Source & source, size_t frames, size_t loopFrames)
	{
		auto previous = static_cast< size_t >(source.getIntValue(AL_SAMPLE_OFFSET, 0));
		size_t mixed = 0;

		for ( int attempt = 0; attempt < 600 && mixed < frames; ++attempt )
		{
			std::this_thread::sleep_for(std::chrono::milliseconds{5});
			const auto offset = static_cast< size_t >(source.getIntValue(AL_SAMPLE_OFFSET, 0));
			mixed += (offset + loopFrames - previous) % loopFrames;
			previous = offset;
		}

		return mixed >= frames;
	}

	/**
	 * @brief The side each 10 ms block of a stereo output sounds on: 'R' where the right channel is more than four
	 * times as loud as the left, 'L' the other way; silent blocks and blocks that hold both sides are left out.
	 */
	[[nodiscard]]
	inline
	std::string
	soundingSides (const Base::WaveFactory::Wave< int16_t > & output)
	{
		constexpr size_t Block{480};
		std::string sides;

		for ( size_t first = 0; first + Block <= output.frameCount(); first += Block )
		{
			const auto left = AudioTesting::rms(output, first, first + Block, 0);
			const auto right = AudioTesting::rms(output, first, first + Block, 1);

			if ( std::max(left, right) < 0.01 )
			{
				continue;
			}

			if ( right > 4.0 * left )
			{
				sides.push_back('R');
			}
			else if ( left > 4.0 * right )
			{
				sides.push_back('L');
			}
		}

		return sides;
	}

	/** @brief Expects the sides to be at least this many right blocks, then at least as many left ones, never right again. */
	inline
	void
	expectRightThenLeft (const std::string & sides, long minimumBlocks)
	{
		const auto firstLeft = std::ranges::find(sides, 'L');

		EXPECT_GE(std::ranges::count(sides.begin(), firstLeft, 'R'), minimumBlocks) << sides;
		EXPECT_GE(std::ranges::count(firstLeft, sides.end(), 'L'), minimumBlocks) << sides;
		EXPECT_EQ(std::ranges::count(firstLeft, sides.end(), 'R'), 0) << sides;
	}

	/* The audio service on the wave writer with its built-in sounds, and a scene over it whose nodes carry the emitters
	 * and whose voices play its world sounds (the scene goes before the service stops, so every borrowed source is back
	 * in the pool by then). */
	class SoundEmitterFixture : public AudioTesting::SoundServiceFixture
	{
		protected:

			void
			SetUp () override
			{
				SoundServiceFixture::SetUp();
				ASSERT_FALSE(this->HasFatalFailure());
				ASSERT_TRUE(m_manager->initialize());
				m_manager->generateBuiltinSounds();
				auto & services = sceneServices();
				m_scene = std::make_unique< Scene >(services.harness.renderer(), *m_manager, "SoundScene");
				m_poolSize = m_manager->getAvailableSourceCount();
				ASSERT_GT(m_poolSize, 4U);
			}

			void
			TearDown () override
			{
				m_scene.reset();

				if ( m_manager != nullptr )
				{
					EXPECT_EQ(m_manager->getAvailableSourceCount(), m_poolSize) << "a source was not given back";
				}

				SoundServiceFixture::TearDown();
			}

			/* A node of the scene's root at this position, and the emitter it carries. */
			std::pair< std::shared_ptr< Node >, std::shared_ptr< SoundEmitter > >
			emitterAt (const std::string & name, const Vector3 & position = {})
			{
				auto node = m_scene->root()->createChild(name, Frame{position}, 0);
				auto emitter = node->componentBuilder< SoundEmitter >(name + "Sound").build(*m_manager);

				return {node, emitter};
			}

			/* Ends the scene and the service (closing the wave writer's device) and reads what OpenAL wrote, checked stereo. */
			[[nodiscard]]
			Base::WaveFactory::Wave< int16_t >
			closeAndReadOutput ()
			{
				m_scene.reset();
				EXPECT_TRUE(m_manager->terminate());
				m_manager.reset();

				auto output = AudioTesting::waveWriterOutput();
				EXPECT_EQ(output.channelCount(), 2U);

				return output;
			}

			[[nodiscard]]
			size_t
			freeSources () const
			{
				return m_manager->getAvailableSourceCount();
			}

			std::unique_ptr< Scene > m_scene;
			size_t m_poolSize{0};
	};
}
