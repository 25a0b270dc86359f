#include <gtest/gtest.h>

#include "PlatformSpecific/Desktop/Dialog/Abstract.hpp"

int
main (int argc, char ** argv)
{
	::testing::InitGoogleTest(&argc, argv);
	/* Death tests fork: the thread-safe style re-executes the binary, which is
	 * required once a test has started worker threads. */
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	/* No test waits for a person: a dialog answers its default at once unless a test shows it on purpose. */
	Ovl::PlatformSpecific::Desktop::Dialog::setPolicy(Ovl::PlatformSpecific::Desktop::Dialog::Policy::AnswerDefaults);

	return RUN_ALL_TESTS();
}
