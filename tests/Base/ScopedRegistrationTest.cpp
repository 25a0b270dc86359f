/*
 * Each token's action appends a letter to the fixture's journal, so the journal shows which
 * actions ran and in what order. The tests move, assign, reset and destroy tokens, then compare
 * it.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/ScopedRegistration.hpp"

using Ovl::Base::ScopedRegistration;

namespace
{
	/* Tokens whose actions append their letter to a shared journal. */
	class ScopedRegistrationTest : public ::testing::Test
	{
		protected:

			ScopedRegistration
			token (char letter)
			{
				// The action keeps a pointer to the fixture, so a token must not outlive it; the
				// tokens here are locals of the test bodies.
				return ScopedRegistration{[this, letter] () {
					journal += letter;
				}};
			}

			std::string journal;
	};
}

TEST_F(ScopedRegistrationTest, ResetRunsTheActionOnce)
{
	auto a = this->token('a');

	EXPECT_TRUE(a.isArmed());
	a.reset();
	a.reset();

	EXPECT_FALSE(a.isArmed());
	EXPECT_EQ(journal, "a");
}

TEST_F(ScopedRegistrationTest, DestructionRunsTheAction)
{
	{
		const auto a = this->token('a');

		EXPECT_EQ(journal, "");
	}

	EXPECT_EQ(journal, "a");
}

TEST_F(ScopedRegistrationTest, AssignmentRunsTheFormerActionAtOnceAndTheNewOneLater)
{
	auto a = this->token('a');
	auto b = this->token('b');

	a = std::move(b);
	EXPECT_EQ(journal, "a");
	EXPECT_FALSE(b.isArmed());

	b.reset();
	EXPECT_EQ(journal, "a");

	a.reset();
	EXPECT_EQ(journal, "ab");
}

TEST_F(ScopedRegistrationTest, MovedFromTokenRunsNothing)
{
	auto a = this->token('a');

	{
		ScopedRegistration moved{std::move(a)};

		{
			// The action passes from a to moved to source, and runs once, when the innermost scope
			// ends.
			const ScopedRegistration source{std::move(moved)};

			EXPECT_FALSE(moved.isArmed());
		}

		EXPECT_EQ(journal, "a");
	}

	EXPECT_EQ(journal, "a");
}

TEST_F(ScopedRegistrationTest, SelfAssignmentKeepsTheActionAndRunsNothing)
{
	auto a = this->token('a');
	auto & same = a;

	a = std::move(same);

	EXPECT_EQ(journal, "");
	EXPECT_TRUE(a.isArmed());

	a.reset();
	EXPECT_EQ(journal, "a");
}

TEST_F(ScopedRegistrationTest, ActionThatResetsItsOwnTokenFindsItEmpty)
{
	int runs = 0;
	ScopedRegistration token;

	token = ScopedRegistration{[&token, &runs] () {
		++runs;
		EXPECT_FALSE(token.isArmed());
		// This nested reset() must find nothing to run: the token has to be emptied before its
		// action is called, or the action would call itself without end.
		token.reset();
	}};

	token.reset();

	EXPECT_EQ(runs, 1);
}

TEST_F(ScopedRegistrationTest, EmptyTokenDoesNothing)
{
	ScopedRegistration empty;
	ScopedRegistration fromEmptyAction{ScopedRegistration::Action{}};

	EXPECT_FALSE(empty.isArmed());
	EXPECT_FALSE(fromEmptyAction.isArmed());
	empty.reset();
	empty = std::move(fromEmptyAction);
	EXPECT_FALSE(empty.isArmed());
}
