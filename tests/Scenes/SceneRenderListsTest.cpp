#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Manager.hpp"
#include "Base/VertexFactory/ShapeAssembler.hpp"
#include "Graphics/RenderableInstance/InstanceTesting.hpp"
#include "Graphics/RenderableInstance/Multiple.hpp"
#include "Graphics/RenderableInstance/Unique.hpp"
#include "Scenes/RenderListRules.hpp"
#include "Scenes/Scene.hpp"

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

		const auto types = m_scene->prepareRenderPassTypes(lit);
		const std::vector< RenderPassType > got(types.begin(), types.end());
		std::vector< RenderPassType > expected{RenderPassType::AmbientPass, RenderPassType::DirectionalLightPass, RenderPassType::PointLightPass, RenderPassType::SpotLightPass, RenderPassType::LineLightPass};

		if ( this->renderer().shadowMappingEnabled() )
		{
			expected.insert(expected.end(), {RenderPassType::DirectionalLightPassShadowMap, RenderPassType::PointLightPassShadowMap, RenderPassType::SpotLightPassShadowMap, RenderPassType::DirectionalLightPassCSM});
		}

		/* No colour projection without the bindless table, and never the full cascaded type. */
		EXPECT_EQ(got, expected);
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
		using Shape = Graphics::Geometry::Interface::Shape;
		Shape shape;
		Base::VertexFactory::ShapeAssembler< float, uint32_t > assembler{shape};

		for ( const float x : {-1.0F, 1.0F} )
		{
			ASSERT_TRUE(assembler.merge(Base::VertexFactory::ShapeGenerator::generateCuboid< float, uint32_t >(Vector3{x + 0.4F, 0.5F, 0.5F}, Vector3{x - 0.4F, -0.5F, -0.5F}, {}), true));
		}

		auto geometry = std::make_shared< Graphics::Geometry::IndexedVertexResource >(this->resources(), "Slabs", Graphics::Geometry::EnableNormal);
		ASSERT_TRUE(geometry->load(shape));
		ASSERT_TRUE(waitFor(geometry));
		auto mesh = std::make_shared< Graphics::Renderable::MultiLayerMeshResource >(this->resources(), "Slabs");
		ASSERT_TRUE(mesh->load(geometry, std::vector< std::shared_ptr< Graphics::Material::Interface > >{this->solid("Red", Red), this->blended("Glass")}));
		ASSERT_TRUE(waitFor(mesh));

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
}
