#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "Graphics/Material/SkyAtmosphereResource.hpp"
#include "Graphics/Texture/SkyTesting.hpp"
#include "PlatformSpecific/SystemInfo.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Support/PrimaryServicesTesting.hpp"
#include "Support/TessalineTesting.hpp"
#include "Tessaline/Declaration/StageInterface.hpp"
#include "Tessaline/FragmentShader.hpp"
#include "Tessaline/LightGenerator.hpp"
#include "Tessaline/Program.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/VertexBufferObject.hpp"

/* The sky material's fragment stage drawn on lavapipe, 64 × 64, window-less, validation on: each pixel of the dome
 * against the test's own evaluation of the same view direction, from the sky-view table and the frame texture read
 * back from the device; and the same draw repeated, which must leave the process's resident memory where it was. */

namespace Ovl::Graphics::Material
{
	namespace
	{
		using Sky = SkyAtmosphereResource;
		using Tests::Texel;
		using Tests::bilinear;
		using Tests::skyViewLookup;
		using Tests::transmittanceUv;

		constexpr uint32_t Size{64};

		/* The view directions: a camera looking along +x, columns across z, rows from 0.7 above to 0.5 below the
		 * horizontal, linear in clip space so that the interpolated direction is known at each pixel centre. */
		constexpr auto VertexSource{R"(#version 460
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 colour;
layout(location = 0) out vec3 skyDirection;

void main ()
{
	gl_Position = vec4(position.xy, 0.0, 1.0);
	skyDirection = vec3(1.0, 0.1 - 0.6 * position.y, 1.2 * position.x);
}
)"};

		std::array< double, 3 >
		directionAt (uint32_t x, uint32_t y) noexcept
		{
			const double clipX = (static_cast< double >(x) + 0.5) / Size * 2.0 - 1.0;
			const double clipY = (static_cast< double >(y) + 0.5) / Size * 2.0 - 1.0;
			const std::array< double, 3 > raw{1.0, 0.1 - 0.6 * clipY, 1.2 * clipX};
			const double length = std::sqrt(raw[0] * raw[0] + raw[1] * raw[1] + raw[2] * raw[2]);

			return {raw[0] / length, raw[1] / length, raw[2] / length};
		}

		/** @brief One drawing of the dome: the grading set on the material. */
		struct GradingCase
		{
			const char * label;
			std::array< float, 3 > tint;
			float intensity;
			float saturation;
		};

		class SkyAtmosphereDomeTest : public Tests::SkyFixture
		{
			protected:

				void
				TearDown () override
				{
					if ( this->device() != nullptr )
					{
						this->device()->waitIdle("SkyAtmosphereDomeTest");
					}

					m_pipeline.reset();
					m_layout.reset();
					m_viewSet.reset();
					m_viewPool.reset();
					m_viewLayout.reset();
					m_viewBuffer.reset();
					m_vertices.reset();
					m_modules.clear();
					m_target.reset();
					m_sky.reset();
					Tests::SkyFixture::TearDown();
				}

				/** @brief The material, created (its Earth atmosphere with it), and one frame of its atmosphere recorded for the inputs. */
				void
				createSky (const SkyFrameInputs & inputs)
				{
					m_sky = std::make_shared< Sky >(m_harness.resources(), "Dome");
					ASSERT_TRUE(m_sky->load());
					ASSERT_TRUE(m_sky->onDependenciesLoaded(std::stop_token{}));
					ASSERT_TRUE(this->submitAndWait([&] (const Vulkan::CommandBuffer & commandBuffer) {
						ASSERT_TRUE(m_sky->atmosphere()->recordFrame(commandBuffer, inputs));
					}));
				}

				/** @brief The generated fragment stage behind the test's vertex stage, the view block holding the pre-exposure. */
				void
				createPipeline ()
				{
					using namespace Tessaline::Declaration;

					Tests::FakeGenerator generator{{Tessaline::SetType::PerView, Tessaline::SetType::PerModelLayer}};
					Tests::PrimaryServicesHarness services{Identification{"OvalisSkyDomeTest", Base::Version{1, 0, 0}, "Example", "example.org"}, std::vector< std::string >{}};
					Tessaline::LightGenerator light{services.settings(), Graphics::RenderPassType::SimplePass, "fragmentColor"};
					Tessaline::Program program{"Dome", "460", "core"};
					auto * fragment = program.initFragmentShader("DomeFragment");
					ASSERT_NE(fragment, nullptr);
					ASSERT_TRUE(fragment->declare(OutputFragment{0, "vec4", "svOutputFragment"}));
					ASSERT_TRUE(fragment->declare(StageInput{0, "vec3", "skyDirection", "smooth"}));
					ASSERT_TRUE(m_sky->generateFragmentShaderCode(generator, light, *fragment));
					/* As the scene programs write it: the colour, pre-exposed. */
					fragment->addOutputInstruction("\tsvOutputFragment = " + m_sky->fragmentColor() + ";\n");
					fragment->addOutputInstruction("\tsvOutputFragment.rgb *= ubView.preExposure;\n");
					ASSERT_TRUE(fragment->generateSourceCode(generator));
					const auto & source = fragment->sourceCode();

					std::string log;
					const auto blocks = Tests::reflectBlocks(Tests::ShaderStage::Fragment, source, &log);
					const auto view = blocks.find("View");
					ASSERT_NE(view, blocks.end()) << log;
					const auto preExposure = view->second.offsets.find("preExposure");
					ASSERT_NE(preExposure, view->second.offsets.end());
					m_preExposureOffset = static_cast< uint32_t >(preExposure->second);
					m_viewBytes = static_cast< uint32_t >(view->second.size);

					const auto & device = this->device();
					m_target = std::make_unique< Tests::Offscreen::Target >(m_pool, this->queue(), Size, Size);
					ASSERT_TRUE(m_target->create());

					for ( const auto & [stage, text] : {std::pair{Tests::ShaderStage::Vertex, std::string{VertexSource}}, std::pair{Tests::ShaderStage::Fragment, source}} )
					{
						auto module = Tests::Offscreen::compileModule(device, stage, text);
						ASSERT_NE(module, nullptr) << text;
						m_modules.emplace_back(std::move(module));
					}

					m_viewLayout = std::make_shared< Vulkan::DescriptorSetLayout >(device, "SkyDomeView");
					ASSERT_TRUE(m_viewLayout->declare({0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}));
					ASSERT_TRUE(m_viewLayout->createOnHardware());
					m_viewPool = std::make_shared< Vulkan::DescriptorPool >(device, std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1}}, 1);
					ASSERT_TRUE(m_viewPool->createOnHardware());
					m_viewBuffer = std::make_unique< Vulkan::Buffer >(device, 0, m_viewBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true);
					ASSERT_TRUE(m_viewBuffer->createOnHardware());
					m_viewSet = std::make_unique< Vulkan::DescriptorSet >(m_viewPool, m_viewLayout);
					ASSERT_TRUE(m_viewSet->create());
					ASSERT_TRUE(m_viewSet->writeUniformBuffer(0, VkDescriptorBufferInfo{m_viewBuffer->handle(), 0, m_viewBytes}));

					m_layout = std::make_shared< Vulkan::PipelineLayout >(device, "SkyDome", Vulkan::PipelineLayout::SetLayouts{m_viewLayout, m_sky->descriptorSetLayout()}, Vulkan::PipelineLayout::PushConstantRanges{});
					ASSERT_TRUE(m_layout->createOnHardware());

					/* One triangle over the whole target. */
					m_vertices = std::make_unique< Vulkan::VertexBufferObject >(device, 3, 6, true);
					ASSERT_TRUE(m_vertices->createOnHardware());
					ASSERT_TRUE(m_vertices->writeData(std::vector< float >{-1.0F, -1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 3.0F, -1.0F, 0.0F, 0.0F, 0.0F, 0.0F, -1.0F, 3.0F, 0.0F, 0.0F, 0.0F, 0.0F}));
					Tests::Offscreen::describePositionColourVertices(m_format, 3);
					m_pipeline = Tests::Offscreen::makePipeline(*m_target, m_modules, m_format, m_layout);
					ASSERT_NE(m_pipeline, nullptr);
				}

				/** @brief The dome drawn with the material's region 0 and the view block at that pre-exposure. */
				Tests::Offscreen::Image
				draw (float preExposure)
				{
					std::vector< float > view(m_viewBytes / sizeof(float), 0.0F);
					view[m_preExposureOffset / sizeof(float)] = preExposure;
					EXPECT_TRUE(m_viewBuffer->writeData(view));

					return m_target->draw({0.0F, 0.0F, 0.0F, 1.0F}, [&] (const Vulkan::CommandBuffer & commandBuffer) {
						commandBuffer.bind(*m_pipeline);
						commandBuffer.bind(*m_viewSet, *m_layout, VK_PIPELINE_BIND_POINT_GRAPHICS, 0);
						commandBuffer.bind(*m_sky->descriptorSet(0), *m_layout, VK_PIPELINE_BIND_POINT_GRAPHICS, 1);
						commandBuffer.bind(*m_vertices);
						commandBuffer.draw(3, 1, 0, 0);
					});
				}

				std::shared_ptr< Sky > m_sky;
				std::unique_ptr< Tests::Offscreen::Target > m_target;
				Vulkan::GraphicsPipeline::ShaderModules m_modules;
				std::unique_ptr< Vulkan::VertexBufferObject > m_vertices;
				Graphics::VertexBufferFormat m_format;
				std::shared_ptr< Vulkan::DescriptorSetLayout > m_viewLayout;
				std::shared_ptr< Vulkan::DescriptorPool > m_viewPool;
				std::unique_ptr< Vulkan::Buffer > m_viewBuffer;
				std::unique_ptr< Vulkan::DescriptorSet > m_viewSet;
				std::shared_ptr< Vulkan::PipelineLayout > m_layout;
				std::unique_ptr< Vulkan::GraphicsPipeline > m_pipeline;
				uint32_t m_preExposureOffset{0};
				uint32_t m_viewBytes{0};
		};
	}

	/* Off the disc, each pixel is the sky-view table at its direction times the star's illuminance, graded and
	 * pre-exposed: within 2/255 of the test's bilinear lookup of the read-back table. Saturation 0 gives the grey of
	 * the same luminance. */
	TEST_F(SkyAtmosphereDomeTest, OffTheDiscEachPixelIsTheSkyViewTableTimesTheIlluminance)
	{
		SkyFrameInputs inputs;
		const double elevation = 20.0 * std::numbers::pi / 180.0;
		const double azimuth = 25.0 * std::numbers::pi / 180.0;
		inputs.sunDirection = {static_cast< float >(std::cos(elevation) * std::cos(azimuth)), static_cast< float >(std::sin(elevation)), static_cast< float >(std::cos(elevation) * std::sin(azimuth))};
		inputs.sunIlluminance = {100000.0F, 95000.0F, 90000.0F};
		ASSERT_NO_FATAL_FAILURE(this->createSky(inputs));
		ASSERT_NO_FATAL_FAILURE(this->createPipeline());

		const auto & atmosphere = *m_sky->atmosphere();
		const auto table = this->readTexels(atmosphere.skyViewTexture());
		const auto frame = this->readTexels(atmosphere.frameTexture());
		ASSERT_EQ(table.size(), static_cast< size_t >(SkyAtmosphere::SkyViewSize.width) * SkyAtmosphere::SkyViewSize.height);
		ASSERT_EQ(frame.size(), SkyAtmosphere::FrameTexels);

		const auto & star = frame[0];
		const double viewHeight = frame[1][3];
		const double groundRadius = atmosphere.parameters().groundRadius;
		const double cosDiscExclusion = std::cos(6.0 * std::numbers::pi / 180.0);

		/* The radiance of every pixel away from the disc, before grading. */
		std::vector< std::array< double, 3 > > radiance(Size * Size);
		std::vector< bool > offDisc(Size * Size);
		double brightest = 0.0;
		uint32_t groundPixels = 0;

		for ( uint32_t y = 0; y < Size; ++y )
		{
			for ( uint32_t x = 0; x < Size; ++x )
			{
				const auto direction = directionAt(x, y);
				const auto lookup = skyViewLookup(direction, star, viewHeight, groundRadius);
				const auto sample = bilinear(table, SkyAtmosphere::SkyViewSize.width, SkyAtmosphere::SkyViewSize.height, lookup.u, lookup.v);
				const size_t index = static_cast< size_t >(y) * Size + x;
				radiance[index] = {sample[0] * frame[1][0], sample[1] * frame[1][1], sample[2] * frame[1][2]};
				offDisc[index] = direction[0] * star[0] + direction[1] * star[1] + direction[2] * star[2] < cosDiscExclusion;
				groundPixels += lookup.ground ? 1 : 0;

				if ( offDisc[index] )
				{
					brightest = std::max({brightest, radiance[index][0], radiance[index][1], radiance[index][2]});
				}
			}
		}

		ASSERT_GT(brightest, 0.0);
		ASSERT_GT(groundPixels, Size * 4) << "rows below the horizon are drawn too";

		const std::vector< GradingCase > cases{
			{"neutral", {1.0F, 1.0F, 1.0F}, 1.0F, 1.0F},
			{"grey, tinted and doubled", {1.0F, 0.5F, 0.25F}, 2.0F, 0.0F},
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.label);
			m_sky->setGrading({testCase.tint[0], testCase.tint[1], testCase.tint[2], 1.0F}, testCase.intensity);
			m_sky->setSaturation(testCase.saturation);
			ASSERT_TRUE(m_sky->writeEveryRegion());

			/* The brightest graded channel at 0.8. */
			const double scale = 0.8 / (brightest * testCase.intensity);
			const auto image = this->draw(static_cast< float >(scale));

			size_t compared = 0;

			for ( uint32_t y = 0; y < Size; ++y )
			{
				for ( uint32_t x = 0; x < Size; ++x )
				{
					const size_t index = static_cast< size_t >(y) * Size + x;

					if ( !offDisc[index] )
					{
						continue;
					}

					const auto & linear = radiance[index];
					const double luminance = 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
					Tests::Offscreen::Color expected{0.0F, 0.0F, 0.0F, 1.0F};

					for ( size_t channel = 0; channel < 3; ++channel )
					{
						const double saturated = std::max(luminance + (linear[channel] - luminance) * testCase.saturation, 0.0);
						expected[channel] = static_cast< float >(saturated * testCase.tint[channel] * testCase.intensity * scale);
					}

					EXPECT_TRUE(Tests::Offscreen::pixelNear(image, x, y, expected, 2.0F)) << "pixel " << x << ", " << y;
					++compared;
				}
			}

			EXPECT_GT(compared, Size * Size * 3 / 4);
		}
	}

	/* The star disc of a large sun at its place: limb coefficient 1 gives 1.5 times the mean radiance at the centre,
	 * falling to 0 at the edge (the disc's power kept), times the transmittance along the view, over the sky; the disc
	 * switched off leaves the sky. Within 2/255 of the test's evaluation, a pixel of antialiased edge left out. */
	TEST_F(SkyAtmosphereDomeTest, TheStarDiscSitsAtTheSunLimbDarkenedAtConstantPower)
	{
		SkyFrameInputs inputs;
		const double elevation = 20.0 * std::numbers::pi / 180.0;
		inputs.sunDirection = {static_cast< float >(std::cos(elevation)), static_cast< float >(std::sin(elevation)), 0.0F};
		inputs.sunIlluminance = {100000.0F, 100000.0F, 100000.0F};
		inputs.sunAngularDiameter = 20.0F;
		ASSERT_NO_FATAL_FAILURE(this->createSky(inputs));
		ASSERT_NO_FATAL_FAILURE(this->createPipeline());

		const auto & atmosphere = *m_sky->atmosphere();
		const auto table = this->readTexels(atmosphere.skyViewTexture());
		const auto transmittance = this->readTexels(atmosphere.transmittanceTexture());
		const auto frame = this->readTexels(atmosphere.frameTexture());
		ASSERT_EQ(frame.size(), SkyAtmosphere::FrameTexels);

		const auto & star = frame[0];
		const double cosRadius = star[3];
		const double radius = std::acos(cosRadius);
		EXPECT_NEAR(radius, 10.0 * std::numbers::pi / 180.0, 1e-5);
		const double viewHeight = frame[1][3];
		const auto & parameters = atmosphere.parameters();
		const double solidAngle = 2.0 * std::numbers::pi * (1.0 - cosRadius);
		/* A pixel spans about 2°: the antialiased edge stays within a pixel of the rim. */
		const double pixelAngle = 2.0 * std::atan(1.2) / Size;

		/* The disc's centre: 1.5 times the mean radiance, its brightest channel pre-exposed to 0.9. */
		const auto centreUv = transmittanceUv(viewHeight, star[1], parameters.groundRadius, parameters.topRadius);
		const auto centreT = bilinear(transmittance, SkyAtmosphere::TransmittanceSize.width, SkyAtmosphere::TransmittanceSize.height, centreUv[0], centreUv[1]);
		const double scale = 0.9 / (1.5 * frame[1][0] / solidAngle * std::max({centreT[0], centreT[1], centreT[2]}));

		struct DiscCase
		{
			const char * label;
			bool disc;
		};

		m_sky->setLimbDarkening(1.0F);

		for ( const auto & testCase : std::vector< DiscCase >{{"disc on", true}, {"disc off", false}} )
		{
			SCOPED_TRACE(testCase.label);
			m_sky->enableStarDisc(testCase.disc);
			ASSERT_TRUE(m_sky->writeEveryRegion());
			const auto image = this->draw(static_cast< float >(scale));

			size_t inside = 0;
			size_t outside = 0;
			double brightest = 0.0;

			for ( uint32_t y = 0; y < Size; ++y )
			{
				for ( uint32_t x = 0; x < Size; ++x )
				{
					const auto direction = directionAt(x, y);
					const double angle = std::acos(std::clamp(direction[0] * star[0] + direction[1] * star[1] + direction[2] * star[2], -1.0, 1.0));

					if ( std::abs(angle - radius) < 1.5 * pixelAngle )
					{
						continue;
					}

					const auto lookup = skyViewLookup(direction, star, viewHeight, parameters.groundRadius);
					const auto sky = bilinear(table, SkyAtmosphere::SkyViewSize.width, SkyAtmosphere::SkyViewSize.height, lookup.u, lookup.v);
					std::array< double, 3 > expected{sky[0] * frame[1][0], sky[1] * frame[1][1], sky[2] * frame[1][2]};

					if ( testCase.disc && angle < radius && !lookup.ground )
					{
						const double radial = angle / radius;
						const double limb = 1.5 * std::sqrt(std::max(1.0 - radial * radial, 0.0));
						const auto uv = transmittanceUv(viewHeight, direction[1], parameters.groundRadius, parameters.topRadius);
						const auto t = bilinear(transmittance, SkyAtmosphere::TransmittanceSize.width, SkyAtmosphere::TransmittanceSize.height, uv[0], uv[1]);

						for ( size_t channel = 0; channel < 3; ++channel )
						{
							expected[channel] += frame[1][channel] / solidAngle * limb * t[channel];
						}
					}

					const Tests::Offscreen::Color colour{static_cast< float >(expected[0] * scale), static_cast< float >(expected[1] * scale), static_cast< float >(expected[2] * scale), 1.0F};
					EXPECT_TRUE(Tests::Offscreen::pixelNear(image, x, y, colour, 2.0F)) << "pixel " << x << ", " << y << " at " << angle * 180.0 / std::numbers::pi << "°";
					(angle < radius ? inside : outside) += 1;
					brightest = std::max(brightest, static_cast< double >(Tests::Offscreen::pixelAt(image, x, y)[0]));
				}
			}

			EXPECT_GT(inside, 40U) << "the disc covers pixels";
			EXPECT_GT(outside, Size * Size / 2);

			/* Near the centre the disc reaches its 1.5 peak; without it the sky stays dim. */
			if ( testCase.disc )
			{
				EXPECT_GT(brightest, 200.0);
			}
			else
			{
				EXPECT_LT(brightest, 40.0);
			}
		}
	}

	/* Every frame binds the sky's pipeline again. lavapipe (Mesa 22.3) compiles the fragment stage anew at each bind
	 * when one of its branches is decided by the material's block alone (whether a moon or the planet has a map) and
	 * keeps every compilation, about 3 MB each: 64 draws then grew the process by some 200 MB. Drawn the same way, the
	 * dome must leave the resident memory within 32 MB of where the first draws left it, the image unchanged. */
	TEST_F(SkyAtmosphereDomeTest, RedrawingTheDomeLeavesTheResidentMemoryFlat)
	{
		constexpr uint32_t WarmUpDraws{4};
		constexpr uint32_t Draws{64};
		constexpr uint64_t AllowedGrowth{32ULL << 20};

		SkyFrameInputs inputs;
		inputs.sunDirection = {0.9F, 0.4F, 0.2F};
		inputs.sunIlluminance = {100000.0F, 100000.0F, 100000.0F};
		ASSERT_NO_FATAL_FAILURE(this->createSky(inputs));
		ASSERT_NO_FATAL_FAILURE(this->createPipeline());
		ASSERT_TRUE(m_sky->writeEveryRegion());

		Tests::Offscreen::Image first;

		for ( uint32_t draw = 0; draw < WarmUpDraws; ++draw )
		{
			first = this->draw(1.0e-5F);
		}

		const auto before = PlatformSpecific::SystemInfo::getCurrentRSS();
		ASSERT_GT(before, 0U) << "/proc/self/status is readable";

		Tests::Offscreen::Image last;

		for ( uint32_t draw = 0; draw < Draws; ++draw )
		{
			last = this->draw(1.0e-5F);
		}

		const auto after = PlatformSpecific::SystemInfo::getCurrentRSS();
		const auto growth = after > before ? after - before : 0;
		EXPECT_LT(growth, AllowedGrowth) << Draws << " draws of the dome grew the process by " << growth / (1 << 20) << " MiB";

		for ( uint32_t y = 0; y < Size; y += 7 )
		{
			for ( uint32_t x = 0; x < Size; x += 7 )
			{
				EXPECT_EQ(Tests::Offscreen::pixelAt(last, x, y), Tests::Offscreen::pixelAt(first, x, y)) << "pixel " << x << ", " << y;
			}
		}
	}
}
