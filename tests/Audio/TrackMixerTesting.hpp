#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/AudioServiceTesting.hpp"
#include "Audio/MusicResource.hpp"
#include "Audio/TrackMixer.hpp"
#include "Base/ObserverTrait.hpp"

namespace Ovl::Tests::AudioTesting
{
	/** @brief What the track mixer announced, in order: each code with its text payload (empty when none). */
	class MixerLog final : public Base::ObserverTrait
	{
		public:

			struct Entry
			{
				int32_t code;
				std::string text;
				size_t index;
			};

			bool
			onNotification (const Base::ObservableTrait * /*observable*/, int32_t code, const Base::Any & data) override
			{
				const auto * text = data.get< std::string >();
				const auto * index = data.get< size_t >();

				const std::lock_guard< std::mutex > lock{m_lock};
				m_entries.push_back({code, text != nullptr ? *text : std::string{}, index != nullptr ? *index : 0});

				return true;
			}

			[[nodiscard]]
			std::vector< Entry >
			entries () const
			{
				const std::lock_guard< std::mutex > lock{m_lock};

				return m_entries;
			}

			[[nodiscard]]
			std::vector< int32_t >
			codes () const
			{
				std::vector< int32_t > result;

				for ( const auto & entry : this->entries() )
				{
					result.push_back(entry.code);
				}

				return result;
			}

			[[nodiscard]]
			size_t
			count (int32_t code) const
			{
				size_t total = 0;

				for ( const auto & entry : this->entries() )
				{
					total += entry.code == code ? 1 : 0;
				}

				return total;
			}

		private:

			mutable std::mutex m_lock;
			std::vector< Entry > m_entries;
	};

	/**
	 * @brief The audio service with its track mixer, over a "Musics" store of three procedural tracks of 0.3 s ("One"
	 * at 400 Hz, "Two" at 800 Hz, "Three" at 1200 Hz) and a "MusicPlaylists" store: "Trio" (the three), "Partly" (one
	 * known name, one unknown) and "Ghosts" (unknown names only). The case starts the service itself.
	 */
	class TrackMixerTest : public AudioServiceTest
	{
		protected:

			static constexpr double TrackSeconds{0.3};

			explicit TrackMixerTest (std::vector< std::string > arguments = {}) : AudioServiceTest{std::move(arguments)} {}

			void
			prepareStores () override
			{
				const std::vector< std::pair< std::string, int > > tracks{{"One", 400}, {"Two", 800}, {"Three", 1200}};

				for ( const auto & [name, frequency] : tracks )
				{
					m_environment.writeData("Musics/" + name + ".json",
						R"({"Duration": 0.3, "Steps": [{"Operation": "sine", "Frequency": )" + std::to_string(frequency) + "}]}");
				}

				m_environment.writeData("MusicPlaylists/Trio.json", R"({"tracks": ["One", "Two", "Three"]})");
				m_environment.writeData("MusicPlaylists/Partly.json", R"({"tracks": ["Two", "Nowhere"]})");
				m_environment.writeData("MusicPlaylists/Ghosts.json", R"({"tracks": ["Nowhere", "Nobody"]})");
			}

			/** @brief Starts the audio service (its mixer with it) and observes the mixer. */
			void
			startAudio ()
			{
				ASSERT_TRUE(m_manager->initialize());
				ASSERT_NE(m_manager->trackMixer(), nullptr);
				ASSERT_TRUE(m_manager->trackMixer()->usable());
				m_log.observe(m_manager->trackMixer());
			}

			[[nodiscard]]
			Audio::TrackMixer &
			mixer () const
			{
				return *m_manager->trackMixer();
			}

			/** @brief The track of the store, loaded on this thread. */
			[[nodiscard]]
			std::shared_ptr< Audio::MusicResource >
			track (const std::string & name) const
			{
				auto music = this->resource< Audio::MusicResource >(name);
				EXPECT_TRUE(music != nullptr && music->isLoaded()) << name;

				return music;
			}

			/** @brief Appends the three tracks to the playlist, loaded. */
			void
			addTrio ()
			{
				for ( const auto * name : {"One", "Two", "Three"} )
				{
					ASSERT_TRUE(this->mixer().addToPlaylist(this->track(name)));
				}
			}

			MixerLog m_log;
	};
}
