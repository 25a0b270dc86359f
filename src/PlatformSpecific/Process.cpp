#include "Process.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Base/IO.hpp"
#include "Environment.hpp"
#include "Tracer.hpp"

extern char ** environ;

namespace Ovl::PlatformSpecific
{
	namespace
	{
		constexpr auto TracerTag{"Process"};

		/* A wait interrupted this many times in a row is given up. */
		constexpr int MaxInterruptions{1024};

		constexpr size_t ReadChunkSize{4096};

		/* Without a process descriptor, the wait looks at the child this often. */
		constexpr int FallbackPollMilliseconds{10};

		using Clock = std::chrono::steady_clock;

		std::string
		errorText (int code)
		{
			return Base::IO::systemErrorText(std::error_code{code, std::generic_category()});
		}

		/* A descriptor closed with its owner. */
		class Descriptor final
		{
			public:

				Descriptor () noexcept = default;

				explicit Descriptor (int descriptor) noexcept : m_descriptor{descriptor} { }

				Descriptor (const Descriptor & copy) = delete;
				Descriptor & operator= (const Descriptor & copy) = delete;

				~Descriptor () { this->close(); }

				void
				reset (int descriptor) noexcept
				{
					this->close();
					m_descriptor = descriptor;
				}

				void
				close () noexcept
				{
					if ( m_descriptor >= 0 )
					{
						::close(m_descriptor);
						m_descriptor = -1;
					}
				}

				[[nodiscard]]
				int get () const noexcept { return m_descriptor; }

				[[nodiscard]]
				bool valid () const noexcept { return m_descriptor >= 0; }

			private:

				int m_descriptor{-1};
		};

		/* The spawn file actions and attributes of one start, each destroyed only when its initialisation succeeded. */
		class SpawnSetup final
		{
			public:

				SpawnSetup () noexcept
					: m_actionsReady{::posix_spawn_file_actions_init(&m_actions) == 0},
					m_attributesReady{::posix_spawnattr_init(&m_attributes) == 0}
				{
				}

				SpawnSetup (const SpawnSetup & copy) = delete;
				SpawnSetup & operator= (const SpawnSetup & copy) = delete;

				~SpawnSetup ()
				{
					if ( m_actionsReady )
					{
						::posix_spawn_file_actions_destroy(&m_actions);
					}

					if ( m_attributesReady )
					{
						::posix_spawnattr_destroy(&m_attributes);
					}
				}

				/* The child's standard output becomes the given descriptor (none when negative); false when a step fails. */
				bool
				prepare (int standardOutput) noexcept
				{
					if ( !m_actionsReady || !m_attributesReady )
					{
						return false;
					}

					if ( standardOutput >= 0 && ::posix_spawn_file_actions_adddup2(&m_actions, standardOutput, STDOUT_FILENO) != 0 )
					{
						return false;
					}

					/* Only the standard streams reach the child: never the engine's sockets, files or pipes. */
					if ( ::posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1) != 0 )
					{
						return false;
					}

					/* Neither the engine's ignored signals nor its blocked ones carry over into the program. */
					sigset_t defaults;
					sigset_t mask;
					::sigfillset(&defaults);
					::sigemptyset(&mask);

					return ::posix_spawnattr_setsigdefault(&m_attributes, &defaults) == 0 &&
						::posix_spawnattr_setsigmask(&m_attributes, &mask) == 0 &&
						::posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
				}

				std::optional< pid_t >
				spawn (const std::vector< std::string > & arguments) const noexcept
				{
					std::vector< char * > argv;
					argv.reserve(arguments.size() + 1);

					for ( const auto & argument : arguments )
					{
						argv.push_back(const_cast< char * >(argument.c_str()));
					}

					argv.push_back(nullptr);

					pid_t child = 0;

					if ( const auto result = ::posix_spawnp(&child, argv[0], &m_actions, &m_attributes, argv.data(), environ); result != 0 )
					{
						TraceError{TracerTag} << "Unable to start '" << arguments.front() << "' : " << errorText(result) << " !";

						return std::nullopt;
					}

					return child;
				}

			private:

				posix_spawn_file_actions_t m_actions{};
				posix_spawnattr_t m_attributes{};
				bool m_actionsReady;
				bool m_attributesReady;
		};

		/* Waits for a child that is left running, so that it never stays a zombie. */
		void
		reapInBackground (pid_t child, const std::string & program)
		{
			try
			{
				std::thread{[child] () {
					int status = 0;

					while ( ::waitpid(child, &status, 0) < 0 && errno == EINTR )
					{
					}
				}}.detach();
			}
			catch ( const std::system_error & error )
			{
				TraceError{TracerTag} << "Unable to wait for '" << program << "' in the background : " << error.what() << " !";
			}
		}

		/* Appends what fits under the capture limit; the rest is dropped. */
		void
		appendBounded (std::string * output, size_t limit, const char * data, size_t size)
		{
			if ( output == nullptr || output->size() >= limit )
			{
				return;
			}

			output->append(data, std::min(size, limit - output->size()));
		}

		/* Follows one started child: reads its output, enforces its time limit and reaps it. */
		class ChildSupervisor final
		{
			public:

				ChildSupervisor (pid_t child, const std::string & program, int outputPipe, std::string * output, size_t outputLimit) noexcept
					: m_child{child}, m_program{program}, m_outputPipe{outputPipe}, m_output{output}, m_outputLimit{outputLimit},
					m_processDescriptor{static_cast< int >(::syscall(SYS_pidfd_open, child, 0))}
				{
				}

				ProcessOutcome
				supervise (const ProcessOptions & options)
				{
					const bool limited = options.timeout.count() > 0;
					const auto deadline = Clock::now() + options.timeout;

					while ( true )
					{
						if ( const auto ended = this->collectIfEnded(); ended.has_value() )
						{
							return *ended;
						}

						if ( options.abandonWhen && options.abandonWhen() )
						{
							TraceWarning{TracerTag} << "The wait for '" << m_program << "' is abandoned : it is stopped !";

							return this->stopChild(ProcessOutcome::End::Abandoned);
						}

						auto waitMilliseconds = -1;

						if ( limited )
						{
							const auto left = std::chrono::ceil< std::chrono::milliseconds >(deadline - Clock::now());

							if ( left.count() <= 0 )
							{
								return this->onTimeLimit(options);
							}

							waitMilliseconds = static_cast< int >(std::min< int64_t >(left.count(), INT32_MAX));
						}

						if ( options.abandonWhen && (waitMilliseconds < 0 || waitMilliseconds > ProcessAbandonCheckInterval.count()) )
						{
							waitMilliseconds = static_cast< int >(ProcessAbandonCheckInterval.count());
						}

						if ( !this->waitForActivity(waitMilliseconds) )
						{
							return this->giveUp();
						}
					}
				}

			private:

				/* The outcome once the child has ended (it is then reaped and its output drained); empty while it runs. */
				std::optional< ProcessOutcome >
				collectIfEnded (bool stoppedByUs = false)
				{
					int status = 0;
					const auto result = ::waitpid(m_child, &status, WNOHANG);

					if ( result == 0 || (result < 0 && errno == EINTR) )
					{
						return std::nullopt;
					}

					if ( result < 0 )
					{
						TraceError{TracerTag} << "Unable to wait for '" << m_program << "' : " << errorText(errno) << " !";

						return ProcessOutcome{ProcessOutcome::End::WaitFailed, 0, 0};
					}

					/* What the child wrote before it ended is still in the pipe; a process it started may hold the
					 * pipe open for much longer, so nothing after this is awaited. */
					this->readAvailable();

					/* A child ended by the stop it was sent is no abnormal end to tell. */
					if ( stoppedByUs )
					{
						return ProcessOutcome{ProcessOutcome::End::Abnormal, 0, status};
					}

					return this->describe(status);
				}

				ProcessOutcome
				describe (int status) const
				{
					if ( WIFEXITED(status) )
					{
						return {ProcessOutcome::End::Exited, WEXITSTATUS(status), status};
					}

					TraceError{TracerTag} << "'" << m_program << "' did not end normally (status " << status << ") !";

					return {ProcessOutcome::End::Abnormal, 0, status};
				}

				/* Waits for output, the child's end or the time given (negative: no limit); false after too many interruptions. */
				bool
				waitForActivity (int milliseconds)
				{
					std::array< pollfd, 2 > watched{};
					nfds_t count = 0;

					if ( m_outputPipe >= 0 )
					{
						watched[count++] = {m_outputPipe, POLLIN, 0};
					}

					if ( m_processDescriptor.valid() )
					{
						watched[count++] = {m_processDescriptor.get(), POLLIN, 0};
					}
					else if ( milliseconds < 0 || milliseconds > FallbackPollMilliseconds )
					{
						milliseconds = FallbackPollMilliseconds;
					}

					if ( ::poll(watched.data(), count, milliseconds) < 0 )
					{
						if ( errno == EINTR )
						{
							return ++m_interruptions < MaxInterruptions;
						}

						/* Nothing to watch: look at the child again a little later. */
						::usleep(FallbackPollMilliseconds * 1000);

						return true;
					}

					m_interruptions = 0;

					if ( m_outputPipe >= 0 && watched[0].revents != 0 )
					{
						this->readAvailable();
					}

					return true;
				}

				/* Reads the pipe until it would block; closes our end at its end of file. */
				void
				readAvailable ()
				{
					if ( m_outputPipe < 0 )
					{
						return;
					}

					std::array< char, ReadChunkSize > chunk{};

					while ( true )
					{
						const auto bytes = ::read(m_outputPipe, chunk.data(), chunk.size());

						if ( bytes > 0 )
						{
							appendBounded(m_output, m_outputLimit, chunk.data(), static_cast< size_t >(bytes));

							continue;
						}

						if ( bytes < 0 && errno == EINTR )
						{
							continue;
						}

						if ( bytes == 0 || errno != EAGAIN )
						{
							m_outputPipe = -1;
						}

						return;
					}
				}

				ProcessOutcome
				onTimeLimit (const ProcessOptions & options)
				{
					if ( options.onTimeout == TimeoutAction::LeaveRunning )
					{
						TraceInfo{TracerTag} << "'" << m_program << "' still runs after " << options.timeout.count() << " ms : it is left running.";

						reapInBackground(m_child, m_program);

						return {ProcessOutcome::End::LeftRunning, 0, 0};
					}

					TraceWarning{TracerTag} << "'" << m_program << "' did not end within " << options.timeout.count() << " ms : it is stopped !";

					return this->stopChild(ProcessOutcome::End::TimedOut);
				}

				/* SIGTERM, then SIGKILL after the grace period; the child is reaped and its end told as given. */
				ProcessOutcome
				stopChild (ProcessOutcome::End end)
				{
					::kill(m_child, SIGTERM);

					const auto graceEnd = Clock::now() + ProcessStopGracePeriod;

					while ( Clock::now() < graceEnd )
					{
						if ( const auto ended = this->collectIfEnded(true); ended.has_value() )
						{
							return {end, 0, ended->rawStatus};
						}

						const auto left = std::chrono::ceil< std::chrono::milliseconds >(graceEnd - Clock::now());
						this->waitForActivity(static_cast< int >(std::max< int64_t >(left.count(), 1)));
					}

					TraceWarning{TracerTag} << "'" << m_program << "' ignored SIGTERM for " << ProcessStopGracePeriod.count() << " ms : it is killed.";

					::kill(m_child, SIGKILL);

					int status = 0;
					int interruptions = 0;

					while ( ::waitpid(m_child, &status, 0) < 0 )
					{
						if ( errno != EINTR || ++interruptions >= MaxInterruptions )
						{
							return this->giveUp();
						}
					}

					return {end, 0, status};
				}

				ProcessOutcome
				giveUp ()
				{
					TraceError{TracerTag} << "The wait for '" << m_program << "' was interrupted " << MaxInterruptions << " times : given up.";

					reapInBackground(m_child, m_program);

					return {ProcessOutcome::End::WaitFailed, 0, 0};
				}

				pid_t m_child;
				const std::string & m_program;
				int m_outputPipe;
				std::string * m_output;
				size_t m_outputLimit;
				Descriptor m_processDescriptor;
				int m_interruptions{0};
		};
	}

	ProcessOutcome
	runProcess (const std::vector< std::string > & arguments, const ProcessOptions & options, std::string * output)
	{
		if ( output != nullptr )
		{
			output->clear();
		}

		if ( arguments.empty() || arguments.front().empty() )
		{
			TraceError{TracerTag} << "No program to run !";

			return {};
		}

		const auto & program = arguments.front();

		Descriptor readEnd;
		Descriptor writeEnd;

		if ( output != nullptr )
		{
			std::array< int, 2 > ends{-1, -1};

			/* Both ends stay out of every other child; only ours reads without blocking. */
			if ( ::pipe2(ends.data(), O_CLOEXEC) != 0 )
			{
				TraceError{TracerTag} << "Unable to create the output pipe of '" << program << "' : " << errorText(errno) << " !";

				return {};
			}

			readEnd.reset(ends[0]);
			writeEnd.reset(ends[1]);

			::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);
		}

		std::optional< pid_t > child;

		{
			SpawnSetup setup;

			if ( !setup.prepare(writeEnd.get()) )
			{
				TraceError{TracerTag} << "Unable to prepare the start of '" << program << "' !";

				return {};
			}

			child = setup.spawn(arguments);
		}

		writeEnd.close();

		if ( !child.has_value() )
		{
			return {};
		}

		ChildSupervisor supervisor{*child, program, readEnd.get(), output, options.maxOutputSize};

		return supervisor.supervise(options);
	}

	std::optional< int32_t >
	runProcessAndWait (const std::vector< std::string > & arguments, const ProcessOptions & options)
	{
		return runProcess(arguments, options, nullptr).exitCodeIfExited();
	}

	std::optional< int32_t >
	runProcessCapturingOutput (const std::vector< std::string > & arguments, std::string & output, const ProcessOptions & options)
	{
		return runProcess(arguments, options, &output).exitCodeIfExited();
	}

	namespace
	{
		/* Asked when the library loads: once descriptor 0 is free, the first file the process opens takes its number. */
		const bool s_standardInputAtStart = ::fcntl(STDIN_FILENO, F_GETFD) != -1 || errno != EBADF;
	}

	bool
	hadStandardInputAtStart () noexcept
	{
		return s_standardInputAtStart;
	}

	int
	descriptorShortage () noexcept
	{
		std::array< int, DescriptorHeadroom > opened{};
		int count = 0;
		int shortage = 0;

		for ( ; count < DescriptorHeadroom; ++count )
		{
			opened[count] = count == 0 ? ::open("/dev/null", O_RDONLY | O_CLOEXEC) : ::fcntl(opened[0], F_DUPFD_CLOEXEC, 0);

			if ( opened[count] < 0 )
			{
				if ( errno == EMFILE || errno == ENFILE )
				{
					shortage = errno;
				}

				break;
			}
		}

		for ( int index = 0; index < count; ++index )
		{
			::close(opened[index]);
		}

		return shortage;
	}

	std::string
	findProgram (const std::string & name)
	{
		if ( name.empty() )
		{
			return {};
		}

		if ( name.find('/') != std::string::npos )
		{
			return ::access(name.c_str(), X_OK) == 0 ? name : std::string{};
		}

		auto directories = readEnvironmentVariable("PATH");

		if ( directories.empty() )
		{
			directories = "/bin:/usr/bin";
		}

		size_t start = 0;

		while ( start <= directories.size() )
		{
			const auto end = std::min(directories.find(':', start), directories.size());
			const auto directory = directories.substr(start, end - start);
			/* An empty entry is the working directory. */
			const auto candidate = (std::filesystem::path{directory.empty() ? "." : directory} / name).string();

			std::error_code errorCode;

			if ( ::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate, errorCode) )
			{
				return candidate;
			}

			start = end + 1;
		}

		return {};
	}
}
