/*
 * Builds small octrees with known boxes, drives them through insertions, moves, erasures, splits
 * and collapses, and compares where the elements end up with results worked out by hand or by
 * brute force. An element's link leads to the sector storing it, and slotPath turns that sector
 * into a list of slots from the root, which is the form most placements are checked in. Rendering
 * and physics trees keep separate links on the same element, told apart by the enable_volume flag.
 * The longer tests draw reproducible placements from one seeded engine, then compare two trees or
 * rescan the whole tree. Trees are held by shared pointer because splitting one requires it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "Scenes/OctreeSector.hpp"
#include "Scenes/SceneOctreeOptions.hpp"
#include "Support/OctreeElementDouble.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		using Tests::OctreeCollisionModelDouble;
		using Tests::OctreeElementDouble;
		using Tests::PhysicsOctree;
		using Tests::RenderingOctree;
		using Box = OctreeElementDouble::Box;
		using Point = OctreeElementDouble::Point;
		using ElementPointer = std::shared_ptr< OctreeElementDouble >;

		// The text carries the element's name, so the test expecting it must call its element
		// "ghost".
		constexpr auto NotPartWarning{"Element 'ghost' is not part of the octree !"};

		// Corners are given maximum first, then minimum, as in the other boxes here. The argument
		// is half the edge: cube(8) spans -8 to 8 on each axis, so its centre planes lie at 0 and
		// those of slot 0 at 4.
		Box
		cube (float halfSize)
		{
			return {{halfSize, halfSize, halfSize}, {-halfSize, -halfSize, -halfSize}};
		}

		// Keeps the same corner order, maximum then minimum. boxAround({5, 5, 5}, 0.5) spans 4.5
		// to 5.5 on each axis.
		Box
		boxAround (const Point & centre, float halfSize)
		{
			return {centre + Point{halfSize, halfSize, halfSize}, centre + Point{-halfSize, -halfSize, -halfSize}};
		}

		// Reads the link held by the element instead of searching a tree: false gives the
		// rendering sector, true the physics one. The result is null while the element is stored
		// in no tree of that kind.
		template< bool enable_volume >
		const OctreeSector< OctreeElementDouble, enable_volume > *
		sectorOf (const ElementPointer & element)
		{
			return element->octreeLinks().sector< enable_volume >();
		}

		/** The slots from the root down to the sector (empty for the root). */
		template< typename sector_t >
		std::vector< size_t >
		slotPath (const sector_t * sector)
		{
			std::vector< size_t > path;

			// A null sector ends the loop at once and gives the same empty path as the root. Tests
			// that must tell "not stored" from "stored in the root" therefore check the pointer as
			// well.
			while ( sector != nullptr && !sector->isRoot() )
			{
				const auto parent = sector->parent();
				const auto & subSectors = parent->subSectors();
				// A sector is matched by address among its parent's children, so the slot comes
				// from the tree's real layout and not from comparing boxes.
				const auto slot = std::find_if(subSectors.begin(), subSectors.end(), [sector] (const auto & child) {
					return child.get() == sector;
				});

				// The climb goes from the leaf upwards, so each slot is put in front. A sector in
				// slot 7 of the root's slot 0 adds 7 first, then 0, and the path reads {0, 7}.
				path.insert(path.begin(), static_cast< size_t >(slot - subSectors.begin()));
				// Only a raw pointer survives this iteration, since the local parent pointer is
				// released at its end. The caller must keep the tree alive during the climb.
				sector = parent.get();
			}

			return path;
		}

		// Lists a sector before its descendants, and children in slot order. The pointers are
		// borrowed, so the list must be gathered after the last change to the tree: a later split
		// would add sectors it lacks, and a collapse would leave dangling entries.
		template< typename sector_t >
		void
		collectSectors (const sector_t & sector, std::vector< const sector_t * > & sectors)
		{
			sectors.push_back(&sector);

			for ( const auto & subSector : sector.subSectors() )
			{
				if ( subSector != nullptr )
				{
					collectSectors(*subSector, sectors);
				}
			}
		}

		// Collects what forEachElement visits without removing repeats, so an element stored twice
		// shows up as two entries. Tests rely on this to detect a second copy.
		template< typename sector_t >
		std::vector< ElementPointer >
		walk (const sector_t & sector)
		{
			std::vector< ElementPointer > elements;
			sector.forEachElement([&elements] (const ElementPointer & element) {
				elements.push_back(element);
			});

			return elements;
		}

		/**
		 * Boxes of half size 0.05 to 1.5, or (one in eight) points, around eight centres of the cube of half size 100:
		 * crowded enough that leaves fill to their limit and split at several depths.
		 */
		struct RandomPlacement
		{
			// Placements, and the picks and steps drawn by the tests, all advance this one engine.
			// Adding or reordering a draw changes every later value of the sequence.
			std::mt19937 engine;

			Point
			point (float extent)
			{
				std::uniform_real_distribution< float > coordinate{-extent, extent};

				return {coordinate(engine), coordinate(engine), coordinate(engine)};
			}

			void
			place (OctreeElementDouble & element)
			{
				std::normal_distribution< float > spread{0.0F, 8.0F};
				// The cluster number uses the bit layout of the sub-sector slots: 4 for lower x, 2
				// for lower y, 1 for lower z. Cluster 5 is binary 101 and gives the centre (-50,
				// 50, -50).
				const size_t cluster = std::uniform_int_distribution< size_t >{0, 7}(engine);
				Point centre{cluster & 4U ? -50.0F : 50.0F, cluster & 2U ? -50.0F : 50.0F, cluster & 1U ? -50.0F : 50.0F};

				for ( size_t axis = 0; axis < 3; ++axis )
				{
					// With centres held within 95 and half sizes of at most 1.5, a box reaches
					// 96.5 at the farthest, so a placed element is inside the cube of half size
					// 100.
					centre[axis] = std::clamp(centre[axis] + spread(engine), -95.0F, 95.0F);
				}

				if ( std::uniform_int_distribution< int >{0, 7}(engine) == 0 )
				{
					// The render box has to be emptied for a point: an element reused from an
					// earlier placement may still own a valid box, and a valid box takes
					// precedence over the position.
					element.setWorldRenderBoundingBox(OctreeElementDouble::EmptyBox);
					element.setPosition(centre);

					return;
				}

				std::uniform_real_distribution< float > size{0.05F, 1.5F};
				const Point half{size(engine), size(engine), size(engine)};
				element.moveTo({centre + half, centre + half * -1.0F});
			}
		};
	}

	// Requests below 8 are stored as 8, and larger ones are kept unchanged: 5 becomes 8, 9 stays
	// 9. Other tests pass 8 to get the smallest leaf limit, hence the fewest elements needed for a
	// split.
	TEST(OctreeSectorTest, ElementLimitIsRaisedToEight)
	{
		const struct
		{
			size_t requested;
			size_t stored;
		} cases[]{{0, 8}, {5, 8}, {8, 8}, {9, 9}, {300, 300}};

		for ( const auto & row : cases )
		{
			const auto root = std::make_shared< RenderingOctree >(cube(10.0F), row.requested);

			EXPECT_EQ(root->elementLimit(), row.stored) << "requested " << row.requested;
			EXPECT_TRUE(root->isRoot());
			EXPECT_FALSE(root->isExpanded());
			EXPECT_FALSE(root->isAutomaticRemovalEnabled());
		}
	}

	// Ties the default options to the tree they produce. A reserve depth of 0 leaves the single
	// root, while a depth of 3 gives 1 + 8 + 64 + 512 = 585 sectors before anything is inserted.
	TEST(OctreeSectorTest, DefaultSceneOptionsGiveOneAndFiveHundredEightyFiveSectors)
	{
		const SceneOctreeOptions options;

		const auto rendering = std::make_shared< RenderingOctree >(cube(1000.0F), options.renderingElementLimit);
		rendering->reserve(options.renderingReserveDepth);
		const auto physics = std::make_shared< PhysicsOctree >(cube(1000.0F), options.physicsElementLimit);
		physics->reserve(options.physicsReserveDepth);

		EXPECT_EQ(rendering->elementLimit(), 256U);
		EXPECT_EQ(rendering->getDepth(), 0U);
		EXPECT_EQ(rendering->getSectorCount(), 1U);
		EXPECT_EQ(physics->elementLimit(), 32U);
		EXPECT_EQ(physics->getDepth(), 3U);
		EXPECT_EQ(physics->getSectorCount(), 585U);
	}

	// Slot bits select the lower half of an axis: 4 for x, 2 for y, 1 for z. The box has its
	// centre at (8, 2, 0), so slot 5 takes lower x, upper y and lower z, giving maximum (8, 6, 0)
	// and minimum (4, 2, -4).
	TEST(OctreeSectorTest, SubSectorsFollowTheSlotTable)
	{
		/* Not centred on the origin, so that a sign mistake in a half shows. */
		const Box box{{12.0F, 6.0F, 4.0F}, {4.0F, -2.0F, -4.0F}};
		// A limit of 20 and enabled removal differ from the values used in most tests, which makes
		// the checks below show that children take both settings from their parent.
		const auto root = std::make_shared< RenderingOctree >(box, 20, true);
		root->expand();

		ASSERT_TRUE(root->isExpanded());

		for ( size_t slot = 0; slot < 8; ++slot )
		{
			const auto & child = root->subSectors()[slot];
			ASSERT_NE(child, nullptr);

			const bool lowerX = (slot & 4U) != 0;
			const bool lowerY = (slot & 2U) != 0;
			const bool lowerZ = (slot & 1U) != 0;
			const Box expected{{lowerX ? 8.0F : 12.0F, lowerY ? 2.0F : 6.0F, lowerZ ? 0.0F : 4.0F}, {lowerX ? 4.0F : 8.0F, lowerY ? -2.0F : 2.0F, lowerZ ? -4.0F : 0.0F}};

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				// Exact comparison works here because these corners and their midpoints are small
				// whole numbers, which a float holds without rounding.
				EXPECT_EQ(child->box().maximum[axis], expected.maximum[axis]) << "slot " << slot << " axis " << axis;
				EXPECT_EQ(child->box().minimum[axis], expected.minimum[axis]) << "slot " << slot << " axis " << axis;
			}

			EXPECT_EQ(child->getDistance(), 1U);
			EXPECT_EQ(child->parent(), root);
			EXPECT_EQ(child->elementLimit(), 20U);
			EXPECT_TRUE(child->isAutomaticRemovalEnabled());
			EXPECT_FALSE(child->isExpanded());
		}
	}

	// Sub-sector boxes include their faces, so a point on a centre plane fits several of them and
	// the lowest slot wins. (-1, 0, 0) fits slots 4, 5, 6 and 7 and goes to 4. (3, -8, 0) has
	// upper x, lower y and a z shared by both halves, so it goes to 2.
	TEST(OctreeSectorTest, PointsGoToTheFirstSlotWhoseClosedBoxHoldsThem)
	{
		const struct
		{
			Point point;
			std::vector< size_t > path;
		} cases[]{
			{{0, 0, 0}, {0}},          /* the centre: upper on every axis */
			{{-1, 0, 0}, {4}},
			{{0, -1, 0}, {2}},
			{{0, 0, -1}, {1}},
			{{-1, -1, -1}, {7}},
			{{8, 8, 8}, {0}},          /* the faces of the root belong to it */
			{{-8, -8, -8}, {7}},
			{{3, -8, 0}, {2}},
		};

		// Eight points share this tree and the limit is 8, so no child can overflow and split.
		// Each expected path therefore has a single slot.
		const auto root = std::make_shared< RenderingOctree >(cube(8.0F), 8);
		root->expand();

		for ( const auto & row : cases )
		{
			const auto element = OctreeElementDouble::atPoint("point", row.point);

			ASSERT_TRUE(root->insert(element));
			EXPECT_EQ(slotPath(sectorOf< false >(element)), row.path) << row.point[0] << ", " << row.point[1] << ", " << row.point[2];
		}

		/* Outside the root, even by a little: refused, nothing stored. */
		EXPECT_FALSE(root->insert(OctreeElementDouble::atPoint("outside", {8.001F, 0, 0})));
		EXPECT_EQ(root->subtreeElementCount(), std::size(cases));
	}

	// A box goes down only into a sub-sector that contains it whole. Six boxes stay below the
	// limit of 8, so nothing splits during insertion, and the explicit expansion is what
	// redistributes them.
	TEST(OctreeSectorTest, BoxesCrossingACentrePlaneStayInTheSectorAfterItExpands)
	{
		const auto root = std::make_shared< RenderingOctree >(cube(8.0F), 8);

		const std::vector< ElementPointer > crossing{
			OctreeElementDouble::withBox("x", {{0.5F, 3, 3}, {-0.5F, 2, 2}}),
			OctreeElementDouble::withBox("y", {{3, 0.5F, 3}, {2, -0.5F, 2}}),
			OctreeElementDouble::withBox("z", {{3, 3, 0.5F}, {2, 2, -0.5F}}),
			/* Overlaps the root without fitting in it. */
			OctreeElementDouble::withBox("out", {{9, 3, 3}, {7, 2, 2}}),
		};
		/* Touching the planes from one side fits in a sub-sector. */
		const auto touching = OctreeElementDouble::withBox("touching", {{1, 1, 1}, {0, 0, 0}});
		// Its maximum corner is the centre itself. The upper slots share only that corner with it,
		// so slot 7 is the one sub-sector that holds it whole.
		const auto below = OctreeElementDouble::withBox("below", {{0, 0, 0}, {-1, -1, -1}});

		for ( const auto & element : crossing )
		{
			ASSERT_TRUE(root->insert(element));
		}

		ASSERT_TRUE(root->insert(touching));
		ASSERT_TRUE(root->insert(below));
		root->expand();

		for ( const auto & element : crossing )
		{
			EXPECT_EQ(sectorOf< false >(element), root.get()) << element->name();
		}

		EXPECT_EQ(slotPath(sectorOf< false >(touching)), std::vector< size_t >{0});
		EXPECT_EQ(slotPath(sectorOf< false >(below)), std::vector< size_t >{7});
		EXPECT_EQ(root->elements().size(), crossing.size());

		/* An element that no longer meets the root is refused by it. */
		EXPECT_FALSE(root->insert(OctreeElementDouble::withBox("far", {{20, 20, 20}, {18, 18, 18}})));
	}

	// The split test looks at the count found on arrival, before the new element is added. The
	// ninth insertion finds 8, which is not above 8, and stays; the tenth finds 9 and splits the
	// leaf first.
	TEST(OctreeSectorTest, ALeafSplitsOnTheInsertionAfterItsLimitIsPassed)
	{
		const auto root = std::make_shared< RenderingOctree >(cube(8.0F), 8);
		std::vector< ElementPointer > elements;

		/* One or two per octant, so that the split pushes everything one level down and no further. */
		for ( size_t index = 0; index < 10; ++index )
		{
			// Index bits choose the octant as slot bits do. Indices 8 and 9 have none of the three
			// low bits set except the last one for 9, so they join slots 0 and 1. The small x
			// offset keeps the points distinct without moving them over a centre plane.
			const float x = (index & 4U) != 0 ? -4.0F : 4.0F;
			const float y = (index & 2U) != 0 ? -4.0F : 4.0F;
			const float z = (index & 1U) != 0 ? -4.0F : 4.0F;
			elements.push_back(OctreeElementDouble::atPoint("p" + std::to_string(index), {x + static_cast< float >(index) * 0.1F, y, z}));
		}

		for ( size_t index = 0; index < 9; ++index )
		{
			ASSERT_TRUE(root->insert(elements[index]));
		}

		/* Nine elements in a leaf of limit 8: still a leaf. */
		EXPECT_FALSE(root->isExpanded());
		EXPECT_EQ(root->elements().size(), 9U);

		ASSERT_TRUE(root->insert(elements[9]));

		EXPECT_TRUE(root->isExpanded());
		EXPECT_EQ(root->getDepth(), 1U);
		EXPECT_TRUE(root->elements().empty());
		EXPECT_EQ(root->subtreeElementCount(), 10U);

		for ( const auto & element : elements )
		{
			EXPECT_EQ(sectorOf< false >(element)->getDistance(), 1U) << element->name();
			// A tiny box around the position must fit whole, which shows that the sector is the
			// right octant and not merely one at the right depth.
			EXPECT_TRUE(sectorOf< false >(element)->isFullyContaining(boxAround(element->getWorldCoordinates().position(), 0.01F)));
		}
	}

	// Identical points cannot be separated by splitting, so only the depth limit ends the descent.
	// One sector splits per level and adds eight children, which gives 1 + 8 × MaximumDistance
	// sectors. The last leaf then keeps all twelve elements, above its limit of 8.
	TEST(OctreeSectorTest, ElementsAtOnePlaceStopSixteenLevelsDown)
	{
		const auto root = std::make_shared< RenderingOctree >(cube(8.0F), 8);
		std::vector< ElementPointer > elements;

		for ( size_t index = 0; index < 12; ++index )
		{
			elements.push_back(OctreeElementDouble::atPoint("same", {1.0F, 1.0F, 1.0F}));
			ASSERT_TRUE(root->insert(elements.back()));
		}

		EXPECT_EQ(root->getDepth(), RenderingOctree::MaximumDistance);
		EXPECT_EQ(root->getSectorCount(), 1U + 8U * RenderingOctree::MaximumDistance);

		const auto * deepest = sectorOf< false >(elements.front());
		EXPECT_EQ(deepest->getDistance(), RenderingOctree::MaximumDistance);
		EXPECT_EQ(deepest->elements().size(), elements.size());
		EXPECT_FALSE(deepest->isExpanded());
	}

	// Insertion returns false when the element is already stored where it belongs, and true when
	// it had to be moved. Reserving two levels puts the box spanning 4.5 to 5.5 in {0, 0} first,
	// and its mirror image in {7, 7} afterwards.
	TEST(OctreeSectorTest, InsertingAStoredElementKeepsOneCopy)
	{
		const auto root = std::make_shared< RenderingOctree >(cube(8.0F), 8);
		root->reserve(2);

		const auto element = OctreeElementDouble::withBox("e", boxAround({5, 5, 5}, 0.5F));

		ASSERT_TRUE(root->insert(element));
		EXPECT_FALSE(root->insert(element));
		EXPECT_EQ(walk(*root).size(), 1U);

		/* Moved and inserted again without an erasure: the old place is left, never a second copy. */
		element->moveTo(boxAround({-5, -5, -5}, 0.5F));

		EXPECT_TRUE(root->insert(element));
		EXPECT_EQ(walk(*root).size(), 1U);
		EXPECT_EQ(root->subtreeElementCount(), 1U);
		EXPECT_EQ(slotPath(sectorOf< false >(element)), (std::vector< size_t >{7, 7}));
	}

	// Placement by position and by box give different slots for these elements. The flat one has
	// no height in y; were its box used, it would cross the x and z centre planes and stay in the
	// root, whereas its position (4, -4, 4) leads to slot 2.
	TEST(OctreeSectorTest, RenderingOctreePlacesByRenderBoxOrElseByPosition)
	{
		const auto root = std::make_shared< RenderingOctree >(cube(8.0F), 8);
		root->expand();

		/* No render box: the position, as a point. */
		const auto pointLike = std::make_shared< OctreeElementDouble >("point", Point{4, 4, 4});
		/* A valid box wins over the position, even far from it. */
		const auto boxed = std::make_shared< OctreeElementDouble >("box", Point{4, 4, 4}, boxAround({-4, -4, -4}, 1.0F));
		/* A flat box is not valid: the position again. */
		const auto flat = std::make_shared< OctreeElementDouble >("flat", Point{4, -4, 4}, Box{{1, 1, 1}, {-1, 1, -1}});

		ASSERT_TRUE(root->insert(pointLike));
		ASSERT_TRUE(root->insert(boxed));
		ASSERT_TRUE(root->insert(flat));

		EXPECT_EQ(slotPath(sectorOf< false >(pointLike)), std::vector< size_t >{0});
		EXPECT_EQ(slotPath(sectorOf< false >(boxed)), std::vector< size_t >{7});
		EXPECT_EQ(slotPath(sectorOf< false >(flat)), std::vector< size_t >{2});
	}

	// The model's box is taken relative to the element's position (4, 4, 4). The sphere's -1 to 1
	// becomes 3 to 5 and fits slot 0, while the box from -5 to 1 in x becomes -1 to 5, crosses the
	// centre and stays in the root.
	TEST(OctreeSectorTest, PhysicsOctreePlacesByModelBoxOrElseByPosition)
	{
		const struct
		{
			const char * name;
			std::optional< OctreeCollisionModelDouble > model;
			bool stored;
			std::vector< size_t > path;
		} cases[]{
			/* The render box (around (-4, -4, -4)) is never read by the physics octree. */
			{"no model", std::nullopt, true, {0}},
			{"point model", OctreeCollisionModelDouble{0, {{30, 30, 30}, {-30, -30, -30}}}, true, {0}},
			{"sphere", OctreeCollisionModelDouble{1, {{1, 1, 1}, {-1, -1, -1}}}, true, {0}},
			{"box crossing the centre", OctreeCollisionModelDouble{2, {{1, 1, 1}, {-5, -1, -1}}}, true, {}},
			{"capsule", OctreeCollisionModelDouble{3, {{1, 1, 1}, {-1, -1, -1}}}, true, {0}},
			{"zero extent", OctreeCollisionModelDouble{2, {{1, 0, 1}, {-1, 0, -1}}}, false, {}},
		};

		const auto root = std::make_shared< PhysicsOctree >(cube(8.0F), 8);
		root->expand();

		for ( const auto & row : cases )
		{
			const auto element = std::make_shared< OctreeElementDouble >(row.name, Point{4, 4, 4}, boxAround({-4, -4, -4}, 1.0F));
			element->setCollisionModel(row.model);

			EXPECT_EQ(root->insert(element), row.stored) << row.name;

			if ( row.stored )
			{
				EXPECT_EQ(slotPath(sectorOf< true >(element)), row.path) << row.name;
			}
			else
			{
				// A refused element must be left without a link. slotPath could not show this, as
				// it returns an empty path both for null and for the root.
				EXPECT_EQ(sectorOf< true >(element), nullptr) << row.name;
			}

			/* The rendering link is untouched. */
			EXPECT_EQ(sectorOf< false >(element), nullptr) << row.name;
		}
	}

	// The depth passed to reserve is counted from the sector it is called on and is not added to
	// existing levels: reserving 1 and then 3 yields depth 3. The box from 4.5 to 5.5 goes through
	// 0 to 8 and 4 to 8, then into the lower half 4 to 6, hence {0, 0, 7}.
	TEST(OctreeSectorTest, ReserveExpandsLevelsButNotPastTheLimitNorWithAutomaticRemoval)
	{
		const auto root = std::make_shared< RenderingOctree >(cube(8.0F), 8);
		const auto element = OctreeElementDouble::withBox("kept", boxAround({5, 5, 5}, 0.5F));
		ASSERT_TRUE(root->insert(element));

		root->reserve(1);
		/* Reserving over existing sub-sectors keeps them and their elements. */
		root->reserve(3);

		EXPECT_EQ(root->getDepth(), 3U);
		EXPECT_EQ(root->getSectorCount(), 585U);
		EXPECT_EQ(slotPath(sectorOf< false >(element)), (std::vector< size_t >{0, 0, 7}));

		/* A sector at the depth limit stays a leaf. */
		const auto deep = std::make_shared< RenderingOctree >(cube(8.0F), 8);

		for ( size_t index = 0; index < 10; ++index )
		{
			ASSERT_TRUE(deep->insert(OctreeElementDouble::atPoint("same", {1, 1, 1})));
		}

		auto sector = deep;

		// The ten points share one place, so exactly one child per level has a non-zero subtree
		// count. Following it leads to the leaf at the depth limit, where the loop ends.
		while ( sector->isExpanded() )
		{
			for ( const auto & child : sector->subSectors() )
			{
				if ( child->subtreeElementCount() > 0 )
				{
					sector = child;

					break;
				}
			}
		}

		ASSERT_EQ(sector->getDistance(), RenderingOctree::MaximumDistance);
		sector->reserve(2);
		EXPECT_FALSE(sector->isExpanded());

		const Tests::TraceCapture traces;
		const auto automatic = std::make_shared< RenderingOctree >(cube(8.0F), 8, true);
		automatic->reserve(2);

		EXPECT_EQ(automatic->getSectorCount(), 1U);
		// Asking for two levels produces one warning, not one per level, and the tree stays a
		// single root.
		EXPECT_EQ(traces.count(Base::Severity::Warning, "OctreeSector", "Automatic empty subsectors removal is enabled !"), 1U);
	}

	// Erasure follows the element's link, not its current box. After the move the box lies in the
	// region of slot 7, yet erasing from there fails, while slot 0, whose subtree stores it,
	// succeeds.
	TEST(OctreeSectorTest, EraseFindsAMovedElementFromItsSectorAndNeverCollapses)
	{
		const auto root = std::make_shared< RenderingOctree >(cube(8.0F), 8);
		root->reserve(2);

		const auto element = OctreeElementDouble::withBox("e", boxAround({5, 5, 5}, 0.5F));
		ASSERT_TRUE(root->insert(element));

		/* Moved without being re-homed: the erasure still finds it where it is stored. */
		element->moveTo(boxAround({-5, -5, -5}, 0.5F));

		/* Not from a subtree that does not hold it. */
		EXPECT_FALSE(root->subSectors()[7]->erase(element));
		EXPECT_TRUE(root->subSectors()[0]->erase(element));
		EXPECT_EQ(sectorOf< false >(element), nullptr);
		EXPECT_EQ(root->subtreeElementCount(), 0U);
		// 1 + 8 + 64 = 73: the emptied sectors remain, since erasing does not remove any.
		EXPECT_EQ(root->getSectorCount(), 73U);
		EXPECT_FALSE(root->erase(element, false));
	}

	// The warning needs both conditions: the call is made on a root and the flag is set. A
	// sub-sector stays silent even when asked, because it sees only its part of the tree.
	TEST(OctreeSectorTest, ErasingAnAbsentElementWarnsOnlyFromARootWhenAsked)
	{
		const auto root = std::make_shared< RenderingOctree >(cube(8.0F), 8);
		root->expand();
		const auto ghost = OctreeElementDouble::atPoint("ghost", {1, 1, 1});

		const Tests::TraceCapture traces;

		EXPECT_FALSE(root->erase(ghost, false));
		EXPECT_TRUE(traces.entries().empty());

		EXPECT_FALSE(root->subSectors()[0]->erase(ghost, true));
		EXPECT_TRUE(traces.entries().empty());

		EXPECT_FALSE(root->erase(ghost, true));
		EXPECT_EQ(traces.count(Base::Severity::Warning, "OctreeSector", NotPartWarning), 1U);
		EXPECT_FALSE(root->erase(nullptr));
	}

	// std::bad_weak_ptr is what shared_from_this throws for an object that no shared pointer owns,
	// as with this one on the stack. The second check shows that the failed call leaves the sector
	// a leaf.
	TEST(OctreeSectorTest, ExpandingASectorNotOwnedBySharedPointerThrows)
	{
		RenderingOctree loose{cube(8.0F), 8};

		EXPECT_THROW(loose.expand(), std::bad_weak_ptr);
		EXPECT_FALSE(loose.isExpanded());
	}

	// The three boxes start at different depths: "deep" in {0, 0, 0}, "middle" in slot 0 because 3
	// to 5 crosses its centre plane at 4, and "top" in the root. Collapsing slot 0 gathers the
	// first two and leaves the root's own element alone.
	TEST(OctreeSectorTest, CollapseGathersTheSubtreeIntoTheSector)
	{
		const auto root = std::make_shared< RenderingOctree >(cube(8.0F), 8);
		root->reserve(3);

		std::vector< ElementPointer > elements{
			OctreeElementDouble::withBox("deep", boxAround({7.5F, 7.5F, 7.5F}, 0.2F)),
			OctreeElementDouble::withBox("middle", boxAround({4, 4, 4}, 1.0F)),
			OctreeElementDouble::withBox("top", boxAround({0, 0, 0}, 1.0F)),
		};

		for ( const auto & element : elements )
		{
			ASSERT_TRUE(root->insert(element));
		}

		const auto & slotZero = root->subSectors()[0];
		slotZero->collapse();

		EXPECT_FALSE(slotZero->isExpanded());
		// Slot 0 loses its 8 children and 64 grandchildren, so 585 becomes 513. The terms count
		// the root, its eight children, and the two levels below the seven untouched ones.
		EXPECT_EQ(root->getSectorCount(), 1U + 8U + 7U * 8U + 7U * 64U);
		EXPECT_EQ(sectorOf< false >(elements[0]), slotZero.get());
		EXPECT_EQ(sectorOf< false >(elements[1]), slotZero.get());
		EXPECT_EQ(sectorOf< false >(elements[2]), root.get());
		EXPECT_EQ(slotZero->subtreeElementCount(), 2U);
		EXPECT_EQ(root->subtreeElementCount(), 3U);

		/* A collapsed sector splits again under the same rules. */
		slotZero->expand();
		// expand creates one level only, so the element formerly at {0, 0, 0} now stops at {0, 0}.
		EXPECT_EQ(slotPath(sectorOf< false >(elements[0])), (std::vector< size_t >{0, 0}));
	}

	// Removal happens on insertion, not on erasure, so the tree is still expanded after the eight
	// erasures.
	TEST(OctreeSectorTest, AutomaticRemovalCollapsesASparseSectorAnInsertionPasses)
	{
		const auto root = std::make_shared< RenderingOctree >(cube(8.0F), 10, true);
		std::vector< ElementPointer > elements;

		// The limit is 10, so the eleventh insertion still finds an acceptable count and the
		// twelfth, finding 11, splits the root. The points alternate between slots 0 and 4.
		for ( size_t index = 0; index < 12; ++index )
		{
			elements.push_back(OctreeElementDouble::atPoint("p", {static_cast< float >(index % 2 == 0 ? 4 : -4), 4, 4}));
			ASSERT_TRUE(root->insert(elements.back()));
		}

		ASSERT_TRUE(root->isExpanded());

		/* Down to four: below half the limit (5); the next insertion collapses the root and stays there. */
		for ( size_t index = 0; index < 8; ++index )
		{
			ASSERT_TRUE(root->erase(elements[index]));
		}

		EXPECT_TRUE(root->isExpanded());

		const auto last = OctreeElementDouble::atPoint("last", {4, 4, 4});
		ASSERT_TRUE(root->insert(last));

		EXPECT_FALSE(root->isExpanded());
		EXPECT_EQ(root->elements().size(), 5U);
		EXPECT_EQ(sectorOf< false >(last), root.get());
	}

	// Insertion into one kind of tree leaves the other kind's link alone, but a second tree of the
	// same kind takes the element over and removes it from the first, including from its counts.
	TEST(OctreeSectorTest, AnElementLivesInOneTreeOfEachKind)
	{
		const auto element = OctreeElementDouble::withBox("shared", boxAround({5, 5, 5}, 0.5F));
		const auto rendering = std::make_shared< RenderingOctree >(cube(8.0F), 8);
		auto physics = std::make_shared< PhysicsOctree >(cube(8.0F), 8);
		rendering->reserve(1);

		ASSERT_TRUE(rendering->insert(element));
		ASSERT_TRUE(physics->insert(element));
		EXPECT_EQ(sectorOf< false >(element)->getDistance(), 1U);
		EXPECT_EQ(sectorOf< true >(element), physics.get());

		/* A rebuilt tree of the same kind takes it from the old one. */
		const auto rebuilt = std::make_shared< RenderingOctree >(cube(8.0F), 8);
		ASSERT_TRUE(rebuilt->insert(element));

		EXPECT_EQ(sectorOf< false >(element), rebuilt.get());
		EXPECT_TRUE(walk(*rendering).empty());
		EXPECT_EQ(rendering->subtreeElementCount(), 0U);
		EXPECT_FALSE(rendering->erase(element, false));
		EXPECT_EQ(sectorOf< true >(element), physics.get());

		/* A released tree lets go of its elements' links. */
		const std::weak_ptr< PhysicsOctree > watch = physics;
		physics.reset();
		EXPECT_TRUE(watch.expired());
		EXPECT_EQ(sectorOf< true >(element), nullptr);
		EXPECT_EQ(sectorOf< false >(element), rebuilt.get());
	}

	// A child does not keep its parent alive. Holding slot 0 while the root goes away makes it a
	// root itself: its distance drops from 1 to 0, and the element's path shortens from {0, 0} to
	// {0}.
	TEST(OctreeSectorTest, AReleasedParentLeavesAHeldSubSectorARoot)
	{
		auto root = std::make_shared< RenderingOctree >(cube(8.0F), 8);
		root->reserve(2);
		const auto element = OctreeElementDouble::withBox("e", boxAround({5, 5, 5}, 0.5F));
		ASSERT_TRUE(root->insert(element));

		const auto held = root->subSectors()[0];
		root.reset();

		EXPECT_TRUE(held->isRoot());
		EXPECT_EQ(held->parent(), nullptr);
		EXPECT_EQ(held->getDistance(), 0U);
		EXPECT_EQ(slotPath(sectorOf< false >(element)), std::vector< size_t >{0});
		EXPECT_TRUE(held->erase(element));
	}

	// Erasing first would leave eight in the leaf, which is not above the limit, so the following
	// insertion would not split it. reinsert has to reach the same result although the element is
	// still counted in the leaf when it starts.
	TEST(OctreeSectorTest, ReinsertDoesNotCountTheElementInItsOwnLeaf)
	{
		const auto root = std::make_shared< RenderingOctree >(cube(8.0F), 8);
		std::vector< ElementPointer > elements;

		for ( size_t index = 0; index < 9; ++index )
		{
			elements.push_back(OctreeElementDouble::atPoint("p", {static_cast< float >(index) - 4.0F, 1, 1}));
			ASSERT_TRUE(root->insert(elements.back()));
		}

		/* A full leaf (nine of limit 8): erasing one and inserting it again would not split it, nor does re-homing it. */
		elements.front()->setPosition({-4.0F, 2, 2});
		EXPECT_TRUE(root->reinsert(elements.front()));
		EXPECT_FALSE(root->isExpanded());
		EXPECT_EQ(root->elements().size(), 9U);

		/* Any other element reaching it splits it. */
		EXPECT_TRUE(root->insert(OctreeElementDouble::atPoint("tenth", {5, 5, 5})));
		EXPECT_TRUE(root->isExpanded());
	}

	/* The re-homing from the element's own sector must leave the tree the text's erase-then-insert builds. */
	TEST(OctreeSectorTest, ReinsertBuildsTheSameTreeAsEraseThenInsert)
	{
		constexpr size_t ElementCount{1500};
		constexpr size_t MoveCount{6000};

		// Both trees have the same bounds and limit and receive the same elements in the same
		// order. Any difference in sectors can then come only from the way moves are handled.
		const auto local = std::make_shared< RenderingOctree >(cube(100.0F), 8);
		const auto reference = std::make_shared< RenderingOctree >(cube(100.0F), 8);
		std::vector< ElementPointer > ours;
		std::vector< ElementPointer > theirs;
		RandomPlacement random{std::mt19937{42U}};

		for ( size_t index = 0; index < ElementCount; ++index )
		{
			ours.push_back(std::make_shared< OctreeElementDouble >("e" + std::to_string(index)));
			random.place(*ours.back());
			// The copy is made after placement and before either insertion, so it is taken from an
			// element that no tree stores yet.
			theirs.push_back(std::make_shared< OctreeElementDouble >(*ours.back()));

			ASSERT_TRUE(local->insert(ours.back()));
			ASSERT_TRUE(reference->insert(theirs.back()));
		}

		std::uniform_int_distribution< size_t > pick{0, ElementCount - 1};
		std::uniform_real_distribution< float > step{-1.0F, 1.0F};

		for ( size_t move = 0; move < MoveCount; ++move )
		{
			const size_t index = pick(random.engine);
			auto & element = *ours[index];

			if ( move % 50 == 0 )
			{
				/* Now and then out of the cube, or teleported. */
				random.place(element);

				// Every hundredth move replaces the random placement with a box from 149 to 151 in
				// x, outside the cube; the other multiples of 50 keep the placement. Elements sent
				// out may be picked again, which also exercises reinsert on an element that is not
				// stored.
				if ( move % 100 == 0 )
				{
					element.moveTo(boxAround({150, 0, 0}, 1.0F));
				}
			}
			else
			{
				const Point shift{step(random.engine), step(random.engine), step(random.engine)};
				auto box = element.getWorldRenderBoundingBox();

				if ( box.isValid() )
				{
					element.moveTo({box.maximum + shift, box.minimum + shift});
				}
				else
				{
					element.setPosition(element.getWorldCoordinates().position() + shift);
				}
			}

			// The box is copied first and the position last, so the copied position is the one
			// left standing for a point, whose empty box makes the tree place it by position.
			theirs[index]->moveTo(element.getWorldRenderBoundingBox());
			theirs[index]->setPosition(element.getWorldCoordinates().position());

			const bool kept = local->reinsert(ours[index]);
			// The result is ignored and the warning disabled, because an element that left the
			// cube earlier is legitimately absent here.
			reference->erase(theirs[index], false);
			const bool inserted = reference->insert(theirs[index]);

			ASSERT_EQ(kept, inserted) << "move " << move;
			/* Splits never undo themselves: a split of one tree that the other lacks would heal later, unseen. */
			ASSERT_EQ(local->getSectorCount(), reference->getSectorCount()) << "move " << move;
		}

		ASSERT_EQ(local->getSectorCount(), reference->getSectorCount());
		EXPECT_EQ(local->getDepth(), reference->getDepth());
		EXPECT_EQ(local->subtreeElementCount(), reference->subtreeElementCount());

		for ( size_t index = 0; index < ElementCount; ++index )
		{
			const auto * mine = sectorOf< false >(ours[index]);
			const auto * other = sectorOf< false >(theirs[index]);

			// Absence is compared before the paths, since slotPath would report an unstored
			// element and one in the root alike.
			ASSERT_EQ(mine == nullptr, other == nullptr) << ours[index]->name();

			if ( mine != nullptr )
			{
				// The sectors belong to different trees, so their addresses always differ and only
				// their slot paths can be compared.
				EXPECT_EQ(slotPath(mine), slotPath(other)) << ours[index]->name();
			}
		}
	}

	/* After random moves every element lies in the deepest sector that holds it whole, once, and every count is right. */
	TEST(OctreeSectorTest, AfterRandomMovesEachBoxLiesInTheDeepestSectorHoldingIt)
	{
		constexpr size_t ElementCount{10000};
		constexpr size_t MoveCount{20000};

		const struct
		{
			size_t elementLimit;
			size_t reserveDepth;
		} trees[]{{256, 0}, {32, 3}};

		for ( const auto & tree : trees )
		{
			SCOPED_TRACE(tree.elementLimit);
			const auto root = std::make_shared< RenderingOctree >(cube(100.0F), tree.elementLimit);
			root->reserve(tree.reserveDepth);

			std::vector< ElementPointer > elements;
			RandomPlacement random{std::mt19937{7U}};
			std::uniform_real_distribution< float > size{0.05F, 6.0F};

			for ( size_t index = 0; index < ElementCount; ++index )
			{
				elements.push_back(std::make_shared< OctreeElementDouble >("e" + std::to_string(index)));
				const Point centre = random.point(90.0F);
				const Point half{size(random.engine), size(random.engine), size(random.engine)};
				elements.back()->moveTo({centre + half, centre + half * -1.0F});
				ASSERT_TRUE(root->insert(elements.back()));
			}

			std::uniform_int_distribution< size_t > pick{0, ElementCount - 1};
			std::uniform_real_distribution< float > step{-4.0F, 4.0F};

			for ( size_t move = 0; move < MoveCount; ++move )
			{
				auto & element = elements[pick(random.engine)];
				const auto box = element->getWorldRenderBoundingBox();
				const Point shift{step(random.engine), step(random.engine), step(random.engine)};
				element->moveTo({box.maximum + shift, box.minimum + shift});

				/* Everything stays within ±100 (centres start within ±90 and walk little). */
				ASSERT_TRUE(root->reinsert(element));
			}

			// Gathered once the moves are over, because reinsertion may split leaves and the scan
			// needs the final set of sectors.
			std::vector< const RenderingOctree * > sectors;
			collectSectors(*root, sectors);

			for ( const auto & element : elements )
			{
				const auto box = element->getWorldRenderBoundingBox();
				// The root is the starting answer, as it also stores boxes that overlap it without
				// fitting inside.
				const RenderingOctree * deepest = root.get();

				for ( const auto * sector : sectors )
				{
					// Sectors of equal depth share at most their faces, and these boxes have a
					// positive size, so no more than one sector per depth can contain a box and
					// the strict comparison leaves no ties.
					if ( sector->isFullyContaining(box) && sector->getDistance() > deepest->getDistance() )
					{
						deepest = sector;
					}
				}

				ASSERT_EQ(sectorOf< false >(element), deepest) << element->name();
				const auto stored = deepest->elements();
				ASSERT_EQ(std::count(stored.begin(), stored.end(), element), 1) << element->name();
			}

			/* Each element once in the tree, and each sector's count equal to what a walk finds below it. */
			const auto all = walk(*root);
			EXPECT_EQ(all.size(), ElementCount);
			// The total alone could hide one element missing and another visited twice. Distinct
			// pointers reaching the same number rule that out.
			EXPECT_EQ(std::unordered_set< ElementPointer >(all.begin(), all.end()).size(), ElementCount);

			for ( const auto * sector : sectors )
			{
				ASSERT_EQ(sector->subtreeElementCount(), walk(*sector).size());
			}
		}
	}

	// Follows one physics box, 0.5 around the position, over a face at x = 8. At x = 8 it spans
	// 7.5 to 8.5, still overlaps the cube and belongs to the root. At x = 9 it starts at 8.5, so
	// reinsert returns false and drops the element.
	TEST(OctreeSectorTest, ReinsertErasesAnElementThatLeftTheCube)
	{
		const auto root = std::make_shared< PhysicsOctree >(cube(8.0F), 8);
		root->reserve(1);

		const auto element = std::make_shared< OctreeElementDouble >("body", Point{4, 4, 4});
		element->setCollisionModel(OctreeCollisionModelDouble{2, {{0.5F, 0.5F, 0.5F}, {-0.5F, -0.5F, -0.5F}}});
		ASSERT_TRUE(root->insert(element));

		/* Straddling a face of the cube: the root. */
		element->setPosition({8, 4, 4});
		EXPECT_TRUE(root->reinsert(element));
		EXPECT_EQ(sectorOf< true >(element), root.get());

		element->setPosition({9, 4, 4});
		EXPECT_FALSE(root->reinsert(element));
		EXPECT_EQ(sectorOf< true >(element), nullptr);
		EXPECT_EQ(root->subtreeElementCount(), 0U);

		/* Back inside: stored again. */
		element->setPosition({-4, 4, 4});
		// The element has no link at this point, so reinsert acts as a plain insertion. Lower x
		// with upper y and z gives slot 4.
		EXPECT_TRUE(root->reinsert(element));
		EXPECT_EQ(slotPath(sectorOf< true >(element)), std::vector< size_t >{4});
	}
}
