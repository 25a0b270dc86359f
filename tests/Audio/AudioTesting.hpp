#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/AbstractObject.hpp"
#include "Audio/Manager.hpp"
#include "Audio/OpenALExtensions.hpp"
#include "Base/WaveFactory/Wave.hpp"
#include "Support/ScratchDirectory.hpp"

namespace Ovl::Tests
{
	/** @brief Raises and lowers the audio service's availability flags around a device the tests opened themselves. */
	struct AudioLayerAccess
	{
		static void setAudioSystemAvailable (bool state) noexcept { Audio::Manager::s_audioSystemAvailable = state; }

		static void setAudioEnabled (bool state) noexcept { Audio::Manager::s_audioEnabled = state; }
	};
}

namespace Ovl::Tests::AudioTesting
{
	using Base::WaveFactory::Wave;

	constexpr uint32_t Frequency{48000};

	/**
	 * @brief Writes the OpenAL Soft configuration of the tests where ALSOFT_CONF points: the wave backend writing to
	 * "out.wav" beside it in 16 bits without dither, no limiter, no HRTF, then the extra lines (a "sources = N" of the
	 * case). OpenAL reads it at its first call in the process; ctest runs each case in a process of its own.
	 */
	inline
	void
	writeConfiguration (const std::string & extraLines = {})
	{
		const std::filesystem::path path{::getenv("ALSOFT_CONF")};
		std::ofstream file{path};
		file << "[general]\n"
			<< "drivers = wave\n"
			<< "hrtf = false\n"
			<< "dither = false\n"
			<< "output-limiter = false\n"
			<< extraLines << "\n"
			<< "[wave]\n"
			<< "file = " << (path.parent_path() / "out.wav").string() << "\n"
			<< "sample-type = int16\n";
	}

	/**
	 * @brief Makes OpenAL Soft read only a configuration of the tests (ALSOFT_CONF, with HOME and the XDG folders moved
	 * away from the machine's): no sound card, no dither, no limiter, no HRTF. OpenAL reads it once, at its first call
	 * in the process, so the suite installs it as a global environment before any case.
	 */
	class OpenALConfiguration final : public testing::Environment
	{
		public:

			explicit OpenALConfiguration (std::string extraLines = {}) : m_extraLines{std::move(extraLines)} {}

			void
			SetUp () override
			{
				const auto path = m_scratch.path() / "alsoft.conf";
				::setenv("ALSOFT_CONF", path.c_str(), 1);
				writeConfiguration(m_extraLines);
				::setenv("HOME", m_scratch.path().c_str(), 1);
				::setenv("XDG_CONFIG_HOME", m_scratch.path().c_str(), 1);
				::setenv("XDG_CONFIG_DIRS", m_scratch.path().c_str(), 1);
			}

		private:

			ScratchDirectory m_scratch;
			std::string m_extraLines;
	};

	/**
	 * @brief A loopback device (stereo, 16-bit, 48 kHz) with its context current, EFX installed and the availability
	 * flag raised: what it mixes is rendered at once with render().
	 */
	class LoopbackDevice final
	{
		public:

			LoopbackDevice ()
			{
				if ( !Audio::OpenAL::installExtensionLoopback() )
				{
					return;
				}

				m_device = Audio::OpenAL::alcLoopbackOpenDeviceSOFT(nullptr);

				if ( m_device == nullptr )
				{
					return;
				}

				const ALCint attributes[]{
					ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT,
					ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
					ALC_FREQUENCY, static_cast< ALCint >(Frequency),
					0
				};

				m_context = ::alcCreateContext(m_device, attributes);

				if ( m_context == nullptr || ::alcMakeContextCurrent(m_context) != ALC_TRUE )
				{
					return;
				}

				Audio::OpenAL::installExtensionEFX(m_device);
				AudioLayerAccess::setAudioSystemAvailable(true);
			}

			LoopbackDevice (const LoopbackDevice &) = delete;
			LoopbackDevice & operator= (const LoopbackDevice &) = delete;

			~LoopbackDevice ()
			{
				AudioLayerAccess::setAudioSystemAvailable(false);
				::alcMakeContextCurrent(nullptr);

				if ( m_context != nullptr )
				{
					::alcDestroyContext(m_context);
				}

				if ( m_device != nullptr )
				{
					::alcCloseDevice(m_device);
				}
			}

			[[nodiscard]]
			bool ready () const noexcept { return m_context != nullptr && ::alcGetCurrentContext() == m_context; }

			[[nodiscard]]
			ALCdevice * device () const noexcept { return m_device; }

			/** @brief Mixes the next frames of the device into a stereo wave. */
			[[nodiscard]]
			Wave< int16_t >
			render (size_t frames) const
			{
				std::vector< int16_t > samples(frames * 2);
				Audio::OpenAL::alcRenderSamplesSOFT(m_device, samples.data(), static_cast< ALCsizei >(frames));

				Wave< int16_t > wave;
				static_cast< void >(wave.initialize(std::move(samples), 2, Frequency));

				return wave;
			}

		private:

			ALCdevice * m_device{nullptr};
			ALCcontext * m_context{nullptr};
	};

	/** @brief A plain OpenAL source standing for the engine's source where a test needs only its name. */
	class RawSource final : public Audio::AbstractObject
	{
		public:

			RawSource () noexcept { ::alGenSources(1, this->identifierPointer()); }

			~RawSource () override
			{
				::alSourceStop(this->identifier());
				::alSourcei(this->identifier(), AL_BUFFER, 0);
				::alDeleteSources(1, this->identifierPointer());
			}

			RawSource (const RawSource &) = delete;
			RawSource & operator= (const RawSource &) = delete;

			[[nodiscard]]
			bool isCreated () const noexcept override { return ::alIsSource(this->identifier()) == AL_TRUE; }
	};

	/** @brief A plain OpenAL buffer holding a mono wave (a test's own upload, independent of Audio::Buffer). */
	class RawBuffer final
	{
		public:

			explicit RawBuffer (const Wave< int16_t > & wave) noexcept
			{
				::alGenBuffers(1, &m_name);
				::alBufferData(m_name, wave.channelCount() == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, wave.data().data(), static_cast< ALsizei >(wave.sampleCount() * sizeof(int16_t)), static_cast< ALsizei >(wave.frequency()));
			}

			~RawBuffer () { ::alDeleteBuffers(1, &m_name); }

			RawBuffer (const RawBuffer &) = delete;
			RawBuffer & operator= (const RawBuffer &) = delete;

			[[nodiscard]]
			ALuint name () const noexcept { return m_name; }

		private:

			ALuint m_name{0};
	};

	/** @brief A mono sine of this frequency and amplitude (full scale 1) lasting seconds at the test frequency. */
	[[nodiscard]]
	inline
	Wave< int16_t >
	sine (double hertz, double seconds, double amplitude = 0.5)
	{
		const auto frames = static_cast< size_t >(seconds * Frequency);
		std::vector< int16_t > samples(frames);

		for ( size_t frame = 0; frame < frames; ++frame )
		{
			samples[frame] = static_cast< int16_t >(std::lround(amplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * hertz * static_cast< double >(frame) / Frequency)));
		}

		Wave< int16_t > wave;
		static_cast< void >(wave.initialize(std::move(samples), 1, Frequency));

		return wave;
	}

	/** @brief The root mean square of one channel over frames [first, last), in full-scale units. */
	[[nodiscard]]
	inline
	double
	rms (const Wave< int16_t > & wave, size_t first, size_t last, size_t channel)
	{
		const size_t channels = wave.channelCount();
		last = std::min(last, wave.frameCount());
		double sum = 0.0;

		for ( size_t frame = first; frame < last; ++frame )
		{
			const double value = wave.data()[frame * channels + channel] / 32768.0;
			sum += value * value;
		}

		return last > first ? std::sqrt(sum / static_cast< double >(last - first)) : 0.0;
	}

	/** @brief The bytes of a file, read without the code under test. */
	[[nodiscard]]
	inline
	std::vector< uint8_t >
	readBytes (const std::filesystem::path & path)
	{
		std::ifstream file{path, std::ios::binary};

		return {std::istreambuf_iterator< char >{file}, std::istreambuf_iterator< char >{}};
	}

	/** @brief The little-endian unsigned field of this size at this offset of a file's bytes (a WAV header's). */
	[[nodiscard]]
	inline
	uint32_t
	littleEndianField (const std::vector< uint8_t > & bytes, size_t offset, size_t size = 4)
	{
		uint32_t value = 0;

		for ( size_t index = 0; index < size; ++index )
		{
			value |= static_cast< uint32_t >(bytes.at(offset + index)) << (8U * index);
		}

		return value;
	}

	/** @brief A wave writer's file (16-bit PCM or 32-bit float, by its header's bits per sample) as 16-bit samples; empty when it holds no data chunk. */
	[[nodiscard]]
	inline
	Wave< int16_t >
	wavePCMOrFloat (const std::vector< uint8_t > & bytes)
	{
		const std::string text(bytes.begin(), bytes.end());
		const auto data = text.find("data");
		Wave< int16_t > wave;

		if ( bytes.size() < 44 || data == std::string::npos )
		{
			return wave;
		}

		const auto bits = littleEndianField(bytes, 34, 2);
		const size_t first = data + 8;
		std::vector< int16_t > samples((bytes.size() - first) / (bits / 8));

		for ( size_t index = 0; index < samples.size(); ++index )
		{
			if ( bits == 32 )
			{
				float value = 0.0F;
				std::memcpy(&value, bytes.data() + first + index * 4, 4);
				samples[index] = static_cast< int16_t >(std::lround(std::clamp(value, -1.0F, 1.0F) * 32767.0F));
			}
			else
			{
				std::memcpy(&samples[index], bytes.data() + first + index * 2, 2);
			}
		}

		static_cast< void >(wave.initialize(std::move(samples), static_cast< uint8_t >(littleEndianField(bytes, 22, 2)), littleEndianField(bytes, 24)));

		return wave;
	}

	/** @brief What OpenAL's wave writer wrote ("out.wav" beside the configuration), once its device closed. */
	[[nodiscard]]
	inline
	Wave< int16_t >
	waveWriterOutput ()
	{
		return wavePCMOrFloat(readBytes(std::filesystem::path{::getenv("ALSOFT_CONF")}.parent_path() / "out.wav"));
	}

	/** @brief 20 log10 of a ratio of amplitudes. */
	[[nodiscard]]
	inline
	double
	decibels (double ratio)
	{
		return 20.0 * std::log10(ratio);
	}
}
