/*
 * The engine host that the fault tests run as a child process, with the fault layer in its environment: a Core with a
 * window (160x120 from the test home's settings), every dialog answered at once, its standard error joined to its
 * standard output (the traces and the layer's lines in one stream, in order), and the engine's exit code as its own.
 *
 * Options of its own (the engine reads the others):
 *   "--stop-after <seconds>"   stops by itself with 0 after that long: a fault that never acts ends the run, with a wrong code;
 *   "--resize-after-frames <frames> <width> <height>"  resizes the window once that many frames were presented;
 *   "--refuse-stops"           refuses every stop it is asked (a fatal condition must end the run all the same);
 *   "--interactive-dialogs"    leaves the dialogs to the engine's own rules (a display, the program on PATH, ...);
 *   "--fatal-dialog-timeout <seconds>"  the time limit of the fatal paths' dialogs;
 *   "--stop-timeout <seconds>" the time within which a begun stop ends (Core::m_stopTimeout);
 *   "--steps-file <path>"      writes its process number there before the engine starts, then appends a line at each
 *                              step: "core level" (the core level begins), "started" (the host's start hook ran);
 *   "--hold-before-vulkan <path>"  writes the step "vulkan" and waits (at most 20 s) until that file exists just before
 *                              the Vulkan instance starts (the platform manager is up);
 *   "--exhaust-descriptors-before-vulkan"  opens descriptors until none is left just before the Vulkan instance starts.
 * It prints "Fault host: <n> frames presented." when the run ends.
 */

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CoreTesting.hpp"
#include "PlatformManager.hpp"
#include "PlatformSpecific/Desktop/Dialog/Abstract.hpp"

namespace
{
	/* The values that follow an option, or nothing when it is absent or short of values. */
	std::optional< std::vector< std::string > >
	valuesOf (int argc, char ** argv, const std::string & option, int count)
	{
		for ( int index = 1; index + count < argc; ++index )
		{
			if ( argv[index] == option )
			{
				return std::vector< std::string >{argv + index + 1, argv + index + 1 + count};
			}
		}

		return std::nullopt;
	}

	bool
	hasSwitch (int argc, char ** argv, const std::string & option)
	{
		for ( int index = 1; index < argc; ++index )
		{
			if ( argv[index] == option )
			{
				return true;
			}
		}

		return false;
	}

	/* Appends a line to the steps file, flushed at once: the test reads it while the host runs. */
	void
	writeStep (const std::optional< std::string > & stepsFile, const std::string & line)
	{
		if ( stepsFile.has_value() )
		{
			std::ofstream{*stepsFile, std::ios::app} << line << std::endl;
		}
	}

	class FaultHost final : public Ovl::Core
	{
		public:

			FaultHost (int argc, char ** argv)
				: Core{argc, argv, Ovl::Tests::CoreTestApplication, Ovl::Base::Version{1, 0, 0}, "Example", Ovl::Tests::CoreTestDomain}
			{
				if ( const auto values = valuesOf(argc, argv, "--stop-after", 1); values.has_value() )
				{
					m_stopAfter = std::chrono::duration< double >{std::strtod(values->front().c_str(), nullptr)};
				}

				if ( const auto values = valuesOf(argc, argv, "--resize-after-frames", 3); values.has_value() )
				{
					m_resizeAfterFrames = std::strtoull((*values)[0].c_str(), nullptr, 10);
					m_resizeWidth = std::atoi((*values)[1].c_str());
					m_resizeHeight = std::atoi((*values)[2].c_str());
				}

				m_refuseStops = hasSwitch(argc, argv, "--refuse-stops");
				m_exhaustDescriptors = hasSwitch(argc, argv, "--exhaust-descriptors-before-vulkan");

				if ( const auto values = valuesOf(argc, argv, "--fatal-dialog-timeout", 1); values.has_value() )
				{
					m_fatalDialogTimeout = std::chrono::seconds{std::atoi(values->front().c_str())};
				}

				if ( const auto values = valuesOf(argc, argv, "--stop-timeout", 1); values.has_value() )
				{
					m_stopTimeout = std::chrono::seconds{std::atoi(values->front().c_str())};
				}

				if ( const auto values = valuesOf(argc, argv, "--steps-file", 1); values.has_value() )
				{
					m_stepsFile = values->front();
				}

				if ( const auto values = valuesOf(argc, argv, "--hold-before-vulkan", 1); values.has_value() )
				{
					m_holdFile = values->front();
				}

				/* The fault layer counts the submissions as frames: the uploads of the notifier's band (redrawn at a
				 * resize) would count too. */
				m_notifierDisabled = true;

				/* Known to the core: not warned of as unknown options. */
				for ( const char * option : {"stop-after", "resize-after-frames", "refuse-stops", "interactive-dialogs", "fatal-dialog-timeout", "stop-timeout", "steps-file",
						 "hold-before-vulkan", "exhaust-descriptors-before-vulkan"} )
				{
					this->hostLexicon().registerArgument("See the top of FaultHost.cpp.", option);
				}
			}

			OVL_DECLARE_CLASS_IDENTITY("FaultHost");

			FaultHost (const FaultHost &) = delete;
			FaultHost & operator= (const FaultHost &) = delete;

			/* The run is over: the descriptors it held go back before the engine stops its services. */
			~FaultHost () override
			{
				for ( const int descriptor : m_heldDescriptors )
				{
					::close(descriptor);
				}
			}

		private:

			bool
			onBeforeCoreSecondaryServicesInitialization () override
			{
				writeStep(m_stepsFile, "core level");

				return false;
			}

			/* Asked right before the Vulkan instance starts: the place to leave the loader without descriptors. */
			[[nodiscard]]
			uint32_t
			targetVulkanAPIVersion () const override
			{
				if ( m_holdFile.has_value() )
				{
					writeStep(m_stepsFile, "vulkan");

					const auto end = std::chrono::steady_clock::now() + std::chrono::seconds{20};

					while ( !std::filesystem::exists(*m_holdFile) && std::chrono::steady_clock::now() < end )
					{
						std::this_thread::sleep_for(std::chrono::milliseconds{5});
					}
				}

				if ( m_exhaustDescriptors )
				{
					std::cout << "Fault host: exhausting the descriptors." << std::endl;

					for ( int descriptor = ::open("/dev/null", O_RDONLY); descriptor >= 0; descriptor = ::open("/dev/null", O_RDONLY) )
					{
						m_heldDescriptors.push_back(descriptor);
					}
				}

				return Core::targetVulkanAPIVersion();
			}

			bool
			onCoreStarted (Ovl::Arguments & /*arguments*/, Ovl::Settings & /*settings*/) override
			{
				m_startTime = std::chrono::steady_clock::now();

				writeStep(m_stepsFile, "started");

				return true;
			}

			void
			onCoreMainLoopCycle () override
			{
				if ( m_resizeAfterFrames.has_value() && this->renderer().presentedFrames() >= *m_resizeAfterFrames )
				{
					m_resizeAfterFrames.reset();

					std::cout << "Fault host: resizing the window to " << m_resizeWidth << "x" << m_resizeHeight << "." << std::endl;

					static_cast< void >(this->window().resize(m_resizeWidth, m_resizeHeight));
				}

				if ( m_stopAfter.has_value() && std::chrono::steady_clock::now() - m_startTime >= *m_stopAfter )
				{
					m_stopAfter.reset();

					std::cout << "Fault host: no fault ended the run in time, stopping." << std::endl;

					m_refuseStops = false;
					this->stop(0);
				}
			}

			bool
			onBeforeCoreStop () override
			{
				if ( m_refuseStops )
				{
					std::cout << "Fault host: stop refused." << std::endl;
				}

				return !m_refuseStops;
			}

			void
			onCoreProcessLogics (size_t /*cycle*/) override
			{
			}

			std::chrono::steady_clock::time_point m_startTime{std::chrono::steady_clock::now()};
			std::optional< std::chrono::duration< double > > m_stopAfter;
			std::optional< uint64_t > m_resizeAfterFrames;
			int m_resizeWidth{0};
			int m_resizeHeight{0};
			bool m_refuseStops{false};
			bool m_exhaustDescriptors{false};
			std::optional< std::string > m_stepsFile;
			std::optional< std::string > m_holdFile;
			mutable std::vector< int > m_heldDescriptors;
	};
}

int
main (int argc, char ** argv)
{
	/* One stream for the parent to read, written through at once: a child stopped on a hang still told what it did. */
	::dup2(STDOUT_FILENO, STDERR_FILENO);
	std::cout.setf(std::ios::unitbuf);

	if ( !hasSwitch(argc, argv, "--interactive-dialogs") )
	{
		Ovl::PlatformSpecific::Desktop::Dialog::setPolicy(Ovl::PlatformSpecific::Desktop::Dialog::Policy::AnswerDefaults);
	}

	Ovl::PlatformManager::prepareVulkanLoaderEnvironment();

	if ( const auto stepsFile = valuesOf(argc, argv, "--steps-file", 1); stepsFile.has_value() )
	{
		std::ofstream{stepsFile->front(), std::ios::trunc} << ::getpid() << std::endl;
	}

	int exitCode = EXIT_FAILURE;
	uint64_t presentedFrames = 0;

	{
		FaultHost host{argc, argv};

		exitCode = host.run();
		presentedFrames = host.renderer().presentedFrames();
	}

	std::cout << "Fault host: " << presentedFrames << " frames presented." << std::endl;

	return exitCode;
}
