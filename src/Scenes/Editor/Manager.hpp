#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Math/CartesianFrame.hpp"
#include "Base/Math/Space3D/Shapes.hpp"
#include "Base/Math/Vector.hpp"
#include "Base/ScopedRegistration.hpp"
#include "Gizmo/Rotate.hpp"
#include "Gizmo/Scale.hpp"
#include "Gizmo/Translate.hpp"
#include "Input/KeyboardListenerInterface.hpp"
#include "Input/PointerListenerInterface.hpp"

namespace Ovl
{
	class Notifier;
}

namespace Ovl::Graphics
{
	class ViewMatricesInterface;
}

namespace Ovl::Input
{
	class Manager;
}

namespace Ovl::Resources
{
	class Manager;
}

namespace Ovl::Vulkan
{
	class CommandBuffer;
}

namespace Ovl::Scenes
{
	class AbstractEntity;
	class Manager;
	class Scene;
}

namespace Ovl::Scenes::Editor
{
	/** @brief The transform the gizmo applies. */
	enum class GizmoMode : uint8_t
	{
		Translate = 0,
		Rotate = 1,
		Scale = 2
	};

	/** @brief Whether clicks pick entities or drag the gizmo's handles. */
	enum class EditorState : uint8_t
	{
		Selection = 0,
		Transformation = 1
	};

	/**
	 * @brief The in-scene editor: picks entities of the edited scene with the pointer, keeps them as a selection that
	 * the scene draws highlighted, and moves, turns or scales it by dragging the handles of a gizmo drawn at it.
	 * @note The listener hooks, activate(), deactivate(), the selection and the mode and state changes run on the main
	 * thread; processLogics() on the logics thread; render() on the rendering thread. Attached to a scene manager, the
	 * editor changes entities (drags) inside its exclusive access and creates gizmos in an exclusive access of their
	 * own; activate() and deactivate() expect the caller to hold one. Messages go under "SceneEditorManager".
	 */
	class Manager final : public Input::KeyboardListenerInterface, public Input::PointerListenerInterface
	{
		public:

			static constexpr auto TracerTag{"SceneEditorManager"};

			/** @brief The display time of every notice of the editor, in milliseconds. */
			static constexpr uint32_t NoticeTime{3000};

			/** @brief The share of the view's height the gizmos keep on screen. */
			static constexpr float GizmoScreenFraction{0.3F};

			using Vector3 = Base::Math::Vector< 3, float >;
			using Frame = Base::Math::CartesianFrame< float >;
			using Segment = Base::Math::Space3D::Segment< float >;

			/** @brief Local: the gizmo takes the active entity's axes; World: the world's. */
			enum class GizmoSpace : uint8_t
			{
				Local = 0,
				World = 1
			};

			/** @brief One entity a drag moves, with its world position and scaling at the drag's start. */
			struct DragTarget
			{
				std::weak_ptr< AbstractEntity > entity;
				Vector3 startPosition;
				Vector3 startScaling;
			};

			/** @brief Registers both listeners with the input service, disabled. */
			Manager (Input::Manager & inputManager, Resources::Manager & resourceManager, Notifier & notifier) noexcept;

			Manager (const Manager & copy) = delete;
			Manager (Manager && other) = delete;
			Manager & operator= (const Manager & copy) = delete;
			Manager & operator= (Manager && other) = delete;

			/** @brief Deactivates the editor when active and leaves the input service. */
			~Manager () override;

			/**
			 * @brief Runs the drags and the gizmo creations inside that manager's exclusive accesses from now on (null:
			 * directly, for an editor without a scene manager). Main thread, before the first activation.
			 */
			void attachSceneManager (const Scenes::Manager * sceneManager) noexcept { m_sceneManager = sceneManager; }

			/** @brief Switches the editor on for a scene and a view; nothing when already on. Main thread. */
			void activate (Scene & scene, const Graphics::ViewMatricesInterface & view) noexcept;

			/** @brief Switches it off: the selection empties, the listeners stop, the gizmos go. Main thread. */
			void deactivate () noexcept;

			/** @brief Whether the editor is on. Any thread. */
			[[nodiscard]]
			bool isActive () const noexcept { return m_active.load(std::memory_order_acquire); }

			/** @brief Places the gizmos at the selection for this cycle. Logics thread, under the scene's shared lock. */
			void processLogics () noexcept;

			/** @brief Draws the current gizmo when visible. Rendering thread, inside the frame's last pass. */
			void render (const Vulkan::CommandBuffer & commandBuffer) const noexcept;

			/** @brief Changes the gizmo mode, creating its gizmo when missing (a failure is traced). Main thread. */
			void setGizmoMode (GizmoMode mode) noexcept;

			/** @brief Changes the state and shows it. Main thread. */
			void setState (EditorState state) noexcept;

			/** @brief Creates the current mode's gizmo when missing; false when that fails. Main thread. */
			bool ensureGizmoCreated () noexcept;

			[[nodiscard]] GizmoMode gizmoMode () const noexcept { return m_mode.load(); }
			[[nodiscard]] EditorState state () const noexcept { return m_state.load(); }
			[[nodiscard]] GizmoSpace gizmoSpace () const noexcept { return m_space.load(); }
			[[nodiscard]] bool isGizmoVisible () const noexcept { return m_gizmoVisible.load(); }
			[[nodiscard]] bool isDragging () const noexcept { return m_dragging; }

			/** @brief The gizmo of a mode, created or not. */
			[[nodiscard]]
			const Gizmo::Abstract & gizmo (GizmoMode mode) const noexcept;

			/* The selection. */

			/** @brief The live selected entities, in selection order. Any thread. */
			[[nodiscard]]
			std::vector< std::shared_ptr< AbstractEntity > > selection () const noexcept;

			/** @brief The last live selected entity, or null. Any thread. */
			[[nodiscard]]
			std::shared_ptr< AbstractEntity > activeEntity () const noexcept;

			/** @brief The mean world position of the entities; the list must not be empty. */
			[[nodiscard]]
			static Vector3 selectionPivot (const std::vector< std::shared_ptr< AbstractEntity > > & entities) noexcept;

			/** @brief The selection becomes this entity alone (null, or an entity no shared owner holds: empty). Main thread. */
			void setSelection (AbstractEntity * entity) noexcept;

			/** @brief Removes the entity from the selection when selected, adds it otherwise. Main thread. */
			void toggleSelection (AbstractEntity * entity) noexcept;

			/** @brief Empties the selection. Main thread. */
			void clearSelection () noexcept;

			/** @brief Hands the selection to the scene's highlight set (nothing without a scene). */
			void publishSelection () noexcept;

			/** @brief Stores the host's panel callback; the engine never calls it. */
			void setPanel (std::function< void () > panel) noexcept { m_panel = std::move(panel); }

			/** @brief The built-in panel, which draws nothing. */
			void drawDefaultPanel () noexcept { }

			/* The pointer geometry (main thread). */

			/** @brief The world ray under a pointer position of the main render target; the zero segment without one. */
			[[nodiscard]]
			Segment screenToWorldRay (float x, float y) const noexcept;

			/** @brief The nearest entity with a collision model under the pointer, static entities first on a tie; null on a miss. */
			[[nodiscard]]
			AbstractEntity * pickEntity (float x, float y) const noexcept;

			/** @brief s such that origin − s · axis is the point of the axis nearest to the pointer ray; 0 when parallel. */
			[[nodiscard]]
			float projectMouseOnAxis (float x, float y, const Vector3 & origin, const Vector3 & axis) const noexcept;

			/** @brief The pointer's angle around an axis through a centre, −π to π; 0 when the ray runs in the plane. */
			[[nodiscard]]
			float projectMouseAngleOnPlane (float x, float y, const Vector3 & centre, const Vector3 & normal) const noexcept;

			/* Input::KeyboardListenerInterface */
			bool onKeyPress (int32_t key, int32_t scancode, int32_t modifiers, bool repeat) override;

			/* Input::PointerListenerInterface */
			bool onPointerMove (float x, float y) override;
			bool onButtonPress (float x, float y, int32_t button, int32_t modifiers) override;
			bool onButtonRelease (float x, float y, int32_t button, int32_t modifiers) override;

		private:

			/** @brief The gizmo of a mode, created or not. */
			[[nodiscard]]
			Gizmo::Abstract & gizmoOf (GizmoMode mode) noexcept;

			/** @brief Runs the function inside the scene manager's exclusive access (directly without one). */
			void exclusively (const std::function< void () > & function) const;

			/** @brief Runs a drag step inside the scene manager's exclusive access of the active scene (directly without one). */
			void withEditedScene (const std::function< void () > & function) const;

			/** @brief Records the drag targets and the pivot. */
			void beginDrag () noexcept;

			/** @brief The drag start of a press on a handle in the Transformation state. */
			void pressInTransformation (float x, float y) noexcept;

			/** @brief One drag step per mode. */
			void dragTranslate (float x, float y) noexcept;
			void dragRotate (float x, float y) noexcept;
			void dragScale (float x, float y) noexcept;

			/** @brief The hover test of the current gizmo. */
			void hover (float x, float y) noexcept;

			void notify (const std::string & text) const;

			Input::Manager & m_inputManager;
			Resources::Manager & m_resourceManager;
			Notifier & m_notifier;
			const Scenes::Manager * m_sceneManager{nullptr};
			Base::ScopedRegistration m_keyboardRegistration;
			Base::ScopedRegistration m_pointerRegistration;
			Scene * m_scene{nullptr};
			const Graphics::ViewMatricesInterface * m_view{nullptr};
			std::vector< std::weak_ptr< AbstractEntity > > m_selection;
			mutable std::mutex m_selectionMutex;
			std::atomic_bool m_gizmoVisible{false};
			Gizmo::Translate m_translateGizmo;
			Gizmo::Rotate m_rotateGizmo;
			Gizmo::Scale m_scaleGizmo;
			/* The gizmos' placement (frame, screen scale, hovered handle) written by the logics and main threads and read
			 * by the rendering thread. */
			mutable std::mutex m_placementMutex;
			std::function< void () > m_panel;
			std::atomic< EditorState > m_state{EditorState::Selection};
			std::atomic< GizmoMode > m_mode{GizmoMode::Translate};
			std::atomic< GizmoSpace > m_space{GizmoSpace::Local};
			float m_gizmoScreenFraction{GizmoScreenFraction};
			std::atomic_bool m_active{false};
			std::vector< DragTarget > m_dragTargets;
			Vector3 m_dragAxisDirection{};
			Vector3 m_dragPivot{};
			uint8_t m_dragAxis{0};
			float m_startAxisValue{0.0F};
			float m_lastAngle{0.0F};
			float m_startPointerX{0.0F};
			float m_dragFactor{1.0F};
			float m_translationSnap{0.0F};
			float m_rotationSnap{0.0F};
			std::array< float, 2 > m_dragStartPointer{0.0F, 0.0F};
			bool m_dragging{false};
			bool m_moved{false};
			/* A translation pressed along its axis: its start is the first step off it. */
			bool m_axisStartPending{false};
	};
}
