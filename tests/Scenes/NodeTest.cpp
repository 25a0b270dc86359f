/*
 * Exercises the scene's node tree: creating, destroying and trimming children, crawling,
 * notifications, rendering slots, culling and physics corrections. The fixture gives each of its
 * tests a fresh scene, and the tests hang their nodes under its root. Logged refusals are counted
 * through the trace capture, and notifications are turned into comparable records by the listener.
 * Tests often keep their own shared pointers to nodes, so that a node removed from the tree can
 * still be inspected and its address still compared.
 */
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/Frustum.hpp"
#include "Physics/BoxCollisionModel.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/NodeCrawler.hpp"
#include "Scenes/Scene.hpp"
#include "Support/ObserverDoubles.hpp"
#include "Support/SceneTesting.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
using Scenes::Node;
using Frame = Node::Frame;
using Vector3 = Node::Vector3;

namespace
{
	/** @brief One notification heard: its code and the node of its payload (null for another payload). */
	struct Heard
	{
		int32_t code;
		// Kept as a bare address for comparison and never dereferenced. The test must hold the
		// node itself, or a later node could reuse the address and compare equal.
		const Node * payload;

		// Comparing code and address lets a whole expected sequence be checked with one equality
		// between vectors, order included.
		bool operator== (const Heard &) const = default;
	};

	/** @brief Observes a node and keeps, in order, the codes and node payloads it notifies. */
	class TreeListener final : public Base::ObserverTrait
	{
		public:

			// Observation starts here, so whatever was created before the listener is absent from
			// its record.
			explicit TreeListener (Node & node) { this->observe(&node); }

			bool
			onNotification (const Base::ObservableTrait * /*observable*/, int32_t code, const Base::Any & data) override
			{
				// The typed read gives null when the payload is of another type. The entry is then
				// still recorded, with a null node, so no notification is lost from the sequence.
				const auto * node = data.get< std::shared_ptr< Node > >();
				heard.push_back({code, node != nullptr ? node->get() : nullptr});

				return true;
			}

			/** @brief The codes of the tree (37 to 41) heard, in order. */
			[[nodiscard]]
			std::vector< Heard >
			treeCodes () const
			{
				std::vector< Heard > codes;

				for ( const auto & entry : heard )
				{
					// The test is a range, so it relies on the tree codes having consecutive
					// values. Codes outside it are left out here but remain in the full record.
					if ( entry.code >= Node::SubNodeCreating && entry.code <= Node::NodeCollision )
					{
						codes.push_back(entry);
					}
				}

				return codes;
			}

			// Unfiltered and public: tests clear it between two phases, and checking that it is
			// empty is stricter than checking the filtered tree codes.
			std::vector< Heard > heard;
	};

	/** @brief A scene with its root node, the tree of each test hanging under it. */
	class NodeTreeTest : public testing::Test
	{
		protected:

			[[nodiscard]] Node & root () const { return *m_scene.root(); }

			// Declared before the trace capture, so the scene is built before the capture exists
			// and outlives it.
			Scenes::Scene m_scene{Tests::makeScene("NodeTreeTest")};
			Tests::TraceCapture m_traces;
	};

	// Lists names in the order the crawler fetches them. The start node is missing from the result
	// because it is current before the first fetch; a null start gives an empty list.
	[[nodiscard]]
	std::vector< std::string >
	walkNames (const std::shared_ptr< Node > & start)
	{
		std::vector< std::string > names;
		Scenes::NodeCrawler< Node > crawler{start};

		while ( crawler.fetchNextNode() )
		{
			names.push_back(crawler.currentNode()->name());
		}

		return names;
	}
}

TEST_F(NodeTreeTest, RefusesTheReservedNameAtEveryLevelAndDuplicatesAtOneLevel)
{
	const auto child = root().createChild("child");
	// The table below takes the child's raw pointer and the loop dereferences it, so a failed
	// creation has to stop the test here.
	ASSERT_NE(child, nullptr);

	struct Case
	{
		const char * label;
		Node * parent;
		const char * name;
		const char * error;
	};

	const Case cases[]{
		{"root under the root", &root(), "root", "The node name 'root' is reserved !"},
		{"root under a child", child.get(), "root", "The node name 'root' is reserved !"},
		{"a sibling's name", &root(), "child", "The node name 'child' is already used at this level !"}
	};

	for ( const auto & [label, parent, name, error] : cases )
	{
		SCOPED_TRACE(label);
		// The first two cases expect the same message. Without this, the second would count two
		// errors instead of one.
		m_traces.clear();

		// The size is taken before the attempt, so a refused node that was inserted all the same
		// would show as one child more.
		const auto childrenBefore = parent->children().size();

		EXPECT_EQ(parent->createChild(name), nullptr);
		EXPECT_EQ(parent->children().size(), childrenBefore);
		EXPECT_EQ(m_traces.count(Base::Severity::Error, "Node", error), 1U);
	}

	EXPECT_EQ(root().findChild("root"), nullptr);

	/* The same name is free under another parent. */
	const auto grandchild = child->createChild("child");
	ASSERT_NE(grandchild, nullptr);
	EXPECT_EQ(child->findChild("child"), grandchild);
	EXPECT_EQ(root().findChild("child"), child);
}

TEST_F(NodeTreeTest, AcceptsTwoHundredFiftySixLevelsAndRefusesTheNext)
{
	auto deepest = m_scene.root();

	// The root is level 0, so the node made in the last pass sits at level 256, the deepest one
	// accepted.
	for ( int level = 1; level <= 256; ++level )
	{
		auto next = deepest->createChild("n" + std::to_string(level));
		ASSERT_NE(next, nullptr) << "level " << level;
		deepest = std::move(next);
	}

	EXPECT_EQ(deepest->level(), 256U);
	// Depth is one less than level below the root: 256 levels give 255.
	EXPECT_EQ(deepest->getDepth(), 255U);
	EXPECT_EQ(deepest->getRoot(), m_scene.root());

	m_traces.clear();
	EXPECT_EQ(deepest->createChild("n257"), nullptr);
	EXPECT_FALSE(deepest->hasChildren());
	EXPECT_EQ(m_traces.count(Base::Severity::Error, "Node", "The node 'n257' would sit 257 levels under the root, beyond the 256 allowed : refused !"), 1U);
}

TEST_F(NodeTreeTest, DepthCountsTheLevelsBelowTheRootsChildren)
{
	const auto child = root().createChild("child");
	const auto grandchild = child->createChild("grandchild");

	// The root and its direct children both have depth 0, so depth cannot tell them apart;
	// isRoot() does.
	EXPECT_EQ(root().getDepth(), 0U);
	EXPECT_EQ(child->getDepth(), 0U);
	EXPECT_EQ(grandchild->getDepth(), 1U);
	EXPECT_TRUE(root().isRoot());
	EXPECT_FALSE(child->isRoot());
}

TEST_F(NodeTreeTest, CreationNotifiesTheParentThenTheChildAndAncestorsReEmitIt)
{
	const auto child = root().createChild("child");
	// Attached to the root only, and after the child exists: what it hears next comes from one
	// level further down and has travelled up.
	TreeListener onRoot{root()};

	const auto grandchild = child->createChild("grandchild");

	/* The child's own codes, heard through the root unchanged. */
	EXPECT_EQ(onRoot.treeCodes(), (std::vector< Heard >{{Node::SubNodeCreating, child.get()}, {Node::SubNodeCreated, grandchild.get()}}));

	onRoot.heard.clear();
	// Collisions climb the same way as creations. Only the code is compared here, not the payload.
	grandchild->onCollision(2.5F);
	ASSERT_EQ(onRoot.treeCodes().size(), 1U);
	EXPECT_EQ(onRoot.treeCodes()[0].code, Node::NodeCollision);
}

TEST_F(NodeTreeTest, TwoDeletionsGiveTwoDeletingCodesAndOneDeleted)
{
	const auto parent = root().createChild("parent");
	// Both children stay held past their removal, so their addresses remain valid for the
	// comparison at the end.
	const auto first = parent->createChild("a");
	const auto second = parent->createChild("b");
	const auto leaf = root().createChild("leaf");
	TreeListener listener{*parent};
	TreeListener onLeaf{*leaf};

	// With no child to remove, nothing at all is notified, not even the closing deleted code.
	leaf->destroyChildren();
	EXPECT_TRUE(onLeaf.heard.empty());

	parent->destroyChildren();

	// One deleting code per child, carrying that child and sent in name order, then a single
	// deleted code carrying the parent.
	EXPECT_EQ(listener.treeCodes(), (std::vector< Heard >{{Node::SubNodeDeleting, first.get()}, {Node::SubNodeDeleting, second.get()}, {Node::SubNodeDeleted, parent.get()}}));
	EXPECT_FALSE(parent->hasChildren());
}

TEST_F(NodeTreeTest, DestroyingAChildClearsItsComponentsAndItsSubTree)
{
	const auto child = root().createChild("child");
	const auto grandchild = child->createChild("grandchild");
	Tests::linkRecorder(*child, "onChild");
	Tests::linkRecorder(*grandchild, "onGrandchild");
	TreeListener listener{root()};

	// An unknown name returns false and notifies nothing, so the sequence checked further down
	// starts from an empty record.
	EXPECT_FALSE(root().destroyChild("absent"));
	EXPECT_TRUE(listener.treeCodes().empty());

	// The root announces the child before tearing it down. The child's own pair of codes for the
	// grandchild therefore falls between the root's deleting and deleted codes.
	EXPECT_TRUE(root().destroyChild("child"));

	EXPECT_EQ(root().findChild("child"), nullptr);
	EXPECT_EQ(child->componentCount(), 0U);
	EXPECT_EQ(grandchild->componentCount(), 0U);
	EXPECT_FALSE(child->hasChildren());

	/* The child's own deletion of the grandchild comes first, re-emitted, then the root's. */
	EXPECT_EQ(listener.treeCodes(), (std::vector< Heard >{
		{Node::SubNodeDeleting, child.get()},
		{Node::SubNodeDeleting, grandchild.get()},
		{Node::SubNodeDeleted, child.get()},
		{Node::SubNodeDeleted, &root()}
	}));
	/* The removed child, still held here, no longer reports to the tree. */
	listener.heard.clear();
	child->onCollision(1.0F);
	EXPECT_TRUE(listener.heard.empty());
	EXPECT_FALSE(root().isObserving(child.get()));
}

TEST_F(NodeTreeTest, TrimmingRemovesDiscardedNodesWithTheirSubTreesAndKeepsTheRest)
{
	const auto a = root().createChild("a");
	const auto b = root().createChild("b");
	const auto c = root().createChild("c");
	const auto cKept = c->createChild("kept");
	const auto cDropped = c->createChild("dropped");
	const auto underDropped = cDropped->createChild("under");
	Tests::linkRecorder(*underDropped, "component");

	/* Two neighbours: the walk goes on after each removal. */
	a->discard();
	b->discard();
	// Its parent is not discarded, which shows that the trim also goes down into the nodes it
	// keeps.
	cDropped->discard();

	root().trimTree();

	EXPECT_EQ(root().findChild("a"), nullptr);
	EXPECT_EQ(root().findChild("b"), nullptr);
	EXPECT_EQ(root().findChild("c"), c);
	EXPECT_EQ(c->findChild("kept"), cKept);
	EXPECT_EQ(c->findChild("dropped"), nullptr);
	// The dropped node is still held here, so its emptied children can be checked: trimming tears
	// down the whole branch instead of just detaching its top.
	EXPECT_FALSE(cDropped->hasChildren());
	EXPECT_EQ(underDropped->componentCount(), 0U);
}

/* The children's index holds the map's own entries in its order after each kind of change of the map; a change it
 * missed would leave an entry out, or one the map has freed. */
TEST_F(NodeTreeTest, TheChildrenIndexFollowsTheMapThroughEachChange)
{
	const auto parent = root().createChild("parent");

	// Steps are cumulative: each change starts from the children left by the one before, so their
	// order matters. Trimming k, q and x from c, k, q, x leaves c, and b and d are then added on
	// either side of it.
	struct Step
	{
		const char * label;
		std::function< void () > change;
		std::vector< std::string > names;
	};

	const std::vector< Step > steps{
		{"created out of order", [&] { for ( const char * name : {"m", "c", "x", "a", "q", "k"} ) { ASSERT_NE(parent->createChild(name), nullptr); } }, {"a", "c", "k", "m", "q", "x"}},
		{"a taken name refused", [&] { EXPECT_EQ(parent->createChild("c"), nullptr); }, {"a", "c", "k", "m", "q", "x"}},
		{"the first destroyed", [&] { ASSERT_TRUE(parent->destroyChild("a")); }, {"c", "k", "m", "q", "x"}},
		{"a middle one destroyed", [&] { ASSERT_TRUE(parent->destroyChild("m")); }, {"c", "k", "q", "x"}},
		{"an unknown name destroyed", [&] { EXPECT_FALSE(parent->destroyChild("b")); }, {"c", "k", "q", "x"}},
		{"two neighbours and the last trimmed", [&] { for ( const char * name : {"k", "q", "x"} ) { parent->findChild(name)->discard(); } root().trimTree(); }, {"c"}},
		{"created before and after the one left", [&] { ASSERT_NE(parent->createChild("b"), nullptr); ASSERT_NE(parent->createChild("d"), nullptr); }, {"b", "c", "d"}},
		{"all destroyed", [&] { parent->destroyChildren(); }, {}},
		{"created again", [&] { ASSERT_NE(parent->createChild("z"), nullptr); }, {"z"}},
	};

	for ( const auto & [label, change, names] : steps )
	{
		// An ASSERT failing inside a change leaves only that lambda. The checks below still run
		// and report the step's label.
		change();
		const auto & children = parent->children();
		// Entries are compared by address, since a copy with the same name and node would pass a
		// comparison by value.
		std::vector< const void * > indexed;
		std::vector< std::pair< std::string, const Scenes::Node * > > held;
		parent->childrenInOrder().forEach([&indexed, &held] (const auto & child) {
			indexed.push_back(&child.entry());
			held.emplace_back(child.name(), child.object());
		});

		ASSERT_EQ(children.size(), names.size()) << label;
		// Both sizes must match before the loop, which advances the map's iterator and indexes the
		// names once per indexed entry; a longer index would run past their ends.
		ASSERT_EQ(indexed.size(), children.size()) << label;
		auto entry = children.begin();

		for ( size_t index = 0; index < indexed.size(); ++index, ++entry )
		{
			EXPECT_EQ(indexed[index], static_cast< const void * >(&*entry)) << label << ": " << index;
			EXPECT_EQ(entry->first, names[index]) << label;
			EXPECT_EQ(held[index].first, entry->first) << label;
			EXPECT_EQ(held[index].second, entry->second.get()) << label;
		}
	}

	/* The grandchildren of a trimmed child went with it: its own index was emptied with its map. */
	const auto grand = parent->findChild("z")->createChild("g");
	ASSERT_NE(grand, nullptr);
	// The last step left z as the only child, so trimming it empties the parent's index as well.
	const auto z = parent->findChild("z");
	z->discard();
	root().trimTree();
	EXPECT_TRUE(parent->childrenInOrder().empty());
	EXPECT_TRUE(z->childrenInOrder().empty());
}

TEST_F(NodeTreeTest, TheRootCannotBeDiscardedNorPushed)
{
	// Both calls are refused with a trace of their own, an error for the discard and a warning for
	// the push, and the root keeps its state.
	root().discard();
	root().accelerate(2.0F);

	EXPECT_FALSE(root().isFlagEnabled(Node::Discarded));
	EXPECT_EQ(m_traces.count(Base::Severity::Error, "Node", "You cannot discard the root Node !"), 1U);
	EXPECT_EQ(m_traces.count(Base::Severity::Warning, "Node", "You can't set impulse to the root node !"), 1U);
	EXPECT_EQ(root().name(), "root");
	EXPECT_FALSE(root().isMovable());
	EXPECT_TRUE(root().createChild("child")->isMovable());
}

TEST_F(NodeTreeTest, CrawlerVisitsSiblingsInDescendingOrderEachBeforeItsSubTreeAndSkipsDiscarded)
{
	const auto a = root().createChild("a");
	a->createChild("a1");
	a->createChild("a2");
	root().createChild("b");
	const auto c = root().createChild("c");
	c->createChild("c1");
	const auto d = root().createChild("d");
	d->createChild("d1");
	// The node is only flagged, not trimmed, so it is still in the tree during the walk. The
	// crawler must pass over it and over d1 beneath it.
	d->discard();

	EXPECT_EQ(walkNames(m_scene.root()), (std::vector< std::string >{"c", "c1", "b", "a", "a2", "a1"}));

	/* The start node is current before the first fetch but never fetched; the end leaves no current node. */
	Scenes::NodeCrawler< const Node > crawler{std::shared_ptr< const Node >{a}};
	EXPECT_EQ(crawler.currentNode(), a);
	EXPECT_TRUE(crawler.fetchNextNode());
	EXPECT_EQ(crawler.currentNode()->name(), "a2");
	EXPECT_TRUE(crawler.fetchNextNode());
	// The two fetches gave a2 and a1. The crawl ends there without moving on to b or c: it stays
	// inside the start node's sub-tree.
	EXPECT_FALSE(crawler.fetchNextNode());
	EXPECT_EQ(crawler.currentNode(), nullptr);

	EXPECT_TRUE(walkNames(nullptr).empty());
}

TEST_F(NodeTreeTest, EveryRenderSlotStartsAtTheCreationWorldFrame)
{
	// No rotation or scaling is involved, so world positions simply add up: 10 + 1 gives 11 on X
	// for the child.
	const auto parent = root().createChild("parent", Frame{Vector3{10, 0, 0}}, 0);
	const auto child = parent->createChild("child", Frame{Vector3{1, 2, 3}}, 0);

	for ( uint32_t slot = 0; slot < 3; ++slot )
	{
		EXPECT_EQ(parent->getWorldCoordinatesStateForRendering(slot).position(), (Vector3{10, 0, 0})) << "slot " << slot;
		EXPECT_EQ(child->getWorldCoordinatesStateForRendering(slot).position(), (Vector3{11, 2, 3})) << "slot " << slot;
	}

	/* A publication writes its slot only. */
	parent->setPosition({20, 0, 0}, Base::Math::TransformSpace::Parent);
	// The parent itself has not published. The child's 20 + 1 = 21 shows that a publication
	// computes the world frame from the parent's live position.
	child->onPublishStateForRendering(1);

	EXPECT_EQ(child->getWorldCoordinatesStateForRendering(0).position(), (Vector3{11, 2, 3}));
	EXPECT_EQ(child->getWorldCoordinatesStateForRendering(1).position(), (Vector3{21, 2, 3}));
	EXPECT_EQ(child->getWorldCoordinatesStateForRendering(2).position(), (Vector3{11, 2, 3}));
}

TEST_F(NodeTreeTest, CullingReadsThePublishedSlotNotTheLiveFrame)
{
	/* Until its first update a frustum sees the half-space z >= 0. */
	const Graphics::Frustum frustum;
	const auto node = root().createChild("node", Frame{Vector3{0, 0, 5}}, 0);
	// The box reaches one unit each way around the node, so at z = 5 it spans 4 to 6 once
	// published.
	node->setCollisionModel(std::make_unique< Physics::BoxCollisionModel >(Base::Math::Space3D::AACuboid< float >{{1, 1, 1}, {-1, -1, -1}}, true));

	node->onPublishStateForRendering(0);
	const auto & published = node->getCullingBoxStateForRendering(0);
	ASSERT_TRUE(published.isValid());
	EXPECT_FLOAT_EQ(published.maximum[2], 6.0F);
	EXPECT_FLOAT_EQ(published.minimum[2], 4.0F);

	/* The logics thread moves the node out of view: the slot being drawn still holds the published place. */
	node->setPosition({0, 0, -50}, Base::Math::TransformSpace::World);

	// At z = -50 the live box lies wholly below zero, while slot 0 still spans 4 to 6. The two
	// visibility calls must therefore disagree.
	EXPECT_FALSE(node->isVisibleTo(frustum));
	EXPECT_TRUE(node->isVisibleToStateForRendering(frustum, 0));

	node->onPublishStateForRendering(2);
	EXPECT_FALSE(node->isVisibleToStateForRendering(frustum, 2));
	EXPECT_TRUE(node->isVisibleToStateForRendering(frustum, 0));

	/* Without box or model, the slot frame's position is tested. */
	const auto point = root().createChild("point", Frame{Vector3{0, 0, -3}}, 0);
	// This node never published slot 1. The slot still holds its creation frame, whose z of -3 is
	// outside the half-space.
	EXPECT_FALSE(point->isVisibleToStateForRendering(frustum, 1));
}

TEST_F(NodeTreeTest, PhysicsCorrectionsKeepARestingBodyAtRestUnlessTheyAreLarge)
{
	const struct
	{
		float distance;
		bool pausedAfter;
	} cases[]{
		{0.01F, true},
		{0.03F, false}
	};

	for ( const auto & [distance, pausedAfter] : cases )
	{
		SCOPED_TRACE(distance);

		// The distance is part of the name because the first body stays under the root, and a
		// repeated name would be refused with null.
		const auto node = root().createChild("body" + std::to_string(distance), Frame{Vector3{1, 0, 0}}, 0);
		node->enableFlag(Node::SimulationPaused);

		node->moveFromPhysics({distance, 0, 0});

		// The correction is applied in both cases, for example 1 + 0.01 = 1.01. Only the paused
		// flag depends on its size.
		EXPECT_FLOAT_EQ(node->getWorldPosition()[0], 1.0F + distance);
		EXPECT_EQ(node->isFlagEnabled(Node::SimulationPaused), pausedAfter);
	}
}

// Uses no fixture: the scene is built inside the statement, so it exists only in the process that
// is expected to die.
TEST(NodeOwnershipDeathTest, ChangingTheTreeOfANodeNotOwnedThroughASharedPointerEndsTheProcess)
{
	// The node lives on the stack, so no shared pointer owns it. The text is a pattern matched
	// against what the dying process writes to its error output, so another cause of death fails
	// the test.
	EXPECT_DEATH({
		Scenes::Scene scene{Tests::makeScene("Unowned")};
		Node loose{scene};
		static_cast< void >(loose.createChild("child"));
	}, "The node 'root' is not owned through a shared pointer : its tree cannot be changed !");
}
