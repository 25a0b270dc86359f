#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <volk.h>

#include "Base/Thread.hpp"
#include "Graphics/I420Conversion.hpp"
#include "ServiceInterface.hpp"

namespace Ovl
{
	class PrimaryServices;

	namespace Vulkan
	{
		class Buffer;
		class CommandBuffer;
		class CommandPool;
		class Device;
		class Image;
		class ImageView;
		class Queue;
		class VideoEncoderInterface;

		namespace Sync
		{
			class Fence;
		}
	}
}

namespace Ovl::Graphics
{
	class Renderer;
	class VideoFrameConverter;

	/**
	 * @brief The video recorder: takes the image the renderer presents in selected frames, at a constant frame rate, and
	 * hands the pixels to an encoding session's frame queue. The renderer owns it and calls its frame hooks on the
	 * rendering thread (onFrameSlotRetired, shouldCaptureFrame, recordFrameCopy, confirmSubmit, onDeviceIdle); recordings
	 * are started and stopped on the main thread. The per-frame path never waits for the GPU: a copy is recorded into the
	 * frame's own command buffer and harvested once the renderer has seen that frame slot retire.
	 * @note A stopped recording's session goes on encoding its queue on its own thread; the recorder keeps it until it has
	 * finalised its file, and the shutdown waits for it. On the hardware path the copies land in snapshot images that the
	 * session's thread converts on the GPU and hands to the H.265 encoder; its stop waits for that thread.
	 * Lock order: the recorder's lock, then a session's queue lock.
	 */
	class Recorder final : public ServiceInterface
	{
		public:

			/** @brief The class identifier, also the trace tag. */
			static constexpr auto ClassId{"GraphicsRecorderService"};
			static constexpr auto TracerTag{ClassId};

			/** @brief The setting that enables video recording. */
			static constexpr auto EnableVideoKey{"Core/Reelwright/EnableVideo"};
			static constexpr bool DefaultReelwrightEnabled{false};

			/* The recorder's other settings, read at initialisation when video is enabled. */
			static constexpr auto VideoFramerateKey{"Core/Reelwright/VideoFramerate"};
			static constexpr auto ShowInformationKey{"Core/Reelwright/ShowInformation"};
			static constexpr auto ForceCPUEncodingKey{"Core/Reelwright/ForceCPUEncoding"};
			static constexpr auto QualityPresetKey{"Core/Reelwright/QualityPreset"};
			static constexpr auto MaxQueuedFramesKey{"Core/Reelwright/MaxQueuedFrames"};
			static constexpr bool DefaultReelwrightShowInformation{false};
			static constexpr bool DefaultReelwrightForceCPUEncoding{false};
			static constexpr auto DefaultReelwrightQualityPreset{"Medium"};

			static constexpr uint32_t DefaultReelwrightVideoFramerate{30};
			static constexpr uint32_t MinReelwrightVideoFramerate{1};
			static constexpr uint32_t MaxReelwrightVideoFramerate{240};

			static constexpr uint32_t DefaultReelwrightMaxQueuedFrames{90};
			static constexpr uint32_t MinReelwrightMaxQueuedFrames{3};
			static constexpr uint32_t MaxReelwrightMaxQueuedFrames{240};

			/** @brief The copy slots of the software path. */
			static constexpr size_t ReadbackSlotCount{4};

			using Clock = std::chrono::steady_clock;

			/** @brief One captured frame: BGRA rows without padding (width × height × 4 bytes) and its constant-frame-rate slot. */
			struct FrameSlot
			{
				std::vector< uint8_t > bytes;
				int64_t cfrSlot{0};
			};

			/** @brief The quality presets of the encoders. */
			enum class QualityPreset : uint8_t
			{
				Low = 0,
				Medium = 1,
				High = 2,
				Ultra = 3
			};

			/** @brief "Low", "Medium", "High", "Ultra"; "Medium" for any other value. */
			[[nodiscard]]
			static const char * qualityPresetToString (QualityPreset preset) noexcept;

			/** @brief What a software session is set up with, besides its size, frame rate and queue limit. */
			struct EncodingSettings
			{
				/** @brief The IVF file to produce; written as "<path>.part" beside it and renamed when finalised. */
				std::filesystem::path path;
				QualityPreset preset{QualityPreset::Medium};
				/** @brief The I420 conversion of the frames' channel order (BGRA or RGBA). */
				I420ConversionFunction conversion{&BGRAToI420_Scalar};
				bool showInformation{false};
				/** @brief The encoder speed the previous session ended with (-1: none); the session starts no slower. */
				int32_t keptSpeed{-1};
			};

			/**
			 * @brief One software recording: the queue of captured frames the recorder fills, the pool of byte vectors both
			 * sides recycle, the capture counters and, once started, a thread of its own that places each frame on the
			 * constant-frame-rate time line (repeating the previous picture over gaps), converts it to I420, encodes it to
			 * VP9 (libvpx) and writes it to an IVF file.
			 * @note The queue lock guards both queues; the producer holds the recorder's lock while it takes it, never the
			 * reverse. The counters and the write-failure flag are atomic: any thread. Destruction stops the thread after it
			 * has encoded every queued frame and finalised the file.
			 */
			class EncodingSession final
			{
				public:

					/** @brief The most pixel memory a frame queue holds: past it a capture is skipped as when the queue is full. */
					static constexpr uint64_t MaxQueuedBytes{uint64_t{1} << 30};

					/** @brief The suffix of the file written while the session runs. */
					static constexpr auto PartialSuffix{".part"};

					/** @brief A session for frames of width × height (even, non-zero) at the frame rate, holding at most maxQueuedFrames frames. */
					EncodingSession (uint32_t width, uint32_t height, uint32_t frameRate, uint32_t maxQueuedFrames) noexcept;

					EncodingSession (const EncodingSession & copy) = delete;
					EncodingSession (EncodingSession && other) = delete;
					EncodingSession & operator= (const EncodingSession & copy) = delete;
					EncodingSession & operator= (EncodingSession && other) = delete;

					~EncodingSession ();

					/**
					 * @brief Sets the session up and starts its encoding thread: opens "<path>.part", configures the VP9 encoder,
					 * allocates its picture and writes the IVF file header. Called once, by the thread that owns the session.
					 * @return false, traced, when the path is not a writable target, a step fails or the thread is refused;
					 * nothing is left on disk then.
					 */
					bool start (const EncodingSettings & settings);

					/** @brief Asks the encoding thread to stop once it has encoded every queued frame. Any thread. */
					void requestStop () noexcept;

					/* Producer side (the recorder, rendering thread). */

					/** @brief Whether the frame queue holds queueCapacity() frames. */
					[[nodiscard]]
					bool isQueueFull () const;

					/** @brief A byte vector from the back of the recycle pool, or an empty one when the pool is empty. */
					[[nodiscard]]
					std::vector< uint8_t > takeRecycledBytes ();

					/** @brief Pushes a frame (width × height × 4 bytes) at the back of the queue, then wakes the encoding side. */
					void pushFrame (FrameSlot frame);

					void countSubmittedCapture () noexcept { m_capturesSubmitted.fetch_add(1, std::memory_order_relaxed); }

					void countSkippedCapture () noexcept { m_capturesSkipped.fetch_add(1, std::memory_order_relaxed); }

					/* Consumer side, for a session whose thread was not started. */

					/** @brief Takes the frame at the front of the queue; empty when the queue is empty. */
					[[nodiscard]]
					std::optional< FrameSlot > popFrame ();

					/** @brief Gives an encoded frame's bytes back to the producer. */
					void recycle (std::vector< uint8_t > bytes);

					/** @brief Marks the output as no longer writable: nothing more is written, the recorder stops the recording. */
					void setWriteFailed () noexcept { m_writeFailed.store(true, std::memory_order_release); }

					/** @brief The encoding side is done with the session (its last action): the recorder may destroy it. */
					void markFinished () noexcept { m_finished.store(true, std::memory_order_release); }

					/* State. */

					[[nodiscard]]
					bool writeFailed () const noexcept { return m_writeFailed.load(std::memory_order_acquire); }

					[[nodiscard]]
					bool isFinished () const noexcept { return m_finished.load(std::memory_order_acquire); }

					[[nodiscard]]
					size_t queuedFrames () const;

					/** @brief The frames the queue holds at most: the maximum queued frames, fewer when they would pass MaxQueuedBytes (at least one). */
					[[nodiscard]]
					size_t queueCapacity () const noexcept;

					[[nodiscard]]
					size_t recycledVectors () const;

					[[nodiscard]]
					uint32_t width () const noexcept { return m_width; }

					[[nodiscard]]
					uint32_t height () const noexcept { return m_height; }

					[[nodiscard]]
					uint32_t frameRate () const noexcept { return m_frameRate; }

					[[nodiscard]]
					uint32_t maxQueuedFrames () const noexcept { return m_maxQueuedFrames; }

					/** @brief The file the session produces (empty before start). */
					[[nodiscard]]
					const std::filesystem::path & path () const noexcept { return m_path; }

					/** @brief The encoder's current speed (libvpx cpu-used). Any thread. */
					[[nodiscard]]
					int32_t cpuUsed () const noexcept { return m_cpuUsed.load(std::memory_order_relaxed); }

					[[nodiscard]]
					uint64_t capturesSubmitted () const noexcept { return m_capturesSubmitted.load(std::memory_order_relaxed); }

					[[nodiscard]]
					uint64_t capturesSkipped () const noexcept { return m_capturesSkipped.load(std::memory_order_relaxed); }

					/** @brief Pictures given to the encoder, fillers included; a captured frame's bytes are recycled before it counts. */
					[[nodiscard]]
					uint64_t framesEncoded () const noexcept { return m_framesEncoded.load(std::memory_order_acquire); }

					[[nodiscard]]
					uint64_t ivfFramesWritten () const noexcept { return m_ivfFramesWritten.load(std::memory_order_relaxed); }

					/** @brief Pictures repeated over the periods no capture filled. */
					[[nodiscard]]
					uint64_t fillerFrames () const noexcept { return m_fillerFrames.load(std::memory_order_relaxed); }

				private:

					struct Encoder;

					/* Output (encoding thread once started). */

					bool openOutputFile ();
					bool writeOutput (const void * bytes, size_t size);
					void closeOutput ();
					bool writeIVFFileHeader ();
					bool writeIVFFrame (const uint8_t * bytes, size_t size, int64_t index);
					bool patchIVFFrameCount ();
					/** @brief Removes the partial file of a session that never finalised. */
					void discardOutput () noexcept;

					/* Encoding. */

					bool configureEncoder (QualityPreset preset, int32_t keptSpeed);
					void releaseEncoder () noexcept;
					void applySpeed (int32_t speed) noexcept;
					/** @brief Encodes the picture (null: flushes) at the index and writes the packets ready; false when encoding failed. */
					bool encodeImageAt (int64_t index, bool withPicture, uint64_t & bytesWritten, bool & gotPacket);
					void encodingThreadFunc (const std::stop_token & stopToken);
					void adaptSpeed (size_t queuedLeft);
					void finalize ();

					std::unique_ptr< Encoder > m_encoder;
					bool m_encoderReady{false};
					std::FILE * m_file{nullptr};
					std::atomic_bool m_writeFailed{false};
					std::filesystem::path m_path;
					std::filesystem::path m_partialPath;
					mutable std::mutex m_queueLock;
					std::deque< FrameSlot > m_frameQueue;
					std::deque< FrameSlot > m_recyclePool;
					std::condition_variable_any m_frameAvailable;
					std::atomic_bool m_finished{false};
					uint32_t m_width;
					uint32_t m_height;
					uint32_t m_frameRate;
					uint32_t m_maxQueuedFrames;
					int32_t m_baseSpeed{3};
					std::atomic_int32_t m_cpuUsed{3};
					std::atomic_uint64_t m_framesEncoded{0};
					std::atomic_uint64_t m_ivfFramesWritten{0};
					std::atomic_uint64_t m_fillerFrames{0};
					std::atomic_uint64_t m_capturesSubmitted{0};
					std::atomic_uint64_t m_capturesSkipped{0};
					int64_t m_lastIndex{-1};
					bool m_showInformation{false};
					I420ConversionFunction m_conversion{&BGRAToI420_Scalar};
					Base::Thread m_thread;
			};

			/** @brief Where a copy slot of the software path stands. */
			enum class ReadbackState : uint8_t
			{
				/** @brief Free. */
				Free = 0,
				/** @brief The copy is recorded into the frame's command buffer. */
				Recorded = 1,
				/** @brief That command buffer was submitted. */
				Submitted = 2,
				/** @brief The second hop (intermediate to staging buffer) was submitted on the transfer queue. */
				Transferring = 3
			};

			/**
			 * @brief A copy slot of the software path. The transfer command buffer, the fence and the intermediate buffer
			 * exist only on the transfer-queue path.
			 */
			struct AsyncReadbackSlot
			{
				/** @brief Host-visible, persistently mapped, width × height × 4 bytes. */
				std::unique_ptr< Vulkan::Buffer > stagingBuffer;
				const uint8_t * mappedAddress{nullptr};
				std::unique_ptr< Vulkan::CommandBuffer > transferCommandBuffer;
				std::unique_ptr< Vulkan::Sync::Fence > fence;
				/** @brief Device-local, width × height × 4 bytes. */
				std::unique_ptr< Vulkan::Buffer > intermediateBuffer;
				int64_t cfrSlot{-1};
				uint32_t frameSlotIndex{0};
				ReadbackState state{ReadbackState::Free};
			};

			/** @brief The snapshot slots of the hardware path. */
			static constexpr size_t HardwareSlotCount{4};

			/** @brief Where a snapshot slot of the hardware path stands. */
			enum class HardwareSlotState : uint8_t
			{
				/** @brief Free. */
				Free = 0,
				/** @brief The copy into the snapshot is recorded into the frame's command buffer. */
				Recorded = 1,
				/** @brief That command buffer was submitted. */
				Submitted = 2,
				/** @brief The copy is complete and the encoding thread owns the slot until it frees it. */
				Handed = 4
			};

			/**
			 * @brief A snapshot slot of the hardware path: a copy of a presented image that the encoding thread converts.
			 * The state is set by the rendering thread under the recorder's lock and cleared by the encoding thread.
			 */
			struct HardwareSlot
			{
				/** @brief The swap chain's 8-bit colour format (unorm), the recording size, transfer destination and sampled. */
				std::shared_ptr< Vulkan::Image > snapshot;
				std::shared_ptr< Vulkan::ImageView > view;
				int64_t cfrSlot{-1};
				uint32_t frameSlotIndex{0};
				std::atomic< HardwareSlotState > state{HardwareSlotState::Free};
			};

			/**
			 * @brief One hardware recording: the raw stream file, the queue of slot indices the encoding thread takes and its
			 * counters. The rendering thread pushes under the session lock while it holds the recorder's; the encoding thread
			 * takes only the session lock.
			 */
			struct HardwareSession
			{
				std::FILE * file{nullptr};
				/** @brief The output can no longer be written: the recorder stops the recording at its next copy. */
				std::atomic_bool writeFailed{false};
				/** @brief The encoding thread ended on a conversion or encode failure: the recorder stops the recording at its next copy. */
				std::atomic_bool encodeFailed{false};
				/** @brief The stream to produce; written as "<path>.part" and renamed when closed. */
				std::filesystem::path path;
				std::filesystem::path partialPath;
				std::mutex queueLock;
				std::deque< uint64_t > queue;
				std::condition_variable_any slotAvailable;
				uint64_t framesWritten{0};
				uint64_t fillerFrames{0};
				std::atomic_uint64_t capturesSkipped{0};
				int64_t lastIndex{-1};
				Base::Thread thread;
			};

			/** @brief Makes the encoder of a hardware recording on the device. */
			using HardwareEncoderFactory = std::function< std::unique_ptr< Vulkan::VideoEncoderInterface > (const std::shared_ptr< Vulkan::Device > & device) >;

			/** @brief Builds the recorder; nothing is created until a recording starts. The references must outlive it. */
			Recorder (PrimaryServices & primaryServices, Renderer & renderer) noexcept;

			Recorder (const Recorder & copy) = delete;
			Recorder (Recorder && other) = delete;
			Recorder & operator= (const Recorder & copy) = delete;
			Recorder & operator= (Recorder && other) = delete;

			~Recorder () override;

			/* Recordings. Main thread. */

			/**
			 * @brief Starts recording the renderer's main render target (its size rounded down to even) into the file at path
			 * (IVF, or a raw H.265 stream on the hardware path), at the configured frame rate, queue limit and preset. The
			 * file appears when the session has finalised it.
			 * @return false, traced, when the service is not initialised, a recording runs or still closes, there is no main
			 * render target or its size is zero, the swap-chain format is neither B8G8R8A8 nor R8G8B8A8, the copy slots cannot
			 * be made or the session cannot start (no file is left then).
			 */
			bool startRecording (const std::filesystem::path & path);

			/**
			 * @brief Stops capturing. The session closes at once, or once the copies still on the GPU have retired.
			 * @return Whether a recording was running.
			 */
			bool stopRecording ();

			/** @brief Whether frames are being captured. Any thread. */
			[[nodiscard]]
			bool isRecording () const noexcept { return m_recording.load(std::memory_order_acquire); }

			/* Configuration, read by the initialisation (main thread). */

			/** @brief The frame rate of the settings (1..240, else 30). */
			[[nodiscard]]
			uint32_t configuredFrameRate () const noexcept { return m_configuredFrameRate; }

			/** @brief The queue limit of the settings (3..240, else 90). */
			[[nodiscard]]
			uint32_t configuredMaxQueuedFrames () const noexcept { return m_configuredMaxQueuedFrames; }

			[[nodiscard]]
			QualityPreset qualityPreset () const noexcept { return m_qualityPreset; }

			/** @brief The CPU conversion the software sessions use, chosen by processor feature at initialisation. */
			[[nodiscard]]
			I420ConversionPath conversionPath () const noexcept { return m_conversionPath; }

			/**
			 * @brief Whether recordings take the hardware H.265 path: an encoder factory is set, or the device has a video
			 * encode queue (not AMD's, whose streams do not decode) and ForceCPUEncoding is off. Each call decides anew.
			 */
			[[nodiscard]]
			bool hardwarePath () const noexcept;

			/** @brief Whether the device's video encode is withheld (AMD, vendor 0x1002). */
			[[nodiscard]]
			bool hardwareEncodeWithheld () const noexcept;

			/** @brief The extension of a recording's file, without the dot: "h265" on the hardware path, else "ivf". */
			[[nodiscard]]
			const char * videoFileExtension () const noexcept;

			/** @brief The audio bitrate (kbit/s) that suits the preset: 128, 192, 256, 320 from Low to Ultra. */
			[[nodiscard]]
			uint32_t recommendedAudioBitrate () const noexcept;

			/** @brief Whether a session exists whose copies the renderer may still carry. Any thread. */
			[[nodiscard]]
			bool isActive () const noexcept { return m_active.load(std::memory_order_acquire); }

			/* Frame hooks. Rendering thread (onDeviceIdle also at the stop, on the main thread). */

			/** @brief The renderer waited for a frame slot's fence: that slot's copies are complete and are harvested. */
			void onFrameSlotRetired (uint32_t frameSlotIndex);

			/** @brief Whether this frame is to be captured: recording, and a new constant-frame-rate slot began since the last capture. */
			[[nodiscard]]
			bool shouldCaptureFrame () const noexcept;

			/**
			 * @brief Records the copy of the image (in layout, which it keeps) into the frame's command buffer.
			 * @return true when a copy was recorded: the renderer then calls confirmSubmit(). False when not recording, a
			 * copy is already pending, the output failed (the recording stops), the image does not have the recording size
			 * (warned once per recording), or the queue is full or every slot busy (counted as skipped).
			 */
			bool recordFrameCopy (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Image & image, VkImageLayout layout, uint32_t frameSlotIndex);

			/** @brief Whether the command buffer holding the pending copy was submitted; a copy not submitted frees its slot. */
			void confirmSubmit (bool submitted);

			/** @brief The whole device is idle: every submitted copy is complete and is harvested. */
			void onDeviceIdle ();

			/** @brief The constant-frame-rate slot of an instant: floor(frame rate × seconds since the start). Any thread. */
			[[nodiscard]]
			int64_t cfrSlotAt (Clock::time_point time) const noexcept;

			/* State, for diagnostics. */

			/** @brief The current software session; null when none. A closed session lives on among the closing ones. */
			[[nodiscard]]
			EncodingSession * session () const;

			/** @brief The sessions closed and kept until their frames are consumed. */
			[[nodiscard]]
			size_t closingSessionCount () const;

			/** @brief The state of a copy slot (Free past the slot count). */
			[[nodiscard]]
			ReadbackState readbackSlotState (size_t slotIndex) const;

			/** @brief The state of a hardware snapshot slot (Free past the slot count). */
			[[nodiscard]]
			HardwareSlotState hardwareSlotState (size_t slotIndex) const;

			/** @brief Whether the current recording takes the hardware path. */
			[[nodiscard]]
			bool recordsOnHardware () const;

			/** @brief Whether the copies leave device memory through a transfer queue (the second hop). */
			[[nodiscard]]
			bool dmaReadback () const;

			/* Hooks for tests and diagnostics tools. Main thread, while no recording runs. */

			/** @brief Replaces the steady clock read by the frame-rate gate; an empty function restores it. */
			void setClock (std::function< Clock::time_point () > clock);

			/**
			 * @brief Sends the second hop to this queue even when it shares the graphics family (the path otherwise runs only
			 * with a dedicated transfer family); null restores the device's choice.
			 */
			void setTransferQueueOverride (Vulkan::Queue * queue) noexcept;

			/**
			 * @brief Makes the hardware path's encoder with this factory instead of VideoEncoderH265, and takes that path
			 * whatever the device (tests and diagnostics of the path on devices without video encode); empty restores both.
			 */
			void setHardwareEncoderFactory (HardwareEncoderFactory factory);

		private:

			/** @copydoc ServiceInterface::onInitialize */
			bool onInitialize () override;

			/** @copydoc ServiceInterface::onTerminate */
			bool onTerminate () override;

			/* Sessions, with the lock held. */

			/** @brief Refuses (traced) while a recording runs or still closes; destroys the finished closing sessions. */
			bool readyToStartLocked ();

			/** @brief Makes the session of that even size (at the configured frame rate and queue limit) and the copy slots, then starts its encoding. */
			bool beginRecordingLocked (uint32_t width, uint32_t height, const EncodingSettings & encoding);

			/* The hardware path (its own file), with the lock held. */

			/** @brief Builds converter, encoder, snapshots and session, writes the parameter sets and starts the thread; false, traced. */
			bool startHardwareRecording (const std::filesystem::path & path, bool redFirst);

			/** @brief The hardware session's thread: places each handed slot on the time line, converts, encodes, writes. */
			void hardwareEncodingLoop (HardwareSession & session, const std::stop_token & stopToken);

			/** @brief Stops and joins the thread (it encodes what is queued first), closes the stream and releases the path. */
			void stopHardwareRecording ();

			/** @brief Takes a free snapshot slot and records the copy into it; the slot index, -1 (counted as skipped) when none. */
			int64_t recordHardwareCopy (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Image & image, VkImageLayout layout);

			/** @brief Hands the submitted snapshots of a frame slot (every one when all is true) to the encoding thread. */
			void retireHardwareCopies (uint32_t frameSlotIndex, bool all);

			/** @brief Releases the snapshots, the encoder and the converter. */
			void releaseHardwareResources () noexcept;

			/** @brief Clears the recording flag; closes the session now, or once no copy is in flight. */
			void stopRecordingLocked ();

			/** @brief Harvests the outstanding transfers, releases the copy slots and moves the session to the closing ones. */
			void closeSession ();

			/** @brief Destroys the closing sessions that are finished. */
			void cleanupFinishedSessions ();

			/** @brief Closes the session when a stop waits and no copy is in flight any more. */
			void closeSessionIfStopPending ();

			/* Frame copies, with the lock held. */

			/** @brief Takes a free slot and records the copy into it; the slot index, -1 (counted as skipped) when none. */
			int64_t recordReadbackCopy (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Image & image, VkImageLayout layout);

			/** @brief The submitted copies of a frame slot (every one when all is true) are complete: sends or harvests them. */
			void retireCopies (uint32_t frameSlotIndex, bool all);

			/** @brief The copy slots in that state, the earliest capture first. */
			[[nodiscard]]
			std::vector< size_t > slotsInCaptureOrder (ReadbackState state) const;

			/** @brief Records and submits the second hop of a slot; false when it cannot (the frame is lost). */
			bool submitSecondHop (AsyncReadbackSlot & slot);

			/** @brief Harvests the second hops that completed (waiting for each when wait is true). */
			void harvestTransfers (bool wait);

			/** @brief Hands a slot's staging bytes to the session's frame queue and frees the slot. */
			void harvestReadback (size_t slotIndex);

			/** @brief Whether a copy slot is not free. */
			[[nodiscard]]
			bool copiesInFlight () const noexcept;

			/** @brief Whether the session's output can no longer be written. */
			[[nodiscard]]
			bool outputWriteFailed () const noexcept;

			/** @brief Makes the copy slots (and the transfer-queue path when the device offers it); false, traced, on failure. */
			bool createAsyncResources ();

			/** @brief Waits for the second hops in flight and releases the copy slots and the transfer pool. */
			void destroyAsyncResources ();

			/** @brief The time read by the frame-rate gate. */
			[[nodiscard]]
			Clock::time_point now () const;

			PrimaryServices & m_primaryServices;
			Renderer & m_renderer;
			mutable std::mutex m_lock;
			int64_t m_pendingCopy{-1};
			std::shared_ptr< Vulkan::CommandPool > m_transferCommandPool;
			std::array< AsyncReadbackSlot, ReadbackSlotCount > m_readbackSlots;
			uint32_t m_graphicsFamilyIndex{0};
			uint32_t m_transferFamilyIndex{0};
			Vulkan::Queue * m_transferQueue{nullptr};
			Vulkan::Queue * m_transferQueueOverride{nullptr};
			std::unique_ptr< EncodingSession > m_session;
			std::unique_ptr< VideoFrameConverter > m_converter;
			std::unique_ptr< Vulkan::VideoEncoderInterface > m_encoder;
			std::array< HardwareSlot, HardwareSlotCount > m_hardwareSlots;
			std::unique_ptr< HardwareSession > m_hardwareSession;
			HardwareEncoderFactory m_hardwareEncoderFactory;
			std::vector< std::unique_ptr< EncodingSession > > m_closingSessions;
			std::atomic_bool m_recording{false};
			std::atomic_bool m_active{false};
			/* Read by the frame-rate gate without the lock. */
			std::atomic_uint32_t m_frameRate{DefaultReelwrightVideoFramerate};
			uint32_t m_maxQueuedFrames{DefaultReelwrightMaxQueuedFrames};
			std::atomic_int64_t m_startTime{0};
			std::atomic_int64_t m_lastCapturedSlot{-1};
			std::function< Clock::time_point () > m_clock;
			uint32_t m_configuredFrameRate{DefaultReelwrightVideoFramerate};
			uint32_t m_configuredMaxQueuedFrames{DefaultReelwrightMaxQueuedFrames};
			QualityPreset m_qualityPreset{QualityPreset::Medium};
			I420ConversionPath m_conversionPath{I420ConversionPath::Scalar};
			bool m_showInformation{DefaultReelwrightShowInformation};
			bool m_forceCPUEncoding{DefaultReelwrightForceCPUEncoding};
			int32_t m_keptSpeed{-1};
			uint32_t m_width{0};
			uint32_t m_height{0};
			bool m_stopPending{false};
			bool m_sizeWarned{false};
			bool m_dmaReadback{false};
	};
}
