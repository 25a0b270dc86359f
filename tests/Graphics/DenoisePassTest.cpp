#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Graphics/DenoisePass.hpp"
#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessor.hpp"
#include "Graphics/SharedPassTesting.hpp"
#include "Support/EffectDrawing.hpp"
#include "Support/ImageReadback.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/CommandBuffer.hpp"

/*
 * The post-processor's shared denoise pass on the renderer: the program generated for a group (bindings after the
 * guides, one output per contribution), which changes of a group build another program, the two passes of a
 * separable blur against a CPU evaluation of the same blur code (the intermediate rounded as its target holds it),
 * a group of nine filtered in runs of eight, the grouping of a flush by the extent of targetA, the refusals by name
 * and of missing guides, and the framebuffers rebuilt over recreated targets.
 */

namespace Ovl::Graphics
{
	namespace
	{
		using Tests::Offscreen::EffectInputImages;
		using Tests::Offscreen::FloatImage;
		using Tests::Offscreen::matchesReference;
		using Contribution = IndirectPostProcessEffect::DenoiseContribution;
		using Tests::SharedPassTesting::RGBA;
		using Tests::SharedPassTesting::samplerBindings;
		namespace SharedPassTesting = Tests::SharedPassTesting;

		constexpr uint32_t Width{16};
		constexpr uint32_t Height{8};
		constexpr size_t Texels{static_cast< size_t >(Width) * Height};
		constexpr auto HalfFloat{VK_FORMAT_R16G16B16A16_SFLOAT};
		constexpr auto HalfFloatOutput{Tests::SharedPassTesting::HalfFloatTarget};

		/** @brief What the test blur weighs its taps with besides their distance. */
		enum class Guide : uint8_t
		{
			None,
			Depth,
			Normals
		};

		/** @brief One blur of the tests: its name, guide, source (the colour or the normals input) and dynamics. */
		struct Blur
		{
			std::string name;
			Guide guide;
			bool colourSource;
			RGBA dynamics;
		};

		/**
		 * @brief The blur code of a contribution: five taps along the pass direction weighed 1, 2, 3, 2, 1, each also by
		 * its depth difference to the centre (exp(-|Δz| × dyn.x)) or its normal's agreement (1 + dyn.x × n·nc); the
		 * result scaled by dyn.y and raised by dyn.z.
		 */
		[[nodiscard]]
		std::string
		blurCode (const std::string & name, Guide guide)
		{
			const auto dynamics = "ovDyn." + name + "Dynamics0";
			std::string code{
				"\tvec2 texel = 1.0 / vec2(textureSize(" + name + "Src, 0));\n"
				"\tvec4 sum = vec4(0.0);\n"
				"\tfloat total = 0.0;\n"
			};

			if ( guide == Guide::Depth )
			{
				code += "\tfloat centre = texture(ovDepth, vUV).r;\n";
			}
			else if ( guide == Guide::Normals )
			{
				code += "\tvec3 centre = texture(ovNormals, vUV).xyz;\n";
			}

			code +=
				"\tfor ( int k = -2; k <= 2; ++k )\n"
				"\t{\n"
				"\t\tvec2 uv = vUV + ovDenoiseDir * texel * float(k);\n"
				"\t\tfloat w = 3.0 - abs(float(k));\n";

			if ( guide == Guide::Depth )
			{
				code += "\t\tw *= exp(-abs(texture(ovDepth, uv).r - centre) * " + dynamics + ".x);\n";
			}
			else if ( guide == Guide::Normals )
			{
				code += "\t\tw *= 1.0 + " + dynamics + ".x * dot(texture(ovNormals, uv).xyz, centre);\n";
			}

			code +=
				"\t\tsum += texture(" + name + "Src, uv) * w;\n"
				"\t\ttotal += w;\n"
				"\t}\n"
				"\tvec4 " + name + "Result = sum / total * " + dynamics + ".y + vec4(" + dynamics + ".z);\n";

			return code;
		}

		/** @brief An RGBA image of the fixture's size, each texel from its coordinates. */
		[[nodiscard]]
		FloatImage
		imageOf (const std::function< RGBA (uint32_t, uint32_t) > & texel)
		{
			return SharedPassTesting::imageOf(Width, Height, texel);
		}

		[[nodiscard]]
		RGBA
		texelOf (const FloatImage & image, int x, int y)
		{
			return SharedPassTesting::texelOf(image, static_cast< uint32_t >(x), static_cast< uint32_t >(y));
		}

		/** @brief The image as an RGBA16F target holds it. */
		[[nodiscard]]
		FloatImage
		asHalfFloats (FloatImage image)
		{
			for ( auto & value : image.data() )
			{
				value = Tests::halfToFloat(Tests::floatToHalf(value));
			}

			return image;
		}

		/** @brief The CPU evaluation of blurCode() over a source for one pass direction, the guides as the shaders read them. */
		[[nodiscard]]
		FloatImage
		blurPass (const FloatImage & source, const Blur & blur, const EffectInputImages & guides, int directionX, int directionY)
		{
			const auto depthAt = [&guides] (int x, int y) { return guides.depth[static_cast< size_t >(y) * Width + static_cast< size_t >(x)]; };

			return imageOf([&] (uint32_t x, uint32_t y) {
				const auto cx = static_cast< int >(x);
				const auto cy = static_cast< int >(y);
				const auto centreNormal = texelOf(guides.normals, cx, cy);
				RGBA sum{};
				float total = 0.0F;

				for ( int k = -2; k <= 2; ++k )
				{
					/* The samplers clamp to the edge. */
					const auto sx = std::clamp(cx + k * directionX, 0, static_cast< int >(Width) - 1);
					const auto sy = std::clamp(cy + k * directionY, 0, static_cast< int >(Height) - 1);
					auto weight = 3.0F - static_cast< float >(std::abs(k));

					if ( blur.guide == Guide::Depth )
					{
						weight *= std::exp(-std::abs(depthAt(sx, sy) - depthAt(cx, cy)) * blur.dynamics[0]);
					}
					else if ( blur.guide == Guide::Normals )
					{
						const auto normal = texelOf(guides.normals, sx, sy);
						weight *= 1.0F + blur.dynamics[0] * (normal[0] * centreNormal[0] + normal[1] * centreNormal[1] + normal[2] * centreNormal[2]);
					}

					const auto tap = texelOf(source, sx, sy);

					for ( size_t channel = 0; channel < 4; ++channel )
					{
						sum[channel] += tap[channel] * weight;
					}

					total += weight;
				}

				RGBA result{};

				for ( size_t channel = 0; channel < 4; ++channel )
				{
					result[channel] = sum[channel] / total * blur.dynamics[1] + blur.dynamics[2];
				}

				return result;
			});
		}

		class DenoisePassTest : public Tests::Offscreen::EffectTest
		{
			protected:

				DenoisePassTest () noexcept : EffectTest{Width, Height} { }

				void
				SetUp () override
				{
					EffectTest::SetUp();

					/* Depths that jump, so that the depth guide shapes the blur. */
					std::vector< float > depths(Texels);

					for ( size_t texel = 0; texel < Texels; ++texel )
					{
						depths[texel] = 0.1F + 0.08F * static_cast< float >((texel * 7 + texel / Width * 3) % 11);
					}

					ASSERT_NO_FATAL_FAILURE(this->setInputs(EffectInputImages{
						.color = imageOf([] (uint32_t x, uint32_t y) {
							return RGBA{static_cast< float >((x * 5 + y * 3) % 7) / 7.0F, 0.2F + 0.1F * static_cast< float >(y), static_cast< float >(x % 3) * 0.4F, 1.0F};
						}),
						.depth = std::move(depths),
						.normals = imageOf([] (uint32_t x, uint32_t y) {
							return RGBA{0.3F + 0.05F * static_cast< float >(y % 4), 0.6F - 0.03F * static_cast< float >(x), 0.7F, static_cast< float >((x + y) % 5) * 0.2F};
						})}));

					m_context.depth = &m_inputs->depth();
					m_context.normals = &m_inputs->normals();
				}

				void
				TearDown () override
				{
					if ( m_device != nullptr )
					{
						m_device->waitIdle("DenoisePassTest");
					}

					m_targets.clear();
					EffectTest::TearDown();
				}

				/** @brief A target of the test (readable by a copy), kept until the end of the test. */
				IntermediateRenderTarget *
				target (uint32_t width = Width, uint32_t height = Height, VkFormat format = HalfFloat)
				{
					auto & made = m_targets.emplace_back(std::make_unique< IntermediateRenderTarget >());
					EXPECT_TRUE(made->create(this->renderer(), width, height, format, "DenoiseTest" + std::to_string(m_targets.size()), VK_IMAGE_USAGE_TRANSFER_SRC_BIT));

					return made.get();
				}

				/** @brief The contribution of a blur, with two new targets of the fixture's size. */
				Contribution
				contribution (const Blur & blur)
				{
					Contribution made;
					made.name = blur.name.c_str();
					made.source = blur.colourSource ? &m_inputs->color() : &m_inputs->normals();
					made.targetA = this->target();
					made.targetB = this->target();
					made.needsDepth = blur.guide == Guide::Depth;
					made.needsNormals = blur.guide == Guide::Normals;
					made.dynamics = blur.dynamics;
					made.code = blurCode(blur.name, blur.guide);

					return made;
				}

				/** @brief The pass's record of the group, submitted and waited for; what record answered. */
				bool
				denoise (DenoisePass & pass, const std::vector< Contribution > & group, const IndirectPostProcessEffect::FrameContext & context)
				{
					bool recorded = false;
					EXPECT_TRUE(Tests::Offscreen::submitAndWait(m_pool, m_offscreen->queue(), [&] (const Vulkan::CommandBuffer & commandBuffer) {
						recorded = pass.record(commandBuffer, group, context);
					}));

					return recorded;
				}

				FloatImage
				readBack (const IntermediateRenderTarget & target)
				{
					return SharedPassTesting::readBack(m_pool, m_offscreen->queue(), target);
				}

				/** @brief Both targets of each blur against the CPU evaluation: targetA after the horizontal pass, targetB after both. */
				void
				expectBlurred (const std::vector< Blur > & blurs, const std::vector< Contribution > & group)
				{
					const auto & inputs = m_inputs->values();

					for ( size_t index = 0; index < blurs.size(); ++index )
					{
						const auto & blur = blurs[index];
						const auto horizontal = asHalfFloats(blurPass(blur.colourSource ? inputs.color : inputs.normals, blur, inputs, 1, 0));
						const auto vertical = blurPass(horizontal, blur, inputs, 0, 1);

						EXPECT_TRUE(matchesReference(this->readBack(*group[index].targetA), horizontal, HalfFloatOutput, blur.name + ".horizontal"));
						EXPECT_TRUE(matchesReference(this->readBack(*group[index].targetB), vertical, HalfFloatOutput, blur.name + ".vertical"));
					}
				}

				IndirectPostProcessEffect::FrameContext m_context;
				std::vector< std::unique_ptr< IntermediateRenderTarget > > m_targets;
		};

		/** @brief A contribution of that name and needs with no target: what the program's text depends on. */
		[[nodiscard]]
		Contribution
		named (const char * name, bool depth, bool normals)
		{
			Contribution made;
			made.name = name;
			made.needsDepth = depth;
			made.needsNormals = normals;
			made.code = "\tvec4 " + std::string{name} + "Result = texture(" + name + "Src, vUV);\n";

			return made;
		}
	}

	/* The guides come first, once each, when any contribution asks for them; the sources follow in order, then the
	 * dynamics block: the bindings both sets are written with. */
	TEST_F(DenoisePassTest, SourcesAreBoundAfterTheGuidesTheGroupNeeds)
	{
		const std::vector< std::tuple< const char *, std::vector< Contribution >, std::vector< std::pair< std::string, int > > > > cases{
			{"no guide", {named("ssao", false, false), named("sscs", false, false)}, {{"ssaoSrc", 0}, {"sscsSrc", 1}}},
			{"depth only", {named("ssao", false, false), named("sscs", true, false)}, {{"ovDepth", 0}, {"ssaoSrc", 1}, {"sscsSrc", 2}}},
			{"normals only", {named("ssr", false, true)}, {{"ovNormals", 0}, {"ssrSrc", 1}}},
			{"both, asked by two", {named("ssao", true, false), named("ssr", true, true), named("sscs", false, true)},
				{{"ovDepth", 0}, {"ovNormals", 1}, {"ssaoSrc", 2}, {"ssrSrc", 3}, {"sscsSrc", 4}}},
		};

		for ( const auto & [label, group, samplers] : cases )
		{
			SCOPED_TRACE(label);
			const auto source = DenoisePass::buildFragmentShaderSource(group);

			EXPECT_EQ(samplerBindings(source), samplers);
			EXPECT_NE(source.find("layout(set = 0, binding = " + std::to_string(samplers.size()) + ") uniform DenoiseDynamics"), std::string::npos);
		}
	}

	TEST_F(DenoisePassTest, TheProgramWritesEachResultToItsOwnOutput)
	{
		const auto source = DenoisePass::buildFragmentShaderSource(std::vector< Contribution >{named("ssao", false, false), named("ssr", true, true)});

		EXPECT_EQ(source.rfind("#version 450\n", 0), 0U);
		EXPECT_NE(source.find("layout(location = 0) in vec2 vUV;"), std::string::npos);
		EXPECT_NE(source.find("layout(location = 0) out vec4 ssaoOut;\nlayout(location = 1) out vec4 ssrOut;\n"), std::string::npos);
		EXPECT_NE(source.find("{\n\tvec4 ssaoDynamics0;\n\tvec4 ssrDynamics0;\n} ovDyn;"), std::string::npos);
		EXPECT_NE(source.find("layout(push_constant) uniform PushConstants\n{\n\tfloat directionX;\n\tfloat directionY;\n\tfloat padding0;\n\tfloat padding1;\n};"), std::string::npos);

		const auto direction = source.find("\tvec2 ovDenoiseDir = vec2(directionX, directionY);\n");
		const auto ssao = source.find("/* --- ssao --- */");
		const auto ssaoWritten = source.find("ssaoOut = ssaoResult;");
		const auto ssr = source.find("/* --- ssr --- */");
		const auto ssrWritten = source.find("ssrOut = ssrResult;");

		ASSERT_NE(direction, std::string::npos);
		EXPECT_GT(direction, source.find("void main ()"));
		EXPECT_LT(direction, ssao);
		EXPECT_LT(ssao, source.find("texture(ssaoSrc, vUV)"));
		EXPECT_LT(source.find("texture(ssaoSrc, vUV)"), ssaoWritten);
		EXPECT_LT(ssaoWritten, ssr);
		EXPECT_LT(ssr, ssrWritten);
		EXPECT_NE(ssrWritten, std::string::npos);
	}

	/* Values and texture objects change every frame without a new program; what shapes the program, the render pass or
	 * the framebuffers' size builds another. */
	TEST_F(DenoisePassTest, OnlyWhatShapesTheProgramChangesTheKey)
	{
		auto * small = this->target(Width / 2, Height / 2);
		auto * wide = this->target(Width, Height, VK_FORMAT_R32G32B32A32_SFLOAT);
		const std::vector< Blur > blurs{{"ssao", Guide::Depth, true, {1.0F, 1.0F, 0.0F, 0.0F}}, {"ssr", Guide::Normals, false, {0.5F, 1.0F, 0.0F, 0.0F}}};
		const std::vector< Contribution > base{this->contribution(blurs[0]), this->contribution(blurs[1])};

		const std::vector< std::tuple< const char *, std::function< void (std::vector< Contribution > &) >, bool > > cases{
			{"other dynamics", [] (auto & group) { group[1].dynamics = {9.0F, 9.0F, 9.0F, 9.0F}; }, true},
			{"another source", [this] (auto & group) { group[0].source = &m_inputs->normals(); }, true},
			{"other targets of the same size and format", [this] (auto & group) { group[1].targetA = this->target(); group[1].targetB = this->target(); }, true},
			{"the contributions swapped", [] (auto & group) { std::swap(group[0], group[1]); }, false},
			{"another name", [] (auto & group) { group[1].name = "rtr"; }, false},
			{"another guide", [] (auto & group) { group[0].needsNormals = true; }, false},
			{"another code", [] (auto & group) { group[0].code += "\tssaoResult.a = 1.0;\n"; }, false},
			{"a smaller first targetA", [small] (auto & group) { group[0].targetA = small; }, false},
			{"another format of targetA", [wide] (auto & group) { group[1].targetA = wide; }, false},
			{"one contribution fewer", [] (auto & group) { group.pop_back(); }, false},
		};

		DenoisePass pass{this->renderer()};
		const auto baseKey = pass.buildLookupKey(base);

		for ( const auto & [change, apply, same] : cases )
		{
			SCOPED_TRACE(change);
			auto group = base;
			apply(group);

			EXPECT_EQ(pass.buildLookupKey(group) == baseKey, same);
		}
	}

	/* Two contributions in one pair of passes: one weighed by depth from the colour, one by normals from the normals. */
	TEST_F(DenoisePassTest, ASeparableBlurMatchesTheCPUEvaluationOfItsCodeInBothPasses)
	{
		const std::vector< Blur > blurs{
			{"ssao", Guide::Depth, true, {6.0F, 1.0F, 0.0F, 0.0F}},
			{"ssr", Guide::Normals, false, {2.0F, 0.5F, 0.25F, 0.0F}}};
		const std::vector< Contribution > group{this->contribution(blurs[0]), this->contribution(blurs[1])};

		DenoisePass pass{this->renderer()};
		ASSERT_TRUE(pass.create(0, 0));
		ASSERT_TRUE(this->denoise(pass, group, m_context));

		this->expectBlurred(blurs, group);
	}

	/* A render pass holds 8 attachments: a ninth contribution goes into a second run, and every one is right. */
	TEST_F(DenoisePassTest, AGroupOfNineIsFilteredInRunsOfEightAndEveryResultIsRight)
	{
		std::vector< Blur > blurs;

		for ( uint32_t index = 0; index < 9; ++index )
		{
			const auto step = static_cast< float >(index);
			blurs.push_back({"blur" + std::to_string(index), static_cast< Guide >(index % 3), index % 2 == 0, {0.5F + 0.5F * step, 1.0F - 0.05F * step, 0.02F * step, 0.0F}});
		}

		std::vector< Contribution > group;

		for ( const auto & blur : blurs )
		{
			group.emplace_back(this->contribution(blur));
		}

		DenoisePass pass{this->renderer()};
		ASSERT_TRUE(this->denoise(pass, group, m_context));

		this->expectBlurred(blurs, group);
	}

	/* The flush's grouping: by the extent of targetA, groups in the order of their first members, the order kept inside;
	 * one without targetA is dropped with its name, even the first (the next one then starts the first group). */
	TEST_F(DenoisePassTest, GroupsFollowTheExtentOfTargetAInTheOrderOfTheirFirstMembers)
	{
		auto * full = this->target();
		auto * half = this->target(Width / 2, Height / 2);
		const auto member = [] (const char * name, IntermediateRenderTarget * target) {
			Contribution made;
			made.name = name;
			made.targetA = target;

			return made;
		};

		Tests::TraceCapture traces;
		const auto groups = DenoisePass::groupByExtent({member("lost", nullptr), member("ssao", full), member("ssr", half), member("sscs", full), member(nullptr, nullptr), member("ssgi", half)});

		std::vector< std::vector< std::string > > names;

		for ( const auto & group : groups )
		{
			auto & groupNames = names.emplace_back();

			for ( const auto & contribution : group )
			{
				groupNames.emplace_back(contribution.name);
			}
		}

		EXPECT_EQ(names, (std::vector< std::vector< std::string > >{{"ssao", "sscs"}, {"ssr", "ssgi"}}));
		EXPECT_EQ(traces.count(Base::Severity::Error, PostProcessor::ClassId, "A denoise contribution ('lost') has no target !"), 1U);
		EXPECT_EQ(traces.count(Base::Severity::Error, PostProcessor::ClassId, "A denoise contribution ('?') has no target !"), 1U);
		EXPECT_TRUE(DenoisePass::groupByExtent({}).empty());
	}

	/* Nothing of a refused group is drawn: the first contribution's targets stay as made, zeros. */
	TEST_F(DenoisePassTest, AnInconsistentGroupIsRefusedByNameAndNothingIsDrawn)
	{
		auto * destroyed = this->target();
		destroyed->destroy();
		auto * halfA = this->target(Width / 2, Height / 2);
		auto * halfB = this->target(Width / 2, Height / 2);
		auto * wide = this->target(Width, Height, VK_FORMAT_R32G32B32A32_SFLOAT);

		const std::vector< Blur > blurs{{"ssao", Guide::None, true, {1.0F, 1.0F, 0.0F, 0.0F}}, {"ssr", Guide::None, false, {1.0F, 1.0F, 0.0F, 0.0F}}};
		const std::vector< Contribution > base{this->contribution(blurs[0]), this->contribution(blurs[1])};

		const std::vector< std::tuple< const char *, std::function< void (std::vector< Contribution > &) >, const char * > > cases{
			{"the second's targets half the first's size", [halfA, halfB] (auto & group) { group[1].targetA = halfA; group[1].targetB = halfB; }, "ssr"},
			{"no source", [] (auto & group) { group[1].source = nullptr; }, "ssr"},
			{"the first without targetA", [] (auto & group) { group[0].targetA = nullptr; }, "ssao"},
			{"no targetB", [] (auto & group) { group[1].targetB = nullptr; }, "ssr"},
			{"a targetB of another size", [halfB] (auto & group) { group[1].targetB = halfB; }, "ssr"},
			{"a targetB of another format", [wide] (auto & group) { group[1].targetB = wide; }, "ssr"},
			{"a targetA destroyed", [destroyed] (auto & group) { group[1].targetA = destroyed; }, "ssr"},
			{"a nameless contribution", [] (auto & group) { group[1].name = nullptr; group[1].source = nullptr; }, "?"},
		};

		DenoisePass pass{this->renderer()};

		for ( const auto & [label, apply, culprit] : cases )
		{
			SCOPED_TRACE(label);
			auto group = base;
			apply(group);
			Tests::TraceCapture traces;

			EXPECT_FALSE(this->denoise(pass, group, m_context));
			EXPECT_EQ(traces.count(Base::Severity::Error, DenoisePass::TracerTag, "Inconsistent shared denoise group (null or mismatched-extent contribution from '" + std::string{culprit} + "') !"), 1U);
		}

		const auto zeros = imageOf([] (uint32_t, uint32_t) { return RGBA{}; });
		EXPECT_TRUE(matchesReference(this->readBack(*base[0].targetA), zeros, {}));
		EXPECT_TRUE(matchesReference(this->readBack(*base[0].targetB), zeros, {}));

		EXPECT_TRUE(this->denoise(pass, {}, m_context)) << "an empty group records nothing and succeeds";
	}

	TEST_F(DenoisePassTest, AGuideTheFrameLacksRefusesTheGroup)
	{
		const std::vector< std::tuple< Guide, const char * > > cases{
			{Guide::Depth, "The shared denoise group requires the missing depth guide !"},
			{Guide::Normals, "The shared denoise group requires the missing normals guide !"},
		};

		DenoisePass pass{this->renderer()};
		auto context = m_context;
		context.depth = nullptr;
		context.normals = nullptr;

		for ( const auto & [guide, message] : cases )
		{
			SCOPED_TRACE(message);
			const Blur blur{"ssr", guide, true, {1.0F, 1.0F, 0.0F, 0.0F}};
			Tests::TraceCapture traces;

			EXPECT_FALSE(this->denoise(pass, {this->contribution(blur)}, context));
			EXPECT_EQ(traces.count(Base::Severity::Error, DenoisePass::TracerTag, message), 1U);
		}
	}

	/* Targets recreated on a resize, at the same size and format, keep the program; the passes then draw into the new
	 * images through new framebuffers. */
	TEST_F(DenoisePassTest, RecreatedTargetsKeepTheProgramAndGetNewFramebuffers)
	{
		const std::vector< Blur > blurs{{"ssao", Guide::Depth, true, {3.0F, 1.0F, 0.0F, 0.0F}}};
		const std::vector< Contribution > group{this->contribution(blurs[0])};

		DenoisePass pass{this->renderer()};
		ASSERT_TRUE(this->denoise(pass, group, m_context));
		const auto * variant = pass.getOrCreateVariant(pass.buildLookupKey(group), group);
		ASSERT_NE(variant, nullptr);

		for ( auto * target : {group[0].targetA, group[0].targetB} )
		{
			target->destroy();
			ASSERT_TRUE(target->create(this->renderer(), Width, Height, HalfFloat, "Recreated", VK_IMAGE_USAGE_TRANSFER_SRC_BIT));
		}

		ASSERT_TRUE(this->denoise(pass, group, m_context));

		EXPECT_EQ(pass.getOrCreateVariant(pass.buildLookupKey(group), group), variant);
		ASSERT_EQ(variant->verticalViews.size(), 1U);
		EXPECT_EQ(variant->horizontalViews[0], group[0].targetA->imageView());
		EXPECT_EQ(variant->verticalViews[0], group[0].targetB->imageView());
		this->expectBlurred(blurs, group);
	}
}
