/*
 * Decides at initialization whether physics gets a GPU side and, if so, sets it up in dependency
 * order: compute device, transfer manager, layout manager, then the two pools. A failing step ends
 * the start with false and leaves the earlier ones in the members. Termination releases the pools,
 * stops the sub-services last started first, then drops the device. With the acceleration off,
 * none of the setup runs and the start still succeeds.
 */
#include "Manager.hpp"

#include "Arguments.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Instance.hpp"

namespace Ovl::Physics
{
	Manager::Manager (PrimaryServices & primaryServices, Vulkan::Instance & vulkanInstance) noexcept
		: ServiceInterface{ClassId},
		m_primaryServices{primaryServices},
		m_vulkanInstance{vulkanInstance}
	{
	}

	/* The members go in reverse order of declaration: the command pool, the descriptor pool, the sub-service list, the
	 * layout manager, the transfer manager, then the compute device. */
	Manager::~Manager ()
	{
		this->clearCommandBuffers();
	}

	void
	Manager::clearCommandBuffers () noexcept
	{
		// Popping from the back fixes the release order to newest first; std::vector::clear()
		// leaves the order of destruction unspecified.
		while ( !m_commandBuffers.empty() )
		{
			m_commandBuffers.pop_back();
		}
	}

	bool
	Manager::startSubService (ServiceInterface & service)
	{
		if ( !service.initialize(m_subServices) )
		{
			TraceError{service.name().c_str()} << service.name() << " service failed to execute !";

			return false;
		}

		TraceSuccess{ClassId} << service.name() << " service up !";

		return true;
	}

	bool
	Manager::createPools ()
	{
		// UniformBufferDescriptors is the total shared by all sets of the pool, not a count per
		// set. The flag allows sets to be freed one by one.
		m_descriptorPool = std::make_shared< Vulkan::DescriptorPool >(m_computeDevice,
			std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, UniformBufferDescriptors}},
			MaxDescriptorSets, VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT);

		if ( !m_descriptorPool->createOnHardware() )
		{
			TraceError{ClassId} << "Unable to create the descriptor pool !";

			return false;
		}

		const auto family = m_computeDevice->computeFamilyIndex();

		// Without a compute family the pointer stays null, so the check below reports that case
		// and a failed creation with the same error.
		if ( family.has_value() )
		{
			m_commandPool = std::make_shared< Vulkan::CommandPool >(m_computeDevice, *family, true, false);
		}

		if ( m_commandPool == nullptr || !m_commandPool->createOnHardware() )
		{
			TraceError{ClassId} << "Unable to create the command pool !";

			return false;
		}

		return true;
	}

	bool
	Manager::onInitialize ()
	{
		/* The switch wins without the setting being read (nor written). */
		m_accelerationEnabled = !m_primaryServices.arguments().isSwitchPresent(DisableAccelerationOption) &&
			m_primaryServices.settings().getOrSetDefault< bool >(EnableAccelerationKey, false);

		if ( !m_accelerationEnabled )
		{
			TraceWarning{ClassId} << "Physics acceleration disabled at startup.";

			return true;
		}

		if ( !m_vulkanInstance.usable() )
		{
			TraceError{ClassId} << "The Vulkan instance is not usable !";

			return false;
		}

		m_computeDevice = m_vulkanInstance.getComputeDevice();

		if ( m_computeDevice == nullptr )
		{
			TraceError{ClassId} << "Unable to find a suitable compute device !";

			return false;
		}

		m_transferManager.setDevice(m_computeDevice);

		if ( !this->startSubService(m_transferManager) )
		{
			return false;
		}

		m_layoutManager.setDevice(m_computeDevice);

		if ( !this->startSubService(m_layoutManager) )
		{
			return false;
		}

		return this->createPools();
	}

	bool
	Manager::onTerminate ()
	{
		// Command buffers come from the command pool, so they go before it, and the pools go
		// before the device they were created on.
		m_descriptorPool.reset();
		this->clearCommandBuffers();
		m_commandPool.reset();

		bool clean = true;

		for ( auto service = m_subServices.rbegin(); service != m_subServices.rend(); ++service )
		{
			if ( (*service)->terminate() )
			{
				TraceSuccess{ClassId} << (*service)->name() << " sub-service terminated gracefully!";
			}
			else
			{
				TraceError{ClassId} << (*service)->name() << " sub-service failed to terminate properly!";

				// A failure changes only the result; the remaining services still get their
				// terminate() call.
				clean = false;
			}
		}

		m_subServices.clear();
		m_computeDevice.reset();

		return clean;
	}
}
