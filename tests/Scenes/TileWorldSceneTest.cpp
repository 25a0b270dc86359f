#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base/Severity.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Physics/CollisionModelInterface.hpp"
#include "Resources/Types.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Scenes/Toolkit.hpp"
#include "SceneFrameTesting.hpp"
#include "SceneLitFrameTesting.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/CollisionSceneTesting.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/TraceCapture.hpp"
#include "TileWorld/Builder.hpp"
#include "TileWorld/BuilderTesting.hpp"
#include "TileWorld/Layout.hpp"
#include "TileWorld/Relief.hpp"

/* The region meshes of the tile world as static entities of a scene on lavapipe (validation on): their names, places,
 * contact values and collision switches, a sphere dropped on them through the scene's collision pass, and a sloping
 * region in the lit frame (tests/Scenes/SceneLitFrameTesting.hpp) against the Lambert and GGX reference of its facet
 * normal. */

namespace Ovl::TileWorld
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;

		/** @brief The build of a flat tile at a fixed height into a slot: two triangles facing up. */
		Tests::BuildingTile::BuildFunction
		flatBuild (uint32_t slot, float height)
		{
			return [slot, height] (const TileContext & context, SurfaceSink & sink) {
				auto * shape = sink.surface(slot);

				if ( shape == nullptr )
				{
					return false;
				}

				const float half = context.tileSize * 0.5F;
				Tests::appendTriangles(*shape, {{Vector3{-half, height, -half}, Vector3{-half, height, half}, Vector3{half, height, half}}, {Vector3{-half, height, -half}, Vector3{half, height, half}, Vector3{half, height, -half}}});

				return true;
			};
		}

		/** @brief The errors traced, whatever their tag. */
		size_t
		errorCount (const Tests::TraceCapture & traces)
		{
			return static_cast< size_t >(std::ranges::count_if(traces.entries(), [] (const auto & entry) { return entry.severity == Base::Severity::Error; }));
		}

		/** @brief The number a unique name ends with, after its base. */
		uint64_t
		numberAfter (const std::string & name, const std::string & base)
		{
			EXPECT_TRUE(name.starts_with(base)) << name << " starts with " << base;

			return std::stoull(name.substr(base.size()));
		}

		/** @brief Waits for the renderables of a scene's visuals to end their loads on the resource threads. */
		void
		waitForVisuals (const Scenes::Scene & scene)
		{
			for ( const auto & name : scene.staticEntityNames() )
			{
				const auto entity = scene.findStaticEntity(name);

				for ( const auto & component : entity == nullptr ? std::vector< std::shared_ptr< Scenes::Component::Abstract > >{} : entity->components() )
				{
					const auto visual = std::dynamic_pointer_cast< Scenes::Component::Visual >(component);
					const auto instance = visual == nullptr ? nullptr : visual->getRenderableInstance();
					const auto * renderable = instance == nullptr ? nullptr : instance->renderable();

					for ( int attempt = 0; renderable != nullptr && attempt < 500 && !renderable->isLoaded() && renderable->status() != Resources::Status::Failed; ++attempt )
					{
						std::this_thread::sleep_for(std::chrono::milliseconds{10});
					}
				}
			}
		}

		class TileWorldSceneTest : public Tests::SceneFrameTesting::Fixture
		{
			protected:

				TileWorldSceneTest () : Fixture{32, "TileWorld", 1000.0F} { }

				void
				SetUp () override
				{
					Fixture::SetUp();

					if ( this->HasFatalFailure() || this->IsSkipped() )
					{
						return;
					}

					m_toolkit = std::make_unique< Scenes::Toolkit >(m_renderer.platform().settings(), this->resources(), m_scene);
				}

				/** @brief Waits for the visuals' loads, which would otherwise end on the resource threads after the device. */
				void
				TearDown () override
				{
					if ( m_scene != nullptr )
					{
						waitForVisuals(*m_scene);
					}

					m_toolkit.reset();
					Fixture::TearDown();
				}

				/** @brief A builder of the slots "grass" (colliding, bounciness 0.2, stickiness 0.7) and "water". */
				[[nodiscard]]
				Builder
				grassAndWater () const
				{
					Builder builder;
					EXPECT_TRUE(builder.declareSurface({"grass", this->material(), 0.2F, 0.7F, true}).has_value());
					EXPECT_TRUE(builder.declareSurface({"water", this->material(), 0.1F, 0.3F, false}).has_value());

					return builder;
				}

				/** @brief The toolkit's grey material. */
				[[nodiscard]]
				std::shared_ptr< Graphics::Material::Interface >
				material () const
				{
					return m_toolkit->getColoredMaterialResource({0.5F, 0.5F, 0.5F, 1.0F});
				}

				/** @brief The next number of the toolkit's counter, spent on a probe entity. */
				[[nodiscard]]
				uint64_t
				nextNumber ()
				{
					const auto probe = m_toolkit->generateStaticEntity("Probe");
					EXPECT_NE(probe, nullptr);

					return probe == nullptr ? 0 : numberAfter(probe->name(), "Probe") + 1;
				}

				std::unique_ptr< Scenes::Toolkit > m_toolkit;
		};
	}

	TEST_F(TileWorldSceneTest, EveryMeshBecomesANamedStaticEntityAtItsOriginWithItsSlotsContactValuesAndCollisionSwitch)
	{
		const auto grass = Tests::makeBuildingTile("grass", flatBuild(0, 0.5F));
		const auto water = Tests::makeBuildingTile("water", flatBuild(1, 0.2F));
		auto mixed = Tests::layoutOf(16, 16, 2.0F, grass);

		for ( uint32_t y = 0; y < 16; ++y )
		{
			for ( uint32_t x = 0; x < 16; ++x )
			{
				if ( (x + y) % 5 == 0 )
				{
					ASSERT_TRUE(mixed.place(x, y, water, 0));
				}
			}
		}

		Relief relief;
		ASSERT_TRUE(relief.flatten(mixed, 0.0F));
		const auto builder = grassAndWater();
		const auto meshes = builder.buildGeometry(mixed, relief);
		ASSERT_TRUE(meshes.has_value());
		ASSERT_EQ(meshes->size(), 8U);

		/* Whatever frame the toolkit held. */
		m_toolkit->cursor() = Scenes::Toolkit::Frame{Vector3{5.0F, 6.0F, 7.0F}, Vector3{1.0F, 0.0F, 0.0F}, Vector3{0.0F, 1.0F, 0.0F}};
		const uint64_t first = this->nextNumber();
		Tests::TraceCapture traces;
		ASSERT_EQ(builder.instantiate(*m_toolkit, *meshes, "tiles"), 8U);
		EXPECT_EQ(errorCount(traces), 0U);

		for ( size_t index = 0; index < meshes->size(); ++index )
		{
			const auto & mesh = (*meshes)[index];
			const bool isGrass = mesh.slot == 0;
			const auto name = "tiles" + std::to_string(mesh.region) + "." + (isGrass ? "grass" : "water") + std::to_string(first + index);
			const auto entity = m_scene->findStaticEntity(name);
			ASSERT_NE(entity, nullptr) << name;

			const auto frame = entity->getWorldCoordinates();
			EXPECT_EQ(frame.position(), mesh.origin) << name;
			EXPECT_EQ(frame.upwardVector(), Vector3(0.0F, 1.0F, 0.0F)) << name;
			EXPECT_EQ(frame.backwardVector(), Vector3(0.0F, 0.0F, 1.0F)) << name;

			const auto visual = std::dynamic_pointer_cast< Scenes::Component::Visual >(entity->getComponent(name.substr(0, name.size() - std::to_string(first + index).size())));
			ASSERT_NE(visual, nullptr) << name;
			const auto & properties = visual->bodyPhysicalProperties();
			EXPECT_EQ(properties.mass(), 0.0F);
			EXPECT_EQ(properties.surface(), 0.0F);
			EXPECT_EQ(properties.dragCoefficient(), 0.45F);
			EXPECT_EQ(properties.angularDragCoefficient(), 0.1F);
			EXPECT_EQ(properties.bounciness(), isGrass ? 0.2F : 0.1F);
			EXPECT_EQ(properties.stickiness(), isGrass ? 0.7F : 0.3F);
			EXPECT_FALSE(properties.inertiaTensor().has_value());
			EXPECT_FALSE(properties.centerOfMass().has_value());

			EXPECT_TRUE(entity->isFlagEnabled(Scenes::AbstractEntity::PhysicsExclusionLocked)) << name;
			EXPECT_EQ(entity->isFlagEnabled(Scenes::AbstractEntity::PhysicsExcluded), !isGrass) << name;

			if ( isGrass )
			{
				ASSERT_TRUE(entity->hasCollisionModel());
				EXPECT_EQ(entity->collisionModel()->modelType(), Physics::CollisionModelType::TriangleMesh);
			}
			else
			{
				/* A massive component later: the entity stays out of every collision. */
				auto body = std::make_shared< Tests::ComponentDouble >("Body", *entity);
				body->bodyPhysicalProperties().setMass(3.0F, false);
				ASSERT_TRUE(entity->linkComponent(body));
				entity->updateEntityProperties();
				EXPECT_TRUE(entity->isFlagEnabled(Scenes::AbstractEntity::PhysicsExcluded)) << name;
			}
		}

		EXPECT_EQ(m_toolkit->cursor().position(), meshes->back().origin) << "the cursor stays at the last origin";
	}

	TEST_F(TileWorldSceneTest, AnUndeclaredSlotIsSkippedWithItsMessageAndAnEmptyPrefixStartsWithTheRegion)
	{
		Builder builder;

		for ( const auto * name : {"a", "b", "c", "d", "e"} )
		{
			ASSERT_TRUE(builder.declareSurface({name, this->material()}).has_value());
		}

		const auto layout = Tests::layoutOf(1, 1, 2.0F, Tests::makeBuildingTile("ground", flatBuild(2, 0.0F)));
		Relief relief;
		ASSERT_TRUE(relief.flatten(layout, 0.0F));
		auto meshes = builder.buildGeometry(layout, relief);
		ASSERT_TRUE(meshes.has_value());
		ASSERT_EQ(meshes->size(), 1U);
		meshes->push_back(meshes->front());
		meshes->front().slot = 7;

		Tests::TraceCapture traces;
		EXPECT_EQ(builder.instantiate(*m_toolkit, {}, "tiles"), 0U);
		EXPECT_EQ(errorCount(traces), 0U) << "an empty vector traces nothing";

		const uint64_t first = this->nextNumber();
		EXPECT_EQ(builder.instantiate(*m_toolkit, *meshes, ""), 1U);
		EXPECT_EQ(traces.count(Base::Severity::Error, Builder::TracerTag, "instantiate(): the mesh of region 0 names an undeclared slot 7 !"), 1U);
		EXPECT_EQ(errorCount(traces), 1U);
		EXPECT_NE(m_scene->findStaticEntity("0.c" + std::to_string(first)), nullptr);
	}

	TEST_F(TileWorldSceneTest, ASphereRestsOnARaisedGrassTileAndFallsThroughWater)
	{
		constexpr float Height{1.5F};
		constexpr float Radius{0.25F};

		Layout layout;
		ASSERT_TRUE(layout.resize(2, 1, 4.0F));
		ASSERT_TRUE(layout.place(0, 0, Tests::makeBuildingTile("raised grass", flatBuild(0, Height)), 0));
		ASSERT_TRUE(layout.place(1, 0, Tests::makeBuildingTile("pond", flatBuild(1, Height)), 0));
		Relief relief;
		ASSERT_TRUE(relief.flatten(layout, 0.0F));
		const auto builder = grassAndWater();
		const auto meshes = builder.buildGeometry(layout, relief);
		ASSERT_TRUE(meshes.has_value());
		ASSERT_EQ(builder.instantiate(*m_toolkit, *meshes, "drop"), 2U);

		const auto onGrass = Tests::addSphere(*m_scene, "onGrass", {-2.0F, Height + 1.0F, 0.0F}, Radius, {1.0F, 0.0F, 0.5F});
		const auto onWater = Tests::addSphere(*m_scene, "onWater", {2.0F, Height + 1.0F, 0.0F}, Radius, {1.0F, 0.0F, 0.5F});

		for ( uint64_t cycle = 1; cycle <= 240; ++cycle )
		{
			m_scene->processLogics(cycle, true);
		}

		EXPECT_NEAR(onGrass->getWorldCoordinates().position().y(), Height + Radius, 0.01F);
		EXPECT_NEAR(onGrass->getWorldCoordinates().position().x(), -2.0F, 0.01F);
		EXPECT_LT(onWater->getWorldCoordinates().position().y(), Height - 1.0F) << "nothing holds it above the water";
	}

	namespace
	{
		/* The lit frame's plane of the standard material, under its sun (Lambert and GGX within 3 of 255). */
		class TileWorldLitFrameTest : public Tests::SceneLitFrameTesting::Fixture
		{
		};
	}

	TEST_F(TileWorldLitFrameTest, ARegionUnderTheSunMatchesTheReferenceWithTheFacetNormalOfItsCornerHeights)
	{
		using Tests::SceneLitFrameTesting::LitCases;
		using Tests::SceneLitFrameTesting::LitEyeHeight;
		using Tests::SceneLitFrameTesting::LitTolerance;

		OVALIS_REQUIRE_TOOL("convert");

		/* 4 × 4 turned tiles of 2 m over corners rising 1 m per column from 0.5 m: one plane, y = 2.5 + x/2. */
		const auto tile = Tests::makeBuildingTile("slope", Tests::twoTriangleBuild());
		const auto layout = Tests::layoutOf(4, 4, 2.0F, tile, [] (uint32_t x, uint32_t y) { return static_cast< Rotation >(x + y); });
		Relief relief;
		ASSERT_TRUE(relief.flatten(layout, 0.0F));

		for ( uint32_t j = 0; j <= 4; ++j )
		{
			for ( uint32_t i = 0; i <= 4; ++i )
			{
				ASSERT_TRUE(relief.setHeight(i, j, 0.5F + static_cast< float >(i)));
			}
		}

		Builder builder;
		ASSERT_TRUE(builder.declareSurface({"slope", m_standard}).has_value());
		const auto meshes = builder.buildGeometry(layout, relief);
		ASSERT_TRUE(meshes.has_value());
		ASSERT_EQ(meshes->size(), 1U);
		Scenes::Toolkit toolkit{m_renderer.platform().settings(), this->resources(), m_scene};
		const uint64_t first = numberAfter(toolkit.generateStaticEntity("Probe")->name(), "Probe") + 1;
		ASSERT_EQ(builder.instantiate(toolkit, *meshes, "relief"), 1U);

		/* The fixture's camera looks down -Z: the region is turned so that its up axis (Y) faces it, (x, y, z) → (x, −z, y). */
		const auto entity = m_scene->findStaticEntity("relief0.slope" + std::to_string(first));
		ASSERT_NE(entity, nullptr);
		const auto & origin = meshes->front().origin;
		entity->setLocalCoordinates(Frame{Vector3{origin.x(), -origin.z(), origin.y()}, Vector3{0.0F, 0.0F, 1.0F}, Vector3{0.0F, -1.0F, 0.0F}});
		waitForVisuals(*m_scene);

		const auto & sun = LitCases[0];
		this->addLight(sun);
		ASSERT_FALSE(this->HasFatalFailure());
		this->renderOneFrame();
		this->renderOneFrame();
		const auto image = this->capturedImage();
		ASSERT_EQ(image.size(), static_cast< size_t >(m_width) * m_height * 4);

		/* The facet normal of the corners, turned as the region: (−0.5, 1, 0) becomes (−0.5, 0, 1). */
		const Vector3 normal = Vector3{-0.5F, 0.0F, 1.0F}.normalized();
		const auto points = this->planePoints();
		size_t compared = 0;

		for ( size_t index = 0; index < points.size(); ++index )
		{
			/* The ray from the eye through the pixel's point of the plane z = 0, met with the surface z = 2.5 + x/2. */
			const auto & ground = points[index];
			const float t = (LitEyeHeight - 2.5F) / (LitEyeHeight + 0.5F * ground.x());
			const Vector3 point{t * ground.x(), t * ground.y(), LitEyeHeight * (1.0F - t)};

			if ( std::abs(point.x()) > 3.8F || std::abs(point.y()) > 3.8F )
			{
				continue;
			}

			const float expected = Tests::SceneLitFrameTesting::unormByte(Tests::SceneLitFrameTesting::referenceRadiance(sun, point, normal));
			++compared;

			for ( size_t channel = 0; channel < 3; ++channel )
			{
				ASSERT_LE(std::abs(static_cast< float >(image[index * 4 + channel]) - expected), LitTolerance) << "pixel " << index % m_width << ", " << index / m_width << " at " << point;
			}
		}

		EXPECT_GT(compared, 1000U);
		/* The slope shows: a flat surface would read several tolerances brighter. */
		const Vector3 centre{0.0F, 0.0F, 2.5F};
		const float flat = Tests::SceneLitFrameTesting::unormByte(Tests::SceneLitFrameTesting::referenceRadiance(sun, centre));
		EXPECT_GT(flat - Tests::SceneLitFrameTesting::unormByte(Tests::SceneLitFrameTesting::referenceRadiance(sun, centre, normal)), 3.0F * LitTolerance);
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}
}
