/*
 * Checks the GLSL that SkyAtmosphereShaders generates, without creating a GPU device here. The
 * first test walks a table of expected values per pass, searches the source text for them, then
 * compiles that source and validates the resulting SPIR-V. The second reflects the uniform and
 * push constant blocks and compares their sizes and offsets with the C++ constants, so a layout
 * change on one side alone fails.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Graphics/SkyAtmosphereShaders.hpp"
#include "Support/GLSLCompiler.hpp"

using namespace Ovl::Graphics;
using Pass = SkyAtmosphereShaders::Pass;

namespace
{
	struct PassCase
	{
		Pass pass;
		const char * name;
		// 0 or 1, appended as text to the matching #define line.
		int readsTransmittance;
		int readsMultipleScattering;
		// Image type and variable name together, since the search expects them side by side in the
		// declaration.
		const char * output;
	};

	const std::vector< PassCase > PassCases{
		{Pass::Transmittance, "SkyTransmittanceCS", 0, 0, "image2D outputImage"},
		{Pass::MultipleScattering, "SkyMultipleScatteringCS", 1, 0, "image2D outputImage"},
		{Pass::SkyView, "SkyViewCS", 1, 1, "image2D outputImage"},
		{Pass::AerialPerspective, "SkyAerialPerspectiveCS", 1, 1, "image3D outputVolume"}
	};
}

/* Every pass compiles to valid SPIR-V in both table formats, with its switches, output and format qualifier. */
TEST(SkyAtmosphereShadersTest, EveryPassCompilesInBothFormats)
{
	for ( const auto & entry : PassCases )
	{
		EXPECT_STREQ(SkyAtmosphereShaders::pipelineName(entry.pass), entry.name);

		for ( const auto rgba32f : {true, false} )
		{
			const auto source = SkyAtmosphereShaders::source(entry.pass, rgba32f);
			const auto what = std::string{entry.name} + (rgba32f ? " rgba32f" : " rgba16f");

			// Searching backwards from position 0 can only match at the very start, so this is a
			// prefix test.
			EXPECT_EQ(source.rfind("#version 450\n", 0), 0U) << what;
			// The closing newline makes the value match whole: 1 would not be satisfied by 10.
			EXPECT_NE(source.find("#define ATM_READS_TRANSMITTANCE " + std::to_string(entry.readsTransmittance) + "\n"), std::string::npos) << what;
			EXPECT_NE(source.find("#define ATM_READS_MULTIPLE_SCATTERING " + std::to_string(entry.readsMultipleScattering) + "\n"), std::string::npos) << what;
			// For the aerial pass in the second format the text sought is "binding = 3, rgba16f)
			// uniform writeonly image3D outputVolume", spacing included.
			EXPECT_NE(source.find(std::string{"binding = 3, "} + (rgba32f ? "rgba32f" : "rgba16f") + ") uniform writeonly " + entry.output), std::string::npos) << what;
			// Compares two booleans: the constant must be present in SkyView and absent from the
			// other passes.
			EXPECT_EQ(source.find("AtmBodyTexels = 52") != std::string::npos, entry.pass == Pass::SkyView) << what;

			std::string log;
			const auto words = Ovl::Tests::compileGLSL(Ovl::Tests::ShaderStage::Compute, source, &log);
			// Must stop the test on failure, because the next line dereferences the result.
			ASSERT_TRUE(words.has_value()) << what << '\n' << log;
			EXPECT_TRUE(Ovl::Tests::validateSPIRV(*words, false, &log)) << what << '\n' << log;
		}
	}
}

/* The blocks the physical sky fills are the sizes it writes: the parameters 128 bytes, the bodies 848, the push constants 32 and 112. */
TEST(SkyAtmosphereShadersTest, BlockSizesMatchWhatTheSkyWrites)
{
	std::string log;
	const auto skyView = Ovl::Tests::reflectBlocks(Ovl::Tests::ShaderStage::Compute, SkyAtmosphereShaders::source(Pass::SkyView, true), &log);
	ASSERT_TRUE(skyView.contains("SkyBodies")) << log;
	EXPECT_EQ(skyView.at("SkyBodies").size, static_cast< int32_t >(SkyAtmosphereShaders::BodiesBlockBytes));
	// Pins the constant itself, so changing shader and constant together still fails here.
	EXPECT_EQ(SkyAtmosphereShaders::BodiesBlockBytes, 848U);
	// The texels start after 16 bytes; the remaining 832 are 52 × 16.
	EXPECT_EQ(skyView.at("SkyBodies").offsets.at("texels"), 16);
	ASSERT_TRUE(skyView.contains("AtmosphereParameters"));
	EXPECT_EQ(skyView.at("AtmosphereParameters").size, 128);

	ASSERT_TRUE(skyView.contains("SkyViewPushConstants")) << log;
	EXPECT_EQ(skyView.at("SkyViewPushConstants").size, static_cast< int32_t >(SkyAtmosphereShaders::SkyViewPushConstantBytes));

	const auto aerial = Ovl::Tests::reflectBlocks(Ovl::Tests::ShaderStage::Compute, SkyAtmosphereShaders::source(Pass::AerialPerspective, false), &log);
	ASSERT_TRUE(aerial.contains("AerialPerspectivePushConstants")) << log;
	const auto & push = aerial.at("AerialPerspectivePushConstants");
	EXPECT_EQ(push.size, static_cast< int32_t >(SkyAtmosphereShaders::AerialPushConstantBytes));
	EXPECT_EQ(push.offsets.at("invRelativeViewProj"), 0);
	// The fields from here on are 16 bytes apart, and 96 + 16 gives the block's 112 bytes.
	EXPECT_EQ(push.offsets.at("sunDirectionHeight"), 64);
	EXPECT_EQ(push.offsets.at("sunIlluminanceSaturation"), 80);
	EXPECT_EQ(push.offsets.at("tintIntensity"), 96);
}
