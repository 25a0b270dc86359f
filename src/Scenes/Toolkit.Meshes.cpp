#include "Toolkit.hpp"

#include <string>
#include <utility>

#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Geometry/ResourceGenerator.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/Renderable/MeshResource.hpp"
#include "Graphics/Renderable/MultiLayerMeshResource.hpp"
#include "Physics/TriangleMeshCollisionModel.hpp"
#include "Resources/Container.hpp"
#include "Resources/Manager.hpp"
#include "Resources/Types.hpp"
#include "Scenes/AbstractEntity.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		/* The cosine of 5°: mesh edges flatter than that are inactive. */
		constexpr float FlatEdgeCosine{0.9961947F};
	}

	std::atomic_uint64_t Toolkit::s_shapeGeometryCount{0};

	void
	Toolkit::pinCollisions (AbstractEntity & entity, bool collides) noexcept
	{
		entity.enableFlag(AbstractEntity::PhysicsExclusionLocked);

		if ( entity.isFlagEnabled(AbstractEntity::PhysicsExcluded) == collides )
		{
			entity.setFlag(AbstractEntity::PhysicsExcluded, !collides);
			/* The recomputation leaves the pinned flag alone and tells the scene of the change. */
			entity.updateEntityProperties();
		}
	}

	BuiltEntity< StaticEntity, Component::Visual >
	Toolkit::shapeInstance (const std::string & name, const Shape & shape, const std::shared_ptr< Graphics::Material::Interface > & material, const Physics::BodyPhysicalProperties & properties, bool lighting) noexcept
	{
		Graphics::Geometry::ResourceGenerator generator{m_resourceManager, Graphics::Geometry::GenerationParameters{Graphics::Geometry::EnableTangentSpace | Graphics::Geometry::EnablePrimaryTextureCoordinates}};
		auto geometry = generator.shape(shape, name + "/Shape" + std::to_string(s_shapeGeometryCount.fetch_add(1)));

		if ( geometry == nullptr )
		{
			return {};
		}

		return this->geometryInstance(name, std::move(geometry), material, properties, lighting);
	}

	BuiltEntity< StaticEntity, Component::Visual >
	Toolkit::geometryInstance (const std::string & name, std::shared_ptr< Graphics::Geometry::Interface > geometry, std::shared_ptr< Graphics::Material::Interface > material, const Physics::BodyPhysicalProperties & properties, bool lighting) noexcept
	{
		if ( geometry == nullptr )
		{
			if ( auto * geometries = m_resourceManager.container< Graphics::Geometry::IndexedVertexResource >(); geometries != nullptr )
			{
				geometry = geometries->getResource(Resources::Default);
			}
		}

		if ( material == nullptr )
		{
			if ( auto * materials = m_resourceManager.container< Graphics::Material::StandardResource >(); materials != nullptr )
			{
				material = materials->getResource(Resources::Default);
			}
		}

		if ( geometry == nullptr || material == nullptr )
		{
			return {};
		}

		const auto resourceNames = geometry->name() + "," + material->name() + ")";
		std::shared_ptr< Graphics::Renderable::Abstract > renderable;

		if ( geometry->subGeometryCount() < 2 )
		{
			if ( auto * meshes = m_resourceManager.container< Graphics::Renderable::MeshResource >(); meshes != nullptr )
			{
				renderable = meshes->getOrCreateResource("SimpleMesh(" + resourceNames, [geometry, material] (Graphics::Renderable::MeshResource & resource) {
					return resource.load(geometry, material);
				}, 0);
			}
		}
		else if ( auto * meshes = m_resourceManager.container< Graphics::Renderable::MultiLayerMeshResource >(); meshes != nullptr )
		{
			renderable = meshes->getOrCreateResource("Mesh(" + resourceNames, [geometry, material] (Graphics::Renderable::MultiLayerMeshResource & resource) {
				return resource.load(geometry, material);
			}, 0);
		}

		if ( renderable == nullptr )
		{
			return {};
		}

		return this->generateRenderableInstance< StaticEntity >(name, std::move(renderable), properties, lighting);
	}

	BuiltEntity< StaticEntity, Component::Visual >
	Toolkit::triangleMeshInstance (const std::string & name, const Shape & shape, const std::shared_ptr< Graphics::Material::Interface > & material, const Physics::BodyPhysicalProperties & properties, bool twoSided, bool lighting) noexcept
	{
		auto built = this->shapeInstance(name, shape, material, properties, lighting);

		if ( built.entity == nullptr )
		{
			return built;
		}

		auto model = Physics::TriangleMeshCollisionModel::fromShape(shape, twoSided, FlatEdgeCosine);

		if ( model == nullptr )
		{
			TraceError{TracerTag} << "The shape of '" << name << "' has no valid triangle: it keeps its box collider !";

			return built;
		}

		built.entity->setCollisionModel(std::move(model));
		pinCollisions(*built.entity, true);

		return built;
	}
}
