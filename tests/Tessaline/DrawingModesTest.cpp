#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "Support/ExternalTool.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/TessalineTesting.hpp"
#include "Tessaline/Keys.hpp"
#include "Tessaline/Program.hpp"

using namespace Ovl::Tessaline;
using Ovl::Tests::FakeGenerator;
using Ovl::Tests::ShaderStage;

namespace
{
	/** A drawing mode: the vertex stage's flags (program flags first, then the generator's and the material's). */
	struct Mode
	{
		const char * label;
		bool instancing{false};
		bool advancedMatrices{false};
		bool billBoarding{false};
		bool cubemapMultiview{false};
		bool MDI{false};
		std::function< void (VertexShader &, FakeGenerator &) > configure{};
	};

	/** The requested quantities of one case, with their scopes. */
	struct Quantities
	{
		const char * label;
		std::vector< std::pair< const char *, VariableScope > > requests;
		bool velocity;
	};

	const std::vector< Mode > Modes{
		{"push constants"},
		{"instancing", true},
		{"instancing with advanced matrices", true, true},
		{"instance transforms", false, false, false, false, false, [] (VertexShader & stage, FakeGenerator &) {
			stage.enableFeature(VertexFeature::InstanceTransforms);
		}},
		{"instance transforms with advanced matrices at infinite distance", false, true, false, false, false, [] (VertexShader & stage, FakeGenerator &) {
			stage.enableFeature(VertexFeature::InstanceTransforms);
			stage.enableFeature(VertexFeature::InfiniteDistance);
		}},
		{"multi-draw indirect", false, false, false, false, true},
		{"sprites", true, false, true},
		{"upright sprites", true, false, true, false, false, [] (VertexShader & stage, FakeGenerator &) {
			stage.enableFeature(VertexFeature::UprightBillBoarding);
		}},
		{"instances with previous matrices", true, false, false, false, false, [] (VertexShader & stage, FakeGenerator &) {
			stage.enableFeature(VertexFeature::PreviousModelMatrixAttribute);
		}},
		{"cubemap multiview", false, false, false, true, false, [] (VertexShader & stage, FakeGenerator &) {
			stage.setExtensionBehavior("GL_EXT_multiview", "require");
		}},
		{"instanced cubemap multiview", true, false, false, true, false, [] (VertexShader & stage, FakeGenerator &) {
			stage.setExtensionBehavior("GL_EXT_multiview", "require");
		}},
		{"cascaded shadow map", false, false, false, false, false, [] (VertexShader & stage, FakeGenerator &) {
			stage.enableFeature(VertexFeature::CascadedShadowMap);
		}},
		{"skinning", false, false, false, false, false, [] (VertexShader & stage, FakeGenerator &) {
			stage.enableFeature(VertexFeature::InstanceTransforms);
			stage.enableFeature(VertexFeature::SkeletalSkinning);
		}},
		{"wind", true, false, false, false, false, [] (VertexShader & stage, FakeGenerator &) {
			stage.enableFeature(VertexFeature::VegetationWind);
		}},
		{"skinned wind with flutter", false, false, false, false, false, [] (VertexShader & stage, FakeGenerator &) {
			stage.enableFeature(VertexFeature::InstanceTransforms);
			stage.enableFeature(VertexFeature::SkeletalSkinning);
			stage.enableFeature(VertexFeature::VegetationWind);
			stage.enableFeature(VertexFeature::WindFlutter);
		}},
		{"heightfield", false, false, false, false, false, [] (VertexShader & stage, FakeGenerator & generator) {
			stage.enableFeature(VertexFeature::HeightfieldSurface);
			stage.enableFeature(VertexFeature::HeightfieldPixelFrameOutputs);
			Ovl::Tests::declareSurface(stage, generator, false);
		}},
		{"ocean", false, false, false, false, false, [] (VertexShader & stage, FakeGenerator & generator) {
			stage.enableFeature(VertexFeature::InstanceTransforms);
			stage.enableFeature(VertexFeature::HeightfieldSurface);
			stage.enableFeature(VertexFeature::OceanSurface);
			stage.enableFeature(VertexFeature::HeightfieldPixelFrameOutputs);
			Ovl::Tests::declareSurface(stage, generator, true);
		}},
		{"imposter billboard", false, false, false, false, false, [] (VertexShader & stage, FakeGenerator &) {
			stage.enableFeature(VertexFeature::InstanceTransforms);
			stage.enableFeature(VertexFeature::ImposterBillboard);
			stage.setImposterExpressions("ubMaterial.imposterBounds", "ubMaterial.imposterGrid");
		}},
		{"beam ribbon", false, false, false, false, false, [] (VertexShader & stage, FakeGenerator &) {
			stage.enableFeature(VertexFeature::InstanceTransforms);
			stage.enableFeature(VertexFeature::BeamRibbon);
			stage.setBeamExpressions("ubMaterial.beamShape", "ubMaterial.beamMotion");
		}},
		{"path ribbon", false, true, false, false, false, [] (VertexShader & stage, FakeGenerator &) {
			stage.enableFeature(VertexFeature::InstanceTransforms);
			stage.enableFeature(VertexFeature::PathRibbon);
			stage.setPathExpressions("ubMaterial.pathStyle", "ubMaterial.pathPlacement");
		}},
	};

	namespace Keys = Ovl::Tessaline::Keys::ShaderVariable;

	const std::vector< Quantities > QuantitySets{
		{"positions", {
			{Keys::Position, VariableScope::ToNextStage},
			{Keys::PositionWorldSpace, VariableScope::Both},
			{Keys::PositionTextureSpace, VariableScope::ToNextStage},
			{Keys::RestPositionModelSpace, VariableScope::ToNextStage},
			{Keys::ModelScale, VariableScope::ToNextStage}}, true},
		{"frame vectors and matrices", {
			{Keys::Position, VariableScope::ToNextStage},
			{Keys::NormalWorldSpace, VariableScope::ToNextStage},
			{Keys::TangentViewSpace, VariableScope::Local},
			{Keys::BinormalWorldSpace, VariableScope::Both},
			{Keys::WorldTBNMatrix, VariableScope::ToNextStage},
			{Keys::ViewTBNMatrix, VariableScope::Local},
			{Keys::TangentToWorldMatrix, VariableScope::Both}}, false},
		{"colours and texture coordinates", {
			{Keys::Position, VariableScope::ToNextStage},
			{Keys::PrimaryVertexColor, VariableScope::ToNextStage},
			{Keys::Primary2DTextureCoordinates, VariableScope::ToNextStage},
			{Keys::Secondary3DTextureCoordinates, VariableScope::ToNextStage},
			{Keys::NormalViewSpace, VariableScope::ToNextStage}}, true},
	};

	struct Generated
	{
		std::shared_ptr< Program > program;
		bool success{false};
	};

	/** Builds a vertex and fragment program for a mode and a set of quantities, as a scene generator would. */
	Generated
	generate (const Mode & mode, const Quantities & quantities)
	{
		FakeGenerator generator;
		auto program = std::make_shared< Program >("DrawingModes", "460", "core");
		auto * vertex = program->initVertexShader("ModeVertex", mode.instancing, mode.advancedMatrices, mode.billBoarding, mode.cubemapMultiview, mode.MDI);
		Ovl::Tests::declareSceneBlocks(*vertex, generator);

		if ( mode.configure )
		{
			mode.configure(*vertex, generator);
		}

		for ( const auto & [name, scope] : quantities.requests )
		{
			EXPECT_TRUE(vertex->requestSynthesizeInstruction(name, scope)) << name;
		}

		if ( quantities.velocity )
		{
			bool written = false;
			EXPECT_TRUE(vertex->synthesizeVelocityClipPositions(generator, written));
		}

		if ( !vertex->generateSourceCode(generator) )
		{
			return {program, false};
		}

		auto * fragment = program->initFragmentShader("ModeFragment");
		fragment->declare(Declaration::OutputFragment{0, "vec4", "svOutputFragment"});
		EXPECT_TRUE(fragment->connectFromPreviousShader(*vertex));
		fragment->addInstruction("\tsvOutputFragment = vec4(1.0);\n");

		return {program, fragment->generateSourceCode(generator) && program->isComplete()};
	}

	void
	expectCompilesAndValidates (const AbstractShader & stage, ShaderStage kind)
	{
		std::string log;
		const auto words = Ovl::Tests::compileGLSL(kind, stage.sourceCode(), &log);
		ASSERT_TRUE(words.has_value()) << log << "\n" << stage.sourceCode();

		std::string validation;
		EXPECT_TRUE(Ovl::Tests::validateSPIRV(*words, false, &validation)) << validation << "\n" << stage.sourceCode();
	}

	/* Test names show the mode's label, not its bytes. */
	[[maybe_unused]]
	void
	PrintTo (const Mode & mode, std::ostream * out)
	{
		*out << mode.label;
	}

	class DrawingModesTest : public ::testing::TestWithParam< Mode >
	{
	};

	std::string
	modeName (const ::testing::TestParamInfo< Mode > & info)
	{
		std::string name;

		for ( const char character : std::string{info.param.label} )
		{
			if ( std::isalnum(static_cast< unsigned char >(character)) != 0 )
			{
				name += character;
			}
		}

		return name;
	}
}

/* Every drawing mode with every group of requested quantities generates a vertex stage and a fragment stage that glslang
 * compiles and spirv-val accepts (one test per mode, so that the modes run side by side). */
TEST_P(DrawingModesTest, EveryGroupOfQuantitiesCompilesAndValidates)
{
	OVALIS_REQUIRE_TOOL("spirv-val");

	const auto & mode = GetParam();

	for ( const auto & quantities : QuantitySets )
	{
		SCOPED_TRACE(quantities.label);

		const auto generated = generate(mode, quantities);
		ASSERT_TRUE(generated.success);

		expectCompilesAndValidates(*generated.program->vertexShader(), ShaderStage::Vertex);
		expectCompilesAndValidates(*generated.program->fragmentShader(), ShaderStage::Fragment);
	}
}

INSTANTIATE_TEST_SUITE_P(Modes, DrawingModesTest, ::testing::ValuesIn(Modes), modeName);
