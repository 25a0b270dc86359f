#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "Graphics/AtmosphereGLSL.hpp"
#include "Graphics/AtmosphereParameters.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/ShaderModule.hpp"
#include "Vulkan/Sync/BufferMemoryBarrier.hpp"

using namespace Ovl::Graphics;

namespace
{
	using Vector3 = AtmosphereParameters::Vector3;

	constexpr auto NaN{std::numeric_limits< float >::quiet_NaN()};
	constexpr auto Infinity{std::numeric_limits< float >::infinity()};

	void
	expectVector (const Vector3 & actual, const std::array< double, 3 > & expected, double tolerance, const std::string & what)
	{
		for ( size_t channel = 0; channel < 3; ++channel )
		{
			EXPECT_NEAR(actual[channel], expected[channel], tolerance) << what << ", channel " << channel;
		}
	}

	/* The test's own integration: the altitude along the ray by the law of cosines, a fine midpoint march, the ozone
	 * tent written out from its corners (0 below 10 km, 1 at 25 km, 0 above 40 km). */
	std::array< double, 3 >
	referenceTransmittance (const AtmosphereParameters & p, double altitude, double mu)
	{
		const double ground = p.groundRadius;
		const double top = p.topRadius;
		const auto r = ground + std::clamp(altitude, 0.0, top - ground);
		const auto length = -r * mu + std::sqrt(r * r * mu * mu - r * r + top * top);
		constexpr int Steps{20000};
		std::array< double, 3 > depth{};

		for ( int i = 0; i < Steps; ++i )
		{
			const auto t = (i + 0.5) * length / Steps;
			const auto h = std::max(0.0, std::sqrt(r * r + t * t + 2.0 * r * t * mu) - ground);
			const auto tent = h < 10.0 || h > 40.0 ? 0.0 : (h < 25.0 ? (h - 10.0) / 15.0 : (40.0 - h) / 15.0);

			for ( size_t c = 0; c < 3; ++c )
			{
				depth[c] += (std::exp(-h / p.rayleighScaleHeight) * p.rayleighScattering[c] +
					std::exp(-h / p.mieScaleHeight) * (p.mieScattering[c] + p.mieAbsorption[c]) +
					tent * p.absorptionExtinction[c]) * length / Steps;
			}
		}

		return {std::exp(-depth[0]), std::exp(-depth[1]), std::exp(-depth[2])};
	}
}

/* The presets hold their stored values, and only their exact names find them. */
TEST(AtmosphereParametersTest, PresetsByExactName)
{
	const auto earth = AtmosphereParameters::preset("Earth");
	ASSERT_TRUE(earth.has_value());
	EXPECT_EQ(earth->name, "Earth");
	EXPECT_FLOAT_EQ(earth->groundRadius, 6360.0F);
	EXPECT_FLOAT_EQ(earth->topRadius, 6460.0F);
	EXPECT_FLOAT_EQ(earth->rayleighScattering[2], 0.0331F);
	EXPECT_FLOAT_EQ(earth->absorptionExtinction[1], 0.001881F);

	const auto mars = AtmosphereParameters::preset("Mars");
	ASSERT_TRUE(mars.has_value());
	EXPECT_EQ(mars->name, "Mars");
	EXPECT_FLOAT_EQ(mars->groundRadius, 3389.5F);
	EXPECT_FLOAT_EQ(mars->miePhaseG[2], 0.88F);
	EXPECT_EQ(mars->absorptionExtinction, (Vector3{0.0F, 0.0F, 0.0F}));
	EXPECT_FLOAT_EQ(mars->groundAlbedo[0], 0.25F);

	for ( const auto * name : {"earth", "Earth ", " Mars", "MARS", "", "Venus"} )
	{
		EXPECT_FALSE(AtmosphereParameters::preset(name).has_value()) << '"' << name << '"';
	}
}

/* The Earth's absorbing layer is a tent: zero to 10 km, 1 at 25 km, zero again from 40 km. */
TEST(AtmosphereParametersTest, AbsorbingLayerIsATent)
{
	const auto earth = AtmosphereParameters::earth();
	const std::vector< std::pair< double, double > > cases{{-5.0, 0.0}, {0.0, 0.0}, {10.0, 0.0}, {17.5, 0.5}, {25.0, 1.0}, {32.5, 0.5}, {40.0, 0.0}, {80.0, 0.0}};

	for ( const auto & [altitude, density] : cases )
	{
		EXPECT_NEAR(earth.absorptionDensityAt(altitude), density, 1.0e-6) << altitude << " km";
	}
}

/* Straight up from the ground, the closed-form column of the Earth: Rayleigh 8 km, Mie 1.2 km, the ozone tent 15 km. */
TEST(AtmosphereParametersTest, ZenithColumnMatchesTheClosedForm)
{
	const auto earth = AtmosphereParameters::earth();
	std::array< double, 3 > closedForm{};

	for ( size_t c = 0; c < 3; ++c )
	{
		const auto depth = earth.rayleighScattering[c] * 8.0 * (1.0 - std::exp(-100.0 / 8.0)) +
			(earth.mieScattering[c] + earth.mieAbsorption[c]) * 1.2 * (1.0 - std::exp(-100.0 / 1.2)) +
			earth.absorptionExtinction[c] * 15.0;
		closedForm[c] = std::exp(-depth);
	}

	expectVector(earth.transmittanceToTop(0.0F, 1.0F), closedForm, 2.0e-3, "closed form");
	expectVector(earth.transmittanceToTop(0.0F, 1.0F), {0.9404, 0.8676, 0.7623}, 2.0e-3, "published figures");
}

/* Slanted and high paths agree with the test's fine integration, for both presets. */
TEST(AtmosphereParametersTest, SlantedPathsMatchAFineIntegration)
{
	struct Case
	{
		const char * preset;
		double altitude;
		double mu;
	};

	const std::vector< Case > cases{
		{"Earth", 0.0, 0.5}, {"Earth", 0.0, 0.1}, {"Earth", 0.0, 0.0}, {"Earth", 2.0, 0.02}, {"Earth", 12.0, -0.05},
		{"Earth", 50.0, -0.1}, {"Earth", 99.0, 0.3}, {"Mars", 0.0, 1.0}, {"Mars", 5.0, 0.2}, {"Mars", 30.0, -0.05}
	};

	for ( const auto & entry : cases )
	{
		const auto parameters = *AtmosphereParameters::preset(entry.preset);
		const auto expected = referenceTransmittance(parameters, entry.altitude, entry.mu);
		const auto actual = parameters.transmittanceToTop(static_cast< float >(entry.altitude), static_cast< float >(entry.mu));

		/* A 40-step march against a fine one: the thin Mie layer near the ground takes most of the difference. */
		for ( size_t c = 0; c < 3; ++c )
		{
			EXPECT_NEAR(actual[c], expected[c], 0.02 * expected[c] + 2.0e-3) << entry.preset << " h " << entry.altitude << " mu " << entry.mu << " channel " << c;
		}
	}
}

/* Paths into the ground are black, paths from above the top are empty, and what cannot be computed is black. */
TEST(AtmosphereParametersTest, TransmittanceLimits)
{
	const auto earth = AtmosphereParameters::earth();
	const auto down10 = static_cast< float >(std::sin(-10.0 * std::numbers::pi / 180.0));

	struct Case
	{
		float altitude;
		float mu;
		std::array< double, 3 > expected;
		const char * what;
	};

	const std::vector< Case > cases{
		{0.0F, down10, {0.0, 0.0, 0.0}, "10 degrees into the ground"},
		{0.0F, -1.0F, {0.0, 0.0, 0.0}, "straight down"},
		{150.0F, 1.0F, {1.0, 1.0, 1.0}, "above the top, toward the zenith"},
		{100.0F, 1.0F, {1.0, 1.0, 1.0}, "at the top, toward the zenith"},
		{NaN, 1.0F, {0.0, 0.0, 0.0}, "NaN altitude"},
		{0.0F, NaN, {0.0, 0.0, 0.0}, "NaN cosine"},
		{Infinity, 1.0F, {0.0, 0.0, 0.0}, "infinite altitude"}
	};

	for ( const auto & entry : cases )
	{
		expectVector(earth.transmittanceToTop(entry.altitude, entry.mu), entry.expected, 1.0e-6, entry.what);
	}

	/* Below the ground counts as the ground; a cosine past 1 as 1. */
	EXPECT_EQ(earth.transmittanceToTop(-3.0F, 0.4F), earth.transmittanceToTop(0.0F, 0.4F));
	EXPECT_EQ(earth.transmittanceToTop(1.0F, 1.5F), earth.transmittanceToTop(1.0F, 1.0F));

	/* Just above the horizon from 10 km up the ray grazes, just below it it reaches the ground only far away: still light. */
	const auto dip = earth.transmittanceToTop(10.0F, -0.03F);
	EXPECT_GT(dip[0], 0.0F);
}

/* A disc averages chords of its face: radius 0 is its centre, radii past π/4 are π/4, and a disc on the horizon is dimmer than one above it. */
TEST(AtmosphereParametersTest, DiscTransmittance)
{
	const auto earth = AtmosphereParameters::earth();
	const auto elevation = 0.3F;

	EXPECT_EQ(earth.discTransmittance(0.5F, elevation, 0.0F), earth.transmittanceToTop(0.5F, std::sin(elevation)));
	EXPECT_EQ(earth.discTransmittance(0.5F, elevation, 2.0F), earth.discTransmittance(0.5F, elevation, static_cast< float >(std::numbers::pi / 4.0)));

	/* The sun's disc on the horizon: its lower half is under the ground, and the average is its chords' weighted mean. */
	const auto radius = 0.00463F;
	double weighted{0.0};
	double weights{0.0};

	for ( int k = 0; k < 16; ++k )
	{
		const auto s = (2.0 * k + 1.0) / 16.0 - 1.0;
		const auto w = std::sqrt(1.0 - s * s);
		weighted += w * earth.transmittanceToTop(0.0F, static_cast< float >(std::sin(s * radius)))[0];
		weights += w;
	}

	const auto horizon = earth.discTransmittance(0.0F, 0.0F, radius);
	EXPECT_NEAR(horizon[0], weighted / weights, 1.0e-6);
	EXPECT_GT(horizon[0], 0.0F);
	EXPECT_LT(horizon[0], earth.discTransmittance(0.0F, 0.2F, radius)[0]);

	expectVector(earth.discTransmittance(NaN, 0.1F, 0.01F), {0.0, 0.0, 0.0}, 0.0, "NaN altitude");
	expectVector(earth.discTransmittance(0.0F, Infinity, 0.01F), {0.0, 0.0, 0.0}, 0.0, "infinite elevation");
	expectVector(earth.discTransmittance(0.0F, 0.1F, NaN), {0.0, 0.0, 0.0}, 0.0, "NaN radius");
}

/* A zero scale height works as 0.001 km, on the CPU and in the packed block. */
TEST(AtmosphereParametersTest, ZeroScaleHeightIsFloored)
{
	auto zero = AtmosphereParameters::earth();
	zero.mieScaleHeight = 0.0F;
	zero.rayleighScaleHeight = 0.0F;
	auto floored = zero;
	floored.mieScaleHeight = 0.001F;
	floored.rayleighScaleHeight = 0.001F;

	const auto value = zero.transmittanceToTop(0.0F, 0.7F);
	EXPECT_TRUE(std::isfinite(value[0]) && std::isfinite(value[1]) && std::isfinite(value[2]));
	EXPECT_EQ(value, floored.transmittanceToTop(0.0F, 0.7F));

	const auto block = AtmosphereGLSL::packUniformBlock(zero, zero.groundAlbedo);
	EXPECT_FLOAT_EQ(block[2], -1000.0F);
	EXPECT_FLOAT_EQ(block[3], -1000.0F);
}

/* The packed block: eight vec4 in the declared order, the scalar terms in the spare components. */
TEST(AtmosphereParametersTest, PackedBlockLayout)
{
	auto earth = AtmosphereParameters::earth();
	earth.miePhaseG = {1.0F, -1.5F, 0.5F};
	const auto block = AtmosphereGLSL::packUniformBlock(earth, {0.1F, 0.2F, 0.3F});

	const std::array< float, 32 > expected{
		6360.0F, 6460.0F, -1.0F / 8.0F, -1.0F / 1.2F,
		0.005802F, 0.013558F, 0.0331F, 0.0F,
		0.003996F, 0.003996F, 0.003996F, 25.0F,
		0.003996F + 0.000444F, 0.003996F + 0.000444F, 0.003996F + 0.000444F, -2.0F / 3.0F,
		0.000444F, 0.000444F, 0.000444F, 1.0F / 15.0F,
		0.00065F, 0.001881F, 0.000085F, 8.0F / 3.0F,
		0.1F, 0.2F, 0.3F, -1.0F / 15.0F,
		0.999F, -0.999F, 0.5F, 0.0F
	};

	for ( size_t index = 0; index < expected.size(); ++index )
	{
		EXPECT_FLOAT_EQ(block[index], expected[index]) << "float " << index;
	}
}

/* The block text is std140 with the members where the packing puts them, as glslang's reflection sees it. */
TEST(AtmosphereParametersTest, UniformBlockMatchesThePacking)
{
	const auto source = "#version 450\nlayout(local_size_x = 1) in;\n" + AtmosphereGLSL::uniformBlockGLSL(2, 5) +
		"layout(std430, set = 0, binding = 0) buffer Out { vec4 v[8]; } outValues;\n"
		"void main ()\n{\n\toutValues.v[0] = atmosphere.radii; outValues.v[1] = atmosphere.rayleighScattering; outValues.v[2] = atmosphere.mieScattering;\n"
		"\toutValues.v[3] = atmosphere.mieExtinction; outValues.v[4] = atmosphere.mieAbsorption; outValues.v[5] = atmosphere.absorptionExtinction;\n"
		"\toutValues.v[6] = atmosphere.groundAlbedo; outValues.v[7] = atmosphere.miePhaseG;\n}\n";

	EXPECT_NE(source.find("layout(std140, set = 2, binding = 5) uniform AtmosphereParameters"), std::string::npos);

	std::string log;
	const auto blocks = Ovl::Tests::reflectBlocks(Ovl::Tests::ShaderStage::Compute, source, &log);
	ASSERT_TRUE(blocks.contains("AtmosphereParameters")) << log << source;
	const auto & block = blocks.at("AtmosphereParameters");
	EXPECT_EQ(block.size, static_cast< int32_t >(AtmosphereGLSL::UniformBlockBytes));

	const std::vector< std::string > members{"radii", "rayleighScattering", "mieScattering", "mieExtinction", "mieAbsorption", "absorptionExtinction", "groundAlbedo", "miePhaseG"};

	for ( size_t index = 0; index < members.size(); ++index )
	{
		ASSERT_TRUE(block.offsets.contains(members[index])) << members[index];
		EXPECT_EQ(block.offsets.at(members[index]), static_cast< int32_t >(index * 16)) << members[index];
	}
}

/* A function record becomes "type name (params)" with its body between brace lines, then a blank line. */
TEST(AtmosphereParametersTest, FunctionRecordFormatting)
{
	const AtmosphereGLSL::FunctionSource twoParameters{"float", "atmTest", {{{"float", "a"}, {"vec3", "b"}}}, 2, "\treturn a + b.x;"};
	EXPECT_EQ(AtmosphereGLSL::toGLSL(twoParameters), "float atmTest (float a, vec3 b)\n{\n\treturn a + b.x;\n}\n\n");

	const AtmosphereGLSL::FunctionSource none{"void", "atmNothing", {}, 0, ""};
	EXPECT_EQ(AtmosphereGLSL::toGLSL(none), "void atmNothing ()\n{\n}\n\n");

	/* The shared text holds the six functions in their order, each named with the family prefix. */
	const auto shared = AtmosphereGLSL::sharedFunctionsGLSL();
	size_t previous{0};

	for ( const auto * name : {"float atmFromUnitToSubUv (", "float atmRaySphereNearest (", "vec2 atmTransmittanceParametersToUv (",
		"vec2 atmSkyViewParametersToUv (", "vec3 atmSkyViewLookup (", "vec3 atmGrade ("} )
	{
		const auto position = shared.find(name);
		ASSERT_NE(position, std::string::npos) << name;
		EXPECT_GE(position, previous) << name;
		previous = position;
	}

	EXPECT_EQ(shared.find("atmLunarReflectance"), std::string::npos);
}

namespace
{
	/* The shared functions evaluated on lavapipe, reading the packed Earth block, into vec4 results. */
	class AtmosphereFunctionsOnGPUTest : public Ovl::Tests::VulkanCommandPoolFixture
	{
		protected:

			static constexpr uint32_t ResultCount{16};

			bool
			evaluate (const std::string & body, std::array< std::array< float, 4 >, ResultCount > & results)
			{
				using namespace Ovl::Vulkan;

				const auto source = "#version 450\nlayout(local_size_x = 1) in;\n" + AtmosphereGLSL::uniformBlockGLSL(0, 0) +
					AtmosphereGLSL::sharedFunctionsGLSL() + AtmosphereGLSL::toGLSL(AtmosphereGLSL::lunarReflectanceFunction()) +
					"layout(std430, set = 0, binding = 1) buffer Results { vec4 values[16]; } results;\n\nvoid main ()\n{\n" + body + "}\n";

				std::string log;
				const auto words = Ovl::Tests::compileGLSL(Ovl::Tests::ShaderStage::Compute, source, &log);

				if ( !words.has_value() )
				{
					ADD_FAILURE() << log << source;

					return false;
				}

				EXPECT_TRUE(Ovl::Tests::validateSPIRV(*words, false, &log)) << log;

				ShaderModule module{m_device, VK_SHADER_STAGE_COMPUTE_BIT, *words};
				auto setLayout = std::make_shared< DescriptorSetLayout >(m_device, "AtmosphereFunctions");
				EXPECT_TRUE(setLayout->declare({0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}));
				EXPECT_TRUE(setLayout->declare({1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}));

				if ( !module.createOnHardware() || !setLayout->createOnHardware() )
				{
					return false;
				}

				auto layout = std::make_shared< PipelineLayout >(m_device, "AtmosphereFunctions", PipelineLayout::SetLayouts{setLayout}, PipelineLayout::PushConstantRanges{});
				ComputePipeline pipeline{m_device, layout};

				if ( !layout->createOnHardware() || !pipeline.setShaderModule(module) || !pipeline.createOnHardware() )
				{
					return false;
				}

				const auto packed = AtmosphereGLSL::packUniformBlock(AtmosphereParameters::earth(), {0.3F, 0.3F, 0.3F});
				Buffer parameters{m_device, 0, sizeof(packed), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true};
				Buffer output{m_device, 0, sizeof(results), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true};
				output.setHostReadable(true);

				if ( !parameters.createOnHardware() || !parameters.writeData(std::vector< float >(packed.begin(), packed.end())) || !output.createOnHardware() )
				{
					return false;
				}

				auto pool = std::make_shared< DescriptorPool >(m_device, std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1}, {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1}}, 1);
				EXPECT_TRUE(pool->createOnHardware());
				DescriptorSet set{pool, setLayout};

				if ( !set.create() || !set.writeUniformBuffer(0, {parameters.handle(), 0, VK_WHOLE_SIZE}) || !set.writeStorageBuffer(1, {output.handle(), 0, VK_WHOLE_SIZE}) )
				{
					return false;
				}

				const auto submitted = this->submitAndWait([&] (const CommandBuffer & commandBuffer) {
					commandBuffer.bind(pipeline);
					commandBuffer.bind(set, *layout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
					commandBuffer.dispatch(1, 1, 1);
					commandBuffer.pipelineBarrier(Sync::BufferMemoryBarrier{output.handle(), VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT},
						VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT);
				});

				if ( !submitted )
				{
					return false;
				}

				const auto * data = output.mapMemory(0, output.bytes());

				if ( data == nullptr )
				{
					return false;
				}

				std::memcpy(results.data(), data, sizeof(results));
				output.unmapMemory(0, output.bytes());
				m_device->waitIdle("AtmosphereFunctionsOnGPUTest");

				return true;
			}
	};

	/* The test's sky-view mapping, written from its definition (Earth radii, 192 × 108 texel centres). */
	std::array< double, 2 >
	referenceSkyViewUv (bool ground, double mu, double lightViewCos, double h)
	{
		const double groundRadius = 6360.0;
		const auto beta = std::acos(std::sqrt(h * h - groundRadius * groundRadius) / h);
		const auto zenithHorizon = std::numbers::pi - beta;
		const auto angle = std::acos(mu);
		const auto v = ground ? 0.5 + 0.5 * std::sqrt(std::max(0.0, (angle - zenithHorizon) / beta)) : 0.5 * (1.0 - std::sqrt(std::max(0.0, 1.0 - angle / zenithHorizon)));
		const auto u = std::sqrt(0.5 - 0.5 * lightViewCos);
		const auto sub = [] (double x, double n) {
			return (x + 0.5 / n) * n / (n + 1.0);
		};

		return {sub(u, 192.0), sub(v, 108.0)};
	}
}

/* Each shared function on the GPU gives what its definition gives, evaluated independently here. */
TEST_F(AtmosphereFunctionsOnGPUTest, SharedFunctionsEvaluate)
{
	constexpr auto Body{R"(	const float h = 6360.5;
	results.values[0] = vec4(atmFromUnitToSubUv(0.0, 32.0), atmFromUnitToSubUv(1.0, 32.0), atmFromUnitToSubUv(0.5, 108.0), 0.0);
	results.values[1] = vec4(
		atmRaySphereNearest(vec3(0.0), vec3(1.0, 0.0, 0.0), vec3(0.0), 2.0),
		atmRaySphereNearest(vec3(-5.0, 0.0, 0.0), vec3(1.0, 0.0, 0.0), vec3(0.0), 2.0),
		atmRaySphereNearest(vec3(-5.0, 0.0, 0.0), vec3(-1.0, 0.0, 0.0), vec3(0.0), 2.0),
		atmRaySphereNearest(vec3(-5.0, 0.0, 0.0), vec3(0.0), vec3(0.0), 2.0));
	results.values[2] = vec4(atmRaySphereNearest(vec3(-5.0, 3.0, 0.0), vec3(1.0, 0.0, 0.0), vec3(0.0), 2.0), 0.0, 0.0, 0.0);
	results.values[3] = vec4(atmTransmittanceParametersToUv(6360.0, 1.0), atmTransmittanceParametersToUv(6460.0, 1.0));
	results.values[4] = vec4(atmTransmittanceParametersToUv(6400.0, 0.3), atmTransmittanceParametersToUv(6360.0, 0.0));
	results.values[5] = vec4(atmSkyViewParametersToUv(false, 1.0, 1.0, h), atmSkyViewParametersToUv(false, 0.2, -1.0, h));
	results.values[6] = vec4(atmSkyViewParametersToUv(true, -0.5, 0.0, h), atmSkyViewParametersToUv(true, -1.0, 0.5, 6400.0));
	results.values[7] = vec4(atmSkyViewLookup(vec3(0.0, 1.0, 0.0), vec3(0.0, 0.5, 0.866), h), 0.0);
	results.values[8] = vec4(atmSkyViewLookup(normalize(vec3(0.0, -0.3, -1.0)), vec3(0.0, 0.5, 0.866), h), 0.0);
	results.values[9] = vec4(atmSkyViewLookup(normalize(vec3(1.0, 0.2, 0.0)), vec3(0.0, 0.5, 0.866), h), 0.0);
	results.values[10] = vec4(atmGrade(vec3(1.0, 2.0, 3.0), vec4(1.0, 0.5, 0.25, 2.0), 1.0), 0.0);
	results.values[11] = vec4(atmGrade(vec3(1.0, 2.0, 3.0), vec4(1.0), 0.0), 0.0);
	results.values[12] = vec4(atmGrade(vec3(0.0, 0.0, 3.0), vec4(1.0), 2.0), 0.0);
	results.values[13] = vec4(atmLunarReflectance(1.0, 1.0, 0.0), atmLunarReflectance(0.0, 1.0, 0.0), atmLunarReflectance(0.8, 0.6, 1.0), atmLunarReflectance(0.5, -0.1, 0.3));
)"};

	std::array< std::array< float, 4 >, ResultCount > values{};
	ASSERT_TRUE(this->evaluate(Body, values));

	const auto expect = [&values] (size_t index, const std::array< double, 4 > & expected, double tolerance, const char * what) {
		for ( size_t c = 0; c < 4; ++c )
		{
			EXPECT_NEAR(values[index][c], expected[c], tolerance) << what << ", component " << c;
		}
	};

	/* Sub-uv: the ends land on the first and last texel centres of an (n + 1)-wide stretch. */
	expect(0, {0.5 / 33.0, 32.5 / 33.0, (0.5 + 0.5 / 108.0) * 108.0 / 109.0, 0.0}, 1.0e-6, "sub-uv");
	/* From inside: the exit; from outside toward it: the entry; away or with no direction: -1. */
	expect(1, {2.0, 3.0, -1.0, -1.0}, 1.0e-5, "ray-sphere");
	expect(2, {-1.0, 0.0, 0.0, 0.0}, 1.0e-5, "ray-sphere miss");

	/* Transmittance mapping: the ground looking up is (0, 0); the top is v = 1; a general case from its definition. */
	const auto transmittanceUv = [] (double h, double mu) {
		const double g = 6360.0;
		const double t = 6460.0;
		const auto H = std::sqrt(t * t - g * g);
		const auto rho = std::sqrt(std::max(0.0, h * h - g * g));
		const auto d = -h * mu + std::sqrt(std::max(0.0, h * h * (mu * mu - 1.0) + t * t));
		return std::array< double, 2 >{(d - (t - h)) / (rho + H - (t - h)), rho / H};
	};
	const auto a = transmittanceUv(6400.0, 0.3);
	const auto b = transmittanceUv(6360.0, 0.0);
	expect(3, {0.0, 0.0, 0.0, 1.0}, 1.0e-4, "transmittance uv at the ends");
	expect(4, {a[0], a[1], b[0], b[1]}, 1.0e-4, "transmittance uv");

	const auto zenith = referenceSkyViewUv(false, 1.0, 1.0, 6360.5);
	const auto away = referenceSkyViewUv(false, 0.2, -1.0, 6360.5);
	const auto below = referenceSkyViewUv(true, -0.5, 0.0, 6360.5);
	const auto nadir = referenceSkyViewUv(true, -1.0, 0.5, 6400.0);
	expect(5, {zenith[0], zenith[1], away[0], away[1]}, 1.0e-4, "sky-view uv above the horizon");
	expect(6, {below[0], below[1], nadir[0], nadir[1]}, 1.0e-4, "sky-view uv toward the ground");

	/* Lookups in the Y-up world: the zenith has the star at the azimuth origin; looking away and down meets the ground; a
	 * direction across the star's plane is at a light-view cosine of 0. */
	const auto downAway = referenceSkyViewUv(true, -0.3 / std::sqrt(1.09), -1.0, 6360.5);
	const auto across = referenceSkyViewUv(false, 0.2 / std::sqrt(1.04), 0.0, 6360.5);
	expect(7, {zenith[0], zenith[1], 0.0, 0.0}, 1.0e-4, "zenith lookup");
	expect(8, {downAway[0], downAway[1], 1.0, 0.0}, 1.0e-4, "ground lookup");
	expect(9, {across[0], across[1], 0.0, 0.0}, 1.0e-4, "across lookup");

	/* Grading: tint × intensity; saturation 0 is the Rec. 709 luminance grey; oversaturation never goes negative. */
	const auto luminance = 0.2126 + 2.0 * 0.7152 + 3.0 * 0.0722;
	expect(10, {2.0, 2.0, 1.5, 0.0}, 1.0e-5, "tint and intensity");
	expect(11, {luminance, luminance, luminance, 0.0}, 1.0e-5, "saturation 0");
	expect(12, {0.0, 0.0, 6.0 - 3.0 * 0.0722, 0.0}, 1.0e-5, "saturation 2");

	/* The lunar law: 0.21751176 at full phase, 0 for an unlit or unseen point, a general value from its definition. */
	const auto lunar = [] (double ci, double ce, double p) {
		const auto t = std::tan(p);
		const auto e = std::exp(-0.6 / t);
		const auto retro = 2.0 - (t / 1.2) * (1.0 - e) * (3.0 - e);
		const auto forward = 1.0 - 0.5 * std::cos(p);
		const auto scattering = (std::sin(p) + (std::numbers::pi - p) * std::cos(p)) / std::numbers::pi + 0.1 * forward * forward;
		return 0.2122066 * retro * scattering * ci / (ci + ce);
	};
	expect(13, {AtmosphereGLSL::FullPhaseLunarReflectance, 0.0, lunar(0.8, 0.6, 1.0), 0.0}, 1.0e-5, "lunar reflectance");
	EXPECT_NEAR(AtmosphereGLSL::FullPhaseLunarReflectance, 0.2122066 * 2.0 * 1.025 / 2.0, 1.0e-7);
}
