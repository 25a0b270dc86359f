#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Graphics/Effects/Camera/DepthOfField.hpp"
#include "Graphics/Effects/Camera/MotionBlur.hpp"
#include "Graphics/Effects/Camera/ToneMapping.hpp"
#include "Graphics/Effects/Camera/VeilingGlare.hpp"
#include "Graphics/DeferredLightResolve.hpp"
#include "Graphics/Effects/Resolve/TAA.hpp"
#include "Graphics/Effects/Style/Scanlines.hpp"
#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessEffect.hpp"
#include "Graphics/PostProcessStack.hpp"
#include "SceneLitFrameTesting.hpp"
#include "Support/ConsoleObjects.hpp"
#include "Support/TexelComparison.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"

/*
 * The post-processed scene frame, the way a scene reaches it: the lit frame's plane (tests/Scenes/SceneLitFrameTesting.hpp)
 * drawn by the renderer's internal path (scene pass into the scene target, grab, chain, composite). A copying effect
 * after tone mapping leaves the lit frames as the direct path draws them; the camera's tone mapping shows the ACES fit
 * of the manually exposed radiance at the display gamma, and under automatic exposure a uniform plane at the key from
 * the first frame, with its luminance metered back; the overflow census answers its self-test through the renderer's
 * console while frames are drawn, and counts exactly what an effect planted in its radiance target.
 */

namespace Ovl::Scenes
{
	namespace
	{
		using Tests::SceneLitFrameTesting::LitCase;
		using Tests::SceneLitFrameTesting::Vector3;

		/* The HDR chain's planted values: the census test's classes. */
		constexpr uint32_t PlantedNaN{7};
		constexpr uint32_t PlantedInf{5 + 3};
		constexpr uint32_t PlantedCeiling{4 + 2};
		constexpr float PlantedPeak{40000.0F};

		/*
		 * A copy of the chain colour into a target of the effect (RGBA16F), texel for texel. Planting, the first texels
		 * of the top row are overwritten, in reading order: 7 NaN in red, 5 +Inf in green, 3 -Inf in blue, 4 at +65504 in
		 * red, 2 at -65504 in green, one at -40000 in blue (the peak, a magnitude) and one NaN in alpha alone (not a
		 * colour: not counted).
		 */
		constexpr auto CopySource{R"(#version 450
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;
layout(set = 0, binding = 0) uniform sampler2D uInput;
layout(push_constant) uniform Plants { uint planting; uint unused0; uint unused1; uint unused2; } pc;
void main ()
{
	vec4 colour = texelFetch(uInput, ivec2(gl_FragCoord.xy), 0);
	const uint index = uint(gl_FragCoord.x);

	if ( pc.planting != 0u && uint(gl_FragCoord.y) == 0u )
	{
		const float nan = uintBitsToFloat(0x7FC00000u);
		const float inf = uintBitsToFloat(0x7F800000u);

		if ( index < 7u ) colour.r = nan;
		else if ( index < 12u ) colour.g = inf;
		else if ( index < 15u ) colour.b = -inf;
		else if ( index < 19u ) colour.r = 65504.0;
		else if ( index < 21u ) colour.g = -65504.0;
		else if ( index == 21u ) colour.b = -40000.0;
		else if ( index == 22u ) colour.a = nan;
	}

	outColor = colour;
}
)"};

		/* An effect of the fullscreen services alone: the copy above, its runs counted; planting, its target is noted to the census. */
		class ChainCopy final : public Graphics::IndirectPostProcessEffect
		{
			public:

				static constexpr auto RadianceLabel{"PlantedRadiance"};

				ChainCopy (Graphics::Renderer & renderer, Graphics::EffectSlot slot, bool planting) noexcept : IndirectPostProcessEffect{renderer}, m_slot{slot}, m_planting{planting} { }

				~ChainCopy () override { this->destroy(); }

				[[nodiscard]] const char * label () const noexcept override { return "ChainCopy"; }

				[[nodiscard]] Graphics::EffectSlot slot () const noexcept override { return m_slot; }

				bool
				create (uint32_t width, uint32_t height) override
				{
					auto & renderer = this->renderer();
					m_inputLayout = this->getInputLayout(1, 0);
					const Vulkan::PipelineLayout::PushConstantRanges ranges{VkPushConstantRange{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(Push)}};
					m_pipelineLayout = m_inputLayout != nullptr ? renderer.layoutManager().getPipelineLayout({m_inputLayout}, ranges) : nullptr;
					const auto fragment = renderer.shaderManager().getShaderModuleFromSourceCode(renderer.device(), "ScenePostProcessedFrameTestCopyFS", Tessaline::ShaderType::FragmentShader, CopySource);
					const auto vertex = this->getFullscreenVertexShader();

					if ( m_pipelineLayout == nullptr || fragment == nullptr || vertex == nullptr || !m_target.create(renderer, width, height, VK_FORMAT_R16G16B16A16_SFLOAT, "ScenePostProcessedFrameTestCopy") )
					{
						return false;
					}

					m_pipeline = this->createFullscreenPipeline(this->label(), "ScenePostProcessedFrameTestCopy", vertex, fragment, m_pipelineLayout, m_target);
					m_sets = this->createPerFrameDescriptorSets(m_inputLayout, this->label(), "ScenePostProcessedFrameTestCopy");

					return m_pipeline != nullptr && !m_sets.empty();
				}

				void
				destroy () noexcept override
				{
					m_sets.clear();
					m_pipeline.reset();
					m_target.destroy();
				}

				const Vulkan::TextureInterface &
				execute (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & /*context*/) override
				{
					const auto frame = this->renderer().currentFrameIndex();

					if ( frame >= m_sets.size() || !m_sets[frame]->writeCombinedImageSampler(0, input) )
					{
						ADD_FAILURE() << "The copy's set could not be written.";

						return input;
					}

					const Push push{m_planting ? 1U : 0U, 0, 0, 0};
					recordFullscreenPass(commandBuffer, m_target, *m_pipeline, *m_pipelineLayout, *m_sets[frame], &push, sizeof(push));
					++executions;

					return m_target;
				}

				[[nodiscard]]
				RadianceTargets
				radianceTargets () const noexcept override
				{
					RadianceTargets targets;

					if ( m_planting )
					{
						targets.emplace_back(RadianceTarget{RadianceLabel, &m_target});
					}

					return targets;
				}

				/** @brief The frames it recorded its copy in. */
				uint32_t executions{0};

			private:

				struct Push
				{
					uint32_t planting;
					uint32_t unused0;
					uint32_t unused1;
					uint32_t unused2;
				};

				Graphics::EffectSlot m_slot;
				bool m_planting;
				Graphics::IntermediateRenderTarget m_target;
				std::shared_ptr< Vulkan::DescriptorSetLayout > m_inputLayout;
				std::shared_ptr< Vulkan::PipelineLayout > m_pipelineLayout;
				std::shared_ptr< Vulkan::GraphicsPipeline > m_pipeline;
				std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_sets;
		};

		/* The ACES fit the camera's tone mapping names (Narkowicz, 2015): x (2.51 x + 0.03) / (x (2.43 x + 0.59) + 0.14), clamped to 0 to 1. */
		[[nodiscard]]
		double
		acesFit (double x)
		{
			return std::clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
		}

		/* The display gamma of the tone-mapped frame on the UNORM chain, and the 8-bit value of a tone-mapped colour. */
		constexpr double DisplayGamma{2.2};

		[[nodiscard]]
		float
		displayedByte (double mapped)
		{
			return static_cast< float >(std::round(255.0 * std::pow(mapped, 1.0 / DisplayGamma)));
		}

		/* The default lens (f/2.8, 1/60 s, ISO 100, no compensation): exposure = 1 / (1.2 × N² / t × 100 / S). */
		constexpr double DefaultLensExposure{1.0 / (1.2 * 2.8 * 2.8 * 60.0)};

		/* The target of exposure × average luminance of automatic exposure. */
		constexpr double KeyValue{0.125 / 1.2};

		/* A sun of 1000 lux straight down, its caster far outside the view. */
		const LitCase BrightSun{"BrightSun", Graphics::LightType::DirectionalLight, {0.0F, 0.0F, 10.0F}, 1000.0F, 0, {100.0F, 0.0F, 0.0F}, 0.5F, 0.0F, 0.0F};

		/* The lit frame's scene with the renderer's console object attached under a "Core" object. */
		class ScenePostProcessedFrameTest : public Tests::SceneLitFrameTesting::Fixture
		{
			protected:

				void
				SetUp () override
				{
					Fixture::SetUp();

					if ( this->HasFatalFailure() || this->IsSkipped() )
					{
						return;
					}

					ASSERT_TRUE(this->renderer().registerToObject(m_core));
				}

				void
				TearDown () override
				{
					if ( this->renderer().device() != nullptr )
					{
						this->renderer().device()->waitIdle("ScenePostProcessedFrameTest");
					}

					this->renderer().unregisterFromParent();
					m_effect.reset();
					Fixture::TearDown();
				}

				/** @brief A console line of the renderer's object ("RendererService."). */
				[[nodiscard]]
				Tests::CommandReply
				command (const std::string & line)
				{
					return Tests::runCommand(m_core, "RendererService." + line);
				}

				/**
				 * @brief The copying effect filed in the scene's stack, in that slot. The selection creates the occupant of
				 * a slot when it first runs; those of "Custom", the host's own, are created by the host (createAll()).
				 */
				void
				fileCopy (Graphics::EffectSlot slot, bool planting)
				{
					auto & stack = m_scene->requirePostProcessStack();
					m_effect = std::make_shared< ChainCopy >(this->renderer(), slot, planting);
					stack.addEffect(m_effect);

					if ( slot == Graphics::EffectSlot::Custom )
					{
						ASSERT_TRUE(stack.createAll(m_width, m_height));
					}
				}

				/** @brief The pre-exposure of the last frame. */
				[[nodiscard]]
				float
				preExposure ()
				{
					return this->renderer().frameDiagnostics().preExposure;
				}

				/** @brief The plane under the bright sun, manually exposed and tone mapped: the frame captured after two frames (empty, with a failure, when none comes). */
				[[nodiscard]]
				std::vector< uint8_t >
				sunlitToneMappedFrame ()
				{
					this->addLight(BrightSun);

					if ( this->HasFatalFailure() )
					{
						return {};
					}

					m_camera->autoExposure = false;
					m_camera->enableHDR(true);

					this->renderOneFrame();
					this->renderOneFrame();

					auto image = this->capturedImage();
					EXPECT_EQ(image.size(), static_cast< size_t >(m_width) * m_height * 4);

					return image;
				}

				/** @brief The plane's pixels against 255 × ACES(e × L)^(1/2.2) at the default lens's exposure. */
				[[nodiscard]]
				Tests::SceneLitFrameTesting::PlaneComparison
				compareWithToneMappedReference (const std::vector< uint8_t > & image)
				{
					return this->compareWithReference(image, BrightSun, [] (float radiance) {
						return displayedByte(acesFit(DefaultLensExposure * radiance));
					});
				}

				Tests::TestControllable m_core{"Core"};
				std::shared_ptr< ChainCopy > m_effect;
		};

		/* The lit frame with the renderer's depth-of-field and motion-blur switches on. */
		class SceneCameraSwitchesTest : public ScenePostProcessedFrameTest
		{
			protected:

				void
				configure (Settings & settings) override
				{
					ScenePostProcessedFrameTest::configure(settings);

					settings.set< bool >("Core/Graphics/PostProcessing/DepthOfField/Enabled", true);
					settings.set< bool >("Core/Graphics/PostProcessing/MotionBlur/Enabled", true);
				}
		};

		/* One case of the lit frame's table, its caster in the scene. */
		class ScenePostProcessedLitFrameTest : public Tests::SceneLitFrameTesting::WithCaster< ScenePostProcessedFrameTest >
		{
		};

		/* A way to take the chain's last effect out of the stack. */
		struct Unfiling
		{
			const char * name;
			void (*unfile) (Graphics::PostProcessStack & stack, const std::shared_ptr< Graphics::IndirectPostProcessEffect > & effect);
		};

		/* The way's name in the case's description. */
		[[maybe_unused]]
		void
		PrintTo (const Unfiling & unfiling, std::ostream * stream)
		{
			*stream << unfiling.name;
		}

		const std::array< Unfiling, 2 > Unfilings{{
			{"RemoveEffect", [] (Graphics::PostProcessStack & stack, const std::shared_ptr< Graphics::IndirectPostProcessEffect > & effect) { stack.removeEffect(effect); }},
			{"ClearEffects", [] (Graphics::PostProcessStack & stack, const std::shared_ptr< Graphics::IndirectPostProcessEffect > & /*effect*/) { stack.clearEffects(); }}
		}};

		/* The post-processed frame, the chain's last effect then taken out one way. */
		class ScenePostProcessedUnfilingTest : public ScenePostProcessedFrameTest, public ::testing::WithParamInterface< Unfiling >
		{
		};
	}

	/* HDR off, an effect after tone mapping: the frame goes the internal path (the scene target, the grab, the copy,
	 * the composite) and shows what the direct path drew, within 1/255, and the reference, within 3/255. An unshadowed
	 * bulb or spot is resolved over the geometry buffer there, whose albedo is an sRGB byte: 0.5 is stored as 188, the
	 * lit plane 2/255 off the direct path's at its brightest. */
	TEST_P(ScenePostProcessedLitFrameTest, ACopyAfterToneMappingTakesTheFrameOnTheInternalPathAndLeavesItAsTheDirectPathDrewIt)
	{
		const auto & light = GetParam();

		OVALIS_REQUIRE_TOOL("convert");

		this->addLight(light);
		ASSERT_FALSE(this->HasFatalFailure());
		ASSERT_FALSE(m_camera->isHDREnabled());

		this->renderOneFrame();
		this->renderOneFrame();

		const auto direct = this->capturedImage();
		ASSERT_EQ(direct.size(), static_cast< size_t >(m_width) * m_height * 4);
		ASSERT_EQ(this->renderer().sceneRenderTarget(), nullptr) << "nothing asked for post-processing yet";

		this->fileCopy(Graphics::EffectSlot::PostToneMapping, false);
		ASSERT_FALSE(this->HasFatalFailure());
		this->renderOneFrame();
		this->renderOneFrame();

		const auto internal = this->capturedImage();
		ASSERT_EQ(internal.size(), direct.size());

		/* The frame went the internal path: the scene target is kept, the copy ran in each of those frames. */
		EXPECT_NE(this->renderer().sceneRenderTarget(), nullptr);
		EXPECT_GE(m_effect->executions, 3U);
		EXPECT_FLOAT_EQ(this->preExposure(), 1.0F);

		const bool resolved = this->renderer().deferredLightResolve().statistics().resolved > 0;
		EXPECT_EQ(resolved, light.shadowMapResolution == 0 && light.type != Graphics::LightType::DirectionalLight);

		Tests::expectNear(internal, direct, resolved ? 2 : 1, std::string{light.name} + ": the internal path against the direct one");

		const auto comparison = this->compareWithReference(internal, light);
		ASSERT_FALSE(this->HasFailure());
		EXPECT_GT(comparison.compared, static_cast< size_t >(m_width) * m_height / 2);
		EXPECT_GT(comparison.brightest, 100.0F);

		if ( light.shadowMapResolution > 0 )
		{
			EXPECT_GT(comparison.shadowedPixels, 100U);
		}

		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	/*
	 * HDR off, a lens effect on the camera (scanlines of no strength, which leave the frame as it is) and a copy after tone
	 * mapping: once the copy is taken out of the stack, the frame stays on the internal path for the lens effect alone
	 * and its final pass reads the grab of the scene again, not the copy's released target. The frames drawn after the
	 * light was dimmed show the plane under the dimmer light (the lit frame's reference, within 3/255); validation stays silent.
	 */
	TEST_P(ScenePostProcessedUnfilingTest, TheLastEffectTakenOutWhileTheCameraHasALensEffectLeavesTheFinalPassOnTheGrabOfTheNewFrame)
	{
		OVALIS_REQUIRE_TOOL("convert");

		auto light = Tests::SceneLitFrameTesting::LitCases[0];
		this->addLight(light);
		ASSERT_FALSE(this->HasFatalFailure());
		ASSERT_FALSE(m_camera->isHDREnabled());

		m_camera->addLensEffect(std::make_shared< Graphics::Effects::Style::Scanlines >(0.0F));
		this->fileCopy(Graphics::EffectSlot::PostToneMapping, false);
		ASSERT_FALSE(this->HasFatalFailure());

		for ( uint32_t frame = 0; frame < 4; ++frame )
		{
			this->renderOneFrame();
		}

		ASSERT_NE(this->renderer().sceneRenderTarget(), nullptr) << "the internal path";
		ASSERT_GE(m_effect->executions, 3U);

		GetParam().unfile(m_scene->requirePostProcessStack(), m_effect);
		ASSERT_TRUE(m_scene->requirePostProcessStack().orderedEffects().empty());
		m_effect.reset();

		light.intensity *= 0.5F;
		m_light->setIntensity(light.intensity);

		for ( uint32_t frame = 0; frame < 8; ++frame )
		{
			this->renderOneFrame();
		}

		EXPECT_NE(this->renderer().sceneRenderTarget(), nullptr) << "the lens effect keeps the internal path";

		const auto image = this->capturedImage();
		const auto comparison = this->compareWithReference(image, light);
		ASSERT_FALSE(this->HasFailure());
		EXPECT_GT(comparison.compared, static_cast< size_t >(m_width) * m_height / 2);
		EXPECT_GT(comparison.brightest, 50.0F);
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	/*
	 * The camera's tone mapper cannot be made (a creation double that always fails it) while its glare can: the scene
	 * target is made once for the chain the glare brought and kept over the frames that try the tone mapper again, not
	 * rebuilt at each retry; the failure is told once.
	 */
	TEST_F(ScenePostProcessedFrameTest, ACameraEffectFailingEveryFrameRebuildsTheSceneTargetOnceNotEveryFrame)
	{
		this->addLight(BrightSun);
		ASSERT_FALSE(this->HasFatalFailure());

		auto & stack = m_scene->requirePostProcessStack();
		uint32_t toneMapperTries = 0;
		stack.setCameraEffectCreation([&toneMapperTries] (Graphics::IndirectPostProcessEffect & effect, uint32_t width, uint32_t height) {
			if ( effect.slot() == Graphics::EffectSlot::ToneMapping )
			{
				++toneMapperTries;

				return false;
			}

			return effect.create(width, height);
		});

		m_camera->autoExposure = false;
		m_camera->enableBloom(true);
		m_camera->enableHDR(true);

		this->renderOneFrame();
		this->renderOneFrame();

		const auto * target = this->renderer().sceneRenderTarget().get();
		ASSERT_NE(target, nullptr);
		ASSERT_NE(stack.cameraVeilingGlare(), nullptr);
		const auto triesBefore = toneMapperTries;

		constexpr uint32_t Frames{8};

		for ( uint32_t frame = 0; frame < Frames; ++frame )
		{
			this->renderOneFrame();
			ASSERT_EQ(this->renderer().sceneRenderTarget().get(), target) << "rebuilt at frame " << frame;
		}

		EXPECT_GE(toneMapperTries - triesBefore, Frames) << "tried again every frame";
		EXPECT_EQ(stack.cameraToneMapping(), nullptr);
		EXPECT_EQ(m_traces.count(Base::Severity::Error, Graphics::PostProcessStack::TracerTag, "Failed to materialize the camera tone mapping effect !"), 1U);

		m_camera->enableBloom(false);
		m_camera->enableHDR(false);
		stack.setCameraEffectCreation({});
	}

	INSTANTIATE_TEST_SUITE_P(Ways, ScenePostProcessedUnfilingTest, ::testing::ValuesIn(Unfilings), [] (const ::testing::TestParamInfo< Unfiling > & parameter) {
		return std::string{parameter.param.name};
	});

	INSTANTIATE_TEST_SUITE_P(Lights, ScenePostProcessedLitFrameTest, ::testing::ValuesIn(Tests::SceneLitFrameTesting::LitCases), Tests::SceneLitFrameTesting::litCaseName);

	/* HDR on, automatic exposure off, the default lens: the plane under a sun of 1000 lux shows 255 × ACES(e × L)^(1/2.2),
	 * e = 1 / (1.2 × 2.8² × 60), within 3/255; the scene is drawn pre-exposed by that exposure. */
	TEST_F(ScenePostProcessedFrameTest, TheToneMappedPlaneIsTheACESFitOfItsManuallyExposedRadianceAtTheDisplayGamma)
	{
		OVALIS_REQUIRE_TOOL("convert");

		const auto image = this->sunlitToneMappedFrame();
		ASSERT_FALSE(this->HasFailure());

		ASSERT_NE(m_scene->postProcessStack(), nullptr);
		const auto toneMapping = m_scene->postProcessStack()->cameraToneMapping();
		ASSERT_NE(toneMapping, nullptr);
		EXPECT_TRUE(toneMapping->isCreated());
		EXPECT_NE(this->renderer().sceneRenderTarget(), nullptr);
		EXPECT_NEAR(this->preExposure(), DefaultLensExposure, DefaultLensExposure * 1.0e-5);

		const auto comparison = this->compareWithToneMappedReference(image);
		ASSERT_FALSE(this->HasFailure());

		EXPECT_GT(comparison.compared, static_cast< size_t >(m_width) * m_height / 2);
		EXPECT_GT(comparison.brightest, 100.0F);
		EXPECT_LT(comparison.brightest, 250.0F) << "the exposure keeps the plane off white";
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	/*
	 * The host empties the stack of an HDR camera (clearEffects()): the camera's tone mapper is filed again at the next
	 * frame, which shows the ACES fit of the manually exposed plane within 3/255 again (not the dark untone-mapped
	 * radiance), and the stack's console lists it running in its slot.
	 */
	TEST_F(ScenePostProcessedFrameTest, ClearingTheEffectsOfAnHDRCameraGivesItsToneMappingBackAtTheNextFrame)
	{
		OVALIS_REQUIRE_TOOL("convert");

		static_cast< void >(this->sunlitToneMappedFrame());
		ASSERT_FALSE(this->HasFailure());

		auto & stack = m_scene->requirePostProcessStack();
		const auto toneMapping = stack.cameraToneMapping();
		ASSERT_NE(toneMapping, nullptr);

		stack.clearEffects();
		ASSERT_TRUE(stack.orderedEffects().empty());

		this->renderOneFrame();

		ASSERT_EQ(stack.occupants(Graphics::EffectSlot::ToneMapping).size(), 1U);
		EXPECT_EQ(stack.occupants(Graphics::EffectSlot::ToneMapping)[0], std::static_pointer_cast< Graphics::IndirectPostProcessEffect >(toneMapping)) << "the same tone mapper, not a new one";

		this->renderOneFrame();

		const auto comparison = this->compareWithToneMappedReference(this->capturedImage());
		ASSERT_FALSE(this->HasFailure());
		EXPECT_GT(comparison.compared, static_cast< size_t >(m_width) * m_height / 2);
		EXPECT_GT(comparison.brightest, 100.0F);

		/* Filed again once: the frames after it keep their scene target. */
		const auto target = this->renderer().sceneRenderTarget();
		ASSERT_NE(target, nullptr);
		this->renderOneFrame();
		EXPECT_EQ(this->renderer().sceneRenderTarget(), target);

		ASSERT_TRUE(stack.registerToObject(m_core));
		const auto listing = Tests::runCommand(m_core, "PostProcess.listEffects()");
		stack.unregisterFromParent();

		ASSERT_TRUE(listing.success);
		EXPECT_NE(std::ranges::find(listing.messages, "[ToneMapping]  (camera-owned, not selectable)"), listing.messages.end());
		EXPECT_NE(std::ranges::find(listing.messages, "   * ToneMappingEffect (ScreenSpace, created)"), listing.messages.end()) << (listing.messages.empty() ? std::string{} : listing.messages[0]);
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	/* A plane of uniform luminance L (a white ambient light of 40 lux alone: L = 0.5 / π × 40 nits) under automatic
	 * exposure: the first tone-mapped frame already shows 255 × ACES(key)^(1/2.2) everywhere (the adaptation starts from
	 * that frame's measurement), the metering read back a frame slot later gives L within 1 %, and the frame stays at the
	 * key once the pre-exposure follows the metering. */
	TEST_F(ScenePostProcessedFrameTest, AutomaticExposureShowsAUniformPlaneAtTheKeyFromTheFirstFrameAndMetersItsLuminance)
	{
		OVALIS_REQUIRE_TOOL("convert");

		constexpr float Illuminance{40.0F};
		const float luminance = Tests::SceneLitFrameTesting::ambientRadiance({1.0F, 1.0F, 1.0F}, Illuminance)[1];

		m_scene->lightSet().setAmbientLightColor({1.0F, 1.0F, 1.0F, 1.0F});
		m_scene->lightSet().setAmbientLightIntensity(Illuminance);
		m_scene->processLogics(1, false);

		/* The plane drawn on the direct path first, so that the first tone-mapped frame sees it. */
		this->renderOneFrame();
		this->renderOneFrame();
		ASSERT_EQ(this->renderer().sceneRenderTarget(), nullptr);

		/* Every pixel sees the plane: the view is narrower than it at 10 m. */
		const auto points = this->planePoints();
		ASSERT_TRUE(std::ranges::none_of(points, [] (const Vector3 & point) { return offThePlane(point); }));

		const float key = displayedByte(acesFit(KeyValue));
		const auto expectUniform = [&] (const std::vector< uint8_t > & image, const char * which) {
			ASSERT_EQ(image.size(), static_cast< size_t >(m_width) * m_height * 4) << which;

			for ( size_t index = 0; index < image.size(); ++index )
			{
				if ( index % 4 != 3 )
				{
					ASSERT_LE(std::abs(static_cast< float >(image[index]) - key), Tests::SceneLitFrameTesting::LitTolerance) << which << ": pixel " << index / 4 % m_width << ", " << index / 4 / m_width << " channel " << index % 4;
				}
			}
		};

		ASSERT_TRUE(m_camera->autoExposure);
		m_camera->enableHDR(true);
		this->renderOneFrame();

		EXPECT_NE(this->renderer().sceneRenderTarget(), nullptr);
		expectUniform(this->presentedImage(), "the first tone-mapped frame");

		/* The first frame's metering comes back when its frame slot comes round again. */
		const uint32_t framesInFlight = this->renderer().framesInFlight();

		for ( uint32_t frame = 0; frame < framesInFlight; ++frame )
		{
			this->renderOneFrame();
		}

		const auto diagnostics = this->command("getFrameDiagnostics()");
		ASSERT_TRUE(diagnostics.success);
		const auto & metering = diagnostics.state["metering"];
		EXPECT_TRUE(metering["toneMapper"].asBool());
		EXPECT_TRUE(metering["auto"].asBool());
		EXPECT_EQ(metering["rejected"].asUInt(), 0U);
		EXPECT_NEAR(metering["meteredLuminance"].asDouble(), luminance, luminance * 0.01) << diagnostics.messages[0];

		/* The next frames are drawn at the pre-exposure of the metered exposure (a power of two) and still show the key. */
		expectUniform(this->capturedImage(), "the metered frame");

		const float exposure = this->preExposure();
		EXPECT_EQ(exposure, std::exp2(std::round(std::log2(exposure)))) << "a power of two";
		EXPECT_NEAR(std::log2(exposure), std::log2(KeyValue / luminance), 1.0) << "within the stop the quantisation allows";
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	/* The census's positive control through the renderer's console: it blocks until a frame counts its image, so it is
	 * asked from another thread while this one renders HDR frames. */
	TEST_F(ScenePostProcessedFrameTest, TheCensusSelfTestAnswersPassWithTheKnownCountsWhileFramesAreRendered)
	{
		using namespace std::chrono_literals;

		this->addLight(BrightSun);
		ASSERT_FALSE(this->HasFatalFailure());
		m_camera->autoExposure = false;
		m_camera->enableHDR(true);

		this->renderOneFrame();

		auto answer = std::async(std::launch::async, [this] () {
			return this->command("testOverflowCensus()");
		});

		for ( uint32_t frame = 0; frame < 100 && answer.wait_for(10ms) != std::future_status::ready; ++frame )
		{
			this->renderOneFrame();
		}

		ASSERT_EQ(answer.wait_for(5s), std::future_status::ready) << "no answer";
		const auto reply = answer.get();
		ASSERT_EQ(reply.messages.size(), 1U);
		EXPECT_TRUE(reply.success) << reply.messages[0];

		/* "PASS (frame <n>): " and the counts of the known image. */
		const std::string_view message{reply.messages[0]};
		const std::string_view head{"PASS (frame "};
		const std::string_view counts{"): tested 256, NaN 21, Inf 12, ceiling 8, peak 65472. The census sees every class on this machine."};
		ASSERT_TRUE(message.starts_with(head) && message.ends_with(counts)) << message;
		const auto frame = message.substr(head.size(), message.size() - head.size() - counts.size());
		EXPECT_TRUE(!frame.empty() && std::ranges::all_of(frame, [] (char digit) { return digit >= '0' && digit <= '9'; })) << message;

		/* The frame diagnostics carry the same verdict. */
		const auto diagnostics = this->command("getFrameDiagnostics()");
		ASSERT_TRUE(diagnostics.success);
		const auto & selfTest = diagnostics.state["census"]["selfTest"];
		EXPECT_TRUE(selfTest["ran"].asBool());
		EXPECT_TRUE(selfTest["passed"].asBool());
		EXPECT_EQ(selfTest["tested"].asUInt(), 256U);
		EXPECT_EQ(selfTest["nan"].asUInt(), 21U);
		EXPECT_EQ(selfTest["inf"].asUInt(), 12U);
		EXPECT_EQ(selfTest["ceiling"].asUInt(), 8U);
		EXPECT_EQ(selfTest["peakFinite"].asFloat(), 65472.0F);
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	/* The census armed from the console counts the HDR frames: the scene colour clean (its peak the brightest radiance
	 * of the reference at the pre-exposure), and the values an effect before tone mapping planted in its radiance target,
	 * exactly, both in the target noted to the census and in the tone mapper's input the effect handed on. */
	TEST_F(ScenePostProcessedFrameTest, TheCensusArmedFromTheConsoleCountsWhatAnEffectPlantedInItsRadianceTarget)
	{
		this->addLight(BrightSun);
		ASSERT_FALSE(this->HasFatalFailure());
		m_camera->autoExposure = false;
		m_camera->enableHDR(true);
		this->fileCopy(Graphics::EffectSlot::Custom, true);
		ASSERT_FALSE(this->HasFatalFailure());

		this->renderOneFrame();

		const auto armed = this->command("setOverflowCensus(1)");
		ASSERT_TRUE(armed.success) << (armed.messages.empty() ? std::string{} : armed.messages[0]);

		/* A counted frame is read back when its frame slot comes round again. */
		const uint32_t frames = this->renderer().framesInFlight() + 2;

		for ( uint32_t frame = 0; frame < frames; ++frame )
		{
			this->renderOneFrame();
		}

		EXPECT_GE(m_effect->executions, frames);

		const auto diagnostics = this->command("getFrameDiagnostics()");
		ASSERT_TRUE(diagnostics.success);
		const auto & census = diagnostics.state["census"];
		EXPECT_TRUE(census["available"].asBool());
		EXPECT_TRUE(census["armed"].asBool());
		ASSERT_TRUE(census["valid"].asBool()) << diagnostics.messages[0];
		EXPECT_TRUE(census["toneMapped"].asBool());

		const auto & channels = census["channels"];
		ASSERT_EQ(channels.size(), 3U) << diagnostics.messages[0];

		const uint32_t texels = m_width * m_height;

		for ( Json::ArrayIndex index = 0; index < channels.size(); ++index )
		{
			const auto & channel = channels[index];
			EXPECT_EQ(channel["tested"].asUInt(), texels) << channel["name"].asString();
			EXPECT_EQ(channel["expected"].asUInt(), texels) << channel["name"].asString();
			EXPECT_FALSE(channel["invalid"].asBool()) << channel["name"].asString();
		}

		/* The scene colour holds the plane only: nothing overflows, and its peak is the brightest radiance at the pre-exposure. */
		EXPECT_EQ(channels[0]["name"].asString(), "SceneColour");
		EXPECT_EQ(channels[0]["overflow"].asUInt(), 0U);

		float brightest = 0.0F;

		for ( const auto & point : this->planePoints() )
		{
			brightest = std::max(brightest, Tests::SceneLitFrameTesting::referenceRadiance(BrightSun, point));
		}

		const float scenePeak = brightest * this->preExposure();
		EXPECT_NEAR(channels[0]["peakFinite"].asFloat(), scenePeak, scenePeak * 0.02F);

		for ( Json::ArrayIndex index = 1; index < channels.size(); ++index )
		{
			const auto & channel = channels[index];
			const auto name = channel["name"].asString();

			EXPECT_EQ(name, index == 1 ? "ToneMapInput" : ChainCopy::RadianceLabel);
			EXPECT_EQ(channel["nan"].asUInt(), PlantedNaN) << name;
			EXPECT_EQ(channel["inf"].asUInt(), PlantedInf) << name;
			EXPECT_EQ(channel["ceiling"].asUInt(), PlantedCeiling) << name;
			EXPECT_EQ(channel["overflow"].asUInt(), PlantedNaN + PlantedInf + PlantedCeiling) << name;
			EXPECT_EQ(channel["peakFinite"].asFloat(), PlantedPeak) << name;
		}

		/* The window counted the frames since the census was armed, each of them overflowing. */
		const auto & window = census["window"];
		EXPECT_GE(window["frames"].asUInt64(), 1U);
		EXPECT_EQ(window["framesWithOverflow"].asUInt64(), window["frames"].asUInt64());
		EXPECT_EQ(window["staleSlots"].asUInt64(), 0U);

		ASSERT_TRUE(this->command("setOverflowCensus(0)").success);
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	/*
	 * The camera's four switches toggled every frame for 100 frames (bloom and HDR together, depth of field against
	 * them, motion blur every other pair of frames): each frame's camera slots hold exactly what the camera wants,
	 * created; what it stopped wanting is released by the deferred destructor once its frames are done, while frames go
	 * on, the last ones at the flush; validation stays silent.
	 */
	TEST_F(SceneCameraSwitchesTest, TheCameraEffectsFollowSwitchesToggledEveryFrameAndTheRetiredOnesAreReleased)
	{
		using Graphics::EffectSlot;

		this->addLight(BrightSun);
		ASSERT_FALSE(this->HasFatalFailure());
		ASSERT_TRUE(this->renderer().depthOfFieldEnabled());
		ASSERT_TRUE(this->renderer().motionBlurEnabled());

		m_camera->autoExposure = false;

		constexpr uint32_t Frames{100};
		std::vector< std::weak_ptr< Graphics::IndirectPostProcessEffect > > seen;

		const auto remember = [&seen] (const std::shared_ptr< Graphics::IndirectPostProcessEffect > & effect) {
			if ( effect != nullptr && std::ranges::none_of(seen, [&effect] (const auto & known) { return known.lock() == effect; }) )
			{
				seen.emplace_back(effect);
			}
		};

		for ( uint32_t frame = 0; frame < Frames; ++frame )
		{
			SCOPED_TRACE("frame " + std::to_string(frame));

			const bool even = frame % 2 == 0;
			m_camera->enableBloom(even);
			m_camera->enableHDR(even);
			m_camera->enableDepthOfField(!even);
			m_camera->enableMotionBlur(frame % 4 < 2);

			this->renderOneFrame();
			ASSERT_FALSE(this->HasFatalFailure());

			const auto * stack = m_scene->postProcessStack();
			ASSERT_NE(stack, nullptr);

			const std::array< std::pair< EffectSlot, std::shared_ptr< Graphics::IndirectPostProcessEffect > >, 4 > slots{{
				{EffectSlot::DepthOfField, stack->cameraDepthOfField()},
				{EffectSlot::MotionBlur, stack->cameraMotionBlur()},
				{EffectSlot::Glare, stack->cameraVeilingGlare()},
				{EffectSlot::ToneMapping, stack->cameraToneMapping()}
			}};
			const std::array< bool, 4 > wanted{!even, frame % 4 < 2, even, even};

			for ( size_t index = 0; index < slots.size(); ++index )
			{
				const auto & [slot, effect] = slots[index];
				const auto occupants = stack->occupants(slot);

				ASSERT_EQ(effect != nullptr, wanted[index]) << Graphics::to_cstring(slot);
				ASSERT_EQ(occupants.size(), wanted[index] ? 1U : 0U) << Graphics::to_cstring(slot);

				if ( effect != nullptr )
				{
					EXPECT_EQ(occupants[0], effect);
					EXPECT_TRUE(effect->isCreated()) << Graphics::to_cstring(slot);
					remember(effect);
				}
			}
		}

		/* Made anew at each switch: the effects of the first frames are long released while the frames went on. */
		ASSERT_GT(seen.size(), 100U);

		for ( size_t index = 0; index < 8; ++index )
		{
			EXPECT_TRUE(seen[index].expired()) << "effect " << index << " still held";
		}

		/* Nothing wanted: the last ones go too, once the frames in flight are done. */
		m_camera->enableBloom(false);
		m_camera->enableHDR(false);
		m_camera->enableDepthOfField(false);
		m_camera->enableMotionBlur(false);
		this->renderOneFrame();
		this->renderer().device()->waitIdle("SceneCameraSwitchesTest");
		this->renderer().deferredDestructor().flush();

		EXPECT_TRUE(std::ranges::all_of(seen, [] (const auto & effect) { return effect.expired(); }));
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	/*
	 * The projection is jittered while an enabled temporal anti-aliasing is in the scene's chain, from the frame after the
	 * chain first ran, along the renderer's cycle (2 × offset / extent in device units, one offset a frame); switched off
	 * from the console's choice of no occupant, it goes back to none a frame later, and comes back with the occupant.
	 */
	TEST_F(ScenePostProcessedFrameTest, TheProjectionIsJitteredOnlyWhileTemporalAntiAliasingIsEnabled)
	{
		const auto & viewMatrices = this->renderer().swapChain()->viewMatrices();
		const auto jitterOf = [&] {
			const auto & jitter = viewMatrices.projectionJitter();

			return std::array< float, 2 >{jitter[0], jitter[1]};
		};
		constexpr std::array< float, 2 > None{0.0F, 0.0F};
		const auto cycle = [this] (size_t index) {
			const auto & offset = Graphics::Renderer::HaltonJitterSequence[index % Graphics::Renderer::HaltonJitterSequence.size()];

			return std::array< float, 2 >{2.0F * offset[0] / static_cast< float >(m_width), 2.0F * offset[1] / static_cast< float >(m_height)};
		};

		this->renderOneFrame();
		EXPECT_EQ(jitterOf(), None) << "no stack";

		auto & stack = m_scene->requirePostProcessStack();
		const auto taa = std::make_shared< Graphics::Effects::Resolve::TAA >(this->renderer());
		stack.addEffect(taa);

		/* The first frame with the effect decides to post-process; the jitter follows from the next one. */
		this->renderOneFrame();
		EXPECT_EQ(jitterOf(), None);

		for ( size_t frame = 0; frame < 10; ++frame )
		{
			this->renderOneFrame();
			EXPECT_EQ(jitterOf(), cycle(frame)) << "frame " << frame;
		}

		EXPECT_TRUE(taa->isEnabled());
		EXPECT_TRUE(taa->isCreated());

		/* No occupant chosen: the frame that applies the choice was still jittered, the next is not. */
		stack.selectNoOccupant(Graphics::EffectSlot::TemporalAA);
		this->renderOneFrame();
		this->renderOneFrame();
		EXPECT_FALSE(taa->isEnabled());
		EXPECT_EQ(jitterOf(), None);

		/* Chosen again: the cycle goes on where it stopped. */
		ASSERT_TRUE(stack.selectOccupant(Graphics::EffectSlot::TemporalAA, Graphics::Effects::Resolve::TAA::TracerTag));
		this->renderOneFrame();
		this->renderOneFrame();
		EXPECT_TRUE(taa->isEnabled());
		EXPECT_NE(jitterOf(), None);

		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}
}

namespace Ovl::Scenes
{
	/* The A/B of the stack's console: with the scene effects bypassed, the frame of a chain holding a "Custom" effect that
	 * plants values in its top row is the frame without it, byte for byte, and still the tone-mapped reference; the
	 * effect runs again, and plants again, once the bypass is lifted. */
	TEST_F(ScenePostProcessedFrameTest, BypassingTheSceneEffectsGivesTheToneMappedFrameWithoutTheCustomEffect)
	{
		OVALIS_REQUIRE_TOOL("convert");

		const auto without = this->sunlitToneMappedFrame();
		ASSERT_FALSE(this->HasFailure());

		/* The stack's console object where the scene manager hangs it. */
		this->fileCopy(Graphics::EffectSlot::Custom, true);
		ASSERT_FALSE(this->HasFatalFailure());
		Tests::TestControllable sceneManager{"SceneManagerService"};
		ASSERT_TRUE(sceneManager.registerToObject(m_core));
		ASSERT_TRUE(m_scene->postProcessStack()->registerToObject(sceneManager));
		const auto bypass = [this] (bool state) {
			const auto reply = Tests::runCommand(m_core, std::string{"SceneManagerService.PostProcess.bypassSceneEffects("} + (state ? "1" : "0") + ")");
			EXPECT_TRUE(reply.success) << state;
		};

		bypass(true);
		this->renderOneFrame();
		const uint32_t ranBefore = m_effect->executions;
		const auto bypassed = this->capturedImage();
		EXPECT_EQ(m_effect->executions, ranBefore) << "the effect ran while bypassed";

		ASSERT_EQ(bypassed.size(), without.size());
		EXPECT_TRUE(bypassed == without) << "the bypassed frame differs from the frame without the effect";

		const auto toneMapping = m_scene->postProcessStack()->cameraToneMapping();
		ASSERT_NE(toneMapping, nullptr);
		EXPECT_TRUE(toneMapping->isEnabled() && toneMapping->isCreated());
		const auto comparison = this->compareWithToneMappedReference(bypassed);
		EXPECT_GT(comparison.compared, static_cast< size_t >(m_width) * m_height / 2);

		/* Lifted: the copy runs and its planted texels show in the top row. */
		bypass(false);
		this->renderOneFrame();
		const auto planted = this->capturedImage();
		ASSERT_EQ(planted.size(), without.size());
		EXPECT_GT(m_effect->executions, ranBefore);

		size_t differing = 0;

		for ( size_t index = 0; index < static_cast< size_t >(m_width) * 4; ++index )
		{
			differing += std::abs(static_cast< int >(planted[index]) - static_cast< int >(without[index])) > 3 ? 1 : 0;
		}

		EXPECT_GT(differing, 0U) << "the planted top row shows";

		m_scene->postProcessStack()->unregisterFromParent();
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}
}
