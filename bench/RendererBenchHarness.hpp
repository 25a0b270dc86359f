#pragma once

/* What the benchmarks on a window-less renderer share: the GPU test environment, one renderer for the whole program and a
 * command buffer recorded, submitted and waited for on a fence. */

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Graphics/Renderer.hpp"
#include "Support/GPUEnvironment.hpp"
#include "Support/RendererTesting.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/SynchInfo.hpp"

namespace BenchHarness
{
	inline void
	ensureEnvironment ()
	{
		static Ovl::Tests::GPUEnvironment environment;
		static const bool ready = (environment.SetUp(), true);

		static_cast< void >(ready);
	}

	/* One window-less renderer of that size for the whole program (the first call's size), without the validation layer;
	 * null when it does not start. */
	inline Ovl::Tests::RendererHarness *
	windowLessRenderer (uint32_t width, uint32_t height)
	{
		static std::unique_ptr< Ovl::Tests::RendererHarness > instance = [width, height] {
			ensureEnvironment();

			auto made = std::make_unique< Ovl::Tests::RendererHarness >(std::vector< std::string >{"--window-less"}, false);
			made->platform().settings().set< int >("Core/Video/Window/Width", static_cast< int >(width));
			made->platform().settings().set< int >("Core/Video/Window/Height", static_cast< int >(height));

			return made->start() ? std::move(made) : nullptr;
		}();

		return instance.get();
	}

	/* A command buffer of the graphics queue recorded, submitted and waited for on a fence, again and again. */
	class GPUWork final
	{
		public:

			explicit GPUWork (Ovl::Graphics::Renderer & renderer)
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

			/* The recording submitted and waited for; false when a step failed (the recording's own answer included). */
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

				return m_renderer.graphicsQueue()->submit(m_commandBuffer->handle(), synchInfo) && m_fence.waitAndReset(30'000'000'000ULL) && recorded;
			}

		private:

			Ovl::Graphics::Renderer & m_renderer;
			std::shared_ptr< Ovl::Vulkan::CommandPool > m_pool;
			Ovl::Vulkan::Sync::Fence m_fence;
			std::unique_ptr< Ovl::Vulkan::CommandBuffer > m_commandBuffer;
	};


	/* What a program's shared fixture stands on: the renderer, a command buffer of its own, and why it is not usable. */
	class RendererFixture
	{
		public:

			explicit RendererFixture (Ovl::Tests::RendererHarness & engine) : m_renderer{engine.renderer()}, m_work{m_renderer} { }

			RendererFixture (const RendererFixture &) = delete;
			RendererFixture & operator= (const RendererFixture &) = delete;

			virtual ~RendererFixture () = default;

			/* Empty when the fixture is usable. */
			[[nodiscard]]
			const std::string & error () const noexcept { return m_error; }

			[[nodiscard]]
			Ovl::Graphics::Renderer & renderer () noexcept { return m_renderer; }

			/* The recording submitted and waited for; false when a step failed. */
			bool
			run (const std::function< bool (const Ovl::Vulkan::CommandBuffer &) > & record)
			{
				return m_work.run(record);
			}

		protected:

			Ovl::Graphics::Renderer & m_renderer;
			GPUWork m_work;
			std::string m_error;
	};

	/*
	 * Each iteration one recording of the fixture (through its run(), submitted and waited for), the benchmark stopped
	 * with the message at the first that fails; the frame's pixels counted as the items of each iteration.
	 */
	template< typename fixture_t >
	void
	timeRecordings (benchmark::State & state, fixture_t & fixture, int64_t pixels, const std::function< bool (const Ovl::Vulkan::CommandBuffer &) > & record, const char * failure)
	{
		for ( auto _ : state )
		{
			if ( !fixture.run(record) )
			{
				state.SkipWithError(failure);

				return;
			}
		}

		state.SetItemsProcessed(state.iterations() * pixels);
	}

	/**
	 * @brief The program's one fixture of that type, made at the first use over the window-less renderer of that size;
	 * null, with the benchmark skipped, when the renderer did not start or the fixture's error() names what was not made.
	 */
	template< typename fixture_t >
	fixture_t *
	sharedFixture (benchmark::State & state, uint32_t width, uint32_t height)
	{
		static std::unique_ptr< fixture_t > instance = [width, height] () -> std::unique_ptr< fixture_t > {
			auto * engine = windowLessRenderer(width, height);

			return engine != nullptr ? std::make_unique< fixture_t >(*engine) : nullptr;
		}();

		if ( instance == nullptr )
		{
			state.SkipWithError("the renderer did not start");

			return nullptr;
		}

		if ( !instance->error().empty() )
		{
			state.SkipWithError(instance->error().c_str());

			return nullptr;
		}

		return instance.get();
	}
}
