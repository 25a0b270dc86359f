/*
 * Checks that a command result carries a success flag beside its list of outputs, and that the two
 * stay independent. Factories set both at once, adding outputs leaves the flag alone, and moving
 * hands the outputs to a caller's list while returning the flag.
 */
#include <gtest/gtest.h>

#include "Console/CommandResult.hpp"

using namespace Ovl::Console;
using Ovl::Base::Severity;

TEST(CommandResultTest, FactoriesBuildOneOutputWithTheirSeverityKindAndFlag)
{
	const struct
	{
		CommandResult result;
		Severity severity;
		OutputKind kind;
		bool success;
	} cases[] = {
		{CommandResult::success("s"), Severity::Success, OutputKind::Text, true},
		{CommandResult::info("i"), Severity::Info, OutputKind::Text, true},
		{CommandResult::warning("w"), Severity::Warning, OutputKind::Text, true},
		{CommandResult::error("e"), Severity::Error, OutputKind::Text, false},
		{CommandResult::json("{}"), Severity::Info, OutputKind::Json, true},
		{CommandResult::binary({1, 2, 3}, "application/octet-stream", "b"), Severity::Info, OutputKind::Binary, true},
		{CommandResult::image("/tmp/x.png", "image/png", "img"), Severity::Success, OutputKind::Image, true},
	};

	for ( const auto & testCase : cases )
	{
		// This assertion stops the test on failure, because the next lines index the first output.
		ASSERT_EQ(testCase.result.outputs().size(), 1U);
		// Severity does not decide success on its own: a warning still counts as a success, and of
		// these factories only the error one clears the flag.
		EXPECT_EQ(testCase.result.outputs()[0].severity, testCase.severity);
		EXPECT_EQ(testCase.result.outputs()[0].kind, testCase.kind);
		EXPECT_EQ(testCase.result.isSuccess(), testCase.success);
	}

	const auto binary = CommandResult::binary({1, 2, 3}, "application/octet-stream", "b");
	EXPECT_EQ(binary.outputs()[0].data, (std::vector< uint8_t >{1, 2, 3}));
	EXPECT_EQ(binary.outputs()[0].mimeType, "application/octet-stream");
	EXPECT_TRUE(binary.outputs()[0].path.empty());

	const auto image = CommandResult::image("/tmp/x.png", "image/png", "img");
	EXPECT_EQ(image.outputs()[0].path, "/tmp/x.png");
	EXPECT_EQ(image.outputs()[0].message, "img");
	EXPECT_TRUE(image.outputs()[0].data.empty());

	EXPECT_EQ(CommandResult::json("[1]").outputs()[0].message, "[1]");
}

TEST(CommandResultTest, AddKeepsTheFlagOnNamedAndTemporaryResults)
{
	auto failed = CommandResult::error("bad");
	// The named result is changed in place, and the call can be chained: one error plus two
	// additions gives three outputs, still a failure.
	failed.add(Output{Severity::Info, "more"}).add(Output{Severity::Info, "again"});

	EXPECT_FALSE(failed.isSuccess());
	EXPECT_EQ(failed.outputs().size(), 3U);

	// Here the chain starts from a temporary, so its outputs must end up in the stored result
	// rather than refer to an object that dies with the statement.
	const auto chained = CommandResult::warning("careful").add(Output{Severity::Info, "detail"});

	EXPECT_TRUE(chained.isSuccess());
	ASSERT_EQ(chained.outputs().size(), 2U);
	EXPECT_EQ(chained.outputs()[1].message, "detail");
}

TEST(CommandResultTest, MoveToAppendsInOrderOnlyOnce)
{
	std::vector< Output > outputs{Output{Severity::Info, "existing"}};

	auto result = CommandResult::fromOutputs({Output{Severity::Info, "a"}, Output{Severity::Error, "b"}}, false);

	EXPECT_FALSE(result.moveTo(outputs));
	// The second call finds the outputs already taken and appends nothing, so the list stays at 1
	// + 2 = 3 entries, yet it still returns the failure flag.
	EXPECT_FALSE(result.moveTo(outputs));
	ASSERT_EQ(outputs.size(), 3U);
	EXPECT_EQ(outputs[0].message, "existing");
	EXPECT_EQ(outputs[1].message, "a");
	EXPECT_EQ(outputs[2].message, "b");
	EXPECT_TRUE(result.outputs().empty());

	CommandResult empty{std::vector< Output >{}, true};
	// With no outputs to move, the flag is still the return value.
	EXPECT_TRUE(empty.moveTo(outputs));
	EXPECT_EQ(outputs.size(), 3U);
}
