#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "Scenes/SceneInstanceTransforms.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/LayoutManager.hpp"

/* The CPU side of the instance transforms: what the instances stage between two frame starts. No device is needed:
 * a table that was never initialised stages all the same and has nothing to upload. */

using Ovl::Scenes::SceneInstanceTransforms;
using Ovl::Scenes::TemporalHistoryInvalidation;
using Matrix4 = SceneInstanceTransforms::Matrix4;
using Vector3 = SceneInstanceTransforms::Vector3;
using Vector4 = SceneInstanceTransforms::Vector4;
using PathSpan = SceneInstanceTransforms::PathSpan;

namespace
{
	/** @brief translate(10, 20, 30) · rotateZ(90°) · scale(2, 3, 4): a local (x, y, z) lands at (10 − 3y, 20 + 2x, 30 + 4z). */
	const Matrix4 Placed{Vector4{0.0F, 2.0F, 0.0F, 0.0F}, Vector4{-3.0F, 0.0F, 0.0F, 0.0F}, Vector4{0.0F, 0.0F, 4.0F, 0.0F}, Vector4{10.0F, 20.0F, 30.0F, 1.0F}};

	/** @brief A translation by (x, y, z). */
	Matrix4
	translation (float x, float y, float z)
	{
		Matrix4 matrix;
		matrix.setColumn(3, Vector4{x, y, z, 1.0F});

		return matrix;
	}

	void
	expectBox (const TemporalHistoryInvalidation & record, const std::array< float, 3 > & minimum, const std::array< float, 3 > & maximum)
	{
		for ( size_t axis = 0; axis < 3; ++axis )
		{
			EXPECT_NEAR(record.worldMinimum[axis], minimum[axis], 1e-5F) << "minimum, axis " << axis;
			EXPECT_NEAR(record.worldMaximum[axis], maximum[axis], 1e-5F) << "maximum, axis " << axis;
		}
	}

	class SceneInstanceTransformsStagingTest : public ::testing::Test
	{
		protected:

			SceneInstanceTransforms m_transforms{nullptr, nullptr};
	};
}

TEST_F(SceneInstanceTransformsStagingTest, AFreshTableHasTheIdentityHeadAndNothingToUpload)
{
	const auto & head = m_transforms.frameHeader();
	EXPECT_EQ(head.previousViewProjection, Matrix4::identity());
	EXPECT_EQ(head.previousViewProjectionInfinity, Matrix4::identity());
	EXPECT_EQ(head.windDirectionStrength, Vector4{});
	EXPECT_EQ(head.windTimes, Vector4{});
	EXPECT_EQ(m_transforms.frameSerial(), 0U);
	EXPECT_EQ(m_transforms.frameCount(), 0U);
	EXPECT_EQ(m_transforms.descriptorSet(0), nullptr);
	EXPECT_EQ(m_transforms.buffer(0, 0), nullptr);

	/* Without buffers the upload has nothing to do and is no failure; no set can be made or written. */
	const Ovl::Tests::TraceCapture capture;
	m_transforms.stageEntry(Placed, Placed);
	EXPECT_TRUE(m_transforms.updateVideoMemory());
	EXPECT_FALSE(m_transforms.replaceDescriptorSet(0));
	EXPECT_TRUE(capture.entries().empty());
	EXPECT_FALSE(m_transforms.writeBufferToDescriptorSet(0));
}

TEST_F(SceneInstanceTransformsStagingTest, BeginFrameAdvancesTheSerialAndEmptiesEveryListButKeepsTheHead)
{
	const std::vector< Vector4 > points{{0.0F, 0.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F, 1.0F}};

	m_transforms.beginFrame(1);
	EXPECT_EQ(m_transforms.frameSerial(), 1U);
	EXPECT_EQ(m_transforms.frameIndex(), 1U);

	EXPECT_EQ(m_transforms.stageEntry(Placed, Matrix4::identity()), 0U);
	EXPECT_EQ(m_transforms.stageEntry(Matrix4::identity(), Placed), 1U);
	m_transforms.stagePath(1, points, points);
	m_transforms.stageDebugPath(Placed, points, {1.0F, 0.0F, 0.0F, 1.0F}, {});
	m_transforms.invalidateTemporalHistory(Placed, {}, {1.0F, 1.0F, 1.0F}, 0.0F, false);
	m_transforms.setWind({0.0F, 0.0F, 1.0F, 2.0F}, {3.0F, 2.0F, 0.5F, 0.0F});

	ASSERT_EQ(m_transforms.entries().size(), 2U);
	EXPECT_EQ(m_transforms.entries()[0].current, Placed);
	EXPECT_EQ(m_transforms.entries()[1].previous, Placed);

	m_transforms.beginFrame(0);
	EXPECT_EQ(m_transforms.frameSerial(), 2U);
	EXPECT_EQ(m_transforms.frameIndex(), 0U);
	EXPECT_TRUE(m_transforms.entries().empty());
	EXPECT_TRUE(m_transforms.pathSpans().empty());
	EXPECT_TRUE(m_transforms.pathPoints().empty());
	EXPECT_TRUE(m_transforms.debugPaths().empty());
	EXPECT_TRUE(m_transforms.debugPathPoints().empty());
	EXPECT_TRUE(m_transforms.historyInvalidations().empty());

	/* The head is the scene's to rewrite: a frame start leaves it. */
	EXPECT_EQ(m_transforms.frameHeader().windDirectionStrength, (Vector4{0.0F, 0.0F, 1.0F, 2.0F}));

	/* Indices start again at 0 in the new frame. */
	EXPECT_EQ(m_transforms.stageEntry(Placed, Placed), 0U);
}

TEST_F(SceneInstanceTransformsStagingTest, PathsGetSpansByInstanceIndexAndTheirPointsInOrder)
{
	const std::vector< Vector4 > first{{1.0F, 0.0F, 0.0F, 0.0F}, {2.0F, 0.0F, 0.0F, 1.0F}, {3.0F, 0.0F, 0.0F, 2.0F}};
	const std::vector< Vector4 > firstBefore{{1.0F, 1.0F, 0.0F, 0.0F}, {2.0F, 1.0F, 0.0F, 1.0F}, {3.0F, 1.0F, 0.0F, 2.0F}};
	const std::vector< Vector4 > second{{7.0F, 7.0F, 7.0F, 0.0F}, {8.0F, 8.0F, 8.0F, 1.0F}};
	const std::vector< Vector4 > secondBefore{{0.0F, 0.0F, 0.0F, 0.0F}};

	/* Index 5 on an empty directory: six spans, the five before it all zero. */
	m_transforms.stagePath(5, first, firstBefore);
	ASSERT_EQ(m_transforms.pathSpans().size(), 6U);

	for ( size_t index = 0; index < 5; ++index )
	{
		EXPECT_EQ(m_transforms.pathSpans()[index], PathSpan{}) << "span " << index;
	}

	EXPECT_EQ(m_transforms.pathSpans()[5], (PathSpan{0, 3, 0, 0}));

	/* A lower index later: the directory keeps its size; the points follow those of the first path. A previous list of
	 * another size cannot be paired: the current points stand in for it. */
	m_transforms.stagePath(2, second, secondBefore);
	ASSERT_EQ(m_transforms.pathSpans().size(), 6U);
	EXPECT_EQ(m_transforms.pathSpans()[2], (PathSpan{3, 2, 0, 0}));

	/* No points: only the span. */
	m_transforms.stagePath(3, {}, {});
	EXPECT_EQ(m_transforms.pathSpans()[3], (PathSpan{5, 0, 0, 0}));

	const auto & staged = m_transforms.pathPoints();
	ASSERT_EQ(staged.size(), 5U);

	for ( size_t index = 0; index < 3; ++index )
	{
		EXPECT_EQ(staged[index].current, first[index]) << "point " << index;
		EXPECT_EQ(staged[index].previous, firstBefore[index]) << "point " << index;
	}

	for ( size_t index = 0; index < 2; ++index )
	{
		EXPECT_EQ(staged[3 + index].current, second[index]) << "point " << 3 + index;
		EXPECT_EQ(staged[3 + index].previous, second[index]) << "point " << 3 + index;
	}
}

TEST_F(SceneInstanceTransformsStagingTest, DebugPathsNeedTwoPointsAndLandInTheWorldWithTheirDistances)
{
	const Vector4 colour{1.0F, 0.5F, 0.0F, 1.0F};
	const Vector4 style{2.0F, 0.0F, 0.0F, 0.0F};

	for ( const size_t count : {0U, 1U} )
	{
		const std::vector< Vector4 > points(count, Vector4{1.0F, 1.0F, 1.0F, 0.0F});
		m_transforms.stageDebugPath(Placed, points, colour, style);
	}

	EXPECT_TRUE(m_transforms.debugPaths().empty());
	EXPECT_TRUE(m_transforms.debugPathPoints().empty());

	m_transforms.stageDebugPath(translation(5.0F, 0.0F, 0.0F), std::vector< Vector4 >{{0.0F, 0.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F, 1.0F}}, {}, {});
	m_transforms.stageDebugPath(Placed, std::vector< Vector4 >{{1.0F, 0.0F, 0.0F, 0.0F}, {0.0F, 2.0F, 0.0F, 0.25F}, {0.0F, 0.0F, -1.0F, 7.5F}}, colour, style);

	ASSERT_EQ(m_transforms.debugPaths().size(), 2U);
	const auto & path = m_transforms.debugPaths()[1];
	EXPECT_EQ(path.firstPoint, 2U);
	EXPECT_EQ(path.pointCount, 3U);
	EXPECT_EQ(path.color, colour);
	EXPECT_EQ(path.style, style);

	/* (10 − 3y, 20 + 2x, 30 + 4z), the distance along the path kept in w. */
	const std::vector< Vector4 > expected{{5.0F, 0.0F, 0.0F, 0.0F}, {5.0F, 1.0F, 0.0F, 1.0F}, {10.0F, 22.0F, 30.0F, 0.0F}, {4.0F, 20.0F, 30.0F, 0.25F}, {10.0F, 20.0F, 26.0F, 7.5F}};
	ASSERT_EQ(m_transforms.debugPathPoints().size(), expected.size());

	for ( size_t index = 0; index < expected.size(); ++index )
	{
		for ( size_t component = 0; component < 4; ++component )
		{
			EXPECT_NEAR(m_transforms.debugPathPoints()[index][component], expected[index][component], 1e-5F) << "point " << index << ", component " << component;
		}
	}
}

TEST_F(SceneInstanceTransformsStagingTest, AnInvalidationIsTheWorldBoxOfTheEightCornersWithItsMargin)
{
	constexpr auto NaN = std::numeric_limits< float >::quiet_NaN();
	constexpr auto Infinity = std::numeric_limits< float >::infinity();

	struct Case
	{
		const char * label;
		float margin;
		bool inPixels;
		float worldMargin;
		float screenMargin;
	};

	/* The largest axis scale of the placed matrix is 4 (its third column), not the 3 of its second one. */
	const std::vector< Case > cases{
		{"world margin, scaled by the largest axis", 0.5F, false, 2.0F, 0.0F},
		{"margin in pixels, not scaled", 3.0F, true, 0.0F, 3.0F},
		{"negative margin", -1.0F, false, 0.0F, 0.0F},
		{"negative margin in pixels", -1.0F, true, 0.0F, 0.0F},
		{"NaN margin", NaN, false, 0.0F, 0.0F},
		{"NaN margin in pixels", NaN, true, 0.0F, 0.0F},
		{"infinite margin", Infinity, false, 0.0F, 0.0F},
		{"infinite margin in pixels", Infinity, true, 0.0F, 0.0F},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.label);
		m_transforms.beginFrame(0);

		/* The local box [-1, 1] × [0, 2] × [-0.5, 0.5] under (10 − 3y, 20 + 2x, 30 + 4z). */
		m_transforms.invalidateTemporalHistory(Placed, {-1.0F, 0.0F, -0.5F}, {1.0F, 2.0F, 0.5F}, testCase.margin, testCase.inPixels);

		ASSERT_EQ(m_transforms.historyInvalidations().size(), 1U);
		const auto & record = m_transforms.historyInvalidations()[0];
		expectBox(record, {4.0F, 18.0F, 28.0F}, {10.0F, 22.0F, 32.0F});
		EXPECT_FLOAT_EQ(record.worldMargin, testCase.worldMargin);
		EXPECT_FLOAT_EQ(record.screenMargin, testCase.screenMargin);
	}
}

TEST_F(SceneInstanceTransformsStagingTest, PastThirtyTwoInvalidationsTheLastRecordGrowsToCoverTheNewOnes)
{
	const Vector3 unitMinimum{0.0F, 0.0F, 0.0F};
	const Vector3 unitMaximum{1.0F, 1.0F, 1.0F};

	for ( size_t index = 0; index < SceneInstanceTransforms::MaxHistoryInvalidations; ++index )
	{
		m_transforms.invalidateTemporalHistory(translation(static_cast< float >(index) * 10.0F, 0.0F, 0.0F), unitMinimum, unitMaximum, 1.0F, false);
	}

	const auto thirtyFirst = m_transforms.historyInvalidations()[30];

	/* The 33rd (with a larger pixel margin) and the 34th (further down, a smaller world margin) merge into the 32nd. */
	m_transforms.invalidateTemporalHistory(translation(-50.0F, 5.0F, 0.0F), unitMinimum, unitMaximum, 4.0F, true);
	m_transforms.invalidateTemporalHistory(translation(0.0F, 0.0F, -20.0F), unitMinimum, unitMaximum, 0.25F, false);

	const auto & records = m_transforms.historyInvalidations();
	ASSERT_EQ(records.size(), SceneInstanceTransforms::MaxHistoryInvalidations);

	expectBox(records[30], thirtyFirst.worldMinimum, thirtyFirst.worldMaximum);
	EXPECT_FLOAT_EQ(records[30].worldMargin, 1.0F);

	/* The 32nd covered [310, 311] × [0, 1] × [0, 1]; it now reaches the two later boxes. */
	expectBox(records[31], {-50.0F, 0.0F, -20.0F}, {311.0F, 6.0F, 1.0F});
	EXPECT_FLOAT_EQ(records[31].worldMargin, 1.0F);
	EXPECT_FLOAT_EQ(records[31].screenMargin, 4.0F);

	/* A new frame starts an empty list again. */
	m_transforms.beginFrame(0);
	m_transforms.invalidateTemporalHistory(Matrix4::identity(), unitMinimum, unitMaximum, 0.0F, false);
	ASSERT_EQ(m_transforms.historyInvalidations().size(), 1U);
	expectBox(m_transforms.historyInvalidations()[0], {0.0F, 0.0F, 0.0F}, {1.0F, 1.0F, 1.0F});
}

TEST_F(SceneInstanceTransformsStagingTest, NoLayoutComesFromALayoutManagerThatCannotMakeOne)
{
	/* A manager without a device cannot create the layout: the generators and the scene get an empty pointer, and
	 * nothing half-made is cached under the name. */
	Ovl::Vulkan::LayoutManager layoutManager;
	EXPECT_EQ(SceneInstanceTransforms::getDescriptorSetLayout(layoutManager), nullptr);
	EXPECT_EQ(layoutManager.getDescriptorSetLayout(SceneInstanceTransforms::DescriptorSetLayoutName), nullptr);
}
