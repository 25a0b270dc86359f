#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/AudioTesting.hpp"
#include "Audio/Containers.hpp"
#include "Audio/Manager.hpp"
#include "Audio/SoundResource.hpp"
#include "Resources/ResourcesTesting.hpp"

namespace Ovl::Tests::AudioTesting
{
	/* The quiet-conversion switch of the resource system, set for a test and put back. */
	class QuietConversion final
	{
		public:

			explicit QuietConversion (bool state) : m_previous{Resources::ResourceTrait::s_quietConversion.exchange(state)} {}

			~QuietConversion () { Resources::ResourceTrait::s_quietConversion = m_previous; }

			QuietConversion (const QuietConversion &) = delete;
			QuietConversion & operator= (const QuietConversion &) = delete;

		private:

			bool m_previous;
	};

	/**
	 * @brief The audio service over a resource manager holding the audio containers, on the wave writer (the case's
	 * own alsoft.conf, with the extra lines). The case starts the service itself, after its settings.
	 */
	class AudioServiceTest : public testing::Test
	{
		protected:

			explicit AudioServiceTest (std::vector< std::string > arguments = {}, const std::string & configuration = {}) : m_environment{std::move(arguments)}
			{
				writeConfiguration(configuration);
			}

			void
			SetUp () override
			{
				ASSERT_TRUE(m_environment.servicesUp());
				this->prepareStores();
				m_environment.start([] (Resources::Manager & resources) { Audio::declareContainers(resources); });
				m_manager = std::make_unique< Audio::Manager >(m_environment.services(), m_environment.manager());
			}

			void
			TearDown () override
			{
				if ( m_manager != nullptr )
				{
					static_cast< void >(m_manager->terminate());
				}
			}

			/** @brief Writes the files of the stores, before the resource manager scans them. */
			virtual void prepareStores () { }

			/** @brief The resource of this name from the container of the class, loaded on this thread. */
			template< typename resource_t >
			[[nodiscard]]
			std::shared_ptr< resource_t >
			resource (const std::string & name) const
			{
				return m_environment.manager().container< resource_t >()->getResource(name, false);
			}

			ResourcesEnvironment m_environment;
			std::unique_ptr< Audio::Manager > m_manager;
	};

	/** @brief The audio service over the audio containers, which synthesises the built-in sounds at its start. */
	class SoundServiceFixture : public AudioServiceTest
	{
		protected:

			explicit SoundServiceFixture (std::vector< std::string > arguments = {}) : AudioServiceTest{std::move(arguments)} {}

			void
			SetUp () override
			{
				AudioServiceTest::SetUp();

				if ( this->HasFatalFailure() )
				{
					return;
				}

				ASSERT_TRUE(m_environment.services().settings().set< bool >("Core/Audio/EnablePrebuiltSounds", true));
			}

			[[nodiscard]]
			std::shared_ptr< Audio::SoundResource >
			sound (const std::string & name) const
			{
				return this->resource< Audio::SoundResource >(name);
			}
	};
}
