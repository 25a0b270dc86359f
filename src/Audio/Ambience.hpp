#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include <json/value.h>

#include "Audio/Filters/Abstract.hpp"
#include "Audio/SoundResource.hpp"
#include "Audio/Source.hpp"
#include "Audio/SourceRequest.hpp"
#include "Base/Math/Vector.hpp"
#include "Base/ObserverTrait.hpp"
#include "Base/Randomizer.hpp"
#include "Base/WaveFactory/Wave.hpp"

namespace Ovl::Resources
{
	class Manager;

	template< typename resource_t >
	class Container;
}

namespace Ovl::Audio
{
	class Manager;

	/** @brief One entry of an ambience's sound-effect list: the sound and how each play of it is drawn. */
	struct AmbienceSound final
	{
		/** @brief The sound with the defaults below. */
		explicit AmbienceSound (std::shared_ptr< SoundResource > resource) noexcept : sound{std::move(resource)} {}

		std::shared_ptr< SoundResource > sound;
		/** @brief The source gain while this sound plays. */
		float gain{0.75F};
		/** @brief The bounds of the random pitch (taken in either order, within the sources' pitch range). */
		float minimumPitch{1.0F};
		float maximumPitch{1.0F};
		/** @brief The bound of each component of the random velocity (units per logic cycle); 0: the sound stays put. */
		float radialVelocity{0.0F};
		/** @brief Placed around the listener in its own space (true) or at a world point around it (false). */
		bool relative{false};
	};

	/**
	 * @brief One voice of an ambience: a pooled source playing the effects one after another, with the time since the
	 * current one started and the delay until the next.
	 * @note Owned and driven by its ambience on the logic thread.
	 */
	class AmbienceChannel final
	{
		public:

			/** @brief A channel over a leased source (not empty), with position, velocity, elapsed cycles and delay 0. */
			explicit AmbienceChannel (SourceRequest source) noexcept : m_source{std::move(source)} {}

			/**
			 * @brief Starts one effect at a random pitch, place within the cube of half-size radius (around the listener's
			 * position for a non-relative sound), velocity and direction. A sound not loaded yet is not played.
			 * @return Its length in ms at that pitch; 0 when nothing plays.
			 */
			uint32_t play (const AmbienceSound & sound, float radius, const Base::Math::Vector< 3, float > & listenerPosition, std::mt19937 & random) noexcept;

			/** @brief One logic cycle: the elapsed cycles advance and a moving sound moves by its velocity. */
			void update () noexcept;

			/** @brief Starts the count towards the next effect over: elapsed cycles 0, this delay in ms. */
			void
			restart (uint32_t delay) noexcept
			{
				m_elapsedCycles = 0;
				m_delay = delay;
			}

			/** @brief The time since the current effect started, at 60 logic cycles per second (whole ms). */
			[[nodiscard]]
			uint64_t elapsedMilliseconds () const noexcept { return m_elapsedCycles * 1000U / 60U; }

			[[nodiscard]]
			Source & source () const noexcept { return *m_source; }

			[[nodiscard]]
			const Base::Math::Vector< 3, float > & position () const noexcept { return m_position; }

			[[nodiscard]]
			const Base::Math::Vector< 3, float > & velocity () const noexcept { return m_velocity; }

			[[nodiscard]]
			uint64_t elapsedCycles () const noexcept { return m_elapsedCycles; }

			/** @brief The time from the start of the current effect to the start of the next one, in ms. */
			[[nodiscard]]
			uint32_t delay () const noexcept { return m_delay; }

			/**
			 * @brief The length in ms of a wave played at this pitch (brought into the sources' pitch range first, as the
			 * source does; not a number counts as 1). 0 for an empty wave; at most the largest 32-bit value.
			 */
			[[nodiscard]]
			static uint32_t effectLength (const Base::WaveFactory::Wave< int16_t > & wave, float pitch) noexcept;

			/** @brief A drawn pitch as a source plays it: within [0.5, 2], not a number or a value near 0 giving 1. */
			[[nodiscard]]
			static float playablePitch (float pitch) noexcept;

		private:

			SourceRequest m_source;
			Base::Math::Vector< 3, float > m_position;
			Base::Math::Vector< 3, float > m_velocity;
			uint64_t m_elapsedCycles{0};
			uint32_t m_delay{0};
	};

	/**
	 * @brief The background sound bed of a scene: one looping sound at the listener and a list of short effects that a
	 * fixed number of channels play one after another at random places, pitches and gaps around the listener. Sources
	 * are leased from the audio service's pool on start and wake-up and given back on stop and suspension.
	 * @note Every operation on the logic thread, except onNotification(), which the resource system calls when the
	 * loop sound's load ends (possibly on a loading thread): it only raises a flag that the next update() acts on.
	 * Messages go under "Ambience".
	 */
	class Ambience final : public Base::ObserverTrait
	{
		public:

			static constexpr auto ClassId{"Ambience"};

			enum class State : uint8_t
			{
				Stopped = 0,
				Playing = 1,
				Paused = 2
			};

			static constexpr size_t DefaultChannelCount{4};
			static constexpr float DefaultLoopGain{0.75F};
			static constexpr float DefaultRadius{1000.0F};
			/** @brief The bounds of the radius: at least 1, and small enough that twice it stays a finite float. */
			static constexpr float MinimumRadius{1.0F};
			static constexpr float MaximumRadius{1.0e37F};
			/** @brief The silence between two effects of a channel, drawn uniformly in [500, 3000] ms. */
			static constexpr uint32_t MinimumGap{500};
			static constexpr uint32_t MaximumGap{3000};

			/** @brief An empty, stopped ambience over the audio service's source pool (which must outlive it). */
			explicit Ambience (Manager & audioManager) noexcept;

			Ambience (const Ambience & copy) = delete;
			Ambience (Ambience && other) = delete;
			Ambience & operator= (const Ambience & copy) = delete;
			Ambience & operator= (Ambience && other) = delete;

			/** @brief Gives every source back and stops observing. */
			~Ambience () override;

			/**
			 * @brief Replaces the sound set by the one of a JSON file (its sounds requested from the container of the
			 * resource manager, loading asynchronously). The ambience is stopped and reset first, whatever follows.
			 * @return False with an Error when the file cannot be read or parsed; true otherwise, whatever the content
			 * held (a bad section is traced and skipped).
			 */
			bool loadSoundSet (Resources::Manager & resources, const std::filesystem::path & filepath);

			/** @brief Gives the sources back and restores the defaults (no sound or filter, 4 channels, radius 1000); stopped. */
			void resetSoundSet () noexcept;

			/**
			 * @brief Sets the radius to |radius| within [1, MaximumRadius] (not a number gives 1) and the channels'
			 * reference and maximum distances to its half and its double.
			 */
			void setRadius (float radius) noexcept;

			/** @brief The number of channels the next allocation makes (0 is refused then with a Warning). */
			void setChannelCount (size_t count) noexcept { m_channelCount = count; }

			/**
			 * @brief Replaces the loop sound and its gain (any value); a playing loop keeps its sound.
			 * @return False with an Error for a null sound.
			 */
			bool setLoopSound (const std::shared_ptr< SoundResource > & sound, float gain) noexcept;

			/** @brief Appends an effect as it is. @return False with an Error for a null sound. */
			bool addSound (const AmbienceSound & sound);

			/**
			 * @brief Appends an effect: a gain below 0 or not a number leaves 0.75, the pitches are put in order (a value
			 * within the float epsilon of 0 becoming 1), the velocity bound is taken absolute.
			 * @return False with an Error for a null sound.
			 */
			bool addSound (const std::shared_ptr< SoundResource > & sound, float gain, bool relative, float minimumPitch, float maximumPitch, float radialVelocity);

			/**
			 * @brief Keeps the filter for the direct path of every source of the ambience and applies it to those held.
			 * @return False as soon as a held source refuses it; true otherwise (also without any source).
			 */
			bool enableDirectFilter (const std::shared_ptr< Filters::Abstract > & filter) noexcept;

			/** @brief Takes the direct filter off every held source and drops it. */
			void disableDirectFilter () noexcept;

			/**
			 * @brief From stopped: leases the sources and starts the loop and the channels' first delays (a Warning when
			 * there is nothing to play, an Error when no source can be leased).
			 */
			void start () noexcept;

			/** @brief From playing or paused: stopped, the sources given back. */
			void stop () noexcept;

			/** @brief From playing, not suspended: pauses every source. */
			void pause () noexcept;

			/** @brief From paused, not suspended: resumes every source. */
			void resume () noexcept;

			/** @brief From playing or paused: gives the sources back while the scene sleeps (the state stays). */
			void suspend () noexcept;

			/**
			 * @brief When suspended: leases the sources again and restarts the loop and the channels (paused when the
			 * state is paused); a stopped ambience only leaves its suspension.
			 */
			void wakeup () noexcept;

			/**
			 * @brief One logic cycle while playing: a loop sound whose load ended is started or dropped, and each channel
			 * advances or starts its next effect.
			 */
			void update () noexcept;

			/**
			 * @brief From the loop sound (any thread): its load ended (codes 0 and 1), which the next update() acts on.
			 * @return False: one notification is enough.
			 */
			bool onNotification (const Base::ObservableTrait * observable, int32_t notificationCode, const Base::Any & data) override;

			[[nodiscard]]
			State state () const noexcept { return m_state; }

			[[nodiscard]]
			bool isSuspended () const noexcept { return m_suspended; }

			[[nodiscard]]
			size_t channelCount () const noexcept { return m_channelCount; }

			[[nodiscard]]
			float radius () const noexcept { return m_radius; }

			[[nodiscard]]
			float loopGain () const noexcept { return m_loopGain; }

			[[nodiscard]]
			const std::shared_ptr< SoundResource > & loopSound () const noexcept { return m_loopSound; }

			/** @brief The source of the loop sound; null when none is held. */
			[[nodiscard]]
			Source * loopSource () const noexcept { return m_loopSource.get(); }

			[[nodiscard]]
			const std::vector< AmbienceSound > & sounds () const noexcept { return m_sounds; }

			/** @brief The channels holding a source (none while stopped or suspended). */
			[[nodiscard]]
			const std::vector< AmbienceChannel > & channels () const noexcept { return m_channels; }

		private:

			/** @brief Reads "ChannelCount" (0 read as 1) and "Radius" of a sound set; absent or unreadable keep the defaults. */
			void readChannelSettings (const Json::Value & root) noexcept;

			/** @brief Reads the "LoopSoundEffect" section of a sound set (traced when ill-formed). */
			void readLoopSoundEffect (const Json::Value & root, Resources::Container< SoundResource > & container);

			/** @brief Reads the "SoundEffectCollection" of a sound set: bad entries skipped, a refused sound ends it. */
			void readSoundEffectCollection (const Json::Value & root, Resources::Container< SoundResource > & container);

			/**
			 * @brief Leases the loop source and the channels' sources as far as the pool allows.
			 * @return False when the loop source or every channel source is missing, or the channel count is 0.
			 */
			bool allocateSources () noexcept;

			/** @brief Configures a leased source (relative or not, gain, distances, the stored filter). */
			void prepareSource (Source & source, bool relative, float gain) const noexcept;

			/** @brief Stops every source, lets go of its sound and gives it back. */
			void releaseSources () noexcept;

			/** @brief Plays the loaded loop sound on the loop source, or observes a sound still loading. */
			void startLoop () noexcept;

			/** @brief Acts on the end of the loop sound's load: plays it when Loaded, drops it (and its source) when Failed. */
			void settleLoopSound () noexcept;

			/** @brief Gives every channel its elapsed cycles 0 and a first delay within the gaps. */
			void restartChannels () noexcept;

			/** @brief A silence between two effects, uniform in [MinimumGap, MaximumGap] ms. */
			[[nodiscard]]
			uint32_t drawGap () noexcept;

			/** @brief The OpenAL listener's position; zero without an audio system. */
			[[nodiscard]]
			Base::Math::Vector< 3, float > listenerPosition () const noexcept;

			Manager & m_audioManager;
			SourceRequest m_loopSource;
			std::vector< AmbienceChannel > m_channels;
			std::shared_ptr< Filters::Abstract > m_directFilter;
			std::shared_ptr< SoundResource > m_loopSound;
			std::vector< AmbienceSound > m_sounds;
			Base::Randomizer< uint32_t > m_random;
			size_t m_channelCount{DefaultChannelCount};
			float m_loopGain{DefaultLoopGain};
			float m_radius{DefaultRadius};
			State m_state{State::Stopped};
			bool m_suspended{false};
			/* Whether the loop source plays the loop sound since it was leased. */
			bool m_loopStarted{false};
			/* Raised by onNotification() on the loading thread, taken by update() on the logic thread. */
			std::atomic_bool m_loopSoundSettled{false};
	};
}
