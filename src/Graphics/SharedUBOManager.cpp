/*
 * Keeps a map of shared uniform buffers by name, guarded by one mutex that the public methods and
 * the service hooks take on entry. The creating methods look the name up, build the buffer with
 * the device and pass it to store(), which rejects one without banks and otherwise shares
 * ownership between the map and the caller. A device must be set before initialization succeeds,
 * and termination drops both the buffers and the device.
 */
#include "SharedUBOManager.hpp"

#include <algorithm>

#include "Tracer.hpp"
#include "Vulkan/Device.hpp"

namespace Ovl::Graphics
{
	SharedUBOManager::SharedUBOManager (Renderer * renderer) noexcept
		: ServiceInterface{ClassId}, m_renderer{renderer}
	{
	}

	void
	SharedUBOManager::setDevice (std::shared_ptr< Vulkan::Device > device) noexcept
	{
		const std::lock_guard< std::mutex > lock{m_access};

		m_device = std::move(device);
	}

	bool
	SharedUBOManager::onInitialize ()
	{
		const std::lock_guard< std::mutex > lock{m_access};

		// The service refuses to start without a created device, since the buffers are built with
		// it.
		if ( m_device == nullptr || !m_device->isCreated() )
		{
			TraceError{ClassId} << "No device set !";

			return false;
		}

		return true;
	}

	bool
	SharedUBOManager::onTerminate ()
	{
		const std::lock_guard< std::mutex > lock{m_access};

		// The map lets go of its buffers before the device they were made with. After this, a
		// device has to be set again before the service can initialize.
		m_buffers.clear();
		m_device.reset();

		return true;
	}

	// Takes no lock itself: the callers already hold the mutex, and locking a std::mutex twice on
	// one thread is undefined behaviour.
	std::shared_ptr< SharedUniformBuffer >
	SharedUBOManager::store (const std::string & name, std::shared_ptr< SharedUniformBuffer > buffer, uint32_t uniformBlockSize, uint32_t expectedElementCount)
	{
		if ( buffer->bankCount() == 0 )
		{
			TraceError{ClassId} << "Unable to create a shared uniform buffer (Name: '" << name << "', block size: " << uniformBlockSize << ", element count: " << expectedElementCount << ", Dynamic: " << (buffer->isDynamic() ? "true" : "false") << ") !";

			return {};
		}

		// emplace() would leave an existing entry in place, so callers must have checked that the
		// name is free; otherwise the returned buffer would not be the one in the map.
		m_buffers.emplace(name, buffer);

		return buffer;
	}

	std::shared_ptr< SharedUniformBuffer >
	SharedUBOManager::getOrCreateSharedUniformBuffer (const std::string & name, uint32_t uniformBlockSize, uint32_t frameRegionCount, uint32_t expectedElementCount)
	{
		// Held through lookup, construction and storing, so two threads asking for the same new
		// name end up with the same buffer.
		const std::lock_guard< std::mutex > lock{m_access};

		if ( const auto existing = m_buffers.find(name); existing != m_buffers.end() )
		{
			// A request for 0 regions matches a buffer with 1. Block size and element count play
			// no part in this test; they serve when a buffer is made.
			if ( existing->second->frameRegionCount() != std::max(1U, frameRegionCount) )
			{
				TraceError{ClassId} << "The shared uniform buffer '" << name << "' has " << existing->second->frameRegionCount() << " frame region(s), " << frameRegionCount << " requested !";

				return {};
			}

			return existing->second;
		}

		// The constructor takes the element count before the region count, the reverse of this
		// method's parameters.
		return this->store(name, std::make_shared< SharedUniformBuffer >(m_device, uniformBlockSize, expectedElementCount, frameRegionCount), uniformBlockSize, expectedElementCount);
	}

	std::shared_ptr< SharedUniformBuffer >
	SharedUBOManager::createSharedUniformBuffer (const std::string & name, uint32_t uniformBlockSize, uint32_t expectedElementCount, uint32_t frameRegionCount)
	{
		const std::lock_guard< std::mutex > lock{m_access};

		if ( m_buffers.contains(name) )
		{
			TraceError{ClassId} << "A shared uniform buffer named '" << name << "' already exists !";

			return {};
		}

		return this->store(name, std::make_shared< SharedUniformBuffer >(m_device, uniformBlockSize, expectedElementCount, frameRegionCount), uniformBlockSize, expectedElementCount);
	}

	std::shared_ptr< SharedUniformBuffer >
	SharedUBOManager::createSharedUniformBuffer (const std::string & name, const SharedUniformBuffer::descriptor_set_creator_t & descriptorSetCreator, uint32_t uniformBlockSize, uint32_t expectedElementCount, uint32_t frameRegionCount)
	{
		const std::lock_guard< std::mutex > lock{m_access};

		if ( m_buffers.contains(name) )
		{
			TraceError{ClassId} << "A shared uniform buffer named '" << name << "' already exists !";

			return {};
		}

		// Passing the renderer and the creator selects the constructor for dynamic buffers.
		return this->store(name, std::make_shared< SharedUniformBuffer >(m_device, m_renderer, descriptorSetCreator, uniformBlockSize, expectedElementCount, frameRegionCount), uniformBlockSize, expectedElementCount);
	}

	std::shared_ptr< SharedUniformBuffer >
	SharedUBOManager::getSharedUniformBuffer (const std::string & name) const
	{
		const std::lock_guard< std::mutex > lock{m_access};

		if ( const auto found = m_buffers.find(name); found != m_buffers.end() )
		{
			return found->second;
		}

		TraceInfo{ClassId} << "There is no shared uniform buffer named '" << name << "' !";

		return {};
	}

	bool
	SharedUBOManager::destroySharedUniformBuffer (const std::shared_ptr< SharedUniformBuffer > & buffer)
	{
		const std::lock_guard< std::mutex > lock{m_access};

		// The map is ordered by name, so finding a buffer by pointer walks the entries. A null
		// argument matches none, as store() never keeps a null buffer.
		const auto found = std::find_if(m_buffers.begin(), m_buffers.end(), [&buffer] (const auto & entry) { return entry.second == buffer; });

		if ( found == m_buffers.end() )
		{
			return false;
		}

		m_buffers.erase(found);

		return true;
	}

	bool
	SharedUBOManager::destroySharedUniformBuffer (const std::string & name)
	{
		const std::lock_guard< std::mutex > lock{m_access};

		// erase() returns the number of entries removed, 0 or 1 here, so no separate lookup is
		// needed.
		if ( m_buffers.erase(name) == 0 )
		{
			TraceWarning{ClassId} << "There is no shared uniform buffer named '" << name << "' !";

			return false;
		}

		return true;
	}
}
