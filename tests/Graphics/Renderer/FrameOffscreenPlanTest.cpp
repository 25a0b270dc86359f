/*
 * Runs three static functions of Renderer over tables of flags, with no device or window. They
 * follow a target through a frame: the first lists the passes in order, the second decides whether
 * a target is drawn, and the third tells what its flags become after the submission. A request
 * that the third leaves standing makes a ready target a candidate again in the second.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Graphics/Renderer.hpp"

/* The decisions of the frame's offscreen passes, as plain values: which passes run and in what order, which target is
 * due, and what a submission leaves in a target's flags. */

namespace Ovl::Graphics
{
	namespace
	{
		using Pass = Renderer::OffscreenPass;
	}

	TEST(RendererOffscreenPlan, ThePassesRunShadowMapsFirstAndOnlyWithASceneAndShadowMappingOn)
	{
		struct Case
		{
			bool hasScene;
			bool shadowMapping;
			bool renderToTextures;
			std::vector< Pass > expected;
		};

		const std::vector< Case > cases{
			{false, true, true, {}},
			{true, true, true, {Pass::ShadowMaps, Pass::RenderToTextures}},
			{true, false, true, {Pass::RenderToTextures}},
			{true, true, false, {Pass::ShadowMaps}},
			{true, false, false, {}},
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testing::Message{} << "scene " << testCase.hasScene << ", shadows " << testCase.shadowMapping << ", textures " << testCase.renderToTextures);

			const auto plan = Renderer::planOffscreenPasses(testCase.hasScene, testCase.shadowMapping, testCase.renderToTextures);

			EXPECT_EQ(std::vector< Pass >(plan.begin(), plan.end()), testCase.expected);
		}
	}

	TEST(RendererOffscreenPlan, ATargetIsDueWhenReadyAndAskedOrContinuousUnlessItYieldsToAReflectionProviderOnceRendered)
	{
		struct Case
		{
			const char * what;
			// In order: ready, asked, continuous, fallback, already rendered. The target is due
			// when it is ready and either asked or continuous, except that a fallback which has
			// been rendered once gives way while a reflection provider is on.
			Renderer::OffscreenTargetFlags flags;
			bool reflectionProvider;
			bool due;
		};

		const std::vector< Case > cases{
			{"asked", {true, true, false, false, false}, false, true},
			{"continuous", {true, false, true, false, false}, false, true},
			{"neither asked nor continuous", {true, false, false, false, true}, false, false},
			{"not ready", {false, true, true, false, false}, false, false},
			{"fallback, never rendered, provider on", {true, true, true, true, false}, true, true},
			{"fallback, rendered, provider on", {true, true, true, true, true}, true, false},
			{"fallback, rendered, provider off", {true, true, true, true, true}, false, true},
			{"not a fallback, rendered, provider on", {true, false, true, false, true}, true, true},
		};

		for ( const auto & testCase : cases )
		{
			EXPECT_EQ(Renderer::isOffscreenTargetDue(testCase.flags, testCase.reflectionProvider), testCase.due) << testCase.what;
		}
	}

	TEST(RendererOffscreenPlan, ASubmissionMarksTheTargetRenderedAndClearsARequestOnlyWhenEveryPassWasRecorded)
	{
		struct Case
		{
			const char * what;
			bool submitted;
			bool everyFrame;
			bool everyPass;
			// First whether the target is marked rendered, then whether its request is cleared.
			// Marking needs a successful submission with each pass recorded; clearing needs that
			// and a target that isn't drawn every frame. A failed submission therefore gives
			// {false, false}, and the request stands for a later frame.
			Renderer::OffscreenOutcome expected;
		};

		const std::vector< Case > cases{
			{"render once, complete", true, false, true, {true, true}},
			{"every frame, complete", true, true, true, {true, false}},
			{"submission failed", false, false, true, {false, false}},
			/* A cascade without its framebuffer: the stale cascade is drawn again on a later frame. */
			{"render once, a pass missing", true, false, false, {false, false}},
			{"every frame, a pass missing", true, true, false, {false, false}},
		};

		for ( const auto & testCase : cases )
		{
			EXPECT_EQ(Renderer::planOffscreenOutcome(testCase.submitted, testCase.everyFrame, testCase.everyPass), testCase.expected) << testCase.what;
		}
	}
}
