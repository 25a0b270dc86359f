/*
 * Exercises how Loader picks, opens and closes the Vulkan loader library: a regular file in the
 * "vulkan" folder beside the executable comes first, then the system's libvulkan.so.1. The tests
 * build such folders in scratch directories, open them and compare the path, the entry point and
 * the logged messages. Opening with a global binding also fills volk's process-wide entry points,
 * which close() resets, so each test that opens a loader closes it again before it ends.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/Loader.hpp"

using Ovl::Vulkan::Loader;

namespace
{
	// The tests that ship a real loader copy it from this path, so they need an x86-64 Linux with
	// this library directory layout.
	constexpr auto SystemLoader{"/usr/lib/x86_64-linux-gnu/libvulkan.so.1"};

	/* An executable directory whose "vulkan" folder holds a copy of the given file under the loader's name. */
	std::filesystem::path
	shipLoader (const Ovl::Tests::ScratchDirectory & scratch, const std::filesystem::path & source)
	{
		const auto directory = scratch.path() / "bin";
		// copy_file() does not create missing directories, so the folder has to exist first.
		std::filesystem::create_directories(directory / "vulkan");
		// Symbolic links are followed, so the library's content is copied. An existing target
		// makes copy_file() throw, hence one call per scratch directory.
		std::filesystem::copy_file(source, directory / "vulkan" / Loader::LibraryFilename);

		return directory;
	}
}

TEST(LoaderTest, CandidatesAreTheShippedCopyThenTheSystemLoader)
{
	const auto candidates = Loader::candidates("/opt/game/bin");

	EXPECT_EQ(candidates[0], std::filesystem::path{"/opt/game/bin/vulkan/libvulkan.so.1"});
	// A bare file name without a directory leaves the search to the dynamic linker.
	EXPECT_EQ(candidates[1], std::filesystem::path{"libvulkan.so.1"});
}

TEST(LoaderTest, TheCopyBesideTheExecutableIsPreferred)
{
	const Ovl::Tests::ScratchDirectory scratch;
	const auto directory = shipLoader(scratch, SystemLoader);
	Loader loader;

	ASSERT_TRUE(loader.open(directory, Loader::VolkBinding::None));
	EXPECT_EQ(loader.libraryPath(), directory / "vulkan" / "libvulkan.so.1");
	EXPECT_NE(loader.getInstanceProcAddr(), nullptr);
	EXPECT_FALSE(loader.isVolkBound());

	loader.close();
	EXPECT_FALSE(loader.isOpen());
	EXPECT_TRUE(loader.libraryPath().empty());
}

TEST(LoaderTest, WithoutAShippedFileTheSystemLoaderIsOpened)
{
	const Ovl::Tests::ScratchDirectory scratch;
	/* A directory at the shipped place does not count. */
	std::filesystem::create_directories(scratch.path() / "vulkan" / "libvulkan.so.1");
	Loader loader;

	// The entry made above has the right name but is a directory, so a test for mere existence
	// would pick it wrongly.
	ASSERT_TRUE(loader.open(scratch.path(), Loader::VolkBinding::None));
	EXPECT_EQ(loader.libraryPath(), std::filesystem::path{"libvulkan.so.1"});

	loader.close();
}

TEST(LoaderTest, UnloadableOrIncompleteLibrariesAreRefused)
{
	const Ovl::Tests::ScratchDirectory notLibrary;
	const auto textDirectory = notLibrary.path() / "bin";
	std::filesystem::create_directories(textDirectory / "vulkan");
	// The temporary stream is closed at the end of this statement, so the text is on disk before
	// the loader tries the file.
	std::ofstream{textDirectory / "vulkan" / "libvulkan.so.1"} << "not a library";

	const Ovl::Tests::ScratchDirectory otherLibrary;
	// zlib is a genuine shared library, so loading succeeds and the failure comes from the later
	// search for vkGetInstanceProcAddr.
	const auto zlibDirectory = shipLoader(otherLibrary, "/usr/lib/x86_64-linux-gnu/libz.so.1");

	Ovl::Tests::TraceCapture capture;
	Loader loader;

	// A shipped file that exists but cannot be loaded ends the attempt: open() fails and does not
	// go on to the system loader.
	EXPECT_FALSE(loader.open(textDirectory, Loader::VolkBinding::None));
	EXPECT_FALSE(loader.isOpen());
	// Only the start of the message is compared, because the reason after the colon is the dynamic
	// linker's own text.
	EXPECT_TRUE(capture.anyContains("Unable to load the Vulkan loader '" + (textDirectory / "vulkan" / "libvulkan.so.1").string() + "' : "));

	EXPECT_FALSE(loader.open(zlibDirectory, Loader::VolkBinding::None));
	EXPECT_FALSE(loader.isOpen());
	EXPECT_EQ(capture.count(Ovl::Base::Severity::Error, "VulkanLoader",
				  "The Vulkan loader '" + (zlibDirectory / "vulkan" / "libvulkan.so.1").string() + "' exports no vkGetInstanceProcAddr !"),
		1U);
}

TEST(LoaderTest, ASecondOpenChangesNothing)
{
	const Ovl::Tests::ScratchDirectory scratch;
	const auto directory = shipLoader(scratch, SystemLoader);
	Loader loader;

	ASSERT_TRUE(loader.open("/nonexistent", Loader::VolkBinding::None));
	const auto entryPoint = loader.getInstanceProcAddr();

	// Success here means "already open": neither the shipped copy nor the global binding asked for
	// is applied, as the next three checks show.
	EXPECT_TRUE(loader.open(directory, Loader::VolkBinding::Global));
	EXPECT_EQ(loader.libraryPath(), std::filesystem::path{"libvulkan.so.1"});
	EXPECT_EQ(loader.getInstanceProcAddr(), entryPoint);
	EXPECT_FALSE(loader.isVolkBound());

	loader.close();
	// Closing a closed loader must do no harm.
	loader.close();
	EXPECT_FALSE(loader.isOpen());
}

TEST(LoaderTest, GlobalBindingLoadsVolkAndCloseResetsIt)
{
	Ovl::Tests::TraceCapture capture;
	Loader unbound;

	ASSERT_TRUE(unbound.open({}, Loader::VolkBinding::None));
	// volk's entry points are process-wide, so this also relies on no other loader being bound
	// globally at this moment.
	EXPECT_FALSE(Loader::globalEntryPointsLoaded()) << "a private loader never touches volk";
	EXPECT_TRUE(capture.entries().empty());
	unbound.close();

	Loader loader;
	ASSERT_TRUE(loader.open({}, Loader::VolkBinding::Global));
	EXPECT_TRUE(loader.isVolkBound());
	EXPECT_TRUE(Loader::globalEntryPointsLoaded());
	// The text stops after "1.3." so that any patch number of the installed loader matches.
	EXPECT_TRUE(capture.anyContains("Vulkan loader 'libvulkan.so.1' opened (instance version 1.3."));

	loader.close();
	EXPECT_FALSE(Loader::globalEntryPointsLoaded());
}

TEST(LoaderTest, OpenedMessageSplitsTheInstanceVersion)
{
	EXPECT_EQ(Loader::openedMessage("/opt/game/bin/vulkan/libvulkan.so.1", VK_MAKE_API_VERSION(0, 1, 3, 275)),
		"Vulkan loader '/opt/game/bin/vulkan/libvulkan.so.1' opened (instance version 1.3.275).");
	// The variant 7 must not leak into the text, and 4095 is the largest patch number that the 12
	// bits of a packed version can hold.
	EXPECT_EQ(Loader::openedMessage("libvulkan.so.1", VK_MAKE_API_VERSION(7, 1, 2, 4095)), "Vulkan loader 'libvulkan.so.1' opened (instance version 1.2.4095).");
}
