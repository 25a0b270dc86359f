#pragma once

#include <cstddef>
#include <cstdint>

#include "Audio/AbstractObject.hpp"
#include "Base/WaveFactory/Wave.hpp"

namespace Ovl::Audio
{
	/**
	 * @brief One OpenAL buffer filled with 16-bit PCM from a wave, whole or one fixed-size chunk of it.
	 * @note Without an audio system it holds the placeholder name and every operation is a silent success (queries
	 * answer −1). Traces carry "AudioBuffer". The thread that drives the owning resource, with the context current.
	 */
	class Buffer final : public AbstractObject
	{
		public:

			static constexpr auto ClassId{"AudioBuffer"};

			/** @brief Generates the OpenAL buffer (an Error trace when it cannot). */
			Buffer () noexcept;

			~Buffer () override;

			Buffer (const Buffer & copy) = delete;
			Buffer (Buffer && other) = delete;
			Buffer & operator= (const Buffer & copy) = delete;
			Buffer & operator= (Buffer && other) = delete;

			/** @brief Whether the name is non-zero and OpenAL knows it as a buffer. */
			[[nodiscard]]
			bool isCreated () const noexcept override;

			/** @brief Deletes the OpenAL buffer; the object then reports not created. */
			void destroy () noexcept;

			/**
			 * @brief Uploads the wave, or with a chunk size above 0 the chunk at this index (counted in int16 samples;
			 * an index past the end gives the last, shorter chunk), at the wave's frequency.
			 * @return False with an Error for an empty wave, a channel count OpenAL has no 16-bit format for, or a
			 * refused upload; true without an audio system.
			 */
			bool feedData (const Base::WaveFactory::Wave< int16_t > & wave, size_t chunkIndex = 0, size_t chunkSize = 0) noexcept;

			/** @brief The buffer's frequency in Hz; −1 without an audio system or (with a Warning) when not created. */
			[[nodiscard]]
			int frequency () const noexcept;

			/** @brief The bits per sample; −1 as frequency(). */
			[[nodiscard]]
			int bits () const noexcept;

			/** @brief The channel count; −1 as frequency(). */
			[[nodiscard]]
			int channels () const noexcept;

			/** @brief The data size in bytes; −1 as frequency(). */
			[[nodiscard]]
			int size () const noexcept;

		private:

			/** @brief Reads one integer property of the buffer, with the query's Warning when not created. */
			[[nodiscard]]
			int query (int property, const char * propertyName) const noexcept;

			/* Whether OpenAL generated the name: a placeholder never deletes a buffer that later took its number. */
			bool m_generated{false};
	};

	/** @brief The first sample and the sample count of chunk index (the last chunk past the end) of a wave of sampleCount samples; the whole wave for chunk size 0. */
	struct BufferChunk
	{
		size_t first{0};
		size_t count{0};
	};

	[[nodiscard]]
	constexpr BufferChunk
	bufferChunk (size_t sampleCount, size_t chunkIndex, size_t chunkSize) noexcept
	{
		if ( chunkSize == 0 || sampleCount == 0 )
		{
			return {0, sampleCount};
		}

		const size_t chunkCount = (sampleCount + chunkSize - 1) / chunkSize;
		const size_t chunk = chunkIndex < chunkCount ? chunkIndex : chunkCount - 1;
		const size_t first = chunk * chunkSize;

		return {first, chunk == chunkCount - 1 ? sampleCount - first : chunkSize};
	}
}
