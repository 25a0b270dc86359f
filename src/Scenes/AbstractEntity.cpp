#include "AbstractEntity.hpp"

#include <algorithm>
#include <optional>
#include <span>

#include "Base/Math/OrientedCuboid.hpp"
#include "Component/Abstract.hpp"
#include "Component/Camera.hpp"
#include "Component/CelestialClock.hpp"
#include "Component/CloudVolume.hpp"
#include "Component/DirectionalLight.hpp"
#include "Component/DirectionalPushModifier.hpp"
#include "Component/LineLight.hpp"
#include "Component/Microphone.hpp"
#include "Component/MultipleVisuals.hpp"
#include "Component/PointLight.hpp"
#include "Component/ParticlesEmitter.hpp"
#include "Component/SoundEmitter.hpp"
#include "Component/SphericalPushModifier.hpp"
#include "Component/SpotLight.hpp"
#include "Component/CharacterController.hpp"
#include "Component/Vehicle.hpp"
#include "Component/Visual.hpp"
#include "Physics/BoxCollisionModel.hpp"
#include "Physics/CapsuleCollisionModel.hpp"
#include "Scene.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes
{
	using Base::Math::Space3D::AACuboid;

	namespace
	{
		/**
		 * @brief Holds a flag as a lock for a few instructions: the guard of an entity's renderable instances, which a
		 * population reads once per entity and frame, where a mutex would cost a call and two locked operations.
		 */
		class InstancesGuard final
		{
			public:

				explicit InstancesGuard (std::atomic_flag & flag) noexcept : m_flag{flag}
				{
					while ( m_flag.test_and_set(std::memory_order_acquire) )
					{
						/* The holder copies a few references or swaps the set: give it the core if it shares one. */
						while ( m_flag.test(std::memory_order_relaxed) )
						{
							std::this_thread::yield();
						}
					}
				}

				InstancesGuard (const InstancesGuard &) = delete;
				InstancesGuard & operator= (const InstancesGuard &) = delete;

				~InstancesGuard ()
				{
					m_flag.clear(std::memory_order_release);
				}

			private:

				std::atomic_flag & m_flag;
		};

		/** @brief The payload of a component notification: the component as a shared pointer of its kind's class. */
		using ComponentPayload = Base::Any (*) (const std::shared_ptr< Component::Abstract > & component);

		/** @brief The payload of a kind whose class is not built yet: the component base. */
		Base::Any
		asComponent (const std::shared_ptr< Component::Abstract > & component) noexcept
		{
			return Base::Any{component};
		}

		/**
		 * @brief The payload of a kind whose class is built. A component that claims the identity without being of the
		 * class gives a null pointer, never a wrong one.
		 */
		template< typename component_t >
		Base::Any
		payloadAs (const std::shared_ptr< Component::Abstract > & component) noexcept
		{
			return Base::Any{std::dynamic_pointer_cast< component_t >(component)};
		}

		constexpr int32_t NoCode{-1};

		/** @brief The notifications of one exact component class. */
		struct ComponentKind
		{
			uint64_t classUID;
			int32_t created;
			/** @brief The code instead of created when linked as the primary device (cameras and microphones). */
			int32_t primaryCreated;
			int32_t destroyed;
			/** @brief A push modifier: ModifierCreated before created, ModifierDestroyed as destroyed, both with the component as a modifier. */
			bool pushModifier;
			ComponentPayload payload;
		};

		constexpr ComponentKind
		kind (std::string_view classId, int32_t created, int32_t primaryCreated, int32_t destroyed, bool pushModifier = false, ComponentPayload payload = &asComponent) noexcept
		{
			return {Base::ObservableTrait::getClassUID(classId), created, primaryCreated, destroyed, pushModifier, payload};
		}

		/* By exact class identity, so that a subclass (declaring its own identity) gets the generic codes alone. */
		constexpr ComponentKind ComponentKinds[]{
			kind(Component::Camera::ClassId, AbstractEntity::CameraCreated, AbstractEntity::PrimaryCameraCreated, AbstractEntity::CameraDestroyed, false, &payloadAs< Component::Camera >),
			kind(Component::Microphone::ClassId, AbstractEntity::MicrophoneCreated, AbstractEntity::PrimaryMicrophoneCreated, AbstractEntity::MicrophoneDestroyed, false, &payloadAs< Component::Microphone >),
			kind(Component::SphericalPushModifier::ClassId, AbstractEntity::SphericalPushModifierCreated, AbstractEntity::SphericalPushModifierCreated, AbstractEntity::ModifierDestroyed, true, &payloadAs< Component::SphericalPushModifier >),
			kind(Component::DirectionalPushModifier::ClassId, AbstractEntity::DirectionalPushModifierCreated, AbstractEntity::DirectionalPushModifierCreated, AbstractEntity::ModifierDestroyed, true, &payloadAs< Component::DirectionalPushModifier >),
			kind(Component::DirectionalLight::ClassId, AbstractEntity::DirectionalLightCreated, AbstractEntity::DirectionalLightCreated, AbstractEntity::DirectionalLightDestroyed, false, &payloadAs< Component::DirectionalLight >),
			kind(Component::PointLight::ClassId, AbstractEntity::PointLightCreated, AbstractEntity::PointLightCreated, AbstractEntity::PointLightDestroyed, false, &payloadAs< Component::PointLight >),
			kind(Component::SpotLight::ClassId, AbstractEntity::SpotLightCreated, AbstractEntity::SpotLightCreated, AbstractEntity::SpotLightDestroyed, false, &payloadAs< Component::SpotLight >),
			kind(Component::LineLight::ClassId, AbstractEntity::LineLightCreated, AbstractEntity::LineLightCreated, AbstractEntity::LineLightDestroyed, false, &payloadAs< Component::LineLight >),
			kind(Component::SoundEmitter::ClassId, AbstractEntity::SoundEmitterCreated, AbstractEntity::SoundEmitterCreated, NoCode, false, &payloadAs< Component::SoundEmitter >),
			kind(Component::Visual::ClassId, AbstractEntity::VisualCreated, AbstractEntity::VisualCreated, NoCode, false, &payloadAs< Component::Visual >),
			kind(Component::MultipleVisuals::ClassId, AbstractEntity::MultipleVisualsCreated, AbstractEntity::MultipleVisualsCreated, NoCode, false, &payloadAs< Component::MultipleVisuals >),
			kind(Component::ParticlesEmitter::ClassId, AbstractEntity::ParticlesEmitterCreated, AbstractEntity::ParticlesEmitterCreated, AbstractEntity::ParticlesEmitterDestroyed, false, &payloadAs< Component::ParticlesEmitter >),
			kind("Weight", AbstractEntity::WeightCreated, AbstractEntity::WeightCreated, NoCode),
			kind(Component::CloudVolume::ClassId, AbstractEntity::CloudVolumeCreated, AbstractEntity::CloudVolumeCreated, AbstractEntity::CloudVolumeDestroyed, false, &payloadAs< Component::CloudVolume >),
			kind(Component::CelestialClock::ClassId, AbstractEntity::CelestialClockCreated, AbstractEntity::CelestialClockCreated, AbstractEntity::CelestialClockDestroyed, false, &payloadAs< Component::CelestialClock >)
		};

		[[nodiscard]]
		const ComponentKind *
		findKind (const Component::Abstract & component) noexcept
		{
			const auto classUID = component.classUID();
			const auto * found = std::ranges::find(ComponentKinds, classUID, &ComponentKind::classUID);

			return found != std::end(ComponentKinds) ? found : nullptr;
		}

		/** @brief Erases the element at an index of a list, the later ones moving down one place. */
		template< typename list_t >
		void
		eraseAt (list_t & list, size_t index) noexcept
		{
			std::move(list.begin() + index + 1, list.end(), list.begin() + index);
			list.pop_back();
		}

		[[nodiscard]]
		float
		clampToUnit (float value) noexcept
		{
			return std::clamp(value, 0.0F, 1.0F);
		}
	}

	struct AbstractEntity::PropertySums
	{
		float mass{0.0F};
		float surface{0.0F};
		float dragCoefficient{0.0F};
		float angularDragCoefficient{0.0F};
		float bounciness{0.0F};
		float stickiness{0.0F};
		size_t massiveCount{0};
		/* The first massive component's; dropped as soon as a second one comes. */
		std::optional< Physics::BodyPhysicalProperties::InertiaTensor > inertiaTensor;
		std::optional< Physics::BodyPhysicalProperties::Vector3 > centerOfMass;
		float masslessBounciness{0.0F};
		float masslessStickiness{0.0F};
		size_t masslessCount{0};
	};

	AbstractEntity::AbstractEntity (Scene & parentScene, std::string name, uint32_t birthTime) noexcept
		: NameableTrait{std::move(name)},
		m_parentScene{parentScene},
		m_birthTime{birthTime},
		m_creationNumber{allocateCreationNumber(parentScene)}
	{
	}

	AbstractEntity::~AbstractEntity () = default;

	uint64_t
	AbstractEntity::allocateCreationNumber (Scene & scene) noexcept
	{
		return scene.m_nextCreationNumber.fetch_add(1, std::memory_order_relaxed);
	}

	bool
	AbstractEntity::awaitComponentDispatch (Base::MutexLock & lock) noexcept
	{
		if ( !m_componentDispatchInProgress )
		{
			return false;
		}

		if ( m_dispatchingThread == std::this_thread::get_id() )
		{
			return true;
		}

		++m_dispatchWaiters;
		m_componentDispatchEnded.wait(lock, [this] {
			return !m_componentDispatchInProgress;
		});
		--m_dispatchWaiters;

		return false;
	}

	bool
	AbstractEntity::linkComponent (const std::shared_ptr< Component::Abstract > & component, bool primaryDevice) noexcept
	{
		if ( component == nullptr )
		{
			TraceError{TracerTag} << "Refusing to link a null component to entity '" << this->name() << "' !";

			return false;
		}

		/* A component is placed relative to the entity it was made for. */
		if ( &component->parentEntity() != this )
		{
			TraceError{TracerTag} << "Refusing to link the component '" << component->name() << "' of entity '" << component->parentEntity().name() << "' to entity '" << this->name() << "' !";

			return false;
		}

		{
			Base::MutexLock lock{m_componentsMutex};

			if ( this->awaitComponentDispatch(lock) )
			{
				TraceError{TracerTag} << "Refusing to link the component '" << component->name() << "' to entity '" << this->name() << "' from a component's processLogics() !";

				return false;
			}

			if ( std::ranges::find(m_components, component) != m_components.end() )
			{
				TraceError{TracerTag} << "The component '" << component->name() << "' is already linked to entity '" << this->name() << "' !";

				return false;
			}

			if ( m_components.size() >= MaxComponents )
			{
				TraceError{TracerTag} << "Unable to add a new component !";

				return false;
			}

			m_components.push_back(component);
			this->refreshRenderableInstances();
		}

		this->updateEntityProperties();
		this->announceLinked(component, primaryDevice);

		return true;
	}

	void
	AbstractEntity::announceLinked (const std::shared_ptr< Component::Abstract > & component, bool primaryDevice) noexcept
	{
		this->observe(component.get());
		this->observe(&component->bodyPhysicalProperties());

		this->notify(ComponentCreated, Base::Any{component});

		const auto * componentKind = findKind(*component);

		if ( componentKind == nullptr )
		{
			return;
		}

		const auto payload = componentKind->payload(component);

		if ( componentKind->pushModifier )
		{
			/* The modifier base's code, with the component as a modifier. */
			this->notify(ModifierCreated, payloadAs< Component::AbstractModifier >(component));
		}

		this->notify(primaryDevice ? componentKind->primaryCreated : componentKind->created, payload);
	}

	void
	AbstractEntity::unlinkComponent (const std::shared_ptr< Component::Abstract > & component) noexcept
	{
		this->forget(component.get());
		this->forget(&component->bodyPhysicalProperties());

		const auto * componentKind = findKind(*component);

		if ( componentKind != nullptr && componentKind->destroyed != NoCode )
		{
			this->notify(componentKind->destroyed, componentKind->pushModifier ? payloadAs< Component::AbstractModifier >(component) : componentKind->payload(component));
		}

		this->notify(ComponentDestroyed);
	}

	bool
	AbstractEntity::removeComponent (std::string_view name) noexcept
	{
		std::shared_ptr< Component::Abstract > removed;

		{
			Base::MutexLock lock{m_componentsMutex};

			if ( this->awaitComponentDispatch(lock) )
			{
				TraceError{TracerTag} << "Refusing to remove a component of entity '" << this->name() << "' from a component's processLogics() !";

				return false;
			}

			const auto found = std::ranges::find_if(m_components, [name] (const auto & component) {
				return component->name() == name;
			});

			if ( found == m_components.end() )
			{
				return false;
			}

			removed = *found;
			eraseAt(m_components, static_cast< size_t >(found - m_components.begin()));
			this->refreshRenderableInstances();
		}

		this->unlinkComponent(removed);
		this->updateEntityProperties();

		return true;
	}

	bool
	AbstractEntity::clearComponents () noexcept
	{
		ComponentList removed;

		{
			Base::MutexLock lock{m_componentsMutex};

			if ( this->awaitComponentDispatch(lock) )
			{
				TraceError{TracerTag} << "Refusing to remove a component of entity '" << this->name() << "' from a component's processLogics() !";

				return false;
			}

			removed.swap(m_components);
			this->refreshRenderableInstances();
		}

		for ( const auto & component : removed )
		{
			this->unlinkComponent(component);
		}

		this->updateEntityProperties();

		return true;
	}

	bool
	AbstractEntity::containsComponent (std::string_view name) const noexcept
	{
		return this->getComponent(name) != nullptr;
	}

	std::shared_ptr< Component::Abstract >
	AbstractEntity::getComponent (std::string_view name) const noexcept
	{
		const Base::MutexLock lock{m_componentsMutex};

		const auto found = std::ranges::find_if(m_components, [name] (const auto & component) {
			return component->name() == name;
		});

		return found != m_components.end() ? *found : nullptr;
	}

	std::vector< std::shared_ptr< Component::Abstract > >
	AbstractEntity::components () const noexcept
	{
		const auto components = this->copyOfComponents();

		return {components.begin(), components.end()};
	}

	size_t
	AbstractEntity::componentCount () const noexcept
	{
		const Base::MutexLock lock{m_componentsMutex};

		return m_components.size();
	}

	bool
	AbstractEntity::processLogics (Scene & scene, uint64_t engineCycle) noexcept
	{
		/* 1. The dispatch starts: other threads wait for its end, this one may not change the list. */
		ComponentList components;

		{
			const Base::MutexLock lock{m_componentsMutex};

			m_componentDispatchInProgress = true;
			m_dispatchingThread = std::this_thread::get_id();
			components = m_components;
		}

		/* 2. The components' logic, without the lock; those that ask to go are set apart. */
		ComponentList leaving;

		for ( const auto & component : components )
		{
			if ( component->shouldBeRemoved() )
			{
				leaving.push_back(component);
			}
			else
			{
				component->processLogics(scene);
			}
		}

		/* 3. The dispatch ends: the leaving components are taken out and the deferred move collected. */
		ComponentList removed;
		bool containerMovePending = false;
		Frame pendingFrame;
		bool hadWaiters = false;

		{
			const Base::MutexLock lock{m_componentsMutex};

			for ( const auto & component : leaving )
			{
				const auto found = std::ranges::find(m_components, component);

				if ( found != m_components.end() )
				{
					eraseAt(m_components, static_cast< size_t >(found - m_components.begin()));
					removed.push_back(component);
				}
			}

			if ( !removed.empty() )
			{
				this->refreshRenderableInstances();
			}

			containerMovePending = std::exchange(m_containerMovePending, false);
			pendingFrame = m_pendingContainerFrame;
			m_componentDispatchInProgress = false;
			m_dispatchingThread = {};
			hadWaiters = m_dispatchWaiters > 0;
		}

		if ( hadWaiters )
		{
			m_componentDispatchEnded.notify_all();
		}

		/* 4. The departures, and what the entity derived from the components that left. */
		for ( const auto & component : removed )
		{
			TraceWarning{TracerTag} << "Removing automatically a component from entity '" << this->name() << "' ...";

			this->unlinkComponent(component);
		}

		if ( !removed.empty() )
		{
			this->updateEntityProperties();
		}

		/* 5. The move that arrived during the dispatch, with the last frame received. */
		if ( containerMovePending )
		{
			this->onContainerMove(pendingFrame);
		}

		/* 6. A component reported new bounds. */
		if ( m_collisionBoundariesRefreshRequested.exchange(false) )
		{
			this->refreshCollisionBoundaries();
		}

		/* 7. The concrete class's own logic. */
		if ( !this->onProcessLogics(scene) )
		{
			return false;
		}

		m_lastMoveCycle.store(engineCycle, std::memory_order_release);

		return true;
	}

	bool
	AbstractEntity::componentsHaveCycleWork () const noexcept
	{
		const Base::MutexLock lock{m_componentsMutex};

		return std::ranges::any_of(m_components, [] (const auto & component) { return component->hasCycleWork(); });
	}

	AbstractEntity::ComponentList
	AbstractEntity::copyOfComponents () const noexcept
	{
		const Base::MutexLock lock{m_componentsMutex};

		return m_components;
	}

	void
	AbstractEntity::setFlag (size_t index, bool state) noexcept
	{
		const bool renderableChanged = index == HasRenderable && this->isFlagEnabled(index) != state;

		FlagArrayTrait::setFlag(index, state);

		if ( renderableChanged )
		{
			m_parentScene.noteRenderableContentChanged();
		}
	}

	void
	AbstractEntity::refreshRenderableInstances () noexcept
	{
		m_componentCount.store(static_cast< uint32_t >(m_components.size()), std::memory_order_release);

		RenderableInstances taken;

		for ( const auto & component : m_components )
		{
			auto instance = component->getRenderableInstance();

			if ( instance == nullptr )
			{
				continue;
			}

			if ( component->isComponent(Component::ParticlesEmitter::ClassId) )
			{
				taken.emitterMask |= static_cast< uint8_t >(1U << taken.count);
			}

			taken.instances[taken.count++] = std::move(instance);
		}

		this->publishInstancePointers(taken);

		{
			const InstancesGuard guard{m_renderableInstancesBusy};

			std::swap(m_renderableInstances, taken);
		}

		m_firstInstanceHint.store(m_renderableInstances.instances[0].get(), std::memory_order_relaxed);

		/* The view records keep the plain pointers: told after the new ones are published and before the old ones
		 * may be released, so that no population after that release reads an old one from a record. */
		m_parentScene.noteRenderableContentChanged();

		/* A view population may still list the old instances by plain pointer: the scene keeps them until it may not. */
		m_parentScene.retireRenderableInstances(std::span{taken.instances.data(), taken.count});
	}

	void
	AbstractEntity::publishInstancePointers (const RenderableInstances & instances) noexcept
	{
		/* One writer at a time (the components lock): odd while the pointers change, even again after. Each store
		 * releases, so that a read that takes one of them also sees the odd count before it (no fence, which the
		 * thread sanitizer does not follow). */
		const uint32_t sequence = m_instancesSequence.load(std::memory_order_relaxed);

		m_instancesSequence.store(sequence + 1, std::memory_order_relaxed);

		for ( size_t index = 0; index < MaxComponents; ++index )
		{
			m_publishedInstances[index].store(instances.instances[index].get(), std::memory_order_release);
		}

		m_publishedInstancesLayout.store(static_cast< uint32_t >(instances.count) | static_cast< uint32_t >(instances.emitterMask) << 8, std::memory_order_release);
		m_instancesSequence.store(sequence + 2, std::memory_order_release);
	}

	void
	AbstractEntity::collectRenderableInstances (std::vector< std::shared_ptr< Graphics::RenderableInstance::Abstract > > & instances, bool withParticlesEmitters) const noexcept
	{
		const InstancesGuard guard{m_renderableInstancesBusy};

		const auto & taken = m_renderableInstances;

		for ( uint8_t index = 0; index < taken.count; ++index )
		{
			if ( withParticlesEmitters || (taken.emitterMask & (1U << index)) == 0 )
			{
				instances.emplace_back(taken.instances[index]);
			}
		}
	}

	void
	AbstractEntity::suspend () noexcept
	{
		this->onSuspend();

		for ( const auto & component : this->copyOfComponents() )
		{
			component->onSuspend();
		}
	}

	void
	AbstractEntity::wakeup () noexcept
	{
		this->onChanged();
		this->onWakeup();

		for ( const auto & component : this->copyOfComponents() )
		{
			component->onWakeup();
		}
	}

	void
	AbstractEntity::publishStateForRendering (uint32_t slot) noexcept
	{
		this->onPublishStateForRendering(slot);

		const Base::MutexLock lock{m_componentsMutex};

		for ( const auto & component : m_components )
		{
			component->publishStateForRendering(slot);
		}
	}

	void
	AbstractEntity::onContainerMove (const Frame & worldCoordinates) noexcept
	{
		this->onChanged();

		ComponentList components;

		{
			const Base::MutexLock lock{m_componentsMutex};

			if ( m_componentDispatchInProgress )
			{
				m_pendingContainerFrame = worldCoordinates;
				m_containerMovePending = true;

				return;
			}

			components = m_components;
		}

		for ( const auto & component : components )
		{
			component->move(worldCoordinates);
		}
	}

	void
	AbstractEntity::setCollisionModel (std::unique_ptr< Physics::CollisionModelInterface > collisionModel) noexcept
	{
		std::unique_ptr< Physics::CollisionModelInterface > previous;

		{
			const std::lock_guard< std::recursive_mutex > recomputation{m_propertiesMutex};
			const Base::MutexLock lock{m_componentsMutex};

			if ( collisionModel != nullptr )
			{
				collisionModel->setOwnerName(this->name());
				this->disableFlag(CollisionModelDisabled);
			}
			else if ( m_collisionModel != nullptr )
			{
				this->enableFlag(CollisionModelDisabled);
			}

			previous = std::exchange(m_collisionModel, std::move(collisionModel));
		}

		this->onContentModified();
		this->onChanged();
	}

	bool
	AbstractEntity::hasCollisionModel () const noexcept
	{
		const Base::MutexLock lock{m_componentsMutex};

		return m_collisionModel != nullptr;
	}

	Physics::CollisionModelInterface *
	AbstractEntity::collisionModel () noexcept
	{
		const Base::MutexLock lock{m_componentsMutex};

		return m_collisionModel.get();
	}

	const Physics::CollisionModelInterface *
	AbstractEntity::collisionModel () const noexcept
	{
		const Base::MutexLock lock{m_componentsMutex};

		return m_collisionModel.get();
	}

	void
	AbstractEntity::mergeIntoCollisionModel (const Component::Abstract & component) noexcept
	{
		if ( m_collisionModel->areShapeParametersOverridden() )
		{
			return;
		}

		switch ( m_collisionModel->modelType() )
		{
			case Physics::CollisionModelType::Box :
			case Physics::CollisionModelType::Capsule :
				m_collisionModel->mergeShapeParameters(component.localBoundingBox());
				break;

			case Physics::CollisionModelType::Sphere :
				m_collisionModel->mergeShapeParameters(component.localBoundingSphere());
				break;

			case Physics::CollisionModelType::Point :
			case Physics::CollisionModelType::TriangleMesh :
				break;
		}
	}

	void
	AbstractEntity::refreshCollisionBoundaries () noexcept
	{
		const std::lock_guard< std::recursive_mutex > recomputation{m_propertiesMutex};
		const Base::MutexLock lock{m_componentsMutex};

		if ( m_collisionModel == nullptr || m_collisionModel->areShapeParametersOverridden() )
		{
			return;
		}

		m_collisionModel->resetShapeParameters();

		/* The same components as a recomputation fits: those that contribute. */
		for ( const auto & component : m_components )
		{
			if ( component->isContributingToEntity() )
			{
				this->mergeIntoCollisionModel(*component);
			}
		}
	}

	void
	AbstractEntity::updateEntityProperties () noexcept
	{
		this->recomputeEntityProperties();

		/* The debug visuals follow the new collision shape and render box on the same update. */
		this->updateVisualDebug();

		/* Told outside the recomputation lock: the observers may take their own locks. */
		this->onContentModified();
		this->onChanged();
	}

	void
	AbstractEntity::recomputeEntityProperties () noexcept
	{
		const std::lock_guard< std::recursive_mutex > recomputation{m_propertiesMutex};

		PropertySums sums;
		bool hasRenderable = false;
		bool hasCharacterController = false;
		/* A contributing component that could not make the automatic box for want of bounds. */
		std::string boundlessComponent;

		{
			const Base::MutexLock lock{m_componentsMutex};

			if ( m_collisionModel != nullptr && !m_collisionModel->areShapeParametersOverridden() )
			{
				m_collisionModel->resetShapeParameters();
			}

			m_renderBoundingBox = AACuboid< float >::empty();

			/* Taken again with the rest, for a component that reports a new instance with its content. */
			this->refreshRenderableInstances();

			std::shared_ptr< Component::CharacterController > characterController;
			std::shared_ptr< Component::Vehicle > vehicle;

			for ( const auto & component : m_components )
			{
				/* The first character controller and the first vehicle. */
				if ( characterController == nullptr && component->isComponent(Component::CharacterController::ClassId) )
				{
					characterController = std::dynamic_pointer_cast< Component::CharacterController >(component);
				}

				if ( vehicle == nullptr && component->isComponent(Component::Vehicle::ClassId) )
				{
					vehicle = std::dynamic_pointer_cast< Component::Vehicle >(component);
				}

				const bool contributes = component->isContributingToEntity();

				if ( component->getRenderableInstance() != nullptr )
				{
					hasRenderable = true;

					if ( contributes )
					{
						m_renderBoundingBox.merge(component->renderBoundingBox());
					}
				}

				/* A component that does not contribute counts neither for the body nor for the shape. */
				if ( !contributes )
				{
					continue;
				}

				const auto & body = component->bodyPhysicalProperties();

				if ( body.mass() <= 0.0F )
				{
					sums.masslessBounciness += body.bounciness();
					sums.masslessStickiness += body.stickiness();
					++sums.masslessCount;
				}
				else
				{
					if ( sums.massiveCount == 0 )
					{
						sums.inertiaTensor = body.inertiaTensor();
						sums.centerOfMass = body.centerOfMass();
					}
					else
					{
						sums.inertiaTensor.reset();
						sums.centerOfMass.reset();
					}

					sums.mass += body.mass();
					sums.surface += body.surface();
					sums.dragCoefficient += body.dragCoefficient();
					sums.angularDragCoefficient += body.angularDragCoefficient();
					sums.bounciness += body.bounciness();
					sums.stickiness += body.stickiness();
					++sums.massiveCount;
				}

				/* The collision shape fits the contributing components; the first one with bounds makes the automatic box
				 * (a box made from none would span the inverted empty box, which no pass takes and no integration moves). */
				if ( m_collisionModel != nullptr )
				{
					this->mergeIntoCollisionModel(*component);
				}
				else if ( !this->isFlagEnabled(CollisionModelDisabled) )
				{
					if ( const auto bounds = component->localBoundingBox(); bounds.isValid() )
					{
						m_collisionModel = std::make_unique< Physics::BoxCollisionModel >(bounds, false);
						m_collisionModel->setOwnerName(this->name());
					}
					else
					{
						boundlessComponent = component->name();
					}
				}
			}

			/* A character stands in its own capsule, whatever model the components made. */
			if ( characterController != nullptr && !this->isFlagEnabled(CollisionModelDisabled) )
			{
				m_collisionModel = std::make_unique< Physics::CapsuleCollisionModel >(characterController->controller().localCapsule(), true);
				m_collisionModel->setOwnerName(this->name());
			}

			hasCharacterController = characterController != nullptr;
			m_characterController = std::move(characterController);
			m_vehicle = std::move(vehicle);
		}

		/* Only bodies are told: a massless entity never moves anyway. */
		if ( m_collisionModel == nullptr && !boundlessComponent.empty() && sums.massiveCount > 0 )
		{
			TraceWarning{TracerTag} << "The entity '" << this->name() << "' has no bounds for its collision box (its component '" << boundlessComponent << "' gives none): it moves as a point until a component gives bounds.";
		}

		this->setFlag(HasRenderable, hasRenderable);
		this->applyPropertySums(sums);

		if ( !this->isFlagEnabled(PhysicsExclusionLocked) )
		{
			this->setFlag(PhysicsExcluded, !hasCharacterController && sums.massiveCount == 0);
		}
	}

	void
	AbstractEntity::applyPropertySums (const PropertySums & sums) noexcept
	{
		if ( sums.massiveCount > 0 )
		{
			const auto count = static_cast< float >(sums.massiveCount);

			m_bodyPhysicalProperties.setProperties(
				sums.mass,
				sums.surface,
				sums.dragCoefficient / count,
				sums.angularDragCoefficient / count,
				clampToUnit(sums.bounciness / count),
				clampToUnit(sums.stickiness / count),
				sums.inertiaTensor
			);

			if ( sums.centerOfMass.has_value() )
			{
				m_bodyPhysicalProperties.setCenterOfMass(sums.centerOfMass.value(), false);
			}
			else
			{
				m_bodyPhysicalProperties.resetCenterOfMass(false);
			}

			return;
		}

		m_bodyPhysicalProperties.resetSilently();

		if ( sums.masslessCount > 0 )
		{
			const auto count = static_cast< float >(sums.masslessCount);

			m_bodyPhysicalProperties.setBounciness(clampToUnit(sums.masslessBounciness / count), false);
			m_bodyPhysicalProperties.setStickiness(clampToUnit(sums.masslessStickiness / count), false);
		}
	}

	AACuboid< float >
	AbstractEntity::renderBoundingBox () const noexcept
	{
		const Base::MutexLock lock{m_componentsMutex};

		return m_renderBoundingBox;
	}

	std::shared_ptr< Component::CharacterController >
	AbstractEntity::characterController () const noexcept
	{
		const Base::MutexLock lock{m_componentsMutex};

		return m_characterController;
	}

	std::shared_ptr< Component::Vehicle >
	AbstractEntity::vehicle () const noexcept
	{
		const Base::MutexLock lock{m_componentsMutex};

		return m_vehicle;
	}

	AACuboid< float >
	AbstractEntity::getWorldRenderBoundingBox () const noexcept
	{
		const auto localBox = this->renderBoundingBox();

		Base::Math::OrientedCuboid< float > placed;

		if ( !placed.set(localBox, this->getWorldCoordinates()) )
		{
			return AACuboid< float >::empty();
		}

		return placed.getAxisAlignedBox();
	}

	bool
	AbstractEntity::onNotification (const Base::ObservableTrait * observable, int32_t notificationCode, const Base::Any & data)
	{
		if ( observable == nullptr )
		{
			return false;
		}

		bool kept = false;

		if ( observable->is(Component::Abstract::ClassUID) )
		{
			kept = true;

			/* A character's codes are its step's events (landed, left the ground, blocked), not content changes. */
			const bool characterEvent = observable->is(Component::CharacterController::ClassUID);

			if ( !characterEvent && notificationCode == Component::Abstract::ComponentContentModified )
			{
				this->updateEntityProperties();
			}
			else if ( !characterEvent && notificationCode == Component::Abstract::ComponentBoundsModified )
			{
				m_collisionBoundariesRefreshRequested.store(true);
				this->onChanged();
			}
		}
		else if ( observable->is(Physics::BodyPhysicalProperties::ClassUID) )
		{
			kept = true;

			if ( notificationCode == Physics::BodyPhysicalProperties::PropertiesChanged )
			{
				this->updateEntityProperties();
			}
		}

		const bool keptByTheClass = this->onUnhandledNotification(observable, notificationCode, data);

		return kept || keptByTheClass;
	}
}
