/*
 * Checks the GLSL through which shaders read a heightfield or an ocean surface, first as text and
 * then by running it. SurfaceProgram generates and compiles a vertex and a fragment stage and
 * records their samplers, functions and block sizes; the layout tests check that the descriptor
 * set layouts are shared, also between threads. SurfaceFunctionsTest runs the functions in a
 * compute stage and reads the results from a buffer, while the pixel normal, which depends on the
 * step between neighbouring pixels, is drawn and read from the centre pixel. Uniform blocks are
 * filled as plain vec4 arrays, so their indexes must follow the order of the GLSL block.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "GeneratorFixture.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/TessalineTesting.hpp"
#include "Tessaline/ComputeShader.hpp"
#include "Tessaline/Generator/ScreenSpaceStates.hpp"
#include "Tessaline/Generator/SurfaceDeclarations.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/ShaderModule.hpp"
#include "Vulkan/Sync/BufferMemoryBarrier.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"

namespace Ovl::Tessaline::Generator
{
	namespace
	{
		using LayoutBindings = std::vector< std::pair< uint32_t, VkDescriptorType > >;

		/** @brief The bindings of a layout as (number, type), and checks that every binding has one descriptor of the given stages. */
		LayoutBindings
		bindingsOf (const Vulkan::DescriptorSetLayout & layout, VkShaderStageFlags stages)
		{
			// Non-fatal checks are used because a fatal one cannot leave a function that returns a
			// value.
			LayoutBindings bindings;

			for ( const auto & binding : layout.bindings() )
			{
				EXPECT_EQ(binding.descriptorCount, 1U);
				EXPECT_EQ(binding.stageFlags, stages) << "binding " << binding.binding;
				bindings.emplace_back(binding.binding, binding.descriptorType);
			}

			// Sorted by binding number, so the comparison does not depend on the order in which
			// the layout declared its bindings.
			std::ranges::sort(bindings);

			return bindings;
		}

		/** @brief The names of a list of declarations, in order. */
		template< typename list_t >
		std::vector< std::string >
		namesOf (const list_t & declarations)
		{
			// The order is kept on purpose. GLSL needs a function to be declared before it is
			// called, so the order of a stage's functions is part of what the tests compare.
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
				// Both functions take the stage, the set number and a flag that is true for a
				// fragment stage, so one pointer serves both surfaces.
				const auto declare = ocean ? declareOceanSurface : declareHeightfieldSurface;

				auto * vertex = program.initVertexShader("SurfaceVertex");
				EXPECT_TRUE(vertex->declare(Declaration::InputAttribute{Graphics::VertexAttributeType::Position}));
				// Carries the surface position to the fragment stage, where the given code reads
				// it under the same name. It has to be declared before connectFromPreviousShader
				// copies the vertex outputs over as inputs.
				EXPECT_TRUE(vertex->declare(Declaration::StageOutput{generator.getNextShaderVariableLocation(), "vec2", "svSurfaceXZ", "smooth"}));
				EXPECT_TRUE(declare(*vertex, 2, false));
				// The caller's code must write gl_Position; the line added after it fills the
				// output that the fragment stage relies on.
				Code{*vertex, Location::Output} << vertexCode << Line::End << "svSurfaceXZ = vaVertex.xz;";
				EXPECT_TRUE(vertex->generateSourceCode(generator));

				auto * fragment = program.initFragmentShader("SurfaceFragment");
				EXPECT_TRUE(fragment->connectFromPreviousShader(*vertex));
				EXPECT_TRUE(fragment->declare(Declaration::OutputFragment{0, "vec4", "outColor"}));
				EXPECT_TRUE(declare(*fragment, 2, true));
				Code{*fragment, Location::Output} << fragmentCode;
				EXPECT_TRUE(fragment->generateSourceCode(generator));

				// The names are copied into members because the program and its shaders end with
				// this constructor.
				vertexSamplers = namesOf(vertex->samplers());
				fragmentSamplers = namesOf(fragment->samplers());
				vertexFunctions = namesOf(vertex->functions());
				fragmentFunctions = namesOf(fragment->functions());

				// Vertex first, then fragment: blockBytes receives one size per stage in that
				// order.
				for ( const auto & [stage, kind] : {std::pair{static_cast< const AbstractShader * >(vertex), Tests::ShaderStage::Vertex}, std::pair{static_cast< const AbstractShader * >(fragment), Tests::ShaderStage::Fragment}} )
				{
					SCOPED_TRACE(stage->name());

					std::string log;
					const auto words = Tests::compileGLSL(kind, stage->sourceCode(), &log);
					EXPECT_TRUE(words.has_value()) << log << "\n" << stage->sourceCode();

					// There is nothing to validate when the compilation failed, and that failure
					// has already been reported with the source.
					if ( words.has_value() )
					{
						EXPECT_TRUE(Tests::validateSPIRV(*words, false, &log)) << log;
					}

					const auto blocks = Tests::reflectBlocks(kind, stage->sourceCode(), &log);
					const auto block = blocks.find(ocean ? "OceanSurface" : "HeightfieldSurface");
					EXPECT_NE(block, blocks.end()) << log;
					// A block that was not found is recorded as -1, so the size comparison in the
					// test fails and the end iterator is not read.
					blockBytes.push_back(block != blocks.end() ? block->second.size : -1);
				}

				/* Every declaration sits in the set given, at the bindings of the shared layout. */
				for ( const auto * stage : {static_cast< const AbstractShader * >(vertex), static_cast< const AbstractShader * >(fragment)} )
				{
					for ( const auto & sampler : stage->samplers() )
					{
						EXPECT_EQ(sampler.set(), 2U) << sampler.name();
					}

					// One uniform block per stage: the surface block at binding 2, the place the
					// shared layouts give it.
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

		using SurfaceLayoutTest = Tests::GeneratorFixture::GeneratorDrawingTest;

		using Vec4 = std::array< float, 4 >;

		/** @brief The three clipmap levels or cascades of a surface texture: a 1×1 RGBA32F image of three layers, sampled, cleared by transfer. */
		constexpr uint32_t SurfaceLayers{3};

		/** @brief One such image and its 2D-array view, created. */
		std::pair< std::shared_ptr< Vulkan::Image >, std::unique_ptr< Vulkan::ImageView > >
		makeLayeredTexture (const std::shared_ptr< Vulkan::Device > & device)
		{
			// With a single texel per layer, a lookup gives the same value wherever it falls.
			// Results then depend only on the layers a function reads and the weights it gives
			// them, not on filtering or coordinates.
			VkImageCreateInfo createInfo{};
			createInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
			createInfo.imageType = VK_IMAGE_TYPE_2D;
			createInfo.format = VK_FORMAT_R32G32B32A32_SFLOAT;
			createInfo.extent = {1, 1, 1};
			createInfo.mipLevels = 1;
			createInfo.arrayLayers = SurfaceLayers;
			createInfo.samples = VK_SAMPLE_COUNT_1_BIT;
			createInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
			createInfo.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;

			auto image = std::make_shared< Vulkan::Image >(device, createInfo);
			EXPECT_TRUE(image->createOnHardware());

			// The view is an array over all the layers, because the shader chooses a clipmap level
			// or a cascade by its layer.
			auto view = std::make_unique< Vulkan::ImageView >(image, VK_IMAGE_VIEW_TYPE_2D_ARRAY, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, SurfaceLayers});
			EXPECT_TRUE(view->createOnHardware());

			return {std::move(image), std::move(view)};
		}

		/**
		 * @brief Runs a surface's vertex-stage functions in a compute stage on the GPU: each sampler reads a 1×1 texture
		 * of three layers holding one value (clear colours: each channel within [0, 1]), the surface block holds the given vec4s, and the evaluations write vec4s
		 * into "results.values".
		 */
		class SurfaceFunctionsTest : public Tests::GeneratorFixture::GeneratorDrawingTest
		{
			protected:

				// Generates and compiles the stage, builds a set, layout and pipeline to match,
				// then dispatches once and copies the results back. Texels are listed as (binding,
				// value) and must cover the samplers the surface declares. If the GLSL does not
				// compile, the failure is recorded and the result is empty, so callers assert the
				// size before they index it.
				std::vector< Vec4 >
				evaluate (bool ocean, const std::vector< Vec4 > & block, const std::vector< std::pair< uint32_t, Vec4 > > & texels, const std::string & evaluations, uint32_t resultCount)
				{
					using namespace Vulkan;

					Tests::FakeGenerator generator;
					ComputeShader stage{"SurfaceFunctions", "460", "core"};
					// The flag is false, so the stage gets the functions of a vertex stage; those
					// that need a fragment stage, such as hfPixelNormalAt, are not available here.
					EXPECT_TRUE(ocean ? declareOceanSurface(stage, 0, false) : declareHeightfieldSurface(stage, 0, false));

					// Binding 5 is the first one free after the surface bindings, which go from 0
					// to 4. In std430 an array of vec4 has a stride of 16 bytes, the size of Vec4,
					// so the buffer can be copied straight into the vector.
					Declaration::ShaderStorageBlock results{0, 5, Declaration::MemoryLayout::Std430, "Results", "results"};
					results.addArrayMember(Declaration::VariableType::Vec4, "values", resultCount);
					EXPECT_TRUE(stage.declare(results));
					stage.addInstruction(evaluations);
					EXPECT_TRUE(stage.generateSourceCode(generator));

					std::string log;
					const auto words = Tests::compileGLSL(Tests::ShaderStage::Compute, stage.sourceCode(), &log);

					if ( !words.has_value() )
					{
						ADD_FAILURE() << log << stage.sourceCode();

						return {};
					}

					ShaderModule module{m_device, VK_SHADER_STAGE_COMPUTE_BIT, *words};
					EXPECT_TRUE(module.createOnHardware());

					/* The set: the textures, the surface block at 2, the results at 5. */
					auto setLayout = std::make_shared< DescriptorSetLayout >(m_device, "SurfaceFunctions");

					// Only the listed textures are declared, next to the block and the results.
					// This layout is the test's own, since the shared surface layouts have neither
					// the compute stage nor a results buffer.
					for ( const auto & [binding, texel] : texels )
					{
						EXPECT_TRUE(setLayout->declare({binding, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}));
					}

					EXPECT_TRUE(setLayout->declare({2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}));
					EXPECT_TRUE(setLayout->declare({5, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}));
					EXPECT_TRUE(setLayout->createOnHardware());

					auto layout = std::make_shared< PipelineLayout >(m_device, "SurfaceFunctions", PipelineLayout::SetLayouts{setLayout}, PipelineLayout::PushConstantRanges{});
					EXPECT_TRUE(layout->createOnHardware());

					ComputePipeline pipeline{m_device, layout};
					EXPECT_TRUE(pipeline.setShaderModule(module));
					EXPECT_TRUE(pipeline.createOnHardware());

					Buffer uniforms{m_device, 0, block.size() * sizeof(Vec4), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true};
					EXPECT_TRUE(uniforms.createOnHardware());
					EXPECT_TRUE(uniforms.writeData(block));

					Buffer output{m_device, 0, resultCount * sizeof(Vec4), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true};
					// Asked for before the buffer is created, because the kind of memory is fixed
					// once it has been allocated.
					output.setHostReadable(true);
					EXPECT_TRUE(output.createOnHardware());

					const auto sampler = this->renderer().getSampler("SurfaceFunctions", [] (Settings &, VkSamplerCreateInfo &) { });
					const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, SurfaceLayers};
					// These vectors own the images and views, which must stay alive until the GPU
					// has finished with the set that refers to them.
					std::vector< std::shared_ptr< Image > > images;
					std::vector< std::unique_ptr< ImageView > > views;

					for ( size_t index = 0; index < texels.size(); ++index )
					{
						auto [image, view] = makeLayeredTexture(m_device);
						images.emplace_back(std::move(image));
						views.emplace_back(std::move(view));
					}

					// Room for one set with three samplers. The heightfield passes two textures
					// and the ocean three; a longer texel list would need a larger pool.
					auto pool = std::make_shared< DescriptorPool >(m_device, std::vector< VkDescriptorPoolSize >{
						{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, SurfaceLayers}, {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1}, {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1}}, 1);
					EXPECT_TRUE(pool->createOnHardware());

					DescriptorSet set{pool, setLayout};
					EXPECT_TRUE(set.create());
					EXPECT_TRUE(set.writeUniformBuffer(2, {uniforms.handle(), 0, VK_WHOLE_SIZE}));
					EXPECT_TRUE(set.writeStorageBuffer(5, {output.handle(), 0, VK_WHOLE_SIZE}));

					for ( size_t index = 0; index < texels.size(); ++index )
					{
						// The layout named here is the one the second barrier below leaves the
						// image in. The two must agree when the shader samples it.
						EXPECT_TRUE(set.writeCombinedImageSampler(texels[index].first, *views[index], *sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
					}

					CommandBuffer commandBuffer{m_pool};
					EXPECT_TRUE(commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));

					for ( size_t index = 0; index < texels.size(); ++index )
					{
						const auto & texel = texels[index].second;

						// The old layout is undefined because the image is new and the clear
						// overwrites it completely, so there is no content to keep.
						commandBuffer.pipelineBarrier(Sync::ImageMemoryBarrier{images[index]->handle(), 0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, range},
							VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
						commandBuffer.clearColor(*images[index], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, Base::PixelFactory::Color< float >{texel[0], texel[1], texel[2], texel[3]});
						// Makes the clear finish and become visible before the compute stage
						// samples the image.
						commandBuffer.pipelineBarrier(Sync::ImageMemoryBarrier{images[index]->handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, range},
							VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
					}

					commandBuffer.bind(pipeline);
					commandBuffer.bind(set, *layout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
					commandBuffer.dispatch(1, 1, 1);
					// Waiting on the fence shows that the shader is done, but does not by itself
					// make its writes visible to the CPU; this barrier to the host stage does.
					commandBuffer.pipelineBarrier(Sync::BufferMemoryBarrier{output.handle(), VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT},
						VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT);
					EXPECT_TRUE(commandBuffer.end());

					Sync::Fence fence{m_device};
					EXPECT_TRUE(fence.createOnHardware());

					SynchInfo synchInfo;
					synchInfo.fence = fence.handle();
					EXPECT_TRUE(this->renderer().graphicsQueue()->submit(commandBuffer.handle(), synchInfo));
					EXPECT_TRUE(fence.wait(Tests::GPUWaitLimit));

					std::vector< Vec4 > values(resultCount);
					const auto * data = output.mapMemory(0, output.bytes());

					if ( data != nullptr )
					{
						std::memcpy(values.data(), data, values.size() * sizeof(Vec4));
						output.unmapMemory(0, output.bytes());
					}

					// The buffers, images, pipeline and set above are destroyed on return, so the
					// device must no longer be using any of them.
					m_device->waitIdle("SurfaceFunctionsTest");

					return values;
				}

				static void
				expectVector (const Vec4 & actual, const Vec4 & expected, const char * what)
				{
					// Compared component by component with a small tolerance, since the values
					// come from 32-bit arithmetic on the GPU.
					for ( size_t component = 0; component < 4; ++component )
					{
						EXPECT_NEAR(actual[component], expected[component], 1.0e-4F) << what << ", component " << component;
					}
				}
		};
	}

	TEST(SurfaceDeclarations, TheHeightfieldDeclarationsCompileAndTheBlockIs432Bytes)
	{
		OVALIS_REQUIRE_TOOL("spirv-val");

		// The code calls the functions and reads members of the block, up to the last index used
		// of an array, so glslang has to resolve these names and types and not just parse the
		// declarations.
		const SurfaceProgram program{false,
			"gl_Position = vec4(hfNormalAt(vaVertex.xz, 0), hfHeight(vaVertex.xz, 1) + hfSurface.levelsOfDetail[15].x);",
			"outColor = vec4(hfPixelNormalAt(svSurfaceXZ), hfSurface.textureCoordinates.x);"};

		// 432 bytes are 27 vec4s of 16 bytes, the length of the vector the heightfield tests
		// upload. A block that grows needs a longer vector there. The size is listed for the
		// vertex and the fragment stage, which share one buffer and must agree on it.
		EXPECT_EQ(program.blockBytes, (std::vector< int32_t >{432, 432}));
		EXPECT_EQ(program.vertexSamplers, (std::vector< std::string >{"hfHeights", "hfNormals"}));
		EXPECT_EQ(program.fragmentSamplers, program.vertexSamplers);
		EXPECT_EQ(program.vertexFunctions, (std::vector< std::string >{"hfHeight", "hfNormalAt"}));
		// The fragment stage adds hfPixelNormalAt to the functions of the vertex stage and reads
		// the same samplers.
		EXPECT_EQ(program.fragmentFunctions, (std::vector< std::string >{"hfHeight", "hfNormalAt", "hfPixelNormalAt"}));
	}

	TEST(SurfaceDeclarations, TheOceanDeclarationsCompileAndTheBlockIs320Bytes)
	{
		OVALIS_REQUIRE_TOOL("spirv-val");

		const SurfaceProgram program{true,
			"gl_Position = vec4(ocDisplacementAt(vaVertex.xz, 0.5) + ocPreviousDisplacementAt(vaVertex.xz, 0.5) + ocNormalAt(vaVertex.xz, 0.5), ocSurface.level.x);",
			"outColor = vec4(hfPixelNormalAt(svSurfaceXZ) + ocDisplacementAt(svSurfaceXZ, 1.0), ocWhitecapAt(svSurfaceXZ));"};

		// 320 bytes are 20 vec4s, the length of the vector the ocean test fills.
		EXPECT_EQ(program.blockBytes, (std::vector< int32_t >{320, 320}));

		/* The fragment flag changes the third sampler and the functions only. */
		EXPECT_EQ(program.vertexSamplers, (std::vector< std::string >{"ocDisplacement", "ocSlopes", "ocPreviousDisplacement"}));
		// The vertex stage reads the previous displacement and the fragment stage the foam, so
		// ocPreviousDisplacementAt exists only in the first and ocWhitecapAt only in the second.
		// The pixel normal keeps its heightfield name, so fragment code can call it for either
		// surface.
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

			// The counts are taken after the first declaration and must not move with the second.
			// A repeated function or sampler would be a redefinition in GLSL.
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

		// Found by name, so the check does not depend on the function's place in the list; the
		// iterator is tested before it is read.
		const auto weight = std::ranges::find_if(stage.functions(), [] (const auto & function) { return std::string{function.name()} == "ocCascadeWeight"; });
		ASSERT_NE(weight, stage.functions().end());
		// Dividing a cascade's size by 256 texels gives the width of one texel in metres: a 512 m
		// cascade has texels of 2 m. The weights that TheOceanSumsItsCascadesByTheirWeights
		// expects rest on this number.
		EXPECT_NE(weight->sourceCode().find("ocSurface.cascades[cascade] / 256.0;"), std::string::npos) << weight->sourceCode();
	}

	TEST_F(SurfaceLayoutTest, TheSurfaceLayoutsAreSharedAndHaveTheirBindingsAndStages)
	{
		auto & layoutManager = this->renderer().layoutManager();
		// The heightfield layout includes the task and mesh stages where the device can use them,
		// so the expected stages depend on the device. The ocean layout is for the vertex and
		// fragment stages only.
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

	TEST_F(SurfaceLayoutTest, ThreadsAskingForTheLayoutsAtOnceAllGetTheRegisteredOnes)
	{
		auto & layoutManager = this->renderer().layoutManager();
		constexpr size_t Threads{6};

		std::array< std::shared_ptr< Vulkan::DescriptorSetLayout >, Threads > heightfields;
		std::array< std::shared_ptr< Vulkan::DescriptorSetLayout >, Threads > oceans;

		{
			// The threads join when this vector goes out of scope at the end of the block, so the
			// results are complete before they are read. Each thread writes its own element of the
			// two arrays, so the writes need no lock.
			std::vector< std::jthread > threads;

			for ( size_t index = 0; index < Threads; ++index )
			{
				// The index is captured by value: the loop changes it while the thread may still
				// be starting.
				threads.emplace_back([&, index] () {
					heightfields[index] = getHeightfieldSurfaceDescriptorSetLayout(layoutManager);
					oceans[index] = getOceanSurfaceDescriptorSetLayout(layoutManager);
				});
			}
		}

		for ( size_t index = 0; index < Threads; ++index )
		{
			// Compared with the registered layout and not just with each other: a thread that lost
			// a race and kept a layout of its own would show here.
			EXPECT_EQ(heightfields[index], layoutManager.getDescriptorSetLayout("HeightfieldSurface")) << "thread " << index;
			EXPECT_EQ(oceans[index], layoutManager.getDescriptorSetLayout("OceanSurface")) << "thread " << index;
		}

		// If both sides were null, the comparisons above would pass. As all results equal the
		// registered layout, checking the first one is enough.
		EXPECT_NE(heightfields[0], nullptr);
		EXPECT_NE(oceans[0], nullptr);
	}
}

namespace Ovl::Tessaline::Generator
{
	TEST_F(SurfaceFunctionsTest, TheHeightfieldReadsItsLevelsAndRebuildsAnUpwardNormal)
	{
		/* grid: texel size 1, 1 texel a side, 2 levels, 8 cells a node; height: ×10 − 2; each level's texel is 1 wide. */
		std::vector< Vec4 > block(27, Vec4{0, 0, 0, 0});
		// Element 0 is the grid, element 1 the height scale and offset, and the levels start at
		// element 3, one vec4 each, with the half side third and the texel size last.
		block[0] = {1.0F, 1.0F, 2.0F, 8.0F};
		block[1] = {10.0F, -2.0F, 0.0F, 0.0F};
		block[3] = {0.0F, 0.0F, 4.0F, 1.0F};
		block[4] = {0.0F, 0.0F, 8.0F, 1.0F};

		// The two heights are read at different places and levels but must be equal, as every
		// layer holds the same texel. The normal is read from level 1.
		constexpr auto Evaluations{R"(	results.values[0] = vec4(hfHeight(vec2(0.3, 0.7), 0), hfHeight(vec2(-5.2, 9.1), 1), 0.0, 0.0);
	results.values[1] = vec4(hfNormalAt(vec2(0.3, 0.7), 1), 0.0);
)"};

		struct Case
		{
			const char * name;
			Vec4 storedNormal;
			Vec4 expectedNormal;
		};

		for ( const auto & entry : {
			// The texture stores X and Z, and Y is rebuilt from the unit length: X = 0.6 gives Y =
			// sqrt(1 - 0.36) = 0.8. In the last case 1 - 0.64 - 0.64 is negative, so Y must be
			// held at 0 instead of becoming NaN, and X and Z come back as stored.
			Case{"a unit normal", {0.6F, 0.0F, 0.0F, 0.0F}, {0.6F, 0.8F, 0.0F, 0.0F}},
			Case{"straight up", {0.0F, 0.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F, 0.0F}},
			Case{"X and Z longer than 1", {0.8F, 0.8F, 0.0F, 0.0F}, {0.8F, 0.0F, 0.8F, 0.0F}}} )
		{
			SCOPED_TRACE(entry.name);

			// Binding 0 holds the height and binding 1 the normal. The height comes out as 0.5 ×
			// 10 - 2 = 3.
			const auto values = this->evaluate(false, block, {{0, {0.5F, 0.0F, 0.0F, 0.0F}}, {1, entry.storedNormal}}, Evaluations, 2);
			ASSERT_EQ(values.size(), 2U);

			/* The stored 0.5, scaled and offset, at any place and level (the sampler repeats). */
			expectVector(values[0], {3.0F, 3.0F, 0.0F, 0.0F}, "hfHeight");
			expectVector(values[1], entry.expectedNormal, "hfNormalAt");
		}
	}

	TEST_F(SurfaceFunctionsTest, TheOceanSumsItsCascadesByTheirWeights)
	{
		/* Cascade tiles of 256, 512 and 1024 m: one texel of 1, 2 and 4 m for the 256-texel maps. */
		const auto oceanBlock = [] (float cascadesInUse) {
			std::vector< Vec4 > block(20, Vec4{0, 0, 0, 0});
			// The three cascade sizes and, in the last component, how many of them count. The
			// textures have three filled layers whatever this number is, so a sum that ignored it
			// would come out too large.
			block[2] = {256.0F, 512.0F, 1024.0F, cascadesInUse};

			return block;
		};

		// Binding 0 is the displacement, 1 the slopes and 4 the previous displacement.
		// Displacement and previous displacement hold different values, so reading the wrong one
		// shows.
		const std::vector< std::pair< uint32_t, Vec4 > > texels{
			{0, {0.1F, 0.2F, 0.3F, 0.0F}},
			{1, {0.5F, 0.0F, 0.0F, 0.0F}},
			{4, {0.4F, 0.5F, 0.6F, 0.0F}}
		};

		// The first argument of ocCascadeWeight is the cascade and the second the step in metres.
		// The displacement is evaluated with a step of 0, where both cascades count fully, and
		// with a step of 3, where the finer one fades.
		constexpr auto Evaluations{R"(	results.values[0] = vec4(ocCascadeWeight(0, 0.0), ocCascadeWeight(0, 4.0), ocCascadeWeight(0, 3.0), ocCascadeWeight(1, 4.0));
	results.values[1] = vec4(ocDisplacementAt(vec2(10.0, 20.0), 0.0), 0.0);
	results.values[2] = vec4(ocPreviousDisplacementAt(vec2(10.0, 20.0), 0.0), 0.0);
	results.values[3] = vec4(ocNormalAt(vec2(10.0, 20.0), 0.0), 0.0);
	results.values[4] = vec4(ocDisplacementAt(vec2(10.0, 20.0), 3.0), 0.0);
)"};

		{
			SCOPED_TRACE("no cascade in use");

			const auto values = this->evaluate(true, oceanBlock(0.0F), texels, Evaluations, 5);
			ASSERT_EQ(values.size(), 5U);

			// With no cascade the sums are zero, and the normal must still be straight up, not a
			// zero vector. The weights are not compared here, as they do not tell this case from
			// the next.
			expectVector(values[1], {0, 0, 0, 0}, "ocDisplacementAt");
			expectVector(values[2], {0, 0, 0, 0}, "ocPreviousDisplacementAt");
			expectVector(values[3], {0, 1, 0, 0}, "ocNormalAt");
		}

		{
			SCOPED_TRACE("two cascades in use");

			const auto values = this->evaluate(true, oceanBlock(2.0F), texels, Evaluations, 5);
			ASSERT_EQ(values.size(), 5U);

			/* 1 up to two texels, 0 from four, smooth between; cascade 1 has texels twice as large. */
			expectVector(values[0], {1.0F, 0.0F, 0.5F, 1.0F}, "ocCascadeWeight");
			// Two cascades of 0.1 give 0.2; the third layer holds 0.1 as well and would make it
			// 0.3 if it were counted.
			expectVector(values[1], {0.2F, 0.4F, 0.6F, 0.0F}, "ocDisplacementAt, fine step");
			expectVector(values[2], {0.8F, 1.0F, 1.2F, 0.0F}, "ocPreviousDisplacementAt");

			/* Slope x of 0.5 in each cascade: tangent X = (1, 1, 0), tangent Z = (0, 0, 1), normal = (-1, 1, 0) / sqrt(2). */
			expectVector(values[3], {-0.70710678F, 0.70710678F, 0.0F, 0.0F}, "ocNormalAt");

			/* A step of three metres: cascade 0 half weighted, cascade 1 whole. */
			expectVector(values[4], {0.15F, 0.3F, 0.45F, 0.0F}, "ocDisplacementAt, coarse step");
		}
	}
}

namespace Ovl::Tessaline::Generator
{
	namespace
	{
		using Tests::GeneratorFixture::TargetSize;

		// One triangle reaching to 3 covers the whole target, and its corners come from
		// gl_VertexIndex, so the pipeline needs no vertex buffer.
		constexpr auto FullScreenVertexSource{R"(#version 450
void main ()
{
	const vec2 corners[3] = vec2[](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
	gl_Position = vec4(corners[gl_VertexIndex], 0.0, 1.0);
}
)"};

		/* The normal stored in each clipmap level (X and Z), and the unit normal it gives. */
		constexpr std::array< Vec4, 3 > LevelNormals{{{0.6F, 0.0F, 0.0F, 0.0F}, {0.0F, 0.6F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F, 0.0F}}};
		// Must be kept in step with LevelNormals. Y is sqrt(1 - 0.36) = 0.8 for the first two
		// levels and 1 for the last. The three normals differ on at least two axes, so the pixel
		// tells which level was read.
		constexpr std::array< std::array< float, 3 >, 3 > UnitNormals{{{0.6F, 0.8F, 0.0F}, {0.0F, 0.8F, 0.6F}, {0.0F, 1.0F, 0.0F}}};

		using PixelNormalTest = Tests::GeneratorFixture::GeneratorDrawingTest;
	}

	TEST_F(PixelNormalTest, TheHeightfieldPixelNormalPicksAndBlendsTheLevelsAroundThePoint)
	{
		using namespace Vulkan;

		auto & layoutManager = this->renderer().layoutManager();
		const auto surfaceLayout = getHeightfieldSurfaceDescriptorSetLayout(layoutManager);
		ASSERT_NE(surfaceLayout, nullptr);
		const auto pipelineLayout = layoutManager.getPipelineLayout({surfaceLayout}, {});
		ASSERT_NE(pipelineLayout, nullptr);

		/* Three levels of 1, 2 and 4 m texels around the origin, half sides 10, 20 and 40 m. */
		std::vector< Vec4 > block(27, Vec4{0, 0, 0, 0});
		// Three levels, with their vec4s from element 3 on. The half sides double from level to
		// level, so there are rings that only the coarser levels cover.
		block[0] = {1.0F, 64.0F, 3.0F, 8.0F};
		block[1] = {1.0F, 0.0F, 0.0F, 0.0F};
		block[3] = {0.0F, 0.0F, 10.0F, 1.0F};
		block[4] = {0.0F, 0.0F, 20.0F, 2.0F};
		block[5] = {0.0F, 0.0F, 40.0F, 4.0F};

		Buffer uniforms{m_device, 0, block.size() * sizeof(Vec4), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true};
		ASSERT_TRUE(uniforms.createOnHardware());
		ASSERT_TRUE(uniforms.writeData(block));

		/* Heights (unused here) and normals: one texel per level. */
		const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, SurfaceLayers};
		std::array< std::shared_ptr< Image >, 2 > images;
		std::array< std::unique_ptr< ImageView >, 2 > views;

		for ( size_t index = 0; index < images.size(); ++index )
		{
			std::tie(images[index], views[index]) = makeLayeredTexture(m_device);
		}

		const auto sampler = this->renderer().getSampler("PixelNormal", [] (Settings &, VkSamplerCreateInfo &) { });
		ASSERT_NE(sampler, nullptr);

		DescriptorSet set{this->renderer().descriptorPool(), surfaceLayout};
		ASSERT_TRUE(set.create());
		ASSERT_TRUE(set.writeCombinedImageSampler(0, *views[0], *sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
		ASSERT_TRUE(set.writeCombinedImageSampler(1, *views[1], *sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
		ASSERT_TRUE(set.writeUniformBuffer(2, {uniforms.handle(), 0, VK_WHOLE_SIZE}));

		// The raw command is used because each layer needs its own value; the clearColor call of
		// SurfaceFunctionsTest is given no layer range.
		const auto clearColorImage = this->vulkanFunction< PFN_vkCmdClearColorImage >("vkCmdClearColorImage");
		ASSERT_NE(clearColorImage, nullptr);

		// Clears and these layout changes belong outside a render pass, so they are handed to draw
		// apart from the drawing callback. They run again for every case, which works because the
		// old layout is given as undefined and all the layers are filled anew.
		const auto fillLevels = [&] (const CommandBuffer & commandBuffer) {
			for ( const auto & image : images )
			{
				commandBuffer.pipelineBarrier(Sync::ImageMemoryBarrier{image->handle(), 0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, range},
					VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
			}

			for ( uint32_t level = 0; level < 3; ++level )
			{
				VkClearColorValue value{};
				std::copy(LevelNormals[level].begin(), LevelNormals[level].end(), value.float32);
				// The range selects a single layer, the clipmap level being filled.
				const VkImageSubresourceRange layer{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, level, 1};
				clearColorImage(commandBuffer.handle(), images[1]->handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &value, 1, &layer);
				clearColorImage(commandBuffer.handle(), images[0]->handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &value, 1, &layer);
			}

			for ( const auto & image : images )
			{
				commandBuffer.pipelineBarrier(Sync::ImageMemoryBarrier{image->handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, range},
					VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
			}
		};

		std::string log;
		// The vertex stage is the same for all cases and is compiled once. The fragment stage has
		// the point and the footprint written into its source, so it is built per case.
		const auto vertexWords = Tests::compileGLSL(Tests::ShaderStage::Vertex, FullScreenVertexSource, &log);
		ASSERT_TRUE(vertexWords.has_value()) << log;
		auto vertexModule = std::make_shared< ShaderModule >(m_device, VK_SHADER_STAGE_VERTEX_BIT, *vertexWords);
		ASSERT_TRUE(vertexModule->createOnHardware());

		struct Case
		{
			const char * name;
			std::array< float, 2 > point;
			float metresPerPixel;
			std::array< float, 3 > expected;
		};

		// Mixes two unit normals and normalizes the result, since a mix of two different unit
		// vectors is shorter than 1. Halfway between levels 0 and 1 the mix is (0.3, 0.8, 0.3),
		// its squared length 0.82, and the result about (0.331, 0.883, 0.331).
		const auto blend = [] (size_t lower, size_t upper, float fraction) {
			std::array< float, 3 > mixed{};
			float length = 0.0F;

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				mixed[axis] = UnitNormals[lower][axis] + (UnitNormals[upper][axis] - UnitNormals[lower][axis]) * fraction;
				length += mixed[axis] * mixed[axis];
			}

			for ( auto & component : mixed )
			{
				component /= std::sqrt(length);
			}

			return mixed;
		};

		// The level follows from the position and the footprint, the coarser demand winning. The
		// point at 9.5 m is half way through the last tenth of level 0, from 9 to 10 m, so the
		// blend is 0.5. A footprint of 2 m equals a texel of level 1, and 64 m is far beyond the 4
		// m texels of level 2, where the choice stops.
		const std::vector< Case > cases{
			{"inside level 0, a fine footprint: level 0 alone", {2.0F, 3.0F}, 0.01F, UnitNormals[0]},
			{"in the last tenth of level 0: halfway to level 1", {9.5F, 0.0F}, 0.01F, blend(0, 1, 0.5F)},
			{"inside level 1 only", {15.0F, 0.0F}, 0.01F, UnitNormals[1]},
			{"outside every level: the coarsest alone", {50.0F, -60.0F}, 0.01F, UnitNormals[2]},
			{"a footprint of two level-0 texels: level 1", {2.0F, 3.0F}, 2.0F, UnitNormals[1]},
			{"a footprint past the last level: the last level", {2.0F, 3.0F}, 64.0F, UnitNormals[2]}
		};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.name);

			/* The centre pixel reads the point; each pixel steps by the footprint. */
			Tests::FakeGenerator generator{{SetType::PerModel}};
			FragmentShader stage{"PixelNormal", "460", "core"};
			ASSERT_TRUE(declareHeightfieldSurface(stage, 0, true));
			ASSERT_TRUE(stage.declare(Declaration::OutputFragment{0, "vec4", "outColor"}));
			// The centre of pixel TargetSize / 2 lies at that number plus 0.5, so the bracket is
			// zero there and the pixel reads exactly the given point. The function receives only
			// the position, so the footprint reaches it through the change from pixel to pixel.
			// std::to_string always writes decimals, which keeps the numbers floats in GLSL.
			Code{stage, Location::Output} << "vec2 xz = vec2(" << std::to_string(entry.point[0]) << ", " << std::to_string(entry.point[1]) << ") + (gl_FragCoord.xy - vec2("
				<< std::to_string(TargetSize / 2 + 0.5F) << ")) * " << std::to_string(entry.metresPerPixel) << ";" << Line::End
				<< "outColor = vec4(hfPixelNormalAt(xz) * 0.5 + 0.5, 1.0);";
			ASSERT_TRUE(stage.generateSourceCode(generator));

			const auto fragmentWords = Tests::compileGLSL(Tests::ShaderStage::Fragment, stage.sourceCode(), &log);
			ASSERT_TRUE(fragmentWords.has_value()) << log << stage.sourceCode();
			auto fragmentModule = std::make_shared< ShaderModule >(m_device, VK_SHADER_STAGE_FRAGMENT_BIT, *fragmentWords);
			ASSERT_TRUE(fragmentModule->createOnHardware());

			GraphicsPipeline pipeline{m_device, "PixelNormal"};
			ASSERT_TRUE(pipeline.configureShaderStages({vertexModule, fragmentModule}));
			// No vertex input, as the shader makes its own corners.
			ASSERT_TRUE(pipeline.configureEmptyVertexInputState());
			ASSERT_TRUE(pipeline.configureInputAssemblyState(VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, false));
			ASSERT_TRUE(pipeline.configureViewportState(TargetSize, TargetSize));
			ASSERT_TRUE(pipeline.configureMultisampleState(1));
			ASSERT_TRUE(configureScreenSpaceStates(pipeline, false, "PixelNormalTest"));
			// The pipeline is finalized last, once all its states are set, against the render pass
			// it will be drawn in and the layout built from the shared heightfield set.
			ASSERT_TRUE(pipeline.finalize(m_offscreen->renderPass(), pipelineLayout));

			// The descriptor set was written once before the loop and is reused for each case,
			// since only the shader changes.
			const auto frame = this->draw(pipeline, [&] (const CommandBuffer & commandBuffer) {
				commandBuffer.bind(set, *pipelineLayout, VK_PIPELINE_BIND_POINT_GRAPHICS, 0);
				commandBuffer.draw(3, 1, 0, 0);
			}, fillLevels);

			// Only this pixel is checked: its neighbours read points one footprint away, which may
			// belong to another level.
			const auto centre = Tests::Offscreen::pixelAt(frame, TargetSize / 2, TargetSize / 2);

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				// Undoes the × 0.5 + 0.5 of the shader, which brings components from -1 to 1 into
				// the range a colour can store. One step of an 8-bit channel is 2 / 255, about
				// 0.008 after decoding, so the tolerance is a little less than two steps.
				EXPECT_NEAR(static_cast< float >(centre[axis]) / 255.0F * 2.0F - 1.0F, entry.expected[axis], 0.015F) << "axis " << axis;
			}
		}
	}
}
