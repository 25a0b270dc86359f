#pragma once

/* The fixture of the sound emitter tests: the audio service on OpenAL Soft's wave writer, its built-in sounds, and a
 * scene whose nodes carry the emitters. */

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

	/* The audio service on the wave writer with its built-in sounds, and a scene whose nodes carry the emitters (the
	 * scene goes before the service stops, so every borrowed source is back in the pool by then). */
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
				m_scene = std::make_unique< Scene >(services.harness.renderer(), services.audio, "SoundScene");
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
