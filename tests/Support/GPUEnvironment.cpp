#include "GPUEnvironment.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

extern char ** environ;

namespace Ovl::Tests
{
	void
	GPUEnvironment::SetUp ()
	{
		/* The tests run on the CPU driver unless the caller chose drivers. */
		if ( std::getenv("VK_DRIVER_FILES") == nullptr && std::getenv("VK_ICD_FILENAMES") == nullptr )
		{
			::setenv("VK_DRIVER_FILES", LavapipeManifest, 1);
		}

		if ( std::getenv("XDG_RUNTIME_DIR") == nullptr )
		{
			auto pattern = (std::filesystem::temp_directory_path() / "ovalis-runtime-XXXXXX").string();

			if ( ::mkdtemp(pattern.data()) != nullptr )
			{
				m_runtimeDirectory = pattern;
				::setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
			}
		}

		if ( std::getenv("DISPLAY") == nullptr || std::string{std::getenv("DISPLAY")}.empty() )
		{
			if ( !this->startVirtualDisplay() )
			{
				std::fprintf(stderr, "Unable to start Xvfb: the tests that need a display will fail.\n");
			}
		}
	}

	bool
	GPUEnvironment::startVirtualDisplay ()
	{
		/* Xvfb picks a free display number and writes it on the pipe when it accepts connections. */
		int channel[2]{-1, -1};

		if ( ::pipe2(channel, O_CLOEXEC) != 0 )
		{
			return false;
		}

		const auto descriptor = std::to_string(channel[1]);
		std::vector< std::string > arguments{"Xvfb", "-displayfd", descriptor, "-screen", "0", "320x240x24", "-nolisten", "tcp", "-noreset"};
		std::vector< char * > argv;

		for ( auto & argument : arguments )
		{
			argv.push_back(argument.data());
		}

		argv.push_back(nullptr);

		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		/* The write end must survive the exec: duplicate it onto itself without close-on-exec. */
		posix_spawn_file_actions_adddup2(&actions, channel[1], channel[1]);
		posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
		posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

		const auto spawned = posix_spawnp(&m_xvfb, "Xvfb", &actions, nullptr, argv.data(), environ);
		posix_spawn_file_actions_destroy(&actions);
		::close(channel[1]);

		if ( spawned != 0 )
		{
			m_xvfb = -1;
			::close(channel[0]);

			return false;
		}

		std::string number;
		pollfd ready{channel[0], POLLIN, 0};

		while ( ::poll(&ready, 1, 10000) > 0 )
		{
			char buffer[16];
			const auto count = ::read(channel[0], buffer, sizeof(buffer));

			if ( count <= 0 )
			{
				break;
			}

			number.append(buffer, static_cast< size_t >(count));

			if ( number.find('\n') != std::string::npos )
			{
				break;
			}
		}

		::close(channel[0]);

		while ( !number.empty() && (number.back() == '\n' || number.back() == '\r') )
		{
			number.pop_back();
		}

		if ( number.empty() )
		{
			this->TearDown();

			return false;
		}

		m_display = ":" + number;
		::setenv("DISPLAY", m_display.c_str(), 1);

		return true;
	}

	void
	GPUEnvironment::TearDown ()
	{
		if ( m_xvfb > 0 )
		{
			::kill(m_xvfb, SIGTERM);

			int status = 0;
			::waitpid(m_xvfb, &status, 0);
			m_xvfb = -1;
		}

		if ( !m_display.empty() )
		{
			::unsetenv("DISPLAY");
			m_display.clear();
		}

		if ( !m_runtimeDirectory.empty() )
		{
			std::error_code error;
			std::filesystem::remove_all(m_runtimeDirectory, error);
			::unsetenv("XDG_RUNTIME_DIR");
			m_runtimeDirectory.clear();
		}
	}

	GPUEnvironment &
	registerGPUEnvironment ()
	{
		/* gtest owns and deletes registered environments. */
		static auto * environment = static_cast< GPUEnvironment * >(::testing::AddGlobalTestEnvironment(new GPUEnvironment));

		return *environment;
	}
}
