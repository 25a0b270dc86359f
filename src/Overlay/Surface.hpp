#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "Base/Math/Matrix.hpp"
#include "Base/Math/Space2D/AARectangle.hpp"
#include "Base/NameableTrait.hpp"
#include "Base/Thread.hpp"
#include "Framebuffer.hpp"
#include "FramebufferProperties.hpp"

namespace Ovl::Graphics
{
	class Renderer;
}

namespace Ovl::Vulkan
{
	class Buffer;
	class CommandBuffer;
	class CommandPool;
	class DescriptorSet;
	class Image;
	class Queue;
	class Sampler;
	struct ExternalImageDescriptor;

	namespace Sync
	{
		class Fence;
	}
}

namespace Ovl::Overlay
{
	/**
	 * @brief One rectangle of a UI screen: the host paints its pixels, the surface keeps them in a GPU image drawn over
	 * the frame as one textured quad, and receives the input events its screen routes to it.
	 * @note The host derives from it to override the input and buffer hooks. Threads: creation on the overlay's main
	 * thread (UIScreen::createSurface), processUpdates() on the rendering thread, input hooks on the main thread, the
	 * transition operations, painting and accelerated frames from any host thread. Lock order: buffer mutex, geometry mutex, transition-request mutex.
	 * Messages go under "OverlaySurface".
	 */
	class Surface : public Base::NameableTrait
	{
		public:

			static constexpr auto TracerTag{"OverlaySurface"};

			/** @brief The name of the shared sampler every surface samples with. */
			static constexpr auto SamplerName{"OverlaySurface"};

			using Rectangle = Base::Math::Space2D::AARectangle< float >;
			using PixelArea = Base::Math::Space2D::AARectangle< uint32_t >;
			using Pixmap = Framebuffer::Pixmap;

			/** @brief How the GPU image is fed. */
			enum class MemoryMappingMode : uint8_t
			{
				Staging = 0,
				Direct = 1,
				Automatic = 2
			};

			/** @brief The indices of the nine upload counters. */
			enum UploadCounter : size_t
			{
				Uploads = 0,
				BytesMoved,
				FullUploadBytes,
				BoundingBoxBytes,
				RowBandBytes,
				UploadMicroseconds,
				PartialUploads,
				FullSurfaceUploads,
				RegionLessUploads,
				UploadCounterCount
			};

			using UploadCounters = std::array< uint64_t, UploadCounterCount >;

			/** @brief The rows an upload moves: every column of rows [firstRow, firstRow + rowCount), as bytes of the packed pixmap. */
			struct UploadBand
			{
				uint32_t firstRow{0};
				uint32_t rowCount{0};
				uint64_t byteOffset{0};
				uint64_t byteCount{0};
			};

			/** @brief Where a popup lands in a target image: its top-left corner and the extent copied. */
			struct PopupPlacement
			{
				int32_t x{0};
				int32_t y{0};
				uint32_t width{0};
				uint32_t height{0};

				bool operator== (const PopupPlacement & other) const noexcept = default;
			};

			/** @brief Transition states (see isTransitionBufferReady()). */
			enum TransitionState : uint8_t
			{
				TransitionNone = 0,
				TransitionPreparing = 1,
				TransitionNoCPUContent = 2
			};

			/**
			 * @brief A surface without GPU objects.
			 * @param framebufferProperties The overlay manager's live record; it must outlive the surface.
			 * @param geometry Left, top, right, bottom in normalised framebuffer coordinates (origin top-left).
			 */
			Surface (const FramebufferProperties & framebufferProperties, std::string name, const Rectangle & geometry, bool visible) noexcept;

			Surface (const Surface & copy) = delete;
			Surface (Surface && other) = delete;
			Surface & operator= (const Surface & copy) = delete;
			Surface & operator= (Surface && other) = delete;

			/** @brief Retires the GPU objects of both framebuffers to the renderer's deferred destructor (when created). */
			~Surface () override;

			/* Input hooks (main thread). True means consumed. */

			virtual bool onKeyPress (int32_t /*key*/, int32_t /*scancode*/, int32_t /*modifiers*/, bool /*repeat*/) { return false; }

			virtual bool onKeyRelease (int32_t /*key*/, int32_t /*scancode*/, int32_t /*modifiers*/) { return false; }

			virtual bool onCharacterType (uint32_t /*unicode*/) { return false; }

			virtual void onPointerEnter (float /*x*/, float /*y*/) { }

			virtual void onPointerLeave (float /*x*/, float /*y*/) { }

			/** @brief Base: answers isBlockingEvents(). */
			virtual bool onPointerMove (float /*x*/, float /*y*/) { return m_blocksEvents; }

			/** @brief Base: answers isBlockingEvents(). */
			virtual bool onButtonPress (float /*x*/, float /*y*/, int32_t /*button*/, int32_t /*modifiers*/) { return m_blocksEvents; }

			/** @brief Base: answers isBlockingEvents(). */
			virtual bool onButtonRelease (float /*x*/, float /*y*/, int32_t /*button*/, int32_t /*modifiers*/) { return m_blocksEvents; }

			/** @brief Base: answers isBlockingEvents(). */
			virtual bool onMouseWheel (float /*x*/, float /*y*/, float /*xOffset*/, float /*yOffset*/, int32_t /*modifiers*/) { return m_blocksEvents; }

			/* Buffer hooks (rendering thread with the buffer mutex held; the one of creation on the creating thread). */

			/** @brief The active buffer was (re)built: at creation, after an immediate resize, when a pending transition is abandoned. */
			virtual void onActiveBufferReady (Framebuffer & /*framebuffer*/) { }

			/** @brief A transition buffer exists at the new size: paint it, then commitTransitionBuffer(). */
			virtual void onTransitionBufferReady (Framebuffer & /*framebuffer*/) { }

			/** @brief The transition buffer was rebuilt at the size the provider asked with requestTransitionBufferResize(). */
			virtual void onTransitionBufferMatchedToProvider (Framebuffer & /*framebuffer*/) { }

			/* Lifecycle and per-frame work. */

			/**
			 * @brief Creates the active buffer at the current pixel size (called once by UIScreen::createSurface).
			 * @return false, traced, when the pixmap, the sampler or a GPU object cannot be made (nothing is left on the GPU).
			 */
			bool createOnHardware (Graphics::Renderer & renderer);

			/**
			 * @brief Destroys every GPU object at once. Only when no submitted frame still samples the surface.
			 * @return Always true.
			 */
			bool destroyFromHardware ();

			/**
			 * @brief The per-frame work (rendering thread): size changes, transition requests, the upload of the changed rows.
			 * Only tries the buffer mutex: a busy surface is skipped for this frame (true). Nothing for a surface never created on the GPU (true).
			 * @return false, traced, when a rebuild or an upload failed.
			 */
			bool processUpdates (Graphics::Renderer & renderer);

			/* Resizing and transition buffers. */

			/** @brief Follows a new pixel size (rendering thread, buffer mutex held). A zero or too large size changes nothing (true). */
			bool updatePhysicalRepresentation (Graphics::Renderer & renderer);

			/** @brief Whether both sides fit the device's largest 2D image; Error otherwise. */
			[[nodiscard]]
			bool fitsDeviceLimits (const Graphics::Renderer & renderer, uint32_t width, uint32_t height) const;

			/** @brief Asks for a transition buffer of the provider's painted size (any thread). Ignored for a zero side or outside transition buffer mode. */
			void requestTransitionBufferResize (uint32_t width, uint32_t height);

			/** @brief Honours a pending provider size request (rendering thread, buffer mutex held). */
			bool recreateTransitionBufferToRequestedSize (Graphics::Renderer & renderer);

			/**
			 * @brief Whether the transition buffer is valid and not being prepared (false too while the rendering thread works
			 * on the surface); false with a Warning outside transition buffer mode. Any thread.
			 */
			[[nodiscard]]
			bool isTransitionBufferReady () const;

			/**
			 * @brief Makes the transition buffer the active one (any thread but the buffer hooks; takes the buffer mutex).
			 * @return false with a Warning outside transition buffer mode, with an Error when the transition buffer is invalid.
			 */
			bool commitTransitionBuffer ();

			/*
			 * Accelerated frames (accelerated source surfaces). Any host thread but the buffer hooks (they run with the buffer
			 * mutex held): each call holds that mutex until its copy has run on the renderer's graphics queue, so the images
			 * hold the whole frame when it returns. On success the change callback asks for a redraw (without the mutex).
			 */

			/**
			 * @brief Copies a CPU frame (width × height RGBA pixels, rows packed, at least width × height × 4 bytes; extra bytes
			 * are ignored) into the buffer of its size; a frame at the size of a ready transition buffer commits it.
			 * @return false with an Error on failure; false without a message when neither buffer has the frame's size (in
			 * transition buffer mode that size is then requested for the transition buffer).
			 */
			bool uploadAcceleratedFrameFromCPU (std::span< const uint8_t > bytes, uint32_t width, uint32_t height);

			/**
			 * @brief Copies an image shared as exported memory (a 4-byte colour format, copied raw) into the buffer of its
			 * size, committing a ready transition buffer of that size; a frame of another size goes into the top-left area
			 * of the active buffer (and, in transition buffer mode, its size is requested for the transition buffer).
			 * The descriptor's file descriptor belongs to the driver once the import succeeded.
			 * @return false, traced, on failure.
			 */
			bool importAcceleratedFrame (const Vulkan::ExternalImageDescriptor & descriptor);

			/**
			 * @brief Keeps a popup frame (shared like importAcceleratedFrame()) and composites it into the active buffer at
			 * the popup position; the next main frames carry it too. A frame that arrives while the popup is hidden is ignored (true).
			 * @return false, traced, on failure.
			 */
			bool importAcceleratedPopupFrame (const Vulkan::ExternalImageDescriptor & descriptor);

			/** @brief Shows or hides the popup layer; hiding forgets the popup frame (the next main frame comes without it). */
			void setAcceleratedPopupVisible (bool visible);

			/** @brief The popup's top-left corner in pixels of the surface's image; read by the next frame copies. */
			void setAcceleratedPopupPosition (int32_t x, int32_t y);

			/**
			 * @brief The popup placement rule: a position below 1 is 0; a popup past the right (bottom) edge is pulled back
			 * to end on it, then kept inside the target; the extent is what remains inside.
			 * @return Empty when nothing of the popup lands in the target.
			 */
			[[nodiscard]]
			static std::optional< PopupPlacement > popupPlacement (int32_t positionX, int32_t positionY, uint32_t targetWidth, uint32_t targetHeight, uint32_t popupWidth, uint32_t popupHeight) noexcept;

			/* Painting (staging surfaces). */

			/**
			 * @brief Runs the painter on the active pixmap under the buffer mutex, then marks the content for upload and calls the change callback.
			 * @note Any thread. The painter's writes extend the pixmap's dirty rectangle: only those rows are uploaded.
			 */
			void paint (const std::function< void (Pixmap & pixmap) > & painter);

			/** @brief The same on the transition buffer's pixmap (no change callback; commit to show it). */
			void paintTransition (const std::function< void (Pixmap & pixmap) > & painter);

			/** @brief The mutex that serialises painting, processing and commits. */
			[[nodiscard]]
			Base::Mutex & bufferMutex () const noexcept { return m_bufferMutex; }

			/** @brief The active buffer: read or write it only with bufferMutex() held. */
			[[nodiscard]]
			Framebuffer & activeFramebuffer () noexcept { return m_activeFramebuffer; }

			[[nodiscard]]
			const Framebuffer & activeFramebuffer () const noexcept { return m_activeFramebuffer; }

			/** @brief The transition buffer: read or write it only with bufferMutex() held. */
			[[nodiscard]]
			Framebuffer & transitionFramebuffer () noexcept { return m_transitionFramebuffer; }

			/**
			 * @brief The descriptor set the frames draw: the active buffer's as of the last processUpdates() (or creation).
			 * @note Rendering thread. A commit on a host thread moves the active buffer to the transition slot, where it stays
			 * alive until the next processUpdates() publishes the new one: the pointer never dangles while frames are recorded.
			 */
			[[nodiscard]]
			const Vulkan::DescriptorSet * drawnDescriptorSet () const noexcept { return m_drawnDescriptorSet.load(std::memory_order_acquire); }

			/* Geometry and hit testing. */

			/** @brief The rectangle, read under the geometry mutex. */
			[[nodiscard]]
			Rectangle geometry () const;

			/** @brief Replaces the rectangle, rebuilds the model matrix and asks for a size re-evaluation; the caller then calls notifyChange(). */
			void setGeometry (const Rectangle & geometry);

			/** @brief The depth in the stack, written by the screen. */
			[[nodiscard]]
			float depth () const;

			/** @brief Sets the depth and rebuilds the model matrix under the geometry mutex (the screen's depth recomputation). */
			void setDepth (float depth);

			/** @brief A copy of the model matrix (column-major), read under the geometry mutex. */
			[[nodiscard]]
			Base::Math::Matrix< 4, float > modelMatrix () const;

			/** @brief The pixel size from the rectangle and the live framebuffer properties. */
			[[nodiscard]]
			std::array< uint32_t, 2 > pixelSize () const;

			/** @brief Whether the framebuffer pixel (x, y) lies on the surface (edges included). */
			[[nodiscard]]
			bool isBelowPoint (float x, float y) const;

			/** @brief Whether the surface blocks an event at (x, y): the blocks-events flag, then the alpha test when on. For the host's hooks. */
			[[nodiscard]]
			bool isEventBlocked (float x, float y) const;

			/* Pure helpers (also used by the tests and the benchmarks). */

			/** @brief N(N(extent × points) × scale), halves away from zero, saturated to uint32. */
			[[nodiscard]]
			static uint32_t pixelExtent (float normalisedExtent, float points, float scale) noexcept;

			/** @brief The rows an upload of the dirty rectangle moves on a packed pixmap. */
			[[nodiscard]]
			static UploadBand uploadBand (const PixelArea & dirty, uint32_t width, uint32_t height, uint64_t fullBytes) noexcept;

			/** @brief Adds one upload to the counters (see UploadCounter). */
			static void accountUpload (UploadCounters & counters, const PixelArea & dirty, uint32_t width, uint32_t height, uint64_t fullBytes, uint64_t bytesMoved, bool partial, uint64_t nanoseconds) noexcept;

			/** @brief "staging" and "direct" exactly; every other text is Automatic. */
			[[nodiscard]]
			static MemoryMappingMode parseMemoryMappingMode (std::string_view text) noexcept;

			/* Upload statistics. */

			/** @brief Reads the nine upload counters and sets them to zero. Any thread. */
			UploadCounters takeUploadCounters ();

			/* Change notification. */

			/** @brief Installs the function that asks for a redraw (UIScreen::createSurface installs its screen's). */
			void setChangeCallback (std::function< void () > callback);

			/** @brief Calls the change callback when one is installed. */
			void notifyChange () const;

			/* Generations and content state. */

			/** @brief Asks the next processUpdates() to re-evaluate the size (the screen does so after a framebuffer resize). */
			void requestSizeEvaluation () noexcept { m_requestedGeneration.fetch_add(1, std::memory_order_acq_rel); }

			[[nodiscard]]
			uint64_t requestedGeneration () const noexcept { return m_requestedGeneration.load(std::memory_order_acquire); }

			[[nodiscard]]
			uint64_t appliedGeneration () const noexcept { return m_appliedGeneration.load(std::memory_order_acquire); }

			/** @brief Clears or sets the content-uploaded flag; cleared, the next frame uploads the dirty rows. */
			void setContentUploaded (bool state) noexcept { m_contentUploaded.store(state, std::memory_order_release); }

			[[nodiscard]]
			bool isContentUploaded () const noexcept { return m_contentUploaded.load(std::memory_order_acquire); }

			/* Host flags. */

			void setVisible (bool state) noexcept { m_visible.store(state, std::memory_order_release); }

			[[nodiscard]]
			bool isVisible () const noexcept { return m_visible.load(std::memory_order_acquire); }

			void setListeningKeyboard (bool state) noexcept { m_listensToKeyboard = state; }

			[[nodiscard]]
			bool isListeningKeyboard () const noexcept { return m_listensToKeyboard; }

			void setListeningPointer (bool state) noexcept { m_listensToPointer = state; }

			[[nodiscard]]
			bool isListeningPointer () const noexcept { return m_listensToPointer; }

			/** @brief Whether the base pointer hooks consume the events (and isEventBlocked() considers blocking). */
			void setBlockingEvents (bool state) noexcept { m_blocksEvents = state; }

			[[nodiscard]]
			bool isBlockingEvents () const noexcept { return m_blocksEvents; }

			/** @brief With blocking on: whether isEventBlocked() tests the pixel's alpha against the threshold. */
			void setAlphaTestedBlocking (bool state) noexcept { m_alphaTestedBlocking = state; }

			void setAlphaThreshold (float threshold) noexcept { m_alphaThreshold = threshold; }

			[[nodiscard]]
			float alphaThreshold () const noexcept { return m_alphaThreshold; }

			/** @brief Before createOnHardware(). */
			void setMemoryMappingMode (MemoryMappingMode mode) noexcept { m_memoryMappingMode = mode; }

			[[nodiscard]]
			MemoryMappingMode memoryMappingMode () const noexcept { return m_memoryMappingMode; }

			/** @brief Whether the host writes the image's memory itself; always false here (see createOnHardware()). */
			[[nodiscard]]
			bool isDirectMapping () const noexcept { return m_directMapping; }

			/** @brief Frames come from accelerated sources (see uploadAcceleratedFrameFromCPU()) instead of a pixmap; before createOnHardware(). */
			void enableAcceleratedSource (bool state = true) noexcept { m_acceleratedSource = state; }

			[[nodiscard]]
			bool isAcceleratedSource () const noexcept { return m_acceleratedSource; }

			/** @brief Resizes go through a transition buffer that the host fills and commits. */
			void setTransitionBufferMode (bool state) noexcept { m_transitionBufferMode = state; }

			[[nodiscard]]
			bool isTransitionBufferMode () const noexcept { return m_transitionBufferMode; }

			/** @brief A new transition buffer starts empty instead of holding the rescaled old content. */
			void setStartTransitionsEmpty (bool state) noexcept { m_startTransitionsEmpty = state; }

			[[nodiscard]]
			uint8_t transitionState () const noexcept { return m_transitionState.load(std::memory_order_acquire); }

			[[nodiscard]]
			bool isTransitionPending () const noexcept { return m_transitionPending.load(std::memory_order_acquire); }

			/* Routing state, written by the screen's routing on the main thread. */

			void setFocused (bool state) noexcept { m_focused = state; }

			[[nodiscard]]
			bool isFocused () const noexcept { return m_focused; }

			void setPointerInside (bool state) noexcept { m_pointerInside = state; }

			[[nodiscard]]
			bool isPointerInside () const noexcept { return m_pointerInside; }

			/** @brief The renderer given to createOnHardware(); null before. */
			[[nodiscard]]
			Graphics::Renderer * renderer () const noexcept { return m_renderer; }

			/** @brief The framebuffer properties the surface reads. */
			[[nodiscard]]
			const FramebufferProperties & framebufferProperties () const noexcept { return *m_framebufferProperties; }

		protected:

			/** @brief Creates the image, its view and its descriptor set for a framebuffer; false, traced, on failure. */
			[[nodiscard]]
			bool createFramebufferResources (Framebuffer & framebuffer, Graphics::Renderer & renderer, uint32_t width, uint32_t height, bool clear) const;

			/** @brief Writes the dirty band (or the whole pixmap) of the active buffer to its image. */
			bool uploadActiveBuffer (Graphics::Renderer & renderer, const PixelArea & dirty, uint64_t & bytesMoved, bool & partial);

			/** @brief Publishes the active buffer's descriptor set for drawing; the caller holds the buffer mutex. */
			void publishDrawnBuffer () noexcept;

			/**
			 * @brief Makes the command pool, command buffer and fence of the accelerated copies when one is missing; the caller
			 * holds the buffer mutex. @return false, traced, when one cannot be made (none is kept).
			 */
			bool prepareAcceleratedCopyResources (Graphics::Renderer & renderer);

			/**
			 * @brief Records the copy of the kept popup frame into a target in the transfer-destination layout; nothing while
			 * the popup is hidden or holds no frame. The caller holds the buffer mutex.
			 */
			void recordAcceleratedPopupComposite (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Image & target) const;

		private:

			/** @brief Rebuilds the model matrix; the caller holds the geometry mutex. */
			void updateModelMatrix () noexcept;

			/** @brief Fetches the shared "OverlaySurface" sampler. */
			bool getSampler (Graphics::Renderer & renderer);

			/** @brief Prepares a pixmap of the size with 4 transparent channels. */
			[[nodiscard]]
			static bool initializePixmap (Pixmap & pixmap, uint32_t width, uint32_t height);

			/** @brief Staging: neither direct nor accelerated. */
			[[nodiscard]]
			bool isStaging () const noexcept { return !m_directMapping && !m_acceleratedSource; }

			/** @brief The immediate resize of the active buffer. */
			bool rebuildActiveBuffer (Graphics::Renderer & renderer, uint32_t width, uint32_t height);

			/** @brief The transition buffer at a new size. */
			bool prepareTransitionBuffer (Graphics::Renderer & renderer, uint32_t width, uint32_t height);

			/** @brief The upload of the dirty rows, with its accounting. */
			bool uploadDirtyContent (Graphics::Renderer & renderer);

			/** @brief Which buffer an accelerated frame goes into. */
			enum class FrameTarget : uint8_t
			{
				Active,
				Transition,
				/** @brief Neither buffer has the frame's size. */
				Unmatched
			};

			/** @brief The kinds of accelerated frames, for their messages. */
			enum class FrameKind : uint8_t
			{
				CPU,
				External,
				Popup
			};

			/** @brief The texts of one kind of copy's failures (each followed by the name and "' !"). */
			struct CopyMessages
			{
				const char * checkpoint;
				const char * reset;
				const char * begin;
				const char * end;
				const char * submit;
				const char * wait;
			};

			/** @brief Accelerated source mode, then created on the GPU; false with the kind's Error otherwise. */
			[[nodiscard]]
			bool checkAcceleratedPreconditions (FrameKind kind) const;

			/** @brief The buffer of the frame's size; an unmatched size is requested for the transition buffer. Buffer mutex held. */
			FrameTarget chooseFrameTarget (uint32_t width, uint32_t height);

			/** @brief The copy resources and the renderer's graphics queue; null, traced, when one is missing. Buffer mutex held. */
			[[nodiscard]]
			const Vulkan::Queue * acceleratedCopyQueue (Graphics::Renderer & renderer, FrameKind kind);

			/** @brief Resets the fence, records into the copy command buffer, submits it and waits for it. Buffer mutex held. */
			bool runAcceleratedCopy (const Vulkan::Queue & queue, const CopyMessages & messages, const std::function< void (const Vulkan::CommandBuffer &) > & record);

			/** @brief The copy of the popup cache image into the target at the popup position (the cache holds a frame). */
			void recordPopupCopy (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Image & target) const;

			/**
			 * @brief The frame of the three frame operations: the preconditions of the kind, the work under the buffer mutex,
			 * then the change callback when the work set copied. @return The work's answer.
			 */
			bool runFrameOperation (FrameKind kind, const std::function< bool (bool & copied) > & work);

			/** @brief The created image of the chosen buffer; null with the Error naming the frame otherwise. Buffer mutex held. */
			[[nodiscard]]
			Vulkan::Image * frameTargetImage (FrameTarget target, const char * frameWhat) const;

			/**
			 * @brief Runs a copy into a buffer's image between the barriers that take it from the frames and give it back, with
			 * the popup composited; then the image is sampled again and a transition target is committed. Buffer mutex held.
			 */
			bool copyFrameIntoTarget (const Vulkan::Queue & queue, const CopyMessages & messages, Vulkan::Image & image, FrameTarget target, const char * committer, const std::function< void (const Vulkan::CommandBuffer &) > & recordCopy);

			/** @brief Swaps in the transition buffer that an accelerated frame filled. Buffer mutex held. */
			void commitByFrame (const char * frameWhat);

			/** @brief The work of uploadAcceleratedFrameFromCPU() under the buffer mutex. */
			bool uploadCPUFrameLocked (std::span< const uint8_t > bytes, uint32_t width, uint32_t height);

			/** @brief The work of importAcceleratedFrame() under the buffer mutex. */
			bool importFrameLocked (const Vulkan::ExternalImageDescriptor & descriptor);

			/** @brief The work of importAcceleratedPopupFrame() under the buffer mutex; sets copied when a copy ran. */
			bool importPopupFrameLocked (const Vulkan::ExternalImageDescriptor & descriptor, bool & copied);

			/** @brief Whether an external frame can be copied raw into the surface's images; Error otherwise. */
			[[nodiscard]]
			bool checkExternalFormat (const Vulkan::ExternalImageDescriptor & descriptor) const;

			friend std::ostream & operator<< (std::ostream & out, const Surface & surface);

			mutable std::mutex m_countersMutex;
			UploadCounters m_uploadCounters{};
			Graphics::Renderer * m_renderer{nullptr};
			const FramebufferProperties * m_framebufferProperties;
			Rectangle m_geometry;
			Base::Math::Matrix< 4, float > m_modelMatrix;
			Framebuffer m_activeFramebuffer;
			Framebuffer m_transitionFramebuffer;
			std::shared_ptr< Vulkan::Sampler > m_sampler;
			/* The accelerated copies: guarded by the buffer mutex. */
			std::shared_ptr< Vulkan::CommandPool > m_acceleratedCopyCommandPool;
			std::shared_ptr< Vulkan::CommandBuffer > m_acceleratedCopyCommandBuffer;
			std::shared_ptr< Vulkan::Sync::Fence > m_acceleratedCopyFence;
			std::shared_ptr< Vulkan::Buffer > m_stagingBuffer;
			std::shared_ptr< Vulkan::Image > m_popupCacheImage;
			int32_t m_popupPositionX{0};
			int32_t m_popupPositionY{0};
			bool m_popupVisible{false};
			std::atomic< const Vulkan::DescriptorSet * > m_drawnDescriptorSet{nullptr};
			mutable Base::Mutex m_bufferMutex;
			mutable Base::Mutex m_geometryMutex;
			mutable Base::Mutex m_transitionRequestMutex;
			uint32_t m_requestedTransitionWidth{0};
			uint32_t m_requestedTransitionHeight{0};
			float m_depth{0.0F};
			float m_alphaThreshold{0.1F};
			std::atomic< uint8_t > m_transitionState{TransitionNone};
			MemoryMappingMode m_memoryMappingMode{MemoryMappingMode::Staging};
			std::function< void () > m_changeCallback;
			mutable std::mutex m_callbackMutex;
			bool m_transitionResizeRequested{false};
			std::atomic_bool m_transitionPending{false};
			bool m_acceleratedSource{false};
			std::atomic_uint64_t m_requestedGeneration{1};
			std::atomic_uint64_t m_appliedGeneration{0};
			std::atomic_bool m_contentUploaded{false};
			bool m_transitionBufferMode{false};
			bool m_startTransitionsEmpty{false};
			bool m_directMapping{false};
			std::atomic_bool m_visible;
			bool m_listensToKeyboard{false};
			bool m_listensToPointer{false};
			bool m_focused{false};
			bool m_blocksEvents{false};
			bool m_alphaTestedBlocking{false};
			bool m_pointerInside{false};
	};

	/** @brief "Surface '<name>' [stack-depth:<depth>] ", the rectangle, "Model matrix : " and the matrix. */
	std::ostream & operator<< (std::ostream & out, const Surface & surface);

	[[nodiscard]]
	std::string to_string (const Surface & surface);
}
