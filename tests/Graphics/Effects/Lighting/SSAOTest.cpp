#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "Graphics/CombinePass.hpp"
#include "Graphics/DenoisePass.hpp"
#include "Graphics/Effects/Lighting/SSAO.hpp"
#include "LightingEffectTesting.hpp"
#include "Settings.hpp"
#include "Support/TraceCapture.hpp"

/*
 * Screen-space ambient occlusion on lavapipe: a 1 m box on the ground seen obliquely from 2.5 m up. The raw term matches a
 * CPU evaluation of the estimator over the uploaded depth, normals and material properties; sky, normal-less and
 * unresponsive texels read exactly 1; open ground away from the box is barely touched; the composited frame equals a
 * CPU blur and combine of the raw term read back. A new effect hands no contribution until it has drawn.
 */

namespace Ovl::Graphics::Effects::Lighting
{
	namespace
	{
		using namespace Testing;

		constexpr uint32_t Width{128};
		constexpr uint32_t Height{96};
		constexpr uint32_t HalfWidth{Width / 2};
		constexpr uint32_t HalfHeight{Height / 2};

		/* Normals left out over the first columns, no AO response over the last ones, half emissive along the bottom. */
		constexpr uint32_t NormalLessColumns{8};
		constexpr uint32_t UnresponsiveColumns{8};
		constexpr uint32_t EmissiveRows{8};

		/* The ground ends 8 m out, beyond it the sky: at this resolution a texel of ground seen under less than about 9°
		 * spans metres, and the depth of its centre hides samples above the ground a few centimetres away. */
		const BoxWorld World{{Box{{-0.5, 0.0, -4.5}, {0.5, 1.0, -3.5}}}, 8.0};
		const glm::dvec3 Eye{0.0, 2.5, 0.0};

		/** @brief The distance on the ground from a point to the box's footprint. */
		[[nodiscard]]
		double
		distanceToBox (const glm::dvec3 & position)
		{
			const auto & box = World.boxes.front();
			const double dx = std::max({box.min.x - position.x, 0.0, position.x - box.max.x});
			const double dz = std::max({box.min.z - position.z, 0.0, position.z - box.max.z});

			return std::hypot(dx, dz);
		}

		/** @brief The march dither in single precision, as the shader evaluates it. */
		[[nodiscard]]
		float
		dither (glm::vec2 p)
		{
			const float f = glm::fract(p.x * 0.06711056F + p.y * 0.00583715F);

			return glm::fract(52.9829189F * f);
		}

		/** @brief The estimator of one half-resolution pixel over the inputs as uploaded, in single precision. */
		class Estimator
		{
			public:

				Estimator (const EffectInputImages & inputs, const std::vector< std::array< uint8_t, 4 > > & material, const glm::dmat4 & projection, const SSAO::Parameters & parameters)
					: m_inputs{inputs}, m_material{material}, m_projection{projection}, m_inverse{glm::inverse(glm::dmat4{projection})}, m_parameters{parameters}
				{

				}

				[[nodiscard]]
				float
				at (uint32_t x, uint32_t y) const
				{
					const glm::ivec2 texel{2 * x, 2 * y};
					const glm::vec2 uv = (glm::vec2{texel} + 0.5F) / this->size();
					const float d = this->depth(texel);
					const size_t index = static_cast< size_t >(texel.y) * m_inputs.color.width() + static_cast< size_t >(texel.x);

					if ( d >= 1.0F || (m_material[index][1] >> 4) == 0 )
					{
						return 1.0F;
					}

					const glm::vec3 n{m_inputs.normals.data()[index * 4], m_inputs.normals.data()[index * 4 + 1], m_inputs.normals.data()[index * 4 + 2]};

					if ( glm::dot(n, n) < 0.0001F )
					{
						return 1.0F;
					}

					const glm::vec3 C = this->reconstruct(uv, d);
					const glm::vec3 N = glm::normalize(glm::vec3{n.x, n.y, -n.z});
					const float ulp = std::exp2(std::floor(std::log2(std::max(d, 1e-30F))) - 23.0F);
					const float bias = std::max(m_parameters.bias, 2.0F * std::abs(this->reconstruct(uv, std::min(d + ulp, 1.0F)).z - C.z));
					const glm::vec2 fragment{static_cast< float >(x) + 0.5F, static_cast< float >(y) + 0.5F};
					const glm::vec2 noise{dither(fragment), dither(fragment + glm::vec2{47.0F, 17.0F})};
					glm::vec3 v{noise, 0.0F};
					glm::vec3 t = v - N * glm::dot(v, N);

					if ( glm::dot(t, t) < 1e-8F )
					{
						v = std::abs(N.x) < 0.9F ? glm::vec3{1.0F, 0.0F, 0.0F} : glm::vec3{0.0F, 1.0F, 0.0F};
						t = v - N * glm::dot(v, N);
					}

					const glm::vec3 T = glm::normalize(t);
					const glm::vec3 B = glm::cross(N, T);
					const auto count = static_cast< float >(m_parameters.sampleCount);
					float occlusion = 0.0F;

					for ( uint32_t i = 0; i < m_parameters.sampleCount; ++i )
					{
						const float angle = static_cast< float >(i) * 2.399963F + noise.x * 6.283185F;
						const float r = std::sqrt((static_cast< float >(i) + 0.5F) / count);
						const glm::vec3 h{std::cos(angle) * r, std::sin(angle) * r, std::sqrt(1.0F - r * r)};
						const glm::vec3 P = C + (T * h.x + B * h.y + N * h.z) * m_parameters.radius;
						const glm::dvec4 clip = m_projection * glm::dvec4{P.x, P.y, -P.z, 1.0};
						const glm::vec2 sampleUV{clip.x / clip.w * 0.5 + 0.5, clip.y / clip.w * 0.5 + 0.5};

						if ( sampleUV.x < 0.0F || sampleUV.y < 0.0F || sampleUV.x > 1.0F || sampleUV.y > 1.0F )
						{
							continue;
						}

						const glm::ivec2 sampleTexel = glm::clamp(glm::ivec2{sampleUV * this->size()}, glm::ivec2{0}, glm::ivec2{this->size()} - 1);
						const float D = this->reconstruct(sampleUV, this->depth(sampleTexel)).z;
						const float w = glm::smoothstep(0.0F, 1.0F, m_parameters.radius / std::max(std::abs(C.z - D), 1e-6F));

						if ( D <= P.z - bias )
						{
							occlusion += w;
						}
					}

					return std::clamp(1.0F - occlusion / count, 0.0F, 1.0F);
				}

			private:

				/** @brief The frame's width and height. */
				[[nodiscard]]
				glm::vec2 size () const noexcept { return {static_cast< float >(m_inputs.color.width()), static_cast< float >(m_inputs.color.height())}; }

				[[nodiscard]]
				float
				depth (glm::ivec2 texel) const
				{
					return m_inputs.depth[static_cast< size_t >(texel.y) * m_inputs.color.width() + static_cast< size_t >(texel.x)];
				}

				/** @brief View x and y, the distance along the view axis as a positive z. */
				[[nodiscard]]
				glm::vec3
				reconstruct (glm::vec2 uv, float depth) const
				{
					const glm::dvec4 p = m_inverse * glm::dvec4{uv.x * 2.0 - 1.0, uv.y * 2.0 - 1.0, depth, 1.0};

					return {p.x / p.w, p.y / p.w, -p.z / p.w};
				}

				const EffectInputImages & m_inputs;
				const std::vector< std::array< uint8_t, 4 > > & m_material;
				glm::dmat4 m_projection;
				glm::dmat4 m_inverse;
				SSAO::Parameters m_parameters;
		};

		class SSAOTest : public LightingEffectTest
		{
			protected:

				SSAOTest () noexcept : LightingEffectTest{Width, Height} { }

				void
				releaseEffects () override
				{
					m_effect.reset();
					m_denoise.reset();
					m_combine.reset();
				}

				/** @brief The box on the ground as the inputs (a warm grey colour), the material properties and a created effect. */
				void
				prepareScene ()
				{
					m_view = traceView(World, Eye, pitchedDown(25.0), this->projection(), Width, Height);

					for ( uint32_t y = 0; y < Height; ++y )
					{
						for ( uint32_t x = 0; x < NormalLessColumns; ++x )
						{
							std::fill_n(m_view.normals.data().begin() + static_cast< std::ptrdiff_t >((static_cast< size_t >(y) * Width + x) * 4), 3, 0.0F);
						}
					}

					this->setInputs(EffectInputImages{.color = Camera::Testing::uniformImage(Width, Height, {0.9F, 0.7F, 0.5F, 1.0F}), .depth = m_view.depth, .normals = m_view.normals});
					ASSERT_NO_FATAL_FAILURE(this->setMaterialTexels([] (size_t index) {
						const auto x = static_cast< uint32_t >(index % Width);
						const auto y = static_cast< uint32_t >(index / Width);
						const uint8_t green = x >= Width - UnresponsiveColumns ? 0x0F : 0xFF;
						const uint8_t blue = y >= Height - EmissiveRows ? 0x07 : 0x00;

						return std::array< uint8_t, 4 >{0, green, blue, 0};
					}));

					m_effect = std::make_unique< SSAO >(this->renderer());
					ASSERT_TRUE(m_effect->create(Width, Height));
				}

				[[nodiscard]]
				FrameContext
				context () const
				{
					auto context = this->lightingContext();
					context.materialProperties = &m_materialProperties->color();

					return context;
				}

				/** @brief The estimator's pass recorded and run; the raw term read back. */
				[[nodiscard]]
				std::vector< uint8_t >
				drawOcclusion (const FrameContext & context)
				{
					static_cast< void >(this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
						m_effect->recordPreDenoisePasses(commandBuffer, m_inputs->color(), context);

						return m_effect->occlusionTarget();
					}));

					return this->readChannel(m_effect->occlusionTarget());
				}

				TracedView m_view;
				std::unique_ptr< SSAO > m_effect;
				std::unique_ptr< DenoisePass > m_denoise;
				std::unique_ptr< CombinePass > m_combine;
		};

		/*
		 * The half-size pixel whose march dither's first value is exactly 0 (however the dot product's multiplies and add
		 * are fused): with a normal along ±Y its noise vector lies along the normal. The frame leaves room for the samples
		 * past it, across and down.
		 */
		constexpr uint32_t AlignedNoiseX{2662};
		constexpr uint32_t AlignedNoiseY{54};
		constexpr uint32_t WideWidth{2 * (AlignedNoiseX + 20)};
		constexpr uint32_t WideHeight{2 * (AlignedNoiseY + 20)};

		/** @brief A wide frame of one plane facing the eye at 2 m, every texel fully responsive. */
		class SSAOAlignedNoiseTest : public LightingEffectTest
		{
			protected:

				SSAOAlignedNoiseTest () noexcept : LightingEffectTest{WideWidth, WideHeight} { }

				void
				releaseEffects () override
				{
					m_effect.reset();
				}

				std::unique_ptr< SSAO > m_effect;
		};

		/** @brief The 5-tap blur of an 8-bit image along one axis, the edges clamped, stored back as 8 bits. */
		[[nodiscard]]
		std::vector< uint8_t >
		blurred (const std::vector< uint8_t > & source, bool horizontal)
		{
			constexpr std::array< double, 5 > Weights{0.06136, 0.24477, 0.38774, 0.24477, 0.06136};
			std::vector< uint8_t > result(source.size());

			for ( int32_t y = 0; y < static_cast< int32_t >(HalfHeight); ++y )
			{
				for ( int32_t x = 0; x < static_cast< int32_t >(HalfWidth); ++x )
				{
					double sum = 0.0;

					for ( int32_t k = -2; k <= 2; ++k )
					{
						const int32_t sx = horizontal ? std::clamp(x + k, 0, static_cast< int32_t >(HalfWidth) - 1) : x;
						const int32_t sy = horizontal ? y : std::clamp(y + k, 0, static_cast< int32_t >(HalfHeight) - 1);

						sum += Weights[static_cast< size_t >(k + 2)] * source[static_cast< size_t >(sy) * HalfWidth + static_cast< size_t >(sx)] / 255.0;
					}

					result[static_cast< size_t >(y) * HalfWidth + static_cast< size_t >(x)] = static_cast< uint8_t >(std::lround(std::clamp(sum, 0.0, 1.0) * 255.0));
				}
			}

			return result;
		}
	}

	TEST(SSAOLayout, TheTargetsAreTheIntegerHalvesOfTheFrameAtLeastOneTexel)
	{
		struct Case
		{
			uint32_t width;
			uint32_t height;
			uint32_t halfWidth;
			uint32_t halfHeight;
		};

		for ( const auto & [width, height, halfWidth, halfHeight] : {Case{1920, 1080, 960, 540}, Case{641, 361, 320, 180}, Case{1, 1, 1, 1}, Case{3, 1, 1, 1}} )
		{
			const auto extent = SSAO::targetExtent(width, height);
			EXPECT_EQ(extent.width, halfWidth) << width << " × " << height;
			EXPECT_EQ(extent.height, halfHeight) << width << " × " << height;
		}
	}

	/*
	 * The raw term against the estimator evaluated on the CPU over what the shader reads: within 2/255 on 99 % of the
	 * pixels (the rest on depth edges, where one sample flips); sky, normal-less and unresponsive pixels exactly 255;
	 * open ground more than 3 m from the box at least 250; the corner at the box's foot clearly occluded.
	 */
	TEST_F(SSAOTest, TheRawTermMatchesTheEstimatorOnTheCPU)
	{
		ASSERT_NO_FATAL_FAILURE(this->prepareScene());

		const auto occlusion = this->drawOcclusion(this->context());
		ASSERT_EQ(occlusion.size(), static_cast< size_t >(HalfWidth) * HalfHeight);

		const Estimator estimator{m_inputs->values(), m_materialBytes, this->projection(), m_effect->parameters()};
		std::vector< double > got;
		std::vector< double > expected;
		size_t exactPixels = 0;
		size_t openGround = 0;
		uint8_t darkestAtTheFoot = 255;

		for ( uint32_t y = 0; y < HalfHeight; ++y )
		{
			for ( uint32_t x = 0; x < HalfWidth; ++x )
			{
				const auto value = occlusion[static_cast< size_t >(y) * HalfWidth + x];
				const size_t texel = static_cast< size_t >(2 * y) * Width + 2 * x;
				const auto & hit = m_view.hits[texel];

				got.push_back(value);
				expected.push_back(std::round(estimator.at(x, y) * 255.0));

				if ( hit.surface < 0 || 2 * x < NormalLessColumns || 2 * x >= Width - UnresponsiveColumns )
				{
					EXPECT_EQ(value, 255) << "pixel " << x << ", " << y << (hit.surface < 0 ? " (sky)" : " (no normal or no response)");
					++exactPixels;
				}
				else if ( hit.surface == 0 && distanceToBox(hit.position) > 3.0 )
				{
					EXPECT_GE(value, 250) << "open ground at " << x << ", " << y;
					++openGround;
				}
				else if ( hit.surface == 0 && distanceToBox(hit.position) < 0.1 )
				{
					darkestAtTheFoot = std::min(darkestAtTheFoot, value);
				}
			}
		}

		EXPECT_GE(fractionWithin(got, expected, 2.0), 0.99);
		EXPECT_GT(exactPixels, 200U);
		EXPECT_GT(openGround, 100U);
		EXPECT_LT(darkestAtTheFoot, 200) << "the corner where the box meets the ground";
	}

	/* The shared denoise blurs the term 5 taps each way at half resolution, and the combine multiplies the chain colour by
	 * it as the material allows (none where unresponsive, half where half emissive): against the CPU blur and combine of
	 * the raw term read back, within 2/255. */
	TEST_F(SSAOTest, TheCompositedFrameIsTheBlurredTermTimesTheColour)
	{
		ASSERT_NO_FATAL_FAILURE(this->prepareScene());

		const auto context = this->context();
		const auto raw = this->drawOcclusion(context);

		m_denoise = std::make_unique< DenoisePass >(this->renderer());
		m_combine = std::make_unique< CombinePass >(this->renderer());
		ASSERT_TRUE(m_combine->create(Width, Height));

		const auto * composited = this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
			const std::vector< IndirectPostProcessEffect::DenoiseContribution > group{m_effect->denoiseContribution(context)};
			EXPECT_TRUE(m_denoise->record(commandBuffer, group, context));

			return m_combine->record(commandBuffer, m_inputs->color(), std::vector< IndirectPostProcessEffect::CombineContribution >{m_effect->combineContribution(context)}, context, 0);
		});
		ASSERT_EQ(composited, &m_combine->target(0));

		const auto blurredTerm = blurred(blurred(raw, true), false);
		EXPECT_EQ(this->readChannel(m_effect->blurVTarget()).size(), blurredTerm.size());

		Camera::Testing::Texels term = Camera::Testing::Texels::filled(HalfWidth, HalfHeight, glm::dvec4{0.0});

		for ( size_t index = 0; index < blurredTerm.size(); ++index )
		{
			term.values[index] = glm::dvec4{blurredTerm[index] / 255.0};
		}

		const auto colour = Camera::Testing::Texels::fromImage(m_inputs->values().color);
		auto expected = colour;
		const double intensity = m_effect->parameters().intensity;

		for ( uint32_t y = 0; y < Height; ++y )
		{
			for ( uint32_t x = 0; x < Width; ++x )
			{
				const auto & material = m_materialBytes[static_cast< size_t >(y) * Width + x];
				const double response = (material[1] >> 4) / 15.0;
				const double emissive = (material[2] & 0xF) / 15.0;
				double a = term.sample((x + 0.5) / Width, (y + 0.5) / Height).r;

				a = std::clamp(1.0 + (a - 1.0) * intensity, 0.0, 1.0);
				a = 1.0 + (a - 1.0) * response * (1.0 - emissive);
				expected.at(x, y) = glm::dvec4{glm::dvec3{colour.at(x, y)} * a, colour.at(x, y).a};
			}
		}

		EXPECT_TRUE(Tests::Offscreen::matchesReference(this->readFloats(*composited), expected.toImage(),
			Tests::Offscreen::FloatTolerance{.absolute = 2.0F / 255.0F + 1e-3F, .channels = 3}, "SSAO composite"));
	}

	/* A new target holds zeros: until the effect has drawn, it hands empty contributions, so nothing blackens the frame;
	 * a frame that cannot draw (no view reconstruction, no material properties) keeps them empty, and a new create()
	 * starts over. */
	TEST_F(SSAOTest, ContributionsAreEmptyUntilTheFirstRecordedPass)
	{
		ASSERT_NO_FATAL_FAILURE(this->prepareScene());

		auto context = this->context();
		EXPECT_TRUE(m_effect->denoiseContribution(context).isEmpty());
		EXPECT_TRUE(m_effect->combineContribution(context).isEmpty());

		for ( const bool withView : {false, true} )
		{
			auto lacking = context;

			if ( withView )
			{
				lacking.materialProperties = nullptr;
			}
			else
			{
				lacking.viewReconstruction = nullptr;
			}

			const auto occlusion = this->drawOcclusion(lacking);

			EXPECT_TRUE(std::ranges::all_of(occlusion, [] (uint8_t value) { return value == 0; })) << "nothing drawn";
			EXPECT_TRUE(m_effect->denoiseContribution(context).isEmpty());
			EXPECT_TRUE(m_effect->combineContribution(context).isEmpty());
		}

		static_cast< void >(this->drawOcclusion(context));
		const auto denoise = m_effect->denoiseContribution(context);
		const auto combine = m_effect->combineContribution(context);
		EXPECT_STREQ(denoise.name, "ssao");
		EXPECT_EQ(denoise.source, &m_effect->occlusionTarget());
		EXPECT_EQ(denoise.targetB, &m_effect->blurVTarget());
		EXPECT_STREQ(combine.name, "ssao");
		EXPECT_EQ(combine.textures[0].texture, &m_effect->blurVTarget());

		ASSERT_TRUE(m_effect->resize(Width, Height));
		EXPECT_TRUE(m_effect->denoiseContribution(context).isEmpty());
		EXPECT_TRUE(m_effect->combineContribution(context).isEmpty());
	}

	/* A frame of one pixel still makes its three targets, of one texel each. */
	TEST_F(SSAOTest, AOnePixelFrameMakesOneTexelTargets)
	{
		SSAO effect{this->renderer()};

		ASSERT_TRUE(effect.create(1, 1));

		for ( const auto * target : {&effect.occlusionTarget(), &effect.blurHTarget(), &effect.blurVTarget()} )
		{
			EXPECT_TRUE(target->isCreated());
			EXPECT_EQ(target->width(), 1U);
			EXPECT_EQ(target->height(), 1U);
			EXPECT_EQ(target->format(), VK_FORMAT_R8_UNORM);
		}
	}

	/* The sample count outside 1 to 128 falls back to 32 with the settings warning, the stored value kept. */
	TEST_F(SSAOTest, AnOutOfRangeSampleCountFallsBackTo32WithTheWarning)
	{
		struct Case
		{
			uint32_t stored;
			uint32_t used;
			bool warned;
		};

		auto & settings = this->renderer().primaryServices().settings();

		for ( const auto & [stored, used, warned] : {Case{0, 32, true}, Case{300, 32, true}, Case{1, 1, false}, Case{128, 128, false}} )
		{
			settings.set< uint32_t >(SSAO::SampleCountKey, stored);
			const Tests::TraceCapture traces;
			SSAO effect{this->renderer()};

			ASSERT_TRUE(effect.create(Width, Height)) << stored;
			EXPECT_EQ(effect.parameters().sampleCount, used) << stored;
			EXPECT_EQ(traces.count(Base::Severity::Warning, Settings::ClassId,
				"'" + std::string{SSAO::SampleCountKey} + "' = " + std::to_string(stored) + " is outside [1, 128] ! Using 32."), warned ? 1U : 0U) << stored;
			EXPECT_EQ(settings.get< uint32_t >(SSAO::SampleCountKey, 0U), stored);
		}

		settings.set< uint32_t >(SSAO::SampleCountKey, 32);
	}

	/*
	 * Where the noise vector lies along the normal, the tangent is taken from another axis: the pixel is occluded as the
	 * estimator on the CPU says, not left at 1 by a frame of NaNs. A table over normals along +Y and −Y.
	 */
	TEST_F(SSAOAlignedNoiseTest, ANoiseVectorAlongTheNormalTakesTheTangentFromAnotherAxis)
	{
		const glm::vec2 fragment{static_cast< float >(AlignedNoiseX) + 0.5F, static_cast< float >(AlignedNoiseY) + 0.5F};
		ASSERT_EQ(dither(fragment), 0.0F) << "the pixel's noise vector is not along ±Y";

		const glm::dvec4 clip = this->projection() * glm::dvec4{0.0, 0.0, -2.0, 1.0};
		const size_t texels = static_cast< size_t >(WideWidth) * WideHeight;
		const uint32_t halfWidth = WideWidth / 2;
		const uint32_t halfHeight = WideHeight / 2;

		ASSERT_NO_FATAL_FAILURE(this->setMaterialTexels([] (size_t /*index*/) { return std::array< uint8_t, 4 >{0, 0xFF, 0, 0}; }));

		for ( const float up : {1.0F, -1.0F} )
		{
			this->setInputs(EffectInputImages{
				.color = Camera::Testing::uniformImage(WideWidth, WideHeight, {0.5F, 0.5F, 0.5F, 1.0F}),
				.depth = std::vector< float >(texels, static_cast< float >(clip.z / clip.w)),
				.normals = Camera::Testing::uniformImage(WideWidth, WideHeight, {0.0F, up, 0.0F, 0.5F})});
			m_effect = std::make_unique< SSAO >(this->renderer());
			ASSERT_TRUE(m_effect->create(WideWidth, WideHeight));

			auto context = this->lightingContext();
			context.materialProperties = &m_materialProperties->color();

			static_cast< void >(this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
				m_effect->recordPreDenoisePasses(commandBuffer, m_inputs->color(), context);

				return m_effect->occlusionTarget();
			}));

			const auto occlusion = this->readChannel(m_effect->occlusionTarget());
			ASSERT_EQ(occlusion.size(), static_cast< size_t >(halfWidth) * halfHeight);

			const Estimator estimator{m_inputs->values(), m_materialBytes, this->projection(), m_effect->parameters()};
			const double expected = std::round(estimator.at(AlignedNoiseX, AlignedNoiseY) * 255.0);
			const auto value = occlusion[static_cast< size_t >(AlignedNoiseY) * halfWidth + AlignedNoiseX];

			EXPECT_LT(expected, 200.0) << "normal " << up << ": the plane occludes half the hemisphere's samples";
			EXPECT_NEAR(value, expected, 2.0) << "normal " << up;

			std::vector< double > got;
			std::vector< double > references;

			for ( uint32_t y = AlignedNoiseY - 4; y <= AlignedNoiseY + 4; ++y )
			{
				for ( uint32_t x = AlignedNoiseX - 4; x <= AlignedNoiseX + 4; ++x )
				{
					got.push_back(occlusion[static_cast< size_t >(y) * halfWidth + x]);
					references.push_back(std::round(estimator.at(x, y) * 255.0));
				}
			}

			EXPECT_GE(fractionWithin(got, references, 2.0), 0.98) << "normal " << up << ": the pixel's neighbourhood";
		}
	}
}
