#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <volk.h>

namespace Ovl
{
	namespace Base
	{
		class ThreadPool;
	}

	namespace Vulkan
	{
		class Buffer;
		class CommandBuffer;
		class Device;
		class Image;
	}
}

namespace Ovl::Graphics
{
	/**
	 * @brief Takes a run of consecutive presented frames off the GPU and writes them as PNG files named by a stem
	 * (a screenshot: "stem.png"; a sequence: "stem-0.png", "stem-1.png"... and the "stem.json" sidecar describing each
	 * frame). The renderer arms it on the asking thread and waits; meanwhile the rendering thread records one copy per
	 * frame into a host-visible staging buffer, reports the submission, and hands the copies to a writer thread of the
	 * capture's own once their frame slots have retired (never queued behind the pool's jobs: a scene loading its
	 * textures would hold a screenshot back); a sequence's frames are encoded in parallel on the pool. Nothing is ever
	 * written over an existing file.
	 * @note Three kinds of threads meet here: the arming thread (arm(), waitForCompletion()), the rendering thread
	 * (recordCopy(), confirmSubmit(), onFrameSlotRetired(), abandon()) and the writer thread. One mutex guards
	 * everything; the callback and the file writing run without it.
	 */
	class FrameCapture final
	{
		public:

			/** @brief The class identifier, also the trace tag. */
			static constexpr auto ClassId{"FrameCapture"};
			static constexpr auto TracerTag{ClassId};

			/** @brief The staging memory one capture may hold: 2^28 pixels of 4 bytes. */
			static constexpr uint64_t MaxStagingBytes{1ULL << 30};

			/** @brief What the renderer knew of a frame when its copy was recorded; written into the sidecar. */
			struct FrameMetadata
			{
				/** @brief The view matrix, in the order the renderer stores it (column-major). */
				std::array< float, 16 > viewMatrix{};
				std::array< float, 3 > cameraPosition{};
				/** @brief The sub-pixel jitter of the projection, in normalised device coordinates. */
				std::array< float, 2 > jitterNDC{};
				/** @brief The active camera's f-number, shutter time (s), sensitivity (ISO) and compensation (stops). */
				float aperture{0.0F};
				float shutterSpeed{0.0F};
				float sensitivity{0.0F};
				float compensation{0.0F};
				float preExposure{1.0F};
				float displayExposure{0.0F};
				uint64_t rendererFrame{0};
				/** @brief The active camera's automatic-exposure flag. */
				bool autoExposure{false};
				/** @brief A camera was active: without one the sidecar writes no exposure block. */
				bool hasCamera{false};
				bool temporalDiscontinuity{false};
			};

			/** @brief One frame to capture: its staging buffer and what is known of its copy. */
			struct CapturedFrame
			{
				/** @brief Host-visible, width × height × 4 bytes, transfer destination. */
				std::shared_ptr< Vulkan::Buffer > stagingBuffer;
				FrameMetadata metadata;
				/** @brief Steady-clock nanoseconds when the copy was recorded. */
				int64_t recordTime{0};
				uint32_t frameSlot{0};
				bool recorded{false};
				bool submitted{false};
				/** @brief Completed on the GPU, or abandoned. */
				bool done{false};
			};

			/** @brief The outcome of a capture. */
			struct Result
			{
				/** @brief The files written: the PNG files in frame order, then the sidecar. */
				std::vector< std::filesystem::path > files;
				/** @brief Empty on success. */
				std::string error;
				bool success{false};
			};

			/** @brief Where the capture stands. */
			enum class State : uint8_t
			{
				Idle = 0,
				Capturing = 1,
				/** @brief Being armed, or writing its files. */
				Busy = 2
			};

			FrameCapture () noexcept = default;

			FrameCapture (const FrameCapture & copy) = delete;
			FrameCapture (FrameCapture && other) = delete;
			FrameCapture & operator= (const FrameCapture & copy) = delete;
			FrameCapture & operator= (FrameCapture && other) = delete;

			/** @brief Waits for the file writer, if one runs. */
			~FrameCapture ();

			/**
			 * @brief Prepares a capture of frameCount frames of width × height: allocates one staging buffer per frame and
			 * chooses the stem (the Unix time in seconds, above the last stem used, skipping names taken in the directory).
			 * @return false with the reason in error (the capture stays idle): no device or pool, nothing to capture, more
			 * staging memory than MaxStagingBytes, a capture running or still draining, buffers not allocated.
			 * @note The thread that asks for the capture; it then calls waitForCompletion().
			 */
			bool arm (const std::shared_ptr< Vulkan::Device > & device, const std::shared_ptr< Base::ThreadPool > & threadPool, uint32_t width, uint32_t height, uint32_t frameCount, const std::filesystem::path & directory, bool sequence, std::string & error);

			/**
			 * @brief Records the copy of the acquired swap-chain image (in the given layout, which it is left in) into the
			 * next frame's staging buffer, with the barriers of a host readback.
			 * @return true when a copy was recorded: the caller then owes confirmSubmit(). A size other than the capture's or
			 * a format that is not 8-bit RGBA/BGRA ends the capture with its error (false).
			 * @note Rendering thread, while the frame's command buffer records, when isAccepting().
			 */
			bool recordCopy (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Image & image, VkImageLayout layout, uint32_t frameSlot, const FrameMetadata & metadata);

			/** @brief Tells whether the command buffer holding the last recorded copy was submitted. Rendering thread. */
			void confirmSubmit (bool submitted);

			/**
			 * @brief The frame slot's fence was waited: its copies are complete. Once every frame is, the files are written on
			 * the pool (or here when the pool refuses); a capture that failed is published. Rendering thread.
			 */
			void onFrameSlotRetired (uint32_t frameSlot);

			/**
			 * @brief Waits for the capture's result at most timeout. With a callback, runs it once (without the lock) as soon
			 * as trigger frames are copied, unless the capture ended before. On a time-out the capture is cancelled: its
			 * buffers are released once the copies still on the GPU retire. Results built here report failure.
			 * @note The arming thread.
			 */
			[[nodiscard]]
			Result waitForCompletion (std::chrono::milliseconds timeout, uint32_t trigger, const std::function< void () > & callback);

			/** @brief Ends a running capture with the reason as its error; nothing while idle or busy. The GPU must be idle. */
			void abandon (const std::string & reason);

			/**
			 * @brief Ends a running capture before the swap chain is rebuilt at width × height (the GPU idle): "resized" when
			 * that size differs from the capture's, else "recreated". Rendering thread.
			 */
			void abandonOnRecreation (uint32_t width, uint32_t height);

			/** @brief Waits until the file writer (if any) has published. Before the device goes. Not from the writer thread. */
			void finishWriting () noexcept;

			/**
			 * @brief Whether a submitted copy not known to be complete lies in that frame slot: the renderer then looks at the
			 * slot's fence without waiting, so that the capture ends when its copy retires, not when the slot comes round
			 * again. Any thread, without the lock.
			 */
			[[nodiscard]]
			bool waitsOnFrameSlot (uint32_t frameSlot) const noexcept;

			/** @brief The state is not idle. Any thread. */
			[[nodiscard]]
			bool busy () const;

			/** @brief No frame is recorded but not done. Any thread. */
			[[nodiscard]]
			bool framesDrained () const;

			/** @brief Whether the renderer should offer copies (recordCopy()). Any thread, without the lock. */
			[[nodiscard]]
			bool isAccepting () const noexcept { return m_accepting.load(std::memory_order_acquire); }

			/** @brief The state, without the lock. Any thread. */
			[[nodiscard]]
			State state () const noexcept { return m_state.load(std::memory_order_acquire); }

			/* The pure parts, for the arming and the writer. */

			/** @brief The refusal of a capture of that size (nothing to capture, too much staging memory), or empty. */
			[[nodiscard]]
			static std::string requestError (uint32_t width, uint32_t height, uint32_t frameCount);

			/**
			 * @brief The first stem from max(unixSeconds, lastStem + 1) for which no entry (a dangling link included) is
			 * named stem + ".png", stem + "-0.png" or stem + ".json" in the directory.
			 */
			[[nodiscard]]
			static int64_t chooseStem (const std::filesystem::path & directory, int64_t unixSeconds, int64_t lastStem);

			/** @brief The PNG of a frame: the directory, the stem, "-" and the index in a sequence, ".png". */
			[[nodiscard]]
			static std::filesystem::path framePath (const std::filesystem::path & directory, int64_t stem, size_t index, bool sequence);

			/**
			 * @brief The sidecar of a sequence: tab-indented JSON, integers in decimal, reals with up to 9 significant digits
			 * (null when not finite), record times in milliseconds from the first frame. fileNames holds one name per frame.
			 */
			[[nodiscard]]
			static std::string sidecarDocument (int64_t stem, uint32_t width, uint32_t height, const std::vector< CapturedFrame > & frames, const std::vector< std::string > & fileNames);

		private:

			/** @brief Pool thread: converts and writes the frames, then the sidecar, and publishes the outcome. */
			void writeFiles ();

			/** @brief Under the lock: stores the result, goes idle and wakes every waiter. */
			void publish (Result result);

			/** @brief Under the lock: a cancelled capture whose copies all retired releases its frames and goes idle. */
			bool releaseIfCancelledAndDrained ();

			/** @brief Under the lock: a frame is recorded but not done (its copy may still be on the GPU). */
			[[nodiscard]]
			bool copiesInFlight () const noexcept;

			/** @brief Under the lock: the error that ended the capture, published with its frames released. */
			void publishFailure (std::string error);

			/** @brief Under the lock: publishes the slots holding submitted copies not yet known complete. */
			void publishWaitedSlots () noexcept;

			mutable std::mutex m_mutex;
			std::condition_variable m_condition;
			/* One bit per frame slot (slots past 63 are only seen when they retire): read by the rendering thread without the lock. */
			std::atomic< uint64_t > m_waitedSlots{0};
			std::vector< CapturedFrame > m_frames;
			std::shared_ptr< Base::ThreadPool > m_threadPool;
			std::filesystem::path m_directory;
			Result m_result;
			/** @brief The error met while capturing, published once the copies on the GPU are done. */
			std::string m_error;
			int64_t m_stem{0};
			int64_t m_lastStem{0};
			uint32_t m_width{0};
			uint32_t m_height{0};
			uint32_t m_framesCopied{0};
			std::atomic< State > m_state{State::Idle};
			std::atomic_bool m_accepting{false};
			bool m_bgra{false};
			bool m_sequence{false};
			bool m_published{false};
			bool m_cancelledAfterTimeout{false};
			std::mutex m_writerLock;
			std::thread m_writer;
	};
}
