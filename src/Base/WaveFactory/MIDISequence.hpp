#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Ovl::Base::WaveFactory
{
	/** @brief One channel message of a MIDI file at its time. */
	struct MIDIEvent
	{
		/** @brief Seconds from the start of the sequence. */
		double time{0.0};
		/** @brief The status byte: the message kind in the high nibble (0x8 … 0xE), the channel (0 … 15) in the low one. */
		uint8_t status{0};
		uint8_t data1{0};
		uint8_t data2{0};

		[[nodiscard]] uint8_t kind () const noexcept { return static_cast< uint8_t >(status >> 4); }
		[[nodiscard]] uint8_t channel () const noexcept { return static_cast< uint8_t >(status & 0x0F); }
	};

	/**
	 * @brief The channel messages of a standard MIDI file (formats 0, 1 and 2), timed in seconds.
	 * @note Tempo changes of every track apply to all tracks (formats 0 and 1); the tracks of a format 2 file play one
	 * after another. System exclusive and meta events other than the tempo are skipped; a system exclusive message
	 * ends the running status, a meta event keeps it. Both ticks-per-quarter-note
	 * and SMPTE time divisions are read. Every length, count and offset of the file is checked before it is used: a
	 * malformed or truncated file is refused with a message, never read past its end.
	 */
	class MIDISequence final
	{
		public:

			static constexpr auto ClassId{"WaveFactory::MIDISequence"};
			/** @brief The largest MIDI file read (8 MiB). */
			static constexpr size_t MaximumFileSize{size_t{8} << 20};
			/** @brief The most channel messages kept from one file. */
			static constexpr size_t MaximumEventCount{size_t{1} << 21};
			/** @brief The most tracks read from one file. */
			static constexpr size_t MaximumTrackCount{4096};

			/**
			 * @brief Reads the bytes of a standard MIDI file.
			 * @return False, leaving the sequence empty, after one message (the reason, with the byte offset where it
			 * applies). Any thread, each on its own sequence.
			 */
			bool parse (std::span< const std::byte > bytes);

			/** @brief The channel messages in time order (messages of one instant in file order). */
			[[nodiscard]]
			const std::vector< MIDIEvent > & events () const noexcept { return m_events; }

			/** @brief The time of the last event of any kind (end of track included), in seconds. */
			[[nodiscard]]
			double duration () const noexcept { return m_duration; }

			/** @brief The file's format (0, 1 or 2). */
			[[nodiscard]]
			uint16_t format () const noexcept { return m_format; }

			/** @brief Back to the empty sequence. */
			void clear () noexcept;

		private:

			std::vector< MIDIEvent > m_events;
			double m_duration{0.0};
			uint16_t m_format{0};
	};
}
