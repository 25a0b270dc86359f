#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>

#include <json/value.h>

#include "Audio/Buffer.hpp"
#include "Audio/PlayableInterface.hpp"
#include "Base/ClassIdentity.hpp"
#include "Base/WaveFactory/Wave.hpp"
#include "Resources/ResourceTrait.hpp"

namespace Ovl::Audio
{
	/**
	 * @brief A short sound held whole in memory and played from one static buffer (sound effects, ambience, the built-in
	 * notification sounds), in the "Sounds" store. Every sound reaches OpenAL mono at the audio service's playback
	 * frequency: files of other layouts are mixed down and resampled on the loading thread.
	 * @note Without an audio system a load ends Loaded at once with no data, so nobody waits on it. Messages go under
	 * "SoundResource". The loading thread fills the wave; the buffer is made once the load succeeded.
	 */
	class SoundResource final : public PlayableInterface, public Resources::ResourceTrait
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("SoundResource");

			/** @brief The resource's complexity rank among the resource classes (a leaf). */
			static constexpr uint8_t Complexity{0};

			SoundResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			SoundResource (const SoundResource & copy) = delete;
			SoundResource (SoundResource && other) = delete;
			SoundResource & operator= (const SoundResource & copy) = delete;
			SoundResource & operator= (SoundResource && other) = delete;

			~SoundResource () override = default;

			/** @brief Never streamed. */
			[[nodiscard]]
			size_t streamable () const noexcept override { return 0; }

			/** @brief The one buffer, whatever the index; empty until the load completed. */
			[[nodiscard]]
			std::shared_ptr< Buffer > buffer (size_t /*index*/) const noexcept override { return m_buffer; }

			/** @brief Deletes the OpenAL buffer (the object stays, reporting not created). */
			void releaseBuffers () noexcept override;

			/** @brief The default sound: two chirps around a silence. */
			bool load () override;

			/** @brief Reads a sound file (or a procedural-sound script, a MIDI file), then makes it mono at the playback frequency. */
			bool load (const std::filesystem::path & filepath) override;

			/** @brief Runs a procedural-sound script at the playback frequency. */
			bool load (const Json::Value & data) override;

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override;

			/** @brief The samples (mono, at the playback frequency once loaded). Not while loading. */
			[[nodiscard]]
			const Base::WaveFactory::Wave< int16_t > & localData () const noexcept { return m_wave; }

			/** @brief The samples to fill, for a sound the audio service synthesises in manual mode. */
			[[nodiscard]]
			Base::WaveFactory::Wave< int16_t > & localData () noexcept { return m_wave; }

		private:

			bool onDependenciesLoaded (const std::stop_token & stopToken) override;

			std::shared_ptr< Buffer > m_buffer;
			Base::WaveFactory::Wave< int16_t > m_wave;
	};
}
