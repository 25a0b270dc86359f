#include <array>

#include <gtest/gtest.h>

#include "Scenes/Scene.hpp"

/* The choice of a light pass's type, as a plain value: by the light's type, whether shadows are used, whether the light
 * projects a colour map and whether a directional light's shadow map is cascaded. */

using namespace Ovl;
using Graphics::LightType;
using Graphics::RenderPassType;

TEST(LightPassType, EachLightTypeChoosesItsPassFromShadowsColourMapAndCascades)
{
	struct Case
	{
		LightType light;
		bool shadowsUsed;
		bool colorMap;
		bool cascaded;
		RenderPassType expected;
	};

	const std::array< Case, 22 > cases{{
		/* Directional: the cascades win over the colour map; without shadows the cascades do not matter. */
		{LightType::DirectionalLight, false, false, false, RenderPassType::DirectionalLightPass},
		{LightType::DirectionalLight, false, false, true, RenderPassType::DirectionalLightPass},
		{LightType::DirectionalLight, false, true, false, RenderPassType::DirectionalLightPassColorMap},
		{LightType::DirectionalLight, false, true, true, RenderPassType::DirectionalLightPassColorMap},
		{LightType::DirectionalLight, true, false, false, RenderPassType::DirectionalLightPassShadowMap},
		{LightType::DirectionalLight, true, false, true, RenderPassType::DirectionalLightPassCSM},
		{LightType::DirectionalLight, true, true, false, RenderPassType::DirectionalLightPassFull},
		{LightType::DirectionalLight, true, true, true, RenderPassType::DirectionalLightPassCSM},
		/* Point: the base type, + 1 with shadows, + 2 with a colour map; a cascade flag changes nothing. */
		{LightType::PointLight, false, false, false, RenderPassType::PointLightPass},
		{LightType::PointLight, true, false, false, RenderPassType::PointLightPassShadowMap},
		{LightType::PointLight, false, true, false, RenderPassType::PointLightPassColorMap},
		{LightType::PointLight, true, true, false, RenderPassType::PointLightPassFull},
		{LightType::PointLight, true, true, true, RenderPassType::PointLightPassFull},
		/* Spot: the colour map comes before the shadow map in the enumeration. */
		{LightType::SpotLight, false, false, false, RenderPassType::SpotLightPass},
		{LightType::SpotLight, false, true, false, RenderPassType::SpotLightPassColorMap},
		{LightType::SpotLight, true, false, false, RenderPassType::SpotLightPassShadowMap},
		{LightType::SpotLight, true, true, false, RenderPassType::SpotLightPassFull},
		{LightType::SpotLight, true, false, true, RenderPassType::SpotLightPassShadowMap},
		/* Line: one pass whatever the switches. */
		{LightType::LineLight, false, false, false, RenderPassType::LineLightPass},
		{LightType::LineLight, true, false, false, RenderPassType::LineLightPass},
		{LightType::LineLight, false, true, false, RenderPassType::LineLightPass},
		{LightType::LineLight, true, true, true, RenderPassType::LineLightPass}
	}};

	for ( const auto & [light, shadowsUsed, colorMap, cascaded, expected] : cases )
	{
		SCOPED_TRACE(testing::Message() << "light " << static_cast< int >(light) << ", shadows " << shadowsUsed << ", colour map " << colorMap << ", cascaded " << cascaded);

		EXPECT_EQ(Scenes::Scene::lightPassType(light, shadowsUsed, colorMap, cascaded), expected);
	}

}
