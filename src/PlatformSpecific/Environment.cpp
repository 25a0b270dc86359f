#include "Environment.hpp"

#include <cstdlib>

namespace Ovl::PlatformSpecific
{
	std::string
	readEnvironmentVariable (const char * name)
	{
		const char * value = name != nullptr ? std::getenv(name) : nullptr;

		return value != nullptr ? std::string{value} : std::string{};
	}

	std::filesystem::path
	pinVulkanLoaderToBundledDriver (const std::filesystem::path & resourcesDirectory)
	{
		/* The user's choice of driver wins, even an empty one. */
		if ( std::getenv("VK_DRIVER_FILES") != nullptr || std::getenv("VK_ICD_FILENAMES") != nullptr )
		{
			return {};
		}

		if ( resourcesDirectory.empty() )
		{
			return {};
		}

		/* The application ships no Vulkan driver on this platform: the loader finds the system's
		 * drivers by itself, and there is no manifest to point it at. */
		return {};
	}

	bool
	prependVulkanLayerDirectory (const std::filesystem::path & directory)
	{
		/* VK_LAYER_PATH replaces the whole search path: it is left to the user. */
		if ( std::getenv("VK_LAYER_PATH") != nullptr )
		{
			return false;
		}

		auto value = directory.string();

		if ( const auto previous = readEnvironmentVariable("VK_ADD_LAYER_PATH"); !previous.empty() )
		{
			value += ':';
			value += previous;
		}

		return ::setenv("VK_ADD_LAYER_PATH", value.c_str(), 1) == 0;
	}

	bool
	keepDriverShaderCacheIn (const std::filesystem::path & directory)
	{
		if ( directory.empty() || std::getenv("MESA_SHADER_CACHE_DIR") != nullptr )
		{
			return false;
		}

		return ::setenv("MESA_SHADER_CACHE_DIR", directory.c_str(), 1) == 0;
	}

	void
	quietSoundLibraryLog ()
	{
		/* 0: OpenAL Soft's "no log"; the last argument keeps an existing value. */
		static_cast< void >(::setenv("ALSOFT_LOGLEVEL", "0", 0));
	}
}
