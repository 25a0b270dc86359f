#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/Compute/IBLBaker.hpp"
#include "Graphics/Compute/ProbeConvolver.hpp"
#include "Graphics/RenderTarget/Texture.hpp"
#include "Support/CubeDirections.hpp"
#include "Support/ImageReadback.hpp"
#include "Support/RenderTargetTesting.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"

/* The probe convolver over a started window-less renderer (lavapipe, validation on): a cubemap target is drawn face by
 * face in six known colours, as a probe standing inside six unlit walls sees them, then convolved by the target's own
 * post-render step; the levels are read back and compared with a brute-force GGX prefilter of the read-back capture. */

namespace Ovl::Graphics::Compute
{
	namespace
	{
		using Vec3 = Tests::CubeVector;
		using Colours = std::array< std::array< float, 3 >, 6 >;
		using Tests::dot;
		using Tests::faceDirection;
		using Tests::normalized;

		constexpr double Pi{Tests::CubePi};

		/* The walls +X, -X, +Y, -Y, +Z, -Z: every channel at least 0.2, so that a relative tolerance means something. */
		constexpr Colours WallColours{{
			{1.0F, 0.2F, 0.2F}, {0.2F, 1.0F, 0.2F}, {0.2F, 0.2F, 1.0F},
			{1.0F, 1.0F, 0.2F}, {0.2F, 1.0F, 1.0F}, {1.0F, 0.2F, 1.0F}
		}};

		/* One level of a cubemap read back: six faces of size² RGBA floats. */
		struct CubeLevel
		{
			uint32_t size{0};
			std::array< std::vector< float >, 6 > faces;

			[[nodiscard]]
			const float * texel (uint32_t face, uint32_t x, uint32_t y) const { return &faces[face][(static_cast< size_t >(y) * size + x) * 4]; }
		};

		/*
		 * The GGX prefilter of a level at direction N for a roughness, N = V = R: the sum over every texel of the level of
		 * its colour × D(N·H) × N·L × its solid angle, over the same sum without the colour.
		 */
		std::array< double, 3 >
		prefilterCPU (const CubeLevel & source, const Vec3 & N, double roughness)
		{
			const double a2 = std::pow(roughness, 4.0);
			const double step = 2.0 / source.size;
			std::array< double, 3 > sum{0.0, 0.0, 0.0};
			double weights = 0.0;

			for ( uint32_t face = 0; face < 6; ++face )
			{
				for ( uint32_t y = 0; y < source.size; ++y )
				{
					for ( uint32_t x = 0; x < source.size; ++x )
					{
						const double s = -1.0 + (x + 0.5) * step;
						const double t = -1.0 + (y + 0.5) * step;
						const auto L = normalized(faceDirection(face, s, t));
						const double NdotL = dot(N, L);

						if ( NdotL <= 0.0 )
						{
							continue;
						}

						const auto H = normalized({N[0] + L[0], N[1] + L[1], N[2] + L[2]});
						const double NdotH = dot(N, H);
						const double d = NdotH * NdotH * (a2 - 1.0) + 1.0;
						const double weight = a2 / (Pi * d * d) * NdotL * step * step / std::pow(1.0 + s * s + t * t, 1.5);
						const float * colour = source.texel(face, x, y);

						for ( size_t channel = 0; channel < 3; ++channel )
						{
							sum[channel] += colour[channel] * weight;
						}

						weights += weight;
					}
				}
			}

			return {sum[0] / weights, sum[1] / weights, sum[2] / weights};
		}

		class ProbeConvolverTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_TRUE(m_harness.start());

					/* The IBL baker the convolver borrows its filter from. */
					this->renderer().createDefaultResources(m_harness.resources());
					ASSERT_NE(this->renderer().iblBaker(), nullptr);

					m_painter = std::make_unique< Tests::TargetPainter >(this->renderer());
				}

				void
				TearDown () override
				{
					m_painter.reset();
					this->renderer().device()->waitIdle("ProbeConvolverTest");
					this->renderer().clearDefaultResources();
				}

				Renderer & renderer () noexcept { return m_harness.renderer(); }

				/* A created convolved cubemap target of 4 channels. */
				std::shared_ptr< RenderTarget::TextureCubemap >
				probe (uint32_t resolution, uint32_t bitsPerChannel)
				{
					auto target = std::make_shared< RenderTarget::TextureCubemap >("Probe", resolution, 4, 100.0F, false, bitsPerChannel);
					target->setProbeConvolution(true);
					EXPECT_TRUE(target->createRenderTarget(this->renderer()));

					return target;
				}

				/*
				 * The render of a probe as the renderer records it: its pass (or one per face) filled by a full-screen
				 * triangle in the colour of each face, then the target's post-render work in the same command buffer.
				 */
				void
				render (RenderTarget::TextureCubemap & target, const Colours & colours)
				{
					const auto & device = this->renderer().device();
					std::string palette;

					for ( const auto & colour : colours )
					{
						palette += (palette.empty() ? "" : ", ") + std::string{"vec3("} + std::to_string(colour[0]) + ", " + std::to_string(colour[1]) + ", " + std::to_string(colour[2]) + ")";
					}

					const std::string fragment = "#version 450\nlayout(location = 0) flat in uint face;\nlayout(location = 0) out vec4 outColor;\n"
						"const vec3 colours[6] = vec3[](" + palette + ");\nvoid main ()\n{\n\toutColor = vec4(colours[face], 1.0);\n}\n";

					Vulkan::PipelineLayout::PushConstantRanges ranges;
					ranges.emplace_back(VkPushConstantRange{VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(uint32_t)});
					const auto layout = std::make_shared< Vulkan::PipelineLayout >(device, "ProbeWalls", Vulkan::PipelineLayout::SetLayouts{}, ranges);
					ASSERT_TRUE(layout->createOnHardware());

					std::vector< std::unique_ptr< Vulkan::GraphicsPipeline > > pipelines;

					for ( uint32_t pass = 0; pass < target.layerPassCount(); ++pass )
					{
						const auto * framebuffer = target.layerFramebuffer(pass);
						ASSERT_NE(framebuffer, nullptr);

						const bool multiview = framebuffer->renderPass()->isMultiviewEnabled();
						const std::string vertex = std::string{"#version 450\n"} + (multiview ? "#extension GL_EXT_multiview : require\n" : "") +
							"layout(push_constant) uniform Face { uint index; } pcFace;\nlayout(location = 0) flat out uint face;\nvoid main ()\n{\n"
							"\tconst vec2 corners[3] = vec2[](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));\n"
							"\tface = " + (multiview ? "uint(gl_ViewIndex)" : "pcFace.index") + ";\n"
							"\tgl_Position = vec4(corners[gl_VertexIndex], 0.5, 1.0);\n}\n";

						Vulkan::GraphicsPipeline::ShaderModules modules;
						modules.emplace_back(Tests::makeShaderModule(device, Tests::ShaderStage::Vertex, vertex.c_str(), VK_SHADER_STAGE_VERTEX_BIT));
						modules.emplace_back(Tests::makeShaderModule(device, Tests::ShaderStage::Fragment, fragment.c_str(), VK_SHADER_STAGE_FRAGMENT_BIT));
						pipelines.emplace_back(Tests::makeIndexedPipeline(device, modules, *framebuffer, layout, 1, VK_COMPARE_OP_LESS));
					}

					const auto clears = Tests::TargetPainter::clearValues({0.0F, 0.0F, 0.0F, 1.0F});

					ASSERT_TRUE(m_painter->recordAndWait([&] (const Vulkan::CommandBuffer & commandBuffer) {
						for ( uint32_t pass = 0; pass < target.layerPassCount(); ++pass )
						{
							commandBuffer.beginRenderPass(*target.layerFramebuffer(pass), target.renderArea(), clears);
							commandBuffer.bind(*pipelines[pass]);
							target.setViewport(commandBuffer);
							commandBuffer.pushConstants(*layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(pass), &pass);
							commandBuffer.draw(3, 1, 0, 0);
							commandBuffer.endRenderPass();
						}

						target.recordPostRenderCompute(commandBuffer);
					}));
				}

				/* Every face of one level of an RGBA16F image that rests shader read-only. */
				CubeLevel
				read (const Vulkan::Image & image, uint32_t level)
				{
					CubeLevel result;
					result.size = std::max(image.width() >> level, 1U);

					for ( uint32_t face = 0; face < 6; ++face )
					{
						result.faces[face] = Tests::halfTexels(Tests::readImageLevel(m_painter->pool(), image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, level, face));
						EXPECT_EQ(result.faces[face].size(), static_cast< size_t >(result.size) * result.size * 4) << "level " << level << ", face " << face;
					}

					return result;
				}

				/* A bare cubemap-compatible image the convolver could be given. */
				std::shared_ptr< Vulkan::Image >
				image (VkFormat format, uint32_t layers, uint32_t levels)
				{
					auto image = std::make_shared< Vulkan::Image >(this->renderer().device(), VK_IMAGE_TYPE_2D, format, VkExtent3D{8, 8, 1},
						VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT,
						layers == 6 ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0, levels);
					image->setArrayLayers(layers);
					EXPECT_TRUE(image->createOnHardware());

					return image;
				}

				Tests::TraceCapture m_traces;
				Tests::RendererHarness m_harness{{"--window-less"}};
				std::unique_ptr< Tests::TargetPainter > m_painter;
		};
	}

	TEST_F(ProbeConvolverTest, EachLevelOfARenderedProbeIsTheGGXPrefilterOfItsCapture)
	{
		const auto target = this->probe(64, 16);
		ASSERT_EQ(target->image()->format(), VK_FORMAT_R16G16B16A16_SFLOAT);
		ASSERT_NE(target->probeConvolver(), nullptr);
		EXPECT_EQ(m_traces.count(Base::Severity::Info, ProbeConvolver::TracerTag, "Probe GGX convolution ready: probe 64px² x6 mips, scratch 32px² x5 mips."), 1U);
		EXPECT_EQ(target->imageView()->createInfo().subresourceRange.levelCount, VK_REMAINING_MIP_LEVELS) << "the cube view samples the whole chain";

		this->render(*target, WallColours);

		/* Level 0 is the capture itself. */
		const auto capture = this->read(*target->image(), 0);
		ASSERT_EQ(capture.size, 64U);

		for ( uint32_t face = 0; face < 6; ++face )
		{
			size_t differences = 0;

			for ( uint32_t texel = 0; texel < 64 * 64; ++texel )
			{
				for ( size_t channel = 0; channel < 3; ++channel )
				{
					differences += std::abs(capture.faces[face][texel * 4 + channel] - WallColours[face][channel]) > 1e-3F ? 1 : 0;
				}
			}

			EXPECT_EQ(differences, 0U) << "face " << face;
		}

		/* Twelve texels per level, on every face, at centres, edges and corners, where the walls' colours meet. */
		double worst = 0.0;

		for ( uint32_t level = 1; level < 6; ++level )
		{
			const auto filtered = this->read(*target->image(), level);
			const uint32_t d = filtered.size;
			const double roughness = level / 5.0;
			const std::array< std::array< uint32_t, 3 >, 12 > texels{{
				{0, d / 2, d / 2}, {1, 0, 0}, {2, d - 1, d / 2}, {3, d / 4, 3 * d / 4}, {4, d / 2, d / 2}, {5, d - 1, d - 1},
				{0, 0, d / 2}, {1, d / 2, 0}, {2, d / 4, d / 4}, {3, d - 1, 0}, {4, 0, d - 1}, {5, d / 2, d / 3}
			}};

			for ( const auto & [face, x, y] : texels )
			{
				const auto N = Tests::texelDirection(face, x, y, d);
				const auto expected = prefilterCPU(capture, N, roughness);
				const float * got = filtered.texel(face, x, y);

				for ( size_t channel = 0; channel < 3; ++channel )
				{
					const double relative = std::abs(got[channel] - expected[channel]) / expected[channel];
					worst = std::max(worst, relative);
					EXPECT_LE(relative, 0.04) << "level " << level << ", face " << face << " (" << x << ", " << y << "), channel " << channel << ": " << got[channel] << " against " << expected[channel];
				}
			}
		}

		std::cout << "[ PROBE ] largest relative difference from the CPU prefilter: " << worst << "\n";
	}

	TEST_F(ProbeConvolverTest, AUniformProbeKeepsItsColourAtEveryLevel)
	{
		constexpr std::array< float, 3 > Colour{0.25F, 0.5F, 0.75F};
		const auto target = this->probe(32, 16);
		ASSERT_NE(target->probeConvolver(), nullptr);
		EXPECT_EQ(target->probeConvolver()->probeLevels(), 6U);

		/* Rendered twice: the second convolution starts from what the first left. */
		for ( int render = 0; render < 2; ++render )
		{
			this->render(*target, Colours{Colour, Colour, Colour, Colour, Colour, Colour});
		}

		for ( uint32_t level = 0; level < 6; ++level )
		{
			const auto cube = this->read(*target->image(), level);

			for ( uint32_t face = 0; face < 6; ++face )
			{
				for ( size_t texel = 0; texel < static_cast< size_t >(cube.size) * cube.size; ++texel )
				{
					for ( size_t channel = 0; channel < 3; ++channel )
					{
						ASSERT_NEAR(cube.faces[face][texel * 4 + channel], Colour[channel], 1e-3F) << "level " << level << ", face " << face << ", texel " << texel;
					}
				}
			}
		}
	}

	TEST_F(ProbeConvolverTest, ATwoLevelProbeGetsOneConvolutionAtRoughnessOne)
	{
		const auto target = this->probe(2, 16);
		ASSERT_NE(target->probeConvolver(), nullptr);
		EXPECT_EQ(m_traces.count(Base::Severity::Info, ProbeConvolver::TracerTag, "Probe GGX convolution ready: probe 2px² x2 mips, scratch 1px² x1 mips."), 1U);

		this->render(*target, WallColours);

		/* The walls are flat colours: a fine sampling of them is the exact environment for the reference. */
		CubeLevel walls;
		walls.size = 32;

		for ( uint32_t face = 0; face < 6; ++face )
		{
			for ( uint32_t texel = 0; texel < walls.size * walls.size; ++texel )
			{
				walls.faces[face].insert(walls.faces[face].end(), {WallColours[face][0], WallColours[face][1], WallColours[face][2], 1.0F});
			}
		}

		const auto level = this->read(*target->image(), 1);
		ASSERT_EQ(level.size, 1U);

		/* A source of one texel per face is read through the cube's seamless filtering, which blurs it further: the level
		 * is matched against the prefilter at 10 %, and it is the roughness 1 one, not the roughness of a longer chain's
		 * first level (0.2) nor any roughness below 1 in steps of 0.2. */
		for ( uint32_t face = 0; face < 6; ++face )
		{
			const auto N = faceDirection(face, 0.0, 0.0);
			const auto roughest = prefilterCPU(walls, N, 1.0);
			const float * got = level.texel(face, 0, 0);

			for ( size_t channel = 0; channel < 3; ++channel )
			{
				EXPECT_NEAR(got[channel], roughest[channel], 0.1 * roughest[channel]) << "face " << face << ", channel " << channel;
			}

			for ( const double roughness : {0.2, 0.4, 0.6, 0.8} )
			{
				const auto smoother = prefilterCPU(walls, N, roughness);
				double toRoughest = 0.0;
				double toSmoother = 0.0;

				for ( size_t channel = 0; channel < 3; ++channel )
				{
					toRoughest += std::abs(got[channel] - roughest[channel]);
					toSmoother += std::abs(got[channel] - smoother[channel]);
				}

				EXPECT_LT(toRoughest, toSmoother) << "face " << face << " is nearer roughness " << roughness;
			}
		}
	}

	TEST_F(ProbeConvolverTest, AnImageThatIsNoConvolvableCubemapIsRefused)
	{
		struct Case
		{
			const char * name;
			VkFormat format;
			uint32_t layers;
			uint32_t levels;
			const char * message;
		};

		constexpr auto NotCubemap{"The probe image must be a cubemap with at least 2 mips !"};

		for ( const auto & [name, format, layers, levels, message] : {
			Case{"a 2D image", VK_FORMAT_R16G16B16A16_SFLOAT, 1, 2, NotCubemap},
			Case{"a one-level cubemap", VK_FORMAT_R16G16B16A16_SFLOAT, 6, 1, NotCubemap},
			Case{"an RGBA8 cubemap", VK_FORMAT_R8G8B8A8_UNORM, 6, 2, "The probe image must be in R16G16B16A16_SFLOAT, the format of the prefilter's storage images !"}} )
		{
			SCOPED_TRACE(name);

			const Tests::TraceCapture traces;
			ProbeConvolver convolver;

			EXPECT_FALSE(convolver.create(this->renderer(), this->image(format, layers, levels)));
			EXPECT_FALSE(convolver.isCreated());
			EXPECT_EQ(traces.count(Base::Severity::Error, ProbeConvolver::TracerTag, message), 1U);
			EXPECT_EQ(traces.entries().size(), 1U);
		}

		const Tests::TraceCapture traces;
		ProbeConvolver convolver;
		EXPECT_FALSE(convolver.create(this->renderer(), nullptr));
		EXPECT_FALSE(convolver.create(this->renderer(), std::make_shared< Vulkan::Image >(this->renderer().device(), VK_IMAGE_TYPE_2D, VK_FORMAT_R16G16B16A16_SFLOAT, VkExtent3D{8, 8, 1}, VK_IMAGE_USAGE_SAMPLED_BIT)));
		EXPECT_EQ(traces.count(Base::Severity::Error, ProbeConvolver::TracerTag, "The probe image is not created !"), 2U);
	}

	TEST_F(ProbeConvolverTest, AnEightBitProbeIsRefusedAndStaysMirrorSharp)
	{
		const auto target = this->probe(16, 8);
		ASSERT_EQ(target->image()->format(), VK_FORMAT_R8G8B8A8_UNORM);
		EXPECT_EQ(target->probeConvolver(), nullptr);
		EXPECT_EQ(m_traces.count(Base::Severity::Error, ProbeConvolver::TracerTag, "The probe image must be in R16G16B16A16_SFLOAT, the format of the prefilter's storage images !"), 1U);
		EXPECT_EQ(m_traces.count(Base::Severity::Error, RenderTarget::TextureCubemap::TracerTag, "Unable to create the GGX probe convolver for '" + target->id() + "' \u2014 the probe will stay mirror-sharp."), 1U);
		EXPECT_FALSE(m_traces.anyContains("Probe GGX convolution ready"));

		/* The probe is sampled at its capture alone, and a render records no convolution (validation stays silent). */
		EXPECT_EQ(target->imageView()->createInfo().subresourceRange.levelCount, 1U);
		this->render(*target, WallColours);

		const auto face = Tests::readImageLevel(m_painter->pool(), *target->image(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0, 3);
		ASSERT_GE(face.size(), 4U);
		EXPECT_EQ(face[0], 255);
		EXPECT_EQ(face[1], 255);
	}

	TEST_F(ProbeConvolverTest, ARecordAfterAFailedCreationRecordsNothing)
	{
		/* A convolvable cubemap whose levels are all cleared grey. */
		const auto probe = this->image(VK_FORMAT_R16G16B16A16_SFLOAT, 6, 2);
		const VkImageSubresourceRange whole{VK_IMAGE_ASPECT_COLOR_BIT, 0, 2, 0, 6};

		ASSERT_TRUE(m_painter->recordAndWait([&] (const Vulkan::CommandBuffer & commandBuffer) {
			commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{probe->handle(), 0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, whole},
				VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
			commandBuffer.clearColor(*probe, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, Base::PixelFactory::Color< float >{0.5F, 0.5F, 0.5F, 1.0F});
			commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{probe->handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, whole},
				VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
		}));

		/* Without the baker there is no filter to borrow. */
		this->renderer().clearDefaultResources();
		ASSERT_EQ(this->renderer().iblBaker(), nullptr);

		ProbeConvolver convolver;
		EXPECT_FALSE(convolver.create(this->renderer(), probe));
		EXPECT_EQ(m_traces.count(Base::Severity::Error, ProbeConvolver::TracerTag, "The IBL baker environment pipelines are unavailable !"), 1U);

		ASSERT_TRUE(m_painter->recordAndWait([&] (const Vulkan::CommandBuffer & commandBuffer) { convolver.record(commandBuffer); }));

		/* Level 1 keeps its grey: nothing was blitted, dispatched or moved to another layout. */
		for ( const uint32_t face : {0U, 5U} )
		{
			const auto texels = Tests::halfTexels(Tests::readImageLevel(m_painter->pool(), *probe, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 1, face));
			ASSERT_EQ(texels.size(), 4U * 4U * 4U);
			EXPECT_TRUE(std::ranges::all_of(texels, [] (float value) { return value == 0.5F || value == 1.0F; })) << "face " << face;
		}
	}
}
