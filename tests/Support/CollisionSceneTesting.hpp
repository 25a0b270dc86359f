#pragma once

/* Helpers of the collision-pass tests: a window-less scene over a ground double, bodies made in one call (a box, a
 * sphere or a triangle-mesh plate of a mass and surface properties, a character), the impacts each node hears and a state hash. */

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base/Math/Space3D/TriangleMesh.hpp"
#include "Base/ObserverTrait.hpp"
#include "Physics/BoxCollisionModel.hpp"
#include "Physics/SphereCollisionModel.hpp"
#include "Physics/TriangleMeshCollisionModel.hpp"
#include "Scenes/Component/CharacterController.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/GroundDouble.hpp"
#include "Support/SceneTesting.hpp"

namespace Ovl::Tests
{
	using CollisionBox3 = Base::Math::Space3D::AACuboid< float >;
	using CollisionFrame3 = Base::Math::CartesianFrame< float >;
	using CollisionVec3 = Base::Math::Vector< 3, float >;

	/** @brief A scene of a boundary over a ground (may be null) and the shared services that draw nothing. */
	[[nodiscard]]
	inline Scenes::Scene
	makeGroundedScene (std::string name, std::shared_ptr< Scenes::GroundLevelInterface > ground, float boundary = 100.0F)
	{
		auto & services = sceneServices();

		return Scenes::Scene{services.harness.renderer(), services.audio, std::move(name), boundary, {}, std::move(ground), {}, {}};
	}

	/** @brief The surface properties of a test body. */
	struct BodyMaterial
	{
		float mass{1.0F};
		float bounciness{0.0F};
		float stickiness{0.5F};
	};

	/** @brief Gives an entity a massive component of a material (surface 0: no air drag) and a collision model. */
	inline void
	makeBody (Scenes::AbstractEntity & entity, std::unique_ptr< Physics::CollisionModelInterface > model, const BodyMaterial & material)
	{
		auto component = std::make_shared< ComponentDouble >("Body", entity);
		component->bodyPhysicalProperties().setMass(material.mass, false);
		component->bodyPhysicalProperties().setBounciness(material.bounciness, false);
		component->bodyPhysicalProperties().setStickiness(material.stickiness, false);
		/* The model first: the component, which gives no bounds, then joins a body that has its shape. */
		entity.setCollisionModel(std::move(model));
		entity.linkComponent(component);
	}

	/** @brief A node under the root: a box of half extents centred at a position. */
	inline std::shared_ptr< Scenes::Node >
	addBox (Scenes::Scene & scene, const std::string & name, const CollisionVec3 & centre, const CollisionVec3 & half, const BodyMaterial & material = {})
	{
		auto node = scene.root()->createChild(name, CollisionFrame3{centre}, 0);
		makeBody(*node, std::make_unique< Physics::BoxCollisionModel >(CollisionBox3{half, -half}, true), material);

		return node;
	}

	/** @brief A node under the root: a sphere of a radius centred at a position. */
	inline std::shared_ptr< Scenes::Node >
	addSphere (Scenes::Scene & scene, const std::string & name, const CollisionVec3 & centre, float radius, const BodyMaterial & material = {})
	{
		auto node = scene.root()->createChild(name, CollisionFrame3{centre}, 0);
		makeBody(*node, std::make_unique< Physics::SphereCollisionModel >(radius, true), material);

		return node;
	}

	/** @brief A one-sided square plate of a half size in its local X-Y plane facing +Z, as a triangle mesh. */
	[[nodiscard]]
	inline std::unique_ptr< Physics::TriangleMeshCollisionModel >
	makePlateMesh (float half)
	{
		const std::vector< CollisionVec3 > vertices{{-half, -half, 0.0F}, {half, -half, 0.0F}, {half, half, 0.0F}, {-half, half, 0.0F}};
		const std::vector< uint32_t > indices{0, 1, 2, 0, 2, 3};
		auto mesh = std::make_shared< Base::Math::Space3D::TriangleMesh< float > >();
		mesh->build(vertices, indices, 0.999F);

		return std::make_unique< Physics::TriangleMeshCollisionModel >(std::move(mesh), true);
	}

	/** @brief A node under the root carrying a plate mesh: kinematic when movable (the solver never moves a mesh). */
	inline std::shared_ptr< Scenes::Node >
	addPlate (Scenes::Scene & scene, const std::string & name, const CollisionVec3 & centre, float half)
	{
		auto node = scene.root()->createChild(name, CollisionFrame3{centre}, 0);
		makeBody(*node, makePlateMesh(half), {});

		return node;
	}

	/** @brief A node under the root carrying a character controller of a 0.4 m × 1.8 m capsule standing on its origin. */
	inline std::shared_ptr< Scenes::Component::CharacterController >
	addCharacter (Scenes::Scene & scene, const std::string & name, const CollisionVec3 & feet, std::shared_ptr< Scenes::Node > & node)
	{
		node = scene.root()->createChild(name, CollisionFrame3{feet}, 0);
		auto character = std::make_shared< Scenes::Component::CharacterController >("Walker", *node, Base::Math::Space3D::Capsule< float >{{0, 0.4F, 0}, {0, 1.4F, 0}, 0.4F});
		node->linkComponent(character);

		return character;
	}

	/** @brief Keeps the impulse of each onCollision() a node hears, in order. */
	class ImpactRecorder final : public Base::ObserverTrait
	{
		public:

			bool
			onNotification (const Base::ObservableTrait * /*observable*/, int32_t code, const Base::Any & data) override
			{
				if ( code == Scenes::Node::NodeCollision )
				{
					if ( const auto * impulse = data.get< float >(); impulse != nullptr )
					{
						impulses.push_back(*impulse);
					}
				}

				return true;
			}

			std::vector< float > impulses;
	};

	/** @brief FNV-1a over the bytes of each node's position, orientation axes and velocities, in the given order. */
	[[nodiscard]]
	inline uint64_t
	physicsStateHash (const std::vector< std::shared_ptr< Scenes::Node > > & nodes)
	{
		uint64_t hash = 14695981039346656037ULL;

		const auto add = [&hash] (const CollisionVec3 & vector) {
			unsigned char bytes[sizeof(float) * 3];
			const float values[3]{vector[0], vector[1], vector[2]};
			std::memcpy(bytes, values, sizeof(bytes));

			for ( const auto byte : bytes )
			{
				hash = (hash ^ byte) * 1099511628211ULL;
			}
		};

		for ( const auto & node : nodes )
		{
			const auto frame = node->getWorldCoordinates();
			add(frame.position());
			add(frame.upwardVector());
			add(frame.backwardVector());
			add(node->linearVelocity());
			add(node->angularVelocity());
		}

		return hash;
	}
}
