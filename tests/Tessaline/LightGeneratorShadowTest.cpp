#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LightEvaluation.hpp"
#include "LightGeneratorTesting.hpp"
#include "Tessaline/FragmentShader.hpp"
#include "Tessaline/LightGenerator.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"

namespace Ovl::Tessaline
{
	namespace
	{
		using Graphics::RenderPassType;
		using namespace Vulkan;

		constexpr auto DiscardLine{"\tif ( shadowFactor <= 0.0 ) { discard; }\n"};

		/** @brief The light members the blocks read, as constants of the evaluation stage. */
		constexpr auto LightConstants{R"(struct ShadowLight
{
	float pcfRadius;
	float shadowBias;
};
)"};

		/** @brief A generator over settings of the test's choice. */
		struct ShadowGenerator
		{
			ShadowGenerator (uint32_t samples, const char * method, bool pcf, float blendRatio = 0.1F, float normalOffset = 0.0F)
			{
				auto & settings = services.settings();
				settings.set< uint32_t >(LightGenerator::PCFSamplesKey, samples);
				settings.set< std::string >(LightGenerator::PCFMethodKey, method);
				settings.set< bool >(LightGenerator::EnablePCFKey, pcf);
				settings.set< float >(LightGenerator::CascadeBlendRatioKey, blendRatio);
				settings.set< float >(LightGenerator::NormalOffsetScaleKey, normalOffset);
				light = std::make_unique< LightGenerator >(settings, RenderPassType::SpotLightPassShadowMap, "fragmentColor");
			}

			Tests::PrimaryServicesHarness services{Tests::lightGeneratorServices()};
			std::unique_ptr< LightGenerator > light;
		};

		/** @brief The block without its discard line (a compute stage cannot discard), which must end it. */
		std::string
		withoutDiscard (std::string block)
		{
			const std::string discard{DiscardLine};
			EXPECT_TRUE(block.ends_with(discard)) << block;

			if ( block.ends_with(discard) )
			{
				block.erase(block.size() - discard.size());
			}

			return block;
		}

		/** @brief One evaluation: locals, the block, then the factor stored; in its own scope. */
		std::string
		evaluation (size_t index, const std::string & locals, const std::string & block)
		{
			return "\t{\n" + locals + withoutDiscard(block) + "\tresults.values[" + std::to_string(index) + "] = vec4(shadowFactor);\n\t}\n";
		}

		/**
		 * @brief Synthetic shadow maps on lavapipe: a depth map of 32×32 texels (depth 0.25 where x and y are both
		 * below 16, 1.0 elsewhere), a cube of distances over the light radius (face +X 0.2, the others 1.0) and a
		 * cascaded map of 4 layers (depth 0, 1, 0, 1: shadowed and lit cascades in turn).
		 */
		class LightGeneratorShadowGPU : public Tests::LightEvaluationTest
		{
			protected:

				static constexpr uint32_t MapSize{32};
				static constexpr uint32_t CubeSize{4};
				static constexpr uint32_t Cascades{4};

				void
				SetUp () override
				{
					LightEvaluationTest::SetUp();

					std::vector< float > depths(MapSize * MapSize);

					for ( uint32_t y = 0; y < MapSize; ++y )
					{
						for ( uint32_t x = 0; x < MapSize; ++x )
						{
							depths[y * MapSize + x] = x < MapSize / 2 && y < MapSize / 2 ? 0.25F : 1.0F;
						}
					}

					std::vector< float > faces(CubeSize * CubeSize * 6, 1.0F);
					std::fill_n(faces.begin(), CubeSize * CubeSize, 0.2F);

					std::vector< float > layers(MapSize * MapSize * Cascades);

					for ( uint32_t layer = 0; layer < Cascades; ++layer )
					{
						std::fill_n(layers.begin() + layer * MapSize * MapSize, MapSize * MapSize, layer % 2 == 0 ? 0.0F : 1.0F);
					}

					m_map = this->makeImage(VK_FORMAT_D32_SFLOAT, MapSize, 1, false, depths, VK_IMAGE_VIEW_TYPE_2D);
					m_cube = this->makeImage(VK_FORMAT_R32_SFLOAT, CubeSize, 6, true, faces, VK_IMAGE_VIEW_TYPE_CUBE);
					m_cascades = this->makeImage(VK_FORMAT_D32_SFLOAT, MapSize, Cascades, false, layers, VK_IMAGE_VIEW_TYPE_2D_ARRAY);

					m_compareSampler = this->makeSampler(true);
					m_plainSampler = this->makeSampler(false);
				}

				void
				TearDown () override
				{
					m_compareSampler.reset();
					m_plainSampler.reset();
					m_map = {};
					m_cube = {};
					m_cascades = {};
					LightEvaluationTest::TearDown();
				}

				/** @brief Runs the evaluations with the three maps bound: uMap (1), uCube (2), uCascades (3). */
				std::optional< Tests::Vec4Results >
				run (const std::string & body, uint32_t count, const std::vector< Declaration::Function > & functions = {})
				{
					const auto declare = [&functions] (ComputeShader & stage) {
						stage.declare(Declaration::Sampler{0, 1, "sampler2DShadow", "uMap"});
						stage.declare(Declaration::Sampler{0, 2, "samplerCube", "uCube"});
						stage.declare(Declaration::Sampler{0, 3, "sampler2DArrayShadow", "uCascades"});

						for ( const auto & function : functions )
						{
							stage.declare(function);
						}

						stage.addTopInstruction(LightConstants);
					};

					return this->evaluate(declare, body, count,
						{{1, m_map.view.get(), m_compareSampler.get()}, {2, m_cube.view.get(), m_plainSampler.get()}, {3, m_cascades.view.get(), m_compareSampler.get()}},
						[this] (const CommandBuffer & commandBuffer) {
							for ( const auto * texture : {&m_map, &m_cube, &m_cascades} )
							{
								this->recordUpload(commandBuffer, *texture);
							}
						});
				}

			private:

				struct Texture
				{
					std::shared_ptr< Image > image;
					std::unique_ptr< ImageView > view;
					std::unique_ptr< Buffer > staging;
					VkImageAspectFlags aspect{VK_IMAGE_ASPECT_COLOR_BIT};
					uint32_t size{0};
					uint32_t layers{0};
				};

				Texture
				makeImage (VkFormat format, uint32_t size, uint32_t layers, bool cube, const std::vector< float > & texels, VkImageViewType viewType)
				{
					Texture texture;
					texture.aspect = format == VK_FORMAT_D32_SFLOAT ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
					texture.size = size;
					texture.layers = layers;

					VkImageCreateInfo createInfo{};
					createInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
					createInfo.flags = cube ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
					createInfo.imageType = VK_IMAGE_TYPE_2D;
					createInfo.format = format;
					createInfo.extent = {size, size, 1};
					createInfo.mipLevels = 1;
					createInfo.arrayLayers = layers;
					createInfo.samples = VK_SAMPLE_COUNT_1_BIT;
					createInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
					createInfo.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;

					texture.image = std::make_shared< Image >(m_device, createInfo);
					EXPECT_TRUE(texture.image->createOnHardware());
					texture.view = std::make_unique< ImageView >(texture.image, viewType, VkImageSubresourceRange{texture.aspect, 0, 1, 0, layers});
					EXPECT_TRUE(texture.view->createOnHardware());

					texture.staging = std::make_unique< Buffer >(m_device, 0, texels.size() * sizeof(float), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true);
					EXPECT_TRUE(texture.staging->createOnHardware());
					EXPECT_TRUE(texture.staging->writeData(texels));

					return texture;
				}

				void
				recordUpload (const CommandBuffer & commandBuffer, const Texture & texture) const
				{
					const VkImageSubresourceRange range{texture.aspect, 0, 1, 0, texture.layers};
					const VkBufferImageCopy region{0, 0, 0, {texture.aspect, 0, 0, texture.layers}, {0, 0, 0}, {texture.size, texture.size, 1}};

					commandBuffer.pipelineBarrier(Sync::ImageMemoryBarrier{texture.image->handle(), 0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, range},
						VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
					commandBuffer.copyBufferToImage(*texture.staging, *texture.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, std::span< const VkBufferImageCopy >{&region, 1});
					commandBuffer.pipelineBarrier(Sync::ImageMemoryBarrier{texture.image->handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, range},
						VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
				}

				/** @brief Nearest texels clamped to the edge; with comparison, lit (1) when the reference is at most the stored depth. */
				std::unique_ptr< Sampler >
				makeSampler (bool compare) const
				{
					VkSamplerCreateInfo createInfo{};
					createInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
					createInfo.magFilter = VK_FILTER_NEAREST;
					createInfo.minFilter = VK_FILTER_NEAREST;
					createInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
					createInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
					createInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
					createInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
					createInfo.compareEnable = compare ? VK_TRUE : VK_FALSE;
					createInfo.compareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
					createInfo.maxLod = 0.0F;

					auto sampler = std::make_unique< Sampler >(m_device, createInfo, compare ? "ShadowCompare" : "ShadowPlain");
					EXPECT_TRUE(sampler->createOnHardware());

					return sampler;
				}

				Texture m_map;
				Texture m_cube;
				Texture m_cascades;
				std::unique_ptr< Sampler > m_compareSampler;
				std::unique_ptr< Sampler > m_plainSampler;
		};

		/** @brief The light-space coordinates of texel (x, y) of the 2D map's centre at reference depth z, with w. */
		std::string
		texelCoordinates (float x, float y, float z, float w = 1.0F)
		{
			const auto scale = w / 32.0F;

			return "\t\tconst vec4 coords = vec4(" + std::to_string((x + 0.5F) * scale) + ", " + std::to_string((y + 0.5F) * scale) + ", " + std::to_string(z * w) + ", " + std::to_string(w) +
				");\n\t\tconst ShadowLight ubLight = ShadowLight(1.0, 0.0);\n";
		}

		/** @brief A 2D lookup and the lit fraction it must give (within the tolerance). */
		struct MapCase
		{
			const char * what;
			float x;
			float y;
			float z;
			float w;
			float expected;
			float tolerance{1.0e-5F};
		};

		/* The plain block: 0 and 1 across the step, projective, and lit outside the light's volume. */
		TEST_F(LightGeneratorShadowGPU, Plain2DBlockStepsAndLeavesTheOutsideLit)
		{
			const ShadowGenerator generator{2, "Balanced", false};
			const std::vector< MapCase > cases{
				{"behind the occluder", 8, 8, 0.6F, 1, 0},
				{"before the occluder", 8, 8, 0.2F, 1, 1},
				{"beside the occluder", 24, 8, 0.6F, 1, 1},
				{"behind it, w = 2", 8, 8, 0.6F, 2, 0},
				{"beside it, w = 2", 20, 20, 0.6F, 2, 1},
				{"last shadowed texel", 15, 15, 0.6F, 1, 0},
				{"first lit texel", 16, 15, 0.6F, 1, 1},
				{"left of the volume", -8, 8, 0.6F, 1, 1},
				{"beyond the far plane", 8, 8, 1.5F, 1, 1},
			};

			std::string body;

			for ( size_t index = 0; index < cases.size(); ++index )
			{
				body += evaluation(index, texelCoordinates(cases[index].x, cases[index].y, cases[index].z, cases[index].w), generator.light->generate2DShadowMapCode("uMap", "coords"));
			}

			const auto values = this->run(body, static_cast< uint32_t >(cases.size()));
			ASSERT_TRUE(values.has_value());

			for ( size_t index = 0; index < cases.size(); ++index )
			{
				EXPECT_NEAR((*values)[index][0], cases[index].expected, cases[index].tolerance) << cases[index].what;
			}
		}

		/* "Performance" at N = 1 is a 3×3 grid of texels: around the occluder's corner it counts ninths. */
		TEST_F(LightGeneratorShadowGPU, PerformanceKernelCountsNinths)
		{
			const ShadowGenerator generator{1, "Performance", true};
			const std::vector< MapCase > cases{
				{"inside", 10, 10, 0.6F, 1, 0},
				{"corner texel", 15, 15, 0.6F, 1, 5.0F / 9.0F},
				{"diagonal of the corner", 16, 16, 0.6F, 1, 8.0F / 9.0F},
				{"edge, inside", 15, 8, 0.6F, 1, 3.0F / 9.0F},
				{"edge, outside", 16, 8, 0.6F, 1, 6.0F / 9.0F},
				{"edge, w = 3", 16, 8, 0.6F, 3, 6.0F / 9.0F},
				{"far outside", 24, 24, 0.6F, 1, 1},
				{"outside the volume", 8, 40, 0.6F, 1, 1},
			};

			std::string body;

			for ( size_t index = 0; index < cases.size(); ++index )
			{
				body += evaluation(index, texelCoordinates(cases[index].x, cases[index].y, cases[index].z, cases[index].w), generator.light->generate2DShadowMapPCFCode("uMap", "coords", "vec3(0.3, 0.2, 0.1)"));
			}

			const auto values = this->run(body, static_cast< uint32_t >(cases.size()));
			ASSERT_TRUE(values.has_value());

			for ( size_t index = 0; index < cases.size(); ++index )
			{
				EXPECT_NEAR((*values)[index][0], cases[index].expected, 1.0e-5F) << cases[index].what;
			}
		}

		/* Every filtered kernel (N = 0 to 2): dark deep inside, lit far outside, partial on the edge; the gather too. */
		TEST_F(LightGeneratorShadowGPU, EveryFilteredKernelBoundsTheStep)
		{
			std::string body;
			size_t index = 0;
			std::vector< std::string > names;

			for ( const auto * method : {"Performance", "Balanced", "Quality", "Ultra"} )
			{
				for ( const uint32_t samples : {0U, 1U, 2U} )
				{
					const ShadowGenerator generator{samples, method, true};
					const auto block = generator.light->generate2DShadowMapPCFCode("uMap", "coords", "vec3(1.5, -2.0, 0.25)");

					for ( const float x : {4.0F, 28.0F, 15.0F} )
					{
						body += evaluation(index++, texelCoordinates(x, 8, 0.6F), block);
						names.emplace_back(std::string{method} + " N=" + std::to_string(samples) + " x=" + std::to_string(x));
					}
				}
			}

			const auto values = this->run(body, static_cast< uint32_t >(index));
			ASSERT_TRUE(values.has_value());

			for ( size_t at = 0; at < index; at += 3 )
			{
				SCOPED_TRACE(names[at]);
				EXPECT_NEAR((*values)[at][0], 0.0F, 1.0e-5F) << "inside";
				EXPECT_NEAR((*values)[at + 1][0], 1.0F, 1.0e-5F) << "outside";
				/* The edge texel: a kernel of several taps sees both sides. */
				EXPECT_GE((*values)[at + 2][0], 0.0F);
				EXPECT_LE((*values)[at + 2][0], 1.0F);

				if ( names[at].find("N=0") == std::string::npos )
				{
					EXPECT_GT((*values)[at + 2][0], 0.0F);
					EXPECT_LT((*values)[at + 2][0], 1.0F);
				}
			}
		}

		/** @brief A cube lookup from the light: the fragment's offset from the light and the expected factor. */
		struct CubeCase
		{
			const char * what;
			std::array< float, 3 > offset;
			float shadowBias;
			float pcfRadius;
			float expected;
		};

		std::string
		cubeLocals (const CubeCase & testCase)
		{
			const auto & o = testCase.offset;

			/* The direction the vertex stage writes: from the fragment to the light. */
			return "\t\tconst vec4 direction = vec4(" + std::to_string(-o[0]) + ", " + std::to_string(-o[1]) + ", " + std::to_string(-o[2]) + ", 0.0);\n"
				"\t\tconst ShadowLight ubLight = ShadowLight(" + std::to_string(testCase.pcfRadius) + ", " + std::to_string(testCase.shadowBias) + ");\n";
		}

		/* The cube of distances over a radius of 10: the occluder of face +X sits at 2. */
		TEST_F(LightGeneratorShadowGPU, CubeBlocksCompareDistancesWithTheirBias)
		{
			const ShadowGenerator plain{2, "Quality", false};
			const std::vector< CubeCase > plainCases{
				{"behind the +X occluder", {5.0F, 0.5F, 0.3F}, 0.0F, 0.0F, 0},
				{"before it", {1.0F, 0.1F, 0.0F}, 0.0F, 0.0F, 1},
				{"another face", {-5.0F, 0.0F, 0.2F}, 0.0F, 0.0F, 1},
				/* 2.003 is within the 0.005 floor of the plain block's bias. */
				{"just behind, bias 0", {2.003F, 0.0F, 0.0F}, 0.0F, 0.0F, 1},
			};

			/* The filtered block keeps the bias as given, and gathers around the direction. */
			const std::vector< CubeCase > filteredCases{
				{"just behind, bias 0", {2.003F, 0.0F, 0.0F}, 0.0F, 0.0F, 0},
				{"deep behind", {6.0F, 0.0F, 0.0F}, 0.0F, 0.01F, 0},
				{"before it", {1.0F, 0.0F, 0.0F}, 0.0F, 0.01F, 1},
				{"another face", {-6.0F, 0.0F, 0.0F}, 0.0F, 0.01F, 1},
			};

			std::string body;
			size_t index = 0;
			std::vector< std::pair< std::string, float > > expected;

			for ( const auto & testCase : plainCases )
			{
				body += evaluation(index++, cubeLocals(testCase), plain.light->generate3DShadowMapCode("uCube", "direction", "vec2(0.1, 10.0)"));
				expected.emplace_back(std::string{"plain, "} + testCase.what, testCase.expected);
			}

			for ( const auto * method : {"Performance", "Balanced", "Quality", "Ultra"} )
			{
				/* N = 0 would divide by zero in the grid and the sphere: they take one sample at least. */
				for ( const uint32_t samples : {0U, 1U} )
				{
					const ShadowGenerator filtered{samples, method, true};

					for ( const auto & testCase : filteredCases )
					{
						body += evaluation(index++, cubeLocals(testCase), filtered.light->generate3DShadowMapPCFCode("uCube", "direction", "vec2(0.1, 10.0)", "vec3(0.5, 0.25, 2.0)"));
						expected.emplace_back(std::string{method} + " N=" + std::to_string(samples) + ", " + testCase.what, testCase.expected);
					}
				}
			}

			const auto values = this->run(body, static_cast< uint32_t >(index));
			ASSERT_TRUE(values.has_value());

			for ( size_t at = 0; at < index; ++at )
			{
				EXPECT_NEAR((*values)[at][0], expected[at].second, 1.0e-5F) << expected[at].first;
				EXPECT_TRUE(std::isfinite((*values)[at][0])) << expected[at].first;
			}
		}

		/* Ultra has no gather on a cube map: it writes the Quality sphere, word for word. */
		TEST(LightGeneratorShadow, UltraCubeKernelIsTheQualitySphere)
		{
			const ShadowGenerator quality{2, "Quality", true};
			const ShadowGenerator ultra{2, "Ultra", true};
			const auto qualityBlock = quality.light->generate3DShadowMapPCFCode("uCube", "D", "vec2(0.1, 10.0)", "W");
			auto ultraBlock = ultra.light->generate3DShadowMapPCFCode("uCube", "D", "vec2(0.1, 10.0)", "W");
			const auto comment = ultraBlock.find("\t/* Cube maps have no gathered variant");
			ASSERT_NE(comment, std::string::npos) << ultraBlock;
			ultraBlock.erase(comment, ultraBlock.find('\n', comment) + 1 - comment);
			EXPECT_EQ(ultraBlock, qualityBlock);
		}

		/** @brief A cascaded lookup at a view depth, and the factor it must give. */
		struct CascadeCase
		{
			const char * what;
			float viewDepth;
			float worldZ;
			float expected;
		};

		/** @brief The cascaded block's function, declared into a fragment stage and handed to the evaluation stage. */
		std::vector< Declaration::Function >
		cascadeFunctions (const FragmentShader & fragment)
		{
			return fragment.functions();
		}

		LightGenerator::CascadedShadowInput
		cascadeInput ()
		{
			return {"uCascades", "worldPosition", "viewPosition", "cascadeMatrices", "splits", "4.0", "0.0", "vec3(0.0, 0.0, 1.0)", "vec3(0.0, 0.0, -1.0)"};
		}

		std::string
		cascadeLocals (const CascadeCase & testCase)
		{
			/* Identity cascades: world x, y in [-1, 1] and z in [0, 1] already; splits at 10, 20, 30, 40. */
			return "\t\tconst mat4 cascadeMatrices[4] = mat4[](mat4(1.0), mat4(1.0), mat4(1.0), mat4(1.0));\n"
				"\t\tconst vec4 splits = vec4(10.0, 20.0, 30.0, 40.0);\n"
				"\t\tconst vec3 worldPosition = vec3(0.1, -0.2, " + std::to_string(testCase.worldZ) + ");\n"
				"\t\tconst vec4 viewPosition = vec4(0.0, 0.0, -" + std::to_string(testCase.viewDepth) + ", 1.0);\n";
		}

		/* The cascade follows the view depth (layers alternate dark and lit), blends over the last 10 % of its range, and the last one never blends. */
		TEST_F(LightGeneratorShadowGPU, CascadesFollowDepthAndBlendOverTheLastTenth)
		{
			const std::vector< CascadeCase > cases{
				{"first cascade", 5.0F, 0.5F, 0},
				{"before the band", 8.9F, 0.5F, 0},
				{"half-way through the first band", 9.5F, 0.5F, 0.5F},
				{"second cascade", 15.0F, 0.5F, 1},
				{"a quarter into the second band", 19.25F, 0.5F, 0.75F},
				{"third cascade", 25.0F, 0.5F, 0},
				{"end of the last cascade: no blend", 39.9F, 0.5F, 1},
				{"beyond the last split", 55.0F, 0.5F, 1},
				{"outside the depth range", 5.0F, 1.5F, 1},
				{"before the depth range", 5.0F, -0.5F, 1},
			};

			for ( const bool pcf : {false, true} )
			{
				SCOPED_TRACE(pcf ? "PCF" : "one lookup");
				const ShadowGenerator generator{1, "Balanced", pcf};
				FragmentShader fragment{"Cascades", "460", "core"};
				std::string body;

				for ( size_t index = 0; index < cases.size(); ++index )
				{
					body += evaluation(index, cascadeLocals(cases[index]), generator.light->generateCSMShadowMapCode(cascadeInput(), fragment));
				}

				const auto functions = cascadeFunctions(fragment);
				ASSERT_EQ(functions.size(), 1U);
				EXPECT_EQ(functions.front().parameters().size(), 5U);

				const auto values = this->run(body, static_cast< uint32_t >(cases.size()), functions);
				ASSERT_TRUE(values.has_value());

				for ( size_t index = 0; index < cases.size(); ++index )
				{
					EXPECT_NEAR((*values)[index][0], cases[index].expected, 1.0e-4F) << cases[index].what;
				}
			}
		}

		/* A blend ratio of 0 switches cascades sharply; a normal offset adds the normal and light direction to every call. */
		TEST_F(LightGeneratorShadowGPU, CascadeOptionsChangeTheCalls)
		{
			const ShadowGenerator sharp{1, "Balanced", false, 0.0F};
			FragmentShader sharpFragment{"Sharp", "460", "core"};
			const auto sharpBlock = sharp.light->generateCSMShadowMapCode(cascadeInput(), sharpFragment);
			EXPECT_EQ(sharpBlock.find("mix("), std::string::npos) << sharpBlock;

			const ShadowGenerator offset{1, "Balanced", false, 0.1F, 1.0F};
			FragmentShader offsetFragment{"Offset", "460", "core"};
			const auto offsetBlock = offset.light->generateCSMShadowMapCode(cascadeInput(), offsetFragment);
			ASSERT_EQ(offsetFragment.functions().size(), 1U);
			EXPECT_EQ(offsetFragment.functions().front().parameters().size(), 7U);

			const auto occurrences = [&offsetBlock] (const std::string & text) {
				size_t count = 0;

				for ( auto at = offsetBlock.find(text); at != std::string::npos; at = offsetBlock.find(text, at + 1) )
				{
					++count;
				}

				return count;
			};

			/* The main lookup and the blend both pass the normal and the light direction. */
			EXPECT_EQ(occurrences("ovCSMSampleCascade("), 2U) << offsetBlock;
			EXPECT_EQ(occurrences(", vec3(0.0, 0.0, 1.0), vec3(0.0, 0.0, -1.0))"), 2U) << offsetBlock;

			/* The offset stage still samples: head-on light moves nothing, so the first cascade stays dark. */
			const CascadeCase headOn{"head-on", 5.0F, 0.5F, 0};
			const CascadeCase sharpSwitch{"just before the split", 9.9F, 0.5F, 0};
			const auto values = this->run(evaluation(0, cascadeLocals(headOn), offsetBlock), 1, offsetFragment.functions());
			ASSERT_TRUE(values.has_value());
			EXPECT_NEAR((*values)[0][0], 0.0F, 1.0e-5F);

			const auto sharpValues = this->run(evaluation(0, cascadeLocals(sharpSwitch), sharpBlock), 1, sharpFragment.functions());
			ASSERT_TRUE(sharpValues.has_value());
			EXPECT_NEAR((*sharpValues)[0][0], 0.0F, 1.0e-5F);
		}

		/* The vertex statement: the light-space position or the direction to the light, from the stage's model matrix. */
		TEST(LightGeneratorShadow, VertexStatementTakesTheStagesModelMatrix)
		{
			struct VertexCase
			{
				const char * what;
				bool instancing;
				bool billboarding;
				bool instanceTransforms;
				bool cubemap;
				const char * statement;
			};

			const std::vector< VertexCase > cases{
				{"push constants", false, false, false, false, "PositionLightSpace = ubLight.viewProjectionMatrix * ovPushedModelMatrix() * vec4(vaVertex, 1.0);"},
				{"instancing", true, false, false, false, "PositionLightSpace = ubLight.viewProjectionMatrix * vaModelMatrix * vec4(vaVertex, 1.0);"},
				{"sprites", true, true, false, false, "PositionLightSpace = ubLight.viewProjectionMatrix * svSpriteModelMatrix * vec4(vaVertex, 1.0);"},
				{"instance transforms, cube", false, false, true, true, "DirectionWorldSpace = ubLight.positionWorldSpace - svInstanceModelMatrix * vec4(vaVertex, 1.0);"},
			};

			for ( const auto & testCase : cases )
			{
				SCOPED_TRACE(testCase.what);
				const ShadowGenerator generator{2, "Balanced", false};
				auto fake = Tests::lightProgramGenerator();
				Program program{"Vertex", "460", "core"};
				auto * vertex = program.initVertexShader("ShadowVertex", testCase.instancing, false, testCase.billboarding);

				if ( testCase.instanceTransforms )
				{
					vertex->enableFeature(VertexFeature::InstanceTransforms);
				}

				ASSERT_TRUE(generator.light->generateVertexShaderShadowMapCode(fake, *vertex, testCase.cubemap));
				ASSERT_EQ(vertex->stageOutputs().size(), 1U);
				EXPECT_EQ(vertex->stageOutputs().front().location(), 0U);
				ASSERT_EQ(vertex->outputInstructions().size(), 1U);
				EXPECT_NE(vertex->outputInstructions().front().find(testCase.statement), std::string::npos) << vertex->outputInstructions().front();
			}
		}
	}
}
