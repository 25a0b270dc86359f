/*
 * Runs the image-based lighting baker on a started Vulkan renderer and compares what it writes
 * with integrals computed on the CPU. The helpers at the top give the expected numbers: a sum over
 * the sphere, and two separate ways to get the split-sum terms. The fixture starts the renderer,
 * paints source cubemaps, bakes them and reads levels back as floats, so a typical test goes from
 * painter to bake to read-back to comparison. Trace messages are captured along the way, and
 * several tests check them next to the pixels. The later tests cover refused arguments, recording
 * piece by piece, concurrent pipeline creation and failing shader compilation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/Compute/IBLBaker.hpp"
#include "Graphics/CubemapResource.hpp"
#include "Graphics/IBLTexture.hpp"
#include "Graphics/TextureResource/TextureCubemap.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Support/CubeDirections.hpp"
#include "Support/ImageReadback.hpp"
#include "Support/PlatformTesting.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TextureDouble.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sampler.hpp"

namespace Ovl::Graphics::Compute
{
	namespace
	{
		using Vec3 = Tests::CubeVector;
		using Tests::dot;
		using Tests::faceDirection;
		using Tests::normalized;
		using Tests::texelDirection;

		constexpr double Pi{Tests::CubePi};

		/* A sum over the whole sphere, texel by texel of a fine cube: f(direction, face) × solid angle. */
		template< typename function_t >
		double
		sphereSum (const function_t & integrand, uint32_t resolution = 192)
		{
			double sum = 0.0;
			// Face coordinates run from -1 to 1, so a cell is 2 / resolution wide; the default 192
			// gives about 0.0104.
			const double step = 2.0 / resolution;

			for ( uint32_t face = 0; face < 6; ++face )
			{
				for ( uint32_t y = 0; y < resolution; ++y )
				{
					for ( uint32_t x = 0; x < resolution; ++x )
					{
						// Cells are sampled at their centres, which makes this a midpoint rule and
						// keeps samples off the face edges.
						const double s = -1.0 + (x + 0.5) * step;
						const double t = -1.0 + (y + 0.5) * step;
						// A flat cell seen from the cube's centre shrinks with distance and tilt:
						// the factor is 1 at the middle of a face and 3^-1.5, about 0.19, at a
						// corner. Summed over the six faces, these weights approach 4π.
						const double solidAngle = step * step / std::pow(1.0 + s * s + t * t, 1.5);

						sum += integrand(normalized(faceDirection(face, s, t)), face) * solidAngle;
					}
				}
			}

			return sum;
		}

		/* The split-sum terms (A, B) of one texel, by the same Hammersley estimator as the bake, in double precision. */
		std::array< double, 2 >
		brdfHammersley (double NdotV, double roughness)
		{
			// Must equal the sample count of the bake, which its trace message gives as 1024;
			// another count is another sample set, and the tight tolerance of the table test would
			// no longer hold.
			constexpr uint32_t Count{1024};
			// The normal is +Z, so V[2] is NdotV and V has unit length. The lobe is isotropic, so
			// V can lie in the XZ plane without loss of generality. NdotV must be above 0, because
			// it divides the visibility below.
			const Vec3 V{std::sqrt(1.0 - NdotV * NdotV), 0.0, NdotV};
			const double a = roughness * roughness;
			const double k = a / 2.0;
			// Schlick's form of the Smith masking term for one direction: 1 at x = 1, falling
			// towards 0 at grazing angles, and faster for a larger k.
			const auto G1 = [k] (double x) { return x / (x * (1.0 - k) + k); };
			double A = 0.0;
			double B = 0.0;

			for ( uint32_t index = 0; index < Count; ++index )
			{
				uint32_t bits = index;
				// These five swaps reverse the 32 bits, giving the second Hammersley coordinate.
				// Index 1 becomes 0x80000000, hence v = 0.5; index 3 becomes 0xC0000000, hence v =
				// 0.75.
				bits = (bits << 16U) | (bits >> 16U);
				bits = ((bits & 0x55555555U) << 1U) | ((bits & 0xAAAAAAAAU) >> 1U);
				bits = ((bits & 0x33333333U) << 2U) | ((bits & 0xCCCCCCCCU) >> 2U);
				bits = ((bits & 0x0F0F0F0FU) << 4U) | ((bits & 0xF0F0F0F0U) >> 4U);
				bits = ((bits & 0x00FF00FFU) << 8U) | ((bits & 0xFF00FF00U) >> 8U);
				const double u = static_cast< double >(index) / Count;
				const double v = bits * 2.3283064365386963e-10;
				const double phi = 2.0 * Pi * u;
				// Inverts the GGX distribution: v = 0 gives cosTheta = 1, the normal itself, and v
				// close to 1 tilts H towards the horizon. As v stays below 1, cosTheta stays above
				// 0 and can be divided by later.
				const double cosTheta = std::sqrt((1.0 - v) / (1.0 + (a * a - 1.0) * v));
				// The clamp absorbs rounding: when cosTheta is almost 1, the difference could come
				// out slightly negative and the root would be NaN.
				const double sinTheta = std::sqrt(std::max(1.0 - cosTheta * cosTheta, 0.0));
				const Vec3 H{sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta};
				const double VdotH = dot(V, H);
				// The Z component of V reflected about H, which is the cosine between the light
				// direction and the normal; the other two components are not needed.
				const double NdotL = 2.0 * VdotH * H[2] - V[2];

				if ( NdotL > 0.0 )
				{
					// H is drawn in proportion to D × NdotH, so D cancels against the sampling
					// density and this ratio is all that remains of the BRDF times the cosine.
					const double Gvis = G1(NdotV) * G1(NdotL) * std::max(VdotH, 0.0) / (H[2] * NdotV);
					const double Fc = std::pow(1.0 - std::max(VdotH, 0.0), 5.0);

					// Schlick's Fresnel is F0 × (1 - Fc) + Fc. Splitting it this way makes A the
					// factor of F0 and B the constant added to it.
					A += (1.0 - Fc) * Gvis;
					B += Fc * Gvis;
				}
			}

			// Divides by every sample drawn, including those whose light direction fell below the
			// horizon: they count as zero reflected energy.
			return {A / Count, B / Count};
		}

		/* The same split-sum terms by a plain midpoint quadrature over the half-vector hemisphere (independent of the sample set). */
		std::array< double, 2 >
		brdfQuadrature (double NdotV, double roughness)
		{
			constexpr uint32_t Steps{600};
			const Vec3 V{std::sqrt(1.0 - NdotV * NdotV), 0.0, NdotV};
			// GGX uses alpha = roughness², so alpha² is the fourth power: roughness 0.5 gives
			// 0.0625.
			const double a2 = std::pow(roughness, 4.0);
			const double k = roughness * roughness / 2.0;
			const auto G1 = [k] (double x) { return x / (x * (1.0 - k) + k); };
			const double dTheta = (Pi / 2.0) / Steps;
			const double dPhi = (2.0 * Pi) / Steps;
			double A = 0.0;
			double B = 0.0;

			for ( uint32_t i = 0; i < Steps; ++i )
			{
				const double theta = (i + 0.5) * dTheta;
				const double cosTheta = std::cos(theta);
				const double denominator = cosTheta * cosTheta * (a2 - 1.0) + 1.0;
				// The GGX density is evaluated explicitly here, whereas in brdfHammersley() it
				// cancels out. An error in the sampling would therefore show up as a difference
				// between the two helpers.
				const double D = a2 / (Pi * denominator * denominator);

				for ( uint32_t j = 0; j < Steps; ++j )
				{
					const double phi = (j + 0.5) * dPhi;
					const Vec3 H{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), cosTheta};
					const double VdotH = dot(V, H);
					const double NdotL = 2.0 * VdotH * cosTheta - NdotV;

					if ( NdotL > 0.0 && VdotH > 0.0 )
					{
						// The factor 4 × VdotH from changing variables from light direction to
						// half vector cancels the 4 of the BRDF denominator, as NdotL cancels with
						// the cosine. sin(theta) × dTheta × dPhi is the solid angle of the cell.
						const double value = D * G1(NdotV) * G1(NdotL) * VdotH / NdotV * std::sin(theta) * dTheta * dPhi;
						const double Fc = std::pow(1.0 - VdotH, 5.0);

						A += (1.0 - Fc) * value;
						B += Fc * value;
					}
				}
			}

			// No division by a count: each term already carries its cell's solid angle.
			return {A, B};
		}

		/* The renderer started with the cubemap resources reachable, and a command pool for read-backs. */
		class IBLBakerTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_TRUE(m_harness.start());

					const auto & device = m_harness.renderer().device();
					// The pool belongs to the graphics family because the buffers allocated from
					// it are submitted to a graphics queue, and Vulkan requires the two families
					// to match.
					m_pool = std::make_shared< Vulkan::CommandPool >(device, device->graphicsQueues().familyIndex(), true, true);
					ASSERT_TRUE(m_pool->createOnHardware());

					m_baker = std::make_unique< IBLBaker >(device, m_harness.renderer().shaderManager());
				}

				void
				TearDown () override
				{
					// GoogleTest also calls TearDown() after a fatal failure in SetUp(), so the
					// device may not exist here.
					if ( m_harness.renderer().device() != nullptr )
					{
						// Work still on the GPU could be using objects released just below, and
						// Vulkan forbids destroying those while they are in use.
						m_harness.renderer().device()->waitIdle("IBLBakerTest");
					}

					m_harness.renderer().clearDefaultResources();
					// The baker and the pool go while the harness, and with it the device, is
					// still alive.
					m_baker.reset();
					m_pool.reset();
				}

				/* A created cubemap whose texels are the colour a painter gives for (face, x, y); half-float, with its mips. */
				std::shared_ptr< TextureResource::TextureCubemap >
				paintedCubemap (const char * name, uint32_t size, const std::function< std::array< float, 3 > (uint32_t face, uint32_t x, uint32_t y) > & painter)
				{
					std::array< std::vector< uint16_t >, 6 > faces;

					for ( uint32_t face = 0; face < 6; ++face )
					{
						// Four half floats per texel: a 32-texel face takes 4096 values.
						faces[face].reserve(static_cast< size_t >(size) * size * 4);

						for ( uint32_t y = 0; y < size; ++y )
						{
							for ( uint32_t x = 0; x < size; ++x )
							{
								const auto colour = painter(face, x, y);

								for ( const float channel : colour )
								{
									faces[face].push_back(CubemapResource::toHalf(channel));
								}

								// Alpha, 1.0 written directly as a half float; the painter
								// supplies just the three colours.
								faces[face].push_back(0x3C00);
							}
						}
					}

					auto cubemap = std::make_shared< CubemapResource >(m_harness.resources(), name);
					// ASSERT macros need a function returning void, so this helper uses EXPECT.
					// After a failed load the texture is still returned, and the test goes on with
					// the failure recorded.
					EXPECT_TRUE(cubemap->loadHDR(size, faces));

					auto texture = std::make_shared< TextureResource::TextureCubemap >(m_harness.resources(), name);
					EXPECT_TRUE(texture->load(cubemap));
					EXPECT_TRUE(texture->isCreated());

					return texture;
				}

				/* One level of one layer of an IBL texture as floats (RGBA per texel). */
				std::vector< float >
				read (const IBLTexture & texture, uint32_t level, uint32_t layer)
				{
					// The image has to be in the shader-read layout already, which is the state
					// the tests find it in after a bake.
					return Tests::halfTexels(Tests::readImageLevel(m_pool, *texture.image(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, level, layer));
				}

				/* The baker with a created irradiance and prefiltered pair. */
				struct Environment
				{
					// Building an Environment makes just the two objects; their images exist after
					// create(), which bake() or the test itself has to call.
					std::shared_ptr< IBLTexture > irradiance{std::make_shared< IBLTexture >(IBLTexture::Role::IrradianceCubemap)};
					std::shared_ptr< IBLTexture > prefiltered{std::make_shared< IBLTexture >(IBLTexture::Role::PrefilteredCubemap)};
				};

				Environment
				bake (const Vulkan::TextureInterface & source, const IBLBaker::StarMask & mask = {})
				{
					Environment environment;
					EXPECT_TRUE(environment.irradiance->create(m_harness.renderer()));
					EXPECT_TRUE(environment.prefiltered->create(m_harness.renderer()));
					// The blocking path: the results can be read as soon as this returns. The
					// default mask leaves nothing out of the source.
					EXPECT_TRUE(m_baker->bakeEnvironment(source, *environment.irradiance, *environment.prefiltered, mask));

					return environment;
				}

				// Declared first, so destroyed last: the renderer outlives the other members even
				// if TearDown() did not reset them.
				Tests::RendererHarness m_harness{{"--window-less"}};
				// Exists before SetUp() starts the renderer, which matters to the test that looks
				// for a message absent from the start. Messages accumulate over a test, so a check
				// for absence has to come before the step that would trace it.
				Tests::TraceCapture m_traces;
				std::shared_ptr< Vulkan::CommandPool > m_pool;
				std::unique_ptr< IBLBaker > m_baker;
		};
	}

	TEST_F(IBLBakerTest, TheBRDFLutMatchesTheSplitSumIntegralAndItsLimits)
	{
		auto & renderer = m_harness.renderer();
		renderer.createDefaultResources(m_harness.resources());

		/* Without a bindless table to publish it in, nothing reads the table before image-based lighting does: the start
		 * leaves it to the first use, which bakes it. */
		if ( !renderer.bindlessTextureManager().usable() )
		{
			EXPECT_FALSE(m_traces.anyContains("BRDF LUT (128px², RGBA16F, 1024 samples) baked successfully."));
		}

		// Asking for the table is what makes the renderer bake it if the start did not, so the
		// success message must be present from here on.
		const auto & lut = renderer.brdfLut();
		ASSERT_NE(lut, nullptr);
		ASSERT_NE(renderer.iblBaker(), nullptr);
		EXPECT_EQ(lut->image()->currentLayout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
		EXPECT_TRUE(m_traces.anyContains("BRDF LUT (128px², RGBA16F, 1024 samples) baked successfully."));

		if ( renderer.bindlessTextureManager().usable() )
		{
			EXPECT_TRUE(m_traces.anyContains("Bindless BRDF LUT slot initialized."));
		}

		const auto texels = this->read(*lut, 0, 0);
		ASSERT_EQ(texels.size(), 128U * 128U * 4U);

		// Texels are stored row by row with four channels: (2, 1) starts at (128 + 2) × 4 = 520.
		const auto at = [&texels] (uint32_t x, uint32_t y) { return std::array< double, 4 >{texels[(y * 128 + x) * 4], texels[(y * 128 + x) * 4 + 1], texels[(y * 128 + x) * 4 + 2], texels[(y * 128 + x) * 4 + 3]}; };
		// The texel centre, from 0.5 / 128 = 0.0039 to 127.5 / 128 = 0.9961. x is read as NdotV
		// and y as roughness; neither reaches 0, which keeps the helpers' divisions defined.
		const auto coordinate = [] (uint32_t index) { return (index + 0.5) / 128.0; };

		/* Every texel: the same estimator on the CPU (half precision apart), blue 0 and alpha 1. */
		for ( uint32_t y = 0; y < 128; y += 9 )
		{
			// Strides of 9 and 7 compare 15 rows by 19 columns, 285 texels, and limit the CPU cost
			// of 1024 samples each.
			for ( uint32_t x = 0; x < 128; x += 7 )
			{
				const auto expected = brdfHammersley(coordinate(x), coordinate(y));
				const auto texel = at(x, y);

				// An absolute part for values near 0 plus a relative part for half-float rounding:
				// an expected 1.0 may differ by 0.004.
				EXPECT_NEAR(texel[0], expected[0], 2e-3 + expected[0] * 2e-3) << "A at (" << x << ", " << y << ")";
				EXPECT_NEAR(texel[1], expected[1], 2e-3 + expected[1] * 2e-3) << "B at (" << x << ", " << y << ")";
				EXPECT_EQ(texel[2], 0.0) << x << ", " << y;
				EXPECT_EQ(texel[3], 1.0) << x << ", " << y;
			}
		}

		/* The integral itself, by quadrature, where the lobe is wide enough for 1024 samples. */
		for ( const auto & [x, y] : {std::pair{8U, 40U}, std::pair{64U, 64U}, std::pair{120U, 90U}, std::pair{30U, 127U}, std::pair{100U, 33U}} )
		{
			const auto expected = brdfQuadrature(coordinate(x), coordinate(y));
			const auto texel = at(x, y);

			// Wider than the limits above, because this compares a 1024-sample estimate with the
			// integral and not with the same estimate. The smoothest row used, y = 33, has
			// roughness of about 0.26.
			EXPECT_NEAR(texel[0], expected[0], 0.015) << "A at (" << x << ", " << y << ")";
			EXPECT_NEAR(texel[1], expected[1], 0.01) << "B at (" << x << ", " << y << ")";
		}

		/* A mirror (the first row, roughness 0.5 / 128): L = R, so A + B is the visibility G1(NdotV)² and B its part
		 * (1 - NdotV)^5, Schlick's Fresnel weight. */
		for ( const uint32_t x : {0U, 10U, 40U, 90U, 127U} )
		{
			// At x = 0, NdotV is 0.0039, the visibility about 0.996 and the Fresnel weight about
			// 0.981, so A is near 0.019 and B near 0.977: at grazing angles nearly everything goes
			// to B.
			const double NdotV = coordinate(x);
			const double k = coordinate(0) * coordinate(0) / 2.0;
			const double visibility = std::pow(NdotV / (NdotV * (1.0 - k) + k), 2.0);
			const double fresnel = std::pow(1.0 - NdotV, 5.0);
			const auto texel = at(x, 0);

			EXPECT_NEAR(texel[0], visibility * (1.0 - fresnel), 2e-3) << "A at NdotV " << NdotV;
			EXPECT_NEAR(texel[1], visibility * fresnel, 2e-3) << "B at NdotV " << NdotV;
		}

		/* Rougher surfaces reflect less at grazing angles. */
		EXPECT_LT(at(2, 127)[0] + at(2, 127)[1], at(2, 0)[0] + at(2, 0)[1]);
	}

	// Any properly normalised weighted mean of a constant is that constant, so this checks the
	// weights and the division by π. It cannot notice swapped faces or wrong directions; the tests
	// with one lit face and with a pattern do.
	TEST_F(IBLBakerTest, AUniformEnvironmentBakesToItsOwnColourAtEveryLevel)
	{
		// The three values differ, so mixed-up channels would show, and each is exact in half
		// precision.
		const std::array< float, 3 > colour{0.25F, 0.5F, 1.0F};
		const auto source = this->paintedCubemap("Uniform", 16, [&colour] (uint32_t, uint32_t, uint32_t) { return colour; });
		const auto environment = this->bake(*source);

		EXPECT_EQ(environment.irradiance->image()->currentLayout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
		EXPECT_EQ(environment.prefiltered->image()->currentLayout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

		/* Irradiance is stored divided by π: a uniform radiance c gives c. */
		for ( uint32_t face = 0; face < 6; ++face )
		{
			const auto texels = this->read(*environment.irradiance, 0, face);
			ASSERT_EQ(texels.size(), 32U * 32U * 4U);

			for ( size_t texel = 0; texel < 32 * 32; texel += 5 )
			{
				for ( size_t channel = 0; channel < 3; ++channel )
				{
					// The tolerance is 0.5 % of the channel, 0.00125 for the red 0.25. ASSERT
					// stops at the first bad texel, so one fault does not print hundreds of lines.
					ASSERT_NEAR(texels[texel * 4 + channel], colour[channel], colour[channel] * 5e-3) << "irradiance face " << face << ", texel " << texel;
				}

				ASSERT_EQ(texels[texel * 4 + 3], 1.0F);
			}
		}

		/* Every roughness of a uniform environment is that environment. */
		for ( uint32_t level = 0; level < 6; ++level )
		{
			// Level sizes are 128, 64, 32, 16, 8 and 4. The smallest has 16 texels, so the stride
			// of 11 still checks two of them.
			const uint32_t size = 128U >> level;

			for ( const uint32_t face : {0U, 3U, 5U} )
			{
				const auto texels = this->read(*environment.prefiltered, level, face);
				ASSERT_EQ(texels.size(), static_cast< size_t >(size) * size * 4U);

				for ( size_t texel = 0; texel < static_cast< size_t >(size) * size; texel += 11 )
				{
					for ( size_t channel = 0; channel < 3; ++channel )
					{
						ASSERT_NEAR(texels[texel * 4 + channel], colour[channel], colour[channel] * 5e-3) << "level " << level << ", face " << face << ", texel " << texel;
					}
				}
			}
		}

		/* No mask, no mask message. */
		EXPECT_FALSE(m_traces.anyContains("celestial body masked out"));
	}

	TEST_F(IBLBakerTest, OneLitFaceBakesToTheCosineAndGGXIntegralsOfTheCPU)
	{
		/* The +Y face glows (1, 0.5, 0.25); the rest is black. */
		constexpr uint32_t LitFace{2};
		const auto source = this->paintedCubemap("OneFace", 32, [] (uint32_t face, uint32_t, uint32_t) {
			return face == LitFace ? std::array< float, 3 >{1.0F, 0.5F, 0.25F} : std::array< float, 3 >{0.0F, 0.0F, 0.0F};
		});
		const auto environment = this->bake(*source);

		/* Irradiance / π at N: (1/π) ∫ L(ω) max(N·ω, 0) dω. */
		double worst = 0.0;

		for ( uint32_t face = 0; face < 6; ++face )
		{
			const auto texels = this->read(*environment.irradiance, 0, face);
			ASSERT_EQ(texels.size(), 32U * 32U * 4U);

			for ( const auto & [x, y] : {std::pair{16U, 16U}, std::pair{3U, 28U}, std::pair{25U, 6U}, std::pair{31U, 0U}} )
			{
				const auto N = texelDirection(face, x, y, 32);
				// The face index decides whether a direction is lit, which avoids any ambiguity at
				// the cube's edges. Red alone is integrated, since green and blue are fixed
				// fractions of it.
				const double expected = sphereSum([&N] (const Vec3 & direction, uint32_t sourceFace) {
					return sourceFace == LitFace ? std::max(dot(N, direction), 0.0) : 0.0;
				}, 96) / Pi;
				const float * texel = &texels[(y * 32 + x) * 4];

				worst = std::max(worst, std::abs(texel[0] - expected));
				// Near the centre of the +Y face the expected value is about 0.55, and at the
				// centre of the opposite face it is 0.
				EXPECT_NEAR(texel[0], expected, 0.02) << "irradiance face " << face << " at (" << x << ", " << y << ")";
				EXPECT_NEAR(texel[1], expected * 0.5, 0.01) << "irradiance face " << face << " at (" << x << ", " << y << ")";
				EXPECT_NEAR(texel[2], expected * 0.25, 0.005) << "irradiance face " << face << " at (" << x << ", " << y << ")";
			}
		}

		std::cout << "[ IRRADIANCE ] largest difference from the CPU integral: " << worst << "\n";

		/* Prefiltered levels: the GGX-weighted mean around N = V = R, ∫ L D(h) (N·l) dl / ∫ D(h) (N·l) dl. */
		worst = 0.0;

		// Starts at roughness 0.4, where a2 is 0.0256. At level 1 it would be 0.0016, a lobe just
		// a few cells wide in the 96-step CPU sum. Level 0 has its own test below.
		for ( uint32_t level = 2; level < 6; ++level )
		{
			const double roughness = level / 5.0;
			const double a2 = std::pow(roughness, 4.0);
			const uint32_t size = 128U >> level;

			for ( const uint32_t face : {0U, 2U, 4U} )
			{
				const auto texels = this->read(*environment.prefiltered, level, face);

				// Centre, corner and an off-centre texel. At level 5 the size is 4, which gives
				// (2, 2), (0, 3) and (1, 0).
				for ( const auto & [x, y] : {std::pair{size / 2, size / 2}, std::pair{0U, size - 1}, std::pair{size / 4, size / 8}} )
				{
					const auto N = texelDirection(face, x, y, size);
					const auto weight = [&N, a2] (const Vec3 & direction) {
						const double NdotL = dot(N, direction);

						// Directions below the horizon add nothing. Returning early also avoids
						// normalising a zero vector when the direction is exactly opposite to N.
						if ( NdotL <= 0.0 )
						{
							return 0.0;
						}

						// The view direction equals N in this approximation, so the half vector
						// lies between N and the light. NdotH and VdotH are then equal and cancel,
						// leaving D × NdotL as the weight.
						const auto H = normalized({N[0] + direction[0], N[1] + direction[1], N[2] + direction[2]});
						const double NdotH = dot(N, H);
						const double d = NdotH * NdotH * (a2 - 1.0) + 1.0;

						return a2 / (Pi * d * d) * NdotL;
					};
					const double numerator = sphereSum([&weight] (const Vec3 & direction, uint32_t sourceFace) { return sourceFace == LitFace ? weight(direction) : 0.0; }, 96);
					const double denominator = sphereSum([&weight] (const Vec3 & direction, uint32_t) { return weight(direction); }, 96);
					// The share of the lobe that falls on the lit face, between 0 and 1; as red is
					// 1 there, it is directly the expected red value.
					const double expected = numerator / denominator;

					worst = std::max(worst, std::abs(texels[(y * size + x) * 4] - expected));
					EXPECT_NEAR(texels[(y * size + x) * 4], expected, 0.05) << "prefiltered level " << level << ", face " << face << " at (" << x << ", " << y << ")";
				}
			}
		}

		std::cout << "[ PREFILTER  ] largest difference from the CPU integral: " << worst << "\n";
	}

	TEST_F(IBLBakerTest, TheMirrorLevelReproducesTheSourceTexelForTexel)
	{
		/* A source of the prefiltered size: level 0 samples it at its own texel centres. */
		const auto painter = [] (uint32_t face, uint32_t x, uint32_t y) {
			// Green encodes the column, blue the face and row, and red changes sharply between
			// neighbours. Face 1 at (2, 3) gives red (14 + 39 + 31) % 64 / 16 = 1.25, so a flip, a
			// shift or a face swap changes the colour.
			return std::array< float, 3 >{static_cast< float >((x * 7 + y * 13 + face * 31) % 64) / 16.0F, static_cast< float >(x) / 128.0F, static_cast< float >(face * 128 + y) / 1024.0F};
		};
		const auto source = this->paintedCubemap("Pattern", 128, painter);
		const auto environment = this->bake(*source);

		for ( uint32_t face = 0; face < 6; ++face )
		{
			const auto texels = this->read(*environment.prefiltered, 0, face);
			ASSERT_EQ(texels.size(), 128U * 128U * 4U);

			// Mismatches are counted and reported once per face, where checking each channel
			// separately could print 49152 failures. A shift by one column moves green by 1/128,
			// about 0.0078, well above the 0.002 limit.
			size_t differences = 0;

			for ( uint32_t y = 0; y < 128; ++y )
			{
				for ( uint32_t x = 0; x < 128; ++x )
				{
					const auto expected = painter(face, x, y);
					const float * texel = &texels[(y * 128 + x) * 4];

					for ( size_t channel = 0; channel < 3; ++channel )
					{
						/* Half precision of the source and of the result. */
						differences += std::abs(texel[channel] - expected[channel]) > 2e-3F * std::max(1.0F, expected[channel]) ? 1 : 0;
					}
				}
			}

			EXPECT_EQ(differences, 0U) << "face " << face;
		}
	}

	TEST_F(IBLBakerTest, AMaskedBodyIsReadAtTheRimOfItsCone)
	{
		/* A grey sky with a small, very bright sun straight up. */
		const auto painter = [] (uint32_t face, uint32_t x, uint32_t y) {
			// A 4 × 4 block in the middle of the 32-texel +Y face, spanning -0.125 to 0.125 in
			// face coordinates; its corners lie at atan(0.125 × √2), about 10 degrees from the
			// axis.
			const bool sun = face == 2 && x >= 14 && x < 18 && y >= 14 && y < 18;

			return sun ? std::array< float, 3 >{2000.0F, 2000.0F, 2000.0F} : std::array< float, 3 >{0.2F, 0.2F, 0.2F};
		};
		const auto source = this->paintedCubemap("Sun", 32, painter);

		const auto plain = this->bake(*source);
		// Has to stay ahead of the masked bake, which traces this very message into the same
		// capture.
		EXPECT_FALSE(m_traces.anyContains("celestial body masked out"));

		/* The square sun reaches 10 degrees from the zenith at its corners; a 12-degree cone (widened by a texel per level) covers it. */
		const IBLBaker::StarMask mask{{0.0F, 1.0F, 0.0F}, 12.0F * 3.1415927F / 180.0F};
		const auto masked = this->bake(*source, mask);
		// Matches the angle just up to "12", so whatever digits follow after the conversion from
		// radians do not matter.
		EXPECT_TRUE(m_traces.anyContains("Environment IBL baked with the in-texture celestial body masked out: cone half-angle 12"));
		EXPECT_TRUE(m_traces.anyContains("deg toward (0, 1, 0)."));

		/* Unmasked, the sun dominates the irradiance of the sky face; masked, only the grey sky remains. */
		const auto plainUp = this->read(*plain.irradiance, 0, 2);
		const auto maskedUp = this->read(*masked.irradiance, 0, 2);
		const auto maskedDown = this->read(*masked.irradiance, 0, 3);
		ASSERT_FALSE(plainUp.empty());
		ASSERT_FALSE(maskedUp.empty());
		// The sun covers about 0.06 steradian, so it adds roughly 2000 × 0.06 / π, near 39, to the
		// grey 0.2. The bound of 1 is loose on purpose of clarity: it separates the two cases
		// without pinning the estimate.
		EXPECT_GT(plainUp[(16 * 32 + 16) * 4], 1.0F);
		std::cout << "[ MASK ] irradiance up " << plainUp[(16 * 32 + 16) * 4] << " unmasked, " << maskedUp[(16 * 32 + 16) * 4] << " masked\n";
		EXPECT_NEAR(maskedUp[(16 * 32 + 16) * 4], 0.2F, 0.01F);
		EXPECT_NEAR(maskedDown[(16 * 32 + 16) * 4], 0.2F, 0.01F);

		/* The mirror level looking at the sun reads the sky at the rim instead. */
		const auto maskedMirror = this->read(*masked.prefiltered, 0, 2);
		// Texel (64, 64) touches the centre of the 128-texel face, so its direction points into
		// the sun. Without the mask this mirror level would show the sun itself.
		EXPECT_NEAR(maskedMirror[(64 * 128 + 64) * 4], 0.2F, 0.01F);
	}

	TEST_F(IBLBakerTest, WrongSourcesAndDestinationsAreRefused)
	{
		auto & renderer = m_harness.renderer();
		const auto source = this->paintedCubemap("Grey", 8, [] (uint32_t, uint32_t, uint32_t) { return std::array< float, 3 >{0.5F, 0.5F, 0.5F}; });

		Environment environment;
		ASSERT_TRUE(environment.irradiance->create(renderer));
		ASSERT_TRUE(environment.prefiltered->create(renderer));

		/* A 2D source. */
		auto image = std::make_shared< Vulkan::Image >(renderer.device(), VK_IMAGE_TYPE_2D, VK_FORMAT_R16G16B16A16_SFLOAT, VkExtent3D{8, 8, 1}, VK_IMAGE_USAGE_SAMPLED_BIT);
		ASSERT_TRUE(image->createOnHardware());
		auto view = std::make_shared< Vulkan::ImageView >(image, VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1});
		ASSERT_TRUE(view->createOnHardware());
		auto sampler = std::make_shared< Vulkan::Sampler >(renderer.device(), Tests::linearSamplerInfo());
		ASSERT_TRUE(sampler->createOnHardware());
		// Image, view and sampler are all created, so the missing cube shape is what gets this
		// source refused.
		const Tests::TextureDouble flat{image, view, sampler};

		EXPECT_FALSE(m_baker->bakeEnvironment(flat, *environment.irradiance, *environment.prefiltered, {}));
		EXPECT_TRUE(m_traces.anyContains("The source environment texture is not a created cubemap !"));

		/* Destinations swapped, or not created. */
		EXPECT_EQ(m_baker->createEnvironmentBindings(*source, *environment.prefiltered, *environment.prefiltered), nullptr);
		EXPECT_TRUE(m_traces.anyContains("The irradiance destination is not a created IrradianceCubemap texture !"));
		EXPECT_EQ(m_baker->createEnvironmentBindings(*source, *environment.irradiance, *environment.irradiance), nullptr);
		EXPECT_TRUE(m_traces.anyContains("The prefiltered destination is not a created PrefilteredCubemap texture !"));

		// The role is right but create() was not called, the opposite of the swapped cases above.
		const IBLTexture notCreated{IBLTexture::Role::PrefilteredCubemap};
		EXPECT_EQ(m_baker->createEnvironmentBindings(*source, *environment.irradiance, notCreated), nullptr);

		/* The BRDF bake wants a created lookup table. */
		const IBLTexture lut{IBLTexture::Role::BRDFLut};
		EXPECT_FALSE(m_baker->generateBRDFLut(lut));
		// The first call has the right role without an image, this one an image with the wrong
		// role. Both must give the same error, hence the count of 2 below.
		EXPECT_FALSE(m_baker->generateBRDFLut(*environment.irradiance));
		EXPECT_EQ(m_traces.count(Base::Severity::Error, IBLBaker::TracerTag, "The destination texture is not a created BRDF LUT !"), 2U);

		/* The refusals left the baker usable: one bindings object per level and the irradiance. */
		const auto bindings = m_baker->createEnvironmentBindings(*source, *environment.irradiance, *environment.prefiltered);
		ASSERT_NE(bindings, nullptr);

		for ( uint32_t level = 0; level < 6; ++level )
		{
			EXPECT_NE(bindings->prefilter(level), nullptr) << level;
		}

		// Levels run from 0 to 5; asking for one past the end gives null.
		EXPECT_EQ(bindings->prefilter(6), nullptr);
		EXPECT_NE(bindings->irradiance(), nullptr);
		EXPECT_NE(m_baker->prefilterPipeline(), nullptr);
		EXPECT_NE(m_baker->environmentPipelineLayout(), nullptr);
	}

	TEST_F(IBLBakerTest, ABakeSpreadOverSubmissionsEqualsTheBlockingOne)
	{
		/* What the sky does: one piece per frame, in its own command buffers. */
		const auto painter = [] (uint32_t face, uint32_t x, uint32_t y) {
			return std::array< float, 3 >{static_cast< float >(face) / 5.0F, static_cast< float >(x) / 31.0F, static_cast< float >(y % 7) / 6.0F};
		};
		const auto source = this->paintedCubemap("Frames", 32, painter);
		const auto blocking = this->bake(*source);

		Environment spread;
		ASSERT_TRUE(spread.irradiance->create(m_harness.renderer()));
		ASSERT_TRUE(spread.prefiltered->create(m_harness.renderer()));
		const auto bindings = m_baker->createEnvironmentBindings(*source, *spread.irradiance, *spread.prefiltered);
		ASSERT_NE(bindings, nullptr);

		auto * queue = m_harness.renderer().device()->graphicsQueues().queue(Vulkan::QueuePriority::High);
		ASSERT_NE(queue, nullptr);

		// Records, submits and waits. The wait is needed because the command buffer is destroyed
		// when the lambda returns, and the GPU must be done with it by then. A failing ASSERT
		// leaves the lambda, not the test.
		const auto frame = [&] (const std::function< void (const Vulkan::CommandBuffer &) > & record) {
			const Vulkan::CommandBuffer commands{m_pool};
			ASSERT_TRUE(commands.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));
			record(commands);
			ASSERT_TRUE(commands.end());
			ASSERT_TRUE(queue->submit(commands.handle()));
			ASSERT_TRUE(queue->waitIdle());
		};

		frame([&] (const Vulkan::CommandBuffer & commands) { m_baker->recordIrradiance(commands, *bindings, *spread.irradiance, 32, {}); });

		/* The levels in reverse order: each level is independent of the others. */
		for ( uint32_t level = 6; level-- > 0; )
		{
			// The loop tests before it decrements, so level takes 5 down to 0 here and the
			// unsigned value is not used after it wraps.
			frame([&] (const Vulkan::CommandBuffer & commands) { m_baker->recordPrefilterMip(commands, *bindings, level, *spread.prefiltered, 32, {}); });
		}

		/* A barrier over every level, as the sky records it before sampling. */
		frame([&] (const Vulkan::CommandBuffer & commands) {
			// Both layouts are the same, so nothing is transitioned: the barrier makes the compute
			// shader's writes visible to later fragment shader reads.
			IBLBaker::recordCubeBarrier(commands, spread.prefiltered->image()->handle(), {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
				VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 6});
		});

		// Compared without tolerance: the same source and dispatches must give identical values,
		// however the work is split into submissions.
		EXPECT_EQ(this->read(*spread.irradiance, 0, 4), this->read(*blocking.irradiance, 0, 4));

		for ( uint32_t level = 0; level < 6; ++level )
		{
			// The stride of 5 picks the first and the last face.
			for ( uint32_t face = 0; face < 6; face += 5 )
			{
				EXPECT_EQ(this->read(*spread.prefiltered, level, face), this->read(*blocking.prefiltered, level, face)) << "level " << level << ", face " << face;
			}
		}

		/* A level past the cubemap's records nothing. */
		frame([&] (const Vulkan::CommandBuffer & commands) { m_baker->recordPrefilterMip(commands, *bindings, 6, *spread.prefiltered, 32, {}); });
		EXPECT_TRUE(m_traces.anyContains("The prefiltered level #6 cannot be recorded !"));
	}

	TEST_F(IBLBakerTest, TheEnvironmentPipelinesAreMadeOnceWhicheverThreadsAsk)
	{
		std::vector< std::thread > threads;
		std::atomic< int > made{0};

		for ( int index = 0; index < 4; ++index )
		{
			// The threads merely count successes, and the checks run on the main thread after the
			// joins. A call must return true both when it makes the pipelines and when it finds
			// them made, so four threads give 4.
			threads.emplace_back([this, &made] { made += m_baker->ensureEnvironmentPipelines() ? 1 : 0; });
		}

		for ( auto & thread : threads )
		{
			thread.join();
		}

		EXPECT_EQ(made.load(), 4);

		const auto * pipeline = m_baker->prefilterPipeline();
		ASSERT_NE(pipeline, nullptr);
		EXPECT_TRUE(m_baker->ensureEnvironmentPipelines());
		// The same pointer after another call shows that the existing pipeline was kept and not
		// built again.
		EXPECT_EQ(m_baker->prefilterPipeline(), pipeline);
		EXPECT_EQ(m_baker->environmentPipelineLayout()->pushConstantRanges().size(), 1U);
		// All push constants of the environment shaders share this one 32-byte range, well within
		// the 128 bytes every Vulkan device must offer. A change to its size has to be matched
		// here.
		EXPECT_EQ(m_baker->environmentPipelineLayout()->pushConstantRanges()[0].size, 32U);
	}

	TEST_F(IBLBakerTest, WithoutShadersEveryBakeFailsAndTheNextBakerSucceeds)
	{
		auto & renderer = m_harness.renderer();
		const auto source = this->paintedCubemap("NoShaders", 8, [] (uint32_t, uint32_t, uint32_t) { return std::array< float, 3 >{1.0F, 1.0F, 1.0F}; });

		/* A shader service that was never started compiles nothing. */
		Tessaline::ShaderManager stopped{m_harness.platform().primaryServices()};
		// Shares the device with the fixture's baker, so the shader service is the one difference
		// between failure and success.
		IBLBaker baker{renderer.device(), stopped};

		IBLTexture lut{IBLTexture::Role::BRDFLut};
		ASSERT_TRUE(lut.create(renderer));
		EXPECT_FALSE(baker.generateBRDFLut(lut));
		EXPECT_TRUE(m_traces.anyContains("Failed to compile the BRDF LUT compute shader !"));
		// The failed bake left the image in its initial layout: compilation is settled before any
		// command touches the texture, which lets the same table be baked further down.
		EXPECT_EQ(lut.image()->currentLayout(), VK_IMAGE_LAYOUT_UNDEFINED);

		Environment environment;
		ASSERT_TRUE(environment.irradiance->create(renderer));
		ASSERT_TRUE(environment.prefiltered->create(renderer));
		EXPECT_FALSE(baker.bakeEnvironment(*source, *environment.irradiance, *environment.prefiltered, {}));
		EXPECT_FALSE(baker.ensureEnvironmentPipelines());
		// One error from bakeEnvironment() and one from the direct call: a failed attempt is
		// reported again on the next request.
		EXPECT_EQ(m_traces.count(Base::Severity::Error, IBLBaker::TracerTag, "Failed to compile the environment IBL compute shaders !"), 2U);
		EXPECT_EQ(baker.prefilterPipeline(), nullptr);

		/* The same textures bake with a working service. */
		EXPECT_TRUE(m_baker->generateBRDFLut(lut));
		EXPECT_TRUE(m_baker->bakeEnvironment(*source, *environment.irradiance, *environment.prefiltered, {}));
		// Red of the first texel on face 1. A white source must give exactly 1.0 once rounded to
		// half precision.
		EXPECT_EQ(this->read(*environment.irradiance, 0, 1)[0], 1.0F);
	}
}
