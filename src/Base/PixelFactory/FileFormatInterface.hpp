#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <stop_token>
#include <string_view>
#include <utility>

#include "Base/ByteStream.hpp"
#include "Base/Logging.hpp"
#include "Pixmap.hpp"

namespace Ovl::Base::PixelFactory
{
	/**
	 * @brief The largest picture the readers decode unless told otherwise: 2^27 pixels (16384 x 8192, 512 MiB as RGBA).
	 * A picture past it is refused from its header, before anything is allocated for its pixels.
	 */
	inline constexpr uint64_t DefaultMaxPixels{uint64_t{1} << 27};
	/** @brief The setting that holds the pixel budget of every picture the engine reads. */
	inline constexpr auto MaxPixelsKey{"Core/Import/ImageMaxPixels"};

	/**
	 * @brief What the pictures of one model may hold together, counted as the RGBA bytes of each picture admitted (its
	 * width x height x 4): a picture that would take the total past the capacity is refused from its header. What is
	 * counted stays counted for the life of the account: a model's pictures are read once.
	 * @note Shared by the loading threads of one model's pictures: any thread.
	 */
	class PictureAccount final
	{
		public:

			/**
			 * @param capacity The bytes the pictures may hold together.
			 * @param owner What the refusals name as the pictures' owner (a model's path).
			 * @param setting The setting that holds the capacity, named in the refusals (may be empty).
			 */
			PictureAccount (uint64_t capacity, std::string owner, std::string setting = {}) noexcept
				: m_capacity{capacity},
				m_owner{std::move(owner)},
				m_setting{std::move(setting)}
			{

			}

			/**
			 * @brief Counts the bytes of one more picture.
			 * @return False, after one Error under the tag naming the picture, the owner and the budget, when they do not fit;
			 * nothing is then counted.
			 */
			bool
			reserve (const char * tag, std::string_view picture, uint64_t bytes)
			{
				auto held = m_held.load(std::memory_order_relaxed);

				do
				{
					if ( bytes > m_capacity || held > m_capacity - bytes )
					{
						std::string message{"The picture"};

						if ( !picture.empty() )
						{
							message.append(" '").append(picture).append("'");
						}

						message.append(" needs " + std::to_string(bytes) + " bytes, and the pictures of '" + m_owner + "' hold " + std::to_string(held) +
							" bytes already: together above their budget of " + std::to_string(m_capacity) + " bytes");

						if ( !m_setting.empty() )
						{
							message.append(" (").append(m_setting).append(")");
						}

						Logging::log(Severity::Error, tag, message + ", refused !");

						return false;
					}
				}
				while ( !m_held.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed) );

				return true;
			}

			/** @brief The bytes counted so far. */
			[[nodiscard]]
			uint64_t held () const noexcept { return m_held.load(std::memory_order_relaxed); }

			/** @brief The bytes the pictures may hold together. */
			[[nodiscard]]
			uint64_t capacity () const noexcept { return m_capacity; }

		private:

			const uint64_t m_capacity;
			const std::string m_owner;
			const std::string m_setting;
			std::atomic< uint64_t > m_held{0};
	};

	/** @brief What a reader may decode: a pixel budget for each picture, and the account of the pictures it belongs with. */
	struct DecodeBudget
	{
		/** @brief The largest width x height decoded. */
		uint64_t maxPixels{DefaultMaxPixels};
		/** @brief The account the picture's RGBA bytes are counted on, or null. */
		PictureAccount * account{nullptr};
		/** @brief What the refusals name: the file's path, or what holds the picture; may be empty. */
		std::string source{};
	};

	namespace Internal
	{
		/** @brief Logs a codec's refusal with the severity Error under its tag and returns false. */
		inline
		bool
		codecFailure (const char * tag, std::string_view message)
		{
			Logging::log(Severity::Error, tag, message);

			return false;
		}

		/**
		 * @brief Whether a picture of the dimensions a header declares may be decoded: within the pixel budget, then
		 * counted on the budget's account. Called before anything is allocated for the pixels.
		 * @return False after one Error under the tag: "The picture '<source>' is <W>x<H> (<N> pixels), above the budget
		 * of <M> pixels (Core/Import/ImageMaxPixels), refused !", or the account's refusal.
		 */
		inline
		bool
		admitPicture (const char * tag, const DecodeBudget & budget, uint64_t width, uint64_t height)
		{
			const auto pixels = width * height;

			if ( width > UINT32_MAX || height > UINT32_MAX || pixels > budget.maxPixels )
			{
				std::string message{"The picture"};

				if ( !budget.source.empty() )
				{
					message.append(" '").append(budget.source).append("'");
				}

				message.append(" is " + std::to_string(width) + "x" + std::to_string(height) + " (" + std::to_string(pixels) + " pixels), above the budget of " +
					std::to_string(budget.maxPixels) + " pixels (" + MaxPixelsKey + "), refused !");

				return codecFailure(tag, message);
			}

			return budget.account == nullptr || budget.account->reserve(tag, budget.source, pixels * 4);
		}
	}

	/** @brief What is done to a freshly decoded pixmap; all zero changes nothing. */
	struct ReadOptions
	{
		/** @brief Reverses the row order. */
		bool flipVertically{false};
		/** @brief Multiplies the colour channels by alpha (pixmaps with 2 or 4 channels only). */
		bool premultiplyAlpha{false};
		/** @brief 0 keeps the decoded layout; a channel mode converts to it. */
		ChannelMode channelMode{0};
		/** @brief The largest width x height decoded: a larger picture is refused from its header. */
		uint64_t maxPixels{DefaultMaxPixels};
		/** @brief The account the picture is counted on with the others of its model, or null. */
		PictureAccount * account{nullptr};
		/**
		 * @brief The load's stop token, handed to the codec (FileFormatInterface::setStopToken()): the readers that decode
		 * row by row look at it at each row and give up silently; FileIO::read() tells the read cancelled.
		 */
		std::stop_token stopToken{};
	};

	/** @brief Encoder settings; each writer reads only the fields of its format. */
	struct WriteOptions
	{
		/** @brief Rows are written bottom row first (Targa, Radiance HDR, PNG, JPEG). */
		bool flipVertically{false};
		/** @brief JPEG quality, clamped to 0..100. */
		int32_t jpegQuality{75};
		/** @brief JPEG chroma subsampling: 0 the library default, 1 = 4:4:4, 2 = 4:2:2, 3 = 4:2:0. */
		uint8_t jpegChromaSubsampling{0};
		/** @brief JPEG progressive scan script. */
		bool jpegProgressive{false};
		/** @brief JPEG optimised Huffman tables. */
		bool jpegOptimizeCoding{true};
		/** @brief PNG zlib level, clamped to 0..9. */
		int32_t pngCompressionLevel{6};
		/** @brief PNG filter: 0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth, any other value all filters (adaptive). */
		uint8_t pngFilter{5};
		/** @brief PNG Adam7 interlacing. */
		bool pngInterlace{false};
		/** @brief Targa run-length encoded image types. */
		bool targaRLE{false};
	};

	/**
	 * @brief The contract of an image codec. A codec holds no state but its decode budget: one is made for each call.
	 * @note readStream() reads the image from the stream's position (the stream is the whole image) into the
	 * pixmap, top row first, or logs and returns false; it reads the dimensions from the header and refuses a picture
	 * past the budget (Internal::admitPicture) before it allocates or decodes. writeStream() appends the complete file
	 * to the stream or logs and returns false; it never changes the pixmap.
	 */
	template< PixelElement data_t, typename dimension_t = uint32_t >
	class FileFormatInterface
	{
		public:

			FileFormatInterface () noexcept = default;
			FileFormatInterface (const FileFormatInterface & copy) = default;
			FileFormatInterface (FileFormatInterface && other) noexcept = default;
			FileFormatInterface & operator= (const FileFormatInterface & copy) = default;
			FileFormatInterface & operator= (FileFormatInterface && other) noexcept = default;

			virtual ~FileFormatInterface () = default;

			/** @brief Sets what readStream() may decode (the default budget otherwise). */
			void setBudget (DecodeBudget budget) { m_budget = std::move(budget); }

			/** @brief What readStream() may decode. */
			[[nodiscard]]
			const DecodeBudget & budget () const noexcept { return m_budget; }

			/** @brief Decodes the stream into the pixmap; false (after a message) on failure. */
			virtual bool readStream (IO::ByteStream & stream, Pixmap< data_t, dimension_t > & pixmap) = 0;

			/** @brief Encodes the pixmap onto the stream; false (after a message) on failure. */
			virtual bool writeStream (IO::ByteStream & stream, const Pixmap< data_t, dimension_t > & pixmap, const WriteOptions & options) const = 0;

			/** @brief The stop token the next readStream() looks at (JPEG, PNG, Targa and Radiance HDR rows). */
			void setStopToken (std::stop_token stopToken) noexcept { m_stopToken = std::move(stopToken); }

		protected:

			/** @brief Whether the header's dimensions may be decoded (Internal::admitPicture under the codec's tag). */
			[[nodiscard]]
			bool admits (const char * tag, uint64_t width, uint64_t height) const { return Internal::admitPicture(tag, m_budget, width, height); }

			/** @brief Whether the read was asked to stop. */
			[[nodiscard]]
			bool stopRequested () const noexcept { return m_stopToken.stop_requested(); }

		private:

			DecodeBudget m_budget{};
			std::stop_token m_stopToken;
	};
}
