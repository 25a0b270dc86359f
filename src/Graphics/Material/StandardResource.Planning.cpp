/*
 * Rewrites a material's JSON description so that baked or packed textures are read where they can
 * replace source images, and resolves the sources declared from code. Both planning methods share
 * one contract: true means the output holds a complete description to use, false means the input
 * stays valid as it is. The setters only validate and collect entries in m_sourcesDescription.
 * onLoadFinishing() then takes that description, plans GPU textures first and packing second,
 * parses the result into components and links their textures as dependencies.
 */
#include "StandardResource.hpp"

#include <array>
#include <cmath>
#include <set>
#include <string_view>
#include <vector>

#include "Base/FastJSON.hpp"
#include "Graphics/CompressedImageResource.hpp"
#include "Graphics/GPUTextureSet.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/TexturePacker.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Resources/Container.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"

/* The standard material's texture planning: pre-baked GPU texture sets and packed textures take the place of the
 * source maps of a description, and the sources that code declares become components when the load finishes. */

namespace Ovl::Graphics::Material
{
	namespace
	{
		using Base::PixelFactory::TexturePurpose;

		/** @brief The maps a GPU texture set can serve, in planning order. */
		constexpr std::array< std::pair< const char *, TexturePurpose >, 8 > GPUTextureMaps{{
			{"Albedo", TexturePurpose::Color}, {"Opacity", TexturePurpose::Opacity}, {"Normal", TexturePurpose::NormalGL},
			{"AmbientOcclusion", TexturePurpose::AmbientOcclusion}, {"Roughness", TexturePurpose::Roughness},
			{"Metalness", TexturePurpose::Metalness}, {"Height", TexturePurpose::Displacement}, {"AutoIlluminationColor", TexturePurpose::Emission}
		}};

		/** @brief The maps the packer may pack, in planning order. */
		constexpr std::array< std::pair< const char *, ComponentType >, 6 > PackableMaps{{
			{"Albedo", ComponentType::Albedo}, {"Opacity", ComponentType::Opacity}, {"AmbientOcclusion", ComponentType::AmbientOcclusion},
			{"Roughness", ComponentType::Roughness}, {"Metalness", ComponentType::Metalness}, {"Height", ComponentType::Displacement}
		}};

		constexpr auto CheckGPUTexturesKey{"Core/Graphics/Texture/CheckGPUTextures"};
		constexpr auto PackedPrefix{"Packed/"};

		/** @brief Whether a member of the description is a texture component object. */
		bool
		isTextureObject (const Json::Value & description, const char * key)
		{
			// The type test has to come first, because JsonCpp raises an error when a member is
			// looked up in a value such as a string or an array. Further down, a missing "Type" or
			// "Data" reads as null and simply fails its test.
			if ( !description.isObject() || !description.isMember(key) )
			{
				return false;
			}

			const auto & object = description[key];

			return object.isObject() && object["Type"].isString() && object["Type"].asString() == "Texture" && object["Data"].isObject();
		}
	}

	// Works map by map: one that the set cannot serve keeps its source while the others are
	// replaced. A missing container or set is an ordinary reason to return false.
	bool
	StandardResource::planGPUTextures (const Json::Value & input, Json::Value & output, Resources::AbstractServiceProvider & serviceProvider) const
	{
		auto * compressedImages = serviceProvider.container< CompressedImageResource >();
		auto * textures = serviceProvider.container< TextureResource::Texture2D >();

		if ( compressedImages == nullptr || textures == nullptr || !input.isObject() )
		{
			return false;
		}

		// The material's own name is the default set name, so a set baked under that name is found
		// without any key in the description.
		std::string setName = this->name();

		if ( input.isMember("TextureSet") )
		{
			// A malformed key ends the planning instead of falling back to the material's name,
			// which could pick up a set the description did not ask for.
			if ( !input["TextureSet"].isString() || input["TextureSet"].asString().empty() )
			{
				TraceError{ClassId} << "The key '" << "TextureSet" << "' of the material '" << this->name() << "' must be a non-empty string: the material uses its sources.";

				return false;
			}

			setName = input["TextureSet"].asString();
		}

		const auto set = GPUTextureSet::find(*compressedImages, setName);

		if ( set.empty() )
		{
			return false;
		}

		const auto * images = serviceProvider.container< ImageResource >();
		// Without an image container there is nothing to compare with, so the setting is not read
		// and the baked textures are used unchecked.
		const bool checking = images != nullptr && serviceProvider.primaryServices().settings().getOrSetDefault< bool >(CheckGPUTexturesKey, true);
		GPUTextureSet::HashMemo memo;
		std::set< std::string > warned;
		bool replaced = false;

		for ( const auto & [key, purpose] : GPUTextureMaps )
		{
			const auto * slot = set.slot(purpose);

			// A set never adds a map: a purpose it serves is ignored unless the description
			// already has a texture object under that key.
			if ( slot == nullptr || !isTextureObject(input, key) )
			{
				continue;
			}

			if ( checking )
			{
				std::string detail;
				// The reason is part of the warning key. If one texture serves roughness and
				// metalness and both are stale for the same reason, one warning appears; two
				// different reasons give two.
				const auto verdict = GPUTextureSet::check(*slot, input[key]["Data"], *images, memo, detail);
				/* One warning per texture and reason in a planning. */
				const bool firstTime = (verdict == GPUTextureSet::CheckResult::Stale || verdict == GPUTextureSet::CheckResult::NoFingerprint) && warned.insert(slot->name + "|" + detail).second;

				if ( verdict == GPUTextureSet::CheckResult::Stale )
				{
					if ( firstTime )
					{
						TraceWarning{ClassId} << "Material '" << this->name() << "': the GPU texture '" << slot->name << "' is stale (" << detail << "): what it serves for this reason uses its sources for this run. Bake it again (graphics § 40).";
					}

					// Outside the firstTime test on purpose of effect: a second map on the same
					// stale texture must also return to its source, although it gives no further
					// warning.
					continue;
				}

				// Unlike a stale texture, one without a fingerprint is still used; the warning is
				// the only consequence.
				if ( verdict == GPUTextureSet::CheckResult::NoFingerprint && firstTime )
				{
					TraceWarning{ClassId} << "Material '" << this->name() << "': the GPU texture '" << slot->name << "' has no bake fingerprint, it cannot be checked against its sources (graphics § 40).";
				}
			}

			const auto texture = GPUTextureSet::texture(*textures, *compressedImages, *slot);

			if ( texture == nullptr )
			{
				continue;
			}

			// The copy waits for the first real replacement, so the output is untouched whenever
			// the method returns false.
			if ( !replaced )
			{
				output = input;
				replaced = true;
			}

			// Only the members tied to the source image change. The UV channel, scale and offset
			// stay, as do values beside "Data" such as an amount.
			auto & data = output[key]["Data"];
			data["Name"] = texture->name();
			// The flip described the source image. Left in place, it would be applied to the baked
			// normal map, which is requested under the NormalGL purpose.
			data.removeMember("FlipNormalMapY");

			// A single-channel slot says where its value lies: a firstChannel of 1 becomes a
			// SourceChannel of 1. With more channels, a SourceChannel left from the source would
			// select the wrong data, so it is removed.
			if ( slot->channelCount == 1 )
			{
				data["SourceChannel"] = slot->firstChannel;
			}
			else
			{
				data.removeMember("SourceChannel");
			}
		}

		return replaced;
	}

	// Gathers the maps that can be packed, lets the packer combine them and points the description
	// at the results. An unsuitable map is skipped, not reported, and keeps its source.
	bool
	StandardResource::planPackedTextures (const Json::Value & input, Json::Value & output, Resources::AbstractServiceProvider & serviceProvider) const
	{
		const TexturePacker packer{serviceProvider};
		auto * images = serviceProvider.container< ImageResource >();

		if ( images == nullptr || serviceProvider.container< TextureResource::Texture2D >() == nullptr || !packer.enabled() || !input.isObject() )
		{
			return false;
		}

		std::vector< PackSource > sources;
		std::array< const char *, PackableMaps.size() > keys{};

		for ( const auto & [key, type] : PackableMaps )
		{
			if ( !isTextureObject(input, key) )
			{
				continue;
			}

			const auto & data = input[key]["Data"];

			// A false flag has no effect and is accepted. A true or non-boolean one leaves the map
			// out.
			if ( data.isMember("FlipNormalMapY") && (!data["FlipNormalMapY"].isBool() || data["FlipNormalMapY"].asBool()) )
			{
				continue;
			}

			if ( !data["Name"].isString() )
			{
				continue;
			}

			const auto name = data["Name"].asString();

			// Prevents an already packed image from being packed again. A name unknown to the
			// image container is left alone too, as can happen with a texture name written by
			// planGPUTextures().
			if ( name.starts_with(PackedPrefix) || !images->isResourceExists(name) )
			{
				continue;
			}

			uint8_t channel = 0;

			if ( data.isMember("SourceChannel") )
			{
				const auto sourceChannel = Base::FastJSON::asValue< unsigned int >(data["SourceChannel"]);

				// Valid channels are 0 to 3, so 4 or an unreadable value excludes the map before
				// the narrowing cast.
				if ( !sourceChannel.has_value() || *sourceChannel >= 4 )
				{
					continue;
				}

				channel = static_cast< uint8_t >(*sourceChannel);
			}

			// Only members that are present are copied, so equal strings mean equal sampling
			// settings. The reverse does not hold: an absent "Channel" and an explicit 0 give
			// different strings.
			Json::Value sampling{Json::objectValue};

			for ( const auto * member : {"Channel", "UVW", "UVWOffset"} )
			{
				if ( data.isMember(member) )
				{
					sampling[member] = data[member];
				}
			}

			keys[sources.size()] = key;
			sources.push_back({images->getResource(name, true), Base::FastJSON::stringify(sampling), type, channel});
		}

		if ( sources.empty() )
		{
			return false;
		}

		const auto results = packer.pack(sources, this->name());

		if ( results.empty() )
		{
			return false;
		}

		output = input;

		for ( const auto & result : results )
		{
			// Leads from the component type back to the JSON key, which can differ: Displacement
			// is stored under "Height". A result without a texture is skipped and its map keeps
			// the source name.
			const auto found = std::ranges::find(PackableMaps, result.type, &std::pair< const char *, ComponentType >::second);

			if ( found == PackableMaps.end() || result.texture == nullptr )
			{
				continue;
			}

			/* The component finds the packed 2D texture by its own name (the composed image's name is not one). */
			auto & data = output[found->first]["Data"];
			data["Name"] = result.texture->name();

			// A scalar map must read the channel the packer assigned, not the one it had in its
			// source: a result on channel 2 writes a SourceChannel of 2.
			if ( result.type != ComponentType::Albedo )
			{
				data["SourceChannel"] = result.channel;
			}
		}

		// Still correct if every result was skipped, since the output is then a plain copy of the
		// input.
		return true;
	}

	// Stores one source in the same JSON shape a description file uses, so that planning and
	// parsing treat both alike. The component argument may already carry values such as "Amount".
	// A refused source leaves m_sourcesDescription unchanged.
	bool
	StandardResource::declareSource (const char * key, ComponentType type, const TextureSource & source, Json::Value component, bool enableAlpha)
	{
		if ( source.name.empty() )
		{
			TraceError{ClassId} << "Material '" << this->name() << "': the " << key << " source has no image name !";

			return false;
		}

		const auto finite = [] (const Vector2 & vector) { return std::isfinite(vector[0]) && std::isfinite(vector[1]); };

		if ( !finite(source.uvScale) || !finite(source.uvOffset) )
		{
			TraceError{ClassId} << "Material '" << this->name() << "': the " << key << " source has a non-finite UV scale or offset !";

			return false;
		}

		// Looks at resolved components and at sources still waiting, since a declared one becomes
		// a component only in onLoadFinishing().
		if ( m_components.contains(type) || m_sourcesDescription.isMember(key) )
		{
			TraceError{ClassId} << "Material '" << this->name() << "': its " << key << " component is already set !";

			return false;
		}

		Json::Value data{Json::objectValue};
		data["Name"] = source.name;

		// Members are written only when they differ from the default. A plain source thus yields
		// just its name, which also keeps its sampling string empty of settings during packing.
		if ( source.sourceChannel != 0 )
		{
			data["SourceChannel"] = source.sourceChannel;
		}

		if ( source.uvChannel != 0 )
		{
			data["Channel"] = source.uvChannel;
		}

		// The third number is the neutral one for its kind: a scale of (2, 2) is stored as [2, 2,
		// 1], and an offset of (0.5, 0) below as [0.5, 0, 0].
		if ( source.uvScale[0] != 1.0F || source.uvScale[1] != 1.0F )
		{
			Json::Value scale{Json::arrayValue};
			scale.append(source.uvScale[0]);
			scale.append(source.uvScale[1]);
			scale.append(1.0F);
			data["UVW"] = scale;
		}

		if ( source.uvOffset[0] != 0.0F || source.uvOffset[1] != 0.0F )
		{
			Json::Value offset{Json::arrayValue};
			offset.append(source.uvOffset[0]);
			offset.append(source.uvOffset[1]);
			offset.append(0.0F);
			data["UVWOffset"] = offset;
		}

		if ( source.flipNormalMapY )
		{
			data["FlipNormalMapY"] = true;
		}

		if ( enableAlpha )
		{
			data["EnableAlpha"] = true;
		}

		component["Type"] = "Texture";
		component["Data"] = data;
		m_sourcesDescription[key] = component;

		return true;
	}

	// Puts the value beside "Data", not inside it: a normal scale of 0.8 gives "Scale": 0.8 next
	// to "Type" and "Data". A NaN or infinite value is refused before anything is stored.
	bool
	StandardResource::declareValuedSource (const char * key, ComponentType type, const TextureSource & source, const char * valueKey, float value)
	{
		if ( !std::isfinite(value) )
		{
			return false;
		}

		Json::Value component{Json::objectValue};
		component[valueKey] = value;

		return this->declareSource(key, type, source, component, false);
	}

	bool
	StandardResource::setAlbedoComponent (const TextureSource & source, bool enableAlpha)
	{
		return this->declareSource("Albedo", ComponentType::Albedo, source, Json::Value{Json::objectValue}, enableAlpha);
	}

	// The key given in each of these setters must also stand in the Kinds table of
	// onLoadFinishing(), otherwise the source would be stored and then passed over.
	bool StandardResource::setOpacityComponent (const TextureSource & source, float amount) { return this->declareValuedSource("Opacity", ComponentType::Opacity, source, "Amount", amount); }
	bool StandardResource::setNormalComponent (const TextureSource & source, float scale) { return this->declareValuedSource("Normal", ComponentType::Normal, source, "Scale", scale); }
	bool StandardResource::setAmbientOcclusionComponent (const TextureSource & source, float amount) { return this->declareValuedSource("AmbientOcclusion", ComponentType::AmbientOcclusion, source, "Amount", amount); }
	bool StandardResource::setRoughnessComponent (const TextureSource & source, float value) { return this->declareValuedSource("Roughness", ComponentType::Roughness, source, "Value", value); }
	bool StandardResource::setMetalnessComponent (const TextureSource & source, float value) { return this->declareValuedSource("Metalness", ComponentType::Metalness, source, "Value", value); }
	bool StandardResource::setHeightComponent (const TextureSource & source, float scale) { return this->declareValuedSource("Height", ComponentType::Displacement, source, "Scale", scale); }
	bool StandardResource::setAutoIlluminationComponent (const TextureSource & source, float amount) { return this->declareValuedSource("AutoIlluminationColor", ComponentType::AutoIlluminationColor, source, "Amount", amount); }

	// Has an effect only together with declared sources, because planning replaces existing maps.
	// A later call overwrites the earlier name.
	bool
	StandardResource::setTextureSet (const std::string & name)
	{
		if ( name.empty() )
		{
			TraceError{ClassId} << "Material '" << this->name() << "': an empty texture set name is refused !";

			return false;
		}

		m_sourcesDescription["TextureSet"] = name;

		return true;
	}

	bool
	StandardResource::onLoadFinishing ()
	{
		if ( m_sourcesDescription.empty() )
		{
			return true;
		}

		// The pending description is emptied before any work, so a second call does not resolve
		// the same sources again, even after a failure.
		const Json::Value declared = m_sourcesDescription;
		m_sourcesDescription = Json::Value{Json::objectValue};

		auto & provider = this->serviceProvider();
		Json::Value gpuPlanned;
		// Each plan is a reference to one of the local values, not a copy, so those values must
		// live until the parsing below is done. Packing comes second and therefore sees the names
		// the GPU plan put in.
		const auto & firstPlan = this->planGPUTextures(declared, gpuPlanned, provider) ? gpuPlanned : declared;
		Json::Value packed;
		const auto & plan = this->planPackedTextures(firstPlan, packed, provider) ? packed : firstPlan;

		/* The code-declared kinds, in resolving order, with the layer word of their reading. */
		struct Kind
		{
			const char * key;
			ComponentType type;
			const char * word;
		};

		static constexpr std::array< Kind, 8 > Kinds{{
			{"Albedo", ComponentType::Albedo, "albedo"}, {"Opacity", ComponentType::Opacity, "opacity"},
			{"Normal", ComponentType::Normal, "normal"}, {"AmbientOcclusion", ComponentType::AmbientOcclusion, "ambient occlusion"},
			{"Roughness", ComponentType::Roughness, "roughness"}, {"Metalness", ComponentType::Metalness, "metalness"},
			{"Height", ComponentType::Displacement, "height"}, {"AutoIlluminationColor", ComponentType::AutoIlluminationColor, "auto-illumination"}
		}};

		// Albedo and roughness have parsers of their own; the rest share parseLayer(). The return
		// type is deduced, so the three calls must return the same type.
		const auto parse = [this, &plan] (const Kind & kind) {
			switch ( kind.type )
			{
				case ComponentType::Albedo : return this->parseAlbedo(plan);
				case ComponentType::Roughness : return this->parseRoughness(plan);
				default : return this->parseLayer(plan, kind.key, kind.type, kind.word);
			}
		};

		for ( const auto & kind : Kinds )
		{
			if ( !plan.isMember(kind.key) )
			{
				continue;
			}

			if ( !parse(kind) )
			{
				TraceError{ClassId} << "Material '" << this->name() << "': unable to resolve its " << kind.key << " source !";

				return false;
			}

			const auto * texture = this->textureComponent(kind.type);

			// Parsing can succeed without producing a texture component, but a source declared
			// from code has to end as one, and the dependency below needs its texture.
			if ( texture == nullptr )
			{
				TraceError{ClassId} << "Material '" << this->name() << "': its " << kind.key << " source made no texture component !";

				return false;
			}

			// The first source that cannot be linked fails the load. Components resolved before it
			// are not removed here.
			if ( !this->addDependency(texture->textureResource()) )
			{
				TraceError{ClassId} << "Material '" << this->name() << "': unable to link the texture of its " << kind.key << " source !";

				return false;
			}
		}

		return true;
	}
}
