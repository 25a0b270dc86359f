#pragma once

#include <memory>

#include <volk.h>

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

			/* The lifecycle every wrapper of one handle made by the device shares (events, fences, samplers, layouts, pools, ...). */

			/** @brief Whether there is a device to create on; false, traced under the tag as "No device to create this <what> !". */
			bool checkDeviceToCreate (const char * tag, const char * what) const;

			/**
			 * @brief Creates the handle: needs a device, then runs create(device, &handle) and marks the object created.
			 * @return false, traced under the tag ("Unable to create the <what> : <result> !"), with a null handle, on failure.
			 */
			template< typename handle_t, typename create_t >
			bool
			createHandle (handle_t & handle, const char * tag, const char * what, create_t && create)
			{
				if ( !this->checkDeviceToCreate(tag, what) )
				{
					return false;
				}

				if ( const VkResult result = create(this->deviceHandle(), &handle); result != VK_SUCCESS )
				{
					handle = VK_NULL_HANDLE;
					traceCreationFailure(tag, what, result);

					return false;
				}

				this->setCreated();

				return true;
			}

			/**
			 * @brief Destroys the handle, if any, with destroy(device, handle), then marks the object destroyed.
			 * @return true; without a device, true when nothing is held, false (traced under the tag) when a handle would leak.
			 */
			template< typename handle_t, typename destroy_t >
			bool
			destroyHandle (handle_t & handle, const char * tag, const char * what, destroy_t && destroy)
			{
				if ( !this->hasDevice() )
				{
					/* Nothing was ever made on a device: there is nothing to release. */
					if ( this->isDestroyed() || handle == VK_NULL_HANDLE )
					{
						return true;
					}

					traceLeakWithoutDevice(tag, what, static_cast< const void * >(handle));

					return false;
				}

				if ( handle != VK_NULL_HANDLE )
				{
					destroy(this->deviceHandle(), handle);
					handle = VK_NULL_HANDLE;
				}

				this->setDestroyed();

				return true;
			}

		private:

			/** @brief The logical device handle; the device must be set. */
			[[nodiscard]]
			VkDevice deviceHandle () const noexcept;

			static void traceCreationFailure (const char * tag, const char * what, VkResult result);

			static void traceLeakWithoutDevice (const char * tag, const char * what, const void * handle);

			std::shared_ptr< Device > m_device;
	};
}
