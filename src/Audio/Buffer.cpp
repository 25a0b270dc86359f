/*
 * Owns one OpenAL buffer name and moves 16-bit samples into it. The constructor takes either a
 * placeholder or a generated name, and a flag remembers which, so destroy() deletes generated
 * names alone. feedData() settles the format and the chunk before the upload, and the property
 * getters share the checks in query().
 */
#include "Buffer.hpp"

#include <AL/al.h>

#include "Audio/Manager.hpp"
#include "Audio/Utility.hpp"
#include "Tracer.hpp"

namespace Ovl::Audio
{
	Buffer::Buffer () noexcept
	{
		if ( !Manager::isAudioSystemAvailable() )
		{
			this->setIdentifier(Placeholder);

			return;
		}

		const bool generated = generateObject(::alGenBuffers, *this->identifierPointer(), "alGenBuffers()", __FILE__, __LINE__);
		// Follows the name, not the returned result, so a non-zero name is still deleted when
		// generateObject() reports a failure.
		m_generated = this->identifier() != 0;

		if ( !generated )
		{
			TraceError{ClassId} << "Unable to create a buffer object !";
		}
	}

	Buffer::~Buffer ()
	{
		this->destroy();
	}

	bool
	Buffer::isCreated () const noexcept
	{
		return this->identifier() != 0 && ::alIsBuffer(this->identifier()) == AL_TRUE;
	}

	void
	Buffer::destroy () noexcept
	{
		if ( m_generated && ::alIsBuffer(this->identifier()) == AL_TRUE )
		{
			::alDeleteBuffers(1, this->identifierPointer());
		}

		// Makes a second call harmless, such as the destructor running after an explicit
		// destroy().
		m_generated = false;
		this->setIdentifier(0);
	}

	bool
	Buffer::feedData (const Base::WaveFactory::Wave< int16_t > & wave, size_t chunkIndex, size_t chunkSize) noexcept
	{
		if ( wave.sampleCount() == 0 )
		{
			TraceError{ClassId} << "Wave object is not usable to load in buffer.";

			return false;
		}

		if ( !Manager::isAudioSystemAvailable() )
		{
			// An empty wave has already failed above, so it is refused with or without an audio
			// system.
			return true;
		}

		ALenum format = 0;

		switch ( wave.channelCount() )
		{
			case 0 :
				TraceError{ClassId} << "Unsupported number of channels.";

				return false;

			case 1 :
				format = AL_FORMAT_MONO16;
				break;

			case 2 :
				format = AL_FORMAT_STEREO16;
				break;

			default :
				/* No 16-bit format: OpenAL refuses the upload below. */
				break;
		}

		// With 10 samples and a chunk size of 4 there are 3 chunks: index 2 gives first 8 and
		// count 2, so 4 bytes are uploaded, and index 7 gives that same last chunk.
		const auto chunk = bufferChunk(wave.sampleCount(), chunkIndex, chunkSize);

		::alBufferData(this->identifier(), format, wave.data().data() + chunk.first, static_cast< ALsizei >(chunk.count * sizeof(int16_t)), static_cast< ALsizei >(wave.frequency()));

		if ( alGetErrors("alBufferData()", __FILE__, __LINE__) )
		{
			TraceError{ClassId} << "Unable to load data to OpenAL buffer !";

			return false;
		}

		return true;
	}

	int
	Buffer::query (int property, const char * propertyName) const noexcept
	{
		// Tested before isCreated(), so a placeholder answers −1 without the warning below.
		if ( !Manager::isAudioSystemAvailable() )
		{
			return -1;
		}

		if ( !this->isCreated() )
		{
			TraceWarning{ClassId} << "Trying to get " << propertyName << " from an unloaded audio source !";

			return -1;
		}

		ALint value = 0;
		::alGetBufferi(this->identifier(), property, &value);

		return value;
	}

	int Buffer::frequency () const noexcept { return this->query(AL_FREQUENCY, "frequency"); }

	int Buffer::bits () const noexcept { return this->query(AL_BITS, "bits"); }

	int Buffer::channels () const noexcept { return this->query(AL_CHANNELS, "channels"); }

	int Buffer::size () const noexcept { return this->query(AL_SIZE, "size"); }
}
