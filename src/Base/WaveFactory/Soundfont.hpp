#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "MIDISequence.hpp"
#include "Wave.hpp"

namespace Ovl::Base::WaveFactory
{
	/**
	 * @brief A parsed SoundFont 2 bank that renders MIDI sequences through the FluidSynth synthesiser.
	 * @note The bank keeps its file bytes; the synthesiser reads the bank from them (sample data as presets are
	 * selected) and never from the disk. A bank is shared by whoever renders with it: render() serialises the
	 * renderings of one bank with its own lock, and every other operation may be called from any thread. Messages go
	 * under "WaveFactory::Soundfont"; the synthesiser's own errors and warnings under "WaveFactory::FluidSynth".
	 */
	class Soundfont final
	{
		public:

			static constexpr auto ClassId{"WaveFactory::Soundfont"};
			/** @brief The largest bank read (the parser counts its bytes in 31 bits). */
			static constexpr uint64_t MaximumFileSize{2147483647};
			/** @brief The output frequencies the synthesiser accepts. */
			static constexpr uint32_t MinimumFrequency{8000};
			static constexpr uint32_t MaximumFrequency{96000};
			/** @brief The longest tail rendered after the last event, while voices still sound. */
			static constexpr double MaximumTail{3.0};

			Soundfont (const Soundfont & copy) = delete;
			Soundfont (Soundfont && other) = delete;
			Soundfont & operator= (const Soundfont & copy) = delete;
			Soundfont & operator= (Soundfont && other) = delete;

			~Soundfont ();

			/** @brief Parses a bank held in memory; null after a message when the bytes are not a SoundFont 2 bank. */
			[[nodiscard]]
			static std::shared_ptr< Soundfont > fromBytes (std::vector< std::byte > bytes);

			/** @brief Reads and parses a bank file; null after a message (missing, empty, too large or invalid file). */
			[[nodiscard]]
			static std::shared_ptr< Soundfont > fromFile (const std::filesystem::path & path);

			/** @brief The number of presets of the bank. */
			[[nodiscard]]
			int presetCount () const noexcept { return static_cast< int >(m_presetNames.size()); }

			/** @brief The name of a preset, in bank then program order; empty outside [0, presetCount()). */
			[[nodiscard]]
			std::string presetName (int index) const;

			/** @brief The size of the bank's bytes. */
			[[nodiscard]]
			size_t byteSize () const noexcept { return m_bytes.size(); }

			/**
			 * @brief Renders a sequence as a stereo wave at the frequency, then lets the voices ring out (up to MaximumTail).
			 * @return False after a message for a frequency outside [MinimumFrequency, MaximumFrequency], a result beyond
			 * the limits, or a stop requested through the token; the wave is then untouched.
			 */
			bool render (const MIDISequence & sequence, Wave< int16_t > & wave, uint32_t frequency, const RenderLimits & limits = {}, std::stop_token stopToken = {});

		private:

			struct Engine;

			explicit Soundfont (std::vector< std::byte > && bytes);

			/** @brief A synthesiser at the frequency with the bank loaded, reusing the last one when it matches. */
			Engine * engineAt (uint32_t frequency);

			std::vector< std::byte > m_bytes;
			std::vector< std::string > m_presetNames;
			std::mutex m_renderMutex;
			std::unique_ptr< Engine > m_engine;
	};
}
