#pragma once

#include <cstdint>

#include "FileFormatInterface.hpp"

namespace Ovl::Base::WaveFactory
{
	/** @brief Runs procedural-sound scripts (SFXScript) from JSON files (read only), at the read options' frequency. */
	class FileFormatSFXScript final : public FileFormatInterface
	{
		public:

			static constexpr auto ClassId{"WaveFactory::FileFormatSFXScript"};
			/** @brief The largest script file read (1 MiB). */
			static constexpr uint64_t MaximumFileSize{uint64_t{1} << 20};
			/** @brief The deepest JSON nesting accepted. */
			static constexpr int32_t StackLimit{32};

			/** @copydoc FileFormatInterface::readStream */
			bool readStream (IO::ByteStream & stream, Wave< int16_t > & wave, const ReadOptions & options) override;

			/** @brief Refuses: scripts are a read-only format. */
			bool writeStream (IO::ByteStream & stream, const Wave< int16_t > & wave, const WriteOptions & options) const override;
	};
}
