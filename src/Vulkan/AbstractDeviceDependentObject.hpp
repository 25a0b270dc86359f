#pragma once

#include <memory>

#include "AbstractObject.hpp"

namespace Ovl::Vulkan
{
	class Device;

	/**
	 * @brief The base of every wrapper that belongs to a logical device: keeps the device alive and declares
	 * the creation and release every such wrapper implements.
	 */
	class AbstractDeviceDependentObject : public AbstractObject
	{
		public:

			AbstractDeviceDependentObject (const AbstractDeviceDependentObject & copy) = delete;
			AbstractDeviceDependentObject (AbstractDeviceDependentObject && other) = delete;
			AbstractDeviceDependentObject & operator= (const AbstractDeviceDependentObject & copy) = delete;
			AbstractDeviceDependentObject & operator= (AbstractDeviceDependentObject && other) = delete;

			/** @brief Drops the device, then runs the release check. */
			~AbstractDeviceDependentObject () override;

			/** @brief Creates the GPU object. @return false, with a trace, on failure. */
			virtual bool createOnHardware () = 0;

			/** @brief Releases the GPU object (at once or deferred behind its submissions). @return false, with a trace, on failure. */
			virtual bool destroyFromHardware () = 0;

			/** @brief A copy of the device pointer. Any thread. */
			[[nodiscard]]
			std::shared_ptr< Device > device () const noexcept { return m_device; }

			/** @brief Whether the device is set and still holds its logical device. Any thread. */
			[[nodiscard]]
			bool hasDevice () const noexcept;

		protected:

			explicit AbstractDeviceDependentObject (std::shared_ptr< Device > device) noexcept : m_device{std::move(device)} { }

		private:

			std::shared_ptr< Device > m_device;
	};
}
