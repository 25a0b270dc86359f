/* The recorder's hardware path: snapshots of the presented frames that the encoding thread converts into luma and
 * chroma planes on the GPU and hands to the H.265 encoder, the raw stream written after the encoder's parameter sets. */

#include "Recorder.hpp"

#include <cerrno>
#include <system_error>

#include "Base/IO.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/VideoFrameConverter.hpp"
#include "Tracer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"
#include "Vulkan/VideoEncoderH265.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		constexpr VkImageSubresourceRange ColorLevelZero{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};

		/* AMD's hardware H.265 encode writes streams that do not decode. */
		constexpr uint32_t WithheldVendor{0x1002};

		/* Average and peak bitrates (kbit/s) of a preset. */
		struct HardwareBitrates
		{
			uint32_t average;
			uint32_t peak;
		};

		constexpr HardwareBitrates
		hardwareBitrates (Recorder::QualityPreset preset) noexcept
		{
			switch ( preset )
			{
				case Recorder::QualityPreset::Low :
					return {8000, 12000};

				case Recorder::QualityPreset::Medium :
					return {16000, 24000};

				case Recorder::QualityPreset::High :
					return {30000, 45000};

				case Recorder::QualityPreset::Ultra :
					return {60000, 90000};
			}

			return {12000, 18000};
		}

		std::string
		systemErrorText (int errorNumber)
		{
			return std::error_code{errorNumber, std::generic_category()}.message();
		}

		/* Appends bytes to the stream; a short write marks the session, which writes nothing more. */
		bool
		writeStream (Recorder::HardwareSession & session, const std::vector< uint8_t > & bytes)
		{
			if ( session.file == nullptr || session.writeFailed.load(std::memory_order_acquire) )
			{
				return false;
			}

			errno = 0;

			if ( std::fwrite(bytes.data(), 1, bytes.size(), session.file) != bytes.size() )
			{
				TraceError{Recorder::TracerTag} << "Unable to write to " << session.partialPath.string() << " (" << systemErrorText(errno) << ") ! The recording stops, the video is truncated.";

				session.writeFailed.store(true, std::memory_order_release);

				return false;
			}

			return true;
		}

		/* Closes the stream and moves it into place: it keeps every picture written, even before a failure. */
		void
		closeStream (Recorder::HardwareSession & session)
		{
			if ( session.file == nullptr )
			{
				return;
			}

			errno = 0;

			if ( std::fclose(session.file) != 0 && !session.writeFailed.load(std::memory_order_acquire) )
			{
				TraceError{Recorder::TracerTag} << "Unable to close " << session.partialPath.string() << " (" << systemErrorText(errno) << ") ! The video is truncated.";

				session.writeFailed.store(true, std::memory_order_release);
			}

			session.file = nullptr;

			if ( !Base::IO::renameFile(session.partialPath, session.path) )
			{
				TraceError{Recorder::TracerTag} << "Unable to move " << session.partialPath.string() << " to " << session.path.string() << " ! The recording stays in the partial file.";
			}
		}

		/* Removes the stream of a session that never started. */
		void
		discardStream (Recorder::HardwareSession & session) noexcept
		{
			if ( session.file != nullptr )
			{
				std::fclose(session.file);
				session.file = nullptr;
			}

			std::error_code errorCode;
			std::filesystem::remove(session.partialPath, errorCode);
		}
	}

	bool
	Recorder::hardwareEncodeWithheld () const noexcept
	{
		const auto & device = m_renderer.device();

		return device != nullptr && device->hardwareVideoEncodeReady() && device->physicalDevice()->properties().properties.vendorID == WithheldVendor;
	}

	bool
	Recorder::hardwarePath () const noexcept
	{
		if ( m_hardwareEncoderFactory )
		{
			return true;
		}

		const auto & device = m_renderer.device();

		return !m_forceCPUEncoding && device != nullptr && device->hardwareVideoEncodeReady() && !this->hardwareEncodeWithheld();
	}

	const char *
	Recorder::videoFileExtension () const noexcept
	{
		return this->hardwarePath() ? "h265" : "ivf";
	}

	void
	Recorder::setHardwareEncoderFactory (HardwareEncoderFactory factory)
	{
		const std::lock_guard< std::mutex > lock{m_lock};

		m_hardwareEncoderFactory = std::move(factory);
	}

	Recorder::HardwareSlotState
	Recorder::hardwareSlotState (size_t slotIndex) const
	{
		const std::lock_guard< std::mutex > lock{m_lock};

		return slotIndex < m_hardwareSlots.size() ? m_hardwareSlots[slotIndex].state.load(std::memory_order_acquire) : HardwareSlotState::Free;
	}

	bool
	Recorder::recordsOnHardware () const
	{
		const std::lock_guard< std::mutex > lock{m_lock};

		return m_hardwareSession != nullptr;
	}

	bool
	Recorder::startHardwareRecording (const std::filesystem::path & path, bool redFirst)
	{
		const auto & device = m_renderer.device();

		/* Step 1: the converter of the recording size. */
		m_converter = std::make_unique< VideoFrameConverter >(device, m_renderer.shaderManager());

		if ( !m_converter->create(m_width, m_height) )
		{
			TraceError{TracerTag} << "Unable to create the frame converter !";

			this->releaseHardwareResources();

			return false;
		}

		/* Step 2: the encoder, every picture an IDR picture. */
		m_encoder = m_hardwareEncoderFactory ? m_hardwareEncoderFactory(device) : std::make_unique< Vulkan::VideoEncoderH265 >(device);
		const auto bitrates = hardwareBitrates(m_qualityPreset);
		const Vulkan::VideoEncodeSettings settings{m_width, m_height, m_frameRate.load(std::memory_order_relaxed), bitrates.average, bitrates.peak, 1, 0};

		if ( m_encoder == nullptr || !m_encoder->create(settings) )
		{
			TraceError{TracerTag} << "Unable to create the hardware encoder !";

			this->releaseHardwareResources();

			return false;
		}

		/* Step 3: the snapshots keep the swap chain's channel order; the converter's view reads red as red either way. */
		const VkFormat snapshotFormat = redFirst ? VK_FORMAT_R8G8B8A8_UNORM : VK_FORMAT_B8G8R8A8_UNORM;

		for ( auto & slot : m_hardwareSlots )
		{
			slot.snapshot = std::make_shared< Vulkan::Image >(device, VK_IMAGE_TYPE_2D, snapshotFormat, VkExtent3D{m_width, m_height, 1}, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);

			if ( !slot.snapshot->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create a hardware snapshot image !";

				this->releaseHardwareResources();

				return false;
			}

			slot.view = std::make_shared< Vulkan::ImageView >(slot.snapshot, VK_IMAGE_VIEW_TYPE_2D, ColorLevelZero);

			if ( !slot.view->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create a hardware snapshot view !";

				this->releaseHardwareResources();

				return false;
			}

			slot.state.store(HardwareSlotState::Free, std::memory_order_release);
		}

		/* Step 4: the stream, written beside the target until it is closed. A directory at the target is refused. */
		auto session = std::make_unique< HardwareSession >();
		session->path = path;
		session->partialPath = path;
		session->partialPath += EncodingSession::PartialSuffix;

		if ( Base::IO::isWritableTarget(session->path) && Base::IO::isWritableTarget(session->partialPath) )
		{
			session->file = std::fopen(session->partialPath.c_str(), "wb");
		}

		if ( session->file == nullptr )
		{
			TraceError{TracerTag} << "Unable to open output file " << path.string() << " !";

			this->releaseHardwareResources();

			return false;
		}

		/* Step 5: the parameter sets start the stream. */
		if ( !writeStream(*session, m_encoder->encodedParameterSets()) )
		{
			discardStream(*session);
			this->releaseHardwareResources();

			return false;
		}

		/* Step 6: a fresh time line. */
		m_startTime.store(std::chrono::duration_cast< std::chrono::nanoseconds >(this->now().time_since_epoch()).count(), std::memory_order_relaxed);
		m_lastCapturedSlot.store(-1, std::memory_order_relaxed);
		m_pendingCopy = -1;
		m_stopPending = false;
		m_sizeWarned = false;

		/* Step 7: the thread. */
		auto * started = session.get();

		if ( !session->thread.start([this, started] (std::stop_token stopToken) { this->hardwareEncodingLoop(*started, stopToken); }) )
		{
			TraceError{TracerTag} << "Unable to start the hardware encoding thread: the recording is refused !";

			discardStream(*session);
			this->releaseHardwareResources();

			return false;
		}

		m_hardwareSession = std::move(session);

		/* Step 8. */
		m_active.store(true, std::memory_order_release);
		m_recording.store(true, std::memory_order_release);

		TraceSuccess{TracerTag} << "Recording started : " << m_width << "x" << m_height << " @ " << m_frameRate.load(std::memory_order_relaxed) << " FPS [Hardware H.265 / "
			<< qualityPresetToString(m_qualityPreset) << "] -> " << path.string();

		return true;
	}

	void
	Recorder::hardwareEncodingLoop (HardwareSession & session, const std::stop_token & stopToken)
	{
		std::vector< uint8_t > bytes;
		bool keyFrame = false;
		const auto & luma = *m_converter->lumaImage();
		const auto & chroma = *m_converter->chromaImage();

		/* Encodes the planes as they stand and writes the picture. */
		const auto encodePlanes = [&] () {
			if ( !m_encoder->encodeFrame(luma, chroma, bytes, keyFrame) )
			{
				return false;
			}

			if ( writeStream(session, bytes) )
			{
				++session.framesWritten;
			}

			return true;
		};

		/* A failure ends the thread; the recorder stops the recording at its next copy. */
		const auto fail = [&session] (const char * message) {
			TraceError{TracerTag} << message;

			session.encodeFailed.store(true, std::memory_order_release);
		};

		while ( true )
		{
			/* Step 1: queued slots are encoded first, even once a stop is requested. */
			uint64_t slotIndex = 0;

			{
				std::unique_lock< std::mutex > lock{session.queueLock};
				session.slotAvailable.wait(lock, stopToken, [&session] () { return !session.queue.empty(); });

				if ( session.queue.empty() )
				{
					break;
				}

				slotIndex = session.queue.front();
				session.queue.pop_front();
			}

			/* Step 2: the frame's place on the time line, after the last one written. */
			auto & slot = m_hardwareSlots[slotIndex];
			const int64_t last = session.lastIndex;
			const int64_t index = slot.cfrSlot > last ? slot.cfrSlot : last + 1;

			/* Step 3: the previous picture repeated over the gap. */
			bool fillersEncoded = true;

			for ( int64_t filler = last + 1; last >= 0 && filler < index && fillersEncoded; ++filler )
			{
				fillersEncoded = encodePlanes();
				session.fillerFrames += fillersEncoded ? 1 : 0;
			}

			if ( !fillersEncoded )
			{
				slot.state.store(HardwareSlotState::Free, std::memory_order_release);
				fail("Hardware CFR filler encode failed !");

				break;
			}

			/* Step 4: the snapshot is free again once the planes hold it. */
			const bool converted = m_converter->convertFrom(*slot.view);
			slot.state.store(HardwareSlotState::Free, std::memory_order_release);

			if ( !converted )
			{
				fail("Hardware frame conversion failed !");

				break;
			}

			/* Step 5. */
			if ( !encodePlanes() )
			{
				fail("Hardware frame encode failed !");

				break;
			}

			session.lastIndex = index;
		}

		/* Step 6. */
		closeStream(session);

		if ( session.writeFailed.load(std::memory_order_acquire) )
		{
			TraceError{TracerTag} << "Hardware encoding session TRUNCATED: " << session.framesWritten << " frames written to " << session.path.string() << " before a write failed.";
		}
		else
		{
			TraceSuccess{TracerTag} << "Hardware encoding session finalized: " << session.framesWritten << " frames written to " << session.path.string() << " (" << session.fillerFrames
				<< " CFR filler frames, " << session.capturesSkipped.load(std::memory_order_relaxed) << " captures skipped).";
		}
	}

	void
	Recorder::stopHardwareRecording ()
	{
		if ( m_hardwareSession == nullptr )
		{
			return;
		}

		/* The thread never takes the recorder's lock: joining under it cannot deadlock. */
		m_hardwareSession->thread.requestStop();
		m_hardwareSession->thread.join();

		TraceSuccess{TracerTag} << "Recording stopped -> " << m_hardwareSession->path.string();

		m_hardwareSession.reset();
		this->releaseHardwareResources();
	}

	void
	Recorder::releaseHardwareResources () noexcept
	{
		for ( auto & slot : m_hardwareSlots )
		{
			slot.view.reset();
			slot.snapshot.reset();
			slot.cfrSlot = -1;
			slot.state.store(HardwareSlotState::Free, std::memory_order_release);
		}

		m_encoder.reset();
		m_converter.reset();
	}

	int64_t
	Recorder::recordHardwareCopy (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Image & image, VkImageLayout layout)
	{
		size_t slotIndex = 0;

		while ( slotIndex < m_hardwareSlots.size() && m_hardwareSlots[slotIndex].state.load(std::memory_order_acquire) != HardwareSlotState::Free )
		{
			++slotIndex;
		}

		if ( slotIndex == m_hardwareSlots.size() )
		{
			m_hardwareSession->capturesSkipped.fetch_add(1, std::memory_order_relaxed);

			return -1;
		}

		const auto & snapshot = *m_hardwareSlots[slotIndex].snapshot;

		const Vulkan::Sync::ImageMemoryBarrier toTransfer{image.handle(), VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT, layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, ColorLevelZero};
		commandBuffer.pipelineBarrier(toTransfer, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);

		/* The previous snapshot was consumed: its contents are dropped. */
		const Vulkan::Sync::ImageMemoryBarrier toCopy{snapshot.handle(), 0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, ColorLevelZero};
		commandBuffer.pipelineBarrier(toCopy, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);

		VkImageCopy region{};
		region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
		region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
		region.extent = {m_width, m_height, 1};
		commandBuffer.copyImage(image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, snapshot, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, region);

		const Vulkan::Sync::ImageMemoryBarrier back{image.handle(), VK_ACCESS_TRANSFER_READ_BIT, 0, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, layout, ColorLevelZero};
		commandBuffer.pipelineBarrier(back, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);

		/* Ready for the converter, which samples it in a later submission of the same queue. */
		const Vulkan::Sync::ImageMemoryBarrier toSample{snapshot.handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, ColorLevelZero};
		commandBuffer.pipelineBarrier(toSample, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);

		return static_cast< int64_t >(slotIndex);
	}

	void
	Recorder::retireHardwareCopies (uint32_t frameSlotIndex, bool all)
	{
		std::vector< size_t > retired;

		for ( size_t slotIndex = 0; slotIndex < m_hardwareSlots.size(); ++slotIndex )
		{
			const auto & slot = m_hardwareSlots[slotIndex];

			if ( slot.state.load(std::memory_order_acquire) == HardwareSlotState::Submitted && (all || slot.frameSlotIndex == frameSlotIndex) )
			{
				retired.push_back(slotIndex);
			}
		}

		/* Several copies retire at once after a device-wide wait: they reach the thread in the order they were taken. */
		std::sort(retired.begin(), retired.end(), [this] (size_t first, size_t second) {
			return m_hardwareSlots[first].cfrSlot < m_hardwareSlots[second].cfrSlot;
		});

		if ( retired.empty() )
		{
			return;
		}

		{
			const std::lock_guard< std::mutex > queueLock{m_hardwareSession->queueLock};

			for ( const auto slotIndex : retired )
			{
				m_hardwareSlots[slotIndex].state.store(HardwareSlotState::Handed, std::memory_order_release);
				m_hardwareSession->queue.push_back(slotIndex);
			}
		}

		m_hardwareSession->slotAvailable.notify_one();
	}
}
