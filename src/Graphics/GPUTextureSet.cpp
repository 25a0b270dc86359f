/*
 * Picks pre-baked KTX2 textures that can replace a material's source images, and turns them into
 * 2D textures. find() fills a table indexed by purpose from the names in the store and copies the
 * bake fingerprint of a file into its slots. A slot then goes to check(), which compares the
 * fingerprint with the material's data and source files, and to texture(), which builds the
 * resource. texture() does not call check(), so the caller must act on that answer first.
 * Successive checks share the caller's hash memo, which spares reading an image again for another
 * slot.
 */
#include "GPUTextureSet.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "Base/FastJSON.hpp"
#include "Base/IO.hpp"
#include "Base/NonCryptographicHash.hpp"
#include "Graphics/CompressedImageResource.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/KTX2Decoder.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Resources/Container.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using Base::PixelFactory::TextureName;
		using Base::PixelFactory::TexturePurpose;

		/* A fingerprint is a small flat document: deeper nesting is not one of ours. */
		constexpr int32_t FingerprintStackLimit{16};
		constexpr size_t HashChunkBytes{65536};

		/* An unsigned member: 0 when absent, nothing when present with another type. */
		std::optional< uint64_t >
		unsignedMember (const Json::Value & data, const char * key)
		{
			const auto * member = Base::FastJSON::findMember(data, key);

			if ( member == nullptr )
			{
				// Absent equals an explicit 0: a fingerprint without "channel" agrees with a
				// material whose "SourceChannel" is 0.
				return 0;
			}

			if ( !member->isUInt64() )
			{
				return std::nullopt;
			}

			return member->asUInt64();
		}

		/* A boolean member: false when absent, nothing when present with another type. */
		std::optional< bool >
		boolMember (const Json::Value & data, const char * key)
		{
			const auto * member = Base::FastJSON::findMember(data, key);

			if ( member == nullptr )
			{
				return false;
			}

			if ( !member->isBool() )
			{
				return std::nullopt;
			}

			return member->asBool();
		}

		/* Two readings agree only when both could be read: a malformed value never confirms a bake. */
		template< typename value_t >
		bool
		agree (const std::optional< value_t > & recorded, const std::optional< value_t > & current)
		{
			// Comparing the optionals directly would call two unreadable values equal, since two
			// empty optionals compare equal.
			return recorded.has_value() && current.has_value() && *recorded == *current;
		}

		/* The current hash of a source: from the memo, else from its file (then kept in the memo). */
		std::optional< std::string >
		memoizedHash (const std::string & sourceName, const std::filesystem::path & filepath, GPUTextureSet::HashMemo & memo)
		{
			// The key is the image name, not the path, so one memo must stay with one image
			// container.
			const auto known = std::ranges::find_if(memo, [&sourceName] (const auto & entry) { return entry.first == sourceName; });

			if ( known != memo.end() )
			{
				return known->second;
			}

			auto hash = GPUTextureSet::sourceHash(filepath);

			if ( hash.has_value() )
			{
				// A failed read is not remembered, so a later check tries the file again.
				memo.emplace_back(sourceName, *hash);
			}

			return hash;
		}
	}

	GPUTextureSet
	GPUTextureSet::find (const Resources::Container< CompressedImageResource > & compressedImages, std::string_view setName)
	{
		GPUTextureSet set;

		if ( setName.empty() )
		{
			// Past this point an empty name would match store names that start with ".".
			return set;
		}

		for ( const auto & name : compressedImages.availableResourceNames() )
		{
			/* The set name, one ".", then a purpose list holding neither another "." nor a "/". */
			if ( name.size() <= setName.size() + 1 || !name.starts_with(setName) || name[setName.size()] != '.' )
			{
				// The length test comes first so that the index stays in range. For the set
				// "Rock", "Rock." (5 characters) is too short and "Rocky.Color" has "y" at index
				// 4.
				continue;
			}

			if ( std::string_view{name}.substr(setName.size() + 1).find_first_of("./") != std::string_view::npos )
			{
				continue;
			}

			const auto textureName = TextureName::parse(name, Base::PixelFactory::TextureStore::GPU);

			if ( textureName.error != Base::PixelFactory::TextureNameError::Valid )
			{
				TraceError{TracerTag} << "The GPU texture '" << name << "' of the set '" << setName << "' is ignored: " << to_cstring(textureName.error) << ".";

				continue;
			}

			std::optional< std::string > fingerprint;

			// A member without a local file still takes its slots, with no fingerprint: check()
			// then answers NoFingerprint.
			if ( const auto filepath = compressedImages.localFilepath(name); filepath.has_value() )
			{
				fingerprint = KTX2Decoder::readKeyValue(*filepath, KTX2Decoder::BakeKey);
			}

			// One file can serve several purposes: "Rock.Roughness-Metalness-AmbientOcclusion"
			// fills three slots that share its name and fingerprint.
			for ( uint32_t index = 0; index < textureName.groupCount; ++index )
			{
				const auto & group = textureName.groups[index];
				auto & slot = set.m_slots[static_cast< size_t >(group.purpose)];

				if ( slot.has_value() )
				{
					TraceError{TracerTag} << "The texture set '" << setName << "' is ambiguous: '" << slot->name << "' and '" << name << "' both serve " << to_cstring(group.purpose) << ". It is refused: the material uses its sources.";

					// The slots filled so far are dropped too, so the caller sees empty() return
					// true rather than half a set.
					return {};
				}

				// Slot is filled by position, so these values must follow the order of its fields.
				// The fingerprint is copied, not moved, because the next group of the same file
				// needs it too.
				slot = Slot{name, group.purpose, group.firstChannel, group.channelCount, textureName.isColor, fingerprint, textureName.isNormalMap()};
			}
		}

		return set;
	}

	bool
	GPUTextureSet::empty () const noexcept
	{
		return std::ranges::none_of(m_slots, [] (const auto & slot) { return slot.has_value(); });
	}

	// The pointer leads into this set's own table, so it must not outlive the set. The range test
	// comes before the access, so a purpose value outside the table gives null.
	const GPUTextureSet::Slot *
	GPUTextureSet::slot (TexturePurpose purpose) const noexcept
	{
		const auto index = static_cast< size_t >(purpose);

		if ( index >= m_slots.size() || !m_slots[index].has_value() )
		{
			return nullptr;
		}

		return &*m_slots[index];
	}

	// The order of the tests decides the answer: missing source files are noticed before the
	// version, so an outdated bake without its sources is SourcesUnavailable, not Stale. Recorded
	// values are compared before the hashing, which has to read whole files.
	GPUTextureSet::CheckResult
	GPUTextureSet::check (const Slot & slot, const Json::Value & materialData, const Resources::Container< ImageResource > & images, HashMemo & memo, std::string & reason)
	{
		if ( !slot.bakeFingerprint.has_value() )
		{
			return CheckResult::NoFingerprint;
		}

		const auto root = Base::FastJSON::getRootFromString(*slot.bakeFingerprint, FingerprintStackLimit, true);

		if ( !root.has_value() || !root->isObject() )
		{
			return CheckResult::NoFingerprint;
		}

		const auto * sources = Base::FastJSON::findMember(*root, "sources");
		const auto * purposes = Base::FastJSON::findMember(*root, "purposes");

		if ( sources == nullptr || !sources->isObject() || purposes == nullptr || !purposes->isObject() )
		{
			return CheckResult::NoFingerprint;
		}

		/* Every recorded source must be a file here, or the bake can be neither confirmed nor refuted. */
		const auto sourceNames = sources->getMemberNames();
		std::vector< std::filesystem::path > sourceFiles;
		sourceFiles.reserve(sourceNames.size());

		for ( const auto & sourceName : sourceNames )
		{
			auto filepath = images.localFilepath(sourceName);

			if ( !filepath.has_value() || !Base::IO::fileExists(*filepath) )
			{
				return CheckResult::SourcesUnavailable;
			}

			sourceFiles.push_back(std::move(*filepath));
		}

		const auto * version = Base::FastJSON::findMember(*root, "version");

		if ( version == nullptr || !version->isUInt64() || version->asUInt64() != PipelineVersion )
		{
			// An absent version is reported as 0, and one of another type as its JSON text. A
			// recorded 5 gives "version 5, the engine's is 6".
			const auto recorded = version == nullptr ? std::string{"0"} : version->isUInt64() ? std::to_string(version->asUInt64()) : Base::FastJSON::stringify(*version);
			reason = "it was baked by the texture pipeline version " + recorded + ", the engine's is " + std::to_string(PipelineVersion);

			return CheckResult::Stale;
		}

		const std::string purposeText{to_cstring(slot.purpose)};
		const auto * purpose = Base::FastJSON::findMember(*purposes, purposeText);

		if ( purpose == nullptr || !purpose->isObject() )
		{
			reason = "its fingerprint does not record " + purposeText;

			return CheckResult::Stale;
		}

		const auto recordedSource = Base::FastJSON::getValue< std::string >(*purpose, "source");
		const auto materialSource = Base::FastJSON::getValue< std::string >(materialData, "Name");

		// Passing this test also proves that recordedSource holds a value, which the last test
		// relies on when it dereferences it.
		if ( !agree(recordedSource, materialSource) )
		{
			reason = "its " + purposeText + " was baked from '" + recordedSource.value_or("") + "', the material now reads '" + materialSource.value_or("") + "'";

			return CheckResult::Stale;
		}

		// Slots of 2 or 3 channels skip this. With no recorded "channel" and a "SourceChannel" of
		// 2, 0 meets 2 and the bake is Stale.
		if ( slot.channelCount == 1 && !agree(unsignedMember(*purpose, "channel"), unsignedMember(materialData, "SourceChannel")) )
		{
			reason = "its " + purposeText + " was baked from another channel of its image";

			return CheckResult::Stale;
		}

		if ( slot.normalMap && !agree(boolMember(*purpose, "flip"), boolMember(materialData, "FlipNormalMapY")) )
		{
			reason = "its normal was baked with another Y flip";

			return CheckResult::Stale;
		}

		const auto changed = [&reason] (const std::string & sourceName) {
			reason = "its source '" + sourceName + "' changed since the bake";

			return CheckResult::Stale;
		};

		// All recorded sources are compared, not just this purpose's: when one file packs
		// roughness and metalness, a new metalness image makes the roughness slot Stale as well.
		for ( size_t index = 0; index < sourceNames.size(); ++index )
		{
			const auto recorded = Base::FastJSON::getValue< std::string >(*sources, sourceNames[index].c_str());

			if ( !recorded.has_value() )
			{
				return changed(sourceNames[index]);
			}

			const auto current = memoizedHash(sourceNames[index], sourceFiles[index], memo);

			// A file that existed a moment ago but cannot be read now counts as changed, so an
			// unconfirmed bake does not pass as Fresh.
			if ( !current.has_value() || *current != *recorded )
			{
				return changed(sourceNames[index]);
			}
		}

		/* The image this purpose was baked from must be among the hashed sources, or its content was never compared. */
		if ( !sources->isMember(*recordedSource) )
		{
			return changed(*recordedSource);
		}

		return CheckResult::Fresh;
	}

	std::optional< std::string >
	GPUTextureSet::sourceHash (const std::filesystem::path & filepath)
	{
		std::ifstream stream;

		if ( !Base::IO::openInputFile(filepath, stream) )
		{
			return std::nullopt;
		}

		std::vector< char > chunk(HashChunkBytes);
		// The running hash seeds the next piece, so the result does not depend on where the pieces
		// are cut.
		uint64_t hash = Base::FNV1a64OffsetBasis;

		while ( stream )
		{
			stream.read(chunk.data(), static_cast< std::streamsize >(chunk.size()));
			// The last read usually falls short and sets the fail state, yet its bytes count:
			// 70000 bytes come as 65536, then 4464. An exact multiple ends with a read of 0 bytes,
			// which leaves the hash alone.
			const auto count = static_cast< size_t >(stream.gcount());
			hash = Base::fnv1a64SignedBytes(reinterpret_cast< const unsigned char * >(chunk.data()), count, hash);
		}

		// Reaching the end sets eof and fail but not bad, so this catches real read errors, where
		// the hash would cover just part of the file.
		if ( stream.bad() )
		{
			return std::nullopt;
		}

		// 16 digits and the terminating null. The zero padding keeps the width fixed for the text
		// comparison: 0x1f becomes fourteen zeros, then "1f".
		char digits[17];
		std::snprintf(digits, sizeof(digits), "%016llx", static_cast< unsigned long long >(hash));

		return std::string{digits};
	}

	std::shared_ptr< TextureResource::Texture2D >
	GPUTextureSet::texture (Resources::Container< TextureResource::Texture2D > & textures, Resources::Container< CompressedImageResource > & compressedImages, const Slot & slot)
	{
		/* An unknown name would be answered with the container's default image: never a baked texture. */
		const auto compressedImage = compressedImages.isResourceExists(slot.name) ? compressedImages.getResource(slot.name, false) : nullptr;

		if ( compressedImage == nullptr || compressedImage->name() != slot.name )
		{
			TraceError{TracerTag} << "The GPU texture '" << slot.name << "' is not in the GPUTextures store !";

			return nullptr;
		}

		const auto textureName = TexturePrefix + slot.name;
		std::shared_ptr< TextureResource::Texture2D > texture;

		/* A member whose file failed would make a texture of the default image: the material's sources do better. */
		if ( compressedImage->status() != Resources::Status::Failed )
		{
			// Both flags are set before load(), and a refusal by either one skips the load.
			texture = textures.getOrCreateResourceSync(textureName, [&slot, &compressedImage] (TextureResource::Texture2D & resource) {
				return resource.enableSRGB(slot.sRGB) && resource.enableNormalMap(slot.normalMap) && resource.load(compressedImage);
			});
		}

		/* The container answers its default texture when the creation fails, and keeps a failed one under its name. */
		if ( texture == nullptr || texture->name() != textureName || texture->status() == Resources::Status::Failed )
		{
			TraceError{TracerTag} << "Unable to create the texture of the GPU texture '" << slot.name << "' !";

			return nullptr;
		}

		return texture;
	}
}
