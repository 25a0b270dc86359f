/*
 * Exercises the skinning storage and the staged transforms of a render instance directly, without
 * drawing. The fixture starts a window-less renderer and gives one instance room for a few joints
 * over two slots. The tests then repeat one path: hand matrices over, set the shared frame cursor,
 * flush, map the buffer and compare the slot that was written. The cursor decides whether a flush
 * opens a new frame, follows the last one or falls in the same one, so its value matters as much
 * as the matrices. The last test leaves skinning and checks how the previous world matrix is
 * carried from one staging to the next.
 */
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/Renderer.hpp"
#include "Graphics/RenderableInstance/Unique.hpp"
#include "Scenes/SceneInstanceTransforms.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Tessaline/Generator/SurfaceDeclarations.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/ShaderStorageBufferObject.hpp"

namespace Ovl::Graphics::RenderableInstance
{
	namespace
	{
		using Matrix4 = Abstract::Matrix4;
		using Vector3 = Abstract::Vector3;

		constexpr uint32_t Joints{3};
		constexpr uint32_t Frames{2};

		/** @brief A distinct matrix per joint and frame: a translation by (frame, joint, 1). */
		[[nodiscard]]
		std::vector< Matrix4 >
		jointMatrices (float frame, size_t count = Joints)
		{
			std::vector< Matrix4 > matrices;

			for ( size_t joint = 0; joint < count; ++joint )
			{
				// The z of 1 keeps these matrices different from the identity even for frame 0 and
				// joint 0, so a slot left at its initial content can't pass for a written one.
				// Joint 1 of frame 2 is a translation by (2, 1, 1).
				matrices.push_back(Matrix4::translation(Vector3{frame, static_cast< float >(joint), 1.0F}));
			}

			return matrices;
		}

		/** @brief An instance with skinning resources for three joints over two frames in flight, on a window-less renderer. */
		class InstanceSkinning : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					// A fatal failure in here makes GoogleTest skip the test body but still run
					// TearDown, which copes with an instance that was not made.
					ASSERT_TRUE(m_harness.start());
					m_layout = Tessaline::Generator::getSkinningDescriptorSetLayout(this->renderer().layoutManager());
					ASSERT_NE(m_layout, nullptr);
					// The instance has no renderable: the tests on skinning need its buffers and
					// sets, not something to draw.
					m_instance = std::make_shared< Unique >(nullptr, 0);
					ASSERT_TRUE(m_instance->createSkinningResources(this->renderer().device(), m_layout, Joints, Frames));
				}

				void
				TearDown () override
				{
					m_instance.reset();
					// The cursor is shared by all instances of the process, so it goes back to 0
					// or the next test would start from this one's frame.
					Abstract::s_skinningFrameCursor.store(0);
				}

				[[nodiscard]]
				Renderer & renderer () noexcept { return m_harness.renderer(); }

				/** @brief The current then previous matrix of every joint in one slot, as the GPU reads them. */
				[[nodiscard]]
				std::vector< Matrix4 >
				slot (uint32_t index) const
				{
					const auto * buffer = m_instance->skinningBuffer();
					// Slots are a stride apart, not a payload apart: the stride includes the
					// padding asked for by the device's offset alignment. Only the payload is
					// copied below, so the padding is not compared.
					const auto offset = index * m_instance->skinningSlotStride();
					const auto bytes = Joints * Abstract::SkinningJointBytes;
					std::vector< Matrix4 > matrices(Joints * 2);

					/* Mapped whole: the pointer is that of the buffer's start. */
					const auto * memory = static_cast< const std::byte * >(buffer->mapMemory(0, buffer->bytes()));
					EXPECT_NE(memory, nullptr);

					// ASSERT macros can't be used in a function that returns a value, so a failed
					// mapping is reported and then guarded here. The caller then compares default
					// matrices.
					if ( memory != nullptr )
					{
						std::memcpy(static_cast< void * >(matrices.data()), memory + offset, bytes);
						buffer->unmapMemory(0, buffer->bytes());
					}

					return matrices;
				}

				/** @brief Flushes at the cursor; the slot the flush wrote. */
				uint32_t
				flushAt (uint64_t cursor)
				{
					Abstract::s_skinningFrameCursor.store(cursor);
					// The flush must give a set even when no matrices were handed over, as the
					// start test relies on.
					EXPECT_NE(m_instance->flushSkinningMatrices(), nullptr);

					return m_instance->lastSkinningSlot();
				}

				static void
				expectSlot (const std::vector< Matrix4 > & slot, const std::vector< Matrix4 > & current, const std::vector< Matrix4 > & previous)
				{
					// The pairs are interleaved per joint: joint 1 has its current matrix at index
					// 2 and its previous one at index 3.
					for ( uint32_t joint = 0; joint < Joints; ++joint )
					{
						EXPECT_EQ(slot[joint * 2], current[joint]) << "current of joint " << joint;
						EXPECT_EQ(slot[joint * 2 + 1], previous[joint]) << "previous of joint " << joint;
					}
				}

				// Declared first, so destroyed last: the layout and the instance below must go
				// before the renderer whose device they use.
				Tests::RendererHarness m_harness{{"--window-less"}};
				std::shared_ptr< Vulkan::DescriptorSetLayout > m_layout;
				std::shared_ptr< Unique > m_instance;
		};
	}

	TEST(RenderableInstanceSkinningLayout, SlotsAreAlignedToTheStorageOffsetAlignment)
	{
		struct Case
		{
			uint64_t size;
			uint64_t alignment;
			uint64_t stride;
		};

		// The stride is the size rounded up to a multiple of the alignment: 130 at 16 gives 144,
		// and 512 at 256 is already a multiple and stays 512. An alignment of 0 counts as none and
		// gives the size back.
		for ( const auto & [size, alignment, stride] : {Case{384, 256, 512}, Case{512, 256, 512}, Case{128, 64, 128}, Case{384, 1, 384}, Case{384, 0, 384}, Case{130, 16, 144}} )
		{
			EXPECT_EQ(Abstract::alignedSkinningSlotStride(size, alignment), stride) << size << " bytes aligned to " << alignment;
		}
	}

	TEST_F(InstanceSkinning, TheResourcesStartWithIdentitiesInEverySlot)
	{
		// The expected stride comes from the limit of the device in use, so the test holds
		// whatever alignment that device reports.
		const auto alignment = this->renderer().device()->physicalDevice()->properties().properties.limits.minStorageBufferOffsetAlignment;
		EXPECT_EQ(m_instance->skinningSlotStride(), Abstract::alignedSkinningSlotStride(Joints * Abstract::SkinningJointBytes, alignment));
		EXPECT_EQ(m_instance->skinningJointCount(), Joints);

		const std::vector< Matrix4 > identities(Joints, Matrix4::identity());

		for ( uint32_t index = 0; index < Frames; ++index )
		{
			SCOPED_TRACE(::testing::Message() << "slot " << index);
			expectSlot(this->slot(index), identities, identities);
		}

		/* Nothing handed over yet: a flush writes nothing and the slot keeps the bind pose. */
		expectSlot(this->slot(this->flushAt(5)), identities, identities);

		/* The refusals of the creation. */
		const auto other = std::make_shared< Unique >(nullptr, 0);
		// Zero joints, zero frames, no device and no layout are each refused on the same instance.
		// It thus never gets storage, and the update that follows must be refused as well.
		EXPECT_FALSE(other->createSkinningResources(this->renderer().device(), m_layout, 0, Frames));
		EXPECT_FALSE(other->createSkinningResources(this->renderer().device(), m_layout, Joints, 0));
		EXPECT_FALSE(other->createSkinningResources(nullptr, m_layout, Joints, Frames));
		EXPECT_FALSE(other->createSkinningResources(this->renderer().device(), nullptr, Joints, Frames));
		EXPECT_FALSE(other->updateSkinningMatrices(jointMatrices(1.0F)));
	}

	// Cursors 10, 11 and 12 are consecutive, so each flush after the first finds the matrices of
	// the frame just before it and writes them as previous.
	TEST_F(InstanceSkinning, ConsecutiveFlushesReadBackThePreviousFrameAsPrevious)
	{
		const auto first = jointMatrices(1.0F);
		const auto second = jointMatrices(2.0F);
		const auto third = jointMatrices(3.0F);

		ASSERT_TRUE(m_instance->updateSkinningMatrices(first));
		const auto firstSlot = this->flushAt(10);
		/* The first flush has no last frame: previous equals current. */
		expectSlot(this->slot(firstSlot), first, first);

		ASSERT_TRUE(m_instance->updateSkinningMatrices(second));
		const auto secondSlot = this->flushAt(11);
		// Frame 11 must not overwrite the slot of frame 10, which the GPU could still be reading
		// with two frames in flight.
		EXPECT_NE(secondSlot, firstSlot);
		expectSlot(this->slot(secondSlot), second, first);

		ASSERT_TRUE(m_instance->updateSkinningMatrices(third));
		// With two slots and that of frame 11 left alone, frame 12 has to take the slot of frame
		// 10 again. Both halves of each pair must be rewritten there.
		expectSlot(this->slot(this->flushAt(12)), third, second);

		/* The slot of frame 11 was not touched by frame 12. */
		expectSlot(this->slot(secondSlot), second, first);
	}

	// The cursor jumps from 20 to 22. The matrices of frame 20 are not those of the last frame, so
	// using them as previous would describe a motion over two frames; the flush repeats the
	// current ones.
	TEST_F(InstanceSkinning, ASkippedFrameGivesPreviousEqualToCurrent)
	{
		ASSERT_TRUE(m_instance->updateSkinningMatrices(jointMatrices(1.0F)));
		static_cast< void >(this->flushAt(20));

		const auto later = jointMatrices(4.0F);
		ASSERT_TRUE(m_instance->updateSkinningMatrices(later));
		expectSlot(this->slot(this->flushAt(22)), later, later);
	}

	TEST_F(InstanceSkinning, TwoDrawsOfOneFrameUploadOnceAndShareTheSet)
	{
		const auto first = jointMatrices(1.0F);
		ASSERT_TRUE(m_instance->updateSkinningMatrices(first));

		Abstract::s_skinningFrameCursor.store(30);
		const auto * set = m_instance->flushSkinningMatrices();
		ASSERT_NE(set, nullptr);

		/* Matrices handed over within the frame wait for the next one. */
		ASSERT_TRUE(m_instance->updateSkinningMatrices(jointMatrices(9.0F)));
		// The cursor is still 30, so the second flush returns the set already filled. Writing the
		// newer matrices now would change what the first draw of this frame reads.
		EXPECT_EQ(m_instance->flushSkinningMatrices(), set);
		expectSlot(this->slot(m_instance->lastSkinningSlot()), first, first);
	}

	TEST_F(InstanceSkinning, AJointListLongerThanTheSlotIsRefused)
	{
		Tests::TraceCapture traces;
		const auto fitting = jointMatrices(1.0F);

		// One joint too many refuses the whole list, it is not cut to the three that fit. An empty
		// list is refused too.
		EXPECT_FALSE(m_instance->updateSkinningMatrices(jointMatrices(7.0F, Joints + 1)));
		EXPECT_EQ(traces.count(Base::Severity::Error, "RenderableInstance", "The skinning matrix list holds 4 joints, more than the 3 the instance was created for ! It is refused."), 1U);
		EXPECT_FALSE(m_instance->updateSkinningMatrices({}));

		/* Nothing of the refused list reaches a slot, nor the next slot past the joints. */
		ASSERT_TRUE(m_instance->updateSkinningMatrices(fitting));
		const auto written = this->flushAt(40);
		expectSlot(this->slot(written), fitting, fitting);

		const std::vector< Matrix4 > identities(Joints, Matrix4::identity());
		// The other slot was not flushed, so it must still hold its initial identities. A write
		// running past the end of a slot would show here.
		expectSlot(this->slot((written + 1) % Frames), identities, identities);

		/* A shorter list is taken as it is. */
		EXPECT_TRUE(m_instance->updateSkinningMatrices(jointMatrices(2.0F, 2)));
	}

	TEST_F(InstanceSkinning, StagedTransformsCarryThePreviousWorldMatrixOfTheLastCommit)
	{
		Scenes::SceneInstanceTransforms transforms{this->renderer().device(), nullptr};
		transforms.beginFrame(0);

		const Abstract::Frame here{Vector3{1.0F, 2.0F, 3.0F}};
		const Abstract::Frame there{Vector3{4.0F, 5.0F, 6.0F}};
		const auto instance = std::make_shared< Unique >(nullptr, Abstract::ApplyLocalTransformation);
		const auto local = Matrix4::scaling(Vector3{2.0F, 2.0F, 2.0F});
		// The matrix is stored under read state 1, the state that the first two stagings pass. The
		// third passes 0, where none was set.
		instance->setLocalMatrix(1, local);

		instance->stageInstanceTransforms(transforms, &here, {}, 1, true);
		const auto firstIndex = instance->transformIndex();
		instance->stageInstanceTransforms(transforms, &there, {}, 1, true);
		const auto secondIndex = instance->transformIndex();
		instance->stageInstanceTransforms(transforms, nullptr, {}, 0, false);

		const auto & entries = transforms.entries();
		// Each staging appends one entry, even for the same instance in the same frame, so the
		// third one is at index 2.
		ASSERT_EQ(entries.size(), 3U);
		/* No earlier commit: previous equals current. Then the previous is the last committed world matrix. */
		EXPECT_EQ(entries[firstIndex].current, here.getModelMatrix() * local);
		// The product applies the local scaling first and then the placement, so the offset (1, 2,
		// 3) is not doubled.
		EXPECT_EQ(entries[firstIndex].previous, here.getModelMatrix() * local);
		EXPECT_EQ(entries[secondIndex].current, there.getModelMatrix() * local);
		EXPECT_EQ(entries[secondIndex].previous, here.getModelMatrix() * local);
		/* Without coordinates the world is the identity (read state 0 has no local transformation). */
		EXPECT_EQ(entries[2].current, Matrix4::identity());
		// The previous matrix is remembered as a finished product. It still has the local scaling
		// of the second staging although this one applies none.
		EXPECT_EQ(entries[2].previous, there.getModelMatrix() * local);
	}
}
