#pragma once

#include <chrono>
#include <filesystem>
#include <system_error>

namespace Ovl::Base
{
	/**
	 * @brief An exclusive advisory lock (flock) on a file, taken by the processes that share the file: held until the
	 * object is destroyed or released, or its process ends (a crash included, the system releases it).
	 * @note Not copied, moved. Any thread; one object is used by one thread at a time.
	 */
	class FileLock final
	{
		public:

			/** @brief How often a held lock is tried again while acquire() waits. */
			static constexpr std::chrono::milliseconds RetryInterval{5};

			FileLock () noexcept = default;

			FileLock (const FileLock & copy) = delete;
			FileLock & operator= (const FileLock & copy) = delete;
			FileLock (FileLock && other) noexcept;
			FileLock & operator= (FileLock && other) noexcept;

			~FileLock () { this->release(); }

			/**
			 * @brief Takes the lock of the file (made, mode 0600, when missing), trying again until the wait is over.
			 * @return A held lock; an unheld one when another holder kept it through the wait (errorCode
			 * std::errc::resource_unavailable_try_again) or when the file could not be opened (the system's error). Logs nothing.
			 */
			[[nodiscard]]
			static FileLock acquire (const std::filesystem::path & path, std::chrono::milliseconds wait, std::error_code & errorCode) noexcept;

			/** @brief Whether this object holds the lock. */
			[[nodiscard]]
			bool isHeld () const noexcept { return m_descriptor >= 0; }

			/** @brief Gives the lock back; nothing when not held. */
			void release () noexcept;

		private:

			explicit FileLock (int descriptor) noexcept : m_descriptor{descriptor} { }

			int m_descriptor{-1};
	};
}
