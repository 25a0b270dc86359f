#include <gtest/gtest.h>

int
main (int argc, char ** argv)
{
	::testing::InitGoogleTest(&argc, argv);
	/* Death tests fork: the thread-safe style re-executes the binary, which is
	 * required once a test has started worker threads. */
	GTEST_FLAG_SET(death_test_style, "threadsafe");

	return RUN_ALL_TESTS();
}
