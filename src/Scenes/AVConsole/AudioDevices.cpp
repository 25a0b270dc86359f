/*
 * Implements two audio outputs that a linked source can move. Both keep the last frame under a
 * mutex and return it as a copy; the speaker also forwards position, orientation and velocity to
 * the audio manager, while the plain listener ignores the velocity.
 */
#include "AudioDevices.hpp"

#include <array>

#include "Audio/Manager.hpp"

namespace Ovl::Audio
{
	using Scenes::AVConsole::ConnexionType;
	using Scenes::AVConsole::DeviceType;

	HardwareOutput::HardwareOutput (const std::string & deviceName, Manager & audioManager) noexcept
		: AbstractVirtualDevice{deviceName, DeviceType::Audio, ConnexionType::Output},
		m_audioManager{audioManager}
	{
	}

	Base::Math::CartesianFrame< float >
	HardwareOutput::getWorldCoordinates () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_frameAccess};

		return m_worldCoordinates;
	}

	void
	HardwareOutput::updateDeviceFromCoordinates (const Base::Math::CartesianFrame< float > & worldCoordinates, const Base::Math::Vector< 3, float > & worldVelocity) noexcept
	{
		{
			// The guard covers the store alone: the audio manager is called after its release, so
			// a reader of the frame does not wait for the audio call. The values below come from
			// the arguments, not from the member, which another thread may already have changed.
			const std::lock_guard< std::mutex > lock{m_frameAccess};

			m_worldCoordinates = worldCoordinates;
		}

		const auto & position = worldCoordinates.position();
		const auto at = worldCoordinates.forwardVector();
		const auto & up = worldCoordinates.upwardVector();

		m_audioManager.setListenerProperties({
			position[0], position[1], position[2],
			at[0], at[1], at[2],
			up[0], up[1], up[2],
			worldVelocity[0], worldVelocity[1], worldVelocity[2]
		});
	}

	Listener::Listener (const std::string & deviceName) noexcept
		: AbstractVirtualDevice{deviceName, DeviceType::Audio, ConnexionType::Output}
	{
	}

	Base::Math::CartesianFrame< float >
	Listener::getWorldCoordinates () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_frameAccess};

		return m_worldCoordinates;
	}

	void
	Listener::updateDeviceFromCoordinates (const Base::Math::CartesianFrame< float > & worldCoordinates, const Base::Math::Vector< 3, float > & /*worldVelocity*/) noexcept
	{
		const std::lock_guard< std::mutex > lock{m_frameAccess};

		m_worldCoordinates = worldCoordinates;
	}
}
