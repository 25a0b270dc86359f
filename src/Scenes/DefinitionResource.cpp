#include "DefinitionResource.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iomanip>
#include <optional>
#include <source_location>
#include <span>
#include <sstream>
#include <string_view>
#include <vector>

#include "Base/FastJSON.hpp"
#include "Base/FastJSONMemberReader.hpp"
#include "Base/Math/CartesianFrame.hpp"
#include "Base/Math/Matrix.hpp"
#include "Base/VertexFactory/Grid.hpp"
#include "Base/PixelFactory/Color.hpp"
#include "Base/String.hpp"
#include "PlatformSpecific/HeapMemory.hpp"
#include "Component/Camera.hpp"
#include "Component/Microphone.hpp"
#include "Component/Visual.hpp"
#include "ComponentBuilder.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/Renderable/BasicGroundResource.hpp"
#include "Graphics/Renderable/MultiLayerMeshResource.hpp"
#include "Graphics/Renderable/SkyBoxResource.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Node.hpp"
#include "Physics/EnvironmentPhysicalProperties.hpp"
#include "Resources/AbstractServiceProvider.hpp"
#include "Resources/Container.hpp"
#include "Scene.hpp"
#include "StaticEntity.hpp"
#include "TraceRepetitionLimit.hpp"
#include "TraceReasons.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		constexpr auto DefinitionTag{DefinitionResource::ClassId};

		using Vector3 = Base::Math::Vector< 3, float >;
		using Base::FastJSON::MemberReader;

		/* What stands where a vector is ignored, after the "Ignored." of its message. */
		constexpr std::string_view IgnoredAtParentOrigin{"Ignored. The parent's origin ([0, 0, 0]) stands"};
		constexpr std::string_view IgnoredOrientation{"Ignored. The node's own orientation stands"};
		constexpr std::string_view IgnoredAtOrigin{"Ignored. The origin ([0, 0, 0]) stands"};
		static_assert(IgnoredAtParentOrigin.starts_with(MemberReader::Ignored) && IgnoredOrientation.starts_with(MemberReader::Ignored) && IgnoredAtOrigin.starts_with(MemberReader::Ignored));

		/* The rules of the definition's numbers, in the words their messages say. */
		constexpr MemberReader::Rule< float > PositiveNumber{"a finite number greater than 0", [] (const float & value) noexcept { return value > 0.0F; }};
		constexpr MemberReader::Rule< float > Illuminance{"a finite illuminance of at least 0 lx", [] (const float & value) noexcept { return value >= 0.0F; }};
		constexpr MemberReader::Rule< unsigned int > GridDivisionRule{"an integer from 1 to 1024", [] (const unsigned int & value) noexcept {
			return value >= 1 && value <= DefinitionResource::MaximumGridDivision;
		}};
		constexpr MemberReader::Rule< Base::PixelFactory::Color< float > > AmbientColor{"an array of three or four finite numbers, none negative",
			[] (const Base::PixelFactory::Color< float > & /*value*/) noexcept { return true; }};


		/** @brief Where the warnings of a value of the wrong kind go: the definition's tag, at the call site of the read. */
		void
		tellWrongKind (std::string_view message, const std::source_location & location)
		{
			TraceWarning{DefinitionTag, location} << message;
		}

		const MemberReader::Teller WrongKindTeller{tellWrongKind};

		/** @brief A string member, or the fallback when absent; one of another kind is told with the fallback used. */
		std::string
		readString (const MemberReader & object, const char * key, const std::string & fallback, const std::source_location & location = std::source_location::current())
		{
			return object.readOr(key, fallback, location);
		}

		/** @brief A string member whose absence leaves nothing ("" then), one of another kind told as what is used instead. */
		std::string
		readName (const MemberReader & object, const char * key, std::string_view instead, const std::source_location & location = std::source_location::current())
		{
			return object.read< std::string >(key, instead, location).value_or("");
		}

		/** @brief The "Name" of a node or static entity entry: a non-empty string, else nothing. */
		std::optional< std::string >
		entryName (const Json::Value & entry)
		{
			if ( !entry.isObject() )
			{
				return std::nullopt;
			}

			auto name = Base::FastJSON::getValue< std::string >(entry, "Name");

			if ( !name.has_value() || name->empty() )
			{
				return std::nullopt;
			}

			return name;
		}

		/** @brief The array member's reader; an absent one reads as empty, one of another kind too, told. */
		MemberReader
		arrayMember (const MemberReader & object, const char * key, std::string_view instead, const std::source_location & location = std::source_location::current())
		{
			auto member = object.member(key);

			static_cast< void >(member.expectArray(instead, location));

			return member;
		}

		/* The keys this reader knows, object by object ("ExtraData" is the host's and "Stores" the resource manager's). */
		constexpr std::string_view RootKeys[]{"Name", "Boundary", "Properties", "Background", "Ground", "Lighting", "Nodes", "StaticEntities", "ExtraData", "Stores"};
		constexpr std::string_view PropertiesKeys[]{"SurfaceGravity", "AtmosphericDensity", "PlanetRadius"};
		constexpr std::string_view BackgroundKeys[]{"Type", "Resource", "ApplyLighting"};
		constexpr std::string_view GroundKeys[]{"Type", "GridDivision", "UVMultiplier", "ShiftHeight", "Material", "Noise"};
		constexpr std::string_view GroundMaterialKeys[]{"Type", "Resource"};
		constexpr std::string_view NoiseKeys[]{"Size", "Factor", "Roughness", "Seed", "Hurst"};
		constexpr std::string_view LightingKeys[]{"Ambient"};
		constexpr std::string_view AmbientKeys[]{"Color", "Intensity"};
		constexpr std::string_view NodeKeys[]{"Name", "Position", "LookAt", "Components", "Nodes"};
		constexpr std::string_view StaticEntityKeys[]{"Name", "Position", "Components"};
		constexpr std::string_view ComponentKeys[]{"Type", "Name", "Primary", "Mesh", "Scale"};

		using Base::FastJSON::appendUnknownMembers;
		using Base::FastJSON::pointerTo;
		using Base::FastJSON::UnknownMember;

		/** @brief The unknown keys of each entry of an array (nodes, static entities or components), of its components and, for nodes, of its children. */
		void
		appendUnknownEntryKeys (const Json::Value & entries, std::span< const std::string_view > known, const std::string & path, std::vector< UnknownMember > & found, bool nodes = false)
		{
			for ( Json::ArrayIndex index = 0; entries.isArray() && index < entries.size(); ++index )
			{
				const auto & entry = entries[index];
				const auto entryPath = pointerTo(path, std::to_string(index));

				appendUnknownMembers(entry, known, entryPath, found);

				if ( const auto * components = Base::FastJSON::findMember(entry, "Components"); components != nullptr && components->isArray() )
				{
					appendUnknownEntryKeys(*components, ComponentKeys, pointerTo(entryPath, "Components"), found);
				}

				/* Only nodes nest; the node tree's depth is bounded by the document's nesting limit. */
				if ( const auto * children = Base::FastJSON::findMember(entry, "Nodes"); nodes && children != nullptr && children->isArray() )
				{
					appendUnknownEntryKeys(*children, NodeKeys, pointerTo(entryPath, "Nodes"), found, true);
				}
			}
		}

		/** @brief Every key of the document that this reader does not know, in document order. */
		std::vector< UnknownMember >
		unknownKeys (const Json::Value & document)
		{
			std::vector< UnknownMember > found;

			appendUnknownMembers(document, RootKeys, "", found);

			const auto objectAt = [&document] (const char * key) { return Base::FastJSON::findMember(document, key); };

			if ( const auto * properties = objectAt("Properties"); properties != nullptr )
			{
				appendUnknownMembers(*properties, PropertiesKeys, "/Properties", found);
			}

			if ( const auto * background = objectAt("Background"); background != nullptr )
			{
				appendUnknownMembers(*background, BackgroundKeys, "/Background", found);
			}

			if ( const auto * ground = objectAt("Ground"); ground != nullptr )
			{
				appendUnknownMembers(*ground, GroundKeys, "/Ground", found);

				if ( const auto * material = Base::FastJSON::findMember(*ground, "Material"); material != nullptr )
				{
					appendUnknownMembers(*material, GroundMaterialKeys, "/Ground/Material", found);
				}

				if ( const auto * noise = Base::FastJSON::findMember(*ground, "Noise"); noise != nullptr )
				{
					appendUnknownMembers(*noise, NoiseKeys, "/Ground/Noise", found);
				}
			}

			if ( const auto * lighting = objectAt("Lighting"); lighting != nullptr )
			{
				appendUnknownMembers(*lighting, LightingKeys, "/Lighting", found);

				if ( const auto * ambient = Base::FastJSON::findMember(*lighting, "Ambient"); ambient != nullptr )
				{
					appendUnknownMembers(*ambient, AmbientKeys, "/Lighting/Ambient", found);
				}
			}

			if ( const auto * nodes = objectAt("Nodes"); nodes != nullptr )
			{
				appendUnknownEntryKeys(*nodes, NodeKeys, "/Nodes", found, true);
			}

			if ( const auto * entities = objectAt("StaticEntities"); entities != nullptr )
			{
				appendUnknownEntryKeys(*entities, StaticEntityKeys, "/StaticEntities", found);
			}

			return found;
		}

		/** @brief The object member, or nothing when absent or not an object. */
		/** @brief An entry (node or static entity) that declares more components than an entity carries. */
		struct CrowdedEntry
		{
			/** @brief Its JSON Pointer in the document. */
			std::string path;
			size_t components;
		};

		/** @brief The array member of an entry, or nothing (no message: the build tells what is of the wrong kind). */
		const Json::Value *
		plainArray (const Json::Value & entry, const char * key)
		{
			const auto * member = Base::FastJSON::findMember(entry, key);

			return member != nullptr && member->isArray() ? member : nullptr;
		}

		/** @brief The entries of an array of nodes or static entities (and, for nodes, of their children) that declare more components than an entity carries. */
		void
		appendCrowdedEntries (const Json::Value & entries, const std::string & path, bool nodes, std::vector< CrowdedEntry > & found)
		{
			for ( Json::ArrayIndex index = 0; index < entries.size(); ++index )
			{
				const auto & entry = entries[index];
				const auto entryPath = pointerTo(path, std::to_string(index));

				if ( const auto * components = plainArray(entry, "Components"); components != nullptr && components->size() > AbstractEntity::MaxComponents )
				{
					found.push_back({entryPath, components->size()});
				}

				/* The node tree's depth is bounded by the document's nesting limit. */
				if ( const auto * children = plainArray(entry, "Nodes"); nodes && children != nullptr )
				{
					appendCrowdedEntries(*children, pointerTo(entryPath, "Nodes"), true, found);
				}
			}
		}

		/** @brief Every node and static entity of the document that declares more components than an entity carries, in document order. */
		std::vector< CrowdedEntry >
		crowdedEntries (const Json::Value & document)
		{
			std::vector< CrowdedEntry > found;

			if ( const auto * nodes = plainArray(document, "Nodes"); nodes != nullptr )
			{
				appendCrowdedEntries(*nodes, "/Nodes", true, found);
			}

			if ( const auto * entities = plainArray(document, "StaticEntities"); entities != nullptr )
			{
				appendCrowdedEntries(*entities, "/StaticEntities", false, found);
			}

			return found;
		}

		const Json::Value *
		objectMember (const Json::Value & object, const char * key)
		{
			const auto * member = Base::FastJSON::findMember(object, key);

			return member != nullptr && member->isObject() ? member : nullptr;
		}

		/** @brief The object member's reader, or nothing when absent, or present of another kind (told). */
		std::optional< MemberReader >
		objectMember (const MemberReader & object, const char * key, std::string_view instead, const std::source_location & location = std::source_location::current())
		{
			auto member = object.member(key);

			if ( !member.expectObject(instead, location) )
			{
				return std::nullopt;
			}

			return member;
		}

		/**
		 * @brief "Seed": a JSON integer of 32 signed bits, or a finite real strictly between -2147483649 and 2147483648
		 * truncated toward zero; the default otherwise (told when present).
		 */
		int32_t
		readSeed (const MemberReader & noise)
		{
			const auto seed = noise.member("Seed");

			if ( !seed.present() )
			{
				return 0;
			}

			const auto & member = seed.value();

			if ( member.isInt() )
			{
				return member.asInt();
			}

			if ( member.isDouble() )
			{
				const double value = member.asDouble();

				if ( std::isfinite(value) && value > -2147483649.0 && value < 2147483648.0 )
				{
					return static_cast< int32_t >(std::trunc(value));
				}
			}

			seed.tell("a finite number", "the default (0)");

			return 0;
		}

		/** @brief The Perlin relief of a "Noise" object: the same defaults with or without one. */
		Base::VertexFactory::PerlinNoiseParams< float >
		perlinNoiseOf (const std::optional< MemberReader > & noise)
		{
			Base::VertexFactory::PerlinNoiseParams< float > params{1.0F, 0.5F};

			if ( noise.has_value() )
			{
				params.size = noise->readOr("Size", params.size);
				params.factor = noise->readOr("Factor", params.factor);
			}

			return params;
		}

		/** @brief The diamond-square relief of a "Noise" object; without one the factor is 1 (0.89 is the default of a given object). */
		Base::VertexFactory::DiamondSquareParams< float >
		diamondSquareOf (const std::optional< MemberReader > & noise)
		{
			Base::VertexFactory::DiamondSquareParams< float > params{1.0F, 0.5F, 0, 1.0F};

			if ( noise.has_value() )
			{
				params.factor = noise->readOr("Factor", 0.89F);
				params.roughness = noise->readOr("Roughness", params.roughness);
				params.seed = readSeed(*noise);
				params.hurst = noise->readOr("Hurst", params.hurst);
			}

			return params;
		}

		/** @brief The ground's material: a named "Standard" or "PBR" one, else the container's default; null when there is none. */
		std::shared_ptr< Graphics::Material::StandardResource >
		groundMaterial (Resources::Container< Graphics::Material::StandardResource > & materials, const std::optional< MemberReader > & material)
		{
			if ( material.has_value() )
			{
				const auto type = readString(*material, "Type", "Basic");
				const auto name = readName(*material, "Resource", "the default material");

				if ( (type == "Standard" || type == "PBR") && !name.empty() )
				{
					return materials.getResource(name, true);
				}
			}

			return materials.getResource(Resources::Default);
		}
	}

	DefinitionResource::DefinitionResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: ResourceTrait{serviceProvider, std::move(name), flags},
		m_serviceProvider{serviceProvider}
	{

	}

	DefinitionResource::~DefinitionResource ()
	{
		/* The parsed document of a large file is millions of small blocks: freed, their pages stay in the heap's arenas
		 * between what was allocated since, unless handed back. */
		m_document = Json::Value{};

		if ( m_largeDocument )
		{
			static_cast< void >(PlatformSpecific::giveBackFreedMemory());
		}
	}

	bool
	DefinitionResource::load ()
	{
		return false;
	}

	bool
	DefinitionResource::load (const std::filesystem::path & filepath)
	{
		return this->loadFile(filepath, nullptr);
	}

	bool
	DefinitionResource::load (const std::filesystem::path & filepath, const std::string & text)
	{
		return this->loadFile(filepath, &text);
	}

	bool
	DefinitionResource::loadFile (const std::filesystem::path & filepath, const std::string * text)
	{
		/* A reading: a message repeated for each entry of the file is told a bounded number of times. */
		const TraceRepetitionLimit reading;
		/* The reader's refusal (a limit, the nesting, the syntax) does not know the file: held back and told after its name. */
		std::optional< Json::Value > root;
		std::string reason;

		{
			const TraceReasons reasons{TraceReasons::Keeping::Held};
			root = text != nullptr ? Base::FastJSON::getRootFromString(*text, StackLimit, false, ReadLimits) : Base::FastJSON::getRootFromFile(filepath, StackLimit, false, ReadLimits);
			reason = reasons.joined();
		}

		if ( !root.has_value() || !root->isObject() )
		{
			std::error_code error;

			if ( !root.has_value() && !std::filesystem::exists(filepath, error) )
			{
				/* Nothing to parse: the file is not there (a path mistyped, a file moved). */
				TraceError{DefinitionTag} << "The scene definition file " << std::quoted(filepath.string()) << " does not exist !";
			}
			else if ( !root.has_value() )
			{
				TraceError{DefinitionTag} << "Unable to parse the resource file " << std::quoted(filepath.string()) << " !" << (reason.empty() ? "" : " ") << reason;
			}
			else
			{
				TraceError{DefinitionTag} << "The resource file " << std::quoted(filepath.string()) << " does not hold a JSON object !";
			}

			root.reset();
			static_cast< void >(this->failLoading());
			PlatformSpecific::giveBackFreedMemory();

			return false;
		}

		/* The messages of its values name the file as well. */
		m_file = filepath.string();

		/* Any "Stores" object adds resource stores; the outcome does not decide the load. */
		static_cast< void >(m_serviceProvider.update(*root));

		if ( !this->load(std::move(*root)) )
		{
			root.reset();
			PlatformSpecific::giveBackFreedMemory();

			return false;
		}

		/* The text read already tells its size; a file read here is measured. */
		std::error_code error;
		m_largeDocument = text != nullptr ? text->size() >= LargeFileBytes : std::filesystem::file_size(filepath, error) >= LargeFileBytes && !error;

		return true;
	}

	bool
	DefinitionResource::load (const Json::Value & data)
	{
		this->namePlace();

		if ( !this->acceptDocument(data) )
		{
			return false;
		}

		m_document = data;

		return this->setLoadSuccess(true);
	}

	bool
	DefinitionResource::load (Json::Value && data)
	{
		this->namePlace();

		if ( !this->acceptDocument(data) )
		{
			return false;
		}

		m_document = std::move(data);

		return this->setLoadSuccess(true);
	}

	void
	DefinitionResource::namePlace ()
	{
		std::ostringstream place;
		place << "in the scene definition '" << this->name() << "'";

		if ( !m_file.empty() )
		{
			place << " of " << std::quoted(m_file);
		}

		m_place = place.str();
	}

	bool
	DefinitionResource::acceptDocument (const Json::Value & data)
	{
		/* The file's reading when it comes from load(path), else one of its own. */
		const TraceRepetitionLimit reading{TraceRepetitionLimit::current()};

		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		if ( !data.isObject() )
		{
			TraceError{DefinitionTag} << "The scene definition '" << this->name() << "' is not a JSON object !";

			return this->setLoadSuccess(false);
		}

		/* Step: what refuses the document, checked before anything is built from it. A name is copied into every
		 * message and object that names the scene. */
		if ( const auto * name = Base::FastJSON::findMember(data, "Name"); name != nullptr && name->isString() )
		{
			const char * begin = nullptr;
			const char * end = nullptr;
			name->getString(&begin, &end);

			if ( const auto length = static_cast< size_t >(end - begin); length > MaxSceneNameBytes )
			{
				TraceError{DefinitionTag} << "The scene name of the definition '" << this->name() << "' is " << length << " bytes long, more than the " << MaxSceneNameBytes << " a scene name may take: refused !";

				return this->setLoadSuccess(false);
			}
		}

		/* An entity carries a few components: more are told once, before the build reads only the first ones. */
		for ( const auto & crowded : crowdedEntries(data) )
		{
			TraceWarning{DefinitionTag} << "The entry '" << crowded.path << "' of the scene definition '" << this->name() << "' declares " << crowded.components << " components, more than the " << AbstractEntity::MaxComponents << " an entity carries: only the first " << AbstractEntity::MaxComponents << " are read.";
		}

		/* A misspelt key would drop its block in silence: each unknown one is named, the document loads all the same. The
		 * resource manager knows what its stores hold (a material's own keys among them). */
		auto unknownMembers = unknownKeys(data);

		if ( const auto * stores = Base::FastJSON::findMember(data, "Stores"); stores != nullptr )
		{
			m_serviceProvider.appendUnknownStoreKeys(*stores, "/Stores", unknownMembers);
		}

		for ( const auto & unknown : unknownMembers )
		{
			/* The same misspelling in every entry is bounded; distinct keys are each named. */
			const Base::Logging::Subject about{std::string_view{unknown.path}.substr(unknown.path.rfind('/') + 1)};

			if ( unknown.nearest.empty() )
			{
				TraceWarning{DefinitionTag} << "Unknown key '" << unknown.path << "' " << m_place << " ignored.";
			}
			else
			{
				TraceWarning{DefinitionTag} << "Unknown key '" << unknown.path << "' " << m_place << " ignored: did you mean '" << unknown.nearest << "' ?";
			}
		}

		return true;
	}

	Base::FastJSON::MemberReader
	DefinitionResource::reader () const
	{
		return {m_document, "", m_place, WrongKindTeller};
	}

	std::string
	DefinitionResource::getSceneName () const
	{
		const auto document = this->reader();
		auto name = readString(document, "Name", DefaultSceneName);

		/* The name reaches the log, the window title and the console's paths: bytes that are no UTF-8 are escaped. */
		if ( !Base::String::isValidUTF8(name) )
		{
			std::string escaped;

			for ( size_t position = 0; position < name.size(); )
			{
				const auto character = Base::String::decodeUTF8Character(name, position);

				if ( character.valid )
				{
					escaped.append(name, position, character.length);
				}
				else
				{
					for ( size_t index = 0; index < character.length; ++index )
					{
						constexpr std::string_view Digits{"0123456789ABCDEF"};
						const auto byte = static_cast< unsigned char >(name[position + index]);

						escaped.append("\\x").append(1, Digits[byte >> 4]).append(1, Digits[byte & 0x0F]);
					}
				}

				position += character.length;
			}

			document.member("Name").tell("a string of valid UTF-8", "it with its other bytes escaped ('" + escaped + "')");
			name = std::move(escaped);
		}

		return name;
	}

	float
	DefinitionResource::getBoundary (float defaultBoundary) const
	{
		if ( !m_document.isObject() )
		{
			return defaultBoundary;
		}

		return this->reader().readOr("Boundary", defaultBoundary, PositiveNumber);
	}

	Json::Value
	DefinitionResource::getExtraData () const
	{
		if ( const auto * extraData = objectMember(m_document, "ExtraData"); extraData != nullptr )
		{
			return *extraData;
		}

		return Json::Value{};
	}

	const Json::Value &
	DefinitionResource::extraData () const noexcept
	{
		static const Json::Value none{};

		if ( const auto * extra = objectMember(m_document, "ExtraData"); extra != nullptr )
		{
			return *extra;
		}

		return none;
	}

	bool
	DefinitionResource::buildScene (Scene & scene) const
	{
		/* A reading too: a million nameless nodes are told a hundred times, then once with how many more there were. */
		const TraceRepetitionLimit reading;

		if ( !m_document.isObject() || m_document.empty() )
		{
			TraceError{DefinitionTag} << "No data ! Load a JSON file or set a JSON string before.";

			return false;
		}

		this->readProperties(scene);
		this->readBackground(scene);
		this->readGround(scene);
		this->readLighting(scene);

		const auto document = this->reader();

		this->readNodes(scene, *scene.root(), arrayMember(document, "Nodes", "no node"));
		this->readStaticEntities(scene, arrayMember(document, "StaticEntities", "no static entity"));

		return true;
	}

	void
	DefinitionResource::readProperties (Scene & scene) const
	{
		const auto block = objectMember(this->reader(), "Properties", "the scene's own properties");

		if ( !block.has_value() )
		{
			return;
		}

		/* Replaced as a whole: what the definition does not give takes the Earth's values. */
		Physics::EnvironmentPhysicalProperties environment;
		environment.setGravity(block->readOr("SurfaceGravity", Physics::EnvironmentPhysicalProperties::EarthGravity));
		environment.atmosphericDensity = block->readOr("AtmosphericDensity", 1.225F);
		environment.planetRadius = block->readOr("PlanetRadius", 6371000.0F);

		scene.setEnvironmentPhysicalProperties(environment);
	}

	void
	DefinitionResource::readBackground (Scene & scene) const
	{
		const auto block = objectMember(this->reader(), "Background", "no background");

		if ( !block.has_value() )
		{
			return;
		}

		/* The sky box is the only background a definition names. */
		const auto type = readString(*block, "Type", "SkyBox");

		if ( type != "SkyBox" )
		{
			TraceWarning{DefinitionTag} << "Background type '" << type << "' not yet supported.";

			return;
		}

		const auto background = this->skyBoxBackground(*block);

		if ( background == nullptr )
		{
			return;
		}

		scene.setBackground(background);

		if ( block->readOr("ApplyLighting", false) )
		{
			/* Plain lights: no shadow map, no cascade (the reach, split weight and divisor are their defaults). */
			static_cast< void >(scene.applyBackgroundLighting(BackgroundLightingOptions{DirectionalShadowOptions{0, 0, 100.0F, 0.5F, 1.0F}, true, true}));
		}
	}

	std::shared_ptr< Graphics::Renderable::AbstractBackground >
	DefinitionResource::skyBoxBackground (const Base::FastJSON::MemberReader & block) const
	{
		const auto name = readName(block, "Resource", "no sky box");

		if ( name.empty() )
		{
			TraceWarning{DefinitionTag} << "Background SkyBox has no 'Resource' specified !";

			return nullptr;
		}

		auto * skyBoxes = m_serviceProvider.container< Graphics::Renderable::SkyBoxResource >();

		if ( skyBoxes == nullptr )
		{
			return nullptr;
		}

		auto skyBox = skyBoxes->getResource(name, true);

		if ( skyBox == nullptr )
		{
			TraceWarning{DefinitionTag} << "SkyBox resource '" << name << "' not found !";
		}

		return skyBox;
	}

	void
	DefinitionResource::readGround (Scene & scene) const
	{
		const auto reader = objectMember(this->reader(), "Ground", "no ground");

		if ( !reader.has_value() )
		{
			return;
		}

		/* The value rules are read (and traced) whatever follows. */
		const auto type = readString(*reader, "Type", "Basic");
		const auto size = scene.boundary();
		const auto division = reader->readOr("GridDivision", DefaultGridDivision, GridDivisionRule);
		const auto uvMultiplier = reader->readOr("UVMultiplier", size);
		const auto shiftHeight = reader->readOr("ShiftHeight", 0.0F);

		auto * materials = m_serviceProvider.container< Graphics::Material::StandardResource >();

		if ( materials == nullptr )
		{
			TraceError{DefinitionTag} << "No material container !";

			return;
		}

		const auto material = groundMaterial(*materials, objectMember(*reader, "Material", "the default material"));

		if ( material == nullptr )
		{
			TraceWarning{DefinitionTag} << "Ground material not found !";

			return;
		}

		/* Not registered in any container: the scene keeps it alive. */
		const auto ground = std::make_shared< Graphics::Renderable::BasicGroundResource >(m_serviceProvider, scene.name() + "Ground");
		const Graphics::RasterizationOptions options{};
		const auto noise = objectMember(*reader, "Noise", "the default relief");
		bool loaded = false;

		if ( type == "Basic" )
		{
			loaded = ground->load(size, division, material, options, uvMultiplier);
		}
		else if ( type == "PerlinNoise" )
		{
			loaded = ground->loadPerlinNoise(size, division, material, perlinNoiseOf(noise), options, uvMultiplier, shiftHeight);
		}
		else if ( type == "DiamondSquare" )
		{
			loaded = ground->loadDiamondSquare(size, division, material, diamondSquareOf(noise), options, uvMultiplier, shiftHeight);
		}
		else
		{
			TraceWarning{DefinitionTag} << "Ground type '" << type << "' not yet supported.";

			return;
		}

		if ( !loaded )
		{
			TraceWarning{DefinitionTag} << "Ground geometry failed to load !";

			return;
		}

		scene.setGroundLevel(ground);
	}

	void
	DefinitionResource::readLighting (Scene & scene) const
	{
		const auto block = objectMember(this->reader(), "Lighting", "no ambient light");

		if ( !block.has_value() )
		{
			return;
		}

		const auto ambient = objectMember(*block, "Ambient", "no ambient light");

		if ( !ambient.has_value() )
		{
			TraceWarning{DefinitionTag} << "The scene lighting block declares no 'Ambient' object. Lights are declared as entity components or derived from the background contract.";

			return;
		}

		const auto color = ambient->read("Color", "white", AmbientColor).value_or(Base::PixelFactory::Color< float >{1.0F, 1.0F, 1.0F, 1.0F});
		const auto intensity = ambient->readOr("Intensity", DefaultAmbientIntensity, Illuminance);

		scene.lightSet().enable(true);
		scene.lightSet().setAmbientLightColor(color);
		scene.lightSet().setAmbientLightIntensity(intensity);
	}

	void
	DefinitionResource::readNodes (Scene & scene, Node & parent, const Base::FastJSON::MemberReader & nodes) const
	{
		for ( Json::ArrayIndex index = 0; index < nodes.size(); ++index )
		{
			const auto reader = nodes.element(index);
			const auto & entry = reader.value();
			const auto name = entryName(entry);

			if ( !name.has_value() )
			{
				TraceWarning{DefinitionTag} << "Node without name, skipping.";

				continue;
			}

			const auto node = parent.createChild(*name, {}, scene.lifetimeMS());

			if ( node == nullptr )
			{
				TraceWarning{DefinitionTag} << "Failed to create node '" << *name << "'.";

				continue;
			}

			if ( const auto position = reader.read< Vector3 >("Position", IgnoredAtParentOrigin); position.has_value() )
			{
				node->setPosition(*position, Base::Math::TransformSpace::World);
			}

			if ( const auto target = reader.read< Vector3 >("LookAt", IgnoredOrientation); target.has_value() )
			{
				/* The backward axis points from the target to the node, both in the parent's space. */
				const auto backward = node->localCoordinates().position() - *target;
				const auto length = backward.length();

				if ( !(length > 0.0F) || !std::isfinite(length) )
				{
					TraceWarning{DefinitionTag} << "The key 'LookAt' of the node '" << *name << "' is the node's own position: there is no direction to face ! Ignored.";
				}
				else
				{
					node->localCoordinates().setBackwardVector(backward);
					node->onLocationDataUpdate();
				}
			}

			this->readComponents(scene, *node, arrayMember(reader, "Components", "no component"), true);
			this->readNodes(scene, *node, arrayMember(reader, "Nodes", "no child node"));
		}
	}

	void
	DefinitionResource::readStaticEntities (Scene & scene, const Base::FastJSON::MemberReader & entities) const
	{
		for ( Json::ArrayIndex index = 0; index < entities.size(); ++index )
		{
			const auto reader = entities.element(index);
			const auto & entry = reader.value();
			const auto name = entryName(entry);

			if ( !name.has_value() )
			{
				TraceWarning{DefinitionTag} << "StaticEntity without name, skipping.";

				continue;
			}

			Base::Math::CartesianFrame< float > frame;

			if ( const auto position = reader.read< Vector3 >("Position", IgnoredAtOrigin); position.has_value() )
			{
				frame.setPosition(*position);
			}

			const auto entity = scene.createStaticEntity(*name, frame);

			if ( entity == nullptr )
			{
				TraceWarning{DefinitionTag} << "Failed to create static entity '" << *name << "'.";

				continue;
			}

			this->readComponents(scene, *entity, arrayMember(reader, "Components", "no component"), false);
		}
	}

	void
	DefinitionResource::readComponents (Scene & scene, AbstractEntity & entity, const Base::FastJSON::MemberReader & components, bool onNode) const
	{
		/* The entries past what an entity carries were told when the document was loaded. */
		const auto count = std::min< Json::ArrayIndex >(components.size(), static_cast< Json::ArrayIndex >(AbstractEntity::MaxComponents));

		for ( Json::ArrayIndex index = 0; index < count; ++index )
		{
			const auto component = components.element(index);
			const auto type = readName(component, "Type", "no type: the component is skipped");
			const auto name = readString(component, "Name", entity.name() + type);
			const auto primary = component.readOr("Primary", false);

			if ( type.empty() )
			{
				continue;
			}

			if ( type == "Visual" )
			{
				this->readVisual(entity, component, name, onNode);

				continue;
			}

			if ( !onNode )
			{
				TraceWarning{DefinitionTag} << "Component type '" << type << "' not yet supported on static entities.";

				continue;
			}

			if ( type == "Camera" )
			{
				const auto camera = entity.componentBuilder< Component::Camera >(name).asPrimaryDevice(primary).build(true);

				if ( camera != nullptr && primary )
				{
					scene.setActiveCamera(camera);
				}
			}
			else if ( type == "Microphone" )
			{
				static_cast< void >(entity.componentBuilder< Component::Microphone >(name).asPrimaryDevice(primary).build());
			}
			else
			{
				TraceWarning{DefinitionTag} << "Component type '" << type << "' not yet supported on nodes.";
			}
		}
	}

	void
	DefinitionResource::readVisual (AbstractEntity & entity, const Base::FastJSON::MemberReader & component, const std::string & componentName, bool onNode) const
	{
		const auto meshName = readName(component, "Mesh", "no mesh: the visual is skipped");

		if ( meshName.empty() )
		{
			return;
		}

		const auto scale = component.readOr("Scale", 1.0F, PositiveNumber);

		auto * meshes = m_serviceProvider.container< Graphics::Renderable::MultiLayerMeshResource >();

		if ( meshes == nullptr )
		{
			return;
		}

		/* A name no store declares and no mesh bears is told here, once, with the mesh it is close to: the container's
		 * own warning and default mesh would follow a shape the host refused already. */
		if ( !meshes->isResourceExists(meshName) )
		{
			auto names = meshes->loadedResourceNames();

			if ( std::ranges::find(names, meshName) == names.end() )
			{
				for ( auto & name : meshes->availableResourceNames() )
				{
					names.emplace_back(std::move(name));
				}

				const std::vector< std::string_view > known{names.cbegin(), names.cend()};
				const auto nearest = Base::String::nearestName(meshName, known);

				component.member("Mesh").tell("the name of a mesh, not '" + meshName + "'" + (nearest.empty() ? std::string{} : " (did you mean '" + std::string{nearest} + "' ?)"), "no mesh: the visual '" + componentName + "' is skipped");

				return;
			}
		}

		const auto mesh = meshes->getResource(meshName, true);

		if ( mesh == nullptr )
		{
			if ( onNode )
			{
				TraceWarning{DefinitionTag} << "Mesh '" << meshName << "' not found for component '" << componentName << "'.";
			}
			else
			{
				TraceWarning{DefinitionTag} << "Mesh '" << meshName << "' not found for entity '" << entity.name() << "'.";
			}

			return;
		}

		static_cast< void >(entity.componentBuilder< Component::Visual >(componentName)
			.setup([scale] (Component::Visual & visual) {
				const auto instance = visual.getRenderableInstance();

				if ( instance == nullptr )
				{
					return;
				}

				const auto matrix = Base::Math::Matrix< 4, float >::scaling(Vector3{scale, scale, scale});

				for ( uint32_t slot = 0; slot < 3; ++slot )
				{
					instance->setLocalMatrix(slot, matrix);
				}

				instance->enableFlag(Graphics::RenderableInstance::Abstract::ApplyLocalTransformation);
			})
			.build(mesh, Graphics::RenderableInstance::Lighting::Enabled));
	}
}
