/*
 * Checks the arithmetic behind acceleration structure builds, then the refusals of a builder that
 * cannot start. The triangle layout, instance record, size and scratch alignment helpers are
 * called on the class itself, so those tests need neither a builder nor a device. The last two
 * tests do construct a builder, one on a null device and one on the fixture's device. They open a
 * trace capture first, so that the messages logged by initialize() can be counted afterwards.
 */
#include <array>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/AccelerationStructureBuilder.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;
using Builder = AccelerationStructureBuilder;

namespace
{
	constexpr auto TracerTag{"VulkanAccelerationStructureBuilder"};

	/* Any non-null handle: the layout never touches it. */
	const auto SomeBuffer = reinterpret_cast< VkBuffer >(uintptr_t{0x1000});

	// Three triangles over vertices 0 to 4, which agrees with the five-vertex cases below. The
	// inputs keep only the pointer from data(), so the array has to outlive them.
	const std::array< uint32_t, 9 > HostIndices{0, 1, 2, 2, 1, 3, 3, 1, 4};
}

TEST(AccelerationStructureBuilderTest, TriangleLayoutOfEachIndexSource)
{
	struct Case
	{
		const char * label;
		BLASGeometryInput input;
		bool forBuild;
		IndexSource source;
		uint32_t indexCount;
		// Counted in bytes, not in indices: a first index of 30 with 4-byte indices gives 30 * 4 =
		// 120.
		uint32_t primitiveOffset;
		uint32_t primitiveCount;
		// The highest vertex index, hence the vertex count minus one: 300 vertices give 299. With
		// no vertices it stays at 0 instead of wrapping around.
		uint32_t maxVertex;
	};

	// Primitive counts are whole triangles: 301 vertices / 3 gives 100 with one vertex left over,
	// 600 indices give 200 and the 9 host indices give 3.
	const std::vector< Case > cases{
		{"vertices three by three", {SomeBuffer, 300, 12}, true, IndexSource::None, 0, 0, 100, 299},
		{"an incomplete last triangle is dropped", {SomeBuffer, 301, 12}, true, IndexSource::None, 0, 0, 100, 300},
		{"index buffer from a first index", {SomeBuffer, 300, 12, SomeBuffer, 30, 600}, true, IndexSource::Buffer, 600, 120, 200, 299},
		{"the refit reads the same range", {SomeBuffer, 300, 12, SomeBuffer, 30, 600}, false, IndexSource::Buffer, 600, 120, 200, 299},
		{"host indices win over the buffer in a build", {SomeBuffer, 5, 32, SomeBuffer, 30, 600, 1, HostIndices.data(), 9}, true, IndexSource::HostCopy, 9, 0, 3, 4},
		{"host indices count only for a build", {SomeBuffer, 5, 32, SomeBuffer, 30, 600, 1, HostIndices.data(), 9}, false, IndexSource::Buffer, 600, 120, 200, 4},
		{"an empty host index list is no index data", {SomeBuffer, 6, 12, VK_NULL_HANDLE, 0, 0, 1, HostIndices.data(), 0}, true, IndexSource::None, 0, 0, 2, 5},
		/* A first index means nothing without indices: the vertices are read from their start in a build and a refit alike. */
		{"first index without index data, build", {SomeBuffer, 6, 12, VK_NULL_HANDLE, 30, 0}, true, IndexSource::None, 0, 0, 2, 5},
		{"first index without index data, refit", {SomeBuffer, 6, 12, VK_NULL_HANDLE, 30, 0}, false, IndexSource::None, 0, 0, 2, 5},
		{"no vertex addresses nothing", {SomeBuffer, 0, 12}, true, IndexSource::None, 0, 0, 0, 0},
	};

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(entry.label);

		const auto layout = Builder::describeTriangles(entry.input, entry.forBuild);

		EXPECT_EQ(layout.indexSource, entry.source);
		EXPECT_EQ(layout.indexCount, entry.indexCount);
		EXPECT_EQ(layout.primitiveOffset, entry.primitiveOffset);
		EXPECT_EQ(layout.primitiveCount, entry.primitiveCount);
		EXPECT_EQ(layout.maxVertex, entry.maxVertex);
	}
}

/* The instance record is the device's own 64-byte layout: a wrong packing sends rays to another structure. */
TEST(AccelerationStructureBuilderTest, InstanceRecordLayoutAndBitPacking)
{
	static_assert(sizeof(VkAccelerationStructureInstanceKHR) == Builder::InstanceRecordSize);

	TLASInstanceInput instance;
	for ( size_t index = 0; index < instance.transform.size(); ++index )
	{
		// Twelve different values from 0.5 to 11.5, all exact in a float, so a transposed matrix
		// is noticed and plain equality is enough.
		instance.transform[index] = static_cast< float >(index) + 0.5F;
	}
	/* Every field carries bits above its width: they are dropped, never spilled into the neighbour. */
	instance.customIndex = 0xAB123456;
	// 0x1C7 needs nine bits; the record keeps the low eight, 0xC7. The flags below go from 0x10F
	// to 0x0F in the same way.
	instance.mask = 0x1C7;
	instance.shaderBindingTableRecordOffset = 0xFF654321;
	instance.flags = 0x10F;
	instance.blasDeviceAddress = 0x0123456789ABCDEFULL;

	const auto record = Builder::makeInstanceRecord(instance);

	std::array< std::byte, 64 > bytes{};
	// Reading raw bytes at fixed offsets tests the memory the device will see, independently of
	// how the bit-fields are declared.
	std::memcpy(bytes.data(), &record, bytes.size());

	std::array< float, 12 > transform{};
	std::memcpy(transform.data(), bytes.data(), 48);
	EXPECT_EQ(transform, instance.transform) << "three rows of four, row-major";

	uint32_t word = 0;
	std::memcpy(&word, bytes.data() + 48, 4);
	// 0xAB123456 loses its top byte and the mask its ninth bit, so the whole word reads
	// 0xC7123456.
	EXPECT_EQ(word, 0x123456U | (0xC7U << 24)) << "custom index in the low 24 bits, mask in the high 8";
	std::memcpy(&word, bytes.data() + 52, 4);
	EXPECT_EQ(word, 0x654321U | (0x0FU << 24)) << "record offset in the low 24 bits, flags in the high 8";

	uint64_t address = 0;
	std::memcpy(&address, bytes.data() + 56, 8);
	EXPECT_EQ(address, 0x0123456789ABCDEFULL);
}

TEST(AccelerationStructureBuilderTest, ScratchAndInstanceBufferSizes)
{
	EXPECT_EQ(Builder::instanceBufferSize(10), 640U);
	EXPECT_EQ(Builder::instanceBufferSize(0), 0U);
	// 256 spare bytes are added to the 1000 requested, because aligning the start address can skip
	// up to 255 of them.
	EXPECT_EQ(Builder::scratchBufferSize(1000), 1256U);

	/* The aligned address is a multiple of 256 and the build's scratch still fits in the buffer past it. */
	const VkDeviceSize buildScratch = 1000;
	for ( const VkDeviceAddress address : {VkDeviceAddress{0}, VkDeviceAddress{1}, VkDeviceAddress{255}, VkDeviceAddress{256}, VkDeviceAddress{257},
			  VkDeviceAddress{0x100000FF}, VkDeviceAddress{0xFFFFFFFF00ULL}} )
	{
		SCOPED_TRACE(address);

		const auto aligned = Builder::alignScratchAddress(address);
		EXPECT_EQ(aligned % Builder::ScratchAlignment, 0U);
		EXPECT_GE(aligned, address);
		// The tightest case is an address just past a multiple: 257 aligns to 512, the scratch
		// then ends at 1512 and the buffer at 257 + 1256 = 1513.
		EXPECT_LE(aligned + buildScratch, address + Builder::scratchBufferSize(buildScratch));
	}

	EXPECT_EQ(Builder::alignScratchAddress(256), 256U);
	EXPECT_EQ(Builder::alignScratchAddress(257), 512U);
}

TEST(AccelerationStructureBuilderTest, WithoutADeviceNothingStarts)
{
	Ovl::Tests::TraceCapture capture;
	Builder builder{nullptr};

	EXPECT_FALSE(builder.initialize());
	EXPECT_EQ(capture.count(Severity::Error, TracerTag, "No device provided !"), 1U);
	EXPECT_EQ(builder.getBufferDeviceAddress(SomeBuffer), 0U);
}

using AccelerationStructureBuilderOnLavapipeTest = Ovl::Tests::VulkanDeviceFixture;

/* lavapipe has no ray tracing: the builder refuses to start, names the missing entry points, and then builds nothing. */
TEST_F(AccelerationStructureBuilderOnLavapipeTest, BuilderRefusesCleanlyWithoutRayTracing)
{
	// The expected message below holds only for a device without ray tracing, so the test stops
	// here on another one.
	ASSERT_FALSE(m_device->rayTracingEnabled());

	Ovl::Tests::TraceCapture capture;
	Builder builder{m_device};

	EXPECT_FALSE(builder.initialize());
	// The three entry points are reported in a single message. The buffer address function does
	// resolve on this device, which is why it reads OK beside two NULL.
	EXPECT_EQ(capture.count(Severity::Error, TracerTag,
				  "Unable to load acceleration structure build function pointers ! GetBuildSizes=NULL CmdBuild=NULL GetBufferDeviceAddress=OK !"),
		1U);
	EXPECT_FALSE(capture.anyContains("Acceleration structure builder initialized."));

	const auto before = capture.entries().size();
	// Three vertices make one complete triangle, so the refusal comes from the builder's state and
	// not from the input.
	const std::array< BLASGeometryInput, 1 > geometry{BLASGeometryInput{SomeBuffer, 3, 12}};
	const std::array< TLASInstanceInput, 1 > instance{};
	EXPECT_EQ(builder.buildBLAS(geometry, false), nullptr);
	EXPECT_EQ(builder.prepareTLAS(instance), nullptr);
	EXPECT_EQ(capture.entries().size(), before) << "an unstarted builder refuses silently";

	/* An empty request is still named. */
	EXPECT_EQ(builder.buildBLAS({}, false), nullptr);
	// The empty list is reported even by this unstarted builder, which was silent for a filled
	// one: the input is checked before the state.
	EXPECT_EQ(capture.count(Severity::Error, TracerTag, "No geometries provided for BLAS build !"), 1U);
}
