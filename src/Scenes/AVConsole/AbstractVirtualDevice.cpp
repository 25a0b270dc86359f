/*
 * Keeps the links between virtual devices, each link recorded at both ends: in the outputs of the
 * source and the inputs of the target. The references are weak, so a link keeps no device alive
 * and may outlast its target. Linking and unlinking change both ends under both mutexes, then call
 * the notification hooks with the locks released. The queries lock only their own device.
 */
#include "AbstractVirtualDevice.hpp"

#include <sstream>
#include <vector>

#include "Base/Contract.hpp"

namespace Ovl::Scenes::AVConsole
{
	namespace
	{
		constexpr auto TracerTag{"AVConsole"};

		/* Links hold weak references to their ends: a device outside a shared pointer cannot be one. */
		void
		requireSharedOwnership (const AbstractVirtualDevice & device) noexcept
		{
			// Also holds inside a constructor, where no shared pointer owns the device yet.
			if ( device.weak_from_this().expired() )
			{
				Base::abortOnContractViolation(TracerTag, "The virtual device '" + device.id() + "' is not owned by a shared pointer : it cannot be linked !");
			}
		}
	}

	AbstractVirtualDevice::AbstractVirtualDevice (const std::string & name, DeviceType deviceType, ConnexionType connexionType) noexcept
		: m_deviceName{name}, m_id{this->buildDeviceId(name)}, m_deviceType{deviceType}, m_connexionType{connexionType}
	{
	}

	std::string
	AbstractVirtualDevice::buildDeviceId (const std::string & name) const
	{
		std::ostringstream identifier;
		// The address tells apart living devices of the same name: "Camera" at 0x7f10 becomes
		// "Camera_7f10".
		identifier << name << '_' << std::hex << reinterpret_cast< uintptr_t >(this);

		return identifier.str();
	}

	ConnexionResult
	AbstractVirtualDevice::connect (EngineContext & context, const std::shared_ptr< AbstractVirtualDevice > & outputDevice, bool notify) noexcept
	{
		// Linking a device to itself must be refused before the locks below, which would take the
		// same mutex twice.
		if ( outputDevice == nullptr || outputDevice.get() == this )
		{
			return ConnexionResult::NotAllowed;
		}

		if ( outputDevice->m_deviceType != m_deviceType )
		{
			return ConnexionResult::DeviceTypeMismatch;
		}

		// Data flows from this device to the other, so a pure output cannot be the source nor a
		// pure input the target.
		if ( m_connexionType == ConnexionType::Output || outputDevice->m_connexionType == ConnexionType::Input )
		{
			return ConnexionResult::NotAllowed;
		}

		requireSharedOwnership(*this);

		{
			// scoped_lock takes both mutexes without deadlock, even if another thread links the
			// same two devices the other way round.
			const std::scoped_lock locks{m_access, outputDevice->m_access};

			// This insertion decides for both ends: a repeated connection stops here, with no
			// second notification.
			if ( !outputDevice->m_inputs.insert(this->weak_from_this()).second )
			{
				return ConnexionResult::NoChange;
			}

			m_outputs.insert(outputDevice);
		}

		if ( notify )
		{
			// The mutexes are not recursive: a hook that calls isConnectedTo() or outputDevices()
			// would block if they were still held.
			outputDevice->onInputDeviceConnected(context, *this);
			this->onOutputDeviceConnected(context, *outputDevice);
		}

		return ConnexionResult::Success;
	}

	ConnexionResult
	AbstractVirtualDevice::disconnect (EngineContext & context, const std::shared_ptr< AbstractVirtualDevice > & outputDevice, bool notify) noexcept
	{
		if ( outputDevice == nullptr || outputDevice.get() == this )
		{
			return ConnexionResult::NotAllowed;
		}

		{
			const std::scoped_lock locks{m_access, outputDevice->m_access};

			// No type check is needed: devices that could not be linked have nothing to erase and
			// give NoChange.
			if ( outputDevice->m_inputs.erase(this->weak_from_this()) == 0 )
			{
				return ConnexionResult::NoChange;
			}

			m_outputs.erase(outputDevice);
		}

		if ( notify )
		{
			outputDevice->onInputDeviceDisconnected(context, *this);
			this->onOutputDeviceDisconnected(context, *outputDevice);
		}

		return ConnexionResult::Success;
	}

	void
	AbstractVirtualDevice::disconnectFromAll (EngineContext & context, bool notify) noexcept
	{
		// Strong copies keep the other devices alive through the loops, and let each pair be
		// locked together without holding this mutex first.
		std::vector< std::shared_ptr< AbstractVirtualDevice > > inputs;
		std::vector< std::shared_ptr< AbstractVirtualDevice > > outputs;

		{
			const std::lock_guard< std::mutex > lock{m_access};

			for ( const auto & input : m_inputs )
			{
				if ( auto device = input.lock(); device != nullptr )
				{
					inputs.emplace_back(std::move(device));
				}
			}

			for ( const auto & output : m_outputs )
			{
				if ( auto device = output.lock(); device != nullptr )
				{
					outputs.emplace_back(std::move(device));
				}
			}
		}

		// Unlike shared_from_this(), this does not throw when no shared pointer owns the device,
		// which matters in a noexcept method.
		const auto self = this->weak_from_this();

		/* A link that another thread removed since the copy above is not told twice: only the erasure that finds it tells. */
		for ( const auto & input : inputs )
		{
			bool linked = false;

			{
				const std::scoped_lock locks{m_access, input->m_access};

				input->m_outputs.erase(self);
				linked = m_inputs.erase(input) > 0;
			}

			if ( notify && linked )
			{
				input->onOutputDeviceDisconnected(context, *this);
			}
		}

		for ( const auto & output : outputs )
		{
			bool linked = false;

			{
				const std::scoped_lock locks{m_access, output->m_access};

				linked = output->m_inputs.erase(self) > 0;
				m_outputs.erase(output);
			}

			if ( notify && linked )
			{
				output->onInputDeviceDisconnected(context, *this);
			}
		}

		const std::lock_guard< std::mutex > lock{m_access};

		// Expired devices were not copied above, so their entries are still here.
		m_inputs.clear();
		m_outputs.clear();
	}

	std::vector< std::shared_ptr< AbstractVirtualDevice > >
	AbstractVirtualDevice::outputDevices () const
	{
		std::vector< std::shared_ptr< AbstractVirtualDevice > > devices;

		const std::lock_guard< std::mutex > lock{m_access};

		// An upper bound: expired outputs are skipped.
		devices.reserve(m_outputs.size());

		for ( const auto & output : m_outputs )
		{
			if ( auto device = output.lock(); device != nullptr )
			{
				devices.emplace_back(std::move(device));
			}
		}

		return devices;
	}

	bool
	AbstractVirtualDevice::isConnectedTo (const AbstractVirtualDevice & outputDevice) const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_access};

		for ( const auto & output : m_outputs )
		{
			// An expired output locks to null, which never equals the address of a reference.
			if ( const auto device = output.lock(); device.get() == &outputDevice )
			{
				return true;
			}
		}

		return false;
	}

	bool
	AbstractVirtualDevice::feedsAnyOutput () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_access};

		// Entries are not locked here, so an output destroyed without being unlinked still counts.
		return !m_outputs.empty();
	}

	std::string
	AbstractVirtualDevice::getConnexionState () const
	{
		const std::lock_guard< std::mutex > lock{m_access};

		if ( m_outputs.empty() )
		{
			return "\t - " + m_id + " -> [NOT_CONNECTED]\n";
		}

		std::string state;

		for ( const auto & output : m_outputs )
		{
			// One line per output, such as "Camera_7f10 -> Screen_7f80"; an expired output keeps
			// its line, as its id can no longer be read.
			if ( const auto device = output.lock(); device != nullptr )
			{
				state += "\t - " + m_id + " -> " + device->id() + "\n";
			}
			else
			{
				state += "\t - " + m_id + " -> [BROKEN_DEVICE] \n";
			}
		}

		return state;
	}
}
