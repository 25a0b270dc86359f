/*
 * Builds vertex stages, enables drawing features on them, requests synthesized variables and
 * checks the GLSL text and declarations that result. A request records a variable name with a
 * scope. Generation then turns the requests into attributes, prepared matrices, special blocks
 * such as skinning or wind, and assignments placed before or after the main instructions. Some
 * tests skip generation and call the prepare and synthesize methods directly, reading the stage's
 * lists afterwards. Features are enabled before the requests and preparations that depend on them.
 * A refusal is checked through its false return and through a count of one matching error in a
 * TraceCapture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Support/TessalineTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Tessaline/CodeGeneratorInterface.hpp"
#include "Tessaline/Keys.hpp"
#include "Tessaline/MeshShader.hpp"
#include "Tessaline/VertexShader.hpp"

using namespace Ovl::Tessaline;
using Ovl::Base::Severity;
using Ovl::Graphics::VertexAttributeType;
using Ovl::Tests::TraceCapture;

namespace
{
	/** Generates a stage and answers its source. */
	std::string
	generated (AbstractShader & stage)
	{
		// Each call uses its own generator, so stages share nothing through it. The expectation
		// below is not fatal: when generation fails, the failure is recorded and the caller still
		// receives the text the stage holds. ASSERT_TRUE could not be used here, because it needs
		// a function that returns void.
		Ovl::Tests::FakeGenerator generator;
		EXPECT_TRUE(stage.generateSourceCode(generator));

		return stage.sourceCode();
	}

	// The match is exact, tabs and line ends included, so a fragment that starts with a tab also
	// checks part of the indentation.
	bool
	contains (const std::string & text, const std::string & fragment)
	{
		return text.find(fragment) != std::string::npos;
	}
}

TEST(AbstractVertexStageTest, RequestsMergeScopesAndOrderDependencies)
{
	const TraceCapture capture;
	VertexShader stage{"Requests", "450", "core"};

	// Asking again for a known variable widens its scope instead of adding an entry: ToNextStage,
	// then Local, gives Both.
	EXPECT_TRUE(stage.requestSynthesizeInstruction("svNormalViewSpace", VariableScope::ToNextStage));
	EXPECT_TRUE(stage.requestSynthesizeInstruction("svNormalViewSpace", VariableScope::Local));
	// The texture-space position brings in the view-space position, normal, tangent and binormal
	// as Local dependencies. The next request then finds svPositionViewSpace already recorded as
	// Local and widens it to Both, which is why it ends up listed ahead of the variable that was
	// requested before it.
	EXPECT_TRUE(stage.requestSynthesizeInstruction("svPositionTextureSpace", VariableScope::ToNextStage));
	EXPECT_TRUE(stage.requestSynthesizeInstruction("svPositionViewSpace", VariableScope::ToNextStage));

	// Vector equality compares the order too. The four frame and position entries must come before
	// svPositionTextureSpace, since its assignment reads them.
	const std::vector< std::pair< std::string, VariableScope > > expected{
		{"svNormalViewSpace", VariableScope::Both},
		{"svPositionViewSpace", VariableScope::Both},
		{"svTangentViewSpace", VariableScope::Local},
		{"svBinormalViewSpace", VariableScope::Local},
		{"svPositionTextureSpace", VariableScope::ToNextStage}};
	EXPECT_EQ(stage.synthesisRequests(), expected);

	// An unknown name is refused without touching the list, which still holds the five entries
	// from above.
	EXPECT_FALSE(stage.requestSynthesizeInstruction("svUnknown", VariableScope::Local));
	EXPECT_EQ(capture.count(Severity::Error, "VertexStage", "Unable to synthesize 'svUnknown' variable for VertexShader 'Requests' !"), 1U);
	EXPECT_EQ(stage.synthesisRequests().size(), 5U);

	/* A quantity computed once for both: declared as an output and assigned in the preparation section. */
	const auto source = generated(stage);
	EXPECT_TRUE(contains(source, "smooth out vec3 svNormalViewSpace;")) << source;
	EXPECT_TRUE(contains(source, "\tsvNormalViewSpace = normalize(svNormalMatrix * vaNormal);\n"));
	// A variable of scope Both has to hold its value before the main instructions read it, so its
	// assignment cannot wait for the output section.
	EXPECT_LT(source.find("svNormalViewSpace = normalize"), source.find("/* Output instructions */"));
}

TEST(AbstractVertexStageTest, MatricesOfTheDrawingModes)
{
	VertexShader plain{"Plain", "450", "core"};
	std::string expression;
	// The expression comes back through the argument. Without special features the push constants
	// already hold the whole product, so nothing has to be prepared for it.
	ASSERT_TRUE(plain.modelViewProjectionMatrixExpression(expression));
	EXPECT_EQ(expression, "pcMatrices.modelViewProjectionMatrix");
	EXPECT_TRUE(plain.preparedInstructions().empty());
	// Preparing the matrix explicitly still builds a constant, this time from the separate
	// projection, view and pushed model matrices.
	ASSERT_TRUE(plain.prepareModelViewProjectionMatrix());
	EXPECT_EQ(plain.preparedInstructions().back().second, "\tconst mat4 svModelViewProjectionMatrix = ubView.projectionMatrix * pcMatrices.viewMatrix * ovPushedModelMatrix();\n");

	/* The view-space position and normal prepare the model-view matrix once, then the normal matrix. */
	VertexShader viewSpace{"ViewSpace", "450", "core"};
	viewSpace.requestSynthesizeInstruction("svPositionViewSpace", VariableScope::Local);
	viewSpace.requestSynthesizeInstruction("svNormalViewSpace", VariableScope::Local);
	// The returned text is not needed here. The call is made so that the stage fills its prepared
	// instructions, which the next lines read.
	generated(viewSpace);
	// A fatal check guards the indexing below: with fewer than two entries, reading [1] would be
	// out of bounds.
	ASSERT_EQ(viewSpace.preparedInstructions().size(), 2U);
	EXPECT_EQ(viewSpace.preparedInstructions()[0].first, "svModelViewMatrix");
	EXPECT_EQ(viewSpace.preparedInstructions()[1].first, "svNormalMatrix");

	/* Multi-draw indirect: the per-draw model matrix, the view block's view, the push constants' view-projection. */
	VertexShader indirect{"Indirect", "450", "core"};
	indirect.enableFeature(VertexFeature::MDI);
	// The normal matrix can be prepared first because its expression reads the per-draw model
	// matrix and not svModelViewMatrix.
	ASSERT_TRUE(indirect.prepareNormalMatrix());
	ASSERT_TRUE(indirect.prepareModelViewMatrix());
	ASSERT_TRUE(indirect.prepareModelViewProjectionMatrix());
	const auto & prepared = indirect.preparedInstructions();
	// Three calls leave four entries. The three compared below sit at indices 1 to 3 in call order
	// and read svMDIModelMatrix, so one shared preparation precedes them instead of being repeated
	// for each matrix.
	ASSERT_EQ(prepared.size(), 4U);
	EXPECT_EQ(prepared[1].second, "\tconst mat3 svNormalMatrix = transpose(mat3(inverse(svMDIModelMatrix)));\n");
	EXPECT_EQ(prepared[2].second, "\tconst mat4 svModelViewMatrix = ubView.viewMatrix * svMDIModelMatrix;\n");
	EXPECT_EQ(prepared[3].second, "\tconst mat4 svModelViewProjectionMatrix = pcMatrices.viewProjectionMatrix * svMDIModelMatrix;\n");

	/* Sprites: the world and clip positions use the sprite matrix; the instance buffer of sprites holds no model matrix. */
	VertexShader sprites{"Sprites", "450", "core"};
	// Both features are on together: instancing alone would take the model matrix from a vertex
	// attribute, and billboarding replaces that source with svSpriteModelMatrix.
	sprites.enableFeature(VertexFeature::Instancing);
	sprites.enableFeature(VertexFeature::BillBoarding);
	sprites.requestSynthesizeInstruction("svPositionWorldSpace", VariableScope::Local);
	sprites.requestSynthesizeInstruction("gl_Position", VariableScope::ToNextStage);
	const auto source = generated(sprites);
	EXPECT_TRUE(contains(source, "const vec4 svPositionWorldSpace = svSpriteModelMatrix * vec4(vaVertex, 1.0);")) << source;
	// Instancing is enabled, yet the attribute must stay undeclared; otherwise the pipeline would
	// expect a matrix that the sprite instance buffer does not provide.
	EXPECT_FALSE(sprites.declaredAttributeTypes().contains(VertexAttributeType::ModelMatrix));
	EXPECT_TRUE(contains(source, "svModelViewProjectionMatrix = ubView.projectionMatrix * pcMatrices.viewMatrix * svSpriteModelMatrix;"));
	EXPECT_TRUE(contains(source, "vec3 computeYAxis (in vec3 backward)"));
	// GLSL requires a function to be declared before it is called, so the helper has to be written
	// ahead of the function that builds the sprite matrix.
	EXPECT_LT(source.find("computeYAxis (in"), source.find("mat4 getBillBoardModelMatrix"));

	/* Without billboarding the sprite matrix is refused. */
	const TraceCapture capture;
	VertexShader noSprites{"NoSprites", "450", "core"};
	EXPECT_FALSE(noSprites.prepareSpriteModelMatrix());
	EXPECT_EQ(capture.count(Severity::Error, "VertexStage", "The billBoarding is not enabled !"), 1U);
}

// The way gl_Position is written depends on the enabled features. The plain mode multiplies by the
// pushed matrix, the instanced modes build their own matrix, and the infinite-distance and jitter
// lines are added after the multiplication.
TEST(AbstractVertexStageTest, ClipPositionLinesByMode)
{
	struct Case
	{
		const char * label;
		std::vector< VertexFeature > features;
		std::vector< std::string > present;
		std::vector< std::string > absent;
	};

	// The jitter is multiplied by w because the perspective division later divides by it: with a
	// jitter of 0.001 and w = 10, x grows by 0.01 and ends up moved by 0.001 on screen whatever
	// the distance. Setting z to w gives 1.0 after the division, the far depth. It comes before
	// the jitter line, which touches x and y and leaves z alone. The cube map case picks its view
	// by gl_ViewIndex and takes no jitter.
	for ( const auto & testCase : std::vector< Case >{
		{"plain", {}, {"\tgl_Position = pcMatrices.modelViewProjectionMatrix * vec4(vaVertex, 1.0);\n"}, {"projectionJitter"}},
		{"instanced", {VertexFeature::Instancing}, {"\tgl_Position.xy += pcMatrices.projectionJitter * gl_Position.w;\n"}, {"gl_Position.z = "}},
		{"instanced at infinite distance", {VertexFeature::Instancing, VertexFeature::InfiniteDistance},
			{"\tgl_Position = svModelViewProjectionMatrix * vec4(vaVertex, 1.0);\n\tgl_Position.z = gl_Position.w;\n\tgl_Position.xy += pcMatrices.projectionJitter"}, {}},
		{"instanced cube map", {VertexFeature::Instancing, VertexFeature::CubemapMultiview}, {"ubView.instance[gl_ViewIndex].viewMatrix * vaModelMatrix"}, {"projectionJitter"}}} )
	{
		SCOPED_TRACE(testCase.label);

		// A new stage for each case keeps the features and requests of one case out of the next.
		VertexShader stage{"Clip", "450", "core"};

		for ( const auto feature : testCase.features )
		{
			stage.enableFeature(feature);
		}

		stage.requestSynthesizeInstruction("gl_Position", VariableScope::Local);
		const auto source = generated(stage);

		for ( const auto & fragment : testCase.present )
		{
			EXPECT_TRUE(contains(source, fragment)) << fragment << "\n" << source;
		}

		for ( const auto & fragment : testCase.absent )
		{
			EXPECT_FALSE(contains(source, fragment)) << fragment;
		}
	}
}

TEST(AbstractVertexStageTest, VertexSourcesFollowTheSpecialBlocks)
{
	/* Skinning: frame vectors are skinned only when their attribute is declared; the rest position stays the attribute. */
	VertexShader skinned{"Skinned", "450", "core"};
	// The feature alone adds the bone weight attribute, although no request names it; the last
	// check of this part relies on that.
	skinned.enableFeature(VertexFeature::SkeletalSkinning);
	skinned.requestSynthesizeInstruction("svNormalViewSpace", VariableScope::ToNextStage);
	skinned.requestSynthesizeInstruction("svRestPositionModelSpace", VariableScope::ToNextStage);
	auto source = generated(skinned);
	EXPECT_TRUE(contains(source, "svNormalViewSpace = normalize(svNormalMatrix * skinnedNormal);"));
	EXPECT_TRUE(contains(source, "\tvec3 skinnedNormal = normalize(skinMatrix3 * vaNormal);\n"));
	// No tangent was requested, so its attribute is not declared and the skinning block must not
	// mention it. A line reading an undeclared vaTangent would not compile.
	EXPECT_FALSE(contains(source, "skinnedTangent"));
	EXPECT_TRUE(contains(source, "svRestPositionModelSpace = vaVertex;"));
	EXPECT_TRUE(skinned.declaredAttributeTypes().contains(VertexAttributeType::BoneWeight));

	/* A heightfield: no frame or coordinate attribute; the block computes what was asked. */
	VertexShader terrain{"Terrain", "450", "core"};
	terrain.enableFeature(VertexFeature::HeightfieldSurface);
	terrain.requestSynthesizeInstruction("svNormalWorldSpace", VariableScope::ToNextStage);
	terrain.requestSynthesizeInstruction("sv2DTexCoord0", VariableScope::ToNextStage);
	source = generated(terrain);
	// The test never enables this feature itself. Asking for a normal on a heightfield is what
	// makes the stage turn it on.
	EXPECT_TRUE(terrain.isFeatureEnabled(VertexFeature::HeightfieldFrameVectors));
	EXPECT_TRUE(contains(source, "\tconst vec3 hfNormal = normalize(mix("));
	EXPECT_TRUE(contains(source, "\tsv2DTexCoord0 = hfTextureCoordinates;\n"));
	// Comparing the whole set proves that neither a normal nor a texture coordinate attribute
	// slipped in: both values come from the heightfield block.
	EXPECT_EQ(terrain.declaredAttributeTypes(), (std::set< VertexAttributeType >{VertexAttributeType::Position}));

	/* Skinning and wind: the skinning block, then the wind block fed with the skinned position, then the matrices. */
	VertexShader windy{"Windy", "450", "core"};
	windy.enableFeature(VertexFeature::SkeletalSkinning);
	windy.enableFeature(VertexFeature::VegetationWind);
	windy.requestSynthesizeInstruction("svPositionViewSpace", VariableScope::Local);
	source = generated(windy);
	EXPECT_LT(source.find("/* Skeletal skinning. */"), source.find("/* Vegetation wind."));
	// The vertex position travels along a chain: vaVertex is skinned into skinnedPosition, which
	// starts windPosition, which the model-view matrix transforms. Swapping the two blocks would
	// make the wind block read a name that is not declared yet.
	EXPECT_TRUE(contains(source, "\tvec3 windPosition = skinnedPosition;\n"));
	EXPECT_LT(source.find("/* Vegetation wind."), source.find("const mat4 svModelViewMatrix"));
	EXPECT_TRUE(contains(source, "svModelViewMatrix * vec4(windPosition, 1.0)"));

	/* A heightfield cannot be skinned. */
	const TraceCapture capture;
	VertexShader invalid{"Invalid", "450", "core"};
	// Enabling both features raises no error by itself. The conflict is found at generation, which
	// is why the generator is called directly here: the generated() helper expects success.
	invalid.enableFeature(VertexFeature::HeightfieldSurface);
	invalid.enableFeature(VertexFeature::SkeletalSkinning);
	Ovl::Tests::FakeGenerator generator;
	EXPECT_FALSE(invalid.generateSourceCode(generator));
	EXPECT_EQ(capture.count(Severity::Error, "VertexStage", "A heightfield surface cannot be skinned or displaced by the wind !"), 1U);
	EXPECT_FALSE(invalid.isGenerated());
}

/* Texture coordinates the stage reads itself (a 2D geometry under an array texture builds its layer coordinates on
 * them in the main instructions) are assigned before those instructions; read before their assignment, as they were,
 * they held nothing defined (lavapipe read zeros, so an animated flat showed one texel). Coordinates only passed on
 * stay in the output section. */
TEST(AbstractVertexStageTest, TextureCoordinatesReadByTheStageAreAssignedBeforeItsMainInstructions)
{
	// One row is one way of using the same coordinates: whether a heightfield computes them,
	// whether the stage reads them, and the exact assignment line to look for.
	struct Case
	{
		const char * label;
		bool heightfield;
		bool readByTheStage;
		const char * assignment;
	};

	for ( const auto & testCase : std::vector< Case >{
		{"passed on", false, false, "\tsv2DTexCoord0 = va2DTexCoord0;\n"},
		{"read by the stage", false, true, "\tsv2DTexCoord0 = va2DTexCoord0;\n"},
		{"a heightfield's, read by the stage", true, true, "\tsv2DTexCoord0 = hfTextureCoordinates;\n"}} )
	{
		SCOPED_TRACE(testCase.label);

		VertexShader stage{"Coordinates", "450", "core"};

		if ( testCase.heightfield )
		{
			stage.enableFeature(VertexFeature::HeightfieldSurface);
		}

		// Requested as an output alone, the variable is written for the next stage and the stage
		// makes no promise to have it ready earlier.
		ASSERT_TRUE(stage.requestSynthesizeInstruction("sv2DTexCoord0", VariableScope::ToNextStage));

		if ( testCase.readByTheStage )
		{
			// The second request widens the scope to Both. This is how a caller tells the stage
			// that its own main instructions read the coordinates, and it is what moves the
			// assignment forward.
			ASSERT_TRUE(stage.requestSynthesizeInstruction("sv2DTexCoord0", VariableScope::Both));
		}

		// The temporary fragment ends with this statement and hands its line to the main
		// instructions then, so the line is in place before generation starts.
		Code{stage, Location::Main} << "svLayerCoordinates = vec3(sv2DTexCoord0, 1.0);";
		const auto source = generated(stage);
		const auto assigned = source.find(testCase.assignment);
		const auto read = source.find("svLayerCoordinates = vec3(sv2DTexCoord0");
		// Both positions must be real before they are compared. With npos, assigned + 1 would wrap
		// to zero and the search for a second assignment would start again at the beginning.
		ASSERT_NE(assigned, std::string::npos) << source;
		ASSERT_NE(read, std::string::npos) << source;
		/* Assigned once, as an output either way. */
		EXPECT_EQ(source.find(testCase.assignment, assigned + 1), std::string::npos) << source;
		EXPECT_TRUE(contains(source, "out vec2 sv2DTexCoord0;")) << source;
		// One check covers both directions: the assignment comes before the read when the stage
		// reads the coordinates, and after it when they are merely passed on.
		EXPECT_EQ(assigned < read, testCase.readByTheStage) << source;

		if ( testCase.heightfield )
		{
			// The output copies hfTextureCoordinates, so moving the assignment forward must not
			// carry it above the heightfield block that declares that constant.
			EXPECT_LT(source.find("const vec2 hfTextureCoordinates"), assigned) << source;
		}
	}
}

TEST(AbstractVertexStageTest, DeclarationsAndVelocityOutputs)
{
	const TraceCapture capture;
	VertexShader stage{"Declarations", "450", "core"};

	// A model matrix attribute advances per instance, so it is accepted only once the stage is
	// instanced.
	EXPECT_FALSE(stage.declare(Declaration::InputAttribute{VertexAttributeType::ModelMatrix}));
	EXPECT_EQ(capture.count(Severity::Error, "VertexStage", "This is invalid to add a matrix attribute with non instancing vertex shader !"), 1U);

	// Declaring the same attribute again succeeds without adding a second entry. Several requests
	// can thus each declare the normal they need, and the shader still has one input for it.
	EXPECT_TRUE(stage.declare(Declaration::InputAttribute{VertexAttributeType::Normal}));
	EXPECT_TRUE(stage.declare(Declaration::InputAttribute{VertexAttributeType::Normal}));
	EXPECT_EQ(stage.inputAttributes().size(), 1U);

	/* Modes without a previous frame write no velocity outputs and declare nothing. */
	Ovl::Tests::FakeGenerator generator;
	// Starts as true so that the check after the call proves the stage set it to false, rather
	// than finding the initial value. The return value says that nothing failed; this flag says
	// whether outputs were written.
	bool written = true;
	EXPECT_TRUE(stage.synthesizeVelocityClipPositions(generator, written));
	EXPECT_FALSE(written);

	VertexShader indirect{"Indirect", "450", "core"};
	indirect.enableFeature(VertexFeature::MDI);
	EXPECT_TRUE(indirect.synthesizeVelocityClipPositions(generator, written));
	EXPECT_FALSE(written);
	EXPECT_TRUE(indirect.stageOutputs().empty());

	VertexShader transforms{"Transforms", "450", "core"};
	transforms.enableFeature(VertexFeature::InstanceTransforms);
	transforms.enableFeature(VertexFeature::SkeletalSkinning);
	EXPECT_TRUE(transforms.synthesizeVelocityClipPositions(generator, written));
	EXPECT_TRUE(written);
	// The previous position needs the previous frame's bone matrices, so the call enables this
	// feature by itself when the stage is skinned.
	EXPECT_TRUE(transforms.isFeatureEnabled(VertexFeature::SkinningPreviousMatrices));
	ASSERT_EQ(transforms.outputInstructions().size(), 2U);
	// Instance matrices are stored in pairs, with the previous frame's at the odd index: instance
	// 3 reads element 3 * 2 + 1 = 7. The skinned position is the previous one too, so motion of
	// the camera, the instance and the bones all count.
	EXPECT_EQ(transforms.outputInstructions()[1], "\tsvClipPositionPrevious = ubInstanceTransforms.previousViewProjection * ubInstanceTransforms.instanceMatrices[gl_InstanceIndex * 2 + 1] * vec4(previousSkinnedPosition, 1.0);\n");

	// The refused matrix and the repeated normal leave one input attribute, and the velocity call
	// that wrote nothing leaves no output.
	const auto stats = stage.getDeclarationStats();
	EXPECT_NE(stats.find("Vertex shader input declarations : \n - Input attribute : 1\nVertex shader output declarations : \n - Output block : 0\n - Stage output : 0\n"), std::string::npos) << stats;
}

/* Imposters and ribbons are prepared once, and refuse the stages they cannot be drawn by. */
TEST(AbstractVertexStageTest, ImposterAndRibbonPreparations)
{
	// Not const, because the loop further down clears it between cases.
	TraceCapture capture;
	Ovl::Tests::FakeGenerator generator;

	VertexShader imposter{"Imposter", "450", "core"};
	imposter.enableFeature(VertexFeature::InstanceTransforms);
	// The bounds and grid are passed as GLSL expressions and must be set before the billboard is
	// prepared.
	imposter.setImposterExpressions("ubMaterial.imposterBounds", "ubMaterial.imposterGrid");
	ASSERT_TRUE(imposter.prepareImposterBillboard(generator));
	const auto outputs = imposter.stageOutputs().size();
	EXPECT_EQ(outputs, 10U);
	// A repeated call reports success and adds nothing. Declaring the ten outputs again would give
	// the shader duplicate names.
	EXPECT_TRUE(imposter.prepareImposterBillboard(generator));
	EXPECT_EQ(imposter.stageOutputs().size(), outputs);

	VertexShader skinnedImposter{"SkinnedImposter", "450", "core"};
	skinnedImposter.enableFeature(VertexFeature::SkeletalSkinning);
	EXPECT_FALSE(skinnedImposter.prepareImposterBillboard(generator));
	EXPECT_EQ(capture.count(Severity::Error, "VertexStage", "An imposter billboard cannot be skinned, blown by the wind or a heightfield !"), 1U);
	// The refusal happens before anything is declared, so a rejected stage is left without half of
	// the imposter's outputs.
	EXPECT_TRUE(skinnedImposter.stageOutputs().empty());

	VertexShader beam{"Beam", "450", "core"};
	beam.enableFeature(VertexFeature::InstanceTransforms);
	beam.setBeamExpressions("ubMaterial.beamShape", "ubMaterial.beamMotion");
	ASSERT_TRUE(beam.prepareBeamRibbon(generator));
	const auto functions = beam.functions().size();
	EXPECT_TRUE(beam.prepareBeamRibbon(generator));
	EXPECT_EQ(beam.functions().size(), functions);
	EXPECT_EQ(beam.shaderStorageBlocks().size(), 2U);

	struct Case
	{
		const char * label;
		std::vector< VertexFeature > features;
		const char * message;
	};

	// The first two rows enable InstanceTransforms so that the extra feature is the one thing to
	// refuse. The third shows that the required feature does not excuse instancing, and the last
	// that a stage with no feature at all is refused as well.
	for ( const auto & testCase : std::vector< Case >{
		{"wind-blown", {VertexFeature::InstanceTransforms, VertexFeature::VegetationWind}, "A beam ribbon cannot be skinned, blown by the wind, a heightfield, an imposter or a path !"},
		{"with a path", {VertexFeature::InstanceTransforms, VertexFeature::PathRibbon}, "A beam ribbon cannot be skinned, blown by the wind, a heightfield, an imposter or a path !"},
		{"instanced", {VertexFeature::InstanceTransforms, VertexFeature::Instancing}, "A beam ribbon is drawn through a unique instance on the instance-transforms SSBO path only (never instanced, MDI, cubemap nor CSM) !"},
		{"without instance transforms", {}, "A beam ribbon is drawn through a unique instance on the instance-transforms SSBO path only (never instanced, MDI, cubemap nor CSM) !"}} )
	{
		SCOPED_TRACE(testCase.label);
		// The same message serves two rows in a row, so the second would count 2 if the errors of
		// the first were kept.
		capture.clear();

		VertexShader refused{"Refused", "450", "core"};

		for ( const auto feature : testCase.features )
		{
			refused.enableFeature(feature);
		}

		EXPECT_FALSE(refused.prepareBeamRibbon(generator));
		EXPECT_EQ(capture.count(Severity::Error, "VertexStage", testCase.message), 1U);
		// The preparation must not be marked as done when it is refused, or a later call would
		// take it for finished and skip the work.
		EXPECT_FALSE(refused.preparationAlreadyDone("beamPosition"));
	}

	/* The wind block: four declarations, the position and one displacement; flutter and the previous frame add theirs. */
	VertexShader wind{"Wind", "450", "core"};
	wind.enableFeature(VertexFeature::VegetationWind);
	// The argument is the GLSL name the block starts from. It is pasted into the text, so it must
	// name a vector that is declared before the block.
	auto text = wind.generateVegetationWindCode("skinnedPosition");
	EXPECT_EQ(std::count(text.begin(), text.end(), '{'), 1);
	EXPECT_FALSE(contains(text, "windFlutter"));

	wind.enableFeature(VertexFeature::WindFlutter);
	wind.enableFeature(VertexFeature::WindPreviousPosition);
	text = wind.generateVegetationWindCode("skinnedPosition");
	// Counting braces counts the nested blocks: flutter and the previous frame together bring one
	// more, and the previous position's line has two tabs because it sits inside one.
	EXPECT_EQ(std::count(text.begin(), text.end(), '{'), 2);
	EXPECT_TRUE(contains(text, "\t\tpreviousWindPosition.y += windFlutterWeight * sin(windTime * 9.0 + windFlutterPhase) * windAmplitude * 0.08;\n"));
	// The phase depends on where the vertex stands: a position with x = 10 and z = 10 gives 2.7 +
	// 1.9 = 4.6, so distant vertices do not sway in step.
	EXPECT_TRUE(contains(text, "\tfloat windSpatial = dot(skinnedPosition.xz, vec2(0.27, 0.19));\n"));
}
