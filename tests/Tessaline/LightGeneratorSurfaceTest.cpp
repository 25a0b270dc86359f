/*
 * Checks how a light generator turns surface declarations into shader text, from the stored
 * strings up to values computed on the GPU. Each test walks a table of cases, builds a new
 * generator for each case, applies that case's declarations and compares the outcome, so state
 * can't leak from one row to the next. The first two tests compare strings and flags on the CPU.
 * The last one gathers the material expressions of its whole table into one shader body, evaluates
 * it once, and matches the resulting bytes with a packing redone on the CPU.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "LightEvaluation.hpp"
#include "LightGeneratorTesting.hpp"
#include "Tessaline/LightGenerator.hpp"

namespace Ovl::Tessaline
{
	namespace
	{
		using Graphics::RenderPassType;

		/** @brief A fresh generator of the pass over empty settings. */
		struct Surface
		{
			explicit Surface (RenderPassType pass = RenderPassType::PointLightPass) : light{services.settings(), pass, "fragmentColor"} { }

			// Must stay declared before the generator: members are initialised in declaration
			// order, and the generator's constructor takes the settings from these services.
			// Destruction runs in reverse, so the generator goes first.
			Tests::PrimaryServicesHarness services{Tests::lightGeneratorServices()};
			LightGenerator light;
		};

		/** @brief A declaration, the slots it fills and the flags it sets (every other flag stays off). */
		struct DeclarationCase
		{
			// Label pushed as the trace of the case, so a failure inside the shared loop names its
			// row.
			const char * what;
			std::function< void (LightGenerator &) > declare;
			// Only the slots listed here are compared, so a row may leave some out: the
			// iridescence row passes an empty fifth argument and says nothing about the slot it
			// lands in.
			std::vector< std::pair< SurfaceSlot, const char * > > slots;
			// Unlike the slots, this list is exhaustive: a flag that is raised but not listed
			// fails the case.
			std::vector< SurfaceFlag > flags;
		};

		TEST(LightGeneratorSurface, DeclarationsFillTheirSlotsAndFlags)
		{
			// An empty argument is not treated alike everywhere. An empty reflection amount
			// becomes "(0.5)", and an empty refraction amount and index become "(0.0)" and
			// "(1.0)", while sheen keeps its empty strings and still raises its flag. Albedo and
			// clear-coat reflection fill slots without raising a flag.
			const std::vector< DeclarationCase > cases{
				{"reflection without an amount", [] (LightGenerator & l) { l.declareSurfaceReflection("texture(uCube, R).rgb", ""); },
					{{SurfaceSlot::ReflectionColor, "texture(uCube, R).rgb"}, {SurfaceSlot::ReflectionAmount, "(0.5)"}}, {SurfaceFlag::Reflection}},
				{"reflection with an amount", [] (LightGenerator & l) { l.declareSurfaceReflection("c", "ubMaterial.reflectionAmount"); },
					{{SurfaceSlot::ReflectionAmount, "ubMaterial.reflectionAmount"}}, {SurfaceFlag::Reflection}},
				{"refraction without amount and index", [] (LightGenerator & l) { l.declareSurfaceRefraction("c", "", ""); },
					{{SurfaceSlot::RefractionColor, "c"}, {SurfaceSlot::RefractionAmount, "(0.0)"}, {SurfaceSlot::RefractionIOR, "(1.0)"}}, {SurfaceFlag::Refraction}},
				{"clear-coat reflection sets no flag", [] (LightGenerator & l) { l.declareSurfaceClearCoatReflection("SurfaceClearCoatReflectionNormal", "SurfaceClearCoatReflectionColor"); },
					{{SurfaceSlot::ClearCoatReflectionNormal, "SurfaceClearCoatReflectionNormal"}, {SurfaceSlot::ClearCoatReflectionColor, "SurfaceClearCoatReflectionColor"}}, {}},
				{"transmission through a grab pass", [] (LightGenerator & l) { l.declareSurfaceTransmission("t", "tc", "ac", "ad", "th", true); },
					{{SurfaceSlot::TransmissionFactor, "t"}, {SurfaceSlot::TransmissionColor, "tc"}, {SurfaceSlot::AttenuationColor, "ac"}, {SurfaceSlot::AttenuationDistance, "ad"}, {SurfaceSlot::Thickness, "th"}},
					{SurfaceFlag::Transmission, SurfaceFlag::TransmissionRequiresGrabPass}},
				{"empty arguments stay empty", [] (LightGenerator & l) { l.declareSurfaceSheen("", ""); },
					{{SurfaceSlot::SheenColor, ""}, {SurfaceSlot::SheenRoughness, ""}}, {SurfaceFlag::Sheen}},
				{"iridescence", [] (LightGenerator & l) { l.declareSurfaceIridescence("f", "i", "mn", "mx", ""); },
					{{SurfaceSlot::IridescenceFactor, "f"}, {SurfaceSlot::IridescenceIOR, "i"}, {SurfaceSlot::IridescenceThicknessMin, "mn"}, {SurfaceSlot::IridescenceThicknessMax, "mx"}}, {SurfaceFlag::Iridescence}},
				{"normal", [] (LightGenerator & l) { l.declareSurfaceNormal("n"); }, {{SurfaceSlot::Normal, "n"}}, {SurfaceFlag::NormalMapping}},
				{"albedo (no flag)", [] (LightGenerator & l) { l.declareSurfaceAlbedo("a"); }, {{SurfaceSlot::Albedo, "a"}}, {}},
				{"the later declaration replaces", [] (LightGenerator & l) { l.declareSurfaceClearCoat("f1", "r1"); l.declareSurfaceClearCoat("f2", "r2"); },
					{{SurfaceSlot::ClearCoatFactor, "f2"}, {SurfaceSlot::ClearCoatRoughness, "r2"}}, {SurfaceFlag::ClearCoat}},
			};

			for ( const auto & testCase : cases )
			{
				SCOPED_TRACE(testCase.what);
				Surface surface;
				testCase.declare(surface.light);

				for ( const auto & [slot, expected] : testCase.slots )
				{
					// The slot is printed as its number because the trace names only the row, not
					// which of its slots differed.
					EXPECT_EQ(surface.light.surface(slot), expected) << static_cast< int >(slot);
				}

				// Runs over the whole flag range rather than the expected list, which is how
				// unwanted flags are caught. It relies on the enumerators being numbered without
				// gaps from 0 to SurfaceFlagCount - 1.
				for ( size_t flag = 0; flag < SurfaceFlagCount; ++flag )
				{
					const auto set = std::ranges::find(testCase.flags, static_cast< SurfaceFlag >(flag)) != testCase.flags.end();
					EXPECT_EQ(surface.light.isDeclared(static_cast< SurfaceFlag >(flag)), set) << "flag " << flag;
				}
			}
		}

		/** @brief What a builder answers for a declared surface. */
		struct BuilderCase
		{
			const char * what;
			// Part of the case because the normal's expression depends on it: with nothing
			// declared, the ambient pass wraps the interpolated normal in faceforward, which
			// negates it when it points along the view-space position, and the spot light pass
			// does not.
			RenderPassType pass;
			std::function< void (LightGenerator &) > declare;
			std::function< std::string (const LightGenerator &) > build;
			// Compared with the built std::string by content, character for character, so even a
			// change of spacing or parentheses in a builder fails the row.
			const char * expected;
		};

		TEST(LightGeneratorSurface, BuildersGiveTheirDefaultsAndCombinations)
		{
			const auto nothing = [] (LightGenerator &) { };
			// Each declared factor contributes a "(1.0 - x)" term and the terms are multiplied,
			// metalness first: M and T give "(1.0 - M) * (1.0 - T)". With neither declared the
			// weight is "1.0".
			const auto diffuse = [] (const LightGenerator & l) { return l.diffuseWeightShaderExpression(); };
			// A declared normal answers with the shader variable "N", not with the declared text
			// "n". If the declared expression is empty, the result falls back to the normalised
			// interpolated normal.
			const auto normal = [] (const LightGenerator & l) { return l.finalNormalViewSpaceExpression(); };

			const std::vector< BuilderCase > cases{
				{"default albedo", RenderPassType::PointLightPass, nothing, [] (const LightGenerator & l) { return l.albedoShaderExpression(); }, "vec4(1.0, 1.0, 1.0, 1.0)"},
				{"default roughness", RenderPassType::PointLightPass, nothing, [] (const LightGenerator & l) { return l.roughnessShaderExpression(); }, "0.5"},
				{"default metalness", RenderPassType::PointLightPass, nothing, [] (const LightGenerator & l) { return l.metalnessShaderExpression(); }, "0.0"},
				{"default diffuse weight", RenderPassType::PointLightPass, nothing, diffuse, "1.0"},
				{"metalness only", RenderPassType::PointLightPass, [] (LightGenerator & l) { l.declareSurfaceMetalness("M"); }, diffuse, "(1.0 - M)"},
				{"transmission only", RenderPassType::PointLightPass, [] (LightGenerator & l) { l.declareSurfaceTransmission("T", "", "", "", "", false); }, diffuse, "(1.0 - T)"},
				{"metalness and transmission", RenderPassType::PointLightPass, [] (LightGenerator & l) { l.declareSurfaceMetalness("M"); l.declareSurfaceTransmission("T", "", "", "", "", false); }, diffuse, "(1.0 - M) * (1.0 - T)"},
				{"normal map", RenderPassType::PointLightPass, [] (LightGenerator & l) { l.declareSurfaceNormal("n"); }, normal, "N"},
				{"normal map without its expression", RenderPassType::PointLightPass, [] (LightGenerator & l) { l.declareSurfaceNormal(""); }, normal, "normalize(svNormalViewSpace)"},
				{"interpolated normal, light pass", RenderPassType::SpotLightPass, nothing, normal, "normalize(svNormalViewSpace)"},
				{"interpolated normal, ambient pass", RenderPassType::AmbientPass, nothing, normal, "faceforward(normalize(svNormalViewSpace), svPositionViewSpace.xyz, normalize(svNormalViewSpace))"},
				{"iridescence without a texture", RenderPassType::PointLightPass, [] (LightGenerator & l) { l.declareSurfaceIridescence("f", "i", "100.0", "400.0", ""); },
					[] (const LightGenerator & l) { return l.iridescenceThicknessExpression(); }, "mix(100.0, 400.0, 1.0)"},
				{"iridescence with a texture", RenderPassType::PointLightPass, [] (LightGenerator & l) { l.declareSurfaceIridescence("f", "i", "100.0", "400.0", "t.g"); },
					[] (const LightGenerator & l) { return l.iridescenceThicknessExpression(); }, "mix(100.0, 400.0, t.g)"},
			};

			for ( const auto & testCase : cases )
			{
				SCOPED_TRACE(testCase.what);
				Surface surface{testCase.pass};
				// Has to come before the build call, which reads the generator through a const
				// reference and sees only what has been declared so far.
				testCase.declare(surface.light);
				EXPECT_EQ(testCase.build(surface.light), testCase.expected);
			}
		}

		/** @brief A declared surface and the values its material properties pack, each in [0, 1] or a bit. */
		struct PropertiesCase
		{
			const char * what;
			std::function< void (LightGenerator &) > declare;
			// The expected result, not an input. Without IBL, metalness 0.2 with roughness 0.6
			// gives 0.4, the larger of 0.2 and 1.0 - 0.6; metalness 0.8 with the same roughness
			// gives 0.8. A declared reflectivity overrides these and is clamped, so 1.7 ends as
			// 1.0.
			double reflectivity;
			// Response and intensity multiply: 0.8 with an occlusion of 1.0 at intensity 0.5 gives
			// 0.4. Undeclared, it is 1.0.
			double occlusion;
			// A strength of 0.0 removes the emission, but a strength of 2.0 leaves an amount of
			// 0.6 at 0.6 instead of raising it.
			double emission;
			double fog;
			// Clamped from below as well: a declared -3.0 is expected as 0.0.
			double dofMask;
			// Already in its final position, 0 or 1, since it is ORed into the first byte without
			// a shift.
			uint32_t deferredBit;
			// Either 0 or 2, also ORed unshifted. A declared 0.7 sets it and 0.3 leaves it clear.
			uint32_t lightFaceBit;
		};

		/** @brief The four bytes the decoder reads back, packed on the CPU from the values. */
		std::array< uint32_t, 4 >
		packed (const PropertiesCase & values)
		{
			// Adding 0.5 before the truncating cast rounds to the nearest of 16 levels: 0.4 gives
			// 6.5, then 6, and 1.0 gives 15.5, then 15. The value must lie in [0, 1], or it would
			// overflow the four bits or be negative.
			const auto nibble = [] (double value) { return static_cast< uint32_t >(value * 15.0 + 0.5); };

			// The shift leaves the low four bits of the first byte free for the two flags.
			// Reflectivity 0.4 alone gives 6 << 4 = 96; the deferred and light face row gives 0 |
			// 1 | 2 = 3. The 15s fill the halves that no case varies, so an occlusion of 0.4 packs
			// as 96 | 15 = 111.
			return {(nibble(values.reflectivity) << 4U) | values.deferredBit | values.lightFaceBit, (nibble(values.occlusion) << 4U) | 15U,
				(15U << 4U) | nibble(values.emission), (nibble(values.fog) << 4U) | nibble(values.dofMask)};
		}

		using LightGeneratorSurfaceGPU = Tests::LightEvaluationTest;

		/* The packed output as the GPU computes it: each field quantised, each rule of the reflectivity in its order. */
		TEST_F(LightGeneratorSurfaceGPU, MaterialPropertiesPackWhatTheDecoderReads)
		{
			/* Values are multiples of 1/15 so that v·15 + 0.5 sits half-way between two integers. */
			const std::vector< PropertiesCase > cases{
				{"nothing declared", [] (LightGenerator &) { }, 0.0, 1.0, 0.0, 1.0, 1.0, 0, 0},
				{"metalness and roughness", [] (LightGenerator & l) { l.declareSurfaceMetalness("0.2"); l.declareSurfaceRoughness("0.6"); }, 0.4, 1.0, 0.0, 1.0, 1.0, 0, 0},
				{"metal beyond the gloss", [] (LightGenerator & l) { l.declareSurfaceMetalness("0.8"); l.declareSurfaceRoughness("0.6"); }, 0.8, 1.0, 0.0, 1.0, 1.0, 0, 0},
				{"reflection from a texture", [] (LightGenerator & l) { l.declareSurfaceMetalness("0.8"); l.declareSurfaceRoughness("0.2"); l.setReflectionFromTexture(); }, 0.0, 1.0, 0.0, 1.0, 1.0, 0, 0},
				{"declared reflectivity wins", [] (LightGenerator & l) { l.setReflectionFromTexture(); l.declareSurfaceReflectivity("0.6"); }, 0.6, 1.0, 0.0, 1.0, 1.0, 0, 0},
				{"reflectivity clamped", [] (LightGenerator & l) { l.declareSurfaceReflectivity("1.7"); }, 1.0, 1.0, 0.0, 1.0, 1.0, 0, 0},
				{"IBL, roughness and metalness", [] (LightGenerator & l) {
					// The inputs tell the sources apart: 0.8 * (1.0 - 0.5) = 0.4, whereas the
					// reflection amount and the metalness are both 0.2 and would show up as 0.2 if
					// either were picked.
					l.declareSurfaceIBLIntensity("0.8"); l.declareSurfaceReflection("vec3(1.0)", "0.2"); l.declareSurfaceRoughness("0.5"); l.declareSurfaceMetalness("0.2"); }, 0.4, 1.0, 0.0, 1.0, 1.0, 0, 0},
				{"IBL without roughness", [] (LightGenerator & l) { l.declareSurfaceIBLIntensity("0.8"); l.declareSurfaceReflection("vec3(1.0)", "0.2"); }, 0.8, 1.0, 0.0, 1.0, 1.0, 0, 0},
				{"IBL without a reflection", [] (LightGenerator & l) { l.declareSurfaceIBLIntensity("0.8"); }, 0.0, 1.0, 0.0, 1.0, 1.0, 0, 0},
				{"reflection amount", [] (LightGenerator & l) { l.declareSurfaceReflection("vec3(1.0)", "0.4"); }, 0.4, 1.0, 0.0, 1.0, 1.0, 0, 0},
				{"occlusion response and intensity", [] (LightGenerator & l) { l.declareSurfaceAOResponse("0.8"); l.declareSurfaceAmbientOcclusion("1.0", "0.5"); }, 0.0, 0.4, 0.0, 1.0, 1.0, 0, 0},
				{"emission at strength 0", [] (LightGenerator & l) { l.declareSurfaceAutoIllumination("vec3(1.0)", "1.0"); l.declareSurfaceEmissiveStrength("0.0"); }, 0.0, 1.0, 0.0, 1.0, 1.0, 0, 0},
				{"emission at strength 2", [] (LightGenerator & l) { l.declareSurfaceAutoIllumination("vec3(1.0)", "0.6"); l.declareSurfaceEmissiveStrength("2.0"); }, 0.0, 1.0, 0.6, 1.0, 1.0, 0, 0},
				{"fog and depth of field", [] (LightGenerator & l) { l.declareSurfaceFogResponse("0.2"); l.declareSurfaceDOFMask("-3.0"); }, 0.0, 1.0, 0.0, 0.2, 0.0, 0, 0},
				{"deferred and light face", [] (LightGenerator & l) { l.declareSurfaceDeferredLightingCondition("1.0 > 0.5"); l.declareSurfaceLightFace("0.7"); }, 0.0, 1.0, 0.0, 1.0, 1.0, 1, 2},
				{"light face off", [] (LightGenerator & l) { l.declareSurfaceDeferredLightingCondition("false"); l.declareSurfaceLightFace("0.3"); }, 0.0, 1.0, 0.0, 1.0, 1.0, 0, 0},
			};

			std::string body;

			for ( size_t index = 0; index < cases.size(); ++index )
			{
				Surface surface;
				cases[index].declare(surface.light);
				// The case index doubles as the index in the shader's result array, which lets the
				// second loop pair values with cases. The declarations use only literals, so they
				// bring no uniform or texture of their own into the body.
				body += "\tresults.values[" + std::to_string(index) + "] = " + surface.light.materialPropertiesExpression() + ";\n";
			}

			const auto values = this->evaluate(nullptr, body, static_cast< uint32_t >(cases.size()));
			// Fatal on purpose: the loop below dereferences the optional, so the test must stop
			// here when there is no result.
			ASSERT_TRUE(values.has_value());

			for ( size_t index = 0; index < cases.size(); ++index )
			{
				SCOPED_TRACE(cases[index].what);
				const auto expected = packed(cases[index]);

				for ( size_t channel = 0; channel < 4; ++channel )
				{
					/* The byte an 8-bit unorm attachment stores. */
					EXPECT_EQ(static_cast< uint32_t >(std::lround((*values)[index][channel] * 255.0F)), expected[channel]) << "channel " << channel;
				}
			}
		}
	}
}
