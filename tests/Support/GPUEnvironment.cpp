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

		/* The engine keeps the driver's shader cache in its cache directory, a scratch one in each case: one shared by the
		 * suites' runs keeps the cases from compiling every pipeline cold. */
		if ( std::getenv(DriverShaderCacheVariable) == nullptr )
		{
			::setenv(DriverShaderCacheVariable, (std::filesystem::temp_directory_path() / "ovalis-tests-driver-shaders").c_str(), 1);
			m_driverShaderCacheSet = true;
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
		if ( !m_virtualDisplay.start() )
		{
			return false;
		}

		::setenv("DISPLAY", m_virtualDisplay.display().c_str(), 1);

		return true;
	}

	void
	GPUEnvironment::TearDown ()
	{
		if ( !m_virtualDisplay.display().empty() )
		{
			m_virtualDisplay.stop();
			::unsetenv("DISPLAY");
		}

		if ( m_layerEnablesSet )
		{
			::unsetenv(LayerEnablesVariable);
			m_layerEnablesSet = false;
		}

		if ( m_driverShaderCacheSet )
		{
			::unsetenv(DriverShaderCacheVariable);
			m_driverShaderCacheSet = false;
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
