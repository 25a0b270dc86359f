/*
 * Tests the per-image scopes that hold what one frame in flight needs: a fence, an image
 * semaphore, a command pool with one buffer per render target, and two lists of semaphores. A
 * harness started without a window supplies the device. A slot goes through a fixed cycle: get a
 * buffer, record, reset the fence, submit, wait for the fence, then prepareForNewFrame, which
 * empties the lists and keeps the buffers still in use. Other tests cover buffers whose target is
 * gone and a scope that has no device.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "Graphics/RendererFrameScope.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VulkanTesting.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/Sync/Semaphore.hpp"

namespace Ovl::Graphics
{
	namespace
	{

		std::vector< std::shared_ptr< Vulkan::Sync::Semaphore > >
		makeSemaphores (const std::shared_ptr< Vulkan::Device > & device, size_t count)
		{
			std::vector< std::shared_ptr< Vulkan::Sync::Semaphore > > semaphores;

			for ( size_t index = 0; index < count; ++index )
			{
				auto semaphore = std::make_shared< Vulkan::Sync::Semaphore >(device);
				// EXPECT and not ASSERT: a fatal assertion returns without a value, which a
				// function with a result can't do.
				EXPECT_TRUE(semaphore->createOnHardware());
				semaphores.push_back(std::move(semaphore));
			}

			return semaphores;
		}
	}

	TEST(RendererFrameScopes, TheRenderingSystemMakesOneScopePerImageAndSetsTheDeferredFrameCount)
	{
		Tests::RendererHarness harness{{"--window-less"}};

		ASSERT_TRUE(harness.start());

		auto & renderer = harness.renderer();

		// Going down to 1 and up to 5 on the same renderer shows that each call replaces the
		// former scopes instead of adding to them.
		for ( const uint32_t count : {3U, 1U, 5U} )
		{
			SCOPED_TRACE(count);

			ASSERT_TRUE(renderer.createRenderingSystem(count));
			EXPECT_EQ(renderer.frameScopeCount(), count);
			// Destruction is put off by as many frames as there are scopes, since any of those
			// frames may still be using the object on the GPU.
			EXPECT_EQ(renderer.deferredDestructor().frameDelay(), count);
			EXPECT_EQ(renderer.frameScope(count), nullptr);

			for ( uint32_t index = 0; index < count; ++index )
			{
				auto * scope = renderer.frameScope(index);

				ASSERT_NE(scope, nullptr);
				EXPECT_EQ(scope->frameIndex(), index);
				ASSERT_NE(scope->inFlightFence(), nullptr);
				ASSERT_NE(scope->imageAvailableSemaphore(), nullptr);
				EXPECT_TRUE(scope->imageAvailableSemaphore()->isCreated());
				ASSERT_NE(scope->commandPool(), nullptr);
				EXPECT_NE(scope->commandPool()->createFlags() & VK_COMMAND_POOL_CREATE_TRANSIENT_BIT, 0U);

				/* A fresh scope's fence is signalled: the first wait of its slot returns at once. */
				EXPECT_EQ(scope->inFlightFence()->getStatus(), Vulkan::Sync::FenceStatus::Ready);
				EXPECT_TRUE(scope->inFlightFence()->wait(0));
			}
		}

		/* A refused count leaves the scopes of the last rendering system. */
		EXPECT_FALSE(renderer.createRenderingSystem(6));
		EXPECT_EQ(renderer.frameScopeCount(), 5U);

		harness.stop();

		EXPECT_EQ(renderer.frameScopeCount(), 0U);
		EXPECT_TRUE(renderer.deferredDestructor().isImmediate());
	}

	TEST(RendererFrameScopes, ATargetKeepsItsCommandBufferAcrossFramesAndTheListsFollowTheFrame)
	{
		Tests::RendererHarness harness{{"--window-less"}};

		ASSERT_TRUE(harness.start());

		const auto & device = harness.renderer().device();
		RendererFrameScope scope;

		ASSERT_TRUE(scope.initialize(device, 2));
		EXPECT_EQ(scope.frameIndex(), 2U);

		Tests::FakeRenderTarget first{"First"};
		Tests::FakeRenderTarget second{"Second"};

		const auto buffer = scope.getCommandBuffer(&first);

		ASSERT_NE(buffer, nullptr);
		EXPECT_TRUE(buffer->isPrimary());
		EXPECT_EQ(scope.getCommandBuffer(&first), buffer);
		EXPECT_NE(scope.getCommandBuffer(&second), buffer);
		EXPECT_EQ(scope.commandBufferCount(), 2U);

		/* A frame: record, submit with the scope's fence, wait, then prepare the slot for its next frame. */
		ASSERT_TRUE(buffer->begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));
		ASSERT_TRUE(buffer->end());
		// The fence starts signalled and Vulkan wants it unsignalled at submission, so the reset
		// has to come before the submit.
		ASSERT_TRUE(scope.inFlightFence()->reset());

		Vulkan::SynchInfo synchInfo;
		synchInfo.fence = scope.inFlightFence()->handle();
		ASSERT_TRUE(harness.renderer().graphicsQueue()->submit(buffer->handle(), synchInfo));
		// prepareForNewFrame resets the pool, which Vulkan doesn't allow while one of its buffers
		// is still executing.
		ASSERT_TRUE(scope.inFlightFence()->wait(Ovl::Tests::GPUWaitLimit));

		const auto semaphores = makeSemaphores(device, 20);

		// true puts a semaphore in the primary list and false in the secondary one; the null one
		// is dropped. Promotion appends, so semaphore 1, already in the secondary list, comes
		// before semaphore 0.
		scope.declareSemaphore(semaphores[0], true);
		scope.declareSemaphore(semaphores[1], false);
		scope.declareSemaphore(nullptr, true);
		scope.promotePrimaryToSecondary();

		EXPECT_TRUE(scope.primarySemaphores().empty());
		EXPECT_EQ(scope.secondarySemaphores(), (std::vector< VkSemaphore >{semaphores[1]->handle(), semaphores[0]->handle()}));

		/* Promoting an empty primary list changes nothing. */
		scope.promotePrimaryToSecondary();
		EXPECT_EQ(scope.secondarySemaphores().size(), 2U);

		ASSERT_TRUE(scope.prepareForNewFrame());
		EXPECT_TRUE(scope.primarySemaphores().empty());
		EXPECT_TRUE(scope.secondarySemaphores().empty());
		EXPECT_EQ(scope.commandBufferCount(), 2U);
		EXPECT_EQ(scope.getCommandBuffer(&first), buffer);

		/* More offscreen submissions than the lists' room: the final submission still waits for every one. */
		for ( const auto & semaphore : semaphores )
		{
			scope.declareSemaphore(semaphore, true);
		}

		scope.promotePrimaryToSecondary();
		ASSERT_EQ(scope.secondarySemaphores().size(), semaphores.size());
		EXPECT_EQ(scope.secondarySemaphores().back(), semaphores.back()->handle());

		/* The recorded buffer can be recorded again after the pool reset. */
		ASSERT_TRUE(buffer->begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));
		ASSERT_TRUE(buffer->end());
	}

	TEST(RendererFrameScopes, BuffersOfTargetsThatStoppedAskingGoBackToThePool)
	{
		Tests::RendererHarness harness{{"--window-less"}};

		ASSERT_TRUE(harness.start());

		RendererFrameScope scope;

		ASSERT_TRUE(scope.initialize(harness.renderer().device(), 0));

		Tests::FakeRenderTarget kept{"Kept"};

		{
			/* A target made for a size and destroyed at the next resize. */
			Tests::FakeRenderTarget resized{"Resized"};
			ASSERT_NE(scope.getCommandBuffer(&resized), nullptr);
		}

		// The kept target asks in each frame and so stays. The other asked once, before the loop,
		// and has outlived UnusedBufferLifetime when the loop ends, so one buffer is left of the
		// two.
		for ( uint32_t frame = 0; frame < RendererFrameScope::UnusedBufferLifetime + 1; ++frame )
		{
			ASSERT_NE(scope.getCommandBuffer(&kept), nullptr);
			ASSERT_TRUE(scope.prepareForNewFrame());
		}

		EXPECT_EQ(scope.commandBufferCount(), 1U);
	}

	TEST(RendererFrameScopes, ATargetMadeAtTheAddressOfADestroyedOneGetsItsOwnBuffer)
	{
		Tests::RendererHarness harness{{"--window-less"}};

		ASSERT_TRUE(harness.start());

		RendererFrameScope scope;

		ASSERT_TRUE(scope.initialize(harness.renderer().device(), 0));

		/* Both targets live in the same storage, one after the other, as an allocator may place them. */
		alignas(Tests::FakeRenderTarget) std::byte storage[sizeof(Tests::FakeRenderTarget)];
		// The storage is on the stack, so the deleter may only run the destructor; the default one
		// would also try to free the memory.
		const auto destroyInPlace = [] (Tests::FakeRenderTarget * target) { target->~FakeRenderTarget(); };

		std::shared_ptr< Tests::FakeRenderTarget > before{new (storage) Tests::FakeRenderTarget{"Before"}, destroyInPlace};
		const auto * address = before.get();
		// A weak reference, because a shared one would keep the old buffer alive and the later
		// expired() check could never hold.
		const std::weak_ptr< Vulkan::CommandBuffer > first = scope.getCommandBuffer(before.get());

		ASSERT_FALSE(first.expired());
		before.reset();

		std::shared_ptr< Tests::FakeRenderTarget > after{new (storage) Tests::FakeRenderTarget{"After"}, destroyInPlace};
		// Without the same address the test would prove nothing: it is the reuse that would let a
		// lookup by address alone return the buffer of the dead target.
		ASSERT_EQ(after.get(), address);

		const auto second = scope.getCommandBuffer(after.get());

		ASSERT_NE(second, nullptr);
		EXPECT_TRUE(first.expired());
		EXPECT_EQ(scope.commandBufferCount(), 1U);
		EXPECT_EQ(scope.getCommandBuffer(after.get()), second);

		after.reset();
	}

	TEST(RendererFrameScopes, AScopeWithoutDeviceFailsWithItsIndex)
	{
		Tests::TraceCapture traces;
		RendererFrameScope scope;
		Tests::FakeRenderTarget target;

		EXPECT_FALSE(scope.initialize(nullptr, 3));
		EXPECT_TRUE(traces.anyContains("Unable to create the command pool #3!"));

		EXPECT_EQ(scope.getCommandBuffer(&target), nullptr);
		// The match stops at the opening quote because the target was given no name here.
		EXPECT_TRUE(traces.anyContains("Unable to create a command buffer for render target '"));
		EXPECT_EQ(scope.commandBufferCount(), 0U);
		// With no command pool there is nothing to reset, so the frame can't be prepared.
		EXPECT_FALSE(scope.prepareForNewFrame());
	}
}
