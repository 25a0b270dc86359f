/*
 * Drives the lock through real contention: between two handles in one process, between two
 * threads, and between a parent and a forked child. Each test works inside the fixture's scratch
 * directory and judges the result by isHeld(), in places also by the error code that acquire fills
 * in.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "Base/FileLock.hpp"
#include "Support/ScratchDirectory.hpp"

namespace Ovl::Base
{
	namespace
	{
		using std::chrono::milliseconds;
		using Clock = std::chrono::steady_clock;

		class FileLockTest : public ::testing::Test
		{
			protected:

				[[nodiscard]]
				std::filesystem::path lockPath () const { return m_scratch.path() / "shared.lock"; }

				Tests::ScratchDirectory m_scratch;
		};
	}

	TEST_F(FileLockTest, AHeldLockKeepsTheNextHolderOutForItsWaitOnly)
	{
		std::error_code error;
		auto first = FileLock::acquire(this->lockPath(), milliseconds{0}, error);

		ASSERT_TRUE(first.isHeld()) << error.message();
		EXPECT_FALSE(error);
		EXPECT_TRUE(std::filesystem::exists(this->lockPath()));

		const struct
		{
			const char * label;
			milliseconds wait;
		} cases[] = {
			{"no wait", milliseconds{0}},
			{"a short wait", milliseconds{60}},
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.label);

			const auto start = Clock::now();
			const auto second = FileLock::acquire(this->lockPath(), testCase.wait, error);

			EXPECT_FALSE(second.isHeld());
			EXPECT_EQ(error, std::errc::resource_unavailable_try_again);
			// The lower bound shows the wait was used up before giving up, the upper one that it
			// ended soon after: with 60 ms, the elapsed time must be at least 60 and under 1060
			// ms.
			EXPECT_GE(Clock::now() - start, testCase.wait);
			EXPECT_LT(Clock::now() - start, testCase.wait + milliseconds{1000});
		}

		/* Moved, the lock stays held; released, the next holder takes it at once. */
		auto moved = std::move(first);

		EXPECT_FALSE(first.isHeld());
		EXPECT_TRUE(moved.isHeld());
		EXPECT_FALSE(FileLock::acquire(this->lockPath(), milliseconds{0}, error).isHeld());

		moved.release();

		EXPECT_FALSE(moved.isHeld());
		EXPECT_TRUE(FileLock::acquire(this->lockPath(), milliseconds{0}, error).isHeld());
	}

	TEST_F(FileLockTest, AHolderThatGivesItBackDuringTheWaitHandsItOver)
	{
		std::error_code error;
		auto first = FileLock::acquire(this->lockPath(), milliseconds{0}, error);

		ASSERT_TRUE(first.isHeld());

		// The release comes after about 100 ms, well inside the 5000 ms the main thread is ready
		// to wait.
		std::thread holder{[&first] {
			std::this_thread::sleep_for(milliseconds{100});
			first.release();
		}};

		const auto second = FileLock::acquire(this->lockPath(), milliseconds{5000}, error);

		// Joined before first and holder leave scope: the thread uses first by reference, and
		// destroying a joinable std::thread terminates the program.
		holder.join();

		EXPECT_TRUE(second.isHeld()) << error.message();
	}

	TEST_F(FileLockTest, TheLockOfAProcessThatEndsWithoutGivingItBackIsFree)
	{
		// ready carries one byte from child to parent; finish carries no data, only its end of
		// file.
		int ready[2];
		int finish[2];

		ASSERT_EQ(::pipe(ready), 0);
		ASSERT_EQ(::pipe(finish), 0);

		const auto child = ::fork();

		ASSERT_GE(child, 0);

		if ( child == 0 )
		{
			/* Only the parent's write end keeps the finish pipe open: its closing is the child's signal to end. */
			::close(finish[1]);
			::close(ready[0]);

			std::error_code childError;
			const auto held = FileLock::acquire(this->lockPath(), milliseconds{0}, childError);
			const char state = held.isHeld() ? '1' : '0';
			char any = 0;

			// Sent only after the attempt to lock, so the parent cannot try the file too early.
			static_cast< void >(::write(ready[1], &state, 1));
			static_cast< void >(::read(finish[0], &any, 1));

			/* Ends as a crash would: no destructor runs. */
			::_exit(0);
		}

		::close(ready[1]);
		::close(finish[0]);

		char state = 0;

		// With the parent's own write end closed, a child that dies early gives 0 here instead of
		// blocking forever.
		ASSERT_EQ(::read(ready[0], &state, 1), 1);
		EXPECT_EQ(state, '1');

		std::error_code error;

		EXPECT_FALSE(FileLock::acquire(this->lockPath(), milliseconds{0}, error).isHeld());

		::close(finish[1]);

		int status = 0;

		// Reaping the child first makes sure it has ended, as the last acquire does not wait.
		ASSERT_EQ(::waitpid(child, &status, 0), child);
		::close(ready[0]);

		EXPECT_TRUE(FileLock::acquire(this->lockPath(), milliseconds{0}, error).isHeld()) << error.message();
	}

	TEST_F(FileLockTest, AFileThatCannotBeOpenedIsTheSystemsError)
	{
		std::error_code error;
		// The parent directory is not created, so the failure must be told apart from a lock that
		// is merely busy.
		const auto lock = FileLock::acquire(m_scratch.path() / "missing" / "shared.lock", milliseconds{1000}, error);

		EXPECT_FALSE(lock.isHeld());
		EXPECT_EQ(error, std::errc::no_such_file_or_directory);
	}
}
