#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Base/Math/BSpline.hpp"
#include "Base/Severity.hpp"
#include "Graphics/RenderableInstance/PathPoints.hpp"
#include "Scenes/Component/Beam.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/SceneTesting.hpp"
#include "Support/TraceCapture.hpp"

/*
 * The beam component on a scene that draws nothing: its stations, its end following another entity through the scene's
 * logic cycles, and what it publishes (no renderer runs: no material, no instance).
 */

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;
		using Frame = Base::Math::CartesianFrame< float >;
		using Base::Math::TransformSpace;

		constexpr float NaN{std::numeric_limits< float >::quiet_NaN()};

		/* Where a world point lies in a frame given by its origin and its three unit axes. */
		[[nodiscard]]
		Vector3
		inFrame (const Vector3 & world, const Vector3 & origin, const Vector3 & xAxis, const Vector3 & yAxis, const Vector3 & zAxis)
		{
			const auto relative = world - origin;

			return {Vector3::dotProduct(relative, xAxis), Vector3::dotProduct(relative, yAxis), Vector3::dotProduct(relative, zAxis)};
		}

		void
		expectNear (const Vector3 & actual, const Vector3 & expected, float tolerance, const std::string & label)
		{
			for ( size_t axis = 0; axis < 3; ++axis )
			{
				EXPECT_NEAR(actual[axis], expected[axis], tolerance) << label << " axis " << axis;
			}
		}

		/* The beam stands on an entity at (10, 0, 0) turned so that its +Z looks along world +X (its +X is then world -Z). */
		class BeamTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					Frame frame{BeamOrigin};
					frame.setBackwardVector(BeamZ);
					m_holder = m_scene.createStaticEntity("Tower", frame);
					m_target = m_scene.createStaticEntity("Drone", Frame{Vector3{3.0F, 2.0F, 1.0F}});
					ASSERT_NE(m_holder, nullptr);
					ASSERT_NE(m_target, nullptr);

					m_beam = m_holder->componentBuilder< Beam >("Arc").build();
					ASSERT_NE(m_beam, nullptr);
				}

				/** @brief One logic cycle of the scene. */
				void
				runCycle ()
				{
					m_scene.processLogics(++m_engineCycle, false);
				}

				/** @brief A world point in the beam entity's space, from the axes the test gave it. */
				[[nodiscard]]
				static Vector3
				inBeamSpace (const Vector3 & world)
				{
					return inFrame(world, BeamOrigin, BeamX, BeamY, BeamZ);
				}

				static constexpr Vector3 BeamOrigin{10.0F, 0.0F, 0.0F};
				static constexpr Vector3 BeamX{0.0F, 0.0F, -1.0F};
				static constexpr Vector3 BeamY{0.0F, 1.0F, 0.0F};
				static constexpr Vector3 BeamZ{1.0F, 0.0F, 0.0F};

				Scene m_scene{Tests::makeScene("BeamScene", 100.0F)};
				std::shared_ptr< StaticEntity > m_holder;
				std::shared_ptr< StaticEntity > m_target;
				std::shared_ptr< Beam > m_beam;
				uint64_t m_engineCycle{0};
		};

		/* A new beam runs from (0, 0, 0) to (1, 0, 0) in 64 segments of equal length: 65 stations, 384 vertices to draw. */
		TEST_F(BeamTest, NewBeamHasSixtyFourEqualSegments)
		{
			EXPECT_STREQ(m_beam->getComponentType(), "Beam");
			EXPECT_EQ(m_beam->segmentCount(), Beam::DefaultSegmentCount);
			EXPECT_EQ(Beam::DefaultSegmentCount, 64U);
			EXPECT_EQ(m_beam->renderStateRevision(), 1U);
			EXPECT_EQ(m_beam->material(), nullptr);
			EXPECT_EQ(m_beam->getRenderableInstance(), nullptr);

			ASSERT_EQ(m_beam->stations().size(), 65U);
			EXPECT_FLOAT_EQ(m_beam->length(), 1.0F);

			for ( size_t index = 0; index < m_beam->stations().size(); ++index )
			{
				expectNear(m_beam->stations()[index], {static_cast< float >(index) / 64.0F, 0.0F, 0.0F}, 1e-6F, "station " + std::to_string(index));
			}

			m_beam->publishStateForRendering(0);
			const auto & slot = m_beam->pathPoints()->slot(0);
			ASSERT_EQ(slot.points.size(), 130U) << "a station, then its normal";
			EXPECT_EQ(slot.vertexCount, 64U * Beam::VerticesPerSegment);

			for ( size_t index = 0; index < 65; ++index )
			{
				const auto & station = slot.points[index * 2];
				const auto & normal = slot.points[index * 2 + 1];

				EXPECT_NEAR(station[3], static_cast< float >(index) / 64.0F, 1e-6F) << "the place along the beam, station " << index;
				EXPECT_NEAR(std::hypot(normal[0], normal[1], normal[2]), 1.0F, 1e-5F) << "station " << index;
				EXPECT_NEAR(normal[0], 0.0F, 1e-5F) << "the normal lies across the beam, station " << index;
			}
		}

		/* The segment count: at least one; a straight beam of one segment has two stations. */
		TEST_F(BeamTest, SegmentCountsMakeTheirStations)
		{
			struct SegmentCase
			{
				uint32_t asked;
				uint32_t kept;
				size_t stations;
			};

			for ( const auto & segmentCase : {SegmentCase{0, 1, 2}, SegmentCase{1, 1, 2}, SegmentCase{3, 3, 4}, SegmentCase{200, 200, 201}} )
			{
				const Beam beam{"Sized", *m_holder, segmentCase.asked};

				EXPECT_EQ(beam.segmentCount(), segmentCase.kept) << segmentCase.asked;
				EXPECT_EQ(beam.stations().size(), segmentCase.stations) << segmentCase.asked;
			}

			/* Every point of the curve is kept: a polyline corner is a station. */
			m_beam->setPolyline(std::vector< Vector3 >{{0, 0, 0}, {0.5F, 0, 0}, {0.5F, 0.5F, 0}}, false);
			EXPECT_FLOAT_EQ(m_beam->length(), 1.0F);
			EXPECT_EQ(m_beam->stations().size(), 65U);
			expectNear(m_beam->stations()[32], {0.5F, 0.0F, 0.0F}, 1e-6F, "the corner");
		}

		/* The end follows a moving target at each logic cycle, the offset taken in the target's space and the end
		 * expressed in the beam entity's space; without a move there is nothing to rebuild. */
		TEST_F(BeamTest, EndFollowsAMovingTargetEachCycleInTheBeamEntitysSpace)
		{
			const Vector3 offset{0.0F, 0.0F, 1.0F};
			m_beam->setEndTarget(m_target, offset);
			EXPECT_EQ(m_beam->sourcePoints().back(), (Vector3{1.0F, 0.0F, 0.0F})) << "nothing moves before the next cycle";

			runCycle();
			expectNear(m_beam->sourcePoints().back(), inBeamSpace({3.0F, 2.0F, 2.0F}), 1e-5F, "first cycle");
			expectNear(m_beam->stations().back(), m_beam->sourcePoints().back(), 1e-5F, "the stations end there");
			EXPECT_EQ(m_beam->sourcePoints().front(), (Vector3{0.0F, 0.0F, 0.0F})) << "the start stays";

			const auto revision = m_beam->renderStateRevision();
			runCycle();
			EXPECT_EQ(m_beam->renderStateRevision(), revision) << "an unmoved target rebuilds nothing";

			/* Moved, then turned so that its +Z looks along world +Y: the offset turns with it. */
			m_target->setPosition(Vector3{-4.0F, 5.0F, 6.0F}, TransformSpace::World);
			runCycle();
			expectNear(m_beam->sourcePoints().back(), inBeamSpace({-4.0F, 5.0F, 7.0F}), 1e-5F, "after the move");
			EXPECT_GT(m_beam->renderStateRevision(), revision);

			m_target->localCoordinates().setBackwardVector(Vector3{0.0F, 1.0F, 0.0F});
			runCycle();
			expectNear(m_beam->sourcePoints().back(), inBeamSpace({-4.0F, 6.0F, 6.0F}), 1e-5F, "after the turn");

			ASSERT_EQ(m_beam->endTarget().lock(), m_target);
			EXPECT_EQ(m_beam->endTargetOffset(), offset);
		}

		/* setEnd drops the target: later moves of the former target no longer reach the end. */
		TEST_F(BeamTest, SetEndDropsTheTarget)
		{
			m_beam->setEndTarget(m_target, {0.0F, 0.0F, 0.0F});
			runCycle();

			m_beam->setEnd({0.0F, 3.0F, 0.0F});
			EXPECT_EQ(m_beam->endTarget().lock(), nullptr);
			EXPECT_EQ(m_beam->sourcePoints().back(), (Vector3{0.0F, 3.0F, 0.0F}));

			m_target->setPosition(Vector3{50.0F, 50.0F, 50.0F}, TransformSpace::World);
			runCycle();
			EXPECT_EQ(m_beam->sourcePoints().back(), (Vector3{0.0F, 3.0F, 0.0F}));
			EXPECT_FLOAT_EQ(m_beam->length(), 3.0F);
		}

		/* A target that left the scene stops moving the end, which stays where it last was. */
		TEST_F(BeamTest, TargetThatLeftLeavesTheEndInPlace)
		{
			auto drone = std::make_shared< StaticEntity >(m_scene, "Loose", 0U, Frame{Vector3{0.0F, 7.0F, 0.0F}});
			m_beam->setEndTarget(drone, {0.0F, 0.0F, 0.0F});
			runCycle();
			const auto end = m_beam->sourcePoints().back();
			expectNear(end, inBeamSpace({0.0F, 7.0F, 0.0F}), 1e-5F, "while it exists");

			drone.reset();
			runCycle();
			EXPECT_EQ(m_beam->endTarget().lock(), nullptr);
			EXPECT_EQ(m_beam->sourcePoints().back(), end);
		}

		/* The ends: the first and last points of any kind (and the anchors of a Bezier path); on an empty curve the
		 * beam only rebuilds. */
		TEST_F(BeamTest, StartAndEndMoveTheCurvesEndPoints)
		{
			m_beam->setCatmullRom(std::vector< Vector3 >{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, false, 0.5F);
			m_beam->setStart({-1.0F, 0.0F, 0.0F});
			m_beam->setEnd({3.0F, 0.0F, 0.0F});
			EXPECT_EQ(m_beam->sourcePoints(), (std::vector< Vector3 >{{-1, 0, 0}, {1, 1, 0}, {3, 0, 0}}));
			expectNear(m_beam->stations().front(), {-1.0F, 0.0F, 0.0F}, 1e-6F, "first station");
			expectNear(m_beam->stations().back(), {3.0F, 0.0F, 0.0F}, 1e-6F, "last station");

			Base::Math::BSpline< 3, float > spline;
			spline.addPoint({0, 0, 0}, {}, {0, 1, 0});
			spline.addPoint({2, 0, 0}, {0, 1, 0}, {});
			m_beam->setBezierPath(spline);
			EXPECT_EQ(m_beam->kind(), Base::Math::CurveKind::BezierPath);
			m_beam->setEnd({4.0F, 0.0F, 0.0F});
			EXPECT_EQ(m_beam->sourcePoints().back(), (Vector3{4.0F, 0.0F, 0.0F}));
			expectNear(m_beam->stations().back(), {4.0F, 0.0F, 0.0F}, 1e-6F, "the Bezier anchor moved too");

			m_beam->setPolyline({}, false);
			const auto revision = m_beam->renderStateRevision();
			m_beam->setStart({1.0F, 1.0F, 1.0F});
			m_beam->setEnd({2.0F, 2.0F, 2.0F});
			EXPECT_TRUE(m_beam->sourcePoints().empty());
			EXPECT_EQ(m_beam->renderStateRevision(), revision + 2) << "rebuilt all the same";

			m_beam->publishStateForRendering(1);
			EXPECT_TRUE(m_beam->pathPoints()->slot(1).points.empty());
			EXPECT_EQ(m_beam->pathPoints()->slot(1).vertexCount, 0U);
		}

		/* Hidden, a beam publishes no station; the revision moves only when the flag changes. */
		TEST_F(BeamTest, HiddenBeamPublishesNothing)
		{
			const auto revision = m_beam->renderStateRevision();
			m_beam->setEnabled(true);
			EXPECT_EQ(m_beam->renderStateRevision(), revision);

			m_beam->publishStateForRendering(0);
			m_beam->setEnabled(false);
			EXPECT_EQ(m_beam->renderStateRevision(), revision + 1);
			m_beam->publishStateForRendering(0);
			EXPECT_TRUE(m_beam->pathPoints()->slot(0).points.empty());
			EXPECT_EQ(m_beam->pathPoints()->slot(0).vertexCount, 0U);
			EXPECT_EQ(m_beam->stations().size(), 65U) << "a hidden beam keeps its stations";
		}

		/* Refusals: a non-finite value (traced with the setter's name), and a curve past 2^20 points; nothing changes. */
		TEST_F(BeamTest, RefusedValuesAndOversizedCurvesChangeNothing)
		{
			struct RefusalCase
			{
				const char * label;
				std::function< void (Beam &) > operation;
				std::string expectedStart;
			};

			const std::vector< Vector3 > tooManyPoints(RibbonCurve::MaximumPoints + 1, Vector3{0, 0, 0});
			const std::vector< RefusalCase > cases{
				{"setStart", [] (Beam & beam) { beam.setStart({NaN, 0.0F, 0.0F}); }, "Component 'Arc': setStart() refused"},
				{"setEnd", [] (Beam & beam) { beam.setEnd({0.0F, 0.0F, NaN}); }, "Component 'Arc': setEnd() refused"},
				{"setEndTarget", [this] (Beam & beam) { beam.setEndTarget(m_target, {0.0F, NaN, 0.0F}); }, "Component 'Arc': setEndTarget() refused"},
				{"setPolyline", [] (Beam & beam) { beam.setPolyline(std::vector< Vector3 >{{0, 0, 0}, {NaN, 0, 0}}, false); }, "Component 'Arc': setPolyline() refused"},
				{"setCatmullRom", [] (Beam & beam) { beam.setCatmullRom(std::vector< Vector3 >{{0, 0, 0}, {1, 0, 0}}, false, NaN); }, "Component 'Arc': setCatmullRom() refused"},
				{"setTolerance", [] (Beam & beam) { beam.setTolerance(NaN); }, "Component 'Arc': setTolerance() refused"},
				{"too many points", [&tooManyPoints] (Beam & beam) { beam.setPolyline(tooManyPoints, false); }, "'Arc' refused a curve of 1048577 points"}};

			for ( const auto & refusal : cases )
			{
				const auto revision = m_beam->renderStateRevision();
				const Tests::TraceCapture traces;

				refusal.operation(*m_beam);

				size_t found = 0;

				for ( const auto & entry : traces.entries() )
				{
					found += entry.severity == Base::Severity::Error && entry.tag == "Beam" && entry.message.starts_with(refusal.expectedStart) ? 1 : 0;
				}

				EXPECT_EQ(found, 1U) << refusal.label;
				EXPECT_EQ(m_beam->renderStateRevision(), revision) << refusal.label;
				EXPECT_EQ(m_beam->sourcePoints(), (std::vector< Vector3 >{{0, 0, 0}, {1, 0, 0}})) << refusal.label;
				EXPECT_EQ(m_beam->endTarget().lock(), nullptr) << refusal.label;
			}
		}
	}
}
