/*
 * Shows and hides the debug aids of a scene: a ground-zero plane, the boundary planes and a
 * compass. Each plane is an ordinary static entity with a fixed name, carrying a wireframe grid
 * mesh; there is no separate flag, as finding the entity by name is what tells that the display is
 * on. The grids share one material and are fetched from the resource containers by a name that
 * includes their size. The compass is an object of its own, created and destroyed on demand, and
 * drawn by the overlay call rather than through an entity.
 */
#include "Scene.hpp"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <ranges>
#include <sstream>

#include "Component/Visual.hpp"
#include "ComponentBuilder.hpp"
#include "Debug/Compass.hpp"
#include "Debug/ScenePlanes.hpp"
#include "Graphics/Geometry/ResourceGenerator.hpp"
#include "Graphics/Geometry/VertexGridResource.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderable/MeshResource.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Resources/Manager.hpp"
#include "StaticEntity.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		using Color = Base::PixelFactory::Color< float >;
		using Vector3 = Base::Math::Vector< 3, float >;

		/** @brief The material of every debug plane, made once: vertex colours, unlit, fully self-lit. */
		[[nodiscard]]
		std::shared_ptr< Graphics::Material::StandardResource >
		debugSceneMaterial (Resources::Manager & resources)
		{
			auto * materials = resources.container< Graphics::Material::StandardResource >();

			if ( materials == nullptr )
			{
				return nullptr;
			}

			return materials->getOrCreateResource(DebugSceneMaterialName, [] (Graphics::Material::StandardResource & material) {
				material.enableVertexColor();
				material.enableUnlit();

				// If either setting is refused the load is marked as failed, so a half-configured
				// material does not pass for a good one.
				if ( !material.setAutoIlluminationComponent(1.0F) || !material.setEmissiveStrength(2000.0F) )
				{
					return material.setManualLoadSuccess(false);
				}

				return material.setManualLoadSuccess(true);
			});
		}

		/** @brief The wireframe grid of a plane for a boundary, every vertex of one colour; null when a container is missing. */
		[[nodiscard]]
		std::shared_ptr< Graphics::Renderable::MeshResource >
		debugPlaneMesh (Resources::Manager & resources, const char * planeName, float boundary, const Color & color)
		{
			auto * meshes = resources.container< Graphics::Renderable::MeshResource >();
			auto material = debugSceneMaterial(resources);

			if ( meshes == nullptr || material == nullptr )
			{
				return nullptr;
			}

			// Geometry and mesh share this name. It carries the size but not the colour, so one
			// plane name must stand for one colour.
			const auto name = debugPlaneMeshName(planeName, boundary);

			Graphics::Geometry::GenerationParameters parameters{Graphics::Geometry::EnableNormal | Graphics::Geometry::EnableVertexColor | Graphics::Geometry::EnablePrimitiveRestart};
			parameters.vertexColor = color;

			Graphics::Geometry::ResourceGenerator generator{resources, parameters};
			// The boundary is the distance from the centre to an edge, hence the doubled size.
			auto geometry = generator.surface(2.0F * boundary, debugPlaneDivisions(boundary), name);

			if ( geometry == nullptr )
			{
				return nullptr;
			}

			return meshes->getOrCreateResource(name, [geometry, material] (Graphics::Renderable::MeshResource & mesh) {
				// Without culling, the lines show from both sides of the plane.
				return mesh.load(geometry, material, Graphics::RasterizationOptions{.polygonMode = Graphics::PolygonMode::Line, .cullingMode = Graphics::CullingMode::None});
			});
		}

		/** @brief The plane's Visual, named like its entity: unlit, and drawn through whatever stands in front. */
		void
		attachDebugPlaneVisual (StaticEntity & entity, const std::shared_ptr< Graphics::Renderable::MeshResource > & mesh)
		{
			const auto visual = entity.componentBuilder< Component::Visual >(entity.name())
				.setup([] (Component::Visual & component) {
					if ( const auto instance = component.getRenderableInstance(); instance != nullptr )
					{
						instance->enableFlag(Graphics::RenderableInstance::Abstract::DisableDepthTest);
					}
				})
				.build(mesh, Graphics::RenderableInstance::Lighting::Disabled);

			if ( visual == nullptr )
			{
				TraceError{Scene::TracerTag} << "Unable to give the debug plane '" << entity.name() << "' its visual !";
			}
		}
	}

	// Gives one division per full 100 units of boundary, at least one: 99 gives 1 and 250 gives 2,
	// the fraction being dropped.
	uint32_t
	debugPlaneDivisions (float boundary) noexcept
	{
		/* Also false for NaN. */
		if ( !(boundary >= 100.0F) )
		{
			return 1;
		}

		// The cap is applied before the cast, because converting a float too large for the integer
		// type is undefined; an infinite boundary ends at the cap too.
		return static_cast< uint32_t >(std::min(boundary / 100.0F, static_cast< float >(MaximumDebugPlaneDivisions)));
	}

	// A boundary of 250 gives the plane name followed by "(500)". Nine significant digits are
	// enough to tell any two floats apart, so two different sizes do not share a mesh.
	std::string
	debugPlaneMeshName (const char * planeName, float boundary)
	{
		std::ostringstream name;
		name << planeName << '(' << std::setprecision(9) << 2.0F * boundary << ')';

		return name.str();
	}

	void
	Scene::enableGroundZeroDisplay (Resources::Manager & resources) noexcept
	{
		if ( this->groundZeroDisplayEnabled() )
		{
			return;
		}

		// Refuses zero, negative and NaN boundaries alike, since none of them gives a plane a
		// size.
		if ( !(m_boundary > 0.0F) )
		{
			TraceError{TracerTag} << "The scene '" << this->name() << "' has no boundary: no ground-zero plane to show !";

			return;
		}

		// The mesh is made before the entity: when it fails no entity is left behind, and the
		// display still reads as disabled.
		const auto mesh = debugPlaneMesh(resources, GroundZeroPlaneName, m_boundary, Color{1.0F, 1.0F, 1.0F, 1.0F});

		if ( mesh == nullptr )
		{
			TraceError{TracerTag} << "Unable to make the ground-zero plane mesh !";

			return;
		}

		// The grid is generated in the XZ plane, so this entity needs no turn, unlike the boundary
		// planes.
		if ( const auto entity = this->createStaticEntity(GroundZeroPlaneName, Base::Math::CartesianFrame< float >{}); entity != nullptr )
		{
			attachDebugPlaneVisual(*entity, mesh);
		}
	}

	void
	Scene::disableGroundZeroDisplay () noexcept
	{
		static_cast< void >(this->removeStaticEntity(GroundZeroPlaneName));
	}

	// Reads the scene itself, so the answer stays right when the entity is removed by some other
	// route.
	bool
	Scene::groundZeroDisplayEnabled () const noexcept
	{
		return this->findStaticEntity(GroundZeroPlaneName) != nullptr;
	}

	void
	Scene::toggleGroundZeroDisplay (Resources::Manager & resources) noexcept
	{
		if ( this->groundZeroDisplayEnabled() )
		{
			this->disableGroundZeroDisplay();
		}
		else
		{
			this->enableGroundZeroDisplay(resources);
		}
	}

	// Builds one entity per listed plane. A plane that cannot be made is skipped and the others
	// are still shown.
	void
	Scene::enableBoundaryPlanesDisplay (Resources::Manager & resources) noexcept
	{
		if ( this->boundaryPlanesDisplayEnabled() )
		{
			return;
		}

		if ( !(m_boundary > 0.0F) )
		{
			TraceError{TracerTag} << "The scene '" << this->name() << "' has no boundary: no boundary planes to show !";

			return;
		}

		/* The generated grid lies in the XZ plane: a quarter turn about Z stands it facing X, about X facing Z. */
		constexpr float QuarterTurn{1.5707964F};

		for ( const auto & plane : BoundaryPlanes )
		{
			const auto & [red, green, blue, alpha] = plane.color;
			const auto mesh = debugPlaneMesh(resources, plane.name, m_boundary, Color{red, green, blue, alpha});

			if ( mesh == nullptr )
			{
				TraceError{TracerTag} << "Unable to make the boundary plane mesh '" << plane.name << "' !";

				continue;
			}

			const Vector3 normal{plane.normal[0], plane.normal[1], plane.normal[2]};
			// The plane is centred at the boundary distance along its normal: a normal of (1, 0,
			// 0) with a boundary of 250 puts it at (250, 0, 0).
			const auto entity = this->createStaticEntity(plane.name, Base::Math::CartesianFrame< float >{normal * m_boundary});

			if ( entity == nullptr )
			{
				continue;
			}

			/* The static entity reports each turn to its components itself. */
			if ( normal[0] != 0.0F )
			{
				entity->roll(QuarterTurn, Base::Math::TransformSpace::Local);
			}

			// A normal along Y takes neither turn, because the generated grid already faces that
			// way.
			if ( normal[2] != 0.0F )
			{
				entity->pitch(QuarterTurn, Base::Math::TransformSpace::Local);
			}

			attachDebugPlaneVisual(*entity, mesh);
		}
	}

	void
	Scene::disableBoundaryPlanesDisplay () noexcept
	{
		for ( const auto & plane : BoundaryPlanes )
		{
			static_cast< void >(this->removeStaticEntity(plane.name));
		}
	}

	// The first plane of the list stands for the whole set.
	bool
	Scene::boundaryPlanesDisplayEnabled () const noexcept
	{
		return this->findStaticEntity(BoundaryPlanes.front().name) != nullptr;
	}

	void
	Scene::toggleBoundaryPlanesDisplay (Resources::Manager & resources) noexcept
	{
		if ( this->boundaryPlanesDisplayEnabled() )
		{
			this->disableBoundaryPlanesDisplay();
		}
		else
		{
			this->enableBoundaryPlanesDisplay(resources);
		}
	}
	void
	Scene::enableCompassDisplay (Resources::Manager & resources) noexcept
	{
		if ( m_compass->isCreated() )
		{
			return;
		}

		auto * renderer = resources.graphicsRenderer();

		// The renderer is tested first, as the creation call dereferences it. A failure is only
		// traced; callers learn of it by asking whether the compass is created.
		if ( renderer == nullptr || !m_compass->create(*renderer, resources, renderer->mainRenderTarget()) )
		{
			TraceError{TracerTag} << "Unable to create the debug compass !";
		}
	}

	bool
	Scene::compassDisplayEnabled () const noexcept
	{
		return m_compass->isCreated();
	}

	void
	Scene::disableCompassDisplay () noexcept
	{
		m_compass->destroy();
	}

	// Returns the state after the call, so false means either that the compass was just destroyed
	// or that it could not be created.
	bool
	Scene::toggleCompassDisplay (Resources::Manager & resources) noexcept
	{
		if ( m_compass->isCreated() )
		{
			m_compass->destroy();

			return false;
		}

		this->enableCompassDisplay(resources);

		return m_compass->isCreated();
	}

	// Records the compass into the given command buffer, for the first view target only. Without a
	// compass or a view it records nothing.
	void
	Scene::renderDebugOverlay (const Vulkan::CommandBuffer & commandBuffer) const noexcept
	{
		if ( !m_compass->isCreated() )
		{
			return;
		}

		/* The snapshot is taken under the views' mutex, which is released before drawing. */
		const auto views = this->viewTargets();

		// Guards the access to the first element below, which is undefined on an empty container.
		if ( views.empty() )
		{
			return;
		}

		/* The view as published for this frame: the logics thread is writing its next state meanwhile. */
		m_compass->render(commandBuffer, views.front()->viewMatrices(), this->renderReadSlot());
	}

	// The function runs with the static entities' mutex held, so it should be brief: publishing
	// the scene state takes the same mutex and waits meanwhile. It must not throw, as an exception
	// leaving this noexcept method ends the program.
	void
	Scene::forEachStaticEntity (const std::function< void (const std::shared_ptr< StaticEntity > &) > & function) const noexcept
	{
		const Base::MutexLock lock{m_staticEntitiesMutex};

		for ( const auto & entity : m_staticEntities | std::views::values )
		{
			function(entity);
		}
	}
}
