/*
 * Builds materials from a table and checks that the GLSL generated from each of them compiles and
 * validates. The parameterised test takes a row index, builds that row's material once, generates
 * a program for each usable mix of scene rendering, bindless textures and lighting, then does the
 * same for the shadow program. A separate test assembles a mesh stage by hand around the
 * displacement code of a height-mapped material. The row table is read both while gtest registers
 * the tests and while they run, so it lives inside a function. The setters and generators run
 * inside fatal assertions, which makes the order of calls matter: a material has to be built whole
 * before any stage is generated from it.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/Material/MaterialTesting.hpp"
#include "Graphics/Material/StandardProgramTesting.hpp"
#include "Support/ExternalTool.hpp"
#include "Tessaline/MeshShader.hpp"
#include "Tessaline/Types.hpp"

/* The compile table of the standard material: one material per row, each crossed with the scene-rendering and bindless
 * switches and with the unlit colour, the ambient lighting and a light pass; plus its shadow-casting program. Every
 * generated stage compiles with glslang and passes spirv-val. */

namespace Ovl::Graphics::Material
{
	namespace
	{
		using namespace ShaderTesting;
		using Channel = Component::Texture::Channel;
		using Color = StandardResource::Color;

		// One row of the table. The test hands both fields to createdMaterial, so a row holds
		// nothing but the description of a material; the switches it is crossed with belong to the
		// test body.
		struct CompileRow
		{
			// Serves as the material's name and, once its punctuation is replaced, as the suffix
			// of the gtest case. Two rows must therefore still differ after every character that
			// is not alphanumeric has become an underscore.
			const char * name;
			// Returns void because gtest's fatal assertions expand to a plain return, which would
			// not compile in a function with a result.
			std::function< void (StandardResource &) > build;
		};

		// One colour for all the transmission rows, so that they differ by the source of the light
		// they transmit and not by its tint.
		const Color Attenuation{0.9F, 0.95F, 1.0F, 1.0F};

		// Has the signature of CompileRow::build, so it stands in the table as a row by itself and
		// is also called from the lambdas that add an option on top. A fatal failure here returns
		// from this function only; the calling lambda carries on with its next line.
		void
		grabPass (StandardResource & material)
		{
			ASSERT_TRUE(material.setTransmissionComponentFromGrabPass(0.9F, Attenuation, 2.0F, 0.1F));
		}

		/* A texture component of each kind, then the combinations and options the material has. */
		const std::vector< CompileRow > & compileRows ()
		{
			// A function-local static is built on the first call, whoever makes it. The test
			// registration needs the row count before any test body runs, and a namespace-scope
			// table in another position could not promise to be ready by then. Later calls return
			// the same vector, so references to its rows stay valid.
			static const std::vector< CompileRow > rows{
				{"no texture", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(Color{0.5F, 0.25F, 0.125F, 1.0F})); }},
				{"albedo", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(texture2D("albedo"), false)); }},
				{"normal", [] (StandardResource & m) { ASSERT_TRUE(m.setNormalComponent(texture2D("normal", false), 0.8F)); }},
				{"roughness", [] (StandardResource & m) { ASSERT_TRUE(m.setRoughnessComponent(texture2D("rough", false), 0.7F, false, Channel::Green)); }},
				{"glossiness roughness", [] (StandardResource & m) { ASSERT_TRUE(m.setRoughnessComponent(texture2D("gloss", false), 1.0F, true, Channel::Alpha)); }},
				{"metalness", [] (StandardResource & m) { ASSERT_TRUE(m.setMetalnessComponent(texture2D("metal", false), 1.0F, Channel::Blue)); }},
				{"specular", [] (StandardResource & m) { ASSERT_TRUE(m.setSpecularComponent(texture2D("specular", false), 0.8F)); }},
				{"specular colour", [] (StandardResource & m) { ASSERT_TRUE(m.setSpecularColorComponent(texture2D("specularColor"), Color{1.0F, 0.9F, 0.8F, 1.0F})); }},
				{"auto-illumination", [] (StandardResource & m) { ASSERT_TRUE(m.setAutoIlluminationComponent(texture2D("glow"), 2.0F)); }},
				{"opacity, blended", [] (StandardResource & m) { ASSERT_TRUE(m.setOpacityComponent(texture2D("mask", false), 1.0F, Channel::Red)); m.enableBlending(BlendingMode::Normal); }},
				{"ambient occlusion", [] (StandardResource & m) { ASSERT_TRUE(m.setAmbientOcclusionComponent(texture2D("ao", false), 1.0F, Channel::Red)); }},
				{"reflectivity map", [] (StandardResource & m) { ASSERT_TRUE(m.setReflectivityMapComponent(texture2D("reflectivity", false))); }},
				{"clear coat", [] (StandardResource & m) { ASSERT_TRUE(m.setClearCoatComponent(texture2D("coat", false), 0.1F, 1.0F, Channel::Red)); }},
				{"clear coat roughness", [] (StandardResource & m) { ASSERT_TRUE(m.setClearCoatRoughnessComponent(texture2D("coatRough", false), 1.0F, 0.2F, Channel::Green)); }},
				{"clear coat with its normal", [] (StandardResource & m) {
					// The coat has a factor map here as well as its normal map, so the coat code
					// has to cope with two textures of its own.
					ASSERT_TRUE(m.setClearCoatComponent(texture2D("coat", false), 0.1F, 1.0F, Channel::Red));
					ASSERT_TRUE(m.setClearCoatNormalComponent(texture2D("coatNormal", false), 1.0F));
				}},
				{"clear coat with its normal under the environment", [] (StandardResource & m) {
					// No factor map this time: the coat's strength comes from the uniform set on
					// the next line, and the coat normal has to work with the environment
					// reflection instead.
					ASSERT_TRUE(m.setClearCoatNormalComponent(texture2D("coatNormal", false), 1.0F));
					m.setClearCoatFactor(1.0F);
					ASSERT_TRUE(m.setReflectionComponentFromEnvironmentCubemap(1.0F));
				}},
				{"subsurface thickness", [] (StandardResource & m) { ASSERT_TRUE(m.setSubsurfaceComponent(0.5F, 0.1F, Color{1.0F, 0.3F, 0.2F, 1.0F})); ASSERT_TRUE(m.setSubsurfaceThicknessComponent(texture2D("thickness", false))); }},
				{"sheen", [] (StandardResource & m) { ASSERT_TRUE(m.setSheenComponent(texture2D("sheen"), 0.5F)); }},
				{"sheen roughness", [] (StandardResource & m) { ASSERT_TRUE(m.setSheenRoughnessComponent(texture2D("sheenRough", false), Color{0.5F, 0.5F, 0.5F, 1.0F}, 0.5F, Channel::Alpha)); }},
				{"an anisotropy map", [] (StandardResource & m) { ASSERT_TRUE(m.setAnisotropyComponent(texture2D("anisotropy", false), 0.8F, 0.0F)); }},
				{"transmission map", [] (StandardResource & m) { ASSERT_TRUE(m.setTransmissionComponent(texture2D("transmission", false), Attenuation, 2.0F, 0.1F)); }},
				{"volume thickness", [] (StandardResource & m) { ASSERT_TRUE(m.setTransmissionComponent(0.9F, Attenuation, 2.0F, 0.1F)); ASSERT_TRUE(m.setVolumeThicknessComponent(texture2D("volume", false))); }},
				{"iridescence", [] (StandardResource & m) { ASSERT_TRUE(m.setIridescenceComponent(texture2D("iridescence", false), 1.3F, 100.0F, 400.0F)); }},
				{"iridescence thickness", [] (StandardResource & m) { ASSERT_TRUE(m.setIridescenceComponent(0.8F, 1.3F, 100.0F, 400.0F)); ASSERT_TRUE(m.setIridescenceThicknessComponent(texture2D("film", false), 100.0F, 400.0F)); }},
				{"packed albedo with opacity and occlusion", [] (StandardResource & m) {
					// The same texture object goes to the albedo and to the opacity, which reads
					// its alpha channel. Calling texture2D twice would describe two textures and
					// would no longer exercise the sharing.
					const auto packed = texture2D("Packed/Albedo/0");
					ASSERT_TRUE(m.setAlbedoComponent(packed, true));
					ASSERT_TRUE(m.setOpacityComponent(packed, 1.0F, Channel::Alpha));
					ASSERT_TRUE(m.setAmbientOcclusionComponent(texture2D("Packed/Data/0", false), 1.0F, Channel::Green));
					m.enableBlending(BlendingMode::Normal);
				}},
				{"height with POM 16", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(texture2D("bricks"), false)); ASSERT_TRUE(m.setHeightComponent(texture2D("height", false), 0.05F, Channel::Red)); m.setParallaxIterations(16); }},
				{"transmission by value", [] (StandardResource & m) { ASSERT_TRUE(m.setTransmissionComponent(0.9F, Attenuation, 2.0F, 0.1F)); }},
				{"transmission by grab pass", grabPass},
				{"grab pass with a normal map", [] (StandardResource & m) { ASSERT_TRUE(m.setNormalComponent(texture2D("normal", false), 1.0F)); grabPass(m); }},
				{"grab pass, dispersion 0", [] (StandardResource & m) { grabPass(m); ASSERT_TRUE(m.setDispersionComponent(0.0F)); }},
				{"grab pass, dispersion 0.1", [] (StandardResource & m) { grabPass(m); ASSERT_TRUE(m.setDispersionComponent(0.1F)); }},
				{"grab pass with depth-based opacity", [] (StandardResource & m) { grabPass(m); ASSERT_TRUE(m.enableDepthBasedOpacity(true)); }},
				{"environment transmission with depth-based opacity", [] (StandardResource & m) { ASSERT_TRUE(m.setTransmissionComponent(0.9F, Attenuation, 2.0F, 0.1F)); ASSERT_TRUE(m.enableDepthBasedOpacity(true)); }},
				{"reflection cubemap texture", [] (StandardResource & m) { ASSERT_TRUE(m.setReflectionComponent(cubemap("sky"))); }},
				{"reflection cubemap render target", [] (StandardResource & m) { ASSERT_TRUE(m.setReflectionComponentFromRenderTarget(std::make_shared< TargetTexture >(VK_IMAGE_VIEW_TYPE_CUBE))); }},
				{"refraction cubemap texture", [] (StandardResource & m) { ASSERT_TRUE(m.setRefractionComponent(cubemap("sky"), 1.33F)); }},
				{"refraction cubemap render target", [] (StandardResource & m) { ASSERT_TRUE(m.setRefractionComponentFromRenderTarget(std::make_shared< TargetTexture >(VK_IMAGE_VIEW_TYPE_CUBE), 1.33F)); }},
				{"reflection and refraction cubemaps", [] (StandardResource & m) { ASSERT_TRUE(m.setReflectionComponent(cubemap("sky"))); ASSERT_TRUE(m.setRefractionComponent(cubemap("sky"), 1.33F)); }},
				{"environment reflection", [] (StandardResource & m) { ASSERT_TRUE(m.setReflectionComponentFromEnvironmentCubemap(1.0F)); }},
				{"shore foam", [] (StandardResource & m) { ASSERT_TRUE(m.enableShoreFoam(Color{0.9F, 0.95F, 1.0F, 1.0F}, 1.5F, 0.6F, 0.25F, 0.8F)); }},
				{"shore foam over a grab pass with depth-based opacity", [] (StandardResource & m) { grabPass(m); ASSERT_TRUE(m.enableDepthBasedOpacity(true)); ASSERT_TRUE(m.enableShoreFoam(Color{0.9F, 0.95F, 1.0F, 1.0F}, 1.5F, 0.6F, 0.25F, 0.8F)); }},
				{"environment refraction", [] (StandardResource & m) { ASSERT_TRUE(m.setRefractionComponentFromEnvironmentCubemap(1.33F)); }},
				{"environment refraction, dispersion 0.1", [] (StandardResource & m) { ASSERT_TRUE(m.setRefractionComponentFromEnvironmentCubemap(1.33F)); ASSERT_TRUE(m.setDispersionComponent(0.1F)); }},
				{"environment transmission", [] (StandardResource & m) { ASSERT_TRUE(m.setTransmissionComponent(0.9F, Attenuation, 2.0F, 0.1F)); }},
				{"environment reflection, refraction and transmission", [] (StandardResource & m) {
					ASSERT_TRUE(m.setReflectionComponentFromEnvironmentCubemap(1.0F));
					ASSERT_TRUE(m.setRefractionComponentFromEnvironmentCubemap(1.33F));
					ASSERT_TRUE(m.setTransmissionComponent(0.9F, Attenuation, 2.0F, 0.1F));
				}},
				{"an imposter", [] (StandardResource & m) {
					ASSERT_TRUE(m.setAlbedoComponent(texture2D("imposterAlbedo"), true));
					ASSERT_TRUE(m.setNormalComponent(texture2D("imposterNormal", false), 1.0F));
					// Set directly on the flag word, after the two maps and before the hashed
					// test, so the row covers the imposter code together with hashed discarding.
					m.enableFlag(Imposter);
					ASSERT_TRUE(m.enableHashedAlphaTest());
				}},
				{"vertex colour", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(texture2D("albedo"), false)); m.enableVertexColor(); }},
				{"plain alpha test", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(texture2D("leaves"), true)); ASSERT_TRUE(m.enableAlphaTest(0.5F)); }},
				{"plain alpha test on an opacity map", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(texture2D("leaves"), false)); ASSERT_TRUE(m.setOpacityComponent(texture2D("mask", false), 1.0F, Channel::Green)); ASSERT_TRUE(m.enableAlphaTest(0.5F)); }},
				{"hashed alpha test", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(texture2D("leaves"), true)); ASSERT_TRUE(m.enableHashedAlphaTest()); }},
				{"unlit", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(texture2D("albedo"), false)); ASSERT_TRUE(m.setAutoIlluminationComponent(Color{1.0F, 1.0F, 1.0F, 1.0F}, 2.0F)); m.enableUnlit(); }},
			};

			return rows;
		}

		// The parameter is an index into the table and not the row itself, so gtest has only a
		// number to copy and print, and the name generator can look up the same row.
		class StandardProgramCompileTest : public ::testing::TestWithParam< size_t > { };

		/* Each generated stage compiles and validates; a failure shows the stage's source. */
		void
		expectProgramCompiles (const MaterialProgram & program)
		{
			// Both pointers are dereferenced below, so the null checks have to be fatal. They
			// leave only this function, which is why the callers wrap the call in
			// ASSERT_NO_FATAL_FAILURE.
			ASSERT_NE(program.vertex, nullptr);
			ASSERT_NE(program.fragment, nullptr);
			ASSERT_NO_FATAL_FAILURE(Tests::expectCompiles(*program.vertex, Tests::ShaderStage::Vertex));
			ASSERT_NO_FATAL_FAILURE(Tests::expectCompiles(*program.fragment, Tests::ShaderStage::Fragment));
		}
	}

	// Two scene-rendering values, two bindless values and three lightings give twelve mixes. The
	// four that are lit without scene rendering are skipped, which leaves eight programs, and the
	// shadow program makes nine for each row.
	TEST_P(StandardProgramCompileTest, EveryStageCompilesUnderEachSwitch)
	{
		OVALIS_REQUIRE_TOOL("spirv-val");

		// Uses at(), so an index beyond the table throws instead of reading past its end.
		const auto & row = compileRows().at(GetParam());
		// One material serves all nine programs. Generating a program must therefore leave the
		// material fit for the next one, which this test checks in passing.
		const auto material = createdMaterial(row.name, row.build);

		for ( const bool sceneRendering : {false, true} )
		{
			for ( const bool bindless : {false, true} )
			{
				for ( const auto lighting : {Lighting::Unlit, Lighting::Ambient, Lighting::Directional} )
				{
					/* Only the scene-rendering generator lights a program, and it always carries its flag: the light
					 * generator's reflection and transmission terms read the reflection frame declared under it. */
					if ( lighting != Lighting::Unlit && !sceneRendering )
					{
						continue;
					}

					const ProgramVariant variant{sceneRendering, bindless, lighting};
					// Names the variant in any failure reported below it. The trace ends with the
					// loop iteration, so labels do not pile up from one variant to the next.
					SCOPED_TRACE(variant.label());
					// A new program for each variant, so that no stage of the previous one can
					// satisfy the null checks.
					MaterialProgram program;
					ASSERT_NO_FATAL_FAILURE(generateMaterialProgram(program, *material, variant));
					ASSERT_NO_FATAL_FAILURE(expectProgramCompiles(program));
				}
			}
		}

		// Declared after the loops, where the variant labels have gone out of scope, so a failure
		// of the shadow program carries this label alone.
		SCOPED_TRACE("shadow program");
		MaterialProgram shadow;
		ASSERT_NO_FATAL_FAILURE(generateShadowProgram(shadow, *material));
		ASSERT_NO_FATAL_FAILURE(expectProgramCompiles(shadow));
	}

	/* The height row in the mesh stage of a mesh-shading surface: the relief depth of each vertex from the height map. */
	TEST(StandardMeshStageCompileTest, TheReliefDepthCompilesInAMeshStage)
	{
		OVALIS_REQUIRE_TOOL("spirv-val");

		// The handover runs from 4 to 12, and the stage below uses a distance of 6, which lies
		// inside that range.
		const auto relief = createdMaterial("Relief", [] (StandardResource & m) { ASSERT_TRUE(m.setHeightComponent(texture2D("height", false), 0.05F, Channel::Green)); m.setParallaxHandover(4.0F, 12.0F); });
		InstanceWithGeometry instance{FullGeometry};
		Tessaline::Program program{"Relief", "460", "core"};
		// The limits of 4 vertices and 2 primitives agree with the counts "4u" and "2u" given to
		// the vertex and primitive sources below. Change them together.
		auto * mesh = program.initMeshShader("ReliefMesh", Tessaline::MeshOutputTopology::Triangles, 4, 2, {4, 1, 1});
		ASSERT_NE(mesh, nullptr);
		declareVertexBlocks(*mesh, instance.generator, *relief);

		// Receives GLSL text, which is then pasted into the vertex source. The names passed to the
		// generator must match the constants declared ahead of the pasted text, and msDepth must
		// match the name read after it.
		std::string depth;
		ASSERT_TRUE(relief->generateSurfaceDisplacementCode(instance.generator, *mesh, "msUV", "msUVStep", "msMetresPerUV", "msDistance", "msDepth", depth));

		/* A unit square of four vertices, each pushed down by its depth. */
		mesh->setVertexSource("4u",
			"\t\tconst vec2 msUV = vec2(float(msVertexIndex & 1u), float(msVertexIndex >> 1u));\n"
			"\t\tconst float msUVStep = 1.0;\n\t\tconst float msMetresPerUV = 2.0;\n\t\tconst float msDistance = 6.0;\n"
			"\t\t" + depth + "\n"
			"\t\tconst vec3 vaVertex = vec3(msUV.x, -msDepth, msUV.y);\n",
			{Graphics::VertexAttributeType::Position});
		// The vertices are numbered by bits: bit 0 gives x and bit 1 gives y, so 0 is (0,0), 1 is
		// (1,0), 2 is (0,1) and 3 is (1,1). The triangles 0-2-1 and 1-2-3 share the edge between 1
		// and 2 and cover the square with the same winding.
		mesh->setPrimitiveSource("2u", "\t\tgl_PrimitiveTriangleIndicesEXT[msPrimitiveIndex] = msPrimitiveIndex == 0u ? uvec3(0u, 2u, 1u) : uvec3(1u, 2u, 3u);\n");
		// The position output has to be requested before generateSourceCode, which writes the
		// final text.
		ASSERT_TRUE(mesh->requestSynthesizeInstruction(Tessaline::Keys::ShaderVariable::Position, Tessaline::VariableScope::ToNextStage));
		ASSERT_TRUE(mesh->generateSourceCode(instance.generator));

		// Compiling alone would not show that the handover was generated at all, so the text is
		// searched for its opening condition, which compares the end of the range with its start.
		// The whole source is printed if it is absent.
		EXPECT_NE(mesh->sourceCode().find("const float msDepthHandover = ubMaterial.parallaxHandover.y > ubMaterial.parallaxHandover.x ?"), std::string::npos) << mesh->sourceCode();
		Tests::expectCompiles(*mesh, Tests::ShaderStage::Mesh);
	}

	// The range is half-open, from 0 up to the number of rows, so a row added to the table becomes
	// a test case without any change here.
	INSTANTIATE_TEST_SUITE_P(Rows, StandardProgramCompileTest, ::testing::Range< size_t >(0, compileRows().size()), [] (const ::testing::TestParamInfo< size_t > & row) {
		std::string name;

		for ( const char character : std::string{compileRows().at(row.param).name} )
		{
			// gtest accepts only alphanumerics and underscores in a parameter name: "grab pass,
			// dispersion 0.1" becomes "grab_pass__dispersion_0_1". The cast is needed because
			// std::isalnum is undefined for a negative char.
			name += std::isalnum(static_cast< unsigned char >(character)) != 0 ? character : '_';
		}

		return name;
	});
}
