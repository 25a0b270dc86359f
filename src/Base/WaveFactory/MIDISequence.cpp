/*
 * Turns the bytes of a standard MIDI file into one list of channel messages timed in seconds.
 * MIDISequence::parse() checks the header, walks the chunks with a Reader and hands each track's
 * data to one shared TrackParser, which gathers messages and tempo changes at absolute ticks. Once
 * the tracks are read, the events are sorted by tick and a single pass converts ticks to seconds.
 * That conversion has to come last, because a tempo change in one track also governs the notes of
 * the others. A refused file leaves the sequence empty.
 */
#include "MIDISequence.hpp"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string_view>

#include "Base/Logging.hpp"

namespace Ovl::Base::WaveFactory
{
	namespace
	{
		/** @brief A message or a tempo change at its tick, before the ticks become seconds. */
		struct TimedEvent
		{
			// Absolute position, with the delta times already summed.
			uint64_t tick{0};
			uint32_t order{0};
			/** @brief Microseconds per quarter note of a tempo change; 0 for a channel message. */
			uint32_t tempo{0};
			// The whole status byte, with the channel in its low four bits; it stays 0 for a tempo
			// change.
			uint8_t status{0};
			uint8_t data1{0};
			uint8_t data2{0};
		};

		/** @brief Bounds-checked big-endian reading of a byte span. */
		class Reader final
		{
			public:

				// The span is a view: the bytes must outlive the reader.
				explicit Reader (std::span< const std::byte > bytes) noexcept : m_bytes{bytes} {}

				[[nodiscard]] size_t position () const noexcept { return m_position; }
				[[nodiscard]] size_t remaining () const noexcept { return m_bytes.size() - m_position; }

				bool
				byte (uint8_t & value) noexcept
				{
					if ( this->remaining() < 1 )
					{
						return false;
					}

					value = static_cast< uint8_t >(m_bytes[m_position++]);

					return true;
				}

				bool
				peek (uint8_t & value) const noexcept
				{
					if ( this->remaining() < 1 )
					{
						return false;
					}

					value = static_cast< uint8_t >(m_bytes[m_position]);

					return true;
				}

				// Consumes nothing on failure. The width is at most 4, as the value has 32 bits;
				// bytes 01 E0 with a width of 2 give 480.
				bool
				bigEndian (uint32_t & value, size_t width) noexcept
				{
					if ( this->remaining() < width )
					{
						return false;
					}

					value = 0;

					for ( size_t index = 0; index < width; ++index )
					{
						value = (value << 8) | static_cast< uint8_t >(m_bytes[m_position++]);
					}

					return true;
				}

				/** @brief A variable-length quantity of at most four bytes (28 bits). */
				bool
				variableLength (uint32_t & value) noexcept
				{
					value = 0;

					for ( size_t index = 0; index < 4; ++index )
					{
						uint8_t part = 0;

						if ( !this->byte(part) )
						{
							return false;
						}

						// Each byte adds seven bits, and its high bit announces another one: 81 48
						// gives (1 << 7) | 72 = 200.
						value = (value << 7) | (part & 0x7FU);

						if ( (part & 0x80U) == 0 )
						{
							return true;
						}
					}

					// The fourth byte still announced another one, so the quantity is malformed.
					return false;
				}

				bool
				skip (size_t count) noexcept
				{
					if ( this->remaining() < count )
					{
						return false;
					}

					m_position += count;

					return true;
				}

				// Advances on a match alone, so after a mismatch the caller can still skip the
				// four bytes of the name.
				bool
				tag (std::string_view expected) noexcept
				{
					if ( this->remaining() < expected.size() || std::memcmp(m_bytes.data() + m_position, expected.data(), expected.size()) != 0 )
					{
						return false;
					}

					m_position += expected.size();

					return true;
				}

				// Makes no bounds check: the caller first compares count with remaining(), as
				// parse() does for the chunk length.
				[[nodiscard]]
				std::span< const std::byte >
				take (size_t count) noexcept
				{
					const auto part = m_bytes.subspan(m_position, count);
					m_position += count;

					return part;
				}

			private:

				std::span< const std::byte > m_bytes;
				size_t m_position{0};
		};

		/** @brief Collects the events of the tracks; each failure names its reason. */
		class TrackParser final
		{
			public:

				// Accumulates over the tracks of the file: ticks do not go back within a track but
				// may from one track to the next.
				std::vector< TimedEvent > events;
				// The furthest tick of the tracks, counting a delta before an end-of-track event,
				// so closing silence is part of the duration.
				uint64_t lastTick{0};
				size_t channelMessages{0};
				std::string failure;

				/** @brief Reads one track chunk's data (base: its offset in the file, for messages), its ticks from startTick. */
				bool
				parse (std::span< const std::byte > data, size_t base, uint64_t startTick, uint64_t & endTick)
				{
					Reader reader{data};
					uint64_t tick = startTick;
					// The last channel status, or 0 when there is none; it starts anew with each
					// track.
					uint8_t running = 0;

					while ( reader.remaining() > 0 )
					{
						const auto at = [&] { return base + reader.position(); };
						const auto eventOffset = at();
						uint32_t delta = 0;

						if ( !reader.variableLength(delta) )
						{
							return this->fail("a delta time at offset " + std::to_string(eventOffset) + " is truncated or longer than 4 bytes");
						}

						tick += delta;
						lastTick = std::max(lastTick, tick);
						uint8_t status = 0;

						// Looks without consuming, because under running status this byte is
						// already the first data byte.
						if ( !reader.peek(status) )
						{
							return this->fail("the track ends inside an event at offset " + std::to_string(at()));
						}

						if ( status >= 0x80 )
						{
							static_cast< void >(reader.byte(status));
						}
						else if ( running == 0 )
						{
							return this->fail("a data byte at offset " + std::to_string(at()) + " follows no status byte");
						}
						else
						{
							// In 90 3C 64 00 40 50, the event after the delta 00 starts with 40,
							// below 0x80, so it reuses status 90 with data 40 and 50.
							status = running;
						}

						if ( status == 0xFF )
						{
							uint8_t type = 0;
							uint32_t length = 0;

							// Making sure here that the whole payload is present lets the reads
							// below drop their results.
							if ( !reader.byte(type) || !reader.variableLength(length) || reader.remaining() < length )
							{
								return this->fail("a meta event at offset " + std::to_string(at()) + " is truncated");
							}

							/* Meta events keep the running status: files in the wild rely on it, and nothing is lost by it. */
							if ( type == 0x2F )
							{
								// End of track: bytes left in the chunk are ignored, and endTick
								// is still set after the loop.
								break;
							}

							// A tempo is three bytes of microseconds per quarter note: 07 A1 20 is
							// 500000, or 120 beats per minute. Another length is skipped like
							// other meta events.
							if ( type == 0x51 && length == 3 )
							{
								uint32_t tempo = 0;
								static_cast< void >(reader.bigEndian(tempo, 3));
								// A tempo of 0 is raised to 1, since 0 marks a channel message in
								// TimedEvent.
								this->push({tick, 0, std::max< uint32_t >(tempo, 1), 0, 0, 0});
							}
							else
							{
								static_cast< void >(reader.skip(length));
							}

							continue;
						}

						if ( status == 0xF0 || status == 0xF7 )
						{
							uint32_t length = 0;

							if ( !reader.variableLength(length) || !reader.skip(length) )
							{
								return this->fail("a system exclusive message at offset " + std::to_string(at()) + " is truncated");
							}

							// Unlike a meta event, a system exclusive message cancels the running
							// status, so the next event needs its own status byte.
							running = 0;

							continue;
						}

						// F0, F7 and FF were handled above; the remaining system bytes have no
						// place in a file.
						if ( status > 0xF0 )
						{
							std::ostringstream text;
							text << "an unexpected status byte 0x" << std::hex << static_cast< unsigned >(status) << std::dec << " at offset " << at();

							return this->fail(text.str());
						}

						running = status;
						const auto kind = status >> 4;
						// Program change (0xC) and channel pressure (0xD) carry one data byte;
						// data2 then stays 0.
						const size_t count = kind == 0xC || kind == 0xD ? 1 : 2;
						uint8_t data1 = 0;
						uint8_t data2 = 0;

						if ( !reader.byte(data1) || (count == 2 && !reader.byte(data2)) )
						{
							return this->fail("a channel message at offset " + std::to_string(at()) + " is truncated");
						}

						if ( data1 > 0x7F || data2 > 0x7F )
						{
							return this->fail("a channel message before offset " + std::to_string(at()) + " holds a data byte above 127");
						}

						// The count runs over all the tracks together, so splitting the messages
						// among tracks does not raise the limit.
						if ( ++channelMessages > MIDISequence::MaximumEventCount )
						{
							return this->fail("the file holds more than " + std::to_string(MIDISequence::MaximumEventCount) + " channel messages");
						}

						this->push({tick, 0, 0, status, data1, data2});
					}

					endTick = tick;

					return true;
				}

			private:

				void
				push (TimedEvent event)
				{
					event.order = static_cast< uint32_t >(events.size());
					events.push_back(event);
				}

				bool
				fail (std::string reason)
				{
					failure = std::move(reason);

					return false;
				}
		};
	}

	void
	MIDISequence::clear () noexcept
	{
		m_events.clear();
		m_duration = 0.0;
		m_format = 0;
	}

	bool
	MIDISequence::parse (std::span< const std::byte > bytes)
	{
		// Cleared before the checks, and filled after the last of them, so a refusal cannot leave
		// events of an earlier file.
		this->clear();

		const auto refuse = [] (const std::string & reason) {
			Logging::log(Severity::Error, ClassId, "MIDISequence::parse(), " + reason + " !");

			return false;
		};

		if ( bytes.size() > MaximumFileSize )
		{
			return refuse("the file of " + std::to_string(bytes.size()) + " bytes is larger than the limit of " + std::to_string(MaximumFileSize) + " bytes");
		}

		Reader reader{bytes};
		uint32_t headerLength = 0;

		if ( !reader.tag("MThd") )
		{
			return refuse("the file does not start with a MIDI header");
		}

		// With at least 6 header bytes known to be present, the three fields and the skip below
		// cannot fail.
		if ( !reader.bigEndian(headerLength, 4) || headerLength < 6 || reader.remaining() < headerLength )
		{
			return refuse("the MIDI header is truncated");
		}

		uint32_t format = 0;
		uint32_t trackCount = 0;
		uint32_t division = 0;
		static_cast< void >(reader.bigEndian(format, 2));
		static_cast< void >(reader.bigEndian(trackCount, 2));
		static_cast< void >(reader.bigEndian(division, 2));
		// A longer header is accepted and its extra bytes are passed over.
		static_cast< void >(reader.skip(headerLength - 6));

		if ( format > 2 )
		{
			return refuse("the format " + std::to_string(format) + " is unknown");
		}

		if ( trackCount == 0 || trackCount > MaximumTrackCount )
		{
			return refuse("the track count " + std::to_string(trackCount) + " lies outside [1, " + std::to_string(MaximumTrackCount) + "]");
		}

		/* Seconds per tick: ticks per quarter note scale with the tempo; SMPTE divisions do not. */
		double secondsPerTickAtTempo = 0.0;
		double fixedSecondsPerTick = 0.0;

		if ( (division & 0x8000U) != 0 )
		{
			// The high byte is the negated frame rate. A division of E7 28 means 25 frames per
			// second of 40 ticks, so a tick lasts 1 / 1000 second.
			const auto framesPerSecond = -static_cast< int8_t >(static_cast< uint8_t >(division >> 8));
			const auto ticksPerFrame = division & 0xFFU;

			if ( (framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 && framesPerSecond != 30) || ticksPerFrame == 0 )
			{
				return refuse("the SMPTE time division is invalid");
			}

			// The rate 29 stands for the 29.97 frames per second of drop-frame timecode.
			const auto rate = framesPerSecond == 29 ? 29.97 : static_cast< double >(framesPerSecond);
			fixedSecondsPerTick = 1.0 / (rate * ticksPerFrame);
		}
		else
		{
			if ( division == 0 )
			{
				return refuse("the time division is 0 ticks per quarter note");
			}

			secondsPerTickAtTempo = 1.0 / (1000000.0 * division);
		}

		TrackParser tracks;
		uint64_t startTick = 0;

		// The loop header does not advance track: a chunk of another type is skipped without
		// counting as one of the declared tracks.
		for ( uint32_t track = 0; track < trackCount; )
		{
			uint32_t length = 0;
			const auto chunkOffset = reader.position();

			// A chunk opens with 8 bytes, a four-letter name and a length, so the tag, skip and
			// length reads below stay in bounds.
			if ( reader.remaining() < 8 )
			{
				return refuse("the file declares " + std::to_string(trackCount) + " tracks but ends after " + std::to_string(track));
			}

			const auto isTrack = reader.tag("MTrk");

			if ( !isTrack )
			{
				static_cast< void >(reader.skip(4));
			}

			static_cast< void >(reader.bigEndian(length, 4));

			if ( reader.remaining() < length )
			{
				return refuse("the chunk at offset " + std::to_string(chunkOffset) + " declares " + std::to_string(length) + " bytes, " + std::to_string(reader.remaining()) + " remain");
			}

			if ( !isTrack )
			{
				static_cast< void >(reader.skip(length));

				continue;
			}

			const auto base = reader.position();
			uint64_t endTick = 0;

			if ( !tracks.parse(reader.take(length), base, startTick, endTick) )
			{
				return refuse(tracks.failure);
			}

			if ( format == 2 )
			{
				// The tracks of format 2 are laid end to end, each starting where the previous one
				// ended; in formats 0 and 1 they all start at tick 0.
				startTick = endTick;
			}

			++track;
		}

		// Events at the same tick must keep their reading order, hence the stable sort: a tempo
		// change in the first track stays ahead of the notes that later tracks place there.
		std::stable_sort(tracks.events.begin(), tracks.events.end(), [] (const TimedEvent & left, const TimedEvent & right) {
			return left.tick < right.tick;
		});

		double seconds = 0.0;
		uint64_t tick = 0;
		// Until a tempo change, a quarter note lasts 500000 microseconds. With a division of 480,
		// a tick is then about 0.00104 second.
		double secondsPerTick = fixedSecondsPerTick > 0.0 ? fixedSecondsPerTick : 500000.0 * secondsPerTickAtTempo;
		m_events.reserve(tracks.channelMessages);

		for ( const auto & event : tracks.events )
		{
			// The span before an event is timed at the tempo in force until then. With a division
			// of 480, 480 ticks at the default tempo take 0.5 second; after a change to 250000,
			// the next 480 add 0.25.
			seconds += static_cast< double >(event.tick - tick) * secondsPerTick;
			tick = event.tick;

			if ( event.tempo != 0 )
			{
				// SMPTE ticks have a fixed length, so tempo changes are ignored there.
				if ( fixedSecondsPerTick == 0.0 )
				{
					secondsPerTick = event.tempo * secondsPerTickAtTempo;
				}

				continue;
			}

			m_events.push_back({seconds, event.status, event.data1, event.data2});
		}

		// Adds the time between the last event and the end of the longest track. lastTick is at
		// least the tick of every event, so the unsigned subtraction cannot wrap.
		m_duration = seconds + static_cast< double >(tracks.lastTick - tick) * secondsPerTick;
		m_format = static_cast< uint16_t >(format);

		return true;
	}
}
