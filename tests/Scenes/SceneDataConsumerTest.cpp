/*
 * Feeds small hand-made SceneData bundles to SceneDataConsumer::build() and checks what appears in
 * the scene. With a parent node the consumer builds a tree of nodes under it; with a null parent
 * it builds static entities holding baked world frames. Node trees are compared as text through
 * describe(), static entities by name and world position, and refusals through the traces captured
 * during the build. Options such as createLights, flattenHierarchy and shadowOptions are set on
 * the consumer before build(), which resets its failure flag on the next run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Animations/AnimationClipResource.hpp"
#include "Base/Severity.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Component/NodeAnimation.hpp"
#include "Scenes/Component/PointLight.hpp"
#include "Scenes/Component/SpotLight.hpp"
#include "Scenes/Component/VisualTesting.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/SceneDataConsumer.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/SceneTesting.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		using Loaders::LightDescriptor;
		using Loaders::LightType;
		using Loaders::NodeDescriptor;
		using Loaders::SceneData;
		using Vector3 = Base::Math::Vector< 3, float >;
		using Frame = Base::Math::CartesianFrame< float >;
		using Base::Severity;

		// Traces are counted by severity, tag and full message, so rewording a message in the
		// consumer breaks the matching expectation here.
		constexpr auto Tag{"SceneDataConsumer"};

		/* The bundle's meshes: 0 draws a box, 1 has no renderable (it could not be built). */
		constexpr size_t Box{0};
		constexpr size_t Broken{1};

		// Mesh, light and children are indices into the bundle's arrays and are not checked here,
		// which lets cases pass bad ones such as mesh 9. The default frame is the identity, the
		// condition for a node to collapse or merge.
		[[nodiscard]]
		NodeDescriptor
		node (std::string name, const Frame & frame = {}, std::optional< size_t > mesh = {}, std::vector< size_t > children = {}, std::optional< size_t > light = {})
		{
			NodeDescriptor descriptor;
			descriptor.name = std::move(name);
			descriptor.frame = frame;
			descriptor.meshIndex = mesh;
			descriptor.lightIndex = light;
			descriptor.children = std::move(children);

			return descriptor;
		}

		[[nodiscard]]
		Frame
		at (float x, float y, float z)
		{
			return Frame{Vector3{x, y, z}};
		}

		/** @brief A bundle of those nodes and roots, over the two meshes above. */
		[[nodiscard]]
		SceneData
		bundle (std::vector< NodeDescriptor > nodes, std::vector< size_t > roots)
		{
			SceneData data;
			// Only slot 0 is given a renderable below; slot 1 stays as resize() made it, which is
			// what Broken relies on.
			data.meshes.resize(2);
			data.meshes[Box].renderable = std::make_shared< Tests::BoxedRenderable >(Vector3::fill(-1.0F), Vector3::fill(1.0F));
			data.nodes = std::move(nodes);
			data.rootNodes = std::move(roots);

			return data;
		}

		/** @brief A node clip of 1 s whose one channel moves a target from the origin to (4, 0, 0). */
		[[nodiscard]]
		std::shared_ptr< Animations::AnimationClipResource >
		moveClip (const std::string & name, int32_t target)
		{
			Base::Animation::AnimationChannel< float > channel;
			// For a node clip this is the index of a node in the bundle. The tests also pass
			// negative and too large values through it.
			channel.targetJoint = target;
			channel.targetPath = Base::Animation::TargetPath::Translation;
			// Two keys, at 0 s and 1 s: half-way through, x is 2.
			channel.vectorKeys = {{0.0F, {}, {}, {}}, {1.0F, {4.0F, 0.0F, 0.0F}, {}, {}}};

			auto clip = std::make_shared< Animations::AnimationClipResource >(Tests::FakeServiceProvider::instance(), name);
			// A fatal ASSERT needs a function returning void, so this helper can only use EXPECT
			// and still returns the clip.
			EXPECT_TRUE(clip->load(Base::Animation::AnimationClip< float >{name, {channel}, 1.0F}));

			return clip;
		}

		/**
		 * @brief A node and what it holds as text: name{component, ...} then its children in name order in brackets,
		 * for instance Model{Body/Visual} [Arm{Arm/Visual}].
		 */
		[[nodiscard]]
		std::string
		describe (const Node & subject)
		{
			std::string text = subject.name() + "{";
			bool first = true;

			for ( const auto & component : subject.components() )
			{
				text += (first ? "" : ", ") + component->name();
				first = false;
			}

			text += "}";

			// A node without children gets no brackets at all: a leaf reads Leaf{Leaf/Visual}.
			// Components are separated by commas and children by semicolons, so the two lists
			// cannot be confused in an expected string.
			if ( !subject.children().empty() )
			{
				text += " [";
				first = true;

				for ( const auto & [name, child] : subject.children() )
				{
					text += (first ? "" : "; ") + describe(*child);
					first = false;
				}

				text += "]";
			}

			return text;
		}

		/* An import under the node "Model" of a scene, or into the scene's static entities. */
		class SceneDataConsumerTest : public ::testing::Test
		{
			protected:

				// A fatal failure here makes GoogleTest skip the test body, so the tests can use
				// m_model without checking it.
				void
				SetUp () override
				{
					ASSERT_NE(m_model, nullptr);
				}

				[[nodiscard]]
				Vector3
				staticPosition (const std::string & name) const
				{
					// A missing entity gives NaN coordinates instead of a null dereference; NaN
					// compares unequal to every float, so no expected position can describe it.
					const auto entity = m_scene.findStaticEntity(name);

					return entity != nullptr ? entity->getWorldCoordinates().position() : Vector3::fill(NAN);
				}

				// Declared before m_model, whose initialiser uses it: members are initialised in
				// declaration order, so swapping the two would read a scene that is not built yet.
				Scene m_scene{Tests::makeScene("ImportScene", 1000.0F)};
				std::shared_ptr< Node > m_model{m_scene.root()->createChild("Model")};
				SceneDataConsumer m_consumer;
		};

		// The bundle is a plain function, which a lambda without captures converts to, so the
		// renderables are made when the test runs and not during static initialisation. Cases that
		// leave out the last field run without lights.
		struct HierarchyCase
		{
			const char * name;
			SceneData (* bundle) ();
			const char * tree;
			bool createLights{false};
		};

		/* Node mode rebuilds only what carries something: the trees each bundle gives under the node "Model". */
		const HierarchyCase HierarchyCases[] = {
			{"a chain of empty identity nodes collapses: the leaf hangs on the parent", [] {
				// Root and Group hold neither a mesh nor an offset, so nothing is lost by skipping
				// them. Leaf keeps a node of its own because its offset (0, 1, 0) could not be
				// held by Model.
				return bundle({node("Root", {}, {}, {1}), node("Group", {}, {}, {2}), node("Leaf", at(0, 1, 0), Box)}, {0});
			}, "Model{} [Leaf{Leaf/Visual}]"},
			{"a lone identity mesh merges into the empty parent", [] {
				// The visual moves to Model but keeps the name of the node it came from.
				return bundle({node("Body", {}, Box)}, {0});
			}, "Model{Body/Visual}"},
			{"the second identity mesh finds the parent taken and becomes a child", [] {
				// Both nodes would qualify for merging; Body comes first in the root list and
				// takes Model, so Lid has to be a child.
				return bundle({node("Body", {}, Box), node("Lid", {}, Box)}, {0, 1});
			}, "Model{Body/Visual} [Lid{Lid/Visual}]"},
			{"a translation of 1e-8 is still the identity; 1e-6 is not", [] {
				// Near disappears and Off stays, which places the identity tolerance between the
				// two offsets. Tip then hangs under Off.
				return bundle({node("Near", at(1e-8F, 0, 0), {}, {1}), node("Off", at(1e-6F, 0, 0), {}, {2}), node("Tip", at(0, 0, 2), Box)}, {0});
			}, "Model{} [Off{} [Tip{Tip/Visual}]]"},
			{"a placed empty node is kept as a group of its children", [] {
				// Skipping Arm would lose the offset of 2 that both children depend on. Elbow is
				// listed before Hand because describe() follows the name order, not the order of
				// the indices.
				return bundle({node("Arm", at(2, 0, 0), {}, {1, 2}), node("Hand", at(0, 1, 0), Box), node("Elbow", at(0, 0, 1), Box)}, {0});
			}, "Model{} [Arm{} [Elbow{Elbow/Visual}; Hand{Hand/Visual}]]"},
			{"joints without a mesh are dropped with their subtree; a skinned mesh stays", [] {
				// Spine has a mesh, yet it can be reached only through Hips, a joint without one,
				// and so goes with it. Skin is not listed as a joint.
				auto data = bundle({node("Skin", at(0, 1, 0), Box), node("Hips", at(0, 1, 0), {}, {2}), node("Spine", at(0, 1, 0), Box)}, {0, 1});
				data.jointNodes = {1, 2};
				return data;
			}, "Model{} [Skin{Skin/Visual}]"},
			{"a mesh without a renderable or out of range gives no visual but keeps its node", [] {
				// Mesh 1 has no renderable and mesh 9 lies past the two meshes. Both nodes are
				// offset, so they stay as empty groups, and the child is still walked.
				return bundle({node("Ghost", at(1, 0, 0), Broken, {1}), node("Lost", at(0, 1, 0), 9)}, {0});
			}, "Model{} [Ghost{} [Lost{}]]"},
			{"an identity mesh without a renderable merges nothing", [] {
				// Ghost leaves Model empty, so Body can still merge into it; a broken mesh must
				// not count as occupying the parent.
				return bundle({node("Ghost", {}, Broken), node("Body", {}, Box)}, {0, 1});
			}, "Model{Body/Visual}"},
			{"a light is ignored (the node collapses) unless lights are created", [] {
				// Light index 0 is valid here, so the collapse of Lamp comes from createLights
				// being false and not from a bad index.
				auto data = bundle({node("Lamp", {}, {}, {1}, 0), node("Bulb", at(0, 1, 0), Box)}, {0});
				data.lights.emplace_back();
				return data;
			}, "Model{} [Bulb{Bulb/Visual}]"},
			{"with lights created, an identity mesh with a light is a node of both", [] {
				// Without the light this is the node that would merge into Model. With it, Lamp
				// becomes a child, holding its visual first and its light second.
				auto data = bundle({node("Lamp", {}, Box, {}, 0)}, {0});
				data.lights.emplace_back();
				return data;
			}, "Model{} [Lamp{Lamp/Visual, Lamp/Light}]", true},
			{"out-of-range roots and children are dropped silently", [] {
				// The bundle has one node, so child 7 and root 5 point past it. The build still
				// succeeds and goes on to root 0.
				return bundle({node("Body", at(0, 1, 0), Box, {7})}, {5, 0});
			}, "Model{} [Body{Body/Visual}]"},
		};

		TEST_F(SceneDataConsumerTest, NodeModeCollapsesAndMergesWhatCarriesNothingOfItsOwn)
		{
			for ( const auto & testCase : HierarchyCases )
			{
				SCOPED_TRACE(testCase.name);
				// A new scene for each case: a visual merged into a shared Model would occupy it
				// for the next case and change its tree.
				Scene scene{Tests::makeScene("HierarchyScene", 1000.0F)};
				const auto model = scene.root()->createChild("Model");
				const auto data = testCase.bundle();

				Tests::TraceCapture traces;
				SceneDataConsumer consumer;
				consumer.createLights = testCase.createLights;
				EXPECT_TRUE(consumer.build(data, scene, model));
				EXPECT_EQ(describe(*model), testCase.tree);
				// None of these bundles lists a node twice, so a dropped index or a collapsed node
				// must not be reported as one.
				EXPECT_FALSE(traces.anyContains("reached twice"));
				EXPECT_EQ(scene.staticEntityCount(), 0U) << "node mode makes no static entity";
			}
		}

		// The frame is checked on both sides: the local one must be the imported one, unchanged,
		// while the world one must include the parent's offset and scale.
		TEST_F(SceneDataConsumerTest, NodeModeKeepsTheLocalFramesOfTheNodesItBuilds)
		{
			auto data = bundle({node("Arm", Frame{Vector3{2.0F, 0.0F, 0.0F}, Vector3::fill(2.0F)}, {}, {1}), node("Hand", at(0, 1, 0), Box)}, {0});

			ASSERT_TRUE(m_consumer.build(data, m_scene, m_model));

			const auto arm = m_model->findChild("Arm");
			ASSERT_NE(arm, nullptr);
			const auto hand = arm->findChild("Hand");
			ASSERT_NE(hand, nullptr);
			EXPECT_EQ(hand->localCoordinates().position(), (Vector3{0.0F, 1.0F, 0.0F}));
			/* The parent's scale applies to the child's offset: (2, 0, 0) + 2 × (0, 1, 0). */
			const auto world = hand->getWorldCoordinates().position();
			EXPECT_NEAR(world[0], 2.0F, 1e-5F);
			EXPECT_NEAR(world[1], 2.0F, 1e-5F);
			EXPECT_NEAR(world[2], 0.0F, 1e-5F);
		}

		// The warning names the index of the node met again, not of the node that listed it.
		struct ReachedTwiceCase
		{
			const char * name;
			SceneData (* bundle) ();
			const char * warning;
			const char * tree;
		};

		/* A node listed twice is built once, whatever leads there again. */
		const ReachedTwiceCase ReachedTwiceCases[] = {
			{"a cycle back to the root", [] {
				// The walk goes 0, 1, then meets 0 again in B's children and stops there; B itself
				// is kept.
				return bundle({node("A", at(1, 0, 0), Box, {1}), node("B", at(0, 1, 0), Box, {0})}, {0});
			}, "The scene node #0 is reached twice (a cycle or a shared child): skipped.", "Model{} [A{A/Visual} [B{B/Visual}]]"},
			{"a child shared by two parents goes to the first", [] {
				// Left comes before Right in the child list, so it gets Wheel. Right ends up
				// without children but stays, since it has an offset.
				return bundle({node("Root", at(0, 0, 1), {}, {1, 2}), node("Left", at(-1, 0, 0), {}, {3}), node("Right", at(1, 0, 0), {}, {3}), node("Wheel", at(0, 1, 0), Box)}, {0});
			}, "The scene node #3 is reached twice (a cycle or a shared child): skipped.", "Model{} [Root{} [Left{} [Wheel{Wheel/Visual}]; Right{}]]"},
			{"a node that is its own child", [] {
				// The node has to count as reached before its children are walked, or index 0
				// would be entered again from itself.
				return bundle({node("Loop", at(1, 0, 0), Box, {0})}, {0});
			}, "The scene node #0 is reached twice (a cycle or a shared child): skipped.", "Model{} [Loop{Loop/Visual}]"},
			{"a root listed twice", [] {
				return bundle({node("Body", at(1, 0, 0), Box)}, {0, 0});
			}, "The scene node #0 is reached twice (a cycle or a shared child): skipped.", "Model{} [Body{Body/Visual}]"},
			{"a child of one root that is also a root", [] {
				// The walk of Cart already builds Wheel as its child, so the second root entry
				// finds node 1 taken and does not move it to Model.
				return bundle({node("Cart", at(1, 0, 0), Box, {1}), node("Wheel", at(0, 1, 0), Box)}, {0, 1});
			}, "The scene node #1 is reached twice (a cycle or a shared child): skipped.", "Model{} [Cart{Cart/Visual} [Wheel{Wheel/Visual}]]"},
		};

		TEST_F(SceneDataConsumerTest, ANodeReachedTwiceIsBuiltOnceWithAWarning)
		{
			for ( const auto & testCase : ReachedTwiceCases )
			{
				SCOPED_TRACE(testCase.name);
				Scene scene{Tests::makeScene("CycleScene", 1000.0F)};
				const auto model = scene.root()->createChild("Model");
				const auto data = testCase.bundle();

				{
					// The inner block ends this capture before the static build starts, so the
					// count of one warning covers the node build alone.
					Tests::TraceCapture traces;
					SceneDataConsumer consumer;
					EXPECT_TRUE(consumer.build(data, scene, model));
					EXPECT_EQ(describe(*model), testCase.tree);
					EXPECT_EQ(traces.count(Severity::Warning, Tag, testCase.warning), 1U);
				}

				/* STATIC mode walks the same way: one entity per mesh node, the same warning. */
				Scene staticScene{Tests::makeScene("CycleStaticScene", 1000.0F)};
				Tests::TraceCapture traces;
				SceneDataConsumer consumer;
				// The null parent is what selects STATIC mode.
				EXPECT_TRUE(consumer.build(data, staticScene, nullptr));
				EXPECT_EQ(traces.count(Severity::Warning, Tag, testCase.warning), 1U);

				// The expected count comes from the data: every mesh in these bundles is drawable
				// and every node can be reached, so the cycle gives 2 entities and the shared
				// child 1, as its three groups make none.
				size_t meshNodes = 0;

				for ( const auto & descriptor : data.nodes )
				{
					meshNodes += descriptor.meshIndex.has_value() ? 1 : 0;
				}

				EXPECT_EQ(staticScene.staticEntityCount(), meshNodes);
			}
		}

		TEST_F(SceneDataConsumerTest, ANodeThatCannotBeCreatedFailsTheBuildAfterTheRestIsBuilt)
		{
			/* Two siblings named "Door": the second is refused with its subtree; "Wall" after them is still built. */
			auto data = bundle({node("House", at(0, 0, 1), {}, {1, 2, 4}), node("Door", at(1, 0, 0), Box), node("Door", at(2, 0, 0), Box, {3}),
				node("Knob", at(0, 1, 0), Box), node("Wall", at(3, 0, 0), Box)}, {0});

			Tests::TraceCapture traces;
			// The result reports the refused node although the rest of the asset is in the scene:
			// a false return does not mean that nothing was built.
			EXPECT_FALSE(m_consumer.build(data, m_scene, m_model));
			EXPECT_TRUE(m_consumer.buildFailed);
			EXPECT_EQ(describe(*m_model), "Model{} [House{} [Door{Door/Visual}; Wall{Wall/Visual}]]");
			// One error and not two: Knob, below the refused Door, is not attempted on its own.
			EXPECT_EQ(traces.count(Severity::Error, "Node", "The node name 'Door' is already used at this level !"), 1U);
			EXPECT_EQ(traces.count(Severity::Error, Tag, "Some nodes of the asset could not be created (see above: a duplicate name, or a hierarchy deeper than Node::MaxDepth): the build failed."), 1U);

			/* The flag is cleared by the next build. */
			auto clean = bundle({node("Shed", at(5, 0, 0), Box)}, {0});
			// The same consumer and parent are used again, so House is still there and Shed is
			// added next to it. Its name must be free under Model for the build to succeed.
			EXPECT_TRUE(m_consumer.build(clean, m_scene, m_model));
			EXPECT_FALSE(m_consumer.buildFailed);
		}

		TEST_F(SceneDataConsumerTest, AHierarchyDeeperThanTheTreeAllowsIsCutThere)
		{
			/* Model lies 1 level under the root: a chain of 300 placed nodes is cut where the tree refuses. */
			constexpr size_t Length{300};
			std::vector< NodeDescriptor > chain;

			for ( size_t index = 0; index < Length; ++index )
			{
				// Each link points to the next and the last one to none, so no index is out of
				// range. The offset keeps the links from collapsing, which would leave nothing to
				// cut.
				chain.push_back(node("Link" + std::to_string(index), at(0, 1, 0), {}, index + 1 < Length ? std::vector< size_t >{index + 1} : std::vector< size_t >{}));
			}

			const auto data = bundle(std::move(chain), {0});

			Tests::TraceCapture traces;
			EXPECT_FALSE(m_consumer.build(data, m_scene, m_model));

			size_t depth = 0;

			// Each level has one child, so following the first one counts the links below Model
			// until the cut.
			for ( auto current = m_model; !current->children().empty(); current = current->children().begin()->second )
			{
				++depth;
			}

			// Model uses one of the allowed levels itself: with the limit of 256 that the trace
			// names, 255 of the 300 links are built.
			EXPECT_EQ(depth, Node::MaxDepth - 1);
			EXPECT_TRUE(traces.anyContains("beyond the 256 allowed"));
		}

		TEST_F(SceneDataConsumerTest, StaticModeBakesWorldFramesAndDeduplicatesNames)
		{
			/* A scaled group at (10, 0, 0) with two meshes named "Crate"; the group itself makes no entity. */
			auto data = bundle({node("Group", Frame{Vector3{10.0F, 0.0F, 0.0F}, Vector3::fill(2.0F)}, {}, {1, 2}), node("Crate", at(1, 0, 0), Box),
				node("Crate", at(0, 0, 3), Box), node("Lone", at(0, 5, 0), Broken)}, {0, 3});
			// The clip is there only to provoke the warning checked at the end; its target, node
			// 1, becomes a static entity all the same.
			data.nodeAnimations.push_back(moveClip("Spin", 1));

			Tests::TraceCapture traces;
			ASSERT_TRUE(m_consumer.build(data, m_scene, nullptr));

			// The first Crate keeps its name. The second is node 2 of the bundle, and that index
			// becomes its suffix. Lone has no renderable and gives no entity.
			EXPECT_EQ(m_scene.staticEntityNames(), (std::vector< std::string >{"Crate", "Crate-2"}));
			// The group's scale applies to the offset before its position is added: 10 + 2 × 1 =
			// 12 on x here, and 2 × 3 = 6 on z for the second crate.
			EXPECT_EQ(staticPosition("Crate"), (Vector3{12.0F, 0.0F, 0.0F}));
			EXPECT_EQ(staticPosition("Crate-2"), (Vector3{10.0F, 0.0F, 6.0F}));

			const auto second = m_scene.findStaticEntity("Crate-2");
			ASSERT_NE(second, nullptr);
			// The crate's own frame has no scale, so the factor of 2 is the group's, baked into
			// the entity.
			EXPECT_EQ(second->getWorldCoordinates().scalingFactor(), Vector3::fill(2.0F));
			ASSERT_EQ(second->componentCount(), 1U);
			// The component is named after the entity's final name, not after the node, whose name
			// is plain Crate.
			EXPECT_EQ(second->components().front()->name(), "Crate-2/Visual");

			// The null parent means that the fixture's Model must stay untouched, even though it
			// lies in the same scene.
			EXPECT_TRUE(m_model->children().empty());
			EXPECT_EQ(m_model->componentCount(), 0U);
			EXPECT_EQ(traces.count(Severity::Warning, Tag, "The asset carries node animations, which STATIC mode cannot play: a static entity bakes its world frame at build time. Pass a parent node to keep them."), 1U);
		}

		TEST_F(SceneDataConsumerTest, StaticModeNumbersACopyWhoseIndexedNameIsTakenToo)
		{
			/* "Crate" and "Crate-1" exist already: node 1 named "Crate" finds both names taken and takes the first copy number. */
			ASSERT_NE(m_scene.createStaticEntity("Crate", {}), nullptr);
			ASSERT_NE(m_scene.createStaticEntity("Crate-1", {}), nullptr);
			auto data = bundle({node("Stack", at(0, 1, 0), {}, {1}), node("Crate", at(1, 0, 0), Box, {2}), node("Top", at(0, 1, 0), Box)}, {0});

			Tests::TraceCapture traces;
			EXPECT_TRUE(m_consumer.build(data, m_scene, nullptr));
			// The two entities made above, plus Crate and Top; Stack has no mesh and adds none.
			EXPECT_EQ(m_scene.staticEntityCount(), 4U);
			// The name grows in two steps: the node index gives Crate-1, which is taken, then the
			// copy number gives Crate-1-1. The position adds Stack's (0, 1, 0) to the crate's (1,
			// 0, 0).
			EXPECT_EQ(staticPosition("Crate-1-1"), (Vector3{1.0F, 1.0F, 0.0F}));
			// Renaming its parent does not affect Top: it keeps its own name and its place, one
			// above the crate.
			EXPECT_EQ(staticPosition("Top"), (Vector3{1.0F, 2.0F, 0.0F}));
			// A free name has to be found before the entity is created; trying a taken one would
			// leave this trace.
			EXPECT_FALSE(traces.anyContains("is already in the scene"));
		}

		/* The same asset built four times into one scene (a console loading one file again and again): every copy is kept. */
		TEST_F(SceneDataConsumerTest, StaticModeKeepsEveryCopyOfAnAssetBuiltAgain)
		{
			auto data = bundle({node("Crate", at(1, 0, 0), Box)}, {0});

			for ( int build = 0; build < 4; ++build )
			{
				ASSERT_TRUE(m_consumer.build(data, m_scene, nullptr)) << "build " << build;
			}

			// The crate is node 0. The first build takes the plain name, the second adds the
			// index, and the third and fourth keep that indexed name and count copies from 1.
			EXPECT_EQ(m_scene.staticEntityNames(), (std::vector< std::string >{"Crate", "Crate-0", "Crate-0-1", "Crate-0-2"}));
			ASSERT_NE(m_scene.findStaticEntity("Crate-0-2"), nullptr);
			ASSERT_EQ(m_scene.findStaticEntity("Crate-0-2")->componentCount(), 1U);
			EXPECT_EQ(m_scene.findStaticEntity("Crate-0-2")->components().front()->name(), "Crate-0-2/Visual");
		}

		TEST_F(SceneDataConsumerTest, FlatPlacementHangsEveryMeshOnTheParentAtTheIdentityFrame)
		{
			/* Every node takes part, reachable or not, in index order; the frames are not used. */
			auto data = bundle({node("Group", at(5, 0, 0), {}, {1}), node("Wheel", at(1, 2, 3), Box), node("Ghost", at(0, 1, 0), Broken),
				node("Orphan", at(0, 0, 9), Box), node("Hub", at(0, 4, 0), Box), node("Hub", at(7, 7, 7), Box)}, {0});
			// The option has to be set before build(), which otherwise walks from the root list
			// and would not reach Orphan or either Hub.
			m_consumer.flattenHierarchy = true;

			Tests::TraceCapture traces;
			EXPECT_FALSE(m_consumer.build(data, m_scene, m_model)) << "the second \"Hub\" cannot be a child of the same parent";
			// Wheel is the first drawable node and merges into the empty Model; Orphan and the
			// first Hub become children. Group and Ghost have nothing to draw and leave no node.
			EXPECT_EQ(describe(*m_model), "Model{Wheel/Visual} [Hub{Hub/Visual}; Orphan{Orphan/Visual}]");
			// The first Hub was at (0, 4, 0) in the bundle; that offset is dropped.
			EXPECT_EQ(m_model->findChild("Hub")->localCoordinates().position(), (Vector3{0.0F, 0.0F, 0.0F}));
		}

		TEST_F(SceneDataConsumerTest, AnEmptyBundleBuildsNothingAndSaysSo)
		{
			SceneData data;
			// The node exists but no root lists it, so the walk has nowhere to start.
			data.nodes.push_back(node("Unlisted", {}, Box));

			Tests::TraceCapture traces;
			// Having nothing to build is a success with a warning, not a failure, in both modes;
			// hence the two warnings counted below.
			EXPECT_TRUE(m_consumer.build(data, m_scene, m_model));
			EXPECT_TRUE(m_consumer.build(data, m_scene, nullptr));
			EXPECT_EQ(traces.count(Severity::Warning, Tag, "SceneData has no root node and no instance set, nothing to build."), 2U);
			EXPECT_EQ(describe(*m_model), "Model{}");
			EXPECT_EQ(m_scene.staticEntityCount(), 0U);
		}

		struct LightCase
		{
			const char * name;
			LightDescriptor light;
			const char * componentType;
			/* Luminance × intensity. */
			float intensity;
			// Without a range it is the square root of the intensity before the luminance is
			// applied: the green spot of 50 expects √50 (about 7.07), not √35.76. The directional
			// case leaves it at 0, as it is not compared.
			float radius;
			float innerAngle;
			float outerAngle;
		};

		// A range of 0 stands for no declared range, so the consumer has to derive a radius.
		[[nodiscard]]
		LightDescriptor
		light (LightType type, const Base::PixelFactory::Color< float > & color, float intensity, float range = 0.0F, float inner = 0.0F, float outer = 0.0F)
		{
			LightDescriptor descriptor;
			descriptor.type = type;
			descriptor.color = color;
			descriptor.intensity = intensity;
			descriptor.range = range;
			descriptor.innerConeAngle = inner;
			descriptor.outerConeAngle = outer;

			return descriptor;
		}

		/* The engine's intensity is the photometric value times 0.2126 R + 0.7152 G + 0.0722 B. */
		const LightCase LightCases[] = {
			{"a white point light keeps its candela; no range reaches √intensity", light(LightType::Point, {1.0F, 1.0F, 1.0F, 1.0F}, 400.0F), "PointLight", 400.0F, 20.0F, 0.0F, 0.0F},
			{"a pure red point light of 100 cd with a range", light(LightType::Point, {1.0F, 0.0F, 0.0F, 1.0F}, 100.0F, 7.5F), "PointLight", 21.26F, 7.5F, 0.0F, 0.0F},
			{"a green spot light with its cone", light(LightType::Spot, {0.0F, 1.0F, 0.0F, 1.0F}, 50.0F, 0.0F, 10.0F, 30.0F), "SpotLight", 35.76F, std::sqrt(50.0F), 10.0F, 30.0F},
			{"a blue spot light with a range", light(LightType::Spot, {0.0F, 0.0F, 1.0F, 1.0F}, 1000.0F, 12.0F, 0.0F, 45.0F), "SpotLight", 72.2F, 12.0F, 0.0F, 45.0F},
			{"a grey sun of 10 lux", light(LightType::Directional, {0.5F, 0.5F, 0.5F, 1.0F}, 10.0F), "DirectionalLight", 5.0F, 0.0F, 0.0F, 0.0F},
		};

		TEST_F(SceneDataConsumerTest, LightsTakeTheirLuminanceTimesTheirIntensity)
		{
			for ( const auto & testCase : LightCases )
			{
				SCOPED_TRACE(testCase.name);

				// Both modes must give the same light, so each case runs once under a node and
				// once as a static entity.
				for ( const bool asStatic : {false, true} )
				{
					SCOPED_TRACE(asStatic ? "static entity" : "node");
					Scene scene{Tests::makeScene("LightScene", 1000.0F)};
					const auto model = scene.root()->createChild("Model");
					auto data = bundle({node("Lamp", {}, {}, {}, 0)}, {0});
					data.lights.push_back(testCase.light);

					SceneDataConsumer consumer;
					consumer.createLights = true;
					ASSERT_TRUE(consumer.build(data, scene, asStatic ? nullptr : model));

					/* An identity light node is not collapsed: it makes a node (or an entity) of its own. */
					const std::shared_ptr< AbstractEntity > entity = asStatic ? std::shared_ptr< AbstractEntity >{scene.findStaticEntity("Lamp")} : std::shared_ptr< AbstractEntity >{model->findChild("Lamp")};
					ASSERT_NE(entity, nullptr);
					// Fatal, because components().front() is read just after and needs at least
					// one element.
					ASSERT_EQ(entity->componentCount(), 1U);
					const auto component = std::dynamic_pointer_cast< Component::AbstractLightEmitter >(entity->components().front());
					ASSERT_NE(component, nullptr);
					EXPECT_EQ(component->name(), "Lamp/Light");
					EXPECT_STREQ(component->getComponentType(), testCase.componentType);
					// The tolerance follows the expected value, as the cases go from 5 to 400: 100
					// × 0.2126 = 21.26 for red, 1000 × 0.0722 = 72.2 for blue, and 10 × 0.5 = 5
					// for grey, the three weights adding up to 1.
					EXPECT_NEAR(component->intensity(), testCase.intensity, testCase.intensity * 1e-5F);

					const auto color = component->color();
					// The colour is handed over as declared; the luminance goes into the intensity
					// alone, so the grey sun still reads 0.5 on each channel.
					EXPECT_FLOAT_EQ(color[0], testCase.light.color.red());
					EXPECT_FLOAT_EQ(color[1], testCase.light.color.green());
					EXPECT_FLOAT_EQ(color[2], testCase.light.color.blue());

					// These casts select the checks that fit the light. The type was compared
					// above, so a light of the wrong kind cannot pass by skipping all of them.
					if ( const auto point = std::dynamic_pointer_cast< Component::PointLight >(component); point != nullptr )
					{
						EXPECT_NEAR(point->radius(), testCase.radius, 1e-5F);
					}

					if ( const auto spot = std::dynamic_pointer_cast< Component::SpotLight >(component); spot != nullptr )
					{
						EXPECT_NEAR(spot->radius(), testCase.radius, 1e-5F);
						EXPECT_NEAR(spot->innerAngle(), testCase.innerAngle, 1e-5F);
						EXPECT_NEAR(spot->outerAngle(), testCase.outerAngle, 1e-5F);
					}

					if ( const auto sun = std::dynamic_pointer_cast< Component::DirectionalLight >(component); sun != nullptr )
					{
						// The direction must follow the entity's orientation, since the imported
						// frame is what carries it. No cascades are expected, because
						// shadowOptions is left at its defaults.
						EXPECT_TRUE(sun->isDirectionFromOrientation());
						EXPECT_FALSE(sun->isUsingCascadedShadowMap());
					}
				}
			}
		}

		TEST_F(SceneDataConsumerTest, ADirectionalLightShinesAlongItsNodeAndReportsWhereItTravels)
		{
			/* The node looks down: its backward axis is +Y, so the light travels along -Y. */
			const Frame downward{Vector3{0.0F, 10.0F, 0.0F}, Vector3{0.0F, 0.0F, 1.0F}, Vector3{0.0F, 1.0F, 0.0F}};
			auto data = bundle({node("Sun", downward, {}, {}, 0)}, {0});
			data.lights.push_back(light(LightType::Directional, {1.0F, 1.0F, 1.0F, 1.0F}, 2.0F));
			m_consumer.createLights = true;

			Tests::TraceCapture traces;
			ASSERT_TRUE(m_consumer.build(data, m_scene, m_model));
			// The direction is the backward axis (0, 1, 0) negated, which turns its zeros into -0;
			// the text must match to the sign. White has a luminance of 1, so 2 lux stays 2.
			EXPECT_EQ(traces.count(Severity::Info, Tag, "Asset directional light 'Sun/Light': 2 lux, travelling (-0, -1, -0), no shadow map."), 1U);
		}

		TEST_F(SceneDataConsumerTest, LightsThatCannotShineAreNotInstantiated)
		{
			/* 0: no intensity; 1: an environment light; the node "Far" points past the lights. */
			auto data = bundle({node("Dark", at(1, 0, 0), {}, {}, 0), node("Sky", at(2, 0, 0), {}, {}, 1), node("Far", at(3, 0, 0), {}, {}, 5)}, {0, 1, 2});
			data.lights.push_back(light(LightType::Point, {1.0F, 1.0F, 1.0F, 1.0F}, 0.0F));
			data.lights.push_back(light(LightType::Environment, {1.0F, 1.0F, 1.0F, 1.0F}, 5.0F));
			// Without this the three lights would be ignored anyway and the test would prove
			// nothing about the reasons to refuse them.
			m_consumer.createLights = true;

			Tests::TraceCapture traces;
			ASSERT_TRUE(m_consumer.build(data, m_scene, m_model));
			// Refusing a light does not fail the build or remove its node: the three offsets keep
			// Dark, Far and Sky as empty nodes.
			EXPECT_EQ(describe(*m_model), "Model{} [Dark{}; Far{}; Sky{}]");
			EXPECT_EQ(traces.count(Severity::Warning, Tag, "The asset light 'Dark' declares no intensity (0): not instantiated."), 1U);
		}

		TEST_F(SceneDataConsumerTest, ShadowOptionsChooseTheDirectionalShadowMap)
		{
			struct ShadowCase
			{
				// In order: the resolution, the cascade count, the coverage size, then the lambda
				// and the divisor of the cascades.
				DirectionalShadowOptions options;
				bool cascaded;
				float coverage;
				const char * ending;
			};

			// A resolution of 0 means no shadow map, even with a coverage of 100 given. With a
			// resolution, 0 cascades select a single map that takes the coverage of 80, and 3
			// cascades select the cascaded one, whose coverage size stays 0.
			const ShadowCase cases[] = {
				{{0, 0, 100.0F, 0.5F, 1.0F}, false, 0.0F, ", no shadow map."},
				{{512, 0, 80.0F, 0.5F, 1.0F}, false, 80.0F, ", shadow-mapped."},
				{{512, 3, 80.0F, 0.25F, 2.0F}, true, 0.0F, ", shadow-mapped."},
			};

			for ( const auto & testCase : cases )
			{
				SCOPED_TRACE(testCase.options.resolution);
				Scene scene{Tests::makeScene("ShadowScene", 1000.0F)};
				auto data = bundle({node("Sun", {}, {}, {}, 0)}, {0});
				data.lights.push_back(light(LightType::Directional, {1.0F, 1.0F, 1.0F, 1.0F}, 3.0F));

				SceneDataConsumer consumer;
				consumer.createLights = true;
				consumer.shadowOptions = testCase.options;

				Tests::TraceCapture traces;
				ASSERT_TRUE(consumer.build(data, scene, nullptr));
				const auto entity = scene.findStaticEntity("Sun");
				ASSERT_NE(entity, nullptr);
				ASSERT_EQ(entity->componentCount(), 1U);
				const auto sun = std::dynamic_pointer_cast< Component::DirectionalLight >(entity->components().front());
				ASSERT_NE(sun, nullptr);
				EXPECT_EQ(sun->isUsingCascadedShadowMap(), testCase.cascaded);
				EXPECT_FLOAT_EQ(sun->coverageSize(), testCase.coverage);

				// The cascade values are compared only for the case that passes 3, 0.25 and 2.
				if ( testCase.cascaded )
				{
					EXPECT_EQ(sun->cascadeCount(), 3U);
					EXPECT_FLOAT_EQ(sun->cascadeLambda(), 0.25F);
					EXPECT_FLOAT_EQ(sun->cascadeDivisor(), 2.0F);
				}

				EXPECT_TRUE(traces.anyContains(testCase.ending));
			}
		}

		TEST_F(SceneDataConsumerTest, NodeAnimationsDriveTheNodesTheyTarget)
		{
			/* Node 1 is an empty identity node, collapsed if it were not animated; node 3 is a joint, not built. */
			auto data = bundle({node("Rig", at(0, 0, 5), {}, {1, 2}), node("Slider", {}, {}, {}), node("Body", at(0, 1, 0), Box), node("Bone")}, {0, 3});
			data.jointNodes = {3};
			// One clip for each outcome: a target that is built, a joint that is not, a negative
			// index, an index past the nodes, and a null clip.
			data.nodeAnimations = {moveClip("Slide", 1), moveClip("Still", 3), moveClip("Wild", -1), moveClip("Past", 40), nullptr};

			Tests::TraceCapture traces;
			ASSERT_TRUE(m_consumer.build(data, m_scene, m_model));
			// Holds the targets that are valid node indices, built or not: the joint 3 is in,
			// while -1 and 40 are left out.
			EXPECT_EQ(m_consumer.animatedNodes, (std::unordered_set< size_t >{1, 3}));
			// Narrower than animatedNodes: a target enters here once its node exists, so the joint
			// is missing.
			ASSERT_EQ(m_consumer.animatedTargets.size(), 1U);
			const auto slider = m_consumer.animatedTargets.at(1);
			EXPECT_EQ(slider, m_model->findChild("Rig")->findChild("Slider"));
			// One component on Model, the parent given to build(), plays the clips for the whole
			// asset. Slider stays as an empty node because the clip needs something to move.
			EXPECT_EQ(describe(*m_model), "Model{Model/NodeAnimation} [Rig{} [Body{Body/Visual}; Slider{}]]");
			// The 5 counts the entries of the bundle, the null one included, whereas the component
			// below lists four names.
			EXPECT_EQ(traces.count(Severity::Info, Tag, "5 node animation clip(s) attached, driving 1 node(s)."), 1U);

			const auto animation = std::dynamic_pointer_cast< Component::NodeAnimation >(m_model->components().front());
			ASSERT_NE(animation, nullptr);
			EXPECT_EQ(animation->clipNames(), (std::vector< std::string >{"Past", "Slide", "Still", "Wild"}));

			/* Half-way through "Slide" the slider is at (2, 0, 0) in the rig; stopping returns it to rest. */
			ASSERT_TRUE(animation->play("Slide", Animations::PlaybackWrap::Once));

			// 30 cycles reach 0.5 s of the 1 s clip, that is 1/60 s per cycle, so x is 4 × 0.5 =
			// 2.
			for ( int cycle = 0; cycle < 30; ++cycle )
			{
				animation->processLogics(m_scene);
			}

			EXPECT_NEAR(slider->localCoordinates().position()[0], 2.0F, 1e-4F);
			animation->stop();
			// Compared exactly: stop() puts the rest position back and does not leave the last
			// interpolated one.
			EXPECT_EQ(slider->localCoordinates().position(), (Vector3{0.0F, 0.0F, 0.0F}));
		}

		TEST_F(SceneDataConsumerTest, NodeAnimationsWithoutABuiltTargetAttachNothing)
		{
			struct TargetCase
			{
				const char * name;
				int32_t target;
			};

			/* A joint (never built), a negative index, an index past the nodes. */
			for ( const auto & testCase : {TargetCase{"joint", 1}, TargetCase{"negative", -3}, TargetCase{"past the nodes", 2}} )
			{
				SCOPED_TRACE(testCase.name);
				Scene scene{Tests::makeScene("UndrivenScene", 1000.0F)};
				const auto model = scene.root()->createChild("Model");
				auto data = bundle({node("Body", at(0, 1, 0), Box), node("Bone")}, {0, 1});
				data.jointNodes = {1};
				data.nodeAnimations = {moveClip("Slide", testCase.target)};

				Tests::TraceCapture traces;
				SceneDataConsumer consumer;
				ASSERT_TRUE(consumer.build(data, scene, model));
				// With no target built, Model gets no NodeAnimation component at all, and the
				// build still succeeds with a warning.
				EXPECT_EQ(describe(*model), "Model{} [Body{Body/Visual}]");
				EXPECT_EQ(traces.count(Severity::Warning, Tag, "The asset declares node animations but not one of their target nodes was built: nothing to drive."), 1U);
			}
		}

		TEST_F(SceneDataConsumerTest, FlatPlacementDrivesNoNodeButSaysSo)
		{
			auto data = bundle({node("Body", at(0, 1, 0), Box)}, {0});
			// Body is drawn, but its visual sits on Model and no node stands for index 0, so the
			// clip has nothing to move.
			data.nodeAnimations = {moveClip("Slide", 0)};
			m_consumer.flattenHierarchy = true;

			Tests::TraceCapture traces;
			ASSERT_TRUE(m_consumer.build(data, m_scene, m_model));
			EXPECT_EQ(describe(*m_model), "Model{Body/Visual}");
			EXPECT_EQ(traces.count(Severity::Warning, Tag, "The asset declares node animations but not one of their target nodes was built: nothing to drive."), 1U);
		}

		TEST_F(SceneDataConsumerTest, InstanceSetsLandInTheScenesWorldWhateverTheParent)
		{
			/* Only instance sets: 0 is built, 1 has no instance, 2 a broken mesh, 3 a mesh out of range. */
			SceneData data;
			data.meshes.resize(2);
			data.meshes[Box].renderable = std::make_shared< Tests::BoxedRenderable >(Vector3::fill(-1.0F), Vector3::fill(1.0F));
			// The frames are the copies' places in the world, and the last value is the mesh
			// index.
			data.instanceSets.push_back({"Trees", {at(0, 0, 0), at(3, 0, 0), at(0, 0, 3)}, Box});
			data.instanceSets.push_back({"Empty", {}, Box});
			data.instanceSets.push_back({"Ghosts", {at(0, 0, 0)}, Broken});
			data.instanceSets.push_back({"Lost", {at(0, 0, 0)}, 9});

			Tests::TraceCapture traces;
			// There is no root node here; the instance sets alone are enough for the build to have
			// work. The three sets that cannot be drawn do not make it fail.
			EXPECT_TRUE(m_consumer.build(data, m_scene, m_model));
			EXPECT_EQ(m_scene.staticEntityNames(), (std::vector< std::string >{"Trees/cell-0"}));
			// The parent is passed, yet nothing may hang on it: the cells are static entities of
			// the scene.
			EXPECT_EQ(describe(*m_model), "Model{}");
			/* One cell: centred on the copies' centroid. */
			EXPECT_EQ(staticPosition("Trees/cell-0"), (Vector3{1.0F, 0.0F, 1.0F}));
			// The 4 counts the sets given, including the three that produced nothing; the 3
			// instances and the single cell all come from Trees. Its centre above is the mean of
			// the copies: (0 + 3 + 0) / 3 = 1 on x, and the same on z.
			EXPECT_EQ(traces.count(Severity::Info, Tag, "4 instance sets built: 3 instances over 1 cells, targeting 1024 instances each, drawn to 1000, shadows to 200."), 1U);
		}
	}
}
