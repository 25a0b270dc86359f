#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

#include <volk.h>

namespace Ovl::Vulkan
{
	/**
	 * @brief The Vulkan loader library of the process, opened from the application's own copy beside the
	 * executable ("vulkan/libvulkan.so.1") or else from the system by its soname ("libvulkan.so.1").
	 * @note open() and close() are not synchronised: the owner calls them on one thread while no Vulkan call runs.
	 * Nothing closes the library implicitly: the owner calls close().
	 */
	class Loader final
	{
		public:

			/** @brief Whether open() binds volk's process-wide function pointers. */
			enum class VolkBinding : uint8_t
			{
				/** @brief volk is initialised from the library's entry point and the instance version is traced. */
				Global = 0,
				/** @brief Only the entry point is stored; volk's process-wide state is never touched. */
				None = 1
			};

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanLoader"};

			/** @brief The file name of the application's own copy, in the "vulkan" directory beside the executable. */
			static constexpr auto LibraryFilename{"libvulkan.so.1"};

			Loader () noexcept = default;

			Loader (const Loader & copy) = delete;
			Loader (Loader && other) = delete;
			Loader & operator= (const Loader & copy) = delete;
			Loader & operator= (Loader && other) = delete;

			/** @brief Does not close the library: the owner calls close(). */
			~Loader () = default;

			/**
			 * @brief Opens the loader library and resolves vkGetInstanceProcAddr.
			 * @param executableDirectory The directory that holds the running executable.
			 * @param binding Global initialises volk from the entry point (and traces the instance version); None does not.
			 * @return true when open afterwards (at once, changing nothing, when already open); false with a trace otherwise.
			 */
			bool open (const std::filesystem::path & executableDirectory, VolkBinding binding);

			/** @brief Closes the library, resetting volk's pointers when this loader bound them. Harmless when closed. */
			void close () noexcept;

			/** @brief Whether the entry point is resolved. */
			[[nodiscard]]
			bool isOpen () const noexcept { return m_vkGetInstanceProcAddr != nullptr; }

			/** @brief The opened candidate; empty while closed. */
			[[nodiscard]]
			const std::filesystem::path & libraryPath () const noexcept { return m_libraryPath; }

			/** @brief The loader's entry point; null while closed. */
			[[nodiscard]]
			PFN_vkGetInstanceProcAddr getInstanceProcAddr () const noexcept { return m_vkGetInstanceProcAddr; }

			/** @brief Whether volk's process-wide global entry points are loaded (by some loader). */
			[[nodiscard]]
			static bool globalEntryPointsLoaded () noexcept;

			/** @brief Whether the last open() initialised volk. */
			[[nodiscard]]
			bool isVolkBound () const noexcept { return m_volkBound; }

			/** @brief The two candidates, in the order they are tried: the copy beside the executable, then the system soname. */
			[[nodiscard]]
			static std::array< std::filesystem::path, 2 > candidates (const std::filesystem::path & executableDirectory);

			/** @brief "Vulkan loader '<path>' opened (instance version <major>.<minor>.<patch>)." */
			[[nodiscard]]
			static std::string openedMessage (const std::filesystem::path & path, uint32_t instanceVersion);

		private:

			std::filesystem::path m_libraryPath;
			void * m_libraryHandle{nullptr};
			PFN_vkGetInstanceProcAddr m_vkGetInstanceProcAddr{nullptr};
			bool m_volkBound{false};
	};
}
