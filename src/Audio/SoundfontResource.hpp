#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>

#include <json/value.h>

#include "Base/ClassIdentity.hpp"
#include "Base/WaveFactory/Soundfont.hpp"
#include "Resources/ResourceTrait.hpp"

namespace Ovl::Audio
{
	/**
	 * @brief A SoundFont 2 bank that music renders its MIDI files through, in the "SoundBanks" store: an ".sf2" file,
	 * or a JSON definition whose "file" names a bank of the "data-stores/SoundBanks" store of the data directories.
	 * @note The default soundfont is an empty bank (no presets) that renders nothing. The loading thread parses the
	 * bank; once the load ended the bank is only read, and renderings through it are serialised by the bank itself.
	 * Messages go under "SoundfontResource".
	 */
	class SoundfontResource final : public Resources::ResourceTrait
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("SoundfontResource");

			/** @brief The resource's complexity rank among the resource classes (a leaf). */
			static constexpr uint8_t Complexity{0};

			/** @brief Where the "file" of a JSON definition is looked for, in each data directory. */
			static constexpr auto StoreDirectory{"data-stores/SoundBanks"};

			/** @brief The first file size the parser cannot count (2^31 bytes). */
			static constexpr uint64_t SizeLimit{uint64_t{1} << 31};

			SoundfontResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			SoundfontResource (const SoundfontResource & copy) = delete;
			SoundfontResource (SoundfontResource && other) = delete;
			SoundfontResource & operator= (const SoundfontResource & copy) = delete;
			SoundfontResource & operator= (SoundfontResource && other) = delete;

			~SoundfontResource () override = default;

			/** @brief The default soundfont: loaded at once, without a bank. */
			bool load () override;

			/** @brief Reads an SF2 bank; a path ending exactly in ".json" is read as a definition instead. */
			bool load (const std::filesystem::path & filepath) override;

			/** @brief A definition: "file" names a bank of the "data-stores/SoundBanks" store, found in the data directories. */
			bool load (const Json::Value & data) override;

			/** @brief The object and the bank's bytes. */
			[[nodiscard]]
			size_t memoryOccupied () const noexcept override;

			/** @brief The bank's preset count; 0 without a bank. Once the load ended. */
			[[nodiscard]]
			int presetCount () const noexcept;

			/** @brief The name of the preset at this index; empty without a bank or outside [0, presetCount()). Once the load ended. */
			[[nodiscard]]
			std::string presetName (int index) const;

			/** @brief The parsed bank; empty for the default soundfont or a failed load. Once the load ended. */
			[[nodiscard]]
			const std::shared_ptr< Base::WaveFactory::Soundfont > & soundfont () const noexcept { return m_soundfont; }

		private:

			/* Nothing to wait for and nothing to upload. */
			bool onDependenciesLoaded (const std::stop_token & /*stopToken*/) override { return true; }

			/** @brief Reads and parses a bank file; false after an Error (unopenable, empty, too large, unreadable or invalid). */
			bool readSoundfont (const std::filesystem::path & filepath);

			/* The bank holds the file's bytes: the synthesiser reads its samples from them. */
			std::shared_ptr< Base::WaveFactory::Soundfont > m_soundfont;
	};
}
