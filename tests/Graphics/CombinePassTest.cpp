#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Graphics/CombinePass.hpp"
#include "Graphics/SharedPassTesting.hpp"
#include "Support/EffectDrawing.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/CommandBuffer.hpp"

/*
 * The post-processor's combine pass on the renderer: the program generated for a known list of contributions (its
 * bindings and names), which changes of a list build another program, the pixels of a combine of two contributions
 * against a CPU evaluation of their code over the inputs, the empty list and the uncreated pass answering the input,
 * the ping-pong between the two targets, and the refusals that leave the chain colour at the input.
 */

namespace Ovl::Graphics
{
	namespace
	{
		using Tests::Offscreen::EffectInputImages;
		using Tests::Offscreen::EffectInputs;
		using Tests::Offscreen::FloatImage;
		using Tests::Offscreen::matchesReference;
		using Contribution = IndirectPostProcessEffect::CombineContribution;
		using Tests::SharedPassTesting::RGBA;
		using Tests::SharedPassTesting::samplerBindings;
		using Tests::SharedPassTesting::texelOf;
		namespace SharedPassTesting = Tests::SharedPassTesting;

		constexpr uint32_t Width{16};
		constexpr uint32_t Height{8};
		constexpr size_t Texels{static_cast< size_t >(Width) * Height};
		constexpr auto HalfFloatOutput{Tests::SharedPassTesting::HalfFloatTarget};

		/** @brief An RGBA image of the fixture's size, each texel from its coordinates. */
		[[nodiscard]]
		FloatImage
		imageOf (const std::function< RGBA (uint32_t, uint32_t) > & texel)
		{
			return SharedPassTesting::imageOf(Width, Height, texel);
		}

		/** @brief The binding of a uniform block, -1 when the program has none of that name. */
		[[nodiscard]]
		int
		blockBinding (const std::string & source, const std::string & block)
		{
			const std::regex declaration{R"(layout\(set = 0, binding = (\d+)\) uniform )" + block + R"(\b)"};
			std::smatch match;

			return std::regex_search(source, match, declaration) ? std::stoi(match[1].str()) : -1;
		}

		/** @brief A contribution of the name with its code, one texture of that suffix per entry, and its needs. */
		[[nodiscard]]
		Contribution
		contribution (const char * name, std::string code, std::vector< std::pair< const char *, const Vulkan::TextureInterface * > > textures = {}, bool depth = false,
			bool normals = false, bool materialProperties = false, bool albedo = false)
		{
			Contribution made;
			made.name = name;
			made.code = std::move(code);
			made.needsDepth = depth;
			made.needsNormals = normals;
			made.needsMaterialProperties = materialProperties;
			made.needsAlbedo = albedo;

			for ( const auto & [suffix, texture] : textures )
			{
				made.textures[made.textureCount++] = {suffix, texture};
			}

			return made;
		}

		class CombinePassTest : public Tests::Offscreen::EffectTest
		{
			protected:

				CombinePassTest () noexcept : EffectTest{Width, Height} { }

				void
				SetUp () override
				{
					EffectTest::SetUp();

					std::vector< float > depths(Texels);

					for ( size_t texel = 0; texel < Texels; ++texel )
					{
						depths[texel] = 0.1F + 0.8F * static_cast< float >(texel) / static_cast< float >(Texels);
					}

					ASSERT_NO_FATAL_FAILURE(this->setInputs(EffectInputImages{
						.color = imageOf([] (uint32_t x, uint32_t y) { return RGBA{0.1F + 0.05F * static_cast< float >(x), 0.2F + 0.08F * static_cast< float >(y), 0.9F - 0.04F * static_cast< float >(x), 1.0F}; }),
						.depth = std::move(depths),
						.normals = imageOf([] (uint32_t x, uint32_t y) { return RGBA{0.3F + 0.03F * static_cast< float >(y), 0.6F - 0.02F * static_cast< float >(x), 0.7F, 0.4F}; })}));

					m_context.depth = &m_inputs->depth();
					m_context.normals = &m_inputs->normals();
					m_context.frameSize = {64.0F, 32.0F};
					m_context.time = 3.5F;
					m_context.deltaTime = 0.25F;
				}

				/** @brief The pass's record of the contributions over the input, submitted, and the texture it answered read back. */
				FloatImage
				combine (CombinePass & pass, const Vulkan::TextureInterface & input, const std::vector< Contribution > & contributions, uint32_t outputIndex,
					const Vulkan::TextureInterface ** answered = nullptr)
				{
					return this->drawOwnTarget([&] (const Vulkan::CommandBuffer & commandBuffer, const EffectInputs &) -> const Vulkan::TextureInterface & {
						const auto & result = pass.record(commandBuffer, input, contributions, m_context, outputIndex);

						if ( answered != nullptr )
						{
							*answered = &result;
						}

						return result;
					});
				}

				/** @brief A target of the pass read back in the layout it rests in. */
				FloatImage
				readBack (const IntermediateRenderTarget & target)
				{
					return SharedPassTesting::readBack(m_pool, m_offscreen->queue(), target);
				}

				/** @brief The colour input as the shaders read it, each texel changed by the function. */
				[[nodiscard]]
				FloatImage
				expectedFromInputs (const std::function< RGBA (const RGBA &, uint32_t, uint32_t) > & change) const
				{
					const auto & values = m_inputs->values();

					return imageOf([&] (uint32_t x, uint32_t y) { return change(texelOf(values.color, x, y), x, y); });
				}

				IndirectPostProcessEffect::FrameContext m_context;
		};

		struct BindingCase
		{
			const char * label;
			std::vector< Contribution > contributions;
			std::vector< std::pair< std::string, int > > samplers;
			int dynamics;
		};
	}

	/* The context samplers come once each, in their fixed order whoever asks, then each contribution's textures in order,
	 * then the dynamics block: the bindings the pass writes at each frame. */
	TEST_F(CombinePassTest, TheProgramBindsTheChainColourTheContextSamplersOnceAndEachContributionsTexturesInOrder)
	{
		const std::vector< BindingCase > cases{
			{"one texture, no context", {contribution("lflare", "", {{"Tex", nullptr}})}, {{"ovChainColor", 0}, {"lflareTex", 1}}, 2},
			{"context samplers asked out of their order",
				{contribution("glints", "", {{"Tex", nullptr}}, false, false, false, true), contribution("ssao", "", {{"Tex", nullptr}}, true, false, true)},
				{{"ovChainColor", 0}, {"ovDepth", 1}, {"ovMaterialProps", 2}, {"ovAlbedo", 3}, {"glintsTex", 4}, {"ssaoTex", 5}}, 6},
			{"two ask for depth, the first has no texture",
				{contribution("fog", "", {}, true), contribution("stars", "", {{"Tex", nullptr}, {"Clouds", nullptr}}, true, true)},
				{{"ovChainColor", 0}, {"ovDepth", 1}, {"ovNormals", 2}, {"starsTex", 3}, {"starsClouds", 4}}, 5},
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.label);
			const auto source = CombinePass::buildFragmentShaderSource(testCase.contributions);

			EXPECT_EQ(samplerBindings(source), testCase.samplers);
			EXPECT_EQ(blockBinding(source, "CombineDynamics"), testCase.dynamics);
		}
	}

	TEST_F(CombinePassTest, TheProgramReadsTheChainColourRunsEachCodeAfterItsNameAndWritesTheColour)
	{
		const auto source = CombinePass::buildFragmentShaderSource(std::vector< Contribution >{
			contribution("lflare", "\tov_Color.rgb += texture(lflareTex, vUV).rgb;\n", {{"Tex", nullptr}}),
			contribution("glints", "\tov_Color.rgb *= ovDyn.glintsDynamics1.rgb;\n", {{"Tex", nullptr}})});

		EXPECT_EQ(source.rfind("#version 450\n", 0), 0U);
		EXPECT_NE(source.find("layout(location = 0) in vec2 vUV;"), std::string::npos);
		EXPECT_NE(source.find("layout(location = 0) out vec4 outColor;"), std::string::npos);
		EXPECT_NE(source.find("\tvec4 lflareDynamics0;\n\tvec4 lflareDynamics1;\n\tvec4 glintsDynamics0;\n\tvec4 glintsDynamics1;\n} ovDyn;"), std::string::npos);
		EXPECT_NE(source.find("layout(push_constant) uniform PushConstants\n{\n\tfloat frameWidth;\n\tfloat frameHeight;\n\tfloat time;\n\tfloat deltaTime;\n};"), std::string::npos);

		/* In main: the chain colour first, the codes in the list's order each after its comment, the colour written last. */
		const auto start = source.find("\tvec4 ov_Color = texture(ovChainColor, vUV);\n");
		const auto lflare = source.find("/* --- lflare --- */");
		const auto lflareCode = source.find("ov_Color.rgb += texture(lflareTex, vUV).rgb;");
		const auto glints = source.find("/* --- glints --- */");
		const auto glintsCode = source.find("ov_Color.rgb *= ovDyn.glintsDynamics1.rgb;");
		const auto written = source.find("outColor = ov_Color;");

		ASSERT_NE(start, std::string::npos);
		EXPECT_GT(start, source.find("void main ()"));
		EXPECT_LT(start, lflare);
		EXPECT_LT(lflare, lflareCode);
		EXPECT_LT(lflareCode, glints);
		EXPECT_LT(glints, glintsCode);
		EXPECT_LT(glintsCode, written);
		EXPECT_NE(written, std::string::npos);
	}

	/* Values and texture objects change every frame without a new program; whatever shapes the program builds another. */
	TEST_F(CombinePassTest, OnlyWhatShapesTheProgramChangesTheKey)
	{
		const auto base = [this] {
			auto lflare = contribution("lflare", "\tov_Color.rgb += texture(lflareTex, vUV).rgb;\n", {{"Tex", &m_inputs->normals()}});
			lflare.dynamics[0] = {1.0F, 2.0F, 3.0F, 4.0F};
			lflare.dynamicsCount = 1;

			return std::vector< Contribution >{std::move(lflare), contribution("fog", "\tov_Color.rgb *= texture(ovDepth, vUV).r;\n", {}, true)};
		};

		const std::vector< std::tuple< const char *, std::function< void (std::vector< Contribution > &) >, bool > > cases{
			{"another dynamics value", [] (auto & list) { list[0].dynamics[0][2] = 7.0F; }, true},
			{"another dynamics count", [] (auto & list) { list[0].dynamicsCount = 2; }, true},
			{"another texture object", [this] (auto & list) { list[0].textures[0].texture = &m_inputs->color(); }, true},
			{"another name", [] (auto & list) { list[1].name = "mist"; }, false},
			{"another suffix", [] (auto & list) { list[0].textures[0].suffix = "Ghost"; }, false},
			{"the name and suffix cut elsewhere", [] (auto & list) { list[0].name = "lflareT"; list[0].textures[0].suffix = "ex"; }, false},
			{"a second texture", [this] (auto & list) { list[0].textures[1] = {"Mask", &m_inputs->color()}; list[0].textureCount = 2; }, false},
			{"another need", [] (auto & list) { list[1].needsNormals = true; }, false},
			{"a need moved", [] (auto & list) { list[1].needsDepth = false; list[1].needsAlbedo = true; }, false},
			{"another code", [] (auto & list) { list[1].code += "\tov_Color.a = 1.0;\n"; }, false},
			{"the contributions swapped", [] (auto & list) { std::swap(list[0], list[1]); }, false},
			{"one contribution fewer", [] (auto & list) { list.pop_back(); }, false},
		};

		CombinePass pass{this->renderer()};
		const auto baseKey = pass.buildLookupKey(base());

		for ( const auto & [change, apply, same] : cases )
		{
			SCOPED_TRACE(change);
			auto list = base();
			apply(list);

			EXPECT_EQ(pass.buildLookupKey(list) == baseKey, same);
		}
	}

	/* A texture scaled by the first dynamics vector (the second one of a single-vector contribution reads zero), then a
	 * depth fog from both vectors of the next, both with a local of the same name, and the frame size. */
	TEST_F(CombinePassTest, TwoContributionsAddUpOnTheInputAsTheirCodeSays)
	{
		auto lflare = contribution("lflare",
			"\tvec3 w = texture(lflareTex, vUV).rgb * ovDyn.lflareDynamics0.rgb;\n"
			"\tov_Color.rgb += w + ovDyn.lflareDynamics1.rgb;\n",
			{{"Tex", &m_inputs->normals()}});
		lflare.dynamics = {{{0.5F, 0.25F, 2.0F, 0.0F}, {9.0F, 9.0F, 9.0F, 9.0F}}};
		lflare.dynamicsCount = 1;

		auto fog = contribution("fog",
			"\tfloat w = texture(ovDepth, vUV).r * ovDyn.fogDynamics1.x;\n"
			"\tov_Color.rgb = mix(ov_Color.rgb, ovDyn.fogDynamics0.rgb, w);\n"
			"\tov_Color.a = frameWidth / 100.0 + deltaTime;\n",
			{}, true);
		fog.dynamics = {{{0.2F, 0.4F, 0.6F, 0.0F}, {0.5F, 0.0F, 0.0F, 0.0F}}};
		fog.dynamicsCount = 2;

		CombinePass pass{this->renderer()};
		ASSERT_TRUE(pass.create(Width, Height));

		const Vulkan::TextureInterface * answered = nullptr;
		const auto got = this->combine(pass, m_inputs->color(), {lflare, fog}, 0, &answered);
		EXPECT_EQ(answered, &pass.target(0));

		const auto & values = m_inputs->values();
		const auto expected = this->expectedFromInputs([&] (const RGBA & colour, uint32_t x, uint32_t y) {
			const auto normal = texelOf(values.normals, x, y);
			const auto amount = values.depth[static_cast< size_t >(y) * Width + x] * 0.5F;
			const RGBA fogColour{0.2F, 0.4F, 0.6F, 0.0F};
			const RGBA scale{0.5F, 0.25F, 2.0F, 0.0F};
			RGBA result{};

			for ( size_t channel = 0; channel < 3; ++channel )
			{
				const auto lit = colour[channel] + normal[channel] * scale[channel];
				result[channel] = lit * (1.0F - amount) + fogColour[channel] * amount;
			}

			result[3] = 64.0F / 100.0F + 0.25F;

			return result;
		});

		EXPECT_TRUE(matchesReference(got, expected, HalfFloatOutput));
	}

	TEST_F(CombinePassTest, NothingToCombineAnswersTheInput)
	{
		const std::vector< Contribution > none;
		const std::vector< Contribution > one{contribution("tint", "\tov_Color.rgb *= 0.5;\n")};

		CombinePass uncreated{this->renderer()};
		CombinePass destroyed{this->renderer()};
		ASSERT_TRUE(destroyed.create(Width, Height));
		destroyed.destroy();
		CombinePass created{this->renderer()};
		ASSERT_TRUE(created.create(Width, Height));

		const std::vector< std::tuple< const char *, CombinePass *, const std::vector< Contribution > * > > cases{
			{"no contribution", &created, &none},
			{"a pass never created", &uncreated, &one},
			{"a destroyed pass", &destroyed, &one},
		};

		for ( const auto & [label, pass, contributions] : cases )
		{
			SCOPED_TRACE(label);
			const Vulkan::TextureInterface * answered = nullptr;
			static_cast< void >(this->combine(*pass, m_inputs->color(), *contributions, 0, &answered));

			EXPECT_EQ(answered, &m_inputs->color());
		}

		/* The created pass drew nothing: its targets are as made, zeros. */
		const auto zeros = imageOf([] (uint32_t, uint32_t) { return RGBA{}; });
		EXPECT_TRUE(matchesReference(this->readBack(created.target(0)), zeros, {}));
		EXPECT_TRUE(matchesReference(this->readBack(created.target(1)), zeros, {}));
	}

	/* Consecutive batches of a chain run pass the counter on: each combines onto the other target's result. */
	TEST_F(CombinePassTest, TheOutputIndexAlternatesTheTargetsSoABatchNeverDrawsIntoItsInput)
	{
		auto step = contribution("step", "\tov_Color.rgb += ovDyn.stepDynamics0.rgb;\n");
		step.dynamics[0] = {0.125F, 0.25F, 0.5F, 0.0F};
		step.dynamicsCount = 1;
		const std::vector< Contribution > batch{step};

		CombinePass pass{this->renderer()};
		ASSERT_TRUE(pass.create(Width, Height));
		ASSERT_NE(&pass.target(0), &pass.target(1));

		const Vulkan::TextureInterface * first = nullptr;
		const Vulkan::TextureInterface * second = nullptr;
		const auto once = this->combine(pass, m_inputs->color(), batch, 0, &first);
		ASSERT_EQ(first, &pass.target(0));
		const auto twice = this->combine(pass, *first, batch, 1, &second);
		ASSERT_EQ(second, &pass.target(1));

		const auto steppedBy = [this] (float times) {
			return this->expectedFromInputs([times] (const RGBA & colour, uint32_t, uint32_t) {
				return RGBA{colour[0] + 0.125F * times, colour[1] + 0.25F * times, colour[2] + 0.5F * times, colour[3]};
			});
		};

		EXPECT_TRUE(matchesReference(once, steppedBy(1.0F), HalfFloatOutput, "first batch"));
		EXPECT_TRUE(matchesReference(twice, steppedBy(2.0F), HalfFloatOutput, "second batch"));
		EXPECT_TRUE(matchesReference(this->readBack(pass.target(0)), steppedBy(1.0F), HalfFloatOutput, "first batch after the second"));

		for ( const uint32_t index : {2U, 3U} )
		{
			const Vulkan::TextureInterface * answered = nullptr;
			static_cast< void >(this->combine(pass, m_inputs->color(), batch, index, &answered));

			EXPECT_EQ(answered, &pass.target(index % 2)) << "output index " << index;
		}
	}

	/* A frame that cannot be combined leaves the chain colour at the input; a program that failed is not built, nor
	 * reported, again, while a missing input is reported at every frame. */
	TEST_F(CombinePassTest, ARefusedCombineAnswersTheInputWithItsReason)
	{
		const std::vector< std::tuple< const char *, std::vector< Contribution >, const char *, size_t > > cases{
			{"a context sampler the frame lacks", {contribution("glints", "\tov_Color *= texture(ovAlbedo, vUV);\n", {}, false, false, false, true)},
				"A combine contribution requires the missing context sampler 'ovAlbedo' !", 2},
			{"a null texture", {contribution("tint", "\tov_Color.rgb *= 0.5;\n"), contribution("lflare", "\tov_Color += texture(lflareTex, vUV);\n", {{"Tex", nullptr}})},
				"A combine contribution ('lflare') provided a null texture !", 2},
			{"code that does not compile", {contribution("tint", "\tov_Color.rgb *= 0.5;\n"), contribution("broken", "\tov_Color = undeclaredThing;\n")},
				"Failed to compile the combine shader 'CombineFS_tint_broken' !", 1},
		};

		CombinePass pass{this->renderer()};
		ASSERT_TRUE(pass.create(Width, Height));

		for ( const auto & [label, contributions, message, times] : cases )
		{
			SCOPED_TRACE(label);
			Tests::TraceCapture traces;

			for ( uint32_t frame = 0; frame < 2; ++frame )
			{
				const Vulkan::TextureInterface * answered = nullptr;
				static_cast< void >(this->combine(pass, m_inputs->color(), contributions, frame, &answered));

				EXPECT_EQ(answered, &m_inputs->color()) << "frame " << frame;
			}

			EXPECT_EQ(traces.count(Base::Severity::Error, CombinePass::TracerTag, message), times);
		}
	}
}
