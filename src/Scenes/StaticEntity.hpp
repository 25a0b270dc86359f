#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "AbstractEntity.hpp"
#include "Animations/AnimatableInterface.hpp"
#include "Base/ClassIdentity.hpp"
#include "RenderStateSlots.hpp"

namespace Ovl::Scenes
{
	/**
	 * @brief The entity a scene places directly in world space, outside the node tree: one frame, which is its world
	 * frame; no parent, no children, no simulation. Its components follow every change of the frame at once.
	 * @note Owned through a shared pointer by its scene's map, which the scene guards with its static-entities mutex.
	 * The frame changes on the main thread under the scene's exclusive access or on the logics thread (animations);
	 * the rendering thread reads only its own render-state slot.
	 */
	class StaticEntity final : public std::enable_shared_from_this< StaticEntity >, public AbstractEntity, public Animations::AnimatableInterface
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("StaticEntity");

			static constexpr auto TracerTag{"StaticEntity"};

			/** @brief An entity of a scene, born at a scene time in milliseconds, at a world frame (every render slot starts there). */
			StaticEntity (Scene & scene, std::string name, uint32_t birthTime, const Frame & coordinates) noexcept;

			/* The location operations: Parent and World both mean world coordinates. Each moves the components. */

			void setPosition (const Vector3 & position, TransformSpace transformSpace) noexcept override;
			void setXPosition (float value, TransformSpace transformSpace) noexcept override;
			void setYPosition (float value, TransformSpace transformSpace) noexcept override;
			void setZPosition (float value, TransformSpace transformSpace) noexcept override;
			void move (const Vector3 & distance, TransformSpace transformSpace) noexcept override;
			void moveX (float distance, TransformSpace transformSpace) noexcept override;
			void moveY (float distance, TransformSpace transformSpace) noexcept override;
			void moveZ (float distance, TransformSpace transformSpace) noexcept override;
			void rotate (float radian, const Vector3 & axis, TransformSpace transformSpace) noexcept override;
			void pitch (float radian, TransformSpace transformSpace) noexcept override;
			void yaw (float radian, TransformSpace transformSpace) noexcept override;
			void roll (float radian, TransformSpace transformSpace) noexcept override;
			void setScalingFactor (const Vector3 & factor) noexcept override;
			void scale (const Vector3 & factor, TransformSpace transformSpace) noexcept override;
			void scale (float factor, TransformSpace transformSpace) noexcept override;
			void scaleX (float factor, TransformSpace transformSpace) noexcept override;
			void scaleY (float factor, TransformSpace transformSpace) noexcept override;
			void scaleZ (float factor, TransformSpace transformSpace) noexcept override;
			void lookAt (const Vector3 & target, bool flipped) noexcept override;

			/** @brief Replaces the frame and nothing else (the entity is run and published again). */
			void
			setLocalCoordinates (const Frame & coordinates) noexcept override
			{
				m_logicStateCoordinates = coordinates;

				this->onChanged();
			}

			/** @brief The frame to change in place: the entity is run and published again, as the change may come after the call. */
			[[nodiscard]]
			Frame &
			localCoordinates () noexcept override
			{
				this->onChanged();

				return m_logicStateCoordinates;
			}

			[[nodiscard]] const Frame & localCoordinates () const noexcept override { return m_logicStateCoordinates; }
			[[nodiscard]] Frame getWorldCoordinates () const noexcept override { return m_logicStateCoordinates; }

			/** @brief The live culling test (main thread); the rendering thread culls from its slot. */
			[[nodiscard]]
			bool isVisibleTo (const Graphics::Frustum & frustum) const noexcept override;

			/** @brief Moves the components to the frame. */
			void onLocationDataUpdate () noexcept override { this->onContainerMove(m_logicStateCoordinates); }

			/* The entity's operations. */

			[[nodiscard]] bool hasMovableAbility () const noexcept override { return false; }
			[[nodiscard]] Physics::MovableTrait * getMovableTrait () noexcept override { return nullptr; }
			[[nodiscard]] const Physics::MovableTrait * getMovableTrait () const noexcept override { return nullptr; }
			[[nodiscard]] bool isMoving () const noexcept override { return false; }

			[[nodiscard]]
			const Frame & getWorldCoordinatesStateForRendering (uint32_t slot) const noexcept override { return m_renderState.frame(slot); }

			[[nodiscard]]
			bool isVisibleToStateForRendering (const Graphics::Frustum & frustum, uint32_t slot) const noexcept override { return m_renderState.isVisibleTo(frustum, slot); }

			/** @brief The culling box published in a slot (the empty box: culled as the slot frame's position). */
			[[nodiscard]]
			const RenderStateSlots::Box & getCullingBoxStateForRendering (uint32_t slot) const noexcept { return m_renderState.cullingBox(slot); }

			/** @brief Stores the frame and the world culling box in a render-state slot. Logics thread. */
			void onPublishStateForRendering (uint32_t slot) noexcept override;

			/**
			 * @brief Whether the entity has work in the cycles that change nothing: an animation is attached or a component
			 * has cycle work. Otherwise the scene leaves it out of its logic and publication until it changes. Logics thread.
			 */
			[[nodiscard]]
			bool hasCycleWork () const noexcept { return this->animationCount() > 0 || this->componentsHaveCycleWork(); }

			/**
			 * @brief Plays an animated value: the node's identifiers 0 to 24 (Parent meaning world coordinates); the
			 * world block 25 to 36 and any other identifier are refused.
			 */
			bool playAnimation (uint8_t identifier, const Base::Variant & value, uint64_t cycle) noexcept override;

		protected:

			/** @brief Runs the animations; never reports a move (the scene re-homes the entity when its frame changes). */
			bool onProcessLogics (Scene & scene) noexcept override;

			void onContentModified () noexcept override;

			/** @brief Asks the scene to run the entity in the next cycle and to publish it into every slot. */
			void onChanged () noexcept override;

			/** @brief An attached animation runs in the entity's cycles. */
			void onAnimationAttached () noexcept override { this->onChanged(); }

			/** @brief Keeps body properties observed; nothing else. */
			bool onUnhandledNotification (const Base::ObservableTrait * observable, int32_t notificationCode, const Base::Any & data) noexcept override;

		private:

			/** @brief setXPosition() to setZPosition() by axis index. */
			void setAxisPosition (size_t axis, float value, TransformSpace transformSpace) noexcept;

			/** @brief scaleX() to scaleZ() by axis index. */
			void scaleAxis (size_t axis, float factor, TransformSpace transformSpace) noexcept;

			/* The scene's bookkeeping of its sleeping and waking entities (Scene::wakeStaticEntity()). */
			friend class Scene;

			Frame m_logicStateCoordinates;
			RenderStateSlots m_renderState;
			/** @brief Whether the entity is in the scene's list of woken entities since its last drain. Any thread. */
			std::atomic_bool m_wakeRequested{false};
			/** @brief Whether the scene runs the entity's logic each cycle. Under the scene's static-entities mutex. */
			bool m_awake{false};
			/** @brief The render-state slots not written since the entity last ran or changed, one bit each. Under the scene's static-entities mutex. */
			uint8_t m_unpublishedSlots{0};
	};
}
