/*
 * Checks the light generator at three levels: the settings it reads, the layouts of its uniform
 * blocks, and the shader stages it emits for a render pass. Most tests walk a table of cases, and
 * a scoped trace names the failing row. Block layouts are compared with glslang's reflection and
 * with the C++ records the light components write. Pass tests go through generateLightProgram,
 * which builds both stages and compiles and validates them, or call the stage generators directly
 * to see a refusal. Settings live in an in-memory store made anew for each case, and expected
 * messages are counted through a TraceCapture opened before the call that emits them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LightGeneratorTesting.hpp"
#include "Scenes/Component/LightUniformRecords.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/PrimaryServicesTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Tessaline/LightGenerator.hpp"

namespace Ovl::Tessaline
{
	namespace
	{
		using Graphics::LightType;
		using Graphics::RenderPassType;
		using Tests::ShaderStage;

		// Messages are matched on this tag as well as on severity and text, so traces from other
		// classes do not change the counts.
		constexpr auto Tag{LightGenerator::TracerTag};

		/* ---- Settings ---- */

		/** @brief One stored setting and what the generator makes of it. */
		struct SettingCase
		{
			const char * what;
			// Runs on an empty store before a generator exists, so the value is already there when
			// the first generator is made.
			std::function< void (Settings &) > store;
			// Called on three generators in turn, so it must hold for the later ones as well as
			// for the first.
			std::function< void (const LightGenerator &) > expect;
			/** @brief The warning of the clamped PCF sample count, when one is expected. */
			const char * warning{nullptr};
		};

		// Making a generator on an empty store both gives it the defaults and writes them back, so
		// the test looks at the accessors first and at the store afterwards.
		TEST(LightGeneratorSettings, AnEmptyStoreReceivesTheDefaults)
		{
			auto services = Tests::lightGeneratorServices();
			auto & settings = services.settings();
			const LightGenerator generator{settings, RenderPassType::AmbientPass, "fragmentColor"};

			EXPECT_EQ(generator.pcfSampleCount(), 2U);
			EXPECT_FLOAT_EQ(generator.cascadeBlendRatio(), 0.1F);
			EXPECT_FLOAT_EQ(generator.normalOffsetScale(), 0.0F);
			EXPECT_EQ(generator.pcfMethod(), PCFMethod::Balanced);
			EXPECT_FALSE(generator.pcfEnabled());
			EXPECT_TRUE(generator.discardUnlitFragments());
			EXPECT_EQ(generator.fragmentColorName(), "fragmentColor");

			/* The keys are now in the store, with their defaults. */
			EXPECT_EQ(settings.get< uint32_t >(LightGenerator::PCFSamplesKey, 99), 2U);
			// The fallbacks passed to get differ from the defaults, here 99 against 0.1, so a key
			// that was not written shows up as a failure.
			EXPECT_FLOAT_EQ(settings.get< float >(LightGenerator::CascadeBlendRatioKey, 99.0F), 0.1F);
			EXPECT_FLOAT_EQ(settings.get< float >(LightGenerator::NormalOffsetScaleKey, 99.0F), 0.0F);
			EXPECT_EQ(settings.get< std::string >(LightGenerator::PCFMethodKey, "none"), "Balanced");
			EXPECT_TRUE(settings.variableExists(LightGenerator::EnablePCFKey));
			// The fallback is true while the default is false, for the same reason.
			EXPECT_FALSE(settings.get< bool >(LightGenerator::EnablePCFKey, true));
		}

		// Out-of-range numbers are brought to the nearest bound: a blend ratio of 0.8 becomes 0.5
		// and -1 becomes 0, while 0.25 is kept. Method names are case-sensitive, and an unknown
		// one gives Balanced. Only the sample count warns when it is clamped.
		TEST(LightGeneratorSettings, StoredValuesAreReadAndBounded)
		{
			// The sample count is bounded to 8 and zero is accepted as it is. The value 2000000000
			// fits in 32 bits, but its cube, 8e27, exceeds even 64 bits, so the bound has to apply
			// before such a product is formed.
			const std::vector< SettingCase > cases{
				{"blend ratio above 0.5", [] (Settings & s) { s.set< float >(LightGenerator::CascadeBlendRatioKey, 0.8F); }, [] (const LightGenerator & g) { EXPECT_FLOAT_EQ(g.cascadeBlendRatio(), 0.5F); }},
				{"negative blend ratio", [] (Settings & s) { s.set< float >(LightGenerator::CascadeBlendRatioKey, -1.0F); }, [] (const LightGenerator & g) { EXPECT_FLOAT_EQ(g.cascadeBlendRatio(), 0.0F); }},
				{"blend ratio in range", [] (Settings & s) { s.set< float >(LightGenerator::CascadeBlendRatioKey, 0.25F); }, [] (const LightGenerator & g) { EXPECT_FLOAT_EQ(g.cascadeBlendRatio(), 0.25F); }},
				{"negative normal offset", [] (Settings & s) { s.set< float >(LightGenerator::NormalOffsetScaleKey, -2.0F); }, [] (const LightGenerator & g) { EXPECT_FLOAT_EQ(g.normalOffsetScale(), 0.0F); }},
				{"normal offset", [] (Settings & s) { s.set< float >(LightGenerator::NormalOffsetScaleKey, 1.5F); }, [] (const LightGenerator & g) { EXPECT_FLOAT_EQ(g.normalOffsetScale(), 1.5F); }},
				{"method Ultra", [] (Settings & s) { s.set< std::string >(LightGenerator::PCFMethodKey, "Ultra"); }, [] (const LightGenerator & g) { EXPECT_EQ(g.pcfMethod(), PCFMethod::Ultra); }},
				{"method ultra (case)", [] (Settings & s) { s.set< std::string >(LightGenerator::PCFMethodKey, "ultra"); }, [] (const LightGenerator & g) { EXPECT_EQ(g.pcfMethod(), PCFMethod::Balanced); }},
				{"method Fast (unknown)", [] (Settings & s) { s.set< std::string >(LightGenerator::PCFMethodKey, "Fast"); }, [] (const LightGenerator & g) { EXPECT_EQ(g.pcfMethod(), PCFMethod::Balanced); }},
				{"method Performance", [] (Settings & s) { s.set< std::string >(LightGenerator::PCFMethodKey, "Performance"); }, [] (const LightGenerator & g) { EXPECT_EQ(g.pcfMethod(), PCFMethod::Performance); }},
				{"method Quality", [] (Settings & s) { s.set< std::string >(LightGenerator::PCFMethodKey, "Quality"); }, [] (const LightGenerator & g) { EXPECT_EQ(g.pcfMethod(), PCFMethod::Quality); }},
				{"PCF on", [] (Settings & s) { s.set< bool >(LightGenerator::EnablePCFKey, true); }, [] (const LightGenerator & g) { EXPECT_TRUE(g.pcfEnabled()); }},
				{"0 samples", [] (Settings & s) { s.set< uint32_t >(LightGenerator::PCFSamplesKey, 0); }, [] (const LightGenerator & g) { EXPECT_EQ(g.pcfSampleCount(), 0U); }},
				{"8 samples (the bound)", [] (Settings & s) { s.set< uint32_t >(LightGenerator::PCFSamplesKey, 8); }, [] (const LightGenerator & g) { EXPECT_EQ(g.pcfSampleCount(), 8U); }},
				{"9 samples", [] (Settings & s) { s.set< uint32_t >(LightGenerator::PCFSamplesKey, 9); }, [] (const LightGenerator & g) { EXPECT_EQ(g.pcfSampleCount(), 8U); },
					"The PCF sample count 9 (Core/Graphics/ShadowMapping/PCFSamples) is clamped to 8 !"},
				{"a count whose cube overflows", [] (Settings & s) { s.set< uint32_t >(LightGenerator::PCFSamplesKey, 2000000000U); }, [] (const LightGenerator & g) { EXPECT_EQ(g.pcfSampleCount(), 8U); },
					"The PCF sample count 2000000000 (Core/Graphics/ShadowMapping/PCFSamples) is clamped to 8 !"},
			};

			for ( const auto & testCase : cases )
			{
				SCOPED_TRACE(testCase.what);
				// New services for each case: a value stored by one row must not reach the next.
				auto services = Tests::lightGeneratorServices();
				testCase.store(services.settings());

				// The capture must be open before the first generator is made, otherwise a warning
				// raised during construction would be missed.
				Tests::TraceCapture traces;
				const LightGenerator generator{services.settings(), RenderPassType::PointLightPassShadowMap, "fragmentColor"};
				testCase.expect(generator);

				/* A generator is made for each program: the next ones of the same settings say nothing more. */
				for ( const auto pass : {RenderPassType::PointLightPassShadowMap, RenderPassType::AmbientPass} )
				{
					// The second round uses another pass, which shows that the single warning
					// depends on the settings and not on the pass.
					const LightGenerator another{services.settings(), pass, "fragmentColor"};
					testCase.expect(another);
				}

				size_t warnings = 0;

				for ( const auto & entry : traces.entries() )
				{
					// The && binds tighter than the conditional, so 1 is added only when both the
					// severity and the tag match.
					warnings += entry.severity == Base::Severity::Warning && entry.tag == Tag ? 1 : 0;
				}

				if ( testCase.warning != nullptr )
				{
					// Three generators have been made by now, and the exact text must have been
					// traced once in total.
					EXPECT_EQ(traces.count(Base::Severity::Warning, Tag, testCase.warning), 1U);
				}
				else
				{
					// Here the text does not matter: one warning under this tag is enough to fail
					// a value that needs no clamping.
					EXPECT_EQ(warnings, 0U);
				}
			}
		}

		/* ---- Light uniform blocks ---- */

		/** @brief One block variant, its std140 size and its member count. */
		struct BlockCase
		{
			const char * what;
			Declaration::UniformBlock block;
			// The layout with shadow and colour options on for the same light type, against which
			// the variant's names and offsets are compared.
			Declaration::UniformBlock full;
			// The size up to the end of the last member, without rounding to 16: 196 and 404 are
			// not multiples of 16.
			uint32_t bytes;
			size_t members;
		};

		// Builds the variants with set 3 and binding 0, the values the layout test expects back.
		// The options change the point and spot blocks only: a point block grows from 40 bytes to
		// 48 with the shadow members and to 60 with the colour ones. Directional and line blocks
		// keep one layout whatever the options.
		std::vector< BlockCase >
		blockCases ()
		{
			const auto block = [] (LightType type, bool shadow, bool colour) { return LightGenerator::getUniformBlock(3, 0, type, shadow, colour); };
			const auto full = [&block] (LightType type) { return block(type, true, true); };

			return {
				{"directional, full", block(LightType::DirectionalLight, true, true), full(LightType::DirectionalLight), 196, 10},
				{"directional, no option", block(LightType::DirectionalLight, false, false), full(LightType::DirectionalLight), 196, 10},
				{"directional, colour only", block(LightType::DirectionalLight, false, true), full(LightType::DirectionalLight), 196, 10},
				{"cascaded, 4 cascades", LightGenerator::getUniformBlockCSM(3, 0, 4), LightGenerator::getUniformBlockCSM(3, 0, 4), 404, 9},
				{"point, full", block(LightType::PointLight, true, true), full(LightType::PointLight), 60, 9},
				{"point, shadow only", block(LightType::PointLight, true, false), full(LightType::PointLight), 48, 6},
				{"point, colour only", block(LightType::PointLight, false, true), full(LightType::PointLight), 60, 9},
				{"point, no option", block(LightType::PointLight, false, false), full(LightType::PointLight), 40, 4},
				{"spot, full", block(LightType::SpotLight, true, true), full(LightType::SpotLight), 144, 12},
				{"spot, shadow only", block(LightType::SpotLight, true, false), full(LightType::SpotLight), 136, 10},
				{"spot, no option", block(LightType::SpotLight, false, false), full(LightType::SpotLight), 64, 7},
				{"line", block(LightType::LineLight, false, false), full(LightType::LineLight), 176, 6},
				{"line, options given", block(LightType::LineLight, true, true), full(LightType::LineLight), 176, 6},
			};
		}

		/* Every variant is what glslang lays out, and a prefix of the full layout (one record serves every pass). */
		TEST(LightGeneratorBlocks, EveryVariantMatchesReflectionAndPrefixesTheFullLayout)
		{
			for ( const auto & testCase : blockCases() )
			{
				SCOPED_TRACE(testCase.what);
				const auto & block = testCase.block;

				EXPECT_EQ(block.instanceName(), "ubLight");
				EXPECT_EQ(block.set(), 3U);
				EXPECT_EQ(block.binding(), 0U);
				EXPECT_EQ(block.memoryLayout(), Declaration::MemoryLayout::Std140);
				EXPECT_EQ(block.matrixLayout(), Declaration::MatrixLayout::None);
				EXPECT_EQ(block.bytes(), testCase.bytes);
				// An assertion and not an expectation, as the loop further down reads members and
				// placements by the same index.
				ASSERT_EQ(block.members().size(), testCase.members);

				std::string log;
				// The block is wrapped in a small fragment shader that reads its intensity member,
				// then compiled, so the offsets come from glslang and not from the generator's own
				// arithmetic.
				const auto reflected = Tests::reflectBlocks(ShaderStage::Fragment, Tests::blockReadingSource(block), &log);
				const auto found = reflected.find(block.name());
				// The iterator is dereferenced just below, so the test stops here when the block
				// is not found and prints the compiler log.
				ASSERT_NE(found, reflected.end()) << log;
				EXPECT_EQ(static_cast< uint32_t >(found->second.size), block.bytes());
				EXPECT_EQ(found->second.offsets.size(), block.members().size());

				const auto placements = block.memberPlacements();
				const auto fullPlacements = testCase.full.memberPlacements();
				// The loop indexes the full layout with the variant's indices, so a variant longer
				// than the full layout has to stop the test first.
				ASSERT_LE(placements.size(), fullPlacements.size());

				for ( size_t index = 0; index < placements.size(); ++index )
				{
					const auto * name = block.members()[index].name();
					SCOPED_TRACE(name);
					// The same name and the same offset at the same index is what makes the
					// variant a prefix: a shader built with the short block can then read a record
					// written in the full layout.
					EXPECT_STREQ(name, testCase.full.members()[index].name());
					EXPECT_EQ(placements[index].offset, fullPlacements[index].offset);

					const auto offset = found->second.offsets.find(name);
					ASSERT_NE(offset, found->second.offsets.end());
					// The third side of the comparison: the generator's placement must equal the
					// offset glslang computed for that member.
					EXPECT_EQ(static_cast< uint32_t >(offset->second), placements[index].offset);
				}
			}
		}

		/* The light components write one record per light in the full layout, padded to 16 bytes. */
		TEST(LightGeneratorBlocks, ComponentRecordsHoldTheFullLayoutsPaddedTo16)
		{
			using namespace Scenes::Component;

			// Rounds up with integer division: 196 gives 211 / 16 = 13, so 208, and 404 gives 419
			// / 16 = 26, so 416. A multiple of 16, such as 176, stays unchanged.
			const auto padded = [] (const Declaration::UniformBlock & block) { return (block.bytes() + 15U) / 16U * 16U; };

			EXPECT_EQ(sizeof(DirectionalLightRecord), padded(LightGenerator::getUniformBlock(0, 0, LightType::DirectionalLight, true, true)));
			// The record has room for MaxCascades matrices, so the block has to be built with that
			// same count for the sizes to agree.
			EXPECT_EQ(sizeof(DirectionalLightCSMRecord), padded(LightGenerator::getUniformBlockCSM(0, 0, DirectionalLightCSMRecord::MaxCascades)));
			EXPECT_EQ(sizeof(PointLightRecord), padded(LightGenerator::getUniformBlock(0, 0, LightType::PointLight, true, true)));
			EXPECT_EQ(sizeof(SpotLightRecord), padded(LightGenerator::getUniformBlock(0, 0, LightType::SpotLight, true, true)));
			// The options are off here, but the line block is the same 176 bytes with them on.
			EXPECT_EQ(sizeof(LineLightRecord), padded(LightGenerator::getUniformBlock(0, 0, LightType::LineLight, false, false)));
			// Fixes the size as a number too, so a change made to the record and the block
			// together is still noticed.
			EXPECT_EQ(sizeof(DirectionalLightCSMRecord), 416U);
		}

		// The cascade count sizes the matrix array that opens the block, so each further cascade
		// moves the members after it.
		TEST(LightGeneratorBlocks, CascadedBlockTakesItsCascadeCount)
		{
			const auto one = LightGenerator::getUniformBlockCSM(0, 0, 1);
			const auto four = LightGenerator::getUniformBlockCSM(0, 0, 4);
			const auto none = LightGenerator::getUniformBlockCSM(0, 0, 0);

			EXPECT_EQ(four.members().front().arraySize(), 4U);
			EXPECT_NE(four.sourceCode().find("mat4 cascadeViewProjectionMatrices[4];"), std::string::npos) << four.sourceCode();
			// A mat4 takes four 16-byte columns in std140, 64 bytes in total, so going from one
			// cascade to four adds 192 bytes.
			EXPECT_EQ(four.bytes() - one.bytes(), 3U * 64U);
			/* No cascade would leave the block without its first member: one cascade is the least. */
			EXPECT_EQ(none.bytes(), one.bytes());
		}

		// These strings are pasted into generated GLSL, so they must match the instance names of
		// the declared blocks: ubLight for the uniform block and svLight for the block passed
		// between stages.
		TEST(LightGeneratorBlocks, MemberNames)
		{
			EXPECT_EQ(LightUB("color"), "ubLight.color");
			EXPECT_EQ(LightGenerator::variable("distance"), "svLight.distance");

			auto services = Tests::lightGeneratorServices();
			const LightGenerator generator{services.settings(), RenderPassType::SpotLightPass, "fragmentColor"};
			EXPECT_EQ(generator.lightInnerCosAngle(), "ubLight.innerCosAngle");
			// Ambient light is a property of the view, so it is read from ubView and not from the
			// light block.
			EXPECT_EQ(generator.ambientLightColor(), "ubView.ambientLightColor");
			EXPECT_EQ(generator.ambientLightIntensity(), "ubView.ambientLightIntensity");
		}

		/* ---- Stage code of the passes ---- */

		/** @brief What the stages of one pass hold. */
		struct PassCase
		{
			RenderPassType pass;
			/** @brief The light block both stages declare, null for none. */
			const char * block;
			// Follows the pass's options: the point block has 4 members in the plain pass, 6 with
			// a shadow map and 9 with a colour map. Zero when the pass declares no block.
			size_t blockMembers;
			/** @brief The locations the light block reserves. */
			uint32_t blockLocations;
			/** @brief The light-space output of the vertex stage, null for none. */
			const char * shadowOutput;
		};

		// The light-space output comes right after the light block. For SpotLightPassShadowMap the
		// block takes locations 0 and 1, PositionLightSpace takes 2, and the next free location is
		// 3. The cascaded passes have no such output.
		const std::vector< PassCase > PassCases{
			{RenderPassType::AmbientPass, nullptr, 0, 0, nullptr},
			{RenderPassType::DirectionalLightPass, "DirectionalLight", 10, 1, nullptr},
			{RenderPassType::DirectionalLightPassShadowMap, "DirectionalLight", 10, 1, "PositionLightSpace"},
			{RenderPassType::DirectionalLightPassCSM, "DirectionalLightCSM", 9, 1, nullptr},
			{RenderPassType::DirectionalLightPassColorMap, "DirectionalLight", 10, 1, "PositionLightSpace"},
			{RenderPassType::DirectionalLightPassFull, "DirectionalLight", 10, 1, "PositionLightSpace"},
			{RenderPassType::DirectionalLightPassFullCSM, "DirectionalLightCSM", 9, 1, nullptr},
			{RenderPassType::PointLightPass, "PointLight", 4, 1, nullptr},
			{RenderPassType::PointLightPassShadowMap, "PointLight", 6, 1, "DirectionWorldSpace"},
			{RenderPassType::PointLightPassColorMap, "PointLight", 9, 1, "DirectionWorldSpace"},
			{RenderPassType::PointLightPassFull, "PointLight", 9, 1, "DirectionWorldSpace"},
			{RenderPassType::SpotLightPass, "SpotLight", 7, 2, nullptr},
			{RenderPassType::SpotLightPassColorMap, "SpotLight", 12, 2, "PositionLightSpace"},
			{RenderPassType::SpotLightPassShadowMap, "SpotLight", 10, 2, "PositionLightSpace"},
			{RenderPassType::SpotLightPassFull, "SpotLight", 12, 2, "PositionLightSpace"},
			{RenderPassType::LineLightPass, "LineLight", 6, 4, nullptr},
		};

		/** @brief The drawing variants every pass is generated under. */
		struct Variant
		{
			const char * what;
			Tests::LightProgramOptions options;
		};

		// Options left out keep their defaults: off, with the Balanced method. Designated
		// initializers must follow the order of the members in LightProgramOptions. Bindless
		// textures are on in the second variant only, so passes that project a colour texture
		// without cascades are refused in the other three.
		const std::vector< Variant > Variants{
			{"plain", {}},
			{"PCF, normal map, bindless", {.pcf = true, .normalMap = true, .bindless = true}},
			{"instanced, opacity, normal offset", {.instancing = true, .opacity = true, .normalOffset = true}},
			{"cube multiview, skinning", {.cubemapMultiview = true, .skinning = true}},
		};

		/* Every pass and variant: both stages compile, link and validate; the block, its locations and the light-space output. */
		TEST(LightGeneratorPasses, EveryPassCompilesWithItsBlockAndOutputs)
		{
			for ( const auto & variant : Variants )
			{
				for ( const auto & testCase : PassCases )
				{
					SCOPED_TRACE(std::string{variant.what} + ", " + to_cstring(testCase.pass));
					Tests::TraceCapture traces;
					const auto program = Tests::generateLightProgram(testCase.pass, variant.options);
					// The configuration is optional, so it is tested for a value before its fields
					// are read.
					const auto configuration = LightGenerator::lightPassConfiguration(testCase.pass);

					/* A projected colour texture is only found in the bindless table. */
					if ( configuration.has_value() && configuration->colorProjection && !configuration->cascaded && !variant.options.bindless )
					{
						// The vertex stage is accepted first: the helper's log shows that the
						// refusal comes from the fragment code.
						EXPECT_FALSE(program.generated);
						EXPECT_EQ(program.log, "the light fragment code was refused");
						EXPECT_EQ(traces.count(Base::Severity::Error, Tag, std::string{"The pass '"} + to_cstring(testCase.pass) +
							"' projects a color texture, which needs the bindless textures table this program does not have !"), 1U);
						// A refused program has no finished stages to inspect.
						continue;
					}

					// Stops on failure, because the checks below read the stages of a complete
					// program.
					ASSERT_TRUE(program.generated) << program.log;

					const auto * vertex = program.program->vertexShader();
					const auto * fragment = program.program->fragmentShader();

					// The two pointers have different types, so both are cast to their common base
					// for the braced list to have a single element type.
					for ( const auto * stage : {static_cast< const AbstractShader * >(vertex), static_cast< const AbstractShader * >(fragment)} )
					{
						const Declaration::UniformBlock * light = nullptr;

						for ( const auto & block : stage->uniformBlocks() )
						{
							// Scene blocks may be declared beside the light block, so the search
							// goes by instance name and keeps the earlier match when a block is
							// another one.
							light = block.instanceName() == "ubLight" ? &block : light;
						}

						if ( testCase.block == nullptr )
						{
							EXPECT_EQ(light, nullptr) << stage->name();
							continue;
						}

						// Guards the dereferences that follow.
						ASSERT_NE(light, nullptr) << stage->name();
						EXPECT_STREQ(light->name(), testCase.block);
						EXPECT_EQ(light->members().size(), testCase.blockMembers);
						/* The per-light set is the third the fake generator enables. */
						EXPECT_EQ(light->set(), 2U);
					}

					if ( testCase.block != nullptr )
					{
						ASSERT_EQ(vertex->outputBlocks().size(), 1U);
						EXPECT_EQ(vertex->outputBlocks().front().instanceName(), "svLight");
						EXPECT_EQ(vertex->outputBlocks().front().location(), 0U);
						// The helper reads this location after the light vertex code and before
						// the stage's synthesis, so outputs added later do not count. For
						// PointLightPassShadowMap it is 1 for the block plus 1 for
						// DirectionWorldSpace, so 2.
						EXPECT_EQ(program.locationsAfterLightCode, testCase.blockLocations + (testCase.shadowOutput != nullptr ? 1U : 0U));
					}

					bool shadowOutput = false;

					for ( const auto & output : vertex->stageOutputs() )
					{
						// The names are C strings: without the std::string conversion, == would
						// compare addresses.
						if ( std::string{output.name()} == "PositionLightSpace" || std::string{output.name()} == "DirectionWorldSpace" )
						{
							// EXPECT_STREQ accepts null, so a light-space output in a pass that
							// expects none is reported as a failure and does not crash.
							EXPECT_STREQ(output.name(), testCase.shadowOutput);
							EXPECT_EQ(output.location(), testCase.blockLocations) << "right after the light block";
							shadowOutput = true;
						}
					}

					// Catches the opposite case, where the expected output is absent and the loop
					// compared nothing.
					EXPECT_EQ(shadowOutput, testCase.shadowOutput != nullptr);
				}
			}
		}

		/* The shadow lookups of every method, PCF on and off, read what the light vertex code hands over: the program compiles. */
		TEST(LightGeneratorPasses, ShadowLookupsOfEveryMethodCompileInTheirPasses)
		{
			// Each pass with a shadow map is built five times: once with each of the four methods
			// with PCF on, and once with PCF off.
			for ( const auto * method : {"Performance", "Balanced", "Quality", "Ultra"} )
			{
				for ( const bool pcf : {false, true} )
				{
					for ( const auto & testCase : PassCases )
					{
						const auto configuration = LightGenerator::lightPassConfiguration(testCase.pass);

						/* Without PCF the method is not read: one method suffices. */
						if ( !configuration.has_value() || !configuration->shadowMap || (!pcf && std::string{method} != "Balanced") )
						{
							continue;
						}

						SCOPED_TRACE(std::string{method} + (pcf ? ", PCF, " : ", ") + to_cstring(testCase.pass));
						// Bindless textures are turned on just for the passes that project a
						// colour texture, which would be refused without them. The normal offset
						// follows PCF, so the lookups are compiled both with and without it.
						const auto program = Tests::generateLightProgram(testCase.pass, {.pcf = pcf, .bindless = configuration->colorProjection, .normalOffset = pcf, .pcfMethod = method});
						EXPECT_TRUE(program.generated) << program.log;
					}
				}
			}
		}

		/* The ambient pass: the fragment colour at the top of main, the opacity among the outputs, the filtered roughness. */
		TEST(LightGeneratorPasses, AmbientPassWritesTheFragmentColourAndOpacity)
		{
			const auto program = Tests::generateLightProgram(RenderPassType::AmbientPass, {.normalMap = true, .opacity = true});
			ASSERT_TRUE(program.generated) << program.log;

			const auto & source = program.program->fragmentShader()->sourceCode();
			const auto top = source.find("vec4 fragmentColor = vec4(0.0, 0.0, 0.0, 1.0);");
			const auto roughness = source.find("const float ambientFilteredRoughness = ");
			// The expected line turns the perturbed normal around when the geometric one points
			// away from the eye, so that N faces the viewer.
			const auto normal = source.find("const vec3 N = dot(ambientTangentToView[2], svPositionViewSpace.xyz) > 0.0 ? -ambientPerturbedNormal : ambientPerturbedNormal;");
			const auto opacity = source.find("fragmentColor.a = (0.25);");

			// The positions must be asserted before they are compared: npos is the largest size_t,
			// so a missing roughness line would otherwise satisfy the first order check.
			ASSERT_NE(top, std::string::npos) << source;
			ASSERT_NE(roughness, std::string::npos) << source;
			ASSERT_NE(normal, std::string::npos) << source;
			ASSERT_NE(opacity, std::string::npos) << source;
			EXPECT_NE(source.find("dFdx(ambientPerturbedNormal)"), std::string::npos) << "the roughness is filtered over the perturbed normal";
			// The generated code needs this order: N is declared, then the roughness is filtered,
			// and the opacity is written to the alpha of fragmentColor last.
			EXPECT_LT(normal, roughness);
			EXPECT_LT(roughness, opacity);
		}

		/** @brief A refused pass and the error of each dispatch. */
		struct RefusalCase
		{
			RenderPassType pass;
			const char * fragmentColor;
			// Null when the vertex stage is expected to succeed.
			const char * vertexError;
			const char * fragmentError;
		};

		TEST(LightGeneratorPasses, RefusedPassesTraceTheirErrors)
		{
			// SimplePass is refused with the same messages as None, while the values 18 and 255
			// reach the branch for unknown types. The last two rows use a valid pass with a null
			// or empty colour name: only the fragment stage needs that name, so the vertex stage
			// still succeeds.
			const std::vector< RefusalCase > cases{
				{RenderPassType::SimplePass, "fragmentColor", "Calling the light code generation render pass set to 'None' !", "Invalid render pass for lighting !"},
				{RenderPassType::None, "fragmentColor", "Calling the light code generation render pass set to 'None' !", "Invalid render pass for lighting !"},
				{static_cast< RenderPassType >(18), "fragmentColor", "Calling the light code generation with an invalid render pass type !", "Invalid render pass for lighting !"},
				{static_cast< RenderPassType >(255), "fragmentColor", "Calling the light code generation with an invalid render pass type !", "Invalid render pass for lighting !"},
				{RenderPassType::AmbientPass, nullptr, nullptr, "There is no name for the fragment color output !"},
				{RenderPassType::AmbientPass, "", nullptr, "There is no name for the fragment color output !"},
			};

			for ( const auto & testCase : cases )
			{
				// Printed as a number, since two of the values are made by a cast.
				SCOPED_TRACE(static_cast< int >(testCase.pass));
				auto services = Tests::lightGeneratorServices();
				const LightGenerator light{services.settings(), testCase.pass, testCase.fragmentColor};
				auto generator = Tests::lightProgramGenerator();
				Program program{"Refused", "460", "core"};
				auto * vertex = program.initVertexShader("RefusedVertex");
				auto * fragment = program.initFragmentShader("RefusedFragment");

				Tests::TraceCapture traces;
				// The result must agree with the table: true exactly when no vertex error is
				// listed.
				EXPECT_EQ(light.generateVertexShaderCode(generator, *vertex), testCase.vertexError == nullptr);
				EXPECT_FALSE(light.generateFragmentShaderCode(generator, *fragment));

				if ( testCase.vertexError != nullptr )
				{
					EXPECT_EQ(traces.count(Base::Severity::Error, Tag, testCase.vertexError), 1U);
				}

				EXPECT_EQ(traces.count(Base::Severity::Error, Tag, testCase.fragmentError), 1U);
				// A refusal must leave no light block behind in either stage. The ambient rows
				// declare none in the vertex stage either, although it succeeds.
				EXPECT_TRUE(vertex->uniformBlocks().empty());
				EXPECT_TRUE(fragment->uniformBlocks().empty());
			}
		}

		/* A light pass in a program without the per-light set would declare its block in no set: refused in both stages. */
		TEST(LightGeneratorPasses, LightPassWithoutTheLightSetIsRefused)
		{
			auto services = Tests::lightGeneratorServices();
			const LightGenerator light{services.settings(), RenderPassType::PointLightPass, "fragmentColor"};
			// Default-constructed, unlike the generator from lightProgramGenerator, which enables
			// a PerLight set.
			Tests::FakeGenerator generator;
			Program program{"NoLightSet", "460", "core"};
			auto * vertex = program.initVertexShader("NoLightSetVertex");
			auto * fragment = program.initFragmentShader("NoLightSetFragment");

			Tests::TraceCapture traces;
			EXPECT_FALSE(light.generateVertexShaderCode(generator, *vertex));
			EXPECT_FALSE(light.generateFragmentShaderCode(generator, *fragment));
			// One error per stage: the fragment code is called even though the vertex code was
			// refused, and it makes the same check by itself.
			EXPECT_EQ(traces.count(Base::Severity::Error, Tag, "The program enables no per-light set: the light uniform block has no set number !"), 2U);
			EXPECT_TRUE(vertex->uniformBlocks().empty());
			EXPECT_TRUE(fragment->uniformBlocks().empty());
		}
	}
}
