/*
 * Turns a run of rendered images into PNG files, moving through the states Idle, Busy while
 * buffers are allocated, Capturing, Busy again while files are written, and back to Idle. For a
 * frame, recordCopy() comes first, then confirmSubmit(), which advances m_framesCopied, then
 * onFrameSlotRetired() once its slot has completed. The last retirement starts writeFiles() on a
 * thread, and publish() hands the outcome to waitForCompletion(). A failure or a time-out takes
 * another way out, but staging buffers are kept while copiesInFlight() holds, except where
 * abandon() and abandonOnRecreation() rely on an idle GPU.
 */
#include "FrameCapture.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>
#include <system_error>

#include "Base/IO.hpp"
#include "Base/PixelFactory/FileIO.hpp"
#include "Base/ThreadPool.hpp"
#include "Tracer.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/Sync/BufferMemoryBarrier.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		namespace fs = std::filesystem;

		using SteadyClock = std::chrono::steady_clock;

		constexpr uint64_t BytesPerPixel{4};
		// 2^30 bytes / 4 = 268,435,456 pixels, shared by all the frames of one capture.
		constexpr uint64_t MaxStagingPixels{FrameCapture::MaxStagingBytes / BytesPerPixel};
		constexpr double NanosecondsPerMillisecond{1'000'000.0};

		constexpr auto ResizedMessage{"The swap-chain was resized during the capture."};
		constexpr auto RecreatedMessage{"The swap-chain was recreated during the capture."};

		/* Whether an entry of that name exists, a dangling link included. A name the system cannot look at is left to
		 * the exclusive write, which reports it. */
		bool
		nameTaken (const fs::path & path)
		{
			std::error_code error;
			const auto status = fs::symlink_status(path, error);

			// A failed look-up counts as free, so chooseStem() cannot loop for ever on a directory
			// that refuses every query.
			return status.type() != fs::file_type::not_found && !error;
		}

		/* A real in the general notation with up to 9 significant digits; JSON has no spelling for NaN and infinities. */
		void
		appendReal (std::string & text, double value)
		{
			// A bare NaN would make the whole sidecar unparsable, so the value becomes null and
			// its key stays present.
			if ( !std::isfinite(value) )
			{
				text += "null";

				return;
			}

			std::array< char, 32 > buffer{};
			// Nine significant digits are enough to read any float back exactly. The longest such
			// text, sign and exponent included, fits well within 32 characters; on an error the
			// append below adds nothing.
			const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general, 9);

			text.append(buffer.data(), error == std::errc{} ? end : buffer.data());
		}

		/* "[a, b, c]" of the values. */
		void
		appendArray (std::string & text, std::span< const float > values)
		{
			text += '[';

			for ( size_t index = 0; index < values.size(); ++index )
			{
				if ( index > 0 )
				{
					text += ", ";
				}

				appendReal(text, values[index]);
			}

			text += ']';
		}

		/* The decimal digits of a count that may exceed 64 bits. */
		std::string
		decimal (unsigned __int128 value)
		{
			std::string digits;

			do
			{
				digits.insert(digits.begin(), static_cast< char >('0' + static_cast< int >(value % 10)));
				value /= 10;
			}
			while ( value != 0 );

			return digits;
		}

		/* Three tabs, the key in double quotes, ": ". */
		void
		appendFrameKey (std::string & text, const char * key)
		{
			text += "\t\t\t\"";
			text += key;
			text += "\": ";
		}

		/* The RGB pixmap of a staging buffer holding width × height pixels of 4 bytes (blue first when bgra), written as a
		 * PNG that must not exist yet. */
		bool
		writeFrame (const FrameCapture::CapturedFrame & frame, const fs::path & path, uint32_t width, uint32_t height, bool bgra)
		{
			// Widened before the multiplication: a 32-bit product could wrap and let the size
			// check below pass for too small a buffer.
			const auto pixels = static_cast< uint64_t >(width) * height;
			const auto bytes = pixels * BytesPerPixel;

			if ( frame.stagingBuffer == nullptr || frame.stagingBuffer->bytes() < bytes )
			{
				return false;
			}

			Base::PixelFactory::Pixmap< uint8_t > pixmap;

			if ( !pixmap.initialize(width, height, Base::PixelFactory::ChannelMode::RGB) )
			{
				return false;
			}

			const auto * mapped = static_cast< const uint8_t * >(frame.stagingBuffer->mapMemory(0, bytes));

			if ( mapped == nullptr )
			{
				return false;
			}

			/* Red and blue exchanged for a blue-first chain, alpha dropped, in one pass. */
			const size_t red = bgra ? 2 : 0;
			// Byte offsets within a source pixel. For a blue-first pixel stored as 10, 20, 30,
			// 255, red is read at 2 and blue at 0, giving 30, 20, 10 in the pixmap.
			const size_t blue = bgra ? 0 : 2;
			auto * output = pixmap.data().data();

			for ( uint64_t pixel = 0; pixel < pixels; ++pixel )
			{
				const auto * input = mapped + pixel * BytesPerPixel;
				// Both sides are taken as tightly packed, 4 bytes per pixel in and 3 out, with no
				// padding at the end of a row. That matches the copy region of recordCopy(), which
				// leaves the buffer row length at 0.
				auto * target = output + pixel * 3;

				target[0] = input[red];
				target[1] = input[1];
				target[2] = input[blue];
			}

			frame.stagingBuffer->unmapMemory(0, bytes);

			Base::PixelFactory::WriteOptions options{};
			options.pngCompressionLevel = 6;
			/* One row filter (Sub) for every row: choosing among the five per row made the encode about 2.5 times as
			 * long at 640x480, for smaller files; a capture waits on its encode. */
			options.pngFilter = 1;
			options.pngInterlace = false;

			return Base::PixelFactory::FileIO::write(pixmap, path, false, options);
		}
	}

	FrameCapture::~FrameCapture ()
	{
		// The writer thread uses this object, and destroying a std::thread that is still joinable
		// ends the program, so the join has to come before the members go.
		this->finishWriting();
	}

	std::string
	FrameCapture::requestError (uint32_t width, uint32_t height, uint32_t frameCount)
	{
		if ( width == 0 || height == 0 || frameCount == 0 )
		{
			return "Nothing to capture (empty swap-chain or zero frames).";
		}

		const auto framePixels = static_cast< uint64_t >(width) * height;

		/* framePixels × frameCount > limit, without the product overflowing. */
		if ( framePixels <= MaxStagingPixels / frameCount )
		{
			return {};
		}

		// The refused product can pass 64 bits, since all three factors may be near 2^32, hence
		// the wider type. The shift rounds down: 130 frames of 1920x1080 are reported as 1028 MiB.
		const auto mebibytes = (static_cast< unsigned __int128 >(framePixels) * frameCount * BytesPerPixel) >> 20;
		// Zero when a single frame is already above the limit.
		const auto fitting = MaxStagingPixels / framePixels;

		return std::to_string(frameCount) + " frames of " + std::to_string(width) + "x" + std::to_string(height) + " need " + decimal(mebibytes)
			+ " MiB of staging memory, above the " + std::to_string(MaxStagingBytes >> 20) + " MiB a capture may hold (at most " + std::to_string(fitting) + " frames at this size).";
	}

	int64_t
	FrameCapture::chooseStem (const fs::path & directory, int64_t unixSeconds, int64_t lastStem)
	{
		// Starting above the last stem keeps two captures of the same second apart, even if the
		// first has not written its files yet: with a last stem of 1000 and a clock at 1000, the
		// search starts at 1001.
		auto stem = std::max(unixSeconds, lastStem + 1);

		while ( true )
		{
			const auto text = std::to_string(stem);

			// The three names are tested whatever the kind of capture, so a screenshot and a
			// sequence do not share a stem. Looking at "-0.png" stands for the whole sequence; a
			// later index that is taken shows up when its file is written.
			if ( !nameTaken(directory / (text + ".png")) && !nameTaken(directory / (text + "-0.png")) && !nameTaken(directory / (text + ".json")) )
			{
				return stem;
			}

			++stem;
		}
	}

	fs::path
	FrameCapture::framePath (const fs::path & directory, int64_t stem, size_t index, bool sequence)
	{
		auto name = std::to_string(stem);

		// The index has no part in the name unless sequence is set, so distinct paths for several
		// frames depend on that flag.
		if ( sequence )
		{
			name += '-';
			name += std::to_string(index);
		}

		name += ".png";

		return directory / name;
	}

	std::string
	FrameCapture::sidecarDocument (int64_t stem, uint32_t width, uint32_t height, const std::vector< CapturedFrame > & frames, const std::vector< std::string > & fileNames)
	{
		std::string text;
		// A size estimate to spare reallocations; the text may grow past it.
		text.reserve(512 + frames.size() * 768);

		text += "{\n";
		text += "\t\"stem\": " + std::to_string(stem) + ",\n";
		text += "\t\"frameCount\": " + std::to_string(frames.size()) + ",\n";
		text += "\t\"width\": " + std::to_string(width) + ",\n";
		text += "\t\"height\": " + std::to_string(height) + ",\n";
		text += "\t\"frames\": [\n";

		for ( size_t index = 0; index < frames.size(); ++index )
		{
			const auto & frame = frames[index];
			const auto & metadata = frame.metadata;
			// Subtracted as integers before the conversion, since steady-clock nanoseconds may be
			// too large for a double to keep their last digits. A gap of 16,666,667 ns is written
			// as 16.666667.
			const auto sinceFirst = static_cast< double >(frame.recordTime - frames.front().recordTime) / NanosecondsPerMillisecond;
			const auto sincePrevious = index == 0 ? 0.0 : static_cast< double >(frame.recordTime - frames[index - 1].recordTime) / NanosecondsPerMillisecond;
			// Normalised device coordinates span 2 units across the image, hence the half: a
			// jitter of 0.001 at a width of 1920 is 0.96 pixels. The sign is kept as given, with
			// no flip of the vertical axis.
			const std::array< float, 2 > jitterPixels{
				static_cast< float >(static_cast< double >(width) * (static_cast< double >(metadata.jitterNDC[0]) * 0.5)),
				static_cast< float >(static_cast< double >(height) * (static_cast< double >(metadata.jitterNDC[1]) * 0.5))
			};

			text += "\t\t{\n";

			appendFrameKey(text, "index");
			text += std::to_string(index) + ",\n";

			appendFrameKey(text, "file");
			// The name goes between the quotes without escaping. Names made by framePath() hold
			// digits, "-" and ".png", which JSON takes as they are; a missing name becomes an
			// empty string.
			text += '"' + (index < fileNames.size() ? fileNames[index] : std::string{}) + "\",\n";

			appendFrameKey(text, "rendererFrame");
			text += std::to_string(metadata.rendererFrame) + ",\n";

			appendFrameKey(text, "recordTimeMS");
			appendReal(text, sinceFirst);
			text += ",\n";

			appendFrameKey(text, "deltaMS");
			appendReal(text, sincePrevious);
			text += ",\n";

			appendFrameKey(text, "temporalDiscontinuity");
			text += metadata.temporalDiscontinuity ? "true,\n" : "false,\n";

			appendFrameKey(text, "jitterNDC");
			appendArray(text, metadata.jitterNDC);
			text += ",\n";

			appendFrameKey(text, "jitterPixels");
			appendArray(text, jitterPixels);
			text += ",\n";

			appendFrameKey(text, "cameraPosition");
			appendArray(text, metadata.cameraPosition);
			text += ",\n";

			appendFrameKey(text, "viewMatrix");
			appendArray(text, metadata.viewMatrix);
			text += ",\n";

			appendFrameKey(text, "exposure");

			if ( metadata.hasCamera )
			{
				text += "{\"auto\": ";
				text += metadata.autoExposure ? "true" : "false";

				const std::array< std::pair< const char *, float >, 6 > values{{
					{"aperture", metadata.aperture},
					{"shutterSpeed", metadata.shutterSpeed},
					{"sensitivity", metadata.sensitivity},
					{"compensation", metadata.compensation},
					{"preExposure", metadata.preExposure},
					{"displayExposure", metadata.displayExposure}
				}};

				for ( const auto & [key, value] : values )
				{
					text += ", \"";
					text += key;
					text += "\": ";
					appendReal(text, value);
				}

				// No comma follows, as exposure is the last key of a frame; a key added after it
				// needs one here and in the null branch.
				text += "}\n";
			}
			else
			{
				text += "null\n";
			}

			// JSON allows no comma after the last element.
			text += index + 1 < frames.size() ? "\t\t},\n" : "\t\t}\n";
		}

		text += "\t]\n";
		text += "}\n";

		return text;
	}

	bool
	FrameCapture::arm (const std::shared_ptr< Vulkan::Device > & device, const std::shared_ptr< Base::ThreadPool > & threadPool, uint32_t width, uint32_t height, uint32_t frameCount, const fs::path & directory, bool sequence, std::string & error)
	{
		if ( device == nullptr || threadPool == nullptr )
		{
			error = "No device or thread pool to capture with.";

			return false;
		}

		// The assignment also empties error when the request is acceptable, so text left by the
		// caller does not outlive a successful call.
		if ( error = requestError(width, height, frameCount); !error.empty() )
		{
			return false;
		}

		{
			const std::lock_guard< std::mutex > lock{m_mutex};

			// Test and change of state happen under one lock, so of two threads arming at once
			// just one gets through. A timed-out capture that is still draining remains in
			// Capturing and is refused here too.
			if ( m_state.load(std::memory_order_acquire) != State::Idle )
			{
				error = m_cancelledAfterTimeout ? "The previous capture timed out and its frames are still on the GPU: retry in a moment." : "A capture is already in progress.";

				return false;
			}

			// Busy reserves the object while the lock is released: the rendering-thread calls act
			// in Capturing alone and return early until the set-up is complete.
			m_state.store(State::Busy, std::memory_order_release);
		}

		/* The buffers are made without the lock: the rendering thread goes on meanwhile. */
		const auto bytes = static_cast< uint64_t >(width) * height * BytesPerPixel;
		std::vector< CapturedFrame > frames(frameCount);

		for ( auto & frame : frames )
		{
			frame.stagingBuffer = std::make_shared< Vulkan::Buffer >(device, 0, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
			frame.stagingBuffer->setHostReadable(true);

			if ( !frame.stagingBuffer->createOnHardware() )
			{
				frames.clear();

				const std::lock_guard< std::mutex > lock{m_mutex};

				// The reservation must be given back, or later calls to arm() would be refused.
				m_state.store(State::Idle, std::memory_order_release);
				error = "Unable to allocate the capture staging buffers.";

				return false;
			}
		}

		const auto unixSeconds = std::chrono::duration_cast< std::chrono::seconds >(std::chrono::system_clock::now().time_since_epoch()).count();

		const std::lock_guard< std::mutex > lock{m_mutex};

		m_frames = std::move(frames);
		m_threadPool = threadPool;
		m_directory = directory;
		// Chosen under the lock because it depends on m_lastStem, which is updated right after.
		m_stem = chooseStem(directory, static_cast< int64_t >(unixSeconds), m_lastStem);
		m_lastStem = m_stem;
		m_width = width;
		m_height = height;
		m_framesCopied = 0;
		m_sequence = sequence;
		m_bgra = false;
		m_error.clear();
		m_result = {};
		// Drops the result of an earlier capture that nobody collected, for example when its
		// waiter timed out while the files were being written. Otherwise the next wait would
		// return that old result.
		m_published = false;
		m_state.store(State::Capturing, std::memory_order_release);
		// Set last, so that a renderer that sees isAccepting() finds the capture fully set up.
		m_accepting.store(true, std::memory_order_release);

		return true;
	}

	bool
	FrameCapture::recordCopy (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Image & image, VkImageLayout layout, uint32_t frameSlot, const FrameMetadata & metadata)
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		// Checked again under the lock: isAccepting() is read without it, and the capture may have
		// ended or failed in between.
		if ( m_state.load(std::memory_order_acquire) != State::Capturing || m_framesCopied >= m_frames.size() || !m_error.empty() )
		{
			return false;
		}

		auto & frame = m_frames[m_framesCopied];

		// The current frame has a copy whose confirmSubmit() has not come yet. A second copy would
		// overwrite its slot and metadata.
		if ( frame.recorded )
		{
			return false;
		}

		// Ends the capture with an error. With earlier copies still on the GPU the error waits in
		// m_error, and onFrameSlotRetired() publishes it after the last of them; publishing now
		// would free buffers the GPU is writing to.
		const auto refuse = [this] (std::string error) {
			m_error = std::move(error);
			m_accepting.store(false, std::memory_order_release);

			/* Nothing left on the GPU: the waiter needs no later frame to learn it. */
			if ( !this->copiesInFlight() )
			{
				// The parameter is taken by value, which matters here: publish() clears m_error
				// while the message is on its way to the result.
				this->publishFailure(m_error);
			}

			return false;
		};

		// The staging buffers were sized in arm(), so a larger image would not fit and a smaller
		// one would not fill the region.
		if ( image.width() != m_width || image.height() != m_height )
		{
			return refuse(ResizedMessage);
		}

		switch ( image.format() )
		{
			case VK_FORMAT_R8G8B8A8_UNORM :
			case VK_FORMAT_R8G8B8A8_SRGB :
				// The sRGB and UNORM variants are treated alike: the stored bytes go to the PNG
				// unconverted.
				m_bgra = false;
				break;

			case VK_FORMAT_B8G8R8A8_UNORM :
			case VK_FORMAT_B8G8R8A8_SRGB :
				m_bgra = true;
				break;

			default :
				return refuse("The swap-chain format " + std::to_string(static_cast< int >(image.format())) + " is not an 8-bit RGBA/BGRA format: it cannot be written as a PNG.");
		}

		/* The barriers of a host readback: the image leaves its layout for the copy and comes back to it; the buffer's
		 * bytes are made visible to the host that maps it once the frame slot has retired. */
		constexpr VkImageSubresourceRange ColorRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};

		// The copy waits for the colour writes of the frame, so it reads the finished image. The
		// old layout has to be the one the image is really in.
		const Vulkan::Sync::ImageMemoryBarrier toTransfer{image.handle(), VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT, layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, ColorRange};
		commandBuffer.pipelineBarrier(toTransfer, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);

		VkBufferImageCopy region{};
		region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
		region.imageExtent = {m_width, m_height, 1};
		commandBuffer.copyImageToBuffer(image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, *frame.stagingBuffer, region);

		// The copy only read the image, so there are no writes to make visible: the barrier
		// restores the layout, and a later use of the image needs its own synchronisation.
		const Vulkan::Sync::ImageMemoryBarrier back{image.handle(), VK_ACCESS_TRANSFER_READ_BIT, 0, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, layout, ColorRange};
		commandBuffer.pipelineBarrier(back, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);

		const Vulkan::Sync::BufferMemoryBarrier hostRead{frame.stagingBuffer->handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT};
		commandBuffer.pipelineBarrier(hostRead, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT);

		frame.metadata = metadata;
		frame.recordTime = std::chrono::duration_cast< std::chrono::nanoseconds >(SteadyClock::now().time_since_epoch()).count();
		frame.frameSlot = frameSlot;
		// From here copiesInFlight() counts the frame, even before its submission. A time-out that
		// falls between this call and confirmSubmit() therefore keeps the buffer that the command
		// buffer refers to.
		frame.recorded = true;

		return true;
	}

	void
	FrameCapture::confirmSubmit (bool submitted)
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		if ( m_state.load(std::memory_order_acquire) != State::Capturing || m_framesCopied >= m_frames.size() )
		{
			return;
		}

		auto & frame = m_frames[m_framesCopied];

		if ( !frame.recorded )
		{
			return;
		}

		if ( submitted )
		{
			frame.submitted = true;
		}
		else
		{
			// The GPU will not run this copy and no retirement will report it, so it is closed
			// here; otherwise the capture would wait for it without end.
			frame.done = true;
		}

		// Advances for a dropped frame as well, so that its confirmation is not taken twice.
		++m_framesCopied;
		this->publishWaitedSlots();

		// The waiter has already left with a time-out, so there is nobody to tell; what remains is
		// to free the frames once the last copy is done.
		if ( m_cancelledAfterTimeout )
		{
			this->releaseIfCancelledAndDrained();

			return;
		}

		if ( !submitted && m_error.empty() )
		{
			m_error = "A frame of the capture was abandoned before its submit.";
		}

		// Wakes the first wait of waitForCompletion(), which counts copied frames against its
		// trigger.
		m_condition.notify_all();

		if ( m_framesCopied >= m_frames.size() || !m_error.empty() )
		{
			m_accepting.store(false, std::memory_order_release);
		}

		/* A failure with nothing left on the GPU is told at once. */
		if ( !m_error.empty() && !this->copiesInFlight() )
		{
			this->publishFailure(m_error);
		}
	}

	void
	FrameCapture::onFrameSlotRetired (uint32_t frameSlot)
	{
		std::unique_lock< std::mutex > lock{m_mutex};

		if ( m_state.load(std::memory_order_acquire) != State::Capturing )
		{
			return;
		}

		for ( auto & frame : m_frames )
		{
			// A frame recorded but not yet submitted is left alone, as the retirement concerns an
			// earlier use of the slot. With two slots, frames 0 and 2 both use slot 0: if it
			// retires while frame 2 is still recording, frame 0 alone is done.
			if ( frame.submitted && !frame.done && frame.frameSlot == frameSlot )
			{
				frame.done = true;
			}
		}

		this->publishWaitedSlots();

		if ( m_cancelledAfterTimeout )
		{
			this->releaseIfCancelledAndDrained();

			return;
		}

		/* Copies still on the GPU are waited for by later retirements. */
		if ( this->copiesInFlight() )
		{
			return;
		}

		if ( !m_error.empty() )
		{
			this->publishFailure(m_error);

			return;
		}

		// The copies made so far are complete, but more frames are to come.
		if ( m_framesCopied < m_frames.size() )
		{
			return;
		}

		// From here the frames belong to the writer: later retirements and abandon() find a state
		// other than Capturing and leave them alone.
		m_state.store(State::Busy, std::memory_order_release);
		m_accepting.store(false, std::memory_order_release);
		m_condition.notify_all();

		// writeFiles() takes the same mutex, which is not recursive, so calling it below with the
		// lock held would deadlock.
		lock.unlock();

		/* The previous writer has published (a capture is armed only once idle): joining it is immediate. */
		std::thread previous;
		bool started = false;

		{
			const std::lock_guard< std::mutex > writerLock{m_writerLock};

			// Moved out first because assigning to a std::thread that is still joinable ends the
			// program.
			previous = std::move(m_writer);

			try
			{
				m_writer = std::thread{[this] () {
					this->writeFiles();
				}};
				started = true;
			}
			catch ( const std::system_error & exception )
			{
				TraceWarning{TracerTag} << "No writer thread (" << exception.what() << "): the files are written here.";
			}
		}

		if ( previous.joinable() )
		{
			previous.join();
		}

		if ( !started )
		{
			// Without a thread the calling thread encodes and writes the files itself, and is held
			// up until they are done.
			this->writeFiles();
		}
	}

	void
	FrameCapture::writeFiles ()
	{
		std::vector< CapturedFrame > frames;
		std::shared_ptr< Base::ThreadPool > threadPool;
		fs::path directory;
		int64_t stem = 0;
		uint32_t width = 0;
		uint32_t height = 0;
		bool sequence = false;
		bool bgra = false;

		{
			// Everything the writer needs is taken in one go, so the encoding runs without the
			// lock. Busy keeps arm() from changing these fields until publish().
			const std::lock_guard< std::mutex > lock{m_mutex};

			frames = std::move(m_frames);
			m_frames.clear();
			m_waitedSlots.store(0, std::memory_order_release);
			threadPool = m_threadPool;
			directory = m_directory;
			stem = m_stem;
			width = m_width;
			height = m_height;
			sequence = m_sequence;
			bgra = m_bgra;
		}

		std::vector< fs::path > paths;
		paths.reserve(frames.size());

		for ( size_t index = 0; index < frames.size(); ++index )
		{
			paths.push_back(framePath(directory, stem, index, sequence));
		}

		/* One flag per frame: each written by its own iteration. */
		std::vector< uint8_t > written(frames.size(), 0);

		const auto writeOne = [&] (size_t index) {
			// Bytes rather than std::vector<bool>, whose packed bits would make neighbouring
			// iterations write to the same memory.
			written[index] = writeFrame(frames[index], paths[index], width, height, bgra) ? 1 : 0;
		};

		if ( threadPool != nullptr )
		{
			// The lambda refers to local variables, and the results are read right after, so all
			// iterations have to be over when this returns.
			threadPool->parallelFor(size_t{0}, frames.size(), writeOne);
		}
		else
		{
			for ( size_t index = 0; index < frames.size(); ++index )
			{
				writeOne(index);
			}
		}

		Result result;

		for ( size_t index = 0; index < frames.size(); ++index )
		{
			if ( written[index] != 0 )
			{
				result.files.push_back(paths[index]);
			}
			else if ( result.error.empty() )
			{
				// The first failure in frame order is the one reported. Frames that were written
				// stay on disk and in the list, even though the result is a failure.
				result.error = "Unable to write " + paths[index].string() + " (does it already exist?).";
			}
		}

		// The sidecar is written after all the images, so its presence tells that the sequence is
		// whole.
		if ( result.error.empty() && sequence )
		{
			std::vector< std::string > fileNames;
			fileNames.reserve(paths.size());

			for ( const auto & path : paths )
			{
				fileNames.push_back(path.filename().string());
			}

			const auto sidecarPath = directory / (std::to_string(stem) + ".json");
			// Reads the metadata of the frames, so it has to come before they are cleared below.
			const auto document = sidecarDocument(stem, width, height, frames, fileNames);

			/* Created beside its name and given it only when whole, never over an existing file. */
			if ( Base::IO::filePutContentsNew(sidecarPath, std::as_bytes(std::span{document.data(), document.size()})) )
			{
				result.files.push_back(sidecarPath);
			}
			else
			{
				result.error = "Unable to write " + sidecarPath.string() + ".";
			}
		}

		result.success = result.error.empty();

		/* The staging buffers go before the result is told. */
		frames.clear();

		if ( !result.success )
		{
			TraceError{TracerTag} << result.error;
		}

		const std::lock_guard< std::mutex > lock{m_mutex};

		this->publish(std::move(result));
	}

	FrameCapture::Result
	FrameCapture::waitForCompletion (std::chrono::milliseconds timeout, uint32_t trigger, const std::function< void () > & callback)
	{
		// One deadline covers both waits and the callback between them: time spent in the callback
		// is taken from the wait for the files.
		const auto deadline = SteadyClock::now() + timeout;

		if ( callback )
		{
			std::unique_lock< std::mutex > lock{m_mutex};

			m_condition.wait_until(lock, deadline, [this, trigger] () {
				// Also ends when the capture does, so a failure is not slept through. A trigger of
				// 0 is met at once.
				return m_published || m_state.load(std::memory_order_acquire) != State::Capturing || m_framesCopied >= trigger;
			});

			// Decided under the lock, after a wait that may have ended by time-out: a capture
			// still running gets its callback even if fewer than trigger frames were copied.
			const bool run = !m_published && m_state.load(std::memory_order_acquire) == State::Capturing;

			lock.unlock();

			if ( run )
			{
				callback();
			}
		}

		std::unique_lock< std::mutex > lock{m_mutex};

		m_condition.wait_until(lock, deadline, [this] () {
			return m_published;
		});

		if ( m_published )
		{
			// The result is handed over once; a second wait does not see it again.
			m_published = false;

			return std::exchange(m_result, {});
		}

		// Writing cannot be cancelled. The writer goes on and publishes later, and busy() stays
		// true until then.
		if ( m_state.load(std::memory_order_acquire) == State::Busy )
		{
			return {{}, "The capture did not complete in time: its files are still being written.", false};
		}

		if ( m_state.load(std::memory_order_acquire) == State::Capturing )
		{
			m_accepting.store(false, std::memory_order_release);
			// The frames may still be the target of GPU copies, so the release is left to
			// confirmSubmit() or onFrameSlotRetired(), whichever sees the last copy end. The call
			// below covers the case where none is in flight, and the object is then idle at once.
			m_cancelledAfterTimeout = true;

			this->releaseIfCancelledAndDrained();
		}

		return {{}, "No frame was presented within " + std::to_string(timeout.count()) + " ms: the capture was cancelled. The window is not rendering, or a load (an asset upload, a scene still building) is holding the frames back: retry once it is done.", false};
	}

	bool
	FrameCapture::releaseIfCancelledAndDrained ()
	{
		if ( !m_cancelledAfterTimeout )
		{
			return false;
		}

		if ( this->copiesInFlight() )
		{
			return false;
		}

		// Nothing is published and no one is notified, since the waiter has already returned its
		// own error.
		m_frames.clear();
		m_waitedSlots.store(0, std::memory_order_release);
		m_result = {};
		m_published = false;
		m_error.clear();
		m_cancelledAfterTimeout = false;
		m_accepting.store(false, std::memory_order_release);
		m_state.store(State::Idle, std::memory_order_release);

		TraceInfo{TracerTag} << "A timed-out capture was cancelled and its frames released.";

		return true;
	}

	void
	FrameCapture::abandon (const std::string & reason)
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		if ( m_state.load(std::memory_order_acquire) == State::Capturing )
		{
			// Frees the buffers without looking at copiesInFlight(), which is why the GPU has to
			// be idle. It also ends a timed-out capture that was still draining.
			this->publishFailure(reason);
		}
	}

	void
	FrameCapture::abandonOnRecreation (uint32_t width, uint32_t height)
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		if ( m_state.load(std::memory_order_acquire) != State::Capturing )
		{
			return;
		}

		/* An error met before (a frame of another size) is the one told. */
		if ( !m_error.empty() )
		{
			this->publishFailure(m_error);

			return;
		}

		this->publishFailure(width != m_width || height != m_height ? ResizedMessage : RecreatedMessage);
	}

	void
	FrameCapture::publishFailure (std::string error)
	{
		m_frames.clear();
		// The frames are gone, so a bit left set would have the renderer watch a slot for nothing.
		m_waitedSlots.store(0, std::memory_order_release);

		this->publish({{}, std::move(error), false});
	}

	void
	FrameCapture::publish (Result result)
	{
		m_result = std::move(result);
		// The waiter tests this flag before the state, so it finds the result although the capture
		// is already Idle.
		m_published = true;
		m_error.clear();
		m_cancelledAfterTimeout = false;
		m_accepting.store(false, std::memory_order_release);
		m_state.store(State::Idle, std::memory_order_release);

		m_condition.notify_all();
	}

	void
	FrameCapture::finishWriting () noexcept
	{
		std::thread writer;

		{
			const std::lock_guard< std::mutex > lock{m_writerLock};

			// Taken out under the lock and joined outside it, so the lock is not held for as long
			// as the files take to write.
			writer = std::move(m_writer);
		}

		if ( writer.joinable() )
		{
			writer.join();
		}
	}

	bool
	FrameCapture::busy () const
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		return m_state.load(std::memory_order_acquire) != State::Idle;
	}

	bool
	FrameCapture::framesDrained () const
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		// True as well when there are no frames, thus also while the writer works, as it has moved
		// them out of m_frames.
		return !this->copiesInFlight();
	}

	bool
	FrameCapture::copiesInFlight () const noexcept
	{
		return std::ranges::any_of(m_frames, [] (const CapturedFrame & frame) { return frame.recorded && !frame.done; });
	}

	bool
	FrameCapture::waitsOnFrameSlot (uint32_t frameSlot) const noexcept
	{
		// The bound is tested first because shifting a 64-bit value by 64 or more is undefined.
		return frameSlot < 64 && (m_waitedSlots.load(std::memory_order_acquire) & (uint64_t{1} << frameSlot)) != 0;
	}

	void
	FrameCapture::publishWaitedSlots () noexcept
	{
		// Rebuilt from all the frames rather than changed bit by bit, as several frames may share
		// a slot. Pending copies in slots 0, 2 and 2 give binary 101, that is 5.
		uint64_t slots = 0;

		for ( const auto & frame : m_frames )
		{
			if ( frame.submitted && !frame.done && frame.frameSlot < 64 )
			{
				slots |= uint64_t{1} << frame.frameSlot;
			}
		}

		m_waitedSlots.store(slots, std::memory_order_release);
	}
}
