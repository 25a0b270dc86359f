#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Component/LightBlocksGLSL.hpp"
#include "Scenes/Component/LightTesting.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Frame = Base::Math::CartesianFrame< float >;
		using Vector3 = Base::Math::Vector< 3, float >;

		void
		expectDirection (const Vector3 & actual, double x, double y, double z)
		{
			EXPECT_NEAR(actual[0], x, 1e-6);
			EXPECT_NEAR(actual[1], y, 1e-6);
			EXPECT_NEAR(actual[2], z, 1e-6);
		}

		/* A new light: on, white, 1 lx, filter 1.0, bias 0.005, boost 0, no projection, casting and rendered-once off. */
		TEST(DirectionalLight, NewLightDefaults)
		{
			const auto light = Tests::makeLight< DirectionalLight >("Sun");

			EXPECT_STREQ(light->getComponentType(), "DirectionalLight");
			EXPECT_TRUE(light->isEnabled());
			EXPECT_EQ(light->color(), (LightVec4{1.0F, 1.0F, 1.0F, 1.0F}));
			EXPECT_EQ(light->intensity(), 1.0F);
			EXPECT_EQ(light->PCFRadius(), 1.0F);
			EXPECT_EQ(light->shadowBias(), 0.005F);
			EXPECT_EQ(light->colorProjectionBoost(), 0.0F);
			EXPECT_EQ(light->colorProjectionTexture(), nullptr);
			EXPECT_FALSE(light->isShadowCastingEnabled());
			EXPECT_FALSE(light->isShadowMapRenderedOnce());
			EXPECT_EQ(light->shadowMapResolution(), 0U);
			EXPECT_FALSE(light->shadowMapFollowsTheView());
			EXPECT_EQ(light->uniformBlockBytes(), 208U);
		}

		/* The three constructions: the cascaded one holds its count to 1..4, lambda to 0..1 and the divisor to 0.01 at least. */
		TEST(DirectionalLight, ConstructionsAndCascadeLimits)
		{
			struct CascadeCase
			{
				uint32_t count;
				float lambda;
				float divisor;
				uint32_t expectedCount;
				float expectedLambda;
				float expectedDivisor;
			};

			const std::vector< CascadeCase > cases{
				{0U, 0.5F, 2.0F, 1U, 0.5F, 2.0F},
				{3U, -1.0F, 0.001F, 3U, 0.0F, 0.01F},
				{4U, 1.0F, 0.01F, 4U, 1.0F, 0.01F},
				{9U, 2.5F, -5.0F, 4U, 1.0F, 0.01F}};

			for ( const auto & cascadeCase : cases )
			{
				SCOPED_TRACE(cascadeCase.count);
				const auto light = Tests::makeLight< DirectionalLight >("Sun", 2048U, cascadeCase.count, cascadeCase.lambda, cascadeCase.divisor);

				EXPECT_TRUE(light->isUsingCascadedShadowMap());
				EXPECT_TRUE(light->shadowMapFollowsTheView());
				EXPECT_EQ(light->shadowMapResolution(), 2048U);
				EXPECT_EQ(light->cascadeCount(), cascadeCase.expectedCount);
				EXPECT_EQ(light->cascadeLambda(), cascadeCase.expectedLambda);
				EXPECT_EQ(light->cascadeDivisor(), cascadeCase.expectedDivisor);
				EXPECT_EQ(light->uniformBlockBytes(), 416U);
				EXPECT_EQ(Tests::floatAt(Tests::reflectedLightBlocks().at("DirectionalLightCSM"), Tests::publishedBlock(*light), "cascadeCount"),
					static_cast< float >(cascadeCase.expectedCount));
			}

			const auto plain = Tests::makeLight< DirectionalLight >("Sun", 1024U, 150.0F);
			EXPECT_FALSE(plain->isUsingCascadedShadowMap());
			EXPECT_FALSE(plain->shadowMapFollowsTheView());
			EXPECT_EQ(plain->shadowMapResolution(), 1024U);
			EXPECT_EQ(plain->coverageSize(), 150.0F);
			EXPECT_EQ(plain->uniformBlockBytes(), 208U);
			EXPECT_TRUE(plain->setShadowMapRenderedOnce(true));
		}

		/* From its position the light shines towards the origin; from its orientation, along the forward axis; at the origin, straight down. */
		TEST(DirectionalLight, DirectionFromPositionOrOrientation)
		{
			auto light = Tests::makeLight< DirectionalLight >("Sun");
			light->publishStateForRendering(0);
			expectDirection(light->directionForRendering(0), 0.0, -1.0, 0.0);

			/* Up (0, 1, 0) and backward (1, 0, 0): forward is (-1, 0, 0). */
			light->move(Frame{Vector3{3.0F, 4.0F, 0.0F}, Vector3{0.0F, 1.0F, 0.0F}, Vector3{1.0F, 0.0F, 0.0F}});
			light->publishStateForRendering(1);
			expectDirection(light->directionForRendering(1), -0.6, -0.8, 0.0);

			light->setDirectionFromOrientation(true);
			EXPECT_TRUE(light->isDirectionFromOrientation());
			light->publishStateForRendering(2);
			expectDirection(light->directionForRendering(2), -1.0, 0.0, 0.0);
			/* The earlier slot keeps what it took. */
			expectDirection(light->directionForRendering(1), -0.6, -0.8, 0.0);

			light->setDirectionFromOrientation(false);
			light->move(Frame{});
			light->publishStateForRendering(0);
			expectDirection(light->directionForRendering(0), 0.0, -1.0, 0.0);
		}

		/* Illuminance is stored unclamped; the filter radius as its absolute value, the bias as given. */
		TEST(DirectionalLight, SettersStoreTheirValues)
		{
			auto light = Tests::makeLight< DirectionalLight >("Sun");

			light->setIlluminance(-3.0F);
			EXPECT_EQ(light->intensity(), -3.0F);
			light->setIlluminance(120000.0F);
			light->setPCFRadius(-4.0F);
			light->setShadowBias(-0.25F);
			EXPECT_EQ(light->PCFRadius(), 4.0F);
			EXPECT_EQ(light->shadowBias(), -0.25F);

			light->publishStateForRendering(0);
			EXPECT_EQ(light->intensityForRendering(0), 120000.0F);
			EXPECT_EQ(light->colorForRendering(0), (LightVec4{1.0F, 1.0F, 1.0F, 1.0F}));
			EXPECT_EQ(light->cloudShadowIndex(0), NoTextureIndex);
		}
	}
}
