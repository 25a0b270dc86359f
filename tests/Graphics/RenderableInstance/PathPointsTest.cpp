#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/RenderableInstance/PathPoints.hpp"
#include "Graphics/RenderableInstance/Unique.hpp"
#include "Scenes/SceneInstanceTransforms.hpp"

/* The path points of an instance staged into a scene's instance transforms: the staging works on the CPU lists, no
 * device is needed. */

namespace Ovl::Graphics::RenderableInstance
{
	namespace
	{
		using Matrix4 = PathPoints::Matrix4;
		using Vector3 = Abstract::Vector3;
		using Vector4 = PathPoints::Vector4;
		using Points = std::vector< Vector4 >;

		/** @brief A straight path of n points along x, w the distance, shifted by offset. */
		[[nodiscard]]
		Points
		line (size_t count, float offset = 0.0F)
		{
			Points points;

			for ( size_t index = 0; index < count; ++index )
			{
				const auto x = static_cast< float >(index) + offset;
				points.emplace_back(x, 2.0F * x, -x, static_cast< float >(index));
			}

			return points;
		}

		/** @brief The staged current and previous points of an instance's span. */
		[[nodiscard]]
		std::pair< Points, Points >
		stagedSpan (const Scenes::SceneInstanceTransforms & transforms, uint32_t transformIndex)
		{
			std::pair< Points, Points > result;

			if ( transformIndex >= transforms.pathSpans().size() )
			{
				ADD_FAILURE() << "no span for entry " << transformIndex;

				return result;
			}

			const auto & span = transforms.pathSpans()[transformIndex];

			for ( uint32_t index = 0; index < span.pointCount; ++index )
			{
				const auto & point = transforms.pathPoints().at(span.firstPoint + index);
				result.first.push_back(point.current);
				result.second.push_back(point.previous);
			}

			return result;
		}

		class PathPointsStaging : public ::testing::Test
		{
			protected:

				/** @brief A new frame of the transforms: the lists emptied. */
				void
				nextFrame ()
				{
					m_transforms.beginFrame(0);
				}

				Scenes::SceneInstanceTransforms m_transforms{nullptr, nullptr};
				PathPoints m_path;
		};
	}

	TEST_F(PathPointsStaging, ACommittedStagingGivesTheNextFrameItsPointsAsPrevious)
	{
		const auto model = Matrix4::translation(Vector3{5.0F, 0.0F, 0.0F});

		m_path.slot(0).points = line(3);
		this->nextFrame();
		m_path.stage(m_transforms, 4, 0, true, model);

		/* The first staging has no history: its points stand still. */
		auto [current, previous] = stagedSpan(m_transforms, 4);
		EXPECT_EQ(current, line(3));
		EXPECT_EQ(previous, line(3));
		EXPECT_EQ(m_path.lastPoints(), line(3));
		EXPECT_EQ(m_path.lastModelMatrix(), model);

		/* The next read state, same count: the committed points are the previous ones. */
		m_path.slot(1).points = line(3, 0.5F);
		this->nextFrame();
		m_path.stage(m_transforms, 0, 1, true, model);

		std::tie(current, previous) = stagedSpan(m_transforms, 0);
		EXPECT_EQ(current, line(3, 0.5F));
		EXPECT_EQ(previous, line(3));
		EXPECT_TRUE(m_transforms.historyInvalidations().empty());

		/* A staging without commit (a second view of the frame) leaves the history as it was. */
		m_path.slot(2).points = line(3, 9.0F);
		m_path.stage(m_transforms, 1, 2, false, Matrix4::identity());
		std::tie(current, previous) = stagedSpan(m_transforms, 1);
		EXPECT_EQ(current, line(3, 9.0F));
		EXPECT_EQ(previous, line(3, 0.5F));
		EXPECT_EQ(m_path.lastPoints(), line(3, 0.5F));
		EXPECT_EQ(m_path.lastModelMatrix(), model);
	}

	TEST_F(PathPointsStaging, AChangedPointCountClearsTheHistoryOverTheFormerPointsUnderTheFormerMatrix)
	{
		struct Case
		{
			const char * label;
			bool marginInPixels;
			float margin;
			float expectedWorldMargin;
			float expectedScreenMargin;
		};

		/* The former model scales by 2: a margin in local units grows with it, one in pixels does not. */
		const std::vector< Case > cases{{"local units", false, 0.25F, 0.5F, 0.0F}, {"pixels", true, 3.0F, 0.0F, 3.0F}};

		for ( const auto & [label, marginInPixels, margin, expectedWorldMargin, expectedScreenMargin] : cases )
		{
			SCOPED_TRACE(label);

			PathPoints path;
			const auto former = Matrix4::translation(Vector3{10.0F, 0.0F, 0.0F}) * Matrix4::scaling(Vector3{2.0F, 2.0F, 2.0F});

			path.slot(0).points = {Vector4{-1.0F, 0.0F, 2.0F, 0.0F}, Vector4{3.0F, -4.0F, 1.0F, 1.0F}, Vector4{0.0F, 1.0F, -2.0F, 2.0F}};
			path.slot(0).historyParameter = margin;
			path.slot(0).historySwitch = marginInPixels;
			this->nextFrame();
			path.stage(m_transforms, 0, 0, true, former);
			ASSERT_TRUE(m_transforms.historyInvalidations().empty());

			/* Two points now, under another matrix and other switches: the former ones have no successor to move to. */
			path.slot(1).points = line(2);
			path.slot(1).historyParameter = 100.0F;
			path.slot(1).historySwitch = !marginInPixels;
			this->nextFrame();
			path.stage(m_transforms, 0, 1, true, Matrix4::identity());

			const auto [current, previous] = stagedSpan(m_transforms, 0);
			EXPECT_EQ(current, line(2));
			EXPECT_EQ(previous, line(2)) << "points of a new count stand still";

			ASSERT_EQ(m_transforms.historyInvalidations().size(), 1U);
			const auto & cleared = m_transforms.historyInvalidations().front();
			/* The box (-1, -4, -2) to (3, 1, 2) scaled by 2 and moved by 10 along x. */
			EXPECT_EQ(cleared.worldMinimum, (std::array< float, 3 >{8.0F, -8.0F, -4.0F}));
			EXPECT_EQ(cleared.worldMaximum, (std::array< float, 3 >{16.0F, 2.0F, 4.0F}));
			EXPECT_FLOAT_EQ(cleared.worldMargin, expectedWorldMargin);
			EXPECT_FLOAT_EQ(cleared.screenMargin, expectedScreenMargin);

			/* The history is the new slot's now. */
			EXPECT_EQ(path.lastPoints(), line(2));
			EXPECT_EQ(path.lastHistoryParameter(), 100.0F);
			EXPECT_EQ(path.lastHistorySwitch(), !marginInPixels);
			EXPECT_EQ(path.lastModelMatrix(), Matrix4::identity());
		}
	}

	TEST_F(PathPointsStaging, AFirstPathOrAStagingWithoutCommitInvalidatesNothing)
	{
		/* No former points: a path appearing has no history to clear. */
		m_path.slot(0).points = line(4);
		this->nextFrame();
		m_path.stage(m_transforms, 0, 0, true, Matrix4::identity());
		EXPECT_TRUE(m_transforms.historyInvalidations().empty());

		/* Another count without commit: staged with no previous points, but the history is kept and nothing cleared. */
		m_path.slot(1).points = line(2);
		this->nextFrame();
		m_path.stage(m_transforms, 0, 1, false, Matrix4::identity());
		EXPECT_TRUE(m_transforms.historyInvalidations().empty());
		EXPECT_EQ(m_path.lastPoints(), line(4));
	}

	TEST_F(PathPointsStaging, ADebugPathGoesToTheOverlayOnCommitAndLeavesTheScenesSpanEmpty)
	{
		const auto model = Matrix4::translation(Vector3{0.0F, 0.0F, -3.0F});
		const Vector4 color{1.0F, 0.5F, 0.0F, 1.0F};
		const Vector4 parameters{0.1F, 2.0F, 0.0F, 1.0F};

		m_path.slot(0).points = line(3);
		this->nextFrame();
		m_path.stage(m_transforms, 0, 0, true, Matrix4::identity());

		auto & debug = m_path.slot(1);
		debug.points = line(2);
		debug.debugMode = true;
		debug.debugColor = color;
		debug.debugParameters = parameters;

		for ( const bool commit : {false, true} )
		{
			SCOPED_TRACE(commit ? "commit" : "no commit");

			this->nextFrame();
			m_path.stage(m_transforms, 2, 1, commit, model);

			ASSERT_EQ(m_transforms.pathSpans().size(), 3U);
			EXPECT_EQ(m_transforms.pathSpans()[2].pointCount, 0U);
			EXPECT_TRUE(m_transforms.pathPoints().empty());
			/* Debug stagings are not the scene path's history: the last scene points stay. */
			EXPECT_EQ(m_path.lastPoints(), line(3));
			EXPECT_TRUE(m_transforms.historyInvalidations().empty());

			if ( !commit )
			{
				EXPECT_TRUE(m_transforms.debugPaths().empty());

				continue;
			}

			ASSERT_EQ(m_transforms.debugPaths().size(), 1U);
			const auto & staged = m_transforms.debugPaths().front();
			EXPECT_EQ(staged.pointCount, 2U);
			EXPECT_EQ(staged.color, color);
			EXPECT_EQ(staged.style, parameters);
			ASSERT_EQ(m_transforms.debugPathPoints().size(), 2U);
			/* The points in world space, w (the distance) kept. */
			EXPECT_EQ(m_transforms.debugPathPoints()[1], (Vector4{1.0F, 2.0F, -4.0F, 1.0F}));
		}
	}

	TEST(PathPointsDrawing, ThePathIsDrawnInTheSceneWithTwoPointsOutsideDebugMode)
	{
		struct Case
		{
			const char * label;
			size_t points;
			bool debugMode;
			bool drawn;
		};

		const std::vector< Case > cases{{"no point", 0, false, false}, {"one point", 1, false, false}, {"two points", 2, false, true}, {"many points", 40, false, true}, {"debug mode", 2, true, false}};

		for ( const auto & [label, points, debugMode, drawn] : cases )
		{
			SCOPED_TRACE(label);

			const auto instance = std::make_shared< Unique >(nullptr, 0);
			EXPECT_TRUE(instance->isDrawnInScene(0)) << "without path points the instance is always drawn";

			auto path = std::make_shared< PathPoints >();
			instance->setPathPoints(path);
			/* Only the read state's slot counts; the index wraps around the three slots. */
			path->slot(1).points = line(points);
			path->slot(1).debugMode = debugMode;
			path->slot(2).points = line(2);

			EXPECT_EQ(instance->isDrawnInScene(1), drawn);
			EXPECT_EQ(instance->isDrawnInScene(4), drawn);
			EXPECT_FALSE(instance->isDrawnInScene(0));
			EXPECT_TRUE(instance->isDrawnInScene(2));
		}
	}

	TEST(PathPointsDrawing, AnInstanceStagesItsPathForItsOwnEntryUnderItsWorldMatrix)
	{
		Scenes::SceneInstanceTransforms transforms{nullptr, nullptr};
		transforms.beginFrame(0);
		/* Another instance takes entry 0. */
		static_cast< void >(transforms.stageEntry(Matrix4::identity(), Matrix4::identity()));

		const auto instance = std::make_shared< Unique >(nullptr, Abstract::ApplyLocalTransformation);
		const auto local = Matrix4::scaling(Vector3{3.0F, 3.0F, 3.0F});
		instance->setLocalMatrix(0, local);
		auto path = std::make_shared< PathPoints >();
		path->slot(0).points = line(2);
		path->slot(0).debugMode = true;
		instance->setPathPoints(path);

		const Abstract::Frame where{Vector3{0.0F, 1.0F, 0.0F}};
		instance->stageInstanceTransforms(transforms, &where, {}, 0, true);

		ASSERT_EQ(instance->transformIndex(), 1U);
		ASSERT_EQ(transforms.pathSpans().size(), 2U);
		ASSERT_EQ(transforms.debugPathPoints().size(), 2U);
		/* Point 1 (1, 2, -1) under the world matrix: scaled by the local 3, moved up by 1. */
		EXPECT_EQ(transforms.debugPathPoints()[1], (Vector4{3.0F, 7.0F, -3.0F, 1.0F}));

		/* Outside debug mode the points go into the instance's own span. */
		path->slot(1).points = line(2);
		transforms.beginFrame(1);
		instance->stageInstanceTransforms(transforms, &where, {}, 1, true);
		ASSERT_EQ(instance->transformIndex(), 0U);
		EXPECT_EQ(stagedSpan(transforms, 0).first, line(2));
	}
}
