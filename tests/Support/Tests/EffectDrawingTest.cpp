#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "Base/PixelFactory/FileIO.hpp"
#include "Support/EffectDrawing.hpp"
#include "Support/ImageReadback.hpp"
#include "Support/PortableFloatMap.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"

namespace Ovl::Tests::Offscreen
{
	namespace
	{
		constexpr uint32_t Width{16};
		constexpr uint32_t Height{12};
		constexpr size_t Texels{static_cast< size_t >(Width) * Height};

		/** @brief The stored reference of the shading pass over knownInputs(), written by shadingReference(). */
		const std::filesystem::path ShadingReference{"Support/Tests/References/EffectShading.pfm"};

		/**
		 * @brief Inputs whose texels all differ, so that a flip, a shift or two inputs swapped show: an HDR colour ramp
		 * (scaled by colorScale; its alpha is not), depth growing along the rows from the top left, unit normals
		 * turning around the view axis across the columns and away from it down the rows (alpha 0.5).
		 */
		EffectInputImages
		knownInputs (VkFormat colorFormat = VK_FORMAT_R16G16B16A16_SFLOAT, float colorScale = 1.0F)
		{
			EffectInputImages inputs{
				.color = FloatImage{Width, Height, Base::PixelFactory::ChannelMode::RGBA},
				.colorFormat = colorFormat,
				.depth = std::vector< float >(Texels),
				.normals = FloatImage{Width, Height, Base::PixelFactory::ChannelMode::RGBA}
			};

			for ( uint32_t y = 0; y < Height; ++y )
			{
				for ( uint32_t x = 0; x < Width; ++x )
				{
					const auto texel = static_cast< size_t >(y) * Width + x;
					const auto fx = static_cast< float >(x);
					const auto fy = static_cast< float >(y);
					auto * color = inputs.color.data().data() + texel * 4;
					color[0] = colorScale * (0.1F + 0.2F * fx);
					color[1] = colorScale * (0.05F + 0.25F * fy);
					color[2] = colorScale * (0.3F + 0.1F * static_cast< float >((x + 2 * y) % 7));
					color[3] = 0.2F + 0.05F * fy;

					inputs.depth[texel] = 0.05F + 0.9F * (static_cast< float >(texel) + 0.5F) / static_cast< float >(Texels);

					const float away = 1.3F * (fy + 0.5F) / static_cast< float >(Height);
					const float around = 2.0F * std::numbers::pi_v< float > * (fx + 0.5F) / static_cast< float >(Width);
					auto * normal = inputs.normals.data().data() + texel * 4;
					normal[0] = std::sin(away) * std::cos(around);
					normal[1] = std::sin(away) * std::sin(around);
					normal[2] = std::cos(away);
					normal[3] = 0.5F;
				}
			}

			return inputs;
		}

		/** @brief A fragment stage of a test pass: the inputs' samplers, vUV in, outColor out, and the body of main(). */
		std::string
		fragmentSource (const std::string & body)
		{
			return std::string{"#version 450\n"} + EffectInputs::Declarations +
				"layout(location = 0) in vec2 vUV;\n"
				"layout(location = 0) out vec4 outColor;\n"
				"void main ()\n{\n"
				"\tconst vec4 color = texture(uColor, vUV);\n"
				"\tconst float depth = texture(uDepth, vUV).r;\n"
				"\tconst vec4 normal = texture(uNormals, vUV);\n" + body + "}\n";
		}

		/* The colour dimmed with the depth (a fog-like exp(-2 depth)) plus a quarter of a light along (0.36, 0.48, 0.8) on the normal. */
		const std::string ShadingBody{
			"\tconst float light = max(dot(normal.xyz, vec3(0.36, 0.48, 0.8)), 0.0);\n"
			"\toutColor = vec4(color.rgb * exp(-2.0 * depth) + 0.25 * light, color.a);\n"};

		/** @brief What one texel of a pass writes, computed on the CPU from the inputs as uploaded. */
		using TexelFormula = std::function< std::array< float, 4 > (const float * color, float depth, const float * normal) >;

		/** @brief The shading body on the CPU; the depth's factor is given so that a wrong reference can be made from it. */
		std::array< float, 4 >
		shading (const float * color, float depth, const float * normal, float depthFactor = -2.0F)
		{
			const float light = std::max(normal[0] * 0.36F + normal[1] * 0.48F + normal[2] * 0.8F, 0.0F);
			const float fog = std::exp(depthFactor * depth);

			return {color[0] * fog + 0.25F * light, color[1] * fog + 0.25F * light, color[2] * fog + 0.25F * light, color[3]};
		}

		/** @brief The image a formula gives over the inputs, texel by texel, the rows read from the bottom when flipped. */
		FloatImage
		evaluate (const EffectInputImages & inputs, const TexelFormula & formula, bool flipped = false)
		{
			FloatImage result{Width, Height, Base::PixelFactory::ChannelMode::RGBA};

			for ( uint32_t y = 0; y < Height; ++y )
			{
				for ( uint32_t x = 0; x < Width; ++x )
				{
					const auto source = static_cast< size_t >(flipped ? Height - 1 - y : y) * Width + x;
					const auto texel = formula(inputs.color.data().data() + source * 4, inputs.depth[source], inputs.normals.data().data() + source * 4);
					std::memcpy(result.data().data() + (static_cast< size_t >(y) * Width + x) * 4, texel.data(), sizeof(texel));
				}
			}

			return result;
		}

		/** @brief The shading over the inputs on the CPU: the computation that writes the stored reference. */
		FloatImage
		shadingReference (const EffectInputImages & inputs)
		{
			return evaluate(inputs, [] (const float * color, float depth, const float * normal) { return shading(color, depth, normal); });
		}

		/** @brief An 8-bit picture of the float image, each value taken to its nearest step (what an RGBA8 target stores). */
		Image
		steps (const FloatImage & image)
		{
			Image result{image.width(), image.height(), Base::PixelFactory::ChannelMode::RGBA};
			std::ranges::transform(image.data(), result.data().begin(), toStep);

			return result;
		}

		/* The GPU computes exp() and the light to within a few float steps, then stores a half (a relative 2^-11, or 2^-10 truncated). */
		constexpr FloatTolerance ShadingTolerance{.absolute = 1e-3F, .relative = 1e-3F};

		/** @brief The effect fixture on a Width × Height target. */
		class EffectDrawingTest : public EffectTest
		{
			protected:

				EffectDrawingTest () noexcept : EffectTest{Width, Height} { }
		};
	}

	/* Every finite half goes back to itself; values between halves go to the nearest, ties to the even one. */
	TEST(HalfFloatTest, AFloatBecomesTheNearestHalfTiesToEven)
	{
		for ( uint32_t half = 0; half <= 0xFFFFU; ++half )
		{
			const auto value = halfToFloat(static_cast< uint16_t >(half));

			if ( !std::isnan(value) )
			{
				ASSERT_EQ(floatToHalf(value), half) << "half 0x" << std::hex << half;
			}
		}

		const auto power = [] (int exponent) { return std::ldexp(1.0F, exponent); };

		struct Case
		{
			const char * label;
			float value;
			uint16_t half;
		};

		const std::array< Case, 12 > cases{{
			{"1 + 2^-11 ties down to the even 1", 1.0F + power(-11), 0x3C00},
			{"1 + 3 x 2^-11 ties up to the even 1 + 2^-9", 1.0F + 3.0F * power(-11), 0x3C02},
			{"just above a tie goes up", 1.0F + power(-11) + power(-20), 0x3C01},
			{"a carry out of the mantissa moves to the next exponent", 2.0F - power(-12), 0x4000},
			{"65504 is the largest half", 65504.0F, 0x7BFF},
			{"below 65520 stays at 65504", 65519.0F, 0x7BFF},
			{"65520 rounds to infinity", 65520.0F, 0x7C00},
			{"half the smallest subnormal ties to zero", power(-25), 0x0000},
			{"above it the smallest subnormal", 1.5F * power(-25), 0x0001},
			{"the largest subnormal rounding up to the smallest normal", power(-14) - power(-25), 0x0400},
			{"a negative zero keeps its sign", -0.0F, 0x8000},
			{"an infinity", -std::numeric_limits< float >::infinity(), 0xFC00},
		}};

		for ( const auto & entry : cases )
		{
			EXPECT_EQ(floatToHalf(entry.value), entry.half) << entry.label;
		}

		const auto nan = floatToHalf(std::numeric_limits< float >::quiet_NaN());
		EXPECT_EQ(nan & 0x7C00U, 0x7C00U);
		EXPECT_NE(nan & 0x03FFU, 0U) << "a NaN stays a NaN, not an infinity";
	}

	/* A map of two rows: the first row of the file is the bottom one; either byte order; the alpha comes back opaque. */
	TEST(PortableFloatMapTest, TheRowsRunFromTheBottomInEitherByteOrder)
	{
		/* 2 × 2: top row (1, 2, 3) (4, 5, 6), bottom row (7, 8, 9) (10, 11, 12). */
		const std::array< float, 12 > fileOrder{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6};
		const auto mapOf = [&fileOrder] (const std::string & header, bool bigEndian) {
			std::string bytes = header;

			for ( const auto value : fileOrder )
			{
				auto word = std::bit_cast< uint32_t >(value);
				word = bigEndian ? __builtin_bswap32(word) : word;
				bytes.append(reinterpret_cast< const char * >(&word), sizeof(word));
			}

			return bytes;
		};

		const auto little = mapOf("PF\n2 2\n-1.0\n", false);

		for ( const auto & bytes : {little, mapOf("PF\n2 2\n1.0\n", true)} )
		{
			std::string problem;
			const auto image = decodePFM(bytes, problem);
			ASSERT_TRUE(image.isValid()) << problem;
			ASSERT_EQ(image.width(), 2U);
			ASSERT_EQ(image.height(), 2U);
			EXPECT_EQ(image.data(), (std::vector< float >{1, 2, 3, 1, 4, 5, 6, 1, 7, 8, 9, 1, 10, 11, 12, 1}));
		}

		/* Written again, the map is the same bytes (the alpha is dropped). */
		std::string problem;
		auto image = decodePFM(little, problem);
		image.data()[3] = 0.25F;
		EXPECT_EQ(encodePFM(image), little);
	}

	/* A map that is not a whole three-channel float map is refused, with the reason. */
	TEST(PortableFloatMapTest, AMapThatIsNotWholeIsRefused)
	{
		const std::string texels(2 * 2 * 3 * sizeof(float), '\0');

		struct Case
		{
			const char * label;
			std::string bytes;
			const char * reason;
		};

		const std::array< Case, 6 > cases{{
			{"a one-channel map", "Pf\n2 2\n-1.0\n" + std::string(2 * 2 * sizeof(float), '\0'), "no \"PF\" magic"},
			{"no scale", "PF\n2 2\n", "does not give a size"},
			{"a zero scale", "PF\n2 2\n0.0\n" + texels, "non-zero scale"},
			{"a zero width", "PF\n0 2\n-1.0\n" + texels, "does not give a size"},
			{"a texel short", "PF\n2 2\n-1.0\n" + texels.substr(12), "not the 48 of 2x2"},
			{"bytes past the end", "PF\n2 2\n-1.0\n" + texels + "x", "holds 49 bytes"},
		}};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.label);
			std::string problem;
			EXPECT_FALSE(decodePFM(entry.bytes, problem).isValid());
			EXPECT_NE(problem.find(entry.reason), std::string::npos) << problem;
		}
	}

	/* The stored reference of the shading pass is what its CPU formula writes today (OVALIS_WRITE_REFERENCES=1 writes it again). */
	TEST(StoredReferenceTest, TheShadingReferenceIsWhatItsCPUFormulaWrites)
	{
		EXPECT_TRUE(storedReferenceIsCurrent(ShadingReference, shadingReference(asUploaded(knownInputs()))));
	}

	/* A stored reference that another computation would write is not current, and the message says how to write it again. */
	TEST(StoredReferenceTest, AReferenceUnlikeItsComputationIsNotCurrent)
	{
		const ScratchDirectory scratch;
		ScopedEnvironment environment;
		environment.set(ArtefactDirectoryVariable, scratch.path().string());
		/* Not even a run that writes the references writes this one. */
		environment.unset(WriteReferencesVariable);

		auto changed = shadingReference(asUploaded(knownInputs()));
		changed.data()[5 * 4 + 1] *= 1.001F;

		const auto result = storedReferenceIsCurrent(ShadingReference, changed);
		EXPECT_FALSE(result);
		EXPECT_NE(std::string{result.message()}.find(std::string{WriteReferencesVariable} + "=1 to write it again"), std::string::npos) << result.message();
	}

	/*
	 * Fullscreen passes over the known inputs against their CPU formulas: the shading into HDR and 8-bit targets, and
	 * each input passed through, which shows the orientation of vUV and that every input reaches its binding unchanged.
	 */
	TEST_F(EffectDrawingTest, AFullscreenPassOverKnownInputsMatchesItsCPUFormula)
	{
		const auto passThrough = [] (const float * color, float, const float *) { return std::array< float, 4 >{color[0], color[1], color[2], color[3]}; };
		const auto depthAndNormal = [] (const float *, float depth, const float * normal) { return std::array< float, 4 >{depth, normal[0], normal[1], normal[2]}; };
		const auto shaded = [] (const float * color, float depth, const float * normal) { return shading(color, depth, normal); };

		struct Case
		{
			const char * label;
			VkFormat colorFormat;
			float colorScale;
			std::string body;
			TexelFormula formula;
			VkFormat outputFormat;
			FloatTolerance tolerance;
		};

		const std::array< Case, 4 > cases{{
			{"shading-hdr", VK_FORMAT_R16G16B16A16_SFLOAT, 1.0F, ShadingBody, shaded, VK_FORMAT_R16G16B16A16_SFLOAT, ShadingTolerance},
			/* A linear sample at a texel's centre is the texel, to within the last bit of its weights. */
			{"colour", VK_FORMAT_R16G16B16A16_SFLOAT, 1.0F, "\toutColor = color;\n", passThrough, VK_FORMAT_R16G16B16A16_SFLOAT, {.relative = 1e-3F}},
			/* Nearest samples into a 32-bit float target: exactly the depth and the halves of the normal. */
			{"depth-normal", VK_FORMAT_R16G16B16A16_SFLOAT, 1.0F, "\toutColor = vec4(depth, normal.xyz);\n", depthAndNormal, VK_FORMAT_R32G32B32A32_SFLOAT, {}},
			/* 8-bit colour in and out: the stored steps within one of the formula's. */
			{"shading-rgba8", VK_FORMAT_R8G8B8A8_UNORM, 0.3F, ShadingBody, shaded, VK_FORMAT_R8G8B8A8_UNORM, {}},
		}};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.label);
			ASSERT_NO_FATAL_FAILURE(this->setInputs(knownInputs(entry.colorFormat, entry.colorScale)));

			const auto pass = this->fullscreenPass(fragmentSource(entry.body));
			ASSERT_TRUE(pass);
			const auto expected = evaluate(m_inputs->values(), entry.formula);

			if ( entry.outputFormat == VK_FORMAT_R8G8B8A8_UNORM )
			{
				EXPECT_TRUE(matchesReference(this->drawBytes(pass), steps(expected), {.channel = 1, .pixelsOut = 0}, entry.label));
			}
			else
			{
				EXPECT_TRUE(matchesReference(this->drawFloats(entry.outputFormat, pass), expected, entry.tolerance, entry.label));
			}
		}
	}

	/* The shading pass against the stored reference its CPU formula wrote (the file holds no alpha). */
	TEST_F(EffectDrawingTest, TheShadingPassMatchesItsStoredReference)
	{
		ASSERT_NO_FATAL_FAILURE(this->setInputs(knownInputs()));
		const auto pass = this->fullscreenPass(fragmentSource(ShadingBody));
		ASSERT_TRUE(pass);

		const auto stored = loadReference(ShadingReference);
		ASSERT_TRUE(stored.isValid());

		auto tolerance = ShadingTolerance;
		tolerance.channels = 3;
		EXPECT_TRUE(matchesReference(this->drawFloats(VK_FORMAT_R16G16B16A16_SFLOAT, pass), stored, tolerance, "stored"));
	}

	/* A reference that is wrong (read upside down, as a pass whose vUV ran from the bottom would draw) fails and leaves the three images. */
	TEST_F(EffectDrawingTest, AWrongReferenceFailsAndLeavesTheThreeImages)
	{
		const ScratchDirectory scratch;
		ScopedEnvironment environment;
		environment.set(ArtefactDirectoryVariable, scratch.path().string());

		ASSERT_NO_FATAL_FAILURE(this->setInputs(knownInputs()));
		const auto pass = this->fullscreenPass(fragmentSource(ShadingBody));
		ASSERT_TRUE(pass);
		const auto got = this->drawFloats(VK_FORMAT_R16G16B16A16_SFLOAT, pass);
		ASSERT_TRUE(got.isValid());

		const auto upsideDown = evaluate(m_inputs->values(), [] (const float * color, float depth, const float * normal) { return shading(color, depth, normal); }, true);
		EXPECT_NONFATAL_FAILURE(EXPECT_TRUE(matchesReference(got, upsideDown, ShadingTolerance, "upside-down")), "texels differ by more than");

		const auto result = matchesReference(got, upsideDown, ShadingTolerance, "upside-down");
		ASSERT_FALSE(result);
		const std::string message = result.message();

		for ( const auto * kind : {"got", "expected", "difference"} )
		{
			SCOPED_TRACE(kind);
			const auto path = scratch / (std::string{"EffectDrawingTest.AWrongReferenceFailsAndLeavesTheThreeImages.upside-down."} + kind + ".png");
			EXPECT_NE(message.find(path.string()), std::string::npos) << message;

			Image image;
			ASSERT_TRUE(Base::PixelFactory::FileIO::read(path, image, {false, false, Base::PixelFactory::ChannelMode::RGBA})) << path;
			EXPECT_EQ(image.width(), Width);
			EXPECT_EQ(image.height(), Height);
		}

		/* The same image against the right reference passes: it is the reference that is wrong. */
		EXPECT_TRUE(matchesReference(got, shadingReference(m_inputs->values()), ShadingTolerance, "right"));
	}

	/* An effect that draws into a target of its own hands its texture back; it is read in the layout it rests in (here the normals, shader-readable). */
	TEST_F(EffectDrawingTest, AnEffectsOwnTargetIsReadBackInTheLayoutItRestsIn)
	{
		ASSERT_NO_FATAL_FAILURE(this->setInputs(knownInputs()));

		const auto got = this->drawOwnTarget([] (const Vulkan::CommandBuffer &, const EffectInputs & inputs) -> const Vulkan::TextureInterface & {
			return inputs.normals();
		});

		EXPECT_TRUE(matchesReference(got, m_inputs->values().normals, {}, "own-target"));
	}

	/* Inputs that cannot be uploaded as they are given are refused before anything is made. */
	TEST_F(EffectDrawingTest, InputsThatCannotBeUploadedAreRefused)
	{
		struct Case
		{
			const char * label;
			std::function< void (EffectInputImages &) > spoil;
			const char * reason;
		};

		const std::array< Case, 3 > cases{{
			{"a depth beyond the far plane", [] (EffectInputImages & inputs) { inputs.depth[7] = 1.5F; }, "depth 1.5 (texel 7) lies outside 0 to 1"},
			{"normals of another size", [] (EffectInputImages & inputs) { inputs.normals = FloatImage{Width, Height + 1, Base::PixelFactory::ChannelMode::RGBA}; }, "not three images of one size"},
			{"a colour format of its own", [] (EffectInputImages & inputs) { inputs.colorFormat = VK_FORMAT_R32G32B32A32_SFLOAT; }, "uploaded as RGBA16F or RGBA8"},
		}};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.label);
			auto images = knownInputs();
			entry.spoil(images);

			EffectInputs inputs{this->renderer(), images};
			EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(inputs.create(m_pool, m_offscreen->queue())), entry.reason);
		}
	}
}
