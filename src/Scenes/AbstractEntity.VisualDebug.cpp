/*
 * Shows an entity's axes, velocity, collision shape, render box or camera as debug visuals that
 * can be switched on and off at run time. Each kind is an ordinary Visual component linked under a
 * reserved name, and that link is the only record of the kind being on. Meshes and materials are
 * shared between entities through the resource containers and mostly have unit size; an entity's
 * own dimensions go into the local matrix of its instance. Enabling picks the mesh, builds the
 * component, then fits the instance; updateEntityProperties() later calls updateVisualDebug() to
 * fit it again. Both fits read the collision model and the render box under m_propertiesMutex.
 */
#include "AbstractEntity.hpp"

#include <functional>
#include <mutex>

#include "Component/Visual.hpp"
#include "ComponentBuilder.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Geometry/ResourceGenerator.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/Renderable/MeshResource.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Physics/CapsuleCollisionModel.hpp"
#include "Resources/Manager.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		using Graphics::Renderable::MeshResource;
		using Graphics::Material::StandardResource;
		using Matrix4 = Base::Math::Matrix< 4, float >;
		using Vector3 = Base::Math::Vector< 3, float >;
		using Box = Base::Math::Space3D::AACuboid< float >;
		using MeshPointer = std::shared_ptr< MeshResource >;
		using MaterialPointer = std::shared_ptr< StandardResource >;
		using GeometryPointer = std::shared_ptr< Graphics::Geometry::Interface >;

		constexpr auto DebugTracerTag{"AbstractEntity.debug"};

		// These names are keys of the shared material container, so two different set-ups must not
		// use the same one.
		constexpr auto PlainMaterialName{"+PlainVisualDebug"};
		constexpr auto TranslucentMaterialName{"+TranslucentVisualDebug"};
		constexpr auto RenderExtentMaterialName{"+RenderExtentVisualDebug"};

		constexpr float EmissiveStrength{2000.0F};
		// An opacity: about one third of the surface colour covers what lies behind.
		constexpr float Translucency{0.333F};
		/* How much of the collision radius the axes reach beyond. */
		constexpr float AxisScale{1.5F};

		const Base::PixelFactory::Color< float > Magenta{1.0F, 0.0F, 1.0F, 1.0F};
		const Base::PixelFactory::Color< float > Cyan{0.0F, 1.0F, 1.0F, 1.0F};

		constexpr Graphics::RasterizationOptions Solid{.polygonMode = Graphics::PolygonMode::Fill, .cullingMode = Graphics::CullingMode::Back};
		// No culling here, so that the edges on the far side of a box or sphere show as well.
		constexpr Graphics::RasterizationOptions Wireframe{.polygonMode = Graphics::PolygonMode::Line, .cullingMode = Graphics::CullingMode::None};

		[[nodiscard]]
		Matrix4
		uniformScale (float scale) noexcept
		{
			return Matrix4::scaling(Vector3{scale, scale, scale});
		}

		/** @brief The unit cube stretched over the box and moved to its centre. */
		[[nodiscard]]
		Matrix4
		boxMatrix (const Box & box) noexcept
		{
			// The scaling applies first, then the translation. A box from (0, 0, 0) to (2, 4, 6)
			// gives the scale (2, 4, 6) and the centre (1, 2, 3): the cube's corner at 0.5 on x
			// lands on 0.5 * 2 + 1 = 2, the box's maximum.
			return Matrix4::translation((box.maximum + box.minimum) * 0.5F) * Matrix4::scaling(box.maximum - box.minimum);
		}

		/** @brief Sets the local transformation in every render-state slot and switches it on. */
		void
		setLocalTransformation (Graphics::RenderableInstance::Abstract & instance, const Matrix4 & matrix) noexcept
		{
			// A slot left out would keep its earlier matrix and draw the visual with an outdated
			// fit.
			for ( uint32_t slot = 0; slot < 3; ++slot )
			{
				instance.setLocalMatrix(slot, matrix);
			}

			// The flag comes after the matrices, so it is not switched on while they are still to
			// be set.
			instance.enableFlag(Graphics::RenderableInstance::Abstract::ApplyLocalTransformation);
		}

		/** @brief The instance of a linked debug visual, or null when the component is not there or draws nothing. */
		[[nodiscard]]
		std::shared_ptr< Graphics::RenderableInstance::Abstract >
		debugInstance (const AbstractEntity & entity, VisualDebugType type) noexcept
		{
			// The type must be a named kind: the null name of any other value cannot become the
			// string view that getComponent() takes. The shared pointers keep the instance alive
			// for the caller even if the component is removed meanwhile.
			const auto component = entity.getComponent(visualDebugComponentName(type));

			return component != nullptr ? component->getRenderableInstance() : nullptr;
		}

		/** @brief The axes' scale: one and a half times the collision radius, 1 without a model. */
		[[nodiscard]]
		Matrix4
		axisMatrix (const Physics::CollisionModelInterface * model) noexcept
		{
			// A radius of 2 gives a scale of 3, so the axes stick out of the collision volume
			// instead of ending inside it.
			return uniformScale(model != nullptr ? model->getRadius() * AxisScale : 1.0F);
		}

		/** @brief Fits the shape mesh of a collision model; a model type without a fit, or an invalid box, changes nothing. */
		void
		fitCollisionShape (Graphics::RenderableInstance::Abstract & instance, const Physics::CollisionModelInterface & model) noexcept
		{
			switch ( model.modelType() )
			{
				case Physics::CollisionModelType::Point :
					// A point has no extent to fit; its mesh is the axes, left at unit size.
					setLocalTransformation(instance, uniformScale(1.0F));
					break;

				case Physics::CollisionModelType::Sphere :
					// The sphere mesh is generated with a radius of 1, so the model's radius is
					// the scale itself.
					setLocalTransformation(instance, uniformScale(model.getRadius()));
					break;

				// The static_cast is unchecked: it relies on modelType() answering Capsule for a
				// CapsuleCollisionModel and nothing else.
				case Physics::CollisionModelType::Capsule :
				{
					/* The unit cube around the capsule, its length always along the local vertical axis. */
					const auto & capsule = static_cast< const Physics::CapsuleCollisionModel & >(model).capsule();
					const auto diameter = 2.0F * capsule.radius;
					// The segment runs between the centres of the two caps, so one radius is added
					// at each end. With start (0, 0, 0), end (0, 1, 0) and radius 0.5, the
					// diameter is 1, the length 1 + 1 = 2 and the centre (0, 0.5, 0): the cube
					// spans -0.5 to 1.5 in height.
					const auto length = (capsule.end - capsule.start).length() + diameter;

					setLocalTransformation(instance, Matrix4::translation((capsule.start + capsule.end) * 0.5F) * Matrix4::scaling(Vector3{diameter, length, diameter}));
					break;
				}

				case Physics::CollisionModelType::Box :
				case Physics::CollisionModelType::TriangleMesh :
					// A triangle mesh is shown by the box around it, not by its triangles.
					AbstractEntity::applyRenderBoundingBoxTransform(instance, model.getAABB());
					break;

				default:
					break;
			}
		}

		/** @brief A shared material made once under its name by a set-up that answers whether it was accepted. */
		[[nodiscard]]
		MaterialPointer
		visualDebugMaterial (Resources::Manager & resources, const char * name, std::function< bool (StandardResource &) > setup) noexcept
		{
			auto * materials = resources.container< StandardResource >();

			if ( materials == nullptr )
			{
				TraceError{DebugTracerTag} << "No standard material container: no material '" << name << "' !";

				return nullptr;
			}

			// The name alone identifies the material: once it exists, a later call gets it
			// whatever set-up it passes. The set-up must therefore depend on nothing that belongs
			// to one entity.
			return materials->getOrCreateResource(name, [setup = std::move(setup)] (StandardResource & material) {
				// A set-up that answers false ends the load as a failure, so a half-configured
				// material does not pass for a loaded one.
				return material.setManualLoadSuccess(setup(material));
			});
		}

		/** @brief The set-up of the vertex-coloured, self-lit debug materials. */
		[[nodiscard]]
		bool
		setUpEmissiveVertexColor (StandardResource & material)
		{
			material.enableVertexColor();
			material.enableUnlit();

			return material.setAutoIlluminationComponent(1.0F) && material.setEmissiveStrength(EmissiveStrength);
		}

		/**
		 * @brief A shared mesh made once under its name: the geometry that the generator (with the debug flags and
		 * magenta as its colour) makes, with a material and rasterization options.
		 */
		[[nodiscard]]
		MeshPointer
		visualDebugMesh (Resources::Manager & resources, const char * name, uint32_t geometryFlags, std::function< GeometryPointer (Graphics::Geometry::ResourceGenerator &) > generate, const MaterialPointer & material, const Graphics::RasterizationOptions & options) noexcept
		{
			auto * meshes = resources.container< MeshResource >();

			// The material is tested here so that callers can pass the result of a material getter
			// straight in, null included.
			if ( meshes == nullptr || material == nullptr )
			{
				TraceError{DebugTracerTag} << "No mesh container or material: no mesh '" << name << "' !";

				return nullptr;
			}

			// The closure holds its own copies of the generator function, material and options, so
			// it does not depend on this call's parameters; only the resource manager is taken by
			// reference and must outlive it.
			return meshes->getOrCreateResource(name, [&resources, geometryFlags, generate = std::move(generate), material, options] (MeshResource & mesh) {
				Graphics::Geometry::GenerationParameters parameters{geometryFlags};
				parameters.vertexColor = Magenta;

				Graphics::Geometry::ResourceGenerator generator{resources, parameters};
				const auto geometry = generate(generator);

				if ( geometry == nullptr )
				{
					// Without geometry there is nothing for load() to take, so the failure is
					// declared by hand.
					return mesh.setManualLoadSuccess(false);
				}

				return mesh.load(geometry, material, options);
			});
		}

		// The vertex colours are required by the materials of setUpEmissiveVertexColor(), which
		// take their colour from the vertices.
		constexpr uint32_t ColoredFlags{Graphics::Geometry::EnableNormal | Graphics::Geometry::EnableVertexColor};
	}

	// The name is the identity of a kind on an entity: enabling, disabling and every lookup go
	// through it, so each kind needs its own. Ordinary components should not use these names, or
	// they would be taken for debug visuals.
	const char *
	visualDebugComponentName (VisualDebugType type) noexcept
	{
		switch ( type )
		{
			case VisualDebugType::Axis :
				return "+EntityAxis";

			case VisualDebugType::Velocity :
				return "+EntityVelocity";

			case VisualDebugType::CollisionShape :
				return "+EntityCollisionShape";

			case VisualDebugType::RenderBoundingBox :
				return "+EntityRenderBoundingBox";

			case VisualDebugType::Camera :
				return "+EntityCamera";
		}

		// Reached only by a value outside the enumeration; the callers that accept any type test
		// for this null.
		return nullptr;
	}

	MaterialPointer
	AbstractEntity::getPlainVisualDebugMaterial (Resources::Manager & resources) noexcept
	{
		return visualDebugMaterial(resources, PlainMaterialName, setUpEmissiveVertexColor);
	}

	MaterialPointer
	AbstractEntity::getTranslucentVisualDebugMaterial (Resources::Manager & resources) noexcept
	{
		// The opacity is set only if the common set-up succeeded; either refusal makes the whole
		// material fail.
		return visualDebugMaterial(resources, TranslucentMaterialName, [] (StandardResource & material) {
			return setUpEmissiveVertexColor(material) && material.setOpacityComponent(Translucency);
		});
	}

	MeshPointer
	AbstractEntity::getAxisVisualDebug (Resources::Manager & resources) noexcept
	{
		// The same text as the component name of the kind, but here a key of the mesh container.
		// This mesh also stands for a Point collision model, through a second component with its
		// own instance and scale.
		return visualDebugMesh(resources, "+EntityAxis", ColoredFlags, [] (Graphics::Geometry::ResourceGenerator & generator) -> GeometryPointer {
			return generator.axis(1.0F);
		}, getPlainVisualDebugMaterial(resources), Solid);
	}

	MeshPointer
	AbstractEntity::getVelocityVisualDebug (Resources::Manager & resources) noexcept
	{
		return visualDebugMesh(resources, "+EntityVelocity", ColoredFlags, [] (Graphics::Geometry::ResourceGenerator & generator) -> GeometryPointer {
			return generator.arrow(1.0F, Graphics::PointTo::PositiveZ);
		}, getPlainVisualDebugMaterial(resources), Solid);
	}

	MeshPointer
	AbstractEntity::getBoundingSphereVisualDebug (Resources::Manager & resources) noexcept
	{
		return visualDebugMesh(resources, "+BoundingSphere", ColoredFlags, [] (Graphics::Geometry::ResourceGenerator & generator) -> GeometryPointer {
			return generator.geodesicSphere(1.0F, 2);
		}, getTranslucentVisualDebugMaterial(resources), Wireframe);
	}

	MeshPointer
	AbstractEntity::getBoundingBoxVisualDebug (Resources::Manager & resources) noexcept
	{
		return visualDebugMesh(resources, "+BoundingBox", ColoredFlags, [] (Graphics::Geometry::ResourceGenerator & generator) -> GeometryPointer {
			// Sides of 1 make the size of a box directly usable as its scale. Box, capsule and
			// triangle mesh models all share this cube.
			return generator.cuboid(1.0F, 1.0F, 1.0F);
		}, getTranslucentVisualDebugMaterial(resources), Wireframe);
	}

	MeshPointer
	AbstractEntity::getRenderBoundingBoxVisualDebug (Resources::Manager & resources) noexcept
	{
		/* One plain colour: the material's, not the vertices'. */
		const auto material = visualDebugMaterial(resources, RenderExtentMaterialName, [] (StandardResource & newMaterial) {
			if ( !newMaterial.setAlbedoComponent(Cyan) )
			{
				return false;
			}

			newMaterial.enableUnlit();

			return newMaterial.setAutoIlluminationComponent(1.0F) && newMaterial.setEmissiveStrength(EmissiveStrength) && newMaterial.setOpacityComponent(Translucency);
		});

		return visualDebugMesh(resources, "+RenderBoundingBox", Graphics::Geometry::EnableNormal, [] (Graphics::Geometry::ResourceGenerator & generator) -> GeometryPointer {
			// Without vertex colours this cube differs from the collision box's cube of equal
			// size, and it carries an explicit geometry name of its own.
			return generator.cuboid(1.0F, 1.0F, 1.0F, "+RenderBoundingBoxGeometry");
		}, material, Wireframe);
	}

	MeshPointer
	AbstractEntity::getCameraVisualDebug (Resources::Manager & resources) noexcept
	{
		auto * meshes = resources.container< MeshResource >();
		auto * geometries = resources.container< Graphics::Geometry::IndexedVertexResource >();
		auto * materials = resources.container< StandardResource >();

		// All three are checked before the closure is made, because it uses the geometry and
		// material pointers without testing them.
		if ( meshes == nullptr || geometries == nullptr || materials == nullptr )
		{
			TraceError{DebugTracerTag} << "No mesh, geometry or material container: no camera model !";

			return nullptr;
		}

		/* The camera model of the geometry store (its default geometry when the store has none). */
		return meshes->getOrCreateResource("+EntityCamera", [geometries, materials] (MeshResource & mesh) {
			return mesh.load(geometries->getResource("Items/Camera"), materials->getResource(Resources::Default), Solid);
		});
	}

	void
	AbstractEntity::applyRenderBoundingBoxTransform (Graphics::RenderableInstance::Abstract & instance, const Box & box) noexcept
	{
		// The render box is recomputed from an inverted, empty box and stays so when no
		// contributing component draws anything. Its negative size would give a meaningless scale,
		// so the instance keeps its previous matrix.
		if ( box.isValid() )
		{
			setLocalTransformation(instance, boxMatrix(box));
		}
	}

	void
	AbstractEntity::enableVisualDebug (Resources::Manager & resources, VisualDebugType type) noexcept
	{
		const auto * componentName = visualDebugComponentName(type);

		// Enabling twice is harmless: the component already linked stays as it is.
		if ( componentName != nullptr && this->containsComponent(componentName) )
		{
			return;
		}

		/* The mesh of the kind; for the collision shape, of the model's type. */
		MeshPointer mesh;

		switch ( type )
		{
			case VisualDebugType::Axis :
				mesh = getAxisVisualDebug(resources);
				break;

			case VisualDebugType::Velocity :
				mesh = getVelocityVisualDebug(resources);
				break;

			case VisualDebugType::RenderBoundingBox :
				mesh = getRenderBoundingBoxVisualDebug(resources);
				break;

			case VisualDebugType::Camera :
				mesh = getCameraVisualDebug(resources);
				break;

			case VisualDebugType::CollisionShape :
			{
				// Held while the model is read, since setCollisionModel() and the recomputation
				// replace it under this mutex. It is released before the component is built,
				// because linking one recomputes the properties and notifies observers, which must
				// happen outside it.
				const std::lock_guard< std::recursive_mutex > recomputation{m_propertiesMutex};

				if ( m_collisionModel == nullptr )
				{
					break;
				}

				switch ( m_collisionModel->modelType() )
				{
					case Physics::CollisionModelType::Point :
						mesh = getAxisVisualDebug(resources);
						break;

					case Physics::CollisionModelType::Sphere :
						mesh = getBoundingSphereVisualDebug(resources);
						break;

					case Physics::CollisionModelType::Box :
					case Physics::CollisionModelType::Capsule :
					case Physics::CollisionModelType::TriangleMesh :
						mesh = getBoundingBoxVisualDebug(resources);
						break;

					default:
						break;
				}

				break;
			}
		}

		// Also the way out for a collision shape asked of an entity without a model, and for a
		// type without a name: past this point componentName is not null.
		if ( mesh == nullptr )
		{
			TraceError{DebugTracerTag} << "Unable to get the visual debug mesh !";

			return;
		}

		/* Neither in the render box nor in the body: the visual only shows them. */
		const auto visual = this->componentBuilder< Component::Visual >(componentName)
			.setup([] (Component::Visual & component) {
				// Otherwise the debug box would be merged into the very render box it displays,
				// and its body into the entity's mass. The entity still counts as having a
				// renderable, since recomputeEntityProperties() sets that flag from the instance
				// alone.
				component.setContributingToEntity(false);
			})
			.build(mesh, Graphics::RenderableInstance::Lighting::Enabled);

		const auto instance = visual != nullptr ? visual->getRenderableInstance() : nullptr;

		if ( instance == nullptr )
		{
			TraceError{DebugTracerTag} << "Unable to instantiate a visual debug mesh instance !";

			if ( visual != nullptr )
			{
				// Left linked, a component that draws nothing would make isVisualDebugEnabled()
				// answer true and block the next attempt to enable the kind.
				static_cast< void >(this->removeComponent(componentName));
			}

			return;
		}

		{
			const std::lock_guard< std::recursive_mutex > recomputation{m_propertiesMutex};

			switch ( type )
			{
				case VisualDebugType::RenderBoundingBox :
					applyRenderBoundingBoxTransform(*instance, m_renderBoundingBox);
					break;

				case VisualDebugType::CollisionShape :
					// Tested again: the mutex was released since the mesh was chosen, and the
					// model may have gone in between.
					if ( m_collisionModel != nullptr )
					{
						fitCollisionShape(*instance, *m_collisionModel);
					}
					break;

				case VisualDebugType::Axis :
					setLocalTransformation(*instance, axisMatrix(m_collisionModel.get()));
					break;

				// The velocity arrow and the camera model get no local matrix, neither here nor in
				// updateVisualDebug().
				default:
					break;
			}
		}

		// With the flag cleared the visual is depth-tested, so nearer surfaces hide it.
		instance->disableFlag(Graphics::RenderableInstance::Abstract::DisableDepthTest);
	}

	void
	AbstractEntity::disableVisualDebug (VisualDebugType type) noexcept
	{
		if ( const auto * componentName = visualDebugComponentName(type); componentName != nullptr )
		{
			// An absent component is no error: removeComponent() finds nothing and answers false,
			// which is ignored.
			static_cast< void >(this->removeComponent(componentName));
		}
	}

	bool
	AbstractEntity::toggleVisualDebug (Resources::Manager & resources, VisualDebugType type) noexcept
	{
		if ( this->isVisualDebugEnabled(type) )
		{
			this->disableVisualDebug(type);

			return false;
		}

		this->enableVisualDebug(resources, type);

		/* Enabling may have linked nothing (no mesh for the kind): the answer is what the entity now holds. */
		return this->isVisualDebugEnabled(type);
	}

	bool
	AbstractEntity::isVisualDebugEnabled (VisualDebugType type) const noexcept
	{
		const auto * componentName = visualDebugComponentName(type);

		return componentName != nullptr && this->containsComponent(componentName);
	}

	void
	AbstractEntity::updateVisualDebug () noexcept
	{
		// debugInstance() takes the components lock inside this one, the same order as in
		// recomputeEntityProperties() and setCollisionModel(). Taking them the other way round
		// could deadlock with those methods.
		const std::lock_guard< std::recursive_mutex > recomputation{m_propertiesMutex};

		if ( const auto axis = debugInstance(*this, VisualDebugType::Axis); axis != nullptr )
		{
			// Done even without a model: the axes then return to a scale of 1.
			setLocalTransformation(*axis, axisMatrix(m_collisionModel.get()));
		}

		if ( const auto renderBox = debugInstance(*this, VisualDebugType::RenderBoundingBox); renderBox != nullptr )
		{
			applyRenderBoundingBoxTransform(*renderBox, m_renderBoundingBox);
		}

		// Unlike the axes, the shape has no fallback size: when the model is gone it keeps its
		// last matrix.
		if ( m_collisionModel != nullptr )
		{
			if ( const auto shape = debugInstance(*this, VisualDebugType::CollisionShape); shape != nullptr )
			{
				fitCollisionShape(*shape, *m_collisionModel);
			}
		}
	}
}
