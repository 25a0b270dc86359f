#include "ExampleScene.hpp"

#include <algorithm>
#include <bit>
#include <initializer_list>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <memory>
#include <numbers>
#include <source_location>
#include <sstream>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <json/value.h>

#include "Base/FastJSON.hpp"
#include "Base/FastJSONMemberReader.hpp"
#include "Base/Math/CartesianFrame.hpp"
#include "Base/PixelFactory/Color.hpp"
#include "Base/String.hpp"
#include "Core.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Geometry/ResourceGenerator.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/Renderable/DynamicSkyResource.hpp"
#include "Graphics/Renderable/MultiLayerMeshResource.hpp"
#include "Resources/Container.hpp"
#include "Scenes/Component/CelestialClock.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Component/PointLight.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/DefinitionResource.hpp"
#include "Scenes/DirectionalShadowOptions.hpp"
#include "Scenes/Manager.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/OrbitController.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/SkyState.hpp"
#include "Scenes/StaticEntity.hpp"
#include "TraceRepetitionLimit.hpp"
#include "Tracer.hpp"

/*
 * The host's share of a scene definition, read from its "ExtraData":
 *   "Shapes": [{"Mesh": name, "Shape": "Sphere" | "Cube", "Size": radius or side, "Material": standard material name}]
 *     generated meshes registered under their names before the scene is built, so that the definition's visuals find them
 *     (a shape no visual names is not made, and shapes of one kind and size share their geometry);
 *   "Lights": [{"Type": "Directional" | "Point", "Name", "Position", "LookAt" (directional), "Color", "Intensity"
 *     (lux or candela), "ShadowMap" (texels, 0 for none), "ShadowBias" (the depth a shadow lookup forgives; the
 *     light's default without it), "Cascades" and "ShadowDistance" (directional: 0 cascades for one map of that reach),
 *     "Reach" (metres, point)}] as static entities;
 *   "Orbit": {"Node", "Target", "Distance", "Yaw", "Pitch"}: the orbit controller turns that camera node;
 *   "Sky": {"Name", "Definition" (a dynamic sky's own keys: "Planet", "Atmosphere", "Intensity"...), "Sun" (the name of
 *     a directional light of "Lights")}: the physical sky as the scene's background (a definition's "Background" names
 *     sky boxes only), its sun standing where that light shines from, with the light's colour and illuminance.
 * A key this reader does not know, and a value of the wrong kind, are warned of with their path in the document (the
 * latter with what is used in its place); the document runs all the same.
 */

namespace Example
{
	namespace
	{
		using namespace Ovl;
		using Base::FastJSON::getValue;
		using Base::FastJSON::MemberReader;
		using Color = Base::PixelFactory::Color< float >;
		using Vector3 = Base::Math::Vector< 3, float >;
		using Frame = Base::Math::CartesianFrame< float >;

		constexpr auto TracerTag{"ExampleScene"};

		/** @brief Where a light without "Position" stands. */
		const Vector3 DefaultLightPosition{0.0F, 10.0F, 0.0F};

		/* The rules of the host's numbers, in the words their messages say. */
		constexpr MemberReader::Rule< float > AboveZero{"a finite number greater than 0", [] (const float & value) noexcept { return value > 0.0F; }};
		constexpr MemberReader::Rule< float > NotNegative{"a finite number of at least 0", [] (const float & value) noexcept { return value >= 0.0F; }};

		/**
		 * @brief Tells that a word of the document names none of its choices, with the key's path, the choices and the one
		 * meant (the same word in another letter case, else the nearest by edits).
		 */
		void
		tellUnknownWord (const MemberReader & object, const char * key, const std::string & word, std::initializer_list< std::string_view > choices, std::string_view consequence)
		{
			std::string meant;

			for ( const auto choice : choices )
			{
				if ( Base::String::toLower(std::string{choice}) == Base::String::toLower(word) )
				{
					meant = choice;
				}
			}

			if ( meant.empty() )
			{
				meant = Base::String::nearestName(word, std::vector< std::string_view >{choices});
			}

			std::string names;

			for ( const auto choice : choices )
			{
				names.append(names.empty() ? "'" : " or '").append(choice).append("'");
			}

			object.member(key).tell(names + (meant.empty() ? std::string{", not '"} + word + "'" : std::string{", not '"} + word + "' (did you mean '" + meant + "' ?)"), consequence);
		}

		/**
		 * @brief How many distinct geometries (kind and size) a definition's shapes may ask for: each costs its vertices
		 * on both sides of the bus (about 0.85 MB a sphere), so that the shapes past them are left out, told once.
		 */
		constexpr size_t MaxShapeGeometries{1024};

		/** @brief What the shapes of a definition came to: those its visuals name are built, the others are counted. */
		struct ShapeTally
		{
			/* The kinds and sizes of the geometries made so far. */
			std::unordered_set< std::string > geometries;
			size_t built{0};
			size_t unused{0};
			size_t beyondBound{0};
		};

		/**
		 * @brief A generated mesh of one standard material, made only when a visual of the definition names it (the
		 * others are counted); shapes of one kind and size share one geometry. False (traced) when a piece is missing.
		 */
		bool
		makeShape (Resources::Manager & resources, const MemberReader & shape, const std::unordered_set< std::string > & used, ShapeTally & tally)
		{
			const auto meshName = shape.read< std::string >("Mesh", "no name").value_or("");
			const auto kind = shape.readOr< std::string >("Shape", "Sphere");
			const auto size = shape.readOr("Size", 1.0F, AboveZero);
			const auto materialName = shape.read< std::string >("Material", "the default material").value_or("");
			auto * meshes = resources.container< Graphics::Renderable::MultiLayerMeshResource >();
			auto * materials = resources.container< Graphics::Material::StandardResource >();

			if ( meshName.empty() || !(size > 0.0F) || meshes == nullptr || materials == nullptr )
			{
				TraceError{TracerTag} << "A shape needs a 'Mesh' name and a positive 'Size' !";

				return false;
			}

			/* A shape that no visual shows would cost its geometry and its mesh for nothing. */
			if ( !used.contains(meshName) )
			{
				++tally.unused;

				return true;
			}

			if ( kind != "Sphere" && kind != "Cube" )
			{
				tellUnknownWord(shape, "Shape", kind, {"Sphere", "Cube"}, "no shape: the mesh '" + meshName + "' is not made, nor the visuals that show it");

				return false;
			}

			/* A new kind and size past the bound is left out; one already made costs its mesh only. */
			if ( auto key = kind + '/' + std::to_string(std::bit_cast< uint32_t >(size)); !tally.geometries.contains(key) )
			{
				if ( tally.geometries.size() >= MaxShapeGeometries )
				{
					++tally.beyondBound;

					return true;
				}

				tally.geometries.insert(std::move(key));
			}

			/* Named by its parameters, a geometry is made once for every shape of the same kind and size. */
			Graphics::Geometry::ResourceGenerator generator{resources, Graphics::Geometry::GenerationParameters{Graphics::Geometry::EnableNormal}};
			const auto geometry = kind == "Sphere" ? generator.sphere(size, 48, 24) : generator.cuboid(size, size, size);

			const auto material = materialName.empty() ? materials->getResource(Resources::Default) : materials->getResource(materialName, true);
			auto mesh = std::make_shared< Graphics::Renderable::MultiLayerMeshResource >(resources, meshName);

			if ( geometry == nullptr || material == nullptr || !mesh->load(geometry, material) || !meshes->addResource(mesh) )
			{
				TraceError{TracerTag} << "Unable to make the mesh '" << meshName << "' !";

				return false;
			}

			++tally.built;

			return true;
		}

		/** @brief A light on a static entity of its own; false (traced) when it cannot be made. */
		bool
		makeLight (Scenes::Scene & scene, const MemberReader & light)
		{
			const auto type = light.read< std::string >("Type", "no type").value_or("");
			const auto name = light.readOr< std::string >("Name", type + "Light");
			const auto color = light.read< Color >("Color", "white").value_or(Base::PixelFactory::White);
			const auto intensity = light.readOr("Intensity", 1.0F, NotNegative);
			const auto shadowMap = light.readOr("ShadowMap", 0U);

			Frame frame{light.readOr("Position", DefaultLightPosition)};

			/* A directional light shines along its entity's forward axis, from its position towards the point. */
			if ( const auto target = light.read< Vector3 >("LookAt", "the light's own orientation"); target.has_value() && (frame.position() - *target).length() > 0.0F )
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
				options.cascades = light.readOr("Cascades", options.cascades);
				options.distance = light.readOr("ShadowDistance", options.distance, NotNegative);
				emitter = options.build(*entity, name);
			}
			else if ( type == "Point" )
			{
				auto point = entity->componentBuilder< Scenes::Component::PointLight >(name).build(shadowMap);

				if ( point != nullptr )
				{
					point->setRadius(light.readOr("Reach", 0.0F, NotNegative));
				}

				emitter = point;
			}
			else
			{
				tellUnknownWord(light, "Type", type, {"Directional", "Point"}, "no light: the light '" + name + "' is not made");

				return false;
			}

			if ( emitter == nullptr )
			{
				TraceError{TracerTag} << "Unable to make the light '" << name << "' !";

				return false;
			}

			emitter->setColor(color);
			emitter->setIntensity(intensity);

			/* The depth a shadow lookup forgives (metres along the ray for a point light), against shadow acne. */
			if ( const auto bias = light.read< float >("ShadowBias", "the light's default (" + MemberReader::shown(emitter->shadowBias()) + ")", NotNegative); bias.has_value() )
			{
				emitter->setShadowBias(*bias);
			}

			/* A light given a shadow map casts its shadows. */
			if ( shadowMap > 0 && !emitter->enableShadowCasting(true) )
			{
				TraceWarning{TracerTag} << "The light '" << name << "' casts no shadow: its shadow map could not be switched on.";
			}

			return true;
		}

		/** @brief Hands the named camera node to the orbit controller, placed as "Orbit" says. */
		void
		placeOrbitCamera (Scenes::Scene & scene, const MemberReader & orbit)
		{
			const auto nodeName = orbit.read< std::string >("Node", "no node").value_or("");
			const auto node = nodeName.empty() ? nullptr : scene.root()->findChild(nodeName);

			if ( node == nullptr )
			{
				TraceWarning{TracerTag} << "The orbit camera node '" << nodeName << "' is not in the scene: the camera stays where the definition put it.";

				return;
			}

			auto & controller = scene.orbitController();
			controller.setTarget(orbit.readOr("Target", Vector3{}));
			controller.setDistance(orbit.readOr("Distance", 10.0F, AboveZero));

			const auto yaw = orbit.readOr("Yaw", 0.0F);
			const auto pitch = orbit.readOr("Pitch", 0.0F);

			controller.setOrientation(yaw, pitch);
			controller.controlNode(node);
		}

		/** @brief The entry of the "Lights" array of that name; null without one. */
		const Json::Value *
		findLight (const Json::Value & extra, const std::string & name)
		{
			const auto * lights = Base::FastJSON::findMember(extra, "Lights");

			if ( lights == nullptr || !lights->isArray() )
			{
				return nullptr;
			}

			for ( const auto & light : *lights )
			{
				if ( getValue< std::string >(light, "Name").value_or("") == name )
				{
					return &light;
				}
			}

			return nullptr;
		}

		/**
		 * @brief The sky a celestial clock holds still: the sun towards a directional light's position from the point it
		 * looks at, at the light's illuminance and colour; an invalid state when the light gives no direction. The
		 * light's unusable values were told as the light was made: they are read here in silence.
		 */
		Scenes::SkyState
		sunSkyState (const Json::Value & light)
		{
			Scenes::SkyState state;
			const auto position = getValue< Vector3 >(light, "Position").value_or(DefaultLightPosition);
			const auto toSun = position - getValue< Vector3 >(light, "LookAt").value_or(Vector3{});

			if ( !(toSun.length() > 0.0F) )
			{
				return state;
			}

			const auto color = getValue< Base::PixelFactory::Color< float > >(light, "Color").value_or(Base::PixelFactory::White);

			state.valid = true;
			state.sunDirection = toSun.normalized();
			state.sunIlluminance = getValue< float >(light, "Intensity").value_or(1.0F);
			state.sunColor = {color.red(), color.green(), color.blue()};
			state.sunElevation = std::asin(std::clamp(state.sunDirection[1], -1.0F, 1.0F)) * 180.0F / std::numbers::pi_v< float >;

			return state;
		}

		/** @brief The physical sky of "Sky", loaded; null (traced) when it cannot be made. */
		std::shared_ptr< Graphics::Renderable::DynamicSkyResource >
		makeSky (Resources::Manager & resources, const std::string & sceneName, const MemberReader & sky)
		{
			const auto name = sky.readOr< std::string >("Name", sceneName + "Sky");
			const auto definition = sky.member("Definition");
			auto background = std::make_shared< Graphics::Renderable::DynamicSkyResource >(resources, name);

			if ( !(definition.expectObject("the Earth's sky") ? background->load(definition.value(), definition.path()) : background->load()) )
			{
				TraceError{TracerTag} << "Unable to make the sky '" << name << "' !";

				return nullptr;
			}

			return background;
		}

		/**
		 * @brief The sky as the scene's background, and a clock holding its sun where the light "Sun" of "Sky" names
		 * shines from (the sky's default sun without one, with a warning when the name finds no light with a
		 * direction). Under the scene's exclusive access.
		 */
		void
		installSky (Scenes::Scene & scene, const std::shared_ptr< Graphics::Renderable::DynamicSkyResource > & background, const MemberReader & sky, const Json::Value & extra)
		{
			scene.setBackground(background);

			const auto sunName = sky.read< std::string >("Sun", "the sky's default sun").value_or("");

			if ( sunName.empty() )
			{
				return;
			}

			const auto * light = findLight(extra, sunName);
			const auto state = light != nullptr ? sunSkyState(*light) : Scenes::SkyState{};

			if ( !state.valid )
			{
				TraceWarning{TracerTag} << "The sky's sun '" << sunName << "' is no light of 'Lights' with a direction: the sky keeps its default sun.";

				return;
			}

			const auto clockName = background->name() + "Clock";
			const auto entity = scene.createStaticEntity(clockName, Frame{});
			const auto clock = entity != nullptr ? entity->componentBuilder< Scenes::Component::CelestialClock >(clockName).build() : nullptr;

			if ( clock == nullptr )
			{
				TraceWarning{TracerTag} << "Unable to make the clock of the sky '" << background->name() << "': the sky keeps its default sun.";

				return;
			}

			/* The clock stands still: the sky stays as it is given here. */
			clock->setSkyState(state);
		}

		/* The keys of "ExtraData" this reader knows, object by object. */
		constexpr std::string_view ExtraKeys[]{"Shapes", "Lights", "Orbit", "Sky"};
		constexpr std::string_view ShapeKeys[]{"Mesh", "Shape", "Size", "Material"};
		constexpr std::string_view LightKeys[]{"Type", "Name", "Position", "LookAt", "Color", "Intensity", "ShadowMap", "ShadowBias", "Cascades", "ShadowDistance", "Reach"};
		constexpr std::string_view OrbitKeys[]{"Node", "Target", "Distance", "Yaw", "Pitch"};
		constexpr std::string_view SkyKeys[]{"Name", "Definition", "Sun"};

		/** @brief Warns of each key of "ExtraData" this reader does not know, with the known key it is close to; nothing else changes. */
		void
		warnOfUnknownKeys (const Json::Value & extra, const std::filesystem::path & filepath)
		{
			using Base::FastJSON::appendUnknownMembers;
			using Base::FastJSON::pointerTo;

			std::vector< Base::FastJSON::UnknownMember > found;
			appendUnknownMembers(extra, ExtraKeys, "/ExtraData", found);

			const auto entries = [&] (const char * key, std::span< const std::string_view > known) {
				const auto * array = Base::FastJSON::findMember(extra, key);

				for ( Json::ArrayIndex index = 0; array != nullptr && array->isArray() && index < array->size(); ++index )
				{
					appendUnknownMembers((*array)[index], known, pointerTo(pointerTo("/ExtraData", key), std::to_string(index)), found);
				}
			};

			entries("Shapes", ShapeKeys);
			entries("Lights", LightKeys);

			if ( const auto * orbit = Base::FastJSON::findMember(extra, "Orbit"); orbit != nullptr )
			{
				appendUnknownMembers(*orbit, OrbitKeys, "/ExtraData/Orbit", found);
			}

			if ( const auto * sky = Base::FastJSON::findMember(extra, "Sky"); sky != nullptr )
			{
				appendUnknownMembers(*sky, SkyKeys, "/ExtraData/Sky", found);

				/* The sky's definition holds the dynamic sky's own keys. */
				if ( const auto * definition = Base::FastJSON::findMember(*sky, "Definition"); definition != nullptr )
				{
					Graphics::Renderable::DynamicSkyResource::appendUnknownKeys(*definition, "/ExtraData/Sky/Definition", found);
				}
			}

			for ( const auto & unknown : found )
			{
				/* The same misspelling in every entry is bounded; distinct keys are each named. */
				const Base::Logging::Subject about{std::string_view{unknown.path}.substr(unknown.path.rfind('/') + 1)};

				if ( unknown.nearest.empty() )
				{
					TraceWarning{TracerTag} << "Unknown key '" << unknown.path << "' in " << filepath << " ignored.";
				}
				else
				{
					TraceWarning{TracerTag} << "Unknown key '" << unknown.path << "' in " << filepath << " ignored: did you mean '" << unknown.nearest << "' ?";
				}
			}
		}

		/**
		 * @brief Each object entry of an array member, in order; false when one fails. An array member of another
		 * kind, and an entry that is no object, are told (at the caller's site) and left out.
		 */
		template< typename function_t >
		bool
		forEachEntry (const MemberReader & object, const char * key, std::string_view instead, function_t && function, const std::source_location & location = std::source_location::current())
		{
			const auto entries = object.member(key);
			bool success = true;

			if ( !entries.expectArray(instead, location) )
			{
				return true;
			}

			for ( Json::ArrayIndex index = 0; index < entries.size(); ++index )
			{
				if ( const auto entry = entries.element(index); entry.expectObject(instead, location) )
				{
					success = function(entry) && success;
				}
			}

			return success;
		}
	}

	bool
	openSceneDefinition (Core & core, const std::filesystem::path & filepath)
	{
		/* One reading: a message of each shape or light of the file is told a bounded number of times, then counted. */
		const TraceRepetitionLimit reading;

		/* Opened again, the scene is left as it is: its stores and shapes are in place already. */
		if ( core.sceneManager().getScene(filepath.stem().string()) != nullptr )
		{
			TraceInfo{TracerTag} << "The scene '" << filepath.stem().string() << "' of " << filepath << " is open already.";

			return true;
		}

		/* What would refuse the scene at the end is asked first: nothing is read, let alone built, beside a running scene. */
		if ( const auto active = core.sceneManager().activeScene(); active != nullptr )
		{
			TraceError{TracerTag} << "The scene '" << active->name() << "' is active: the scene definition " << filepath << " is not read (disable the active scene first) ! No command disables a scene: delete it with Core.SceneManagerService.deleteScene(" << active->name() << ") (the MCP tool SceneManager_deleteScene), then open the file again.";

			return false;
		}

		auto & resources = core.resourceManager();
		auto definition = std::make_shared< Scenes::DefinitionResource >(resources, filepath.stem().string());

		/* The file's "Stores" (the materials) join the resource stores here. A file of the core's opening (a file given,
		 * dropped or opened from the console) was read by it: its text is parsed, not read again. */
		bool loaded = false;

		/* The text goes once parsed: the scene's build does not hold it. */
		if ( const auto text = core.takeOpeningText(filepath); text.has_value() )
		{
			loaded = definition->load(filepath, *text);
		}
		else
		{
			loaded = definition->load(filepath);
		}

		if ( !loaded )
		{
			TraceError{TracerTag} << "Unable to read the scene definition " << filepath << " !";

			return false;
		}

		const auto & extra = definition->extraData();

		warnOfUnknownKeys(extra, filepath);

		/* A value of the wrong kind is told with its path, and what is used in its place. */
		std::ostringstream place;
		place << "in " << std::quoted(filepath.string());

		const auto placeText = place.str();
		const MemberReader::Teller teller = [] (std::string_view message, const std::source_location & location) {
			TraceWarning{TracerTag, location} << message;
		};
		const MemberReader reader{extra, "/ExtraData", placeText, teller};

		const auto used = definition->visualMeshNames();
		ShapeTally shapes;

		if ( !forEachEntry(reader, "Shapes", "no shape", [&] (const MemberReader & shape) { return makeShape(resources, shape, used, shapes); }) )
		{
			TraceWarning{TracerTag} << "Some shapes of " << filepath << " are missing: their visuals are left out.";
		}

		if ( shapes.unused > 0 )
		{
			TraceInfo{TracerTag} << shapes.built << " shapes of " << filepath << " made, " << shapes.unused << " left out: no visual of the definition shows them.";
		}

		if ( shapes.beyondBound > 0 )
		{
			TraceWarning{TracerTag} << "The shapes of " << filepath << " ask for more than " << MaxShapeGeometries << " kinds and sizes: " << shapes.built
				<< " shapes of the first " << shapes.geometries.size() << " made, the " << shapes.beyondBound << " others left out (their visuals are left out too).";
		}

		auto & scenes = core.sceneManager();
		auto scene = scenes.loadScene(definition).scene;

		if ( scene == nullptr )
		{
			TraceError{TracerTag} << "Unable to build the scene of " << filepath << " !";
			definition.reset();

			return false;
		}

		/* The lights, the sky and the camera's place are set before the scene is enabled (its light set makes the lights'
		 * shadow maps then): its first published state, the first frame drawn of it, has them all. Set after, the frames
		 * drawn meanwhile would show the scene unlit, the sky from a camera at the origin, or the sky of a slot published
		 * before its clock was made (the default sun in physical units, white at the scene's exposure). */
		if ( !forEachEntry(reader, "Lights", "no light", [&scene] (const MemberReader & light) { return makeLight(*scene, light); }) )
		{
			TraceWarning{TracerTag} << "Some lights of " << filepath << " could not be made.";
		}

		const auto sky = reader.member("Sky");

		if ( const auto background = sky.expectObject("no sky") ? makeSky(resources, scene->name(), sky) : nullptr; background != nullptr )
		{
			installSky(*scene, background, sky, extra);
		}

		if ( const auto orbit = reader.member("Orbit"); orbit.expectObject("the camera where the definition put it") )
		{
			placeOrbitCamera(*scene, orbit);
		}

		if ( !scenes.enableScene(scene) )
		{
			TraceError{TracerTag} << "Unable to enable the scene '" << scene->name() << "' !";

			/* Built and refused: the scene is deleted (the engine gives back what it and its definition held), its name freed
			 * for a later opening. */
			const auto name = scene->name();
			scene.reset();
			static_cast< void >(scenes.deleteScene(name));
			definition.reset();

			return false;
		}

		TraceSuccess{TracerTag} << "Scene '" << scene->name() << "' of " << filepath << " is running.";

		return true;
	}
}
