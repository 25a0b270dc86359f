#include "VirtualDisplay.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace Ovl::Tests
{
	bool
	VirtualDisplay::start (uint32_t width, uint32_t height)
	{
		/* Xvfb picks a free display number and writes it on the pipe when it accepts connections. */
		int channel[2]{-1, -1};

		if ( ::pipe2(channel, O_CLOEXEC) != 0 )
		{
			return false;
		}

		const auto descriptor = std::to_string(channel[1]);
		const auto screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
		std::vector< std::string > arguments{"Xvfb", "-displayfd", descriptor, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
		std::vector< char * > argv;

		for ( auto & argument : arguments )
		{
			argv.push_back(argument.data());
		}

		argv.push_back(nullptr);

		/* A child that follows its parent: a crashed test program leaves no display behind. */
		const auto parent = ::getpid();
		m_server = ::fork();

		if ( m_server == 0 )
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

		if ( m_server < 0 )
		{
			m_server = -1;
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
			this->stop();

			return false;
		}

		m_display = ":" + number;

		return true;
	}

	void
	VirtualDisplay::stop ()
	{
		if ( m_server > 0 )
		{
			/* A server that does not end within 2 s of SIGTERM (one caught early in its start) is killed: stopping
			 * never hangs the test program. */
			::kill(m_server, SIGTERM);

			int status = 0;
			bool reaped = false;

			for ( int attempt = 0; attempt < 200 && !reaped; ++attempt )
			{
				reaped = ::waitpid(m_server, &status, WNOHANG) == m_server;

				if ( !reaped )
				{
					::usleep(10000);
				}
			}

			if ( !reaped )
			{
				::kill(m_server, SIGKILL);
				::waitpid(m_server, &status, 0);
			}
		}

		m_server = -1;
		m_display.clear();
	}
}
