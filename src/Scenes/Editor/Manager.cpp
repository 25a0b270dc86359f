/*
 * Keeps a selection of scene entities and places and draws a gizmo at it, with the work split over
 * three threads. Key presses and setters change the selection, mode, space and state;
 * processLogics() turns these into a gizmo placement and raises m_gizmoVisible; render() draws the
 * current mode's gizmo while that flag is up. Atomics carry the modes and flags between threads,
 * m_selectionMutex guards the weak references to the entities, and m_placementMutex guards the
 * gizmos' placement. Nothing is placed or drawn before activate() has supplied a scene and a view,
 * and deactivate() takes both away again.
 */
#include "Manager.hpp"

#include <cmath>
#include <numbers>

#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Input/Manager.hpp"
#include "Input/Types.hpp"
#include "Notifier.hpp"
#include "Resources/Manager.hpp"
#include "Scenes/AbstractEntity.hpp"
#include "Scenes/Manager.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes::Editor
{
	namespace
	{
		/**
		 * @brief A shared owner of an entity given by address: null for null, for an entity that is neither a node nor
		 * a static entity, or for one that no shared owner holds.
		 */
		[[nodiscard]]
		std::shared_ptr< AbstractEntity >
		shareEntity (AbstractEntity * entity) noexcept
		{
			if ( auto * node = dynamic_cast< Node * >(entity); node != nullptr )
			{
				// lock() gives null when no shared owner exists, whereas shared_from_this() would
				// throw and end the program in this noexcept function.
				return node->weak_from_this().lock();
			}

			if ( auto * staticEntity = dynamic_cast< StaticEntity * >(entity); staticEntity != nullptr )
			{
				return staticEntity->weak_from_this().lock();
			}

			return nullptr;
		}

		[[nodiscard]]
		const char *
		gizmoName (GizmoMode mode) noexcept
		{
			switch ( mode )
			{
				case GizmoMode::Translate :
					return "translate";

				case GizmoMode::Rotate :
					return "rotate";

				case GizmoMode::Scale :
					return "scale";
			}

			// Reached only by a value outside the enumeration.
			return "unknown";
		}
	}

	Manager::Manager (Input::Manager & inputManager, Resources::Manager & resourceManager, Notifier & notifier) noexcept
		: KeyboardListenerInterface{false, false, false},
		PointerListenerInterface{false, false, false, false},
		m_inputManager{inputManager},
		m_resourceManager{resourceManager},
		m_notifier{notifier}
	{
		m_keyboardRegistration = m_inputManager.addKeyboardListener(this);
		m_pointerRegistration = m_inputManager.addPointerListener(this, false);
	}

	Manager::~Manager ()
	{
		// Must run before the lock below: it empties the selection under the same mutex, which is
		// not recursive.
		this->deactivate();

		m_keyboardRegistration.reset();
		m_pointerRegistration.reset();
		m_dragTargets.clear();
		m_panel = nullptr;
		// deactivate() returns early when the editor is off, yet setGizmoMode() can create a gizmo
		// in that state, so they are destroyed here as well.
		m_translateGizmo.destroy();
		m_rotateGizmo.destroy();
		m_scaleGizmo.destroy();

		const std::lock_guard< std::mutex > lock{m_selectionMutex};

		m_selection.clear();
	}

	void
	Manager::notify (const std::string & text) const
	{
		m_notifier.push(text, NoticeTime);
	}

	Gizmo::Abstract &
	Manager::gizmoOf (GizmoMode mode) noexcept
	{
		switch ( mode )
		{
			case GizmoMode::Rotate :
				return m_rotateGizmo;

			case GizmoMode::Scale :
				return m_scaleGizmo;

			// Translate shares the final return, so a value outside the enumeration still yields a
			// valid reference.
			case GizmoMode::Translate :
				break;
		}

		return m_translateGizmo;
	}

	const Gizmo::Abstract &
	Manager::gizmo (GizmoMode mode) const noexcept
	{
		// The cast is harmless because gizmoOf() only picks a member and writes nothing.
		return const_cast< Manager * >(this)->gizmoOf(mode);
	}

	void
	Manager::exclusively (const std::function< void () > & function) const
	{
		if ( m_sceneManager == nullptr )
		{
			function();

			return;
		}

		// Held until the end of the scope, so the function runs entirely inside the access, even
		// when it throws.
		const ExclusiveAccess access{*m_sceneManager};

		function();
	}

	void
	Manager::withEditedScene (const std::function< void () > & function) const
	{
		if ( m_sceneManager == nullptr )
		{
			function();

			return;
		}

		m_sceneManager->withExclusiveActiveScene([&function] (Scene & /*scene*/) {
			function();
		});
	}

	void
	Manager::activate (Scene & scene, const Graphics::ViewMatricesInterface & view) noexcept
	{
		// A second call keeps the first scene and view; changing them takes a deactivate() first.
		if ( m_active.load() )
		{
			return;
		}

		m_scene = &scene;
		m_view = &view;
		// Stored after the two pointers, with release order: a thread whose acquire load reads
		// true also sees the scene and the view.
		m_active.store(true, std::memory_order_release);

		this->PointerListenerInterface::enableRelativeMode(false);
		this->KeyboardListenerInterface::enableListening(true);
		this->PointerListenerInterface::enableListening(true);
		m_inputManager.unlockPointer();

		/* The gizmos are made up front, so that a mode change later finds its gizmo. */
		if ( auto * renderer = m_resourceManager.graphicsRenderer(); renderer != nullptr )
		{
			const auto target = renderer->mainRenderTarget();

			for ( const auto mode : {GizmoMode::Translate, GizmoMode::Rotate, GizmoMode::Scale} )
			{
				auto & gizmo = this->gizmoOf(mode);

				// Created directly rather than through exclusively(), since the caller already
				// holds the access. A failure leaves the editor usable: render() skips a gizmo
				// that is not created.
				if ( !gizmo.isCreated() && !gizmo.create(*renderer, m_resourceManager, target) )
				{
					TraceWarning{TracerTag} << "Failed to pre-create " << gizmoName(mode) << " gizmo.";
				}
			}
		}
		else
		{
			for ( const auto mode : {GizmoMode::Translate, GizmoMode::Rotate, GizmoMode::Scale} )
			{
				TraceWarning{TracerTag} << "Failed to pre-create " << gizmoName(mode) << " gizmo.";
			}
		}

		this->notify("Editor mode activated.");
	}

	// The mode, state and space are not reset, so the next activation resumes with them.
	void
	Manager::deactivate () noexcept
	{
		if ( !m_active.load() )
		{
			return;
		}

		// Comes while m_scene is still set, because publishSelection() needs it to empty the
		// scene's highlight set.
		this->clearSelection();

		this->KeyboardListenerInterface::enableListening(false);
		this->PointerListenerInterface::enableListening(false);

		m_translateGizmo.destroy();
		m_rotateGizmo.destroy();
		m_scaleGizmo.destroy();

		/* A drag in progress ends with the editor. */
		m_dragging = false;
		m_moved = false;
		m_dragAxis = 0;
		m_dragTargets.clear();
		m_gizmoVisible.store(false);

		m_active.store(false, std::memory_order_release);
		m_scene = nullptr;
		m_view = nullptr;

		this->notify("Editor mode deactivated.");
	}

	bool
	Manager::onKeyPress (int32_t key, int32_t /*scancode*/, int32_t modifiers, bool repeat)
	{
		// Without this, holding Shift+G would flip the transform space over and over.
		if ( repeat )
		{
			return false;
		}

		// Works without Shift. With no live entity selected, Escape falls through and is reported
		// as not handled.
		if ( key == Input::KeyEscape && !this->selection().empty() )
		{
			this->clearSelection();

			return true;
		}

		if ( !Input::isKeyboardModifierPressed(Input::ModKeyShift, modifiers) )
		{
			return false;
		}

		/* R, S and T choose the gizmo and enter the transformation state. */
		const auto transform = [this] (GizmoMode mode) {
			this->setGizmoMode(mode);
			this->setState(EditorState::Transformation);

			return true;
		};

		switch ( key )
		{
			case Input::KeyG :
				if ( m_space.load() == GizmoSpace::Local )
				{
					m_space.store(GizmoSpace::World);
					this->notify("Transform space: World");
				}
				else
				{
					m_space.store(GizmoSpace::Local);
					this->notify("Transform space: Local");
				}

				return true;

			case Input::KeyQ :
				this->setState(EditorState::Selection);

				return true;

			case Input::KeyR :
				return transform(GizmoMode::Rotate);

			case Input::KeyS :
				return transform(GizmoMode::Scale);

			case Input::KeyT :
				return transform(GizmoMode::Translate);

			default :
				return false;
		}
	}

	void
	Manager::setGizmoMode (GizmoMode mode) noexcept
	{
		if ( m_mode.load() == mode )
		{
			return;
		}

		// Stored first because ensureGizmoCreated() reads m_mode to choose the gizmo. On failure
		// the new mode stays, and render() draws nothing for it.
		m_mode.store(mode);

		if ( !this->ensureGizmoCreated() )
		{
			TraceWarning{TracerTag} << "Failed to create gizmo for new mode.";
		}

		TraceInfo{TracerTag} << "Gizmo mode: " << static_cast< int >(mode);
	}

	bool
	Manager::ensureGizmoCreated () noexcept
	{
		auto & gizmo = this->gizmoOf(m_mode.load());

		if ( gizmo.isCreated() )
		{
			return true;
		}

		auto * renderer = m_resourceManager.graphicsRenderer();

		if ( renderer == nullptr )
		{
			return false;
		}

		/* The rendering thread must not see a gizmo half made. */
		bool created = false;

		// The function runs before exclusively() returns, so capturing the locals by reference is
		// valid.
		this->exclusively([&] {
			created = gizmo.create(*renderer, m_resourceManager, renderer->mainRenderTarget());
		});

		return created;
	}

	void
	Manager::setState (EditorState state) noexcept
	{
		// Swaps and compares in one step, so pressing Shift+Q twice shows a single notice.
		if ( m_state.exchange(state) == state )
		{
			return;
		}

		this->notify(state == EditorState::Selection ? "Editor: selection" : "Editor: transformation");
	}

	/* The selection. */

	std::vector< std::shared_ptr< AbstractEntity > >
	Manager::selection () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_selectionMutex};

		std::vector< std::shared_ptr< AbstractEntity > > live;
		live.reserve(m_selection.size());

		for ( const auto & entry : m_selection )
		{
			// Locking turns the weak reference into an owner, which keeps the entity alive for the
			// caller after the mutex is released. Dead entries are skipped but stay in
			// m_selection.
			if ( auto entity = entry.lock(); entity != nullptr )
			{
				live.emplace_back(std::move(entity));
			}
		}

		return live;
	}

	std::shared_ptr< AbstractEntity >
	Manager::activeEntity () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_selectionMutex};

		// Walks from the newest entry back: with A, B, C selected and C destroyed, B is the active
		// entity.
		for ( auto entry = m_selection.rbegin(); entry != m_selection.rend(); ++entry )
		{
			if ( auto entity = entry->lock(); entity != nullptr )
			{
				return entity;
			}
		}

		return nullptr;
	}

	Manager::Vector3
	Manager::selectionPivot (const std::vector< std::shared_ptr< AbstractEntity > > & entities) noexcept
	{
		Vector3 sum{};

		for ( const auto & entity : entities )
		{
			sum += entity->getWorldCoordinates().position();
		}

		// Positions (0, 0, 0) and (4, 2, 0) give (2, 1, 0). An empty list would divide by zero,
		// hence the precondition.
		return sum / static_cast< float >(entities.size());
	}

	// Takes m_selectionMutex through selection(), so callers must have released it; that is why
	// they change the list in an inner block.
	void
	Manager::publishSelection () noexcept
	{
		if ( m_scene != nullptr )
		{
			m_scene->setHighlightedEntities(this->selection());
		}
	}

	void
	Manager::clearSelection () noexcept
	{
		{
			const std::lock_guard< std::mutex > lock{m_selectionMutex};

			m_selection.clear();
		}

		this->publishSelection();
	}

	void
	Manager::setSelection (AbstractEntity * entity) noexcept
	{
		// This owner also keeps the entity alive until its name is read for the notice.
		const auto shared = shareEntity(entity);

		if ( shared == nullptr )
		{
			this->clearSelection();

			return;
		}

		{
			const std::lock_guard< std::mutex > lock{m_selectionMutex};

			m_selection.clear();
			m_selection.emplace_back(shared);
		}

		this->publishSelection();
		this->notify("Selected entity: '" + shared->name() + "'");
	}

	void
	Manager::toggleSelection (AbstractEntity * entity) noexcept
	{
		const auto shared = shareEntity(entity);

		// Unlike setSelection(), an entity that cannot be shared leaves the selection as it was.
		if ( shared == nullptr )
		{
			return;
		}

		const char * prefix = "Added '";
		size_t count = 0;

		{
			const std::lock_guard< std::mutex > lock{m_selectionMutex};

			const auto before = m_selection.size();
			std::erase_if(m_selection, [&shared] (const auto & entry) { return entry.lock() == shared; });
			// Measured before the expired entries go, so that their removal is not mistaken for a
			// deselection. With A, a dead entry and B, toggling A goes from 3 to 2 and leaves B,
			// count 1; toggling C stays at 3, then leaves A, B and C, count 3.
			const auto afterRemoval = m_selection.size();
			std::erase_if(m_selection, [] (const auto & entry) { return entry.expired(); });

			if ( afterRemoval < before )
			{
				prefix = "Deselected '";
			}
			else
			{
				m_selection.emplace_back(shared);
			}

			count = m_selection.size();
		}

		this->publishSelection();
		this->notify(prefix + shared->name() + "' (" + std::to_string(count) + " selected)");
	}

	/* The cycle and the frame. */

	void
	Manager::processLogics () noexcept
	{
		if ( !m_active.load(std::memory_order_acquire) || m_view == nullptr )
		{
			m_gizmoVisible.store(false);

			return;
		}

		// One snapshot serves the whole cycle: its entities stay alive, and the emptiness check
		// below covers both back() and the pivot's division.
		const auto selected = this->selection();

		if ( m_state.load() != EditorState::Transformation || selected.empty() )
		{
			m_gizmoVisible.store(false);

			return;
		}

		/* The last entity's axes at the selection's centre; the world's axes in World space. */
		auto frame = selected.back()->getWorldCoordinates();
		frame.setPosition(selectionPivot(selected));

		if ( m_space.load() == GizmoSpace::World )
		{
			// Only the pivot position is kept; the entity's own axes are replaced by fixed ones.
			frame = Frame{frame.position(), Vector3{0.0F, -1.0F, 0.0F}, Vector3{0.0F, 0.0F, 1.0F}};
		}

		// Degrees to radians: 90 becomes about 1.571.
		const auto fieldOfView = m_view->fieldOfView() * std::numbers::pi_v< float > / 180.0F;
		const auto cameraPosition = m_view->position();

		{
			const std::lock_guard< std::mutex > lock{m_placementMutex};

			// All three are placed, not just the current one, so a mode change between two cycles
			// finds its gizmo already at the selection.
			for ( auto * gizmo : std::initializer_list< Gizmo::Abstract * >{&m_translateGizmo, &m_rotateGizmo, &m_scaleGizmo} )
			{
				gizmo->setFrame(frame);
				gizmo->updateScreenScale(cameraPosition, fieldOfView, m_gizmoScreenFraction);
			}
		}

		// Raised after the placement, so a gizmo that becomes visible is not first drawn where it
		// last stood.
		m_gizmoVisible.store(true);
	}

	void
	Manager::render (const Vulkan::CommandBuffer & commandBuffer) const noexcept
	{
		if ( !m_active.load(std::memory_order_acquire) || !m_gizmoVisible.load() || m_view == nullptr )
		{
			return;
		}

		// The mode is read once, so the creation check and the drawing concern the same gizmo even
		// if the mode changes meanwhile.
		const auto & gizmo = this->gizmo(m_mode.load());

		if ( !gizmo.isCreated() )
		{
			return;
		}

		/* The view as published for this frame: the logics thread is writing its next state meanwhile. */
		const auto projectionView = m_scene != nullptr ?
			m_view->projectionMatrix(m_scene->renderReadSlot()) * m_view->viewMatrix(m_scene->renderReadSlot(), false, 0) :
			m_view->projectionMatrix() * m_view->viewMatrix(false, 0);

		// Keeps the frame and the screen scale of one cycle together: processLogics() cannot
		// replace them halfway through the drawing.
		const std::lock_guard< std::mutex > lock{m_placementMutex};

		gizmo.render(commandBuffer, projectionView);
	}
}
