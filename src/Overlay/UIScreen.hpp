#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/NameableTrait.hpp"
#include "Base/Thread.hpp"
#include "FramebufferProperties.hpp"
#include "Surface.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics
{
	class Renderer;

	namespace Geometry
	{
		class IndexedVertexResource;
	}

	namespace RenderTarget
	{
		class Abstract;
	}
}

namespace Ovl::Vulkan
{
	class CommandBuffer;
	class PipelineLayout;
}

namespace Ovl::Overlay
{
	/**
	 * @brief One named layer of the overlay: an ordered stack of surfaces drawn over the frame and routed the input.
	 * @note Created and owned by the overlay manager. The stack is created, destroyed and reordered on the overlay's main
	 * thread only (refused elsewhere, traced); queries and designations may come from any thread; input routing runs on
	 * the main thread; processSurfaceUpdates() and render() on the rendering thread. Index 0 is the back of the stack.
	 * Lock order: the stack mutex before a surface's geometry mutex; no surface's buffer mutex is taken under the stack
	 * mutex. Messages go under "UIScreen".
	 */
	class UIScreen final : public Base::NameableTrait
	{
		public:

			static constexpr auto TracerTag{"UIScreen"};

			/** @brief The step between the depths of two neighbouring surfaces. */
			static constexpr float DepthStep{0.001F};

			/** @brief The snapshot the input routing works on. */
			struct InputTargets
			{
				std::vector< std::shared_ptr< Surface > > surfaces;
				std::shared_ptr< Surface > inputExclusiveSurface;
				std::shared_ptr< Surface > pointerMoveTapSurface;
			};

			/**
			 * @brief A hidden screen without surfaces (the overlay manager builds screens).
			 * @param framebufferProperties The manager's live record; it must outlive the screen.
			 * @param renderer The renderer surfaces are created and updated against; it must outlive the screen.
			 */
			UIScreen (std::string name, const FramebufferProperties & framebufferProperties, Graphics::Renderer & renderer, bool listensToKeyboard, bool listensToPointer, std::thread::id ownerThread) noexcept;

			UIScreen (const UIScreen & copy) = delete;
			UIScreen (UIScreen && other) = delete;
			UIScreen & operator= (const UIScreen & copy) = delete;
			UIScreen & operator= (UIScreen && other) = delete;

			~UIScreen () override;

			/* Stack changes (owner thread only). */

			/**
			 * @brief Creates a surface of the type from (framebuffer properties, name, arguments...) on the GPU and puts it at
			 * the front. For the base type the arguments are the rectangle and the visibility.
			 * @note The GPU work runs without the stack mutex: the rendering thread keeps drawing the screen meanwhile.
			 * @return Empty, traced, on another thread, before the framebuffer has a size, for a name in use or when the GPU creation fails.
			 */
			template< typename surface_t = Surface, typename... arguments_t >
			std::shared_ptr< surface_t >
			createSurface (const std::string & name, arguments_t &&... arguments)
			{
				if ( !this->isOwnerThread("createSurface") || !this->canCreateSurface(name) )
				{
					return {};
				}

				auto surface = std::make_shared< surface_t >(m_framebufferProperties, name, std::forward< arguments_t >(arguments)...);

				if ( !surface->createOnHardware(m_renderer) )
				{
					std::ostringstream properties;
					properties << m_framebufferProperties;

					TraceError{TracerTag} << "Unable to create the surface '" << name << "' on the GPU !\nFramebuffer : " << properties.str();

					return {};
				}

				if ( !this->insertSurface(surface) )
				{
					return {};
				}

				return surface;
			}

			/**
			 * @brief Removes the surface (the others keep their order); it loses its exclusivity, tap and capture even when
			 * the host still holds it. False, with a Warning, for an unknown name.
			 */
			bool destroySurface (const std::string & name);

			/** @brief Removes every surface, with every designation and the capture. */
			void clearSurfaces ();

			/** @brief To the front; true without change when already there. */
			bool bringToFront (const std::string & name);

			/** @brief To the back; true without change when already there. */
			bool sendToBack (const std::string & name);

			/** @brief One step towards the front; true without change when already at the front. */
			bool bringForward (const std::string & name);

			/** @brief One step towards the back; true without change when already at the back. */
			bool sendBackward (const std::string & name);

			/** @brief Right above the reference (always performed). False, with a Warning, for a missing name or a self-reference. */
			bool moveAbove (const std::string & name, const std::string & referenceName);

			/** @brief Right below the reference (always performed). False, with a Warning, for a missing name or a self-reference. */
			bool moveBelow (const std::string & name, const std::string & referenceName);

			/* Queries and designations (any thread). */

			/** @brief The surface of that name; empty with a Warning when absent. */
			[[nodiscard]]
			std::shared_ptr< Surface > getSurface (const std::string & name);

			[[nodiscard]]
			std::shared_ptr< const Surface > getSurface (const std::string & name) const;

			/** @brief A copy of the stack, back to front. */
			[[nodiscard]]
			std::vector< std::shared_ptr< Surface > > surfaces () const;

			/** @brief Whether the stack holds at least one surface. */
			[[nodiscard]]
			bool hasSurfaces () const;

			/** @brief Whether a surface of the stack is shown (the screen draws nothing otherwise, even when shown). */
			[[nodiscard]]
			bool hasVisibleSurface () const;

			/** @brief The stack index of the surface; empty, silently, when absent. */
			[[nodiscard]]
			std::optional< size_t > indexOf (const std::string & name) const;

			/** @brief The surfaces' names, back to front. */
			[[nodiscard]]
			std::vector< std::string > stackOrder () const;

			/** @brief Routes the keyboard, and the pointer outside a capture, to that surface alone. False, traced, when absent (the former designation stays). */
			bool setInputExclusiveSurface (const std::string & name);

			/** @brief Gives that surface a copy of every pointer move. False, traced, when absent (the former designation stays). */
			bool setPointerMoveTapSurface (const std::string & name);

			[[nodiscard]]
			InputTargets inputTargets () const;

			/** @brief Writes each surface's depth from its stack index; the caller holds the stack mutex or is the owner thread. */
			void recomputeDepths () const;

			/** @brief Whether the calling thread is the owner; Error naming the refused operation otherwise. */
			[[nodiscard]]
			bool isOwnerThread (const char * operationName) const;

			/* Per frame (rendering thread). */

			/**
			 * @brief Brings every surface's video memory up to date, without the stack mutex held.
			 * @param framebufferResized Makes every surface re-evaluate its size first.
			 * @return false, traced, at the first surface that fails (the screen hides itself; the rest waits for a later frame).
			 */
			bool processSurfaceUpdates (bool framebufferResized);

			/** @brief Records one quad per visible surface, back to front (the overlay pipeline and the quad are bound). */
			void render (const std::shared_ptr< Graphics::RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer, const Vulkan::PipelineLayout & pipelineLayout, const Graphics::Geometry::IndexedVertexResource & quadGeometry) const;

			/* Input (main thread). True means consumed. */

			bool onKeyPress (int32_t key, int32_t scancode, int32_t modifiers, bool repeat) const;

			bool onKeyRelease (int32_t key, int32_t scancode, int32_t modifiers) const;

			bool onCharacterType (uint32_t unicode) const;

			bool onPointerMove (float x, float y) const;

			bool onButtonPress (float x, float y, int32_t button, int32_t modifiers) const;

			bool onButtonRelease (float x, float y, int32_t button, int32_t modifiers) const;

			bool onMouseWheel (float x, float y, float xOffset, float yOffset, int32_t modifiers) const;

			/* Flags. */

			void setVisible (bool state) noexcept { m_visible.store(state, std::memory_order_release); }

			[[nodiscard]]
			bool isVisible () const noexcept { return m_visible.load(std::memory_order_acquire); }

			[[nodiscard]]
			bool isListeningKeyboard () const noexcept { return m_listensToKeyboard; }

			[[nodiscard]]
			bool isListeningPointer () const noexcept { return m_listensToPointer; }

			/** @brief Surfaces hold premultiplied colours (blend source factor one). Read when the screen is drawn. */
			void setPremultipliedAlpha (bool state) noexcept { m_premultipliedAlpha.store(state, std::memory_order_release); }

			[[nodiscard]]
			bool isPremultipliedAlpha () const noexcept { return m_premultipliedAlpha.load(std::memory_order_acquire); }

			/** @brief Surfaces hold BGRA bytes (sampled with red and blue exchanged). Read when the screen is drawn. */
			void setBGRAOrder (bool state) noexcept { m_bgraOrder.store(state, std::memory_order_release); }

			[[nodiscard]]
			bool isBGRAOrder () const noexcept { return m_bgraOrder.load(std::memory_order_acquire); }

			/**
			 * @brief The screen's depth among the manager's screens: higher is drawn later and tried first for input; screens
			 * of equal depth follow their creation order. Any thread.
			 */
			void setDepth (int32_t depth) noexcept { m_depth.store(depth, std::memory_order_release); }

			[[nodiscard]]
			int32_t depth () const noexcept { return m_depth.load(std::memory_order_acquire); }

			/** @brief The manager's creation serial, the second key of the screens' order. */
			void setCreationSerial (uint64_t serial) noexcept { m_creationSerial.store(serial, std::memory_order_release); }

			[[nodiscard]]
			uint64_t creationSerial () const noexcept { return m_creationSerial.load(std::memory_order_acquire); }

			/** @brief Installs the function called after every stack change (the manager's redraw request). */
			void setChangeCallback (std::function< void () > callback);

			/** @brief Calls the change callback when one is installed. */
			void notifyChange () const;

		private:

			/** @brief Before the GPU work of createSurface(): a framebuffer size and a free name. */
			[[nodiscard]]
			bool canCreateSurface (const std::string & name) const;

			/** @brief After the GPU work of createSurface(): the change callback, the front of the stack, the depth. */
			bool insertSurface (const std::shared_ptr< Surface > & surface);

			/** @brief Under the stack mutex: drops the exclusive and tap designations of a removed surface (of every surface for null). */
			void forgetDesignations (const Surface * destroyed) noexcept;

			/** @brief The position of the name in the stack (under the stack mutex). */
			[[nodiscard]]
			std::vector< std::shared_ptr< Surface > >::const_iterator find (const std::string & name) const noexcept;

			/** @brief Shared steps of the four single-surface z-order operations. */
			bool reorder (const char * operationName, const char * absentPrefix, const std::string & name, const std::function< bool (std::vector< std::shared_ptr< Surface > > & stack, size_t index) > & change);

			/** @brief Shared steps of moveAbove() and moveBelow(). */
			bool moveRelative (const char * operationName, const std::string & name, const std::string & referenceName, bool above);

			/** @brief The pointer-move routing outside a capture and an exclusive surface. */
			bool routePointerMoveThroughStack (const InputTargets & targets, float x, float y) const;

			friend std::ostream & operator<< (std::ostream & out, const UIScreen & screen);

			Graphics::Renderer & m_renderer;
			const FramebufferProperties & m_framebufferProperties;
			std::thread::id m_ownerThread;
			std::vector< std::shared_ptr< Surface > > m_surfaces;
			std::function< void () > m_changeCallback;
			mutable std::mutex m_callbackMutex;
			std::weak_ptr< Surface > m_inputExclusiveSurface;
			mutable std::weak_ptr< Surface > m_capturedSurface;
			mutable uint8_t m_capturedButtons{0};
			mutable std::vector< std::weak_ptr< Surface > > m_passThroughSurfaces;
			mutable uint8_t m_passThroughButtons{0};
			std::weak_ptr< Surface > m_pointerMoveTapSurface;
			mutable Base::Mutex m_stackMutex;
			std::atomic_bool m_visible{false};
			std::vector< std::shared_ptr< Surface > > m_workingCopy;
			std::atomic_int32_t m_depth{0};
			std::atomic_uint64_t m_creationSerial{0};
			bool m_listensToKeyboard;
			bool m_listensToPointer;
			std::atomic_bool m_premultipliedAlpha{false};
			std::atomic_bool m_bgraOrder{false};
	};

	/** @brief The screen's report: flags, designations and every surface back to front. */
	std::ostream & operator<< (std::ostream & out, const UIScreen & screen);

	[[nodiscard]]
	std::string to_string (const UIScreen & screen);
}
