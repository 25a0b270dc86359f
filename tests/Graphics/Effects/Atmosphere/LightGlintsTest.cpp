#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "Graphics/Effects/Lighting/LightGlints.hpp"
#include "Scenes/Component/PointLight.hpp"
#include "Scenes/Component/SpotLight.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Node.hpp"
#include "SpriteEffectTesting.hpp"

/*
 * The light glints on lavapipe: a 100 cd point light of 0.01 m² ten metres ahead of a 60° view gives 1 lux at the
 * camera, which the glint's solid-angle-weighted sum must carry (times the pre-exposure); a wall 9 m ahead hides it,
 * one at 9.8 m (within the bias) does not; a spot light seen from behind draws nothing. The list caps at 65536 glints
 * with one warning while the overflow lasts, and the buffers grow by powers of two.
 */

namespace Ovl::Graphics::Effects::Lighting
{
	namespace
	{
		using namespace Effects::Testing;
		using Vector3 = Base::Math::Vector< 3, float >;
		using Vector4 = Base::Math::Vector< 4, float >;

		constexpr uint32_t Width{64};
		constexpr uint32_t Height{48};

		TEST(LightGlintsCapacity, GrowsByPowersOfTwoFrom256)
		{
			const std::vector< std::array< uint32_t, 2 > > cases{{0, 256}, {1, 256}, {256, 256}, {257, 512}, {300, 512}, {512, 512}, {513, 1024}, {65536, 65536}};

			for ( const auto & [glints, capacity] : cases )
			{
				EXPECT_EQ(LightGlints::capacityFor(glints), capacity) << glints;
			}
		}

		class LightGlintsTest : public SpriteEffectTest
		{
			protected:

				LightGlintsTest () noexcept : SpriteEffectTest{Width, Height, 60.0F} { }

				void
				releaseEffects () override
				{
					m_glints.reset();
					m_lights.clear();
					m_nodes.clear();
				}

				void
				SetUp () override
				{
					SpriteEffectTest::SetUp();

					if ( ::testing::Test::HasFatalFailure() )
					{
						return;
					}

					m_glints = std::make_unique< LightGlints >(this->renderer());
					ASSERT_TRUE(m_glints->create(Width, Height));
				}

				/** @brief A depth everywhere at that view depth (infinity: the sky). */
				void
				setDepth (double viewDepth)
				{
					const size_t texels = static_cast< size_t >(Width) * Height;
					this->setInputs(Camera::Testing::EffectInputImages{.color = Camera::Testing::uniformImage(Width, Height, {0.0F, 0.0F, 0.0F, 1.0F}),
						.depth = std::vector< float >(texels, depthAt(viewDepth)), .normals = Camera::Testing::FloatImage{Width, Height, Base::PixelFactory::ChannelMode::RGBA}});
				}

				/** @brief A light of that kind at a position, of that intensity (cd) and source area (m²), published for slot 0. */
				template< typename light_t >
				std::shared_ptr< light_t >
				addLight (const Vector3 & position, float intensity, float area)
				{
					const auto name = "Lamp" + std::to_string(m_nodes.size());
					auto node = m_scene->root()->createChild(name + "Node", Base::Math::CartesianFrame< float >{position}, 0);
					auto light = node->template componentBuilder< light_t >(name).build();
					light->setIntensity(intensity);
					light->setVisibleSourceArea(area);
					light->publishStateForRendering(0);
					m_nodes.push_back(node);
					m_lights.push_back(light);

					return light;
				}

				[[nodiscard]]
				FrameContext
				glintContext (float preExposure)
				{
					auto context = this->frameContext(false, preExposure);
					context.depth = &m_inputs->depth();
					context.lightSet = &m_scene->lightSet();
					context.viewReconstruction = this->viewReconstruction();

					return context;
				}

				std::vector< Tests::Texel >
				draw (const FrameContext & context)
				{
					static_cast< void >(this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
						m_glints->recordOverlayPasses(commandBuffer, m_inputs->color(), context);

						return m_glints->target();
					}));

					return Tests::readTexels(this->gpu(), m_glints->target());
				}

				std::unique_ptr< LightGlints > m_glints;
				std::vector< std::shared_ptr< Scenes::Node > > m_nodes;
				std::vector< std::shared_ptr< Scenes::Component::AbstractLightEmitter > > m_lights;
		};

		/* 100 cd at 10 m is 1 lux; the glint is where the light projects; walls in front hide it beyond the bias only. */
		TEST_F(LightGlintsTest, OneLuxAtTenMetresHiddenByANearerWall)
		{
			constexpr float PreExposure{2.0F};
			const Vector3 position{0.0F, 0.0F, -10.0F};
			this->addLight< Scenes::Component::PointLight >(position, 100.0F, 0.01F);

			struct Case
			{
				const char * name;
				double wall;
				double visible;
			};

			const std::vector< Case > cases{{"the sky behind", INFINITY, 1.0}, {"a wall behind the light", 12.0, 1.0}, {"a wall at 9.8 m", 9.8, 1.0}, {"a wall at 9 m", 9.0, 0.0}};

			for ( const auto & testCase : cases )
			{
				SCOPED_TRACE(testCase.name);
				this->setDepth(testCase.wall);

				Tests::TraceCapture traces;
				const auto texels = this->draw(this->glintContext(PreExposure));
				ASSERT_EQ(m_glints->glints().size(), 1U);
				EXPECT_EQ(errorsIn(traces), 0U);

				const auto point = this->projected(Vector4{position, 1.0F});
				const auto footprint = this->footprintAround(texels, point);

				for ( size_t channel = 0; channel < 3; ++channel )
				{
					/* A thousandth of the footprint lies past its 3.5 sigmas. */
					EXPECT_NEAR(footprint.sum[channel], 0.999 * testCase.visible * PreExposure, 0.02 * PreExposure) << channel;
				}

				if ( testCase.visible > 0.0 )
				{
					EXPECT_NEAR(footprint.centroid[0], point[0], 0.1);
					EXPECT_NEAR(footprint.centroid[1], point[1], 0.1);
				}
			}
		}

		/* A spot light shines only forwards: from behind it draws nothing, from in front as a disc of its area. */
		TEST_F(LightGlintsTest, SpotLightsSeenFromBehindDrawNothing)
		{
			this->setDepth(INFINITY);
			const Vector3 position{0.0F, 0.0F, -10.0F};
			auto spot = this->addLight< Scenes::Component::SpotLight >(position, 100.0F, 0.01F);
			const auto point = this->projected(Vector4{position, 1.0F});

			/* The entity's forward axis is −Z: away from the camera. */
			auto texels = this->draw(this->glintContext(1.0F));
			ASSERT_EQ(m_glints->glints().size(), 1U);
			EXPECT_EQ(this->footprintAround(texels, point).peak, 0.0);

			m_nodes.back()->yaw(std::numbers::pi_v< float >, Base::Math::TransformSpace::Local);
			spot->publishStateForRendering(0);
			texels = this->draw(this->glintContext(1.0F));
			ASSERT_EQ(m_glints->glints().size(), 1U);
			EXPECT_NEAR(this->footprintAround(texels, point).sum[1], 0.999, 0.02);
		}

		/* No light set: the pass still runs and leaves the target black. */
		TEST_F(LightGlintsTest, WithoutLightsTheTargetIsCleared)
		{
			this->setDepth(INFINITY);
			this->addLight< Scenes::Component::PointLight >({0.0F, 0.0F, -10.0F}, 100.0F, 0.01F);
			static_cast< void >(this->draw(this->glintContext(1.0F)));

			auto context = this->glintContext(1.0F);
			context.lightSet = nullptr;
			const auto texels = this->draw(context);
			EXPECT_TRUE(m_glints->glints().empty());
			EXPECT_TRUE(std::ranges::all_of(texels, isBlack));
		}

		/* 70000 visible lights: 65536 glints, one warning naming 4464, not repeated while the overflow lasts. */
		TEST_F(LightGlintsTest, ThePastTheCapLightsAreSkippedWithOneWarning)
		{
			for ( int index = 0; index < 70000; ++index )
			{
				this->addLight< Scenes::Component::PointLight >({static_cast< float >(index % 100), 1.0F, -20.0F - static_cast< float >(index / 100)}, 10.0F, 0.01F);
			}

			Tests::TraceCapture traces;
			const auto camera = Vector3{0.0F, 0.0F, 0.0F};

			m_glints->gatherGlints(m_scene->lightSet(), 0, camera);
			EXPECT_EQ(m_glints->glints().size(), LightGlints::MaxGlints);
			m_glints->gatherGlints(m_scene->lightSet(), 0, camera);
			EXPECT_EQ(traces.count(Base::Severity::Warning, LightGlints::TracerTag, "4464 light glints over the 65536 a frame draws are skipped."), 1U);

			ASSERT_TRUE(m_glints->uploadGlints(0));
			EXPECT_EQ(m_glints->capacity(), 65536U);
		}
	}
}
