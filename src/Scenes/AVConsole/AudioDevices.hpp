#pragma once

#include <mutex>
#include <string>

#include "Scenes/AVConsole/AbstractVirtualDevice.hpp"

namespace Ovl::Audio
{
	class Manager;

	/**
	 * @brief The speaker of a scene's audio-video console: the OpenAL listener. The microphone linked to it moves the
	 * listener to its frame ("at" along the frame's forward axis −Z, "up" along its upward axis +Y, so that what lies
	 * on the frame's right is heard in the right channel) at its velocity.
	 * @note Any thread may move it or read its frame (guarded); the audio manager must outlive it.
	 */
	class HardwareOutput final : public Scenes::AVConsole::AbstractVirtualDevice
	{
		public:

			/** @brief A speaker of this name over the audio manager, at the origin until a microphone moves it. */
			HardwareOutput (const std::string & deviceName, Manager & audioManager) noexcept;

			[[nodiscard]]
			Base::Math::CartesianFrame< float > getWorldCoordinates () const noexcept override;

			/** @brief Keeps the frame and sets the listener from it and the velocity (nothing without an audio system). */
			void updateDeviceFromCoordinates (const Base::Math::CartesianFrame< float > & worldCoordinates, const Base::Math::Vector< 3, float > & worldVelocity) noexcept override;

		private:

			Manager & m_audioManager;
			mutable std::mutex m_frameAccess;
			Base::Math::CartesianFrame< float > m_worldCoordinates;
	};

	/**
	 * @brief An audio output that only keeps the frame it is moved to (a listener that sets no OpenAL state).
	 * @note Any thread (guarded).
	 */
	class Listener final : public Scenes::AVConsole::AbstractVirtualDevice
	{
		public:

			explicit Listener (const std::string & deviceName) noexcept;

			[[nodiscard]]
			Base::Math::CartesianFrame< float > getWorldCoordinates () const noexcept override;

			void updateDeviceFromCoordinates (const Base::Math::CartesianFrame< float > & worldCoordinates, const Base::Math::Vector< 3, float > & worldVelocity) noexcept override;

		private:

			mutable std::mutex m_frameAccess;
			Base::Math::CartesianFrame< float > m_worldCoordinates;
	};
}
