/*
 * Turns a JSON description into the components, factors and flags of a standard material. load()
 * first mends unusable plain values, lets two planning steps substitute a description of their
 * own, then runs the parsers in a fixed order and stops at the first one that returns false.
 * Textures are built by textureFromDescription() and added by insertDescribedTexture(), which fill
 * the m_components that linkTextureDependencies() walks at the end. appendUnknownKeys() stands
 * apart from loading: it compares a description with key tables kept here by hand, so a key added
 * to a parser must be added to its table too.
 */
#include "StandardResource.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "Base/FastJSON.hpp"
#include "Graphics/Material/Helpers.hpp"
#include "Tessaline/Keys.hpp"
#include "Tracer.hpp"

/* The standard material read from its JSON description. A description is outside input: every malformed part is
 * named and fails the load, never the program. */

namespace Ovl::Graphics::Material
{
	namespace
	{
		using Channel = Component::Texture::Channel;
		namespace Keys = Tessaline::Keys::Uniform;

		// Sorts the filling types whose "Data" describes a texture from the rest (None, Value,
		// Color, Automatic and so on). The parsers refuse a type that is neither listed here nor
		// handled by name, so a new texture kind has to be added to this switch.
		bool
		isTextureKind (FillingType type) noexcept
		{
			switch ( type )
			{
				case FillingType::Gradient :
				case FillingType::Texture :
				case FillingType::VolumeTexture :
				case FillingType::Cubemap :
				case FillingType::AnimatedTexture :
					return true;

				default :
					return false;
			}
		}

		/** @brief A number beside "Type" and "Data": the default when missing or not a finite float. */
		float
		extra (const Json::Value & object, const char * key, float defaultValue)
		{
			// isObject() must come first: JsonCpp's isMember() asserts on a value that is neither
			// an object nor null, and a description may hold a plain number where an object is
			// expected.
			return object.isObject() && object.isMember(key) ? finiteFloat(object[key]).value_or(defaultValue) : defaultValue;
		}

		/** @brief A colour beside "Type" and "Data": the default when it is not an array; a short one is told with its key and material. */
		StandardResource::Color
		extraColor (const Json::Value & object, const char * key, const StandardResource::Color & defaultColor, const std::string & where = {})
		{
			// On a const value, operator[] gives a null value for a missing key, so isArray()
			// covers both the missing and the mistyped colour. An array of the wrong length still
			// goes to parseColorComponent().
			return object.isObject() && object[key].isArray() ? parseColorComponent(object[key], where) : defaultColor;
		}

		/** @brief How the colour messages name a key of a component of a material. */
		std::string
		keyOf (std::string_view component, std::string_view key, const std::string & material)
		{
			// For example, keyOf("Sheen", "Color", "Silk") gives: the key 'Sheen/Color' of the
			// material 'Silk'.
			return "the key '" + std::string{component} + "/" + std::string{key} + "' of the material '" + material + "'";
		}

		/* What an albedo "Color" whose numbers are unusable is read as: the middle grey. */
		constexpr std::array< float, 4 > DefaultAlbedo{0.5F, 0.5F, 0.5F, 1.0F};

		/** @brief Whether a colour's "Data" is three or four finite numbers (more are ignored, as parseColorComponent() does). */
		bool
		isColorData (const Json::Value & data)
		{
			if ( !data.isArray() || data.size() < 3 )
			{
				return false;
			}

			// A fifth entry is not looked at: [1, 0, 0, 1, "x"] is usable, while [1, 0, "x"] is
			// not. The explicit type of std::min is needed because size() is unsigned and the
			// literal 4 is a signed int.
			for ( Json::ArrayIndex index = 0; index < std::min< Json::ArrayIndex >(data.size(), 4); ++index )
			{
				if ( !finiteFloat(data[index]).has_value() )
				{
					return false;
				}
			}

			return true;
		}

		/**
		 * @brief A description whose components of one value ("Value" not a finite number, "Color" not three or four
		 * finite numbers) are mended: each told with the material and the key, the albedo made the middle grey, any
		 * other component left out as if absent (the material's default). Nothing when every component is usable.
		 */
		std::optional< Json::Value >
		mendedValues (const Json::Value & description, const std::string & materialName)
		{
			// getMemberNames() needs an object. Returning nothing makes load() go on with the
			// description it was given and leaves the judgement to the parsers.
			if ( !description.isObject() )
			{
				return std::nullopt;
			}

			// The copy is made at the first component to mend, so a usable description costs none.
			// The loop keeps reading the original, which is why members can be removed from the
			// copy while the references into the original stay valid.
			std::optional< Json::Value > mended;

			for ( const auto & key : description.getMemberNames() )
			{
				const auto & component = description[key];

				// A component without a readable "Type" or without "Data" is not mended here: it
				// reaches the parsers as it was written.
				if ( !component.isObject() || !component["Type"].isString() || !component.isMember("Data") )
				{
					continue;
				}

				const auto type = component["Type"].asString();
				const auto & data = component["Data"];
				// The two tests exclude each other through the type, and a component of another
				// type, such as a texture, passes through untouched.
				const bool wrongValue = type == "Value" && !finiteFloat(data).has_value();
				const bool wrongColor = type == "Color" && !isColorData(data);

				if ( !wrongValue && !wrongColor )
				{
					continue;
				}

				if ( !mended.has_value() )
				{
					mended = description;
				}

				const bool albedo = key == "Albedo" || key == "Diffuse";

				TraceWarning{StandardResource::ClassId} << "The key '" << key << "/Data' of the material '" << materialName << "' must be "
					<< (wrongValue ? "a finite number" : "an array of three or four finite numbers") << " ! Using "
					<< (albedo ? "the middle grey ([0.5, 0.5, 0.5, 1])." : "the material's default: no '" + key + "' component.");

				// parseAlbedo() fails the load without an albedo, so an unusable colour cannot
				// just be dropped. Its "Data" alone is replaced, under the key the description
				// used; the keys beside it stay.
				if ( albedo && wrongColor )
				{
					Json::Value grey{Json::arrayValue};

					for ( const auto channel : DefaultAlbedo )
					{
						grey.append(channel);
					}

					(*mended)[key]["Data"] = std::move(grey);
				}
				else
				{
					// Once removed, the key counts as absent for the parsers. An unusable
					// "Metalness" thus becomes 0, and an unusable "Roughness" sends
					// parseRoughness() to its "Specular" fallback.
					mended->removeMember(key);
				}
			}

			return mended;
		}

		/** @brief A component key of a description with the keys its object holds beside "Type" and "Data". */
		struct ComponentKeys
		{
			// The views own nothing. They point at string literals, which live as long as the
			// program; a key built at run time would dangle here.
			std::string_view key;
			std::vector< std::string_view > known;
		};

		/** @brief Every component a description may hold, as the parsers above read them. */
		const std::vector< ComponentKeys > &
		componentKeys ()
		{
			// Built once, at the first call. Each row must hold the keys that its parser reads
			// with extra(), extraColor() or isMember(): one missing from the row would be reported
			// as unknown although it has an effect. "Albedo" and "Diffuse" are two names for the
			// same component and need the same row.
			static const std::vector< ComponentKeys > table{
				{"Albedo", {"Type", "Data", "AlphaThreshold"}}, {"Diffuse", {"Type", "Data", "AlphaThreshold"}},
				{"Roughness", {"Type", "Data", "Value"}}, {"Specular", {"Type", "Data", "Value", "Color", "Shininess"}},
				{"Metalness", {"Type", "Data", "Value"}}, {"Normal", {"Type", "Data", "Scale"}},
				{"Height", {"Type", "Data", "Scale", "ParallaxIterations", "ParallaxHandover"}}, {"Reflection", {"Type", "Data", "IBLIntensity", "Amount"}},
				{"Refraction", {"Type", "Data", "IOR", "Amount"}}, {"AutoIlluminationColor", {"Type", "Data", "Amount"}},
				{"Opacity", {"Type", "Data", "Amount", "AlphaThreshold"}}, {"AmbientOcclusion", {"Type", "Data", "Amount"}},
				{"ReflectivityMap", {"Type", "Data"}}, {"ClearCoat", {"Type", "Data", "Value", "Roughness"}},
				{"Subsurface", {"Type", "Data", "Value", "Radius", "Color"}}, {"SubsurfaceThickness", {"Type", "Data"}},
				{"Sheen", {"Type", "Data", "Color", "Roughness"}}, {"Anisotropy", {"Type", "Data", "Value", "Rotation"}},
				{"Transmission", {"Type", "Data", "Value", "AttenuationColor", "AttenuationDistance", "Thickness", "ScreenSpace"}},
				{"Iridescence", {"Type", "Data", "Value", "IOR", "ThicknessMin", "ThicknessMax"}},
				{"ClearCoatRoughness", {"Type", "Data"}}, {"ClearCoatNormal", {"Type", "Data"}}, {"SpecularColor", {"Type", "Data"}},
				{"IridescenceThickness", {"Type", "Data"}}, {"VolumeThickness", {"Type", "Data"}}, {"SheenRoughness", {"Type", "Data"}}};

			return table;
		}

		/** @brief The component keys, then the plain ones ("TextureSet" names pre-baked GPU textures). */
		const std::vector< std::string_view > &
		descriptionKeys ()
		{
			// The lambda runs once, when the static is initialised. Taking the component names
			// from componentKeys() means a new component is entered in one table and is known at
			// the top level as well.
			static const std::vector< std::string_view > keys = [] {
				std::vector< std::string_view > all;

				for ( const auto & component : componentKeys() )
				{
					all.push_back(component.key);
				}

				// "Dispersion" is read by load(), the six keys from "IOR" to "LightFace" by
				// parseScalars().
				all.insert(all.end(), {"Dispersion", "IOR", "EmissiveStrength", "FogResponse", "DoFMask", "AOResponse", "LightFace", "TextureSet"});

				return all;
			}();

			return keys;
		}
	}

	// Checks three levels: the top of the description, the object of each known component, and
	// that component's "Data". The results are appended to what found already holds, and the
	// description is not changed, so a caller can gather several descriptions in one list.
	void
	StandardResource::appendUnknownKeys (const Json::Value & description, std::string_view path, std::vector< Base::FastJSON::UnknownMember > & found)
	{
		using Base::FastJSON::appendUnknownMembers;
		using Base::FastJSON::pointerTo;

		appendUnknownMembers(description, descriptionKeys(), path, found);

		for ( const auto & [key, known] : componentKeys() )
		{
			const auto * component = Base::FastJSON::findMember(description, key);

			// An absent component has nothing to check; an unknown one was already reported by the
			// top-level call above.
			if ( component == nullptr )
			{
				continue;
			}

			const auto componentPath = pointerTo(path, key);

			appendUnknownMembers(*component, known, componentPath, found);

			/* A texture's description; a value or a colour holds no key. */
			if ( const auto * data = Base::FastJSON::findMember(*component, "Data"); data != nullptr )
			{
				appendUnknownMembers(*data, Component::Texture::DescriptionKeys, pointerTo(componentPath, "Data"), found);
			}
		}
	}

	// Gives the sampler's uniform name first, then the name of the surface variable the texture
	// fills. A type without a case yields two null pointers, which textureFromDescription() passes
	// on as they are, so a new textured component needs its entry here before it can be read.
	std::pair< const char *, const char * >
	StandardResource::channelNames (ComponentType type) noexcept
	{
		switch ( type )
		{
			case ComponentType::Specular : return {Keys::SpecularSampler, SurfaceSpecularFactor};
			case ComponentType::Albedo : return {Keys::AlbedoSampler, SurfaceAlbedoColor};
			case ComponentType::AutoIlluminationColor : return {Keys::AutoIlluminationSampler, SurfaceAutoIlluminationColor};
			case ComponentType::Opacity : return {Keys::OpacitySampler, SurfaceOpacityAmount};
			case ComponentType::Normal : return {Keys::NormalSampler, SurfaceNormalVector};
			case ComponentType::Displacement : return {Keys::HeightSampler, SurfaceHeightValue};
			case ComponentType::Reflection : return {Keys::ReflectionSampler, SurfaceReflectionColor};
			case ComponentType::Refraction : return {Keys::RefractionSampler, SurfaceRefractionColor};
			case ComponentType::Roughness : return {Keys::RoughnessSampler, SurfaceRoughness};
			case ComponentType::Metalness : return {Keys::MetalnessSampler, SurfaceMetalness};
			case ComponentType::AmbientOcclusion : return {Keys::AmbientOcclusionSampler, SurfaceAmbientOcclusion};
			case ComponentType::ClearCoat : return {Keys::ClearCoatSampler, SurfaceClearCoatFactor};
			case ComponentType::ClearCoatRoughness : return {Keys::ClearCoatRoughnessSampler, SurfaceClearCoatRoughness};
			case ComponentType::Subsurface : return {Keys::SubsurfaceSampler, SurfaceSubsurfaceIntensity};
			case ComponentType::SubsurfaceThickness : return {Keys::SubsurfaceThicknessSampler, SurfaceSubsurfaceThickness};
			case ComponentType::Sheen : return {Keys::SheenSampler, SurfaceSheenColor};
			case ComponentType::Anisotropy : return {Keys::AnisotropySampler, SurfaceAnisotropy};
			case ComponentType::Transmission : return {Keys::TransmissionSampler, SurfaceTransmissionFactor};
			case ComponentType::Iridescence : return {Keys::IridescenceSampler, SurfaceIridescenceFactor};
			case ComponentType::ClearCoatNormal : return {Keys::ClearCoatNormalSampler, SurfaceClearCoatNormal};
			case ComponentType::ReflectivityMap : return {Keys::ReflectivityMapSampler, SurfaceReflectivityMap};
			case ComponentType::SpecularColor : return {Keys::SpecularColorSampler, SurfaceSpecularColor};
			case ComponentType::IridescenceThickness : return {Keys::IridescenceThicknessSampler, SurfaceIridescenceThickness};
			case ComponentType::VolumeThickness : return {Keys::VolumeThicknessSampler, SurfaceVolumeThickness};
			case ComponentType::SheenRoughness : return {Keys::SheenRoughnessSampler, SurfaceSheenRoughness};
			default : return {nullptr, nullptr};
		}
	}

	// The pointer returned is never null. A description that gives no texture shows in
	// component->texture() being null, which insertDescribedTexture() tests.
	std::unique_ptr< Component::Texture >
	StandardResource::textureFromDescription (ComponentType type, const Json::Value & data, FillingType fillingType, Channel channel, bool normalMap)
	{
		const auto [sampler, variable] = channelNames(type);

		return std::make_unique< Component::Texture >(sampler, variable, data, fillingType, this->serviceProvider(), channel, normalMap);
	}

	// Takes ownership of the component, so a caller must read what it needs from it before the
	// call. False means the material did not receive the texture, and the flags are then left
	// alone.
	bool
	StandardResource::insertDescribedTexture (ComponentType type, std::unique_ptr< Component::Texture > component)
	{
		// The order counts: the pointer is tested before it is followed, and the component is
		// moved away last, after its texture has been checked.
		if ( component == nullptr || component->texture() == nullptr || !this->addComponent(type, std::move(component)) )
		{
			return false;
		}

		this->enableFlag(TextureEnabled | UsePrimaryTextureCoordinates);

		return true;
	}

	bool
	StandardResource::load (const Json::Value & description)
	{
		// The exit below is the one that skips setLoadSuccess(); once enqueuing has begun, every
		// later return goes through it.
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		/* One unusable value is told and its default used: the material, its meshes and the ground still load. */
		const auto mended = mendedValues(description, this->name());
		// A reference, not a copy: it points into mended or at the argument, and both outlive its
		// use.
		const auto & given = mended.has_value() ? *mended : description;

		/* Pre-baked GPU textures, then packed textures, may take the place of the source maps. */
		Json::Value gpuPlanned;
		// A planned description counts when its planner returns true; otherwise the previous one
		// carries on. gpuPlanned and packed are declared at function level because firstPlan and
		// data may refer to them until the end.
		const auto & firstPlan = this->planGPUTextures(given, gpuPlanned, this->serviceProvider()) ? gpuPlanned : given;
		Json::Value packed;
		// This planner receives the result of the first one, so packing works on what the
		// pre-baked textures have left.
		const auto & data = this->planPackedTextures(firstPlan, packed, this->serviceProvider()) ? packed : firstPlan;

		bool success = this->parseComponents(data);

		// A missing key leaves the dispersion as it is, while a present one that holds no finite
		// number stores 0.
		if ( success && data.isMember("Dispersion") )
		{
			this->setDispersionComponent(finiteFloat(data["Dispersion"]).value_or(0.0F));
		}

		// "Specular" can serve twice. Without a "Roughness" key, a "Specular" of type "Value" with
		// 0.8 gives a roughness of 0.2 in parseRoughness() and then a specular factor of 0.8 here.
		if ( success && !this->parseSpecular(data) )
		{
			TraceError{ClassId} << "Error while parsing the specular component for PBR material '" << this->name() << "' resource from JSON file !";

			success = false;
		}

		success = success && this->parseTextureMaps(data);

		if ( success )
		{
			// Runs after the components so that the plain keys win: with a refraction texture
			// whose "IOR" is 1.33 and a top-level "IOR" of 1.45, the material ends with 1.45.
			this->parseScalars(data);

			if ( m_components.empty() )
			{
				TraceError{ClassId} << "No component could be read from PBR material '" << this->name() << "' resource JSON file !";

				success = false;
			}
		}

		// Linking walks m_components, so it has to wait until every parser has added its textures,
		// and it must be done before the load is declared successful.
		if ( success && !this->linkTextureDependencies() )
		{
			return this->setLoadSuccess(false);
		}

		return this->setLoadSuccess(success);
	}

	// Reads the albedo, then the roughness, then the layers in table order. The first failure ends
	// the reading, but what was already added stays in the material; load() reports the failure as
	// a whole.
	bool
	StandardResource::parseComponents (const Json::Value & description)
	{
		struct Layer
		{
			const char * key;
			ComponentType type;
			const char * word;
		};

		// Albedo and roughness are missing from this table because each can fall back on a second
		// key. "Height" is the one key whose name differs from its component type. The array size
		// is written out and has to grow with each new row, or the row will not compile.
		static constexpr std::array< Layer, 15 > Layers{{
			{"Metalness", ComponentType::Metalness, "metalness"}, {"Normal", ComponentType::Normal, "normal"},
			{"Height", ComponentType::Displacement, "height"}, {"Reflection", ComponentType::Reflection, "reflection"},
			{"Refraction", ComponentType::Refraction, "refraction"}, {"AutoIlluminationColor", ComponentType::AutoIlluminationColor, "auto-illumination"},
			{"Opacity", ComponentType::Opacity, "opacity"}, {"AmbientOcclusion", ComponentType::AmbientOcclusion, "ambient occlusion"},
			{"ReflectivityMap", ComponentType::ReflectivityMap, "reflectivity map"}, {"ClearCoat", ComponentType::ClearCoat, "clear coat"},
			{"Subsurface", ComponentType::Subsurface, "subsurface"}, {"Sheen", ComponentType::Sheen, "sheen"},
			{"Anisotropy", ComponentType::Anisotropy, "anisotropy"}, {"Transmission", ComponentType::Transmission, "transmission"},
			{"Iridescence", ComponentType::Iridescence, "iridescence"}
		}};

		// Always returns false, so that a caller can report and leave in one statement.
		const auto failed = [this, &description] (const char * word) {
			TraceError{ClassId} << "Error while parsing the " << word << " component for PBR material '" << this->name() << "' resource from JSON file !";

			return false;
		};

		if ( !this->parseAlbedo(description) )
		{
			return failed("albedo");
		}

		if ( !this->parseRoughness(description) )
		{
			return failed("roughness");
		}

		for ( const auto & layer : Layers )
		{
			if ( !this->parseLayer(description, layer.key, layer.type, layer.word) )
			{
				return failed(layer.word);
			}
		}

		return true;
	}

	bool
	StandardResource::parseAlbedo (const Json::Value & description)
	{
		// "Albedo" wins when both keys are present; "Diffuse" is then not read. The chosen key is
		// also the one named in the colour messages.
		const char * key = description.isObject() && description.isMember("Albedo") ? "Albedo" : "Diffuse";
		FillingType type{FillingType::None};
		Json::Value data;

		// A failure that left the type at None goes on to the last branch below, whose message
		// names both accepted keys. A failure with a known type returns at once.
		if ( !parseComponentBase(description, key, type, data, false) && type != FillingType::None )
		{
			return false;
		}

		bool read = false;

		if ( type == FillingType::Color )
		{
			read = this->setAlbedoComponent(parseColorComponent(data, keyOf(key, "Data", this->name())));
		}
		else if ( isTextureKind(type) )
		{
			auto component = this->textureFromDescription(ComponentType::Albedo, data, type);
			// Must be asked before the component is moved into insertDescribedTexture();
			// afterwards the pointer is empty.
			const bool volumetric = component->texture() != nullptr && component->texture()->request3DTextureCoordinates();

			read = this->insertDescribedTexture(ComponentType::Albedo, std::move(component));

			if ( read && volumetric )
			{
				this->enableFlag(UseVolumetricTextureCoordinates);
			}

			// The presence of the key turns the alpha test on, even when its number is unusable:
			// the threshold is then 0.5. It is read for a texture and not for a plain colour.
			if ( read && description[key].isMember("AlphaThreshold") )
			{
				this->enableAlphaTest(extra(description[key], "AlphaThreshold", 0.5F));
			}
		}
		else
		{
			// Types that exist but do not suit an albedo, such as Value or Automatic, end here
			// too.
			TraceError{ClassId} << "The albedo component (mandatory) is not present or invalid in PBR material '" << this->name() << "' resource JSON file ! Tried both 'Albedo' and 'Diffuse' keys.";

			return false;
		}

		return read;
	}

	// Tries "Roughness" first and, when that key gives no filling, derives the roughness from
	// "Specular" read as a glossiness, its inverse. A "Roughness" of a wrong type is an error and
	// does not reach the fallback.
	bool
	StandardResource::parseRoughness (const Json::Value & description)
	{
		FillingType type{FillingType::None};
		Json::Value data;

		if ( !parseComponentBase(description, "Roughness", type, data, true) )
		{
			return false;
		}

		const auto & object = description["Roughness"];

		if ( type == FillingType::Value )
		{
			return this->setRoughnessComponent(parseValueComponent(data));
		}

		if ( isTextureKind(type) )
		{
			if ( !this->insertDescribedTexture(ComponentType::Roughness, this->textureFromDescription(ComponentType::Roughness, data, type)) )
			{
				return false;
			}

			// Set after the map was added: "Value" beside a texture is the factor kept with it, 1
			// when missing.
			this->setRoughness(extra(object, "Value", 1.0F));

			return true;
		}

		if ( type != FillingType::None )
		{
			TraceError{ClassId} << "Invalid filling type for PBR material '" << this->name() << "' resource roughness component !";

			return false;
		}

		/* No roughness: the "Specular" fallback (a glossiness). */
		FillingType specularType{FillingType::None};
		Json::Value specular;

		if ( !parseComponentBase(description, "Specular", specularType, specular, true) )
		{
			return false;
		}

		const auto & specularObject = description["Specular"];

		// Neither case gives a glossiness through "Data", so "Shininess" is looked for instead,
		// and 0.5 is used when it is missing or not finite.
		if ( specularType == FillingType::None || specularType == FillingType::Color )
		{
			float roughness = 0.5F;

			if ( specularObject.isObject() && specularObject.isMember("Shininess") )
			{
				if ( const auto shininess = finiteFloat(specularObject["Shininess"]); shininess.has_value() )
				{
					// Clamps to 0..1 and inverts: a shininess of 0.3 gives 0.7, 25 gives 0 and -2
					// gives 1.
					roughness = *shininess < 0.0F ? 1.0F : 1.0F - std::min(*shininess, 1.0F);
				}
			}

			static_cast< void >(this->setRoughnessComponent(roughness));

			return true;
		}

		if ( specularType == FillingType::Value )
		{
			// A glossiness of 0.8 becomes a roughness of 0.2.
			return this->setRoughnessComponent(1.0F - parseValueComponent(specular));
		}

		if ( isTextureKind(specularType) )
		{
			if ( !this->insertDescribedTexture(ComponentType::Roughness, this->textureFromDescription(ComponentType::Roughness, specular, specularType)) )
			{
				return false;
			}

			// The texels are not inverted here; this flag records that the roughness map holds
			// glossiness. It is set after the insertion succeeded, and the "Value" factor below is
			// stored as it is, without the 1 - x used for a plain value.
			m_roughnessMapIsGlossiness = true;
			this->setRoughness(extra(specularObject, "Value", 1.0F));

			return true;
		}

		TraceError{ClassId} << "Invalid filling type for PBR material '" << this->name() << "' resource roughness component (from Specular fallback) !";

		return false;
	}

	// Works in three stages: an absent layer returns early, a texture is built and inserted the
	// same way for each type, then the switch stores the factors that belong to the type. A case
	// therefore finds its texture already in m_components, and one that refuses textures would
	// have to do so before that insertion.
	bool
	StandardResource::parseLayer (const Json::Value & description, const char * key, ComponentType type, const char * word)
	{
		FillingType filling{FillingType::None};
		Json::Value data;

		if ( !parseComponentBase(description, key, filling, data, true) )
		{
			return false;
		}

		// A null value when the key is absent; the early return on None below keeps the switch
		// from using it in that case.
		const auto & object = description[key];
		const bool texture = isTextureKind(filling);
		const auto refused = [this, word] {
			TraceError{ClassId} << "Invalid filling type for PBR material '" << this->name() << "' resource " << word << " component !";

			return false;
		};

		if ( filling == FillingType::None )
		{
			// Metalness is the one layer that gets an explicit default component when absent, a
			// value of 0. The others are simply not added.
			if ( type == ComponentType::Metalness )
			{
				static_cast< void >(this->setMetalnessComponent(0.0F));
			}

			return true;
		}

		if ( texture )
		{
			// The last argument marks tangent-space data for the Normal layer alone; every layer
			// read here takes the red channel.
			if ( !this->insertDescribedTexture(type, this->textureFromDescription(type, data, filling, Channel::Red, type == ComponentType::Normal)) )
			{
				return false;
			}
		}

		switch ( type )
		{
			case ComponentType::Metalness :
				if ( filling == FillingType::Value )
				{
					return this->setMetalnessComponent(parseValueComponent(data));
				}

				if ( texture )
				{
					this->setMetalness(extra(object, "Value", 1.0F));

					return true;
				}

				return refused();

			case ComponentType::Normal :
				if ( texture )
				{
					this->setNormalScale(extra(object, "Scale", 1.0F));

					return true;
				}

				return refused();

			case ComponentType::Displacement :
				if ( !texture )
				{
					return refused();
				}

				m_hasHeightMap = true;
				this->setHeightScale(extra(object, "Scale", 0.02F));

				if ( object.isMember("ParallaxIterations") )
				{
					// A wrong type costs a warning, not the load, and the iteration count the
					// material already has is kept.
					if ( const auto iterations = Base::FastJSON::asValue< int >(object["ParallaxIterations"]); iterations.has_value() )
					{
						this->setParallaxIterations(*iterations);
					}
					else
					{
						TraceWarning{ClassId} << "Material '" << this->name() << "' : '" << "ParallaxIterations" << "' must be an integer, ignored !";
					}
				}

				if ( object.isMember("ParallaxHandover") )
				{
					const auto & handover = object["ParallaxHandover"];
					// The size is checked before the entries are read, and further entries are
					// ignored: [5, 20, 9] is read as 5 and 20. Both numbers must be finite, as the
					// pair is set together or not at all.
					const auto start = handover.isArray() && handover.size() >= 2 ? finiteFloat(handover[0]) : std::nullopt;
					const auto end = handover.isArray() && handover.size() >= 2 ? finiteFloat(handover[1]) : std::nullopt;

					if ( start.has_value() && end.has_value() )
					{
						this->setParallaxHandover(*start, *end);
					}
					else
					{
						TraceWarning{ClassId} << "Material '" << this->name() << "' : '" << "ParallaxHandover" << "' must be [start, end] in metres, ignored !";
					}
				}

				return true;

			case ComponentType::Reflection :
				// A plain value adds no reflection texture: it sets the reflectivity for
				// post-processing. The result of the setter is dropped, so a refusal there does
				// not fail the load.
				if ( filling == FillingType::Value )
				{
					static_cast< void >(this->setPostProcessReflectivity(parseValueComponent(data)));

					return true;
				}

				if ( filling == FillingType::Automatic )
				{
					// "Automatic" takes the environment's cubemap and needs no "Data" texture.
					// Here too the setter's result does not decide the load.
					static_cast< void >(this->setReflectionComponentFromEnvironmentCubemap(extra(object, "IBLIntensity", 1.0F)));

					return true;
				}

				if ( texture )
				{
					m_reflectionFromTexture = true;
					this->setReflectionAmount(extra(object, "Amount", 1.0F));

					return true;
				}

				return refused();

			case ComponentType::Refraction :
				if ( filling == FillingType::Automatic )
				{
					static_cast< void >(this->setRefractionComponentFromEnvironmentCubemap(extra(object, "IOR", 1.5F)));

					return true;
				}

				if ( texture )
				{
					this->setIOR(extra(object, "IOR", 1.5F));
					this->setRefractionAmount(extra(object, "Amount", 1.0F));

					return true;
				}

				return refused();

			case ComponentType::AutoIlluminationColor :
				if ( filling == FillingType::Color )
				{
					// "Amount" defaults to 0 for this layer, unlike the 1 used by most others, and
					// the texture branch below does the same. A description has to give "Amount"
					// to get another value.
					return this->setAutoIlluminationComponent(parseColorComponent(data, keyOf(key, "Data", this->name())), extra(object, "Amount", 0.0F));
				}

				if ( texture )
				{
					// White leaves the colour of the texture untinted.
					this->setAutoIlluminationColor({1.0F, 1.0F, 1.0F, 1.0F});
					this->setAutoIlluminationAmount(extra(object, "Amount", 0.0F));

					return true;
				}

				return refused();

			case ComponentType::Opacity :
				if ( filling == FillingType::Value )
				{
					return this->setOpacityComponent(parseValueComponent(data));
				}

				if ( !texture )
				{
					return refused();
				}

				this->enableFlag(OpacityEnabled);
				this->setOpacity(extra(object, "Amount", 1.0F));

				// The key chooses between two ways of drawing: with "AlphaThreshold" the texture
				// is alpha-tested, without it the material is blended. Both are never enabled here
				// together.
				if ( object.isMember("AlphaThreshold") )
				{
					this->enableAlphaTest(extra(object, "AlphaThreshold", 0.5F));
				}
				else
				{
					this->enableBlending(BlendingMode::Normal);
				}

				return true;

			case ComponentType::AmbientOcclusion :
				if ( texture )
				{
					this->setAOIntensity(extra(object, "Amount", 1.0F));

					return true;
				}

				return refused();

			case ComponentType::ReflectivityMap :
				// This map has no factor of its own: the insertion above has done the work.
				return texture ? true : refused();

			case ComponentType::ClearCoat :
				if ( filling == FillingType::Value )
				{
					return this->setClearCoatComponent(parseValueComponent(data), extra(object, "Roughness", 0.0F));
				}

				if ( texture )
				{
					this->setClearCoatFactor(extra(object, "Value", 1.0F));
					this->setClearCoatRoughness(extra(object, "Roughness", 0.0F));

					return true;
				}

				return refused();

			case ComponentType::Subsurface :
			{
				bool read = false;

				if ( filling == FillingType::Value )
				{
					read = this->setSubsurfaceComponent(parseValueComponent(data), extra(object, "Radius", 1.0F), extraColor(object, "Color", DefaultSubsurfaceColor, keyOf("Subsurface", "Color", this->name())));
				}
				else if ( texture )
				{
					this->setSubsurfaceIntensity(extra(object, "Value", 1.0F));
					// A negative radius becomes 0, for example -2 is stored as 0. The "Value"
					// branch leaves its radius to setSubsurfaceComponent().
					this->setSubsurfaceRadius(std::max(extra(object, "Radius", 1.0F), 0.0F));
					this->setSubsurfaceColor(extraColor(object, "Color", DefaultSubsurfaceColor, keyOf("Subsurface", "Color", this->name())));
					read = true;
				}
				else
				{
					return refused();
				}

				if ( !read )
				{
					return false;
				}

				// The thickness map has its own top-level key but is read here alone, so
				// "SubsurfaceThickness" without a readable "Subsurface" has no effect.
				FillingType thicknessType{FillingType::None};
				Json::Value thickness;

				if ( parseComponentBase(description, "SubsurfaceThickness", thicknessType, thickness, true) && thicknessType != FillingType::None )
				{
					return this->insertDescribedTexture(ComponentType::SubsurfaceThickness, this->textureFromDescription(ComponentType::SubsurfaceThickness, thickness, thicknessType));
				}

				return true;
			}

			case ComponentType::Sheen :
				if ( filling == FillingType::Color )
				{
					return this->setSheenComponent(parseColorComponent(data, keyOf(key, "Data", this->name())), extra(object, "Roughness", 0.5F));
				}

				if ( texture )
				{
					this->setSheenColor(extraColor(object, "Color", {0.0F, 0.0F, 0.0F, 1.0F}, keyOf("Sheen", "Color", this->name())));
					this->setSheenRoughness(extra(object, "Roughness", 0.5F));

					return true;
				}

				return refused();

			case ComponentType::Anisotropy :
				if ( filling == FillingType::Value )
				{
					return this->setAnisotropyComponent(parseValueComponent(data), extra(object, "Rotation", 0.0F));
				}

				if ( texture )
				{
					// Beside a map the strength defaults to 0.5, not to the 1 that most other
					// textured layers use.
					this->setAnisotropy(extra(object, "Value", 0.5F));
					this->setAnisotropyRotation(extra(object, "Rotation", 0.0F));

					return true;
				}

				return refused();

			case ComponentType::Transmission :
			{
				// Read before the type is known because the value and the texture branches both
				// need these three.
				const auto attenuation = extraColor(object, "AttenuationColor", DefaultAttenuationColor, keyOf("Transmission", "AttenuationColor", this->name()));
				const float distance = extra(object, "AttenuationDistance", 1.0F);
				const float thickness = extra(object, "Thickness", 1.0F);

				if ( filling == FillingType::Value )
				{
					// Needs a real boolean: a 1 counts as false. isBool() also covers the missing
					// key, which reads as null. It is asked for a plain value and not for a
					// texture.
					const bool screenSpace = object["ScreenSpace"].isBool() && object["ScreenSpace"].asBool();
					const float factor = parseValueComponent(data);

					return screenSpace ? this->setTransmissionComponentFromGrabPass(factor, attenuation, distance, thickness) : this->setTransmissionComponent(factor, attenuation, distance, thickness);
				}

				if ( texture )
				{
					this->setAttenuationColor(attenuation);
					this->setAttenuationDistance(distance);
					this->setThicknessFactor(thickness);
					this->setTransmissionFactor(extra(object, "Value", 1.0F));

					return true;
				}

				return refused();
			}

			case ComponentType::Iridescence :
				// The type is refused first, so that below this point whatever is not a Value is a
				// texture.
				if ( filling != FillingType::Value && !texture )
				{
					return refused();
				}

				{
					const float ior = extra(object, "IOR", 1.3F);
					const float thicknessMinimum = extra(object, "ThicknessMin", 100.0F);
					const float thicknessMaximum = extra(object, "ThicknessMax", 400.0F);

					if ( filling == FillingType::Value )
					{
						return this->setIridescenceComponent(parseValueComponent(data), ior, thicknessMinimum, thicknessMaximum);
					}

					this->setIridescenceFactor(extra(object, "Value", 1.0F));
					this->setIridescenceIOR(ior);
					this->setIridescenceThicknessMin(thicknessMinimum);
					this->setIridescenceThicknessMax(thicknessMaximum);

					return true;
				}

			default :
				return refused();
		}
	}

	// Reads the specular factor and its optional colour. An absent key is a success and changes
	// nothing, whereas a present one must be of the type "Value", or the whole load fails.
	bool
	StandardResource::parseSpecular (const Json::Value & description)
	{
		if ( !description.isObject() || !description.isMember("Specular") )
		{
			return true;
		}

		const auto & object = description["Specular"];

		// The tests are ordered so that each makes the next one valid: "Type" is looked up in an
		// object and compared once it is known to be a string.
		if ( !object.isObject() || !object["Type"].isString() || object["Type"].asString() != "Value" )
		{
			TraceError{ClassId} << "The '" << "Specular" << "' component only takes the type 'Value' (KHR_materials_specular's factor) !";

			return false;
		}

		// In load(), mendedValues() has already removed a "Value" whose "Data" is present but not
		// finite, so this mostly answers a missing "Data".
		const auto factor = finiteFloat(object["Data"]);

		if ( !factor.has_value() )
		{
			TraceError{ClassId} << "The '" << "Specular" << "' factor must be a finite number !";

			return false;
		}

		this->setSpecularFactor(*factor);

		if ( object.isMember("Color") )
		{
			if ( !object["Color"].isArray() )
			{
				TraceError{ClassId} << "The '" << "Specular" << "' color must be a JSON array !";

				return false;
			}

			this->writeColor(SpecularColorFactor, parseColorComponent(object["Color"], keyOf("Specular", "Color", this->name())));
		}

		return true;
	}

	// Reads the maps that stand under a top-level key of their own and carry no factors. Each is
	// optional, but one that is present and unreadable fails the load.
	bool
	StandardResource::parseTextureMaps (const Json::Value & description)
	{
		struct Map
		{
			const char * key;
			ComponentType type;
			Channel channel;
			bool normalMap;
		};

		// The two thickness maps read the green channel, where glTF's iridescence and volume
		// extensions store them. ClearCoatNormal is the one map here marked as a normal map.
		static constexpr std::array< Map, 6 > Maps{{
			{"ClearCoatRoughness", ComponentType::ClearCoatRoughness, Channel::Red, false},
			{"ClearCoatNormal", ComponentType::ClearCoatNormal, Channel::Red, true},
			{"SpecularColor", ComponentType::SpecularColor, Channel::Red, false},
			{"IridescenceThickness", ComponentType::IridescenceThickness, Channel::Green, false},
			{"VolumeThickness", ComponentType::VolumeThickness, Channel::Green, false},
			{"SheenRoughness", ComponentType::SheenRoughness, Channel::Red, false}
		}};

		for ( const auto & map : Maps )
		{
			FillingType type{FillingType::None};
			Json::Value data;
			bool read = parseComponentBase(description, map.key, type, data, true);

			// A missing key arrives here with read true and the type None: nothing is inserted and
			// the loop moves to the next map.
			if ( read && type != FillingType::None )
			{
				read = this->insertDescribedTexture(map.type, this->textureFromDescription(map.type, data, type, map.channel, map.normalMap));

				if ( !read )
				{
					TraceError{ClassId} << "Unable to create the '" << map.key << "' texture map of material '" << this->name() << "' !";
				}
			}

			if ( !read )
			{
				TraceError{ClassId} << "Error while parsing the '" << map.key << "' texture map for PBR material '" << this->name() << "' resource from JSON file !";

				return false;
			}
		}

		return true;
	}

	// Needs an object, since isMember() is called without a check; load() calls it after the
	// components were read from the same description.
	void
	StandardResource::parseScalars (const Json::Value & description)
	{
		/* A key that is missing changes nothing; one that holds no number (or one beyond the float range) stores the default. */
		const auto scalar = [&description] (const char * key, float defaultValue) -> std::optional< float > {
			if ( !description.isMember(key) )
			{
				return std::nullopt;
			}

			// For instance, a "FogResponse" that holds an array stores 1, which replaces whatever
			// the material had before.
			return finiteFloat(description[key]).value_or(defaultValue);
		};

		if ( const auto value = scalar("IOR", 1.5F); value.has_value() )
		{
			this->setIOR(*value);
		}

		if ( const auto value = scalar("EmissiveStrength", 1.0F); value.has_value() )
		{
			// Negative strengths are stored as 0: -3 gives 0, while 2.5 stays 2.5.
			this->writeProperties(EmissiveStrength, {*value > 0.0F ? *value : 0.0F});
		}

		if ( const auto value = scalar("FogResponse", 1.0F); value.has_value() )
		{
			this->setFogResponse(*value);
		}

		if ( const auto value = scalar("DoFMask", 1.0F); value.has_value() )
		{
			this->setDoFMask(*value);
		}

		if ( const auto value = scalar("AOResponse", 1.0F); value.has_value() )
		{
			this->setAOResponse(*value);
		}

		if ( description.isMember("LightFace") )
		{
			// Unlike the numbers above, a wrong type here does not store a default: the current
			// setting is kept and a warning is given.
			if ( description["LightFace"].isBool() )
			{
				this->setLightFace(description["LightFace"].asBool());
			}
			else
			{
				TraceWarning{ClassId} << "The key '" << "LightFace" << "' of material '" << this->name() << "' is not a boolean, ignored !";
			}
		}
	}

	// Makes the material depend on the textures its components use. It stops at the first refusal,
	// and load() then marks the material as failed.
	bool
	StandardResource::linkTextureDependencies ()
	{
		for ( const auto & [type, component] : m_components )
		{
			const auto texture = component->textureResource();

			// Components made of a plain value or colour have no texture to wait for and are
			// passed over.
			if ( component->type() != Component::Kind::Texture || texture == nullptr )
			{
				continue;
			}

			if ( !this->addDependency(texture) )
			{
				TraceError{ClassId} << "Unable to link the texture '" << texture->name() << "' dependency to PBR material '" << this->name() << "' !";

				return false;
			}
		}

		return true;
	}
}
