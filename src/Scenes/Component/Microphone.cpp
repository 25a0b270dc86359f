/*
 * Hands the entity's frame and velocity to the linked output devices, both on connection and on
 * every move; the frame is stored under a mutex, while the velocity is read afresh from the entity
 * for each push.
 */
#include "Microphone.hpp"

#include "Physics/MovableTrait.hpp"
#include "Scenes/AbstractEntity.hpp"

namespace Ovl::Scenes::Component
{
	Microphone::Microphone (const std::string & name, AbstractEntity & parentEntity) noexcept
		: Abstract{name, parentEntity},
		AbstractVirtualDevice{name, AVConsole::DeviceType::Audio, AVConsole::ConnexionType::Input},
		m_worldCoordinates{parentEntity.getWorldCoordinates()}
	{
	}

	Base::Math::CartesianFrame< float >
	Microphone::getWorldCoordinates () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_frameAccess};

		return m_worldCoordinates;
	}

	void
	Microphone::onOutputDeviceConnected (EngineContext & /*context*/, AbstractVirtualDevice & outputDevice) noexcept
	{
		outputDevice.updateDeviceFromCoordinates(this->getWorldCoordinates(), this->worldVelocity());
	}

	void
	Microphone::move (const Base::Math::CartesianFrame< float > & worldCoordinates) noexcept
	{
		{
			// The lock covers just this store. The outputs are fed from the parameter, so they are
			// called with the mutex free and may themselves use getWorldCoordinates(), which locks
			// this same non-recursive mutex.
			const std::lock_guard< std::mutex > lock{m_frameAccess};

			m_worldCoordinates = worldCoordinates;
		}

		const auto velocity = this->worldVelocity();

		for ( const auto & output : this->outputDevices() )
		{
			output->updateDeviceFromCoordinates(worldCoordinates, velocity);
		}
	}

	Base::Math::Vector< 3, float >
	Microphone::worldVelocity () const noexcept
	{
		/* An entity that does not move by physics (a static entity, a node without motion) stands still for the listener. */
		const auto * movable = this->parentEntity().getMovableTrait();

		return movable != nullptr ? movable->getWorldVelocity() : Base::Math::Vector< 3, float >{};
	}
}
