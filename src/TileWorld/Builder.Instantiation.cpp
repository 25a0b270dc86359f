/*
 * Turns region meshes into static scene entities, one per mesh, and returns how many were created.
 * Mesh vertices are relative to the region's origin, so the toolkit's cursor is set to that origin
 * before each entity is generated. A mesh that fails is logged and skipped, so the count can be
 * lower than the number of meshes.
 */
#include "Builder.hpp"

#include <string>

#include "Physics/BodyPhysicalProperties.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Scenes/Toolkit.hpp"
#include "Tracer.hpp"

namespace Ovl::TileWorld
{
	namespace
	{
		/* The drag values of the region entities (they never move). */
		constexpr float DragCoefficient{0.45F};
		constexpr float AngularDragCoefficient{0.1F};
	}

	size_t
	Builder::instantiate (Scenes::Toolkit & toolkit, const std::vector< RegionMesh > & meshes, std::string_view prefix) const noexcept
	{
		size_t count = 0;

		for ( const auto & mesh : meshes )
		{
			if ( mesh.slot >= m_slots.size() )
			{
				TraceError{TracerTag} << "instantiate(): the mesh of region " << mesh.region << " names an undeclared slot " << mesh.slot << " !";

				continue;
			}

			const auto & slot = m_slots[mesh.slot];
			// With the prefix "ground.", region 3 and a slot named "grass", the entity is called
			// "ground.3.grass".
			const auto name = std::string{prefix} + std::to_string(mesh.region) + "." + slot.name;

			/* Massless scenery with the slot's contact values; the receiving visual checks them as it copies them. */
			Physics::BodyPhysicalProperties properties;
			static_cast< void >(properties.setProperties(0.0F, 0.0F, DragCoefficient, AngularDragCoefficient, slot.bounciness, slot.stickiness));

			toolkit.cursor() = Scenes::Toolkit::Frame{mesh.origin};

			Scenes::BuiltEntity< Scenes::StaticEntity, Scenes::Component::Visual > built;

			if ( slot.collides )
			{
				built = toolkit.generateTriangleMeshInstance< Scenes::StaticEntity >(name, mesh.shape, slot.material, properties, false, true);
			}
			else
			{
				built = toolkit.generateRenderableInstance< Scenes::StaticEntity >(name, mesh.shape, slot.material, properties, true);

				if ( built.entity != nullptr )
				{
					// The renderable path pins collisions off on the entity, as the slot asks for
					// scenery without contact.
					Scenes::Toolkit::pinCollisions(*built.entity, false);
				}
			}

			if ( built.entity == nullptr || built.component == nullptr )
			{
				TraceError{TracerTag} << "instantiate(): unable to create '" << name << "' !";

				continue;
			}

			++count;
		}

		return count;
	}
}
