#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace Ovl::Audio
{
	/**
	 * @brief Writes a canonical 16-bit PCM WAV file (a 44-byte RIFF/WAVE header, then the interleaved samples) that
	 * grows while a recording runs and whose two size fields are completed at the end.
	 * @note Never replaces an existing file. Stops accepting samples at its data limit (by default the largest data
	 * chunk the 32-bit size fields can describe) rather than wrapping them. One thread at a time.
	 */
	class WaveFileWriter final
	{
		public:

			/** @brief The size of the header before the samples. */
			static constexpr size_t HeaderSize{44};
			/** @brief The largest data size whose RIFF size (data + 36) still fits in 32 bits. */
			static constexpr uint64_t MaximumDataBytes{0xFFFFFFFFULL - 36U};

			/** @brief What open() ended with. */
			enum class OpenResult : uint8_t
			{
				Opened,
				/** @brief The path names an existing file, left untouched. */
				AlreadyExists,
				/** @brief The file could not be created. */
				CreationFailed,
				/** @brief The file was created but its header could not be written (the file is closed). */
				HeaderFailed
			};

			/** @brief What append() ended with. */
			enum class AppendResult : uint8_t
			{
				Written,
				/** @brief Only the whole sample frames that fitted below the data limit were written; nothing more will be. */
				LimitReached,
				/** @brief The system refused a write; nothing more will be written. */
				WriteFailed
			};

			/** @brief A writer of this channel count and frequency, closed. @param dataLimit The data bytes it accepts at most. */
			WaveFileWriter (uint16_t channels, uint32_t frequency, uint64_t dataLimit = MaximumDataBytes) noexcept;

			WaveFileWriter (const WaveFileWriter & copy) = delete;
			WaveFileWriter (WaveFileWriter && other) = delete;
			WaveFileWriter & operator= (const WaveFileWriter & copy) = delete;
			WaveFileWriter & operator= (WaveFileWriter && other) = delete;

			/** @brief Completes and closes a file still open. */
			~WaveFileWriter ();

			/** @brief Creates the file (refusing an existing one) and writes the header with a data size of 0. */
			[[nodiscard]]
			OpenResult open (const std::filesystem::path & path) noexcept;

			/** @brief Appends interleaved samples; after a limit or a failure every call does nothing and repeats it. */
			[[nodiscard]]
			AppendResult append (const int16_t * samples, size_t sampleCount) noexcept;

			/** @brief Writes the two size fields and closes the file. @return false when any write failed (or nothing is open). */
			[[nodiscard]]
			bool finish () noexcept;

			/** @brief Whether a file is open. */
			[[nodiscard]]
			bool isOpen () const noexcept { return m_descriptor >= 0; }

			/** @brief The data bytes written to the current (or last) file. */
			[[nodiscard]]
			uint32_t dataBytes () const noexcept { return m_dataBytes; }

			/** @brief The channel count of the files written. */
			[[nodiscard]]
			uint16_t channels () const noexcept { return m_channels; }

			/** @brief The bytes of one sample frame (channels × 2). */
			[[nodiscard]]
			uint32_t blockAlign () const noexcept { return static_cast< uint32_t >(m_channels) * 2U; }

		private:

			/** @brief Writes all of the bytes at this offset (retrying short writes). */
			[[nodiscard]]
			bool writeAt (const void * data, size_t size, uint64_t offset) const noexcept;

			uint16_t m_channels;
			uint32_t m_frequency;
			uint64_t m_dataLimit;
			int m_descriptor{-1};
			uint32_t m_dataBytes{0};
			bool m_failed{false};
			bool m_limitReached{false};
	};
}
