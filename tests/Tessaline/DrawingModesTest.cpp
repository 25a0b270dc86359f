/*
 * Generates a program for each drawing mode and group of quantities, compiles both stages with
 * glslang and validates the resulting SPIR-V. The modes are the test parameter and the groups are
 * looped over inside each test.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "Support/ExternalTool.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/TessalineTesting.hpp"
#include "DrawingModes.hpp"

using namespace Ovl::Tessaline;
using Ovl::Tests::FakeGenerator;
using Ovl::Tests::ShaderStage;

namespace
{
	using namespace Ovl::Tests::DrawingModes;

	void
	expectCompilesAndValidates (const AbstractShader & stage, ShaderStage kind)
	{
		std::string log;
		const auto words = Ovl::Tests::compileGLSL(kind, stage.sourceCode(), &log);
		// A failed compilation leaves no words to validate, so the helper returns here; the caller
		// still goes on to the next stage.
		ASSERT_TRUE(words.has_value()) << log << "\n" << stage.sourceCode();

		std::string validation;
		EXPECT_TRUE(Ovl::Tests::validateSPIRV(*words, false, &validation)) << validation << "\n" << stage.sourceCode();
	}

	class DrawingModesTest : public ::testing::TestWithParam< Mode >
	{
	};

	std::string
	modeName (const ::testing::TestParamInfo< Mode > & info)
	{
		std::string name;

		// GoogleTest accepts only letters, digits and underscores in these names: "multi-draw
		// indirect" becomes "multidrawindirect".
		for ( const char character : std::string{info.param.label} )
		{
			// std::isalnum is undefined for negative values, which a plain char can hold.
			if ( std::isalnum(static_cast< unsigned char >(character)) != 0 )
			{
				name += character;
			}
		}

		return name;
	}
}

/* Every drawing mode with every group of requested quantities generates a vertex stage and a fragment stage that glslang
 * compiles and spirv-val accepts (one test per mode, so that the modes run side by side). */
TEST_P(DrawingModesTest, EveryGroupOfQuantitiesCompilesAndValidates)
{
	OVALIS_REQUIRE_TOOL("spirv-val");

	const auto & mode = GetParam();

	for ( const auto & quantities : QuantitySets )
	{
		SCOPED_TRACE(quantities.label);

		const auto generated = generate(mode, quantities);
		ASSERT_TRUE(generated.success);

		expectCompilesAndValidates(*generated.program->vertexShader(), ShaderStage::Vertex);
		expectCompilesAndValidates(*generated.program->fragmentShader(), ShaderStage::Fragment);
	}
}

INSTANTIATE_TEST_SUITE_P(Modes, DrawingModesTest, ::testing::ValuesIn(Modes), modeName);
