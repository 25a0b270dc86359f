#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Base/Math/Matrix.hpp"
#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/CascadedShadowGLSL.hpp"
#include "Graphics/CloudBlock.hpp"
#include "Graphics/CloudShadowMap.hpp"
#include "Graphics/Effects/Atmosphere/VolumetricClouds.hpp"
#include "Graphics/MarchDitherGLSL.hpp"
#include "Graphics/PostProcessStack.hpp"
#include "Scenes/CloudSet.hpp"
#include "Support/EffectDrawing.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/TraceCapture.hpp"

/*
 * The volumetric clouds and the clouds' shadow map. On lavapipe (no bindless table) both refuse to be created; their
 * stages are compiled and validated all the same, their blocks' packing is glslang's, and each one's own march runs
 * over a constant-density box through a shape accessor of the test's, against the slab geometry computed here in double
 * precision; the clouds' shape is a real 3D texture read through one sampler3D. The gathering of the cloud records is
 * checked on its own.
 */

namespace Ovl::Graphics::Effects::Atmosphere
{
	namespace
	{
		using Tests::Offscreen::EffectInputImages;
		using Tests::Offscreen::FloatImage;
		using Matrix4 = Base::Math::Matrix< 4, float >;
		using Vector3 = Base::Math::Vector< 3, float >;

		constexpr uint32_t Width{24};
		constexpr uint32_t Height{16};

		/* GLSL literals of the blocks' values, exact to the float. */
		[[nodiscard]]
		std::string
		literal (float value)
		{
			std::array< char, 32 > text{};
			std::snprintf(text.data(), text.size(), "%.9g", static_cast< double >(value));
			std::string result{text.data()};

			if ( result.find_first_of(".eE") == std::string::npos && result.find_first_of("in") == std::string::npos )
			{
				result += ".0";
			}

			return result;
		}

		[[nodiscard]]
		std::string
		literal (const float * values, size_t count, const char * type)
		{
			std::string text{type};
			text += "(";

			for ( size_t index = 0; index < count; ++index )
			{
				text += (index == 0 ? "" : ", ") + literal(values[index]);
			}

			return text + ")";
		}

		[[nodiscard]]
		std::string
		literal (const std::array< float, 4 > & vector)
		{
			return literal(vector.data(), 4, "vec4");
		}

		[[nodiscard]]
		std::string
		literal (const std::array< CloudBlock, MaxCloudBlocks > & clouds)
		{
			std::string text{"OvCloud[32]("};

			for ( size_t index = 0; index < clouds.size(); ++index )
			{
				const auto & cloud = clouds[index];
				text += std::string{index == 0 ? "" : ",\n\t"} + "OvCloud(" + literal(cloud.centerAndExtinction) + ", " + literal(cloud.axisX) + ", " +
					literal(cloud.axisY) + ", " + literal(cloud.axisZ) + ", " + literal(cloud.shape) + ", " + literal(cloud.look) + ", " + literal(cloud.albedo) + ")";
			}

			return text + ")";
		}

		/* An axis-aligned box of constant extinction (a world box of half extents h around c). */
		[[nodiscard]]
		CloudBlock
		axisAlignedBox (const glm::dvec3 & centre, const glm::dvec3 & half, double extinction)
		{
			CloudBlock cloud;
			cloud.centerAndExtinction = {static_cast< float >(centre.x), static_cast< float >(centre.y), static_cast< float >(centre.z), static_cast< float >(extinction)};
			cloud.axisX = {1.0F, 0.0F, 0.0F, static_cast< float >(half.x)};
			cloud.axisY = {0.0F, 1.0F, 0.0F, static_cast< float >(half.y)};
			cloud.axisZ = {0.0F, 0.0F, 1.0F, static_cast< float >(half.z)};
			cloud.shape = {1.0F, 1.0F, 1.0F, 0.0F};
			cloud.look = {0.0F, 4.0F, 0.0F, static_cast< float >(half.x)};
			cloud.albedo = {1.0F, 1.0F, 1.0F, 0.0F};

			return cloud;
		}

		/* The interval of the ray origin + t·direction inside the box, as the slab test of the test's own; empty when t0 ≥ t1. */
		[[nodiscard]]
		glm::dvec2
		slab (const glm::dvec3 & origin, const glm::dvec3 & direction, const glm::dvec3 & centre, const glm::dvec3 & half)
		{
			double enter = -std::numeric_limits< double >::infinity();
			double leave = std::numeric_limits< double >::infinity();

			for ( glm::length_t axis = 0; axis < 3; ++axis )
			{
				const double low = centre[axis] - half[axis] - origin[axis];
				const double high = centre[axis] + half[axis] - origin[axis];

				if ( direction[axis] == 0.0 )
				{
					if ( low > 0.0 || high < 0.0 )
					{
						return {1.0, 0.0};
					}

					continue;
				}

				const double a = low / direction[axis];
				const double b = high / direction[axis];
				enter = std::max(enter, std::min(a, b));
				leave = std::min(leave, std::max(a, b));
			}

			return {enter, leave};
		}

		/* The march dither at a pixel centre, as the effects' shared text defines it. */
		[[nodiscard]]
		double
		marchDither (uint32_t x, uint32_t y)
		{
			const double p = 0.06711056 * (x + 0.5) + 0.00583715 * (y + 0.5);

			return std::fmod(52.9829189 * (p - std::floor(p)), 1.0);
		}

		/* The view march over one box of constant density, in double precision: the first sample at the entry offset
		 * by the pixel's dither, each step the distance-grown step (an eighth to twice the base step of the box's
		 * diagonal over the step count) held under 0.4 optical depth and the base step, the source held over the step
		 * and the transmittance integrated exactly over it. The source of a point is given. */
		struct MarchReference
		{
			glm::dvec3 inscatter{0.0};
			double transmittance{1.0};
		};

		template< typename source_t >
		[[nodiscard]]
		MarchReference
		marchReference (double enter, double leave, double extinction, const glm::dvec3 & half, double steps, double dither, const source_t & source)
		{
			const double base = 2.0 * glm::length(half) / steps;
			const auto viewStep = [base] (double t) { return std::clamp(t * 0.015, base * 0.125, base * 2.0); };

			MarchReference result;
			double t = enter + dither * viewStep(enter);

			for ( int iteration = 0; iteration < static_cast< int >(steps) * 6 && t < leave; ++iteration )
			{
				const double s = viewStep(t);
				const double step = std::min(std::max(s, 0.4 / extinction), std::max(s, base));
				const double stepTransmittance = std::exp(-extinction * step);
				result.inscatter += result.transmittance * source(t) * (1.0 - stepTransmittance);
				result.transmittance *= stepTransmittance;

				if ( result.transmittance <= 0.01 )
				{
					break;
				}

				t += step;
			}

			return result;
		}

		/* The density of the constant shape in the test's 3D texture; the records carry the extinction over it, so that
		 * a march that did not read the texture would see twice the extinction. */
		constexpr float ShapeDensity{0.5F};
		constexpr uint32_t ShapeTexels{4};

		/* The accessors of a constant-density shape read through one sampler3D (R density, G skip distance): no detail, no sky. */
		constexpr auto ConstantShapeAccessors{R"(
vec2 ovCloudShape (OvCloud cloud, vec3 uvw, float lod)
{
	return textureLod(uVolume, uvw, lod).rg;
}

float ovCloudDetailNoise (vec3 p)
{
	return 0.0;
}

vec3 ovCloudSkyIrradiance ()
{
	return vec3(0.0);
}
)"};

		class VolumetricCloudsTest : public Tests::Offscreen::EffectTest
		{
			protected:

				VolumetricCloudsTest () noexcept : EffectTest{Width, Height} { }

				void
				SetUp () override
				{
					EffectTest::SetUp();

					ASSERT_NO_FATAL_FAILURE(this->setInputs(EffectInputImages{
						.color = FloatImage{Width, Height, Base::PixelFactory::ChannelMode::RGBA},
						.depth = std::vector< float >(static_cast< size_t >(Width) * Height, 1.0F),
						.normals = FloatImage{Width, Height, Base::PixelFactory::ChannelMode::RGBA},
						.volumeSize = {ShapeTexels, ShapeTexels, ShapeTexels},
						.volume = constantShape()}));
				}

				/* The shape's texels: ShapeDensity everywhere, no skip distance. */
				[[nodiscard]]
				static std::vector< float >
				constantShape ()
				{
					std::vector< float > texels(static_cast< size_t >(ShapeTexels) * ShapeTexels * ShapeTexels * 4, 0.0F);

					for ( size_t texel = 0; texel < texels.size(); texel += 4 )
					{
						texels[texel] = ShapeDensity;
					}

					return texels;
				}

				/* The ray of a texel of the march pass: through (x, y) on the plane z = −1 of the camera, x and y in [−0.6, 0.6]. */
				[[nodiscard]]
				static glm::dvec3
				rayOf (uint32_t x, uint32_t y)
				{
					const double u = (static_cast< double >(x) + 0.5) / Width;
					const double v = (static_cast< double >(y) + 0.5) / Height;

					return glm::normalize(glm::dvec3{(u * 2.0 - 1.0) * 0.6, (v * 2.0 - 1.0) * 0.6, -1.0});
				}
		};

		/* The clouds' march with one cloud over a constant shape: rays of rayOf(), the scene 22 m away on the lower half. */
		[[nodiscard]]
		std::string
		cloudMarchStage (const VolumetricClouds::FrameBlock & frame)
		{
			std::string source{"#version 450\n\n"};
			source += Tests::Offscreen::EffectInputs::VolumeDeclaration;
			source += CloudBlockGLSL;
			source += "struct OvCloudFrame\n{\n";
			source += VolumetricClouds::FrameMembersGLSL;
			/* A private variable set once by main: the march indexes the records dynamically, which a constant would
			 * have copied whole at each read. */
			const auto values = "OvCloudFrame(" + literal(frame.inverseRelativeViewProjection.data(), 16, "mat4") + ", " + literal(frame.cameraPosition) + ", " +
				literal(frame.cameraForward) + ", " + literal(frame.sunDirection) + ", " + literal(frame.sunIlluminance) + ", " + literal(frame.ambient) + ",\n\t" +
				literal(frame.clouds) + ")";
			source += "};\n\nOvCloudFrame ovFrame;\n\n";
			source += MarchDitherGLSL;
			source += VolumetricClouds::MarchGLSL;
			source += ConstantShapeAccessors;
			source += R"(
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;

void main ()
{
	ovFrame = )";
			source += values;
			source += R"(;
	vec3 direction = normalize(vec3((vUV * 2.0 - 1.0) * 0.6, -1.0));
	float sceneDistance = vUV.y > 0.5 ? 22.0 : 3.0e38;
	outColor = marchClouds(direction, sceneDistance, gl_FragCoord.xy);
}
)";

			return source;
		}
	}

	/* Without the bindless table neither pass can read the shapes: both refuse at once with the same words, and the
	 * clouds' effect has no transmittance to give. */
	TEST_F(VolumetricCloudsTest, BothPassesRefuseWithoutTheBindlessTable)
	{
		ASSERT_EQ(this->renderer().bindlessTextureManager().descriptorSetLayout(), nullptr) << "lavapipe has no descriptor indexing";

		constexpr auto Refusal{"The bindless texture table is not available: the cloud shapes cannot be read !"};
		Tests::TraceCapture traces;

		VolumetricClouds clouds{this->renderer()};
		EXPECT_FALSE(clouds.create(Width, Height));
		EXPECT_EQ(clouds.cloudTransmittanceTexture(), nullptr);

		CloudShadowMap map{this->renderer()};
		map.setResolution(64);
		map.setCoverage(1024.0F);
		EXPECT_FALSE(map.create(64, 64));
		EXPECT_FALSE(map.target()->isCreated());

		EXPECT_EQ(traces.count(Base::Severity::Error, VolumetricClouds::TracerTag, Refusal), 1U);
		EXPECT_EQ(traces.count(Base::Severity::Error, CloudShadowMap::TracerTag, Refusal), 1U);
	}

	/* Filed on a stack of a scene with clouds, the effect is tried once, refuses once, and the Clouds slot stays empty:
	 * the chain passes through frame after frame. */
	TEST_F(VolumetricCloudsTest, FiledWithoutTheBindlessTableTheChainPassesThrough)
	{
		constexpr auto Refusal{"The bindless texture table is not available: the cloud shapes cannot be read !"};
		Tests::TraceCapture traces;

		PostProcessStack stack;
		const auto clouds = std::make_shared< VolumetricClouds >(this->renderer());
		stack.addEffect(clouds);

		for ( uint32_t frame = 0; frame < 60; ++frame )
		{
			stack.syncSlotSelection(this->renderer(), PostProcessStack::RunConditions{.rayTracing = false, .lightSet = true, .clouds = true});
		}

		EXPECT_TRUE(clouds->hasFailed());
		EXPECT_FALSE(clouds->isCreated());
		EXPECT_EQ(stack.effectiveOccupant(EffectSlot::Clouds), nullptr);
		EXPECT_EQ(traces.count(Base::Severity::Error, VolumetricClouds::TracerTag, Refusal), 1U);
	}

	/* The stages as the device would build them (the clouds' two variants and the shadow map's) compile, pass spirv-val,
	 * and pack their blocks as the C++ records do; the cascade variant holds the cascade block as well, and the plain one
	 * has no shadow map at all. */
	TEST(VolumetricCloudsGLSL, TheStagesValidateAndTheBlocksPackAsTheRecords)
	{
		struct Block
		{
			const char * name;
			size_t size;
			std::vector< std::pair< std::string, size_t > > offsets;
		};

		struct Case
		{
			const char * label;
			std::string source;
			std::vector< Block > blocks;
			std::vector< const char * > absentBlocks;
		};

		const Block cloudFrame{"OvCloudFrame", sizeof(VolumetricClouds::FrameBlock), {
			{"inverseRelativeViewProjection", offsetof(VolumetricClouds::FrameBlock, inverseRelativeViewProjection)},
			{"cameraPosition", offsetof(VolumetricClouds::FrameBlock, cameraPosition)},
			{"cameraForward", offsetof(VolumetricClouds::FrameBlock, cameraForward)},
			{"sunDirection", offsetof(VolumetricClouds::FrameBlock, sunDirection)},
			{"sunIlluminance", offsetof(VolumetricClouds::FrameBlock, sunIlluminance)},
			{"ambient", offsetof(VolumetricClouds::FrameBlock, ambient)},
			/* The records' members, as glslang names them: those of the first record. */
			{"centerAndExtinction", offsetof(VolumetricClouds::FrameBlock, clouds)},
			{"albedo", offsetof(VolumetricClouds::FrameBlock, clouds) + offsetof(CloudBlock, albedo)}}};
		const Block cascades{"OvCSMCascadeBlock", sizeof(CascadedShadowGLSL::CascadeBlock), {
			{"matrices", offsetof(CascadedShadowGLSL::CascadeBlock, matrices)},
			{"splitDistances", offsetof(CascadedShadowGLSL::CascadeBlock, splitDistances)}}};

		const std::vector< Case > cases{
			{"clouds", VolumetricClouds::fragmentShaderSource(false), {cloudFrame}, {"OvCSMCascadeBlock"}},
			{"clouds with cascades", VolumetricClouds::fragmentShaderSource(true), {cloudFrame, cascades}, {}},
			{"shadow map", CloudShadowMap::fragmentShaderSource(), {{"OvCloudShadow", sizeof(CloudShadowMap::ShadowBlock), {
				{"mapToWorld", offsetof(CloudShadowMap::ShadowBlock, mapToWorld)},
				{"lightDirection", offsetof(CloudShadowMap::ShadowBlock, lightDirection)},
				{"parameters", offsetof(CloudShadowMap::ShadowBlock, parameters)},
				{"centerAndExtinction", offsetof(CloudShadowMap::ShadowBlock, clouds)},
				{"shape", offsetof(CloudShadowMap::ShadowBlock, clouds) + offsetof(CloudBlock, shape)}}}}, {}}};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.label);

			std::string log;
			const auto words = Tests::compileGLSL(Tests::ShaderStage::Fragment, entry.source, &log);
			ASSERT_TRUE(words.has_value()) << log;
			EXPECT_TRUE(Tests::validateSPIRV(*words, false, &log)) << log;

			const auto blocks = Tests::reflectBlocks(Tests::ShaderStage::Fragment, entry.source, &log);

			for ( const auto * absent : entry.absentBlocks )
			{
				EXPECT_FALSE(blocks.contains(absent)) << absent;
			}

			for ( const auto & expected : entry.blocks )
			{
				SCOPED_TRACE(expected.name);

				const auto block = blocks.find(expected.name);
				ASSERT_NE(block, blocks.end()) << log;
				EXPECT_EQ(block->second.size, static_cast< int32_t >(expected.size));

				for ( const auto & [member, offset] : expected.offsets )
				{
					const auto found = block->second.offsets.find(member);

					if ( found == block->second.offsets.end() )
					{
						ADD_FAILURE() << "no member " << member;

						continue;
					}

					EXPECT_EQ(found->second, static_cast< int32_t >(offset)) << member;
				}
			}
		}
	}

	/* The clouds' own march over a constant-density box, lit by nothing: a crossing ray keeps exp(−σ × path) of the
	 * light, the path cut by the scene where it lies in the box; a ray that meets no box keeps all of it, exactly. The
	 * camera stands outside the box, then inside it (the entry clamped to the eye). */
	TEST_F(VolumetricCloudsTest, TheMarchThroughAConstantBoxTransmitsTheBeerLambertFraction)
	{
		struct Case
		{
			const char * label;
			glm::dvec3 camera;
		};

		const glm::dvec3 centre{0.0, 0.0, -20.0};
		const glm::dvec3 half{5.0, 4.0, 6.0};
		constexpr double Extinction{0.06};

		for ( const auto & entry : {Case{"outside", {0.0, 0.0, 0.0}}, Case{"inside", {1.0, -0.5, -17.0}}} )
		{
			SCOPED_TRACE(entry.label);

			VolumetricClouds::FrameBlock frame;
			frame.cameraPosition = {static_cast< float >(entry.camera.x), static_cast< float >(entry.camera.y), static_cast< float >(entry.camera.z), 1.0F};
			frame.cameraForward = {0.0F, 0.0F, -1.0F, 512.0F};
			frame.sunDirection = {0.0F, -1.0F, 0.0F, 6.0F};
			frame.clouds[0] = axisAlignedBox(centre, half, Extinction / ShapeDensity);

			const auto got = this->drawFloats(VK_FORMAT_R32G32B32A32_SFLOAT, this->fullscreenPass(cloudMarchStage(frame)));
			ASSERT_EQ(got.width(), Width);

			uint32_t crossing = 0;
			uint32_t missing = 0;

			for ( uint32_t y = 0; y < Height; ++y )
			{
				for ( uint32_t x = 0; x < Width; ++x )
				{
					const auto direction = rayOf(x, y);
					const double sceneDistance = (static_cast< double >(y) + 0.5) / Height > 0.5 ? 22.0 : std::numeric_limits< double >::infinity();
					const auto hit = slab(entry.camera, direction, centre, half);
					const double path = std::max(0.0, std::min(hit.y, sceneDistance) - std::max(hit.x, 0.0));
					const float * texel = got.data().data() + (static_cast< size_t >(y) * Width + x) * 4;

					SCOPED_TRACE(::testing::Message() << "texel " << x << ", " << y);
					EXPECT_EQ(texel[0], 0.0F) << "nothing lights the cloud";

					if ( path <= 0.0 )
					{
						EXPECT_EQ(texel[3], 1.0F);
						++missing;
					}
					else
					{
						const auto marched = marchReference(std::max(hit.x, 0.0), std::min(hit.y, sceneDistance), Extinction, half, 512.0, marchDither(x, y),
							[] (double) { return glm::dvec3{0.0}; });
						EXPECT_NEAR(texel[3], std::exp(-Extinction * path), 0.01 * std::exp(-Extinction * path));
						EXPECT_NEAR(texel[3], marched.transmittance, 0.01 * marched.transmittance);
						++crossing;
					}
				}
			}

			EXPECT_GT(crossing, 0U);

			if ( entry.camera == glm::dvec3{0.0} )
			{
				EXPECT_GT(missing, 0U);
			}
		}
	}

	/* Lit by a sun alone (no sky, no ground), the march's in-scattered light matches the test's own march of the same
	 * steps within 1 %, and a fine quadrature of the transfer equation, ∫ T(t) σ albedo E Σ_o 0.5^o exp(−0.5^o τ_sun(t))
	 * phase_o(cos θ) dt, within the 6 % that the dithered steps cost a short path (τ_sun the optical depth from the point
	 * to the box's exit toward the sun, phase_o the two-lobe Henyey-Greenstein phase of the octave). */
	TEST_F(VolumetricCloudsTest, TheSunlitMarchMatchesItsStepsAndAQuadratureOfTheInScatteredLight)
	{
		const glm::dvec3 centre{0.0, 0.0, -20.0};
		const glm::dvec3 half{5.0, 4.0, 6.0};
		constexpr double Extinction{0.06};
		constexpr double Illuminance{1000.0};
		const glm::dvec3 albedo{0.9, 0.8, 0.7};
		const auto propagation = glm::normalize(glm::dvec3{0.3, -1.0, 0.2});

		VolumetricClouds::FrameBlock frame;
		frame.cameraPosition = {0.0F, 0.0F, 0.0F, 1.0F};
		frame.cameraForward = {0.0F, 0.0F, -1.0F, 512.0F};
		frame.sunDirection = {static_cast< float >(propagation.x), static_cast< float >(propagation.y), static_cast< float >(propagation.z), 6.0F};
		frame.sunIlluminance = {static_cast< float >(Illuminance), static_cast< float >(Illuminance), static_cast< float >(Illuminance), 0.0F};
		frame.clouds[0] = axisAlignedBox(centre, half, Extinction / ShapeDensity);
		frame.clouds[0].albedo = {static_cast< float >(albedo.x), static_cast< float >(albedo.y), static_cast< float >(albedo.z), 0.0F};

		const auto got = this->drawFloats(VK_FORMAT_R32G32B32A32_SFLOAT, this->fullscreenPass(cloudMarchStage(frame)));
		ASSERT_EQ(got.width(), Width);

		const auto henyeyGreenstein = [] (double cosTheta, double g) {
			return (1.0 - g * g) / (4.0 * M_PI * std::pow(1.0 + g * g - 2.0 * g * cosTheta, 1.5));
		};

		uint32_t lit = 0;

		for ( uint32_t y = 0; y < Height; ++y )
		{
			for ( uint32_t x = 0; x < Width; ++x )
			{
				const auto direction = rayOf(x, y);
				const double sceneDistance = (static_cast< double >(y) + 0.5) / Height > 0.5 ? 22.0 : std::numeric_limits< double >::infinity();
				const auto hit = slab(glm::dvec3{0.0}, direction, centre, half);
				const double enter = std::max(hit.x, 0.0);
				const double leave = std::min(hit.y, sceneDistance);
				const float * texel = got.data().data() + (static_cast< size_t >(y) * Width + x) * 4;

				if ( leave <= enter )
				{
					continue;
				}

				const double cosTheta = -glm::dot(propagation, direction);
				std::array< double, 4 > phases{};

				for ( size_t o = 0; o < 4; ++o )
				{
					const double scale = std::pow(0.5, static_cast< double >(o));
					phases[o] = 0.3 * henyeyGreenstein(cosTheta, -0.3 * scale) + 0.7 * henyeyGreenstein(cosTheta, 0.8 * scale);
				}

				/* The sunlight scattered towards the eye per unit of extinction at a distance t along the ray. */
				const auto sunlit = [&] (double t) {
					const auto toSun = slab(direction * t, -propagation, centre, half);
					const double sunDepth = Extinction * std::max(toSun.y, 0.0);
					double scattering = 0.0;

					for ( size_t o = 0; o < 4; ++o )
					{
						const double w = std::pow(0.5, static_cast< double >(o));
						scattering += w * std::exp(-sunDepth * w) * phases[o];
					}

					return albedo * Illuminance * scattering;
				};

				constexpr int Samples{4000};
				const double dt = (leave - enter) / Samples;
				glm::dvec3 scattered{0.0};

				for ( int sample = 0; sample < Samples; ++sample )
				{
					const double t = enter + (sample + 0.5) * dt;
					scattered += std::exp(-Extinction * (t - enter)) * Extinction * sunlit(t) * dt;
				}

				const auto marched = marchReference(enter, leave, Extinction, half, 512.0, marchDither(x, y), sunlit);

				SCOPED_TRACE(::testing::Message() << "texel " << x << ", " << y);

				for ( glm::length_t channel = 0; channel < 3; ++channel )
				{
					EXPECT_NEAR(texel[channel], marched.inscatter[channel], 0.01 * marched.inscatter[channel]) << "channel " << channel;
					EXPECT_NEAR(texel[channel], scattered[channel], 0.06 * scattered[channel]) << "channel " << channel;
				}

				++lit;
			}
		}

		EXPECT_GT(lit, 0U);
	}

	/* The shadow map's own march over one constant box: a texel whose ray crosses it holds where it begins along the
	 * light, its extinction and its optical depth; one beside it holds (range, 0, 0, 1), the range of 500 m raised to
	 * 2000 m. The light runs straight down (parallel to four faces, zero direction components) and slanted. */
	TEST_F(VolumetricCloudsTest, TheShadowMarchThroughAConstantBoxGivesItsFrontExtinctionAndDepth)
	{
		struct Case
		{
			const char * label;
			glm::dvec3 light;
		};

		const glm::dvec3 centre{10.0, 300.0, -5.0};
		const glm::dvec3 half{30.0, 20.0, 25.0};
		constexpr double Extinction{0.004};
		constexpr double Coverage{100.0};
		/* The map plane runs through the box's centre: the box lies on both sides of it. */
		const glm::dvec3 mapCentre{centre};

		for ( const auto & entry : {Case{"down", {0.0, -1.0, 0.0}}, Case{"slanted", glm::normalize(glm::dvec3{0.3, -0.9, 0.2})}} )
		{
			SCOPED_TRACE(entry.label);

			/* The map's frame: u and v across the light, depth along it from the map plane through mapCentre. */
			const auto light = entry.light;
			const auto side = glm::normalize(glm::cross(light, std::abs(light.z) < 0.9 ? glm::dvec3{0.0, 0.0, 1.0} : glm::dvec3{1.0, 0.0, 0.0}));
			const auto up = glm::cross(side, light);
			glm::dmat4 worldToMap{1.0};

			for ( glm::length_t column = 0; column < 3; ++column )
			{
				worldToMap[column][0] = side[column] / Coverage;
				worldToMap[column][1] = up[column] / Coverage;
				worldToMap[column][2] = light[column];
			}

			worldToMap[3][0] = 0.5 - glm::dot(side, mapCentre) / Coverage;
			worldToMap[3][1] = 0.5 - glm::dot(up, mapCentre) / Coverage;
			worldToMap[3][2] = -glm::dot(light, mapCentre);

			Matrix4 matrix;

			for ( size_t index = 0; index < 16; ++index )
			{
				matrix[index] = static_cast< float >(glm::value_ptr(worldToMap)[index]);
			}

			std::array< CloudBlock, MaxCloudBlocks > clouds{};
			clouds[0] = axisAlignedBox(centre, half, Extinction);
			const auto block = CloudShadowMap::shadowBlock(clouds, 1, matrix, 500.0F);
			ASSERT_EQ(block.parameters[0], 2000.0F);

			std::string source{"#version 450\n\n"};
			source += CloudBlockGLSL;
			source += "struct OvCloudShadow\n{\n";
			source += CloudShadowMap::BlockMembersGLSL;
			source += "};\n\nconst OvCloudShadow ovShadow = OvCloudShadow(" + literal(block.mapToWorld.data(), 16, "mat4") + ", " + literal(block.lightDirection) + ", " +
				literal(block.parameters) + ",\n\t" + literal(block.clouds) + ");\n\n";
			source += CloudShadowMap::MarchGLSL;
			source += "\nfloat ovCloudShadowDensity (OvCloud cloud, vec3 uvw)\n{\n\treturn 1.0;\n}\n";

			const auto got = this->drawFloats(VK_FORMAT_R32G32B32A32_SFLOAT, this->fullscreenPass(source));
			ASSERT_EQ(got.width(), Width);

			const auto mapToWorld = glm::inverse(worldToMap);
			uint32_t crossing = 0;
			uint32_t missing = 0;

			for ( uint32_t y = 0; y < Height; ++y )
			{
				for ( uint32_t x = 0; x < Width; ++x )
				{
					const glm::dvec2 uv{(static_cast< double >(x) + 0.5) / Width, (static_cast< double >(y) + 0.5) / Height};
					const glm::dvec3 origin{mapToWorld * glm::dvec4{uv, 0.0, 1.0}};
					auto hit = slab(origin, light, centre, half);
					hit.x = std::max(hit.x, -2000.0);
					hit.y = std::min(hit.y, 2000.0);
					const float * texel = got.data().data() + (static_cast< size_t >(y) * Width + x) * 4;

					SCOPED_TRACE(::testing::Message() << "texel " << x << ", " << y);
					EXPECT_EQ(texel[3], 1.0F);

					if ( hit.x >= hit.y )
					{
						EXPECT_EQ(texel[0], 2000.0F);
						EXPECT_EQ(texel[1], 0.0F);
						EXPECT_EQ(texel[2], 0.0F);
						++missing;

						continue;
					}

					const double thickness = hit.y - hit.x;
					EXPECT_NEAR(texel[0], hit.x, 0.01 * std::abs(hit.x));
					EXPECT_NEAR(texel[1], Extinction, 0.01 * Extinction);
					EXPECT_NEAR(texel[2], Extinction * thickness, 0.01 * Extinction * thickness);
					++crossing;
				}
			}

			EXPECT_GT(crossing, 0U);
			EXPECT_GT(missing, 0U);
		}
	}

	/* The block of a recording: the light's direction is the matrix's depth row, the map-to-world matrix its inverse,
	 * the count held to 32 and the range floored at 2000 m (a NaN included). */
	TEST(CloudShadowMapBlock, TheLightIsTheDepthRowAndTheRangeIsFloored)
	{
		Matrix4 worldToMap;
		worldToMap[0] = 0.01F;
		worldToMap[5] = 0.02F;
		worldToMap[10] = -1.0F;
		worldToMap[12] = 0.5F;
		worldToMap[13] = 0.5F;
		worldToMap[14] = 40.0F;

		struct Case
		{
			uint32_t count;
			float range;
			float wantCount;
			float wantRange;
		};

		for ( const auto & entry : {Case{3, 2500.0F, 3.0F, 2500.0F}, Case{40, 100.0F, 32.0F, 2000.0F}, Case{1, std::nanf(""), 1.0F, 2000.0F}} )
		{
			const auto block = CloudShadowMap::shadowBlock({}, entry.count, worldToMap, entry.range);

			EXPECT_EQ(block.lightDirection, (std::array< float, 4 >{0.0F, 0.0F, -1.0F, entry.wantCount}));
			EXPECT_EQ(block.parameters, (std::array< float, 4 >{entry.wantRange, 48.0F, 0.0F, 0.0F}));

			/* The map plane's corner (u, v) = (0, 0) at depth 0 lies at x = −50, y = −25, z = 40. */
			const Matrix4 mapToWorld{block.mapToWorld};
			EXPECT_NEAR(mapToWorld[12], -50.0F, 1.0e-3F);
			EXPECT_NEAR(mapToWorld[13], -25.0F, 1.0e-3F);
			EXPECT_NEAR(mapToWorld[14], 40.0F, 1.0e-3F);
		}
	}

	/* The depth the map reaches for the clouds: the farthest box corner from the plane along the light. */
	TEST(CloudShadowMapBlock, TheDepthRangeReachesTheFarthestBoxCorner)
	{
		Matrix4 worldToMap;
		worldToMap[2] = 0.0F;
		worldToMap[6] = -1.0F;
		worldToMap[10] = 0.0F;
		worldToMap[14] = 100.0F;

		std::array< CloudBlock, 2 > clouds{axisAlignedBox({0.0, 300.0, 0.0}, {50.0, 20.0, 40.0}, 0.01), axisAlignedBox({0.0, 50.0, 10.0}, {10.0, 5.0, 10.0}, 0.01)};

		/* The depth of y is 100 − y: |100 − 300| + 20 for the first, |100 − 50| + 5 for the second. */
		EXPECT_FLOAT_EQ(Scenes::CloudSet::shadowDepthRange(worldToMap, clouds), 220.0F);
		EXPECT_FLOAT_EQ(Scenes::CloudSet::shadowDepthRange(worldToMap, std::span< const CloudBlock >{clouds.data() + 1, 1}), 55.0F);
		EXPECT_EQ(Scenes::CloudSet::shadowDepthRange(worldToMap, {}), 0.0F);
	}

	/* A cloud the pass can draw becomes a record of its world box and look. */
	TEST(VolumetricCloudsGather, ADrawableCloudBecomesTheRecordOfItsWorldBox)
	{
		VolumetricClouds::GatherInput cloud;
		cloud.shapeSlot = 7;
		cloud.shapeOnGPU = true;
		cloud.shapeProportions = {1.0F, 0.5F, 0.8F};
		cloud.frame = Base::Math::CartesianFrame< float >{Vector3{100.0F, 800.0F, -40.0F}, Vector3{0.0F, 1.0F, 0.0F}, Vector3{1.0F, 0.0F, 0.0F}, Vector3{-2.0F, 3.0F, 1.0F}};
		cloud.halfExtents = {40.0F, 10.0F, 30.0F};
		cloud.look.opticalThickness = 12.0F;
		cloud.look.erosion = 1.5F;
		cloud.look.detailFrequency = 6.0F;
		cloud.look.boilingSpeed = 0.04F;
		cloud.look.skyTint = -0.5F;
		cloud.look.scatteringAlbedo = {0.9F, 0.8F, 0.7F, 1.0F};

		std::array< CloudBlock, MaxCloudBlocks > clouds{};
		VolumetricClouds::GatherResult result;
		VolumetricClouds::gatherCloud(cloud, 110.0F, result, clouds);

		ASSERT_EQ(result.drawn, 1U);
		const auto & block = clouds[0];
		/* World half extents 80, 30, 30; 12 across the full height of 60 m. */
		EXPECT_EQ(block.centerAndExtinction, (std::array< float, 4 >{100.0F, 800.0F, -40.0F, 0.2F}));
		/* X = Y × Z = (0, 1, 0) × (1, 0, 0) = (0, 0, −1). */
		EXPECT_EQ(block.axisX, (std::array< float, 4 >{0.0F, 0.0F, -1.0F, 80.0F}));
		EXPECT_EQ(block.axisY, (std::array< float, 4 >{0.0F, 1.0F, 0.0F, 30.0F}));
		EXPECT_EQ(block.axisZ, (std::array< float, 4 >{1.0F, 0.0F, 0.0F, 30.0F}));
		EXPECT_EQ(block.shape, (std::array< float, 4 >{1.0F, 0.5F, 0.8F, 7.0F}));
		/* Erosion clamped to 1; the boiling offset 0.04 × 110 / 4 = 1.1 keeps 0.1; min(80 / 1, 30 / 0.5, 30 / 0.8) = 37.5. */
		EXPECT_EQ(block.look[0], 1.0F);
		EXPECT_EQ(block.look[1], 6.0F);
		EXPECT_NEAR(block.look[2], 0.1F, 1.0e-5F);
		EXPECT_EQ(block.look[3], 37.5F);
		EXPECT_EQ(block.albedo, (std::array< float, 4 >{0.9F, 0.8F, 0.7F, 0.0F}));
	}

	/* The reasons a cloud is passed over, counted apart; past 32 records a further drawable cloud only sets overflow. */
	TEST(VolumetricCloudsGather, CloudsPassedOverAreCountedByReason)
	{
		VolumetricClouds::GatherInput drawable;
		drawable.shapeSlot = 0;
		drawable.shapeOnGPU = true;

		auto withoutSlot = drawable;
		withoutSlot.shapeSlot = Scenes::Component::CloudVolume::NoShapeSlot;
		auto notOnGPU = drawable;
		notOnGPU.shapeOnGPU = false;
		auto flat = drawable;
		flat.frame.setScalingFactor(Vector3{1.0F, 0.0F, 1.0F});

		std::vector< VolumetricClouds::GatherInput > inputs(33, drawable);
		inputs.insert(inputs.begin() + 5, withoutSlot);
		inputs.insert(inputs.begin() + 9, notOnGPU);
		inputs.insert(inputs.begin() + 2, flat);
		inputs.push_back(withoutSlot);

		std::array< CloudBlock, MaxCloudBlocks > clouds{};
		VolumetricClouds::GatherResult result;

		for ( const auto & input : inputs )
		{
			VolumetricClouds::gatherCloud(input, 0.0F, result, clouds);
		}

		EXPECT_EQ(result, (VolumetricClouds::GatherResult{.drawn = 32, .withoutSlot = 2, .notOnGPU = 1, .degenerate = 1, .overflow = true}));
	}

	/* The frame's gathering is told: the overflow warning once for the effect's life, the counts whenever they change. */
	TEST_F(VolumetricCloudsTest, TheGatheringIsToldOnceAndAgainWhenTheCountsChange)
	{
		Tests::TraceCapture traces;
		VolumetricClouds clouds{this->renderer()};

		const VolumetricClouds::GatherResult full{.drawn = 32, .withoutSlot = 0, .notOnGPU = 0, .degenerate = 0, .overflow = true};
		const VolumetricClouds::GatherResult fewer{.drawn = 3, .withoutSlot = 1, .notOnGPU = 2, .degenerate = 4, .overflow = false};

		for ( const auto & result : {full, full, fewer, full} )
		{
			clouds.reportGathering(result, 33);
		}

		EXPECT_EQ(traces.count(Base::Severity::Warning, VolumetricClouds::TracerTag, "The scene holds more than 32 clouds: the extra ones are not drawn."), 1U);
		EXPECT_EQ(traces.count(Base::Severity::Info, VolumetricClouds::TracerTag,
			"Clouds drawn: 32 of 33 (0 without a bindless shape slot yet, 0 whose shape is not on the GPU, 0 with a degenerate box)."), 2U);
		EXPECT_EQ(traces.count(Base::Severity::Info, VolumetricClouds::TracerTag,
			"Clouds drawn: 3 of 33 (1 without a bindless shape slot yet, 2 whose shape is not on the GPU, 4 with a degenerate box)."), 1U);
	}

	/* A light without a usable direction is no sun (its normalisation would make the frame NaN); a usable one is made unit. */
	TEST(VolumetricCloudsSun, ALightWithoutADirectionIsNoSun)
	{
		constexpr float Infinity{std::numeric_limits< float >::infinity()};
		const std::array< float, 3 > white{1.0F, 1.0F, 1.0F};

		for ( const auto & broken : {std::array< float, 3 >{0.0F, 0.0F, 0.0F}, std::array< float, 3 >{std::nanf(""), -1.0F, 0.0F}, std::array< float, 3 >{Infinity, -1.0F, 0.0F}} )
		{
			const auto sun = VolumetricClouds::sunOf(broken, white, 100000.0F, 1.0F);
			EXPECT_EQ(sun.direction, (std::array< float, 3 >{0.0F, -1.0F, 0.0F}));
			EXPECT_EQ(sun.illuminance, (std::array< float, 3 >{0.0F, 0.0F, 0.0F}));
		}

		const auto sun = VolumetricClouds::sunOf({0.0F, -3.0F, 4.0F}, {1.0F, 0.5F, 0.25F}, 1000.0F, 0.5F);
		EXPECT_NEAR(sun.direction[1], -0.6F, 1.0e-6F);
		EXPECT_NEAR(sun.direction[2], 0.8F, 1.0e-6F);
		EXPECT_EQ(sun.illuminance, (std::array< float, 3 >{500.0F, 250.0F, 125.0F}));
	}
}
