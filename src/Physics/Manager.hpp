#pragma once

#include <memory>
#include <vector>

#include "ServiceInterface.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/TransferManager.hpp"

namespace Ovl
{
	class PrimaryServices;
}

namespace Ovl::Vulkan
{
	class CommandBuffer;
	class CommandPool;
	class DescriptorPool;
	class Device;
	class Instance;
}

namespace Ovl::Physics
{
	/**
	 * @brief The service "PhysicsManagerService": decides at start-up whether physics is GPU-accelerated and, only
	 * then, holds the compute device with its transfer and layout managers, a descriptor pool and a command pool.
	 * @note The simulation runs on the CPU and needs none of it; with the default settings the service sets nothing up.
	 * Start-up and termination run on the core's main thread; the service has no lock.
	 */
	class Manager final : public ServiceInterface
	{
		public:

			/** @brief The class identifier, also the trace tag. */
			static constexpr auto ClassId{"PhysicsManagerService"};

			/** @brief Settings key (bool, default false, written when absent). */
			static constexpr auto EnableAccelerationKey{"Core/Physics/EnableAcceleration"};

			/** @brief Forces the acceleration off; the setting is then not read. */
			static constexpr auto DisableAccelerationOption{"--disable-physics-acceleration"};

			/* The GPU side's pools. */
			static constexpr uint32_t UniformBufferDescriptors{16};
			static constexpr uint32_t MaxDescriptorSets{64};

			Manager (PrimaryServices & primaryServices, Vulkan::Instance & vulkanInstance) noexcept;

			Manager (const Manager & copy) = delete;
			Manager (Manager && other) = delete;
			Manager & operator= (const Manager & copy) = delete;
			Manager & operator= (Manager && other) = delete;

			~Manager () override;

			/** @brief The start-up decision: true once a start found the acceleration wanted. Main thread. */
			[[nodiscard]] bool accelerationEnabled () const noexcept { return m_accelerationEnabled; }

			/** @brief The compute device, empty unless the acceleration is set up. Main thread. */
			[[nodiscard]] const std::shared_ptr< Vulkan::Device > & computeDevice () const noexcept { return m_computeDevice; }

			[[nodiscard]] const Vulkan::TransferManager & transferManager () const noexcept { return m_transferManager; }
			[[nodiscard]] const Vulkan::LayoutManager & layoutManager () const noexcept { return m_layoutManager; }
			[[nodiscard]] const std::shared_ptr< Vulkan::DescriptorPool > & descriptorPool () const noexcept { return m_descriptorPool; }
			[[nodiscard]] const std::shared_ptr< Vulkan::CommandPool > & commandPool () const noexcept { return m_commandPool; }

			/** @brief Releases every command buffer, last first. Main thread. */
			void clearCommandBuffers () noexcept;

		private:

			/** @brief Off (a Warning, true), or the GPU side set up; false with an Error at the first failure. */
			bool onInitialize () override;

			/** @brief Releases the pools and stops the sub-services in reverse; false when one stopped badly. */
			bool onTerminate () override;

			/** @brief Starts one sub-service on the compute device into the sub-service list, with its trace. */
			bool startSubService (ServiceInterface & service);

			bool createPools ();

			PrimaryServices & m_primaryServices;
			Vulkan::Instance & m_vulkanInstance;
			std::shared_ptr< Vulkan::Device > m_computeDevice;
			Vulkan::TransferManager m_transferManager;
			Vulkan::LayoutManager m_layoutManager;
			std::vector< ServiceInterface * > m_subServices;
			std::shared_ptr< Vulkan::DescriptorPool > m_descriptorPool;
			std::shared_ptr< Vulkan::CommandPool > m_commandPool;
			std::vector< std::shared_ptr< Vulkan::CommandBuffer > > m_commandBuffers;
			bool m_accelerationEnabled{false};
	};
}
