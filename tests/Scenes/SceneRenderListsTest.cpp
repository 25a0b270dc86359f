#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Audio/Manager.hpp"
#include "Base/VertexFactory/ShapeAssembler.hpp"
#include "Graphics/RenderableInstance/InstanceTesting.hpp"
#include "Graphics/RenderableInstance/Multiple.hpp"
#include "Graphics/RenderableInstance/Unique.hpp"
#include "Graphics/RenderTarget/ShadowMap.hpp"
#include "Graphics/RenderTarget/Texture.hpp"
#include "Graphics/RenderTarget/View.hpp"
#include "Graphics/ViewMatrices2DUBO.hpp"
#include "Physics/EnvironmentPhysicalProperties.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Component/LineLight.hpp"
#include "Scenes/Component/ParticlesEmitter.hpp"
#include "Scenes/Component/PointLight.hpp"
#include "Scenes/Component/SpotLight.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/RenderListRules.hpp"
#include "Scenes/RenderStateSlots.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "RenderListTesting.hpp"

/* The render lists of a scene over a started window-less renderer (lavapipe, validation on), filled with real instances
 * of real meshes: the rules that leave an instance out of a target or ready it, the lists and keys an instance's layers
 * land under, their levels of detail and the statistics over them. */

namespace Ovl::Scenes
{
	namespace
	{
		using Graphics::RenderableInstance::Unique;
		using Instance = Graphics::RenderableInstance::Abstract;
		using Kind = Scene::RenderListKind;
		using Frame = Base::Math::CartesianFrame< float >;
		using Vector3 = Base::Math::Vector< 3, float >;

		constexpr std::array< float, 4 > Red{1.0F, 0.0F, 0.0F, 1.0F};
		constexpr std::array< float, 4 > Green{0.0F, 1.0F, 0.0F, 1.0F};

		class SceneRenderLists : public Tests::InstanceTesting::Fixture
		{
			protected:

				void
				SetUp () override
				{
					Tests::InstanceTesting::Fixture::SetUp();

					if ( this->HasFatalFailure() || this->IsSkipped() )
					{
						return;
					}

					m_scene = std::make_unique< Scene >(this->renderer(), m_audio, "Lists", 100.0F);
				}

				void
				TearDown () override
				{
					m_scene.reset();
					Tests::InstanceTesting::Fixture::TearDown();
				}

				[[nodiscard]]
				std::shared_ptr< const Graphics::RenderTarget::Abstract >
				target () const
				{
					return m_target;
				}

				/** @brief The instances of a list in draw order, with their layer and level. */
				[[nodiscard]]
				std::vector< const RenderBatch * >
				items (Kind kind) const
				{
					std::vector< const RenderBatch * > result;

					for ( const auto & entry : m_scene->renderList(kind) )
					{
						result.push_back(&entry.second);
					}

					return result;
				}

				/** @brief Inserts an instance as the view visitor does, without coordinates unless given. */
				void
				insert (const std::shared_ptr< Instance > & instance, float distance, const Frame * world = nullptr)
				{
					m_scene->insertIntoRenderLists(instance, world, distance, Vector3{0.0F, 0.0F, 0.0F}, false);
				}

				/** @brief A material that blends: its layers are translucent. */
				[[nodiscard]]
				std::shared_ptr< Tests::InstanceTesting::SolidMaterial >
				blended (const std::string & name)
				{
					auto material = this->solid(name, {0.0F, 0.0F, 1.0F, 0.5F});
					material->enableFlag(Graphics::Material::BlendingEnabled);

					return material;
				}

				/** @brief Two slabs side by side, one opaque layer and one translucent, loaded; null on a failure. */
				[[nodiscard]]
				std::shared_ptr< Graphics::Renderable::MultiLayerMeshResource >
				slabs ()
				{
					using Shape = Graphics::Geometry::Interface::Shape;
					Shape shape;
					Base::VertexFactory::ShapeAssembler< float, uint32_t > assembler{shape};

					for ( const float x : {-1.0F, 1.0F} )
					{
						if ( !assembler.merge(Base::VertexFactory::ShapeGenerator::generateCuboid< float, uint32_t >(Vector3{x + 0.4F, 0.5F, 0.5F}, Vector3{x - 0.4F, -0.5F, -0.5F}, {}), true) )
						{
							return nullptr;
						}
					}

					auto geometry = std::make_shared< Graphics::Geometry::IndexedVertexResource >(this->resources(), "Slabs", Graphics::Geometry::EnableNormal);

					if ( !geometry->load(shape) || !waitFor(geometry) )
					{
						return nullptr;
					}

					auto mesh = std::make_shared< Graphics::Renderable::MultiLayerMeshResource >(this->resources(), "Slabs");

					if ( !mesh->load(geometry, std::vector< std::shared_ptr< Graphics::Material::Interface > >{this->solid("Red", Red), this->blended("Glass")}) || !waitFor(mesh) )
					{
						return nullptr;
					}

					return mesh;
				}

				/** @brief A static entity at a position drawing the renderable through an unlit visual. */
				std::shared_ptr< StaticEntity >
				place (const std::string & name, const Vector3 & position, const std::shared_ptr< const Graphics::Renderable::Abstract > & renderable, Graphics::RenderableInstance::Lighting lighting = Graphics::RenderableInstance::Lighting::Disabled)
				{
					auto entity = m_scene->createStaticEntity(name, Frame{position});
					EXPECT_NE(entity, nullptr) << name;

					if ( entity != nullptr )
					{
						EXPECT_NE(entity->componentBuilder< Component::Visual >(name + "Look").build(renderable, lighting), nullptr);
					}

					return entity;
				}

				void handOff () { Tests::SceneTesting::handOff(*m_scene, *m_target); }

				/** @brief The entities whose instances a list holds, by name, in draw order. */
				[[nodiscard]]
				std::vector< std::string >
				drawnEntities (Kind kind, const std::vector< std::shared_ptr< StaticEntity > > & entities) const
				{
					std::vector< std::string > names;

					for ( const auto * item : this->items(kind) )
					{
						for ( const auto & entity : entities )
						{
							for ( const auto & component : entity->components() )
							{
								if ( component->getRenderableInstance() == item->renderableInstance )
								{
									names.push_back(entity->name());
								}
							}
						}
					}

					return names;
				}

				Audio::Manager m_audio;
				std::unique_ptr< Scene > m_scene;
		};
	}

	TEST_F(SceneRenderLists, AReadyableInstanceIsReadiedForTheTargetAndDrawn)
	{
		const auto instance = std::make_shared< Unique >(this->mesh("Cube", this->cube(), this->solid("Red", Red)), 0);

		ASSERT_FALSE(instance->isReadyToRender(this->target()));
		EXPECT_FALSE(m_scene->checkRenderableInstanceForRendering(this->target(), instance));
		EXPECT_TRUE(instance->isReadyToRender(this->target()));

		/* Ready now: the check says draw without readying again. */
		EXPECT_FALSE(m_scene->checkRenderableInstanceForRendering(this->target(), instance));
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	TEST_F(SceneRenderLists, ARenderableNotLoadedYetIsLeftOutSilentlyAndStaysUnbroken)
	{
		const auto pending = std::make_shared< Graphics::Renderable::MeshResource >(this->resources(), "Pending");
		const auto instance = std::make_shared< Unique >(pending, 0);

		EXPECT_TRUE(m_scene->checkRenderableInstanceForRendering(this->target(), instance));
		EXPECT_FALSE(instance->isFlagEnabled(Instance::BrokenState));
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	TEST_F(SceneRenderLists, AnInstanceThatCannotBeReadiedIsBrokenWithOneTraceAndThenLeftOutSilently)
	{
		auto refusing = this->solid("Refusing", Green);
		refusing->refuses = true;
		const auto instance = std::make_shared< Unique >(this->mesh("Slab", this->cube(), refusing), 0);

		for ( int frame = 0; frame < 3; ++frame )
		{
			EXPECT_TRUE(m_scene->checkRenderableInstanceForRendering(this->target(), instance)) << "frame " << frame;
		}

		EXPECT_TRUE(instance->isFlagEnabled(Instance::BrokenState));
		EXPECT_EQ(m_traces.count(Base::Severity::Error, Instance::TracerTag, "Unable to get ready the renderable instance (Renderable:Slab') for rendering with render-target '" + m_target->id() + "'"), 1U);
		/* The generation failure and the scene's message, once each, whatever the frames. */
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces, Instance::TracerTag), 2U);

		/* Another target does not bring the message back either. */
		const auto other = std::make_shared< Graphics::RenderTarget::Texture2D >("OtherTarget", Tests::InstanceTesting::TargetSize, Tests::InstanceTesting::TargetSize, 4, 100.0F, false);
		ASSERT_TRUE(other->createRenderTarget(this->renderer()));
		EXPECT_TRUE(m_scene->checkRenderableInstanceForRendering(other, instance));
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces, Instance::TracerTag), 2U);
	}

	TEST_F(SceneRenderLists, ExclusionsSubjectsAndSubjectOnlyInstancesDecideWhoDrawsIntoATarget)
	{
		const auto mesh = this->mesh("Cube", this->cube(), this->solid("Red", Red));
		const auto plain = std::make_shared< Unique >(mesh, 0);
		const auto excluded = std::make_shared< Unique >(mesh, 0);
		const auto subjectOnly = std::make_shared< Unique >(mesh, Instance::BakeOnly);
		ASSERT_TRUE(m_target->excludeFromRendering(excluded));

		struct Case
		{
			const char * label;
			const Instance * subject;
			bool plainOut;
			bool excludedOut;
			bool subjectOnlyOut;
		};

		const Case cases[]{
			{"no subject", nullptr, false, true, true},
			{"the plain instance as subject", plain.get(), false, true, true},
			{"the subject-only instance as subject", subjectOnly.get(), true, true, false},
			/* The exclusion list wins over the subject. */
			{"the excluded instance as subject", excluded.get(), true, true, true}
		};

		for ( const auto & test : cases )
		{
			m_target->setIsolatedInstance(test.subject);
			EXPECT_EQ(m_scene->checkRenderableInstanceForRendering(this->target(), plain), test.plainOut) << test.label;
			EXPECT_EQ(m_scene->checkRenderableInstanceForRendering(this->target(), excluded), test.excludedOut) << test.label;
			EXPECT_EQ(m_scene->checkRenderableInstanceForRendering(this->target(), subjectOnly), test.subjectOnlyOut) << test.label;
		}

		m_target->setIsolatedInstance(nullptr);
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	TEST_F(SceneRenderLists, PassTypesFollowTheLightSetTheLightingFlagAndShadowMapping)
	{
		using Graphics::RenderPassType;
		const auto mesh = this->mesh("Cube", this->cube(), this->solid("Red", Red));
		const Unique unlit{mesh, 0};
		const Unique lit{mesh, Instance::EnableLighting};
		const Scene::RenderPassTypes simple{RenderPassType::SimplePass};

		m_scene->lightSet().enable(false);
		EXPECT_EQ(m_scene->prepareRenderPassTypes(unlit), simple);
		EXPECT_EQ(m_scene->prepareRenderPassTypes(lit), simple);

		m_scene->lightSet().enable(true);
		EXPECT_EQ(m_scene->prepareRenderPassTypes(unlit), simple);

		const auto litTypes = [&] () {
			const auto types = m_scene->prepareRenderPassTypes(lit);

			return std::vector< RenderPassType >(types.begin(), types.end());
		};

		/* No light: the ambient pass alone. */
		EXPECT_EQ(litTypes(), std::vector< RenderPassType >{RenderPassType::AmbientPass});

		const bool shadows = this->renderer().shadowMappingEnabled();
		const auto shadowed = [shadows] (std::vector< RenderPassType > plain, std::vector< RenderPassType > withShadows) {
			if ( shadows )
			{
				plain.insert(plain.end(), withShadows.begin(), withShadows.end());
			}

			return plain;
		};
		const auto lamp = [this] (const std::string & name) {
			return m_scene->root()->createChild(name, Frame{Vector3{0.0F, 4.0F, 0.0F}}, 0);
		};

		/* Each light joins the kinds of the ones before it; a light of a kind present adds nothing, one that may cast
		 * shadows adds its shadowed pass (cascaded for a cascaded sun), and colour projection never appears without the
		 * bindless table. */
		const std::vector< std::tuple< const char *, std::function< void () >, std::vector< RenderPassType > > > cases{
			{"a plain sun", [&] { ASSERT_NE(lamp("Sun")->componentBuilder< Component::DirectionalLight >("Sun").build(), nullptr); },
				{RenderPassType::AmbientPass, RenderPassType::DirectionalLightPass}},
			{"a second plain sun", [&] { ASSERT_NE(lamp("Moon")->componentBuilder< Component::DirectionalLight >("Moon").build(), nullptr); },
				{RenderPassType::AmbientPass, RenderPassType::DirectionalLightPass}},
			{"a plain bulb", [&] { ASSERT_NE(lamp("Bulb")->componentBuilder< Component::PointLight >("Bulb").build(), nullptr); },
				{RenderPassType::AmbientPass, RenderPassType::DirectionalLightPass, RenderPassType::PointLightPass}},
			{"a shadowed bulb", [&] {
				const auto light = lamp("Lamp")->componentBuilder< Component::PointLight >("Lamp").build(256U);
				ASSERT_NE(light, nullptr);
				light->enableShadowCasting(true);
			}, shadowed({RenderPassType::AmbientPass, RenderPassType::DirectionalLightPass, RenderPassType::PointLightPass}, {RenderPassType::PointLightPassShadowMap})},
			{"a cascaded sun", [&] {
				const auto light = lamp("Cascaded")->componentBuilder< Component::DirectionalLight >("Cascaded").build(256U, 3U, 0.5F, 1.0F);
				ASSERT_NE(light, nullptr);
				light->enableShadowCasting(true);
			}, shadowed({RenderPassType::AmbientPass, RenderPassType::DirectionalLightPass, RenderPassType::PointLightPass}, {RenderPassType::PointLightPassShadowMap, RenderPassType::DirectionalLightPassCSM})},
			{"a spot and a tube", [&] {
				ASSERT_NE(lamp("Spot")->componentBuilder< Component::SpotLight >("Spot").build(), nullptr);
				ASSERT_NE(lamp("Tube")->componentBuilder< Component::LineLight >("Tube").build(), nullptr);
			}, shadowed({RenderPassType::AmbientPass, RenderPassType::DirectionalLightPass, RenderPassType::PointLightPass, RenderPassType::SpotLightPass, RenderPassType::LineLightPass},
				{RenderPassType::PointLightPassShadowMap, RenderPassType::DirectionalLightPassCSM})},
		};

		for ( const auto & [label, add, expected] : cases )
		{
			add();

			auto got = litTypes();
			auto wanted = expected;

			std::ranges::sort(got);
			std::ranges::sort(wanted);
			EXPECT_EQ(got, wanted) << label;
		}
	}

	TEST_F(SceneRenderLists, OpaqueItemsOfOneMaterialAndGeometryAreAdjacentAndNearerFirst)
	{
		const auto geometry = this->cube();
		const auto red = this->mesh("RedCube", geometry, this->solid("Red", Red));
		const auto green = this->mesh("GreenCube", geometry, this->solid("Green", Green));
		const std::array< std::shared_ptr< Instance >, 5 > instances{
			std::make_shared< Unique >(red, 0), std::make_shared< Unique >(green, 0), std::make_shared< Unique >(red, 0), std::make_shared< Unique >(green, 0), std::make_shared< Unique >(red, 0)
		};
		const std::array< float, 5 > distances{9.0F, 2.0F, 1.0F, 30.0F, 4.0F};

		for ( size_t index = 0; index < instances.size(); ++index )
		{
			this->insert(instances[index], distances[index]);
		}

		const auto order = this->items(Kind::Opaque);
		ASSERT_EQ(order.size(), 5U);

		/* Two runs, one per material; each run nearer first. */
		std::vector< std::pair< const Graphics::Renderable::Abstract *, float > > drawn;

		for ( const auto * item : order )
		{
			const auto found = std::ranges::find(instances, item->renderableInstance);
			ASSERT_NE(found, instances.end());
			drawn.emplace_back(item->renderableInstance->renderable(), distances[static_cast< size_t >(found - instances.begin())]);
		}

		const bool redFirst = drawn.front().first == red.get();
		const std::vector< float > redRun{1.0F, 4.0F, 9.0F};
		const std::vector< float > greenRun{2.0F, 30.0F};
		std::vector< float > expected = redFirst ? redRun : greenRun;
		expected.insert(expected.end(), (redFirst ? greenRun : redRun).begin(), (redFirst ? greenRun : redRun).end());
		std::vector< float > got;

		for ( size_t index = 0; index < drawn.size(); ++index )
		{
			got.push_back(drawn[index].second);
			EXPECT_EQ(drawn[index].first, (index < (redFirst ? 3U : 2U)) == redFirst ? red.get() : green.get()) << "item " << index;
		}

		EXPECT_EQ(got, expected);

		for ( const auto kind : {Kind::Translucent, Kind::OpaqueLighted, Kind::TranslucentLighted, Kind::TranslucentGB, Kind::TranslucentGBLighted, Kind::ShadowCasting} )
		{
			EXPECT_TRUE(m_scene->renderList(kind).empty());
		}
	}

	TEST_F(SceneRenderLists, AStateKeyTakenAgainFromTheLastOneEqualsTheKeyMadeAnew)
	{
		const auto geometry = this->cube();
		const auto red = this->mesh("RedCube", geometry, this->solid("Red", Red));
		const auto green = this->mesh("GreenCube", geometry, this->solid("Green", Green));
		const auto slabs = this->slabs();
		ASSERT_NE(slabs, nullptr);

		/* Each step changes one thing the memo must notice (or nothing but the distance), then goes back. */
		struct Step
		{
			std::shared_ptr< const Graphics::Renderable::Abstract > renderable;
			uint32_t flags;
			uint32_t layerIndex;
			uint32_t lodLevel;
			float distance;
		};
		const std::vector< Step > steps{
			{red, 0, 0, 0, 1.0F},
			{red, 0, 0, 0, 7.5F},
			{green, 0, 0, 0, 2.0F},
			{red, 0, 0, 0, 3.0F},
			{red, Instance::DisableDepthWrite, 0, 0, 3.0F},
			{red, Instance::DisableDepthWrite | Instance::DisableDepthTest, 0, 0, 3.0F},
			{red, 0, 0, 0, 4.0F},
			{slabs, 0, 0, 0, 5.0F},
			{slabs, 0, 1, 0, 5.0F},
			{slabs, 0, 1, 2, 5.0F},
			{slabs, 0, 0, 2, 5.0F},
			{red, 0, 0, 0, 70.0F},
		};

		RenderBatch::List remembered;
		RenderBatch::List fresh;
		RenderBatch::StateKeyMemo memo;

		for ( const auto & step : steps )
		{
			const auto instance = std::make_shared< Unique >(step.renderable, step.flags);
			RenderBatch::createStateSorted(remembered, step.distance, instance, nullptr, step.layerIndex, step.lodLevel, memo);
			RenderBatch::createStateSorted(fresh, step.distance, instance, nullptr, step.layerIndex, step.lodLevel);
		}

		ASSERT_EQ(remembered.size(), steps.size());
		ASSERT_EQ(fresh.size(), steps.size());

		for ( auto left = remembered.begin(), right = fresh.begin(); left != remembered.end(); ++left, ++right )
		{
			EXPECT_EQ(left->first, right->first);
			EXPECT_EQ(left->second.renderableInstance, right->second.renderableInstance);
		}

		/* The case tells the materials, the layers and the render states apart. */
		std::vector< uint64_t > stateParts;

		for ( const auto & entry : fresh )
		{
			stateParts.push_back(entry.first >> 16);
		}

		std::ranges::sort(stateParts);
		EXPECT_GE(std::ranges::distance(stateParts.begin(), std::ranges::unique(stateParts).begin()), 5);
	}

	TEST_F(SceneRenderLists, APopulationKeysEveryOpaqueItemAsIfByItself)
	{
		const auto geometry = this->cube();
		const auto red = this->mesh("RedCube", geometry, this->solid("Red", Red));
		const auto green = this->mesh("GreenCube", geometry, this->solid("Green", Green));
		std::vector< std::shared_ptr< StaticEntity > > entities;

		/* Pairs of one material along the view, lit every second entity: each visit changes the key's state part (its
		 * material, or its state word alone for the same renderable, layer and level). */
		for ( int index = 0; index < 8; ++index )
		{
			const auto lighting = index % 2 == 0 ? Graphics::RenderableInstance::Lighting::Disabled : Graphics::RenderableInstance::Lighting::Enabled;
			entities.push_back(this->place("Cube" + std::to_string(index), {static_cast< float >(index % 3) - 1.0F, 0.0F, -2.0F * static_cast< float >(index)}, (index / 2) % 2 == 0 ? red : green, lighting));
		}

		this->handOff();

		/* With the light set off the lit instances go among the others; with it on, to their own list. */
		for ( const bool lightSetEnabled : {false, true} )
		{
			m_scene->lightSet().enable(lightSetEnabled);
			ASSERT_TRUE(m_scene->prepareRender(m_target));

			const auto & list = m_scene->renderList(Kind::Opaque);
			const auto & litList = m_scene->renderList(Kind::OpaqueLighted);
			ASSERT_EQ(list.size() + litList.size(), entities.size()) << "light set " << lightSetEnabled;
			EXPECT_EQ(litList.size(), lightSetEnabled ? entities.size() / 2 : 0U);

			for ( const auto * kind : {&list, &litList} )
			{
				for ( const auto & [key, item] : *kind )
				{
					RenderBatch::List alone;
					const float distance = Vector3::distance(item.worldCoordinates->position(), m_target->viewMatrices().position(0));
					RenderBatch::createStateSorted(alone, distance, item.renderableInstance, item.worldCoordinates, item.layerIndex, item.lodLevel);
					ASSERT_EQ(alone.size(), 1U);
					EXPECT_EQ(key, alone.begin()->first) << "light set " << lightSetEnabled;
				}
			}
		}
	}

	TEST_F(SceneRenderLists, TranslucentItemsAreDrawnFarthestFirstAndOneAtDistanceZeroLast)
	{
		const auto glass = this->mesh("Glass", this->cube(), this->blended("Glass"));
		ASSERT_FALSE(glass->isOpaque(0));

		for ( const float distance : {3.0F, 0.0F, 25.0F, 0.5F} )
		{
			auto instance = std::make_shared< Unique >(glass, 0);
			instance->setDrawDistances(distance, 0.0F);
			this->insert(instance, distance);
		}

		std::vector< float > order;

		for ( const auto * item : this->items(Kind::Translucent) )
		{
			order.push_back(item->renderableInstance->drawNearDistance());
		}

		EXPECT_EQ(order, (std::vector< float >{25.0F, 3.0F, 0.5F, 0.0F}));
		EXPECT_TRUE(m_scene->renderList(Kind::Opaque).empty());
	}

	TEST_F(SceneRenderLists, ALitInstanceLandsInTheLitListsOnlyWhileTheLightSetIsEnabled)
	{
		const auto cube = this->mesh("Cube", this->cube(), this->solid("Red", Red));
		const auto glass = this->mesh("Glass", this->cube(), this->blended("Glass"));

		struct Case
		{
			bool lightSetEnabled;
			uint32_t flags;
			Kind opaque;
			Kind translucent;
		};

		const Case cases[]{
			{false, Instance::EnableLighting, Kind::Opaque, Kind::Translucent},
			{true, 0, Kind::Opaque, Kind::Translucent},
			{true, Instance::EnableLighting, Kind::OpaqueLighted, Kind::TranslucentLighted}
		};

		for ( const auto & test : cases )
		{
			Scene scene{this->renderer(), m_audio, "LitLists", 100.0F};
			scene.lightSet().enable(test.lightSetEnabled);
			scene.insertIntoRenderLists(std::make_shared< Unique >(cube, test.flags), nullptr, 2.0F, {}, false);
			scene.insertIntoRenderLists(std::make_shared< Unique >(glass, test.flags), nullptr, 2.0F, {}, false);

			EXPECT_EQ(scene.renderList(test.opaque).size(), 1U) << "enabled " << test.lightSetEnabled << ", flags " << test.flags;
			EXPECT_EQ(scene.renderList(test.translucent).size(), 1U) << "enabled " << test.lightSetEnabled << ", flags " << test.flags;
		}
	}

	TEST_F(SceneRenderLists, EachLayerIsAnItemAndTheLevelComesFromTheScaledRadiusOverTheDistance)
	{
		const auto mesh = this->slabs();
		ASSERT_NE(mesh, nullptr);

		const float radius = mesh->boundingSphere().radius * mesh->meshScale();
		ASSERT_GT(radius, 0.0F);
		const float distance = 10.0F;

		/* A mirrored frame three times as large: the largest absolute scale counts. */
		Frame mirrored;
		mirrored.setScalingFactor(-3.0F, 1.0F, 1.0F);
		const auto instance = std::make_shared< Unique >(mesh, 0);
		this->insert(instance, distance, &mirrored);

		const auto opaque = this->items(Kind::Opaque);
		const auto translucent = this->items(Kind::Translucent);
		ASSERT_EQ(opaque.size(), 1U);
		ASSERT_EQ(translucent.size(), 1U);
		EXPECT_EQ(opaque[0]->layerIndex, 0U);
		EXPECT_EQ(translucent[0]->layerIndex, 1U);
		EXPECT_EQ(opaque[0]->worldCoordinates, &mirrored);

		const uint32_t level = RenderListRules::levelOfDetail(distance, radius * 3.0F, m_scene->currentViewDistance(), m_scene->LODScreenCoverageThreshold());
		EXPECT_NE(level, RenderListRules::levelOfDetail(distance, radius, m_scene->currentViewDistance(), m_scene->LODScreenCoverageThreshold())) << "the case must tell the scaled radius from the plain one";
		EXPECT_EQ(opaque[0]->lodLevel, level);
		EXPECT_EQ(translucent[0]->lodLevel, level);
	}

	TEST_F(SceneRenderLists, ItemsOfOneRenderableInOnePopulationEachTakeTheLevelOfTheirOwnScaleAndTheListOfTheirLayer)
	{
		const auto mesh = this->slabs();
		ASSERT_NE(mesh, nullptr);
		const auto cube = this->mesh("Cube", this->cube(), this->solid("Red", Red));
		const float radius = mesh->boundingSphere().radius * mesh->meshScale();

		/* Seen from (0, 0, 4), about 10 m away: the same two-layer renderable plain, three times as large, then plain
		 * again, a one-layer renderable between them. */
		std::vector< std::shared_ptr< StaticEntity > > entities;
		Frame large{Vector3{1.5F, 0.0F, -6.0F}};
		large.setScalingFactor(3.0F, 3.0F, 3.0F);

		for ( const auto & [name, frame, renderable] : std::vector< std::tuple< std::string, Frame, std::shared_ptr< const Graphics::Renderable::Abstract > > >{
			{"Plain", Frame{Vector3{-1.5F, 0.0F, -6.0F}}, mesh}, {"Large", large, mesh}, {"Cube", Frame{Vector3{0.0F, 1.5F, -6.0F}}, cube}, {"PlainAgain", Frame{Vector3{0.0F, -1.5F, -6.0F}}, mesh}} )
		{
			auto entity = m_scene->createStaticEntity(name, frame);
			ASSERT_NE(entity, nullptr);
			ASSERT_NE(entity->componentBuilder< Component::Visual >(name + "Look").build(renderable, Graphics::RenderableInstance::Lighting::Disabled), nullptr);
			entities.push_back(std::move(entity));
		}

		this->handOff();
		ASSERT_TRUE(m_scene->prepareRender(m_target));

		/* Three opaque layers of the slabs and the cube; the three translucent layers of the slabs. */
		const auto opaque = this->items(Kind::Opaque);
		const auto translucent = this->items(Kind::Translucent);
		ASSERT_EQ(opaque.size(), 4U);
		ASSERT_EQ(translucent.size(), 3U);

		const Vector3 camera{0.0F, 0.0F, 4.0F};
		std::vector< uint32_t > levels;

		for ( const auto * item : translucent )
		{
			ASSERT_NE(item->worldCoordinates, nullptr);
			const auto & scale = item->worldCoordinates->scalingFactor();
			const float distance = Vector3::distance(item->worldCoordinates->position(), camera);
			const uint32_t level = RenderListRules::levelOfDetail(distance, radius * std::abs(scale[0]), m_scene->currentViewDistance(), m_scene->LODScreenCoverageThreshold());

			EXPECT_EQ(item->layerIndex, 1U);
			EXPECT_EQ(item->lodLevel, level) << "scale " << scale[0];
			levels.push_back(level);
		}

		EXPECT_EQ(std::ranges::count(levels, levels.front()), 2) << "the case must tell the large one's level from the plain ones'";

		for ( const auto * item : opaque )
		{
			EXPECT_EQ(item->layerIndex, 0U);
		}
	}

	TEST_F(SceneRenderLists, StatisticsCountItemsInstancesAndTrianglesPerLevel)
	{
		const auto geometry = this->cube();
		const auto mesh = this->mesh("Cube", geometry, this->solid("Red", Red));
		const uint32_t triangles = geometry->subGeometryRange(0)[1] / 3;
		ASSERT_EQ(triangles, 12U);

		RenderBatch::List list;
		const auto instance = std::make_shared< Unique >(mesh, 0);

		for ( const uint32_t level : {0U, 0U, 2U, 9U} )
		{
			list.emplace(list.size(), RenderBatch{instance, nullptr, 0, level});
		}

		/* Three objects drawn at once count three times. */
		const std::array< Frame, 3 > frames{};
		const auto multiple = std::make_shared< Graphics::RenderableInstance::Multiple >(this->renderer(), mesh, frames, 0U);
		ASSERT_EQ(multiple->instanceCount(), 3U);
		list.emplace(50, RenderBatch{multiple, nullptr, 0, 1});

		/* An item whose instance went is not counted. */
		list.emplace(99, RenderBatch{nullptr, nullptr, 0, 1});

		Scene::RenderListStatistics statistics;
		Scene::accumulateRenderStatistics(list, statistics);
		Scene::accumulateRenderStatistics(list, statistics);

		/* Levels past the cube's only one count the triangles of what the renderable answers for them. */
		const auto trianglesAt = [&mesh] (uint32_t level) -> uint64_t {
			const auto * levelGeometry = mesh->geometry(level);

			return levelGeometry != nullptr ? levelGeometry->subGeometryRange(0)[1] / 3 : 0;
		};

		Scene::RenderListStatistics expected;
		expected.batchCount = {4, 2, 2, 0, 0, 0, 0, 2};
		expected.instanceCount = {4, 6, 2, 0, 0, 0, 0, 2};
		expected.triangleCount = {4 * triangles, 6 * trianglesAt(1), 2 * trianglesAt(2), 0, 0, 0, 0, 2 * trianglesAt(9)};
		EXPECT_EQ(statistics, expected);
		EXPECT_EQ(statistics.passCount, 0U);
	}

	TEST_F(SceneRenderLists, AMainViewCountsTheStatisticsOfWhatItsListsHoldAnewEachFrame)
	{
		const auto cube = this->mesh("Cube", this->cube(), this->solid("Red", Red));
		const auto layered = this->slabs();
		ASSERT_NE(layered, nullptr);

		/* Seen from (0, 0, 4): a cube near, one far enough for another level, and a two-layer renderable. */
		const auto near = this->place("Near", {0.0F, 0.0F, 0.0F}, cube);
		const auto far = this->place("Far", {0.0F, 0.0F, -80.0F}, cube);
		const auto slabs = this->place("Slabs", {2.0F, 0.0F, -2.0F}, layered);

		const auto main = std::make_shared< Graphics::RenderTarget::View2D >("Main", 64U, 64U, Graphics::FramebufferPrecisions{8, 8, 8, 8, 32, 0, 1}, 100.0F, false);
		ASSERT_TRUE(main->createRenderTarget(this->renderer()));
		main->updateViewRangesProperties(60.0F, 100.0F);
		main->viewMatrices().updateViewCoordinates(Frame{Vector3{0.0F, 0.0F, 4.0F}}, {0.0F, 0.0F, 0.0F});

		Tests::SceneTesting::publishCamera(*main);

		this->handOff();

		/* What the six view lists hold, counted over the lists themselves. */
		const auto listed = [this] {
			Scene::RenderListStatistics statistics;

			for ( const auto kind : {Kind::Opaque, Kind::Translucent, Kind::OpaqueLighted, Kind::TranslucentLighted, Kind::TranslucentGB, Kind::TranslucentGBLighted} )
			{
				Scene::accumulateRenderStatistics(m_scene->renderList(kind), statistics);
			}

			return statistics;
		};

		ASSERT_TRUE(m_scene->prepareRender(main));
		const auto first = listed();
		EXPECT_EQ(std::accumulate(first.batchCount.begin(), first.batchCount.end(), uint64_t{0}), 4U);
		EXPECT_GE(std::ranges::count_if(first.batchCount, [] (uint64_t count) { return count > 0; }), 2) << "the case must fill more than one level";
		EXPECT_EQ(m_scene->viewRenderStatistics(), first);

		/* A texture target leaves them as the view counted them; the next view frame counts anew, not on top. */
		EXPECT_TRUE(m_scene->prepareRender(m_target));
		EXPECT_EQ(m_scene->viewRenderStatistics(), first);
		ASSERT_TRUE(m_scene->prepareRender(main));
		EXPECT_EQ(m_scene->viewRenderStatistics(), first);

		/* The far cube gone, the next frame counts what is left. */
		ASSERT_TRUE(m_scene->removeStaticEntity(far->name()));
		this->handOff();
		ASSERT_TRUE(m_scene->prepareRender(main));
		const auto second = listed();
		EXPECT_EQ(std::accumulate(second.batchCount.begin(), second.batchCount.end(), uint64_t{0}), 3U);
		EXPECT_EQ(m_scene->viewRenderStatistics(), second);
		EXPECT_EQ(this->drawnEntities(Kind::Opaque, {near, slabs}).size(), 2U);
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}
}

namespace Ovl::Scenes
{
	TEST_F(SceneRenderLists, APopulationCollectsWhatTheFrustumSeesOnceEvenWhenAnEntityIsBothInASectorAndOutside)
	{
		using Base::Math::TransformSpace;
		const auto cube = this->mesh("Cube", this->cube(), this->solid("Red", Red));

		/* The camera is at (0, 0, 4) looking toward -Z, 100 m deep. */
		const auto seen = this->place("Seen", {0.0F, 0.0F, 0.0F}, cube);
		const auto behind = this->place("Behind", {0.0F, 0.0F, 10.0F}, cube);
		const auto tooFar = this->place("TooFar", {0.0F, 0.0F, -99.0F}, cube);
		const auto twice = this->place("Twice", {500.0F, 0.0F, 0.0F}, cube);
		ASSERT_TRUE(m_scene->isOutsideRenderingOctree(twice));

		/* Brought back in view and filed in a sector while still in the outside set. */
		twice->setPosition({1.0F, 0.0F, -2.0F}, TransformSpace::World);
		{
			const Base::MutexLock lock{m_scene->renderingOctreeMutex()};
			ASSERT_TRUE(m_scene->renderingOctree()->insert(twice));
		}
		ASSERT_TRUE(m_scene->isOutsideRenderingOctree(twice));

		this->handOff();
		EXPECT_TRUE(m_scene->prepareRender(m_target));

		/* Nearer first: Seen at 4 m, Twice at about 6.1 m. */
		EXPECT_EQ(this->drawnEntities(Kind::Opaque, {seen, behind, tooFar, twice}), (std::vector< std::string >{"Seen", "Twice"}));
		EXPECT_FLOAT_EQ(m_scene->currentViewDistance(), m_target->viewDistance());

		/* A second population empties the lists first and collects again. */
		EXPECT_TRUE(m_scene->prepareRender(m_target));
		EXPECT_EQ(this->items(Kind::Opaque).size(), 2U);
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	TEST_F(SceneRenderLists, AnEntityOfAWhollySeenSectorIsDrawnOnlyWhenItsPublishedBoxIsSeen)
	{
		/* Small sectors, so that those deep in the view are wholly seen and their entities need no test of their own;
		 * but the octree files an entity where the logics thread last placed it, while the frame culls by the box
		 * published: one moved out of view without a logics cycle stays in its wholly seen sector and must not be
		 * drawn, whatever that sector answers. */
		m_scene = std::make_unique< Scene >(this->renderer(), m_audio, "Sectors", 64.0F, nullptr, nullptr, nullptr, SceneOctreeOptions{8, 0, 32, 0});
		const auto cube = this->mesh("Cube", this->cube(), this->solid("Red", Red));
		std::vector< std::shared_ptr< StaticEntity > > entities;

		/* A block of cubes 2 m apart in front of the camera at (0, 0, 4), and a ring of them around it. */
		for ( int x = -3; x <= 3; ++x )
		{
			for ( int y = -3; y <= 3; ++y )
			{
				for ( const float z : {-10.0F, -14.0F, -18.0F, 8.0F} )
				{
					entities.push_back(this->place("Cube" + std::to_string(entities.size()), {static_cast< float >(x) * 2.0F + 0.5F, static_cast< float >(y) * 2.0F + 0.5F, z}, cube));
				}
			}
		}

		/* The cube in the middle of the second row of the block, 18 m ahead. */
		const auto moved = entities[(3 * 7 + 3) * 4 + 1];
		const Vector3 movedFrom = moved->getWorldCoordinates().position();
		moved->setPosition({movedFrom[0], movedFrom[1], 30.0F}, Base::Math::TransformSpace::World);

		this->handOff();
		const auto & frustum = m_target->viewMatrices().frustum(0, 0);

		/* The scene as this test means it: the moved one still in a sector wholly seen. */
		{
			const Base::MutexLock lock{m_scene->renderingOctreeMutex()};
			const std::function< const Scene::RenderingOctree * (const Scene::RenderingOctree &) > holder = [&holder, &moved] (const Scene::RenderingOctree & sector) -> const Scene::RenderingOctree * {
				if ( std::ranges::any_of(sector.elements(), [&moved] (const auto & element) { return element.get() == moved.get(); }) )
				{
					return &sector;
				}

				for ( const auto & sub : sector.subSectors() )
				{
					if ( const auto * found = sub != nullptr ? holder(*sub) : nullptr; found != nullptr )
					{
						return found;
					}
				}

				return nullptr;
			};

			const auto * sector = holder(*m_scene->renderingOctree());
			ASSERT_NE(sector, nullptr);

			const auto & box = sector->box();
			bool whollySeen = true;

			for ( int corner = 0; corner < 8; ++corner )
			{
				whollySeen = whollySeen && frustum.isSeeing(Vector3{(corner & 1) != 0 ? box.maximum[0] : box.minimum[0], (corner & 2) != 0 ? box.maximum[1] : box.minimum[1], (corner & 4) != 0 ? box.maximum[2] : box.minimum[2]});
			}

			ASSERT_TRUE(whollySeen) << "the moved cube's sector is not wholly seen";
		}

		EXPECT_TRUE(m_scene->prepareRender(m_target));

		/* The reference: each cube whose published box the frustum sees. */
		std::vector< std::string > expected;

		for ( const auto & entity : entities )
		{
			if ( RenderStateSlots::isVisibleAt(frustum, *entity, entity->getWorldCoordinates()) )
			{
				expected.push_back(entity->name());
			}
		}

		auto drawn = this->drawnEntities(Kind::Opaque, entities);
		std::ranges::sort(drawn);
		std::ranges::sort(expected);

		EXPECT_EQ(drawn, expected);
		EXPECT_EQ(std::ranges::count(drawn, moved->name()), 0);
		EXPECT_GT(drawn.size(), 20U);
	}

	TEST_F(SceneRenderLists, AnEntityIsDrawnUpToTheViewDistanceExactlyAndNotOneFloatBeyond)
	{
		const auto cube = this->mesh("Cube", this->cube(), this->solid("Red", Red));
		const Vector3 eye{0.0F, 0.0F, 4.0F};
		std::vector< std::shared_ptr< StaticEntity > > entities;

		/* For each view distance, cubes along three directions ahead at the distance stepped a few floats either way:
		 * the rounding of the distance decides, as the square root of the squared distance compares. */
		const std::array< float, 2 > viewDistances{100.0F, 37.3F};
		const std::array< Vector3, 3 > directions{Vector3{0.0F, 0.0F, -1.0F}, Vector3{0.3F, -0.2F, -1.0F}.normalized(), Vector3{-0.25F, 0.35F, -1.0F}.normalized()};

		for ( const float viewDistance : viewDistances )
		{
			for ( const auto & direction : directions )
			{
				float reach = viewDistance;

				for ( int step = 0; step < 3; ++step )
				{
					reach = std::nextafter(reach, 0.0F);
				}

				for ( int step = -3; step <= 3; ++step, reach = std::nextafter(reach, 1000.0F) )
				{
					entities.push_back(this->place("Cube" + std::to_string(entities.size()), eye + direction * reach, cube));
				}
			}
		}

		this->handOff();

		for ( const float viewDistance : viewDistances )
		{
			const auto view = std::make_shared< Graphics::RenderTarget::View2D >("Reach", 64U, 64U, Graphics::FramebufferPrecisions{8, 8, 8, 8, 32, 0, 1}, viewDistance, false);
			ASSERT_TRUE(view->createRenderTarget(this->renderer()));
			/* The far plane at the view distance: ahead, the cubes' boxes lie across it; aside, well in front of it. */
			view->updateViewRangesProperties(60.0F, viewDistance);
			view->viewMatrices().updateViewCoordinates(Frame{eye}, {0.0F, 0.0F, 0.0F});
			Tests::SceneTesting::publishCamera(*view);

			ASSERT_EQ(view->viewDistance(), viewDistance);

			const auto & frustum = view->viewMatrices().frustum(0, 0);
			std::vector< std::string > expected;
			bool atTheDistance = false;
			bool justBeyond = false;

			for ( const auto & entity : entities )
			{
				const float distance = Vector3::distance(entity->getWorldCoordinates().position(), eye);

				/* The cubes of the other view distance lie far beyond this one's far plane. */
				if ( distance > viewDistance * 1.5F )
				{
					continue;
				}

				ASSERT_TRUE(RenderStateSlots::isVisibleAt(frustum, *entity, entity->getWorldCoordinates())) << entity->name();

				if ( distance <= viewDistance )
				{
					expected.push_back(entity->name());
				}

				atTheDistance = atTheDistance || distance == viewDistance;
				justBeyond = justBeyond || distance == std::nextafter(viewDistance, 1000.0F);
			}

			/* The fixture holds both sides of the boundary. */
			ASSERT_TRUE(atTheDistance && justBeyond) << viewDistance;

			EXPECT_TRUE(m_scene->prepareRender(view));

			auto drawn = this->drawnEntities(Kind::Opaque, entities);
			std::ranges::sort(drawn);
			std::ranges::sort(expected);
			EXPECT_EQ(drawn, expected) << "view distance " << viewDistance;
		}
	}

	TEST_F(SceneRenderLists, AnEntityMovedBetweenTwoPopulationsIsCulledByItsNewBoxWhereverItStraddlesTheFrustum)
	{
		const auto cube = this->mesh("Cube", this->cube(), this->solid("Red", Red));
		const auto moved = this->place("Moved", {0.0F, 0.0F, -6.0F}, cube);

		/* Seen from (0, 0, 4) with a 60° field: 10 m ahead the left plane is at x = -10 tan 30° ≈ -5.77. */
		struct Case
		{
			const char * name;
			Vector3 position;
			bool seen;
		};

		const std::array< Case, 7 > cases{{
			{"ahead", {0.0F, 0.0F, -6.0F}, true},
			{"its centre past the left plane, its box across it", {-6.07F, 0.0F, -6.0F}, true},
			{"wholly past the left plane", {-7.0F, 0.0F, -6.0F}, false},
			{"its centre past the top plane, its box across it", {0.0F, 6.07F, -6.0F}, true},
			{"behind the camera", {0.0F, 0.0F, 8.0F}, false},
			{"across the eye's plane", {0.0F, 0.0F, 4.2F}, true},
			{"back ahead", {1.0F, -1.0F, -20.0F}, true},
		}};

		const auto & frustum = m_target->viewMatrices().frustum(0, 0);

		for ( const auto & entry : cases )
		{
			moved->setPosition(entry.position, Base::Math::TransformSpace::World);
			this->handOff();

			/* The reference agrees with the table. */
			ASSERT_EQ(RenderStateSlots::isVisibleAt(frustum, *moved, moved->getWorldCoordinates()), entry.seen) << entry.name;

			m_scene->prepareRender(m_target);
			EXPECT_EQ(this->drawnEntities(Kind::Opaque, {moved}).size(), entry.seen ? 1U : 0U) << entry.name;
		}

		/* The straddling cases are seen by their boxes alone. */
		EXPECT_FALSE(frustum.isSeeing(cases[1].position));
		EXPECT_FALSE(frustum.isSeeing(cases[3].position));
	}

	TEST_F(SceneRenderLists, AnEntityRemovedWhileAPopulationVisitsTheWalkLivesUntilTheNextFrameBeginsThenGoes)
	{
		const auto material = this->solid("Red", Red);
		const auto cube = this->mesh("Cube", this->cube(), material);
		const auto seen = this->place("Seen", {0.0F, 0.0F, 0.0F}, cube);
		std::weak_ptr< StaticEntity > victim = this->place("Victim", {1.0F, 0.0F, -2.0F}, cube);
		ASSERT_FALSE(victim.expired());

		/* A first population readies both instances. */
		this->handOff();
		ASSERT_TRUE(m_scene->prepareRender(m_target));
		ASSERT_EQ(this->items(Kind::Opaque).size(), 2U);

		/* The first opaque key of the next population asks for the material's layout: the victim goes then, from
		 * the scene and the octree, while the walk's entities are being visited. */
		bool removed = false;
		bool aliveDuringVisit = false;
		material->onLayoutAsked = [&] {
			if ( !removed )
			{
				removed = m_scene->removeStaticEntity("Victim");
				aliveDuringVisit = !victim.expired();
			}
		};

		EXPECT_TRUE(m_scene->prepareRender(m_target));
		material->onLayoutAsked = nullptr;

		ASSERT_TRUE(removed);
		EXPECT_TRUE(aliveDuringVisit);
		/* The lists of this frame may still point at its published frame. */
		EXPECT_FALSE(victim.expired());

		this->handOff();
		EXPECT_TRUE(victim.expired());

		/* The next population walks without it. */
		EXPECT_TRUE(m_scene->prepareRender(m_target));
		EXPECT_EQ(this->drawnEntities(Kind::Opaque, {seen}), (std::vector< std::string >{"Seen"}));
		EXPECT_EQ(this->items(Kind::Opaque).size(), 1U);
	}

	TEST_F(SceneRenderLists, AnEntityRemovedAfterAPopulationKeepsTheFrameItsItemsPointAtUntilTheNextFrameBegins)
	{
		const auto cube = this->mesh("Cube", this->cube(), this->solid("Red", Red));
		static_cast< void >(this->place("Seen", {0.0F, 0.0F, 0.0F}, cube));

		/* Before any population nothing can point at an entity: it goes at once. */
		std::weak_ptr< StaticEntity > early = this->place("Early", {-1.0F, 0.0F, -2.0F}, cube);
		ASSERT_TRUE(m_scene->removeStaticEntity("Early"));
		EXPECT_TRUE(early.expired());

		const Vector3 victimPosition{1.0F, 0.0F, -2.0F};
		std::weak_ptr< StaticEntity > victim = this->place("Victim", victimPosition, cube);

		this->handOff();
		ASSERT_TRUE(m_scene->prepareRender(m_target));

		const RenderBatch * victimItem = nullptr;

		for ( const auto * item : this->items(Kind::Opaque) )
		{
			if ( item->worldCoordinates != nullptr && item->worldCoordinates->position() == victimPosition )
			{
				victimItem = item;
			}
		}

		ASSERT_NE(victimItem, nullptr);

		/* The logics thread removes it while the frame's passes are still to draw its item. */
		ASSERT_TRUE(m_scene->removeStaticEntity("Victim"));
		ASSERT_FALSE(victim.expired());
		EXPECT_EQ(victimItem->worldCoordinates->position(), victimPosition);

		/* The next frame begins: the last frame's lists are drawn, the entity goes. */
		this->handOff();
		EXPECT_TRUE(victim.expired());
	}

	TEST_F(SceneRenderLists, AnInstanceRemovedByTheLogicsThreadWhileItsListsAreReadLivesUntilTheNextPopulationThenGoes)
	{
		/* The lists point at their instances without owning them: one whose entity goes on the logics thread, while
		 * the rendering thread reads the lists, is kept by the scene until the next population clears them. */
		const auto cube = this->mesh("Cube", this->cube(), this->solid("Red", Red));
		const auto seen = this->place("Seen", {0.0F, 0.0F, 0.0F}, cube);
		std::weak_ptr< Instance > watched;
		std::weak_ptr< StaticEntity > victim;

		{
			const auto entity = this->place("Victim", {1.0F, 0.0F, -2.0F}, cube);
			ASSERT_NE(entity, nullptr);
			watched = entity->components().front()->getRenderableInstance();
			victim = entity;
		}

		this->handOff();
		ASSERT_TRUE(m_scene->prepareRender(m_target));
		ASSERT_EQ(this->items(Kind::Opaque).size(), 2U);

		std::atomic< bool > removed{false};
		std::thread logics{[this, &removed] { removed.store(m_scene->removeStaticEntity("Victim")); }};

		/* The rendering thread reads every item's instance meanwhile, and once more after the removal. */
		uint64_t instances = 0;

		for ( int pass = 0; pass < 2; ++pass )
		{
			do
			{
				for ( const auto * item : this->items(Kind::Opaque) )
				{
					instances += item->renderableInstance->instanceCount();
				}
			}
			while ( pass == 0 && !removed.load() );

			if ( pass == 0 )
			{
				logics.join();
			}
		}

		ASSERT_TRUE(removed.load());
		EXPECT_GT(instances, 0U);
		EXPECT_FALSE(victim.expired()) << "the entity, whose frame the lists point at, is kept until the next frame";
		ASSERT_FALSE(watched.expired()) << "its instance, still listed, is kept";
		EXPECT_TRUE(std::ranges::any_of(this->items(Kind::Opaque), [&watched] (const auto * item) { return item->renderableInstance.get() == watched.lock().get(); }));

		/* The next population clears the lists, then releases it. */
		EXPECT_TRUE(m_scene->prepareRender(m_target));
		EXPECT_TRUE(watched.expired());
		EXPECT_EQ(this->drawnEntities(Kind::Opaque, {seen}), (std::vector< std::string >{"Seen"}));
		EXPECT_EQ(this->items(Kind::Opaque).size(), 1U);
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);

		this->handOff();
		EXPECT_TRUE(victim.expired());
	}

	TEST_F(SceneRenderLists, ACubeMapTargetCollectsByDistanceAloneAndSoDrawsWhatIsBehindTheCamera)
	{
		const auto cube = this->mesh("Cube", this->cube(), this->solid("Red", Red));
		const auto behind = this->place("Behind", {0.0F, 0.0F, 10.0F}, cube);
		const auto farAway = this->place("FarAway", {0.0F, 0.0F, 90.0F}, cube);

		const auto cubemap = std::make_shared< Graphics::RenderTarget::TextureCubemap >("Probe", 16U, 4U, 20.0F, false, 8U);
		ASSERT_TRUE(cubemap->createRenderTarget(this->renderer()));
		cubemap->updateViewRangesProperties(90.0F, 20.0F);
		cubemap->viewMatrices().updateViewCoordinates(Frame{Vector3{0.0F, 0.0F, 4.0F}}, {0.0F, 0.0F, 0.0F});

		Tests::SceneTesting::publishCamera(*cubemap);

		this->handOff();

		/* The plain view of the fixture looks away from both. */
		EXPECT_FALSE(m_scene->prepareRender(m_target));
		EXPECT_TRUE(m_scene->renderList(Kind::Opaque).empty());

		/* The probe's 20 m reach holds the one 6 m behind, not the one 86 m away. */
		EXPECT_TRUE(m_scene->prepareRender(cubemap));
		EXPECT_EQ(this->drawnEntities(Kind::Opaque, {behind, farAway}), (std::vector< std::string >{"Behind"}));
		EXPECT_FLOAT_EQ(m_scene->currentViewDistance(), 20.0F);
	}

	TEST_F(SceneRenderLists, ASceneWithoutOctreeVisitsEveryStaticEntity)
	{
		m_scene = std::make_unique< Scene >(this->renderer(), m_audio, "Flat", 0.0F);
		ASSERT_EQ(m_scene->renderingOctree(), nullptr);
		const auto cube = this->mesh("Cube", this->cube(), this->solid("Red", Red));
		const auto seen = this->place("Seen", {0.0F, 0.0F, 0.0F}, cube);
		const auto behind = this->place("Behind", {0.0F, 0.0F, 10.0F}, cube);

		this->handOff();
		EXPECT_TRUE(m_scene->prepareRender(m_target));
		EXPECT_EQ(this->drawnEntities(Kind::Opaque, {seen, behind}), (std::vector< std::string >{"Seen"}));
	}

	TEST_F(SceneRenderLists, ShadowItemsTakeTheDistanceToTheLightAndTheBiasedLevelForEveryLayer)
	{
		const auto glass = this->mesh("Glass", this->cube(), this->blended("Glass"));
		auto instance = std::make_shared< Unique >(glass, 0);
		const float radius = glass->boundingSphere().radius * glass->meshScale();

		/* Far enough for level 3 whatever the bias: the bias never lowers the level; near, level 0 raised to the last one. */
		m_scene->insertIntoShadowCastingRenderList(instance, nullptr, radius * 100.0F);
		instance->setShadowLevelOfDetailBias(2);
		m_scene->insertIntoShadowCastingRenderList(instance, nullptr, 0.5F * radius);

		const auto shadows = this->items(Kind::ShadowCasting);
		ASSERT_EQ(shadows.size(), 2U);
		const uint32_t last = glass->levelOfDetailCount() - 1;

		/* Nearest to the light first; a translucent layer casts too. */
		EXPECT_EQ(shadows[0]->lodLevel, std::min(2U, last));
		EXPECT_EQ(shadows[1]->lodLevel, 3U);
		EXPECT_TRUE(m_scene->renderList(Kind::Translucent).empty());
	}

	TEST_F(SceneRenderLists, ShadowCastingLeavesOutNonCastersAndABrokenInstanceWithoutTracingAgain)
	{
		const auto cube = this->mesh("Cube", this->cube(), this->solid("Red", Red));
		const auto caster = std::make_shared< Unique >(cube, 0);
		const auto nonCaster = std::make_shared< Unique >(cube, Instance::DisableShadowCasting);
		const auto subjectOnly = std::make_shared< Unique >(cube, Instance::BakeOnly);
		/* Of its own renderable: the readiness of shadows is the renderable's programs for the target. */
		const auto broken = std::make_shared< Unique >(this->mesh("OtherCube", this->cube(), this->solid("Green", Green)), 0);
		broken->setBroken("Broken by an earlier pass");

		EXPECT_FALSE(m_scene->checkRenderableInstanceForShadowCasting(this->target(), caster));
		EXPECT_TRUE(caster->isReadyToCastShadows(this->target()));
		EXPECT_TRUE(m_scene->getRenderableInstanceReadyForShadowCasting(caster, this->target()));
		EXPECT_TRUE(m_scene->checkRenderableInstanceForShadowCasting(this->target(), nonCaster));
		EXPECT_TRUE(m_scene->checkRenderableInstanceForShadowCasting(this->target(), subjectOnly));

		for ( int pass = 0; pass < 3; ++pass )
		{
			EXPECT_TRUE(m_scene->checkRenderableInstanceForShadowCasting(this->target(), broken)) << "pass " << pass;
		}

		EXPECT_FALSE(m_scene->getRenderableInstanceReadyForShadowCasting(broken, this->target()));
		EXPECT_FALSE(broken->isReadyToCastShadows(this->target()));
		EXPECT_EQ(m_traces.count(Base::Severity::Error, Instance::TracerTag, "Unable to get ready for shadow casting !"), 0U);
	}
}

namespace Ovl::Scenes
{
	TEST_F(SceneRenderLists, AParticleEmitterRegisteredByItsEntityIsDrawnOnceItsPublishedBoxIsValid)
	{
		const auto cube = this->mesh("Spark", this->cube(), this->solid("Red", Red));
		const auto fountain = m_scene->createStaticEntity("Fountain", Frame{Vector3{0.0F, 0.0F, 0.0F}});
		ASSERT_NE(fountain, nullptr);
		const auto instance = std::make_shared< Graphics::RenderableInstance::Multiple >(this->renderer(), cube, 8U);
		const auto emitter = std::make_shared< Component::ParticlesEmitter >("Sparks", *fountain, 8U, instance);
		emitter->setParticleLifetime(100);

		ASSERT_TRUE(fountain->linkComponent(emitter));
		EXPECT_EQ(m_scene->particlesEmitterCount(), 1U);

		/* No particle lives yet: the published box is the empty one. */
		this->handOff();
		EXPECT_FALSE(m_scene->prepareRender(m_target));

		emitter->start();
		emitter->step(Physics::EnvironmentPhysicalProperties{});
		ASSERT_GT(instance->instanceCount(), 0U);
		this->handOff();
		EXPECT_TRUE(m_scene->prepareRender(m_target));

		const auto drawn = this->items(Kind::Opaque);
		ASSERT_EQ(drawn.size(), 1U);
		EXPECT_EQ(drawn[0]->renderableInstance, instance);

		/* Removed from its entity, the emitter leaves the register. */
		ASSERT_TRUE(fountain->removeComponent("Sparks"));
		EXPECT_EQ(m_scene->particlesEmitterCount(), 0U);
		EXPECT_FALSE(m_scene->prepareRender(m_target));
	}
}

namespace Ovl::Scenes
{
	TEST_F(SceneRenderLists, CastShadowsRecordsTheCastersInRangeOfAShadowMapIntoItsDepth)
	{
		using ShadowMap2D = Graphics::RenderTarget::ShadowMap< Graphics::ViewMatrices2DUBO >;
		constexpr uint32_t Size{32};
		const auto cube = this->mesh("Cube", this->cube(), this->solid("Red", Red));
		const auto caster = this->place("Caster", {0.0F, 0.0F, 0.0F}, cube);
		const auto beyond = this->place("Beyond", {0.0F, 0.0F, -150.0F}, cube);

		/* A spot light's map at (0, 0, 4) looking toward -Z, 100 m deep. */
		const auto map = std::make_shared< ShadowMap2D >("Spot", Size, 100.0F, false);
		ASSERT_TRUE(map->createRenderTarget(this->renderer()));
		map->updateViewRangesProperties(60.0F, 100.0F);
		map->viewMatrices().updateViewCoordinates(Frame{Vector3{0.0F, 0.0F, 4.0F}}, {0.0F, 0.0F, 0.0F});
		this->handOff();

		Tests::SceneTesting::publishCamera(*map);

		ASSERT_TRUE(map->viewMatrices().updateVideoMemory(m_scene->renderReadSlot(), this->renderer().currentFrameIndex()));

		const auto record = [&] (bool lightSetEnabled) {
			m_scene->lightSet().enable(lightSetEnabled);
			this->renderer().flushMaterialVideoMemoryUpdates();

			const Vulkan::CommandBuffer commandBuffer{m_painter->pool()};
			EXPECT_TRUE(commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));
			const auto clears = Tests::TargetPainter::clearValues({0.0F, 0.0F, 0.0F, 0.0F});
			commandBuffer.beginRenderPass(*map->framebuffer(), map->renderArea(), std::span{clears}.subspan(1));
			m_scene->castShadows(map, commandBuffer, 0);
			commandBuffer.endRenderPass();
			EXPECT_TRUE(commandBuffer.end());

			Vulkan::Sync::Fence fence{this->renderer().device()};
			EXPECT_TRUE(fence.createOnHardware());
			Vulkan::SynchInfo synchInfo;
			synchInfo.fence = fence.handle();
			EXPECT_TRUE(this->renderer().graphicsQueue()->submit(commandBuffer.handle(), synchInfo));
			EXPECT_TRUE(fence.wait(Tests::GPUWaitLimit));

			return m_painter->readDepthLayer(*map->image(), VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, 0);
		};

		/* The light set disabled: nothing is listed nor drawn. */
		const auto cleared = record(false);
		ASSERT_EQ(cleared.size(), static_cast< size_t >(Size) * Size);
		EXPECT_FLOAT_EQ(cleared[(Size / 2) * Size + Size / 2], 1.0F);
		EXPECT_TRUE(m_scene->renderList(Kind::ShadowCasting).empty());

		const auto depths = record(true);
		ASSERT_EQ(depths.size(), static_cast< size_t >(Size) * Size);
		EXPECT_EQ(this->drawnEntities(Kind::ShadowCasting, {caster, beyond}), (std::vector< std::string >{"Caster"}));

		/* The cube's near face is 3.5 m from the light: nearer than the far plane at the centre, the corners untouched. */
		EXPECT_LT(depths[(Size / 2) * Size + Size / 2], 1.0F);
		EXPECT_FLOAT_EQ(depths[0], 1.0F);
		EXPECT_FLOAT_EQ(depths[Size * Size - 1], 1.0F);

		/* Two passes with casters so far (the disabled one counted nothing); a main view publishes them with its own
		 * statistics and starts counting anew. */
		static_cast< void >(record(true));
		const auto main = std::make_shared< Graphics::RenderTarget::View2D >("Main", Size, Size, Graphics::FramebufferPrecisions{8, 8, 8, 8, 32, 0, 1}, 100.0F, false);
		ASSERT_TRUE(main->createRenderTarget(this->renderer()));
		main->updateViewRangesProperties(60.0F, 100.0F);
		main->viewMatrices().updateViewCoordinates(Frame{Vector3{0.0F, 0.0F, 4.0F}}, {0.0F, 0.0F, 0.0F});

		Tests::SceneTesting::publishCamera(*main);

		/* A texture target publishes nothing. */
		EXPECT_TRUE(m_scene->prepareRender(m_target));
		EXPECT_EQ(m_scene->shadowRenderStatistics(), Scene::RenderListStatistics{});

		EXPECT_TRUE(m_scene->prepareRender(main));
		const auto shadows = m_scene->shadowRenderStatistics();
		EXPECT_EQ(shadows.passCount, 2U);
		EXPECT_EQ(std::accumulate(shadows.batchCount.begin(), shadows.batchCount.end(), uint64_t{0}), 2U);
		const auto view = m_scene->viewRenderStatistics();
		EXPECT_EQ(std::accumulate(view.batchCount.begin(), view.batchCount.end(), uint64_t{0}), 1U);
		EXPECT_EQ(view.passCount, 0U);

		EXPECT_TRUE(m_scene->prepareRender(main));
		EXPECT_EQ(m_scene->shadowRenderStatistics(), Scene::RenderListStatistics{});
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}
}
