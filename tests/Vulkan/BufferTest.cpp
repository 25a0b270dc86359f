/*
 * Exercises device buffers from creation to release: direct writes, mappings, staged uploads,
 * delayed destruction and use from several threads. The test parameter selects the memory mode
 * through the settings, and the fixture verifies that the device took it. Host-visible buffers are
 * written directly and compared through a mapping, while device-local contents travel through a
 * TransferManager. The release tests install a DeferredDestructor on the device and hold a queue
 * on an event, which they must release before destroying that event.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "Settings.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Support/VulkanTesting.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/IndexBufferObject.hpp"
#include "Vulkan/Instance.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sync/Event.hpp"
#include "Vulkan/TransferManager.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;

namespace
{
	/* Every buffer test runs on a device with the memory allocator (true) and on one that allocates by hand (false). */
	class BufferTest : public Ovl::Tests::VulkanDeviceFixture, public ::testing::WithParamInterface< bool >
	{
		protected:

			void
			configureSettings (Ovl::Settings & settings) override
			{
				settings.set< bool >(Instance::UseVMAKey, GetParam());
			}

			void
			SetUp () override
			{
				VulkanDeviceFixture::SetUp();

				// If the device ignored the setting, both variants would run in the same mode and
				// pass unnoticed. A fatal failure here keeps the test body from running.
				ASSERT_EQ(m_device->useVMA(), GetParam());
			}

			[[nodiscard]]
			std::unique_ptr< Buffer >
			hostBuffer (VkDeviceSize size) const
			{
				auto buffer = std::make_unique< Buffer >(m_device, 0, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
				buffer->setHostReadable(true);
				// ASSERT cannot be used in a function that returns a value, so a failed creation
				// is recorded and the buffer is still returned.
				EXPECT_TRUE(buffer->createOnHardware());

				return buffer;
			}

			/** @brief Sets the device's deferred destructor; the device forgets it when the result goes. */
			[[nodiscard]]
			std::shared_ptr< void >
			install (DeferredDestructor & destructor) const
			{
				// The device is given a plain pointer, so the guard returned below has to go
				// before the destructor does. Callers declare it after the destructor, and locals
				// are destroyed in reverse order.
				m_device->setDeferredDestructor(&destructor);

				// A shared_ptr built from nullptr and a deleter still runs that deleter when its
				// last owner goes, which makes it a scope guard.
				return std::shared_ptr< void >{nullptr, [device = m_device] (void *) { device->setDeferredDestructor(nullptr); }};
			}

			/** @brief A host buffer destroyed while the held queue still uses it: its release waits in the destructor. */
			void
			destroyUnderHeldQueue (DeferredDestructor & destructor, const Ovl::Tests::HeldQueue & held) const
			{
				auto buffer = this->hostBuffer(256);
				// This ASSERT only leaves the helper, which is why callers check HasFatalFailure()
				// right after it.
				ASSERT_NE(held.queue, nullptr);
				// Ties the buffer to the held submission. Without this record nothing would be
				// pending and the release would take place at once.
				buffer->pendingSubmissions().record(*held.queue, held.value);
				EXPECT_TRUE(buffer->destroyFromHardware());
				// The object gives up its handle immediately, although the release itself is still
				// queued in the destructor.
				EXPECT_EQ(buffer->handle(), VK_NULL_HANDLE);
				EXPECT_TRUE(buffer->isDestroyed());
				EXPECT_EQ(destructor.pendingCount(), 1U);
			}

			[[nodiscard]]
			static std::vector< std::byte >
			readBack (const Buffer & buffer)
			{
				std::vector< std::byte > bytes(buffer.bytes());
				const auto * data = buffer.mapMemory(0, buffer.bytes());
				EXPECT_NE(data, nullptr);

				// If the mapping fails, the zero-filled vector is returned and the failure is
				// already recorded.
				if ( data != nullptr )
				{
					std::memcpy(bytes.data(), data, bytes.size());
					buffer.unmapMemory(0, buffer.bytes());
				}

				return bytes;
			}
	};

	std::string
	modeName (const ::testing::TestParamInfo< bool > & info)
	{
		// Replaces the default suffixes 0 and 1 in the test names. Googletest accepts only
		// letters, digits and underscores here.
		return info.param ? "Allocator" : "HandMade";
	}
}

INSTANTIATE_TEST_SUITE_P(MemoryModes, BufferTest, ::testing::Bool(), modeName);

TEST_P(BufferTest, SizeZeroIsRefusedWithoutHandle)
{
	Ovl::Tests::TraceCapture capture;
	Buffer buffer{m_device, 0, 0, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true};

	EXPECT_FALSE(buffer.createOnHardware());
	EXPECT_FALSE(buffer.isCreated());
	EXPECT_EQ(buffer.handle(), VK_NULL_HANDLE);
	EXPECT_EQ(capture.count(Severity::Error, "VulkanBuffer", "Unable to create the buffer '': its size is 0 !"), 1U);
}

TEST_P(BufferTest, HostVisibleWritesLandAtTheirOffsets)
{
	auto buffer = this->hostBuffer(64);
	ASSERT_TRUE(buffer->isCreated());
	EXPECT_EQ(buffer->usesAllocator(), GetParam());

	const std::array< uint8_t, 8 > head{1, 2, 3, 4, 5, 6, 7, 8};
	const std::array< uint8_t, 4 > tail{0xF0, 0xF1, 0xF2, 0xF3};
	std::vector< std::byte > zeros(64);
	// A new buffer has undefined contents; zeroing it gives meaning to the later checks on bytes
	// that must stay untouched.
	ASSERT_TRUE(buffer->writeData(MemoryRegion{zeros.data(), 0, zeros.size()}));
	// The second region ends on the last byte, 60 + 4 = 64, so the upper limit itself is accepted.
	ASSERT_TRUE(buffer->writeData(std::vector< MemoryRegion >{{head.data(), 0, head.size()}, {tail.data(), 60, tail.size()}}));

	const auto bytes = readBack(*buffer);
	EXPECT_EQ(std::memcmp(bytes.data(), head.data(), head.size()), 0);
	EXPECT_EQ(std::memcmp(bytes.data() + 60, tail.data(), tail.size()), 0);
	// Bytes 8 and 59 border the two regions and would show a write that ran over.
	EXPECT_EQ(bytes[8], std::byte{0});
	EXPECT_EQ(bytes[59], std::byte{0});

	/* The vector form writes at offset 0. */
	ASSERT_TRUE(buffer->writeData(std::vector< float >{1.5F, -2.0F}));
	float values[2]{};
	std::memcpy(values, readBack(*buffer).data(), sizeof(values));
	EXPECT_EQ(values[0], 1.5F);
	EXPECT_EQ(values[1], -2.0F);
}

/* A mapping from an offset points at that byte in both modes (the allocator maps whole allocations). */
TEST_P(BufferTest, AMappingFromAnOffsetStartsAtThatByte)
{
	auto buffer = this->hostBuffer(64);
	ASSERT_TRUE(buffer->isCreated());

	std::array< uint8_t, 64 > pattern{};

	for ( size_t index = 0; index < pattern.size(); ++index )
	{
		// Byte 16 holds 17 while byte 0 holds 1, so a mapping that wrongly began at the start of
		// the memory is caught.
		pattern[index] = static_cast< uint8_t >(index + 1);
	}

	ASSERT_TRUE(buffer->writeData(MemoryRegion{pattern.data(), 0, pattern.size()}));

	auto * mapped = static_cast< uint8_t * >(buffer->mapMemory(16, 32));
	ASSERT_NE(mapped, nullptr);
	EXPECT_EQ(std::memcmp(mapped, pattern.data() + 16, 32), 0);

	/* A write through it lands at the offset too. */
	mapped[0] = 0xAB;
	buffer->unmapMemory(16, 32);
	EXPECT_EQ(readBack(*buffer)[16], std::byte{0xAB});
}

TEST_P(BufferTest, AMappingThatStaysOpenIsInvalidatedOnlyForHostVisibleBuffers)
{
	auto buffer = this->hostBuffer(256);
	ASSERT_TRUE(buffer->isCreated());

	const std::array< uint8_t, 4 > bytes{9, 8, 7, 6};
	ASSERT_TRUE(buffer->writeData(MemoryRegion{bytes.data(), 128, bytes.size()}));

	/* The mapping stays open; each read through it is preceded by an invalidation (which maps nothing again). */
	const auto * mapped = static_cast< const uint8_t * >(buffer->mapMemory(0, buffer->bytes()));
	ASSERT_NE(mapped, nullptr);
	EXPECT_TRUE(buffer->invalidateMappedMemory(0, buffer->bytes()));
	// Part of an open mapping can be invalidated too, not only the range that was mapped.
	EXPECT_TRUE(buffer->invalidateMappedMemory(128, 4));
	EXPECT_EQ(std::memcmp(mapped + 128, bytes.data(), bytes.size()), 0);
	buffer->unmapMemory(0, buffer->bytes());

	Buffer deviceLocal{m_device, 0, 256, VK_BUFFER_USAGE_TRANSFER_DST_BIT, false};
	ASSERT_TRUE(deviceLocal.createOnHardware());
	EXPECT_FALSE(deviceLocal.invalidateMappedMemory(0, 256));
}

TEST_P(BufferTest, RegionsOutsideTheBufferAreRefusedAndWriteNothing)
{
	struct Case
	{
		const char * name;
		uint64_t offset;
		uint64_t size;
	};

	// For 64 bytes, 61 + 4 = 65 is one too many, and a size of 0 does not excuse an offset of 65.
	// In the last case the sum wraps around to 2, which a plain comparison of offset + size with
	// 64 would accept.
	const std::array< Case, 4 > cases{{
		{"one byte past the end", 61, 4},
		{"larger than the buffer", 0, 65},
		{"offset past the end", 65, 0},
		{"offset plus size wraps around", std::numeric_limits< uint64_t >::max() - 1, 4},
	}};

	auto buffer = this->hostBuffer(64);
	std::vector< std::byte > zeros(64);
	ASSERT_TRUE(buffer->writeData(MemoryRegion{zeros.data(), 0, zeros.size()}));

	// Longer than the largest region tried, 65 bytes, so the source covers each case and only the
	// destination range is at fault.
	const std::vector< uint8_t > source(128, 0xAB);

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);
		Ovl::Tests::TraceCapture capture;

		EXPECT_FALSE(buffer->writeData(MemoryRegion{source.data(), testCase.offset, testCase.size}));
		EXPECT_TRUE(capture.anyContains("the region lies outside the buffer"));
	}

	/* In a list, the regions before the refused one stay written. */
	EXPECT_FALSE(buffer->writeData(std::vector< MemoryRegion >{{source.data(), 0, 4}, {source.data(), 62, 4}}));

	// The region at 62 would need 66 bytes. It is refused whole and not clipped, so bytes 62 and
	// 63 are still zero.
	const auto bytes = readBack(*buffer);
	EXPECT_EQ(bytes[0], std::byte{0xAB});
	EXPECT_EQ(bytes[4], std::byte{0});
	EXPECT_EQ(bytes[62], std::byte{0});
	EXPECT_EQ(bytes[63], std::byte{0});
}

TEST_P(BufferTest, DirectWritesNeedAHostVisibleCreatedBufferAndARegion)
{
	const uint32_t value = 7;

	{
		// Each block opens its own capture, so the counts start from zero and do not mix.
		Ovl::Tests::TraceCapture capture;
		Buffer deviceLocal{m_device, 0, 16, VK_BUFFER_USAGE_TRANSFER_DST_BIT, false};
		ASSERT_TRUE(deviceLocal.createOnHardware());

		EXPECT_FALSE(deviceLocal.writeData(MemoryRegion{&value, 0, sizeof(value)}));
		EXPECT_EQ(deviceLocal.mapMemory(0, 16), nullptr);
		EXPECT_EQ(capture.count(Severity::Error, "VulkanBuffer", "This buffer is not host visible! You can't write data directly to it."), 1U);
		EXPECT_EQ(capture.count(Severity::Error, "VulkanBuffer", "This buffer is not host visible! You can't map it."), 1U);
	}

	{
		Ovl::Tests::TraceCapture capture;
		// Host visible, but createOnHardware() is not called: the flag alone does not make the
		// buffer writable.
		Buffer notCreated{m_device, 0, 16, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true};

		EXPECT_FALSE(notCreated.writeData(MemoryRegion{&value, 0, sizeof(value)}));
		EXPECT_EQ(capture.count(Severity::Error, "VulkanBuffer", "The buffer is not created ! Use one of the Buffer::create() methods first."), 1U);
	}

	{
		Ovl::Tests::TraceCapture capture;
		auto buffer = this->hostBuffer(16);

		EXPECT_FALSE(buffer->writeData(std::vector< MemoryRegion >{}));
		EXPECT_EQ(capture.count(Severity::Error, "VulkanBuffer", "No memory region to write !"), 1U);
	}
}

TEST_P(BufferTest, MinimumAlignmentMustBeAPowerOfTwo)
{
	struct Case
	{
		VkDeviceSize alignment;
		bool created;
	};

	/* The hand-made mode ignores the alignment. */
	const std::array< Case, 3 > cases{{{48, !GetParam()}, {0, true}, {256, true}}};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.alignment);
		Ovl::Tests::TraceCapture capture;
		Buffer buffer{m_device, 0, 100, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true};
		// Has to precede createOnHardware(), which is where a bad alignment is refused.
		buffer.setMinimumAlignment(testCase.alignment);

		EXPECT_EQ(buffer.createOnHardware(), testCase.created);
		EXPECT_EQ(buffer.handle() != VK_NULL_HANDLE, testCase.created);
		// Only 48 can be refused, and only with the allocator, so the expected count follows from
		// the same flag as the creation result.
		EXPECT_EQ(capture.count(Severity::Error, "VulkanBuffer", "The minimum alignment 48 is not a power of two !"), testCase.created ? 0U : 1U);
	}
}

TEST_P(BufferTest, ReleaseWaitsForPendingSubmissionAndFiveFrames)
{
	DeferredDestructor destructor;
	const auto uninstall = this->install(destructor);

	/* The queue is held until the host sets the event: the submission stays pending. */
	const auto held = this->holdPrimaryQueue();
	this->destroyUnderHeldQueue(destructor, held);
	ASSERT_FALSE(this->HasFatalFailure());

	// Eight ticks exceed the five frames of delay, so afterwards only the pending submission can
	// be keeping the buffer.
	for ( int frame = 0; frame < 8; ++frame )
	{
		destructor.tick();
	}

	EXPECT_EQ(destructor.pendingCount(), 1U) << "released while the GPU may still use it";

	ASSERT_TRUE(held.release(Ovl::Tests::GPUWaitLimit));

	// The frames have already passed, so a single tick after the submission completes is enough.
	destructor.tick();
	EXPECT_EQ(destructor.pendingCount(), 0U);

	/* A buffer with nothing pending goes at once. */
	auto other = this->hostBuffer(256);
	EXPECT_TRUE(other->destroyFromHardware());
	EXPECT_EQ(destructor.pendingCount(), 0U);

	// The event may go only when the queue no longer waits on it, hence after the release.
	held.event->destroyFromHardware();
}

TEST_P(BufferTest, AFlushWaitsForThePendingSubmissionBeforeTheRelease)
{
	DeferredDestructor destructor;
	const auto uninstall = this->install(destructor);

	/* Still in use by the held queue when the stop flushes everything queued: the release must wait for it (the
	 * validation layer fails the test on a buffer destroyed under pending work). */
	const auto held = this->holdPrimaryQueue();
	this->destroyUnderHeldQueue(destructor, held);
	ASSERT_FALSE(this->HasFatalFailure());

	// flush() blocks this thread, so the queue has to be released from another one. The 50 ms
	// pause makes it likely that flush() is already waiting by then.
	std::thread releaser{[&held] {
		std::this_thread::sleep_for(std::chrono::milliseconds{50});
		held.release(Ovl::Tests::GPUWaitLimit);
	}};

	destructor.flush();
	// The essential check: flush() may return only after the held submission has reached its
	// value.
	EXPECT_TRUE(held.queue->isReached(held.value)) << "released before the submission was done";
	EXPECT_EQ(destructor.pendingCount(), 0U);

	// The thread uses held by reference, so it must finish before the event is destroyed and held
	// goes out of scope.
	releaser.join();
	held.event->destroyFromHardware();
}

TEST_P(BufferTest, ReleasedBufferCanBeCreatedAgainAtAnotherSize)
{
	auto buffer = this->hostBuffer(32);
	ASSERT_TRUE(buffer->destroyFromHardware());
	EXPECT_FALSE(buffer->isCreated());
	EXPECT_TRUE(buffer->destroyFromHardware()) << "release is idempotent";

	// The new size is set while nothing exists on the device, and the next creation uses it.
	buffer->setSize(4096);
	ASSERT_TRUE(buffer->createOnHardware());
	EXPECT_TRUE(buffer->isCreated());

	std::vector< uint8_t > data(4096);
	// The byte counter wraps from 255 to 0, so the pattern repeats every 256 bytes.
	std::iota(data.begin(), data.end(), uint8_t{0});
	ASSERT_TRUE(buffer->writeData(MemoryRegion{data.data(), 0, data.size()}));
	EXPECT_EQ(std::memcmp(readBack(*buffer).data(), data.data(), data.size()), 0);
}

TEST_P(BufferTest, IndexBufferHoldsFourBytesPerIndex)
{
	IndexBufferObject indices{m_device, 1000};
	EXPECT_EQ(indices.bytes(), 4000U);
	EXPECT_EQ(indices.indexCount(), 1000U);
	EXPECT_FALSE(indices.isHostVisible());
	// The usage depends on the device: the two ray tracing bits are added only where ray tracing
	// is enabled, and the checks at the end cover both answers whatever the device.
	EXPECT_EQ(indices.usageFlags(), IndexBufferObject::usageFor(m_device->rayTracingEnabled()));
	EXPECT_TRUE(indices.createOnHardware());

	constexpr VkBufferUsageFlags rayTracingBits = VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT | VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR;
	constexpr VkBufferUsageFlags baseBits = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
	EXPECT_EQ(IndexBufferObject::usageFor(false), baseBits);
	EXPECT_EQ(IndexBufferObject::usageFor(true), baseBits | rayTracingBits);
}

TEST_P(BufferTest, UploadsRoundTripByteExactThroughStaging)
{
	TransferManager manager;
	manager.setDevice(m_device);
	ASSERT_TRUE(manager.initialize());

	// The buffer is not host visible, so the data cannot be written directly and has to pass
	// through a staging buffer.
	constexpr size_t Size = 100'000;
	Buffer buffer{m_device, 0, Size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, false};
	ASSERT_TRUE(buffer.createOnHardware());

	std::vector< std::byte > source(Size);
	std::mt19937 random{12345};

	for ( auto & byte : source )
	{
		// The cast keeps the low 8 bits of each 32-bit random number.
		byte = static_cast< std::byte >(random());
	}

	ASSERT_TRUE(buffer.transferData(manager, MemoryRegion{source.data(), 0, Size}));
	EXPECT_FALSE(buffer.pendingSubmissions().points().empty()) << "the upload is held by the buffer until it completes";

	std::vector< std::byte > readBack(Size);
	// The test does not wait between upload and download; it relies on the manager to run them in
	// order.
	ASSERT_TRUE(manager.downloadBuffer(buffer, readBack));
	EXPECT_EQ(readBack, source);

	/* A region inside the buffer replaces those bytes only. */
	const std::vector< std::byte > patch(500, std::byte{0x5A});
	ASSERT_TRUE(buffer.transferData(manager, MemoryRegion{patch.data(), 1000, patch.size()}));
	// Applies the same patch to the local copy, bytes 1000 to 1499, so the next comparison also
	// covers the bytes that must not change.
	std::copy(patch.begin(), patch.end(), source.begin() + 1000);
	ASSERT_TRUE(manager.downloadBuffer(buffer, readBack));
	EXPECT_EQ(readBack, source);

	/* The vector form uploads at offset 0. */
	const std::vector< uint32_t > words{0xCAFEF00D, 0x12345678};
	ASSERT_TRUE(buffer.transferData(manager, words));
	ASSERT_TRUE(manager.downloadBuffer(buffer, readBack));
	EXPECT_EQ(std::memcmp(readBack.data(), words.data(), 8), 0);
	// Two 4-byte words fill bytes 0 to 7, so byte 8 is the first that must keep its earlier value.
	EXPECT_EQ(readBack[8], source[8]);

	/* One staging slot served every upload. */
	EXPECT_EQ(manager.bufferTransferOperations().size(), 1U);

	EXPECT_TRUE(manager.terminate());
}

TEST_P(BufferTest, UploadsAreRefusedBeforeTouchingAStagingBuffer)
{
	TransferManager manager;
	manager.setDevice(m_device);
	ASSERT_TRUE(manager.initialize());

	Buffer created{m_device, 0, 64, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT, false};
	ASSERT_TRUE(created.createOnHardware());
	Buffer notCreated{m_device, 0, 64, VK_BUFFER_USAGE_TRANSFER_DST_BIT, false};
	const std::vector< uint8_t > source(128, 1);

	struct Case
	{
		const char * name;
		Buffer * buffer;
		MemoryRegion region;
		const char * fragment;
	};

	// In a buffer of 64 bytes, 32 + 33 = 65 is one byte too many, and the wrapping offset plus 4
	// comes to 1. A null source gets the same message as a bad range.
	const std::array< Case, 5 > cases{{
		{"not created", &notCreated, {source.data(), 0, 64}, "The buffer is not created !"},
		{"empty region", &created, {source.data(), 0, 0}, "the region is empty or lies outside the buffer"},
		{"past the end", &created, {source.data(), 32, 33}, "the region is empty or lies outside the buffer"},
		{"offset wraps around", &created, {source.data(), std::numeric_limits< uint64_t >::max() - 2, 4}, "the region is empty or lies outside the buffer"},
		{"no source", &created, {nullptr, 0, 4}, "the region is empty or lies outside the buffer"},
	}};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);
		Ovl::Tests::TraceCapture capture;

		EXPECT_FALSE(testCase.buffer->transferData(manager, testCase.region));
		EXPECT_TRUE(capture.anyContains(testCase.fragment));
	}

	// No staging slot was reserved and no submission was recorded, so the checks run before the
	// manager is involved.
	EXPECT_TRUE(manager.bufferTransferOperations().empty());
	EXPECT_TRUE(created.pendingSubmissions().points().empty());

	EXPECT_TRUE(manager.terminate());

	Ovl::Tests::TraceCapture capture;
	// The buffer and region are valid here; the terminated manager is what refuses. Both layers
	// log an error, and the 8 bytes are the two 32-bit values.
	EXPECT_FALSE(created.transferData(manager, std::vector< uint32_t >{1, 2}));
	EXPECT_EQ(capture.count(Severity::Error, "VulkanTransferManagerService", "The transfer manager is not usable !"), 1U);
	EXPECT_EQ(capture.count(Severity::Error, "VulkanBuffer", "Unable to transfer 8 bytes into the buffer !"), 1U);
}

/* Buffers made, written and read back by several threads at once share the allocator's memory blocks: binding one while
 * another maps or unmaps the same block must stay silent in the validation layer's threading check. */
TEST_P(BufferTest, ThreadsMakingAndWritingBuffersShareBlocksSilently)
{
	constexpr int Threads{4};
	constexpr int Rounds{40};

	std::vector< std::thread > workers;

	for ( int worker = 0; worker < Threads; ++worker )
	{
		// The worker number is captured by value because the loop changes it while the threads
		// run.
		workers.emplace_back([this, worker] {
			for ( int round = 0; round < Rounds; ++round )
			{
				// Each thread and round writes its own value, for example 2 * 40 + 5 = 85, so
				// bytes from another thread's buffer would not match.
				const std::vector< uint32_t > values(16, static_cast< uint32_t >(worker * Rounds + round));
				const auto buffer = this->hostBuffer(values.size() * sizeof(uint32_t));

				EXPECT_TRUE(buffer->writeData(values));

				const auto bytes = readBack(*buffer);
				EXPECT_EQ(std::memcmp(bytes.data(), values.data(), bytes.size()), 0);
			}
		});
	}

	for ( auto & worker : workers )
	{
		// The threads use the fixture through this, so they must end before the test returns.
		worker.join();
	}
}
