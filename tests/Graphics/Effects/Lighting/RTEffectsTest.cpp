#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Graphics/CombinePass.hpp"
#include "Graphics/Effects/Camera/CameraEffectTesting.hpp"
#include "Graphics/SharedPassTesting.hpp"
#include "Graphics/Effects/Lighting/RTAO.hpp"
#include "Graphics/Effects/Lighting/RTContactShadows.hpp"
#include "Graphics/Effects/Lighting/RTGI.hpp"
#include "Graphics/Effects/Lighting/RTR.hpp"
#include "Graphics/Effects/Lighting/RTSceneAccess.hpp"
#include "Graphics/Effects/Lighting/SSGI.hpp"
#include "Graphics/Renderer.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/TraceCapture.hpp"

/*
 * The ray-traced lighting effects where this machine can check them: lavapipe has no ray queries, so each program is
 * compiled by glslang and validated by spirv-val, its blocks read back through glslang's reflection and its
 * descriptor sets taken from its declarations; create() on the renderer of lavapipe refuses for want of the scene's
 * ray-tracing layout; the settings are read (and corrected) before that refusal.
 */

namespace Ovl::Graphics::Effects::Lighting
{
	namespace
	{
		/** @brief The (set, binding) pairs a program declares. */
		std::set< std::pair< uint32_t, uint32_t > >
		declaredBindings (const std::string & source)
		{
			static const std::regex Declaration{R"(layout\(set = (\d+), binding = (\d+))"};
			std::set< std::pair< uint32_t, uint32_t > > bindings;

			for ( auto match = std::sregex_iterator{source.begin(), source.end(), Declaration}; match != std::sregex_iterator{}; ++match )
			{
				bindings.emplace(std::stoul((*match)[1]), std::stoul((*match)[2]));
			}

			return bindings;
		}

		using Bindings = std::set< std::pair< uint32_t, uint32_t > >;

		/* Set 0: the structure and the four tables; set 2: the bindless 2D and cube arrays. */
		const Bindings SceneBindings{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {2, 1}, {2, 3}};

		Bindings
		withScene (Bindings own)
		{
			own.insert(SceneBindings.begin(), SceneBindings.end());

			return own;
		}

		struct ProgramCase
		{
			const char * name;
			std::function< std::string () > source;
			/** @brief The block the effect fills (null: none is read), its size and members' offsets. */
			const char * block;
			int32_t size;
			std::map< std::string, int32_t > offsets;
			Bindings bindings;
		};

		const std::map< std::string, int32_t > CameraOffsets{{"invRelativeViewProj", 0}, {"invViewCol0", 64}, {"invViewCol1", 80}, {"invViewCol2", 96}};

		std::map< std::string, int32_t >
		cameraAnd (std::map< std::string, int32_t > own)
		{
			own.insert(CameraOffsets.begin(), CameraOffsets.end());

			return own;
		}
	}

	TEST(RTShaders, EveryProgramCompilesValidatesAndDeclaresWhatTheEffectBinds)
	{
		const auto occlusion = cameraAnd({{"maxDistance", 112}, {"intensity", 116}, {"bias", 120}, {"sampleCount", 124}});
		const std::vector< ProgramCase > programs{
			{"RTAO_Trace_FS", &RTAO::traceShaderSource, "OvRTAOPush", 128, occlusion, withScene({{1, 0}, {1, 1}, {1, 2}})},
			/* The lane's copy reads no push member: the reflection has no block to show. */
			{"RTAO_Derived_FS", &RTAO::derivedShaderSource, nullptr, 0, {}, withScene({{1, 0}, {1, 1}, {1, 2}})},
			{"CS_RTShadow_FS", &RTContactShadows::traceShaderSource, "OvRTShadowFrame", 144, cameraAnd({{"lightVector", 112}, {"shadowVector", 128}}),
				withScene({{1, 0}, {1, 1}, {1, 2}})},
			{"RTGI_Trace_FS", &RTGI::traceShaderSource, "FrameData", 304,
				{{"invRelativeViewProj", 0}, {"invViewCol0", 128}, {"invViewCol1", 144}, {"invViewCol2", 160}, {"traceParams", 192}, {"temporalParams", 208},
					{"bounceParams", 224}, {"skyParams", 240}, {"skyStarMask", 256}, {"iblParams", 288}},
				withScene({{1, 0}, {1, 1}, {1, 3}, {3, 3}, {3, 4}, {3, 5}})},
			{"RTR_Trace_FS", &RTR::traceShaderSource, "OvRTRTrace", 156,
				cameraAnd({{"maxDistance", 112}, {"lightCount", 124}, {"ambient", 128}, {"coneScale", 144}, {"preExposure", 148}, {"iblGroup", 152}}),
				withScene({{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {3, 3}, {3, 4}, {3, 5}})},
		};

		for ( const auto & program : programs )
		{
			SCOPED_TRACE(program.name);

			const auto source = program.source();
			std::string log;
			const auto words = Tests::compileGLSL(Tests::ShaderStage::Fragment, source, &log);
			ASSERT_TRUE(words.has_value()) << log;
			EXPECT_TRUE(Tests::validateSPIRV(*words, false, &log)) << log;

			EXPECT_EQ(declaredBindings(source), program.bindings);
			EXPECT_EQ(source.rfind("#version 460", 0), 0U);

			if ( program.block == nullptr )
			{
				continue;
			}

			const auto blocks = Tests::reflectBlocks(Tests::ShaderStage::Fragment, source, &log);
			ASSERT_EQ(blocks.count(program.block), 1U) << log;
			const auto & block = blocks.at(program.block);
			EXPECT_EQ(block.size, program.size);

			for ( const auto & [member, offset] : program.offsets )
			{
				ASSERT_EQ(block.offsets.count(member), 1U) << member;
				EXPECT_EQ(block.offsets.at(member), offset) << member;
			}
		}

		/* The derived program reads the lane, never the scene: no query is issued. */
		EXPECT_EQ(RTAO::derivedShaderSource().find("rayQueryInitializeEXT(query, sceneTLAS, gl_RayFlagsTerminateOnFirstHitEXT, RTCullMask, origin, 0.001"),
			std::string::npos);
	}

	TEST(RTShaders, TraceExtentHalvesWithPixelDoublingAndKeepsOne)
	{
		struct Case
		{
			uint32_t dimension;
			bool doubling;
			uint32_t extent;
		};

		for ( const auto & test : {Case{1920, true, 960}, Case{1080, true, 540}, Case{1, true, 1}, Case{3, true, 1}, Case{1920, false, 1920}, Case{1, false, 1}} )
		{
			EXPECT_EQ(RTSceneAccess::traceExtent(test.dimension, test.doubling), test.extent) << test.dimension << (test.doubling ? " doubled" : "");
		}
	}

	namespace
	{
		constexpr uint32_t Width{64};
		constexpr uint32_t Height{48};

		class RTEffectsTest : public Camera::Testing::CameraEffectTest
		{
			protected:

				RTEffectsTest () noexcept : CameraEffectTest{Width, Height} { }
		};

		struct CreateCase
		{
			const char * label;
			std::function< std::unique_ptr< IndirectPostProcessEffect > (Renderer &) > make;
		};

		template< typename effect_t >
		std::unique_ptr< IndirectPostProcessEffect >
		make (Renderer & renderer)
		{
			return std::make_unique< effect_t >(renderer);
		}
	}

	TEST_F(RTEffectsTest, CreateRefusesWithoutTheSceneLayout)
	{
		ASSERT_EQ(this->renderer().rtDescriptorSetLayout(), nullptr) << "lavapipe has no ray tracing";
		EXPECT_FALSE(this->renderer().isRayTracingReady());
		EXPECT_EQ(this->renderer().rtLightCount(), 0U);

		for ( const auto & test : {CreateCase{"RTAOEffect", &make< RTAO >}, CreateCase{"RTContactShadowsEffect", &make< RTContactShadows >},
				 CreateCase{"RTGIEffect", &make< RTGI >}, CreateCase{"RTREffect", &make< RTR >}} )
		{
			SCOPED_TRACE(test.label);

			const Tests::TraceCapture capture;
			auto effect = test.make(this->renderer());

			EXPECT_EQ(std::string{effect->label()}, test.label);
			EXPECT_FALSE(effect->create(Width, Height));
			EXPECT_EQ(capture.count(Base::Severity::Error, test.label, "RT descriptor set layout not available !"), 1U);
			EXPECT_TRUE(effect->requiresRayTracing());
			EXPECT_TRUE(effect->producesOverlay());
			/* Without its creation nothing takes the raster's diffuse sky light away. */
			EXPECT_FALSE(effect->providesIndirectDiffuse());

			/* A refused effect is destroyed twice without harm (once here, once by its destructor). */
			effect->destroy();
		}
	}

	TEST_F(RTEffectsTest, OcclusionSettingsOutOfRangeFallBackWithTheWarning)
	{
		auto & settings = this->renderer().primaryServices().settings();

		struct Case
		{
			const char * key;
			uint32_t value;
			uint32_t RTAO::Parameters::* parameter;
			uint32_t fallback;
		};

		for ( const auto & test : {Case{RTAO::SampleCountKey, 0, &RTAO::Parameters::sampleCount, 8}, Case{RTAO::SampleCountKey, 100, &RTAO::Parameters::sampleCount, 8},
				 Case{RTAO::BlurRadiusKey, 17, &RTAO::Parameters::blurRadius, 4}, Case{RTAO::BlurRadiusKey, 0, &RTAO::Parameters::blurRadius, 0},
				 Case{RTAO::SampleCountKey, 64, &RTAO::Parameters::sampleCount, 64}} )
		{
			SCOPED_TRACE(std::string{test.key} + " = " + std::to_string(test.value));
			settings.set< uint32_t >(test.key, test.value);

			const Tests::TraceCapture capture;
			RTAO effect{this->renderer()};
			EXPECT_FALSE(effect.create(Width, Height));
			EXPECT_EQ(effect.parameters().*test.parameter, test.fallback);
			EXPECT_EQ(capture.anyContains(test.key), test.value != test.fallback);

			settings.set< uint32_t >(test.key, test.fallback);
		}
	}

	TEST_F(RTEffectsTest, PixelDoublingSizesBothOcclusionAndContactShadowTargets)
	{
		auto & settings = this->renderer().primaryServices().settings();

		for ( const bool doubling : {true, false} )
		{
			SCOPED_TRACE(doubling ? "doubled" : "full size");
			settings.set< bool >(RTAO::PixelDoublingKey, doubling);

			RTAO occlusion{this->renderer()};
			RTContactShadows shadows{this->renderer()};
			EXPECT_FALSE(occlusion.create(Width, Height));
			EXPECT_FALSE(shadows.create(Width, Height));

			for ( const auto * target : {&occlusion.traceTarget(), &shadows.traceTarget()} )
			{
				EXPECT_EQ(target->width(), doubling ? Width / 2 : Width);
				EXPECT_EQ(target->height(), doubling ? Height / 2 : Height);
			}

			occlusion.destroy();
			EXPECT_FALSE(occlusion.traceTarget().isCreated());
		}
	}

	TEST_F(RTEffectsTest, ContactShadowsRecordNothingWithoutALiveMainLight)
	{
		RTContactShadows shadows{this->renderer()};
		static_cast< void >(shadows.create(Width, Height));

		/* No light set, and a light set whose main directional light is gone (none was ever added): no block. */
		auto context = this->frameContext(false);
		context.lightSet = nullptr;
		EXPECT_FALSE(shadows.shadowBlock(context).has_value());

		context.lightSet = &this->scene().lightSet();
		ASSERT_EQ(context.lightSet->mainDirectionalLight(), nullptr);
		EXPECT_FALSE(shadows.shadowBlock(context).has_value());
	}
}

namespace Ovl::Graphics::Effects::Lighting
{
	/*
	 * The ray-traced overlays made as far as lavapipe allows (their targets, cleared to zeros, without the ray pipeline),
	 * then a frame whose pass records nothing (the main light gone): they hand empty contributions, so the shared combine
	 * leaves the frame as it came, bit for bit, where a multiply by the cleared target would black it out.
	 */
	TEST_F(RTEffectsTest, AnOverlayThatRecordedNoPassHandsNothingAndTheCombineLeavesTheFrame)
	{
		using Tests::SharedPassTesting::RGBA;

		const auto chain = Tests::SharedPassTesting::imageOf(Width, Height, [] (uint32_t x, uint32_t y) {
			return RGBA{0.1F + 0.01F * static_cast< float >(x), 0.2F + 0.01F * static_cast< float >(y), 0.4F, 1.0F};
		});
		ASSERT_NO_FATAL_FAILURE(this->setInputs(Tests::Offscreen::EffectInputImages{.color = chain, .depth = std::vector< float >(static_cast< size_t >(Width) * Height, 0.5F),
			.normals = Camera::Testing::uniformImage(Width, Height, {0.0F, 0.0F, 1.0F, 0.1F})}));
		/* Every surface answers fully to the contact terms (response nibble 15). */
		const auto material = this->extraInput(Camera::Testing::uniformImage(Width, Height, {0.0F, 1.0F, 0.0F, 0.0F}), VK_FORMAT_R8G8B8A8_UNORM);
		ASSERT_TRUE(material);

		CombinePass pass{this->renderer()};
		ASSERT_TRUE(pass.create(Width, Height));

		for ( const auto & test : {CreateCase{"RTAOEffect", &make< RTAO >}, CreateCase{"RTContactShadowsEffect", &make< RTContactShadows >}, CreateCase{"RTGIEffect", &make< RTGI >},
				 CreateCase{"RTREffect", &make< RTR >}} )
		{
			SCOPED_TRACE(test.label);

			auto effect = test.make(this->renderer());
			static_cast< void >(effect->create(Width, Height));

			auto context = this->frameContext(false);
			context.depth = &m_inputs->depth();
			context.normals = &m_inputs->normals();
			context.materialProperties = &material->color();
			context.lightSet = &this->scene().lightSet();
			ASSERT_EQ(context.lightSet->mainDirectionalLight(), nullptr);

			const auto got = this->drawOwnTarget([&] (const Vulkan::CommandBuffer & commandBuffer, const Tests::Offscreen::EffectInputs &) -> const Vulkan::TextureInterface & {
				/* The overlay flush's order: the effect's own passes, then the contributions it hands, the empty ones left out. */
				if ( effect->usesSharedDenoise() )
				{
					effect->recordPreDenoisePasses(commandBuffer, m_inputs->color(), context);
					EXPECT_TRUE(effect->denoiseContribution(context).isEmpty());
				}
				else
				{
					effect->recordOverlayPasses(commandBuffer, m_inputs->color(), context);
				}

				std::vector< IndirectPostProcessEffect::CombineContribution > contributions;

				if ( auto contribution = effect->combineContribution(context); !contribution.isEmpty() )
				{
					contributions.push_back(std::move(contribution));
				}

				EXPECT_TRUE(contributions.empty());

				return pass.record(commandBuffer, m_inputs->color(), contributions, context, 0);
			});

			const auto & input = m_inputs->values().color;
			ASSERT_EQ(got.data().size(), input.data().size());
			EXPECT_EQ(std::memcmp(got.data().data(), input.data().data(), input.data().size() * sizeof(float)), 0) << "the frame changed";

			effect->destroy();
		}
	}

	TEST_F(RTEffectsTest, IndirectDiffuseSettingsFallBackAndConfigureItsDenoiser)
	{
		auto & settings = this->renderer().primaryServices().settings();
		settings.set< uint32_t >(SSGI::IterationsKey, 9);
		settings.set< bool >(SSGI::NeighborhoodClampKey, true);
		settings.set< bool >(RTGI::MultiBounceEnabledKey, false);

		const Tests::TraceCapture capture;
		RTGI effect{this->renderer()};
		EXPECT_FALSE(effect.create(Width, Height));
		EXPECT_TRUE(capture.anyContains(SSGI::IterationsKey));

		const auto & configuration = effect.denoiser().configuration();
		EXPECT_EQ(configuration.atrousIterations, 4U);
		EXPECT_TRUE(configuration.varianceClip);
		EXPECT_FALSE(configuration.reflectionMode);
		EXPECT_EQ(effect.traceTarget().width(), Width / 2);

		/* The frame's inputs in the order the trace reads them; no multi-bounce when it is off; the lane as armed. */
		effect.setOcclusionLaneEnabled(true, 2.0F);
		auto context = this->frameContext(false, 4.0F);
		context.backgroundLuminance = 1500.0F;
		auto inputs = effect.frameInputs(context);
		EXPECT_EQ(inputs.maxTraceDistance, 8.0F);
		EXPECT_EQ(inputs.bias, 0.02F);
		EXPECT_EQ(inputs.sampleCount, 8.0F);
		EXPECT_EQ(inputs.multiBounceStrength, 0.0F);
		EXPECT_EQ(inputs.sky[0], 1500.0F);
		EXPECT_EQ(inputs.sky[2], 2.0F);
		EXPECT_EQ(inputs.skyInteger, this->renderer().rtLightCount());
		EXPECT_EQ(inputs.preExposure, 4.0F);

		for ( const auto & [enabled, range, armed] : {std::tuple{false, 2.0F, 0.0F}, std::tuple{true, 0.0F, 0.0F}, std::tuple{true, -1.0F, 0.0F}, std::tuple{true, 3.0F, 3.0F}} )
		{
			effect.setOcclusionLaneEnabled(enabled, range);
			EXPECT_EQ(effect.occlusionLaneRange(), armed) << enabled << " " << range;
		}

		settings.set< uint32_t >(SSGI::IterationsKey, 4);
		settings.set< bool >(SSGI::NeighborhoodClampKey, false);
		settings.set< bool >(RTGI::MultiBounceEnabledKey, true);
	}
}

namespace Ovl::Graphics::Effects::Lighting
{
	TEST_F(RTEffectsTest, ReflectionSettingsAreClampedAfterReadingAndConfigureAReflectionDenoiser)
	{
		auto & settings = this->renderer().primaryServices().settings();

		struct Case
		{
			const char * key;
			float value;
			std::function< float (const RTR &) > read;
			float expected;
		};

		settings.set< float >(RTR::BlendStartKey, 2.0F);

		const std::vector< Case > cases{
			{RTR::BlendFullKey, 1.0F, [] (const RTR & effect) { return effect.parameters().blendFull; }, 2.0F},
			{RTR::TemporalAlphaKey, 0.001F, [] (const RTR & effect) { return effect.denoiser().configuration().temporalAlpha; }, 0.01F},
			{RTR::NormalThresholdKey, 2.0F, [] (const RTR & effect) { return effect.denoiser().configuration().normalThreshold; }, 1.0F},
			{RTR::BlendStartKey, -3.0F, [] (const RTR & effect) { return effect.parameters().blendStart; }, 0.0F},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.key);
			settings.set< float >(test.key, test.value);

			RTR effect{this->renderer()};
			EXPECT_FALSE(effect.create(Width, Height));
			EXPECT_FLOAT_EQ(test.read(effect), test.expected);
		}

		settings.set< uint32_t >(RTR::MaxAccumulationKey, 0);

		const Tests::TraceCapture capture;
		RTR effect{this->renderer()};
		EXPECT_FALSE(effect.create(Width, Height));
		EXPECT_TRUE(capture.anyContains(RTR::MaxAccumulationKey));

		const auto & configuration = effect.denoiser().configuration();
		EXPECT_EQ(configuration.maxAccumulation, 32U);
		EXPECT_TRUE(configuration.reflectionMode);
		EXPECT_EQ(configuration.atrousIterations, 0U);
		EXPECT_TRUE(configuration.varianceClip);
		EXPECT_FALSE(configuration.animatedNoise);
		EXPECT_TRUE(effect.requiresVelocity());
		EXPECT_EQ(effect.traceTarget().width(), Width / 2);
	}
}

namespace Ovl::Graphics::Effects::Lighting
{
	/*
	 * The reflections' glossy combine through the shared combine pass over synthetic inputs: a sharp pixel (cone width 0,
	 * or the glossy cone off) takes the upsampled reflection and never the pyramid; reflectivity 0 keeps the chain colour.
	 */
	TEST_F(RTEffectsTest, GlossyCombineKeepsSharpReflectionsAndNonReflectivePixels)
	{
		using Tests::SharedPassTesting::RGBA;
		constexpr RGBA Reflection{0.6F, 0.3F, 0.9F, 0.5F};
		constexpr float Intensity{0.8F};

		/* Depth and normals: the fixture's colour input carries the chain colour. */
		const auto chain = Tests::SharedPassTesting::imageOf(Width, Height, [] (uint32_t x, uint32_t y) {
			return RGBA{0.1F + 0.01F * static_cast< float >(x), 0.2F + 0.01F * static_cast< float >(y), 0.4F, 1.0F};
		});
		ASSERT_NO_FATAL_FAILURE(this->setInputs(Tests::Offscreen::EffectInputImages{.color = chain, .depth = std::vector< float >(static_cast< size_t >(Width) * Height, 0.5F),
			.normals = Camera::Testing::uniformImage(Width, Height, {0.0F, 0.0F, 1.0F, 0.1F})}));

		/* Reflectivity 15 on the left half, 0 on the right. */
		const auto material = this->extraInput(Tests::SharedPassTesting::imageOf(Width, Height, [] (uint32_t x, uint32_t /*y*/) {
			return RGBA{x < Width / 2 ? 240.0F / 255.0F : 0.0F, 0.0F, 0.0F, 0.0F};
		}), VK_FORMAT_R8G8B8A8_UNORM);
		const auto reflection = this->extraInput(Camera::Testing::uniformImage(Width, Height, Reflection));
		/* A pyramid that would show if it were read, and cone widths of 0 or 50 texels. */
		const auto pyramid = this->extraInput(Camera::Testing::uniformImage(Width, Height, {50.0F, 0.0F, 0.0F, 1.0F}));
		const auto narrow = this->extraInput(Camera::Testing::uniformImage(Width, Height, {0.0F, 0.0F, 0.0F, 0.0F}));
		const auto wide = this->extraInput(Camera::Testing::uniformImage(Width, Height, {50.0F, 0.0F, 0.0F, 0.0F}));
		ASSERT_TRUE(material && reflection && pyramid && narrow && wide);

		CombinePass pass{this->renderer()};
		ASSERT_TRUE(pass.create(Width, Height));

		constexpr RTR::Parameters Defaults{};

		for ( const auto & [cone, glossy] : {std::pair{narrow.get(), 1.0F}, std::pair{wide.get(), 0.0F}} )
		{
			SCOPED_TRACE(glossy > 0.0F ? "cone width 0" : "glossy cone off");

			/* What the effect hands once it recorded a trace (before it, nothing), over the images above. */
			IndirectPostProcessEffect::CombineContribution contribution;
			contribution.name = "rtr";
			contribution.textures[0] = {"Tex", &reflection->color()};
			contribution.textures[1] = {"Pyramid", &pyramid->color()};
			contribution.textures[2] = {"Cone", &cone->color()};
			contribution.textureCount = 3;
			contribution.needsDepth = true;
			contribution.needsNormals = true;
			contribution.needsMaterialProperties = true;
			contribution.dynamics[0] = {Intensity, glossy, -1.0F, 3.0F};
			contribution.dynamics[1] = {Defaults.blendStart, Defaults.blendFull, 0.0F, 0.0F};
			contribution.dynamicsCount = 2;
			contribution.code = RTR::combineCode();

			auto context = this->frameContext(false);
			context.depth = &m_inputs->depth();
			context.normals = &m_inputs->normals();
			context.materialProperties = &material->color();

			const std::array< IndirectPostProcessEffect::CombineContribution, 1 > contributions{contribution};
			const auto got = this->drawOwnTarget([&] (const Vulkan::CommandBuffer & commandBuffer, const Tests::Offscreen::EffectInputs &) -> const Vulkan::TextureInterface & {
				return pass.record(commandBuffer, m_inputs->color(), contributions, context, 0);
			});
			ASSERT_EQ(got.width(), Width);

			const auto & values = m_inputs->values();

			for ( uint32_t y = 0; y < Height; ++y )
			{
				for ( uint32_t x = 0; x < Width; ++x )
				{
					const auto colour = Tests::SharedPassTesting::texelOf(values.color, x, y);
					const auto result = Tests::SharedPassTesting::texelOf(got, x, y);
					const float amount = x < Width / 2 ? Reflection[3] * Intensity : 0.0F;

					for ( size_t channel = 0; channel < 3; ++channel )
					{
						const float expected = colour[channel] + (Reflection[channel] / Reflection[3] - colour[channel]) * amount;
						EXPECT_NEAR(result[channel], expected, 1e-3F * std::max(1.0F, expected)) << "(" << x << ", " << y << ") channel " << channel;
					}
				}
			}
		}
	}
}

namespace Ovl::Graphics::Effects::Lighting
{
	/*
	 * The flags the frame block carries for the two ray-traced configurations, read back from a denoiser of each: the
	 * indirect diffuse light animates its noise, counts and runs anti-lag; the reflections clip, count, run in reflection
	 * mode and never run anti-lag (flag 16), which then has no target.
	 */
	TEST_F(RTEffectsTest, DenoiserConfigurationsGiveTheirFrameFlags)
	{
		this->holdMainView();

		RTGI diffuse{this->renderer()};
		RTR reflections{this->renderer()};
		EXPECT_FALSE(diffuse.create(Width, Height));
		EXPECT_FALSE(reflections.create(Width, Height));

		struct Case
		{
			const char * label;
			const GIDenoiser::Configuration & configuration;
			uint32_t flags;
			bool antiLagTarget;
		};

		/* Bits: 1 variance clip, 2 animated noise, 4 accumulation counter, 8 reflection mode, 16 anti-lag. */
		for ( const auto & test : {Case{"RTGIEffect", diffuse.denoiser().configuration(), 2U | 4U | 16U, true}, Case{"RTREffect", reflections.denoiser().configuration(), 1U | 4U | 8U, false}} )
		{
			SCOPED_TRACE(test.label);

			GIDenoiser denoiser{this->renderer(), test.label};
			denoiser.setConfiguration(test.configuration);
			ASSERT_TRUE(denoiser.create(Width / 2, Height / 2));
			ASSERT_TRUE(denoiser.updateFrameData(0, {}));

			EXPECT_EQ(static_cast< uint32_t >(denoiser.lastFrameData().temporalParams[3]), test.flags);
			EXPECT_EQ(denoiser.antiLagTarget(0).isCreated(), test.antiLagTarget);
		}
	}
}
