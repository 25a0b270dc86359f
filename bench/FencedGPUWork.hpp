#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/Renderer.hpp"
#include "Support/GPUEnvironment.hpp"
#include "Support/RendererTesting.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/SynchInfo.hpp"

/* What the GPU benchmarks of the chain share: one window-less renderer of the program on lavapipe, and a command
 * buffer recorded, submitted and waited for on a fence at every iteration. */

/** @brief The program's window-less renderer of that size, without the validation layer, in the GPU test environment; null when it does not start. The first call's size holds. */
inline
Ovl::Tests::RendererHarness *
windowLessRenderer (uint32_t width, uint32_t height)
{
	static Ovl::Tests::GPUEnvironment environment;
	static std::unique_ptr< Ovl::Tests::RendererHarness > instance = [&] {
		environment.SetUp();

		auto made = std::make_unique< Ovl::Tests::RendererHarness >(std::vector< std::string >{"--window-less"}, false);
		made->platform().settings().set< int >("Core/Video/Window/Width", static_cast< int >(width));
		made->platform().settings().set< int >("Core/Video/Window/Height", static_cast< int >(height));

		return made->start() ? std::move(made) : nullptr;
	}();

	return instance.get();
}

/** @brief A command buffer of the graphics queue recorded, submitted and waited for on a fence, again and again. */
class FencedGPUWork final
{
	public:

		/** @brief The longest wait for one submission, in nanoseconds. */
		static constexpr uint64_t Timeout{30'000'000'000ULL};

		explicit FencedGPUWork (Ovl::Graphics::Renderer & renderer)
			: m_renderer{renderer},
			m_pool{std::make_shared< Ovl::Vulkan::CommandPool >(renderer.device(), renderer.device()->graphicsQueues().familyIndex(), false, true)},
			m_fence{renderer.device()}
		{
			if ( m_pool->createOnHardware() && m_fence.createOnHardware() )
			{
				m_commandBuffer = std::make_unique< Ovl::Vulkan::CommandBuffer >(m_pool);
			}
		}

		[[nodiscard]]
		bool ready () const noexcept { return m_commandBuffer != nullptr && m_commandBuffer->isCreated(); }

		/** @brief The recording submitted and waited for; false when a step failed (the recording's own answer included). */
		bool
		run (const std::function< bool (const Ovl::Vulkan::CommandBuffer &) > & record)
		{
			if ( !m_commandBuffer->begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
			{
				return false;
			}

			const bool recorded = record(*m_commandBuffer);

			if ( !m_commandBuffer->end() )
			{
				return false;
			}

			Ovl::Vulkan::SynchInfo synchInfo;
			synchInfo.fence = m_fence.handle();

			return m_renderer.graphicsQueue()->submit(m_commandBuffer->handle(), synchInfo) && m_fence.waitAndReset(Timeout) && recorded;
		}

	private:

		Ovl::Graphics::Renderer & m_renderer;
		std::shared_ptr< Ovl::Vulkan::CommandPool > m_pool;
		Ovl::Vulkan::Sync::Fence m_fence;
		std::unique_ptr< Ovl::Vulkan::CommandBuffer > m_commandBuffer;
};
