#pragma once

#include <filesystem>
#include <string>

namespace Ovl::PlatformSpecific
{
	/**
	 * @brief Returns the value of an environment variable, empty when it is not set.
	 * @note The environment is process-wide: read it during start-up, before other threads change it.
	 */
	[[nodiscard]]
	std::string readEnvironmentVariable (const char * name);

	/**
	 * @brief Points the Vulkan loader at a driver manifest shipped in the resources directory
	 * ("vulkan/icd.d/<manifest>"), unless "VK_DRIVER_FILES" or "VK_ICD_FILENAMES" is set (to anything).
	 * @note This platform ships no driver: the system's drivers (or the user's choice) are used, so the
	 * answer is always empty. Main thread, before any other thread exists (the environment is changed).
	 * @return The manifest the loader was pointed at, or an empty path when nothing was changed.
	 */
	[[nodiscard]]
	std::filesystem::path pinVulkanLoaderToBundledDriver (const std::filesystem::path & resourcesDirectory);

	/**
	 * @brief Puts a directory in front of the loader's additional layer search path ("VK_ADD_LAYER_PATH"),
	 * keeping what the user added after it.
	 * @note Nothing changes when "VK_LAYER_PATH" is set: it replaces the whole search path and belongs to the user.
	 * Main thread, before any other thread exists (the environment is changed).
	 * @return true when the search path was set.
	 */
	bool prependVulkanLayerDirectory (const std::filesystem::path & directory);

	/**
	 * @brief Keeps the Vulkan driver's own cache of compiled shader code in a directory of the application (the Mesa
	 * drivers' "MESA_SHADER_CACHE_DIR", read when the driver is loaded), so that a run finds what the previous runs of
	 * the application compiled there. Nothing changes when the variable is set: the user's choice wins.
	 * @note Call it before the Vulkan loader is opened. Main thread, during start-up (the environment is changed).
	 * @return true when the variable was set to the directory.
	 */
	bool keepDriverShaderCacheIn (const std::filesystem::path & directory);

	/**
	 * @brief Silences the sound library's own log (OpenAL Soft's "ALSOFT_LOGLEVEL", read when the library first
	 * starts); a value the user set is kept. The engine tells what the sound layer could not do in its own words.
	 * @note Main thread, before any other thread exists: a change of the environment races any other thread's getenv().
	 */
	void quietSoundLibraryLog ();
}
