#include "Scene.hpp"

#include "Base/Any.hpp"
#include "Component/DirectionalLight.hpp"
#include "Component/LineLight.hpp"
#include "Component/PointLight.hpp"
#include "Component/SpotLight.hpp"
#include "Graphics/Renderer.hpp"
#include "Node.hpp"
#include "StaticEntity.hpp"

namespace Ovl::Scenes
{
	bool
	Scene::onNotification (const Base::ObservableTrait * observable, int32_t notificationCode, const Base::Any & data)
	{
		if ( observable == nullptr )
		{
			return false;
		}

		if ( observable->is(Graphics::Renderer::ClassUID) )
		{
			/* The renderer rebuilt its rendering sub-system (code 0): the post-process stack follows the main render
			 * target's size here once the scene has one. */
			return true;
		}

		if ( observable->is(StaticEntity::ClassUID) )
		{
			if ( notificationCode == AbstractEntity::EntityContentModified )
			{
				if ( const auto * entity = Base::anyValue< std::shared_ptr< StaticEntity > >(data, TracerTag); entity != nullptr )
				{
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
				static_cast< void >(this->checkEntityNotification(notificationCode, data));
			}

			return true;
		}

		return false;
	}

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
					/* The keyboard node controller drops the node here once it exists. */
					this->eraseFromOctrees(*node);
				}

				return true;

			default :
				return false;
		}
	}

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

	bool
	Scene::checkEntityNotification (int32_t notificationCode, const Base::Any & data) noexcept
	{
		switch ( notificationCode )
		{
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

			/* The modifiers, the particle emitters, the cloud volumes and the celestial clock are registered here once
			 * their components exist; the other component codes need nothing of the scene. */
			default :
				return false;
		}
	}

	void
	Scene::onEntityContentModified (const std::shared_ptr< AbstractEntity > & entity) const noexcept
	{
		if ( entity == nullptr )
		{
			return;
		}

		/* A change reported by the collision pass's own thread is deferred until the pass ends, here once the pass
		 * exists: it holds the physics octree mutex. */

		const bool leavesPhysics = entity->hasCollisionModel() ? entity->isFlagEnabled(AbstractEntity::PhysicsExcluded) : entity->isFlagEnabled(AbstractEntity::CollisionModelDisabled);

		if ( leavesPhysics )
		{
			const Base::MutexLock lock{m_physicsOctreeMutex};

			if ( m_physicsOctree != nullptr )
			{
				static_cast< void >(m_physicsOctree->erase(entity, false));
			}
		}

		this->checkEntityLocationInOctrees(entity);
	}
}
