#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "Support/TessalineTesting.hpp"
#include "Tessaline/Program.hpp"

/* A program with both tessellation stages between its vertex and fragment stages, shared by the compilation test and
 * the drawing test. */

namespace Ovl::Tests::TesselationProgram
{
	using namespace Ovl::Tessaline;

	/** The control stage's patch: one triangle. */
	constexpr uint32_t PatchSize{3};

	/**
	 * The vertex stage reads the position and the vertex colour and passes the colour loose and a height of 1 in a block;
	 * the control stage passes the patch through, per vertex (the colour loose, the height in a block) and per patch (a
	 * scale of 1); the evaluation stage interpolates the colour times the height and the scale; the fragment stage writes
	 * it. A relay that drops or misplaces a value changes the colour drawn.
	 */
	inline std::shared_ptr< Program >
	make (const TesselationMode & mode = {})
	{
		using namespace Ovl::Tessaline::Declaration;

		FakeGenerator generator;
		auto program = std::make_shared< Program >("Tesselation", "450", "core");

		auto * vertex = program->initVertexShader("PatchVertex");
		vertex->declare(InputAttribute{Ovl::Graphics::VertexAttributeType::Position});
		vertex->declare(InputAttribute{Ovl::Graphics::VertexAttributeType::VertexColor});
		vertex->declare(StageOutput{0, "vec3", "svColor", "smooth"});
		OutputBlock vertexData{1, "VertexData", "vertexOut"};
		vertexData.addMember(VariableType::Float, "height");
		vertex->declare(vertexData);
		Code{*vertex, Location::Output} << "svColor = vaColor.rgb;" << Line::End << "vertexOut.height = 1.0;" << Line::End << "gl_Position = vec4(vaVertex, 1.0);";
		EXPECT_TRUE(vertex->generateSourceCode(generator));

		auto * control = program->initTesselationControlShader("PatchControl");
		control->setPatchSize(PatchSize);
		EXPECT_TRUE(control->connectFromPreviousShader(*vertex));
		control->declare(StageOutput{0, "vec3", "tcColor", nullptr, -1});
		control->declare(StageOutput{2, "float", "tcPatchScale", "patch"});
		OutputBlock controlData{3, "ControlData", "controlOut", UnsizedInstanceArray};
		controlData.addMember(VariableType::Float, "height");
		control->declare(controlData);
		Code{*control, Location::Main} <<
			"gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;" << Line::End <<
			"tcColor[gl_InvocationID] = svColor[gl_InvocationID];" << Line::End <<
			"controlOut[gl_InvocationID].height = vertexOut[gl_InvocationID].height;" << Line::End <<
			"if ( gl_InvocationID == 0 ) { tcPatchScale = 1.0; gl_TessLevelInner[0] = 2.0; gl_TessLevelInner[1] = 2.0; "
			"gl_TessLevelOuter[0] = 2.0; gl_TessLevelOuter[1] = 2.0; gl_TessLevelOuter[2] = 2.0; gl_TessLevelOuter[3] = 2.0; }";
		EXPECT_TRUE(control->generateSourceCode(generator));

		auto * evaluation = program->initTesselationEvaluationShader("PatchEvaluation");
		evaluation->setTesselationMode(mode);
		EXPECT_TRUE(evaluation->connectFromPreviousShader(*control));
		evaluation->declare(StageOutput{0, "vec3", "teColor", "smooth"});

		/* Triangles weigh the corners by the barycentric coordinate; quads and isolines by the first two. */
		const char * weights = mode.primitive == TesselationPrimitive::Triangles ? "gl_TessCoord" : "vec3(gl_TessCoord.xy, max(0.0, 1.0 - gl_TessCoord.x - gl_TessCoord.y))";
		Code{*evaluation, Location::Output} <<
			"const vec3 weights = " << weights << ";" << Line::End <<
			"gl_Position = weights.x * gl_in[0].gl_Position + weights.y * gl_in[1].gl_Position + weights.z * gl_in[2].gl_Position;" << Line::End <<
			"teColor = (weights.x * tcColor[0] + weights.y * tcColor[1] + weights.z * tcColor[2]) * tcPatchScale * controlOut[0].height;";
		EXPECT_TRUE(evaluation->generateSourceCode(generator));

		auto * fragment = program->initFragmentShader("PatchFragment");
		EXPECT_TRUE(fragment->connectFromPreviousShader(*evaluation));
		fragment->declare(OutputFragment{0, "vec4", "outColor"});
		Code{*fragment, Location::Output} << "outColor = vec4(teColor, 1.0);";
		EXPECT_TRUE(fragment->generateSourceCode(generator));

		return program;
	}
}
