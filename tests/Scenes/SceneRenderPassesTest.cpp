#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Manager.hpp"
#include "Graphics/RenderableInstance/InstanceTesting.hpp"
#include "Input/Manager.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Component/PointLight.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/InstanceRuns.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"

/*
 * The scene's passes over real instances on lavapipe (validation on). The cubes wear an unlit material of one colour c,
 * so that each pass a lit item receives adds c to its pixels (the light passes blend additively): the number of passes
 * reads in the colour, against the count the multi-pass scheme gives, drawn over the coverage the test projects.
 */

namespace Ovl::Scenes
{
	namespace
	{
		using Tests::InstanceTesting::ClearColor;
		using Tests::InstanceTesting::TargetSize;
		using Vector3 = Base::Math::Vector< 3, float >;
		using Matrix4 = Base::Math::Matrix< 4, float >;
		using Frame = Base::Math::CartesianFrame< float >;

		/* One pass's share of each channel. */
		constexpr float PassColour{0.2F};

		class SceneRenderPassesTest : public Tests::InstanceTesting::Fixture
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

					/* The dummy shadow texture and the LTC tables of the lights' sets. */
					this->renderer().createDefaultResources(this->resources());
					m_input = std::make_unique< Input::Manager >(m_renderer.platform().primaryServices(), m_renderer.platform().window());
					m_scene = std::make_unique< Scene >(this->renderer(), m_audio, "Passes", 100.0F);
					m_scene->lightSet().enable(true);
					ASSERT_TRUE(m_scene->enable(*m_input, m_renderer.platform().settings()));

					m_mesh = this->mesh("PassCube", this->cube("PassCubeGeometry"), this->solid("PassSolid", {PassColour, PassColour, PassColour, 1.0F}));
				}

				void
				TearDown () override
				{
					if ( this->renderer().device() != nullptr )
					{
						this->renderer().device()->waitIdle("SceneRenderPassesTest");
					}

					m_entities.clear();
					m_scene.reset();
					m_input.reset();
					/* The mesh's geometry retires its buffers through the renderer: it goes before the renderer stops. */
					m_mesh.reset();
					this->renderer().deferredDestructor().flush();
					this->renderer().clearDefaultResources();
					Fixture::TearDown();
				}

				/** @brief A static entity at a frame showing the cube, lit or not; its instance. */
				std::shared_ptr< Graphics::RenderableInstance::Abstract >
				cubeAt (const std::string & name, const Frame & frame, Graphics::RenderableInstance::Lighting lighting)
				{
					auto entity = m_scene->createStaticEntity(name, frame);
					EXPECT_NE(entity, nullptr);

					if ( entity == nullptr )
					{
						return nullptr;
					}

					const auto visual = entity->componentBuilder< Component::Visual >("Look").build(m_mesh, lighting);
					EXPECT_NE(visual, nullptr);
					m_entities.push_back(entity);

					return visual != nullptr ? visual->getRenderableInstance() : nullptr;
				}

				/** @brief A node at a position holding one light component made by the builder call. */
				std::shared_ptr< Node >
				lampAt (const std::string & name, const Vector3 & position)
				{
					return m_scene->root()->createChild(name, Frame{position}, 0);
				}

				/**
				 * @brief One frame: the scene published and taken, its upload, the target's view for the read slot, each
				 * entity readied and listed under its distance (with its world frame, or none for those not placed), then
				 * the opaque pass. The colour read back.
				 */
				[[nodiscard]]
				std::vector< uint8_t >
				drawScene (const std::vector< std::shared_ptr< Graphics::RenderableInstance::Abstract > > & instances, const std::vector< bool > & unplaced = {})
				{
					m_scene->publishStateForRendering();
					m_scene->beginRenderFrame();
					m_scene->updateVideoMemory(false, false);

					const uint32_t slot = m_scene->renderReadSlot();
					auto & view = m_target->viewMatrices();
					view.publishStateForRendering(slot);
					EXPECT_TRUE(view.updateVideoMemory(slot, this->renderer().currentFrameIndex()));

					const auto & cameraPosition = view.position(slot);

					for ( size_t index = 0; index < instances.size(); ++index )
					{
						const auto & coordinates = m_entities[index]->getWorldCoordinatesStateForRendering(slot);
						const bool placed = index >= unplaced.size() || !unplaced[index];
						EXPECT_FALSE(m_scene->checkRenderableInstanceForRendering(m_target, instances[index])) << "instance " << index;
						m_scene->insertIntoRenderLists(instances[index], placed ? &coordinates : nullptr, (coordinates.position() - cameraPosition).length(), cameraPosition, false);
					}

					/* The transforms the listing staged, then the lights' records for the frame. */
					m_scene->updateVideoMemory(false, false);

					auto frame = this->draw([&] (const Vulkan::CommandBuffer & commandBuffer) {
						m_scene->renderOpaque(m_target, commandBuffer, {}, {});
					});

					m_scene->endRenderFrame();

					return frame;
				}

				/** @brief The coverage of the cube placed at a position, through the target's matrices. */
				[[nodiscard]]
				std::vector< bool >
				cubeMask (const Vector3 & position) const
				{
					using Tests::InstanceTesting::cubeTriangles;
					using Tests::InstanceTesting::project;

					return Tests::Offscreen::coverage(project(cubeTriangles(0.5F), this->viewProjection() * Matrix4::translation(position)), TargetSize, TargetSize);
				}

				/**
				 * @brief Each cube's covered pixels in c times its pass count (clamped at 1), the others in the clear colour;
				 * the pixels next to a silhouette are left out (the GPU's tie rule may go either way).
				 */
				static ::testing::AssertionResult
				matchesPassCounts (const std::vector< uint8_t > & rgba, const std::vector< std::pair< std::vector< bool >, uint32_t > > & cubes)
				{
					std::vector< bool > ambiguous(static_cast< size_t >(TargetSize) * TargetSize, false);

					for ( const auto & [mask, passes] : cubes )
					{
						const auto edges = Tests::InstanceTesting::edgePixels(mask, TargetSize);

						for ( size_t index = 0; index < edges.size(); ++index )
						{
							ambiguous[index] = ambiguous[index] || edges[index];
						}
					}

					for ( uint32_t index = 0; index < TargetSize * TargetSize; ++index )
					{
						if ( ambiguous[index] )
						{
							continue;
						}

						float expected = ClearColor[0];

						for ( const auto & [mask, passes] : cubes )
						{
							if ( mask[index] )
							{
								expected = std::min(1.0F, PassColour * static_cast< float >(passes));
							}
						}

						if ( std::abs(static_cast< float >(rgba[index * 4]) - expected * 255.0F) > 2.0F )
						{
							return ::testing::AssertionFailure() << "pixel (" << index % TargetSize << ", " << index / TargetSize << ") reads " << static_cast< int >(rgba[index * 4]) << ", expected " << expected * 255.0F;
						}
					}

					return ::testing::AssertionSuccess();
				}

				Audio::Manager m_audio;
				std::unique_ptr< Input::Manager > m_input;
				std::unique_ptr< Scene > m_scene;
				std::shared_ptr< Graphics::Renderable::MeshResource > m_mesh;
				std::vector< std::shared_ptr< AbstractEntity > > m_entities;
		};
	}

	TEST_F(SceneRenderPassesTest, ALitItemGetsAnAmbientPassAndOnePassPerLightThatReachesItAndADirectionalOnlyItemSkipsThePunctualLights)
	{
		using Graphics::RenderableInstance::Lighting;

		const Vector3 left{-1.0F, 0.0F, 0.0F};
		const Vector3 right{1.0F, 0.0F, 0.0F};
		const auto lit = this->cubeAt("Lit", Frame{left}, Lighting::Enabled);
		const auto directionalOnly = this->cubeAt("DirectionalOnly", Frame{right}, Lighting::Enabled);
		ASSERT_NE(lit, nullptr);
		ASSERT_NE(directionalOnly, nullptr);
		directionalOnly->enableFlag(Graphics::RenderableInstance::Abstract::DirectionalLightsOnly);

		/* A sun, a bulb that reaches both cubes and one far away whose reach ends before them (culled). */
		ASSERT_NE(this->lampAt("SunNode", {0.0F, 10.0F, 0.0F})->componentBuilder< Component::DirectionalLight >("Sun").build(), nullptr);
		const auto bulb = this->lampAt("BulbNode", {0.0F, 0.0F, 1.5F})->componentBuilder< Component::PointLight >("Bulb").build();
		const auto far = this->lampAt("FarNode", {40.0F, 0.0F, 0.0F})->componentBuilder< Component::PointLight >("Far").build();
		ASSERT_NE(bulb, nullptr);
		ASSERT_NE(far, nullptr);
		bulb->setRadius(10.0F);
		far->setRadius(1.0F);

		const auto frame = this->drawScene({lit, directionalOnly});

		/* Lit: ambient, sun, bulb. Directional only: ambient, sun. */
		EXPECT_TRUE(matchesPassCounts(frame, {{this->cubeMask(left), 3}, {this->cubeMask(right), 2}}));
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	TEST_F(SceneRenderPassesTest, ALightOfANewKindIsDrawnFromTheNextFrameWithoutAMissingProgram)
	{
		using Graphics::RenderableInstance::Lighting;

		const Vector3 left{-1.0F, 0.0F, 0.0F};
		const auto lit = this->cubeAt("Lit", Frame{left}, Lighting::Enabled);
		ASSERT_NE(lit, nullptr);
		ASSERT_NE(this->lampAt("SunNode", {0.0F, 10.0F, 0.0F})->componentBuilder< Component::DirectionalLight >("Sun").build(), nullptr);

		/* Readied for the sun's kind alone: ambient and sun. */
		EXPECT_TRUE(matchesPassCounts(this->drawScene({lit}), {{this->cubeMask(left), 2}}));

		/* A bulb, a kind the cube has no program for yet: readied again before the draw, the bulb's pass is drawn. */
		const auto bulb = this->lampAt("BulbNode", {-1.0F, 0.0F, 1.5F})->componentBuilder< Component::PointLight >("Bulb").build();
		ASSERT_NE(bulb, nullptr);
		bulb->setRadius(10.0F);

		EXPECT_TRUE(matchesPassCounts(this->drawScene({lit}), {{this->cubeMask(left), 3}}));

		for ( const auto & entry : m_traces.entries() )
		{
			EXPECT_EQ(entry.message.find("no suitable render program"), std::string::npos) << entry.message;
		}

		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	TEST_F(SceneRenderPassesTest, AnUnlitItemIsDrawnOnceInTheSimplePassAndALightOffInTheSlotAddsNothing)
	{
		using Graphics::RenderableInstance::Lighting;

		const Vector3 left{-1.0F, 0.0F, 0.0F};
		const Vector3 right{1.0F, 0.0F, 0.0F};
		/* One unlit item: the opaque list of one item is drawn without the batch builder. */
		const auto unlit = this->cubeAt("Unlit", Frame{left}, Lighting::Disabled);
		const auto lit = this->cubeAt("Lit", Frame{right}, Lighting::Enabled);
		ASSERT_NE(unlit, nullptr);
		ASSERT_NE(lit, nullptr);

		const auto sun = this->lampAt("SunNode", {0.0F, 10.0F, 0.0F})->componentBuilder< Component::DirectionalLight >("Sun").build();
		const auto dark = this->lampAt("DarkNode", {0.0F, 10.0F, 0.0F})->componentBuilder< Component::DirectionalLight >("Dark").build();
		ASSERT_NE(sun, nullptr);
		ASSERT_NE(dark, nullptr);
		/* Published as off: ignored although it stays in the light set. */
		dark->enable(false);

		const auto frame = this->drawScene({unlit, lit});

		EXPECT_TRUE(matchesPassCounts(frame, {{this->cubeMask(left), 1}, {this->cubeMask(right), 2}}));
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	TEST_F(SceneRenderPassesTest, AnItemWithoutWorldFrameMeetsEveryLightAndAMirroredItemIsCulledByItsUnsignedScale)
	{
		using Graphics::RenderableInstance::Lighting;

		/* Drawn at the origin, with no frame to cull by. */
		const auto unplaced = this->cubeAt("Unplaced", Frame{Vector3{0.0F, 0.0F, 0.0F}}, Lighting::Enabled);
		/* Mirrored through its centre: every scale factor is -1, its reach is that of the plain cube. */
		const Vector3 right{1.25F, 0.0F, 0.0F};
		Frame mirrored{right};
		mirrored.setScalingFactor(-1.0F);
		const auto reflection = this->cubeAt("Mirrored", mirrored, Lighting::Enabled);
		ASSERT_NE(unplaced, nullptr);
		ASSERT_NE(reflection, nullptr);

		ASSERT_NE(this->lampAt("SunNode", {0.0F, 10.0F, 0.0F})->componentBuilder< Component::DirectionalLight >("Sun").build(), nullptr);
		/* 1.4 m from the mirrored cube's centre, a reach of 1 m: it meets the cube's bounding sphere (radius 0.5 or more). */
		const auto near = this->lampAt("NearNode", {1.25F, 0.0F, 1.4F})->componentBuilder< Component::PointLight >("Near").build();
		const auto far = this->lampAt("FarNode", {40.0F, 0.0F, 0.0F})->componentBuilder< Component::PointLight >("Far").build();
		ASSERT_NE(near, nullptr);
		ASSERT_NE(far, nullptr);
		near->setRadius(1.0F);
		far->setRadius(1.0F);

		const auto frame = this->drawScene({unplaced, reflection}, {true, false});

		/* Unplaced: ambient, sun, both bulbs. Mirrored: ambient, sun, the near bulb. */
		EXPECT_TRUE(matchesPassCounts(frame, {{this->cubeMask({0.0F, 0.0F, 0.0F}), 4}, {this->cubeMask(right), 3}}));
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	TEST_F(SceneRenderPassesTest, CubesOfOneMeshTakeEachPassTogetherAndABulbReachingSomeOfThemAddsToThoseAlone)
	{
		using Graphics::RenderableInstance::Lighting;

		/* Four cubes of one mesh, listed one after the other: one run of the lit list. */
		const std::array< Vector3, 4 > places{{{-0.8F, 0.8F, 0.0F}, {0.8F, 0.8F, 0.0F}, {-0.8F, -0.8F, 0.0F}, {0.8F, -0.8F, 0.0F}}};
		std::vector< std::shared_ptr< Graphics::RenderableInstance::Abstract > > cubes;

		for ( size_t index = 0; index < places.size(); ++index )
		{
			cubes.push_back(this->cubeAt("Cube" + std::to_string(index), Frame{places[index]}, Lighting::Enabled));
			ASSERT_NE(cubes.back(), nullptr);
		}

		/* A sun for all; a bulb over the first cube alone, and one between the second and the last that reaches both
		 * (their transforms are not side by side). */
		ASSERT_NE(this->lampAt("SunNode", {0.0F, 10.0F, 0.0F})->componentBuilder< Component::DirectionalLight >("Sun").build(), nullptr);
		const auto first = this->lampAt("FirstNode", {-0.8F, 0.8F, 1.2F})->componentBuilder< Component::PointLight >("First").build();
		const auto pair = this->lampAt("PairNode", {0.8F, 0.0F, 1.0F})->componentBuilder< Component::PointLight >("Pair").build();
		ASSERT_NE(first, nullptr);
		ASSERT_NE(pair, nullptr);
		first->setRadius(1.0F);
		pair->setRadius(1.0F);

		const auto before = InstanceRuns::drawCounts();
		const auto frame = this->drawScene(cubes);

		EXPECT_TRUE(matchesPassCounts(frame, {{this->cubeMask(places[0]), 3}, {this->cubeMask(places[1]), 3}, {this->cubeMask(places[2]), 2}, {this->cubeMask(places[3]), 3}}));
		/* The four transforms were staged side by side: one draw for the ambient pass, one for the sun, one for the
		 * first bulb, two for the pair (item by item: 4 + 4 + 1 + 2). */
		EXPECT_EQ(InstanceRuns::drawCounts().lit - before.lit, 5U);
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}
}
