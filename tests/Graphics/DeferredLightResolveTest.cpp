/*
 * Compiles the two generated GLSL programs of the deferred light resolve, validates their SPIR-V,
 * then reflects their push constant block and compares its size and member offsets with the C++
 * struct. Both programs go through the same checks, driven by a small table that holds what
 * differs between them. A member moved in the struct or in either shader fails here.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "Graphics/DeferredLightResolve.hpp"
#include "Support/GLSLCompiler.hpp"

/*
 * The deferred resolve's two programs as the engine generates them: each compiles, validates, and lays its push
 * constants out as the host struct the resolve pushes.
 */

namespace Ovl::Graphics
{
	namespace
	{
		struct ProgramCase
		{
			const char * name;
			Tests::ShaderStage stage;
			// A plain function pointer, called once per case to generate the GLSL text.
			std::string (*source) ();
			/* The member at offset 84: the fragment stage's pre-exposure, the compute stage's padding. */
			const char * offset84;
		};

		const ProgramCase Programs[]{
			{"tile culling", Tests::ShaderStage::Compute, &DeferredLightResolve::tileCullingShaderSource, "padding0"},
			{"resolve", Tests::ShaderStage::Fragment, &DeferredLightResolve::resolveShaderSource, "preExposure"},
		};
	}

	TEST(DeferredLightResolve, BothProgramsCompileValidateAndReadThePushConstantsTheHostWrites)
	{
		using Push = DeferredLightResolve::PushConstants;

		for ( const auto & program : Programs )
		{
			SCOPED_TRACE(program.name);

			const auto source = program.source();
			std::string log;
			const auto words = Tests::compileGLSL(program.stage, source, &log);
			// Fatal, because the words are dereferenced next; the log carries the compiler's
			// messages.
			ASSERT_TRUE(words.has_value()) << log;
			EXPECT_TRUE(Tests::validateSPIRV(*words, false, &log)) << log;

			const auto blocks = Tests::reflectBlocks(program.stage, source, &log);
			const auto push = blocks.find("PushConstants");
			ASSERT_NE(push, blocks.end()) << log;

			const auto & offsets = push->second.offsets;
			const auto offsetOf = [&offsets] (const std::string & member) {
				const auto found = offsets.find(member);

				// A member absent from the block gives -1, which no offset equals, so a renamed
				// member fails its comparison.
				return found == offsets.end() ? -1 : found->second;
			};

			EXPECT_EQ(push->second.size, static_cast< int32_t >(sizeof(Push)));
			EXPECT_EQ(offsetOf("inverseProjection"), static_cast< int32_t >(offsetof(Push, inverseProjection)));
			EXPECT_EQ(offsetOf("inverseExtent"), static_cast< int32_t >(offsetof(Push, inverseExtent)));
			EXPECT_EQ(offsetOf("lightCount"), static_cast< int32_t >(offsetof(Push, lightCount)));
			EXPECT_EQ(offsetOf("tileCountX"), static_cast< int32_t >(offsetof(Push, tileCountX)));
			EXPECT_EQ(offsetOf("tileCullingEnabled"), static_cast< int32_t >(offsetof(Push, tileCullingEnabled)));
			// Both stages are held to the same host field, although the compute block names that
			// slot as padding.
			EXPECT_EQ(offsetOf(program.offset84), static_cast< int32_t >(offsetof(Push, preExposure)));
			EXPECT_EQ(offsetOf("padding2"), static_cast< int32_t >(offsetof(Push, padding2)));
		}
	}
}
