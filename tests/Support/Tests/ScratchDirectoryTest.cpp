#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Support/ExternalTool.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"

namespace Ovl::Tests
{
	namespace
	{
		/** @brief The entries a directory holds, by name. */
		std::vector< std::string >
		entriesOf (const std::filesystem::path & directory)
		{
			std::vector< std::string > names;

			for ( const auto & entry : std::filesystem::directory_iterator{directory} )
			{
				names.push_back(entry.path().filename().string());
			}

			return names;
		}
	}

	/* A child dies without destructors: what it made must sit in the root its parent removes. */
	TEST(ScratchDirectoryDeathTest, AChildThatDiesMakesItsScratchInsideTheRootOfItsRun)
	{
		EXPECT_DEATH({
			const ScratchDirectory scratch;
			const char * root = std::getenv(ScratchRootVariable);
			static_cast< void >(scratch.write("left-behind", "by a child that dies"));
			std::fprintf(stderr, root != nullptr && scratch.path().parent_path() == std::filesystem::path{root} ? "inside the root\n" : "outside the root\n");
			std::abort();
		}, "inside the root");
	}

	/* The whole run, its death test's child included, leaves nothing in the temporary directory. */
	TEST(ScratchDirectoryTest, ARunWithADeathTestLeavesNothingInTheTemporaryDirectory)
	{
		const ScratchDirectory temporary;
		ASSERT_FALSE(temporary.path().empty());

		ScopedEnvironment environment;
		environment.set("TMPDIR", temporary.path().string());
		environment.unset(ScratchRootVariable);

		const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
		const auto output = temporary.path().string() + ".out";
		const int status = runTool({self, "--gtest_filter=ScratchDirectoryDeathTest.AChildThatDiesMakesItsScratchInsideTheRootOfItsRun"}, output);
		const auto report = ScratchDirectory::read(output);
		std::filesystem::remove(output);

		EXPECT_EQ(status, 0) << report;
		EXPECT_NE(report.find("[  PASSED  ] 1 test"), std::string::npos) << report;
		EXPECT_TRUE(entriesOf(temporary.path()).empty()) << "left: " << ::testing::PrintToString(entriesOf(temporary.path()));
	}

	/* A root gone or never made leaves the system's temporary directory, and the directory is still made. */
	TEST(ScratchDirectoryTest, ARootThatIsGoneFallsBackToTheTemporaryDirectory)
	{
		const ScratchDirectory temporary;
		ASSERT_FALSE(temporary.path().empty());

		ScopedEnvironment environment;
		environment.set("TMPDIR", temporary.path().string());
		environment.set(ScratchRootVariable, (temporary / "gone").string());

		const ScratchDirectory scratch;

		ASSERT_FALSE(scratch.path().empty());
		EXPECT_EQ(scratch.path().parent_path(), temporary.path());
		EXPECT_TRUE(std::filesystem::is_directory(scratch.path()));
	}
}
