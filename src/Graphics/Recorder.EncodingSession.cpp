/* The software recording session: its frame queue, its VP9 encoder (libvpx), its IVF file and its encoding thread. */

#include "Recorder.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include "Base/IO.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		// Turns captured BGRA frames into a VP9 video in an IVF file, on a dedicated thread.
		// start() opens a partial file, sets up the encoder, writes the header and launches the
		// thread last. Frames enter through pushFrame(), the thread converts each to I420, encodes
		// it at its constant-rate index and returns its bytes to a recycle pool. Queue and pool
		// share m_queueLock, while counters and the speed are atomics read from other threads.
		// After a stop request the thread drains the queue, flushes the encoder, patches the frame
		// count and renames the partial file to the target.
		constexpr auto TracerTag{Recorder::TracerTag};

		/* The IVF header: "DKIF", version 0, 32 bytes, FourCC, size, time base, frame count (offset 24), unused. */
		constexpr size_t IVFFileHeaderSize{32};
		// patchIVFFrameCount() seeks here once the real count is known. It has to match the offset
		// at which writeIVFFileHeader() stores its provisional 0.
		constexpr long IVFFrameCountOffset{24};
		constexpr size_t IVFFrameHeaderSize{12};

		// Upper limit for adaptSpeed(). A higher cpuUsed value encodes faster at a lower quality,
		// so the preset's base speed is the slow end of the range and this is the fast end.
		constexpr int32_t FastestSpeed{5};
		// The encoder may hold this many pictures before it returns a packet, which is why
		// finalize() has to flush it and why packets are written with their own timestamp.
		constexpr uint32_t LagInFrames{16};
		constexpr uint32_t TileColumnsLog2{2};

		using SteadyClock = std::chrono::steady_clock;

		// Writes the low size_v bytes of the value, lowest first, whatever the byte order of the
		// host. With size_v = 2, 1920 (0x0780) becomes 0x80, 0x07. Higher bytes are dropped
		// without notice, so the caller picks a size that holds the value.
		template< size_t size_v >
		void
		storeLittleEndian (uint8_t * destination, uint64_t value) noexcept
		{
			for ( size_t index = 0; index < size_v; ++index )
			{
				destination[index] = static_cast< uint8_t >(value >> (8 * index));
			}
		}

		[[nodiscard]]
		std::string
		systemErrorText (int errorNumber)
		{
			return std::error_code{errorNumber, std::generic_category()}.message();
		}

		/* Target bitrate (kbit/s) and base speed of a preset. */
		struct PresetParameters
		{
			uint32_t targetBitrate;
			int32_t baseSpeed;
		};

		// The switch has no default, so a compiler can warn when a new preset is not handled. A
		// value outside the enumeration falls through to the Medium figures, the same fallback as
		// qualityPresetToString().
		[[nodiscard]]
		PresetParameters
		presetParameters (Recorder::QualityPreset preset) noexcept
		{
			switch ( preset )
			{
				case Recorder::QualityPreset::Low :
					return {2000, 4};

				case Recorder::QualityPreset::Medium :
					return {5000, 3};

				case Recorder::QualityPreset::High :
					return {12000, 2};

				case Recorder::QualityPreset::Ultra :
					return {25000, 1};
			}

			return {5000, 3};
		}
	}

	/** @brief The libvpx encoder context and its I420 input picture. */
	struct Recorder::EncodingSession::Encoder
	{
		vpx_codec_ctx_t context{};
		vpx_image_t picture{};
		// Tells releaseEncoder() whether the picture owns memory: the encoder is created before
		// the picture, so a failed set-up can leave one without the other.
		bool pictureAllocated{false};
	};

	const char *
	Recorder::qualityPresetToString (QualityPreset preset) noexcept
	{
		switch ( preset )
		{
			case QualityPreset::Low :
				return "Low";

			case QualityPreset::Medium :
				return "Medium";

			case QualityPreset::High :
				return "High";

			case QualityPreset::Ultra :
				return "Ultra";
		}

		return "Medium";
	}

	Recorder::EncodingSession::EncodingSession (uint32_t width, uint32_t height, uint32_t frameRate, uint32_t maxQueuedFrames) noexcept
		: m_width{width}, m_height{height}, m_frameRate{frameRate}, m_maxQueuedFrames{maxQueuedFrames}
	{

	}

	Recorder::EncodingSession::~EncodingSession ()
	{
		/* The thread encodes what is still queued and finalises the file before it ends. */
		m_thread.requestStop();
		// The join comes before the two releases below because the thread uses the encoder and the
		// file until it ends. After a normal end finalize() has already released both, and the two
		// calls find nothing to do.
		m_thread.join();

		this->releaseEncoder();
		this->closeOutput();
	}

	/* ---- Set-up. ---- */

	bool
	Recorder::EncodingSession::start (const EncodingSettings & settings)
	{
		m_showInformation = settings.showInformation;
		// A null conversion selects the scalar routine, so the encoding thread can call
		// m_conversion without a check.
		m_conversion = settings.conversion != nullptr ? settings.conversion : &BGRAToI420_Scalar;
		m_path = settings.path;
		m_partialPath = settings.path;
		m_partialPath += PartialSuffix;

		if ( !this->openOutputFile() )
		{
			TraceError{TracerTag} << "Unable to open output file " << m_path.string() << " !";

			// Returns without fail(): no file was opened, and discardOutput() would remove
			// whatever entry already stands at the partial path.
			return false;
		}

		// Common exit for each failure after the file is open. It frees the encoder and deletes
		// the partial file, so a refused recording leaves nothing behind and an existing file at
		// the target is untouched.
		const auto fail = [this] () {
			this->releaseEncoder();
			this->discardOutput();

			return false;
		};

		if ( !this->configureEncoder(settings.preset, settings.keptSpeed) )
		{
			return fail();
		}

		// An alignment of 1 keeps the rows free of padding. m_conversion receives the three planes
		// without their strides, so it depends on tightly packed rows.
		if ( vpx_img_alloc(&m_encoder->picture, VPX_IMG_FMT_I420, m_width, m_height, 1) == nullptr )
		{
			TraceError{TracerTag} << "VPX image allocation failed !";

			return fail();
		}

		m_encoder->pictureAllocated = true;

		if ( !this->writeIVFFileHeader() )
		{
			TraceError{TracerTag} << "Failed to write IVF file header !";

			return fail();
		}

		// Started last, since the thread uses the encoder, the picture and the file without
		// checking that they were set up.
		if ( !m_thread.start([this] (std::stop_token stopToken) { this->encodingThreadFunc(stopToken); }) )
		{
			TraceError{TracerTag} << "Unable to start the encoding thread: the recording is refused !";

			return fail();
		}

		return true;
	}

	void
	Recorder::EncodingSession::requestStop () noexcept
	{
		m_thread.requestStop();
	}

	// Builds the encoder in a local object and hands it to m_encoder only after the codec is
	// initialised. On failure m_encoder stays null, so releaseEncoder() never destroys a context
	// that was not initialised.
	bool
	Recorder::EncodingSession::configureEncoder (QualityPreset preset, int32_t keptSpeed)
	{
		auto encoder = std::make_unique< Encoder >();
		vpx_codec_enc_cfg_t configuration{};

		if ( vpx_codec_enc_config_default(vpx_codec_vp9_cx(), &configuration, 0) != VPX_CODEC_OK )
		{
			TraceError{TracerTag} << "Unable to get default VP9 encoder configuration !";

			return false;
		}

		const auto parameters = presetParameters(preset);
		// A quarter of the hardware threads goes to the encoder, and never fewer than two: 16 give
		// 4, 8 give 2. The standard allows 0 when the number is unknown, which also ends up as 2.
		const auto concurrency = std::thread::hardware_concurrency() / 4;

		configuration.g_w = m_width;
		configuration.g_h = m_height;
		// One tick lasts one frame period, so the constant-rate index of a frame is directly its
		// timestamp and each picture has a duration of 1.
		configuration.g_timebase = {1, static_cast< int >(m_frameRate)};
		configuration.g_error_resilient = 1;
		configuration.g_lag_in_frames = LagInFrames;
		configuration.rc_end_usage = VPX_VBR;
		configuration.rc_target_bitrate = parameters.targetBitrate;
		configuration.g_profile = 0;
		configuration.g_threads = concurrency >= 3 ? concurrency : 2;

		if ( vpx_codec_enc_init(&encoder->context, vpx_codec_vp9_cx(), &configuration, 0) != VPX_CODEC_OK )
		{
			TraceError{TracerTag} << "VP9 encoder initialization failed !";

			return false;
		}

		// The context was initialised inside the heap object. Moving the pointer leaves that
		// object at the same address.
		m_encoder = std::move(encoder);
		m_encoderReady = true;
		m_baseSpeed = parameters.baseSpeed;
		// A kept speed slower than the preset's is ignored. With High (base 2) and a kept speed of
		// 4 the session starts at 4, and adaptSpeed() can later bring it down to 2 but no lower.
		m_cpuUsed.store(std::max(parameters.baseSpeed, keptSpeed), std::memory_order_relaxed);

		auto * context = &m_encoder->context;
		vpx_codec_control(context, VP8E_SET_CPUUSED, m_cpuUsed.load(std::memory_order_relaxed));
		vpx_codec_control(context, VP9E_SET_AQ_MODE, 0);
		vpx_codec_control(context, VP9E_SET_ROW_MT, 1);
		// The control takes a base-2 logarithm: 2 asks for up to 4 tile columns, which gives the
		// encoder's threads independent parts of the picture to work on.
		vpx_codec_control(context, VP9E_SET_TILE_COLUMNS, static_cast< int >(TileColumnsLog2));
		vpx_codec_control(context, VP9E_SET_FRAME_PARALLEL_DECODING, 1);
		vpx_codec_control(context, VP9E_SET_COLOR_SPACE, static_cast< int >(VPX_CS_BT_709));
		vpx_codec_control(context, VP9E_SET_COLOR_RANGE, static_cast< int >(VPX_CR_STUDIO_RANGE));

		return true;
	}

	// Can be called repeatedly and after a partial set-up: start() on failure, finalize() and the
	// destructor all use it. The two flags select what was really created.
	void
	Recorder::EncodingSession::releaseEncoder () noexcept
	{
		if ( m_encoder == nullptr )
		{
			return;
		}

		if ( m_encoder->pictureAllocated )
		{
			vpx_img_free(&m_encoder->picture);
		}

		if ( m_encoderReady )
		{
			vpx_codec_destroy(&m_encoder->context);
		}

		m_encoder.reset();
		m_encoderReady = false;
	}

	void
	Recorder::EncodingSession::applySpeed (int32_t speed) noexcept
	{
		// The value is stored even without a ready encoder, so cpuUsed() reports the last speed
		// asked for.
		m_cpuUsed.store(speed, std::memory_order_relaxed);

		if ( m_encoderReady )
		{
			vpx_codec_control(&m_encoder->context, VP8E_SET_CPUUSED, speed);
		}
	}

	/* ---- Output. ---- */

	bool
	Recorder::EncodingSession::openOutputFile ()
	{
		/* A directory (or any entry that is not a regular file) at the target is refused before anything is created. */
		if ( !Base::IO::isWritableTarget(m_path) || !Base::IO::isWritableTarget(m_partialPath) )
		{
			return false;
		}

		// The video is written under the partial name, and "wb" empties a leftover partial file.
		// The target itself is replaced only by the rename in finalize().
		m_file = std::fopen(m_partialPath.c_str(), "wb");

		return m_file != nullptr;
	}

	// Failure is sticky: after one short write, each later call returns false without touching the
	// file, so no packet is appended after a hole. errno is cleared first so that the message
	// cannot show an older error.
	bool
	Recorder::EncodingSession::writeOutput (const void * bytes, size_t size)
	{
		if ( m_file == nullptr || this->writeFailed() )
		{
			return false;
		}

		errno = 0;

		if ( std::fwrite(bytes, 1, size, m_file) != size )
		{
			TraceError{TracerTag} << "Unable to write to " << m_partialPath.string() << " (" << systemErrorText(errno) << ") ! The recording stops, the video is truncated.";

			this->setWriteFailed();

			return false;
		}

		return true;
	}

	void
	Recorder::EncodingSession::closeOutput ()
	{
		if ( m_file == nullptr )
		{
			return;
		}

		errno = 0;

		/* Buffered bytes reach the file only here: a failing close loses them. */
		if ( std::fclose(m_file) != 0 && !this->writeFailed() )
		{
			TraceError{TracerTag} << "Unable to close " << m_partialPath.string() << " (" << systemErrorText(errno) << ") ! The video is truncated.";

			this->setWriteFailed();
		}

		// Cleared even when fclose() fails, because the stream may not be used again after that
		// call. A second closeOutput() then returns at once.
		m_file = nullptr;
	}

	void
	Recorder::EncodingSession::discardOutput () noexcept
	{
		if ( m_file != nullptr )
		{
			std::fclose(m_file);
			m_file = nullptr;
		}

		// The overload with an error code does not throw on a file system error, which matters in
		// a noexcept function. The result is ignored, as the file may not exist.
		std::error_code errorCode;
		std::filesystem::remove(m_partialPath, errorCode);
	}

	bool
	Recorder::EncodingSession::writeIVFFileHeader ()
	{
		std::array< uint8_t, IVFFileHeaderSize > header{'D', 'K', 'I', 'F'};
		storeLittleEndian< 2 >(header.data() + 4, 0);
		storeLittleEndian< 2 >(header.data() + 6, IVFFileHeaderSize);
		header[8] = 'V';
		header[9] = 'P';
		header[10] = '9';
		header[11] = '0';
		storeLittleEndian< 2 >(header.data() + 12, m_width);
		storeLittleEndian< 2 >(header.data() + 14, m_height);
		// Rate and scale form the time base: 60 and 1 mean 60 ticks per second, matching the 1/60
		// time base given to the encoder. The frame count at offset 24 stays 0 until finalize()
		// patches it.
		storeLittleEndian< 4 >(header.data() + 16, m_frameRate);
		storeLittleEndian< 4 >(header.data() + 20, 1);
		storeLittleEndian< 4 >(header.data() + 24, 0);
		storeLittleEndian< 4 >(header.data() + 28, 0);

		return this->writeOutput(header.data(), header.size());
	}

	// Writes a 12-byte header (4 bytes of size, 8 bytes of timestamp) and then the packet. The
	// size limit comes from that 4-byte field. The frame counter rises only when both parts were
	// accepted, since it becomes the count in the file header.
	bool
	Recorder::EncodingSession::writeIVFFrame (const uint8_t * bytes, size_t size, int64_t index)
	{
		if ( size > std::numeric_limits< uint32_t >::max() )
		{
			TraceError{TracerTag} << "A " << size << "-byte VP9 packet does not fit an IVF frame ! The recording stops.";

			this->setWriteFailed();

			return false;
		}

		std::array< uint8_t, IVFFrameHeaderSize > header{};
		storeLittleEndian< 4 >(header.data(), size);
		storeLittleEndian< 8 >(header.data() + 4, static_cast< uint64_t >(index));

		if ( !this->writeOutput(header.data(), header.size()) || !this->writeOutput(bytes, size) )
		{
			return false;
		}

		m_ivfFramesWritten.fetch_add(1, std::memory_order_relaxed);

		return true;
	}

	// Overwrites the count in place and then moves back to the end of the file. It writes directly
	// rather than through writeOutput(), so a failure here costs a warning and does not mark the
	// recording as truncated.
	bool
	Recorder::EncodingSession::patchIVFFrameCount ()
	{
		if ( m_file == nullptr || std::fseek(m_file, IVFFrameCountOffset, SEEK_SET) != 0 )
		{
			return false;
		}

		std::array< uint8_t, 4 > count{};
		storeLittleEndian< 4 >(count.data(), m_ivfFramesWritten.load(std::memory_order_relaxed));

		const bool written = std::fwrite(count.data(), 1, count.size(), m_file) == count.size();

		return std::fseek(m_file, 0, SEEK_END) == 0 && written;
	}

	/* ---- Encoding. ---- */

	bool
	Recorder::EncodingSession::encodeImageAt (int64_t index, bool withPicture, uint64_t & bytesWritten, bool & gotPacket)
	{
		// Reported as success although nothing is encoded: the thread can then drain its queue and
		// recycle the bytes instead of treating the lost file as an encoder error.
		if ( this->writeFailed() )
		{
			return true;
		}

		// A null picture asks the encoder to flush what it holds. Timestamps have to increase from
		// call to call, which the thread's use of m_lastIndex provides.
		const auto result = vpx_codec_encode(&m_encoder->context, withPicture ? &m_encoder->picture : nullptr, index, 1, 0, VPX_DL_GOOD_QUALITY);

		if ( result != VPX_CODEC_OK )
		{
			if ( withPicture )
			{
				TraceError{TracerTag} << "VP9 encoding failed for frame " << m_framesEncoded.load(std::memory_order_relaxed) << " : " << vpx_codec_error(&m_encoder->context);
			}

			return false;
		}

		vpx_codec_iter_t iterator = nullptr;

		while ( const auto * packet = vpx_codec_get_cx_data(&m_encoder->context, &iterator) )
		{
			if ( packet->kind != VPX_CODEC_CX_FRAME_PKT )
			{
				continue;
			}

			// Set but never cleared here, just as bytesWritten is only added to. The caller resets
			// both, which lets one total cover the fillers and the real picture.
			gotPacket = true;

			/* With a look-ahead the encoder returns a packet several calls after its picture: each carries its own index. */
			if ( this->writeIVFFrame(static_cast< const uint8_t * >(packet->data.frame.buf), packet->data.frame.sz, packet->data.frame.pts) )
			{
				bytesWritten += packet->data.frame.sz;
			}
		}

		return true;
	}

	// Moves the speed by at most one step per call. With a capacity of 8 it speeds up when 6 or
	// more frames are left and slows down at 2 or fewer. The gap between the two limits keeps the
	// speed from swinging back and forth.
	void
	Recorder::EncodingSession::adaptSpeed (size_t queuedLeft)
	{
		const auto capacity = this->queueCapacity();
		const auto speed = m_cpuUsed.load(std::memory_order_relaxed);

		// Written as an addition because the sizes are unsigned: capacity - 2 would wrap around
		// for a capacity of 1.
		if ( speed < FastestSpeed && queuedLeft + 2 >= capacity )
		{
			this->applySpeed(speed + 1);

			TraceInfo{TracerTag} << "Grab buffer full: encoder speed raised to cpuUsed=" << (speed + 1) << " to keep real frames flowing.";
		}
		else if ( queuedLeft <= capacity / 4 && speed > m_baseSpeed )
		{
			this->applySpeed(speed - 1);

			TraceInfo{TracerTag} << "Encoder ahead: speed lowered back to cpuUsed=" << (speed - 1) << " (quality recovering).";
		}
	}

	void
	Recorder::EncodingSession::encodingThreadFunc (const std::stop_token & stopToken)
	{
		// The cast comes first so that the product is computed in size_t rather than in 32 bits.
		const auto frameBytes = static_cast< size_t >(m_width) * m_height * 4;
		auto nextSpeedCheck = SteadyClock::now() + std::chrono::seconds{1};

		/* The statistics window. */
		auto windowStart = SteadyClock::now();
		uint64_t windowFrames = 0;
		uint64_t windowBytes = 0;
		uint64_t windowCapturesStart = this->capturesSubmitted();

		while ( true )
		{
			FrameSlot frame;
			size_t queuedLeft = 0;

			{
				// The lock covers only the removal of one frame. Encoding runs without it, so a
				// producer is not held up for the duration of an encode.
				std::unique_lock< std::mutex > lock{m_queueLock};

				/* A stop with frames still queued does not end the loop: they are all encoded first. */
				m_frameAvailable.wait(lock, stopToken, [this] () { return !m_frameQueue.empty(); });

				// The wait returns with an empty queue only when a stop was requested, so this is
				// the single way out of the loop.
				if ( m_frameQueue.empty() )
				{
					break;
				}

				frame = std::move(m_frameQueue.front());
				m_frameQueue.pop_front();
				queuedLeft = m_frameQueue.size();
			}

			if ( const auto now = SteadyClock::now(); now >= nextSpeedCheck )
			{
				nextSpeedCheck = now + std::chrono::seconds{1};

				this->adaptSpeed(queuedLeft);
			}

			if ( frame.bytes.size() != frameBytes )
			{
				TraceError{TracerTag} << "A captured frame of " << frame.bytes.size() << " bytes does not fit a " << m_width << "x" << m_height << " picture: it is dropped.";

				continue;
			}

			/* A late frame is never dropped: it takes the next free period. */
			const auto index = frame.cfrSlot > m_lastIndex ? frame.cfrSlot : m_lastIndex + 1;
			uint64_t bytesWritten = 0;
			bool gotPacket = false;

			/* The periods without a capture repeat the previous picture; none precedes the first frame. */
			if ( m_lastIndex >= 0 )
			{
				// With a last index of 10 and a frame for slot 13, periods 11 and 12 repeat the
				// old picture and the frame gets 13. A frame for slot 10 arrives late, takes 11
				// and needs no filler.
				for ( auto filler = m_lastIndex + 1; filler < index; ++filler )
				{
					if ( !this->encodeImageAt(filler, true, bytesWritten, gotPacket) )
					{
						break;
					}

					/* Counted as a filler before it counts as encoded: a reader of both never takes it for a capture. */
					m_fillerFrames.fetch_add(1, std::memory_order_relaxed);
					m_framesEncoded.fetch_add(1, std::memory_order_release);
					m_lastIndex = filler;
				}
			}

			// The conversion overwrites the picture that the fillers repeat, so it has to come
			// after them.
			auto & picture = m_encoder->picture;
			m_conversion(frame.bytes.data(), m_width, m_height, picture.planes[VPX_PLANE_Y], picture.planes[VPX_PLANE_U], picture.planes[VPX_PLANE_V]);

			// On failure m_lastIndex keeps its value, and the next frame fills the missed period.
			if ( this->encodeImageAt(index, true, bytesWritten, gotPacket) )
			{
				m_lastIndex = index;
				++windowFrames;

				/* The bytes are back in the pool before the picture counts as encoded. */
				this->recycle(std::move(frame.bytes));
				m_framesEncoded.fetch_add(1, std::memory_order_release);
			}

			windowBytes += bytesWritten;

			if ( m_showInformation )
			{
				const auto elapsed = std::chrono::duration_cast< std::chrono::milliseconds >(SteadyClock::now() - windowStart).count();

				// The window closes at the first frame after half a second, which also keeps the
				// divisor above zero. Bytes times 8 over milliseconds is directly kbit/s: 250000
				// bytes in 500 ms give 4000.
				if ( elapsed >= 500 )
				{
					const auto milliseconds = static_cast< uint64_t >(elapsed);
					const auto captures = this->capturesSubmitted() - windowCapturesStart;

					TraceInfo{TracerTag} << "[Stats] Frames: " << this->framesEncoded() << " | Capture: " << (captures * 1000 / milliseconds) << "/" << m_frameRate << " FPS"
						<< " | Encode: " << (windowFrames * 1000 / milliseconds) << " FPS" << " | Queue: " << this->queuedFrames() << " | Skipped: " << this->capturesSkipped()
						<< " | Duplicated: " << this->fillerFrames() << " | Speed: " << this->cpuUsed() << " | Bitrate: " << (windowBytes * 8 / milliseconds) << " kbps";

					windowStart = SteadyClock::now();
					windowFrames = 0;
					windowBytes = 0;
					windowCapturesStart = this->capturesSubmitted();
				}
			}
		}

		// markFinished() comes last, when the file has been closed and the rename attempted.
		this->finalize();
		this->markFinished();
	}

	void
	Recorder::EncodingSession::finalize ()
	{
		if ( m_encoderReady && !this->writeFailed() )
		{
			/* Flush the look-ahead: each round returns the packets still held, until one returns none. */
			uint64_t bytesWritten = 0;
			// Flush calls continue the timestamps after the last picture. An encoder error ends
			// the flush, and the packets written so far are kept.
			auto index = m_lastIndex + 1;

			for ( bool gotPacket = true; gotPacket && !this->writeFailed(); ++index )
			{
				gotPacket = false;

				if ( !this->encodeImageAt(index, false, bytesWritten, gotPacket) )
				{
					break;
				}
			}
		}

		if ( !this->writeFailed() && !this->patchIVFFrameCount() )
		{
			TraceWarning{TracerTag} << "Failed to patch the IVF frame count in " << m_path.string() << " !";
		}

		// The close precedes the rename so that buffered bytes are in the file when it gets its
		// final name. It also precedes the last writeFailed() test, because a failing close can
		// still turn the result into a truncated one.
		this->closeOutput();
		this->releaseEncoder();

		{
			// The lock is still needed with the loop over, since other threads can query or fill
			// these containers.
			const std::lock_guard< std::mutex > lock{m_queueLock};

			m_frameQueue.clear();
			m_recyclePool.clear();
		}

		/* The finished file, truncated or not, takes the target's place. */
		if ( !Base::IO::renameFile(m_partialPath, m_path) )
		{
			TraceError{TracerTag} << "Unable to move " << m_partialPath.string() << " to " << m_path.string() << " ! The recording stays in the partial file.";
		}

		if ( this->writeFailed() )
		{
			TraceError{TracerTag} << "Encoding session TRUNCATED: " << this->ivfFramesWritten() << " frames written to " << m_path.string()
				<< " before a write failed, the frames after it are lost.";
		}
		else
		{
			TraceSuccess{TracerTag} << "Encoding session finalized: " << this->ivfFramesWritten() << " frames written to " << m_path.string() << " ("
				<< this->fillerFrames() << " CFR filler frames, " << this->capturesSkipped() << " captures skipped by backpressure).";
		}
	}

	/* ---- The frame queue. ---- */

	bool
	Recorder::EncodingSession::isQueueFull () const
	{
		// The answer is a snapshot, and pushFrame() does not enforce the limit. Copies already in
		// flight when the queue fills up are still queued, so the size can pass the capacity for a
		// while.
		const std::lock_guard< std::mutex > lock{m_queueLock};

		return m_frameQueue.size() >= this->queueCapacity();
	}

	size_t
	Recorder::EncodingSession::queueCapacity () const noexcept
	{
		// The frame count is also limited by memory. A 1920x1080 frame takes 8294400 bytes, and
		// MaxQueuedBytes is divided by that. The lower bounds of 1 avoid a division by zero and
		// still admit one frame larger than the whole budget.
		const auto frameBytes = std::max< uint64_t >(uint64_t{m_width} * m_height * 4, 1);
		const auto byBytes = std::max< uint64_t >(MaxQueuedBytes / frameBytes, 1);

		return static_cast< size_t >(std::min< uint64_t >(m_maxQueuedFrames, byBytes));
	}

	// Hands out the most recently returned vector, or an empty one when the pool has none. The
	// vector keeps its old size and contents, so the caller resizes and overwrites it.
	std::vector< uint8_t >
	Recorder::EncodingSession::takeRecycledBytes ()
	{
		const std::lock_guard< std::mutex > lock{m_queueLock};

		if ( m_recyclePool.empty() )
		{
			return {};
		}

		auto bytes = std::move(m_recyclePool.back().bytes);
		m_recyclePool.pop_back();

		return bytes;
	}

	void
	Recorder::EncodingSession::pushFrame (FrameSlot frame)
	{
		{
			const std::lock_guard< std::mutex > lock{m_queueLock};

			m_frameQueue.push_back(std::move(frame));
		}

		// Notified after the lock is released, so the woken thread does not run straight into a
		// held mutex.
		m_frameAvailable.notify_one();
	}

	// Takes the oldest frame without waiting, or nothing when the queue is empty. The encoding
	// thread has its own removal, combined with its wait.
	std::optional< Recorder::FrameSlot >
	Recorder::EncodingSession::popFrame ()
	{
		const std::lock_guard< std::mutex > lock{m_queueLock};

		if ( m_frameQueue.empty() )
		{
			return std::nullopt;
		}

		auto frame = std::move(m_frameQueue.front());
		m_frameQueue.pop_front();

		return frame;
	}

	void
	Recorder::EncodingSession::recycle (std::vector< uint8_t > bytes)
	{
		const std::lock_guard< std::mutex > lock{m_queueLock};

		// The pool reuses the frame type, but its slot number has no meaning there: -1 is a filler
		// and takeRecycledBytes() reads only the bytes.
		m_recyclePool.push_back({std::move(bytes), -1});
	}

	size_t
	Recorder::EncodingSession::queuedFrames () const
	{
		const std::lock_guard< std::mutex > lock{m_queueLock};

		return m_frameQueue.size();
	}

	size_t
	Recorder::EncodingSession::recycledVectors () const
	{
		const std::lock_guard< std::mutex > lock{m_queueLock};

		return m_recyclePool.size();
	}
}
