#include <gtest/gtest.h>

#include "PlatformSpecific/Desktop/Dialog/Abstract.hpp"
#include "Support/ScratchDirectory.hpp"

int
main (int argc, char ** argv)
{
	/* Every scratch directory of the run, a death test's child's included, is made in this root and goes with it. */
	const Ovl::Tests::ScratchRoot scratchRoot;

	::testing::InitGoogleTest(&argc, argv);
	/* Death tests fork: the thread-safe style re-executes the binary, which is
	 * required once a test has started worker threads. */
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	/* No test waits for a person: a dialog answers its default at once unless a test shows it on purpose. */
	Ovl::PlatformSpecific::Desktop::Dialog::setPolicy(Ovl::PlatformSpecific::Desktop::Dialog::Policy::AnswerDefaults);

	return RUN_ALL_TESTS();
}
