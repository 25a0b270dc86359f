#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char ** environ;

namespace Ovl::Tests
{
	/**
	 * @brief Starts a program found on PATH with an argument vector (never a shell) and returns at once: its process id,
	 * or -1 when it could not start.
	 * @param standardOutput When not empty, the child's standard output goes to this file (created or truncated).
	 * The child's standard error goes to /dev/null.
	 */
	inline
	pid_t
	startTool (const std::vector< std::string > & arguments, const std::filesystem::path & standardOutput = {})
	{
		if ( arguments.empty() )
		{
			return -1;
		}

		std::vector< char * > argv;
		argv.reserve(arguments.size() + 1);
		for ( const auto & argument : arguments )
		{
			argv.push_back(const_cast< char * >(argument.c_str()));
		}
		argv.push_back(nullptr);

		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

		const auto outputPath = standardOutput.string();
		if ( !outputPath.empty() )
		{
			posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		}

		pid_t child = 0;
		const auto result = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
		posix_spawn_file_actions_destroy(&actions);

		return result == 0 ? child : -1;
	}

	/**
	 * @brief Whether a program started by startTool has ended, without waiting for it: its exit status is then in
	 * exitStatus (128 when it did not exit normally).
	 */
	inline
	bool
	toolEnded (pid_t child, int & exitStatus)
	{
		int status = 0;

		if ( child <= 0 || ::waitpid(child, &status, WNOHANG) != child )
		{
			return false;
		}

		exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128;

		return true;
	}

	/**
	 * @brief Waits for a program started by startTool, calling whileWaiting (when set) about every millisecond; past the
	 * limit the program is killed and a failure is recorded. Returns its exit status, -1 when it did not exit normally.
	 */
	inline
	int
	awaitTool (pid_t child, std::chrono::milliseconds limit, const std::function< void () > & whileWaiting = {})
	{
		if ( child <= 0 )
		{
			return -1;
		}

		const auto deadline = std::chrono::steady_clock::now() + limit;
		int status = 0;
		pid_t ended = 0;

		while ( (ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline )
		{
			if ( whileWaiting )
			{
				whileWaiting();
			}

			std::this_thread::sleep_for(std::chrono::milliseconds{1});
		}

		if ( ended == 0 )
		{
			::kill(child, SIGKILL);
			::waitpid(child, &status, 0);
			ADD_FAILURE() << "The program did not finish within " << limit.count() << " ms.";

			return -1;
		}

		return ended == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	}

	/**
	 * @brief Runs a program found on PATH with an argument vector (never a shell), waits for it and returns its
	 * exit status (-1 when it could not run or did not exit normally).
	 * @param standardOutput When not empty, the child's standard output goes to this file (created or truncated).
	 * The child's standard error goes to /dev/null.
	 */
	inline
	int
	runTool (const std::vector< std::string > & arguments, const std::filesystem::path & standardOutput = {})
	{
		const auto child = startTool(arguments, standardOutput);

		if ( child <= 0 )
		{
			return -1;
		}

		int status = 0;
		if ( waitpid(child, &status, 0) != child || !WIFEXITED(status) )
		{
			return -1;
		}

		return WEXITSTATUS(status);
	}

	/** @brief Debian's Python interpreter, where the python3-* packages put their modules. */
	inline constexpr auto PythonInterpreter{"/usr/bin/python3"};

	/**
	 * @brief Runs a Python script on an input, both written into a directory (reference.py, input.txt), the script
	 * given the input's path as its argument: the path of what it printed (output.txt), empty when it did not end with 0.
	 */
	inline
	std::optional< std::filesystem::path >
	runPythonScript (const std::filesystem::path & directory, const std::string & script, const std::string & input)
	{
		const auto scriptPath = directory / "reference.py";
		const auto inputPath = directory / "input.txt";
		const auto outputPath = directory / "output.txt";
		std::ofstream{scriptPath} << script;
		std::ofstream{inputPath} << input;

		if ( runTool({PythonInterpreter, scriptPath.string(), inputPath.string()}, outputPath) != 0 )
		{
			return std::nullopt;
		}

		return outputPath;
	}

	/** @brief True when a program of that name can be run from PATH. */
	inline
	bool
	toolAvailable (const std::string & name)
	{
		const char * path = std::getenv("PATH");
		std::string directories = path != nullptr ? path : "/usr/bin:/bin";
		size_t start = 0;

		while ( start <= directories.size() )
		{
			const auto end = directories.find(':', start);
			const auto directory = directories.substr(start, end == std::string::npos ? std::string::npos : end - start);

			if ( !directory.empty() && ::access((std::filesystem::path{directory} / name).c_str(), X_OK) == 0 )
			{
				return true;
			}

			if ( end == std::string::npos )
			{
				break;
			}

			start = end + 1;
		}

		return false;
	}

	/** @brief True when the suite runs under continuous integration (the variable CI is set), where a missing tool is a failure. */
	inline
	bool
	runningUnderCI () noexcept
	{
		const char * value = std::getenv("CI");

		return value != nullptr && value[0] != '\0';
	}

	/**
	 * @brief For a check that only adds to a test (the rest runs without the tool): true when the tool can run;
	 * when it is missing under continuous integration, a failure is recorded as well.
	 */
	inline
	bool
	toolAvailableForExtraCheck (const std::string & name)
	{
		if ( toolAvailable(name) )
		{
			return true;
		}

		if ( runningUnderCI() )
		{
			ADD_FAILURE() << "The tool '" << name << "' is missing: scripts/setup.sh installs it.";
		}

		return false;
	}
}

/**
 * @brief Ends the current test when something that the setup script installs (a tool, fonts, a client SDK) is
 * missing: a skip on a developer's machine, a failure under continuous integration (a missing install step must
 * not turn CI green). Use at the start of a test body or a fixture's SetUp.
 * @param available An expression, true when the thing is there.
 * @param what What is missing, streamed into the message (e.g. "The tool 'curl'").
 */
#define OVALIS_REQUIRE_INSTALLED(available, what) \
	do \
	{ \
		if ( !(available) ) \
		{ \
			if ( ::Ovl::Tests::runningUnderCI() ) \
			{ \
				FAIL() << what << " is missing: scripts/setup.sh installs it."; \
			} \
			GTEST_SKIP() << what << " is missing."; \
		} \
	} \
	while ( false )

/** @brief OVALIS_REQUIRE_INSTALLED for a program found on PATH. */
#define OVALIS_REQUIRE_TOOL(toolName) \
	OVALIS_REQUIRE_INSTALLED(::Ovl::Tests::toolAvailable(toolName), "The tool '" << (toolName) << "'")

/** @brief OVALIS_REQUIRE_TOOL for each of several programs. */
#define OVALIS_REQUIRE_TOOLS(...) \
	for ( const char * requiredToolName : {__VA_ARGS__} ) \
		OVALIS_REQUIRE_TOOL(requiredToolName)
