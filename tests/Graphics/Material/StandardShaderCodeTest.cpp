/*
 * Checks the GLSL that StandardResource writes for its vertex, fragment and shadow stages, and the
 * surface inputs it hands to the light generator. Most tests build a material from a lambda, run
 * it against a fake generator, then compare the generated text and compile the stage. The text
 * checks pin which variables and formulas are written, while the compilation shows that the pieces
 * fit together as GLSL. Materials are configured inside the lambda because a created material
 * refuses options such as vertex colours. Refusals are checked through their return value and the
 * number of captured traces.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/Material/MaterialTesting.hpp"
#include "Graphics/Material/StandardShaderTesting.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/PrimaryServicesTesting.hpp"
#include "Support/TessalineTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Tessaline/FragmentShader.hpp"
#include "Tessaline/Keys.hpp"
#include "Tessaline/LightGenerator.hpp"
#include "Tessaline/Program.hpp"
#include "Tessaline/VertexShader.hpp"

namespace Ovl::Graphics::Material
{
	namespace
	{
		using Severity = Base::Severity;
		using Channel = Component::Texture::Channel;
		using Tessaline::SurfaceFlag;
		using Tessaline::SurfaceSlot;
		using Color = StandardResource::Color;

		// Traces are counted under this identifier, so an expected message has to come from the
		// material itself and not from the generator or a shader.
		constexpr auto Tag{StandardResource::ClassId};

		using namespace ShaderTesting;
	}

	// Builds the material directly instead of through createdMaterial(), so it never reaches the
	// created state. Both entry points must then return false, report one error each and leave the
	// stage and the light generator without content.
	TEST(StandardShaderCodeTest, AnUncreatedMaterialWritesNoCode)
	{
		StandardResource fresh{Tests::FakeServiceProvider::instance(), "Fresh"};
		Tests::FakeGenerator generator;
		Tessaline::VertexShader vertex{"Fresh", "460", "core"};
		LitLightGenerator light;
		Tests::TraceCapture traces;

		EXPECT_FALSE(fresh.generateVertexShaderCode(generator, vertex));
		EXPECT_FALSE(fresh.setupLightGenerator(light.generator));
		EXPECT_EQ(traces.count(Severity::Error, Tag, "The PBR material 'Fresh' is not created !It can't generate a vertex shader source code."), 1U);
		EXPECT_EQ(traces.count(Severity::Error, Tag, "The PBR material 'Fresh' is not created !It can't configure the light generator."), 1U);
		// The refusal has to come before any writing: a half-filled stage or surface slot would
		// look like a usable result to a caller that ignores the return value.
		EXPECT_TRUE(vertex.stageOutputs().empty());
		EXPECT_TRUE(light.generator.surface(SurfaceSlot::Albedo).empty()) << "nothing assigned";
		EXPECT_FALSE(fresh.deferredLightingEligible());
	}
}

namespace Ovl::Graphics::Material
{
	// Pairs each refusal with its cure. The same two materials fail without geometry, or with
	// geometry that has only normals, and succeed once the geometry has coordinates and colours,
	// so the failure can only come from the geometry.
	TEST(StandardShaderCodeTest, TexturesAndVertexColoursNeedTheGeometryOfAnInstance)
	{
		// An ASSERT inside the lambda leaves only the lambda. A refused setter marks the test as
		// failed, but the material is still handed back and the test goes on.
		const auto textured = createdMaterial("Textured", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(texture2D("bricks"), false)); });
		const auto coloured = createdMaterial("Coloured", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(Color{1.0F, 0.0F, 0.0F, 1.0F})); m.enableVertexColor(); });

		struct Case
		{
			const char * label;
			// Borrowed pointer: the owners declared above the table live until the end of the
			// test, so the cases can share them.
			const StandardResource * material;
			/* Nothing: a generator without a renderable instance. */
			std::optional< uint32_t > geometryFlags;
			const char * error;
		};

		// The table is a temporary, but the range-based for keeps it alive for the whole loop, so
		// the reference to each case stays valid.
		for ( const auto & testCase : std::vector< Case >{
			{"texture without geometry", textured.get(), std::nullopt, "The PBR material 'Textured' samples textures, but the generator has no geometry to give it texture coordinates !"},
			{"vertex colour without geometry", coloured.get(), std::nullopt, "The PBR material 'Coloured' uses vertex colours, but the generator has no geometry to give them !"},
			{"texture over a geometry without coordinates", textured.get(), Geometry::EnableNormal, "The geometry 'Quad' has no 2D primary texture coordinates for basic material 'Textured' !"},
			{"vertex colour over a geometry without colours", coloured.get(), Geometry::EnableNormal, "The geometry Quad has no vertex color for PBR material 'Coloured' !"},
		} )
		{
			SCOPED_TRACE(testCase.label);
			// A new capture for each case keeps the expected count at one, as errors of the
			// previous cases are not added to it.
			Tests::TraceCapture traces;
			Tessaline::VertexShader vertex{"Refused", "460", "core"};

			// An empty optional means no renderable instance at all, which differs from an
			// instance whose geometry lacks an attribute. The two situations take different paths
			// and report different messages.
			if ( testCase.geometryFlags.has_value() )
			{
				InstanceWithGeometry instance{*testCase.geometryFlags};
				EXPECT_FALSE(testCase.material->generateVertexShaderCode(instance.generator, vertex));
			}
			else
			{
				Tests::FakeGenerator generator;
				EXPECT_FALSE(testCase.material->generateVertexShaderCode(generator, vertex));
			}

			EXPECT_EQ(traces.count(Severity::Error, Tag, testCase.error), 1U);
		}

		/* Coordinates computed from the position need no geometry. */
		{
			// The texture is the same kind as in the refused case and the generator still has no
			// instance; only the flag differs. The coordinates come from the position: a vertex at
			// x = 3, y = 4 gives normalize(vec2(3, -4)) = (0.6, -0.8).
			const auto computed = createdMaterial("Computed", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(texture2D("sky"), false)); m.enableFlag(ComputePrimaryTextureCoordinates); });
			Tests::FakeGenerator generator;
			Tessaline::Program program{"Computed", "460", "core"};
			const auto * vertex = generateVertexStage(program, generator, *computed);
			// A failed generation shows up as a null pointer, so the test must stop here before
			// the source code is read through it.
			ASSERT_NE(vertex, nullptr);
			EXPECT_TRUE(names(*vertex, "sv2DTexCoord0 = normalize(vec2(vaVertex.x, -vaVertex.y));")) << vertex->sourceCode();
			Tests::expectCompiles(*vertex, Tests::ShaderStage::Vertex);
		}

		/* With the coordinates and colours there, both stages are generated and compile. */
		for ( const auto * material : {textured.get(), coloured.get()} )
		{
			InstanceWithGeometry instance{FullGeometry};
			Tessaline::Program program{material->name(), "460", "core"};
			const auto * vertex = generateVertexStage(program, instance.generator, *material);
			ASSERT_NE(vertex, nullptr);
			Tests::expectCompiles(*vertex, Tests::ShaderStage::Vertex);
			// The address tells which of the two materials is being checked: the textured one must
			// pass on its coordinates, the other one its colour.
			EXPECT_TRUE(names(*vertex, material == textured.get() ? "sv2DTexCoord0" : "svPrimaryVertexColor")) << vertex->sourceCode();
		}
	}

	// Crosses 15 material set-ups with 4 generator flag sets, which gives 60 compiled vertex
	// stages. Nothing is said about the text here; the aim is to catch a combination whose
	// declarations and instructions do not match.
	TEST(StandardShaderCodeTest, EveryVertexShareCompilesUnderEachGeneratorFlag)
	{
		struct Row
		{
			const char * label;
			// Each lambda has its own type, so std::function is what lets them share one table.
			std::function< void (StandardResource &) > build;
		};

		const std::vector< Row > rows{
			{"no texture", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(Color{0.5F, 0.5F, 0.5F, 1.0F})); }},
			{"albedo texture", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(texture2D("albedo"), true)); }},
			{"normal map", [] (StandardResource & m) { ASSERT_TRUE(m.setNormalComponent(texture2D("normal", false), 1.0F)); }},
			{"two UV sets", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(texture2D("albedo"), false)); ASSERT_TRUE(m.setRoughnessComponent(texture2D("rough", false), 1.0F, false, Channel::Green)); ASSERT_TRUE(m.setComponentUVWChannel(ComponentType::Roughness, 1)); m.enableFlag(UseSecondaryTextureCoordinates); }},
			{"height map", [] (StandardResource & m) { ASSERT_TRUE(m.setHeightComponent(texture2D("height", false), 0.05F, Channel::Red)); }},
			{"vertex colour", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(Color{1.0F, 1.0F, 1.0F, 1.0F})); m.enableVertexColor(); }},
			{"plain alpha test", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(texture2D("leaves"), true)); ASSERT_TRUE(m.enableAlphaTest(0.5F)); }},
			{"hashed alpha test", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(texture2D("leaves"), true)); ASSERT_TRUE(m.enableHashedAlphaTest()); }},
			{"environment reflection", [] (StandardResource & m) { ASSERT_TRUE(m.setReflectionComponentFromEnvironmentCubemap(1.0F)); }},
			{"environment refraction", [] (StandardResource & m) { ASSERT_TRUE(m.setRefractionComponentFromEnvironmentCubemap(1.33F)); }},
			{"transmission by value", [] (StandardResource & m) { ASSERT_TRUE(m.setTransmissionComponent(0.8F, StandardResource::DefaultAttenuationColor, 1.0F, 0.1F)); }},
			{"transmission by grab pass", [] (StandardResource & m) { ASSERT_TRUE(m.setTransmissionComponentFromGrabPass(0.8F, StandardResource::DefaultAttenuationColor, 1.0F, 0.1F)); }},
			{"grab pass with a normal map", [] (StandardResource & m) { ASSERT_TRUE(m.setNormalComponent(texture2D("normal", false), 1.0F)); ASSERT_TRUE(m.setTransmissionComponentFromGrabPass(0.8F, StandardResource::DefaultAttenuationColor, 1.0F, 0.1F)); }},
			{"height map with grab pass", [] (StandardResource & m) { ASSERT_TRUE(m.setHeightComponent(texture2D("height", false), 0.05F, Channel::Red)); ASSERT_TRUE(m.setTransmissionComponentFromGrabPass(0.8F, StandardResource::DefaultAttenuationColor, 1.0F, 0.1F)); }},
			{"imposter", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(Color{1.0F, 1.0F, 1.0F, 1.0F})); m.enableFlag(Imposter); }},
		};

		for ( const auto & row : rows )
		{
			// One material serves the four flag sets of its row. Generating code therefore must
			// not leave anything in the material that changes the next generation.
			const auto material = createdMaterial(std::string{"Row"}, row.build);

			// The casts give the four values one common type, without which the braced list has no
			// deducible element type. The value 0 is the run with neither flag.
			for ( const uint32_t flags : {0U, uint32_t{Tessaline::Generator::IsSceneRendering}, uint32_t{Tessaline::Generator::UseBindlessTextures}, uint32_t{Tessaline::Generator::IsSceneRendering | Tessaline::Generator::UseBindlessTextures}} )
			{
				SCOPED_TRACE(std::string{row.label} + ", generator flags " + std::to_string(flags));
				// A new instance for each set is needed because flags are only switched on here.
				// With a shared one, the bindless-only run would still carry the scene flag of the
				// run before it.
				InstanceWithGeometry instance{FullGeometry};
				instance.generator.enableFlag(flags);
				Tessaline::Program program{row.label, "460", "core"};
				const auto * vertex = generateVertexStage(program, instance.generator, *material);
				// A null stage ends the whole test, so the remaining rows are not tried; the trace
				// above names the row and flags that failed.
				ASSERT_NE(vertex, nullptr);
				Tests::expectCompiles(*vertex, Tests::ShaderStage::Vertex);
			}
		}
	}

	// Pins where the environment directions are computed. Without the scene flag the vertex stage
	// writes the reflected or refracted vector itself; with it, the stage passes on the camera
	// position, world position and normal instead. The absent list matters as much as the present
	// one, since writing both forms would still compile.
	TEST(StandardShaderCodeTest, EnvironmentDirectionsComeFromTheVertexStageOutsideTheSceneGenerator)
	{
		struct Case
		{
			const char * label;
			std::function< void (StandardResource &) > build;
			bool sceneRendering;
			// An empty list checks nothing in its direction, which is why some rows only say what
			// must be there and one only says what must not.
			std::vector< const char * > present;
			std::vector< const char * > absent;
		};

		// The reflection and grab-pass builders are each used with and without the scene flag, so
		// any difference between those rows comes from the generator and not from the material.
		const auto reflection = [] (StandardResource & m) { ASSERT_TRUE(m.setReflectionComponentFromEnvironmentCubemap(1.0F)); };
		// With an index of 1.33 in the block, the expected eta is 1.0 / 1.33, about 0.75: the
		// ratio for a ray entering the material from air.
		const auto refraction = [] (StandardResource & m) { ASSERT_TRUE(m.setRefractionComponentFromEnvironmentCubemap(1.33F)); };
		const auto transmission = [] (StandardResource & m) { ASSERT_TRUE(m.setTransmissionComponent(0.8F, StandardResource::DefaultAttenuationColor, 1.0F, 0.1F)); };
		const auto grabPass = [] (StandardResource & m) { ASSERT_TRUE(m.setTransmissionComponentFromGrabPass(0.8F, StandardResource::DefaultAttenuationColor, 1.0F, 0.1F)); };
		// Differs from the plain grab pass by the normal map alone. That map is what makes the
		// view-space tangent matrix necessary; without it the stage passes the view-space position
		// and normal and must not write the matrix.
		const auto grabPassNormal = [] (StandardResource & m) { ASSERT_TRUE(m.setNormalComponent(texture2D("normal", false), 1.0F)); ASSERT_TRUE(m.setTransmissionComponentFromGrabPass(0.8F, StandardResource::DefaultAttenuationColor, 1.0F, 0.1F)); };
		const auto heightGrabPass = [] (StandardResource & m) { ASSERT_TRUE(m.setHeightComponent(texture2D("height", false), 0.05F, Channel::Red)); ASSERT_TRUE(m.setTransmissionComponentFromGrabPass(0.8F, StandardResource::DefaultAttenuationColor, 1.0F, 0.1F)); };
		// The hashed threshold is computed from the rest position in model space, so the vertex
		// stage has to pass that position on. A fixed threshold needs no position, and the plain
		// row checks that none is written.
		const auto hashed = [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(texture2D("leaves"), true)); ASSERT_TRUE(m.enableHashedAlphaTest()); };
		const auto plain = [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(texture2D("leaves"), true)); ASSERT_TRUE(m.enableAlphaTest(0.5F)); };

		for ( const auto & testCase : std::vector< Case >{
			{"reflection, own directions", reflection, false,
				{"svReflectionTexCoord = reflectDir;", "vec3 reflectDir = reflect(normalize(svPositionWorldSpace.xyz - ubView.positionWorldSpace.xyz), svNormalWorldSpace);"}, {"CameraWorldPosition"}},
			{"reflection, scene generator", reflection, true, {"CameraWorldPosition = ubView.positionWorldSpace.xyz;", "svPositionWorldSpace", "svNormalWorldSpace"}, {"svReflectionTexCoord", "reflectDir"}},
			{"refraction, own directions", refraction, false,
				{"float eta = 1.0 / ubMaterial.refractionIOR;", "vec3 refractDir = refract(normalize(svPositionWorldSpace.xyz - ubView.positionWorldSpace.xyz), svNormalWorldSpace, eta);", "svRefractionTexCoord = refractDir;"}, {"svReflectionTexCoord"}},
			/* The environment transmission reads the reflected direction: the stage writes it for that layer too. */
			{"environment transmission, own directions", transmission, false, {"svReflectionTexCoord = reflectDir;", "svModelScale"}, {"svRefractionTexCoord"}},
			{"grab pass, own directions", grabPass, false, {"svReflectionTexCoord = reflectDir;"}, {"CameraWorldPosition"}},
			{"grab pass, scene generator", grabPass, true, {"svPositionViewSpace", "svNormalViewSpace"}, {"svViewTBNMatrix"}},
			{"grab pass with a normal map, scene generator", grabPassNormal, true, {"svViewTBNMatrix", "svWorldTBNMatrix"}, {}},
			{"height map with grab pass, scene generator", heightGrabPass, true, {"CameraWorldPosition = ubView.positionWorldSpace.xyz;", "svWorldTBNMatrix"}, {}},
			{"hashed alpha test", hashed, false, {"svRestPositionModelSpace"}, {}},
			{"plain alpha test", plain, false, {}, {"svRestPositionModelSpace"}},
		} )
		{
			SCOPED_TRACE(testCase.label);
			const auto material = createdMaterial("Directions", testCase.build);
			InstanceWithGeometry instance{FullGeometry};

			if ( testCase.sceneRendering )
			{
				instance.generator.enableFlag(Tessaline::Generator::IsSceneRendering);
			}

			Tessaline::Program program{testCase.label, "460", "core"};
			const auto * vertex = generateVertexStage(program, instance.generator, *material);
			ASSERT_NE(vertex, nullptr);

			for ( const auto * text : testCase.present )
			{
				EXPECT_TRUE(names(*vertex, text)) << text << "\n" << vertex->sourceCode();
			}

			for ( const auto * text : testCase.absent )
			{
				EXPECT_FALSE(names(*vertex, text)) << text << "\n" << vertex->sourceCode();
			}

			// Finding the expected texts does not show that their variables are declared or have
			// matching types, so the stage is compiled as well.
			Tests::expectCompiles(*vertex, Tests::ShaderStage::Vertex);
		}
	}

	// Checks the coordinate expression at three levels: the exact string for one texture set, the
	// choice between two sets at run time, and the replacement of the base coordinates by the
	// parallax march or by the caller. The two-set expressions are then compiled in a small
	// fragment stage.
	TEST(StandardShaderCodeTest, TextureCoordinatesAreScaledRotatedAndOffsetByTheirSlot)
	{
		const auto single = createdMaterial("Single", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(texture2D("albedo"), false)); });
		// The cast gives null when the component is missing or is a plain value instead of a
		// texture, so the next line covers both.
		const auto * albedo = dynamic_cast< const Component::Texture * >(single->component(ComponentType::Albedo));
		ASSERT_NE(albedo, nullptr);

		/* The albedo (type 3) reads lane [0][3] and its own primary set. */
		const std::string slot = "int(ubMaterial.uvwIndex[0][3])";
		// The order is scale, rotate, offset. GLSL fills mat2 by columns, so (u, v) becomes (x * u
		// + y * v, -y * u + x * v). With a scale of 2, a rotation of x = 0, y = 1 and an offset of
		// (0.5, 0), the coordinates (1, 0) become (2, 0), then (0, -2), then (0.5, -2).
		const std::string expected = "(mat2(ubMaterial.uvwRotation[" + slot + "].x, -ubMaterial.uvwRotation[" + slot + "].y, ubMaterial.uvwRotation[" + slot + "].y, ubMaterial.uvwRotation[" + slot + "].x)"
			" * (sv2DTexCoord0 * ubMaterial.uvwTransform[" + slot + "].xy) + ubMaterial.uvwTransform[" + slot + "].zw)";
		// Compares the whole string, spaces included, so any change of layout in the generator
		// shows up here. An empty base means that the material picks the coordinates itself.
		EXPECT_EQ(single->transformedTexCoords(ComponentType::Albedo, albedo, {}), expected);
		EXPECT_EQ(single->texelExpression(ComponentType::Albedo, albedo), "texture(uAlbedoSampler, " + expected + ")");

		/* Inside the parallax loop the primary set is the displaced one; an explicit base always stays. */
		single->setParallaxActive(true);
		EXPECT_EQ(single->textCoords(albedo), "pomTexCoords");
		EXPECT_NE(single->transformedTexCoords(ComponentType::Albedo, albedo, "pomCurrent").find("(pomCurrent * ubMaterial.uvwTransform["), std::string::npos);
		// The parallax state is kept in the material, so it has to be switched off again.
		// Otherwise later expressions would go on naming pomTexCoords, which exists only where the
		// march has been written.
		single->setParallaxActive(false);

		/* With two sets the lane carries the slot in its low bits and the set in bit 3. */
		const auto dual = createdMaterial("Dual", [] (StandardResource & m) {
			ASSERT_TRUE(m.setAlbedoComponent(texture2D("albedo"), false));
			ASSERT_TRUE(m.setRoughnessComponent(texture2D("rough", false), 1.0F, false, Channel::Green));
			ASSERT_TRUE(m.setComponentUVWChannel(ComponentType::Roughness, 1)); m.enableFlag(UseSecondaryTextureCoordinates);
		});
		const auto * roughness = dynamic_cast< const Component::Texture * >(dual->component(ComponentType::Roughness));
		ASSERT_NE(roughness, nullptr);
		const auto dualExpression = dual->transformedTexCoords(ComponentType::Roughness, roughness, {});
		// For slot 2 on the secondary set the lane holds 2 + 8 = 10: 10 & 8 is not zero, which
		// selects sv2DTexCoord1, and 10 & 7 gives back slot 2. Without the mask the transform
		// array would be read at index 10. The three low bits leave room for slots 0 to 7.
		EXPECT_NE(dualExpression.find("((int(ubMaterial.uvwIndex[2][2]) & 8) != 0 ? sv2DTexCoord1 : sv2DTexCoord0)"), std::string::npos) << dualExpression;
		EXPECT_NE(dualExpression.find("ubMaterial.uvwTransform[(int(ubMaterial.uvwIndex[2][2]) & 7)]"), std::string::npos) << dualExpression;
		EXPECT_NE(dual->transformedTexCoords(ComponentType::Roughness, roughness, "msUV").find("(msUV * "), std::string::npos) << "an explicit base keeps its set";

		/* The expressions compile where the fragment stage samples them. */
		Tests::FakeGenerator generator;
		// The stage is put together by hand, so its declarations have to use the very names that
		// the expressions contain: both coordinate sets and both samplers. A name that differs
		// would fail the compilation even with a correct expression.
		Tessaline::FragmentShader fragment{"Sampling", "460", "core"};
		// The uniform block and the samplers share the set index given by the generator, so they
		// need different bindings: 0 for the block, 1 and 2 for the samplers.
		const auto set = generator.setIndexes().set(Tessaline::SetType::PerModelLayer);
		ASSERT_TRUE(fragment.declare(dual->getUniformBlock(set, 0)));
		ASSERT_TRUE(fragment.declare(Tessaline::Declaration::Sampler{set, 1, "sampler2D", "uAlbedoSampler"}));
		ASSERT_TRUE(fragment.declare(Tessaline::Declaration::Sampler{set, 2, "sampler2D", "uRoughnessSampler"}));
		ASSERT_TRUE(fragment.declare(Tessaline::Declaration::StageInput{0, "vec2", "sv2DTexCoord0", "smooth"}));
		ASSERT_TRUE(fragment.declare(Tessaline::Declaration::StageInput{1, "vec2", "sv2DTexCoord1", "smooth"}));
		ASSERT_TRUE(fragment.declare(Tessaline::Declaration::OutputFragment{0, "vec4", "svOutputFragment"}));
		// The output depends on both textures, so both expressions are compiled in one statement.
		// The roughness is read from green, the channel chosen when the component was set.
		fragment.addOutputInstruction("\tsvOutputFragment = " + dual->texelExpression(ComponentType::Albedo, dynamic_cast< const Component::Texture * >(dual->component(ComponentType::Albedo))) + " * texture(uRoughnessSampler, " + dualExpression + ").g;\n");
		ASSERT_TRUE(fragment.generateSourceCode(generator));
		Tests::expectCompiles(fragment, Tests::ShaderStage::Fragment);
	}

	// Checks the small expressions that the larger code is made of: a component variable where
	// there is one, a member of the uniform block for a plain value, and an empty string for an
	// emission that the material does not have.
	TEST(StandardShaderCodeTest, SurfaceExpressionsNameTheComponentsOrTheBlock)
	{
		const auto plain = createdMaterial("Plain", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(Color{1.0F, 0.0F, 0.0F, 1.0F})); });
		const auto coloured = createdMaterial("Coloured", [] (StandardResource & m) { m.enableVertexColor(); });
		const auto glowing = createdMaterial("Glowing", [] (StandardResource & m) { ASSERT_TRUE(m.setAutoIlluminationComponent(Color{1.0F, 1.0F, 0.0F, 1.0F}, 2.0F)); });

		EXPECT_EQ(plain->albedoExpression(), plain->component(ComponentType::Albedo)->variableName());
		// With vertex colours on, the albedo is a final variable and no longer the one of the
		// component. It must exist even when no albedo component was given, as the colour of the
		// vertices still has to go somewhere.
		EXPECT_EQ(coloured->albedoExpression(), "SurfaceAlbedoFinal") << "even without an albedo component";
		EXPECT_EQ(plain->roughnessInputExpression(), "ubMaterial.roughness");
		EXPECT_EQ(plain->transmissionFactorExpression(), "ubMaterial.transmissionFactor");
		EXPECT_EQ(plain->emissionMultiplier(), "");
		// The outer parentheses keep the product in one piece when it is put into a longer
		// expression.
		EXPECT_EQ(glowing->emissionMultiplier(), "(ubMaterial.autoIlluminationAmount * ubMaterial.emissiveStrength)") << "a colour value still multiplies";
		EXPECT_EQ(plain->lightFaceExpression(), "ubMaterial.lightFaceParameters.x");

		/* Once created, the options are refused with a warning and change nothing. */
		Tests::TraceCapture traces;
		// Vertex colours and the unlit state change the code that is generated, so both are tried
		// on a created material. Each refusal must leave its flag off and give its own warning.
		plain->enableVertexColor();
		plain->enableUnlit();
		EXPECT_FALSE(plain->isFlagEnabled(VertexColorEnabled));
		EXPECT_FALSE(plain->isFlagEnabled(Unlit));
		EXPECT_EQ(traces.count(Severity::Warning, Tag, "The resource 'Plain' is created ! Unable to enable the vertex colour."), 1U);
		EXPECT_EQ(traces.count(Severity::Warning, Tag, "The resource 'Plain' is created ! Unable to declare the material unlit."), 1U);
	}

	// Checks two linked answers: whether a material needs alpha-tested shadows, and what the
	// shadow stages then contain. The fetch must read the right sampler and channel, and the
	// cutout must use the right threshold. Materials with additive or multiplicative blending only
	// have the first answer checked.
	TEST(StandardShaderCodeTest, AlphaTestedShadowsSampleTheAlphaSourceAndCompile)
	{
		struct Case
		{
			const char * label;
			std::function< void (StandardResource &) > build;
			bool alphaTested;
			/* The fetch of the fragment stage, empty when nothing is declared. */
			const char * fetch;
			// The expected discard statement, used only in the cases that have a fetch.
			const char * cutout;
		};

		// The table keeps raw pointers into these two strings, so they must stay alive and
		// unchanged during the loop. The comparison is strict: with a threshold of 0.3, an opacity
		// of 0.29 is discarded and one of exactly 0.3 is kept.
		const std::string uniformCutout = "if ( SurfaceOpacityAmount < ubMaterial.alphaThreshold ) { discard; }";
		const std::string hashedCutout = "if ( SurfaceOpacityAmount < hashedAlphaThreshold(svRestPositionModelSpace) ) { discard; }";

		// An alpha that comes from a colour value, as in the first row, does not ask for a tested
		// shadow: it is the same over the whole surface. An opacity texture is used instead of the
		// albedo alpha, and normal blending gets the fixed cutout without any call to
		// enableAlphaTest().
		for ( const auto & testCase : std::vector< Case >{
			{"no alpha texture", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(Color{1.0F, 1.0F, 1.0F, 0.5F})); ASSERT_TRUE(m.enableAlphaTest(0.5F)); }, false, "", ""},
			{"albedo alpha", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(texture2D("leaves"), true)); ASSERT_TRUE(m.enableAlphaTest(0.3F)); }, true,
				"const float SurfaceOpacityAmount = texture(uAlbedoSampler, sv2DTexCoord0).a;", uniformCutout.c_str()},
			{"opacity in green", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(texture2D("leaves"), false)); ASSERT_TRUE(m.setOpacityComponent(texture2D("mask", false), 1.0F, Channel::Green)); ASSERT_TRUE(m.enableAlphaTest(0.5F)); }, true,
				"const float SurfaceOpacityAmount = texture(uOpacitySampler, sv2DTexCoord0).g;", uniformCutout.c_str()},
			{"hashed", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(texture2D("leaves"), true)); ASSERT_TRUE(m.enableHashedAlphaTest()); }, true,
				"const float SurfaceOpacityAmount = texture(uAlbedoSampler, sv2DTexCoord0).a;", hashedCutout.c_str()},
			{"normal blending", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(texture2D("glass"), true)); m.enableBlending(BlendingMode::Normal); }, true,
				"const float SurfaceOpacityAmount = texture(uAlbedoSampler, sv2DTexCoord0).a;", uniformCutout.c_str()},
			{"additive blending", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(texture2D("glow"), true)); m.enableBlending(BlendingMode::Add); }, false, nullptr, nullptr},
			{"multiplicative blending", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(texture2D("tint"), true)); m.enableBlending(BlendingMode::Multiply); }, false, nullptr, nullptr},
		} )
		{
			SCOPED_TRACE(testCase.label);
			const auto material = createdMaterial("Caster", testCase.build);
			EXPECT_EQ(material->requiresAlphaTestedShadows(), testCase.alphaTested);

			// A null fetch ends the case after the yes or no answer. It is not the same as an
			// empty one, for which the stages are still run.
			if ( testCase.fetch == nullptr )
			{
				continue;
			}

			/* The shadow-casting generator's program: a position-only vertex stage and a depth-only fragment stage. */
			Tests::FakeGenerator generator;
			Tessaline::Program program{testCase.label, "460", "core"};
			auto * vertex = program.initVertexShader("ShadowVertex", false, false, false, false, false);
			ASSERT_NE(vertex, nullptr);
			declareVertexBlocks(*vertex, generator, *material);
			// The steps follow the data. The blocks are declared first, then the material adds the
			// outputs its alpha test needs, then the vertex source is generated, and only then is
			// the fragment stage connected to it. Connecting earlier would miss outputs that have
			// not been requested yet.
			ASSERT_TRUE(material->generateShadowVertexCode(generator, *vertex));
			ASSERT_TRUE(vertex->requestSynthesizeInstruction(Tessaline::Keys::ShaderVariable::Position, Tessaline::VariableScope::ToNextStage));
			ASSERT_TRUE(vertex->generateSourceCode(generator));

			auto * fragment = program.initFragmentShader("ShadowFragment");
			ASSERT_NE(fragment, nullptr);
			ASSERT_TRUE(fragment->connectFromPreviousShader(*vertex));
			ASSERT_TRUE(material->generateShadowAlphaTestCode(generator, *fragment));

			// The generator must succeed here and write nothing, so a material without an alpha
			// texture is not an error. With no instructions to look at, the source is not
			// generated.
			if ( *testCase.fetch == '\0' )
			{
				EXPECT_TRUE(fragment->topInstructions().empty());
				EXPECT_TRUE(fragment->outputInstructions().empty());
				continue;
			}

			ASSERT_TRUE(fragment->generateSourceCode(generator));
			EXPECT_TRUE(names(*fragment, testCase.fetch)) << fragment->sourceCode();
			EXPECT_TRUE(names(*fragment, testCase.cutout)) << fragment->sourceCode();
			Tests::expectCompiles(*vertex, Tests::ShaderStage::Vertex);
			Tests::expectCompiles(*fragment, Tests::ShaderStage::Fragment);
		}
	}

	// Goes from the material to the light generator: which layers are declared, which expression
	// each slot receives, and whether the result still allows deferred lighting. A layer that is
	// not declared must also leave its slot empty.
	TEST(StandardShaderCodeTest, LightGeneratorInputsFollowTheLayers)
	{
		/* A neutral material: the base inputs, no layer, eligible for deferred lighting. */
		{
			const auto neutral = createdMaterial("Neutral", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(Color{0.5F, 0.5F, 0.5F, 1.0F})); });
			LitLightGenerator light;
			ASSERT_TRUE(neutral->setupLightGenerator(light.generator));

			const auto & inputs = light.generator;
			EXPECT_EQ(inputs.surface(SurfaceSlot::Albedo), neutral->albedoExpression());
			EXPECT_EQ(inputs.surface(SurfaceSlot::Roughness), "ubMaterial.roughness");
			EXPECT_EQ(inputs.surface(SurfaceSlot::Metalness), "ubMaterial.metalness");
			EXPECT_EQ(inputs.surface(SurfaceSlot::LightFace), "ubMaterial.lightFaceParameters.x");
			EXPECT_EQ(inputs.surface(SurfaceSlot::AOResponse), "ubMaterial.aoResponseParameters.x");
			// The index of refraction and the specular inputs are declared even with neutral
			// values. Their presence alone therefore cannot rule out deferred lighting, and their
			// values are compared instead.
			EXPECT_TRUE(inputs.isDeclared(SurfaceFlag::IOR));
			EXPECT_TRUE(inputs.isDeclared(SurfaceFlag::KHRSpecular));

			for ( const auto flag : {SurfaceFlag::Reflection, SurfaceFlag::Refraction, SurfaceFlag::Opacity, SurfaceFlag::AmbientOcclusion, SurfaceFlag::ClearCoat,
				SurfaceFlag::Subsurface, SurfaceFlag::Sheen, SurfaceFlag::Anisotropy, SurfaceFlag::Transmission, SurfaceFlag::Iridescence, SurfaceFlag::NormalMapping} )
			{
				EXPECT_FALSE(inputs.isDeclared(flag)) << static_cast< int >(flag);
			}

			EXPECT_TRUE(neutral->deferredLightingEligible());
			// The same decision is written as a shader condition: index 1.5, specular factor 1 and
			// a white specular colour. As it reads the uniform block, a later change of these
			// values takes effect without generating the program again.
			EXPECT_EQ(inputs.surface(SurfaceSlot::DeferredLightingCondition), "all(bvec3(ubMaterial.refractionIOR == 1.5, ubMaterial.specularFactor == 1.0, all(equal(ubMaterial.specularColorFactor.rgb, vec3(1.0)))))");

			/* The index of refraction withdraws the eligibility without a new set-up, and restoring it gives it back. */
			neutral->setIOR(1.5000001F);
			EXPECT_FALSE(neutral->deferredLightingParameters());
			EXPECT_FALSE(neutral->deferredLightingEligible());
			neutral->setIOR(1.5F);
			EXPECT_TRUE(neutral->deferredLightingEligible());
		}

		struct Case
		{
			const char * label;
			std::function< void (StandardResource &) > build;
			SurfaceFlag flag;
			bool declared;
			SurfaceSlot slot;
			const char * expression;
			bool eligible;
		};

		// The values sit at the edges of the choice. A sheen of 0.01 in blue alone must count, so
		// all three colour channels have to be looked at. An anisotropy of -0.5 must count, so the
		// test cannot be "greater than zero". A black sheen and a transmission of 0 are the same
		// as no layer and keep the material eligible.
		for ( const auto & testCase : std::vector< Case >{
			{"faint blue sheen", [] (StandardResource & m) { m.setSheenColor(Color{0.0F, 0.0F, 0.01F, 1.0F}); }, SurfaceFlag::Sheen, true, SurfaceSlot::SheenColor, "ubMaterial.sheenColor", false},
			{"black sheen", [] (StandardResource & m) { m.setSheenColor(Color{0.0F, 0.0F, 0.0F, 1.0F}); }, SurfaceFlag::Sheen, false, SurfaceSlot::SheenColor, "", true},
			{"negative anisotropy", [] (StandardResource & m) { m.setAnisotropy(-0.5F); }, SurfaceFlag::Anisotropy, true, SurfaceSlot::Anisotropy, "ubMaterial.anisotropy", false},
			{"clear coat by value", [] (StandardResource & m) { m.setClearCoatFactor(0.5F); }, SurfaceFlag::ClearCoat, true, SurfaceSlot::ClearCoatFactor, "ubMaterial.clearCoatFactor", false},
			{"transmission 0", [] (StandardResource & m) { m.setTransmissionFactor(0.0F); }, SurfaceFlag::Transmission, false, SurfaceSlot::TransmissionFactor, "", true},
			{"blending with an opacity value", [] (StandardResource & m) { ASSERT_TRUE(m.setOpacityComponent(0.4F)); m.enableBlending(BlendingMode::Normal); }, SurfaceFlag::Opacity, true, SurfaceSlot::Opacity, "ubMaterial.opacity", false},
		} )
		{
			SCOPED_TRACE(testCase.label);
			// The common white albedo is set before the row adds its own change. The lambda refers
			// to the current case, which stays alive for the whole iteration.
			const auto material = createdMaterial("Layers", [&testCase] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(Color{1.0F, 1.0F, 1.0F, 1.0F})); testCase.build(m); });
			LitLightGenerator light;
			// The table is switched on so that no layer is left out for want of bindless textures;
			// the result then depends on the material alone.
			light.generator.setBindlessTexturesTable(true);
			ASSERT_TRUE(material->setupLightGenerator(light.generator));
			EXPECT_EQ(light.generator.isDeclared(testCase.flag), testCase.declared);
			EXPECT_EQ(light.generator.surface(testCase.slot), testCase.expression);
			EXPECT_EQ(material->deferredLightingEligible(), testCase.eligible);
		}

		/* Alpha testing an opacity declares no opacity and keeps the albedo as the colour. */
		const auto cutout = createdMaterial("Cutout", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(Color{1.0F, 1.0F, 1.0F, 1.0F})); ASSERT_TRUE(m.setOpacityComponent(0.4F)); ASSERT_TRUE(m.enableAlphaTest(0.5F)); });
		LitLightGenerator light;
		ASSERT_TRUE(cutout->setupLightGenerator(light.generator));
		EXPECT_FALSE(light.generator.isDeclared(SurfaceFlag::Opacity));
		EXPECT_EQ(cutout->fragmentColor(), cutout->albedoExpression());
	}

	// The environment and grab-pass colours are written only with bindless textures. Without them,
	// declaring the layer would make the lighting code read a variable that nothing assigns, so
	// the set-up succeeds without the layer and gives a warning.
	TEST(StandardShaderCodeTest, WithoutBindlessTexturesTheLayersNothingWritesAreLeftOut)
	{
		struct Case
		{
			const char * label;
			std::function< void (StandardResource &) > build;
			SurfaceFlag flag;
			SurfaceSlot slot;
			const char * bindlessExpression;
		};

		for ( const auto & testCase : std::vector< Case >{
			{"environment reflection", [] (StandardResource & m) { ASSERT_TRUE(m.setReflectionComponentFromEnvironmentCubemap(1.0F)); }, SurfaceFlag::Reflection, SurfaceSlot::ReflectionColor, "SurfaceReflectionColor"},
			{"environment refraction", [] (StandardResource & m) { ASSERT_TRUE(m.setRefractionComponentFromEnvironmentCubemap(1.33F)); }, SurfaceFlag::Refraction, SurfaceSlot::RefractionColor, "SurfaceRefractionColor"},
			{"environment transmission", [] (StandardResource & m) { ASSERT_TRUE(m.setTransmissionComponent(0.8F, StandardResource::DefaultAttenuationColor, 1.0F, 0.1F)); }, SurfaceFlag::Transmission, SurfaceSlot::TransmissionColor, "SurfaceTransmissionColor"},
			{"grab-pass transmission", [] (StandardResource & m) { ASSERT_TRUE(m.setTransmissionComponentFromGrabPass(0.8F, StandardResource::DefaultAttenuationColor, 1.0F, 0.1F)); }, SurfaceFlag::Transmission, SurfaceSlot::TransmissionColor, "SurfaceTransmissionColor"},
		} )
		{
			SCOPED_TRACE(testCase.label);
			// A new material for each row also starts without an earlier warning, so the count of
			// one holds for every row.
			const auto material = createdMaterial("Mirror", [&testCase] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(Color{1.0F, 1.0F, 1.0F, 1.0F})); testCase.build(m); });

			{
				/* Two programs of one material: one message. */
				Tests::TraceCapture traces;
				// The first generator keeps its default and the second has the table switched off
				// explicitly. Both take the same path, and the single message shows that the
				// material remembers having warned across generators.
				LitLightGenerator first;
				LitLightGenerator second;
				ASSERT_TRUE(material->setupLightGenerator(first.generator));
				second.generator.setBindlessTexturesTable(false);
				ASSERT_TRUE(material->setupLightGenerator(second.generator));
				EXPECT_FALSE(first.generator.isDeclared(testCase.flag));
				EXPECT_TRUE(first.generator.surface(testCase.slot).empty());
				EXPECT_EQ(traces.count(Severity::Warning, Tag, "The PBR material 'Mirror' is lit without its environment reflection, refraction and transmission: only the bindless textures give them."), 1U);
			}

			// The same material now gets its layer, so leaving it out earlier was a decision for
			// that one generator and changed nothing in the material.
			LitLightGenerator bindless;
			bindless.generator.setBindlessTexturesTable(true);
			ASSERT_TRUE(material->setupLightGenerator(bindless.generator));
			EXPECT_TRUE(bindless.generator.isDeclared(testCase.flag));
			EXPECT_EQ(bindless.generator.surface(testCase.slot), testCase.bindlessExpression);
		}

		/* The bindless transmission is in world units: the model-space thickness times the mean model scale. */
		const auto glass = createdMaterial("Glass", [] (StandardResource & m) { ASSERT_TRUE(m.setTransmissionComponent(0.8F, StandardResource::DefaultAttenuationColor, 1.0F, 0.1F)); });
		LitLightGenerator light;
		light.generator.setBindlessTexturesTable(true);
		ASSERT_TRUE(glass->setupLightGenerator(light.generator));
		// The dot product with 1/3 is the mean of the three axes: a scale of (1, 2, 3) gives 2, so
		// a thickness of 0.1 becomes 0.2. The expression reads svModelScale, which the vertex
		// stage writes for a transmissive material.
		EXPECT_EQ(light.generator.surface(SurfaceSlot::Thickness), "(ubMaterial.thicknessFactor * dot(svModelScale, vec3(1.0 / 3.0)))");
		EXPECT_FALSE(glass->deferredLightingEligible());
	}
}

namespace Ovl::Graphics::Material
{
	// Covers the displacement that pushes the surface out by its height map. The caller supplies
	// the names of its variables and of the result; the test checks the fade, the scaling and then
	// the compiled statements.
	TEST(StandardShaderCodeTest, TheMeshReliefFadesOverTheHandOverBandAndCompiles)
	{
		Tests::FakeGenerator generator;

		/* A height given as a value has no texel to displace by. */
		{
			const auto flat = createdMaterial("Flat", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(Color{1.0F, 1.0F, 1.0F, 1.0F})); });
			Tessaline::VertexShader stage{"Flat", "460", "core"};
			// A recognisable starting text shows that the refusal does not even clear the string
			// of the caller.
			std::string output{"untouched"};
			EXPECT_FALSE(flat->generateSurfaceDisplacementCode(generator, stage, "msUV", "msUVStep", "msMetresPerUV", "msDistance", "msDepth", output));
			EXPECT_EQ(output, "untouched");
		}

		const auto relief = createdMaterial("Relief", [] (StandardResource & m) { ASSERT_TRUE(m.setHeightComponent(texture2D("height", false), 0.05F, Channel::Green)); });
		Tessaline::VertexShader vertex{"Relief", "460", "core"};
		declareVertexBlocks(vertex, generator, *relief);
		std::string output;
		// The first four names are inputs that must exist where the code is pasted. The fifth is
		// the variable to be created, and its name is also the prefix of the helpers, such as
		// msDepthHandover and msDepthLod.
		ASSERT_TRUE(relief->generateSurfaceDisplacementCode(generator, vertex, "msUV", "msUVStep", "msMetresPerUV", "msDistance", "msDepth", output));
		// Looks at the first statement only. For a band from 5 to 15, a distance of 10 gives 1 -
		// 0.5 = 0.5, up to 5 the relief is complete, and from 15 on it is gone. The guard yields
		// 1.0 when the band is empty or reversed, because smoothstep is undefined there.
		EXPECT_EQ(output.substr(0, output.find('\n')), "const float msDepthHandover = ubMaterial.parallaxHandover.y > ubMaterial.parallaxHandover.x ? 1.0 - smoothstep(ubMaterial.parallaxHandover.x, ubMaterial.parallaxHandover.y, msDistance) : 1.0;");
		// The level of detail is passed explicitly, as a stage other than the fragment stage has
		// no derivatives to choose one from. When the bracket is worth 0.5, a height scale of 0.05
		// with 2 metres per UV and no fade gives 0.5 * 0.05 * 2 = 0.05 metres.
		EXPECT_NE(output.find(", msDepthLod).g) * ubMaterial.heightScale * msMetresPerUV * msDepthHandover;"), std::string::npos) << output;

		/* The three statements compile where the mesh-shading surface writes them (here, a vertex stage with the same inputs). */
		vertex.addTopInstruction("\tconst vec2 msUV = vec2(0.5);\n\tconst float msUVStep = 1.0 / 64.0;\n\tconst float msMetresPerUV = 2.0;\n\tconst float msDistance = 10.0;\n");
		vertex.addTopInstruction("\t" + output + "\n");
		// Reading msDepth here shows that the result exists under the requested name and can be
		// used in a vec4.
		vertex.addOutputInstruction("\tgl_Position = vec4(msDepth);\n");
		ASSERT_TRUE(vertex.generateSourceCode(generator));
		Tests::expectCompiles(vertex, Tests::ShaderStage::Vertex);
	}
}

namespace Ovl::Graphics::Material
{
	// Checks the parallax march of the fragment stage: a limited number of steps, no work where
	// the relief has faded out or the surface is seen from behind, and a source that compiles with
	// the inputs declared by hand.
	TEST(StandardShaderCodeTest, TheParallaxMarchIsBoundedAndCompiles)
	{
		const auto relief = createdMaterial("Relief", [] (StandardResource & m) { ASSERT_TRUE(m.setHeightComponent(texture2D("height", false), 0.05F, Channel::Red)); });
		const auto * height = dynamic_cast< const Component::Texture * >(relief->component(ComponentType::Displacement));
		ASSERT_NE(height, nullptr);

		Tests::FakeGenerator generator;
		const auto set = generator.setIndexes().set(Tessaline::SetType::PerModelLayer);
		Tessaline::FragmentShader fragment{"Parallax", "460", "core"};
		ASSERT_TRUE(fragment.declare(relief->getUniformBlock(set, 0)));
		// The sampler name is taken from the component, so the declaration cannot drift away from
		// the name used in the generated code.
		ASSERT_TRUE(fragment.declare(Tessaline::Declaration::Sampler{set, 1, "sampler2D", height->samplerName()}));
		ASSERT_TRUE(fragment.declare(Tessaline::Declaration::StageInput{0, "vec2", "sv2DTexCoord0", "smooth"}));
		ASSERT_TRUE(fragment.declare(Tessaline::Declaration::StageInput{1, "vec4", "svPositionWorldSpace", "smooth"}));
		// A mat3 takes one location per column, here 2, 3 and 4, which is why the camera position
		// comes at 5.
		ASSERT_TRUE(fragment.declare(Tessaline::Declaration::StageInput{2, "mat3", "svWorldTBNMatrix", "smooth"}));
		ASSERT_TRUE(fragment.declare(Tessaline::Declaration::StageInput{5, "vec3", "CameraWorldPosition", "flat"}));
		ASSERT_TRUE(fragment.declare(Tessaline::Declaration::OutputFragment{0, "vec4", "svOutputFragment"}));
		// The step count runs from the full value at a grazing view to a quarter of it face on. A
		// setting of 32 gives 32 steps at z near 0 and 8 at z = 1; with a fade of 0.01, 0.08 is
		// floored to 0 and raised to 1. The upper clamp of 64 matches the constant loop bound, so
		// no requested step is cut off.
		ASSERT_TRUE(relief->generateParallaxFragmentCode(generator, fragment, *height));
		// The coordinates are read after the march, so they must be declared outside its condition
		// and hold the plain coordinates when the march is skipped.
		fragment.addOutputInstruction("\tsvOutputFragment = vec4(pomTexCoords, 0.0, 1.0);\n");
		ASSERT_TRUE(fragment.generateSourceCode(generator));

		/* The fixed bounds of the march, and no hand-over without mesh shading. */
		for ( const char * text : {"vec2 pomTexCoords = sv2DTexCoord0;", "for ( int pomIndex = 0; pomIndex < 64; ++pomIndex ) {", "for ( int pomStep = 0; pomStep < 5; ++pomStep ) {",
			"clamp(floor(mix(ubMaterial.parallaxParameters.x, ubMaterial.parallaxParameters.x * 0.25, pomView.z) * pomFade), 1.0, 64.0)", "/ max(pomView.z, 0.2)",
			"const float pomFade = (1.0 - smoothstep(ubMaterial.parallaxParameters.y, ubMaterial.parallaxParameters.z, length(pomToCamera))) * 1.0;",
			"if ( pomFade > 0.0 && ubMaterial.parallaxParameters.x >= 1.0 && pomView.z > 0.0 ) {", ", pomHeightDx, pomHeightDy).r"} )
		{
			// The divisor of at least 0.2 limits the shift at grazing angles to five times its
			// face-on size. The gradients are passed to the height fetch because implicit
			// derivatives are undefined inside a loop whose flow differs between neighbouring
			// pixels. The factor 1.0 at the end of the fade is the neutral hand-over.
			EXPECT_TRUE(names(fragment, text)) << text << "\n" << fragment.sourceCode();
		}

		Tests::expectCompiles(fragment, Tests::ShaderStage::Fragment);
	}
}
