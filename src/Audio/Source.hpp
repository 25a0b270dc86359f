#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "Audio/AbstractObject.hpp"
#include "Audio/EffectSlot.hpp"
#include "Audio/Effects/Abstract.hpp"
#include "Audio/Filters/Abstract.hpp"
#include "Audio/PlayableInterface.hpp"
#include "Audio/Types.hpp"
#include "Base/Math/Vector.hpp"

namespace Ovl::Audio
{
	/**
	 * @brief One OpenAL source: its placement, level, attenuation, cone and pitch, its effect sends (one slot per send
	 * index) and direct filter, and the playback of one playable.
	 * @note Every operation is a silent no-op without an audio system (a placeholder source); playback also needs
	 * audio enabled. No lock: one owner at a time (a borrower of the pool, the service, the track mixer). Traces carry
	 * "AudioSource".
	 */
	class Source final : public AbstractObject
	{
		public:

			static constexpr auto ClassId{"AudioSource"};

			/** @brief The pitch range of setPitch() and setRandomPitch(). */
			static constexpr float MinimumPitch{0.5F};
			static constexpr float MaximumPitch{2.0F};

			/** @brief Generates the OpenAL source (an Error trace when it cannot). */
			Source () noexcept;

			/** @brief Deletes the OpenAL source, then lets go of the playable, the direct filter and the slots. */
			~Source () override;

			Source (const Source & copy) = delete;
			Source (Source && other) = delete;
			Source & operator= (const Source & copy) = delete;
			Source & operator= (Source && other) = delete;

			/** @brief Whether the source has a name (a placeholder counts as created). */
			[[nodiscard]]
			bool isCreated () const noexcept override { return this->identifier() != 0; }

			void setPosition (const Base::Math::Vector< 3, float > & position) noexcept;
			void setPosition (const Base::Math::Vector< 4, float > & position) noexcept;
			void setPosition (float x, float y, float z) noexcept;
			void setDirection (const Base::Math::Vector< 3, float > & direction) noexcept;
			void setDirection (const Base::Math::Vector< 4, float > & direction) noexcept;
			void setDirection (float x, float y, float z) noexcept;
			void setVelocity (const Base::Math::Vector< 3, float > & velocity) noexcept;
			void setVelocity (const Base::Math::Vector< 4, float > & velocity) noexcept;
			void setVelocity (float x, float y, float z) noexcept;

			/** @brief The position; zero without an audio system or (with a Warning) without a name. */
			[[nodiscard]]
			Base::Math::Vector< 3, float > position () const noexcept;

			/** @brief The direction; zero as position(). */
			[[nodiscard]]
			Base::Math::Vector< 3, float > direction () const noexcept;

			/** @brief The velocity; zero as position(). */
			[[nodiscard]]
			Base::Math::Vector< 3, float > velocity () const noexcept;

			/** @brief Sets the gain; a negative gain warns and sets 0. */
			void setGain (float gain) noexcept;

			/** @brief Sets the minimum and maximum gains, each clamped to [0, 1]. */
			void boundsGain (float minimum, float maximum) noexcept;

			/** @brief Sets the reference distance; a negative one warns and is ignored. */
			void setReferenceDistance (float distance) noexcept;

			/** @brief Sets the roll-off factor; a negative one warns and is ignored. */
			void setRolloffFactor (float factor) noexcept;

			/** @brief Sets the maximum distance; a negative one warns and is ignored. */
			void setMaxDistance (float distance) noexcept;

			/** @brief Sets the cone: angles clamped to [0, 360] degrees, gains to [0, 1] (the high-frequency one with EFX only). */
			void setCone (float innerAngle, float outerAngle, float outerGain, float outerGainHF) noexcept;

			/** @brief Sets the pitch, clamped to [0.5, 2]. */
			void setPitch (float pitch) noexcept;

			/** @brief Sets a random pitch between the bounds, each clamped to [0.5, 2] first and taken in either order. @return The pitch set; 1 when none was. */
			float setRandomPitch (float minimum, float maximum) noexcept;

			/** @brief Sets the air absorption factor, clamped to [0, 10] (EFX; a Warning without). */
			void setAirAbsorption (int factor) noexcept;

			/** @brief The air absorption factor (EFX; a Warning and 0 without). */
			[[nodiscard]]
			int airAbsorption () const noexcept;

			void setRelativeState (bool state) noexcept;

			/** @brief Mutes (the gain is kept to restore) or restores the kept gain; muting a muted source changes nothing. */
			void setMuteState (bool state) noexcept;

			/** @brief An integer property; the default without an audio system or (with a Warning) without a name. */
			[[nodiscard]]
			int getIntValue (int parameter, int defaultValue) const noexcept;

			/** @brief A float property; the default as getIntValue(). */
			[[nodiscard]]
			float getFloatValue (int parameter, float defaultValue) const noexcept;

			/** @brief Writes an integer property straight to OpenAL. */
			void setIntValue (int parameter, int value) const noexcept;

			/** @brief Writes a float property straight to OpenAL. */
			void setFloatValue (int parameter, float value) const noexcept;

			/** @brief Makes sure a slot exists under the send index (below OpenAL::g_maxAuxiliarySends). @return False with a Warning for a refused index or without EFX. */
			bool prepareEffectSlot (int sendIndex) noexcept;

			/** @brief Binds the effect to the slot of the send and enables the send. @return Whether every step succeeded. */
			bool addEffect (const std::shared_ptr< Effects::Abstract > & effect, int sendIndex) noexcept;

			/** @brief Puts the filter on the send and enables it. @return Whether every step succeeded. */
			bool addEffect (const std::shared_ptr< Filters::Abstract > & filter, int sendIndex) noexcept;

			/** @brief Binds the effect and the send filter, then enables the send. @return Whether every step succeeded. */
			bool addEffect (const std::shared_ptr< Effects::Abstract > & effect, const std::shared_ptr< Filters::Abstract > & filter, int sendIndex) noexcept;

			/** @brief Switches the send of this index on again (a Warning when the source has no slot there). */
			void enableEffectSlot (int sendIndex) noexcept;

			/** @brief Switches the send of this index off (a Warning when the source has no slot there). */
			void disableEffectSlot (int sendIndex) noexcept;

			/** @brief Puts the filter on the dry path. @return False without audio or EFX, or for a null filter (an Error). */
			bool enableDirectFilter (const std::shared_ptr< Filters::Abstract > & filter) noexcept;

			/** @brief Takes the filter off the dry path. */
			void disableDirectFilter () noexcept;

			/**
			 * @brief Plays the playable from its start: its static buffer, or its whole queue of buffers, once or looping.
			 * @return False with audio off, without a name, for a null playable, a buffer not ready yet or an OpenAL error.
			 */
			bool play (const std::shared_ptr< PlayableInterface > & playable, PlayMode mode) noexcept;

			void stop () noexcept;
			void pause () noexcept;
			void resume () noexcept;
			void rewind () noexcept;

			/** @brief Stops looping and unqueues every queued buffer (they stay the playable's). */
			void clearStream () noexcept;

			/** @brief Lets go of the playable (its queue cleared first); the source is not stopped. */
			void removeSound () noexcept;

			/** @brief Brings the source back to its defaults (between two borrowers of the pool). */
			void resetToDefaults () noexcept;

			/** @brief The playable last played; empty when none. */
			[[nodiscard]]
			const std::shared_ptr< PlayableInterface > & playable () const noexcept { return m_playable; }

			friend std::ostream & operator<< (std::ostream & out, const Source & source);

		private:

			[[nodiscard]]
			bool usable () const noexcept;

			void setVector (int parameter, float x, float y, float z) noexcept;

			/** @brief Writes a distance-like property; a negative value is refused with the warning. */
			void setNonNegative (int parameter, float value, const char * warning) noexcept;

			[[nodiscard]]
			Base::Math::Vector< 3, float > vector (int parameter, const char * name) const noexcept;

			/** @brief The source's OpenAL state (AL_INITIAL when unreadable). */
			[[nodiscard]]
			int state () const noexcept;

			/** @brief The slot of the send index, with its Warning when there is none. */
			[[nodiscard]]
			EffectSlot * slot (int sendIndex) const noexcept;

			std::map< int, std::shared_ptr< EffectSlot > > m_effectSlots;
			std::shared_ptr< Filters::Abstract > m_directFilter;
			std::shared_ptr< PlayableInterface > m_playable;
			float m_savedGain{1.0F};
			bool m_muted{false};
			/* Whether OpenAL generated the name: a placeholder never deletes a source that later took its number. */
			bool m_generated{false};
	};

	/** @brief The description of the source, read live from OpenAL. */
	[[nodiscard]]
	std::string to_string (const Source & source);
}
