#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Graphics/SharedUniformBuffer.hpp"
#include "ServiceInterface.hpp"

namespace Ovl::Graphics
{
	/**
	 * @brief The renderer's service that owns the shared uniform buffers by name, so that every object of one kind
	 * finds the same buffer. Dropping a buffer only drops the manager's reference: owners' shared pointers keep it
	 * alive and seat tokens become no-ops once it is gone.
	 * @note Any thread: one mutex serialises every map operation. The device is set by the owner before initialize().
	 */
	class SharedUBOManager final : public ServiceInterface
	{
		public:

			/** @brief The class identifier, also the trace tag. */
			static constexpr auto ClassId{"SharedUBOManagerService"};

			/** @brief The renderer is handed to the descriptor-set creators of dynamic buffers; it may be null. */
			explicit SharedUBOManager (Renderer * renderer = nullptr) noexcept;

			~SharedUBOManager () override = default;

			SharedUBOManager (const SharedUBOManager & copy) = delete;
			SharedUBOManager (SharedUBOManager && other) = delete;
			SharedUBOManager & operator= (const SharedUBOManager & copy) = delete;
			SharedUBOManager & operator= (SharedUBOManager && other) = delete;

			/** @brief Sets the graphics device; the owner calls it before initialize(). */
			void setDevice (std::shared_ptr< Vulkan::Device > device) noexcept;

			/**
			 * @brief The buffer of that name, made (static mode) when new. Empty (Error) when the existing buffer has
			 * another frame region count (0 counts as 1) or the new one has no bank.
			 */
			[[nodiscard]]
			std::shared_ptr< SharedUniformBuffer > getOrCreateSharedUniformBuffer (const std::string & name, uint32_t uniformBlockSize, uint32_t frameRegionCount, uint32_t expectedElementCount = 0);

			/** @brief A new static buffer; empty (Error) when the name exists or the buffer has no bank. */
			[[nodiscard]]
			std::shared_ptr< SharedUniformBuffer > createSharedUniformBuffer (const std::string & name, uint32_t uniformBlockSize, uint32_t expectedElementCount, uint32_t frameRegionCount);

			/** @brief A new dynamic buffer (one descriptor set per bank, made by the creator with the manager's renderer). */
			[[nodiscard]]
			std::shared_ptr< SharedUniformBuffer > createSharedUniformBuffer (const std::string & name, const SharedUniformBuffer::descriptor_set_creator_t & descriptorSetCreator, uint32_t uniformBlockSize, uint32_t expectedElementCount, uint32_t frameRegionCount);

			/** @brief The buffer of that name; empty (Info) when there is none. */
			[[nodiscard]]
			std::shared_ptr< SharedUniformBuffer > getSharedUniformBuffer (const std::string & name) const;

			/** @brief Forgets that very buffer; false when the manager does not hold it. */
			bool destroySharedUniformBuffer (const std::shared_ptr< SharedUniformBuffer > & buffer);

			/** @brief Forgets the buffer of that name; false (Warning) when there is none. */
			bool destroySharedUniformBuffer (const std::string & name);

		private:

			bool onInitialize () override;

			bool onTerminate () override;

			/* Stores a new buffer unless it has no bank; the caller holds the lock. */
			std::shared_ptr< SharedUniformBuffer > store (const std::string & name, std::shared_ptr< SharedUniformBuffer > buffer, uint32_t uniformBlockSize, uint32_t expectedElementCount);

			Renderer * m_renderer;
			std::shared_ptr< Vulkan::Device > m_device;
			mutable std::mutex m_access;
			std::map< std::string, std::shared_ptr< SharedUniformBuffer > > m_buffers;
	};
}
