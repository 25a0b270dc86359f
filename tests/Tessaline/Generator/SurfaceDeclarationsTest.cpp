#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GeneratorDrawing.hpp"
#include "Support/TessalineTesting.hpp"
#include "Tessaline/Generator/SurfaceDeclarations.hpp"

namespace Ovl::Tessaline::Generator
{
	namespace
	{
		using LayoutBindings = std::vector< std::pair< uint32_t, VkDescriptorType > >;

		/** @brief The bindings of a layout as (number, type), and checks that every binding has one descriptor of the given stages. */
		LayoutBindings
		bindingsOf (const Vulkan::DescriptorSetLayout & layout, VkShaderStageFlags stages)
		{
			LayoutBindings bindings;

			for ( const auto & binding : layout.bindings() )
			{
				EXPECT_EQ(binding.descriptorCount, 1U);
				EXPECT_EQ(binding.stageFlags, stages) << "binding " << binding.binding;
				bindings.emplace_back(binding.binding, binding.descriptorType);
			}

			std::ranges::sort(bindings);

			return bindings;
		}

		/** @brief The names of a list of declarations, in order. */
		template< typename list_t >
		std::vector< std::string >
		namesOf (const list_t & declarations)
		{
			std::vector< std::string > names;

			for ( const auto & declaration : declarations )
			{
				names.emplace_back(declaration.name());
			}

			return names;
		}

		/**
		 * @brief A vertex stage and a fragment stage reading a surface through its declarations (in set 2), generated,
		 * compiled by glslang, validated by spirv-val; the surface block's size is taken from glslang's reflection.
		 */
		struct SurfaceProgram
		{
			SurfaceProgram (bool ocean, const char * vertexCode, const char * fragmentCode)
			{
				Tests::FakeGenerator generator;
				Program program{"Surface", "460", "core"};
				const auto declare = ocean ? declareOceanSurface : declareHeightfieldSurface;

				auto * vertex = program.initVertexShader("SurfaceVertex");
				EXPECT_TRUE(vertex->declare(Declaration::InputAttribute{Graphics::VertexAttributeType::Position}));
				EXPECT_TRUE(vertex->declare(Declaration::StageOutput{generator.getNextShaderVariableLocation(), "vec2", "svSurfaceXZ", "smooth"}));
				EXPECT_TRUE(declare(*vertex, 2, false));
				Code{*vertex, Location::Output} << vertexCode << Line::End << "svSurfaceXZ = vaVertex.xz;";
				EXPECT_TRUE(vertex->generateSourceCode(generator));

				auto * fragment = program.initFragmentShader("SurfaceFragment");
				EXPECT_TRUE(fragment->connectFromPreviousShader(*vertex));
				EXPECT_TRUE(fragment->declare(Declaration::OutputFragment{0, "vec4", "outColor"}));
				EXPECT_TRUE(declare(*fragment, 2, true));
				Code{*fragment, Location::Output} << fragmentCode;
				EXPECT_TRUE(fragment->generateSourceCode(generator));

				vertexSamplers = namesOf(vertex->samplers());
				fragmentSamplers = namesOf(fragment->samplers());
				vertexFunctions = namesOf(vertex->functions());
				fragmentFunctions = namesOf(fragment->functions());

				for ( const auto & [stage, kind] : {std::pair{static_cast< const AbstractShader * >(vertex), Tests::ShaderStage::Vertex}, std::pair{static_cast< const AbstractShader * >(fragment), Tests::ShaderStage::Fragment}} )
				{
					SCOPED_TRACE(stage->name());

					std::string log;
					const auto words = Tests::compileGLSL(kind, stage->sourceCode(), &log);
					EXPECT_TRUE(words.has_value()) << log << "\n" << stage->sourceCode();

					if ( words.has_value() )
					{
						EXPECT_TRUE(Tests::validateSPIRV(*words, false, &log)) << log;
					}

					const auto blocks = Tests::reflectBlocks(kind, stage->sourceCode(), &log);
					const auto block = blocks.find(ocean ? "OceanSurface" : "HeightfieldSurface");
					EXPECT_NE(block, blocks.end()) << log;
					blockBytes.push_back(block != blocks.end() ? block->second.size : -1);
				}

				/* Every declaration sits in the set given, at the bindings of the shared layout. */
				for ( const auto * stage : {static_cast< const AbstractShader * >(vertex), static_cast< const AbstractShader * >(fragment)} )
				{
					for ( const auto & sampler : stage->samplers() )
					{
						EXPECT_EQ(sampler.set(), 2U) << sampler.name();
					}

					EXPECT_EQ(stage->uniformBlocks().size(), 1U);

					for ( const auto & block : stage->uniformBlocks() )
					{
						EXPECT_EQ(block.set(), 2U);
						EXPECT_EQ(block.binding(), 2U);
					}
				}
			}

			std::vector< std::string > vertexSamplers;
			std::vector< std::string > fragmentSamplers;
			std::vector< std::string > vertexFunctions;
			std::vector< std::string > fragmentFunctions;
			std::vector< int32_t > blockBytes;
		};

		using SurfaceLayoutTest = Tests::GeneratorDrawing::GeneratorDrawingTest;
	}

	TEST(SurfaceDeclarations, TheHeightfieldDeclarationsCompileAndTheBlockIs432Bytes)
	{
		OVALIS_REQUIRE_TOOL("spirv-val");

		const SurfaceProgram program{false,
			"gl_Position = vec4(hfNormalAt(vaVertex.xz, 0), hfHeight(vaVertex.xz, 1) + hfSurface.levelsOfDetail[15].x);",
			"outColor = vec4(hfPixelNormalAt(svSurfaceXZ), hfSurface.textureCoordinates.x);"};

		EXPECT_EQ(program.blockBytes, (std::vector< int32_t >{432, 432}));
		EXPECT_EQ(program.vertexSamplers, (std::vector< std::string >{"hfHeights", "hfNormals"}));
		EXPECT_EQ(program.fragmentSamplers, program.vertexSamplers);
		EXPECT_EQ(program.vertexFunctions, (std::vector< std::string >{"hfHeight", "hfNormalAt"}));
		EXPECT_EQ(program.fragmentFunctions, (std::vector< std::string >{"hfHeight", "hfNormalAt", "hfPixelNormalAt"}));
	}

	TEST(SurfaceDeclarations, TheOceanDeclarationsCompileAndTheBlockIs320Bytes)
	{
		OVALIS_REQUIRE_TOOL("spirv-val");

		const SurfaceProgram program{true,
			"gl_Position = vec4(ocDisplacementAt(vaVertex.xz, 0.5) + ocPreviousDisplacementAt(vaVertex.xz, 0.5) + ocNormalAt(vaVertex.xz, 0.5), ocSurface.level.x);",
			"outColor = vec4(hfPixelNormalAt(svSurfaceXZ) + ocDisplacementAt(svSurfaceXZ, 1.0), ocWhitecapAt(svSurfaceXZ));"};

		EXPECT_EQ(program.blockBytes, (std::vector< int32_t >{320, 320}));

		/* The fragment flag changes the third sampler and the functions only. */
		EXPECT_EQ(program.vertexSamplers, (std::vector< std::string >{"ocDisplacement", "ocSlopes", "ocPreviousDisplacement"}));
		EXPECT_EQ(program.fragmentSamplers, (std::vector< std::string >{"ocDisplacement", "ocSlopes", "ocFoam"}));
		EXPECT_EQ(program.vertexFunctions, (std::vector< std::string >{"ocCascadeWeight", "ocPreviousDisplacementAt", "ocDisplacementAt", "ocNormalAt"}));
		EXPECT_EQ(program.fragmentFunctions, (std::vector< std::string >{"ocCascadeWeight", "ocDisplacementAt", "ocNormalAt", "hfPixelNormalAt", "ocFoamBSpline", "ocWhitecapAt"}));
	}

	TEST(SurfaceDeclarations, ASecondDeclarationKeepsOneCopyAndTheCascadeTexelCountIsWrittenInTheWeight)
	{
		Tests::FakeGenerator generator;

		for ( const bool ocean : {false, true} )
		{
			SCOPED_TRACE(ocean ? "ocean" : "heightfield");

			FragmentShader stage{"Twice", "460", "core"};
			const auto declare = ocean ? declareOceanSurface : declareHeightfieldSurface;

			ASSERT_TRUE(declare(stage, 3, true));
			const auto samplers = stage.samplers().size();
			const auto functions = stage.functions().size();

			EXPECT_TRUE(declare(stage, 3, true));
			EXPECT_EQ(stage.samplers().size(), samplers);
			EXPECT_EQ(stage.functions().size(), functions);
			EXPECT_EQ(stage.uniformBlocks().size(), 1U);
		}

		FragmentShader stage{"Weight", "460", "core"};
		ASSERT_TRUE(declareOceanSurface(stage, 0, true));

		const auto weight = std::ranges::find_if(stage.functions(), [] (const auto & function) { return std::string{function.name()} == "ocCascadeWeight"; });
		ASSERT_NE(weight, stage.functions().end());
		EXPECT_NE(weight->sourceCode().find("ocSurface.cascades[cascade] / 256.0;"), std::string::npos) << weight->sourceCode();
	}

	TEST_F(SurfaceLayoutTest, TheSurfaceLayoutsAreSharedAndHaveTheirBindingsAndStages)
	{
		auto & layoutManager = this->renderer().layoutManager();
		const VkShaderStageFlags meshStages = m_device->meshShadersUsable() ? VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT : 0;

		const auto heightfield = getHeightfieldSurfaceDescriptorSetLayout(layoutManager);
		ASSERT_NE(heightfield, nullptr);
		EXPECT_EQ(heightfield->name(), "HeightfieldSurface");
		EXPECT_EQ(heightfield->createInfo().flags, 0U);
		EXPECT_EQ(bindingsOf(*heightfield, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT | meshStages), (LayoutBindings{
			{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER}, {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER}, {2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER}}));

		const auto ocean = getOceanSurfaceDescriptorSetLayout(layoutManager);
		ASSERT_NE(ocean, nullptr);
		EXPECT_EQ(ocean->name(), "OceanSurface");
		EXPECT_EQ(bindingsOf(*ocean, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT), (LayoutBindings{
			{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER}, {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER}, {2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER},
			{3, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER}, {4, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER}}));

		/* A second request answers the very same objects, also the one registered under the name. */
		EXPECT_EQ(getHeightfieldSurfaceDescriptorSetLayout(layoutManager), heightfield);
		EXPECT_EQ(getOceanSurfaceDescriptorSetLayout(layoutManager), ocean);
		EXPECT_EQ(layoutManager.getDescriptorSetLayout("OceanSurface"), ocean);
	}
}
