/*
 * Places numbered nodes and static entities in one scene at the cursor frame and equips static
 * entities with visuals. Each generation call draws a number, checks the scene, then returns a
 * remembered object or creates one; the policy passed in decides what later calls find. Nodes and
 * static entities keep separate memories, so a chain in one leaves the other alone. A missing
 * scene or a refused creation is traced and comes back as null. Coloured materials go through the
 * resource manager instead, and random frames touch only the toolkit's own generator.
 */
#include "Toolkit.hpp"

#include <algorithm>
#include <sstream>

#include "Base/PortableRandom.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/RenderableInstance/Lighting.hpp"
#include "Resources/Container.hpp"
#include "Resources/Manager.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes
{
	// Nodes and static entities draw from this same count, so their numbers interleave and one
	// kind alone may show gaps.
	std::atomic_uint64_t Toolkit::s_autoEntityCount{0};

	Toolkit::Toolkit (Settings & settings, Resources::Manager & resourceManager, std::shared_ptr< Scene > scene) noexcept
		: m_settings{settings},
		m_resourceManager{resourceManager},
		m_scene{std::move(scene)}
	{
	}

	std::string
	Toolkit::uniqueName (const std::string & base, uint64_t number)
	{
		// With number 7, "Tree" gives "Tree7" and an empty base gives "AutoNode7".
		return (base.empty() ? std::string{AutoName} : base) + std::to_string(number);
	}

	float
	Toolkit::viewDistanceSetting () const noexcept
	{
		return m_settings.getOrSetDefaultInRange< float >(ViewDistanceKey, DefaultViewDistance, 0.0F, MaximumViewDistance, true);
	}

	std::shared_ptr< Node >
	Toolkit::generateNode (const std::string & name, GenPolicy policy, bool movable) noexcept
	{
		/* The number is spent whatever follows. */
		const auto nodeName = uniqueName(name, s_autoEntityCount.fetch_add(1));

		if ( m_scene == nullptr )
		{
			TraceError{TracerTag} << "There is no linked scene to create a scene node '" << nodeName << "' !";

			return nullptr;
		}

		std::shared_ptr< Node > parent;

		// The state left by earlier calls picks the parent; the policy of this call matters only
		// after creation.
		switch ( m_nodeGenerationState )
		{
			case GenPolicy::Parent :
				parent = m_previousNode != nullptr ? m_previousNode : m_scene->root();
				break;

			case GenPolicy::Reusable :
				if ( m_previousNode != nullptr )
				{
					// The remembered node comes back as it is: the name, cursor, policy and
					// movable flag of this call have no effect on it.
					return m_previousNode;
				}

				parent = m_scene->root();
				break;

			case GenPolicy::Simple :
			default :
				parent = m_scene->root();
				break;
		}

		auto node = parent->createChild(nodeName, m_cursorFrame, m_scene->lifetimeMS());

		if ( node == nullptr )
		{
			TraceError{TracerTag} << "Unable to create a scene node '" << nodeName << "' !";

			return nullptr;
		}

		node->setMovable(movable);

		if ( !movable )
		{
			node->stopMovement();
		}

		// Simple leaves the memory untouched, so an open chain stays open. From a fresh toolkit,
		// Parent "A" gives A0 under the root, Parent "B" gives B1 under A0, then Simple "C" and
		// "D" give C2 and D3, both under B1. A failed creation returns earlier and keeps the
		// previous parent.
		if ( policy == GenPolicy::Parent || policy == GenPolicy::Reusable )
		{
			m_nodeGenerationState = policy;
			m_previousNode = node;
		}

		return node;
	}

	std::shared_ptr< Node >
	Toolkit::generateNode (const Vector3 & point, const std::string & name, GenPolicy policy, bool movable) noexcept
	{
		auto node = this->generateNode(name, policy, movable);

		if ( node != nullptr )
		{
			// A reused node is turned too, so the last point given wins.
			node->lookAt(point, true);
		}

		return node;
	}

	std::shared_ptr< StaticEntity >
	Toolkit::generateStaticEntity (const std::string & name, GenPolicy policy) noexcept
	{
		const auto entityName = uniqueName(name, s_autoEntityCount.fetch_add(1));

		if ( m_scene == nullptr )
		{
			TraceError{TracerTag} << "There is no linked scene to create a static entity '" << entityName << "' !";

			return nullptr;
		}

		// The remembered state decides here, not the policy argument: a Simple call also gets the
		// remembered entity.
		if ( m_staticEntityGenerationState == GenPolicy::Reusable && m_previousStaticEntity != nullptr )
		{
			return m_previousStaticEntity;
		}

		auto entity = m_scene->createStaticEntity(entityName, m_cursorFrame);

		if ( entity == nullptr )
		{
			TraceError{TracerTag} << "Unable to create a static entity '" << entityName << "' !";

			return nullptr;
		}

		if ( policy == GenPolicy::Reusable )
		{
			m_staticEntityGenerationState = GenPolicy::Reusable;
			m_previousStaticEntity = entity;
		}

		return entity;
	}

	std::shared_ptr< StaticEntity >
	Toolkit::generateStaticEntity (const Vector3 & point, const std::string & name, GenPolicy policy) noexcept
	{
		auto entity = this->generateStaticEntity(name, policy);

		if ( entity != nullptr )
		{
			entity->lookAt(point, false);
		}

		return entity;
	}

	void
	Toolkit::copyProperties (const Physics::BodyPhysicalProperties & properties, Physics::BodyPhysicalProperties & target) noexcept
	{
		static_cast< void >(target.setProperties(properties.mass(), properties.surface(), properties.dragCoefficient(), properties.angularDragCoefficient(), properties.bounciness(), properties.stickiness(), properties.inertiaTensor()));

		// The centre of mass is optional and travels apart from the other properties; without one,
		// the target's own is reset rather than left over.
		if ( properties.centerOfMass().has_value() )
		{
			static_cast< void >(target.setCenterOfMass(*properties.centerOfMass(), true));
		}
		else
		{
			static_cast< void >(target.resetCenterOfMass(true));
		}
	}

	// The entity must not be null, since it is dereferenced at once. It is returned even when the
	// build yields no visual, so callers check the component separately.
	BuiltEntity< StaticEntity, Component::Visual >
	Toolkit::attachVisual (const std::shared_ptr< StaticEntity > & entity, const std::string & name, std::shared_ptr< const Graphics::Renderable::Abstract > renderable, const Physics::BodyPhysicalProperties & properties, bool lighting) noexcept
	{
		const auto lightingMode = lighting ? Graphics::RenderableInstance::Lighting::Enabled : Graphics::RenderableInstance::Lighting::Disabled;

		auto visual = entity->componentBuilder< Component::Visual >(name)
			.setup([&properties] (Component::Visual & component) {
				copyProperties(properties, component.bodyPhysicalProperties());
			})
			.build(std::move(renderable), lightingMode);

		return {entity, std::move(visual)};
	}

	std::shared_ptr< Graphics::Material::StandardResource >
	Toolkit::getColoredMaterialResource (const Color & color) const noexcept
	{
		auto * materials = m_resourceManager.container< Graphics::Material::StandardResource >();

		if ( materials == nullptr )
		{
			return nullptr;
		}

		// The printed colour is the resource's key, so two colours that print alike share one
		// material.
		std::ostringstream name;
		name << "+Color(" << color << ')';

		// The colour is captured by value, so the function does not depend on the caller's
		// reference staying alive.
		return materials->getOrCreateResource(name.str(), [color] (Graphics::Material::StandardResource & material) {
			// Separate variables let the three setters run even if one fails; chaining the calls
			// with && would stop at the first failure.
			const bool albedo = material.setAlbedoComponent(color);
			const bool roughness = material.setRoughnessComponent(0.8F);
			const bool metalness = material.setMetalnessComponent(0.0F);

			return material.setManualLoadSuccess(albedo && roughness && metalness);
		}, 0);
	}

	std::vector< Toolkit::Frame >
	Toolkit::generateRandomCoordinates (size_t count, float bound1, float bound2) noexcept
	{
		// Bounds of 5 and -5 become low -5 and high 5.
		const auto low = std::min(bound1, bound2);
		const auto high = std::max(bound1, bound2);

		std::vector< Frame > frames(count);

		for ( auto & frame : frames )
		{
			// Separate statements fix the draw order as x, y, z; as arguments of one call their
			// order would be unspecified, and a same seed could give other positions.
			const auto x = Base::PortableRandom::uniformReal(m_randomizer.engine(), low, high);
			const auto y = Base::PortableRandom::uniformReal(m_randomizer.engine(), low, high);
			const auto z = Base::PortableRandom::uniformReal(m_randomizer.engine(), low, high);

			frame.setPosition(x, y, z);
		}

		return frames;
	}
}
