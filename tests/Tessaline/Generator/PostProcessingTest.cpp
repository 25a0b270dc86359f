/*
 * Checks the post-processing shader program by the text of its generated GLSL, by the Vulkan
 * objects built from it and by the pixels drawn through it. Small effects that each insert one
 * fixed statement are chained and handed to a generator; the drawn frame is then compared with the
 * same arithmetic done on the CPU over the input image. Tests that draw must first make the frame
 * image, whose bytes stay in memory as the reference. The renderer caches programs by key, so the
 * tests also hold that key to the identity and order of the effect objects.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <map>
#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "GeneratorFixture.hpp"
#include "PostProcessingDrawing.hpp"
#include "Graphics/PostProcessEffect.hpp"
#include "Graphics/PostProcessor.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"
#include "Tessaline/FragmentShader.hpp"
#include "Tessaline/Generator/PostProcessing.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"

namespace Ovl::Tessaline::Generator
{
	namespace
	{
		using Tests::GeneratorFixture::TargetSize;

		/** @brief The push constants of the post-processing program: frame size, time, delta time. */
		struct PostProcessingConstants
		{
			// Tests read only the size of this struct: two floats and two single floats make 16
			// bytes without padding, the figure expected of the push constant range and of both
			// stages' blocks. A member added here changes that expectation.
			std::array< float, 2 > frameSize{static_cast< float >(TargetSize), static_cast< float >(TargetSize)};
			float time{0.0F};
			float deltaTime{0.0F};
		};

		/** @brief A direct effect writing the given statements; it may fetch the frame itself or refuse. */
		class CodeEffect final : public Graphics::DirectPostProcessEffect
		{
			public:

				// The defaults give an effect that accepts and works on a colour already fetched.
				// Code that assigns ov_Fragment from the sampler has to pass true for
				// fetchesItself, or the generator writes its own fetch as well.
				explicit CodeEffect (std::string code, bool fetchesItself = false, bool refuses = false) noexcept
					: m_code{std::move(code)}, m_fetchesItself{fetchesItself}, m_refuses{refuses}
				{

				}

				// True makes the generator leave out its own texture read into ov_Fragment, so the
				// effect has to fill that variable itself.
				[[nodiscard]]
				bool overrideFragmentFetching () const noexcept override { return m_fetchesItself; }

				bool
				generateFragmentShaderCode (Generator::Abstract & /*generator*/, FragmentShader & fragmentShader) const override
				{
					// The refusal comes before any code is written, so a refusing effect adds
					// nothing to the shader.
					if ( m_refuses )
					{
						return false;
					}

					// The statement has to reach the source unchanged, because the tests look for
					// its exact text to find the place of each effect.
					Code{fragmentShader, Location::Main} << m_code;

					return true;
				}

			private:

				std::string m_code;
				bool m_fetchesItself;
				bool m_refuses;
		};

		// Inverting and halving do not commute, which makes the chain order visible: an input of
		// 0.2 gives 0.4 when inverted then halved, but 0.9 when halved then inverted.
		const std::string Invert{"ov_Fragment.rgb = vec3(1.0) - ov_Fragment.rgb;"};
		const std::string Halve{"ov_Fragment.rgb *= 0.5;"};
		/* Reads the frame mirrored left to right: the chain colour comes from the effect. */
		const std::string MirroredFetch{"ov_Fragment = texture(uPrimarySampler, vec2(1.0 - sv2DTexCoord0.x, sv2DTexCoord0.y));"};

		/* Reads every push constant, leaving the colour as it is. */
		const std::string Timed{"ov_Fragment.a *= 1.0 + 0.0 * pcPostProcessing.frameSize.x * pcPostProcessing.time * pcPostProcessing.deltaTime;"};

		/** @brief The post-processing programs on the renderer, with a frame image drawn by ImageMagick as their input. */
		class PostProcessingTest : public Tests::GeneratorFixture::PostProcessingDrawingTest
		{
			protected:

				PostProcessingTest () noexcept : PostProcessingDrawingTest{TargetSize, TargetSize} { }

				/**
				 * @brief The frame the effects read: ImageMagick's one-pixel checker in two colours, with a green block in
				 * the top left corner so that a flip or a shift shows, as RGBA8.
				 */
				void
				drawChecker ()
				{
					const Tests::ScratchDirectory directory;
					const auto raw = directory / "checker.rgba";
					const auto size = std::to_string(TargetSize) + "x" + std::to_string(TargetSize);

					// The rectangle includes both corners, so the block is 6 by 3 pixels. The
					// "rgba:" prefix writes bare texels without a header, four bytes each at depth
					// 8, which is what the size check and the texel lookup below count on.
					ASSERT_EQ(Tests::runTool({"convert", "-size", size, "pattern:gray50", "+level-colors", "#1060d0,#f0a020",
						"-fill", "#40ff40", "-draw", "rectangle 0,0 5,2", "-alpha", "opaque", "-depth", "8", "rgba:" + raw.string()}), 0);

					std::ifstream file{raw, std::ios::binary};
					// Stream buffer iterators copy the raw bytes, without the whitespace skipping
					// of formatted input. A file that did not open yields no bytes, and the size
					// check on the next line then stops the test.
					m_checker.assign(std::istreambuf_iterator< char >{file}, std::istreambuf_iterator< char >{});
					ASSERT_EQ(m_checker.size(), static_cast< size_t >(TargetSize) * TargetSize * 4);
				}

				/** @brief The checker's texel. */
				[[nodiscard]]
				std::array< uint8_t, 4 >
				checkerTexel (uint32_t x, uint32_t y) const
				{
					// Rows follow each other without padding, so texel (1, 0) starts at byte 4 and
					// texel (0, 1) at TargetSize * 4. Nothing checks the range: the image must
					// have been drawn, and both coordinates must be below TargetSize.
					const auto * texel = &m_checker[(static_cast< size_t >(y) * TargetSize + x) * 4];

					return {texel[0], texel[1], texel[2], texel[3]};
				}

				/** @brief The frame image with the checker, sampled with nearest filtering. */
				void
				makeFrameImage ()
				{
					// A fatal assertion returns only from the function that holds it. This wrapper
					// makes a failure inside the helper end this function too, before an
					// incomplete image is uploaded.
					ASSERT_NO_FATAL_FAILURE(this->drawChecker());
					// The class name is needed because this method hides the base class's method
					// of the same name. The checker has one texel for each pixel of the target;
					// with nearest filtering neighbours of the one-pixel pattern do not mix, so
					// exact comparison is possible.
					ASSERT_NO_FATAL_FAILURE(PostProcessingDrawingTest::makeFrameImage(m_checker, VK_FILTER_NEAREST));
				}

				// Empty until drawChecker fills it; afterwards it is the reference behind
				// checkerTexel.
				std::vector< uint8_t > m_checker;
		};

		/** @brief Each pixel of the frame against the reference the test computes from the checker texel, within the tolerance (steps of 1/255). */
		template< typename reference_t >
		void
		expectFrame (const Tests::Offscreen::Image & frame, const reference_t & reference, int tolerance)
		{
			// An invalid frame ends only this helper, not the test that called it, though the test
			// is already marked as failed.
			ASSERT_TRUE(frame.isValid());

			size_t mismatches = 0;

			for ( uint32_t y = 0; y < TargetSize; ++y )
			{
				for ( uint32_t x = 0; x < TargetSize; ++x )
				{
					const auto got = Tests::Offscreen::pixelAt(frame, x, y);
					// The reference answers in whole steps of 0 to 255 as signed integers, so that
					// the difference below can be negative before its absolute value is taken.
					// Alpha is not compared.
					const std::array< int, 3 > expected = reference(x, y);

					for ( size_t channel = 0; channel < 3; ++channel )
					{
						// The order of the two conditions matters: the counter moves only for a
						// channel out of tolerance. All mismatches are counted, but just the first
						// eight are printed. With a tolerance of 1, 129 passes for an expected 128
						// and 130 does not.
						if ( std::abs(static_cast< int >(got[channel]) - expected[channel]) > tolerance && mismatches++ < 8 )
						{
							ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << channel << ": " << static_cast< int >(got[channel]) << " instead of " << expected[channel];
						}
					}
				}
			}

			EXPECT_EQ(mismatches, 0U);
		}
	}

	TEST_F(PostProcessingTest, ZeroToThreeEffectsCompileAndShareTheLayoutAndPushConstants)
	{
		OVALIS_REQUIRE_TOOL("spirv-val");

		const auto invert = std::make_shared< CodeEffect >(Invert);
		const auto halve = std::make_shared< CodeEffect >(Halve);
		const auto mirrored = std::make_shared< CodeEffect >(MirroredFetch, true);
		const auto timed = std::make_shared< CodeEffect >(Timed);

		// The mirrored effect stands first in its chain because it assigns the whole colour:
		// placed later, it would throw away the work of the effects before it.
		const std::vector< PostProcessing::Effects > chains{{}, {invert}, {invert, halve}, {mirrored, invert, timed}};

		for ( const auto & effects : chains )
		{
			SCOPED_TRACE(::testing::Message() << effects.size() << " effects");

			auto generator = this->makeGenerator(effects);
			ASSERT_TRUE(generator->generateShaderProgram(this->renderer(), "460", "core"));

			const auto & program = *generator->shaderProgram();
			ASSERT_NO_FATAL_FAILURE(Tests::GeneratorFixture::expectStagesCompile(program));

			EXPECT_EQ(program.vertexShader()->name(), "PostProcessingVertexShader");
			EXPECT_EQ(program.fragmentShader()->name(), "PostProcessingFragmentShader");

			/* The input set is set 0 although its type is PerModel: the post-processor's layout of four samplers. */
			EXPECT_EQ(program.setIndexes().set(SetType::PerModel), 0U);
			ASSERT_EQ(program.fragmentShader()->samplers().size(), 1U);
			EXPECT_EQ(program.fragmentShader()->samplers()[0].set(), 0U);
			EXPECT_EQ(program.fragmentShader()->samplers()[0].binding(), 0U);

			const auto & layout = *program.pipelineLayout();
			ASSERT_EQ(layout.setLayouts().size(), 1U);
			EXPECT_EQ(layout.setLayouts()[0], Graphics::PostProcessor::getDescriptorSetLayout(this->renderer().layoutManager()));

			/* One 16-byte range for both stages, matching the block each stage declares. */
			ASSERT_EQ(layout.pushConstantRanges().size(), 1U);
			EXPECT_EQ(layout.pushConstantRanges()[0].stageFlags, static_cast< VkShaderStageFlags >(VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT));
			EXPECT_EQ(layout.pushConstantRanges()[0].size, sizeof(PostProcessingConstants));

			// The casts give both pointers one type, which the braced list needs for the loop
			// variable to be deduced.
			for ( const auto * stage : {static_cast< const AbstractShader * >(program.vertexShader()), static_cast< const AbstractShader * >(program.fragmentShader())} )
			{
				ASSERT_EQ(stage->pushConstantBlocks().size(), 1U);
				EXPECT_EQ(stage->pushConstantBlocks()[0].bytes(), sizeof(PostProcessingConstants));
			}

			/* An effect reading the push constants finds them where the post-processor writes them. */
			if ( std::ranges::find(effects, timed) != effects.end() )
			{
				// Only the longest chain holds the timed effect. Reflection gives the layout as
				// the compiler sees it, independent of the sizes the generator reports for its own
				// blocks.
				const auto blocks = Tests::reflectBlocks(Tests::ShaderStage::Fragment, program.fragmentShader()->sourceCode());
				ASSERT_TRUE(blocks.contains("PostProcessing")) << program.fragmentShader()->sourceCode();
				EXPECT_EQ(blocks.at("PostProcessing").size, 16);
				// The vec2 takes bytes 0 to 7, so time starts at 8 and deltaTime at 12, ending the
				// block at 16.
				EXPECT_EQ(blocks.at("PostProcessing").offsets, (std::map< std::string, int32_t >{{"frameSize", 0}, {"time", 8}, {"deltaTime", 12}}));
			}

			/* Without effects, the sampled colour goes straight out; with them, through "ov_Fragment", fetched unless an effect fetches. */
			const auto & fragment = program.fragmentShader()->sourceCode();
			// The position of the generator's own fetch, or npos when there is none. It serves
			// twice: as proof of who fetches, and as the place where the search for the effects'
			// code begins.
			const auto fetch = fragment.find("ov_Fragment = texture(uPrimarySampler, sv2DTexCoord0);");

			if ( effects.empty() )
			{
				EXPECT_EQ(fragment.find("ov_Fragment"), std::string::npos);
				EXPECT_NE(fragment.find("svOutputFragment = texture(uPrimarySampler, sv2DTexCoord0);"), std::string::npos) << fragment;
				continue;
			}

			EXPECT_NE(fragment.find("vec4 ov_Fragment;"), std::string::npos) << fragment;
			EXPECT_NE(fragment.find("svOutputFragment = ov_Fragment;"), std::string::npos) << fragment;
			// Both sides are booleans: the fetch is missing exactly when the mirrored effect leads
			// the chain. For the inverting effect alone, the fetch is found and both sides are
			// false.
			EXPECT_EQ(fetch == std::string::npos, effects.front() == mirrored) << fragment;

			/* The effects' code in chain order, after the fetch. */
			size_t previous = fetch == std::string::npos ? 0 : fetch;

			for ( const auto & effect : effects )
			{
				const auto & code = effect == invert ? Invert : (effect == halve ? Halve : (effect == timed ? Timed : MirroredFetch));
				// Searching from the previous match makes an effect that is out of order come back
				// as npos. The search starts at that match and not after it, which is enough
				// because no chain here holds the same effect twice.
				const auto at = fragment.find(code, previous);
				ASSERT_NE(at, std::string::npos) << code << "\n" << fragment;
				previous = at;
			}

			EXPECT_LT(previous, fragment.find("svOutputFragment = ov_Fragment;"));
		}

		/* The input layout: four combined image samplers at bindings 0 to 3 for the fragment stage, made once. */
		const auto inputLayout = Graphics::PostProcessor::getDescriptorSetLayout(this->renderer().layoutManager());
		ASSERT_NE(inputLayout, nullptr);
		// Fetching the layout by its name has to give the one the post-processor returns, so that
		// the programs and the descriptor sets written for them agree on one layout.
		EXPECT_EQ(inputLayout, this->renderer().layoutManager().getDescriptorSetLayout("PostProcessorService"));
		ASSERT_EQ(inputLayout->bindings().size(), 4U);

		for ( uint32_t binding = 0; binding < 4; ++binding )
		{
			EXPECT_EQ(inputLayout->bindings()[binding].binding, binding);
			EXPECT_EQ(inputLayout->bindings()[binding].descriptorType, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
			EXPECT_EQ(inputLayout->bindings()[binding].descriptorCount, 1U);
			EXPECT_EQ(inputLayout->bindings()[binding].stageFlags, static_cast< VkShaderStageFlags >(VK_SHADER_STAGE_FRAGMENT_BIT));
		}
	}

	TEST_F(PostProcessingTest, TheStatesNeitherTestDepthNorBlendNorCull)
	{
		auto generator = this->makeGenerator({});
		ASSERT_TRUE(generator->generateShaderProgram(this->renderer(), "460", "core"));

		const auto & pipeline = *generator->shaderProgram()->graphicsPipeline();
		EXPECT_EQ(pipeline.rasterizationState().cullMode, static_cast< VkCullModeFlags >(VK_CULL_MODE_NONE));
		EXPECT_EQ(pipeline.depthStencilState().depthTestEnable, VK_FALSE);
		EXPECT_EQ(pipeline.depthStencilState().depthWriteEnable, VK_FALSE);
		ASSERT_EQ(pipeline.colorBlendAttachments().size(), 1U);
		// Without blending the program's colour replaces what the target held. The mask 0xF is the
		// red, green, blue and alpha bits, 1 + 2 + 4 + 8.
		EXPECT_EQ(pipeline.colorBlendAttachments()[0].blendEnable, VK_FALSE);
		EXPECT_EQ(pipeline.colorBlendAttachments()[0].colorWriteMask, static_cast< VkColorComponentFlags >(0xF));
		// Viewport and scissor are not fixed in the pipeline, so whoever draws with it has to set
		// both on the command buffer first.
		EXPECT_TRUE(pipeline.hasDynamicState(VK_DYNAMIC_STATE_VIEWPORT));
		EXPECT_TRUE(pipeline.hasDynamicState(VK_DYNAMIC_STATE_SCISSOR));
	}

	TEST_F(PostProcessingTest, WithoutEffectsTheProgramCopiesTheFrameExactly)
	{
		OVALIS_REQUIRE_TOOL("convert");
		ASSERT_NO_FATAL_FAILURE(this->makeFrameImage());

		// The tolerance is 0: with one texel per pixel and no arithmetic on the colour, the bytes
		// are expected back unchanged.
		expectFrame(this->generateAndDraw({}), [this] (uint32_t x, uint32_t y) {
			const auto texel = this->checkerTexel(x, y);

			return std::array< int, 3 >{texel[0], texel[1], texel[2]};
		}, 0);
	}

	TEST_F(PostProcessingTest, TheEffectsRewriteTheColourInChainOrder)
	{
		OVALIS_REQUIRE_TOOL("convert");
		ASSERT_NO_FATAL_FAILURE(this->makeFrameImage());

		const auto invert = std::make_shared< CodeEffect >(Invert);
		const auto halve = std::make_shared< CodeEffect >(Halve);
		const auto mirrored = std::make_shared< CodeEffect >(MirroredFetch, true);

		/* Reference formulas on the 8-bit input; the program works in floats, so one step either way. */
		const auto unit = [] (uint8_t value) { return static_cast< float >(value) / 255.0F; };
		// Rounds to the nearest step. The tolerance is needed where a result falls between two
		// steps: a red of 16, inverted and halved, is 239 / 2 = 119.5, and either 119 or 120 is a
		// right answer.
		const auto step = [] (float value) { return static_cast< int >(std::lround(value * 255.0F)); };

		struct Case
		{
			const char * name;
			PostProcessing::Effects effects;
			bool mirroredInput;
			// A plain function pointer is enough, since the formulas below capture nothing.
			float (* formula) (float);
		};

		const std::vector< Case > cases{
			{"invert then halve", {invert, halve}, false, [] (float in) { return 0.5F * (1.0F - in); }},
			{"halve then invert", {halve, invert}, false, [] (float in) { return 1.0F - 0.5F * in; }},
			{"mirrored fetch then invert", {mirrored, invert}, true, [] (float in) { return 1.0F - in; }}
		};

		for ( const auto & [name, effects, mirroredInput, formula] : cases )
		{
			SCOPED_TRACE(name);

			// The init captures turn the structured bindings into ordinary members of the lambda,
			// which also works where bindings cannot be captured directly.
			expectFrame(this->generateAndDraw(effects), [&, mirroredInput = mirroredInput, formula = formula] (uint32_t x, uint32_t y) {
				// Pixel x samples at (x + 0.5) / TargetSize; one minus that is the centre of texel
				// TargetSize - 1 - x, so column 0 is compared with the last column.
				const auto texel = this->checkerTexel(mirroredInput ? TargetSize - 1 - x : x, y);

				return std::array< int, 3 >{step(formula(unit(texel[0]))), step(formula(unit(texel[1]))), step(formula(unit(texel[2])))};
			}, 1);
		}
	}

	TEST_F(PostProcessingTest, TheKeyNamesEachEffectObjectInChainOrder)
	{
		const auto first = std::make_shared< CodeEffect >(Invert);
		const auto second = std::make_shared< CodeEffect >(Halve);
		// Same code as the first effect but another object, which tells a key made from identity
		// apart from one made from text.
		const auto sameKind = std::make_shared< CodeEffect >(Invert);

		// The expected key is put together by hand in the generator's order: a tag, the render
		// pass handle, the number of effects, then one serial per effect. A field added to the
		// generator's key has to be added here too.
		Base::ExactKey expected;
		expected.appendText("PostProcessing").appendNumber(reinterpret_cast< uint64_t >(m_offscreen->renderPass()->handle()))
			.appendNumber(2).appendNumber(first->effectSerial()).appendNumber(second->effectSerial());
		EXPECT_EQ(this->makeGenerator({first, second})->computeProgramCacheKey().bytes(), expected.bytes());

		const auto key = [this] (PostProcessing::Effects effects) {
			// The bytes are copied into a string because the generator and its key are temporaries
			// that end with this statement.
			return std::string{this->makeGenerator(std::move(effects))->computeProgramCacheKey().bytes()};
		};

		EXPECT_EQ(key({first, second}), key({first, second}));
		EXPECT_NE(key({first, second}), key({second, first}));
		EXPECT_NE(key({first, second}), key({sameKind, second}));
		EXPECT_NE(key({first}), key({first, second}));
		EXPECT_NE(key({}), key({first}));

		/* A second run with the same objects is the cached program. */
		auto generator = this->makeGenerator({first, second});
		ASSERT_TRUE(generator->generateShaderProgram(this->renderer(), "460", "core"));
		// The counter is read after the first generation, so the one hit expected below can come
		// only from the second.
		const auto hits = this->renderer().programCacheHits();
		auto again = this->makeGenerator({first, second});
		ASSERT_TRUE(again->generateShaderProgram(this->renderer(), "460", "core"));
		EXPECT_EQ(again->shaderProgram(), generator->shaderProgram());
		EXPECT_EQ(this->renderer().programCacheHits(), hits + 1);
	}

	TEST_F(PostProcessingTest, AnEffectMadeWhereADestroyedOneLivedGetsItsOwnProgram)
	{
		OVALIS_REQUIRE_TOOL("convert");
		ASSERT_NO_FATAL_FAILURE(this->makeFrameImage());

		/* One place in memory for two effects in turn: the second has the address of the first. */
		alignas(CodeEffect) std::array< std::byte, sizeof(CodeEffect) > storage{};
		const auto inPlace = [&storage] (const std::string & code) {
			// Placement new allocates nothing, so the deleter only runs the destructor. The
			// storage is declared before both pointers and therefore outlives them.
			return std::shared_ptr< CodeEffect >{new (storage.data()) CodeEffect{code}, [] (CodeEffect * effect) { effect->~CodeEffect(); }};
		};

		auto inverting = inPlace(Invert);
		expectFrame(this->generateAndDraw({inverting}), [this] (uint32_t x, uint32_t y) {
			const auto texel = this->checkerTexel(x, y);

			return std::array< int, 3 >{255 - texel[0], 255 - texel[1], 255 - texel[2]};
		}, 1);

		const auto * address = inverting.get();
		// The key has to be taken while the first effect still lives. The address above is kept
		// for comparison only and is not followed after the reset.
		const auto oldKey = std::string{this->makeGenerator({inverting})->computeProgramCacheKey().bytes()};
		// This frees the place only if no other owner of the effect is left; the next effect is
		// built over the same bytes.
		inverting.reset();

		/* The inverting program stays cached; the halving effect at the same address must not be served it. */
		const auto halving = inPlace(Halve);
		// The precondition of the whole test: at a different address, the comparison of the keys
		// would prove nothing.
		ASSERT_EQ(halving.get(), address);
		EXPECT_NE(std::string{this->makeGenerator({halving})->computeProgramCacheKey().bytes()}, oldKey);

		expectFrame(this->generateAndDraw({halving}), [this] (uint32_t x, uint32_t y) {
			const auto texel = this->checkerTexel(x, y);

			// Integer halving that rounds a half up: 5 gives 3 and 4 gives 2. The tolerance of 1
			// covers a target that rounds the half down.
			return std::array< int, 3 >{(texel[0] + 1) / 2, (texel[1] + 1) / 2, (texel[2] + 1) / 2};
		}, 1);
	}

	TEST_F(PostProcessingTest, AnEffectThatRefusesFailsTheGenerationAndNothingIsCached)
	{
		const auto halve = std::make_shared< CodeEffect >(Halve);

		/* An effect that refuses its code, and a missing effect. */
		for ( const auto & failing : {std::make_shared< CodeEffect >(Invert, false, true), std::shared_ptr< CodeEffect >{}} )
		{
			SCOPED_TRACE(failing != nullptr ? "refusing effect" : "null effect");
			Tests::TraceCapture traces;

			// The halving effect succeeds first, so the failure arrives when part of the chain's
			// code has already been written. The trace capture has to exist before the generation
			// starts.
			auto generator = this->makeGenerator({halve, failing});

			EXPECT_FALSE(generator->generateShaderProgram(this->renderer(), "460", "core"));
			EXPECT_EQ(traces.count(Base::Severity::Error, "PostProcessing", "Unable to generate fragment shader code for a post-processing effect !"), 1U);
			// The key is computed for the chain with the null effect as well, so the key
			// computation has to cope with a missing effect.
			EXPECT_EQ(this->renderer().findCachedProgram(generator->computeProgramCacheKey()), nullptr);
		}
	}
}
