#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "LightGeneratorTesting.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Tessaline
{
	namespace
	{
		using Graphics::RenderPassType;

		constexpr auto MaterialMap{"uMaterialMap"};

		/** @brief A sample of the material texture, as a material hands it over. */
		std::string
		mapSample (const char * swizzle)
		{
			return std::string{"texture("} + MaterialMap + ", gl_FragCoord.xy / 64.0)." + swizzle;
		}

		/** @brief One extension, declared from constants or from its map. */
		struct ExtensionCase
		{
			const char * what;
			std::function< void (LightGenerator &, bool mapped) > declare;
			/** @brief The mapped variant maps the base normal too (a coat's own normal map needs none). */
			bool baseNormalMap{true};
		};

		const std::vector< ExtensionCase > Extensions{
			{"IOR", [] (LightGenerator & light, bool mapped) {
				light.declareSurfaceIOR(mapped ? "(1.0 + " + mapSample("r") + ")" : "1.5");
			}},
			{"specular layer", [] (LightGenerator & light, bool mapped) {
				light.declareSurfaceIOR("1.5");
				light.declareSurfaceKHRSpecular(mapped ? mapSample("a") : "0.8", mapped ? mapSample("rgba") : "vec4(1.0, 0.9, 0.8, 1.0)");
			}},
			{"iridescence", [] (LightGenerator & light, bool mapped) {
				light.declareSurfaceIridescence(mapped ? mapSample("r") : "1.0", "1.3", "100.0", "400.0", mapped ? mapSample("g") : "");
			}},
			{"anisotropy", [] (LightGenerator & light, bool mapped) {
				light.declareSurfaceAnisotropy("0.6", "0.25");

				if ( mapped )
				{
					light.declareSurfaceAnisotropyDirection(mapSample("rg") + " * 2.0 - 1.0");
				}
			}},
			{"transmission", [] (LightGenerator & light, bool mapped) {
				light.declareSurfaceTransmission(mapped ? mapSample("r") : "0.5", "vec3(1.0)", "vec3(1.0)", "1.0", "0.1", false);
			}},
			{"clear coat", [] (LightGenerator & light, bool mapped) {
				light.declareSurfaceClearCoat("0.8", mapped ? mapSample("g") : "0.1");

				if ( mapped )
				{
					light.declareSurfaceClearCoatNormal("normalize(" + mapSample("xyz") + " * 2.0 - 1.0)");
				}
			}},
			{"subsurface", [] (LightGenerator & light, bool mapped) {
				light.declareSurfaceSubsurface("0.4", "vec4(1.0, 0.3, 0.2, 1.0)", "0.5");

				if ( mapped )
				{
					light.declareSurfaceSubsurfaceThickness(mapSample("r"));
				}
			}},
			{"sheen", [] (LightGenerator & light, bool mapped) {
				light.declareSurfaceSheen(mapped ? mapSample("rgba") : "vec4(0.5)", mapped ? mapSample("a") : "0.0");
			}},
		};

		/** @brief Every extension at once, the combinations the accumulation and the lobe choose between. */
		void
		declareEverything (LightGenerator & light, bool mapped)
		{
			for ( const auto & extension : Extensions )
			{
				extension.declare(light, mapped);
			}
		}

		/** @brief The light passes the extensions are compiled in: each light type, shadows, projections and cascades. */
		const std::vector< RenderPassType > Passes{
			RenderPassType::DirectionalLightPass, RenderPassType::DirectionalLightPassFullCSM, RenderPassType::PointLightPassFull,
			RenderPassType::SpotLightPassFull, RenderPassType::LineLightPass};

		/** @brief The extensions one by one, then all together. */
		std::vector< ExtensionCase >
		compiledCases ()
		{
			auto cases = Extensions;
			cases.push_back({"every extension", declareEverything});
			cases.push_back({"clear coat normal map over an unmapped base", [] (LightGenerator & light, bool mapped) {
				light.declareSurfaceClearCoat("0.8", "0.1");

				if ( mapped )
				{
					light.declareSurfaceClearCoatNormal("normalize(" + mapSample("xyz") + " * 2.0 - 1.0)");
				}
			}, false});

			return cases;
		}

		class LightGeneratorExtensionCompile : public ::testing::TestWithParam< size_t > { };

		/* An extension (or all of them), from constants and from its map: both stages compile, link and validate in every light pass. */
		TEST_P(LightGeneratorExtensionCompile, CompilesWithAndWithoutItsMap)
		{
			const auto extension = compiledCases()[GetParam()];

			for ( const bool mapped : {false, true} )
			{
				for ( const auto pass : Passes )
				{
					SCOPED_TRACE(std::string{extension.what} + (mapped ? ", mapped, " : ", ") + to_cstring(pass));
					const auto program = Tests::generateLightProgram(pass, {.normalMap = mapped && extension.baseNormalMap, .bindless = true, .materialSampler = MaterialMap,
						.declareSurface = [&] (LightGenerator & light) { extension.declare(light, mapped); }});
					EXPECT_TRUE(program.generated) << program.log;
				}
			}
		}

		INSTANTIATE_TEST_SUITE_P(LightGeneratorExtensions, LightGeneratorExtensionCompile, ::testing::Range< size_t >(0, Extensions.size() + 2));

		/** @brief A light pass on a program with or without the bindless flag and its set, and what it writes. */
		struct BindlessCase
		{
			RenderPassType pass;
			bool flag;
			bool set;
			bool accepted;
			/** @brief The bindless arrays the fragment stage declares, in order. */
			std::vector< std::string > bindlessSamplers;
			bool cloudShadow;
		};

		/*
		 * The bindless textures are only read through a table the program has (the flag and its set): without it a
		 * colour-projection pass is refused and a directional light leaves the cloud shadow out; point, spot and line
		 * lights never read cloud shadows; the cascaded passes project nothing.
		 */
		TEST(LightGeneratorExtensions, BindlessTexturesNeedTheTable)
		{
			const std::vector< BindlessCase > cases{
				{RenderPassType::DirectionalLightPass, true, true, true, {"uBindlessTextures2D"}, true},
				{RenderPassType::DirectionalLightPass, true, false, true, {}, false},
				{RenderPassType::DirectionalLightPass, false, true, true, {}, false},
				{RenderPassType::DirectionalLightPassFull, true, true, true, {"uBindlessTextures2D"}, true},
				{RenderPassType::DirectionalLightPassColorMap, true, false, false, {}, false},
				{RenderPassType::DirectionalLightPassColorMap, false, false, false, {}, false},
				{RenderPassType::DirectionalLightPassFullCSM, false, false, true, {}, false},
				{RenderPassType::PointLightPass, true, true, true, {}, false},
				{RenderPassType::PointLightPassColorMap, true, true, true, {"uBindlessTexturesCube", "uBindlessTexturesCubeArray"}, false},
				{RenderPassType::PointLightPassFull, false, false, false, {}, false},
				{RenderPassType::SpotLightPassColorMap, true, true, true, {"uBindlessTextures2D"}, false},
				{RenderPassType::SpotLightPassColorMap, true, false, false, {}, false},
				{RenderPassType::LineLightPass, true, true, true, {}, false},
			};

			for ( const auto & testCase : cases )
			{
				SCOPED_TRACE(std::string{to_cstring(testCase.pass)} + (testCase.flag ? ", flag" : "") + (testCase.set ? ", set" : ""));
				auto services = Tests::lightGeneratorServices();
				const LightGenerator light{services.settings(), testCase.pass, "fragmentColor"};
				auto generator = Tests::lightProgramGenerator();

				if ( testCase.flag )
				{
					generator.enableFlag(Generator::UseBindlessTextures);
				}

				if ( testCase.set )
				{
					generator.setIndexes().enableSet(SetType::PerBindless);
				}

				Program program{"Bindless", "460", "core"};
				auto * fragment = program.initFragmentShader("BindlessFragment");

				Tests::TraceCapture traces;
				EXPECT_EQ(light.generateFragmentShaderCode(generator, *fragment), testCase.accepted);
				EXPECT_EQ(traces.count(Base::Severity::Error, LightGenerator::TracerTag, std::string{"The pass '"} + to_cstring(testCase.pass) +
					"' projects a color texture, which needs the bindless textures table this program does not have !"), testCase.accepted ? 0U : 1U);

				std::vector< std::string > bindless;

				for ( const auto & sampler : fragment->samplers() )
				{
					if ( std::string{sampler.name()}.starts_with("uBindless") )
					{
						bindless.emplace_back(sampler.name());
						EXPECT_EQ(sampler.set(), generator.setIndexes().set(SetType::PerBindless));
						EXPECT_EQ(sampler.arraySize(), Declaration::Sampler::UnsizedArray);
					}
				}

				EXPECT_EQ(bindless, testCase.bindlessSamplers);

				std::string code;

				for ( const auto & instruction : fragment->instructions() )
				{
					code += instruction;
				}

				EXPECT_EQ(code.find("cloudShadow = exp(") != std::string::npos, testCase.cloudShadow);

				if ( !testCase.accepted )
				{
					EXPECT_TRUE(code.empty()) << "a refused pass writes no lighting";
				}
			}
		}

		/* Without a fragment colour the lighting is written but nothing accumulates: the pass is refused. */
		TEST(LightGeneratorExtensions, EmptyFragmentColourWritesTheLightingButRefuses)
		{
			auto services = Tests::lightGeneratorServices();
			const LightGenerator light{services.settings(), RenderPassType::PointLightPass, ""};
			auto generator = Tests::lightProgramGenerator();
			Program program{"NoColour", "460", "core"};
			auto * fragment = program.initFragmentShader("NoColourFragment");

			EXPECT_FALSE(light.generateFragmentShaderCode(generator, *fragment));

			std::string code;

			for ( const auto & instruction : fragment->instructions() )
			{
				code += instruction;
			}

			EXPECT_NE(code.find("const vec3 radiance = "), std::string::npos);
			EXPECT_EQ(code.find(".rgb += "), std::string::npos);
			EXPECT_TRUE(fragment->topInstructions().empty());
		}
	}
}
