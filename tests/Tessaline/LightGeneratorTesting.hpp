#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Support/GLSLCompiler.hpp"
#include "Support/PrimaryServicesTesting.hpp"
#include "Support/TessalineTesting.hpp"
#include "Tessaline/FragmentShader.hpp"
#include "Tessaline/Keys.hpp"
#include "Tessaline/LightGenerator.hpp"
#include "Tessaline/Program.hpp"
#include "Tessaline/VertexShader.hpp"

namespace Ovl::Tests
{
	/** @brief Primary services whose settings stay in memory, empty at first. */
	inline PrimaryServicesHarness
	lightGeneratorServices ()
	{
		return {Identification{"OvalisLightGeneratorTest", Base::Version{1, 0, 0}, "Example", "example.org"}, std::vector< std::string >{}};
	}

	/** @brief The set order of the scene rendering programs: view, instance transforms, light, model, model layer. */
	inline FakeGenerator
	lightProgramGenerator ()
	{
		using Tessaline::SetType;

		return FakeGenerator{{SetType::PerView, SetType::PerSceneTransforms, SetType::PerLight, SetType::PerModel, SetType::PerModelLayer}, "LightTest"};
	}

	/** @brief The drawing and surface options of a generated light program. */
	struct LightProgramOptions
	{
		bool pcf{false};
		bool normalMap{false};
		bool bindless{false};
		bool instancing{false};
		bool opacity{false};
		bool normalOffset{false};
		bool cubemapMultiview{false};
		bool skinning{false};
		/** @brief The PCF kernel family ("Performance", "Balanced", "Quality", "Ultra"). */
		const char * pcfMethod{"Balanced"};
		/** @brief A material texture the surface expressions may sample ("sampler2D", set of the model layer, binding 0). */
		const char * materialSampler{nullptr};
		/** @brief What the material declares beyond the roughness (the extensions). */
		std::function< void (Tessaline::LightGenerator &) > declareSurface{};
	};

	/** @brief A program of the light generator's stages, generated and checked by glslang and spirv-val. */
	struct LightProgram
	{
		std::shared_ptr< Tessaline::Program > program;
		/** @brief Both stages generated, compiled and validated. */
		bool generated{false};
		/** @brief The generator's next location right after the light vertex code. */
		uint32_t locationsAfterLightCode{0};
		std::string log;
	};

	/** @brief Compiles a generated stage and validates it; false with the log and the source otherwise. */
	inline bool
	compileAndValidate (const Tessaline::AbstractShader & stage, ShaderStage kind, std::string & log)
	{
		std::string compilerLog;
		const auto words = compileGLSL(kind, stage.sourceCode(), &compilerLog);

		if ( !words.has_value() )
		{
			log += std::string{stage.name()} + " does not compile:\n" + compilerLog + "\n" + stage.sourceCode();

			return false;
		}

		if ( !validateSPIRV(*words, false, &compilerLog) )
		{
			log += std::string{stage.name()} + " is not valid SPIR-V:\n" + compilerLog;

			return false;
		}

		return true;
	}

	/**
	 * @brief Generates the vertex and fragment stages of one pass as the scene rendering generator will: the scene
	 * blocks, the light generator's vertex code, the synthesis; then the fragment stage connected to it with the light
	 * generator's fragment code and an output that reads the light block.
	 */
	inline LightProgram
	generateLightProgram (Graphics::RenderPassType pass, const LightProgramOptions & options)
	{
		using namespace Tessaline;

		LightProgram result;
		auto services = lightGeneratorServices();
		auto & settings = services.settings();
		settings.set< bool >(LightGenerator::EnablePCFKey, options.pcf);
		settings.set< float >(LightGenerator::NormalOffsetScaleKey, options.normalOffset ? 1.0F : 0.0F);
		settings.set< std::string >(LightGenerator::PCFMethodKey, options.pcfMethod);

		LightGenerator light{settings, pass, "fragmentColor"};
		light.declareSurfaceRoughness("0.35");

		if ( options.normalMap )
		{
			light.declareSurfaceNormal("normalize(vec3(0.1, 0.2, 1.0))");
		}

		if ( options.opacity )
		{
			light.declareSurfaceOpacity("(0.25)");
		}

		if ( options.declareSurface )
		{
			options.declareSurface(light);
		}

		auto generator = lightProgramGenerator();

		if ( options.bindless )
		{
			/* The scene generator sets the flag only with the bindless table, whose set follows the others. */
			generator.enableFlag(Generator::UseBindlessTextures);
			generator.setIndexes().enableSet(SetType::PerBindless);
		}

		result.program = std::make_shared< Program >("LightTest", "460", "core");
		auto * vertex = result.program->initVertexShader("LightTestVertex", options.instancing, false, false, options.cubemapMultiview);
		declareSceneBlocks(*vertex, generator);

		if ( options.cubemapMultiview )
		{
			/* The scene generator enables it for the six faces drawn at once. */
			vertex->setExtensionBehavior("GL_EXT_multiview", "require");
		}

		if ( options.skinning )
		{
			vertex->enableFeature(VertexFeature::SkeletalSkinning);
		}

		EXPECT_TRUE(vertex->requestSynthesizeInstruction(Keys::ShaderVariable::Position, VariableScope::ToNextStage));

		if ( !light.generateVertexShaderCode(generator, *vertex) )
		{
			result.log = "the light vertex code was refused";

			return result;
		}

		result.locationsAfterLightCode = generator.getNextShaderVariableLocation(0);

		if ( !vertex->generateSourceCode(generator) )
		{
			result.log = "the vertex stage was not generated";

			return result;
		}

		auto * fragment = result.program->initFragmentShader("LightTestFragment");
		EXPECT_TRUE(fragment->connectFromPreviousShader(*vertex));
		EXPECT_TRUE(fragment->declare(Declaration::OutputFragment{0, "vec4", "svOutputFragment"}));

		if ( pass == Graphics::RenderPassType::AmbientPass )
		{
			/* The ambient code reads the view's ambient light. */
			declareSceneBlocks(*fragment, generator);
		}

		if ( options.materialSampler != nullptr )
		{
			EXPECT_TRUE(fragment->declare(Declaration::Sampler{generator.setIndexes().set(SetType::PerModelLayer), 0, "sampler2D", options.materialSampler}));
		}

		if ( !light.generateFragmentShaderCode(generator, *fragment) )
		{
			result.log = "the light fragment code was refused";

			return result;
		}

		fragment->addOutputInstruction("\tsvOutputFragment = fragmentColor;\n");

		if ( !fragment->generateSourceCode(generator) )
		{
			result.log = "the fragment stage was not generated";

			return result;
		}

		result.generated = compileAndValidate(*vertex, ShaderStage::Vertex, result.log) && compileAndValidate(*fragment, ShaderStage::Fragment, result.log) && result.program->isComplete();

		return result;
	}

	/** @brief A fragment source declaring a light block and reading its intensity (every light block has one), for glslang's reflection. */
	inline std::string
	blockReadingSource (const Tessaline::Declaration::UniformBlock & block)
	{
		return "#version 460\n" + block.sourceCode() + "\nlayout(location = 0) out vec4 colour;\nvoid main ()\n{\n\tcolour = vec4(" + block.instanceName() + ".intensity);\n}\n";
	}
}
