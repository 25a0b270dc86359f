/*
 * Runs static functions of PostProcessor over tables of named cases and prints the case name when
 * a check fails. For the matrix block, the helpers build a projection in double precision, hand it
 * to the engine as floats and compare ranges of the returned 64 floats with what GLM computes on
 * its own. Only the chain-entry test needs the fixture, because its effect doubles are constructed
 * on a renderer. That test starts from a full set of inputs, takes one away per case, then
 * switches the effect's enabled and created states off in turn.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Graphics/PostProcessor.hpp"
#include "Support/EffectDoubles.hpp"
#include "Support/OffscreenDrawing.hpp"

/*
 * The post-processor's decisions as plain values: a run's deltaTime from the clock passed in, the view-reconstruction
 * block against GLM in double precision, and which chain entries a run takes.
 */

namespace Ovl::Graphics
{
	namespace
	{
		using Matrix4 = Base::Math::Matrix< 4, float >;
		using clock_t = PostProcessor::clock_t;
		using Tests::EffectAnswers;

		/* A right-handed perspective with Vulkan's depth, off-centre by (cx, cy), optionally sheared (y into x). */
		[[nodiscard]]
		glm::dmat4
		perspective (double centreX, double centreY, double shear = 0.0)
		{
			// GLM indexes by column, then row, so p[1][0] is the share of y that goes into x, and
			// p[2][0] and p[2][1] shift x and y in proportion to z. With near 0.1 and far 100, a
			// point at z = -0.1 gets depth 0 and one at z = -100 gets depth 1.
			glm::dmat4 p{0.0};
			p[0][0] = 1.5;
			p[1][1] = -2.0;
			p[1][0] = shear;
			p[2][0] = centreX;
			p[2][1] = centreY;
			p[2][2] = 100.0 / (0.1 - 100.0);
			p[2][3] = -1.0;
			p[3][2] = 0.1 * 100.0 / (0.1 - 100.0);

			return p;
		}

		[[nodiscard]]
		Matrix4
		toEngine (const glm::dmat4 & matrix)
		{
			Matrix4 result;

			// Copies in GLM's linear order, column after column, so result[4] is matrix[1][0]. The
			// block is compared in that same order.
			for ( size_t index = 0; index < 16; ++index )
			{
				result[index] = static_cast< float >(glm::value_ptr(matrix)[index]);
			}

			return result;
		}

		/* The float elements of a block range against a double reference, relative to the reference's largest magnitude. */
		void
		expectBlockNear (const std::array< float, 64 > & block, size_t first, const glm::dmat4 & reference, const char * what)
		{
			// One tolerance serves the whole matrix, so elements that should be zero may carry
			// rounding noise from the large ones. The centred inverse projection has a largest
			// element of about 10, which allows an error of about 1e-4 everywhere.
			double largest = 0.0;

			for ( size_t index = 0; index < 16; ++index )
			{
				largest = std::max(largest, std::abs(glm::value_ptr(reference)[index]));
			}

			for ( size_t index = 0; index < 16; ++index )
			{
				EXPECT_NEAR(block[first + index], glm::value_ptr(reference)[index], largest * 1e-5) << what << " element " << index;
			}
		}
	}

	TEST(PostProcessorDecisionsTest, AChainRunsDeltaTimeIsTheClampedTimeSinceThePreviousFullRun)
	{
		// A fixed time point instead of a clock reading keeps the differences exact and the test
		// repeatable.
		const auto now = clock_t::time_point{} + std::chrono::hours{1};

		struct Case
		{
			const char * name;
			std::optional< clock_t::time_point > previous;
			float expected;
		};

		// The expected values bracket the clamp: one second is cut to 1/15, 10 ms passes
		// unchanged, and 0.1 ms is raised to 0.001. A missing or later previous run also gives
		// 0.001, so the result is never zero or negative here.
		for ( const auto & [name, previous, expected] : std::array< Case, 5 >{{
			{"first run", std::nullopt, 0.001F},
			{"a second apart", now - std::chrono::seconds{1}, 1.0F / 15.0F},
			{"ten milliseconds apart", now - std::chrono::milliseconds{10}, 0.01F},
			{"a tenth of a millisecond apart", now - std::chrono::microseconds{100}, 0.001F},
			{"a previous run in the future", now + std::chrono::seconds{1}, 0.001F}}} )
		{
			EXPECT_FLOAT_EQ(PostProcessor::chainDeltaTime(previous, now), expected) << name;
		}
	}

	/* The block's matrices against GLM's inverses in double precision; the sparse vectors only for a sparse projection. */
	TEST(PostProcessorDecisionsTest, TheViewReconstructionBlockHoldsTheInversesAndTheSparseTermsOfASparseProjectionOnly)
	{
		const glm::dmat4 rotation = glm::rotate(glm::dmat4{1.0}, 0.4, glm::dvec3{0.0, 1.0, 0.0}) * glm::rotate(glm::dmat4{1.0}, -0.2, glm::dvec3{1.0, 0.0, 0.0});
		const glm::dvec3 position{3.0, -1.5, 7.25};
		/* The view moves the world by the camera's position: the block drops that translation. */
		const glm::dmat4 view = rotation * glm::translate(glm::dmat4{1.0}, -position);

		struct Case
		{
			const char * name;
			glm::dmat4 projection;
			bool sparse;
		};

		// Off-centre terms still count as sparse because the sparse vectors have room for them; a
		// shear of only 1e-3 has no place there and must turn the flag off.
		for ( const auto & [name, projection, sparse] : std::array< Case, 3 >{{
			{"centred", perspective(0.0, 0.0), true},
			{"off-centre", perspective(0.25, -0.125), true},
			{"sheared", perspective(0.0, 0.0, 1e-3), false}}} )
		{
			SCOPED_TRACE(name);

			// The camera position is passed separately and repeats the values of position above,
			// so both must change together.
			const auto result = PostProcessor::viewReconstruction(toEngine(projection), toEngine(view), Base::Math::Vector< 3, float >{3.0F, -1.5F, 7.25F});
			const auto & block = result.block;
			EXPECT_EQ(result.sparse, sparse);

			// Rounding the reference to float first gives GLM the same input as the engine, so the
			// comparison measures the inversion and not the loss from narrowing.
			const glm::dmat4 projectionAsFloat = glm::dmat4{glm::mat4{projection}};
			expectBlockNear(block, 0, projectionAsFloat, "projection");
			expectBlockNear(block, 16, glm::inverse(projectionAsFloat), "inverse projection");
			// Uses the rotation alone although the engine received the full view: a translation
			// left in would show up here as a mismatch.
			expectBlockNear(block, 32, glm::inverse(projectionAsFloat * rotation), "inverse relative view-projection");

			EXPECT_FLOAT_EQ(block[48], 3.0F);
			EXPECT_FLOAT_EQ(block[49], -1.5F);
			EXPECT_FLOAT_EQ(block[50], 7.25F);
			EXPECT_EQ(block[51], 0.0F);

			// These fill block[52] to block[63], the end of the block, in exactly this order. For
			// the centred case block[58] is 1/1.5, about 0.667, and block[59] is -0.5; the
			// off-centre values land in block[60] and block[61].
			const std::array< double, 12 > terms{
				projection[2][2], projection[3][2], projection[2][3], projection[3][3],
				projection[0][0], projection[1][1], 1.0 / projection[0][0], 1.0 / projection[1][1],
				projection[2][0], projection[2][1], projection[3][0], projection[3][1]
			};

			for ( size_t index = 0; index < terms.size(); ++index )
			{
				// The added 1 keeps a usable tolerance for terms that are zero. Without a sparse
				// projection all twelve must be zero, even those the matrix could supply.
				EXPECT_NEAR(block[52 + index], sparse ? terms[index] : 0.0, 1e-6 * (1.0 + std::abs(terms[index]))) << "sparse term " << index;
			}
		}
	}

	class PostProcessorChainEntryTest : public Tests::Offscreen::RendererTest
	{
		protected:

			PostProcessorChainEntryTest () noexcept : RendererTest{8, 8} { }
	};

	/* Which chain entries a run takes: the phase's slots, created and enabled entries, and every input an entry requires. */
	TEST_F(PostProcessorChainEntryTest, ARunTakesTheEntriesOfItsPhaseThatAreCreatedEnabledAndHaveTheirInputs)
	{
		using Inputs = PostProcessor::ChainInputs;

		// The phase is not named here, so it keeps its default; only inPhase changes it.
		const Inputs everything{.hdr = true, .depth = true, .normals = true, .materialProperties = true, .albedo = true, .velocity = true, .scene = {.rayTracing = true, .lightSet = true, .clouds = true}};

		struct Case
		{
			const char * name;
			EffectSlot slot;
			EffectAnswers answers;
			Inputs inputs;
			bool runs;
		};

		// Copies the full set and clears one flag through a member pointer, so a case lacks
		// nothing but the input it is about.
		const auto without = [&everything] (bool Inputs::* member) {
			auto inputs = everything;
			inputs.*member = false;

			return inputs;
		};
		// The scene flags sit in a nested struct and need a member pointer of another type, hence
		// a second helper.
		const auto withoutScene = [&everything] (bool PostProcessStack::RunConditions::* member) {
			auto inputs = everything;
			inputs.scene.*member = false;

			return inputs;
		};
		const auto inPhase = [&everything] (ChainPhase phase) {
			auto inputs = everything;
			inputs.phase = phase;

			return inputs;
		};

		// Designated initializers must follow declaration order, which differs between the two
		// structs: answers name depth before hdr, inputs name hdr before depth. The size must
		// match the rows, since a missing row would leave a value-initialised case with a null
		// name.
		const std::array< Case, 16 > cases{{
			{"plain, full run", EffectSlot::Custom, {}, Inputs{}, true},
			{"contact shadows before translucency", EffectSlot::ContactShadows, {}, inPhase(ChainPhase::PreTranslucency), true},
			{"indirect diffuse before translucency", EffectSlot::IndirectDiffuse, {}, inPhase(ChainPhase::PreTranslucency), true},
			{"fog before translucency", EffectSlot::Fog, {}, inPhase(ChainPhase::PreTranslucency), false},
			{"contact shadows after translucency", EffectSlot::ContactShadows, {}, inPhase(ChainPhase::PostTranslucency), false},
			{"tone mapping after translucency", EffectSlot::ToneMapping, {}, inPhase(ChainPhase::PostTranslucency), true},
			{"depth missing", EffectSlot::Custom, {.depth = true}, without(&Inputs::depth), false},
			{"HDR missing", EffectSlot::Custom, {.hdr = true}, without(&Inputs::hdr), false},
			{"normals missing", EffectSlot::Custom, {.normals = true}, without(&Inputs::normals), false},
			{"material properties missing", EffectSlot::Custom, {.materialProperties = true}, without(&Inputs::materialProperties), false},
			{"albedo missing", EffectSlot::Custom, {.albedo = true}, without(&Inputs::albedo), false},
			{"velocity missing", EffectSlot::Custom, {.velocity = true}, without(&Inputs::velocity), false},
			{"ray tracing not ready", EffectSlot::Reflections, {.rayTracing = true}, withoutScene(&PostProcessStack::RunConditions::rayTracing), false},
			{"no sun", EffectSlot::Fog, {.lightSet = true}, withoutScene(&PostProcessStack::RunConditions::lightSet), false},
			{"no clouds", EffectSlot::Clouds, {.cloudVolumes = true}, withoutScene(&PostProcessStack::RunConditions::clouds), false},
			{"every need met", EffectSlot::Reflections, {.depth = true, .hdr = true, .normals = true, .materialProperties = true, .albedo = true, .velocity = true, .rayTracing = true, .lightSet = true, .cloudVolumes = true}, everything, true}
		}};

		for ( const auto & [name, slot, answers, inputs, runs] : cases )
		{
			// A new double for each case keeps the enabled and created states from leaking into
			// the next one.
			Tests::EffectDouble effect{this->renderer(), slot, name, answers};
			effect.setCreated(true);
			EXPECT_EQ(PostProcessor::canRun(effect, inputs), runs) << name;

			/* Neither a disabled nor an uncreated entry runs, whatever it needs. */
			effect.enable(false);
			EXPECT_FALSE(PostProcessor::canRun(effect, inputs)) << name << " (disabled)";
			// Enabling again first leaves the missing creation as the only new reason for the
			// refusal below.
			effect.enable(true);
			effect.setCreated(false);
			EXPECT_FALSE(PostProcessor::canRun(effect, inputs)) << name << " (not created)";
		}
	}
}
