#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Base/Math/CartesianFrame.hpp"
#include "Base/Math/Space3D/Shapes.hpp"
#include "Base/Math/Vector.hpp"
#include "Base/PixelFactory/Color.hpp"
#include "Base/Randomizer.hpp"
#include "Base/VertexFactory/Shape.hpp"
#include "Graphics/RasterizationOptions.hpp"
#include "Physics/BodyPhysicalProperties.hpp"
#include "Scenes/Component/CelestialClock.hpp"
#include "Scenes/DirectionalShadowOptions.hpp"

namespace Ovl
{
	class Settings;
}

namespace Ovl::Resources
{
	class Manager;
}

namespace Ovl::Graphics
{
	class ImposterAtlas;
}

namespace Ovl::Graphics::Geometry
{
	class Interface;
}

namespace Ovl::Graphics::Material
{
	class Interface;
	class StandardResource;
}

namespace Ovl::Graphics::Renderable
{
	class Abstract;
	class MeshResource;
	class MultiLayerMeshResource;
}

namespace Ovl::Scenes
{
	class AbstractEntity;
	class Node;
	class Scene;
	class StaticEntity;

	namespace Component
	{
		class Visual;
	}

	/** @brief How one generation call of the toolkit takes part in the chain of nodes or static entities it made. */
	enum class GenPolicy : uint8_t
	{
		/** @brief Create (under the remembered node while a Parent chain is open); remember nothing. */
		Simple = 0,
		/** @brief Create and remember: every later call returns that one node or entity. */
		Reusable = 1,
		/** @brief Nodes only: create and remember as the parent of the following nodes (Simple for static entities). */
		Parent = 2
	};

	/** @brief What a builder of the toolkit made: both null on failure, the entity alone when its component was refused. */
	template< typename entity_t, typename component_t >
	struct BuiltEntity
	{
		std::shared_ptr< entity_t > entity;
		std::shared_ptr< component_t > component;
	};

	/**
	 * @brief Fills one scene in a few calls: uniquely named nodes and static entities at a cursor frame, chained under a
	 * generation policy, renderables on static entities, coloured and vegetation materials, random placements, tree
	 * imposters, HLOD proxies and a celestial sky.
	 * @note A short-lived value of its caller, used by one thread at a time, the one allowed to change the scene (the
	 * main thread under the scene manager's exclusive access). It has no lock; the only state shared by every toolkit is
	 * the atomic counter of the unique names. Every message goes under "ScenesToolkit"; no operation throws.
	 */
	class Toolkit final
	{
		public:

			static constexpr auto TracerTag{"ScenesToolkit"};

			/** @brief The base of the unique name of a call with an empty name. */
			static constexpr auto AutoName{"AutoNode"};

			/** @brief The setting read by viewDistanceSetting(), its default and its range (above 0, up to the maximum). */
			static constexpr auto ViewDistanceKey{"Core/Graphics/ViewDistance"};
			static constexpr float DefaultViewDistance{10000.0F};
			static constexpr float MaximumViewDistance{1000000.0F};

			/* The tree imposters: an 8 × 8 grid of 128-pixel views with 5 levels, cells of 40 units, the bounding sphere
			 * enlarged by 15 % fitting half a cell, the bake camera 280 units in front of the layout. */
			static constexpr uint32_t ImposterViews{8};
			static constexpr uint32_t ImposterViewSize{128};
			static constexpr uint32_t ImposterMipLevels{5};
			static constexpr float ImposterCellSpan{40.0F};
			static constexpr float ImposterBoundsMargin{1.15F};
			static constexpr float ImposterCameraDistance{280.0F};

			using Frame = Base::Math::CartesianFrame< float >;
			using Vector3 = Base::Math::Vector< 3, float >;
			using Color = Base::PixelFactory::Color< float >;
			using Shape = Base::VertexFactory::Shape< float, uint32_t >;

			/** @brief The treatment of a vegetation material; every value but Foliage gives bark. */
			enum class VegetationSurface : uint8_t
			{
				Bark = 0,
				Foliage = 1
			};

			/** @brief The far representation of a tree: the atlas of its views and the quad that shows it; both null on failure. */
			struct TreeImposter
			{
				std::shared_ptr< Graphics::ImposterAtlas > atlas;
				std::shared_ptr< Graphics::Renderable::MeshResource > renderable;
			};

			/** @brief How a group of an HLOD shape is drawn; any other value acts as VertexColour. */
			enum class HLODLayerKind : uint8_t
			{
				Skipped = 0,
				VertexColour = 1,
				SharedMaterial = 2
			};

			/** @brief One group of an HLOD shape: its treatment and the colour of its vertices. */
			struct HLODLayer
			{
				HLODLayerKind kind{HLODLayerKind::VertexColour};
				Color colour{Base::PixelFactory::White};
			};

			/** @brief The drawing of an HLOD proxy. */
			struct HLODOptions
			{
				/** @brief The camera distance from which the proxy is drawn; negative acts as 0. */
				float minimumDistance{0.0F};
				/** @brief The material of the SharedMaterial groups; when null, those groups are left out. */
				std::shared_ptr< Graphics::Material::Interface > sharedMaterial;
				Graphics::RasterizationOptions materialRasterization{};
				bool shadowCasting{true};
			};

			/** @brief A toolkit over the settings, the resources and a scene (which may be null: every generation then fails). */
			Toolkit (Settings & settings, Resources::Manager & resourceManager, std::shared_ptr< Scene > scene) noexcept;

			Toolkit (const Toolkit &) = delete;
			Toolkit (Toolkit &&) = delete;
			Toolkit & operator= (const Toolkit &) = delete;
			Toolkit & operator= (Toolkit &&) = delete;
			~Toolkit () = default;

			/** @brief The frame given to every node and static entity made from now on; move it before generating. */
			[[nodiscard]] Frame & cursor () noexcept { return m_cursorFrame; }
			[[nodiscard]] const Frame & cursor () const noexcept { return m_cursorFrame; }

			/** @brief The linked scene (may be null). */
			[[nodiscard]] const std::shared_ptr< Scene > & scene () const noexcept { return m_scene; }

			/** @brief The far view distance setting, range-checked: out of (0, 1000000] the settings report it and the default comes back. */
			[[nodiscard]] float viewDistanceSetting () const noexcept;

			/**
			 * @brief A node named name (or AutoNode) followed by the next unique number, at the cursor, under the root or the
			 * open Parent chain; with a Reusable node remembered, that node instead. Not movable: its movement is stopped.
			 * @return Null, with an error, without a scene or when the tree refuses the name.
			 */
			std::shared_ptr< Node > generateNode (const std::string & name = {}, GenPolicy policy = GenPolicy::Simple, bool movable = true) noexcept;

			/** @brief generateNode(), then its backward axis turned along the point minus its position (its back to the point). */
			std::shared_ptr< Node > generateNode (const Vector3 & point, const std::string & name = {}, GenPolicy policy = GenPolicy::Simple, bool movable = true) noexcept;

			/**
			 * @brief A static entity named as generateNode() names nodes, at the cursor; with a Reusable entity remembered,
			 * that entity instead (Parent acts as Simple). @return Null, with an error, without a scene or a free name.
			 */
			std::shared_ptr< StaticEntity > generateStaticEntity (const std::string & name = {}, GenPolicy policy = GenPolicy::Simple) noexcept;

			/** @brief generateStaticEntity(), then turned to face the point. */
			std::shared_ptr< StaticEntity > generateStaticEntity (const Vector3 & point, const std::string & name = {}, GenPolicy policy = GenPolicy::Simple) noexcept;

			/**
			 * @brief A new Simple static entity carrying a visual named name of the renderable, whose own physical properties
			 * are a copy of the given ones. @return Empty without an entity; the entity alone when the visual was refused.
			 */
			template< typename entity_t, typename renderable_t >
			BuiltEntity< entity_t, Component::Visual > generateRenderableInstance (const std::string & name, std::shared_ptr< renderable_t > renderable, const Physics::BodyPhysicalProperties & properties, bool lighting) noexcept;

			/**
			 * @brief generateRenderableInstance() of a geometry made from a copy of the shape (under the name, a slash,
			 * "Shape" and a number of its own). @return Empty when no geometry results.
			 */
			template< typename entity_t >
			BuiltEntity< entity_t, Component::Visual > generateRenderableInstance (const std::string & name, const Shape & shape, const std::shared_ptr< Graphics::Material::Interface > & material, const Physics::BodyPhysicalProperties & properties, bool lighting) noexcept;

			/**
			 * @brief generateRenderableInstance() of the renderable of a geometry (empty: the default indexed geometry)
			 * and a material (empty: the default standard material): a mesh "SimpleMesh(" geometry "," material ")" below
			 * two sub-geometries, otherwise a multi-layer mesh "Mesh(" geometry "," material ")", created or reused.
			 * @return Empty without an entity or a renderable container.
			 */
			template< typename entity_t >
			BuiltEntity< entity_t, Component::Visual > generateRenderableInstance (const std::string & name, std::shared_ptr< Graphics::Geometry::Interface > geometry, std::shared_ptr< Graphics::Material::Interface > material, const Physics::BodyPhysicalProperties & properties, bool lighting) noexcept;

			/**
			 * @brief generateRenderableInstance() of the shape, with a triangle-mesh collision model built from the shape
			 * (two-sided as asked, edges flatter than 5° inactive) and the entity's collisions switched on and pinned.
			 * A shape without a valid triangle is traced and leaves the entity its box collider.
			 * @return Empty without an entity; the entity alone when its visual was refused.
			 */
			template< typename entity_t >
			BuiltEntity< entity_t, Component::Visual > generateTriangleMeshInstance (const std::string & name, const Shape & shape, const std::shared_ptr< Graphics::Material::Interface > & material, const Physics::BodyPhysicalProperties & properties, bool twoSided, bool lighting) noexcept;

			/**
			 * @brief Switches an entity's collisions on or off and pins that choice, so that the recomputation of its
			 * properties keeps it; the entity recomputes them (and tells its content changed) only when the switch changed.
			 */
			static void pinCollisions (AbstractEntity & entity, bool collides) noexcept;

			/**
			 * @brief The shared material "+Color(" colour as printed ")" of that albedo, roughness 0.8 and metalness 0 (its
			 * load may end later). One material per printed colour.
			 */
			[[nodiscard]] std::shared_ptr< Graphics::Material::StandardResource > getColoredMaterialResource (const Color & color) const noexcept;

			/** @brief count unrotated frames whose x, y and z are drawn in [low, high) of the two bounds, given in either order. */
			[[nodiscard]] std::vector< Frame > generateRandomCoordinates (size_t count, float bound1, float bound2) noexcept;

			/**
			 * @brief A store material named name, or else "Vegetation/Foliage/" or "Vegetation/Bark/" + name assembled from
			 * the images name-albedo (required), -alpha (foliage), -normal and -roughness (bark).
			 * @return Null, with an error, when there is neither a store material nor the albedo image.
			 */
			[[nodiscard]] std::shared_ptr< Graphics::Material::StandardResource > vegetationMaterial (const std::string & name, VegetationSurface surface) const noexcept;

			/**
			 * @brief Lays 64 scaled copies of the tree out in front of the scene's bake target (one per hemi-octahedral
			 * direction, on a rig entity seen by the bake only), queues their bake into a new atlas and returns it with the
			 * camera-facing quad that shows it. A second bake of the same tree points the quad's material at the new atlas
			 * and removes the first rig. @return Empty (most causes traced) without scene, tree or positive finite bounds,
			 * or when the atlas, the target, the rig, the queue, the material, the quad or the renderable fails.
			 */
			TreeImposter bakeTreeImposter (const std::string & name, const std::shared_ptr< Graphics::Renderable::Abstract > & tree, const Base::Math::Space3D::Sphere< float > & bounds) noexcept;

			/**
			 * @brief A static entity (name + unique number) out of physics, whose visual draws the shape's groups from the
			 * options' minimum distance on, without far limit: one vertex-coloured layer, then one of the shared material.
			 * @return Empty, with an error, when groups and layers differ, nothing is left to draw or the geometry fails;
			 * empty and silent when the entity or its visual is refused.
			 */
			BuiltEntity< StaticEntity, Component::Visual > generateHLODProxy (const std::string & name, const Shape & shape, std::span< const HLODLayer > layers, const HLODOptions & options) noexcept;

			/**
			 * @brief A pivot node named name with its sun light (name) and a celestial clock (name + "Clock") configured with
			 * the options, and a node and light per moon (name + "Moon" + i) bound to it; the summary goes to the info log.
			 * @return Both null when the pivot, the sun light or the clock fails (what was made stays); a failing moon is skipped.
			 */
			std::pair< std::shared_ptr< Node >, std::shared_ptr< Component::CelestialClock > > generateCelestialClock (const std::string & name, const Component::CelestialClock::Options & options, const DirectionalShadowOptions & sunShadows) noexcept;

			/** @brief The unique name of a base and a number: the base (AutoNode when empty) followed by the number. */
			[[nodiscard]] static std::string uniqueName (const std::string & base, uint64_t number);

		private:

			/** @brief Copies the properties into the visual's own (its centre of mass set or reset). */
			static void copyProperties (const Physics::BodyPhysicalProperties & properties, Physics::BodyPhysicalProperties & target) noexcept;

			/** @brief The static entity of generateRenderableInstance() from a shape. */
			BuiltEntity< StaticEntity, Component::Visual > shapeInstance (const std::string & name, const Shape & shape, const std::shared_ptr< Graphics::Material::Interface > & material, const Physics::BodyPhysicalProperties & properties, bool lighting) noexcept;

			/** @brief The static entity of generateRenderableInstance() from a geometry. */
			BuiltEntity< StaticEntity, Component::Visual > geometryInstance (const std::string & name, std::shared_ptr< Graphics::Geometry::Interface > geometry, std::shared_ptr< Graphics::Material::Interface > material, const Physics::BodyPhysicalProperties & properties, bool lighting) noexcept;

			/** @brief The static entity of generateTriangleMeshInstance(). */
			BuiltEntity< StaticEntity, Component::Visual > triangleMeshInstance (const std::string & name, const Shape & shape, const std::shared_ptr< Graphics::Material::Interface > & material, const Physics::BodyPhysicalProperties & properties, bool twoSided, bool lighting) noexcept;

			/** @brief Links the visual of generateRenderableInstance() (the renderable already abstract). */
			BuiltEntity< StaticEntity, Component::Visual > attachVisual (const std::shared_ptr< StaticEntity > & entity, const std::string & name, std::shared_ptr< const Graphics::Renderable::Abstract > renderable, const Physics::BodyPhysicalProperties & properties, bool lighting) noexcept;

			static std::atomic_uint64_t s_autoEntityCount;
			/* Numbers the geometries made from shapes. */
			static std::atomic_uint64_t s_shapeGeometryCount;

			Settings & m_settings;
			Resources::Manager & m_resourceManager;
			std::shared_ptr< Scene > m_scene;
			GenPolicy m_nodeGenerationState{GenPolicy::Simple};
			std::shared_ptr< Node > m_previousNode;
			GenPolicy m_staticEntityGenerationState{GenPolicy::Simple};
			std::shared_ptr< StaticEntity > m_previousStaticEntity;
			Frame m_cursorFrame;
			Base::Randomizer< uint32_t, std::mt19937 > m_randomizer;
	};

	template< typename entity_t, typename renderable_t >
	BuiltEntity< entity_t, Component::Visual >
	Toolkit::generateRenderableInstance (const std::string & name, std::shared_ptr< renderable_t > renderable, const Physics::BodyPhysicalProperties & properties, bool lighting) noexcept
	{
		static_assert(std::is_same_v< entity_t, StaticEntity >, "The toolkit puts renderables on static entities.");

		const auto entity = this->generateStaticEntity(name, GenPolicy::Simple);

		if ( entity == nullptr )
		{
			return {};
		}

		return this->attachVisual(entity, name, std::shared_ptr< const Graphics::Renderable::Abstract >{std::move(renderable)}, properties, lighting);
	}

	template< typename entity_t >
	BuiltEntity< entity_t, Component::Visual >
	Toolkit::generateRenderableInstance (const std::string & name, const Shape & shape, const std::shared_ptr< Graphics::Material::Interface > & material, const Physics::BodyPhysicalProperties & properties, bool lighting) noexcept
	{
		static_assert(std::is_same_v< entity_t, StaticEntity >, "The toolkit puts renderables on static entities.");

		return this->shapeInstance(name, shape, material, properties, lighting);
	}

	template< typename entity_t >
	BuiltEntity< entity_t, Component::Visual >
	Toolkit::generateRenderableInstance (const std::string & name, std::shared_ptr< Graphics::Geometry::Interface > geometry, std::shared_ptr< Graphics::Material::Interface > material, const Physics::BodyPhysicalProperties & properties, bool lighting) noexcept
	{
		static_assert(std::is_same_v< entity_t, StaticEntity >, "The toolkit puts renderables on static entities.");

		return this->geometryInstance(name, std::move(geometry), std::move(material), properties, lighting);
	}

	template< typename entity_t >
	BuiltEntity< entity_t, Component::Visual >
	Toolkit::generateTriangleMeshInstance (const std::string & name, const Shape & shape, const std::shared_ptr< Graphics::Material::Interface > & material, const Physics::BodyPhysicalProperties & properties, bool twoSided, bool lighting) noexcept
	{
		static_assert(std::is_same_v< entity_t, StaticEntity >, "The toolkit puts triangle meshes on static entities.");

		return this->triangleMeshInstance(name, shape, material, properties, twoSided, lighting);
	}
}
