#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "GeneratorFixture.hpp"
#include "Graphics/Geometry/Interface.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/TraceCapture.hpp"
#include "Tessaline/Generator/OverlayRendering.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"

namespace Ovl::Tessaline::Generator
{
	namespace
	{
		using Tests::GeneratorFixture::ClearColor;
		using Tests::GeneratorFixture::TargetSize;

		constexpr uint32_t QuadFlags{Graphics::Geometry::EnablePrimaryTextureCoordinates};

		/* Two triangles over the whole clip space: position (x, y, z) then texture coordinates (u, v). */
		const std::vector< float > QuadVertices{
			-1.0F, -1.0F, 0.0F,   0.0F, 0.0F,
			 1.0F, -1.0F, 0.0F,   1.0F, 0.0F,
			 1.0F,  1.0F, 0.0F,   1.0F, 1.0F,
			-1.0F, -1.0F, 0.0F,   0.0F, 0.0F,
			 1.0F,  1.0F, 0.0F,   1.0F, 1.0F,
			-1.0F,  1.0F, 0.0F,   0.0F, 1.0F,
		};

		/* Halves the quad (column-major): it covers the middle of the target only. */
		constexpr std::array< float, 16 > HalfScale{0.5F, 0, 0, 0, 0, 0.5F, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

		/* The surface's only texel, with straight alpha; its red and blue differ so that a swap shows. */
		constexpr std::array< float, 4 > Texel{0.8F, 0.4F, 0.0F, 0.5F};

		/** @brief One of the four programs of the overlay manager. */
		struct Variant
		{
			const char * name;
			bool premultiplied;
			bool swapped;
		};

		constexpr std::array< Variant, 4 > Variants{{
			{"straight", false, false},
			{"premultiplied", true, false},
			{"swapped", false, true},
			{"premultiplied and swapped", true, true}
		}};

		/** @brief What the blend leaves over the clear colour: the texel read (swapped or not), blended as the program says. */
		std::array< float, 4 >
		expectedBlend (const Variant & variant)
		{
			/* The texel as the 8-bit image stores it. */
			std::array< float, 4 > source{};

			for ( size_t channel = 0; channel < 4; ++channel )
			{
				source[channel] = std::round(Texel[channel] * 255.0F) / 255.0F;
			}

			if ( variant.swapped )
			{
				std::swap(source[0], source[2]);
			}

			std::array< float, 4 > result{};

			for ( size_t channel = 0; channel < 3; ++channel )
			{
				const float weighted = variant.premultiplied ? source[channel] : source[channel] * source[3];
				result[channel] = std::min(weighted + ClearColor[channel] * (1.0F - source[3]), 1.0F);
			}

			result[3] = source[3];

			return result;
		}

		/** @brief The overlay programs on the renderer, with the overlay manager's layout registered as the manager would. */
		class OverlayRenderingTest : public Tests::GeneratorFixture::GeneratorDrawingTest
		{
			protected:

				void
				SetUp () override
				{
					GeneratorDrawingTest::SetUp();

					if ( this->HasFatalFailure() )
					{
						return;
					}

					ASSERT_NO_FATAL_FAILURE(this->makeVertices(QuadVertices, 5));
				}

				void
				TearDown () override
				{
					m_sets.clear();
					m_surfaceView.reset();
					m_surface.reset();
					m_overlayLayout.reset();
					m_sampler.reset();

					GeneratorDrawingTest::TearDown();
				}

				/** @brief The layout of a surface's image: one combined image sampler at binding 0 for the fragment stage. */
				void
				registerOverlayLayout ()
				{
					auto & layoutManager = this->renderer().layoutManager();
					auto layout = layoutManager.prepareNewDescriptorSetLayout(OverlayRendering::OverlayLayoutName);
					ASSERT_NE(layout, nullptr);
					ASSERT_TRUE(layout->declare(VkDescriptorSetLayoutBinding{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}));
					ASSERT_TRUE(layoutManager.createDescriptorSetLayout(layout));
					m_overlayLayout = layout;
				}

				/** @brief An overlay generator as the overlay manager builds it, for the fixture's framebuffer. */
				std::unique_ptr< OverlayRendering >
				makeGenerator (const Variant & variant) const
				{
					auto generator = std::make_unique< OverlayRendering >("OverlayRendering", m_offscreen->renderTarget(), Graphics::Topology::TriangleList, QuadFlags, variant.premultiplied, variant.swapped);
					generator->setFramebufferOverride(&m_offscreen->framebuffer());

					return generator;
				}

				/** @brief A 1×1 surface image holding the texel once the commands before the pass ran, and its descriptor set. */
				void
				makeSurface ()
				{
					m_surface = std::make_shared< Vulkan::Image >(m_device, VK_IMAGE_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, VkExtent3D{1, 1, 1}, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
					ASSERT_TRUE(m_surface->createOnHardware());

					m_surfaceView = std::make_unique< Vulkan::ImageView >(m_surface, VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1});
					ASSERT_TRUE(m_surfaceView->createOnHardware());

					m_sampler = this->renderer().getSampler("OverlayRenderingTest", [] (Settings &, VkSamplerCreateInfo &) { });
					ASSERT_NE(m_sampler, nullptr);
				}

				/** @brief Clears the surface image to the texel and leaves it ready for sampling. */
				void
				fillSurface (const Vulkan::CommandBuffer & commandBuffer) const
				{
					const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};

					commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{m_surface->handle(), 0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, range},
						VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
					commandBuffer.clearColor(*m_surface, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, Base::PixelFactory::Color< float >{Texel[0], Texel[1], Texel[2], Texel[3]});
					commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{m_surface->handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, range},
						VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
				}

				/** @brief A descriptor set of the overlay layout pointing at the surface. */
				const Vulkan::DescriptorSet &
				surfaceSet ()
				{
					auto set = std::make_unique< Vulkan::DescriptorSet >(this->renderer().descriptorPool(), m_overlayLayout);
					EXPECT_TRUE(set->create());
					EXPECT_TRUE(set->writeCombinedImageSampler(0, *m_surfaceView, *m_sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
					m_sets.emplace_back(std::move(set));

					return *m_sets.back();
				}

				std::shared_ptr< Vulkan::DescriptorSetLayout > m_overlayLayout;
				std::shared_ptr< Vulkan::Image > m_surface;
				std::unique_ptr< Vulkan::ImageView > m_surfaceView;
				std::shared_ptr< Vulkan::Sampler > m_sampler;
				std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_sets;
		};
	}

	namespace
	{
		/** @brief The overlay programs with the shader manager showing the generated source code. */
		class OverlayRenderingShownTest : public OverlayRenderingTest
		{
			protected:

				void
				configure (Settings & settings) override
				{
					settings.set< bool >(ShaderManager::ShowSourceCodeKey, true);
				}
		};
	}

	TEST_F(OverlayRenderingShownTest, EachStageIsTracedAfterItsGeneration)
	{
		ASSERT_NO_FATAL_FAILURE(this->registerOverlayLayout());
		Tests::TraceCapture traces;

		auto generator = this->makeGenerator(Variants[3]);
		ASSERT_TRUE(generator->generateShaderProgram(this->renderer(), "460", "core"));
		EXPECT_TRUE(generator->isFlagEnabled(ShowSourceCode));

		for ( const auto & stage : {"OverlayRenderingVertexShader", "OverlayRenderingFragmentShader"} )
		{
			EXPECT_TRUE(traces.anyContains(std::string{"'"} + stage + "' successfully generated.")) << stage;
			EXPECT_TRUE(traces.anyContains(std::string{"(" } + stage + ") CODE ******/")) << stage;
		}
	}

	TEST_F(OverlayRenderingTest, TheFourProgramsHaveTheirOwnKeysAndDifferOnlyInBlendingAndSwizzle)
	{
		OVALIS_REQUIRE_TOOL("spirv-val");
		ASSERT_NO_FATAL_FAILURE(this->registerOverlayLayout());

		std::set< std::string > keys;
		std::set< std::string > vertexSources;
		std::vector< std::shared_ptr< Program > > programs;

		for ( const auto & variant : Variants )
		{
			SCOPED_TRACE(variant.name);

			auto generator = this->makeGenerator(variant);
			ASSERT_TRUE(generator->generateShaderProgram(this->renderer(), "460", "core"));

			const auto & program = generator->shaderProgram();
			ASSERT_NE(program, nullptr);
			ASSERT_NE(program->graphicsPipeline(), nullptr);
			ASSERT_NO_FATAL_FAILURE(Tests::GeneratorFixture::expectStagesCompile(*program));

			keys.insert(std::string{generator->computeProgramCacheKey().bytes()});
			vertexSources.insert(program->vertexShader()->sourceCode());
			programs.push_back(program);

			EXPECT_EQ(program->vertexShader()->name(), "OverlayRenderingVertexShader");
			EXPECT_EQ(program->fragmentShader()->name(), "OverlayRenderingFragmentShader");

			/* The sampler is in set 0 although its set type is PerModel; the push constants reach the vertex stage only. */
			ASSERT_EQ(program->fragmentShader()->samplers().size(), 1U);
			EXPECT_EQ(program->fragmentShader()->samplers()[0].set(), 0U);
			EXPECT_EQ(program->fragmentShader()->samplers()[0].binding(), 0U);
			EXPECT_TRUE(program->fragmentShader()->pushConstantBlocks().empty());

			const auto & layout = *program->pipelineLayout();
			ASSERT_EQ(layout.setLayouts().size(), 1U);
			EXPECT_EQ(layout.setLayouts()[0], m_overlayLayout);
			ASSERT_EQ(layout.pushConstantRanges().size(), 1U);
			EXPECT_EQ(layout.pushConstantRanges()[0].stageFlags, static_cast< VkShaderStageFlags >(VK_SHADER_STAGE_VERTEX_BIT));
			EXPECT_EQ(layout.pushConstantRanges()[0].offset, 0U);
			EXPECT_EQ(layout.pushConstantRanges()[0].size, 64U);

			const auto & blend = program->graphicsPipeline()->colorBlendAttachments();
			ASSERT_EQ(blend.size(), 1U);
			EXPECT_EQ(blend[0].srcColorBlendFactor, variant.premultiplied ? VK_BLEND_FACTOR_ONE : VK_BLEND_FACTOR_SRC_ALPHA);
			EXPECT_EQ(blend[0].dstColorBlendFactor, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);

			const auto & fragment = program->fragmentShader()->sourceCode();
			EXPECT_EQ(fragment.find("texture(uPrimarySampler, sv2DTexCoord0).bgra;") != std::string::npos, variant.swapped);

			/* The quad's vertex layout: position then primary texture coordinates, interleaved. */
			const auto & format = program->vertexBufferFormat();
			ASSERT_NE(format, nullptr);
			ASSERT_EQ(format->bindingDescriptions().size(), 1U);
			EXPECT_EQ(format->bindingDescriptions()[0].stride, 5 * sizeof(float));
		}

		EXPECT_EQ(keys.size(), Variants.size());
		EXPECT_EQ(vertexSources.size(), 1U);

		/* Without the swizzle, the swapped fragment stages read as their plain twins. */
		for ( const size_t plain : {0U, 1U} )
		{
			auto swapped = programs[plain + 2]->fragmentShader()->sourceCode();
			swapped.replace(swapped.find(").bgra;"), 7, ");");
			EXPECT_EQ(swapped, programs[plain]->fragmentShader()->sourceCode());
		}
	}

	TEST_F(OverlayRenderingTest, ASecondRequestOfTheSameVariantIsServedByTheCache)
	{
		ASSERT_NO_FATAL_FAILURE(this->registerOverlayLayout());

		auto first = this->makeGenerator(Variants[1]);
		ASSERT_TRUE(first->generateShaderProgram(this->renderer(), "460", "core"));

		const auto hits = this->renderer().programCacheHits();
		auto second = this->makeGenerator(Variants[1]);
		ASSERT_TRUE(second->generateShaderProgram(this->renderer(), "460", "core"));

		EXPECT_EQ(second->shaderProgram(), first->shaderProgram());
		EXPECT_FALSE(first->isFlagEnabled(ShowSourceCode));
		EXPECT_EQ(this->renderer().programCacheHits(), hits + 1);

		/* Another variant is another program. */
		auto other = this->makeGenerator(Variants[2]);
		ASSERT_TRUE(other->generateShaderProgram(this->renderer(), "460", "core"));
		EXPECT_NE(other->shaderProgram(), first->shaderProgram());
	}

	TEST_F(OverlayRenderingTest, TheFourProgramsAreMadeForTheMainRenderTargetAndTheOverlayFramebuffer)
	{
		ASSERT_NO_FATAL_FAILURE(this->registerOverlayLayout());

		const auto mainTarget = this->renderer().mainRenderTarget();
		ASSERT_NE(mainTarget, nullptr);

		/* The renderer's overlay framebuffer, and the swap chain's passes the overlay may be recorded in. */
		for ( const auto * framebuffer : {this->renderer().overlayFramebuffer(), mainTarget->framebuffer(), mainTarget->postProcessFramebuffer()} )
		{
			ASSERT_NE(framebuffer, nullptr);

			for ( const auto & variant : Variants )
			{
				SCOPED_TRACE(variant.name);

				/* As the overlay manager asks: the main render target, a framebuffer of its own for the program. */
				OverlayRendering generator{"OverlayRendering", mainTarget, Graphics::Topology::TriangleList, QuadFlags, variant.premultiplied, variant.swapped};
				generator.setFramebufferOverride(framebuffer);

				ASSERT_TRUE(generator.generateShaderProgram(this->renderer(), "460", "core"));
				EXPECT_NE(generator.shaderProgram()->graphicsPipeline(), nullptr);

				/* The key names that framebuffer's render pass. */
				Base::ExactKey expected;
				expected.appendText("OverlayRendering").appendNumber(reinterpret_cast< uint64_t >(framebuffer->renderPass()->handle()))
					.appendNumber(0).appendNumber(variant.premultiplied ? 1 : 0).appendNumber(variant.swapped ? 1 : 0);
				EXPECT_EQ(generator.computeProgramCacheKey().bytes(), expected.bytes());
			}
		}
	}

	TEST_F(OverlayRenderingTest, WithoutTheOverlayLayoutNothingIsGeneratedNorCached)
	{
		Tests::TraceCapture traces;

		auto generator = this->makeGenerator(Variants[0]);
		EXPECT_FALSE(generator->generateShaderProgram(this->renderer(), "460", "core"));

		EXPECT_TRUE(traces.anyContains("Unable to get the overlay descriptor set layout !"));
		EXPECT_TRUE(traces.anyContains("Unable to create the data layouts at child shader generator level !"));
		EXPECT_EQ(this->renderer().findCachedProgram(generator->computeProgramCacheKey()), nullptr);

		/* Once the overlay manager has registered its layout, the same request succeeds. */
		ASSERT_NO_FATAL_FAILURE(this->registerOverlayLayout());
		EXPECT_TRUE(generator->generateShaderProgram(this->renderer(), "460", "core"));
	}

	TEST_F(OverlayRenderingTest, EachVariantDrawsTheSurfaceBlendedOverTheTargetThroughItsMatrix)
	{
		ASSERT_NO_FATAL_FAILURE(this->registerOverlayLayout());
		ASSERT_NO_FATAL_FAILURE(this->makeSurface());

		for ( const auto & variant : Variants )
		{
			SCOPED_TRACE(variant.name);

			auto generator = this->makeGenerator(variant);
			ASSERT_TRUE(generator->generateShaderProgram(this->renderer(), "460", "core"));

			const auto & program = *generator->shaderProgram();
			const auto & set = this->surfaceSet();

			const auto frame = this->draw(*program.graphicsPipeline(), [&] (const Vulkan::CommandBuffer & commandBuffer) {
				commandBuffer.bind(set, *program.pipelineLayout(), VK_PIPELINE_BIND_POINT_GRAPHICS, 0);
				this->push(commandBuffer, program, VK_SHADER_STAGE_VERTEX_BIT, HalfScale.data(), sizeof(HalfScale));
				commandBuffer.draw(6, 1, 0, 0);
			}, [this] (const Vulkan::CommandBuffer & commandBuffer) {
				this->fillSurface(commandBuffer);
			});

			ASSERT_TRUE(frame.isValid());

			{
				SCOPED_TRACE("inside the quad");
				expectPixel(frame, TargetSize / 2, TargetSize / 2, expectedBlend(variant));
				expectPixel(frame, TargetSize / 4 + 1, TargetSize / 4 + 1, expectedBlend(variant));
			}

			{
				/* The matrix halves the quad: the border of the target keeps the clear colour. */
				SCOPED_TRACE("outside the quad");
				expectPixel(frame, 0, 0, ClearColor);
				expectPixel(frame, TargetSize / 4 - 1, TargetSize / 2, ClearColor);
				expectPixel(frame, TargetSize - 1, TargetSize - 1, ClearColor);
			}
		}
	}
}
