/*
 * Turns pointer events into selection changes, hover highlights and drags of the selected
 * entities. A position becomes a world ray, which either picks an entity in the selection state or
 * is tested against the current mode's gizmo. A press on a handle records the pivot, the axis
 * direction and the targets' starting placement, and later moves read that state until the release
 * clears it. Translation and scaling are computed from the start of the drag, rotation from the
 * previous move. Picking, hovering and dragging run inside withEditedScene().
 */
#include "Manager.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "DragProjection.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Input/Types.hpp"
#include "Physics/CollisionModelInterface.hpp"
#include "Resources/Manager.hpp"
#include "Base/Math/Space3D/OverlapTests.hpp"
#include "Scenes/AbstractEntity.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"

/* The pointer side of the editor: the ray under the pointer, picking, hovering and the three drags. */

namespace Ovl::Scenes::Editor
{
	namespace
	{
		using Base::Math::TransformSpace;

		/** @brief The primary button, the only one the editor answers. */
		constexpr int32_t PrimaryButton{0};

		[[nodiscard]]
		bool
		contains (const Base::Math::Space3D::AACuboid< float > & box, const Vector3 & point) noexcept
		{
			// Bounds are inclusive: a camera exactly on a face counts as inside.
			for ( size_t axis = 0; axis < 3; ++axis )
			{
				if ( point[axis] < box.minimum[axis] || point[axis] > box.maximum[axis] )
				{
					return false;
				}
			}

			return true;
		}

		/**
		 * @brief The distance from the camera at which the ray meets an entity's collision model, or none: a box (also
		 * for capsules and meshes) by its entry point, a sphere by its centre. A model holding the camera is not met.
		 */
		[[nodiscard]]
		std::optional< float >
		hitDistance (const AbstractEntity & entity, const Segment & ray, const Vector3 & camera) noexcept
		{
			const auto * model = entity.collisionModel();

			if ( model == nullptr )
			{
				return std::nullopt;
			}

			const auto frame = entity.getWorldCoordinates();

			switch ( model->modelType() )
			{
				case Physics::CollisionModelType::Box :
				case Physics::CollisionModelType::Capsule :
				case Physics::CollisionModelType::TriangleMesh :
				{
					const auto box = model->getAABB(frame);

					// Without this, an entity surrounding the camera, such as a room, could win
					// the picks made from within it.
					if ( box.isValid() && contains(box, camera) )
					{
						return std::nullopt;
					}

					Vector3 entry;

					if ( !Base::Math::Space3D::isIntersecting(ray, box, entry) )
					{
						return std::nullopt;
					}

					// Measured from the camera rather than from the ray's start, so boxes and
					// spheres are compared on the same footing.
					return (entry - camera).length();
				}

				case Physics::CollisionModelType::Sphere :
				{
					const auto radius = model->getRadius();
					const auto & centre = frame.position();

					if ( radius > 0.0F && (camera - centre).squaredLength() <= radius * radius )
					{
						return std::nullopt;
					}

					// Also protects the division below, as a ray without direction has a squared
					// length of 0.
					if ( isDegenerate(ray) || !(radius > 0.0F) )
					{
						return std::nullopt;
					}

					const auto direction = ray.end - ray.start;
					// Position of the point nearest to the centre, as a fraction of the ray. For a
					// ray of length 100 along Z and a centre 20 ahead and 3 aside, it is 2000 /
					// 10000 = 0.2, and the point lies 3 from the centre: a hit for radius 5. The
					// clamp keeps the point between the ray's two ends.
					const auto along = std::clamp(Vector3::dotProduct(centre - ray.start, direction) / direction.squaredLength(), 0.0F, 1.0F);
					const auto nearest = ray.start + direction * along;

					if ( (nearest - centre).squaredLength() > radius * radius )
					{
						return std::nullopt;
					}

					return (centre - camera).length();
				}

				// A point has no extent for a ray to meet, so such entities cannot be picked here.
				case Physics::CollisionModelType::Point :
					break;
			}

			return std::nullopt;
		}

		/** @brief The rotation of a vector by an angle about a unit axis (Rodrigues). */
		[[nodiscard]]
		Vector3
		rotateAbout (const Vector3 & vector, const Vector3 & axis, float angle) noexcept
		{
			const auto cosine = std::cos(angle);
			const auto sine = std::sin(angle);

			// The axis must have length 1. Turning (1, 0, 0) by π/2 about Z leaves only the cross
			// product term, (0, 1, 0); the last term keeps the part of the vector lying along the
			// axis.
			return vector * cosine + Vector3::crossProduct(axis, vector) * sine + axis * (Vector3::dotProduct(axis, vector) * (1.0F - cosine));
		}

		/** @brief The unit vector of a handle id (1 X, 2 Y, 3 Z). */
		[[nodiscard]]
		Vector3
		unitAxis (uint8_t axis) noexcept
		{
			switch ( axis )
			{
				case Gizmo::AxisY :
					return {0.0F, 1.0F, 0.0F};

				case Gizmo::AxisZ :
					return {0.0F, 0.0F, 1.0F};

				default :
					return {1.0F, 0.0F, 0.0F};
			}
		}
	}

	Manager::Segment
	Manager::screenToWorldRay (float x, float y) const noexcept
	{
		auto * renderer = m_resourceManager.graphicsRenderer();

		// Each missing piece yields the default segment, which callers detect with isDegenerate()
		// instead of a separate error.
		if ( renderer == nullptr || m_view == nullptr )
		{
			return {};
		}

		const auto target = renderer->mainRenderTarget();

		if ( target == nullptr )
		{
			return {};
		}

		const auto projectionView = m_view->projectionMatrix() * m_view->viewMatrix(false, 0);

		// The qualification is required: inside the class the plain name finds this member and
		// hides the free function.
		return Editor::screenToWorldRay(x, y, static_cast< float >(target->width()), static_cast< float >(target->height()), projectionView);
	}

	AbstractEntity *
	Manager::pickEntity (float x, float y) const noexcept
	{
		if ( m_scene == nullptr || m_view == nullptr )
		{
			return nullptr;
		}

		const auto ray = this->screenToWorldRay(x, y);

		if ( isDegenerate(ray) )
		{
			return nullptr;
		}

		const auto camera = m_view->position();
		auto best = std::numeric_limits< float >::max();
		AbstractEntity * result = nullptr;

		/* A strictly nearer entity replaces the answer: on a tie the static entities, then the earlier node, win. */
		const auto test = [&] (AbstractEntity & entity) {
			if ( !entity.hasCollisionModel() )
			{
				return;
			}

			if ( const auto distance = hitDistance(entity, ray, camera); distance.has_value() && best > *distance )
			{
				// Updated together with the result, so the static entities and the nodes compete
				// for one shared minimum.
				best = *distance;
				result = &entity;
			}
		};

		m_scene->forEachStaticEntity([&test] (const std::shared_ptr< StaticEntity > & entity) {
			test(*entity);
		});

		/* The root, then each child's subtree before the next child. */
		std::vector< std::shared_ptr< Node > > pending{m_scene->root()};

		while ( !pending.empty() )
		{
			const auto node = std::move(pending.back());
			pending.pop_back();

			// Covers a scene without a root as well as an empty child.
			if ( node == nullptr )
			{
				continue;
			}

			test(*node);

			const auto & children = node->children();

			// The vector is used as a stack, so pushing in reverse makes the first child the next
			// one popped.
			for ( auto child = children.rbegin(); child != children.rend(); ++child )
			{
				pending.push_back(child->second);
			}
		}

		return result;
	}

	float
	Manager::projectMouseOnAxis (float x, float y, const Vector3 & origin, const Vector3 & axis) const noexcept
	{
		return projectRayOnAxis(this->screenToWorldRay(x, y), origin, axis);
	}

	float
	Manager::projectMouseAngleOnPlane (float x, float y, const Vector3 & centre, const Vector3 & normal) const noexcept
	{
		return projectRayAngleOnPlane(this->screenToWorldRay(x, y), centre, normal);
	}

	void
	Manager::beginDrag () noexcept
	{
		const auto selected = this->selection();

		// Cleared before the empty check, so an empty selection leaves no targets from an earlier
		// drag; the press handler relies on that to give up.
		m_dragTargets.clear();

		if ( selected.empty() )
		{
			return;
		}

		// Taken from the whole selection, including the nodes left out of the targets below.
		m_dragPivot = selectionPivot(selected);

		const auto isSelected = [&selected] (const std::shared_ptr< Node > & node) {
			return std::ranges::any_of(selected, [&node] (const auto & entity) { return entity.get() == node.get(); });
		};

		for ( const auto & entity : selected )
		{
			/* A node under a selected ancestor follows it through the tree. */
			if ( const auto * node = dynamic_cast< const Node * >(entity.get()); node != nullptr )
			{
				bool underSelectedAncestor = false;

				// Climbs to the top of the tree, so a selected grandparent counts even if the
				// parent between them is not selected.
				for ( auto ancestor = node->parent(); ancestor != nullptr; ancestor = ancestor->parent() )
				{
					if ( isSelected(ancestor) )
					{
						underSelectedAncestor = true;

						break;
					}
				}

				if ( underSelectedAncestor )
				{
					continue;
				}
			}

			const auto frame = entity->getWorldCoordinates();

			// The starting placement is kept so that translation and scaling can recompute from it
			// at each move. The entity is locked again at each use, and one that has gone is
			// skipped.
			m_dragTargets.push_back({entity, frame.position(), frame.scalingFactor()});
		}
	}

	bool
	Manager::onButtonPress (float x, float y, int32_t button, int32_t modifiers)
	{
		if ( button != PrimaryButton )
		{
			return false;
		}

		if ( m_state.load() == EditorState::Selection )
		{
			AbstractEntity * picked = nullptr;

			this->withEditedScene([&] {
				picked = this->pickEntity(x, y);
			});

			// Shift adds or removes the picked entity, and a miss with Shift keeps the selection;
			// without Shift, a miss clears it.
			if ( Input::isKeyboardModifierPressed(Input::ModKeyShift, modifiers) )
			{
				if ( picked != nullptr )
				{
					this->toggleSelection(picked);
				}
			}
			else if ( picked != nullptr )
			{
				this->setSelection(picked);
			}
			else
			{
				this->clearSelection();
			}

			return true;
		}

		this->withEditedScene([&] {
			this->pressInTransformation(x, y);
		});

		// The press is reported as handled even when it misses the handles and starts no drag.
		return true;
	}

	void
	Manager::pressInTransformation (float x, float y) noexcept
	{
		const auto mode = m_mode.load();
		const auto & gizmo = this->gizmoOf(mode);
		const auto active = this->activeEntity();

		if ( !m_gizmoVisible.load() || !gizmo.isCreated() || active == nullptr )
		{
			return;
		}

		const auto ray = this->screenToWorldRay(x, y);

		if ( isDegenerate(ray) )
		{
			return;
		}

		uint8_t handle = Gizmo::None;

		{
			// The logics thread writes the gizmo's frame and screen scale, so the hit test reads
			// them under the placement lock, which is released before the drag is set up.
			const std::lock_guard< std::mutex > lock{m_placementMutex};

			handle = gizmo.hitTest(ray);
		}

		if ( handle == Gizmo::None )
		{
			return;
		}

		// Must come before the projections below, which measure around the pivot it sets.
		this->beginDrag();

		if ( m_dragTargets.empty() )
		{
			return;
		}

		// Raised after the last early return, so a press that finds no handle or no target leaves
		// the pointer in hovering mode.
		m_dragging = true;
		m_moved = false;
		m_dragStartPointer = {x, y};
		m_dragAxis = handle;

		// In local space the axes come from the active entity, even when several entities are
		// dragged. Y is its downward vector and Z its backward one, matching the columns used to
		// draw the gizmo.
		const auto frame = active->getWorldCoordinates();
		const bool world = m_space.load() == GizmoSpace::World;

		switch ( handle )
		{
			case Gizmo::AxisX :
				m_dragAxisDirection = world ? Vector3{1.0F, 0.0F, 0.0F} : frame.rightVector();
				break;

			case Gizmo::AxisY :
				m_dragAxisDirection = world ? Vector3{0.0F, 1.0F, 0.0F} : frame.downwardVector();
				break;

			case Gizmo::AxisZ :
				m_dragAxisDirection = world ? Vector3{0.0F, 0.0F, 1.0F} : frame.backwardVector();
				break;

			// The centre handle has no direction. The old value stays, and dragScale() does not
			// read it for that handle.
			default :
				break;
		}

		switch ( mode )
		{
			case GizmoMode::Translate :
				/* A press along the axis measures nothing: the first step that can be measured becomes the start. */
				m_axisStartPending = isAlongAxis(ray, m_dragAxisDirection);
				m_startAxisValue = m_axisStartPending ? 0.0F : projectRayOnAxis(ray, m_dragPivot, m_dragAxisDirection);
				break;

			case GizmoMode::Rotate :
				m_lastAngle = this->projectMouseAngleOnPlane(x, y, m_dragPivot, m_dragAxisDirection);
				break;

			case GizmoMode::Scale :
				m_startPointerX = x;
				// In this mode the field holds the pointer's starting y in pixels, not a distance
				// along an axis.
				m_startAxisValue = y;
				break;
		}
	}

	bool
	Manager::onPointerMove (float x, float y)
	{
		if ( !m_dragging )
		{
			if ( m_gizmoVisible.load() )
			{
				this->withEditedScene([&] {
					this->hover(x, y);
				});
			}

			// A move is reported as handled only during a drag; hovering returns false.
			return false;
		}

		this->withEditedScene([&] {
			m_moved = true;

			switch ( m_mode.load() )
			{
				case GizmoMode::Translate :
					this->dragTranslate(x, y);
					break;

				case GizmoMode::Rotate :
					this->dragRotate(x, y);
					break;

				case GizmoMode::Scale :
					this->dragScale(x, y);
					break;
			}
		});

		return true;
	}

	void
	Manager::hover (float x, float y) noexcept
	{
		const auto ray = this->screenToWorldRay(x, y);
		auto & gizmo = this->gizmoOf(m_mode.load());

		// Leaves the previous hovered id in place, whereas a valid ray that misses stores None and
		// removes the highlight.
		if ( isDegenerate(ray) || !gizmo.isCreated() )
		{
			return;
		}

		const std::lock_guard< std::mutex > lock{m_placementMutex};

		gizmo.setHovered(gizmo.hitTest(ray));
	}

	void
	Manager::dragTranslate (float x, float y) noexcept
	{
		const auto ray = this->screenToWorldRay(x, y);

		/* A ray along the axis (the axis seen end-on) gives no place on it: the targets stay where the last step put them. */
		if ( m_dragTargets.empty() || isAlongAxis(ray, m_dragAxisDirection) )
		{
			return;
		}

		const auto along = projectRayOnAxis(ray, m_dragPivot, m_dragAxisDirection);

		if ( m_axisStartPending )
		{
			m_startAxisValue = along;
			m_axisStartPending = false;
		}

		/* Absolute from the drag's start: each step places the targets at their start plus the whole offset. */
		const auto offset = snapStep((m_startAxisValue - along) * m_dragFactor, m_translationSnap);

		for ( const auto & target : m_dragTargets )
		{
			if ( const auto entity = target.entity.lock(); entity != nullptr )
			{
				entity->setPosition(target.startPosition + m_dragAxisDirection * offset, TransformSpace::World);
			}
		}
	}

	void
	Manager::dragRotate (float x, float y) noexcept
	{
		const auto angle = this->projectMouseAngleOnPlane(x, y, m_dragPivot, m_dragAxisDirection);
		const auto delta = snapStep(angle - m_lastAngle, m_rotationSnap);

		/* Incremental: each step turns by the change since the previous one. */
		if ( m_space.load() == GizmoSpace::Local && m_dragTargets.size() == 1 )
		{
			if ( const auto entity = m_dragTargets.front().entity.lock(); entity != nullptr )
			{
				// A single target in local space turns about its own axis and keeps its position;
				// the other branch also carries positions around the pivot.
				entity->rotate(delta, unitAxis(m_dragAxis), TransformSpace::Local);
			}
		}
		else
		{
			for ( const auto & target : m_dragTargets )
			{
				if ( const auto entity = target.entity.lock(); entity != nullptr )
				{
					// Read afresh at each move, since the rotation is incremental and the previous
					// step has already moved the entity.
					const auto position = entity->getWorldCoordinates().position();

					entity->rotate(delta, m_dragAxisDirection, TransformSpace::World);
					entity->setPosition(m_dragPivot + rotateAbout(position - m_dragPivot, m_dragAxisDirection, delta), TransformSpace::World);
				}
			}
		}

		// Becomes the reference of the next step; without it each move would apply the whole turn
		// again.
		m_lastAngle = angle;
	}

	void
	Manager::dragScale (float x, float y) noexcept
	{
		if ( m_dragTargets.empty() )
		{
			return;
		}

		/* Right or up grows, left or down shrinks; the targets spread from the pivot as they grow. */
		const auto factor = scaleDragFactor(x - m_startPointerX, y - m_startAxisValue, m_dragFactor);
		const auto growth = factor - 1.0F;

		for ( const auto & target : m_dragTargets )
		{
			const auto entity = target.entity.lock();

			if ( entity == nullptr )
			{
				continue;
			}

			auto scaling = target.startScaling;
			auto offset = target.startPosition - m_dragPivot;

			if ( m_dragAxis >= Gizmo::AxisX && m_dragAxis <= Gizmo::AxisZ )
			{
				// Handle ids start at 1 and vector components at 0.
				scaling[m_dragAxis - 1U] *= factor;
				// Stretches just the part of the offset along the axis: 2 units with a factor of
				// 1.5 become 2 + 2 × 0.5 = 3, and the sideways part is unchanged.
				offset += m_dragAxisDirection * (Vector3::dotProduct(offset, m_dragAxisDirection) * growth);
			}
			else
			{
				scaling *= factor;
				offset *= factor;
			}

			entity->setScalingFactor(scaling);
			// Rebuilt from the fixed pivot and the starting offset, so repeated moves do not
			// compound the factor.
			entity->setPosition(m_dragPivot + offset, TransformSpace::World);
		}
	}

	bool
	Manager::onButtonRelease (float /*x*/, float /*y*/, int32_t button, int32_t /*modifiers*/)
	{
		// A release without a drag, such as after a selection click, is not reported as handled.
		if ( button != PrimaryButton || !m_dragging )
		{
			return false;
		}

		m_dragging = false;
		m_moved = false;
		m_dragAxis = 0;
		// Ends the drag without touching the entities, which stay where the last move put them.
		m_dragTargets.clear();

		return true;
	}
}
