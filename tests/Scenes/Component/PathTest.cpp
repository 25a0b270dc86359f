/*
 * Drives one path component through its setters and its publication calls, and checks the curve it
 * keeps, its revision, its bounds and its render slots. The fixture builds a scene, an entity and
 * the path, then attaches a log for the codes the path notifies. An accepted change moves the
 * revision, and a publication copies the state into a slot whose recorded revision is behind.
 * Several tests run a table on that one path, so a row starts from what the rows before it left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Base/ObserverTrait.hpp"
#include "Base/Severity.hpp"
#include "Graphics/RenderableInstance/PathPoints.hpp"
#include "Scenes/Component/Path.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/SceneTesting.hpp"
#include "Support/TraceCapture.hpp"

/*
 * The path component on a scene that draws nothing (no renderer runs: the path has no material and no instance, and
 * keeps its curve and its three render slots all the same).
 */

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;
		using Frame = Base::Math::CartesianFrame< float >;
		using Color = Path::Color;

		constexpr float NaN{std::numeric_limits< float >::quiet_NaN()};
		constexpr float Infinity{std::numeric_limits< float >::infinity()};

		/* The codes a component notified, in order. */
		class NotificationLog final : public Base::ObserverTrait
		{
			public:

				std::vector< int32_t > codes;

			private:

				bool
				onNotification (const Base::ObservableTrait * /*observable*/, int32_t code, const Base::Any & /*data*/) override
				{
					codes.push_back(code);

					return true;
				}
		};

		class PathTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_NE(m_entity, nullptr);
					m_path = std::make_shared< Path >("Route", *m_entity);
					// The log is attached after construction, so it holds the codes of the test's
					// own calls and nothing from the constructor.
					m_log.observe(m_path.get());
				}

				[[nodiscard]]
				const Graphics::RenderableInstance::PathPoints::Slot &
				slot (uint32_t index) const
				{
					return m_path->pathPoints()->slot(index);
				}

				// The order of these members matters: the entity is created from the scene, so the
				// scene must come first. Destruction runs the other way, the log and this pointer
				// to the path going before the entity's pointer and the scene.
				Scene m_scene{Tests::makeScene("PathScene", 100.0F)};
				std::shared_ptr< StaticEntity > m_entity{m_scene.createStaticEntity("Road", Frame{Vector3{1.0F, 2.0F, 3.0F}})};
				std::shared_ptr< Path > m_path;
				NotificationLog m_log;
		};

		/* A new path: revision 1 while its slots recorded none, so the first publication copies; no renderer, no material. */
		TEST_F(PathTest, NewPathStartsAtRevisionOneAndFirstPublicationCopies)
		{
			EXPECT_STREQ(m_path->getComponentType(), "Path");
			EXPECT_EQ(m_path->renderStateRevision(), 1U);
			EXPECT_TRUE(m_path->isEnabled());
			EXPECT_FALSE(m_path->isDebugMode());
			EXPECT_TRUE(m_path->polyline().empty());
			EXPECT_EQ(m_path->length(), 0.0F);
			EXPECT_EQ(m_path->material(), nullptr);
			EXPECT_EQ(m_path->getRenderableInstance(), nullptr);
			EXPECT_FALSE(m_path->renderBoundingBox().isValid());

			auto & target = m_path->pathPoints()->slot(0);
			// The path's own debug mode is off, so a slot already at false would prove nothing.
			// Planting true makes the false read below evidence that the publication wrote the
			// slot.
			target.debugMode = true;
			m_path->publishStateForRendering(0);
			EXPECT_FALSE(slot(0).debugMode) << "revision 1 differs from the slot's 0: the slot is written";
			EXPECT_EQ(slot(0).debugParameters, (Path::Vector4{0.05F, 0.0F, 0.0F, 4.0F})) << "the fixed style without a material";
		}

		/* The polyline's points carry the length from the first point; the last one carries the path's length. */
		TEST_F(PathTest, PolylinePointsCarryTheirLengthFromTheStart)
		{
			// One row: the points given, whether the curve closes, and the running length expected
			// at each point of the resulting polyline. The size of the last list is therefore also
			// the expected number of polyline points.
			struct LengthCase
			{
				const char * label;
				std::vector< Vector3 > points;
				bool closed;
				std::vector< float > lengths;
			};

			// The 3-4-5 segment gives sqrt(9 + 16) = 5. With the duplicate, four points become
			// three, at 0, 2 and 2 + 1 = 3. The closed square turns four points into five, the
			// last one repeating the start at length 4. A single point has length 0, and an empty
			// list leaves an empty polyline.
			const std::vector< LengthCase > cases{
				{"a 3-4-5 segment", {{0, 0, 0}, {3, 4, 0}}, false, {0.0F, 5.0F}},
				{"a duplicate is dropped", {{0, 0, 0}, {0, 0, 0}, {0, 0, 2}, {0, 1, 2}}, false, {0.0F, 2.0F, 3.0F}},
				{"a closed square returns to its start", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, true, {0.0F, 1.0F, 2.0F, 3.0F, 4.0F}},
				{"a single point", {{7, 7, 7}}, false, {0.0F}},
				{"no point", {}, false, {}}};

			for ( const auto & lengthCase : cases )
			{
				m_path->setPolyline(lengthCase.points, lengthCase.closed);

				// This has to stop the test on a mismatch, because the loop below indexes the
				// polyline by the size of the expected list.
				ASSERT_EQ(m_path->polyline().size(), lengthCase.lengths.size()) << lengthCase.label;

				for ( size_t index = 0; index < lengthCase.lengths.size(); ++index )
				{
					EXPECT_FLOAT_EQ(m_path->polyline()[index][3], lengthCase.lengths[index]) << lengthCase.label << " point " << index;
				}

				EXPECT_FLOAT_EQ(m_path->length(), lengthCase.lengths.empty() ? 0.0F : lengthCase.lengths.back()) << lengthCase.label;
				EXPECT_EQ(m_path->kind(), Base::Math::CurveKind::Polyline) << lengthCase.label;
				EXPECT_EQ(m_path->isClosed(), lengthCase.closed) << lengthCase.label;
				// The source points stay as given: the row with a duplicate keeps its four points
				// here, though its polyline has three.
				EXPECT_EQ(m_path->sourcePoints(), lengthCase.points) << lengthCase.label;
			}

			// The entity stands at (1, 2, 3), yet the second point reads 3 and 4: the polyline
			// keeps the coordinates it was given and does not add the entity's position.
			m_path->setPolyline(std::vector< Vector3 >{{0, 0, 0}, {3, 4, 0}}, false);
			EXPECT_EQ(m_path->polyline()[1][0], 3.0F);
			EXPECT_EQ(m_path->polyline()[1][1], 4.0F);
		}

		/* Smooth kinds: a Catmull-Rom spline passes through its points, its tension clamped; the tolerance has a floor. */
		TEST_F(PathTest, SmoothKindsAndTheToleranceFloor)
		{
			const std::vector< Vector3 > points{{0, 0, 0}, {2, 1, 0}, {4, 0, 0}, {6, 1, 0}};

			// Zero is finite, so it is not refused like NaN but raised to the floor of 0.00001.
			m_path->setTolerance(0.0F);
			EXPECT_EQ(m_path->tolerance(), 0.00001F);
			m_path->setTolerance(0.001F);

			m_path->setCatmullRom(points, false, 7.0F);
			EXPECT_EQ(m_path->kind(), Base::Math::CurveKind::CatmullRom);
			EXPECT_EQ(m_path->sourcePoints(), points);
			ASSERT_GT(m_path->polyline().size(), points.size()) << "a smooth curve takes more points than it was given";
			EXPECT_EQ(Vector3(m_path->polyline().back()[0], m_path->polyline().back()[1], m_path->polyline().back()[2]), points.back());
			// The straight line from (0, 0, 0) to (6, 1, 0) is sqrt(37), about 6.08 long, so 6 is
			// a bound that a curve between those ends passes.
			EXPECT_GT(m_path->length(), 6.0F) << "longer than its chord";

			const auto atFineTolerance = m_path->polyline().size();
			m_path->setTolerance(0.1F);
			EXPECT_LT(m_path->polyline().size(), atFineTolerance) << "a coarser tolerance tessellates again, with fewer points";

			m_path->setUniformBSpline(points, false);
			EXPECT_EQ(m_path->kind(), Base::Math::CurveKind::UniformBSpline);
		}

		/* Which operations move the render-state revision, and by how much. */
		TEST_F(PathTest, RevisionMovesOnChangesOnly)
		{
			struct RevisionCase
			{
				const char * label;
				std::function< void (Path &) > operation;
				uint64_t moves;
			};

			const std::vector< Vector3 > segment{{0, 0, 0}, {3, 4, 0}};
			// The rows depend on their order: disabling counts once, and the second time it
			// changes nothing. The enabled flag and the debug mode compare with the present value,
			// while a colour or a curve moves the revision even when it equals the one already
			// held.
			const std::vector< RevisionCase > cases{
				{"enabled as it is", [] (Path & path) { path.setEnabled(true); }, 0},
				{"disabled", [] (Path & path) { path.setEnabled(false); }, 1},
				{"disabled again", [] (Path & path) { path.setEnabled(false); }, 0},
				{"enabled back", [] (Path & path) { path.setEnabled(true); }, 1},
				{"debug mode as it is", [] (Path & path) { path.setDebugMode(false); }, 0},
				{"debug mode on", [] (Path & path) { path.setDebugMode(true); }, 1},
				{"the same debug colour", [] (Path & path) { path.setDebugColor(path.debugColor()); }, 1},
				{"a new curve", [&segment] (Path & path) { path.setPolyline(segment, false); }, 1},
				{"the same curve", [&segment] (Path & path) { path.setPolyline(segment, false); }, 1},
				{"a tolerance", [] (Path & path) { path.setTolerance(0.5F); }, 1},
				{"a refused curve", [] (Path & path) { path.setPolyline(std::vector< Vector3 >{{0, NaN, 0}}, false); }, 0},
				{"a refused tolerance", [] (Path & path) { path.setTolerance(NaN); }, 0}};

			for ( const auto & revisionCase : cases )
			{
				const auto before = m_path->renderStateRevision();
				revisionCase.operation(*m_path);
				EXPECT_EQ(m_path->renderStateRevision() - before, revisionCase.moves) << revisionCase.label;
			}
		}

		/* A slot is copied only when its recorded revision is behind; each of the three keeps its own. */
		TEST_F(PathTest, SlotsCopyOnNewRevisionsOnly)
		{
			m_path->setPolyline(std::vector< Vector3 >{{0, 0, 0}, {3, 4, 0}}, false);

			// After this loop the three slots record the same revision, which the marker below
			// needs: a slot still behind would be copied over anyway.
			for ( uint32_t index = 0; index < 3; ++index )
			{
				m_path->publishStateForRendering(index);
				ASSERT_EQ(slot(index).points.size(), 2U) << "slot " << index;
			}

			/* A marker in slot 1: the same revision leaves it (slot 4 is slot 1), a new one overwrites it. */
			m_path->pathPoints()->slot(1).points.clear();
			m_path->publishStateForRendering(4);
			EXPECT_TRUE(slot(1).points.empty()) << "the slot holds the current revision: nothing copied";

			// The colour alone changes, but a copy takes the points as well, so the cleared points
			// of slot 1 come back with it.
			m_path->setDebugColor(Color{0.25F, 0.5F, 0.75F, 0.5F});
			m_path->publishStateForRendering(4);
			EXPECT_EQ(slot(1).points.size(), 2U);
			EXPECT_EQ(slot(1).debugColor, (Path::Vector4{0.25F, 0.5F, 0.75F, 0.5F}));
			EXPECT_EQ(slot(0).debugColor, (Path::Vector4{1.0F, 1.0F, 1.0F, 1.0F})) << "the other slots wait for their own publication";

			m_path->setDebugMode(true);
			m_path->publishStateForRendering(0);
			EXPECT_TRUE(slot(0).debugMode);
			EXPECT_FALSE(m_path->pathPoints()->isDrawn(0)) << "a debug path is drawn by the overlay only";
		}

		/* Disabled, a slot receives no point (and no vertex to draw); the draw takes 9 vertices per segment, a lone
		 * segment 6 (it has no bevel). */
		TEST_F(PathTest, DisabledPublishesNoPointAndDrawsNineVerticesPerSegment)
		{
			struct DrawCase
			{
				const char * label;
				std::vector< Vector3 > points;
				bool enabled;
				size_t publishedPoints;
				uint32_t vertices;
			};

			// Two points make one segment and 6 vertices, three make 2 x 9 = 18, five make 4 x 9 =
			// 36. One point is published but has no segment, hence 0 vertices. The last row
			// repeats the five points with the path disabled, so the difference comes from that
			// flag.
			const std::vector< DrawCase > cases{
				{"two points", {{0, 0, 0}, {3, 4, 0}}, true, 2, 6},
				{"three points", {{0, 0, 0}, {3, 4, 0}, {6, 0, 0}}, true, 3, 18},
				{"five points", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}, true, 5, 36},
				{"one point", {{1, 1, 1}}, true, 1, 0},
				{"five points, disabled", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}, false, 0, 0}};

			for ( const auto & drawCase : cases )
			{
				m_path->setPolyline(drawCase.points, false);
				m_path->setEnabled(drawCase.enabled);
				m_path->publishStateForRendering(2);

				EXPECT_EQ(slot(2).points.size(), drawCase.publishedPoints) << drawCase.label;
				EXPECT_EQ(slot(2).vertexCount, drawCase.vertices) << drawCase.label;
				EXPECT_EQ(m_path->pathPoints()->isDrawn(2), drawCase.publishedPoints >= 2) << drawCase.label;
			}

			EXPECT_EQ(m_path->polyline().size(), 5U) << "a disabled path keeps its polyline";
		}

		/* The bounds widen the polyline by 0.001 (no material) and notify code 1 once per real move. */
		TEST_F(PathTest, BoundsNotifyOnceWhenTheyMove)
		{
			const std::vector< Vector3 > segment{{0, 0, 0}, {3, 4, 0}};

			m_path->setPolyline(segment, false);
			ASSERT_EQ(m_log.codes, (std::vector< int32_t >{Abstract::ComponentBoundsModified}));

			const auto box = m_path->renderBoundingBox();
			EXPECT_TRUE(box.isValid());
			// The segment spans 0 to 3, 0 to 4 and 0 to 0, and each side moves out by 0.001. On Z
			// this gives the flat segment a box 0.002 thick.
			EXPECT_FLOAT_EQ(box.minimum[0], -0.001F);
			EXPECT_FLOAT_EQ(box.minimum[1], -0.001F);
			EXPECT_FLOAT_EQ(box.minimum[2], -0.001F);
			EXPECT_FLOAT_EQ(box.maximum[0], 3.001F);
			EXPECT_FLOAT_EQ(box.maximum[1], 4.001F);
			EXPECT_FLOAT_EQ(box.maximum[2], 0.001F);
			EXPECT_FLOAT_EQ(m_path->renderBoundingSphere().centre[0], 1.5F);
			EXPECT_FLOAT_EQ(m_path->renderBoundingSphere().centre[1], 2.0F);
			// The sphere encloses the widened box: its radius is half the diagonal of a box of
			// 3.002 by 4.002 by 0.002, about 2.5014.
			EXPECT_NEAR(m_path->renderBoundingSphere().radius, std::sqrt(3.002F * 3.002F + 4.002F * 4.002F + 0.002F * 0.002F) * 0.5F, 1e-5F);

			/* The same polyline, a new tolerance of a polyline kind, a state change: the box stays, no notification. */
			m_path->setPolyline(segment, false);
			m_path->setTolerance(0.2F);
			m_path->setEnabled(false);
			// Called outright, the update finds the same box again and does not notify, so the
			// count stays at 1.
			m_path->updateBounds();
			EXPECT_EQ(m_log.codes.size(), 1U);

			m_path->setPolyline(std::vector< Vector3 >{{0, 0, 0}, {3, 4, 1}}, false);
			EXPECT_EQ(m_log.codes.size(), 2U);
			EXPECT_FLOAT_EQ(m_path->renderBoundingBox().maximum[2], 1.001F);

			/* An empty polyline leaves the last bounds. */
			m_path->setPolyline({}, false);
			EXPECT_EQ(m_log.codes.size(), 2U);
			EXPECT_FLOAT_EQ(m_path->renderBoundingBox().maximum[2], 1.001F);
		}

		/* A non-finite value is refused with the component's trace, naming the setter, and nothing changes. */
		TEST_F(PathTest, NonFiniteValuesAreRefusedAndTraced)
		{
			struct RefusalCase
			{
				const char * setter;
				std::function< void (Path &) > operation;
			};

			// One bad coordinate among good points is enough to refuse a curve, and a bad tension
			// refuses it even when its points are finite.
			const std::vector< RefusalCase > cases{
				{"setPolyline", [] (Path & path) { path.setPolyline(std::vector< Vector3 >{{0, 0, 0}, {Infinity, 0, 0}}, false); }},
				{"setUniformBSpline", [] (Path & path) { path.setUniformBSpline(std::vector< Vector3 >{{NaN, 0, 0}, {1, 0, 0}}, false); }},
				{"setCatmullRom", [] (Path & path) { path.setCatmullRom(std::vector< Vector3 >{{0, 0, 0}, {0, 0, -Infinity}}, true, 0.5F); }},
				{"setCatmullRom", [] (Path & path) { path.setCatmullRom(std::vector< Vector3 >{{0, 0, 0}, {1, 0, 0}}, true, NaN); }},
				{"setTolerance", [] (Path & path) { path.setTolerance(Infinity); }}};

			const std::vector< Vector3 > kept{{0, 0, 0}, {3, 4, 0}};
			m_path->setPolyline(kept, false);
			m_path->setTolerance(0.25F);

			for ( const auto & refusal : cases )
			{
				const Tests::TraceCapture traces;
				refusal.operation(*m_path);

				EXPECT_EQ(traces.count(Base::Severity::Error, "Path", std::string{"Component 'Route': "} + refusal.setter + "() refused a non-finite value (NaN or infinity), the previous one is kept."), 1U) << refusal.setter;
				EXPECT_EQ(m_path->sourcePoints(), kept) << refusal.setter;
				// The kind is checked along with the points: a refused smooth curve must not leave
				// its kind behind on the old polyline.
				EXPECT_EQ(m_path->kind(), Base::Math::CurveKind::Polyline) << refusal.setter;
				EXPECT_EQ(m_path->tolerance(), 0.25F) << refusal.setter;
			}
		}

		/* A curve whose polyline would pass 2^20 points is refused with a message; the previous curve stays whole. */
		TEST_F(PathTest, CurvesPastTheirPointLimitAreRefusedAndTheCurveKept)
		{
			m_path->setPolyline(std::vector< Vector3 >{{0, 0, 0}, {3, 4, 0}}, false);

			/* A zigzag of 400 points a kilometre apart: at the tolerance floor each of its cubics splits 2^13 times at
			 * least, over 3 million points in all; at 100 m it takes a few thousand. */
			std::vector< Vector3 > zigzag;

			for ( int index = 0; index < 400; ++index )
			{
				// The height alternates between 0 and 1000. The 400 points make 399 segments, so
				// an open curve at the floor needs at least 399 x 8192 = 3,268,608 points, about
				// three times the limit.
				zigzag.emplace_back(static_cast< float >(index) * 1000.0F, (index % 2) == 0 ? 0.0F : 1000.0F, 0.0F);
			}

			/* 2^20 points on a closed curve: one point per segment at the least, plus the return to the start. */
			std::vector< Vector3 > ring;
			ring.reserve(RibbonCurve::MaximumPoints);

			for ( size_t index = 0; index < RibbonCurve::MaximumPoints; ++index )
			{
				// The angle is computed in double: a step is about 0.000006 radian, or 0.6 unit at
				// this radius, and neighbours have to remain distinct once cast to float.
				const auto angle = static_cast< double >(index) * 6.283185307179586 / static_cast< double >(RibbonCurve::MaximumPoints);
				ring.emplace_back(static_cast< float >(100000.0 * std::cos(angle)), static_cast< float >(100000.0 * std::sin(angle)), 0.0F);
			}

			// These points are all the same. They would shrink to one if duplicates were dropped
			// first, so the refusal shows that the limit applies to the number of points given.
			const std::vector< Vector3 > tooManyPoints(RibbonCurve::MaximumPoints + 1, Vector3{0, 0, 0});
			std::vector< Vector3 > justEnough;
			justEnough.reserve(RibbonCurve::MaximumPoints);

			for ( size_t index = 0; index < RibbonCurve::MaximumPoints; ++index )
			{
				// The points are one unit apart, at whole numbers below 2^24, which a float holds
				// exactly, so no point merges with its neighbour and the length adds up to
				// 1,048,575.
				justEnough.emplace_back(static_cast< float >(index), 0.0F, 0.0F);
			}

			struct LimitCase
			{
				const char * label;
				std::function< bool (Path &) > operation;
				bool accepted;
			};

			/* In order: each case starts from what the previous ones left. */
			const std::vector< LimitCase > cases{
				{"a polyline of 2^20 + 1 points", [&tooManyPoints] (Path & path) { return path.setPolyline(tooManyPoints, false); }, false},
				{"the tolerance floor on a segment", [] (Path & path) { return path.setTolerance(0.0F); }, true},
				{"a Catmull-Rom zigzag at the floor", [&zigzag] (Path & path) { return path.setCatmullRom(zigzag, false, 0.5F); }, false},
				{"a uniform B-spline zigzag at the floor", [&zigzag] (Path & path) { return path.setUniformBSpline(zigzag, true); }, false},
				{"a closed Catmull-Rom ring of 2^20 points", [&ring] (Path & path) { return path.setCatmullRom(ring, true, 0.5F); }, false},
				{"a tolerance of 100 m", [] (Path & path) { return path.setTolerance(100.0F); }, true},
				{"the Catmull-Rom zigzag at that tolerance", [&zigzag] (Path & path) { return path.setCatmullRom(zigzag, false, 0.5F); }, true},
				{"back to the floor under the zigzag", [] (Path & path) { return path.setTolerance(0.0F); }, false},
				{"a polyline of 2^20 points", [&justEnough] (Path & path) { return path.setPolyline(justEnough, false); }, true}};

			// The first floor row passes because the path still holds a plain segment, which is
			// not subdivided, and it leaves the path at the floor for the three refusals after it.
			// The 100 m tolerance then lets the zigzag in, after which going back to the floor is
			// refused: the tolerance setter would have to tessellate the held zigzag again.
			for ( const auto & limitCase : cases )
			{
				const auto points = m_path->sourcePoints();
				const auto polyline = m_path->polyline();
				const auto tolerance = m_path->tolerance();
				const auto kind = m_path->kind();
				const auto revision = m_path->renderStateRevision();
				const Tests::TraceCapture traces;

				/* The setter says whether it took the curve. */
				EXPECT_EQ(limitCase.operation(*m_path), limitCase.accepted) << limitCase.label;

				size_t refusals = 0;

				for ( const auto & entry : traces.entries() )
				{
					// The conditional applies to the whole chain of && tests, so an entry adds 1
					// when it is an error of this path that names the limit, 2^20 = 1,048,576.
					refusals += entry.severity == Base::Severity::Error && entry.tag == "Path" && entry.message.starts_with("'Route' refused a curve") && entry.message.find("1048576 points") != std::string::npos ? 1 : 0;
				}

				if ( limitCase.accepted )
				{
					EXPECT_EQ(refusals, 0U) << limitCase.label;
					EXPECT_LE(m_path->polyline().size(), RibbonCurve::MaximumPoints) << limitCase.label;
					EXPECT_GT(m_path->renderStateRevision(), revision) << limitCase.label;

					continue;
				}

				EXPECT_EQ(refusals, 1U) << limitCase.label;
				EXPECT_EQ(m_path->sourcePoints(), points) << limitCase.label;
				EXPECT_EQ(m_path->kind(), kind) << limitCase.label;
				EXPECT_EQ(m_path->polyline(), polyline) << limitCase.label;
				EXPECT_EQ(m_path->tolerance(), tolerance) << limitCase.label;
				EXPECT_EQ(m_path->renderStateRevision(), revision) << limitCase.label << ": nothing new to publish";
			}

			EXPECT_EQ(m_path->polyline().size(), RibbonCurve::MaximumPoints);
			EXPECT_FLOAT_EQ(m_path->length(), static_cast< float >(RibbonCurve::MaximumPoints - 1));
		}
	}
}
