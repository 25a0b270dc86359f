#include "GPUEnvironment.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace Ovl::Tests
{
#if defined(__SANITIZE_ADDRESS__)
	namespace
	{
		/* The loader unloads the driver and the layers with their instance, and is itself closed by the tests: what they keep for their own lifetime is then
		 * reachable only through unmapped memory, and LeakSanitizer reports it, from an unknown module that no suppression
		 * can name. Held here for the whole program, they stay mapped: such memory stays reachable, and a real leak inside
		 * them is reported with their names (see the suppression file of the GPU suites). */
		void
		keepDriverStackLoaded ()
		{
			for ( const auto * library : {"libvulkan.so.1", "/usr/lib/x86_64-linux-gnu/libvulkan_lvp.so", "libVkLayer_khronos_validation.so", "libVkLayer_MESA_device_select.so"} )
			{
				::dlopen(library, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
			}
		}
	}
#endif

	void
	GPUEnvironment::SetUp ()
	{
#if defined(__SANITIZE_ADDRESS__)
		keepDriverStackLoaded();
#endif

		/* The tests run on the CPU driver unless the caller chose drivers. */
		if ( std::getenv("VK_DRIVER_FILES") == nullptr && std::getenv("VK_ICD_FILENAMES") == nullptr )
		{
			::setenv("VK_DRIVER_FILES", LavapipeManifest, 1);
		}

		/* Synchronisation hazards are validation errors like any other in the GPU tests. */
		if ( std::getenv(LayerEnablesVariable) == nullptr )
		{
			::setenv(LayerEnablesVariable, SynchronisationValidation, 1);
			m_layerEnablesSet = true;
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

		/* A child that follows its parent: a crashed test program leaves no display behind. */
		const auto parent = ::getpid();
		m_xvfb = ::fork();

		if ( m_xvfb == 0 )
		{
			::prctl(PR_SET_PDEATHSIG, SIGTERM);

			if ( ::getppid() != parent )
			{
				::_exit(127);
			}

			const int devNull = ::open("/dev/null", O_WRONLY);
			::dup2(devNull, STDOUT_FILENO);
			::dup2(devNull, STDERR_FILENO);
			/* The write end must survive the exec. */
			::fcntl(channel[1], F_SETFD, 0);
			::execvp("Xvfb", argv.data());
			::_exit(127);
		}

		::close(channel[1]);

		if ( m_xvfb < 0 )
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

		if ( m_layerEnablesSet )
		{
			::unsetenv(LayerEnablesVariable);
			m_layerEnablesSet = false;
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
