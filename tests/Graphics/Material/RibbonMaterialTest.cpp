/*
 * Checks the beam and path ribbon materials from their setters down to the memory and shaders the
 * GPU uses. Setters and JSON descriptions fill a block of twelve floats. On a created material a
 * change also marks a dirty bit per frame region, and updateVideoMemory then copies the block into
 * one region at a time. The first tests read that block on materials that are never created, so
 * they need no renderer. The fixture tests create the materials on a real renderer, read the
 * regions back, race setters against flushes and compile the generated stages. Creation must come
 * first there, since shader code is refused before it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Graphics/Material/BeamResource.hpp"
#include "Graphics/Material/MaterialTesting.hpp"
#include "Graphics/Material/PathResource.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/SharedUniformBuffer.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Support/PrimaryServicesTesting.hpp"
#include "Support/TessalineTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Tessaline/Keys.hpp"
#include "Tessaline/LightGenerator.hpp"
#include "Tessaline/Program.hpp"
#include "Tessaline/RibbonGLSL.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"

namespace Ovl::Graphics::Material
{
	namespace
	{
		using Severity = Base::Severity;
		using Data = RibbonMaterial::UniformData;
		using Color = RibbonMaterial::Color;

		constexpr float Infinity{std::numeric_limits< float >::infinity()};
		// NaN compares false with everything, so a limit written as a plain comparison can let it
		// through; the NaN cases pin what the setters store instead.
		constexpr float NaN{std::numeric_limits< float >::quiet_NaN()};

		/** @brief One lane of the block after a setter, as the edge cases of each kind say. */
		template< typename material_t >
		struct LaneCase
		{
			const char * label;
			std::function< void (material_t &) > set;
			// Index into the twelve floats, 0 to 11. Four lanes make one vec4 of the shader block:
			// lane 5 is the second component of the second vec4, at byte 20.
			size_t lane;
			float expected;
		};

		template< typename material_t >
		void
		expectLanes (const std::vector< LaneCase< material_t > > & cases)
		{
			for ( const auto & testCase : cases )
			{
				// A fresh material for each case keeps the cases independent, so a lane can only
				// differ from its initial value through this case's own calls.
				material_t material{Tests::FakeServiceProvider::instance(), "Lanes"};
				testCase.set(material);

				// The float comparison allows a few units in the last place, which results of a
				// division or a product such as 0.6 need.
				EXPECT_FLOAT_EQ(material.uniformData()[testCase.lane], testCase.expected) << testCase.label;
				EXPECT_EQ(material.dirtyRegions(), 0U) << testCase.label << ": nothing to upload before creation";
			}
		}
	}

	TEST(RibbonMaterialTest, NewRibbonsHoldTheirInitialBlocks)
	{
		const BeamResource beam{Tests::FakeServiceProvider::instance(), "Beam"};
		const PathResource path{Tests::FakeServiceProvider::instance(), "Path"};

		// Beam lanes: 0 to 2 radiance (colour times luminance), 3 core exponent, 4 half width, 5
		// to 7 arc amplitude, frequency and octaves, 8 to 10 seed, restrike rate and drift. Lane
		// 11 stays 0.
		EXPECT_EQ(beam.uniformData(), (Data{5000.0F, 0.0F, 0.0F, 2.0F, 0.01F, 0.0F, 4.0F, 5.0F, 0.0F, 0.0F, 0.0F, 0.0F}));
		// Path lanes: 0 to 2 radiance, 4 half width, 5 the width-in-pixels flag, 6 round joins, 7
		// miter limit, 8 depth offset, 9 to 11 the flat normal. A zero normal means the path is
		// not flat, and the flags are stored as 0 or 1.
		EXPECT_EQ(path.uniformData(), (Data{250.0F, 250.0F, 250.0F, 0.0F, 0.05F, 0.0F, 0.0F, 4.0F, 0.0F, 0.0F, 0.0F, 0.0F}));

		// The whole mask is compared, not single bits, so an extra flag set by the constructor
		// fails here as well.
		EXPECT_EQ(beam.flags(), uint32_t{BlendingEnabled | Unlit});
		EXPECT_EQ(path.flags(), uint32_t{Unlit});
		EXPECT_EQ(beam.blendingMode(), BlendingMode::Add);
		EXPECT_EQ(path.blendingMode(), BlendingMode::None);
		EXPECT_FALSE(beam.writesGeometryBuffer());
		EXPECT_TRUE(path.writesGeometryBuffer());
		EXPECT_FALSE(beam.requiresAlphaTestedShadows());
		EXPECT_TRUE(path.requiresAlphaTestedShadows());
		EXPECT_EQ(beam.getSharedUniformBufferIdentifier(), "MaterialBeamResource");
		EXPECT_EQ(path.getSharedUniformBufferIdentifier(), "MaterialPathResource");
		// Twelve floats of 4 bytes, the same 48 bytes that the reflection of the compiled stages
		// must find.
		EXPECT_EQ(beam.getUniformBlock(0, 0).bytes(), 48U);
		EXPECT_EQ(path.getUniformBlock(0, 0).bytes(), 48U);
		EXPECT_FLOAT_EQ(path.surfacePhysicalProperties().density, 1000.0F);

		/* The flags given to the constructor stay beside the kind's own. */
		const PathResource flagged{Tests::FakeServiceProvider::instance(), "Flagged", VertexColorEnabled};
		EXPECT_EQ(flagged.flags(), uint32_t{VertexColorEnabled | Unlit});
	}

	TEST(RibbonMaterialTest, BeamSettersClampTheirLanes)
	{
		// The material type is spelled out because a braced list gives the compiler nothing to
		// deduce it from. Worked values: green 0.5 at the initial luminance 5000 gives 2500 in
		// lane 1, where alpha has no part. The seed wraps at 2^24, up to which a float holds every
		// integer exactly, so 16777221 = 16777216 + 5 becomes 5.
		expectLanes< BeamResource >({
			{"negative luminance", [] (BeamResource & m) { m.setLuminance(-3.0F); }, 0, 0.0F},
			{"NaN luminance", [] (BeamResource & m) { m.setLuminance(NaN); }, 0, 0.0F},
			{"colour times luminance", [] (BeamResource & m) { m.setColor(Color{0.0F, 0.5F, 1.0F, 0.2F}); }, 1, 2500.0F},
			{"colour keeps the luminance", [] (BeamResource & m) { m.setLuminance(10.0F); m.setColor(Color{0.0F, 0.0F, 1.0F, 1.0F}); }, 2, 10.0F},
			{"core exponent floor", [] (BeamResource & m) { m.setCoreExponent(0.05F); }, 3, 0.1F},
			{"negative half width", [] (BeamResource & m) { m.setHalfWidth(-1.0F); }, 4, 0.0F},
			{"negative amplitude", [] (BeamResource & m) { m.setArc(-1.0F, 2.0F, 0); }, 5, 0.0F},
			{"frequency", [] (BeamResource & m) { m.setArc(-1.0F, 2.0F, 0); }, 6, 2.0F},
			{"no octave is one", [] (BeamResource & m) { m.setArc(-1.0F, 2.0F, 0); }, 7, 1.0F},
			{"twelve octaves are eight", [] (BeamResource & m) { m.setArc(1.0F, 2.0F, 12); }, 7, 8.0F},
			{"seed beyond 24 bits", [] (BeamResource & m) { m.setArcMotion(16777221U, 1.0F, -2.0F); }, 8, 5.0F},
			{"negative restrike rate", [] (BeamResource & m) { m.setArcMotion(1U, -1.0F, -2.0F); }, 9, 0.0F},
			{"drift of any sign", [] (BeamResource & m) { m.setArcMotion(1U, 1.0F, -2.0F); }, 10, -2.0F},
		});
	}

	TEST(RibbonMaterialTest, PathSettersClampTheirLanes)
	{
		// The flat normal is stored at unit length: (0, 3, 4) has length 5 and gives 0.6 and 0.8.
		// Squaring 3.0e38 overflows a float to infinity, and dividing by that would give 0, so the
		// expected 1 requires a length computed without that overflow. The radiance case sets the
		// luminance after the colour, which must rescale the stored product: 0.5 times 100 is 50.
		expectLanes< PathResource >({
			{"negative half width", [] (PathResource & m) { m.setWidth(-2.0F, true); }, 4, 0.0F},
			{"width in pixels", [] (PathResource & m) { m.setWidth(-2.0F, true); }, 5, 1.0F},
			{"round joins", [] (PathResource & m) { m.setJoins(true, 0.5F); }, 6, 1.0F},
			{"miter limit floor", [] (PathResource & m) { m.setJoins(true, 0.5F); }, 7, 1.0F},
			{"flat without a normal", [] (PathResource & m) { m.setFlat(true, {0.0F, 0.0F, 0.0F}); }, 9, 0.0F},
			{"not flat", [] (PathResource & m) { m.setFlat(false, {0.0F, 1.0F, 0.0F}); }, 10, 0.0F},
			{"flat normal y", [] (PathResource & m) { m.setFlat(true, {0.0F, 3.0F, 4.0F}); }, 10, 0.6F},
			{"flat normal z", [] (PathResource & m) { m.setFlat(true, {0.0F, 3.0F, 4.0F}); }, 11, 0.8F},
			{"flat with an infinite normal", [] (PathResource & m) { m.setFlat(true, {Infinity, 0.0F, 0.0F}); }, 9, 0.0F},
			{"flat normal whose squared length passes the float range", [] (PathResource & m) { m.setFlat(true, {3.0e38F, 0.0F, 0.0F}); }, 9, 1.0F},
			{"negative depth offset", [] (PathResource & m) { m.setDepthOffset(-1.0F); }, 8, 0.0F},
			{"zero depth offset", [] (PathResource & m) { m.setDepthOffset(0.0F); }, 8, 0.0F},
			{"infinite depth offset", [] (PathResource & m) { m.setDepthOffset(Infinity); }, 8, 0.0F},
			{"NaN depth offset", [] (PathResource & m) { m.setDepthOffset(NaN); }, 8, 0.0F},
			{"depth offset", [] (PathResource & m) { m.setDepthOffset(0.2F); }, 8, 0.2F},
			{"radiance", [] (PathResource & m) { m.setColor(Color{0.5F, 0.0F, 1.0F, 1.0F}); m.setLuminance(100.0F); }, 0, 50.0F},
		});
	}

	TEST(RibbonMaterialTest, DescriptionsResetWhatTheyOmitButTheColour)
	{
		// An ASSERT returns from the function it stands in, here the lambda, so a failed load is
		// reported and the test goes on to its block comparison.
		const auto load = [] (auto & material, const std::string & text) {
			ASSERT_TRUE(material.load(Tests::parseJSON(text))) << text;
		};

		// The setters first move lanes away from their initial values; otherwise a key that load
		// forgot to reset would go unnoticed.
		auto beam = std::make_shared< BeamResource >(Tests::FakeServiceProvider::instance(), "Bolt");
		beam->setColor(Color{0.0F, 1.0F, 0.0F, 1.0F});
		beam->setLuminance(20.0F);
		beam->setArc(1.0F, 1.0F, 1);
		load(*beam, R"({"HalfWidth": -3, "ArcOctaves": 12, "Seed": 16777221, "Drift": "fast"})");
		// Green survives while the luminance returns from 20 to 5000, hence 5000 in lane 1. Half
		// width -3 becomes 0, twelve octaves become 8 and the seed wraps to 5. The omitted
		// amplitude and frequency go back to 0 and 4, and the text given as drift counts as 0, its
		// initial value.
		EXPECT_EQ(beam->uniformData(), (Data{0.0F, 5000.0F, 0.0F, 2.0F, 0.0F, 0.0F, 4.0F, 8.0F, 5.0F, 0.0F, 0.0F, 0.0F})) << "colour kept, luminance and arc reset";

		auto coloured = std::make_shared< BeamResource >(Tests::FakeServiceProvider::instance(), "Coloured");
		load(*coloured, R"({"Color": [0.5, 2, 0], "Luminance": 100, "CoreExponent": 0, "ArcAmplitude": 0.3, "RestrikeRate": 4})");
		// The green component 2 is limited to 1 before the product, so the radiance is 0.5 × 100 =
		// 50 and 1 × 100 = 100. The zero core exponent rises to its floor of 0.1.
		EXPECT_EQ(coloured->uniformData(), (Data{50.0F, 100.0F, 0.0F, 0.1F, 0.01F, 0.3F, 4.0F, 5.0F, 0.0F, 4.0F, 0.0F, 0.0F}));

		auto path = std::make_shared< PathResource >(Tests::FakeServiceProvider::instance(), "Route");
		path->setFlat(true, {0.0F, 1.0F, 0.0F});
		load(*path, R"({"Color": [1, 0, 0], "Luminance": 10, "HalfWidth": 2, "WidthInPixels": "yes", "RoundJoins": true, "MiterLimit": 0})");
		// The text "yes" is no boolean and leaves lane 5 at 0. Lane 10 still holds the normal
		// given to setFlat, since loading resets only what a description can express.
		EXPECT_EQ(path->uniformData(), (Data{10.0F, 0.0F, 0.0F, 0.0F, 2.0F, 0.0F, 1.0F, 1.0F, 0.0F, 0.0F, 1.0F, 0.0F})) << "the placement is no part of the description";

		/* A description that is no object is outside input too: every key takes its initial value. */
		for ( const auto & description : {Tests::parseJSON("[1, 2]"), Json::Value{7}, Json::Value{}, Tests::parseJSON(R"({"Color": {"r": 1}, "HalfWidth": [1], "Seed": -4, "ArcOctaves": 1e39})")} )
		{
			// In the last description the octave count 1e39 yields the initial 5, not the limit 8
			// that 12 was brought to: a number too large to convert is treated as missing, not
			// clamped. The load still succeeds.
			auto odd = std::make_shared< BeamResource >(Tests::FakeServiceProvider::instance(), "Odd");
			ASSERT_TRUE(odd->load(description));
			EXPECT_EQ(odd->uniformData(), (Data{5000.0F, 0.0F, 0.0F, 2.0F, 0.01F, 0.0F, 4.0F, 5.0F, 0.0F, 0.0F, 0.0F, 0.0F})) << description.toStyledString();
		}

		/* A bad colour keeps the one there was. */
		auto red = std::make_shared< PathResource >(Tests::FakeServiceProvider::instance(), "Red");
		red->setColor(Color{1.0F, 0.0F, 0.0F, 1.0F});
		load(*red, R"({"Color": [1, 0], "WidthInPixels": true})");
		// Two components do not make a colour, so red stays, at the path's initial luminance of
		// 250; the valid key beside it is still applied to lane 5.
		EXPECT_EQ(red->uniformData(), (Data{250.0F, 0.0F, 0.0F, 0.0F, 0.05F, 1.0F, 0.0F, 4.0F, 0.0F, 0.0F, 0.0F, 0.0F}));
	}

	TEST(RibbonMaterialTest, BlendingRequestsAreRefusedAndFrameRegionsBounded)
	{
		BeamResource beam{Tests::FakeServiceProvider::instance(), "Bolt"};
		PathResource path{Tests::FakeServiceProvider::instance(), "Route"};
		Tests::TraceCapture traces;

		beam.enableBlending(BlendingMode::Add);
		// Checked before the refused requests below, which add their warnings to the same capture.
		EXPECT_TRUE(traces.entries().empty()) << "a beam adds light anyway";
		beam.enableBlending(BlendingMode::Normal);
		path.enableBlending(BlendingMode::None);
		EXPECT_EQ(beam.blendingMode(), BlendingMode::Add);
		EXPECT_EQ(path.blendingMode(), BlendingMode::None);
		EXPECT_EQ(traces.count(Severity::Warning, BeamResource::ClassId, "A beam adds light: its blending is 'Add' whatever is asked ('Normal' ignored) !"), 1U);
		EXPECT_EQ(traces.count(Severity::Warning, PathResource::ClassId, "A world path is opaque: blending 'None' is ignored (the path's debug mode is the translucent one) !"), 1U);

		for ( uint32_t regions = 1; regions <= MaxFrameRegions; ++regions )
		{
			EXPECT_TRUE(beam.acceptsFrameRegions(regions)) << regions;
		}

		// Six is one past the limit of 5 named in the messages; the loop above covers the accepted
		// counts, the limit included.
		EXPECT_FALSE(beam.acceptsFrameRegions(6));
		EXPECT_FALSE(path.acceptsFrameRegions(6));
		EXPECT_EQ(traces.count(Severity::Error, BeamResource::ClassId, "The shared uniform buffer has 6 frame regions, beyond 5 for beam material 'Bolt' !"), 1U);
		EXPECT_EQ(traces.count(Severity::Error, PathResource::ClassId, "The shared uniform buffer has 6 frame regions, beyond 5 for path material 'Route' !"), 1U);

		EXPECT_EQ(beam.fragmentColor(), "vec4(ubMaterial.beamRadiance.rgb * beamLight, step(0.01, beamProfile))");
		// The mask is the same expression as the alpha of the beam's colour: 0 where the profile
		// is under 0.01, 1 from there on. The two must change together.
		EXPECT_EQ(beam.reactiveMaskExpression(), "step(0.01, beamProfile)");
		EXPECT_EQ(path.fragmentColor(), "vec4(ubMaterial.pathRadiance.rgb, 1.0)");
		EXPECT_TRUE(path.reactiveMaskExpression().empty());
	}

	namespace
	{
		/** @brief A started window-less renderer (validation on) that creates the ribbons. */
		class RibbonMaterialGPUTest : public Tests::Offscreen::RendererTest
		{
			protected:

				RibbonMaterialGPUTest () noexcept : RendererTest{8, 8} { }

				template< typename material_t >
				std::shared_ptr< material_t >
				makeCreated (const std::string & name)
				{
					// A default stop token can never ask for a stop, so creation runs to its end.
					// A failure is only recorded and the pointer is returned anyway, which is why
					// a caller that relies on creation asserts IsCreated itself.
					auto material = std::make_shared< material_t >(m_harness.resources(), name);
					EXPECT_TRUE(material->onDependenciesLoaded(std::stop_token{})) << name;

					return material;
				}

				static Data
				readRegion (const RibbonMaterial & material, uint32_t region)
				{
					// Dereferences the shared buffer, so the material must already have one; the
					// bytes come from the mapped bank, not from the material's own copy.
					return Tests::readElement< Data >(*material.sharedUniformBuffer(), material.UBOIndex(), region);
				}
		};

		/* The light generator of a simple pass: the ribbons are unlit and must leave it untouched. */
		struct UnlitLightGenerator
		{
			// Must stay declared before the generator: members are initialised in declaration
			// order, and the generator is built from these settings.
			Tests::PrimaryServicesHarness services{Identification{"OvalisRibbonTest", Base::Version{1, 0, 0}, "Example", "example.org"}, std::vector< std::string >{}};
			Tessaline::LightGenerator generator{services.settings(), Graphics::RenderPassType::SimplePass, "fragmentColor"};
		};

		/** @brief The blocks a scene generator declares for a ribbon stage, but the material's own. */
		void
		declareRibbonSceneBlocks (Tessaline::AbstractShader & stage, const Tessaline::Generator::Abstract & generator)
		{
			using namespace Tessaline::Declaration;
			using Tessaline::SetType;

			PushConstantBlock matrices{"Matrices", "pcMatrices"};
			matrices.addMember(VariableType::Mat4, "modelMatrix");
			matrices.addMember(VariableType::Mat4, "viewProjectionMatrix");
			matrices.addMember(VariableType::Vec2, "projectionJitter");
			stage.declare(matrices);
			Tessaline::Generator::Abstract::declarePushedModelMatrix(stage, matrices);

			UniformBlock view{generator.setIndexes().set(SetType::PerView), 0, MemoryLayout::Std140, "View", "ubView"};
			view.addMember(VariableType::Mat4, "projectionMatrix");
			view.addMember(VariableType::Mat4, "viewMatrix");
			view.addMember(VariableType::Vec4, "positionWorldSpace");
			view.addMember(VariableType::Vec4, "viewProperties");
			stage.declare(view);

			generator.declareInstanceTransformsBlock(stage);
		}
	}

	TEST_F(RibbonMaterialGPUTest, EveryRegionHoldsTheBlockAndFramesRewriteTheirOwn)
	{
		const auto beam = this->makeCreated< BeamResource >("Bolt");
		const auto path = this->makeCreated< PathResource >("Route");

		// The casts give both pointers one type, which the braced list needs to be iterated.
		for ( const RibbonMaterial * material : {static_cast< const RibbonMaterial * >(beam.get()), static_cast< const RibbonMaterial * >(path.get())} )
		{
			SCOPED_TRACE(material->name());
			ASSERT_TRUE(material->isFlagEnabled(IsCreated));
			ASSERT_NE(material->sharedUniformBuffer(), nullptr);
			const auto regions = material->sharedUniformBuffer()->frameRegionCount();
			// One region per frame in flight lets a frame rewrite its own copy while another frame
			// may still be reading a different one.
			ASSERT_EQ(regions, this->renderer().framesInFlight());
			EXPECT_EQ(material->UBOAlignment() % 16, 0U);

			for ( uint32_t region = 0; region < regions; ++region )
			{
				EXPECT_EQ(readRegion(*material, region), material->uniformData()) << region;
				EXPECT_NE(material->descriptorSet(region), nullptr) << region;
			}

			// The index just past the last region yields null, not another region's set.
			EXPECT_EQ(material->descriptorSet(regions), nullptr);
			ASSERT_NE(material->descriptorSetLayout(), nullptr);
			EXPECT_EQ(material->descriptorSetLayout()->bindings().size(), 1U);
		}

		/* Two setters after creation: one request; each frame then writes its own region only. */
		const auto queued = this->renderer().pendingVideoMemoryUpdates()[0];
		// Region 0 can stand for all of them here, because the loop above has shown every region
		// equal to the material's block.
		const auto before = readRegion(*beam, 0);
		beam->setHalfWidth(0.5F);
		beam->setArc(0.2F, 3.0F, 12);
		// The second setter finds an update already pending and joins it, so the count grows by
		// one, not two.
		EXPECT_EQ(this->renderer().pendingVideoMemoryUpdates()[0], queued + 1);
		const auto regions = beam->sharedUniformBuffer()->frameRegionCount();
		// One bit per region, all set: with three regions, (1 << 3) - 1 = 7.
		ASSERT_EQ(beam->dirtyRegions(), (1U << regions) - 1U);

		for ( uint32_t frame = 0; frame < regions; ++frame )
		{
			EXPECT_TRUE(beam->updateVideoMemory(frame));

			for ( uint32_t region = 0; region < regions; ++region )
			{
				// With three regions, after frame 0 only region 0 holds the new block and regions
				// 1 and 2 still hold the old one; after frame 2 all three are new. Writing too
				// many regions fails this as surely as writing too few.
				EXPECT_EQ(readRegion(*beam, region), region <= frame ? beam->uniformData() : before) << frame << " " << region;
			}
		}

		EXPECT_EQ(beam->dirtyRegions(), 0U);
		const auto shape = readRegion(*beam, 0);
		// Read back from the buffer, these show that both setters were carried by the single
		// request, the octaves already limited from 12 to 8.
		EXPECT_FLOAT_EQ(shape[4], 0.5F);
		EXPECT_FLOAT_EQ(shape[7], 8.0F);
	}

	TEST_F(RibbonMaterialGPUTest, ColourAndLuminanceFromTwoThreadsDuringFlushesLoseNeither)
	{
		const auto beam = this->makeCreated< BeamResource >("Busy");
		const auto regions = beam->sharedUniformBuffer()->frameRegionCount();
		constexpr int Steps{20000};

		std::atomic_bool luminancesDone{false};
		std::thread luminances{[&beam, &luminancesDone] {
			for ( int step = 1; step <= Steps; ++step )
			{
				// Every step is a whole number far below 2^24, so each stored luminance is exactly
				// representable and strictly above the one before.
				beam->setLuminance(BeamResource::DefaultLuminance + static_cast< float >(step));
			}

			luminancesDone = true;
		}};
		std::thread colours{[&beam, &luminancesDone] {
			/* Green then blue, at least once, until the luminances are done; blue last. */
			for ( int step = 0; step < 2 || !luminancesDone.load() || step % 2 == 1; ++step )
			{
				// Even steps are green, odd ones blue. If the flag is first seen before step 7,
				// step 7 still runs and sets blue, and step 8 ends the loop; seen before step 8,
				// the loop ends at once, with blue set by step 7.
				beam->setColor(step % 2 == 0 ? Color{0.0F, 1.0F, 0.0F, 1.0F} : Color{0.0F, 0.0F, 1.0F, 1.0F});
			}
		}};

		/* The rendering thread's side: a frame after another while the setters run. The luminance only grows: a colour
		 * change that wrote back a luminance it read earlier would be seen going down. */
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{3};
		float seen = 0.0F;
		int decreases = 0;

		// The deadline bounds the watching only; the setter threads still run to their end and are
		// waited for below.
		for ( uint32_t frame = 0; std::chrono::steady_clock::now() < deadline && !luminancesDone.load(); frame = (frame + 1) % regions )
		{
			static_cast< void >(beam->updateVideoMemory(frame));

			const float luminance = beam->luminance();
			// The colour thread writes the same radiance lanes, so a lost luminance shows up as a
			// lower value than the last one seen; equal values are fine.
			decreases += luminance < seen ? 1 : 0;
			seen = luminance;
		}

		// Both joins come before the last flushes, as a setter still running could mark regions
		// dirty again. Keep fatal assertions out of the stretch since the threads started: an
		// early return would destroy a joinable std::thread, which ends the process.
		luminances.join();
		colours.join();

		for ( uint32_t region = 0; region < regions; ++region )
		{
			// Each call writes one region, so every region needs its own before the dirty mask can
			// reach 0.
			static_cast< void >(beam->updateVideoMemory(region));
		}

		EXPECT_EQ(decreases, 0);
		constexpr float Last{BeamResource::DefaultLuminance + static_cast< float >(Steps)};
		EXPECT_FLOAT_EQ(beam->luminance(), Last);
		// Lane 2 is blue times luminance, 1 × Last. It is right only if neither thread's final
		// change was overwritten by the other.
		EXPECT_FLOAT_EQ(beam->uniformData()[2], Last) << "the last colour is blue";
		EXPECT_EQ(beam->dirtyRegions(), 0U);

		for ( uint32_t region = 0; region < regions; ++region )
		{
			EXPECT_EQ(readRegion(*beam, region), beam->uniformData()) << region;
		}
	}

	TEST_F(RibbonMaterialGPUTest, TheirStagesCompileAndTheirBlockMatchesGlslangsReflection)
	{
		Tests::FakeGenerator generator;
		const auto beam = this->makeCreated< BeamResource >("Bolt");
		const auto path = this->makeCreated< PathResource >("Route");

		/* Code is refused until the material is created. */
		{
			// Its own scope keeps this uncreated material and its trace capture away from the
			// stages generated below.
			const BeamResource fresh{Tests::FakeServiceProvider::instance(), "Fresh"};
			Tessaline::VertexShader vertex{"Fresh", "460", "core"};
			Tests::TraceCapture traces;
			EXPECT_FALSE(fresh.generateVertexShaderCode(generator, vertex));
			EXPECT_EQ(traces.count(Severity::Error, BeamResource::ClassId, "The beam material 'Fresh' is not created ! It can't generate a vertex shader source code."), 1U);
		}

		struct StageCase
		{
			const char * label;
			// Not owned: the shared pointers above outlive the cases. Comparing this pointer with
			// the beam's also selects the expected block and member names.
			const RibbonMaterial * material;
			bool shadow;
		};

		// The beam has no shadow case, in line with its requiresAlphaTestedShadows being false.
		for ( const auto & testCase : std::vector< StageCase >{{"beam", beam.get(), false}, {"path", path.get(), false}, {"path shadow", path.get(), true}} )
		{
			SCOPED_TRACE(testCase.label);
			Tessaline::Program program{testCase.label, "460", "core"};
			auto * vertex = program.initVertexShader(std::string{testCase.label} + "Vertex", false, false, false, false, false);
			ASSERT_NE(vertex, nullptr);
			vertex->enableFeature(Tessaline::VertexFeature::InstanceTransforms);
			declareRibbonSceneBlocks(*vertex, generator);

			if ( testCase.shadow )
			{
				ASSERT_TRUE(testCase.material->generateShadowVertexCode(generator, *vertex));
			}
			else
			{
				// Preparation comes before the code, on a stage that already declares the scene's
				// blocks. The shadow branch makes a single call instead.
				ASSERT_TRUE(testCase.material->prepareVertexStage(generator, *vertex));
				ASSERT_TRUE(testCase.material->generateVertexShaderCode(generator, *vertex));
			}

			ASSERT_TRUE(vertex->requestSynthesizeInstruction(Tessaline::Keys::ShaderVariable::Position, Tessaline::VariableScope::ToNextStage));
			ASSERT_TRUE(vertex->generateSourceCode(generator));

			auto * fragment = program.initFragmentShader(std::string{testCase.label} + "Fragment");
			ASSERT_NE(fragment, nullptr);
			ASSERT_TRUE(fragment->declare(Tessaline::Declaration::OutputFragment{0, "vec4", "svOutputFragment"}));
			ASSERT_TRUE(fragment->connectFromPreviousShader(*vertex));

			if ( testCase.shadow )
			{
				ASSERT_TRUE(testCase.material->generateShadowAlphaTestCode(generator, *fragment));
				// The shadow stage matters for its discard alone, so a constant colour is enough
				// to fill the declared output.
				fragment->addOutputInstruction("\tsvOutputFragment = vec4(1.0);\n");
			}
			else
			{
				UnlitLightGenerator light;
				ASSERT_TRUE(testCase.material->generateFragmentShaderCode(generator, light.generator, *fragment));
				// Places the material's colour expression in a real stage, so the strings compared
				// as text in the blending test are also proven to compile.
				fragment->addOutputInstruction("\tsvOutputFragment = " + testCase.material->fragmentColor() + ";\n");
			}

			ASSERT_TRUE(fragment->generateSourceCode(generator));
			// The helper's fatal assertion returns from the helper only, so a stage that does not
			// compile still lets the reflection below run and report.
			Tests::expectCompiles(*vertex, Tests::ShaderStage::Vertex);
			Tests::expectCompiles(*fragment, Tests::ShaderStage::Fragment);

			/* The material block as glslang lays it out: three vec4 at 0, 16 and 32, 48 bytes. */
			std::string log;
			const auto blocks = Tests::reflectBlocks(Tests::ShaderStage::Fragment, fragment->sourceCode(), &log);
			const bool isBeam = testCase.material == beam.get();
			const auto found = blocks.find(isBeam ? "BeamMaterial" : "PathMaterial");
			// Fatal because the entry is dereferenced next. The shadow stage must have the block
			// too: its discard reads pathStyle.
			ASSERT_NE(found, blocks.end()) << log;
			EXPECT_EQ(found->second.size, 48);
			const std::vector< std::pair< std::string, int32_t > > offsets{
				{isBeam ? "beamRadiance" : "pathRadiance", 0}, {isBeam ? "beamShape" : "pathStyle", 16}, {isBeam ? "beamMotion" : "pathPlacement", 32}};

			for ( const auto & [member, offset] : offsets )
			{
				/* A member the stage never reads is not reflected; the ones it reads sit at their std140 offsets. */
				if ( const auto entry = found->second.offsets.find(member); entry != found->second.offsets.end() )
				{
					EXPECT_EQ(entry->second, offset) << member;
				}
			}
		}

		/* The path's round ends are its roundDiscard block on its own coordinates and style. */
		Tessaline::FragmentShader fragment{"Ends", "460", "core"};
		// No vertex stage is connected here: the instruction text is compared as generated,
		// without compiling it.
		ASSERT_TRUE(path->generateShadowAlphaTestCode(generator, fragment));
		ASSERT_EQ(fragment.topInstructions().size(), 1U);
		EXPECT_EQ(fragment.topInstructions()[0], Tessaline::PathGLSL::roundDiscard("svPathCoordinates", "ubMaterial.pathStyle"));
	}
}
