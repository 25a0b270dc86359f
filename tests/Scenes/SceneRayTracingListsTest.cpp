#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Manager.hpp"
#include "Graphics/RenderableInstance/InstanceTesting.hpp"
#include "Input/Manager.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/RenderListRules.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/SceneOctreeOptions.hpp"
#include "Scenes/StaticEntity.hpp"
#include "RenderListTesting.hpp"

/* The two ray-tracing lists of a scene over a started window-less renderer (lavapipe, validation on), filled by its
 * populations once ray tracing is turned on through an addressing of the test's own (lavapipe has no acceleration
 * structures): which instances go to which list under which key, which are left out, and the metadata tables the
 * population's rebuild then walks from them. */

namespace Ovl::Scenes
{
	namespace
	{
		using Graphics::RenderableInstance::Lighting;
		using Instance = Graphics::RenderableInstance::Abstract;
		using Kind = Scene::RenderListKind;
		using Frame = Base::Math::CartesianFrame< float >;
		using Vector3 = Base::Math::Vector< 3, float >;

		/* The camera of the fixture's target, at (0, 0, 4) looking toward -Z, 100 m deep; the lists reach 30 m. */
		const Vector3 Camera{0.0F, 0.0F, 4.0F};
		constexpr float ListsReach{30.0F};

		class SceneRayTracingLists : public Tests::InstanceTesting::Fixture
		{
			protected:

				void
				SetUp () override
				{
					Fixture::SetUp();

					if ( this->HasFatalFailure() || this->IsSkipped() )
					{
						return;
					}

					/* The dummy shadow texture and the LTC tables the lit programs bind. */
					this->renderer().createDefaultResources(this->resources());
					m_input = std::make_unique< Input::Manager >(m_renderer.platform().primaryServices(), m_renderer.platform().window());
					ASSERT_TRUE(this->renderer().primaryServices().settings().setValue(Scene::RayTracingTLASDistanceKey, ListsReach));

					auto solid = this->solid("RaySolid", {0.5F, 0.5F, 0.5F, 1.0F});
					auto grabbing = this->solid("RayGrabbing", {0.5F, 0.5F, 0.5F, 1.0F});
					grabbing->grabPass = true;
					m_mesh = this->mesh("RayCube", this->cube("RayCubeGeometry"), solid);
					m_grabbingMesh = this->mesh("RayGrabbingCube", this->cube("RayGrabbingGeometry"), grabbing);
				}

				void
				TearDown () override
				{
					if ( this->renderer().device() != nullptr )
					{
						this->renderer().device()->waitIdle("SceneRayTracingLists");
					}

					m_instances.clear();
					m_scene.reset();
					m_input.reset();
					m_mesh.reset();
					m_grabbingMesh.reset();
					this->renderer().deferredDestructor().flush();
					this->renderer().clearDefaultResources();
					Fixture::TearDown();
				}

				/** @brief The test's addressing: an instance's structure is at the instance's own address. */
				[[nodiscard]]
				SceneMetaData::Addressing
				addressing ()
				{
					return Tests::SceneTesting::recordingAddressing([] (Instance & instance, const Graphics::Geometry::Interface & /*geometry*/, SceneMetaData::BLASChoice & choice) {
						choice.blasAddress = reinterpret_cast< uintptr_t >(&instance);

						return true;
					}, m_builds);
				}

				/** @brief A lit scene of that boundary (none: no octree), enabled, ray tracing on through the test's addressing unless told. */
				void
				makeScene (float boundary, bool rayTracing = true)
				{
					m_instances.clear();
					m_builds.clear();
					/* Sectors of 12.5 m: a walk's test decides which entities it collects. */
					SceneOctreeOptions options;
					options.renderingReserveDepth = 4;
					m_scene = std::make_unique< Scene >(this->renderer(), m_audio, "RayTraced", boundary, nullptr, nullptr, nullptr, options);
					m_scene->lightSet().enable(true);
					ASSERT_TRUE(m_scene->enable(*m_input, m_renderer.platform().settings()));

					if ( rayTracing )
					{
						m_scene->useRayTracingAddressing(this->addressing());
						ASSERT_TRUE(m_scene->sceneMetaData().isEnabled());
					}
				}

				/** @brief A static entity at a position showing the cube (or the grab-pass cube); its instance, filed under the name. */
				std::shared_ptr< Instance >
				place (const std::string & name, const Vector3 & position, Lighting lighting = Lighting::Disabled, bool grabbing = false)
				{
					auto entity = m_scene->createStaticEntity(name, Frame{position});
					EXPECT_NE(entity, nullptr) << name;

					if ( entity == nullptr )
					{
						return nullptr;
					}

					const auto visual = entity->componentBuilder< Component::Visual >(name + "Look").build(grabbing ? m_grabbingMesh : m_mesh, lighting);
					EXPECT_NE(visual, nullptr) << name;

					if ( visual == nullptr )
					{
						return nullptr;
					}

					m_instances[name] = visual->getRenderableInstance();

					return visual->getRenderableInstance();
				}

				void handOff () { Tests::SceneTesting::handOff(*m_scene, *m_target); }

				/** @brief The name an instance was placed under; empty for an unknown one. */
				[[nodiscard]]
				std::string
				nameOf (const Instance * instance) const
				{
					for ( const auto & [name, placed] : m_instances )
					{
						if ( placed.get() == instance )
						{
							return name;
						}
					}

					return {};
				}

				/** @brief The names of a list's instances, in key order. */
				[[nodiscard]]
				std::vector< std::string >
				listed (Kind kind) const
				{
					std::vector< std::string > names;

					for ( const auto & entry : m_scene->renderList(kind) )
					{
						names.push_back(this->nameOf(entry.second.renderableInstance.get()));
					}

					return names;
				}

				Audio::Manager m_audio;
				std::unique_ptr< Input::Manager > m_input;
				std::shared_ptr< Graphics::Renderable::MeshResource > m_mesh;
				std::shared_ptr< Graphics::Renderable::MeshResource > m_grabbingMesh;
				std::unique_ptr< Scene > m_scene;
				std::map< std::string, std::shared_ptr< Instance > > m_instances;
				Tests::SceneTesting::Builds m_builds;
		};
	}

	TEST_F(SceneRayTracingLists, APopulationListsTheInstancesWithinReachNearestFirstAndTheRebuildWalksThem)
	{
		struct Case
		{
			const char * label;
			float boundary;
		};

		/* The second walk of the octree, and the one pass over every entity of a scene without octree. */
		const Case cases[]{{"octree", 100.0F}, {"no octree", 0.0F}};

		for ( const auto & [label, boundary] : cases )
		{
			SCOPED_TRACE(label);
			this->makeScene(boundary);
			ASSERT_EQ(m_scene->renderingOctree() == nullptr, boundary <= 0.0F);
			EXPECT_FLOAT_EQ(m_scene->TLASDistance(), ListsReach);

			/* Seen and in reach, 4 m away. */
			this->place("Front", {0.0F, 0.0F, 0.0F});
			/* Behind the camera, 15 m away, in a sector the view's frustum does not meet: out of the view, not out of the
			 * rays' reach. */
			this->place("Behind", {2.0F, 10.0F, 15.0F});
			/* Lit, about 6.3 m away: the lit list. */
			this->place("Lit", {2.0F, 0.0F, -2.0F}, Lighting::Enabled);
			/* 8 m away, drawn from 20 m on: hidden from the camera, not from the rays. */
			this->place("NearBound", {0.0F, 0.0F, -4.0F})->setDrawDistances(20.0F, 0.0F);
			/* About 10 m away, drawn up to 9 m: out of both. */
			this->place("FarBound", {0.0F, 1.0F, -6.0F})->setDrawDistances(0.0F, 9.0F);
			/* Left out of the rays by its flags, or because its only layer needs the grab pass. */
			this->place("BakeOnly", {1.0F, 0.0F, 0.0F})->enableFlag(Instance::BakeOnly);
			this->place("NoRays", {-1.0F, 0.0F, 0.0F})->enableFlag(Instance::DisableRayTracing);
			this->place("GrabOnly", {0.0F, -1.0F, 0.0F}, Lighting::Disabled, true);
			/* Seen 40 m away, beyond the lists' 30 m; and as far behind. */
			this->place("OutOfReach", {0.0F, 0.0F, -36.0F});
			this->place("FarBehind", {0.0F, 0.0F, 44.0F});

			this->handOff();
			ASSERT_TRUE(m_scene->prepareRender(m_target));

			/* Twice: each population empties the lists before it fills them. */
			for ( int population = 0; population < 2; ++population )
			{
				SCOPED_TRACE(population);
				ASSERT_TRUE(m_scene->prepareRender(m_target));

				EXPECT_EQ(this->listed(Kind::TLAS), (std::vector< std::string >{"Front", "NearBound", "Behind"}));
				EXPECT_EQ(this->listed(Kind::TLASLighted), (std::vector< std::string >{"Lit"}));

				/* The view lists are the view's own: neither the one behind nor the one before its draw range (state
				 * order, so compared as a set). */
				auto opaque = this->listed(Kind::Opaque);
				std::ranges::sort(opaque);
				EXPECT_EQ(opaque, (std::vector< std::string >{"Front", "NoRays", "OutOfReach"}));
				EXPECT_EQ(this->listed(Kind::OpaqueLighted), (std::vector< std::string >{"Lit"}));
				EXPECT_EQ(this->listed(Kind::TranslucentGB), (std::vector< std::string >{"GrabOnly"})) << "drawn, but not traced";
			}

			/* One item per instance, layer 0, level 0, placed by its entity and keyed by its distance in millimetres. */
			std::vector< std::pair< std::string, Vector3 > > expected{{"Front", {0.0F, 0.0F, 0.0F}}, {"NearBound", {0.0F, 0.0F, -4.0F}}, {"Behind", {2.0F, 10.0F, 15.0F}}, {"Lit", {2.0F, 0.0F, -2.0F}}};
			size_t index = 0;

			for ( const auto kind : {Kind::TLAS, Kind::TLASLighted} )
			{
				for ( const auto & [key, batch] : m_scene->renderList(kind) )
				{
					ASSERT_LT(index, expected.size());
					const auto & [name, position] = expected[index++];
					SCOPED_TRACE(name);
					EXPECT_EQ(key, RenderListRules::millimetres(Vector3::distance(position, Camera)));
					EXPECT_EQ(batch.layerIndex, 0U);
					EXPECT_EQ(batch.lodLevel, 0U);
					ASSERT_NE(batch.worldCoordinates, nullptr);
					EXPECT_EQ(batch.worldCoordinates->position(), position);
				}
			}

			EXPECT_EQ(index, expected.size());

			/* The keys are plain millimetres: 4 m, 8 m and 15 m exactly, the lit one about 6.3 m. */
			std::vector< uint64_t > keys;

			for ( const auto & entry : m_scene->renderList(Kind::TLAS) )
			{
				keys.push_back(entry.first);
			}

			EXPECT_EQ(keys, (std::vector< uint64_t >{4000, 8000, 15000}));
			EXPECT_NEAR(static_cast< double >(m_scene->renderList(Kind::TLASLighted).begin()->first), 6324.6, 1.0);

			/* Each population rebuilt the tables from both lists, unlit first, in key order. */
			const auto & metaData = m_scene->sceneMetaData();
			ASSERT_EQ(m_builds.size(), 3U);
			ASSERT_EQ(metaData.instanceInputs().size(), expected.size());
			ASSERT_EQ(metaData.meshMetaData().size(), expected.size());
			EXPECT_EQ(metaData.materials().size(), 1U) << "one material for every instance";

			for ( size_t input = 0; input < expected.size(); ++input )
			{
				const auto & [name, position] = expected[input];
				const auto & record = metaData.instanceInputs()[input];
				SCOPED_TRACE(name);
				EXPECT_EQ(record.blasDeviceAddress, reinterpret_cast< uintptr_t >(m_instances[name].get()));
				EXPECT_EQ(record.customIndex, input);
				/* The translation column of the rows. */
				EXPECT_FLOAT_EQ(record.transform[3], position[0]);
				EXPECT_FLOAT_EQ(record.transform[7], position[1]);
				EXPECT_FLOAT_EQ(record.transform[11], position[2]);
				EXPECT_NE(metaData.meshMetaData()[input].vertexBufferAddress, 0U);
				EXPECT_NE(metaData.meshMetaData()[input].indexBufferAddress, 0U);
			}

			EXPECT_EQ(m_builds.back().size(), expected.size());
			/* Nothing broken on the way (the scene without octree traces its own absence). */
			EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces, Instance::TracerTag), 0U);
		}
	}

	TEST_F(SceneRayTracingLists, NoRebuildForAViewThatSeesNothingNorForTheBakeOfOneSubject)
	{
		this->makeScene(100.0F);
		this->place("Behind", {0.0F, 0.0F, 14.0F});

		/* The view sees nothing; the rays' lists hold the one behind, yet nothing is rebuilt. */
		this->handOff();
		EXPECT_FALSE(m_scene->prepareRender(m_target));
		EXPECT_EQ(this->listed(Kind::TLAS), (std::vector< std::string >{"Behind"}));
		EXPECT_TRUE(m_builds.empty());
		EXPECT_TRUE(m_scene->sceneMetaData().meshMetaData().empty());

		/* A bake of one subject lists that subject alone and leaves the tables alone. */
		const auto front = this->place("Front", {0.0F, 0.0F, 0.0F});
		this->handOff();
		m_target->setIsolatedInstance(front.get());
		EXPECT_TRUE(m_scene->prepareRender(m_target));
		EXPECT_EQ(this->listed(Kind::TLAS), (std::vector< std::string >{"Front"}));
		EXPECT_TRUE(m_builds.empty());

		/* The bake of a bake-only subject draws it, yet never offers it to the rays. */
		const auto baked = this->place("Baked", {0.5F, 0.0F, 0.0F});
		baked->enableFlag(Instance::BakeOnly);
		this->handOff();
		m_target->setIsolatedInstance(baked.get());
		EXPECT_TRUE(m_scene->prepareRender(m_target));
		EXPECT_EQ(this->listed(Kind::Opaque), (std::vector< std::string >{"Baked"}));
		EXPECT_TRUE(m_scene->renderList(Kind::TLAS).empty());

		m_target->setIsolatedInstance(nullptr);
		EXPECT_TRUE(m_scene->prepareRender(m_target));
		EXPECT_EQ(this->listed(Kind::TLAS), (std::vector< std::string >{"Front", "Behind"}));
		ASSERT_EQ(m_builds.size(), 1U);
		EXPECT_EQ(m_builds[0].size(), 2U);
	}

	TEST_F(SceneRayTracingLists, WithoutRayTracingTheListsStayEmpty)
	{
		struct Case
		{
			const char * label;
			bool incomplete;
		};

		/* A scene over lavapipe, which has no builder; one handed an addressing that lacks its build. */
		const Case cases[]{{"no builder", false}, {"incomplete addressing", true}};

		for ( const auto & [label, incomplete] : cases )
		{
			SCOPED_TRACE(label);
			this->makeScene(100.0F, false);

			if ( incomplete )
			{
				auto partial = this->addressing();
				partial.prepareTLAS = nullptr;
				m_scene->useRayTracingAddressing(std::move(partial));
			}

			EXPECT_FALSE(m_scene->sceneMetaData().isEnabled());
			EXPECT_FLOAT_EQ(m_scene->TLASDistance(), Scene::DefaultGraphicsRayTracingTLASDistance) << "the reach is read once ray tracing is on";
			this->place("Front", {0.0F, 0.0F, 0.0F});
			this->handOff();
			EXPECT_TRUE(m_scene->prepareRender(m_target));
			EXPECT_EQ(this->listed(Kind::Opaque), (std::vector< std::string >{"Front"}));
			EXPECT_TRUE(m_scene->renderList(Kind::TLAS).empty());
			EXPECT_TRUE(m_scene->renderList(Kind::TLASLighted).empty());
			EXPECT_TRUE(m_builds.empty());
		}
	}
}
