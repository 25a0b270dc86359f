#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Animations/AnimatableInterface.hpp"
#include "Base/ClassIdentity.hpp"
#include "Base/FlagArrayTrait.hpp"
#include "Base/Math/CartesianFrame.hpp"
#include "Base/Math/Space3D/Shapes.hpp"
#include "Base/NameableTrait.hpp"
#include "Base/ObservableTrait.hpp"
#include "Physics/BodyPhysicalProperties.hpp"

namespace Ovl::Graphics::RenderableInstance
{
	class Abstract;
}

namespace Ovl::Scenes
{
	class AbstractEntity;
	class Scene;
}

namespace Ovl::Scenes::Component
{
	/**
	 * @brief The base of every component that an entity carries (cameras, microphones, lights, visuals, sounds,
	 * modifiers...): a name, the entity that holds it, its own body physical properties and its bounds in the
	 * entity's local space.
	 * @note Every concrete component class declares its own identity, OVL_DECLARE_CLASS_IDENTITY("ClassName", Base)
	 * with its direct component base, so that is(Abstract::ClassUID) holds for every component while classUID() names
	 * the exact class: the entity chooses the notifications of a component by that exact identity, and a class that
	 * does not declare one is taken for its base. getComponentType() answers the same text.
	 * A component is owned through a shared pointer, by its entity once linked. Its logic (processLogics, move,
	 * shouldBeRemoved, publishStateForRendering) runs on the logics thread; the bound and property queries run on
	 * whichever thread changes its entity's components (the entity serialises them), and must not call back into the
	 * entity's component operations.
	 */
	class Abstract : public Base::NameableTrait, public Base::FlagArrayTrait< 8 >, public Base::ObservableTrait, public Animations::AnimatableInterface
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("Component");

			/** @brief The codes a component notifies (no payload); its entity observes them. */
			enum NotificationCode : int32_t
			{
				/** @brief What the component is made of changed: the entity recomputes its properties. */
				ComponentContentModified = 0,
				/** @brief The component's bounds changed: the entity refits its collision shape at its next cycle. */
				ComponentBoundsModified = 1
			};

			Abstract (const Abstract & copy) = delete;
			Abstract (Abstract && other) = delete;
			Abstract & operator= (const Abstract & copy) = delete;
			Abstract & operator= (Abstract && other) = delete;

			~Abstract () override = default;

			/** @brief The entity that holds the component, fixed at construction. */
			[[nodiscard]] AbstractEntity & parentEntity () noexcept { return m_parentEntity; }
			[[nodiscard]] const AbstractEntity & parentEntity () const noexcept { return m_parentEntity; }

			/** @brief The component's own body properties (observable: its entity folds them into its own set). */
			[[nodiscard]] Physics::BodyPhysicalProperties & bodyPhysicalProperties () noexcept { return m_bodyPhysicalProperties; }
			[[nodiscard]] const Physics::BodyPhysicalProperties & bodyPhysicalProperties () const noexcept { return m_bodyPhysicalProperties; }

			/**
			 * @brief Whether the component counts for its entity's bounds and body properties: on by default; the
			 * entity's own debug visuals turn it off. Any thread; the entity reads it when it recomputes.
			 */
			[[nodiscard]] bool isContributingToEntity () const noexcept { return m_contributingToEntity.load(std::memory_order_acquire); }
			void setContributingToEntity (bool state) noexcept { m_contributingToEntity.store(state, std::memory_order_release); }

			/** @brief The class name of the component as a static text ("Camera", "PointLight", ...). Any thread. */
			[[nodiscard]]
			virtual const char * getComponentType () const noexcept = 0;

			/** @brief True when the text is the component's type name. Any thread. */
			[[nodiscard]]
			virtual bool isComponent (std::string_view componentType) const noexcept { return componentType == this->getComponentType(); }

			/**
			 * @brief The instance through which the component is drawn; empty for a component that draws nothing. Fixed
			 * from the component's construction: its entity takes it once, when the component is linked. Any thread.
			 */
			[[nodiscard]]
			virtual std::shared_ptr< Graphics::RenderableInstance::Abstract > getRenderableInstance () const noexcept { return {}; }

			/** @brief What the component draws, in entity-local space; the empty box when it has no bounds. */
			[[nodiscard]]
			virtual Base::Math::Space3D::AACuboid< float > renderBoundingBox () const noexcept { return Base::Math::Space3D::AACuboid< float >::empty(); }

			/** @brief The sphere of what the component draws, in entity-local space; radius 0 when it has no bounds. */
			[[nodiscard]]
			virtual Base::Math::Space3D::Sphere< float > renderBoundingSphere () const noexcept { return {}; }

			/** @brief The component's physical bounds in entity-local space (the collision shape fits them); by default its render box. */
			[[nodiscard]]
			virtual Base::Math::Space3D::AACuboid< float > localBoundingBox () const noexcept { return this->renderBoundingBox(); }

			/** @brief The component's physical sphere in entity-local space; by default its render sphere. */
			[[nodiscard]]
			virtual Base::Math::Space3D::Sphere< float > localBoundingSphere () const noexcept { return this->renderBoundingSphere(); }

			/** @brief The component's logic of one cycle, run by its entity's dispatch. Logics thread. */
			virtual void processLogics (Scene & scene) noexcept = 0;

			/** @brief The component follows its entity to a new world frame. */
			virtual void move (const Base::Math::CartesianFrame< float > & worldCoordinates) noexcept = 0;

			/** @brief True when the component asks its entity to drop it (at the entity's next cycle). Logics thread. */
			[[nodiscard]]
			virtual bool shouldBeRemoved () const noexcept { return false; }

			/** @brief Copies the component's logic state into a render-state slot. Logics thread. */
			virtual void publishStateForRendering (uint32_t /*slot*/) noexcept { }

			/**
			 * @brief Whether processLogics() or publishStateForRendering() may have work in a cycle in which nothing changed
			 * the entity (true unless a class knows better). A static entity whose components all answer false sleeps:
			 * the scene runs and publishes it again only once it changes. Logics thread.
			 */
			[[nodiscard]]
			virtual bool hasCycleWork () const noexcept { return true; }

			/** @brief The reaction to the suspension of the entity. */
			virtual void onSuspend () noexcept { }

			/** @brief The reaction to the wake-up of the entity. */
			virtual void onWakeup () noexcept { }

			/**
			 * @brief Reports a setter's refusal of a non-finite value: an Error under the component's type name,
			 * "Component '<name>': <setter>() refused a non-finite value (NaN or infinity), the previous one is kept.".
			 */
			void traceNonFiniteValue (const char * setterName) const noexcept;

		protected:

			/** @brief A component of a name on the entity that will hold it. */
			Abstract (std::string name, AbstractEntity & parentEntity) noexcept;

			/** @brief No property of a component base is animated: every value is refused. */
			bool playAnimation (uint8_t /*identifier*/, const Base::Variant & /*value*/, uint64_t /*cycle*/) noexcept override { return false; }

		private:

			AbstractEntity & m_parentEntity;
			Physics::BodyPhysicalProperties m_bodyPhysicalProperties;
			std::atomic_bool m_contributingToEntity{true};
	};
}
