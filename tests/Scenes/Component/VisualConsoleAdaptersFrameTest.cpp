#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ConsoleLitFrameTesting.hpp"
#include "Graphics/Renderable/MultiLayerMeshResource.hpp"
#include "Scenes/Component/VisualConsoleAdapters.hpp"

/*
 * The visual console object in the lit frame (tests/Scenes/SceneLitFrameTesting.hpp): the 20 m plane of albedo 0.5 and
 * roughness 1 seen from 10 m above, with the table's caster, whose visual the commands drive. A frame is compared with
 * the Lambert + GGX reference of the light within 3/255: with the caster's shadow where its map puts it, or without any
 * shadow; the caster is drawn where its pixels stand out from the plane's reference, and gone where they all match it.
 */

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Tests::SceneLitFrameTesting::LitCase;
		using Tests::SceneLitFrameTesting::LitTolerance;
		using Tests::SceneLitFrameTesting::referenceRadiance;
		using Tests::SceneLitFrameTesting::unormByte;
		using Vector3 = Base::Math::Vector< 3, float >;

		/** @brief The bulb 2 m above the plane with its cube shadow map of 256, and its 0.5 m cube at (1, 0, 1): 9.06 m from the camera. */
		const LitCase &
		shadowingBulb ()
		{
			return Tests::SceneLitFrameTesting::LitCases[3];
		}

		/** @brief The same light without a shadow map: the reference of a plane that no shadow darkens. */
		LitCase
		withoutShadow (const LitCase & light)
		{
			auto bare = light;
			bare.shadowMapResolution = 0;

			return bare;
		}

		class VisualConsoleAdaptersFrameTest : public Testing::ConsoleLitFrameFixture
		{
			protected:

				VisualConsoleAdaptersFrameTest () : ConsoleLitFrameFixture{{&makeVisualConsoleAdapter}} { }

				/** @brief How many of the pixels the caster covers differ from the unshadowed plane behind them, out of how many. */
				std::pair< size_t, size_t >
				casterPixelsApart (const std::vector< uint8_t > & image, const LitCase & light)
				{
					std::pair< size_t, size_t > count{0, 0};

					if ( image.size() != static_cast< size_t >(m_width) * m_height * 4 )
					{
						return count;
					}

					const auto mask = this->casterMask(light);
					const auto points = this->planePoints();

					for ( size_t index = 0; index < points.size(); ++index )
					{
						if ( !mask[index] || offThePlane(points[index]) )
						{
							continue;
						}

						++count.second;
						count.first += std::abs(static_cast< float >(image[index * 4]) - unormByte(referenceRadiance(light, points[index]))) > LitTolerance ? 1 : 0;
					}

					return count;
				}

				/**
				 * @brief The frame against what the commands should leave: the caster drawn or not, and its shadow on the
				 * plane or not (a caster that is not drawn casts none).
				 */
				void
				expectFrame (const std::vector< uint8_t > & image, bool casterDrawn, bool shadowCast, const std::string & what)
				{
					SCOPED_TRACE(what);
					const auto & bulb = shadowingBulb();
					ASSERT_EQ(image.size(), static_cast< size_t >(m_width) * m_height * 4);

					const auto comparison = this->compareWithReference(image, shadowCast ? bulb : withoutShadow(bulb));
					EXPECT_GT(comparison.compared, static_cast< size_t >(m_width) * m_height / 2);

					if ( shadowCast )
					{
						EXPECT_GT(comparison.shadowedPixels, 100U) << "the shadow";
					}

					const auto [apart, covered] = this->casterPixelsApart(image, bulb);
					ASSERT_GT(covered, 40U);

					if ( casterDrawn )
					{
						EXPECT_GT(apart, covered / 2) << "the caster drawn over the plane";
					}
					else
					{
						EXPECT_EQ(apart, 0U) << "the plane where the caster stood";
					}
				}

		};

		/*
		 * The caster's draw range and shadow distance against its distance from the camera, 9.06 m: out of its draw range
		 * neither the cube nor its shadow is drawn; beyond its shadow distance the cube draws but casts nothing.
		 */
		TEST_F(VisualConsoleAdaptersFrameTest, TheDrawRangeLeavesOutTheCasterAndItsShadowTheShadowDistanceItsShadowOnly)
		{
			OVALIS_REQUIRE_TOOL("convert");

			const auto & bulb = shadowingBulb();
			ASSERT_EQ(std::string{bulb.name}, "ShadowingBulb");
			const float distance = (bulb.casterPosition - Vector3{0.0F, 0.0F, Tests::SceneLitFrameTesting::LitEyeHeight}).length();
			ASSERT_GT(distance, 9.0F);
			ASSERT_LT(distance, 10.0F);

			this->addCaster(bulb);
			this->addLight(bulb);
			ASSERT_FALSE(this->HasFatalFailure());

			this->expectFrame(this->frame(), true, true, "as built");

			struct FrameCase
			{
				const char * command;
				bool casterDrawn;
				bool shadowCast;
			};

			const std::vector< FrameCase > cases{
				{"Visual.setDrawDistance(Caster, Look, 0, 5)", false, false},
				{"Visual.setDrawDistance(Caster, Look, 0, 0)", true, true},
				{"Visual.setDrawDistance(Caster, Look, 10, 0)", false, false},
				{"Visual.setDrawDistance(Caster, Look, 5, 20)", true, true},
				{"Visual.setShadowDistance(Caster, Look, 5)", true, false},
				{"Visual.setShadowDistance(Caster, Look, 20)", true, true},
				{"Visual.setShadowDistance(Caster, Look, 9)", true, false},
				{"Visual.setShadowDistance(Caster, Look, 0)", true, true}};

			for ( const auto & [line, casterDrawn, shadowCast] : cases )
			{
				this->command(line);
				this->expectFrame(this->frame(), casterDrawn, shadowCast, line);
			}

			EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
		}

		/*
		 * A sphere of three levels of detail (24 × 16, 12 × 8 and 6 × 4 facets) of 3 m at the sun's caster place, 4.6 m
		 * from the sun and the camera: its radius over its distance over the coverage threshold (0.65 ÷ 0.75 = 0.87)
		 * passes 0.75, so the view and the shadow map select its finest level. A bias past its last level is refused, a
		 * bias of 2 moves its shadow's triangles to the coarsest level in the shadow statistics, the view keeping the
		 * finest.
		 */
		TEST_F(VisualConsoleAdaptersFrameTest, TheShadowLevelOfDetailBiasDrawsTheShadowOfTheCoarserLevel)
		{
			const auto & sun = Tests::SceneLitFrameTesting::LitCases[1];
			ASSERT_EQ(std::string{sun.name}, "ShadowingSun");
			this->addLight(sun);
			ASSERT_FALSE(this->HasFatalFailure());

			std::vector< std::shared_ptr< Graphics::Geometry::Interface > > levels;
			std::vector< uint64_t > triangles;

			for ( const auto & [slices, stacks] : std::vector< std::pair< uint32_t, uint32_t > >{{24, 16}, {12, 8}, {6, 4}} )
			{
				const auto shape = Base::VertexFactory::ShapeGenerator::generateSphere< float, uint32_t >(3.0F, slices, stacks, {});
				auto geometry = std::make_shared< Graphics::Geometry::IndexedVertexResource >(this->resources(), "Rock" + std::to_string(slices), Graphics::Geometry::EnableNormal);
				ASSERT_TRUE(geometry->load(shape));
				ASSERT_TRUE(waitFor(geometry));
				levels.push_back(geometry);
				triangles.push_back(shape.triangles().size());
			}

			ASSERT_GT(triangles[0], triangles[2]);
			auto rock = std::make_shared< Graphics::Renderable::MultiLayerMeshResource >(this->resources(), "Rock");
			ASSERT_TRUE(rock->load(levels, {m_standard}));
			ASSERT_TRUE(waitFor(rock));
			ASSERT_EQ(rock->levelOfDetailCount(), 3U);

			const auto boulder = m_scene->createStaticEntity("Boulder", Frame{sun.casterPosition});
			ASSERT_NE(boulder, nullptr);
			ASSERT_NE(boulder->componentBuilder< Visual >("Rock").build(rock, Graphics::RenderableInstance::Lighting::Enabled), nullptr);

			this->renderOneFrame();
			this->renderOneFrame();
			const auto before = m_scene->shadowRenderStatistics();
			const auto viewBefore = m_scene->viewRenderStatistics();
			ASSERT_GE(before.triangleCount[0], triangles[0]) << "the sphere's shadow drawn at its finest level";
			EXPECT_EQ(before.triangleCount[2], 0U);
			EXPECT_GE(viewBefore.triangleCount[0], triangles[0]);

			auto reply = Ovl::Tests::runCommand(m_managerObject, "Visual.setShadowLODBias(Boulder, Rock, 3)");
			EXPECT_FALSE(reply.success);
			EXPECT_EQ(reply.messages, std::vector< std::string >{"Visual 'Rock' has 3 level(s) of detail: the bias can be at most 2."});

			reply = Ovl::Tests::runCommand(m_managerObject, "Visual.setShadowLODBias(Boulder, Rock, 2)");
			ASSERT_TRUE(reply.success) << (reply.messages.empty() ? "" : reply.messages[0]);
			EXPECT_EQ(reply.state["shadowLevelOfDetailBias"].asUInt(), 2U);
			EXPECT_EQ(reply.state["levelOfDetailCount"].asUInt(), 3U);

			this->renderOneFrame();
			this->renderOneFrame();
			const auto after = m_scene->shadowRenderStatistics();
			EXPECT_EQ(after.passCount, before.passCount);
			EXPECT_EQ(before.triangleCount[0] - after.triangleCount[0], triangles[0]) << "the finest level left the shadow map";
			EXPECT_EQ(after.triangleCount[2], triangles[2]) << "the coarsest level drawn there";
			EXPECT_EQ(m_scene->viewRenderStatistics(), viewBefore) << "the view draws the level it selects";
			EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
		}
	}
}
