/*
 * Keeps the ordered stack of surfaces of a screen, from back to front, and updates and draws them.
 * Stack changes check the owner thread, here or in the steps before insertSurface(), modify the
 * vector under m_stackMutex, bring the depths back in line with the positions, and call
 * notifyChange() once the lock is released. Exclusive, tap and capture designations are weak
 * references that must be dropped when their surface leaves the stack. For each frame,
 * processSurfaceUpdates() prepares the surfaces outside the lock, while render() records their
 * draws with the lock held.
 */
#include "UIScreen.hpp"

#include <algorithm>
#include <string_view>

#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/PipelineLayout.hpp"

namespace Ovl::Overlay
{
	UIScreen::UIScreen (std::string name, const FramebufferProperties & framebufferProperties, Graphics::Renderer & renderer, bool listensToKeyboard, bool listensToPointer, std::thread::id ownerThread) noexcept
		: NameableTrait{std::move(name)},
		m_renderer{renderer},
		m_framebufferProperties{framebufferProperties},
		m_ownerThread{ownerThread},
		m_listensToKeyboard{listensToKeyboard},
		m_listensToPointer{listensToPointer}
	{

	}

	UIScreen::~UIScreen () = default;

	// insertSurface() passes on whichever callback is set at that moment, so the order of the two
	// calls matters.
	void
	UIScreen::setChangeCallback (std::function< void () > callback)
	{
		const std::lock_guard< std::mutex > lock{m_callbackMutex};

		m_changeCallback = std::move(callback);
	}

	void
	UIScreen::notifyChange () const
	{
		std::function< void () > callback;

		{
			const std::lock_guard< std::mutex > lock{m_callbackMutex};

			// The callback is copied and then run without the mutex, so it may itself call
			// setChangeCallback(); std::mutex is not recursive and would otherwise deadlock.
			callback = m_changeCallback;
		}

		// Calling an empty std::function would throw, and a screen without a callback is a normal
		// state.
		if ( callback )
		{
			callback();
		}
	}

	// Compares the calling thread with the id given to the constructor. On a mismatch it logs the
	// operation's name and the caller must return before touching the stack.
	bool
	UIScreen::isOwnerThread (const char * operationName) const
	{
		if ( std::this_thread::get_id() == m_ownerThread )
		{
			return true;
		}

		TraceError{TracerTag} << "UIScreen::" << operationName << "() refused on the screen '" << this->name() << "': the surface stack is created, destroyed and reordered on the overlay's main thread only.";

		return false;
	}

	// Linear search that returns cend() when the name is absent. Callers hold m_stackMutex for as
	// long as they use the iterator, and any insertion or erasure in m_surfaces invalidates it.
	std::vector< std::shared_ptr< Surface > >::const_iterator
	UIScreen::find (const std::string & name) const noexcept
	{
		return std::ranges::find_if(m_surfaces, [&name] (const auto & surface) { return surface->name() == name; });
	}

	bool
	UIScreen::canCreateSurface (const std::string & name) const
	{
		const Base::MutexLock lock{m_stackMutex};

		// Either dimension at zero refuses the creation. The product is made in 64 bits because
		// 65536 x 65536 would wrap to 0 in 32 bits and look like an unset size.
		if ( static_cast< uint64_t >(m_framebufferProperties.framebufferWidth) * m_framebufferProperties.framebufferHeight == 0 )
		{
			TraceError{TracerTag} << "The screen size are not initialized !";

			return false;
		}

		if ( this->find(name) != m_surfaces.cend() )
		{
			TraceError{TracerTag} << "The UI screen '" << this->name() << "' contains already a surface named '" << name << "' !";

			return false;
		}

		return true;
	}

	// Puts the surface at the front of the stack. No name, size or thread test is made here:
	// canCreateSurface() must have accepted the name beforehand.
	bool
	UIScreen::insertSurface (const std::shared_ptr< Surface > & surface)
	{
		{
			std::lock_guard< std::mutex > callbackLock{m_callbackMutex};

			// The callback is in place before the surface becomes reachable through the stack. The
			// two mutexes are taken one after the other, never nested.
			surface->setChangeCallback(m_changeCallback);
		}

		{
			const Base::MutexLock lock{m_stackMutex};

			/* Stack changes run on this thread only: the name checked before the GPU work is still free. */
			m_surfaces.push_back(surface);

			// The index is taken after the push: the first surface gets depth 0, the third 2 *
			// DepthStep.
			surface->setDepth(static_cast< float >(m_surfaces.size() - 1) * DepthStep);
		}

		this->notifyChange();

		return true;
	}

	bool
	UIScreen::destroySurface (const std::string & name)
	{
		if ( !this->isOwnerThread("destroySurface") )
		{
			return false;
		}

		{
			const Base::MutexLock lock{m_stackMutex};

			const auto position = this->find(name);

			if ( position == m_surfaces.cend() )
			{
				TraceWarning{TracerTag} << "There is no surface named '" << name << "' in the screen to erase !";

				return false;
			}

			// This copy keeps the surface alive after the erasure, which invalidates the iterator,
			// so that forgetDesignations() can still match weak references against its address.
			const auto destroyed = *position;

			m_surfaces.erase(position);

			this->forgetDesignations(destroyed.get());
			this->recomputeDepths();
		}

		this->notifyChange();

		return true;
	}

	// Drops the references to one surface, or all of them when given nullptr. Callers hold
	// m_stackMutex, which also guards the exclusive and tap references.
	void
	UIScreen::forgetDesignations (const Surface * destroyed) noexcept
	{
		/* A surface the host still holds is out of the stack all the same: it designates nothing any more. */
		const auto designates = [destroyed] (const std::weak_ptr< Surface > & reference) {
			const auto surface = reference.lock();

			return destroyed == nullptr || surface.get() == destroyed;
		};

		if ( designates(m_inputExclusiveSurface) )
		{
			m_inputExclusiveSurface.reset();
		}

		if ( designates(m_pointerMoveTapSurface) )
		{
			m_pointerMoveTapSurface.reset();
		}

		/* The capture state belongs to the main thread, where stack changes run too. */
		if ( designates(m_capturedSurface) )
		{
			m_capturedSurface.reset();
			m_capturedButtons = 0;
			m_passThroughSurfaces.clear();
			m_passThroughButtons = 0;
		}

		// Losing a surface above the consumer only removes it from the list; the capture itself
		// goes on.
		std::erase_if(m_passThroughSurfaces, designates);
	}

	void
	UIScreen::clearSurfaces ()
	{
		if ( !this->isOwnerThread("clearSurfaces") )
		{
			return;
		}

		{
			const Base::MutexLock lock{m_stackMutex};

			m_surfaces.clear();

			this->forgetDesignations(nullptr);
		}

		this->notifyChange();
	}

	// Depth follows position, so this must run after each change of order, with m_stackMutex held.
	// For a stack A, B, C the depths are 0, 1 and 2 times DepthStep.
	void
	UIScreen::recomputeDepths () const
	{
		for ( size_t index = 0; index < m_surfaces.size(); ++index )
		{
			m_surfaces[index]->setDepth(static_cast< float >(index) * DepthStep);
		}
	}

	// Common path of the four single-surface moves. The change function runs under m_stackMutex,
	// gets the current index and answers whether it altered the stack. A false answer skips the
	// depths and the notification, yet the call still returns true; false is kept for a wrong
	// thread or an unknown name. The absentPrefix text must end with the opening quote that the
	// message closes.
	bool
	UIScreen::reorder (const char * operationName, const char * absentPrefix, const std::string & name, const std::function< bool (std::vector< std::shared_ptr< Surface > > & stack, size_t index) > & change)
	{
		if ( !this->isOwnerThread(operationName) )
		{
			return false;
		}

		{
			const Base::MutexLock lock{m_stackMutex};

			const auto position = this->find(name);

			if ( position == m_surfaces.cend() )
			{
				TraceWarning{TracerTag} << absentPrefix << name << "' in screen '" << this->name() << "'.";

				return false;
			}

			/* Already in place: nothing to redraw. */
			if ( !change(m_surfaces, static_cast< size_t >(position - m_surfaces.cbegin())) )
			{
				return true;
			}

			this->recomputeDepths();
		}

		this->notifyChange();

		return true;
	}

	bool
	UIScreen::bringToFront (const std::string & name)
	{
		return this->reorder("bringToFront", "bringToFront: no surface named '", name, [] (auto & stack, size_t index) {
			if ( index + 1 == stack.size() )
			{
				return false;
			}

			// The rotation keeps the relative order of the others: moving B in A, B, C, D gives A,
			// C, D, B.
			std::rotate(stack.begin() + static_cast< std::ptrdiff_t >(index), stack.begin() + static_cast< std::ptrdiff_t >(index) + 1, stack.end());

			return true;
		});
	}

	bool
	UIScreen::sendToBack (const std::string & name)
	{
		return this->reorder("sendToBack", "sendToBack: no surface named '", name, [] (auto & stack, size_t index) {
			if ( index == 0 )
			{
				return false;
			}

			// Moving C in A, B, C, D gives C, A, B, D.
			std::rotate(stack.begin(), stack.begin() + static_cast< std::ptrdiff_t >(index), stack.begin() + static_cast< std::ptrdiff_t >(index) + 1);

			return true;
		});
	}

	bool
	UIScreen::bringForward (const std::string & name)
	{
		return this->reorder("bringForward", "bringForward: no surface named '", name, [] (auto & stack, size_t index) {
			// The front surface has no neighbour above it; without this test the swap would reach
			// past the end.
			if ( index + 1 == stack.size() )
			{
				return false;
			}

			std::swap(stack[index], stack[index + 1]);

			return true;
		});
	}

	bool
	UIScreen::sendBackward (const std::string & name)
	{
		return this->reorder("sendBackward", "sendBackward: no surface named '", name, [] (auto & stack, size_t index) {
			// At index 0 the subtraction below would wrap around, since the index is unsigned.
			if ( index == 0 )
			{
				return false;
			}

			std::swap(stack[index], stack[index - 1]);

			return true;
		});
	}

	// Takes a surface out and puts it back right next to another one. Both names are checked
	// before the erasure, so a refused call leaves the stack untouched. Unlike reorder(), it
	// notifies even when the surface ends up where it was.
	bool
	UIScreen::moveRelative (const char * operationName, const std::string & name, const std::string & referenceName, bool above)
	{
		if ( !this->isOwnerThread(operationName) )
		{
			return false;
		}

		if ( name == referenceName )
		{
			TraceWarning{TracerTag} << operationName << ": a surface cannot be moved relative to itself ('" << name << "').";

			return false;
		}

		{
			const Base::MutexLock lock{m_stackMutex};

			const auto position = this->find(name);

			if ( position == m_surfaces.cend() )
			{
				TraceWarning{TracerTag} << operationName << ": no surface named '" << name << "' in screen '" << this->name() << "'.";

				return false;
			}

			if ( this->find(referenceName) == m_surfaces.cend() )
			{
				TraceWarning{TracerTag} << operationName << ": no reference surface named '" << referenceName << "' in screen '" << this->name() << "'.";

				return false;
			}

			auto moved = *position;
			m_surfaces.erase(position);

			// The reference is searched again because the erasure may have shifted it. Moving A
			// above C in A, B, C, D leaves B, C, D with C at 1; inserting at 2 gives B, C, A, D,
			// while moving below inserts at 1 and gives B, A, C, D.
			const auto reference = static_cast< std::ptrdiff_t >(this->find(referenceName) - m_surfaces.cbegin());

			m_surfaces.insert(m_surfaces.begin() + reference + (above ? 1 : 0), std::move(moved));

			this->recomputeDepths();
		}

		this->notifyChange();

		return true;
	}

	bool
	UIScreen::moveAbove (const std::string & name, const std::string & referenceName)
	{
		return this->moveRelative("moveAbove", name, referenceName, true);
	}

	bool
	UIScreen::moveBelow (const std::string & name, const std::string & referenceName)
	{
		return this->moveRelative("moveBelow", name, referenceName, false);
	}

	std::shared_ptr< Surface >
	UIScreen::getSurface (const std::string & name)
	{
		const Base::MutexLock lock{m_stackMutex};

		const auto position = this->find(name);

		if ( position == m_surfaces.cend() )
		{
			TraceWarning{TracerTag} << "There is no surface named '" << name << "' in the screen !";

			return {};
		}

		return *position;
	}

	std::shared_ptr< const Surface >
	UIScreen::getSurface (const std::string & name) const
	{
		// The cast is acceptable because the other overload only locks, searches and logs; the
		// result becomes a pointer to const again on return.
		return const_cast< UIScreen * >(this)->getSurface(name);
	}

	// Returns a copy of the list, so the caller can walk it without the lock; the surfaces
	// themselves remain shared.
	std::vector< std::shared_ptr< Surface > >
	UIScreen::surfaces () const
	{
		const Base::MutexLock lock{m_stackMutex};

		return m_surfaces;
	}

	bool
	UIScreen::hasSurfaces () const
	{
		const Base::MutexLock lock{m_stackMutex};

		return !m_surfaces.empty();
	}

	bool
	UIScreen::hasVisibleSurface () const
	{
		const Base::MutexLock lock{m_stackMutex};

		return std::ranges::any_of(m_surfaces, [] (const auto & surface) { return surface->isVisible(); });
	}

	// Index 0 is the back of the stack. An unknown name gives an empty optional and, unlike
	// getSurface(), no warning.
	std::optional< size_t >
	UIScreen::indexOf (const std::string & name) const
	{
		const Base::MutexLock lock{m_stackMutex};

		const auto position = this->find(name);

		if ( position == m_surfaces.cend() )
		{
			return std::nullopt;
		}

		return static_cast< size_t >(position - m_surfaces.cbegin());
	}

	std::vector< std::string >
	UIScreen::stackOrder () const
	{
		const Base::MutexLock lock{m_stackMutex};

		std::vector< std::string > names;
		names.reserve(m_surfaces.size());

		for ( const auto & surface : m_surfaces )
		{
			names.push_back(surface->name());
		}

		return names;
	}

	bool
	UIScreen::setInputExclusiveSurface (const std::string & name)
	{
		// getSurface() takes and releases m_stackMutex by itself, so the lock below comes after
		// it. With an unknown name the previous designation stays.
		const auto surface = this->getSurface(name);

		if ( surface == nullptr )
		{
			return false;
		}

		const Base::MutexLock lock{m_stackMutex};

		m_inputExclusiveSurface = surface;

		return true;
	}

	bool
	UIScreen::setPointerMoveTapSurface (const std::string & name)
	{
		const auto surface = this->getSurface(name);

		if ( surface == nullptr )
		{
			return false;
		}

		const Base::MutexLock lock{m_stackMutex};

		m_pointerMoveTapSurface = surface;

		return true;
	}

	UIScreen::InputTargets
	UIScreen::inputTargets () const
	{
		const Base::MutexLock lock{m_stackMutex};

		// A designated surface that no longer exists yields a null pointer, which the input
		// handlers read as no designation. The lock ends with this call, so event callbacks run
		// without it.
		return {m_surfaces, m_inputExclusiveSurface.lock(), m_pointerMoveTapSurface.lock()};
	}

	bool
	UIScreen::processSurfaceUpdates (bool framebufferResized)
	{
		{
			const Base::MutexLock lock{m_stackMutex};

			// Updates run on this copy without m_stackMutex, so they do not hold up render() or
			// other users of the stack. The shared pointers keep each surface alive meanwhile.
			m_workingCopy.assign(m_surfaces.begin(), m_surfaces.end());
		}

		bool success = true;

		for ( const auto & surface : m_workingCopy )
		{
			if ( framebufferResized )
			{
				// After a resize each surface has its size evaluated again and its content marked
				// as not uploaded, before processUpdates() runs.
				surface->requestSizeEvaluation();
				surface->setContentUploaded(false);
				surface->notifyChange();
			}

			if ( !surface->processUpdates(m_renderer) )
			{
				TraceError{TracerTag} << "The UI screen '" << this->name() << "' physical representation update failed ! Disabling it ...";

				// One failure hides the whole screen and ends the loop, so the surfaces after it
				// get no update in this call.
				this->setVisible(false);
				this->notifyChange();

				success = false;

				break;
			}
		}

		/* The storage stays for the next frame. */
		m_workingCopy.clear();

		return success;
	}

	void
	UIScreen::render (const std::shared_ptr< Graphics::RenderTarget::Abstract > & /*renderTarget*/, const Vulkan::CommandBuffer & commandBuffer, const Vulkan::PipelineLayout & pipelineLayout, const Graphics::Geometry::IndexedVertexResource & quadGeometry) const
	{
		const Base::MutexLock lock{m_stackMutex};

		// The walk goes from back to front, so the front surface is recorded last.
		for ( const auto & surface : m_surfaces )
		{
			if ( !surface->isVisible() )
			{
				continue;
			}

			/* The rendering thread never takes a surface's buffer mutex here: it draws what processUpdates() published. */
			const auto * descriptorSet = surface->drawnDescriptorSet();

			if ( descriptorSet == nullptr )
			{
				TraceWarning{TracerTag} << "The surface " << surface->name() << " doesn't have a descriptor set !";

				continue;
			}

			const auto model = surface->modelMatrix();

			// The matrix takes 16 floats, 64 bytes, at offset 0 of the vertex stage's push
			// constants. It is pushed again for each surface, before the draw that reads it.
			vkCmdPushConstants(commandBuffer.handle(), pipelineLayout.handle(), VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(float) * 16, model.data());

			commandBuffer.bind(*descriptorSet, pipelineLayout, VK_PIPELINE_BIND_POINT_GRAPHICS, 0);
			commandBuffer.draw(quadGeometry, 1U);
		}
	}

	std::ostream &
	operator<< (std::ostream & out, const UIScreen & screen)
	{
		const auto yesNo = [] (bool state) { return state ? "YES" : "NO"; };
		const std::string separator(78, '=');

		// The lock is held for the whole dump, so members are read directly here instead of
		// through accessors that take the same mutex.
		const Base::MutexLock lock{screen.m_stackMutex};

		const auto exclusive = screen.m_inputExclusiveSurface.lock();
		const auto tap = screen.m_pointerMoveTapSurface.lock();

		out <<
			"UI screen '" << screen.name() << "' data :\n"
			"Is visible : " << yesNo(screen.isVisible()) << "\n"
			"Is listening to the keyboard : " << yesNo(screen.m_listensToKeyboard) << "\n"
			"Is listening to the mouse/pointer : " << yesNo(screen.m_listensToPointer) << "\n"
			"Has input exclusive surface : " << (exclusive != nullptr ? exclusive->name() : std::string{"[No]"}) << "\n"
			"Has pointer-move tap surface : " << (tap != nullptr ? tap->name() : std::string{"[No]"}) << "\n";

		if ( screen.m_surfaces.empty() )
		{
			return out << "No surfaces present.\n";
		}

		out << "Surfaces : \n" << separator << '\n';

		for ( const auto & surface : screen.m_surfaces )
		{
			out << *surface << separator << '\n';
		}

		return out;
	}

	std::string
	to_string (const UIScreen & screen)
	{
		std::ostringstream output;
		output << screen;

		return output.str();
	}
}
