/*
 * Builds PBR materials in many configurations, generates their fragment shader code and checks the
 * resulting GLSL text. In the text tests a build function configures a material, createdMaterial()
 * makes it, fragmentSource() generates and compiles its unlit program, and occurrences() counts
 * the expected lines in the returned source. The failure tests call generateFragmentShaderCode()
 * directly instead, because they need its return value and the error traces it leaves. The last
 * test reflects the compiled source to pin the layout of the material's uniform block. The
 * expected strings are exact GLSL, so renaming a shader variable or changing the spacing of an
 * emitted line has to be matched here.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/Material/MaterialTesting.hpp"
#include "Graphics/Material/StandardProgramTesting.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/TraceCapture.hpp"
#include "Tessaline/Names.hpp"

/* The standard material's fragment share: what each section writes, in which order, under which switches, and the
 * messages of the sections that fail. */

namespace Ovl::Graphics::Material
{
	namespace
	{
		using namespace ShaderTesting;
		using Channel = Component::Texture::Channel;
		using Color = StandardResource::Color;
		using Severity = Base::Severity;
		using Build = std::function< void (StandardResource &) >;

		// The trace tag under which the material reports its errors. Messages are counted by
		// severity, tag and full text together.
		constexpr auto Tag{StandardResource::ClassId};
		// Shared by the environment and the grab-pass transmission builds, so their materials do
		// not differ by attenuation colour.
		const Color Attenuation{0.9F, 0.95F, 1.0F, 1.0F};

		/** @brief How often a text occurs in a source. */
		size_t
		occurrences (const std::string & source, const std::string & text)
		{
			// Counting, rather than a plain find, lets a test tell a line written once from the
			// same line written twice. A repeated declaration would be a redefinition in GLSL.
			size_t count = 0;

			// The search resumes behind the whole match, so overlapping matches are not counted:
			// "aa" occurs once in "aaa". The text must not be empty, because its length is what
			// moves the position forward.
			for ( auto position = source.find(text); position != std::string::npos; position = source.find(text, position + text.size()) )
			{
				++count;
			}

			return count;
		}

		/** @brief The fragment source of the material's unlit program under the switches; compiled and validated on the way. */
		std::string
		fragmentSource (const StandardResource & material, bool sceneRendering, bool bindless, const std::shared_ptr< const RenderTarget::Abstract > & target = nullptr)
		{
			// The full geometry is given to each program, so a case depends on the material, the
			// two switches and the target, not on missing vertex attributes. The target stays null
			// unless a test passes one.
			MaterialProgram program{FullGeometry, target};
			generateMaterialProgram(program, material, {sceneRendering, bindless, Lighting::Unlit});

			// Without a fragment shader there is nothing to compile. The empty string then gives a
			// count of 0 for each expected text, which fails the case that lists it.
			if ( program.fragment == nullptr )
			{
				return {};
			}

			// Text comparison alone would accept a line that reads a variable declared later or
			// not at all. Compiling here means each source the tests compare is also checked as a
			// complete shader.
			Tests::expectCompiles(*program.fragment, Tests::ShaderStage::Fragment);

			return program.fragment->sourceCode();
		}
	}

	TEST(StandardFragmentCodeTest, AnUncreatedMaterialWritesNoFragmentCode)
	{
		// Constructed directly, not through createdMaterial(), so the material is still in its
		// uncreated state when the generation is asked for.
		StandardResource fresh{Tests::FakeServiceProvider::instance(), "Fresh"};
		Tests::FakeGenerator generator;
		LitLightGenerator light;
		Tessaline::FragmentShader fragment{"Fresh", "460", "core"};
		// The capture is in place before the call whose error it has to count.
		Tests::TraceCapture traces;

		EXPECT_FALSE(fresh.generateFragmentShaderCode(generator, light.generator, fragment));
		// The message is matched to the letter, including the spacing around the exclamation mark,
		// and must be reported exactly once.
		EXPECT_EQ(traces.count(Severity::Error, Tag, "The PBR material 'Fresh' is not created !It can't generate a fragment shader source code."), 1U);
		// The refusal comes before anything is written: the shader given by the caller has neither
		// a uniform block nor an instruction afterwards.
		EXPECT_TRUE(fragment.uniformBlocks().empty());
		EXPECT_TRUE(fragment.topInstructions().empty());
	}

	TEST(StandardFragmentCodeTest, TheChannelsWriteTheirQuotedLines)
	{
		/* The albedo's coordinates: lane [0][3] of "uvwIndex", the slot's scale, rotation and offset on the primary set. */
		const std::string slot = "int(ubMaterial.uvwIndex[0][3])";
		// The slot is read from the uniform block at run time, so its expression appears six times
		// in the coordinates instead of a literal index. The order matters: scale the primary
		// coordinates, rotate them with the 2x2 matrix, then add the offset from zw.
		const std::string albedoCoordinates = "(mat2(ubMaterial.uvwRotation[" + slot + "].x, -ubMaterial.uvwRotation[" + slot + "].y, ubMaterial.uvwRotation[" + slot + "].y, ubMaterial.uvwRotation[" + slot + "].x)"
			" * (sv2DTexCoord0 * ubMaterial.uvwTransform[" + slot + "].xy) + ubMaterial.uvwTransform[" + slot + "].zw)";
		// Only the opening of the expression, enough to prove that the normal map uses its own
		// lane [1][2] and not the albedo's [0][3]. In the normal case, with a scale of 0.8, a
		// sampled xy of (0.6, 0) gives z = sqrt(1 - 0.36) = 0.8. The scale touches xy only, so
		// (0.48, 0, 0.8) is what gets normalized.
		const std::string normalCoordinates = "(mat2(ubMaterial.uvwRotation[int(ubMaterial.uvwIndex[1][2])].x";

		struct Case
		{
			const char * label;
			// Returns nothing because the ASSERT macros used inside need a void function. A failed
			// ASSERT leaves the build function only; the test itself goes on and reports the
			// failure.
			Build build;
			// Texts that must occur exactly once in the source. They may be fragments of a line,
			// which allows a check to skip the long coordinates in the middle.
			std::vector< std::string > present;
			// Texts that must not occur at all, used to prove that another branch was not taken as
			// well.
			std::vector< std::string > absent;
		};

		// Some values through the expected lines: a gloss sample of 0.3 becomes a roughness of 0.7
		// before any further factor; an anisotropy sample of 0.75 in red becomes a direction
		// component of 0.5, and 0.5 in blue with a strength of 0.8 gives 0.4. The cut-out cases
		// check which value is compared with the threshold: the albedo's alpha, the opacity
		// amount, or the alpha after the vertex colour was multiplied in.
		for ( const auto & testCase : std::vector< Case >{
			{"albedo map", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(texture2D("albedo"), false)); },
				{"const vec4 SurfaceAlbedoColor = texture(uAlbedoSampler, " + albedoCoordinates + ") * ubMaterial.albedoColor;"}, {"discard"}},
			{"normal map", [] (StandardResource & m) { ASSERT_TRUE(m.setNormalComponent(texture2D("normal", false), 0.8F)); },
				{"const vec2 SurfaceNormalVector_xy = texture(uNormalSampler, " + normalCoordinates,
				 "const vec3 SurfaceNormalVector = normalize(vec3(SurfaceNormalVector_xy * ubMaterial.normalScale, sqrt(max(1.0 - dot(SurfaceNormalVector_xy, SurfaceNormalVector_xy), 0.0))));"}, {}},
			{"clear-coat normal map", [] (StandardResource & m) { ASSERT_TRUE(m.setClearCoatNormalComponent(texture2D("coatNormal", false), 1.0F)); },
				{"const vec3 SurfaceClearCoatNormal = normalize(vec3(SurfaceClearCoatNormal_xy * ubMaterial.clearCoatNormalScale, sqrt(max(1.0 - dot(SurfaceClearCoatNormal_xy, SurfaceClearCoatNormal_xy), 0.0))));"}, {}},
			{"glossiness", [] (StandardResource & m) { ASSERT_TRUE(m.setRoughnessComponent(texture2D("gloss", false), 1.0F, true, Channel::Alpha)); },
				{"const float SurfaceRoughness = (1.0 - texture(uRoughnessSampler, "}, {}},
			{"a channel past alpha reads red", [] (StandardResource & m) { ASSERT_TRUE(m.setMetalnessComponent(texture2D("metal", false), 1.0F, static_cast< Channel >(7))); },
				{"const float SurfaceMetalness = texture(uMetalnessSampler, ", ").r * ubMaterial.metalness;"}, {}},
			{"anisotropy", [] (StandardResource & m) { ASSERT_TRUE(m.setAnisotropyComponent(texture2D("anisotropy", false), 0.8F, 0.0F)); },
				{"const vec2 SurfaceAnisotropy_dir = SurfaceAnisotropy_raw.rg * 2.0 - 1.0;", "const float SurfaceAnisotropy = ubMaterial.anisotropy * SurfaceAnisotropy_raw.b;"}, {}},
			/* The cut-out belongs to the albedo without an opacity map, to the opacity map otherwise. */
			{"albedo cut-out", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(texture2D("leaves"), true)); ASSERT_TRUE(m.enableAlphaTest(0.5F)); },
				{"if ( SurfaceAlbedoColor.a < ubMaterial.alphaThreshold ) { discard; }"}, {}},
			{"opacity cut-out", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(texture2D("leaves"), true)); ASSERT_TRUE(m.setOpacityComponent(texture2D("mask", false), 1.0F, Channel::Green)); ASSERT_TRUE(m.enableAlphaTest(0.5F)); },
				{").g * ubMaterial.opacity;", "if ( SurfaceOpacityAmount < ubMaterial.alphaThreshold ) { discard; }"}, {"SurfaceAlbedoColor.a <"}},
			{"hashed cut-out of the vertex-coloured albedo", [] (StandardResource & m) { m.enableVertexColor(); ASSERT_TRUE(m.enableHashedAlphaTest()); },
				{"const vec4 SurfaceAlbedoFinal = ubMaterial.albedoColor * svPrimaryVertexColor;", "if ( SurfaceAlbedoFinal.a < hashedAlphaThreshold(svRestPositionModelSpace) ) { discard; }"}, {}},
			{"alpha test without an albedo or vertex colour", [] (StandardResource & m) { ASSERT_TRUE(m.enableAlphaTest(0.5F)); }, {}, {"discard"}},
		} )
		{
			// Adds the label to each failure message of this pass, since the same expectations run
			// for all the cases.
			SCOPED_TRACE(testCase.label);
			const auto material = createdMaterial("Channels", testCase.build);
			// Scene rendering and bindless are both off, so the cases see the component sections
			// without the environment reads that depend on those switches.
			const auto source = fragmentSource(*material, false, false);

			for ( const auto & text : testCase.present )
			{
				// A count of 2 fails as well as a count of 0. The whole source is printed, as the
				// cause is often a line near the expected one.
				EXPECT_EQ(occurrences(source, text), 1U) << text << "\n" << source;
			}

			for ( const auto & text : testCase.absent )
			{
				EXPECT_EQ(occurrences(source, text), 0U) << text << "\n" << source;
			}
		}
	}

	TEST(StandardFragmentCodeTest, TheParallaxRunsFirstAndEveryLaterReadTakesItsCoordinates)
	{
		// Albedo and normal are set before the height, so the march coming first in the source
		// cannot be a result of the order of these calls.
		const auto relief = createdMaterial("Relief", [] (StandardResource & m) {
			ASSERT_TRUE(m.setAlbedoComponent(texture2D("bricks"), false));
			ASSERT_TRUE(m.setNormalComponent(texture2D("bricksNormal", false), 1.0F));
			ASSERT_TRUE(m.setHeightComponent(texture2D("height", false), 0.05F, Channel::Red));
			// The 16 does not become a loop bound in the source: the loops expected below keep
			// their constant limits of 64 and 5.
			m.setParallaxIterations(16);
		});

		const auto source = fragmentSource(*relief, true, false);
		const auto march = source.find("vec2 pomTexCoords = sv2DTexCoord0;");
		// Stops here when the march is missing, because the position is the reference for the
		// order checks that follow.
		ASSERT_NE(march, std::string::npos) << source;

		/* The march's fixed bounds, then the maps read the displaced coordinates. */
		EXPECT_NE(source.find("for ( int pomIndex = 0; pomIndex < 64; ++pomIndex ) {"), std::string::npos);
		EXPECT_NE(source.find("for ( int pomStep = 0; pomStep < 5; ++pomStep ) {"), std::string::npos);
		// A lower position in the source means an earlier statement. Both maps read pomTexCoords,
		// so its declaration has to stand before them.
		EXPECT_LT(march, source.find("const vec2 SurfaceNormalVector_xy"));
		EXPECT_LT(march, source.find("const vec4 SurfaceAlbedoColor"));
		// The same scale expression as for a plain albedo, with pomTexCoords in the place of
		// sv2DTexCoord0. The displacement is applied before the slot's transform, not after it.
		EXPECT_NE(source.find("(pomTexCoords * ubMaterial.uvwTransform[int(ubMaterial.uvwIndex[0][3])].xy)"), std::string::npos) << source;

		/* The next generation without a height map reads the plain coordinates again. */
		const auto flat = createdMaterial("Flat", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(texture2D("bricks"), false)); });
		EXPECT_EQ(occurrences(fragmentSource(*flat, true, false), "pomTexCoords"), 0U);
	}

	TEST(StandardFragmentCodeTest, TheEnvironmentSectionsFollowTheSwitches)
	{
		/* The prefiltered cube of the view, slot 2, inside the non-uniform index: double parentheses. */
		const std::string prefiltered = "uBindlessTexturesCube[nonuniformEXT(" + Tessaline::ViewIBLCubeIndex(2) + ")]";
		// Pins the helper's text first, since the expected strings below are built from it. The
		// helper brings its own parentheses and nonuniformEXT() adds the second pair. The cube is
		// read at a level of roughness times 5, so a roughness of 0.5 reads level 2.5.
		ASSERT_EQ(prefiltered, "uBindlessTexturesCube[nonuniformEXT((ubView.iblSlotBase + 2u))]");

		const Build environmentReflection = [] (StandardResource & m) { ASSERT_TRUE(m.setReflectionComponentFromEnvironmentCubemap(1.0F)); };
		// The index 1.33 is also the base for dispersion: with a baseIOR of 1.33 and a dispersion
		// of 0.1 the spread is 0.33 * 0.1 / 20 = 0.00165. The table uses 0.0001 to show that even
		// a tiny dispersion selects the split into three rays, and that the single refractionEta
		// is then not written.
		const Build environmentRefraction = [] (StandardResource & m) { ASSERT_TRUE(m.setRefractionComponentFromEnvironmentCubemap(1.33F)); };
		const Build environmentTransmission = [] (StandardResource & m) { ASSERT_TRUE(m.setTransmissionComponent(0.9F, Attenuation, 2.0F, 0.1F)); };
		// Takes the same numbers as the environment transmission, so the two differ in the source
		// of the light behind the surface. The blur level grows with roughness and index: for a
		// grab texture 1024 wide, a roughness of 0.5 and an index of 1.33, it is 10 * (0.5 * 0.66)
		// = 3.3. An index of 1.0 gives no blur, and from 1.5 upwards the index no longer raises
		// it.
		const Build grabPass = [] (StandardResource & m) { ASSERT_TRUE(m.setTransmissionComponentFromGrabPass(0.9F, Attenuation, 2.0F, 0.1F)); };

		struct Case
		{
			const char * label;
			Build build;
			// With the flag the source computes its own view direction, reflectionI, per fragment.
			// Without it the environment sections use the direction interpolated from the vertex
			// stage, svReflectionTexCoord.
			bool sceneRendering;
			// Whether the bindless texture table may be used. The environment cubes and the grab
			// pass are read from it, while a component's own map keeps its sampler, such as
			// uReflectionSampler.
			bool bindless;
			std::vector< std::string > present;
			std::vector< std::string > absent;
		};

		// The cases come in groups that change one condition at a time: the switches, a map beside
		// the environment, the dispersion, depth-based opacity, the coat factor. The absent texts
		// name the variable of the competing branch. Water shows the depth rule: with the grab
		// pass the column thickness is the linear scene depth minus the water depth, held at 0 or
		// above; with the environment no scene depth is read and the attenuation distance stands
		// in.
		for ( const auto & testCase : std::vector< Case >{
			{"environment reflection, scene", environmentReflection, true, true,
				{"const vec4 SurfaceReflectionColor = textureLod(" + prefiltered + ", svReflectionTexCoord, clamp(SurfaceReflectionRoughness, 0.0, 1.0) * 5.0);",
				 "const vec3 reflectionI = normalize(svPositionWorldSpace.xyz - CameraWorldPosition);", "#extension GL_EXT_nonuniform_qualifier : require"}, {}},
			{"environment reflection, own directions", environmentReflection, false, true,
				{"const vec4 SurfaceReflectionColor = textureLod(" + prefiltered + ", svReflectionTexCoord, clamp(ubMaterial.roughness, 0.0, 1.0) * 5.0);"}, {"reflectionI"}},
			/* Without the table nothing writes the environment layers (and the light generator is not told of them). */
			{"environment reflection without the table", environmentReflection, true, false, {}, {"SurfaceReflectionColor", "uBindlessTexturesCube", "nonuniform"}},
			{"environment refraction without the table", environmentRefraction, true, false, {}, {"SurfaceRefractionColor"}},
			{"environment transmission without the table", environmentTransmission, true, false, {}, {"SurfaceTransmissionColor"}},
			{"environment refraction, one ray", environmentRefraction, true, true,
				{"const float refractionEta = 1.0 / ubMaterial.refractionIOR;", "const vec4 SurfaceRefractionColor = texture(uBindlessTexturesCube[nonuniformEXT((ubView.iblSlotBase + 0u))], svRefractionTexCoord);"}, {"etaR"}},
			{"environment refraction, dispersion 0.0001", [] (StandardResource & m) { ASSERT_TRUE(m.setRefractionComponentFromEnvironmentCubemap(1.33F)); ASSERT_TRUE(m.setDispersionComponent(0.0001F)); }, true, true,
				{"const float dispersionSpread = (baseIOR - 1.0) * ubMaterial.dispersion / 20.0;", "const vec4 SurfaceRefractionColor = vec4(convergR, convergG, convergB, 1.0);"}, {"refractionEta"}},
			/* A refraction map wins over the environment. */
			{"environment refraction with a refraction map", [] (StandardResource & m) { ASSERT_TRUE(m.setRefractionComponentFromEnvironmentCubemap(1.33F)); ASSERT_TRUE(m.setRefractionComponent(cubemap("room"), 1.33F)); }, true, true,
				{"const vec4 SurfaceRefractionColor = texture(uRefractionSampler, svRefractionTexCoord);"}, {"uBindlessTexturesCube"}},
			/* One frame for the reflection and the refraction after it. */
			{"reflection and refraction maps", [] (StandardResource & m) { ASSERT_TRUE(m.setReflectionComponent(cubemap("sky"))); ASSERT_TRUE(m.setRefractionComponent(cubemap("sky"), 1.33F)); }, true, false,
				{"const vec3 reflectionI = ", "const vec4 SurfaceReflectionColor = texture(uReflectionSampler, svReflectionTexCoord);", "const vec3 refractDir = refract(reflectionI, reflectionNormal, eta);"}, {"SurfaceReflectionRoughness"}},
			{"a rendered reflection cube is read by roughness", [] (StandardResource & m) { ASSERT_TRUE(m.setReflectionComponentFromRenderTarget(std::make_shared< TargetTexture >(VK_IMAGE_VIEW_TYPE_CUBE))); }, true, false,
				{"const vec4 SurfaceReflectionColor = textureLod(uReflectionSampler, svReflectionTexCoord, clamp(SurfaceReflectionRoughness, 0.0, 1.0) * 5.0);"}, {}},
			{"environment transmission, own directions", environmentTransmission, false, true,
				{"const vec3 transmissionDir = svReflectionTexCoord;", "const vec3 SurfaceTransmissionColor = textureLod(" + prefiltered + ", transmissionDir, 3.0).rgb;"}, {}},
			{"environment transmission, scene", environmentTransmission, true, true,
				{"const vec3 transmissionDir = reflectionI;", "const float transmissionLod = clamp(ubMaterial.roughness, 0.0, 1.0) * 5.0;"}, {}},
			{"environment transmission of water", [] (StandardResource & m) { ASSERT_TRUE(m.setTransmissionComponent(0.9F, Attenuation, 2.0F, 0.1F)); ASSERT_TRUE(m.enableDepthBasedOpacity(true)); }, true, true,
				{"const float gpWaterColumnThickness = ubMaterial.attenuationDistance;"}, {"gpSceneDepth"}},
			/* The grab pass outside the scene generator falls back to the environment. */
			{"grab pass without the scene flag", grabPass, false, true, {"const vec3 transmissionDir = svReflectionTexCoord;"}, {"gpScreenUV"}},
			{"grab pass, scene", grabPass, true, true,
				{"vec2 gpScreenUV = gl_FragCoord.xy / vec2(textureSize(uBindlessTextures2D[nonuniformEXT(4)], 0));",
				 "float gpBlurLod = log2(float(textureSize(uBindlessTextures2D[nonuniformEXT(4)], 0).x)) * clamp(ubMaterial.roughness * clamp(ubMaterial.refractionIOR * 2.0 - 2.0, 0.0, 1.0), 0.0, 1.0);",
				 "const vec2 gpOffset = grabPassRefractionOffset(gpRefractDir, gpRayScale, gpClipHere, gpProjection);", "const vec3 gpNormalView = normalize(svNormalViewSpace);",
				 "const vec2 gpRefractedUV = clamp(gpScreenUV + gpOffset, vec2(0.001), vec2(0.999));"}, {"gpSceneDepth", "transmissionDir"}},
			{"grab pass of water, dispersion 0.1", [] (StandardResource & m) { ASSERT_TRUE(m.setNormalComponent(texture2D("ripples", false), 1.0F)); ASSERT_TRUE(m.setTransmissionComponentFromGrabPass(0.9F, Attenuation, 2.0F, 0.1F)); ASSERT_TRUE(m.setDispersionComponent(0.1F)); ASSERT_TRUE(m.enableDepthBasedOpacity(true)); }, true, true,
				{"const vec3 gpNormalView = normalize(transpose(svViewTBNMatrix) * SurfaceNormalVector);", "const vec3 SurfaceTransmissionColor = vec3(convergR, convergG, convergB);",
				 "const float gpSceneDepth = texture(uBindlessTextures2D[nonuniformEXT(5)], gpScreenUV).r;", "const float gpWaterColumnThickness = max(gpLinearSceneDepth - gpLinearWaterDepth, 0.0);"}, {"gpEta "}},
			/* The coat's own reflection needs a factor above 0. */
			{"clear-coat reflection", [] (StandardResource & m) { ASSERT_TRUE(m.setClearCoatNormalComponent(texture2D("coatNormal", false), 1.0F)); m.setClearCoatFactor(0.5F); ASSERT_TRUE(m.setReflectionComponentFromEnvironmentCubemap(1.0F)); }, true, true,
				{"const vec3 clearCoatNormalRaw = normalize(svWorldTBNMatrix * SurfaceClearCoatNormal);", "const vec4 SurfaceClearCoatReflectionColor = textureLod(" + prefiltered + ", reflect(reflectionI, SurfaceClearCoatReflectionNormal), clamp(SurfaceClearCoatReflectionRoughness, 0.0, 1.0) * 5.0);"}, {}},
			{"clear coat of factor 0", [] (StandardResource & m) { ASSERT_TRUE(m.setClearCoatNormalComponent(texture2D("coatNormal", false), 1.0F)); m.setClearCoatFactor(0.0F); ASSERT_TRUE(m.setReflectionComponentFromEnvironmentCubemap(1.0F)); }, true, true,
				{}, {"SurfaceClearCoatReflectionColor"}},
		} )
		{
			SCOPED_TRACE(testCase.label);
			// A new material for each case, so no component set by one build is left over for the
			// next.
			const auto material = createdMaterial("Environment", testCase.build);
			// The target is left out here, so these cases run with a null render target; the
			// capture test below is the one that passes a target.
			const auto source = fragmentSource(*material, testCase.sceneRendering, testCase.bindless);

			for ( const auto & text : testCase.present )
			{
				// For the shared names, such as reflectionI, the exact count also proves that a
				// second section reuses the declaration instead of writing it again.
				EXPECT_EQ(occurrences(source, text), 1U) << text << "\n" << source;
			}

			for ( const auto & text : testCase.absent )
			{
				EXPECT_EQ(occurrences(source, text), 0U) << text << "\n" << source;
			}
		}
	}
}

namespace Ovl::Graphics::Material
{
	TEST(StandardFragmentCodeTest, AnEnvironmentCaptureKeepsTheGrabPassBlurWithoutOffsets)
	{
		const auto glass = createdMaterial("Glass", [] (StandardResource & m) { ASSERT_TRUE(m.setTransmissionComponentFromGrabPass(0.9F, Attenuation, 2.0F, 0.1F)); });
		auto capture = std::make_shared< Tests::FakeRenderTarget >();
		// Set before the generation, which receives this target. It is the one condition that
		// differs from the "grab pass, scene" case, whose build and switches are the same.
		capture->cubemap = true;

		const auto source = fragmentSource(*glass, true, true, capture);
		// The offset is still declared, as a constant zero, so the later lines that add it to
		// gpScreenUV need no second form. The read then stays at the fragment's own screen
		// position.
		EXPECT_EQ(occurrences(source, "const vec2 gpOffset = vec2(0.0);"), 1U) << source;
		EXPECT_EQ(occurrences(source, "float gpBlurLod = "), 1U) << source;
		// The helper function must be missing altogether, not merely its call: its name would also
		// be found in a definition.
		EXPECT_EQ(occurrences(source, "grabPassRefractionOffset"), 0U) << source;
	}

	TEST(StandardFragmentCodeTest, ARefusedSamplerFailsItsChannelWithItsWord)
	{
		/* A render target of a kind no sampler type names: the stage refuses its sampler. */
		const auto unknown = [] { return std::make_shared< TargetTexture >(VK_IMAGE_VIEW_TYPE_MAX_ENUM); };

		struct Case
		{
			const char * label;
			// The builds capture the factory lambda by reference. That holds because the lambda
			// lives until the end of the test and the builds run inside the loop.
			Build build;
			// The complete error text. Only the component's word changes between the cases, so a
			// section that reports under another section's name is caught.
			const char * message;
		};

		for ( const auto & testCase : std::vector< Case >{
			{"albedo", [&unknown] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponentFromRenderTarget(unknown(), false)); }, "Unable to generate fragment code for the albedo component of PBR material 'Refused' !"},
			{"reflection", [&unknown] (StandardResource & m) { ASSERT_TRUE(m.setReflectionComponentFromRenderTarget(unknown())); }, "Unable to generate fragment code for the reflection component of PBR material 'Refused' !"},
			{"refraction", [&unknown] (StandardResource & m) { ASSERT_TRUE(m.setRefractionComponentFromRenderTarget(unknown(), 1.33F)); }, "Unable to generate fragment code for the refraction component of PBR material 'Refused' !"},
		} )
		{
			SCOPED_TRACE(testCase.label);
			const auto material = createdMaterial("Refused", testCase.build);
			// Instance, light generator and fragment shader are new for each case, so a generation
			// that stopped half-way leaves nothing behind for the next one.
			InstanceWithGeometry instance{FullGeometry};
			LitLightGenerator light;
			Tessaline::FragmentShader fragment{"Refused", "460", "core"};
			Tests::TraceCapture traces;

			// Creating the material succeeds with such a target; the failure appears only when the
			// fragment code is generated. The direct call gives access to the returned false.
			EXPECT_FALSE(material->generateFragmentShaderCode(instance.generator, light.generator, fragment));
			// Exactly one message: the failing section reports once under its own word.
			EXPECT_EQ(traces.count(Severity::Error, Tag, testCase.message), 1U);
		}

		/* A value component has no sampler to refuse: it passes silently. */
		const auto plain = createdMaterial("Plain", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(Color{1.0F, 0.0F, 0.0F, 1.0F})); });
		InstanceWithGeometry instance{FullGeometry};
		Tessaline::FragmentShader fragment{"Plain", "460", "core"};
		// The emitter must not be called, as the component is a colour and not a texture. Were it
		// called, ADD_FAILURE would record it and the returned false could reach the result.
		// ADD_FAILURE is used because, unlike a fatal assertion, it is allowed in a function that
		// returns a value.
		EXPECT_TRUE(plain->generateTextureComponentFragmentShader(ComponentType::Albedo, [] (Tessaline::FragmentShader &, const Component::Texture &) { ADD_FAILURE() << "no emitter for a value"; return false; }, fragment, 0));
		// Success here means that nothing was declared, not that a sampler was accepted.
		EXPECT_TRUE(fragment.samplers().empty());
	}

	TEST(StandardFragmentCodeTest, TheMaterialBlockReflectsAs592Bytes)
	{
		OVALIS_REQUIRE_TOOL("spirv-val");

		/* Every member read, so that the reflection keeps the whole block. */
		const auto material = createdMaterial("Block", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(texture2D("albedo"), false)); });
		MaterialProgram program;
		// A fatal failure inside the helper would otherwise only leave the helper. The macro ends
		// this test too, before the fragment shader is dereferenced below.
		ASSERT_NO_FATAL_FAILURE(generateMaterialProgram(program, *material, {true, false, Lighting::Unlit}));

		std::string log;
		const auto blocks = Tests::reflectBlocks(Tests::ShaderStage::Fragment, program.fragment->sourceCode(), &log);
		// Checked with an assertion because at() below needs the key. The log is printed to show
		// why the block is missing.
		ASSERT_TRUE(blocks.contains("PBRMaterial")) << log;
		// The size and the offset belong together: aoResponseParameters starts at 576 and the
		// block ends 16 bytes later, 576 + 16 = 592. A member appended behind it raises the size
		// alone, while one that pushes it back changes both numbers. Data written to this block by
		// the application has to follow the same offsets.
		EXPECT_EQ(blocks.at("PBRMaterial").size, 592);
		EXPECT_EQ(blocks.at("PBRMaterial").offsets.at("aoResponseParameters"), 576);
	}
}
