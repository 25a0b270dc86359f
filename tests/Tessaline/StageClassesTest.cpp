/*
 * Builds shader stages from declarations and small code fragments, then checks the GLSL they
 * generate, the messages they log and the state of the program that holds them. A stage is
 * declared, given code and generated, and the next stage then connects to it to receive its
 * outputs as inputs. Where a test needs proof that the text is real GLSL, it is compiled to SPIR-V
 * and validated. Each test makes its own stages and generator, and those that check messages hold
 * a capture whose counts grow until it is cleared.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Support/ExternalTool.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/TessalineTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Tessaline/Program.hpp"
#include "TesselationProgram.hpp"

using namespace Ovl::Tessaline;
using namespace Ovl::Tessaline::Declaration;
using Ovl::Base::Severity;
using Ovl::Graphics::VertexAttributeType;
using Ovl::Tests::ShaderStage;
using Ovl::Tests::TraceCapture;

namespace
{
	// Plain substring search: tabs, line breaks and case all count, so the expected fragments in
	// the tests pin the exact layout of the generated text.
	bool
	contains (const std::string & text, const std::string & fragment)
	{
		return text.find(fragment) != std::string::npos;
	}

	// Takes a stage that already has its source code, compiles it for the given kind and passes
	// the resulting words to the validator. The kind is given by the caller and must match the
	// stage's class. The log and the whole source are printed on failure, as the compiler's
	// messages alone say little about generated text.
	void
	expectValid (const AbstractShader & stage, ShaderStage kind)
	{
		std::string log;
		const auto words = Ovl::Tests::compileGLSL(kind, stage.sourceCode(), &log);
		// A fatal assertion, because the words are dereferenced below. It leaves this helper only:
		// the calling test is marked as failed but carries on with its next line.
		ASSERT_TRUE(words.has_value()) << log << "\n" << stage.sourceCode();

		std::string validation;
		EXPECT_TRUE(Ovl::Tests::validateSPIRV(*words, false, &validation)) << validation << "\n" << stage.sourceCode();
	}
}

TEST(StageClassesTest, NamesAndExtensions)
{
	EXPECT_STREQ(to_cstring(ShaderType::FragmentShader), "FragmentShader");
	EXPECT_STREQ(getShaderFileExtension(ShaderType::MeshShader), "mesh");
	// Values outside the named stages give a null pointer and not an empty string, so the result
	// is compared as a pointer here. Code that prints these names must allow for null.
	EXPECT_EQ(to_cstring(static_cast< ShaderType >(0)), nullptr);
	EXPECT_EQ(getShaderFileExtension(static_cast< ShaderType >(9)), nullptr);
}

TEST(StageClassesTest, ConnectionsCarryOutputsAsInputs)
{
	// Has to exist before the calls it observes. Messages are counted by severity, tag and exact
	// text, so rewording a log message in the library breaks these counts.
	TraceCapture capture;
	Ovl::Tests::FakeGenerator generator;

	VertexShader vertex{"Source", "450", "core"};
	vertex.declare(Declaration::InputAttribute{VertexAttributeType::Position});
	vertex.declare(StageOutput{2, "vec3", "svNormal", "smooth"});
	Code{vertex, Location::Output} << "svNormal = vaVertex;" << Line::End << "gl_Position = vec4(vaVertex, 1.0);";

	GeometryShader early{"Early", InputPrimitive{InputPrimitive::Primitive::Triangles}, OutputPrimitive{OutputPrimitive::Primitive::LineStrip, 6}, "450", "core"};
	// The outputs are declared but the vertex stage has no source code yet, and this alone makes
	// the connection fail with an error. Generation therefore has to come before connecting the
	// next stage.
	EXPECT_FALSE(early.connectFromPreviousShader(vertex));
	EXPECT_EQ(capture.count(Severity::Error, "GeometryShader", "The vertex shader 'Source' is not generated !"), 1U);

	ASSERT_TRUE(vertex.generateSourceCode(generator));

	/* A geometry stage receives its input primitive's vertices as arrays. */
	GeometryShader triangles{"Triangles", InputPrimitive{InputPrimitive::Primitive::Triangles}, OutputPrimitive{OutputPrimitive::Primitive::LineStrip, 6}, "450", "core"};
	ASSERT_TRUE(triangles.connectFromPreviousShader(vertex));
	// Fatal, since the next line reads the first element. The location, type, name and
	// interpolation of the output carry over. What changes is the direction and the array size,
	// which is 3 for triangles.
	ASSERT_EQ(triangles.stageInputs().size(), 1U);
	EXPECT_EQ(triangles.stageInputs()[0].sourceCode(), "layout (location = 2) smooth in vec3 svNormal[3];\n");
	triangles.declare(StageOutput{2, "vec3", "gsNormal", "smooth"});
	// Three vertices are emitted, within the six declared by the output primitive. Both outputs
	// are written again before each EmitVertex, because GLSL leaves output values undefined after
	// that call.
	Code{triangles, Location::Main} << "for ( int i = 0; i < 3; ++i ) { gsNormal = svNormal[i]; gl_Position = gl_in[i].gl_Position; EmitVertex(); }" << Line::End << "EndPrimitive();";
	ASSERT_TRUE(triangles.generateSourceCode(generator));
	EXPECT_EQ(triangles.sourceCode().find("/* Input primitive */\nlayout (triangles) in;\n\n/* Output primitive */\nlayout (line_strip, max_vertices = 6) out;\n\n"),
		triangles.sourceCode().find("/* Input primitive */"));
	expectValid(triangles, ShaderStage::Geometry);

	GeometryShader points{"Points", InputPrimitive{InputPrimitive::Primitive::Points}, OutputPrimitive{OutputPrimitive::Primitive::Points, 1}, "450", "core"};
	ASSERT_TRUE(points.connectFromPreviousShader(vertex));
	EXPECT_EQ(points.stageInputs()[0].arraySize(), 0);

	/* A fragment stage after the geometry stage. */
	FragmentShader fragment{"AfterGeometry", "450", "core"};
	// The fragment stage reads what the geometry stage wrote, gsNormal and not svNormal. The array
	// form belongs to geometry inputs, so the input is a single vec3 again, still at location 2.
	ASSERT_TRUE(fragment.connectFromPreviousShader(triangles));
	EXPECT_EQ(fragment.stageInputs()[0].sourceCode(), "layout (location = 2) smooth in vec3 gsNormal;\n");

	/* Stages with nothing to pass. */
	VertexShader silent{"Silent", "450", "core"};
	Code{silent, Location::Output} << "gl_Position = vec4(0.0);";
	ASSERT_TRUE(silent.generateSourceCode(generator));
	// Drops the earlier error about the ungenerated vertex stage, so that the empty capture below
	// speaks for the next connection alone.
	capture.clear();
	TesselationControlShader control{"Control", "450", "core"};
	// Having no outputs to pass is judged by the receiving stage and by the one before it. After a
	// vertex stage, the control stage returns false without a message, while the fragment stage
	// accepts it. After a geometry stage, the same fragment stage returns false and warns.
	EXPECT_FALSE(control.connectFromPreviousShader(silent));
	EXPECT_TRUE(capture.entries().empty());
	FragmentShader afterSilent{"AfterSilent", "450", "core"};
	EXPECT_TRUE(afterSilent.connectFromPreviousShader(silent));

	GeometryShader silentGeometry{"SilentGeometry", InputPrimitive{InputPrimitive::Primitive::Points}, OutputPrimitive{OutputPrimitive::Primitive::Points, 1}, "450", "core"};
	ASSERT_TRUE(silentGeometry.generateSourceCode(generator));
	EXPECT_FALSE(afterSilent.connectFromPreviousShader(silentGeometry));
	EXPECT_EQ(capture.count(Severity::Warning, "FragmentShader", "The geometry shader 'SilentGeometry' has no output declaration !"), 1U);

	/* Stage-interface duplicates by text; primitives by kind. */
	EXPECT_TRUE(control.declare(StageOutput{0, "vec3", "shared"}));
	// A separate string gives the same characters at another address, so a comparison of pointers
	// would store a second output. The name decides even though the locations differ (0 and 1):
	// the second declare returns true, yet one output is kept.
	const std::string sameName{"shared"};
	EXPECT_TRUE(control.declare(StageOutput{1, "vec3", sameName.c_str()}));
	EXPECT_EQ(control.stageOutputs().size(), 1U);
	EXPECT_TRUE(control.declare(InputPrimitive{InputPrimitive::Primitive::Lines}));
	// A repeated input primitive also returns true and leaves a warning as its trace. The return
	// value does not tell a caller whether the declaration was new.
	EXPECT_TRUE(control.declare(InputPrimitive{InputPrimitive::Primitive::Lines}));
	EXPECT_EQ(capture.count(Severity::Warning, "TesselationControlShader", "An input primitive declaration named 'lines' already exists !"), 1U);
	// An output primitive with a maximum of zero vertices is refused outright, unlike a duplicate.
	EXPECT_FALSE(control.declare(OutputPrimitive{OutputPrimitive::Primitive::Points, 0}));
}

TEST(StageClassesTest, FragmentStageRebuildsTheHeightfieldFramePerPixel)
{
	Ovl::Tests::FakeGenerator generator;

	VertexShader vertex{"Terrain", "450", "core"};
	vertex.declare(StageOutput{0, "vec3", "svNormalWorldSpace", "smooth"});
	vertex.declare(StageOutput{1, "vec2", "sv2DTexCoord0", "smooth"});
	ASSERT_TRUE(vertex.generateSourceCode(generator));

	FragmentShader plain{"Plain", "450", "core"};
	ASSERT_TRUE(plain.connectFromPreviousShader(vertex));
	EXPECT_STREQ(plain.stageInputs()[0].name(), "svNormalWorldSpace");

	FragmentShader perPixel{"PerPixel", "450", "core"};
	// Set before connecting, since the input already has its other name right after the
	// connection, ahead of any generation.
	perPixel.enableHeightfieldPixelFrame();
	ASSERT_TRUE(perPixel.connectFromPreviousShader(vertex));
	// The incoming normal is renamed so that svNormalWorldSpace is free for the constant computed
	// per pixel. Location 0 is kept, which is what ties the input to the vertex output, and the
	// texture coordinates keep their name.
	EXPECT_STREQ(perPixel.stageInputs()[0].name(), "hfvNormalWorldSpace");
	EXPECT_EQ(perPixel.stageInputs()[0].location(), 0U);
	EXPECT_STREQ(perPixel.stageInputs()[1].name(), "sv2DTexCoord0");
	ASSERT_TRUE(perPixel.generateSourceCode(generator));

	const auto & source = perPixel.sourceCode();
	const auto start = source.find("\t/* Preparation instructions */\n\t/* Heightfield surface: the frame of this pixel, from the normal clipmap. */\n");
	// Matching both comments in one string proves that the frame is the first preparation step,
	// ahead of code that may read the normal. Fatal, with the whole source as the message.
	ASSERT_NE(start, std::string::npos) << source;
	// The constant takes over the usual name, so fragment code written for the interpolated normal
	// reads the per-pixel one without any change.
	EXPECT_TRUE(contains(source, "\tconst vec3 svNormalWorldSpace = hfPixelToWorld * hfPixelNormal;\n\n"));

	// The statistics count declarations, so they work on a stage that was connected but not
	// generated. The two inputs are those received from the vertex stage.
	const auto stats = plain.getDeclarationStats();
	EXPECT_TRUE(contains(stats, "Fragment shader input declarations : \n - Stage input : 2\n - Input block : 0\nFragment shader output declarations : \n - Output fragment (FS) : 0\n"));

	/* The colour conversions compile in any stage. */
	FragmentShader colours{"Colours", "450", "core"};
	colours.declare(OutputFragment{0, "vec4", "outColor"});
	EXPECT_TRUE(colours.declare(FragmentShader::generateToSRGBColorFunction()));
	EXPECT_TRUE(colours.declare(FragmentShader::generateToLinearColorFunction()));
	// Calls both functions, one on the result of the other, so the compile below checks their
	// signatures against each other as well as their bodies.
	Code{colours, Location::Output} << "outColor = toSRGBColor(toLinearColor(vec4(0.5)));";
	ASSERT_TRUE(colours.generateSourceCode(generator));
	EXPECT_TRUE(contains(colours.sourceCode(), "vec4 toSRGBColor (const in vec4 linearRGB)\n{\n\t/* Main instructions */\n"));
	expectValid(colours, ShaderStage::Fragment);
}

/* The mesh stage runs the per-vertex code in its vertex loop and relays its outputs per vertex; task, mesh and
 * fragment stages compile and validate (lavapipe has no mesh shading to run them). */
TEST(StageClassesTest, MeshShadingStagesCompileAndValidate)
{
	OVALIS_REQUIRE_TOOL("spirv-val");

	Ovl::Tests::FakeGenerator generator;
	Program program{"MeshShading", "450", "core"};

	auto * task = program.initTaskShader("SurfaceTask", {32, 1, 1});
	// One string serves both stages, because the payload the task stage writes must have the same
	// layout as the one the mesh stage reads.
	const std::string payload = "struct SurfacePayload { uint firstPatch; };\ntaskPayloadSharedEXT SurfacePayload payload;";
	task->setPayloadDeclaration(payload);
	// The payload is shared by the 32 invocations of the workgroup, so one of them writes it. Each
	// task workgroup then launches a single mesh workgroup, which finds its patch number in the
	// payload.
	Code{*task, Location::Main} << "if ( gl_LocalInvocationIndex == 0 ) { payload.firstPatch = gl_WorkGroupID.x; }" << Line::End << "EmitMeshTasksEXT(1, 1, 1);";

	auto * mesh = program.initMeshShader("SurfaceMesh", MeshOutputTopology::Triangles, 64, 32, {32, 1, 1});
	mesh->setPayloadDeclaration(payload);
	// Mesh shaders have no built-in instance index, so the expression tells the generated code
	// where to take it from. The payload holds a uint, hence the conversion.
	mesh->setInstanceIndexExpression("int(payload.firstPatch)");
	mesh->enableFeature(VertexFeature::InstanceTransforms);
	Ovl::Tests::declareSceneBlocks(*mesh, generator);
	// Lays out 64 vertices as an 8 by 8 grid: index 10 gives x = 2 and z = 1. The set beside the
	// snippet has to name the attributes it defines, as generation refuses a requested output
	// whose attribute is not listed.
	mesh->setVertexSource("64u", "		const vec3 vaVertex = vec3(float(msVertexIndex % 8u), 0.0, float(msVertexIndex / 8u));\n\t\tconst vec3 vaNormal = vec3(0.0, 1.0, 0.0);",
		{VertexAttributeType::Position, VertexAttributeType::Normal});
	// Each primitive joins a vertex, its neighbour and the one a row below. The last of the 32
	// uses vertices 31, 32 and 39, which stays under the 64 declared.
	mesh->setPrimitiveSource("32u", "\t\tgl_PrimitiveTriangleIndicesEXT[msPrimitiveIndex] = uvec3(msPrimitiveIndex, msPrimitiveIndex + 1u, msPrimitiveIndex + 8u);");
	mesh->requestSynthesizeInstruction("gl_Position", VariableScope::ToNextStage);
	mesh->requestSynthesizeInstruction("svNormalWorldSpace", VariableScope::ToNextStage);

	OutputBlock block{generator.getNextShaderVariableLocation(), "SurfaceData", "surfaceOut"};
	block.addMember(VariableType::Float, "height", "smooth");
	mesh->declare(block);
	// Per-vertex code writes to the plain block name, as it would in a vertex stage. The array
	// that really leaves the stage has the MS suffix and is checked further down.
	Code{*mesh, Location::Output} << "surfaceOut.height = vaVertex.y;";

	ASSERT_TRUE(task->generateSourceCode(generator));
	ASSERT_TRUE(mesh->generateSourceCode(generator));

	const auto & source = mesh->sourceCode();
	// The stride equals the workgroup size of 32, so the 64 vertices are shared out among the
	// invocations: a loop that starts at 5 visits 5 and 37.
	EXPECT_TRUE(contains(source, "msVertexIndex += 32U )")) << source;
	EXPECT_TRUE(contains(source, "layout(triangles, max_vertices = 64, max_primitives = 32) out;"));
	EXPECT_TRUE(contains(source, "smooth out vec3 svNormalWorldSpaceMS[];"));
	// The relay from the plain variable to the element of the output array. The position likewise
	// goes through a local, msPosition, as a mesh stage has no single gl_Position to write.
	EXPECT_TRUE(contains(source, "\tsvNormalWorldSpaceMS[msVertexIndex] = svNormalWorldSpace;\n"));
	EXPECT_TRUE(contains(source, "\tmsPosition = "));
	EXPECT_TRUE(contains(source, "} surfaceOutMS[];"));

	auto * fragment = program.initFragmentShader("SurfaceFragment");
	ASSERT_TRUE(fragment->connectFromPreviousShader(*mesh));
	fragment->declare(OutputFragment{0, "vec4", "outColor"});
	// Uses the names without the MS suffix, so this compiles only if the connection hands over the
	// plain names of both the loose output and the block.
	Code{*fragment, Location::Output} << "outColor = vec4(svNormalWorldSpace * surfaceOut.height, 1.0);";
	ASSERT_TRUE(fragment->generateSourceCode(generator));
	EXPECT_TRUE(program.isComplete());
	EXPECT_EQ(program.lastShaderStageType(), ShaderType::FragmentShader);

	expectValid(*task, ShaderStage::Task);
	expectValid(*mesh, ShaderStage::Mesh);
	expectValid(*fragment, ShaderStage::Fragment);
}

/* A tessellation control and evaluation pair between a vertex and a fragment stage: the patch layouts, the relays as
 * per-vertex arrays (loose and in blocks) or per-patch values, and every stage compiles and validates. */
TEST(StageClassesTest, TesselationStagesCompileAndValidate)
{
	OVALIS_REQUIRE_TOOL("spirv-val");

	const auto program = Ovl::Tests::TesselationProgram::make();
	ASSERT_TRUE(program->isComplete());
	EXPECT_TRUE(program->useTesselation());
	EXPECT_EQ(program->lastShaderStageType(), ShaderType::FragmentShader);

	const auto & control = *program->tesselationControlShader();
	EXPECT_TRUE(contains(control.sourceCode(), "/* Output patch */\nlayout (vertices = 3) out;\n\n")) << control.sourceCode();
	ASSERT_EQ(control.stageInputs().size(), 1U);
	// Inputs of a control stage are arrays with one element per patch vertex. They are left
	// unsized, unlike the geometry inputs, which get the size of their primitive.
	EXPECT_EQ(control.stageInputs()[0].sourceCode(), "layout (location = 0) smooth in vec3 svColor[];\n");
	ASSERT_EQ(control.inputBlocks().size(), 1U);
	EXPECT_TRUE(contains(control.inputBlocks()[0].sourceCode(), "} vertexOut[];")) << control.inputBlocks()[0].sourceCode();

	const auto & evaluation = *program->tesselationEvaluationShader();
	EXPECT_TRUE(contains(evaluation.sourceCode(), "/* Tesselation mode */\nlayout (triangles, equal_spacing, ccw) in;\n\n")) << evaluation.sourceCode();
	ASSERT_EQ(evaluation.stageInputs().size(), 2U);
	EXPECT_EQ(evaluation.stageInputs()[0].sourceCode(), "layout (location = 0) in vec3 tcColor[];\n");
	// A per-patch value is carried over with the patch qualifier and without brackets, since all
	// vertices of the patch share it. The loose colour above is per vertex and gets them.
	EXPECT_EQ(evaluation.stageInputs()[1].sourceCode(), "layout (location = 2) patch in float tcPatchScale;\n");
	ASSERT_EQ(evaluation.inputBlocks().size(), 1U);
	EXPECT_TRUE(contains(evaluation.inputBlocks()[0].sourceCode(), "} controlOut[];"));

	expectValid(*program->vertexShader(), ShaderStage::Vertex);
	expectValid(control, ShaderStage::TessellationControl);
	expectValid(evaluation, ShaderStage::TessellationEvaluation);
	expectValid(*program->fragmentShader(), ShaderStage::Fragment);

	/* The other patch kinds, spacings, windings and the point mode. */
	for ( const auto & [mode, layout] : {
		std::pair{TesselationMode{TesselationPrimitive::Quads, TesselationSpacing::FractionalOdd, TesselationWinding::Clockwise, true}, "layout (quads, fractional_odd_spacing, cw, point_mode) in;\n"},
		std::pair{TesselationMode{TesselationPrimitive::Isolines, TesselationSpacing::FractionalEven, TesselationWinding::CounterClockwise, false}, "layout (isolines, fractional_even_spacing, ccw) in;\n"}} )
	{
		SCOPED_TRACE(layout);
		EXPECT_EQ(tesselationModeLayout(mode), layout);

		// Builds a whole new program for the mode. The layout line belongs to the evaluation
		// stage, so that stage is the one validated again.
		const auto variant = Ovl::Tests::TesselationProgram::make(mode);
		EXPECT_TRUE(contains(variant->tesselationEvaluationShader()->sourceCode(), layout));
		expectValid(*variant->tesselationEvaluationShader(), ShaderStage::TessellationEvaluation);
	}
}

/* Without a patch size, or one past what every device takes, the control stage does not generate; without a mode
 * neither does the evaluation stage. A program with such a stage stays incomplete. An array output of the vertex stage
 * is not relayed per vertex. */
TEST(StageClassesTest, TesselationStagesRefuseWhatTheyCannotDeclare)
{
	TraceCapture capture;
	Ovl::Tests::FakeGenerator generator;

	// The two values just outside the accepted range, one at each end. The limit itself is tried
	// further down and must pass.
	for ( const uint32_t patchSize : {0U, MaxPatchSize + 1} )
	{
		SCOPED_TRACE(patchSize);
		capture.clear();

		TesselationControlShader control{"Control", "450", "core"};
		control.setPatchSize(patchSize);
		EXPECT_FALSE(control.generateSourceCode(generator));
		EXPECT_FALSE(control.isGenerated());
		EXPECT_EQ(capture.count(Severity::Error, "TesselationControlShader", "The tesselation control shader 'Control' needs a patch size from 1 to 32 (" + std::to_string(patchSize) + ") !"), 1U);
	}

	/* A vertex stage's array output would need an array of arrays per patch: left out with a warning. */
	VertexShader arrays{"Arrays", "450", "core"};
	// The last argument makes this an array of four floats. Read per vertex, it would need a
	// second dimension.
	arrays.declare(StageOutput{0, "float", "svWeights", nullptr, 4});
	arrays.declare(StageOutput{1, "vec3", "svNormal", "smooth"});
	Code{arrays, Location::Output} << "gl_Position = vec4(0.0);";
	ASSERT_TRUE(arrays.generateSourceCode(generator));
	TesselationControlShader perVertex{"PerVertex", "450", "core"};
	// Leaving one output out does not fail the connection: the result is still true, and the
	// warning is what reports the missing input. The other output takes the first place in the
	// list.
	EXPECT_TRUE(perVertex.connectFromPreviousShader(arrays));
	ASSERT_EQ(perVertex.stageInputs().size(), 1U);
	EXPECT_STREQ(perVertex.stageInputs()[0].name(), "svNormal");
	EXPECT_EQ(capture.count(Severity::Warning, "TesselationControlShader", "The stage output 'svWeights' is an array: it cannot be read per vertex of a patch !"), 1U);

	TesselationControlShader largest{"Largest", "450", "core"};
	largest.setPatchSize(MaxPatchSize);
	EXPECT_TRUE(largest.generateSourceCode(generator));

	Program program{"Unmoded", "450", "core"};
	auto * vertex = program.initVertexShader("Vertex");
	Code{*vertex, Location::Output} << "gl_Position = vec4(0.0);";
	ASSERT_TRUE(vertex->generateSourceCode(generator));
	program.initTesselationControlShader("Control")->setPatchSize(3);
	ASSERT_TRUE(program.tesselationControlShader()->generateSourceCode(generator));
	auto * evaluation = program.initTesselationEvaluationShader("Evaluation");
	EXPECT_FALSE(evaluation->generateSourceCode(generator));
	EXPECT_EQ(capture.count(Severity::Error, "TesselationEvaluationShader", "The tesselation evaluation shader 'Evaluation' has no tesselation mode !"), 1U);
	EXPECT_FALSE(program.isComplete());

	// A default mode counts as a mode: what was refused above is having none set. The same stage
	// object generates after its earlier failure, so a refusal is not final, and the program
	// becomes complete without a fragment stage.
	evaluation->setTesselationMode({});
	EXPECT_TRUE(evaluation->generateSourceCode(generator));
	EXPECT_TRUE(program.isComplete());
}

TEST(StageClassesTest, MeshStageRefusals)
{
	TraceCapture capture;
	Ovl::Tests::FakeGenerator generator;

	// One way to make a mesh stage refuse, with the message it must log. Each row departs from a
	// working setup in one respect, so the expected message points to one cause.
	struct Case
	{
		const char * label;
		uint32_t maxPrimitives;
		bool sources;
		bool instancing;
		bool normalProvided;
		const char * message;
	};

	for ( const auto & testCase : {
		Case{"no primitive", 0, true, false, true, "The mesh shader 'Refused' emits no vertex or no primitive !"},
		Case{"no source", 8, false, false, true, "The mesh shader 'Refused' has no vertex or no primitive source !"},
		Case{"instancing", 8, true, true, true, "The mesh shader 'Refused' cannot run the MDI, instancing or billboard modes !"},
		Case{"missing attribute", 8, true, false, false, "The mesh shader 'Refused' needs the vertex attribute 'Normal', which its vertex source does not provide !"}} )
	{
		SCOPED_TRACE(testCase.label);
		capture.clear();

		MeshShader mesh{"Refused", "450", "core", MeshOutputTopology::Points, 8, testCase.maxPrimitives, {1, 1, 1}};

		if ( testCase.sources )
		{
			// Position is always provided. Leaving out the normal matters because of the
			// svNormalWorldSpace request below, which needs it.
			std::set< VertexAttributeType > provided{VertexAttributeType::Position};

			if ( testCase.normalProvided )
			{
				provided.insert(VertexAttributeType::Normal);
			}

			mesh.setVertexSource("8u", "", provided);
			mesh.setPrimitiveSource("8u", "");
		}

		if ( testCase.instancing )
		{
			mesh.enableFeature(VertexFeature::Instancing);
		}

		// Made in every case, but it is the reason for failure just in the last one, where the
		// vertex source offers the position alone.
		mesh.requestSynthesizeInstruction("svNormalWorldSpace", VariableScope::ToNextStage);
		EXPECT_FALSE(mesh.generateSourceCode(generator));
		EXPECT_EQ(capture.count(Severity::Error, "MeshShader", testCase.message), 1U);
	}
}

TEST(ProgramTest, StagesCompletenessAndSetIndexes)
{
	TraceCapture capture;
	Ovl::Tests::FakeGenerator generator;

	Program program{"Program", "450", "core"};
	// Asking before any per-vertex stage exists gives false together with an error, so false by
	// itself does not mean that a stage was set up without instancing.
	EXPECT_FALSE(program.wasInstancingEnabled());
	EXPECT_EQ(capture.count(Severity::Error, "Program", "The per-vertex stage is uninitialized ! Unable to know if instancing was enabled ..."), 1U);
	EXPECT_FALSE(program.wasMDIEnabled());
	EXPECT_EQ(program.fragmentShader(), nullptr);
	EXPECT_EQ(capture.count(Severity::Warning, "Program", "The fragment shader is not set !"), 1U);

	auto * vertex = program.initVertexShader("Vertex", true, false, false, false, true);
	ASSERT_NE(vertex, nullptr);
	// Compared as whole vectors, so the order of the extensions matters as well as their number. A
	// new extension for these flags has to be added here.
	EXPECT_EQ(vertex->extensions(), (std::vector< std::string >{"#extension GL_EXT_buffer_reference : enable", "#extension GL_EXT_buffer_reference2 : enable",
		"#extension GL_ARB_gpu_shader_int64 : enable", "#extension GL_ARB_shader_draw_parameters : enable"}));
	EXPECT_TRUE(program.wasInstancingEnabled());
	EXPECT_TRUE(program.wasMDIEnabled());
	EXPECT_FALSE(program.isComplete());

	Code{*vertex, Location::Output} << "gl_Position = vec4(0.0);";
	ASSERT_TRUE(vertex->generateSourceCode(generator));
	EXPECT_TRUE(program.isComplete());
	EXPECT_EQ(program.lastShaderStageType(), ShaderType::VertexShader);

	auto * fragment = program.initFragmentShader("Fragment");
	Code{*fragment, Location::Main} << "/* first */";
	// A second initialisation returns null and leaves the first stage in place, as the name check
	// below confirms. Callers have to test the pointer before they stream code into it.
	EXPECT_EQ(program.initFragmentShader("Again"), nullptr);
	EXPECT_EQ(capture.count(Severity::Error, "Program", "The fragment shader is already initialized !"), 1U);
	EXPECT_EQ(program.fragmentShader()->name(), "Fragment");
	// Adding a stage takes completeness away until that stage is generated too. Meanwhile the
	// vertex stage still counts as the last one.
	EXPECT_FALSE(program.isComplete());
	EXPECT_EQ(program.lastShaderStageType(), ShaderType::VertexShader);

	// Initialised after the fragment stage on purpose of the list below, which follows the
	// pipeline order and not the order of the calls: the control stage comes out in the middle.
	program.initTesselationControlShader("Control");
	const auto list = program.getShaderList();
	ASSERT_EQ(list.size(), 3U);
	EXPECT_EQ(list[0]->type(), ShaderType::VertexShader);
	EXPECT_EQ(list[1]->type(), ShaderType::TesselationControlShader);
	EXPECT_EQ(list[2]->type(), ShaderType::FragmentShader);

	/* A task stage without a mesh stage, or a mesh stage beside a vertex stage, is never complete. */
	Program mixed{"Mixed", "450", "core"};
	mixed.initTaskShader("Task", {1, 1, 1});
	EXPECT_FALSE(mixed.isComplete());

	SetIndexes sets;
	// PerView appears twice. The repeat adds nothing and keeps its first place, so PerBindless
	// gets index 2 and not 3.
	for ( const auto type : {SetType::PerView, SetType::PerLight, SetType::PerView, SetType::PerBindless} )
	{
		sets.enableSet(type);
	}

	EXPECT_EQ(sets.sets(), (std::vector< SetType >{SetType::PerView, SetType::PerLight, SetType::PerBindless}));
	EXPECT_EQ(sets.set(SetType::PerBindless), 2U);
	// A set that was not enabled gives the largest 32-bit value, as 0 is already the valid index
	// of the first set.
	EXPECT_EQ(sets.set(SetType::PerSceneTransforms), 0xFFFFFFFFU);
}
