#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Base/VertexFactory/ShapeGenerator.hpp"
#include "Graphics/DeferredLightResolve.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/PostProcessStack.hpp"
#include "Graphics/SceneRenderTarget.hpp"
#include "SceneLitFrameTesting.hpp"
#include "Scenes/SceneRenderer.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/EffectDoubles.hpp"
#include "Support/TexelComparison.hpp"
#include "Support/TextureDouble.hpp"
#include "Vulkan/ShaderStorageBufferObject.hpp"

/*
 * The deferred resolve of the point and spot lights in the renderer's internal path: the lit frame's plane
 * (tests/Scenes/SceneLitFrameTesting.hpp) drawn into a scene target that holds the geometry buffer (an effect that
 * asks for it and passes the frame on), its lights resolved over that buffer between the opaque and the translucent
 * objects. The resolved frame is compared with the forward path's frame of the same pose and with the Lambert + GGX
 * reference; the selection, the budget, the draw distance and the tile masks are read back from the resolve's lists and
 * buffers and checked against what the test computes from the lights it placed.
 */

namespace Ovl::Scenes
{
	namespace
	{
		using Tests::SceneLitFrameTesting::LitCase;
		using Tests::SceneLitFrameTesting::Vector3;
		using Tests::SceneLitFrameTesting::Matrix4;
		using Graphics::DeferredLightResolve;

		/* The lit frame's bulb and spot, both without a shadow map. */
		constexpr LitCase Bulb{"Bulb", Graphics::LightType::PointLight, {0.0F, 0.0F, 2.0F}, 20.0F, 0, {}, 0.0F, 0.0F, 0.0F};
		constexpr LitCase Spot{"Spot", Graphics::LightType::SpotLight, {2.0F, -1.0F, 5.0F}, 120.0F, 0, {}, 0.0F, 0.0F, 0.0F};

		class SceneDeferredLightsFrameTest : public Tests::SceneLitFrameTesting::Fixture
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

					ASSERT_TRUE(this->renderer().registerToObject(m_core));

					if ( !this->postProcessed() )
					{
						return;
					}

					/* Without the geometry buffer, an effect that asks for nothing keeps the frame on the internal path. */
					m_scene->requirePostProcessStack().addEffect(this->withGeometryBuffer() ? Tests::geometryBufferPass(this->renderer())
						: Tests::makeEffect(this->renderer(), Graphics::EffectSlot::PostToneMapping, "PassOn"));
				}

				/** @brief Whether the scene has an effect to run (the frame post-processed); without, the frame takes the direct path. */
				[[nodiscard]]
				virtual bool postProcessed () const noexcept { return true; }

				void
				TearDown () override
				{
					if ( this->renderer().device() != nullptr )
					{
						this->renderer().device()->waitIdle("SceneDeferredLightsFrameTest");
					}

					this->renderer().unregisterFromParent();
					m_lights.clear();
					m_lightEntities.clear();
					Fixture::TearDown();
				}

				/** @brief Whether the scene target holds the geometry buffer. */
				[[nodiscard]]
				virtual bool withGeometryBuffer () const noexcept { return true; }

				/** @brief The answer of a console line of the renderer's object, which must succeed with one message. */
				[[nodiscard]]
				std::string
				command (const std::string & line)
				{
					const auto reply = Tests::runCommand(m_core, "RendererService." + line);

					EXPECT_TRUE(reply.success) << line;
					EXPECT_EQ(reply.messages.size(), 1U) << line;

					return reply.messages.empty() ? std::string{} : reply.messages.front();
				}

				/** @brief A point light of that reach (0: none) on an entity of its own. */
				std::shared_ptr< Component::PointLight >
				addPointLight (const Vector3 & position, float intensity, float radius, const std::array< float, 3 > & colour = {1.0F, 1.0F, 1.0F}, uint32_t shadowMapResolution = 0)
				{
					const auto entity = m_scene->createStaticEntity("Lamp" + std::to_string(m_lightEntities.size()), Frame{position});
					EXPECT_NE(entity, nullptr);

					if ( entity == nullptr )
					{
						return nullptr;
					}

					auto light = entity->componentBuilder< Component::PointLight >("Bulb").build(shadowMapResolution);
					EXPECT_NE(light, nullptr);

					if ( light != nullptr )
					{
						light->setColor(colour[0], colour[1], colour[2]);
						light->setIntensity(intensity);
						light->setRadius(radius);
						m_lights.push_back(light);
					}

					m_lightEntities.push_back(entity);

					return light;
				}

				/**
				 * @brief A plane 1 mm over the lit frame's own, of an albedo the geometry buffer's sRGB byte holds exactly
				 * (188): the resolve lights the stored albedo, which for 0.5 would lie 0.8 % below the forward passes' (187).
				 * @return That albedo.
				 */
				float
				addExactAlbedoPlane ()
				{
					/* The linear value of the sRGB byte 188. */
					const float albedo = std::pow((188.0F / 255.0F + 0.055F) / 1.055F, 2.4F);
					const auto material = this->loadDefinition< Graphics::Material::StandardResource >("GridMatte", R"({
						"Albedo": {"Type": "Color", "Data": [)" + std::to_string(albedo) + ", " + std::to_string(albedo) + ", " + std::to_string(albedo) + R"(, 1.0]},
						"Roughness": {"Type": "Value", "Data": 1.0},
						"Metalness": {"Type": "Value", "Data": 0.0}
					})");
					EXPECT_NE(material, nullptr);
					auto plane = std::make_shared< Graphics::Geometry::IndexedVertexResource >(this->resources(), "GridPlane", Graphics::Geometry::EnableNormal);
					EXPECT_TRUE(plane->load(Base::VertexFactory::ShapeGenerator::generateQuad< float, uint32_t >(Tests::SceneLitFrameTesting::PlaneSize, Tests::SceneLitFrameTesting::PlaneSize, {})));
					this->litEntity("GridPlane", this->mesh("GridPlaneMesh", plane, material), {0.0F, 0.0F, 0.001F});

					return albedo;
				}

				/** @brief The lit frame's spot (looking down -Z, its cone 20° to 30°). */
				void
				addSpot (const LitCase & spot)
				{
					const auto entity = m_scene->createStaticEntity("SpotEntity", Frame{spot.position});
					ASSERT_NE(entity, nullptr);
					auto light = entity->componentBuilder< Component::SpotLight >("Spot").build(0);
					ASSERT_NE(light, nullptr);
					light->setConeAngles(Tests::SceneLitFrameTesting::SpotInnerAngle, Tests::SceneLitFrameTesting::SpotOuterAngle);
					light->setColor(1.0F, 1.0F, 1.0F);
					light->setIntensity(spot.intensity);
					m_lights.push_back(light);
					m_lightEntities.push_back(entity);
				}

				/**
				 * @brief The plane's pixels of an RGBA8 frame against the Lambert + GGX reference of those lights at that
				 * albedo, within 3/255; more than half the frame compared, and some of it bright.
				 */
				void
				expectReferenceLighting (const std::vector< uint8_t > & image, std::initializer_list< LitCase > lights, float albedo)
				{
					ASSERT_EQ(image.size(), static_cast< size_t >(m_width) * m_height * 4);

					const auto points = this->planePoints();
					const Vector3 up{0.0F, 0.0F, 1.0F};
					size_t compared = 0;
					float brightest = 0.0F;

					for ( size_t index = 0; index < points.size(); ++index )
					{
						if ( offThePlane(points[index]) )
						{
							continue;
						}

						float radiance = 0.0F;

						for ( const auto & light : lights )
						{
							radiance += Tests::SceneLitFrameTesting::referenceRadiance(light, points[index], up, albedo);
						}

						const float expected = Tests::SceneLitFrameTesting::unormByte(radiance);

						brightest = std::max(brightest, expected);
						++compared;

						for ( size_t channel = 0; channel < 3; ++channel )
						{
							ASSERT_LE(std::abs(static_cast< float >(image[index * 4 + channel]) - expected), Tests::SceneLitFrameTesting::LitTolerance)
								<< "pixel " << index % m_width << ", " << index / m_width << " channel " << channel << ": " << static_cast< int >(image[index * 4 + channel]) << ", expected " << expected;
						}
					}

					EXPECT_GT(compared, points.size() / 2);
					EXPECT_GT(brightest, 100.0F);
				}

				/** @brief Two frames, then the image the last one presented. */
				[[nodiscard]]
				std::vector< uint8_t >
				settledFrame ()
				{
					this->renderOneFrame();
					this->renderOneFrame();

					return this->presentedImage();
				}

				[[nodiscard]]
				DeferredLightResolve &
				resolve () noexcept
				{
					return this->renderer().deferredLightResolve();
				}

				/** @brief The frame-in-flight index the last rendered frame recorded with. */
				[[nodiscard]]
				uint32_t
				lastFrameIndex ()
				{
					const auto frames = this->renderer().framesInFlight();

					return (this->renderer().currentFrameIndex() + frames - 1) % frames;
				}

				/** @brief The records of the last frame's light buffer, read after the device idled. */
				[[nodiscard]]
				std::vector< DeferredLightResolve::DeferredLight >
				lastLightRecords ()
				{
					this->renderer().device()->waitIdle("lastLightRecords");

					const auto * buffer = this->resolve().lightBuffer(this->lastFrameIndex());
					const auto count = this->resolve().statistics().resolved;
					std::vector< DeferredLightResolve::DeferredLight > records(count);

					EXPECT_NE(buffer, nullptr);

					if ( buffer != nullptr && count > 0 )
					{
						const auto * mapped = buffer->mapMemory(0, DeferredLightResolve::LightBufferBytes);
						EXPECT_NE(mapped, nullptr);

						if ( mapped != nullptr )
						{
							std::memcpy(records.data(), mapped, count * sizeof(DeferredLightResolve::DeferredLight));
							buffer->unmapMemory(0, DeferredLightResolve::LightBufferBytes);
						}
					}

					return records;
				}

				/** @brief The world point of the plane z = 0 seen at a pixel position (not only a centre). */
				[[nodiscard]]
				Vector3
				planePointAt (float x, float y)
				{
					const auto & projection = this->renderer().swapChain()->viewMatrices().projectionMatrix(m_scene->renderReadSlot());
					const auto inverse = (projection * Matrix4::translation(Vector3{0.0F, 0.0F, -Tests::SceneLitFrameTesting::LitEyeHeight})).inverse();
					const auto unproject = [&inverse] (float ndcX, float ndcY, float depth) {
						const Base::Math::Vector< 4, float > world = inverse * Base::Math::Vector< 4, float >{ndcX, ndcY, depth, 1.0F};
						return Vector3{world[0] / world[3], world[1] / world[3], world[2] / world[3]};
					};

					const float ndcX = x / static_cast< float >(m_width) * 2.0F - 1.0F;
					const float ndcY = y / static_cast< float >(m_height) * 2.0F - 1.0F;
					const auto near = unproject(ndcX, ndcY, 0.25F);
					const auto far = unproject(ndcX, ndcY, 0.75F);
					const float along = near[2] / (near[2] - far[2]);

					return near + (far - near) * along;
				}

				Tests::TestControllable m_core{"Core"};
				std::vector< std::shared_ptr< Component::AbstractLightEmitter > > m_lights;
				std::vector< std::shared_ptr< StaticEntity > > m_lightEntities;
		};

		/* The lit frame with the renderer's shadow mapping switched off at launch. */
		class SceneDeferredLightsWithoutShadowsTest : public SceneDeferredLightsFrameTest
		{
			protected:

				void
				configure (Settings & settings) override
				{
					SceneDeferredLightsFrameTest::configure(settings);

					settings.set< bool >("Core/Graphics/ShadowMapping/Enabled", false);
				}
		};

		/* The scene target for an effect that asks for no geometry buffer. */
		class SceneWithoutGeometryBufferTest : public SceneDeferredLightsFrameTest
		{
			protected:

				[[nodiscard]]
				bool withGeometryBuffer () const noexcept override { return false; }
		};

		/* The same, the deferred punctual lights switched off at launch. */
		class SceneWithoutDeferredLightsTest : public SceneWithoutGeometryBufferTest
		{
			protected:

				void
				configure (Settings & settings) override
				{
					SceneWithoutGeometryBufferTest::configure(settings);

					settings.set< bool >("Core/Graphics/DeferredPunctualLights/Enabled", false);
				}
		};

		/* No effect, no sky: nothing post-processes the frame, which takes the direct path while the forward passes take its lights. */
		class SceneDirectPathLightsTest : public SceneDeferredLightsFrameTest
		{
			protected:

				[[nodiscard]]
				bool postProcessed () const noexcept override { return false; }
		};

		[[nodiscard]]
		bool
		listed (DeferredLightResolve::LightList lights, const Component::AbstractLightEmitter * light)
		{
			return std::binary_search(lights.begin(), lights.end(), light);
		}
	}

	/* A plane under one point and one spot light: the resolved frame is the forward path's within 1/255 and the
	 * Lambert + GGX reference of both lights within 3/255; the forward passes left both lights to the resolve. */
	TEST_F(SceneDeferredLightsFrameTest, APointAndASpotLightAreResolvedAsTheForwardPathAndTheReferenceLightThePlane)
	{
		const float albedo = this->addExactAlbedoPlane();

		this->addPointLight(Bulb.position, Bulb.intensity, 0.0F);
		this->addSpot(Spot);
		ASSERT_FALSE(this->HasFatalFailure());

		const auto deferred = this->settledFrame();
		ASSERT_NE(this->renderer().sceneRenderTarget(), nullptr) << "the frame takes the internal path";

		const auto statistics = this->resolve().statistics();
		EXPECT_EQ(statistics.eligible, 2U);
		EXPECT_EQ(statistics.resolved, 2U);
		EXPECT_EQ(statistics.dropped, 0U);
		EXPECT_EQ(this->resolve().resolvedLights().size(), 2U);
		EXPECT_TRUE(this->resolve().skippedLights().empty());

		this->renderer().enableDeferredPunctualLights(false);
		const auto forward = this->settledFrame();
		ASSERT_EQ(forward.size(), deferred.size());

		Tests::expectNear(deferred, forward, 1, "the resolved frame against the forward one");

		this->expectReferenceLighting(deferred, {Bulb, Spot}, albedo);
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	/* 300 lights of 2 m reach over the plane: culled per tile or not, the presented frames are the same bytes; the tile
	 * masks hold exactly the lights a plane test of each tile's frustum finds, for every light 1 cm or more clear of it. */
	TEST_F(SceneDeferredLightsFrameTest, TileCullingGivesTheSameBytesAsEveryLightInEveryTileAndMasksThePlaneTestsLights)
	{
		std::mt19937 random{79};
		std::uniform_real_distribution< float > across{-8.0F, 8.0F};
		std::uniform_real_distribution< float > height{0.1F, 1.5F};
		std::uniform_real_distribution< float > reach{0.5F, 2.0F};
		std::uniform_real_distribution< float > tint{0.2F, 1.0F};

		for ( uint32_t index = 0; index < 300; ++index )
		{
			/* The first 200 all reach 2 m; the others have shorter reaches, some of them above the plane's depth. */
			const float radius = index < 200 ? 2.0F : reach(random);
			ASSERT_NE(this->addPointLight({across(random), across(random), height(random)}, 1.5F, radius, {tint(random), tint(random), tint(random)}), nullptr);
		}

		const auto culled = this->settledFrame();
		ASSERT_EQ(this->resolve().statistics().resolved, 300U);

		/* The masks of the frame just drawn, and the lights in their rank order (the view-space positions of the records). */
		this->renderer().device()->waitIdle("tile masks");
		const auto records = this->lastLightRecords();
		const auto tilesX = this->resolve().tileCountX();
		const auto tilesY = this->resolve().tileCountY();
		ASSERT_EQ(tilesX, (m_width + 15) / 16);
		ASSERT_EQ(tilesY, (m_height + 15) / 16);

		std::vector< uint32_t > masks(static_cast< size_t >(tilesX) * tilesY * DeferredLightResolve::LightWordCount);
		{
			const auto * buffer = this->resolve().tileMaskBuffer(this->lastFrameIndex());
			ASSERT_NE(buffer, nullptr);
			ASSERT_EQ(buffer->bytes(), masks.size() * sizeof(uint32_t));
			const auto * mapped = buffer->mapMemory(0, buffer->bytes());
			ASSERT_NE(mapped, nullptr);
			std::memcpy(masks.data(), mapped, masks.size() * sizeof(uint32_t));
			buffer->unmapMemory(0, buffer->bytes());
		}

		const Vector3 eye{0.0F, 0.0F, Tests::SceneLitFrameTesting::LitEyeHeight};
		size_t checkedBits = 0;
		size_t setBits = 0;

		for ( uint32_t tileY = 0; tileY < tilesY; ++tileY )
		{
			for ( uint32_t tileX = 0; tileX < tilesX; ++tileX )
			{
				const float x0 = static_cast< float >(tileX * 16);
				const float y0 = static_cast< float >(tileY * 16);
				const float x1 = std::min(x0 + 16.0F, static_cast< float >(m_width));
				const float y1 = std::min(y0 + 16.0F, static_cast< float >(m_height));
				const std::array< Vector3, 4 > corners{this->planePointAt(x0, y0), this->planePointAt(x1, y0), this->planePointAt(x1, y1), this->planePointAt(x0, y1)};

				/* A tile is checked when the plane fills it. */
				if ( std::ranges::any_of(corners, [] (const Vector3 & corner) { return offThePlane(corner); }) )
				{
					continue;
				}

				const auto centre = this->planePointAt((x0 + x1) * 0.5F, (y0 + y1) * 0.5F);
				const size_t tile = static_cast< size_t >(tileY) * tilesX + tileX;

				for ( size_t light = 0; light < records.size(); ++light )
				{
					/* The view looks down -Z from the eye: the world position is the view position moved up by the eye height. */
					const auto & record = records[light];
					const Vector3 position{record.positionRadius[0], record.positionRadius[1], record.positionRadius[2] + eye[2]};
					const float radius = record.positionRadius[3];
					/* The plane's depth: every pixel of the tile lies on z = 0. */
					float clearance = radius - std::abs(position[2]);
					bool touches = clearance >= 0.0F;

					for ( size_t edge = 0; edge < 4; ++edge )
					{
						auto normal = Vector3::crossProduct(corners[edge] - eye, corners[(edge + 1) % 4] - eye).normalized();

						if ( Vector3::dotProduct(normal, centre - eye) < 0.0F )
						{
							normal = -normal;
						}

						const float reachBeyond = Vector3::dotProduct(normal, position - eye) + radius;
						clearance = std::min(clearance, std::abs(reachBeyond));
						touches = touches && reachBeyond >= 0.0F;
					}

					if ( clearance < 0.01F )
					{
						continue;
					}

					const bool bit = (masks[tile * DeferredLightResolve::LightWordCount + light / 32] >> (light % 32) & 1U) != 0;

					ASSERT_EQ(bit, touches) << "tile (" << tileX << ", " << tileY << "), light " << light << " at (" << position[0] << ", " << position[1] << ", " << position[2] << ") reach " << radius;
					++checkedBits;
					setBits += bit ? 1 : 0;
				}
			}
		}

		EXPECT_GT(checkedBits, 10000U);
		EXPECT_GT(setBits, 100U);
		EXPECT_LT(setBits, checkedBits / 4) << "culling keeps a small share of the lights per tile";

		const auto off = this->command("setDeferredLightTileCulling(0)");
		EXPECT_EQ(off, "Deferred light tile culling OFF from the next frame: every tile holds every resolved light.");
		EXPECT_FALSE(this->resolve().isTileCullingEnabled());

		const auto unculled = this->settledFrame();
		ASSERT_EQ(unculled.size(), culled.size());
		EXPECT_TRUE(unculled == culled) << "the frames with and without tile culling differ";

		/* The frames are lit, not black. */
		EXPECT_GT(*std::ranges::max_element(culled), 40);

		const auto on = this->command("setDeferredLightTileCulling(1)");
		EXPECT_EQ(on, "Deferred light tile culling ON from the next frame.");
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	/* 1500 lights in view: the 1024 nearest to their spheres are resolved, the 476 farthest skipped; the warning names
	 * both numbers once per over-budget episode, and the console prints the counts of the frame. */
	TEST_F(SceneDeferredLightsFrameTest, BeyondTheBudgetTheNearestAreResolvedTheFarthestSkippedWithOneWarningPerEpisode)
	{
		std::mt19937 random{1500};
		std::uniform_real_distribution< float > across{-4.0F, 4.0F};
		std::uniform_real_distribution< float > height{0.2F, 3.0F};

		for ( uint32_t index = 0; index < 1500; ++index )
		{
			ASSERT_NE(this->addPointLight({across(random), across(random), height(random)}, 0.05F, 0.3F), nullptr);
		}

		const std::string warning{"1500 visible lights for a budget of 1024: the 476 farthest are not drawn. Give the lamps a draw distance (AbstractLightEmitter::setDrawDistance())."};
		const auto warnings = [this, &warning] () { return m_traces.count(Base::Severity::Warning, DeferredLightResolve::TracerTag, warning); };

		this->renderOneFrame();

		const auto statistics = this->resolve().statistics();
		EXPECT_EQ(statistics.eligible, 1500U);
		EXPECT_EQ(statistics.outsideFrustum, 0U);
		EXPECT_EQ(statistics.resolved, 1024U);
		EXPECT_EQ(statistics.dropped, 476U);
		ASSERT_EQ(this->resolve().resolvedLights().size(), 1024U);
		ASSERT_EQ(this->resolve().skippedLights().size(), 476U);
		EXPECT_TRUE(std::ranges::is_sorted(this->resolve().resolvedLights()));
		EXPECT_TRUE(std::ranges::is_sorted(this->resolve().skippedLights()));

		/* Every resolved light is nearer to the camera, to its sphere, than every skipped one. */
		const Vector3 eye{0.0F, 0.0F, Tests::SceneLitFrameTesting::LitEyeHeight};
		float farthestResolved = 0.0F;
		float nearestSkipped = 1.0e9F;

		for ( const auto & light : m_lights )
		{
			const float distance = Vector3::distance(light->getWorldCoordinates().position(), eye) - 0.3F;
			const bool resolved = listed(this->resolve().resolvedLights(), light.get());

			EXPECT_NE(resolved, listed(this->resolve().skippedLights(), light.get())) << "each light in exactly one list";

			if ( resolved )
			{
				farthestResolved = std::max(farthestResolved, distance);
			}
			else
			{
				nearestSkipped = std::min(nearestSkipped, distance);
			}
		}

		EXPECT_LE(farthestResolved, nearestSkipped);
		EXPECT_EQ(warnings(), 1U);

		const auto answer = this->command("getDeferredLightStatistics()");
		EXPECT_EQ(answer, "Deferred punctual lights (last prepared frame): 1500 eligible, 0 outside the frustum, 0 beyond their draw distance, 1024 resolved (max 1024), 476 dropped beyond the budget.");

		/* Still over budget: no new warning. Back within it, then over again: one more. */
		this->renderOneFrame();
		EXPECT_EQ(warnings(), 1U);

		for ( size_t index = 0; index < 600; ++index )
		{
			m_lights[index]->enable(false);
		}

		this->renderOneFrame();
		EXPECT_EQ(this->resolve().statistics().dropped, 0U);
		EXPECT_EQ(this->resolve().statistics().resolved, 900U);

		for ( size_t index = 0; index < 600; ++index )
		{
			m_lights[index]->enable(true);
		}

		this->renderOneFrame();
		EXPECT_EQ(warnings(), 2U);

		this->renderer().enableDeferredPunctualLights(false);
		EXPECT_EQ(this->command("getDeferredLightStatistics()"), "Deferred punctual lights (last prepared frame): 1500 eligible, 0 outside the frustum, 0 beyond their draw distance, "
			"1024 resolved (max 1024), 476 dropped beyond the budget. The resolve is switched OFF: these counts are from before.");
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	/* 33 point lights: 32 about the camera, whose reach ends 8.5 m above the plane, and the bulb. Resolved, the bulb
	 * lights the plane. Drawn forward (the resolve off), each plane gets the 32 lights nearest to it, not to the camera:
	 * the bulb, 2 m above the planes' centre, is among them and lights them as the reference, while the cut is told once
	 * for the scene with both counts. */
	TEST_F(SceneDeferredLightsFrameTest, TheForwardPassesGiveEachObjectTheNearestLightsToItAndTellOnceHowManyTheyLeaveOut)
	{
		const float albedo = this->addExactAlbedoPlane();

		for ( size_t index = 0; index < SceneRenderer::MaxForwardPunctualLights; ++index )
		{
			const auto angle = static_cast< float >(index) * 0.2F;
			ASSERT_NE(this->addPointLight({0.2F * std::cos(angle), 0.2F * std::sin(angle), 9.0F}, 1.0F, 0.5F), nullptr);
		}

		ASSERT_NE(this->addPointLight(Bulb.position, Bulb.intensity, 0.0F), nullptr);

		const std::string told{"A frame of scene '" + m_scene->name() + "' has an object ('"};
		const std::string counts{"') that 33 point and spot lights drawn forward reach, past the 32 that the forward passes draw on one object (one pass each): "
			"the 32 nearest to it light it, the other 1 do not."};
		const auto tellings = [this, &told, &counts] () {
			size_t found = 0;

			for ( const auto & entry : m_traces.entries() )
			{
				found += entry.severity == Base::Severity::Warning && entry.tag == SceneRenderer::TracerTag && entry.message.starts_with(told) && entry.message.find(counts) != std::string::npos ? 1U : 0U;
			}

			return found;
		};

		auto image = this->settledFrame();
		EXPECT_EQ(this->resolve().statistics().resolved, 33U);
		this->expectReferenceLighting(image, {Bulb}, albedo);
		EXPECT_EQ(tellings(), 0U) << "the resolve has a budget of its own";

		this->renderer().enableDeferredPunctualLights(false);
		image = this->settledFrame();
		this->expectReferenceLighting(image, {Bulb}, albedo);
		EXPECT_EQ(tellings(), 1U);

		image = this->settledFrame();
		this->expectReferenceLighting(image, {Bulb}, albedo);
		EXPECT_EQ(tellings(), 1U) << "told once for the scene";
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	/* Nothing post-processes the frame (no effect, no sky). 32 point lights about the camera, whose reach ends 8.5 m above
	 * the plane, then the bulb and the spot: past the 32 the forward passes take, the frame takes the internal path for
	 * the resolve alone, which lights all 34, so that the bulb and the spot, the farthest from the camera, light the
	 * plane as the Lambert + GGX reference within 3/255, told by no forward budget. Two of the 32 switched off, the
	 * forward passes take the 32 left on the direct path (no scene target), light the plane as the reference too, and
	 * the statistics say the resolve did not run. Validation silent. */
	TEST_F(SceneDirectPathLightsTest, PastTheForwardBudgetTheResolveLightsTheLightsFarthestFromTheCameraWithoutAnyEffect)
	{
		const float albedo = this->addExactAlbedoPlane();
		std::vector< std::shared_ptr< Component::PointLight > > aboutTheCamera;

		for ( size_t index = 0; index < SceneRenderer::MaxForwardPunctualLights; ++index )
		{
			const auto angle = static_cast< float >(index) * 0.2F;
			aboutTheCamera.push_back(this->addPointLight({0.2F * std::cos(angle), 0.2F * std::sin(angle), 9.0F}, 1.0F, 0.5F));
			ASSERT_NE(aboutTheCamera.back(), nullptr);
		}

		ASSERT_NE(this->addPointLight(Bulb.position, Bulb.intensity, 0.0F), nullptr);
		this->addSpot(Spot);
		ASSERT_FALSE(this->HasFatalFailure());

		auto image = this->settledFrame();
		EXPECT_EQ(m_scene->postProcessStack(), nullptr) << "the scene asks for no post-processing";
		const auto target = this->renderer().sceneRenderTarget();
		ASSERT_NE(target, nullptr) << "the frame keeps a scene target for the resolve";
		EXPECT_TRUE(DeferredLightResolve::hasGeometryBuffer(*target));

		const auto statistics = this->resolve().statistics();
		EXPECT_EQ(statistics.eligible, 34U);
		EXPECT_EQ(statistics.resolved, 34U);
		EXPECT_EQ(statistics.dropped, 0U);
		this->expectReferenceLighting(image, {Bulb, Spot}, albedo);
		EXPECT_EQ(m_traces.countStarting(Base::Severity::Warning, SceneRenderer::TracerTag, "A frame of scene"), 0U) << "no light is cut";

		aboutTheCamera[0]->enable(false);
		aboutTheCamera[1]->enable(false);
		image = this->settledFrame();
		EXPECT_EQ(this->renderer().sceneRenderTarget(), nullptr) << "within the forward budget the frame takes the direct path";
		this->expectReferenceLighting(image, {Bulb, Spot}, albedo);
		EXPECT_EQ(this->command("getDeferredLightStatistics()"), "Deferred punctual lights (last prepared frame): 34 eligible, 0 outside the frustum, 0 beyond their "
			"draw distance, 34 resolved (max 1024), 0 dropped beyond the budget. The last frame did not run the resolve: its 32 point and spot lights were drawn by "
			"the forward passes (the resolve runs on every frame whose lights the resolve shades are more than the 32 the forward passes take, and on every "
			"post-processed one), so these counts are from before.");

		aboutTheCamera[0]->enable(true);
		aboutTheCamera[1]->enable(true);
		image = this->settledFrame();
		ASSERT_NE(this->renderer().sceneRenderTarget(), nullptr) << "past the budget again";
		EXPECT_EQ(this->resolve().statistics().resolved, 34U);
		this->expectReferenceLighting(image, {Bulb, Spot}, albedo);
		EXPECT_EQ(m_traces.countStarting(Base::Severity::Warning, SceneRenderer::TracerTag, "A frame of scene"), 0U);
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	/* The draw distance: D = 100 and F = 10 at 95 m halve the intensity in the light buffer; at exactly D the light is
	 * beyond it (skipped); D = 0 has no limit. A light whose reach misses the frustum is skipped too. */
	TEST_F(SceneDeferredLightsFrameTest, TheDrawDistanceFadesTheLastMetresAndSkipsTheLightFromItOnAsTheFrustumSkipsTheLightsItMisses)
	{
		/* Far beside the view, its 1 m reach out of it. */
		const auto aside = this->addPointLight({500.0F, 0.0F, 0.0F}, 8.0F, 1.0F);
		ASSERT_NE(aside, nullptr);

		/* Straight below the eye, without reach (never frustum-culled). */
		const auto fading = this->addPointLight({0.0F, 0.0F, 10.0F - 95.0F}, 8.0F, 0.0F);
		const auto atTheLimit = this->addPointLight({0.0F, 0.0F, 10.0F - 50.0F}, 8.0F, 0.0F);
		const auto unlimited = this->addPointLight({0.0F, 0.0F, 10.0F - 200.0F}, 8.0F, 0.0F);
		ASSERT_TRUE(fading != nullptr && atTheLimit != nullptr && unlimited != nullptr);

		ASSERT_TRUE(fading->setDrawDistance(100.0F, 10.0F));
		ASSERT_TRUE(atTheLimit->setDrawDistance(50.0F, 5.0F));
		EXPECT_FALSE(unlimited->setDrawDistance(10.0F, 20.0F)) << "a fade range past the distance is refused";
		EXPECT_FALSE(unlimited->setDrawDistance(-1.0F, 0.0F));
		EXPECT_FLOAT_EQ(unlimited->drawDistance(), 0.0F);

		this->renderOneFrame();

		const auto statistics = this->resolve().statistics();
		EXPECT_EQ(statistics.eligible, 4U);
		EXPECT_EQ(statistics.beyondDrawDistance, 1U);
		EXPECT_EQ(statistics.outsideFrustum, 1U);
		EXPECT_EQ(statistics.resolved, 2U);
		EXPECT_EQ(this->resolve().skippedLights().size(), 2U);
		EXPECT_TRUE(listed(this->resolve().skippedLights(), atTheLimit.get()));
		EXPECT_TRUE(listed(this->resolve().skippedLights(), aside.get()));
		EXPECT_TRUE(listed(this->resolve().resolvedLights(), fading.get()));
		EXPECT_TRUE(listed(this->resolve().resolvedLights(), unlimited.get()));

		const auto records = this->lastLightRecords();
		ASSERT_EQ(records.size(), 2U);

		for ( const auto & record : records )
		{
			/* The view looks down -Z from 10 m: the view depth is the distance. */
			const float depth = -record.positionRadius[2];
			const float expected = std::abs(depth - 95.0F) < 0.01F ? 4.0F : 8.0F;

			EXPECT_TRUE(std::abs(depth - 95.0F) < 0.01F || std::abs(depth - 200.0F) < 0.01F) << depth;
			EXPECT_NEAR(record.colorIntensity[3], expected, 1.0e-4F) << "at " << depth << " m";
			EXPECT_EQ(record.directionType[3], 1.0F);
		}
	}

	/* A light with a colour projection stays with the forward passes; so does a shadow-casting one while shadow mapping is on. */
	TEST_F(SceneDeferredLightsFrameTest, AProjectedLightAndAShadowCastingOneStayWithTheForwardPasses)
	{
		const auto plain = this->addPointLight({1.0F, 0.0F, 2.0F}, 5.0F, 4.0F);
		const auto projected = this->addPointLight({-1.0F, 0.0F, 2.0F}, 5.0F, 4.0F);
		const auto shadowing = this->addPointLight({0.0F, 1.0F, 2.0F}, 5.0F, 4.0F, {1.0F, 1.0F, 1.0F}, 256);
		ASSERT_TRUE(plain != nullptr && projected != nullptr && shadowing != nullptr);

		projected->setColorProjectionTexture(std::make_shared< Tests::TextureDouble >(nullptr, nullptr, nullptr));
		ASSERT_TRUE(shadowing->enableShadowCasting(true));

		this->renderOneFrame();
		this->renderOneFrame();
		ASSERT_TRUE(shadowing->hasShadowDescriptorSet());

		EXPECT_EQ(this->resolve().statistics().eligible, 1U);
		ASSERT_EQ(this->resolve().resolvedLights().size(), 1U);
		EXPECT_EQ(this->resolve().resolvedLights()[0], plain.get());
		EXPECT_TRUE(this->resolve().skippedLights().empty());
	}

	/* With shadow mapping off, the shadow-casting light is resolved; the projected one never is. */
	TEST_F(SceneDeferredLightsWithoutShadowsTest, ShadowMappingOffTheShadowCastingLightIsResolvedAndTheProjectedOneIsNot)
	{
		const auto projected = this->addPointLight({-1.0F, 0.0F, 2.0F}, 5.0F, 4.0F);
		const auto shadowing = this->addPointLight({0.0F, 1.0F, 2.0F}, 5.0F, 4.0F, {1.0F, 1.0F, 1.0F}, 256);
		ASSERT_TRUE(projected != nullptr && shadowing != nullptr);

		projected->setColorProjectionTexture(std::make_shared< Tests::TextureDouble >(nullptr, nullptr, nullptr));
		ASSERT_TRUE(shadowing->enableShadowCasting(true));

		this->renderOneFrame();
		this->renderOneFrame();

		ASSERT_EQ(this->resolve().resolvedLights().size(), 1U);
		EXPECT_EQ(this->resolve().resolvedLights()[0], shadowing.get());
		EXPECT_FALSE(listed(this->resolve().skippedLights(), projected.get()));
	}

	/* The deferred lights off at launch: the scene target is made without the geometry buffer that no effect asks for,
	 * nothing is resolved, every light is drawn forward, the plane lit as the reference. */
	TEST_F(SceneWithoutDeferredLightsTest, WithoutTheDeferredLightsTheTargetHoldsNoGeometryBufferAndEveryLightIsDrawnForward)
	{
		this->addPointLight(Bulb.position, Bulb.intensity, 0.0F);
		ASSERT_FALSE(this->HasFatalFailure());

		const auto image = this->settledFrame();
		ASSERT_NE(this->renderer().sceneRenderTarget(), nullptr) << "the frame takes the internal path";
		EXPECT_EQ(this->renderer().sceneRenderTarget()->normalsImage(), nullptr);
		EXPECT_TRUE(this->resolve().resolvedLights().empty());
		EXPECT_TRUE(this->resolve().skippedLights().empty());
		EXPECT_EQ(this->resolve().statistics().eligible, 0U);

		this->expectReferenceLighting(image, {Bulb}, Tests::SceneLitFrameTesting::PlaneAlbedo);
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	/* No effect asks for the geometry buffer: an unshadowed light brings it to the scene target, and the resolve lights
	 * the plane as the reference. */
	TEST_F(SceneWithoutGeometryBufferTest, AnUnshadowedLightBringsTheGeometryBufferThatNoEffectAsksForAndIsResolved)
	{
		const float albedo = this->addExactAlbedoPlane();

		this->addPointLight(Bulb.position, Bulb.intensity, 0.0F);
		ASSERT_FALSE(this->HasFatalFailure());

		const auto image = this->settledFrame();
		const auto target = this->renderer().sceneRenderTarget();
		ASSERT_NE(target, nullptr) << "the frame takes the internal path";
		EXPECT_TRUE(DeferredLightResolve::hasGeometryBuffer(*target));

		const auto statistics = this->resolve().statistics();
		EXPECT_EQ(statistics.eligible, 1U);
		EXPECT_EQ(statistics.resolved, 1U);
		ASSERT_EQ(this->resolve().resolvedLights().size(), 1U);
		EXPECT_EQ(this->resolve().resolvedLights()[0], m_lights.front().get());

		this->expectReferenceLighting(image, {Bulb}, albedo);
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	/* A shadow-casting light alone is the forward passes': the target stays without the geometry buffer. An unshadowed
	 * light added later has the target made again with it, and is resolved. */
	TEST_F(SceneWithoutGeometryBufferTest, ATargetMadeForShadowedLightsAloneIsMadeAgainWithTheGeometryBufferForAnUnshadowedOne)
	{
		const auto shadowing = this->addPointLight({0.0F, 1.0F, 2.0F}, 5.0F, 4.0F, {1.0F, 1.0F, 1.0F}, 256);
		ASSERT_NE(shadowing, nullptr);
		ASSERT_TRUE(shadowing->enableShadowCasting(true));

		static_cast< void >(this->settledFrame());
		ASSERT_TRUE(shadowing->hasShadowDescriptorSet());
		const auto first = this->renderer().sceneRenderTarget();
		ASSERT_NE(first, nullptr);
		EXPECT_FALSE(DeferredLightResolve::hasGeometryBuffer(*first));
		EXPECT_TRUE(this->resolve().resolvedLights().empty());

		const auto plain = this->addPointLight({1.0F, 0.0F, 2.0F}, 5.0F, 4.0F);
		ASSERT_NE(plain, nullptr);

		static_cast< void >(this->settledFrame());
		const auto second = this->renderer().sceneRenderTarget();
		ASSERT_NE(second, nullptr);
		EXPECT_NE(second, first) << "the target is made again";
		EXPECT_TRUE(DeferredLightResolve::hasGeometryBuffer(*second));
		ASSERT_EQ(this->resolve().resolvedLights().size(), 1U);
		EXPECT_EQ(this->resolve().resolvedLights()[0], plain.get());
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}
}

namespace Ovl::Scenes
{
	/* The scene target rebuilt (post-processing off for a frame, then on: a new target, new views) and the switches
	 * toggled frame after frame: the resolve follows the new target, the frame comes back the same bytes, nothing is
	 * traced as an error (validation on). */
	TEST_F(SceneDeferredLightsFrameTest, TheResolveFollowsARebuiltSceneTargetAndSwitchesFrameAfterFrameWithoutAFault)
	{
		for ( uint32_t index = 0; index < 40; ++index )
		{
			const auto place = static_cast< float >(index);
			ASSERT_NE(this->addPointLight({std::sin(place) * 6.0F, std::cos(place * 1.3F) * 6.0F, 0.5F + 0.02F * place}, 2.0F, 2.5F), nullptr);
		}

		const auto before = this->settledFrame();
		const auto firstTarget = this->renderer().sceneRenderTarget();
		ASSERT_NE(firstTarget, nullptr);
		ASSERT_EQ(this->resolve().statistics().resolved, 40U);

		EXPECT_EQ(this->command("setPostProcessorEnabled(0)"), "Post-processing forbidden from the next frame: every frame takes the direct swap-chain path. A frame "
			"with more point and spot lights than the 32 the forward passes draw is still drawn into a scene target for the deferred resolve, which lights them all, "
			"without any effect.");
		this->renderOneFrame();
		const auto resolveTarget = this->renderer().sceneRenderTarget();
		ASSERT_NE(resolveTarget, nullptr) << "40 lights: the frame keeps a scene target for the resolve";
		EXPECT_NE(resolveTarget, firstTarget) << "made for the resolve alone";
		EXPECT_EQ(this->resolve().statistics().resolved, 40U);

		EXPECT_EQ(this->command("setPostProcessorEnabled(1)"), "Post-processing allowed from the next frame (taken when the active scene has effects to run).");
		const auto after = this->settledFrame();
		ASSERT_NE(this->renderer().sceneRenderTarget(), nullptr);
		EXPECT_EQ(this->resolve().statistics().resolved, 40U);
		EXPECT_TRUE(after == before) << "the frame over the rebuilt target differs";

		for ( uint32_t frame = 0; frame < 12; ++frame )
		{
			this->resolve().enableTileCulling(frame % 2 == 0);
			this->renderer().enableDeferredPunctualLights(frame % 3 != 0);
			this->renderOneFrame();
		}

		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}
}
