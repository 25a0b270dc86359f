/*
 * Lists the ways a vertex stage can place its vertices and the groups of quantities that can be
 * requested from it, and builds a vertex and fragment program for any pair of the two. generate()
 * creates the vertex stage from a mode's flags, declares the scene blocks, applies the mode's
 * extra features, requests the quantities and then links a one-colour fragment stage; this order
 * matters, since later steps work on what earlier ones declared. geometryFlagsFor() goes the other
 * way, from the attributes a stage declared to the geometry that can feed it.
 */
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/Geometry/Interface.hpp"
#include "Support/TessalineTesting.hpp"
#include "Tessaline/Keys.hpp"
#include "Tessaline/Program.hpp"

/* The drawing modes of the vertex stage and the groups of quantities requested from it, shared by the compilation test
 * and the pipeline test. */

namespace Ovl::Tests::DrawingModes
{
	using namespace Ovl::Tessaline;

	/** A drawing mode: the vertex stage's flags (program flags first, then the generator's and the material's). */
	struct Mode
	{
		// Also the source of the test names, which keep letters and digits only: two labels must
		// still differ once spaces and hyphens are gone.
		const char * label;
		// The five flags are passed to initVertexShader() and are filled by position in the table
		// below, so a new field in between would shift the values of the entries after it.
		bool instancing{false};
		bool advancedMatrices{false};
		bool billBoarding{false};
		bool cubemapMultiview{false};
		bool MDI{false};
		// Extra set-up for the stage, run after the scene blocks are declared and before any
		// quantity is requested. Empty for modes that the flags describe fully.
		std::function< void (VertexShader &, FakeGenerator &) > configure{};
		/** Whether lavapipe runs the mode (multi-draw indirect needs device addresses, the cube map multiview). */
		bool runsOnLavapipe{true};
	};

	/** The requested quantities of one case, with their scopes. */
	struct Quantities
	{
		const char * label;
		std::vector< std::pair< const char *, VariableScope > > requests;
		// Whether the case also asks for the clip positions that velocity is computed from.
		bool velocity;
	};

	// Entries fill Mode by position: {"sprites", true, false, true} means instancing, no advanced
	// matrices, billboarding, and the defaults for the rest. A mode that lavapipe can't run has to
	// spell out the fields up to the final false, with {} for an empty configure.
	inline const std::vector< Mode > Modes{
		{"push constants"},
		{"instancing", true},
		{"instancing with advanced matrices", true, true},
		{"instance transforms", false, false, false, false, false, [] (VertexShader & stage, FakeGenerator &) {
			stage.enableFeature(VertexFeature::InstanceTransforms);
		}},
		{"instance transforms with advanced matrices at infinite distance", false, true, false, false, false, [] (VertexShader & stage, FakeGenerator &) {
			// Combines this feature with the advanced matrices flag, so that the separate view and
			// model matrices are covered at infinite distance too.
			stage.enableFeature(VertexFeature::InstanceTransforms);
			stage.enableFeature(VertexFeature::InfiniteDistance);
		}},
		{"multi-draw indirect", false, false, false, false, true, {}, false},
		{"sprites", true, false, true},
		{"upright sprites", true, false, true, false, false, [] (VertexShader & stage, FakeGenerator &) {
			// The feature comes on top of the billboarding flag, which is set in this entry as
			// well.
			stage.enableFeature(VertexFeature::UprightBillBoarding);
		}},
		{"instances with previous matrices", true, false, false, false, false, [] (VertexShader & stage, FakeGenerator &) {
			stage.enableFeature(VertexFeature::PreviousModelMatrixAttribute);
		}},
		{"cubemap multiview", false, false, false, true, false, [] (VertexShader & stage, FakeGenerator &) {
			// GLSL offers gl_ViewIndex only where GL_EXT_multiview is enabled, so the stage
			// requires the extension beside its cube map flag.
			stage.setExtensionBehavior("GL_EXT_multiview", "require");
		}, false},
		{"instanced cubemap multiview", true, false, false, true, false, [] (VertexShader & stage, FakeGenerator &) {
			stage.setExtensionBehavior("GL_EXT_multiview", "require");
		}, false},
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
			// Skinning and wind both displace the vertex, so this entry covers the two together,
			// with flutter added to the wind.
			stage.enableFeature(VertexFeature::InstanceTransforms);
			stage.enableFeature(VertexFeature::SkeletalSkinning);
			stage.enableFeature(VertexFeature::VegetationWind);
			stage.enableFeature(VertexFeature::WindFlutter);
		}},
		{"heightfield", false, false, false, false, false, [] (VertexShader & stage, FakeGenerator & generator) {
			stage.enableFeature(VertexFeature::HeightfieldSurface);
			stage.enableFeature(VertexFeature::HeightfieldPixelFrameOutputs);
			// Needs the generator as well as the stage, which is why configure receives both. The
			// last argument is false here and true for the ocean.
			Ovl::Tests::declareSurface(stage, generator, false);
		}},
		{"ocean", false, false, false, false, false, [] (VertexShader & stage, FakeGenerator & generator) {
			stage.enableFeature(VertexFeature::InstanceTransforms);
			stage.enableFeature(VertexFeature::HeightfieldSurface);
			// The ocean is enabled on top of the heightfield feature, not in place of it.
			stage.enableFeature(VertexFeature::OceanSurface);
			stage.enableFeature(VertexFeature::HeightfieldPixelFrameOutputs);
			Ovl::Tests::declareSurface(stage, generator, true);
		}},
		{"imposter billboard", false, false, false, false, false, [] (VertexShader & stage, FakeGenerator &) {
			stage.enableFeature(VertexFeature::InstanceTransforms);
			stage.enableFeature(VertexFeature::ImposterBillboard);
			// The strings are GLSL expressions, not values: the generated code reads these members
			// of ubMaterial, so the names must match the declared block. The beam and path modes
			// below work the same way.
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


	// Every group starts with Position for the next stage. The groups then mix scopes, so that one
	// quantity is kept local while another is passed on or does both, and the velocity positions
	// are left out of one group.
	inline const std::vector< Quantities > QuantitySets{
		{"positions", {
			{Ovl::Tessaline::Keys::ShaderVariable::Position, VariableScope::ToNextStage},
			{Ovl::Tessaline::Keys::ShaderVariable::PositionWorldSpace, VariableScope::Both},
			{Ovl::Tessaline::Keys::ShaderVariable::PositionTextureSpace, VariableScope::ToNextStage},
			{Ovl::Tessaline::Keys::ShaderVariable::RestPositionModelSpace, VariableScope::ToNextStage},
			{Ovl::Tessaline::Keys::ShaderVariable::ModelScale, VariableScope::ToNextStage}}, true},
		{"frame vectors and matrices", {
			{Ovl::Tessaline::Keys::ShaderVariable::Position, VariableScope::ToNextStage},
			{Ovl::Tessaline::Keys::ShaderVariable::NormalWorldSpace, VariableScope::ToNextStage},
			{Ovl::Tessaline::Keys::ShaderVariable::TangentViewSpace, VariableScope::Local},
			{Ovl::Tessaline::Keys::ShaderVariable::BinormalWorldSpace, VariableScope::Both},
			{Ovl::Tessaline::Keys::ShaderVariable::WorldTBNMatrix, VariableScope::ToNextStage},
			{Ovl::Tessaline::Keys::ShaderVariable::ViewTBNMatrix, VariableScope::Local},
			{Ovl::Tessaline::Keys::ShaderVariable::TangentToWorldMatrix, VariableScope::Both}}, false},
		{"colours and texture coordinates", {
			{Ovl::Tessaline::Keys::ShaderVariable::Position, VariableScope::ToNextStage},
			{Ovl::Tessaline::Keys::ShaderVariable::PrimaryVertexColor, VariableScope::ToNextStage},
			{Ovl::Tessaline::Keys::ShaderVariable::Primary2DTextureCoordinates, VariableScope::ToNextStage},
			{Ovl::Tessaline::Keys::ShaderVariable::Secondary3DTextureCoordinates, VariableScope::ToNextStage},
			{Ovl::Tessaline::Keys::ShaderVariable::NormalViewSpace, VariableScope::ToNextStage}}, true},
	};

	// The program is returned even when the vertex stage fails, so that a caller can still look at
	// it; success tells whether both stages were generated and the program is complete.
	struct Generated
	{
		std::shared_ptr< Program > program;
		bool success{false};
	};

	/** Builds a vertex and fragment program for a mode and a set of quantities, as a scene generator would. */
	inline Generated
	generate (const Mode & mode, const Quantities & quantities, const std::set< std::string > * pushConstants = nullptr)
	{
		// Lives only for this call: the returned program must not be used in a way that needs the
		// generator again.
		FakeGenerator generator;
		auto program = std::make_shared< Program >("DrawingModes", "460", "core");
		auto * vertex = program->initVertexShader("ModeVertex", mode.instancing, mode.advancedMatrices, mode.billBoarding, mode.cubemapMultiview, mode.MDI);
		Ovl::Tests::declareSceneBlocks(*vertex, generator, pushConstants);

		// Calling an empty std::function would throw std::bad_function_call.
		if ( mode.configure )
		{
			mode.configure(*vertex, generator);
		}

		for ( const auto & [name, scope] : quantities.requests )
		{
			// EXPECT instead of ASSERT, since an ASSERT returns without a value and can't be used
			// in a function that returns one. A refused request is recorded and the generation
			// goes on.
			EXPECT_TRUE(vertex->requestSynthesizeInstruction(name, scope)) << name;
		}

		if ( quantities.velocity )
		{
			bool written = false;
			EXPECT_TRUE(vertex->synthesizeVelocityClipPositions(generator, written));
		}

		// The vertex stage is generated before the fragment stage connects to it, so that its
		// outputs are settled by then.
		if ( !vertex->generateSourceCode(generator) )
		{
			return {program, false};
		}

		auto * fragment = program->initFragmentShader("ModeFragment");
		fragment->declare(Declaration::OutputFragment{0, "vec4", "svOutputFragment"});
		EXPECT_TRUE(fragment->connectFromPreviousShader(*vertex));
		fragment->addInstruction("\tsvOutputFragment = vec4(1.0);\n");

		// The program is asked for completeness only after the fragment code exists, because a
		// stage that was created but not generated leaves it incomplete.
		return {program, fragment->generateSourceCode(generator) && program->isComplete()};
	}

	/** The flags of a geometry whose interleaved buffer holds every attribute the vertex stage reads, and nothing more. */
	inline uint32_t
	geometryFlagsFor (const VertexShader & vertex)
	{
		using namespace Ovl::Graphics::Geometry;
		using Ovl::Graphics::VertexAttributeType;

		// Zero already stands for a geometry with positions. A stage that declares Position,
		// Normal and Tangent ends with EnableNormal | EnableTangentSpace. The attributes must be
		// declared before the call, so it belongs after the generation of the stage.
		uint32_t flags = 0;

		for ( const auto type : vertex.declaredAttributeTypes() )
		{
			switch ( type )
			{
				case VertexAttributeType::Normal :
					flags |= EnableNormal;
					break;

				// One flag covers both vectors, so a stage that reads either of them gets a buffer
				// layout with the whole tangent space.
				case VertexAttributeType::Tangent :
				case VertexAttributeType::Binormal :
					flags |= EnableTangentSpace;
					break;

				case VertexAttributeType::Primary2DTextureCoordinates :
					flags |= EnablePrimaryTextureCoordinates;
					break;

				case VertexAttributeType::Primary3DTextureCoordinates :
					// The 3D flag only widens the coordinates; the flag that enables them is
					// needed as well.
					flags |= EnablePrimaryTextureCoordinates | Enable3DPrimaryTextureCoordinates;
					break;

				case VertexAttributeType::Secondary2DTextureCoordinates :
					flags |= EnableSecondaryTextureCoordinates;
					break;

				case VertexAttributeType::Secondary3DTextureCoordinates :
					flags |= EnableSecondaryTextureCoordinates | Enable3DSecondaryTextureCoordinates;
					break;

				case VertexAttributeType::VertexColor :
					flags |= EnableVertexColor;
					break;

				case VertexAttributeType::BoneInfluence :
					flags |= EnableInfluence;
					break;

				case VertexAttributeType::BoneWeight :
					flags |= EnableWeight;
					break;

				// Position needs no flag, and the model matrix attributes come from a buffer of
				// their own, so neither changes the geometry.
				default :
					break;
			}
		}

		return flags;
	}

	/** Test names show the mode's label, not its bytes. */
	inline void
	PrintTo (const Mode & mode, std::ostream * out)
	{
		*out << mode.label;
	}
}
