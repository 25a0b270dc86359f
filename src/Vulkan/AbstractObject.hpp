#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace Ovl::Vulkan
{
	/**
	 * @brief The base of every Vulkan wrapper: remembers whether its GPU object was created and released,
	 * and reports a created object that dies without having been released.
	 * @note The flags are written by the owner of the wrapper; the base never releases a handle.
	 */
	class AbstractObject
	{
		public:

			/** @brief The trace tag of the release check. */
			static constexpr auto TracerTag{"VulkanObject"};

			AbstractObject () noexcept = default;

			AbstractObject (const AbstractObject & copy) = delete;
			AbstractObject (AbstractObject && other) = delete;
			AbstractObject & operator= (const AbstractObject & copy) = delete;
			AbstractObject & operator= (AbstractObject && other) = delete;

			/** @brief Traces "A Vulkan object is not correctly destroyed !" when created and not released. */
			virtual ~AbstractObject ();

			/** @brief Whether the GPU object exists (set by the wrapper's creation). */
			[[nodiscard]]
			bool isCreated () const noexcept { return m_created.load(std::memory_order_acquire); }

			/** @brief Whether the GPU object was released. */
			[[nodiscard]]
			bool isDestroyed () const noexcept { return m_destroyed.load(std::memory_order_acquire); }

			/** @brief Object registry kept for diagnostics; nothing in the framework writes to it. */
			static std::map< const void *, std::string > s_tracking;
			static std::mutex s_trackingAccess;

		protected:

			/** @brief Marks the GPU object as existing. */
			void setCreated () noexcept { m_created.store(true, std::memory_order_release); }

			/** @brief Marks the GPU object as released (also used by wrappers released by their own destructor). */
			void setDestroyed () noexcept { m_destroyed.store(true, std::memory_order_release); }

			/** @brief Forgets both states (a wrapper that can be created again). */
			void resetLifecycle () noexcept
			{
				m_created.store(false, std::memory_order_release);
				m_destroyed.store(false, std::memory_order_release);
			}

		private:

			std::atomic_bool m_created{false};
			std::atomic_bool m_destroyed{false};
	};
}
