/*
 * Gives the sound tests a ready environment and an audio manager built on it. The constructor
 * writes the configuration, SetUp() then starts the resources and creates the manager, and the
 * test itself calls initialize().
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/AudioTesting.hpp"
#include "Audio/Containers.hpp"
#include "Audio/Manager.hpp"
#include "Audio/SoundResource.hpp"
#include "Resources/ResourcesTesting.hpp"

namespace Ovl::Tests::AudioTesting
{
	/** @brief The audio service over a resource manager holding the sound container ("Sounds"), on the wave writer; SetUp() builds it, not started. */
	class SoundServiceFixture : public testing::Test
	{
		protected:

			explicit SoundServiceFixture (std::vector< std::string > arguments = {}) : m_environment{std::move(arguments)}
			{
				writeConfiguration();
			}

			void
			SetUp () override
			{
				ASSERT_TRUE(m_environment.servicesUp());
				m_environment.start([] (Resources::Manager & resources) { Audio::declareContainers(resources); });
				// Set before the manager exists, so that it finds built-in sounds enabled from the
				// start.
				ASSERT_TRUE(m_environment.services().settings().set< bool >("Core/Audio/EnablePrebuiltSounds", true));
				m_manager = std::make_unique< Audio::Manager >(m_environment.services(), m_environment.manager());
			}

			void
			TearDown () override
			{
				// A test may have destroyed the manager itself, to read the output file for
				// instance.
				if ( m_manager != nullptr )
				{
					static_cast< void >(m_manager->terminate());
				}
			}

			[[nodiscard]]
			std::shared_ptr< Audio::SoundResource >
			sound (const std::string & name) const
			{
				return m_environment.manager().container< Audio::SoundResource >()->getResource(name, false);
			}

			// Declared before the manager, which is built from its services and must be destroyed
			// first.
			ResourcesEnvironment m_environment;
			std::unique_ptr< Audio::Manager > m_manager;
	};
}
