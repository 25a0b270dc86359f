/*
 * Checks that enforceNumericC leaves LC_NUMERIC at "C" and returns true only when it had to change
 * it, starting once from "C" and once from another locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "Base/Locale.hpp"

namespace
{
	/* Restores the numeric locale the test found. */
	class LocaleTest : public ::testing::Test
	{
		protected:

			// A null name only queries; the result is copied because later setlocale calls may
			// overwrite that buffer.
			void SetUp () override { m_previous = std::setlocale(LC_NUMERIC, nullptr); }

			void TearDown () override { std::setlocale(LC_NUMERIC, m_previous.c_str()); }

		private:

			std::string m_previous;
	};
}

TEST_F(LocaleTest, AlreadyCChangesNothing)
{
	ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);

	EXPECT_FALSE(Ovl::Base::Locale::enforceNumericC());
	EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

TEST_F(LocaleTest, OtherNumericLocaleIsForcedToC)
{
	/* C.UTF-8 always exists on Debian; a comma-decimal locale may not be generated. */
	const char * other = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");

	if ( other == nullptr )
	{
		// Its decimal point matches "C", but the differing name still makes enforceNumericC return
		// true.
		other = std::setlocale(LC_NUMERIC, "C.UTF-8");
	}

	ASSERT_NE(other, nullptr);

	EXPECT_TRUE(Ovl::Base::Locale::enforceNumericC());
	EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");

	char text[32];
	// Under de_DE.UTF-8 this would print "0,5".
	std::snprintf(text, sizeof(text), "%.1f", 0.5);
	EXPECT_STREQ(text, "0.5");
}
