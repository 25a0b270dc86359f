/*
 * Opens the Vulkan loader library at run time, preferring a copy beside the executable, and can
 * bind volk's function pointers to it. The members are filled only once the library and its entry
 * point are both found, so a failed open() leaves the object closed. close() undoes this in
 * reverse, clearing volk before the library is unloaded.
 */
#include "Loader.hpp"

#include <dlfcn.h>

#include "Base/IO.hpp"
#include "Diagnostics.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		/* Answers no entry point: resetting volk through it clears every pointer it holds. */
		VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL
		noProcAddr (VkInstance /*instance*/, const char * /*name*/)
		{
			return nullptr;
		}

		/* volk has no finalisation in this version: reload every pointer from a loader that knows nothing. */
		void
		resetVolk () noexcept
		{
			// The order matters: volkLoadInstance() looks names up through the
			// vkGetInstanceProcAddr installed by the first call, so that pointer can become null
			// only at the end.
			volkInitializeCustom(noProcAddr);
			volkLoadInstance(VK_NULL_HANDLE);
			vkGetInstanceProcAddr = nullptr;
		}
	}

	bool
	Loader::globalEntryPointsLoaded () noexcept
	{
		return vkGetInstanceProcAddr != nullptr && vkCreateInstance != nullptr && vkEnumerateInstanceExtensionProperties != nullptr;
	}

	std::array< std::filesystem::path, 2 >
	Loader::candidates (const std::filesystem::path & executableDirectory)
	{
		return {executableDirectory.empty() ? std::filesystem::path{} : executableDirectory / "vulkan" / LibraryFilename, std::filesystem::path{LibraryFilename}};
	}

	std::string
	Loader::openedMessage (const std::filesystem::path & path, uint32_t instanceVersion)
	{
		return "Vulkan loader '" + path.string() + "' opened (instance version " + versionToString(instanceVersion) + ").";
	}

	bool
	Loader::open (const std::filesystem::path & executableDirectory, VolkBinding binding)
	{
		if ( this->isOpen() )
		{
			return true;
		}

		/* The application's own copy must be a regular file (links followed); the system's is found by the dynamic linker. */
		const auto paths = candidates(executableDirectory);
		std::filesystem::path chosen;

		if ( !paths[0].empty() && Base::IO::fileExists(paths[0]) )
		{
			chosen = paths[0];
		}
		else
		{
			chosen = paths[1];
		}

		// RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL
		// keeps the library's symbols out of the lookup of libraries loaded afterwards.
		void * handle = ::dlopen(chosen.c_str(), RTLD_NOW | RTLD_LOCAL);

		if ( handle == nullptr )
		{
			const char * reason = ::dlerror();

			TraceError{TracerTag} << "Unable to load the Vulkan loader '" << chosen.string() << "' : " << (reason != nullptr ? reason : "unknown reason") << " !";

			return false;
		}

		auto * entryPoint = reinterpret_cast< PFN_vkGetInstanceProcAddr >(::dlsym(handle, "vkGetInstanceProcAddr"));

		if ( entryPoint == nullptr )
		{
			::dlclose(handle);

			TraceError{TracerTag} << "The Vulkan loader '" << chosen.string() << "' exports no vkGetInstanceProcAddr !";

			return false;
		}

		m_libraryHandle = handle;
		m_vkGetInstanceProcAddr = entryPoint;
		m_libraryPath = chosen;

		if ( binding == VolkBinding::Global )
		{
			volkInitializeCustom(entryPoint);
			m_volkBound = true;

			// volkGetInstanceVersion() asks through volk's own pointers, so the version can be
			// reported only after the binding.
			TraceInfo{TracerTag} << openedMessage(m_libraryPath, volkGetInstanceVersion());
		}

		return true;
	}

	void
	Loader::close () noexcept
	{
		if ( m_libraryHandle == nullptr )
		{
			return;
		}

		if ( m_volkBound )
		{
			// Must come before dlclose(): volk's pointers lead into the library and would dangle
			// once it is unmapped.
			resetVolk();
			m_volkBound = false;
		}

		::dlclose(m_libraryHandle);
		m_libraryHandle = nullptr;
		m_vkGetInstanceProcAddr = nullptr;
		m_libraryPath.clear();
	}
}
