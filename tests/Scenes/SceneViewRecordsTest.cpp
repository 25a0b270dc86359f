#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Audio/Manager.hpp"
#include "Graphics/RenderableInstance/InstanceTesting.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/RenderStateSlots.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/SceneInstanceTransforms.hpp"
#include "Scenes/StaticEntity.hpp"
#include "RenderListTesting.hpp"

/* A scene that does not change between two view populations is culled from what the render side keeps of its octree
 * rather than by a walk of the tree: the lists and the staged transforms must be those the walk gives, and any change
 * (a move, an entity added or removed, a renderable taken away or replaced, a node moving, a renderable flag changed
 * by hand) must reach the next population. */

namespace Ovl::Scenes
{
	namespace
	{
		using Kind = Scene::RenderListKind;
		using Frame = Base::Math::CartesianFrame< float >;
		using Vector3 = Base::Math::Vector< 3, float >;
		using Base::Math::TransformSpace;

		constexpr std::array< float, 4 > Red{1.0F, 0.0F, 0.0F, 1.0F};

		/** @brief One item of a list as a population leaves it: its key and all it points at. */
		using Item = std::tuple< uint64_t, const Graphics::RenderableInstance::Abstract *, const Frame *, uint32_t, uint32_t >;

		/** @brief What one population leaves: the opaque list in draw order and the bytes of the staged transforms. */
		struct Population
		{
			std::vector< Item > opaque;
			std::vector< std::byte > transforms;
		};

		class SceneViewRecords : public Tests::InstanceTesting::Fixture
		{
			protected:

				void
				SetUp () override
				{
					Tests::InstanceTesting::Fixture::SetUp();

					/* Small sectors, so that the view meets wholly seen ones, partly seen ones and unseen ones. */
					if ( !this->HasFatalFailure() && !this->IsSkipped() )
					{
						m_scene = std::make_unique< Scene >(this->renderer(), m_audio, "Records", 64.0F, nullptr, nullptr, nullptr, SceneOctreeOptions{8, 0, 32, 0});
						m_cube = this->mesh("Cube", this->cube(), this->solid("Red", Red));
					}
				}

				void
				TearDown () override
				{
					m_scene.reset();
					m_cube.reset();
					Tests::InstanceTesting::Fixture::TearDown();
				}

				/** @brief A static entity at a position drawing the cube through an unlit visual. */
				std::shared_ptr< StaticEntity >
				place (const std::string & name, const Vector3 & position)
				{
					auto entity = m_scene->createStaticEntity(name, Frame{position});
					EXPECT_NE(entity, nullptr) << name;

					if ( entity != nullptr )
					{
						EXPECT_NE(entity->componentBuilder< Component::Visual >("Look").build(m_cube, Graphics::RenderableInstance::Lighting::Disabled), nullptr);
					}

					return entity;
				}

				/** @brief The logics thread's hand-off: the entities' octree places and their published slots. */
				void
				handOff ()
				{
					m_scene->processLogics(++m_cycle, false);
					Tests::SceneTesting::handOff(*m_scene, *m_target);
				}

				/** @brief One render frame's population of the target, and what it left. */
				Population
				populate ()
				{
					Population result;
					m_scene->beginRenderFrame();
					EXPECT_TRUE(m_scene->prepareRender(m_target));

					for ( const auto & [key, item] : m_scene->renderList(Kind::Opaque) )
					{
						result.opaque.emplace_back(key, item.renderableInstance.get(), item.worldCoordinates, item.layerIndex, item.lodLevel);
					}

					const auto entries = m_scene->instanceTransforms().entries();
					result.transforms.resize(entries.size() * sizeof(entries[0]));
					std::memcpy(result.transforms.data(), entries.data(), result.transforms.size());
					m_scene->endRenderFrame();

					return result;
				}

				/** @brief The names of the drawn entities among some, in draw order. */
				[[nodiscard]]
				std::vector< std::string >
				drawn (const std::vector< std::shared_ptr< AbstractEntity > > & entities) const
				{
					std::vector< std::string > names;

					for ( const auto & entry : m_scene->renderList(Kind::Opaque) )
					{
						for ( const auto & entity : entities )
						{
							for ( const auto & component : entity->components() )
							{
								if ( component->getRenderableInstance().get() == entry.second.renderableInstance.get() )
								{
									names.push_back(entity->name());
								}
							}
						}
					}

					return names;
				}

				/** @brief A change of the scene and the entities drawn after it, nearer first. */
				struct Change
				{
					const char * name;
					std::function< void () > change;
					std::vector< std::string > drawn;
				};

				/**
				 * @brief Makes each change in turn, then (after the logics thread's hand-off, when asked) three
				 * populations: the first after the change, then the next ones from what they keep. Each must draw the
				 * change's entities among those entities() gives.
				 */
				void
				expectEachChangeDrawn (const std::vector< Change > & changes, const std::function< std::vector< std::shared_ptr< AbstractEntity > > () > & entities, bool handOffFirst)
				{
					for ( const auto & entry : changes )
					{
						entry.change();

						if ( handOffFirst )
						{
							this->handOff();
						}

						for ( int population = 0; population < 3; ++population )
						{
							static_cast< void >(this->populate());

							EXPECT_EQ(this->drawn(entities()), entry.drawn) << entry.name << ", population " << population;
						}
					}
				}

				Audio::Manager m_audio;
				std::unique_ptr< Scene > m_scene;
				std::shared_ptr< Graphics::Renderable::MeshResource > m_cube;
				uint64_t m_cycle{0};
		};
	}

	TEST_F(SceneViewRecords, AnUnchangedSceneListsAndStagesWhatTheWalkOfItsOctreeGave)
	{
		/* Seen from (0, 0, 4) toward -Z: a block of cubes 2 m apart ahead, a ring of them around and behind, a node
		 * drawing the cube among them, and one cube beyond the scene's boundary (outside the octree). */
		std::vector< std::shared_ptr< AbstractEntity > > entities;

		for ( int x = -4; x <= 4; ++x )
		{
			for ( int y = -3; y <= 3; ++y )
			{
				for ( const float z : {-6.0F, -10.0F, -14.0F, -30.0F, 8.0F} )
				{
					entities.push_back(this->place("Cube" + std::to_string(entities.size()), {static_cast< float >(x) * 2.0F, static_cast< float >(y) * 2.0F, z}));
				}
			}
		}

		const auto node = m_scene->root()->createChild("Node", Frame{Vector3{0.5F, 0.5F, -8.0F}}, 0);
		ASSERT_NE(node, nullptr);
		ASSERT_NE(node->componentBuilder< Component::Visual >("Look").build(m_cube, Graphics::RenderableInstance::Lighting::Disabled), nullptr);
		entities.push_back(node);
		const auto outside = this->place("Outside", {1.0F, 0.0F, -90.0F});
		entities.push_back(outside);
		ASSERT_TRUE(m_scene->isOutsideRenderingOctree(outside));

		this->handOff();

		/* The first population walks the octree; the next two find the scene unchanged. */
		const auto walked = this->populate();
		const auto second = this->populate();
		std::vector< uint64_t > stamps;

		for ( const auto & entity : entities )
		{
			stamps.push_back(entity->walkStamp());
		}

		const auto third = this->populate();

		/* The third one walked no entity of the tree: it culled from what the second kept. */
		for ( size_t index = 0; index < entities.size(); ++index )
		{
			EXPECT_EQ(entities[index]->walkStamp(), stamps[index]) << entities[index]->name();
		}

		ASSERT_GT(walked.opaque.size(), 50U);
		ASSERT_LT(walked.opaque.size(), entities.size());
		EXPECT_EQ(second.opaque, walked.opaque);
		EXPECT_EQ(third.opaque, walked.opaque);
		EXPECT_EQ(third.transforms, walked.transforms);

		const auto names = this->drawn(entities);
		EXPECT_EQ(std::ranges::count(names, "Node"), 1);
		EXPECT_EQ(std::ranges::count(names, "Outside"), 1);
		EXPECT_EQ(std::ranges::count(names, "Cube4"), 0) << "behind the camera";
	}

	TEST_F(SceneViewRecords, EachChangeAfterAPopulationFromRecordsReachesTheNextOne)
	{
		const auto kept = this->place("Kept", {0.0F, 0.0F, -6.0F});
		auto moving = this->place("Moving", {1.0F, 0.0F, -7.0F});
		auto node = m_scene->root()->createChild("Node", Frame{Vector3{-1.0F, 0.0F, -8.0F}}, 0);
		ASSERT_NE(node, nullptr);
		ASSERT_NE(node->componentBuilder< Component::Visual >("Look").build(m_cube, Graphics::RenderableInstance::Lighting::Disabled), nullptr);
		std::shared_ptr< StaticEntity > added;

		/* Nearer first, from the camera at (0, 0, 4): Kept at 10 m, Moving at 11.05 m, Node at 12.04 m. */
		const std::vector< Change > cases{
			{"nothing changes", [] { }, {"Kept", "Moving", "Node"}},
			{"a static entity moves out of view", [&] { moving->setPosition({0.0F, 0.0F, 20.0F}, TransformSpace::World); }, {"Kept", "Node"}},
			{"it comes back nearer", [&] { moving->setPosition({0.0F, 0.0F, -2.0F}, TransformSpace::World); }, {"Moving", "Kept", "Node"}},
			{"a node moves out of view", [&] { node->setPosition({0.0F, 40.0F, -6.0F}, TransformSpace::World); }, {"Moving", "Kept"}},
			{"it comes back", [&] { node->setPosition({-1.0F, 0.0F, -8.0F}, TransformSpace::World); }, {"Moving", "Kept", "Node"}},
			{"it moves between the two", [&] { node->setPosition({-0.5F, 0.0F, -2.5F}, TransformSpace::World); }, {"Moving", "Node", "Kept"}},
			{"a static entity is added in view", [&] { added = this->place("Added", {0.0F, 1.0F, -1.0F}); }, {"Added", "Moving", "Node", "Kept"}},
			{"a static entity loses its renderable", [&] { EXPECT_TRUE(moving->removeComponent("Look")); }, {"Added", "Node", "Kept"}},
			{"a static entity is removed", [&] { EXPECT_TRUE(m_scene->removeStaticEntity("Added")); added.reset(); }, {"Node", "Kept"}},
		};

		this->expectEachChangeDrawn(cases, [&] {
			std::vector< std::shared_ptr< AbstractEntity > > entities{kept, moving, node};

			if ( added != nullptr )
			{
				entities.push_back(added);
			}

			return entities;
		}, true);
	}

	TEST_F(SceneViewRecords, AChangeOfAnEntitysInstancesReachesThePopulationsThatFollowItWithoutAHandOff)
	{
		/* An entity's instances are read by the rendering thread as soon as they change, not through a published slot:
		 * a population that follows the change must draw the new set, before any hand-off of the logics thread. The
		 * same cube each time, so that no box and no place in the octree changes. */
		const auto kept = this->place("Kept", {0.0F, 0.0F, -6.0F});
		const auto node = m_scene->root()->createChild("Node", Frame{Vector3{-1.0F, 0.0F, -8.0F}}, 0);
		ASSERT_NE(node, nullptr);
		ASSERT_NE(node->componentBuilder< Component::Visual >("Look").build(m_cube, Graphics::RenderableInstance::Lighting::Disabled), nullptr);
		this->handOff();

		const auto look = [this] (AbstractEntity & entity, const char * name) {
			ASSERT_NE(entity.componentBuilder< Component::Visual >(name).build(m_cube, Graphics::RenderableInstance::Lighting::Disabled), nullptr);
		};

		/* Kept at 10 m from the camera, Node at 12.04 m. */
		const std::vector< Change > cases{
			{"nothing changes", [] { }, {"Kept", "Node"}},
			{"a node's one visual is replaced by another", [&] { look(*node, "Other"); EXPECT_TRUE(node->removeComponent("Look")); }, {"Kept", "Node"}},
			{"it gains a second visual", [&] { look(*node, "Look"); }, {"Kept", "Node", "Node"}},
			{"it loses one of the two", [&] { EXPECT_TRUE(node->removeComponent("Other")); }, {"Kept", "Node"}},
			{"its renderable flag is cleared by hand", [&] { node->disableFlag(AbstractEntity::HasRenderable); }, {"Kept"}},
			{"and set again", [&] { node->enableFlag(AbstractEntity::HasRenderable); }, {"Kept", "Node"}},
			{"a static entity's visual is replaced", [&] { look(*kept, "Other"); EXPECT_TRUE(kept->removeComponent("Look")); }, {"Kept", "Node"}},
			{"it loses its every visual", [&] { EXPECT_TRUE(kept->removeComponent("Other")); }, {"Node"}},
		};

		this->expectEachChangeDrawn(cases, [&] { return std::vector< std::shared_ptr< AbstractEntity > >{kept, node}; }, false);
	}
}
