/*
 * Routes what the scene's observed objects report into the scene's registries, octrees and device
 * console. onNotification identifies the sender, then hands the code and its payload to a handler;
 * node codes pass through the tree handler first and reach the component handler when that one
 * declines them. The component handlers unpack a typed shared pointer, drop a missing or null one,
 * and add or remove it according to a flag derived from the code. Work that must not run on the
 * notifying thread is left behind as a flag or a list, which the logic cycle picks up later.
 */
#include "Scene.hpp"

#include "AVConsole/Manager.hpp"
#include "Base/Any.hpp"
#include "Component/AbstractModifier.hpp"
#include "Component/Camera.hpp"
#include "Component/CelestialClock.hpp"
#include "Component/CloudVolume.hpp"
#include "Component/DirectionalLight.hpp"
#include "Component/LineLight.hpp"
#include "Component/Microphone.hpp"
#include "Component/PointLight.hpp"
#include "Component/SpotLight.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Node.hpp"
#include "SceneRenderer.hpp"
#include "NodeController.hpp"
#include "StaticEntity.hpp"

namespace Ovl::Scenes
{
	// The result tells whether the sender was recognised, not whether anything was done: a known
	// sender with an ignored code still gives true.
	bool
	Scene::onNotification (const Base::ObservableTrait * observable, int32_t notificationCode, const Base::Any & data)
	{
		if ( observable == nullptr )
		{
			return false;
		}

		if ( observable->is(Graphics::Renderer::ClassUID) )
		{
			/* The renderer rebuilt its rendering sub-system: the main render target may have another size. */
			if ( notificationCode == Graphics::Renderer::RenderingSystemRecreated )
			{
				this->notePostProcessResize();
			}

			return true;
		}

		// Matched by address, not by class as for the renderer, so the light set of another scene
		// does not pass.
		if ( observable == &m_lightSet )
		{
			/* The notifier's thread may be any: the logic cycle pushes the change into the views. */
			if ( notificationCode == LightSet::AmbientLightChanged )
			{
				// processLogics clears the flag with an exchange, so several changes between two
				// cycles cost one refresh. While a background is still loading the flag stays set
				// and the refresh waits.
				m_ambientRefreshRequested.store(true);
			}

			return true;
		}

		if ( observable == m_AVConsoleManager.get() )
		{
			this->checkAVConsoleNotification(notificationCode, data);

			return true;
		}

		if ( observable->is(StaticEntity::ClassUID) )
		{
			if ( notificationCode == AbstractEntity::EntityContentModified )
			{
				if ( const auto * entity = Base::anyValue< std::shared_ptr< StaticEntity > >(data, TracerTag); entity != nullptr )
				{
					// The pointer inside the payload may itself be null; onEntityContentModified
					// checks it.
					this->onEntityContentModified(*entity);
				}
			}
			else
			{
				static_cast< void >(this->checkEntityNotification(notificationCode, data));
			}

			return true;
		}

		if ( observable->is(Node::ClassUID) )
		{
			if ( notificationCode == AbstractEntity::EntityContentModified )
			{
				if ( const auto * node = Base::anyValue< std::shared_ptr< Node > >(data, TracerTag); node != nullptr )
				{
					this->onEntityContentModified(*node);
				}
			}
			else if ( !this->checkRootNodeNotification(notificationCode, data) )
			{
				// Reached when the code is not one of the tree's, thus for the components a node
				// gains or loses.
				static_cast< void >(this->checkEntityNotification(notificationCode, data));
			}

			return true;
		}

		return false;
	}

	// Walks from the controlled node up to the root, so control is given up when the leaving node
	// is the controlled one or one of its ancestors. With a branch A > B > C, C controlled and A
	// leaving, the walk visits C, B, then A and releases. Without a controlled node the loop does
	// not run.
	void
	Scene::releaseControlledNodeBelow (const std::shared_ptr< Node > & leaving) noexcept
	{
		/* The parent links still hold while the branch is being removed. */
		for ( auto node = m_nodeController->node(); node != nullptr; node = node->parent() )
		{
			if ( node == leaving )
			{
				m_nodeController->releaseNode();

				return;
			}
		}
	}

	// Returning true for the codes that need no work matters too: it keeps them from being tried
	// as component codes.
	bool
	Scene::checkRootNodeNotification (int32_t notificationCode, const Base::Any & data) noexcept
	{
		switch ( notificationCode )
		{
			case Node::SubNodeCreating :
			case Node::SubNodeCreated :
			case Node::SubNodeDeleted :
				return true;

			case Node::SubNodeDeleting :
				if ( const auto * node = Base::anyValue< std::shared_ptr< Node > >(data, TracerTag); node != nullptr && *node != nullptr )
				{
					/* The orbit controller keeps its camera node through its own reference. */
					this->releaseControlledNodeBelow(*node);

					this->eraseFromOctrees(*node);
				}

				return true;

			default :
				return false;
		}
	}

	void
	Scene::checkAVConsoleNotification (int32_t notificationCode, const Base::Any & data) noexcept
	{
		if ( notificationCode != AVConsole::Manager::VideoDeviceRemoved )
		{
			return;
		}

		const auto * device = Base::anyValue< std::shared_ptr< AVConsole::AbstractVirtualDevice > >(data, TracerTag);

		if ( device == nullptr )
		{
			return;
		}

		// The cast gives null both for a null device and for one that is not a render target, so
		// the single test below covers the two.
		const auto target = std::dynamic_pointer_cast< Graphics::RenderTarget::Abstract >(*device);

		if ( target == nullptr )
		{
			return;
		}

		m_sceneRenderer->forgetRenderTarget(target);
	}

	// One body serves cameras and microphones, the device type choosing the console calls at
	// compile time. The primary flag counts on addition only.
	template< typename device_t >
	void
	Scene::updateAVConsole (const Base::Any & data, bool added, bool primary) noexcept
	{
		const auto * device = Base::anyValue< std::shared_ptr< device_t > >(data, TracerTag);

		if ( device == nullptr || *device == nullptr )
		{
			return;
		}

		constexpr bool IsCamera = std::is_same_v< device_t, Component::Camera >;

		if ( !added )
		{
			if constexpr ( IsCamera )
			{
				// The lock ends with this block, before the console is asked to remove the device,
				// so that call runs without the mutex. A different active camera is left in place.
				const Base::MutexLock lock{m_activeCameraMutex};

				if ( m_activeCamera.lock() == *device )
				{
					m_activeCamera.reset();
				}
			}

			if constexpr ( IsCamera )
			{
				static_cast< void >(m_AVConsoleManager->removeVideoDevice(*device));
			}
			else
			{
				static_cast< void >(m_AVConsoleManager->removeAudioDevice(*device));
			}

			return;
		}

		/* Registered with the lock taken and released inside: the console's notification of the new device, and
		 * whatever its observers do, run outside it. */
		if constexpr ( IsCamera )
		{
			static_cast< void >(m_AVConsoleManager->addVideoDevice(*device, primary));

			if ( primary )
			{
				/* Once the enable has routed a camera to the primary output, a new primary camera takes that route over
				 * (the previous one is disconnected from it); before, the enable connects it. */
				if ( !m_AVConsoleManager->primaryOutputVideoDeviceId().empty() )
				{
					// The switch names the camera by its id alone, hence the registration above
					// comes first.
					static_cast< void >(m_AVConsoleManager->switchPrimaryVideoSource((*device)->id()));
				}

				this->setActiveCamera(*device);
			}
		}
		else
		{
			static_cast< void >(m_AVConsoleManager->addAudioDevice(*device, primary));
		}
	}

	// The light type must be the one held by the payload, since a payload that does not yield it
	// is dropped without touching the set.
	template< typename light_t >
	void
	Scene::updateLightSet (const Base::Any & data, bool added) noexcept
	{
		const auto * light = Base::anyValue< std::shared_ptr< light_t > >(data, TracerTag);

		if ( light == nullptr || *light == nullptr )
		{
			return;
		}

		if ( added )
		{
			m_lightSet.add(*this, *light);
		}
		else
		{
			m_lightSet.remove(*this, *light);
		}
	}

	void
	Scene::updateModifiers (const Base::Any & data, bool added) noexcept
	{
		const auto * modifier = Base::anyValue< std::shared_ptr< Component::AbstractModifier > >(data, TracerTag);

		if ( modifier == nullptr || *modifier == nullptr )
		{
			return;
		}

		// The registry holds weak references and so keeps no modifier alive; gatherCycleModifiers
		// purges the expired ones.
		const std::weak_ptr< Component::AbstractModifier > entry{*modifier};

		const Base::MutexLock lock{m_modifiersMutex};

		if ( added )
		{
			m_modifiers.insert(entry);
		}
		else
		{
			// A modifier already gathered for the running cycle outlives this removal:
			// m_cycleModifiers holds a strong reference until releaseCycleModifiers.
			m_modifiers.erase(entry);
		}
	}

	bool
	Scene::checkEntityNotification (int32_t notificationCode, const Base::Any & data) noexcept
	{
		switch ( notificationCode )
		{
			case AbstractEntity::ModifierCreated :
			case AbstractEntity::ModifierDestroyed :
				this->updateModifiers(data, notificationCode == AbstractEntity::ModifierCreated);

				return true;

			case AbstractEntity::CameraCreated :
			case AbstractEntity::PrimaryCameraCreated :
			case AbstractEntity::CameraDestroyed :
				// Two comparisons turn three codes into two flags: CameraCreated gives added
				// without primary, PrimaryCameraCreated gives both, CameraDestroyed gives neither.
				// The microphone codes work the same way.
				this->updateAVConsole< Component::Camera >(data, notificationCode != AbstractEntity::CameraDestroyed, notificationCode == AbstractEntity::PrimaryCameraCreated);

				return true;

			case AbstractEntity::MicrophoneCreated :
			case AbstractEntity::PrimaryMicrophoneCreated :
			case AbstractEntity::MicrophoneDestroyed :
				this->updateAVConsole< Component::Microphone >(data, notificationCode != AbstractEntity::MicrophoneDestroyed, notificationCode == AbstractEntity::PrimaryMicrophoneCreated);

				return true;

			case AbstractEntity::CelestialClockCreated :
			case AbstractEntity::CelestialClockDestroyed :
				this->updateCelestialClock(data, notificationCode == AbstractEntity::CelestialClockCreated);

				return true;

			case AbstractEntity::DirectionalLightCreated :
			case AbstractEntity::DirectionalLightDestroyed :
				this->updateLightSet< Component::DirectionalLight >(data, notificationCode == AbstractEntity::DirectionalLightCreated);

				return true;

			case AbstractEntity::PointLightCreated :
			case AbstractEntity::PointLightDestroyed :
				this->updateLightSet< Component::PointLight >(data, notificationCode == AbstractEntity::PointLightCreated);

				return true;

			case AbstractEntity::SpotLightCreated :
			case AbstractEntity::SpotLightDestroyed :
				this->updateLightSet< Component::SpotLight >(data, notificationCode == AbstractEntity::SpotLightCreated);

				return true;

			case AbstractEntity::LineLightCreated :
			case AbstractEntity::LineLightDestroyed :
				this->updateLightSet< Component::LineLight >(data, notificationCode == AbstractEntity::LineLightCreated);

				return true;

			case AbstractEntity::ParticlesEmitterCreated :
			case AbstractEntity::ParticlesEmitterDestroyed :
				m_sceneRenderer->updateParticlesEmitters(data, notificationCode == AbstractEntity::ParticlesEmitterCreated);

				return true;

			case AbstractEntity::CloudVolumeCreated :
			case AbstractEntity::CloudVolumeDestroyed :
				this->updateCloudSet(data, notificationCode == AbstractEntity::CloudVolumeCreated);

				return true;

			/* The other component codes need nothing of the scene. */
			default :
				return false;
		}
	}

	// Brings the octrees in line with an entity whose content changed, at once or, on the physics
	// thread, after the pass.
	void
	Scene::onEntityContentModified (const std::shared_ptr< AbstractEntity > & entity) const noexcept
	{
		if ( entity == nullptr )
		{
			return;
		}

		/* A change reported by the collision pass's own thread (a character given its capsule) waits for the pass's
		 * end: the pass holds the physics octree mutex. */
		if ( this->isPhysicsThread() )
		{
			// processCollisionPassResults swaps this list out under the same mutex and calls this
			// method again for each entry. The shared pointer keeps the entity alive until then,
			// and an entity reported twice is handled twice.
			const Base::MutexLock lock{m_deferredContentChangesMutex};
			m_deferredContentChanges.push_back(entity);

			return;
		}

		// The flag that counts depends on the model: with one, PhysicsExcluded; without one,
		// CollisionModelDisabled. An entity that has a model and only CollisionModelDisabled set
		// is therefore not erased here, nor is one with neither model nor flag.
		const bool leavesPhysics = entity->hasCollisionModel() ? entity->isFlagEnabled(AbstractEntity::PhysicsExcluded) : entity->isFlagEnabled(AbstractEntity::CollisionModelDisabled);

		if ( leavesPhysics )
		{
			const Base::MutexLock lock{m_physicsOctreeMutex};

			if ( m_physicsOctree != nullptr )
			{
				static_cast< void >(m_physicsOctree->erase(entity, false));
			}
		}

		// Runs for an entity just erased as well, once the lock above is released.
		this->checkEntityLocationInOctrees(entity);
	}

	void
	Scene::updateCloudSet (const Base::Any & data, bool added) noexcept
	{
		const auto * volume = Base::anyValue< std::shared_ptr< Component::CloudVolume > >(data, TracerTag);

		if ( volume == nullptr || *volume == nullptr )
		{
			return;
		}

		if ( added )
		{
			m_cloudSet.add(*this, *volume);
		}
		else
		{
			// Once the set is empty, updateCloudShadows disables the cloud shadow of the lights
			// and recordCloudShadowMap records nothing.
			m_cloudSet.remove(*this, *volume);
		}
	}

	void
	Scene::updateCelestialClock (const Base::Any & data, bool added) noexcept
	{
		const auto * clock = Base::anyValue< std::shared_ptr< Component::CelestialClock > >(data, TracerTag);

		if ( clock == nullptr || *clock == nullptr )
		{
			return;
		}

		const Base::MutexLock lock{m_celestialClockMutex};

		if ( added )
		{
			// The latest clock created replaces the previous one. With A then B created,
			// destroying A leaves B in place, while destroying B leaves the scene without a clock,
			// as A is not restored.
			m_celestialClock = *clock;
		}
		else if ( m_celestialClock.lock() == *clock )
		{
			m_celestialClock.reset();
		}
	}
}
