/*
 * Renders MIDI sequences to 16-bit stereo by driving FluidSynth over a SoundFont bank that stays
 * in memory. FluidSynth loads banks by name, so an engine passes it a made-up name holding the
 * address of a bank descriptor, and the file callbacks at the top turn that name back into reads
 * of the bytes. Creating a bank starts an engine at 48000 Hz, which both validates the bytes and
 * yields the preset names. Rendering reuses that engine or rebuilds it for another frequency, then
 * alternates between rendering up to an event's frame and sending the event. One mutex covers the
 * engine during rendering.
 */
#include "Soundfont.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string_view>
#include <tuple>

#include <fluidsynth.h>

#include "Base/IO.hpp"
#include "Base/Logging.hpp"

namespace Ovl::Base::WaveFactory
{
	namespace
	{
		constexpr auto SynthesizerTag{"WaveFactory::FluidSynth"};
		/** @brief The name given to the synthesiser for a bank in memory: this prefix and the address of its bytes. */
		constexpr std::string_view MemoryPrefix{"&ovalis-memory-bank:"};
		/** @brief Frames rendered per synthesiser call. */
		constexpr size_t BlockFrames{4096};

		/** @brief The bytes of a bank, as the synthesiser's loader sees them. */
		struct MemoryBank
		{
			// Borrowed pointer: the bytes belong to the Soundfont, which must outlive every engine
			// and handle that reads them.
			const std::byte * data{nullptr};
			size_t size{0};
		};

		/** @brief One open handle of the loader on a bank in memory. */
		struct MemoryHandle
		{
			MemoryBank bank;
			// Stays within [0, bank.size]: the read and seek callbacks refuse a move beyond the
			// end, and readBank() relies on this when it subtracts.
			size_t position{0};
		};

		// Turns a name made by Engine::start() back into the descriptor it points to. Null for
		// another name tells FluidSynth that this loader has nothing to offer, so it goes on to
		// its next loader and ordinary file paths still work.
		void *
		openBank (const char * filename)
		{
			if ( filename == nullptr )
			{
				return nullptr;
			}

			const std::string_view name{filename};

			if ( !name.starts_with(MemoryPrefix) )
			{
				return nullptr;
			}

			uintptr_t address = 0;
			const auto digits = name.substr(MemoryPrefix.size());

			if ( std::from_chars(digits.data(), digits.data() + digits.size(), address, 16).ec != std::errc{} || address == 0 )
			{
				return nullptr;
			}

			// Each open gets its own position, so handles opened on the same bank do not disturb
			// each other. closeBank() frees the handle.
			return new MemoryHandle{*reinterpret_cast< const MemoryBank * >(address), 0};
		}

		int
		readBank (void * buffer, fluid_long_long_t count, void * handle)
		{
			auto * file = static_cast< MemoryHandle * >(handle);

			// All or nothing: with 100 bytes and the position at 96, a read of 8 fails because
			// only 4 remain, and the position stays at 96. Comparing with the remainder avoids an
			// addition that could overflow.
			if ( count < 0 || static_cast< uint64_t >(count) > file->bank.size - file->position )
			{
				return FLUID_FAILED;
			}

			std::memcpy(buffer, file->bank.data + file->position, static_cast< size_t >(count));
			file->position += static_cast< size_t >(count);

			return FLUID_OK;
		}

		int
		seekBank (void * handle, fluid_long_long_t offset, int origin)
		{
			auto * file = static_cast< MemoryHandle * >(handle);
			long long base = 0;

			switch ( origin )
			{
				case SEEK_SET :
					base = 0;
					break;

				case SEEK_CUR :
					base = static_cast< long long >(file->position);
					break;

				case SEEK_END :
					base = static_cast< long long >(file->bank.size);
					break;

				default :
					return FLUID_FAILED;
			}

			long long target = 0;

			// A target equal to the size is accepted, as in a file positioned at its end; the next
			// read of one byte or more then fails. The overflow test comes first because the
			// offset comes from the parsed bank's contents.
			if ( __builtin_add_overflow(base, offset, &target) || target < 0 || static_cast< uint64_t >(target) > file->bank.size )
			{
				return FLUID_FAILED;
			}

			file->position = static_cast< size_t >(target);

			return FLUID_OK;
		}

		fluid_long_long_t
		tellBank (void * handle)
		{
			return static_cast< fluid_long_long_t >(static_cast< MemoryHandle * >(handle)->position);
		}

		int
		closeBank (void * handle)
		{
			// Frees the handle alone; the bank's bytes stay for later opens.
			delete static_cast< MemoryHandle * >(handle);

			return FLUID_OK;
		}

		void
		forwardSynthesizerMessage (int level, const char * message, void * /*data*/)
		{
			// FluidSynth numbers its levels from the most severe upwards, so this comparison logs
			// panics as errors too.
			Logging::log(level <= FLUID_ERR ? Severity::Error : Severity::Warning, SynthesizerTag, message != nullptr ? message : "");
		}

		/** @brief Sends the synthesiser's errors and warnings to the engine's log, and drops its chatter (once per process). */
		void
		routeSynthesizerMessages ()
		{
			static std::once_flag once;

			// The log functions are global to the library, not tied to one synthesiser, so one
			// registration serves all banks, and call_once covers two banks being created on
			// different threads.
			std::call_once(once, [] {
				fluid_set_log_function(FLUID_PANIC, forwardSynthesizerMessage, nullptr);
				fluid_set_log_function(FLUID_ERR, forwardSynthesizerMessage, nullptr);
				fluid_set_log_function(FLUID_WARN, forwardSynthesizerMessage, nullptr);
				fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
				fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
			});
		}

		/** @brief Hands one channel message to the synthesiser. */
		void
		sendEvent (fluid_synth_t * synth, const MIDIEvent & event)
		{
			const int channel = event.channel();

			switch ( event.kind() )
			{
				case 0x8 :
					fluid_synth_noteoff(synth, channel, event.data1);
					break;

				case 0x9 :
					// MIDI treats a note-on with velocity 0 as a note-off, and many sequences end
					// their notes this way.
					if ( event.data2 == 0 )
					{
						fluid_synth_noteoff(synth, channel, event.data1);
					}
					else
					{
						fluid_synth_noteon(synth, channel, event.data1, event.data2);
					}
					break;

				case 0xA :
					fluid_synth_key_pressure(synth, channel, event.data1, event.data2);
					break;

				case 0xB :
					fluid_synth_cc(synth, channel, event.data1, event.data2);
					break;

				case 0xC :
					fluid_synth_program_change(synth, channel, event.data1);
					break;

				case 0xD :
					fluid_synth_channel_pressure(synth, channel, event.data1);
					break;

				case 0xE :
					// The two 7-bit halves form a 14-bit value, low half first: data1 = 0 and
					// data2 = 64 give 8192, the centre, which means no bend.
					fluid_synth_pitch_bend(synth, channel, event.data1 | (event.data2 << 7));
					break;

				default :
					break;
			}
		}
	}

	/** @brief FluidSynth's settings and synthesiser with the bank loaded, at one frequency. */
	struct Soundfont::Engine
	{
		// The bank's name given to FluidSynth contains the address of this member, and samples are
		// reopened by that name after loading. The engine must therefore never move, hence the
		// deleted copies and moves and its place on the heap.
		MemoryBank bank;
		fluid_settings_t * settings{nullptr};
		fluid_synth_t * synth{nullptr};
		uint32_t frequency{0};
		int fontId{FLUID_FAILED};

		Engine () = default;
		Engine (const Engine & copy) = delete;
		Engine (Engine && other) = delete;
		Engine & operator= (const Engine & copy) = delete;
		Engine & operator= (Engine && other) = delete;

		~Engine ()
		{
			// The synthesiser goes first because it still uses the settings it was created with.
			// Both tests matter when start() failed halfway.
			if ( synth != nullptr )
			{
				delete_fluid_synth(synth);
			}

			if ( settings != nullptr )
			{
				delete_fluid_settings(settings);
			}
		}

		/** @brief Builds the synthesiser and loads the bank; false after a message. */
		bool
		start (const std::vector< std::byte > & bytes, uint32_t outputFrequency)
		{
			routeSynthesizerMessages();

			bank = {bytes.data(), bytes.size()};
			frequency = outputFrequency;
			settings = new_fluid_settings();

			if ( settings == nullptr )
			{
				Logging::log(Severity::Error, ClassId, "Soundfont::render(), unable to create the synthesizer settings !");

				return false;
			}

			// Must be set before the synthesiser is created from these settings; a different
			// frequency therefore means a new engine.
			fluid_settings_setnum(settings, "synth.sample-rate", static_cast< double >(outputFrequency));
			// Turns off the synthesiser's internal locking and extra rendering threads. Calls on
			// one engine must then be serialised from outside, which render() does with its mutex.
			fluid_settings_setint(settings, "synth.threadsafe-api", 0);
			fluid_settings_setint(settings, "synth.cpu-cores", 1);
			fluid_settings_setint(settings, "synth.lock-memory", 0);
			// Sample data is read when a program is selected rather than at load time, so the
			// callbacks also run during rendering and the bank's bytes must still be there.
			fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);

			synth = new_fluid_synth(settings);

			if ( synth == nullptr )
			{
				Logging::log(Severity::Error, ClassId, "Soundfont::render(), unable to create the synthesizer !");

				return false;
			}

			auto * loader = new_fluid_defsfloader(settings);

			if ( loader == nullptr || fluid_sfloader_set_callbacks(loader, openBank, readBank, seekBank, tellBank, closeBank) != FLUID_OK )
			{
				Logging::log(Severity::Error, ClassId, "Soundfont::render(), unable to create the bank loader !");

				// Until it is added to the synthesiser the loader belongs to this function;
				// afterwards the synthesiser frees it.
				if ( loader != nullptr )
				{
					delete_fluid_sfloader(loader);
				}

				return false;
			}

			/* Added in front of the file loader: the synthesiser tries it first, and it answers only for its own names. */
			fluid_synth_add_sfloader(synth, loader);

			// Room for the prefix, 16 hexadecimal digits of a 64-bit address and the terminator.
			// The digits carry no "0x", which from_chars() in openBank() would not accept as part
			// of the number.
			char name[64];
			std::snprintf(name, sizeof(name), "%.*s%jx", static_cast< int >(MemoryPrefix.size()), MemoryPrefix.data(), static_cast< uintmax_t >(reinterpret_cast< uintptr_t >(&bank)));
			fontId = fluid_synth_sfload(synth, name, 1);

			if ( fontId == FLUID_FAILED )
			{
				Logging::log(Severity::Error, ClassId, "Soundfont::fromBytes(), the bytes are not a valid SoundFont 2 bank !");

				return false;
			}

			return true;
		}
	};

	Soundfont::Soundfont (std::vector< std::byte > && bytes)
		: m_bytes{std::move(bytes)}
	{

	}

	// Defaulted here rather than in the header because destroying the unique_ptr needs the
	// complete Engine. Members die in reverse order, so the engine goes before the bytes it reads.
	Soundfont::~Soundfont () = default;

	std::shared_ptr< Soundfont >
	Soundfont::fromBytes (std::vector< std::byte > bytes)
	{
		if ( bytes.empty() || bytes.size() > MaximumFileSize )
		{
			Logging::log(Severity::Error, ClassId, "Soundfont::fromBytes(), a bank of " + std::to_string(bytes.size()) + " bytes lies outside [1, " + std::to_string(MaximumFileSize) + "] bytes !");

			return nullptr;
		}

		std::shared_ptr< Soundfont > soundfont{new Soundfont{std::move(bytes)}};
		// Loading the bank is the validity test. No lock is needed, as no other thread can know
		// this object yet, and the engine is kept for a first rendering at 48000 Hz.
		auto * engine = soundfont->engineAt(48000);

		if ( engine == nullptr )
		{
			return nullptr;
		}

		std::vector< std::tuple< int, int, std::string > > presets;
		auto * font = fluid_synth_get_sfont_by_id(engine->synth, engine->fontId);

		if ( font != nullptr )
		{
			fluid_sfont_iteration_start(font);

			for ( auto * preset = fluid_sfont_iteration_next(font); preset != nullptr; preset = fluid_sfont_iteration_next(font) )
			{
				const char * name = fluid_preset_get_name(preset);
				presets.emplace_back(fluid_preset_get_banknum(preset), fluid_preset_get_num(preset), name != nullptr ? name : "");
			}
		}

		// Tuples compare by bank, then program, then name, which gives the index order that
		// presetName() promises whatever order the iteration used.
		std::sort(presets.begin(), presets.end());

		for ( auto & preset : presets )
		{
			soundfont->m_presetNames.push_back(std::move(std::get< 2 >(preset)));
		}

		return soundfont;
	}

	std::shared_ptr< Soundfont >
	Soundfont::fromFile (const std::filesystem::path & path)
	{
		if ( !IO::fileExists(path) )
		{
			Logging::log(Severity::Error, ClassId, "Soundfont::fromFile(), the file '" + path.string() + "' doesn't exist !");

			return nullptr;
		}

		const auto size = IO::filesize(path);

		// Checked before reading, so that an oversized file is never brought into memory.
		if ( size == 0 || size > MaximumFileSize )
		{
			Logging::log(Severity::Error, ClassId, "Soundfont::fromFile(), the file '" + path.string() + "' of " + std::to_string(size) + " bytes lies outside [1, " + std::to_string(MaximumFileSize) + "] bytes !");

			return nullptr;
		}

		std::vector< std::byte > bytes;

		if ( !IO::fileGetContents(path, bytes) )
		{
			Logging::log(Severity::Error, ClassId, "Soundfont::fromFile(), unable to read '" + path.string() + "' !");

			return nullptr;
		}

		return fromBytes(std::move(bytes));
	}

	std::string
	Soundfont::presetName (int index) const
	{
		if ( index < 0 || index >= this->presetCount() )
		{
			return {};
		}

		return m_presetNames[static_cast< size_t >(index)];
	}

	Soundfont::Engine *
	Soundfont::engineAt (uint32_t frequency)
	{
		if ( m_engine != nullptr && m_engine->frequency == frequency )
		{
			return m_engine.get();
		}

		// The old engine is released before the new one loads, so two copies of the synthesiser
		// never coexist. If the start then fails, no engine is left and the next call tries again.
		// Callers hold the render mutex or are the object's sole owner.
		m_engine.reset();

		auto engine = std::make_unique< Engine >();

		if ( !engine->start(m_bytes, frequency) )
		{
			return nullptr;
		}

		m_engine = std::move(engine);

		return m_engine.get();
	}

	bool
	Soundfont::render (const MIDISequence & sequence, Wave< int16_t > & wave, uint32_t frequency, const RenderLimits & limits, std::stop_token stopToken)
	{
		if ( frequency < MinimumFrequency || frequency > MaximumFrequency )
		{
			Logging::log(Severity::Error, ClassId, "Soundfont::render(), the frequency " + std::to_string(frequency) + " Hz lies outside [" + std::to_string(MinimumFrequency) + ", " + std::to_string(MaximumFrequency) + "] Hz !");

			return false;
		}

		const auto longest = sequence.duration() + MaximumTail;
		// The duration is capped just above the limit so that the conversion to an integer stays
		// in range: with a limit of 600 s at 48000 Hz, at most 28848000 frames. The size check
		// still receives the uncapped duration.
		const auto bodyFrames = static_cast< size_t >(std::ceil(std::min(sequence.duration(), limits.maximumDuration + 1.0) * frequency));
		const auto mostFrames = bodyFrames + static_cast< size_t >(MaximumTail * frequency);

		if ( !checkRenderSize(ClassId, "Soundfont::render()", longest, mostFrames, Channels::Stereo, limits) )
		{
			return false;
		}

		// Taken after the cheap checks, so a refused request does not wait for another rendering.
		// It is held to the end because engineAt() may destroy the engine in use.
		const std::lock_guard lock{m_renderMutex};
		auto * engine = this->engineAt(frequency);

		if ( engine == nullptr )
		{
			return false;
		}

		auto * synth = engine->synth;
		// A reused engine may keep programs, controllers and voices from earlier work; the reset
		// makes the result independent of it.
		fluid_synth_system_reset(synth);

		std::vector< float > output;
		output.reserve(bodyFrames * 2);
		bool stopped = false;

		/* Renders count frames at the end of the output, in blocks; false when a stop was requested. */
		const auto renderFrames = [&] (size_t count) {
			while ( count > 0 )
			{
				// Tested once per block, so a stop takes effect within 4096 frames of sound, about
				// 85 ms of audio at 48000 Hz.
				if ( stopToken.stop_requested() )
				{
					stopped = true;

					return false;
				}

				const auto block = std::min(count, BlockFrames);
				const auto offset = output.size();
				output.resize(offset + block * 2);
				// Left and right go to the same buffer at offsets 0 and 1 with a stride of 2,
				// which interleaves them directly.
				fluid_synth_write_float(synth, static_cast< int >(block), output.data() + offset, 0, 2, output.data() + offset, 1, 2);
				count -= block;
			}

			return true;
		};

		for ( const auto & event : sequence.events() )
		{
			// The output's length serves as the clock. An event at 0.5 s and 48000 Hz first needs
			// 24000 frames, rendered as five blocks of 4096 and one of 3520; further events at
			// that frame render nothing and are sent at once.
			const auto frame = static_cast< size_t >(std::llround(event.time * frequency));

			if ( frame > output.size() / 2 && !renderFrames(frame - output.size() / 2) )
			{
				break;
			}

			sendEvent(synth, event);
		}

		if ( !stopped && bodyFrames > output.size() / 2 )
		{
			// The result can be dropped because a stop is also recorded in the flag tested below.
			static_cast< void >(renderFrames(bodyFrames - output.size() / 2));
		}

		/* The tail: until a whole block is silent, or the longest tail. */
		for ( size_t tail = 0; !stopped && tail < static_cast< size_t >(MaximumTail * frequency); tail += BlockFrames )
		{
			const auto offset = output.size();

			if ( !renderFrames(BlockFrames) )
			{
				break;
			}

			const auto loudest = std::accumulate(output.begin() + static_cast< std::ptrdiff_t >(offset), output.end(), 0.0F, [] (float peak, float sample) {
				return std::max(peak, std::abs(sample));
			});

			// Quieter than one 16-bit step at full scale. The silent block itself stays in the
			// output.
			if ( loudest < 1.0F / 32768.0F )
			{
				break;
			}
		}

		fluid_synth_system_reset(synth);

		if ( stopped )
		{
			Logging::log(Severity::Warning, ClassId, "Soundfont::render(), stopped before the end !");

			return false;
		}

		// The result is built aside and handed over only here, so the earlier returns leave the
		// caller's wave alone.
		std::vector< int16_t > samples(output.size());
		std::transform(output.begin(), output.end(), samples.begin(), fromFloatSample< int16_t >);

		return wave.initialize(std::move(samples), Channels::Stereo, frequency);
	}
}
