/*
 * Checks the GLSL that the light generator writes for the ambient pass on three levels: the exact
 * text, whether whole programs compile and validate, and the colours the code yields on lavapipe
 * against references computed in double. A test describes a material as a callback that declares
 * surface layers; the helpers run it on a fresh generator, generate into a fragment stage and hand
 * back the ambient statements. The text tests search those statements, the compile table wraps the
 * generator in a full vertex and fragment program, and the GPU tests paste the statements into one
 * compute invocation whose constants play the shader's inputs. Expected texts are matched
 * verbatim, so a change of spacing, number format or variable name in the generator fails here
 * even when the mathematics stays the same.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LightEvaluation.hpp"
#include "LightGeneratorTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Tessaline/FragmentShader.hpp"
#include "Tessaline/LightGenerator.hpp"
#include "Tessaline/Program.hpp"

namespace Ovl::Tessaline
{
	namespace
	{
		using Graphics::RenderPassType;

		constexpr auto Tag{LightGenerator::TracerTag};

		/** @brief A material's declarations into the light generator. */
		using MaterialSetup = std::function< void (LightGenerator &) >;

		/** @brief The scene program sets, with the bindless table after them. */
		/** @brief The program generator of a scene program, with the bindless table when asked (its set after the others). */
		Tests::FakeGenerator
		sceneProgramGenerator (bool bindless)
		{
			if ( !bindless )
			{
				return Tests::lightProgramGenerator();
			}

			// PerBindless is the sixth entry, so its set index is 5, the number the expected
			// sampler declarations carry. Inserting a set before it would move that number.
			return Tests::FakeGenerator{{SetType::PerView, SetType::PerSceneTransforms, SetType::PerLight, SetType::PerModel, SetType::PerModelLayer, SetType::PerBindless}, "LightTest"};
		}

		/** @brief An ambient-pass light generator over in-memory settings. */
		struct AmbientGenerator
		{
			// A null setup is allowed and gives a generator with no declared layer. The setup runs
			// in the constructor body, once both members exist, and "fragmentColor" is the
			// variable the expected statements add to.
			explicit AmbientGenerator (const MaterialSetup & setup) : light{services.settings(), RenderPassType::AmbientPass, "fragmentColor"}
			{
				if ( setup )
				{
					setup(light);
				}
			}

			// Must stay declared before the light: members are initialised in declaration order,
			// and the light's initialiser reads the settings from these services.
			Tests::PrimaryServicesHarness services{Tests::lightGeneratorServices()};
			LightGenerator light;
		};

		/** @brief The ambient code the generator writes, the prelude's filtered roughness left out. */
		std::vector< std::string >
		ambientStatements (const FragmentShader & fragment)
		{
			std::vector< std::string > statements;

			for ( const auto & instruction : fragment.instructions() )
			{
				// An instruction holding either text is dropped whole, along with anything else it
				// contains. Tests that count statements rely on this, and the GPU evaluation
				// defines both names itself as constants.
				if ( instruction.find("const float ambientFilteredRoughness = ") == std::string::npos && instruction.find("reflectionI = ") == std::string::npos )
				{
					statements.push_back(instruction);
				}
			}

			return statements;
		}

		// Joins in order without a separator, so a searched text may also match across the
		// boundary of two statements.
		std::string
		joined (const std::vector< std::string > & statements)
		{
			std::string text;

			for ( const auto & statement : statements )
			{
				text += statement;
			}

			return text;
		}

		/** @brief Generates the ambient fragment code alone into a stage; the statements it wrote. */
		std::vector< std::string >
		generateAmbient (const MaterialSetup & setup, bool bindless, FragmentShader & fragment)
		{
			// Each call builds its own generator, so no layer of an earlier material carries over.
			// The stage belongs to the caller, who can still inspect its samplers, extensions and
			// functions afterwards.
			AmbientGenerator generator{setup};
			auto program = sceneProgramGenerator(bindless);

			if ( bindless )
			{
				// Having the set in the program and asking for bindless code are two separate
				// things; this helper turns on both together. BindlessWithoutTheBindlessSetStops
				// sets the flag alone.
				program.enableFlag(Generator::UseBindlessTextures);
			}

			// EXPECT and not ASSERT, because a fatal GoogleTest assertion can only be used in a
			// function that returns void.
			EXPECT_TRUE(generator.light.generateFragmentShaderCode(program, fragment));

			return ambientStatements(fragment);
		}

		/* Text builders. */

		TEST(LightGeneratorAmbient, IntensityTextBuilders)
		{
			struct Case
			{
				const char * what;
				MaterialSetup setup;
				// Absolute sources leave this text as it is in the cases below; they change only
				// the reflection or the refraction text, each on its own.
				std::string scaled;
				std::string reflection;
				std::string refraction;
			};

			// An absolute source replaces the environment luminance instead of scaling it: with an
			// IBL intensity of ubMaterial.ibl and a reflection source of 2 the reflection text
			// becomes (ubMaterial.ibl / 2.000000), while the refraction text keeps the luminance.
			// Sources of 1 and -3 also drop the luminance but write no division. The divisor is
			// printed with six decimals, and an undeclared intensity reads as 1.0.
			const std::vector< Case > cases{
				{"no IBL intensity", nullptr, "(1.0 * ubView.environmentLuminance)", "(1.0 * ubView.environmentLuminance)", "(1.0 * ubView.environmentLuminance)"},
				{"declared IBL intensity", [] (LightGenerator & l) { l.declareSurfaceIBLIntensity("ubMaterial.ibl"); },
					"(ubMaterial.ibl * ubView.environmentLuminance)", "(ubMaterial.ibl * ubView.environmentLuminance)", "(ubMaterial.ibl * ubView.environmentLuminance)"},
				{"absolute reflection source of 2", [] (LightGenerator & l) { l.declareSurfaceIBLIntensity("ubMaterial.ibl"); l.setAbsoluteReflectionIntensity(2.0F); },
					"(ubMaterial.ibl * ubView.environmentLuminance)", "(ubMaterial.ibl / 2.000000)", "(ubMaterial.ibl * ubView.environmentLuminance)"},
				{"absolute refraction source of 0.25", [] (LightGenerator & l) { l.setAbsoluteRefractionIntensity(0.25F); },
					"(1.0 * ubView.environmentLuminance)", "(1.0 * ubView.environmentLuminance)", "(1.0 / 0.250000)"},
				{"absolute sources of 1 and -3: not divided", [] (LightGenerator & l) { l.setAbsoluteReflectionIntensity(1.0F); l.setAbsoluteRefractionIntensity(-3.0F); },
					"(1.0 * ubView.environmentLuminance)", "(1.0)", "(1.0)"},
			};

			for ( const auto & [what, setup, scaled, reflection, refraction] : cases )
			{
				SCOPED_TRACE(what);
				const AmbientGenerator generator{setup};
				EXPECT_EQ(generator.light.scaledIBLIntensity(), scaled);
				EXPECT_EQ(generator.light.reflectionIntensity(), reflection);
				EXPECT_EQ(generator.light.refractionIntensity(), refraction);
			}

			// The helper by itself, with no IBL intensity declared. A divisor appears for 2 and
			// 0.5, but 1, 0 and -1 all give (1.0), so a source of zero does not turn into a
			// division by zero in the shader.
			const AmbientGenerator generator{nullptr};

			for ( const auto & [value, expected] : std::vector< std::pair< float, std::string > >{{1.0F, "(1.0)"}, {0.0F, "(1.0)"}, {-1.0F, "(1.0)"}, {2.0F, "(1.0 / 2.000000)"}, {0.5F, "(1.0 / 0.500000)"}} )
			{
				EXPECT_EQ(generator.light.absoluteSourceIntensity(value), expected) << value;
			}

			// A suffix with its own leading space and operator, meant to be appended to a finished
			// expression, as in the grab-pass variant that ends with "(vec3(1.0) - fresnelT) /
			// ubView.preExposure;".
			EXPECT_EQ(LightGenerator::sceneRadianceToNits(), " / ubView.preExposure");
		}

		TEST(LightGeneratorAmbient, DielectricF0AndFresnelDeclarations)
		{
			struct Case
			{
				const char * what;
				MaterialSetup setup;
				std::string F0;
			};

			// The specular factor counts only together with an IOR; alone it leaves the 0.04
			// fallback. An IOR of 1.5 gives the same value, (0.5 / 2.5) squared = 0.04, and a
			// factor of 0.7 then makes 0.028. The min keeps a large factor from pushing F0 above
			// 1.
			const std::vector< Case > cases{
				{"no IOR", nullptr, "0.04"},
				{"IOR", [] (LightGenerator & l) { l.declareSurfaceIOR("ubMaterial.ior"); }, "pow((ubMaterial.ior - 1.0) / (ubMaterial.ior + 1.0), 2.0)"},
				{"IOR and specular layer", [] (LightGenerator & l) { l.declareSurfaceIOR("1.5"); l.declareSurfaceKHRSpecular("0.7", "vec3(1.0)"); }, "min(pow((1.5 - 1.0) / (1.5 + 1.0), 2.0) * 0.7, 1.0)"},
				{"specular layer without IOR", [] (LightGenerator & l) { l.declareSurfaceKHRSpecular("0.7", "vec3(1.0)"); }, "0.04"},
			};

			for ( const auto & [what, setup, F0] : cases )
			{
				SCOPED_TRACE(what);
				// The temporary generator lives until the end of the whole statement, so the text
				// is compared before it is destroyed.
				EXPECT_EQ(AmbientGenerator{setup}.light.dielectricF0Expression(), F0);
			}

			// The first argument names the result and prefixes its helper constant, here
			// fresnelIBL and fresnelIBLF0. Two Fresnel terms with different names can therefore
			// stand in one scope, and the F0 expression is evaluated once however long it is.
			EXPECT_EQ(AmbientGenerator{nullptr}.light.ambientFresnelDeclaration("fresnelIBL", "iblF0", "NdotV"),
				"const vec3 fresnelIBLF0 = iblF0;\nconst vec3 fresnelIBL = fresnelIBLF0 + (vec3(1.0) - fresnelIBLF0) * pow(1.0 - NdotV, 5.0);");

			const AmbientGenerator iridescent{[] (LightGenerator & l) { l.declareSurfaceIridescence("0.8", "1.3", "100.0", "400.0", ""); }};
			// The empty last argument of declareSurfaceIridescence means no thickness sample,
			// which is written as 1.0: mix(100.0, 400.0, 1.0) selects the maximum of 400. The
			// outer mix then blends from the Schlick term to the film by the factor 0.8.
			EXPECT_EQ(iridescent.light.ambientFresnelDeclaration("fresnelT", "vec3(0.04)", "transNdotV"),
				"const vec3 fresnelTF0 = vec3(0.04);\nconst vec3 fresnelT = mix(fresnelTF0 + (vec3(1.0) - fresnelTF0) * pow(1.0 - transNdotV, 5.0), "
				"evalIridescence(1.0, 1.3, transNdotV, mix(100.0, 400.0, 1.0), fresnelTF0), 0.8);");
		}

		/* The emitted code. */

		TEST(LightGeneratorAmbient, PlainMaterialWritesOneAmbientStatement)
		{
			struct Case
			{
				const char * what;
				MaterialSetup setup;
				std::string expected;
			};

			// Left without its end so that each case can add either the closing semicolon or a
			// metalness factor; matching through the newline proves that nothing else follows. The
			// literal 0.3183098862 is 1/π.
			const std::string base = "\tfragmentColor.rgb += (ubMaterial.albedo * 0.3183098862).rgb * (ubView.ambientLightColor.rgb * ubView.ambientLightIntensity)";
			// The metalness is handled as text and not evaluated: "1.00" makes the factor zero on
			// the GPU, yet the statement is still written with (1.0 - 1.00).
			const std::vector< Case > cases{
				{"no metalness: weight 1.0, no factor", nullptr, base + ";\n"},
				{"metalness", [] (LightGenerator & l) { l.declareSurfaceMetalness("0.3"); }, base + " * (1.0 - 0.3);\n"},
				{"a metalness text of 1.00 still adds its factor", [] (LightGenerator & l) { l.declareSurfaceMetalness("1.00"); }, base + " * (1.0 - 1.00);\n"},
			};

			for ( const auto & [what, setup, expected] : cases )
			{
				SCOPED_TRACE(what);
				FragmentShader fragment{"Ambient", "460", "core"};
				// Capturing the case's setup by reference is fine because the callback runs inside
				// this call and is not kept beyond it.
				const auto statements = generateAmbient([&setup] (LightGenerator & l) { l.declareSurfaceAlbedo("ubMaterial.albedo"); if ( setup ) { setup(l); } }, false, fragment);
				// Fatal on purpose, since the next line indexes the first statement.
				ASSERT_EQ(statements.size(), 1U) << joined(statements);
				EXPECT_NE(statements[0].find(expected), std::string::npos) << statements[0];
				EXPECT_TRUE(fragment.samplers().empty());
			}
		}

		TEST(LightGeneratorAmbient, BindlessAddsTheImageBasedDiffuseLight)
		{
			FragmentShader fragment{"Ambient", "460", "core"};
			const auto code = joined(generateAmbient([] (LightGenerator & l) { l.declareSurfaceAlbedo("ubMaterial.albedo"); }, true, fragment));

			// The test runs in view space, where the position is also the direction from the eye:
			// a normal of (0, 0, 1) at (0, 0, -5) gives -5 and is kept, while a positive product
			// means a surface seen from behind, whose normal is turned. The world-space normal is
			// the one turned and used, because the cubemap is looked up in world space.
			EXPECT_NE(code.find("const vec3 iblAmbientNormal = dot(normalize(svNormalViewSpace), svPositionViewSpace.xyz) > 0.0 ? -normalize(svNormalWorldSpace) : normalize(svNormalWorldSpace);"), std::string::npos) << code;
			EXPECT_NE(code.find("const vec3 iblIrradiance = texture(uBindlessTexturesCube[(ubView.iblSlotBase + 1u)], iblAmbientNormal).rgb;"), std::string::npos) << code;
			EXPECT_NE(code.find("const vec3 iblDiffuseIrradiance = iblIrradiance * ubView.iblDiffuseWeight;"), std::string::npos) << code;
			EXPECT_NE(code.find("fragmentColor.rgb += (ubMaterial.albedo * 0.3183098862).rgb * (ubView.ambientLightColor.rgb * ubView.ambientLightIntensity);"), std::string::npos) << code;
			// The environment term takes the albedo without the 1/π factor that the constant
			// ambient term above has.
			EXPECT_NE(code.find("fragmentColor.rgb += (ubMaterial.albedo).rgb * iblDiffuseIrradiance * ubView.environmentLuminance;"), std::string::npos) << code;

			/* Both arrays in the bindless set (5 here), unsized, and the extension they need. */
			std::vector< std::string > samplers;

			for ( const auto & sampler : fragment.samplers() )
			{
				samplers.push_back(sampler.sourceCode());
			}

			// Comparing the whole vector fixes the order as well as the text: the cube array is
			// declared before the 2D array.
			EXPECT_EQ(samplers, (std::vector< std::string >{"layout(set = 5, binding = 3) uniform samplerCube uBindlessTexturesCube[];\n", "layout(set = 5, binding = 1) uniform sampler2D uBindlessTextures2D[];\n"}));
			// Both arrays need the extension, but its line has to appear exactly once.
			EXPECT_EQ(std::ranges::count_if(fragment.extensions(), [] (const std::string & line) { return line.find("GL_EXT_nonuniform_qualifier") != std::string::npos; }), 1);
		}

		/* Bindless flag on a program without the bindless set: the ambient code stops, the colour keeps its initial value. */
		TEST(LightGeneratorAmbient, BindlessWithoutTheBindlessSetStops)
		{
			// The emission needs no lookup in the bindless table, so finding no statement at all
			// shows that the whole ambient code stops and not just the environment part.
			AmbientGenerator generator{[] (LightGenerator & l) { l.declareSurfaceAlbedo("vec4(0.5)"); l.declareSurfaceAutoIllumination("vec4(1.0)", "1.0"); }};
			auto program = Tests::lightProgramGenerator();
			program.enableFlag(Generator::UseBindlessTextures);
			FragmentShader fragment{"Ambient", "460", "core"};

			// Created before the generation, so that it is already listening when the error is
			// traced.
			Tests::TraceCapture traces;
			// The generation still reports success; the problem shows only in the trace and in the
			// empty statement list.
			EXPECT_TRUE(generator.light.generateFragmentShaderCode(program, fragment));
			EXPECT_TRUE(ambientStatements(fragment).empty()) << joined(ambientStatements(fragment));
			EXPECT_TRUE(fragment.samplers().empty());
			EXPECT_EQ(traces.count(Base::Severity::Error, Tag, "The program enables no bindless set: the ambient pass cannot read the image-based lighting !"), 1U);
		}

		/* Without the bindless table the environment terms are left out, said once per process, not once per program. */
		TEST(LightGeneratorAmbient, LeftOutEnvironmentIsTracedOnce)
		{
			Tests::TraceCapture traces;

			for ( int program = 0; program < 3; ++program )
			{
				FragmentShader fragment{"Ambient", "460", "core"};
				const auto code = joined(generateAmbient([] (LightGenerator & l) { l.declareSurfaceReflection("reflectionSample", "0.5"); }, false, fragment));
				EXPECT_EQ(code.find("iblIrradiance"), std::string::npos) << code;
			}

			// At most one instead of exactly one: an earlier test in the same process may already
			// have used up the single message, which leaves none for this capture.
			EXPECT_LE(traces.count(Base::Severity::Info, Tag, "No bindless texture table: the ambient programs leave out the image-based lighting terms."), 1U);
		}

		/* Every diffuse ambient term is occluded by the declared occlusion and by the vertex colour's alpha. */
		TEST(LightGeneratorAmbient, OcclusionMultipliesEveryDiffuseTerm)
		{
			// The empty second argument of the occlusion stands for full strength, hence mix(1.0,
			// sample, 1.0), which is the sample itself. The vertex colour adds its alpha as a
			// second, independent factor.
			const MaterialSetup occluded = [] (LightGenerator & l) {
				l.declareSurfaceAlbedo("ubMaterial.albedo");
				l.declareSurfaceAmbientOcclusion("texture(uAO, uv).r", "");
				l.declareSurfaceVertexColor("svPrimaryVertexColor");
			};

			FragmentShader fragment{"Ambient", "460", "core"};
			const auto code = joined(generateAmbient(occluded, true, fragment));
			EXPECT_NE(code.find("const float iblAmbientAO = mix(1.0, texture(uAO, uv).r, 1.0);"), std::string::npos) << code;
			EXPECT_NE(code.find("const float vegetationAmbientAO = svPrimaryVertexColor.a;"), std::string::npos) << code;
			EXPECT_NE(code.find("ubView.ambientLightIntensity) * iblAmbientAO * vegetationAmbientAO;"), std::string::npos) << code;
			EXPECT_NE(code.find("iblDiffuseIrradiance * ubView.environmentLuminance * iblAmbientAO * vegetationAmbientAO;"), std::string::npos) << code;

			/* The split sum's diffuse part too, but not its specular parts. */
			FragmentShader reflective{"Ambient", "460", "core"};
			// The reflection switches the bindless code from the plain diffuse statements to the
			// split sum, so the occlusion has to be checked again on that path.
			const auto split = joined(generateAmbient([&occluded] (LightGenerator & l) { occluded(l); l.declareSurfaceReflection("reflectionSample", "0.5"); }, true, reflective));
			EXPECT_NE(split.find("fragmentColor.rgb += iblKD * iblAmbientAO * vegetationAmbientAO * iblDiffuseIrradiance * (1.0 * ubView.environmentLuminance);"), std::string::npos) << split;
			// The searched text runs up to the semicolon, so an occlusion factor appended to the
			// specular statement would make this fail.
			EXPECT_NE(split.find("fragmentColor.rgb += iblFssEss * reflectedColor;"), std::string::npos) << split;
		}

		/** @brief Which variant of the reflective main term a material gets. */
		struct VariantCase
		{
			const char * what;
			bool bindless;
			MaterialSetup setup;
			// Each text is searched on its own in the joined code; the order in which they occur
			// is not checked.
			std::vector< std::string > present;
			// Texts that belong to another variant. They catch a material that takes two paths at
			// once, or the wrong one, while still writing the expected statements.
			std::vector< std::string > absent;
		};

		TEST(LightGeneratorAmbient, MainTermFollowsTheDeclaredLayers)
		{
			const auto reflective = [] (LightGenerator & l) { l.declareSurfaceAlbedo("vec4(0.6)"); l.declareSurfaceMetalness("0.25"); l.declareSurfaceReflection("reflectionSample", "0.5"); };
			const auto iridescent = [reflective] (LightGenerator & l) { reflective(l); l.declareSurfaceIridescence("0.8", "1.3", "100.0", "400.0", ""); };
			const auto transmissive = [] (LightGenerator & l, bool grabPass) { l.declareSurfaceTransmission("0.9", "transmissionSample", "vec3(0.5)", "2.0", "0.1", grabPass); };

			// The layers decide the path. A reflection replaces the constant ambient light, and
			// with the bindless table it uses the split sum unless a thin film is declared. A
			// reflection with a refraction becomes glass, blended by one Fresnel factor. A
			// transmission alone keeps the diffuse light. A volume under a refraction is absorbed
			// in the refracted colour and gets no second transmitted term. A clear coat only
			// builds on a reflection; without one no coat code is written.
			const std::vector< VariantCase > cases{
				{"reflection without IOR: F0 0.5 towards the albedo", false, reflective,
					{"const vec3 iblF0 = mix(vec3(0.5), (vec4(0.6)).rgb, 0.25);", "const vec3 fresnelIBL = iblF0 + (1.0 - iblF0) * pow(1.0 - NdotV, 5.0);", "fragmentColor.rgb += reflectedColor * fresnelIBL;"},
					{"iblEnvBRDF", "ambientLightColor", "iblDiffuseIrradiance", "ccFresnel"}},
				{"reflection, bindless: the split sum", true, reflective,
					{"texture(uBindlessTextures2D[3], vec2(NdotV, clamp(ambientFilteredRoughness, 0.0, 1.0))).rg", "fragmentColor.rgb += iblFmsEms * iblIrradiance * (1.0 * ubView.environmentLuminance);"},
					{"ambientLightColor", "evalIridescence"}},
				{"iridescent reflection never uses the split sum", true, iridescent,
					{"evalIridescence(1.0, 1.3, NdotV, mix(100.0, 400.0, 1.0), fresnelIBLF0), 0.8);", "(vec3(1.0) - fresnelIBL) * iblDiffuseIrradiance * (1.0 * ubView.environmentLuminance);"},
					{"iblEnvBRDF", "iblFssEss"}},
				{"iridescent glass", false, [iridescent] (LightGenerator & l) { iridescent(l); l.declareSurfaceRefraction("refractionSample", "0.7", ""); },
					{"const vec3 fresnelFactor = mix(", "fragmentColor.rgb += mix(refractedColor, reflectedColor, fresnelFactor);"}, {"beerAbsorption", "fresnelIBL"}},
				{"iridescent reflection with transmission", false, [iridescent, transmissive] (LightGenerator & l) { iridescent(l); transmissive(l, false); },
					{"const vec3 fresnelDielectric = mix(", "(vec3(1.0) - fresnelDielectric) * (1.0 * ubView.environmentLuminance);"}, {"fresnelT"}},
				{"iridescent thin transmission", false, [transmissive] (LightGenerator & l) { transmissive(l, false); l.declareSurfaceIridescence("0.8", "1.3", "100.0", "400.0", ""); },
					{"const vec3 fresnelT = mix(", "ambientLightColor"}, {"fresnelDielectric"}},
				{"grab-pass transmission: back to radiance, the full irradiance", true, [transmissive] (LightGenerator & l) { transmissive(l, true); },
					{"const vec3 iblDiffuseIrradiance = iblIrradiance;", "(vec3(1.0) - fresnelT) / ubView.preExposure;"}, {"iblDiffuseWeight"}},
				{"refraction only", false, [] (LightGenerator & l) { l.declareSurfaceRefraction("refractionSample", "0.7", ""); },
					{"fragmentColor.rgb += (refractionSample).rgb * 0.7 * 0.96 * (1.0 * ubView.environmentLuminance);"}, {"ambientLightColor", "NdotV"}},
				{"refraction through a volume", false, [transmissive] (LightGenerator & l) { l.declareSurfaceRefraction("refractionSample", "0.7", ""); transmissive(l, false); },
					{"refrRefractedColor *= beerAbsorption * 0.9 + (1.0 - 0.9);"}, {"transmittedLight"}},
				{"clear coat over a reflection, the material's coat normal and colour", false,
					[reflective] (LightGenerator & l) { reflective(l); l.declareSurfaceClearCoat("0.6", "0.1"); l.declareSurfaceClearCoatReflection("coatNormal", "coatColor"); },
					{"const vec3 ccReflNormal = coatNormal;", "const vec3 ccReflColor = (coatColor).rgb * 0.5 * (1.0 * ubView.environmentLuminance);", "fragmentColor.rgb *= (vec3(1.0) - ccFactor * ccFresnel);"}, {}},
				{"clear coat without a reflection is not written", true, [] (LightGenerator & l) { l.declareSurfaceAlbedo("vec4(0.6)"); l.declareSurfaceClearCoat("0.6", "0.1"); },
					{"ambientLightColor"}, {"ccFactor"}},
			};

			for ( const auto & [what, bindless, setup, present, absent] : cases )
			{
				SCOPED_TRACE(what);
				// A new stage for each case, because ambientStatements reads every instruction of
				// the stage and would otherwise return the earlier materials' code as well.
				FragmentShader fragment{"Ambient", "460", "core"};
				const auto code = joined(generateAmbient(setup, bindless, fragment));

				for ( const auto & text : present )
				{
					EXPECT_NE(code.find(text), std::string::npos) << text << " in\n" << code;
				}

				for ( const auto & text : absent )
				{
					EXPECT_EQ(code.find(text), std::string::npos) << text << " in\n" << code;
				}
			}
		}

		/* Compile table: ambient programs, bindless on and off, each surface layer with constant and sampled expressions. */

		/** @brief An ambient material: its declarations with a sample function (constant or texture read). */
		struct AmbientMaterial
		{
			const char * name;
			// The second argument turns a constant's text into an expression. One declaration
			// therefore serves both the constant and the sampled rows of the compile table.
			std::function< void (LightGenerator &, const std::function< std::string (const char *) > &) > declare;
			/** @brief Defines the clear-coat reflection normal and colour the material's own code would. */
			bool coatReflection{false};
			/** @brief The geometry has vertex colours, read as a baked occlusion. */
			bool vertexColor{false};
		};

		std::vector< AmbientMaterial >
		ambientMaterials ()
		{
			using Sample = std::function< std::string (const char *) >;

			// The sample function yields a vec4 expression, so scalar layers append ".x": "0.2"
			// becomes vec4(0.2).x. A text that is already a vec4 is wrapped once more, which GLSL
			// accepts.
			const auto base = [] (LightGenerator & l, const Sample & s) {
				l.declareSurfaceAlbedo(s("vec4(0.6, 0.5, 0.4, 1.0)"));
				l.declareSurfaceMetalness(s("0.2") + ".x");
			};
			const auto reflection = [base] (LightGenerator & l, const Sample & s) { base(l, s); l.declareSurfaceReflection(s("vec4(0.8, 0.7, 0.6, 1.0)"), "0.5"); };
			const auto transmission = [] (LightGenerator & l, const Sample & s, bool grabPass) {
				l.declareSurfaceTransmission(s("0.9") + ".x", s("vec4(1.0)"), "vec3(0.5, 0.6, 0.7)", "2.0", s("0.1") + ".x", grabPass);
			};

			// The shared pieces are captured by value because the returned materials outlive this
			// function's locals. The flags after a lambda are positional: a lone true is
			// coatReflection, while false, true sets vertexColor only.
			return {
				{"plain", base},
				{"occlusion", [base] (LightGenerator & l, const Sample & s) { base(l, s); l.declareSurfaceAmbientOcclusion(s("0.7") + ".x", "0.5"); }},
				{"vertex colour occlusion", [base] (LightGenerator & l, const Sample & s) { base(l, s); l.declareSurfaceVertexColor(Keys::ShaderVariable::PrimaryVertexColor); }, false, true},
				{"vertex colour occlusion, split sum", [base] (LightGenerator & l, const Sample & s) {
					// The split sum its name mentions is generated only in the bindless rows; in
					// the others this material gets the plain reflection path.
					base(l, s); l.declareSurfaceReflection(s("vec4(0.8)"), "0.5"); l.declareSurfaceAmbientOcclusion(s("0.7") + ".x", ""); l.declareSurfaceVertexColor(Keys::ShaderVariable::PrimaryVertexColor); }, false, true},
				{"emission", [base] (LightGenerator & l, const Sample & s) { base(l, s); l.declareSurfaceAutoIllumination(s("vec4(1.0, 0.5, 0.0, 1.0)"), "0.5"); l.declareSurfaceEmissiveStrength("3.0"); }},
				{"reflection", reflection},
				{"reflection, IOR and specular layer", [reflection] (LightGenerator & l, const Sample & s) { reflection(l, s); l.declareSurfaceIOR("1.5"); l.declareSurfaceKHRSpecular(s("0.7") + ".x", s("vec4(1.0, 0.9, 0.8, 1.0)")); }},
				{"reflection, absolute intensity", [reflection] (LightGenerator & l, const Sample & s) { reflection(l, s); l.declareSurfaceIBLIntensity("0.8"); l.setAbsoluteReflectionIntensity(2.0F); }},
				{"clear coat", [reflection] (LightGenerator & l, const Sample & s) { reflection(l, s); l.declareSurfaceClearCoat(s("0.6") + ".x", "0.1"); }},
				{"clear coat reflection", [reflection] (LightGenerator & l, const Sample & s) { reflection(l, s); l.declareSurfaceClearCoat("0.6", "0.1"); l.declareSurfaceClearCoatReflection("coatNormal", "coatColor"); }, true},
				{"reflection and transmission", [reflection, transmission] (LightGenerator & l, const Sample & s) { reflection(l, s); transmission(l, s, false); }},
				{"refraction", [base] (LightGenerator & l, const Sample & s) { base(l, s); l.declareSurfaceRefraction(s("vec4(0.3, 0.4, 0.5, 1.0)"), "0.7", "1.33"); }},
				{"refraction and transmission", [base, transmission] (LightGenerator & l, const Sample & s) { base(l, s); l.declareSurfaceRefraction(s("vec4(0.3)"), "0.7", ""); transmission(l, s, false); }},
				{"glass", [reflection] (LightGenerator & l, const Sample & s) { reflection(l, s); l.declareSurfaceRefraction(s("vec4(0.3)"), "0.7", ""); l.declareSurfaceIOR("1.5"); }},
				{"glass and transmission", [reflection, transmission] (LightGenerator & l, const Sample & s) { reflection(l, s); l.declareSurfaceRefraction(s("vec4(0.3)"), "0.7", ""); transmission(l, s, false); l.declareSurfaceClearCoat("0.5", "0.1"); }},
				{"thin transmission", [base, transmission] (LightGenerator & l, const Sample & s) { base(l, s); transmission(l, s, false); }},
				{"thin transmission, grab pass", [base, transmission] (LightGenerator & l, const Sample & s) { base(l, s); transmission(l, s, true); }},
				{"subsurface", [base] (LightGenerator & l, const Sample & s) { base(l, s); l.declareSurfaceSubsurface(s("0.4") + ".x", s("vec4(1.0, 0.3, 0.2, 1.0)"), "1.0"); }},
				{"subsurface thickness", [base] (LightGenerator & l, const Sample & s) { base(l, s); l.declareSurfaceSubsurface("0.4", "vec3(1.0, 0.3, 0.2)", "1.0"); l.declareSurfaceSubsurfaceThickness(s("0.3") + ".x"); }},
				{"sheen", [base] (LightGenerator & l, const Sample & s) { base(l, s); l.declareSurfaceSheen(s("vec4(0.9, 0.8, 1.0, 1.0)"), s("0.5") + ".x"); }},
				{"iridescent reflection", [reflection] (LightGenerator & l, const Sample & s) { reflection(l, s); l.declareSurfaceIridescence(s("0.8") + ".x", "1.3", "100.0", "400.0", s("0.5") + ".x"); }},
				{"iridescent thin transmission", [base, transmission] (LightGenerator & l, const Sample & s) { base(l, s); transmission(l, s, false); l.declareSurfaceIridescence("0.8", "1.3", "100.0", "400.0", ""); }},
				{"everything", [reflection, transmission] (LightGenerator & l, const Sample & s) {
					// Puts many layers into one function body, where two layers declaring a
					// constant of the same name would not compile. It is the only row with an
					// opacity; refraction and iridescence are exercised in rows of their own.
					reflection(l, s);
					transmission(l, s, false);
					l.declareSurfaceIOR("1.5");
					l.declareSurfaceClearCoat("0.5", "0.1");
					l.declareSurfaceAmbientOcclusion(s("0.7") + ".x", "");
					l.declareSurfaceAutoIllumination(s("vec4(0.1)"), "1.0");
					l.declareSurfaceSubsurface("0.4", "vec3(1.0)", "1.0");
					l.declareSurfaceSheen("vec3(0.5)", "0.0");
					l.declareSurfaceOpacity(s("0.5") + ".x");
				}},
			};
		}

		/** @brief Generates, compiles and validates the ambient program of a material; the log on failure. */
		Tests::LightProgram
		generateAmbientProgram (const AmbientMaterial & material, bool bindless, bool maps, bool normalMap)
		{
			// The flag result.generated is assigned only at the end, so each early return leaves a
			// message in the log for the test to print.
			Tests::LightProgram result;
			auto services = Tests::lightGeneratorServices();
			LightGenerator light{services.settings(), RenderPassType::AmbientPass, "fragmentColor"};
			light.declareSurfaceRoughness("0.35");

			const auto sample = [maps] (const char * constant) -> std::string {
				if ( !maps )
				{
					return std::string{"vec4("} + constant + ")";
				}

				/* A texture read whose value depends on the constant, so each slot stays a distinct expression. */
				return std::string{"(texture(uAmbientTestMap, svPositionViewSpace.xy) * vec4("} + constant + "))";
			};

			material.declare(light, sample);

			if ( normalMap )
			{
				// The sampled form maps a texel from the range 0 to 1 to the range -1 to 1, so 0.5
				// becomes 0, before normalising.
				light.declareSurfaceNormal(maps ? "normalize(texture(uAmbientTestMap, svPositionViewSpace.xy).xyz * 2.0 - 1.0)" : "normalize(vec3(0.1, 0.2, 1.0))");
			}

			auto generator = sceneProgramGenerator(bindless);

			if ( bindless )
			{
				generator.enableFlag(Generator::UseBindlessTextures);
			}

			// The program is kept in the result so that the caller can still read the generated
			// fragment source after this function returns.
			result.program = std::make_shared< Program >("AmbientTest", "460", "core");
			auto * vertex = result.program->initVertexShader("AmbientTestVertex", false, false, false, false);
			Tests::declareSceneBlocks(*vertex, generator);
			EXPECT_TRUE(vertex->requestSynthesizeInstruction(Keys::ShaderVariable::Position, VariableScope::ToNextStage));

			// The fragment code of such a material names the vertex colour, so the vertex stage
			// has to pass it on.
			if ( material.vertexColor )
			{
				EXPECT_TRUE(vertex->requestSynthesizeInstruction(Keys::ShaderVariable::PrimaryVertexColor, VariableScope::ToNextStage));
			}

			// The light adds its own vertex code first, and only then is the stage's source
			// generated; the other way round its additions would not be in the text.
			if ( !light.generateVertexShaderCode(generator, *vertex) || !vertex->generateSourceCode(generator) )
			{
				result.log = "the vertex stage was not generated";

				return result;
			}

			auto * fragment = result.program->initFragmentShader("AmbientTestFragment");
			// Connected once the vertex stage is finished, so the fragment stage sees all the
			// outputs it has to match.
			EXPECT_TRUE(fragment->connectFromPreviousShader(*vertex));
			EXPECT_TRUE(fragment->declare(Declaration::OutputFragment{0, "vec4", "svOutputFragment"}));
			Tests::declareSceneBlocks(*fragment, generator);
			// Declared in each row, also when the expressions are constants. The set index is
			// asked from the generator, so the declaration follows the program's own numbering of
			// its sets.
			EXPECT_TRUE(fragment->declare(Declaration::Sampler{generator.setIndexes().set(SetType::PerModelLayer), 1, "sampler2D", "uAmbientTestMap"}));

			/* What the material's own fragment code defines before the lighting. */
			std::string materialCode =
				"\tconst vec3 reflectionI = normalize(svPositionViewSpace.xyz);\n"
				"\tconst vec3 reflectionNormal = faceforward(normalize(svNormalViewSpace), reflectionI, normalize(svNormalViewSpace));\n";

			// Defines the two names that the "clear coat reflection" row passes as expressions.
			// The colour is a vec4, from which the lighting takes rgb.
			if ( material.coatReflection )
			{
				materialCode += "\tconst vec3 coatNormal = reflectionNormal;\n\tconst vec4 coatColor = " + sample("0.9") + ";\n";
			}

			// Added before the light's code, since GLSL needs a name to be declared before it is
			// used.
			fragment->addInstruction(materialCode);

			if ( !light.generateFragmentShaderCode(generator, *fragment) )
			{
				result.log = "the light fragment code was refused";

				return result;
			}

			// The accumulated colour reaches the stage's output only through this line.
			fragment->addOutputInstruction("\tsvOutputFragment = fragmentColor;\n");

			if ( !fragment->generateSourceCode(generator) )
			{
				result.log = "the fragment stage was not generated";

				return result;
			}

			// The && stops at the first failure: when the vertex stage does not compile, the
			// fragment stage is not tried and the log speaks of the vertex stage alone.
			result.generated = Tests::compileAndValidate(*vertex, Tests::ShaderStage::Vertex, result.log) && Tests::compileAndValidate(*fragment, Tests::ShaderStage::Fragment, result.log) &&
				result.program->isComplete();

			return result;
		}

		/** @brief A row of the compile table: bindless and sampled expressions (the sampled rows map the normal too). */
		struct CompileRow
		{
			bool bindless;
			bool maps;
		};

		class LightGeneratorAmbientCompile : public testing::TestWithParam< CompileRow >
		{
		};

		TEST_P(LightGeneratorAmbientCompile, EveryLayerCompilesLinksAndValidates)
		{
			const auto [bindless, maps] = GetParam();

			for ( const auto & material : ambientMaterials() )
			{
				SCOPED_TRACE(material.name);
				const auto program = generateAmbientProgram(material, bindless, maps, maps);
				// A failed expectation does not leave the loop, so one run lists every material
				// that breaks, each under its traced name.
				EXPECT_TRUE(program.generated) << program.log;

				/* The environment terms exist only with the bindless table. */
				const auto & source = program.program->fragmentShader()->sourceCode();
				// Compared with the flag itself, so it checks both directions: the arrays must be
				// there with the table and must not be there without it.
				EXPECT_EQ(source.find("uBindlessTextures") != std::string::npos, bindless);
			}
		}

		INSTANTIATE_TEST_SUITE_P(Rows, LightGeneratorAmbientCompile, testing::Values(CompileRow{false, false}, CompileRow{false, true}, CompileRow{true, false}, CompileRow{true, true}),
			[] (const testing::TestParamInfo< CompileRow > & row) {
				// Gives names such as BindlessConstants for the row {true, false}. GoogleTest
				// wants these names unique and without spaces.
				return std::string{row.param.bindless ? "Bindless" : "NoBindless"} + (row.param.maps ? "Maps" : "Constants");
			});

		/* The direct lighting's library takes the thin film when the material declares it. */
		TEST(LightGeneratorAmbient, BRDFLibraryDeclaresTheThinFilm)
		{
			const AmbientGenerator generator{[] (LightGenerator & l) { l.declareSurfaceIridescence("0.8", "1.3", "100.0", "400.0", ""); }};
			FragmentShader fragment{"BRDF", "460", "core"};
			generator.light.generatePBRBRDFFunctions(fragment);
			// Called a second time on the same stage to show that a repeated request adds no
			// second copy of a function.
			generator.light.generatePBRBRDFFunctions(fragment);

			std::vector< std::string > names;

			for ( const auto & function : fragment.functions() )
			{
				names.emplace_back(function.name());
			}

			// The order matters as well as the names: GLSL needs a function declared before its
			// call, and the sensitivity stands ahead of the film function that builds on it.
			EXPECT_EQ(names, (std::vector< std::string >{"fresnelSchlick", "distributionGGX", "geometrySchlickGGX", "geometrySmith", "evalIridescenceSensitivity", "evalIridescence"}));
		}

		/* lavapipe: the generated code against CPU references. */

		using Vector = std::array< double, 3 >;

		// Vector is an alias of a std::array, so argument-dependent lookup would search namespace
		// std and not find these operators. They are found because their users stand in the same
		// namespace.
		Vector
		operator+ (const Vector & a, const Vector & b)
		{
			return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
		}

		// Component by component, as GLSL multiplies two vec3; not a dot product.
		Vector
		operator* (const Vector & a, const Vector & b)
		{
			return {a[0] * b[0], a[1] * b[1], a[2] * b[2]};
		}

		// The scalar stands on the right only. There is no minus operator either, so the
		// references write 1 - F as splat(1.0) + F * -1.0.
		Vector
		operator* (const Vector & a, double s)
		{
			return {a[0] * s, a[1] * s, a[2] * s};
		}

		// Same argument order as in GLSL: mix(0.5, 0.6, 0.25) is 0.525.
		Vector
		mix (const Vector & a, const Vector & b, double t)
		{
			return a * (1.0 - t) + b * t;
		}

		Vector
		splat (double v)
		{
			return {v, v, v};
		}

		/** @brief Schlick's term per channel. */
		Vector
		schlick (const Vector & F0, double cosine)
		{
			// A cosine of 1 returns F0 and a cosine of 0 returns 1. At the incidence used further
			// down, 0.9329523, k is only about 1.4e-6, so an F0 of 0.04 stays practically 0.04.
			const auto k = std::pow(1.0 - cosine, 5.0);

			return {F0[0] + (1.0 - F0[0]) * k, F0[1] + (1.0 - F0[1]) * k, F0[2] + (1.0 - F0[2]) * k};
		}

		/** @brief The thin-film sensitivity, from the formula in double. */
		Vector
		referenceSensitivity (double OPD, const Vector & shift)
		{
			constexpr double Pi{3.14159265359};
			// The path difference arrives in nanometres and is turned into metres to fit the
			// constants below. A film of index 1.3 and thickness 250 seen head-on has 2 * 1.3 *
			// 250 = 650, a phase of about 4.08e-6.
			const auto phase = 2.0 * Pi * OPD * 1.0e-9;
			const Vector val{5.4856e-13, 4.4201e-13, 5.2481e-13};
			const Vector pos{1.6810e+06, 1.7953e+06, 2.2084e+06};
			const Vector var{4.3278e+09, 9.3046e+09, 6.6121e+09};
			Vector xyz{};

			for ( size_t c = 0; c < 3; ++c )
			{
				// For each channel val is the amplitude, pos the frequency of the oscillation and
				// var how fast it dies out. The exponential damps the first channel to about 0.93
				// at a path difference of 650 and to about 0.17 at 3240, so a thick film loses its
				// interference colours.
				xyz[c] = val[c] * std::sqrt(2.0 * Pi * var[c]) * std::cos(pos[c] * phase + shift[c]) * std::exp(-phase * phase * var[c]);
			}

			// The X response has two lobes, so it gets a second term, with the same phase shift as
			// the first.
			xyz[0] += 9.7470e-14 * std::sqrt(2.0 * Pi * 4.5282e+09) * std::cos(2.2399e+06 * phase + shift[0]) * std::exp(-4.5282e+09 * phase * phase);

			for ( auto & v : xyz )
			{
				v /= 1.0685e-7;
			}

			// XYZ to linear sRGB. The result may be negative in a channel; the caller clamps only
			// the finished sum.
			return {
				3.2404542 * xyz[0] - 1.5371385 * xyz[1] - 0.4985314 * xyz[2],
				-0.9692660 * xyz[0] + 1.8760108 * xyz[1] + 0.0415560 * xyz[2],
				0.0556434 * xyz[0] - 0.2040259 * xyz[1] + 1.0572252 * xyz[2],
			};
		}

		/** @brief Belcour and Barla's thin film over a base of that F0, in double. */
		Vector
		referenceIridescence (double outsideIOR, double filmIORIn, double cosTheta1, double thickness, const Vector & baseF0)
		{
			constexpr double Pi{3.14159265359};
			// Below a thickness of 30 the film fades out through a smoothstep. At 15, t is 0.5 and
			// a film of 1.3 in air acts as 1.15; at 0 it has the index of the outside, so its
			// first interface reflects nothing head-on.
			const auto t = std::clamp(thickness / 30.0, 0.0, 1.0);
			const auto filmIOR = outsideIOR + (filmIORIn - outsideIOR) * (t * t * (3.0 - 2.0 * t));
			// Snell's law on squared sines. From an index of 1.5 into a film of 1.0 at a cosine of
			// 0.2 it gives 2.25 * 0.96 = 2.16, so the squared cosine is -1.16: no refracted ray
			// exists, and the early return reports full reflection before the square root is
			// taken.
			const auto sinTheta2Sq = (outsideIOR / filmIOR) * (outsideIOR / filmIOR) * (1.0 - cosTheta1 * cosTheta1);
			const auto cosTheta2Sq = 1.0 - sinTheta2Sq;

			if ( cosTheta2Sq < 0.0 )
			{
				return splat(1.0);
			}

			const auto cosTheta2 = std::sqrt(cosTheta2Sq);
			const auto R0 = std::pow((filmIOR - outsideIOR) / (filmIOR + outsideIOR), 2.0);
			const auto R12 = R0 + (1.0 - R0) * std::pow(1.0 - cosTheta1, 5.0);
			const auto T121 = 1.0 - R12;
			// Of the two shifts at the outer interface exactly one is π. For a film denser than
			// the outside it is phi21, the one used further on.
			const auto phi12 = filmIOR < outsideIOR ? Pi : 0.0;
			const auto phi21 = Pi - phi12;
			const auto OPD = 2.0 * filmIOR * thickness * cosTheta2;
			Vector R23{};
			Vector phi{};

			for ( size_t c = 0; c < 3; ++c )
			{
				// Turns a reflectance back into an index of refraction: 0.04 has the root 0.2 and
				// gives 1.2 / 0.8 = 1.5. The upper clamp keeps 1 - s above zero for a base of full
				// reflectance.
				const auto s = std::sqrt(std::clamp(baseF0[c], 0.0, 0.9999));
				const auto baseIOR = (1.0 + s) / (1.0 - s);
				const auto R1 = std::pow((baseIOR - filmIOR) / (baseIOR + filmIOR), 2.0);
				R23[c] = R1 + (1.0 - R1) * std::pow(1.0 - cosTheta2, 5.0);
				// A base less dense than the film adds another π. An F0 of 0.04 means an index of
				// 1.5, so this happens under a film of 1.8 but not under one of 1.3. The
				// comparison is made per channel because the base may be coloured.
				phi[c] = phi21 + (baseIOR < filmIOR ? Pi : 0.0);
			}

			Vector I{};

			for ( size_t c = 0; c < 3; ++c )
			{
				// The upper bound keeps the divisor 1 - R123 above zero.
				const auto R123 = std::clamp(R12 * R23[c], 1.0e-5, 0.9999);
				const auto r123 = std::sqrt(R123);
				// The sum of all the bounces inside the film: light enters and leaves once, hence
				// T121 squared, and each round trip multiplies by R123.
				const auto Rs = T121 * T121 * R23[c] / (1.0 - R123);
				I[c] = R12 + Rs;
				auto Cm = Rs - T121;

				// Two orders of interference, each weaker than the one before by r123; higher
				// orders are cut off. The reference has to stop at the same order as the shader,
				// or the two would differ by the tail of the series.
				for ( int m = 1; m <= 2; ++m )
				{
					Cm *= r123;
					I[c] += Cm * 2.0 * referenceSensitivity(m * OPD, phi * static_cast< double >(m))[c];
				}

				// The oscillating terms can pull a channel below zero, which is no reflectance.
				I[c] = std::max(I[c], 0.0);
			}

			return I;
		}

		using LightGeneratorAmbientGPU = Tests::LightEvaluationTest;

		/* The thin film in float32 against the double formula; 2e-4 absolute (values are reflectances, about 0 to 1). */
		TEST_F(LightGeneratorAmbientGPU, ThinFilmMatchesTheDoubleFormula)
		{
			struct FilmCase
			{
				double outsideIOR;
				double filmIOR;
				double cosine;
				double thickness;
				Vector baseF0;
			};

			std::vector< FilmCase > cases;

			// Two indices, four cosines, five thicknesses and two bases make 80 cases. Thickness 0
			// removes the film, 15 lies halfway through its fade-in, and a cosine of 1 looks
			// straight at the surface.
			for ( const auto filmIOR : {1.3, 1.8} )
			{
				for ( const auto cosine : {0.1, 0.5, 0.9, 1.0} )
				{
					for ( const auto thickness : {0.0, 15.0, 120.0, 400.0, 900.0} )
					{
						cases.push_back({1.0, filmIOR, cosine, thickness, splat(0.04)});
						cases.push_back({1.0, filmIOR, cosine, thickness, {0.95, 0.64, 0.54}});
					}
				}
			}

			/* From a denser medium at a grazing angle: total internal reflection. */
			cases.push_back({1.5, 1.0, 0.2, 300.0, splat(0.04)});
			/* A base denser than the film: the phase flips per channel. */
			cases.push_back({1.0, 1.2, 0.7, 250.0, {0.02, 0.2, 0.9}});

			std::string body;

			for ( size_t index = 0; index < cases.size(); ++index )
			{
				const auto & [outside, film, cosine, thickness, baseF0] = cases[index];
				// Each case writes to the slot of its own index, and the comparison below relies
				// on that pairing.
				body += "\tresults.values[" + std::to_string(index) + "] = vec4(evalIridescence(" + Tests::exactGLSLFloat(outside) + ", " + Tests::exactGLSLFloat(film) + ", " +
					Tests::exactGLSLFloat(cosine) + ", " + Tests::exactGLSLFloat(thickness) + ", " + Tests::exactGLSLVec3(baseF0) + "), 0.0);\n";
			}

			// Serves only as a container: the functions are declared into this fragment stage and
			// then copied into the compute stage that runs them.
			FragmentShader fragment{"ThinFilm", "460", "core"};
			LightGenerator::declareIridescenceFunctions(fragment);
			/* Twice: one copy of each. */
			LightGenerator::declareIridescenceFunctions(fragment);
			ASSERT_EQ(fragment.functions().size(), 2U);

			const auto values = this->evaluate([&fragment] (ComputeShader & stage) {
				for ( const auto & function : fragment.functions() )
				{
					stage.declare(function);
				}
			}, body, static_cast< uint32_t >(cases.size()));
			ASSERT_TRUE(values.has_value());

			for ( size_t index = 0; index < cases.size(); ++index )
			{
				const auto & [outside, film, cosine, thickness, baseF0] = cases[index];
				// The inputs are rounded to float before the double formula sees them, because the
				// shader's literals are float32. A value such as 1.3 has no exact float, and
				// without the cast its rounding would be counted as an error of the shader.
				const auto reference = referenceIridescence(static_cast< float >(outside), static_cast< float >(film), static_cast< float >(cosine), static_cast< float >(thickness),
					{static_cast< float >(baseF0[0]), static_cast< float >(baseF0[1]), static_cast< float >(baseF0[2])});
				SCOPED_TRACE("film " + std::to_string(film) + ", cos " + std::to_string(cosine) + ", thickness " + std::to_string(thickness) + ", F0 " + std::to_string(baseF0[0]));

				for ( size_t c = 0; c < 3; ++c )
				{
					EXPECT_NEAR((*values)[index][c], reference[c], 2.0e-4) << "channel " << c;
				}
			}

			// Exact equality, since this path returns the constant 1 without arithmetic. The case
			// is found by its place, second from the end, so a case appended to the list would
			// move the index.
			EXPECT_EQ((*values)[cases.size() - 2][0], 1.0F) << "total internal reflection";
		}

		/** @brief The inputs the ambient code reads, as the evaluation defines them. */
		struct AmbientInputs
		{
			// No factor here is 1, so one that the generated code leaves out changes the result.
			Vector ambientColor{0.9, 0.8, 0.7};
			double ambientIntensity{0.6};
			double environmentLuminance{1.7};
			double preExposure{0.5};
			double iblDiffuseWeight{0.5};
			/** @brief The irradiance cubemap's texel and the split-sum table's scale and bias the bindless lookups return. */
			Vector irradiance{0.3, 0.4, 0.5};
			// The pair sums to 0.8 and not to 1, which leaves 0.2 for the multiple-scattering term
			// and so keeps that term in the test.
			double scale{0.7};
			double bias{0.1};
			/** @brief The view incidence and the shading normal (view space). */
			Vector incidence{0.36, 0.0, -0.9329523};
			Vector normal{0.0, 0.0, 1.0};

			[[nodiscard]]
			double
			NdotV () const
			{
				// The incidence points from the eye to the surface, hence the minus sign; with the
				// default values the result is 0.9329523. The clamp gives 0 for a surface facing
				// away.
				return std::max(-(incidence[0] * normal[0] + incidence[1] * normal[1] + incidence[2] * normal[2]), 0.0);
			}
		};

		/** @brief A material, its expected ambient colour. */
		struct EvaluationCase
		{
			const char * what;
			MaterialSetup setup;
			// Receives the inputs as an argument and returns the expected rgb, written out from
			// the formula and not from the generated text.
			std::function< Vector (const AmbientInputs &) > reference;
			/** @brief The absolute part of the tolerance (the thin film's float32 phase takes more). */
			double absolute{1.0e-6};
			/** @brief Generated with the bindless flag, its two lookups replaced by the inputs' values (lavapipe has no bindless table). */
			bool bindless{false};
		};

		/** @brief The generated code with each occurrence of a text replaced. */
		std::string
		replaced (std::string code, const std::string & text, const std::string & by)
		{
			// The search goes on after the inserted text, so a replacement that contains the
			// searched text is not replaced again. The searched text must not be empty, because an
			// empty one matches everywhere and the loop would not end.
			for ( auto at = code.find(text); at != std::string::npos; at = code.find(text, at + by.size()) )
			{
				code.replace(at, text.size(), by);
			}

			return code;
		}

		/* The ambient code evaluated against the formulas: as lavapipe runs it (no bindless table), and the bindless code
		 * with its two lookups replaced by known values. */
		TEST_F(LightGeneratorAmbientGPU, AmbientColourMatchesTheReference)
		{
			const AmbientInputs in;
			const Vector albedo{0.6, 0.45, 0.3};
			const auto albedoText = "vec4(0.6, 0.45, 0.3, 1.0)";
			// Cut to the same digits as the literal in the generated code, so its rounding does
			// not show up as a difference.
			constexpr double InvPi{0.3183098862};
			// With a weight of 0.75 the red channel is 0.6 * 0.3183098862 * 0.9 * 0.6 * 0.75,
			// about 0.0773.
			const auto ambient = [&] (const AmbientInputs & i, double weight) { return albedo * InvPi * i.ambientColor * (i.ambientIntensity * weight); };
			const auto material = [albedoText] (const MaterialSetup & more) {
				// Gives each case the same albedo and a metalness of 0.25, the source of the 0.75
				// in the references, and then the case's own layers. It captures by value because
				// the returned callback outlives this call.
				return [albedoText, more] (LightGenerator & l) { l.declareSurfaceAlbedo(albedoText); l.declareSurfaceMetalness("0.25"); more(l); };
			};
			const Vector reflection{0.8, 0.7, 0.5};
			// This text and the reflection vector above have to agree, and so do the albedo text
			// and its vector: the shader reads the text, the reference the numbers.
			const auto reflective = [] (LightGenerator & l) { l.declareSurfaceReflection("vec4(0.8, 0.7, 0.5, 1.0)", "0.6"); };
			const Vector attenuation{0.5, 0.6, 0.7};
			// Beer's law for an attenuation distance of 2.0 and a thickness of 0.1, the numbers in
			// the transmission cases. For red it is 0.5 to the power 0.05, about 0.966.
			const auto absorption = [&attenuation] { Vector a{}; for ( size_t c = 0; c < 3; ++c ) { a[c] = std::exp(std::log(attenuation[c]) / 2.0 * 0.1); } return a; };

			// Each entry pairs a setup with its reference. In the occluded one a sample of 0.7 at
			// strength 0.5 gives 0.85; with the vertex alpha of 0.8 and the 0.75 of the metalness
			// the total weight is 0.51.
			const std::vector< EvaluationCase > cases{
				{"plain, weighted by the metalness", material([] (LightGenerator &) { }), [&] (const AmbientInputs & i) { return ambient(i, 0.75); }},
				{"occluded by the sample and the vertex alpha", material([] (LightGenerator & l) { l.declareSurfaceAmbientOcclusion("0.7", "0.5"); l.declareSurfaceVertexColor("vec4(1.0, 1.0, 1.0, 0.8)"); }),
					[&] (const AmbientInputs & i) { return ambient(i, 0.75 * (1.0 + (0.7 - 1.0) * 0.5) * 0.8); }},
				{"emission with its strength", material([] (LightGenerator & l) { l.declareSurfaceAutoIllumination("vec4(1.0, 0.5, 0.25, 1.0)", "0.5"); l.declareSurfaceEmissiveStrength("3.0"); }),
					[&] (const AmbientInputs & i) { return ambient(i, 0.75) + Vector{1.0, 0.5, 0.25} * 1.5; }},
				{"emission without a colour takes the albedo", material([] (LightGenerator & l) { l.declareSurfaceAutoIllumination("", "2.0"); }),
					[&] (const AmbientInputs & i) { return ambient(i, 0.75) + albedo * 2.0; }},
				{"subsurface fill", material([] (LightGenerator & l) { l.declareSurfaceSubsurface("0.4", "vec3(1.0, 0.3, 0.2)", "1.0"); }),
					[&] (const AmbientInputs & i) { return ambient(i, 0.75) + Vector{1.0, 0.3, 0.2} * (0.4 * 0.5) * albedo; }},
				{"subsurface fill through a thickness", material([] (LightGenerator & l) { l.declareSurfaceSubsurface("0.4", "vec3(1.0, 0.3, 0.2)", "1.0"); l.declareSurfaceSubsurfaceThickness("0.3"); }),
					[&] (const AmbientInputs & i) { return ambient(i, 0.75) + Vector{1.0, 0.3, 0.2} * (0.4 * 0.7) * albedo; }},
				{"sheen", material([] (LightGenerator & l) { l.declareSurfaceSheen("vec3(0.9, 0.8, 1.0)", "0.5"); }),
					[&] (const AmbientInputs & i) { return ambient(i, 0.75) * (1.0 - 1.0 * (0.157 * 0.5 + 0.04)) + Vector{0.9, 0.8, 1.0} * albedo * 0.1; }},
				{"reflection without IOR", material(reflective),
					[&] (const AmbientInputs & i) { return reflection * (0.6 * i.environmentLuminance) * schlick(mix(splat(0.5), albedo, 0.25), i.NdotV()); }},
				{"reflection, IOR and specular layer, absolute source", material([reflective] (LightGenerator & l) {
						reflective(l); l.declareSurfaceIOR("1.5"); l.declareSurfaceKHRSpecular("0.5", "vec3(1.0, 0.5, 2.0)"); l.declareSurfaceIBLIntensity("0.8"); l.setAbsoluteReflectionIntensity(2.0F); }),
					[&] (const AmbientInputs & i) {
						// An IOR of 1.5 gives 0.04, which the specular factor 0.5 and the colour
						// (1.0, 0.5, 2.0) turn into 0.02, 0.01 and 0.04.
						const auto dielectric = Vector{0.04 * 0.5, 0.04 * 0.25, 0.04};
						// The absolute source replaces the environment luminance: 0.6 * 0.8 / 2.0
						// = 0.24 scales the reflection.
						return reflection * (0.6 * 0.8 / 2.0) * schlick(mix(dielectric, albedo, 0.25), i.NdotV());
					}},
				{"clear coat over a reflection", material([reflective] (LightGenerator & l) { reflective(l); l.declareSurfaceClearCoat("0.6", "0.1"); }),
					[&] (const AmbientInputs & i) {
						const auto reflected = reflection * (0.6 * i.environmentLuminance);
						const auto coat = schlick(splat(0.04), i.NdotV());
						// The base is dimmed by the coat's factor times its Fresnel term before
						// the coat adds its own reflection, so the coat does not dim itself. No
						// coat normal or colour is declared, so both layers see the same reflected
						// colour.
						return reflected * schlick(mix(splat(0.5), albedo, 0.25), i.NdotV()) * (splat(1.0) + coat * -0.6) + reflected * coat * 0.6;
					}},
				{"glass", material([reflective] (LightGenerator & l) { reflective(l); l.declareSurfaceRefraction("vec4(0.3, 0.4, 0.5, 1.0)", "0.7", ""); }),
					[&] (const AmbientInputs & i) {
						// Without an IOR the glass uses the 0.04 fallback, not the 0.5 of a plain
						// reflection. The two weights, 1 - F and F, sum to one, and neither the
						// albedo nor the metalness takes part.
						const auto F = schlick(splat(0.04), i.NdotV());
						const auto reflected = reflection * (0.6 * i.environmentLuminance);
						const auto refracted = Vector{0.3, 0.4, 0.5} * (0.7 * i.environmentLuminance);
						return refracted * (splat(1.0) + F * -1.0) + reflected * F;
					}},
				{"refraction only", material([] (LightGenerator & l) { l.declareSurfaceRefraction("vec4(0.3, 0.4, 0.5, 1.0)", "0.7", ""); }),
					[&] (const AmbientInputs & i) { return Vector{0.3, 0.4, 0.5} * (0.7 * 0.96 * i.environmentLuminance); }},
				{"thin transmission", material([] (LightGenerator & l) { l.declareSurfaceTransmission("0.9", "vec3(1.0, 0.9, 0.8)", "vec3(0.5, 0.6, 0.7)", "2.0", "0.1", false); }),
					[&] (const AmbientInputs & i) {
						const auto transmitted = Vector{1.0, 0.9, 0.8} * absorption() * albedo;
						// A transmission of 0.9 leaves a tenth of the diffuse light, 0.75 * 0.1 =
						// 0.075. The transmitted colour is tinted by the albedo and loses the part
						// that the Fresnel term reflects.
						return ambient(i, 0.75 * 0.1) + transmitted * (splat(1.0) + schlick(splat(0.04), i.NdotV()) * -1.0) * (0.9 * i.environmentLuminance);
					}},
				{"thin transmission through the grab pass", material([] (LightGenerator & l) { l.declareSurfaceTransmission("0.9", "vec3(1.0, 0.9, 0.8)", "vec3(0.5, 0.6, 0.7)", "2.0", "0.1", true); }),
					[&] (const AmbientInputs & i) {
						const auto transmitted = Vector{1.0, 0.9, 0.8} * absorption() * albedo;
						// The grab pass holds a colour that already carries the exposure, so it is
						// divided by it and the environment luminance is left out: 0.9 / 0.5 =
						// 1.8, against 0.9 * 1.7 = 1.53 in the case before.
						return ambient(i, 0.75 * 0.1) + transmitted * (splat(1.0) + schlick(splat(0.04), i.NdotV()) * -1.0) * (0.9 / i.preExposure);
					}},
				{"iridescent reflection", material([reflective] (LightGenerator & l) { reflective(l); l.declareSurfaceIridescence("0.8", "1.3", "100.0", "400.0", "0.5"); }),
					[&] (const AmbientInputs & i) {
						const auto F0 = mix(splat(0.5), albedo, 0.25);
						// A thickness sample of 0.5 selects the middle between 100 and 400, hence
						// 250. The film works on the F0 mixed from 0.5 and the albedo, 0.525 in
						// red, and counts for 0.8 of the result.
						const auto F = mix(schlick(F0, i.NdotV()), referenceIridescence(1.0, 1.3, i.NdotV(), 250.0, F0), 0.8);
						return reflection * (0.6 * i.environmentLuminance) * F;
					}, 2.0e-4},
				{"bindless: the irradiance weighted for the diffuse light", material([] (LightGenerator &) { }),
					[&] (const AmbientInputs & i) { return ambient(i, 0.75) + albedo * i.irradiance * (i.iblDiffuseWeight * i.environmentLuminance * 0.75); }, 1.0e-6, true},
				{"bindless: the split sum with multiple scattering", material([reflective] (LightGenerator & l) { reflective(l); l.declareSurfaceIBLIntensity("0.8"); }),
					[&] (const AmbientInputs & i) {
						const auto S = 0.8 * i.environmentLuminance;
						const auto F0 = mix(splat(0.5), albedo, 0.25);
						Vector result{};

						for ( size_t c = 0; c < 3; ++c )
						{
							const auto FssEss = F0[c] * i.scale + i.bias;
							const auto Ems = 1.0 - (i.scale + i.bias);
							const auto Favg = F0[c] + (1.0 - F0[c]) / 21.0;
							// In red F0 is 0.525, so FssEss is 0.525 * 0.7 + 0.1 = 0.4675, Ems is
							// 0.2 and Favg about 0.5476. That gives FmsEms = 0.0575, the light
							// that leaves after several bounces.
							const auto FmsEms = Ems * FssEss * Favg / (1.0 - Favg * Ems);
							// The diffuse part gets only what both specular parts leave: 0.6 *
							// 0.75 * (1 - 0.4675 - 0.0575) = 0.21375 in red. The max keeps it from
							// turning negative.
							const auto kD = albedo[c] * 0.75 * std::max(1.0 - FssEss - FmsEms, 0.0);
							// Only the last term, the diffuse one, carries iblDiffuseWeight; the
							// multiple-scattering term uses the full irradiance.
							result[c] = FssEss * reflection[c] * 0.6 * S + FmsEms * i.irradiance[c] * S + kD * i.irradiance[c] * i.iblDiffuseWeight * S;
						}

						return result;
					}, 1.0e-6, true},
				{"bindless: the thin film leaves its energy to the diffuse light", material([reflective] (LightGenerator & l) { reflective(l); l.declareSurfaceIridescence("0.8", "1.3", "100.0", "400.0", "0.5"); }),
					[&] (const AmbientInputs & i) {
						const auto F0 = mix(splat(0.5), albedo, 0.25);
						const auto F = mix(schlick(F0, i.NdotV()), referenceIridescence(1.0, 1.3, i.NdotV(), 250.0, F0), 0.8);
						const auto S = i.environmentLuminance;
						// What the film does not reflect goes to the diffuse light, channel by
						// channel, so the diffuse colour shifts opposite to the film's.
						return reflection * (0.6 * S) * F + albedo * (splat(1.0) + F * -1.0) * i.irradiance * (0.75 * i.iblDiffuseWeight * S);
					}, 2.0e-4, true},
				{"bindless, grab pass: the full irradiance, the scene colour back to radiance",
					material([] (LightGenerator & l) { l.declareSurfaceTransmission("0.9", "vec3(1.0, 0.9, 0.8)", "vec3(0.5, 0.6, 0.7)", "2.0", "0.1", true); }),
					[&] (const AmbientInputs & i) {
						const auto transmitted = Vector{1.0, 0.9, 0.8} * absorption() * albedo;
						// With the grab pass the irradiance is used without iblDiffuseWeight. The
						// 0.075 is again 0.75 * 0.1.
						return ambient(i, 0.075) + albedo * i.irradiance * (i.environmentLuminance * 0.075) +
							transmitted * (splat(1.0) + schlick(splat(0.04), i.NdotV()) * -1.0) * (0.9 / i.preExposure);
					}, 1.0e-6, true},
			};

			// The values follow the field order of the ViewValues struct below. GLSL constructors
			// are positional, so swapping two of the floats would still compile and only make the
			// colours wrong.
			const auto view = "vec4(" + Tests::exactGLSLFloat(in.ambientColor[0]) + ", " + Tests::exactGLSLFloat(in.ambientColor[1]) + ", " + Tests::exactGLSLFloat(in.ambientColor[2]) + ", 1.0), " +
				Tests::exactGLSLFloat(in.ambientIntensity) + ", " + Tests::exactGLSLFloat(in.environmentLuminance) + ", " + Tests::exactGLSLFloat(in.iblDiffuseWeight) + ", " +
				Tests::exactGLSLFloat(in.preExposure) + ", 0u";

			// Stands in for the uniform block and the stage inputs with constants of the same
			// names. The position is the incidence times 5, so both describe the same view
			// direction, and reflectionI and ambientFilteredRoughness are given here because
			// ambientStatements leaves them out.
			std::string body =
				"\tstruct ViewValues { vec4 ambientLightColor; float ambientLightIntensity; float environmentLuminance; float iblDiffuseWeight; float preExposure; uint iblSlotBase; };\n"
				"\tconst ViewValues ubView = ViewValues(" + view + ");\n"
				"\tconst vec3 svNormalViewSpace = " + Tests::exactGLSLVec3(in.normal) + ";\n"
				"\tconst vec3 svNormalWorldSpace = vec3(0.0, 1.0, 0.0);\n"
				"\tconst vec4 svPositionViewSpace = vec4(" + Tests::exactGLSLVec3(in.incidence) + " * 5.0, 1.0);\n"
				"\tconst vec3 reflectionI = " + Tests::exactGLSLVec3(in.incidence) + ";\n"
				"\tconst vec3 reflectionNormal = svNormalViewSpace;\n"
				"\tconst float ambientFilteredRoughness = 0.5;\n";

			// Gathers the functions of all the cases, since several materials need the same ones
			// and one compute stage may define each only once.
			FragmentShader functions{"AmbientFunctions", "460", "core"};

			for ( size_t index = 0; index < cases.size(); ++index )
			{
				SCOPED_TRACE(cases[index].what);
				FragmentShader fragment{"Ambient", "460", "core"};
				auto code = joined(generateAmbient(cases[index].setup, cases[index].bindless, fragment));
				// The searched texts must equal what the generator writes, character for
				// character. The lookups become vec4 values, so the .rgb or .rg that follows them
				// stays valid.
				code = replaced(code, "texture(uBindlessTexturesCube[(ubView.iblSlotBase + 1u)], iblAmbientNormal)", "vec4(" + Tests::exactGLSLVec3(in.irradiance) + ", 1.0)");
				code = replaced(code, "texture(uBindlessTextures2D[3], vec2(NdotV, clamp(ambientFilteredRoughness, 0.0, 1.0)))",
					"vec4(" + Tests::exactGLSLFloat(in.scale) + ", " + Tests::exactGLSLFloat(in.bias) + ", 0.0, 0.0)");
				// Fails with a clear message when a lookup was written differently and so not
				// replaced; the compute stage has no such array, and its compile error would say
				// less.
				EXPECT_EQ(code.find("uBindless"), std::string::npos) << "every bindless lookup is replaced";

				for ( const auto & function : fragment.functions() )
				{
					functions.declare(function);
				}

				// Each case gets its own braces because the cases declare constants of the same
				// names. The colour starts black, so the result is only what the ambient code
				// adds.
				body += "\t{\n\tvec4 fragmentColor = vec4(0.0, 0.0, 0.0, 1.0);\n" + code + "\tresults.values[" + std::to_string(index) + "] = fragmentColor;\n\t}\n";
			}

			const auto values = this->evaluate([&functions] (ComputeShader & stage) {
				for ( const auto & function : functions.functions() )
				{
					stage.declare(function);
				}
			}, body, static_cast< uint32_t >(cases.size()));
			// All the cases run in a single dispatch, so one that does not compile leaves no
			// values for the others either.
			ASSERT_TRUE(values.has_value());

			/* float32 against double: 1e-5 relative, 1e-6 absolute (2e-4 through the thin film). */
			for ( size_t index = 0; index < cases.size(); ++index )
			{
				SCOPED_TRACE(cases[index].what);
				const auto reference = cases[index].reference(in);

				for ( size_t c = 0; c < 3; ++c )
				{
					// The relative part follows bright results and the absolute part keeps dark
					// ones from needing an impossible precision: for a reference of 0.0773 the
					// limit is about 1.8e-6.
					EXPECT_NEAR((*values)[index][c], reference[c], 1.0e-5 * std::abs(reference[c]) + cases[index].absolute) << "channel " << c;
				}

				// Alpha was set to 1.0 before the generated code ran, so any write to it would
				// show here.
				EXPECT_EQ((*values)[index][3], 1.0F) << "the ambient code writes rgb only";
			}
		}
	}
}
