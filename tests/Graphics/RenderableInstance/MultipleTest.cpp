/*
 * Checks an instance that draws many copies of one renderable from a single array of float
 * records. Tests build it from seeded frames or from a bare count, then read back its local
 * records, its per-frame regions or the pixels of a real draw. Data goes from updateLocalData to
 * the local records and reaches a region only when syncFrameRegion is called for that frame.
 * Refused input is checked through return values, the broken flag and the exact traced error.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/RenderableInstance/Multiple.hpp"
#include "InstanceTesting.hpp"
#include "Support/GraphicsDoubles.hpp"

namespace Ovl::Graphics::RenderableInstance
{
	namespace
	{
		using Tests::InstanceTesting::Frame;
		using Tests::InstanceTesting::Matrix4;
		using Tests::InstanceTesting::TargetSize;
		using Tests::InstanceTesting::Vector3;

		constexpr std::array< float, 4 > Green{0.0F, 1.0F, 0.0F, 1.0F};

		/** @brief Frames of objects spread by a fixed sequence: positions in a box before the camera, sizes from 0.12 to 0.27. */
		[[nodiscard]]
		std::vector< Frame >
		scatteredFrames (size_t count)
		{
			std::vector< Frame > frames;
			// The fixed seed restarts the sequence on each call, and an object takes four values,
			// so a shorter list is a prefix of a longer one: scatteredFrames(7) begins with the
			// four frames of scatteredFrames(4).
			uint32_t state = 12345;
			const auto next = [&state] {
				// Unsigned arithmetic wraps modulo 2^32, which the sequence relies on.
				state = state * 1664525U + 1013904223U;

				// The upper 24 bits over 2^24 give a value in [0, 1); 24 bits fit a float exactly,
				// so nothing rounds up to 1.
				return static_cast< float >(state >> 8) / static_cast< float >(1U << 24);
			};

			for ( size_t index = 0; index < count; ++index )
			{
				// Braces evaluate their elements from left to right, which keeps the x, y, z draws
				// in a fixed order; parentheses would leave that order to the compiler.
				const Vector3 position{-1.8F + 3.6F * next(), -1.2F + 2.4F * next(), -0.5F + next()};
				const float size = 0.12F + 0.15F * next();

				frames.emplace_back(position, Vector3{size, size, size});
			}

			return frames;
		}

		/** @brief The records of a Multiple compared float by float. */
		void
		expectRecord (const std::vector< float > & data, uint32_t floatsPerRecord, uint32_t index, size_t offset, const float * expected, size_t count)
		{
			for ( size_t element = 0; element < count; ++element )
			{
				// With 41 floats per record, record 1 at offset 25 starts at float 66. The index
				// is not bounds-checked, so the data must hold the whole record.
				EXPECT_FLOAT_EQ(data[index * floatsPerRecord + offset + element], expected[element]) << "record " << index << " float " << offset + element;
			}
		}

		class MultipleInstances : public Tests::InstanceTesting::Fixture
		{
		};
	}

	TEST_F(MultipleInstances, AThousandCubesInOneInstancedDrawMatchTheCPUMask)
	{
		constexpr size_t Count{1000};
		const auto frames = scatteredFrames(Count);
		const auto cube = this->mesh("Cubes", this->cube(), this->solid("Green", Green));
		const auto instance = std::make_shared< Multiple >(this->renderer(), cube, frames, 0);
		ASSERT_FALSE(instance->isFlagEnabled(Abstract::BrokenState));
		ASSERT_TRUE(instance->isModelMatricesCreated());
		// Building from frames makes all of them active, whereas building from a count starts with
		// none.
		EXPECT_EQ(instance->instanceCount(), Count);

		const Tessaline::Generator::SceneData noScene{};
		ASSERT_TRUE(instance->getReadyForRender(noScene, m_target, SimplePass, this->renderer()));

		const auto frame = this->draw([&] (const Vulkan::CommandBuffer & commandBuffer) {
			// The request has no world frame, so the objects are placed by their own records.
			instance->render(this->simpleRequest(), commandBuffer);
		});

		std::vector< std::array< Vector3, 3 > > triangles;

		for ( const auto & object : frames )
		{
			const auto model = object.getModelMatrix();

			// The half-size 0.5 belongs to the default side 1 of cube(); both must change together
			// or the reference outline no longer fits.
			for ( const auto & triangle : Tests::InstanceTesting::cubeTriangles(0.5F) )
			{
				std::array< Vector3, 3 > placed{};

				for ( size_t corner = 0; corner < 3; ++corner )
				{
					const auto moved = model * Base::Math::Vector< 4, float >{triangle[corner][0], triangle[corner][1], triangle[corner][2], 1.0F};
					// A frame's matrix is affine, so w stays 1 and can be dropped before the
					// projection.
					placed[corner] = {moved[0], moved[1], moved[2]};
				}

				triangles.push_back(placed);
			}
		}

		const auto mask = Tests::Offscreen::coverage(Tests::InstanceTesting::project(triangles, this->viewProjection()), TargetSize, TargetSize);
		const auto covered = static_cast< size_t >(std::ranges::count(mask, true));
		// Of 4096 pixels, more than 409 and fewer than 3686 must be covered; a nearly full or
		// nearly empty mask would hardly test where the cubes lie.
		ASSERT_GT(covered, mask.size() / 10) << "the scattered cubes must cover a fair part of the target";
		ASSERT_LT(covered, mask.size() * 9 / 10) << "and leave holes between them";
		EXPECT_TRUE(Tests::InstanceTesting::matchesMask(frame, mask, {0.0F, 1.0F, 0.0F, 1.0F}));

		/* No active object: nothing is recorded, not even the pipeline. */
		instance->setActiveInstanceCount(0);
		const auto empty = this->draw([&] (const Vulkan::CommandBuffer & commandBuffer) {
			instance->render(this->simpleRequest(), commandBuffer);
		});
		// The second pass clears the target again, so green from the first frame cannot remain.
		// The comparison is exact and includes alpha.
		EXPECT_TRUE(Tests::InstanceTesting::isClear(empty));
	}

	TEST_F(MultipleInstances, ARangePastTheCapacityIsRefusedWithItsFiguresAndWritesNothing)
	{
		const auto cube = this->mesh("Cubes", this->cube(), this->solid("Green", Green));
		const auto frames = scatteredFrames(4);
		const auto instance = std::make_shared< Multiple >(this->renderer(), cube, frames, 0);
		// This is a copy, so later writes to the instance leave it unchanged.
		const auto before = instance->localData();

		const auto others = scatteredFrames(7);
		// Frames 4 to 6 are not in the instance, so a write would show. Objects 2 and 3 would fit,
		// yet the range is refused as a whole.
		EXPECT_FALSE(instance->updateLocalData(std::span{others}.subspan(4, 3), 2));
		EXPECT_EQ(m_traces.count(Base::Severity::Error, "RenderableInstanceMultiple", "Instance range out of bounds (2 + 3(=5) > 4) !"), 1U);
		EXPECT_FALSE(instance->updateLocalData(others[0], 4));
		EXPECT_EQ(m_traces.count(Base::Severity::Error, "RenderableInstanceMultiple", "Instance index out of bounds (4 >= 4) !"), 1U);
		EXPECT_EQ(instance->localData(), before);

		/* The last fitting range is taken. */
		EXPECT_TRUE(instance->updateLocalData(std::span{others}.subspan(4, 2), 2));
		// Here 2 + 2 = 4 equals the capacity: the end of a range is exclusive and may touch it.
		EXPECT_NE(instance->localData(), before);
	}

	TEST_F(MultipleInstances, RecordsFollowTheRenderableKindAndKeepThePreviousModelMatrix)
	{
		const auto cube = this->mesh("Cubes", this->cube(), this->solid("Green", Green));
		const auto frames = scatteredFrames(3);

		const auto keeping = std::make_shared< Multiple >(this->renderer(), cube, frames, Abstract::KeepPreviousModelMatrices);
		ASSERT_EQ(keeping->recordFloats(), Multiple::RecordWithPreviousFloats);
		// A record holds 16 floats of model matrix, 9 of normal matrix and 16 of previous model
		// matrix, hence 41.
		ASSERT_EQ(keeping->localData().size(), 3U * 41U);

		/* At construction the previous matrix is the current one; after an update of object 1 it is the former current one. */
		const auto first = frames[1].getModelMatrix();
		expectRecord(keeping->localData(), 41, 1, 25, first.data(), 16);

		const Frame moved{Vector3{0.5F, 0.5F, 0.5F}, Vector3{2.0F, 2.0F, 2.0F}};
		ASSERT_TRUE(keeping->updateLocalData(moved, 1));
		const auto data = keeping->localData();
		expectRecord(data, 41, 1, 0, moved.getModelMatrix().data(), 16);
		// The former matrix has to reach offset 25 before offset 0 is overwritten, or both would
		// hold the new one.
		expectRecord(data, 41, 1, 25, first.data(), 16);
		const auto normal = Multiple::normalMatrix(moved.getModelMatrix());
		expectRecord(data, 41, 1, 16, normal.data(), 9);
		/* A uniform scale of 2: the normal matrix is the rotation divided by 2. */
		EXPECT_FLOAT_EQ(normal[0], 0.5F);

		/* A sprite ignores the previous matrices: position and scale only. */
		const auto sprite = std::make_shared< Tests::FakeRenderable >(Renderable::Abstract::IsReadyForInstantiation | Renderable::Abstract::IsSprite);
		const auto sprites = std::make_shared< Multiple >(this->renderer(), sprite, frames, Abstract::KeepPreviousModelMatrices);
		ASSERT_EQ(sprites->recordFloats(), Multiple::SpriteRecordFloats);
		const auto spriteData = sprites->localData();
		ASSERT_EQ(spriteData.size(), 3U * 6U);
		expectRecord(spriteData, 6, 2, 0, frames[2].position().data(), 3);
		expectRecord(spriteData, 6, 2, 3, frames[2].scalingFactor().data(), 3);

		/* A count-made instance: identity records, nothing active, the count clamped to the capacity. */
		const auto counted = std::make_shared< Multiple >(this->renderer(), cube, 5);
		EXPECT_EQ(counted->instanceCount(), 0U);
		counted->setActiveInstanceCount(9);
		EXPECT_EQ(counted->instanceCount(), 5U);
		const auto identity = Matrix4::identity();
		const std::array< float, 9 > identityNormal{1, 0, 0, 0, 1, 0, 0, 0, 1};
		// Record 4 is the last of the five, floats 100 to 124, so the identity fill is checked up
		// to the end.
		expectRecord(counted->localData(), 25, 4, 0, identity.data(), 16);
		expectRecord(counted->localData(), 25, 4, 16, identityNormal.data(), 9);

		/* The construction refusals. */
		EXPECT_TRUE(std::make_shared< Multiple >(this->renderer(), cube, 0)->isFlagEnabled(Abstract::BrokenState));
		EXPECT_EQ(m_traces.count(Base::Severity::Error, "RenderableInstance", "The location count is zero !"), 1U);
		// The typed empty span selects the constructor taking frames, where the final 0 is the
		// flags; in the refusal above, 0 is the count.
		EXPECT_TRUE(std::make_shared< Multiple >(this->renderer(), cube, std::span< const Frame >{}, 0)->isFlagEnabled(Abstract::BrokenState));
		EXPECT_EQ(m_traces.count(Base::Severity::Error, "RenderableInstance", "The instance location list is empty !"), 1U);
	}

	TEST(RenderableInstanceMultipleNormals, ASingularModelGivesTheModelsOwnTransposeAndNeverADivision)
	{
		auto parallel = Frame{Vector3{1.0F, 2.0F, 3.0F}}.getModelMatrix();
		// Column 1 now equals column 0, which makes the determinant zero although no axis has zero
		// length.
		parallel.setColumn(1, {1.0F, 0.0F, 0.0F, 0.0F});

		const std::pair< const char *, Matrix4 > cases[]{
			{"a zero scale along x", Frame{Vector3{1.0F, 2.0F, 3.0F}, Vector3{0.0F, 1.0F, 1.0F}}.getModelMatrix()},
			{"a zero scale", Frame{Vector3{1.0F, 2.0F, 3.0F}, Vector3{0.0F, 0.0F, 0.0F}}.getModelMatrix()},
			{"two parallel axes", parallel},
		};

		for ( const auto & [name, model] : cases )
		{
			SCOPED_TRACE(name);

			const auto normal = Multiple::normalMatrix(model);

			for ( size_t column = 0; column < 3; ++column )
			{
				// Both matrices are stored by columns, with strides 3 and 4, so swapping row and
				// column reads the transpose. For the parallel axes, normal[1] must equal
				// model[4], which is 1.
				for ( size_t row = 0; row < 3; ++row )
				{
					EXPECT_TRUE(std::isfinite(normal[column * 3 + row]));
					/* The transpose of the model's upper-left block. */
					EXPECT_FLOAT_EQ(normal[column * 3 + row], model[row * 4 + column]);
				}
			}
		}

		/* A regular one is the inverse transpose: a scale of 4 along x gives 1/4 there. */
		const auto normal = Multiple::normalMatrix(Frame{Vector3{}, Vector3{4.0F, 1.0F, 2.0F}}.getModelMatrix());
		EXPECT_FLOAT_EQ(normal[0], 0.25F);
		// Entries 0, 4 and 8 are the diagonal of the 3 x 3 matrix; three different scales show
		// that each axis gets its own inverse.
		EXPECT_FLOAT_EQ(normal[4], 1.0F);
		EXPECT_FLOAT_EQ(normal[8], 0.5F);
	}

	TEST_F(MultipleInstances, EachFrameInFlightReadsItsOwnRegionBroughtUpWhenItBinds)
	{
		const auto cube = this->mesh("Cubes", this->cube(), this->solid("Green", Green));
		const auto frames = scatteredFrames(2);
		const auto instance = std::make_shared< Multiple >(this->renderer(), cube, frames, 0);
		const auto regions = instance->regionCount();
		ASSERT_GE(regions, 1U);
		// There is one region per frame in flight, and still one when the renderer reports zero.
		EXPECT_EQ(regions, std::max(1U, this->renderer().framesInFlight()));

		for ( uint32_t region = 0; region < regions; ++region )
		{
			EXPECT_EQ(instance->readRegion(region), instance->localData());
		}

		const auto before = instance->localData();
		ASSERT_TRUE(instance->updateLocalData(Frame{Vector3{3.0F, 0.0F, 0.0F}}, 0));
		EXPECT_FALSE(instance->isFlagEnabled(Abstract::VideoMemoryUpToDate));
		ASSERT_TRUE(instance->updateVideoMemory());
		// The flag is set although no region has changed yet: it does not tell that the regions
		// hold the new records.
		EXPECT_TRUE(instance->isFlagEnabled(Abstract::VideoMemoryUpToDate));

		/* The logics thread wrote no region: the GPU may still read each of them. */
		for ( uint32_t region = 0; region < regions; ++region )
		{
			EXPECT_EQ(instance->readRegion(region), before) << "region " << region;
		}

		/* The frame recorded brings its own region up, and only it. */
		instance->syncFrameRegion(0);
		EXPECT_EQ(instance->readRegion(0), instance->localData());

		// With a single region there is no other one to compare.
		if ( regions > 1 )
		{
			EXPECT_EQ(instance->readRegion(1), before);
		}
	}
}
