/*
 * Merges separate maps of a material into the channels of shared textures. pack() filters the
 * sources, plan() chooses the groups of PackGroups that have enough members read at one UV, and
 * packGroup() turns each choice into a recipe, then an image, then a texture, both requested from
 * the resource containers by a name made from the recipe. The group label links these steps, as
 * each one finds its group again through it. A group that cannot be packed is simply absent from
 * the result, and its maps stay separate textures.
 */
#include "TexturePacker.hpp"

#include <algorithm>

#include "Graphics/ImageResource.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "PrimaryServices.hpp"
#include "Resources/AbstractServiceProvider.hpp"
#include "Resources/Container.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using Base::PixelFactory::Channel;

		/** @brief Whether a source offers a usable map: an image that is not the image store's default. */
		bool
		offersMap (const PackSource & source) noexcept
		{
			return source.image != nullptr && source.image->name() != Resources::Default;
		}

		/** @brief The first source offering a map of that component, or null. */
		const PackSource *
		findSource (std::span< const PackSource > sources, ComponentType type) noexcept
		{
			const auto found = std::ranges::find_if(sources, [type] (const PackSource & source) { return source.type == type && offersMap(source); });

			return found == sources.end() ? nullptr : &*found;
		}

		/** @brief The member entry of a component in a packing group (every planned member has one). */
		const PackGroupMember &
		findMember (const PackGroup & group, ComponentType type) noexcept
		{
			// Dereferenced without a test: the type must come from this very group, as the types
			// that plan() copies out of group.members do.
			return *std::ranges::find_if(group.members, [type] (const PackGroupMember & entry) { return entry.type == type; });
		}

		/** @brief The name of a component for messages. */
		const char *
		componentName (ComponentType type) noexcept
		{
			// Keeps a null name from reaching the trace stream.
			const auto * text = to_cstring(type);

			return text != nullptr ? text : "unknown";
		}
	}

	// The setting is read here and not again by pack(). Either container may be null, in which
	// case pack() returns nothing.
	TexturePacker::TexturePacker (Resources::AbstractServiceProvider & serviceProvider)
		: m_images{serviceProvider.container< ImageResource >()},
		m_textures{serviceProvider.container< TextureResource::Texture2D >()},
		m_enabled{serviceProvider.primaryServices().settings().getOrSetDefault< bool >(PackingKey, DefaultGraphicsTexturePacking)}
	{

	}

	TexturePacker::Plan
	TexturePacker::plan (std::span< const PackCandidate > candidates, std::string_view materialName)
	{
		Plan result;

		// Groups are judged independently and candidates are not used up, so a component listed in
		// two groups could be packed in both.
		for ( const auto & group : PackGroups )
		{
			PackedGroup planned{group.label, {ComponentType::Invalid, ComponentType::Invalid, ComponentType::Invalid, ComponentType::Invalid}, 0, group.sRGB};
			std::string_view reference;
			bool sameUV = true;

			for ( uint32_t entry = 0; entry < group.memberEntries; ++entry )
			{
				const auto type = group.members[entry].type;
				// The first candidate of a type wins. findSource() follows the same rule, so the
				// UV key compared here belongs to the image that is packed later.
				const auto found = std::ranges::find_if(candidates, [type] (const PackCandidate & candidate) { return candidate.type == type; });

				if ( found == candidates.end() )
				{
					continue;
				}

				if ( planned.memberCount == 0 )
				{
					reference = found->uvKey;
				}
				else if ( found->uvKey != reference )
				{
					// The loop goes on after a mismatch so that memberCount is complete for the
					// minimum test below.
					sameUV = false;
				}

				// Present members are stored without gaps: if entries 0 and 2 of a group exist,
				// they land in slots 0 and 1. An index here is therefore no index into
				// group.members, which is why findMember() searches by type.
				planned.members[planned.memberCount++] = type;
			}

			// Comes before the UV test, so a group too small to pack leaves no message about UVs.
			if ( planned.memberCount < group.minimumMembers )
			{
				continue;
			}

			// A packed texture is sampled once for all its members, which only works when they
			// share one UV key.
			if ( !sameUV )
			{
				TraceInfo{TracerTag} << "Material '" << materialName << "': its " << group.label << " maps are read at different UVs, they stay separate textures.";

				continue;
			}

			result.push_back(planned);
		}

		return result;
	}

	TexturePacker::Result
	TexturePacker::pack (std::span< const PackSource > sources, std::string_view materialName) const
	{
		Result result;

		if ( m_images == nullptr || m_textures == nullptr || !m_enabled )
		{
			return result;
		}

		/* Maps naming a channel an image cannot have are left to the caller as they are. */
		Base::StaticVector< PackSource, MaxCandidates > usable;
		Base::StaticVector< PackCandidate, MaxCandidates > candidates;

		for ( const auto & source : sources )
		{
			// Both lists grow together and have the same capacity, so one test covers them.
			// Sources beyond it are not packed.
			if ( candidates.size() == MaxCandidates )
			{
				break;
			}

			if ( !offersMap(source) )
			{
				continue;
			}

			// packGroup() casts this number to a Channel without checking it again, so larger
			// values must be stopped here.
			if ( source.channel > static_cast< uint8_t >(Channel::Alpha) )
			{
				TraceWarning{TracerTag} << "Material '" << materialName << "': its " << componentName(source.type) << " map is read from channel " << static_cast< uint32_t >(source.channel) << ", it stays a separate texture.";

				continue;
			}

			usable.push_back(source);
			// The key is read from the copy in usable, which outlives candidates, and not from the
			// caller's source.
			candidates.push_back({source.type, usable.back().uvKey});
		}

		for ( const auto & planned : plan(std::span{candidates.data(), candidates.size()}, materialName) )
		{
			const auto texture = this->packGroup(planned, std::span{usable.data(), usable.size()}, materialName);

			if ( texture == nullptr )
			{
				continue;
			}

			// Cannot be null here: packGroup() returns a texture only after finding the same
			// label.
			const auto & group = *findGroup(planned.label);

			for ( uint64_t index = 0; index < planned.memberCount; ++index )
			{
				const auto type = planned.members[index];
				const auto target = findMember(group, type).target;

				// Colour is a marker and not a channel index. Such a map fills red, green and
				// blue, so it is reported as starting at channel 0, while any other member reports
				// the channel it was written to.
				result.push_back({texture, type, target == PackGroupMember::Colour ? uint8_t{0} : target});
			}

			TraceInfo{TracerTag} << "Material '" << materialName << "': " << planned.memberCount << " maps packed into '" << texture->name() << "'.";
		}

		return result;
	}

	const PackGroup *
	TexturePacker::findGroup (std::string_view label) noexcept
	{
		const auto found = std::ranges::find_if(PackGroups, [label] (const PackGroup & group) { return group.label == label; });

		return found == PackGroups.end() ? nullptr : &*found;
	}

	std::shared_ptr< TextureResource::Texture2D >
	TexturePacker::packGroup (const PackedGroup & planned, std::span< const PackSource > sources, std::string_view materialName) const
	{
		const auto * group = findGroup(planned.label);

		if ( group == nullptr )
		{
			return nullptr;
		}

		/* The recipe: every channel a constant 255 until a member fills it. */
		PackRecipe recipe;

		for ( const auto channel : {Channel::Red, Channel::Green, Channel::Blue, Channel::Alpha} )
		{
			recipe.channelSource(channel) = {nullptr, Channel::Red, 255};
		}

		for ( uint64_t index = 0; index < planned.memberCount; ++index )
		{
			const auto type = planned.members[index];
			const auto & member = findMember(*group, type);
			const auto * source = findSource(sources, type);

			// Through pack() this does not happen, as the plan was drawn from the same usable
			// sources.
			if ( source == nullptr )
			{
				return nullptr;
			}

			if ( member.target == PackGroupMember::Colour )
			{
				for ( const auto channel : {Channel::Red, Channel::Green, Channel::Blue} )
				{
					// A colour map keeps its own three channels in place; the channel named by its
					// source is not consulted.
					recipe.channelSource(channel) = {source->image, channel, 0};
				}
			}
			else
			{
				// Moves one channel to another: a map read from green whose target is blue has its
				// green values copied into the packed blue.
				recipe.channelSource(static_cast< Channel >(member.target)) = {source->image, static_cast< Channel >(source->channel), 0};
			}
		}

		// Must be computed before the load below, which moves the recipe away.
		const auto imageName = recipe.name(planned.label);
		auto textureName = imageName;

		if ( planned.sRGB )
		{
			// The image name says nothing of the colour space, so the suffix keeps an sRGB texture
			// apart from a linear one made of the same image.
			textureName += "#sRGB";
		}

		const auto refuse = [materialName, &planned] {
			TraceError{TracerTag} << "Material '" << materialName << "': unable to pack its " << planned.label << " maps, they stay separate textures !";

			return nullptr;
		};

		const auto image = m_images->getOrCreateResourceSync(imageName, [&recipe] (ImageResource & resource) {
			// The recipe is captured by reference and given up here, so nothing after this call
			// may read it.
			return resource.load(std::move(recipe));
		});

		/* A container that answers its default image must not leave a texture of that image under the packed name; a
		 * packed image or texture that already failed (an earlier attempt) serves no material either. */
		const auto failed = [] (const Resources::ResourceTrait & resource) { return resource.status() == Resources::Status::Failed; };

		if ( image == nullptr || image->name() != imageName || failed(*image) )
		{
			return refuse();
		}

		/* A displacement in the alpha of the data texture is no coverage: its zeros must not pull the other maps' values. */
		const bool sRGB = planned.sRGB;
		const bool alphaData = !group->alphaIsCoverage;
		auto texture = m_textures->getOrCreateResourceSync(textureName, [&image, sRGB, alphaData] (TextureResource::Texture2D & resource) {
			// The flags are set before load() so that they are in place when the image is taken
			// in; if one is refused, load() is not called.
			return resource.enableSRGB(sRGB) && resource.enableAlphaData(alphaData) && resource.load(image);
		});

		if ( texture == nullptr || texture->name() != textureName || failed(*texture) )
		{
			return refuse();
		}

		return texture;
	}
}
