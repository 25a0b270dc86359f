#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/Renderer.hpp"
#include "Scenes/SceneInstanceTransforms.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/ShaderStorageBufferObject.hpp"
#include "Vulkan/VertexBufferObject.hpp"

/* The GPU side of the instance transforms on a window-less renderer (lavapipe, validation on): the buffers and sets of
 * the frames in flight, the bytes uploaded, the growth, the retirement of what growth replaces, and a draw that reads
 * the three bindings through the frame's set. */

using namespace Ovl;
using Scenes::SceneInstanceTransforms;
using Matrix4 = SceneInstanceTransforms::Matrix4;
using Vector4 = SceneInstanceTransforms::Vector4;
using Base::Severity;

namespace
{
	constexpr uint32_t TargetSize{32};
	constexpr auto Tag{"SceneInstanceTransforms"};

	/** @brief Matrices no two entries share, exact in floats: element k of entry i is i + k / 16 (negated for the previous one). */
	SceneInstanceTransforms::Entry
	numberedEntry (size_t index)
	{
		SceneInstanceTransforms::Entry entry;

		for ( size_t element = 0; element < 16; ++element )
		{
			entry.current[element] = static_cast< float >(index) + static_cast< float >(element) / 16.0F;
			entry.previous[element] = -entry.current[element];
		}

		return entry;
	}

	/** @brief Stages numbered entries 0 to count - 1. */
	void
	stageNumbered (SceneInstanceTransforms & transforms, size_t count)
	{
		for ( size_t index = 0; index < count; ++index )
		{
			const auto entry = numberedEntry(index);
			transforms.stageEntry(entry.current, entry.previous);
		}
	}

	/** @brief The bytes of a host-visible buffer from an offset, read through a mapping. */
	std::vector< std::byte >
	readBytes (const Vulkan::Buffer & buffer, size_t offset, size_t size)
	{
		std::vector< std::byte > bytes(size);
		const auto * mapped = static_cast< const std::byte * >(buffer.mapMemory(0, VK_WHOLE_SIZE));

		if ( mapped == nullptr )
		{
			ADD_FAILURE() << "The buffer cannot be mapped.";

			return {};
		}

		std::memcpy(bytes.data(), mapped + offset, size);
		buffer.unmapMemory(0, VK_WHOLE_SIZE);

		return bytes;
	}

	/** @brief Whether the buffer holds the object's bytes at the offset. */
	template< typename data_t >
	::testing::AssertionResult
	holds (const Vulkan::Buffer & buffer, size_t offset, const data_t & expected)
	{
		const auto got = readBytes(buffer, offset, sizeof(data_t));

		if ( got.size() == sizeof(data_t) && std::memcmp(got.data(), &expected, sizeof(data_t)) == 0 )
		{
			return ::testing::AssertionSuccess();
		}

		return ::testing::AssertionFailure() << sizeof(data_t) << " bytes at offset " << offset << " differ";
	}

	/** @brief translate(x, y, 0) · scale(s, s, 1). */
	Matrix4
	placement (float x, float y, float scale)
	{
		Matrix4 matrix;
		matrix(0, 0) = scale;
		matrix(1, 1) = scale;
		matrix.setColumn(3, Vector4{x, y, 0.0F, 1.0F});

		return matrix;
	}

	class SceneInstanceTransformsUploadTest : public Tests::Offscreen::RendererTest
	{
		protected:

			SceneInstanceTransformsUploadTest () noexcept : RendererTest{TargetSize, TargetSize} { }

			void
			SetUp () override
			{
				RendererTest::SetUp();

				if ( this->HasFatalFailure() )
				{
					return;
				}

				/* Nothing of the start-up stays queued: the counts below are the table's alone. */
				this->renderer().deferredDestructor().flush();

				m_frames = this->renderer().framesInFlight();
				ASSERT_GE(m_frames, 2U) << "the cases compare one frame in flight with another";

				m_transforms = std::make_unique< SceneInstanceTransforms >(m_device, &this->renderer().deferredDestructor());
				ASSERT_TRUE(m_transforms->initializePerFrameBuffers(this->renderer()));
			}

			void
			TearDown () override
			{
				m_transforms.reset();
				RendererTest::TearDown();
			}

			/** @brief One frame staged and uploaded: numbered entries, and a path of that many points on instance 0 when asked. */
			bool
			uploadFrame (uint32_t frameIndex, size_t entryCount, uint32_t pathInstance = 0, size_t pointCount = 0)
			{
				m_transforms->beginFrame(frameIndex);
				stageNumbered(*m_transforms, entryCount);

				if ( pointCount > 0 )
				{
					const std::vector< Vector4 > points(pointCount, Vector4{1.0F, 2.0F, 3.0F, 4.0F});
					m_transforms->stagePath(pathInstance, points, points);
				}

				return m_transforms->updateVideoMemory();
			}

			[[nodiscard]]
			size_t
			bufferBytes (uint32_t frameIndex, uint32_t binding) const
			{
				const auto * buffer = m_transforms->buffer(frameIndex, binding);

				return buffer != nullptr ? static_cast< size_t >(buffer->bytes()) : 0;
			}

			[[nodiscard]]
			size_t
			pending ()
			{
				return this->renderer().deferredDestructor().pendingCount();
			}

			uint32_t m_frames{0};
			std::unique_ptr< SceneInstanceTransforms > m_transforms;
	};
}

TEST_F(SceneInstanceTransformsUploadTest, EachFrameInFlightHasItsThreeStorageBuffersAndItsOwnSet)
{
	ASSERT_EQ(m_transforms->frameCount(), m_frames);

	for ( uint32_t frame = 0; frame < m_frames; ++frame )
	{
		SCOPED_TRACE(::testing::Message() << "frame " << frame);
		EXPECT_EQ(this->bufferBytes(frame, 0), 131232U);
		EXPECT_EQ(this->bufferBytes(frame, 1), 16384U);
		EXPECT_EQ(this->bufferBytes(frame, 2), 8192U);

		for ( uint32_t binding = 0; binding < 3; ++binding )
		{
			const auto * buffer = m_transforms->buffer(frame, binding);
			ASSERT_NE(buffer, nullptr);
			EXPECT_TRUE(buffer->isCreated());
			EXPECT_TRUE(buffer->isHostVisible());
			EXPECT_EQ(buffer->usageFlags(), static_cast< VkBufferUsageFlags >(VK_BUFFER_USAGE_STORAGE_BUFFER_BIT));
		}

		ASSERT_NE(m_transforms->descriptorSet(frame), nullptr);
		EXPECT_NE(m_transforms->descriptorSet(frame)->handle(), VK_NULL_HANDLE);

		for ( uint32_t other = 0; other < frame; ++other )
		{
			EXPECT_NE(m_transforms->descriptorSet(frame)->handle(), m_transforms->descriptorSet(other)->handle()) << "the set of frame " << other;
			EXPECT_NE(m_transforms->buffer(frame, 0)->handle(), m_transforms->buffer(other, 0)->handle()) << "the buffer of frame " << other;
		}
	}

	EXPECT_EQ(m_transforms->descriptorSet(m_frames), nullptr);
	EXPECT_EQ(m_transforms->buffer(m_frames, 0), nullptr);
	EXPECT_EQ(m_transforms->buffer(0, 3), nullptr);

	/* The layout is the layout manager's, made once: three storage buffers, the vertex stage only on a device without
	 * mesh shading (lavapipe). */
	auto & layoutManager = this->renderer().layoutManager();
	const auto layout = layoutManager.getDescriptorSetLayout("InstanceTransformsSSBO");
	ASSERT_NE(layout, nullptr);
	EXPECT_EQ(SceneInstanceTransforms::getDescriptorSetLayout(layoutManager), layout);
	EXPECT_EQ(m_transforms->descriptorSet(0)->descriptorSetLayout(), layout);
	EXPECT_FALSE(m_device->meshShadersUsable());
	ASSERT_EQ(layout->bindings().size(), 3U);

	for ( uint32_t binding = 0; binding < 3; ++binding )
	{
		const auto & declared = layout->bindings()[binding];
		EXPECT_EQ(declared.binding, binding);
		EXPECT_EQ(declared.descriptorType, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
		EXPECT_EQ(declared.descriptorCount, 1U);
		EXPECT_EQ(declared.stageFlags, static_cast< VkShaderStageFlags >(VK_SHADER_STAGE_VERTEX_BIT));
	}

	EXPECT_EQ(layout->createInfo().flags, 0U);
}

TEST_F(SceneInstanceTransformsUploadTest, TheUploadWritesTheHeadTheMatricesAndThePathsOfTheStagedFrame)
{
	const auto viewProjection = placement(0.5F, -0.5F, 2.0F);
	const auto infinity = placement(0.0F, 0.25F, 3.0F);
	const Vector4 wind{0.0F, 0.6F, 0.8F, 2.5F};
	const Vector4 times{12.5F, 12.25F, 0.125F, 0.0F};

	/* With no entry the head is uploaded all the same. */
	m_transforms->beginFrame(1);
	m_transforms->setPreviousViewProjections(viewProjection, infinity);
	m_transforms->setWind(wind, times);
	ASSERT_TRUE(m_transforms->updateVideoMemory());

	const auto & frame = *m_transforms->buffer(1, 0);
	EXPECT_TRUE(holds(frame, 0, viewProjection));
	EXPECT_TRUE(holds(frame, 64, infinity));
	EXPECT_TRUE(holds(frame, 128, wind));
	EXPECT_TRUE(holds(frame, 144, times));

	/* Entries from byte 160, 128 bytes each: the current matrix, then the previous one. */
	m_transforms->beginFrame(1);
	stageNumbered(*m_transforms, 3);

	const std::vector< Vector4 > path{{1.0F, 2.0F, 3.0F, 0.0F}, {4.0F, 5.0F, 6.0F, 1.0F}};
	const std::vector< Vector4 > pathBefore{{1.5F, 2.0F, 3.0F, 0.0F}, {4.5F, 5.0F, 6.0F, 1.0F}};
	m_transforms->stagePath(2, path, pathBefore);
	ASSERT_TRUE(m_transforms->updateVideoMemory());

	EXPECT_TRUE(holds(frame, 0, viewProjection));
	EXPECT_TRUE(holds(frame, 144, times));

	for ( size_t index = 0; index < 3; ++index )
	{
		SCOPED_TRACE(::testing::Message() << "entry " << index);
		const auto expected = numberedEntry(index);
		EXPECT_TRUE(holds(frame, 160 + 128 * index, expected.current));
		EXPECT_TRUE(holds(frame, 160 + 128 * index + 64, expected.previous));
	}

	/* Spans by instance index (16 bytes), points as current then previous (32 bytes). */
	const auto & spans = *m_transforms->buffer(1, 1);
	EXPECT_TRUE(holds(spans, 0, SceneInstanceTransforms::PathSpan{}));
	EXPECT_TRUE(holds(spans, 16, SceneInstanceTransforms::PathSpan{}));
	EXPECT_TRUE(holds(spans, 32, (SceneInstanceTransforms::PathSpan{0, 2, 0, 0})));

	const auto & points = *m_transforms->buffer(1, 2);

	for ( size_t index = 0; index < 2; ++index )
	{
		SCOPED_TRACE(::testing::Message() << "point " << index);
		EXPECT_TRUE(holds(points, 32 * index, path[index]));
		EXPECT_TRUE(holds(points, 32 * index + 16, pathBefore[index]));
	}

	/* The other frames were not written: their bytes are not this frame's. */
	EXPECT_FALSE(holds(*m_transforms->buffer(0, 0), 160, numberedEntry(0).current));
}

TEST_F(SceneInstanceTransformsUploadTest, BuffersGrowByDoublingOnlyForTheFrameThatNeedsItWithANewSet)
{
	struct Step
	{
		const char * label;
		size_t entries;
		uint32_t pathInstance;
		size_t points;
		size_t transformBytes;
		size_t spanBytes;
		size_t pointBytes;
		/** @brief The information line when the step grows a buffer, empty otherwise. */
		std::string line;
	};

	/* One frame slot through the steps: buffers only grow, so each step starts from the sizes of the one before. */
	const std::vector< Step > steps{
		{"1024 entries fit the first buffer", 1024, 0, 0, 131232, 16384, 8192, ""},
		{"1025 entries double it", 1025, 0, 0, 262464, 16384, 8192, "Frame slot 0: the instance transforms grew to 262464 bytes (1025 entries staged), a new descriptor set."},
		{"2049 entries still fit (160 + 128 x 2049 = 262432)", 2049, 0, 0, 262464, 16384, 8192, ""},
		{"2050 entries double it again", 2050, 0, 0, 524928, 16384, 8192, "Frame slot 0: the instance transforms grew to 524928 bytes (2050 entries staged), a new descriptor set."},
		{"a small frame keeps the large buffer", 1, 0, 0, 524928, 16384, 8192, ""},
		{"1025 spans and 257 points grow the path buffers", 1, 1024, 257, 524928, 32768, 16384, "Frame slot 0: the instance transforms grew to 524928 bytes (1 entries staged), a new descriptor set."},
	};

	std::vector< const Vulkan::DescriptorSet * > otherSets;
	std::vector< const Vulkan::ShaderStorageBufferObject * > otherBuffers;

	for ( uint32_t frame = 1; frame < m_frames; ++frame )
	{
		otherSets.push_back(m_transforms->descriptorSet(frame));
		otherBuffers.push_back(m_transforms->buffer(frame, 0));
	}

	for ( const auto & step : steps )
	{
		SCOPED_TRACE(step.label);
		const Tests::TraceCapture capture;
		const auto setBefore = m_transforms->descriptorSet(0)->handle();

		ASSERT_TRUE(this->uploadFrame(0, step.entries, step.pathInstance, step.points));

		EXPECT_EQ(this->bufferBytes(0, 0), step.transformBytes);
		EXPECT_EQ(this->bufferBytes(0, 1), step.spanBytes);
		EXPECT_EQ(this->bufferBytes(0, 2), step.pointBytes);

		const bool grew = !step.line.empty();
		EXPECT_EQ(m_transforms->descriptorSet(0)->handle() != setBefore, grew) << "a new set exactly when a buffer grew";
		EXPECT_EQ(capture.count(Severity::Info, Tag, step.line), grew ? 1U : 0U);

		/* The last entry lies in the grown buffer, uploaded in the same call. */
		EXPECT_TRUE(holds(*m_transforms->buffer(0, 0), 160 + 128 * (step.entries - 1), numberedEntry(step.entries - 1).current));

		if ( step.points > 0 )
		{
			EXPECT_TRUE(holds(*m_transforms->buffer(0, 1), 16 * step.pathInstance, (SceneInstanceTransforms::PathSpan{0, static_cast< uint32_t >(step.points), 0, 0})));
			EXPECT_TRUE(holds(*m_transforms->buffer(0, 2), 32 * (step.points - 1) + 16, Vector4{1.0F, 2.0F, 3.0F, 4.0F}));
		}
	}

	/* The other frames keep their buffers and sets until they grow themselves. */
	for ( uint32_t frame = 1; frame < m_frames; ++frame )
	{
		SCOPED_TRACE(::testing::Message() << "frame " << frame);
		EXPECT_EQ(m_transforms->descriptorSet(frame), otherSets[frame - 1]);
		EXPECT_EQ(m_transforms->buffer(frame, 0), otherBuffers[frame - 1]);
		EXPECT_EQ(this->bufferBytes(frame, 0), 131232U);
	}

	const Tests::TraceCapture capture;
	ASSERT_TRUE(this->uploadFrame(1, 1025));
	EXPECT_EQ(this->bufferBytes(1, 0), 262464U);
	EXPECT_NE(m_transforms->descriptorSet(1), otherSets[0]);
	EXPECT_EQ(capture.count(Severity::Info, Tag, "Frame slot 1: the instance transforms grew to 262464 bytes (1025 entries staged), a new descriptor set."), 1U);
}

TEST_F(SceneInstanceTransformsUploadTest, WhatGrowthReplacesIsReleasedOnlyAfterTheFramesInFlight)
{
	auto & destructor = this->renderer().deferredDestructor();
	ASSERT_EQ(destructor.frameDelay(), m_frames);
	ASSERT_EQ(this->pending(), 0U);

	/* The old binding 0 buffer and the old set of frame 0. */
	ASSERT_TRUE(this->uploadFrame(0, 1025));
	EXPECT_EQ(this->pending(), 2U);

	for ( uint32_t frameStart = 1; frameStart < m_frames; ++frameStart )
	{
		destructor.tick();
		EXPECT_EQ(this->pending(), 2U) << "after " << frameStart << " frame start(s)";
	}

	destructor.tick();
	EXPECT_EQ(this->pending(), 0U) << "after " << m_frames << " frame starts";

	/* The table's end hands over every set and every buffer of every frame. */
	m_transforms.reset();
	EXPECT_EQ(this->pending(), 4U * m_frames);
	destructor.flush();
	EXPECT_EQ(this->pending(), 0U);
}

TEST_F(SceneInstanceTransformsUploadTest, ASecondInitialisationRetiresWhatItReplacesAndStartsFromTheFirstSizes)
{
	ASSERT_TRUE(this->uploadFrame(0, 1025));
	this->renderer().deferredDestructor().flush();

	const auto oldSet = m_transforms->descriptorSet(0)->handle();
	ASSERT_TRUE(m_transforms->initializePerFrameBuffers(this->renderer()));

	/* Every set and buffer of every frame may still be read by a frame in flight. */
	EXPECT_EQ(this->pending(), 4U * m_frames);
	ASSERT_EQ(m_transforms->frameCount(), m_frames);
	EXPECT_EQ(this->bufferBytes(0, 0), 131232U);
	EXPECT_NE(m_transforms->descriptorSet(0)->handle(), oldSet);

	ASSERT_TRUE(this->uploadFrame(0, 3));
	EXPECT_TRUE(holds(*m_transforms->buffer(0, 0), 160 + 128 * 2, numberedEntry(2).current));
}

TEST_F(SceneInstanceTransformsUploadTest, WithoutADeferredDestructorWhatGrowthReplacesGoesAtOnce)
{
	SceneInstanceTransforms transforms{m_device, nullptr};
	ASSERT_TRUE(transforms.initializePerFrameBuffers(this->renderer()));

	transforms.beginFrame(0);
	stageNumbered(transforms, 1025);
	ASSERT_TRUE(transforms.updateVideoMemory());

	EXPECT_EQ(transforms.buffer(0, 0)->bytes(), 262464U);
	EXPECT_TRUE(holds(*transforms.buffer(0, 0), 160 + 128 * 1024, numberedEntry(1024).current));
	EXPECT_EQ(this->pending(), 0U);
}

TEST_F(SceneInstanceTransformsUploadTest, AFrameIndexPastTheBuffersIsRefusedAndUploadsNothing)
{
	const auto first = placement(0.25F, 0.5F, 1.0F);
	m_transforms->beginFrame(0);
	m_transforms->setPreviousViewProjections(first, first);
	ASSERT_TRUE(m_transforms->updateVideoMemory());

	const auto * set = m_transforms->descriptorSet(0);
	const auto * buffer = m_transforms->buffer(0, 0);

	const Tests::TraceCapture capture;
	m_transforms->beginFrame(m_frames);
	m_transforms->setPreviousViewProjections(Matrix4::identity(), Matrix4::identity());
	stageNumbered(*m_transforms, 1025);
	EXPECT_FALSE(m_transforms->updateVideoMemory());
	EXPECT_EQ(capture.count(Severity::Error, Tag, "The staged frame index is out of the per-frame buffer range !"), 1U);

	for ( uint32_t frame = 0; frame < m_frames; ++frame )
	{
		EXPECT_EQ(this->bufferBytes(frame, 0), 131232U) << "frame " << frame;
	}

	EXPECT_EQ(m_transforms->descriptorSet(0), set);
	EXPECT_EQ(m_transforms->buffer(0, 0), buffer);
	EXPECT_TRUE(holds(*buffer, 0, first));
	EXPECT_EQ(this->pending(), 0U);

	/* The refused frame's entries were kept in the list, none written into a buffer. */
	const auto kept = m_transforms->entries();
	ASSERT_EQ(kept.size(), 1025U);
	EXPECT_EQ(kept[1024].current, numberedEntry(1024).current);
	EXPECT_FALSE(holds(*buffer, 160, numberedEntry(0).current));

	/* The other per-frame calls refuse that index too; a frame within range gets a new set on demand. */
	EXPECT_FALSE(m_transforms->writeBufferToDescriptorSet(m_frames));
	EXPECT_FALSE(m_transforms->replaceDescriptorSet(m_frames));
	EXPECT_EQ(m_transforms->descriptorSet(m_frames), nullptr);
	EXPECT_TRUE(m_transforms->writeBufferToDescriptorSet(0));

	const auto handle = set->handle();
	ASSERT_TRUE(m_transforms->replaceDescriptorSet(0));
	EXPECT_NE(m_transforms->descriptorSet(0)->handle(), handle);
	EXPECT_EQ(this->pending(), 1U);
}

TEST_F(SceneInstanceTransformsUploadTest, TheTargetsOfOneFrameEachUploadTheirOwnEntriesWhereverTheBufferGrows)
{
	struct Case
	{
		const char * label;
		/** @brief The entries each target stages before its upload. */
		std::vector< size_t > targets;
		size_t transformBytes;
	};

	/* The entries are numbered across the frame: target 2 goes on where target 1 stopped. */
	const std::vector< Case > cases{
		{"two small targets", {3, 2}, 131232},
		{"a target with no entry between two", {2, 0, 3}, 131232},
		{"the second target fills the buffer to its last entry", {1000, 24}, 131232},
		{"the second target grows the buffer past its first entry", {1000, 25}, 262464},
		{"the first target grows it, the second grows it again", {1500, 600}, 524928},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.label);
		ASSERT_TRUE(m_transforms->initializePerFrameBuffers(this->renderer()));
		this->renderer().deferredDestructor().flush();

		m_transforms->beginFrame(0);
		size_t staged = 0;
		std::vector< std::pair< const Vulkan::ShaderStorageBufferObject *, size_t > > drawnBuffers;

		for ( size_t target = 0; target < testCase.targets.size(); ++target )
		{
			const auto wind = Vector4{static_cast< float >(target), 0.0F, 0.0F, 1.0F};
			m_transforms->setWind(wind, {});

			for ( size_t entry = 0; entry < testCase.targets[target]; ++entry, ++staged )
			{
				const auto expected = numberedEntry(staged);
				ASSERT_EQ(m_transforms->stageEntry(expected.current, expected.previous), staged);
			}

			ASSERT_TRUE(m_transforms->updateVideoMemory());

			/* What this target draws through: its set's buffer, with the target's head. */
			EXPECT_TRUE(holds(*m_transforms->buffer(0, 0), 128, wind)) << "target " << target;
			drawnBuffers.emplace_back(m_transforms->buffer(0, 0), staged);
		}

		/* A buffer a later target grew out of is retired, not yet destroyed: it still holds every entry staged up to
		 * the upload of the targets that drew through it. */
		for ( const auto & [drawnBuffer, stagedThen] : drawnBuffers )
		{
			if ( stagedThen > 0 )
			{
				EXPECT_TRUE(holds(*drawnBuffer, 160 + 128 * (stagedThen - 1), numberedEntry(stagedThen - 1))) << "the target's last entry " << stagedThen - 1;
			}
		}

		EXPECT_EQ(this->bufferBytes(0, 0), testCase.transformBytes);
		ASSERT_EQ(m_transforms->entryCount(), staged);

		const auto bytes = readBytes(*m_transforms->buffer(0, 0), 160, 128 * staged);
		ASSERT_EQ(bytes.size(), 128 * staged);
		size_t wrong = 0;

		for ( size_t index = 0; index < staged; ++index )
		{
			const auto expected = numberedEntry(index);
			wrong += std::memcmp(bytes.data() + 128 * index, &expected, sizeof(expected)) != 0 ? 1 : 0;
		}

		EXPECT_EQ(wrong, 0U) << "entries of " << staged << " not as staged";

		/* The read-back copy of the staged entries is the buffer's. */
		const auto copy = m_transforms->entries();
		ASSERT_EQ(copy.size(), staged);
		EXPECT_TRUE(std::memcmp(copy.data(), bytes.data(), bytes.size()) == 0);
	}
}

TEST_F(SceneInstanceTransformsUploadTest, EntriesStagedAfterTheLastUploadReachTheBufferWhenTheNextFrameStarts)
{
	m_transforms->beginFrame(0);
	stageNumbered(*m_transforms, 2);
	ASSERT_TRUE(m_transforms->updateVideoMemory());

	/* A late entry is written in place; the next frame closes the mapping it opened, so the buffer maps again. */
	const auto late = numberedEntry(7);
	ASSERT_EQ(m_transforms->stageEntry(late.current, late.previous), 2U);
	m_transforms->beginFrame(1);

	EXPECT_TRUE(holds(*m_transforms->buffer(0, 0), 160 + 128 * 2, late));
	EXPECT_TRUE(holds(*m_transforms->buffer(0, 0), 160 + 128 * 1, numberedEntry(1)));
	EXPECT_EQ(m_transforms->entryCount(), 0U);
	EXPECT_TRUE(m_transforms->entries().empty());
}

namespace
{
	/* The instance's model matrix from binding 0 (element 2 × instance), moved by the previous position of the last
	 * point of its path (bindings 1 and 2), then by the head's previous view-projection. */
	const char * const ReadingVertexSource{R"(#version 450
layout(std430, set = 0, binding = 0) readonly buffer InstanceTransforms
{
	mat4 previousViewProjection;
	mat4 previousViewProjectionInfinity;
	vec4 windDirectionStrength;
	vec4 windTimes;
	mat4 instanceMatrices[];
} ubInstanceTransforms;
layout(std430, set = 0, binding = 1) readonly buffer PathDirectory
{
	uvec4 pathSpans[];
} ubPathDirectory;
layout(std430, set = 0, binding = 2) readonly buffer PathPoints
{
	vec4 pathPoints[];
} ubPathPoints;
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inColor;
layout(location = 0) out vec3 color;
void main ()
{
	const mat4 model = ubInstanceTransforms.instanceMatrices[gl_InstanceIndex * 2];
	const uvec4 span = ubPathDirectory.pathSpans[gl_InstanceIndex];
	const vec4 offset = span.y > 0u ? ubPathPoints.pathPoints[(span.x + span.y - 1u) * 2u + 1u] : vec4(0.0);
	color = inColor;
	gl_Position = ubInstanceTransforms.previousViewProjection * (model * vec4(inPosition, 1.0) + vec4(offset.xy, 0.0, 0.0));
}
)"};

	/* A unit square from (0, 0) to (1, 1), white. */
	const std::vector< float > UnitSquare{
		0.0F, 0.0F, 0.0F, 1.0F, 1.0F, 1.0F,  1.0F, 0.0F, 0.0F, 1.0F, 1.0F, 1.0F,  0.0F, 1.0F, 0.0F, 1.0F, 1.0F, 1.0F,
		1.0F, 0.0F, 0.0F, 1.0F, 1.0F, 1.0F,  1.0F, 1.0F, 0.0F, 1.0F, 1.0F, 1.0F,  0.0F, 1.0F, 0.0F, 1.0F, 1.0F, 1.0F,
	};
}

TEST_F(SceneInstanceTransformsUploadTest, ShadersReadTheStagedFrameThroughTheSetOfItsFrameAfterGrowth)
{
	using Tests::Offscreen::ClipTriangle;
	constexpr Tests::Offscreen::Color Clear{0.0F, 0.0F, 0.0F, 1.0F};
	constexpr Tests::Offscreen::Color White{1.0F, 1.0F, 1.0F, 1.0F};

	m_offscreen->renderTarget()->targetFramebuffer = &m_offscreen->framebuffer();

	Vulkan::GraphicsPipeline::ShaderModules modules;
	modules.emplace_back(Tests::Offscreen::compileModule(m_device, Tests::ShaderStage::Vertex, ReadingVertexSource));
	modules.emplace_back(Tests::Offscreen::compileModule(m_device, Tests::ShaderStage::Fragment, Tests::Offscreen::TriangleTest::FragmentSource));
	ASSERT_NE(modules[0], nullptr);
	ASSERT_NE(modules[1], nullptr);

	auto layout = std::make_shared< Vulkan::PipelineLayout >(m_device, "instance transforms", Vulkan::PipelineLayout::SetLayouts{SceneInstanceTransforms::getDescriptorSetLayout(this->renderer().layoutManager())}, Vulkan::PipelineLayout::PushConstantRanges{});
	ASSERT_TRUE(layout->createOnHardware());

	Graphics::VertexBufferFormat format;
	Tests::Offscreen::describePositionColourVertices(format, 6);
	const auto pipeline = Tests::Offscreen::makePipeline(*m_offscreen, modules, format, layout);
	ASSERT_NE(pipeline, nullptr);

	Vulkan::VertexBufferObject square{m_device, 6, 6, true};
	ASSERT_TRUE(square.createOnHardware());
	ASSERT_TRUE(square.writeData(UnitSquare));

	/* The head mirrors x; previous matrices are placed off screen, so reading them instead of the current ones shows. */
	Matrix4 mirror;
	mirror(0, 0) = -1.0F;
	const auto offScreen = placement(8.0F, 8.0F, 0.5F);
	const auto drawn = [&] (const std::vector< std::pair< Matrix4, Vector4 > > & quads) {
		std::vector< ClipTriangle > triangles;

		for ( const auto & [model, offset] : quads )
		{
			const auto corner = [&] (size_t vertex) {
				const auto local = model * Vector4{UnitSquare[vertex * 6], UnitSquare[vertex * 6 + 1], 0.0F, 1.0F} + Vector4{offset.x(), offset.y(), 0.0F, 0.0F};
				const auto clip = mirror * local;

				return std::array< float, 2 >{clip.x(), clip.y()};
			};

			triangles.push_back({corner(0), corner(1), corner(2)});
			triangles.push_back({corner(3), corner(4), corner(5)});
		}

		return Tests::Offscreen::paint(Tests::Offscreen::coverage(triangles, TargetSize, TargetSize), TargetSize, TargetSize, White, Clear);
	};
	const auto render = [&] (std::vector< uint32_t > instances) {
		const auto * set = m_transforms->descriptorSet(0);

		return m_offscreen->draw(Clear, [&] (const Vulkan::CommandBuffer & commandBuffer) {
			commandBuffer.bind(*pipeline);
			commandBuffer.bind(*set, *layout, VK_PIPELINE_BIND_POINT_GRAPHICS, 0);
			commandBuffer.bind(square);

			for ( const auto instance : instances )
			{
				commandBuffer.draw(6, 1, 0, instance);
			}
		});
	};

	/* Frame 0 before growth: instance 0 in the lower left quarter. */
	const auto before = placement(-0.75F, -0.75F, 0.5F);
	m_transforms->beginFrame(0);
	m_transforms->setPreviousViewProjections(mirror, Matrix4::identity());
	m_transforms->stageEntry(before, offScreen);
	m_transforms->stagePath(0, {}, {});
	ASSERT_TRUE(m_transforms->updateVideoMemory());
	EXPECT_TRUE(Tests::Offscreen::matchesReference(render({0}), drawn({{before, {}}}), {.channel = 1, .pixelsOut = 0}, "before growth"));

	/* The same frame slot with 1025 entries: instance 0 moves, instance 1024 (past the first buffer) is shifted by its path. */
	const auto moved = placement(0.25F, -0.75F, 0.5F);
	const auto last = placement(-0.75F, 0.25F, 0.5F);
	const Vector4 shift{0.5F, 0.0F, 0.0F, 0.0F};
	const std::vector< Vector4 > pathNow{{9.0F, 9.0F, 0.0F, 0.0F}, {9.0F, 9.0F, 0.0F, 1.0F}};
	const std::vector< Vector4 > pathBefore{{9.0F, 9.0F, 0.0F, 0.0F}, shift};

	m_transforms->beginFrame(0);
	m_transforms->stageEntry(moved, offScreen);

	for ( size_t index = 1; index < 1024; ++index )
	{
		m_transforms->stageEntry(offScreen, offScreen);
	}

	ASSERT_EQ(m_transforms->stageEntry(last, offScreen), 1024U);
	m_transforms->stagePath(1024, pathNow, pathBefore);
	ASSERT_TRUE(m_transforms->updateVideoMemory());
	ASSERT_EQ(this->bufferBytes(0, 0), 262464U);

	EXPECT_TRUE(Tests::Offscreen::matchesReference(render({0, 1024}), drawn({{moved, {}}, {last, shift}}), {.channel = 1, .pixelsOut = 0}, "after growth"));
}
