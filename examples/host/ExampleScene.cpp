#include "ExampleScene.hpp"

#include <memory>
#include <string>

#include <json/value.h>

#include "Base/FastJSON.hpp"
#include "Base/Math/CartesianFrame.hpp"
#include "Base/PixelFactory/Color.hpp"
#include "Core.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Geometry/ResourceGenerator.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/Renderable/MultiLayerMeshResource.hpp"
#include "Resources/Container.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Component/PointLight.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/DefinitionResource.hpp"
#include "Scenes/DirectionalShadowOptions.hpp"
#include "Scenes/Manager.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Tracer.hpp"

/*
 * The host's share of a scene definition, read from its "ExtraData":
 *   "Shapes": [{"Mesh": name, "Shape": "Sphere" | "Cube", "Size": radius or side, "Material": standard material name}]
 *     generated meshes registered under their names before the scene is built, so that the definition's visuals find them;
 *   "Lights": [{"Type": "Directional" | "Point", "Name", "Position", "LookAt" (directional), "Color", "Intensity"
 *     (lux or candela), "ShadowMap" (texels, 0 for none), "Cascades" and "ShadowDistance" (directional: 0 cascades for
 *     one map of that reach), "Reach" (metres, point)}] as static entities;
 *   "Orbit": {"Node", "Target", "Distance", "Yaw", "Pitch"}: the orbit controller turns that camera node.
 */

namespace Example
{
	namespace
	{
		using namespace Ovl;
		using Base::FastJSON::getValue;
		using Vector3 = Base::Math::Vector< 3, float >;
		using Frame = Base::Math::CartesianFrame< float >;

		constexpr auto TracerTag{"ExampleScene"};

		/** @brief A generated mesh of one standard material; false (traced) when a piece is missing. */
		bool
		makeShape (Resources::Manager & resources, const Json::Value & shape)
		{
			const auto meshName = getValue< std::string >(shape, "Mesh").value_or("");
			const auto kind = getValue< std::string >(shape, "Shape").value_or("Sphere");
			const auto size = getValue< float >(shape, "Size").value_or(1.0F);
			const auto materialName = getValue< std::string >(shape, "Material").value_or("");
			auto * meshes = resources.container< Graphics::Renderable::MultiLayerMeshResource >();
			auto * materials = resources.container< Graphics::Material::StandardResource >();

			if ( meshName.empty() || !(size > 0.0F) || meshes == nullptr || materials == nullptr )
			{
				TraceError{TracerTag} << "A shape needs a 'Mesh' name and a positive 'Size' !";

				return false;
			}

			Graphics::Geometry::ResourceGenerator generator{resources, Graphics::Geometry::GenerationParameters{Graphics::Geometry::EnableNormal}};
			std::shared_ptr< Graphics::Geometry::IndexedVertexResource > geometry;

			if ( kind == "Sphere" )
			{
				geometry = generator.sphere(size, 48, 24, meshName + "Geometry");
			}
			else if ( kind == "Cube" )
			{
				geometry = generator.cuboid(size, size, size, meshName + "Geometry");
			}
			else
			{
				TraceError{TracerTag} << "Shape '" << kind << "' of mesh '" << meshName << "' is not one of Sphere or Cube !";

				return false;
			}

			const auto material = materialName.empty() ? materials->getResource(Resources::Default) : materials->getResource(materialName, true);
			auto mesh = std::make_shared< Graphics::Renderable::MultiLayerMeshResource >(resources, meshName);

			if ( geometry == nullptr || material == nullptr || !mesh->load(geometry, material) || !meshes->addResource(mesh) )
			{
				TraceError{TracerTag} << "Unable to make the mesh '" << meshName << "' !";

				return false;
			}

			return true;
		}

		/** @brief A light on a static entity of its own; false (traced) when it cannot be made. */
		bool
		makeLight (Scenes::Scene & scene, const Json::Value & light)
		{
			const auto type = getValue< std::string >(light, "Type").value_or("");
			const auto name = getValue< std::string >(light, "Name").value_or(type + "Light");
			const auto color = getValue< Base::PixelFactory::Color< float > >(light, "Color").value_or(Base::PixelFactory::White);
			const auto intensity = getValue< float >(light, "Intensity").value_or(1.0F);
			const auto shadowMap = getValue< unsigned int >(light, "ShadowMap").value_or(0);

			Frame frame{getValue< Vector3 >(light, "Position").value_or(Vector3{0.0F, 10.0F, 0.0F})};

			/* A directional light shines along its entity's forward axis, from its position towards the point. */
			if ( const auto target = getValue< Vector3 >(light, "LookAt"); target.has_value() && (frame.position() - *target).length() > 0.0F )
			{
				frame.setBackwardVector(frame.position() - *target);
			}

			const auto entity = scene.createStaticEntity(name, frame);

			if ( entity == nullptr )
			{
				return false;
			}

			std::shared_ptr< Scenes::Component::AbstractLightEmitter > emitter;

			if ( type == "Directional" )
			{
				Scenes::DirectionalShadowOptions options;
				options.resolution = shadowMap;
				options.cascades = getValue< unsigned int >(light, "Cascades").value_or(0);
				options.distance = getValue< float >(light, "ShadowDistance").value_or(options.distance);
				emitter = options.build(*entity, name);
			}
			else if ( type == "Point" )
			{
				auto point = entity->componentBuilder< Scenes::Component::PointLight >(name).build(shadowMap);

				if ( point != nullptr )
				{
					point->setRadius(getValue< float >(light, "Reach").value_or(0.0F));
				}

				emitter = point;
			}
			else
			{
				TraceError{TracerTag} << "Light type '" << type << "' is not one of Directional or Point !";

				return false;
			}

			if ( emitter == nullptr )
			{
				TraceError{TracerTag} << "Unable to make the light '" << name << "' !";

				return false;
			}

			emitter->setColor(color);
			emitter->setIntensity(intensity);

			/* A light given a shadow map casts its shadows. */
			if ( shadowMap > 0 && !emitter->enableShadowCasting(true) )
			{
				TraceWarning{TracerTag} << "The light '" << name << "' casts no shadow: its shadow map could not be switched on.";
			}

			return true;
		}

		/** @brief Hands the named camera node to the orbit controller, placed as "Orbit" says. */
		void
		placeOrbitCamera (Scenes::Scene & scene, const Json::Value & orbit)
		{
			const auto nodeName = getValue< std::string >(orbit, "Node").value_or("");
			const auto node = nodeName.empty() ? nullptr : scene.root()->findChild(nodeName);

			if ( node == nullptr )
			{
				TraceWarning{TracerTag} << "The orbit camera node '" << nodeName << "' is not in the scene: the camera stays where the definition put it.";

				return;
			}

			auto & controller = scene.orbitController();
			controller.setTarget(getValue< Vector3 >(orbit, "Target").value_or(Vector3{}));
			controller.setDistance(getValue< float >(orbit, "Distance").value_or(10.0F));
			controller.setOrientation(getValue< float >(orbit, "Yaw").value_or(0.0F), getValue< float >(orbit, "Pitch").value_or(0.0F));
			controller.controlNode(node);
		}

		/** @brief Each entry of an array member, in order; false when one fails. */
		template< typename function_t >
		bool
		forEachEntry (const Json::Value & object, const char * key, function_t && function)
		{
			const auto * entries = Base::FastJSON::findMember(object, key);
			bool success = true;

			if ( entries == nullptr || !entries->isArray() )
			{
				return true;
			}

			for ( const auto & entry : *entries )
			{
				success = function(entry) && success;
			}

			return success;
		}
	}

	bool
	openSceneDefinition (Core & core, const std::filesystem::path & filepath)
	{
		auto & resources = core.resourceManager();
		auto definition = std::make_shared< Scenes::DefinitionResource >(resources, filepath.stem().string());

		/* The file's "Stores" (the materials) join the resource stores here. */
		if ( !definition->load(filepath) )
		{
			TraceError{TracerTag} << "Unable to read the scene definition " << filepath << " !";

			return false;
		}

		const auto extra = definition->getExtraData();

		if ( !forEachEntry(extra, "Shapes", [&resources] (const Json::Value & shape) { return makeShape(resources, shape); }) )
		{
			TraceWarning{TracerTag} << "Some shapes of " << filepath << " are missing: their visuals draw the default mesh.";
		}

		auto & scenes = core.sceneManager();
		const auto scene = scenes.loadScene(definition).scene;

		if ( scene == nullptr )
		{
			TraceError{TracerTag} << "Unable to build the scene of " << filepath << " !";

			return false;
		}

		if ( !scenes.enableScene(scene) )
		{
			TraceError{TracerTag} << "Unable to enable the scene '" << scene->name() << "' !";

			return false;
		}

		/* The lights join the enabled scene, whose light set makes their shadow maps; the orbit controller listens once
		 * the scene is enabled. */
		scenes.withExclusiveActiveScene([&extra, &filepath] (Scenes::Scene & active) {
			if ( !forEachEntry(extra, "Lights", [&active] (const Json::Value & light) { return makeLight(active, light); }) )
			{
				TraceWarning{TracerTag} << "Some lights of " << filepath << " could not be made.";
			}

			if ( const auto * orbit = Base::FastJSON::findMember(extra, "Orbit"); orbit != nullptr && orbit->isObject() )
			{
				placeOrbitCamera(active, *orbit);
			}
		});

		TraceSuccess{TracerTag} << "Scene '" << scene->name() << "' of " << filepath << " is running.";

		return true;
	}
}
