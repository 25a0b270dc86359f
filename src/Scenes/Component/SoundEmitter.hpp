#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Abstract.hpp"
#include "Audio/SourceRequest.hpp"
#include "Base/ClassIdentity.hpp"
#include "Base/Math/Vector.hpp"

namespace Ovl::Audio
{
	class Manager;
	class SoundResource;
}

namespace Ovl::Scenes::Component
{
	/**
	 * @brief A sound that follows its entity: one attached sound (looping or not) played on a main source borrowed from
	 * the audio service's pool, and up to four one-shot voices for short sounds played over it. Every source it holds
	 * stands where the entity stands and, while velocity distortion is on, moves at the entity's world velocity (the
	 * audio service turns it into a Doppler shift).
	 * @note A source is borrowed only while it sounds: an ended sound gives its source back at the next processLogics
	 * (unless the emitter keeps its main source), and so does stop(). A sound attached before it finished loading starts
	 * at the first processLogics after its load. The emitter holds no lock: it is driven from the logics thread
	 * (processLogics, move) and, while the scene is held exclusively, from the main thread (the console).
	 */
	class SoundEmitter final : public Abstract
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("SoundEmitter", Abstract);

			/** @brief The one-shot voices an emitter plays at most at once. */
			static constexpr size_t OneShotVoiceCount{4};

			/** @brief A silent emitter of a name on its entity, borrowing its sources from this audio service. */
			SoundEmitter (const std::string & name, AbstractEntity & parentEntity, Audio::Manager & audioManager) noexcept;

			/** @brief Stops every source and gives it back to the pool. */
			~SoundEmitter () override;

			SoundEmitter (const SoundEmitter & copy) = delete;
			SoundEmitter (SoundEmitter && other) = delete;
			SoundEmitter & operator= (const SoundEmitter & copy) = delete;
			SoundEmitter & operator= (SoundEmitter && other) = delete;

			[[nodiscard]]
			const char * getComponentType () const noexcept override { return ClassId; }

			/**
			 * @brief Attaches a sound and starts it with the loop switch: at once when it is loaded, at the first
			 * processLogics after its load otherwise (a load that fails is traced and nothing plays). What the main source
			 * played before is stopped. A null sound detaches (as detachSound()).
			 * @return False when a loaded sound found no free source or OpenAL refused to play it, or when its load had
			 * failed (traced); the sound stays attached either way (replay() tries again). True otherwise.
			 */
			bool attachSound (const std::shared_ptr< Audio::SoundResource > & sound, bool loop) noexcept;

			/** @brief Stops the main source (given back to the pool unless kept) and forgets the attached sound. */
			void detachSound () noexcept;

			/** @brief The attached sound; null when none. */
			[[nodiscard]]
			const std::shared_ptr< Audio::SoundResource > & attachedSound () const noexcept { return m_attachedSound; }

			/** @brief The loop switch of the attached sound (meaningful only while a sound is attached). */
			[[nodiscard]]
			bool isLooping () const noexcept { return m_loop; }

			/**
			 * @brief Plays a loaded sound once on a free one-shot voice, at this gain (its absolute value), where the entity
			 * stands; the main source and the emitter's gain are left alone.
			 * @return False for a null sound, a sound not loaded, a non-finite gain (traced), when the four voices are
			 * busy (playing or paused), when the pool has no free source or OpenAL refused to play.
			 */
			bool playOneShot (const std::shared_ptr< Audio::SoundResource > & sound, float gain) noexcept;

			/**
			 * @brief Stores the absolute value of the gain; a playing main source takes it at once, a paused or idle one
			 * at its next start. A non-finite gain is refused (traced) and the stored one kept. One-shots keep theirs.
			 */
			void setGain (float gain) noexcept;

			/** @brief The stored linear gain (1 = as recorded). */
			[[nodiscard]]
			float gain () const noexcept { return m_gain; }

			/** @brief Stores the pitch, held within [0.5, 2], given to the main source at its next start. A non-finite pitch is refused (traced). */
			void setPitch (float pitch) noexcept;

			[[nodiscard]]
			float pitch () const noexcept { return m_pitch; }

			/** @brief The velocity-distortion switch: on, the sources move at the entity's world velocity each time they are placed; off, at none. */
			void enableVelocityDistortion (bool state) noexcept { m_velocityDistortion = state; }

			[[nodiscard]]
			bool isVelocityDistortionEnabled () const noexcept { return m_velocityDistortion; }

			/** @brief The keep-source switch: on, stop() and an ended sound keep the main source instead of giving it back. */
			void enableSourceKeeping (bool state) noexcept { m_keepSource = state; }

			[[nodiscard]]
			bool isSourceKept () const noexcept { return m_keepSource; }

			/** @brief Pauses the main source and each one-shot voice that plays. */
			void pause () const noexcept;

			/** @brief Resumes the main source and each one-shot voice that is paused. */
			void resume () const noexcept;

			/** @brief Rewinds the main source to the start of its sound; the one-shot voices are not touched. */
			void rewind () const noexcept;

			/**
			 * @brief Plays the attached sound from its start: rewinds a playing main source, else starts the sound on the
			 * main source, taken from the pool when the emitter has none, placed at the entity with the stored gain and
			 * pitch. A sound still loading starts once loaded.
			 * @return True when the sound plays (or will, once loaded); false without an attached sound, when the pool has
			 * no free source or OpenAL refused to play (nothing plays then).
			 */
			bool replay () noexcept;

			/** @brief Gives every one-shot voice back, stops the main source and, unless it is kept, gives it back too; the sound stays attached. */
			void stop () noexcept;

			/** @brief The one-shot voices whose source is playing or paused (0 to 4). */
			[[nodiscard]]
			uint32_t activeOneShotCount () const noexcept;

			/** @brief The main source; null while the emitter holds none. */
			[[nodiscard]]
			const Audio::Source * source () const noexcept { return m_source.get(); }

			/** @brief The source of a one-shot voice slot (below OneShotVoiceCount); null when the slot is free. */
			[[nodiscard]]
			const Audio::Source * oneShotSource (size_t slot) const noexcept { return slot < m_oneShots.size() ? m_oneShots[slot].get() : nullptr; }

			/** @brief Whether the main source plays (a source that cannot tell counts as playing; a paused one does not). */
			[[nodiscard]]
			bool isPlaying () const noexcept;

			/** @brief Starts a sound that finished loading, then gives back the sources whose sound ended. */
			void processLogics (Scene & scene) noexcept override;

			/** @brief Follows the entity: every source held is placed at the new position (with the velocity under distortion). */
			void move (const Base::Math::CartesianFrame< float > & worldCoordinates) noexcept override;

		private:

			/** @brief Starts the attached sound on the main source (borrowed when needed). @return Whether it plays. */
			bool startAttachedSound () noexcept;

			/** @brief Stops the main source and gives it back unless it is kept. */
			void releaseMainSource () noexcept;

			/** @brief The velocity the sources get: the entity's world velocity under distortion, else zero. */
			[[nodiscard]]
			Base::Math::Vector< 3, float > sourceVelocity () const noexcept;

			/** @brief Places a source at the stored position with the velocity. */
			void place (Audio::Source & source, const Base::Math::Vector< 3, float > & velocity) const noexcept;

			/** @brief Runs the action on the main source and on each one-shot voice's source, those that exist. */
			void forEachSource (const std::function< void (Audio::Source &) > & action) const noexcept;

			/** @brief Waits for the attached sound's load: starts it once loaded, gives up (traced) once failed. */
			void startLoadedSound () noexcept;

			/** @brief Gives back the sources whose sound ended. */
			void releaseEndedSources () noexcept;

			Audio::Manager & m_audioManager;
			Audio::SourceRequest m_source;
			std::array< Audio::SourceRequest, OneShotVoiceCount > m_oneShots;
			std::shared_ptr< Audio::SoundResource > m_attachedSound;
			Base::Math::Vector< 3, float > m_position;
			float m_gain{1.0F};
			float m_pitch{1.0F};
			bool m_loop{false};
			bool m_velocityDistortion{false};
			bool m_keepSource{false};
			/* Raised when the attached sound is to start once loaded; the load ends on its own thread, so the logics
			 * thread looks at the sound's status instead of being called from there. */
			std::atomic_bool m_startWhenLoaded{false};
	};
}
