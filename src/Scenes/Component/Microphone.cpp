#include "Microphone.hpp"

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
		/* The entity's velocity is not known to its components: the output is told the frame alone. */
		outputDevice.updateDeviceFromCoordinates(this->getWorldCoordinates(), Base::Math::Vector< 3, float >{});
	}

	void
	Microphone::move (const Base::Math::CartesianFrame< float > & worldCoordinates) noexcept
	{
		{
			const std::lock_guard< std::mutex > lock{m_frameAccess};

			m_worldCoordinates = worldCoordinates;
		}

		for ( const auto & output : this->outputDevices() )
		{
			output->updateDeviceFromCoordinates(worldCoordinates, Base::Math::Vector< 3, float >{});
		}
	}
}
